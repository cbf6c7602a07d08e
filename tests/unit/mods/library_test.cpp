#include <gtest/gtest.h>

#include "mods/library.hpp"
#include "mods_fixture.hpp"

using namespace kestrel;
using namespace kestrel::test;

namespace {

// Encodes the bytes itself, so a payload with bad or wrapped base64 cannot be sent this way; those
// tests build the command by hand. On success the result holds the cleaned relative path, not the
// one passed in.
Result<Json> save(std::string_view category, std::string_view rel, std::string_view bytes, bool replace = false) {
    return call("save_mod_bytes", {{"category", Json(category)},
                                   {"relPath", Json(rel)},
                                   {"dataBase64", b64(bytes)},
                                   {"replaceCategory", replace}});
}

}  // namespace

TEST(ModLibrary, CategoryNamesMatchInAnyCase) {
    ModsSandbox box;
    // All four spellings must land in the one folder "Textures"; on a case-sensitive file system a
    // folder made from the raw name would leave the file read below missing.
    for (const char* name : {"Textures", "textures", "TEXTURES", "tExTuReS"}) {
        auto r = save(name, "a.bin", "x");
        ASSERT_TRUE(r) << name << ": " << r.error();
    }
    EXPECT_EQ(read_text(box.cat("Textures") / "a.bin"), "x");
    // Case is the only freedom in a name: a missing letter, an empty name and a trailing space are
    // refused, not trimmed or completed. The last two would otherwise reach a folder that is not a
    // category.
    for (const char* name : {"Texture", "", "Textures ", "../Textures", ".previews"}) {
        auto r = save(name, "a.bin", "x");
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), "Unknown mod category.") << name;
    }
    // Clearing has to check the name as saving does, because it deletes.
    auto r = call("clear_mod_category", R"({"category":"Nope"})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Unknown mod category.");
}

TEST(ModLibrary, RelativePathsNeverLeaveTheCategory) {
    using namespace std::string_view_literals;
    // Each path is split at both slashes and backslashes, then drive prefixes, empty parts and
    // parts starting with a dot are dropped. ".." is dropped, not resolved: "a/./b//c\..\d.txt"
    // gives a/b/c/d.txt, not a/b/d.txt. A path with no part left is refused. `stored` serves as
    // both the expected answer and the place to look on disk.
    struct Case {
        std::string_view rel;
        const char* stored;  // nullptr: "Invalid file path."
    } cases[] = {
        {"sky/face.tex", "sky/face.tex"},
        {"../../evil.txt", "evil.txt"},
        {"..\\..\\..\\evil.txt", "evil.txt"},
        {"C:\\Windows\\System32\\evil.dll", "Windows/System32/evil.dll"},
        {"c:evil.txt", "evil.txt"},
        {"C:D:evil.txt", "evil.txt"},
        {"/etc/passwd", "etc/passwd"},
        {"\\\\server\\share\\evil.txt", "server/share/evil.txt"},
        {"a/./b//c\\..\\d.txt", "a/b/c/d.txt"},
        {"dir/.hidden/x.txt", "dir/x.txt"},
        {"..", nullptr},
        {"./../.../....", nullptr},
        {"\\/\\/", nullptr},
        {"C:\\", nullptr},
        {"", nullptr},
        {".previews/x.png", "x.png"},
        // Device names would leave the folder on Windows. Refused wherever they stand: dropping
        // one would store the bytes under a shorter path than the page asked for.
        {"CON", nullptr},
        {"nul.png", nullptr},
        {"sub/COM1 .txt/aux/x.bin", nullptr},
        {"death/aux.ogg", nullptr},
        {"music/con.txt", nullptr},
        {"aux/death.ogg", nullptr},
        {"lpt9", nullptr},
        {"console.txt/com10", "console.txt/com10"},
        // Windows also takes superscript digits for device numbers.
        {"COM\u00b2", nullptr},
        {"d/COM\u00b9.ogg", nullptr},
        {"sub/lpt\u00b9.txt/x.bin", nullptr},
        {"com\u00b3 .png", nullptr},
        // Names that the file system would store as something else than what is answered: a NUL
        // ends the name, Windows strips trailing dots and spaces, and a colon names a stream.
        {"a\0b"sv, nullptr},
        {"dir\0/x.bin"sv, nullptr},
        {"NUL:.ttf", nullptr},
        {"sub/file.txt:stream", nullptr},
        {"font.ttf.", nullptr},
        {"font.ttf ", nullptr},
        {"dir./x.bin", nullptr},
        {"dir /x.bin", nullptr},
        {" lead/x.bin", " lead/x.bin"},
    };
    for (const auto& c : cases) {
        // A new sandbox for each case, because many cases store the same evil.txt and a file left
        // by one would hide a failure of the next.
        ModsSandbox box;
        ASSERT_TRUE(call("list_mods"));  // the data folder as every command leaves it
        // Taken after list_mods, so that folders the command creates on its own do not count as
        // changes made by the save.
        auto before = tree(box.root.path());
        auto r = save("Sounds", c.rel, "payload");
        if (!c.stored) {
            ASSERT_FALSE(r) << c.rel;
            EXPECT_EQ(r.error(), "Invalid file path.") << c.rel;
            // A refusal must come before anything is created, including the parent folders of the
            // refused path.
            EXPECT_EQ(tree(box.root.path()), before) << c.rel;
            continue;
        }
        ASSERT_TRUE(r) << c.rel << ": " << r.error();
        // The page uses the answer to address the file later, so it must be the path really used,
        // with forward slashes whatever came in.
        EXPECT_EQ(r->as_string(), c.stored) << c.rel;
        EXPECT_EQ(read_text(box.cat("Sounds") / c.stored), "payload") << c.rel;
        // The one new file is inside the category folder; nothing else appeared anywhere.
        auto after = tree(box.root.path());
        for (const auto& p : after) {
            if (std::find(before.begin(), before.end(), p) != before.end()) continue;
            // The closing slash in the prefix matters: without it a sibling whose name merely
            // starts with "Sounds" would pass.
            EXPECT_TRUE(p.starts_with("AppData/Roaming/KestrelClient/mods/Sounds/")) << c.rel << " made " << p;
        }
    }
}

