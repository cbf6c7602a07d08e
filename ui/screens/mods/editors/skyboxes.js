// The Customize dialog's Skyboxes editor: presets and the six faces.

import { SKY_FACES, SKY_PRESETS, button, formatBytes, make } from '../common.js';
import { fileNamed, removeButton, sectionHead, thumb } from '../editor-parts.js';
import { applySkyPreset, dropZone, importItems, pickInto } from '../files.js';

export function buildSkyboxesEditor(category, files) {
  const presets = SKY_PRESETS.map((preset) => {
    const swatch = make('span', { class: 'ms-swatch' });
    const [first, middle, at, last] = preset.swatch;
    swatch.style.setProperty('background', `linear-gradient(180deg, ${first} 0%, ${middle} ${at}%, ${last} 100%)`);
    return make('button', { type: 'button', class: 'ms-preset', 'data-preset': preset.id, onClick: () => applySkyPreset(preset) }, [
      swatch,
      make('span', { class: 'ms-preset-name', text: preset.name }),
    ]);
  });
  const faces = SKY_FACES.map((face) => {
    const file = fileNamed(files, face.file);
    return dropZone(make('div', { class: 'ms-card', 'data-face': face.id }, [
      thumb(file, face.id.toUpperCase()),
      make('div', { class: 'row-main' }, [
        make('span', { class: 'row-title', text: face.label }),
        make('span', { class: 'row-sub', text: file ? formatBytes(file.sizeBytes) : 'Stock sky' }),
      ]),
      button('Import', 'btn-steel btn-sm ms-btn', () => pickInto(category, false, { target: face.file })),
      file ? removeButton(category, file) : null,
    ]), (items) => importItems(category, items, { target: face.file }));
  });
  return make('div', { class: 'ms-editor' }, [
    make('section', { class: 'ms-section' }, [
      sectionHead('1-Click Skybox Presets', 'Generates real 512×512 Roblox DDS .tex faces'),
      make('div', { class: 'ms-presets' }, presets),
    ]),
    make('section', { class: 'ms-section' }, [
      sectionHead('6-Face Custom Mapper', null, [
        button('1 Image → All 6 Faces', 'btn-steel btn-sm', () => pickInto(category, false, { allFaces: true })),
        button('Auto-Match 6 Files', 'btn-steel btn-sm', () => pickInto(category, true)),
      ]),
      make('div', { class: 'ms-grid3' }, faces),
    ]),
  ]);
}
