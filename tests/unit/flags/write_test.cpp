#include <gtest/gtest.h>

#include <cstring>

#include "flags/backups.hpp"
#include "flags/flags.hpp"
#include "flags_fixture.hpp"
#include "platform/temp_files.hpp"

using namespace kestrel;
using namespace kestrel::test;

namespace {

// Appears as plain decimal digits in the snapshot names, so the tests can spell out whole file
// names such as ClientAppSettings_1700000000.json.
constexpr std::uint64_t kSecond = 1700000000;
// Stands in for the environment's clock; since it does not advance, all applies made with it fall
// into the same second.
std::uint64_t fixed_clock() { return kSecond; }

}  // namespace

// The flags are given as B, then A, yet the file must list A first: the output follows key order,
// not input order.
TEST(ApplyFlags, WritesTheExactFileAndAnswersInKeyOrder) {
    Install in;
    auto r = in.apply(R"({"B": true, "A": 1})");
    ASSERT_TRUE(r) << r.error();
    // The text is compared whole, so the two-space indent and the missing final newline are part
    // of what is promised.
    EXPECT_EQ(read_text(in.settings), "{\n  \"A\": 1,\n  \"B\": true\n}");
    // Comparing the compact answer as one string also fixes the order of its members. The path of
    // the unused cache and that of the snapshot are null rather than left out; there was no
    // earlier file to copy.
    EXPECT_EQ(to_compact_json(*r), "{\"appliedCount\":2,\"clientSettingsWritten\":" + json_path(in.settings) +
                                       ",\"ixpWritten\":null,\"backupPath\":null}");
    EXPECT_FALSE(read_only(in.settings));

    // An empty set of flags is a valid apply: the file is written as an empty object instead of
    // being deleted, and the file it replaces is still copied first.
    r = in.apply("{}");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_text(in.settings), "{}");
    EXPECT_EQ(*r->find("appliedCount"), Json(0));
    // The earlier file was snapshotted byte for byte and reported.
    ASSERT_TRUE(r->find("backupPath")->is_string());
    // The answer carries the path as text, so it is turned back into a path before its folder and
    // name are compared. The clock is not pinned here, hence the check on the name's prefix alone.
    fs::path snap = platform::path_from_text(r->find("backupPath")->as_string());
    EXPECT_EQ(snap.parent_path(), in.backups);
    EXPECT_TRUE(platform::path_text(snap.filename()).starts_with("ClientAppSettings_"));
    EXPECT_EQ(read_text(snap), "{\n  \"A\": 1,\n  \"B\": true\n}");
}

#ifndef _WIN32
// The game's file is replaced whole through a temporary file; a link to it stays a link, the
// real file gets the new content and keeps its permissions.
TEST(ApplyFlags, LinkedGameFileIsReplacedWhereItReallyIs) {
    Install in;
    // The real file lies outside the version folder, so replacing the link itself would leave this
    // file with its old content.
    fs::path real = in.box.root / "shared/ClientAppSettings.json";
    write_text(real, R"({"Old": 1})");
    // Mode 0640 is chosen because it differs from what a newly created file usually gets, so
    // permissions lost in the replacement would show.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // create_symlink does not make missing parent folders.
    fs::create_directories(in.settings.parent_path());
    fs::create_symlink(real, in.settings);
    auto r = in.apply(R"({"New": 2})", "client_settings", true);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(fs::is_symlink(in.settings));
    EXPECT_EQ(read_text(real), "{\n  \"New\": 2\n}");
    EXPECT_TRUE(read_only(real));
    // Locking takes the write bit away from 0640, which leaves 0440. Group read is still there and
    // others have gained nothing.
    EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::group_read);
    // Nothing of the write is left beside either name.
    for (const fs::path& dir : {real.parent_path(), in.settings.parent_path()})
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_FALSE(platform::temp_file_owner(platform::path_text(e.path().filename()))) << e.path();
}
#endif

