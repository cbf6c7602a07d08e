// What a shared file does the same way on every system; opening, reading and closing the
// handle are in posix/ and win32/.
#include "platform/shared_file.hpp"

namespace kestrel::platform {

SharedFile::SharedFile(SharedFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

SharedFile& SharedFile::operator=(SharedFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

SharedFile::~SharedFile() { close(); }

}  // namespace kestrel::platform
