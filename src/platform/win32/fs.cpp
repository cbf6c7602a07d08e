#include "platform/fs.hpp"

#include <windows.h>

#include "platform/temp_files.hpp"
#include "platform/win32/wide.hpp"

namespace kestrel::platform {

namespace fs = std::filesystem;

std::string path_text(const fs::path& p) { return win32::narrow(p.native()); }

fs::path path_from_text(std::string_view utf8) { return fs::path(win32::widen(utf8)); }

bool is_unicode_name(const fs::path& name) {
    const std::wstring& units = name.native();
    for (std::size_t i = 0; i < units.size(); ++i) {
        auto c = static_cast<std::uint32_t>(units[i]);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= units.size()) return false;
            auto next = static_cast<std::uint32_t>(units[i + 1]);
            if (next < 0xDC00 || next > 0xDFFF) return false;
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

std::string describe(const std::error_code& ec) {
    if (ec.category() == std::system_category()) return win32::error_text(static_cast<unsigned long>(ec.value()));
    return ec.message();
}

std::string describe_last_error() { return win32::error_text(::GetLastError()); }

Result<bool> is_read_only(const fs::path& p) {
    DWORD attrs = ::GetFileAttributesW(p.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return fail(describe_last_error());
    return (attrs & FILE_ATTRIBUTE_READONLY) != 0;
}

Status set_read_only(const fs::path& p, bool read_only) {
    DWORD attrs = ::GetFileAttributesW(p.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return fail(describe_last_error());
    DWORD next = read_only ? (attrs | FILE_ATTRIBUTE_READONLY) : (attrs & ~DWORD(FILE_ATTRIBUTE_READONLY));
    if (next == 0) next = FILE_ATTRIBUTE_NORMAL;
    if (next != attrs && !::SetFileAttributesW(p.c_str(), next)) return fail(describe_last_error());
    return {};
}

namespace {

Status write_handle(HANDLE h, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD wrote = 0;
        if (!::WriteFile(h, p, chunk, &wrote, nullptr)) return fail(describe_last_error());
        p += wrote;
        left -= wrote;
    }
    return {};
}

Status write_new(const fs::path& target, std::string_view bytes, bool flush) {
    HANDLE h = ::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(describe_last_error());
    Status st = write_handle(h, bytes);
    if (st && flush && !::FlushFileBuffers(h)) st = fail(describe_last_error());
    if (!::CloseHandle(h) && st) st = fail(describe_last_error());
    return st;
}

}  // namespace

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
    const fs::path real = resolve_write_target(target);
    sweep_stale_temp_files(real.parent_path().empty() ? fs::path(L".") : real.parent_path());
    const fs::path tmp = temp_path_for(real);
    Status st = write_new(tmp, bytes, true);
    if (st) {
        // Replacing keeps the old file's attributes, security and creation time; a target that
        // is missing (or vanished meanwhile) is simply created by the move.
        DWORD attrs = ::GetFileAttributesW(real.c_str());
        bool replaced = attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY) &&
                        ::ReplaceFileW(real.c_str(), tmp.c_str(), nullptr,
                                       REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr);
        if (!replaced && !::MoveFileExW(tmp.c_str(), real.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            st = fail(describe_last_error());
    }
    if (!st) ::DeleteFileW(tmp.c_str());
    return st;
}

bool is_link(const fs::path& p) {
    DWORD attrs = ::GetFileAttributesW(p.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

Result<std::string> read_file(const fs::path& p) {
    HANDLE h = ::CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(describe_last_error());
    std::string out;
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(h, &size) && size.QuadPart > 0) out.resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t got = 0;
    for (;;) {
        if (got == out.size()) out.resize(out.size() + 65536);
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - got, 1u << 30));
        DWORD n = 0;
        if (!::ReadFile(h, out.data() + got, want, &n, nullptr)) {
            std::string e = describe_last_error();
            ::CloseHandle(h);
            return fail(e);
        }
        if (n == 0) break;
        got += n;
    }
    ::CloseHandle(h);
    out.resize(got);
    return out;
}

}  // namespace kestrel::platform
