// The browser test rig: serves the page from the source tree on loopback, drives Debian's
// Chromium through playwright-core, and gives the page a host bridge of the test's choosing —
// a scripted fake in Node, or the real command registry through kestrel_cmd_host.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '..', '..');
export const UI_DIR = process.env.KESTREL_UI_DIR || path.join(ROOT, 'ui');
export const SCREENSHOTS = process.env.KESTREL_SCREENSHOTS || path.join(ROOT, 'build', 'screenshots');
const CHROMIUM = process.env.KESTREL_CHROMIUM || '/usr/bin/chromium';

export const FULL = { width: 1040, height: 660 };
export const PILL = { width: 312, height: 48 };

// Flags this machine needs: no sandbox (containers), no GPU, nothing that phones home.
const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.svg': 'image/svg+xml',
};

// A static file server for the page folder on 127.0.0.1 and an ephemeral port.
export async function startServer(root = UI_DIR) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const rel = decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname);
    const file = path.resolve(root, `.${rel}`);
    if (!file.startsWith(root + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    fs.readFile(file, (err, data) => {
      if (err) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store' });
      res.end(data);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/index.html`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

export async function launchBrowser() {
  if (!fs.existsSync(path.join(UI_DIR, 'assets', 'montserrat.woff2'))) {
    throw new Error('ui/assets/montserrat.woff2 is missing: run ./kestrel deps');
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrel-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: FULL,
    deviceScaleFactor: 1,
    // The page's texts and times must not follow the machine's own settings.
    locale: 'en-US',
    timezoneId: 'UTC',
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// One page server and one browser for the whole test file that calls this at its top: started
// before its first test and closed after its last. Their handles are on the object answered, and
// `shared.open(options)` opens the page in them (openPage's options).
export function sharedBrowser() {
  const shared = {
    server: null,
    browser: null,
    open: (options) => openPage(shared.browser, shared.server.url, options),
  };
  before(async () => {
    shared.server = await startServer();
    shared.browser = await launchBrowser();
  });
  after(async () => {
    await shared.browser?.close();
    await shared.server?.close();
  });
  return shared;
}

// Opens the page. `host`, when given, is an async function (cmd, args) → { ok, result } or
// { ok: false, error } that answers the page's commands; window operations are recorded in
// `windowCalls`; `traits`, when given, is what the host says its window draws. Console errors,
// page errors and CSP violations are collected in `problems`.
export async function openPage(browser, url, { host = null, viewport = FULL, traits = undefined } = {}) {
  const page = await browser.context.newPage();
  await page.setViewportSize(viewport);
  const problems = [];
  const windowCalls = [];
  page.on('console', (msg) => {
    if (msg.type() === 'error') problems.push(`console: ${msg.text()}`);
  });
  page.on('pageerror', (err) => problems.push(`page error: ${err.message}`));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      console.error(`CSP violation: ${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  if (host) {
    await page.exposeFunction('__kestrelTestInvoke', (cmd, args) => host(cmd, args));
    await page.exposeFunction('__kestrelTestWindow', (op) => { windowCalls.push(op); });
    await page.addInitScript((hostTraits) => {
      const op = (name) => () => { window.__kestrelTestWindow(name); };
      window.kestrelHost = {
        ...(hostTraits ? { traits: hostTraits } : {}),
        core: {
          invoke: (cmd, args) => window.__kestrelTestInvoke(cmd, args).then((answer) =>
            (answer.ok ? answer.result : Promise.reject(answer.error))),
        },
        window: {
          minimize: op('minimize'),
          toggleMaximize: op('toggleMaximize'),
          maximize: op('maximize'),
          unmaximize: op('unmaximize'),
          close: op('close'),
          startDragging: op('startDragging'),
        },
      };
    }, traits);
  }
  await page.goto(url);
  await page.evaluate(() => document.fonts.ready);
  return { page, problems, windowCalls };
}

// A scripted host in Node. `answers` maps a command to a value, to a function of the arguments,
// or to { error } for a failure; anything else answers null. Every call is logged in `calls`.
export function fakeHost(answers = {}) {
  const calls = [];
  const host = async (cmd, args) => {
    calls.push({ cmd, args });
    let answer = Object.prototype.hasOwnProperty.call(answers, cmd) ? answers[cmd] : null;
    if (typeof answer === 'function') answer = await answer(args);
    if (answer && typeof answer === 'object' && !Array.isArray(answer) && Object.keys(answer).length === 1 && 'error' in answer) {
      return { ok: false, error: answer.error };
    }
    return { ok: true, result: answer === undefined ? null : answer };
  };
  host.calls = calls;
  host.answers = answers;
  return host;
}

// kestrel_cmd_host as a child process: one JSON request per line in, one answer per line out.
export class CommandHost {
  constructor(binary, env) {
    this.child = spawn(binary, [], { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'inherit'] });
    this.pending = new Map();
    this.nextId = 1;
    this.calls = [];
    readline.createInterface({ input: this.child.stdout }).on('line', (line) => {
      const answer = JSON.parse(line);
      const waiter = this.pending.get(answer.id);
      if (!waiter) return;
      this.pending.delete(answer.id);
      waiter(answer.ok ? { ok: true, result: answer.result } : { ok: false, error: answer.error });
    });
    this.exited = new Promise((resolve) => this.child.on('exit', resolve));
  }

  call(cmd, args = {}) {
    const id = this.nextId++;
    this.calls.push({ cmd, args });
    return new Promise((resolve) => {
      this.pending.set(id, resolve);
      this.child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  }

  async close() {
    this.child.stdin.end();
    await this.exited;
  }
}

export async function screenshot(page, name) {
  fs.mkdirSync(SCREENSHOTS, { recursive: true });
  const file = path.join(SCREENSHOTS, `${name}.png`);
  // Let screen, dialog and toast animations settle; the window's rounded corners stay transparent.
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => null))));
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.screenshot({ path: file, omitBackground: true });
  return file;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The real program on a demo-like sandbox: tests/tools/make_demo.sh builds two installations with
// the simulated game client, stock content files, the IXP cache and an earlier session's log; the
// data folder starts empty. `picks` are the scripted file-dialog answers (KESTREL_TEST_PICKS).
// Returns { host, bridge, sandbox, roaming, local, dataDir, versions, close }, where `bridge` is the
// function to pass as openPage's `host` and `versions` the two version folders, newer first.
// The environment of a kestrel_cmd_host kept inside `sandbox`: its data folder under `roaming`,
// game folders under `local`, no file dialog answers, and lookups (the demo's game servers have
// public addresses) sent to a closed loopback port, never to the real services.
export function sandboxEnv(sandbox, roaming, local) {
  return {
    APPDATA: roaming,
    LOCALAPPDATA: local,
    XDG_DATA_HOME: path.join(sandbox, 'xdg'),
    // The desktop's defaults (mimeapps.list) of the sandbox's own, never the developer's.
    XDG_CONFIG_HOME: path.join(sandbox, 'xdg-config'),
    ProgramFiles: path.join(sandbox, 'pf'),
    'ProgramFiles(x86)': path.join(sandbox, 'pf86'),
    WINEPREFIX: path.join(sandbox, 'wine'),
    // No Sober of the machine's own: its per-user folder lies below HOME.
    HOME: path.join(sandbox, 'no-home'),
    KESTREL_TEST_PICKS: '[]',
    KESTREL_TEST_GEO_HOST: '127.0.0.1:9',
    KESTREL_TEST_GAMES_HOST: '127.0.0.1:9',
    KESTREL_TEST_SETTINGS_HOST: '127.0.0.1:9',
  };
}

export const CMD_HOST = process.env.KESTREL_CMD_HOST || path.join(ROOT, 'build', 'linux', 'bin', 'kestrel_cmd_host');

// `sober`: the program sees the demo's Sober too (HOME and XDG_DATA_HOME are the sandbox's home
// folder's, where make_demo.sh put it and where the stand-in flatpak looks for it).
export async function startDemoBackend({ picks = [], env = {}, sober = false } = {}) {
  if (!fs.existsSync(CMD_HOST)) throw new Error(`kestrel_cmd_host not built at ${CMD_HOST}`);
  const sandbox = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrel-demo-'));
  const bin = path.dirname(CMD_HOST);
  await new Promise((resolve, reject) => {
    const child = spawn(path.join(ROOT, 'tests', 'tools', 'make_demo.sh'), [sandbox, bin], { stdio: ['ignore', 'ignore', 'inherit'] });
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`make_demo.sh exited with ${code}`))));
  });
  const roaming = path.join(sandbox, 'AppData', 'Roaming');
  const local = path.join(sandbox, 'AppData', 'Local');
  const host = new CommandHost(CMD_HOST, {
    ...sandboxEnv(sandbox, roaming, local),
    PATH: `${path.join(bin, 'demo-bin')}:${process.env.PATH}`,
    KESTREL_TEST_PICKS: JSON.stringify(picks),
    ...(sober ? { HOME: path.join(sandbox, 'home'), XDG_DATA_HOME: path.join(sandbox, 'home', '.local', 'share') } : {}),
    ...env,
  });
  return {
    host,
    bridge: (cmd, args) => host.call(cmd, args),
    sandbox,
    roaming,
    local,
    dataDir: path.join(roaming, 'KestrelClient'),
    sober: path.join(sandbox, 'home', '.var', 'app', 'org.vinegarhq.Sober'),
    versions: [
      path.join(local, 'Roblox', 'Versions', 'version-2a5b8c1d9e0f4a37'),
      path.join(local, 'Bloxstrap', 'Versions', 'version-6c1e0f3b7a9d2e58'),
    ],
    async close() {
      // A game the test left running goes with the sandbox.
      await host.call('close_roblox_client', {}).catch(() => null);
      await host.close();
      fs.rmSync(sandbox, { recursive: true, force: true });
    },
  };
}
