#pragma once
// UTF-8 helpers shared by every subsystem.
#include <string>
#include <string_view>

namespace kestrel {

bool is_valid_utf8(std::string_view bytes);
// The text after a leading UTF-8 byte-order mark (EF BB BF), which some editors write.
std::string_view skip_utf8_bom(std::string_view text);
// Each invalid sequence becomes U+FFFD (one per maximal invalid subpart).
std::string decode_utf8_lossy(std::string_view bytes);
// Removes characters with the Unicode White_Space property from both ends.
std::string_view trim_unicode_space(std::string_view text);
// What a caller reads from a child's output: lossy UTF-8, then trimmed.
std::string output_text(std::string_view bytes);

// The one converter between UTF-8 and UTF-16 (the Windows API's and the engine module's paths).
// Each invalid UTF-8 sequence (one per maximal invalid subpart) and each unpaired surrogate
// becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);

// ---- Names from outside (web answers, logs, file names) as the program shows them ----

// Characters no shown name keeps: control characters (C0, DEL, C1), the line and paragraph
// separators, and the marks, embeddings, overrides and isolates that reorder the text after them
// (a right-to-left override in a name would turn the rest of the line around).
bool is_hidden_control(char32_t c);
// Lossy UTF-8 without those characters.
std::string strip_hidden_controls(std::string_view raw);
// The name as shown: strip_hidden_controls, then white space trimmed.
std::string clean_shown_text(std::string_view raw);
// The same characters written out instead (`\x1B`, `\u202E`), for a terminal or a report that
// must show what a file name holds without obeying it.
std::string escape_hidden_controls(std::string_view raw);
// The longest start of valid UTF-8 / UTF-16 text of at most `max` bytes / code units that ends
// where a reader sees a character end: never inside a code point, nor between a character and
// its combining marks, variation selectors or emoji modifiers, nor inside a joined emoji or a flag.
std::string_view cut_utf8(std::string_view utf8, std::size_t max_bytes);
std::u16string_view cut_utf16(std::u16string_view utf16, std::size_t max_units);

char ascii_lower(char c);
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);

}  // namespace kestrel
