// The Packs screen's JSON editor: ids for new profiles, the highlighted code view drawn near the
// viewport, and validation of the text.

import { byId, errorText, esc, isObject, setText } from '../../core/dom.js';
import { standingOf } from '../../core/standing.js';
import { activeProfile, state } from '../../core/state.js';

const MSG_IDLE = 'Drop any .json file onto the editor to import as a new profile';
const MSG_DIRTY = 'Unsaved edits — press Ctrl S or click Save';
export const MSG_NO_INSTALL = 'Select a Roblox installation first';

// The code view draws only the lines near the editor's viewport, so a keystroke in a profile of
// thousands of flags costs one parse plus a few dozen highlighted lines.
const CODE_MARGIN_LINES = 8;      // lines drawn above and below the viewport
const CODE_HIDDEN_LINES = 80;     // lines drawn while the editor has no size (screen hidden)

export const studio = {
  view: { first: 0, last: 0, total: 0, pitch: 0 }, // the lines the highlight and gutter hold
  gutterText: '',
  box: null,                                       // the editor's fixed metrics, read once
  auditToken: 0,                                   // the latest audit render; older answers are dropped
  draftFor: null,                                  // the profile whose text the user is editing
  unsaved: false,                                  // the editor's text differs from that profile
  parsed: null,                                    // the editor's object at its last validation
};

export const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
export const flagsOf = (profile) => (profile && isObject(profile.flags) ? profile.flags : {});

// ---- ids

// The last four base-36 digits of a time in milliseconds.
function timeTag(ms) {
  return Math.floor(ms).toString(36).slice(-4);
}

// A created profile: the name's letters and digits, runs of anything else as one dash, at most
// 28 characters; "pack" when no letter or digit is left.
export function createdIdStem(name) {
  const slug = String(name).toLowerCase().replace(/[^a-z0-9]+/g, '-').slice(0, 28);
  return /[a-z0-9]/.test(slug) ? slug : 'pack';
}

// An imported profile: the same cleaning, not cut.
export function importedIdStem(name) {
  return String(name).toLowerCase().replace(/[^a-z0-9]+/g, '-');
}

// The stem and the time tag. The tag repeats every 36^4 ms (about 28 minutes), so a tag that would
// land on a listed profile's id moves on by a millisecond: a new profile never overwrites another.
export function newProfileId(stem) {
  let ms = Date.now();
  let id = `${stem}-${timeTag(ms)}`;
  while (state.packs.some((p) => p.id === id)) {
    ms += 1;
    id = `${stem}-${timeTag(ms)}`;
  }
  return id;
}

export function importedName(fileName) {
  return String(fileName).replace(/\.json$/i, '').slice(0, 36) || 'Imported';
}

// ---- highlighting

// First match wins, left to right: a key (string, blanks, colon), any other string, the three
// words, a number, one punctuation mark. No token runs past a line break, so any run of whole
// lines highlights exactly as it does inside the full text.
const TOKEN = /("(?:[^"\\\n]|\\[^\n])*")([^\S\n]*)(:)|("(?:[^"\\\n]|\\[^\n])*")|\b(true|false|null)\b|(-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)|([{}[\],:])/g;
const WORD_CLASS = { true: 'tk-true', false: 'tk-false', null: 'tk-null' };

// Tokens are found in the raw text and each piece is escaped on its own, so the digits of an
// escaped character such as &#39; can never be taken for a number.
function highlightJson(text) {
  let out = '';
  let at = 0;
  TOKEN.lastIndex = 0;
  for (let m = TOKEN.exec(text); m; m = TOKEN.exec(text)) {
    if (m.index > at) out += esc(text.slice(at, m.index));
    if (m[1] !== undefined) {
      out += `<span class="tk-key">${esc(m[1])}</span>${m[2]}<span class="tk-punct">:</span>`;
    } else if (m[4] !== undefined) {
      out += `<span class="tk-str">${esc(m[4])}</span>`;
    } else if (m[5] !== undefined) {
      out += `<span class="${WORD_CLASS[m[5]]}">${m[5]}</span>`;
    } else if (m[6] !== undefined) {
      out += `<span class="tk-num">${m[6]}</span>`;
    } else {
      out += `<span class="tk-punct">${m[7]}</span>`;
    }
    at = TOKEN.lastIndex;
  }
  if (at < text.length) out += esc(text.slice(at));
  return out;
}

// ---- the editor

// A member's line: its name and the text of its value.
const MEMBER_LINE = /^\s*"((?:[^"\\\n]|\\.)*)"\s*:\s*(.*?)\s*,?\s*$/;

// The mark a line's number carries: the standing of the flag it holds (the text is untouched).
function lineMark(line, flags) {
  const m = MEMBER_LINE.exec(line);
  if (!m) return '';
  let key;
  let value;
  try {
    key = JSON.parse(`"${m[1]}"`);
    value = JSON.parse(m[2]);
  } catch (_) {
    return '';
  }
  const standing = standingOf(key, value, flags || { [key]: value });
  if (!standing) return '';
  if (standing.accepted === false) return 'gl-refused';
  return `gl-${standing.standing}`;
}

