#pragma once
// Environment and the well-known folders, with the Linux stand-ins for the Windows ones.
#include <filesystem>
#include <optional>
#include <string>

namespace kestrel::platform {

// The variable's value as UTF-8, or nullopt when it is not set.
std::optional<std::string> env(const char* name);
// Sets (or with nullopt removes) a variable of this process; used by tests and tools.
void set_env(const char* name, const std::optional<std::string>& value);

// The user's temporary folder as the system reports it.
std::filesystem::path temp_folder();

// Base under which the data folder lives: APPDATA, else on Windows the temporary folder,
// on Linux XDG_DATA_HOME, else ~/.local/share.
std::filesystem::path data_base_folder();

// The user's home folder on Linux (HOME, else the password database's); nullopt on Windows, where
// the places kept below it (Flatpak applications) do not exist.
std::optional<std::filesystem::path> user_home_folder();

enum class KnownFolder { LocalAppData, ProgramFiles, ProgramFilesX86 };
// The folder behind LOCALAPPDATA / ProgramFiles / ProgramFiles(x86). On Linux, when the variable
// is unset, the matching folder of the Wine prefix when that exists.
std::optional<std::filesystem::path> known_folder(KnownFolder which);

}  // namespace kestrel::platform
