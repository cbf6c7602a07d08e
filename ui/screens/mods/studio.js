// The Customize dialog: loads a category's files and builds its editor.

import { byId, countText, isObject, setText } from '../../core/dom.js';
import { api } from '../../core/host.js';
import { studio } from './common.js';
import { buildCursorsEditor } from './editors/cursors.js';
import { buildFontsEditor } from './editors/fonts.js';
import { buildGenericEditor } from './editors/generic.js';
import { buildInterfaceEditor } from './editors/interface.js';
import { buildSkyboxesEditor } from './editors/skyboxes.js';
import { buildSoundsEditor } from './editors/sounds.js';
import { buildTexturesEditor } from './editors/textures.js';

export async function loadStudio(keepScroll) {
  const category = studio.category;
  let files = [];
  try {
    const answer = await api('list_mod_files', { category });
    files = Array.isArray(answer) ? answer.filter(isObject) : [];
  } catch (_) {
    files = [];
  }
  if (studio.category !== category) return;
  studio.files = files;
  setText('ms-count', countText(files.length, 'file'));
  const body = byId('ms-body');
  const scroll = keepScroll ? body.scrollTop : 0;
  const editor = STUDIO_EDITORS[category] || buildGenericEditor;
  body.replaceChildren(editor(category, files));
  body.scrollTop = scroll;
}

const STUDIO_EDITORS = {
  Fonts: buildFontsEditor,
  Skyboxes: buildSkyboxesEditor,
  Cursors: buildCursorsEditor,
  Textures: buildTexturesEditor,
  Sounds: buildSoundsEditor,
  Interface: buildInterfaceEditor,
};
