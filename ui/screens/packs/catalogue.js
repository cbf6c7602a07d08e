// The flag catalogue dialog: the known flags and their toggles on the editor's profile.

import { all, byId, esc, setPressed } from '../../core/dom.js';
import { screens } from '../../core/registry.js';
import { state } from '../../core/state.js';
import { toast } from '../../core/toast.js';
import { editedFlags, hasOwn, hasUnsavedEdits, setEditorText } from './editor.js';

export const FLAG_CATALOG = Object.freeze([
  { key: 'DFIntTaskSchedulerTargetFps', value: 240, cat: 'FPS', desc: 'Target frame rate cap (240 / 360 / 999)' },
  { key: 'FFlagDebugGraphicsPreferD3D11', value: true, cat: 'Graphics', desc: 'Force Direct3D 11 renderer' },
  { key: 'FFlagDebugGraphicsPreferVulkan', value: true, cat: 'Graphics', desc: 'Force Vulkan renderer' },
  { key: 'FFlagDebugGraphicsPreferOpenGL', value: true, cat: 'Graphics', desc: 'Force OpenGL renderer' },
  { key: 'FFlagDisablePostFx', value: true, cat: 'Graphics', desc: 'Disable bloom, blur, sunrays & color correction' },
  { key: 'FIntRenderShadowIntensity', value: 0, cat: 'Lighting', desc: 'Zero shadow intensity for sharper combat clarity' },
  { key: 'DFIntTextureQualityOverride', value: 1, cat: 'Graphics', desc: 'Texture level (0 lowest – 3 highest)' },
  { key: 'DFFlagTextureQualityOverrideEnabled', value: true, cat: 'Graphics', desc: 'Enable texture quality override' },
  { key: 'FIntDebugForceMSAASamples', value: 0, cat: 'Graphics', desc: 'Force MSAA anti-aliasing samples (0 / 1 / 2 / 4)' },
  { key: 'DFFlagDebugRenderForceTechnologyVoxel', value: true, cat: 'Lighting', desc: 'Force lightweight Voxel lighting (Phase 1)' },
  { key: 'FFlagDebugForceFutureIsBrightPhase2', value: true, cat: 'Lighting', desc: 'Force ShadowMap lighting (Phase 2)' },
  { key: 'FFlagDebugForceFutureIsBrightPhase3', value: true, cat: 'Lighting', desc: 'Force Future lighting (Phase 3)' },
  { key: 'FFlagGlobalWindRendering', value: false, cat: 'FPS', desc: 'Disable dynamic wind simulation on vegetation' },
  { key: 'FIntFRMMinGrassDistance', value: 0, cat: 'FPS', desc: 'Set minimum terrain grass render distance to 0' },
  { key: 'FIntFRMMaxGrassDistance', value: 0, cat: 'FPS', desc: 'Set maximum terrain grass render distance to 0' },
  { key: 'FIntTerrainArraySliceSize', value: 4, cat: 'FPS', desc: 'Smaller terrain mesh streaming slices' },
  { key: 'DFFlagDebugPauseVoxelizer', value: true, cat: 'Lighting', desc: 'Pause dynamic light voxelizer updates' },
  { key: 'FIntRenderGrassDetailStrands', value: 0, cat: 'FPS', desc: 'Zero grass blade geometry strands' },
  { key: 'FFlagHandleAltEnterFullscreenManually', value: false, cat: 'System', desc: 'Allow native Alt+Enter exclusive fullscreen toggle' },
  { key: 'DFFlagDisableDPIScale', value: true, cat: 'System', desc: 'Preserve native crisp UI resolution on scaled displays' },
  { key: 'FFlagDebugDisableTelemetryEphemeralCounter', value: true, cat: 'System', desc: 'Disable ephemeral counter telemetry' },
  { key: 'FFlagDebugDisableTelemetryEphemeralStat', value: true, cat: 'System', desc: 'Disable ephemeral stat telemetry' },
  { key: 'FFlagDebugDisableTelemetryEventIngest', value: true, cat: 'System', desc: 'Disable event ingest telemetry' },
  { key: 'FFlagDebugDisableTelemetryPoint', value: true, cat: 'System', desc: 'Disable telemetry point reporting' },
].map((entry) => Object.freeze(entry)));

// ---- catalogue

export function renderCatalog() {
  const query = byId('catalog-search').value.trim().toLowerCase();
  const cat = state.catalogCat;
  all('#catalog-filters .seg').forEach((button) => setPressed(button, button.dataset.cat === cat));
  const flags = editedFlags() || {};
  const rows = FLAG_CATALOG.filter((entry) => (cat === 'All' || entry.cat === cat)
    && `${entry.key} ${entry.desc} ${entry.cat}`.toLowerCase().includes(query));
  byId('catalog-list').innerHTML = rows.length ? rows.map((entry) => {
    const has = hasOwn(flags, entry.key);
    return `<div class="catalog-row"><span class="row-main">`
      + `<span class="catalog-key mono">${esc(entry.key)}</span>`
      + `<span class="row-sub">${esc(entry.desc)} · default: ${esc(JSON.stringify(entry.value))}</span></span>`
      + `<button type="button" class="btn-steel btn-sm catalog-toggle${has ? ' is-active' : ''}" data-key="${esc(entry.key)}" aria-pressed="${has}">${has ? 'Remove' : 'Add'}</button></div>`;
  }).join('') : '<div class="empty-note">No flags match</div>';
}

// Adds or removes a flag. With unsaved edits in the editor the change goes into the edited text
// (still unsaved); otherwise into the saved profile.
export function toggleCatalogFlag(key) {
  const entry = FLAG_CATALOG.find((e) => e.key === key);
  if (!entry) return;
  const toggle = (flags) => {
    if (hasOwn(flags, key)) delete flags[key];
    else flags[key] = entry.value;
  };
  if (hasUnsavedEdits()) {
    const flags = editedFlags();
    if (!flags) {
      toast('Fix JSON errors first');
      return;
    }
    toggle(flags);
    setEditorText(JSON.stringify(flags, null, 2));
  } else {
    screens.packs.changeFlags(toggle);
  }
  renderCatalog();
}
