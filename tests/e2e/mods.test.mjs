// The Mods screen and the Customize dialog: the page against a scripted host for the rules, and
// the page driving the real program on a demo sandbox for what ends up on disk.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { after, before, describe, test } from 'node:test';

import { DLSS_OFF, IDLE, wav } from './fixtures.mjs';
import { fakeHost, ROOT, screenshot, sharedBrowser, sleep, startDemoBackend } from './rig.mjs';

const shared = sharedBrowser();

// ------------------------------------------------------------------ fixtures

// An RGBA PNG of `width` × `height` whose pixel colours come from `colourAt(x, y)`.
function png(width, height, colourAt) {
  const chunk = (kind, data) => {
    const body = Buffer.concat([Buffer.from(kind, 'latin1'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(zlib.crc32(body) >>> 0, body.length + 4);
    return out;
  };
  const rows = [];
  for (let y = 0; y < height; y += 1) {
    rows.push(Buffer.from([0]));
    for (let x = 0; x < width; x += 1) rows.push(Buffer.from(colourAt(x, y)));
  }
  const head = Buffer.alloc(13);
  head.writeUInt32BE(width, 0);
  head.writeUInt32BE(height, 4);
  head.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', head), chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]);
}

const flatPng = (rgb) => png(8, 8, () => [...rgb, 255]);
const pngSize = (b64) => { const b = Buffer.from(b64, 'base64'); return [b.readUInt32BE(16), b.readUInt32BE(20)]; };

// The pixels of an uncompressed 32-bit DDS file: pixel(x, y) answers [r, g, b, a].
function readDds(file) {
  const b = fs.readFileSync(file);
  assert.equal(b.toString('latin1', 0, 4), 'DDS ');
  const height = b.readUInt32LE(12);
  const width = b.readUInt32LE(16);
  const pixel = (x, y) => {
    const at = 128 + (y * width + x) * 4;
    return [b[at + 2], b[at + 1], b[at], b[at + 3]];
  };
  return { width, height, pixel, bytes: b };
}

// What ImageMagick's own DDS reader makes of a file, whatever its extension.
const identify = (file) => execFileSync('identify', ['-format', '%m %w %h', `dds:${file}`], { encoding: 'utf8' }).trim();
const sha = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
const hex = (rgb) => `#${rgb.slice(0, 3).map((v) => v.toString(16).padStart(2, '0')).join('')}`;
const near = (a, b, tolerance) => a.slice(0, 3).every((v, i) => Math.abs(v - b[i]) <= tolerance);
const rgbOf = (text) => [1, 3, 5].map((i) => parseInt(text.slice(i, i + 2), 16));

// A generous limit for waits on a machine busy with other work.
const SLOW = 60000;

// ------------------------------------------------------------------ page helpers

// Records every toast text from now on, so a test can wait for the next one.
async function watchToasts(page) {
  await page.evaluate(() => {
    window.__toasts = [];
    new MutationObserver((records) => records.forEach((r) => r.addedNodes.forEach((n) => window.__toasts.push(n.textContent)))).observe(document.getElementById('toast-stack'), { childList: true });
  });
}

const toastCount = (page) => page.evaluate(() => window.__toasts.length);

// Runs `action`, then waits until the toast `text` has been shown after it.
async function expectToast(page, text, action) {
  const seen = await toastCount(page);
  await action();
  await page.waitForFunction(([n, t]) => window.__toasts.slice(n).includes(t), [seen, text], { timeout: 30000 });
}

// Runs `action` and answers the toasts shown until `last` appears.
async function toastsUntil(page, last, action) {
  const seen = await toastCount(page);
  await action();
  await page.waitForFunction(([n, t]) => window.__toasts.slice(n).includes(t), [seen, last], { timeout: 30000 });
  return page.evaluate((n) => window.__toasts.slice(n), seen);
}

// Drops files ({ name, data: Buffer, type }) on the element as a user dragging them in would.
async function dropFiles(page, selector, files) {
  await page.evaluate(({ selector, files }) => {
    const target = document.querySelector(selector);
    const transfer = new DataTransfer();
    files.forEach((f) => {
      const binary = atob(f.base64);
      const bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
      transfer.items.add(new File([bytes], f.name, { type: f.type || '' }));
    });
    ['dragenter', 'dragover', 'drop'].forEach((type) => target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer })));
  }, { selector, files: files.map((f) => ({ name: f.name, type: f.type, base64: f.data.toString('base64') })) });
}

const tile = (name) => `#mod-tiles .mod-tile[data-category="${name}"]`;

// Clicks through the DOM: these tests are about what a click does, not about pointer delivery,
// and skipping the actionability waits keeps them quick on a busy machine. The buttons at the
// bottom right lie under the toast stack: an error toast takes the pointer for seven seconds and
// stays while the pointer rests on it, so a pointer click there waits on it, or for ever.
const press = (page, selector) => page.$eval(selector, (el) => el.click());

async function openStudio(page, category) {
  await press(page, `${tile(category)} .mod-foot button`);
  await page.waitForFunction((c) => document.getElementById('mod-studio-dialog').open && document.getElementById('ms-title').textContent === `Customize ${c}`, category);
}

async function closeStudio(page) {
  await press(page, '#ms-close');
  await page.waitForFunction(() => !document.getElementById('mod-studio-dialog').open);
}

// Clicks the first button with this text inside `scope` of the open dialog.
async function clickIn(page, scope, label) {
  await page.evaluate(([selector, text]) => {
    const found = Array.from(document.querySelectorAll(`${selector} button`)).find((b) => b.textContent.trim() === text);
    if (!found) throw new Error(`no button "${text}" in ${selector}`);
    found.click();
  }, [`#mod-studio-dialog ${scope}`, label]);
}

// ------------------------------------------------------------------ the page against a scripted host

const CATEGORIES = ['Fonts', 'Skyboxes', 'Cursors', 'Textures', 'Sounds', 'Interface'];
const INSTALL = { id: 'roblox-aaa', source: 'Roblox', versionHash: 'version-aaaa1111bbbb2222', versionDir: '/v/a', exePath: '/v/a/RobloxPlayerBeta.exe', clientSettingsPath: '/v/a/ClientSettings/ClientAppSettings.json', activeFlagCount: 0, modifiedEpoch: 0, isCustom: false };
const category = (name, fileCount = 0, summary = 'Not customized', enabled = true) => ({ name, kind: `${name} kind`, path: `/data/mods/${name}`, fileCount, enabled, summary });

// A host that answers the start-up and the mod commands; `picks` are the picker's answers in turn.
function studioHost({ settings = {}, mods = CATEGORIES.map((n) => category(n)), files = {}, picks = [], dataDir = '/data/KestrelClient', ...overrides } = {}) {
  return fakeHost({
    load_app_settings: { enabledMods: CATEGORIES, ...settings },
    save_app_settings: (args) => args.settings,
    scan_roblox_installs: [INSTALL],
    get_system_status: { robloxRunning: false, ixpPath: '/ixp', ixpExists: false, ixpReadOnly: false, dataDir, backupCount: 0 },
    get_roblox_activity: IDLE,
    get_dlss5_status: DLSS_OFF,
    list_flag_packs: [],
    list_mods: mods,
    list_backups: [],
    get_stock_backup_count: 0,
    list_mod_files: (args) => files[args.category] || [],
    pick_mod_files_dialog: () => picks.shift() || [],
    save_mod_bytes: (args) => args.relPath,
    save_dds_rgba: (args) => args.relPath,
    ...overrides,
  });
}