// A category folder that is a link leads outside the library: clearing it (also before a save
// that replaces the category) would delete files that are not ours, so it is refused.
TEST(ModLibrary, LinkedCategoryFolderIsNeverCleared) {
    ModsSandbox box;
    TempDir outside;
    write_text(outside / "keep.png", "not ours");
    // Creates the category folders first; the empty Interface folder is then removed to free its
    // name for the link. fs::remove does not delete a folder that has content.
    ASSERT_TRUE(call("list_mods"));
    fs::remove(box.cat("Interface"));
    std::error_code ec;
    fs::create_directory_symlink(outside.path(), box.cat("Interface"), ec);
    // Creating links can need a privilege the test user lacks, notably on Windows, so that is a
    // skip and not a failure.
    if (ec) GTEST_SKIP() << "no folder links here: " << ec.message();
    const std::string refused = "The Interface folder is a link to another place; it is not cleared.";
    // The category is given in lower case, yet the message must carry the library's own spelling,
    // "Interface".
    auto cleared = call("clear_mod_category", R"({"category":"interface"})");
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error(), refused);
    // The refusal has to stop the whole save, not just the clearing, hence the check further down
    // that new.png did not appear behind the link.
    auto replaced = save("Interface", "new.png", "x", true);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), refused);
    EXPECT_EQ(read_text(outside / "keep.png"), "not ours");
    EXPECT_FALSE(fs::exists(outside / "new.png"));
    // Adding a file without replacing still works through the link.
    ASSERT_TRUE(save("Interface", "added.png", "y"));
    EXPECT_EQ(read_text(outside / "added.png"), "y");
}

