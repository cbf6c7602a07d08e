// The screen registry. Every screen module registers itself here under its name
// (`screens.home = { … }`) with the hooks the frame calls:
//   bind()      once at start-up
//   render()    every full render (after a refresh or a user operation)
//   live()      after every poll tick (activity and DLSS 5 status changed)
//   enter()     when the screen becomes visible
// and the operations it offers the others, listed at the top of its module
// (`screens.packs.selectProfile(id)`, `screens.home.launch()`, `screens.mods.deploy(quiet)`,
// `screens.dlss5.toggle()` …). Screens never import each other: the frame, the keys, Quick find
// and the other screens reach a screen only through here, so they run the code its own controls
// run. The static markup of a screen stays as it is until its module renders it.

export const screens = {};
