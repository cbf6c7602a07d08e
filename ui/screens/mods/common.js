// The Mods screen's fixed lists (sky faces and presets, slots, crosshair designs), the Customize
// dialog's state, and small element, byte and image helpers.

import { context2d } from '../../core/dom.js';

// Sky faces in the order they are written; hints are matched against file names.
export const SKY_FACES = [
  { id: 'ft', label: 'Front', file: 'sky512_ft.tex', hints: ['ft', 'front', 'pz', '+z'] },
  { id: 'bk', label: 'Back', file: 'sky512_bk.tex', hints: ['bk', 'back', 'nz', '-z'] },
  { id: 'lf', label: 'Left', file: 'sky512_lf.tex', hints: ['lf', 'left', 'nx', '-x'] },
  { id: 'rt', label: 'Right', file: 'sky512_rt.tex', hints: ['rt', 'right', 'px', '+x'] },
  { id: 'up', label: 'Top', file: 'sky512_up.tex', hints: ['up', 'top', 'py', '+y'] },
  { id: 'dn', label: 'Bottom', file: 'sky512_dn.tex', hints: ['dn', 'down', 'bot', 'bottom', 'ny', '-y'] },
];

// `swatch` is the button's gradient: first stop, middle stop and its position in %, last stop.
export const SKY_PRESETS = [
  { id: 'crimson', name: 'Crimson Eclipse', swatch: ['#09070d', '#3a0d19', 62, '#e8112d'], top: '#06050a', mid: '#230b14', bottom: '#7a1226', sun: '#ff2e46', stars: true },
  { id: 'midnight', name: 'Midnight Void', swatch: ['#050814', '#12203f', 70, '#253f70'], top: '#040712', mid: '#0e1a36', bottom: '#1b305c', sun: '#7fb2ff', stars: true },
  { id: 'obsidian', name: 'Obsidian Pitch', swatch: ['#060608', '#101116', 65, '#1c1e26'], top: '#050507', mid: '#0d0e12', bottom: '#16181f', sun: null, stars: false },
  { id: 'vapor', name: 'Vapor Horizon', swatch: ['#0c081a', '#36174a', 60, '#b8295b'], top: '#0b0718', mid: '#2d1442', bottom: '#9c2254', sun: '#ff6ba3', stars: true },
  { id: 'daylight', name: 'Clean Daylight', swatch: ['#3d6cb9', '#79a8e6', 68, '#cfe3fa'], top: '#3563b0', mid: '#6f9ee0', bottom: '#c5dcf7', sun: '#fff4d6', stars: false },
];

export const TEXTURE_PRESETS = [
  { title: 'Smooth Dark Matte', description: 'Clean dark matte plastic & zero studs for TSB clarity', rgb: [56, 60, 70], noise: 4, files: ['studs.dds', 'plastic/diffuse.dds'] },
  { title: 'Smooth Neutral Matte', description: 'Flat neutral studio matte with minimal noise', rgb: [168, 172, 180], noise: 3, files: ['studs.dds', 'plastic/diffuse.dds'] },
  { title: 'Remove Studs Only', description: 'Flattens studs.dds while keeping stock plastic', rgb: [142, 146, 152], noise: 0, files: ['studs.dds'] },
];

export const CURSOR_SLOTS = [
  { label: 'Main Cursor', file: 'ArrowCursor.png' },
  { label: 'Hover / Far Cursor', file: 'ArrowFarCursor.png' },
  { label: 'Text I-Beam', file: 'IBeamCursor.png' },
];

export const SOUND_SLOTS = [
  { label: 'Death Sound (Oof)', file: 'ouch.ogg', description: 'Plays when your character resets or dies' },
  { label: 'Jump', file: 'action_jump.mp3', description: 'Character jump audio' },
  { label: 'Jump Landing', file: 'action_jump_land.mp3', description: 'Impact sound on landing' },
  { label: 'Footsteps', file: 'action_footsteps_plastic.mp3', description: 'Standard running footsteps' },
  { label: 'Explosion', file: 'impact_explosion_03.mp3', description: 'Blast & heavy hit audio' },
];

// `root` stores straight into the category folder.
export const UI_FOLDERS = [['common', 'Common'], ['Backpack', 'Backpack'], ['Chat', 'Chat'], ['Controls', 'Controls'], ['root', 'Root']];

export const CROSSHAIR_SHAPES = [['cross', 'Cross'], ['dot', 'Dot'], ['tcross', 'T-Cross'], ['ring', 'Ring'], ['arrow', 'Arrow']];
export const CROSSHAIR_COLOURS = ['#ff2e46', '#ffffff', '#38bdf8', '#4ade80', '#fbbf24'];
export const CROSSHAIR_RANGES = [
  { key: 'size', label: 'Size', min: 8, max: 28 },
  { key: 'thickness', label: 'Weight', min: 1, max: 5 },
  { key: 'gap', label: 'Gap', min: 0, max: 10 },
];

