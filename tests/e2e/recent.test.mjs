// Recent servers: the Overview's session badge opens every session the program found in the
// game's logs, each with Rejoin and Copy link; Quick find offers the last few; the badge and the
// status bar name a game outside the known table by its looked-up name. The real program on the
// demo sandbox (a few days of logs, a teleport, a game named by the names cache) with the
// simulated game client, and a scripted host for what the program answers only now and then.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { backend, IDLE, started } from './fixtures.mjs';
import { screenshot, sharedBrowser, sleep, startDemoBackend } from './rig.mjs';

const shared = sharedBrowser();

const text = (page, id) => page.$eval(`#${id}`, (el) => el.textContent.trim());
const waitToast = (page, wanted, timeout = 10000) => page.waitForFunction((w) => Array.from(document.querySelectorAll('.toast')).some((t) => t.textContent === w), wanted, { timeout });
const waitText = (page, id, pattern, timeout = 15000) => page.waitForFunction(([i, p]) => new RegExp(p).test(document.getElementById(i).textContent.trim()), [id, pattern.source], { timeout });
const isOpen = (page) => page.$eval('#recent-dialog', (d) => d.open);

// Waits for what the host has been asked (`done()`), failing with `what` after `ms`.
async function until(done, what, ms = 30000) {
  for (const end = Date.now() + ms; !done();) {
    if (Date.now() > end) assert.fail(what);
    await sleep(100);
  }
}

// The dialog's rows as the user reads them.
const rows = (page) => page.$$eval('#recent-list .recent-row', (all) => all.map((row) => {
  const icon = row.querySelector('.recent-icon');
  return {
    name: row.querySelector('.row-title').textContent,
    sub: row.querySelector('.row-sub').textContent,
    icon: icon.tagName === 'IMG' ? icon.src.slice(0, 22) : `tile ${icon.textContent}`,
    live: row.querySelector('.row-tag') !== null,
  };
}));

async function openRecent(page) {
  await page.click('#session-badge');
  await page.waitForFunction(() => document.getElementById('recent-dialog').open);
}

const row = (page, name) => page.locator('#recent-list .recent-row', { has: page.locator(`.row-title:text-is("${name}")`) });

