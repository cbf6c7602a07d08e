// Toasts: short notices at the bottom of the window.

import { TOAST_LEAVE_MS, TOAST_MS } from './constants.js';
import { byId } from './dom.js';
import { state } from './state.js';

export function toast(text) {
  if (state.pillMode) return;
  const stack = byId('toast-stack');
  const item = document.createElement('div');
  item.className = 'toast';
  const dot = document.createElement('span');
  dot.className = 'toast-dot';
  const label = document.createElement('span');
  label.textContent = String(text);
  item.append(dot, label);
  stack.append(item);
  setTimeout(() => {
    item.classList.add('is-leaving');
    setTimeout(() => item.remove(), TOAST_LEAVE_MS);
  }, TOAST_MS);
}
