/*
 * Checks how stored mods are copied over a game installation and how the game's own files come
 * back. A deployment copies each enabled category to its place in the version folder, keeps a
 * stock copy of a game file before first overwriting it, and records the files it added. A restore
 * uses both: it copies the stock files back and deletes added files that still hold the deployed
 * bytes. The tests run these steps in sequence on one Install, since the answer of a later step
 * depends on the copies and records left by earlier ones.
 */
#include <gtest/gtest.h>

#include "mods/deploy.hpp"
#include "mods_fixture.hpp"

using namespace kestrel;
using namespace kestrel::test;

namespace {

// A sandboxed data folder beside a version folder holding a few of the game's own files.
struct Install : ModsSandbox {
    // The last part of this path also names the stock folder below, which keeps the copies of
    // different versions apart.
    fs::path v = root / "Versions/version-0a1b2c3d";
    fs::path stock = data_dir() / "backups/stock_assets/version-0a1b2c3d";
    // Creates the version folder itself, because deploy and restore refuse an installation that
    // does not exist.
    Install() { fs::create_directories(v); }

    // Takes the categories as JSON text, so a test can pass unknown, repeated or misspelled names
    // as they stand.
    Result<Json> deploy(std::string_view categories_json) {
        return call("deploy_mods", {{"versionDir", path_json(v)}, {"enabledCategories", parse(categories_json)}});
    }
    Result<Json> restore() { return call("restore_stock_assets", {{"versionDir", path_json(v)}}); }
    // Gives the count as text, or the error message in its place, so a failed call shows up in the
    // comparison.
    std::string stock_count() {
        auto r = call("get_stock_backup_count", {{"versionDir", path_json(v)}});
        return r ? to_compact_json(*r) : r.error();
    }
};

// Builds the exact compact answer. The applied list is inserted as ready JSON text, and its order
// matters.
std::string result(std::uint64_t deployed, std::string_view applied, std::uint64_t backed_up) {
    return "{\"deployedFiles\":" + std::to_string(deployed) + ",\"categoriesApplied\":" + std::string(applied) +
           ",\"stockBackedUp\":" + std::to_string(backed_up) + "}";
}

}  // namespace

TEST(ModDeploy, SoundsTwiceKeepsTheFirstStockCopy) {
    Install in;
    write_text(in.v / "content/sounds/ouch.ogg", "stock ouch");
    write_text(in.cat("Sounds") / "ouch.ogg", "mod ouch");
    write_text(in.cat("Sounds") / "extra/new.ogg", "mod new");
    // Lies in a folder whose name starts with a dot, so it must be neither copied nor counted.
    write_text(in.cat("Sounds") / ".cache/skip.ogg", "hidden");

    auto first = in.deploy(R"(["sounds"])");
    ASSERT_TRUE(first) << first.error();
    // Case-sensitive file systems find no "sounds" folder; the canonical spelling deploys.
#ifndef _WIN32
    EXPECT_EQ(to_compact_json(*first), result(0, "[]", 0));
    first = in.deploy(R"(["Sounds"])");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(to_compact_json(*first), result(2, R"(["Sounds"])", 1));
#else
    EXPECT_EQ(to_compact_json(*first), result(2, R"(["sounds"])", 1));
#endif
    EXPECT_EQ(read_text(in.v / "content/sounds/ouch.ogg"), "mod ouch");
    EXPECT_EQ(read_text(in.v / "content/sounds/extra/new.ogg"), "mod new");
    EXPECT_FALSE(fs::exists(in.v / "content/sounds/.cache"));
    EXPECT_EQ(read_text(in.stock / "content/sounds/ouch.ogg"), "stock ouch");

    // The game folder now holds the first version of the mod. A second run must not mistake that
    // for a stock file and overwrite the real copy with it.
    write_text(in.cat("Sounds") / "ouch.ogg", "mod ouch 2");
    auto second = in.deploy(R"(["Sounds"])");
    ASSERT_TRUE(second) << second.error();
    // new.ogg, added by the first run, is not taken for a game file either.
    EXPECT_EQ(to_compact_json(*second), result(2, R"(["Sounds"])", 0));
    EXPECT_EQ(read_text(in.v / "content/sounds/ouch.ogg"), "mod ouch 2");
    EXPECT_EQ(read_text(in.stock / "content/sounds/ouch.ogg"), "stock ouch");
    EXPECT_FALSE(fs::exists(in.stock / "content/sounds/extra/new.ogg"));

    // One game file was replaced, so there is one stock copy even after two deployments.
    EXPECT_EQ(in.stock_count(), "1");
    auto back = in.restore();
    ASSERT_TRUE(back) << back.error();
    // ouch.ogg comes back from its copy, and new.ogg, which the game did not have, is deleted.
    EXPECT_EQ(to_compact_json(*back), R"({"restoredFiles":1,"removedFiles":1})");
    EXPECT_EQ(read_text(in.v / "content/sounds/ouch.ogg"), "stock ouch");
    // The file the first run added goes; the folder it made is left.
    EXPECT_EQ(tree(in.v), (std::vector<std::string>{"content/", "content/sounds/", "content/sounds/extra/",
                                                     "content/sounds/ouch.ogg"}));
}

