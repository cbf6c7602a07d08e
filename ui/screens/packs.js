import { openDialog } from '../core/dialogs.js';
import {
  all,
  byId,
  clone,
  errorText,
  esc,
  formatAgo,
  isObject,
  nowSeconds,
  setPressed,
  setText,
} from '../core/dom.js';
import { renderAll } from '../core/frame.js';
import { api } from '../core/host.js';
import { refreshBackend } from '../core/poll.js';
import { screens } from '../core/registry.js';
import { persistSettings } from '../core/settings.js';
import { activeInstall, activeProfile, state } from '../core/state.js';
import { toast } from '../core/toast.js';

// ================================================================== Flag studio: the Packs screen,
// the catalogue and audit dialogs, the Settings screen's snapshot plate and "Clear Active Flags".
//
// Operations other parts of the page call:
//   screens.packs.selectProfile(id)        select a profile, save the choice, re-render
//   screens.packs.changeFlags(mutate)      mutate(copyOfFlags) on the active profile, save, re-render
//   screens.packs.applyActive()            apply the active profile; resolves true on success
//   screens.packs.saveEdited(withToast)    save the editor's profile; resolves true on success
//   screens.packs.createProfile(input)     create a profile from a name input element
//   screens.packs.openImport()             open the file picker for a JSON profile
//   screens.packs.openCatalog()            open the flag catalogue
//   screens.packs.openAudit(view)          open the diff and audit dialog on 'diff' or 'denied'

