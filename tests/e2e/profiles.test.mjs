// Deleting a profile on the Packs screen, through the real program: no confirmation, a few
// seconds of "Undo" that writes the file back, and the selection staying where it was.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { started } from './fixtures.mjs';
import { sharedBrowser, startDemoBackend } from './rig.mjs';

const shared = sharedBrowser();

describe('deleting a profile', () => {
  let demo;
  before(async () => {
    demo = await startDemoBackend();
  });
  after(async () => {
    await demo?.close();
  });

  const packFile = (id) => path.join(demo.dataDir, 'packs', `${id}.json`);
  const withoutStamp = (text) => ({ ...JSON.parse(text), updatedAt: null });
  const list = (page) => page.$$eval('#packs-list .pack-row', (rows) => rows.map((r) => `${r.querySelector('.row-title').textContent}${r.getAttribute('aria-current') ? ' *' : ''}`));
  const undoToast = (page, name) => page.waitForFunction((n) => Array.from(document.querySelectorAll('.toast')).find((t) => t.textContent === `Deleted ${n}` && t.querySelector('.toast-action[aria-label="Undo"]')), name, { timeout: 15000 });

  test('offers Undo, which brings the file back as it was; the selection stays in its place', async () => {
    const { page, problems } = await shared.open({ host: demo.bridge });
    await started(page, demo.dataDir);
    await page.click('#tab-packs');
    // The middle one of the three presets.
    await page.click('#packs-list .pack-row:nth-child(2)');
    await page.waitForFunction(() => document.querySelector('#packs-list .pack-row:nth-child(2)').getAttribute('aria-current') === 'true');
    assert.deepEqual(await list(page), ['Clean Visuals', 'Competitive TSB *', 'Ultra Low Latency']);
    const before = fs.readFileSync(packFile('competitive-tsb'), 'utf8');

    await page.click('#pack-delete');
    await undoToast(page, 'Competitive TSB');
    assert.equal(fs.existsSync(packFile('competitive-tsb')), false, 'deleted at once');
    // The row that took its place is the active one, not the list's first.
    assert.deepEqual(await list(page), ['Clean Visuals', 'Ultra Low Latency *']);
    assert.equal(await page.$eval('#pack-name', (el) => el.value), 'Ultra Low Latency');

    await page.click('.toast-action');
    await page.waitForFunction(() => Array.from(document.querySelectorAll('.toast')).some((t) => t.textContent === 'Restored Competitive TSB'), null, { timeout: 15000 });
    assert.deepEqual(await list(page), ['Clean Visuals', 'Competitive TSB *', 'Ultra Low Latency']);
    // Every field as it was; the program stamps each save with its time.
    assert.deepEqual(withoutStamp(fs.readFileSync(packFile('competitive-tsb'), 'utf8')), withoutStamp(before));
    const listed = (await demo.host.call('list_flag_packs')).result.map((p) => p.name);
    assert.deepEqual(listed, ['Clean Visuals', 'Competitive TSB', 'Ultra Low Latency']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('without Undo the profile stays deleted', async () => {
    const { page } = await shared.open({ host: demo.bridge });
    await started(page, demo.dataDir);
    await page.click('#tab-packs');
    await page.click('#packs-list .pack-row:nth-child(3)');
    await page.waitForFunction(() => document.querySelector('#packs-list .pack-row:nth-child(3)').getAttribute('aria-current') === 'true');
    await page.click('#pack-delete');
    await undoToast(page, 'Ultra Low Latency');
    // The last row gone: the one before it takes the selection.
    assert.deepEqual(await list(page), ['Clean Visuals', 'Competitive TSB *']);
    // The notice leaves by itself; nothing comes back.
    await page.waitForFunction(() => !document.querySelector('.toast-action'), null, { timeout: 20000 });
    assert.equal(fs.existsSync(packFile('ultra-low-latency')), false);
    await page.close();
  });
});
