#pragma once
// Making links in tests, the way each system has them. To folders: a symbolic link on Linux; on
// Windows a junction (which needs no privilege); under Wine, which keeps neither junctions nor
// Windows symbolic links, a Unix symbolic link made by the host's own `ln`, which Wine shows to
// Windows programs as a folder that is a reparse point.
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "core/result.hpp"
#include "platform/fs.hpp"
#include "support/test_support.hpp"

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>

#include "platform/process.hpp"
#endif

namespace kestrel::test {

#ifdef _WIN32
namespace links_detail {

// A junction: the reparse data of a mount point, written into an empty folder.
inline Status make_junction(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    fs::create_directory(link, ec);
    if (ec) return fail(ec.message());
    HANDLE h = ::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail("opening the folder: " + platform::describe_last_error());
    const std::wstring substitute = L"\\??\\" + fs::absolute(target).wstring();
    const std::wstring print = fs::absolute(target).wstring();
    const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    std::vector<unsigned char> buf(8 + 8 + names, 0);
    auto put16 = [&](std::size_t at, std::size_t v) {
        const WORD w = static_cast<WORD>(v);
        std::memcpy(buf.data() + at, &w, sizeof w);
    };
    const DWORD tag = 0xA0000003;  // a mount point
    std::memcpy(buf.data(), &tag, sizeof tag);
    put16(4, 8 + names);
    put16(8, 0);
    put16(10, substitute.size() * sizeof(wchar_t));
    put16(12, (substitute.size() + 1) * sizeof(wchar_t));
    put16(14, print.size() * sizeof(wchar_t));
    std::memcpy(buf.data() + 16, substitute.c_str(), substitute.size() * sizeof(wchar_t));
    std::memcpy(buf.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
                print.size() * sizeof(wchar_t));
    DWORD got = 0;
    BOOL ok = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buf.data(), static_cast<DWORD>(buf.size()), nullptr, 0,
                                &got, nullptr);
    std::string why = ok ? "" : platform::describe_last_error();
    ::CloseHandle(h);
    if (!ok) {
        fs::remove(link, ec);
        return fail("setting the junction: " + why);
    }
    return {};
}

// Under Wine: `ln -s` run on the host, with the host's names of both paths. Wine 8 starts a Unix
// program without handing back a process handle (both handles are null and the id is 0), so its
// exit status cannot be read: the link is waited for instead, with a wide margin for a loaded
// machine. Where a handle does come back, the exit status is checked as well.
inline Status make_unix_link(const fs::path& target, const fs::path& link) {
    using UnixName = char* (*)(const wchar_t*);
    using DosName = wchar_t* (*)(const char*);
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_unix_file_name")));
    auto dos_name = reinterpret_cast<DosName>(reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_dos_file_name")));
    if (!unix_name || !dos_name) return fail("not Wine");
    auto host = [&](const fs::path& p) {
        char* name = unix_name(fs::absolute(p).c_str());
        std::string out = name ? name : "";
        if (name) ::HeapFree(::GetProcessHeap(), 0, name);
        return out;
    };
    const std::string t = host(target), l = host(link);
    wchar_t* ln = dos_name("/bin/ln");
    if (t.empty() || l.empty() || !ln) return fail("no host names for the paths");
    std::wstring program = ln;
    ::HeapFree(::GetProcessHeap(), 0, ln);
    std::string line = platform::windows_command_line("ln", {"-s", t, l});
    std::wstring wline = platform::path_from_text(line).native();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(program.c_str(), wline.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return fail("starting ln: " + platform::describe_last_error());
    if (pi.hThread) ::CloseHandle(pi.hThread);
    if (pi.hProcess) {
        ::WaitForSingleObject(pi.hProcess, 60000);
        DWORD code = 1;
        const BOOL got = ::GetExitCodeProcess(pi.hProcess, &code);
        ::CloseHandle(pi.hProcess);
        if (got && code != 0) return fail("ln exited with " + std::to_string(code));
    }
    for (int i = 0; i < 600; ++i) {
        if (platform::entry_kind(link) != platform::EntryKind::Missing) return {};
        ::Sleep(100);
    }
    return fail("ln made no link at " + l + " within 60 s");
}

// A Windows symbolic link to a file, which needs developer mode or the privilege to make links.
inline Status make_file_symlink(const fs::path& target, const fs::path& link) {
    constexpr DWORD kAllowUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    if (!::CreateSymbolicLinkW(link.c_str(), fs::absolute(target).c_str(), kAllowUnprivileged))
        return fail("making a symbolic link: " + platform::describe_last_error());
    return {};
}

}  // namespace links_detail
#endif

namespace links_detail {

// What making a link answered, and then whether the program's own link test sees it.
inline Status seen_as_link(Status made, const fs::path& link) {
    if (!made) return made;
    if (!platform::is_link(link)) return fail("the link was made but is not seen as one");
    return {};
}

}  // namespace links_detail

// Makes `link` a link to the folder `target` (which should exist) and checks that the program's
// own link test sees it. Error: why this system could not make one.
inline Status make_folder_link(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
    Status made = running_under_wine() ? links_detail::make_unix_link(target, link)
                                       : links_detail::make_junction(target, link);
#else
    std::error_code ec;
    fs::create_directory_symlink(target, link, ec);
    Status made = ec ? Status(fail(ec.message())) : Status();
#endif
    return links_detail::seen_as_link(std::move(made), link);
}

// Makes `link` a link to the file `target`: a symbolic link on Linux; on Windows a symbolic link,
// which a user without developer mode or the privilege to make links cannot make (the error says
// so); checked as make_folder_link does. Under Wine a Unix symbolic link made by the host's `ln`,
// which Wine shows to Windows programs as the file it leads to, no reparse point (a Windows
// symbolic link made through Wine's own calls is not even listed).
inline Status make_file_link(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
    if (running_under_wine()) return links_detail::make_unix_link(target, link);
    Status made = links_detail::make_file_symlink(target, link);
#else
    std::error_code ec;
    fs::create_symlink(target, link, ec);
    Status made = ec ? Status(fail(ec.message())) : Status();
#endif
    return links_detail::seen_as_link(std::move(made), link);
}

}  // namespace kestrel::test
