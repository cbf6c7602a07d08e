// The Overview, the Engine screen, the installations and the game process: the page against a
// scripted host for the texts and the flag changes, and the real program with the simulated game
// client for the launch, the live session, rejoin, close and the installation list.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { DLSS_OFF, IDLE } from './fixtures.mjs';
import { fakeHost, screenshot, sharedBrowser, sleep, startDemoBackend } from './rig.mjs';

const shared = sharedBrowser();

const INSTALL_A = { id: 'roblox::version-aaaa1111bbbb2222', source: 'Roblox', versionHash: 'version-aaaa1111bbbb2222', versionDir: '/v/a', exePath: '/v/a/RobloxPlayerBeta.exe', clientSettingsPath: '/v/a/ClientSettings/ClientAppSettings.json', activeFlagCount: 3, modifiedEpoch: 20, isCustom: false };
const INSTALL_B = { id: 'custom::/v/b', source: 'Custom Roblox', versionHash: 'version-cccc3333dddd4444', versionDir: '/v/b', exePath: '/v/b/RobloxPlayerBeta.exe', clientSettingsPath: '/v/b/ClientSettings/ClientAppSettings.json', activeFlagCount: 0, modifiedEpoch: 10, isCustom: true };
const PACK = { id: 'alpha', name: 'Alpha', tag: 'CUSTOM', description: '', flags: { DFIntTaskSchedulerTargetFps: 144 }, updatedAt: 1 };
const IN_GAME = { ...IDLE, running: true, inGame: true, pid: 4100, memoryMb: 812, placeId: '10449761463', universeId: '3808081382', gameName: 'The Strongest Battlegrounds', jobId: 'a1b2c3d4-0000-4000-8000-123456789abc', serverIp: '10.1.2.3', serverRegion: 'Frankfurt, DE', joinEpoch: 1, logFileName: 'x_Player_1.log' };

// A scripted host for the eight start-up commands; `overrides` replace any answer.
function backend(overrides = {}) {
  return fakeHost({
    load_app_settings: {},
    save_app_settings: (args) => args.settings,
    scan_roblox_installs: [INSTALL_A, INSTALL_B],
    get_system_status: { dataDir: '/data/KestrelClient' },
    get_roblox_activity: IDLE,
    get_dlss5_status: DLSS_OFF,
    list_flag_packs: [PACK],
    list_mods: [],
    list_backups: [],
    get_stock_backup_count: 0,
    set_pill_mode: (args) => args.enabled,
    apply_flag_pack: (args) => ({ appliedCount: Object.keys(args.flags).length, clientSettingsWritten: 'x', ixpWritten: null, backupPath: null }),
    save_flag_pack: (args) => args.pack,
    deploy_mods: { deployedFiles: 0, categoriesApplied: [], stockBackedUp: 0 },
    launch_roblox_client: 4100,
    ...overrides,
  });
}

// Resolves once the first full render has run (the data folder reaches the settings screen).
async function started(page) {
  await page.waitForFunction(() => document.getElementById('data-dir').textContent !== '—', null, { timeout: 15000 });
}

const text = (page, id) => page.$eval(`#${id}`, (el) => el.textContent.trim());
const isHidden = (page, id) => page.$eval(`#${id}`, (el) => el.hidden);
const hasClass = (page, id, name) => page.$eval(`#${id}`, (el, n) => el.classList.contains(n), name);
const toasts = (page) => page.$$eval('.toast', (all) => all.map((t) => t.textContent));
const waitToast = (page, wanted, timeout = 10000) => page.waitForFunction((w) => Array.from(document.querySelectorAll('.toast')).some((t) => t.textContent === w), wanted, { timeout });
const waitText = (page, id, wanted, timeout = 15000) => page.waitForFunction(([i, w, pattern]) => {
  const t = document.getElementById(i).textContent.trim();
  return pattern ? new RegExp(w).test(t) : t === w;
}, [id, wanted instanceof RegExp ? wanted.source : wanted, wanted instanceof RegExp], { timeout });
// Every toast the page shows from now on, also those that have left again.
const recordToasts = (page) => page.evaluate(() => {
  window.__toasts = [];
  if (window.__toastWatch) return;
  window.__toastWatch = new MutationObserver((changes) => changes.forEach((m) => m.addedNodes.forEach((n) => window.__toasts.push(n.textContent))));
  window.__toastWatch.observe(document.getElementById('toast-stack'), { childList: true });
});
const shownToasts = (page) => page.evaluate(() => window.__toasts);
const commands = (host, names) => host.calls.filter((c) => names.includes(c.cmd));
// Waits in Node for something the page sends through the host; generous, never a timing check.
async function until(check, what, ms = 10000) {
  for (const end = Date.now() + ms; !(await check());) {
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await sleep(50);
  }
}
// Runs a full refresh through "Rescan" without leaving the current screen.
const rescan = (page) => page.evaluate(() => document.getElementById('installs-rescan').click());

async function showTab(page, tab) {
  await page.click(`#tab-${tab}`);
  await page.waitForFunction((t) => !document.querySelector(`.screen[data-page="${t}"]`).hidden && !document.querySelector('.screen.is-leaving'), tab);
}

// The Engine screen's module loads on its first visit; a test that reads it while the Overview is
// shown has it loaded first, and comes back.
async function loadEngine(page) {
  await showTab(page, 'engine');
  await showTab(page, 'home');
}

// The screen fits the 1040 × 660 stage and no plate's content spills out of it. `below` names the
// plates that may lie further down (the stage then scrolls to them); every other plate is wholly
// in view without scrolling. The Settings screen opens on its first four plates; the programs
// started with the game, the game links, the notices, Discord and the diagnostics are a scroll away.
const SETTINGS_BELOW = ['settings-companions', 'settings-links', 'settings-notices', 'settings-discord', 'settings-diagnostics'];
// The Engine screen's controls from Roblox's list sit below its two plates.
const ENGINE_BELOW = ['engine-list'];
async function assertFits(page, name, below = []) {
  const found = await page.evaluate((later) => {
    const stage = document.getElementById('body');
    const screen = document.querySelector('.screen[data-page]:not([hidden])');
    const view = stage.getBoundingClientRect();
    const spills = [];
    const hidden = [];
    screen.querySelectorAll('.plate').forEach((plate) => {
      const box = plate.getBoundingClientRect();
      if (!later.includes(plate.id) && box.bottom > view.bottom + 0.5) hidden.push(plate.id);
      plate.querySelectorAll('.switch, button, .row-title').forEach((el) => {
        const r = el.getBoundingClientRect();
        if (r.width === 0) return;
        if (r.right > box.right + 0.5 || r.left < box.left - 0.5 || r.bottom > box.bottom + 0.5) spills.push(el.id || el.getAttribute('aria-label') || el.textContent.trim());
      });
    });
    return { scroll: stage.scrollHeight - stage.clientHeight, spills, hidden };
  }, below);
  if (below.length === 0) assert.equal(found.scroll, 0, `${name}: the stage needs no scrollbar`);
  assert.deepEqual(found.hidden, [], `${name}: these plates need scrolling to be seen`);
  assert.deepEqual(found.spills, [], `${name}: every control sits inside its plate`);
  await screenshot(page, name);
}

