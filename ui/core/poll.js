// Refresh (the whole state from the program) and the poll of the activity and DLSS 5 status.

import { isObject } from './dom.js';
import { renderAll, renderIdle, renderLive } from './frame.js';
import { api, apiAll, pageIdle, startupCall } from './host.js';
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
function launchArrivedLink(link) {
  if (typeof link === 'string' && link !== '') screens.home.launch(link);
}

// One message a tick: the activity, the DLSS 5 status and, once the installations are known, any
// game link that has arrived.
export function pollTick() {
  const calls = [['get_roblox_activity'], ['get_dlss5_status']];
  const takesLink = knowsInstalls;
  if (takesLink) calls.push(['take_game_link']);
  apiAll(calls).then(
    ([activity, dlss5, link]) => {
      if (activity.ok && dlss5.ok) {
        // An answer the page already shows (from the last tick or a refresh) draws nothing again.
        const same = JSON.stringify([activity.value, dlss5.value]) === JSON.stringify([state.activity, state.dlss5]);
        state.activity = activity.value;
        state.dlss5 = dlss5.value;
        if (same) renderIdle();
        else renderLive();
      }
      // A failed tick changes nothing; the next one tries again.
      if (takesLink && link.ok) launchArrivedLink(link.value);
      pageIdle();
    },
    () => {},
  );
}
