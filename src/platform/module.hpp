#pragma once
// Loading a shared module by its full path and finding its exported symbols. Self-contained
// (no other platform or core code), so the engine module compiles it into itself as well.
#include <filesystem>

namespace kestrel::platform {

using ModuleHandle = void*;

// Where the libraries a module depends on are taken from on Windows: beside the module and from the
// system folder, or (for a module of ours that needs nothing beside it) from the system folder
// only. Never the current folder, the program's folder or the search path.
enum class ModuleDependencies { BesideAndSystem, SystemOnly };

// Null when the file cannot be loaded as a module. `path` must be a full path: a bare name is
// never looked up anywhere.
ModuleHandle load_module(const std::filesystem::path& path,
                         ModuleDependencies dependencies = ModuleDependencies::BesideAndSystem);
// Windows: a library of the system by its file name ("d3dcompiler_47.dll"), from the system folder
// only. Null when it is not there, and always on other systems.
ModuleHandle load_system_module(const wchar_t* file_name);
// Called once at start: from then on a library loaded by a bare name (by us or by anything loaded
// into the process) comes from the system folder only, never from the program's folder or the
// current folder. Nothing to do on other systems.
void restrict_module_search();
// Null when the module has no export of that name.
void* module_symbol(ModuleHandle module, const char* name);
void unload_module(ModuleHandle module);

// A symbol as a function pointer of the caller's type.
template <class Fn>
Fn module_function(ModuleHandle module, const char* name) {
    return reinterpret_cast<Fn>(module_symbol(module, name));
}

}  // namespace kestrel::platform
