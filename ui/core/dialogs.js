// Modal dialogs: open, close, and closing on a press outside the box.

import { all } from './dom.js';

export function openDialog(dialog) {
  if (!dialog.open) dialog.showModal();
}

export function closeDialog(dialog) {
  if (dialog.open) dialog.close();
}

export function bindDialogs() {
  all('dialog.dialog').forEach((dialog) => {
    // A press on the backdrop reaches the dialog element itself, outside its box.
    dialog.addEventListener('click', (event) => {
      if (event.target !== dialog) return;
      const box = dialog.getBoundingClientRect();
      const inside = event.clientX >= box.left && event.clientX <= box.right && event.clientY >= box.top && event.clientY <= box.bottom;
      if (!inside) closeDialog(dialog);
    });
    all('[data-close]', dialog).forEach((button) => button.addEventListener('click', () => closeDialog(dialog)));
  });
}