// Numbers must come out with the spelling they came in with: 1.50 keeps its zero, -0 its sign and
// 1e2 its exponent. FFlagC is given twice and the last value, false, wins.
TEST(ApplyFlags, ValuesKeepTheirTextAndOrder) {
    Install in;
    auto r = in.apply(R"({"FIntB": 1.50, "DFIntA": -0, "FFlagC": "text \"q\" é", "FFlagC": false, "X": [1, {"z": 1e2}]})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_text(in.settings), R"({
  "DFIntA": -0,
  "FFlagC": false,
  "FIntB": 1.50,
  "X": [
    1,
    {
      "z": 1e2
    }
  ]
})");
    // Five members were sent but four distinct keys remain, and the count is taken after the
    // duplicate is merged.
    EXPECT_EQ(*r->find("appliedCount"), Json(4));
}

TEST(ApplyFlags, ClientSettingsModeLeavesTheIxpCacheAlone) {
    Install in;
    write_text(in.ixp, R"({"Old": 1})");
    // The cache is locked beforehand so that both its content and its read-only state can be seen
    // to survive.
    ASSERT_TRUE(platform::set_read_only(in.ixp, true));
    auto r = in.apply(R"({"A": 1})", "client_settings");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->find("ixpWritten")->is_null());
    EXPECT_EQ(read_text(in.ixp), R"({"Old": 1})");
    EXPECT_TRUE(read_only(in.ixp));
    // There was no settings file to copy, and a cache that is not going to be written is not
    // snapshotted either.
    EXPECT_TRUE(in.backup_names().empty());
    // The comparison is exact: another spelling is not the IXP mode.
    ASSERT_TRUE(in.apply(R"({"A": 2})", "Client_And_Ixp"));
    EXPECT_EQ(read_text(in.ixp), R"({"Old": 1})");
}

TEST(ApplyFlags, ClientAndIxpWritesBothAndSnapshotsTheCacheSeparately) {
    Install in;
    // No cache yet: its folder is made, the file written, no snapshot taken.
    auto r = in.apply(R"({"A": 1})", "client_and_ixp");
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->find("ixpWritten")->is_string());
    // Compares the files the two paths lead to, so a different spelling of the same path would
    // still pass.
    EXPECT_TRUE(fs::equivalent(platform::path_from_text(r->find("ixpWritten")->as_string()), in.ixp));
    EXPECT_EQ(read_text(in.ixp), read_text(in.settings));
    EXPECT_TRUE(in.backup_names().empty());

    // Both files exist now, so this apply copies each of them before writing.
    r = in.apply(R"({"B": 2})", "client_and_ixp");
    ASSERT_TRUE(r) << r.error();
    auto names = in.backup_names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[0].starts_with("ClientAppSettings_"));
    EXPECT_TRUE(names[1].starts_with("IxpSettings_"));
    // The answer has one backup path, and it names the copy of the settings file; the cache's copy
    // is found only in the folder.
    EXPECT_EQ(*r->find("backupPath"), Json(platform::path_text(in.backups / names[0])));
    // The cache's copy holds what the first apply wrote, so it was taken before the second write.
    EXPECT_EQ(read_text(in.backups / names[1]), "{\n  \"A\": 1\n}");
}

// The lock argument decides the final state on each apply. The second one must get past the
// read-only files left by the first and leave both writable.
TEST(ApplyFlags, LockThenUnlock) {
    Install in;
    auto r = in.apply(R"({"A": 1})", "client_and_ixp", true);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(read_only(in.settings));
    EXPECT_TRUE(read_only(in.ixp));

    r = in.apply(R"({"A": 2})", "client_and_ixp", false);
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(read_only(in.settings));
    EXPECT_FALSE(read_only(in.ixp));
    EXPECT_EQ(read_text(in.settings), "{\n  \"A\": 2\n}");
    EXPECT_EQ(read_text(in.ixp), "{\n  \"A\": 2\n}");
    // The snapshots of the locked files are not themselves locked.
    for (const auto& name : in.backup_names()) EXPECT_FALSE(read_only(in.backups / name)) << name;
}

