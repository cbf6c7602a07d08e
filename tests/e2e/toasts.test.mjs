// Toasts as a player reads them, through the real program: raised while any kind of dialog is
// open (or before it opened) they are drawn above it and not behind its backdrop; an error looks
// unlike a notice, shows the program's whole text, stays longer and while the pointer rests on it.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { screenshot, sharedBrowser, startDemoBackend } from './rig.mjs';

const shared = sharedBrowser();
let demo;

before(async () => {
  demo = await startDemoBackend();
});

after(async () => {
  await demo?.close();
});

async function open() {
  const opened = await shared.open({ host: demo.bridge });
  await opened.page.waitForFunction(() => document.getElementById('data-dir').textContent !== '—', null, { timeout: 20000 });
  return opened;
}

async function showTab(page, tab) {
  await page.click(`#tab-${tab}`);
  await page.waitForFunction((t) => !document.querySelector(`.screen[data-page="${t}"]`).hidden && !document.querySelector('.screen.is-leaving'), tab);
}

// Raises a toast through the page's own module (the one the screens import): `error` picks the kind.
const raise = (page, text, error) => page.evaluate(async ([t, e]) => {
  const toasts = await import(new URL('core/toast.js', document.baseURI).href);
  if (e) toasts.toastError(new Error(t));
  else toasts.toast(t);
}, [text, error]);

const clearToasts = (page) => page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));

// What is drawn and reached at the middle of each toast. A notice lets the pointer through, so it
// is asked with the pointer let in for the question: what the point then finds is what lies on top.
const onTop = (page) => page.evaluate(() => Array.from(document.querySelectorAll('.toast'), (t) => {
  const box = t.getBoundingClientRect();
  const letThrough = getComputedStyle(t).pointerEvents === 'none';
  if (letThrough) t.style.pointerEvents = 'auto';
  const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  if (letThrough) t.style.pointerEvents = '';
  return { text: t.querySelector('.toast-text').textContent, top: hit !== null && hit.closest('.toast') === t };
}));

// Every kind of dialog the page has: the screen it opens from and the control that opens it.
const DIALOGS = [
  { id: 'cmd-palette', tab: 'home', opener: '#qf-trigger' },
  { id: 'catalog-dialog', tab: 'packs', opener: '#pack-catalog' },
  { id: 'audit-dialog', tab: 'packs', opener: '#pack-diff' },
  { id: 'mod-studio-dialog', tab: 'mods', opener: '#mod-tiles .mod-tile[data-category="Cursors"] .mod-foot button' },
];

// Raises an error and at once presses the dialog's control: the dialog opens after the toast.
const raiseThenOpen = (page, text, opener) => page.evaluate(async ([t, o]) => {
  const toasts = await import(new URL('core/toast.js', document.baseURI).href);
  toasts.toastError(t);
  document.querySelector(o).click();
}, [text, opener]);

const isOpen = (page, id) => page.$eval(`#${id}`, (d) => d.open);
const waitOpen = (page, id, open = true) => page.waitForFunction(([i, o]) => document.getElementById(i).open === o, [id, open], { timeout: 10000 });
const closeDialog = async (page, id) => {
  await page.keyboard.press('Escape');
  await waitOpen(page, id, false);
};

