#include <gtest/gtest.h>

#include "app/settings.hpp"
#include "platform/fs.hpp"
#include "platform/processes.hpp"
#include "platform/temp_files.hpp"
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
  "notifyOnJoin": true,
  "openGameLinks": false,
  "keepSetupOnNewVersions": true,
  "discordPresence": true,
  "discordAllowJoin": false,
  "discordGameStatus": true,
  "discordApplicationId": ""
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

// An invalid file still shows as the defaults, but the first save neither loses what it held
// nor writes over it: the fields that read well are kept where the page sent their defaults, and
// the file itself is set aside under a name of its own.
TEST(Settings, TheFirstSaveOverAnInvalidFileKeepsWhatReadWell) {
    const std::string companions =
        R"([{"path": "/opt/tool", "args": "", "enabled": true, "closeWithGame": false}])";
    struct Case {
        const char* name;
        std::string file;
        std::string kept_theme;   // baseTheme after the save
        std::size_t kept_dirs;    // customInstallDirs after the save
        bool kept_companion;
    } cases[] = {
        {"a null for a bool", R"({"lockReadOnly": null, "baseTheme": "ocean", "customInstallDirs": ["/g1", "/g2"], "companions": )" +
                                  companions + "}", "ocean", 2, true},
        {"a fraction for an integer", R"({"dlss5PassCount": 2.0, "baseTheme": "sand"})", "sand", 0, false},
        {"a key given twice", R"({"baseTheme": "ocean", "baseTheme": "sand", "customInstallDirs": ["/g"]})", "graphite", 1, false},
        {"not JSON at all", R"({"baseTheme": "ocean",)", "graphite", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        const fs::path file = box.data_dir() / "settings.json";
        write_text(file, c.file);
        auto shown = call("load_app_settings");
        ASSERT_TRUE(shown);
        EXPECT_EQ(to_pretty_json(*shown), kDefaultFile);

        // The page sends what it shows, with the player's one change.
        auto saved = call("save_app_settings", R"({"settings": {"reducedMotion": true}})");
        ASSERT_TRUE(saved) << saved.error();
        auto loaded = app::load_settings(environment());
        EXPECT_EQ(app::settings_to_json(loaded), *saved);
        EXPECT_TRUE(loaded.reducedMotion);
        EXPECT_EQ(loaded.baseTheme, c.kept_theme);
        EXPECT_EQ(loaded.customInstallDirs.size(), c.kept_dirs);
        EXPECT_EQ(loaded.companions.size(), c.kept_companion ? 1u : 0u);
        EXPECT_FALSE(loaded.lockReadOnly);

        std::vector<fs::path> aside;
        for (const auto& e : fs::directory_iterator(box.data_dir()))
            if (e.path().filename().string().starts_with("settings.json.broken-")) aside.push_back(e.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(read_text(aside[0]), c.file);

        // The file is valid now: the next save sets nothing aside.
        ASSERT_TRUE(call("save_app_settings", R"({"settings": {}})"));
        std::size_t after = 0;
        for (const auto& e : fs::directory_iterator(box.data_dir()))
            after += e.path().filename().string().starts_with("settings.json.broken-");
        EXPECT_EQ(after, 1u);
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
// the next save into the folder removes it. Only the program's own dotted name of an ended process
// goes: a temporary file of a process still running stays, and so do names that merely look alike
// (the undotted form of earlier versions, a user's own "….tmp-…" files).
TEST(Settings, LeftoverTemporaryFilesGoOnTheNextSave) {
    Sandbox box;
    ASSERT_TRUE(call("load_app_settings"));
    fs::path dir = box.data_dir();
    const std::string stale[] = {platform::temp_name("settings.json", 2147483600, 0),
                                 platform::temp_name("packs.json", 2147483601, 7)};
    for (const auto& name : stale) write_text(dir / name, "{\"baseTheme\": ");
    const std::string kept[] = {
        platform::temp_name("settings.json", platform::current_process_id(), 99),  // still being written
        "settings.json.tmp-2147483600-0",
        ".settings.json.tmp-2147483601-7",
        "budget.tmp-2024-12",
        "notes.tmp-x",
    };
    for (const auto& name : kept) write_text(dir / name, "not a leftover of ours");
    ASSERT_TRUE(call("save_app_settings", R"({"settings": {"baseTheme": "carbon"}})"));
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_EQ(call("load_app_settings")->find("baseTheme")->as_string(), "carbon");
}

// A settings file the user made read-only is not replaced behind their back: the save fails as
// writing into the file would, on both systems (a rename alone ignores the file's own bits).
TEST(Settings, ReadOnlyFileIsNotReplaced) {
    Sandbox box;
    const fs::path file = box.data_dir() / "settings.json";
    write_text(file, R"({"baseTheme": "mine"})");
    ASSERT_TRUE(platform::set_read_only(file, true));
    auto r = call("save_app_settings", R"({"settings": {"baseTheme": "carbon"}})");
    (void)platform::set_read_only(file, false);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed saving settings: ")) << r.error();
    EXPECT_GT(r.error().size(), std::string("Failed saving settings: ").size());
    EXPECT_EQ(read_text(file), R"({"baseTheme": "mine"})");
}

// A number the field's type cannot hold (a float beyond the 32-bit range, an integer beyond the
// signed 32-bit range) costs only that field: it takes its default and the rest load as written.
// Numbers of the wrong form (a fraction for an integer) still make the whole record invalid.
TEST(Settings, ANumberThatDoesNotFitTakesItsFieldsDefault) {
    struct Case {
        const char* intensity;  // the four numbers as the file writes them
        const char* scale;
        const char* passes;
        const char* style;
        float want_intensity, want_scale;
        std::int32_t want_passes, want_style;
    } cases[] = {
        {"1e39", "0.25", "4", "2", 0.85f, 0.25f, 4, 2},
        {"-1e39", "1e400", "4", "2", 0.85f, 0.5f, 4, 2},
        {"3.4028235e38", "0.25", "4", "2", 3.4028235e38f, 0.25f, 4, 2},
        {"1.5", "0.25", "2147483648", "2", 1.5f, 0.25f, 1, 2},
        {"1.5", "0.25", "4", "-2147483649", 1.5f, 0.25f, 4, 0},
        {"1.5", "0.25", "4", "99999999999999999999999", 1.5f, 0.25f, 4, 0},
    };
    for (const auto& c : cases) {
        Sandbox box;
        const std::string file = std::string(R"({"baseTheme": "carbon", "customInstallDirs": ["D:\\R"], )") +
                                 "\"dlss5Intensity\": " + c.intensity + ", \"dlss5RenderScale\": " + c.scale +
                                 ", \"dlss5PassCount\": " + c.passes + ", \"dlss5Style\": " + c.style + "}";
        SCOPED_TRACE(file);
        write_text(box.data_dir() / "settings.json", file);
        auto s = app::load_settings(environment());
        EXPECT_EQ(s.baseTheme, "carbon");
        EXPECT_EQ(s.customInstallDirs, std::vector<std::string>{"D:\\R"});
        EXPECT_EQ(s.dlss5Intensity, c.want_intensity);
        EXPECT_EQ(s.dlss5RenderScale, c.want_scale);
        EXPECT_EQ(s.dlss5PassCount, c.want_passes);
        EXPECT_EQ(s.dlss5Style, c.want_style);

        // The page's record is read by the same rules.
        auto saved = call("save_app_settings", "{\"settings\": " + file + "}");
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(saved->find("baseTheme")->as_string(), "carbon");
        EXPECT_EQ(saved->find("dlss5PassCount")->as_number().text, std::to_string(c.want_passes));
    }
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
