// The whole mod flow as the page drives it, through the command host program: store mods of
// every category, deploy them into an installation, restore the stock files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "mods_fixture.hpp"

using namespace kestrel;
using namespace kestrel::test;

#ifndef _WIN32
namespace {

struct Request {
    std::string cmd;
    Json::Object args;
};

// Runs the host over one request line per request (ids in order from 0) and answers its output
// lines, by id.
std::map<int, Json> run_host(const TempDir& dir, const std::vector<Request>& requests) {
    std::string in;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        Json line = Json::Object{{"id", Json::from_uint(i)}, {"cmd", requests[i].cmd}, {"args", requests[i].args}};
        in += to_compact_json(line) + "\n";
    }
    write_text(dir / "in.jsonl", in);
    const std::string command = "'" + platform::path_text(tool_path("kestrel_cmd_host")) + "' < '" +
                                platform::path_text(dir / "in.jsonl") + "' > '" +
                                platform::path_text(dir / "out.jsonl") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::map<int, Json> answers;
    std::string out = read_text(dir / "out.jsonl");
    for (std::size_t start = 0; start < out.size();) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        Json line = parse(std::string_view(out).substr(start, end - start));
        start = end + 1;
        const Json* id = line.is_object() ? line.find("id") : nullptr;
        if (!id || !id->to_int64()) {
            ADD_FAILURE() << "answer line without an id";
            continue;
        }
        answers[static_cast<int>(*id->to_int64())] = line;
    }
    return answers;
}

}  // namespace
#endif

TEST(ModsThroughCommandHost, DeployEveryCategoryAndRestoreStock) {
#ifdef _WIN32
    GTEST_SKIP() << "the host is driven through a POSIX shell here; the same commands run in-process on Windows";
#else
    if (!fs::exists(tool_path("kestrel_cmd_host"))) GTEST_SKIP() << "kestrel_cmd_host is not built";
    ModsSandbox box;
    TempDir work;
    const fs::path v = box.root / "Versions/version-demo";
    const std::map<std::string, std::string> stock = {
        {"content/sounds/ouch.ogg", "stock ouch"},
        {"PlatformContent/pc/textures/sky/sky512_ft.tex", "stock sky ft"},
        {"PlatformContent/pc/textures/brick/diffuse.dds", "stock brick"},
        {"content/textures/ui/TopBar.png", "stock topbar"},
        {"content/textures/Cursors/KeyboardMouse/ArrowCursor.png", "stock arrow"},
        {"content/fonts/families/Arial.json", R"({"name": "Arial", "faces": [{"name": "Regular"}]})"},
    };
    for (const auto& [rel, bytes] : stock) write_text(v / rel, bytes);
    write_text(work / "picked.ttf", "a font picked in the dialog");
    ScopedEnv picks("KESTREL_TEST_PICKS",
                    to_compact_json(Json::Array{Json::Array{path_json(work / "picked.ttf")}}));

    auto save = [](std::string_view cat, std::string_view rel, std::string_view bytes) {
        return Request{"save_mod_bytes",
                       {{"category", Json(cat)}, {"relPath", Json(rel)}, {"dataBase64", b64(bytes)},
                        {"replaceCategory", false}}};
    };
    std::string face_pixels = {1, 2, 3, 4};
    std::vector<Request> requests = {
        {"pick_mod_files_dialog", {{"category", "Fonts"}, {"multi", false}}},
        // The page stores what was picked.
        save("Fonts", "picked.ttf", "a font picked in the dialog"),
        save("Sounds", "ouch.ogg", "OggS mod ouch"),
        save("Textures", "brick/diffuse.dds", "mod brick"),
        save("Interface", "TopBar.png", "mod topbar"),
        save("Cursors", "crosshair.png", "mod crosshair"),
    };
    for (const char* face : {"ft", "bk", "lf", "rt", "up", "dn"})
        requests.push_back({"save_dds_rgba",
                            {{"category", "Skyboxes"}, {"relPath", "sky512_" + std::string(face) + ".tex"},
                             {"width", 1}, {"height", 1}, {"rgbaBase64", b64(face_pixels)},
                             {"previewPngBase64", nullptr}}});
    const Json vd = path_json(v);
    const int deploy_id = static_cast<int>(requests.size());
    requests.push_back({"deploy_mods",
                        {{"versionDir", vd},
                         {"enabledCategories",
                          Json::Array{"Fonts", "Skyboxes", "Cursors", "Textures", "Sounds", "Interface"}}}});
    requests.push_back({"get_stock_backup_count", {{"versionDir", vd}}});
    requests.push_back({"restore_stock_assets", {{"versionDir", vd}}});
    requests.push_back({"get_stock_backup_count", {{"versionDir", vd}}});

    auto answers = run_host(work, requests);
    ASSERT_EQ(answers.size(), requests.size());
    for (const auto& [id, a] : answers) EXPECT_TRUE(a.find("ok")->as_bool()) << to_compact_json(a);

    const Json& picked = *answers[0].find("result");
    ASSERT_EQ(picked.as_array().size(), 1u);
    EXPECT_EQ(picked.as_array()[0].find("dataBase64")->as_string(), b64("a font picked in the dialog"));

    // Six faces, six indoor copies, two cursor files, font and family, and one file for each
    // of the three tree categories.
    EXPECT_EQ(to_compact_json(*answers[deploy_id].find("result")),
              R"({"deployedFiles":19,"categoriesApplied":["Fonts","Skyboxes","Cursors","Textures","Sounds","Interface"],"stockBackedUp":6})");
    EXPECT_EQ(to_compact_json(*answers[deploy_id + 1].find("result")), "6");
    // The six stock copies back; the thirteen files deployment added (custom font, indoor copies
    // and the rest) still hold its bytes, so they go.
    EXPECT_EQ(to_compact_json(*answers[deploy_id + 2].find("result")), R"({"restoredFiles":6,"removedFiles":13})");
    EXPECT_EQ(to_compact_json(*answers[deploy_id + 3].find("result")), "6");

    // The DDS file the layout describes, byte for byte.
    std::string dds = read_text(box.cat("Skyboxes") / "sky512_ft.tex");
    ASSERT_EQ(dds.size(), 132u);
    EXPECT_EQ(dds.substr(0, 8), std::string("DDS \x7c\0\0\0", 8));
    EXPECT_EQ(dds.substr(128), std::string({3, 2, 1, 4}));

    // Back to the game's own bytes, and nothing of deployment's left beside them.
    for (const auto& [rel, bytes] : stock) EXPECT_EQ(read_text(v / rel), bytes) << rel;
    EXPECT_FALSE(fs::exists(v / "content/fonts/KestrelCustomFont.ttf"));
    EXPECT_FALSE(fs::exists(v / "PlatformContent/pc/textures/sky/indoor512_ft.tex"));
#endif
}