function codeEls() {
  return { editor: byId('code-editor'), highlight: byId('code-highlight'), gutter: byId('code-gutter') };
}

// Whether two parsed flag maps have the same compact JSON text: the same keys in the same order
// and equal values. Compared key by key, which spares writing out both texts on every keystroke.
function sameCompactJson(a, keysA, b) {
  const keysB = Object.keys(b);
  if (keysA.length !== keysB.length) return false;
  for (let i = 0; i < keysA.length; i++) {
    const key = keysA[i];
    if (key !== keysB[i]) return false;
    const x = a[key];
    const y = b[key];
    if (x === y) continue;
    if (x === null || y === null || typeof x !== 'object' || typeof y !== 'object') return false;
    if (JSON.stringify(x) !== JSON.stringify(y)) return false;
  }
  return true;
}

// The editor's object, or null with the error shown. Dirty means the object's compact text
// differs from the active profile's, key order included.
export function validateEditor() {
  const text = byId('code-editor').value.trim();
  const chip = byId('pack-chip');
  let parsed;
  try {
    parsed = text === '' ? {} : JSON.parse(text);
    if (!isObject(parsed)) throw new Error('Root must be a JSON object');
  } catch (error) {
    setText('pack-chip', 'Invalid JSON');
    chip.classList.add('is-error');
    setText('pack-message', errorText(error));
    studio.unsaved = !!activeProfile();
    studio.parsed = null;
    return null;
  }
  studio.parsed = parsed;
  const keys = Object.keys(parsed);
  const profile = activeProfile();
  const dirty = !!profile && !sameCompactJson(parsed, keys, flagsOf(profile));
  studio.unsaved = dirty;
  setText('pack-chip', `${dirty ? 'Unsaved' : 'Valid'} · ${keys.length}`);
  chip.classList.remove('is-error');
  setText('pack-message', dirty ? MSG_DIRTY : MSG_IDLE);
  return parsed;
}

// The editor's spacing and its line height as styled; they never change, so they are read once
// the editor is laid out.
function editorBox(editor) {
  if (!studio.box && editor.clientHeight > 0) {
    const style = getComputedStyle(editor);
    const line = parseFloat(style.lineHeight);
    studio.box = {
      top: parseFloat(style.paddingTop) || 0,
      padding: (parseFloat(style.paddingTop) || 0) + (parseFloat(style.paddingBottom) || 0),
      line: Number.isFinite(line) && line > 0 ? line : 12 * 1.65,
    };
  }
  return studio.box || { top: 13, padding: 26, line: 12 * 1.65 };
}

// Distance between two lines of the editor. The layout engine rounds the line height to its own
// units, which adds up over thousands of lines, so it is taken from the text's laid-out height
// whenever the text is taller than the editor (the only time lines are drawn from an offset).
function linePitch(editor, box, total, height) {
  const full = total > 1 ? editor.scrollHeight : 0;
  return full > height ? (full - box.padding) / total : box.line;
}

// Redraws the highlight and the gutter for the lines around the editor's viewport and puts them
// under the editor's scroll position. One call is one re-highlight. Layout is read before
// anything is written, so the call never forces a layout of its own changes.
export function syncCode() {
  const { editor, highlight, gutter } = codeEls();
  const text = editor.value;
  const top = editor.scrollTop;
  const left = editor.scrollLeft;
  const height = editor.clientHeight;
  const box = editorBox(editor);
  const starts = [0];
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) starts.push(i + 1);
  const total = starts.length;
  const pitch = linePitch(editor, box, total, height);

  let first = 0;
  let last = Math.min(total, CODE_HIDDEN_LINES);
  if (height > 0) {
    const from = Math.max(0, top - box.top);
    first = Math.min(total - 1, Math.max(0, Math.floor(from / pitch) - CODE_MARGIN_LINES));
    last = Math.min(total, Math.floor((from + height) / pitch) + 1 + CODE_MARGIN_LINES);
  }
  const end = last < total ? starts[last] - 1 : text.length;
  highlight.innerHTML = `${highlightJson(text.slice(starts[first], end))}\n`;

  let numbers = '';
  for (let n = first; n < last; n++) {
    const line = text.slice(starts[n], n + 1 < total ? starts[n + 1] - 1 : text.length);
    const mark = lineMark(line, studio.parsed);
    numbers += `${n > first ? '\n' : ''}${mark ? `<span class="${mark}">${n + 1}</span>` : n + 1}`;
  }
  if (numbers !== studio.gutterText) {
    gutter.innerHTML = numbers;
    studio.gutterText = numbers;
  }

  studio.view = { first, last, total, pitch };
  placeCode(top, left);
}

