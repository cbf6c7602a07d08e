// The DLSS 5 screen, the Overview card and the preview painter: the page alone (its sample or a
// scripted host) and the page driving the real program on a demo sandbox.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { DLSS_OFF, IDLE } from './fixtures.mjs';
import { fakeHost, screenshot, sharedBrowser, sleep, startDemoBackend } from './rig.mjs';

const shared = sharedBrowser();

const DLSS_ON = { ...DLSS_OFF, active: true, attached: true, width: 1920, height: 1080, fps: 119.6, stateText: 'Running' };
const NO_RUNTIME = { ...DLSS_OFF, runtimeReady: false, stateText: 'Download Neural Runtime' };
const DEFAULT_CONFIG = { style: 0, intensity: 0.85, localTone: 1, localStructure: 1, skinStructure: 1, autoMask: 1, passCount: 1, renderScale: 0.5 };

// A scripted host for the start-up commands; `dlss` holds the status the poll answers.
function backend({ settings = {}, dlss = DLSS_OFF, overrides = {} } = {}) {
  const live = { dlss };
  const host = fakeHost({
    load_app_settings: { baseTheme: 'carbon', accentTheme: 'crimson', ...settings },
    save_app_settings: (args) => args.settings,
    scan_roblox_installs: [],
    get_system_status: { robloxRunning: false, ixpPath: '/ixp', ixpExists: false, ixpReadOnly: false, dataDir: '/data/KestrelClient', backupCount: 0 },
    get_roblox_activity: IDLE,
    get_dlss5_status: () => live.dlss,
    list_flag_packs: [],
    list_mods: [],
    list_backups: [],
    start_dlss5: () => (live.dlss = DLSS_ON),
    stop_dlss5: () => (live.dlss = DLSS_OFF),
    ...overrides,
  });
  host.live = live;
  return host;
}

const text = (page, id) => page.$eval(`#${id}`, (el) => el.textContent);
const attr = (page, id, name) => page.$eval(`#${id}`, (el, n) => el.getAttribute(n), name);
const hasClass = (page, id, name) => page.$eval(`#${id}`, (el, n) => el.classList.contains(n), name);
const pressed = (page, selector) => page.$$eval(selector, (els) => els.filter((b) => b.getAttribute('aria-pressed') === 'true').map((b) => b.textContent.trim()));
const toasts = (page) => page.$$eval('.toast', (els) => els.map((t) => t.textContent));
const cmds = (host) => host.calls.map((c) => c.cmd);
// Waits in Node for something the page sends through the host (bounded, never timed).
async function until(check, what) {
  for (let i = 0; i < 400; i++) {
    if (check()) return;
    await sleep(25);
  }
  throw new Error(`gave up waiting for ${what}`);
}
const waitText = (page, id, value) => page.waitForFunction(([i, v]) => document.getElementById(i).textContent === v, [id, value], { timeout: 10000 });

async function showDlss5(page) {
  await page.click('#tab-dlss5');
  await page.waitForFunction(() => !document.getElementById('page-dlss5').hidden, null, { timeout: 10000 });
  // Let the entering animation end, so that boxes are where they stay.
  await page.evaluate(() => Promise.all(document.getAnimations().map((a) => a.finished.catch(() => null))));
}

// Moves a slider through `values` as a drag does (one input event per step); `release` ends the
// drag with the change event.
async function slide(page, id, values, release) {
  await page.evaluate(([i, steps, done]) => {
    const input = document.getElementById(i);
    for (const v of steps) {
      input.value = String(v);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }
    if (done) input.dispatchEvent(new Event('change', { bubbles: true }));
  }, [id, values, release]);
}

const SLIDER_IDS = { intensity: 'dlss-intensity', tone: 'dlss-tone', structure: 'dlss-structure', skin: 'dlss-skin' };

// Sets the preview's parameters through the rack's own controls, as a user would.
async function setLook(page, look) {
  const full = { style: 0, intensity: 0.85, tone: 1, structure: 1, skin: 1, passes: 1, ...look };
  await page.evaluate(([l, sliders]) => {
    document.querySelector(`#dlss-rack [data-style="${l.style}"]`).click();
    document.querySelector(`#dlss-rack [data-passes="${l.passes}"]`).click();
    for (const [key, id] of Object.entries(sliders)) {
      const input = document.getElementById(id);
      input.value = String(l[key]);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      input.dispatchEvent(new Event('change', { bubbles: true }));
    }
  }, [full, SLIDER_IDS]);
}

// Drags the wipe from the stage's middle to the viewport column `toX`.
async function dragWipe(page, toX) {
  const box = await page.locator('#wipe-stage').boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width / 2, y);
  await page.mouse.down();
  await page.mouse.move(toX, y, { steps: 5 });
  await page.mouse.up();
}

const handlePercent = (page) => page.$eval('#wipe-handle', (el) => parseFloat(el.style.left));

function pixels(page, canvasId, points) {
  return page.evaluate(([id, pts]) => {
    const ctx = document.getElementById(id).getContext('2d');
    return pts.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data));
  }, [canvasId, points]);
}

// SHA-256 of a canvas region's RGBA bytes.
function digest(page, canvasId, [x, y, w, h]) {
  return page.evaluate(async ([id, r]) => {
    const data = document.getElementById(id).getContext('2d').getImageData(...r).data;
    const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', data));
    return Array.from(hash, (b) => b.toString(16).padStart(2, '0')).join('');
  }, [canvasId, [x, y, w, h]]);
}

