// The SHA-256 of bytes in hand and of a file holding them are one digest, on each system's own
// hasher; deployment records the first and restore compares it with the second.
#include <gtest/gtest.h>

#include <string>

#include "platform/fs.hpp"
#include "platform/system_info.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::test;

TEST(PlatformDigest, BytesAndTheirFileGiveTheSameDigest) {
    std::string long_bytes;
    for (std::size_t i = 0; i < (1u << 20) + 3; ++i) long_bytes.push_back(static_cast<char>((i * 131) ^ (i >> 9)));
    struct Case {
        const char* name;
        std::string bytes;
        const char* known;  // nullptr: only the two must agree
    } cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"past the file reader's pieces", long_bytes, nullptr},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const fs::path file = dir / c.name;
        ASSERT_TRUE(platform::write_file_atomic(file, c.bytes)) << c.name;
        auto from_bytes = platform::bytes_sha256(c.bytes);
        auto from_file = platform::file_sha256(file);
        ASSERT_TRUE(from_bytes) << c.name << ": " << from_bytes.error();
        ASSERT_TRUE(from_file) << c.name << ": " << from_file.error();
        EXPECT_EQ(*from_bytes, *from_file) << c.name;
        if (c.known) {
            EXPECT_EQ(*from_bytes, c.known) << c.name;
        }
    }
}
