// The Mods screen's program calls: listing, importing, presets, deleting, and sound and font preview.

import { byId, countText, errorText, isObject } from '../../core/dom.js';
import { renderAll } from '../../core/frame.js';
import { api, host } from '../../core/host.js';
import { persistSettings } from '../../core/settings.js';
import { state } from '../../core/state.js';
import { toast, toastError } from '../../core/toast.js';
import {
  CURSOR_NAMES,
  DECODE_ERROR,
  IMAGE_TYPES,
  PREVIEW_FONT,
  SKY_FACES,
  base64ToBytes,
  canvasOf,
  dataUrlBase64,
  extensionOf,
  guessFace,
  imageDataUrl,
  imageToTexture,
  sameName,
  studio,
} from './common.js';
import { drawCrosshair, renderSkyFace, solidTexture } from './drawing.js';

export const enabledList = () => (Array.isArray(state.settings.enabledMods) ? state.settings.enabledMods.slice() : []);
const isEnabled = (category) => enabledList().some((name) => sameName(name, category));
const studioOpenOn = (category) => byId('mod-studio-dialog').open && studio.category === category;

// A failure of one of the program's calls, named, with the program's own text.
const failed = (what, error) => toastError(`${what}: ${errorText(error)}`);

// The tiles keep the last list the program gave when it cannot give a new one.
export async function reloadModList() {
  try {
    const mods = await api('list_mods');
    if (Array.isArray(mods)) state.mods = mods;
  } catch (error) {
    failed('Could not list the mod categories', error);
  }
}

// The stock line keeps the last count the program gave when it cannot give a new one.
export async function reloadStockCount(install) {
  try {
    state.stockBackupCount = Number(await api('get_stock_backup_count', { versionDir: install.versionDir })) || 0;
  } catch (error) {
    failed('Could not count the stock backups', error);
  }
}

// Categories that receive files take part in deployment from then on.
async function ensureEnabled(category) {
  if (!isEnabled(category)) await persistSettings({ enabledMods: enabledList().concat(category) });
}

// After every write: the program's lists on the tiles and in an open dialog on that category.
// The dialog's own reload is the one studio.js hands over in `studio.reload`: the editors above
// use this module, so it imports none of them.
async function afterWrite(category) {
  await reloadModList();
  renderAll();
  if (studioOpenOn(category) && studio.reload) await studio.reload(true);
}

const saveBytes = (category, relPath, dataBase64, replaceCategory) =>
  api('save_mod_bytes', { category, relPath, dataBase64, replaceCategory: replaceCategory === true });

const saveTexture = (category, relPath, texture) => api('save_dds_rgba', {
  category,
  relPath,
  width: texture.width,
  height: texture.height,
  rgbaBase64: texture.rgbaBase64,
  previewPngBase64: texture.previewPngBase64,
});

// Stores picked or dropped items by the category's rules and answers how many files were
// written. `target` names the file a slot stands for; `allFaces` sends one image to every face.
// A failed write stops the import and is shown; what was written before it stays and is listed.
export async function importItems(category, items, options) {
  const opts = options || {};
  const list = (Array.isArray(items) ? items : []).filter(isObject);
  let written = 0;
  let name = '';
  const count = () => { written += 1; };
  try {
    for (let index = 0; index < list.length; index += 1) {
      const item = list[index];
      name = String(item.name || '');
      const ext = item.ext ? String(item.ext).toLowerCase() : extensionOf(name);
      const data = String(item.dataBase64 || '');
      const isImage = Object.prototype.hasOwnProperty.call(IMAGE_TYPES, ext);

      if (category === 'Fonts') {
        if (ext !== 'ttf' && ext !== 'otf') {
          toastError('Select a .ttf or .otf font file');
          continue;
        }
        await saveBytes(category, name, data, true).then(count);
        break;
      }

      if (category === 'Skyboxes') {
        let targets;
        if (opts.allFaces) targets = SKY_FACES.map((face) => face.file);
        else if (opts.target) targets = [opts.target];
        else targets = [(guessFace(name) || SKY_FACES[index % SKY_FACES.length]).file];
        const texture = isImage ? await imageToTexture(imageDataUrl(ext, data), 512) : null;
        for (const target of targets) {
          if (texture) await saveTexture(category, target, texture).then(count);
          else await saveBytes(category, target, data).then(count);
        }
      } else if (category === 'Cursors') {
        let targets;
        if (opts.target) targets = [opts.target];
        else if (list.length === 1 && !CURSOR_NAMES.includes(name.toLowerCase())) targets = ['ArrowCursor.png', 'ArrowFarCursor.png'];
        else targets = [name];
        for (const target of targets) await saveBytes(category, target, data).then(count);
      } else if (category === 'Textures') {
        const target = opts.target || name;
        if (isImage && !/\.png$/i.test(target)) {
          const texture = await imageToTexture(imageDataUrl(ext, data), 256);
          await saveTexture(category, target.replace(/\.(png|jpe?g|webp)$/i, '.dds'), texture).then(count);
        } else {
          await saveBytes(category, target, data).then(count);
        }
      } else if (category === 'Interface') {
        const relPath = studio.uiFolder === 'root' ? name : `${studio.uiFolder}/${name}`;
        await saveBytes(category, relPath, data).then(count);
      } else {
        await saveBytes(category, opts.target || name, data).then(count);
      }
    }
  } catch (error) {
    const message = errorText(error);
    if (message === DECODE_ERROR) toastError(`Error: ${DECODE_ERROR}`);
    else failed(`Could not import ${name || 'the file'} into ${category}`, error);
  }

  if (written > 0) {
    await ensureEnabled(category);
    await afterWrite(category);
    toast(`Imported ${countText(written, 'file')} into ${category}`);
  }
  return written;
}

