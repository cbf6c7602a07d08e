#include <gtest/gtest.h>

#include "app/settings.hpp"
#include "platform/processes.hpp"
#include "support/test_support.hpp"


using namespace kestrel;
using namespace kestrel::test;

namespace {

const char* kDefaultFile = R"({
  "targetMode": "client_and_ixp",
  "lockReadOnly": false,
  "autoEnableDlss5": false,
  "highCpuPriority": false,
  "autoDeployMods": true,
  "minimizeToPillOnLaunch": false,
  "selectedInstallId": null,
  "selectedPackId": null,
  "customInstallDirs": [],
  "enabledMods": [
    "Fonts",
    "Skyboxes",
    "Cursors",
    "Textures",
    "Sounds",
    "Interface"
  ],
  "baseTheme": "graphite",
  "accentTheme": "crimson",
  "reducedMotion": false,
  "dlss5Style": 0,
  "dlss5Intensity": 0.85,
  "dlss5LocalTone": 1.0,
  "dlss5LocalStructure": 1.0,
  "dlss5SkinStructure": 1.0,
  "dlss5AutoMask": true,
  "dlss5PassCount": 1,
  "dlss5RenderScale": 0.5,
  "companions": [],
  "notifyOnJoin": true
})";

}  // namespace

TEST(Settings, NoFileGivesDefaultsAndCreatesNothing) {
    Sandbox box;
    auto r = call("load_app_settings");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(to_pretty_json(*r), kDefaultFile);
    EXPECT_FALSE(fs::exists(box.data_dir() / "settings.json"));
}

TEST(Settings, FileReadingRules) {
    struct Case {
        const char* name;
        std::string file;
        bool defaults;  // the whole answer is the default record
        int pass_count;
    } cases[] = {
        {"partial", R"({"dlss5PassCount": 2})", false, 2},
        {"fraction for an integer", R"({"dlss5PassCount": 2.0})", true, 1},
        {"null for a bool", R"({"lockReadOnly": null, "dlss5PassCount": 2})", true, 1},
        {"extra member", R"({"somethingElse": [1], "dlss5PassCount": 3})", false, 3},
        {"duplicate key", R"({"dlss5PassCount": 3, "dlss5PassCount": 4})", true, 1},
        {"trailing content", R"({"dlss5PassCount": 3} x)", true, 1},
        {"not an object", R"([1])", true, 1},
        {"out of 32-bit range", R"({"dlss5PassCount": 2147483648})", true, 1},
        {"bad UTF-8", "{\"baseTheme\": \"\xff\", \"dlss5PassCount\": 3}", true, 1},
        {"negative kept", R"({"dlss5PassCount": -3})", false, -3},
    };
    for (const auto& c : cases) {
        Sandbox box;
        write_text(box.data_dir() / "settings.json", c.file);
        auto s = app::load_settings(environment());
        EXPECT_EQ(s.dlss5PassCount, c.pass_count) << c.name;
        if (c.defaults) {
            app::AppSettings d;
            d.dlss5PassCount = s.dlss5PassCount;
            EXPECT_EQ(s, app::AppSettings{}) << c.name;
        }
    }
}

TEST(Settings, SaveWritesExactFileAndDropsExtras) {
    Sandbox box;
    write_text(box.data_dir() / "settings.json", R"({"unknownKey": 1})");
    auto r = call("save_app_settings", R"({"settings": {}})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_text(box.data_dir() / "settings.json"), kDefaultFile);
    EXPECT_EQ(to_pretty_json(*r), kDefaultFile);
}

TEST(Settings, ValuesStoredAsTheyCome) {
    Sandbox box;
    auto r = call("save_app_settings",
                  R"({"settings": {"dlss5Intensity": 7.5, "dlss5PassCount": -3, "selectedPackId": "p1",
                      "customInstallDirs": ["C:\\Games\\R"], "baseTheme": "black"}})");
    ASSERT_TRUE(r) << r.error();
    auto loaded = call("load_app_settings");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, *r);
    EXPECT_EQ(loaded->find("dlss5Intensity")->as_number().text, "7.5");
    EXPECT_EQ(loaded->find("dlss5PassCount")->as_number().text, "-3");
    EXPECT_EQ(loaded->find("customInstallDirs")->as_array()[0].as_string(), "C:\\Games\\R");
}

TEST(Settings, SaveRejectsWrongTypes) {
    Sandbox box;
    auto r = call("save_app_settings", R"({"settings": {"reducedMotion": "yes"}})");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("settings"), std::string::npos);
    EXPECT_FALSE(fs::exists(box.data_dir() / "settings.json"));
}

// A program killed between writing its temporary file and renaming it leaves that file behind;
// the next save into the folder removes it. A temporary file of a process still running is left.
TEST(Settings, LeftoverTemporaryFilesGoOnTheNextSave) {
    Sandbox box;
    ASSERT_TRUE(call("load_app_settings"));
    fs::path dir = box.data_dir();
    const char* stale[] = {"settings.json.tmp-2147483600-0", ".settings.json.tmp-2147483601-7"};
    for (const char* name : stale) write_text(dir / name, "{\"baseTheme\": ");
    const std::string live = ".settings.json.tmp-" + std::to_string(platform::current_process_id()) + "-99";
    write_text(dir / live, "in progress");
    write_text(dir / "notes.tmp-x", "not ours");
    ASSERT_TRUE(call("save_app_settings", R"({"settings": {"baseTheme": "carbon"}})"));
    for (const char* name : stale) EXPECT_FALSE(fs::exists(dir / name)) << name;
    EXPECT_TRUE(fs::exists(dir / live));
    EXPECT_TRUE(fs::exists(dir / "notes.tmp-x"));
    EXPECT_EQ(call("load_app_settings")->find("baseTheme")->as_string(), "carbon");
}

TEST(Settings, FailedSaveReportsTheSystemError) {
    Sandbox box;
    // A folder where the file should be: nothing can replace it.
    fs::create_directories(box.data_dir() / "settings.json" / "keep");
    auto r = call("save_app_settings", R"({"settings": {"baseTheme": "carbon"}})");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed saving settings: ")) << r.error();
    EXPECT_GT(r.error().size(), std::string("Failed saving settings: ").size());
    EXPECT_TRUE(fs::exists(box.data_dir() / "settings.json" / "keep"));
    // No temporary file is left behind.
    int entries = 0;
    for (auto& e : fs::directory_iterator(box.data_dir())) entries += e.is_regular_file();
    EXPECT_EQ(entries, 0);
}
