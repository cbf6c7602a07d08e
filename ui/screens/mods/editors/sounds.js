// The Customize dialog's Sounds editor.

import { SOUND_SLOTS, button, lineIcon, make, sizeLabel } from '../common.js';
import { dropArea, fileNamed, removeButton, thumb } from '../editor-parts.js';
import { dropZone, importItems, pickInto, playSound } from '../files.js';

function playButton(file) {
  const play = button('▶ Play', 'btn-steel btn-sm ms-btn ms-play', () => playSound(file, play), { 'aria-pressed': 'false' });
  return play;
}

export function buildSoundsEditor(category, files) {
  const rows = SOUND_SLOTS.map((slot) => {
    const file = fileNamed(files, slot.file);
    return dropZone(make('div', { class: 'ms-card ms-sound', 'data-slot': slot.file }, [
      make('span', { class: 'ms-thumb' }, [lineIcon('i-bars')]),
      make('div', { class: 'row-main' }, [
        make('span', { class: 'row-title', text: slot.label }),
        file
          ? make('span', { class: 'row-sub' }, ['Custom (', sizeLabel(file.sizeBytes), `) · ${file.name}`])
          : make('span', { class: 'row-sub', text: `${slot.description} · Stock` }),
      ]),
      file ? playButton(file) : null,
      button('Import', 'btn-steel btn-sm ms-btn', () => pickInto(category, false, { target: slot.file })),
      file ? removeButton(category, file) : null,
    ]), (items) => importItems(category, items, { target: slot.file }));
  });
  return make('div', { class: 'ms-editor' }, [
    make('div', { class: 'ms-stack' }, rows),
    dropArea(category, 'Import other audio files (.ogg / .mp3 / .wav)', 'Drop any custom Roblox sound file to override by filename',
      [button('Import Audio', 'btn-steel btn-sm', () => pickInto(category, true))]),
  ]);
}
