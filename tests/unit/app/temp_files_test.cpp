// Whole-file writes and the leftovers of ended ones: the program removes only its own temporary
// files, by their one distinctive name, and only in folders it owns.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include "app/dialogs.hpp"
#include "core/base64.hpp"
#include "platform/fs.hpp"
#include "platform/processes.hpp"
#include "platform/temp_files.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::test;

namespace {

// Process ids above any system's limit: such a writer has surely ended.
constexpr std::uint32_t kEnded = 2147483600;

// Names that look like temporary files but are not the program's own: a user's files, and the
// undotted and older forms that earlier versions wrote.
const char* const kLookAlikes[] = {
    "budget.tmp-2024-12",
    "archive.tar.tmp-99999-1",
    "boss.tmp-2147483600-2",
    "settings.json.tmp-2147483600-0",
    ".settings.json.tmp-2147483600-0",
    "settings.json.kestrel-tmp-2147483600-0",
};

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

TEST(TempFiles, OnlyTheOwnDottedFormNamesAWriter) {
    struct Case {
        std::string name;
        std::optional<std::uint32_t> owner;
    } cases[] = {
        {platform::temp_name("settings.json", 1234, 0), 1234},
        {platform::temp_name("a", 4294967295u, 4294967295u), 4294967295u},
        {".settings.json.kestrel-tmp-1234-7", 1234},
        {". .kestrel-tmp-1-1", 1},
        {"settings.json.kestrel-tmp-1234-7", std::nullopt},  // undotted
        {".kestrel-tmp-1234-7", std::nullopt},               // no name before the marker
        {"..kestrel-tmp-1234-7", std::nullopt},
        {".x.kestrel-tmp-0-1", std::nullopt},
        {".x.kestrel-tmp-4294967296-1", std::nullopt},
        {".x.kestrel-tmp-12a-1", std::nullopt},
        {".x.kestrel-tmp-12-", std::nullopt},
        {".x.kestrel-tmp-12-1x", std::nullopt},
        {".x.kestrel-tmp--12-1", std::nullopt},
        {".x.kestrel-tmp-12", std::nullopt},
        {".x.kestrel-tmp-1-2-3", std::nullopt},
        {"budget.tmp-2024-12", std::nullopt},
        {"archive.tar.tmp-99999-1", std::nullopt},
        {".settings.json.tmp-1234-0", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::temp_file_owner(c.name), c.owner) << c.name;

    // The name a write really uses is that form, with this process as its writer.
    const fs::path tmp = platform::temp_path_for(fs::path("dir") / "file.json");
    EXPECT_EQ(tmp.parent_path(), fs::path("dir"));
    const std::string name = platform::path_text(tmp.filename());
    EXPECT_TRUE(name.starts_with(".file.json.")) << name;
    EXPECT_EQ(platform::temp_file_owner(name), platform::current_process_id()) << name;
}

TEST(TempFiles, LeftoversGoOnlyFromTheProgramsOwnFolders) {
    for (auto owner : {platform::FolderOwner::Program, platform::FolderOwner::User}) {
        const bool ours = owner == platform::FolderOwner::Program;
        SCOPED_TRACE(ours ? "program folder" : "user folder");
        TempDir dir;
        const std::string stale = platform::temp_name("x.json", kEnded, 3);
        const std::string live = platform::temp_name("x.json", platform::current_process_id(), 1000);
        write_text(dir / stale, "left");
        write_text(dir / live, "being written");
        for (const char* name : kLookAlikes) write_text(dir / name, "user's");
        ASSERT_TRUE(platform::write_file_atomic(dir / "x.json", "{}", owner));
        EXPECT_EQ(read_text(dir / "x.json"), "{}");
        EXPECT_EQ(present(dir / stale), !ours);
        EXPECT_TRUE(present(dir / live));
        for (const char* name : kLookAlikes) EXPECT_EQ(read_text(dir / name), "user's") << name;
    }
}

// The folder picked for an export is the user's: nothing in it goes, whatever its name.
TEST(TempFiles, ExportLeavesThePickedFolderAlone) {
    Sandbox box;
    const fs::path folder = box.root / "exports";
    fs::create_directories(folder);
    for (const char* name : kLookAlikes) write_text(folder / name, "user's");
    const std::string own_looking = platform::temp_name("pack.json", kEnded, 0);
    write_text(folder / own_looking, "user's");
    app::ScriptedDialogs dialogs;
    dialogs.push(Json(platform::path_text(folder / "pack.json")));
    app::Context ctx = context(&dialogs);
    auto r = call("export_flag_pack", R"({"name": "p", "flags": {"A": 1}})", &ctx);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_text(folder / "pack.json"), "{\n  \"A\": 1\n}");
    for (const char* name : kLookAlikes) EXPECT_EQ(read_text(folder / name), "user's") << name;
    EXPECT_EQ(read_text(folder / own_looking), "user's");
}

#ifndef _WIN32
// A write killed halfway leaves its temporary file in the folder the player picked, which is
// never swept: the next start of the program removes that one file, from its own record, and
// nothing else of the folder.
TEST(TempFiles, AnExportKilledHalfwayLeavesNothingAfterTheNextStart) {
    Sandbox box;
    const fs::path folder = box.root / "exports";
    fs::create_directories(folder);
    const std::string own_looking = platform::temp_name("pack.json", kEnded, 0);
    write_text(folder / own_looking, "user's");
    auto temp_files = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            if (platform::temp_file_owner(platform::path_text(e.path().filename()))) names.push_back(e.path().filename());
        return names;
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The page's first call at the start, then an export whose file outgrows what the
        // process may write: the system ends it there (SIGXFSZ), as a kill would.
        (void)call("load_app_settings");
        const rlimit limit{1u << 20, 1u << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        app::ScriptedDialogs dialogs;
        dialogs.push(Json(platform::path_text(folder / "pack.json")));
        app::Context ctx = context(&dialogs);
        Json::Object flags;
        for (int i = 0; i < 40000; ++i) flags.emplace_back("FFlagPadding" + std::to_string(i), Json(std::string(40, 'x')));
        (void)call("export_flag_pack", Json::Object{{"name", Json("p")}, {"flags", Json(std::move(flags))}}, &ctx);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    ASSERT_EQ(temp_files().size(), 2u);  // the user's look-alike and what the kill left

    (void)call("load_app_settings");  // the next start
    EXPECT_EQ(temp_files(), std::vector<std::string>{own_looking});
    EXPECT_EQ(read_text(folder / own_looking), "user's");
    EXPECT_FALSE(fs::exists(folder / "pack.json"));
}
#endif

// A mod category holds the user's files under any name: a look-alike is listed and kept.
TEST(TempFiles, ModCategoryKeepsLookAlikes) {
    Sandbox box;
    ASSERT_TRUE(call("list_mods"));
    const fs::path sounds = box.data_dir() / "mods" / "Sounds";
    write_text(sounds / "boss.tmp-2147483600-2", "boss music");
    const std::string stale = platform::temp_name("death.ogg", kEnded, 0);
    write_text(sounds / stale, "cut short");
    auto saved = call("save_mod_bytes", {{"category", Json("Sounds")},
                                         {"relPath", Json("death.ogg")},
                                         {"dataBase64", Json(base64_encode("OggS ouch"))},
                                         {"replaceCategory", false}});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(read_text(sounds / "boss.tmp-2147483600-2"), "boss music");
    EXPECT_FALSE(present(sounds / stale));
    auto listed = call("list_mod_files", R"({"category": "Sounds"})");
    ASSERT_TRUE(listed) << listed.error();
    std::vector<std::string> names;
    for (const auto& f : listed->as_array()) names.push_back(f.find("relPath")->as_string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"boss.tmp-2147483600-2", "death.ogg"}));
}
