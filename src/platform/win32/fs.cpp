#include "platform/fs.hpp"

#include <windows.h>
#include <winioctl.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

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
    // A user's folder is never swept: a record of ours says where to look after a kill.
    std::optional<TempFileRecord> record;
    if (owner == FolderOwner::User) record.emplace(tmp);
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

namespace {

// Reparse tags that name another place (symbolic links, junctions, and the like) carry this bit;
// others (deduplicated or cloud-backed files and folders) are ordinary entries to their users.
constexpr DWORD kNameSurrogateBit = 0x20000000;
// A reparse point is a link when its tag names another place, or when it has no tag at all (how
// Wine shows a Unix link): nothing then says where it leads, so it is never entered either.
bool is_link_tag(DWORD tag) { return tag == 0 || (tag & kNameSurrogateBit); }
constexpr DWORD kTagMountPoint = 0xA0000003;
constexpr DWORD kTagSymlink = 0xA000000C;
constexpr DWORD kSymlinkRelative = 1;

// The fixed start of the reparse data of a symbolic link or a junction; a link's own flags
// follow (not a junction's), then the names.
struct ReparseNames {
    DWORD tag;
    WORD data_length;
    WORD reserved;
    WORD substitute_offset;
    WORD substitute_length;
    WORD print_offset;
    WORD print_length;
};

bool starts_with(const std::wstring& s, std::wstring_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// "\??\C:\x" and "\\?\C:\x" as "C:\x"; the UNC forms as "\\server\share".
std::wstring without_device_prefix(std::wstring name) {
    for (std::wstring_view unc : {std::wstring_view(L"\\??\\UNC\\"), std::wstring_view(L"\\\\?\\UNC\\")})
        if (starts_with(name, unc)) return L"\\\\" + name.substr(unc.size());
    for (std::wstring_view local : {std::wstring_view(L"\\??\\"), std::wstring_view(L"\\\\?\\")})
        if (starts_with(name, local)) return name.substr(local.size());
    return name;
}

// The target recorded in a symbolic link's or a junction's reparse data, if that is what `h` has.
std::optional<fs::path> recorded_target(HANDLE h) {
    std::vector<unsigned char> buf(16 * 1024);
    DWORD got = 0;
    if (!::DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buf.data(), static_cast<DWORD>(buf.size()), &got,
                           nullptr) ||
        got < sizeof(ReparseNames))
        return std::nullopt;
    ReparseNames names;
    std::memcpy(&names, buf.data(), sizeof names);
    if (names.tag != kTagSymlink && names.tag != kTagMountPoint) return std::nullopt;
    std::size_t base = sizeof names;
    bool relative = false;
    if (names.tag == kTagSymlink) {
        if (got < base + sizeof(DWORD)) return std::nullopt;
        DWORD flags;
        std::memcpy(&flags, buf.data() + base, sizeof flags);
        relative = (flags & kSymlinkRelative) != 0;
        base += sizeof(DWORD);
    }
    const std::size_t start = base + names.substitute_offset;
    if (start + names.substitute_length > got) return std::nullopt;
    std::wstring name(names.substitute_length / sizeof(wchar_t), L'\0');
    std::memcpy(name.data(), buf.data() + start, name.size() * sizeof(wchar_t));
    return fs::path(relative ? name : without_device_prefix(std::move(name)));
}

// The reparse tag of an entry that is a reparse point; 0 when the system gives none (Wine shows a
// Unix symbolic link to a folder as a reparse point without a tag, which real Windows never does).
DWORD reparse_tag(const fs::path& p) {
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW(p.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    ::FindClose(search);
    return found.dwReserved0;
}

struct Entry {
    EntryKind kind;
    DWORD attrs = 0;
    DWORD tag = 0;
};

Entry examine(const fs::path& p) {
    // Attributes of the entry itself: the system does not follow a link for them.
    DWORD attrs = ::GetFileAttributesW(p.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        DWORD error = ::GetLastError();
        return {error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EntryKind::Missing : EntryKind::Other};
    }
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
        DWORD tag = reparse_tag(p);
        if (is_link_tag(tag)) return {EntryKind::Link, attrs, tag};
    }
    return {(attrs & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Folder : EntryKind::File, attrs};
}

}  // namespace

EntryKind entry_kind(const fs::path& p) { return examine(p).kind; }

namespace {

struct SearchCloser {
    void operator()(HANDLE search) const { ::FindClose(search); }
};

// The same instant std::filesystem::last_write_time names, to the file system's 100 ns.
fs::file_time_type modified_of(const FILETIME& written) {
    using namespace std::chrono;
    using Ticks = duration<std::int64_t, std::ratio<1, 10000000>>;
    const auto ticks = static_cast<std::int64_t>((static_cast<std::uint64_t>(written.dwHighDateTime) << 32) |
                                                 written.dwLowDateTime);
    // FILETIME counts from 1601-01-01, 11644473600 s before the Unix epoch.
    const auto since_epoch = Ticks(ticks) - seconds(11644473600);
    return file_clock::from_sys(system_clock::time_point(duration_cast<system_clock::duration>(since_epoch)));
}

FolderEntry entry_of(const WIN32_FIND_DATAW& found) {
    FolderEntry entry;
    entry.name = fs::path(found.cFileName);
    const DWORD attrs = found.dwFileAttributes;
    // A search gives a reparse point's tag with the entry.
    if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) && is_link_tag(found.dwReserved0)) {
        entry.kind = EntryKind::Link;
    } else if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
        entry.kind = EntryKind::Folder;
    } else {
        entry.kind = EntryKind::File;
        entry.size = (static_cast<std::uintmax_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    }
    entry.modified = modified_of(found.ftLastWriteTime);
    return entry;
}

}  // namespace

