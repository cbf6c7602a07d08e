// The Overview screen: installations, the game process and the launch flow. It also renders the
// Settings screen's installation list and process row.
//
// Operations other parts of the page call:
//   screens.home.launch(link?)            the whole launch flow (with a game link that arrived)
//   screens.home.rejoin()                 rejoin the activity's server (with its toast)
//   screens.home.copyLink()               copy the server link
//   screens.home.rejoinServer(placeId, jobId, name)   rejoin one server (with its toast)
//   screens.home.serverLink(placeId, jobId) / copyText(text)   a server's link; the clipboard
//   screens.home.webServerLink(placeId, jobId)   the same server's web address
//   screens.home.openRecent()             the "Recent servers" dialog (the session badge opens it)
//   screens.home.recentServers()          the sessions it lists, newest first
//   screens.home.quickFindServers()       the last few as Quick find's rejoin items
//   screens.home.closeGame()              close the game client
//   screens.home.browseInstall()          pick an installation with the file dialog
//   screens.home.selectInstall(id, fromSettings)
//   screens.home.removeInstall(id)        remove a custom installation
//   screens.home.toggleIxp() / toggleLock() / togglePriority()

import { all, byId, countText, isObject, revealInList, setPressed, setProp, setSwitch, setText, shortVersion } from '../core/dom.js';
import {
  RENDERER_NAMES,
  changeFrameRate,
  currentActivity,
  flagCount,
  frameRateNote,
  frameRateValue,
  hasValue,
  ixpOn,
  lockOn,
  priorityOn,
  profileFlags,
  rendererOf,
} from '../core/flags.js';
import { renderAll, renderLive } from '../core/frame.js';
import { api } from '../core/host.js';
import { markIgnoredControl, noneApplied } from '../core/standing.js';
import { setPillMode, switchTab } from '../core/navigation.js';
import { refreshBackend } from '../core/poll.js';
import { screens } from '../core/registry.js';
import { changeSetting, persistSettings } from '../core/settings.js';
import { SOBER_NO_IXP, activeInstall, activeProfile, dlss5Unavailable, gameNameOf, isSober, state } from '../core/state.js';
import { toast, toastError } from '../core/toast.js';
import { bindRecent, followActivity, openRecent, quickFindServers, recentServers } from './home/recent.js';


const PILL_DELAY_MS = 350;
const LAUNCH_REFRESH_MS = 1500;
// Ending a process is not instant everywhere: while the one just closed is still listed, the
// activity is asked again this often, this many times.
const CLOSE_SETTLE_MS = 250;
const CLOSE_SETTLE_TRIES = 12;

// The profile list: the active profile last brought into view, and whether it still waits for
// the list to be laid out (its profile chosen while another screen showed).
const profileView = { shownId: null, revealPending: false };

// Fits the profile list to the whole rows its plate has room for, so no row is ever cut.
function fitProfileList() {
  const list = byId('home-profile-list');
  list.style.removeProperty('max-height');
  const room = list.clientHeight;
  if (room === 0) return;
  const style = getComputedStyle(list);
  const row = parseFloat(style.gridAutoRows) || 38;
  const gap = parseFloat(style.rowGap) || 0;
  const rows = Math.max(2, Math.floor((room + gap) / (row + gap)));
  list.style.setProperty('max-height', `${rows * row + (rows - 1) * gap}px`);
  revealActiveProfile();
}

function revealActiveProfile() {
  if (!profileView.revealPending) return;
  const list = byId('home-profile-list');
  if (revealInList(list, list.querySelector('.list-row.is-selected'))) profileView.revealPending = false;
}

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function rowMain(title, sub) {
  const main = el('span', 'row-main');
  main.append(el('span', 'row-title', title), el('span', 'row-sub', sub));
  return main;
}

function microButton(label, action) {
  const button = el('button', 'btn-micro', label);
  button.type = 'button';
  button.dataset.action = action;
  return button;
}

function activeTag() {
  return el('span', 'row-tag', 'ACTIVE');
}

