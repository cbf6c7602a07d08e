// The Customize dialog's Fonts editor.

import { button, formatBytes, make } from '../common.js';
import { dropArea } from '../editor-parts.js';
import { clearCategory, pickInto, showPreviewFont } from '../files.js';

export function buildFontsEditor(category, files) {
  const font = files.find((f) => /\.(ttf|otf)$/i.test(String(f.name || ''))) || null;
  const big = make('p', { class: 'ms-font-big', text: 'The Strongest Battlegrounds · 240 FPS' });
  const small = make('p', { class: 'ms-font-small', text: 'Kestrel Forge — ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789' });
  showPreviewFont(font, [big, small]);
  const actions = [button('Browse Fonts', 'btn-steel btn-sm', () => pickInto(category, false))];
  if (font) actions.push(button('Remove', 'btn-micro is-danger', () => clearCategory(category, 'Reverted to stock font')));
  return make('div', { class: 'ms-editor' }, [
    make('div', { class: 'ms-font-card' }, [
      make('span', { id: 'ms-font-label', class: 'field-label', text: font ? `Loaded: ${font.name} (${formatBytes(font.sizeBytes)})` : 'Stock Roblox Builder Sans' }),
      big,
      small,
    ]),
    dropArea(category, 'Import any .ttf or .otf font', 'Opens Windows Fonts directly — or drag and drop a font file right here', actions),
  ]);
}
