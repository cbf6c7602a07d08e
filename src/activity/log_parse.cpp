#include "activity/log_parse.hpp"

#include <algorithm>
#include <cstring>

#include "core/text.hpp"
#include "platform/shared_file.hpp"

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define KESTREL_X86_SIMD 1
#endif

namespace kestrel::activity {

namespace {

constexpr std::string_view kDenied = "Denied local configuration for:";
constexpr std::string_view kJoining = "! Joining game '";
constexpr std::string_view kPlace = "' place ";
constexpr std::string_view kLoadTime = "Report game_join_loadtime:";
constexpr std::string_view kPlaceIdKey = "placeid:";
constexpr std::string_view kUniverseIdKey = "universeid:";
constexpr std::string_view kUdmux = "UDMUX Address = ";
constexpr std::string_view kAccepted = "Connection accepted from ";
constexpr std::string_view kDisconnect = "Client:Disconnect";

// The text after the first `marker` up to the first `delim` (or the end), trimmed; nullopt
// when the marker is missing or nothing is left.
std::optional<std::string_view> value_after(std::string_view line, std::string_view marker, char delim) {
    std::size_t at = line.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(at + marker.size());
    rest = rest.substr(0, rest.find(delim));
    std::string_view value = trim_unicode_space(rest);
    if (value.empty()) return std::nullopt;
    return value;
}

void replace_if_found(std::optional<std::string>& field, std::optional<std::string_view> value) {
    if (value) field.emplace(*value);
}

bool contains(std::string_view line, std::string_view marker) { return line.find(marker) != std::string_view::npos; }

// ---- Finding marker occurrences in raw bytes ---------------------------------------------------

// Every marker is found by two of its bytes first: its first byte and one at `anchor` chosen so
// that the pair is rare in ordinary log text. Candidates are then compared in full.
struct Marker {
    std::string_view text;
    std::size_t anchor;
};

constexpr Marker kMarkers[] = {
    {kDenied, 30},      // 'D' ... ':'
    {kJoining, 15},     // '!' ... '\''
    {kLoadTime, 25},    // 'R' ... ':'
    {kUdmux, 14},       // 'U' ... '='
    {kAccepted, 20},    // 'C' ... 'f'
    {kDisconnect, 6},   // 'C' ... ':'
};
constexpr std::size_t kMaxAnchor = 30;

static_assert([] {
    for (const auto& m : kMarkers)
        if (m.anchor >= m.text.size() || m.anchor > kMaxAnchor) return false;
    return true;
}());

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
    for (; p + kMaxAnchor + 16 <= size; p += 16) {
        __m128i first = load(p);
        __m128i hit = both(first, kMarkers[0].text[0], load(p + kMarkers[0].anchor), kMarkers[0].text[kMarkers[0].anchor]);
        for (std::size_t i = 1; i < std::size(kMarkers); ++i)
            hit = _mm_or_si128(hit, both(first, kMarkers[i].text[0], load(p + kMarkers[i].anchor),
                                         kMarkers[i].text[kMarkers[i].anchor]));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        while (mask) {
            std::size_t q = p + static_cast<std::size_t>(__builtin_ctz(mask));
            if (marker_at(data, q, size)) return q;
            mask &= mask - 1;
        }
    }
    return next_marker_scalar(data, p, size);
}

__attribute__((target("avx2"))) inline __m256i load32(const char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"))) inline __m256i both32(__m256i a, char ca, __m256i b, char cb) {
    return _mm256_and_si256(_mm256_cmpeq_epi8(a, _mm256_set1_epi8(ca)), _mm256_cmpeq_epi8(b, _mm256_set1_epi8(cb)));
}

__attribute__((target("avx2"))) std::size_t next_marker_avx2(const char* data, std::size_t from, std::size_t size) {
    std::size_t p = from;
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

using NextMarker = std::size_t (*)(const char*, std::size_t, std::size_t);
const NextMarker next_marker = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? &next_marker_avx2 : &next_marker_sse2;
}();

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

constexpr auto next_marker = &next_marker_scalar;

std::size_t ascii_prefix(std::string_view text) {
    std::size_t p = 0;
    while (p < text.size() && static_cast<unsigned char>(text[p]) < 0x80) ++p;
    return p;
}

#endif

}  // namespace

bool valid_utf8_fast(std::string_view text) {
    // The ASCII prefix ends on a character boundary, so the rest decides alone.
    return is_valid_utf8(text.substr(ascii_prefix(text)));
}

void apply_line(LogFacts& f, std::string_view line) {
    if (std::size_t at = line.find(kDenied); at != std::string_view::npos) {
        std::string_view rest = line.substr(at + kDenied.size());
        std::string_view flag = trim_unicode_space(rest.substr(0, rest.find(kDenied)));
        if (!flag.empty()) {
            if (f.denied_flags.find(flag) == f.denied_flags.end()) f.denied_flags.emplace(flag);
            return;
        }
    }
    if (contains(line, kJoining)) {
        replace_if_found(f.job_id, value_after(line, kJoining, '\''));
        replace_if_found(f.place_id, value_after(line, kPlace, ' '));
        f.join_seen = true;
        f.disconnected = false;
        return;
    }
    if (contains(line, kLoadTime)) {
        replace_if_found(f.place_id, value_after(line, kPlaceIdKey, ','));
        replace_if_found(f.universe_id, value_after(line, kUniverseIdKey, ','));
        return;
    }
    if (contains(line, kUdmux)) {
        replace_if_found(f.server_ip, value_after(line, kUdmux, ','));
        return;
    }
    if (!f.server_ip && contains(line, kAccepted)) {
        replace_if_found(f.server_ip, value_after(line, kAccepted, '|'));
        return;
    }
    if (contains(line, kDisconnect)) f.disconnected = true;
}

