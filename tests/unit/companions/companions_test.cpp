#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include "app/dialogs.hpp"
#include "app/settings.hpp"
#include "companions/companions.hpp"
#include "companions/watcher.hpp"
#include "platform/arguments.hpp"
#include "platform/fs.hpp"
#include "platform/process_control.hpp"
#include "platform/processes.hpp"
#include "platform/spawn.hpp"
#include "support/test_support.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace kestrel;
using namespace kestrel::test;
using namespace std::chrono_literals;

namespace {

const std::string kExe = platform::native_argument_rules() == platform::ArgumentRules::Windows ? ".exe" : "";

// Waits generously: the machine is shared, and nothing here measures speed.
template <class Pred>
bool eventually(Pred pred, std::chrono::seconds limit = 60s) {
    // The condition is tried before the time is checked, so it is tested at least once. The steady
    // clock keeps a change of the system time from cutting the wait short.
    auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Copies of the stand-in under names of their own, each a different file, and the folder where
// every start leaves one record named by its process id.
struct Stage {
    // The order of the members matters: record_env is built from the path of tools. The started
    // copies inherit the variable from this process.
    Sandbox box;
    TempDir tools;
    ScopedEnv record_env{"KESTREL_COMPANION_RECORD", platform::path_text(tools / "records")};
    Stage() { fs::create_directories(tools / "records"); }

    fs::path companion(const std::string& name) {
        fs::path p = tools / (name + kExe);
        fs::copy_file(tool_path("fake_companion"), p, fs::copy_options::overwrite_existing);
        return p;
    }
    std::vector<fs::path> records() {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(tools / "records"))
            if (e.path().extension().empty()) out.push_back(e.path());
        return out;
    }
    // The working folder the start with this id ran in.
    fs::path folder_of(const fs::path& record) {
        return platform::path_from_text(read_text(record.parent_path() / (record.filename().string() + ".cwd")));
    }
    void save(const std::vector<app::CompanionProgram>& list) {
        app::AppSettings s = app::load_settings(environment());
        s.companions = list;
        ASSERT_TRUE(app::save_settings(environment(), s));
    }
    // Ends what the tests started through the shared set, so no test leaves one behind.
    ~Stage() {
        auto& programs = companions::started_programs();
        std::vector<app::CompanionProgram> all;
        for (const auto& e : app::load_settings(environment()).companions) all.push_back({e.path, e.args, true, true});
        programs.game_ended(box.data_dir(), all, std::chrono::steady_clock::now());
        eventually([&] {
            programs.tick(std::chrono::steady_clock::now());
            return programs.running_ids().empty();
        });
    }
};

// After a failure this gives an empty array, so the caller stops at its own size check instead of
// reading a result that is not there.
Json start_all() {
    auto r = call("start_companions");
    EXPECT_TRUE(r) << r.error();
    return r ? *r : Json::array();
}

std::string outcome(const Json& o) { return o.find("outcome")->as_string(); }

}  // namespace

