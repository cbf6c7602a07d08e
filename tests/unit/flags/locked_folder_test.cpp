// A game's settings folder that refuses new files while the flag file in it stays writable: the
// file is written in place, after its snapshot, as writing into the file would.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "flags_fixture.hpp"

using namespace kestrel;
using namespace kestrel::test;

#ifndef _WIN32

namespace {

// Makes a folder refuse new entries for the scope. An ordinary user gets mode 0555; root passes
// every permission check, so for root the folder is made immutable instead, which binds root too
// (where the file system and the process's capabilities allow it; `why_not` says otherwise).
class LockedFolder {
public:
    explicit LockedFolder(const fs::path& folder) : folder_(folder) {
        if (::geteuid() != 0) {
            fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
            locked_ = true;
            return;
        }
        fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) {
            why_not_ = std::string("cannot read the folder's attributes: ") + std::strerror(errno);
            return;
        }
        flags |= FS_IMMUTABLE_FL;
        if (::ioctl(fd_, FS_IOC_SETFLAGS, &flags) != 0) {
            why_not_ = std::string("cannot make the folder immutable: ") + std::strerror(errno);
            return;
        }
        immutable_ = locked_ = true;
    }
    ~LockedFolder() {
        if (immutable_) {
            int flags = 0;
            if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                (void)::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
            }
        } else if (locked_) {
            fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
    bool locked() const { return locked_; }
    const std::string& why_not() const { return why_not_; }

private:
    fs::path folder_;
    int fd_ = -1;
    bool locked_ = false, immutable_ = false;
    std::string why_not_;
};

}  // namespace

TEST(ApplyFlags, LockedFolderWithAWritableFileIsWrittenInPlace) {
    struct Case {
        const char* name;
        bool file_exists;
        bool locked_before;  // the file was left read-only by an earlier apply
        bool lock;
    } cases[] = {
        {"writable file", true, false, false},
        {"read-only file, locked again", true, true, true},
        {"no file to write into", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install in;
        const fs::path folder = in.settings.parent_path();
        fs::create_directories(folder);
        if (c.file_exists) {
            write_text(in.settings, R"({"Old": 1})");
            fs::permissions(in.settings, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                             fs::perms::group_write | fs::perms::others_read |
                                             fs::perms::others_write);
            if (c.locked_before) {
                ASSERT_TRUE(platform::set_read_only(in.settings, true));
            }
        }
        const auto mode = fs::status(in.settings).permissions();
        LockedFolder lock(folder);
        if (!lock.locked()) {
            GTEST_SKIP() << lock.why_not();
        }
        auto r = in.apply(R"({"New": 2})", "client_settings", c.lock);
        if (!c.file_exists) {
            ASSERT_FALSE(r);
            EXPECT_TRUE(r.error().starts_with("Failed writing ClientAppSettings.json: ")) << r.error();
            EXPECT_FALSE(fs::exists(in.settings));
            continue;
        }
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(read_text(in.settings), "{\n  \"New\": 2\n}");
        EXPECT_EQ(read_only(in.settings), c.lock);
        if (!c.lock) {
            EXPECT_EQ(fs::status(in.settings).permissions(), mode);
        }
        // The old content was snapshotted before it was overwritten.
        ASSERT_FALSE(r->find("backupPath")->is_null());
        EXPECT_EQ(read_text(platform::path_from_text(r->find("backupPath")->as_string())), R"({"Old": 1})");
        // Nothing new appeared in the locked folder.
        std::vector<fs::path> entries(fs::directory_iterator(folder), fs::directory_iterator{});
        EXPECT_EQ(entries, std::vector<fs::path>{in.settings});
    }
}

#endif
