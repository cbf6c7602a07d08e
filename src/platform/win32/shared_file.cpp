/*
 * Reads a file by position while another program may write, rename or delete it. Opening yields an
 * object that keeps the Win32 handle as an integer, with -1 for none; info and read_at work on
 * that handle until close gives it up.
 */
#include "platform/shared_file.hpp"

#include <windows.h>

#include "platform/fs.hpp"

namespace kestrel::platform {

namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpochFileTime = 116444736000000000LL;

}  // namespace

Result<SharedFile> SharedFile::open(const std::filesystem::path& p) {
    // The game keeps its log open for writing; without all three sharing modes the open fails
    // while it runs, and our handle must never stop it from rotating or deleting the file.
    HANDLE h = ::CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(describe_last_error());
    return SharedFile(reinterpret_cast<std::intptr_t>(h));
}

void SharedFile::close() {
    if (handle_ != -1) ::CloseHandle(as_handle(handle_));
    handle_ = -1;
}

Result<SharedFileInfo> SharedFile::info() const {
    BY_HANDLE_FILE_INFORMATION fi;
    if (!::GetFileInformationByHandle(as_handle(handle_), &fi)) return fail(describe_last_error());
    SharedFileInfo i;
    i.volume = fi.dwVolumeSerialNumber;
    // Volume and index together identify the file, so a caller can notice that a path now leads to
    // another one.
    i.index = (static_cast<std::uint64_t>(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow;
    i.size = (static_cast<std::uint64_t>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow;
    std::int64_t t = static_cast<std::int64_t>((static_cast<std::uint64_t>(fi.ftLastWriteTime.dwHighDateTime) << 32) |
                                               fi.ftLastWriteTime.dwLowDateTime);
    // Counted in 100 ns steps, 116444736010000000 gives 1. A time before 1970 leaves the field as
    // it was initialised.
    if (t >= kUnixEpochFileTime) i.modified_unix = (t - kUnixEpochFileTime) / 10000000;
    return i;
}

Result<std::size_t> SharedFile::read_at(std::uint64_t offset, char* buffer, std::size_t n) const {
    std::size_t done = 0;
    while (done < n) {
        std::size_t left = n - done;
        DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        OVERLAPPED ov{};
        std::uint64_t at = offset + done;
        // The position is split in two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
        ov.Offset = static_cast<DWORD>(at);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        if (!::ReadFile(as_handle(handle_), buffer + done, chunk, &got, &ov)) {
            // With an OVERLAPPED, a read starting at the end fails with this code; the bytes read
            // so far are still a valid answer.
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return fail(describe_last_error());
        }
        if (got == 0) break;
        done += got;
    }
    return done;
}

}  // namespace kestrel::platform
