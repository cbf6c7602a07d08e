// The Settings screen: theme, accent and behaviour switches, the data folder, the programs that
// start with Roblox (settings/companions.js), the game links (settings/links.js), the Discord
// presence (settings/discord.js) and the diagnostics report (settings/diagnostics.js).
//
// Operations offered to the other screens:
//   screens.settings.startCompanions()   start the enabled programs once the game has been started

import { all, byId, setChecked, setPressed } from '../core/dom.js';
import { api } from '../core/host.js';
import { screens } from '../core/registry.js';
import { accentOf, changeSetting, normalizedBase } from '../core/settings.js';
import { state } from '../core/state.js';
import { bindCompanions, renderCompanions, startCompanions } from './settings/companions.js';
import { bindDiagnostics, renderDiagnostics } from './settings/diagnostics.js';
import { bindLinks, refreshLinks, renderLinks } from './settings/links.js';
import { bindDiscord, enterDiscord, renderDiscord } from './settings/discord.js';

screens.settings = {
  bind() {
    all('#settings-theme .swatch').forEach((swatch) => {
      swatch.addEventListener('click', () => changeSetting({ baseTheme: swatch.dataset.base }));
    });
    all('#settings-theme .accent-dot').forEach((dot) => {
      dot.addEventListener('click', () => changeSetting({ accentTheme: dot.dataset.accent }));
    });
    all('#page-settings .switch[data-setting]').forEach((sw) => {
      sw.addEventListener('click', () => {
        const key = sw.dataset.setting;
        changeSetting({ [key]: state.settings[key] !== true });
      });
    });
    byId('btn-open-data').addEventListener('click', () => {
      const dir = state.status && state.status.dataDir;
      if (dir) api('open_local_folder', { path: dir }).catch(() => {});
    });
    bindCompanions();
    bindDiscord();
    bindDiagnostics();
    bindLinks();
  },

  render() {
    const base = normalizedBase(state.settings.baseTheme);
    const accent = accentOf(state.settings);
    all('#settings-theme .swatch').forEach((el) => setPressed(el, el.dataset.base === base));
    all('#settings-theme .accent-dot').forEach((el) => setPressed(el, el.dataset.accent === accent));
    all('#page-settings .switch[data-setting]').forEach((el) => setChecked(el, state.settings[el.dataset.setting] === true));

    const dir = state.status && state.status.dataDir ? String(state.status.dataDir) : '';
    const dirEl = byId('data-dir');
    dirEl.textContent = dir || '—';
    dirEl.title = dir;
    byId('btn-open-data').disabled = !dir;

    renderCompanions();
    renderDiscord();
    renderDiagnostics();
    renderLinks();
  },

  live() {},
  // Whether the links are still ours can change at any time (the game's installer): asked anew.
  enter() {
    refreshLinks();
    enterDiscord();
  },

  startCompanions,
};
