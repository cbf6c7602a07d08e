#include "platform/arguments.hpp"

namespace kestrel::platform {

ArgumentRules native_argument_rules() {
#ifdef _WIN32
    return ArgumentRules::Windows;
#else
    return ArgumentRules::Posix;
#endif
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::vector<std::string> split_windows(std::string_view s) {
    std::vector<std::string> out;
    std::string arg;
    bool have = false, quoted = false;
    for (std::size_t i = 0; i < s.size();) {
        char c = s[i];
        if (c == '\\') {
            std::size_t n = 0;
            while (i < s.size() && s[i] == '\\') ++n, ++i;
            if (i < s.size() && s[i] == '"') {
                arg.append(n / 2, '\\');
                if (n % 2 == 1) {
                    arg += '"';
                    ++i;
                }
            } else {
                arg.append(n, '\\');
            }
            have = true;
        } else if (c == '"') {
            // Inside quotes, "" is one literal quote and the end of the quoted part (the
            // system's own split reads it so; a later quote opens a new part).
            if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
                arg += '"';
                quoted = false;
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
            have = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (have) out.push_back(std::move(arg));
            arg.clear();
            have = false;
            ++i;
        } else {
            arg += c;
            have = true;
            ++i;
        }
    }
    if (have) out.push_back(std::move(arg));
    return out;
}

Result<std::vector<std::string>> split_posix(std::string_view s) {
    std::vector<std::string> out;
    std::string arg;
    bool have = false;
    for (std::size_t i = 0; i < s.size();) {
        char c = s[i];
        if (is_blank(c)) {
            if (have) out.push_back(std::move(arg));
            arg.clear();
            have = false;
            ++i;
        } else if (c == '\'') {
            std::size_t end = s.find('\'', i + 1);
            if (end == std::string_view::npos) return fail("unterminated quote");
            arg.append(s.substr(i + 1, end - i - 1));
            have = true;
            i = end + 1;
        } else if (c == '"') {
            ++i;
            bool closed = false;
            while (i < s.size()) {
                char d = s[i];
                if (d == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (d == '\\' && i + 1 < s.size()) {
                    char e = s[i + 1];
                    if (e == '"' || e == '\\' || e == '$' || e == '`') {
                        arg += e;
                        i += 2;
                        continue;
                    }
                    if (e == '\n') {
                        i += 2;
                        continue;
                    }
                }
                arg += d;
                ++i;
            }
            if (!closed) return fail("unterminated quote");
            have = true;
        } else if (c == '\\') {
            if (i + 1 < s.size() && s[i + 1] == '\n') {
                i += 2;  // a line continued: it makes no word of its own
                continue;
            }
            if (i + 1 < s.size()) {
                arg += s[i + 1];
                i += 2;
            } else {
                arg += c;  // a lone backslash at the end stays itself
                ++i;
            }
            have = true;
        } else {
            arg += c;
            have = true;
            ++i;
        }
    }
    if (have) out.push_back(std::move(arg));
    return out;
}

}  // namespace

Result<std::vector<std::string>> split_arguments(std::string_view text, ArgumentRules rules) {
    // A program's arguments end at a NUL: what follows it would silently be lost.
    if (text.find('\0') != std::string_view::npos) return fail("embedded NUL character");
    if (rules == ArgumentRules::Windows) return split_windows(text);
    return split_posix(text);
}

}  // namespace kestrel::platform
