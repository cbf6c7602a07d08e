#include "platform/text.hpp"

#include <glib.h>

#include "core/text.hpp"

namespace kestrel::platform {

namespace {

bool is_cased_letter(gunichar c) {
    return g_unichar_islower(c) || g_unichar_isupper(c) || g_unichar_istitle(c);
}

}  // namespace

// Built from the per-character mapping, which does not look at the process locale (GTK sets
// that from the user's, and a Turkish one would turn "I" into a dotless "ı"). The two
// locale-independent special cases of full lower-casing are added by hand.
std::string to_lower_unicode(std::string_view utf8) {
    const std::string valid = is_valid_utf8(utf8) ? std::string(utf8) : decode_utf8_lossy(utf8);
    std::string out;
    out.reserve(valid.size());
    const gchar* end = valid.data() + valid.size();
    gunichar previous = 0;
    for (const gchar* p = valid.data(); p < end; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char(p);
        gunichar lower;
        if (c == 0x0130) {
            // Capital I with dot above: a small i followed by a combining dot above.
            out += "i\xCC\x87";
            previous = c;
            continue;
        } else if (c == 0x03A3) {
            // Capital sigma ends a word as the final form when a letter precedes it and none follows.
            const gchar* next = g_utf8_next_char(p);
            const bool letter_follows = next < end && g_unichar_isalpha(g_utf8_get_char(next));
            lower = previous != 0 && is_cased_letter(previous) && !letter_follows ? 0x03C2 : 0x03C3;
        } else {
            lower = g_unichar_tolower(c);
        }
        gchar buf[6];
        out.append(buf, static_cast<std::size_t>(g_unichar_to_utf8(lower, buf)));
        previous = c;
    }
    return out;
}

}  // namespace kestrel::platform
