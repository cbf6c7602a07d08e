// The Engine screen: the active profile's graphics flags and the program's switches.

import { all, byId, countText, setPressed, setSwitch, setText } from '../core/dom.js';
import {
  CONTROL_FLAGS,
  TELEMETRY_FLAGS,
  changeFlag,
  changeFrameRate,
  currentActivity,
  detailOf,
  flagCount,
  frameRateNote,
  frameRateValue,
  grassOf,
  graySkyOf,
  hasFlag,
  isNumericZero,
  isTrueValue,
  ixpOn,
  lightingOf,
  lockOn,
  priorityOn,
  profileFlags,
  qualityOf,
  rendererOf,
} from '../core/flags.js';
import { api } from '../core/host.js';
import { bindSober, renderSober } from './engine/sober.js';
import { markIgnoredControl, noneApplied, valueAccepted } from '../core/standing.js';
import { screens } from '../core/registry.js';
import { SOBER_NO_IXP, SOBER_NO_LOCK, activeInstall, activeProfile, isSober } from '../core/state.js';

screens.engine = {
  bind() {
    const groups = { cap: 'fps', api: 'api', lighting: 'lighting', msaa: 'msaa', detail: 'detail', quality: 'quality', grass: 'grass' };
    Object.entries(groups).forEach(([attribute, control]) => {
      all(`#page-engine .seg[data-${attribute}]`).forEach((button) => {
        button.addEventListener('click', () => (control === 'fps' ? changeFrameRate(button.dataset[attribute]) : changeFlag(control, button.dataset[attribute])));
      });
    });
    [['eng-postfx', 'postfx'], ['eng-shadows', 'shadows'], ['eng-textures', 'textures'], ['eng-telemetry', 'telemetry'], ['eng-altenter', 'altenter'], ['eng-graysky', 'graysky']]
      .forEach(([id, control]) => byId(id).addEventListener('click', () => changeFlag(control)));
    byId('eng-ixp').addEventListener('click', () => screens.home.toggleIxp());
    byId('eng-lock').addEventListener('click', () => screens.home.toggleLock());
    byId('eng-priority').addEventListener('click', () => screens.home.togglePriority());
    byId('engine-denied-chip').addEventListener('click', () => screens.packs.openAudit('denied'));
    byId('engine-apply').addEventListener('click', () => screens.packs.applyActive());
    bindSober();
  },

  render() {
    const profile = activeProfile();
    const flags = profileFlags(profile);

    // The pipeline: 01 and 02 always lit, 03 with the IXP write, 04 with the lock.
    setText('pipe-pack', profile ? String(profile.name) : 'No pack');
    setText('pipe-pack-sub', `${countText(flagCount(profile), 'flag')} staged`);
    const sober = isSober(activeInstall());
    setText('pipe-ixp-sub', sober ? SOBER_NO_IXP : ixpOn() ? 'Dual-write active' : 'Skipped');
    setText('pipe-lock-sub', sober ? SOBER_NO_LOCK : lockOn() ? 'Read-only locked' : 'Unlocked');
    ['pipe-wire-ixp', 'pipe-ixp'].forEach((id) => byId(id).classList.toggle('is-live', ixpOn() && !sober));
    ['pipe-wire-lock', 'pipe-lock'].forEach((id) => byId(id).classList.toggle('is-live', lockOn() && !sober));

    // Graphics controls follow the active profile; without one they show nothing chosen.
    const has = profile !== null;
    const fpsText = String(frameRateValue(profile));
    const msaaText = String(hasFlag(flags, 'FIntDebugForceMSAASamples') ? flags.FIntDebugForceMSAASamples : 0);
    const pressedBy = {
      cap: (value) => value === fpsText,
      api: (value) => value === rendererOf(flags),
      lighting: (value) => value === lightingOf(flags),
      msaa: (value) => value === msaaText,
      detail: (value) => value === detailOf(flags),
      quality: (value) => value === qualityOf(flags),
      grass: (value) => value === grassOf(flags),
    };
    Object.entries(pressedBy).forEach(([attribute, isOn]) => {
      all(`#page-engine .seg[data-${attribute}]`).forEach((button) => {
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
      'eng-graysky': graySkyOf(flags),
    };
    Object.entries(switches).forEach(([id, on]) => {
      byId(id).disabled = !has;
      setSwitch(id, has && on);
    });

    // A choice that writes a value the game does not accept is marked before it is written.
    all('#page-engine .seg[data-msaa]').forEach((button) => {
      const refused = valueAccepted('FIntDebugForceMSAASamples', Number(button.dataset.msaa), flags) === false;
      button.classList.toggle('is-refused', refused);
      button.title = refused ? `Roblox does not accept ${button.dataset.msaa} MSAA samples (1, 2 or 4).` : '';
    });

    // Controls whose flags the game ignores say so.
    const groupsOf = { cap: 'fps', api: 'api', lighting: 'lighting', msaa: 'msaa' };
    Object.entries(groupsOf).forEach(([attribute, control]) => {
      const row = byId('engine-graphics').querySelector(`.seg[data-${attribute}]`).closest('.rack-row');
      const note = control === 'fps' ? frameRateNote() : { text: 'Ignored', hint: 'Roblox ignores these flags.' };
      markIgnoredControl(row.querySelector('.field-label'), noneApplied(CONTROL_FLAGS[control]), note.hint, note.text);
    });
    Object.keys(switches).forEach((id) => {
      const row = byId(id).closest('.switch-row');
      markIgnoredControl(row.querySelector('.row-title'), noneApplied(CONTROL_FLAGS[id.slice(4)]));
    });

    setSwitch('eng-ixp', ixpOn() && !sober);
    setSwitch('eng-lock', lockOn() && !sober);
    byId('eng-ixp').disabled = sober;
    byId('eng-lock').disabled = sober;
    setSwitch('eng-priority', priorityOn());
    renderSober();
    screens.engine.live();
  },

  live() {
    const denied = Number(currentActivity().deniedFlagsCount) || 0;
    setText('engine-denied-chip', `${denied} denied`);
    byId('engine-denied-chip').classList.toggle('is-error', denied > 0);
  },

  enter() {},
};