// The program's file picker, then the import rules.
export async function pickInto(category, multi, options) {
  let picked;
  try {
    picked = await api('pick_mod_files_dialog', { category, multi: multi === true });
  } catch (error) {
    toastError(error);
    return 0;
  }
  if (!Array.isArray(picked) || !picked.length) return 0;
  return importItems(category, picked, options);
}

function readDroppedFiles(files) {
  return Promise.all(files.map((file) => new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve({ name: file.name, ext: extensionOf(file.name), dataBase64: dataUrlBase64(reader.result) });
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  })));
}

// Marks `node` while files are dragged over it and hands dropped files to `onItems`.
export function dropZone(node, onItems) {
  const carriesFiles = (event) => !!event.dataTransfer && Array.from(event.dataTransfer.types || []).includes('Files');
  const over = (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    node.classList.add('is-drop-target');
  };
  node.addEventListener('dragenter', over);
  node.addEventListener('dragover', over);
  node.addEventListener('dragleave', (event) => {
    if (event.relatedTarget && node.contains(event.relatedTarget)) return;
    node.classList.remove('is-drop-target');
  });
  node.addEventListener('drop', (event) => {
    node.classList.remove('is-drop-target');
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.stopPropagation();
    const files = Array.from(event.dataTransfer.files || []);
    if (!files.length) return;
    readDroppedFiles(files).then(onItems, () => {});
  });
  return node;
}

// After a refusal too the lists are asked again: they show what the program holds, so a file
// it would not remove keeps its row.
export async function deleteModFile(category, relPath) {
  try {
    await api('delete_mod_file', { category, relPath });
  } catch (error) {
    failed(`Could not remove ${relPath} from ${category}`, error);
  }
  await afterWrite(category);
}

export async function clearCategory(category, doneText) {
  let cleared = true;
  try {
    await api('clear_mod_category', { category });
  } catch (error) {
    cleared = false;
    failed(`Could not clear ${category}`, error);
  }
  await afterWrite(category);
  if (cleared) toast(doneText);
}

// Runs the writes of a preset or a generated file. Done: the category takes part in deployment
// and `doneText` is shown. Failed: the first failure is shown. Either way the lists are asked
// again, since a failure can come after some files were written.
async function writeGenerated(category, what, doneText, writes) {
  let done = true;
  try {
    await writes();
  } catch (error) {
    done = false;
    failed(`Could not save ${what}`, error);
  }
  if (done) await ensureEnabled(category);
  await afterWrite(category);
  if (done) toast(doneText);
}

// Writes every face of a sky preset; the next face is drawn while the program stores the last.
export async function applySkyPreset(preset) {
  if (studio.busy) return;
  studio.busy = true;
  toast(`Generating ${preset.name} skybox…`);
  try {
    await writeGenerated('Skyboxes', `the ${preset.name} skybox`, `${preset.name} skybox ready (6 faces)`, async () => {
      const writes = [];
      for (const face of SKY_FACES) {
        await new Promise((resolve) => setTimeout(resolve, 0)); // let the page paint between faces
        const write = saveTexture('Skyboxes', face.file, renderSkyFace(preset, face.id, 512));
        write.catch(() => {}); // answered together below
        writes.push(write);
      }
      await Promise.all(writes);
    });
  } finally {
    studio.busy = false;
  }
}

