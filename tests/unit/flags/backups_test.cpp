/*
 * Checks how snapshots of overwritten settings files are listed and put back. The tests plant
 * files with chosen names, contents and modification times in a sandboxed installation, then run
 * the commands by name through call(), some also reading flags::list_backups directly. The
 * commands get no reference to the Install object, so each test builds it first and keeps it alive
 * to the end. The restore test chains the steps: apply makes a snapshot, restore consumes it and
 * makes another of what it overwrites.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "flags/backups.hpp"
#include "flags_fixture.hpp"

using namespace kestrel;
using namespace kestrel::test;

namespace {

// file_clock has an epoch of its own, so Unix seconds go through system_clock and from_sys instead
// of being used as a raw count.
void set_mtime(const fs::path& p, std::int64_t epoch_seconds) {
    auto sys = std::chrono::system_clock::time_point(std::chrono::seconds(epoch_seconds));
    fs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
}

}  // namespace

TEST(Backups, ListsTheNewestTwelve) {
    Install in;
    // Written oldest last, so the folder order is not the time order.
    for (int i = 0; i < 15; ++i) {
        fs::path p = in.backups / ("ClientAppSettings_" + std::to_string(100 + i) + ".json");
        write_text(p, "{}");
        // 7919 leaves 14 when divided by 15, so i = 0, 1, 2 gives minutes 0, 14, 13 and so on down
        // to 1. Each minute from 0 to 14 occurs once, which keeps the times distinct for the
        // strict comparison below.
        set_mtime(p, 1600000000 + (i * 7919) % 15 * 60);
    }
    auto r = call("list_backups");
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->as_array().size(), 12u);
    // Starts at the largest value so the first entry passes. After the loop it holds the time of
    // the last, and so oldest, listed entry.
    std::uint64_t previous = UINT64_MAX;
    for (const auto& e : r->as_array()) {
        auto t = *e.find("modifiedEpoch")->to_uint64();
        EXPECT_LT(t, previous);
        previous = t;
    }
    // Fifteen files sit at minutes 0 to 14. The newest twelve are minutes 14 down to 3, so the
    // front is 1600000840 and the last 1600000180.
    EXPECT_EQ(*r->as_array().front().find("modifiedEpoch"), Json(1600000000 + 14 * 60));
    EXPECT_EQ(previous, 1600000000u + 3 * 60);  // the three oldest are left out
    EXPECT_EQ(flags::list_backups(environment()).size(), 12u);
}

TEST(Backups, EntryFieldsKindsAndWhatIsLeftOut) {
    Install in;
    // The kind follows the exact spelling of the name's start: lower-case "ixpsettings" falls to
    // the default kind, as does a name with neither prefix. Content never hides a file: an array
    // or broken JSON is listed with 0 flags. A repeated key counts once, so a, b, a gives 2.
    struct Case {
        const char* name;
        const char* content;
        const char* kind;  // nullptr: not listed
        std::uint64_t flags;
    } cases[] = {
        {"IxpSettings_1700000000.json", R"({"a": 1, "b": 2})", "IXP Cache", 2},
        {"IxpSettings_1700000000_2.json", R"({"a": 1})", "IXP Cache", 1},
        {"ClientAppSettings_1700000000_3.json", R"({"a": 1, "b": 2, "a": 3})", "ClientAppSettings", 2},
        {"ixpsettings_1700000001.json", "{}", "ClientAppSettings", 0},
        {"dropped-in.json", "[1, 2, 3]", "ClientAppSettings", 0},
        {"broken.json", "{\"a\":", "ClientAppSettings", 0},
        {"capitals.JSON", R"({"a": 1})", nullptr, 0},
        {"notes.txt", R"({"a": 1})", nullptr, 0},
        {".json", R"({"a": 1})", nullptr, 0},
    };
    std::int64_t t = 1650000000;
    for (const auto& c : cases) {
        write_text(in.backups / c.name, c.content);
        // Gives each file its own time, 1650000010 for the first case, 1650000020 for the second.
        // The checking loop replays the same steps to know what to expect.
        set_mtime(in.backups / c.name, t += 10);
    }
    // Folders must not be listed, even one whose name ends in .json. The final count of 6 catches
    // them, since the loop looks up only the names in the table.
    fs::create_directories(in.backups / "folder.json");
    fs::create_directories(in.backups / "stock_assets");

    auto r = call("list_backups");
    ASSERT_TRUE(r) << r.error();
    std::map<std::string, Json> listed;
    for (const auto& e : r->as_array()) listed[e.find("fileName")->as_string()] = e;
    t = 1650000000;
    for (const auto& c : cases) {
        // Advanced before the skip for unlisted files, or the expected times would drift from
        // those set above.
        t += 10;
        if (!c.kind) {
            EXPECT_FALSE(listed.contains(c.name)) << c.name;
            continue;
        }
        ASSERT_TRUE(listed.contains(c.name)) << c.name;
        const Json& e = listed[c.name];
        // Comparing the whole text pins the order of the fields as well as their values.
        EXPECT_EQ(to_compact_json(e), std::string("{\"fileName\":\"") + c.name + "\",\"kind\":\"" + c.kind +
                                          "\",\"path\":" + json_path(in.backups / c.name) +
                                          ",\"flagCount\":" + std::to_string(c.flags) +
                                          ",\"modifiedEpoch\":" + std::to_string(t) + "}");
    }
    EXPECT_EQ(listed.size(), 6u);
}

#ifndef _WIN32
// The byte 0xff cannot occur in UTF-8, yet a POSIX file name may hold it. Such a file is dropped
// without failing the listing of its neighbour.
TEST(Backups, NamesThatAreNotUnicodeAreLeftOut) {
    Install in;
    write_text(in.backups / "ClientAppSettings_\xff.json", "{}");
    write_text(in.backups / "ClientAppSettings_1.json", "{}");
    auto listed = flags::list_backups(environment());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].fileName, "ClientAppSettings_1.json");
}
#endif

TEST(Backups, SnapshotKeepsTheSourceTime) {
    Install in;
    write_text(in.settings, R"({"A": 1})");
    set_mtime(in.settings, 1500000000);
    // Applying an empty set overwrites the settings file, which triggers the snapshot. The count
    // of 1 below therefore belongs to the old content, and the time is that of the old file, not
    // of the copying.
    ASSERT_TRUE(in.apply("{}"));
    auto listed = flags::list_backups(environment());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].modifiedEpoch, 1500000000u);
    EXPECT_EQ(listed[0].flagCount, 1u);
    EXPECT_EQ(listed[0].kind, "ClientAppSettings");
}

TEST(Restore, AppliesTheSnapshotAgain) {
    Install in;
    write_text(in.settings, R"({"Z": 1, "Y": 2.50})");
    auto applied = in.apply(R"({"A": 1})");
    ASSERT_TRUE(applied) << applied.error();
    std::string snapshot = applied->find("backupPath")->as_string();

    // Restores into any version folder; the lock argument decides whether the settings file ends
    // up read-only.
    auto restore = [&](std::string_view backup, const fs::path& version, bool lock = false) {
        return call("restore_backup", {{"backupPath", Json(backup)},
                                       {"versionDir", path_json(version)},
                                       {"targetMode", "client_settings"},
                                       {"lockReadonly", lock}});
    };
    auto r = restore(snapshot, in.version, true);
    ASSERT_TRUE(r) << r.error();
    // Rewritten in the system's format, not copied; the overwritten file got its own snapshot.
    EXPECT_EQ(read_text(in.settings), "{\n  \"Y\": 2.50,\n  \"Z\": 1\n}");
    EXPECT_TRUE(read_only(in.settings));
    ASSERT_TRUE(r->find("backupPath")->is_string());
    EXPECT_NE(r->find("backupPath")->as_string(), snapshot);
    EXPECT_EQ(read_text(platform::path_from_text(r->find("backupPath")->as_string())), "{\n  \"A\": 1\n}");
    // The snapshot restored from keeps its original bytes, unsorted and on one line, so it can be
    // restored again.
    EXPECT_EQ(read_text(platform::path_from_text(snapshot)), R"({"Z": 1, "Y": 2.50})");
    EXPECT_EQ(*r->find("appliedCount"), Json(2));

    // Any file will do, an empty object writes {}.
    write_text(in.box.root / "elsewhere.txt", "{}");
    // The settings file is still read-only from the locked restore above, so this also shows that
    // a restore without the lock replaces such a file and leaves it writable.
    r = restore(platform::path_text(in.box.root / "elsewhere.txt"), in.version);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_text(in.settings), "{}");
    EXPECT_FALSE(read_only(in.settings));

    r = restore(snapshot, in.box.root / "uninstalled");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Selected Roblox version directory does not exist.");

    struct Case {
        std::string path;
        const char* content;  // nullptr: leave the path as it is
        const char* error;    // exact, or a prefix ending in ": "
    } cases[] = {
        {platform::path_text(in.box.root / "none.json"), nullptr, "Backup snapshot not found."},
        {"", nullptr, "Backup snapshot not found."},
        {platform::path_text(in.box.root / "array.json"), "[]", "Backup root is not a JSON object."},
        {platform::path_text(in.box.root / "bad.json"), "{,}", "Backup JSON invalid: "},
        {platform::path_text(in.backups), nullptr, "Failed reading backup: "},
    };
    for (const auto& c : cases) {
        if (c.content) write_text(platform::path_from_text(c.path), c.content);
        r = restore(c.path, in.version);
        ASSERT_FALSE(r) << c.path;
        // Where a parser or system message follows the prefix, only the prefix is compared, as
        // that wording can vary.
        if (std::string_view(c.error).ends_with(": "))
            EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
        else
            EXPECT_EQ(r.error(), c.error);
    }
    // Still the content of the last successful restore: none of the failures touched the settings
    // file.
    EXPECT_EQ(read_text(in.settings), "{}");
}
