// The folder listing that gives every entry's kind, size and time in one pass over the folder.
// Run on Linux and under Wine, where the links are Unix symbolic links that Wine shows as reparse
// points.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>

#include "platform/fs.hpp"
#include "support/links.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::test;
using platform::EntryKind;
using namespace std::chrono;

namespace {

// Past 4 GiB, so that the high half of a size counts.
constexpr std::uintmax_t kLarge = (std::uintmax_t{5} << 30) + 7;

// A file of `size` bytes of which only the last is written: sparse where the system allows it.
void write_sized(const fs::path& p, std::uintmax_t size) {
    std::ofstream out(p, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(size - 1));
    out.put('x');
    out.close();
    ASSERT_TRUE(out) << platform::path_text(p);
}

fs::file_time_type at(sys_seconds t) { return file_clock::from_sys(t); }

std::map<std::string, platform::FolderEntry> by_name(const std::vector<platform::FolderEntry>& entries) {
    std::map<std::string, platform::FolderEntry> out;
    for (const auto& e : entries) {
        const std::string name = platform::path_text(e.name);
        EXPECT_TRUE(out.emplace(name, e).second) << "listed twice: " << name;
    }
    return out;
}

}  // namespace

TEST(PlatformListFolder, KindsSizesAndTimesOfEveryEntry) {
    TempDir root;
    TempDir outside;
    const std::string unicode_name = "Ünïcode ✓.txt";
    const std::string target_text = "what the file link leads to";
    write_text(outside / "target.txt", target_text);
    fs::create_directories(outside / "Fonts");
    write_text(root / "empty.txt", "");
    write_text(root / "player.log", std::string(70000, 'x'));
    write_sized(root / "large.bin", kLarge);
    write_text(root.path() / platform::path_from_text(unicode_name), "h\xC3\xA9llo");
    write_text(root / "sub/inner/deep.txt", "below the listed folder");
    Status folder_link = make_folder_link(outside / "Fonts", root / "folder link");
    ASSERT_TRUE(folder_link) << folder_link.error();
    Status file_link = make_file_link(outside / "target.txt", root / "file link");
    ASSERT_TRUE(file_link) << file_link.error();
    // Whole seconds, which every system's times hold exactly; the link's target gets a time of
    // its own, which the link must not show.
    const fs::file_time_type written = at(sys_days{2024y / May / 1} + 12h + 34min + 56s);
    const fs::file_time_type target_written = at(sys_days{2020y / January / 2});
    fs::last_write_time(root / "player.log", written);
    fs::last_write_time(outside / "target.txt", target_written);

    // Wine shows a Unix link to a file as that file; the listing sees what entry_kind sees.
    const bool file_link_seen = !running_under_wine();
    const struct {
        std::string name;
        EntryKind kind;
        std::uintmax_t size;
    } cases[] = {
        {"empty.txt", EntryKind::File, 0},
        {"player.log", EntryKind::File, 70000},
        {"large.bin", EntryKind::File, kLarge},
        {unicode_name, EntryKind::File, 6},
        {"sub", EntryKind::Folder, 0},
        {"folder link", EntryKind::Link, 0},
        {"file link", file_link_seen ? EntryKind::Link : EntryKind::File, file_link_seen ? 0 : target_text.size()},
    };
    auto listed = platform::list_folder(root.path());
    ASSERT_TRUE(listed) << listed.error();
    const auto entries = by_name(*listed);
    // Nothing else: neither "." and ".." nor what lies below "sub".
    EXPECT_EQ(entries.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto it = entries.find(c.name);
        ASSERT_NE(it, entries.end());
        const platform::FolderEntry& e = it->second;
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(platform::entry_kind(root.path() / e.name), c.kind);
        EXPECT_EQ(e.size, c.size);
        if (!c.name.ends_with(" link")) {
            // The library's own time of the entry, to the second (its precision on Windows).
            const fs::file_time_type library = fs::last_write_time(root.path() / e.name);
            EXPECT_EQ(floor<seconds>(e.modified), floor<seconds>(library));
        }
    }
    EXPECT_EQ(entries.at("player.log").modified, written);
    // A link's time is its own, not that of the file it leads to.
    if (file_link_seen) {
        EXPECT_NE(entries.at("file link").modified, target_written);
    }
}

TEST(PlatformListFolder, WhatCanBeListed) {
    TempDir root;
    TempDir outside;
    write_text(root / "file.txt", "not a folder");
    fs::create_directories(root / "empty");
    write_text(outside / "Fonts/Body.ttf", "body");
    Status link = make_folder_link(outside / "Fonts", root / "linked");
    ASSERT_TRUE(link) << link.error();

    const struct {
        const char* rel;
        bool listed;
        std::vector<std::string> names;
    } cases[] = {
        {"missing", false, {}},
        {"missing/below", false, {}},
        {"file.txt", false, {}},
        {"empty", true, {}},
        {"linked", true, {"Body.ttf"}},  // the folder itself may be a link: it is followed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rel);
        auto listed = platform::list_folder(root / c.rel);
        ASSERT_EQ(static_cast<bool>(listed), c.listed);
        if (!listed) {
            EXPECT_FALSE(listed.error().empty());
            continue;
        }
        std::vector<std::string> names;
        for (const auto& e : *listed) names.push_back(platform::path_text(e.name));
        EXPECT_EQ(names, c.names);
    }
}
