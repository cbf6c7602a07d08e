// A profile's flags as the Overview and the Engine screen read and change them, and the switches
// both show.

import { isObject } from './dom.js';
import { api } from './host.js';
import { screens } from './registry.js';
import { gameFrameCap, setGameFrameCap } from './standing.js';
import { toast, toastError } from './toast.js';
import { state } from './state.js';

const FPS_FLAG = 'DFIntTaskSchedulerTargetFps';
const RENDERER_FLAGS = { D3D11: 'FFlagDebugGraphicsPreferD3D11', Vulkan: 'FFlagDebugGraphicsPreferVulkan', OpenGL: 'FFlagDebugGraphicsPreferOpenGL' };
export const RENDERER_NAMES = { D3D11: 'Direct3D 11', Vulkan: 'Vulkan', OpenGL: 'OpenGL' };
const LIGHTING_FLAGS = {
  voxel: 'DFFlagDebugRenderForceTechnologyVoxel',
  shadowmap: 'FFlagDebugForceFutureIsBrightPhase2',
  future: 'FFlagDebugForceFutureIsBrightPhase3',
};
export const TELEMETRY_FLAGS = [
  'FFlagDebugDisableTelemetryEphemeralCounter',
  'FFlagDebugDisableTelemetryEphemeralStat',
  'FFlagDebugDisableTelemetryEventIngest',
  'FFlagDebugDisableTelemetryPoint',
];

// The part detail distances (studs) of each choice, for the game's four level-of-detail steps.
const DETAIL_FLAGS = ['DFIntCSGLevelOfDetailSwitchingDistance', 'DFIntCSGLevelOfDetailSwitchingDistanceL12',
  'DFIntCSGLevelOfDetailSwitchingDistanceL23', 'DFIntCSGLevelOfDetailSwitchingDistanceL34'];
const DETAIL_STEPS = { short: [50, 100, 150, 200], medium: [250, 500, 750, 1000], long: [1000, 1000, 1000, 1000] };
const QUALITY_FLAG = 'DFIntDebugFRMQualityLevelOverride';
const GRASS_FLAGS = ['FIntFRMMinGrassDistance', 'FIntFRMMaxGrassDistance'];
const SKY_FLAG = 'FFlagDebugSkyGray';

export const hasFlag = (flags, key) => Object.prototype.hasOwnProperty.call(flags, key);

export function profileFlags(profile) {
  return profile && isObject(profile.flags) ? profile.flags : {};
}

// The game client reads "True"/"true" as well as JSON true; "False" must not count as on.
export function isTrueValue(value) {
  if (value === true) return true;
  return typeof value === 'string' && value.trim().toLowerCase() === 'true';
}

export function isNumericZero(value) {
  if (typeof value === 'number') return value === 0;
  return typeof value === 'string' && value.trim() !== '' && Number(value) === 0;
}

// The profile's frame-rate value as stored, 240 when absent: the ruler compares it as a number,
// the frame-cap buttons as text.
export function frameRateValue(profile) {
  const flags = profileFlags(profile);
  return hasFlag(flags, FPS_FLAG) ? flags[FPS_FLAG] : 240;
}

export function rendererOf(flags) {
  if (isTrueValue(flags[RENDERER_FLAGS.Vulkan])) return 'Vulkan';
  if (isTrueValue(flags[RENDERER_FLAGS.OpenGL])) return 'OpenGL';
  return 'D3D11';
}

export function lightingOf(flags) {
  if (isTrueValue(flags[LIGHTING_FLAGS.voxel])) return 'voxel';
  if (isTrueValue(flags[LIGHTING_FLAGS.future])) return 'future';
  if (isTrueValue(flags[LIGHTING_FLAGS.shadowmap])) return 'shadowmap';
  return 'auto';
}

// The part detail choice the profile's four distances make ('game' when none or another mix).
export function detailOf(flags) {
  const values = DETAIL_FLAGS.map((key) => (hasFlag(flags, key) ? Number(flags[key]) : null));
  const found = Object.entries(DETAIL_STEPS).find(([, steps]) => steps.every((v, i) => values[i] === v));
  return found ? found[0] : 'game';
}

