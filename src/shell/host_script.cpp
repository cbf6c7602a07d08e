#include "shell/host_script.hpp"

namespace kestrel::shell {

// Messages to the program are objects: {kind: "invoke", cmd, args: JSON text} or
// {kind: "window", op}. An invoke's answer is one string: "1" + the answer's JSON text, or
// "0" + the error string, which the promise rejects with unchanged.
//
// A press on a drag region only arms the drag; the window starts moving once the pointer moves
// with the button held. Starting the move on the press itself would hand the pointer to the
// window manager and swallow the page's double click (which toggles maximise).
std::string_view host_script() {
    return R"js((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.kestrelHost;
  if (!channel || window.kestrelHost) return;
  var post = channel.postMessage.bind(channel);

  function describe(e) {
    return String(e && e.message ? e.message : e);
  }

  function invoke(cmd, args) {
    var text;
    try {
      text = JSON.stringify(args === undefined || args === null ? {} : args);
    } catch (e) {
      return Promise.reject(describe(e));
    }
    if (typeof text !== 'string') text = '{}';
    return post({ kind: 'invoke', cmd: String(cmd), args: text }).then(function (answer) {
      if (typeof answer !== 'string' || answer.length === 0) throw 'The program did not answer ' + String(cmd) + '.';
      if (answer.charCodeAt(0) === 49) return JSON.parse(answer.substring(1));
      throw answer.substring(1);
    }, function (e) {
      throw describe(e);
    });
  }

  function windowOp(op) {
    return function () {
      return post({ kind: 'window', op: op }).then(function () {}, function () {});
    };
  }

  var host = {
    core: Object.freeze({ invoke: invoke }),
    window: Object.freeze({
      minimize: windowOp('minimize'),
      toggleMaximize: windowOp('toggleMaximize'),
      maximize: windowOp('maximize'),
      unmaximize: windowOp('unmaximize'),
      close: windowOp('close'),
      startDragging: windowOp('startDragging')
    })
  };
  Object.defineProperty(window, 'kestrelHost', { value: Object.freeze(host), enumerable: true });

  var INTERACTIVE = 'button, input, select, textarea, a';
  var armed = null;
  document.addEventListener('mousedown', function (e) {
    armed = null;
    if (e.button !== 0 || e.detail > 1) return;
    var target = e.target instanceof Element ? e.target : (e.target && e.target.parentElement);
    if (!target) return;
    var region = target.closest('[data-kestrel-drag]');
    if (!region) return;
    var control = target.closest(INTERACTIVE);
    if (control && region.contains(control)) return;
    armed = { x: e.screenX, y: e.screenY };
  }, true);
  document.addEventListener('mousemove', function (e) {
    if (!armed) return;
    if ((e.buttons & 1) === 0) { armed = null; return; }
    if (Math.abs(e.screenX - armed.x) + Math.abs(e.screenY - armed.y) < 3) return;
    armed = null;
    host.window.startDragging();
  }, true);
  document.addEventListener('mouseup', function () { armed = null; }, true);
})();
)js";
}

}  // namespace kestrel::shell
