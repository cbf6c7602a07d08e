// The Mods screen (the mod studio): the category tiles, deploy and restore. The Customize dialog
// (`mod-studio-dialog`) and its category editors are in mods/.
//
// Operations other parts of the page call:
//   screens.mods.deploy(quiet)             deploy the enabled categories; quiet = the launch flow's form;
//                                          answers { ok } or { ok: false, error }
//   screens.mods.restoreStock()            put the stock files back into the active installation
//   screens.mods.openStudio(category)      open the Customize dialog on a category
import { openDialog } from '../core/dialogs.js';
import { byId, countText, errorText, isObject, setChecked, setText } from '../core/dom.js';
import { renderAll } from '../core/frame.js';
import { api } from '../core/host.js';
import { refreshBackend } from '../core/poll.js';
import { screens } from '../core/registry.js';
import { persistSettings } from '../core/settings.js';
import { activeInstall, state } from '../core/state.js';
import { toast, toastError } from '../core/toast.js';
import { STUDIO_SUBTITLES, button, fillEmblem, make, sameName, studio } from './mods/common.js';
import {
  clearCategory,
  dropZone,
  enabledList,
  importItems,
  reloadModList,
  reloadStockCount,
  stopSound,
} from './mods/files.js';
import { deployFromStudio, loadStudio, resetStudioFoot } from './mods/studio.js';


function modTile(cat) {
  const name = String(cat.name || '');
  const count = Number(cat.fileCount) || 0;
  const enabled = cat.enabled === true;
  let summary = 'Not customized';
  if (cat.summary) summary = String(cat.summary);
  else if (count > 0) summary = `${countText(count, 'file')} ready`;

  const emblem = make('span', { class: 'emblem' });
  fillEmblem(emblem, name);
  const tile = make('article', { class: `plate mod-tile${enabled && count > 0 ? ' is-live' : ''}`, 'data-category': name }, [
    make('div', { class: 'mod-tile-head' }, [
      emblem,
      button('', 'switch', () => screens.mods.toggleCategory(name), { role: 'switch', 'aria-checked': String(enabled), 'aria-label': `Enable ${name}` }),
    ]),
    make('div', { class: 'row-main' }, [
      make('span', { class: 'mod-name', text: name }),
      make('span', { class: 'row-sub', text: cat.kind, title: cat.kind }),
    ]),
    make('div', { class: 'mod-foot' }, [
      make('span', { class: 'mod-summary', text: summary, title: summary }),
      button('Customize', 'btn-steel btn-sm', () => screens.mods.openStudio(name)),
    ]),
  ]);
  return dropZone(tile, (items) => importItems(name, items));
}