TEST(ModDeploy, TreeTargets) {
    Install in;
    write_text(in.cat("Textures") / "brick/diffuse.dds", "t");
    write_text(in.cat("Interface") / "TopBar.png", "i");
    // Unknown is passed over without an error and is missing from the applied list. Interface is
    // named twice, so the count is 1 + 1 + 1 = 3.
    auto r = in.deploy(R"(["Textures","Interface","Unknown","Interface"])");
    ASSERT_TRUE(r) << r.error();
    // A category named twice is copied twice; the second pass takes no stock copy of the first's files.
    EXPECT_EQ(to_compact_json(*r), result(3, R"(["Textures","Interface","Interface"])", 0));
    EXPECT_EQ(read_text(in.v / "PlatformContent/pc/textures/brick/diffuse.dds"), "t");
    EXPECT_EQ(read_text(in.v / "content/textures/ui/TopBar.png"), "i");
    // Nothing was overwritten, so there is no stock copy.
    EXPECT_EQ(in.stock_count(), "0");
}

TEST(ModDeploy, CursorRules) {
    // If a file is named exactly ArrowCursor.png, the images are copied under their own names.
    // Otherwise the first PNG in name order serves as both the near and the far arrow. The third
    // case shows that the extension may be in any case but the name ArrowCursor.png may not: a.Png
    // is picked although arrowcursor.png is there. Without a PNG the category is not applied.
    struct Case {
        std::vector<std::string> files;
        std::string answer;
        // Left empty when nothing should be written, which also tells the loop that no stock copy
        // is expected.
        std::vector<std::pair<std::string, std::string>> written;  // name in the cursor folder, content
    } cases[] = {
        {{"crosshair.png"}, result(2, R"(["Cursors"])", 1),
         {{"ArrowCursor.png", "crosshair.png"}, {"ArrowFarCursor.png", "crosshair.png"}}},
        {{"crosshair.png", "ArrowCursor.png"}, result(2, R"(["Cursors"])", 1),
         {{"ArrowCursor.png", "ArrowCursor.png"}, {"crosshair.png", "crosshair.png"}}},
        {{"b.PNG", "a.Png", "arrowcursor.png", "notes.txt"}, result(2, R"(["Cursors"])", 1),
         {{"ArrowCursor.png", "a.Png"}, {"ArrowFarCursor.png", "a.Png"}}},
        {{"readme.txt"}, result(0, "[]", 0), {}},
    };
    for (const auto& c : cases) {
        Install in;
        // The game ships its own arrow; the far arrow is new.
        write_text(in.v / "content/textures/Cursors/KeyboardMouse/ArrowCursor.png", "stock arrow");
        // Each file contains its own name, so the content found in the cursor folder tells which
        // source was chosen.
        for (const auto& f : c.files) write_text(in.cat("Cursors") / f, f);
        // Has the special name but lies in a subfolder; if it were considered, the first case
        // would come out differently.
        write_text(in.cat("Cursors") / "sub/ArrowCursor.png", "nested, ignored");
        auto r = in.deploy(R"(["Cursors"])");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(to_compact_json(*r), c.answer) << c.files[0];
        for (const auto& [name, content] : c.written)
            EXPECT_EQ(read_text(in.v / "content/textures/Cursors/KeyboardMouse" / name), content) << name;
        if (!c.written.empty()) {
            EXPECT_EQ(read_text(in.stock / "content/textures/Cursors/KeyboardMouse/ArrowCursor.png"), "stock arrow");
        }
    }
}