function assertRgb(actual, expected, label, tolerance = 2) {
  const [r, g, b, a] = actual;
  const ok = a === 255 && [r, g, b].every((v, n) => Math.abs(v - expected[n]) <= tolerance);
  assert.ok(ok, `${label}: got rgba(${actual.join(', ')}), expected about rgb(${expected.map((v) => v.toFixed(1)).join(', ')})`);
}

// ---------------------------------------------------------------- the scene, from its description
// The studio canvas is 540 × 330; these give the colour a probe should see, built from the
// scene's own numbers (channels of computed colours rounded, as the painter does).
const W = 540;
const H = 330;
const SKY_H = 0.64 * H;
const HORIZON = 0.62 * H;
const DEPTH = H - HORIZON;
// The studio's tags sit along its bottom edge, below this row; under them the picture is frosted.
const TAG_TOP = 300;
const hex = (s) => [1, 3, 5].map((i) => parseInt(s.slice(i, i + 2), 16));
const rounded = (c) => c.map(Math.round);
const boostOf = (look) => look.intensity * (0.78 + 0.1 * look.passes);
const over = (base, top, alpha) => base.map((v, n) => v * (1 - alpha) + top[n] * alpha);

function ramp(stops, t) {
  if (t <= stops[0][0]) return stops[0][1];
  for (let j = 1; j < stops.length; j++) {
    const [a1, c1] = stops[j];
    if (t <= a1) {
      const [a0, c0] = stops[j - 1];
      const f = (t - a0) / (a1 - a0);
      return c0.map((v, n) => v + (c1[n] - v) * f);
    }
  }
  return stops[stops.length - 1][1];
}

function skyStops(look, enhanced) {
  const b = enhanced ? boostOf(look) : 0;
  if (!enhanced) return [[0, hex('#171b24')], [1, hex('#232936')]];
  if (look.style === 1) return [[0, hex('#090a12')], [0.6, rounded([38 + 30 * b, 16, 26])], [1, rounded([74 + 44 * b * look.tone * 0.7, 24, 34])]];
  if (look.style === 2) return [[0, hex('#101522')], [1, rounded([42 + 26 * b, 46 + 22 * b, 62 + 24 * b])]];
  return [[0, hex('#0b101b')], [0.65, rounded([22, 30 + 18 * b, 48 + 24 * b])], [1, rounded([54 + 28 * b, 36, 44])]];
}
const skyAt = (look, enhanced, y) => ramp(skyStops(look, enhanced), (y + 0.5) / SKY_H);

function floorAt(look, enhanced, y) {
  const stops = enhanced
    ? [[0, hex(look.style === 1 ? '#17121a' : '#121620')], [1, hex('#07080c')]]
    : [[0, hex('#1d222c')], [1, hex('#12161d')]];
  return ramp(stops, (y + 0.5 - HORIZON) / DEPTH);
}

const K = Math.min(W / 520, H / 300);
const TORSO_LEFT = 0.5 * W - 28 * K;
const TORSO_TOP = HORIZON + 0.48 * DEPTH - 44 * K - 62 * K - 2 * K;

// The torso's diagonal gradient, projected onto its axis.
function torsoAt(look, x, y) {
  const b = boostOf(look);
  const [dx, dy] = [56 * K, 62 * K];
  const t = ((x + 0.5 - TORSO_LEFT) * dx + (y + 0.5 - TORSO_TOP) * dy) / (dx * dx + dy * dy);
  return ramp([[0, rounded([58 + 26 * b * look.tone, 48 + 14 * b, 64 + 18 * b])], [0.5, hex('#1b202d')], [1, hex('#0c0f16')]], t);
}

function faceHighlight(skin) {
  const warm = Math.min(1.4, 0.76 + 0.34 * skin);
  return rounded([Math.min(255, 240 * warm), Math.min(230, 198 * warm), Math.min(210, 172 * warm)]);
}

const LOOK = { style: 0, intensity: 0.85, tone: 1, structure: 1, skin: 1, passes: 1 };
const look = (patch) => ({ ...LOOK, ...patch });
const KEY_CENTRE = [367, 92]; // inside the key light's inner circle
const HAZE_MIDDLE = [530, 199]; // the haze band's middle row, clear of pillars and floor
const GLOW_CENTRE = [302, 250]; // inside the floor glow's inner circle, clear of the figure and the grid
const FACE_HIGHLIGHT = [277, 121]; // inside the face gradient's inner circle

const PROBES = [
  { name: 'plain sky', side: 'plain', look: look({ style: 1, intensity: 1 }), at: [10, 100], rgb: skyAt(LOOK, false, 100) },
  { name: 'plain floor', side: 'plain', look: LOOK, at: [10, 300], rgb: floorAt(LOOK, false, 300) },
  { name: 'plain face', side: 'plain', look: look({ skin: 2 }), at: FACE_HIGHLIGHT, rgb: hex('#c8b4a0') },
  { name: 'Natural sky', side: 'enhanced', look: LOOK, at: [40, 170], rgb: skyAt(LOOK, true, 170) },
  { name: 'Soft sky', side: 'enhanced', look: look({ style: 2 }), at: [40, 170], rgb: skyAt(look({ style: 2 }), true, 170) },
  { name: 'Cinematic sky, tone 2, four passes', side: 'enhanced', look: look({ style: 1, tone: 2, passes: 4 }), at: [40, 170], rgb: skyAt(look({ style: 1, tone: 2, passes: 4 }), true, 170) },
  {
    name: 'Cinematic key light',
    side: 'enhanced',
    look: look({ style: 1, tone: 2, passes: 4 }),
    at: KEY_CENTRE,
    rgb: over(skyAt(look({ style: 1, tone: 2, passes: 4 }), true, 92), [255, 76, 94], Math.min(0.68, 0.28 * boostOf(look({ passes: 4 })) * 2)),
  },
  { name: 'face, skin 0', side: 'enhanced', look: look({ skin: 0 }), at: FACE_HIGHLIGHT, rgb: faceHighlight(0) },
  { name: 'face, skin 1', side: 'enhanced', look: LOOK, at: FACE_HIGHLIGHT, rgb: faceHighlight(1) },
  { name: 'face, skin 2', side: 'enhanced', look: look({ skin: 2 }), at: FACE_HIGHLIGHT, rgb: faceHighlight(2) },
  { name: 'torso', side: 'enhanced', look: look({ tone: 2 }), at: [285, 160], rgb: torsoAt(look({ tone: 2 }), 285, 160) },
];

