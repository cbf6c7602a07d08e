// Refresh (the whole state from the program) and the poll of the activity and DLSS 5 status.

import { isObject } from './dom.js';
import { renderAll, renderIdle, renderLive } from './frame.js';
import { api, startupCall } from './host.js';
import { placePlate } from './navigation.js';
import { screens } from './registry.js';
import { applyTheme } from './settings.js';
import { activeInstall, reselect, state } from './state.js';

// Rebuilds the page's state from the program; all eight answers or nothing.
export async function refreshBackend() {
  let answers;
  try {
    answers = await Promise.all([
      startupCall('load_app_settings'),
      startupCall('scan_roblox_installs'),
      startupCall('get_system_status'),
      startupCall('get_roblox_activity'),
      startupCall('get_dlss5_status'),
      startupCall('list_flag_packs'),
      startupCall('list_mods'),
      startupCall('list_backups'),
    ]);
  } catch (_) {
    return false;
  }
  const [settings, installs, status, activity, dlss5, packs, mods, backups] = answers;

  if (isObject(settings)) state.settings = Object.assign({}, state.settings, settings);
  applyTheme();

  state.installs = Array.isArray(installs) ? installs : [];
  state.packs = Array.isArray(packs) ? packs : [];
  state.mods = Array.isArray(mods) ? mods : [];
  state.backups = Array.isArray(backups) ? backups : [];
  state.status = status === undefined ? null : status;
  state.activity = activity === undefined ? null : activity;
  state.dlss5 = dlss5 === undefined ? null : dlss5;

  state.selectedInstallId = reselect(state.selectedInstallId, state.settings.selectedInstallId, state.installs);
  state.selectedPackId = reselect(state.selectedPackId, state.settings.selectedPackId, state.packs);

  const install = activeInstall();
  if (install) {
    try {
      const count = await api('get_stock_backup_count', { versionDir: install.versionDir });
      state.stockBackupCount = Number(count) || 0;
    } catch (_) {
      state.stockBackupCount = 0;
    }
  } else {
    state.stockBackupCount = 0;
  }

  renderAll();
  placePlate(false);
  knowsInstalls = true;
  return true;
}

// Set once the page has the installations: a game link is launched only then.
let knowsInstalls = false;

// A game link that reached the program (the player pressed Play on a web page, or a later start
// of the program handed its link over) starts through the same launch flow as the Launch button.
async function launchArrivedLink() {
  let link;
  try {
    link = await api('take_game_link');
  } catch (_) {
    return;
  }
  if (typeof link === 'string' && link !== '') await screens.home.launch(link);
}

export function pollTick() {
  Promise.all([api('get_roblox_activity'), api('get_dlss5_status')]).then(
    ([activity, dlss5]) => {
      // An answer the page already shows (from the last tick or a refresh) draws nothing again.
      const same = JSON.stringify([activity, dlss5]) === JSON.stringify([state.activity, state.dlss5]);
      state.activity = activity;
      state.dlss5 = dlss5;
      if (same) renderIdle();
      else renderLive();
    },
    () => {
      // A failed tick changes nothing; the next one tries again.
    },
  );
  if (knowsInstalls) launchArrivedLink();
}
