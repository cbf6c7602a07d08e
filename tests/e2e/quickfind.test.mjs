// Quick find and the keyboard: the palette's items, filtering, focus and keys, against a scripted host.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { DLSS_OFF, DLSS_ON, IDLE, PACK_1, PACK_2, backend, started } from './fixtures.mjs';
import { screenshot, sharedBrowser, sleep } from './rig.mjs';

const shared = sharedBrowser();

const IN_GAME = {
  ...IDLE, running: true, inGame: true, pid: 4242, memoryMb: 900, placeId: '2753915549', universeId: '994732206',
  gameName: 'Blox Fruits', jobId: 'job-1', serverIp: '128.116.102.3', serverRegion: '',
};

// The palette as the user sees it: group titles and rows (title, subtitle, switch state, focus).
const palette = (page) => page.$$eval('#qf-list > :not(.qf-empty)', (rows) => rows.map((row) => {
  if (row.classList.contains('qf-group')) return { group: row.textContent };
  const sw = row.querySelector('.switch');
  return {
    title: row.querySelector('.qf-title').textContent,
    sub: row.querySelector('.qf-sub').textContent,
    on: sw ? sw.getAttribute('aria-checked') === 'true' : null,
    focused: row.classList.contains('is-focused'),
  };
}));
const waitFor = async (check) => {
  for (let i = 0; i < 100 && !check(); i++) await sleep(50);
  assert.ok(check());
};
const isOpen = (page, id) => page.$eval(`#${id}`, (d) => d.open);
const focusedTitle = async (page) => (await palette(page)).find((r) => r.focused)?.title;

async function openWith(host) {
  const opened = await shared.open({ host });
  await started(opened.page);
  return opened;
}