TEST(Companions, StartedOnceWithItsExactArguments) {
    Stage stage;
    const bool windows = platform::native_argument_rules() == platform::ArgumentRules::Windows;
    // Spaces, quotes and what a shell would take for operators or expansions, each of which
    // must arrive as plain text.
    const std::string args = windows ? R"(--room "two words" say\"hi\" ; && | >out.txt %PATH% "C:\dir\\" "")"
                                     : R"(--room "two words" 'it'\''s' ; && | >out.txt $(id) `id` $HOME "")";
    const std::vector<std::string> expected =
        windows ? std::vector<std::string>{"--room", "two words", "say\"hi\"", ";", "&&", "|", ">out.txt", "%PATH%",
                                           "C:\\dir\\", ""}
                : std::vector<std::string>{"--room", "two words", "it's", ";", "&&", "|", ">out.txt", "$(id)", "`id`",
                                           "$HOME", ""};
    fs::path voice = stage.companion("voice tool");
    fs::path off = stage.companion("switched off");
    // In each entry the first flag asks for closing with the game and the second enables the
    // program.
    stage.save({{platform::path_text(voice), args, false, true}, {platform::path_text(off), "", false, false}});

    Json first = start_all();
    ASSERT_EQ(first.as_array().size(), 1u) << to_compact_json(first);  // the disabled one is not listed
    const Json& o = first.as_array()[0];
    EXPECT_EQ(outcome(o), "started");
    EXPECT_EQ(o.find("name")->as_string(), "voice tool" + kExe);
    ASSERT_TRUE(o.find("pid")->is_number());
    // The command returns once the process is launched, possibly before the copy has written its
    // record, hence the wait.
    ASSERT_TRUE(eventually([&] { return stage.records().size() == 1; }));
    // The compact JSON of a number is just its digits, which is how the record files are named.
    EXPECT_EQ(stage.records()[0].filename().string(), to_compact_json(*o.find("pid")));
    EXPECT_EQ(read_record(stage.records()[0]), expected);

    Json second = start_all();
    ASSERT_EQ(second.as_array().size(), 1u);
    EXPECT_EQ(outcome(second.as_array()[0]), "alreadyRunning");
    EXPECT_TRUE(second.as_array()[0].find("pid")->is_null());
    // Gives a second copy, if one were started by mistake, time to leave its record before the
    // count is checked.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(stage.records().size(), 1u);
}

TEST(Companions, ProgramsThatCannotStartAreNamedWithTheReason) {
    Stage stage;
    fs::path missing = stage.tools / ("gone" + kExe);
    // A folder with a program's name: the path exists but cannot be run.
    fs::path folder = stage.tools / ("a folder" + kExe);
    fs::create_directories(folder);
    fs::path fine = stage.companion("fine");
    std::vector<app::CompanionProgram> list = {{platform::path_text(missing), "", false, true},
                                               {platform::path_text(folder), "", false, true},
                                               {platform::path_text(fine), "", false, true}};
    const bool posix = platform::native_argument_rules() == platform::ArgumentRules::Posix;
    fs::path quoted = stage.companion("open quote");
    // Only the POSIX rules refuse an open quote; under the Windows rules a single quote is an
    // ordinary character, so there this entry would start normally.
    if (posix) list.push_back({platform::path_text(quoted), "--name 'unfinished", false, true});
    stage.save(list);

    Json outcomes = start_all();
    // One outcome for each enabled entry, in the order of the settings, which is why the checks
    // below can go by index.
    ASSERT_EQ(outcomes.as_array().size(), list.size());
    const auto& a = outcomes.as_array();
    EXPECT_EQ(outcome(a[0]), "failed");
    EXPECT_EQ(a[0].find("name")->as_string(), "gone" + kExe);
    // The wording of the reason is left open here; the test only asks that there is one.
    EXPECT_FALSE(a[0].find("error")->as_string().empty());
    EXPECT_EQ(outcome(a[1]), "failed");
    EXPECT_FALSE(a[1].find("error")->as_string().empty());
    EXPECT_EQ(outcome(a[2]), "started") << "one failure does not stop the others";
    if (posix) {
        EXPECT_EQ(outcome(a[3]), "failed");
        EXPECT_EQ(a[3].find("error")->as_string(), "its arguments have an unterminated quote");
    }
}

