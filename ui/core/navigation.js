// Navigation between screens (the tab rail and its plate) and the compact pill view.

import { SCREENS, TAB_LEAVE_MS } from './constants.js';
import { all, byId, errorText } from './dom.js';
import { renderPillBar } from './frame.js';
import { api } from './host.js';
import { loadScreen, screens } from './registry.js';
import { reducedMotion } from './settings.js';
import { state } from './state.js';
import { toastError } from './toast.js';

// navigation

export function placePlate(animate) {
  const rail = byId('tab-bar');
  const plate = byId('tab-plate');
  const button = rail.querySelector(`.tab[data-tab="${state.tab}"]`);
  if (!button) return;
  if (!animate) plate.classList.add('is-instant');
  plate.style.width = `${button.offsetWidth}px`;
  plate.style.transform = `translateX(${button.offsetLeft}px)`;
  if (!animate) {
    void plate.offsetWidth; // commit the new place before transitions come back
    plate.classList.remove('is-instant');
  }
}

function showScreen(next) {
  all('.screen[data-page]').forEach((section) => {
    section.classList.remove('is-leaving', 'is-entering');
    section.hidden = section.dataset.page !== next;
  });
  const section = document.querySelector(`.screen[data-page="${next}"]`);
  if (section && !reducedMotion()) {
    void section.offsetWidth; // restart the entering animation from its first frame
    section.classList.add('is-entering');
  }
  screens[next].enter();
}

// Shows `next` once its module is there: at once for a screen already bound, else when its load
// (started here, on the press) is done, unless the player has gone elsewhere meanwhile. A screen
// that cannot be loaded is shown with its static markup and the error said.
function showWhenLoaded(next) {
  const loading = loadScreen(next);
  if (!loading) {
    showScreen(next);
    return;
  }
  const show = (failure) => {
    if (state.tab !== next || state.tabTimer) return;
    showScreen(next);
    if (failure) toastError(`Could not load the ${next} screen: ${errorText(failure)}`);
  };
  loading.then(() => show(null), (error) => show(error || 'unknown error'));
}

export function switchTab(next) {
  if (!SCREENS.includes(next) || next === state.tab) return;
  state.tab = next;
  all('#tab-bar .tab').forEach((tab) => tab.setAttribute('aria-selected', tab.dataset.tab === next ? 'true' : 'false'));
  placePlate(true);

  clearTimeout(state.tabTimer);
  state.tabTimer = null;

  const current = all('.screen[data-page]').find((section) => !section.hidden);
  if (reducedMotion() || !current) {
    showWhenLoaded(next);
    return;
  }
  loadScreen(next);
  current.classList.remove('is-entering');
  current.classList.add('is-leaving');
  state.tabTimer = setTimeout(() => {
    state.tabTimer = null;
    showWhenLoaded(state.tab);
  }, TAB_LEAVE_MS);
}

// pill view

export async function setPillMode(enabled) {
  const on = enabled === true;
  if (on === state.pillMode) return;
  state.pillMode = on;
  byId('app-window').hidden = on;
  byId('pill-shell').hidden = !on;
  document.body.classList.toggle('pill-mode', on);
  try {
    await api('set_pill_mode', { enabled: on });
  } catch (_) {
    // The window keeps its size; the page has already switched.
  }
  if (!on) {
    placePlate(false);
    screens.dlss5.redrawPreviews();
  }
  renderPillBar();
}
