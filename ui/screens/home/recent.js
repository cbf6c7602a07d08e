// The Overview's "Recent servers": every session the program found in the game's logs, opened
// from the session badge. Each row rejoins its server or copies its link through the Overview's
// own operations (screens.home.rejoinServer, serverLink, copyText).
//
// The list is asked for when the activity moves to another server, when the dialog opens, now and
// then while a game shown is still only "Place {id}" or an open row's icon is still being looked
// up (both arrive in a later answer), and once a minute while the open list has a live row (its
// length grows). Each icon's picture travels once: the page names the icons it holds, and the
// answer names every row's icon but carries only the pictures the page does not hold yet.

import { closeDialog, openDialog } from '../../core/dialogs.js';
import { byId, countText, formatAgo, isObject } from '../../core/dom.js';
import { currentActivity, hasValue } from '../../core/flags.js';
import { agoLabel, onIdleTick, renderLive } from '../../core/frame.js';
import { api } from '../../core/host.js';
import { screens } from '../../core/registry.js';
import { gameNameOf, state } from '../../core/state.js';

const UNNAMED_RETRY_MS = 10000;
const LIVE_RETRY_MS = 60000;  // a live row's length is shown in minutes
const NOTE_MS = 2400;
const QUICK_FIND_COUNT = 5;
const ICON_PREFIX = 'data:image/png;base64,';

const asked = { key: null, at: 0, pending: null, again: false };
const icons = new Map();  // icon id → its picture, for the icons of the last answer
let noteTimer = null;
let answering = false;  // drawing an answer: the renders it causes ask for nothing

const pictureOf = (raw) => (typeof raw.iconDataUrl === 'string' && raw.iconDataUrl.startsWith(ICON_PREFIX) ? raw.iconDataUrl : null);
const iconIdOf = (raw) => (typeof raw.iconId === 'string' && raw.iconId ? raw.iconId : null);

// An answer's row as the page uses it; rows without a place and a server are left out. A row
// names its icon and carries its picture only when the page did not hold it (`icons`).
function sessionOf(raw) {
  if (!isObject(raw) || !hasValue(raw.placeId) || !hasValue(raw.jobId)) return null;
  const id = iconIdOf(raw);
  const icon = pictureOf(raw) || (id && icons.get(id)) || null;
  return {
    placeId: String(raw.placeId),
    jobId: String(raw.jobId),
    gameName: hasValue(raw.gameName) ? String(raw.gameName) : `Place ${raw.placeId}`,
    iconId: id,
    iconDataUrl: icon,
    // Still being looked up, or named without its picture and no longer held: a later answer brings it.
    iconPending: raw.iconPending === true || (id !== null && !icon && raw.iconDataUrl == null),
    region: hasValue(raw.region) ? String(raw.region) : hasValue(raw.serverAddress) ? String(raw.serverAddress) : '',
    startedAt: Number(raw.startedAt) || 0,
    endedAt: Number(raw.endedAt) || 0,
    live: raw.live === true,
  };
}

const unnamed = (name, placeId) => name === `Place ${placeId}`;

// "48m", "1h 5m"; under a minute "<1m".
export function formatDuration(seconds) {
  const n = Math.max(0, Math.floor(Number(seconds) || 0));
  if (n < 60) return '<1m';
  const minutes = Math.floor(n / 60);
  if (minutes < 60) return `${minutes}m`;
  const rest = minutes % 60;
  return rest ? `${Math.floor(minutes / 60)}h ${rest}m` : `${Math.floor(minutes / 60)}h`;
}

// When and for how long: "2h ago · 48m", "Playing now · 12m".
function whenLine(s) {
  return [s.live ? 'Playing now' : formatAgo(s.startedAt), formatDuration(s.endedAt - s.startedAt)].filter(Boolean).join(' · ');
}

export function recentServers() {
  return state.recent;
}

// The last few servers for Quick find: "Rejoin {game} · {region}". The server the activity is on
// (or was on last) is left out: Quick find's Session row offers it already.
export function quickFindServers() {
  const a = currentActivity();
  const current = (s) => s.placeId === String(a.placeId) && s.jobId === String(a.jobId);
  return state.recent.filter((s) => !current(s)).slice(0, QUICK_FIND_COUNT).map((s) => ({
    title: s.region ? `Rejoin ${s.gameName} · ${s.region}` : `Rejoin ${s.gameName}`,
    subtitle: whenLine(s),
    rejoin: () => screens.home.rejoinServer(s.placeId, s.jobId, s.gameName),
  }));
}

