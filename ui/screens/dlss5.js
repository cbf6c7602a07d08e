// The DLSS 5 screen, the Overview's DLSS 5 card (`card-dlss5`) and the wipe of the live preview;
// the preview's painting is in dlss5/painter.js.
//
// Operations other parts of the page call:
//   screens.dlss5.toggle()                 start (downloading the runtime first) or stop
//   screens.dlss5.config()                 the configuration record sent with start and update
//   screens.dlss5.redrawPreviews()         repaint the previews (screen entered, window restored)

import { DEFAULT_SETTINGS, DLSS5_STYLES } from '../core/constants.js';
import { all, byId, errorText, setChecked, setPressed, setProp, setSliderFill, setText } from '../core/dom.js';
import { renderLive, renderPillBar } from '../core/frame.js';
import { api } from '../core/host.js';
import { screens } from '../core/registry.js';
import { persistSettings } from '../core/settings.js';
import { dlss5Unavailable, state } from '../core/state.js';
import { toast, toastError } from '../core/toast.js';
import { PREVIEWS, frostedLayout, paintDlss5Preview, paintPreview, previewLayout } from './dlss5/painter.js';


// Slider inputs, the setting each one drives, and how its read-out shows the value.
const DLSS5_SLIDERS = [
  { id: 'dlss-intensity', key: 'dlss5Intensity', out: 'dlss-intensity-out', format: (v) => `${Math.round(v * 100)}%` },
  { id: 'dlss-tone', key: 'dlss5LocalTone', out: 'dlss-tone-out', format: (v) => v.toFixed(2) },
  { id: 'dlss-structure', key: 'dlss5LocalStructure', out: 'dlss-structure-out', format: (v) => v.toFixed(2) },
  { id: 'dlss-skin', key: 'dlss5SkinStructure', out: 'dlss-skin-out', format: (v) => v.toFixed(2) },
];
// A performance button is pressed when the saved scale is this close to its own.
const RENDER_SCALE_TOLERANCE = 0.04;
const WIPE_MIN = 0.06;
const WIPE_MAX = 0.94;

const dlss5Page = {
  downloading: false, // the runtime chip's own download is in flight
  dragging: false, // the wipe handle follows the pointer
};

const dlss5Active = () => !!(state.dlss5 && state.dlss5.active === true);
const styleName = (style) => DLSS5_STYLES[style] || DLSS5_STYLES[0];

// A failed download or start stays on the screen until the next attempt (null clears it).
function setFailure(error) {
  state.dlss5Failure = error === null ? '' : errorText(error);
  renderLive();
}

// Sends the whole configuration to a running overlay; nothing waits for it and a failure is
// dropped (the next poll shows what the engine really does).
function pushDlss5Config() {
  if (!dlss5Active()) return;
  api('update_dlss5', { config: screens.dlss5.config() }).catch(() => {});
}

// A button or switch changed a parameter: saved first, then shown and sent to the overlay.
async function changeDlss5Param(patch) {
  const saved = persistSettings(patch);
  renderDlss5Params();
  await saved;
  renderDlss5();
  pushDlss5Config();
}

// Everything that follows the settings alone: rack and card controls, read-outs, tags, previews.
function renderDlss5Params() {
  const c = screens.dlss5.config();
  const s = state.settings;
  const pct = Math.round(c.intensity * 100);
  const style = styleName(c.style);

  setChecked(byId('dlss-auto-enable'), s.autoEnableDlss5 === true);
  setChecked(byId('dlss-auto-mask'), c.autoMask === 1);
  all('#dlss-rack [data-style]').forEach((el) => setPressed(el, Number(el.dataset.style) === c.style));
  all('#card-dlss5 [data-home-style]').forEach((el) => setPressed(el, Number(el.dataset.homeStyle) === c.style));
  all('#dlss-rack [data-scale]').forEach((el) => setPressed(el, Math.abs(Number(el.dataset.scale) - c.renderScale) < RENDER_SCALE_TOLERANCE));
  all('#dlss-rack [data-passes]').forEach((el) => setPressed(el, Number(el.dataset.passes) === c.passCount));

  DLSS5_SLIDERS.forEach((slider) => {
    const input = byId(slider.id);
    const value = Number(s[slider.key]);
    const shown = Number.isFinite(value) ? value : Number(DEFAULT_SETTINGS[slider.key]);
    if (Number(input.value) !== shown) input.value = String(shown);
    setSliderFill(input);
    // The read-out shows the value the overlay gets, even where the thumb had to snap or clamp.
    setText(slider.out, slider.format(shown));
  });

  setText('dlss-tag', `DLSS 5 · ${style.toUpperCase()} · ${pct}%`);
  setText('home-dlss-tag', `DLSS 5 · ${style.toUpperCase()}`);
  setText('home-dlss-pct', `${pct}%`);
  if (!dlss5Active()) setText('home-dlss-state', `${style} · ${pct}% · ${c.passCount}×`);
  placeWipeHandle();
  PREVIEWS.forEach((preview) => paintPreview(preview, true));
}

