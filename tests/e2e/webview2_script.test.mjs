// The script the Windows shell injects, run in Chromium (the engine WebView2 is made of) on the
// Windows shell's own origin, with a stand-in for the web view's message channel that carries the
// page's calls to the real program (kestrel_cmd_host) and answers the way the program's bridge
// does. What Wine cannot show without a WebView2 runtime: the real page starting up through this
// script, errors reaching the page unchanged, the resize band and the drag regions.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { CMD_HOST, launchBrowser, screenshot, startDemoBackend, startServer, UI_DIR } from './rig.mjs';

const ORIGIN = 'https://kestrel-client.invalid';
const SCRIPT_TOOL = process.env.KESTREL_HOST_SCRIPT || path.join(path.dirname(CMD_HOST), 'kestrel_host_script');
const STARTUP = ['load_app_settings', 'scan_roblox_installs', 'get_system_status', 'get_roblox_activity',
  'get_dlss5_status', 'list_flag_packs', 'list_mods', 'list_backups'];
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.png': 'image/png', '.woff2': 'font/woff2' };

let browser;
let backend;
let script;

before(async () => {
  assert.ok(fs.existsSync(SCRIPT_TOOL), `kestrel_host_script not built at ${SCRIPT_TOOL}`);
  script = execFileSync(SCRIPT_TOOL, ['webview2'], { encoding: 'utf8' });
  backend = await startDemoBackend();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await backend?.close();
});

// Waits for a condition of the test's own side (messages arrive from the page asynchronously).
async function until(condition, what) {
  for (let i = 0; i < 200; i++) {
    if (condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(`timed out waiting for ${what}`);
}

// Splits one page message as the program's bridge reads it.
function readMessage(text) {
  const parts = [];
  let rest = text;
  for (let i = 0; i < 3 && rest.includes('\n'); i++) {
    const cut = rest.indexOf('\n');
    parts.push(rest.slice(0, cut));
    rest = rest.slice(cut + 1);
  }
  parts.push(rest);
  return parts;
}

// Opens the page on the Windows shell's origin, with the web view's channel standing in.
// `answer(cmd, args)` gives { ok, result } or { ok, error }.
async function openOnWindowsOrigin(answer) {
  const page = await browser.context.newPage();
  const posted = [];
  const problems = [];
  page.on('pageerror', (err) => problems.push(err.message));
  page.on('console', (msg) => { if (msg.type() === 'error') problems.push(msg.text()); });
  await page.route(`${ORIGIN}/**`, (route) => {
    const rel = decodeURIComponent(new URL(route.request().url()).pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.resolve(UI_DIR, rel);
    if (!file.startsWith(UI_DIR + path.sep) || !fs.existsSync(file)) return route.fulfill({ status: 404, body: '' });
    return route.fulfill({ status: 200, contentType: TYPES[path.extname(file)] || 'application/octet-stream', body: fs.readFileSync(file) });
  });
  await page.exposeBinding('__webviewPost', async ({ page: p }, text) => {
    posted.push(text);
    const [kind, id, name, args] = readMessage(text);
    let data;
    if (kind === 'invoke') {
      const reply = await answer(JSON.parse(name), JSON.parse(args));
      data = reply.ok ? { id: Number(id), ok: true, result: reply.result } : { id: Number(id), ok: false, error: reply.error };
    } else if (kind === 'invoke-all') {
      // "invoke-all\n<id>\n<list>": the list is the rest of the message, whatever it holds.
      const list = JSON.parse(text.slice(text.indexOf('\n', kind.length + 1) + 1));
      const replies = [];
      for (const [cmd, callArgs] of list) replies.push(await answer(cmd, callArgs));
      data = { id: Number(id), ok: true, result: replies.map((r) => (r.ok ? { ok: true, result: r.result } : { ok: false, error: r.error })) };
    } else {
      return;
    }
    await p.evaluate((d) => window.__webviewDeliver(d), data);
  });
  await page.addInitScript(() => {
    const listeners = [];
    Object.defineProperty(window, '__webviewDeliver', {
      value: (data) => listeners.forEach((fn) => fn({ data })),
    });
    window.chrome = window.chrome || {};
    window.chrome.webview = {
      postMessage: (text) => { window.__webviewPost(text); },
      addEventListener: (type, fn) => { if (type === 'message') listeners.push(fn); },
      removeEventListener: () => {},
    };
  });
  await page.addInitScript({ content: script });
  await page.goto(`${ORIGIN}/index.html`);
  await page.evaluate(() => document.fonts.ready);
  return { page, posted, problems };
}

test('the page starts up on the real program through the Windows script', async () => {
  const { page, posted, problems } = await openOnWindowsOrigin((cmd, args) => backend.host.call(cmd, args));
  await page.waitForFunction(() => document.getElementById('data-dir')?.textContent.endsWith('KestrelClient'), null, { timeout: 15000 });
  await page.waitForFunction(() => !/Masterstrap/.test(document.getElementById('sb-install').textContent), null, { timeout: 15000 });
  const first = posted.slice(0, 8).map(readMessage);
  assert.deepEqual(first.map((m) => m[0]), Array(8).fill('invoke'));
  assert.deepEqual(first.map((m) => Number(m[1])), [1, 2, 3, 4, 5, 6, 7, 8]);
  assert.deepEqual(first.map((m) => JSON.parse(m[2])).sort(), [...STARTUP].sort());
  assert.ok(first.every((m) => m[3] === '{}'));
  await screenshot(page, 'webview2-script-startup');

  // Errors reach the page exactly as the program said them; answers as their JSON values.
  const outcome = await page.evaluate(async () => {
    const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: e }));
    return {
      missing: await settle(window.kestrelHost.core.invoke('remove_custom_install', {})),
      unknown: await settle(window.kestrelHost.core.invoke('no_such_command')),
      status: await settle(window.kestrelHost.core.invoke('get_system_status')),
    };
  });
  const direct = await backend.host.call('remove_custom_install', {});
  assert.equal(direct.ok, false);
  assert.equal(outcome.missing.error, direct.error);
  assert.equal(outcome.unknown.error, (await backend.host.call('no_such_command', {})).error);
  assert.equal(typeof outcome.status.ok.dataDir, 'string');

  // The poll's calls travel together, in one message of their own kind.
  await until(() => posted.some((m) => m.startsWith('invoke-all\n')), 'the first poll tick');
  const tick = posted.find((m) => m.startsWith('invoke-all\n'));
  const tickCalls = JSON.parse(tick.slice(tick.indexOf('\n', 'invoke-all'.length + 1) + 1));
  assert.deepEqual(tickCalls.map(([cmd]) => cmd), ['get_roblox_activity', 'get_dlss5_status', 'take_game_link']);
  const listed = await page.evaluate(() => window.kestrelHost.core.invokeAll([['get_system_status'], ['remove_custom_install', {}]]));
  assert.equal(listed.length, 2);
  assert.equal(typeof listed[0].value.dataDir, 'string');
  assert.deepEqual(listed[1], { ok: false, error: direct.error });
  // WebView2 composites: its backdrop filters blur, and the page leaves that to them.
  assert.deepEqual(await page.evaluate(() => window.kestrelHost.traits), { backdropBlur: true });
  assert.deepEqual(problems, []);
  await page.close();
});

