#pragma once
// UTF-8 helpers shared by every subsystem.
#include <string>
#include <string_view>

namespace kestrel {

bool is_valid_utf8(std::string_view bytes);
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

char ascii_lower(char c);
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);

}  // namespace kestrel
