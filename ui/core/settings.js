// The theme, and the settings record: changed here, shown at once, saved through the program.

import { DEFAULT_SETTINGS } from './constants.js';
import { isObject } from './dom.js';
import { renderAll } from './frame.js';
import { api } from './host.js';
import { state } from './state.js';

export function normalizedBase(value) {
  if (value === 'midnight') return 'midnight';
  if (value === 'obsidian' || value === 'black') return 'obsidian';
  return 'carbon';
}

export function accentOf(settings) {
  return settings.accentTheme ? String(settings.accentTheme) : 'crimson';
}

export function applyTheme() {
  const root = document.documentElement;
  root.setAttribute('data-base-theme', normalizedBase(state.settings.baseTheme));
  root.setAttribute('data-accent-theme', accentOf(state.settings));
  document.body.classList.toggle('reduced-motion', state.settings.reducedMotion === true);
}

export const reducedMotion = () => state.settings.reducedMotion === true;
// Merges a patch, shows it at once, then saves the whole record. The saved answer replaces the
// page's settings; a failed save keeps the merged settings and says nothing.
export function persistSettings(patch) {
  state.settings = Object.assign({}, state.settings, patch);
  applyTheme();
  return api('save_app_settings', { settings: state.settings }).then(
    (saved) => {
      if (isObject(saved)) {
        state.settings = Object.assign({}, DEFAULT_SETTINGS, saved);
        applyTheme();
      }
      return true;
    },
    () => false,
  );
}

// A settings-screen control: persist the key, then re-render every screen.
export function changeSetting(patch) {
  const saved = persistSettings(patch);
  renderAll();
  saved.then(renderAll);
}