export const STUDIO_SUBTITLES = {
  Fonts: 'Pick any .ttf / .otf font from your PC and preview it live',
  Skyboxes: 'Pick a 1-click sky preset or map PNG / JPG / .tex faces automatically',
  Cursors: 'Design a custom crosshair or import your own PNG cursor',
  Textures: 'Switch to clean competitive matte surfaces or import custom textures',
  Sounds: 'Replace Roblox death sound & gameplay audio with live playback',
  Interface: 'Import custom .png UI & HUD overrides directly into Roblox',
};

const MOD_EMBLEM_ICONS = { Skyboxes: 'i-sky', Cursors: 'i-crosshair', Textures: 'i-tiles', Sounds: 'i-bars', Interface: 'i-window' };
export const CURSOR_NAMES = CURSOR_SLOTS.map((slot) => slot.file.toLowerCase());
export const IMAGE_TYPES = { png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', webp: 'image/webp' };
export const DECODE_ERROR = 'Could not decode image file';
export const PREVIEW_FONT = 'KestrelCustomPreview';
const BASE64_SLICE = 32768;
const SVG_NS = 'http://www.w3.org/2000/svg';

// What the dialog holds while open; the crosshair design and the interface folder last as long
// as the page.
export const studio = {
  category: null,
  files: [],
  crosshair: { preset: 'cross', color: '#ff2e46', size: 16, thickness: 2, gap: 4 },
  uiFolder: 'common',
  busy: false,
  fontToken: 0,
  reload: null, // the dialog's reload of its category, set by studio.js
};

// small helpers

// An element with attributes, `class`, `text`, `on<event>` handlers and children.
export function make(tag, props, children) {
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

export function lineIcon(id) {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('class', 'ico');
  svg.setAttribute('viewBox', '0 0 16 16');
  svg.setAttribute('aria-hidden', 'true');
  const use = document.createElementNS(SVG_NS, 'use');
  use.setAttribute('href', `#${id}`);
  svg.append(use);
  return svg;
}

export function fillEmblem(node, category) {
  if (category === 'Fonts') node.replaceChildren(make('span', { class: 'emblem-text', text: 'Aa' }));
  else if (MOD_EMBLEM_ICONS[category]) node.replaceChildren(lineIcon(MOD_EMBLEM_ICONS[category]));
  else node.replaceChildren(make('span', { class: 'emblem-text', text: 'M' }));
}

export function button(text, className, onClick, extra) {
  return make('button', Object.assign({ type: 'button', class: className, text, onClick }, extra || {}));
}

export function formatBytes(value) {
  const n = Number(value) || 0;
  if (n <= 0) return '0 B';
  if (n < 1024) return `${n} B`;
  if (n < 1048576) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1048576).toFixed(2)} MB`;
}

// A file's size as a piece of a line that may wrap: "1.1 KB" never breaks.
export const sizeLabel = (value) => make('span', { class: 'ms-size', text: formatBytes(value) });

export const sameName = (a, b) => String(a || '').toLowerCase() === String(b || '').toLowerCase();

export function extensionOf(name) {
  const text = String(name || '');
  const dot = text.lastIndexOf('.');
  return dot >= 0 ? text.slice(dot + 1).toLowerCase() : '';
}

// Base64 of raw bytes, turned into text a slice at a time so no single step grows too large.
export function bytesToBase64(bytes) {
  const parts = [];
  for (let at = 0; at < bytes.length; at += BASE64_SLICE) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(at, at + BASE64_SLICE)));
  }
  return btoa(parts.join(''));
}

export function base64ToBytes(text) {
  const binary = atob(String(text || '').replace(/\s+/g, ''));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function canvasOf(width, height) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

// The Base64 of a canvas drawn down to `size` × `size` and encoded as PNG.
export function pngPreview(source, size) {
  const preview = canvasOf(size, size);
  const ctx = context2d(preview);
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(source, 0, 0, size, size);
  return dataUrlBase64(preview.toDataURL('image/png'));
}

export function dataUrlBase64(url) {
  const text = String(url || '');
  const comma = text.indexOf(',');
  return comma >= 0 ? text.slice(comma + 1) : '';
}

// The finished texture of a `size` × `size` canvas: raw RGBA rows from the top and a 96 × 96 PNG.
export function textureOf(canvas, ctx, size) {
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
export async function imageToTexture(dataUrl, size) {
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

export function imageDataUrl(ext, dataBase64) {
  return `data:${IMAGE_TYPES[ext] || 'application/octet-stream'};base64,${dataBase64}`;
}

// The face a file name points at: the stem's ending or a `_`/`-` marked hint; "left" first.
export function guessFace(name) {
  const lower = String(name || '').toLowerCase();
  const dot = lower.lastIndexOf('.');
  const stem = dot >= 0 ? lower.slice(0, dot) : lower;
  if (stem.endsWith('left')) return SKY_FACES[2];
  return SKY_FACES.find((face) => face.hints.some((h) => stem.endsWith(h) || stem.includes(`_${h}`) || stem.includes(`-${h}`))) || null;
}
