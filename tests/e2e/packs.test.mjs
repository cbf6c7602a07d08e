// The flag studio: the page alone against a scripted host (ids, highlighting, validation, the
// workbench's messages, catalogue and audit), then the real program on a demo sandbox (files on disk).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { DLSS_OFF, IDLE } from './fixtures.mjs';
import { fakeHost, screenshot, sharedBrowser, sleep, startDemoBackend } from './rig.mjs';

const shared = sharedBrowser();

// The table of flags as the program serves it: the page's own file.
const FLAG_TABLE = JSON.parse(fs.readFileSync(new URL('../../ui/core/flag_table.json', import.meta.url), 'utf8'));

const INSTALL = { id: 'roblox-aaa', source: 'Roblox', versionHash: 'version-aaaa1111bbbb2222', versionDir: '/v/a', exePath: '/v/a/RobloxPlayerBeta.exe', clientSettingsPath: '/v/a/ClientSettings/ClientAppSettings.json', activeFlagCount: 0, modifiedEpoch: 0, isCustom: false };
const ALPHA = { id: 'alpha', name: 'Alpha', tag: 'CUSTOM', description: '', flags: { DFIntTaskSchedulerTargetFps: 144, FFlagDisablePostFx: true }, updatedAt: 1 };
const BRAVO = { id: 'bravo', name: 'Bravo', tag: 'CUSTOM', description: '', flags: { FIntRenderShadowIntensity: 0 }, updatedAt: 1 };

// A host for the page alone. Answers may be replaced between steps through `host.answers`.
function studioHost(overrides = {}) {
  return fakeHost({
    load_app_settings: { selectedPackId: 'alpha' },
    save_app_settings: (args) => args.settings,
    scan_roblox_installs: [INSTALL],
    get_system_status: { robloxRunning: false, ixpPath: '/ixp', ixpExists: false, ixpReadOnly: false, dataDir: '/data/KestrelClient', backupCount: 0 },
    get_roblox_activity: IDLE,
    get_dlss5_status: DLSS_OFF,
    list_flag_packs: [ALPHA, BRAVO],
    list_mods: [],
    list_backups: [],
    get_stock_backup_count: 0,
    save_flag_pack: (args) => ({ ...args.pack, updatedAt: 5 }),
    get_flag_knowledge: { table: FLAG_TABLE, list: null, seen: {} },
    ...overrides,
  });
}

async function openStudio(host) {
  const opened = await shared.open({ host });
  const { page } = opened;
  await page.waitForFunction(() => document.getElementById('data-dir').textContent !== '—', null, { timeout: 20000 });
  await page.click('#tab-packs');
  await page.waitForFunction(() => !document.getElementById('page-packs').hidden);
  // Small helpers inside the page, so that a table of cases runs in one round trip.
  await page.evaluate(() => {
    const until = async (pred, what, ms = 15000) => {
      const end = performance.now() + ms;
      while (!pred()) {
        if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
        await new Promise((r) => setTimeout(r, 10));
      }
    };
    const toasts = () => [...document.querySelectorAll('.toast')].map((t) => t.textContent);
    window.studio = {
      until,
      toasts,
      // Clears the toasts, runs `act`, and answers the first toast (null when `quiet`).
      async toastOf(act, quiet) {
        document.querySelectorAll('.toast').forEach((t) => t.remove());
        await act();
        if (quiet) {
          await new Promise((r) => setTimeout(r, 50));
          return toasts()[0] || null;
        }
        await until(() => toasts().length > 0, 'a toast');
        return toasts()[0];
      },
      setEditor(text) {
        const el = document.getElementById('code-editor');
        el.value = text;
        el.dispatchEvent(new Event('input', { bubbles: true }));
      },
      chip() {
        const el = document.getElementById('pack-chip');
        return { text: el.textContent, error: el.classList.contains('is-error') };
      },
      message: () => document.getElementById('pack-message').textContent,
      editor: () => document.getElementById('code-editor').value,
      click: (selector) => document.querySelector(selector).click(),
      pickFile(name, body) {
        const input = document.getElementById('pack-file');
        const data = new DataTransfer();
        data.items.add(new File([body], name, { type: 'application/json' }));
        input.files = data.files;
        input.dispatchEvent(new Event('change', { bubbles: true }));
      },
    };
  });
  return opened;
}

const MSG_IDLE = 'Drop any .json file onto the editor to import as a new profile';
const MSG_DIRTY = 'Unsaved edits — press Ctrl S or click Save';

const chip = (page) => page.evaluate(() => window.studio.chip());
const message = (page) => page.evaluate(() => window.studio.message());
const waitToast = (page, text) => page.waitForFunction((t) => [...document.querySelectorAll('.toast-text')].some((x) => x.textContent === t), text, { timeout: 20000 });
const clearToasts = (page) => page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
const sent = (host, cmd) => host.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

// Answers taken in turn from a list, for a table of cases run in one go.
const inTurn = (answers) => () => answers.shift();