Result<std::vector<FolderEntry>> list_folder(const fs::path& dir) {
    if (dir.empty()) return fail(win32::error_text(ERROR_PATH_NOT_FOUND));
    std::wstring pattern = dir.native();
    if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    // The basic information (no short names) in large batches: every size and time comes with
    // its entry.
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
    std::vector<FolderEntry> out;
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // Every folder holds "." and ".." but a drive's root, which can be truly empty.
        const DWORD attrs = error == ERROR_FILE_NOT_FOUND ? ::GetFileAttributesW(dir.c_str()) : INVALID_FILE_ATTRIBUTES;
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return out;
        return fail(win32::error_text(error));
    }
    const std::unique_ptr<void, SearchCloser> owner(search);
    do {
        const wchar_t* name = found.cFileName;
        if (name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'))) continue;
        out.push_back(entry_of(found));
    } while (::FindNextFileW(search, &found));
    const DWORD error = ::GetLastError();
    if (error != ERROR_NO_MORE_FILES) return fail(win32::error_text(error));
    return out;
}

bool is_link(const fs::path& p) { return entry_kind(p) == EntryKind::Link; }

Result<fs::path> link_target(const fs::path& p) {
    if (!is_link(p)) return fail(win32::error_text(ERROR_NOT_A_REPARSE_POINT));
    constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    win32::Handle link(::CreateFileW(p.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!link) return fail(describe_last_error());
    if (auto recorded = recorded_target(link.get())) return *recorded;
    // No readable record (Wine keeps none): where the system takes the name when it opens it.
    win32::Handle end(::CreateFileW(p.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!end) return fail(describe_last_error());
    std::wstring out(32768, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(end.get(), out.data(), static_cast<DWORD>(out.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0 || n >= out.size()) return fail(describe_last_error());
    out.resize(n);
    return fs::path(without_device_prefix(std::move(out)));
}

Status remove_tree(const fs::path& p) {
    const Entry entry = examine(p);
    const EntryKind kind = entry.kind;
    if (kind == EntryKind::Missing) return {};
    auto gone = [](BOOL ok) -> Status {
        if (ok) return {};
        DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
        return fail(win32::error_text(error));
    };
    if (kind == EntryKind::Link) {
        // A link to a folder is removed like an empty folder, which takes the link and leaves
        // the folder it names; a link to a file like a file. An untagged one (Wine's view of a
        // Unix link) would not go as a link: Wine removes the folder it leads to when that is
        // empty. It stays.
        if (entry.tag == 0) return fail(win32::error_text(ERROR_NOT_SUPPORTED));
        if (entry.attrs & FILE_ATTRIBUTE_DIRECTORY) return gone(::RemoveDirectoryW(p.c_str()));
        return gone(::DeleteFileW(p.c_str()));
    }
    if (kind != EntryKind::Folder) return gone(::DeleteFileW(p.c_str()));
    Status first;
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) first = fail(describe(ec));
    for (const auto& e : entries) {
        Status st = remove_tree(e);
        if (!st && first) first = st;
    }
    Status self = gone(::RemoveDirectoryW(p.c_str()));
    if (!self && first) first = self;
    return first;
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
