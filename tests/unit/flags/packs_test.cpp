/*
 * Checks the life of flag packs: normalising their flags, listing, saving, deleting and exporting
 * them. Most tests open a Sandbox, run a command by name and compare both its result and the JSON
 * files left in the packs folder. Saving and deleting clean the id in the same way, so differently
 * written ids can reach one file. Export goes through a dialog service passed in a Context, which
 * the tests replace with scripted or failing ones.
 */
#include <gtest/gtest.h>

#include "app/dialogs.hpp"
#include "core/time.hpp"
#include "flags/flags.hpp"
#include "flags_fixture.hpp"

using namespace kestrel;
using namespace kestrel::test;

namespace {

// Keeps the order in which the object holds its keys, so callers can check sorting and not just
// presence.
std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : object.as_object()) keys.push_back(k);
    return keys;
}

std::vector<std::string> names_of(const Json& packs) {
    std::vector<std::string> names;
    for (const auto& p : packs.as_array()) names.push_back(p.find("name")->as_string());
    return names;
}

// Builds the argument text by plain joining, without escaping, so id and name must contain no
// quotes or backslashes. The updatedAt of 5 is there because a record without it is rejected;
// saving replaces it with the current time.
std::string pack_arg(std::string_view id, std::string_view name, std::string_view flags) {
    return "{\"pack\": {\"id\": \"" + std::string(id) + "\", \"name\": \"" + std::string(name) +
           "\", \"tag\": \"T\", \"description\": \"\", \"flags\": " + std::string(flags) + ", \"updatedAt\": 5}}";
}

}  // namespace

TEST(FlagMap, ByteOrderLastOfEqualNamesWinsValuesUntouched) {
    Json in = parse(R"({"b": 1, "FInt": 2, "é": 3, "A": "x", "FFlag": true, "a": 1.50, "DFInt": 0,
                        "DFFlag": false, "A": 1e3, "z": {"y": 1, "x": [2.0]}})");
    Json out = flags::sorted_flag_map(in);
    // Byte order puts capitals before small letters, and é last because its UTF-8 form starts with
    // 0xC3, above any ASCII byte. Of the two "A" entries only the later one, 1e3, remains.
    EXPECT_EQ(keys_of(out), (std::vector<std::string>{"A", "DFFlag", "DFInt", "FFlag", "FInt", "a", "b", "z", "é"}));
    // Numbers are compared as source text: 1e3 must not turn into 1000, nor 1.50 into 1.5.
    EXPECT_EQ(out.find("A")->as_number().text, "1e3");
    EXPECT_EQ(out.find("a")->as_number().text, "1.50");
    // Nested values are values: left exactly as they came.
    EXPECT_EQ(to_compact_json(*out.find("z")), R"({"y":1,"x":[2.0]})");
}

TEST(Packs, EmptyOrBrokenStoreListsAndWritesThePresets) {
    // Runs once with no packs folder made by the test and once with one holding only unusable
    // files. Both must end in the same presets.
    for (bool broken : {false, true}) {
        Sandbox box;
        fs::path packs = box.data_dir() / "packs";
        if (broken) {
            write_text(packs / "junk.json", "{not json");
            // Valid JSON under a preset's own file name, but lacking the other fields of a record.
            // It must be overwritten by the full preset, which the comparison of file and listing
            // below proves.
            write_text(packs / "clean-visuals.json", R"({"id": "clean-visuals", "name": "No flags"})");
        }
        // Taken before the call, so a preset's stamp can equal it but not be earlier.
        auto before = unix_now();
        auto r = call("list_flag_packs");
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(names_of(*r), (std::vector<std::string>{"Clean Visuals", "Competitive TSB", "Ultra Low Latency"}));
        for (const auto& p : r->as_array()) {
            std::string id = p.find("id")->as_string();
            ASSERT_TRUE(fs::exists(packs / (id + ".json"))) << id;
            EXPECT_EQ(read_text(packs / (id + ".json")), to_pretty_json(p)) << id;
            EXPECT_GE(*p.find("updatedAt")->to_uint64(), before);
        }
    }
}