void apply_lines(LogFacts& facts, std::string_view text) {
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t line_start = 0;  // always the start of a line not yet applied
    while (line_start < size) {
        std::size_t hit = next_marker(data, line_start, size);
        if (hit == std::string_view::npos) return;
        std::size_t begin = text.rfind('\n', hit);
        begin = (begin == std::string_view::npos || begin < line_start) ? line_start : begin + 1;
        std::size_t end = text.find('\n', hit);
        std::string_view line;
        if (end == std::string_view::npos) {
            line = text.substr(begin);
            end = size;
        } else {
            line = text.substr(begin, end - begin);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        }
        apply_line(facts, line);
        line_start = end + 1;
    }
}

// ---- Reading a log ------------------------------------------------------------------------------

namespace {

constexpr std::size_t kChunk = 256 * 1024;
constexpr std::size_t kCheckBytes = 64;

bool read_exact(const platform::SharedFile& file, std::uint64_t offset, std::string& out, std::size_t n,
                std::uint64_t& counter) {
    out.resize(n);
    auto got = file.read_at(offset, out.data(), n);
    if (!got) return false;
    counter += *got;
    return *got == n;
}

}  // namespace

LogScan LogReader::read(const std::filesystem::path& path) {
    last_bytes_read_ = 0;
    LogScan scan;
    auto file = platform::SharedFile::open(path);
    if (!file) {
        resume_.reset();
        return scan;
    }
    auto info = file->info();
    if (!info) {
        resume_.reset();
        return scan;
    }
    scan.modified_unix = info->modified_unix;

    // Resume only where nothing before the resume point can have changed.
    Resume state;
    bool resumed = false;
    if (resume_ && resume_->path == path && resume_->volume == info->volume && resume_->index == info->index &&
        resume_->offset <= info->size) {
        std::string head, tail;
        if (read_exact(*file, 0, head, resume_->head.size(), last_bytes_read_) && head == resume_->head &&
            read_exact(*file, resume_->offset - resume_->tail.size(), tail, resume_->tail.size(), last_bytes_read_) &&
            tail == resume_->tail) {
            state = std::move(*resume_);
            resumed = true;
        }
    }
    resume_.reset();
    if (!resumed) {
        state.path = path;
        state.volume = info->volume;
        state.index = info->index;
    }

    if (resumed && !state.valid_utf8) {
        // Bytes already read were not UTF-8; nothing appended can change that.
        resume_ = std::move(state);
        return scan;
    }

    if (buffer_.size() < kChunk) buffer_.resize(kChunk);
    std::size_t kept = 0;              // bytes of an unfinished line at the front of the buffer
    std::uint64_t pos = state.offset;  // file offset of buffer_[0]
    for (;;) {
        std::size_t want = buffer_.size() - kept;
        auto got = file->read_at(pos + kept, buffer_.data() + kept, want);
        if (!got) return scan;  // unreadable: nothing parsed, nothing kept
        last_bytes_read_ += *got;
        std::size_t filled = kept + *got;
        // The kept bytes hold no line feed, so one found here ends newly read bytes.
        std::size_t last_nl = *got ? std::string_view(buffer_.data(), filled).rfind('\n') : std::string_view::npos;
        if (last_nl != std::string_view::npos) {
            std::string_view whole(buffer_.data(), last_nl + 1);
            state.valid_utf8 = valid_utf8_fast(whole);
            if (state.valid_utf8) apply_lines(state.facts, whole);
            if (state.head.size() < kCheckBytes)
                state.head.append(whole.substr(0, std::min(kCheckBytes - state.head.size(), whole.size())));
            state.tail.append(whole.substr(whole.size() - std::min(kCheckBytes, whole.size())));
            if (state.tail.size() > kCheckBytes) state.tail.erase(0, state.tail.size() - kCheckBytes);
            pos += whole.size();
            state.offset = pos;
            kept = filled - whole.size();
            std::memmove(buffer_.data(), buffer_.data() + whole.size(), kept);
            if (!state.valid_utf8) {
                resume_ = std::move(state);
                return scan;
            }
        } else {
            kept = filled;
            if (kept == buffer_.size()) buffer_.resize(buffer_.size() * 2);  // one very long line
        }
        if (*got < want) break;  // end of the file
    }

    // The unfinished last line counts now, but is read again next time: it may still grow.
    std::string_view rest(buffer_.data(), kept);
    scan.parsed = state.valid_utf8 && valid_utf8_fast(rest);
    if (scan.parsed) {
        scan.facts = state.facts;
        if (!rest.empty()) apply_lines(scan.facts, rest);
    }
    if (buffer_.size() > 4 * kChunk) {
        buffer_.resize(kChunk);
        buffer_.shrink_to_fit();
    }
    resume_ = std::move(state);
    return scan;
}

}  // namespace kestrel::activity
