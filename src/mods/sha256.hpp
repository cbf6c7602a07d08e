#pragma once
// SHA-256 of bytes already in memory, so that deployment can record the digest of what it wrote
// without reading the file back.
#include <string>
#include <string_view>

namespace kestrel::mods {

// 64 lower-case hex digits: the form platform::file_sha256 answers for the same bytes.
std::string sha256_hex(std::string_view bytes);

}  // namespace kestrel::mods
