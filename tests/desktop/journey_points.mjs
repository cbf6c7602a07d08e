// Measures where the desktop journey (journey.py) clicks and reads in the real window: the page
// with its built-in sample state in Chromium at the window's first size, 1040 × 660. Writes
// journey_points.json beside this file; run it again whenever the Overview or the Settings screen
// is laid out anew:
//
//   node tests/desktop/journey_points.mjs
//
// Points are the centres of the controls the journey clicks, areas the boxes it reads with OCR,
// both in page pixels from the window's top-left corner.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { FULL, launchBrowser, openPage, startServer } from '../e2e/rig.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const OUT = path.join(here, 'journey_points.json');

// name → [screen, selector]
const POINTS = {
  picker: ['home', '#install-picker'],
  newProfileName: ['home', '#home-new-profile'],
  createProfile: ['home', '#home-create-profile'],
  ruler360: ['home', '#home-fps-ruler .ruler-btn[data-fps="360"]'],
  launch: ['home', '#btn-launch'],
  settingsTab: ['home', '#tab-settings'],
  closeGame: ['settings', '#btn-close-game'],
  closeWindow: ['home', '#win-close'],
};
const AREAS = {
  session: ['home', '.launch-head'],
  profile: ['home', '.launch-profile'],
  installRow: ['home', '.install-row'],
  frameTarget: ['home', '.frame-target'],
  processRow: ['settings', '#process-row .row-main'],
  newProfileName: ['home', '#home-new-profile'],
};

async function measure(page, selector) {
  const box = await page.$eval(selector, (el) => {
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  });
  if (box.w < 1 || box.h < 1) throw new Error(`${selector} is not shown`);
  return box;
}

async function show(page, screen) {
  await page.click(`#tab-${screen}`);
  await page.waitForFunction((s) => {
    const el = document.querySelector(`.screen[data-page="${s}"]`);
    return el && !el.hidden && document.getAnimations().every((a) => a.playState !== 'running');
  }, screen, { timeout: 15000 });
}

const server = await startServer();
const browser = await launchBrowser();
try {
  const { page, problems } = await openPage(browser, server.url);
  const points = {};
  const areas = {};
  for (const screen of ['home', 'settings']) {
    await show(page, screen);
    for (const [name, [where, selector]] of Object.entries(POINTS)) {
      if (where !== screen) continue;
      const b = await measure(page, selector);
      points[name] = [Math.round(b.x + b.w / 2), Math.round(b.y + b.h / 2)];
    }
    for (const [name, [where, selector]] of Object.entries(AREAS)) {
      if (where !== screen) continue;
      const b = await measure(page, selector);
      areas[name] = [Math.floor(b.x), Math.floor(b.y), Math.ceil(b.w), Math.ceil(b.h)];
    }
  }
  if (problems.length) throw new Error(problems.join('\n'));
  // One entry a line, so a re-measure reads as a short diff.
  const block = (entries) => Object.entries(entries).map(([k, v]) => `    ${JSON.stringify(k)}: ${JSON.stringify(v)}`).join(',\n');
  const text = `{\n  "window": ${JSON.stringify([FULL.width, FULL.height])},\n  "points": {\n${block(points)}\n  },\n  "areas": {\n${block(areas)}\n  }\n}\n`;
  JSON.parse(text);
  fs.writeFileSync(OUT, text);
  console.log(`wrote ${OUT}`);
} finally {
  await browser.close();
  await server.close();
}