// The DLSS 5 parts as a whole; the status-dependent texts wait for a first status.
function renderDlss5() {
  const status = state.dlss5;
  if (!status) return;
  const active = status.active === true;
  const ready = status.runtimeReady === true;
  const unavailable = dlss5Unavailable();
  // The page's own failure is the newer news: the engine's error may be from an earlier run.
  const error = state.dlss5Failure || (status.lastError ? String(status.lastError) : '');
  const stateText = status.stateText ? String(status.stateText) : 'Standby';

  setText('dlss-subtitle', `${status.gpuName || 'NVIDIA RTX'} · ${stateText}`);
  const chip = byId('dlss-runtime-chip');
  let chipText = 'Ready';
  if (unavailable) chipText = 'Unavailable';
  else if (dlss5Page.downloading) chipText = 'Downloading…';
  else if (!ready) chipText = 'Download';
  else if (active) chipText = 'Live';
  if (chip.textContent !== chipText) chip.textContent = chipText;
  chip.classList.toggle('is-live', active && !error);
  chip.classList.toggle('is-error', error !== '');
  // Where it cannot run, the switches and the chip say why and do nothing; the preview still works.
  [chip, byId('dlss-master'), byId('home-dlss-switch')].forEach((control) => {
    setProp(control, 'disabled', unavailable !== '');
    setProp(control, 'title', unavailable);
  });
  setChecked(byId('dlss-master'), active);

  setText('dlss-state', stateText);
  setProp(byId('dlss-state'), 'title', stateText);
  byId('dlss-state').classList.toggle('is-live', active);
  const banner = byId('dlss-error');
  if (banner.textContent !== error) banner.textContent = error;
  setProp(banner, 'hidden', error === '');

  setChecked(byId('home-dlss-switch'), active);
  byId('card-dlss5').classList.toggle('is-live', active);
  setText('home-gpu', status.gpuName ? String(status.gpuName) : 'NVIDIA GeForce RTX');
  if (active) {
    const fps = Number(status.fps) || 0;
    setText('home-dlss-state', fps > 0 ? `${status.width}×${status.height} · ${Math.round(fps)} FPS` : stateText);
  }

  renderDlss5Params();
  renderPillBar();
}

// wipe

function placeWipeHandle() {
  const handle = byId('wipe-handle');
  const left = `${(state.wipeRatio * 100).toFixed(2)}%`;
  if (handle.style.getPropertyValue('left') !== left) handle.style.setProperty('left', left);
}

function moveWipe(event) {
  const box = byId('wipe-stage').getBoundingClientRect();
  if (!(box.width > 0)) return;
  const ratio = (event.clientX - box.left) / box.width;
  state.wipeRatio = Math.min(WIPE_MAX, Math.max(WIPE_MIN, ratio));
  placeWipeHandle();
  paintDlss5Preview(byId('dlss-canvas'), state.wipeRatio, false);
}

function bindWipe() {
  const stage = byId('wipe-stage');
  stage.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    dlss5Page.dragging = true;
    try {
      stage.setPointerCapture(event.pointerId);
    } catch (_) {
      // Without capture the drag still follows the pointer while it stays on the stage.
    }
    event.preventDefault();
    moveWipe(event);
  });
  stage.addEventListener('pointermove', (event) => {
    if (dlss5Page.dragging) moveWipe(event);
  });
  const end = () => { dlss5Page.dragging = false; };
  stage.addEventListener('pointerup', end);
  stage.addEventListener('pointercancel', end);
  stage.addEventListener('lostpointercapture', end);
}

// the screen module