describe('through the real program', () => {
  let demo;
  let logs;

  before(async () => {
    demo = await startDemoBackend({ env: { KESTREL_FAKE_CLIENT_LIFETIME: '120' } });
    logs = path.join(demo.local, 'Roblox', 'logs');
  });
  after(async () => {
    await demo?.close();
  });

  test('with no logs the dialog says how the list fills; Esc closes it', async () => {
    const away = `${logs}.away`;
    fs.renameSync(logs, away);
    try {
      const { page, problems } = await shared.open({ host: demo.bridge });
      await started(page, demo.dataDir);
      await openRecent(page);
      await page.waitForFunction(() => document.querySelector('#recent-list .recent-empty'));
      assert.match(await text(page, 'recent-list'), /^No servers yet.*player logs/);
      assert.equal(await page.$$eval('#recent-list button', (b) => b.length), 0);
      await page.keyboard.press('Escape');
      assert.equal(await isOpen(page), false);
      assert.deepEqual(problems, []);
      await page.close();
    } finally {
      fs.renameSync(away, logs);
    }
  });

  test('the list is filled from the logs: names, icons, regions, when and how long', async () => {
    const { page, problems } = await shared.open({ host: demo.bridge });
    await started(page, demo.dataDir);
    await openRecent(page);
    await page.waitForFunction(() => document.querySelectorAll('#recent-list .recent-row').length === 6);
    // Newest first; a session lasts until the next join or the log's last line. The region
    // lookups go to a closed port, so each server shows its address.
    const expected = [
      ['Arsenal', /^128\.116\.45\.210 · \d+[hd] ago · 59m$/],
      ['Brookhaven RP', /^128\.116\.50\.12 · \d+[hd] ago · 48m$/],  // outside the table: the names cache
      ['BedWars', /^128\.116\.21\.90 · \d+[hd] ago · 41m$/],
      ['BedWars', /^128\.116\.21\.77 · \d+[hd] ago · 44m$/],  // a connection line, no UDMUX; ends at the next join
      ['Blox Fruits', /^128\.116\.88\.41 · \d+[hd] ago · 48m$/],  // the teleport to the second sea
      ['Blox Fruits', /^128\.116\.102\.3 · \d+[hd] ago · 51m$/],
    ];
    const shown = await rows(page);
    shown.forEach((r, i) => {
      assert.equal(r.name, expected[i][0], `row ${i}`);
      assert.match(r.sub, expected[i][1], `row ${i}`);
      assert.equal(r.icon, 'data:image/png;base64,', `row ${i}: the cached icon`);
      assert.equal(r.live, false, `row ${i}: the game is not running`);
    });
    assert.equal(await text(page, 'recent-sub'), '6 sessions from Roblox\'s player logs, newest first');
    assert.equal(await page.evaluate(() => document.activeElement.closest('#recent-dialog') !== null), true, 'the focus is in the dialog');
    await screenshot(page, 'recent-servers-demo');
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(page), false);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('keyboard: the badge opens the dialog, arrows move between rows, Esc gives the focus back', async () => {
    const { page, problems } = await shared.open({ host: demo.bridge });
    await started(page, demo.dataDir);
    await page.focus('#session-badge');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('#recent-list .recent-row').length === 6);
    const focused = () => page.evaluate(() => {
      const el = document.activeElement;
      const r = el.closest('.recent-row');
      return r ? `${r.querySelector('.row-title').textContent} ${el.dataset.action}` : el.id || el.textContent.trim();
    });
    await page.focus('#recent-list .recent-row:first-child [data-action="rejoin"]');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), 'Brookhaven RP rejoin');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'Brookhaven RP copy');
    const isFocused = (selector) => page.$eval(selector, (b) => b === document.activeElement);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.ok(await isFocused('#recent-list .recent-row:nth-child(4) [data-action="copy"]'));
    await page.keyboard.press('ArrowUp');
    assert.ok(await isFocused('#recent-list .recent-row:nth-child(3) [data-action="copy"]'));
    // Past the last row the focus stays.
    await page.focus('#recent-list .recent-row:last-child [data-action="rejoin"]');
    await page.keyboard.press('ArrowDown');
    assert.ok(await isFocused('#recent-list .recent-row:last-child [data-action="rejoin"]'));
    // Ctrl 1–6 do not change the screen behind it.
    await page.keyboard.press('Control+2');
    assert.equal(await page.$eval('#page-home', (s) => s.hidden), false);
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(page), false);
    assert.equal(await focused(), 'session-badge');
    // Space opens it as well.
    await page.keyboard.press(' ');
    await page.waitForFunction(() => document.getElementById('recent-dialog').open);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('Copy link puts the row\'s server link on the clipboard, Web link its web address', async () => {
    const { page, problems } = await shared.open({ host: demo.bridge });
    await shared.browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(shared.server.url).origin });
    await started(page, demo.dataDir);
    await openRecent(page);
    await row(page, 'Brookhaven RP').locator('[data-action="copy"]').click();
    await page.waitForFunction(() => document.getElementById('recent-note').textContent === 'Copied server link');
    const link = 'roblox://experiences/start?placeId=4924922222&gameInstanceId=3e8f0b17-d2c5-4a96-8b41-7f2c9e05a6d8';
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link);
    await row(page, 'Brookhaven RP').locator('[data-action="web"]').click();
    await page.waitForFunction(() => document.getElementById('recent-note').textContent === 'Copied web link');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()),
      'https://www.roblox.com/games/start?placeId=4924922222&gameInstanceId=3e8f0b17-d2c5-4a96-8b41-7f2c9e05a6d8');
    // A clipboard that refuses: the link is shown where it can be read and selected.
    await page.evaluate(() => { navigator.clipboard.writeText = () => Promise.reject(new Error('denied')); });
    await row(page, 'Arsenal').locator('[data-action="copy"]').click();
    await page.waitForFunction((l) => document.getElementById('recent-note').textContent === l,
      'roblox://experiences/start?placeId=286090429&gameInstanceId=e41c7a92-5b3d-4f08-a6e1-92d0c38b7f15');
    assert.equal(await isOpen(page), true, 'copying keeps the dialog open');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('Quick find lists the last five servers; the one the Session row offers is not repeated', async () => {
    const { page, problems } = await shared.open({ host: demo.bridge });
    await started(page, demo.dataDir);
    await page.waitForFunction(() => document.getElementById('session-text').textContent.startsWith('Last: Arsenal'));
    await page.keyboard.press('Control+k');
    await page.fill('#qf-input', 'rejoin');
    await page.waitForFunction(() => document.querySelectorAll('#qf-list .qf-row').length === 6);
    const items = await page.$$eval('#qf-list .qf-row', (all) => all.map((r) => r.querySelector('.qf-title').textContent));
    assert.deepEqual(items, [
      'Rejoin Arsenal',
      'Rejoin Brookhaven RP · 128.116.50.12',
      'Rejoin BedWars · 128.116.21.90',
      'Rejoin BedWars · 128.116.21.77',
      'Rejoin Blox Fruits · 128.116.88.41',
      'Rejoin Blox Fruits · 128.116.102.3',
    ]);
    assert.deepEqual(await page.$$eval('#qf-list .qf-group', (all) => all.map((g) => g.textContent)), ['Session', 'Recent servers']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('Rejoin hands the row\'s server to the game; the live session is named and marked', async () => {
    const { page, problems } = await shared.open({ host: demo.bridge });
    await started(page, demo.dataDir);
    await openRecent(page);
    const before = new Set(fs.readdirSync(logs));
    await row(page, 'Brookhaven RP').locator('[data-action="rejoin"]').click();
    assert.equal(await isOpen(page), false, 'Rejoin closes the dialog');
    await waitToast(page, 'Rejoining Brookhaven RP');
    assert.deepEqual(demo.host.calls.filter((c) => c.cmd === 'rejoin_roblox_server').map((c) => c.args),
      [{ placeId: '4924922222', jobId: '3e8f0b17-d2c5-4a96-8b41-7f2c9e05a6d8' }]);

    // The URI handler started a client on that server.
    let joined = null;
    for (let i = 0; i < 150 && !joined; i++) {
      await sleep(200);
      joined = fs.readdirSync(logs).filter((n) => !before.has(n)).map((n) => fs.readFileSync(path.join(logs, n), 'utf8')).find((t) => t.includes('! Joining game'));
    }
    assert.ok(joined, 'the rejoin started a client');
    assert.match(joined, /! Joining game '3e8f0b17-d2c5-4a96-8b41-7f2c9e05a6d8' place 4924922222 /);

    // The activity knows the place only by its id; the badge and the status bar use the name.
    await waitText(page, 'session-text', /^LIVE · Brookhaven RP · 128\.116\.102\.3( · \d+ MB)?$/, 30000);
    await waitText(page, 'dock-summary', /^Brookhaven RP · 128\.116\.102\.3 · \d+ MB$/);
    await openRecent(page);
    // The dialog shows the list the page already had, then the program's answer: the list may
    // have been asked for between the join line and the server's address in the log.
    await page.waitForFunction(() => {
      const row = document.querySelector('#recent-list .recent-row');
      return row && row.querySelector('.row-tag') && row.querySelector('.row-sub').textContent.startsWith('128.116.102.3 · ');
    }, null, { timeout: 10000 });
    const first = (await rows(page))[0];
    assert.equal(first.name, 'Brookhaven RP');
    assert.equal(first.live, true);
    assert.match(first.sub, /^128\.116\.102\.3 · Playing now · (<1m|\dm)$/);
    assert.equal((await rows(page)).filter((r) => r.live).length, 1, 'one live row');
    await page.keyboard.press('Escape');

    await demo.host.call('close_roblox_client', {});
    await page.waitForFunction(() => document.getElementById('session-text').textContent.startsWith('Last: Brookhaven RP'), null, { timeout: 15000 });
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('against a scripted host', () => {
  const ICON = 'data:image/png;base64,iVBORw0KGgo=';
  const ACTIVITY = { ...IDLE, running: true, inGame: true, pid: 9, memoryMb: 300, placeId: '555', gameName: 'Place 555', jobId: 'job-5', serverIp: '10.0.0.5', serverRegion: 'Oslo, NO', logFileName: 'x_Player_1.log' };
  const session = (placeId, jobId, gameName, region, ago, live = false) => {
    const t = Math.floor(Date.now() / 1000) - ago;
    return { placeId, jobId, gameName, iconDataUrl: null, serverAddress: region ? '10.0.0.5' : null, region, startedAt: t, endedAt: t + 1500, live };
  };

  test('a name that arrives later reaches the badge, the status bar and the list', async () => {
    let named = false;
    const host = backend({}, {
      get_roblox_activity: ACTIVITY,
      list_recent_sessions: () => [session('555', 'job-5', named ? 'Obby Tower' : 'Place 555', 'Oslo, NO', 60, true)],
    });
    const { page, problems } = await shared.open({ host });
    await started(page);
    await waitText(page, 'session-text', /^LIVE · Place 555 · Oslo, NO · 300 MB$/);
    named = true;
    // The page asks again on its own while the game has no name yet.
    await waitText(page, 'session-text', /^LIVE · Obby Tower · Oslo, NO · 300 MB$/, 30000);
    await waitText(page, 'dock-summary', /^Obby Tower · Oslo, NO · 300 MB$/);
    await openRecent(page);
    assert.deepEqual(await rows(page), [{ name: 'Obby Tower', sub: 'Oslo, NO · Playing now · 25m', icon: 'tile O', live: true }]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the open list travels again only when it may have changed, not with every poll', async () => {
    let game = { ...ACTIVITY, running: false, inGame: false };
    const host = backend({}, {
      get_roblox_activity: () => game,
      list_recent_sessions: () => [
        { ...session('286090429', 'job-a', 'Arsenal', 'Tokyo, JP', 7200), iconDataUrl: ICON },
        { ...session('555', 'job-5', 'Obby Tower', 'Oslo, NO', 90000), iconDataUrl: ICON },
      ],
    });
    const { page, problems } = await shared.open({ host });
    await started(page);
    const count = (cmd) => host.calls.filter((c) => c.cmd === cmd).length;
    await openRecent(page);
    await page.waitForFunction(() => document.querySelectorAll('#recent-list .recent-row').length === 2);
    const listed = count('list_recent_sessions');
    // Three poll ticks with the same answer: every row has its name and icon, none is live.
    const ticks = count('get_roblox_activity');
    await until(() => count('get_roblox_activity') >= ticks + 3, 'the page stopped polling');
    assert.equal(count('list_recent_sessions'), listed, 'asked for an unchanged list');
    // The game starting on a server may have added a row: that is asked for.
    game = ACTIVITY;
    await until(() => count('list_recent_sessions') !== listed, 'the list was not asked for after the game moved');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('an icon travels once: the page names the icons it holds and keeps showing them', async () => {
    let game = { ...ACTIVITY, running: false, inGame: false };
    const live = session('555', 'job-6', 'Obby Tower', 'Oslo, NO', 60, true);
    const earlier = [
      session('286090429', 'job-a', 'Arsenal', 'Tokyo, JP', 7200),
      session('286090429', 'job-b', 'Arsenal', 'Oslo, NO', 9000),
      session('555', 'job-5', 'Obby Tower', 'Oslo, NO', 90000),
    ];
    // As the program answers: each picture once, and none the page says it holds.
    const host = backend({}, {
      get_roblox_activity: () => game,
      list_recent_sessions: (args) => {
        const held = new Set(args && Array.isArray(args.haveIcons) ? args.haveIcons : []);
        return [...(game.inGame ? [live] : []), ...earlier].map((s) => {
          const iconId = s.placeId === '555' ? null : 'a1b2c3d4e5f60718';
          const first = s.jobId === 'job-a';
          return { ...s, iconId, iconDataUrl: iconId && first && !held.has(iconId) ? ICON : null, iconPending: false };
        });
      },
    });
    const { page, problems } = await shared.open({ host });
    await started(page);
    const lists = () => host.calls.filter((c) => c.cmd === 'list_recent_sessions');
    await openRecent(page);
    await page.waitForFunction(() => document.querySelectorAll('#recent-list img.recent-icon').length === 2);
    const before = lists().length;
    // The rows drawn so far, and the keyboard on the second one.
    await page.evaluate(() => document.querySelectorAll('#recent-list .recent-row').forEach((r) => { r.dataset.drawnBefore = 'yes'; }));
    await page.focus('#recent-list .recent-row:nth-child(2) [data-action="copy"]');
    // The game moves: the list is asked for again, naming the icon the page holds, and comes
    // with the new session and without the picture.
    game = ACTIVITY;
    await until(() => lists().length !== before, 'the list was not asked for after the game moved');
    assert.deepEqual(lists().at(-1).args, { haveIcons: ['a1b2c3d4e5f60718'] });
    await page.waitForFunction(() => document.querySelectorAll('#recent-list .recent-row').length === 4);
    assert.deepEqual((await rows(page)).map((r) => r.icon), ['tile O', 'data:image/png;base64,', 'data:image/png;base64,', 'tile O'],
      'both Arsenal rows show the icon sent once');
    // The new session is drawn; the rows that show the same are not drawn again.
    assert.deepEqual(await page.$$eval('#recent-list .recent-row', (all) => all.map((r) => r.dataset.drawnBefore || 'new')), ['new', 'yes', 'yes', 'yes']);
    assert.equal(await page.evaluate(() => {
      const el = document.activeElement;
      const r = el.closest('.recent-row');
      return r && `${r.querySelector('.row-title').textContent} ${r.querySelector('.row-sub').textContent.split(' · ')[0]} ${el.dataset.action}`;
    }), 'Arsenal Oslo, NO copy', 'the keyboard stays on its row');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('an icon still being looked up is asked for again; a game with no icon to be had is not', async () => {
    let pending = true;
    const host = backend({}, {
      get_roblox_activity: { ...ACTIVITY, running: false, inGame: false },
      list_recent_sessions: () => [{ ...session('555', 'job-5', 'Obby Tower', 'Oslo, NO', 90000), iconId: null, iconPending: pending }],
    });
    const { page, problems } = await shared.open({ host });
    await started(page);
    const count = (cmd) => host.calls.filter((c) => c.cmd === cmd).length;
    await openRecent(page);
    await page.waitForFunction(() => document.querySelectorAll('#recent-list .recent-row').length === 1);
    // The lookup ends without an icon; the page asks again on its own while it was under way.
    pending = false;
    const first = count('list_recent_sessions');
    await until(() => count('list_recent_sessions') !== first, 'an icon being looked up was not asked for again', 40_000);
    // Then no more: the open list stays as it is over more poll ticks than the page's wait
    // between two asks for something on its way.
    const listed = count('list_recent_sessions');
    const ticks = count('get_roblox_activity');
    await until(() => count('get_roblox_activity') >= ticks + 8, 'the page stopped polling', 60_000);
    assert.equal(count('list_recent_sessions'), listed, 'asked again for an icon there is none of');
    assert.deepEqual(await rows(page), [{ name: 'Obby Tower', sub: 'Oslo, NO · 1d ago · 25m', icon: 'tile O', live: false }]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('Quick find rejoins its server through the Overview; a failed list leaves the page working', async () => {
    let fail = false;
    const host = backend({}, {
      list_recent_sessions: () => (fail ? { error: 'The history could not be read.' } : [
        session('286090429', 'job-a', 'Arsenal', 'Tokyo, JP', 7200),
        session('6872265039', 'job-b', 'BedWars', '', 90000),
      ]),
      rejoin_roblox_server: null,
    });
    const { page, problems } = await shared.open({ host });
    await started(page);
    await page.keyboard.press('Control+k');
    await page.fill('#qf-input', 'rejoin');
    await page.waitForFunction(() => document.querySelectorAll('#qf-list .qf-row').length === 2);
    const items = await page.$$eval('#qf-list .qf-row', (all) => all.map((r) => [r.querySelector('.qf-title').textContent, r.querySelector('.qf-sub').textContent]));
    assert.deepEqual(items, [['Rejoin Arsenal · Tokyo, JP', '2h ago · 25m'], ['Rejoin BedWars', '1d ago · 25m']]);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await waitToast(page, 'Rejoining BedWars');
    assert.deepEqual(host.calls.filter((c) => c.cmd === 'rejoin_roblox_server').map((c) => c.args), [{ placeId: '6872265039', jobId: 'job-b' }]);

    fail = true;
    const asked = () => host.calls.filter((c) => c.cmd === 'list_recent_sessions').length;
    const before = asked();
    await openRecent(page);
    for (const end = Date.now() + 10000; asked() === before;) {
      if (Date.now() > end) assert.fail('the open dialog asked for the list');
      await sleep(50);
    }
    await page.waitForFunction(() => document.querySelectorAll('#recent-list .recent-row').length === 2);
    assert.deepEqual((await rows(page)).map((r) => r.name), ['Arsenal', 'BedWars'], 'the list it had stays');
    assert.deepEqual(problems, []);
    await page.close();
  });
});
