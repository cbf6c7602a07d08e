// The page's keyboard shortcuts.

import { SCREENS } from './constants.js';
import { byId } from './dom.js';
import { setPillMode, switchTab } from './navigation.js';
import { screens } from './registry.js';
import { state } from './state.js';

export function onKeyDown(event) {
  const ctrl = event.ctrlKey || event.metaKey;
  if (!ctrl) return;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;

  if (key === 'k' && !event.altKey) {
    event.preventDefault();
    screens.quickfind.toggle();
    return;
  }
  if (key === 'p' && event.shiftKey && !event.altKey) {
    event.preventDefault();
    setPillMode(!state.pillMode);
    return;
  }
  if (state.pillMode) return;
  if (key === 'a' && event.shiftKey && !event.altKey) {
    event.preventDefault();
    screens.packs.applyActive();
    return;
  }
  if (key === 's' && !event.altKey) {
    if (state.tab !== 'packs' || byId('cmd-palette').open) return;
    event.preventDefault();
    screens.packs.saveEdited(true);
    return;
  }
  const position = /^Digit([1-6])$/.exec(event.code);
  if (position && !event.shiftKey && !event.altKey) {
    const blocking = ['cmd-palette', 'catalog-dialog', 'audit-dialog', 'recent-dialog'].some((id) => byId(id).open);
    if (blocking) return;
    event.preventDefault();
    switchTab(SCREENS[Number(position[1]) - 1]);
  }
}