export const qualityOf = (flags) => (hasFlag(flags, QUALITY_FLAG) ? String(flags[QUALITY_FLAG]) : 'game');
export const grassOf = (flags) => (hasFlag(flags, GRASS_FLAGS[1]) ? String(flags[GRASS_FLAGS[1]]) : 'game');
export const graySkyOf = (flags) => isTrueValue(flags[SKY_FLAG]);

export const ixpOn = () => state.settings.targetMode === 'client_and_ixp';
export const lockOn = () => state.settings.lockReadOnly === true;
export const priorityOn = () => state.settings.highCpuPriority === true;
export const currentActivity = () => (isObject(state.activity) ? state.activity : {});
export const hasValue = (value) => value !== null && value !== undefined && value !== '';
export const flagCount = (profile) => Object.keys(profileFlags(profile)).length;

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
  detail(flags, value) {
    const steps = DETAIL_STEPS[value];
    DETAIL_FLAGS.forEach((key, i) => {
      if (steps) flags[key] = steps[i];
      else delete flags[key];
    });
  },
  quality(flags, value) {
    if (value === 'game') delete flags[QUALITY_FLAG];
    else flags[QUALITY_FLAG] = Number(value);
  },
  // The grass fades out between the two distances; both the same ends it at that distance.
  grass(flags, value) {
    GRASS_FLAGS.forEach((key) => {
      if (value === 'game') delete flags[key];
      else flags[key] = Number(value);
    });
  },
  graysky(flags) {
    if (isTrueValue(flags[SKY_FLAG])) delete flags[SKY_FLAG];
    else flags[SKY_FLAG] = true;
  },
  altenter(flags) {
    if (flags.FFlagHandleAltEnterFullscreenManually === false) delete flags.FFlagHandleAltEnterFullscreenManually;
    else flags.FFlagHandleAltEnterFullscreenManually = false;
  },
};

// The flags each control writes, for what the game does with them.
export const CONTROL_FLAGS = Object.freeze({
  fps: [FPS_FLAG],
  api: Object.values(RENDERER_FLAGS),
  lighting: Object.values(LIGHTING_FLAGS),
  msaa: ['FIntDebugForceMSAASamples'],
  postfx: ['FFlagDisablePostFx'],
  shadows: ['FIntRenderShadowIntensity'],
  textures: ['DFFlagTextureQualityOverrideEnabled', 'DFIntTextureQualityOverride'],
  telemetry: TELEMETRY_FLAGS,
  altenter: ['FFlagHandleAltEnterFullscreenManually'],
  detail: DETAIL_FLAGS,
  quality: [QUALITY_FLAG],
  grass: GRASS_FLAGS,
  graysky: [SKY_FLAG],
});

export function changeFlag(control, value) {
  screens.packs.changeFlags((flags) => FLAG_CONTROLS[control](flags, value));
}

// The frame-rate target: the profile's flag (which the game now ignores, kept as it was) and,
// where the game's settings file is there, the game's own Maximum Frame Rate.
export function changeFrameRate(value) {
  changeFlag('fps', value);
  if (gameFrameCap() === null) return;
  setGameFrameCap(Number(value)).then((cap) => {
    if (cap !== null) toast(`Roblox's own frame rate limit is now ${cap} FPS`);
    screens.home.render();
    screens.engine.render();
  }, toastError);
}

// What the frame-rate control's note says: the game's own limit where it is known.
export function frameRateNote() {
  const cap = gameFrameCap();
  return cap === null
    ? { text: 'Ignored', hint: 'Roblox ignores the frame-rate flag; its settings file is not there yet (start the game once).' }
    : { text: `Game: ${cap}`, hint: `Roblox ignores the frame-rate flag; the game's own Maximum Frame Rate is ${cap} FPS.` };
}