TEST(Packs, PresetContentIsExact) {
    Sandbox box;
    auto r = call("list_flag_packs");
    ASSERT_TRUE(r) << r.error();
    // The indexes rely on the listing being sorted by name: 0 is Clean Visuals, 1 Competitive TSB,
    // 2 Ultra Low Latency.
    const Json& ull = r->as_array()[2];
    EXPECT_EQ(ull.find("id")->as_string(), "ultra-low-latency");
    EXPECT_EQ(ull.find("tag")->as_string(), "PERFORMANCE");
    EXPECT_EQ(ull.find("description")->as_string(),
              "Stripped lighting, minimal texture overhead, and aggressive frame pacing for maximum FPS.");
    EXPECT_EQ(to_pretty_json(*ull.find("flags")), R"({
  "DFFlagDebugRenderForceTechnologyVoxel": true,
  "DFFlagTextureQualityOverrideEnabled": true,
  "DFIntTaskSchedulerTargetFps": 999,
  "DFIntTextureQualityOverride": 0,
  "FFlagDebugGraphicsPreferD3D11": true,
  "FFlagDisablePostFx": true,
  "FFlagGlobalWindRendering": false,
  "FIntDebugForceMSAASamples": 0,
  "FIntRenderShadowIntensity": 0
})");
    const Json& cv = r->as_array()[0];
    EXPECT_EQ(to_compact_json(*cv.find("flags")),
              R"({"DFIntTaskSchedulerTargetFps":165,"FFlagDebugForceFutureIsBrightPhase3":true,)"
              R"("FFlagDebugGraphicsPreferD3D11":true,"FFlagDisablePostFx":false,"FIntDebugForceMSAASamples":2})");
    const Json& tsb = r->as_array()[1];
    EXPECT_EQ(tsb.find("tag")->as_string(), "PRESET");
    EXPECT_EQ(to_compact_json(*tsb.find("flags")),
              R"({"DFFlagTextureQualityOverrideEnabled":true,"DFIntTaskSchedulerTargetFps":240,)"
              R"("DFIntTextureQualityOverride":1,"FFlagDebugGraphicsPreferD3D11":true,"FFlagDisablePostFx":true,)"
              R"("FIntRenderShadowIntensity":0})");
}

TEST(Packs, SaveCleansIdStampsAndWritesTheExactFile) {
    Sandbox box;
    auto before = unix_now();
    auto r = call("save_flag_pack", R"({"pack": {"id": "my pack!", "name": "Mine", "tag": "T", "description": "d",
        "flags": {"b": true, "A": 1.50, "a": "s\u00e9", "b": 2}, "updatedAt": 7, "extra": 1}})");
    ASSERT_TRUE(r) << r.error();
    auto after = unix_now();
    EXPECT_EQ(r->find("id")->as_string(), "mypack");
    // The stamp can't be known beforehand, so it is bounded by the two clock readings and then
    // inserted into the expected file text.
    auto stamp = *r->find("updatedAt")->to_uint64();
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(read_text(box.data_dir() / "packs/mypack.json"), R"({
  "id": "mypack",
  "name": "Mine",
  "tag": "T",
  "description": "d",
  "flags": {
    "A": 1.50,
    "a": "sé",
    "b": 2
  },
  "updatedAt": )" + std::to_string(stamp) + "\n}");
    EXPECT_EQ(to_pretty_json(*r), read_text(box.data_dir() / "packs/mypack.json"));

    // The same cleaned id replaces the file; the listing then has just this pack.
    ASSERT_TRUE(call("save_flag_pack", pack_arg("my.pack", "Second", "{}")));
    auto list = call("list_flag_packs");
    ASSERT_TRUE(list);
    EXPECT_EQ(names_of(*list), std::vector<std::string>{"Second"});

    // Every character of this id is removed by the cleaning, and the check for an empty id applies
    // to what is left, not to what was sent.
    auto empty = call("save_flag_pack", pack_arg("../!? .", "x", "{}"));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "Pack ID cannot be empty.");
}

TEST(Packs, InvalidRecordRejectedBeforeTheBody) {
    Sandbox box;
    // One defect per entry: updatedAt missing, negative or fractional; flags not an object; name
    // not a string; description missing; pack not an object; pack absent.
    const char* bad[] = {
        R"({"pack": {"id": "a", "name": "n", "tag": "t", "description": "", "flags": {}}})",
        R"({"pack": {"id": "a", "name": "n", "tag": "t", "description": "", "flags": {}, "updatedAt": -1}})",
        R"({"pack": {"id": "a", "name": "n", "tag": "t", "description": "", "flags": {}, "updatedAt": 1.5}})",
        R"({"pack": {"id": "a", "name": "n", "tag": "t", "description": "", "flags": [], "updatedAt": 1}})",
        R"({"pack": {"id": "a", "name": 3, "tag": "t", "description": "", "flags": {}, "updatedAt": 1}})",
        R"({"pack": {"id": "a", "name": "n", "tag": "t", "flags": {}, "updatedAt": 1}})",
        R"({"pack": "a"})",
        R"({})",
    };
    for (const char* args : bad) {
        auto r = call("save_flag_pack", args);
        ASSERT_FALSE(r) << args;
        // The message must name the argument, which shows the record was refused while the
        // arguments were read.
        EXPECT_NE(r.error().find("\"pack\""), std::string::npos) << r.error();
    }
    EXPECT_FALSE(fs::exists(box.data_dir() / "packs/a.json"));
}

