// What the game will do with each flag: the table of known flags (the program's, read from the
// same file it compiles in), the list of flags the game applies, and what this machine's game
// said of each flag. The rules are the program's (get_flag_standings), held to it by the
// browser tests.

import { formatAgo, isObject } from './dom.js';
import { api } from './host.js';

export const knowledge = { table: null, list: null, seen: {}, loading: null, frameCap: null };

const byKey = new Map();

let lastAnswer = '';

// Asks the program again (the list may have been fetched, a session may have said more);
// resolves true when the answer is in and says something new. A failure keeps what was known.
export function loadFlagKnowledge() {
  const cap = loadGameFrameCap();
  const asked = api('get_flag_knowledge').then((answer) => {
    if (!isObject(answer) || !isObject(answer.table)) return false;
    const text = JSON.stringify(answer);
    if (text === lastAnswer) return false;
    lastAnswer = text;
    knowledge.table = answer.table;
    knowledge.list = isObject(answer.list) ? answer.list : null;
    knowledge.seen = isObject(answer.seen) ? answer.seen : {};
    byKey.clear();
    (Array.isArray(answer.table.flags) ? answer.table.flags : []).forEach((entry) => byKey.set(entry.key, entry));
    return true;
  }).catch(() => false);
  knowledge.loading = asked;
  return Promise.all([asked, cap]).then(([a, b]) => a || b);
}

// The game's own frame rate limit (its settings file), as the program reads it back: resolves
// true when it changed.
function loadGameFrameCap() {
  return api('get_game_frame_cap').then((answer) => {
    const next = isObject(answer) ? answer : null;
    const changed = JSON.stringify(next) !== JSON.stringify(knowledge.frameCap);
    knowledge.frameCap = next;
    return changed;
  }).catch(() => false);
}

// Asks the program to fetch the game's list when it is due (in the background); the next
// loadFlagKnowledge shows it.
export function refreshFlagList() {
  api('refresh_flag_list').catch(() => {});
}

// The limit the game will use, or null when its file is not there or not readable.
export function gameFrameCap() {
  const f = knowledge.frameCap;
  return f && f.exists && typeof f.cap === 'number' ? f.cap : null;
}

// Writes the game's own limit where its file can be written; resolves the answer's limit, or
// rejects with the program's refusal (the game running, a file of another shape).
export async function setGameFrameCap(cap) {
  if (gameFrameCap() === null) return null;
  const answer = await api('set_game_frame_cap', { cap });
  knowledge.frameCap = isObject(answer) ? answer : knowledge.frameCap;
  return gameFrameCap();
}

export const flagEntry = (key) => byKey.get(key) || null;
export const tableEntries = () => (knowledge.table && Array.isArray(knowledge.table.flags) ? knowledge.table.flags : []);

export function onTheList(key) {
  if (knowledge.list && Array.isArray(knowledge.list.allowed)) return knowledge.list.allowed.includes(key);
  const entry = flagEntry(key);
  return !!entry && entry.allowed === true;
}

// Which list is in force, as the page says it.
export function listText() {
  const list = knowledge.list;
  if (list && list.source === 'fetched' && Number(list.fetchedAt) > 0) return `Roblox's list, fetched ${formatAgo(Number(list.fetchedAt))}`;
  const date = list ? list.date : knowledge.table && knowledge.table.list ? knowledge.table.list.date : '';
  return `built-in list of ${date}`;
}

// The game reads "True"/"false" as well as JSON booleans.
function flagBool(value) {
  if (typeof value === 'boolean') return value;
  if (typeof value !== 'string') return null;
  const text = value.toLowerCase();
  return text === 'true' ? true : text === 'false' ? false : null;
}

