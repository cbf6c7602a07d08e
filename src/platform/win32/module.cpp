#include "platform/module.hpp"

#include <windows.h>

namespace kestrel::platform {

ModuleHandle load_module(const std::filesystem::path& path, ModuleDependencies dependencies) {
    // The search flags apply to the module's own imports as well; they take full paths only.
    if (!path.is_absolute()) return nullptr;
    DWORD flags = LOAD_LIBRARY_SEARCH_SYSTEM32;
    if (dependencies == ModuleDependencies::BesideAndSystem) flags |= LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR;
    return ::LoadLibraryExW(path.c_str(), nullptr, flags);
}

ModuleHandle load_system_module(const wchar_t* file_name) {
    return ::LoadLibraryExW(file_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void restrict_module_search() { ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

void* module_symbol(ModuleHandle module, const char* name) {
    if (!module) return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}

void unload_module(ModuleHandle module) {
    if (module) ::FreeLibrary(static_cast<HMODULE>(module));
}

}  // namespace kestrel::platform
