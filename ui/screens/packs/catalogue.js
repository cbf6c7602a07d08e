// The flag catalogue dialog: the known flags (the program's table) and their toggles on the
// editor's profile. The flags the game applies come first, with pickers for their values; the
// others are marked as the game ignores them.

import { all, byId, esc, setPressed } from '../../core/dom.js';
import { flagEntry, onTheList, standingOf, standingText, tableEntries } from '../../core/standing.js';
import { screens } from '../../core/registry.js';
import { state } from '../../core/state.js';
import { toast } from '../../core/toast.js';
import { editedFlags, hasOwn, hasUnsavedEdits, setEditorText } from './editor.js';

// ---- catalogue

// The value picker of an allowlisted flag: its documented choices or range.
function valuePicker(entry, current) {
  const values = entry.values;
  if (!values) return '';
  const shown = current === undefined ? entry.value : current;
  const label = `Value of ${entry.key}`;
  if (Array.isArray(values.oneOf)) {
    const options = values.oneOf.map((v) => `<option value="${esc(v)}"${String(v) === String(shown) ? ' selected' : ''}>${esc(v)}</option>`).join('');
    return `<select class="input catalog-value" data-value-key="${esc(entry.key)}" aria-label="${esc(label)}">${options}</select>`;
  }
  return `<input class="input catalog-value" type="number" step="1" min="${esc(values.min)}" max="${esc(values.max)}" value="${esc(shown)}" data-value-key="${esc(entry.key)}" aria-label="${esc(label)}" title="${esc(`${values.min} – ${values.max}`)}">`;
}

export function renderCatalog() {
  const query = byId('catalog-search').value.trim().toLowerCase();
  const cat = state.catalogCat;
  all('#catalog-filters .seg').forEach((button) => setPressed(button, button.dataset.cat === cat));
  const flags = editedFlags() || {};
  const rows = tableEntries().filter((entry) => (cat === 'All' || entry.cat === cat)
    && `${entry.key} ${entry.desc} ${entry.cat}`.toLowerCase().includes(query));
  // The list in force first, each part in the table's order.
  const ordered = rows.filter((e) => onTheList(e.key)).concat(rows.filter((e) => !onTheList(e.key)));
  byId('catalog-list').innerHTML = ordered.length ? ordered.map((entry) => {
    const has = hasOwn(flags, entry.key);
    const standing = standingOf(entry.key, has ? flags[entry.key] : entry.value, flags);
    const ignored = standing.standing === 'ignored' || standing.standing === 'denied';
    const mark = ignored || standing.standing === 'applied' ? `<span class="catalog-standing is-${standing.standing}">${esc(standingText(standing))}</span>` : '';
    return `<div class="catalog-row${ignored ? ' is-ignored' : ''}" data-flag="${esc(entry.key)}"><span class="row-main">`
      + `<span class="catalog-key mono">${esc(entry.key)}</span>`
      + `<span class="row-sub">${esc(entry.desc)} · default: ${esc(JSON.stringify(entry.value))}</span>${mark}</span>`
      + `${onTheList(entry.key) ? valuePicker(entry, has ? flags[entry.key] : undefined) : ''}`
      + `<button type="button" class="btn-steel btn-sm catalog-toggle${has ? ' is-active' : ''}" data-key="${esc(entry.key)}" aria-pressed="${has}">${has ? 'Remove' : 'Add'}</button></div>`;
  }).join('') : '<div class="empty-note">No flags match</div>';
}

// Changes the editor's profile: with unsaved edits in the editor the change goes into the edited
// text (still unsaved); otherwise into the saved profile.
function changeEdited(mutate) {
  if (hasUnsavedEdits()) {
    const flags = editedFlags();
    if (!flags) {
      toast('Fix JSON errors first');
      return;
    }
    mutate(flags);
    setEditorText(JSON.stringify(flags, null, 2));
  } else {
    screens.packs.changeFlags(mutate);
  }
  renderCatalog();
}

// The value a picker shows, for Add.
function pickedValue(key) {
  const picker = byId('catalog-list').querySelector(`[data-value-key="${CSS.escape(key)}"]`);
  const entry = flagEntry(key);
  if (!picker || !entry) return entry ? entry.value : undefined;
  const n = Number(picker.value);
  return Number.isInteger(n) ? n : entry.value;
}

// Adds or removes a flag.
export function toggleCatalogFlag(key) {
  const entry = flagEntry(key);
  if (!entry) return;
  const value = pickedValue(key);
  changeEdited((flags) => {
    if (hasOwn(flags, key)) delete flags[key];
    else flags[key] = value;
  });
}

// A picker's value into the profile when the profile has the flag; a value outside the game's
// range is refused here, before anything is written.
export function setCatalogValue(key, text) {
  const entry = flagEntry(key);
  const value = Number(text);
  if (!entry || !Number.isInteger(value)) return;
  const flags = editedFlags() || {};
  const v = entry.values || {};
  const inRange = Array.isArray(v.oneOf) ? v.oneOf.includes(value) : value >= v.min && value <= v.max;
  if (!inRange) {
    const range = Array.isArray(v.oneOf) ? v.oneOf.join(', ') : `${v.min} – ${v.max}`;
    toast(`${value} is not a value Roblox accepts for ${key} (${range}).`);
    renderCatalog();
    return;
  }
  if (!hasOwn(flags, key)) return;
  changeEdited((f) => { f[key] = value; });
}