TEST(Packs, ListingReadsOnlyValidJsonFilesSortedByLowerCasedName) {
    Sandbox box;
    fs::path packs = box.data_dir() / "packs";
    // The flags are deliberately out of order, b before a, so the listing can be seen to sort
    // them.
    auto pack_text = [](std::string_view id, std::string_view name) {
        return R"({"id": ")" + std::string(id) + R"(", "name": ")" + std::string(name) +
               R"(", "tag": "", "description": "", "flags": {"b": 1, "a": 2}, "updatedAt": 1})";
    };
    // Only one, two, x and y should be listed. The others fail on one point each: extension in
    // capitals, wrong extension, negative updatedAt, and further down a folder named like a pack.
    // Their names would sort ahead of "Alpha", so a wrongly listed one would show up at the front.
    write_text(packs / "one.json", pack_text("one", "beta"));
    write_text(packs / "two.json", pack_text("two", "Alpha"));
    write_text(packs / "upper.JSON", pack_text("upper", "aaa"));
    write_text(packs / "text.txt", pack_text("text", "aab"));
    write_text(packs / "bad.json", R"({"id": "bad", "name": "a", "tag": "", "description": "", "flags": {}, "updatedAt": -1})");
    write_text(packs / "x.json", pack_text("differs-from-file-name", "Échelle"));
    write_text(packs / "y.json", pack_text("y", "ALPHA"));
    fs::create_directories(packs / "dir.json");

    // Equal lower-cased names keep the order of the folder listing.
    std::vector<std::string> alpha_order;
    // "Alpha" and "ALPHA" tie when lower-cased, and the order of a directory listing is
    // unspecified. The test therefore reads the folder itself to learn which should come first.
    for (const auto& e : fs::directory_iterator(packs)) {
        auto n = e.path().filename();
        if (n == "two.json") alpha_order.push_back("Alpha");
        if (n == "y.json") alpha_order.push_back("ALPHA");
    }
    auto r = call("list_flag_packs");
    ASSERT_TRUE(r) << r.error();
    std::vector<std::string> expected = alpha_order;
    expected.push_back("beta");
    expected.push_back("Échelle");  // é lower-cased sorts after the ASCII letters
    EXPECT_EQ(names_of(*r), expected);
    // Index 3 is the pack from x.json: its id comes from the content, not from the file name.
    EXPECT_EQ(r->as_array()[3].find("id")->as_string(), "differs-from-file-name");
    EXPECT_EQ(keys_of(*r->as_array()[0].find("flags")), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(fs::exists(packs / "clean-visuals.json"));
}

