// The "Discord" plate: whether the game is shown on the player's Discord profile (the program's
// own watcher does the showing, over Discord's local connection), whether friends get the buttons
// to join the server, whether games may set their own lines, and the Discord application the
// presence speaks as (the build's, or one the player gives). Without an application id the plate
// says so and nothing connects.

import { byId, setChecked } from '../../core/dom.js';
import { api } from '../../core/host.js';
import { changeSetting } from '../../core/settings.js';
import { state } from '../../core/state.js';
import { toastError } from '../../core/toast.js';

const ID_PATTERN = /^[0-9]{1,20}$/;
const REFRESH_MS = 5000;

const live = { status: null, asked: 0, pending: false };

function applicationId() {
  const own = typeof state.settings.discordApplicationId === 'string' ? state.settings.discordApplicationId.trim() : '';
  if (own) return own;
  return live.status && typeof live.status.builtApplicationId === 'string' ? live.status.builtApplicationId : '';
}

function noteText(known) {
  const s = live.status;
  if (!known) return 'No application id';
  if (state.settings.discordPresence !== true) return 'Off';
  if (!s) return '';
  if (s.deferred) return 'Sober shows its own';
  if (s.connected) return 'Connected';
  return s.found ? 'Discord found' : 'Discord not running';
}

async function refresh(force) {
  if (live.pending || (!force && Date.now() - live.asked < REFRESH_MS)) return;
  live.pending = true;
  live.asked = Date.now();
  try {
    live.status = await api('get_discord_status');
  } catch {
    live.status = null;
  } finally {
    live.pending = false;
  }
  draw();
}

function draw() {
  const id = applicationId();
  const known = ID_PATTERN.test(id);
  for (const [el, key] of [['sw-discord', 'discordPresence'], ['sw-discord-join', 'discordAllowJoin'], ['sw-discord-games', 'discordGameStatus']]) {
    const sw = byId(el);
    setChecked(sw, known && state.settings[key] === true);
    sw.disabled = !known || (key !== 'discordPresence' && state.settings.discordPresence !== true);
  }
  byId('discord-missing').hidden = known;
  byId('discord-note').textContent = noteText(known);
  const input = byId('discord-app-id');
  const built = live.status && live.status.builtApplicationId ? String(live.status.builtApplicationId) : '';
  input.placeholder = built ? `${built} (this build's)` : 'None in this build';
  if (document.activeElement !== input) input.value = typeof state.settings.discordApplicationId === 'string' ? state.settings.discordApplicationId : '';
}

function saveId() {
  const input = byId('discord-app-id');
  const value = input.value.trim();
  if (value === (state.settings.discordApplicationId || '')) return;
  if (value !== '' && !ID_PATTERN.test(value)) {
    toastError('A Discord application id is up to 20 digits.');
    input.value = state.settings.discordApplicationId || '';
    return;
  }
  changeSetting({ discordApplicationId: value });
  live.asked = 0;  // the next render asks again
}

export function bindDiscord() {
  // The switches are the screen's own data-setting switches; only the id field is bound here.
  const input = byId('discord-app-id');
  input.addEventListener('change', saveId);
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') input.blur();
  });
}

// Discord's state is asked for only while the screen is shown, at most every few seconds.
export function enterDiscord() {
  refresh(false);
}

export function renderDiscord() {
  draw();
  if (!byId('page-settings').hidden) refresh(false);
}
