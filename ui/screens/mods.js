import { closeDialog, openDialog } from '../core/dialogs.js';
import {
  byId,
  context2d,
  errorText,
  isObject,
  setChecked,
  setPressed,
  setSliderFill,
  setText,
} from '../core/dom.js';
import { renderAll } from '../core/frame.js';
import { api, host } from '../core/host.js';
import { refreshBackend } from '../core/poll.js';
import { screens } from '../core/registry.js';
import { persistSettings } from '../core/settings.js';
import { activeInstall, state } from '../core/state.js';
import { toast } from '../core/toast.js';

// ================================================================== Mod studio: the Mods screen and
// the Customize dialog (`mod-studio-dialog`).
//
// Operations other parts of the page call:
//   screens.mods.deploy(quiet)             deploy the enabled categories; quiet = the launch flow's form
//   screens.mods.restoreStock()            put the stock files back into the active installation
//   screens.mods.openStudio(category)      open the Customize dialog on a category

// Sky faces in the order they are written; hints are matched against file names.
const SKY_FACES = [
  { id: 'ft', label: 'Front', file: 'sky512_ft.tex', hints: ['ft', 'front', 'pz', '+z'] },
  { id: 'bk', label: 'Back', file: 'sky512_bk.tex', hints: ['bk', 'back', 'nz', '-z'] },
  { id: 'lf', label: 'Left', file: 'sky512_lf.tex', hints: ['lf', 'left', 'nx', '-x'] },
  { id: 'rt', label: 'Right', file: 'sky512_rt.tex', hints: ['rt', 'right', 'px', '+x'] },
  { id: 'up', label: 'Top', file: 'sky512_up.tex', hints: ['up', 'top', 'py', '+y'] },
  { id: 'dn', label: 'Bottom', file: 'sky512_dn.tex', hints: ['dn', 'down', 'bot', 'bottom', 'ny', '-y'] },
];

// `swatch` is the button's gradient: first stop, middle stop and its position in %, last stop.
const SKY_PRESETS = [
  { id: 'crimson', name: 'Crimson Eclipse', swatch: ['#09070d', '#3a0d19', 62, '#e8112d'], top: '#06050a', mid: '#230b14', bottom: '#7a1226', sun: '#ff2e46', stars: true },
  { id: 'midnight', name: 'Midnight Void', swatch: ['#050814', '#12203f', 70, '#253f70'], top: '#040712', mid: '#0e1a36', bottom: '#1b305c', sun: '#7fb2ff', stars: true },
  { id: 'obsidian', name: 'Obsidian Pitch', swatch: ['#060608', '#101116', 65, '#1c1e26'], top: '#050507', mid: '#0d0e12', bottom: '#16181f', sun: null, stars: false },
  { id: 'vapor', name: 'Vapor Horizon', swatch: ['#0c081a', '#36174a', 60, '#b8295b'], top: '#0b0718', mid: '#2d1442', bottom: '#9c2254', sun: '#ff6ba3', stars: true },
  { id: 'daylight', name: 'Clean Daylight', swatch: ['#3d6cb9', '#79a8e6', 68, '#cfe3fa'], top: '#3563b0', mid: '#6f9ee0', bottom: '#c5dcf7', sun: '#fff4d6', stars: false },
];

const TEXTURE_PRESETS = [
  { title: 'Smooth Dark Matte', description: 'Clean dark matte plastic & zero studs for TSB clarity', rgb: [56, 60, 70], noise: 4, files: ['studs.dds', 'plastic/diffuse.dds'] },
  { title: 'Smooth Neutral Matte', description: 'Flat neutral studio matte with minimal noise', rgb: [168, 172, 180], noise: 3, files: ['studs.dds', 'plastic/diffuse.dds'] },
  { title: 'Remove Studs Only', description: 'Flattens studs.dds while keeping stock plastic', rgb: [142, 146, 152], noise: 0, files: ['studs.dds'] },
];

const CURSOR_SLOTS = [
  { label: 'Main Cursor', file: 'ArrowCursor.png' },
  { label: 'Hover / Far Cursor', file: 'ArrowFarCursor.png' },
  { label: 'Text I-Beam', file: 'IBeamCursor.png' },
];

