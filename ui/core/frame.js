// The frame around the screens: the status bar, the pill bar, and the full and live renders.

import { SCREENS } from './constants.js';
import { all, byId, countText, esc, formatAgo, setPressed, setProp, setText, shortVersion } from './dom.js';
import { screens } from './registry.js';
import { activeInstall, activeProfile, dlss5Unavailable, gameNameOf, profileFps, shortGameName, state } from './state.js';

function renderStatusBar() {
  const activity = state.activity || {};
  const live = activity.running === true || !!(state.dlss5 && state.dlss5.active);
  byId('dock-dot').classList.toggle('is-live', live);

  const install = activeInstall();
  setText('sb-install', install ? `${install.source} · ${shortVersion(install.versionHash)}` : 'No install selected');
  setProp(byId('sb-install'), 'title', install ? String(install.versionHash || '') : '');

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

// The server's place in the pill as last measured there (null: not measured since the pill opened).
let placeMeasuredFor = null;

export function renderPillBar() {
  const activity = state.activity || {};
  const dlssActive = !!(state.dlss5 && state.dlss5.active);
  const fps = profileFps(activeProfile());
  const fpsLabel = fps >= 999 ? 'Max FPS' : `${fps} FPS`;

  // In a game: its name whole, then the server's place, which gives way first when the pill is
  // narrow (it goes altogether rather than leave a few cut characters).
  let name;
  let place = '';
  if (activity.inGame) {
    const gameName = gameNameOf(activity);
    name = gameName === 'The Strongest Battlegrounds' ? 'TSB' : gameName;
    if (activity.serverRegion) place = ` · ${String(activity.serverRegion).split(',')[0]}`;
  } else if (activity.running) {
    name = `Roblox · ${activity.memoryMb || 0} MB`;
  } else {
    name = `Standby · ${fpsLabel}`;
  }
  setText('pill-game', name);
  setText('pill-place', place);
  setProp(byId('pill-status'), 'title', name + place);
  // Measured in the pill, the one place it shows, once for each text: shown, then hidden if cut.
  const placeEl = byId('pill-place');
  if (!state.pillMode) {
    placeMeasuredFor = null;
  } else if (placeMeasuredFor !== place) {
    placeMeasuredFor = place;
    placeEl.hidden = false;
    if (place && placeEl.scrollWidth > placeEl.clientWidth) placeEl.hidden = true;
  }
  byId('pill-dot').classList.toggle('is-live', activity.running === true || dlssActive);
  // The DLSS 5 button: lit while the overlay runs; marked, with the message as its tooltip, after a
  // failed start (the pill shows no toasts); disabled, saying why, where the overlay cannot run.
  const unavailable = dlss5Unavailable();
  const button = byId('pill-dlss-btn');
  button.classList.toggle('is-active', dlssActive);
  button.classList.toggle('is-error', state.dlss5Failure !== '');
  setProp(button, 'disabled', unavailable !== '');
  setProp(button, 'title', unavailable || state.dlss5Failure || 'Toggle DLSS 5');
  setPressed(button, dlssActive);
}

// A relative time ("5m ago") that every render and poll tick brings up to date: markup for a
// list drawn as text, or the element.
export const agoMarkup = (epochSeconds) => `<span data-ago="${esc(Number(epochSeconds) || 0)}">${esc(formatAgo(epochSeconds))}</span>`;

export function agoLabel(epochSeconds) {
  const span = document.createElement('span');
  span.dataset.ago = String(Number(epochSeconds) || 0);
  span.textContent = formatAgo(epochSeconds);
  return span;
}

function refreshAgo() {
  all('[data-ago]').forEach((el) => {
    const text = formatAgo(Number(el.dataset.ago));
    if (el.textContent !== text) el.textContent = text;
  });
}

export function renderAll() {
  SCREENS.forEach((key) => screens[key].render());
  refreshAgo();
  renderStatusBar();
  renderPillBar();
  if (byId('cmd-palette').open) screens.quickfind.render();
}

// What a part of the page does with the passing time alone, called after a poll tick that brought
// nothing new (and only then: a tick that did runs the live renders, which do it too).
const idleHandlers = [];
export function onIdleTick(handler) {
  idleHandlers.push(handler);
}

// After a poll tick that brought nothing new: only the relative times and the idle handlers.
export function renderIdle() {
  refreshAgo();
  idleHandlers.forEach((handler) => handler());
}

// After a poll tick: only what depends on activity and the DLSS 5 status.
export function renderLive() {
  SCREENS.forEach((key) => screens[key].live());
  refreshAgo();
  renderStatusBar();
  renderPillBar();
  if (byId('cmd-palette').open) screens.quickfind.render();
}
