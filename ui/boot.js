// Sends the program's start-up calls as soon as the document starts, while the style sheet and
// the page script are still loading and being parsed. The page script takes the answers over
// once (see `startupCall` in core/host.js); a call it finds missing here it makes itself.
(function () {
  'use strict';
  var host = window.kestrelHost;
  if (!host || !host.core || typeof host.core.invoke !== 'function' || window.kestrelStartup) return;
  var calls = ['load_app_settings', 'scan_roblox_installs', 'get_system_status', 'get_roblox_activity',
    'get_dlss5_status', 'list_flag_packs', 'list_mods', 'list_backups'];
  var answers = new Map();
  calls.forEach(function (cmd) {
    var answer;
    try {
      answer = Promise.resolve(host.core.invoke(cmd, {}));
    } catch (error) {
      answer = Promise.reject(error);
    }
    // Handled by the page script; until then a failure is not reported as unhandled.
    answer.catch(function () {});
    answers.set(cmd, answer);
  });
  Object.defineProperty(window, 'kestrelStartup', {
    value: Object.freeze({
      take: function (cmd) {
        var answer = answers.get(cmd);
        answers.delete(cmd);
        return answer;
      },
    }),
  });
})();