TEST(ModDeploy, FontsCopyTheFirstFontAndRewriteFamilies) {
    Install in;
    // Of these three, a.OTF must win: 0-readme.txt sorts first but is not a font, and b.ttf comes
    // later.
    write_text(in.cat("Fonts") / "b.ttf", "font b");
    write_text(in.cat("Fonts") / "a.OTF", "font a");
    write_text(in.cat("Fonts") / "0-readme.txt", "text");
    const fs::path families = in.v / "content/fonts/families";
    // Holds one face with an assetId, one without and an entry that is not an object. The first is
    // redirected, the second gains the member, and the 5 must pass through unchanged.
    const std::string arial = R"({"name": "Arial", "faces": [{"name": "Regular", "weight": 400, "assetId": "rbxasset://fonts/arial.ttf"}, {"weight": 700.0, "name": "Bold"}, 5]})";
    write_text(families / "Arial.json", arial);
    // This file and the next three must be left as they are: no faces list, invalid JSON, an
    // extension in capitals, and a list without a single object.
    write_text(families / "NoFaces.json", R"({"name": "x"})");
    write_text(families / "Broken.json", "{not json");
    write_text(families / "Upper.JSON", R"({"faces": [{}]})");
    write_text(families / "Empty.json", R"({"faces": [1, "x"]})");

    auto r = in.deploy(R"(["Fonts"])");
    ASSERT_TRUE(r) << r.error();
    // Two files were written, the font and Arial.json; only Arial.json existed before, so there is
    // one stock copy.
    EXPECT_EQ(to_compact_json(*r), result(2, R"(["Fonts"])", 1));
    // The extension follows the chosen font but is put in lower case, so a.OTF becomes
    // KestrelCustomFont.otf, the name written into the families.
    EXPECT_EQ(read_text(in.v / "content/fonts/KestrelCustomFont.otf"), "font a");
    EXPECT_FALSE(fs::exists(in.v / "content/fonts/KestrelCustomFont.ttf"));
    EXPECT_EQ(read_text(families / "Arial.json"), R"({
  "faces": [
    {
      "assetId": "rbxasset://fonts/KestrelCustomFont.otf",
      "name": "Regular",
      "weight": 400
    },
    {
      "assetId": "rbxasset://fonts/KestrelCustomFont.otf",
      "name": "Bold",
      "weight": 700.0
    },
    5
  ],
  "name": "Arial"
})");
    // The stock copy keeps the original bytes, not the sorted and indented form that the rewrite
    // produces.
    EXPECT_EQ(read_text(in.stock / "content/fonts/families/Arial.json"), arial);
    EXPECT_EQ(read_text(families / "NoFaces.json"), R"({"name": "x"})");
    EXPECT_EQ(read_text(families / "Broken.json"), "{not json");
    EXPECT_EQ(read_text(families / "Upper.JSON"), R"({"faces": [{}]})");
    EXPECT_EQ(read_text(families / "Empty.json"), R"({"faces": [1, "x"]})");
    EXPECT_EQ(in.stock_count(), "1");

    // Restore puts the family file back and removes the custom font.
    auto back = in.restore();
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(to_compact_json(*back), R"({"restoredFiles":1,"removedFiles":1})");
    EXPECT_EQ(read_text(families / "Arial.json"), arial);
    EXPECT_FALSE(fs::exists(in.v / "content/fonts/KestrelCustomFont.otf"));
    // A restore copies from the stock folder without emptying it, so the count does not drop.
    EXPECT_EQ(in.stock_count(), "1");
}

TEST(ModDeploy, SixSkyFacesGiveTwelveFiles) {
    Install in;
    const char* faces[] = {"ft", "bk", "lf", "rt", "up", "dn"};
    // Each face file contains its own two-letter suffix, which makes a mix-up between faces
    // visible.
    for (const char* f : faces) write_text(in.cat("Skyboxes") / ("sky512_" + std::string(f) + ".tex"), f);
    // The one sky file the game already has here, so exactly one stock copy is expected.
    write_text(in.v / "PlatformContent/pc/textures/sky/indoor512_up.tex", "stock indoor");
    auto r = in.deploy(R"(["Skyboxes"])");
    ASSERT_TRUE(r) << r.error();
    // Six faces plus an indoor copy made from each of them give twelve files.
    EXPECT_EQ(to_compact_json(*r), result(12, R"(["Skyboxes"])", 1));
    for (const char* f : faces) {
        const fs::path sky = in.v / "PlatformContent/pc/textures/sky";
        EXPECT_EQ(read_text(sky / ("sky512_" + std::string(f) + ".tex")), f);
        EXPECT_EQ(read_text(sky / ("indoor512_" + std::string(f) + ".tex")), f);
    }
    EXPECT_EQ(read_text(in.stock / "PlatformContent/pc/textures/sky/indoor512_up.tex"), "stock indoor");

    // A library with its own indoor face keeps it.
    write_text(in.cat("Skyboxes") / "indoor512_ft.tex", "own indoor");
    r = in.deploy(R"(["Skyboxes"])");
    ASSERT_TRUE(r) << r.error();
    // Still twelve: seven files from the library and five derived indoor faces, as ft has its own.
    // No stock copies are added, because all the files being replaced came from the first
    // deployment.
    EXPECT_EQ(to_compact_json(*r), result(12, R"(["Skyboxes"])", 0));
    EXPECT_EQ(read_text(in.v / "PlatformContent/pc/textures/sky/indoor512_ft.tex"), "own indoor");
}

