#include "platform/fs.hpp"

#include <windows.h>

#include "platform/temp_files.hpp"
#include "platform/win32/win32.hpp"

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

// Rewrites an existing file through itself: no new directory entry is needed.
Status write_in_place(const fs::path& target, std::string_view bytes) {
    win32::Handle h(
        ::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return fail(describe_last_error());
    Status st = win32::write_all(h.get(), bytes);
    if (st && !::FlushFileBuffers(h.get())) st = fail(describe_last_error());
    Status closed = h.close();
    return st ? closed : st;
}

Status write_whole(const fs::path& target, std::string_view bytes, FolderOwner owner, bool in_place_fallback) {
    const fs::path real = resolve_write_target(target);
    if (owner == FolderOwner::Program)
        sweep_stale_temp_files(real.parent_path().empty() ? fs::path(L".") : real.parent_path());
    const DWORD attrs = ::GetFileAttributesW(real.c_str());
    const bool replacing = attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
    // Said once here for every path below: a read-only file is not replaced.
    if (replacing && (attrs & FILE_ATTRIBUTE_READONLY)) return fail(win32::error_text(ERROR_ACCESS_DENIED));
    const fs::path tmp = temp_path_for(real);
    win32::Handle created(
        ::CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!created) {
        const DWORD err = ::GetLastError();
        // The folder refuses new entries while the file itself may still take writes.
        if (in_place_fallback && replacing && err == ERROR_ACCESS_DENIED)
            return write_in_place(real, bytes);
        return fail(win32::error_text(err));
    }
    Status st = win32::write_all(created.get(), bytes);
    if (st && !::FlushFileBuffers(created.get())) st = fail(describe_last_error());
    Status closed = created.close();
    if (st) st = closed;
    if (st) {
        // Replacing keeps the old file's attributes, security and creation time; a target that
        // is missing (or vanished meanwhile) is simply created by the move.
        bool replaced = replacing &&
                        ::ReplaceFileW(real.c_str(), tmp.c_str(), nullptr,
                                       REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr);
        if (!replaced && !::MoveFileExW(tmp.c_str(), real.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            st = fail(describe_last_error());
    }
    if (!st) ::DeleteFileW(tmp.c_str());
    return st;
}

}  // namespace

Status write_file_atomic(const fs::path& target, std::string_view bytes, FolderOwner owner) {
    return write_whole(target, bytes, owner, false);
}

Status write_file_atomic_or_in_place(const fs::path& target, std::string_view bytes) {
    return write_whole(target, bytes, FolderOwner::Program, true);
}

bool is_link(const fs::path& p) {
    DWORD attrs = ::GetFileAttributesW(p.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

Result<std::string> read_file(const fs::path& p) {
    win32::Handle h(::CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return fail(describe_last_error());
    LARGE_INTEGER size{};
    std::size_t hint = ::GetFileSizeEx(h.get(), &size) && size.QuadPart > 0 ? static_cast<std::size_t>(size.QuadPart) : 0;
    std::string out;
    KTRY(win32::read_all(h.get(), out, hint));
    return out;
}

}  // namespace kestrel::platform