async function refresh() {
  if (asked.pending) {
    asked.again = true;
    return asked.pending;
  }
  asked.at = Date.now();
  asked.pending = api('list_recent_sessions', { haveIcons: Array.from(icons.keys()) }).then(
    (answer) => {
      const rows = Array.isArray(answer) ? answer.filter(isObject) : [];
      // A picture comes once, on the first row of its icon: every row of that icon shows it.
      rows.forEach((raw) => {
        const id = iconIdOf(raw);
        const picture = pictureOf(raw);
        if (id && picture) icons.set(id, picture);
      });
      state.recent = rows.map(sessionOf).filter(Boolean);
      // Only the icons of the list are kept: a game gone from it takes its picture along.
      const used = new Set(state.recent.map((s) => s.iconId));
      Array.from(icons.keys()).forEach((id) => { if (!used.has(id)) icons.delete(id); });
      return true;
    },
    () => false,  // a failed call keeps the list it had; the next reason to ask tries again
  );
  const changed = await asked.pending;
  asked.pending = null;
  if (changed) shown();
  if (asked.again) {
    asked.again = false;
    refresh();
  }
  return changed;
}

// What depends on the list: the dialog, the names in the badge and status bar, Quick find.
function shown() {
  answering = true;
  try {
    if (byId('recent-dialog').open) render();
    renderLive();
  } finally {
    answering = false;
  }
}

// After every poll tick and full render: asks again when there is a reason to.
export function followActivity() {
  if (answering) return;
  const a = currentActivity();
  const key = [a.placeId, a.jobId, a.running === true, a.inGame === true, a.logFileName].join('|');
  const open = byId('recent-dialog').open;
  // The open list shows every row's name and icon: any one still to come is worth asking for. A
  // game with no icon to be had is not waited for.
  const shownRows = open ? state.recent : state.recent.slice(0, QUICK_FIND_COUNT);
  const waiting = (hasValue(a.placeId) && unnamed(gameNameOf(a), String(a.placeId))) ||
    shownRows.some((s) => unnamed(s.gameName, s.placeId) || (open && s.iconPending));
  // The list travels only when it may have changed: the game moved, a name or icon is on its
  // way, or the open list's live row has grown by a minute.
  const since = Date.now() - asked.at;
  const due = (waiting && since >= UNNAMED_RETRY_MS) || (open && state.recent.some((s) => s.live) && since >= LIVE_RETRY_MS);
  if (key !== asked.key || due) {
    asked.key = key;
    refresh();
  }
}

// A poll tick with nothing new draws nothing, but the list's own reasons to ask again still count.
onIdleTick(followActivity);

export function openRecent() {
  const dialog = byId('recent-dialog');
  // The badge's tooltip would stay over the dialog's title and first row.
  byId('session-text').title = '';
  note('');
  render();
  openDialog(dialog);
  refresh();
}

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function icon(s) {
  if (s.iconDataUrl) {
    const img = el('img', 'recent-icon');
    img.src = s.iconDataUrl;
    img.alt = '';
    img.width = 36;
    img.height = 36;
    return img;
  }
  // No icon yet (or none to be had): the game's initial on a tile.
  const tile = el('span', 'recent-icon is-fallback', (s.gameName.trim()[0] || '?').toUpperCase());
  tile.setAttribute('aria-hidden', 'true');
  return tile;
}

// `shown` false: the icon alone, the label as its tooltip.
function actionButton(label, action, sprite, s, shown = true) {
  const button = el('button', shown ? 'btn-micro' : 'btn-micro btn-micro-icon');
  button.type = 'button';
  button.dataset.action = action;
  button.setAttribute('aria-label', `${label}: ${s.gameName}`);
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('class', 'ico');
  svg.setAttribute('viewBox', '0 0 16 16');
  svg.setAttribute('aria-hidden', 'true');
  const use = document.createElementNS('http://www.w3.org/2000/svg', 'use');
  use.setAttribute('href', sprite);
  svg.append(use);
  button.append(svg);
  if (shown) button.append(label);
  else button.title = label;
  return button;
}

const rowKey = (s) => `${s.placeId}|${s.jobId}|${s.startedAt}`;
// Everything a row shows but its time ago (a label the poll keeps up to date).
const rowLook = (s) => JSON.stringify([s.gameName, s.iconId, s.iconId ? Boolean(s.iconDataUrl) : s.iconDataUrl,
  s.region, s.live, s.startedAt, s.endedAt]);
let rowsDrawn = new Map();  // row key → { look, node } of the rows in the list