describe('page alone', () => {
  test('profile ids from created names and imported file names', async () => {
    const host = studioHost({ list_flag_packs: [ALPHA, { ...BRAVO, id: 'clash-3v28' }] });
    const { page, problems } = await openStudio(host);
    // A fixed clock: 1700000000000 ms is "loyw3v28" in base 36, so the time tag is "3v28".
    await page.evaluate(() => { Date.now = () => 1700000000000; });

    const created = [
      { name: 'My Pack!!', id: 'my-pack--3v28' },
      { name: '!!!', id: 'pack-3v28' },
      { name: '  Spaced Out  ', id: 'spaced-out-3v28', shown: 'Spaced Out' },
      { name: 'An extremely long profile name for testing', id: 'an-extremely-long-profile-na-3v28' },
      { name: 'Ünïcode Ω', id: '-n-code--3v28' },
      { name: 'Clash', id: 'clash-3v29', why: 'a listed id moves the tag on' },
    ];
    host.calls.length = 0;
    const seen = await page.evaluate(async (names) => {
      const out = [];
      for (const name of names) {
        const input = document.getElementById('packs-new-name');
        const toast = await window.studio.toastOf(() => {
          input.value = name;
          input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
        });
        out.push({ toast, input: input.value, active: document.querySelector('#packs-list [aria-current="true"] .row-title').textContent });
      }
      return out;
    }, created.map((c) => c.name));
    const saves = sent(host, 'save_flag_pack');
    created.forEach((c, i) => {
      const shown = c.shown || c.name;
      assert.deepEqual(saves[i].pack, { id: c.id, name: shown, tag: 'CUSTOM', description: '', flags: { DFIntTaskSchedulerTargetFps: 240 }, updatedAt: 1700000000 }, c.why || c.name);
      assert.deepEqual(seen[i], { toast: `Created ${shown}`, input: '', active: shown }, c.name);
    });

    // An empty name only focuses the input.
    host.calls.length = 0;
    await page.fill('#packs-new-name', '   ');
    await page.click('#packs-add');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'packs-new-name');
    assert.deepEqual(sent(host, 'save_flag_pack'), []);

    const long = 'Long '.repeat(10);
    const imported = [
      { file: 'flags.JSON', body: '{"A": 1, "B": true}', name: 'flags', id: 'flags-3v28', toast: 'Imported flags (2 flags)' },
      { file: '.json', body: '{}', name: 'Imported', id: 'imported-3v28', toast: 'Imported Imported (0 flags)' },
      { file: 'My Cool Pack (v2).json', body: '{"X": "1"}', name: 'My Cool Pack (v2)', id: 'my-cool-pack-v2--3v28', toast: 'Imported My Cool Pack (v2) (1 flag)' },
      { file: `${long}.json`, body: '{}', name: long.slice(0, 36), id: `${'long-'.repeat(7)}l-3v28`, toast: `Imported ${long.slice(0, 36)} (0 flags)` },
      { file: 'list.json', body: '[1, 2]', toast: 'Must be a JSON object' },
      { file: 'broken.json', body: '{"A": ', toastMatch: /JSON/ },
    ];
    host.calls.length = 0;
    const results = await page.evaluate(async (cases) => {
      const out = [];
      for (const c of cases) {
        const toast = await window.studio.toastOf(() => window.studio.pickFile(c.file, c.body));
        out.push({ toast, reset: document.getElementById('pack-file').value === '' });
      }
      return out;
    }, imported);
    const importSaves = sent(host, 'save_flag_pack');
    imported.forEach((c, i) => {
      if (c.toastMatch) assert.match(results[i].toast, c.toastMatch, c.file);
      else assert.equal(results[i].toast, c.toast, c.file);
      assert.ok(results[i].reset, `${c.file}: the picker is reset`);
    });
    assert.deepEqual(importSaves.map((a) => a.pack), imported.filter((c) => c.id).map((c) => ({ id: c.id, name: c.name, tag: 'IMPORTED', description: '', flags: JSON.parse(c.body), updatedAt: 1700000000 })));
    assert.deepEqual(problems, []);
    await page.close();
  });

  describe('the editor', () => {
    // One page for the editor's tables; the last step picks another profile.
    const flags = { DFIntTaskSchedulerTargetFps: 144, FFlagDisablePostFx: true, FStringRegions: ['eu', { fallback: 'us' }] };
    const same = JSON.stringify(flags, null, 2);
    let host;
    let page;
    before(async () => {
      host = studioHost({ list_flag_packs: [{ ...ALPHA, flags }, BRAVO] });
      ({ page } = await openStudio(host));
    });
    after(() => page?.close());

    test('validation: the chip, its error look and the message line', async () => {
      assert.equal(await page.evaluate(() => window.studio.editor()), same, 'the active profile is shown with two-space indentation');
      const cases = [
        { text: same, chip: 'Valid · 3', message: MSG_IDLE },
        { text: JSON.stringify(flags), chip: 'Valid · 3', message: MSG_IDLE, why: 'layout does not count' },
        { text: JSON.stringify({ FFlagDisablePostFx: true, DFIntTaskSchedulerTargetFps: 144, FStringRegions: flags.FStringRegions }), chip: 'Unsaved · 3', message: MSG_DIRTY, why: 'key order counts' },
        { text: JSON.stringify({ ...flags, DFIntTaskSchedulerTargetFps: 145 }), chip: 'Unsaved · 3', message: MSG_DIRTY, why: 'a value' },
        { text: JSON.stringify({ ...flags, FFlagDisablePostFx: 'true' }), chip: 'Unsaved · 3', message: MSG_DIRTY, why: 'a type' },
        { text: JSON.stringify({ ...flags, FStringRegions: ['eu', { fallback: 'ap' }] }), chip: 'Unsaved · 3', message: MSG_DIRTY, why: 'inside a nested value' },
        { text: JSON.stringify({ ...flags, FStringRegions: ['eu', { fallback: 'us' }], FIntMore: 1 }), chip: 'Unsaved · 4', message: MSG_DIRTY, why: 'one more key' },
        { text: '', chip: 'Unsaved · 0', message: MSG_DIRTY, why: 'empty counts as {}' },
        { text: '  \n ', chip: 'Unsaved · 0', message: MSG_DIRTY },
        { text: '[1,2]', chip: 'Invalid JSON', error: true, message: 'Root must be a JSON object' },
        { text: 'null', chip: 'Invalid JSON', error: true, message: 'Root must be a JSON object' },
        { text: '"text"', chip: 'Invalid JSON', error: true, message: 'Root must be a JSON object' },
        { text: '{"a": }', chip: 'Invalid JSON', error: true, messageMatch: /JSON|token/ },
      ];
      const got = await page.evaluate((texts) => texts.map((text) => {
        window.studio.setEditor(text);
        return { chip: window.studio.chip(), message: window.studio.message() };
      }), cases.map((c) => c.text));
      cases.forEach((c, i) => {
        const label = c.why || JSON.stringify(c.text);
        assert.deepEqual(got[i].chip, { text: c.chip, error: !!c.error }, label);
        if (c.messageMatch) assert.match(got[i].message, c.messageMatch, label);
        else assert.equal(got[i].message, c.message, label);
      });

      // Without any profile an empty editor is simply valid.
      const lonely = await openStudio(studioHost({ list_flag_packs: [] }));
      assert.deepEqual(await lonely.page.evaluate(() => [window.studio.editor(), window.studio.chip(), document.getElementById('pack-name').value]),
        ['', { text: 'Valid · 0', error: false }, '']);
      await lonely.page.close();
    });

    test('the highlighter wraps each kind of token and escapes the rest', async () => {
      const P = (t) => `<span class="tk-punct">${t}</span>`;
      const cases = [
        ['{"a": 1}', `${P('{')}<span class="tk-key">"a"</span>${P(':')} <span class="tk-num">1</span>${P('}')}`],
        ['"k" \t: "v"', `<span class="tk-key">"k"</span> \t${P(':')} <span class="tk-str">"v"</span>`],
        ['[true, false, null]', `${P('[')}<span class="tk-true">true</span>${P(',')} <span class="tk-false">false</span>${P(',')} <span class="tk-null">null</span>${P(']')}`],
        ['-1.5e+3 0 42.25', '<span class="tk-num">-1.5e+3</span> <span class="tk-num">0</span> <span class="tk-num">42.25</span>'],
        ['"a\\"b": "c\\\\"', `<span class="tk-key">"a\\"b"</span>${P(':')} <span class="tk-str">"c\\\\"</span>`],
        ['"<b>&\'x\'"', '<span class="tk-str">"&lt;b&gt;&amp;\'x\'"</span>'],
        ["it's <3", 'it\'s &lt;<span class="tk-num">3</span>'],
        ['truex nullable', 'truex nullable'],
        ['"open\n1', '"open\n<span class="tk-num">1</span>'],
        ['', ''],
      ];
      const got = await page.evaluate((inputs) => inputs.map((text) => {
        window.studio.setEditor(text);
        return document.getElementById('code-highlight').innerHTML;
      }), cases.map((c) => c[0]));
      cases.forEach(([input, expected], i) => assert.equal(got[i], `${expected}\n`, JSON.stringify(input)));

      // The token colours.
      const colours = await page.evaluate(() => {
        window.studio.setEditor('{"k": "s", "n": 1, "t": true, "f": false, "z": null}');
        return Object.fromEntries([...document.querySelectorAll('#code-highlight span')].map((s) => [s.className, getComputedStyle(s).color]));
      });
      assert.deepEqual(colours, {
        'tk-punct': 'rgb(86, 95, 115)', 'tk-key': 'rgb(244, 245, 248)', 'tk-str': 'rgb(255, 157, 165)', 'tk-num': 'rgb(142, 192, 255)',
        'tk-true': 'rgb(255, 100, 116)', 'tk-false': 'rgb(122, 132, 153)', 'tk-null': 'rgb(122, 132, 153)',
      });
    });

    test('typing: one re-highlight per input, Tab inserts two spaces, a full render leaves edited text alone', async () => {
      await page.evaluate((text) => window.studio.setEditor(text), same);
      await page.click('#code-editor');
      // Redraws from the screen's entry and the editor's first size are over after two frames.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      await page.evaluate(() => {
        window.highlights = 0;
        new MutationObserver((records) => { window.highlights += records.length; })
          .observe(document.getElementById('code-highlight'), { childList: true });
      });
      await page.keyboard.press('Control+Home');
      await page.keyboard.press('End');
      await page.keyboard.type('x');
      assert.equal(await page.evaluate(() => window.highlights), 1);
      assert.deepEqual(await chip(page), { text: 'Invalid JSON', error: true });

      // Tab replaces the selection ("x") with two spaces and keeps the focus.
      await page.keyboard.press('Shift+ArrowLeft');
      await page.keyboard.press('Tab');
      assert.deepEqual(await page.evaluate(() => ({
        highlights: window.highlights,
        focus: document.activeElement.id,
        head: window.studio.editor().slice(0, 4),
        caret: document.getElementById('code-editor').selectionStart,
        chip: window.studio.chip(),
      })), { highlights: 2, focus: 'code-editor', head: '{  \n', caret: 3, chip: { text: 'Valid · 3', error: false } });

      // A full render keeps the edited text, focused or not.
      const after = await page.evaluate(async () => {
        window.studio.setEditor('{"mine": 1}');
        document.getElementById('code-editor').blur();
        (await import('./core/frame.js')).renderAll();
        return { name: document.getElementById('pack-name').value, text: window.studio.editor(), chip: window.studio.chip() };
      });
      assert.deepEqual(after, { name: 'Alpha', text: '{"mine": 1}', chip: { text: 'Unsaved · 1', error: false } });
    });

    test('Enter keeps the indentation, Tab and Shift+Tab move lines, and each step undoes', async () => {
      const start = '{\n  "A": 1,\n  "B": [\n    2\n  ]\n}';
      await page.evaluate((text) => window.studio.setEditor(text), start);
      await page.click('#code-editor');
      const view = () => page.evaluate(() => {
        const el = document.getElementById('code-editor');
        return { text: el.value, from: el.selectionStart, to: el.selectionEnd };
      });
      const select = (from, to) => page.evaluate(([a, b]) => document.getElementById('code-editor').setSelectionRange(a, b), [from, to]);
      const at = (needle) => start.indexOf(needle);
      // Each step from the same text: where the caret or selection is, the keys, the text after.
      const cases = [
        { why: 'Enter after a member keeps its two spaces', sel: [at('1,') + 2], keys: ['Enter'], text: '{\n  "A": 1,\n  \n  "B": [\n    2\n  ]\n}', caret: at('1,') + 5 },
        { why: 'Enter after an opening bracket adds two', sel: [at('[') + 1], keys: ['Enter'], text: '{\n  "A": 1,\n  "B": [\n    \n    2\n  ]\n}', caret: at('[') + 6 },
        { why: 'Enter after the opening brace', sel: [1], keys: ['Enter'], text: '{\n  \n  "A": 1,\n  "B": [\n    2\n  ]\n}', caret: 4 },
        { why: 'Shift+Tab outdents the caret\'s line', sel: [at('2') + 1], keys: ['Shift+Tab'], text: '{\n  "A": 1,\n  "B": [\n  2\n  ]\n}', caret: at('2') - 1 },
        { why: 'Shift+Tab on a line without indentation changes nothing', sel: [0], keys: ['Shift+Tab'], text: start, caret: 0, noUndo: true },
        { why: 'Tab on a selection of lines indents each', sel: [at('"A"'), at('2')], keys: ['Tab'], text: '{\n    "A": 1,\n    "B": [\n      2\n  ]\n}', range: [2, at('2') + 7] },
        { why: 'Shift+Tab on a selection of lines outdents each', sel: [at('"A"'), at('2')], keys: ['Shift+Tab'], text: '{\n"A": 1,\n"B": [\n  2\n  ]\n}', range: [2, at('2') - 5] },
      ];
      for (const c of cases) {
        await page.evaluate((text) => window.studio.setEditor(text), start);
        await select(c.sel[0], c.sel[1] ?? c.sel[0]);
        for (const key of c.keys) await page.keyboard.press(key);
        const got = await view();
        assert.equal(got.text, c.text, c.why);
        if (c.range) assert.deepEqual([got.from, got.to], c.range, `${c.why}: the lines stay selected`);
        else assert.deepEqual([got.from, got.to], [c.caret, c.caret], `${c.why}: the caret`);
        if (c.noUndo) continue;
        await page.keyboard.press('Control+Z');
        assert.equal((await view()).text, start, `${c.why}: one undo takes it back`);
      }
      await page.evaluate((text) => window.studio.setEditor(text), same);
    });
  });

  test('the workbench buttons: their messages and what they send', async () => {
    const host = studioHost({
      export_flag_pack: inTurn(['/out/Alpha.json', { error: 'Failed writing export: denied' }]),
      read_active_flags: inTurn([{}, { X: 1, Y: 'on' }, { error: 'ClientAppSettings.json root must be a JSON object' }]),
      apply_flag_pack: { error: 'Selected Roblox version directory does not exist.' },
    });
    const { page } = await openStudio(host);
    const cases = [
      { name: 'format invalid', text: '{', click: '#pack-format', toast: 'Fix JSON errors first' },
      { name: 'format', text: '{"b":1,"a":[1,2]}', click: '#pack-format', toast: null, editor: '{\n  "b": 1,\n  "a": [\n    1,\n    2\n  ]\n}' },
      { name: 'save invalid', text: '[1]', click: '#pack-save', toast: 'Invalid JSON' },
      { name: 'export invalid', text: '{', click: '#pack-export', toast: 'Fix JSON errors before exporting' },
      { name: 'export', text: '{"b": 1}', click: '#pack-export', toast: 'Exported JSON profile' },
      { name: 'export failure', text: '{}', click: '#pack-export', toast: 'Failed writing export: denied' },
      { name: 'pull nothing', click: '#pack-pull', toast: 'No active ClientAppSettings.json found' },
      { name: 'pull', click: '#pack-pull', toast: 'Pulled 2 live flags — press Save to keep', editor: '{\n  "X": 1,\n  "Y": "on"\n}', chip: 'Unsaved · 2' },
      { name: 'pull failure', click: '#pack-pull', toast: 'ClientAppSettings.json root must be a JSON object' },
      { name: 'apply failure', text: '{"a": 1}', click: '#pack-apply', toast: 'Selected Roblox version directory does not exist.' },
    ];
    const got = await page.evaluate(async (list) => {
      const out = [];
      for (const c of list) {
        if (c.text !== undefined) window.studio.setEditor(c.text);
        const toast = await window.studio.toastOf(() => window.studio.click(c.click), c.toast === null);
        out.push({ toast, editor: window.studio.editor(), chip: window.studio.chip().text });
      }
      return out;
    }, cases);
    cases.forEach((c, i) => {
      assert.equal(got[i].toast, c.toast, c.name);
      if (c.editor) assert.equal(got[i].editor, c.editor, c.name);
      if (c.chip) assert.equal(got[i].chip, c.chip, c.name);
    });
    // Invalid text sends neither a save nor an export; the rest send exactly this.
    assert.deepEqual(sent(host, 'export_flag_pack'), [{ name: 'Alpha', flags: { b: 1 } }, { name: 'Alpha', flags: {} }]);
    assert.deepEqual(sent(host, 'read_active_flags'), Array(3).fill({ versionDir: '/v/a' }));
    assert.deepEqual(sent(host, 'save_flag_pack').map((a) => a.pack.flags), [{ a: 1 }]);
    assert.deepEqual(sent(host, 'apply_flag_pack'), [{ versionDir: '/v/a', flags: { a: 1 }, targetMode: 'client_and_ixp', lockReadonly: false }]);
    await page.close();
  });

  test('without an installation, or with one profile left, the studio refuses and sends nothing', async () => {
    const backup = { fileName: 'ClientAppSettings_1.json', kind: 'ClientAppSettings', path: '/b/ClientAppSettings_1.json', flagCount: 1, modifiedEpoch: 0 };
    const host = studioHost({ scan_roblox_installs: [], list_flag_packs: [ALPHA], list_backups: [backup] });
    const { page } = await openStudio(host);
    host.calls.length = 0;
    const got = await page.evaluate(async () => {
      const out = [];
      for (const selector of ['#pack-apply', '#pack-pull', '#pack-delete', '#snapshots-list button', '#btn-clear-flags']) {
        out.push(await window.studio.toastOf(() => window.studio.click(selector)));
      }
      return out;
    });
    assert.deepEqual(got, [
      'Select a Roblox installation first',
      'Select a Roblox installation first',
      'Keep at least one profile',
      'Select a Roblox installation first',
      'Select a Roblox installation first',
    ]);
    // Apply saves the editor first; nothing else reaches the program.
    assert.deepEqual(host.calls.map((c) => c.cmd).filter((cmd) => !['get_roblox_activity', 'get_dlss5_status', 'get_flag_knowledge'].includes(cmd)), ['save_flag_pack']);

    // Diff with no installation: every profile flag is an addition.
    await page.click('#pack-diff');
    await page.waitForFunction(() => document.getElementById('audit-dialog').open);
    assert.deepEqual(await page.$$eval('#audit-list .diff-row', (rows) => rows.map((r) => [r.className, r.textContent])), [
      ['diff-row is-add', 'DFIntTaskSchedulerTargetFps+ 144Ignored by Roblox'],
      ['diff-row is-add', 'FFlagDisablePostFx+ trueIgnored by Roblox'],
    ]);
    assert.equal(await page.$eval('#audit-foot', (el) => el.textContent), '2 differences between Alpha and active ClientAppSettings.json');
    assert.deepEqual(sent(host, 'read_active_flags'), []);
    await page.close();
  });

  describe('the dialogs', () => {
    const activity = { ...IDLE, logFileName: '0.1_Player_last.log', deniedFlagsCount: 2, deniedFlags: ['FFlagA', 'DFIntB'] };
    let host;
    let page;
    let problems;
    before(async () => {
      host = studioHost({ get_roblox_activity: () => activity });
      ({ page, problems } = await openStudio(host));
    });
    after(() => page?.close());

    test('catalogue: filters, search, Add and Remove', async () => {
      await page.click('#pack-catalog');
      await page.waitForFunction(() => document.getElementById('catalog-dialog').open);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'catalog-search');
      assert.equal(await page.$$eval('#catalog-list .catalog-row', (rows) => rows.length), 31);

      // The flags the game applies first, then those it ignores.
      const voxels = ['DFFlagDebugPauseVoxelizer', 'DFFlagDebugRenderForceTechnologyVoxel'];
      const searches = [
        { cat: 'All', query: 'voxel', keys: voxels },
        { cat: 'Lighting', query: '  VOXEL ', keys: voxels },
        { cat: 'FPS', query: 'voxel', keys: [] },
        { cat: 'Graphics', query: 'voxel', keys: [] },
        { cat: 'System', query: 'voxel', keys: [] },
        { cat: 'System', query: 'system telemetry point', keys: [], why: 'the whole search must occur as one piece' },
        { cat: 'All', query: 'system', count: 6, why: 'the category is searched' },
        { cat: 'FPS', query: '', count: 11 },
        { cat: 'Graphics', query: 'msaa', keys: ['FIntDebugForceMSAASamples'] },
      ];
      const got = await page.evaluate((list) => list.map((c) => {
        window.studio.click(`#catalog-filters [data-cat="${c.cat}"]`);
        const search = document.getElementById('catalog-search');
        search.value = c.query;
        search.dispatchEvent(new Event('input', { bubbles: true }));
        return {
          keys: [...document.querySelectorAll('#catalog-list .catalog-key')].map((k) => k.textContent),
          pressed: [...document.querySelectorAll('#catalog-filters [aria-pressed="true"]')].map((b) => b.dataset.cat),
        };
      }), searches);
      searches.forEach((c, i) => {
        const label = c.why || `${c.cat} / ${c.query}`;
        if (c.keys) assert.deepEqual(got[i].keys, c.keys, label);
        else assert.equal(got[i].keys.length, c.count, label);
        assert.deepEqual(got[i].pressed, [c.cat], label);
      });

      const toggle = (key) => page.evaluate((k) => {
        window.studio.click('#catalog-filters [data-cat="All"]');
        const search = document.getElementById('catalog-search');
        search.value = k;
        search.dispatchEvent(new Event('input', { bubbles: true }));
        const label = () => document.querySelector(`#catalog-list button[data-key="${k}"]`);
        const before = [label().textContent, label().classList.contains('is-active'), label().closest('.catalog-row').querySelector('.row-sub').textContent];
        label().click();
        return { before, after: [label().textContent, label().classList.contains('is-active')] };
      }, key);
      assert.deepEqual(await toggle('FFlagDebugGraphicsPreferVulkan'), { before: ['Add', false, 'Force Vulkan renderer · default: true'], after: ['Remove', true] });
      assert.deepEqual(sent(host, 'save_flag_pack').at(-1).pack.flags, { DFIntTaskSchedulerTargetFps: 144, FFlagDisablePostFx: true, FFlagDebugGraphicsPreferVulkan: true });
      assert.deepEqual(await toggle('DFIntTaskSchedulerTargetFps'), { before: ['Remove', true, 'Target frame rate cap (240 / 360 / 999) · default: 240'], after: ['Add', false] });
      assert.deepEqual(sent(host, 'save_flag_pack').at(-1).pack.flags, { FFlagDisablePostFx: true, FFlagDebugGraphicsPreferVulkan: true });
      // The editor, out of focus, follows the profile.
      assert.equal(await page.evaluate(() => window.studio.editor()), '{\n  "FFlagDisablePostFx": true,\n  "FFlagDebugGraphicsPreferVulkan": true\n}');

      // Opening again clears the search and keeps the filter.
      await page.click('#catalog-filters [data-cat="Lighting"]');
      await page.keyboard.press('Escape');
      await page.click('#pack-catalog');
      assert.deepEqual(await page.evaluate(() => [document.getElementById('catalog-search').value, document.querySelectorAll('#catalog-list .catalog-row').length]), ['', 5]);
      await page.keyboard.press('Escape');
      assert.deepEqual(problems, []);
    });

    test('unsaved edits: the catalogue adds to them; leaving the profile asks Save / Discard / Cancel', async () => {
      const active = () => page.evaluate(() => document.querySelector('#packs-list [aria-current="true"]').dataset.packId);
      const asking = () => page.evaluate(() => document.getElementById('unsaved-dialog').open);
      const saved = () => sent(host, 'save_flag_pack').length;
      const edited = { FFlagDisablePostFx: true, FIntMine: 1 };
      await page.evaluate((text) => window.studio.setEditor(text), JSON.stringify(edited));
      assert.equal(await active(), 'alpha');

      // The catalogue's Add goes into the edited text, which stays unsaved.
      const savesBefore = saved();
      await page.click('#pack-catalog');
      await page.click('#catalog-filters [data-cat="All"]');
      await page.fill('#catalog-search', 'vulkan');
      await page.click('#catalog-list button[data-key="FFlagDebugGraphicsPreferVulkan"]');
      assert.equal(await page.textContent('#catalog-list button[data-key="FFlagDebugGraphicsPreferVulkan"]'), 'Remove');
      await page.keyboard.press('Escape');
      const withVulkan = { ...edited, FFlagDebugGraphicsPreferVulkan: true };
      assert.deepEqual(JSON.parse(await page.evaluate(() => window.studio.editor())), withVulkan);
      assert.deepEqual(await chip(page), { text: 'Unsaved · 3', error: false });
      assert.equal(saved(), savesBefore, 'nothing saved behind the user\'s back');

      // Cancel stays with the edits; Discard drops them and moves on.
      await page.click('#packs-list [data-pack-id="bravo"]');
      await page.waitForFunction(() => document.getElementById('unsaved-dialog').open);
      assert.match(await page.textContent('#unsaved-text'), /Alpha/);
      await page.click('#unsaved-dialog [data-choice="cancel"]');
      assert.equal(await asking(), false);
      assert.equal(await active(), 'alpha');
      assert.deepEqual(JSON.parse(await page.evaluate(() => window.studio.editor())), withVulkan);
      await page.click('#packs-list [data-pack-id="bravo"]');
      await page.click('#unsaved-dialog [data-choice="discard"]');
      await page.waitForFunction(() => document.getElementById('pack-name').value === 'Bravo');
      assert.deepEqual(JSON.parse(await page.evaluate(() => window.studio.editor())), BRAVO.flags);
      assert.equal(saved(), savesBefore);

      // Quick find's profile item asks too; Save keeps the edits, then moves on.
      await page.evaluate(() => window.studio.setEditor('{"FIntOther": 2}'));
      await page.keyboard.press('Control+K');
      await page.keyboard.type('Alpha');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.getElementById('unsaved-dialog').open);
      await page.click('#unsaved-dialog [data-choice="save"]');
      await page.waitForFunction(() => document.getElementById('pack-name').value === 'Alpha');
      const last = sent(host, 'save_flag_pack').at(-1).pack;
      assert.deepEqual([last.id, last.flags], ['bravo', { FIntOther: 2 }]);
      // Nothing unsaved: no question.
      await page.click('#packs-list [data-pack-id="bravo"]');
      await page.waitForFunction(() => document.getElementById('pack-name').value === 'Bravo');
      assert.equal(await asking(), false);
      await page.click('#packs-list [data-pack-id="alpha"]');
    });

    test('denied log view: rows, footer and the empty note', async () => {
      await page.click('#pack-diff');
      await page.waitForFunction(() => document.getElementById('audit-dialog').open);
      await page.click('[data-audit-view="denied"]');
      assert.deepEqual(await page.$$eval('#audit-list .diff-row', (rows) => rows.map((r) => [r.className, r.textContent])), [
        ['diff-row is-remove', 'FFlagADenied locally'],
        ['diff-row is-remove', 'DFIntBDenied locally'],
      ]);
      assert.equal(await page.$eval('#audit-foot', (el) => el.textContent), 'Parsed from 0.1_Player_last.log');
      await screenshot(page, 'packs-audit-denied');
      // The open view follows the poll.
      Object.assign(activity, { logFileName: null, deniedFlags: [] });
      await page.waitForFunction(() => document.getElementById('audit-foot').textContent === 'No Roblox Player log found', null, { timeout: 15000 });
      assert.equal(await page.$eval('#audit-list', (el) => el.textContent), '0 local flags denied by Roblox in the latest Player log.');
    });
  });
});

