// The screen registry: every screen registers its module here, and every call from one screen
// (or the frame) into another goes through it. Screens never import each other.
//
// Each screen is a module with hooks called by the shell:
//   bind()      once at start-up
//   render()    every full render (after a refresh or a user operation)
//   live()      after every poll tick (activity and DLSS 5 status changed)
//   enter()     when the screen becomes visible
// The static markup of a screen stays as it is until its module renders it.

export const screens = {};