TEST(Packs, DeleteByCleanedId) {
    Sandbox box;
    ASSERT_TRUE(call("save_flag_pack", pack_arg("gone", "G", "{}")));
    // Deleting a pack that does not exist succeeds with null, the same answer as a real deletion.
    auto missing = call("delete_flag_pack", R"({"id": "never-saved"})");
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_TRUE(missing->is_null());
    // The dots, slash and space are cleaned away, leaving "gone", so the id reaches the saved pack
    // and cannot lead out of the packs folder.
    auto r = call("delete_flag_pack", R"({"id": "../go ne"})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->is_null());
    EXPECT_FALSE(fs::exists(box.data_dir() / "packs/gone.json"));

    // A folder with a pack's file name is not a pack: it stays, and the delete says why.
    fs::create_directories(box.data_dir() / "packs/folder.json");
    auto folder = call("delete_flag_pack", R"({"id": "folder"})");
    ASSERT_FALSE(folder);
    EXPECT_TRUE(folder.error().starts_with("Failed deleting pack: ")) << folder.error();
    EXPECT_GT(folder.error().size(), std::string("Failed deleting pack: ").size());
    EXPECT_TRUE(fs::is_directory(box.data_dir() / "packs/folder.json"));
}

TEST(Packs, ExportDefaultNames) {
    // Outer spaces go, inner ones become underscores, and ASCII letters, digits, "-" and "_" stay.
    // Dots, quotes, shell characters and the non-ASCII Ü are dropped. If nothing remains, a fixed
    // name is used.
    struct Case {
        const char* name;
        const char* proposed;
    } cases[] = {
        {"My Best v2.0 Pack", "My_Best_v20_Pack.json"},
        {"  three words here  ", "three_words_here.json"},
        {"!!!...", "KestrelClient_Flags.json"},
        {"", "KestrelClient_Flags.json"},
        {"it's `$(evil)`; rm", "its_evil_rm.json"},
        {"Über-fast_pack", "ber-fast_pack.json"},
    };
    for (const auto& c : cases) EXPECT_EQ(flags::export_default_name(c.name), c.proposed) << c.name;
}

TEST(Packs, ExportShowsTheSaveDialogAndWritesTheFlagsAlone) {
    Sandbox box;
    app::ScriptedDialogs dialogs;
    fs::path chosen = box.root / "out/picked.json";
    fs::create_directories(chosen.parent_path());
    // The reply is padded with blanks and line ends, like text captured from a script's output.
    // The path must be trimmed before it is used as a file name and returned.
    dialogs.push(Json("\n  " + platform::path_text(chosen) + "  \r\n"));
    app::Context ctx = context(&dialogs);
    auto r = call("export_flag_pack", R"({"name": "Best Pack.v2", "flags": {"b": false, "A": 240}})", &ctx);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, Json(platform::path_text(chosen)));
    // The file holds just the sorted flags, without the pack's name or other record fields.
    EXPECT_EQ(read_text(chosen), "{\n  \"A\": 240,\n  \"b\": false\n}");

    ASSERT_EQ(dialogs.requests().size(), 1u);
    const auto& req = dialogs.requests()[0];
    EXPECT_EQ(req.kind, app::DialogRequest::Kind::Save);
    EXPECT_EQ(req.title, "Export FastFlag Pack");
    ASSERT_EQ(req.filters.size(), 1u);
    EXPECT_EQ(req.filters[0].name, "JSON Files");
    EXPECT_EQ(req.filters[0].patterns, std::vector<std::string>{"*.json"});
    EXPECT_EQ(req.proposed_name, "Best_Packv2.json");
    // The whole script is compared because the proposed name is placed inside a single-quoted
    // PowerShell string. That quoting holds only while the cleaned name contains no quote.
    EXPECT_EQ(req.windows_script,
              "\nAdd-Type -AssemblyName System.Windows.Forms\n"
              "$dlg = New-Object System.Windows.Forms.SaveFileDialog\n"
              "$dlg.Title = 'Export FastFlag Pack'\n"
              "$dlg.Filter = 'JSON Files (*.json)|*.json'\n"
              "$dlg.FileName = 'Best_Packv2.json'\n"
              "if ($dlg.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) {\n"
              "    Write-Output $dlg.FileName\n"
              "}\n");
}

TEST(Packs, ExportCancelledOrFailing) {
    Sandbox box;
    {
        app::ScriptedDialogs dialogs;  // nothing scripted: cancelled
        app::Context ctx = context(&dialogs);
        auto r = call("export_flag_pack", R"({"name": "x", "flags": {}})", &ctx);
        ASSERT_TRUE(r) << r.error();
        EXPECT_TRUE(r->is_null());
        // A reply of nothing but white space counts as cancelled too: null, not an error.
        dialogs.push(Json(" \n\t"));
        r = call("export_flag_pack", R"({"name": "x", "flags": {}})", &ctx);
        ASSERT_TRUE(r) << r.error();
        EXPECT_TRUE(r->is_null());
    }
    {
        auto r = call("export_flag_pack", R"({"name": "x", "flags": {}})");  // no dialog service
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("Failed opening save dialog: ")) << r.error();
    }
    {
        // Stands for a dialog that could not be shown. Its message must reach the caller behind
        // the prefix, so a failure to open is not mistaken for a cancel.
        struct Refusing final : app::Dialogs {
            Result<std::vector<std::string>> run(const app::DialogRequest&) override { return fail("cannot start"); }
        } refusing;
        app::Context ctx = context(&refusing);
        auto r = call("export_flag_pack", R"({"name": "x", "flags": {}})", &ctx);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "Failed opening save dialog: cannot start");
    }
    {
        app::ScriptedDialogs dialogs;
        // Here the dialog succeeds but the chosen path is a folder, so writing fails. The
        // different prefix tells the two stages apart.
        fs::create_directories(box.root / "a-folder.json");
        dialogs.push(Json(platform::path_text(box.root / "a-folder.json")));
        app::Context ctx = context(&dialogs);
        auto r = call("export_flag_pack", R"({"name": "x", "flags": {}})", &ctx);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("Failed exporting pack: ")) << r.error();
    }
}
