// Pictures the Mods screen makes itself: sky faces, solid textures and the crosshair.

import { context2d } from '../../core/dom.js';
import { bytesToBase64, canvasOf, pngPreview, textureOf } from './common.js';

// The preset's face, drawn the same way every time: the star fields come from fixed seeds.
export function renderSkyFace(preset, faceId, size) {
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
export function solidTexture(rgb, noise, size) {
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

export function drawCrosshair(canvas, design, k) {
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
