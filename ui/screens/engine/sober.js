// The Engine screen's plate of Sober's own options, shown while the selected installation is
// Sober: each read from its config.json and written there by the program, which keeps every other
// setting as it is and refuses while Sober runs.
import { byId, errorText, setPressed, setSwitch } from '../../core/dom.js';
import { api } from '../../core/host.js';
import { activeInstall, isSober } from '../../core/state.js';
import { toast, toastError } from '../../core/toast.js';

const SWITCHES = [
  ['bring_back_oof', 'Old “oof” sound', 'The death sound of old'],
  ['discord_rpc_enabled', 'Discord activity', 'Shows the game in Discord'],
  ['discord_rpc_show_join_button', 'Discord join button', 'Lets friends join from Discord'],
  ['enable_hidpi', 'HiDPI scaling', 'Sharper on high-density screens'],
  ['enable_gamemode', 'GameMode', 'Asks Feral GameMode for performance'],
  ['close_on_leave', 'Close on leave', 'Ends Sober when leaving a game'],
  ['server_location_indicator_enabled', 'Server location', 'Shows where the server is on joining'],
  ['use_opengl', 'OpenGL', 'OpenGL instead of Vulkan'],
  ['use_libsecret', 'Keyring login', 'Keeps the login in the system keyring'],
];
const CHOICES = [
  ['graphics_optimization_mode', 'Optimization', [['quality', 'Quality'], ['balanced', 'Balanced'], ['performance', 'Performance']]],
  ['touch_mode', 'Touch', [['off', 'Off'], ['on', 'On'], ['fake-on', 'Fake']]],
];

const view = { dir: null, options: null };

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function build() {
  const body = byId('engine-sober-body');
  const rows = CHOICES.map(([key, label, choices]) => {
    const row = el('div', 'rack-row');
    const group = el('div', 'segmented');
    group.setAttribute('role', 'group');
    group.setAttribute('aria-label', label);
    choices.forEach(([value, text]) => {
      const button = el('button', 'seg', text);
      button.type = 'button';
      button.dataset.soberKey = key;
      button.dataset.soberValue = value;
      button.addEventListener('click', () => change(key, value));
      group.append(button);
    });
    row.append(el('span', 'field-label', label), group);
    return row;
  });
  SWITCHES.forEach(([key, title, sub]) => {
    const row = el('div', 'switch-row');
    const main = el('span', 'row-main');
    main.append(el('span', 'row-title', title), el('span', 'row-sub', sub));
    const button = el('button', 'switch');
    button.type = 'button';
    button.id = `sober-${key}`;
    button.setAttribute('role', 'switch');
    button.setAttribute('aria-label', title);
    button.addEventListener('click', () => change(key, !(view.options && view.options[key] === true)));
    row.append(main, button);
    rows.push(row);
  });
  body.replaceChildren(...rows);
}

function show() {
  const options = view.options || {};
  CHOICES.forEach(([key]) => {
    document.querySelectorAll(`#engine-sober-body .seg[data-sober-key="${key}"]`).forEach((button) => setPressed(button, options[key] === button.dataset.soberValue));
  });
  SWITCHES.forEach(([key]) => setSwitch(`sober-${key}`, options[key] === true));
}

async function load(dir) {
  try {
    view.options = await api('get_sober_options', { versionDir: dir });
  } catch (error) {
    view.options = null;
    toastError(error);
  }
  if (view.dir === dir) show();
}

async function change(key, value) {
  const dir = view.dir;
  if (!dir) return;
  try {
    await api('set_sober_option', { versionDir: dir, key, value });
    toast('Saved in Sober’s settings; it takes them at its next start');
  } catch (error) {
    toastError(errorText(error));
  }
  await load(dir);
}

export function bindSober() {
  build();
}

// Shows the plate for Sober and reads its options when the selection has changed.
export function renderSober() {
  const install = activeInstall();
  const sober = isSober(install);
  // Touched only when it changes: a screen's markup changes nothing while it is rendered unseen.
  const plate = byId('engine-sober');
  if (plate.hidden === sober) plate.hidden = !sober;
  if (!sober) {
    view.dir = null;
    return;
  }
  if (view.dir !== install.versionDir) {
    view.dir = install.versionDir;
    view.options = null;
    load(view.dir);
  }
  show();
}