TEST(Companions, ClosedWhenTheGameEndsOnlyWhenMarkedAndOnlyTheirOwn) {
    Stage stage;
    fs::path marked = stage.companion("marked");
    fs::path unmarked = stage.companion("unmarked");
    fs::path foreign = stage.companion("foreign");
    stage.save({{platform::path_text(marked), "", true, true},
                {platform::path_text(unmarked), "", false, true},
                {platform::path_text(foreign), "", true, true}});

    // Started by someone else before the game: never touched, though its entry is marked, and no
    // reason not to start the entry's own.
    auto other = platform::spawn_detached(foreign, {});
    ASSERT_TRUE(other) << other.error();
    ASSERT_TRUE(eventually([&] { return stage.records().size() == 1; }));

    std::map<std::string, std::uint32_t> pids;
    Json outcomes = start_all();
    for (const auto& o : outcomes.as_array())
        if (outcome(o) == "started") pids[o.find("name")->as_string()] = static_cast<std::uint32_t>(*o.find("pid")->to_uint64());
    ASSERT_EQ(pids.size(), 3u) << to_compact_json(outcomes);
    ASSERT_TRUE(eventually([&] { return stage.records().size() == 4; }));

    std::atomic<bool> game_running{true};
    companions::WatcherOptions options;
    options.interval = 50ms;
    options.close_grace = 1000ms;
    options.source = [&] {
        companions::GameView view;
        view.running = game_running.load();
        return view;
    };
    companions::Watcher watcher(environment(), options);
    std::this_thread::sleep_for(300ms);
    for (const auto& [name, pid] : pids) EXPECT_TRUE(platform::process_exists(pid)) << name << " while the game runs";

    game_running = false;
    EXPECT_TRUE(eventually([&] { return !platform::process_exists(pids["marked" + kExe]); })) << "asked to close";
    EXPECT_TRUE(eventually([&] { return !platform::process_exists(pids["foreign" + kExe]); })) << "ours of that file";
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(platform::process_exists(pids["unmarked" + kExe]));
    EXPECT_TRUE(platform::process_exists(*other));
    platform::terminate_process(*other);
}

// Whether "already running" is decided: by what we started for that entry, never by the program
// file, which two entries may share (one interpreter, two scripts) and the player may run too.
TEST(Companions, EachEntryIsStartedOnceWhateverElseRunsThatProgram) {
    Stage stage;
    fs::path interpreter = stage.companion("python");
    auto players_own = platform::spawn_detached(interpreter, {"notes.py"});
    ASSERT_TRUE(players_own) << players_own.error();
    stage.save({{platform::path_text(interpreter), "voice.py", false, true},
                {platform::path_text(interpreter), "overlay.py", false, true}});

    Json first = start_all();
    ASSERT_EQ(first.as_array().size(), 2u);
    EXPECT_EQ(outcome(first.as_array()[0]), "started") << to_compact_json(first);
    EXPECT_EQ(outcome(first.as_array()[1]), "started") << to_compact_json(first);
    ASSERT_TRUE(eventually([&] { return stage.records().size() == 3; }));

    Json second = start_all();
    for (const auto& o : second.as_array()) {
        EXPECT_EQ(outcome(o), "alreadyRunning") << to_compact_json(second);
        EXPECT_EQ(o.find("error")->as_string(), "the copy started with an earlier game is still running");
    }
    platform::terminate_process(*players_own);
}

// Each runs in its own program's folder, so a tool that keeps files beside itself finds them,
// and nothing is written into ours.
TEST(Companions, StartedInTheirOwnFolder) {
    Stage stage;
    fs::path tool = stage.companion("tool");
    stage.save({{platform::path_text(tool), "", false, true}});
    ASSERT_EQ(outcome(start_all().as_array().at(0)), "started");
    ASSERT_TRUE(eventually([&] { return stage.records().size() == 1; }));
    EXPECT_TRUE(platform::same_file(stage.folder_of(stage.records()[0]), stage.tools.path()));
}

