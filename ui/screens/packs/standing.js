// What the game will do with the editor's profile: the line under the editor, "Remove ignored
// flags", and the apply toast's count.

import { byId, countText, setText } from '../../core/dom.js';
import { ignoredKeys, knowledgeLoaded, listText, refusedValues } from '../../core/standing.js';
import { toast } from '../../core/toast.js';
import { hasUnsavedEdits, replaceEditorText, studio } from './editor.js';

export function renderBenchStanding() {
  const flags = studio.parsed;
  const button = byId('pack-remove-ignored');
  if (!knowledgeLoaded() || !flags) {
    setText('pack-standing', '');
    button.hidden = true;
    return;
  }
  const total = Object.keys(flags).length;
  const ignored = ignoredKeys(flags).length;
  const refused = refusedValues(flags).length;
  const parts = [ignored ? `${ignored} of ${countText(total, 'flag')} ignored by Roblox` : `${total === 1 ? 'The flag is' : `All ${total} flags are`} on Roblox’s list`];
  if (refused) parts.push(`${countText(refused, 'value')} Roblox does not accept`);
  parts.push(listText());
  setText('pack-standing', parts.join(' · '));
  byId('pack-standing').classList.toggle('is-warning', ignored > 0 || refused > 0);
  button.hidden = ignored === 0;
  setText('pack-remove-ignored', `Remove ${countText(ignored, 'ignored flag')}`);
}

// The editor's text without the flags the game will not apply, as one edit of the text (Ctrl Z
// takes it back; Save keeps it).
export function removeIgnoredInEditor() {
  const flags = studio.parsed;
  if (!flags) return;
  const drop = new Set(ignoredKeys(flags));
  if (!drop.size) return;
  const kept = {};
  Object.keys(flags).forEach((key) => { if (!drop.has(key)) kept[key] = flags[key]; });
  replaceEditorText(JSON.stringify(kept, null, 2));
  toast(`Removed ${countText(drop.size, 'ignored flag')} · Ctrl Z brings them back`);
}

// "Applied 9 flags · 6 ignored by Roblox", with the action that removes them from the profile.
export function appliedToast(count, flags, removeFromProfile) {
  const ignored = ignoredKeys(flags);
  const text = `Applied ${countText(count, 'flag')}${ignored.length ? ` · ${ignored.length} ignored by Roblox` : ''}`;
  if (!ignored.length || hasUnsavedEdits()) {
    toast(text);
    return;
  }
  toast(text, { label: 'Remove ignored flags', run: () => removeFromProfile(ignored) });
}
