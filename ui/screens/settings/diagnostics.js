// The "Diagnostics" plate: the program's report of what works on this machine, shown as a table
// by section, copied to the clipboard or saved to a file. The report is asked for with the home
// folder and user name already replaced, so what the table shows is exactly what leaves the
// machine when it is copied or saved.

import { byId, esc } from '../../core/dom.js';
import { api } from '../../core/host.js';
import { toast, toastError } from '../../core/toast.js';

const STATES = { ok: 'is-ok', failed: 'is-failed', none: 'is-none' };
const MARKS = { ok: '✓', failed: '✗', none: '—' };

const run = { busy: null, report: null, started: 0, timer: 0 };

const list = (value) => (Array.isArray(value) ? value : []);
const text = (value) => (value === null || value === undefined ? '' : String(value));

function checkRow(check) {
  const state = Object.prototype.hasOwnProperty.call(STATES, check.state) ? check.state : 'none';
  const mark = text(check.mark) || MARKS[state];
  const value = text(check.value);
  const detail = text(check.detail);
  return `<tr class="diag-check ${STATES[state]}" data-check="${esc(check.id)}">
  <td class="diag-mark" aria-label="${esc(state)}">${esc(mark)}</td>
  <th class="diag-label" scope="row">${esc(check.label)}</th>
  <td class="diag-value">${value ? `<span class="diag-found">${esc(value)}</span>` : ''}${detail ? `<span class="diag-detail">${esc(detail)}</span>` : ''}</td>
</tr>`;
}

function sectionBody(section) {
  const checks = list(section.checks);
  const failed = checks.filter((c) => c && c.state === 'failed').length;
  const tally = failed ? `<span class="diag-tally is-failed">${failed} failed</span>` : `<span class="diag-tally">${checks.length} checked</span>`;
  return `<tbody class="diag-section" data-section="${esc(section.id)}">
<tr class="diag-section-head"><th colspan="3" scope="rowgroup"><span>${esc(section.title)}</span>${tally}</th></tr>
${checks.map(checkRow).join('\n')}
</tbody>`;
}

function renderReport() {
  const root = byId('diag-report');
  const report = run.report;
  if (!report) {
    root.innerHTML = '<div class="empty-note">Run the checks to see what works on this machine: the window engine, graphics, the overlay and the game. Nothing is sent anywhere.</div>';
    return;
  }
  const sections = list(report.sections).filter((s) => s && list(s.checks).length);
  const failed = sections.reduce((n, s) => n + list(s.checks).filter((c) => c && c.state === 'failed').length, 0);
  byId('diag-note').textContent = failed ? `${failed} check${failed === 1 ? '' : 's'} failed` : 'Everything checked works';
  byId('diag-note').classList.toggle('is-failed', failed > 0);
  root.innerHTML = `<table class="diag-table"><colgroup><col class="diag-col-mark"><col class="diag-col-label"><col></colgroup>${sections.map(sectionBody).join('\n')}</table>`;
}

function showBusy(label) {
  run.busy = label;
  run.started = Date.now();
  const tick = () => {
    const seconds = Math.floor((Date.now() - run.started) / 1000);
    byId('diag-progress-text').textContent = seconds > 0 ? `${label} ${seconds} s` : label;
  };
  tick();
  clearInterval(run.timer);
  run.timer = setInterval(tick, 500);
  byId('diag-progress').hidden = false;
  renderButtons();
}

function endBusy() {
  run.busy = null;
  clearInterval(run.timer);
  byId('diag-progress').hidden = true;
  renderButtons();
}

function renderButtons() {
  const busy = run.busy !== null;
  byId('diag-run').disabled = busy;
  byId('diag-run-text').textContent = run.report ? 'Run again' : 'Run diagnostics';
  byId('diag-copy').disabled = busy || !run.report;
  byId('diag-save').disabled = busy;
  byId('settings-diagnostics').setAttribute('aria-busy', busy ? 'true' : 'false');
}

async function runDiagnostics() {
  if (run.busy) return;
  showBusy('Checking this machine…');
  try {
    run.report = await api('get_diagnostics', { redact: true });
  } catch (error) {
    toastError(error);
  } finally {
    endBusy();
  }
  renderReport();
}

// The clipboard of the web view when it offers one, else the document's copy command.
async function writeClipboard(value) {
  if (navigator.clipboard && typeof navigator.clipboard.writeText === 'function') {
    try {
      await navigator.clipboard.writeText(value);
      return true;
    } catch (_) {
      // Refused (no permission, page not focused): the older way below may still work.
    }
  }
  const area = document.createElement('textarea');
  area.value = value;
  area.setAttribute('readonly', '');
  area.className = 'copy-source';
  document.body.append(area);
  area.select();
  let copied = false;
  try {
    copied = document.execCommand('copy');
  } catch (_) {
    copied = false;
  }
  area.remove();
  return copied;
}

async function copyReport() {
  if (!run.report) return;
  const value = text(run.report.text);
  if (await writeClipboard(value)) toast('Copied diagnostics report');
  else toastError('Could not copy the report: the clipboard refused it');
}

async function saveReport() {
  if (run.busy) return;
  showBusy('Saving report…');
  try {
    const path = await api('save_diagnostics_report');
    if (typeof path === 'string' && path) toast(`Saved report to ${path}`);
  } catch (error) {
    toastError(error);
  } finally {
    endBusy();
  }
}

export function bindDiagnostics() {
  byId('diag-run').addEventListener('click', runDiagnostics);
  byId('diag-copy').addEventListener('click', copyReport);
  byId('diag-save').addEventListener('click', saveReport);
}

export function renderDiagnostics() {
  if (!byId('diag-report').firstElementChild) renderReport();
  renderButtons();
}
