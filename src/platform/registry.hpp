#pragma once
// Reading a string value of the system registry. Self-contained, so the engine module compiles
// it into itself as well.
#include <cstddef>
#include <optional>
#include <string>

namespace kestrel::platform {

// A string value below HKEY_LOCAL_MACHINE, read into a buffer of `max_chars` UTF-16 units
// (terminator included). nullopt when the key or value is missing, is not a string or does not
// fit. Systems without a registry always answer nullopt.
std::optional<std::u16string> read_machine_string(const std::u16string& key, const std::u16string& value,
                                                  std::size_t max_chars);

}  // namespace kestrel::platform