// A batch file would run through the command interpreter, where an argument can run other
// commands: only a program file is started, whatever the list holds.
TEST(Companions, AFileThatIsNoProgramIsRefusedAtStart) {
    Stage stage;
    fs::path batch = stage.tools / "tool.bat";
    write_text(batch, "@echo off\r\necho %1> injected.txt\r\n");
    fs::path script = stage.tools / "notes.txt";
    write_text(script, "not a program");
    stage.save({{platform::path_text(batch), "x\" & echo INJECTED> injected.txt & rem \"", false, true},
                {platform::path_text(script), "", false, true}});
    Json outcomes = start_all();
    ASSERT_EQ(outcomes.as_array().size(), 2u);
    for (const auto& o : outcomes.as_array()) {
        EXPECT_EQ(outcome(o), "failed") << to_compact_json(o);
        EXPECT_EQ(o.find("error")->as_string(), "it is not a program file");
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(fs::exists(stage.tools / "injected.txt"));
}

// A launcher that starts the real program and exits: the real one is still ours, counts as
// running, and is closed with the game.
TEST(Companions, WhatALauncherStartedIsClosedWithTheGame) {
    Stage stage;
    fs::path launcher = stage.companion("Update");
    stage.save({{platform::path_text(launcher), "--processStart chat", true, true}});
    std::uint32_t launcher_pid = 0;
    {
        ScopedEnv hands_off("KESTREL_COMPANION_LAUNCHER", "1");
        Json o = start_all().as_array().at(0);
        ASSERT_EQ(outcome(o), "started");
        launcher_pid = static_cast<std::uint32_t>(*o.find("pid")->to_uint64());
    }
    ASSERT_TRUE(eventually([&] { return stage.records().size() == 1; }));
    auto real = static_cast<std::uint32_t>(std::stoul(stage.records()[0].filename().string()));
    ASSERT_NE(real, launcher_pid);
    ASSERT_TRUE(eventually([&] { return !platform::process_exists(launcher_pid); })) << "the launcher exits";
    EXPECT_EQ(outcome(start_all().as_array().at(0)), "alreadyRunning") << "the real program runs on";

    // Asked to close, then ended after a short grace (it may not have made its window yet).
    auto& programs = companions::started_programs();
    programs.game_ended(stage.box.data_dir(), app::load_settings(environment()).companions,
                        std::chrono::steady_clock::now() + 2s);
    EXPECT_TRUE(eventually([&] {
        programs.tick(std::chrono::steady_clock::now());
        return !platform::process_exists(real);
    }));
}

// Our own exit (the watcher goes with the window) closes the marked ones and keeps the others in
// the record for the next run.
TEST(Companions, OurExitClosesTheMarkedOnes) {
    Stage stage;
    fs::path marked = stage.companion("marked");
    fs::path unmarked = stage.companion("unmarked");
    stage.save({{platform::path_text(marked), "", true, true}, {platform::path_text(unmarked), "", false, true}});
    std::uint32_t marked_pid = 0, unmarked_pid = 0;
    {
        companions::WatcherOptions options;
        options.interval = 50ms;
        options.source = [] {
            companions::GameView view;
            view.running = true;
            return view;
        };
        companions::Watcher watcher(environment(), options);
        Json outcomes = start_all();
        ASSERT_EQ(outcome(outcomes.as_array().at(0)), "started");
        ASSERT_EQ(outcome(outcomes.as_array().at(1)), "started");
        marked_pid = static_cast<std::uint32_t>(*outcomes.as_array()[0].find("pid")->to_uint64());
        unmarked_pid = static_cast<std::uint32_t>(*outcomes.as_array()[1].find("pid")->to_uint64());
        ASSERT_TRUE(eventually([&] { return stage.records().size() == 2; }));
    }
    EXPECT_TRUE(eventually([&] { return !platform::process_exists(marked_pid); }));
    EXPECT_TRUE(platform::process_exists(unmarked_pid));
    std::string record = read_text(stage.box.data_dir() / companions::kStartedProgramsFile);
    EXPECT_NE(record.find("\"pid\": " + std::to_string(unmarked_pid)), std::string::npos) << record;
    EXPECT_EQ(record.find("\"pid\": " + std::to_string(marked_pid)), std::string::npos) << record;
}

namespace {

// Starts the saved entries through a run of the real program (the command host), then kills that
// run (SIGKILL / TerminateProcess) once one started program has left its record; answers that
// program's id.
std::uint32_t start_in_a_run_that_is_killed(Stage& stage, bool through_launcher) {
    std::optional<ScopedEnv> hands_off;
    if (through_launcher) hands_off.emplace("KESTREL_COMPANION_LAUNCHER", "1");
    const std::string request = "{\"id\":1,\"cmd\":\"start_companions\",\"args\":{}}\n";
    std::string answer;
#ifdef _WIN32
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
    EXPECT_TRUE(::CreatePipe(&in_read, &in_write, &inherit, 0));
    EXPECT_TRUE(::CreatePipe(&out_read, &out_write, &inherit, 0));
    ::SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in_read;
    si.hStdOutput = out_write;
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    std::wstring host = tool_path("kestrel_cmd_host").wstring();
    std::wstring line = L"\"" + host + L"\"";
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(::CreateProcessW(host.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
    ::CloseHandle(in_read);
    ::CloseHandle(out_write);
    DWORD wrote = 0;
    ::WriteFile(in_write, request.data(), static_cast<DWORD>(request.size()), &wrote, nullptr);
    char c = 0;
    DWORD got = 0;
    while (::ReadFile(out_read, &c, 1, &got, nullptr) && got == 1 && c != '\n') answer += c;
#else
    int requests[2], answers[2];
    EXPECT_EQ(::pipe(requests), 0);
    EXPECT_EQ(::pipe(answers), 0);
    const std::string host_path = tool_path("kestrel_cmd_host").string();
    pid_t host = ::fork();
    if (host == 0) {
        ::dup2(requests[0], 0);
        ::dup2(answers[1], 1);
        ::execl(host_path.c_str(), host_path.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    EXPECT_GT(host, 0);
    ::close(requests[0]);
    ::close(answers[1]);
    EXPECT_EQ(::write(requests[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
    char c = 0;
    while (::read(answers[0], &c, 1) == 1 && c != '\n') answer += c;
#endif
    EXPECT_NE(answer.find("\"outcome\":\"started\""), std::string::npos) << answer;
    EXPECT_TRUE(eventually([&] { return stage.records().size() == 1; }));
    auto pid = stage.records().empty() ? 0u : static_cast<std::uint32_t>(std::stoul(stage.records()[0].filename().string()));
#ifdef _WIN32
    ::TerminateProcess(pi.hProcess, 9);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    for (HANDLE h : {pi.hProcess, pi.hThread, in_write, out_read}) ::CloseHandle(h);
#else
    ::kill(host, SIGKILL);
    int status = 0;
    ::waitpid(host, &status, 0);
    ::close(requests[1]);
    ::close(answers[0]);
#endif
    return pid;
}

}  // namespace

// Our program killed mid-game: a marked program it started itself ends with it.
TEST(Companions, AMarkedProgramEndsWithAKilledRun) {
    Stage stage;
    fs::path voice = stage.companion("voice");
    stage.save({{platform::path_text(voice), "", true, true}});
    std::uint32_t pid = start_in_a_run_that_is_killed(stage, false);
    ASSERT_NE(pid, 0u);
    EXPECT_TRUE(eventually([&] { return !platform::process_exists(pid); }));
}

// Our program killed mid-game: an unmarked program runs on; the next run knows it from the
// record in the data folder, does not start the entry again, and closes it when the game ends
// once the player has marked it. On Linux the program is the one a launcher started (found by
// its group); the Windows record names the first program only.
TEST(Companions, TheNextRunClosesWhatAKilledRunStarted) {
    Stage stage;
    const bool through_launcher = platform::native_argument_rules() == platform::ArgumentRules::Posix;
    fs::path launcher = stage.companion("Update");
    stage.save({{platform::path_text(launcher), "--processStart chat", false, true}});
    std::uint32_t real = start_in_a_run_that_is_killed(stage, through_launcher);
    ASSERT_NE(real, 0u);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(platform::process_exists(real)) << "nothing of the killed run closes it";

    Json again = start_all();
    EXPECT_EQ(outcome(again.as_array().at(0)), "alreadyRunning") << to_compact_json(again);
    EXPECT_EQ(stage.records().size(), 1u);
    stage.save({{platform::path_text(launcher), "--processStart chat", true, true}});
    auto& programs = companions::started_programs();
    programs.game_ended(stage.box.data_dir(), app::load_settings(environment()).companions,
                        std::chrono::steady_clock::now() + 2s);
    EXPECT_TRUE(eventually([&] {
        programs.tick(std::chrono::steady_clock::now());
        return !platform::process_exists(real);
    })) << "closed with the game";
}

TEST(Companions, OneThatIgnoresTheRequestIsEndedAfterTheGrace) {
    Stage stage;
    fs::path stubborn = stage.companion("stubborn");
    stage.save({{platform::path_text(stubborn), "", true, true}});
    std::uint32_t pid = 0;
    {
        ScopedEnv ignores("KESTREL_COMPANION_STUBBORN", "1");
        Json o = start_all().as_array().at(0);
        ASSERT_EQ(outcome(o), "started");
        pid = static_cast<std::uint32_t>(*o.find("pid")->to_uint64());
    }
    ASSERT_TRUE(eventually([&] { return stage.records().size() == 1; }));
    auto& programs = companions::started_programs();
    auto now = std::chrono::steady_clock::now();
    programs.game_ended(stage.box.data_dir(), app::load_settings(environment()).companions, now + 1h);
    programs.tick(now);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(platform::process_exists(pid)) << "it ignores the request and its grace has not passed";
    programs.tick(now + 2h);
    EXPECT_TRUE(eventually([&] { return !platform::process_exists(pid); }));
}

// A data folder deep in a user's folders, its path past the old 260-character limit: the record
// of what was started is written and read there like anywhere else.
TEST(Companions, ADataFolderPastTheOldPathLimit) {
    Stage stage;
    fs::path deep = stage.box.root.path();
    for (int i = 0; deep.native().size() < 300; ++i) deep /= std::string(60, static_cast<char>('a' + i));
    ScopedEnv appdata("APPDATA", platform::path_text(deep));
    fs::path tool = stage.companion("tool");
    stage.save({{platform::path_text(tool), "", true, true}});
    ASSERT_EQ(app::load_settings(environment()).companions.size(), 1u) << "the settings are kept there";
    Json o = start_all().as_array().at(0);
    ASSERT_EQ(outcome(o), "started") << to_compact_json(o);
    fs::path record = environment().data.path() / companions::kStartedProgramsFile;
    EXPECT_GT(platform::path_text(record).size(), 260u);
    EXPECT_NE(read_text(record).find("\"pid\": " + to_compact_json(*o.find("pid"))), std::string::npos);
    auto& programs = companions::started_programs();
    programs.game_ended(environment().data.path(), app::load_settings(environment()).companions,
                        std::chrono::steady_clock::now());
    ASSERT_TRUE(eventually([&] {
        programs.tick(std::chrono::steady_clock::now());
        return programs.running_ids().empty();
    }));
}

TEST(Companions, PickingAProgramFile) {
    Stage stage;
    fs::path program = stage.companion("picked tool");
    fs::path text = stage.tools / "notes.txt";
    write_text(text, "not a program");
    app::ScriptedDialogs dialogs;
    // The answers are used up in this order, one for each call: a program, a text file, and null
    // for a cancelled dialog.
    dialogs.push(Json(platform::path_text(program)));
    dialogs.push(Json(platform::path_text(text)));
    dialogs.push(Json());
    auto ctx = context(&dialogs);
    auto picked = call("pick_companion_program", "{}", &ctx);
    ASSERT_TRUE(picked) << picked.error();
    EXPECT_EQ(*picked, Json(platform::path_text(program)));
    auto refused = call("pick_companion_program", "{}", &ctx);
    ASSERT_FALSE(refused);
    // The message gives only the file name, not the whole path.
    EXPECT_EQ(refused.error(), "Selected file is not a program: notes.txt");
    auto cancelled = call("pick_companion_program", "{}", &ctx);
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->is_null());
    ASSERT_EQ(dialogs.requests().size(), 3u);
    EXPECT_EQ(dialogs.requests()[0].title, "Select a program to launch with Roblox");
    EXPECT_NE(dialogs.requests()[0].windows_script.find("'Programs (*.exe)|*.exe'"), std::string::npos);
    EXPECT_EQ(call("pick_companion_program").error(),
              "Failed opening file picker: no file dialog is available here");
}
