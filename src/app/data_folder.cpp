#include "app/data_folder.hpp"

#include "platform/env.hpp"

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
    return root_;
}

}  // namespace kestrel::app