TEST(ModLibrary, HostilePathsForReadAndDelete) {
    ModsSandbox box;
    // Two files share a name but not their content. From mods/Sounds, "../../settings.json" would
    // resolve to the one in the data folder, so the bytes returned tell which file was reached.
    write_text(box.data_dir() / "settings.json", "{}");
    write_text(box.cat("Sounds") / "settings.json", "inside");
    for (const char* rel : {"../../settings.json", "..\\..\\settings.json", "/settings.json"}) {
        auto r = call("read_mod_file_base64", {{"category", "Sounds"}, {"relPath", rel}});
        ASSERT_TRUE(r) << rel << ": " << r.error();
        EXPECT_EQ(r->as_string(), b64("inside")) << rel;
    }
    // Dropping the ".." parts leaves "settings.json", so the delete hits the category's file and
    // must spare the data folder's one.
    auto d = call("delete_mod_file", R"({"category":"Sounds","relPath":"../../settings.json"})");
    ASSERT_TRUE(d) << d.error();
    EXPECT_TRUE(fs::exists(box.data_dir() / "settings.json"));
    EXPECT_FALSE(fs::exists(box.cat("Sounds") / "settings.json"));
    // Nothing is left of this path after cleaning. Accepting it would make the target the category
    // folder itself.
    auto bad = call("delete_mod_file", R"({"category":"Sounds","relPath":"../.."})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Invalid file path.");
}

TEST(ModLibrary, SaveReadDeleteRoundTrip) {
    ModsSandbox box;
    // Every byte value once, including NUL, CR and LF, so that a text-mode write or a string cut
    // at NUL would show up.
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    auto r = save("Interface", "hud/icons\\health.png", bytes);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->as_string(), "hud/icons/health.png");
    auto back = call("read_mod_file_base64", R"({"category":"interface","relPath":"hud/icons/health.png"})");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->as_string(), b64(bytes));

    // Saving again replaces the content.
    ASSERT_TRUE(save("Interface", "hud/icons/health.png", "short"));
    EXPECT_EQ(read_text(box.cat("Interface") / "hud/icons/health.png"), "short");

    // The preview of a file is named after its whole relative path, with "__" for each separator
    // and ".png" added even when the name already ends so. Deleting the file must take this
    // preview along, or a later file at the same path would show the old picture.
    write_text(box.previews("Interface") / "hud__icons__health.png.png", "thumb");
    auto del = call("delete_mod_file", R"({"category":"Interface","relPath":"hud/icons/health.png"})");
    ASSERT_TRUE(del) << del.error();
    EXPECT_TRUE(del->is_null());
    EXPECT_FALSE(fs::exists(box.cat("Interface") / "hud/icons/health.png"));
    EXPECT_FALSE(fs::exists(box.previews("Interface") / "hud__icons__health.png.png"));

    // A folder at the path is left alone; a missing file is no error.
    fs::create_directories(box.cat("Interface") / "folder");
    EXPECT_TRUE(call("delete_mod_file", R"({"category":"Interface","relPath":"folder"})"));
    EXPECT_TRUE(fs::is_directory(box.cat("Interface") / "folder"));
    EXPECT_TRUE(call("delete_mod_file", R"({"category":"Interface","relPath":"missing.png"})"));

    // Unlike deleting, reading a missing file is an error. Only the start of the message is fixed
    // here.
    auto missing = call("read_mod_file_base64", R"({"category":"Interface","relPath":"missing.png"})");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("Failed reading mod file: ")) << missing.error();
}

TEST(ModLibrary, SaveFailuresLeaveTheLibraryAlone) {
    ModsSandbox box;
    write_text(box.cat("Textures") / "keep.png", "keep");
    write_text(box.previews("Textures") / "keep.png.png", "thumb");
    ASSERT_TRUE(call("list_mods"));
    // Every case below asks to replace the category, so this listing stays the same only if
    // category, path and payload are all checked before the clearing starts.
    auto before = tree(box.mods());
    // Each case has a single fault. "QUJ" has three characters, not a multiple of four; "QU!D" has
    // the right length but a bad character; "QUJD" is valid and decodes to "ABC", which leaves the
    // path or the category to blame in the last two.
    struct Case {
        std::string args;
        const char* error;
    } cases[] = {
        {R"({"category":"Textures","relPath":"x.bin","dataBase64":"QUJ","replaceCategory":true})",
         "Invalid base64 payload length."},
        {R"({"category":"Textures","relPath":"x.bin","dataBase64":"QU!D","replaceCategory":true})",
         "Invalid base64 character."},
        {R"({"category":"Textures","relPath":"../..","dataBase64":"QUJD","replaceCategory":true})",
         "Invalid file path."},
        {R"({"category":"Nope","relPath":"x.bin","dataBase64":"QUJD","replaceCategory":true})",
         "Unknown mod category."},
    };
    for (const auto& c : cases) {
        auto r = call("save_mod_bytes", c.args);
        ASSERT_FALSE(r) << c.args;
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(tree(box.mods()), before) << c.args;
    }
    // A file where a folder is needed.
    auto r = save("Textures", "keep.png/inner.bin", "x");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed creating mod subfolder: ")) << r.error();
    // Now the clash is at the last part: the parent folder exists, so the failure comes from the
    // write step and has a different message.
    fs::create_directories(box.cat("Textures") / "dir.bin");
    r = save("Textures", "dir.bin", "x");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed writing mod file: ")) << r.error();
}