describe('engine controls and the frame-rate ruler', () => {
  const TELEMETRY = ['FFlagDebugDisableTelemetryEphemeralCounter', 'FFlagDebugDisableTelemetryEphemeralStat', 'FFlagDebugDisableTelemetryEventIngest', 'FFlagDebugDisableTelemetryPoint'];
  const allTelemetry = Object.fromEntries(TELEMETRY.map((k) => [k, true]));
  const threeTelemetry = Object.fromEntries(TELEMETRY.slice(0, 3).map((k) => [k, true]));
  // Starting flags → the control pressed → the flags saved. `on`/`off`: shown states before.
  const cases = [
    { name: 'Vulkan wins over OpenGL; choosing OpenGL leaves only OpenGL', flags: { FFlagDebugGraphicsPreferVulkan: true, FFlagDebugGraphicsPreferOpenGL: true, FFlagDebugGraphicsPreferD3D11: true, Keep: 1 }, on: ['.seg[data-api="Vulkan"]'], off: ['.seg[data-api="OpenGL"]', '.seg[data-api="D3D11"]'], press: '.seg[data-api="OpenGL"]', expect: { Keep: 1, FFlagDebugGraphicsPreferOpenGL: true }, pill: ['fact-renderer', 'Vulkan'] },
    { name: 'a "True" text is a true value; D3D11 replaces it', flags: { FFlagDebugGraphicsPreferOpenGL: 'True' }, on: ['.seg[data-api="OpenGL"]'], press: '.seg[data-api="D3D11"]', expect: { FFlagDebugGraphicsPreferD3D11: true }, pill: ['fact-renderer', 'OpenGL'] },
    { name: 'voxel wins over future; Shadow sets only phase 2', flags: { DFFlagDebugRenderForceTechnologyVoxel: true, FFlagDebugForceFutureIsBrightPhase3: true }, on: ['.seg[data-lighting="voxel"]'], press: '.seg[data-lighting="shadowmap"]', expect: { FFlagDebugForceFutureIsBrightPhase2: true } },
    { name: 'future over shadow; Auto clears every phase', flags: { FFlagDebugForceFutureIsBrightPhase2: true, FFlagDebugForceFutureIsBrightPhase3: true }, on: ['.seg[data-lighting="future"]'], press: '.seg[data-lighting="auto"]', expect: {} },
    { name: 'no lighting flag is Auto; Future sets phase 3', flags: {}, on: ['.seg[data-lighting="auto"]', '.seg[data-msaa="0"]', '.seg[data-cap="240"]', '.ruler-btn[data-fps="240"]'], press: '.seg[data-lighting="future"]', expect: { FFlagDebugForceFutureIsBrightPhase3: true } },
    { name: 'MSAA "2" as text presses 2×; Off writes 0', flags: { FIntDebugForceMSAASamples: '2' }, on: ['.seg[data-msaa="2"]'], press: '.seg[data-msaa="0"]', expect: { FIntDebugForceMSAASamples: 0 } },
    { name: 'Zero shadows off without the key; on writes 0', flags: {}, off: ['#eng-shadows'], press: '#eng-shadows', expect: { FIntRenderShadowIntensity: 0 } },
    { name: 'Zero shadows on at 0; off removes the key', flags: { FIntRenderShadowIntensity: 0, Keep: true }, on: ['#eng-shadows'], press: '#eng-shadows', expect: { Keep: true } },
    { name: 'Zero shadows off at 5', flags: { FIntRenderShadowIntensity: 5 }, off: ['#eng-shadows'], press: '#eng-shadows', expect: { FIntRenderShadowIntensity: 0 } },
    { name: 'Low textures on sets the override to 1', flags: {}, off: ['#eng-textures'], press: '#eng-textures', expect: { DFFlagTextureQualityOverrideEnabled: true, DFIntTextureQualityOverride: 1 } },
    { name: 'Low textures off removes the override', flags: { DFFlagTextureQualityOverrideEnabled: true, DFIntTextureQualityOverride: 3 }, on: ['#eng-textures'], press: '#eng-textures', expect: { DFFlagTextureQualityOverrideEnabled: false } },
    { name: 'post-FX "False" is off; on writes true', flags: { FFlagDisablePostFx: 'False' }, off: ['#eng-postfx'], press: '#eng-postfx', expect: { FFlagDisablePostFx: true } },
    { name: 'telemetry with 3 of 4 keys is off; on sets all four', flags: threeTelemetry, off: ['#eng-telemetry'], press: '#eng-telemetry', expect: allTelemetry },
    { name: 'telemetry with all four is on; off removes them', flags: { ...allTelemetry, Keep: 2 }, on: ['#eng-telemetry'], press: '#eng-telemetry', expect: { Keep: 2 } },
    { name: 'Alt+Enter "False" text is off; on writes false', flags: { FFlagHandleAltEnterFullscreenManually: 'False' }, off: ['#eng-altenter'], press: '#eng-altenter', expect: { FFlagHandleAltEnterFullscreenManually: false } },
    { name: 'Alt+Enter false is on; off removes it', flags: { FFlagHandleAltEnterFullscreenManually: false }, on: ['#eng-altenter'], press: '#eng-altenter', expect: {} },
    { name: 'frame cap 999 is Unlimited, MAX and Max; the ruler sets 144', flags: { DFIntTaskSchedulerTargetFps: 999 }, on: ['.ruler-btn[data-fps="999"]', '.seg[data-cap="999"]'], off: ['.ruler-btn[data-fps="240"]'], press: '.ruler-btn[data-fps="144"]', expect: { DFIntTaskSchedulerTargetFps: 144 }, pill: ['fact-fps', 'Unlimited FPS'], readout: 'Unlimited' },
    { name: 'the engine frame cap sets 360', flags: { DFIntTaskSchedulerTargetFps: 165 }, on: ['.seg[data-cap="165"]', '.ruler-btn[data-fps="165"]'], press: '.seg[data-cap="360"]', expect: { DFIntTaskSchedulerTargetFps: 360 }, pill: ['fact-fps', '165 FPS'], readout: '165 FPS' },
  ];

  test('each control changes the active profile exactly as its row says', async () => {
    const packs = { list: [PACK] };
    const host = backend({ list_flag_packs: () => packs.list });
    const { page, problems } = await shared.open({ host });
    await started(page);
    await loadEngine(page);
    let tab = 'home';
    const state = (selector) => page.$eval(selector, (el) => (el.getAttribute('aria-checked') ?? el.getAttribute('aria-pressed')) === 'true');
    for (const [i, c] of cases.entries()) {
      const name = `Case ${i}`;
      packs.list = [{ ...PACK, id: `case-${i}`, name, flags: c.flags }];
      await rescan(page);
      await waitText(page, 'pipe-pack', name);
      for (const s of c.on || []) assert.equal(await state(s), true, `${c.name}: ${s} shows on`);
      for (const s of c.off || []) assert.equal(await state(s), false, `${c.name}: ${s} shows off`);
      if (c.pill) assert.equal(await text(page, c.pill[0]), c.pill[1], c.name);
      if (c.readout) assert.equal(await text(page, 'home-fps-readout'), c.readout, c.name);

      const want = c.press.startsWith('.ruler-btn') ? 'home' : 'engine';
      if (tab !== want) await showTab(page, (tab = want));
      const saves = commands(host, ['save_flag_pack']).length;
      await page.click(c.press);
      await until(() => commands(host, ['save_flag_pack']).length > saves, c.name);
      const saved = commands(host, ['save_flag_pack']);
      assert.equal(saved.length, saves + 1, `${c.name}: one save`);
      assert.deepEqual(saved.at(-1).args.pack.flags, c.expect, c.name);
      assert.equal(saved.at(-1).args.pack.id, `case-${i}`);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

});

describe('activity rendering', () => {
  // Activity → the session badge, its buttons, the process row, the audit tile, the denied chip
  // and the status bar summary.
  const cases = [
    { name: 'in game with region and memory', activity: { ...IN_GAME, deniedFlagsCount: 2 }, badge: 'LIVE · The Strongest Battlegrounds · Frankfurt, DE · 812 MB', live: true, rejoin: true, copy: true, process: 'PID 4100 · 812 MB', summary: 'TSB · Frankfurt, DE · 812 MB', audit: ['2', '2 denied in Player log', true], chip: ['2 denied', true] },
    { name: 'in game with 0 MB: no memory in the badge, still in the status bar', activity: { ...IN_GAME, memoryMb: 0, jobId: null, serverRegion: '' }, badge: 'LIVE · The Strongest Battlegrounds', live: true, rejoin: true, copy: false, process: 'PID 4100 · 0 MB', summary: 'TSB · 0 MB' },
    { name: 'running without a place yet', activity: { ...IDLE, running: true, pid: 7, memoryMb: 512 }, badge: 'Roblox Active · PID 7 · 512 MB', live: true, rejoin: false, copy: false, process: 'PID 7 · 512 MB', summary: 'Alpha · 1 flag' },
    { name: 'closed after a game with a region', activity: { ...IN_GAME, running: false, inGame: false, pid: null, memoryMb: 0, gameName: 'Arsenal', serverRegion: 'Tokyo, JP' }, badge: 'Last: Arsenal · Tokyo, JP', live: false, rejoin: true, copy: false, process: 'Not running', summary: 'Alpha · 1 flag' },
    { name: 'nothing played yet', activity: IDLE, badge: 'Ready · Roblox (3 flags on disk)', live: false, rejoin: false, copy: false, process: 'Not running', summary: 'Alpha · 1 flag', audit: ['0', '0 denied · Click for Disk Diff', false], chip: ['0 denied', false] },
  ];

  test('badge, buttons, process row, audit tile and status bar follow the activity', async () => {
    const answer = { activity: IDLE };
    const { page, problems } = await shared.open({ host: backend({ get_roblox_activity: () => answer.activity }) });
    await started(page);
    await loadEngine(page);
    for (const c of cases) {
      answer.activity = c.activity;
      await rescan(page);
      await waitText(page, 'session-text', c.badge);
      assert.equal(await hasClass(page, 'session-badge', 'is-live'), c.live, c.name);
      assert.equal(await hasClass(page, 'session-dot', 'is-live'), c.live, c.name);
      assert.equal(await hasClass(page, 'dock-dot', 'is-live'), c.activity.running === true, c.name);
      assert.equal(await isHidden(page, 'btn-rejoin'), !c.rejoin, `${c.name}: Rejoin`);
      assert.equal(await isHidden(page, 'btn-copy-link'), !c.copy, `${c.name}: Copy link`);
      assert.equal(await text(page, 'process-text'), c.process, c.name);
      assert.equal(await isHidden(page, 'btn-close-game'), c.activity.running !== true, c.name);
      assert.equal(await text(page, 'dock-summary'), c.summary, c.name);
      if (c.audit) {
        assert.deepEqual([await text(page, 'tile-audit-badge'), await text(page, 'tile-audit-sub'), await hasClass(page, 'tile-audit', 'is-warn')], c.audit, c.name);
        assert.deepEqual([await text(page, 'engine-denied-chip'), await hasClass(page, 'engine-denied-chip', 'is-error')], c.chip, c.name);
      }
    }
    // The poll alone moves the badge.
    answer.activity = { ...IDLE, running: true, pid: 9, memoryMb: 64 };
    await waitText(page, 'session-text', 'Roblox Active · PID 9 · 64 MB');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('long texts fit, wrap or shorten whole in a tooltip; the window controls never move', async () => {
    const long = 'A Very Long Experience Name That Keeps Going Well Past Any Sensible En'; // 70 characters
    assert.equal(long.length, 70);
    const answer = { activity: IDLE, dlss5: { ...DLSS_OFF, runtimeReady: false, stateText: 'Download Neural Runtime' } };
    const host = backend({ get_roblox_activity: () => answer.activity, get_dlss5_status: () => answer.dlss5 });
    // The window's smallest size.
    const { page, problems } = await shared.open({ host, viewport: { width: 880, height: 580 } });
    await started(page);
    const controls = () => page.evaluate(() => ['win-min', 'win-max', 'win-close', 'qf-trigger'].map((id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return [id, Math.round(r.left), Math.round(r.right), Math.round(r.top)];
    }));
    const before = await controls();
    assert.ok(before.every(([, , right]) => right <= 880), JSON.stringify(before));

    const cases = [
      { name: 'a 70-character game name', activity: { ...IN_GAME, gameName: long, serverRegion: 'Frankfurt am Main, Hesse, Germany' } },
      { name: 'a usual name with a long region', activity: { ...IN_GAME, serverRegion: 'Frankfurt, Germany' }, whole: true },
    ];
    for (const c of cases) {
      answer.activity = c.activity;
      await rescan(page);
      await page.waitForFunction((name) => document.getElementById('session-text').textContent.includes(name), c.activity.gameName);
      assert.deepEqual(await controls(), before, `${c.name}: the window controls stay`);
      const seen = await page.evaluate(() => {
        const badge = document.getElementById('session-text');
        const bar = document.getElementById('statusbar');
        const hints = document.querySelector('.sb-hints').getBoundingClientRect();
        return {
          tooltip: badge.title === badge.textContent,
          whole: badge.scrollHeight <= badge.clientHeight + 1 && badge.scrollWidth <= badge.clientWidth + 1,
          barFits: bar.scrollWidth <= bar.clientWidth + 1 && hints.right <= window.innerWidth,
          pageFits: document.documentElement.scrollWidth <= window.innerWidth,
        };
      });
      assert.equal(seen.tooltip, true, `${c.name}: the badge's tooltip holds the whole text`);
      assert.equal(seen.barFits, true, `${c.name}: the status bar shortens its text`);
      assert.equal(seen.pageFits, true, c.name);
      if (c.whole) assert.equal(seen.whole, true, `${c.name}: the badge shows it all`);
    }

    // The engine state wraps rather than losing its end.
    await page.setViewportSize({ width: 1040, height: 660 });
    await showTab(page, 'dlss5');
    await waitText(page, 'dlss-state', answer.dlss5.stateText);
    assert.equal(await page.$eval('#dlss-state', (el) => el.scrollHeight <= el.clientHeight + 1 && el.scrollWidth <= el.clientWidth + 1), true, await page.$eval('#dlss-state', (el) => `the engine state is shown whole: ${el.scrollWidth}x${el.scrollHeight} in ${el.clientWidth}x${el.clientHeight} ${getComputedStyle(el).display}`));

    // The wipe handle at its right end passes behind the tag: where both are, the tag is on top.
    const stage = await page.$eval('#wipe-stage', (el) => { const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; });
    await page.mouse.move(stage.x + stage.w * 0.99, stage.y + stage.h / 2);
    await page.mouse.down();
    await page.mouse.up();
    const hit = await page.evaluate(() => {
      const tag = document.getElementById('dlss-tag');
      const handle = document.getElementById('wipe-handle');
      const t = tag.getBoundingClientRect();
      const h = handle.getBoundingClientRect();
      // Hit-test the painted order with both taking the pointer for a moment.
      tag.style.setProperty('pointer-events', 'auto');
      handle.style.setProperty('pointer-events', 'auto');
      const x = h.left + h.width / 2;
      const top = document.elementFromPoint(x, t.top + t.height / 2);
      tag.style.removeProperty('pointer-events');
      handle.style.removeProperty('pointer-events');
      return { crosses: x > t.left && x < t.right, onTop: top === tag };
    });
    assert.deepEqual(hit, { crosses: true, onTop: true });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('health tiles, the profile strip and the installation texts', async () => {
    const mods = [
      { name: 'Fonts', fileCount: 1, enabled: true },
      { name: 'Cursors', fileCount: 2, enabled: false },
      { name: 'Sounds', fileCount: 0, enabled: true },
    ];
    const backups = [{ fileName: 'a', kind: 'ClientAppSettings', path: '/b/a', flagCount: 1, modifiedEpoch: 1 }];
    const second = { ...PACK, id: 'bravo', name: 'Bravo', flags: { A: 1, B: 2 } };
    const { page } = await shared.open({ host: backend({ list_mods: mods, list_backups: backups, list_flag_packs: [PACK, second], load_app_settings: { selectedPackId: 'bravo' } }) });
    await started(page);
    assert.deepEqual([await text(page, 'tile-mods-badge'), await text(page, 'tile-mods-sub')], ['3', '3 files · 1 category off']);
    assert.deepEqual([await text(page, 'tile-snapshots-badge'), await text(page, 'tile-snapshots-sub')], ['1', '1 snapshot ready']);
    assert.equal(await text(page, 'home-disk-count'), '3 flags on disk');
    const rows = await page.$$eval('#home-profile-list .list-row', (all) => all.map((r) => Array.from(r.querySelectorAll('.row-title, .row-sub, .row-tag, button'), (x) => x.textContent).join(' | ')));
    assert.deepEqual(rows, ['Alpha | 1 flag | Use | Edit', 'Bravo | 2 flags | ACTIVE | Edit']);
    assert.deepEqual([await text(page, 'launch-title'), await text(page, 'fact-count'), await text(page, 'fact-delivery')], ['Bravo', '2 Flags', 'IXP + ClientSettings']);
    const options = await page.$$eval('#install-picker option', (all) => all.map((o) => [o.value, o.textContent]));
    assert.deepEqual(options, [[INSTALL_A.id, 'Roblox · aaaa1111 (3 flags)'], [INSTALL_B.id, 'Custom Roblox · cccc3333 (0 flags)']]);
    const installs = await page.$$eval('#installs-list .list-row', (all) => all.map((r) => [r.title, ...Array.from(r.children, (c) => (c.classList.contains('row-main') ? Array.from(c.children, (x) => x.textContent).join(' | ') : c.textContent))]));
    assert.deepEqual(installs, [[`${INSTALL_A.versionHash}\n${INSTALL_A.exePath}`, 'Roblox | aaaa1111 · 3 flags', 'ACTIVE'], [`${INSTALL_B.versionHash}\n${INSTALL_B.exePath}`, 'Custom Roblox | cccc3333 · 0 flags', 'Remove', 'Use']]);
    assert.equal(await text(page, 'sb-install'), 'Roblox · aaaa1111');

    // Use on a row selects the profile; Edit also goes to the Packs screen.
    await page.click('#home-profile-list .list-row[data-id="alpha"] [data-action="use"]');
    await waitText(page, 'launch-title', 'Alpha');
    await page.click('#home-profile-list .list-row[data-id="bravo"] [data-action="edit"]');
    await page.waitForFunction(() => !document.querySelector('.screen[data-page="packs"]').hidden);
    assert.equal(await text(page, 'launch-title'), 'Bravo');

    // The picker's open list is drawn in the dark scheme.
    const look = await page.$eval('#install-picker', (el) => [getComputedStyle(el).colorScheme, getComputedStyle(el.options[1]).backgroundColor]);
    assert.deepEqual(look, ['dark', 'rgb(18, 21, 29)']);
    await page.close();
  });
});

describe('installations, switches and the game', () => {

  test('nothing listed: placeholder, empty texts, a refused launch and inert engine controls', async () => {
    const host = backend({ scan_roblox_installs: [], list_flag_packs: [] });
    const { page } = await shared.open({ host });
    await started(page);
    await loadEngine(page);
    assert.deepEqual(await page.$$eval('#install-picker option', (all) => all.map((o) => [o.value, o.textContent])), [['', 'Select Roblox installation…']]);
    assert.equal(await text(page, 'session-text'), 'No Roblox installation detected');
    assert.equal(await text(page, 'sb-install'), 'No install selected');
    assert.equal(await text(page, 'home-disk-count'), '0 flags on disk');
    assert.equal(await text(page, 'installs-list'), 'No RobloxPlayerBeta.exe detected. Use Browse below.');
    assert.equal(await text(page, 'launch-title'), 'No profile');
    assert.equal(await text(page, 'pipe-pack'), 'No pack');
    assert.equal(await text(page, 'pipe-pack-sub'), '0 flags staged');
    assert.equal(await page.$$eval('#engine-graphics [aria-pressed="true"], #engine-graphics [aria-checked="true"]', (a) => a.length), 0);
    await page.click('.ruler-btn[data-fps="360"]');
    await page.click('#btn-launch');
    await waitToast(page, 'Select a Roblox installation first');
    assert.deepEqual(commands(host, ['apply_flag_pack', 'launch_roblox_client', 'deploy_mods', 'save_flag_pack']), []);
    await page.close();
  });

  const FULL_ON = { autoDeployMods: true, autoEnableDlss5: true, highCpuPriority: true, minimizeToPillOnLaunch: true };
  const ALL_OFF = { autoDeployMods: false, autoEnableDlss5: false, highCpuPriority: false, minimizeToPillOnLaunch: false };
  const launchCases = [
    { name: 'every option off', settings: ALL_OFF, sent: ['apply_flag_pack', 'launch_roblox_client'], toasts: ['Applied 1 flag', 'Launched Roblox'], high: false },
    { name: 'the overlay is already on', settings: { ...FULL_ON, minimizeToPillOnLaunch: false }, overrides: { get_dlss5_status: { ...DLSS_OFF, active: true } }, sent: ['apply_flag_pack', 'deploy_mods', 'launch_roblox_client'], toasts: ['Applied 1 flag', 'Launched Roblox'], high: true },
    { name: 'apply fails: nothing else', settings: FULL_ON, overrides: { apply_flag_pack: { error: 'Selected Roblox version directory does not exist.' } }, sent: ['apply_flag_pack'], toasts: ['Selected Roblox version directory does not exist.'] },
    { name: 'launch fails: shown, no pill; a failed overlay start says nothing', settings: FULL_ON, overrides: { start_dlss5: { error: 'no GPU' }, launch_roblox_client: { error: 'RobloxPlayerBeta.exe not found at selected path.' } }, sent: ['apply_flag_pack', 'deploy_mods', 'start_dlss5', 'launch_roblox_client'], toasts: ['Applied 1 flag', 'RobloxPlayerBeta.exe not found at selected path.'], high: true },
    { name: 'every option on', settings: FULL_ON, sent: ['apply_flag_pack', 'deploy_mods', 'start_dlss5', 'launch_roblox_client', 'set_pill_mode'], toasts: ['Applied 1 flag', 'Launched Roblox'], high: true, pill: true },
  ];

  test('the launch flow, in order, for each combination of settings', async () => {
    const cfg = { settings: {}, answers: {} };
    const answer = (cmd, fallback) => (args) => {
      const a = Object.prototype.hasOwnProperty.call(cfg.answers, cmd) ? cfg.answers[cmd] : fallback;
      return typeof a === 'function' ? a(args) : a;
    };
    const base = backend();
    const host = backend({
      load_app_settings: () => cfg.settings,
      get_dlss5_status: answer('get_dlss5_status', DLSS_OFF),
      apply_flag_pack: answer('apply_flag_pack', base.answers.apply_flag_pack),
      start_dlss5: answer('start_dlss5', { ...DLSS_OFF, active: true }),
      launch_roblox_client: answer('launch_roblox_client', 4100),
    });
    const { page } = await shared.open({ host });
    await started(page);
    const flow = ['apply_flag_pack', 'deploy_mods', 'start_dlss5', 'launch_roblox_client', 'set_pill_mode'];
    // The pill case comes last: the page stays in the pill view after it.
    for (const c of launchCases) {
      cfg.settings = c.settings;
      cfg.answers = c.overrides || {};
      await recordToasts(page);
      await rescan(page);
      await waitToast(page, '2 installations found');
      await recordToasts(page);
      const mark = host.calls.length;
      const since = (names) => host.calls.slice(mark).filter((x) => names.includes(x.cmd));
      await page.click('#btn-launch');
      await until(async () => (await shownToasts(page)).includes(c.toasts.at(-1)), c.name);
      if (c.toasts.at(-1) === 'Launched Roblox') {
        // The refresh that follows the apply, then the one 1500 ms after the launch.
        await until(() => since(['scan_roblox_installs']).length >= 2, `${c.name}: the refresh after the launch`);
      } else {
        await sleep(1800); // room for anything that must not come
      }
      if (c.pill) await until(() => since(['set_pill_mode']).length === 1, `${c.name}: the pill`);
      assert.deepEqual(since(flow).map((x) => x.cmd), c.sent, c.name);
      const launch = since(['launch_roblox_client'])[0];
      if (launch) assert.deepEqual(launch.args, { exePath: INSTALL_A.exePath, highPriority: c.high }, c.name);
      const deploy = since(['deploy_mods'])[0];
      if (deploy) assert.equal(deploy.args.versionDir, INSTALL_A.versionDir, c.name);
      assert.equal(await page.$eval('#pill-shell', (el) => !el.hidden), !!c.pill, c.name);
      assert.deepEqual(await shownToasts(page), c.toasts, c.name);
    }
    await page.close();
  });

  test('switches: IXP, lock and priority save the settings; priority reaches the game only while it runs', async () => {
    const answer = { activity: IDLE };
    const host = backend({ get_roblox_activity: () => answer.activity, set_roblox_priority: true });
    const { page } = await shared.open({ host });
    await started(page);
    await loadEngine(page);
    const saved = (key, value) => until(() => {
      const last = commands(host, ['save_app_settings']).at(-1);
      return last && last.args.settings[key] === value;
    }, `${key} saved as ${value}`);

    await page.click('#home-ixp-switch');
    await page.waitForFunction(() => document.getElementById('home-ixp-sub').textContent === 'ClientAppSettings only');
    await saved('targetMode', 'client_settings');
    assert.deepEqual([await text(page, 'fact-delivery'), await hasClass(page, 'fact-delivery', 'is-live'), await hasClass(page, 'home-ixp-row', 'is-live')], ['ClientSettings only', false, false]);
    assert.deepEqual([await text(page, 'pipe-ixp-sub'), await hasClass(page, 'pipe-ixp', 'is-live'), await hasClass(page, 'pipe-wire-ixp', 'is-live')], ['Skipped', false, false]);

    await showTab(page, 'engine');
    await page.click('#eng-lock');
    await waitText(page, 'pipe-lock-sub', 'Read-only locked');
    await saved('lockReadOnly', true);
    assert.ok(await hasClass(page, 'pipe-lock', 'is-live'));
    await page.click('#eng-ixp');
    await waitText(page, 'pipe-ixp-sub', 'Dual-write active');
    await saved('targetMode', 'client_and_ixp');

    // Not running: the setting changes, no command, no toast.
    await page.click('#eng-priority');
    await page.waitForFunction(() => document.getElementById('eng-priority').getAttribute('aria-checked') === 'true');
    await saved('highCpuPriority', true);
    assert.deepEqual(commands(host, ['set_roblox_priority']), []);

    answer.activity = IN_GAME;
    await rescan(page);
    await waitText(page, 'process-text', 'PID 4100 · 812 MB');
    await page.click('#eng-priority');
    await waitToast(page, 'Roblox set to Normal priority');
    await showTab(page, 'home');
    await page.click('#home-priority-switch');
    await waitToast(page, 'Roblox set to High CPU priority');
    assert.deepEqual(commands(host, ['set_roblox_priority']).map((x) => x.args), [{ high: false }, { high: true }]);
    assert.equal(await page.$eval('#home-priority-switch', (el) => el.getAttribute('aria-checked')), 'true');
    assert.ok(!(await toasts(page)).some((t) => t.includes('Rescan') || t.startsWith('Failed')));
    await page.close();
  });

  test('where the system will not raise the priority, the toggle says what it needs, once', async () => {
    const REFUSAL = 'High CPU priority needs the CAP_SYS_NICE capability or a nice limit of 30 or more (RLIMIT_NICE, for example in /etc/security/limits.conf) on this system.';
    const host = backend({ get_roblox_activity: IDLE, get_priority_refusal: REFUSAL });
    const { page } = await shared.open({ host });
    await started(page);
    await loadEngine(page);
    await showTab(page, 'engine');
    const on = () => page.$eval('#eng-priority', (el) => el.getAttribute('aria-checked'));
    if ((await on()) === 'true') await page.click('#eng-priority');
    await page.click('#eng-priority');
    await waitToast(page, REFUSAL);
    await page.click('#eng-priority');
    await page.click('#eng-priority');
    await page.waitForFunction(() => document.getElementById('eng-priority').getAttribute('aria-checked') === 'true');
    await until(() => commands(host, ['get_priority_refusal']).length >= 1, 'the refusal asked for');
    assert.equal(commands(host, ['get_priority_refusal']).length, 1, 'said once');
    assert.equal((await toasts(page)).filter((t) => t === REFUSAL).length, 1);
    await page.close();
  });

  test('choosing, browsing and removing installations', async () => {
    const picks = { next: { error: 'Failed opening file picker: no PowerShell' } };
    const host = backend({ pick_roblox_install: () => picks.next, get_stock_backup_count: (args) => (args.versionDir === '/v/b' ? 7 : 0), remove_custom_install: null });
    const { page } = await shared.open({ host });
    await started(page);

    // Picker: the choice is saved (and waited for), the stock count asked, no toast.
    await page.selectOption('#install-picker', INSTALL_B.id);
    await waitText(page, 'sb-install', 'Custom Roblox · cccc3333');
    assert.equal(commands(host, ['save_app_settings']).at(-1).args.settings.selectedInstallId, INSTALL_B.id);
    assert.equal(commands(host, ['get_stock_backup_count']).at(-1).args.versionDir, '/v/b');
    assert.deepEqual(await toasts(page), []);

    await showTab(page, 'settings');
    await page.click(`#installs-list .list-row[data-id="${INSTALL_A.id}"] [data-action="use"]`);
    await waitToast(page, 'Roblox selected');
    assert.equal(await page.$eval('#install-picker', (el) => el.value), INSTALL_A.id);

    await page.click('#installs-browse');
    await waitToast(page, 'Failed opening file picker: no PowerShell');
    picks.next = null;
    const scans = commands(host, ['scan_roblox_installs']).length;
    await page.evaluate(() => document.getElementById('btn-browse-install').click());
    await until(() => commands(host, ['pick_roblox_install']).length === 2, 'the second pick');
    await sleep(300);
    assert.equal(commands(host, ['scan_roblox_installs']).length, scans, 'a cancelled pick changes nothing');

    picks.next = INSTALL_B;
    await page.click('#installs-browse');
    await waitToast(page, 'Selected Custom Roblox');
    assert.equal(await text(page, 'sb-install'), 'Custom Roblox · cccc3333');

    await page.click(`#installs-list .list-row[data-id="${INSTALL_B.id}"] [data-action="remove"]`);
    await waitToast(page, 'Removed custom install');
    assert.deepEqual(commands(host, ['remove_custom_install']).map((x) => x.args), [{ versionDir: '/v/b' }]);

    await page.click('#installs-rescan');
    await waitToast(page, '2 installations found');
    await page.close();
  });

  // The close's answer, the activity the refresh then sees and, when given, what it sees on the
  // next asks (the process just ended may be listed a moment longer) → the toast and its kind.
  const SECOND = { ...IN_GAME, pid: 4200 };
  const closeCases = [
    { name: 'closed', answer: true, after: IDLE, toast: 'Closed Roblox' },
    { name: 'closed, a second game still runs', answer: true, after: SECOND, toast: 'Closed one Roblox process; another is still running' },
    { name: 'closed, still listed a moment, then the second game', answer: true, after: IN_GAME, later: SECOND, toast: 'Closed one Roblox process; another is still running' },
    { name: 'closed, still listed a moment, then none', answer: true, after: IN_GAME, later: IDLE, toast: 'Closed Roblox' },
    { name: 'the program could not end it', answer: false, after: IN_GAME, toast: 'Could not close Roblox', error: true },
    { name: 'the command fails', answer: { error: 'Could not access running Roblox process.' }, after: IN_GAME, toast: 'Could not access running Roblox process.', error: true },
  ];
  test('Close, Rejoin and Copy link', async () => {
    const state = { activity: IN_GAME, close: true, afterClose: IDLE, later: null, rejoin: null };
    const host = backend({
      get_roblox_activity: () => {
        const now = state.activity;
        if (state.later) [state.activity, state.later] = [state.later, null];
        return now;
      },
      close_roblox_client: () => {
        [state.activity, state.later] = [state.afterClose, state.laterClose];
        return state.close;
      },
      rejoin_roblox_server: () => state.rejoin,
    });
    const { page, problems } = await shared.open({ host });
    await shared.browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(shared.server.url).origin });
    await started(page);

    await page.click('#btn-copy-link');
    await waitToast(page, 'Copied server link');
    const link = `roblox://experiences/start?placeId=10449761463&gameInstanceId=${IN_GAME.jobId}`;
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link);
    await page.evaluate(() => { navigator.clipboard.writeText = () => Promise.reject(new Error('denied')); });
    await page.click('#btn-copy-link');
    await waitToast(page, link);

    await page.click('#btn-rejoin');
    await waitToast(page, 'Rejoining The Strongest Battlegrounds');
    state.activity = { ...IN_GAME, running: false, inGame: false, jobId: null };
    await rescan(page);
    await page.waitForFunction(() => document.getElementById('btn-copy-link').hidden);
    state.rejoin = { error: 'Missing Place ID for rejoin.' };
    await page.click('#btn-rejoin');
    await waitToast(page, 'Missing Place ID for rejoin.');
    assert.deepEqual(commands(host, ['rejoin_roblox_server']).map((x) => x.args), [{ placeId: '10449761463', jobId: IN_GAME.jobId }, { placeId: '10449761463', jobId: null }]);

    await showTab(page, 'settings');
    for (const c of closeCases) {
      [state.activity, state.later] = [IN_GAME, null];
      await rescan(page);
      await page.waitForFunction(() => !document.getElementById('btn-close-game').hidden);
      state.close = c.answer;
      state.afterClose = c.after;
      state.laterClose = c.later || null;
      await page.click('#btn-close-game');
      const kind = await (await page.waitForFunction((t) => {
        const shown = Array.from(document.querySelectorAll('.toast')).find((x) => x.textContent === t);
        return shown ? (shown.classList.contains('is-error') ? 'error' : 'notice') : null;
      }, c.toast, { timeout: 10000 })).jsonValue();
      assert.equal(kind, c.error ? 'error' : 'notice', c.name);
      await page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
    }
    assert.equal(commands(host, ['close_roblox_client']).length, closeCases.length);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('through the real program with the simulated game client', () => {
  let demo;
  let customDir;
  let pickedFile;

  before(async () => {
    // A folder of the user's own holding the game executable; the scripted dialog picks a text
    // file inside it, which adds the folder.
    customDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrel-custom-'));
    fs.writeFileSync(path.join(customDir, 'RobloxPlayerBeta.exe'), 'not run');
    pickedFile = path.join(customDir, 'notes.txt');
    fs.writeFileSync(pickedFile, 'picked');
    demo = await startDemoBackend({ picks: [pickedFile], env: { KESTREL_FAKE_CLIENT_LIFETIME: '120' } });
    // Server addresses on private ranges, so the region lookup never leaves the machine, and a
    // session in The Strongest Battlegrounds for the short name in the status bar.
    const session = path.join(demo.versions[0], 'fake_session.txt');
    fs.writeFileSync(session, fs.readFileSync(session, 'utf8').replace(/^place=.*$/m, 'place=10449761463').replace(/^server=.*$/m, 'server=10.44.0.7'));
    const other = path.join(demo.versions[1], 'fake_session.txt');
    fs.writeFileSync(other, fs.readFileSync(other, 'utf8').replace(/^server=.*$/m, 'server=10.22.0.51'));
    const logs = path.join(demo.local, 'Roblox', 'logs');
    for (const name of fs.readdirSync(logs)) {
      const file = path.join(logs, name);
      const { atime, mtime } = fs.statSync(file);
      fs.writeFileSync(file, fs.readFileSync(file, 'utf8').replaceAll('128.116.45.210', '10.72.5.20'));
      fs.utimesSync(file, atime, mtime);
    }
  });

  after(async () => {
    await demo?.close();
    if (customDir) fs.rmSync(customDir, { recursive: true, force: true });
  });

  test('idle: the last session, the picker newest first, and the screens fit', async () => {
    const { page, problems } = await shared.open({ host: demo.bridge });
    await started(page);
    const options = await page.$$eval('#install-picker option', (all) => all.map((o) => o.textContent));
    assert.deepEqual(options, ['Roblox · 2a5b8c1d (4 flags)', 'Bloxstrap · 6c1e0f3b (1 flag)']);
    assert.equal(await text(page, 'session-text'), 'Last: Arsenal · 10.72.5.20');
    assert.equal(await isHidden(page, 'btn-rejoin'), false);
    assert.equal(await isHidden(page, 'btn-copy-link'), true);
    assert.equal(await text(page, 'sb-install'), 'Roblox · 2a5b8c1d');
    assert.equal(await text(page, 'dock-summary'), 'Clean Visuals · 5 flags');
    assert.equal(await text(page, 'process-text'), 'Not running');
    assert.equal(await text(page, 'tile-audit-sub'), '1 denied in Player log');
    await assertFits(page, 'home-overview-idle');
    await showTab(page, 'engine');
    await assertFits(page, 'home-engine-idle', ENGINE_BELOW);
    await showTab(page, 'settings');
    await assertFits(page, 'home-settings-idle', SETTINGS_BELOW);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('Launch writes the flags and runs the game; the session goes live; Rejoin and Close', async () => {
    const { page, problems } = await shared.open({ host: demo.bridge });
    await started(page);
    await page.click('#btn-launch');
    await waitToast(page, 'Launched Roblox');
    // Three of the starter profile's flags are off the game's list (one the demo's game denied).
    assert.ok((await toasts(page)).includes('Applied 5 flags · 3 ignored by Roblox'), JSON.stringify(await toasts(page)));
    const written = JSON.parse(fs.readFileSync(path.join(demo.versions[0], 'ClientSettings', 'ClientAppSettings.json'), 'utf8'));
    assert.deepEqual(written, { DFIntTaskSchedulerTargetFps: 165, FFlagDebugForceFutureIsBrightPhase3: true, FFlagDebugGraphicsPreferD3D11: true, FFlagDisablePostFx: false, FIntDebugForceMSAASamples: 2 });

    // Within a few polls the simulated client has joined.
    await waitText(page, 'session-text', /^LIVE · The Strongest Battlegrounds · 10\.44\.0\.7( · \d+ MB)?$/, 30000);
    await waitText(page, 'dock-summary', /^TSB · 10\.44\.0\.7 · \d+ MB$/);
    assert.ok(await hasClass(page, 'dock-dot', 'is-live'));
    assert.equal(await isHidden(page, 'btn-copy-link'), false);
    await waitText(page, 'process-text', /^PID \d+ · \d+ MB$/);
    await assertFits(page, 'home-overview-in-game');
    await showTab(page, 'engine');
    await assertFits(page, 'home-engine-in-game', ENGINE_BELOW);

    // Rejoin hands the server link to the game's handler: a client starts on the same server.
    const logs = path.join(demo.local, 'Roblox', 'logs');
    const before = new Set(fs.readdirSync(logs));
    await showTab(page, 'home');
    await page.click('#btn-rejoin');
    await waitToast(page, 'Rejoining The Strongest Battlegrounds');
    let rejoined = null;
    for (let i = 0; i < 100 && !rejoined; i++) {
      await sleep(200);
      rejoined = fs.readdirSync(logs).filter((n) => !before.has(n)).map((n) => fs.readFileSync(path.join(logs, n), 'utf8')).find((t) => t.includes('! Joining game'));
    }
    assert.ok(rejoined, 'the rejoin started a client');
    assert.match(rejoined, /! Joining game '3b9f2c4e-8d1a-4f6b-9e27-5c0a7d3e1f84' place 10449761463 /);

    // Close ends one game process at a time; the rejoined client is the second, and the first
    // close says that one still runs.
    await showTab(page, 'settings');
    await assertFits(page, 'home-settings-in-game', SETTINGS_BELOW);
    for (const said of ['Closed one Roblox process; another is still running', 'Closed Roblox']) {
      const shown = await text(page, 'process-text');
      await page.click('#btn-close-game');
      await waitToast(page, said, 20000);
      await page.waitForFunction((s) => document.getElementById('process-text').textContent !== s, shown, { timeout: 15000 });
      await page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
    }
    assert.equal(await text(page, 'process-text'), 'Not running');
    assert.equal(await isHidden(page, 'btn-close-game'), true);
    await waitText(page, 'session-text', 'Last: The Strongest Battlegrounds · 10.44.0.7');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('Browse adds a custom installation, Use selects, Remove takes it away', async () => {
    const { page, problems } = await shared.open({ host: demo.bridge });
    await started(page);
    await showTab(page, 'settings');
    await page.click('#installs-browse');
    await waitToast(page, 'Selected Custom Roblox');
    const rows = () => page.$$eval('#installs-list .list-row', (all) => all.map((r) => r.querySelector('.row-title').textContent));
    assert.deepEqual(await rows(), ['Custom Roblox', 'Roblox', 'Bloxstrap'], 'newest first');
    assert.equal(await text(page, 'sb-install'), `Custom Roblox · ${path.basename(customDir).replace(/^version-/, '').slice(0, 8)}`);
    const settingsFile = path.join(demo.dataDir, 'settings.json');
    assert.deepEqual(JSON.parse(fs.readFileSync(settingsFile, 'utf8')).customInstallDirs, [customDir]);

    await page.click('#installs-list .list-row:nth-child(3) [data-action="use"]');
    await waitToast(page, 'Bloxstrap selected');
    assert.equal(JSON.parse(fs.readFileSync(settingsFile, 'utf8')).selectedInstallId, 'bloxstrap::version-6c1e0f3b7a9d2e58');

    await page.click('#installs-list .list-row:first-child [data-action="remove"]');
    await waitToast(page, 'Removed custom install');
    assert.deepEqual(await rows(), ['Roblox', 'Bloxstrap']);
    assert.deepEqual(JSON.parse(fs.readFileSync(settingsFile, 'utf8')).customInstallDirs, []);
    assert.equal(await text(page, 'sb-install'), 'Bloxstrap · 6c1e0f3b');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('profiles created on the Overview: rows stay whole and the new active one is wholly in view', async () => {
    const { page, problems } = await shared.open({ host: demo.bridge });
    await started(page);
    const listed = () => page.$$eval('#home-profile-list .list-row', (rows) => rows.length);
    // Names that sort last, so each new profile lands below the rows in view.
    for (let n = await listed(), i = 1; n < 5; n++, i++) {
      await page.fill('#home-new-profile', `Zulu ${i}`);
      await page.click('#home-create-profile');
      await page.waitForFunction((name) => document.querySelector('#home-profile-list .is-selected .row-title')?.textContent === name, `Zulu ${i}`);
      await page.waitForFunction(() => {
        const list = document.getElementById('home-profile-list');
        const box = list.getBoundingClientRect();
        const row = list.querySelector('.is-selected').getBoundingClientRect();
        return row.top >= box.top - 0.5 && row.bottom <= box.bottom + 0.5;
      }, null, { timeout: 5000 });
    }
    const view = await page.evaluate(() => {
      const list = document.getElementById('home-profile-list');
      const gap = parseFloat(getComputedStyle(list).rowGap) || 0;
      return {
        heights: [...list.querySelectorAll('.list-row')].map((r) => r.getBoundingClientRect().height),
        height: list.clientHeight,
        gap,
        scrolls: list.scrollHeight > list.clientHeight,
        tag: list.querySelector('.is-selected .row-tag')?.textContent,
      };
    });
    assert.ok(view.heights.length >= 5);
    assert.deepEqual(new Set(view.heights), new Set([38]), 'rows keep their height');
    assert.ok(view.scrolls, 'more profiles than the list shows at once');
    const pitch = 38 + view.gap;
    assert.ok(Math.abs(((view.height + view.gap) / pitch) - Math.round((view.height + view.gap) / pitch)) < 0.02, `${view.height} px is whole rows`);
    assert.equal(view.tag, 'ACTIVE');
    await screenshot(page, 'home-profiles-five');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('counts of one, through the real program', () => {
  let demo;

  before(async () => {
    demo = await startDemoBackend();
    const call = async (cmd, args) => {
      const answer = await demo.host.call(cmd, args);
      assert.ok(answer.ok, `${cmd}: ${answer.error}`);
      return answer.result;
    };
    // One profile of one flag, written once into the Bloxstrap copy (one snapshot, one flag on
    // disk), and one mod file.
    const flags = { DFIntTaskSchedulerTargetFps: 144 };
    await call('save_flag_pack', { pack: { id: 'solo', name: 'Solo', tag: 'CUSTOM', description: '', flags, updatedAt: 1 } });
    await call('apply_flag_pack', { versionDir: demo.versions[1], flags, targetMode: 'client_settings', lockReadonly: false });
    await call('save_mod_bytes', { category: 'Fonts', relPath: 'One.ttf', dataBase64: Buffer.from('font').toString('base64'), replaceCategory: false });
    const settings = await call('load_app_settings');
    await call('save_app_settings', { settings: { ...settings, selectedInstallId: 'bloxstrap::version-6c1e0f3b7a9d2e58', selectedPackId: 'solo', targetMode: 'client_settings' } });
  });

  after(async () => {
    await demo?.close();
  });

  test('every count of one reads in the singular', async () => {
    const { page, problems } = await shared.open({ host: demo.bridge });
    await started(page);
    await loadEngine(page);
    const row = (selector) => page.$eval(selector, (r) => r.querySelector('.row-sub').textContent);
    const shown = {
      'status bar': await text(page, 'dock-summary'),
      'fact pill': await text(page, 'fact-count'),
      'profile row': await row('#home-profile-list .list-row[data-id="solo"]'),
      'picker': await page.$eval('#install-picker', (p) => p.selectedOptions[0].textContent),
      'installation row': await row('#installs-list .list-row.is-selected'),
      'mods tile': await text(page, 'tile-mods-sub'),
      'snapshots tile': await text(page, 'tile-snapshots-sub'),
      'engine pipeline': await text(page, 'pipe-pack-sub'),
      'packs list': await row('#packs-list .list-row[data-pack-id="solo"]'),
      'snapshot count': await text(page, 'snapshots-count'),
    };
    assert.deepEqual(shown, {
      'status bar': 'Solo · 1 flag',
      'fact pill': '1 Flag',
      'profile row': '1 flag',
      'picker': 'Bloxstrap · 6c1e0f3b (1 flag)',
      'installation row': '6c1e0f3b · 1 flag',
      'mods tile': '1 file in 1 category',
      'snapshots tile': '1 snapshot ready',
      'engine pipeline': '1 flag staged',
      'packs list': '1 flag',
      'snapshot count': '1 snapshot',
    });
    assert.match(await row('#snapshots-list .list-row'), /^1 flag · /);

    await recordToasts(page);
    await page.click('#btn-apply');
    // The one flag is off the game's list; the toast offers to remove it.
    await until(async () => (await shownToasts(page)).includes('Applied 1 flag · 1 ignored by Roblox'), 'the apply toast');
    assert.deepEqual(problems, []);
    await page.close();
  });
});