function sessionTexts(activity) {
  const gameName = gameNameOf(activity);
  const region = activity.serverRegion ? ` · ${activity.serverRegion}` : '';
  const hasPlace = hasValue(activity.placeId);
  const hasJob = hasValue(activity.jobId);
  if (activity.inGame) {
    const memory = Number(activity.memoryMb) ? ` · ${activity.memoryMb} MB` : '';
    return { live: true, text: `LIVE · ${gameName}${region}${memory}`, rejoin: true, copy: hasJob };
  }
  if (activity.running) {
    return { live: true, text: `Roblox Active · PID ${activity.pid} · ${activity.memoryMb || 0} MB`, rejoin: hasPlace, copy: hasJob };
  }
  let text;
  const install = activeInstall();
  if (hasPlace) text = `Last: ${gameName}${region}`;
  else if (install) text = `Ready · ${install.source} (${countText(install.activeFlagCount, 'flag')} on disk)`;
  else text = 'No Roblox installation detected';
  return { live: false, text, rejoin: hasPlace, copy: false };
}

screens.home = {
  bind() {
    byId('btn-copy-link').addEventListener('click', () => screens.home.copyLink());
    byId('btn-rejoin').addEventListener('click', () => screens.home.rejoin());
    bindRecent();
    byId('install-picker').addEventListener('change', (event) => screens.home.selectInstall(event.target.value, false));
    byId('btn-browse-install').addEventListener('click', () => screens.home.browseInstall());
    byId('btn-launch').addEventListener('click', () => screens.home.launch());
    byId('btn-apply').addEventListener('click', () => screens.packs.applyActive());

    byId('home-import').addEventListener('click', () => screens.packs.openImport());
    const nameInput = byId('home-new-profile');
    byId('home-create-profile').addEventListener('click', () => screens.packs.createProfile(nameInput));
    nameInput.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      screens.packs.createProfile(nameInput);
    });
    byId('home-profile-list').addEventListener('click', (event) => {
      const row = event.target.closest('.list-row[data-id]');
      if (!row) return;
      screens.packs.selectProfile(row.dataset.id);
      const button = event.target.closest('button[data-action]');
      if (button && button.dataset.action === 'edit') switchTab('packs');
    });

    all('#home-fps-ruler .ruler-btn').forEach((button) => {
      button.addEventListener('click', () => changeFrameRate(button.dataset.fps));
    });
    byId('home-ixp-switch').addEventListener('click', () => screens.home.toggleIxp());
    byId('home-priority-switch').addEventListener('click', () => screens.home.togglePriority());
    byId('tile-audit').addEventListener('click', () => {
      screens.packs.openAudit(Number(currentActivity().deniedFlagsCount) > 0 ? 'denied' : 'diff');
    });

    // Settings: installations and the game process.
    byId('installs-rescan').addEventListener('click', async () => {
      if (await refreshBackend()) toast(`${countText(state.installs.length, 'installation')} found`);
    });
    byId('installs-browse').addEventListener('click', () => screens.home.browseInstall());
    byId('installs-list').addEventListener('click', (event) => {
      const row = event.target.closest('.list-row[data-id]');
      if (!row) return;
      const button = event.target.closest('button[data-action]');
      if (button && button.dataset.action === 'remove') screens.home.removeInstall(row.dataset.id);
      else screens.home.selectInstall(row.dataset.id, true);
    });
    byId('btn-close-game').addEventListener('click', () => screens.home.closeGame());

    if (typeof ResizeObserver === 'function') new ResizeObserver(fitProfileList).observe(byId('card-profiles'));
  },

  render() {
    const profile = activeProfile();
    const install = activeInstall();
    const flags = profileFlags(profile);

    // Launch deck.
    setText('launch-title', profile ? String(profile.name) : 'No profile');
    const fps = frameRateValue(profile);
    setText('fact-fps', Number(fps) >= 999 ? 'Unlimited FPS' : `${fps} FPS`);
    setText('fact-renderer', RENDERER_NAMES[rendererOf(flags)]);
    const soberTarget = isSober(install);
    setText('fact-delivery', soberTarget ? 'Sober config.json' : ixpOn() ? 'IXP + ClientSettings' : 'ClientSettings only');
    byId('fact-delivery').classList.toggle('is-live', ixpOn() && !soberTarget);
    setText('fact-count', countText(flagCount(profile), 'Flag'));
    renderPicker(install);

    // Profile strip.
    setText('home-disk-count', `${countText(install ? install.activeFlagCount : 0, 'flag')} on disk`);
    const list = byId('home-profile-list');
    list.replaceChildren(...state.packs.map((pack) => {
      const active = profile !== null && pack.id === profile.id;
      const row = el('div', active ? 'list-row is-selected' : 'list-row');
      row.dataset.id = pack.id;
      row.append(rowMain(String(pack.name), countText(flagCount(pack), 'flag')));
      row.append(active ? activeTag() : microButton('Use', 'use'), microButton('Edit', 'edit'));
      return row;
    }));
    // A profile just created, imported or selected is brought into view.
    const activeId = profile ? profile.id : null;
    if (activeId !== profileView.shownId) {
      profileView.shownId = activeId;
      profileView.revealPending = true;
    }
    revealActiveProfile();

    // Frame & Delivery.
    setText('home-fps-readout', Number(fps) >= 999 ? 'Unlimited' : `${fps} FPS`);
    all('#home-fps-ruler .ruler-btn').forEach((button) => setPressed(button, Number(button.dataset.fps) === Number(fps)));
    // The frame-rate flag is off the game's list: the target says what works instead.
    const note = frameRateNote();
    markIgnoredControl(document.querySelector('#card-frame .frame-target .field-label'), noneApplied(['DFIntTaskSchedulerTargetFps']), note.hint, note.text);
    const sober = isSober(activeInstall());
    setSwitch('home-ixp-switch', ixpOn() && !sober);
    byId('home-ixp-switch').disabled = sober;
    setText('home-ixp-sub', sober ? SOBER_NO_IXP : ixpOn() ? 'ClientAppSettings + IxpSettings' : 'ClientAppSettings only');
    setSwitch('home-priority-switch', priorityOn());

    // Client Health: mods and snapshots (the audit tile follows the activity).
    const mods = Array.isArray(state.mods) ? state.mods : [];
    const files = mods.reduce((sum, m) => sum + (Number(m.fileCount) || 0), 0);
    // The categories that hold files, and of those the ones switched off (a deployment leaves
    // them out); an empty category that is on deploys nothing and is not counted.
    const holding = mods.filter((m) => Number(m.fileCount) > 0);
    const off = holding.filter((m) => m.enabled !== true).length;
    const categories = (n) => `${n} ${n === 1 ? 'category' : 'categories'}`;
    setText('tile-mods-badge', String(files));
    setText('tile-mods-sub', files === 0 ? '0 files · drop into folders'
      : off ? `${countText(files, 'file')} · ${categories(off)} off` : `${countText(files, 'file')} in ${categories(holding.length)}`);
    const snapshots = state.backups.length;
    setText('tile-snapshots-badge', String(snapshots));
    setText('tile-snapshots-sub', `${countText(snapshots, 'snapshot')} ready`);

    renderInstallList(install);
    screens.home.live();
  },

  live() {
    const activity = currentActivity();
    const session = sessionTexts(activity);
    byId('session-badge').classList.toggle('is-live', session.live);
    byId('session-dot').classList.toggle('is-live', session.live);
    setText('session-text', session.text);
    // No tooltip while the Recent servers dialog the badge opened is over it.
    setProp(byId('session-text'), 'title', byId('recent-dialog').open ? '' : session.text);
    byId('btn-rejoin').hidden = !session.rejoin;
    byId('btn-copy-link').hidden = !session.copy;
    followActivity();

    const denied = Number(activity.deniedFlagsCount) || 0;
    setText('tile-audit-badge', String(denied));
    setText('tile-audit-sub', denied > 0 ? `${denied} denied in Player log` : '0 denied · Click for Disk Diff');
    byId('tile-audit').classList.toggle('is-warn', denied > 0);

    const running = activity.running === true;
    setText('process-text', running ? `PID ${activity.pid} · ${activity.memoryMb || 0} MB` : 'Not running');
    byId('btn-close-game').hidden = !running;
  },

  enter() {
    screens.dlss5.redrawPreviews();
    revealActiveProfile();
  },

  // With a game link (the player pressed Play on a web page), the flow is the same and the game
  // gets the link; a step that fails is shown and the game still starts, as the player asked.
  async launch(link) {
    const fromLink = typeof link === 'string';
    const install = activeInstall();
    if (!install) {
      toastError(fromLink ? 'No Roblox installation to open the game link with' : 'Select a Roblox installation first');
      return;
    }
    if (!(await screens.packs.applyActive()) && !fromLink) return;
    if (state.settings.autoDeployMods === true) await screens.mods.deploy(true);
    const dlss5 = state.dlss5;
    if (state.settings.autoEnableDlss5 === true && dlss5 && dlss5.runtimeReady && !dlss5.active && !dlss5Unavailable()) {
      try {
        state.dlss5 = await api('start_dlss5', { config: screens.dlss5.config() });
        renderLive();
      } catch (_) {
        // The overlay stays as it was; the launch goes on without it.
      }
    }
    try {
      const args = { exePath: install.exePath, highPriority: priorityOn() };
      if (fromLink) args.link = link;
      await api('launch_roblox_client', args);
    } catch (error) {
      toastError(error);
      return;
    }
    toast(fromLink ? `Opened the game link with ${install.source}` : `Launched ${install.source}`);
    if (priorityOn()) sayPriorityRefusal();
    screens.settings.startCompanions();
    if (state.settings.minimizeToPillOnLaunch === true) setTimeout(() => setPillMode(true), PILL_DELAY_MS);
    setTimeout(() => refreshBackend(), LAUNCH_REFRESH_MS);
  },

  async rejoin() {
    const activity = currentActivity();
    if (!hasValue(activity.placeId)) return;
    await screens.home.rejoinServer(activity.placeId, activity.jobId, gameNameOf(activity));
  },

  async rejoinServer(placeId, jobId, name) {
    const gameWasRunning = currentActivity().running === true;
    try {
      await api('rejoin_roblox_server', { placeId: String(placeId), jobId: hasValue(jobId) ? String(jobId) : null });
      toast(`Rejoining ${name}`);
      // A rejoin while the game ran only changes its server; one that started it starts the rest.
      if (!gameWasRunning) screens.settings.startCompanions();
    } catch (error) {
      toastError(error);
    }
  },

  async copyLink() {
    const activity = currentActivity();
    if (!hasValue(activity.placeId) || !hasValue(activity.jobId)) return;
    const link = screens.home.serverLink(activity.placeId, activity.jobId);
    toast((await screens.home.copyText(link)) ? 'Copied server link' : link);
  },

  // Both ids come from the game's log: encoded, so neither can add parameters to the link.
  serverLink(placeId, jobId) {
    return `roblox://experiences/start?placeId=${encodeURIComponent(placeId)}&gameInstanceId=${encodeURIComponent(jobId)}`;
  },

  // The same server as a web address, for a browser or a chat: the game's site starts the game
  // on that server from it.
  webServerLink(placeId, jobId) {
    return `https://www.roblox.com/games/start?placeId=${encodeURIComponent(placeId)}&gameInstanceId=${encodeURIComponent(jobId)}`;
  },

  // Whether the clipboard took the text.
  async copyText(text) {
    try {
      if (!navigator.clipboard || typeof navigator.clipboard.writeText !== 'function') return false;
      await navigator.clipboard.writeText(text);
      return true;
    } catch (_) {
      return false;
    }
  },

  openRecent,
  recentServers,
  quickFindServers,

  // Close ends one game process (the first the system lists); after the refresh the toast says
  // what is true: closed, closed with another still running, or not closed at all.
  async closeGame() {
    const closing = currentActivity().pid;
    let closed;
    try {
      closed = await api('close_roblox_client');
    } catch (error) {
      toastError(error);
      return;
    }
    const refreshed = await refreshBackend();
    if (refreshed && closed === true) await settleClose(closing);
    const activity = currentActivity();
    const running = refreshed && activity.running === true;
    if (running && (closed === false || activity.pid === closing)) toastError('Could not close Roblox');
    else if (running) toast('Closed one Roblox process; another is still running');
    else toast('Closed Roblox');
  },

  async browseInstall() {
    let picked;
    try {
      picked = await api('pick_roblox_install');
    } catch (error) {
      toastError(error);
      return;
    }
    if (!isObject(picked) || !hasValue(picked.id)) return;
    state.selectedInstallId = picked.id;
    if (await refreshBackend()) toast(`Selected ${picked.source}`);
  },

  async selectInstall(id, fromSettings) {
    if (!hasValue(id)) return;
    const install = state.installs.find((i) => i.id === id);
    if (!install) return;
    state.selectedInstallId = id;
    await persistSettings({ selectedInstallId: id });
    try {
      state.stockBackupCount = Number(await api('get_stock_backup_count', { versionDir: install.versionDir })) || 0;
    } catch (_) {
      state.stockBackupCount = 0;
    }
    renderAll();
    if (fromSettings) toast(`${install.source} selected`);
  },

  async removeInstall(id) {
    const install = state.installs.find((i) => i.id === id && i.isCustom === true);
    if (!install) return;
    try {
      await api('remove_custom_install', { versionDir: install.versionDir });
    } catch (_) {
      return; // a removal that fails leaves the list as it is, without a word
    }
    if (await refreshBackend()) toast('Removed custom install');
  },

  toggleIxp() {
    changeSetting({ targetMode: ixpOn() ? 'client_settings' : 'client_and_ixp' });
  },

  toggleLock() {
    changeSetting({ lockReadOnly: !lockOn() });
  },

  togglePriority() {
    const high = !priorityOn();
    changeSetting({ highCpuPriority: high });
    if (high) sayPriorityRefusal();
    if (currentActivity().running !== true) return;
    api('set_roblox_priority', { high }).catch(() => {});
    toast(high ? 'Roblox set to High CPU priority' : 'Roblox set to Normal priority');
  },
};

