// The diff and audit dialog: the editor's profile against the flags on disk, and denied flags.

import { all, byId, countText, esc, isObject, setPressed, setText } from '../../core/dom.js';
import { api } from '../../core/host.js';
import { standingOf, standingText } from '../../core/standing.js';
import { activeInstall, activeProfile, state } from '../../core/state.js';
import { flagsOf, hasOwn, studio } from './editor.js';

// ---- diff and audit

const jsonText = (value) => JSON.stringify(value === undefined ? null : value);

// What the game does with a flag of the profile (or of the file, for one the profile drops).
function standingNote(key, value, flags) {
  const standing = standingOf(key, value, flags);
  if (!standing) return '';
  return standing.accepted === false ? `${standingText(standing)} · value not accepted` : standingText(standing);
}

function diffRow(kind, key, detail, note) {
  return `<div class="diff-row is-${kind}"><span class="diff-key" title="${esc(key)}">${esc(key)}</span>`
    + `<span class="diff-detail" title="${esc(detail)}">${esc(detail)}</span>`
    + `${note ? `<span class="diff-standing">${esc(note)}</span>` : ''}</div>`;
}

export async function renderAudit() {
  const token = ++studio.auditToken;
  const view = state.auditView === 'denied' ? 'denied' : 'diff';
  all('#audit-dialog [data-audit-view]').forEach((b) => setPressed(b, b.dataset.auditView === view));
  const list = byId('audit-list');

  if (view === 'denied') {
    const activity = state.activity || {};
    const denied = Array.isArray(activity.deniedFlags) ? activity.deniedFlags : [];
    setText('audit-foot', activity.logFileName ? `Parsed from ${activity.logFileName}` : 'No Roblox Player log found');
    list.innerHTML = denied.length
      ? denied.map((flag) => diffRow('remove', String(flag), 'Denied locally')).join('')
      : '<div class="empty-note">0 local flags denied by Roblox in the latest Player log.</div>';
    return;
  }

  let disk = {};
  const install = activeInstall();
  if (install) {
    try {
      const answer = await api('read_active_flags', { versionDir: install.versionDir });
      if (isObject(answer)) disk = answer;
    } catch (_) {
      // An unreadable file compares as no flags on disk.
    }
  }
  if (token !== studio.auditToken) return;
  const profile = activeProfile();
  const mine = flagsOf(profile);
  const keys = Array.from(new Set(Object.keys(disk).concat(Object.keys(mine)))).sort();
  const rows = [];
  keys.forEach((key) => {
    const inMine = hasOwn(mine, key);
    const onDisk = hasOwn(disk, key);
    const note = inMine ? standingNote(key, mine[key], mine) : standingNote(key, disk[key], disk);
    if (inMine && !onDisk) rows.push(diffRow('add', key, `+ ${jsonText(mine[key])}`, note));
    else if (!inMine) rows.push(diffRow('remove', key, `\u2212 ${jsonText(disk[key])}`, note));
    else if (jsonText(disk[key]) !== jsonText(mine[key])) rows.push(diffRow('change', key, `${jsonText(disk[key])} → ${jsonText(mine[key])}`, note));
  });
  if (rows.length) {
    setText('audit-foot', `${countText(rows.length, 'difference')} between ${profile ? profile.name : 'profile'} and active ClientAppSettings.json`);
    list.innerHTML = rows.join('');
  } else {
    setText('audit-foot', 'Selected profile matches active ClientAppSettings.json on disk');
    list.innerHTML = '<div class="empty-note">In sync — active ClientAppSettings.json matches this profile exactly.</div>';
  }
}
