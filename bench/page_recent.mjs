#!/usr/bin/env node
// The Recent servers dialog opened on a full history (200 sessions of 50 games, each game with its
// icon but a few, one of them live), in Chromium: from the press until the first painted frame
// that shows the rows, beside the floor measured in the same page: a plain dialog with no styles
// of its own showing the same 200 rows as plain text. Each press draws a list the dialog has not
// drawn before (the sessions' times move by a second), as after the history changed.
// The same again in a page whose host draws no backdrop filter (the Linux window), where the
// page blurs the window's parts behind an open dialog itself.
//
//   node bench/page_recent.mjs
//
// Prints {"figures":[{"name", "ours_ms", "baseline_ms", "note"}]} on stdout (medians); exits 1
// when the dialog shows another count of rows or icons than the history holds. Paths come from
// the environment, as for the browser tests: KESTREL_CHROMIUM, KESTREL_UI_DIR.
import zlib from 'node:zlib';

import { fakeHost, launchBrowser, openPage, startServer } from '../tests/e2e/rig.mjs';
import { median } from './support.mjs';

const GAMES = 50;
const ROWS = 200;
const NO_ICON_EVERY = 10;  // every tenth game has no icon: its initial on a tile
const WARMUP = 4;
const RUNS = Number(process.env.KESTREL_BENCH_RUNS || 25);

