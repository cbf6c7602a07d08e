// Game links: a link that reached the program starts through the Launch flow (against a scripted
// host, for the page's rules), and the Settings plate's registration with the desktop through the
// real program, in the sandbox's own home.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { INSTALL_A, backend, started } from './fixtures.mjs';
import { sharedBrowser, sleep, startDemoBackend } from './rig.mjs';

const shared = sharedBrowser();

async function until(check, what, ms = 15000) {
  for (const end = Date.now() + ms; !(await check());) {
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

const LINK = 'roblox://experiences/start?placeId=1818&gameInstanceId=a b"c&x=1';

describe('a game link that reached the program', () => {
  // The host answers the link once, as the program hands each link over once.
  function linkHost(overrides = {}) {
    let waiting = [LINK];
    return backend({ autoDeployMods: false }, {
      take_game_link: () => waiting.shift() ?? null,
      apply_flag_pack: { clientWritten: true, ixpWritten: false, clientPath: '/v/a/c.json', ixpPath: null, backupCount: 1 },
      launch_roblox_client: 4242,
      ...overrides,
    });
  }

  test('starts through the Launch flow: the profile applied first, then the game with the link whole', async () => {
    const host = linkHost();
    const { page, problems } = await shared.open({ host });
    await started(page);
    await until(() => host.calls.some((c) => c.cmd === 'launch_roblox_client'), 'the launch');
    const order = host.calls.map((c) => c.cmd).filter((c) => c === 'apply_flag_pack' || c === 'launch_roblox_client');
    assert.deepEqual(order, ['apply_flag_pack', 'launch_roblox_client']);
    const launch = host.calls.find((c) => c.cmd === 'launch_roblox_client');
    assert.deepEqual(launch.args, { exePath: INSTALL_A.exePath, highPriority: false, link: LINK });
    await page.waitForFunction(() => [...document.querySelectorAll('#toast-stack .toast')].some((t) => t.textContent.includes('Opened the game link with Roblox')));
    // Taken once: later polls start nothing more.
    await sleep(4500);
    assert.equal(host.calls.filter((c) => c.cmd === 'launch_roblox_client').length, 1);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a profile that cannot be written is said, and the game still starts with the link', async () => {
    const host = linkHost({ apply_flag_pack: { error: 'Failed writing ClientAppSettings.json: Permission denied' } });
    const { page, problems } = await shared.open({ host });
    await started(page);
    await until(() => host.calls.some((c) => c.cmd === 'launch_roblox_client'), 'the launch');
    assert.equal(host.calls.find((c) => c.cmd === 'launch_roblox_client').args.link, LINK);
    await page.waitForFunction(() => [...document.querySelectorAll('#toast-stack .toast')].some((t) => t.textContent.includes('Permission denied')));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the Launch button itself sends no link', async () => {
    const host = backend({ autoDeployMods: false }, {
      apply_flag_pack: { clientWritten: true, ixpWritten: false, clientPath: '/v/a/c.json', ixpPath: null, backupCount: 1 },
      launch_roblox_client: 4242,
    });
    const { page, problems } = await shared.open({ host });
    await started(page);
    await page.click('#btn-launch');
    await until(() => host.calls.some((c) => c.cmd === 'launch_roblox_client'), 'the launch');
    assert.equal('link' in host.calls.find((c) => c.cmd === 'launch_roblox_client').args, false);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('the Game Links plate through the real program', () => {
  test('turned on, taken back by another program, taken again, and off puts the desktop back as it was', async (t) => {
    if (!fs.existsSync('/usr/bin/xdg-mime')) return t.skip('xdg-mime is not installed');
    const demo = await startDemoBackend({ env: { XDG_CURRENT_DESKTOP: '' } });
    const config = path.join(demo.sandbox, 'xdg-config');
    const apps = path.join(demo.sandbox, 'xdg', 'applications');
    const env = { ...process.env, HOME: demo.sandbox, XDG_CONFIG_HOME: config, XDG_DATA_HOME: path.join(demo.sandbox, 'xdg') };
    delete env.XDG_CURRENT_DESKTOP;
    const query = () => spawnSync('/usr/bin/xdg-mime', ['query', 'default', 'x-scheme-handler/roblox'], { env, encoding: 'utf8' }).stdout.trim();
    fs.mkdirSync(config, { recursive: true });
    fs.mkdirSync(apps, { recursive: true });
    const before = '[Default Applications]\nx-scheme-handler/roblox=org.vinegarhq.Sober.desktop\ntext/html=firefox.desktop\n';
    fs.writeFileSync(path.join(config, 'mimeapps.list'), before);
    for (const name of ['org.vinegarhq.Sober', 'updater']) {
      fs.writeFileSync(path.join(apps, `${name}.desktop`), `[Desktop Entry]\nType=Application\nName=${name}\nExec=true %u\nMimeType=x-scheme-handler/roblox;\n`);
    }
    try {
      const { page, problems } = await shared.open({ host: demo.bridge });
      await started(page, demo.dataDir);
      await page.click('#tab-settings');
      await page.waitForFunction(() => !document.getElementById('page-settings').hidden);
      const plate = () => page.evaluate(() => ({
        on: document.getElementById('sw-game-links').getAttribute('aria-checked') === 'true',
        note: document.getElementById('links-note').textContent,
        reclaim: !document.getElementById('links-reclaim').hidden,
      }));

      await page.evaluate(() => document.getElementById('sw-game-links').click());
      await until(async () => (await plate()).on && query() === 'com.kestrelforge.client-links.desktop', 'the claim');
      assert.equal((await plate()).reclaim, false);
      assert.equal(JSON.parse(fs.readFileSync(path.join(demo.dataDir, 'settings.json'), 'utf8')).openGameLinks, true);

      // Another program takes the links; the plate says so when the screen is shown again.
      spawnSync('/usr/bin/xdg-mime', ['default', 'updater.desktop', 'x-scheme-handler/roblox'], { env });
      await page.click('#tab-home');
      await page.click('#tab-settings');
      await until(async () => (await plate()).reclaim, 'the taken-back note');
      assert.equal((await plate()).note, 'Another program has taken the game links back');
      await page.evaluate(() => document.getElementById('links-reclaim').click());
      await until(async () => !(await plate()).reclaim && query() === 'com.kestrelforge.client-links.desktop', 'the links taken again');

      // Off: the program that had them last gets them back; the entry of ours is gone.
      await page.evaluate(() => document.getElementById('sw-game-links').click());
      await until(async () => !(await plate()).on && query() === 'updater.desktop', 'the links given back');
      assert.equal(fs.existsSync(path.join(apps, 'com.kestrelforge.client-links.desktop')), false);
      assert.ok(!fs.readFileSync(path.join(config, 'mimeapps.list'), 'utf8').includes('kestrelforge'));
      assert.deepEqual(problems, []);
    await page.close();
    } finally {
      await demo.close();
    }
  });
});
