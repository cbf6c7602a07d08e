// Sober through the real program: the demo's Sober (its per-user folder in the sandbox's home,
// our stand-in flatpak on the search path) listed, selected, its flags applied into config.json
// with Sober's own settings kept, and started and closed through flatpak.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { screenshot, sharedBrowser, sleep, startDemoBackend } from './rig.mjs';

const shared = sharedBrowser();

const text = (page, id) => page.$eval(`#${id}`, (el) => el.textContent.trim());
const waitToast = (page, wanted, timeout = 15000) => page.waitForFunction((w) => Array.from(document.querySelectorAll('.toast')).some((t) => t.textContent.startsWith(w)), wanted, { timeout });

async function showTab(page, tab) {
  await page.click(`#tab-${tab}`);
  await page.waitForFunction((t) => !document.querySelector(`.screen[data-page="${t}"]`).hidden && !document.querySelector('.screen.is-leaving'), tab);
}

describe('Sober', () => {
  let demo;
  let page;
  let problems;
  let config;
  let original;

  before(async () => {
    demo = await startDemoBackend({ sober: true });
    config = path.join(demo.sober, 'config', 'sober', 'config.json');
    original = fs.readFileSync(config, 'utf8');
    ({ page, problems } = await shared.open({ host: demo.bridge }));
    await page.waitForFunction(() => document.getElementById('data-dir').textContent !== '—', null, { timeout: 30000 });
  });

  after(async () => {
    await page?.close();
    await demo?.close();
  });

  test('listed beside the Windows installations; selected, the IXP cache and the lock say they do not apply', async () => {
    await showTab(page, 'settings');
    const rows = await page.$$eval('#installs-list .list-row', (all) => all.map((r) => Array.from(r.querySelectorAll('.row-main > *'), (x) => x.textContent).join(' | ')));
    assert.equal(rows.length, 3);
    assert.equal(rows[2], 'Sober | Flatpak · 1.7.1 · 2 flags in config.json');

    await page.click('#installs-list .list-row[data-id="sober::org.vinegarhq.Sober"] [data-action="use"]');
    await waitToast(page, 'Sober selected');
    assert.equal(await text(page, 'sb-install'), 'Sober · 1.7.1');
    await showTab(page, 'home');
    assert.equal(await text(page, 'home-ixp-sub'), 'Not used by Sober: its flags go into its config.json');
    assert.equal(await page.$eval('#home-ixp-switch', (el) => el.disabled), true);
    await screenshot(page, 'sober-overview');
    await showTab(page, 'engine');
    await page.waitForFunction(() => document.getElementById('pipe-lock-sub').textContent.startsWith('Not used by Sober'));
    assert.equal(await page.$eval('#eng-lock', (el) => el.disabled), true);
    await showTab(page, 'home');
  });

  test('Sober\'s own options: read from config.json and written there, the rest kept', async () => {
    await showTab(page, 'engine');
    await page.waitForFunction(() => !document.getElementById('engine-sober').hidden && document.getElementById('sober-enable_gamemode').getAttribute('aria-checked') === 'true');
    const before = fs.readFileSync(config, 'utf8');
    await page.click('#sober-use_opengl');
    await waitToast(page, 'Saved in Sober’s settings');
    await page.waitForFunction(() => document.getElementById('sober-use_opengl').getAttribute('aria-checked') === 'true');
    assert.equal(fs.readFileSync(config, 'utf8'), before.replace('"use_opengl": false', '"use_opengl": true'));
    await page.click('#engine-sober .seg[data-sober-value="performance"]');
    await page.waitForFunction(() => document.querySelector('#engine-sober .seg[data-sober-value="performance"]').getAttribute('aria-pressed') === 'true');
    assert.equal(JSON.parse(fs.readFileSync(config, 'utf8')).graphics_optimization_mode, 'performance');
    await screenshot(page, 'sober-engine');
    // Put back as the demo had it, for the tests below.
    fs.writeFileSync(config, original);
    fs.rmSync(path.join(demo.dataDir, 'backups'), { recursive: true, force: true });
    await showTab(page, 'home');
  });

  test('apply writes the profile into fflags; every other byte of config.json stays', async () => {
    await page.click('#btn-apply');
    await waitToast(page, 'Applied');
    const now = fs.readFileSync(config, 'utf8');
    const head = original.slice(0, original.indexOf('"fflags"'));
    const tail = original.slice(original.indexOf('    "graphics_optimization_mode"'));
    assert.ok(now.startsWith(head), now);
    assert.ok(now.endsWith(tail), now);
    assert.notEqual(now, original);
    const flags = JSON.parse(now).fflags;
    const active = await demo.host.call('read_active_flags', { versionDir: demo.sober });
    assert.deepEqual(active.result, flags);
    const snapshots = fs.readdirSync(path.join(demo.dataDir, 'backups')).filter((f) => f.startsWith('SoberConfig_'));
    assert.equal(snapshots.length, 1);
    assert.equal(fs.readFileSync(path.join(demo.dataDir, 'backups', snapshots[0]), 'utf8'), original);
    await showTab(page, 'packs');
    await screenshot(page, 'sober-packs');
    await showTab(page, 'home');
  });

  test('Deploy Mods writes into the asset overlay; the game\'s assets are only read', async () => {
    const assets = path.join(demo.sober, 'data', 'sober', 'assets');
    const overlay = path.join(demo.sober, 'data', 'sober', 'asset_overlay');
    const tree = (root) => fs.readdirSync(root, { recursive: true }).sort().map((f) => {
      const full = path.join(root, f);
      return fs.statSync(full).isFile() ? `${f}=${fs.readFileSync(full, 'base64')}` : f;
    });
    const stock = tree(assets);
    fs.mkdirSync(path.join(demo.dataDir, 'mods', 'Sounds'), { recursive: true });
    fs.writeFileSync(path.join(demo.dataDir, 'mods', 'Sounds', 'ouch.ogg'), 'OggS a louder ouch');
    await showTab(page, 'mods');
    await page.click('#mods-deploy');
    await waitToast(page, 'Deployed');
    assert.equal(fs.readFileSync(path.join(overlay, 'content', 'sounds', 'ouch.ogg'), 'utf8'), 'OggS a louder ouch');
    assert.deepEqual(tree(assets), stock);
    await screenshot(page, 'sober-mods');
    await page.click('#mods-restore');
    await waitToast(page, 'Removed 1 added mod file');
    assert.equal(fs.existsSync(path.join(overlay, 'content', 'sounds', 'ouch.ogg')), false);
    assert.deepEqual(tree(assets), stock);
    await showTab(page, 'home');
  });

  test('launch starts Sober through flatpak; its prefixed log shows the game; close ends it', async () => {
    await page.click('#btn-launch');
    await waitToast(page, 'Launched Sober');
    await page.waitForFunction(() => /^LIVE · /.test(document.getElementById('session-text').textContent), null, { timeout: 30000 });
    const activity = await demo.host.call('get_roblox_activity', {});
    assert.equal(activity.result.placeId, '4924922222');
    assert.match(activity.result.logFileName, /^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_[0-9a-f]+\.log$/);
    await screenshot(page, 'sober-live');
    // The machine's first game is closed; on a machine where another simulated Windows client
    // runs, that one goes first.
    for (let i = 0; i < 100; i += 1) {
      const a = await demo.host.call('get_roblox_activity', {});
      if (!a.result.running) break;
      await demo.host.call('close_roblox_client', {});
      await sleep(100);
    }
    assert.equal((await demo.host.call('get_roblox_activity', {})).result.running, false);
    assert.deepEqual(problems, []);
  });
});