describe('quick find', () => {
  test('lists features with live states, profiles, actions and the session in order', async () => {
    const host = backend({ targetMode: 'client_settings', highCpuPriority: true }, { get_dlss5_status: DLSS_ON, get_roblox_activity: IN_GAME });
    const { page, problems } = await openWith(host);
    await page.keyboard.press('Control+k');
    assert.equal(await isOpen(page, 'cmd-palette'), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'qf-input');
    const rows = await palette(page);
    assert.deepEqual(rows.map((r) => r.group || r.title), [
      'Features', 'DLSS 5 Neural Rendering', 'IXP Cache Write', 'High CPU Priority', 'Read-only Lock',
      'Profiles', PACK_1.name, PACK_2.name,
      'Actions', 'Launch Roblox', 'Collapse to Floating Pill', 'Flag Diff & Allowlist Audit', 'Curated FastFlag Catalog',
      'Deploy Enabled Asset Mods', 'Browse Roblox Installation',
      'Session', 'Rejoin Blox Fruits', 'Copy web link to this server',
    ]);
    const byTitle = Object.fromEntries(rows.filter((r) => r.title).map((r) => [r.title, r]));
    assert.deepEqual(
      ['DLSS 5 Neural Rendering', 'IXP Cache Write', 'High CPU Priority', 'Read-only Lock', 'Launch Roblox'].map((t) => byTitle[t].on),
      [true, false, true, false, null],
    );
    assert.equal(byTitle.Alpha.sub, '1 flag');
    assert.equal(byTitle.Bravo.sub, '2 flags');
    assert.equal(byTitle['Rejoin Blox Fruits'].sub, '128.116.102.3', 'no region: the server address');
    assert.equal(rows.find((r) => r.focused).title, 'DLSS 5 Neural Rendering');
    await screenshot(page, 'quick-find');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('filtering, wrapping focus, and keys that do nothing on an empty list', async () => {
    const host = backend();
    const { page } = await openWith(host);
    await page.click('#qf-trigger');
    await page.keyboard.type('pill');
    assert.deepEqual((await palette(page)).map((r) => r.group || r.title), ['Actions', 'Collapse to Floating Pill']);

    await page.fill('#qf-input', 'cpu');
    assert.deepEqual((await palette(page)).map((r) => r.group || r.title), ['Features', 'High CPU Priority']);

    // Group names match too; arrows wrap both ways.
    await page.fill('#qf-input', 'profiles');
    assert.deepEqual((await palette(page)).map((r) => r.group || r.title), ['Profiles', 'Alpha', 'Bravo']);
    await page.keyboard.press('ArrowUp');
    assert.equal(await focusedTitle(page), 'Bravo');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedTitle(page), 'Alpha');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedTitle(page), 'Bravo');
    // Typing puts the focus back on the first item.
    await page.keyboard.type(' ');
    await page.keyboard.press('Backspace');
    assert.equal(await focusedTitle(page), 'Alpha');

    // The poll goes on meanwhile; nothing else may be sent.
    const actions = () => host.calls.filter((c) => !['get_roblox_activity', 'get_dlss5_status'].includes(c.cmd)).length;
    const sent = actions();
    await page.fill('#qf-input', 'nothing matches this');
    assert.deepEqual(await palette(page), []);
    assert.equal(await page.textContent('#qf-list'), 'No results for “nothing matches this”');
    for (const key of ['ArrowDown', 'ArrowUp', 'Enter']) await page.keyboard.press(key);
    assert.equal(await isOpen(page, 'cmd-palette'), true, 'Enter on an empty list keeps the palette');
    assert.equal(actions(), sent);
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(page, 'cmd-palette'), false);
    await page.close();
  });

  test('Space toggles only with an empty query; a switch click toggles without opening', async () => {
    const host = backend({ highCpuPriority: false });
    const { page } = await openWith(host);
    await page.keyboard.press('Control+k');
    // The first item is the DLSS 5 toggle: Space starts the overlay and keeps the palette open.
    // The poll reports what start and stop did.
    host.answers.start_dlss5 = () => { host.answers.get_dlss5_status = DLSS_ON; return DLSS_ON; };
    host.answers.stop_dlss5 = () => { host.answers.get_dlss5_status = DLSS_OFF; return DLSS_OFF; };
    await page.keyboard.press(' ');
    await page.waitForFunction(() => document.querySelector('#qf-list .qf-row .switch').getAttribute('aria-checked') === 'true');
    assert.ok(host.calls.some((c) => c.cmd === 'start_dlss5'));
    assert.equal(await isOpen(page, 'cmd-palette'), true);
    assert.equal(await page.inputValue('#qf-input'), '');

    // In a non-empty query Space is typed.
    await page.keyboard.type('dlss');
    await page.keyboard.press(' ');
    assert.equal(await page.inputValue('#qf-input'), 'dlss ');

    // A click on a row's switch runs the toggle only: the palette stays, no screen change.
    await page.fill('#qf-input', '');
    await page.click('#qf-list .qf-row .switch');
    await page.waitForFunction(() => document.querySelector('#qf-list .qf-row .switch').getAttribute('aria-checked') === 'false');
    assert.ok(host.calls.some((c) => c.cmd === 'stop_dlss5'));
    assert.equal(await isOpen(page, 'cmd-palette'), true);
    assert.equal(await page.evaluate(() => document.querySelector('.screen:not([hidden])').dataset.page), 'home');
    await page.close();
  });

  test('opening items: Enter, a click, a profile row and the pill', async () => {
    const host = backend();
    const { page } = await openWith(host);
    // A profile row selects the pack, saves the choice and goes to the Packs screen.
    await page.keyboard.press('Control+k');
    await page.keyboard.type('bravo');
    await page.keyboard.press('Enter');
    assert.equal(await isOpen(page, 'cmd-palette'), false);
    await page.waitForFunction(() => document.querySelector('.screen:not([hidden])').dataset.page === 'packs');
    const saved = host.calls.filter((c) => c.cmd === 'save_app_settings').pop();
    assert.equal(saved.args.settings.selectedPackId, 'bravo');

    // Hovering moves the focus; a click closes the palette and opens the item.
    await page.keyboard.press('Control+k');
    await page.fill('#qf-input', 'floating');
    await page.hover('#qf-list .qf-row');
    assert.equal(await focusedTitle(page), 'Collapse to Floating Pill');
    await page.click('#qf-list .qf-row');
    await page.waitForFunction(() => !document.getElementById('pill-shell').hidden);
    assert.ok(host.calls.some((c) => c.cmd === 'set_pill_mode' && c.args.enabled === true));
    // Ctrl K in the pill view returns to the window and opens nothing.
    await page.keyboard.press('Control+k');
    await page.waitForFunction(() => document.getElementById('pill-shell').hidden);
    assert.equal(await isOpen(page, 'cmd-palette'), false);
    await page.close();
  });

  test('the open list keeps its rows across polls while nothing in them changes', async () => {
    const host = backend();
    const { page } = await openWith(host);
    await page.keyboard.press('Control+k');
    const row = await page.$('#qf-list .qf-row');
    const polls = () => host.calls.filter((c) => c.cmd === 'get_roblox_activity').length;
    const before = polls();
    // Two polls, two seconds apart; a loaded machine may take longer.
    for (let i = 0; i < 600 && polls() < before + 2; i++) await sleep(50);
    assert.ok(polls() >= before + 2, 'the page did not poll');
    assert.equal(await row.evaluate((element) => element.isConnected), true, 'a poll drew the rows anew');
    await page.close();
  });

  test('the Session row follows the poll', async () => {
    const host = backend();
    const { page } = await openWith(host);
    await page.keyboard.press('Control+k');
    assert.ok(!(await palette(page)).some((r) => r.group === 'Session'));
    host.answers.get_roblox_activity = { ...IN_GAME, serverRegion: 'Frankfurt, Germany' };
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#qf-list .qf-title')).some((t) => t.textContent === 'Rejoin Blox Fruits'), null, { timeout: 15000 });
    const session = (await palette(page)).find((r) => r.title === 'Rejoin Blox Fruits');
    assert.equal(session.sub, 'Frankfurt, Germany');
    await page.fill('#qf-input', 'rejoin');
    await page.keyboard.press('Enter');
    await waitFor(() => host.calls.some((c) => c.cmd === 'rejoin_roblox_server'));
    const rejoin = host.calls.filter((c) => c.cmd === 'rejoin_roblox_server').pop();
    assert.deepEqual(rejoin.args, { placeId: '2753915549', jobId: 'job-1' });
    await page.close();
  });
});

