// The "Launch with Roblox" plate: programs the player wants started beside the game, kept in the
// settings record's `companions` list ({path, args, closeWithGame, enabled}). The program starts
// them (start_companions) once the page has started the game; this module also offers that call.

import { all, byId, esc, setChecked } from '../../core/dom.js';
import { api } from '../../core/host.js';
import { changeSetting } from '../../core/settings.js';
import { state } from '../../core/state.js';
import { toast, toastError } from '../../core/toast.js';

const SHORT_PATH = 46;

export function companionList() {
  return Array.isArray(state.settings.companions) ? state.settings.companions : [];
}

// The file's name, whichever separator the path uses.
export function programName(path) {
  const parts = String(path || '').split(/[\\/]/).filter((p) => p !== '');
  return parts.length ? parts[parts.length - 1] : String(path || '');
}

// A long path keeps its root and its last two parts: "C:\…\Discord\Update.exe", "/…/bin/obs".
export function shortPath(path) {
  const text = String(path || '');
  if (text.length <= SHORT_PATH) return text;
  const sep = text.includes('\\') && !text.startsWith('/') ? '\\' : '/';
  const parts = text.split(/[\\/]/);
  if (parts.length <= 3) return text;
  const tail = parts.slice(-2).join(sep);
  return `${parts[0]}${sep}…${sep}${tail}`;
}

function save(list) {
  changeSetting({ companions: list });
}

function update(index, patch) {
  const list = companionList().map((c, i) => (i === index ? Object.assign({}, c, patch) : c));
  save(list);
}

async function addProgram() {
  let path;
  try {
    path = await api('pick_companion_program');
  } catch (error) {
    toastError(error);
    return;
  }
  if (typeof path !== 'string' || path === '') return;
  if (companionList().some((c) => c.path === path)) {
    toast(`${programName(path)} is already in the list`);
    return;
  }
  save(companionList().concat([{ path, args: '', closeWithGame: false, enabled: true }]));
}

function rowMarkup(c, index) {
  const name = programName(c.path);
  return `<div class="companion${c.enabled === true ? '' : ' is-off'}" data-index="${index}">
  <div class="companion-head">
    <span class="row-main"><span class="row-title">${esc(name)}</span><span class="row-sub mono" title="${esc(c.path)}">${esc(shortPath(c.path))}</span></span>
    <button class="switch" type="button" role="switch" aria-checked="false" data-field="enabled" aria-label="Start ${esc(name)} with Roblox" title="Start with Roblox"></button>
    <button class="btn-micro is-danger" type="button" data-action="remove" aria-label="Remove ${esc(name)}">Remove</button>
  </div>
  <div class="companion-body">
    <input class="input companion-args" type="text" data-field="args" placeholder="Arguments (optional)" aria-label="Arguments for ${esc(name)}" autocomplete="off" spellcheck="false">
    <span class="companion-close"><span>Close when Roblox closes</span><button class="switch switch-sm" type="button" role="switch" aria-checked="false" data-field="closeWithGame" aria-label="Close ${esc(name)} when Roblox closes"></button></span>
  </div>
</div>`;
}

// The programs' paths as last drawn: rows are rebuilt only when programs are added or removed,
// and otherwise filled in place, so a switch or an arguments field keeps its focus.
let drawn = null;

function fill(root, list) {
  all('.companion', root).forEach((row) => {
    const c = list[Number(row.dataset.index)];
    if (!c) return;
    row.classList.toggle('is-off', c.enabled !== true);
    setChecked(row.querySelector('[data-field="enabled"]'), c.enabled === true);
    setChecked(row.querySelector('[data-field="closeWithGame"]'), c.closeWithGame === true);
    const args = row.querySelector('[data-field="args"]');
    if (document.activeElement !== args) args.value = typeof c.args === 'string' ? c.args : '';
  });
}

export function renderCompanions() {
  const list = companionList();
  const root = byId('companions-list');
  const key = JSON.stringify(list.map((c) => c.path));
  if (key !== drawn) {
    drawn = key;
    root.innerHTML = list.length
      ? list.map(rowMarkup).join('')
      : '<div class="empty-note">No programs yet. Add a voice, streaming or FPS tool here.</div>';
  }
  fill(root, list);
  const chip = byId('companions-count');
  chip.hidden = list.length === 0;
  chip.textContent = `${list.filter((c) => c.enabled === true).length}/${list.length} enabled`;
}

export function bindCompanions() {
  const root = byId('companions-list');
  byId('companions-add').addEventListener('click', addProgram);
  root.addEventListener('click', (event) => {
    const control = event.target.closest('button');
    const row = event.target.closest('.companion');
    if (!control || !row) return;
    const index = Number(row.dataset.index);
    const c = companionList()[index];
    if (!c) return;
    if (control.dataset.action === 'remove') {
      save(companionList().filter((_, i) => i !== index));
      toast(`Removed ${programName(c.path)}`);
    } else if (control.dataset.field) {
      update(index, { [control.dataset.field]: c[control.dataset.field] !== true });
    }
  });
  // Saved when the field is left or Enter is pressed, not on every key.
  root.addEventListener('change', (event) => {
    const input = event.target.closest('[data-field="args"]');
    const row = event.target.closest('.companion');
    if (!input || !row) return;
    const index = Number(row.dataset.index);
    const c = companionList()[index];
    if (c && c.args !== input.value) update(index, { args: input.value });
  });
}

// Starts the enabled programs that are not running yet, after the game has been started; each one
// that could not start, or was not started again because our earlier start of it still runs, is
// named in a toast with the reason. The game's launch does not depend on any of them.
export async function startCompanions() {
  if (!companionList().some((c) => c.enabled === true)) return;
  let outcomes;
  try {
    outcomes = await api('start_companions');
  } catch (error) {
    toastError(error);
    return;
  }
  for (const o of Array.isArray(outcomes) ? outcomes : []) {
    if (!o) continue;
    const name = o.name || programName(o.path);
    if (o.outcome === 'failed') toastError(`Could not start ${name}: ${o.error}`);
    else if (o.outcome === 'alreadyRunning') toast(`Did not start ${name} again: ${o.error}.`);
  }
}
