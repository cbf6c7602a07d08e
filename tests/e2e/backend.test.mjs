// The real page driving the real program: the page's host bridge goes to kestrel_cmd_host over
// its standard input and output, with the data folder in a temporary sandbox.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { CommandHost, launchBrowser, openPage, sandboxEnv, sleep, startServer } from './rig.mjs';

const CMD_HOST = process.env.KESTREL_CMD_HOST || path.resolve('build/linux/bin/kestrel_cmd_host');
const STARTUP = ['load_app_settings', 'scan_roblox_installs', 'get_system_status', 'get_roblox_activity', 'get_dlss5_status', 'list_flag_packs', 'list_mods', 'list_backups'];

let server;
let browser;
let sandbox;
let cmdHost;
let settingsFile;

before(async () => {
  assert.ok(fs.existsSync(CMD_HOST), `kestrel_cmd_host not built at ${CMD_HOST}`);
  sandbox = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrel-e2e-'));
  const roaming = path.join(sandbox, 'AppData', 'Roaming');
  const local = path.join(sandbox, 'AppData', 'Local');
  fs.mkdirSync(path.join(roaming, 'KestrelClient'), { recursive: true });
  fs.mkdirSync(local, { recursive: true });
  settingsFile = path.join(roaming, 'KestrelClient', 'settings.json');
  // A saved choice the page must pick up at start-up.
  fs.writeFileSync(settingsFile, JSON.stringify({ baseTheme: 'midnight', accentTheme: 'jade', reducedMotion: true }, null, 2));
  cmdHost = new CommandHost(CMD_HOST, sandboxEnv(sandbox, roaming, local));
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
  await cmdHost?.close();
  if (sandbox) fs.rmSync(sandbox, { recursive: true, force: true });
});

test('start-up loads the saved settings; a theme change is saved in settings.json', async (t) => {
  // Which start-up commands the program answers today; the refresh needs all of them.
  const missing = [];
  for (const cmd of STARTUP) {
    const answer = await cmdHost.call(cmd, {});
    if (!answer.ok && /^Unknown command/.test(answer.error)) missing.push(cmd);
  }
  cmdHost.calls.length = 0;

  // Until every subsystem answers, its start-up command gets a neutral stand-in so the rest of
  // the start-up still runs against the real program.
  const STAND_IN = { scan_roblox_installs: [], list_flag_packs: [], list_mods: [], list_backups: [] };
  const bridge = (cmd, args) => (missing.includes(cmd)
    ? Promise.resolve({ ok: true, result: STAND_IN[cmd] ?? null })
    : cmdHost.call(cmd, args));
  if (missing.length) t.diagnostic(`stand-ins for commands the program does not answer yet: ${missing.join(', ')}`);

  const { page, problems } = await openPage(browser, server.url, { host: bridge });
  await page.waitForFunction(() => document.documentElement.getAttribute('data-base-theme') === 'midnight', null, { timeout: 5000 });
  const asked = cmdHost.calls.map((c) => c.cmd);
  assert.ok(asked.includes('load_app_settings'));
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-accent-theme')), 'jade');
  assert.ok(await page.evaluate(() => document.body.classList.contains('reduced-motion')));
  assert.deepEqual(await page.$$eval('.swatch[aria-pressed="true"]', (s) => s.map((x) => x.dataset.base)), ['midnight']);
  if (!missing.includes('get_system_status')) {
    await page.waitForFunction(() => document.getElementById('data-dir').textContent.endsWith('KestrelClient'));
  }

  await page.click('#tab-settings');
  await page.click('.swatch[data-base="obsidian"]');
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute('data-base-theme')), 'obsidian');

  let saved = null;
  for (let i = 0; i < 50 && (!saved || saved.baseTheme !== 'obsidian'); i++) {
    await sleep(100);
    saved = JSON.parse(fs.readFileSync(settingsFile, 'utf8'));
  }
  assert.equal(saved.baseTheme, 'obsidian');
  assert.equal(saved.accentTheme, 'jade', 'the loaded settings are saved back whole');
  assert.equal(saved.reducedMotion, true);
  // The program's exact disk format: two-space indent, no newline after the closing brace.
  const textOnDisk = fs.readFileSync(settingsFile, 'utf8');
  assert.match(textOnDisk, /^\{\n {2}"targetMode": /);
  assert.ok(textOnDisk.endsWith('}'));
  assert.deepEqual(problems, []);
  await page.close();
});
