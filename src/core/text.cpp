#include "core/text.hpp"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace kestrel {

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is invalid; `bad` then receives
// the length of the maximal invalid subpart to replace.
std::size_t sequence(std::string_view s, std::size_t i, std::size_t& bad) {
    auto at = [&](std::size_t k) -> unsigned { return static_cast<unsigned char>(s[k]); };
    unsigned c = at(i);
    bad = 1;
    if (c < 0x80) return 1;
    std::size_t need;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) { need = 2; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) need = 2;
    else if (c == 0xED) { need = 2; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) need = 2;
    else if (c == 0xF0) { need = 3; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else if (c == 0xF4) { need = 3; hi = 0x8F; }
    else return 0;
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) { bad = k; return 0; }
        unsigned b = at(i + k);
        unsigned l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) { bad = k; return 0; }
    }
    return need + 1;
}

// Decodes one valid code point at s[i] of length len.
char32_t code_point(std::string_view s, std::size_t i, std::size_t len) {
    auto at = [&](std::size_t k) -> char32_t { return static_cast<unsigned char>(s[k]); };
    switch (len) {
        case 1: return at(i);
        case 2: return ((at(i) & 0x1F) << 6) | (at(i + 1) & 0x3F);
        case 3: return ((at(i) & 0x0F) << 12) | ((at(i + 1) & 0x3F) << 6) | (at(i + 2) & 0x3F);
        default: return ((at(i) & 0x07) << 18) | ((at(i + 1) & 0x3F) << 12) | ((at(i + 2) & 0x3F) << 6) | (at(i + 3) & 0x3F);
    }
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0, bad = 0;
    while (i < s.size()) {
        // Runs of ASCII are the common case in logs and JSON.
        while (i + 8 <= s.size()) {
            std::uint64_t w;
            __builtin_memcpy(&w, s.data() + i, 8);
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= s.size()) break;
        std::size_t len = sequence(s, i, bad);
        if (!len) return false;
        i += len;
    }
    return true;
}

std::string decode_utf8_lossy(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0, bad = 0;
    while (i < s.size()) {
        std::size_t len = sequence(s, i, bad);
        if (len) {
            out.append(s.data() + i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            i += bad;
        }
    }
    return out;
}

std::string_view trim_unicode_space(std::string_view s) {
    std::size_t begin = 0, bad = 0;
    while (begin < s.size()) {
        std::size_t len = sequence(s, begin, bad);
        if (!len || !is_white_space(code_point(s, begin, len))) break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        std::size_t len = sequence(s, start, bad);
        if (len != end - start || !is_white_space(code_point(s, start, len))) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string output_text(std::string_view bytes) {
    return std::string(trim_unicode_space(decode_utf8_lossy(bytes)));
}

std::u16string utf8_to_utf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0, bad = 0;
    while (i < s.size()) {
        std::size_t len = sequence(s, i, bad);
        if (!len) {
            out += u'\uFFFD';
            i += bad;
            continue;
        }
        char32_t c = code_point(s, i, len);
        i += len;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view w) {
    std::string out;
    out.reserve(w.size());
    auto put = [&out](char32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t c = w[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            put(0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            put(0xFFFD);
        } else {
            put(c);
        }
    }
    return out;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool starts_with(std::string_view s, std::string_view p) { return s.starts_with(p); }
bool ends_with(std::string_view s, std::string_view p) { return s.ends_with(p); }

std::string_view skip_utf8_bom(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

}  // namespace kestrel

namespace kestrel {

namespace {

// Code points that belong to the character before them.
bool extends_previous(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05BD) ||
           (c >= 0x0610 && c <= 0x061A) || (c >= 0x064B && c <= 0x065F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) ||
           (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF);
}

bool regional_indicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

struct Unit {
    std::size_t at;  // where the code point starts
    char32_t c;
};

// The largest start offset among `units` (plus `end`) that is at most `max` and a place to cut.
std::size_t cut_point(const std::vector<Unit>& units, std::size_t end, std::size_t max) {
    if (end <= max) return end;
    std::size_t k = 0;  // units[k] is the first code point left out
    while (k < units.size() && units[k].at <= max) ++k;
    // k >= 1 here unless even the first code point starts past max (max == 0 and text non-empty)
    if (k == 0) return 0;
    --k;  // cut before units[k]
    for (; k > 0; --k) {
        char32_t next = units[k].c, before = units[k - 1].c;
        if (extends_previous(next) || before == 0x200D) continue;
        if (regional_indicator(next) && regional_indicator(before)) {
            // A flag is a pair: count the indicators before to know whether `next` ends one.
            std::size_t run = 0;
            for (std::size_t j = k; j > 0 && regional_indicator(units[j - 1].c); --j) ++run;
            if (run % 2 == 1) continue;
        }
        break;
    }
    return units[k].at;
}

}  // namespace

bool is_hidden_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 ||
           c == 0x2029 || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string clean_shown_text(std::string_view raw) { return std::string(trim_unicode_space(strip_hidden_controls(raw))); }

namespace {

// The text as valid UTF-8 with each hidden control replaced by what `replace` gives for it.
template <class Replace>
std::string map_hidden_controls(std::string_view raw, Replace replace) {
    std::string valid = is_valid_utf8(raw) ? std::string(raw) : decode_utf8_lossy(raw);
    std::string out;
    out.reserve(valid.size());
    std::size_t bad = 0;
    for (std::size_t i = 0; i < valid.size();) {
        std::size_t len = sequence(valid, i, bad);
        char32_t c = code_point(valid, i, len);
        if (is_hidden_control(c)) out += replace(c);
        else out.append(valid, i, len);
        i += len;
    }
    return out;
}

}  // namespace

std::string strip_hidden_controls(std::string_view raw) {
    return map_hidden_controls(raw, [](char32_t) { return std::string(); });
}

std::string escape_hidden_controls(std::string_view raw) {
    return map_hidden_controls(raw, [](char32_t c) {
        char buf[16];
        std::snprintf(buf, sizeof buf, c < 0x100 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(c));
        return std::string(buf);
    });
}

std::string_view cut_utf8(std::string_view utf8, std::size_t max_bytes) {
    if (utf8.size() <= max_bytes) return utf8;
    std::vector<Unit> units;
    std::size_t bad = 0;
    for (std::size_t i = 0; i < utf8.size() && i <= max_bytes + 64;) {
        std::size_t len = sequence(utf8, i, bad);
        if (!len) len = bad;  // not expected here: cut before it
        units.push_back({i, len ? code_point(utf8, i, len) : 0xFFFD});
        i += len ? len : 1;
    }
    return utf8.substr(0, cut_point(units, utf8.size(), max_bytes));
}

std::u16string_view cut_utf16(std::u16string_view utf16, std::size_t max_units) {
    if (utf16.size() <= max_units) return utf16;
    std::vector<Unit> units;
    for (std::size_t i = 0; i < utf16.size() && i <= max_units + 64;) {
        char32_t c = utf16[i];
        std::size_t len = 1;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            len = 2;
        }
        units.push_back({i, c});
        i += len;
    }
    return utf16.substr(0, cut_point(units, utf16.size(), max_units));
}

}  // namespace kestrel
