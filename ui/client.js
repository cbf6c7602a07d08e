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
  }

  // After a poll tick: only what depends on activity and the DLSS 5 status.
  function renderLive() {
    SCREENS.forEach((key) => screens[key].live());
    renderStatusBar();
    renderPillBar();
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
    render() {},
  };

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
