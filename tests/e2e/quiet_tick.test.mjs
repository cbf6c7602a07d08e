// A poll tick whose answer changes nothing the page shows draws nothing: while a game runs, the
// join time the activity gives moves with every line the game logs, and the page must neither
// touch its document nor paint the DLSS 5 previews again for it (the web view then draws frames
// for a while after every tick). A tick that changes what is shown still shows it.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { backend, DLSS_OFF, started } from './fixtures.mjs';
import { sharedBrowser, sleep } from './rig.mjs';

const shared = sharedBrowser();

const PLAYING = { running: true, inGame: true, pid: 4242, memoryMb: 812, placeId: '4442272183', universeId: '994732206',
  gameName: 'Blox Fruits', jobId: '6f1c2a9e-3b7d-4c8e-9a51-2d0f7e4b8c13', serverIp: '128.116.3.4', serverRegion: 'Frankfurt, DE',
  joinEpoch: 1799000000, logFileName: '0.600.0.6000500_20270103T225218Z_Player_06D64_last.log', deniedFlagsCount: 0, deniedFlags: [] };

// Counts the document's mutations and the previews' paints (each paint clears its canvas first)
// over `ms`.
async function watch(page, ms) {
  return page.evaluate(async (wait) => {
    const seen = [];
    const describe = (n) => {
      const el = n.nodeType === 1 ? n : n.parentElement;
      return el ? `${el.tagName.toLowerCase()}${el.id ? '#' + el.id : ''}` : '?';
    };
    const observer = new MutationObserver((list) => list.forEach((m) => seen.push(`${m.type} ${describe(m.target)} ${m.attributeName || ''}`)));
    observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    const paintsBefore = window.__previewPaints;
    await new Promise((resolve) => setTimeout(resolve, wait));
    observer.disconnect();
    return { mutations: seen, paints: window.__previewPaints - paintsBefore };
  }, ms);
}

test('ticks that only move the join time touch nothing; a new memory figure is shown', async () => {
  let memory = 812;
  let epoch = PLAYING.joinEpoch;
  const host = backend({}, {
    get_roblox_activity: () => ({ ...PLAYING, memoryMb: memory, joinEpoch: (epoch += 1) }),
    get_dlss5_status: DLSS_OFF,
    list_recent_sessions: [],
    take_game_link: '',
  });
  const { page, problems } = await shared.open({ host });
  await page.evaluate(() => {
    window.__previewPaints = 0;
    const clear = CanvasRenderingContext2D.prototype.clearRect;
    CanvasRenderingContext2D.prototype.clearRect = function (...args) {
      if (this.canvas.id === 'dlss-canvas' || this.canvas.id === 'home-dlss-canvas') window.__previewPaints += 1;
      return clear.apply(this, args);
    };
  });
  await started(page);
  await page.waitForFunction(() => /PID 4242/.test(document.getElementById('process-text').textContent));
  await sleep(2500);  // the first ticks' own changes (the session, the names) have settled

  const quiet = await watch(page, 4500);  // two ticks or more
  assert.ok(host.calls.filter((c) => c.cmd === 'get_roblox_activity').length >= 4);
  assert.deepEqual(quiet.mutations, []);
  assert.equal(quiet.paints, 0);

  memory = 901;
  await page.waitForFunction(() => /PID 4242 · 901 MB/.test(document.getElementById('process-text').textContent), null, { timeout: 10000 });
  assert.deepEqual(problems, []);
  await page.close();
});
