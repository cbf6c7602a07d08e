// The small things a player meets on every screen, through the real program on the demo sandbox:
// Quick find's flags and its empty answer, the badge's tooltip under Recent servers, counts that
// say what they count, one short version, texts that are never cut where it matters, times that
// keep up with the poll, sound previews and refused sound formats, the Interface editor's tabs and
// the demo's dates. The page's module graph is checked beside them.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { IDLE, backend, started, wav } from './fixtures.mjs';
import { PILL, UI_DIR, sharedBrowser, startDemoBackend } from './rig.mjs';

const shared = sharedBrowser();

const text = (page, id) => page.$eval(`#${id}`, (el) => el.textContent);
const waitToast = (page, wanted, timeout = 15000) => page.waitForFunction((w) => Array.from(document.querySelectorAll('.toast')).some((t) => t.textContent === w), wanted, { timeout });
const press = (page, selector) => page.$eval(selector, (el) => el.click());
const tile = (name) => `#mod-tiles .mod-tile[data-category="${name}"]`;

async function openStudio(page, category) {
  await page.click('#tab-mods');
  await page.waitForSelector(`${tile(category)} .mod-foot button`);
  await press(page, `${tile(category)} .mod-foot button`);
  await page.waitForFunction((c) => document.getElementById('mod-studio-dialog').open && document.getElementById('ms-title').textContent === `Customize ${c}`, category);
}

