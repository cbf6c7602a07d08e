#include "shell/host_script.hpp"

#include <cstdint>
#include <random>
#include <string>

#include "shell/page_files.hpp"

namespace kestrel::shell {

namespace {

// Each transport opens the script's closure and defines for the shared part three functions and
// what its window draws:
//   call(cmd, argsText) -> Promise of the answer's value, rejected with the error string
//   callAll(listText)   -> Promise of the answers to several calls sent in one message
//                          (`[[cmd, args], ...]` as JSON text): an array of {ok, result} or
//                          {ok: false, error}, in order; rejected when the list was refused whole
//   post(op, arg)       -> sends a window operation; nothing comes back
//   traits              -> { backdropBlur }: whether a backdrop filter blurs what lies behind an
//                          element (the GTK window draws without a compositor and does not)
// and returns early when the page is not ours to serve.

// WebKitGTK: messages are objects, {kind: "invoke", cmd, args: JSON text, key},
// {kind: "invoke-all", calls: JSON text, key} or {kind: "window", op, key}. An invoke's reply is
// one string: "1" + the answer's JSON text, or "0" + the error string, which the promise rejects
// with unchanged. `key` is the window's sender
// key, held in this closure only (see webkit_host_script).
constexpr std::string_view kWebKitTransportHead = R"js((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.kestrelHost;
  if (!channel || window.kestrelHost) return;
  var key = ')js";

constexpr std::string_view kWebKitTransportTail = R"js(';
  var postMessage = channel.postMessage.bind(channel);
  function send(message) {
    message.key = key;
    return postMessage(message);
  }

  function answered(what) {
    return function (answer) {
      if (typeof answer !== 'string' || answer.length === 0) throw 'The program did not answer ' + what + '.';
      if (answer.charCodeAt(0) === 49) return JSON.parse(answer.substring(1));
      throw answer.substring(1);
    };
  }

  function call(cmd, text) {
    return send({ kind: 'invoke', cmd: cmd, args: text }).then(answered(cmd), function (e) {
      throw describe(e);
    });
  }

  function callAll(text) {
    return send({ kind: 'invoke-all', calls: text }).then(answered('the calls'), function (e) {
      throw describe(e);
    });
  }

  function post(op) {
    return send({ kind: 'window', op: op });
  }

  var traits = { backdropBlur: false };
)js";

// WebView2: messages are text, "invoke\n<id>\n<command as a JSON string>\n<arguments' JSON
// text>" or "window\n<op>[\n<arg>]". The program answers with JSON objects: {id, ok: true,
// result} or {id, ok: false, error}, and {frame: {resizable}} when the resize band comes and
// goes (it is off while the window is fixed or maximised).
constexpr std::string_view kWebView2TransportHead = R"js((function () {
  'use strict';
  var webview = window.chrome && window.chrome.webview;
  if (!webview || window.kestrelHost || location.origin !== ')js";

constexpr std::string_view kWebView2TransportTail = R"js(') return;
  var pending = new Map();
  var nextId = 1;
  var frame = { resizable: true };

  webview.addEventListener('message', function (e) {
    var d = e.data;
    if (!d || typeof d !== 'object') return;
    if (d.frame && typeof d.frame === 'object') {
      frame.resizable = d.frame.resizable === true;
      if (!frame.resizable) showEdge('');
      return;
    }
    var waiting = pending.get(d.id);
    if (!waiting) return;
    pending.delete(d.id);
    if (d.ok === true) waiting.resolve(d.result);
    else waiting.reject(typeof d.error === 'string' ? d.error : 'The program did not answer.');
  });

  function request(head, body) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        webview.postMessage(head + '\n' + id + '\n' + body);
      } catch (e) {
        pending.delete(id);
        reject(describe(e));
      }
    });
  }

  function call(cmd, text) {
    return request('invoke', JSON.stringify(cmd) + '\n' + text);
  }

  function callAll(text) {
    return request('invoke-all', text);
  }

  function post(op, arg) {
    webview.postMessage('window\n' + op + (arg ? '\n' + arg : ''));
    return Promise.resolve();
  }

  var traits = { backdropBlur: true };
)js";

