// The platform's own link test and the tree removal built on it. Run on Linux and under Wine,
// where the links are Unix symbolic links that Wine shows as reparse points (the C++ library
// there sees plain folders and follows them).
#include <gtest/gtest.h>

#include "platform/fs.hpp"
#include "platform/temp_files.hpp"
#include "support/links.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::test;
using platform::EntryKind;

namespace {

struct Place {
    TempDir root;
    TempDir outside;
    Place() {
        write_text(outside / "Fonts/Body.ttf", "body");
        write_text(outside / "Fonts/Title.otf", "title");
        write_text(root / "file.txt", "ours");
        fs::create_directories(root / "folder/inner");
        write_text(root / "folder/inner/deep.txt", "ours too");
        Status out = make_folder_link(outside / "Fonts", root / "folder/linked");
        EXPECT_TRUE(out) << out.error();
        Status back = make_folder_link(root.path(), root / "folder/loop");
        EXPECT_TRUE(back) << back.error();
    }
    bool outside_whole() const {
        return read_text(outside / "Fonts/Body.ttf") == "body" && read_text(outside / "Fonts/Title.otf") == "title";
    }
};

}  // namespace

TEST(PlatformLinks, EntryKinds) {
    Place place;
    const struct {
        const char* rel;
        EntryKind kind;
    } cases[] = {
        {"file.txt", EntryKind::File},
        {"folder", EntryKind::Folder},
        {"folder/linked", EntryKind::Link},
        {"folder/loop", EntryKind::Link},
        {"folder/linked/Body.ttf", EntryKind::File},  // through a link: the file it leads to
        {"missing", EntryKind::Missing},
        {"missing/below", EntryKind::Missing},
        {"file.txt/below", EntryKind::Missing},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::entry_kind(place.root / c.rel), c.kind) << c.rel;
        EXPECT_EQ(platform::is_link(place.root / c.rel), c.kind == EntryKind::Link) << c.rel;
    }
}

TEST(PlatformLinks, LinkTargetNamesTheFolder) {
    Place place;
    auto target = platform::link_target(place.root / "folder/linked");
    ASSERT_TRUE(target) << target.error();
    EXPECT_TRUE(fs::equivalent(*target, place.outside / "Fonts")) << platform::path_text(*target);
    EXPECT_FALSE(platform::link_target(place.root / "folder"));
    EXPECT_FALSE(platform::link_target(place.root / "missing"));
}

// Removing a tree removes links as links: the folders they lead to, and the tree they loop back
// into, keep everything.
TEST(PlatformLinks, RemoveTreeNeverFollowsALink) {
    const struct {
        const char* what;
        const char* rel;
    } cases[] = {
        {"a folder holding a link out and a link back", "folder"},
        {"a link out, alone", "folder/linked"},
        {"a link back to the top, alone", "folder/loop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Place place;
        Status removed = platform::remove_tree(place.root / c.rel);
        EXPECT_TRUE(place.outside_whole());
        EXPECT_EQ(read_text(place.root / "file.txt"), "ours");
        if (running_under_wine()) {
            // Wine cannot take a Unix link away through Windows' calls: the removal reports that
            // and leaves the link, whose folder stays whole.
            if (!removed) {
                EXPECT_TRUE(platform::is_link(place.root / "folder/linked"));
            }
        } else {
            EXPECT_TRUE(removed) << removed.error();
            EXPECT_EQ(platform::entry_kind(place.root / c.rel), EntryKind::Missing);
        }
    }
}

TEST(PlatformLinks, RemoveTreeOfWhatIsNotThere) {
    TempDir root;
    EXPECT_TRUE(platform::remove_tree(root / "missing"));
    EXPECT_TRUE(platform::remove_tree(root / "missing/below"));
    write_text(root / "plain.txt", "x");
    EXPECT_TRUE(platform::remove_tree(root / "plain.txt"));
    EXPECT_EQ(platform::entry_kind(root / "plain.txt"), EntryKind::Missing);
}

// A write into a linked folder lands in the folder the link names, and its temporary file does
// not stay behind on either side.
TEST(PlatformLinks, WriteThroughALinkedFolder) {
    Place place;
    ASSERT_TRUE(platform::write_file_atomic(place.root / "folder/linked/Body.ttf", "new body"));
    EXPECT_EQ(read_text(place.outside / "Fonts/Body.ttf"), "new body");
    EXPECT_TRUE(platform::is_link(place.root / "folder/linked"));
    std::error_code ec;
    for (fs::directory_iterator it(place.outside / "Fonts", ec), end; !ec && it != end; it.increment(ec))
        EXPECT_EQ(platform::path_text(it->path().filename()).find(".tmp-"), std::string::npos);
}
