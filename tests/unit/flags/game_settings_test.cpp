#include <gtest/gtest.h>

#include "flags/game_settings.hpp"
#include "flags_fixture.hpp"

using namespace kestrel;
using namespace kestrel::test;

namespace {

// The file as the game writes it (shortened): one UserGameSettings item among others.
const std::string kSettings =
    "<roblox xmlns:xmime=\"http://www.w3.org/2005/05/xmlmime\" version=\"4\">\r\n"
    "\t<External>null</External>\r\n"
    "\t<Item class=\"UserGameSettings\" referent=\"RBX0\">\r\n"
    "\t\t<Properties>\r\n"
    "\t\t\t<int name=\"FramerateCap\">60</int>\r\n"
    "\t\t\t<int name=\"GraphicsQualityLevel\">10</int>\r\n"
    "\t\t\t<float name=\"MasterVolume\">0.5</float>\r\n"
    "\t\t</Properties>\r\n"
    "\t</Item>\r\n"
    "</roblox>";

std::vector<std::string> snapshots(const Install& inst) {
    std::vector<std::string> out;
    for (const std::string& n : inst.backup_names())
        if (n.starts_with("GlobalBasicSettings_")) out.push_back(n);
    return out;
}

}  // namespace

TEST(GameSettings, OnlyTheValueChangesAndOnlyAKnownShapeIsWritten) {
    EXPECT_EQ(flags::frame_cap_of(kSettings).value_or(-7), 60);
    auto updated = flags::with_frame_cap(kSettings, 240);
    ASSERT_TRUE(updated);
    std::string expected = kSettings;
    expected.replace(expected.find(">60<") + 1, 2, "240");
    EXPECT_EQ(*updated, expected);
    EXPECT_EQ(flags::frame_cap_of("<int name=\"FramerateCap\">-1</int>").value_or(0), -1);

    for (std::string bad : {std::string("<roblox/>"), std::string("<int name=\"FramerateCap\"></int>"),
                            std::string("<int name=\"FramerateCap\">6x0</int>"),
                            std::string("<int name=\"FramerateCap\">60</int><int name=\"FramerateCap\">30</int>"),
                            std::string("<int name=\"FramerateCap\">99999999999999999</int>")}) {
        EXPECT_FALSE(flags::frame_cap_of(bad)) << bad;
        EXPECT_FALSE(flags::with_frame_cap(bad, 144)) << bad;
    }
}

// Written as when no game runs (the machine's game processes are not this test's to control).
TEST(GameSettings, SnapshotsWritesAndReadsBack) {
    Install inst;
    fs::path file = inst.box.local_dir() / "Roblox/GlobalBasicSettings_13.xml";
    app::Environment env = environment();
    auto set_cap = [&](std::int64_t cap) { return flags::write_game_frame_cap(env, cap, false); };

    auto missing = set_cap(144);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Roblox has not written its settings file yet: start the game once, then set its frame rate limit here.");

    write_text(file, kSettings);
    auto read = call("get_game_frame_cap");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->find("cap")->to_int64(), 60);

    auto set = set_cap(240);
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(set->find("cap")->to_int64(), 240);
    EXPECT_EQ(read_text(file), *flags::with_frame_cap(kSettings, 240));
    ASSERT_EQ(snapshots(inst).size(), 1u);
    EXPECT_EQ(read_text(inst.backups / snapshots(inst)[0]), kSettings);

    for (std::int64_t bad : {0, 20000}) EXPECT_FALSE(set_cap(bad)) << bad;

    // A shape not recognised is left alone, and said so.
    const std::string odd = "<roblox><int name=\"FramerateCap\">60</int><int name=\"FramerateCap\">30</int></roblox>";
    write_text(file, odd);
    auto refused = set_cap(144);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Roblox's settings file is not in the shape Kestrel knows, so it was left unchanged.");
    EXPECT_EQ(read_text(file), odd);
    EXPECT_EQ(call("get_game_frame_cap")->find("cap")->is_null(), true);
}

TEST(GameSettings, RefusedWhileTheGameRuns) {
    Install inst;
    fs::path file = inst.box.local_dir() / "Roblox/GlobalBasicSettings_13.xml";
    write_text(file, kSettings);
    auto refused = flags::write_game_frame_cap(environment(), 144, true);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("close the game first"), std::string::npos);
    EXPECT_EQ(read_text(file), kSettings);
    EXPECT_TRUE(snapshots(inst).empty());
}