TEST(ApplyFlags, TwoAppliesInOneSecondKeepEveryEarlierState) {
    Install in;
    // Same data folder as the sandbox, with the clock replaced, so snapshots land in the folder
    // the checks look at.
    const app::Environment pinned{app::DataFolder(in.box.data_dir()), fixed_clock};
    const std::string original = R"({"UserOwn": 1})";
    write_text(in.settings, original);
    write_text(in.ixp, R"({"IxpOwn": 1})");
    // Calls the function directly, because the pinned environment has to be passed in. It uses
    // EXPECT since a gtest ASSERT cannot be used in a lambda that returns a value; a failed apply
    // gives nullopt, which then fails the path comparison too.
    auto apply = [&](std::string_view flags) {
        auto r = flags::apply_flags(pinned, in.version, parse(flags), app::TargetMode::ClientAndIxp, false);
        EXPECT_TRUE(r) << r.error();
        return r ? r->backupPath : std::nullopt;
    };
    const std::string second = std::to_string(kSecond);

    // Builds the expected path: with the suffix "_2" it is ClientAppSettings_1700000000_2.json.
    auto client_snap = [&](std::string_view suffix) {
        return in.backups / ("ClientAppSettings_" + second + std::string(suffix) + ".json");
    };
    // Each apply saves the state before it: the first saves the user's own file, the second saves
    // A 1. The second finds the plain name taken by different content and moves on to _2.
    EXPECT_EQ(apply(R"({"A": 1})"), client_snap(""));
    EXPECT_EQ(apply(R"({"A": 2})"), client_snap("_2"));
    // Content equal to a snapshot of this second reuses that snapshot.
    write_text(in.settings, original);
    EXPECT_EQ(apply(R"({"A": 3})"), client_snap(""));
    // The reused snapshot used up no number, so the state with A 3 goes to _3 and not _4.
    EXPECT_EQ(apply(R"({"A": 4})"), client_snap("_3"));

    EXPECT_EQ(read_text(client_snap("")), original);
    EXPECT_EQ(read_text(client_snap("_2")), "{\n  \"A\": 1\n}");
    EXPECT_EQ(read_text(client_snap("_3")), "{\n  \"A\": 3\n}");
    // The cache is numbered on its own. It was not put back to its original text between applies,
    // so all four of its earlier states differ and it reaches _4 while the settings file stops at
    // _3.
    EXPECT_EQ(read_text(in.backups / ("IxpSettings_" + second + ".json")), R"({"IxpOwn": 1})");
    EXPECT_EQ(read_text(in.backups / ("IxpSettings_" + second + "_2.json")), "{\n  \"A\": 1\n}");
    EXPECT_EQ(read_text(in.backups / ("IxpSettings_" + second + "_4.json")), "{\n  \"A\": 3\n}");
    // Three settings snapshots (plain, _2, _3) and four of the cache (plain, _2, _3, _4).
    EXPECT_EQ(in.backup_names().size(), 7u);

    // The listing takes the numbered names like any other.
    auto listed = flags::list_backups(environment());
    std::size_t ixp = 0;
    // The comparison adds 1 for each cache entry and 0 for the others.
    for (const auto& e : listed) ixp += e.kind == "IXP Cache";
    EXPECT_EQ(listed.size(), 7u);
    EXPECT_EQ(ixp, 4u);
}