describe('through the real program', () => {
  let backend;
  let page;
  let problems;
  let versionDir;
  let ixpFile;

  const appSettingsFile = () => path.join(versionDir, 'ClientSettings', 'ClientAppSettings.json');
  const readJson = (file) => JSON.parse(fs.readFileSync(file, 'utf8'));
  const packFiles = () => fs.readdirSync(path.join(backend.dataDir, 'packs')).sort();

  before(async () => {
    backend = await startDemoBackend();
    const installs = (await backend.host.call('scan_roblox_installs')).result;
    versionDir = installs[0].versionDir;
    ixpFile = path.join(backend.local, 'Roblox', 'ClientSettings', 'IxpSettings.json');
    ({ page, problems } = await openStudio(backend.bridge));
  });

  after(async () => {
    await page?.close();
    await backend?.close();
  });

  test('create, edit, Ctrl S, Apply: the installation holds exactly those flags', async () => {
    // The program's presets replace the static sample.
    await page.waitForFunction(() => document.querySelectorAll('#packs-list .pack-row').length === 3);
    assert.deepEqual(await page.$$eval('#packs-list .row-title', (t) => t.map((x) => x.textContent)), ['Clean Visuals', 'Competitive TSB', 'Ultra Low Latency']);
    assert.equal(await page.$eval('#pack-name', (el) => el.value), 'Clean Visuals');
    assert.deepEqual(await chip(page), { text: 'Valid · 5', error: false });

    await page.fill('#packs-new-name', 'My Pack!!');
    await page.click('#packs-add');
    await waitToast(page, 'Created My Pack!!');
    const created = packFiles().find((f) => f.startsWith('my-pack--'));
    assert.match(created, /^my-pack--[0-9a-z]{4}\.json$/);
    assert.deepEqual(readJson(path.join(backend.dataDir, 'packs', created)).flags, { DFIntTaskSchedulerTargetFps: 240 });
    await screenshot(page, 'packs-screen');

    // Keys typed out of name order; the program stores them sorted, the editor stays "Valid".
    const flags = { FFlagDisablePostFx: true, DFIntTaskSchedulerTargetFps: 360, FStringLabel: 'a "b" c' };
    await page.fill('#pack-name', '  My Pack  ');
    await page.click('#code-editor');
    await page.keyboard.press('Control+A');
    await page.keyboard.insertText(JSON.stringify(flags, null, 2));
    assert.deepEqual(await chip(page), { text: 'Unsaved · 3', error: false });
    await page.keyboard.press('Control+S');
    await waitToast(page, 'Saved My Pack');
    assert.deepEqual(await chip(page), { text: 'Valid · 3', error: false });
    assert.equal(await message(page), MSG_IDLE);
    const stored = readJson(path.join(backend.dataDir, 'packs', created));
    assert.equal(stored.name, 'My Pack');
    assert.deepEqual(Object.keys(stored.flags), ['DFIntTaskSchedulerTargetFps', 'FFlagDisablePostFx', 'FStringLabel']);
    assert.deepEqual(stored.flags, flags);

    await page.click('#pack-apply');
    await waitToast(page, 'Applied 3 flags · 3 ignored by Roblox');
    assert.deepEqual(readJson(appSettingsFile()), flags);
    assert.deepEqual(readJson(ixpFile), flags, 'the IXP target gets the same flags');
    // The refresh after the apply reaches the snapshot plate.
    await page.waitForFunction(() => /^\d+ snapshots?$/.test(document.getElementById('snapshots-count').textContent) && document.getElementById('snapshots-count').textContent !== '0 snapshots');
  });

  test('imports a .json file by the file input and by a drop on the workbench', async () => {
    await clearToasts(page);
    await page.setInputFiles('#pack-file', { name: 'Picked Flags.json', mimeType: 'application/json', buffer: Buffer.from('{"FIntX": 7, "DFFlagY": false}') });
    await waitToast(page, 'Imported Picked Flags (2 flags)');
    const picked = packFiles().find((f) => f.startsWith('picked-flags-'));
    assert.ok(picked, 'the picked file became a pack');
    const pickedPack = readJson(path.join(backend.dataDir, 'packs', picked));
    assert.equal(pickedPack.tag, 'IMPORTED');
    assert.deepEqual(pickedPack.flags, { DFFlagY: false, FIntX: 7 });

    const drop = await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(['{"FFlagDropped": true}'], 'dropped.JSON', { type: 'application/json' }));
      data.items.add(new File(['{"FFlagSecond": true}'], 'second.json', { type: 'application/json' }));
      const target = document.getElementById('code-editor');
      const bench = document.getElementById('packs-bench');
      const fire = (type) => target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
      fire('dragenter');
      fire('dragover');
      const marked = bench.classList.contains('is-drop-target');
      const taken = !fire('drop');
      return { marked, taken, after: bench.classList.contains('is-drop-target') };
    });
    assert.deepEqual(drop, { marked: true, taken: true, after: false });
    await waitToast(page, 'Imported dropped (1 flag)');
    assert.ok(packFiles().some((f) => f.startsWith('dropped-')));
    assert.ok(!packFiles().some((f) => f.startsWith('second-')), 'only the first file counts');
    assert.equal(await page.$eval('#packs-list [aria-current="true"] .row-title', (el) => el.textContent), 'dropped');
  });

  test('Disk Diff lists an addition, a change and a removal against the disk', async () => {
    fs.writeFileSync(appSettingsFile(), '{\n  "DFIntTaskSchedulerTargetFps": "240",\n  "FFlagSame": true,\n  "FIntOnlyOnDisk": 1\n}');
    await page.click('#code-editor');
    await page.keyboard.press('Control+A');
    await page.keyboard.insertText('{"DFIntTaskSchedulerTargetFps": 240, "FFlagSame": true, "FFlagOnlyInProfile": false}');
    await page.click('#pack-save');
    await waitToast(page, 'Saved dropped');
    await page.click('#pack-diff');
    await page.waitForFunction(() => document.getElementById('audit-dialog').open && document.querySelectorAll('#audit-list .diff-row').length === 3);
    assert.deepEqual(await page.$$eval('#audit-list .diff-row', (rows) => rows.map((r) => [r.className, r.querySelector('.diff-key').textContent, r.querySelector('.diff-detail').textContent])), [
      ['diff-row is-change', 'DFIntTaskSchedulerTargetFps', '"240" → 240'],
      ['diff-row is-add', 'FFlagOnlyInProfile', '+ false'],
      ['diff-row is-remove', 'FIntOnlyOnDisk', '\u2212 1'],
    ]);
    assert.equal(await page.$eval('#audit-foot', (el) => el.textContent), '3 differences between dropped and active ClientAppSettings.json');
    const looks = await page.$$eval('#audit-list .diff-row', (rows) => rows.map((r) => { const s = getComputedStyle(r); return [s.color, s.backgroundColor, s.fontSize]; }));
    assert.deepEqual(looks.slice(0, 2), [
      ['rgb(251, 191, 36)', 'rgba(217, 119, 6, 0.13)', '11.5px'],
      ['rgb(74, 222, 128)', 'rgba(22, 163, 74, 0.13)', '11.5px'],
    ]);
    await screenshot(page, 'packs-audit-diff');
    await page.click('#audit-dialog [data-close]');

    // Applied, the profile and the disk agree.
    await clearToasts(page);
    await page.click('#pack-apply');
    await waitToast(page, 'Applied 3 flags · 3 ignored by Roblox');
    await page.click('#pack-diff');
    await page.waitForFunction(() => document.getElementById('audit-foot').textContent === 'Selected profile matches active ClientAppSettings.json on disk');
    assert.equal(await page.$eval('#audit-list', (el) => el.textContent), 'In sync — active ClientAppSettings.json matches this profile exactly.');
    await page.click('#audit-dialog [data-close]');

    await page.click('#pack-catalog');
    await page.waitForFunction(() => document.getElementById('catalog-dialog').open);
    await screenshot(page, 'packs-catalog');
    await page.keyboard.press('Escape');
  });

  test('restores a snapshot; Clear Active Flags removes the file', async () => {
    await page.click('#tab-settings');
    const listed = (await backend.host.call('list_backups')).result;
    await page.waitForFunction((n) => document.getElementById('snapshots-count').textContent === `${n} snapshot${n === 1 ? '' : 's'}`, listed.length);
    assert.equal(await page.$$eval('#snapshots-list button', (b) => b.length), listed.length);
    const first = await page.$eval('#snapshots-list button', (b) => b.dataset.backupPath);
    assert.equal(first, listed[0].path);
    const snapshot = readJson(first);
    await screenshot(page, 'packs-snapshots');

    await clearToasts(page);
    await page.click('#snapshots-list button');
    await waitToast(page, `Restored ${Object.keys(snapshot).length} flags`);
    assert.deepEqual(readJson(appSettingsFile()), snapshot);

    await page.click('#btn-clear-flags');
    await waitToast(page, 'Cleared active ClientAppSettings.json and unlocked read-only flags.');
    assert.ok(!fs.existsSync(appSettingsFile()));
  });

  test('the catalogue keeps its place while its search filters; a new profile takes its sorted place at once', async () => {
    await page.click('#tab-packs');
    await page.waitForFunction(() => !document.getElementById('page-packs').hidden && !document.querySelector('.screen.is-leaving'));
    await page.click('#pack-catalog');
    await page.waitForFunction(() => document.getElementById('catalog-dialog').open);
    await page.click('#catalog-filters [data-cat="All"]');
    const place = () => page.evaluate(() => {
      const search = document.getElementById('catalog-search').getBoundingClientRect();
      const box = document.getElementById('catalog-dialog').getBoundingClientRect();
      return { searchY: search.y, top: box.top, height: box.height, rows: document.querySelectorAll('#catalog-list .catalog-row').length };
    });
    await page.click('#catalog-search');
    const first = await place();
    assert.equal(first.rows, 31);
    for (const letter of 'voxel') {
      await page.keyboard.type(letter);
      const now = await place();
      assert.deepEqual([now.searchY, now.top, now.height], [first.searchY, first.top, first.height], `after "${letter}"`);
    }
    assert.equal((await place()).rows, 2);
    // A click aimed at a filtered row's button lands on it.
    await page.click('#catalog-list button[data-key="DFFlagDebugPauseVoxelizer"]');
    assert.equal(await page.evaluate(() => document.getElementById('catalog-dialog').open), true);
    await page.click('#catalog-list button[data-key="DFFlagDebugPauseVoxelizer"]');
    await page.keyboard.press('Escape');

    const titles = () => page.$$eval('#packs-list .row-title', (t) => t.map((x) => x.textContent));
    await page.fill('#packs-new-name', 'bravo middle');
    await page.click('#packs-add');
    // Right after the create, before any refresh could re-sort it.
    await page.waitForFunction(() => document.querySelector('#packs-list [aria-current="true"] .row-title')?.textContent === 'bravo middle');
    const shown = await titles();
    const sorted = [...shown].sort((a, b) => (a.toLowerCase() < b.toLowerCase() ? -1 : a.toLowerCase() > b.toLowerCase() ? 1 : 0));
    assert.deepEqual(shown, sorted);
    assert.notEqual(shown.at(-1), 'bravo middle');
    const listedByProgram = (await backend.host.call('list_flag_packs')).result.map((p) => p.name);
    assert.deepEqual(shown, listedByProgram);
    await clearToasts(page);
  });

  test('deletes profiles down to the last one, which is kept', async () => {
    await page.click('#tab-packs');
    let count = await page.$$eval('#packs-list .pack-row', (rows) => rows.length);
    assert.ok(count > 1);
    while (count > 1) {
      const name = await page.$eval('#pack-name', (el) => el.value);
      await clearToasts(page);
      await page.click('#pack-delete');
      await waitToast(page, `Deleted ${name}`);
      count -= 1;
      assert.equal(await page.$$eval('#packs-list .pack-row', (rows) => rows.length), count);
    }
    assert.equal(packFiles().length, 1);
    await clearToasts(page);
    await page.click('#pack-delete');
    await waitToast(page, 'Keep at least one profile');
    await sleep(200);
    assert.equal(packFiles().length, 1);
    assert.deepEqual(problems, []);
  });
});
