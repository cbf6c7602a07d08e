// Small DOM and value helpers every module uses; `esc` for any program text put into markup.

export const byId = (id) => document.getElementById(id);
export const all = (selector, root) => Array.from((root || document).querySelectorAll(selector));
export const clone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
export const nowSeconds = () => Math.floor(Date.now() / 1000);
export const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
// Every 2D canvas of the page is kept in main memory: its pictures are small and painted now
// and then, and a GPU-backed canvas costs the window's web engine a GL context of its own.
export const context2d = (canvas) => canvas.getContext('2d', { willReadFrequently: true });

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
// Every name or text from the program that goes into markup passes through here.
export function esc(value) {
  if (value === null || value === undefined) return '';
  return String(value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
}

export function formatAgo(epochSeconds) {
  if (!epochSeconds) return '';
  const n = Math.max(0, Math.floor(nowSeconds() - Number(epochSeconds)));
  if (n < 60) return `${n}s ago`;
  if (n < 3600) return `${Math.floor(n / 60)}m ago`;
  if (n < 86400) return `${Math.floor(n / 3600)}h ago`;
  return `${Math.floor(n / 86400)}d ago`;
}

// Paints the filled part of a range track: the stylesheet reads --pct.
export function setSliderFill(input) {
  const min = Number(input.min === '' ? 0 : input.min);
  const max = Number(input.max === '' ? 100 : input.max);
  const value = Number(input.value);
  const pct = max <= min ? '0%' : `${(((value - min) / (max - min)) * 100).toFixed(1)}%`;
  if (input.style.getPropertyValue('--pct') !== pct) input.style.setProperty('--pct', pct);
}

// A count with its noun, singular for one: "1 flag", "0 flags", "3 flags".
export function countText(n, noun) {
  const value = Number(n) || 0;
  return `${value} ${noun}${value === 1 ? '' : 's'}`;
}

export function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

// `versionHash` without its `version-` prefix, cut to the one short form every place shows (the
// whole hash goes in the tooltip).
export function shortVersion(hash) {
  return String(hash || '').replace(/^version-/, '').slice(0, 8);
}

export function setText(id, text) {
  const el = byId(id);
  if (el && el.textContent !== text) el.textContent = text;
}

// The helpers below write only what differs: a write of the same value still makes the engine
// restyle and draw the page again (after every poll tick, while a game runs).
function setAttr(el, name, value) {
  if (el.getAttribute(name) !== value) el.setAttribute(name, value);
}

// A property (title, disabled, hidden, …) of an element, set only when it changes.
export function setProp(el, name, value) {
  if (el[name] !== value) el[name] = value;
}

export function setPressed(el, on) {
  setAttr(el, 'aria-pressed', on ? 'true' : 'false');
}

export function setChecked(el, on) {
  setAttr(el, 'aria-checked', on ? 'true' : 'false');
}

// A switch lights its row with it.
export function setSwitch(id, on) {
  const sw = byId(id);
  setChecked(sw, on);
  const row = sw.closest('.switch-row');
  if (row) row.classList.toggle('is-live', on);
}

// Scrolls `list` (only the list, never the screen around it) so that `row` is wholly in view.
// Answers false when the list is not laid out (its screen hidden), so the caller can try again.
export function revealInList(list, row) {
  if (!list || !row || list.clientHeight === 0) return false;
  const box = list.getBoundingClientRect();
  const at = row.getBoundingClientRect();
  if (at.top < box.top) list.scrollTop -= box.top - at.top;
  else if (at.bottom > box.bottom) list.scrollTop += Math.min(at.bottom - box.bottom, at.top - box.top);
  return true;
}
