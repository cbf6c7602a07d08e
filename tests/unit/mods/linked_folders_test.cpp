// Links inside the mod library and the stock folder lead to places that are not ours: every
// command that walks or clears those folders must neither enter them nor delete what they lead
// to. Under Wine the links are Unix symbolic links, which Wine shows as reparse points.
#include <gtest/gtest.h>

#include <map>

#include "mods/library.hpp"
#include "mods_fixture.hpp"
#include "support/links.hpp"

using namespace kestrel;
using namespace kestrel::test;

namespace {

// Every file below a folder with its bytes, never entering links.
std::map<std::string, std::string> contents(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = platform::path_text(it->path().filename());
        switch (platform::entry_kind(it->path())) {
        case platform::EntryKind::Folder:
            for (auto& [rel, bytes] : contents(it->path())) out[name + "/" + rel] = bytes;
            break;
        case platform::EntryKind::File: out[name] = read_text(it->path()); break;
        default: out[name] = "<link or other>";
        }
    }
    return out;
}

std::vector<std::string> rel_paths(const Json& files) {
    std::vector<std::string> out;
    for (const auto& f : files.as_array()) out.push_back(f.find("relPath")->as_string());
    return out;
}

Json category_summary(std::string_view name) {
    auto all = call("list_mods");
    EXPECT_TRUE(all) << all.error();
    if (!all) return Json();
    for (const auto& c : all->as_array())
        if (c.find("name")->as_string() == name) return c;
    ADD_FAILURE() << "no category " << name;
    return Json();
}

// A data folder whose Fonts category holds one font of its own and a link, "linked", to a folder
// of the user's with two fonts; and whose Textures category holds one texture and a link "loop" to
// the category folder itself.
struct LinkedLibrary : ModsSandbox {
    TempDir outside;
    fs::path my_fonts = outside / "MyFonts";
    std::map<std::string, std::string> outside_before;

    LinkedLibrary() {
        write_text(my_fonts / "Body.ttf", "the user's body font");
        write_text(my_fonts / "Title.otf", "the user's title font");
        outside_before = contents(outside.path());
        write_text(cat("Fonts") / "Own.ttf", "our font");
        write_text(cat("Textures") / "stone.png", "our texture");
        EXPECT_TRUE(call("list_mods"));  // makes the other categories
        Status linked = make_folder_link(my_fonts, cat("Fonts") / "linked");
        EXPECT_TRUE(linked) << linked.error();
        Status loop = make_folder_link(cat("Textures"), cat("Textures") / "loop");
        EXPECT_TRUE(loop) << loop.error();
    }
    bool outside_whole() const { return contents(outside.path()) == outside_before; }
};

}  // namespace

