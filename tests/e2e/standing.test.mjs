// What the game will do with each flag, through the page bridged to the real program: the one
// table both read, the editor's line marks, the catalogue's order, the apply toast's count, Remove
// ignored flags and its undo, a value the game does not accept, and what a session's log said.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { screenshot, sharedBrowser, sleep, startDemoBackend } from './rig.mjs';

const shared = sharedBrowser();
const FILE_TABLE = JSON.parse(fs.readFileSync(new URL('../../ui/core/flag_table.json', import.meta.url), 'utf8'));

// Two values the game refuses (MSAA 3; a texture level without its override on), two flags on
// the list, three off it.
const MIXED = {
  FIntDebugForceMSAASamples: 3,
  DFIntTextureQualityOverride: 2,
  DFIntCSGLevelOfDetailSwitchingDistance: 500,
  FFlagDebugSkyGray: true,
  DFIntTaskSchedulerTargetFps: 240,
  FFlagDisablePostFx: true,
  FIntSomethingUnknown: 1,
};
const MIXED_TEXT = JSON.stringify(MIXED, null, 2);
const ON_LIST = { FIntDebugForceMSAASamples: 3, DFIntTextureQualityOverride: 2, DFIntCSGLevelOfDetailSwitchingDistance: 500, FFlagDebugSkyGray: true };

