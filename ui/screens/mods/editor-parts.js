// Pieces every category editor of the Customize dialog is built from.

import { button, lineIcon, make, sameName } from './common.js';
import { deleteModFile, dropZone, importItems } from './files.js';

export const fileNamed = (files, name) => files.find((f) => sameName(f.name, name)) || null;

export function thumb(file, fallback) {
  const url = file && typeof file.previewDataUrl === 'string' && file.previewDataUrl ? file.previewDataUrl : null;
  return make('span', { class: 'ms-thumb' }, [url ? make('img', { src: url, alt: '' }) : make('span', { text: fallback })]);
}

export function sectionHead(title, note, actions) {
  return make('div', { class: 'ms-section-head' }, [
    make('h3', { class: 'ms-section-title', text: title }),
    note ? make('span', { class: 'plate-note', text: note }) : null,
    actions ? make('div', { class: 'ms-section-actions' }, actions) : null,
  ]);
}

// A dashed area that takes dropped files: its title, a line under it and its buttons.
export function dropArea(category, title, sub, actions, options) {
  return dropZone(make('div', { class: 'ms-drop' }, [
    make('span', { class: 'ms-drop-icon' }, [lineIcon('i-folder')]),
    make('div', { class: 'row-main' }, [
      make('span', { class: 'row-title', text: title }),
      make('span', { class: 'row-sub', text: sub }),
    ]),
    make('div', { class: 'ms-drop-actions' }, actions),
  ]), (items) => importItems(category, items, options));
}

export const removeButton = (category, file, label) => button(label || '×', `btn-micro is-danger${label ? '' : ' ms-remove'}`, () => deleteModFile(category, file.relPath), { title: `Remove ${file.name}`, 'aria-label': `Remove ${file.name}` });
