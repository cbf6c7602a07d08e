// The browser sample: what the page shows when opened without the program, answering the same
// commands from an in-memory store (`mockInvoke`).

import { MOD_CATEGORIES, PROGRAM_DEFAULTS } from './constants.js';
import { clone, nowSeconds } from './dom.js';

// The program's table of flags is the page's own file; the sample reads it as the program
// compiles it in.
// When the sample's player log began (the stamp in its name).
const SAMPLE_LOG_STARTED = Date.UTC(2025, 5, 8, 18, 12, 4) / 1000;
const FLAG_TABLE = await fetch(new URL('./flag_table.json', import.meta.url)).then((r) => r.json());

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
  const session = (placeId, jobId, gameName, serverAddress, region, startedAt, endedAt, live) => ({
    placeId, jobId, gameName, iconId: null, iconDataUrl: null, iconPending: false, serverAddress, region, startedAt, endedAt, live,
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
    // The live session and a few earlier ones, as list_recent_sessions answers them (no icons
    // here: the page shows each game's initial instead).
    recent: [
      session('10449761463', '5f2c7a1e-93b4-4d0e-a8f1-6c2b9e7d4a10', 'The Strongest Battlegrounds', '128.116.44.12', 'Frankfurt, Germany', now - 1260, now - 4, true),
      session('2753915549', 'a1c94e27-6b0d-4f3a-8e52-91d7c0b4f6e3', 'Blox Fruits', '128.116.102.3', 'Amsterdam, Netherlands', now - 7 * 3600, now - 5 * 3600 - 1420, false),
      session('6872265039', '0f6d3c28-91ab-4e57-b2c4-d85e7a160f93', 'BedWars', '128.116.21.90', 'London, United Kingdom', now - 27 * 3600, now - 26 * 3600 - 1080, false),
      session('4924922222', '3e8f0b17-d2c5-4a96-8b41-7f2c9e05a6d8', 'Brookhaven RP', '128.116.50.12', 'Paris, France', now - 3 * 86400, now - 3 * 86400 + 2915, false),
    ],
    dlss5: {
      runtimeReady: true, active: false, attached: false, width: 0, height: 0, fps: 0,
      gpuName: 'NVIDIA GeForce RTX 4070', stateText: 'Ready · Standby', lastError: '', unavailableReason: '',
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

export function mockInvoke(cmd, args) {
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
    case 'list_recent_sessions':
      return m.recent.map((s) => Object.assign({}, s, { live: s.live && m.activity.inGame === true }));
    case 'list_flag_packs': {
      // As the program lists them: by name lower-cased.
      const key = (p) => String(p.name).toLowerCase();
      return m.packs.slice().sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0));
    }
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
    case 'get_flag_knowledge':
      // What the sample's game said: the two flags its log denied, on the day of that log.
      return {
        table: FLAG_TABLE,
        list: { source: 'builtin', fetchedAt: null, date: FLAG_TABLE.list.date, allowed: FLAG_TABLE.flags.filter((f) => f.allowed).map((f) => f.key).sort() },
        seen: Object.fromEntries(m.activity.deniedFlags.map((key) => [key, { standing: 'denied', at: SAMPLE_LOG_STARTED }])),
      };
    case 'refresh_flag_list':
      return false;
    case 'get_game_frame_cap':
    case 'set_game_frame_cap':
      // The sample's game has not written its own settings file.
      return { path: `${m.dataDir.replace('Roaming\\KestrelClient', 'Local')}\\Roblox\\GlobalBasicSettings_13.xml`, exists: false, cap: null, message: null };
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
      // The sample's deployments only replace stock files, so nothing added is taken away.
      const restored = m.stock[args.versionDir] || 0;
      m.stock[args.versionDir] = 0;
      return { restoredFiles: restored, removedFiles: 0 };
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
    case 'pick_companion_program':
      return null;
    case 'start_companions':
      return (m.settings.companions || []).filter((c) => c.enabled).map((c) => ({
        path: c.path, name: String(c.path).split(/[\\/]/).pop(), outcome: 'started', pid: 5120, error: '',
      }));
    case 'get_game_link_handler':
      return { enabled: m.settings.openGameLinks === true, ours: m.settings.openGameLinks === true };
    case 'set_game_link_handler':
      m.settings.openGameLinks = args.enabled === true;
      return { enabled: m.settings.openGameLinks, ours: m.settings.openGameLinks };
    case 'take_game_link':
      return null;
    case 'get_discord_status':
      return {
        builtApplicationId: '', applicationIdKnown: /^[0-9]{1,20}$/.test(m.settings.discordApplicationId || ''),
        enabled: false, deferred: false, connected: false, found: null, error: '',
      };
    case 'get_diagnostics':
      return mockDiagnostics(m);
    case 'save_diagnostics_report':
      return null;
    default:
      return null;
  }
}

// A report of the sample's machine: a Windows desktop whose overlay is not ready yet.
function mockDiagnostics(m) {
  const line = (id, label, state, value, detail = '') => ({ id, label, state, mark: { ok: '✓', failed: '✗', none: '—' }[state], value, detail });
  const sections = [
    ['program', 'Program', [
      line('program.version', 'Version', 'ok', '1.0.0'),
      line('program.dataFolder', 'Data folder', 'ok', m.dataDir.replace('C:\\Users\\Player', '%USERPROFILE%')),
    ]],
    ['system', 'System', [line('system.os', 'Operating system', 'ok', 'Windows 11 Pro 23H2 (build 22631)')]],
    ['windowEngine', 'Window engine', [line('windowEngine.runtime', 'WebView2 runtime', 'ok', '131.0.2903.86')]],
    ['graphics', 'Graphics', [line('graphics.adapter', 'Adapter', 'ok', `${m.dlss5.gpuName} (10de, 12 GB)`)]],
    ['overlay', 'Overlay readiness', [line('overlay.ngx', 'NGX core', 'failed', '', 'not found in the registry')]],
    ['game', 'The game', [line('game.running', 'Game running', 'ok', m.activity.running ? `yes (PID ${m.activity.pid})` : 'no')]],
  ].map(([id, title, checks]) => ({ id, title, checks }));
  const text = sections.map((s) => `${s.title}\n${s.checks.map((c) => `  ${c.mark} ${c.label}: ${c.value || c.detail}`).join('\n')}`).join('\n\n');
  return { product: 'Kestrel Client', version: '1.0.0', generatedAt: nowSeconds(), redacted: true, sections, text: `Kestrel Client 1.0.0 diagnostics\n(home folder and user name replaced)\n\n${text}\n` };
}