export async function applyTexturePreset(preset) {
  const texture = solidTexture(preset.rgb, preset.noise, 256);
  await writeGenerated('Textures', `the ${preset.title} preset`, `Applied ${preset.title} preset`, async () => {
    for (const file of preset.files) await saveTexture('Textures', file, texture);
  });
}

export async function saveCrosshair() {
  const canvas = canvasOf(64, 64);
  drawCrosshair(canvas, studio.crosshair, 1);
  const png = dataUrlBase64(canvas.toDataURL('image/png'));
  await writeGenerated('Cursors', 'the generated crosshair cursor', 'Saved generated crosshair cursor', async () => {
    await saveBytes('Cursors', 'ArrowCursor.png', png);
    await saveBytes('Cursors', 'ArrowFarCursor.png', png);
  });
}

// The sound slot's Play button says what its preview does: playing (a second press stops it),
// or that it could not play, with the reason in its tooltip, until the next preview.
const PLAY_LABELS = { idle: '▶ Play', playing: '■ Playing', failed: '✕ Not played' };
const preview = { button: null };

function showPreview(button, kind, why) {
  if (!button) return;
  button.textContent = PLAY_LABELS[kind];
  button.classList.toggle('is-playing', kind === 'playing');
  button.classList.toggle('is-failed', kind === 'failed');
  button.setAttribute('aria-pressed', kind === 'playing' ? 'true' : 'false');
  if (why) button.title = why;
  else button.removeAttribute('title');
}

export function stopSound() {
  if (preview.button) showPreview(preview.button, 'idle');
  preview.button = null;
  const audio = byId('ms-audio');
  if (!audio.getAttribute('src')) return;
  audio.pause();
  audio.removeAttribute('src');
  audio.load();
}

export async function playSound(file, button) {
  const again = button && preview.button === button && button.classList.contains('is-playing');
  stopSound();
  if (again) return;
  preview.button = button || null;
  const fail = (error) => {
    const text = `Could not play audio: ${errorText(error)}`;
    if (preview.button === button) showPreview(button, 'failed', text);
    toastError(text);
  };
  let data;
  try {
    data = await api('read_mod_file_base64', { category: 'Sounds', relPath: file.relPath });
  } catch (error) {
    fail(error);
    return;
  }
  if (preview.button !== (button || null)) return; // another preview started meanwhile
  if (!data) {
    preview.button = null;
    toast('Preview works in desktop build');
    return;
  }
  const lower = String(file.name || '').toLowerCase();
  const type = lower.endsWith('.ogg') ? 'audio/ogg' : lower.endsWith('.wav') ? 'audio/wav' : 'audio/mpeg';
  const audio = byId('ms-audio');
  const src = `data:${type};base64,${data}`;
  audio.src = src;
  audio.volume = 0.7;
  audio.onended = () => {
    if (audio.getAttribute('src') === src && preview.button === button) showPreview(button, 'idle');
  };
  try {
    await audio.play();
    if (audio.getAttribute('src') === src && !audio.ended) showPreview(button, 'playing');
  } catch (error) {
    // Stopping a preview before it starts is not a failure.
    if (audio.getAttribute('src') === src) fail(error);
  }
}

// The font file's own face on the preview samples; Montserrat when there is none or it fails
// (a failure is shown while the dialog still shows that font).
export async function showPreviewFont(font, samples) {
  const token = ++studio.fontToken;
  const family = (custom) => samples.forEach((node) => node.style.setProperty('font-family', custom ? `"${PREVIEW_FONT}", "Montserrat", sans-serif` : '"Montserrat"'));
  family(false);
  if (!font || !host) return;
  let data;
  try {
    data = await api('read_mod_file_base64', { category: 'Fonts', relPath: font.relPath });
  } catch (error) {
    if (token === studio.fontToken) failed(`Could not read ${font.name} for the preview`, error);
    return;
  }
  try {
    const face = new FontFace(PREVIEW_FONT, base64ToBytes(data).buffer);
    await face.load();
    if (token !== studio.fontToken) return;
    Array.from(document.fonts).filter((f) => f.family.replace(/"/g, '') === PREVIEW_FONT).forEach((f) => document.fonts.delete(f));
    document.fonts.add(face);
    family(true);
  } catch (_) {
    if (token === studio.fontToken) toastError(`Could not preview ${font.name}: the window cannot draw this font file`);
  }
}
