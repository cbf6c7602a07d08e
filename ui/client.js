// A plain page that exercises the program's bridge until the real interface replaces it.
'use strict';
(function () {
  var host = window.kestrelHost && window.kestrelHost.core && typeof window.kestrelHost.core.invoke === 'function'
    ? window.kestrelHost : null;
  var $ = function (id) { return document.getElementById(id); };
  var pill = false;

  function api(cmd, args) {
    return host ? host.core.invoke(cmd, args || {}) : Promise.reject('No host.');
  }

  function setPill(enabled) {
    if (enabled === pill) return;
    pill = enabled;
    $('app-window').hidden = enabled;
    $('pill-shell').hidden = !enabled;
    api('set_pill_mode', { enabled: enabled }).catch(function () {});
  }

  $('host-state').textContent = host ? 'The program answers through window.kestrelHost.' : 'No program bridge: plain browser.';
  $('win-pill').addEventListener('click', function () { setPill(true); });
  $('pill-expand').addEventListener('click', function () { setPill(false); });
  $('win-min').addEventListener('click', function () { if (host) host.window.minimize(); });
  $('win-max').addEventListener('click', function () { if (host) host.window.toggleMaximize(); });
  $('win-close').addEventListener('click', function () { if (host) host.window.close(); });
  document.querySelector('.topbar').addEventListener('dblclick', function (e) {
    if (!e.target.closest('button') && host) host.window.toggleMaximize();
  });
  document.addEventListener('keydown', function (e) {
    if (e.ctrlKey && e.shiftKey && (e.key === 'P' || e.key === 'p')) {
      e.preventDefault();
      setPill(!pill);
    }
  });

  var startup = ['load_app_settings', 'scan_roblox_installs', 'get_system_status', 'get_roblox_activity',
    'get_dlss5_status', 'list_flag_packs', 'list_mods', 'list_backups'];
  Promise.allSettled(startup.map(function (cmd) { return api(cmd); })).then(function (results) {
    var list = $('calls');
    results.forEach(function (r, i) {
      var li = document.createElement('li');
      li.className = r.status === 'fulfilled' ? 'ok' : 'err';
      li.textContent = startup[i] + ': ' + (r.status === 'fulfilled' ? 'answered' : String(r.reason));
      list.appendChild(li);
    });
  });

  setInterval(function () {
    Promise.all([api('get_roblox_activity'), api('get_dlss5_status')]).then(function () {
      $('poll').textContent = 'Last poll answered at ' + new Date().toLocaleTimeString() + '.';
    }, function (e) {
      $('poll').textContent = 'Last poll: ' + String(e);
    });
  }, 2000);
})();
