// The Customize dialog's Textures editor.

import { TEXTURE_PRESETS, button, formatBytes, make } from '../common.js';
import { dropArea, removeButton, sectionHead, thumb } from '../editor-parts.js';
import { applyTexturePreset, pickInto } from '../files.js';

export function buildTexturesEditor(category, files) {
  const presets = TEXTURE_PRESETS.map((preset) => make('button', { type: 'button', class: 'ms-preset ms-preset-wide', onClick: () => applyTexturePreset(preset) }, [
    make('span', { class: 'row-title', text: preset.title }),
    make('span', { class: 'ms-preset-desc', text: preset.description }),
  ]));
  const rows = files.map((file) => make('div', { class: 'ms-card' }, [
    thumb(file, 'DDS'),
    make('div', { class: 'row-main' }, [make('span', { class: 'row-title mono', text: file.relPath, title: file.relPath })]),
    make('span', { class: 'row-sub', text: formatBytes(file.sizeBytes) }),
    removeButton(category, file, 'Remove'),
  ]));
  return make('div', { class: 'ms-editor' }, [
    make('section', { class: 'ms-section' }, [
      sectionHead('1-Click Competitive Surface Presets', 'Writes valid Roblox DDS files'),
      make('div', { class: 'ms-grid3' }, presets),
    ]),
    dropArea(category, 'Import custom .png / .dds / .tex textures', 'PNG & JPG images automatically convert into Roblox-compatible .dds',
      [button('Import Files', 'btn-steel btn-sm', () => pickInto(category, true))]),
    rows.length ? make('div', { class: 'ms-stack' }, rows) : null,
  ]);
}
