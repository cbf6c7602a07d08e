#pragma once
// Where the display driver records the NVIDIA NGX core: the engine loads it from there, and the
// program's diagnostics look it up the same way.
#include <cstddef>

namespace kestrel::overlay {

// Below HKEY_LOCAL_MACHINE: the folder holding the core.
inline constexpr const char16_t* kNgxCoreRegistryKey = u"SOFTWARE\\NVIDIA Corporation\\Global\\NGXCore";
inline constexpr const char16_t* kNgxCoreRegistryValue = u"FullPath";
inline constexpr std::size_t kNgxCoreRegistryChars = 260;  // terminator included
inline constexpr const char16_t* kNgxCoreFile = u"_nvngx.dll";

}  // namespace kestrel::overlay
