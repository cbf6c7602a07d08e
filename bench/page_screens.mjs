#!/usr/bin/env node
// A screen's first show after start: for each screen but the Overview (the one the page opens
// on), a fresh page on the demo sandbox, backed by the real kestrel_cmd_host, waits until its
// start-up calls are answered, then presses the screen's tab and times until the first frame
// that shows the screen has been painted. The figure is the slowest screen's median, held to the
// 220 ms of the screen's entering motion; it includes the 88 ms the leaving screen takes, so it
// is the whole wait a user sees from the press. Beside it, in the same page, the same screen
// shown again after going back to the Overview: what a show costs once everything the screen
// needs has been loaded and laid out before, so that a loaded machine shows in both alike.
//
//   node bench/page_screens.mjs [path/to/kestrel_cmd_host]     (or KESTREL_CMD_HOST)
//
// Prints one JSON object on stdout: {"figures":[{"name", "ours_ms", "limit_ms" or "baseline_ms",
// "note"}]}; progress goes to stderr.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

if (process.argv[2]) process.env.KESTREL_CMD_HOST = path.resolve(process.argv[2]);
const { CMD_HOST, CommandHost, ROOT, launchBrowser, openPage, sandboxEnv, startServer } = await import('../tests/e2e/rig.mjs');
const { median } = await import('./support.mjs');

const RUNS = Number(process.env.KESTREL_BENCH_RUNS || 5);
const LIMIT_MS = 220;
const SCREENS = ['packs', 'dlss5', 'engine', 'mods', 'settings'];

if (!fs.existsSync(CMD_HOST)) {
  console.error(`kestrel_cmd_host not found at ${CMD_HOST}`);
  process.exit(2);
}

// The demo sandbox (installations, stock files, earlier sessions), so that each screen has what
// a user's would show. Nothing here starts the game.
const sandbox = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrel-bench-screens-'));
const bin = path.dirname(CMD_HOST);
await new Promise((resolve, reject) => {
  const child = spawn(path.join(ROOT, 'tests', 'tools', 'make_demo.sh'), [sandbox, bin], { stdio: ['ignore', 'ignore', 'inherit'] });
  child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`make_demo.sh exited with ${code}`))));
});
const cmdHost = new CommandHost(CMD_HOST, sandboxEnv(sandbox, path.join(sandbox, 'AppData', 'Roaming'), path.join(sandbox, 'AppData', 'Local')));
const server = await startServer();
const browser = await launchBrowser();

// The bridge counts the calls under way, so that a start is known to be over when none is left.
let pending = 0;
const bridge = async (cmd, args) => {
  pending += 1;
  try {
    return await cmdHost.call(cmd, args);
  } finally {
    pending -= 1;
  }
};

async function settled(page) {
  await page.waitForFunction(() => document.querySelector('#tab-home[aria-selected="true"]') !== null, null, { timeout: 60000 });
  const until = Date.now() + 60000;
  while (pending > 0 && Date.now() < until) await new Promise((r) => setTimeout(r, 5));
  // Two frames: whatever the answers changed has been laid out and painted.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

// From the tab's press until the first painted frame in which the screen is shown.
const showTime = (page, tab) => page.evaluate((name) => new Promise((resolve, reject) => {
  const section = document.querySelector(`.screen[data-page="${name}"]`);
  const pressed = performance.now();
  const shown = () => {
    watch.disconnect();
    // The first callback runs before the frame that shows the screen is painted, the second
    // after it.
    requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - pressed)));
  };
  const watch = new MutationObserver(() => {
    if (!section.hidden) shown();
  });
  watch.observe(section, { attributes: true, attributeFilter: ['hidden'] });
  setTimeout(() => reject(new Error(`${name} was not shown within 10 s`)), 10000);
  document.getElementById(`tab-${name}`).click();
}), tab);

try {
  const first = Object.fromEntries(SCREENS.map((s) => [s, []]));
  const again = Object.fromEntries(SCREENS.map((s) => [s, []]));
  // One warm-up start (the browser's own caches), not counted.
  for (let run = -1; run < RUNS; run += 1) {
    for (const screen of SCREENS) {
      const { page, problems } = await openPage(browser, server.url, { host: bridge });
      await settled(page);
      const firstMs = await showTime(page, screen);
      await showTime(page, 'home');
      await settled(page);
      const againMs = await showTime(page, screen);
      if (problems.length) throw new Error(`the page reported problems:\n${problems.join('\n')}`);
      if (run >= 0) {
        first[screen].push(firstMs);
        again[screen].push(againMs);
      }
      await page.close();
    }
    if (run >= 0) {
      console.error(`run ${run + 1}: ${SCREENS.map((s) => `${s} ${first[s][run].toFixed(0)} (again ${again[s][run].toFixed(0)}) ms`).join(', ')}`);
    }
  }
  const medians = SCREENS.map((s) => [s, median(first[s]), median(again[s])]);
  const [slowest, worst, worstAgain] = medians.reduce((a, b) => (b[1] > a[1] ? b : a));
  const figures = [
    {
      name: 'screen_first_show',
      ours_ms: Number(worst.toFixed(2)),
      limit_ms: LIMIT_MS,
      note: `slowest: ${slowest}; medians ${medians.map(([s, ms]) => `${s} ${ms.toFixed(0)}`).join(', ')} ms (press to first painted frame, the 88 ms leave included)`,
    },
    {
      name: 'screen_first_show_vs_shown_again',
      ours_ms: Number(worst.toFixed(2)),
      baseline_ms: Number(worstAgain.toFixed(2)),
      note: `${slowest}, first show beside the same screen shown again in the same page; medians again ${medians.map(([s, , ms]) => `${s} ${ms.toFixed(0)}`).join(', ')} ms`,
    },
  ];
  process.stdout.write(`${JSON.stringify({ figures })}\n`);
} finally {
  await browser.close();
  await server.close();
  await cmdHost.close();
  fs.rmSync(sandbox, { recursive: true, force: true });
}
