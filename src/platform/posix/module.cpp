#include "platform/module.hpp"

#include <dlfcn.h>

namespace kestrel::platform {

ModuleHandle load_module(const std::filesystem::path& path) {
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* module_symbol(ModuleHandle module, const char* name) {
    return module ? ::dlsym(module, name) : nullptr;
}

void unload_module(ModuleHandle module) {
    if (module) ::dlclose(module);
}

}  // namespace kestrel::platform
