/*
 * Tests where the data folder lies, which subfolders ensure() makes in it, and how it copes with a
 * blocked one. Each folder test works in a Sandbox, and the last test changes environment
 * variables through scoped objects that undo themselves.
 */
#include <gtest/gtest.h>

#include "app/data_folder.hpp"
#include "platform/env.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::test;

namespace {
const char* kStandard[] = {"packs", "backups", "dlss5", "mods/Fonts", "mods/Skyboxes",
                           "mods/Cursors", "mods/Textures", "mods/Sounds", "mods/Interface"};
}

TEST(DataFolder, CreatedAndRecreatedOnEveryCall) {
    Sandbox box;
    const app::DataFolder data = app::DataFolder::of_this_user();
    EXPECT_EQ(data.path(), box.data_dir());
    EXPECT_FALSE(fs::exists(box.data_dir())) << "naming the folder does not make it";
    fs::path dir = data.ensure();
    EXPECT_EQ(dir, box.data_dir());
    for (const char* sub : kStandard) EXPECT_TRUE(fs::is_directory(dir / sub)) << sub;
    // Removing the tree between the calls shows that ensure() looks at the disk and does not
    // merely remember an earlier run.
    fs::remove_all(dir);
    (void)data.ensure();
    for (const char* sub : kStandard) EXPECT_TRUE(fs::is_directory(dir / sub)) << sub;
}

TEST(DataFolder, FileBlockingASubfolderFailsSilently) {
    Sandbox box;
    // The file takes the name of the first standard subfolder. It must survive, and the last one,
    // mods/Interface, must still be made.
    write_text(box.data_dir() / "packs", "not a folder");
    fs::path dir = app::DataFolder::of_this_user().ensure();
    EXPECT_TRUE(fs::is_regular_file(dir / "packs"));
    EXPECT_TRUE(fs::is_directory(dir / "mods/Interface"));
}

TEST(DataFolder, BaseWithoutAppData) {
    ScopedEnv appdata("APPDATA", std::nullopt);
#ifdef _WIN32
    EXPECT_EQ(platform::data_base_folder(), platform::temp_folder());
#else
    TempDir home;
    ScopedEnv xdg("XDG_DATA_HOME", (home / "share").string());
    EXPECT_EQ(platform::data_base_folder(), home / "share");
    // Overrides the value set above; the two are undone in reverse order.
    ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv h("HOME", home.path().string());
    EXPECT_EQ(platform::data_base_folder(), home / ".local/share");
#endif
}
