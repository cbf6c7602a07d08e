/*
 * Checks how the client finds Roblox version folders, describes them, and adds or removes the ones
 * a user picks by hand. InstallBox points the environment variables into a sandbox, so a test
 * builds fake installs on disk and then calls the client functions directly or runs a command by
 * name through call(). The parts meet in the settings file: a picked folder is stored in
 * customInstallDirs, and the next scan reads it from there. Write times decide the order of a
 * scan, so the helper that makes a version folder also stamps its executable.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app/dialogs.hpp"
#include "app/settings.hpp"
#include "client/installs.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::test;

namespace {

// The sandbox with ProgramFiles and ProgramFiles(x86) pointed inside it too.
// Paths use the system's own separator throughout, as the dialog and the variables give them.
struct InstallBox {
    // Must stay the first member: the overrides below take their values from its paths, and
    // members are built in the order they are declared.
    Sandbox box;
    ScopedEnv local_env{"LOCALAPPDATA", platform::path_text(box.local_dir().make_preferred())};
    ScopedEnv pf{"ProgramFiles", platform::path_text(at("PF"))};
    ScopedEnv pf86{"ProgramFiles(x86)", platform::path_text(at("PF86"))};

    // make_preferred turns the forward slashes the tests write into the system's separator;
    // without it the path texts compared later would differ on Windows.
    fs::path at(std::string_view rel) const { return box.root.path() / platform::path_from_text(rel).make_preferred(); }
    fs::path local(std::string_view rel) const {
        return box.local_dir().make_preferred() / platform::path_from_text(rel).make_preferred();
    }

    // A version folder: an executable (any content) with the given write time.
    static fs::path version(const fs::path& folder, std::int64_t epoch = 1700000000) {
        // The parent folders are not made beforehand, so the tests count on write_text creating
        // them. Folders made with the default epoch all tie on time, which leaves only the
        // discovery order to decide their place in a scan.
        write_text(folder / "RobloxPlayerBeta.exe", "MZ");
        // Stamped after the write, because writing sets the modification time to the present.
        set_time(folder / "RobloxPlayerBeta.exe", epoch);
        return folder;
    }
    static void set_time(const fs::path& p, std::int64_t epoch) {
        using namespace std::chrono;
        // The file clock's zero point depends on the platform, so Unix seconds have to be
        // converted through from_sys rather than used as they are. A negative epoch gives a time
        // before 1970.
        fs::last_write_time(p, file_clock::from_sys(sys_seconds{seconds{epoch}}));
    }
    // Starts from default settings, so a call replaces whatever was saved before. ASSERT_TRUE
    // needs a void function, and when it fails it leaves only this helper; the calling test goes
    // on.
    void set_custom_dirs(std::vector<std::string> dirs) const {
        app::AppSettings s;
        s.customInstallDirs = std::move(dirs);
        ASSERT_TRUE(app::save_settings(environment(), s));
    }
};

// Keeps the list's order, so one comparison covers the order, the number of records and the ids.
std::vector<std::string> ids(const std::vector<client::Installation>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.id);
    return out;
}

std::string text(const fs::path& p) { return platform::path_text(p); }

// A dialog whose start fails, as when PowerShell cannot be run.
class BrokenDialogs final : public app::Dialogs {
public:
    // InstallPick.Failures expects this text unchanged behind the command's own prefix.
    Result<std::vector<std::string>> run(const app::DialogRequest&) override { return fail("The system cannot find the file specified."); }
};

}  // namespace

TEST(InstallScan, EveryRootInOrderWithItsLabel) {
    InstallBox b;
    // Every executable here has the same write time, so the expected list below shows the order in
    // which the roots are searched.
    InstallBox::version(b.local("Roblox/Versions/version-a"));
    // This launcher is searched in two roots, "version" and then "Versions", and both give ids
    // with the same prefix.
    InstallBox::version(b.local("Masterstrap/version/version-b"));
    InstallBox::version(b.local("Masterstrap/Versions/version-c"));
    // The same folder name under two launchers gives two records, kept apart by the source at the
    // front of the id.
    InstallBox::version(b.local("Fishstrap/Versions/version-same"));
    InstallBox::version(b.local("Bloxstrap/Versions/version-same"));
    // The id of such a root ends in its own folder name, "Versions", and its record comes before
    // those of the folders inside it.
    InstallBox::version(b.local("Voidstrap/Versions"));  // the root itself holds the game
    InstallBox::version(b.local("Voidstrap/Versions/version-e"));
    InstallBox::version(b.at("PF/Roblox/Versions/version-f"));
    InstallBox::version(b.at("PF86/Roblox/Versions/version-g"));
    // Half downloaded: no executable yet.
    fs::create_directories(b.local("Roblox/Versions/version-partial/content"));
    // A name that merely begins like the executable's does not count, so Bloxstrap/Versions itself
    // must not be listed.
    write_text(b.local("Bloxstrap/Versions/RobloxPlayerBeta.exe.tmp"), "");

    auto list = client::scan_installs(environment());
    EXPECT_EQ(ids(list), (std::vector<std::string>{
                             "roblox::version-a", "masterstrap::version-b", "masterstrap::version-c",
                             "fishstrap::version-same", "bloxstrap::version-same", "voidstrap::Versions",
                             "voidstrap::version-e", "roblox-(x64)::version-f", "roblox-(x86)::version-g"}));
    ASSERT_EQ(list.size(), 9u);
    // The id prefix comes from this label: "Roblox (x64)" becomes "roblox-(x64)", in lower case
    // and with a hyphen for the space.
    EXPECT_EQ(list[7].source, "Roblox (x64)");
    EXPECT_EQ(list[1].source, "Masterstrap");

    // The record as the page receives it.
    auto answer = call("scan_roblox_installs");
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_TRUE(answer->is_array());
    ASSERT_EQ(answer->as_array().size(), 9u);
    fs::path dir = b.local("Roblox/Versions/version-a");
    // The whole text is compared, so a missing or an extra member fails the test just as a wrong
    // value does.
    Json expected = Json::object();
    expected.push("id", Json("roblox::version-a"));
    expected.push("source", Json("Roblox"));
    expected.push("versionHash", Json("version-a"));
    expected.push("versionDir", Json(text(dir)));
    expected.push("exePath", Json(text(dir / "RobloxPlayerBeta.exe")));
    // The path is reported even though no such file exists here, and the flag count is then 0.
    expected.push("clientSettingsPath", Json(text(dir / "ClientSettings" / "ClientAppSettings.json")));
    expected.push("activeFlagCount", Json(0));
    expected.push("modifiedEpoch", Json(1700000000));
    expected.push("isCustom", Json(false));
    EXPECT_EQ(to_compact_json(answer->as_array()[0]), to_compact_json(expected));
}

TEST(InstallScan, NewestFirstAndTiesKeepDiscoveryOrder) {
    InstallBox b;
    // The discovery order is custom 100, Roblox 300, Fishstrap 200, Bloxstrap 300, Voidstrap 100.
    // Sorting by falling time while keeping ties in place gives Roblox, Bloxstrap, Fishstrap,
    // custom, Voidstrap; a sort that is not stable could swap either pair.
    fs::path custom = InstallBox::version(b.at("Mine/v-custom"), 100);
    InstallBox::version(b.local("Roblox/Versions/v-roblox"), 300);
    InstallBox::version(b.local("Fishstrap/Versions/v-fish"), 200);
    InstallBox::version(b.local("Bloxstrap/Versions/v-blox"), 300);
    InstallBox::version(b.local("Voidstrap/Versions/v-void"), 100);
    b.set_custom_dirs({text(custom)});

    auto list = client::scan_installs(environment());
    // A custom id holds the whole lower-cased path, where a root's id holds only the folder name.
    EXPECT_EQ(ids(list), (std::vector<std::string>{"roblox::v-roblox", "bloxstrap::v-blox", "fishstrap::v-fish",
                                                   "custom::" + platform::to_lower_unicode(text(custom)),
                                                   "voidstrap::v-void"}));
}

TEST(InstallScan, CustomFolders) {
    InstallBox b;
    fs::path in_root = InstallBox::version(b.local("Roblox/Versions/version-shared"));
    fs::path mine = InstallBox::version(b.at("Games/Ver1"));
    // Where the file system tells letter cases apart, a second folder differing only in case.
    fs::path other_case = b.at("Games/VER1");
    // Where case is ignored, this path is already the folder above and nothing is made. Both
    // spellings lower to the same id, and in either situation only the first entry may give a
    // record.
    if (!fs::exists(other_case)) InstallBox::version(other_case);
    fs::path by_file = InstallBox::version(b.at("ByFile"));
    // Five entries give three records: the second spelling falls together with the first, and the
    // folder that does not exist is passed over without an error.
    b.set_custom_dirs({text(mine), text(other_case), text(by_file / "RobloxPlayerBeta.exe"), text(in_root),
                       text(b.at("Gone"))});

    auto list = client::scan_installs(environment());
    ASSERT_EQ(list.size(), 3u) << to_compact_json(call("scan_roblox_installs").value_or(Json()));
    // Custom folders come first; the one in a root appears once, as custom.
    EXPECT_EQ(list[0].versionDir, text(mine));
    EXPECT_EQ(list[0].id, "custom::" + platform::to_lower_unicode(text(mine)));
    EXPECT_EQ(list[0].source, "Custom Roblox");
    // Only the id is lower-cased; the hash and the folder keep the case they have on disk.
    EXPECT_EQ(list[0].versionHash, "Ver1");
    EXPECT_TRUE(list[0].isCustom);
    EXPECT_EQ(list[1].versionDir, text(by_file));  // a file entry means its folder
    EXPECT_EQ(list[2].versionDir, text(in_root));
    EXPECT_TRUE(list[2].isCustom);
    EXPECT_EQ(list[2].source, "Custom Roblox");
}

TEST(InstallScan, IdsAreLowerCasedBeyondAscii) {
    InstallBox b;
    // Lower-casing byte by byte with the C functions would leave these letters alone, so this
    // tells a Unicode conversion from an ASCII one.
    fs::path dir = InstallBox::version(b.at("ÜBER-Ἀθῆναι"));
    b.set_custom_dirs({text(dir)});
    auto list = client::scan_installs(environment());
    ASSERT_EQ(list.size(), 1u);
    // Only the end is compared, because the id starts with the sandbox path, which is not fixed.
    EXPECT_TRUE(list[0].id.ends_with("über-ἀθῆναι")) << list[0].id;
    EXPECT_EQ(list[0].versionHash, "ÜBER-Ἀθῆναι");
}

#ifndef _WIN32
TEST(InstallScan, NameThatIsNotUnicodeGivesCustomHash) {
    InstallBox b;
    // The bytes FF and FE never occur in UTF-8, so this folder name has no exact text form.
    InstallBox::version(b.local("Roblox/Versions/version-\xff\xfe"));
    auto list = client::scan_installs(environment());
    ASSERT_EQ(list.size(), 1u);
    // The hash falls back to the word "custom", yet the record still belongs to its root: the id
    // keeps the "roblox" prefix.
    EXPECT_EQ(list[0].versionHash, "custom");
    EXPECT_EQ(list[0].id, "roblox::custom");
    EXPECT_NE(list[0].versionDir.find("\xEF\xBF\xBD"), std::string::npos);  // U+FFFD in the text
}
#endif

// The count is the number of distinct names at the top level. A nested object counts once whatever
// it holds, and FFlagA given twice plus FIntC makes 2. A file that is missing, unreadable as JSON
// or not an object gives 0, and the folder is still described.
TEST(InstallDescribe, ActiveFlagCount) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::uint64_t count;
    } cases[] = {
        {"missing", std::nullopt, 0},
        {"array", "[]", 0},
        {"not JSON", "{\"A\": 1,", 0},
        {"not UTF-8", "{\"A\xff\": 1}", 0},
        {"empty object", "{}", 0},
        {"two members", R"({"FFlagA": true, "DFIntB": {"nested": 1, "more": 2}})", 2},
        {"a name twice", R"({"FFlagA": true, "FFlagA": false, "FIntC": 3})", 2},
    };
    TempDir dir;
    fs::path v = InstallBox::version(dir / "version-x");
    for (const auto& c : cases) {
        std::error_code ec;
        // All cases share one folder, so the file of the previous case has to go first. The
        // error_code form keeps a failed removal from throwing.
        fs::remove(v / "ClientSettings/ClientAppSettings.json", ec);
        if (c.file) write_text(v / "ClientSettings/ClientAppSettings.json", *c.file);
        auto r = client::describe_installation("Roblox", v, false);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->activeFlagCount, c.count) << c.name;
    }
}

TEST(InstallDescribe, AnyEntryNamedLikeTheGameQualifies) {
    TempDir dir;
    // Only the existence of the name is tested, not that it is a regular file.
    fs::create_directories(dir / "v1/RobloxPlayerBeta.exe");  // a folder of that name
    auto r = client::describe_installation("Roblox", dir / "v1", false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->id, "roblox::v1");
    EXPECT_FALSE(client::describe_installation("Roblox", dir / "v2", false));
    if (!running_under_wine()) {  // Wine keeps no file time before 1970
        // The time is 100 seconds before 1970, which the unsigned modifiedEpoch cannot hold; it is
        // reported as 0 instead of wrapping round to a huge number.
        InstallBox::version(dir / "old", -100);
        EXPECT_EQ(client::describe_installation("Roblox", dir / "old", false)->modifiedEpoch, 0u);
    }
}

TEST(InstallPick, DialogRequestAndScript) {
    InstallBox b;
    // No answer is pushed, which the command sees as a cancelled dialog: it returns null and
    // writes no settings.
    app::ScriptedDialogs dialogs;
    app::Context ctx = context(&dialogs);
    auto r = call("pick_roblox_install", "{}", &ctx);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->is_null());  // cancelled
    EXPECT_FALSE(fs::exists(b.box.data_dir() / "settings.json"));

    ASSERT_EQ(dialogs.requests().size(), 1u);
    const auto& req = dialogs.requests()[0];
    EXPECT_EQ(req.kind, app::DialogRequest::Kind::Open);
    EXPECT_FALSE(req.multiple);
    EXPECT_EQ(req.title, "Select RobloxPlayerBeta.exe");
    ASSERT_EQ(req.filters.size(), 2u);
    EXPECT_EQ(req.filters[0].name, "Roblox Client (RobloxPlayerBeta.exe)");
    EXPECT_EQ(req.filters[0].patterns, std::vector<std::string>{"RobloxPlayerBeta.exe"});
    EXPECT_EQ(req.filters[1].name, "Executables (*.exe)");
    EXPECT_EQ(req.filters[1].patterns, std::vector<std::string>{"*.exe"});
    EXPECT_EQ(req.initial_folder, b.box.local_dir() / "Roblox" / "Versions");
    // The script carries the same request a second time: its Filter line is the two filters above
    // joined as name|pattern pairs, and its folder is built from LOCALAPPDATA. A change to one has
    // to be made in the other.
    EXPECT_EQ(req.windows_script,
              "\nAdd-Type -AssemblyName System.Windows.Forms\n"
              "$dlg = New-Object System.Windows.Forms.OpenFileDialog\n"
              "$dlg.Title = 'Select RobloxPlayerBeta.exe'\n"
              "$dlg.Filter = 'Roblox Client (RobloxPlayerBeta.exe)|RobloxPlayerBeta.exe|Executables (*.exe)|*.exe'\n"
              "$dlg.InitialDirectory = Join-Path $env:LOCALAPPDATA 'Roblox\\Versions'\n"
              "if ($dlg.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) {\n"
              "    Write-Output $dlg.FileName\n"
              "}\n");
}

TEST(InstallPick, AnyFileInAVersionFolderAddsItOnce) {
    InstallBox b;
    fs::path dir = InstallBox::version(b.local("Roblox/Versions/version-a"));
    write_text(dir / "notes.txt", "hi");
    // A root install picked by hand becomes a custom one in later scans.
    app::ScriptedDialogs dialogs;
    // Blanks and line breaks around a path, as a script's printed output can have, are trimmed.
    // The picked file only points to its folder; what counts is that the folder holds the game.
    dialogs.push(Json("\r\n  " + text(dir / "notes.txt") + "  \r\n"));
    dialogs.push(Json(text(dir / "RobloxPlayerBeta.exe")));
    app::Context ctx = context(&dialogs);

    auto r = call("pick_roblox_install", "{}", &ctx);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->find("id")->as_string(), "custom::" + platform::to_lower_unicode(text(dir)));
    EXPECT_EQ(r->find("source")->as_string(), "Custom Roblox");
    EXPECT_TRUE(r->find("isCustom")->as_bool());
    // The folder is stored, not the file that was picked.
    EXPECT_EQ(app::load_settings(environment()).customInstallDirs, std::vector<std::string>{text(dir)});
    EXPECT_EQ(ids(client::scan_installs(environment())),
              std::vector<std::string>{"custom::" + platform::to_lower_unicode(text(dir))});

    // Picking it again appends nothing, but the settings are written all the same.
    auto file = b.box.data_dir() / "settings.json";
    std::string before = read_text(file);
    // Replaces the closing brace with one more member and a new brace, which relies on the file
    // ending exactly in "}". Saving writes only known settings, so the extra key vanishes if the
    // file is written again and would remain if the save were skipped.
    write_text(file, before.substr(0, before.size() - 1) + ",\n  \"unknownKey\": 1\n}");
    ASSERT_TRUE(call("pick_roblox_install", "{}", &ctx));
    EXPECT_EQ(read_text(file), before);

    // Removal ignores ASCII case and turns it back into the root's record.
    std::string upper = text(dir);
    // toupper is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast to unsigned char.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Json args = Json::object();
    args.push("versionDir", Json(upper));
    auto removed = call("remove_custom_install", to_compact_json(args));
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_TRUE(removed->is_null());
    EXPECT_TRUE(app::load_settings(environment()).customInstallDirs.empty());
    EXPECT_EQ(ids(client::scan_installs(environment())), std::vector<std::string>{"roblox::version-a"});
}

TEST(InstallPick, Failures) {
    InstallBox b;
    fs::path empty_dir = b.at("NoGame");
    write_text(empty_dir / "readme.txt", "");
    fs::path good = InstallBox::version(b.at("Good"));
    // A bare file name has no parent at all, and the parent of a file system root is the root
    // itself; both must end in the same message.
    struct Case {
        const char* name;
        std::string answer;
        std::string error;
    } cases[] = {
        {"folder without the game", text(empty_dir / "readme.txt"), "Selected folder must contain RobloxPlayerBeta.exe."},
        {"bare name", "RobloxPlayerBeta.exe", "Selected file has no parent folder."},
        {"root", text(b.box.root.path().root_path()), "Selected file has no parent folder."},
    };
    for (const auto& c : cases) {
        app::ScriptedDialogs dialogs;
        // As a list: a dialog's own answer is handed on as it is (a script's printed line that
        // is not a full path would be skipped before it got here).
        dialogs.push(Json(Json::Array{Json(c.answer)}));
        app::Context ctx = context(&dialogs);
        auto r = call("pick_roblox_install", "{}", &ctx);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name;
    }
    // None of the refused picks may have created the settings file. This has to come before the
    // folder of that name is made below.
    EXPECT_FALSE(fs::exists(b.box.data_dir() / "settings.json"));

    BrokenDialogs broken;
    app::Context broken_ctx = context(&broken);
    EXPECT_EQ(call("pick_roblox_install", "{}", &broken_ctx).error(),
              "Failed opening file picker: The system cannot find the file specified.");
    // Without a context there is no dialog to ask, and the failure carries the same prefix.
    auto none = call("pick_roblox_install");
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().starts_with("Failed opening file picker: ")) << none.error();

    // The settings cannot be written: a folder stands where the file goes.
    fs::create_directories(b.box.data_dir() / "settings.json" / "x");
    app::ScriptedDialogs dialogs;
    dialogs.push(Json(text(good / "RobloxPlayerBeta.exe")));
    app::Context ctx = context(&dialogs);
    auto r = call("pick_roblox_install", "{}", &ctx);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed saving settings: ")) << r.error();
    // "x" is not in the list, yet the error shows that a removal saves the settings even when
    // nothing matched.
    auto removed = call("remove_custom_install", R"({"versionDir": "x"})");
    ASSERT_FALSE(removed);
    EXPECT_TRUE(removed.error().starts_with("Failed saving settings: ")) << removed.error();
}
