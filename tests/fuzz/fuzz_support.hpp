#pragma once
// What the fuzz targets share: a failed expectation aborts with a message (so libFuzzer keeps
// the input), and a scratch folder for targets that touch the file system.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#define FUZZ_EXPECT(cond)                                                                      \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            std::fprintf(stderr, "%s:%d: expectation failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

namespace kestrel::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A fresh folder under the temporary folder for this process, removed at exit.
const std::filesystem::path& scratch_folder();

}  // namespace kestrel::fuzz
