// Modal dialogs: open, close, and closing on a press outside the box.

import { all } from './dom.js';
import { host } from './host.js';

export function openDialog(dialog) {
  if (!dialog.open) dialog.showModal();
}

export function closeDialog(dialog) {
  if (dialog.open) dialog.close();
}

// Opens a dialog whose buttons carry `data-choice` and resolves with the chosen one, or
// 'cancel' when it closes any other way (Escape, a press outside).
export function askChoice(dialog, text) {
  const message = dialog.querySelector('[data-message]');
  if (message) message.textContent = text;
  dialog.returnValue = '';
  openDialog(dialog);
  const preferred = dialog.querySelector('[data-choice][autofocus]');
  if (preferred) preferred.focus();
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue || 'cancel'), { once: true });
  });
}

// Marks the page while the pointer, not the keyboard, was the last input: focus the page moves
// itself then (a dialog opening, focus handed back when it closes) draws no ring in any engine.
function followInputKind() {
  const root = document.documentElement;
  document.addEventListener('pointerdown', () => root.classList.add('pointer-input'), true);
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Shift' && event.key !== 'Control' && event.key !== 'Alt' && event.key !== 'Meta') root.classList.remove('pointer-input');
  }, true);
}

// A window that draws no backdrop filter (its host says so) would leave what lies behind an open
// dialog sharp; there the page blurs it itself (dialogs.css), which looks the same.
function blurBehindDialogsWhereNeeded() {
  if (host && host.traits && host.traits.backdropBlur === false) document.documentElement.classList.add('blur-behind-dialogs');
}

export function bindDialogs() {
  followInputKind();
  blurBehindDialogsWhereNeeded();
  all('dialog.dialog').forEach((dialog) => {
    // A press on the backdrop reaches the dialog element itself, outside its box.
    dialog.addEventListener('click', (event) => {
      if (event.target !== dialog) return;
      const box = dialog.getBoundingClientRect();
      const inside = event.clientX >= box.left && event.clientX <= box.right && event.clientY >= box.top && event.clientY <= box.bottom;
      if (!inside) closeDialog(dialog);
    });
    all('[data-close]', dialog).forEach((button) => button.addEventListener('click', () => closeDialog(dialog)));
    all('[data-choice]', dialog).forEach((button) => button.addEventListener('click', () => dialog.close(button.dataset.choice)));
  });
}
