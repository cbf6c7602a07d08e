#include "app/data_folder.hpp"

#include "platform/env.hpp"
#include "platform/temp_files.hpp"

namespace kestrel::app {

namespace fs = std::filesystem;

DataFolder DataFolder::of_this_user() { return DataFolder(platform::data_base_folder() / kDataFolderName); }

const fs::path& DataFolder::ensure() const {
    static const char* const kStandard[] = {"packs",        "backups",       "dlss5",       "mods/Fonts", "mods/Skyboxes",
                                            "mods/Cursors", "mods/Textures", "mods/Sounds", "mods/Interface"};
    for (const char* sub : kStandard) {
        std::error_code ec;
        fs::create_directories(root_ / fs::path(sub).make_preferred(), ec);
    }
    // Writes into the user's folders keep their records here (and the first call after a start
    // clears what a killed one left).
    platform::keep_write_records_in(root_);
    return root_;
}

}  // namespace kestrel::app
