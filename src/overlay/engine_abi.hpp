#pragma once
// What crosses the boundary between the desktop program and the engine module: the two
// fixed-layout blocks and the four exports. Both sides include this header and nothing else of
// each other.
#include <cstddef>
#include <cstdint>

extern "C" {

// The overlay settings, exactly as the page sends them (ranges are applied where they are used).
struct KestrelDlss5Config {
    std::int32_t style;
    float intensity;
    float localTone;
    float localStructure;
    float skinStructure;
    std::int32_t autoMask;
    std::int32_t passCount;
    float renderScale;
};

// The engine's state; texts are UTF-8 and always NUL-terminated.
struct KestrelDlss5Status {
    std::int32_t active;
    std::int32_t attached;
    std::int32_t width;
    std::int32_t height;
    float fps;
    char stateText[128];
    char lastError[256];
};

}  // extern "C"

static_assert(sizeof(float) == 4);
static_assert(sizeof(KestrelDlss5Config) == 32);
static_assert(offsetof(KestrelDlss5Config, style) == 0);
static_assert(offsetof(KestrelDlss5Config, intensity) == 4);
static_assert(offsetof(KestrelDlss5Config, localTone) == 8);
static_assert(offsetof(KestrelDlss5Config, localStructure) == 12);
static_assert(offsetof(KestrelDlss5Config, skinStructure) == 16);
static_assert(offsetof(KestrelDlss5Config, autoMask) == 20);
static_assert(offsetof(KestrelDlss5Config, passCount) == 24);
static_assert(offsetof(KestrelDlss5Config, renderScale) == 28);

static_assert(sizeof(KestrelDlss5Status) == 404);
static_assert(offsetof(KestrelDlss5Status, active) == 0);
static_assert(offsetof(KestrelDlss5Status, attached) == 4);
static_assert(offsetof(KestrelDlss5Status, width) == 8);
static_assert(offsetof(KestrelDlss5Status, height) == 12);
static_assert(offsetof(KestrelDlss5Status, fps) == 16);
static_assert(offsetof(KestrelDlss5Status, stateText) == 20);
static_assert(offsetof(KestrelDlss5Status, lastError) == 148);

#if defined(_WIN32)
#define KESTREL_DLSS5_CALL __cdecl
#else
#define KESTREL_DLSS5_CALL
#endif

namespace kestrel::dlss5_abi {

// Paths are full file-system paths as NUL-terminated UTF-16 (wchar_t on Windows).
using StartFn = std::int32_t(KESTREL_DLSS5_CALL*)(const char16_t* runtime_path, const char16_t* ngx_data_path,
                                                  const KestrelDlss5Config* config);
using StopFn = void(KESTREL_DLSS5_CALL*)();
using UpdateFn = void(KESTREL_DLSS5_CALL*)(const KestrelDlss5Config* config);
using GetStatusFn = void(KESTREL_DLSS5_CALL*)(KestrelDlss5Status* status);

inline constexpr const char* kStartExport = "KestrelDlss5Start";
inline constexpr const char* kUpdateExport = "KestrelDlss5Update";
inline constexpr const char* kGetStatusExport = "KestrelDlss5GetStatus";
inline constexpr const char* kStopExport = "KestrelDlss5Stop";

// The configuration the engine holds until the first start or update gives it another.
inline constexpr KestrelDlss5Config kBuiltInConfig{0, 0.85f, 1.0f, 1.0f, 1.0f, 1, 1, 0.5f};

}  // namespace kestrel::dlss5_abi
