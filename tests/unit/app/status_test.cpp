#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::test;

TEST(SystemStatus, KeysInOrderAndNoIxpFile) {
    Sandbox box;
    auto r = call("get_system_status");
    ASSERT_TRUE(r) << r.error();
    std::vector<std::string> keys;
    for (const auto& [k, v] : r->as_object()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"robloxRunning", "ixpPath", "ixpExists", "ixpReadOnly", "dataDir",
                                              "backupCount"}));
    EXPECT_EQ(r->find("ixpPath")->as_string(),
              platform::path_text(box.local_dir() / "Roblox" / "ClientSettings" / "IxpSettings.json"));
    EXPECT_FALSE(r->find("ixpExists")->as_bool());
    EXPECT_FALSE(r->find("ixpReadOnly")->as_bool());
    EXPECT_EQ(r->find("dataDir")->as_string(), platform::path_text(box.data_dir()));
    EXPECT_EQ(r->find("backupCount")->as_number().text, "0");
    EXPECT_TRUE(fs::is_directory(box.data_dir() / "mods" / "Interface"));
}

TEST(SystemStatus, ReadOnlyIxpAndBackupCount) {
    Sandbox box;
    fs::path ixp = box.local_dir() / "Roblox" / "ClientSettings" / "IxpSettings.json";
    write_text(ixp, "{}");
    ASSERT_TRUE(platform::set_read_only(ixp, true));
    for (int i = 0; i < 3; ++i)
        write_text(box.data_dir() / "backups" / ("ClientAppSettings_" + std::to_string(1700000000 + i) + ".json"), "{}");
    auto r = call("get_system_status");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->find("ixpExists")->as_bool());
    EXPECT_TRUE(r->find("ixpReadOnly")->as_bool());
    EXPECT_EQ(r->find("backupCount")->as_number().text, "3");
}
