// Visual regression: each screen, the dialogs and the pill view of the page alone (its browser
// sample, the bundled font) compared with the reference pictures in tests/e2e/reference.
// `./kestrel screenshots` writes new references on purpose (KESTREL_UPDATE_REFERENCES=1).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import pixelmatch from 'pixelmatch';
import { PNG } from 'pngjs';

import { FULL, PILL, screenshot, SCREENSHOTS, sharedBrowser } from './rig.mjs';

const REFERENCES = path.join(path.dirname(fileURLToPath(import.meta.url)), 'reference');
const UPDATE = process.env.KESTREL_UPDATE_REFERENCES === '1';
// Anti-aliasing and sub-pixel text may move a little between runs; a changed control does not hide
// in 0.2 % of the window.
const MAX_CHANGED = 0.002;
const SAMPLE_DATA_DIR = 'C:\\Users\\Player\\AppData\\Roaming\\KestrelClient';

const shared = sharedBrowser();

async function openSample(viewport = FULL) {
  const opened = await shared.open({ viewport });
  await opened.page.waitForFunction((dir) => document.getElementById('data-dir').textContent === dir, SAMPLE_DATA_DIR);
  return opened;
}

async function showTab(page, tab) {
  await page.click(`#tab-${tab}`);
  await page.waitForFunction((t) => {
    const shown = Array.from(document.querySelectorAll('.screen[data-page]')).filter((s) => !s.hidden);
    return shown.length === 1 && shown[0].dataset.page === t;
  }, tab);
}

function compare(name, file) {
  const reference = path.join(REFERENCES, `${name}.png`);
  if (UPDATE) {
    fs.mkdirSync(REFERENCES, { recursive: true });
    fs.copyFileSync(file, reference);
    return;
  }
  assert.ok(fs.existsSync(reference), `no reference picture ${reference}: run ./kestrel screenshots`);
  const expected = PNG.sync.read(fs.readFileSync(reference));
  const actual = PNG.sync.read(fs.readFileSync(file));
  assert.deepEqual([actual.width, actual.height], [expected.width, expected.height], `${name}: size changed`);
  const diff = new PNG({ width: expected.width, height: expected.height });
  const changed = pixelmatch(expected.data, actual.data, diff.data, expected.width, expected.height, { threshold: 0.1 });
  const share = changed / (expected.width * expected.height);
  if (share > MAX_CHANGED) {
    const diffFile = path.join(SCREENSHOTS, `visual-diff-${name}.png`);
    fs.writeFileSync(diffFile, PNG.sync.write(diff));
    assert.fail(`${name}: ${changed} pixels (${(share * 100).toFixed(2)} %) differ from the reference; see ${diffFile} and ${file}`);
  }
}

const VIEWS = [
  ...['home', 'packs', 'dlss5', 'engine', 'mods', 'settings'].map((tab) => ({
    name: `screen-${tab}`,
    show: (page) => showTab(page, tab),
  })),
  {
    name: 'dialog-catalog',
    show: async (page) => {
      await showTab(page, 'packs');
      await page.keyboard.press('Control+k');
      await page.fill('#qf-input', 'catalog');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.getElementById('catalog-dialog').open);
    },
  },
  {
    name: 'dialog-audit',
    show: async (page) => {
      await page.keyboard.press('Control+k');
      await page.fill('#qf-input', 'audit');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.getElementById('audit-dialog').open);
    },
  },
  {
    name: 'dialog-mod-studio',
    show: async (page) => {
      await showTab(page, 'mods');
      await page.click('#page-mods button:text-is("Customize")');
      await page.waitForFunction(() => document.getElementById('mod-studio-dialog').open);
    },
  },
  {
    name: 'dialog-quick-find',
    show: async (page) => {
      await page.keyboard.press('Control+k');
      await page.waitForFunction(() => document.getElementById('cmd-palette').open);
    },
  },
  {
    name: 'dialog-recent-servers',
    show: async (page) => {
      await page.click('#session-badge');
      await page.waitForFunction(() => document.getElementById('recent-dialog').open && document.querySelectorAll('#recent-list .recent-row').length === 4);
    },
  },
  {
    name: 'pill',
    viewport: PILL,
    show: async (page) => {
      await page.keyboard.press('Control+Shift+P');
      await page.waitForFunction(() => !document.getElementById('pill-shell').hidden);
    },
  },
];

for (const view of VIEWS) {
  test(view.name, async () => {
    const { page, problems } = await openSample(view.viewport);
    await view.show(page);
    const file = await screenshot(page, `visual-${view.name}`);
    compare(view.name, file);
    assert.deepEqual(problems, []);
    await page.close();
  });
}
