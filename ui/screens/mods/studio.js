// The Customize dialog: loads a category's files and builds its editor.

import { closeDialog } from '../../core/dialogs.js';
import { byId, countText, errorText, isObject, setText } from '../../core/dom.js';
import { api } from '../../core/host.js';
import { toastError } from '../../core/toast.js';
import { studio } from './common.js';

// Each category's editor is loaded when a Customize dialog first needs it.
const STUDIO_EDITORS = {
  Fonts: () => import('./editors/fonts.js').then((m) => m.buildFontsEditor),
  Skyboxes: () => import('./editors/skyboxes.js').then((m) => m.buildSkyboxesEditor),
  Cursors: () => import('./editors/cursors.js').then((m) => m.buildCursorsEditor),
  Textures: () => import('./editors/textures.js').then((m) => m.buildTexturesEditor),
  Sounds: () => import('./editors/sounds.js').then((m) => m.buildSoundsEditor),
  Interface: () => import('./editors/interface.js').then((m) => m.buildInterfaceEditor),
};
const genericEditor = () => import('./editors/generic.js').then((m) => m.buildGenericEditor);

// Lists the category's files and builds its editor. When the program cannot list them the
// failure is shown; a reload keeps the editor it has, a first load shows an empty one.
export async function loadStudio(keepScroll) {
  const category = studio.category;
  const own = Object.prototype.hasOwnProperty.call(STUDIO_EDITORS, category);
  const editorLoading = (own ? STUDIO_EDITORS[category] : genericEditor)();
  editorLoading.catch(() => {}); // answered below, unless the listing already ended the load
  let files = [];
  try {
    const answer = await api('list_mod_files', { category });
    files = Array.isArray(answer) ? answer.filter(isObject) : [];
  } catch (error) {
    if (studio.category !== category) return;
    toastError(`Could not list the ${category} files: ${errorText(error)}`);
    if (keepScroll) return;
  }
  let editor;
  try {
    editor = await editorLoading;
  } catch (error) {
    if (studio.category !== category) return;
    toastError(`Could not load the ${category} editor: ${errorText(error)}`);
    // A reload keeps the editor it has; a first load shows none rather than another category's.
    if (!keepScroll) byId('ms-body').replaceChildren();
    return;
  }
  if (studio.category !== category) return;
  studio.files = files;
  setText('ms-count', countText(files.length, 'file'));
  const body = byId('ms-body');
  const scroll = keepScroll ? body.scrollTop : 0;
  body.replaceChildren(editor(category, files));
  body.scrollTop = scroll;
}
studio.reload = loadStudio;

// The dialog's foot line: the hint, the deployment running, or why it failed.
const foot = { hint: null, deploying: false };

function showFoot(text, isError) {
  const line = byId('ms-status');
  if (foot.hint === null) foot.hint = line.textContent;
  line.textContent = text === null ? foot.hint : text;
  line.classList.toggle('is-error', isError === true);
}

// Back to the hint, as every opening of the dialog starts, unless a deployment started here
// still runs (the dialog was closed and opened again meanwhile).
export function resetStudioFoot() {
  if (!foot.deploying) showFoot(null, false);
}

// "Deploy to Roblox": `deploy` runs the deployment and answers { ok, error }. While it runs the
// button waits and the foot says so; done, the dialog closes (the toast tells what was
// deployed); failed, it stays open with the program's text in its foot.
export async function deployFromStudio(dialog, deploy) {
  if (foot.deploying) return;
  foot.deploying = true;
  const start = byId('ms-deploy');
  const label = start.textContent;
  start.disabled = true;
  start.textContent = 'Deploying…';
  dialog.setAttribute('aria-busy', 'true');
  showFoot('Deploying the enabled mods into Roblox…', false);
  // The program answers commands in the window's own loop, which shows nothing new until the
  // answer: this state reaches the screen only if the window has shown it before the command is
  // sent, a frame of the page and one of the window later.
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 50))));
  let outcome;
  try {
    outcome = await deploy();
  } catch (error) {
    outcome = { ok: false, error: errorText(error) };
  }
  foot.deploying = false;
  start.disabled = false;
  start.textContent = label;
  dialog.removeAttribute('aria-busy');
  if (outcome.ok) {
    showFoot(null, false);
    closeDialog(dialog);
  } else {
    showFoot(`Deploy failed: ${outcome.error}`, true);
  }
}