TEST(ApplyFlags, Failures) {
    Install in;
    // The version folder has to exist already; apply reports a missing one instead of creating it.
    auto missing = call("apply_flag_pack", {{"versionDir", path_json(in.box.root / "nope")},
                                            {"flags", Json::object()},
                                            {"targetMode", "client_settings"},
                                            {"lockReadonly", false}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Selected Roblox version directory does not exist.");
    // An empty path gets the same message as a missing folder, and the empty targetMode does not
    // lead to a different error.
    auto empty_dir = call("apply_flag_pack", R"({"versionDir": "", "flags": {}, "targetMode": "", "lockReadonly": false})");
    ASSERT_FALSE(empty_dir);
    EXPECT_EQ(empty_dir.error(), "Selected Roblox version directory does not exist.");

    // The last key differs from the expected one by a capital O. The error must contain the
    // expected spelling, and the search is case-sensitive, so merely echoing the wrong key would
    // not pass.
    auto wrong_key = call("apply_flag_pack", {{"versionDir", path_json(in.version)},
                                              {"flags", Json::object()},
                                              {"targetMode", "client_settings"},
                                              {"lockReadOnly", false}});
    ASSERT_FALSE(wrong_key);
    EXPECT_NE(wrong_key.error().find("lockReadonly"), std::string::npos);
    EXPECT_FALSE(fs::exists(in.settings));

    // A version "folder" that is a file cannot hold ClientSettings.
    write_text(in.box.root / "file-install", "x");
    auto r = flags::apply_flags(environment(), in.box.root / "file-install", Json::object(), app::TargetMode::ClientSettings, false);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed creating ClientSettings folder: ")) << r.error();

    // A folder where the flag file should be: the copy fails silently, the write reports.
    fs::create_directories(in.settings / "sub");
    r = flags::apply_flags(environment(), in.version, Json::object(), app::TargetMode::ClientSettings, false);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed writing ClientAppSettings.json: ")) << r.error();
    // Clears the obstacle so that the next case gets past the settings file and fails at the
    // cache.
    fs::remove_all(in.settings);

    // The settings file is written before the cache, so a cache that cannot be written gives an
    // error after the settings have already changed; they are not rolled back.
    fs::create_directories(in.ixp / "sub");
    r = flags::apply_flags(environment(), in.version, parse(R"({"A": 1})"), app::TargetMode::ClientAndIxp, false);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed writing IxpSettings.json: ")) << r.error();
    EXPECT_EQ(read_text(in.settings), "{\n  \"A\": 1\n}");  // earlier steps stay
}

// The snapshot is best effort: when it cannot be stored, the apply still replaces the file and
// says so with a null backup path.
TEST(ApplyFlags, SnapshotFailureDoesNotStopTheApply) {
    Install in;
    write_text(in.settings, R"({"Mine": true})");
    // `backups` cannot exist while a file holds its name.
    fs::remove_all(in.backups);
    write_text(in.backups, "not a folder");
    auto r = in.apply(R"({"A": 1})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->find("backupPath")->is_null());
    EXPECT_EQ(read_text(in.settings), "{\n  \"A\": 1\n}");
}

TEST(ActiveFlags, Read) {
    Install in;
    // Takes the folder as a parameter because the test also reads from an installation that does
    // not exist.
    auto read = [&](const fs::path& v) { return call("read_active_flags", {{"versionDir", path_json(v)}}); };
    auto r = read(in.version);
    ASSERT_TRUE(r) << r.error();
    // No flag file, and below no installation at all, both read as an empty object and not as an
    // error.
    EXPECT_EQ(*r, Json::object());
    r = read(in.box.root / "missing-install");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, Json::object());

    struct Case {
        const char* file;
        // The first case also shows that keys are sorted, the last duplicate wins and 2.0 is not
        // shortened to 2.
        const char* answer;  // compact JSON, or the error (or its prefix, ending in ": ")
    } cases[] = {
        {R"({"b": 1, "A": 2.0, "b": "last"})", R"({"A":2.0,"b":"last"})"},
        {"[1, 2]", "ClientAppSettings.json root must be a JSON object"},
        {"\"text\"", "ClientAppSettings.json root must be a JSON object"},
        {"{\"a\": ", "Invalid ClientAppSettings.json: "},
        {"", "Invalid ClientAppSettings.json: "},
    };
    for (const auto& c : cases) {
        write_text(in.settings, c.file);
        r = read(in.version);
        // Folds success and failure into one string, so an unexpected error shows up as text in
        // the comparison.
        std::string got = r ? to_compact_json(*r) : r.error();
        // A prefix case also requires some text after the colon, since the parser's own detail is
        // not fixed here but must not be missing.
        if (std::string_view(c.answer).ends_with(": "))
            EXPECT_TRUE(got.starts_with(c.answer) && got.size() > std::strlen(c.answer)) << c.file << " -> " << got;
        else
            EXPECT_EQ(got, c.answer) << c.file;
    }
    // A folder in the file's place exists but cannot be read, which is an error, unlike a file
    // that is simply absent.
    fs::remove(in.settings);
    fs::create_directories(in.settings);
    r = read(in.version);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed reading flags: ")) << r.error();
}

// Some editors save JSON with a UTF-8 byte-order mark; the flag files, snapshots and packs they
// touch still read as what they are.
TEST(FlagFiles, LeadingByteOrderMarkIsSkipped) {
    Install in;
    const std::string bom = "\xEF\xBB\xBF";
    write_text(in.settings, bom + R"({"B": 2, "A": true})");
    auto active = call("read_active_flags", "{\"versionDir\": " + json_path(in.version) + "}");
    ASSERT_TRUE(active) << active.error();
    EXPECT_EQ(to_compact_json(*active), R"({"A":true,"B":2})");
    auto installs = call("scan_roblox_installs");
    ASSERT_TRUE(installs) << installs.error();
    // One installation is expected, and its flag count comes from parsing the same marked file.
    ASSERT_EQ(installs->as_array().size(), 1u);
    EXPECT_EQ(*installs->as_array()[0].find("activeFlagCount"), Json(2));

    // Written by hand with a different form of time in its name; the listing must still accept it
    // and count its flags.
    write_text(in.backups / "ClientAppSettings_19990101-000000.json", bom + R"({"C": 3})");
    auto listed = call("list_backups");
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->as_array().size(), 1u);
    EXPECT_EQ(*listed->as_array()[0].find("flagCount"), Json(1));
    auto restored = call("restore_backup", "{\"backupPath\": " + json_path(in.backups / "ClientAppSettings_19990101-000000.json") +
                                               ", \"versionDir\": " + json_path(in.version) +
                                               ", \"targetMode\": \"client_settings\", \"lockReadonly\": false}");
    ASSERT_TRUE(restored) << restored.error();
    // Restoring writes the flags out afresh, so the mark is gone and the usual layout is back.
    EXPECT_EQ(read_text(in.settings), "{\n  \"C\": 3\n}");

    write_text(in.box.data_dir() / "packs/bom.json",
               bom + R"({"id": "bom", "name": "Marked", "tag": "", "description": "", "flags": {"X": 1}, "updatedAt": 5})");
    auto packs = call("list_flag_packs");
    ASSERT_TRUE(packs) << packs.error();
    ASSERT_EQ(packs->as_array().size(), 1u);
    EXPECT_EQ(packs->as_array()[0].find("name")->as_string(), "Marked");

    // Only a leading mark is skipped; one anywhere else is still not JSON.
    write_text(in.settings, R"({"A": 1})" + bom);
    EXPECT_FALSE(call("read_active_flags", "{\"versionDir\": " + json_path(in.version) + "}"));
}

TEST(ActiveFlags, ResetDeletesTheLockedFileAndUnlocksTheCache) {
    Install in;
    ASSERT_TRUE(in.apply(R"({"A": 1})", "client_and_ixp", true));
    auto r = call("reset_active_flags", {{"versionDir", path_json(in.version)}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, Json("Cleared active ClientAppSettings.json and unlocked read-only flags."));
    EXPECT_FALSE(fs::exists(in.settings));
    EXPECT_EQ(read_text(in.ixp), "{\n  \"A\": 1\n}");
    EXPECT_FALSE(read_only(in.ixp));
    // The file may hold another tool's flags the player has nowhere else: a snapshot is kept.
    auto names = in.backup_names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with("ClientAppSettings_")) << names[0];
    EXPECT_EQ(read_text(in.backups / names[0]), "{\n  \"A\": 1\n}");

    // No flag file, even no installation: the cache is still unlocked.
    ASSERT_TRUE(platform::set_read_only(in.ixp, true));
    r = call("reset_active_flags", {{"versionDir", path_json(in.box.root / "gone")}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_FALSE(read_only(in.ixp));
}

TEST(ActiveFlags, ResetKeepsTheFileWhenNoSnapshotCanBeTaken) {
    Install in;
    write_text(in.settings, R"({"FromAnotherTool": true})");
    // `backups` cannot exist while a file holds its name.
    fs::remove_all(in.backups);
    write_text(in.backups, "not a folder");
    auto r = call("reset_active_flags", {{"versionDir", path_json(in.version)}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Failed saving a snapshot of ClientAppSettings.json, so it was not cleared.");
    EXPECT_EQ(read_text(in.settings), R"({"FromAnotherTool": true})");
}

// A reset that cannot delete the settings file must report it with its own prefix instead of
// claiming success.
TEST(ActiveFlags, ResetReportsAFileThatCannotBeRemoved) {
    Install in;
    fs::create_directories(in.settings / "sub");  // a non-empty folder cannot be removed as a file
    auto r = call("reset_active_flags", {{"versionDir", path_json(in.version)}});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed removing ClientAppSettings.json: ")) << r.error();
}
