// The Packs screen's actions: import, format, export, pull from the game, delete, and the
// snapshot plate's restore and clear.

import { countText, isObject, nowSeconds } from '../../core/dom.js';
import { api } from '../../core/host.js';
import { refreshBackend } from '../../core/poll.js';
import { screens } from '../../core/registry.js';
import { activeInstall, activeProfile, state } from '../../core/state.js';
import { toast, toastAction, toastError } from '../../core/toast.js';
import {
  MSG_NO_INSTALL,
  flagsOf,
  importedIdStem,
  importedName,
  newProfileId,
  setEditorText,
  validateEditor,
} from './editor.js';

// ---- actions of the workbench and the snapshot plate

// The program lists packs by their names lower-cased, in code-unit order.
const sortKey = (pack) => String(pack.name ?? '').toLowerCase();

// Puts a pack the program saved into the local list, replacing the one with its id. A new pack
// takes the place the program's next listing gives it, so it does not jump on the next refresh.
export function keepPack(pack) {
  const at = state.packs.findIndex((p) => p.id === pack.id);
  if (at >= 0) {
    state.packs[at] = pack;
    return;
  }
  const key = sortKey(pack);
  const before = state.packs.findIndex((p) => sortKey(p) > key);
  if (before < 0) state.packs.push(pack);
  else state.packs.splice(before, 0, pack);
}

export async function importFile(file) {
  try {
    const parsed = JSON.parse(await file.text());
    if (!isObject(parsed)) throw new Error('Must be a JSON object');
    const name = importedName(file.name);
    const pack = { id: newProfileId(importedIdStem(name)), name, tag: 'IMPORTED', description: '', flags: parsed, updatedAt: nowSeconds() };
    const saved = await api('save_flag_pack', { pack });
    const kept = isObject(saved) ? saved : pack;
    keepPack(kept);
    screens.packs.selectProfile(kept.id);
    toast(`Imported ${name} (${countText(Object.keys(flagsOf(kept)).length, 'flag')})`);
  } catch (error) {
    toastError(error);
  }
}

export function formatEditor() {
  const flags = validateEditor();
  if (!flags) {
    toastError('Fix JSON errors first');
    return;
  }
  setEditorText(JSON.stringify(flags, null, 2));
}

export async function exportEditor() {
  const flags = validateEditor();
  if (!flags) {
    toastError('Fix JSON errors before exporting');
    return;
  }
  const profile = activeProfile();
  try {
    const path = await api('export_flag_pack', { name: profile ? profile.name : 'KestrelClient', flags });
    if (path) toast('Exported JSON profile');
  } catch (error) {
    toastError(error);
  }
}

export async function pullFromGame() {
  const install = activeInstall();
  if (!install) {
    toastError(MSG_NO_INSTALL);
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
    toast(`Pulled ${countText(n, 'live flag')} — press Save to keep`);
  } catch (error) {
    toastError(error);
  }
}

export async function deleteActive() {
  if (state.packs.length <= 1) {
    toastError('Keep at least one profile');
    return;
  }
  const profile = activeProfile();
  const at = state.packs.indexOf(profile);
  try {
    await api('delete_flag_pack', { id: profile.id });
  } catch (_) {
    return; // a failed delete keeps the profile and says nothing
  }
  state.packs = state.packs.filter((p) => p.id !== profile.id);
  // The row that takes its place in the list becomes the active one, not the list's first.
  screens.packs.selectProfile(state.packs[Math.min(at, state.packs.length - 1)].id);
  toastAction(`Deleted ${profile.name}`, 'Undo', () => undoDelete(profile));
}

// Writes the deleted profile back, whole, and makes it the active one again.
async function undoDelete(profile) {
  let saved;
  try {
    saved = await api('save_flag_pack', { pack: profile });
  } catch (error) {
    toastError(error);
    return;
  }
  keepPack(isObject(saved) ? Object.assign({}, profile, saved, { flags: profile.flags }) : profile);
  await screens.packs.selectProfile(profile.id);
  toast(`Restored ${profile.name}`);
}

// Runs a command that rewrites the flags on disk, then the full refresh, then its toast.
async function rewriteDisk(cmd, args, message) {
  const install = activeInstall();
  if (!install) {
    toastError(MSG_NO_INSTALL);
    return false;
  }
  let answer;
  try {
    answer = await api(cmd, Object.assign({ versionDir: install.versionDir }, args));
  } catch (error) {
    toastError(error);
    return false;
  }
  if (await refreshBackend()) toast(message(answer));
  return true;
}

export const appliedCount = (result) => (result && result.appliedCount !== undefined ? result.appliedCount : 0);

export function restoreSnapshot(path) {
  return rewriteDisk('restore_backup', {
    backupPath: path,
    targetMode: state.settings.targetMode,
    lockReadonly: state.settings.lockReadOnly === true,
  }, (result) => `Restored ${countText(appliedCount(result), 'flag')}`);
}

export function clearActiveFlags() {
  return rewriteDisk('reset_active_flags', {}, (message) => String(message));
}
