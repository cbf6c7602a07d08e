#pragma once
// File-system services that the standard library does not cover the same way on both systems.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/result.hpp"

namespace kestrel::platform {

// A path as UTF-8 text; parts that are not Unicode become U+FFFD.
std::string path_text(const std::filesystem::path& p);
// A path from UTF-8 text.
std::filesystem::path path_from_text(std::string_view utf8);

// Whether a file-system name is valid Unicode: UTF-8 without stray bytes (Linux), or UTF-16
// without unpaired surrogates (Windows).
bool is_unicode_name(const std::filesystem::path& name);

// The system's own description of an error, as shown after a message prefix.
std::string describe(const std::error_code& ec);
// The description of the calling thread's last system error.
std::string describe_last_error();

// Windows: FILE_ATTRIBUTE_READONLY alone. Linux: read-only means no write bit is set;
// setting clears all three write bits, clearing restores the owner's.
Result<bool> is_read_only(const std::filesystem::path& p);
Status set_read_only(const std::filesystem::path& p, bool read_only);

// Whose folder a file is written to. The program's own folders are the data folder and the
// game's folders it writes into; a folder the user picked (an export's) is the user's.
enum class FolderOwner { Program, User };

// Creates or replaces a file whole: the bytes go to a temporary file in the same folder, are
// flushed, and the temporary file is renamed over the target, so a reader (or a program killed
// halfway) finds either the old content or the new one. A target that is a link is followed
// and the real file replaced; a replaced file keeps its permissions (Windows: attributes).
// In the program's own folders, the temporary files that an earlier, ended process of this
// program left there are removed on the first write; a user's folder is left as it is.
// Error: the system's description.
Status write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                         FolderOwner owner = FolderOwner::Program);
// As write_file_atomic into a program folder, except that when the folder refuses the new
// temporary file while the target exists (a locked folder holding a writable file), the target
// is rewritten in place: truncated and written, as writing into the file would.
Status write_file_atomic_or_in_place(const std::filesystem::path& target, std::string_view bytes);
// Reads a whole file. Error: the system's description.
Result<std::string> read_file(const std::filesystem::path& p);

// What a folder entry itself is, never what a link leads to. A link is a symbolic link, or on
// Windows a junction or any other name-surrogate reparse point (the C++ library's own link tests
// see none of these on Windows: they follow them). Everything that walks, clears, deletes or copies
// a tree asks this, so that a link to a place outside is never entered.
enum class EntryKind { Missing, File, Folder, Link, Other };
EntryKind entry_kind(const std::filesystem::path& p);

// One entry of a folder as list_folder found it: its name, what the entry itself is (as
// entry_kind says: a link is a link, never what it leads to), its size when it is a file (0
// otherwise) and the last-write time of the entry itself, to the system's full precision.
struct FolderEntry {
    std::filesystem::path name;
    EntryKind kind = EntryKind::Other;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};
};

// The entries of a folder (without "." and ".."), in the system's order, with their kinds, sizes
// and times from the one pass over the folder: no entry's path is looked up again from the top,
// which makes a folder of hundreds of files cheap to look over again. An entry that goes while
// the folder is being listed is left out; one the system will not describe is Other. A link given
// as the folder itself is followed. Error: the folder cannot be opened or read (the system's
// description).
Result<std::vector<FolderEntry>> list_folder(const std::filesystem::path& dir);

// Whether the path itself (not what it leads to) is a link as above.
bool is_link(const std::filesystem::path& p);

// The place a link names, as the link spells it: a relative target is relative to the link's
// folder. Error when `p` is no link or cannot be read.
Result<std::filesystem::path> link_target(const std::filesystem::path& p);

// Removes `p` and, when it is a real folder, everything in it. A link, at the top or anywhere
// inside, is removed as a link: what it leads to is never entered or touched. A missing `p` is no
// error. Goes on past failures and answers the first one (the system's description).
Status remove_tree(const std::filesystem::path& p);

}  // namespace kestrel::platform