// The studio's helpers live in this block, so their names stay out of the other regions' way.
const FLAG_CATALOG = Object.freeze([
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

const MSG_IDLE = 'Drop any .json file onto the editor to import as a new profile';
const MSG_DIRTY = 'Unsaved edits — press Ctrl S or click Save';
const MSG_NO_INSTALL = 'Select a Roblox installation first';

// The code view draws only the lines near the editor's viewport, so a keystroke in a profile of
// thousands of flags costs one parse plus a few dozen highlighted lines.
const CODE_MARGIN_LINES = 8;      // lines drawn above and below the viewport
const CODE_HIDDEN_LINES = 80;     // lines drawn while the editor has no size (screen hidden)

const studio = {
  view: { first: 0, last: 0, total: 0, pitch: 0 }, // the lines the highlight and gutter hold
  gutterText: '',
  box: null,                                       // the editor's fixed metrics, read once
  auditToken: 0,                                   // the latest audit render; older answers are dropped
};

const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
const flagsOf = (profile) => (profile && isObject(profile.flags) ? profile.flags : {});
const countText = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

// ---- ids

// The last four base-36 digits of a time in milliseconds.
function timeTag(ms) {
  return Math.floor(ms).toString(36).slice(-4);
}

// A created profile: the name's letters and digits, runs of anything else as one dash, at most
// 28 characters; "pack" when no letter or digit is left.
function createdIdStem(name) {
  const slug = String(name).toLowerCase().replace(/[^a-z0-9]+/g, '-').slice(0, 28);
  return /[a-z0-9]/.test(slug) ? slug : 'pack';
}

// An imported profile: the same cleaning, not cut.
function importedIdStem(name) {
  return String(name).toLowerCase().replace(/[^a-z0-9]+/g, '-');
}

// The stem and the time tag. The tag repeats every 36^4 ms (about 28 minutes), so a tag that would
// land on a listed profile's id moves on by a millisecond: a new profile never overwrites another.
function newProfileId(stem) {
  let ms = Date.now();
  let id = `${stem}-${timeTag(ms)}`;
  while (state.packs.some((p) => p.id === id)) {
    ms += 1;
    id = `${stem}-${timeTag(ms)}`;
  }
  return id;
}

function importedName(fileName) {
  return String(fileName).replace(/\.json$/i, '').slice(0, 36) || 'Imported';
}

// ---- highlighting

// First match wins, left to right: a key (string, blanks, colon), any other string, the three
// words, a number, one punctuation mark. No token runs past a line break, so any run of whole
// lines highlights exactly as it does inside the full text.
const TOKEN = /("(?:[^"\\\n]|\\[^\n])*")([^\S\n]*)(:)|("(?:[^"\\\n]|\\[^\n])*")|\b(true|false|null)\b|(-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)|([{}[\],:])/g;
const WORD_CLASS = { true: 'tk-true', false: 'tk-false', null: 'tk-null' };

// Tokens are found in the raw text and each piece is escaped on its own, so the digits of an
// escaped character such as &#39; can never be taken for a number.
function highlightJson(text) {
  let out = '';
  let at = 0;
  TOKEN.lastIndex = 0;
  for (let m = TOKEN.exec(text); m; m = TOKEN.exec(text)) {
    if (m.index > at) out += esc(text.slice(at, m.index));
    if (m[1] !== undefined) {
      out += `<span class="tk-key">${esc(m[1])}</span>${m[2]}<span class="tk-punct">:</span>`;
    } else if (m[4] !== undefined) {
      out += `<span class="tk-str">${esc(m[4])}</span>`;
    } else if (m[5] !== undefined) {
      out += `<span class="${WORD_CLASS[m[5]]}">${m[5]}</span>`;
    } else if (m[6] !== undefined) {
      out += `<span class="tk-num">${m[6]}</span>`;
    } else {
      out += `<span class="tk-punct">${m[7]}</span>`;
    }
    at = TOKEN.lastIndex;
  }
  if (at < text.length) out += esc(text.slice(at));
  return out;
}

// ---- the editor

function codeEls() {
  return { editor: byId('code-editor'), highlight: byId('code-highlight'), gutter: byId('code-gutter') };
}

// Whether two parsed flag maps have the same compact JSON text: the same keys in the same order
// and equal values. Compared key by key, which spares writing out both texts on every keystroke.
function sameCompactJson(a, keysA, b) {
  const keysB = Object.keys(b);
  if (keysA.length !== keysB.length) return false;
  for (let i = 0; i < keysA.length; i++) {
    const key = keysA[i];
    if (key !== keysB[i]) return false;
    const x = a[key];
    const y = b[key];
    if (x === y) continue;
    if (x === null || y === null || typeof x !== 'object' || typeof y !== 'object') return false;
    if (JSON.stringify(x) !== JSON.stringify(y)) return false;
  }
  return true;
}

// The editor's object, or null with the error shown. Dirty means the object's compact text
// differs from the active profile's, key order included.
function validateEditor() {
  const text = byId('code-editor').value.trim();
  const chip = byId('pack-chip');
  let parsed;
  try {
    parsed = text === '' ? {} : JSON.parse(text);
    if (!isObject(parsed)) throw new Error('Root must be a JSON object');
  } catch (error) {
    setText('pack-chip', 'Invalid JSON');
    chip.classList.add('is-error');
    setText('pack-message', errorText(error));
    return null;
  }
  const keys = Object.keys(parsed);
  const profile = activeProfile();
  const dirty = !!profile && !sameCompactJson(parsed, keys, flagsOf(profile));
  setText('pack-chip', `${dirty ? 'Unsaved' : 'Valid'} · ${keys.length}`);
  chip.classList.remove('is-error');
  setText('pack-message', dirty ? MSG_DIRTY : MSG_IDLE);
  return parsed;
}

// The editor's spacing and its line height as styled; they never change, so they are read once
// the editor is laid out.
function editorBox(editor) {
  if (!studio.box && editor.clientHeight > 0) {
    const style = getComputedStyle(editor);
    const line = parseFloat(style.lineHeight);
    studio.box = {
      top: parseFloat(style.paddingTop) || 0,
      padding: (parseFloat(style.paddingTop) || 0) + (parseFloat(style.paddingBottom) || 0),
      line: Number.isFinite(line) && line > 0 ? line : 12 * 1.65,
    };
  }
  return studio.box || { top: 13, padding: 26, line: 12 * 1.65 };
}

// Distance between two lines of the editor. The layout engine rounds the line height to its own
// units, which adds up over thousands of lines, so it is taken from the text's laid-out height
// whenever the text is taller than the editor (the only time lines are drawn from an offset).
function linePitch(editor, box, total, height) {
  const full = total > 1 ? editor.scrollHeight : 0;
  return full > height ? (full - box.padding) / total : box.line;
}

// Redraws the highlight and the gutter for the lines around the editor's viewport and puts them
// under the editor's scroll position. One call is one re-highlight. Layout is read before
// anything is written, so the call never forces a layout of its own changes.
function syncCode() {
  const { editor, highlight, gutter } = codeEls();
  const text = editor.value;
  const top = editor.scrollTop;
  const left = editor.scrollLeft;
  const height = editor.clientHeight;
  const box = editorBox(editor);
  const starts = [0];
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) starts.push(i + 1);
  const total = starts.length;
  const pitch = linePitch(editor, box, total, height);

  let first = 0;
  let last = Math.min(total, CODE_HIDDEN_LINES);
  if (height > 0) {
    const from = Math.max(0, top - box.top);
    first = Math.min(total - 1, Math.max(0, Math.floor(from / pitch) - CODE_MARGIN_LINES));
    last = Math.min(total, Math.floor((from + height) / pitch) + 1 + CODE_MARGIN_LINES);
  }
  const end = last < total ? starts[last] - 1 : text.length;
  highlight.innerHTML = `${highlightJson(text.slice(starts[first], end))}\n`;

  let numbers = String(first + 1);
  for (let n = first + 2; n <= last; n++) numbers += `\n${n}`;
  if (numbers !== studio.gutterText) {
    gutter.textContent = numbers;
    studio.gutterText = numbers;
  }

  studio.view = { first, last, total, pitch };
  placeCode(top, left);
}

// Moves the drawn lines to where the editor shows them.
function placeCode(top, left) {
  const dy = studio.view.first * studio.view.pitch - top;
  byId('code-highlight').style.setProperty('transform', `translate(${-left}px, ${dy}px)`);
  byId('code-gutter').style.setProperty('transform', `translateY(${dy}px)`);
}

// Scrolling moves the drawn lines, and redraws only when the viewport leaves them.
function onEditorScroll() {
  const editor = byId('code-editor');
  const { first, last, total, pitch } = studio.view;
  const top = editor.scrollTop;
  const from = Math.max(0, top - editorBox(editor).top);
  const needFirst = Math.floor(from / pitch);
  const needLast = Math.min(total, Math.floor((from + editor.clientHeight) / pitch) + 1);
  if (needFirst >= first && needLast <= last) placeCode(top, editor.scrollLeft);
  else syncCode();
}

function onEditorInput() {
  syncCode();
  validateEditor();
}

// Tab puts two spaces in place of the selection. The editing command keeps the undo history and
// raises the input event that validates and redraws.
function onEditorKeyDown(event) {
  if (event.key !== 'Tab' || event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return;
  event.preventDefault();
  const editor = event.currentTarget;
  if (document.execCommand && document.execCommand('insertText', false, '  ')) return;
  editor.setRangeText('  ', editor.selectionStart, editor.selectionEnd, 'end');
  onEditorInput();
}

function setEditorText(text) {
  byId('code-editor').value = text;
  syncCode();
  validateEditor();
}

// ---- profile list and snapshot plate

function renderProfileList(active) {
  const list = byId('packs-list');
  list.innerHTML = state.packs.map((pack) => {
    const on = active && pack.id === active.id;
    const n = Object.keys(flagsOf(pack)).length;
    return `<button type="button" class="list-row pack-row${on ? ' is-selected' : ''}" data-pack-id="${esc(pack.id)}"${on ? ' aria-current="true"' : ''}>`
      + `<span class="row-main"><span class="row-title">${esc(pack.name)}</span><span class="row-sub">${countText(n, 'flag')}</span></span>`
      + `${on ? '<span class="row-tag">ACTIVE</span>' : ''}</button>`;
  }).join('');
}

function renderSnapshots() {
  const n = state.backups.length;
  setText('snapshots-count', countText(n, 'snapshot'));
  const list = byId('snapshots-list');
  if (!n) {
    list.innerHTML = '<div class="empty-note">Automatic snapshots are recorded whenever flags are applied.</div>';
    return;
  }
  list.innerHTML = state.backups.map((b) => `<div class="list-row" title="${esc(b.fileName)}">`
    + `<span class="row-main"><span class="row-title">${esc(b.kind)}</span>`
    + `<span class="row-sub">${Number(b.flagCount) || 0} flags · ${formatAgo(b.modifiedEpoch)}</span></span>`
    + `<button class="btn-micro" type="button" data-backup-path="${esc(b.path)}">Restore</button></div>`).join('');
}

// ---- catalogue

function renderCatalog() {
  const query = byId('catalog-search').value.trim().toLowerCase();
  const cat = state.catalogCat;
  all('#catalog-filters .seg').forEach((button) => setPressed(button, button.dataset.cat === cat));
  const flags = flagsOf(activeProfile());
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

function toggleCatalogFlag(key) {
  const entry = FLAG_CATALOG.find((e) => e.key === key);
  if (!entry) return;
  screens.packs.changeFlags((flags) => {
    if (hasOwn(flags, key)) delete flags[key];
    else flags[key] = entry.value;
  });
  renderCatalog();
}

// ---- diff and audit

const jsonText = (value) => JSON.stringify(value === undefined ? null : value);

function diffRow(kind, key, detail) {
  return `<div class="diff-row is-${kind}"><span class="diff-key" title="${esc(key)}">${esc(key)}</span>`
    + `<span class="diff-detail" title="${esc(detail)}">${esc(detail)}</span></div>`;
}

async function renderAudit() {
  const token = ++studio.auditToken;
  const view = state.auditView === 'denied' ? 'denied' : 'diff';
  all('#audit-dialog [data-audit-view]').forEach((b) => setPressed(b, b.dataset.auditView === view));
  const list = byId('audit-list');

  if (view === 'denied') {
    const activity = state.activity || {};
    const denied = Array.isArray(activity.deniedFlags) ? activity.deniedFlags : [];
    setText('audit-foot', activity.logFileName ? `Parsed from ${activity.logFileName}` : 'No Roblox Player log found');
    list.innerHTML = denied.length
      ? denied.map((flag) => diffRow('remove', String(flag), 'Denied locally')).join('')
      : '<div class="empty-note">0 local flags denied by Roblox in the latest Player log.</div>';
    return;
  }

  let disk = {};
  const install = activeInstall();
  if (install) {
    try {
      const answer = await api('read_active_flags', { versionDir: install.versionDir });
      if (isObject(answer)) disk = answer;
    } catch (_) {
      // An unreadable file compares as no flags on disk.
    }
  }
  if (token !== studio.auditToken) return;
  const profile = activeProfile();
  const mine = flagsOf(profile);
  const keys = Array.from(new Set(Object.keys(disk).concat(Object.keys(mine)))).sort();
  const rows = [];
  keys.forEach((key) => {
    const inMine = hasOwn(mine, key);
    const onDisk = hasOwn(disk, key);
    if (inMine && !onDisk) rows.push(diffRow('add', key, `+ ${jsonText(mine[key])}`));
    else if (!inMine) rows.push(diffRow('remove', key, `\u2212 ${jsonText(disk[key])}`));
    else if (jsonText(disk[key]) !== jsonText(mine[key])) rows.push(diffRow('change', key, `${jsonText(disk[key])} → ${jsonText(mine[key])}`));
  });
  if (rows.length) {
    setText('audit-foot', `${countText(rows.length, 'difference')} between ${profile ? profile.name : 'profile'} and active ClientAppSettings.json`);
    list.innerHTML = rows.join('');
  } else {
    setText('audit-foot', 'Selected profile matches active ClientAppSettings.json on disk');
    list.innerHTML = '<div class="empty-note">In sync — active ClientAppSettings.json matches this profile exactly.</div>';
  }
}

// ---- actions of the workbench and the snapshot plate

// Puts a pack the program saved into the local list, replacing the one with its id.
function keepPack(pack) {
  const at = state.packs.findIndex((p) => p.id === pack.id);
  if (at >= 0) state.packs[at] = pack;
  else state.packs.push(pack);
}

async function importFile(file) {
  try {
    const parsed = JSON.parse(await file.text());
    if (!isObject(parsed)) throw new Error('Must be a JSON object');
    const name = importedName(file.name);
    const pack = { id: newProfileId(importedIdStem(name)), name, tag: 'IMPORTED', description: '', flags: parsed, updatedAt: nowSeconds() };
    const saved = await api('save_flag_pack', { pack });
    const kept = isObject(saved) ? saved : pack;
    keepPack(kept);
    screens.packs.selectProfile(kept.id);
    toast(`Imported ${name} (${Object.keys(flagsOf(kept)).length} flags)`);
  } catch (error) {
    toast(errorText(error));
  }
}

function formatEditor() {
  const flags = validateEditor();
  if (!flags) {
    toast('Fix JSON errors first');
    return;
  }
  setEditorText(JSON.stringify(flags, null, 2));
}

async function exportEditor() {
  const flags = validateEditor();
  if (!flags) {
    toast('Fix JSON errors before exporting');
    return;
  }
  const profile = activeProfile();
  try {
    const path = await api('export_flag_pack', { name: profile ? profile.name : 'KestrelClient', flags });
    if (path) toast('Exported JSON profile');
  } catch (error) {
    toast(errorText(error));
  }
}

async function pullFromGame() {
  const install = activeInstall();
  if (!install) {
    toast(MSG_NO_INSTALL);
    return;
  }
  try {
    const flags = await api('read_active_flags', { versionDir: install.versionDir });
    const n = isObject(flags) ? Object.keys(flags).length : 0;
    if (!n) {
      toast('No active ClientAppSettings.json found');
      return;
    }
    setEditorText(JSON.stringify(flags, null, 2));
    toast(`Pulled ${n} live flags — press Save to keep`);
  } catch (error) {
    toast(errorText(error));
  }
}

async function deleteActive() {
  if (state.packs.length <= 1) {
    toast('Keep at least one profile');
    return;
  }
  const profile = activeProfile();
  try {
    await api('delete_flag_pack', { id: profile.id });
  } catch (_) {
    return; // a failed delete keeps the profile and says nothing
  }
  state.packs = state.packs.filter((p) => p.id !== profile.id);
  screens.packs.selectProfile(state.packs[0].id);
  toast(`Deleted ${profile.name}`);
}

// Runs a command that rewrites the flags on disk, then the full refresh, then its toast.
async function rewriteDisk(cmd, args, message) {
  const install = activeInstall();
  if (!install) {
    toast(MSG_NO_INSTALL);
    return false;
  }
  let answer;
  try {
    answer = await api(cmd, Object.assign({ versionDir: install.versionDir }, args));
  } catch (error) {
    toast(errorText(error));
    return false;
  }
  if (await refreshBackend()) toast(message(answer));
  return true;
}

const appliedCount = (result) => (result && result.appliedCount !== undefined ? result.appliedCount : 0);

function restoreSnapshot(path) {
  return rewriteDisk('restore_backup', {
    backupPath: path,
    targetMode: state.settings.targetMode,
    lockReadonly: state.settings.lockReadOnly === true,
  }, (result) => `Restored ${appliedCount(result)} flags`);
}

function clearActiveFlags() {
  return rewriteDisk('reset_active_flags', {}, (message) => String(message));
}

// ---- the screen

screens.packs = {
  bind() {
    byId('packs-list').addEventListener('click', (event) => {
      const row = event.target.closest('[data-pack-id]');
      if (row) screens.packs.selectProfile(row.dataset.packId);
    });
    const newName = byId('packs-new-name');
    byId('packs-add').addEventListener('click', () => screens.packs.createProfile(newName));
    newName.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        screens.packs.createProfile(newName);
      }
    });

    byId('packs-import').addEventListener('click', () => screens.packs.openImport());
    const picker = byId('pack-file');
    picker.addEventListener('change', () => {
      const file = picker.files && picker.files[0];
      picker.value = '';
      if (file) importFile(file);
    });

    // The workbench takes a dropped file; text dragged inside the editor is left to the editor.
    const bench = byId('packs-bench');
    const carriesFiles = (event) => !!event.dataTransfer && Array.from(event.dataTransfer.types || []).includes('Files');
    bench.addEventListener('dragover', (event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
      bench.classList.add('is-drop-target');
    });
    bench.addEventListener('dragleave', (event) => {
      if (!bench.contains(event.relatedTarget)) bench.classList.remove('is-drop-target');
    });
    bench.addEventListener('drop', (event) => {
      bench.classList.remove('is-drop-target');
      if (!carriesFiles(event)) return;
      event.preventDefault();
      const file = event.dataTransfer.files[0];
      if (file) importFile(file);
    });

    byId('pack-catalog').addEventListener('click', () => screens.packs.openCatalog());
    byId('pack-diff').addEventListener('click', () => screens.packs.openAudit('diff'));
    byId('pack-format').addEventListener('click', formatEditor);
    byId('pack-export').addEventListener('click', exportEditor);
    byId('pack-delete').addEventListener('click', deleteActive);
    byId('pack-save').addEventListener('click', () => screens.packs.saveEdited(true));
    byId('pack-apply').addEventListener('click', async () => {
      if (await screens.packs.saveEdited(false)) await screens.packs.applyActive();
    });
    byId('pack-pull').addEventListener('click', pullFromGame);

    const editor = byId('code-editor');
    editor.addEventListener('input', onEditorInput);
    editor.addEventListener('keydown', onEditorKeyDown);
    editor.addEventListener('scroll', onEditorScroll);
    if (typeof ResizeObserver === 'function') {
      let size = '';
      new ResizeObserver(() => {
        const next = `${editor.clientWidth}x${editor.clientHeight}`;
        if (next !== size) {
          size = next;
          syncCode();
        }
      }).observe(editor);
    }

    byId('catalog-search').addEventListener('input', renderCatalog);
    byId('catalog-filters').addEventListener('click', (event) => {
      const button = event.target.closest('[data-cat]');
      if (!button) return;
      state.catalogCat = button.dataset.cat;
      renderCatalog();
    });
    byId('catalog-list').addEventListener('click', (event) => {
      const button = event.target.closest('button[data-key]');
      if (button) toggleCatalogFlag(button.dataset.key);
    });

    all('#audit-dialog [data-audit-view]').forEach((button) => button.addEventListener('click', () => {
      state.auditView = button.dataset.auditView;
      renderAudit();
    }));

    byId('snapshots-list').addEventListener('click', (event) => {
      const button = event.target.closest('button[data-backup-path]');
      if (button) restoreSnapshot(button.dataset.backupPath);
    });
    byId('btn-clear-flags').addEventListener('click', clearActiveFlags);
  },

  render() {
    const profile = activeProfile();
    renderProfileList(profile);
    byId('pack-name').value = profile ? String(profile.name ?? '') : '';
    // Text being edited stays; anything else shows the profile as saved.
    const editor = byId('code-editor');
    if (document.activeElement !== editor) {
      const text = profile ? JSON.stringify(flagsOf(profile), null, 2) : '';
      if (editor.value !== text) editor.value = text;
    }
    validateEditor();
    syncCode();
    renderSnapshots();
    if (byId('catalog-dialog').open) renderCatalog();
  },

  live() {
    // The denied view follows the activity as the poll brings it.
    if (byId('audit-dialog').open && state.auditView === 'denied') renderAudit();
  },

  enter() {
    syncCode();
  },

  selectProfile(id) {
    state.selectedPackId = id;
    persistSettings({ selectedPackId: id });
    renderAll();
  },

  // Copies the active profile's flags, lets `mutate` change the copy, keeps it locally and saves
  // the profile. The local change stays even when the save fails; the failure is not shown.
  changeFlags(mutate) {
    const profile = activeProfile();
    if (!profile) return;
    const flags = clone(flagsOf(profile));
    mutate(flags);
    profile.flags = flags;
    api('save_flag_pack', { pack: profile }).catch(() => {});
    renderAll();
  },

  // Applies the active profile to the active installation; resolves true when it was applied.
  async applyActive() {
    const install = activeInstall();
    if (!install) {
      toast(MSG_NO_INSTALL);
      return false;
    }
    const profile = activeProfile();
    if (!profile) return false;
    let result;
    try {
      result = await api('apply_flag_pack', {
        versionDir: install.versionDir,
        flags: flagsOf(profile),
        targetMode: state.settings.targetMode,
        lockReadonly: state.settings.lockReadOnly === true,
      });
    } catch (error) {
      toast(errorText(error));
      return false;
    }
    if (await refreshBackend()) toast(`Applied ${appliedCount(result)} flags`);
    return true;
  },

  // Saves the active profile with the name input and the editor's flags. A failed save shows
  // nothing; the chip keeps saying "Unsaved".
  async saveEdited(withToast) {
    const profile = activeProfile();
    if (!profile) return false;
    const flags = validateEditor();
    if (!flags) {
      toast('Invalid JSON');
      return false;
    }
    const name = byId('pack-name').value.trim() || profile.name;
    let saved;
    try {
      saved = await api('save_flag_pack', { pack: Object.assign({}, profile, { name, flags }) });
    } catch (_) {
      return false;
    }
    // The program keeps flags in name order; the local copy keeps the editor's order, so text
    // just saved with the focus still in the editor does not read as unsaved.
    const kept = Object.assign({}, profile, { name }, isObject(saved) ? saved : {}, { flags });
    keepPack(kept);
    renderAll();
    if (withToast) toast(`Saved ${kept.name}`);
    return true;
  },

  async createProfile(input) {
    const name = input.value.trim();
    if (!name) {
      input.focus();
      return;
    }
    const pack = {
      id: newProfileId(createdIdStem(name)),
      name,
      tag: 'CUSTOM',
      description: '',
      flags: { DFIntTaskSchedulerTargetFps: 240 },
      updatedAt: nowSeconds(),
    };
    let saved;
    try {
      saved = await api('save_flag_pack', { pack });
    } catch (_) {
      return; // a failed create keeps the name in the input and says nothing
    }
    input.value = '';
    const kept = isObject(saved) ? saved : pack;
    keepPack(kept);
    screens.packs.selectProfile(kept.id);
    toast(`Created ${name}`);
  },

  openImport() {
    byId('pack-file').click();
  },

  openCatalog() {
    const search = byId('catalog-search');
    search.value = '';
    renderCatalog();
    openDialog(byId('catalog-dialog'));
    search.focus();
  },

  async openAudit(view) {
    state.auditView = view === 'denied' ? 'denied' : 'diff';
    await renderAudit();
    openDialog(byId('audit-dialog'));
  },
};