// An integer given as a number or as its text ("4").
function flagInt(value) {
  let n = null;
  if (typeof value === 'number') n = value;
  else if (typeof value === 'string' && value !== '' && /^\s*[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?\s*$/.test(value)) n = Number(value);
  return Number.isFinite(n) && Number.isInteger(n) ? n : null;
}

// Whether the game accepts `value` for `key` in the map `flags`; null when the table gives no
// values for it.
export function valueAccepted(key, value, flags) {
  const entry = flagEntry(key);
  if (!entry) return null;
  if (entry.type === 'bool' && flagBool(value) === null) return false;
  if (entry.type === 'int' && flagInt(value) === null) return false;
  if (isObject(entry.requires)) {
    for (const [other, wanted] of Object.entries(entry.requires)) {
      const have = isObject(flags) && Object.prototype.hasOwnProperty.call(flags, other) ? flagBool(flags[other]) : null;
      if (have === null || have !== flagBool(wanted)) return false;
    }
  }
  if (!isObject(entry.values)) return true;
  const n = flagInt(value);
  if (n === null) return false;
  if (Array.isArray(entry.values.oneOf)) return entry.values.oneOf.includes(n);
  if (typeof entry.values.min === 'number' && n < entry.values.min) return false;
  if (typeof entry.values.max === 'number' && n > entry.values.max) return false;
  return true;
}

export const knowledgeLoaded = () => knowledge.table !== null;

// { standing: 'applied' | 'allowed' | 'ignored' | 'denied', at?, accepted? }: what the game here
// said wins over the list. Null until the program's table is in.
export function standingOf(key, value, flags) {
  if (!knowledgeLoaded()) return null;
  const seen = knowledge.seen[key];
  const allowed = onTheList(key);
  const out = isObject(seen) ? { standing: seen.standing, at: seen.at } : { standing: allowed ? 'allowed' : 'ignored' };
  if (allowed) {
    const ok = valueAccepted(key, value, flags);
    if (ok !== null) out.accepted = ok;
  }
  return out;
}

export function standingsOf(flags) {
  const out = {};
  if (isObject(flags) && knowledgeLoaded()) Object.keys(flags).forEach((key) => { out[key] = standingOf(key, flags[key], flags); });
  return out;
}

// The flags the game will not apply: off the list, or denied here.
export const notApplied = (standing) => standing.standing === 'ignored' || standing.standing === 'denied';

export function ignoredKeys(flags) {
  const standings = standingsOf(flags);
  return Object.keys(standings).filter((key) => notApplied(standings[key]));
}

export function refusedValues(flags) {
  const standings = standingsOf(flags);
  return Object.keys(standings).filter((key) => standings[key].accepted === false);
}

// How a standing reads beside a flag.
export function standingText(standing) {
  const day = Number(standing.at) > 0 ? ` on ${new Date(Number(standing.at) * 1000).toISOString().slice(0, 10)}` : '';
  switch (standing.standing) {
    case 'applied': return `Applied by Roblox${day}`;
    case 'denied': return `Denied by Roblox${day}`;
    case 'ignored': return 'Ignored by Roblox';
    default: return 'On Roblox\u2019s list';
  }
}

// Whether the game will apply none of `keys` (a control's flags): each off the list or denied
// here. False until the program's table is in.
export function noneApplied(keys) {
  if (!knowledgeLoaded()) return false;
  return keys.every((key) => {
    const seen = knowledge.seen[key];
    if (isObject(seen)) return seen.standing === 'denied';
    return !onTheList(key);
  });
}

// A note on a control whose flags the game ignores: put inside `label` (once), shown or hidden;
// `hint` (its tooltip) says what works instead.
export function markIgnoredControl(label, ignored, hint = '', text = 'Ignored by Roblox') {
  if (!label) return;
  let note = label.querySelector('.ignored-note');
  if (!note && !ignored) return;
  if (!note) {
    note = document.createElement('span');
    note.className = 'ignored-note';
    label.append(note);
  }
  note.textContent = text;
  note.title = hint || 'Roblox no longer applies this flag from ClientAppSettings.json.';
  note.hidden = !ignored;
}
