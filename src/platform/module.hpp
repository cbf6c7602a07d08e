#pragma once
// Loading a shared module by its full path and finding its exported symbols. Self-contained
// (no other platform or core code), so the engine module compiles it into itself as well.
#include <filesystem>

namespace kestrel::platform {

using ModuleHandle = void*;

// Null when the file cannot be loaded as a module.
ModuleHandle load_module(const std::filesystem::path& path);
// Null when the module has no export of that name.
void* module_symbol(ModuleHandle module, const char* name);
void unload_module(ModuleHandle module);

// A symbol as a function pointer of the caller's type.
template <class Fn>
Fn module_function(ModuleHandle module, const char* name) {
    return reinterpret_cast<Fn>(module_symbol(module, name));
}

}  // namespace kestrel::platform