function rowNode(s) {
  const row = el('div', s.live ? 'list-row recent-row is-selected' : 'list-row recent-row');
  row.setAttribute('role', 'listitem');
  row.dataset.key = rowKey(s);
  const main = el('span', 'row-main');
  // whenLine's parts, the time ago as a label the poll keeps up to date.
  const sub = el('span', 'row-sub');
  const when = s.live ? 'Playing now' : s.startedAt ? agoLabel(s.startedAt) : '';
  [s.region, when, formatDuration(s.endedAt - s.startedAt)].filter(Boolean).forEach((part, i) => {
    if (i) sub.append(' · ');
    sub.append(part);
  });
  main.append(el('span', 'row-title', s.gameName), sub);
  main.title = `Place ${s.placeId} · server ${s.jobId}`;
  row.append(icon(s), main);
  if (s.live) row.append(el('span', 'row-tag', 'LIVE'));
  row.append(actionButton('Copy web link, for a browser or a chat', 'web', '#i-globe', s, false),
    actionButton('Copy link', 'copy', '#i-link', s),
    actionButton('Rejoin', 'rejoin', '#i-rejoin', s));
  return row;
}

function render() {
  const list = byId('recent-list');
  const sessions = state.recent;
  const count = sessions.length;
  const sub = count ? `${countText(count, 'session')} from Roblox's player logs, newest first` : 'Filled from Roblox\'s player logs';
  if (byId('recent-sub').textContent !== sub) byId('recent-sub').textContent = sub;

  if (!count) {
    rowsDrawn = new Map();
    if (list.querySelector(':scope > .recent-empty')) return;
    const empty = el('div', 'empty-note recent-empty');
    empty.append(
      el('strong', '', 'No servers yet'),
      el('span', '', 'Every game you join is read from Roblox\'s player logs and listed here, newest first, with its region and how long you stayed. Play a game and it appears.'),
    );
    list.replaceChildren(empty);
    return;
  }

  // Every answer draws the open list again: a row that shows the same stays the same element
  // where it is (a new session moves none of the others), and a row redrawn keeps the keyboard
  // on the button it was on.
  const focused = document.activeElement && list.contains(document.activeElement) ? document.activeElement : null;
  const keep = focused ? { key: focused.closest('[data-key]')?.dataset.key, action: focused.dataset.action } : null;
  const drawn = new Map();
  const wanted = sessions.map((s) => {
    const key = rowKey(s);
    const look = rowLook(s);
    const had = rowsDrawn.get(key);
    const row = had && had.look === look && !drawn.has(key) ? had : { look, node: rowNode(s) };
    if (!drawn.has(key)) drawn.set(key, row);
    return row.node;
  });
  rowsDrawn = drawn;
  // Rows gone first, so that those staying are moved only when the order itself changed.
  const staying = new Set(wanted);
  Array.from(list.children).forEach((child) => { if (!staying.has(child)) child.remove(); });
  wanted.forEach((node, i) => {
    const there = list.children[i];
    if (there !== node) list.insertBefore(node, there || null);
  });
  if (keep && keep.key && document.activeElement !== focused) {
    const row = Array.from(list.children).find((r) => r.dataset.key === keep.key);
    const button = row && row.querySelector(`button[data-action="${keep.action}"]`);
    if (button) button.focus();
  }
}

function note(text) {
  const foot = byId('recent-note');
  foot.textContent = text;
  clearTimeout(noteTimer);
  if (text) noteTimer = setTimeout(() => { foot.textContent = ''; }, NOTE_MS);
}

async function act(button) {
  const row = button.closest('[data-key]');
  const s = row && state.recent.find((x) => rowKey(x) === row.dataset.key);
  if (!s) return;
  if (button.dataset.action === 'rejoin') {
    closeDialog(byId('recent-dialog'));
    await screens.home.rejoinServer(s.placeId, s.jobId, s.gameName);
    return;
  }
  // The notices of the page sit under an open dialog: the outcome is said inside it.
  const web = button.dataset.action === 'web';
  const link = web ? screens.home.webServerLink(s.placeId, s.jobId) : screens.home.serverLink(s.placeId, s.jobId);
  note((await screens.home.copyText(link)) ? (web ? 'Copied web link' : 'Copied server link') : link);
}

// Up and Down move between rows, keeping to the same button.
function onKey(event) {
  if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
  const button = event.target.closest('button[data-action]');
  const row = button && button.closest('[data-key]');
  if (!row) return;
  const next = event.key === 'ArrowDown' ? row.nextElementSibling : row.previousElementSibling;
  const target = next && next.querySelector(`button[data-action="${button.dataset.action}"]`);
  event.preventDefault();
  if (target) {
    target.focus();
    target.scrollIntoView({ block: 'nearest' });
  }
}

export function bindRecent() {
  byId('session-badge').addEventListener('click', () => openRecent());
  const list = byId('recent-list');
  list.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-action]');
    if (button) act(button);
  });
  list.addEventListener('keydown', onKey);
  byId('recent-dialog').addEventListener('close', () => renderLive());
}