TEST(ModLibrary, Base64WithLineBreaksDecodes) {
    ModsSandbox box;
    std::string bytes = "OggS" + std::string(196, 'k');
    std::string text = b64(bytes), wrapped;
    for (std::size_t i = 0; i < text.size(); i += 76) wrapped += text.substr(i, 76) + "\r\n";
    auto r = call("save_mod_bytes",
                  {{"category", "Sounds"}, {"relPath", "a.ogg"}, {"replaceCategory", false}, {"dataBase64", wrapped}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_text(box.cat("Sounds") / "a.ogg"), bytes);
}

// The game decodes a sound named .ogg as OGG only: other audio under that name is refused with
// what it is, and nothing is written (an earlier file stays); other names keep any bytes.
TEST(ModLibrary, SoundsNamedOggMustHoldOgg) {
    ModsSandbox box;
    write_text(box.cat("Sounds") / "ouch.ogg", "OggS earlier");
    const std::string wav = std::string("RIFF\x24\0\0\0WAVEfmt ", 16);
    struct Case {
        std::string_view rel;
        std::string bytes;
        std::string error;  // empty: saved
    };
    const std::vector<Case> cases = {
        {"ouch.ogg", wav, "Roblox reads ouch.ogg only as OGG audio, and this file is WAV audio: convert it to OGG (.ogg) first."},
        {"OUCH.OGG", "ID3\x04rest", "Roblox reads OUCH.OGG only as OGG audio, and this file is MP3 audio: convert it to OGG (.ogg) first."},
        {"sub/ouch.ogg", "\xFF\xFB\x90\x00", "Roblox reads ouch.ogg only as OGG audio, and this file is MP3 audio: convert it to OGG (.ogg) first."},
        {"ouch.ogg", "fLaC....", "Roblox reads ouch.ogg only as OGG audio, and this file is FLAC audio: convert it to OGG (.ogg) first."},
        {"ouch.ogg", "", "Roblox reads ouch.ogg only as OGG audio, and this file is not OGG audio: convert it to OGG (.ogg) first."},
        {"ouch.ogg", "Ogg", "Roblox reads ouch.ogg only as OGG audio, and this file is not OGG audio: convert it to OGG (.ogg) first."},
        {"scream.wav", wav, ""},
        {"jump.mp3", "ID3\x04rest", ""},
        {"new.ogg", "OggS\0\x02", ""},
    };
    for (const auto& c : cases) {
        auto r = save("Sounds", c.rel, c.bytes);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.rel << ": " << r.error();
            EXPECT_EQ(read_text(box.cat("Sounds") / c.rel), c.bytes) << c.rel;
        } else {
            ASSERT_FALSE(r) << c.rel;
            EXPECT_EQ(r.error(), c.error) << c.rel;
            EXPECT_FALSE(fs::exists(box.cat("Sounds") / "sub")) << c.rel;
        }
    }
    EXPECT_EQ(read_text(box.cat("Sounds") / "ouch.ogg"), "OggS earlier");
    // A refusal comes before the category is cleared; other categories take any bytes.
    ASSERT_FALSE(save("Sounds", "ouch.ogg", wav, true));
    EXPECT_EQ(read_text(box.cat("Sounds") / "scream.wav"), wav);
    ASSERT_TRUE(save("Textures", "odd.ogg", wav));
}

