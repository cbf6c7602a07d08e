// The player's setup on a new version folder of the game, round by round.
#include <gtest/gtest.h>

#include "app/settings.hpp"
#include "client/installs.hpp"
#include "flags/flags.hpp"
#include "links/new_versions.hpp"
#include "platform/fs.hpp"
#include "support/test_support.hpp"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using test::write_text;

struct Box {
    test::Sandbox sandbox;
    app::Environment env = test::environment();
    fs::path version(std::string_view name) const { return sandbox.local_dir() / "Roblox" / "Versions" / std::string(name); }
    void install(std::string_view name) const { write_text(version(name) / "RobloxPlayerBeta.exe", "MZ"); }
    std::vector<client::Installation> scan() const { return client::scan_installs(env); }
    // The player's choices: the installation in use and a profile.
    void choose(std::string_view version_name, bool keep = true) const {
        flags::FlagPack pack;
        pack.id = "clean";
        pack.name = "Clean";
        pack.flags = test::parse(R"({"FIntDebugForceMSAASamples": 4})");
        ASSERT_TRUE(flags::store_pack(env, pack));
        app::AppSettings s;
        for (const auto& i : scan())
            if (i.versionDir == platform::path_text(version(version_name))) s.selectedInstallId = i.id;
        ASSERT_TRUE(s.selectedInstallId);
        s.selectedPackId = "clean";
        s.autoDeployMods = false;
        s.keepSetupOnNewVersions = keep;
        ASSERT_TRUE(app::save_settings(env, s));
    }
    std::string flags_of(std::string_view name) const {
        fs::path file = version(name) / "ClientSettings" / "ClientAppSettings.json";
        return fs::exists(file) ? test::read_text(file) : std::string("(none)");
    }
};

TEST(NewVersions, ANewFolderOfTheChosenInstallationGetsTheProfileOnce) {
    Box box;
    box.install("version-old");
    box.choose("version-old");
    links::NewVersionKeeper keeper(box.env);
    EXPECT_TRUE(keeper.round(box.scan()).empty()) << "the first round only learns what is there";

    box.install("version-new");
    EXPECT_TRUE(keeper.round(box.scan()).empty()) << "a folder seen once may still be unpacking";
    EXPECT_EQ(box.flags_of("version-new"), "(none)");
    auto kept = keeper.round(box.scan());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].title, "Roblox updated");
    EXPECT_NE(kept[0].body.find("Your setup is on the new version Roblox "), std::string::npos) << kept[0].body;
    EXPECT_NE(kept[0].body.find("the profile Clean"), std::string::npos) << kept[0].body;
    EXPECT_NE(box.flags_of("version-new").find("\"FIntDebugForceMSAASamples\": 4"), std::string::npos);
    EXPECT_EQ(box.flags_of("version-old"), "(none)") << "the folder already there is left alone";

    // Once only, also when the old folder goes away.
    fs::remove_all(box.version("version-old"));
    EXPECT_TRUE(keeper.round(box.scan()).empty());
    EXPECT_TRUE(keeper.round(box.scan()).empty());
}

TEST(NewVersions, NothingIsWrittenWhenThePlayerSaidNoOrChoseAnotherInstallation) {
    {
        Box box;
        box.install("version-old");
        box.choose("version-old", /*keep=*/false);
        links::NewVersionKeeper keeper(box.env);
        (void)keeper.round(box.scan());
        box.install("version-new");
        (void)keeper.round(box.scan());
        EXPECT_TRUE(keeper.round(box.scan()).empty());
        EXPECT_EQ(box.flags_of("version-new"), "(none)");
    }
    {
        // A new version of another launcher's copy is not the player's installation.
        Box box;
        box.install("version-old");
        write_text(box.sandbox.local_dir() / "Bloxstrap/Versions/version-b1/RobloxPlayerBeta.exe", "MZ");
        box.choose("version-old");
        links::NewVersionKeeper keeper(box.env);
        (void)keeper.round(box.scan());
        write_text(box.sandbox.local_dir() / "Bloxstrap/Versions/version-b2/RobloxPlayerBeta.exe", "MZ");
        (void)keeper.round(box.scan());
        EXPECT_TRUE(keeper.round(box.scan()).empty());
    }
}

}  // namespace
}  // namespace kestrel