const SOUND_SLOTS = [
  { label: 'Death Sound (Oof)', file: 'ouch.ogg', description: 'Plays when your character resets or dies' },
  { label: 'Jump', file: 'action_jump.mp3', description: 'Character jump audio' },
  { label: 'Jump Landing', file: 'action_jump_land.mp3', description: 'Impact sound on landing' },
  { label: 'Footsteps', file: 'action_footsteps_plastic.mp3', description: 'Standard running footsteps' },
  { label: 'Explosion', file: 'impact_explosion_03.mp3', description: 'Blast & heavy hit audio' },
];

// `root` stores straight into the category folder.
const UI_FOLDERS = [['common', 'common'], ['Backpack', 'Backpack'], ['Chat', 'Chat'], ['Controls', 'Controls'], ['root', 'Root']];

const CROSSHAIR_SHAPES = [['cross', 'Cross'], ['dot', 'Dot'], ['tcross', 'T-Cross'], ['ring', 'Ring'], ['arrow', 'Arrow']];
const CROSSHAIR_COLOURS = ['#ff2e46', '#ffffff', '#38bdf8', '#4ade80', '#fbbf24'];
const CROSSHAIR_RANGES = [
  { key: 'size', label: 'Size', min: 8, max: 28 },
  { key: 'thickness', label: 'Weight', min: 1, max: 5 },
  { key: 'gap', label: 'Gap', min: 0, max: 10 },
];

const STUDIO_SUBTITLES = {
  Fonts: 'Pick any .ttf / .otf font from your PC and preview it live',
  Skyboxes: 'Pick a 1-click sky preset or map PNG / JPG / .tex faces automatically',
  Cursors: 'Design a custom crosshair or import your own PNG cursor',
  Textures: 'Switch to clean competitive matte surfaces or import custom textures',
  Sounds: 'Replace Roblox death sound & gameplay audio with live playback',
  Interface: 'Import custom .png UI & HUD overrides directly into Roblox',
};

