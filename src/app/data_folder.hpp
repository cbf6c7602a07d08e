#pragma once
#include <filesystem>

namespace kestrel::app {

inline constexpr const char* kDataFolderName = "KestrelClient";

// The data folder, with its nine standard subfolders created on every call (packs, backups,
// dlss5 and the six mod categories, in that order). Creation failures are ignored here: the
// operation that writes into a folder reports its own.
std::filesystem::path data_folder();

}  // namespace kestrel::app
