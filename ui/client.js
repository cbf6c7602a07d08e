// Kestrel Client — the page's entry. Binds the frame (tabs, window buttons, dialogs, keys),
// registers the screens, binds them, and takes over the start-up calls boot.js sent.
// Map: core/ holds what every screen uses (host bridge and api, the browser sample, the page
// state, DOM helpers, toasts, dialogs, navigation, the poll, keys and the screen registry);
// screens/ holds one module per screen. ARCHITECTURE.md ("The page") has the whole map.

import { POLL_MS, SCREENS } from './core/constants.js';
import { bindDialogs } from './core/dialogs.js';
import { all, byId, esc, formatAgo, setSliderFill } from './core/dom.js';
import { api, host, hostWindow } from './core/host.js';
import { onKeyDown } from './core/keys.js';
import { placePlate, setPillMode, switchTab } from './core/navigation.js';
import { pollTick, refreshBackend } from './core/poll.js';
import { lazyScreen, screens } from './core/registry.js';
import { applyTheme } from './core/settings.js';
import { bindToasts } from './core/toast.js';
import './screens/home.js';
import './screens/packs.js';
import './screens/dlss5.js';
import './screens/settings.js';
import './screens/quickfind.js';

// Screens a player may never open load on first use: a tab press, a key, or another screen's call.
lazyScreen('engine', () => import('./screens/engine.js'));
lazyScreen('mods', () => import('./screens/mods.js'), ['deploy', 'restoreStock', 'openStudio']);

// binding

function bindShell() {
  all('#tab-bar .tab').forEach((tab) => tab.addEventListener('click', () => switchTab(tab.dataset.tab)));

  all('[data-jump]').forEach((el) => {
    el.addEventListener('click', () => switchTab(el.dataset.jump));
    if (el.getAttribute('role') === 'button') {
      el.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' || event.key === ' ') {
          event.preventDefault();
          switchTab(el.dataset.jump);
        }
      });
    }
  });

  byId('win-min').addEventListener('click', () => hostWindow('minimize'));
  byId('win-max').addEventListener('click', () => hostWindow('toggleMaximize'));
  byId('win-close').addEventListener('click', () => hostWindow('close'));
  byId('topbar').addEventListener('dblclick', (event) => {
    if (event.target.closest('button, #tab-bar')) return;
    hostWindow('toggleMaximize');
  });

  byId('win-pill').addEventListener('click', () => setPillMode(true));
  byId('pill-expand').addEventListener('click', () => setPillMode(false));
  byId('pill-dlss-btn').addEventListener('click', () => screens.dlss5.toggle());
  byId('qf-trigger').addEventListener('click', () => screens.quickfind.toggle());

  bindDialogs();
  bindToasts();
  screens.quickfind.bind();
  document.addEventListener('keydown', onKeyDown);
}

// start-up

function start() {
  // The start-up calls went out from boot.js while this script loaded; the program answers
  // them while the page binds its controls and lays itself out for the first time. Their
  // answers are handled only after this function has returned, with every control bound.
  refreshBackend();
  applyTheme();
  bindShell();
  SCREENS.forEach((key) => screens[key].bind());
  all('input[type="range"]').forEach(setSliderFill);

  const rail = byId('tab-bar');
  if (typeof ResizeObserver === 'function') new ResizeObserver(() => placePlate(false)).observe(rail);
  placePlate(false);
  if (document.fonts && document.fonts.ready) document.fonts.ready.then(() => placePlate(false));

  setInterval(pollTick, POLL_MS);
}

// Pure helpers, for diagnostics and the browser tests; the page's state stays private.
// In a plain browser the sample can be driven directly as well.
window.kestrelPage = Object.freeze(Object.assign(
  { esc, formatAgo, setSliderFill, hasHost: host !== null },
  host ? {} : { sample: (cmd, args) => api(cmd, args) },
));

start();
