// The page in Chromium: alone with its browser sample, and against a scripted host.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { DLSS_OFF, DLSS_ON, IDLE, INSTALL_A, INSTALL_B, PACK_1, PACK_2, backend, started } from './fixtures.mjs';
import { fakeHost, FULL, PILL, screenshot, sharedBrowser, sleep } from './rig.mjs';

const shared = sharedBrowser();

const visibleScreens = (page) => page.$$eval('.screen[data-page]', (all) => all.filter((s) => !s.hidden).map((s) => s.dataset.page));
const text = (page, id) => page.$eval(`#${id}`, (el) => el.textContent);
const pressed = (page, selector) => page.$$eval(selector, (all) => all.filter((b) => b.getAttribute('aria-pressed') === 'true').map((b) => b.textContent.trim() || b.getAttribute('aria-label')));
const rootAttr = (page, name) => page.evaluate((n) => document.documentElement.getAttribute(n), name);
const cssVar = (page, name) => page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);

describe('page alone (browser sample)', () => {
  test('starts clean under its content policy and renders the sample', async () => {
    const { page, problems } = await shared.open();
    await started(page, 'C:\\Users\\Player\\AppData\\Roaming\\KestrelClient');
    assert.equal(await page.evaluate(() => window.kestrelPage.hasHost), false);
    assert.equal(await page.title(), 'Kestrel Client');
    assert.deepEqual(await visibleScreens(page), ['home']);
    assert.equal(await text(page, 'sb-install'), 'Masterstrap · 2c6fd5e0');
    assert.equal(await text(page, 'dock-summary'), 'TSB · Frankfurt, Germany · 1842 MB');
    assert.equal(await page.evaluate(() => getComputedStyle(document.body).fontFamily.split(',')[0].replace(/"/g, '')), 'Montserrat');
    assert.ok(await page.evaluate(() => document.fonts.check('600 13px Montserrat')), 'Montserrat is loaded');
    // Without a host the window controls do nothing.
    await page.click('#win-max');
    await page.dblclick('.brand-word');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the sample answers every command and changes as commands change it', async () => {
    const { page, problems } = await shared.open();
    const results = await page.evaluate(async () => {
      const call = window.kestrelPage.sample;
      const out = {};
      const installs = await call('scan_roblox_installs');
      const dir = installs[0].versionDir;
      out.installs = installs.length;
      out.sources = new Set(installs.map((i) => i.source)).size;
      out.settingsTheme = (await call('load_app_settings')).baseTheme;
      out.saved = (await call('save_app_settings', { settings: { ...(await call('load_app_settings')), baseTheme: 'midnight' } })).baseTheme;
      out.reloaded = (await call('load_app_settings')).baseTheme;
      out.status = (await call('get_system_status')).dataDir.length > 0;
      out.pill = await call('set_pill_mode', { enabled: true });
      out.open = await call('open_local_folder', { path: 'x' });
      out.pick = await call('pick_roblox_install');
      out.remove = await call('remove_custom_install', { versionDir: dir });
      out.launch = await call('launch_roblox_client', { exePath: 'x', highPriority: false });
      out.priority = await call('set_roblox_priority', { high: true });
      out.rejoin = await call('rejoin_roblox_server', { placeId: '1', jobId: null });
      const activity = await call('get_roblox_activity');
      out.inGame = activity.inGame;
      out.denied = activity.deniedFlags.length;
      const packs = await call('list_flag_packs');
      out.packs = packs.map((p) => p.name);
      await call('save_flag_pack', { pack: { id: 'mine', name: 'Mine', tag: 'CUSTOM', description: '', flags: { b: 1, a: 2 }, updatedAt: 0 } });
      out.afterSave = (await call('list_flag_packs')).length;
      await call('delete_flag_pack', { id: 'mine' });
      out.afterDelete = (await call('list_flag_packs')).length;
      out.exported = await call('export_flag_pack', { name: 'x', flags: {} });
      const backupsBefore = (await call('list_backups')).length;
      out.applied = (await call('apply_flag_pack', { versionDir: dir, flags: { a: 1, b: 2 }, targetMode: 'client_settings', lockReadonly: false })).appliedCount;
      out.disk = await call('read_active_flags', { versionDir: dir });
      out.snapshotTaken = (await call('list_backups')).length === backupsBefore + 1;
      out.reset = await call('reset_active_flags', { versionDir: dir });
      out.diskAfterReset = await call('read_active_flags', { versionDir: dir });
      const backup = (await call('list_backups'))[0];
      out.restored = (await call('restore_backup', { backupPath: backup.path, versionDir: dir, targetMode: 'client_settings', lockReadonly: false })).appliedCount;
      out.mods = (await call('list_mods')).map((m) => m.name);
      await call('save_mod_bytes', { category: 'Textures', relPath: 'studs.png', dataBase64: 'AAAA', replaceCategory: false });
      out.modFiles = (await call('list_mod_files', { category: 'Textures' })).map((f) => f.relPath);
      out.picked = await call('pick_mod_files_dialog', { category: 'Fonts', multi: false });
      out.read = await call('read_mod_file_base64', { category: 'Textures', relPath: 'studs.png' });
      await call('save_dds_rgba', { category: 'Textures', relPath: 'plastic/diffuse.dds', width: 4, height: 4, rgbaBase64: '', previewPngBase64: 'AAAA' });
      await call('delete_mod_file', { category: 'Textures', relPath: 'studs.png' });
      out.modFilesAfter = (await call('list_mod_files', { category: 'Textures' })).map((f) => f.relPath);
      await call('clear_mod_category', { category: 'Textures' });
      out.cleared = (await call('list_mods')).find((m) => m.name === 'Textures').fileCount;
      const stock = await call('get_stock_backup_count', { versionDir: dir });
      const deployed = await call('deploy_mods', { versionDir: dir, enabledCategories: ['Fonts', 'Cursors'] });
      out.deployed = deployed.deployedFiles;
      out.stockGrew = (await call('get_stock_backup_count', { versionDir: dir })) > stock;
      out.restoredStock = (await call('restore_stock_assets', { versionDir: dir })).restoredFiles > 0;
      out.stockAfter = await call('get_stock_backup_count', { versionDir: dir });
      out.dlssReady = (await call('get_dlss5_status')).runtimeReady;
      out.download = (await call('download_dlss5_runtime')).runtimeReady;
      out.start = (await call('start_dlss5', { config: {} })).active;
      out.update = await call('update_dlss5', { config: {} });
      out.stop = (await call('stop_dlss5')).active;
      out.closed = await call('close_roblox_client');
      out.runningAfterClose = (await call('get_roblox_activity')).running;
      out.unknown = await call('no_such_command');
      return out;
    });
    assert.deepEqual(results, {
      installs: 2, sources: 2, settingsTheme: 'graphite', saved: 'midnight', reloaded: 'midnight', status: true,
      pill: true, open: null, pick: null, remove: null, launch: 4242, priority: true, rejoin: null,
      inGame: true, denied: 2, packs: ['Clean Visuals', 'Competitive TSB', 'Ultra Low Latency'],
      afterSave: 4, afterDelete: 3, exported: null, applied: 2, disk: { a: 1, b: 2 }, snapshotTaken: true,
      reset: 'Cleared active ClientAppSettings.json and unlocked read-only flags.', diskAfterReset: {}, restored: 6,
      mods: ['Fonts', 'Skyboxes', 'Cursors', 'Textures', 'Sounds', 'Interface'], modFiles: ['studs.png'], picked: [],
      read: '', modFilesAfter: ['plastic/diffuse.dds'], cleared: 0, deployed: 3, stockGrew: true, restoredStock: true,
      stockAfter: 0, dlssReady: true, download: true, start: true, update: null, stop: false, closed: null,
      runningAfterClose: false, unknown: null,
    });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('screenshots: the full window on each base theme, the settings screen and the pill', async () => {
    const { page, problems } = await shared.open();
    await started(page, 'C:\\Users\\Player\\AppData\\Roaming\\KestrelClient');
    for (const base of ['carbon', 'midnight', 'obsidian']) {
      await page.click('#tab-settings');
      await page.click(`.swatch[data-base="${base}"]`);
      if (base === 'carbon') await screenshot(page, 'settings-carbon');
      await page.click('#tab-home');
      assert.equal(await rootAttr(page, 'data-base-theme'), base);
      await screenshot(page, `window-${base}`);
    }
    await page.click('#tab-settings');
    await page.click('.swatch[data-base="carbon"]');
    await page.click('#tab-home');

    await page.setViewportSize(PILL);
    await page.evaluate(() => document.getElementById('win-pill').click());
    await page.waitForFunction(() => !document.getElementById('pill-shell').hidden);
    await screenshot(page, 'pill');
    await page.setViewportSize(FULL);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('themes', () => {
  const cases = [
    { name: 'carbon', settings: { baseTheme: 'carbon' }, base: 'carbon', swatch: 'Carbon' },
    { name: 'midnight', settings: { baseTheme: 'midnight' }, base: 'midnight', swatch: 'Midnight' },
    { name: 'black shows obsidian', settings: { baseTheme: 'black' }, base: 'obsidian', swatch: 'Obsidian' },
    { name: 'graphite shows carbon', settings: { baseTheme: 'graphite' }, base: 'carbon', swatch: 'Carbon' },
    { name: 'accent jade', settings: { accentTheme: 'jade' }, accent: 'jade', dots: ['Jade'], accentColor: '#16a34a' },
    { name: 'unknown accent keeps crimson, presses no dot', settings: { accentTheme: 'teal' }, accent: 'teal', dots: [], accentColor: '#e8112d' },
    { name: 'empty accent is crimson', settings: { accentTheme: '' }, accent: 'crimson', dots: ['Crimson'], accentColor: '#e8112d' },
    { name: 'reduced motion', settings: { reducedMotion: true }, reduced: true },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const { page, problems } = await shared.open({ host: backend(c.settings) });
      await started(page);
      if (c.base) {
        assert.equal(await rootAttr(page, 'data-base-theme'), c.base);
        assert.deepEqual(await pressed(page, '.swatch'), [c.swatch]);
      }
      if (c.accent) {
        assert.equal(await rootAttr(page, 'data-accent-theme'), c.accent);
        assert.deepEqual(await pressed(page, '.accent-dot'), c.dots);
        assert.equal(await cssVar(page, '--accent'), c.accentColor);
      }
      assert.equal(await page.evaluate(() => document.body.classList.contains('reduced-motion')), !!c.reduced);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('a base swatch re-colours the page at once and saves the whole record', async () => {
    const host = backend({ accentTheme: 'violet', dlss5Intensity: 0.4 });
    const { page } = await shared.open({ host });
    await started(page);
    const plateBefore = await cssVar(page, '--plate');
    await page.click('#tab-settings');
    await page.click('.swatch[data-base="midnight"]');
    assert.equal(await rootAttr(page, 'data-base-theme'), 'midnight');
    assert.equal(await cssVar(page, '--plate'), '#111827');
    assert.notEqual(plateBefore, '#111827');
    assert.equal(await cssVar(page, '--accent'), '#7c3aed', 'the accent survives a base change');
    await sleep(100);
    const saves = host.calls.filter((c) => c.cmd === 'save_app_settings');
    assert.equal(saves.length, 1);
    assert.equal(saves[0].args.settings.baseTheme, 'midnight');
    assert.equal(saves[0].args.settings.accentTheme, 'violet');
    assert.equal(saves[0].args.settings.dlss5Intensity, 0.4, 'loaded keys are kept');
    assert.equal(saves[0].args.settings.autoDeployMods, true, 'keys the program left out keep the page default');
    await page.click('#sw-reduced-motion');
    assert.equal(await page.$eval('#sw-reduced-motion', (el) => el.getAttribute('aria-checked')), 'true');
    assert.ok(await page.evaluate(() => document.body.classList.contains('reduced-motion')));
    await page.close();
  });

  test('a failed save keeps the chosen theme and says nothing', async () => {
    const { page } = await shared.open({ host: backend({}, { save_app_settings: { error: 'Failed saving settings: disk full' } }) });
    await started(page);
    await page.click('#tab-settings');
    await page.click('.accent-dot[data-accent="azure"]');
    await sleep(100);
    assert.equal(await rootAttr(page, 'data-accent-theme'), 'azure');
    assert.deepEqual(await pressed(page, '.accent-dot'), ['Azure']);
    assert.equal(await page.$$eval('.toast', (t) => t.length), 0);
    await page.close();
  });
});

describe('the poll', () => {
  test('a tick that brings the same answer changes nothing on the page; one that differs is drawn', async () => {
    const inGame = { ...IDLE, running: true, inGame: true, pid: 9, memoryMb: 300, placeId: '286090429', gameName: 'Arsenal', jobId: 'job-a', serverIp: '10.0.0.5', serverRegion: 'Tokyo, JP', logFileName: 'x_Player_1.log' };
    let activity = inGame;
    const t = Math.floor(Date.now() / 1000) - 600;
    const host = backend({}, {
      get_roblox_activity: () => activity,
      list_recent_sessions: [{ placeId: '286090429', jobId: 'job-a', gameName: 'Arsenal', iconDataUrl: 'data:image/png;base64,iVBORw0KGgo=', serverAddress: '10.0.0.5', region: 'Tokyo, JP', startedAt: t, endedAt: t + 600, live: true }],
    });
    const { page, problems } = await shared.open({ host });
    await started(page);
    await page.waitForFunction(() => document.getElementById('session-text').textContent.startsWith('LIVE · Arsenal'));
    await page.evaluate(() => {
      window.__changes = [];
      new MutationObserver((records) => {
        for (const r of records) window.__changes.push(`${r.type} ${r.target.id || r.target.nodeName} ${r.attributeName || ''}`);
      }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });
    const ticks = () => host.calls.filter((c) => c.cmd === 'get_roblox_activity').length;
    const waitTicks = async (n) => {
      const until = ticks() + n;
      for (const end = Date.now() + 30000; ticks() < until;) {
        if (Date.now() > end) assert.fail('the page stopped polling');
        await sleep(100);
      }
      await sleep(200);  // the last answer is drawn
    };
    await waitTicks(3);
    assert.deepEqual(await page.evaluate(() => window.__changes), []);
    activity = { ...inGame, memoryMb: 420 };
    await page.waitForFunction(() => document.getElementById('process-text').textContent === 'PID 9 · 420 MB', null, { timeout: 15000 });
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('start-up and refresh', () => {
  const cases = [
    { name: 'saved installation and profile are chosen', settings: { selectedInstallId: INSTALL_B.id, selectedPackId: PACK_2.id }, install: 'Fishstrap · cccc3333', summary: 'Bravo · 2 flags', pill: 'Standby · Max FPS', stockFor: '/v/b' },
    { name: 'a saved installation that is gone falls back to the first', settings: { selectedInstallId: 'gone', selectedPackId: 'gone' }, install: 'Roblox · aaaa1111', summary: 'Alpha · 1 flag', pill: 'Standby · 144 FPS', stockFor: '/v/a' },
    { name: 'nothing listed selects nothing', settings: {}, overrides: { scan_roblox_installs: [], list_flag_packs: [] }, install: 'No install selected', summary: 'No pack', pill: 'Standby · 240 FPS', stockFor: null },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const host = backend(c.settings, c.overrides);
      const { page } = await shared.open({ host });
      await started(page);
      assert.equal(await text(page, 'sb-install'), c.install);
      assert.equal(await text(page, 'dock-summary'), c.summary);
      assert.equal(await text(page, 'pill-status'), c.pill);
      const stock = host.calls.filter((x) => x.cmd === 'get_stock_backup_count').map((x) => x.args.versionDir);
      assert.deepEqual(stock, c.stockFor ? [c.stockFor] : []);
      await page.close();
    });
  }

  test('sends the eight start-up commands at once with empty arguments', async () => {
    let release;
    const gate = new Promise((resolve) => { release = resolve; });
    const host = backend({}, { load_app_settings: async () => { await gate; return {}; } });
    const { page } = await shared.open({ host });
    await sleep(150);
    // The settings answer is still held back, yet all eight are already asked.
    const asked = host.calls.map((c) => c.cmd);
    for (const cmd of ['load_app_settings', 'scan_roblox_installs', 'get_system_status', 'get_roblox_activity', 'get_dlss5_status', 'list_flag_packs', 'list_mods', 'list_backups']) {
      assert.ok(asked.includes(cmd), `${cmd} was sent`);
      assert.deepEqual(host.calls.find((c) => c.cmd === cmd).args, {});
    }
    release();
    await started(page);
    // Sent once: the page script takes over the answers to the calls sent at document start.
    // (The 2 s poll asks for the activity and the overlay's state again, so those two may repeat.)
    for (const cmd of ['load_app_settings', 'scan_roblox_installs', 'get_system_status', 'list_flag_packs', 'list_mods', 'list_backups']) {
      assert.equal(host.calls.filter((c) => c.cmd === cmd).length, 1, `${cmd} was sent once`);
    }
    await page.close();
  });

  test('one failed command leaves every screen as it was', async () => {
    const host = backend({ baseTheme: 'midnight' }, { list_mods: { error: 'Unknown command "list_mods".' } });
    const { page, problems } = await shared.open({ host });
    await sleep(400);
    assert.equal(await rootAttr(page, 'data-base-theme'), 'carbon', 'the loaded theme is not applied');
    assert.equal(await text(page, 'data-dir'), '—');
    // The poll may already have redrawn the live parts; the launch deck's title is drawn only by a full render.
    assert.equal(await text(page, 'launch-title'), 'Competitive TSB', 'the static sample stays');
    assert.ok(!host.calls.some((c) => c.cmd === 'get_stock_backup_count'));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the poll updates the live parts and a failed tick changes nothing', async () => {
    const answers = { activity: IDLE, dlss: DLSS_OFF, failDlss: false };
    const host = backend({ selectedPackId: PACK_1.id }, {
      get_roblox_activity: () => answers.activity,
      get_dlss5_status: () => (answers.failDlss ? { error: 'boom' } : answers.dlss),
    });
    const { page } = await shared.open({ host });
    await started(page);
    assert.equal(await text(page, 'pill-status'), 'Standby · 144 FPS');

    answers.activity = { ...IDLE, running: true, inGame: true, pid: 7, memoryMb: 0, placeId: '1', gameName: 'A Very Long Game Name Indeed', serverRegion: 'Tokyo, Japan' };
    answers.dlss = DLSS_ON;
    await page.waitForFunction(() => document.getElementById('pill-status').textContent !== 'Standby · 144 FPS', null, { timeout: 5000 });
    assert.equal(await text(page, 'pill-status'), 'A Very Long Game Name Indeed · Tokyo');
    assert.equal(await text(page, 'dock-summary'), 'A Very Long Game Name Indeed · Tokyo, Japan · 0 MB');
    assert.ok(await page.$eval('#pill-dot', (el) => el.classList.contains('is-live')));
    assert.equal(await page.$eval('#pill-dlss-btn', (el) => el.getAttribute('aria-pressed')), 'true');

    answers.failDlss = true;
    answers.activity = { ...IDLE, running: true, pid: 7, memoryMb: 512 };
    await sleep(2600);
    assert.equal(await text(page, 'pill-status'), 'A Very Long Game Name Indeed · Tokyo', 'a failed tick stores nothing');

    answers.failDlss = false;
    answers.dlss = DLSS_OFF;
    await page.waitForFunction(() => document.getElementById('pill-status').textContent === 'Roblox · 512 MB', null, { timeout: 5000 });
    assert.equal(await page.$eval('#pill-dlss-btn', (el) => el.getAttribute('aria-pressed')), 'false');
    await page.close();
  });
});

describe('navigation', () => {
  test('two tab clicks within 88 ms end on the second tab and never show the first', async () => {
    const { page } = await shared.open({ host: backend() });
    await started(page);
    // Record every screen that is ever shown, from before the first click to the end.
    await page.evaluate(() => {
      window.shownScreens = new Set(['home']);
      new MutationObserver(() => {
        document.querySelectorAll('.screen[data-page]').forEach((s) => { if (!s.hidden) window.shownScreens.add(s.dataset.page); });
      }).observe(document.getElementById('body'), { attributes: true, subtree: true, attributeFilter: ['hidden'] });
      document.getElementById('tab-packs').click();
      setTimeout(() => document.getElementById('tab-dlss5').click(), 30);
    });
    await page.waitForFunction(() => !document.querySelector('.screen[data-page="dlss5"]').hidden, null, { timeout: 5000 });
    await sleep(300);
    const seen = await page.evaluate(() => [...window.shownScreens]);
    assert.deepEqual(seen.sort(), ['dlss5', 'home']);
    assert.deepEqual(await visibleScreens(page), ['dlss5']);
    assert.equal(await page.$$eval('.screen.is-leaving', (s) => s.length), 0);
    assert.deepEqual(await page.$$eval('#tab-bar .tab[aria-selected="true"]', (t) => t.map((x) => x.dataset.tab)), ['dlss5']);
    await page.close();
  });

  test('the plate sits under the selected tab, also after the rail is resized', async () => {
    const { page } = await shared.open({ host: backend() });
    await started(page);
    const placement = () => page.evaluate(() => {
      const plate = document.getElementById('tab-plate');
      const tab = document.querySelector('#tab-bar .tab[aria-selected="true"]');
      const p = plate.getBoundingClientRect();
      const t = tab.getBoundingClientRect();
      return { left: Math.round(p.left - t.left), width: Math.round(p.width - t.width) };
    });
    const placed = () => page.waitForFunction(() => {
      const p = document.getElementById('tab-plate').getBoundingClientRect();
      const t = document.querySelector('#tab-bar .tab[aria-selected="true"]').getBoundingClientRect();
      return Math.abs(p.left - t.left) < 0.5 && Math.abs(p.width - t.width) < 0.5;
    }, null, { timeout: 3000 });
    await page.click('#tab-engine');
    await placed();
    // A wider tab label moves every later tab; the plate follows without animation.
    await page.evaluate(() => { document.querySelector('#tab-home span').textContent = 'Overview and more'; });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.deepEqual(await placement(), { left: 0, width: 0 });
    await page.close();
  });

  test('reduced motion shows the next screen at once; data-jump and keys switch too', async () => {
    const mods = [{ name: 'Fonts', kind: 'Font files', enabled: true, fileCount: 0 }];
    const { page } = await shared.open({ host: backend({ reducedMotion: true }, { list_mods: mods }) });
    await started(page);
    const shownNow = (tab) => page.evaluate((t) => {
      document.getElementById(`tab-${t}`).click();
      return [...document.querySelectorAll('.screen[data-page]')].filter((s) => !s.hidden).map((s) => s.dataset.page);
    }, tab);
    assert.deepEqual(await shownNow('packs'), ['packs']);
    // The plate still slides, in 60 ms.
    assert.equal(await page.$eval('#tab-plate', (el) => getComputedStyle(el).transitionDuration), '0.06s');
    // The Mods screen's module loads on its first visit. Left again before it is there, it is
    // never shown; once there, it shows at once, without the entering motion.
    await page.evaluate(() => {
      window.shownScreens = new Set();
      new MutationObserver(() => {
        document.querySelectorAll('.screen[data-page]').forEach((s) => { if (!s.hidden) window.shownScreens.add(s.dataset.page); });
      }).observe(document.getElementById('body'), { attributes: true, subtree: true, attributeFilter: ['hidden'] });
      document.getElementById('tab-mods').click();
      document.getElementById('tab-engine').click();
    });
    await page.waitForFunction(() => document.querySelectorAll('#mod-tiles .mod-tile').length > 0 && !document.getElementById('page-engine').hidden);
    await sleep(100);
    assert.deepEqual(await page.evaluate(() => [...window.shownScreens]), ['engine']);
    assert.deepEqual(await shownNow('mods'), ['mods']);
    assert.equal(await page.$eval('#page-mods', (s) => s.classList.contains('is-entering')), false);
    await page.click('#tab-home');
    await page.click('#home-dlss-preview');
    assert.deepEqual(await visibleScreens(page), ['dlss5']);
    await page.click('#tab-home');
    await page.focus('#home-dlss-preview');
    await page.keyboard.press('Enter');
    assert.deepEqual(await visibleScreens(page), ['dlss5']);
    await page.keyboard.press('Control+6');
    assert.deepEqual(await visibleScreens(page), ['settings']);
    await page.keyboard.press('Control+k');
    assert.ok(await page.$eval('#cmd-palette', (d) => d.open));
    await page.keyboard.press('Control+2');
    assert.deepEqual(await visibleScreens(page), ['settings'], 'Quick find blocks the tab keys');
    await page.keyboard.press('Escape');
    assert.ok(!(await page.$eval('#cmd-palette', (d) => d.open)));
    await page.close();
  });

  test('a screen or an operation whose module cannot be loaded says so instead of doing nothing', async () => {
    const host = backend({ scan_roblox_installs: [INSTALL_A] });
    const { page } = await shared.open({ host });
    await started(page);
    await page.route(/\/screens\/(engine|mods)\.js$/, (route) => route.abort());
    const errors = () => page.$$eval('.toast.is-error', (all) => all.map((t) => t.textContent));
    await page.click('#tab-engine');
    await page.waitForFunction(() => [...document.querySelectorAll('.toast.is-error')].some((t) => t.textContent.includes('Could not load the engine screen')));
    assert.deepEqual(await visibleScreens(page), ['engine'], 'the tab still shows its screen');
    // Quick find's deploy runs the Mods screen's own operation, which cannot be there.
    await page.keyboard.press('Control+k');
    await page.fill('#qf-input', 'Deploy Enabled');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => [...document.querySelectorAll('.toast.is-error')].some((t) => t.textContent.includes('Could not load the mods screen')));
    assert.equal(host.calls.filter((c) => c.cmd === 'deploy_mods').length, 0);
    assert.equal((await errors()).length, 2);
    await page.close();
  });

  test('window controls reach the host; a double click on the bar maximises except on buttons and the rail', async () => {
    const { page, windowCalls } = await shared.open({ host: backend() });
    await started(page);
    await page.click('#win-min');
    await page.click('#win-max');
    await page.click('#win-close');
    await page.dblclick('.brand-word');
    await page.dblclick('#tab-packs');
    await page.dblclick('#qf-trigger');
    assert.deepEqual(windowCalls, ['minimize', 'toggleMaximize', 'close', 'toggleMaximize']);
    await page.close();
  });
});

describe('dialogs', () => {
  // What lies behind an open dialog is blurred: by the backdrop's filter where the window draws
  // one, by the page itself where the host says its window does not (the Linux window).
  const cases = [
    { name: 'a window that draws backdrop filters', traits: undefined, pageBlurs: false },
    { name: 'a window that says so', traits: { backdropBlur: true }, pageBlurs: false },
    { name: 'a window that draws none', traits: { backdropBlur: false }, pageBlurs: true },
  ];
  for (const c of cases) {
    test(`blur behind an open dialog: ${c.name}`, async () => {
      const { page, problems } = await shared.open({ host: backend(), traits: c.traits });
      await started(page);
      const filters = () => page.evaluate(() => ({
        parts: [...document.querySelectorAll('#app-window > *')].map((el) => getComputedStyle(el).filter),
        backdrop: getComputedStyle(document.getElementById('cmd-palette'), '::backdrop').backdropFilter,
      }));
      const closed = await filters();
      assert.ok(closed.parts.every((f) => f === 'none'), `blurred with no dialog open: ${closed.parts}`);

      await page.keyboard.press('Control+k');
      await page.waitForFunction(() => document.getElementById('cmd-palette').open);
      const open = await filters();
      assert.ok(open.parts.length >= 3);
      const expected = c.pageBlurs ? 'blur(4px)' : 'none';
      assert.ok(open.parts.every((f) => f === expected), `${c.name}: ${open.parts}`);
      assert.equal(open.backdrop, 'blur(4px)');

      await page.keyboard.press('Escape');
      await page.waitForFunction(() => !document.getElementById('cmd-palette').open);
      assert.ok((await filters()).parts.every((f) => f === 'none'), 'still blurred after the dialog closed');
      assert.deepEqual(problems, []);
      await page.close();
    });
  }
});

describe('pill view and toasts', () => {
  test('toasts show in the full window and are dropped in the pill view', async () => {
    const dlss = { status: DLSS_OFF };
    const host = backend({}, {
      get_dlss5_status: () => dlss.status,
      start_dlss5: () => (dlss.status = DLSS_ON),
      stop_dlss5: () => (dlss.status = DLSS_OFF),
    });
    const { page } = await shared.open({ host });
    await started(page);

    // The overview's DLSS 5 switch starts the overlay and says so.
    await page.click('#home-dlss-switch');
    await page.waitForSelector('.toast');
    assert.deepEqual(await page.$$eval('.toast', (t) => t.map((x) => x.textContent)), ['DLSS 5 active']);
    assert.deepEqual(host.calls.find((c) => c.cmd === 'start_dlss5').args.config, { style: 0, intensity: 0.85, localTone: 1, localStructure: 1, skinStructure: 1, autoMask: 1, passCount: 1, renderScale: 0.5 });

    await page.click('#win-pill');
    await page.waitForFunction(() => document.getElementById('app-window').hidden && !document.getElementById('pill-shell').hidden);
    assert.deepEqual(host.calls.filter((c) => c.cmd === 'set_pill_mode').map((c) => c.args), [{ enabled: true }]);
    const before = await page.$$eval('.toast', (t) => t.length);
    await page.click('#pill-dlss-btn');
    await page.waitForFunction(() => document.getElementById('pill-dlss-btn').getAttribute('aria-pressed') === 'false');
    assert.ok(host.calls.some((c) => c.cmd === 'stop_dlss5'));
    const texts = await page.$$eval('.toast', (t) => t.map((x) => x.textContent));
    assert.ok(texts.length <= before && !texts.includes('DLSS 5 stopped'), 'the stop toast is dropped');

    await page.click('#pill-expand');
    await page.waitForFunction(() => !document.getElementById('app-window').hidden);
    assert.deepEqual(host.calls.filter((c) => c.cmd === 'set_pill_mode').map((c) => c.args), [{ enabled: true }, { enabled: false }]);
    // The first toast leaves after its time on screen.
    await page.waitForFunction(() => document.querySelectorAll('.toast').length === 0, null, { timeout: 4000 });
    await page.close();
  });

  test('a failed pill-mode command still switches the view; Ctrl K in the pill returns to the window', async () => {
    const { page } = await shared.open({ host: backend({}, { set_pill_mode: { error: 'no window' } }) });
    await started(page);
    await page.keyboard.press('Control+Shift+P');
    await page.waitForFunction(() => !document.getElementById('pill-shell').hidden);
    await page.keyboard.press('Control+k');
    await page.waitForFunction(() => !document.getElementById('app-window').hidden);
    assert.ok(!(await page.$eval('#cmd-palette', (d) => d.open)), 'Quick find is not opened');
    assert.equal(await page.$$eval('.toast', (t) => t.length), 0);
    await page.close();
  });
});

describe('helpers', () => {
  test('formatAgo, esc and setSliderFill', async () => {
    const { page } = await shared.open({ host: backend() });
    const got = await page.evaluate(() => {
      const { formatAgo, esc, setSliderFill } = window.kestrelPage;
      // Taken in the page, right before the calls: a loaded machine may spend seconds between
      // the test and the page.
      const t0 = Math.floor(Date.now() / 1000);
      const range = (min, max, value) => {
        const input = document.createElement('input');
        input.type = 'range';
        input.min = min; input.max = max; input.step = 'any'; input.value = value;
        setSliderFill(input);
        return input.style.getPropertyValue('--pct');
      };
      return {
        ago: [0, null, undefined, t0 + 500, t0, t0 - 59, t0 - 60, t0 - 3599, t0 - 3600, t0 - 86399, t0 - 86400, t0 - 86400 * 12].map(formatAgo),
        esc: [esc(null), esc(undefined), esc(`<a href="x">Tom & 'Jerry'</a>`), esc(42)],
        fill: [range(0, 1, 0.85), range(0, 2, 0.5), range(0, 2, 2), range(1, 1, 1), range(0, 3, 1)],
      };
    });
    assert.deepEqual(got.ago, ['', '', '', '0s ago', '0s ago', '59s ago', '1m ago', '59m ago', '1h ago', '23h ago', '1d ago', '12d ago']);
    assert.deepEqual(got.esc, ['', '', '&lt;a href=&quot;x&quot;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;', '42']);
    assert.deepEqual(got.fill, ['85.0%', '25.0%', '100.0%', '0%', '33.3%']);
    await page.close();
  });
});
