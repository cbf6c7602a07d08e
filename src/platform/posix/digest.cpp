// File digests, with GLib's checksums: GLib is loaded with the window in any case, so hashing a
// file loads no library of its own.
#include <glib.h>

#include <fstream>
#include <memory>

#include "platform/fs.hpp"
#include "platform/posix/posix.hpp"

namespace kestrel::platform::posix {

Result<std::string> sha256_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return fail(describe_last_error());
    std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256), g_checksum_free);
    char buf[1 << 16];
    while (f) {
        f.read(buf, sizeof buf);
        if (f.gcount() > 0) g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(buf), f.gcount());
    }
    if (f.bad()) return fail("read error");
    return std::string(g_checksum_get_string(sum.get()));  // lower-case hex
}

std::string sha256_bytes(std::string_view bytes) {
    std::unique_ptr<gchar, decltype(&g_free)> hex(
        g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()), bytes.size()),
        g_free);
    return std::string(hex.get());  // lower-case hex
}

}  // namespace kestrel::platform::posix
