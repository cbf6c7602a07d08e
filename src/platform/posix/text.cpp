#include "platform/text.hpp"

#include <glib.h>

#include "core/text.hpp"

namespace kestrel::platform {

std::string to_lower_unicode(std::string_view utf8) {
    std::string valid = is_valid_utf8(utf8) ? std::string(utf8) : decode_utf8_lossy(utf8);
    // g_utf8_casefold would fold more than lower-casing does; strdown is the plain mapping.
    gchar* lower = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
    if (!lower) return valid;
    std::string out(lower);
    g_free(lower);
    return out;
}

}  // namespace kestrel::platform
