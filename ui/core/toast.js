// Toasts: short notices at the bottom right of the window, above everything, open dialogs
// included. `toast(text)` reports what was done and lets the pointer through; `toastError(error)`
// what went wrong, in the program's own words, in a look of its own, for longer, and held while
// the pointer rests on it.
//
// The stack is a manual popover, so it is drawn in the top layer, where modal dialogs are drawn
// too. There the element shown last is on top, and an open modal dialog makes everything outside
// itself inert: the pointer passes through it. So while a modal dialog is open the stack lives
// inside the topmost one, and each move shows it again, last, above that dialog.

import { ERROR_TOAST_MS, TOAST_LEAVE_MS, TOAST_MS, TOAST_RESUME_MS } from './constants.js';
import { byId, errorText } from './dom.js';
import { state } from './state.js';

// How long a notice with a button (an Undo) waits for it.
const ACTION_TOAST_MS = 6000;

const toasts = {
  stack: null, // the stack element, kept here: a dialog's content may be rebuilt around it
  dialogs: [], // the open modal dialogs, in the order they opened
  timers: new WeakMap(), // each toast's pending leave
};

function isModal(dialog) {
  try {
    return dialog.matches(':modal');
  } catch (_) {
    return dialog.open; // an engine without :modal opens every dialog of the page modally
  }
}

// The topmost open modal dialog, or the body.
function stackParent() {
  toasts.dialogs = toasts.dialogs.filter((dialog) => dialog.isConnected && dialog.open && isModal(dialog));
  return toasts.dialogs.length ? toasts.dialogs[toasts.dialogs.length - 1] : document.body;
}

// An engine without popovers keeps the stack in place, above the page by its z-index.
const canPop = typeof HTMLElement.prototype.showPopover === 'function';
const shown = (stack) => stack.matches(':popover-open');

// Puts the stack where it is drawn above everything and receives the pointer, and shows it while
// it holds toasts. A move takes it out of the top layer, so showing it again raises it.
function placeStack() {
  const stack = toasts.stack;
  if (!stack || !canPop) return;
  const parent = stackParent();
  if (stack.parentElement !== parent) parent.append(stack);
  const wanted = stack.childElementCount > 0;
  if (wanted && !shown(stack)) stack.showPopover();
  else if (!wanted && shown(stack)) stack.hidePopover();
}

function watchDialogs() {
  const watcher = new MutationObserver((changes) => {
    let moved = false;
    changes.forEach(({ target }) => {
      if (target.localName !== 'dialog') return;
      moved = true;
      if (target.open) {
        toasts.dialogs = toasts.dialogs.filter((dialog) => dialog !== target);
        toasts.dialogs.push(target);
      }
    });
    if (moved) placeStack();
  });
  watcher.observe(document.body, { subtree: true, attributes: true, attributeFilter: ['open'] });
}

// Called once at start, before the first toast can be raised.
export function bindToasts() {
  toasts.stack = byId('toast-stack');
  document.querySelectorAll('dialog').forEach((dialog) => {
    if (dialog.open && isModal(dialog)) toasts.dialogs.push(dialog);
  });
  watchDialogs();
  placeStack();
}

function leaveAfter(item, ms) {
  toasts.timers.set(item, setTimeout(() => leave(item), ms));
}

function leave(item) {
  clearTimeout(toasts.timers.get(item));
  if (item.classList.contains('is-leaving')) return;
  item.classList.add('is-leaving');
  setTimeout(() => {
    item.remove();
    placeStack();
  }, TOAST_LEAVE_MS);
}

// An error stays while the pointer rests on it (its time runs on once the pointer leaves, at
// least a little more), and a press dismisses it.
function holdWhileHovered(item, ms) {
  let left = ms;
  let since = 0;
  const run = () => {
    since = Date.now();
    leaveAfter(item, left);
  };
  item.addEventListener('pointerenter', () => {
    clearTimeout(toasts.timers.get(item));
    left = Math.max(0, left - (Date.now() - since));
  });
  item.addEventListener('pointerleave', () => {
    if (item.classList.contains('is-leaving')) return;
    left = Math.max(left, TOAST_RESUME_MS);
    run();
  });
  item.addEventListener('click', () => leave(item));
  run();
}

function raise(text, error, action) {
  if (state.pillMode || !toasts.stack) return null;
  const item = document.createElement('div');
  item.className = error ? 'toast is-error' : action ? 'toast has-action' : 'toast';
  if (error) item.setAttribute('role', 'alert');
  const mark = document.createElement('span');
  mark.className = 'toast-mark';
  mark.setAttribute('aria-hidden', 'true');
  const label = document.createElement('span');
  label.className = 'toast-text';
  label.textContent = String(text);
  item.append(mark, label);
  if (action) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'toast-action';
    // The label is drawn by the sheet: the toast's text stays the notice alone.
    button.dataset.label = action.label;
    button.setAttribute('aria-label', action.label);
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      leave(item);
      action.run();
    });
    item.append(button);
  }
  toasts.stack.append(item);
  placeStack();
  if (error) holdWhileHovered(item, ERROR_TOAST_MS);
  else if (action) holdWhileHovered(item, ACTION_TOAST_MS);
  else leaveAfter(item, TOAST_MS);
  return item;
}

// `action`, when given: { label, run } for a button on the toast.
export function toast(text, action) {
  raise(text, false, action);
}

// A notice with one button ("Deleted Alpha · Undo"): it takes the pointer, stays while the pointer
// rests on it and longer than a plain notice; a press on the button runs `run` once and closes it.
export function toastAction(text, label, run) {
  raise(text, false, { label, run });
}

// An error or a refusal: the program's text whole (an Error's message, a rejected answer's text).
export function toastError(error) {
  raise(errorText(error), true);
}
