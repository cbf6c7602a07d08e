// The Game Links plate: the program as the handler of the game's links, so that a Play button on
// a web page starts the game through the launch flow, and whether the desktop still hands the
// links to us (the game's own installer takes them back when it updates).

import { byId, setChecked } from '../../core/dom.js';
import { api } from '../../core/host.js';
import { state } from '../../core/state.js';
import { toast, toastError } from '../../core/toast.js';

// What the program last said: { enabled, ours }, or null before it has answered.
let handler = null;
let busy = false;

export function bindLinks() {
  byId('sw-game-links').addEventListener('click', () => setLinks(!enabled()));
  byId('links-reclaim').addEventListener('click', () => setLinks(true));
}

function enabled() {
  return handler ? handler.enabled === true : state.settings.openGameLinks === true;
}

async function setLinks(on) {
  if (busy) return;
  busy = true;
  renderLinks();
  try {
    handler = await api('set_game_link_handler', { enabled: on });
    state.settings.openGameLinks = handler.enabled === true;
    toast(on ? 'Game links now open with Kestrel Client' : 'Game links open as they did before');
  } catch (error) {
    toastError(error);
  } finally {
    busy = false;
    renderLinks();
  }
}

// Asks the program again; the plate is shown with what it answers.
export async function refreshLinks() {
  try {
    handler = await api('get_game_link_handler');
  } catch (_) {
    handler = null;
  }
  renderLinks();
}

export function renderLinks() {
  const on = enabled();
  const sw = byId('sw-game-links');
  setChecked(sw, on);
  sw.disabled = busy;
  const taken = on && handler !== null && handler.ours !== true;
  const note = byId('links-note');
  if (taken) note.textContent = 'Another program has taken the game links back';
  else if (on) note.textContent = 'Play buttons on the website start Roblox with your profile and mods';
  else note.textContent = 'Off: Play buttons on the website start Roblox as they always have';
  note.classList.toggle('is-warn', taken);
  const reclaim = byId('links-reclaim');
  reclaim.hidden = !taken;
  reclaim.disabled = busy;
}