screens.mods = {
  bind() {
    byId('mods-autodeploy').addEventListener('click', () => {
      const saved = persistSettings({ autoDeployMods: state.settings.autoDeployMods !== true });
      renderAll();
      saved.then(renderAll);
    });
    byId('mods-folder').addEventListener('click', () => {
      const dir = state.status && state.status.dataDir ? String(state.status.dataDir) : '';
      if (!dir) return;
      // The data folder's own separator: a backslash on Windows, a slash on the Linux port.
      const sep = dir.includes('\\') || !dir.includes('/') ? '\\' : '/';
      api('open_local_folder', { path: `${dir}${sep}mods` }).catch(toastError);
    });
    byId('mods-refresh').addEventListener('click', async () => {
      if (await refreshBackend()) toast('Mods refreshed');
    });
    byId('mods-restore').addEventListener('click', () => screens.mods.restoreStock());
    byId('mods-deploy').addEventListener('click', () => screens.mods.deploy(false));

    const dialog = byId('mod-studio-dialog');
    // Files dropped beside a drop zone are refused rather than opened by the web view.
    [byId('page-mods'), dialog].forEach((area) => {
      area.addEventListener('dragover', (event) => {
        if (event.defaultPrevented || !event.dataTransfer) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = 'none';
      });
      area.addEventListener('drop', (event) => event.preventDefault());
    });
    // Every way out of the dialog (Close, backdrop, Esc, deploying) ends a playing preview. The
    // event comes a task after the dialog closed: opened again meanwhile, what plays and loads
    // belongs to the new opening and is left alone.
    dialog.addEventListener('close', () => {
      if (dialog.open) return;
      stopSound();
      studio.fontToken += 1;
    });
    byId('ms-clear').addEventListener('click', () => {
      if (studio.category) clearCategory(studio.category, `Cleared ${studio.category}`);
    });
    byId('ms-deploy').addEventListener('click', () => deployFromStudio(dialog, () => screens.mods.deploy(false)));
    screens.mods.render();
  },

  render() {
    byId('mod-tiles').replaceChildren(...state.mods.filter(isObject).map(modTile));
    setChecked(byId('mods-autodeploy'), state.settings.autoDeployMods === true);
    const n = Number(state.stockBackupCount) || 0;
    setText('mods-stock-line', `${n} stock ${n === 1 ? 'file' : 'files'} backed up · Click Customize on any card or drop files directly onto it`);
  },

  live() {},
  enter() {},

  // Flips the category in `enabledMods`, saves, and shows the program's new list.
  async toggleCategory(name) {
    const list = enabledList();
    const on = list.some((n) => sameName(n, name));
    const next = on ? list.filter((n) => !sameName(n, name)) : list.concat(name);
    const shown = state.mods.find((m) => isObject(m) && m.name === name);
    if (shown) shown.enabled = !on;
    renderAll();
    await persistSettings({ enabledMods: next });
    await reloadModList();
    renderAll();
  },

  async openStudio(category) {
    const dialog = byId('mod-studio-dialog');
    studio.category = category;
    fillEmblem(byId('ms-emblem'), category);
    setText('ms-title', `Customize ${category}`);
    setText('ms-subtitle', STUDIO_SUBTITLES[category] || '');
    await loadStudio(false);
    if (studio.category !== category) return;
    resetStudioFoot();
    openDialog(dialog);
    dialog.focus();
  },

  // Deploys the enabled categories into the active installation. `quiet` is the launch flow's
  // form: no toast for a missing installation or an empty deployment; failures always show.
  async deploy(quiet) {
    const install = activeInstall();
    if (!install) {
      const missing = 'Select a Roblox installation first';
      if (!quiet) toastError(missing);
      return { ok: false, error: missing };
    }
    let result;
    try {
      result = await api('deploy_mods', { versionDir: install.versionDir, enabledCategories: enabledList() });
    } catch (error) {
      toastError(error);
      return { ok: false, error: errorText(error) };
    }
    await reloadStockCount(install);
    renderAll();
    const deployed = result && Number(result.deployedFiles) ? Number(result.deployedFiles) : 0;
    if (deployed > 0) toast(`Deployed ${countText(deployed, 'mod file')}`);
    else if (!quiet) toast('No files found in enabled mod folders');
    // Where mods go into an overlay (Sober), a category the game's files lack is skipped: say why.
    const skipped = result && Array.isArray(result.categoriesSkipped) ? result.categoriesSkipped : [];
    skipped.forEach((entry) => toast(`${entry.category} skipped: ${entry.reason}`));
    return { ok: true };
  },

  async restoreStock() {
    const install = activeInstall();
    if (!install) {
      toastError('Select a Roblox installation first');
      return;
    }
    try {
      const answer = await api('restore_stock_assets', { versionDir: install.versionDir });
      await reloadStockCount(install);
      renderAll();
      toast(restoreText(answer));
    } catch (error) {
      toastError(error);
    }
  },
};

// What a restore did: the stock files put back and the files deployment had added that were
// taken away (those changed since deployment stay and are not counted).
function restoreText(answer) {
  const restored = Number(isObject(answer) ? answer.restoredFiles : answer) || 0;
  const removed = Number(isObject(answer) ? answer.removedFiles : 0) || 0;
  if (!restored && !removed) return 'No stock asset backups to restore';
  const parts = [];
  if (restored) parts.push(`Restored ${countText(restored, 'stock file')}`);
  if (removed) parts.push(`${restored ? 'removed' : 'Removed'} ${countText(removed, 'added mod file')}`);
  return parts.join(', ');
}