describe('flag standings through the real program', () => {
  let backend;
  let page;
  let problems;

  const marks = () => page.$$eval('#code-gutter span', (spans) => spans.map((s) => [Number(s.textContent), s.className]));
  const editorText = () => page.$eval('#code-editor', (el) => el.value);
  const toastTexts = () => page.$$eval('.toast-text', (t) => t.map((x) => x.textContent));
  const clearToasts = () => page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
  const waitToast = (text) => page.waitForFunction((t) => [...document.querySelectorAll('.toast-text')].some((x) => x.textContent === t), text, { timeout: 20000 });
  const packFile = () => {
    const dir = path.join(backend.dataDir, 'packs');
    return fs.readdirSync(dir).map((f) => JSON.parse(fs.readFileSync(path.join(dir, f), 'utf8'))).find((p) => p.name === 'Clean Visuals');
  };
  // The profile's file once it holds what `pred` wants (saves are not waited for by the page).
  const packFileWhen = async (pred) => {
    for (let i = 0; i < 200; i++) {
      const pack = packFile();
      if (pack && pred(pack.flags)) return pack;
      await sleep(50);
    }
    return packFile();
  };
  const typeIntoEditor = async (text) => {
    await page.click('#code-editor');
    await page.keyboard.press('Control+A');
    await page.keyboard.insertText(text);
  };

  before(async () => {
    backend = await startDemoBackend();
    ({ page, problems } = await shared.open({ host: backend.bridge }));
    await page.waitForFunction(() => document.getElementById('data-dir').textContent !== '—', null, { timeout: 20000 });
    await page.click('#tab-packs');
    await page.waitForFunction(() => !document.getElementById('page-packs').hidden && document.getElementById('pack-standing').textContent !== '');
  });

  after(async () => {
    await page?.close();
    await backend?.close();
  });

  test('the page and the program read the one table, and judge a flag map alike', async () => {
    const program = (await backend.host.call('get_flag_knowledge')).result;
    assert.deepEqual(program.table, FILE_TABLE);
    assert.equal(program.list.source, 'builtin');
    const inPage = await page.evaluate(async (flags) => {
      const standing = await import('./core/standing.js');
      return { table: standing.knowledge.table, standings: standing.standingsOf(flags), list: standing.listText() };
    }, MIXED);
    assert.deepEqual(inPage.table, FILE_TABLE);
    assert.equal(inPage.list, 'built-in list of 2025-09-29');
    const judged = (await backend.host.call('get_flag_standings', { flags: MIXED })).result.flags;
    assert.deepEqual(inPage.standings, judged);
    assert.deepEqual(Object.fromEntries(Object.entries(judged).map(([k, v]) => [k, [v.standing, v.accepted]])), {
      FIntDebugForceMSAASamples: ['allowed', false],
      DFIntTextureQualityOverride: ['allowed', false],
      DFIntCSGLevelOfDetailSwitchingDistance: ['allowed', true],
      FFlagDebugSkyGray: ['allowed', true],
      DFIntTaskSchedulerTargetFps: ['ignored', undefined],
      FFlagDisablePostFx: ['ignored', undefined],
      FIntSomethingUnknown: ['ignored', undefined],
    });
  });

  test('the catalogue lists the game\'s flags first, marks the others, and refuses a value out of range', async () => {
    await page.click('#pack-catalog');
    await page.waitForFunction(() => document.getElementById('catalog-dialog').open);
    await page.click('#catalog-filters [data-cat="All"]');
    const rows = await page.$$eval('#catalog-list .catalog-row', (list) => list.map((r) => [r.dataset.flag, r.classList.contains('is-ignored'), r.querySelector('.catalog-standing')?.textContent || '']));
    const allowed = FILE_TABLE.flags.filter((f) => f.allowed).map((f) => f.key);
    assert.deepEqual(rows.slice(0, 18).map((r) => r[0]), allowed);
    assert.ok(rows.slice(0, 18).every((r) => !r[1]));
    // The demo's earlier session denied one of them: the game's word, with its date.
    assert.ok(rows.slice(18).every((r) => r[1] && /^(Ignored by Roblox|Denied by Roblox on \d{4}-\d\d-\d\d)$/.test(r[2])), JSON.stringify(rows.slice(18)));
    // The pickers hold the documented choices and ranges.
    assert.deepEqual(await page.$$eval('#catalog-list select[data-value-key="FIntDebugForceMSAASamples"] option', (o) => o.map((x) => x.value)), ['1', '2', '4']);
    assert.deepEqual(await page.$eval('#catalog-list input[data-value-key="DFIntDebugFRMQualityLevelOverride"]', (el) => [el.min, el.max]), ['1', '21']);
    await screenshot(page, 'packs-catalogue-standing');

    // Added with the value picked; a value out of range is refused before anything is written.
    await clearToasts();
    await page.fill('#catalog-list input[data-value-key="DFIntCSGLevelOfDetailSwitchingDistanceL12"]', '700');
    await page.click('#catalog-list button[data-key="DFIntCSGLevelOfDetailSwitchingDistanceL12"]');
    await page.waitForFunction(() => JSON.parse(document.getElementById('code-editor').value).DFIntCSGLevelOfDetailSwitchingDistanceL12 === 700);
    const input = '#catalog-list input[data-value-key="DFIntCSGLevelOfDetailSwitchingDistanceL12"]';
    await page.fill(input, '1001');
    await page.dispatchEvent(input, 'change');
    await waitToast('1001 is not a value Roblox accepts for DFIntCSGLevelOfDetailSwitchingDistanceL12 (0 – 1000).');
    assert.equal(JSON.parse(await editorText()).DFIntCSGLevelOfDetailSwitchingDistanceL12, 700);
    await page.fill(input, '900');
    await page.dispatchEvent(input, 'change');
    await page.waitForFunction(() => JSON.parse(document.getElementById('code-editor').value).DFIntCSGLevelOfDetailSwitchingDistanceL12 === 900);
    assert.equal((await packFileWhen((f) => f.DFIntCSGLevelOfDetailSwitchingDistanceL12 === 900)).flags.DFIntCSGLevelOfDetailSwitchingDistanceL12, 900);
    await page.keyboard.press('Escape');
  });

  test('the editor marks each flag line, and Remove ignored flags is one edit that Ctrl Z takes back', async () => {
    await typeIntoEditor(MIXED_TEXT);
    assert.equal(await editorText(), MIXED_TEXT, 'the marks leave the text alone');
    assert.deepEqual(await marks(), [
      [2, 'gl-refused'], [3, 'gl-refused'], [4, 'gl-allowed'], [5, 'gl-allowed'],
      [6, 'gl-ignored'], [7, 'gl-ignored'], [8, 'gl-ignored'],
    ]);
    assert.equal(await page.textContent('#pack-standing'), '3 of 7 flags ignored by Roblox · 2 values Roblox does not accept · built-in list of 2025-09-29');
    assert.equal(await page.textContent('#pack-remove-ignored'), 'Remove 3 ignored flags');
    await screenshot(page, 'packs-standing-marks');

    await page.click('#pack-remove-ignored');
    assert.deepEqual(JSON.parse(await editorText()), ON_LIST);
    assert.equal(await page.textContent('#pack-chip'), 'Unsaved · 4');
    assert.equal(await page.$eval('#pack-remove-ignored', (b) => b.hidden), true);
    await page.click('#code-editor');
    await page.keyboard.press('Control+Z');
    await page.waitForFunction((t) => document.getElementById('code-editor').value === t, MIXED_TEXT);
    assert.equal(await page.textContent('#pack-remove-ignored'), 'Remove 3 ignored flags');
  });

  test('the apply toast counts the ignored flags and removes them from the profile, undoably', async () => {
    await typeIntoEditor(MIXED_TEXT);
    await page.keyboard.press('Control+S');
    await waitToast('Saved Clean Visuals');
    await clearToasts();
    await page.click('#pack-apply');
    await waitToast('Applied 7 flags · 3 ignored by Roblox');
    const action = page.locator('.toast', { hasText: 'Applied 7 flags' }).locator('.toast-action');
    assert.equal(await action.getAttribute('aria-label'), 'Remove ignored flags');
    await action.click();
    await waitToast('Removed 3 ignored flags from Clean Visuals');
    await page.waitForFunction(() => Object.keys(JSON.parse(document.getElementById('code-editor').value)).length === 4);
    assert.deepEqual((await packFileWhen((f) => Object.keys(f).length === 4)).flags, ON_LIST);
    await page.locator('.toast', { hasText: 'Removed 3 ignored flags' }).locator('.toast-action').click();
    await page.waitForFunction(() => Object.keys(JSON.parse(document.getElementById('code-editor').value)).length === 7);
    assert.deepEqual((await packFileWhen((f) => Object.keys(f).length === 7)).flags, MIXED);
  });

  test('what the game\'s log said wins over the list, both ways', async () => {
    // The profile is on disk (applied above); a session that began after it denies a flag on
    // the list and leaves an off-list one alone.
    const log = path.join(backend.local, 'Roblox', 'logs', '0.700.0.7000001_20400101T100000Z_Player_A1B2C_last.log');
    fs.writeFileSync(log, [
      '2040-01-01T10:00:00.200Z,0.2,1a2b,6 [FLog::ClientSettings] Denied local configuration for: FFlagDebugSkyGray',
      '2040-01-01T10:00:00.201Z,0.2,1a2b,6 [FLog::ClientSettings] Denied local configuration for: DFIntTaskSchedulerTargetFps',
      '2040-01-01T10:00:00.202Z,0.2,1a2b,6 [FLog::ClientSettings] Denied local configuration for: FIntSomethingUnknown',
      "2040-01-01T10:00:05.000Z,5.0,1a2b,6 [FLog::Output] ! Joining game 'b1a2-c3d4' place 189707 at 10.0.0.5",
      '',
    ].join('\n'));
    fs.utimesSync(log, new Date('2040-01-01T10:00:06Z'), new Date('2040-01-01T10:00:06Z'));
    await backend.host.call('get_roblox_activity');
    await page.click('#tab-home');
    await page.click('#tab-packs');
    await page.waitForFunction(() => document.querySelector('#code-gutter .gl-denied'));
    const byKey = {};
    const lines = (await editorText()).split('\n');
    for (const [n, mark] of await marks()) byKey[/"([^"]+)"/.exec(lines[n - 1])[1]] = mark;
    assert.equal(byKey.FFlagDebugSkyGray, 'gl-denied');
    assert.equal(byKey.DFIntTaskSchedulerTargetFps, 'gl-denied');
    assert.equal(byKey.FFlagDisablePostFx, 'gl-applied');
    assert.equal(byKey.DFIntCSGLevelOfDetailSwitchingDistance, 'gl-applied');
    assert.equal(byKey.FIntDebugForceMSAASamples, 'gl-refused', 'a value the game does not accept stays marked');
    assert.deepEqual(problems, []);
  });

  test('the Engine screen\'s controls from the list write the list\'s flags', async () => {
    await page.click('#tab-engine');
    await page.waitForFunction(() => document.querySelector('#page-engine .seg[data-detail="long"]') && !document.getElementById('page-engine').hidden);
    // MSAA "Off" writes 0, which the game does not accept: marked before it is written.
    assert.deepEqual(await page.$$eval('#page-engine .seg[data-msaa]', (b) => b.map((x) => [x.dataset.msaa, x.classList.contains('is-refused')])),
      [['0', true], ['1', false], ['2', false], ['4', false]]);
    const before = packFile().flags;
    for (const selector of ['#page-engine .seg[data-detail="long"]', '#page-engine .seg[data-quality="10"]', '#page-engine .seg[data-grass="0"]', '#eng-graysky']) await page.click(selector);
    // The profile had the gray sky on: the switch turns it off.
    const sky = before.FFlagDebugSkyGray === true;
    const written = (await packFileWhen((f) => f.FIntFRMMaxGrassDistance === 0 && (f.FFlagDebugSkyGray === true) !== sky)).flags;
    const expected = {
      ...before,
      DFIntCSGLevelOfDetailSwitchingDistance: 1000,
      DFIntCSGLevelOfDetailSwitchingDistanceL12: 1000,
      DFIntCSGLevelOfDetailSwitchingDistanceL23: 1000,
      DFIntCSGLevelOfDetailSwitchingDistanceL34: 1000,
      DFIntDebugFRMQualityLevelOverride: 10,
      FIntFRMMinGrassDistance: 0,
      FIntFRMMaxGrassDistance: 0,
      FFlagDebugSkyGray: true,
    };
    if (sky) delete expected.FFlagDebugSkyGray;
    assert.deepEqual(written, expected);
    const judged = (await backend.host.call('get_flag_standings', { flags: written })).result.flags;
    for (const key of ['DFIntCSGLevelOfDetailSwitchingDistanceL34', 'DFIntDebugFRMQualityLevelOverride', 'FIntFRMMaxGrassDistance']) {
      assert.equal(judged[key].accepted, true, key);
    }
    // Game gives the choice back to the game: the flags go.
    for (const selector of ['#page-engine .seg[data-detail="game"]', '#page-engine .seg[data-quality="game"]', '#page-engine .seg[data-grass="game"]']) await page.click(selector);
    const back = (await packFileWhen((f) => !('FIntFRMMaxGrassDistance' in f) && !('DFIntCSGLevelOfDetailSwitchingDistance' in f))).flags;
    assert.deepEqual(Object.keys(back).filter((k) => /CSG|FRMQuality|Grass/.test(k)), []);
    await screenshot(page, 'engine-list-controls');
    await page.click('#tab-packs');
  });
});