// The host object and the drag regions, the same on every transport.
//
// A press on a drag region only arms the drag; the window starts moving once the pointer moves
// with the button held. Starting the move on the press itself would hand the pointer to the
// window manager and swallow the page's double click (which toggles maximise).
constexpr std::string_view kShared = R"js(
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
    return call(String(cmd), text);
  }

  // calls: [[cmd, args], ...]. Answers, in order, {ok: true, value} or {ok: false, error}.
  function invokeAll(calls) {
    var text;
    try {
      text = JSON.stringify(Array.prototype.map.call(calls, function (c) {
        return [String(c[0]), c[1] === undefined || c[1] === null ? {} : c[1]];
      }));
    } catch (e) {
      return Promise.reject(describe(e));
    }
    return callAll(text).then(function (answers) {
      if (!Array.isArray(answers)) throw 'The program did not answer the calls.';
      return answers.map(function (a) {
        return a && a.ok === true ? { ok: true, value: a.result }
          : { ok: false, error: a && typeof a.error === 'string' ? a.error : 'The program did not answer.' };
      });
    });
  }

  function windowOp(op) {
    return function () {
      return Promise.resolve(post(op)).then(function () {}, function () {});
    };
  }

  var host = {
    core: Object.freeze({ invoke: invoke, invokeAll: invokeAll }),
    window: Object.freeze({
      minimize: windowOp('minimize'),
      toggleMaximize: windowOp('toggleMaximize'),
      maximize: windowOp('maximize'),
      unmaximize: windowOp('unmaximize'),
      close: windowOp('close'),
      startDragging: windowOp('startDragging')
    }),
    traits: Object.freeze(traits)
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
)js";

// The resize band for a window whose web view covers it edge to edge: the pointer shows the
// resize shape over the band, and a press there hands the resize to the window. It is added
// before the drag listeners, so a press on the band never arms a drag.
constexpr std::string_view kResizeBandHead = R"js(
  var BAND = )js";

constexpr std::string_view kResizeBandTail = R"js(;
  var CURSORS = { n: 'ns-resize', s: 'ns-resize', e: 'ew-resize', w: 'ew-resize',
                  ne: 'nesw-resize', sw: 'nesw-resize', nw: 'nwse-resize', se: 'nwse-resize' };
  var shownEdge = '';
  function edgeAt(e) {
    if (!frame.resizable) return '';
    var w = window.innerWidth, h = window.innerHeight;
    var v = e.clientY < BAND ? 'n' : (e.clientY >= h - BAND ? 's' : '');
    var s = e.clientX < BAND ? 'w' : (e.clientX >= w - BAND ? 'e' : '');
    return v + s;
  }
  function showEdge(edge) {
    if (edge === shownEdge) return;
    shownEdge = edge;
    var root = document.documentElement;
    if (!root) return;
    if (edge) root.style.setProperty('cursor', CURSORS[edge], 'important');
    else root.style.removeProperty('cursor');
  }
  document.addEventListener('mousemove', function (e) {
    if (e.buttons === 0) showEdge(edgeAt(e));
  }, true);
  window.addEventListener('mouseout', function (e) {
    if (!e.relatedTarget) showEdge('');
  }, true);
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0) return;
    var edge = edgeAt(e);
    if (!edge) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    post('startResizing', edge);
  }, true);
)js";

constexpr std::string_view kClose = "})();\n";

std::string build(HostTransport transport, std::string_view sender_key) {
    std::string script;
    if (transport == HostTransport::WebKit) {
        script += kWebKitTransportHead;
        script += sender_key;
        script += kWebKitTransportTail;
        script += kShared;
    } else {
        script += kWebView2TransportHead;
        script += kSecurePageOrigin;
        script += kWebView2TransportTail;
        script += kResizeBandHead;
        script += std::to_string(kResizeBorder);
        script += kResizeBandTail;
        script += kShared;
    }
    script += kClose;
    return script;
}

}  // namespace

std::string_view host_script(HostTransport transport) {
    static const std::string webkit = build(HostTransport::WebKit, "");
    static const std::string webview2 = build(HostTransport::WebView2, "");
    return transport == HostTransport::WebKit ? webkit : webview2;
}

std::string webkit_host_script(std::string_view sender_key) {
    // The key goes into a script string: only letters and digits are kept.
    std::string key;
    for (char c : sender_key)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) key += c;
    return build(HostTransport::WebKit, key);
}

std::string new_sender_key() {
    std::random_device source;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string key;
    for (int i = 0; i < 8; ++i) {
        auto word = static_cast<std::uint32_t>(source());
        for (int j = 0; j < 4; ++j, word >>= 4) key += kDigits[word & 0xf];
    }
    return key;
}

bool is_sender_key(std::string_view expected, std::string_view given) {
    if (expected.empty() || given.size() != expected.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        differ |= static_cast<unsigned char>(expected[i] ^ given[i]);
    return differ == 0;
}

}  // namespace kestrel::shell
