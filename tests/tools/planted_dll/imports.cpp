// A module that needs a library by its bare name, as the engine needs the system's graphics
// libraries: where that name is looked for is what the tests check.
extern "C" __declspec(dllimport) int kestrel_planted_probe();

extern "C" __declspec(dllexport) int kestrel_imports_probe() { return kestrel_planted_probe(); }