describe('keyboard', () => {
  test('Ctrl 1–6 are blocked by Quick find but not by the mod customiser; Ctrl S only on Packs', async () => {
    const host = backend();
    const { page } = await openWith(host);
    const shown = () => page.evaluate(() => document.querySelector('.screen:not([hidden])').dataset.page);
    await page.keyboard.press('Control+k');
    await page.keyboard.press('Control+2');
    assert.equal(await shown(), 'home');
    await page.keyboard.press('Escape');

    await page.evaluate(() => document.getElementById('mod-studio-dialog').showModal());
    await page.keyboard.press('Control+2');
    await page.waitForFunction(() => document.querySelector('.screen:not([hidden])').dataset.page === 'packs');
    await page.evaluate(() => document.getElementById('mod-studio-dialog').close());

    // Ctrl S elsewhere than Packs sends nothing of the page's own.
    await page.keyboard.press('Control+1');
    await page.waitForFunction(() => document.querySelector('.screen:not([hidden])').dataset.page === 'home');
    const before = host.calls.length;
    await page.keyboard.press('Control+s');
    await page.keyboard.press('Control+Shift+S');
    assert.equal(host.calls.filter((c, i) => i >= before && c.cmd === 'save_flag_pack').length, 0);
    await page.close();
  });
});
