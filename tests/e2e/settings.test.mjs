// The Settings screen's programs started with the game and its diagnostics report: against
// scripted hosts for the page's own rules, and through the real program (kestrel_cmd_host on a
// demo sandbox) for what ends up in settings.json, what a launch starts and what a copy gives.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { INSTALL_A, backend, started } from './fixtures.mjs';
import { CMD_HOST, screenshot, sharedBrowser, sleep, startDemoBackend } from './rig.mjs';

const shared = sharedBrowser();

// Every toast the page shows from the moment this is called, also those that have left again.
async function watchToasts(page) {
  await page.evaluate(() => {
    window.__toasts = [];
    new MutationObserver((changes) => changes.forEach((m) => m.addedNodes.forEach((n) => window.__toasts.push(n.textContent))))
      .observe(document.getElementById('toast-stack'), { childList: true });
  });
  return {
    all: () => page.evaluate(() => window.__toasts.slice()),
    wait: (wanted, timeout = 15000) => page.waitForFunction((w) => window.__toasts.some((t) => (w.startsWith('^') ? new RegExp(w).test(t) : t === w)), wanted, { timeout }),
  };
}

// Waits in Node for a condition on files or calls; generous, never a timing check.
async function until(check, what, ms = 15000) {
  for (const end = Date.now() + ms; !(await check());) {
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

async function showSettings(page) {
  await page.click('#tab-settings');
  await page.waitForFunction(() => !document.getElementById('page-settings').hidden && !document.querySelector('.screen.is-leaving'));
}

const rows = (page) => page.$$eval('#companions-list .companion', (all) => all.map((row) => ({
  name: row.querySelector('.row-title').textContent,
  shown: row.querySelector('.row-sub').textContent,
  tooltip: row.querySelector('.row-sub').title,
  args: row.querySelector('[data-field="args"]').value,
  enabled: row.querySelector('[data-field="enabled"]').getAttribute('aria-checked') === 'true',
  closeWithGame: row.querySelector('[data-field="closeWithGame"]').getAttribute('aria-checked') === 'true',
})));

// Runs a full refresh through "Rescan" (focus stays where it is) and waits for its first call.
async function rescanned(page, host) {
  const scans = () => host.calls.filter((call) => call.cmd === 'scan_roblox_installs').length;
  const before = scans();
  await page.evaluate(() => document.getElementById('installs-rescan').click());
  await until(() => scans() > before, 'the refresh');
}

const row = (index) => `#companions-list .companion[data-index="${index}"]`;

describe('Launch with Roblox against a scripted host', () => {
  const VOICE = { path: '/opt/voice/bin/voice-chat', args: '--quiet', closeWithGame: true, enabled: true };
  const RECORDER = { path: 'C:\\Users\\Player\\AppData\\Local\\Programs\\Recorder\\bin\\recorder.exe', args: '', closeWithGame: false, enabled: true };
  const OFF = { path: '/usr/bin/overlay-fps', args: '', closeWithGame: false, enabled: false };
  const IDLE_AFTER_GAME = { running: false, inGame: false, pid: null, memoryMb: 0, placeId: '606849621', universeId: null, gameName: 'Jailbreak', jobId: 'job-7', serverIp: '10.0.0.4', serverRegion: '', joinEpoch: 0, logFileName: null, deniedFlagsCount: 0, deniedFlags: [] };
  const PLAYING = { ...IDLE_AFTER_GAME, running: true, inGame: true, pid: 4100, memoryMb: 900 };

  const cases = [
    {
      name: 'a launch starts the enabled programs after the game and names each that failed',
      companions: [VOICE, RECORDER, OFF],
      act: (page) => page.click('#btn-launch'),
      after: 'launch_roblox_client',
      outcomes: [
        { path: VOICE.path, name: 'voice-chat', outcome: 'started', pid: 71, error: '' },
        { path: RECORDER.path, name: 'recorder.exe', outcome: 'failed', pid: null, error: 'The system cannot find the file specified.' },
      ],
      toasts: ['Launched Roblox', 'Could not start recorder.exe: The system cannot find the file specified.'],
    },
    { name: 'a launch with every program switched off asks for none', companions: [OFF], act: (page) => page.click('#btn-launch'), after: null, toasts: ['Launched Roblox'] },
    {
      name: 'a rejoin that starts the game starts them too, and says which ran on from an earlier start',
      companions: [VOICE],
      activity: IDLE_AFTER_GAME,
      act: (page) => page.click('#btn-rejoin'),
      after: 'rejoin_roblox_server',
      outcomes: [{ path: VOICE.path, name: 'voice-chat', outcome: 'alreadyRunning', pid: 71, error: 'the copy started with an earlier game is still running' }],
      toasts: ['Rejoining Jailbreak', 'Did not start voice-chat again: the copy started with an earlier game is still running.'],
    },
    { name: 'a rejoin while the game runs only changes its server', companions: [VOICE], activity: PLAYING, act: (page) => page.click('#btn-rejoin'), after: null, toasts: ['Rejoining Jailbreak'] },
    {
      name: 'a failed launch starts nothing',
      companions: [VOICE],
      overrides: { launch_roblox_client: { error: 'RobloxPlayerBeta.exe not found at selected path.' } },
      act: (page) => page.click('#btn-launch'),
      after: null,
      toasts: ['RobloxPlayerBeta.exe not found at selected path.'],
    },
  ];

  for (const c of cases) {
    test(c.name, async () => {
      const host = backend({ companions: c.companions, autoDeployMods: false, selectedInstallId: INSTALL_A.id }, {
        get_roblox_activity: c.activity || IDLE_AFTER_GAME,
        apply_flag_pack: (args) => ({ appliedCount: Object.keys(args.flags).length, clientSettingsWritten: 'x', ixpWritten: null, backupPath: null }),
        save_flag_pack: (args) => args.pack,
        launch_roblox_client: 4100,
        rejoin_roblox_server: null,
        start_companions: c.outcomes || [],
        ...c.overrides,
      });
      const { page, problems } = await shared.open({ host });
      await started(page);
      const toasts = await watchToasts(page);
      await c.act(page);
      for (const t of c.toasts) await toasts.wait(t);
      const names = () => host.calls.map((call) => call.cmd).filter((cmd) => ['launch_roblox_client', 'rejoin_roblox_server', 'start_companions'].includes(cmd));
      if (c.after) {
        await until(() => names().includes('start_companions'), 'start_companions');
        assert.deepEqual(names(), [c.after, 'start_companions'], 'asked once, after the game was started');
      } else {
        // A refresh asked for now arrives after anything the action itself sent.
        await rescanned(page, host);
        assert.ok(!names().includes('start_companions'), 'start_companions was not asked');
      }
      assert.deepEqual((await toasts.all()).filter((t) => t.startsWith('Could not start')), c.toasts.filter((t) => t.startsWith('Could not start')));
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('the plate shows each program, keeps typing undisturbed, and shows the empty list', async () => {
    const host = backend({ companions: [RECORDER, OFF] });
    const { page, problems } = await shared.open({ host });
    await started(page);
    await showSettings(page);
    assert.deepEqual(await rows(page), [
      { name: 'recorder.exe', shown: 'C:\\…\\bin\\recorder.exe', tooltip: RECORDER.path, args: '', enabled: true, closeWithGame: false },
      { name: 'overlay-fps', shown: '/usr/bin/overlay-fps', tooltip: OFF.path, args: '', enabled: false, closeWithGame: false },
    ]);
    assert.equal(await page.textContent('#companions-count'), '1/2 enabled');

    // A refresh while typing leaves the field and its text alone; the text is saved when it is left.
    const args = `${row(0)} [data-field="args"]`;
    await page.fill(args, '--tray --profile "Night shift"');
    await rescanned(page, host);
    await page.waitForFunction(() => document.getElementById('installs-list').children.length === 2);
    assert.equal(await page.evaluate(() => document.activeElement.closest('.companion')?.dataset.index), '0');
    assert.equal(await page.inputValue(args), '--tray --profile "Night shift"');
    assert.ok(!host.calls.some((call) => call.cmd === 'save_app_settings'), 'not saved while typing');
    await page.press(args, 'Tab');
    await page.click(`${row(1)} [data-field="enabled"]`);
    await until(() => host.calls.filter((call) => call.cmd === 'save_app_settings').length === 2, 'two saves');
    const saved = host.calls.filter((call) => call.cmd === 'save_app_settings').pop().args.settings.companions;
    assert.deepEqual(saved, [{ ...RECORDER, args: '--tray --profile "Night shift"' }, { ...OFF, enabled: true }]);
    assert.equal(await page.textContent('#companions-count'), '2/2 enabled');

    await page.click(`${row(0)} [data-action="remove"]`);
    await page.click(`${row(0)} [data-action="remove"]`);
    await page.waitForFunction(() => document.querySelector('#companions-list .empty-note') !== null);
    assert.equal(await page.isHidden('#companions-count'), true);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('Diagnostics against a scripted host', () => {
  const REPORT = {
    product: 'Kestrel Client', version: '1.0.0', generatedAt: 1765700000, redacted: true,
    sections: [
      { id: 'program', title: 'Program', checks: [{ id: 'program.version', label: 'Version', state: 'ok', mark: '✓', value: '1.0.0', detail: '' }] },
      { id: 'system', title: 'System', checks: [] },
      { id: 'overlay', title: 'Overlay readiness', checks: [
        { id: 'overlay.ngx', label: 'NGX core', state: 'failed', mark: '✗', value: '', detail: 'not found in the registry' },
        { id: 'overlay.capture', label: 'Window capture', state: 'none', mark: '—', value: '', detail: 'not on this system' },
        { id: 'overlay.name', label: '<b>not markup</b>', state: 'ok', mark: '✓', value: '<i>&amp;</i>', detail: '' },
      ] },
    ],
    text: 'Kestrel Client 1.0.0 diagnostics\n(home folder and user name replaced)\n',
  };

  test('progress while it runs, then the table; copy and save with their toasts', async () => {
    let release;
    const gate = new Promise((resolve) => { release = resolve; });
    const saves = [{ error: 'Failed saving diagnostics report: Permission denied' }, null, '/home/me/report.txt'];
    const host = backend({}, {
      get_diagnostics: async () => { await gate; return REPORT; },
      save_diagnostics_report: () => saves.shift(),
    });
    const { page, problems } = await shared.open({ host });
    await shared.browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(shared.server.url).origin });
    await started(page);
    await showSettings(page);
    const toasts = await watchToasts(page);
    assert.equal(await page.isDisabled('#diag-copy'), true, 'nothing to copy before a run');

    await page.click('#diag-run');
    await page.waitForSelector('#diag-progress:not([hidden])');
    assert.equal(await page.isDisabled('#diag-run'), true, 'one run at a time');
    assert.deepEqual(host.calls.filter((c) => c.cmd === 'get_diagnostics').map((c) => c.args), [{ redact: true }]);
    release();
    await page.waitForSelector('.diag-table');
    assert.equal(await page.isHidden('#diag-progress'), true);
    assert.equal(await page.textContent('#diag-run'), 'Run again');

    const table = await page.$$eval('.diag-section', (all) => all.map((s) => ({
      id: s.dataset.section,
      head: s.querySelector('.diag-section-head').textContent,
      checks: Array.from(s.querySelectorAll('.diag-check')).map((c) => [c.className.replace('diag-check ', ''), c.querySelector('.diag-mark').textContent, c.querySelector('.diag-label').textContent, c.querySelector('.diag-value').textContent]),
    })));
    assert.deepEqual(table, [
      { id: 'program', head: 'Program1 checked', checks: [['is-ok', '✓', 'Version', '1.0.0']] },
      { id: 'overlay', head: 'Overlay readiness1 failed', checks: [
        ['is-failed', '✗', 'NGX core', 'not found in the registry'],
        ['is-none', '—', 'Window capture', 'not on this system'],
        ['is-ok', '✓', '<b>not markup</b>', '<i>&amp;</i>'],
      ] },
    ], 'sections without checks are left out; program texts are never markup');
    assert.equal(await page.textContent('#diag-note'), '1 check failed');
    // The failed line is in the signal colour, the others are not.
    const colours = await page.$$eval('.diag-check .diag-detail, .diag-check .diag-found', (all) => all.map((el) => getComputedStyle(el).color));
    const accent = await page.evaluate(() => getComputedStyle(document.querySelector('.diag-check.is-failed .diag-label')).color);
    assert.equal(colours[1], accent);
    assert.notEqual(colours[0], accent);

    await page.click('#diag-copy');
    await toasts.wait('Copied diagnostics report');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), REPORT.text);

    await page.click('#diag-save');
    await toasts.wait('Failed saving diagnostics report: Permission denied');
    await page.click('#diag-save');
    await until(() => saves.length === 1, 'the cancelled save');
    await page.waitForFunction(() => document.getElementById('diag-progress').hidden);
    await page.click('#diag-save');
    await toasts.wait('Saved report to /home/me/report.txt');
    assert.deepEqual((await toasts.all()).filter((t) => t.includes('report')), [
      'Copied diagnostics report', 'Failed saving diagnostics report: Permission denied', 'Saved report to /home/me/report.txt',
    ], 'a cancelled save says nothing');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('through the real program', () => {
  let demo;
  let home;
  let tools;
  let records;
  let dataDir;
  const user = os.userInfo().username;

  before(async () => {
    // A home folder of the test's own, named after the user, holding the data folder: the report
    // then carries both, and what is copied must carry neither.
    home = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'kestrel-home-')), user);
    tools = path.join(home, 'tools');
    records = path.join(home, 'records');
    fs.mkdirSync(tools, { recursive: true });
    fs.mkdirSync(records);
    const companion = path.join(path.dirname(CMD_HOST), 'fake_companion');
    for (const name of ['Voice Tool', 'soon gone']) fs.copyFileSync(companion, path.join(tools, name));
    for (const name of ['Voice Tool', 'soon gone']) fs.chmodSync(path.join(tools, name), 0o755);
    fs.writeFileSync(path.join(tools, 'notes.txt'), 'not a program');
    const roaming = path.join(home, 'AppData', 'Roaming');
    dataDir = path.join(roaming, 'KestrelClient');
    demo = await startDemoBackend({
      picks: [path.join(tools, 'Voice Tool'), path.join(tools, 'soon gone'), path.join(tools, 'Voice Tool'), path.join(tools, 'notes.txt')],
      env: { HOME: home, APPDATA: roaming, KESTREL_COMPANION_RECORD: records, KESTREL_FAKE_CLIENT_LIFETIME: '120' },
    });
  });

  // One record per start, named by its process id (beside it, "<pid>.cwd" holds its folder).
  const startRecords = () => fs.readdirSync(records).filter((name) => /^\d+$/.test(name));

  after(async () => {
    // The companions outlive the command host (nothing here watches the game end): end them.
    for (const name of fs.existsSync(records) ? startRecords() : []) {
      try { process.kill(Number(name), 'SIGKILL'); } catch (_) { /* already gone */ }
    }
    await demo?.close();
    if (home) fs.rmSync(path.dirname(home), { recursive: true, force: true });
  });

  const storedCompanions = () => {
    try {
      return JSON.parse(fs.readFileSync(path.join(dataDir, 'settings.json'), 'utf8')).companions;
    } catch (_) {
      return undefined;
    }
  };
  const storedEqual = (wanted) => until(() => JSON.stringify(storedCompanions()) === JSON.stringify(wanted), `settings.json companions ${JSON.stringify(wanted)}`);

  test('programs added, edited and removed are kept in settings.json; a launch starts them', async () => {
    const { page, problems } = await shared.open({ host: demo.bridge });
    await started(page, dataDir);
    await showSettings(page);
    const toasts = await watchToasts(page);
    const voice = path.join(tools, 'Voice Tool');
    const gone = path.join(tools, 'soon gone');

    await page.click('#companions-add');
    await storedEqual([{ path: voice, args: '', closeWithGame: false, enabled: true }]);
    await page.click('#companions-add');
    await storedEqual([{ path: voice, args: '', closeWithGame: false, enabled: true }, { path: gone, args: '', closeWithGame: false, enabled: true }]);
    await page.click('#companions-add');
    await toasts.wait('Voice Tool is already in the list');
    await page.click('#companions-add');
    await toasts.wait('Selected file is not a program: notes.txt');
    await page.click('#companions-add');  // nothing scripted left: the dialog was cancelled

    // Arguments a shell would take apart, and the close mark.
    const args = `--room "two words" ; echo $HOME`;
    await page.fill(`${row(0)} [data-field="args"]`, args);
    await page.press(`${row(0)} [data-field="args"]`, 'Enter');
    await page.click(`${row(0)} [data-field="closeWithGame"]`);
    await storedEqual([{ path: voice, args, closeWithGame: true, enabled: true }, { path: gone, args: '', closeWithGame: false, enabled: true }]);
    assert.equal((await toasts.all()).length, 2, 'the cancelled pick said nothing');
    await screenshot(page, 'settings-companions');

    // The launch starts the one still there with its exact arguments and names the one gone.
    fs.rmSync(gone);
    await page.click('#tab-home');
    await page.click('#btn-launch');
    await toasts.wait('Launched Roblox', 30000);
    await toasts.wait('^Could not start soon gone: .+');
    await until(() => startRecords().length === 1, 'the companion to start', 30000);
    const started1 = startRecords()[0];
    const received = fs.readFileSync(path.join(records, started1), 'utf8').split('\0').slice(0, -1);
    assert.deepEqual(received, ['--room', 'two words', ';', 'echo', '$HOME']);

    // Switched off, then removed; the list left empty in the file too.
    await showSettings(page);
    await page.click(`${row(0)} [data-field="enabled"]`);
    await storedEqual([{ path: voice, args, closeWithGame: true, enabled: false }, { path: gone, args: '', closeWithGame: false, enabled: true }]);
    await page.click(`${row(1)} [data-action="remove"]`);
    await toasts.wait('Removed soon gone');
    await page.click(`${row(0)} [data-action="remove"]`);
    await storedEqual([]);
    await page.waitForSelector('#companions-list .empty-note');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the diagnostics table fills by section, and the copy names neither home folder nor user', async () => {
    const raw = await demo.host.call('get_diagnostics', { redact: false });
    assert.ok(raw.ok, raw.error);
    assert.ok(raw.result.text.includes(home), 'the report itself shows the home folder');

    const { page, problems } = await shared.open({ host: demo.bridge });
    await shared.browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(shared.server.url).origin });
    await started(page, dataDir);
    await showSettings(page);
    await page.click('#diag-run');
    await page.waitForSelector('.diag-table', { timeout: 60000 });
    const sections = await page.$$eval('.diag-section', (all) => all.map((s) => ({
      id: s.dataset.section,
      marks: Array.from(s.querySelectorAll('.diag-mark')).map((m) => m.textContent),
      failedWithText: Array.from(s.querySelectorAll('.diag-check.is-failed')).every((c) => c.querySelector('.diag-detail') !== null),
    })));
    assert.deepEqual(sections.map((s) => s.id), ['program', 'system', 'windowEngine', 'graphics', 'overlay', 'game']);
    for (const s of sections) {
      assert.ok(s.marks.length > 0, `${s.id} has checks`);
      assert.ok(s.marks.every((m) => ['✓', '✗', '—'].includes(m)), `${s.id}: ${s.marks}`);
      assert.ok(s.failedWithText, `${s.id}: every failed check says why`);
    }
    const dataRow = await page.$eval('[data-check^="program.dataFolder"] .diag-value', (el) => el.textContent);
    assert.ok(dataRow.startsWith('~/AppData/Roaming/KestrelClient'), dataRow);
    await page.$eval('#settings-diagnostics', (el) => el.scrollIntoView({ block: 'start' }));
    await screenshot(page, 'settings-diagnostics');

    await page.click('#diag-copy');
    await page.waitForFunction(() => Array.from(document.querySelectorAll('.toast')).some((t) => t.textContent === 'Copied diagnostics report'));
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(copied, /^Kestrel Client \S+ diagnostics, /);
    assert.ok(copied.includes('~/AppData/Roaming/KestrelClient'), 'the data folder under ~');
    assert.ok(!copied.includes(home), 'no home folder');
    const word = new RegExp(`(^|[^A-Za-z0-9_.-])${user.replace(/[.*+?()[\]\\|{}$^]/g, '\\$&')}($|[^A-Za-z0-9_.-])`);
    assert.doesNotMatch(copied, word, 'no user name');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('Discord against a scripted host', () => {
  const ID = '1234567890123456789';
  const saves = (host) => host.calls.filter((call) => call.cmd === 'save_app_settings').map((call) => call.args.settings);
  const plate = (page) => page.evaluate(() => ({
    note: document.getElementById('discord-note').textContent,
    missing: !document.getElementById('discord-missing').hidden,
    switches: ['sw-discord', 'sw-discord-join', 'sw-discord-games'].map((id) => {
      const sw = document.getElementById(id);
      return `${sw.getAttribute('aria-checked')}${sw.disabled ? ' disabled' : ''}`;
    }),
  }));

  test('without an application id the plate says so; an id given turns the presence on, a bad one is refused', async () => {
    const status = { builtApplicationId: '', applicationIdKnown: false, enabled: false, deferred: false, connected: false, found: null, error: '' };
    const host = backend({}, { get_discord_status: () => status });
    const { page, problems } = await shared.open({ host });
    const toasts = await watchToasts(page);
    await started(page);
    await showSettings(page);
    await page.waitForFunction(() => document.getElementById('discord-note').textContent === 'No application id');
    assert.deepEqual(await plate(page), { note: 'No application id', missing: true, switches: ['false disabled', 'false disabled', 'false disabled'] });

    await page.fill('#discord-app-id', '12ab');
    await page.press('#discord-app-id', 'Enter');
    await toasts.wait('A Discord application id is up to 20 digits.');
    assert.equal(saves(host).length, 0, 'nothing saved');

    Object.assign(status, { applicationIdKnown: true, enabled: true, connected: true, found: '/run/user/1000/discord-ipc-0' });
    await page.fill('#discord-app-id', ID);
    await page.press('#discord-app-id', 'Enter');
    await until(() => saves(host).length === 1, 'the id saved');
    assert.equal(saves(host)[0].discordApplicationId, ID);
    await page.waitForFunction(() => document.getElementById('discord-note').textContent === 'Connected');
    // On by default, joining off by default, games' own lines on by default.
    assert.deepEqual(await plate(page), { note: 'Connected', missing: false, switches: ['true', 'false', 'true'] });

    await page.click('#sw-discord-join');
    await until(() => saves(host).length === 2, 'joining allowed');
    assert.equal(saves(host)[1].discordAllowJoin, true);
    await page.click('#sw-discord');
    await until(() => saves(host).length === 3, 'turned off');
    assert.equal(saves(host)[2].discordPresence, false);
    assert.deepEqual(await plate(page), { note: 'Off', missing: false, switches: ['false', 'true disabled', 'true disabled'] });
    assert.deepEqual(problems, []);
    await page.close();
  });
});
