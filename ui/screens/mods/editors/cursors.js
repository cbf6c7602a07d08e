// The Customize dialog's Cursors editor: the crosshair designer and the cursor slots.

import { setPressed, setSliderFill } from '../../../core/dom.js';
import {
  CROSSHAIR_COLOURS,
  CROSSHAIR_RANGES,
  CROSSHAIR_SHAPES,
  CURSOR_SLOTS,
  button,
  formatBytes,
  make,
  sizeLabel,
  studio,
} from '../common.js';
import { drawCrosshair } from '../drawing.js';
import { fileNamed, removeButton, sectionHead, thumb } from '../editor-parts.js';
import { dropZone, importItems, pickInto, saveCrosshair } from '../files.js';

export function buildCursorsEditor(category, files) {
  const design = studio.crosshair;
  const preview = make('canvas', { id: 'ms-crosshair', width: 96, height: 96 });
  const redraw = () => drawCrosshair(preview, design, 1.5);
  const shapes = CROSSHAIR_SHAPES.map(([id, label]) => make('button', { type: 'button', class: 'seg', 'data-shape': id, 'aria-pressed': String(design.preset === id), text: label }));
  shapes.forEach((b) => b.addEventListener('click', () => {
    design.preset = b.dataset.shape;
    shapes.forEach((x) => setPressed(x, x === b));
    redraw();
  }));
  const colours = CROSSHAIR_COLOURS.map((colour) => {
    const dot = make('button', { type: 'button', class: 'ms-colour', 'data-colour': colour, 'aria-label': colour, 'aria-pressed': String(design.color === colour) });
    dot.style.setProperty('--dot', colour);
    return dot;
  });
  colours.forEach((b) => b.addEventListener('click', () => {
    design.color = b.dataset.colour;
    colours.forEach((x) => setPressed(x, x === b));
    redraw();
  }));
  const ranges = CROSSHAIR_RANGES.map((range) => {
    const number = make('span', { class: 'readout', text: String(design[range.key]) });
    const input = make('input', { type: 'range', min: range.min, max: range.max, step: 1, value: design[range.key], 'data-range': range.key, 'aria-label': range.label });
    input.addEventListener('input', () => {
      design[range.key] = Math.round(Number(input.value));
      number.textContent = String(design[range.key]);
      setSliderFill(input);
      redraw();
    });
    setSliderFill(input);
    return make('label', { class: 'ms-range' }, [make('span', { class: 'field-label', text: range.label }), input, number]);
  });
  redraw();

  const slots = CURSOR_SLOTS.map((slot) => {
    const file = fileNamed(files, slot.file);
    return dropZone(make('div', { class: 'ms-card', 'data-slot': slot.file }, [
      thumb(file, 'PNG'),
      make('div', { class: 'row-main' }, [
        make('span', { class: 'row-title', text: slot.label }),
        file
          ? make('span', { class: 'row-sub', title: `${file.name} · ${formatBytes(file.sizeBytes)}` }, [`${file.name} · `, sizeLabel(file.sizeBytes)])
          : make('span', { class: 'row-sub', text: 'Stock Roblox cursor' }),
      ]),
      button('Import PNG', 'btn-steel btn-sm ms-btn', () => pickInto(category, false, { target: slot.file })),
      file ? removeButton(category, file) : null,
    ]), (items) => importItems(category, items, { target: slot.file }));
  });

  return make('div', { class: 'ms-editor ms-cursors' }, [
    make('section', { class: 'ms-section ms-designer' }, [
      sectionHead('Crosshair Designer', '64×64 PNG'),
      make('div', { class: 'segmented ms-shapes', role: 'group', 'aria-label': 'Crosshair shape' }, shapes),
      make('div', { class: 'ms-designer-body' }, [
        make('div', { class: 'ms-checker' }, [preview]),
        make('div', { class: 'ms-designer-controls' }, [
          make('div', { class: 'ms-colours', role: 'group', 'aria-label': 'Crosshair colour' }, colours),
          ...ranges,
        ]),
      ]),
      button('Save Generated Cursor', 'btn-primary btn-sm ms-save-cursor', () => saveCrosshair()),
    ]),
    make('section', { class: 'ms-section' }, [
      sectionHead('Custom PNG Import', 'Or drop PNGs'),
      make('div', { class: 'ms-stack' }, slots),
    ]),
  ]);
}
