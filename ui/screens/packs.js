// The Packs screen (the flag studio): the profile list, the editor's workbench, the Settings
// screen's snapshot plate and "Clear Active Flags". Its larger pieces are in packs/.
//
// Operations other parts of the page call:
//   screens.packs.selectProfile(id)        select a profile, save the choice, re-render
//   screens.packs.changeFlags(mutate)      mutate(copyOfFlags) on the active profile, save, re-render
//   screens.packs.applyActive()            apply the active profile; resolves true on success
//   screens.packs.saveEdited(withToast)    save the editor's profile; resolves true on success
//   screens.packs.createProfile(input)     create a profile from a name input element
//   screens.packs.openImport()             open the file picker for a JSON profile
//   screens.packs.openCatalog()            open the flag catalogue
//   screens.packs.catalogue()              the catalogue's entries ({ key, value, cat, desc, … })
//   screens.packs.openAudit(view)          open the diff and audit dialog on 'diff' or 'denied'

import { askChoice, openDialog } from '../core/dialogs.js';
import { all, byId, clone, countText, esc, isObject, nowSeconds, revealInList, setText } from '../core/dom.js';
import { agoMarkup, renderAll } from '../core/frame.js';
import { api } from '../core/host.js';
import { refreshBackend } from '../core/poll.js';
import { screens } from '../core/registry.js';
import { persistSettings } from '../core/settings.js';
import { activeInstall, activeProfile, state } from '../core/state.js';
import { toast, toastError } from '../core/toast.js';
import {
  appliedCount,
  clearActiveFlags,
  deleteActive,
  exportEditor,
  formatEditor,
  importFile,
  keepPack,
  pullFromGame,
  restoreSnapshot,
} from './packs/actions.js';
import { renderAudit } from './packs/audit.js';
import { renderCatalog, setCatalogValue, toggleCatalogFlag } from './packs/catalogue.js';
import { appliedToast, removeIgnoredInEditor, renderBenchStanding } from './packs/standing.js';
import { loadFlagKnowledge, refreshFlagList, standingOf, standingText, tableEntries } from '../core/standing.js';
import {
  MSG_NO_INSTALL,
  createdIdStem,
  flagsOf,
  hasOwn,
  hasUnsavedEdits,
  newProfileId,
  onEditorInput,
  onEditorKeyDown,
  onEditorScroll,
  studio,
  syncCode,
  validateEditor,
} from './packs/editor.js';


// ---- profile list and snapshot plate

// The active profile last brought into view in the list, and whether that still waits for the
// list to be laid out.
const listView = { shownId: null, revealPending: false };

function revealActive() {
  if (!listView.revealPending) return;
  const list = byId('packs-list');
  if (revealInList(list, list.querySelector('.is-selected'))) listView.revealPending = false;
}

function renderProfileList(active) {
  const list = byId('packs-list');
  list.innerHTML = state.packs.map((pack) => {
    const on = active && pack.id === active.id;
    const n = Object.keys(flagsOf(pack)).length;
    return `<button type="button" class="list-row pack-row${on ? ' is-selected' : ''}" data-pack-id="${esc(pack.id)}"${on ? ' aria-current="true"' : ''}>`
      + `<span class="row-main"><span class="row-title">${esc(pack.name)}</span><span class="row-sub">${countText(n, 'flag')}</span></span>`
      + `${on ? '<span class="row-tag">ACTIVE</span>' : ''}</button>`;
  }).join('');
  const activeId = active ? active.id : null;
  if (activeId !== listView.shownId) {
    listView.shownId = activeId;
    listView.revealPending = true;
  }
  revealActive();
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
    + `<span class="row-sub">${countText(b.flagCount, 'flag')} · ${agoMarkup(b.modifiedEpoch)}</span></span>`
    + `<button class="btn-micro" type="button" data-backup-path="${esc(b.path)}">Restore</button></div>`).join('');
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
    byId('pack-remove-ignored').addEventListener('click', removeIgnoredInEditor);
    loadFlagKnowledge().then((changed) => { if (changed) renderAll(); });

    const editor = byId('code-editor');
    editor.addEventListener('input', onEditorInput);
    editor.addEventListener('input', renderBenchStanding);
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
    byId('catalog-list').addEventListener('change', (event) => {
      const picker = event.target.closest('[data-value-key]');
      if (picker) setCatalogValue(picker.dataset.valueKey, picker.value);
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
    // Text being edited (or left unsaved) stays; anything else shows the profile as saved.
    const editor = byId('code-editor');
    const editing = document.activeElement === editor || (!!profile && studio.draftFor === profile.id);
    if (!editing) {
      const text = profile ? JSON.stringify(flagsOf(profile), null, 2) : '';
      if (editor.value !== text) editor.value = text;
    }
    validateEditor();
    syncCode();
    renderBenchStanding();
    renderSnapshots();
    if (byId('catalog-dialog').open) renderCatalog();
  },

  live() {
    // The denied view follows the activity as the poll brings it.
    if (byId('audit-dialog').open && state.auditView === 'denied') renderAudit();
  },

  enter() {
    syncCode();
    revealActive();
    // A session since may have said more of the flags, and the list may have been fetched.
    refreshFlagList();
    loadFlagKnowledge().then((changed) => { if (changed) renderAll(); });
  },

  // Unsaved edits of the profile being left are never dropped without asking: Save keeps them
  // (and stays when the save fails), Discard drops them, Cancel stays. Resolves true when `id`
  // is the active profile afterwards.
  async selectProfile(id) {
    const current = activeProfile();
    if (current && current.id !== id && hasUnsavedEdits()) {
      const choice = await askChoice(byId('unsaved-dialog'), `“${current.name}” has edits that are not saved.`);
      if (choice === 'cancel') return false;
      if (choice === 'save' && !(await screens.packs.saveEdited(false))) return false;
    }
    studio.draftFor = null;
    state.selectedPackId = id;
    persistSettings({ selectedPackId: id });
    renderAll();
    return true;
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
      toastError(MSG_NO_INSTALL);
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
      toastError(error);
      return false;
    }
    const applied = flagsOf(profile);
    if (await refreshBackend()) {
      appliedToast(appliedCount(result), applied, (keys) => {
        const removed = {};
        screens.packs.changeFlags((flags) => keys.forEach((key) => {
          if (hasOwn(flags, key)) removed[key] = flags[key];
          delete flags[key];
        }));
        toast(`Removed ${countText(keys.length, 'ignored flag')} from ${profile.name}`, {
          label: 'Undo', run: () => screens.packs.changeFlags((flags) => Object.assign(flags, removed)),
        });
      });
    }
    return true;
  },

  // Saves the active profile with the name input and the editor's flags. A failed save shows
  // nothing; the chip keeps saying "Unsaved".
  async saveEdited(withToast) {
    const profile = activeProfile();
    if (!profile) return false;
    const flags = validateEditor();
    if (!flags) {
      toastError('Invalid JSON');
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
    studio.draftFor = null;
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

  // The table's flags, each with how the game stands to it (its default value) once the table
  // is in.
  catalogue() {
    return tableEntries().map((entry) => {
      const standing = standingOf(entry.key, entry.value, {});
      return standing ? { ...entry, standing: standingText(standing) } : entry;
    });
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