// Moves the drawn lines to where the editor shows them.
function placeCode(top, left) {
  const dy = studio.view.first * studio.view.pitch - top;
  byId('code-highlight').style.setProperty('transform', `translate(${-left}px, ${dy}px)`);
  byId('code-gutter').style.setProperty('transform', `translateY(${dy}px)`);
}

// Scrolling moves the drawn lines, and redraws only when the viewport leaves them.
export function onEditorScroll() {
  const editor = byId('code-editor');
  const { first, last, total, pitch } = studio.view;
  const top = editor.scrollTop;
  const from = Math.max(0, top - editorBox(editor).top);
  const needFirst = Math.floor(from / pitch);
  const needLast = Math.min(total, Math.floor((from + editor.clientHeight) / pitch) + 1);
  if (needFirst >= first && needLast <= last) placeCode(top, editor.scrollLeft);
  else syncCode();
}

export function onEditorInput() {
  const profile = activeProfile();
  studio.draftFor = profile ? profile.id : null;
  validateEditor();
  syncCode();
}

// Whether the active profile has edits in the editor that are not saved.
export function hasUnsavedEdits() {
  const profile = activeProfile();
  return !!profile && studio.draftFor === profile.id && studio.unsaved;
}

// The flags as the user sees them: the editor's text while it holds unsaved edits (null when
// that text is not valid JSON), the saved profile's otherwise.
export function editedFlags() {
  return hasUnsavedEdits() ? validateEditor() : flagsOf(activeProfile());
}

const INDENT = '  ';

// Replaces the editor's text from `start` to `end` with `text` through the editing command, which
// keeps the undo history (one undo step) and raises the input event that validates and redraws.
// Where the command is missing the text is set directly, without undo.
function replaceRange(editor, start, end, text) {
  editor.setSelectionRange(start, end);
  if (document.execCommand && document.execCommand('insertText', false, text)) return;
  editor.setRangeText(text, start, end, 'end');
  onEditorInput();
}

// The start of the line holding `at`.
function lineStart(text, at) {
  return text.lastIndexOf('\n', at - 1) + 1;
}

// Enter: the new line starts with the current line's indentation, two spaces more after an
// opening brace or bracket.
function newLine(editor) {
  const text = editor.value;
  const start = editor.selectionStart;
  const from = lineStart(text, start);
  const indent = /^[ \t]*/.exec(text.slice(from, start))[0];
  const opens = /[{[]\s*$/.test(text.slice(from, start));
  replaceRange(editor, start, editor.selectionEnd, `\n${indent}${opens ? INDENT : ''}`);
}

// Tab and Shift+Tab on whole lines: each line of the selection moves by two spaces; the same
// lines stay selected.
function shiftLines(editor, outdent) {
  const text = editor.value;
  const selStart = editor.selectionStart;
  let selEnd = editor.selectionEnd;
  // A selection that ends at the start of a line does not take that line.
  if (selEnd > selStart && text[selEnd - 1] === '\n') selEnd -= 1;
  const from = lineStart(text, selStart);
  let to = text.indexOf('\n', selEnd);
  if (to < 0) to = text.length;
  const lines = text.slice(from, to).split('\n');
  const moved = lines.map((line) => {
    if (!outdent) return INDENT + line;
    const cut = /^ {1,2}|^\t/.exec(line);
    return cut ? line.slice(cut[0].length) : line;
  });
  const block = moved.join('\n');
  if (block === lines.join('\n')) return;
  const caret = Math.max(from, selStart + moved[0].length - lines[0].length);
  const hadSelection = selStart !== editor.selectionEnd;
  replaceRange(editor, from, to, block);
  if (lines.length > 1 || hadSelection) editor.setSelectionRange(from, from + block.length);
  else editor.setSelectionRange(caret, caret);
}

// Tab indents (two spaces in place of a selection within one line, whole lines otherwise),
// Shift+Tab outdents the lines, Enter keeps the indentation.
export function onEditorKeyDown(event) {
  if (event.ctrlKey || event.altKey || event.metaKey || event.isComposing) return;
  const editor = event.currentTarget;
  if (event.key === 'Enter' && !event.shiftKey) {
    event.preventDefault();
    newLine(editor);
    return;
  }
  if (event.key !== 'Tab') return;
  event.preventDefault();
  const text = editor.value;
  const multiLine = text.slice(editor.selectionStart, editor.selectionEnd).includes('\n');
  if (event.shiftKey || multiLine) shiftLines(editor, event.shiftKey);
  else replaceRange(editor, editor.selectionStart, editor.selectionEnd, INDENT);
}

// The whole text replaced as one edit, which Ctrl Z takes back.
export function replaceEditorText(text) {
  const editor = byId('code-editor');
  editor.focus();
  replaceRange(editor, 0, editor.value.length, text);
}

export function setEditorText(text) {
  byId('code-editor').value = text;
  onEditorInput();
}
