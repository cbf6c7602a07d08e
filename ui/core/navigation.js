// Navigation between screens (the tab rail and its plate) and the compact pill view.

import { SCREENS, TAB_LEAVE_MS } from './constants.js';
import { all, byId } from './dom.js';
import { renderPillBar } from './frame.js';
import { api } from './host.js';
import { screens } from './registry.js';
import { reducedMotion } from './settings.js';
import { state } from './state.js';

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

export function switchTab(next) {
  if (!SCREENS.includes(next) || next === state.tab) return;
  state.tab = next;
  all('#tab-bar .tab').forEach((tab) => tab.setAttribute('aria-selected', tab.dataset.tab === next ? 'true' : 'false'));
  placePlate(true);

  clearTimeout(state.tabTimer);
  state.tabTimer = null;

  const current = all('.screen[data-page]').find((section) => !section.hidden);
  if (reducedMotion() || !current) {
    showScreen(next);
    return;
  }
  current.classList.remove('is-entering');
  current.classList.add('is-leaving');
  state.tabTimer = setTimeout(() => {
    state.tabTimer = null;
    showScreen(state.tab);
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
