#pragma once
#include <string>
#include <string_view>

namespace kestrel::platform {

// Full Unicode lower-casing independent of the user's locale. Invalid UTF-8 is passed through
// lossily decoded.
std::string to_lower_unicode(std::string_view utf8);

}  // namespace kestrel::platform