// Where the system will not raise the game's priority (Linux without the permission for it), the
// player is told once a page's life, the first time the toggle is on for a launch or a change.
let priorityRefusalSaid = false;
async function sayPriorityRefusal() {
  if (priorityRefusalSaid) return;
  priorityRefusalSaid = true;
  const refusal = await api('get_priority_refusal').catch(() => null);
  if (typeof refusal === 'string' && refusal) toast(refusal);
}

// Waits, briefly, until the activity no longer shows the process just closed.
async function settleClose(pid) {
  for (let i = 0; i < CLOSE_SETTLE_TRIES; i++) {
    const activity = currentActivity();
    if (activity.running !== true || activity.pid !== pid) return;
    await new Promise((resolve) => setTimeout(resolve, CLOSE_SETTLE_MS));
    try {
      state.activity = await api('get_roblox_activity');
    } catch (_) {
      return;
    }
    renderLive();
  }
}

// An installation's tooltip: its whole version and its program.
const installTip = (install) => [install.versionHash, install.exePath].filter(hasValue).map(String).join('\n');

function renderPicker(install) {
  const picker = byId('install-picker');
  if (!state.installs.length) {
    const option = el('option', '', 'Select Roblox installation…');
    option.value = '';
    picker.replaceChildren(option);
    picker.value = '';
    picker.title = '';
    return;
  }
  picker.replaceChildren(...state.installs.map((i) => {
    const option = el('option', '', `${i.source} · ${shortVersion(i.versionHash)} (${countText(i.activeFlagCount, 'flag')})`);
    option.value = i.id;
    option.title = installTip(i);
    return option;
  }));
  picker.value = install.id;
  picker.title = installTip(install);
}

// Sober is one Flatpak whatever the game's version: its line says so.
function installSubline(install) {
  const flags = countText(install.activeFlagCount, 'flag');
  if (isSober(install)) return `Flatpak · ${String(install.versionHash)} · ${flags} in config.json`;
  return `${shortVersion(install.versionHash)} · ${flags}`;
}

function renderInstallList(active) {
  const list = byId('installs-list');
  if (!state.installs.length) {
    list.replaceChildren(el('div', 'empty-note', 'No RobloxPlayerBeta.exe detected. Use Browse below.'));
    return;
  }
  list.replaceChildren(...state.installs.map((install) => {
    const isActive = install.id === active.id;
    const row = el('div', isActive ? 'list-row is-selected' : 'list-row');
    row.dataset.id = install.id;
    row.title = installTip(install);
    row.append(rowMain(String(install.source), installSubline(install)));
    if (install.isCustom === true) {
      const remove = microButton('Remove', 'remove');
      remove.classList.add('is-danger');
      row.append(remove);
    }
    row.append(isActive ? activeTag() : microButton('Use', 'use'));
    return row;
  }));
}