// The command, what it must answer, and which category it leaves holding which files.
TEST(LinkedModFolders, CommandsNeverEnterOrClearALinkedFolder) {
    struct Case {
        const char* what;
        const char* command;
        const char* args;
        std::vector<std::string> fonts_after;  // relPaths listed in Fonts afterwards
        bool clears;                           // the link itself goes with the category's content
    };
    const Case cases[] = {
        {"listing", "list_mod_files", R"({"category":"Fonts"})", {"Own.ttf"}, false},
        {"save replacing the category", "save_mod_bytes",
         R"({"category":"fonts","relPath":"New.ttf","dataBase64":"bmV3","replaceCategory":true})", {"New.ttf"}, true},
        {"save beside the others", "save_mod_bytes",
         R"({"category":"Fonts","relPath":"New.ttf","dataBase64":"bmV3","replaceCategory":false})",
         {"New.ttf", "Own.ttf"}, false},
        {"clearing the category", "clear_mod_category", R"({"category":"Fonts"})", {}, true},
        {"deleting our own file", "delete_mod_file", R"({"category":"Fonts","relPath":"Own.ttf"})", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinkedLibrary box;
        auto r = call(c.command, c.args);
        ASSERT_TRUE(r) << r.error();
        EXPECT_TRUE(box.outside_whole());
        auto listed = call("list_mod_files", R"({"category":"Fonts"})");
        ASSERT_TRUE(listed) << listed.error();
        EXPECT_EQ(rel_paths(*listed), c.fonts_after);
        // Linux removes a cleared link itself; Wine cannot remove a Unix link through Windows'
        // calls, so there it may stay, still unlisted and still leading to the whole folder.
        if (c.clears) {
            if (!running_under_wine()) {
                EXPECT_EQ(platform::entry_kind(box.cat("Fonts") / "linked"), platform::EntryKind::Missing);
            }
        } else {
            EXPECT_TRUE(platform::is_link(box.cat("Fonts") / "linked"));
        }
    }
}

// A path that passes through a linked folder names a file that is not the library's: saving,
// reading or deleting it is refused as an invalid path and nothing outside changes.
TEST(LinkedModFolders, PathsThroughALinkedFolderAreRefused) {
    const char* commands[][2] = {
        {"save_mod_bytes", R"({"category":"Fonts","relPath":"linked/Body.ttf","dataBase64":"bmV3","replaceCategory":false})"},
        {"save_mod_bytes", R"({"category":"Fonts","relPath":"linked/New.ttf","dataBase64":"bmV3","replaceCategory":true})"},
        {"save_mod_bytes", R"({"category":"Textures","relPath":"loop/loop/x.png","dataBase64":"bmV3","replaceCategory":false})"},
        {"save_dds_rgba", R"({"category":"Fonts","relPath":"linked/sub/t.dds","width":1,"height":1,"rgbaBase64":"AAAAAA=="})"},
        {"read_mod_file_base64", R"({"category":"Fonts","relPath":"linked/Title.otf"})"},
        {"delete_mod_file", R"({"category":"Fonts","relPath":"linked/Body.ttf"})"},
        {"delete_mod_file", R"({"category":"Textures","relPath":"loop/stone.png"})"},
    };
    for (const auto& [command, args] : commands) {
        SCOPED_TRACE(args);
        LinkedLibrary box;
        auto r = call(command, args);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Invalid file path.");
        EXPECT_TRUE(box.outside_whole());
        EXPECT_TRUE(platform::is_link(box.cat("Fonts") / "linked"));
        EXPECT_EQ(read_text(box.cat("Textures") / "stone.png"), "our texture");
    }
}

TEST(LinkedModFolders, SummariesCountOnlyTheCategorysOwnFiles) {
    LinkedLibrary box;
    for (const auto& [name, count, summary] : {std::tuple{"Fonts", 1, "Own.ttf"}, std::tuple{"Textures", 1, "stone.png"}}) {
        Json c = category_summary(name);
        ASSERT_TRUE(c.is_object());
        EXPECT_EQ(to_compact_json(*c.find("fileCount")), std::to_string(count)) << name;
        EXPECT_EQ(c.find("summary")->as_string(), summary) << name;
    }
    auto textures = call("list_mod_files", R"({"category":"Textures"})");
    ASSERT_TRUE(textures) << textures.error();
    EXPECT_EQ(rel_paths(*textures), std::vector<std::string>{"stone.png"});
    EXPECT_TRUE(box.outside_whole());
}

// A category folder that is itself a link is refused for clearing, with or without a save.
TEST(LinkedModFolders, LinkedCategoryFolderIsRefused) {
    LinkedLibrary box;
    TempDir elsewhere;
    write_text(elsewhere / "keep.png", "not ours");
    ASSERT_TRUE(platform::remove_tree(box.cat("Interface")));
    Status linked = make_folder_link(elsewhere.path(), box.cat("Interface"));
    ASSERT_TRUE(linked) << linked.error();
    const std::string refused = "The Interface folder is a link to another place; it is not cleared.";
    for (const auto& [command, args] :
         {std::pair{"clear_mod_category", R"({"category":"Interface"})"},
          std::pair{"save_mod_bytes", R"({"category":"Interface","relPath":"n.png","dataBase64":"eA==","replaceCategory":true})"}}) {
        auto r = call(command, args);
        ASSERT_FALSE(r) << command;
        EXPECT_EQ(r.error(), refused) << command;
    }
    EXPECT_EQ(read_text(elsewhere / "keep.png"), "not ours");
}

// Deployment copies the library's own files only: neither the user's linked fonts folder nor
// the loop's endless copies of the category reach the game, and a restore does not walk a link
// inside the stock folder.
TEST(LinkedModFolders, DeployAndRestoreLeaveLinksAlone) {
    LinkedLibrary box;
    const fs::path v = box.root / "Versions/version-0a1b2c3d";
    const fs::path stock = box.data_dir() / "backups/stock_assets/version-0a1b2c3d";
    write_text(v / "PlatformContent/pc/textures/stone.png", "game stone");
    write_text(box.cat("Sounds") / "ouch.ogg", "our ouch");
    ASSERT_TRUE(make_folder_link(box.my_fonts, box.cat("Sounds") / "fonts"));

    auto deployed = call("deploy_mods", {{"versionDir", path_json(v)}, {"enabledCategories", parse(R"(["Textures","Sounds"])")}});
    ASSERT_TRUE(deployed) << deployed.error();
    EXPECT_EQ(to_compact_json(*deployed), R"({"deployedFiles":2,"categoriesApplied":["Textures","Sounds"],"stockBackedUp":1})");
    EXPECT_EQ(contents(v), (std::map<std::string, std::string>{{"PlatformContent/pc/textures/stone.png", "our texture"},
                                                              {"content/sounds/ouch.ogg", "our ouch"}}));

    // A link planted in the stock folder is neither restored through nor counted.
    fs::create_directories(stock / "content");
    ASSERT_TRUE(make_folder_link(box.my_fonts, stock / "content" / "fonts"));
    auto count = call("get_stock_backup_count", {{"versionDir", path_json(v)}});
    ASSERT_TRUE(count) << count.error();
    EXPECT_EQ(to_compact_json(*count), "1");
    auto restored = call("restore_stock_assets", {{"versionDir", path_json(v)}});
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(to_compact_json(*restored), R"({"restoredFiles":1,"removedFiles":1})");
    EXPECT_FALSE(fs::exists(v / "content/sounds/ouch.ogg"));
    EXPECT_EQ(read_text(v / "PlatformContent/pc/textures/stone.png"), "game stone");
    EXPECT_FALSE(fs::exists(v / "content/fonts"));
    EXPECT_TRUE(box.outside_whole());
}
