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
    const competitive = {
      DFFlagTextureQualityOverrideEnabled: true,
      DFIntTaskSchedulerTargetFps: 240,
      DFIntTextureQualityOverride: 1,
      FFlagDebugGraphicsPreferD3D11: true,
      FFlagDisablePostFx: true,
      FIntRenderShadowIntensity: 0,
    };
    const packs = [
      {
        id: 'clean-visuals', name: 'Clean Visuals', tag: 'BALANCED',
        description: 'Crisp lighting and smooth frame cap without stripping visual clarity.',
        flags: { DFIntTaskSchedulerTargetFps: 165, FFlagDebugForceFutureIsBrightPhase3: true, FFlagDebugGraphicsPreferD3D11: true, FFlagDisablePostFx: false, FIntDebugForceMSAASamples: 2 },
        updatedAt: now - 7200,
      },
      {
        id: 'competitive-tsb', name: 'Competitive TSB', tag: 'PRESET',
        description: 'High-framerate Direct3D11 baseline tuned for low input latency in The Strongest Battlegrounds.',
        flags: clone(competitive),
        updatedAt: now - 7200,
      },
      {
        id: 'ultra-low-latency', name: 'Ultra Low Latency', tag: 'PERFORMANCE',
        description: 'Stripped lighting, minimal texture overhead, and aggressive frame pacing for maximum FPS.',
        flags: { DFFlagDebugRenderForceTechnologyVoxel: true, DFFlagTextureQualityOverrideEnabled: true, DFIntTaskSchedulerTargetFps: 999, DFIntTextureQualityOverride: 0, FFlagDebugGraphicsPreferD3D11: true, FFlagDisablePostFx: true, FFlagGlobalWindRendering: false, FIntDebugForceMSAASamples: 0, FIntRenderShadowIntensity: 0 },
        updatedAt: now - 7200,
      },
    ];
    const file = (name, relPath, sizeBytes) => ({ name, relPath: relPath || name, sizeBytes, previewDataUrl: null });
    return {
      settings: clone(DEFAULT_SETTINGS),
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

  const MOCK_KINDS = {
    Fonts: 'Custom Typography (.ttf / .otf)',
    Skyboxes: '6-Face Sky & Presets (.tex / .png)',
    Cursors: 'Crosshair Studio & Pointer (.png)',
    Textures: 'Smooth Matte & Surface Overrides',
    Sounds: 'Death Sound & Audio Slots (.ogg / .mp3)',
    Interface: 'HUD & UI Icon Overrides (.png)',
  };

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
        m.settings = Object.assign({}, DEFAULT_SETTINGS, args.settings);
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
          kind: MOCK_KINDS[name],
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
  //   screens.home.toggleIxp() / toggleLock() / togglePriority()

  screens.home = {
    bind() {},
    render() {},
    live() {},
    enter() { screens.dlss5.redrawPreviews(); },
    async launch() {},
    async rejoin() {},
    async copyLink() {},
    async closeGame() {},
    async browseInstall() {},
    async selectInstall() {},
    toggleIxp() {},
    toggleLock() {},
    togglePriority() {},
  };

  screens.engine = {
    bind() {},
    render() {},
    live() {},
    enter() {},
  };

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

  screens.packs = {
    bind() {},
    render() {},
    live() {},
    enter() {},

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
      const flags = Object.assign({}, isObject(profile.flags) ? profile.flags : {});
      mutate(flags);
      profile.flags = flags;
      api('save_flag_pack', { pack: profile }).catch(() => {});
      renderAll();
    },

    // Applies the active profile to the active installation; resolves true when it was applied.
    async applyActive() {
      const install = activeInstall();
      if (!install) {
        toast('Select a Roblox installation first');
        return false;
      }
      const profile = activeProfile();
      if (!profile) return false;
      try {
        const result = await api('apply_flag_pack', {
          versionDir: install.versionDir,
          flags: isObject(profile.flags) ? profile.flags : {},
          targetMode: state.settings.targetMode,
          lockReadonly: state.settings.lockReadOnly === true,
        });
        await refreshBackend();
        toast(`Applied ${result && result.appliedCount !== undefined ? result.appliedCount : 0} flags`);
        return true;
      } catch (error) {
        toast(errorText(error));
        return false;
      }
    },

    async saveEdited() { return false; },
    async createProfile() {},
    openImport() {},
    openCatalog() {},
    async openAudit() {},
  };

  // ================================================================== end of Flag studio

  // ================================================================== DLSS 5: the screen, the Overview
  // card (`card-dlss5`) and the live neural preview.
  //
  // Operations other parts of the page call:
  //   screens.dlss5.toggle()                 start (downloading the runtime first) or stop
  //   screens.dlss5.config()                 the configuration record sent with start and update
  //   screens.dlss5.redrawPreviews()         repaint the previews (screen entered, window restored)

  screens.dlss5 = {
    bind() {
      byId('home-dlss-switch').addEventListener('click', () => screens.dlss5.toggle());
      byId('dlss-master').addEventListener('click', () => screens.dlss5.toggle());
    },
    render() { screens.dlss5.live(); },
    live() {
      if (!state.dlss5) return;
      const active = state.dlss5.active === true;
      setChecked(byId('home-dlss-switch'), active);
      setChecked(byId('dlss-master'), active);
      byId('card-dlss5').classList.toggle('is-live', active);
    },
    enter() { screens.dlss5.redrawPreviews(); },
    redrawPreviews() {},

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
      if (state.dlss5 && state.dlss5.active) {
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
  };

  // ================================================================== end of DLSS 5

  // ================================================================== Mod studio: the Mods screen and
  // the Customize dialog (`mod-studio-dialog`).
  //
  // Operations other parts of the page call:
  //   screens.mods.deploy(quiet)             deploy the enabled categories; quiet = the launch flow's form

  screens.mods = {
    bind() {},
    render() {},
    live() {},
    enter() {},

    // Deploys the enabled categories into the active installation. `quiet` is the launch flow's
    // form: no toast for a missing installation or an empty deployment; failures always show.
    async deploy(quiet) {
      const install = activeInstall();
      if (!install) {
        if (!quiet) toast('Select a Roblox installation first');
        return;
      }
      try {
        const result = await api('deploy_mods', {
          versionDir: install.versionDir,
          enabledCategories: Array.isArray(state.settings.enabledMods) ? state.settings.enabledMods : [],
        });
        try {
          state.stockBackupCount = Number(await api('get_stock_backup_count', { versionDir: install.versionDir })) || 0;
        } catch (_) {
          state.stockBackupCount = 0;
        }
        renderAll();
        const deployed = result && Number(result.deployedFiles) ? Number(result.deployedFiles) : 0;
        if (deployed > 0) toast(`Deployed ${deployed} mod file(s)`);
        else if (!quiet) toast('No files found in enabled mod folders');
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
        api('load_app_settings'),
        api('scan_roblox_installs'),
        api('get_system_status'),
        api('get_roblox_activity'),
        api('get_dlss5_status'),
        api('list_flag_packs'),
        api('list_mods'),
        api('list_backups'),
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
    applyTheme();
    bindShell();
    SCREENS.forEach((key) => screens[key].bind());
    all('input[type="range"]').forEach(setSliderFill);

    const rail = byId('tab-bar');
    if (typeof ResizeObserver === 'function') new ResizeObserver(() => placePlate(false)).observe(rail);
    placePlate(false);
    if (document.fonts && document.fonts.ready) document.fonts.ready.then(() => placePlate(false));

    refreshBackend();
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
