#include "platform/module.hpp"

#include <windows.h>

namespace kestrel::platform {

ModuleHandle load_module(const std::filesystem::path& path) {
    // The module's own folder is searched first for what it depends on.
    return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* module_symbol(ModuleHandle module, const char* name) {
    if (!module) return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

void unload_module(ModuleHandle module) {
    if (module) ::FreeLibrary(static_cast<HMODULE>(module));
}

}  // namespace kestrel::platform