const MOD_EMBLEM_ICONS = { Skyboxes: 'i-sky', Cursors: 'i-crosshair', Textures: 'i-tiles', Sounds: 'i-bars', Interface: 'i-window' };
const CURSOR_NAMES = CURSOR_SLOTS.map((slot) => slot.file.toLowerCase());
const IMAGE_TYPES = { png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', webp: 'image/webp' };
const DECODE_ERROR = 'Could not decode image file';
const PREVIEW_FONT = 'KestrelCustomPreview';
const BASE64_SLICE = 32768;
const SVG_NS = 'http://www.w3.org/2000/svg';

// What the dialog holds while open; the crosshair design and the interface folder last as long
// as the page.
const studio = {
  category: null,
  files: [],
  crosshair: { preset: 'cross', color: '#ff2e46', size: 16, thickness: 2, gap: 4 },
  uiFolder: 'common',
  busy: false,
  fontToken: 0,
};

// mod studio: small helpers

// An element with attributes, `class`, `text`, `on<event>` handlers and children.
function make(tag, props, children) {
  const node = document.createElement(tag);
  Object.entries(props || {}).forEach(([key, value]) => {
    if (value === null || value === undefined || value === false) return;
    if (key === 'text') node.textContent = String(value);
    else if (key === 'class') node.className = value;
    else if (/^on[A-Z]/.test(key)) node.addEventListener(key.slice(2).toLowerCase(), value);
    else node.setAttribute(key, value === true ? '' : String(value));
  });
  (children || []).forEach((child) => {
    if (child !== null && child !== undefined && child !== false) node.append(child);
  });
  return node;
}

function lineIcon(id) {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('class', 'ico');
  svg.setAttribute('viewBox', '0 0 16 16');
  svg.setAttribute('aria-hidden', 'true');
  const use = document.createElementNS(SVG_NS, 'use');
  use.setAttribute('href', `#${id}`);
  svg.append(use);
  return svg;
}

function fillEmblem(node, category) {
  if (category === 'Fonts') node.replaceChildren(make('span', { class: 'emblem-text', text: 'Aa' }));
  else if (MOD_EMBLEM_ICONS[category]) node.replaceChildren(lineIcon(MOD_EMBLEM_ICONS[category]));
  else node.replaceChildren(make('span', { class: 'emblem-text', text: 'M' }));
}

function button(text, className, onClick, extra) {
  return make('button', Object.assign({ type: 'button', class: className, text, onClick }, extra || {}));
}

function formatBytes(value) {
  const n = Number(value) || 0;
  if (n <= 0) return '0 B';
  if (n < 1024) return `${n} B`;
  if (n < 1048576) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1048576).toFixed(2)} MB`;
}

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
const sameName = (a, b) => String(a || '').toLowerCase() === String(b || '').toLowerCase();

function extensionOf(name) {
  const text = String(name || '');
  const dot = text.lastIndexOf('.');
  return dot >= 0 ? text.slice(dot + 1).toLowerCase() : '';
}

// Base64 of raw bytes, turned into text a slice at a time so no single step grows too large.
function bytesToBase64(bytes) {
  const parts = [];
  for (let at = 0; at < bytes.length; at += BASE64_SLICE) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(at, at + BASE64_SLICE)));
  }
  return btoa(parts.join(''));
}

function base64ToBytes(text) {
  const binary = atob(String(text || '').replace(/\s+/g, ''));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function canvasOf(width, height) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

// The Base64 of a canvas drawn down to `size` × `size` and encoded as PNG.
function pngPreview(source, size) {
  const preview = canvasOf(size, size);
  const ctx = context2d(preview);
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(source, 0, 0, size, size);
  return dataUrlBase64(preview.toDataURL('image/png'));
}

function dataUrlBase64(url) {
  const text = String(url || '');
  const comma = text.indexOf(',');
  return comma >= 0 ? text.slice(comma + 1) : '';
}

// The finished texture of a `size` × `size` canvas: raw RGBA rows from the top and a 96 × 96 PNG.
function textureOf(canvas, ctx, size) {
  const pixels = ctx.getImageData(0, 0, size, size).data;
  return { width: size, height: size, rgbaBase64: bytesToBase64(pixels), previewPngBase64: pngPreview(canvas, 96) };
}

function decodeImage(dataUrl) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => (image.naturalWidth > 0 && image.naturalHeight > 0 ? resolve(image) : reject(new Error(DECODE_ERROR)));
    image.onerror = () => reject(new Error(DECODE_ERROR));
    image.src = dataUrl;
  });
}

// Scales the image to cover a `size` square, centred, so the excess is cut equally on both sides.
async function imageToTexture(dataUrl, size) {
  const image = await decodeImage(dataUrl);
  const canvas = canvasOf(size, size);
  const ctx = context2d(canvas);
  ctx.imageSmoothingQuality = 'high';
  const scale = Math.max(size / image.naturalWidth, size / image.naturalHeight);
  const width = image.naturalWidth * scale;
  const height = image.naturalHeight * scale;
  ctx.drawImage(image, (size - width) / 2, (size - height) / 2, width, height);
  return textureOf(canvas, ctx, size);
}

function imageDataUrl(ext, dataBase64) {
  return `data:${IMAGE_TYPES[ext] || 'application/octet-stream'};base64,${dataBase64}`;
}

// The face a file name points at: the stem's ending or a `_`/`-` marked hint; "left" first.
function guessFace(name) {
  const lower = String(name || '').toLowerCase();
  const dot = lower.lastIndexOf('.');
  const stem = dot >= 0 ? lower.slice(0, dot) : lower;
  if (stem.endsWith('left')) return SKY_FACES[2];
  return SKY_FACES.find((face) => face.hints.some((h) => stem.endsWith(h) || stem.includes(`_${h}`) || stem.includes(`-${h}`))) || null;
}

// mod studio: drawing

// The preset's face, drawn the same way every time: the star fields come from fixed seeds.
function renderSkyFace(preset, faceId, size) {
  const canvas = canvasOf(size, size);
  const ctx = context2d(canvas);
  if (faceId === 'up') {
    ctx.fillStyle = preset.top;
  } else if (faceId === 'dn') {
    const glow = ctx.createRadialGradient(size / 2, size / 2, 10, size / 2, size / 2, 0.72 * size);
    glow.addColorStop(0, preset.top);
    glow.addColorStop(1, preset.mid);
    ctx.fillStyle = glow;
  } else {
    const fade = ctx.createLinearGradient(0, 0, 0, size);
    fade.addColorStop(0, preset.top);
    fade.addColorStop(0.56, preset.mid);
    fade.addColorStop(1, preset.bottom);
    ctx.fillStyle = fade;
  }
  ctx.fillRect(0, 0, size, size);

  if (preset.stars && faceId !== 'dn') {
    let seed = faceId.charCodeAt(0) * 997 + faceId.charCodeAt(1) * 131;
    const next = () => {
      seed = (seed * 16807) % 2147483647;
      return (seed - 1) / 2147483646;
    };
    for (let i = 0; i < 85; i += 1) {
      const x = next() * size;
      const y = next() * (faceId === 'up' ? size : 0.62 * size);
      const radius = 0.7 + next() * 1.3;
      const opacity = Math.round((0.28 + next() * 0.65) * 100) / 100;
      ctx.fillStyle = `rgba(255, 255, 255, ${opacity})`;
      ctx.beginPath();
      ctx.arc(x, y, radius, 0, Math.PI * 2);
      ctx.fill();
    }
  }

  if (preset.sun && faceId === 'ft') {
    const cx = 0.5 * size;
    const cy = 0.44 * size;
    const sun = ctx.createRadialGradient(cx, cy, 8, cx, cy, 0.34 * size);
    sun.addColorStop(0, preset.sun);
    sun.addColorStop(0.32, `${preset.sun}55`);
    sun.addColorStop(1, 'transparent');
    ctx.fillStyle = sun;
    ctx.fillRect(0, 0, size, size);
    if (preset.id === 'crimson') {
      ctx.beginPath();
      ctx.arc(cx, cy, 0.085 * size, 0, Math.PI * 2);
      ctx.fillStyle = '#07060a';
      ctx.fill();
      ctx.strokeStyle = '#ff4d63';
      ctx.lineWidth = 3;
      ctx.stroke();
    }
  }
  return textureOf(canvas, ctx, size);
}

// A flat colour with per-pixel grain: the same offset on R, G and B, fresh on every call.
function solidTexture(rgb, noise, size) {
  const canvas = canvasOf(size, size);
  const ctx = context2d(canvas);
  const image = ctx.createImageData(size, size);
  const px = image.data;
  for (let at = 0; at < px.length; at += 4) {
    const n = noise ? Math.round((Math.random() - 0.5) * noise) : 0;
    px[at] = Math.min(255, Math.max(0, rgb[0] + n));
    px[at + 1] = Math.min(255, Math.max(0, rgb[1] + n));
    px[at + 2] = Math.min(255, Math.max(0, rgb[2] + n));
    px[at + 3] = 255;
  }
  ctx.putImageData(image, 0, 0);
  return { width: size, height: size, rgbaBase64: bytesToBase64(px), previewPngBase64: pngPreview(canvas, 64) };
}

function drawCrosshair(canvas, design, k) {
  const ctx = context2d(canvas);
  const w = canvas.width;
  const h = canvas.height;
  ctx.clearRect(0, 0, w, h);
  const cx = w / 2;
  const cy = h / 2;
  const s = design.size * k;
  const t = Math.max(1, design.thickness * k);
  const g = design.gap * k;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  const outlined = (path) => {
    ctx.strokeStyle = 'rgba(0,0,0,0.88)';
    ctx.lineWidth = t + 2 * k;
    ctx.stroke(path);
    ctx.strokeStyle = design.color;
    ctx.lineWidth = t;
    ctx.stroke(path);
  };
  const circle = (radius) => {
    const path = new Path2D();
    path.arc(cx, cy, radius, 0, Math.PI * 2);
    return path;
  };

  if (design.preset === 'dot') {
    const dot = circle(Math.max(2, 0.25 * s));
    ctx.fillStyle = design.color;
    ctx.fill(dot);
    ctx.strokeStyle = 'rgba(0,0,0,0.85)';
    ctx.lineWidth = 1.5 * k;
    ctx.stroke(dot);
  } else if (design.preset === 'ring') {
    outlined(circle(0.55 * s));
    ctx.fillStyle = design.color;
    ctx.fill(circle(Math.max(1.2, 1.6 * k)));
  } else if (design.preset === 'arrow') {
    const u = 0.065 * s;
    ctx.save();
    ctx.translate(cx - 8 * u, cy - 10 * u);
    const arrow = new Path2D();
    arrow.moveTo(0, 0);
    arrow.lineTo(0, 22 * u);
    arrow.lineTo(6.5 * u, 16.5 * u);
    arrow.lineTo(15 * u, 16.5 * u);
    arrow.closePath();
    ctx.fillStyle = design.color;
    ctx.fill(arrow);
    ctx.strokeStyle = '#07080b';
    ctx.lineWidth = 1.6 * k;
    ctx.stroke(arrow);
    ctx.restore();
  } else {
    const arm = 0.55 * s;
    const arms = new Path2D();
    arms.moveTo(cx - g, cy);
    arms.lineTo(cx - g - arm, cy);
    arms.moveTo(cx + g, cy);
    arms.lineTo(cx + g + arm, cy);
    arms.moveTo(cx, cy + g);
    arms.lineTo(cx, cy + g + arm);
    if (design.preset !== 'tcross') {
      arms.moveTo(cx, cy - g);
      arms.lineTo(cx, cy - g - arm);
    }
    outlined(arms);
  }
}

// mod studio: program calls

const enabledList = () => (Array.isArray(state.settings.enabledMods) ? state.settings.enabledMods.slice() : []);
const isEnabled = (category) => enabledList().some((name) => sameName(name, category));
const studioOpenOn = (category) => byId('mod-studio-dialog').open && studio.category === category;

async function reloadModList() {
  try {
    const mods = await api('list_mods');
    if (Array.isArray(mods)) state.mods = mods;
  } catch (_) {
    // The tiles keep the last list the program gave.
  }
}

async function reloadStockCount(install) {
  try {
    state.stockBackupCount = Number(await api('get_stock_backup_count', { versionDir: install.versionDir })) || 0;
  } catch (_) {
    state.stockBackupCount = 0;
  }
}

// Categories that receive files take part in deployment from then on.
async function ensureEnabled(category) {
  if (!isEnabled(category)) await persistSettings({ enabledMods: enabledList().concat(category) });
}

// After every write: the program's lists on the tiles and in an open dialog on that category.
async function afterWrite(category) {
  await reloadModList();
  renderAll();
  if (studioOpenOn(category)) await loadStudio(true);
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
// written. `target` names the file a slot stands for; `allFaces` sends one image to every face;
// `report` shows a failed write (the picker's form; failures of dropped files stay quiet).
async function importItems(category, items, options) {
  const opts = options || {};
  const list = (Array.isArray(items) ? items : []).filter(isObject);
  let written = 0;
  const count = () => { written += 1; };
  try {
    for (let index = 0; index < list.length; index += 1) {
      const item = list[index];
      const name = String(item.name || '');
      const ext = item.ext ? String(item.ext).toLowerCase() : extensionOf(name);
      const data = String(item.dataBase64 || '');
      const isImage = Object.prototype.hasOwnProperty.call(IMAGE_TYPES, ext);

      if (category === 'Fonts') {
        if (ext !== 'ttf' && ext !== 'otf') {
          toast('Select a .ttf or .otf font file');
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
    if (message === DECODE_ERROR) toast(`Error: ${DECODE_ERROR}`);
    else if (opts.report) toast(message);
  }

  if (written > 0) {
    await ensureEnabled(category);
    await afterWrite(category);
    toast(`Imported ${plural(written, 'file')} into ${category}`);
  }
  return written;
}

// The program's file picker, then the import rules.
async function pickInto(category, multi, options) {
  let picked;
  try {
    picked = await api('pick_mod_files_dialog', { category, multi: multi === true });
  } catch (error) {
    toast(errorText(error));
    return 0;
  }
  if (!Array.isArray(picked) || !picked.length) return 0;
  return importItems(category, picked, Object.assign({ report: true }, options));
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
function dropZone(node, onItems) {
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

async function deleteModFile(category, relPath) {
  try {
    await api('delete_mod_file', { category, relPath });
  } catch (_) {
    return;
  }
  await afterWrite(category);
}

async function clearCategory(category, doneText) {
  try {
    await api('clear_mod_category', { category });
  } catch (_) {
    return;
  }
  await afterWrite(category);
  toast(doneText);
}

// Writes every face of a sky preset; the next face is drawn while the program stores the last.
async function applySkyPreset(preset) {
  if (studio.busy) return;
  studio.busy = true;
  toast(`Generating ${preset.name} skybox…`);
  try {
    const writes = [];
    for (const face of SKY_FACES) {
      await new Promise((resolve) => setTimeout(resolve, 0)); // let the page paint between faces
      const write = saveTexture('Skyboxes', face.file, renderSkyFace(preset, face.id, 512));
      write.catch(() => {}); // answered together below
      writes.push(write);
    }
    await Promise.all(writes);
  } catch (_) {
    return;
  } finally {
    studio.busy = false;
  }
  await ensureEnabled('Skyboxes');
  await afterWrite('Skyboxes');
  toast(`${preset.name} skybox ready (6 faces)`);
}

async function applyTexturePreset(preset) {
  const texture = solidTexture(preset.rgb, preset.noise, 256);
  try {
    for (const file of preset.files) await saveTexture('Textures', file, texture);
  } catch (_) {
    return;
  }
  await ensureEnabled('Textures');
  await afterWrite('Textures');
  toast(`Applied ${preset.title} preset`);
}

async function saveCrosshair() {
  const canvas = canvasOf(64, 64);
  drawCrosshair(canvas, studio.crosshair, 1);
  const png = dataUrlBase64(canvas.toDataURL('image/png'));
  try {
    await saveBytes('Cursors', 'ArrowCursor.png', png);
    await saveBytes('Cursors', 'ArrowFarCursor.png', png);
  } catch (_) {
    return;
  }
  await ensureEnabled('Cursors');
  await afterWrite('Cursors');
  toast('Saved generated crosshair cursor');
}

function stopSound() {
  const audio = byId('ms-audio');
  if (!audio.getAttribute('src')) return;
  audio.pause();
  audio.removeAttribute('src');
  audio.load();
}

async function playSound(file) {
  stopSound();
  let data;
  try {
    data = await api('read_mod_file_base64', { category: 'Sounds', relPath: file.relPath });
  } catch (error) {
    toast(`Could not play audio: ${errorText(error)}`);
    return;
  }
  if (!data) {
    toast('Preview works in desktop build');
    return;
  }
  const lower = String(file.name || '').toLowerCase();
  const type = lower.endsWith('.ogg') ? 'audio/ogg' : lower.endsWith('.wav') ? 'audio/wav' : 'audio/mpeg';
  const audio = byId('ms-audio');
  const src = `data:${type};base64,${data}`;
  audio.src = src;
  audio.volume = 0.7;
  try {
    await audio.play();
  } catch (error) {
    // Stopping a preview before it starts is not a failure.
    if (audio.getAttribute('src') === src) toast(`Could not play audio: ${errorText(error)}`);
  }
}

// The font file's own face on the preview samples; Montserrat when there is none or it fails.
async function showPreviewFont(font, samples) {
  const token = ++studio.fontToken;
  const family = (custom) => samples.forEach((node) => node.style.setProperty('font-family', custom ? `"${PREVIEW_FONT}", "Montserrat", sans-serif` : '"Montserrat"'));
  family(false);
  if (!font || !host) return;
  try {
    const data = await api('read_mod_file_base64', { category: 'Fonts', relPath: font.relPath });
    const face = new FontFace(PREVIEW_FONT, base64ToBytes(data).buffer);
    await face.load();
    if (token !== studio.fontToken) return;
    Array.from(document.fonts).filter((f) => f.family.replace(/"/g, '') === PREVIEW_FONT).forEach((f) => document.fonts.delete(f));
    document.fonts.add(face);
    family(true);
  } catch (_) {
    // The samples stay in Montserrat.
  }
}

// mod studio: the dialog

async function loadStudio(keepScroll) {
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
  setText('ms-count', plural(files.length, 'file'));
  const body = byId('ms-body');
  const scroll = keepScroll ? body.scrollTop : 0;
  const editor = STUDIO_EDITORS[category] || buildGenericEditor;
  body.replaceChildren(editor(category, files));
  body.scrollTop = scroll;
}

const fileNamed = (files, name) => files.find((f) => sameName(f.name, name)) || null;

function thumb(file, fallback) {
  const url = file && typeof file.previewDataUrl === 'string' && file.previewDataUrl ? file.previewDataUrl : null;
  return make('span', { class: 'ms-thumb' }, [url ? make('img', { src: url, alt: '' }) : make('span', { text: fallback })]);
}

function sectionHead(title, note, actions) {
  return make('div', { class: 'ms-section-head' }, [
    make('h3', { class: 'ms-section-title', text: title }),
    note ? make('span', { class: 'plate-note', text: note }) : null,
    actions ? make('div', { class: 'ms-section-actions' }, actions) : null,
  ]);
}

// A dashed area that takes dropped files: its title, a line under it and its buttons.
function dropArea(category, title, sub, actions, options) {
  return dropZone(make('div', { class: 'ms-drop' }, [
    make('span', { class: 'ms-drop-icon' }, [lineIcon('i-folder')]),
    make('div', { class: 'row-main' }, [
      make('span', { class: 'row-title', text: title }),
      make('span', { class: 'row-sub', text: sub }),
    ]),
    make('div', { class: 'ms-drop-actions' }, actions),
  ]), (items) => importItems(category, items, options));
}

const removeButton = (category, file, label) => button(label || '×', `btn-micro is-danger${label ? '' : ' ms-remove'}`, () => deleteModFile(category, file.relPath), { title: `Remove ${file.name}`, 'aria-label': `Remove ${file.name}` });

function buildFontsEditor(category, files) {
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

function buildSkyboxesEditor(category, files) {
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

function buildCursorsEditor(category, files) {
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
        make('span', { class: 'row-sub', text: file ? `${file.name} · ${formatBytes(file.sizeBytes)}` : 'Stock Roblox cursor', title: file ? file.name : null }),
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

function buildSoundsEditor(category, files) {
  const rows = SOUND_SLOTS.map((slot) => {
    const file = fileNamed(files, slot.file);
    return dropZone(make('div', { class: 'ms-card ms-sound', 'data-slot': slot.file }, [
      make('span', { class: 'ms-thumb' }, [lineIcon('i-bars')]),
      make('div', { class: 'row-main' }, [
        make('span', { class: 'row-title', text: slot.label }),
        make('span', { class: 'row-sub', text: file ? `Custom (${formatBytes(file.sizeBytes)}) · ${file.name}` : `${slot.description} · Stock` }),
      ]),
      file ? button('▶ Play', 'btn-steel btn-sm ms-btn', () => playSound(file)) : null,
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

function buildTexturesEditor(category, files) {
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

function buildInterfaceEditor(category, files) {
  const folders = UI_FOLDERS.map(([id, label]) => make('button', { type: 'button', class: 'seg', 'data-folder': id, 'aria-pressed': String(studio.uiFolder === id), text: label }));
  folders.forEach((b) => b.addEventListener('click', () => {
    studio.uiFolder = b.dataset.folder;
    folders.forEach((x) => setPressed(x, x === b));
  }));
  const drop = dropArea(category, 'Import custom Roblox HUD / UI .png icons', 'Choose a Roblox UI subfolder below, then import or drop PNGs',
    [button('Import PNGs', 'btn-steel btn-sm', () => pickInto(category, true))]);
  drop.append(make('div', { class: 'ms-drop-row' }, [make('div', { class: 'segmented', role: 'group', 'aria-label': 'Roblox UI subfolder' }, folders)]));
  const cards = files.map((file) => make('div', { class: 'ms-ui-card' }, [
    thumb(file, 'PNG'),
    make('span', { class: 'ms-ui-path', text: file.relPath, title: file.relPath }),
    removeButton(category, file),
  ]));
  return make('div', { class: 'ms-editor' }, [
    drop,
    cards.length
      ? make('div', { class: 'ms-ui-grid' }, cards)
      : make('p', { class: 'empty-note', text: 'No UI overrides imported yet. Drop PNG icons above to customize Roblox HUD elements.' }),
  ]);
}

// A category the page has no editor for: its files and a drop area.
function buildGenericEditor(category, files) {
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

const STUDIO_EDITORS = {
  Fonts: buildFontsEditor,
  Skyboxes: buildSkyboxesEditor,
  Cursors: buildCursorsEditor,
  Textures: buildTexturesEditor,
  Sounds: buildSoundsEditor,
  Interface: buildInterfaceEditor,
};

// mod studio: the screen

function modTile(cat) {
  const name = String(cat.name || '');
  const count = Number(cat.fileCount) || 0;
  const enabled = cat.enabled === true;
  let summary = 'Not customized';
  if (cat.summary) summary = String(cat.summary);
  else if (count > 0) summary = `${count} files ready`;

  const emblem = make('span', { class: 'emblem' });
  fillEmblem(emblem, name);
  const tile = make('article', { class: `plate mod-tile${enabled && count > 0 ? ' is-live' : ''}`, 'data-category': name }, [
    make('div', { class: 'mod-tile-head' }, [
      emblem,
      button('', 'switch', () => screens.mods.toggleCategory(name), { role: 'switch', 'aria-checked': String(enabled), 'aria-label': `Enable ${name}` }),
    ]),
    make('div', { class: 'row-main' }, [
      make('span', { class: 'mod-name', text: name }),
      make('span', { class: 'row-sub', text: cat.kind, title: cat.kind }),
    ]),
    make('div', { class: 'mod-foot' }, [
      make('span', { class: 'mod-summary', text: summary, title: summary }),
      button('Customize', 'btn-steel btn-sm', () => screens.mods.openStudio(name)),
    ]),
  ]);
  return dropZone(tile, (items) => importItems(name, items));
}

screens.mods = {
  bind() {
    byId('mods-autodeploy').addEventListener('click', () => {
      const saved = persistSettings({ autoDeployMods: state.settings.autoDeployMods !== true });
      renderAll();
      saved.then(renderAll);
    });
    byId('mods-folder').addEventListener('click', () => {
      const dir = state.status && state.status.dataDir ? String(state.status.dataDir) : '';
      if (!dir) return;
      // The data folder's own separator: a backslash on Windows, a slash on the Linux port.
      const sep = dir.includes('\\') || !dir.includes('/') ? '\\' : '/';
      api('open_local_folder', { path: `${dir}${sep}mods` }).catch((error) => toast(errorText(error)));
    });
    byId('mods-refresh').addEventListener('click', async () => {
      if (await refreshBackend()) toast('Mods refreshed');
    });
    byId('mods-restore').addEventListener('click', () => screens.mods.restoreStock());
    byId('mods-deploy').addEventListener('click', () => screens.mods.deploy(false));

    const dialog = byId('mod-studio-dialog');
    // Files dropped beside a drop zone are refused rather than opened by the web view.
    [byId('page-mods'), dialog].forEach((area) => {
      area.addEventListener('dragover', (event) => {
        if (event.defaultPrevented || !event.dataTransfer) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = 'none';
      });
      area.addEventListener('drop', (event) => event.preventDefault());
    });
    // Every way out of the dialog (Close, backdrop, Esc, deploying) ends a playing preview.
    dialog.addEventListener('close', () => {
      stopSound();
      studio.fontToken += 1;
    });
    byId('ms-clear').addEventListener('click', () => {
      if (studio.category) clearCategory(studio.category, `Cleared ${studio.category}`);
    });
    byId('ms-deploy').addEventListener('click', async () => {
      await screens.mods.deploy(false);
      closeDialog(dialog);
    });
    screens.mods.render();
  },

  render() {
    byId('mod-tiles').replaceChildren(...state.mods.filter(isObject).map(modTile));
    setChecked(byId('mods-autodeploy'), state.settings.autoDeployMods === true);
    const n = Number(state.stockBackupCount) || 0;
    setText('mods-stock-line', `${n} stock ${n === 1 ? 'file' : 'files'} backed up · Click Customize on any card or drop files directly onto it`);
  },

  live() {},
  enter() {},

  // Flips the category in `enabledMods`, saves, and shows the program's new list.
  async toggleCategory(name) {
    const list = enabledList();
    const on = list.some((n) => sameName(n, name));
    const next = on ? list.filter((n) => !sameName(n, name)) : list.concat(name);
    const shown = state.mods.find((m) => isObject(m) && m.name === name);
    if (shown) shown.enabled = !on;
    renderAll();
    await persistSettings({ enabledMods: next });
    await reloadModList();
    renderAll();
  },

  async openStudio(category) {
    const dialog = byId('mod-studio-dialog');
    studio.category = category;
    fillEmblem(byId('ms-emblem'), category);
    setText('ms-title', `Customize ${category}`);
    setText('ms-subtitle', STUDIO_SUBTITLES[category] || '');
    await loadStudio(false);
    if (studio.category !== category) return;
    openDialog(dialog);
    dialog.focus();
  },

  // Deploys the enabled categories into the active installation. `quiet` is the launch flow's
  // form: no toast for a missing installation or an empty deployment; failures always show.
  async deploy(quiet) {
    const install = activeInstall();
    if (!install) {
      if (!quiet) toast('Select a Roblox installation first');
      return;
    }
    try {
      const result = await api('deploy_mods', { versionDir: install.versionDir, enabledCategories: enabledList() });
      await reloadStockCount(install);
      renderAll();
      const deployed = result && Number(result.deployedFiles) ? Number(result.deployedFiles) : 0;
      if (deployed > 0) toast(`Deployed ${deployed} mod file(s)`);
      else if (!quiet) toast('No files found in enabled mod folders');
    } catch (error) {
      toast(errorText(error));
    }
  },

  async restoreStock() {
    const install = activeInstall();
    if (!install) {
      toast('Select a Roblox installation first');
      return;
    }
    try {
      const restored = Number(await api('restore_stock_assets', { versionDir: install.versionDir })) || 0;
      await reloadStockCount(install);
      renderAll();
      toast(restored ? `Restored ${restored} stock asset(s)` : 'No stock asset backups to restore');
    } catch (error) {
      toast(errorText(error));
    }
  },
};
