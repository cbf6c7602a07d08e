#include "platform/module.hpp"

#include <dlfcn.h>

namespace kestrel::platform {

ModuleHandle load_module(const std::filesystem::path& path, ModuleDependencies) {
    // A name without a slash would be searched for; only a path is loaded.
    if (!path.has_parent_path()) return nullptr;
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

ModuleHandle load_system_module(const wchar_t*) { return nullptr; }

void restrict_module_search() {}

void* module_symbol(ModuleHandle module, const char* name) {
    return module ? ::dlsym(module, name) : nullptr;
}

void unload_module(ModuleHandle module) {
    if (module) ::dlclose(module);
}

}  // namespace kestrel::platform
