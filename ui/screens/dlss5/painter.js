// The DLSS 5 preview painter: one procedural scene painted plain and enhanced either side of the
// wipe, with frosted tags.

import { byId, context2d } from '../../core/dom.js';
import { screens } from '../../core/registry.js';
import { state } from '../../core/state.js';

// One procedural scene — sky, key light, floor with its grid, two pillars and a blocky figure —
// painted plain (as the game shows it) left of the split and enhanced (as the overlay would
// grade it) right of it. The plain half uses fixed colours only, so it never changes.

const rgba = (r, g, b, a) => `rgba(${Math.round(r)}, ${Math.round(g)}, ${Math.round(b)}, ${a === undefined ? 1 : a})`;
const CLEAR = 'rgba(0, 0, 0, 0)';

function gradientStops(gradient, stops) {
  stops.forEach(([at, colour]) => gradient.addColorStop(at, colour));
  return gradient;
}

function linearFill(ctx, x0, y0, x1, y1, stops) {
  return gradientStops(ctx.createLinearGradient(x0, y0, x1, y1), stops);
}

function roundedRect(ctx, x, y, w, h, r) {
  const radius = Math.max(0, Math.min(r, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + radius, y);
  ctx.arcTo(x + w, y, x + w, y + h, radius);
  ctx.arcTo(x + w, y + h, x, y + h, radius);
  ctx.arcTo(x, y + h, x, y, radius);
  ctx.arcTo(x, y, x + w, y, radius);
  ctx.closePath();
}

function fillEllipse(ctx, x, y, rx, ry, colour) {
  ctx.beginPath();
  ctx.ellipse(x, y, rx, ry, 0, 0, Math.PI * 2);
  ctx.fillStyle = colour;
  ctx.fill();
}

function strokeLine(ctx, x0, y0, x1, y1) {
  ctx.beginPath();
  ctx.moveTo(x0, y0);
  ctx.lineTo(x1, y1);
  ctx.stroke();
}

function paintScene(ctx, w, h, look, enhanced) {
  const s = look.style;
  const i = enhanced ? look.intensity : 0;
  const { tone, skin } = look;
  const struct = look.structure;
  const boost = i * (0.78 + 0.1 * look.passes);
  // Cinematic, else Soft where it has a colour of its own, else Natural.
  const pick = (cinematic, soft, natural) => (s === 1 ? cinematic : s === 2 && soft !== null ? soft : natural);

  // Sky
  const skyH = 0.64 * h;
  let sky;
  if (!enhanced) sky = [[0, '#171b24'], [1, '#232936']];
  else if (s === 1) sky = [[0, '#090a12'], [0.6, rgba(38 + 30 * boost, 16, 26)], [1, rgba(74 + 44 * boost * tone * 0.7, 24, 34)]];
  else if (s === 2) sky = [[0, '#101522'], [1, rgba(42 + 26 * boost, 46 + 22 * boost, 62 + 24 * boost)]];
  else sky = [[0, '#0b101b'], [0.65, rgba(22, 30 + 18 * boost, 48 + 24 * boost)], [1, rgba(54 + 28 * boost, 36, 44)]];
  ctx.fillStyle = linearFill(ctx, 0, 0, 0, skyH, sky);
  ctx.fillRect(0, 0, w, skyH);

  // Key light
  if (enhanced) {
    const [r, g, b] = pick([255, 76, 94], [235, 198, 210], [255, 168, 146]);
    const light = ctx.createRadialGradient(0.68 * w, 0.28 * h, 4, 0.68 * w, 0.28 * h, 0.44 * w);
    ctx.fillStyle = gradientStops(light, [
      [0, rgba(r, g, b, Math.min(0.68, 0.28 * boost * tone))],
      [0.45, rgba(r, g, b, Math.min(0.24, 0.1 * boost))],
      [1, CLEAR],
    ]);
    ctx.fillRect(0, 0, w, h);
  }

  // Floor
  const horizon = 0.62 * h;
  const depth = h - horizon;
  ctx.fillStyle = linearFill(ctx, 0, horizon, 0, h, enhanced
    ? [[0, pick('#17121a', null, '#121620')], [1, '#07080c']]
    : [[0, '#1d222c'], [1, '#12161d']]);
  ctx.fillRect(0, horizon, w, depth);

  // Floor lines: fifteen converging on the horizon, five across
  ctx.lineWidth = 1;
  ctx.strokeStyle = enhanced ? rgba(255, 255, 255, 0.07 + 0.05 * struct * i) : 'rgba(255, 255, 255, 0.06)';
  for (let n = -7; n <= 7; n++) strokeLine(ctx, 0.5 * w + 20 * n, horizon, 0.5 * w + 95 * n, h);
  for (let r = 1; r <= 5; r++) {
    const y = horizon + Math.pow(r / 5, 1.7) * depth;
    strokeLine(ctx, 0, y, w, y);
  }

  // Floor glow
  if (enhanced) {
    const [r, g, b] = pick([255, 58, 82], [185, 200, 255], [255, 145, 130]);
    const glow = ctx.createRadialGradient(0.56 * w, horizon + 0.35 * depth, 8, 0.56 * w, horizon + 0.45 * depth, 0.36 * w);
    ctx.fillStyle = gradientStops(glow, [[0, rgba(r, g, b, Math.min(0.32, 0.14 * boost * tone))], [1, CLEAR]]);
    ctx.fillRect(0, horizon, w, depth);
  }

  // Pillars
  [[0.14 * w, 0.24 * h, 0.11 * w, 0.44 * h], [0.76 * w, 0.19 * h, 0.12 * w, 0.5 * h]].forEach(([x, y, pw, ph]) => {
    if (enhanced) fillEllipse(ctx, x + pw / 2, y + ph + 3, 0.9 * pw, 9, rgba(0, 0, 0, Math.min(0.7, 0.4 * struct)));
    ctx.fillStyle = linearFill(ctx, x, y, x + pw, y + ph, enhanced
      ? [[0, pick('#292230', null, '#2a3142')], [0.55, '#141822'], [1, '#0c0e14']]
      : [[0, '#323846'], [1, '#232833']]);
    ctx.fillRect(x, y, pw, ph);
    if (enhanced) {
      const [r, g, b] = pick([255, 120, 135], null, [255, 210, 230]);
      ctx.fillStyle = rgba(r, g, b, Math.min(0.85, 0.35 * boost * struct));
    } else {
      ctx.fillStyle = 'rgba(255, 255, 255, 0.08)';
    }
    ctx.fillRect(x + pw - 2.5, y, 2.5, ph);
  });

  // The figure
  const cx = 0.5 * w;
  const base = horizon + 0.48 * depth;
  const k = Math.min(w / 520, h / 300);

  fillEllipse(ctx, cx, base + 5 * k, 64 * k, 13 * k, rgba(0, 0, 0, enhanced ? Math.min(0.86, 0.58 * struct) : 0.34));

  if (enhanced) {
    const [r, g, b] = pick([255, 64, 88], [195, 210, 245], [240, 170, 160]);
    ctx.fillStyle = linearFill(ctx, 0, horizon - 28 * k, 0, horizon + 18 * k, [
      [0, CLEAR],
      [0.5, rgba(r, g, b, Math.min(0.22, 0.09 * boost * tone))],
      [1, CLEAR],
    ]);
    ctx.fillRect(0, horizon - 28 * k, w, 46 * k);
  }

  const legTop = base - 44 * k;
  ctx.fillStyle = enhanced ? '#11141c' : '#262b36';
  roundedRect(ctx, cx - 24 * k, legTop, 20 * k, 44 * k, 5 * k);
  ctx.fill();
  roundedRect(ctx, cx + 4 * k, legTop, 20 * k, 44 * k, 5 * k);
  ctx.fill();

  const torsoW = 56 * k;
  const torsoH = 62 * k;
  const torsoLeft = cx - 28 * k;
  const torsoRight = torsoLeft + torsoW;
  const torsoTop = legTop - torsoH - 2 * k;
  ctx.fillStyle = linearFill(ctx, torsoLeft, torsoTop, torsoRight, torsoTop + torsoH, enhanced
    ? [[0, rgba(58 + 26 * boost * tone, 48 + 14 * boost, 64 + 18 * boost)], [0.5, '#1b202d'], [1, '#0c0f16']]
    : [[0, '#414859'], [1, '#2a2f3c']]);
  roundedRect(ctx, torsoLeft, torsoTop, torsoW, torsoH, 8 * k);
  ctx.fill();

  const armTop = torsoTop + 2 * k;
  const rightArm = torsoRight + 4 * k;
  ctx.fillStyle = enhanced ? '#191d28' : '#323846';
  roundedRect(ctx, torsoLeft - 4 * k - 16 * k, armTop, 16 * k, 54 * k, 6 * k);
  ctx.fill();
  roundedRect(ctx, rightArm, armTop, 16 * k, 54 * k, 6 * k);
  ctx.fill();
  if (enhanced) {
    const [r, g, b] = pick([255, 115, 132], null, [255, 210, 225]);
    ctx.fillStyle = rgba(r, g, b, Math.min(0.9, 0.42 * boost * struct));
    ctx.fillRect(rightArm + 16 * k - 2.2 * k, torsoTop + 4 * k, 2.2 * k, 54 * k - 4 * k);
  }

  // Chest slash
  ctx.save();
  ctx.lineWidth = 3 * k;
  ctx.lineCap = 'round';
  if (enhanced) {
    ctx.strokeStyle = rgba(255, 52, 78, Math.min(1, 0.72 + 0.28 * boost));
    ctx.shadowColor = 'rgba(255, 46, 70, 0.85)';
    ctx.shadowBlur = 10 * boost;
  } else {
    ctx.strokeStyle = 'rgba(200, 48, 66, 0.48)';
  }
  strokeLine(ctx, torsoLeft + 12 * k, torsoTop + 18 * k, torsoRight - 12 * k, torsoTop + 34 * k);
  ctx.restore();

  // Head
  const hr = 21 * k;
  const headY = torsoTop - hr - 4 * k;
  const face = ctx.createRadialGradient(cx + 7 * k, headY - 5 * k, 2, cx, headY, 1.15 * hr);
  if (enhanced) {
    const warm = Math.min(1.4, 0.76 + 0.34 * skin);
    ctx.fillStyle = gradientStops(face, [
      [0, rgba(Math.min(255, 240 * warm), Math.min(230, 198 * warm), Math.min(210, 172 * warm))],
      [0.58, rgba(Math.min(220, 170 * warm), 122 * warm, 106 * warm)],
      [1, '#312128'],
    ]);
  } else {
    ctx.fillStyle = gradientStops(face, [[0, '#c8b4a0'], [1, '#8c7a6b']]);
  }
  roundedRect(ctx, cx - hr, headY - hr, 2 * hr, 2 * hr, 11 * k);
  ctx.fill();

  if (enhanced) {
    const [r, g, b] = pick([255, 115, 132], null, [255, 215, 225]);
    ctx.lineWidth = 2 * k;
    ctx.strokeStyle = rgba(r, g, b, Math.min(0.95, 0.46 * boost * struct));
    ctx.beginPath();
    ctx.arc(cx + hr - 11 * k, headY - hr + 11 * k, 10 * k, -Math.PI / 2, 0);
    ctx.lineTo(cx + hr - 1 * k, headY + hr - 10 * k);
    ctx.stroke();
  }
}

// One preview canvas: plain left of the split, enhanced right of it; the Overview's small
// preview marks the split with a hairline, the studio's has the wipe handle instead.
export function paintDlss5Preview(canvas, ratio, hairline) {
  const ctx = canvas && canvas.getContext ? context2d(canvas) : null;
  if (!ctx) return;
  const w = canvas.width;
  const h = canvas.height;
  const split = Math.round(w * ratio);
  const c = screens.dlss5.config();
  const look = { style: c.style, intensity: c.intensity, tone: c.localTone, structure: c.localStructure, skin: c.skinStructure, passes: c.passCount };

  ctx.clearRect(0, 0, w, h);
  ctx.save();
  ctx.beginPath();
  ctx.rect(0, 0, split, h);
  ctx.clip();
  paintScene(ctx, w, h, look, false);
  ctx.restore();
  ctx.save();
  ctx.beginPath();
  ctx.rect(split, 0, w - split, h);
  ctx.clip();
  paintScene(ctx, w, h, look, true);
  ctx.restore();

  if (hairline) {
    ctx.save();
    ctx.strokeStyle = 'rgba(255, 255, 255, 0.68)';
    ctx.lineWidth = 1.5;
    strokeLine(ctx, split - 0.5, 0, split - 0.5, h);
    ctx.restore();
  }
  frostTags(canvas, ctx);
}

// The tags over a preview are frosted glass: the picture under each one is painted blurred
// into the canvas itself. (A backdrop filter would do the same, but gives every tag composited
// layers of its own, megabytes each in the web view.) A tag that is not laid out, its screen
// hidden, is left; a preview is painted again whenever it or one of its tags changes size.
const TAG_BLUR_PX = 4;
const TAG_RADIUS_PX = 5;
let frostScratch = null;

// Where a preview and its tags were laid out when it was last painted: the size observer
// repaints only a preview whose layout has changed since (a tag's new text has usually been
// painted already by the render that set it).
export const frostedLayout = new WeakMap();

export function previewLayout(canvas) {
  const box = canvas.getBoundingClientRect();
  const parts = [box.width, box.height];
  canvas.parentElement.querySelectorAll('.preview-tag').forEach((tag) => {
    const r = tag.getBoundingClientRect();
    parts.push(r.left - box.left, r.top - box.top, r.width, r.height);
  });
  return parts.join(',');
}

function frostTags(canvas, ctx) {
  if (!canvas.parentElement) return;
  frostedLayout.set(canvas, previewLayout(canvas));
  const box = canvas.getBoundingClientRect();
  if (!box.width || !box.height) return;
  const sx = canvas.width / box.width;
  const sy = canvas.height / box.height;
  const margin = Math.ceil(3 * TAG_BLUR_PX * Math.max(sx, sy));
  canvas.parentElement.querySelectorAll('.preview-tag').forEach((tag) => {
    const r = tag.getBoundingClientRect();
    if (!r.width || !r.height) return;
    const x = (r.left - box.left) * sx;
    const y = (r.top - box.top) * sy;
    const w = r.width * sx;
    const h = r.height * sy;
    // The blur reads the picture a little beyond the tag, as the backdrop it replaces would.
    const left = Math.max(0, Math.floor(x) - margin);
    const top = Math.max(0, Math.floor(y) - margin);
    const right = Math.min(canvas.width, Math.ceil(x + w) + margin);
    const bottom = Math.min(canvas.height, Math.ceil(y + h) + margin);
    if (right <= left || bottom <= top) return;
    // Blurred at half size and drawn back smoothed: less than half the work on every slider
    // step, and no difference to see at this radius.
    const fullW = right - left;
    const fullH = bottom - top;
    const halfW = Math.max(1, Math.round(fullW / 2));
    const halfH = Math.max(1, Math.round(fullH / 2));
    if (!frostScratch) frostScratch = document.createElement('canvas');
    frostScratch.width = halfW;
    frostScratch.height = halfH;
    const scratch = context2d(frostScratch);
    scratch.drawImage(canvas, left, top, fullW, fullH, 0, 0, halfW, halfH);
    const pixels = scratch.getImageData(0, 0, halfW, halfH);
    blurPixels(pixels, (TAG_BLUR_PX * Math.max(sx, sy)) / 2);
    scratch.putImageData(pixels, 0, 0);
    ctx.save();
    roundedRect(ctx, x, y, w, h, TAG_RADIUS_PX * sx);
    ctx.clip();
    ctx.drawImage(frostScratch, 0, 0, halfW, halfH, left, top, fullW, fullH);
    ctx.restore();
  });
}

// A Gaussian blur of standard deviation `sigma`, as three box blurs across and three down
// (edges repeat their last pixel).
function blurPixels(image, sigma) {
  const { width, height, data } = image;
  // Box widths whose three passes add up to the Gaussian's variance.
  const ideal = Math.sqrt((12 * sigma * sigma) / 3 + 1);
  let lower = Math.floor(ideal);
  if (lower % 2 === 0) lower -= 1;
  const upper = lower + 2;
  const lowerCount = Math.round((12 * sigma * sigma - 3 * lower * lower - 12 * lower - 9) / (-4 * lower - 4));
  const radii = [0, 1, 2].map((n) => ((n < lowerCount ? lower : upper) - 1) / 2);
  const line = new Float32Array(Math.max(width, height) * 4);
  const pass = (count, length, stride, step, radius) => {
    for (let n = 0; n < count; n++) {
      const start = n * stride;
      for (let i = 0; i < length; i++) {
        const at = start + i * step;
        for (let c = 0; c < 4; c++) line[i * 4 + c] = data[at + c];
      }
      const span = 2 * radius + 1;
      for (let c = 0; c < 4; c++) {
        let sum = 0;
        for (let k = -radius; k <= radius; k++) sum += line[Math.min(length - 1, Math.max(0, k)) * 4 + c];
        for (let i = 0; i < length; i++) {
          data[start + i * step + c] = sum / span;
          sum += line[Math.min(length - 1, i + radius + 1) * 4 + c] - line[Math.max(0, i - radius) * 4 + c];
        }
      }
    }
  };
  radii.forEach((radius) => {
    pass(height, width, width * 4, 4, radius);
    pass(width, height, 4, width * 4, radius);
  });
}

// The two previews: the studio's splits where the wipe handle is, the Overview's in the middle
// with a hairline.
export const PREVIEWS = [
  { id: 'dlss-canvas', ratio: () => state.wipeRatio, hairline: false },
  { id: 'home-dlss-canvas', ratio: () => 0.5, hairline: true },
];

// What each canvas was last painted from. The DLSS 5 parts are drawn again after every poll tick
// that brought anything new (while a game runs, every tick), and painting a preview with its
// frosted tags is the page's costliest work: with `onlyIfChanged`, a preview whose look, split
// and layout are what it was painted from is left as it is.
const paintedFrom = new WeakMap();

// A preview whose screen has not been shown yet is left unpainted, so that its canvas holds no
// pixels until then (showing it paints it: the screen's entry and the size observer). Once
// painted, it follows every change, shown or not.
export function paintPreview({ id, ratio, hairline }, onlyIfChanged = false) {
  const canvas = byId(id);
  if (!canvas || (!frostedLayout.has(canvas) && !canvas.getClientRects().length)) return;
  const from = JSON.stringify([screens.dlss5.config(), ratio(), hairline, canvas.width, canvas.height, previewLayout(canvas)]);
  if (onlyIfChanged && paintedFrom.get(canvas) === from) return;
  paintedFrom.set(canvas, from);
  paintDlss5Preview(canvas, ratio(), hairline);
}
