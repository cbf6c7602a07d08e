// Kestrel Client — the page's behaviour. One strict-mode closure, run once after parsing.
// Everything the page knows comes from program commands through `api`; the page keeps one state
// object and renders by rewriting element text, attributes and child lists.
//
// Layout of this file:
//   constants and helpers · host bridge, api and the browser sample (mockState) · page state ·
//   theme · toasts · settings · screen modules (one per screen, each with its render hooks) ·
//   status bar and pill bar · navigation · pill view · refresh and poll · dialogs · keyboard ·
//   event binding · start-up
(function () {
  'use strict';

  // ------------------------------------------------------------------ constants

  const SCREENS = ['home', 'packs', 'dlss5', 'engine', 'mods', 'settings'];
  const DLSS5_STYLES = ['Natural', 'Cinematic', 'Soft'];
  const MOD_CATEGORIES = ['Fonts', 'Skyboxes', 'Cursors', 'Textures', 'Sounds', 'Interface'];

  const DEFAULT_SETTINGS = Object.freeze({
    targetMode: 'client_and_ixp',
    lockReadOnly: false,
    autoEnableDlss5: false,
    highCpuPriority: false,
    autoDeployMods: true,
    minimizeToPillOnLaunch: false,
    selectedInstallId: null,
    selectedPackId: null,
    customInstallDirs: [],
    enabledMods: MOD_CATEGORIES.slice(),
    baseTheme: 'carbon',
    accentTheme: 'crimson',
    reducedMotion: false,
    dlss5Style: 0,
    dlss5Intensity: 0.85,
    dlss5LocalTone: 1.0,
    dlss5LocalStructure: 1.0,
    dlss5SkinStructure: 1.0,
    dlss5AutoMask: true,
    dlss5PassCount: 1,
    dlss5RenderScale: 0.50,
  });

  // What the program answers where nothing is stored yet: its settings record (the program's base
  // theme is `graphite`, which the page shows as carbon), the three preset packs that seed an empty
  // pack store, and the library's categories. The browser sample answers from these, and a browser
  // test holds them against the program's own answers, so the two cannot drift apart.
  const PROGRAM_DEFAULTS = Object.freeze({
    settings: Object.freeze(Object.assign({}, DEFAULT_SETTINGS, { baseTheme: 'graphite' })),
    presetPacks: Object.freeze([
      {
        id: 'competitive-tsb', name: 'Competitive TSB', tag: 'PRESET',
        description: 'High-framerate Direct3D11 baseline tuned for low input latency in The Strongest Battlegrounds.',
        flags: { DFFlagTextureQualityOverrideEnabled: true, DFIntTaskSchedulerTargetFps: 240, DFIntTextureQualityOverride: 1, FFlagDebugGraphicsPreferD3D11: true, FFlagDisablePostFx: true, FIntRenderShadowIntensity: 0 },
      },
      {
        id: 'ultra-low-latency', name: 'Ultra Low Latency', tag: 'PERFORMANCE',
        description: 'Stripped lighting, minimal texture overhead, and aggressive frame pacing for maximum FPS.',
        flags: { DFFlagDebugRenderForceTechnologyVoxel: true, DFFlagTextureQualityOverrideEnabled: true, DFIntTaskSchedulerTargetFps: 999, DFIntTextureQualityOverride: 0, FFlagDebugGraphicsPreferD3D11: true, FFlagDisablePostFx: true, FFlagGlobalWindRendering: false, FIntDebugForceMSAASamples: 0, FIntRenderShadowIntensity: 0 },
      },
      {
        id: 'clean-visuals', name: 'Clean Visuals', tag: 'BALANCED',
        description: 'Crisp lighting and smooth frame cap without stripping visual clarity.',
        flags: { DFIntTaskSchedulerTargetFps: 165, FFlagDebugForceFutureIsBrightPhase3: true, FFlagDebugGraphicsPreferD3D11: true, FFlagDisablePostFx: false, FIntDebugForceMSAASamples: 2 },
      },
    ]),
    modKinds: Object.freeze({
      Fonts: 'Custom Typography (.ttf / .otf)',
      Skyboxes: '6-Face Sky & Presets (.tex / .png)',
      Cursors: 'Crosshair Studio & Pointer (.png)',
      Textures: 'Smooth Matte & Surface Overrides',
      Sounds: 'Death Sound & Audio Slots (.ogg / .mp3)',
      Interface: 'HUD & UI Icon Overrides (.png)',
    }),
  });

  const POLL_MS = 2000;
  const TAB_LEAVE_MS = 88;
  const TOAST_MS = 2600;
  const TOAST_LEAVE_MS = 110;

  // ------------------------------------------------------------------ small helpers

  const byId = (id) => document.getElementById(id);
  const all = (selector, root) => Array.from((root || document).querySelectorAll(selector));
  const clone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
  const nowSeconds = () => Math.floor(Date.now() / 1000);
  const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
  // Every 2D canvas of the page is kept in main memory: its pictures are small and painted now
  // and then, and a GPU-backed canvas costs the window's web engine a GL context of its own.
  const context2d = (canvas) => canvas.getContext('2d', { willReadFrequently: true });

  const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
  // Every name or text from the program that goes into markup passes through here.
  function esc(value) {
    if (value === null || value === undefined) return '';
    return String(value).replace(/[&<>"']/g, (c) => ESCAPES[c]);
  }

  function formatAgo(epochSeconds) {
    if (!epochSeconds) return '';
    const n = Math.max(0, Math.floor(nowSeconds() - Number(epochSeconds)));
    if (n < 60) return `${n}s ago`;
    if (n < 3600) return `${Math.floor(n / 60)}m ago`;
    if (n < 86400) return `${Math.floor(n / 3600)}h ago`;
    return `${Math.floor(n / 86400)}d ago`;
  }

  // Paints the filled part of a range track: the stylesheet reads --pct.
  function setSliderFill(input) {
    const min = Number(input.min === '' ? 0 : input.min);
    const max = Number(input.max === '' ? 100 : input.max);
    const value = Number(input.value);
    const pct = max <= min ? '0%' : `${(((value - min) / (max - min)) * 100).toFixed(1)}%`;
    input.style.setProperty('--pct', pct);
  }

  function errorText(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  // `versionHash` without its `version-` prefix, cut to `length` characters.
  function shortVersion(hash, length) {
    return String(hash || '').replace(/^version-/, '').slice(0, length);
  }

  function setText(id, text) {
    const el = byId(id);
    if (el && el.textContent !== text) el.textContent = text;
  }

  function setPressed(el, on) {
    el.setAttribute('aria-pressed', on ? 'true' : 'false');
  }

  function setChecked(el, on) {
    el.setAttribute('aria-checked', on ? 'true' : 'false');
  }

  // ------------------------------------------------------------------ host bridge and api

  // The desktop shell injects `kestrelHost` before any page script runs.
  const host = (function detectHost() {
    const h = window.kestrelHost;
    return h && h.core && typeof h.core.invoke === 'function' ? h : null;
  })();

  function api(cmd, args) {
    const payload = args === undefined || args === null ? {} : args;
    if (host) {
      try {
        return Promise.resolve(host.core.invoke(cmd, payload));
      } catch (error) {
        return Promise.reject(error);
      }
    }
    return new Promise((resolve) => resolve(clone(mockInvoke(cmd, clone(payload)))));
  }

  // The first refresh uses the answers to the calls boot.js sent while the page was loading;
  // every later one (and any call boot.js did not send) asks the program again.
  const startupAnswers = host && window.kestrelStartup ? window.kestrelStartup : null;

  function startupCall(cmd) {
    const early = startupAnswers ? startupAnswers.take(cmd) : undefined;
    return early !== undefined ? early : api(cmd);
  }

  function hostWindow(operation) {
    if (!host || !host.window || typeof host.window[operation] !== 'function') return;
    try {
      const result = host.window[operation]();
      if (result && typeof result.catch === 'function') result.catch(() => {});
    } catch (_) {
      // A window operation that fails has nothing to report.
    }
  }

  // ------------------------------------------------------------------ browser sample

  // Answers the commands when the page runs in an ordinary browser, so it can be laid out and
  // exercised without the program. Nothing in the running system depends on it.
  const mockState = createMockState();

  function createMockState() {
    const now = nowSeconds();
    const local = 'C:\\Users\\Player\\AppData\\Local';
    const dataDir = 'C:\\Users\\Player\\AppData\\Roaming\\KestrelClient';
    const install = (id, source, root, hash, modified) => ({
      id,
      source,
      versionHash: hash,
      versionDir: `${root}\\Versions\\${hash}`,
      exePath: `${root}\\Versions\\${hash}\\RobloxPlayerBeta.exe`,
      clientSettingsPath: `${root}\\Versions\\${hash}\\ClientSettings\\ClientAppSettings.json`,
      activeFlagCount: 0,
      modifiedEpoch: modified,
      isCustom: false,
    });
    const installs = [
      install('masterstrap-2c6fd5e0a4b1', 'Masterstrap', `${local}\\Masterstrap`, 'version-2c6fd5e0a4b14f2d', now - 3 * 86400),
      install('bloxstrap-9e1b77c3d05a', 'Bloxstrap', `${local}\\Bloxstrap`, 'version-9e1b77c3d05a4e18', now - 9 * 86400),
    ];
    // The presets as the program seeds them, two hours ago; the first is on the first installation.
    const packs = PROGRAM_DEFAULTS.presetPacks.map((p) => Object.assign(clone(p), { updatedAt: now - 7200 }));
    const competitive = clone(packs[0].flags);
    const file = (name, relPath, sizeBytes) => ({ name, relPath: relPath || name, sizeBytes, previewDataUrl: null });
    return {
      settings: clone(PROGRAM_DEFAULTS.settings),
      installs,
      disk: { [installs[0].versionDir]: clone(competitive), [installs[1].versionDir]: {} },
      stock: { [installs[0].versionDir]: 14 },
      dataDir,
      ixpPath: `${local}\\Roblox\\ClientSettings\\IxpSettings.json`,
      activity: {
        running: true,
        inGame: true,
        pid: 18244,
        memoryMb: 1842,
        placeId: '10449761463',
        universeId: '3808081382',
        gameName: 'The Strongest Battlegrounds',
        jobId: '5f2c7a1e-93b4-4d0e-a8f1-6c2b9e7d4a10',
        serverIp: '128.116.44.12',
        serverRegion: 'Frankfurt, Germany',
        joinEpoch: now - 1260,
        logFileName: '0.655.0.6550812_20250608T181204Z_Player_4B2D1_last.log',
        deniedFlagsCount: 2,
        deniedFlags: ['FFlagDebugForceFutureIsBrightPhase3', 'FIntRenderGrassDetailStrands'],
      },
      dlss5: {
        runtimeReady: true, active: false, attached: false, width: 0, height: 0, fps: 0,
        gpuName: 'NVIDIA GeForce RTX 4070', stateText: 'Ready · Standby', lastError: '',
      },
      packs,
      mods: {
        Fonts: [file('GothamBlack.ttf', null, 96412)],
        Skyboxes: [],
        Cursors: [file('ArrowCursor.png', null, 2214), file('ArrowFarCursor.png', null, 2214)],
        Textures: [],
        Sounds: [file('ouch.ogg', null, 18320)],
        Interface: [],
      },
      backups: [
        { fileName: `ClientAppSettings_${now - 5400}.json`, kind: 'ClientAppSettings', path: `${dataDir}\\backups\\ClientAppSettings_${now - 5400}.json`, flagCount: 6, modifiedEpoch: now - 5400, flags: clone(competitive) },
        { fileName: `IxpSettings_${now - 93000}.json`, kind: 'IXP Cache', path: `${dataDir}\\backups\\IxpSettings_${now - 93000}.json`, flagCount: 4, modifiedEpoch: now - 93000, flags: { DFIntTaskSchedulerTargetFps: 165, FFlagDebugGraphicsPreferD3D11: true, FFlagDisablePostFx: false, FIntDebugForceMSAASamples: 2 } },
      ],
    };
  }

  function sortedFlags(flags) {
    const out = {};
    Object.keys(flags || {}).sort().forEach((key) => { out[key] = flags[key]; });
    return out;
  }

  function mockWrite(m, versionDir, flags, targetMode) {
    const previous = m.disk[versionDir];
    const stamp = nowSeconds();
    let backupPath = null;
    if (previous && Object.keys(previous).length) {
      backupPath = `${m.dataDir}\\backups\\ClientAppSettings_${stamp}.json`;
      m.backups.unshift({ fileName: `ClientAppSettings_${stamp}.json`, kind: 'ClientAppSettings', path: backupPath, flagCount: Object.keys(previous).length, modifiedEpoch: stamp, flags: clone(previous) });
      m.backups = m.backups.slice(0, 12);
    }
    m.disk[versionDir] = sortedFlags(flags);
    return {
      appliedCount: Object.keys(flags || {}).length,
      clientSettingsWritten: `${versionDir}\\ClientSettings\\ClientAppSettings.json`,
      ixpWritten: targetMode === 'client_and_ixp' ? m.ixpPath : null,
      backupPath,
    };
  }

  function mockModSummary(name, files) {
    if (!files.length) return 'Not customized';
    if (name === 'Skyboxes') return `${files.length} sky face${files.length === 1 ? '' : 's'} loaded`;
    if (files.length === 1) return files[0].name;
    return `${files[0].name} + ${files.length - 1} more`;
  }

  function mockInvoke(cmd, args) {
    const m = mockState;
    const category = args && MOD_CATEGORIES.includes(args.category) ? args.category : null;
    switch (cmd) {
      case 'load_app_settings':
        return m.settings;
      case 'save_app_settings':
        m.settings = Object.assign(clone(PROGRAM_DEFAULTS.settings), args.settings);
        return m.settings;
      case 'get_system_status':
        return {
          robloxRunning: !!m.activity.running,
          ixpPath: m.ixpPath,
          ixpExists: true,
          ixpReadOnly: !!m.settings.lockReadOnly,
          dataDir: m.dataDir,
          backupCount: m.backups.length,
        };
      case 'set_pill_mode':
        return !!args.enabled;
      case 'open_local_folder':
        return null;
      case 'scan_roblox_installs':
        return m.installs.map((i) => Object.assign({}, i, { activeFlagCount: Object.keys(m.disk[i.versionDir] || {}).length }));
      case 'pick_roblox_install':
        return null;
      case 'remove_custom_install':
        m.installs = m.installs.filter((i) => !(i.isCustom && i.versionDir === args.versionDir));
        return null;
      case 'launch_roblox_client':
        return 4242;
      case 'set_roblox_priority':
        return !!args.high;
      case 'close_roblox_client':
        Object.assign(m.activity, { running: false, inGame: false, pid: null, memoryMb: 0 });
        return null;
      case 'rejoin_roblox_server':
        return null;
      case 'get_roblox_activity':
        return m.activity;
      case 'list_flag_packs':
        return m.packs.slice().sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
      case 'save_flag_pack': {
        const pack = Object.assign({}, args.pack);
        pack.id = String(pack.id || '').replace(/[^A-Za-z0-9_-]/g, '');
        pack.flags = sortedFlags(pack.flags);
        pack.updatedAt = nowSeconds();
        const at = m.packs.findIndex((p) => p.id === pack.id);
        if (at >= 0) m.packs[at] = pack; else m.packs.push(pack);
        return pack;
      }
      case 'delete_flag_pack':
        m.packs = m.packs.filter((p) => p.id !== args.id);
        return null;
      case 'export_flag_pack':
        return null;
      case 'apply_flag_pack':
        return mockWrite(m, args.versionDir, args.flags, args.targetMode);
      case 'read_active_flags':
        return m.disk[args.versionDir] || {};
      case 'reset_active_flags':
        m.disk[args.versionDir] = {};
        return 'Cleared active ClientAppSettings.json and unlocked read-only flags.';
      case 'list_backups':
        return m.backups.map(({ flags, ...entry }) => entry);
      case 'restore_backup': {
        const entry = m.backups.find((b) => b.path === args.backupPath);
        return mockWrite(m, args.versionDir, entry ? entry.flags : {}, args.targetMode);
      }
      case 'list_mods': {
        const enabled = (m.settings.enabledMods || []).map((n) => String(n).toLowerCase());
        return MOD_CATEGORIES.map((name) => ({
          name,
          kind: PROGRAM_DEFAULTS.modKinds[name],
          path: `${m.dataDir}\\mods\\${name}`,
          fileCount: m.mods[name].length,
          enabled: enabled.includes(name.toLowerCase()),
          summary: mockModSummary(name, m.mods[name]),
        }));
      }
      case 'list_mod_files':
        return category ? m.mods[category] : [];
      case 'pick_mod_files_dialog':
        return [];
      case 'save_mod_bytes': {
        if (!category) return null;
        if (args.replaceCategory) m.mods[category] = [];
        const relPath = String(args.relPath || '').replace(/\\/g, '/');
        const name = relPath.split('/').pop();
        const ext = name.split('.').pop().toLowerCase();
        const type = { png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', webp: 'image/webp' }[ext];
        const data = String(args.dataBase64 || '');
        const entry = {
          name,
          relPath,
          sizeBytes: Math.floor((data.replace(/=+$/, '').length * 3) / 4),
          previewDataUrl: type ? `data:${type};base64,${data}` : null,
        };
        m.mods[category] = m.mods[category].filter((f) => f.relPath !== relPath).concat(entry);
        return relPath;
      }
      case 'read_mod_file_base64':
        return '';
      case 'delete_mod_file':
        if (category) m.mods[category] = m.mods[category].filter((f) => f.relPath !== args.relPath);
        return null;
      case 'clear_mod_category':
        if (category) m.mods[category] = [];
        return null;
      case 'save_dds_rgba': {
        if (!category) return null;
        const relPath = String(args.relPath || '').replace(/\\/g, '/');
        const entry = {
          name: relPath.split('/').pop(),
          relPath,
          sizeBytes: 128 + (Number(args.width) || 0) * (Number(args.height) || 0) * 4,
          previewDataUrl: args.previewPngBase64 ? `data:image/png;base64,${args.previewPngBase64}` : null,
        };
        m.mods[category] = m.mods[category].filter((f) => f.relPath !== relPath).concat(entry);
        return null;
      }
      case 'deploy_mods': {
        const wanted = (args.enabledCategories || []).map((n) => String(n).toLowerCase());
        let deployed = 0;
        const applied = [];
        (args.enabledCategories || []).forEach((asked) => {
          const name = MOD_CATEGORIES.find((c) => c.toLowerCase() === String(asked).toLowerCase());
          if (name && m.mods[name].length) {
            deployed += m.mods[name].length;
            applied.push(asked);
          }
        });
        const backedUp = wanted.length ? deployed : 0;
        m.stock[args.versionDir] = (m.stock[args.versionDir] || 0) + backedUp;
        return { deployedFiles: deployed, categoriesApplied: applied, stockBackedUp: backedUp };
      }
      case 'restore_stock_assets': {
        const restored = m.stock[args.versionDir] || 0;
        m.stock[args.versionDir] = 0;
        return restored;
      }
      case 'get_stock_backup_count':
        return m.stock[args.versionDir] || 0;
      case 'get_dlss5_status':
        return m.dlss5;
      case 'download_dlss5_runtime':
        m.dlss5.runtimeReady = true;
        if (!m.dlss5.active) m.dlss5.stateText = 'Ready · Standby';
        return m.dlss5;
      case 'start_dlss5':
        Object.assign(m.dlss5, { active: true, attached: true, width: 1920, height: 1080, fps: 143.6, stateText: 'Running', lastError: '' });
        return m.dlss5;
      case 'update_dlss5':
        return null;
      case 'stop_dlss5':
        Object.assign(m.dlss5, { active: false, attached: false, width: 0, height: 0, fps: 0, stateText: 'Standby' });
        return m.dlss5;
      default:
        return null;
    }
  }

  // ------------------------------------------------------------------ page state

  const state = {
    tab: 'home',
    pillMode: false,
    installs: [],
    selectedInstallId: null,
    packs: [],
    selectedPackId: null,
    mods: [],
    backups: [],
    stockBackupCount: 0,
    status: null,
    activity: null,
    dlss5: null,
    settings: clone(DEFAULT_SETTINGS),
    qfIndex: 0,
    catalogCat: 'All',
    auditView: 'diff',
    wipeRatio: 0.52,
    tabTimer: null,
  };

  function activeInstall() {
    return state.installs.find((i) => i.id === state.selectedInstallId) || state.installs[0] || null;
  }

  function activeProfile() {
    return state.packs.find((p) => p.id === state.selectedPackId) || state.packs[0] || null;
  }

  // Keeps a still-listed selection; otherwise the saved id when listed, else the first, else none.
  function reselect(current, saved, list) {
    if (current !== null && current !== undefined && list.some((x) => x.id === current)) return current;
    if (saved !== null && saved !== undefined && list.some((x) => x.id === saved)) return saved;
    return list.length ? list[0].id : null;
  }

  function profileFps(profile) {
    const flags = profile && isObject(profile.flags) ? profile.flags : {};
    if (!Object.prototype.hasOwnProperty.call(flags, 'DFIntTaskSchedulerTargetFps')) return 240;
    const fps = Number(flags.DFIntTaskSchedulerTargetFps);
    return Number.isFinite(fps) ? fps : 240;
  }

  function shortGameName(name) {
    return name === 'The Strongest Battlegrounds' ? 'TSB' : String(name || '');
  }

  // ------------------------------------------------------------------ theme

  function normalizedBase(value) {
    if (value === 'midnight') return 'midnight';
    if (value === 'obsidian' || value === 'black') return 'obsidian';
    return 'carbon';
  }

  function accentOf(settings) {
    return settings.accentTheme ? String(settings.accentTheme) : 'crimson';
  }

  function applyTheme() {
    const root = document.documentElement;
    root.setAttribute('data-base-theme', normalizedBase(state.settings.baseTheme));
    root.setAttribute('data-accent-theme', accentOf(state.settings));
    document.body.classList.toggle('reduced-motion', state.settings.reducedMotion === true);
  }

  const reducedMotion = () => state.settings.reducedMotion === true;

  // ------------------------------------------------------------------ toasts

  function toast(text) {
    if (state.pillMode) return;
    const stack = byId('toast-stack');
    const item = document.createElement('div');
    item.className = 'toast';
    const dot = document.createElement('span');
    dot.className = 'toast-dot';
    const label = document.createElement('span');
    label.textContent = String(text);
    item.append(dot, label);
    stack.append(item);
    setTimeout(() => {
      item.classList.add('is-leaving');
      setTimeout(() => item.remove(), TOAST_LEAVE_MS);
    }, TOAST_MS);
  }

  // ------------------------------------------------------------------ settings

  // Merges a patch, shows it at once, then saves the whole record. The saved answer replaces the
  // page's settings; a failed save keeps the merged settings and says nothing.
  function persistSettings(patch) {
    state.settings = Object.assign({}, state.settings, patch);
    applyTheme();
    return api('save_app_settings', { settings: state.settings }).then(
      (saved) => {
        if (isObject(saved)) {
          state.settings = Object.assign({}, DEFAULT_SETTINGS, saved);
          applyTheme();
        }
        return true;
      },
      () => false,
    );
  }

  // ------------------------------------------------------------------ screens
  //
  // Each screen is a module with hooks called by the shell:
  //   bind()      once at start-up
  //   render()    every full render (after a refresh or a user operation)
  //   live()      after every poll tick (activity and DLSS 5 status changed)
  //   enter()     when the screen becomes visible
  // The static markup of a screen stays as it is until its module renders it.

  const screens = {};

  // ================================================================== Overview, Engine screen,
  // installations, game process and the launch flow. `screens.home` also renders the Settings
  // screen's installation list and process row, `screens.engine` the Engine screen.
  //
  // Operations other parts of the page call:
  //   screens.home.launch()                 the whole launch flow
  //   screens.home.rejoin()                 rejoin the activity's server (with its toast)
  //   screens.home.copyLink()               copy the server link
  //   screens.home.closeGame()              close the game client
  //   screens.home.browseInstall()          pick an installation with the file dialog
  //   screens.home.selectInstall(id, fromSettings)
  //   screens.home.removeInstall(id)        remove a custom installation
  //   screens.home.toggleIxp() / toggleLock() / togglePriority()

  // One block, so that the helpers below stay private to this region.
  {
    const PILL_DELAY_MS = 350;
    const LAUNCH_REFRESH_MS = 1500;
    const FPS_FLAG = 'DFIntTaskSchedulerTargetFps';
    const RENDERER_FLAGS = { D3D11: 'FFlagDebugGraphicsPreferD3D11', Vulkan: 'FFlagDebugGraphicsPreferVulkan', OpenGL: 'FFlagDebugGraphicsPreferOpenGL' };
    const RENDERER_NAMES = { D3D11: 'Direct3D 11', Vulkan: 'Vulkan', OpenGL: 'OpenGL' };
    const LIGHTING_FLAGS = {
      voxel: 'DFFlagDebugRenderForceTechnologyVoxel',
      shadowmap: 'FFlagDebugForceFutureIsBrightPhase2',
      future: 'FFlagDebugForceFutureIsBrightPhase3',
    };
    const TELEMETRY_FLAGS = [
      'FFlagDebugDisableTelemetryEphemeralCounter',
      'FFlagDebugDisableTelemetryEphemeralStat',
      'FFlagDebugDisableTelemetryEventIngest',
      'FFlagDebugDisableTelemetryPoint',
    ];

    const hasFlag = (flags, key) => Object.prototype.hasOwnProperty.call(flags, key);

    function profileFlags(profile) {
      return profile && isObject(profile.flags) ? profile.flags : {};
    }

    // The game client reads "True"/"true" as well as JSON true; "False" must not count as on.
    function isTrueValue(value) {
      if (value === true) return true;
      return typeof value === 'string' && value.trim().toLowerCase() === 'true';
    }

    function isNumericZero(value) {
      if (typeof value === 'number') return value === 0;
      return typeof value === 'string' && value.trim() !== '' && Number(value) === 0;
    }

    // The profile's frame-rate value as stored, 240 when absent: the ruler compares it as a number,
    // the frame-cap buttons as text.
    function frameRateValue(profile) {
      const flags = profileFlags(profile);
      return hasFlag(flags, FPS_FLAG) ? flags[FPS_FLAG] : 240;
    }

    function rendererOf(flags) {
      if (isTrueValue(flags[RENDERER_FLAGS.Vulkan])) return 'Vulkan';
      if (isTrueValue(flags[RENDERER_FLAGS.OpenGL])) return 'OpenGL';
      return 'D3D11';
    }

    function lightingOf(flags) {
      if (isTrueValue(flags[LIGHTING_FLAGS.voxel])) return 'voxel';
      if (isTrueValue(flags[LIGHTING_FLAGS.future])) return 'future';
      if (isTrueValue(flags[LIGHTING_FLAGS.shadowmap])) return 'shadowmap';
      return 'auto';
    }

    const ixpOn = () => state.settings.targetMode === 'client_and_ixp';
    const lockOn = () => state.settings.lockReadOnly === true;
    const priorityOn = () => state.settings.highCpuPriority === true;
    const currentActivity = () => (isObject(state.activity) ? state.activity : {});
    const hasValue = (value) => value !== null && value !== undefined && value !== '';
    const flagCount = (profile) => Object.keys(profileFlags(profile)).length;
    const plural = (n, one, many) => (Number(n) === 1 ? one : many);

    // Every engine control and the ruler: a change to the active profile's flags.
    const FLAG_CONTROLS = {
      fps(flags, value) { flags[FPS_FLAG] = Number(value); },
      api(flags, value) {
        Object.values(RENDERER_FLAGS).forEach((key) => { delete flags[key]; });
        flags[`FFlagDebugGraphicsPrefer${value}`] = true;
      },
      lighting(flags, value) {
        Object.values(LIGHTING_FLAGS).forEach((key) => { delete flags[key]; });
        if (LIGHTING_FLAGS[value]) flags[LIGHTING_FLAGS[value]] = true;
      },
      msaa(flags, value) { flags.FIntDebugForceMSAASamples = Number(value); },
      postfx(flags) { flags.FFlagDisablePostFx = !isTrueValue(flags.FFlagDisablePostFx); },
      shadows(flags) {
        if (isNumericZero(flags.FIntRenderShadowIntensity)) delete flags.FIntRenderShadowIntensity;
        else flags.FIntRenderShadowIntensity = 0;
      },
      textures(flags) {
        const on = !isTrueValue(flags.DFFlagTextureQualityOverrideEnabled);
        flags.DFFlagTextureQualityOverrideEnabled = on;
        if (on) flags.DFIntTextureQualityOverride = 1;
        else delete flags.DFIntTextureQualityOverride;
      },
      telemetry(flags) {
        const on = TELEMETRY_FLAGS.every((key) => flags[key] === true);
        TELEMETRY_FLAGS.forEach((key) => {
          if (on) delete flags[key];
          else flags[key] = true;
        });
      },
      altenter(flags) {
        if (flags.FFlagHandleAltEnterFullscreenManually === false) delete flags.FFlagHandleAltEnterFullscreenManually;
        else flags.FFlagHandleAltEnterFullscreenManually = false;
      },
    };

    function changeFlag(control, value) {
      screens.packs.changeFlags((flags) => FLAG_CONTROLS[control](flags, value));
    }

    // A switch lights its row with it.
    function setSwitch(id, on) {
      const sw = byId(id);
      setChecked(sw, on);
      const row = sw.closest('.switch-row');
      if (row) row.classList.toggle('is-live', on);
    }

    function el(tag, className, text) {
      const node = document.createElement(tag);
      if (className) node.className = className;
      if (text !== undefined) node.textContent = text;
      return node;
    }

    function rowMain(title, sub) {
      const main = el('span', 'row-main');
      main.append(el('span', 'row-title', title), el('span', 'row-sub', sub));
      return main;
    }

    function microButton(label, action) {
      const button = el('button', 'btn-micro', label);
      button.type = 'button';
      button.dataset.action = action;
      return button;
    }

    function activeTag() {
      return el('span', 'row-tag', 'ACTIVE');
    }

    function sessionTexts(activity) {
      const region = activity.serverRegion ? ` · ${activity.serverRegion}` : '';
      const hasPlace = hasValue(activity.placeId);
      const hasJob = hasValue(activity.jobId);
      if (activity.inGame) {
        const memory = Number(activity.memoryMb) ? ` · ${activity.memoryMb} MB` : '';
        return { live: true, text: `LIVE · ${activity.gameName}${region}${memory}`, rejoin: true, copy: hasJob };
      }
      if (activity.running) {
        return { live: true, text: `Roblox Active · PID ${activity.pid} · ${activity.memoryMb || 0} MB`, rejoin: hasPlace, copy: hasJob };
      }
      let text;
      const install = activeInstall();
      if (hasPlace) text = `Last: ${activity.gameName}${region}`;
      else if (install) text = `Ready · ${install.source} (${install.activeFlagCount || 0} flags on disk)`;
      else text = 'No Roblox installation detected';
      return { live: false, text, rejoin: hasPlace, copy: false };
    }

    screens.home = {
      bind() {
        byId('btn-copy-link').addEventListener('click', () => screens.home.copyLink());
        byId('btn-rejoin').addEventListener('click', () => screens.home.rejoin());
        byId('install-picker').addEventListener('change', (event) => screens.home.selectInstall(event.target.value, false));
        byId('btn-browse-install').addEventListener('click', () => screens.home.browseInstall());
        byId('btn-launch').addEventListener('click', () => screens.home.launch());
        byId('btn-apply').addEventListener('click', () => screens.packs.applyActive());

        byId('home-import').addEventListener('click', () => screens.packs.openImport());
        const nameInput = byId('home-new-profile');
        byId('home-create-profile').addEventListener('click', () => screens.packs.createProfile(nameInput));
        nameInput.addEventListener('keydown', (event) => {
          if (event.key !== 'Enter') return;
          event.preventDefault();
          screens.packs.createProfile(nameInput);
        });
        byId('home-profile-list').addEventListener('click', (event) => {
          const row = event.target.closest('.list-row[data-id]');
          if (!row) return;
          screens.packs.selectProfile(row.dataset.id);
          const button = event.target.closest('button[data-action]');
          if (button && button.dataset.action === 'edit') switchTab('packs');
        });

        all('#home-fps-ruler .ruler-btn').forEach((button) => {
          button.addEventListener('click', () => changeFlag('fps', button.dataset.fps));
        });
        byId('home-ixp-switch').addEventListener('click', () => screens.home.toggleIxp());
        byId('home-priority-switch').addEventListener('click', () => screens.home.togglePriority());
        byId('tile-audit').addEventListener('click', () => {
          screens.packs.openAudit(Number(currentActivity().deniedFlagsCount) > 0 ? 'denied' : 'diff');
        });

        // Settings: installations and the game process.
        byId('installs-rescan').addEventListener('click', async () => {
          if (await refreshBackend()) toast(`${state.installs.length} install(s) found`);
        });
        byId('installs-browse').addEventListener('click', () => screens.home.browseInstall());
        byId('installs-list').addEventListener('click', (event) => {
          const row = event.target.closest('.list-row[data-id]');
          if (!row) return;
          const button = event.target.closest('button[data-action]');
          if (button && button.dataset.action === 'remove') screens.home.removeInstall(row.dataset.id);
          else screens.home.selectInstall(row.dataset.id, true);
        });
        byId('btn-close-game').addEventListener('click', () => screens.home.closeGame());
      },

      render() {
        const profile = activeProfile();
        const install = activeInstall();
        const flags = profileFlags(profile);

        // Launch deck.
        setText('launch-title', profile ? String(profile.name) : 'No profile');
        const fps = frameRateValue(profile);
        setText('fact-fps', Number(fps) >= 999 ? 'Unlimited FPS' : `${fps} FPS`);
        setText('fact-renderer', RENDERER_NAMES[rendererOf(flags)]);
        setText('fact-delivery', ixpOn() ? 'IXP + ClientSettings' : 'ClientSettings only');
        byId('fact-delivery').classList.toggle('is-live', ixpOn());
        setText('fact-count', `${flagCount(profile)} Flags`);
        renderPicker(install);

        // Profile strip.
        setText('home-disk-count', `${install ? install.activeFlagCount || 0 : 0} on disk`);
        const list = byId('home-profile-list');
        list.replaceChildren(...state.packs.map((pack) => {
          const active = profile !== null && pack.id === profile.id;
          const row = el('div', active ? 'list-row is-selected' : 'list-row');
          row.dataset.id = pack.id;
          row.append(rowMain(String(pack.name), `${flagCount(pack)} flags`));
          row.append(active ? activeTag() : microButton('Use', 'use'), microButton('Edit', 'edit'));
          return row;
        }));

        // Frame & Delivery.
        setText('home-fps-readout', Number(fps) >= 999 ? 'Unlimited' : `${fps} FPS`);
        all('#home-fps-ruler .ruler-btn').forEach((button) => setPressed(button, Number(button.dataset.fps) === Number(fps)));
        setSwitch('home-ixp-switch', ixpOn());
        setText('home-ixp-sub', ixpOn() ? 'ClientAppSettings + IxpSettings' : 'ClientAppSettings only');
        setSwitch('home-priority-switch', priorityOn());

        // Client Health: mods and snapshots (the audit tile follows the activity).
        const mods = Array.isArray(state.mods) ? state.mods : [];
        const files = mods.reduce((sum, m) => sum + (Number(m.fileCount) || 0), 0);
        const enabled = mods.filter((m) => m.enabled === true && Number(m.fileCount) > 0).length;
        setText('tile-mods-badge', String(files));
        setText('tile-mods-sub', files === 0 ? '0 files · drop into folders' : `${files} ${plural(files, 'file', 'files')} · ${enabled} enabled`);
        const snapshots = state.backups.length;
        setText('tile-snapshots-badge', String(snapshots));
        setText('tile-snapshots-sub', `${snapshots} ${plural(snapshots, 'snapshot', 'snapshots')} ready`);

        renderInstallList(install);
        screens.home.live();
      },

      live() {
        const activity = currentActivity();
        const session = sessionTexts(activity);
        byId('session-badge').classList.toggle('is-live', session.live);
        byId('session-dot').classList.toggle('is-live', session.live);
        setText('session-text', session.text);
        byId('session-text').title = session.text;
        byId('btn-rejoin').hidden = !session.rejoin;
        byId('btn-copy-link').hidden = !session.copy;

        const denied = Number(activity.deniedFlagsCount) || 0;
        setText('tile-audit-badge', String(denied));
        setText('tile-audit-sub', denied > 0 ? `${denied} denied in Player log` : '0 denied · Click for Disk Diff');
        byId('tile-audit').classList.toggle('is-warn', denied > 0);

        const running = activity.running === true;
        setText('process-text', running ? `PID ${activity.pid} · ${activity.memoryMb || 0} MB` : 'Not running');
        byId('btn-close-game').hidden = !running;
      },

      enter() { screens.dlss5.redrawPreviews(); },

      async launch() {
        const install = activeInstall();
        if (!install) {
          toast('Select a Roblox installation first');
          return;
        }
        if (!(await screens.packs.applyActive())) return;
        if (state.settings.autoDeployMods === true) await screens.mods.deploy(true);
        const dlss5 = state.dlss5;
        if (state.settings.autoEnableDlss5 === true && dlss5 && dlss5.runtimeReady && !dlss5.active) {
          try {
            state.dlss5 = await api('start_dlss5', { config: screens.dlss5.config() });
            renderLive();
          } catch (_) {
            // The overlay stays as it was; the launch goes on without it.
          }
        }
        try {
          await api('launch_roblox_client', { exePath: install.exePath, highPriority: priorityOn() });
        } catch (error) {
          toast(errorText(error));
          return;
        }
        toast(`Launched ${install.source}`);
        if (state.settings.minimizeToPillOnLaunch === true) setTimeout(() => setPillMode(true), PILL_DELAY_MS);
        setTimeout(() => refreshBackend(), LAUNCH_REFRESH_MS);
      },

      async rejoin() {
        const activity = currentActivity();
        if (!hasValue(activity.placeId)) return;
        try {
          await api('rejoin_roblox_server', { placeId: String(activity.placeId), jobId: hasValue(activity.jobId) ? String(activity.jobId) : null });
          toast(`Rejoining ${activity.gameName}`);
        } catch (error) {
          toast(errorText(error));
        }
      },

      async copyLink() {
        const activity = currentActivity();
        if (!hasValue(activity.placeId) || !hasValue(activity.jobId)) return;
        // Both ids come from the game's log: encoded, so neither can add parameters to the link.
        const link = `roblox://experiences/start?placeId=${encodeURIComponent(activity.placeId)}&gameInstanceId=${encodeURIComponent(activity.jobId)}`;
        try {
          if (!navigator.clipboard || typeof navigator.clipboard.writeText !== 'function') throw new Error('no clipboard');
          await navigator.clipboard.writeText(link);
          toast('Copied server link');
        } catch (_) {
          toast(link);
        }
      },

      async closeGame() {
        let closed;
        try {
          closed = await api('close_roblox_client');
        } catch (error) {
          toast(errorText(error));
          return;
        }
        const refreshed = await refreshBackend();
        // The program answers false when it could not end the game; say so rather than "Closed".
        if (closed === false && refreshed && currentActivity().running === true) toast('Could not close Roblox');
        else toast('Closed Roblox');
      },

      async browseInstall() {
        let picked;
        try {
          picked = await api('pick_roblox_install');
        } catch (error) {
          toast(errorText(error));
          return;
        }
        if (!isObject(picked) || !hasValue(picked.id)) return;
        state.selectedInstallId = picked.id;
        if (await refreshBackend()) toast(`Selected ${picked.source}`);
      },

      async selectInstall(id, fromSettings) {
        if (!hasValue(id)) return;
        const install = state.installs.find((i) => i.id === id);
        if (!install) return;
        state.selectedInstallId = id;
        await persistSettings({ selectedInstallId: id });
        try {
          state.stockBackupCount = Number(await api('get_stock_backup_count', { versionDir: install.versionDir })) || 0;
        } catch (_) {
          state.stockBackupCount = 0;
        }
        renderAll();
        if (fromSettings) toast(`${install.source} selected`);
      },

      async removeInstall(id) {
        const install = state.installs.find((i) => i.id === id && i.isCustom === true);
        if (!install) return;
        try {
          await api('remove_custom_install', { versionDir: install.versionDir });
        } catch (_) {
          return; // a removal that fails leaves the list as it is, without a word
        }
        if (await refreshBackend()) toast('Removed custom install');
      },

      toggleIxp() {
        changeSetting({ targetMode: ixpOn() ? 'client_settings' : 'client_and_ixp' });
      },

      toggleLock() {
        changeSetting({ lockReadOnly: !lockOn() });
      },

      togglePriority() {
        const high = !priorityOn();
        changeSetting({ highCpuPriority: high });
        if (currentActivity().running !== true) return;
        api('set_roblox_priority', { high }).catch(() => {});
        toast(high ? 'Roblox set to High CPU priority' : 'Roblox set to Normal priority');
      },
    };

    function renderPicker(install) {
      const picker = byId('install-picker');
      if (!state.installs.length) {
        const option = el('option', '', 'Select Roblox installation…');
        option.value = '';
        picker.replaceChildren(option);
        picker.value = '';
        picker.title = '';
        return;
      }
      picker.replaceChildren(...state.installs.map((i) => {
        const option = el('option', '', `${i.source} · ${shortVersion(i.versionHash, 12)} (${i.activeFlagCount || 0} flags)`);
        option.value = i.id;
        option.title = String(i.exePath || '');
        return option;
      }));
      picker.value = install.id;
      picker.title = String(install.exePath || '');
    }

    function renderInstallList(active) {
      const list = byId('installs-list');
      if (!state.installs.length) {
        list.replaceChildren(el('div', 'empty-note', 'No RobloxPlayerBeta.exe detected. Use Browse below.'));
        return;
      }
      list.replaceChildren(...state.installs.map((install) => {
        const isActive = install.id === active.id;
        const row = el('div', isActive ? 'list-row is-selected' : 'list-row');
        row.dataset.id = install.id;
        row.title = String(install.exePath || '');
        row.append(rowMain(String(install.source), `${shortVersion(install.versionHash, 10)} · ${install.activeFlagCount || 0} flags`));
        if (install.isCustom === true) {
          const remove = microButton('Remove', 'remove');
          remove.classList.add('is-danger');
          row.append(remove);
        }
        row.append(isActive ? activeTag() : microButton('Use', 'use'));
        return row;
      }));
    }

    screens.engine = {
      bind() {
        const groups = { cap: 'fps', api: 'api', lighting: 'lighting', msaa: 'msaa' };
        Object.entries(groups).forEach(([attribute, control]) => {
          all(`#engine-graphics .seg[data-${attribute}]`).forEach((button) => {
            button.addEventListener('click', () => changeFlag(control, button.dataset[attribute]));
          });
        });
        [['eng-postfx', 'postfx'], ['eng-shadows', 'shadows'], ['eng-textures', 'textures'], ['eng-telemetry', 'telemetry'], ['eng-altenter', 'altenter']]
          .forEach(([id, control]) => byId(id).addEventListener('click', () => changeFlag(control)));
        byId('eng-ixp').addEventListener('click', () => screens.home.toggleIxp());
        byId('eng-lock').addEventListener('click', () => screens.home.toggleLock());
        byId('eng-priority').addEventListener('click', () => screens.home.togglePriority());
        byId('engine-denied-chip').addEventListener('click', () => screens.packs.openAudit('denied'));
        byId('engine-apply').addEventListener('click', () => screens.packs.applyActive());
      },

      render() {
        const profile = activeProfile();
        const flags = profileFlags(profile);

        // The pipeline: 01 and 02 always lit, 03 with the IXP write, 04 with the lock.
        setText('pipe-pack', profile ? String(profile.name) : 'No pack');
        setText('pipe-pack-sub', `${flagCount(profile)} flags staged`);
        setText('pipe-ixp-sub', ixpOn() ? 'Dual-write active' : 'Skipped');
        setText('pipe-lock-sub', lockOn() ? 'Read-only locked' : 'Unlocked');
        ['pipe-wire-ixp', 'pipe-ixp'].forEach((id) => byId(id).classList.toggle('is-live', ixpOn()));
        ['pipe-wire-lock', 'pipe-lock'].forEach((id) => byId(id).classList.toggle('is-live', lockOn()));

        // Graphics controls follow the active profile; without one they show nothing chosen.
        const has = profile !== null;
        const fpsText = String(frameRateValue(profile));
        const msaaText = String(hasFlag(flags, 'FIntDebugForceMSAASamples') ? flags.FIntDebugForceMSAASamples : 0);
        const pressedBy = {
          cap: (value) => value === fpsText,
          api: (value) => value === rendererOf(flags),
          lighting: (value) => value === lightingOf(flags),
          msaa: (value) => value === msaaText,
        };
        Object.entries(pressedBy).forEach(([attribute, isOn]) => {
          all(`#engine-graphics .seg[data-${attribute}]`).forEach((button) => {
            button.disabled = !has;
            setPressed(button, has && isOn(button.dataset[attribute]));
          });
        });
        const switches = {
          'eng-postfx': isTrueValue(flags.FFlagDisablePostFx),
          'eng-shadows': isNumericZero(flags.FIntRenderShadowIntensity),
          'eng-textures': isTrueValue(flags.DFFlagTextureQualityOverrideEnabled),
          'eng-telemetry': TELEMETRY_FLAGS.every((key) => flags[key] === true),
          'eng-altenter': flags.FFlagHandleAltEnterFullscreenManually === false,
        };
        Object.entries(switches).forEach(([id, on]) => {
          byId(id).disabled = !has;
          setSwitch(id, has && on);
        });

        setSwitch('eng-ixp', ixpOn());
        setSwitch('eng-lock', lockOn());
        setSwitch('eng-priority', priorityOn());
        screens.engine.live();
      },

      live() {
        const denied = Number(currentActivity().deniedFlagsCount) || 0;
        setText('engine-denied-chip', `${denied} denied`);
        byId('engine-denied-chip').classList.toggle('is-error', denied > 0);
      },

      enter() {},
    };
  }

  // ================================================================== end of Overview and Engine

  // ================================================================== Flag studio: the Packs screen,
  // the catalogue and audit dialogs, the Settings screen's snapshot plate and "Clear Active Flags".
  //
  // Operations other parts of the page call:
  //   screens.packs.selectProfile(id)        select a profile, save the choice, re-render
  //   screens.packs.changeFlags(mutate)      mutate(copyOfFlags) on the active profile, save, re-render
  //   screens.packs.applyActive()            apply the active profile; resolves true on success
  //   screens.packs.saveEdited(withToast)    save the editor's profile; resolves true on success
  //   screens.packs.createProfile(input)     create a profile from a name input element
  //   screens.packs.openImport()             open the file picker for a JSON profile
  //   screens.packs.openCatalog()            open the flag catalogue
  //   screens.packs.openAudit(view)          open the diff and audit dialog on 'diff' or 'denied'

  // The studio's helpers live in this block, so their names stay out of the other regions' way.
  {
    const FLAG_CATALOG = Object.freeze([
      { key: 'DFIntTaskSchedulerTargetFps', value: 240, cat: 'FPS', desc: 'Target frame rate cap (240 / 360 / 999)' },
      { key: 'FFlagDebugGraphicsPreferD3D11', value: true, cat: 'Graphics', desc: 'Force Direct3D 11 renderer' },
      { key: 'FFlagDebugGraphicsPreferVulkan', value: true, cat: 'Graphics', desc: 'Force Vulkan renderer' },
      { key: 'FFlagDebugGraphicsPreferOpenGL', value: true, cat: 'Graphics', desc: 'Force OpenGL renderer' },
      { key: 'FFlagDisablePostFx', value: true, cat: 'Graphics', desc: 'Disable bloom, blur, sunrays & color correction' },
      { key: 'FIntRenderShadowIntensity', value: 0, cat: 'Lighting', desc: 'Zero shadow intensity for sharper combat clarity' },
      { key: 'DFIntTextureQualityOverride', value: 1, cat: 'Graphics', desc: 'Texture level (0 lowest – 3 highest)' },
      { key: 'DFFlagTextureQualityOverrideEnabled', value: true, cat: 'Graphics', desc: 'Enable texture quality override' },
      { key: 'FIntDebugForceMSAASamples', value: 0, cat: 'Graphics', desc: 'Force MSAA anti-aliasing samples (0 / 1 / 2 / 4)' },
      { key: 'DFFlagDebugRenderForceTechnologyVoxel', value: true, cat: 'Lighting', desc: 'Force lightweight Voxel lighting (Phase 1)' },
      { key: 'FFlagDebugForceFutureIsBrightPhase2', value: true, cat: 'Lighting', desc: 'Force ShadowMap lighting (Phase 2)' },
      { key: 'FFlagDebugForceFutureIsBrightPhase3', value: true, cat: 'Lighting', desc: 'Force Future lighting (Phase 3)' },
      { key: 'FFlagGlobalWindRendering', value: false, cat: 'FPS', desc: 'Disable dynamic wind simulation on vegetation' },
      { key: 'FIntFRMMinGrassDistance', value: 0, cat: 'FPS', desc: 'Set minimum terrain grass render distance to 0' },
      { key: 'FIntFRMMaxGrassDistance', value: 0, cat: 'FPS', desc: 'Set maximum terrain grass render distance to 0' },
      { key: 'FIntTerrainArraySliceSize', value: 4, cat: 'FPS', desc: 'Smaller terrain mesh streaming slices' },
      { key: 'DFFlagDebugPauseVoxelizer', value: true, cat: 'Lighting', desc: 'Pause dynamic light voxelizer updates' },
      { key: 'FIntRenderGrassDetailStrands', value: 0, cat: 'FPS', desc: 'Zero grass blade geometry strands' },
      { key: 'FFlagHandleAltEnterFullscreenManually', value: false, cat: 'System', desc: 'Allow native Alt+Enter exclusive fullscreen toggle' },
      { key: 'DFFlagDisableDPIScale', value: true, cat: 'System', desc: 'Preserve native crisp UI resolution on scaled displays' },
      { key: 'FFlagDebugDisableTelemetryEphemeralCounter', value: true, cat: 'System', desc: 'Disable ephemeral counter telemetry' },
      { key: 'FFlagDebugDisableTelemetryEphemeralStat', value: true, cat: 'System', desc: 'Disable ephemeral stat telemetry' },
      { key: 'FFlagDebugDisableTelemetryEventIngest', value: true, cat: 'System', desc: 'Disable event ingest telemetry' },
      { key: 'FFlagDebugDisableTelemetryPoint', value: true, cat: 'System', desc: 'Disable telemetry point reporting' },
    ].map((entry) => Object.freeze(entry)));

    const MSG_IDLE = 'Drop any .json file onto the editor to import as a new profile';
    const MSG_DIRTY = 'Unsaved edits — press Ctrl S or click Save';
    const MSG_NO_INSTALL = 'Select a Roblox installation first';

    // The code view draws only the lines near the editor's viewport, so a keystroke in a profile of
    // thousands of flags costs one parse plus a few dozen highlighted lines.
    const CODE_MARGIN_LINES = 8;      // lines drawn above and below the viewport
    const CODE_HIDDEN_LINES = 80;     // lines drawn while the editor has no size (screen hidden)

    const studio = {
      view: { first: 0, last: 0, total: 0, pitch: 0 }, // the lines the highlight and gutter hold
      gutterText: '',
      box: null,                                       // the editor's fixed metrics, read once
      auditToken: 0,                                   // the latest audit render; older answers are dropped
    };

    const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);
    const flagsOf = (profile) => (profile && isObject(profile.flags) ? profile.flags : {});
    const countText = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

    // ---- ids

    // The last four base-36 digits of a time in milliseconds.
    function timeTag(ms) {
      return Math.floor(ms).toString(36).slice(-4);
    }

    // A created profile: the name's letters and digits, runs of anything else as one dash, at most
    // 28 characters; "pack" when no letter or digit is left.
    function createdIdStem(name) {
      const slug = String(name).toLowerCase().replace(/[^a-z0-9]+/g, '-').slice(0, 28);
      return /[a-z0-9]/.test(slug) ? slug : 'pack';
    }

    // An imported profile: the same cleaning, not cut.
    function importedIdStem(name) {
      return String(name).toLowerCase().replace(/[^a-z0-9]+/g, '-');
    }

    // The stem and the time tag. The tag repeats every 36^4 ms (about 28 minutes), so a tag that would
    // land on a listed profile's id moves on by a millisecond: a new profile never overwrites another.
    function newProfileId(stem) {
      let ms = Date.now();
      let id = `${stem}-${timeTag(ms)}`;
      while (state.packs.some((p) => p.id === id)) {
        ms += 1;
        id = `${stem}-${timeTag(ms)}`;
      }
      return id;
    }

    function importedName(fileName) {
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
    function validateEditor() {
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
        return null;
      }
      const keys = Object.keys(parsed);
      const profile = activeProfile();
      const dirty = !!profile && !sameCompactJson(parsed, keys, flagsOf(profile));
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
    function syncCode() {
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

      let numbers = String(first + 1);
      for (let n = first + 2; n <= last; n++) numbers += `\n${n}`;
      if (numbers !== studio.gutterText) {
        gutter.textContent = numbers;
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
    function onEditorScroll() {
      const editor = byId('code-editor');
      const { first, last, total, pitch } = studio.view;
      const top = editor.scrollTop;
      const from = Math.max(0, top - editorBox(editor).top);
      const needFirst = Math.floor(from / pitch);
      const needLast = Math.min(total, Math.floor((from + editor.clientHeight) / pitch) + 1);
      if (needFirst >= first && needLast <= last) placeCode(top, editor.scrollLeft);
      else syncCode();
    }

    function onEditorInput() {
      syncCode();
      validateEditor();
    }

    // Tab puts two spaces in place of the selection. The editing command keeps the undo history and
    // raises the input event that validates and redraws.
    function onEditorKeyDown(event) {
      if (event.key !== 'Tab' || event.shiftKey || event.ctrlKey || event.altKey || event.metaKey) return;
      event.preventDefault();
      const editor = event.currentTarget;
      if (document.execCommand && document.execCommand('insertText', false, '  ')) return;
      editor.setRangeText('  ', editor.selectionStart, editor.selectionEnd, 'end');
      onEditorInput();
    }

    function setEditorText(text) {
      byId('code-editor').value = text;
      syncCode();
      validateEditor();
    }

    // ---- profile list and snapshot plate

    function renderProfileList(active) {
      const list = byId('packs-list');
      list.innerHTML = state.packs.map((pack) => {
        const on = active && pack.id === active.id;
        const n = Object.keys(flagsOf(pack)).length;
        return `<button type="button" class="list-row pack-row${on ? ' is-selected' : ''}" data-pack-id="${esc(pack.id)}"${on ? ' aria-current="true"' : ''}>`
          + `<span class="row-main"><span class="row-title">${esc(pack.name)}</span><span class="row-sub">${countText(n, 'flag')}</span></span>`
          + `${on ? '<span class="row-tag">ACTIVE</span>' : ''}</button>`;
      }).join('');
    }

    function renderSnapshots() {
      const n = state.backups.length;
      setText('snapshots-count', countText(n, 'snapshot'));
      const list = byId('snapshots-list');
      if (!n) {
        list.innerHTML = '<div class="empty-note">Automatic snapshots are recorded whenever flags are applied.</div>';
        return;
      }
      list.innerHTML = state.backups.map((b) => `<div class="list-row" title="${esc(b.fileName)}">`
        + `<span class="row-main"><span class="row-title">${esc(b.kind)}</span>`
        + `<span class="row-sub">${Number(b.flagCount) || 0} flags · ${formatAgo(b.modifiedEpoch)}</span></span>`
        + `<button class="btn-micro" type="button" data-backup-path="${esc(b.path)}">Restore</button></div>`).join('');
    }

    // ---- catalogue

    function renderCatalog() {
      const query = byId('catalog-search').value.trim().toLowerCase();
      const cat = state.catalogCat;
      all('#catalog-filters .seg').forEach((button) => setPressed(button, button.dataset.cat === cat));
      const flags = flagsOf(activeProfile());
      const rows = FLAG_CATALOG.filter((entry) => (cat === 'All' || entry.cat === cat)
        && `${entry.key} ${entry.desc} ${entry.cat}`.toLowerCase().includes(query));
      byId('catalog-list').innerHTML = rows.length ? rows.map((entry) => {
        const has = hasOwn(flags, entry.key);
        return `<div class="catalog-row"><span class="row-main">`
          + `<span class="catalog-key mono">${esc(entry.key)}</span>`
          + `<span class="row-sub">${esc(entry.desc)} · default: ${esc(JSON.stringify(entry.value))}</span></span>`
          + `<button type="button" class="btn-steel btn-sm catalog-toggle${has ? ' is-active' : ''}" data-key="${esc(entry.key)}" aria-pressed="${has}">${has ? 'Remove' : 'Add'}</button></div>`;
      }).join('') : '<div class="empty-note">No flags match</div>';
    }

    function toggleCatalogFlag(key) {
      const entry = FLAG_CATALOG.find((e) => e.key === key);
      if (!entry) return;
      screens.packs.changeFlags((flags) => {
        if (hasOwn(flags, key)) delete flags[key];
        else flags[key] = entry.value;
      });
      renderCatalog();
    }

    // ---- diff and audit

    const jsonText = (value) => JSON.stringify(value === undefined ? null : value);

    function diffRow(kind, key, detail) {
      return `<div class="diff-row is-${kind}"><span class="diff-key" title="${esc(key)}">${esc(key)}</span>`
        + `<span class="diff-detail" title="${esc(detail)}">${esc(detail)}</span></div>`;
    }

    async function renderAudit() {
      const token = ++studio.auditToken;
      const view = state.auditView === 'denied' ? 'denied' : 'diff';
      all('#audit-dialog [data-audit-view]').forEach((b) => setPressed(b, b.dataset.auditView === view));
      const list = byId('audit-list');

      if (view === 'denied') {
        const activity = state.activity || {};
        const denied = Array.isArray(activity.deniedFlags) ? activity.deniedFlags : [];
        setText('audit-foot', activity.logFileName ? `Parsed from ${activity.logFileName}` : 'No Roblox Player log found');
        list.innerHTML = denied.length
          ? denied.map((flag) => diffRow('remove', String(flag), 'Denied locally')).join('')
          : '<div class="empty-note">0 local flags denied by Roblox in the latest Player log.</div>';
        return;
      }

      let disk = {};
      const install = activeInstall();
      if (install) {
        try {
          const answer = await api('read_active_flags', { versionDir: install.versionDir });
          if (isObject(answer)) disk = answer;
        } catch (_) {
          // An unreadable file compares as no flags on disk.
        }
      }
      if (token !== studio.auditToken) return;
      const profile = activeProfile();
      const mine = flagsOf(profile);
      const keys = Array.from(new Set(Object.keys(disk).concat(Object.keys(mine)))).sort();
      const rows = [];
      keys.forEach((key) => {
        const inMine = hasOwn(mine, key);
        const onDisk = hasOwn(disk, key);
        if (inMine && !onDisk) rows.push(diffRow('add', key, `+ ${jsonText(mine[key])}`));
        else if (!inMine) rows.push(diffRow('remove', key, `\u2212 ${jsonText(disk[key])}`));
        else if (jsonText(disk[key]) !== jsonText(mine[key])) rows.push(diffRow('change', key, `${jsonText(disk[key])} → ${jsonText(mine[key])}`));
      });
      if (rows.length) {
        setText('audit-foot', `${countText(rows.length, 'difference')} between ${profile ? profile.name : 'profile'} and active ClientAppSettings.json`);
        list.innerHTML = rows.join('');
      } else {
        setText('audit-foot', 'Selected profile matches active ClientAppSettings.json on disk');
        list.innerHTML = '<div class="empty-note">In sync — active ClientAppSettings.json matches this profile exactly.</div>';
      }
    }

    // ---- actions of the workbench and the snapshot plate

    // Puts a pack the program saved into the local list, replacing the one with its id.
    function keepPack(pack) {
      const at = state.packs.findIndex((p) => p.id === pack.id);
      if (at >= 0) state.packs[at] = pack;
      else state.packs.push(pack);
    }

    async function importFile(file) {
      try {
        const parsed = JSON.parse(await file.text());
        if (!isObject(parsed)) throw new Error('Must be a JSON object');
        const name = importedName(file.name);
        const pack = { id: newProfileId(importedIdStem(name)), name, tag: 'IMPORTED', description: '', flags: parsed, updatedAt: nowSeconds() };
        const saved = await api('save_flag_pack', { pack });
        const kept = isObject(saved) ? saved : pack;
        keepPack(kept);
        screens.packs.selectProfile(kept.id);
        toast(`Imported ${name} (${Object.keys(flagsOf(kept)).length} flags)`);
      } catch (error) {
        toast(errorText(error));
      }
    }

    function formatEditor() {
      const flags = validateEditor();
      if (!flags) {
        toast('Fix JSON errors first');
        return;
      }
      setEditorText(JSON.stringify(flags, null, 2));
    }

    async function exportEditor() {
      const flags = validateEditor();
      if (!flags) {
        toast('Fix JSON errors before exporting');
        return;
      }
      const profile = activeProfile();
      try {
        const path = await api('export_flag_pack', { name: profile ? profile.name : 'KestrelClient', flags });
        if (path) toast('Exported JSON profile');
      } catch (error) {
        toast(errorText(error));
      }
    }

    async function pullFromGame() {
      const install = activeInstall();
      if (!install) {
        toast(MSG_NO_INSTALL);
        return;
      }
      try {
        const flags = await api('read_active_flags', { versionDir: install.versionDir });
        const n = isObject(flags) ? Object.keys(flags).length : 0;
        if (!n) {
          toast('No active ClientAppSettings.json found');
          return;
        }
        setEditorText(JSON.stringify(flags, null, 2));
        toast(`Pulled ${n} live flags — press Save to keep`);
      } catch (error) {
        toast(errorText(error));
      }
    }

    async function deleteActive() {
      if (state.packs.length <= 1) {
        toast('Keep at least one profile');
        return;
      }
      const profile = activeProfile();
      try {
        await api('delete_flag_pack', { id: profile.id });
      } catch (_) {
        return; // a failed delete keeps the profile and says nothing
      }
      state.packs = state.packs.filter((p) => p.id !== profile.id);
      screens.packs.selectProfile(state.packs[0].id);
      toast(`Deleted ${profile.name}`);
    }

    // Runs a command that rewrites the flags on disk, then the full refresh, then its toast.
    async function rewriteDisk(cmd, args, message) {
      const install = activeInstall();
      if (!install) {
        toast(MSG_NO_INSTALL);
        return false;
      }
      let answer;
      try {
        answer = await api(cmd, Object.assign({ versionDir: install.versionDir }, args));
      } catch (error) {
        toast(errorText(error));
        return false;
      }
      if (await refreshBackend()) toast(message(answer));
      return true;
    }

    const appliedCount = (result) => (result && result.appliedCount !== undefined ? result.appliedCount : 0);

    function restoreSnapshot(path) {
      return rewriteDisk('restore_backup', {
        backupPath: path,
        targetMode: state.settings.targetMode,
        lockReadonly: state.settings.lockReadOnly === true,
      }, (result) => `Restored ${appliedCount(result)} flags`);
    }

    function clearActiveFlags() {
      return rewriteDisk('reset_active_flags', {}, (message) => String(message));
    }

    // ---- the screen

    screens.packs = {
      bind() {
        byId('packs-list').addEventListener('click', (event) => {
          const row = event.target.closest('[data-pack-id]');
          if (row) screens.packs.selectProfile(row.dataset.packId);
        });
        const newName = byId('packs-new-name');
        byId('packs-add').addEventListener('click', () => screens.packs.createProfile(newName));
        newName.addEventListener('keydown', (event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            screens.packs.createProfile(newName);
          }
        });

        byId('packs-import').addEventListener('click', () => screens.packs.openImport());
        const picker = byId('pack-file');
        picker.addEventListener('change', () => {
          const file = picker.files && picker.files[0];
          picker.value = '';
          if (file) importFile(file);
        });

        // The workbench takes a dropped file; text dragged inside the editor is left to the editor.
        const bench = byId('packs-bench');
        const carriesFiles = (event) => !!event.dataTransfer && Array.from(event.dataTransfer.types || []).includes('Files');
        bench.addEventListener('dragover', (event) => {
          if (!carriesFiles(event)) return;
          event.preventDefault();
          event.dataTransfer.dropEffect = 'copy';
          bench.classList.add('is-drop-target');
        });
        bench.addEventListener('dragleave', (event) => {
          if (!bench.contains(event.relatedTarget)) bench.classList.remove('is-drop-target');
        });
        bench.addEventListener('drop', (event) => {
          bench.classList.remove('is-drop-target');
          if (!carriesFiles(event)) return;
          event.preventDefault();
          const file = event.dataTransfer.files[0];
          if (file) importFile(file);
        });

        byId('pack-catalog').addEventListener('click', () => screens.packs.openCatalog());
        byId('pack-diff').addEventListener('click', () => screens.packs.openAudit('diff'));
        byId('pack-format').addEventListener('click', formatEditor);
        byId('pack-export').addEventListener('click', exportEditor);
        byId('pack-delete').addEventListener('click', deleteActive);
        byId('pack-save').addEventListener('click', () => screens.packs.saveEdited(true));
        byId('pack-apply').addEventListener('click', async () => {
          if (await screens.packs.saveEdited(false)) await screens.packs.applyActive();
        });
        byId('pack-pull').addEventListener('click', pullFromGame);

        const editor = byId('code-editor');
        editor.addEventListener('input', onEditorInput);
        editor.addEventListener('keydown', onEditorKeyDown);
        editor.addEventListener('scroll', onEditorScroll);
        if (typeof ResizeObserver === 'function') {
          let size = '';
          new ResizeObserver(() => {
            const next = `${editor.clientWidth}x${editor.clientHeight}`;
            if (next !== size) {
              size = next;
              syncCode();
            }
          }).observe(editor);
        }

        byId('catalog-search').addEventListener('input', renderCatalog);
        byId('catalog-filters').addEventListener('click', (event) => {
          const button = event.target.closest('[data-cat]');
          if (!button) return;
          state.catalogCat = button.dataset.cat;
          renderCatalog();
        });
        byId('catalog-list').addEventListener('click', (event) => {
          const button = event.target.closest('button[data-key]');
          if (button) toggleCatalogFlag(button.dataset.key);
        });

        all('#audit-dialog [data-audit-view]').forEach((button) => button.addEventListener('click', () => {
          state.auditView = button.dataset.auditView;
          renderAudit();
        }));

        byId('snapshots-list').addEventListener('click', (event) => {
          const button = event.target.closest('button[data-backup-path]');
          if (button) restoreSnapshot(button.dataset.backupPath);
        });
        byId('btn-clear-flags').addEventListener('click', clearActiveFlags);
      },

      render() {
        const profile = activeProfile();
        renderProfileList(profile);
        byId('pack-name').value = profile ? String(profile.name ?? '') : '';
        // Text being edited stays; anything else shows the profile as saved.
        const editor = byId('code-editor');
        if (document.activeElement !== editor) {
          const text = profile ? JSON.stringify(flagsOf(profile), null, 2) : '';
          if (editor.value !== text) editor.value = text;
        }
        validateEditor();
        syncCode();
        renderSnapshots();
        if (byId('catalog-dialog').open) renderCatalog();
      },

      live() {
        // The denied view follows the activity as the poll brings it.
        if (byId('audit-dialog').open && state.auditView === 'denied') renderAudit();
      },

      enter() {
        syncCode();
      },

      selectProfile(id) {
        state.selectedPackId = id;
        persistSettings({ selectedPackId: id });
        renderAll();
      },

      // Copies the active profile's flags, lets `mutate` change the copy, keeps it locally and saves
      // the profile. The local change stays even when the save fails; the failure is not shown.
      changeFlags(mutate) {
        const profile = activeProfile();
        if (!profile) return;
        const flags = clone(flagsOf(profile));
        mutate(flags);
        profile.flags = flags;
        api('save_flag_pack', { pack: profile }).catch(() => {});
        renderAll();
      },

      // Applies the active profile to the active installation; resolves true when it was applied.
      async applyActive() {
        const install = activeInstall();
        if (!install) {
          toast(MSG_NO_INSTALL);
          return false;
        }
        const profile = activeProfile();
        if (!profile) return false;
        let result;
        try {
          result = await api('apply_flag_pack', {
            versionDir: install.versionDir,
            flags: flagsOf(profile),
            targetMode: state.settings.targetMode,
            lockReadonly: state.settings.lockReadOnly === true,
          });
        } catch (error) {
          toast(errorText(error));
          return false;
        }
        if (await refreshBackend()) toast(`Applied ${appliedCount(result)} flags`);
        return true;
      },

      // Saves the active profile with the name input and the editor's flags. A failed save shows
      // nothing; the chip keeps saying "Unsaved".
      async saveEdited(withToast) {
        const profile = activeProfile();
        if (!profile) return false;
        const flags = validateEditor();
        if (!flags) {
          toast('Invalid JSON');
          return false;
        }
        const name = byId('pack-name').value.trim() || profile.name;
        let saved;
        try {
          saved = await api('save_flag_pack', { pack: Object.assign({}, profile, { name, flags }) });
        } catch (_) {
          return false;
        }
        // The program keeps flags in name order; the local copy keeps the editor's order, so text
        // just saved with the focus still in the editor does not read as unsaved.
        const kept = Object.assign({}, profile, { name }, isObject(saved) ? saved : {}, { flags });
        keepPack(kept);
        renderAll();
        if (withToast) toast(`Saved ${kept.name}`);
        return true;
      },

      async createProfile(input) {
        const name = input.value.trim();
        if (!name) {
          input.focus();
          return;
        }
        const pack = {
          id: newProfileId(createdIdStem(name)),
          name,
          tag: 'CUSTOM',
          description: '',
          flags: { DFIntTaskSchedulerTargetFps: 240 },
          updatedAt: nowSeconds(),
        };
        let saved;
        try {
          saved = await api('save_flag_pack', { pack });
        } catch (_) {
          return; // a failed create keeps the name in the input and says nothing
        }
        input.value = '';
        const kept = isObject(saved) ? saved : pack;
        keepPack(kept);
        screens.packs.selectProfile(kept.id);
        toast(`Created ${name}`);
      },

      openImport() {
        byId('pack-file').click();
      },

      openCatalog() {
        const search = byId('catalog-search');
        search.value = '';
        renderCatalog();
        openDialog(byId('catalog-dialog'));
        search.focus();
      },

      async openAudit(view) {
        state.auditView = view === 'denied' ? 'denied' : 'diff';
        await renderAudit();
        openDialog(byId('audit-dialog'));
      },
    };
  }

  // ================================================================== end of Flag studio

  // ================================================================== DLSS 5: the screen, the Overview
  // card (`card-dlss5`) and the live neural preview.
  //
  // Operations other parts of the page call:
  //   screens.dlss5.toggle()                 start (downloading the runtime first) or stop
  //   screens.dlss5.config()                 the configuration record sent with start and update
  //   screens.dlss5.redrawPreviews()         repaint the previews (screen entered, window restored)

  // Slider inputs, the setting each one drives, and how its read-out shows the value.
  const DLSS5_SLIDERS = [
    { id: 'dlss-intensity', key: 'dlss5Intensity', out: 'dlss-intensity-out', format: (v) => `${Math.round(v * 100)}%` },
    { id: 'dlss-tone', key: 'dlss5LocalTone', out: 'dlss-tone-out', format: (v) => v.toFixed(2) },
    { id: 'dlss-structure', key: 'dlss5LocalStructure', out: 'dlss-structure-out', format: (v) => v.toFixed(2) },
    { id: 'dlss-skin', key: 'dlss5SkinStructure', out: 'dlss-skin-out', format: (v) => v.toFixed(2) },
  ];
  // A performance button is pressed when the saved scale is this close to its own.
  const RENDER_SCALE_TOLERANCE = 0.04;
  const WIPE_MIN = 0.06;
  const WIPE_MAX = 0.94;

  const dlss5Page = {
    downloading: false, // the runtime chip's own download is in flight
    dragging: false, // the wipe handle follows the pointer
  };

  const dlss5Active = () => !!(state.dlss5 && state.dlss5.active === true);
  const styleName = (style) => DLSS5_STYLES[style] || DLSS5_STYLES[0];

  // Sends the whole configuration to a running overlay; nothing waits for it and a failure is
  // dropped (the next poll shows what the engine really does).
  function pushDlss5Config() {
    if (!dlss5Active()) return;
    api('update_dlss5', { config: screens.dlss5.config() }).catch(() => {});
  }

  // A button or switch changed a parameter: saved first, then shown and sent to the overlay.
  async function changeDlss5Param(patch) {
    const saved = persistSettings(patch);
    renderDlss5Params();
    await saved;
    renderDlss5();
    pushDlss5Config();
  }

  // Everything that follows the settings alone: rack and card controls, read-outs, tags, previews.
  function renderDlss5Params() {
    const c = screens.dlss5.config();
    const s = state.settings;
    const pct = Math.round(c.intensity * 100);
    const style = styleName(c.style);

    setChecked(byId('dlss-auto-enable'), s.autoEnableDlss5 === true);
    setChecked(byId('dlss-auto-mask'), c.autoMask === 1);
    all('#dlss-rack [data-style]').forEach((el) => setPressed(el, Number(el.dataset.style) === c.style));
    all('#card-dlss5 [data-home-style]').forEach((el) => setPressed(el, Number(el.dataset.homeStyle) === c.style));
    all('#dlss-rack [data-scale]').forEach((el) => setPressed(el, Math.abs(Number(el.dataset.scale) - c.renderScale) < RENDER_SCALE_TOLERANCE));
    all('#dlss-rack [data-passes]').forEach((el) => setPressed(el, Number(el.dataset.passes) === c.passCount));

    DLSS5_SLIDERS.forEach((slider) => {
      const input = byId(slider.id);
      const value = Number(s[slider.key]);
      const shown = Number.isFinite(value) ? value : Number(DEFAULT_SETTINGS[slider.key]);
      if (Number(input.value) !== shown) input.value = String(shown);
      setSliderFill(input);
      // The read-out shows the value the overlay gets, even where the thumb had to snap or clamp.
      setText(slider.out, slider.format(shown));
    });

    setText('dlss-tag', `DLSS 5 · ${style.toUpperCase()} · ${pct}%`);
    setText('home-dlss-tag', `DLSS 5 · ${style.toUpperCase()}`);
    setText('home-dlss-pct', `${pct}%`);
    if (!dlss5Active()) setText('home-dlss-state', `${style} · ${pct}% · ${c.passCount}×`);
    placeWipeHandle();
    screens.dlss5.redrawPreviews();
  }

  // The DLSS 5 parts as a whole; the status-dependent texts wait for a first status.
  function renderDlss5() {
    const status = state.dlss5;
    if (!status) return;
    const active = status.active === true;
    const ready = status.runtimeReady === true;
    const error = status.lastError ? String(status.lastError) : '';
    const stateText = status.stateText ? String(status.stateText) : 'Standby';

    setText('dlss-subtitle', `${status.gpuName || 'NVIDIA RTX'} · ${stateText}`);
    const chip = byId('dlss-runtime-chip');
    let chipText = 'Ready';
    if (dlss5Page.downloading) chipText = 'Downloading…';
    else if (!ready) chipText = 'Download';
    else if (active) chipText = 'Live';
    if (chip.textContent !== chipText) chip.textContent = chipText;
    chip.classList.toggle('is-live', active && !error);
    chip.classList.toggle('is-error', error !== '');
    setChecked(byId('dlss-master'), active);

    setText('dlss-state', stateText);
    byId('dlss-state').classList.toggle('is-live', active);
    const banner = byId('dlss-error');
    if (banner.textContent !== error) banner.textContent = error;
    banner.hidden = error === '';

    setChecked(byId('home-dlss-switch'), active);
    byId('card-dlss5').classList.toggle('is-live', active);
    setText('home-gpu', status.gpuName ? String(status.gpuName) : 'NVIDIA GeForce RTX');
    if (active) {
      const fps = Number(status.fps) || 0;
      setText('home-dlss-state', fps > 0 ? `${status.width}×${status.height} · ${Math.round(fps)} FPS` : stateText);
    }

    renderDlss5Params();
    renderPillBar();
  }

  // ------------------------------------------------------------------ wipe

  function placeWipeHandle() {
    byId('wipe-handle').style.setProperty('left', `${(state.wipeRatio * 100).toFixed(2)}%`);
  }

  function moveWipe(event) {
    const box = byId('wipe-stage').getBoundingClientRect();
    if (!(box.width > 0)) return;
    const ratio = (event.clientX - box.left) / box.width;
    state.wipeRatio = Math.min(WIPE_MAX, Math.max(WIPE_MIN, ratio));
    placeWipeHandle();
    paintDlss5Preview(byId('dlss-canvas'), state.wipeRatio, false);
  }

  function bindWipe() {
    const stage = byId('wipe-stage');
    stage.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) return;
      dlss5Page.dragging = true;
      try {
        stage.setPointerCapture(event.pointerId);
      } catch (_) {
        // Without capture the drag still follows the pointer while it stays on the stage.
      }
      event.preventDefault();
      moveWipe(event);
    });
    stage.addEventListener('pointermove', (event) => {
      if (dlss5Page.dragging) moveWipe(event);
    });
    const end = () => { dlss5Page.dragging = false; };
    stage.addEventListener('pointerup', end);
    stage.addEventListener('pointercancel', end);
    stage.addEventListener('lostpointercapture', end);
  }

  // ------------------------------------------------------------------ preview painter
  //
  // One procedural scene — sky, key light, floor with its grid, two pillars and a blocky figure —
  // painted plain (as the game shows it) left of the split and enhanced (as the overlay would
  // grade it) right of it. The plain half uses fixed colours only, so it never changes.

  const rgba = (r, g, b, a) => `rgba(${Math.round(r)}, ${Math.round(g)}, ${Math.round(b)}, ${a === undefined ? 1 : a})`;
  const CLEAR = 'rgba(0, 0, 0, 0)';

  function gradientStops(gradient, stops) {
    stops.forEach(([at, colour]) => gradient.addColorStop(at, colour));
    return gradient;
  }

  function linearFill(ctx, x0, y0, x1, y1, stops) {
    return gradientStops(ctx.createLinearGradient(x0, y0, x1, y1), stops);
  }

  function roundedRect(ctx, x, y, w, h, r) {
    const radius = Math.max(0, Math.min(r, w / 2, h / 2));
    ctx.beginPath();
    ctx.moveTo(x + radius, y);
    ctx.arcTo(x + w, y, x + w, y + h, radius);
    ctx.arcTo(x + w, y + h, x, y + h, radius);
    ctx.arcTo(x, y + h, x, y, radius);
    ctx.arcTo(x, y, x + w, y, radius);
    ctx.closePath();
  }

  function fillEllipse(ctx, x, y, rx, ry, colour) {
    ctx.beginPath();
    ctx.ellipse(x, y, rx, ry, 0, 0, Math.PI * 2);
    ctx.fillStyle = colour;
    ctx.fill();
  }

  function strokeLine(ctx, x0, y0, x1, y1) {
    ctx.beginPath();
    ctx.moveTo(x0, y0);
    ctx.lineTo(x1, y1);
    ctx.stroke();
  }

  function paintScene(ctx, w, h, look, enhanced) {
    const s = look.style;
    const i = enhanced ? look.intensity : 0;
    const { tone, skin } = look;
    const struct = look.structure;
    const boost = i * (0.78 + 0.1 * look.passes);
    // Cinematic, else Soft where it has a colour of its own, else Natural.
    const pick = (cinematic, soft, natural) => (s === 1 ? cinematic : s === 2 && soft !== null ? soft : natural);

    // Sky
    const skyH = 0.64 * h;
    let sky;
    if (!enhanced) sky = [[0, '#171b24'], [1, '#232936']];
    else if (s === 1) sky = [[0, '#090a12'], [0.6, rgba(38 + 30 * boost, 16, 26)], [1, rgba(74 + 44 * boost * tone * 0.7, 24, 34)]];
    else if (s === 2) sky = [[0, '#101522'], [1, rgba(42 + 26 * boost, 46 + 22 * boost, 62 + 24 * boost)]];
    else sky = [[0, '#0b101b'], [0.65, rgba(22, 30 + 18 * boost, 48 + 24 * boost)], [1, rgba(54 + 28 * boost, 36, 44)]];
    ctx.fillStyle = linearFill(ctx, 0, 0, 0, skyH, sky);
    ctx.fillRect(0, 0, w, skyH);

    // Key light
    if (enhanced) {
      const [r, g, b] = pick([255, 76, 94], [235, 198, 210], [255, 168, 146]);
      const light = ctx.createRadialGradient(0.68 * w, 0.28 * h, 4, 0.68 * w, 0.28 * h, 0.44 * w);
      ctx.fillStyle = gradientStops(light, [
        [0, rgba(r, g, b, Math.min(0.68, 0.28 * boost * tone))],
        [0.45, rgba(r, g, b, Math.min(0.24, 0.1 * boost))],
        [1, CLEAR],
      ]);
      ctx.fillRect(0, 0, w, h);
    }

    // Floor
    const horizon = 0.62 * h;
    const depth = h - horizon;
    ctx.fillStyle = linearFill(ctx, 0, horizon, 0, h, enhanced
      ? [[0, pick('#17121a', null, '#121620')], [1, '#07080c']]
      : [[0, '#1d222c'], [1, '#12161d']]);
    ctx.fillRect(0, horizon, w, depth);

    // Floor lines: fifteen converging on the horizon, five across
    ctx.lineWidth = 1;
    ctx.strokeStyle = enhanced ? rgba(255, 255, 255, 0.07 + 0.05 * struct * i) : 'rgba(255, 255, 255, 0.06)';
    for (let n = -7; n <= 7; n++) strokeLine(ctx, 0.5 * w + 20 * n, horizon, 0.5 * w + 95 * n, h);
    for (let r = 1; r <= 5; r++) {
      const y = horizon + Math.pow(r / 5, 1.7) * depth;
      strokeLine(ctx, 0, y, w, y);
    }

    // Floor glow
    if (enhanced) {
      const [r, g, b] = pick([255, 58, 82], [185, 200, 255], [255, 145, 130]);
      const glow = ctx.createRadialGradient(0.56 * w, horizon + 0.35 * depth, 8, 0.56 * w, horizon + 0.45 * depth, 0.36 * w);
      ctx.fillStyle = gradientStops(glow, [[0, rgba(r, g, b, Math.min(0.32, 0.14 * boost * tone))], [1, CLEAR]]);
      ctx.fillRect(0, horizon, w, depth);
    }

    // Pillars
    [[0.14 * w, 0.24 * h, 0.11 * w, 0.44 * h], [0.76 * w, 0.19 * h, 0.12 * w, 0.5 * h]].forEach(([x, y, pw, ph]) => {
      if (enhanced) fillEllipse(ctx, x + pw / 2, y + ph + 3, 0.9 * pw, 9, rgba(0, 0, 0, Math.min(0.7, 0.4 * struct)));
      ctx.fillStyle = linearFill(ctx, x, y, x + pw, y + ph, enhanced
        ? [[0, pick('#292230', null, '#2a3142')], [0.55, '#141822'], [1, '#0c0e14']]
        : [[0, '#323846'], [1, '#232833']]);
      ctx.fillRect(x, y, pw, ph);
      if (enhanced) {
        const [r, g, b] = pick([255, 120, 135], null, [255, 210, 230]);
        ctx.fillStyle = rgba(r, g, b, Math.min(0.85, 0.35 * boost * struct));
      } else {
        ctx.fillStyle = 'rgba(255, 255, 255, 0.08)';
      }
      ctx.fillRect(x + pw - 2.5, y, 2.5, ph);
    });

    // The figure
    const cx = 0.5 * w;
    const base = horizon + 0.48 * depth;
    const k = Math.min(w / 520, h / 300);

    fillEllipse(ctx, cx, base + 5 * k, 64 * k, 13 * k, rgba(0, 0, 0, enhanced ? Math.min(0.86, 0.58 * struct) : 0.34));

    if (enhanced) {
      const [r, g, b] = pick([255, 64, 88], [195, 210, 245], [240, 170, 160]);
      ctx.fillStyle = linearFill(ctx, 0, horizon - 28 * k, 0, horizon + 18 * k, [
        [0, CLEAR],
        [0.5, rgba(r, g, b, Math.min(0.22, 0.09 * boost * tone))],
        [1, CLEAR],
      ]);
      ctx.fillRect(0, horizon - 28 * k, w, 46 * k);
    }

    const legTop = base - 44 * k;
    ctx.fillStyle = enhanced ? '#11141c' : '#262b36';
    roundedRect(ctx, cx - 24 * k, legTop, 20 * k, 44 * k, 5 * k);
    ctx.fill();
    roundedRect(ctx, cx + 4 * k, legTop, 20 * k, 44 * k, 5 * k);
    ctx.fill();

    const torsoW = 56 * k;
    const torsoH = 62 * k;
    const torsoLeft = cx - 28 * k;
    const torsoRight = torsoLeft + torsoW;
    const torsoTop = legTop - torsoH - 2 * k;
    ctx.fillStyle = linearFill(ctx, torsoLeft, torsoTop, torsoRight, torsoTop + torsoH, enhanced
      ? [[0, rgba(58 + 26 * boost * tone, 48 + 14 * boost, 64 + 18 * boost)], [0.5, '#1b202d'], [1, '#0c0f16']]
      : [[0, '#414859'], [1, '#2a2f3c']]);
    roundedRect(ctx, torsoLeft, torsoTop, torsoW, torsoH, 8 * k);
    ctx.fill();

    const armTop = torsoTop + 2 * k;
    const rightArm = torsoRight + 4 * k;
    ctx.fillStyle = enhanced ? '#191d28' : '#323846';
    roundedRect(ctx, torsoLeft - 4 * k - 16 * k, armTop, 16 * k, 54 * k, 6 * k);
    ctx.fill();
    roundedRect(ctx, rightArm, armTop, 16 * k, 54 * k, 6 * k);
    ctx.fill();
    if (enhanced) {
      const [r, g, b] = pick([255, 115, 132], null, [255, 210, 225]);
      ctx.fillStyle = rgba(r, g, b, Math.min(0.9, 0.42 * boost * struct));
      ctx.fillRect(rightArm + 16 * k - 2.2 * k, torsoTop + 4 * k, 2.2 * k, 54 * k - 4 * k);
    }

    // Chest slash
    ctx.save();
    ctx.lineWidth = 3 * k;
    ctx.lineCap = 'round';
    if (enhanced) {
      ctx.strokeStyle = rgba(255, 52, 78, Math.min(1, 0.72 + 0.28 * boost));
      ctx.shadowColor = 'rgba(255, 46, 70, 0.85)';
      ctx.shadowBlur = 10 * boost;
    } else {
      ctx.strokeStyle = 'rgba(200, 48, 66, 0.48)';
    }
    strokeLine(ctx, torsoLeft + 12 * k, torsoTop + 18 * k, torsoRight - 12 * k, torsoTop + 34 * k);
    ctx.restore();

    // Head
    const hr = 21 * k;
    const headY = torsoTop - hr - 4 * k;
    const face = ctx.createRadialGradient(cx + 7 * k, headY - 5 * k, 2, cx, headY, 1.15 * hr);
    if (enhanced) {
      const warm = Math.min(1.4, 0.76 + 0.34 * skin);
      ctx.fillStyle = gradientStops(face, [
        [0, rgba(Math.min(255, 240 * warm), Math.min(230, 198 * warm), Math.min(210, 172 * warm))],
        [0.58, rgba(Math.min(220, 170 * warm), 122 * warm, 106 * warm)],
        [1, '#312128'],
      ]);
    } else {
      ctx.fillStyle = gradientStops(face, [[0, '#c8b4a0'], [1, '#8c7a6b']]);
    }
    roundedRect(ctx, cx - hr, headY - hr, 2 * hr, 2 * hr, 11 * k);
    ctx.fill();

    if (enhanced) {
      const [r, g, b] = pick([255, 115, 132], null, [255, 215, 225]);
      ctx.lineWidth = 2 * k;
      ctx.strokeStyle = rgba(r, g, b, Math.min(0.95, 0.46 * boost * struct));
      ctx.beginPath();
      ctx.arc(cx + hr - 11 * k, headY - hr + 11 * k, 10 * k, -Math.PI / 2, 0);
      ctx.lineTo(cx + hr - 1 * k, headY + hr - 10 * k);
      ctx.stroke();
    }
  }

  // One preview canvas: plain left of the split, enhanced right of it; the Overview's small
  // preview marks the split with a hairline, the studio's has the wipe handle instead.
  function paintDlss5Preview(canvas, ratio, hairline) {
    const ctx = canvas && canvas.getContext ? context2d(canvas) : null;
    if (!ctx) return;
    const w = canvas.width;
    const h = canvas.height;
    const split = Math.round(w * ratio);
    const c = screens.dlss5.config();
    const look = { style: c.style, intensity: c.intensity, tone: c.localTone, structure: c.localStructure, skin: c.skinStructure, passes: c.passCount };

    ctx.clearRect(0, 0, w, h);
    ctx.save();
    ctx.beginPath();
    ctx.rect(0, 0, split, h);
    ctx.clip();
    paintScene(ctx, w, h, look, false);
    ctx.restore();
    ctx.save();
    ctx.beginPath();
    ctx.rect(split, 0, w - split, h);
    ctx.clip();
    paintScene(ctx, w, h, look, true);
    ctx.restore();

    if (hairline) {
      ctx.save();
      ctx.strokeStyle = 'rgba(255, 255, 255, 0.68)';
      ctx.lineWidth = 1.5;
      strokeLine(ctx, split - 0.5, 0, split - 0.5, h);
      ctx.restore();
    }
    frostTags(canvas, ctx);
  }

  // The tags over a preview are frosted glass: the picture under each one is painted blurred
  // into the canvas itself. (A backdrop filter would do the same, but gives every tag composited
  // layers of its own, megabytes each in the web view.) A tag that is not laid out, its screen
  // hidden, is left; a preview is painted again whenever it or one of its tags changes size.
  const TAG_BLUR_PX = 4;
  const TAG_RADIUS_PX = 5;
  let frostScratch = null;

  // Where a preview and its tags were laid out when it was last painted: the size observer
  // repaints only a preview whose layout has changed since (a tag's new text has usually been
  // painted already by the render that set it).
  const frostedLayout = new WeakMap();

  function previewLayout(canvas) {
    const box = canvas.getBoundingClientRect();
    const parts = [box.width, box.height];
    canvas.parentElement.querySelectorAll('.preview-tag').forEach((tag) => {
      const r = tag.getBoundingClientRect();
      parts.push(r.left - box.left, r.top - box.top, r.width, r.height);
    });
    return parts.join(',');
  }

  function frostTags(canvas, ctx) {
    if (!canvas.parentElement) return;
    frostedLayout.set(canvas, previewLayout(canvas));
    const box = canvas.getBoundingClientRect();
    if (!box.width || !box.height) return;
    const sx = canvas.width / box.width;
    const sy = canvas.height / box.height;
    const margin = Math.ceil(3 * TAG_BLUR_PX * Math.max(sx, sy));
    canvas.parentElement.querySelectorAll('.preview-tag').forEach((tag) => {
      const r = tag.getBoundingClientRect();
      if (!r.width || !r.height) return;
      const x = (r.left - box.left) * sx;
      const y = (r.top - box.top) * sy;
      const w = r.width * sx;
      const h = r.height * sy;
      // The blur reads the picture a little beyond the tag, as the backdrop it replaces would.
      const left = Math.max(0, Math.floor(x) - margin);
      const top = Math.max(0, Math.floor(y) - margin);
      const right = Math.min(canvas.width, Math.ceil(x + w) + margin);
      const bottom = Math.min(canvas.height, Math.ceil(y + h) + margin);
      if (right <= left || bottom <= top) return;
      // Blurred at half size and drawn back smoothed: less than half the work on every slider
      // step, and no difference to see at this radius.
      const fullW = right - left;
      const fullH = bottom - top;
      const halfW = Math.max(1, Math.round(fullW / 2));
      const halfH = Math.max(1, Math.round(fullH / 2));
      if (!frostScratch) frostScratch = document.createElement('canvas');
      frostScratch.width = halfW;
      frostScratch.height = halfH;
      const scratch = context2d(frostScratch);
      scratch.drawImage(canvas, left, top, fullW, fullH, 0, 0, halfW, halfH);
      const pixels = scratch.getImageData(0, 0, halfW, halfH);
      blurPixels(pixels, (TAG_BLUR_PX * Math.max(sx, sy)) / 2);
      scratch.putImageData(pixels, 0, 0);
      ctx.save();
      roundedRect(ctx, x, y, w, h, TAG_RADIUS_PX * sx);
      ctx.clip();
      ctx.drawImage(frostScratch, 0, 0, halfW, halfH, left, top, fullW, fullH);
      ctx.restore();
    });
  }

  // A Gaussian blur of standard deviation `sigma`, as three box blurs across and three down
  // (edges repeat their last pixel).
  function blurPixels(image, sigma) {
    const { width, height, data } = image;
    // Box widths whose three passes add up to the Gaussian's variance.
    const ideal = Math.sqrt((12 * sigma * sigma) / 3 + 1);
    let lower = Math.floor(ideal);
    if (lower % 2 === 0) lower -= 1;
    const upper = lower + 2;
    const lowerCount = Math.round((12 * sigma * sigma - 3 * lower * lower - 12 * lower - 9) / (-4 * lower - 4));
    const radii = [0, 1, 2].map((n) => ((n < lowerCount ? lower : upper) - 1) / 2);
    const line = new Float32Array(Math.max(width, height) * 4);
    const pass = (count, length, stride, step, radius) => {
      for (let n = 0; n < count; n++) {
        const start = n * stride;
        for (let i = 0; i < length; i++) {
          const at = start + i * step;
          for (let c = 0; c < 4; c++) line[i * 4 + c] = data[at + c];
        }
        const span = 2 * radius + 1;
        for (let c = 0; c < 4; c++) {
          let sum = 0;
          for (let k = -radius; k <= radius; k++) sum += line[Math.min(length - 1, Math.max(0, k)) * 4 + c];
          for (let i = 0; i < length; i++) {
            data[start + i * step + c] = sum / span;
            sum += line[Math.min(length - 1, i + radius + 1) * 4 + c] - line[Math.max(0, i - radius) * 4 + c];
          }
        }
      }
    };
    radii.forEach((radius) => {
      pass(height, width, width * 4, 4, radius);
      pass(width, height, 4, width * 4, radius);
    });
  }

  // The two previews: the studio's splits where the wipe handle is, the Overview's in the middle
  // with a hairline.
  const PREVIEWS = [
    { id: 'dlss-canvas', ratio: () => state.wipeRatio, hairline: false },
    { id: 'home-dlss-canvas', ratio: () => 0.5, hairline: true },
  ];

  function paintPreview({ id, ratio, hairline }) {
    paintDlss5Preview(byId(id), ratio(), hairline);
  }

  // ------------------------------------------------------------------ the screen module

  screens.dlss5 = {
    bind() {
      byId('home-dlss-switch').addEventListener('click', () => screens.dlss5.toggle());
      byId('dlss-master').addEventListener('click', () => screens.dlss5.toggle());
      byId('dlss-runtime-chip').addEventListener('click', () => screens.dlss5.runtimeChip());

      byId('dlss-auto-enable').addEventListener('click', () => changeDlss5Param({ autoEnableDlss5: state.settings.autoEnableDlss5 !== true }));
      byId('dlss-auto-mask').addEventListener('click', () => changeDlss5Param({ dlss5AutoMask: state.settings.dlss5AutoMask !== true }));
      all('#dlss-rack [data-style]').forEach((el) => el.addEventListener('click', () => changeDlss5Param({ dlss5Style: Number(el.dataset.style) })));
      all('#card-dlss5 [data-home-style]').forEach((el) => el.addEventListener('click', () => changeDlss5Param({ dlss5Style: Number(el.dataset.homeStyle) })));
      all('#dlss-rack [data-scale]').forEach((el) => el.addEventListener('click', () => changeDlss5Param({ dlss5RenderScale: Number(el.dataset.scale) })));
      all('#dlss-rack [data-passes]').forEach((el) => el.addEventListener('click', () => changeDlss5Param({ dlss5PassCount: Number(el.dataset.passes) })));

      // Each input step shows and (while running) sends the value; releasing the thumb saves it.
      DLSS5_SLIDERS.forEach((slider) => {
        const input = byId(slider.id);
        input.addEventListener('input', () => {
          state.settings = Object.assign({}, state.settings, { [slider.key]: Number(input.value) });
          if (state.dlss5) renderDlss5(); else renderDlss5Params();
          pushDlss5Config();
        });
        input.addEventListener('change', () => persistSettings({ [slider.key]: Number(input.value) }));
      });

      bindWipe();

      // Tags change size with their text and the font; a preview changes size with the window
      // or when its screen is shown: the frosted tags are painted in the preview, so it is
      // painted again.
      if (typeof ResizeObserver === 'function') {
        const resized = new ResizeObserver(() => PREVIEWS.forEach((preview) => {
          if (frostedLayout.get(byId(preview.id)) !== previewLayout(byId(preview.id))) paintPreview(preview);
        }));
        PREVIEWS.forEach(({ id }) => {
          const canvas = byId(id);
          resized.observe(canvas);
          canvas.parentElement.querySelectorAll('.preview-tag').forEach((tag) => resized.observe(tag));
        });
      }
    },
    render() { renderDlss5(); },
    live() { renderDlss5(); },
    enter() { screens.dlss5.redrawPreviews(); },

    redrawPreviews() { PREVIEWS.forEach(paintPreview); },

    // The configuration record sent with start and update.
    config() {
      const s = state.settings;
      const num = (value, fallback) => (typeof value === 'number' && Number.isFinite(value) ? value : fallback);
      return {
        style: num(s.dlss5Style, 0),
        intensity: num(s.dlss5Intensity, 0.85),
        localTone: num(s.dlss5LocalTone, 1.0),
        localStructure: num(s.dlss5LocalStructure, 1.0),
        skinStructure: num(s.dlss5SkinStructure, 1.0),
        autoMask: s.dlss5AutoMask === true ? 1 : 0,
        passCount: num(s.dlss5PassCount, 1),
        renderScale: num(s.dlss5RenderScale, 0.5),
      };
    },

    // Starts or stops the overlay (the pill button, the switches and Quick find share this).
    async toggle() {
      if (dlss5Active()) {
        try {
          state.dlss5 = await api('stop_dlss5');
          renderLive();
          toast('DLSS 5 stopped');
        } catch (_) {
          // A failed stop is not reported; the next poll shows the real state.
        }
        return;
      }
      try {
        // Before the first status the page cannot know whether the runtime is there yet.
        if (!state.dlss5) state.dlss5 = await api('get_dlss5_status');
        if (!state.dlss5 || !state.dlss5.runtimeReady) {
          toast('Downloading DLSS 5 neural runtime…');
          state.dlss5 = await api('download_dlss5_runtime');
        }
        state.dlss5 = await api('start_dlss5', { config: screens.dlss5.config() });
        renderLive();
        toast('DLSS 5 active');
      } catch (error) {
        toast(errorText(error));
      }
    },

    // The runtime chip: downloads a missing runtime, otherwise starts or stops the overlay.
    async runtimeChip() {
      if (state.dlss5 && state.dlss5.runtimeReady === true) {
        await screens.dlss5.toggle();
        return;
      }
      if (dlss5Page.downloading) return;
      dlss5Page.downloading = true;
      byId('dlss-runtime-chip').textContent = 'Downloading…';
      try {
        const status = await api('download_dlss5_runtime');
        dlss5Page.downloading = false;
        state.dlss5 = status;
        renderLive();
        toast('DLSS 5 runtime ready');
      } catch (error) {
        dlss5Page.downloading = false;
        renderLive();
        toast(errorText(error));
      }
    },
  };

  // ================================================================== end of DLSS 5

  // ================================================================== Mod studio: the Mods screen and
  // the Customize dialog (`mod-studio-dialog`).
  //
  // Operations other parts of the page call:
  //   screens.mods.deploy(quiet)             deploy the enabled categories; quiet = the launch flow's form
  //   screens.mods.restoreStock()            put the stock files back into the active installation
  //   screens.mods.openStudio(category)      open the Customize dialog on a category

  // Sky faces in the order they are written; hints are matched against file names.
  const SKY_FACES = [
    { id: 'ft', label: 'Front', file: 'sky512_ft.tex', hints: ['ft', 'front', 'pz', '+z'] },
    { id: 'bk', label: 'Back', file: 'sky512_bk.tex', hints: ['bk', 'back', 'nz', '-z'] },
    { id: 'lf', label: 'Left', file: 'sky512_lf.tex', hints: ['lf', 'left', 'nx', '-x'] },
    { id: 'rt', label: 'Right', file: 'sky512_rt.tex', hints: ['rt', 'right', 'px', '+x'] },
    { id: 'up', label: 'Top', file: 'sky512_up.tex', hints: ['up', 'top', 'py', '+y'] },
    { id: 'dn', label: 'Bottom', file: 'sky512_dn.tex', hints: ['dn', 'down', 'bot', 'bottom', 'ny', '-y'] },
  ];

  // `swatch` is the button's gradient: first stop, middle stop and its position in %, last stop.
  const SKY_PRESETS = [
    { id: 'crimson', name: 'Crimson Eclipse', swatch: ['#09070d', '#3a0d19', 62, '#e8112d'], top: '#06050a', mid: '#230b14', bottom: '#7a1226', sun: '#ff2e46', stars: true },
    { id: 'midnight', name: 'Midnight Void', swatch: ['#050814', '#12203f', 70, '#253f70'], top: '#040712', mid: '#0e1a36', bottom: '#1b305c', sun: '#7fb2ff', stars: true },
    { id: 'obsidian', name: 'Obsidian Pitch', swatch: ['#060608', '#101116', 65, '#1c1e26'], top: '#050507', mid: '#0d0e12', bottom: '#16181f', sun: null, stars: false },
    { id: 'vapor', name: 'Vapor Horizon', swatch: ['#0c081a', '#36174a', 60, '#b8295b'], top: '#0b0718', mid: '#2d1442', bottom: '#9c2254', sun: '#ff6ba3', stars: true },
    { id: 'daylight', name: 'Clean Daylight', swatch: ['#3d6cb9', '#79a8e6', 68, '#cfe3fa'], top: '#3563b0', mid: '#6f9ee0', bottom: '#c5dcf7', sun: '#fff4d6', stars: false },
  ];

  const TEXTURE_PRESETS = [
    { title: 'Smooth Dark Matte', description: 'Clean dark matte plastic & zero studs for TSB clarity', rgb: [56, 60, 70], noise: 4, files: ['studs.dds', 'plastic/diffuse.dds'] },
    { title: 'Smooth Neutral Matte', description: 'Flat neutral studio matte with minimal noise', rgb: [168, 172, 180], noise: 3, files: ['studs.dds', 'plastic/diffuse.dds'] },
    { title: 'Remove Studs Only', description: 'Flattens studs.dds while keeping stock plastic', rgb: [142, 146, 152], noise: 0, files: ['studs.dds'] },
  ];

  const CURSOR_SLOTS = [
    { label: 'Main Cursor', file: 'ArrowCursor.png' },
    { label: 'Hover / Far Cursor', file: 'ArrowFarCursor.png' },
    { label: 'Text I-Beam', file: 'IBeamCursor.png' },
  ];

  const SOUND_SLOTS = [
    { label: 'Death Sound (Oof)', file: 'ouch.ogg', description: 'Plays when your character resets or dies' },
    { label: 'Jump', file: 'action_jump.mp3', description: 'Character jump audio' },
    { label: 'Jump Landing', file: 'action_jump_land.mp3', description: 'Impact sound on landing' },
    { label: 'Footsteps', file: 'action_footsteps_plastic.mp3', description: 'Standard running footsteps' },
    { label: 'Explosion', file: 'impact_explosion_03.mp3', description: 'Blast & heavy hit audio' },
  ];

  // `root` stores straight into the category folder.
  const UI_FOLDERS = [['common', 'common'], ['Backpack', 'Backpack'], ['Chat', 'Chat'], ['Controls', 'Controls'], ['root', 'Root']];

  const CROSSHAIR_SHAPES = [['cross', 'Cross'], ['dot', 'Dot'], ['tcross', 'T-Cross'], ['ring', 'Ring'], ['arrow', 'Arrow']];
  const CROSSHAIR_COLOURS = ['#ff2e46', '#ffffff', '#38bdf8', '#4ade80', '#fbbf24'];
  const CROSSHAIR_RANGES = [
    { key: 'size', label: 'Size', min: 8, max: 28 },
    { key: 'thickness', label: 'Weight', min: 1, max: 5 },
    { key: 'gap', label: 'Gap', min: 0, max: 10 },
  ];

  const STUDIO_SUBTITLES = {
    Fonts: 'Pick any .ttf / .otf font from your PC and preview it live',
    Skyboxes: 'Pick a 1-click sky preset or map PNG / JPG / .tex faces automatically',
    Cursors: 'Design a custom crosshair or import your own PNG cursor',
    Textures: 'Switch to clean competitive matte surfaces or import custom textures',
    Sounds: 'Replace Roblox death sound & gameplay audio with live playback',
    Interface: 'Import custom .png UI & HUD overrides directly into Roblox',
  };

  const MOD_EMBLEM_ICONS = { Skyboxes: 'i-sky', Cursors: 'i-crosshair', Textures: 'i-tiles', Sounds: 'i-bars', Interface: 'i-window' };
  const CURSOR_NAMES = CURSOR_SLOTS.map((slot) => slot.file.toLowerCase());
  const IMAGE_TYPES = { png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', webp: 'image/webp' };
  const DECODE_ERROR = 'Could not decode image file';
  const PREVIEW_FONT = 'KestrelCustomPreview';
  const BASE64_SLICE = 32768;
  const SVG_NS = 'http://www.w3.org/2000/svg';

  // What the dialog holds while open; the crosshair design and the interface folder last as long
  // as the page.
  const studio = {
    category: null,
    files: [],
    crosshair: { preset: 'cross', color: '#ff2e46', size: 16, thickness: 2, gap: 4 },
    uiFolder: 'common',
    busy: false,
    fontToken: 0,
  };

  // ------------------------------------------------------------------ mod studio: small helpers

  // An element with attributes, `class`, `text`, `on<event>` handlers and children.
  function make(tag, props, children) {
    const node = document.createElement(tag);
    Object.entries(props || {}).forEach(([key, value]) => {
      if (value === null || value === undefined || value === false) return;
      if (key === 'text') node.textContent = String(value);
      else if (key === 'class') node.className = value;
      else if (/^on[A-Z]/.test(key)) node.addEventListener(key.slice(2).toLowerCase(), value);
      else node.setAttribute(key, value === true ? '' : String(value));
    });
    (children || []).forEach((child) => {
      if (child !== null && child !== undefined && child !== false) node.append(child);
    });
    return node;
  }

  function lineIcon(id) {
    const svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('class', 'ico');
    svg.setAttribute('viewBox', '0 0 16 16');
    svg.setAttribute('aria-hidden', 'true');
    const use = document.createElementNS(SVG_NS, 'use');
    use.setAttribute('href', `#${id}`);
    svg.append(use);
    return svg;
  }

  function fillEmblem(node, category) {
    if (category === 'Fonts') node.replaceChildren(make('span', { class: 'emblem-text', text: 'Aa' }));
    else if (MOD_EMBLEM_ICONS[category]) node.replaceChildren(lineIcon(MOD_EMBLEM_ICONS[category]));
    else node.replaceChildren(make('span', { class: 'emblem-text', text: 'M' }));
  }

  function button(text, className, onClick, extra) {
    return make('button', Object.assign({ type: 'button', class: className, text, onClick }, extra || {}));
  }

  function formatBytes(value) {
    const n = Number(value) || 0;
    if (n <= 0) return '0 B';
    if (n < 1024) return `${n} B`;
    if (n < 1048576) return `${(n / 1024).toFixed(1)} KB`;
    return `${(n / 1048576).toFixed(2)} MB`;
  }

  const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
  const sameName = (a, b) => String(a || '').toLowerCase() === String(b || '').toLowerCase();

  function extensionOf(name) {
    const text = String(name || '');
    const dot = text.lastIndexOf('.');
    return dot >= 0 ? text.slice(dot + 1).toLowerCase() : '';
  }

  // Base64 of raw bytes, turned into text a slice at a time so no single step grows too large.
  function bytesToBase64(bytes) {
    const parts = [];
    for (let at = 0; at < bytes.length; at += BASE64_SLICE) {
      parts.push(String.fromCharCode.apply(null, bytes.subarray(at, at + BASE64_SLICE)));
    }
    return btoa(parts.join(''));
  }

  function base64ToBytes(text) {
    const binary = atob(String(text || '').replace(/\s+/g, ''));
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function canvasOf(width, height) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    return canvas;
  }

  // The Base64 of a canvas drawn down to `size` × `size` and encoded as PNG.
  function pngPreview(source, size) {
    const preview = canvasOf(size, size);
    const ctx = context2d(preview);
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(source, 0, 0, size, size);
    return dataUrlBase64(preview.toDataURL('image/png'));
  }

  function dataUrlBase64(url) {
    const text = String(url || '');
    const comma = text.indexOf(',');
    return comma >= 0 ? text.slice(comma + 1) : '';
  }

  // The finished texture of a `size` × `size` canvas: raw RGBA rows from the top and a 96 × 96 PNG.
  function textureOf(canvas, ctx, size) {
    const pixels = ctx.getImageData(0, 0, size, size).data;
    return { width: size, height: size, rgbaBase64: bytesToBase64(pixels), previewPngBase64: pngPreview(canvas, 96) };
  }

  function decodeImage(dataUrl) {
    return new Promise((resolve, reject) => {
      const image = new Image();
      image.onload = () => (image.naturalWidth > 0 && image.naturalHeight > 0 ? resolve(image) : reject(new Error(DECODE_ERROR)));
      image.onerror = () => reject(new Error(DECODE_ERROR));
      image.src = dataUrl;
    });
  }

  // Scales the image to cover a `size` square, centred, so the excess is cut equally on both sides.
  async function imageToTexture(dataUrl, size) {
    const image = await decodeImage(dataUrl);
    const canvas = canvasOf(size, size);
    const ctx = context2d(canvas);
    ctx.imageSmoothingQuality = 'high';
    const scale = Math.max(size / image.naturalWidth, size / image.naturalHeight);
    const width = image.naturalWidth * scale;
    const height = image.naturalHeight * scale;
    ctx.drawImage(image, (size - width) / 2, (size - height) / 2, width, height);
    return textureOf(canvas, ctx, size);
  }

  function imageDataUrl(ext, dataBase64) {
    return `data:${IMAGE_TYPES[ext] || 'application/octet-stream'};base64,${dataBase64}`;
  }

  // The face a file name points at: the stem's ending or a `_`/`-` marked hint; "left" first.
  function guessFace(name) {
    const lower = String(name || '').toLowerCase();
    const dot = lower.lastIndexOf('.');
    const stem = dot >= 0 ? lower.slice(0, dot) : lower;
    if (stem.endsWith('left')) return SKY_FACES[2];
    return SKY_FACES.find((face) => face.hints.some((h) => stem.endsWith(h) || stem.includes(`_${h}`) || stem.includes(`-${h}`))) || null;
  }

  // ------------------------------------------------------------------ mod studio: drawing

  // The preset's face, drawn the same way every time: the star fields come from fixed seeds.
  function renderSkyFace(preset, faceId, size) {
    const canvas = canvasOf(size, size);
    const ctx = context2d(canvas);
    if (faceId === 'up') {
      ctx.fillStyle = preset.top;
    } else if (faceId === 'dn') {
      const glow = ctx.createRadialGradient(size / 2, size / 2, 10, size / 2, size / 2, 0.72 * size);
      glow.addColorStop(0, preset.top);
      glow.addColorStop(1, preset.mid);
      ctx.fillStyle = glow;
    } else {
      const fade = ctx.createLinearGradient(0, 0, 0, size);
      fade.addColorStop(0, preset.top);
      fade.addColorStop(0.56, preset.mid);
      fade.addColorStop(1, preset.bottom);
      ctx.fillStyle = fade;
    }
    ctx.fillRect(0, 0, size, size);

    if (preset.stars && faceId !== 'dn') {
      let seed = faceId.charCodeAt(0) * 997 + faceId.charCodeAt(1) * 131;
      const next = () => {
        seed = (seed * 16807) % 2147483647;
        return (seed - 1) / 2147483646;
      };
      for (let i = 0; i < 85; i += 1) {
        const x = next() * size;
        const y = next() * (faceId === 'up' ? size : 0.62 * size);
        const radius = 0.7 + next() * 1.3;
        const opacity = Math.round((0.28 + next() * 0.65) * 100) / 100;
        ctx.fillStyle = `rgba(255, 255, 255, ${opacity})`;
        ctx.beginPath();
        ctx.arc(x, y, radius, 0, Math.PI * 2);
        ctx.fill();
      }
    }

    if (preset.sun && faceId === 'ft') {
      const cx = 0.5 * size;
      const cy = 0.44 * size;
      const sun = ctx.createRadialGradient(cx, cy, 8, cx, cy, 0.34 * size);
      sun.addColorStop(0, preset.sun);
      sun.addColorStop(0.32, `${preset.sun}55`);
      sun.addColorStop(1, 'transparent');
      ctx.fillStyle = sun;
      ctx.fillRect(0, 0, size, size);
      if (preset.id === 'crimson') {
        ctx.beginPath();
        ctx.arc(cx, cy, 0.085 * size, 0, Math.PI * 2);
        ctx.fillStyle = '#07060a';
        ctx.fill();
        ctx.strokeStyle = '#ff4d63';
        ctx.lineWidth = 3;
        ctx.stroke();
      }
    }
    return textureOf(canvas, ctx, size);
  }

  // A flat colour with per-pixel grain: the same offset on R, G and B, fresh on every call.
  function solidTexture(rgb, noise, size) {
    const canvas = canvasOf(size, size);
    const ctx = context2d(canvas);
    const image = ctx.createImageData(size, size);
    const px = image.data;
    for (let at = 0; at < px.length; at += 4) {
      const n = noise ? Math.round((Math.random() - 0.5) * noise) : 0;
      px[at] = Math.min(255, Math.max(0, rgb[0] + n));
      px[at + 1] = Math.min(255, Math.max(0, rgb[1] + n));
      px[at + 2] = Math.min(255, Math.max(0, rgb[2] + n));
      px[at + 3] = 255;
    }
    ctx.putImageData(image, 0, 0);
    return { width: size, height: size, rgbaBase64: bytesToBase64(px), previewPngBase64: pngPreview(canvas, 64) };
  }

  function drawCrosshair(canvas, design, k) {
    const ctx = context2d(canvas);
    const w = canvas.width;
    const h = canvas.height;
    ctx.clearRect(0, 0, w, h);
    const cx = w / 2;
    const cy = h / 2;
    const s = design.size * k;
    const t = Math.max(1, design.thickness * k);
    const g = design.gap * k;
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    const outlined = (path) => {
      ctx.strokeStyle = 'rgba(0,0,0,0.88)';
      ctx.lineWidth = t + 2 * k;
      ctx.stroke(path);
      ctx.strokeStyle = design.color;
      ctx.lineWidth = t;
      ctx.stroke(path);
    };
    const circle = (radius) => {
      const path = new Path2D();
      path.arc(cx, cy, radius, 0, Math.PI * 2);
      return path;
    };

    if (design.preset === 'dot') {
      const dot = circle(Math.max(2, 0.25 * s));
      ctx.fillStyle = design.color;
      ctx.fill(dot);
      ctx.strokeStyle = 'rgba(0,0,0,0.85)';
      ctx.lineWidth = 1.5 * k;
      ctx.stroke(dot);
    } else if (design.preset === 'ring') {
      outlined(circle(0.55 * s));
      ctx.fillStyle = design.color;
      ctx.fill(circle(Math.max(1.2, 1.6 * k)));
    } else if (design.preset === 'arrow') {
      const u = 0.065 * s;
      ctx.save();
      ctx.translate(cx - 8 * u, cy - 10 * u);
      const arrow = new Path2D();
      arrow.moveTo(0, 0);
      arrow.lineTo(0, 22 * u);
      arrow.lineTo(6.5 * u, 16.5 * u);
      arrow.lineTo(15 * u, 16.5 * u);
      arrow.closePath();
      ctx.fillStyle = design.color;
      ctx.fill(arrow);
      ctx.strokeStyle = '#07080b';
      ctx.lineWidth = 1.6 * k;
      ctx.stroke(arrow);
      ctx.restore();
    } else {
      const arm = 0.55 * s;
      const arms = new Path2D();
      arms.moveTo(cx - g, cy);
      arms.lineTo(cx - g - arm, cy);
      arms.moveTo(cx + g, cy);
      arms.lineTo(cx + g + arm, cy);
      arms.moveTo(cx, cy + g);
      arms.lineTo(cx, cy + g + arm);
      if (design.preset !== 'tcross') {
        arms.moveTo(cx, cy - g);
        arms.lineTo(cx, cy - g - arm);
      }
      outlined(arms);
    }
  }

  // ------------------------------------------------------------------ mod studio: program calls

  const enabledList = () => (Array.isArray(state.settings.enabledMods) ? state.settings.enabledMods.slice() : []);
  const isEnabled = (category) => enabledList().some((name) => sameName(name, category));
  const studioOpenOn = (category) => byId('mod-studio-dialog').open && studio.category === category;

  async function reloadModList() {
    try {
      const mods = await api('list_mods');
      if (Array.isArray(mods)) state.mods = mods;
    } catch (_) {
      // The tiles keep the last list the program gave.
    }
  }

  async function reloadStockCount(install) {
    try {
      state.stockBackupCount = Number(await api('get_stock_backup_count', { versionDir: install.versionDir })) || 0;
    } catch (_) {
      state.stockBackupCount = 0;
    }
  }

  // Categories that receive files take part in deployment from then on.
  async function ensureEnabled(category) {
    if (!isEnabled(category)) await persistSettings({ enabledMods: enabledList().concat(category) });
  }

  // After every write: the program's lists on the tiles and in an open dialog on that category.
  async function afterWrite(category) {
    await reloadModList();
    renderAll();
    if (studioOpenOn(category)) await loadStudio(true);
  }

  const saveBytes = (category, relPath, dataBase64, replaceCategory) =>
    api('save_mod_bytes', { category, relPath, dataBase64, replaceCategory: replaceCategory === true });

  const saveTexture = (category, relPath, texture) => api('save_dds_rgba', {
    category,
    relPath,
    width: texture.width,
    height: texture.height,
    rgbaBase64: texture.rgbaBase64,
    previewPngBase64: texture.previewPngBase64,
  });

  // Stores picked or dropped items by the category's rules and answers how many files were
  // written. `target` names the file a slot stands for; `allFaces` sends one image to every face;
  // `report` shows a failed write (the picker's form; failures of dropped files stay quiet).
  async function importItems(category, items, options) {
    const opts = options || {};
    const list = (Array.isArray(items) ? items : []).filter(isObject);
    let written = 0;
    const count = () => { written += 1; };
    try {
      for (let index = 0; index < list.length; index += 1) {
        const item = list[index];
        const name = String(item.name || '');
        const ext = item.ext ? String(item.ext).toLowerCase() : extensionOf(name);
        const data = String(item.dataBase64 || '');
        const isImage = Object.prototype.hasOwnProperty.call(IMAGE_TYPES, ext);

        if (category === 'Fonts') {
          if (ext !== 'ttf' && ext !== 'otf') {
            toast('Select a .ttf or .otf font file');
            continue;
          }
          await saveBytes(category, name, data, true).then(count);
          break;
        }

        if (category === 'Skyboxes') {
          let targets;
          if (opts.allFaces) targets = SKY_FACES.map((face) => face.file);
          else if (opts.target) targets = [opts.target];
          else targets = [(guessFace(name) || SKY_FACES[index % SKY_FACES.length]).file];
          const texture = isImage ? await imageToTexture(imageDataUrl(ext, data), 512) : null;
          for (const target of targets) {
            if (texture) await saveTexture(category, target, texture).then(count);
            else await saveBytes(category, target, data).then(count);
          }
        } else if (category === 'Cursors') {
          let targets;
          if (opts.target) targets = [opts.target];
          else if (list.length === 1 && !CURSOR_NAMES.includes(name.toLowerCase())) targets = ['ArrowCursor.png', 'ArrowFarCursor.png'];
          else targets = [name];
          for (const target of targets) await saveBytes(category, target, data).then(count);
        } else if (category === 'Textures') {
          const target = opts.target || name;
          if (isImage && !/\.png$/i.test(target)) {
            const texture = await imageToTexture(imageDataUrl(ext, data), 256);
            await saveTexture(category, target.replace(/\.(png|jpe?g|webp)$/i, '.dds'), texture).then(count);
          } else {
            await saveBytes(category, target, data).then(count);
          }
        } else if (category === 'Interface') {
          const relPath = studio.uiFolder === 'root' ? name : `${studio.uiFolder}/${name}`;
          await saveBytes(category, relPath, data).then(count);
        } else {
          await saveBytes(category, opts.target || name, data).then(count);
        }
      }
    } catch (error) {
      const message = errorText(error);
      if (message === DECODE_ERROR) toast(`Error: ${DECODE_ERROR}`);
      else if (opts.report) toast(message);
    }

    if (written > 0) {
      await ensureEnabled(category);
      await afterWrite(category);
      toast(`Imported ${plural(written, 'file')} into ${category}`);
    }
    return written;
  }

  // The program's file picker, then the import rules.
  async function pickInto(category, multi, options) {
    let picked;
    try {
      picked = await api('pick_mod_files_dialog', { category, multi: multi === true });
    } catch (error) {
      toast(errorText(error));
      return 0;
    }
    if (!Array.isArray(picked) || !picked.length) return 0;
    return importItems(category, picked, Object.assign({ report: true }, options));
  }

  function readDroppedFiles(files) {
    return Promise.all(files.map((file) => new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve({ name: file.name, ext: extensionOf(file.name), dataBase64: dataUrlBase64(reader.result) });
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(file);
    })));
  }

  // Marks `node` while files are dragged over it and hands dropped files to `onItems`.
  function dropZone(node, onItems) {
    const carriesFiles = (event) => !!event.dataTransfer && Array.from(event.dataTransfer.types || []).includes('Files');
    const over = (event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = 'copy';
      node.classList.add('is-drop-target');
    };
    node.addEventListener('dragenter', over);
    node.addEventListener('dragover', over);
    node.addEventListener('dragleave', (event) => {
      if (event.relatedTarget && node.contains(event.relatedTarget)) return;
      node.classList.remove('is-drop-target');
    });
    node.addEventListener('drop', (event) => {
      node.classList.remove('is-drop-target');
      if (!carriesFiles(event)) return;
      event.preventDefault();
      event.stopPropagation();
      const files = Array.from(event.dataTransfer.files || []);
      if (!files.length) return;
      readDroppedFiles(files).then(onItems, () => {});
    });
    return node;
  }

  async function deleteModFile(category, relPath) {
    try {
      await api('delete_mod_file', { category, relPath });
    } catch (_) {
      return;
    }
    await afterWrite(category);
  }

  async function clearCategory(category, doneText) {
    try {
      await api('clear_mod_category', { category });
    } catch (_) {
      return;
    }
    await afterWrite(category);
    toast(doneText);
  }

  // Writes every face of a sky preset; the next face is drawn while the program stores the last.
  async function applySkyPreset(preset) {
    if (studio.busy) return;
    studio.busy = true;
    toast(`Generating ${preset.name} skybox…`);
    try {
      const writes = [];
      for (const face of SKY_FACES) {
        await new Promise((resolve) => setTimeout(resolve, 0)); // let the page paint between faces
        const write = saveTexture('Skyboxes', face.file, renderSkyFace(preset, face.id, 512));
        write.catch(() => {}); // answered together below
        writes.push(write);
      }
      await Promise.all(writes);
    } catch (_) {
      return;
    } finally {
      studio.busy = false;
    }
    await ensureEnabled('Skyboxes');
    await afterWrite('Skyboxes');
    toast(`${preset.name} skybox ready (6 faces)`);
  }

  async function applyTexturePreset(preset) {
    const texture = solidTexture(preset.rgb, preset.noise, 256);
    try {
      for (const file of preset.files) await saveTexture('Textures', file, texture);
    } catch (_) {
      return;
    }
    await ensureEnabled('Textures');
    await afterWrite('Textures');
    toast(`Applied ${preset.title} preset`);
  }

  async function saveCrosshair() {
    const canvas = canvasOf(64, 64);
    drawCrosshair(canvas, studio.crosshair, 1);
    const png = dataUrlBase64(canvas.toDataURL('image/png'));
    try {
      await saveBytes('Cursors', 'ArrowCursor.png', png);
      await saveBytes('Cursors', 'ArrowFarCursor.png', png);
    } catch (_) {
      return;
    }
    await ensureEnabled('Cursors');
    await afterWrite('Cursors');
    toast('Saved generated crosshair cursor');
  }

  function stopSound() {
    const audio = byId('ms-audio');
    if (!audio.getAttribute('src')) return;
    audio.pause();
    audio.removeAttribute('src');
    audio.load();
  }

  async function playSound(file) {
    stopSound();
    let data;
    try {
      data = await api('read_mod_file_base64', { category: 'Sounds', relPath: file.relPath });
    } catch (error) {
      toast(`Could not play audio: ${errorText(error)}`);
      return;
    }
    if (!data) {
      toast('Preview works in desktop build');
      return;
    }
    const lower = String(file.name || '').toLowerCase();
    const type = lower.endsWith('.ogg') ? 'audio/ogg' : lower.endsWith('.wav') ? 'audio/wav' : 'audio/mpeg';
    const audio = byId('ms-audio');
    const src = `data:${type};base64,${data}`;
    audio.src = src;
    audio.volume = 0.7;
    try {
      await audio.play();
    } catch (error) {
      // Stopping a preview before it starts is not a failure.
      if (audio.getAttribute('src') === src) toast(`Could not play audio: ${errorText(error)}`);
    }
  }

  // The font file's own face on the preview samples; Montserrat when there is none or it fails.
  async function showPreviewFont(font, samples) {
    const token = ++studio.fontToken;
    const family = (custom) => samples.forEach((node) => node.style.setProperty('font-family', custom ? `"${PREVIEW_FONT}", "Montserrat", sans-serif` : '"Montserrat"'));
    family(false);
    if (!font || !host) return;
    try {
      const data = await api('read_mod_file_base64', { category: 'Fonts', relPath: font.relPath });
      const face = new FontFace(PREVIEW_FONT, base64ToBytes(data).buffer);
      await face.load();
      if (token !== studio.fontToken) return;
      Array.from(document.fonts).filter((f) => f.family.replace(/"/g, '') === PREVIEW_FONT).forEach((f) => document.fonts.delete(f));
      document.fonts.add(face);
      family(true);
    } catch (_) {
      // The samples stay in Montserrat.
    }
  }

  // ------------------------------------------------------------------ mod studio: the dialog

  async function loadStudio(keepScroll) {
    const category = studio.category;
    let files = [];
    try {
      const answer = await api('list_mod_files', { category });
      files = Array.isArray(answer) ? answer.filter(isObject) : [];
    } catch (_) {
      files = [];
    }
    if (studio.category !== category) return;
    studio.files = files;
    setText('ms-count', plural(files.length, 'file'));
    const body = byId('ms-body');
    const scroll = keepScroll ? body.scrollTop : 0;
    const editor = STUDIO_EDITORS[category] || buildGenericEditor;
    body.replaceChildren(editor(category, files));
    body.scrollTop = scroll;
  }

  const fileNamed = (files, name) => files.find((f) => sameName(f.name, name)) || null;

  function thumb(file, fallback) {
    const url = file && typeof file.previewDataUrl === 'string' && file.previewDataUrl ? file.previewDataUrl : null;
    return make('span', { class: 'ms-thumb' }, [url ? make('img', { src: url, alt: '' }) : make('span', { text: fallback })]);
  }

  function sectionHead(title, note, actions) {
    return make('div', { class: 'ms-section-head' }, [
      make('h3', { class: 'ms-section-title', text: title }),
      note ? make('span', { class: 'plate-note', text: note }) : null,
      actions ? make('div', { class: 'ms-section-actions' }, actions) : null,
    ]);
  }

  // A dashed area that takes dropped files: its title, a line under it and its buttons.
  function dropArea(category, title, sub, actions, options) {
    return dropZone(make('div', { class: 'ms-drop' }, [
      make('span', { class: 'ms-drop-icon' }, [lineIcon('i-folder')]),
      make('div', { class: 'row-main' }, [
        make('span', { class: 'row-title', text: title }),
        make('span', { class: 'row-sub', text: sub }),
      ]),
      make('div', { class: 'ms-drop-actions' }, actions),
    ]), (items) => importItems(category, items, options));
  }

  const removeButton = (category, file, label) => button(label || '×', `btn-micro is-danger${label ? '' : ' ms-remove'}`, () => deleteModFile(category, file.relPath), { title: `Remove ${file.name}`, 'aria-label': `Remove ${file.name}` });

  function buildFontsEditor(category, files) {
    const font = files.find((f) => /\.(ttf|otf)$/i.test(String(f.name || ''))) || null;
    const big = make('p', { class: 'ms-font-big', text: 'The Strongest Battlegrounds · 240 FPS' });
    const small = make('p', { class: 'ms-font-small', text: 'Kestrel Forge — ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789' });
    showPreviewFont(font, [big, small]);
    const actions = [button('Browse Fonts', 'btn-steel btn-sm', () => pickInto(category, false))];
    if (font) actions.push(button('Remove', 'btn-micro is-danger', () => clearCategory(category, 'Reverted to stock font')));
    return make('div', { class: 'ms-editor' }, [
      make('div', { class: 'ms-font-card' }, [
        make('span', { id: 'ms-font-label', class: 'field-label', text: font ? `Loaded: ${font.name} (${formatBytes(font.sizeBytes)})` : 'Stock Roblox Builder Sans' }),
        big,
        small,
      ]),
      dropArea(category, 'Import any .ttf or .otf font', 'Opens Windows Fonts directly — or drag and drop a font file right here', actions),
    ]);
  }

  function buildSkyboxesEditor(category, files) {
    const presets = SKY_PRESETS.map((preset) => {
      const swatch = make('span', { class: 'ms-swatch' });
      const [first, middle, at, last] = preset.swatch;
      swatch.style.setProperty('background', `linear-gradient(180deg, ${first} 0%, ${middle} ${at}%, ${last} 100%)`);
      return make('button', { type: 'button', class: 'ms-preset', 'data-preset': preset.id, onClick: () => applySkyPreset(preset) }, [
        swatch,
        make('span', { class: 'ms-preset-name', text: preset.name }),
      ]);
    });
    const faces = SKY_FACES.map((face) => {
      const file = fileNamed(files, face.file);
      return dropZone(make('div', { class: 'ms-card', 'data-face': face.id }, [
        thumb(file, face.id.toUpperCase()),
        make('div', { class: 'row-main' }, [
          make('span', { class: 'row-title', text: face.label }),
          make('span', { class: 'row-sub', text: file ? formatBytes(file.sizeBytes) : 'Stock sky' }),
        ]),
        button('Import', 'btn-steel btn-sm ms-btn', () => pickInto(category, false, { target: face.file })),
        file ? removeButton(category, file) : null,
      ]), (items) => importItems(category, items, { target: face.file }));
    });
    return make('div', { class: 'ms-editor' }, [
      make('section', { class: 'ms-section' }, [
        sectionHead('1-Click Skybox Presets', 'Generates real 512×512 Roblox DDS .tex faces'),
        make('div', { class: 'ms-presets' }, presets),
      ]),
      make('section', { class: 'ms-section' }, [
        sectionHead('6-Face Custom Mapper', null, [
          button('1 Image → All 6 Faces', 'btn-steel btn-sm', () => pickInto(category, false, { allFaces: true })),
          button('Auto-Match 6 Files', 'btn-steel btn-sm', () => pickInto(category, true)),
        ]),
        make('div', { class: 'ms-grid3' }, faces),
      ]),
    ]);
  }

  function buildCursorsEditor(category, files) {
    const design = studio.crosshair;
    const preview = make('canvas', { id: 'ms-crosshair', width: 96, height: 96 });
    const redraw = () => drawCrosshair(preview, design, 1.5);
    const shapes = CROSSHAIR_SHAPES.map(([id, label]) => make('button', { type: 'button', class: 'seg', 'data-shape': id, 'aria-pressed': String(design.preset === id), text: label }));
    shapes.forEach((b) => b.addEventListener('click', () => {
      design.preset = b.dataset.shape;
      shapes.forEach((x) => setPressed(x, x === b));
      redraw();
    }));
    const colours = CROSSHAIR_COLOURS.map((colour) => {
      const dot = make('button', { type: 'button', class: 'ms-colour', 'data-colour': colour, 'aria-label': colour, 'aria-pressed': String(design.color === colour) });
      dot.style.setProperty('--dot', colour);
      return dot;
    });
    colours.forEach((b) => b.addEventListener('click', () => {
      design.color = b.dataset.colour;
      colours.forEach((x) => setPressed(x, x === b));
      redraw();
    }));
    const ranges = CROSSHAIR_RANGES.map((range) => {
      const number = make('span', { class: 'readout', text: String(design[range.key]) });
      const input = make('input', { type: 'range', min: range.min, max: range.max, step: 1, value: design[range.key], 'data-range': range.key, 'aria-label': range.label });
      input.addEventListener('input', () => {
        design[range.key] = Math.round(Number(input.value));
        number.textContent = String(design[range.key]);
        setSliderFill(input);
        redraw();
      });
      setSliderFill(input);
      return make('label', { class: 'ms-range' }, [make('span', { class: 'field-label', text: range.label }), input, number]);
    });
    redraw();

    const slots = CURSOR_SLOTS.map((slot) => {
      const file = fileNamed(files, slot.file);
      return dropZone(make('div', { class: 'ms-card', 'data-slot': slot.file }, [
        thumb(file, 'PNG'),
        make('div', { class: 'row-main' }, [
          make('span', { class: 'row-title', text: slot.label }),
          make('span', { class: 'row-sub', text: file ? `${file.name} · ${formatBytes(file.sizeBytes)}` : 'Stock Roblox cursor', title: file ? file.name : null }),
        ]),
        button('Import PNG', 'btn-steel btn-sm ms-btn', () => pickInto(category, false, { target: slot.file })),
        file ? removeButton(category, file) : null,
      ]), (items) => importItems(category, items, { target: slot.file }));
    });

    return make('div', { class: 'ms-editor ms-cursors' }, [
      make('section', { class: 'ms-section ms-designer' }, [
        sectionHead('Crosshair Designer', '64×64 PNG'),
        make('div', { class: 'segmented ms-shapes', role: 'group', 'aria-label': 'Crosshair shape' }, shapes),
        make('div', { class: 'ms-designer-body' }, [
          make('div', { class: 'ms-checker' }, [preview]),
          make('div', { class: 'ms-designer-controls' }, [
            make('div', { class: 'ms-colours', role: 'group', 'aria-label': 'Crosshair colour' }, colours),
            ...ranges,
          ]),
        ]),
        button('Save Generated Cursor', 'btn-primary btn-sm ms-save-cursor', () => saveCrosshair()),
      ]),
      make('section', { class: 'ms-section' }, [
        sectionHead('Custom PNG Import', 'Or drop PNGs'),
        make('div', { class: 'ms-stack' }, slots),
      ]),
    ]);
  }

  function buildSoundsEditor(category, files) {
    const rows = SOUND_SLOTS.map((slot) => {
      const file = fileNamed(files, slot.file);
      return dropZone(make('div', { class: 'ms-card ms-sound', 'data-slot': slot.file }, [
        make('span', { class: 'ms-thumb' }, [lineIcon('i-bars')]),
        make('div', { class: 'row-main' }, [
          make('span', { class: 'row-title', text: slot.label }),
          make('span', { class: 'row-sub', text: file ? `Custom (${formatBytes(file.sizeBytes)}) · ${file.name}` : `${slot.description} · Stock` }),
        ]),
        file ? button('▶ Play', 'btn-steel btn-sm ms-btn', () => playSound(file)) : null,
        button('Import', 'btn-steel btn-sm ms-btn', () => pickInto(category, false, { target: slot.file })),
        file ? removeButton(category, file) : null,
      ]), (items) => importItems(category, items, { target: slot.file }));
    });
    return make('div', { class: 'ms-editor' }, [
      make('div', { class: 'ms-stack' }, rows),
      dropArea(category, 'Import other audio files (.ogg / .mp3 / .wav)', 'Drop any custom Roblox sound file to override by filename',
        [button('Import Audio', 'btn-steel btn-sm', () => pickInto(category, true))]),
    ]);
  }

  function buildTexturesEditor(category, files) {
    const presets = TEXTURE_PRESETS.map((preset) => make('button', { type: 'button', class: 'ms-preset ms-preset-wide', onClick: () => applyTexturePreset(preset) }, [
      make('span', { class: 'row-title', text: preset.title }),
      make('span', { class: 'ms-preset-desc', text: preset.description }),
    ]));
    const rows = files.map((file) => make('div', { class: 'ms-card' }, [
      thumb(file, 'DDS'),
      make('div', { class: 'row-main' }, [make('span', { class: 'row-title mono', text: file.relPath, title: file.relPath })]),
      make('span', { class: 'row-sub', text: formatBytes(file.sizeBytes) }),
      removeButton(category, file, 'Remove'),
    ]));
    return make('div', { class: 'ms-editor' }, [
      make('section', { class: 'ms-section' }, [
        sectionHead('1-Click Competitive Surface Presets', 'Writes valid Roblox DDS files'),
        make('div', { class: 'ms-grid3' }, presets),
      ]),
      dropArea(category, 'Import custom .png / .dds / .tex textures', 'PNG & JPG images automatically convert into Roblox-compatible .dds',
        [button('Import Files', 'btn-steel btn-sm', () => pickInto(category, true))]),
      rows.length ? make('div', { class: 'ms-stack' }, rows) : null,
    ]);
  }

  function buildInterfaceEditor(category, files) {
    const folders = UI_FOLDERS.map(([id, label]) => make('button', { type: 'button', class: 'seg', 'data-folder': id, 'aria-pressed': String(studio.uiFolder === id), text: label }));
    folders.forEach((b) => b.addEventListener('click', () => {
      studio.uiFolder = b.dataset.folder;
      folders.forEach((x) => setPressed(x, x === b));
    }));
    const drop = dropArea(category, 'Import custom Roblox HUD / UI .png icons', 'Choose a Roblox UI subfolder below, then import or drop PNGs',
      [button('Import PNGs', 'btn-steel btn-sm', () => pickInto(category, true))]);
    drop.append(make('div', { class: 'ms-drop-row' }, [make('div', { class: 'segmented', role: 'group', 'aria-label': 'Roblox UI subfolder' }, folders)]));
    const cards = files.map((file) => make('div', { class: 'ms-ui-card' }, [
      thumb(file, 'PNG'),
      make('span', { class: 'ms-ui-path', text: file.relPath, title: file.relPath }),
      removeButton(category, file),
    ]));
    return make('div', { class: 'ms-editor' }, [
      drop,
      cards.length
        ? make('div', { class: 'ms-ui-grid' }, cards)
        : make('p', { class: 'empty-note', text: 'No UI overrides imported yet. Drop PNG icons above to customize Roblox HUD elements.' }),
    ]);
  }

  // A category the page has no editor for: its files and a drop area.
  function buildGenericEditor(category, files) {
    return make('div', { class: 'ms-editor' }, [
      dropArea(category, `Import ${category} files`, 'Files keep their own names', [button('Import Files', 'btn-steel btn-sm', () => pickInto(category, true))]),
      make('div', { class: 'ms-stack' }, files.map((file) => make('div', { class: 'ms-card' }, [
        thumb(file, 'FILE'),
        make('div', { class: 'row-main' }, [make('span', { class: 'row-title', text: file.relPath })]),
        make('span', { class: 'row-sub', text: formatBytes(file.sizeBytes) }),
        removeButton(category, file, 'Remove'),
      ]))),
    ]);
  }

  const STUDIO_EDITORS = {
    Fonts: buildFontsEditor,
    Skyboxes: buildSkyboxesEditor,
    Cursors: buildCursorsEditor,
    Textures: buildTexturesEditor,
    Sounds: buildSoundsEditor,
    Interface: buildInterfaceEditor,
  };

  // ------------------------------------------------------------------ mod studio: the screen

  function modTile(cat) {
    const name = String(cat.name || '');
    const count = Number(cat.fileCount) || 0;
    const enabled = cat.enabled === true;
    let summary = 'Not customized';
    if (cat.summary) summary = String(cat.summary);
    else if (count > 0) summary = `${count} files ready`;

    const emblem = make('span', { class: 'emblem' });
    fillEmblem(emblem, name);
    const tile = make('article', { class: `plate mod-tile${enabled && count > 0 ? ' is-live' : ''}`, 'data-category': name }, [
      make('div', { class: 'mod-tile-head' }, [
        emblem,
        button('', 'switch', () => screens.mods.toggleCategory(name), { role: 'switch', 'aria-checked': String(enabled), 'aria-label': `Enable ${name}` }),
      ]),
      make('div', { class: 'row-main' }, [
        make('span', { class: 'mod-name', text: name }),
        make('span', { class: 'row-sub', text: cat.kind, title: cat.kind }),
      ]),
      make('div', { class: 'mod-foot' }, [
        make('span', { class: 'mod-summary', text: summary, title: summary }),
        button('Customize', 'btn-steel btn-sm', () => screens.mods.openStudio(name)),
      ]),
    ]);
    return dropZone(tile, (items) => importItems(name, items));
  }

  screens.mods = {
    bind() {
      byId('mods-autodeploy').addEventListener('click', () => {
        const saved = persistSettings({ autoDeployMods: state.settings.autoDeployMods !== true });
        renderAll();
        saved.then(renderAll);
      });
      byId('mods-folder').addEventListener('click', () => {
        const dir = state.status && state.status.dataDir ? String(state.status.dataDir) : '';
        if (!dir) return;
        // The data folder's own separator: a backslash on Windows, a slash on the Linux port.
        const sep = dir.includes('\\') || !dir.includes('/') ? '\\' : '/';
        api('open_local_folder', { path: `${dir}${sep}mods` }).catch((error) => toast(errorText(error)));
      });
      byId('mods-refresh').addEventListener('click', async () => {
        if (await refreshBackend()) toast('Mods refreshed');
      });
      byId('mods-restore').addEventListener('click', () => screens.mods.restoreStock());
      byId('mods-deploy').addEventListener('click', () => screens.mods.deploy(false));

      const dialog = byId('mod-studio-dialog');
      // Files dropped beside a drop zone are refused rather than opened by the web view.
      [byId('page-mods'), dialog].forEach((area) => {
        area.addEventListener('dragover', (event) => {
          if (event.defaultPrevented || !event.dataTransfer) return;
          event.preventDefault();
          event.dataTransfer.dropEffect = 'none';
        });
        area.addEventListener('drop', (event) => event.preventDefault());
      });
      // Every way out of the dialog (Close, backdrop, Esc, deploying) ends a playing preview.
      dialog.addEventListener('close', () => {
        stopSound();
        studio.fontToken += 1;
      });
      byId('ms-clear').addEventListener('click', () => {
        if (studio.category) clearCategory(studio.category, `Cleared ${studio.category}`);
      });
      byId('ms-deploy').addEventListener('click', async () => {
        await screens.mods.deploy(false);
        closeDialog(dialog);
      });
      screens.mods.render();
    },

    render() {
      byId('mod-tiles').replaceChildren(...state.mods.filter(isObject).map(modTile));
      setChecked(byId('mods-autodeploy'), state.settings.autoDeployMods === true);
      const n = Number(state.stockBackupCount) || 0;
      setText('mods-stock-line', `${n} stock ${n === 1 ? 'file' : 'files'} backed up · Click Customize on any card or drop files directly onto it`);
    },

    live() {},
    enter() {},

    // Flips the category in `enabledMods`, saves, and shows the program's new list.
    async toggleCategory(name) {
      const list = enabledList();
      const on = list.some((n) => sameName(n, name));
      const next = on ? list.filter((n) => !sameName(n, name)) : list.concat(name);
      const shown = state.mods.find((m) => isObject(m) && m.name === name);
      if (shown) shown.enabled = !on;
      renderAll();
      await persistSettings({ enabledMods: next });
      await reloadModList();
      renderAll();
    },

    async openStudio(category) {
      const dialog = byId('mod-studio-dialog');
      studio.category = category;
      fillEmblem(byId('ms-emblem'), category);
      setText('ms-title', `Customize ${category}`);
      setText('ms-subtitle', STUDIO_SUBTITLES[category] || '');
      await loadStudio(false);
      if (studio.category !== category) return;
      openDialog(dialog);
      dialog.focus();
    },

    // Deploys the enabled categories into the active installation. `quiet` is the launch flow's
    // form: no toast for a missing installation or an empty deployment; failures always show.
    async deploy(quiet) {
      const install = activeInstall();
      if (!install) {
        if (!quiet) toast('Select a Roblox installation first');
        return;
      }
      try {
        const result = await api('deploy_mods', { versionDir: install.versionDir, enabledCategories: enabledList() });
        await reloadStockCount(install);
        renderAll();
        const deployed = result && Number(result.deployedFiles) ? Number(result.deployedFiles) : 0;
        if (deployed > 0) toast(`Deployed ${deployed} mod file(s)`);
        else if (!quiet) toast('No files found in enabled mod folders');
      } catch (error) {
        toast(errorText(error));
      }
    },

    async restoreStock() {
      const install = activeInstall();
      if (!install) {
        toast('Select a Roblox installation first');
        return;
      }
      try {
        const restored = Number(await api('restore_stock_assets', { versionDir: install.versionDir })) || 0;
        await reloadStockCount(install);
        renderAll();
        toast(restored ? `Restored ${restored} stock asset(s)` : 'No stock asset backups to restore');
      } catch (error) {
        toast(errorText(error));
      }
    },
  };

  // ================================================================== end of Mod studio

  screens.settings = {
    bind() {
      all('#settings-theme .swatch').forEach((swatch) => {
        swatch.addEventListener('click', () => changeSetting({ baseTheme: swatch.dataset.base }));
      });
      all('#settings-theme .accent-dot').forEach((dot) => {
        dot.addEventListener('click', () => changeSetting({ accentTheme: dot.dataset.accent }));
      });
      all('#settings-theme .switch[data-setting]').forEach((sw) => {
        sw.addEventListener('click', () => {
          const key = sw.dataset.setting;
          changeSetting({ [key]: state.settings[key] !== true });
        });
      });
      byId('btn-open-data').addEventListener('click', () => {
        const dir = state.status && state.status.dataDir;
        if (dir) api('open_local_folder', { path: dir }).catch(() => {});
      });
    },

    render() {
      const base = normalizedBase(state.settings.baseTheme);
      const accent = accentOf(state.settings);
      all('#settings-theme .swatch').forEach((el) => setPressed(el, el.dataset.base === base));
      all('#settings-theme .accent-dot').forEach((el) => setPressed(el, el.dataset.accent === accent));
      all('#settings-theme .switch[data-setting]').forEach((el) => setChecked(el, state.settings[el.dataset.setting] === true));

      const dir = state.status && state.status.dataDir ? String(state.status.dataDir) : '';
      const dirEl = byId('data-dir');
      dirEl.textContent = dir || '—';
      dirEl.title = dir;
      byId('btn-open-data').disabled = !dir;
    },

    live() {},
    enter() {},
  };

  // A settings-screen control: persist the key, then re-render every screen.
  function changeSetting(patch) {
    const saved = persistSettings(patch);
    renderAll();
    saved.then(renderAll);
  }

  // ------------------------------------------------------------------ status bar and pill bar

  function renderStatusBar() {
    const activity = state.activity || {};
    const live = activity.running === true || !!(state.dlss5 && state.dlss5.active);
    byId('dock-dot').classList.toggle('is-live', live);

    const install = activeInstall();
    setText('sb-install', install ? `${install.source} · ${shortVersion(install.versionHash, 8)}` : 'No install selected');

    let summary;
    if (activity.inGame) {
      summary = shortGameName(activity.gameName);
      if (activity.serverRegion) summary += ` · ${activity.serverRegion}`;
      summary += ` · ${activity.memoryMb || 0} MB`;
    } else {
      const profile = activeProfile();
      summary = profile ? `${profile.name} · ${Object.keys(profile.flags || {}).length} flags` : 'No pack';
    }
    setText('dock-summary', summary);
  }

  function renderPillBar() {
    const activity = state.activity || {};
    const dlssActive = !!(state.dlss5 && state.dlss5.active);
    const fps = profileFps(activeProfile());
    const fpsLabel = fps >= 999 ? 'Max FPS' : `${fps} FPS`;

    let text;
    if (activity.inGame) {
      const name = activity.gameName === 'The Strongest Battlegrounds' ? 'TSB' : String(activity.gameName || '').slice(0, 14);
      text = name;
      if (activity.serverRegion) text += ` · ${String(activity.serverRegion).split(',')[0]}`;
    } else if (activity.running) {
      text = `Roblox · ${activity.memoryMb || 0} MB`;
    } else {
      text = `Standby · ${fpsLabel}`;
    }
    setText('pill-status', text);
    byId('pill-dot').classList.toggle('is-live', activity.running === true || dlssActive);
    const button = byId('pill-dlss-btn');
    button.classList.toggle('is-active', dlssActive);
    setPressed(button, dlssActive);
  }

  function renderAll() {
    SCREENS.forEach((key) => screens[key].render());
    renderStatusBar();
    renderPillBar();
    if (byId('cmd-palette').open) quickFind.render();
  }

  // After a poll tick: only what depends on activity and the DLSS 5 status.
  function renderLive() {
    SCREENS.forEach((key) => screens[key].live());
    renderStatusBar();
    renderPillBar();
    if (byId('cmd-palette').open) quickFind.render();
  }

  // ------------------------------------------------------------------ navigation

  function placePlate(animate) {
    const rail = byId('tab-bar');
    const plate = byId('tab-plate');
    const button = rail.querySelector(`.tab[data-tab="${state.tab}"]`);
    if (!button) return;
    if (!animate) plate.classList.add('is-instant');
    plate.style.width = `${button.offsetWidth}px`;
    plate.style.transform = `translateX(${button.offsetLeft}px)`;
    if (!animate) {
      void plate.offsetWidth; // commit the new place before transitions come back
      plate.classList.remove('is-instant');
    }
  }

  function showScreen(next) {
    all('.screen[data-page]').forEach((section) => {
      section.classList.remove('is-leaving', 'is-entering');
      section.hidden = section.dataset.page !== next;
    });
    const section = document.querySelector(`.screen[data-page="${next}"]`);
    if (section && !reducedMotion()) {
      void section.offsetWidth; // restart the entering animation from its first frame
      section.classList.add('is-entering');
    }
    screens[next].enter();
  }

  function switchTab(next) {
    if (!SCREENS.includes(next) || next === state.tab) return;
    state.tab = next;
    all('#tab-bar .tab').forEach((tab) => tab.setAttribute('aria-selected', tab.dataset.tab === next ? 'true' : 'false'));
    placePlate(true);

    clearTimeout(state.tabTimer);
    state.tabTimer = null;

    const current = all('.screen[data-page]').find((section) => !section.hidden);
    if (reducedMotion() || !current) {
      showScreen(next);
      return;
    }
    current.classList.remove('is-entering');
    current.classList.add('is-leaving');
    state.tabTimer = setTimeout(() => {
      state.tabTimer = null;
      showScreen(state.tab);
    }, TAB_LEAVE_MS);
  }

  // ------------------------------------------------------------------ pill view

  async function setPillMode(enabled) {
    const on = enabled === true;
    if (on === state.pillMode) return;
    state.pillMode = on;
    byId('app-window').hidden = on;
    byId('pill-shell').hidden = !on;
    document.body.classList.toggle('pill-mode', on);
    try {
      await api('set_pill_mode', { enabled: on });
    } catch (_) {
      // The window keeps its size; the page has already switched.
    }
    if (!on) {
      placePlate(false);
      screens.dlss5.redrawPreviews();
    }
    renderPillBar();
  }

  // ------------------------------------------------------------------ refresh and poll

  // Rebuilds the page's state from the program; all eight answers or nothing.
  async function refreshBackend() {
    let answers;
    try {
      answers = await Promise.all([
        startupCall('load_app_settings'),
        startupCall('scan_roblox_installs'),
        startupCall('get_system_status'),
        startupCall('get_roblox_activity'),
        startupCall('get_dlss5_status'),
        startupCall('list_flag_packs'),
        startupCall('list_mods'),
        startupCall('list_backups'),
      ]);
    } catch (_) {
      return false;
    }
    const [settings, installs, status, activity, dlss5, packs, mods, backups] = answers;

    if (isObject(settings)) state.settings = Object.assign({}, state.settings, settings);
    applyTheme();

    state.installs = Array.isArray(installs) ? installs : [];
    state.packs = Array.isArray(packs) ? packs : [];
    state.mods = Array.isArray(mods) ? mods : [];
    state.backups = Array.isArray(backups) ? backups : [];
    state.status = status === undefined ? null : status;
    state.activity = activity === undefined ? null : activity;
    state.dlss5 = dlss5 === undefined ? null : dlss5;

    state.selectedInstallId = reselect(state.selectedInstallId, state.settings.selectedInstallId, state.installs);
    state.selectedPackId = reselect(state.selectedPackId, state.settings.selectedPackId, state.packs);

    const install = activeInstall();
    if (install) {
      try {
        const count = await api('get_stock_backup_count', { versionDir: install.versionDir });
        state.stockBackupCount = Number(count) || 0;
      } catch (_) {
        state.stockBackupCount = 0;
      }
    } else {
      state.stockBackupCount = 0;
    }

    renderAll();
    placePlate(false);
    return true;
  }

  function pollTick() {
    Promise.all([api('get_roblox_activity'), api('get_dlss5_status')]).then(
      ([activity, dlss5]) => {
        state.activity = activity;
        state.dlss5 = dlss5;
        renderLive();
      },
      () => {
        // A failed tick changes nothing; the next one tries again.
      },
    );
  }

  // ------------------------------------------------------------------ dialogs

  function openDialog(dialog) {
    if (!dialog.open) dialog.showModal();
  }

  function closeDialog(dialog) {
    if (dialog.open) dialog.close();
  }

  function bindDialogs() {
    all('dialog.dialog').forEach((dialog) => {
      // A press on the backdrop reaches the dialog element itself, outside its box.
      dialog.addEventListener('click', (event) => {
        if (event.target !== dialog) return;
        const box = dialog.getBoundingClientRect();
        const inside = event.clientX >= box.left && event.clientX <= box.right && event.clientY >= box.top && event.clientY <= box.bottom;
        if (!inside) closeDialog(dialog);
      });
      all('[data-close]', dialog).forEach((button) => button.addEventListener('click', () => closeDialog(dialog)));
    });
  }

  // ================================================================== Quick find (`cmd-palette`)

  const quickFind = {
    bind() {
      const input = byId('qf-input');
      input.addEventListener('input', () => {
        state.qfIndex = 0;
        quickFind.render();
      });
      input.addEventListener('keydown', (event) => quickFind.onKey(event));
    },

    toggle() {
      if (state.pillMode) {
        setPillMode(false);
        return;
      }
      const palette = byId('cmd-palette');
      if (palette.open) {
        closeDialog(palette);
        return;
      }
      state.qfIndex = 0;
      byId('qf-input').value = '';
      quickFind.render();
      openDialog(palette);
      byId('qf-input').focus();
    },

    // Every item, built from the page state as it is now.
    items() {
      const s = state.settings;
      const items = [
        {
          group: 'Features', title: 'DLSS 5 Neural Rendering', subtitle: 'Toggle external DX12 neural overlay',
          on: () => !!(state.dlss5 && state.dlss5.active), toggle: () => screens.dlss5.toggle(), open: () => switchTab('dlss5'),
        },
        {
          group: 'Features', title: 'IXP Cache Write', subtitle: 'Dual-write ClientAppSettings + IxpSettings',
          on: () => s.targetMode === 'client_and_ixp', toggle: () => screens.home.toggleIxp(), open: () => switchTab('engine'),
        },
        {
          group: 'Features', title: 'High CPU Priority', subtitle: 'Win32 HIGH_PRIORITY_CLASS on Roblox',
          on: () => s.highCpuPriority === true, toggle: () => screens.home.togglePriority(), open: () => switchTab('engine'),
        },
        {
          group: 'Features', title: 'Read-only Lock', subtitle: 'Prevent Roblox startup JSON overwrites',
          on: () => s.lockReadOnly === true,
          toggle: () => { screens.home.toggleLock(); renderAll(); },
          open: () => switchTab('engine'),
        },
      ];
      state.packs.forEach((pack) => {
        items.push({
          group: 'Profiles', title: String(pack.name), subtitle: `${Object.keys(isObject(pack.flags) ? pack.flags : {}).length} flags`,
          open: () => { screens.packs.selectProfile(pack.id); switchTab('packs'); },
        });
      });
      items.push(
        { group: 'Actions', title: 'Launch Roblox', subtitle: 'Apply flags, deploy mods & start client', open: () => screens.home.launch() },
        { group: 'Actions', title: 'Collapse to Floating Pill', subtitle: 'Always-on-top compact bar (Ctrl Shift P)', open: () => setPillMode(true) },
        { group: 'Actions', title: 'Flag Diff & Allowlist Audit', subtitle: 'Compare active disk JSON + Roblox Player log', open: () => screens.packs.openAudit('diff') },
        {
          group: 'Actions', title: 'Curated FastFlag Catalog', subtitle: 'Browse 24 verified performance & lighting flags',
          open: () => { switchTab('packs'); screens.packs.openCatalog(); },
        },
        { group: 'Actions', title: 'Deploy Enabled Asset Mods', subtitle: 'Reversible stock-backed deployment', open: () => screens.mods.deploy(false) },
        { group: 'Actions', title: 'Browse Roblox Installation', subtitle: 'Pick custom RobloxPlayerBeta.exe', open: () => screens.home.browseInstall() },
      );
      const a = state.activity;
      if (a && a.placeId) {
        items.push({
          group: 'Session',
          title: `Rejoin ${a.gameName || ''}`,
          subtitle: a.serverRegion ? String(a.serverRegion) : a.serverIp ? String(a.serverIp) : `Place ${a.placeId}`,
          open: () => { api('rejoin_roblox_server', { placeId: a.placeId, jobId: a.jobId || null }).catch(() => {}); },
        });
      }
      return items;
    },

    // The items that match the query, in order.
    visible() {
      const query = byId('qf-input').value.trim().toLowerCase();
      return quickFind.items().filter((item) => `${item.title} ${item.subtitle} ${item.group}`.toLowerCase().includes(query));
    },

    render() {
      const list = byId('qf-list');
      const items = quickFind.visible();
      quickFind.shown = items;
      state.qfIndex = items.length ? Math.min(Math.max(state.qfIndex, 0), items.length - 1) : 0;
      const rows = [];
      let group = null;
      items.forEach((item, index) => {
        if (item.group !== group) {
          group = item.group;
          const title = document.createElement('div');
          title.className = 'qf-group';
          title.textContent = group;
          rows.push(title);
        }
        const row = document.createElement('div');
        row.className = 'qf-row';
        row.setAttribute('role', 'option');
        row.dataset.index = String(index);
        const text = document.createElement('div');
        text.className = 'qf-text';
        const title = document.createElement('div');
        title.className = 'qf-title';
        title.textContent = item.title;
        const subtitle = document.createElement('div');
        subtitle.className = 'qf-sub';
        subtitle.textContent = item.subtitle;
        text.append(title, subtitle);
        row.append(text);
        if (item.toggle) {
          const sw = document.createElement('button');
          sw.type = 'button';
          sw.className = 'switch';
          sw.setAttribute('role', 'switch');
          sw.setAttribute('aria-label', item.title);
          sw.tabIndex = -1;
          setChecked(sw, item.on());
          sw.addEventListener('click', (event) => {
            event.stopPropagation();
            quickFind.runToggle(item);
          });
          row.append(sw);
        }
        row.addEventListener('mouseenter', () => quickFind.focus(index, false));
        row.addEventListener('click', () => {
          closeDialog(byId('cmd-palette'));
          item.open();
        });
        rows.push(row);
      });
      list.replaceChildren(...rows);
      quickFind.focus(state.qfIndex, true);
    },

    // Marks the focused row; `scroll` brings it into view with the least movement.
    focus(index, scroll) {
      state.qfIndex = index;
      all('#qf-list .qf-row').forEach((row) => {
        const on = Number(row.dataset.index) === index;
        row.classList.toggle('is-focused', on);
        row.setAttribute('aria-selected', on ? 'true' : 'false');
        if (on && scroll) row.scrollIntoView({ block: 'nearest' });
      });
    },

    runToggle(item) {
      const done = item.toggle();
      quickFind.render();
      if (done && typeof done.then === 'function') done.then(() => { if (byId('cmd-palette').open) quickFind.render(); }, () => {});
    },

    onKey(event) {
      const items = quickFind.shown || [];
      if (!items.length) return;
      const count = items.length;
      if (event.key === 'ArrowDown') {
        event.preventDefault();
        quickFind.focus((state.qfIndex + 1) % count, true);
      } else if (event.key === 'ArrowUp') {
        event.preventDefault();
        quickFind.focus((state.qfIndex - 1 + count) % count, true);
      } else if (event.key === 'Enter') {
        event.preventDefault();
        const item = items[state.qfIndex];
        closeDialog(byId('cmd-palette'));
        if (item) item.open();
      } else if (event.key === ' ' && event.target.value === '') {
        const item = items[state.qfIndex];
        if (item && item.toggle) {
          event.preventDefault();
          quickFind.runToggle(item);
        }
      }
    },
  };

  // ================================================================== end of Quick find

  // ------------------------------------------------------------------ keyboard

  function onKeyDown(event) {
    const ctrl = event.ctrlKey || event.metaKey;
    if (!ctrl) return;
    const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;

    if (key === 'k' && !event.altKey) {
      event.preventDefault();
      quickFind.toggle();
      return;
    }
    if (key === 'p' && event.shiftKey && !event.altKey) {
      event.preventDefault();
      setPillMode(!state.pillMode);
      return;
    }
    if (state.pillMode) return;
    if (key === 'a' && event.shiftKey && !event.altKey) {
      event.preventDefault();
      screens.packs.applyActive();
      return;
    }
    if (key === 's' && !event.altKey) {
      if (state.tab !== 'packs' || byId('cmd-palette').open) return;
      event.preventDefault();
      screens.packs.saveEdited(true);
      return;
    }
    const position = /^Digit([1-6])$/.exec(event.code);
    if (position && !event.shiftKey && !event.altKey) {
      const blocking = ['cmd-palette', 'catalog-dialog', 'audit-dialog'].some((id) => byId(id).open);
      if (blocking) return;
      event.preventDefault();
      switchTab(SCREENS[Number(position[1]) - 1]);
    }
  }

  // ------------------------------------------------------------------ binding

  function bindShell() {
    all('#tab-bar .tab').forEach((tab) => tab.addEventListener('click', () => switchTab(tab.dataset.tab)));

    all('[data-jump]').forEach((el) => {
      el.addEventListener('click', () => switchTab(el.dataset.jump));
      if (el.getAttribute('role') === 'button') {
        el.addEventListener('keydown', (event) => {
          if (event.key === 'Enter' || event.key === ' ') {
            event.preventDefault();
            switchTab(el.dataset.jump);
          }
        });
      }
    });

    byId('win-min').addEventListener('click', () => hostWindow('minimize'));
    byId('win-max').addEventListener('click', () => hostWindow('toggleMaximize'));
    byId('win-close').addEventListener('click', () => hostWindow('close'));
    byId('topbar').addEventListener('dblclick', (event) => {
      if (event.target.closest('button, #tab-bar')) return;
      hostWindow('toggleMaximize');
    });

    byId('win-pill').addEventListener('click', () => setPillMode(true));
    byId('pill-expand').addEventListener('click', () => setPillMode(false));
    byId('pill-dlss-btn').addEventListener('click', () => screens.dlss5.toggle());
    byId('qf-trigger').addEventListener('click', () => quickFind.toggle());

    bindDialogs();
    quickFind.bind();
    document.addEventListener('keydown', onKeyDown);
  }

  // ------------------------------------------------------------------ start-up

  function start() {
    // The start-up calls went out from boot.js while this script loaded; the program answers
    // them while the page binds its controls and lays itself out for the first time. Their
    // answers are handled only after this function has returned, with every control bound.
    refreshBackend();
    applyTheme();
    bindShell();
    SCREENS.forEach((key) => screens[key].bind());
    all('input[type="range"]').forEach(setSliderFill);

    const rail = byId('tab-bar');
    if (typeof ResizeObserver === 'function') new ResizeObserver(() => placePlate(false)).observe(rail);
    placePlate(false);
    if (document.fonts && document.fonts.ready) document.fonts.ready.then(() => placePlate(false));

    setInterval(pollTick, POLL_MS);
  }

  // Pure helpers, for diagnostics and the browser tests; the page's state stays private.
  // In a plain browser the sample can be driven directly as well.
  window.kestrelPage = Object.freeze(Object.assign(
    { esc, formatAgo, setSliderFill, hasHost: host !== null },
    host ? {} : { sample: (cmd, args) => api(cmd, args) },
  ));

  start();
})();
