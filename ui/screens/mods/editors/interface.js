// The Customize dialog's Interface editor.

import { setPressed } from '../../../core/dom.js';
import { UI_FOLDERS, button, make, studio } from '../common.js';
import { dropArea, removeButton, thumb } from '../editor-parts.js';
import { pickInto } from '../files.js';

export function buildInterfaceEditor(category, files) {
  const folders = UI_FOLDERS.map(([id, label]) => make('button', { type: 'button', class: 'seg', 'data-folder': id, 'aria-pressed': String(studio.uiFolder === id), text: label }));
  folders.forEach((b) => b.addEventListener('click', () => {
    studio.uiFolder = b.dataset.folder;
    folders.forEach((x) => setPressed(x, x === b));
  }));
  const drop = dropArea(category, 'Import custom Roblox HUD / UI .png icons', 'Choose a Roblox UI subfolder below, then import or drop PNGs',
    [button('Import PNGs', 'btn-steel btn-sm', () => pickInto(category, true))]);
  drop.append(make('div', { class: 'ms-drop-row' }, [make('div', { class: 'segmented', role: 'group', 'aria-label': 'Roblox UI subfolder' }, folders)]));
  const cards = files.map((file) => make('div', { class: 'ms-ui-card' }, [
    thumb(file, 'PNG'),
    make('span', { class: 'ms-ui-path', text: file.relPath, title: file.relPath }),
    removeButton(category, file),
  ]));
  return make('div', { class: 'ms-editor' }, [
    drop,
    cards.length
      ? make('div', { class: 'ms-ui-grid' }, cards)
      : make('p', { class: 'empty-note', text: 'No UI overrides imported yet. Drop PNG icons above to customize Roblox HUD elements.' }),
  ]);
}

// A category the page has no editor for: its files and a drop area.