test('presses on the window edge resize it; drag regions drag it; the page keeps its double click', async () => {
  const { page, posted, problems } = await openOnWindowsOrigin(async () => ({ ok: true, result: null }));
  const windowMessages = () => posted.filter((m) => m.startsWith('window\n'));
  await page.evaluate(() => {
    window.__pagePresses = 0;
    document.addEventListener('mousedown', () => { window.__pagePresses += 1; });
  });
  const cursor = () => page.evaluate(() => document.documentElement.style.getPropertyValue('cursor'));

  // The 5-pixel band shows the resize pointer; inside it does not.
  await page.mouse.move(2, 300);
  assert.equal(await cursor(), 'ew-resize');
  await page.mouse.move(1037, 657);
  assert.equal(await cursor(), 'nwse-resize');
  await page.mouse.move(520, 4);
  assert.equal(await cursor(), 'ns-resize');
  await page.mouse.move(520, 5);
  assert.equal(await cursor(), '');

  // A press on the band goes to the window, not to the page.
  await page.mouse.move(1, 1);
  await page.mouse.down();
  await page.mouse.up();
  await until(() => windowMessages().length > 0, 'the resize request');
  assert.deepEqual(windowMessages(), ['window\nstartResizing\nnw']);
  assert.equal(await page.evaluate(() => window.__pagePresses), 0);

  // Once the window is fixed (the pill) or maximised the band is gone.
  await page.evaluate(() => window.__webviewDeliver({ frame: { resizable: false } }));
  await page.mouse.move(2, 300);
  assert.equal(await cursor(), '');
  await page.mouse.down();
  await page.mouse.up();
  assert.deepEqual(windowMessages(), ['window\nstartResizing\nnw']);
  await page.evaluate(() => window.__webviewDeliver({ frame: { resizable: true } }));

  // Pressing on the top bar and moving drags the window; a double click stays with the page,
  // which toggles maximise itself.
  const bar = await page.locator('#topbar .brand').boundingBox();
  const x = bar.x + bar.width / 2;
  const y = bar.y + bar.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + 20, y + 10, { steps: 4 });
  await page.mouse.up();
  await page.mouse.dblclick(x, y);
  await until(() => windowMessages().length >= 3, 'the drag and maximise requests');
  assert.deepEqual(windowMessages().slice(1), ['window\nstartDragging', 'window\ntoggleMaximize']);
  assert.deepEqual(problems, []);
  await page.close();
});

test('the script serves no other origin', async () => {
  const server = await startServer();
  const page = await browser.context.newPage();
  await page.addInitScript(() => {
    window.chrome = window.chrome || {};
    window.chrome.webview = { postMessage: () => {}, addEventListener: () => {} };
  });
  await page.addInitScript({ content: script });
  await page.goto(server.url);
  assert.equal(await page.evaluate(() => typeof window.kestrelHost), 'undefined');
  await page.close();
  await server.close();
});