describe('the frame rate through the game\'s own setting', () => {
  let backend;
  let page;
  let problems;
  const settings = '<roblox version="4">\r\n\t<Item class="UserGameSettings" referent="RBX0">\r\n\t\t<Properties>\r\n\t\t\t<int name="FramerateCap">60</int>\r\n\t\t\t<int name="GraphicsQualityLevel">10</int>\r\n\t\t</Properties>\r\n\t</Item>\r\n</roblox>';

  before(async () => {
    backend = await startDemoBackend();
    fs.mkdirSync(path.join(backend.local, 'Roblox'), { recursive: true });
    fs.writeFileSync(path.join(backend.local, 'Roblox', 'GlobalBasicSettings_13.xml'), settings);
    ({ page, problems } = await shared.open({ host: backend.bridge }));
    await page.waitForFunction(() => document.getElementById('data-dir').textContent !== '—', null, { timeout: 20000 });
  });

  after(async () => {
    await page?.close();
    await backend?.close();
  });

  test('the Overview\'s target writes FramerateCap (a snapshot first), keeps the flag, and shows what the game will use', async () => {
    const note = '#card-frame .frame-target .ignored-note';
    await page.waitForFunction((s) => document.querySelector(s)?.textContent === 'Game: 60', note, { timeout: 20000 });
    await page.click('#home-fps-ruler .ruler-btn[data-fps="240"]');
    await page.waitForFunction((s) => document.querySelector(s)?.textContent === 'Game: 240', note, { timeout: 20000 });
    const file = fs.readFileSync(path.join(backend.local, 'Roblox', 'GlobalBasicSettings_13.xml'), 'utf8');
    assert.equal(file, settings.replace('>60<', '>240<'), 'every other byte kept');
    const snapshots = fs.readdirSync(path.join(backend.dataDir, 'backups')).filter((n) => n.startsWith('GlobalBasicSettings_'));
    assert.equal(snapshots.length, 1);
    assert.equal(fs.readFileSync(path.join(backend.dataDir, 'backups', snapshots[0]), 'utf8'), settings);
    // The flag it wrote before stays in the profile, shown as ignored.
    const pack = (await backend.host.call('list_flag_packs')).result.find((p) => p.name === 'Clean Visuals');
    assert.equal(pack.flags.DFIntTaskSchedulerTargetFps, 240);
    assert.match(await page.$eval(note, (el) => el.title), /^Roblox ignores the frame-rate flag; the game's own Maximum Frame Rate is 240 FPS\.$/);
    await screenshot(page, 'home-frame-rate-game-setting');
    assert.deepEqual(problems, []);
  });
});
