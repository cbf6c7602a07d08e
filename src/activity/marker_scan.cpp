/*
 * Finds the earliest rule marker in raw log bytes, with a plain search and, on x86-64, two vector
 * searches that must give the same answer. The vector loops test a whole block for two bytes of
 * each marker, then confirm candidates with marker_at. Each search passes the tail it cannot load
 * safely to the next narrower one: AVX2 to SSE2 to scalar. The widest search the processor
 * supports is chosen once at run time and reused. A separate helper measures the leading ASCII
 * run, so that UTF-8 checking can skip it.
 */
#include "activity/marker_scan.hpp"

#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define KESTREL_X86_SIMD 1
#endif

namespace kestrel::activity {

namespace {

// Every marker is found by two of its bytes first: its first byte and one at `anchor` chosen so
// that the pair is rare in ordinary log text. Candidates are then compared in full.
struct Marker {
    std::string_view text;
    std::size_t anchor;
};

constexpr Marker kMarkers[] = {
    {kDeniedMarker, 30},      // 'D' ... ':'
    {kJoiningMarker, 15},     // '!' ... '\''
    {kLoadTimeMarker, 25},    // 'R' ... ':'
    {kUdmuxMarker, 14},       // 'U' ... '='
    {kAcceptedMarker, 20},    // 'C' ... 'f'
    {kDisconnectMarker, 6},   // 'C' ... ':'
};
// Must be at least the largest anchor in the table, because the vector loops use it to bound their
// furthest load.
constexpr std::size_t kMaxAnchor = 30;

// Checked at compile time: an anchor beyond its marker would index past the text, and one above
// kMaxAnchor would let a vector load run past the data.
static_assert([] {
    for (const auto& m : kMarkers)
        if (m.anchor >= m.text.size() || m.anchor > kMaxAnchor) return false;
    return true;
}());

// Needs pos < size. The remaining length is compared before memcmp, so a marker cut off by the end
// of the data does not match and is not read past.
inline bool marker_at(const char* data, std::size_t pos, std::size_t size) {
    for (const auto& m : kMarkers) {
        if (data[pos] == m.text[0] && size - pos >= m.text.size() &&
            std::memcmp(data + pos, m.text.data(), m.text.size()) == 0)
            return true;
    }
    return false;
}

std::size_t next_marker_scalar(const char* data, std::size_t from, std::size_t size) {
    for (std::size_t p = from; p < size; ++p)
        if (marker_at(data, p, size)) return p;
    return std::string_view::npos;
}

#ifdef KESTREL_X86_SIMD

std::size_t next_marker_sse2(const char* data, std::size_t from, std::size_t size) {
    auto load = [&](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)); };
    auto both = [](__m128i a, char ca, __m128i b, char cb) {
        return _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(ca)), _mm_cmpeq_epi8(b, _mm_set1_epi8(cb)));
    };
    std::size_t p = from;
    // The furthest load starts at p + 30 and takes 16 bytes, so 46 bytes must remain. With 100
    // bytes from 0, blocks start at 0, 16, 32 and 48, and the scalar search takes over at 64.
    for (; p + kMaxAnchor + 16 <= size; p += 16) {
        __m128i first = load(p);
        __m128i hit = both(first, kMarkers[0].text[0], load(p + kMarkers[0].anchor), kMarkers[0].text[kMarkers[0].anchor]);
        for (std::size_t i = 1; i < std::size(kMarkers); ++i)
            hit = _mm_or_si128(hit, both(first, kMarkers[i].text[0], load(p + kMarkers[i].anchor),
                                         kMarkers[i].text[kMarkers[i].anchor]));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        // Bit i stands for position p + i. Taking the lowest set bit first makes the first
        // confirmed candidate the earliest marker in the block.
        while (mask) {
            std::size_t q = p + static_cast<std::size_t>(__builtin_ctz(mask));
            if (marker_at(data, q, size)) return q;
            // Clears the lowest set bit, moving on to the next candidate: 1100 becomes 1000 in
            // binary.
            mask &= mask - 1;
        }
    }
    return next_marker_scalar(data, p, size);
}

// The target attribute allows AVX2 instructions in this function alone, so it may run only after
// the processor check in marker_finders.
__attribute__((target("avx2"))) inline __m256i load32(const char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"))) inline __m256i both32(__m256i a, char ca, __m256i b, char cb) {
    return _mm256_and_si256(_mm256_cmpeq_epi8(a, _mm256_set1_epi8(ca)), _mm256_cmpeq_epi8(b, _mm256_set1_epi8(cb)));
}

__attribute__((target("avx2"))) std::size_t next_marker_avx2(const char* data, std::size_t from, std::size_t size) {
    std::size_t p = from;
    // The same bound with 32-byte loads: 62 bytes must remain, so 100 bytes from 0 give blocks at
    // 0 and 32, and the rest starts at 64.
    for (; p + kMaxAnchor + 32 <= size; p += 32) {
        __m256i first = load32(data + p);
        __m256i hit = both32(first, kMarkers[0].text[0], load32(data + p + kMarkers[0].anchor),
                             kMarkers[0].text[kMarkers[0].anchor]);
        for (std::size_t i = 1; i < std::size(kMarkers); ++i)
            hit = _mm256_or_si256(hit, both32(first, kMarkers[i].text[0], load32(data + p + kMarkers[i].anchor),
                                              kMarkers[i].text[kMarkers[i].anchor]));
        auto mask = static_cast<unsigned>(_mm256_movemask_epi8(hit));
        while (mask) {
            std::size_t q = p + static_cast<std::size_t>(__builtin_ctz(mask));
            if (marker_at(data, q, size)) return q;
            mask &= mask - 1;
        }
    }
    return next_marker_sse2(data, p, size);
}

// Tests 64 bytes at once by OR-ing four loads, since a non-ASCII byte has its top bit set. The
// byte loop then finds the exact end: with 128 bytes and the first such byte at 70, the second
// block stops the fast loop at 64 and the byte loop walks to 70.
std::size_t ascii_prefix(std::string_view text) {
    const char* d = text.data();
    std::size_t p = 0, n = text.size();
    for (; p + 64 <= n; p += 64) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p + 32));
        __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p + 48));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, e)))) break;
    }
    while (p < n && static_cast<unsigned char>(d[p]) < 0x80) ++p;
    return p;
}

#else

std::size_t ascii_prefix(std::string_view text) {
    std::size_t p = 0;
    while (p < text.size() && static_cast<unsigned char>(text[p]) < 0x80) ++p;
    return p;
}

#endif

}  // namespace

// Order matters: best_marker_finder takes the last entry, so a faster search must be added after
// the slower ones. SSE2 needs no check because every x86-64 processor has it.
std::vector<MarkerFinderVariant> marker_finders() {
    std::vector<MarkerFinderVariant> v{{"scalar", &next_marker_scalar}};
#ifdef KESTREL_X86_SIMD
    v.push_back({"sse2", &next_marker_sse2});
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) v.push_back({"avx2", &next_marker_avx2});
#endif
    return v;
}

MarkerFinder best_marker_finder() {
    // A function-local static, so the processor is queried on the first call only and concurrent
    // first calls are safe.
    static const MarkerFinder best = marker_finders().back().find;
    return best;
}

std::size_t ascii_prefix_length(std::string_view text) { return ascii_prefix(text); }

}  // namespace kestrel::activity
