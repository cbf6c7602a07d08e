// The page's fixed lists and timings, and the program's defaults the browser sample answers with.

export const SCREENS = ['home', 'packs', 'dlss5', 'engine', 'mods', 'settings'];
export const DLSS5_STYLES = ['Natural', 'Cinematic', 'Soft'];
export const MOD_CATEGORIES = ['Fonts', 'Skyboxes', 'Cursors', 'Textures', 'Sounds', 'Interface'];

export const DEFAULT_SETTINGS = Object.freeze({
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
  companions: [],
  notifyOnJoin: true,
  openGameLinks: false,
  keepSetupOnNewVersions: true,
  discordPresence: true,
  discordAllowJoin: false,
  discordGameStatus: true,
  discordApplicationId: '',
});

// What the program answers where nothing is stored yet: its settings record (the program's base
// theme is `graphite`, which the page shows as carbon), the three preset packs that seed an empty
// pack store, and the library's categories. The browser sample answers from these, and a browser
// test holds them against the program's own answers, so the two cannot drift apart.
export const PROGRAM_DEFAULTS = Object.freeze({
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

export const POLL_MS = 2000;
export const TAB_LEAVE_MS = 88;
export const TOAST_MS = 2600;
export const ERROR_TOAST_MS = 7000; // an error is read, not glanced at
export const TOAST_RESUME_MS = 1200; // the least a toast stays once the pointer leaves it
export const TOAST_LEAVE_MS = 110;