// ---- The history ---------------------------------------------------------------------------------

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// A 50×50 RGBA picture with a game's colours and some grain, as the game's icons are (a few KB).
function iconPng(seed) {
  const side = 50;
  let r = seed * 2654435761 >>> 0;
  const rand = () => {
    r = (r * 1664525 + 1013904223) >>> 0;
    return r >>> 24;
  };
  const rows = [];
  for (let y = 0; y < side; y++) {
    const line = Buffer.alloc(1 + side * 4);
    for (let x = 0; x < side; x++) {
      const o = 1 + x * 4;
      line[o] = (seed * 37 + x * 3 + (rand() & 31)) & 255;
      line[o + 1] = (seed * 91 + y * 4 + (rand() & 31)) & 255;
      line[o + 2] = (seed * 53 + (x + y) * 2 + (rand() & 31)) & 255;
      line[o + 3] = 255;
    }
    rows.push(line);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header[8] = 8;
  header[9] = 6;
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
  return `data:image/png;base64,${png.toString('base64')}`;
}

const NAMES = ['Arsenal', 'Blox Fruits', 'BedWars', 'Brookhaven RP', 'Adopt Me!', 'Tower of Hell', 'Murder Mystery 2',
  'Natural Disaster Survival', 'Work at a Pizza Place', 'Jailbreak'];
const REGIONS = ['Frankfurt, Germany', 'Amsterdam, Netherlands', 'London, United Kingdom', 'Paris, France', 'Ashburn, United States'];

// The program's answer: newest first, the newest live, each game played four times.
function history(now) {
  const games = Array.from({ length: GAMES }, (_, g) => ({
    placeId: String(1000000 + g * 7919),
    gameName: g < NAMES.length ? NAMES[g] : `${NAMES[g % NAMES.length]} ${Math.floor(g / NAMES.length) + 1}`,
    icon: g % NO_ICON_EVERY === NO_ICON_EVERY - 1 ? null : iconPng(g + 1),
  }));
  return Array.from({ length: ROWS }, (_, i) => {
    const game = games[(i * 7) % GAMES];
    const startedAt = now - 600 - i * 5400;
    return {
      placeId: game.placeId,
      jobId: `${String(i).padStart(8, '0')}-5b3d-4f08-a6e1-92d0c38b7f15`,
      gameName: game.gameName,
      iconId: game.icon ? `icon-${game.placeId}` : null,
      iconDataUrl: game.icon,
      iconPending: false,
      serverAddress: `128.116.${i % 250}.${(i * 13) % 250}`,
      region: REGIONS[i % REGIONS.length],
      startedAt,
      endedAt: i === 0 ? now : startedAt + 1200 + (i % 7) * 300,
      live: i === 0,
    };
  });
}

// ---- Timing in the page --------------------------------------------------------------------------

// Opens the page on a host whose list is the history, lets the dialog fetch and draw it once,
// then times presses of the badge against the plain dialog in turns.
async function measure(browser, server, traits) {
  const now = Math.floor(Date.now() / 1000);
  const sessions = history(now);
  let answered = 0;
  const host = fakeHost({
    load_app_settings: {},
    save_app_settings: (args) => args.settings,
    scan_roblox_installs: [],
    get_system_status: { dataDir: '/bench' },
    get_roblox_activity: { running: false, inGame: false, deniedFlags: [] },
    get_dlss5_status: { runtimeReady: false, active: false },
    list_flag_packs: [],
    list_mods: [],
    list_backups: [],
    // Answered once: later asks stay unanswered, so that no answer lands inside a timed press.
    list_recent_sessions: () => (answered++ ? new Promise(() => {}) : sessions),
  });
  const { page, problems } = await openPage(browser, server.url, { host, traits });
  await page.waitForFunction(() => document.getElementById('data-dir').textContent === '/bench', null, { timeout: 60000 });
  await page.click('#session-badge');
  await page.waitForFunction((n) => document.querySelectorAll('#recent-list .recent-row').length === n, ROWS, { timeout: 60000 });
  const shown = await page.evaluate(() => ({
    rows: document.querySelectorAll('#recent-list .recent-row').length,
    icons: document.querySelectorAll('#recent-list img.recent-icon').length,
  }));
  const wantIcons = sessions.filter((s) => s.iconDataUrl).length;
  if (shown.rows !== ROWS || shown.icons !== wantIcons) {
    throw new Error(`the dialog shows ${shown.rows} rows and ${shown.icons} icons, not ${ROWS} and ${wantIcons}`);
  }
  await page.keyboard.press('Escape');

  const samples = await page.evaluate(async ({ warmup, runs }) => {
    const { state } = await import('./core/state.js');
    const { openRecent } = await import('./screens/home/recent.js');
    const dialog = document.getElementById('recent-dialog');
    const painted = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const settle = async () => {
      await painted();
      await new Promise((r) => setTimeout(r, 50));
    };
    const rows = state.recent.slice();

    // The floor: a dialog with no class, the same rows as text in a scrolling box of the same size.
    const plain = document.createElement('dialog');
    plain.style.width = '620px';
    const box = document.createElement('div');
    box.style.maxHeight = '400px';
    box.style.overflowY = 'auto';
    plain.append(box);
    document.body.append(plain);
    const plainRows = (list) => list.map((s) => {
      const row = document.createElement('div');
      const title = document.createElement('div');
      title.textContent = s.gameName;
      const sub = document.createElement('div');
      sub.textContent = `${s.region} · ${s.startedAt} · ${s.endedAt - s.startedAt}`;
      row.append(title, sub);
      return row;
    });

    const ours = [];
    const floor = [];
    // The press's own work, before the page waits for a frame (the style and layout that
    // opening the dialog forces included): the frame clock rounds the figures up to whole frames.
    const ownOurs = [];
    const ownFloor = [];
    for (let i = 0; i < warmup + runs; i++) {
      // A list not drawn before: every session a second later or earlier than the last press's.
      const list = rows.map((s) => ({ ...s, startedAt: s.startedAt + (i % 2), endedAt: s.endedAt + (i % 2) }));

      state.recent = list;
      let t = performance.now();
      openRecent();
      const ownA = performance.now() - t;
      await painted();
      const a = performance.now() - t;
      dialog.close();
      await settle();

      t = performance.now();
      box.replaceChildren(...plainRows(list));
      plain.showModal();
      const ownB = performance.now() - t;
      await painted();
      const b = performance.now() - t;
      plain.close();
      await settle();

      if (i >= warmup) {
        ours.push(a);
        floor.push(b);
        ownOurs.push(ownA);
        ownFloor.push(ownB);
      }
    }
    return { ours, floor, ownOurs, ownFloor };
  }, { warmup: WARMUP, runs: RUNS });
  if (problems.length) throw new Error(`the page reported problems:\n${problems.join('\n')}`);
  await page.close();
  return samples;
}

const server = await startServer();
const browser = await launchBrowser();
let exitCode = 0;
try {
  const figures = [];
  for (const [name, traits, where] of [
    ['recent_dialog_200_rows', undefined, 'a window with a backdrop filter'],
    ['recent_dialog_200_rows_blur_behind', { backdropBlur: false }, 'the page blurring the window behind the dialog itself'],
  ]) {
    const { ours, floor, ownOurs, ownFloor } = await measure(browser, server, traits);
    const [a, b] = [median(ours), median(floor)];
    const own = `the press's own work ${median(ownOurs).toFixed(1)} ms beside ${median(ownFloor).toFixed(1)} ms`;
    console.error(`${name}: dialog ${a.toFixed(1)} ms, plain rows ${b.toFixed(1)} ms (medians of ${ours.length})`);
    figures.push({
      name,
      ours_ms: Number(a.toFixed(2)),
      baseline_ms: Number(b.toFixed(2)),
      note: `press to first painted frame, ${ROWS} rows of ${GAMES} games; ${where}; ${own}`,
    });
  }
  process.stdout.write(`${JSON.stringify({ figures })}\n`);
} catch (err) {
  console.error(err.stack || String(err));
  exitCode = 1;
} finally {
  await browser.close();
  await server.close();
}
process.exit(exitCode);
