// The Customize dialog's editor for a category without one of its own.

import { button, formatBytes, make } from '../common.js';
import { dropArea, removeButton, thumb } from '../editor-parts.js';
import { pickInto } from '../files.js';

export function buildGenericEditor(category, files) {
  return make('div', { class: 'ms-editor' }, [
    dropArea(category, `Import ${category} files`, 'Files keep their own names', [button('Import Files', 'btn-steel btn-sm', () => pickInto(category, true))]),
    make('div', { class: 'ms-stack' }, files.map((file) => make('div', { class: 'ms-card' }, [
      thumb(file, 'FILE'),
      make('div', { class: 'row-main' }, [make('span', { class: 'row-title', text: file.relPath })]),
      make('span', { class: 'row-sub', text: formatBytes(file.sizeBytes) }),
      removeButton(category, file, 'Remove'),
    ]))),
  ]);
}
