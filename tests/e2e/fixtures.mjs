// Shared sample records and a scripted host for the page's browser tests.
import { fakeHost } from './rig.mjs';

export const now = () => Math.floor(Date.now() / 1000);

export const INSTALL_A = { id: 'roblox-aaa', source: 'Roblox', versionHash: 'version-aaaa1111bbbb2222', versionDir: '/v/a', exePath: '/v/a/RobloxPlayerBeta.exe', clientSettingsPath: '/v/a/ClientSettings/ClientAppSettings.json', activeFlagCount: 3, modifiedEpoch: 0, isCustom: false };
export const INSTALL_B = { id: 'fishstrap-bbb', source: 'Fishstrap', versionHash: 'version-cccc3333dddd4444', versionDir: '/v/b', exePath: '/v/b/RobloxPlayerBeta.exe', clientSettingsPath: '/v/b/ClientSettings/ClientAppSettings.json', activeFlagCount: 0, modifiedEpoch: 0, isCustom: true };
export const PACK_1 = { id: 'alpha', name: 'Alpha', tag: 'CUSTOM', description: '', flags: { DFIntTaskSchedulerTargetFps: 144 }, updatedAt: 1 };
export const PACK_2 = { id: 'bravo', name: 'Bravo', tag: 'CUSTOM', description: '', flags: { DFIntTaskSchedulerTargetFps: 999, FFlagDisablePostFx: true }, updatedAt: 1 };
export const IDLE = { running: false, inGame: false, pid: null, memoryMb: 0, placeId: null, universeId: null, gameName: 'Idle', jobId: null, serverIp: null, serverRegion: '', joinEpoch: null, logFileName: null, deniedFlagsCount: 0, deniedFlags: [] };
export const DLSS_OFF = { runtimeReady: true, active: false, attached: false, width: 0, height: 0, fps: 0, gpuName: 'Test GPU', stateText: 'Ready · Standby', lastError: '' };
export const DLSS_ON = { ...DLSS_OFF, active: true, attached: true, width: 1920, height: 1080, fps: 120, stateText: 'Running' };

// A host that answers the eight start-up commands; `settings` and `overrides` vary per test.
export function backend(settings = {}, overrides = {}) {
  return fakeHost({
    load_app_settings: { baseTheme: 'carbon', accentTheme: 'crimson', ...settings },
    save_app_settings: (args) => args.settings,
    scan_roblox_installs: [INSTALL_A, INSTALL_B],
    get_system_status: { robloxRunning: false, ixpPath: '/ixp', ixpExists: false, ixpReadOnly: false, dataDir: '/data/KestrelClient', backupCount: 0 },
    get_roblox_activity: IDLE,
    get_dlss5_status: DLSS_OFF,
    list_flag_packs: [PACK_1, PACK_2],
    list_mods: [],
    list_backups: [],
    get_stock_backup_count: 0,
    set_pill_mode: (args) => args.enabled,
    ...overrides,
  });
}

// Resolves once the start-up refresh has rendered (the data folder reaches the settings screen).
export async function started(page, dataDir = '/data/KestrelClient') {
  await page.waitForFunction((dir) => document.getElementById('data-dir').textContent === dir, dataDir);
}


// A mono 8 kHz WAV tone, a second long unless told.
export function wav(seconds = 1) {
  const n = 8000 * seconds;
  const b = Buffer.alloc(44 + n);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + n, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(8000, 24);
  b.writeUInt32LE(8000, 28);
  b.writeUInt16LE(1, 32);
  b.writeUInt16LE(8, 34);
  b.write('data', 36);
  b.writeUInt32LE(n, 40);
  for (let i = 0; i < n; i += 1) b[44 + i] = 128 + Math.round(60 * Math.sin(i / 4));
  return b;
}
