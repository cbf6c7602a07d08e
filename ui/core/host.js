// The host bridge: `api(cmd, args)` calls the program through the shell's `kestrelHost`, or the
// browser sample when the page is opened alone. `startupCall` takes over boot.js's early answers.

import { clone } from './dom.js';

// The desktop shell injects `kestrelHost` before any page script runs.
export const host = (function detectHost() {
  const h = window.kestrelHost;
  return h && h.core && typeof h.core.invoke === 'function' ? h : null;
})();

// The sample is loaded only where there is no program to answer.
const sample = host ? null : import('./sample.js');

export function api(cmd, args) {
  const payload = args === undefined || args === null ? {} : args;
  if (host) {
    try {
      return Promise.resolve(host.core.invoke(cmd, payload));
    } catch (error) {
      return Promise.reject(error);
    }
  }
  const sent = clone(payload);
  return sample.then(({ mockInvoke }) => clone(mockInvoke(cmd, sent)));
}

// Several calls in one message to the program (the poll's: one wakeup of each side instead of
// one per call). calls: [[cmd, args], ...]; answers, in order, {ok: true, value} or
// {ok: false, error}. Where the host cannot send them together, each goes on its own.
export function apiAll(calls) {
  if (host && typeof host.core.invokeAll === 'function') {
    try {
      return Promise.resolve(host.core.invokeAll(calls.map(([cmd, args]) => [cmd, args === undefined || args === null ? {} : args])));
    } catch (error) {
      return Promise.reject(error);
    }
  }
  return Promise.all(calls.map(([cmd, args]) => api(cmd, args).then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, error: String(error) }),
  )));
}

// A poll tick's work is done: the Linux window's page process gives back the memory the engine
// freed meanwhile (its helper offers `kestrelPageProcessIdle`; elsewhere there is nothing to do).
export function pageIdle() {
  if (typeof window.kestrelPageProcessIdle === 'function') window.kestrelPageProcessIdle();
}

// The first refresh uses the answers to the calls boot.js sent while the page was loading;
// every later one (and any call boot.js did not send) asks the program again.
const startupAnswers = host && window.kestrelStartup ? window.kestrelStartup : null;

export function startupCall(cmd) {
  const early = startupAnswers ? startupAnswers.take(cmd) : undefined;
  return early !== undefined ? early : api(cmd);
}

export function hostWindow(operation) {
  if (!host || !host.window || typeof host.window[operation] !== 'function') return;
  try {
    const result = host.window[operation]();
    if (result && typeof result.catch === 'function') result.catch(() => {});
  } catch (_) {
    // A window operation that fails has nothing to report.
  }
}
