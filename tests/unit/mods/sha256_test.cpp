#include <gtest/gtest.h>

#include <string>

#include "mods/sha256.hpp"
#include "platform/fs.hpp"
#include "platform/system_info.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::test;

// Published digests of short messages, one of them two blocks long once padded.
TEST(ModSha256, KnownDigests) {
    struct Case {
        const char* text;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const auto& c : cases) EXPECT_EQ(mods::sha256_hex(c.text), c.digest) << '"' << c.text << '"';
}

// The digest deployment records must be the one a restore computes from the file on disk, for
// every way the length can fall against the 64-byte blocks and the 8-byte length field.
TEST(ModSha256, MatchesTheFileDigestAroundBlockEdges) {
    TempDir dir;
    std::string bytes;
    std::uint32_t seed = 0x9e3779b9;
    for (std::size_t size : {1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 70001u}) {
        while (bytes.size() < size) {
            seed = seed * 1664525u + 1013904223u;
            bytes.push_back(static_cast<char>(seed >> 24));
        }
        const std::string_view message(bytes.data(), size);
        const fs::path file = dir / ("m" + std::to_string(size));
        ASSERT_TRUE(platform::write_file_atomic(file, message));
        auto on_disk = platform::file_sha256(file);
        ASSERT_TRUE(on_disk) << on_disk.error();
        EXPECT_EQ(mods::sha256_hex(message), *on_disk) << size << " bytes";
    }
}
