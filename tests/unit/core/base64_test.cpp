#include <gtest/gtest.h>

#include "core/base64.hpp"

using namespace kestrel;

namespace {
std::string decoded(std::string_view text) {
    auto r = base64_decode(text);
    return r ? std::string(r->begin(), r->end()) : "ERR:" + r.error();
}
}  // namespace

TEST(Base64, EncodePadsLastGroup) {
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("f"), "Zg==");
    EXPECT_EQ(base64_encode("fo"), "Zm8=");
    EXPECT_EQ(base64_encode("foo"), "Zm9v");
    EXPECT_EQ(base64_encode("\xff\xfe"), "//4=");
}

TEST(Base64, LenientDecoder) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"Zm9v", "foo"},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {" Z m\t9\r\nv\f", "foo"},
        {"Zg=!", "f"},                      // the fourth place after a pad is not examined
        {"Zg==Zm9v", "ffoo"},               // pads are accepted inside the text
        {"Zm8=Zg==", "fof"},
        {"Zm9", "ERR:Invalid base64 payload length."},
        {"Zm9v!A==", "ERR:Invalid base64 character."},
        {"Zm-v", "ERR:Invalid base64 character."},
        {"=Zm9", "ERR:Invalid base64 character."},
        {"Z=9v", "ERR:Invalid base64 character."},
        {"Zm9_", "ERR:Invalid base64 character."},
    };
    for (const auto& c : cases) EXPECT_EQ(decoded(c.in), c.out) << c.in;
}

TEST(Base64, LineBreaksEvery76) {
    std::string data;
    for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>(i * 7));
    std::string enc = base64_encode(data), wrapped;
    for (std::size_t i = 0; i < enc.size(); i += 76) wrapped += enc.substr(i, 76) + "\r\n";
    EXPECT_EQ(decoded(wrapped), data);
}