TEST(ModLibrary, ReplaceCategoryKeepsOnlyTheNewFile) {
    ModsSandbox box;
    // Leftovers of three kinds: a file in a subfolder, a hidden file and a plain one. Listings
    // skip hidden files, but clearing must not.
    write_text(box.cat("Skyboxes") / "old/sky512_ft.tex", "old");
    write_text(box.cat("Skyboxes") / ".hidden", "h");
    write_text(box.cat("Skyboxes") / "sky512_bk.tex", "old");
    write_text(box.previews("Skyboxes") / "old__sky512_ft.tex.png", "p");
    write_text(box.previews("Sounds") / "other.ogg.png", "p");
    auto r = save("skyboxes", "sky512_up.tex", "new", true);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(tree(box.cat("Skyboxes")), std::vector<std::string>{"sky512_up.tex"});
    // The previews go with the files they belong to, while those of other categories stay.
    EXPECT_FALSE(fs::exists(box.previews("Skyboxes")));
    EXPECT_TRUE(fs::exists(box.previews("Sounds") / "other.ogg.png"));

    // Clearing without a save must do the same and leave the category folder empty; the preview
    // folder is made anew here because the replace removed it.
    write_text(box.previews("Skyboxes") / "sky512_up.tex.png", "p");
    ASSERT_TRUE(call("clear_mod_category", R"({"category":"SKYBOXES"})"));
    EXPECT_TRUE(tree(box.cat("Skyboxes")).empty());
    EXPECT_FALSE(fs::exists(box.previews("Skyboxes")));
}

TEST(ModLibrary, ListModsSummaries) {
    ModsSandbox box;
    auto fresh = call("list_mods");
    ASSERT_TRUE(fresh) << fresh.error();
    ASSERT_EQ(fresh->as_array().size(), 6u);
    // This order is part of the answer and is not alphabetical; the checks below address
    // categories by index.
    const char* names[] = {"Fonts", "Skyboxes", "Cursors", "Textures", "Sounds", "Interface"};
    for (std::size_t i = 0; i < 6; ++i) {
        const Json& rec = fresh->as_array()[i];
        EXPECT_EQ(rec.as_object()[0].first, "name");
        EXPECT_EQ(rec.find("name")->as_string(), names[i]);
        EXPECT_EQ(rec.find("fileCount")->as_number().text, "0");
        EXPECT_EQ(rec.find("summary")->as_string(), "Not customized");
        // With no settings file every category counts as enabled.
        EXPECT_TRUE(rec.find("enabled")->as_bool());
        EXPECT_EQ(fs::path(rec.find("path")->as_string()), box.cat(names[i]));
    }
    // Pins the order of the first keys and stops before the path value, which differs in each
    // sandbox. The x delimiter is needed because the text itself contains )" after ".otf".
    const std::string head = R"x({"name":"Fonts","kind":"Custom Typography (.ttf / .otf)","path":")x";
    EXPECT_TRUE(to_compact_json(fresh->as_array()[0]).starts_with(head));

    write_text(box.cat("Skyboxes") / "sky512_ft.tex", "x");
    write_text(box.cat("Cursors") / "b.png", "x");
    write_text(box.cat("Cursors") / "A.png", "x");
    write_text(box.cat("Cursors") / ".hidden.png", "x");
    write_text(box.cat("Sounds") / "deep/oof.ogg", "x");
    for (int i = 0; i < 6; ++i) write_text(box.cat("Textures") / ("t" + std::to_string(i) + ".dds"), "x");
    // Once a list is stored, categories not in it are off. Names match in any case, and an unknown
    // one such as "Nothing" is ignored.
    write_text(box.data_dir() / "settings.json", R"({"enabledMods": ["sounds", "CURSORS", "Nothing"]})");

    auto r = call("list_mods");
    ASSERT_TRUE(r) << r.error();
    // In the order of `names`. One file gives its bare name (deep/oof.ogg shows as oof.ogg);
    // several give the first in order plus the rest, so six textures read "t0.dds + 5 more". The
    // hidden cursor is not counted, and Skyboxes has its own wording.
    struct Want {
        const char* summary;
        const char* count;
        bool enabled;
    } want[] = {
        {"Not customized", "0", false},     {"1 sky face loaded", "1", false}, {"A.png + 1 more", "2", true},
        {"t0.dds + 5 more", "6", false},    {"oof.ogg", "1", true},           {"Not customized", "0", false},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        const Json& rec = r->as_array()[i];
        EXPECT_EQ(rec.find("summary")->as_string(), want[i].summary) << names[i];
        EXPECT_EQ(rec.find("fileCount")->as_number().text, want[i].count) << names[i];
        EXPECT_EQ(rec.find("enabled")->as_bool(), want[i].enabled) << names[i];
    }
    // f1 to f5 join sky512_ft.tex, making six, which also exercises the plural form.
    for (int i = 1; i < 6; ++i) write_text(box.cat("Skyboxes") / ("f" + std::to_string(i) + ".tex"), "x");
    r = call("list_mods");
    EXPECT_EQ(r->as_array()[1].find("summary")->as_string(), "6 sky faces loaded");
}

