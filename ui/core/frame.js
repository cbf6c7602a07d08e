// The frame around the screens: the status bar, the pill bar, and the full and live renders.

import { SCREENS } from './constants.js';
import { byId, countText, setPressed, setText, shortVersion } from './dom.js';
import { screens } from './registry.js';
import { activeInstall, activeProfile, dlss5Unavailable, gameNameOf, profileFps, shortGameName, state } from './state.js';

function renderStatusBar() {
  const activity = state.activity || {};
  const live = activity.running === true || !!(state.dlss5 && state.dlss5.active);
  byId('dock-dot').classList.toggle('is-live', live);

  const install = activeInstall();
  setText('sb-install', install ? `${install.source} · ${shortVersion(install.versionHash, 8)}` : 'No install selected');

  let summary;
  if (activity.inGame) {
    summary = shortGameName(gameNameOf(activity));
    if (activity.serverRegion) summary += ` · ${activity.serverRegion}`;
    summary += ` · ${activity.memoryMb || 0} MB`;
  } else {
    const profile = activeProfile();
    summary = profile ? `${profile.name} · ${countText(Object.keys(profile.flags || {}).length, 'flag')}` : 'No pack';
  }
  setText('dock-summary', summary);
}

export function renderPillBar() {
  const activity = state.activity || {};
  const dlssActive = !!(state.dlss5 && state.dlss5.active);
  const fps = profileFps(activeProfile());
  const fpsLabel = fps >= 999 ? 'Max FPS' : `${fps} FPS`;

  let text;
  if (activity.inGame) {
    const gameName = gameNameOf(activity);
    const name = gameName === 'The Strongest Battlegrounds' ? 'TSB' : gameName.slice(0, 14);
    text = name;
    if (activity.serverRegion) text += ` · ${String(activity.serverRegion).split(',')[0]}`;
  } else if (activity.running) {
    text = `Roblox · ${activity.memoryMb || 0} MB`;
  } else {
    text = `Standby · ${fpsLabel}`;
  }
  setText('pill-status', text);
  byId('pill-dot').classList.toggle('is-live', activity.running === true || dlssActive);
  // The DLSS 5 button: lit while the overlay runs; marked, with the message as its tooltip, after a
  // failed start (the pill shows no toasts); disabled, saying why, where the overlay cannot run.
  const unavailable = dlss5Unavailable();
  const button = byId('pill-dlss-btn');
  button.classList.toggle('is-active', dlssActive);
  button.classList.toggle('is-error', state.dlss5Failure !== '');
  button.disabled = unavailable !== '';
  button.title = unavailable || state.dlss5Failure || 'Toggle DLSS 5';
  setPressed(button, dlssActive);
}

export function renderAll() {
  SCREENS.forEach((key) => screens[key].render());
  renderStatusBar();
  renderPillBar();
  if (byId('cmd-palette').open) screens.quickfind.render();
}

// After a poll tick: only what depends on activity and the DLSS 5 status.
export function renderLive() {
  SCREENS.forEach((key) => screens[key].live());
  renderStatusBar();
  renderPillBar();
  if (byId('cmd-palette').open) screens.quickfind.render();
}
