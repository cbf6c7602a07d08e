#pragma once
// Pieces the Win32 implementations share: text for the wide API, error text, owned handles,
// starting a child process, and the read and write loops. Internal to
// platform/win32.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"

namespace kestrel::platform::win32 {

// UTF-8 to UTF-16 and back for the wide API; invalid sequences and unpaired surrogates become
// U+FFFD.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// FormatMessage text of a Win32 error code, without the trailing line break.
std::string error_text(unsigned long code);

// The system folder (System32) and the Windows folder, as the system reports them (never from the
// environment, which anyone starting us can set). System programs are started from these by
// their full paths. Error: the system's description.
Result<std::filesystem::path> system_folder();
Result<std::filesystem::path> windows_folder();

// A handle closed when its owner goes.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = std::exchange(other.h_, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ && h_ != INVALID_HANDLE_VALUE; }
    void reset() {
        if (*this) ::CloseHandle(h_);
        h_ = nullptr;
    }
    // Closes now, saying whether that worked.
    Status close();

private:
    HANDLE h_ = nullptr;
};

// A child process just started, with both of its handles.
struct Child {
    Handle process;
    Handle thread;
    std::uint32_t pid = 0;
};

// CreateProcessW of the command line `line` (already quoted), run by `application`, a full path:
// a program is never looked up the way Windows resolves a bare first word, which tries the
// program's folder and the current folder before the system's. The child inherits exactly the handles
// in `inherited` (which must be inheritable) and nothing else: runs overlap, and a child holding
// another run's pipe end would keep that run waiting. Error: the system's description.
Result<Child> start_process(const std::wstring& application, std::wstring line, DWORD flags,
                            STARTUPINFOW& startup, std::span<const HANDLE> inherited = {});

// Writes every byte. Error: the system's description.
Status write_all(HANDLE h, std::string_view bytes);
// Reads until the end of a file or of a pipe whose writer has gone, appending to `out`; room for
// `size_hint` more bytes is made first. Error: the system's description.
Status read_all(HANDLE h, std::string& out, std::size_t size_hint = 0);

}  // namespace kestrel::platform::win32
