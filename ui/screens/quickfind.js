// Quick find (`cmd-palette`): one search over screens, profiles, mods and commands; each entry
// runs the code the screen's own control runs, through the registry.

import { closeDialog, openDialog } from '../core/dialogs.js';
import { all, byId, countText, isObject, setChecked } from '../core/dom.js';
import { renderAll } from '../core/frame.js';
import { api } from '../core/host.js';
import { setPillMode, switchTab } from '../core/navigation.js';
import { screens } from '../core/registry.js';
import { ignoredKeys } from '../core/standing.js';
import { activeProfile, gameNameOf, state } from '../core/state.js';
import { toast, toastError } from '../core/toast.js';

// A profile's flag count, and how many of them the game ignores.
function profileSubtitle(pack) {
  const flags = isObject(pack.flags) ? pack.flags : {};
  const ignored = ignoredKeys(flags).length;
  return `${countText(Object.keys(flags).length, 'flag')}${ignored ? ` · ${ignored} ignored by Roblox` : ''}`;
}

const quickFind = {
  bind() {
    const input = byId('qf-input');
    input.addEventListener('input', () => {
      state.qfIndex = 0;
      quickFind.render();
    });
    input.addEventListener('keydown', (event) => quickFind.onKey(event));
  },

  toggle() {
    if (state.pillMode) {
      setPillMode(false);
      return;
    }
    const palette = byId('cmd-palette');
    if (palette.open) {
      closeDialog(palette);
      return;
    }
    state.qfIndex = 0;
    byId('qf-input').value = '';
    quickFind.render();
    openDialog(palette);
    byId('qf-input').focus();
  },

  // Every item, built from the page state as it is now.
  items() {
    const s = state.settings;
    const items = [
      {
        group: 'Features', title: 'DLSS 5 Neural Rendering', subtitle: 'Toggle external DX12 neural overlay',
        on: () => !!(state.dlss5 && state.dlss5.active), toggle: () => screens.dlss5.toggle(), open: () => switchTab('dlss5'),
      },
      {
        group: 'Features', title: 'IXP Cache Write', subtitle: 'Dual-write ClientAppSettings + IxpSettings',
        on: () => s.targetMode === 'client_and_ixp', toggle: () => screens.home.toggleIxp(), open: () => switchTab('engine'),
      },
      {
        group: 'Features', title: 'High CPU Priority', subtitle: 'Win32 HIGH_PRIORITY_CLASS on Roblox',
        on: () => s.highCpuPriority === true, toggle: () => screens.home.togglePriority(), open: () => switchTab('engine'),
      },
      {
        group: 'Features', title: 'Read-only Lock', subtitle: 'Prevent Roblox startup JSON overwrites',
        on: () => s.lockReadOnly === true,
        toggle: () => { screens.home.toggleLock(); renderAll(); },
        open: () => switchTab('engine'),
      },
    ];
    state.packs.forEach((pack) => {
      items.push({
        group: 'Profiles', title: String(pack.name), subtitle: profileSubtitle(pack),
        open: () => { screens.packs.selectProfile(pack.id); switchTab('packs'); },
      });
    });
    items.push(
      { group: 'Actions', title: 'Launch Roblox', subtitle: 'Apply flags, deploy mods & start client', open: () => screens.home.launch() },
      { group: 'Actions', title: 'Collapse to Floating Pill', subtitle: 'Always-on-top compact bar (Ctrl Shift P)', open: () => setPillMode(true) },
      { group: 'Actions', title: 'Flag Diff & Allowlist Audit', subtitle: 'Compare active disk JSON + Roblox Player log', open: () => screens.packs.openAudit('diff') },
      {
        group: 'Actions', title: 'Curated FastFlag Catalog', subtitle: 'Browse the known flags, those Roblox applies first',
        open: () => { switchTab('packs'); screens.packs.openCatalog(); },
      },
      { group: 'Actions', title: 'Deploy Enabled Asset Mods', subtitle: 'Reversible stock-backed deployment', open: () => screens.mods.deploy(false) },
      { group: 'Actions', title: 'Browse Roblox Installation', subtitle: 'Pick custom RobloxPlayerBeta.exe', open: () => screens.home.browseInstall() },
    );
    const a = state.activity;
    if (a && a.placeId) {
      items.push({
        group: 'Session',
        title: `Rejoin ${gameNameOf(a)}`,
        subtitle: a.serverRegion ? String(a.serverRegion) : a.serverIp ? String(a.serverIp) : `Place ${a.placeId}`,
        open: () => {
          const gameWasRunning = a.running === true;
          api('rejoin_roblox_server', { placeId: a.placeId, jobId: a.jobId || null })
            .then(() => { if (!gameWasRunning) screens.settings.startCompanions(); })
            .catch(() => {});
        },
      });
    }
    if (a && a.placeId && a.jobId) {
      items.push({
        group: 'Session',
        title: 'Copy web link to this server',
        subtitle: 'Opens in a browser or a chat',
        open: async () => {
          const link = screens.home.webServerLink(a.placeId, a.jobId);
          toast((await screens.home.copyText(link)) ? 'Copied web link' : link);
        },
      });
    }
    screens.home.quickFindServers().forEach((server) => {
      items.push({ group: 'Recent servers', title: server.title, subtitle: server.subtitle, open: server.rejoin });
    });
    return items;
  },

  // The catalogue's flags, offered once something is typed: each adds itself to the active
  // profile with the catalogue's value. An entry that carries its standing ("Ignored by Roblox")
  // shows it first.
  flagItems() {
    const profile = activeProfile();
    const flags = profile && isObject(profile.flags) ? profile.flags : {};
    const entries = typeof screens.packs.catalogue === 'function' ? screens.packs.catalogue() : [];
    return (Array.isArray(entries) ? entries : []).filter((entry) => isObject(entry) && entry.key).map((entry) => {
      const key = String(entry.key);
      const has = Object.prototype.hasOwnProperty.call(flags, key);
      return {
        group: 'Flags',
        title: key,
        subtitle: [entry.standing, entry.desc].filter(Boolean).map(String).join(' · '),
        keywords: String(entry.cat || ''),
        // What Enter does, beside the row (not searched: a profile's name would match every flag).
        hint: !profile ? '' : has ? `In ${profile.name}` : `Add · ${JSON.stringify(entry.value)}`,
        open: () => quickFind.addFlag(entry),
      };
    });
  },

  addFlag(entry) {
    const profile = activeProfile();
    if (!profile) {
      toastError('Create a profile first');
      return;
    }
    const key = String(entry.key);
    if (isObject(profile.flags) && Object.prototype.hasOwnProperty.call(profile.flags, key)) {
      toast(`${key} is already in ${profile.name}`);
      return;
    }
    screens.packs.changeFlags((flags) => { flags[key] = entry.value; });
    toast(`Added ${key} to ${profile.name}`);
  },

  // The items that match the query, in order.
  visible() {
    const query = byId('qf-input').value.trim().toLowerCase();
    const items = query ? quickFind.items().concat(quickFind.flagItems()) : quickFind.items();
    return items.filter((item) => `${item.title} ${item.subtitle} ${item.group} ${item.keywords || ''}`.toLowerCase().includes(query));
  },

  render() {
    const list = byId('qf-list');
    const items = quickFind.visible();
    quickFind.shown = items;
    state.qfIndex = items.length ? Math.min(Math.max(state.qfIndex, 0), items.length - 1) : 0;
    // Every poll renders the open list again. Rows that would look the same stay the same
    // elements: a row under the pointer keeps its hover, and a click is not lost to a redraw
    // between the press and the release. Rows find their item when they are used.
    const drawn = JSON.stringify([items.length ? '' : byId('qf-input').value.trim(), items.map((item) => [item.group, item.title, item.subtitle, item.hint, item.toggle ? item.on() : null])]);
    if (drawn === quickFind.drawn && list.isConnected && list.childElementCount) {
      quickFind.focus(state.qfIndex, false);
      return;
    }
    quickFind.drawn = drawn;
    const rows = [];
    if (!items.length) {
      const none = document.createElement('div');
      none.className = 'qf-empty';
      none.textContent = `No results for “${byId('qf-input').value.trim()}”`;
      list.replaceChildren(none);
      return;
    }
    let group = null;
    items.forEach((item, index) => {
      if (item.group !== group) {
        group = item.group;
        const title = document.createElement('div');
        title.className = 'qf-group';
        title.textContent = group;
        rows.push(title);
      }
      const row = document.createElement('div');
      row.className = 'qf-row';
      row.setAttribute('role', 'option');
      row.dataset.index = String(index);
      const text = document.createElement('div');
      text.className = 'qf-text';
      const title = document.createElement('div');
      title.className = 'qf-title';
      title.textContent = item.title;
      const subtitle = document.createElement('div');
      subtitle.className = 'qf-sub';
      subtitle.textContent = item.subtitle;
      text.append(title, subtitle);
      row.append(text);
      if (item.hint) {
        const hint = document.createElement('span');
        hint.className = 'qf-hint';
        hint.textContent = item.hint;
        row.append(hint);
      }
      if (item.toggle) {
        const sw = document.createElement('button');
        sw.type = 'button';
        sw.className = 'switch';
        sw.setAttribute('role', 'switch');
        sw.setAttribute('aria-label', item.title);
        sw.tabIndex = -1;
        setChecked(sw, item.on());
        sw.addEventListener('click', (event) => {
          event.stopPropagation();
          const current = quickFind.shown[index];
          if (current && current.toggle) quickFind.runToggle(current);
        });
        row.append(sw);
      }
      row.addEventListener('mouseenter', () => quickFind.focus(index, false));
      row.addEventListener('click', () => {
        const current = quickFind.shown[index];
        closeDialog(byId('cmd-palette'));
        if (current) current.open();
      });
      rows.push(row);
    });
    list.replaceChildren(...rows);
    quickFind.focus(state.qfIndex, true);
  },

  // Marks the focused row; `scroll` brings it into view with the least movement.
  focus(index, scroll) {
    state.qfIndex = index;
    all('#qf-list .qf-row').forEach((row) => {
      const on = Number(row.dataset.index) === index;
      row.classList.toggle('is-focused', on);
      row.setAttribute('aria-selected', on ? 'true' : 'false');
      if (on && scroll) row.scrollIntoView({ block: 'nearest' });
    });
  },

  runToggle(item) {
    const done = item.toggle();
    quickFind.render();
    if (done && typeof done.then === 'function') done.then(() => { if (byId('cmd-palette').open) quickFind.render(); }, () => {});
  },

  onKey(event) {
    const items = quickFind.shown || [];
    if (!items.length) return;
    const count = items.length;
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      quickFind.focus((state.qfIndex + 1) % count, true);
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      quickFind.focus((state.qfIndex - 1 + count) % count, true);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const item = items[state.qfIndex];
      closeDialog(byId('cmd-palette'));
      if (item) item.open();
    } else if (event.key === ' ' && event.target.value === '') {
      const item = items[state.qfIndex];
      if (item && item.toggle) {
        event.preventDefault();
        quickFind.runToggle(item);
      }
    }
  },
};

screens.quickfind = quickFind;