TEST(ModDeploy, RestoreCountsAndStockFolderNames) {
    Install in;
    EXPECT_EQ(in.stock_count(), "0");
    write_text(in.v / "content/sounds/a.ogg", "stock a");
    write_text(in.v / "content/sounds/b.ogg", "stock b");
    write_text(in.cat("Sounds") / "a.ogg", "mod a");
    write_text(in.cat("Sounds") / "b.ogg", "mod b");
    write_text(in.cat("Sounds") / "c.ogg", "mod c");
    auto r = in.deploy(R"(["Sounds"])");
    ASSERT_TRUE(r) << r.error();
    // Three files are copied, but c.ogg replaces nothing, so two stock copies are made.
    EXPECT_EQ(to_compact_json(*r), result(3, R"(["Sounds"])", 2));
    EXPECT_EQ(in.stock_count(), "2");
    auto back = in.restore();
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(to_compact_json(*back), R"({"restoredFiles":2,"removedFiles":1})");
    // The stock copies remain after a restore and can be used again.
    EXPECT_EQ(in.stock_count(), "2");
    EXPECT_EQ(read_text(in.v / "content/sounds/a.ogg"), "stock a");
    EXPECT_EQ(read_text(in.v / "content/sounds/b.ogg"), "stock b");
    EXPECT_FALSE(fs::exists(in.v / "content/sounds/c.ogg"));  // new to the game, taken away

    // The stock folder is named after the last part of the path, even with a trailing slash, and
    // characters such as spaces, brackets, @ and accented letters are dropped. If nothing usable
    // is left, the name is custom.
    struct Name {
        const char* dir;
        const char* stock;
    } names[] = {
        {"version-0a1b2c3d", "version-0a1b2c3d"},
        {"My Roblox (copy)", "MyRobloxcopy"},
        {"été", "t"},
        {"@@@", "custom"},
        {"Versions/abc/", "abc"},
        {"..", "custom"},
    };
    for (const auto& n : names)
        EXPECT_EQ(mods::stock_folder_name(platform::path_from_text(n.dir)), n.stock) << n.dir;
    // An empty path has no last part and gets the same fallback.
    EXPECT_EQ(mods::stock_folder_name(fs::path()), "custom");
}

