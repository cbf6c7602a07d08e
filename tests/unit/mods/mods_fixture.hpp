#pragma once
// A sandboxed data folder with helpers to reach the mod library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base64.hpp"
#include "platform/fs.hpp"
#include "support/test_support.hpp"

namespace kestrel::test {

struct ModsSandbox : Sandbox {
    fs::path mods() const { return data_dir() / "mods"; }
    fs::path cat(std::string_view name) const { return mods() / std::string(name); }
    fs::path previews(std::string_view name) const { return mods() / ".previews" / std::string(name); }
};

// A JSON string literal for a text.
inline std::string q(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

inline std::string b64(std::string_view bytes) { return base64_encode(bytes); }

// Every file below a folder, as sorted generic relative paths (for "nothing changed" checks).
inline std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        out.push_back(it->path().lexically_relative(root).generic_string() + (it->is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace kestrel::test
