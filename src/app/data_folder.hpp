#pragma once
// The data folder: where every lasting file of the program lives.
#include <filesystem>

namespace kestrel::app {

inline constexpr const char* kDataFolderName = "KestrelClient";

class DataFolder {
public:
    explicit DataFolder(std::filesystem::path root) : root_(std::move(root)) {}
    // KestrelClient below this user's APPDATA (or the platform's stand-in for it).
    static DataFolder of_this_user();

    // The folder's path, without looking at the disk.
    const std::filesystem::path& path() const { return root_; }

    // The folder, after making sure that it and its nine standard subfolders exist (packs,
    // backups, dlss5 and the six mod categories, in that order). A folder that cannot be made is
    // not an error here: the operation that writes into it reports its own failure. Each
    // operation that works in the folder calls this once, so a folder deleted while the program
    // runs is back for the next one.
    const std::filesystem::path& ensure() const;

private:
    std::filesystem::path root_;
};

}  // namespace kestrel::app
