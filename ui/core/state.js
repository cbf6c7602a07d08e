// The page's one state object and the selections read from it.

import { DEFAULT_SETTINGS } from './constants.js';
import { clone, isObject } from './dom.js';

export const state = {
  tab: 'home',
  pillMode: false,
  installs: [],
  selectedInstallId: null,
  packs: [],
  selectedPackId: null,
  mods: [],
  backups: [],
  stockBackupCount: 0,
  status: null,
  activity: null,
  recent: [],
  dlss5: null,
  dlss5Failure: '', // the message of the last failed DLSS 5 download or start, until the next try
  settings: clone(DEFAULT_SETTINGS),
  qfIndex: 0,
  catalogCat: 'All',
  auditView: 'diff',
  wipeRatio: 0.52,
  tabTimer: null,
};

export function activeInstall() {
  return state.installs.find((i) => i.id === state.selectedInstallId) || state.installs[0] || null;
}

// Sober (the Flatpak of the game's Android build) keeps its flags in its own settings file: the IXP
// cache and the read-only lock are not used for it.
export const isSober = (install) => Boolean(install) && install.kind === 'sober';
export const SOBER_NO_IXP = 'Not used by Sober: its flags go into its config.json';
export const SOBER_NO_LOCK = 'Not used by Sober: a locked file would stop it saving its settings';

export function activeProfile() {
  return state.packs.find((p) => p.id === state.selectedPackId) || state.packs[0] || null;
}

// Keeps a still-listed selection; otherwise the saved id when listed, else the first, else none.
export function reselect(current, saved, list) {
  if (current !== null && current !== undefined && list.some((x) => x.id === current)) return current;
  if (saved !== null && saved !== undefined && list.some((x) => x.id === saved)) return saved;
  return list.length ? list[0].id : null;
}

export function profileFps(profile) {
  const flags = profile && isObject(profile.flags) ? profile.flags : {};
  if (!Object.prototype.hasOwnProperty.call(flags, 'DFIntTaskSchedulerTargetFps')) return 240;
  const fps = Number(flags.DFIntTaskSchedulerTargetFps);
  return Number.isFinite(fps) ? fps : 240;
}

// Why the DLSS 5 overlay cannot run on this system (the program says so in its status), or ''.
export function dlss5Unavailable() {
  return state.dlss5 && state.dlss5.unavailableReason ? String(state.dlss5.unavailableReason) : '';
}

export function shortGameName(name) {
  return name === 'The Strongest Battlegrounds' ? 'TSB' : String(name || '');
}

// The game of an activity record by its name. The activity knows the names of a fixed table and
// says "Place {id}" for every other game; the recent-servers list carries the names looked up
// in the game's web API, so a place it names is shown by that name.
export function gameNameOf(activity) {
  const name = activity && activity.gameName !== undefined && activity.gameName !== null ? String(activity.gameName) : '';
  if (!activity || activity.placeId === null || activity.placeId === undefined) return name;
  const placeId = String(activity.placeId);
  if (name !== `Place ${placeId}`) return name;
  const known = state.recent.find((s) => s.placeId === placeId && s.gameName !== name);
  return known ? known.gameName : name;
}