TEST(ModLibrary, ListModFilesOrderAndPreviews) {
    ModsSandbox box;
    const fs::path t = box.cat("Textures");
    write_text(t / "b.png", "png-bytes");
    write_text(t / "B/z.jpeg", "jpeg");
    write_text(t / "a/c.WEBP", "webp");
    write_text(t / "a.dds", "dds");
    write_text(t / "sky/face.tex", "tex");
    write_text(t / ".git/config", "hidden");
    // Sizes around the limit for embedding an image as its own preview: exactly 2,500,000 bytes is
    // still embedded, 3,000,000 is not. big2.png is just as large but has a stored preview, which
    // is used instead.
    write_text(t / "big.png", std::string(3'000'000, 'p'));
    write_text(t / "big2.png", std::string(3'000'000, 'p'));
    write_text(t / "exact.jpg", std::string(2'500'000, 'j'));
    write_text(box.previews("Textures") / "sky__face.tex.png", "face-thumb");
    write_text(box.previews("Textures") / "big2.png.png", "big-thumb");

    auto r = call("list_mod_files", R"({"category":"textures"})");
    ASSERT_TRUE(r) << r.error();
    // Paths are ordered part by part, with capitals first: "a/c.WEBP" precedes "a.dds" because the
    // part "a" sorts before "a.dds", whereas comparing whole strings would put '.' before '/'. The
    // .dds file has neither a stored preview nor an embeddable format, so its preview is null.
    struct Want {
        const char* rel;
        const char* name;
        std::string preview;  // empty: null
    } want[] = {
        {"B/z.jpeg", "z.jpeg", "data:image/jpeg;base64," + b64("jpeg")},
        {"a/c.WEBP", "c.WEBP", "data:image/webp;base64," + b64("webp")},
        {"a.dds", "a.dds", ""},
        {"b.png", "b.png", "data:image/png;base64," + b64("png-bytes")},
        {"big.png", "big.png", ""},
        {"big2.png", "big2.png", "data:image/png;base64," + b64("big-thumb")},
        {"exact.jpg", "exact.jpg", "data:image/jpeg;base64," + b64(std::string(2'500'000, 'j'))},
        {"sky/face.tex", "face.tex", "data:image/png;base64," + b64("face-thumb")},
    };
    const auto& files = r->as_array();
    // Must stop the test on a mismatch, as the loop indexes `want` by the position in the answer.
    ASSERT_EQ(files.size(), std::size(want));
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Json& f = files[i];
        EXPECT_EQ(f.find("relPath")->as_string(), want[i].rel);
        EXPECT_EQ(f.find("name")->as_string(), want[i].name);
        const Json* p = f.find("previewDataUrl");
        if (want[i].preview.empty()) EXPECT_TRUE(p->is_null()) << want[i].rel;
        else EXPECT_EQ(p->is_string() ? p->as_string() : "null", want[i].preview) << want[i].rel;
    }
    EXPECT_EQ(files[4].find("sizeBytes")->as_number().text, "3000000");
    EXPECT_EQ(files[0].as_object()[0].first, "name");
    EXPECT_EQ(files[0].as_object()[3].first, "previewDataUrl");
}

TEST(ModLibrary, CleanRelPathHelpers) {
    EXPECT_EQ(mods::preview_file_name("sky/face.tex"), "sky__face.tex.png");
    // Colon, backslash and slash each turn into "__", so the result is one flat file name.
    EXPECT_EQ(mods::preview_file_name("a:b\\c"), "a__b__c.png");
    // A space at the start of a part is kept, while one at its end makes the path invalid.
    EXPECT_EQ(*mods::clean_rel_path("x/ y/z"), "x/ y/z");
}