async function openWith(host) {
  const opened = await shared.open({ host });
  await opened.page.waitForFunction(() => document.getElementById('data-dir').textContent !== '—');
  await watchToasts(opened.page);
  await opened.page.click('#tab-mods');
  // The screen's module loads on this first visit and lays out the program's list.
  await opened.page.waitForFunction(() => document.querySelectorAll('#mod-tiles .mod-tile').length > 0);
  return opened;
}

const POLL = ['get_roblox_activity', 'get_dlss5_status'];
const saves = (host) => host.calls.filter((c) => c.cmd === 'save_mod_bytes' || c.cmd === 'save_dds_rgba');

// Waits until the host has been sent `cmd` (after the first `from` calls) and answers its arguments.
async function sentTo(host, cmd, from = 0) {
  for (const end = Date.now() + SLOW; Date.now() < end;) {
    const call = host.calls.slice(from).find((c) => c.cmd === cmd);
    if (call) return call.args;
    await sleep(25);
  }
  throw new Error(`${cmd} was not sent`);
}
const picked = (name, data = Buffer.from(name)) => ({ name, path: `/picked/${name}`, ext: name.includes('.') ? name.split('.').pop().toLowerCase() : '', dataBase64: data.toString('base64') });

describe('page with a scripted host', () => {
  test('tiles follow the program\'s list; a switch flips the category in enabledMods ignoring case', async () => {
    const host = studioHost({
      settings: { enabledMods: ['Fonts', 'cursors'] },
      mods: [category('Fonts', 1, 'Big.ttf'), category('Skyboxes', 3, '', false), category('Cursors', 0, ''), category('Extra', 2, 'a.bin + 1 more', false)],
    });
    const { page, problems } = await openWith(host);
    const tiles = await page.$$eval('#mod-tiles .mod-tile', (all) => all.map((t) => ({
      name: t.querySelector('.mod-name').textContent,
      kind: t.querySelector('.row-sub').textContent,
      summary: t.querySelector('.mod-summary').textContent,
      lit: t.classList.contains('is-live'),
      on: t.querySelector('.switch').getAttribute('aria-checked'),
      label: t.querySelector('.switch').getAttribute('aria-label'),
      emblem: t.querySelector('.emblem').textContent || t.querySelector('.emblem use').getAttribute('href'),
    })));
    assert.deepEqual(tiles, [
      { name: 'Fonts', kind: 'Fonts kind', summary: 'Big.ttf', lit: true, on: 'true', label: 'Enable Fonts', emblem: 'Aa' },
      { name: 'Skyboxes', kind: 'Skyboxes kind', summary: '3 files ready', lit: false, on: 'false', label: 'Enable Skyboxes', emblem: '#i-sky' },
      { name: 'Cursors', kind: 'Cursors kind', summary: 'Not customized', lit: false, on: 'true', label: 'Enable Cursors', emblem: '#i-crosshair' },
      { name: 'Extra', kind: 'Extra kind', summary: 'a.bin + 1 more', lit: false, on: 'false', label: 'Enable Extra', emblem: 'M' },
    ]);

    const enabledAfter = async (name) => {
      const before = host.calls.length;
      await press(page, `${tile(name)} .switch`);
      await sentTo(host, 'list_mods', before);
      const calls = host.calls.slice(before).map((c) => c.cmd).filter((cmd) => !POLL.includes(cmd));
      assert.deepEqual(calls, ['save_app_settings', 'list_mods'], 'saved before the list is asked again');
      return (await sentTo(host, 'save_app_settings', before)).settings.enabledMods;
    };
    assert.deepEqual(await enabledAfter('Cursors'), ['Fonts']);
    assert.deepEqual(await enabledAfter('Skyboxes'), ['Fonts', 'Skyboxes']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the bar: stock line, auto-deploy, Folder, and the toasts of Deploy Mods and Restore Stock', async () => {
    const host = studioHost({ get_stock_backup_count: 1, settings: { enabledMods: ['Sounds', 'Fonts'] } });
    const { page, problems } = await openWith(host);
    await page.waitForFunction(() => document.getElementById('mods-stock-line').textContent === '1 stock file backed up · Click Customize on any card or drop files directly onto it');

    let from = host.calls.length;
    await page.click('#mods-autodeploy');
    assert.equal(await page.getAttribute('#mods-autodeploy', 'aria-checked'), 'false');
    assert.equal((await sentTo(host, 'save_app_settings', from)).settings.autoDeployMods, false);

    from = host.calls.length;
    await page.click('#mods-folder');
    assert.deepEqual(await sentTo(host, 'open_local_folder', from), { path: '/data/KestrelClient/mods' });

    const cases = [
      ['#mods-deploy', 'deploy_mods', { deployedFiles: 3, categoriesApplied: ['Sounds'], stockBackedUp: 1 }, 'Deployed 3 mod files'],
      ['#mods-deploy', 'deploy_mods', { deployedFiles: 0, categoriesApplied: [], stockBackedUp: 0 }, 'No files found in enabled mod folders'],
      ['#mods-deploy', 'deploy_mods', { error: 'Selected Roblox installation does not exist.' }, 'Selected Roblox installation does not exist.'],
      ['#mods-restore', 'restore_stock_assets', { restoredFiles: 2, removedFiles: 13 }, 'Restored 2 stock files, removed 13 added mod files'],
      ['#mods-restore', 'restore_stock_assets', { restoredFiles: 1, removedFiles: 0 }, 'Restored 1 stock file'],
      ['#mods-restore', 'restore_stock_assets', { restoredFiles: 0, removedFiles: 1 }, 'Removed 1 added mod file'],
      ['#mods-restore', 'restore_stock_assets', { restoredFiles: 0, removedFiles: 0 }, 'No stock asset backups to restore'],
      ['#mods-restore', 'restore_stock_assets', { error: 'Selected Roblox installation does not exist.' }, 'Selected Roblox installation does not exist.'],
    ];
    for (const [selector, cmd, answer, shown] of cases) {
      host.answers[cmd] = answer;
      await expectToast(page, shown, () => press(page, selector));
    }
    assert.deepEqual(host.calls.find((c) => c.cmd === 'deploy_mods').args, { versionDir: '/v/a', enabledCategories: ['Sounds', 'Fonts'] });
    assert.deepEqual(host.calls.find((c) => c.cmd === 'restore_stock_assets').args, { versionDir: '/v/a' });
    // The count is asked again after each deployment and restore.
    assert.ok(host.calls.filter((c) => c.cmd === 'get_stock_backup_count').length >= 5);
    assert.deepEqual(problems, []);
    await page.close();

    // No installation: both say so and send nothing; a Windows data folder gets a backslash.
    const bare = studioHost({ scan_roblox_installs: [], dataDir: 'C:\\Users\\P\\AppData\\Roaming\\KestrelClient' });
    const second = await openWith(bare);
    await expectToast(second.page, 'Select a Roblox installation first', () => press(second.page, '#mods-deploy'));
    await expectToast(second.page, 'Select a Roblox installation first', () => press(second.page, '#mods-restore'));
    await second.page.click('#mods-folder');
    assert.deepEqual(await sentTo(bare, 'open_local_folder'), { path: 'C:\\Users\\P\\AppData\\Roaming\\KestrelClient\\mods' });
    assert.ok(!bare.calls.some((c) => c.cmd === 'deploy_mods' || c.cmd === 'restore_stock_assets'));
    await second.page.close();
  });

  test('Customize opens each category with its head and count; Clear empties it; every close ends a playing sound', async () => {
    const one = [{ name: 'ouch.ogg', relPath: 'ouch.ogg', sizeBytes: wav().length, previewDataUrl: null }];
    const host = studioHost({
      files: { Sounds: one, Cursors: [{ name: 'A.png', relPath: 'A.png', sizeBytes: 1, previewDataUrl: null }, { name: 'b.png', relPath: 'b.png', sizeBytes: 2, previewDataUrl: null }] },
      read_mod_file_base64: wav().toString('base64'),
      clear_mod_category: null,
    });
    const { page, problems } = await openWith(host);
    const heads = {
      Fonts: ['Pick any .ttf / .otf font from your PC and preview it live', '0 files'],
      Skyboxes: ['Pick a 1-click sky preset or map PNG / JPG / .tex faces automatically', '0 files'],
      Cursors: ['Design a custom crosshair or import your own PNG cursor', '2 files'],
      Textures: ['Switch to clean competitive matte surfaces or import custom textures', '0 files'],
      Sounds: ['Replace Roblox death sound & gameplay audio with live playback', '1 file'],
      Interface: ['Import custom .png UI & HUD overrides directly into Roblox', '0 files'],
    };
    for (const [name, [subtitle, count]] of Object.entries(heads)) {
      await openStudio(page, name);
      assert.deepEqual(await page.evaluate(() => [document.getElementById('ms-subtitle').textContent, document.getElementById('ms-count').textContent]), [subtitle, count], name);
      assert.ok(await page.evaluate(() => document.getElementById('mod-studio-dialog').contains(document.activeElement)), `${name}: focus is in the dialog`);
      await closeStudio(page);
    }

    // Sound slots: the stored one plays from its bytes; Close, Esc and the backdrop all stop it.
    const audio = () => page.evaluate(() => { const a = document.getElementById('ms-audio'); return { playing: !!a.getAttribute('src') && !a.paused, src: a.getAttribute('src') || '' }; });
    const ways = {
      Close: () => page.click('#ms-close'),
      Esc: () => page.keyboard.press('Escape'),
      backdrop: () => page.mouse.click(8, 330),
    };
    for (const [way, close] of Object.entries(ways)) {
      await openStudio(page, 'Sounds');
      const row = '#mod-studio-dialog [data-slot="ouch.ogg"]';
      assert.match(await page.$eval(row, (r) => r.textContent), /Custom \(7\.9 KB\) · ouch\.ogg/);
      await clickIn(page, '[data-slot="ouch.ogg"]', '▶ Play');
      // Started: the stored bytes are in the player and it was asked to play. The one-second
      // sound may have played to its end (and paused itself) before a slow poll sees it.
      await page.waitForFunction(() => { const a = document.getElementById('ms-audio'); return a.src.startsWith('data:audio/ogg;base64,') && (!a.paused || a.played.length > 0); }, null, { timeout: SLOW });
      await close();
      await page.waitForFunction(() => !document.getElementById('mod-studio-dialog').open, null, { timeout: SLOW });
      // The dialog's close event, which ends the preview, comes in a task after `open` is cleared.
      await page.waitForFunction(() => !document.getElementById('ms-audio').getAttribute('src'), null, { timeout: SLOW });
      assert.deepEqual(await audio(), { playing: false, src: '' }, way);
    }
    assert.deepEqual(host.calls.find((c) => c.cmd === 'read_mod_file_base64').args, { category: 'Sounds', relPath: 'ouch.ogg' });

    // An empty answer (the browser sample) cannot be played.
    host.answers.read_mod_file_base64 = '';
    await openStudio(page, 'Sounds');
    await expectToast(page, 'Preview works in desktop build', () => clickIn(page, '[data-slot="ouch.ogg"]', '▶ Play'));

    await expectToast(page, 'Cleared Sounds', () => page.click('#ms-clear'));
    assert.deepEqual(host.calls.find((c) => c.cmd === 'clear_mod_category').args, { category: 'Sounds' });
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('every failed write, removal and listing is shown by name with the program\'s text, and the screen keeps what is true', async () => {
    const sound = { name: 'ouch.ogg', relPath: 'ouch.ogg', sizeBytes: 5, previewDataUrl: null };
    const refused = { error: 'Access is denied.' };
    const host = studioHost({ settings: { enabledMods: ['Sounds'] }, files: { Sounds: [sound] }, get_stock_backup_count: 4 });
    const { page, problems } = await openWith(host);
    await page.waitForFunction(() => document.getElementById('mods-stock-line').textContent.startsWith('4 stock files backed up'));
    const soundRow = () => page.$$eval('#mod-studio-dialog [data-slot="ouch.ogg"] button', (all) => all.map((b) => b.textContent));
    const cases = [
      // What is done, in which dialog, the answer refused, whether the dialog lists its files
      // again (a failure can come after some files were written), and what must then be true.
      { what: 'sky preset', open: 'Skyboxes', refuse: 'save_dds_rgba', relists: true, act: () => press(page, '#mod-studio-dialog .ms-preset[data-preset="midnight"]'), shown: 'Could not save the Midnight Void skybox: Access is denied.' },
      { what: 'texture preset', open: 'Textures', refuse: 'save_dds_rgba', relists: true, act: () => press(page, '#mod-studio-dialog .ms-preset'), shown: 'Could not save the Smooth Dark Matte preset: Access is denied.' },
      { what: 'generated cursor', open: 'Cursors', refuse: 'save_mod_bytes', relists: true, act: () => clickIn(page, '.ms-designer', 'Save Generated Cursor'), shown: 'Could not save the generated crosshair cursor: Access is denied.' },
      { what: 'picked file', open: 'Sounds', refuse: 'save_mod_bytes', picks: [picked('boing.mp3')], act: () => clickIn(page, '[data-slot="action_jump.mp3"]', 'Import'), shown: 'Could not import boing.mp3 into Sounds: Access is denied.' },
      { what: 'dropped file', refuse: 'save_mod_bytes', act: () => dropFiles(page, tile('Cursors'), [{ name: 'aim.png', data: flatPng([1, 2, 3]) }]), shown: 'Could not import aim.png into Cursors: Access is denied.' },
      { what: 'delete', open: 'Sounds', refuse: 'delete_mod_file', relists: true, act: () => clickIn(page, '[data-slot="ouch.ogg"]', '×'), shown: 'Could not remove ouch.ogg from Sounds: Access is denied.', after: async () => assert.deepEqual(await soundRow(), ['▶ Play', 'Import', '×'], 'the refused file keeps its row') },
      { what: 'clear', open: 'Sounds', refuse: 'clear_mod_category', relists: true, act: () => press(page, '#ms-clear'), shown: 'Could not clear Sounds: Access is denied.', after: async () => assert.deepEqual(await soundRow(), ['▶ Play', 'Import', '×'], 'the refused clear keeps the row') },
      { what: 'category list', refuse: 'list_mods', act: () => press(page, `${tile('Fonts')} .switch`), shown: 'Could not list the mod categories: Access is denied.', after: async () => assert.equal(await page.$$eval('#mod-tiles .mod-tile', (t) => t.length), 6, 'the tiles stay') },
      { what: 'stock count', refuse: 'get_stock_backup_count', act: () => press(page, '#mods-deploy'), shown: 'Could not count the stock backups: Access is denied.', after: async () => assert.match(await page.textContent('#mods-stock-line'), /^4 stock files backed up/, 'the last count stays') },
    ];
    for (const c of cases) {
      host.answers.pick_mod_files_dialog = c.picks || [];
      if (c.open) await openStudio(page, c.open);
      const kept = host.answers[c.refuse];
      host.answers[c.refuse] = refused;
      const from = host.calls.length;
      const shown = await toastsUntil(page, c.shown, c.act).catch((error) => {
        throw new Error(`${c.what}: ${error.message}`);
      });
      host.answers[c.refuse] = kept;
      assert.deepEqual(shown.filter((t) => t.startsWith('Could not')), [c.shown], c.what);
      if (c.relists) await sentTo(host, 'list_mod_files', from);
      if (c.after) await c.after();
      if (c.open) await closeStudio(page);
    }
    // Writes that failed enabled no category; the switch that was pressed did.
    const enabled = host.calls.filter((c) => c.cmd === 'save_app_settings').map((c) => c.args.settings.enabledMods);
    assert.deepEqual(enabled, [['Sounds', 'Fonts']]);

    // The dialog's list: opening says so and shows an empty editor; a reload keeps the editor it has.
    host.answers.list_mod_files = refused;
    await expectToast(page, 'Could not list the Sounds files: Access is denied.', () => press(page, `${tile('Sounds')} .mod-foot button`));
    await page.waitForFunction(() => document.getElementById('mod-studio-dialog').open);
    assert.equal(await page.textContent('#ms-count'), '0 files');
    await closeStudio(page);
    host.answers.list_mod_files = (args) => (args.category === 'Sounds' ? [sound] : []);
    await openStudio(page, 'Sounds');
    host.answers.list_mod_files = refused;
    host.answers.delete_mod_file = null;
    // (The file went; the list that would say so did not come: the toast says the rows may be old.)
    await expectToast(page, 'Could not list the Sounds files: Access is denied.', () => clickIn(page, '[data-slot="ouch.ogg"]', '×'));
    assert.deepEqual(await soundRow(), ['▶ Play', 'Import', '×']);
    assert.equal(await page.textContent('#ms-count'), '1 file');
    await closeStudio(page);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('Deploy to Roblox shows the deployment running, closes when it is done, and stays open with the reason when it fails', async () => {
    let release = null;
    const host = studioHost({ settings: { enabledMods: ['Sounds'] } });
    const { page, problems } = await openWith(host);
    const foot = () => page.evaluate(() => {
      const line = document.getElementById('ms-status');
      const start = document.getElementById('ms-deploy');
      return { line: line.textContent, error: line.classList.contains('is-error'), button: start.textContent, disabled: start.disabled, open: document.getElementById('mod-studio-dialog').open };
    });
    const IDLE_FOOT = { line: 'Changes save automatically to your client profile', error: false, button: 'Deploy to Roblox', disabled: false, open: true };

    // Done: while the program works the button waits and the foot says so; then the toast and closing.
    host.answers.deploy_mods = () => new Promise((resolve) => { release = () => resolve({ deployedFiles: 3, categoriesApplied: ['Sounds'], stockBackedUp: 1 }); });
    await openStudio(page, 'Sounds');
    assert.deepEqual(await foot(), IDLE_FOOT);
    const from = host.calls.length;
    await press(page, '#ms-deploy');
    await sentTo(host, 'deploy_mods', from);
    await page.waitForFunction(() => document.getElementById('ms-deploy').disabled);
    assert.deepEqual(await foot(), { line: 'Deploying the enabled mods into Roblox…', error: false, button: 'Deploying…', disabled: true, open: true });
    assert.equal(await page.getAttribute('#mod-studio-dialog', 'aria-busy'), 'true');
    // A second press while it runs starts nothing.
    await press(page, '#ms-deploy');
    await expectToast(page, 'Deployed 3 mod files', () => release());
    await page.waitForFunction(() => !document.getElementById('mod-studio-dialog').open, null, { timeout: SLOW });
    assert.equal(host.calls.filter((c) => c.cmd === 'deploy_mods').length, 1);
    assert.deepEqual(host.calls.find((c) => c.cmd === 'deploy_mods').args, { versionDir: '/v/a', enabledCategories: ['Sounds'] });

    // Failed: the dialog stays open, its foot gives the program's text, the button is ready again;
    // opening the dialog again starts from the hint.
    const reason = 'Failed copying mod asset: Permission denied';
    host.answers.deploy_mods = { error: reason };
    await openStudio(page, 'Sounds');
    await expectToast(page, reason, () => press(page, '#ms-deploy'));
    await page.waitForFunction(() => !document.getElementById('ms-deploy').disabled, null, { timeout: SLOW });
    assert.deepEqual(await foot(), { ...IDLE_FOOT, line: `Deploy failed: ${reason}`, error: true });
    assert.equal(await page.getAttribute('#mod-studio-dialog', 'aria-busy'), null);
    await screenshot(page, 'mods-dialog-deploy-failed');
    await closeStudio(page);
    await openStudio(page, 'Sounds');
    assert.deepEqual(await foot(), IDLE_FOOT);
    await closeStudio(page);
    assert.deepEqual(problems, []);
    await page.close();

    // Without an installation there is nothing to deploy into: said in the foot too, nothing sent.
    const bare = studioHost({ scan_roblox_installs: [] });
    const second = await openWith(bare);
    await openStudio(second.page, 'Sounds');
    await expectToast(second.page, 'Select a Roblox installation first', () => press(second.page, '#ms-deploy'));
    assert.equal(await second.page.textContent('#ms-status'), 'Deploy failed: Select a Roblox installation first');
    assert.equal(await second.page.evaluate(() => document.getElementById('mod-studio-dialog').open), true);
    assert.ok(!bare.calls.some((c) => c.cmd === 'deploy_mods'));
    assert.deepEqual(second.problems, []);
    await second.page.close();
  });

  test('picked files follow each category\'s rules', async () => {
    const tex = (name) => picked(name);
    const cases = [
      // Fonts: only .ttf/.otf, the first one alone, stored as the category's only file.
      { category: 'Fonts', scope: '.ms-drop', button: 'Browse Fonts', picks: ['a.zip', 'b.TTF', 'c.otf'], saved: [['save_mod_bytes', 'b.TTF', true]], toasts: ['Select a .ttf or .otf font file', 'Imported 1 file into Fonts'] },
      // Auto-Match: faces guessed from names; no hint means the position in the face order.
      { category: 'Skyboxes', scope: '.ms-section-head', button: 'Auto-Match 6 Files', picks: ['sky_left.tex', 'backup.tex', 'clouds3.tex', 'night-px.tex', 'FRONT.TEX', 'a_bot.tex'], saved: ['sky512_lf.tex', 'sky512_up.tex', 'sky512_lf.tex', 'sky512_rt.tex', 'sky512_ft.tex', 'sky512_dn.tex'].map((p) => ['save_mod_bytes', p, false]), toasts: ['Imported 6 files into Skyboxes'] },
      { category: 'Skyboxes', scope: '[data-face="bk"]', button: 'Import', picks: ['anything_top.tex'], saved: [['save_mod_bytes', 'sky512_bk.tex', false]], toasts: ['Imported 1 file into Skyboxes'] },
      { category: 'Skyboxes', scope: '.ms-section-head', button: '1 Image → All 6 Faces', picks: ['one.tex'], saved: ['ft', 'bk', 'lf', 'rt', 'up', 'dn'].map((f) => ['save_mod_bytes', `sky512_${f}.tex`, false]), toasts: ['Imported 6 files into Skyboxes'] },
      // Cursors: one unknown image becomes both arrows; a known name or several keep their names.
      { category: 'Cursors', scope: '[data-slot="IBeamCursor.png"]', button: 'Import PNG', picks: ['x.png'], saved: [['save_mod_bytes', 'IBeamCursor.png', false]], toasts: ['Imported 1 file into Cursors'] },
      { category: 'Sounds', scope: '[data-slot="action_jump.mp3"]', button: 'Import', picks: ['boing.mp3'], saved: [['save_mod_bytes', 'action_jump.mp3', false]], toasts: ['Imported 1 file into Sounds'] },
      { category: 'Sounds', scope: '.ms-drop', button: 'Import Audio', picks: ['a.ogg', 'b.wav'], saved: [['save_mod_bytes', 'a.ogg', false], ['save_mod_bytes', 'b.wav', false]], toasts: ['Imported 2 files into Sounds'] },
      // Textures: a .tex and an image already named .png stay as they are.
      { category: 'Textures', scope: '.ms-drop', button: 'Import Files', picks: ['grass.tex', 'decal.PNG'], saved: [['save_mod_bytes', 'grass.tex', false], ['save_mod_bytes', 'decal.PNG', false]], toasts: ['Imported 2 files into Textures'] },
    ];
    const host = studioHost({ settings: { enabledMods: [] } });
    const { page, problems } = await openWith(host);
    for (const c of cases) {
      host.answers.pick_mod_files_dialog = c.picks.map((name) => (name.endsWith('.png') || name.endsWith('.PNG') ? picked(name, flatPng([1, 2, 3])) : tex(name)));
      await openStudio(page, c.category);
      const before = saves(host).length;
      const shown = await toastsUntil(page, c.toasts[c.toasts.length - 1], () => clickIn(page, c.scope, c.button));
      assert.deepEqual(shown, c.toasts, `${c.category} ${c.button}`);
      assert.deepEqual(saves(host).slice(before).map((s) => [s.cmd, s.args.relPath, s.args.replaceCategory]), c.saved, `${c.category} ${c.button}`);
      const pick = host.calls.filter((x) => x.cmd === 'pick_mod_files_dialog').pop().args;
      assert.deepEqual(pick, { category: c.category, multi: ['Auto-Match 6 Files', 'Import Audio', 'Import Files', 'Import PNGs'].includes(c.button) });
      await closeStudio(page);
    }
    // Each category that received files was added to the enabled ones, once.
    const enabled = host.calls.filter((c) => c.cmd === 'save_app_settings').pop().args.settings.enabledMods;
    assert.deepEqual(enabled, ['Fonts', 'Skyboxes', 'Cursors', 'Sounds', 'Textures']);

    // Interface: the chosen subfolder, or none for Root.
    for (const [folder, relPath] of [['Chat', 'Chat/hud.png'], ['Root', 'hud.png'], ['Common', 'common/hud.png']]) {
      host.answers.pick_mod_files_dialog = [picked('hud.png', flatPng([9, 9, 9]))];
      await openStudio(page, 'Interface');
      await clickIn(page, '.segmented', folder);
      await expectToast(page, 'Imported 1 file into Interface', () => clickIn(page, '.ms-drop', 'Import PNGs'));
      assert.equal(saves(host).pop().args.relPath, relPath);
      await closeStudio(page);
    }

    // A failed pick shows the program's message; nothing picked does nothing.
    await openStudio(page, 'Textures');
    host.answers.pick_mod_files_dialog = { error: 'Selected file exceeds 20 MB limit.' };
    await expectToast(page, 'Selected file exceeds 20 MB limit.', () => clickIn(page, '.ms-drop', 'Import Files'));
    host.answers.pick_mod_files_dialog = [];
    const count = saves(host).length;
    await clickIn(page, '.ms-drop', 'Import Files');
    await sleep(200);
    assert.equal(saves(host).length, count);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('dropped files: the zone is marked while dragging; a lone image on Cursors becomes both arrows, a known name keeps it', async () => {
    const host = studioHost();
    const { page, problems } = await openWith(host);
    const marked = () => page.$eval(tile('Cursors'), (t) => t.classList.contains('is-drop-target'));
    await page.evaluate((sel) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File(['x'], 'x.png'));
      document.querySelector(sel).dispatchEvent(new DragEvent('dragenter', { bubbles: true, cancelable: true, dataTransfer: transfer }));
    }, tile('Cursors'));
    assert.equal(await marked(), true);
    await page.evaluate((sel) => document.querySelector(sel).dispatchEvent(new DragEvent('dragleave', { bubbles: true })), tile('Cursors'));
    assert.equal(await marked(), false);

    // Beside the tiles a drop is refused, not handed to the browser to open.
    const refused = await page.evaluate(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File(['x'], 'x.png'));
      const drop = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer });
      document.getElementById('mods-bar').dispatchEvent(drop);
      return drop.defaultPrevented;
    });
    assert.equal(refused, true);

    const art = flatPng([200, 10, 10]);
    const cases = [
      [[{ name: 'crosshair.png', data: art }], ['ArrowCursor.png', 'ArrowFarCursor.png'], 'Imported 2 files into Cursors'],
      [[{ name: 'ibeamcursor.PNG', data: art }], ['ibeamcursor.PNG'], 'Imported 1 file into Cursors'],
      [[{ name: 'one.png', data: art }, { name: 'two.png', data: art }], ['one.png', 'two.png'], 'Imported 2 files into Cursors'],
    ];
    for (const [files, relPaths, shown] of cases) {
      const before = saves(host).length;
      await expectToast(page, shown, () => dropFiles(page, tile('Cursors'), files));
      const made = saves(host).slice(before);
      assert.deepEqual(made.map((s) => s.args.relPath), relPaths);
      made.forEach((s) => assert.equal(s.args.dataBase64, art.toString('base64'), 'stored byte for byte'));
      assert.equal(await marked(), false);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('images become textures: cover-scaled, centre-cropped, rows from the top, with a 96 × 96 preview; a broken image is refused', async () => {
    // 40 × 20: red and blue side bands, a green upper and black lower half in the middle.
    const art = png(40, 20, (x, y) => {
      if (x < 10) return [255, 0, 0, 255];
      if (x >= 30) return [0, 0, 255, 255];
      return y < 10 ? [0, 255, 0, 255] : [0, 0, 0, 255];
    });
    const host = studioHost({ picks: [[picked('wide.png', art)], [picked('broken.png', Buffer.from('not an image at all'))]] });
    const { page, problems } = await openWith(host);
    await openStudio(page, 'Skyboxes');
    await expectToast(page, 'Imported 1 file into Skyboxes', () => clickIn(page, '[data-face="up"]', 'Import'));
    const written = saves(host);
    assert.deepEqual(written.map((s) => [s.cmd, s.args.relPath, s.args.width, s.args.height]), [['save_dds_rgba', 'sky512_up.tex', 512, 512]]);
    const rgba = Buffer.from(written[0].args.rgbaBase64, 'base64');
    assert.equal(rgba.length, 512 * 512 * 4);
    const px = (x, y) => [...rgba.subarray((y * 512 + x) * 4, (y * 512 + x) * 4 + 4)];
    // 25.6 texture pixels to an image pixel: the side bands are cut off (beyond the blended first
    // pixels at each edge), and the upper half comes first.
    for (const [x, y, want] of [[40, 4, [0, 255, 0]], [471, 4, [0, 255, 0]], [256, 230, [0, 255, 0]], [40, 507, [0, 0, 0]], [471, 290, [0, 0, 0]]]) {
      assert.ok(near(px(x, y), want, 40), `pixel ${x},${y} is ${px(x, y)}`);
      assert.equal(px(x, y)[3], 255);
    }
    assert.deepEqual(pngSize(written[0].args.previewPngBase64), [96, 96]);

    await expectToast(page, 'Error: Could not decode image file', () => clickIn(page, '.ms-section-head', '1 Image → All 6 Faces'));
    await sleep(200);
    assert.equal(saves(host).length, 1, 'nothing stored for a broken image');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the crosshair designer draws each shape and saves one 64 × 64 PNG as both arrow cursors', async () => {
    const host = studioHost();
    const { page, problems } = await openWith(host);
    await openStudio(page, 'Cursors');
    // Pixels of the saved PNG: the centre, and a point on the upper and the lower arm.
    const probe = (b64) => page.evaluate(async (data) => {
      const image = new Image();
      image.src = `data:image/png;base64,${data}`;
      await image.decode();
      const c = document.createElement('canvas');
      c.width = image.width;
      c.height = image.height;
      const ctx = c.getContext('2d');
      ctx.drawImage(image, 0, 0);
      const at = (x, y) => Array.from(ctx.getImageData(x, y, 1, 1).data);
      return { size: [image.width, image.height], centre: at(32, 32), up: at(32, 23), down: at(32, 40) };
    }, b64);
    const colour = [255, 46, 70];
    const cases = [
      // shape, then whether the centre and the points 9 px above and 8 px below it are drawn
      ['Cross', false, true, true],
      ['T-Cross', false, false, true],
      ['Dot', true, false, false],
      ['Ring', true, true, true],
    ];
    for (const [shape, centre, up, down] of cases) {
      await clickIn(page, '.ms-shapes', shape);
      const before = saves(host).length;
      await expectToast(page, 'Saved generated crosshair cursor', () => clickIn(page, '.ms-designer', 'Save Generated Cursor'));
      const made = saves(host).slice(before);
      assert.deepEqual(made.map((s) => s.args.relPath), ['ArrowCursor.png', 'ArrowFarCursor.png']);
      assert.equal(made[0].args.dataBase64, made[1].args.dataBase64);
      const seen = await probe(made[0].args.dataBase64);
      assert.deepEqual(seen.size, [64, 64]);
      const drawn = (p) => p[3] === 255 && near(p, colour, 8);
      assert.deepEqual([drawn(seen.centre), drawn(seen.up), drawn(seen.down)], [centre, up, down], shape);
    }
    // The design lives as long as the page: the white colour and a wider gap survive a reopening.
    await press(page, '#mod-studio-dialog .ms-colour[data-colour="#ffffff"]');
    await page.$eval('#mod-studio-dialog input[data-range="gap"]', (input) => { input.value = '9'; input.dispatchEvent(new Event('input')); });
    await closeStudio(page);
    await openStudio(page, 'Cursors');
    assert.equal(await page.$eval('#mod-studio-dialog input[data-range="gap"]', (i) => i.value), '9');
    assert.equal(await page.$eval('#mod-studio-dialog .ms-colour[aria-pressed="true"]', (b) => b.dataset.colour), '#ffffff');
    assert.deepEqual(await pressedShape(page), ['Ring']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the font preview uses the stored font, and Montserrat when it cannot be loaded', async () => {
    const font = fs.readFileSync(path.join(ROOT, 'ui', 'assets', 'montserrat.woff2'));
    const host = studioHost({
      files: { Fonts: [{ name: 'Preview.ttf', relPath: 'Preview.ttf', sizeBytes: 2048, previewDataUrl: null }] },
      read_mod_file_base64: font.toString('base64'),
      clear_mod_category: null,
    });
    const { page, problems } = await openWith(host);
    await openStudio(page, 'Fonts');
    assert.equal(await page.textContent('#ms-font-label'), 'Loaded: Preview.ttf (2.0 KB)');
    await page.waitForFunction(() => document.querySelector('.ms-font-big').style.fontFamily.replace(/"/g, '').startsWith('KestrelCustomPreview, Montserrat'));
    assert.ok(await page.evaluate(() => Array.from(document.fonts).some((f) => f.family.replace(/"/g, '') === 'KestrelCustomPreview' && f.status === 'loaded')));
    await closeStudio(page);

    // A file that is no font, and one the program cannot read: said, and the samples stay in Montserrat.
    const broken = [
      [Buffer.from('not a font').toString('base64'), 'Could not preview Preview.ttf: the window cannot draw this font file'],
      [{ error: 'Access is denied.' }, 'Could not read Preview.ttf for the preview: Access is denied.'],
    ];
    for (const [answer, shown] of broken) {
      host.answers.read_mod_file_base64 = answer;
      await expectToast(page, shown, () => openStudio(page, 'Fonts'));
      assert.equal(await page.$eval('.ms-font-big', (el) => el.style.fontFamily.replace(/"/g, '')), 'Montserrat');
      await closeStudio(page);
    }
    await openStudio(page, 'Fonts');

    host.answers.list_mod_files = () => [];
    await expectToast(page, 'Reverted to stock font', () => clickIn(page, '.ms-drop', 'Remove'));
    assert.equal(await page.textContent('#ms-font-label'), 'Stock Roblox Builder Sans');
    assert.deepEqual(host.calls.find((c) => c.cmd === 'clear_mod_category').args, { category: 'Fonts' });
    assert.deepEqual(problems, []);
    await page.close();
  });
});

const pressedShape = (page) => page.$$eval('#mod-studio-dialog .ms-shapes [aria-pressed="true"]', (all) => all.map((b) => b.textContent));

// ------------------------------------------------------------------ the page driving the real program

describe('through the program', () => {
  let demo;
  let page;
  let problems;
  let fixtures;
  const SKY_COLOURS = { sky_left: '#c81e1e', sky_right: '#1ec81e', sky_top: '#1e1ec8', sky_bottom: '#c8c81e', sky_front: '#c81ec8', sky_back: '#1ec8c8' };
  const CLOUD_COLOURS = ['#101010', '#303030', '#505050', '#707070', '#909090', '#b0b0b0'];

  before(async () => {
    fixtures = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrel-mods-fixtures-'));
    const write = (name, data) => {
      fs.writeFileSync(path.join(fixtures, name), data);
      return path.join(fixtures, name);
    };
    const skies = Object.entries(SKY_COLOURS).map(([name, colour]) => write(`${name}.png`, png(16, 16, () => [...rgbOf(colour), 255])));
    const clouds = CLOUD_COLOURS.map((colour, i) => write(`clouds${i + 1}.png`, png(16, 16, () => [...rgbOf(colour), 255])));
    // A 2:1 photo: blue on the left, red on the right, as a real JPEG.
    write('photo.png', png(96, 48, (x) => (x < 48 ? [40, 60, 200, 255] : [200, 60, 40, 255])));
    execFileSync('convert', [path.join(fixtures, 'photo.png'), '-quality', '92', path.join(fixtures, 'photo.jpg')]);
    demo = await startDemoBackend({ picks: [skies, clouds] });
    ({ page, problems } = await shared.open({ host: demo.bridge }));
    await page.waitForFunction(() => document.getElementById('data-dir').textContent !== '—', null, { timeout: 30000 });
    await watchToasts(page);
    await page.click('#tab-mods');
    await page.waitForFunction(() => document.querySelectorAll('#mod-tiles .mod-tile').length === 6, null, { timeout: 30000 });
  });

  after(async () => {
    await page?.close();
    await demo?.close();
    if (fixtures) fs.rmSync(fixtures, { recursive: true, force: true });
  });

  const lib = (category, rel = '') => path.join(demo.dataDir, 'mods', category, rel);
  const listed = (category) => fs.readdirSync(lib(category), { recursive: true }).filter((f) => fs.statSync(lib(category, f)).isFile()).sort();
  // Waits until settings.json exists and `check` holds for it.
  async function savedSettings(check) {
    const file = path.join(demo.dataDir, 'settings.json');
    for (let i = 0; i < 400; i += 1) {
      const saved = fs.existsSync(file) ? JSON.parse(fs.readFileSync(file, 'utf8')) : null;
      if (saved && check(saved)) return saved;
      await sleep(50);
    }
    throw new Error('settings.json never reached the expected state');
  }

  test('dropped files: fonts keep the first, a ZIP is refused, a crosshair becomes both arrows, a JPEG becomes a 256 × 256 DDS', async () => {
    const fonts = ['First.ttf', 'Second.otf', 'Third.ttf'].map((name) => ({ name, data: Buffer.from(`font ${name}`) }));
    await expectToast(page, 'Imported 1 file into Fonts', () => dropFiles(page, tile('Fonts'), fonts));
    assert.deepEqual(listed('Fonts'), ['First.ttf']);
    await expectToast(page, 'Select a .ttf or .otf font file', () => dropFiles(page, tile('Fonts'), [{ name: 'pack.zip', data: Buffer.from('PK') }]));
    assert.deepEqual(listed('Fonts'), ['First.ttf']);
    await page.waitForFunction(() => document.querySelector('#mod-tiles [data-category="Fonts"] .mod-summary').textContent === 'First.ttf');

    const cross = png(24, 24, (x, y) => (x === 12 || y === 12 ? [255, 255, 255, 255] : [0, 0, 0, 0]));
    await expectToast(page, 'Imported 2 files into Cursors', () => dropFiles(page, tile('Cursors'), [{ name: 'crosshair.png', data: cross }]));
    assert.deepEqual(listed('Cursors'), ['ArrowCursor.png', 'ArrowFarCursor.png']);
    for (const f of listed('Cursors')) assert.ok(fs.readFileSync(lib('Cursors', f)).equals(cross), f);

    const tex = Buffer.from('raw texture bytes \u0000\u0001');
    await expectToast(page, 'Imported 2 files into Textures', () => dropFiles(page, tile('Textures'), [
      { name: 'photo.jpg', data: fs.readFileSync(path.join(fixtures, 'photo.jpg')), type: 'image/jpeg' },
      { name: 'grass.tex', data: tex },
    ]));
    assert.deepEqual(listed('Textures'), ['grass.tex', 'photo.dds']);
    assert.equal(identify(lib('Textures', 'photo.dds')), 'DDS 256 256');
    assert.ok(fs.readFileSync(lib('Textures', 'grass.tex')).equals(tex));
    // Cover-scaled: the photo's middle square fills the texture, blue half left, red half right.
    const photo = readDds(lib('Textures', 'photo.dds'));
    assert.ok(near(photo.pixel(4, 128), [40, 60, 200], 24) && near(photo.pixel(251, 128), [200, 60, 40], 24), `${photo.pixel(4, 128)} ${photo.pixel(251, 128)}`);
    assert.ok(fs.existsSync(path.join(demo.dataDir, 'mods', '.previews', 'Textures', 'photo.dds.png')));
    assert.deepEqual(problems, []);
  });

  test('a sky preset writes six 512 × 512 DDS faces, drawn the same on every run; texture noise differs between runs', async () => {
    await openStudio(page, 'Skyboxes');
    const run = async () => {
      await expectToast(page, 'Crimson Eclipse skybox ready (6 faces)', () => press(page, '#mod-studio-dialog .ms-preset[data-preset="crimson"]'));
      return Object.fromEntries(['ft', 'bk', 'lf', 'rt', 'up', 'dn'].map((f) => [f, sha(lib('Skyboxes', `sky512_${f}.tex`))]));
    };
    const first = await run();
    for (const face of ['ft', 'bk', 'lf', 'rt', 'up', 'dn']) {
      assert.equal(identify(lib('Skyboxes', `sky512_${face}.tex`)), 'DDS 512 512', face);
      assert.ok(fs.existsSync(path.join(demo.dataDir, 'mods', '.previews', 'Skyboxes', `sky512_${face}.tex.png`)), face);
    }
    // The drawing itself: the eclipse disc on the front, the top colour over the top face, the
    // bottom's glow starting from the top colour at its centre, the side faces fading down.
    const front = readDds(lib('Skyboxes', 'sky512_ft.tex'));
    assert.equal(hex(front.pixel(256, 225)), '#07060a');
    const top = readDds(lib('Skyboxes', 'sky512_up.tex'));
    let plain = 0;
    for (let y = 0; y < 512; y += 8) for (let x = 0; x < 512; x += 8) plain += hex(top.pixel(x, y)) === '#06050a';
    assert.ok(plain > 0.9 * 64 * 64, `top face mostly #06050a (${plain})`);
    assert.ok(near(readDds(lib('Skyboxes', 'sky512_dn.tex')).pixel(256, 256), rgbOf('#06050a'), 1));
    const left = readDds(lib('Skyboxes', 'sky512_lf.tex'));
    assert.ok(near(left.pixel(3, 511), rgbOf('#7a1226'), 3), `side bottom ${hex(left.pixel(3, 511))}`);
    assert.deepEqual(first, await run(), 'fixed seeds: identical bytes');
    await page.waitForFunction(() => document.querySelector('#mod-tiles [data-category="Skyboxes"] .mod-summary').textContent === '6 sky faces loaded');
    assert.equal(await page.textContent('#ms-count'), '6 files');
    await closeStudio(page);

    await openStudio(page, 'Textures');
    const matte = async () => {
      await expectToast(page, 'Applied Smooth Dark Matte preset', () => press(page, '#mod-studio-dialog .ms-preset'));
      return [readDds(lib('Textures', 'studs.dds')), readDds(lib('Textures', 'plastic/diffuse.dds'))];
    };
    const [studs, plastic] = await matte();
    assert.equal(identify(lib('Textures', 'studs.dds')), 'DDS 256 256');
    assert.ok(studs.bytes.equals(plastic.bytes), 'one texture for both files');
    for (const [x, y] of [[0, 0], [128, 77], [255, 255]]) assert.ok(near(studs.pixel(x, y), [56, 60, 70], 2) && studs.pixel(x, y)[3] === 255);
    const [again] = await matte();
    assert.ok(!again.bytes.equals(studs.bytes), 'fresh noise on every run');
    await closeStudio(page);
    assert.deepEqual(problems, []);
  });

  test('Auto-Match 6 Files: named faces go to their faces, unnamed ones in face order', async () => {
    await openStudio(page, 'Skyboxes');
    const faceColour = (face) => hex(readDds(lib('Skyboxes', `sky512_${face}.tex`)).pixel(256, 256));
    await expectToast(page, 'Imported 6 files into Skyboxes', () => clickIn(page, '.ms-section-head', 'Auto-Match 6 Files'));
    assert.deepEqual(
      ['lf', 'rt', 'up', 'dn', 'ft', 'bk'].map(faceColour),
      ['sky_left', 'sky_right', 'sky_top', 'sky_bottom', 'sky_front', 'sky_back'].map((n) => SKY_COLOURS[n]),
    );
    await expectToast(page, 'Imported 6 files into Skyboxes', () => clickIn(page, '.ms-section-head', 'Auto-Match 6 Files'));
    assert.deepEqual(['ft', 'bk', 'lf', 'rt', 'up', 'dn'].map(faceColour), CLOUD_COLOURS);
    assert.equal(identify(lib('Skyboxes', 'sky512_up.tex')), 'DDS 512 512');
    await closeStudio(page);
    assert.deepEqual(problems, []);
  });

  test('importing into a disabled category enables it again', async () => {
    await page.click(`${tile('Sounds')} .switch`);
    await page.waitForFunction(() => document.querySelector('#mod-tiles [data-category="Sounds"] .switch').getAttribute('aria-checked') === 'false');
    await savedSettings((s) => !s.enabledMods.includes('Sounds'));
    // The library takes only OGG audio under an .ogg name: bytes that begin as OGG does.
    const ogg = Buffer.concat([Buffer.from('OggS'), wav().subarray(4)]);
    await expectToast(page, 'Imported 1 file into Sounds', () => dropFiles(page, tile('Sounds'), [{ name: 'ouch.ogg', data: ogg }]));
    await savedSettings((s) => s.enabledMods.includes('Sounds'));
    await page.waitForFunction(() => {
      const t = document.querySelector('#mod-tiles [data-category="Sounds"]');
      return t.querySelector('.switch').getAttribute('aria-checked') === 'true' && t.classList.contains('is-live');
    });
    assert.deepEqual(listed('Sounds'), ['ouch.ogg']);
    assert.deepEqual(problems, []);
  });

  test('Deploy Mods, then Restore Stock, gives the installation back its stock bytes', async () => {
    // The active installation is the first one the program lists.
    const [install] = (await demo.host.call('scan_roblox_installs')).result;
    const root = install.versionDir;
    const stock = new Map();
    for (const rel of fs.readdirSync(root, { recursive: true })) {
      const file = path.join(root, rel);
      if (fs.statSync(file).isFile()) stock.set(rel, sha(file));
    }
    const arrow = path.join('content', 'textures', 'Cursors', 'KeyboardMouse', 'ArrowCursor.png');
    // A font with two family files rewritten, six faces with their indoor copies, both arrows,
    // four textures and one sound.
    const shown = await toastsUntil(page, 'Deployed 22 mod files', () => page.click('#mods-deploy'));
    assert.deepEqual(shown, ['Deployed 22 mod files']);
    assert.notEqual(sha(path.join(root, arrow)), stock.get(arrow), 'the cursor was replaced');
    assert.ok(fs.existsSync(path.join(root, 'content', 'fonts', 'KestrelCustomFont.ttf')));
    const backedUp = (await demo.host.call('get_stock_backup_count', { versionDir: root })).result;
    assert.ok(backedUp > 0);
    await page.waitForFunction((n) => document.getElementById('mods-stock-line').textContent.startsWith(`${n} stock files backed up · `), backedUp);

    // Files the deployment added go back out, unless changed since: the player's edit stays.
    const files = () => fs.readdirSync(root, { recursive: true }).filter((rel) => fs.statSync(path.join(root, rel)).isFile());
    const added = files().filter((rel) => !stock.has(rel));
    const edited = path.join('PlatformContent', 'pc', 'textures', 'sky', 'indoor512_ft.tex');
    assert.ok(added.includes(edited), `${edited} was added`);
    fs.writeFileSync(path.join(root, edited), 'painted over by the player');
    await expectToast(page, `Restored ${backedUp} stock files, removed ${added.length - 1} added mod files`, () => page.click('#mods-restore'));
    for (const [rel, digest] of stock) assert.equal(sha(path.join(root, rel)), digest, rel);
    assert.deepEqual(files().sort(), [...stock.keys(), edited].sort());
    assert.equal(fs.readFileSync(path.join(root, edited), 'utf8'), 'painted over by the player');
    assert.deepEqual(problems, []);
  });

  test('screenshots of the Mods screen and every category\'s dialog', async () => {
    await screenshot(page, 'mods-screen');
    for (const name of CATEGORIES) {
      await openStudio(page, name);
      await screenshot(page, `mods-dialog-${name.toLowerCase()}`);
      await closeStudio(page);
    }
    assert.deepEqual(problems, []);
  });
});
