#include "platform/fs.hpp"

#include <windows.h>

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

Status write_new(const fs::path& target, std::string_view bytes, bool flush) {
    win32::Handle h(
        ::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return fail(describe_last_error());
    Status st = win32::write_all(h.get(), bytes);
    if (st && flush && !::FlushFileBuffers(h.get())) st = fail(describe_last_error());
    Status closed = h.close();
    return st ? closed : st;
}

}  // namespace

Status write_file(const fs::path& target, std::string_view bytes) { return write_new(target, bytes, false); }

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
    const fs::path tmp = win32::temp_sibling(target);
    Status st = write_new(tmp, bytes, true);
    if (st && !::MoveFileExW(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        st = fail(describe_last_error());
    if (!st) ::DeleteFileW(tmp.c_str());
    return st;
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
