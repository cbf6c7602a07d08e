// open_local_folder: the folder is made when missing, and the desktop's file manager is started
// on it without being waited for. A recording stand-in takes the file manager's place.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "app/window_commands.hpp"
#include "platform/desktop.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::test;

namespace {

TEST(OpenFolder, OpenerCommandLine) {
#ifdef _WIN32
    auto opener = platform::folder_opener("C:\\Users\\Ana B\\AppData\\Roaming\\KestrelClient");
    // The system's own, by its full path in the Windows folder.
    wchar_t windows[MAX_PATH];
    UINT n = ::GetWindowsDirectoryW(windows, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(opener.program, fs::path(std::wstring(windows, n)) / L"explorer.exe");
    ASSERT_EQ(opener.args.size(), 1u);
    EXPECT_EQ(platform::windows_command_line("explorer", opener.args),
              "explorer \"C:\\Users\\Ana B\\AppData\\Roaming\\KestrelClient\"");
    // A trailing backslash must not swallow the closing quote.
    opener = platform::folder_opener("C:\\Program Files\\");
    EXPECT_EQ(platform::windows_command_line("explorer", opener.args), "explorer \"C:\\Program Files\\\\\"");
#else
    auto opener = platform::folder_opener("/home/ana/Kestrel Client");
    EXPECT_EQ(opener.program, fs::path("xdg-open"));
    EXPECT_EQ(opener.args, (std::vector<std::string>{"/home/ana/Kestrel Client"}));
    // Relative text is made absolute, so "-x" or "https:x" can only name a file.
    for (const char* text : {"--help", "https://example.invalid/"}) {
        auto o = platform::folder_opener(text);
        ASSERT_EQ(o.args.size(), 1u);
        EXPECT_EQ(o.args[0].front(), '/') << text;
    }
#endif
}

// Puts a recording program in the file manager's place for the scope of a test.
class FakeOpener {
public:
    FakeOpener()
        : record_(dir_ / "record.bin"),
          env_record_("KESTREL_FAKE_PS_RECORD", platform::path_text(record_)) {
        fs::path fake = exe_dir() / "fakebin" / fs::path(std::string("powershell") + kExe);
#ifdef _WIN32
        // Windows starts the file manager by its full path only; the test hook names the stand-in.
        placed_ = dir_ / "explorer.exe";
        platform::set_file_manager_for_tests(placed_);
#else
        fs::create_directories(dir_ / "bin");
        placed_ = dir_ / "bin" / "xdg-open";
        path_.emplace("PATH", platform::path_text(dir_ / "bin") + ":" + platform::env("PATH").value_or(""));
#endif
        fs::copy_file(fake, placed_, fs::copy_options::overwrite_existing);
    }
    ~FakeOpener() {
        std::error_code ec;
#ifdef _WIN32
        platform::set_file_manager_for_tests({});
        // The child may still be closing; the copy beside the tests must not linger.
        for (int i = 0; i < 50 && fs::exists(placed_, ec); ++i) {
            fs::remove(placed_, ec);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
#endif
    }
    // The arguments the stand-in was started with (waits a bounded time: it is not waited for).
    std::vector<std::string> arguments() const {
        for (int i = 0; i < 200; ++i) {
            std::error_code ec;
            if (fs::exists(record_, ec)) return read_record(record_);  // written whole, then renamed into place
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

private:
#ifdef _WIN32
    static constexpr const char* kExe = ".exe";
#else
    static constexpr const char* kExe = "";
#endif
    TempDir dir_;
    fs::path record_;
    ScopedEnv env_record_;
    std::optional<ScopedEnv> path_;
    fs::path placed_;
};

TEST(OpenFolder, MissingFolderIsCreatedThenOpened) {
    FakeOpener opener;
    TempDir root;
    fs::path target = root / "deep/er/Kestrel \xC3\xBC";
    std::string text = platform::path_text(target);
    auto r = call("open_local_folder", {{"path", Json(text)}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->is_null());
    EXPECT_TRUE(fs::is_directory(target));
    auto args = opener.arguments();
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(platform::path_from_text(args[0]), target);
}

TEST(OpenFolder, FileIsHandedToTheOpenerAsItIs) {
    FakeOpener opener;
    TempDir root;
    fs::path file = root / "notes.txt";
    write_text(file, "x");
    auto opened = app::open_local_folder(platform::path_text(file));
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_TRUE(fs::is_regular_file(file));
    auto args = opener.arguments();
    ASSERT_EQ(args.size(), 1u);
    EXPECT_EQ(platform::path_from_text(args[0]), file);
}

TEST(OpenFolder, FolderThatCannotBeMadeIsReported) {
    TempDir root;
    write_text(root / "plain", "a file where a folder would go");
    auto r = app::open_local_folder(platform::path_text(root / "plain/sub"));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Could not create folder: ")) << r.error();
    EXPECT_GT(r.error().size(), std::string("Could not create folder: ").size());
}

TEST(OpenFolder, EmptyPathHasItsOwnMessage) {
    auto r = call("open_local_folder", R"({"path":""})");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No folder path was given.");
}

TEST(OpenFolder, OpenerThatCannotStartIsReported) {
#ifdef _WIN32
    GTEST_SKIP() << "explorer is always present on Windows";
#else
    TempDir root;
    TempDir empty_bin;
    ScopedEnv path("PATH", platform::path_text(empty_bin.path()));
    auto r = app::open_local_folder(platform::path_text(root.path()));
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed opening Explorer: ")) << r.error();
#endif
}

}  // namespace