describe('preview painter (page alone)', () => {
  let page;
  let problems;

  before(async () => {
    ({ page, problems } = await shared.open());
    await showDlss5(page);
  });

  after(async () => {
    assert.deepEqual(problems, []);
    await page?.close();
  });

  test('the wipe follows a captured drag and stops at 6 % and 94 %', async () => {
    const box = await page.locator('#wipe-stage').boundingBox();
    assert.ok(box.height >= 318, `the stage is ${box.height} px high`);
    assert.equal(await handlePercent(page), 52);

    // The press itself places the handle.
    await page.mouse.move(box.x + box.width * 0.25, box.y + 40);
    await page.mouse.down();
    assert.ok(Math.abs((await handlePercent(page)) - 25) < 0.5);
    // Captured: the drag goes on past the stage and the window's edge.
    await page.mouse.move(1, box.y - 30, { steps: 4 });
    assert.equal(await handlePercent(page), 6);
    await page.mouse.move(1039, box.y + box.height + 30, { steps: 6 });
    assert.equal(await handlePercent(page), 94);
    await page.mouse.up();
    await page.mouse.move(box.x + box.width * 0.5, box.y + 40);
    assert.equal(await handlePercent(page), 94, 'released: the pointer no longer moves it');

    // The studio canvas splits where the handle is: plain sky up to column 508, no hairline.
    const [plain, enhanced] = await pixels(page, 'dlss-canvas', [[507, 5], [509, 5]]);
    assertRgb(plain, skyAt(LOOK, false, 5), 'left of the split');
    assert.notDeepEqual(plain, enhanced, 'right of the split is the enhanced sky');

    await dragWipe(page, 1);
    assert.equal(await handlePercent(page), 6);
  });

  test('the plain half is the same for every parameter set; the enhanced half is not', async () => {
    await dragWipe(page, 1039); // split at column 508
    const SETS = [
      {},
      { style: 1, intensity: 1, tone: 2, structure: 2, skin: 2, passes: 4 },
      { style: 2, intensity: 0, tone: 0, structure: 0, skin: 0, passes: 2 },
    ];
    const plain = [];
    const enhanced = [];
    for (const set of SETS) {
      await setLook(page, set);
      plain.push([await digest(page, 'dlss-canvas', [0, 0, 508, TAG_TOP]), await digest(page, 'home-dlss-canvas', [0, 0, 189, 148])]);
      enhanced.push(await digest(page, 'home-dlss-canvas', [191, 0, 189, 148]));
    }
    assert.deepEqual(plain[1], plain[0]);
    assert.deepEqual(plain[2], plain[0]);
    assert.equal(new Set(enhanced).size, SETS.length, 'the parameters do reach the enhanced half');
  });

  test('probes match the scene formulas', async () => {
    for (const side of ['plain', 'enhanced']) {
      await dragWipe(page, side === 'plain' ? 1039 : 1);
      for (const probe of PROBES.filter((p) => p.side === side)) {
        await setLook(page, probe.look);
        const [got] = await pixels(page, 'dlss-canvas', [probe.at]);
        assertRgb(got, probe.rgb, probe.name);
      }
    }
    // The Overview's preview marks its middle with a 1.5 px hairline at 68 % white.
    await setLook(page, {});
    const [hair] = await pixels(page, 'home-dlss-canvas', [[189, 5]]);
    const cardSky = ramp(skyStops(LOOK, false), 5.5 / (0.64 * 148));
    assertRgb(hair, over(cardSky, [255, 255, 255], 0.68), 'hairline');
  });

  test('intensity 0 leaves key light, floor glow and haze transparent but keeps the darker palette', async () => {
    await dragWipe(page, 1);
    for (const style of [0, 1, 2]) {
      const dark = look({ style, intensity: 0, tone: 2, structure: 2 });
      await setLook(page, dark);
      const [key, haze, glow] = await pixels(page, 'dlss-canvas', [KEY_CENTRE, HAZE_MIDDLE, GLOW_CENTRE]);
      assertRgb(key, skyAt(dark, true, KEY_CENTRE[1]), `style ${style}: key light`);
      assertRgb(haze, skyAt(dark, true, HAZE_MIDDLE[1]), `style ${style}: haze`);
      assertRgb(glow, floorAt(dark, true, GLOW_CENTRE[1]), `style ${style}: floor glow`);
      const sum = (c) => c.slice(0, 3).reduce((a, v) => a + v, 0);
      assert.ok(sum(glow) < sum(floorAt(dark, false, GLOW_CENTRE[1])), `style ${style}: a darker floor than the plain one`);

      // The same spots light up as soon as there is intensity.
      await setLook(page, { ...dark, intensity: 0.5 });
      const lit = await pixels(page, 'dlss-canvas', [KEY_CENTRE, HAZE_MIDDLE, GLOW_CENTRE]);
      [key, haze, glow].forEach((before, n) => {
        const change = Math.max(...before.slice(0, 3).map((v, c) => Math.abs(v - lit[n][c])));
        assert.ok(change >= 3, `style ${style}: spot ${n} changes with intensity (by ${change})`);
      });
    }
  });

  test('the picture under a tag is blurred, and only there', async () => {
    await dragWipe(page, 1039);
    await setLook(page, {});
    // The left tag's box in canvas pixels (it sits on the floor's grid lines).
    const [x, y, w, h] = await page.evaluate(() => {
      const canvas = document.getElementById('dlss-canvas');
      const box = canvas.getBoundingClientRect();
      const tag = canvas.parentElement.querySelector('.preview-tag.tag-left').getBoundingClientRect();
      const sx = canvas.width / box.width;
      const sy = canvas.height / box.height;
      return [Math.ceil((tag.left - box.left) * sx), Math.ceil((tag.top - box.top) * sy), Math.floor(tag.width * sx), Math.floor(tag.height * sy)];
    });
    // How much neighbouring pixels differ inside the tag (a blur takes that away), and the
    // picture in a band just above it, where an unclipped blur would spill.
    const look = () => page.evaluate(([x, y, w, h]) => {
      const ctx = document.getElementById('dlss-canvas').getContext('2d');
      const inner = ctx.getImageData(x + 3, y + 3, w - 6, h - 6);
      let edges = 0;
      for (let row = 0; row < inner.height; row++) {
        for (let col = 1; col < inner.width; col++) {
          const at = (row * inner.width + col) * 4;
          for (let c = 0; c < 3; c++) edges += Math.abs(inner.data[at + c] - inner.data[at - 4 + c]);
        }
      }
      return { edges, above: Array.from(ctx.getImageData(x, y - 12, w, 10).data).join(',') };
    }, [x, y, w, h]);
    const setShown = (shown) => page.evaluate(async (on) => {
      document.querySelector('#wipe-stage .tag-left').style.display = on ? '' : 'none';
      // The preview is painted again when a tag changes size: wait for that frame.
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    }, shown);

    const frosted = await look();
    await setShown(false);
    const bare = await look();
    await setShown(true);
    const again = await look();

    assert.ok(bare.edges > 0, 'the floor has lines under the tag');
    assert.ok(frosted.edges < bare.edges / 2, `blurred under the tag (${frosted.edges} against ${bare.edges})`);
    assert.equal(frosted.above, bare.above, 'nothing changes next to the tag');
    assert.deepEqual(again, frosted, 'shown again, frosted again');
  });

  test('Soft uses the Natural colours where it has none of its own', async () => {
    await dragWipe(page, 1);
    // Above the haze: pillar bodies and rims, and the right arm's rim.
    const LIT_REGIONS = [[411, 63, 64, 112], [76, 80, 59, 95], [318, 162, 1, 13]];
    // Below the haze with intensity 0: floor, grid, shadows, legs.
    const FLOOR = [32, 224, W - 32, TAG_TOP - 224];
    const seen = {};
    for (const style of [0, 1, 2]) {
      await setLook(page, { style });
      const lit = [];
      for (const region of LIT_REGIONS) lit.push(await digest(page, 'dlss-canvas', region));
      await setLook(page, { style, intensity: 0 });
      seen[style] = { lit, floor: await digest(page, 'dlss-canvas', FLOOR) };
    }
    assert.deepEqual(seen[2], seen[0], 'Soft equals Natural there');
    assert.notDeepEqual(seen[1].lit, seen[0].lit, 'Cinematic has its own pillars and rims');
    assert.notEqual(seen[1].floor, seen[0].floor, 'Cinematic has its own floor');
  });
});

