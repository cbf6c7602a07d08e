#include "app/data_folder.hpp"

#include "platform/env.hpp"

namespace kestrel::app {

namespace fs = std::filesystem;

fs::path data_folder() {
    fs::path root = platform::data_base_folder() / kDataFolderName;
    static const char* const kStandard[] = {"packs",      "backups",      "dlss5",       "mods/Fonts", "mods/Skyboxes",
                                            "mods/Cursors", "mods/Textures", "mods/Sounds", "mods/Interface"};
    for (const char* sub : kStandard) {
        std::error_code ec;
        fs::create_directories(root / fs::path(sub).make_preferred(), ec);
    }
    return root;
}

}  // namespace kestrel::app