describe('toasts above dialogs', () => {
  test('a toast raised inside each kind of dialog, or before it opened, is on top and reachable', async () => {
    const { page, problems } = await open();
    for (const dialog of DIALOGS) {
      await showTab(page, dialog.tab);
      // Raised before the dialog opens: the dialog must not cover it.
      await raiseThenOpen(page, `before ${dialog.id}`, dialog.opener);
      await waitOpen(page, dialog.id);
      await raise(page, `inside ${dialog.id}`, false);
      await raise(page, `error inside ${dialog.id}`, true);
      assert.deepEqual(await onTop(page), [
        { text: `before ${dialog.id}`, top: true },
        { text: `inside ${dialog.id}`, top: true },
        { text: `error inside ${dialog.id}`, top: true },
      ], dialog.id);
      if (dialog.id === 'mod-studio-dialog') await screenshot(page, 'toasts-over-dialog');
      // Pressing an error dismisses it and leaves the dialog open.
      await page.click(`.toast.is-error >> text=error inside ${dialog.id}`);
      await page.waitForFunction((t) => !Array.from(document.querySelectorAll('.toast-text')).some((x) => x.textContent === t), `error inside ${dialog.id}`);
      assert.equal(await isOpen(page, dialog.id), true, `${dialog.id} stays open`);

      await closeDialog(page, dialog.id);
      assert.ok((await onTop(page)).every((t) => t.top), `${dialog.id}: still on top once it closed`);
      await clearToasts(page);
    }

    // A real job's notice from inside a dialog: the Customize dialog's generated cursor.
    await page.click(DIALOGS[3].opener);
    await waitOpen(page, 'mod-studio-dialog');
    await page.click('.ms-save-cursor');
    await page.waitForFunction(() => Array.from(document.querySelectorAll('.toast-text')).some((x) => x.textContent === 'Saved generated crosshair cursor'), null, { timeout: 20000 });
    assert.deepEqual((await onTop(page)).filter((t) => t.text === 'Saved generated crosshair cursor'), [{ text: 'Saved generated crosshair cursor', top: true }]);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('errors and notices', () => {
  test('an error looks unlike a notice and shows the whole text', async () => {
    const { page, problems } = await open();
    const path = `/home/player/.local/share/KestrelClient/${'very-long-folder-name-'.repeat(6)}settings.json`;
    const message = `Failed saving settings: ${path}: Permission denied`;
    await raise(page, 'Applied 5 flags', false);
    await raise(page, message, true);
    const looks = await page.$$eval('.toast', (all) => all.map((t) => {
      const style = getComputedStyle(t);
      const mark = getComputedStyle(t.querySelector('.toast-mark'));
      const text = t.querySelector('.toast-text');
      const box = t.getBoundingClientRect();
      return {
        role: t.getAttribute('role'),
        background: `${style.backgroundColor} ${style.backgroundImage}`,
        border: style.borderTopColor,
        mark: [mark.width, getComputedStyle(t.querySelector('.toast-mark'), '::before').content],
        text: text.textContent,
        whole: text.scrollWidth <= text.clientWidth && box.left >= 0 && box.right <= innerWidth,
        lines: Math.round(text.getBoundingClientRect().height / parseFloat(getComputedStyle(text).lineHeight)),
      };
    }));
    const [notice, error] = looks;
    assert.equal(notice.role, null);
    assert.equal(error.role, 'alert', 'read out at once');
    assert.notEqual(error.background, notice.background);
    assert.notEqual(error.border, notice.border);
    assert.deepEqual([notice.mark, error.mark], [['7px', 'none'], ['16px', '"!"']]);
    assert.equal(error.text, message);
    assert.ok(error.whole, 'nothing of the text is cut or outside the window');
    assert.ok(error.lines >= 3, `the text wraps (${error.lines} lines)`);
    await screenshot(page, 'toasts-error-and-notice');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('an error outlasts a notice, stays while hovered and goes when pressed', async () => {
    const { page, problems } = await open();
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    const texts = () => page.$$eval('.toast:not(.is-leaving) .toast-text', (all) => all.map((t) => t.textContent));

    await raise(page, 'notice', false);
    await raise(page, 'error', true);
    await page.clock.runFor(3000);
    assert.deepEqual(await texts(), ['error'], 'the notice has gone, the error stays');
    await page.hover('.toast.is-error');
    await page.clock.runFor(30000);
    assert.deepEqual(await texts(), ['error'], 'held while the pointer rests on it');
    await page.mouse.move(10, 10);
    await page.clock.runFor(10000);
    assert.deepEqual(await texts(), [], 'gone once the pointer left');

    await raise(page, 'pressed', true);
    await page.click('.toast.is-error');
    await page.clock.runFor(1000);
    assert.deepEqual(await page.$$eval('.toast', (all) => all.length), 0);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
