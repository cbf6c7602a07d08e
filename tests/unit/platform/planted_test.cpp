// Programs and libraries of the system's names planted in the current folder and beside the
// program are never started or loaded: the system's own are taken by their full paths under the
// system folder. Windows only (run under Wine by the Windows suite).
#ifdef _WIN32

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <chrono>
#include <set>
#include <thread>

#include "platform/desktop.hpp"
#include "platform/fs.hpp"
#include "platform/gpu.hpp"
#include "platform/module.hpp"
#include "platform/script_runner.hpp"
#include "platform/web.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::test;

namespace {

fs::path system_folder() {
    wchar_t buf[MAX_PATH];
    UINT n = ::GetSystemDirectoryW(buf, MAX_PATH);
    EXPECT_GT(n, 0u);
    return fs::path(std::wstring(buf, n));
}

fs::path windows_folder() {
    wchar_t buf[MAX_PATH];
    UINT n = ::GetWindowsDirectoryW(buf, MAX_PATH);
    EXPECT_GT(n, 0u);
    return fs::path(std::wstring(buf, n));
}

// Copies of a file under the given names in a fresh folder made the current folder, and beside
// the test program; all gone, and the current folder restored, at the end of the scope.
class Planted {
public:
    Planted(const fs::path& source, std::initializer_list<const char*> names) {
        wchar_t cwd[MAX_PATH];
        DWORD n = ::GetCurrentDirectoryW(MAX_PATH, cwd);
        old_cwd_ = fs::path(std::wstring(cwd, n));
        for (const char* name : names) {
            for (const fs::path& dir : {current_.path(), exe_dir()}) {
                fs::copy_file(source, dir / name, fs::copy_options::overwrite_existing);
                placed_.push_back(dir / name);
            }
        }
        EXPECT_TRUE(::SetCurrentDirectoryW(current_.path().c_str()));
    }
    ~Planted() {
        ::SetCurrentDirectoryW(old_cwd_.c_str());
        for (const auto& p : placed_) {
            std::error_code ec;
            // A planted program that did run may still be closing.
            for (int i = 0; i < 50 && fs::exists(p, ec); ++i) {
                fs::remove(p, ec);
                if (fs::exists(p, ec)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    }
    Planted(const Planted&) = delete;
    Planted& operator=(const Planted&) = delete;

private:
    TempDir current_;
    fs::path old_cwd_;
    std::vector<fs::path> placed_;
};

// The recording stand-in, as it is built: it writes its arguments to KESTREL_FAKE_PS_RECORD.
fs::path recorder() { return exe_dir() / "fakebin" / "powershell.exe"; }

bool recorded(const fs::path& record) {
    // A started stand-in writes at once; give one that was started time to do it.
    for (int i = 0; i < 10; ++i) {
        if (fs::exists(record)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

std::set<DWORD> children_named(const wchar_t* image) {
    std::set<DWORD> out;
    HANDLE snap = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return out;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL ok = ::Process32FirstW(snap, &e); ok; ok = ::Process32NextW(snap, &e))
        if (e.th32ParentProcessID == ::GetCurrentProcessId() && _wcsicmp(e.szExeFile, image) == 0)
            out.insert(e.th32ProcessID);
    ::CloseHandle(snap);
    return out;
}

}  // namespace

TEST(PlantedPrograms, PowerShellIsTheSystemsOwn) {
    EXPECT_EQ(platform::path_from_text(platform::powershell_program()),
              system_folder() / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe");
}

// Every use of PowerShell: the script runner itself, the graphics card query, a web question
// (the region lookup) and the runtime download.
TEST(PlantedPrograms, PowerShellInTheCurrentFolderOrBesideTheProgramNeverRuns) {
    TempDir dir;
    ScopedEnv record("KESTREL_FAKE_PS_RECORD", platform::path_text(dir / "record"));
    Planted planted(recorder(), {"powershell.exe"});
    const struct {
        const char* what;
        std::function<void()> run;
    } uses[] = {
        {"script runner", [] { (void)platform::run_powershell("Write-Output 1", false); }},
        {"graphics card", [] { (void)platform::nvidia_adapter_name(); }},
        {"web question",
         [] {
             platform::WebQuery q;
             q.url = "http://127.0.0.1:9/";
             q.timeout = std::chrono::milliseconds(1000);
             q.windows_script = "Write-Output 1";
             (void)platform::ask_web_service(q);
         }},
        {"download",
         [&] {
             platform::VerifiedDownload d;
             d.url = "http://127.0.0.1:9/x";
             d.sha256 = std::string(64, '0');
             d.dest = dir / "x";
             d.timeout = std::chrono::milliseconds(1000);
             d.windows_script = "exit 1";
             (void)platform::download_verified(d);
         }},
    };
    for (const auto& use : uses) {
        use.run();
        EXPECT_FALSE(recorded(dir / "record")) << use.what << " ran a planted powershell.exe";
        std::error_code ec;
        fs::remove(dir / "record", ec);
    }
}

TEST(PlantedPrograms, FileManagerIsTheSystemsOwn) {
    EXPECT_EQ(platform::folder_opener("C:\\x").program, windows_folder() / L"explorer.exe");
    TempDir dir;
    ScopedEnv record("KESTREL_FAKE_PS_RECORD", platform::path_text(dir / "record"));
    Planted planted(recorder(), {"explorer.exe"});
    const auto before = children_named(L"explorer.exe");
    (void)platform::open_folder(platform::path_text(dir.path()));
    EXPECT_FALSE(recorded(dir / "record")) << "a planted explorer.exe ran";
    // The system's file manager, if it started, is not left behind.
    for (DWORD pid : children_named(L"explorer.exe")) {
        if (before.contains(pid)) continue;
        if (HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
            ::TerminateProcess(h, 0);
            ::WaitForSingleObject(h, 10000);
            ::CloseHandle(h);
        }
    }
}

// A library that is not the system's, planted under its own name and under the shader compiler's
// in the current folder and beside the program, is never loaded: not when named alone, not as a
// module's dependency, and not by a bare-name load after the start-up restriction.
TEST(PlantedLibraries, NeverLoadedFromTheCurrentFolderOrBesideTheProgram) {
    TempDir dir;
    ScopedEnv marker("KESTREL_PLANTED_MARKER", platform::path_text(dir / "marker"));
    const fs::path probe = exe_dir() / "planted" / "kestrel_planted_probe.dll";
    ASSERT_TRUE(fs::exists(probe));
    Planted planted(probe, {"kestrel_planted_probe.dll", "d3dcompiler_47.dll"});
    // A module of ours in a folder of its own, needing the probe by its bare name.
    TempDir module_folder;
    const fs::path module = module_folder / "kestrel_imports_probe.dll";
    fs::copy_file(exe_dir() / "planted" / "kestrel_imports_probe.dll", module);

    const struct {
        const char* what;
        std::function<void*()> load;
        bool loads;
    } cases[] = {
        {"a name the system does not have", [] { return platform::load_system_module(L"kestrel_planted_probe.dll"); },
         false},
        {"the shader compiler", [] { return platform::load_system_module(L"d3dcompiler_47.dll"); }, true},
        {"a module's dependency, system only",
         [&] { return platform::load_module(module, platform::ModuleDependencies::SystemOnly); }, false},
        {"a module's dependency, beside it and system",
         [&] { return platform::load_module(module, platform::ModuleDependencies::BesideAndSystem); }, false},
        {"a bare name",
         [] {
             platform::restrict_module_search();
             return static_cast<void*>(::LoadLibraryW(L"kestrel_planted_probe.dll"));
         },
         false},
    };
    for (const auto& c : cases) {
        void* loaded = c.load();
        EXPECT_EQ(loaded != nullptr, c.loads) << c.what;
        if (loaded) {
            wchar_t path[MAX_PATH];
            DWORD n = ::GetModuleFileNameW(static_cast<HMODULE>(loaded), path, MAX_PATH);
            EXPECT_EQ(fs::path(std::wstring(path, n)).parent_path(), system_folder()) << c.what;
        }
        EXPECT_FALSE(fs::exists(dir / "marker")) << c.what << ": " << (fs::exists(dir / "marker") ? read_text(dir / "marker") : "");
        std::error_code ec;
        fs::remove(dir / "marker", ec);
    }
    // A module path that is not a full path is never looked up.
    EXPECT_EQ(platform::load_module("kestrel_imports_probe.dll"), nullptr);
}

#endif