describe('DLSS 5 controls (scripted host)', () => {
  test('a render scale presses the performance button within 0.04 of it', async () => {
    // 0.36 is 0.04 from Ultra: not less than the tolerance, so nothing is pressed either.
    const CASES = [[0.66, ['Bal']], [0.45, []], [0.36, []]];
    for (const [scale, expected] of CASES) {
      const { page } = await shared.open({ host: backend({ settings: { dlss5RenderScale: scale, dlss5PassCount: 3, dlss5LocalTone: 1.03 } }) });
      await waitText(page, 'dlss-subtitle', 'Test GPU · Ready · Standby');
      assert.deepEqual(await pressed(page, '#dlss-rack [data-scale]'), expected, `scale ${scale}`);
      assert.deepEqual(await pressed(page, '#dlss-rack [data-passes]'), ['3×']);
      assert.equal(await text(page, 'dlss-tone-out'), '1.03', 'the saved value, not the thumb\'s snapped one');
      await page.close();
    }
  });

  test('moving Intensity while off changes the read-outs and preview, sends nothing, and saves on release', async () => {
    const host = backend();
    const { page } = await shared.open({ host });
    await waitText(page, 'dlss-subtitle', 'Test GPU · Ready · Standby');
    await showDlss5(page);
    assert.deepEqual(await pressed(page, '#dlss-rack [data-scale]'), ['Fast'], 'the default scale 0.5');
    const before = await digest(page, 'dlss-canvas', [300, 0, 240, H]);
    host.calls.length = 0;

    await slide(page, 'dlss-intensity', [0.6, 0.45, 0.3], false);
    assert.equal(await text(page, 'dlss-intensity-out'), '30%');
    assert.equal(await text(page, 'dlss-tag'), 'DLSS 5 · NATURAL · 30%');
    assert.equal(await text(page, 'home-dlss-pct'), '30%');
    assert.equal(await text(page, 'home-dlss-state'), 'Natural · 30% · 1×');
    assert.equal(await page.$eval('#dlss-intensity', (el) => el.style.getPropertyValue('--pct')), '30.0%');
    assert.notEqual(await digest(page, 'dlss-canvas', [300, 0, 240, H]), before);
    assert.ok(!cmds(host).some((c) => c === 'update_dlss5' || c === 'save_app_settings'), cmds(host).join(', '));

    await slide(page, 'dlss-intensity', [], true);
    await until(() => cmds(host).includes('save_app_settings'), 'the save');
    const saves = host.calls.filter((c) => c.cmd === 'save_app_settings');
    assert.equal(saves.length, 1);
    assert.equal(saves[0].args.settings.dlss5Intensity, 0.3);
    assert.ok(!cmds(host).includes('update_dlss5'));

    // Running: every step goes to the overlay at once; still saved only on release.
    host.live.dlss = DLSS_ON;
    await waitText(page, 'dlss-runtime-chip', 'Live');
    host.calls.length = 0;
    await slide(page, 'dlss-tone', [1.25, 1.5], false);
    await slide(page, 'dlss-skin', [0.5], true);
    await until(() => host.calls.filter((c) => c.cmd === 'update_dlss5').length === 3 && cmds(host).includes('save_app_settings'), 'three updates and a save');
    const updates = host.calls.filter((c) => c.cmd === 'update_dlss5').map((c) => c.args.config);
    assert.deepEqual(updates.map((c) => [c.localTone, c.skinStructure]), [[1.25, 1], [1.5, 1], [1.5, 0.5]]);
    assert.equal(await text(page, 'dlss-tone-out'), '1.50');
    assert.equal(await text(page, 'dlss-skin-out'), '0.50');
    assert.deepEqual(host.calls.filter((c) => c.cmd === 'save_app_settings').map((c) => c.args.settings.dlss5SkinStructure), [0.5]);
    await page.close();
  });

  test('buttons and switches save first, then reach a running overlay; autoMask goes as 1 or 0', async () => {
    const host = backend({ dlss: DLSS_ON });
    const { page } = await shared.open({ host });
    await waitText(page, 'dlss-runtime-chip', 'Live');
    await showDlss5(page);
    const CLICKS = [
      ['#dlss-rack [data-style="1"]', { dlss5Style: 1 }, { style: 1 }],
      ['#card-dlss5 [data-home-style="2"]', { dlss5Style: 2 }, { style: 2 }],
      ['#dlss-rack [data-scale="0.67"]', { dlss5RenderScale: 0.67 }, { renderScale: 0.67 }],
      ['#dlss-rack [data-passes="4"]', { dlss5PassCount: 4 }, { passCount: 4 }],
      ['#dlss-auto-mask', { dlss5AutoMask: false }, { autoMask: 0 }],
      ['#dlss-auto-mask', { dlss5AutoMask: true }, { autoMask: 1 }],
      ['#dlss-auto-enable', { autoEnableDlss5: true }, {}],
    ];
    let config = { ...DEFAULT_CONFIG };
    for (const [selector, saved, sent] of CLICKS) {
      host.calls.length = 0;
      await page.$eval(selector, (el) => el.click()); // the card's buttons sit on the Overview, out of sight
      await until(() => cmds(host).includes('update_dlss5'), `the update after ${selector}`);
      const order = cmds(host).filter((c) => c === 'save_app_settings' || c === 'update_dlss5');
      assert.deepEqual(order, ['save_app_settings', 'update_dlss5'], selector);
      const settings = host.calls.find((c) => c.cmd === 'save_app_settings').args.settings;
      for (const [key, value] of Object.entries(saved)) assert.equal(settings[key], value, `${selector}: ${key}`);
      config = { ...config, ...sent };
      assert.deepEqual(host.calls.find((c) => c.cmd === 'update_dlss5').args.config, config, selector);
    }
    assert.deepEqual(await pressed(page, '#dlss-rack [data-style]'), ['Soft']);
    assert.deepEqual(await pressed(page, '#card-dlss5 [data-home-style]'), ['Soft']);
    assert.equal(await attr(page, 'dlss-auto-enable', 'aria-checked'), 'true');

    // Stopped: a change is saved and drawn but not sent.
    host.live.dlss = DLSS_OFF;
    await waitText(page, 'dlss-runtime-chip', 'Ready');
    host.calls.length = 0;
    await page.click('#dlss-rack [data-style="0"]');
    await page.waitForFunction(() => document.getElementById('dlss-tag').textContent.startsWith('DLSS 5 · NATURAL'));
    assert.ok(cmds(host).includes('save_app_settings'));
    assert.ok(!cmds(host).includes('update_dlss5'));
    await page.close();
  });

  test('the screen and the card read the status; nothing of the sample survives it', async () => {
    const host = backend({ dlss: { ...NO_RUNTIME, gpuName: '' } });
    const { page } = await shared.open({ host });
    const STATES = [
      {
        name: 'no GPU name, no runtime',
        dlss: { ...NO_RUNTIME, gpuName: '' },
        texts: { 'dlss-subtitle': 'NVIDIA RTX · Download Neural Runtime', 'dlss-runtime-chip': 'Download', 'dlss-state': 'Download Neural Runtime', 'home-gpu': 'NVIDIA GeForce RTX', 'home-dlss-state': 'Natural · 85% · 1×' },
        live: false,
        error: '',
      },
      {
        name: 'running with frames',
        dlss: DLSS_ON,
        shot: 'dlss5-card-live',
        texts: { 'dlss-subtitle': 'Test GPU · Running', 'dlss-runtime-chip': 'Live', 'dlss-state': 'Running', 'home-gpu': 'Test GPU', 'home-dlss-state': '1920×1080 · 120 FPS' },
        live: true,
        error: '',
      },
      {
        name: 'running, no frames yet, empty state text',
        dlss: { ...DLSS_ON, fps: 0, stateText: '' },
        texts: { 'dlss-subtitle': 'Test GPU · Standby', 'dlss-runtime-chip': 'Live', 'dlss-state': 'Standby', 'home-dlss-state': 'Standby' },
        live: true,
        error: '',
      },
      {
        name: 'engine error',
        dlss: { ...DLSS_OFF, stateText: 'Error', lastError: 'D3D12CreateDevice failed (0x887A0004)' },
        texts: { 'dlss-subtitle': 'Test GPU · Error', 'dlss-runtime-chip': 'Ready', 'dlss-state': 'Error', 'home-dlss-state': 'Natural · 85% · 1×' },
        live: false,
        error: 'D3D12CreateDevice failed (0x887A0004)',
      },
      {
        name: 'cannot run on this system',
        dlss: { ...NO_RUNTIME, stateText: 'Windows only', unavailableReason: 'DLSS 5 runs only on Windows.' },
        texts: { 'dlss-subtitle': 'Test GPU · Windows only', 'dlss-runtime-chip': 'Unavailable', 'dlss-state': 'Windows only', 'home-dlss-state': 'Natural · 85% · 1×' },
        live: false,
        error: '',
        unavailable: 'DLSS 5 runs only on Windows.',
      },
    ];
    for (const s of STATES) {
      host.live.dlss = s.dlss;
      await waitText(page, 'dlss-subtitle', s.texts['dlss-subtitle']);
      for (const [id, value] of Object.entries(s.texts)) assert.equal(await text(page, id), value, `${s.name}: #${id}`);
      for (const id of ['dlss-master', 'home-dlss-switch']) assert.equal(await attr(page, id, 'aria-checked'), String(s.live), `${s.name}: #${id}`);
      assert.equal(await hasClass(page, 'card-dlss5', 'is-live'), s.live, `${s.name}: card lit`);
      assert.equal(await hasClass(page, 'dlss-state', 'is-live'), s.live, `${s.name}: engine state lit`);
      assert.equal(await hasClass(page, 'dlss-runtime-chip', 'is-live'), s.live && !s.error, `${s.name}: chip lit`);
      assert.equal(await hasClass(page, 'dlss-runtime-chip', 'is-error'), s.error !== '', `${s.name}: chip error style`);
      assert.equal(await page.$eval('#dlss-error', (el) => el.hidden), s.error === '', `${s.name}: banner shown`);
      assert.equal(await text(page, 'dlss-error'), s.error);
      // Where the overlay cannot run its controls are off, saying why; elsewhere they work.
      for (const id of ['dlss-master', 'home-dlss-switch', 'dlss-runtime-chip', 'pill-dlss-btn']) {
        const control = await page.$eval(`#${id}`, (el) => [el.disabled, el.title]);
        assert.deepEqual(control, [!!s.unavailable, s.unavailable || (id === 'pill-dlss-btn' ? 'Toggle DLSS 5' : '')], `${s.name}: #${id}`);
      }
      const shown = await page.$eval('#page-dlss5', (el) => el.innerText) + await page.$eval('#card-dlss5', (el) => el.innerText);
      assert.ok(!/4070|GeForce RTX 4/.test(shown), `${s.name}: a sample value is left`);
      if (s.shot) await screenshot(page, s.shot);
    }
    await page.close();
  });

  test('switching on downloads a missing runtime first; the chip downloads and restores its text on failure', async () => {
    let release;
    const gate = new Promise((resolve) => { release = resolve; });
    const download = { fail: 'Failed downloading DLSS 5 neural runtime.' };
    const host = backend({
      dlss: NO_RUNTIME,
      overrides: {
        download_dlss5_runtime: async () => {
          await gate;
          if (download.fail) return { error: download.fail };
          host.live.dlss = DLSS_OFF;
          return DLSS_OFF;
        },
      },
    });
    const { page } = await shared.open({ host });
    await waitText(page, 'dlss-runtime-chip', 'Download');
    await showDlss5(page);

    // The chip: "Downloading…" while it runs, "Download" again after a failure, with the message.
    await page.click('#dlss-runtime-chip');
    assert.equal(await text(page, 'dlss-runtime-chip'), 'Downloading…');
    release();
    await page.waitForFunction((m) => Array.from(document.querySelectorAll('.toast')).some((t) => t.textContent === m), download.fail, { timeout: 10000 });
    assert.equal(await text(page, 'dlss-runtime-chip'), 'Download');
    assert.ok(!cmds(host).includes('start_dlss5'));

    // The switch: a failed download says why and starts nothing.
    host.calls.length = 0;
    await page.click('#dlss-master');
    await page.waitForFunction(() => document.querySelectorAll('.toast').length >= 3, null, { timeout: 10000 });
    assert.deepEqual((await toasts(page)).slice(-2), ['Downloading DLSS 5 neural runtime…', download.fail]);
    assert.deepEqual(cmds(host).filter((c) => c.includes('dlss5') && c !== 'get_dlss5_status'), ['download_dlss5_runtime']);

    // A download that works is followed by the start with the configuration.
    download.fail = null;
    host.calls.length = 0;
    await page.$eval('#home-dlss-switch', (el) => el.click()); // the Overview's switch, off screen here
    await waitText(page, 'dlss-runtime-chip', 'Live');
    assert.deepEqual(cmds(host).filter((c) => c.includes('dlss5') && c !== 'get_dlss5_status'), ['download_dlss5_runtime', 'start_dlss5']);
    assert.deepEqual(host.calls.find((c) => c.cmd === 'start_dlss5').args.config, DEFAULT_CONFIG);
    await page.waitForFunction(() => Array.from(document.querySelectorAll('.toast')).some((t) => t.textContent === 'DLSS 5 active'), null, { timeout: 10000 });
    await screenshot(page, 'dlss5-live');
    await page.click('#dlss-runtime-chip'); // ready: the chip toggles, here off
    await waitText(page, 'dlss-runtime-chip', 'Ready');
    assert.ok(cmds(host).includes('stop_dlss5'));
    await page.close();
  });

  test('the screen fits the window, with and without the error banner', async () => {
    const long = 'DLSS 5 needs Direct3D 12 and the NVIDIA NGX runtime, which are not available on this system. '.repeat(3).trim();
    const host = backend({ dlss: { ...DLSS_OFF, gpuName: 'NVIDIA GeForce RTX 5090 Laptop GPU with a very long adapter name', stateText: 'Error', lastError: long } });
    const { page } = await shared.open({ host });
    await waitText(page, 'dlss-state', 'Error');
    await showDlss5(page);
    const measure = () => page.evaluate(() => {
      const stage = document.querySelector('.stage');
      const label = Array.from(document.querySelectorAll('#dlss-rack .field-label')).find((el) => el.textContent === 'Skin structure');
      return {
        overflow: stage.scrollHeight - stage.clientHeight,
        stage: document.getElementById('wipe-stage').getBoundingClientRect().height,
        skinLines: label.getClientRects().length === 1 && label.getBoundingClientRect().height < 1.5 * parseFloat(getComputedStyle(label).lineHeight),
        rackInside: document.getElementById('dlss-rack').getBoundingClientRect().bottom <= stage.getBoundingClientRect().bottom,
      };
    });
    const withBanner = await measure();
    assert.equal(withBanner.overflow, 0, 'no page scrollbar with the banner');
    assert.ok(withBanner.stage >= 318, `the wipe stage is ${withBanner.stage} px high`);
    assert.ok(withBanner.skinLines, '"Skin structure" stays on one line');
    assert.ok(withBanner.rackInside);
    await screenshot(page, 'dlss5-error-banner');

    host.live.dlss = DLSS_OFF;
    await page.waitForFunction(() => document.getElementById('dlss-error').hidden, null, { timeout: 10000 });
    const plain = await measure();
    assert.equal(plain.overflow, 0, 'no page scrollbar without the banner');
    assert.ok(plain.stage > withBanner.stage, 'the preview takes the banner\'s room back');
    await page.close();
  });

  test('screenshots: the screen and the Overview card', async () => {
    const { page, problems } = await shared.open();
    await page.waitForFunction(() => document.getElementById('data-dir').textContent !== '—');
    await screenshot(page, 'dlss5-card');
    await showDlss5(page);
    await screenshot(page, 'dlss5-screen');
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('DLSS 5 through the real program', () => {
  let demo;
  const answers = [];

  before(async () => {
    // Any download the program tries goes to a closed loopback port, never out of the machine.
    const proxy = 'http://127.0.0.1:9';
    demo = await startDemoBackend({ env: { ALL_PROXY: proxy, all_proxy: proxy, HTTPS_PROXY: proxy, https_proxy: proxy, HTTP_PROXY: proxy, http_proxy: proxy, NO_PROXY: '', no_proxy: '' } });
  });

  after(async () => {
    await demo?.close();
  });

  // A bridge that keeps every answer for the test to read.
  const recording = (bridge) => async (cmd, args) => {
    const answer = await bridge(cmd, args);
    answers.push({ cmd, answer });
    return answer;
  };

  test('on Linux the overlay cannot run: the page says so, its controls say why, the preview works', async () => {
    const { page, problems } = await shared.open({ host: recording(demo.bridge) });
    await waitText(page, 'dlss-state', 'Windows only');
    await showDlss5(page);
    const first = answers.find((a) => a.cmd === 'get_dlss5_status').answer.result;
    assert.ok(first.unavailableReason.length > 0, 'the program says why');
    assert.equal(await text(page, 'dlss-subtitle'), `${first.gpuName || 'NVIDIA RTX'} · Windows only`);
    assert.equal(await text(page, 'dlss-runtime-chip'), 'Unavailable');
    for (const id of ['dlss-master', 'home-dlss-switch', 'dlss-runtime-chip', 'pill-dlss-btn']) {
      assert.deepEqual(await page.$eval(`#${id}`, (el) => [el.disabled, el.title]), [true, first.unavailableReason], `#${id}`);
    }
    await screenshot(page, 'dlss5-unavailable');

    // The preview is still a preview: a parameter changes it.
    const before = await digest(page, 'dlss-canvas', [300, 0, 240, H]);
    await page.click('#dlss-rack [data-style="1"]');
    await page.waitForFunction(() => document.getElementById('dlss-tag').textContent.startsWith('DLSS 5 · CINEMATIC'));
    assert.notEqual(await digest(page, 'dlss-canvas', [300, 0, 240, H]), before);

    await page.click('#dlss-rack [data-style="0"]');
    await page.waitForFunction(() => document.getElementById('dlss-tag').textContent.startsWith('DLSS 5 · NATURAL'));

    // Quick find's toggle (its first item; the one way left to ask) answers with the reason and
    // sends nothing.
    await page.keyboard.press('Control+k');
    await page.waitForFunction(() => document.getElementById('cmd-palette').open);
    await page.keyboard.press(' ');
    await page.waitForFunction((m) => Array.from(document.querySelectorAll('.toast.is-error')).some((t) => t.textContent === m), first.unavailableReason, { timeout: 10000 });
    assert.ok(!answers.some((x) => x.cmd === 'download_dlss5_runtime' || x.cmd === 'start_dlss5'), 'nothing downloaded or started');
    await page.keyboard.press('Escape');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('as the Windows build answers: a failed download stays shown until the next try; the engine\'s own error follows', async () => {
    // The same program, its status read as on Windows, where the overlay may be tried.
    const windows = async (cmd, args) => {
      const answer = await demo.bridge(cmd, args);
      if (answer.ok && answer.result && typeof answer.result === 'object' && 'unavailableReason' in answer.result) {
        const status = { ...answer.result, unavailableReason: '' };
        if (status.stateText === 'Windows only') status.stateText = status.runtimeReady ? 'Ready · Standby' : 'Download Neural Runtime';
        return { ok: true, result: status };
      }
      return answer;
    };
    answers.length = 0;
    const { page, problems } = await shared.open({ host: recording(windows) });
    await waitText(page, 'dlss-runtime-chip', 'Download');
    await showDlss5(page);
    const first = answers.find((a) => a.cmd === 'get_dlss5_status').answer.result;
    assert.equal(first.runtimeReady, false);
    assert.equal(await text(page, 'dlss-subtitle'), `${first.gpuName || 'NVIDIA RTX'} · Download Neural Runtime`);

    await page.click('#dlss-master');
    await page.waitForFunction(() => document.querySelectorAll('.toast').length >= 2, null, { timeout: 30000 });
    const download = answers.find((a) => a.cmd === 'download_dlss5_runtime');
    assert.ok(download && !download.answer.ok, 'the download was tried and failed');
    assert.deepEqual((await toasts(page)).slice(0, 2), ['Downloading DLSS 5 neural runtime…', download.answer.error]);
    assert.ok(!answers.some((a) => a.cmd === 'start_dlss5'), 'nothing started');
    assert.equal(await attr(page, 'dlss-master', 'aria-checked'), 'false');

    // Polls later, with every toast gone, the screen still says why the switch went back off.
    const polled = answers.length;
    await page.evaluate(() => document.querySelectorAll('.toast').forEach((t) => t.remove()));
    await until(() => answers.slice(polled).filter((a) => a.cmd === 'get_dlss5_status').length >= 2, 'two polls');
    assert.equal(await text(page, 'dlss-runtime-chip'), 'Download');
    assert.ok(await hasClass(page, 'dlss-runtime-chip', 'is-error'), 'the chip in its error style');
    assert.deepEqual([await page.$eval('#dlss-error', (el) => el.hidden), await text(page, 'dlss-error')], [false, download.answer.error]);
    await screenshot(page, 'dlss5-download-failed');

    // From the pill, where no toast is shown, the button says it failed and why.
    await page.click('#win-pill');
    await page.waitForFunction(() => !document.getElementById('pill-shell').hidden);
    await page.click('#pill-dlss-btn');
    await until(() => answers.filter((a) => a.cmd === 'download_dlss5_runtime').length === 2, 'the second download');
    await page.waitForFunction((m) => {
      const button = document.getElementById('pill-dlss-btn');
      return button.classList.contains('is-error') && button.title === m;
    }, download.answer.error, { timeout: 10000 });
    await screenshot(page, 'dlss5-pill-failed');
    await page.click('#pill-expand');
    await page.waitForFunction(() => !document.getElementById('app-window').hidden);

    // The runtime arrives (as the unit tests provide it); the next try clears the failure, and the
    // engine's own error is what the screen shows then.
    const runtime = path.join(demo.dataDir, 'dlss5', 'nvngx_dlssnr.dll');
    fs.mkdirSync(path.dirname(runtime), { recursive: true });
    fs.writeFileSync(runtime, 'not really a runtime');
    await waitText(page, 'dlss-runtime-chip', 'Ready');
    assert.ok(await hasClass(page, 'dlss-runtime-chip', 'is-error'), 'still failed until the next try');

    await page.click('#dlss-master');
    await page.waitForFunction(() => Array.from(document.querySelectorAll('.toast')).some((t) => t.textContent === 'DLSS 5 active'), null, { timeout: 30000 });
    const start = demo.host.calls.find((c) => c.cmd === 'start_dlss5');
    assert.deepEqual(start.args.config, DEFAULT_CONFIG);
    assert.equal(await page.$eval('#pill-dlss-btn', (el) => el.classList.contains('is-error')), false, 'the pill\'s mark is gone');
    await waitText(page, 'dlss-state', 'Error');
    const message = await text(page, 'dlss-error');
    assert.ok(message.length > 0 && message !== download.answer.error && !(await page.$eval('#dlss-error', (el) => el.hidden)), 'the platform message is in the banner');
    // From a poll, or already from the start's own answer when the engine failed that fast.
    const statuses = answers.filter((a) => a.cmd === 'get_dlss5_status' || a.cmd === 'start_dlss5').map((a) => a.answer.result);
    assert.ok(statuses.some((st) => st && st.stateText === 'Error' && st.lastError === message), JSON.stringify(statuses.slice(-3)));
    assert.ok(await hasClass(page, 'dlss-runtime-chip', 'is-error'));
    assert.equal(await page.evaluate(() => document.querySelector('.stage').scrollHeight - document.querySelector('.stage').clientHeight), 0);
    await screenshot(page, 'dlss5-engine-error');

    const stopped = await demo.host.call('stop_dlss5', {});
    assert.ok(stopped.ok, 'stop answers');
    assert.equal(stopped.result.active, false);
    assert.equal(stopped.result.runtimeReady, true);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
