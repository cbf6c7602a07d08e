// The page's browser sample against the real program: what the sample answers where nothing is
// stored yet (the settings, the preset packs, the mod categories) is what the program answers on an
// empty data folder, so the page opened without the program shows the program's defaults.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { launchBrowser, openPage, startDemoBackend, startServer } from './rig.mjs';

let server;
let browser;
let backend;

before(async () => {
  backend = await startDemoBackend();
  server = await startServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
  await backend?.close();
});

async function program(cmd, args = {}) {
  const answer = await backend.host.call(cmd, args);
  assert.ok(answer.ok, `${cmd}: ${answer.error}`);
  return answer.result;
}

test('the sample answers the program\'s defaults', async () => {
  const { page, problems } = await openPage(browser, server.url);
  const sample = await page.evaluate(async () => {
    const call = window.kestrelPage.sample;
    return {
      settings: await call('load_app_settings'),
      saved: await call('save_app_settings', { settings: {} }),
      packs: await call('list_flag_packs'),
      mods: await call('list_mods'),
      dlss5: await call('get_dlss5_status'),
      discord: await call('get_discord_status'),
    };
  });
  await page.close();
  assert.deepEqual(problems, []);

  const settings = await program('load_app_settings');
  assert.deepEqual(sample.settings, settings, 'load_app_settings');
  assert.deepEqual(sample.saved, await program('save_app_settings', { settings: {} }), 'an empty record saved');

  // The store is seeded with the presets; their stamps are the moment of seeding.
  const stampless = (packs) => packs.map(({ updatedAt, ...pack }) => pack);
  assert.deepEqual(stampless(sample.packs), stampless(await program('list_flag_packs')), 'list_flag_packs');

  // The categories, their labels and whether they are on; what the sample's library holds is its own.
  const categories = (mods) => mods.map(({ name, kind, enabled }) => ({ name, kind, enabled }));
  assert.deepEqual(categories(sample.mods), categories(await program('list_mods')), 'list_mods');

  // The DLSS 5 status: the same record, key for key in the program's order; its values are the
  // sample's own (a Windows machine with the runtime), the program's those of this system.
  assert.deepEqual(Object.keys(sample.dlss5), Object.keys(await program('get_dlss5_status')), 'get_dlss5_status');
  assert.deepEqual(Object.keys(sample.discord), Object.keys(await program('get_discord_status')), 'get_discord_status');
});