screens.dlss5 = {
  bind() {
    byId('home-dlss-switch').addEventListener('click', () => screens.dlss5.toggle());
    byId('dlss-master').addEventListener('click', () => screens.dlss5.toggle());
    byId('dlss-runtime-chip').addEventListener('click', () => screens.dlss5.runtimeChip());

    byId('dlss-auto-enable').addEventListener('click', () => changeDlss5Param({ autoEnableDlss5: state.settings.autoEnableDlss5 !== true }));
    byId('dlss-auto-mask').addEventListener('click', () => changeDlss5Param({ dlss5AutoMask: state.settings.dlss5AutoMask !== true }));
    all('#dlss-rack [data-style]').forEach((el) => el.addEventListener('click', () => changeDlss5Param({ dlss5Style: Number(el.dataset.style) })));
    all('#card-dlss5 [data-home-style]').forEach((el) => el.addEventListener('click', () => changeDlss5Param({ dlss5Style: Number(el.dataset.homeStyle) })));
    all('#dlss-rack [data-scale]').forEach((el) => el.addEventListener('click', () => changeDlss5Param({ dlss5RenderScale: Number(el.dataset.scale) })));
    all('#dlss-rack [data-passes]').forEach((el) => el.addEventListener('click', () => changeDlss5Param({ dlss5PassCount: Number(el.dataset.passes) })));

    // Each input step shows and (while running) sends the value; releasing the thumb saves it.
    DLSS5_SLIDERS.forEach((slider) => {
      const input = byId(slider.id);
      input.addEventListener('input', () => {
        state.settings = Object.assign({}, state.settings, { [slider.key]: Number(input.value) });
        if (state.dlss5) renderDlss5(); else renderDlss5Params();
        pushDlss5Config();
      });
      input.addEventListener('change', () => persistSettings({ [slider.key]: Number(input.value) }));
    });

    bindWipe();

    // Tags change size with their text and the font; a preview changes size with the window
    // or when its screen is shown: the frosted tags are painted in the preview, so it is
    // painted again.
    if (typeof ResizeObserver === 'function') {
      const resized = new ResizeObserver(() => PREVIEWS.forEach((preview) => {
        if (frostedLayout.get(byId(preview.id)) !== previewLayout(byId(preview.id))) paintPreview(preview);
      }));
      PREVIEWS.forEach(({ id }) => {
        const canvas = byId(id);
        resized.observe(canvas);
        canvas.parentElement.querySelectorAll('.preview-tag').forEach((tag) => resized.observe(tag));
      });
    }
  },
  render() { renderDlss5(); },
  live() { renderDlss5(); },
  enter() { screens.dlss5.redrawPreviews(); },

  redrawPreviews() { PREVIEWS.forEach(paintPreview); },

  // The configuration record sent with start and update.
  config() {
    const s = state.settings;
    const num = (value, fallback) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);
    return {
      style: num(s.dlss5Style, 0),
      intensity: num(s.dlss5Intensity, 0.85),
      localTone: num(s.dlss5LocalTone, 1.0),
      localStructure: num(s.dlss5LocalStructure, 1.0),
      skinStructure: num(s.dlss5SkinStructure, 1.0),
      autoMask: s.dlss5AutoMask === true ? 1 : 0,
      passCount: num(s.dlss5PassCount, 1),
      renderScale: num(s.dlss5RenderScale, 0.5),
    };
  },

  // Starts or stops the overlay (the pill button, the switches and Quick find share this).
  async toggle() {
    if (dlss5Active()) {
      try {
        state.dlss5 = await api('stop_dlss5');
        renderLive();
        toast('DLSS 5 stopped');
      } catch (_) {
        // A failed stop is not reported; the next poll shows the real state.
      }
      return;
    }
    setFailure(null);
    try {
      // Before the first status the page cannot know whether the runtime is there yet.
      if (!state.dlss5) state.dlss5 = await api('get_dlss5_status');
      if (dlss5Unavailable()) {
        renderLive();
        toastError(dlss5Unavailable());
        return;
      }
      if (!state.dlss5 || !state.dlss5.runtimeReady) {
        toast('Downloading DLSS 5 neural runtime…');
        state.dlss5 = await api('download_dlss5_runtime');
      }
      state.dlss5 = await api('start_dlss5', { config: screens.dlss5.config() });
      renderLive();
      toast('DLSS 5 active');
    } catch (error) {
      setFailure(error);
      toastError(error);
    }
  },

  // The runtime chip: downloads a missing runtime, otherwise starts or stops the overlay.
  async runtimeChip() {
    if (state.dlss5 && state.dlss5.runtimeReady === true) {
      await screens.dlss5.toggle();
      return;
    }
    if (dlss5Page.downloading || dlss5Unavailable()) return;
    dlss5Page.downloading = true;
    setFailure(null);
    byId('dlss-runtime-chip').textContent = 'Downloading…';
    try {
      const status = await api('download_dlss5_runtime');
      dlss5Page.downloading = false;
      state.dlss5 = status;
      renderLive();
      toast('DLSS 5 runtime ready');
    } catch (error) {
      dlss5Page.downloading = false;
      setFailure(error);
      toastError(error);
    }
  },
};