// What restore does with each kind of file a deployment touched, and that a file kept because it
// changed is the game's from then on: the next deployment keeps a stock copy of it.
TEST(ModDeploy, RestoreTakesAwayOnlyAddedFilesStillAsDeployed) {
    Install in;
    const fs::path sounds = in.v / "content/sounds";
    write_text(sounds / "replaced.ogg", "stock replaced");
    write_text(in.cat("Sounds") / "replaced.ogg", "mod replaced");
    write_text(in.cat("Sounds") / "added.ogg", "mod added");
    write_text(in.cat("Sounds") / "changed.ogg", "mod changed");
    // Added by an older version, whose record has no digests.
    write_text(sounds / "legacy.ogg", "older mod");
    // The older form of the record is a plain list of paths. Without a digest there is no telling
    // whether the file was changed since, so a restore must leave it in place.
    write_text(in.stock / ".deployed-new-files.json", R"(["content/sounds/legacy.ogg"])");

    auto r = in.deploy(R"(["Sounds"])");
    ASSERT_TRUE(r) << r.error();
    // Of the three copied files only replaced.ogg was already there, hence one stock copy;
    // legacy.ogg is not in the library and is not counted.
    EXPECT_EQ(to_compact_json(*r), result(3, R"(["Sounds"])", 1));
    // Edited after the deployment, so its bytes no longer match the recorded digest.
    write_text(sounds / "changed.ogg", "the user's own");

    struct Case {
        const char* name;
        const char* after;  // nullptr: gone
    } cases[] = {
        {"replaced.ogg", "stock replaced"},  // stock copy back
        {"added.ogg", nullptr},              // added, still as deployed: gone
        {"changed.ogg", "the user's own"},   // added, changed since: kept
        {"legacy.ogg", "older mod"},         // added without a digest: kept, as before
    };
    // Used after both restores, because the folder must end in the same state each time, though
    // changed.ogg gets there by a different way.
    auto check = [&](const char* when) {
        for (const auto& c : cases) {
            if (c.after) EXPECT_EQ(read_text(sounds / c.name), c.after) << when << " " << c.name;
            else EXPECT_FALSE(fs::exists(sounds / c.name)) << when << " " << c.name;
        }
    };
    auto back = in.restore();
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(to_compact_json(*back), R"({"restoredFiles":1,"removedFiles":1})");
    check("first restore");

    r = in.deploy(R"(["Sounds"])");
    ASSERT_TRUE(r) << r.error();
    // The one new stock copy is that of changed.ogg. replaced.ogg has its copy from the first run,
    // and added.ogg was gone and is simply added again.
    EXPECT_EQ(to_compact_json(*r), result(3, R"(["Sounds"])", 1));
    EXPECT_EQ(read_text(in.stock / "content/sounds/changed.ogg"), "the user's own");
    back = in.restore();
    ASSERT_TRUE(back) << back.error();
    // changed.ogg now comes back from its stock copy together with replaced.ogg, which raises the
    // restored count from 1 to 2.
    EXPECT_EQ(to_compact_json(*back), R"({"restoredFiles":2,"removedFiles":1})");
    check("second restore");
}

TEST(ModDeploy, MissingInstallationAndMissingLibrary) {
    Install in;
    const Json gone = path_json(in.root / "nowhere");
    // Both commands get the same arguments, and both must fail on the missing folder with the same
    // message.
    for (const char* cmd : {"deploy_mods", "restore_stock_assets"}) {
        auto r = call(cmd, {{"versionDir", gone}, {"enabledCategories", Json::Array{"Sounds"}}});
        ASSERT_FALSE(r) << cmd;
        EXPECT_EQ(r.error(), "Selected Roblox installation does not exist.");
    }
    // Counting is more lenient: a missing installation has zero stock copies and is not an error.
    auto count = call("get_stock_backup_count", {{"versionDir", gone}});
    ASSERT_TRUE(count);
    EXPECT_EQ(to_compact_json(*count), "0");

    fs::remove_all(in.cat("Fonts"));
    // Covers a library folder that is gone, libraries with nothing in them and a name that tries
    // to step into another category's folder. All are skipped, and the deployment still succeeds
    // with nothing applied.
    auto r = in.deploy(R"(["Fonts","Cursors","../Sounds","Interface"])");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(to_compact_json(*r), result(0, "[]", 0));
}

TEST(ModDeploy, CopyFailureStopsTheDeployment) {
    // Each case puts something in the way of one copy: a file where a folder must be made, or a
    // folder where a file must be written.
    struct Case {
        const char* category;
        const char* mod_file;
        // Relative to the version folder. In the first three cases it is a file at a path the
        // deployment needs as a folder, in the last a folder at the path of the copied file.
        const char* obstacle;
        bool obstacle_is_folder;
        // Just the beginning of the error, since the rest depends on the system.
        const char* message;
    };
    const Case cases[] = {
        {"Interface", "a.png", "content/textures", false, "Failed creating mod target folder: "},
        {"Cursors", "x.png", "content/textures/Cursors", false, "Failed creating Cursors folder: "},
        {"Fonts", "x.ttf", "content/fonts", false, "Failed preparing fonts dir: "},
        {"Sounds", "a.ogg", "content/sounds/a.ogg", true, "Failed copying mod asset: "},
    };
    for (const auto& c : cases) {
        // Adds the category to any failure below, as all cases run through the same lines.
        SCOPED_TRACE(c.category);
        // A fresh sandbox for each case, so one obstacle cannot affect the next.
        Install in;
        write_text(in.cat(c.category) / c.mod_file, "mod");
        if (c.obstacle_is_folder)
            fs::create_directories(in.v / c.obstacle);
        else
            write_text(in.v / c.obstacle, "in the way");
        auto r = in.deploy(std::string("[\"") + c.category + "\"]");
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with(c.message)) << r.error();
    }
}
