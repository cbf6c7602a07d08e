/*
 * Turns Win32 calls into the program's own Result and Status values. Text goes to the wide API
 * through widen and comes back through narrow, and a failed call's code becomes a message through
 * error_text. start_process hands its two handles to a Child, whose Handle members close them,
 * while write_all and read_all repeat partial transfers on handles the caller keeps.
 */
#include "platform/win32/win32.hpp"

#include <algorithm>
#include <vector>

#include "core/text.hpp"

namespace kestrel::platform::win32 {

// The casts in widen and narrow reinterpret the characters in place, which needs both types to
// have the same width.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "the wide API takes UTF-16");

std::wstring widen(std::string_view s) {
    std::u16string u = utf8_to_utf16(s);
    return std::wstring(reinterpret_cast<const wchar_t*>(u.data()), u.size());
}

std::string narrow(std::wstring_view w) {
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

std::string error_text(unsigned long code) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores a pointer to its own buffer here,
    // hence the cast of &buf below; that buffer must go back through LocalFree.
    wchar_t* buf = nullptr;
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text;
    if (n && buf) {
        text = narrow(std::wstring_view(buf, n));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    }
    if (buf) ::LocalFree(buf);
    if (text.empty()) text = "Windows error " + std::to_string(code);
    text += " (os error " + std::to_string(code) + ")";
    return text;
}

namespace {

Result<std::filesystem::path> folder_from(UINT(WINAPI* get)(LPWSTR, UINT)) {
    wchar_t buf[MAX_PATH];
    UINT n = get(buf, MAX_PATH);
    if (n == 0) return fail(error_text(::GetLastError()));
    if (n < MAX_PATH) return std::filesystem::path(std::wstring(buf, n));
    // Here n counts the terminator, unlike on success. For a path of 300 characters the first call
    // returns 301, the second returns 300, and the resize drops the spare character.
    std::wstring big(n, L'\0');
    n = get(big.data(), static_cast<UINT>(big.size()));
    if (n == 0 || n >= big.size()) return fail(error_text(::GetLastError()));
    big.resize(n);
    return std::filesystem::path(big);
}

}  // namespace

Result<std::filesystem::path> system_folder() { return folder_from(&::GetSystemDirectoryW); }

Result<std::filesystem::path> windows_folder() { return folder_from(&::GetWindowsDirectoryW); }

Status Handle::close() {
    // The member is emptied before closing, so the destructor does not close the same handle again
    // even when CloseHandle fails. An empty handle counts as success.
    HANDLE h = std::exchange(h_, nullptr);
    if (h && h != INVALID_HANDLE_VALUE && !::CloseHandle(h)) return fail(error_text(::GetLastError()));
    return {};
}

Result<Child> start_process(const std::wstring& application, std::wstring line, DWORD flags, STARTUPINFOW& startup,
                            std::span<const HANDLE> inherited) {
    if (!std::filesystem::path(application).is_absolute()) return fail(error_text(ERROR_BAD_PATHNAME));
    STARTUPINFOEXW extended{};
    extended.StartupInfo = startup;
    std::vector<unsigned char> storage;
    struct ListGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
        ~ListGuard() {
            if (list) ::DeleteProcThreadAttributeList(list);
        }
    } guard;
    if (!inherited.empty()) {
        // The first call is expected to fail; it only reports how many bytes a list with one
        // attribute needs.
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return fail(error_text(::GetLastError()));
        // Set only once the list is initialized, since only then may it be deleted. guard is
        // declared after storage, so the list is deleted before its memory goes.
        guard.list = list;
        if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, const_cast<HANDLE*>(inherited.data()),
                                         inherited.size_bytes(), nullptr, nullptr))
            return fail(error_text(::GetLastError()));
        // CreateProcessW reads the attribute list only when both this size and the flag below
        // announce the extended structure.
        extended.StartupInfo.cb = sizeof(extended);
        extended.lpAttributeList = list;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets the by-value copy's own buffer.
    if (!::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr,
                          inherited.empty() ? FALSE : TRUE, flags, nullptr, nullptr, &extended.StartupInfo, &pi))
        return fail(error_text(::GetLastError()));
    Child child;
    child.process = Handle(pi.hProcess);
    child.thread = Handle(pi.hThread);
    child.pid = static_cast<std::uint32_t>(pi.dwProcessId);
    return child;
}

Status write_all(HANDLE h, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // WriteFile takes a 32-bit length, so 3 GiB goes out in at least three calls.
        DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD wrote = 0;
        if (!::WriteFile(h, p, chunk, &wrote, nullptr)) return fail(error_text(::GetLastError()));
        p += wrote;
        left -= wrote;
    }
    return {};
}

Status read_all(HANDLE h, std::string& out, std::size_t size_hint) {
    std::size_t got = out.size();
    out.resize(got + size_hint);
    for (;;) {
        if (got == out.size()) out.resize(out.size() + 65536);
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - got, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(h, out.data() + got, want, &n, nullptr)) {
            DWORD error = ::GetLastError();
            // A pipe reports its last writer closing as an error, but for the reader that is the
            // normal end.
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
            // Drops the unused room, so after a failure out still holds just the bytes that
            // arrived.
            out.resize(got);
            return fail(error_text(error));
        }
        if (n == 0) break;
        got += n;
    }
    out.resize(got);
    return {};
}

}  // namespace kestrel::platform::win32
