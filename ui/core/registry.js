// The screen registry. Every screen module registers itself here under its name
// (`screens.home = { … }`) with the hooks the frame calls:
//   bind()      once, when the screen's module is there
//   render()    every full render (after a refresh or a user operation)
//   live()      after every poll tick (activity and DLSS 5 status changed)
//   enter()     when the screen becomes visible
// and the operations it offers the others, listed at the top of its module
// (`screens.packs.selectProfile(id)`, `screens.home.launch()`, `screens.mods.deploy(quiet)`,
// `screens.dlss5.toggle()` …). Screens never import each other: the frame, the keys, Quick find
// and the other screens reach a screen only through here, so they run the code its own controls
// run. The static markup of a screen stays as it is until its module renders it.
//
// A screen the player may never open is loaded on first use (`lazyScreen`): until then its entry
// here is a stand-in whose hooks do nothing and whose offered operations load the module and
// then run the screen's own; navigation asks `loadScreen` and shows the screen once it is bound.

import { errorText } from './dom.js';
import { toastError } from './toast.js';

export const screens = {};

const loaders = new Map();

// Registers the stand-in for a screen loaded on first use. `load` imports its module; `offers`
// names the operations others may call before it is there. Their promise answers what the
// screen's operation answers; when the module cannot be loaded the operation does not run, and
// the page says so.
export function lazyScreen(name, load, offers = []) {
  let loading = null;
  const standIn = { bind() {}, render() {}, live() {}, enter() {} };
  const start = () => {
    if (!loading) {
      loading = load().then(() => {
        const screen = screens[name];
        if (screen === standIn) throw new Error(`The ${name} screen did not register itself`);
        loaders.delete(name);
        screen.bind();
        screen.render();
        return screen;
      });
      // After a failed load (a file the program could not serve) the next use starts another.
      loading.catch(() => { loading = null; });
    }
    return loading;
  };
  offers.forEach((operation) => {
    standIn[operation] = (...args) => start().then(
      (screen) => screen[operation](...args),
      (error) => { toastError(`Could not load the ${name} screen: ${errorText(error)}`); },
    );
  });
  screens[name] = standIn;
  loaders.set(name, start);
}

// Null when the screen is there and bound; otherwise the promise of it, its load started.
export function loadScreen(name) {
  const start = loaders.get(name);
  return start ? start() : null;
}
