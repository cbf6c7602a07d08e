#include <gtest/gtest.h>

#include "app/settings.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::test;

TEST(CompanionSettings, RoundTripThroughSaveAndLoad) {
    Sandbox box;
    auto saved = call("save_app_settings", R"({"settings": {"notifyOnJoin": false, "companions": [
        {"path": "/opt/tools/voice app", "args": "--minimised \"a b\"", "closeWithGame": true, "enabled": true},
        {"path": "C:\\Tools\\fps.exe", "enabled": false}
    ]}})");
    ASSERT_TRUE(saved) << saved.error();
    auto loaded = call("load_app_settings");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, *saved);
    const std::string file = read_text(box.data_dir() / "settings.json");
    EXPECT_NE(file.find(R"(  "companions": [
    {
      "path": "/opt/tools/voice app",
      "args": "--minimised \"a b\"",
      "closeWithGame": true,
      "enabled": true
    },
    {
      "path": "C:\\Tools\\fps.exe",
      "args": "",
      "closeWithGame": false,
      "enabled": false
    }
  ],
  "notifyOnJoin": false,
)"),
              std::string::npos)
        << file;
}

TEST(CompanionSettings, OlderFilesAndBrokenEntries) {
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::string> paths;  // of the entries kept, in order
        bool notify;
        int pass_count;  // the rest of the record is read as usual
    } cases[] = {
        {"file from before the list", R"({"dlss5PassCount": 2})", {}, true, 2},
        {"broken entries dropped, the rest kept",
         R"({"dlss5PassCount": 3, "companions": [
             {"path": "/a"}, 7, {"args": "no path"}, {"path": ""}, {"path": "/b", "enabled": "yes"},
             {"path": "/c", "closeWithGame": 1}, {"path": 5}, {"path": "/d", "args": null}, {"path": "/e", "other": 1}
         ]})",
         {"/a", "/e"}, true, 3},
        {"list of the wrong type", R"({"companions": {"path": "/a"}, "dlss5PassCount": 4})", {}, true, 4},
        {"notice off", R"({"notifyOnJoin": false})", {}, false, 1},
    };
    for (const auto& c : cases) {
        Sandbox box;
        write_text(box.data_dir() / "settings.json", c.file);
        auto s = app::load_settings(environment());
        std::vector<std::string> paths;
        for (const auto& e : s.companions) paths.push_back(e.path);
        EXPECT_EQ(paths, c.paths) << c.name;
        EXPECT_EQ(s.notifyOnJoin, c.notify) << c.name;
        EXPECT_EQ(s.dlss5PassCount, c.pass_count) << c.name;
    }
}