describe('through the real program', () => {
  let demo;
  let picked;

  before(async () => {
    picked = path.join(fs.mkdtempSync(path.join(fs.realpathSync('/tmp'), 'kestrel-picks-')), 'scream.wav');
    fs.writeFileSync(picked, wav());
    demo = await startDemoBackend({ picks: [[picked]] });
  });
  after(async () => {
    await demo?.close();
    if (picked) fs.rmSync(path.dirname(picked), { recursive: true, force: true });
  });

  const call = async (cmd, args) => {
    const answer = await demo.host.call(cmd, args);
    assert.ok(answer.ok, `${cmd}: ${answer.error}`);
    return answer.result;
  };
  const activePack = async (page) => {
    const id = await page.$eval('#packs-list [aria-current="true"]', (row) => row.dataset.packId);
    return JSON.parse(fs.readFileSync(path.join(demo.dataDir, 'packs', `${id}.json`), 'utf8'));
  };

  test('Quick find finds the catalogue\'s flags and adds one to the active profile; nothing found says so', async () => {
    const { page, problems } = await shared.open({ host: demo.bridge });
    await started(page, demo.dataDir);
    const rows = () => page.$$eval('#qf-list > *', (all) => all.map((row) => (row.classList.contains('qf-row')
      ? `${row.querySelector('.qf-title').textContent} | ${row.querySelector('.qf-hint')?.textContent ?? ''}`
      : row.textContent)));
    await page.keyboard.press('Control+k');
    await page.keyboard.type('vulkan');
    assert.deepEqual(await rows(), ['Flags', 'FFlagDebugGraphicsPreferVulkan | Add · true']);
    await page.fill('#qf-input', 'fps');
    const fps = await rows();
    assert.ok(fps.includes('DFIntTaskSchedulerTargetFps | In Clean Visuals'), fps.join('\n'));
    assert.ok(fps.includes('FFlagGlobalWindRendering | Add · false'), 'the category matches too');

    await page.fill('#qf-input', 'vulkan');
    await page.keyboard.press('Enter');
    await waitToast(page, 'Added FFlagDebugGraphicsPreferVulkan to Clean Visuals');
    assert.equal(await page.$eval('#cmd-palette', (d) => d.open), false);
    await page.click('#tab-packs');
    await page.waitForFunction(() => document.getElementById('code-editor').value.includes('FFlagDebugGraphicsPreferVulkan'));
    for (let i = 0; i < 100 && !(await activePack(page)).flags.FFlagDebugGraphicsPreferVulkan; i++) await new Promise((r) => setTimeout(r, 50));
    assert.equal((await activePack(page)).flags.FFlagDebugGraphicsPreferVulkan, true, 'saved in the profile\'s file');

    await page.keyboard.press('Control+k');
    await page.keyboard.type('vulkan');
    assert.deepEqual(await rows(), ['Flags', 'FFlagDebugGraphicsPreferVulkan | In Clean Visuals']);
    await page.fill('#qf-input', 'no such thing');
    assert.deepEqual(await rows(), ['No results for “no such thing”']);
    await page.keyboard.press('Escape');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the session badge\'s tooltip is gone while its Recent servers dialog is open', async () => {
    const { page } = await shared.open({ host: demo.bridge });
    await started(page, demo.dataDir);
    // Whatever the badge says (a game another program started on this machine is shown too), its
    // tooltip is its text.
    const tip = () => page.$eval('#session-text', (el) => el.title);
    const tipIsText = () => page.waitForFunction(() => {
      const el = document.getElementById('session-text');
      return el.title !== '' && el.title === el.textContent;
    });
    await tipIsText();
    await page.click('#session-badge');
    await page.waitForFunction(() => document.getElementById('recent-dialog').open);
    assert.equal(await tip(), '');
    // The poll goes on under the dialog and keeps it so.
    await page.waitForTimeout(2600);
    assert.equal(await tip(), '');
    await page.keyboard.press('Escape');
    await tipIsText();
    await page.close();
  });

  test('counts say what they count; one short version with the whole one in the tooltip', async () => {
    await call('save_mod_bytes', { category: 'Cursors', relPath: 'ArrowCursor.png', dataBase64: Buffer.alloc(1130, 7).toString('base64'), replaceCategory: false });
    await call('save_mod_bytes', { category: 'Cursors', relPath: 'ArrowFarCursor.png', dataBase64: Buffer.alloc(1130, 7).toString('base64'), replaceCategory: false });
    await call('save_mod_bytes', { category: 'Textures', relPath: 'a.png', dataBase64: Buffer.alloc(10, 7).toString('base64'), replaceCategory: false });
    const settings = await call('load_app_settings', {});
    await call('save_app_settings', { settings: { ...settings, enabledMods: ['Fonts', 'Skyboxes', 'Cursors', 'Textures', 'Sounds', 'Interface'] } });
    const { page } = await shared.open({ host: demo.bridge });
    await started(page, demo.dataDir);
    // Every category switched on, two of them holding files; then one of those switched off.
    assert.equal(await text(page, 'tile-mods-sub'), '3 files in 2 categories');
    await call('save_app_settings', { settings: { ...settings, enabledMods: ['Fonts', 'Skyboxes', 'Textures', 'Sounds', 'Interface'] } });
    await page.reload();
    await started(page, demo.dataDir);
    assert.equal(await text(page, 'tile-mods-sub'), '3 files · 1 category off');
    await call('save_app_settings', { settings: { ...settings, enabledMods: ['Fonts', 'Skyboxes', 'Cursors', 'Textures', 'Sounds', 'Interface'] } });
    assert.equal(await text(page, 'home-disk-count'), '4 flags on disk');

    const version = 'version-2a5b8c1d9e0f4a37';
    const shown = await page.evaluate(() => ({
      status: [document.getElementById('sb-install').textContent, document.getElementById('sb-install').title],
      picker: Array.from(document.querySelectorAll('#install-picker option'), (o) => [o.textContent, o.title.split('\n')[0]])[0],
      settings: Array.from(document.querySelectorAll('#installs-list .list-row'), (r) => [r.querySelector('.row-sub').textContent, r.title.split('\n')[0]])[0],
    }));
    assert.deepEqual(shown, {
      status: ['Roblox · 2a5b8c1d', version],
      picker: ['Roblox · 2a5b8c1d (4 flags)', version],
      settings: ['2a5b8c1d · 4 flags', version],
    });
    await page.close();
  });

  test('a cursor file\'s size stays on one line', async () => {
    const { page } = await shared.open({ host: demo.bridge });
    await started(page, demo.dataDir);
    await openStudio(page, 'Cursors');
    const sizes = await page.$$eval('#mod-studio-dialog .ms-card .ms-size', (all) => all.map((el) => [el.textContent, el.getClientRects().length]));
    assert.deepEqual(sizes, [['1.1 KB', 1], ['1.1 KB', 1]]);
    await page.close();
  });

  test('relative times follow the poll', async () => {
    const install = (await call('scan_roblox_installs', {}))[0];
    await call('apply_flag_pack', { versionDir: install.versionDir, flags: { FFlagDisablePostFx: true }, targetMode: 'client_settings', lockReadonly: false });
    const { page } = await shared.open({ host: demo.bridge });
    await started(page, demo.dataDir);
    await page.click('#tab-settings');
    const first = await page.$eval('#snapshots-list [data-ago]', (el) => el.textContent);
    assert.match(first, /^\d+s ago$/);
    // Only the poll runs meanwhile: no refresh draws the list again.
    await page.waitForFunction((was) => document.querySelector('#snapshots-list [data-ago]').textContent !== was, first, { timeout: 10000 });
    await page.close();
  });

  test('the demo\'s sessions are dated days before the day its sandbox was made', async () => {
    const { page } = await shared.open({ host: demo.bridge });
    await started(page, demo.dataDir);
    await page.click('#session-badge');
    await page.waitForFunction(() => document.querySelectorAll('#recent-list .recent-row').length >= 4);
    const ages = await page.$$eval('#recent-list .recent-row [data-ago]', (all) => all.map((el) => el.textContent));
    assert.ok(ages.length >= 4 && ages.every((age) => /^(\d+h|[1-5]d) ago$/.test(age)), ages.join(', '));
    await page.keyboard.press('Escape');
    await page.close();
  });

  test('sounds: Play shows that it plays or why it did not; a WAV picked for ouch.ogg is refused with its reason', async () => {
    await call('save_mod_bytes', { category: 'Sounds', relPath: 'action_jump.mp3', dataBase64: wav(20).toString('base64'), replaceCategory: false });
    await call('save_mod_bytes', { category: 'Sounds', relPath: 'ouch.ogg', dataBase64: Buffer.from('OggS but nothing more').toString('base64'), replaceCategory: false });
    const { page, problems } = await shared.open({ host: demo.bridge });
    await started(page, demo.dataDir);
    await openStudio(page, 'Sounds');
    const play = (slot) => `#mod-studio-dialog [data-slot="${slot}"] .ms-play`;
    const state = (slot) => page.$eval(play(slot), (b) => [b.textContent, b.getAttribute('aria-pressed'), b.title]);

    await press(page, play('action_jump.mp3'));
    await page.waitForFunction((s) => document.querySelector(s).textContent === '■ Playing', play('action_jump.mp3'), { timeout: 15000 });
    assert.deepEqual(await state('action_jump.mp3'), ['■ Playing', 'true', '']);
    await press(page, play('action_jump.mp3'));
    assert.deepEqual(await state('action_jump.mp3'), ['▶ Play', 'false', '']);
    assert.equal(await page.$eval('#ms-audio', (a) => a.getAttribute('src')), null, 'a second press stops it');

    await press(page, play('ouch.ogg'));
    await page.waitForFunction((s) => document.querySelector(s).textContent === '✕ Not played', play('ouch.ogg'), { timeout: 15000 });
    const [, pressed, why] = await state('ouch.ogg');
    assert.equal(pressed, 'false');
    assert.match(why, /^Could not play audio: ./);
    await waitToast(page, why);

    // The slot's Import takes the scripted pick: a WAV file.
    await page.evaluate(() => Array.from(document.querySelectorAll('#mod-studio-dialog [data-slot="ouch.ogg"] button')).find((b) => b.textContent === 'Import').click());
    await waitToast(page, 'Could not import scream.wav into Sounds: Roblox reads ouch.ogg only as OGG audio, and this file is WAV audio: convert it to OGG (.ogg) first.');
    assert.equal(fs.readFileSync(path.join(demo.dataDir, 'mods', 'Sounds', 'ouch.ogg'), 'utf8'), 'OggS but nothing more', 'the file it had stays');
    assert.deepEqual(problems.filter((p) => !p.includes('audio')), []);
    await page.close();
  });

  test('the Interface editor\'s folder tabs are capitalised alike', async () => {
    const { page } = await shared.open({ host: demo.bridge });
    await started(page, demo.dataDir);
    await openStudio(page, 'Interface');
    assert.deepEqual(await page.$$eval('#mod-studio-dialog .segmented .seg', (all) => all.map((b) => b.textContent)), ['Common', 'Backpack', 'Chat', 'Controls', 'Root']);
    await page.close();
  });
});

describe('the page alone', () => {
  test('the pill gives a game\'s name its room and drops the server\'s place first', async () => {
    const activity = { ...IDLE, running: true, inGame: true, pid: 7, memoryMb: 900, placeId: '2753915549', gameName: 'Blox Fruits', jobId: 'j', serverIp: '128.116.102.3', serverRegion: '128.116.102.3' };
    const cases = [
      { name: 'Blox Fruits', region: 'Tokyo, Japan', shown: 'Blox Fruits · Tokyo' },
      { name: 'Blox Fruits', region: '128.116.102.3', shown: 'Blox Fruits' },
      { name: 'A Game With A Name Far Too Long For The Pill', region: 'Tokyo', shown: 'A Game With A Name Far Too Long For The Pill' },
    ];
    for (const c of cases) {
      const host = backend({}, { get_roblox_activity: { ...activity, gameName: c.name, serverRegion: c.region }, set_pill_mode: (args) => args.enabled });
      const { page } = await shared.open({ host, viewport: PILL });
      await started(page);
      await page.keyboard.press('Control+Shift+P');
      await page.waitForFunction(() => !document.getElementById('pill-shell').hidden);
      await page.waitForFunction((n) => document.getElementById('pill-game').textContent === n, c.name);
      const seen = await page.evaluate(() => {
        const game = document.getElementById('pill-game');
        const place = document.getElementById('pill-place');
        return { text: game.textContent + (place.hidden ? '' : place.textContent), whole: game.scrollWidth <= game.clientWidth, placeWhole: place.hidden || place.scrollWidth <= place.clientWidth, title: document.getElementById('pill-status').title };
      });
      assert.equal(seen.text, c.shown, c.region);
      assert.equal(seen.placeWhole, true, `${c.region}: the place is whole or gone`);
      assert.equal(seen.whole, c.shown.length < 30, `${c.name}: cut only when the name alone is too long`);
      assert.equal(seen.title, `${c.name} · ${c.region.split(',')[0]}`);
      await page.close();
    }
  });

  test('a long data folder shows its end, with the whole path in the tooltip', async () => {
    const dir = '/home/a-player-with-a-rather-long-name/.var/app/some.sandboxed.runtime/data/KestrelClient';
    const host = backend({}, { get_system_status: { robloxRunning: false, ixpPath: '/ixp', ixpExists: false, ixpReadOnly: false, dataDir: dir, backupCount: 0 } });
    const { page } = await shared.open({ host });
    await started(page, dir);
    await page.click('#tab-settings');
    await page.waitForFunction(() => !document.getElementById('page-settings').hidden && !document.querySelector('.screen.is-leaving'));
    const seen = await page.$eval('#data-dir', (el) => {
      el.scrollIntoView({ block: 'center' });
      const box = el.getBoundingClientRect();
      const at = (x) => document.caretRangeFromPoint(x, box.top + box.height / 2);
      return { cut: el.scrollWidth > el.clientWidth, right: at(box.right - 3).startOffset, left: at(box.left + 12).startOffset, title: el.title, length: el.textContent.length };
    });
    assert.equal(seen.cut, true, 'the fixture is too long for its row');
    assert.equal(seen.title, dir);
    assert.ok(seen.right >= seen.length - 1, `the row ends with the path's end (offset ${seen.right} of ${seen.length})`);
    assert.ok(seen.left > 10, 'the cut is at its start');
    await page.close();
  });

  // Shared pieces below, the screens above them: no module imports, even on first use, one that
  // leads back to itself.
  test('the page\'s modules import each other in one direction', () => {
    const files = [];
    const walk = (dir) => fs.readdirSync(dir, { withFileTypes: true }).forEach((entry) => {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(file);
      else if (file.endsWith('.js')) files.push(file);
    });
    walk(UI_DIR);
    const imports = new Map(files.map((file) => [file, Array.from(fs.readFileSync(file, 'utf8').matchAll(/(?:\bfrom\s*|\bimport\s*\(\s*)'(\.{1,2}\/[^']+)'/g), (m) => path.resolve(path.dirname(file), m[1]))]));
    const cycles = [];
    const state = new Map();
    const visit = (file, trail) => {
      state.set(file, 'open');
      trail.push(file);
      for (const next of imports.get(file) || []) {
        if (state.get(next) === 'open') cycles.push(trail.slice(trail.indexOf(next)).concat(next).map((f) => path.relative(UI_DIR, f)).join(' → '));
        else if (!state.has(next)) visit(next, trail);
      }
      trail.pop();
      state.set(file, 'done');
    };
    files.forEach((file) => { if (!state.has(file)) visit(file, []); });
    assert.deepEqual(cycles, []);
  });
});
