#include "core/base64.hpp"

#include <array>

namespace kestrel {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::uint8_t kSpace = 0xFE;  // removed wherever it stands
constexpr std::uint8_t kInvalid = 0xFF;
constexpr std::uint8_t kPad = 0xFD;

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t) v = kInvalid;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    for (unsigned char c : {' ', '\t', '\n', '\r', '\f'}) t[c] = kSpace;
    t['='] = kPad;
    return t;
}

constexpr auto kTable = make_table();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> in) {
    std::string out;
    out.resize((in.size() + 2) / 3 * 4);
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= in.size(); i += 3) {
        std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    if (std::size_t rest = in.size() - i) {
        std::uint32_t v = std::uint32_t(in[i]) << 16;
        if (rest == 2) v |= std::uint32_t(in[i + 1]) << 8;
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();

    std::size_t significant = 0;
    for (std::size_t i = 0; i < n; ++i) significant += kTable[p[i]] != kSpace;
    if (significant % 4 != 0) return fail("Invalid base64 payload length.");

    std::vector<std::uint8_t> out;
    out.resize(significant / 4 * 3);
    std::uint8_t* o = out.data();

    std::uint8_t group[4];
    int filled = 0;
    auto flush = [&]() -> bool {
        // A pad in the third place ends the group with one byte; the fourth is not examined.
        if (group[0] >= 64 || group[1] >= 64) return false;
        *o++ = static_cast<std::uint8_t>((group[0] << 2) | (group[1] >> 4));
        if (group[2] == kPad) return true;
        if (group[2] >= 64) return false;
        *o++ = static_cast<std::uint8_t>((group[1] << 4) | (group[2] >> 2));
        if (group[3] == kPad) return true;
        if (group[3] >= 64) return false;
        *o++ = static_cast<std::uint8_t>((group[2] << 6) | group[3]);
        return true;
    };

    std::size_t i = 0;
    // Fast path over runs of four plain alphabet characters.
    while (i < n) {
        if (filled == 0 && i + 4 <= n) {
            std::uint8_t a = kTable[p[i]], b = kTable[p[i + 1]], c = kTable[p[i + 2]], d = kTable[p[i + 3]];
            if ((a | b | c | d) < 64) {
                std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | d;
                o[0] = static_cast<std::uint8_t>(v >> 16);
                o[1] = static_cast<std::uint8_t>(v >> 8);
                o[2] = static_cast<std::uint8_t>(v);
                o += 3;
                i += 4;
                continue;
            }
        }
        std::uint8_t t = kTable[p[i++]];
        if (t == kSpace) continue;
        group[filled++] = t;
        if (filled == 4) {
            filled = 0;
            if (!flush()) return fail("Invalid base64 character.");
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

}  // namespace kestrel
