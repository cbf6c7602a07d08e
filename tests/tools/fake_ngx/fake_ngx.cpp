// A fake NGX module, built as the core (FAKE_NGX_CORE) or as the DLSS 5 runtime (FAKE_NGX_RUNTIME).
// It links nothing of the program, as the module it stands in for does not.
// Instructions come from the environment:
//   KESTREL_FAKE_NGX_LOG     file to which every call is appended as one line of fields joined by '|'
//   KESTREL_FAKE_NGX_FAIL    entry point (without the NVSDK_NGX_ / NVSDK_NGX_D3D12_ prefix) that fails
//   KESTREL_FAKE_NGX_RESULT  result of that entry point, hexadecimal (default BAD00001)
// Lines: "core|Init_ProjectID|<project>|<engine type>|<engine version>|<data path>|<device>|<api version>|<info>",
// "param|<name>|<type>|<value>", "runtime|CreateFeature|<list>|<feature>|<parameters>|<new handle>", …
// Pointers are written as 0x followed by lower-case hex digits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "overlay/ngx_api.hpp"

#if defined(_WIN32)
#include <windows.h>
// C linkage keeps each exported name unmangled, so a loader can look it up by its plain text.
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using namespace kestrel;

namespace {

std::string env(const char* name) {
#if defined(_WIN32)
    char buf[4096];
    DWORD n = ::GetEnvironmentVariableA(name, buf, sizeof buf);
    // A value too long for the buffer makes the call return the size it needs, which is not below
    // 4096, so it reads as empty, just like an unset variable.
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
#else
    const char* v = std::getenv(name);
    return v ? v : "";
#endif
}

std::string hex(std::uint64_t v) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
    return b;
}

std::string ptr(const void* p) { return hex(reinterpret_cast<std::uintptr_t>(p)); }

// Turns a UTF-16 path into UTF-8 for the log. A null pointer becomes the text "(null)", which
// keeps it distinct from an empty path.
std::string utf8(const char16_t* s) {
    if (!s) return "(null)";
    std::string out;
    for (; *s; ++s) {
        std::uint32_t c = *s;
        // At the last unit s[1] is the terminating zero and fails the range test, so an unpaired
        // surrogate is not joined to anything and goes out as three bytes.
        if (c >= 0xD800 && c <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
            // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below
            // as F0 9F 98 80. The extra ++s skips the second half of the pair.
            c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
            ++s;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Appends one line to the log, or does nothing when no log file is named. Callers turn numbers and
// pointers into text first, because adding an integer to a std::string would append a single
// character.
template <class... T>
void record(const T&... fields) {
    std::string path = env("KESTREL_FAKE_NGX_LOG");
    if (path.empty()) return;
    std::string line;
    ((line += fields, line += '|'), ...);
    // Every field was followed by '|', so the last one becomes the line end:
    // "runtime|GetAPIVersion|" turns into "runtime|GetAPIVersion" and a newline. This needs at
    // least one field.
    line.back() = '\n';
    // Opening in append mode and closing on each call puts the line in the file before the entry
    // point returns, after whatever was logged earlier.
    if (FILE* f = std::fopen(path.c_str(), "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
}

// The environment is read again on every call, so a test can change which entry point fails
// between calls. With no name set the comparison is against an empty string, which matches no
// entry, and everything succeeds.
ngx::Result result_of(const char* entry) {
    if (env("KESTREL_FAKE_NGX_FAIL") != entry) return ngx::kSuccess;
    std::string code = env("KESTREL_FAKE_NGX_RESULT");
    return code.empty() ? 0xBAD00001u : static_cast<ngx::Result>(std::strtoul(code.c_str(), nullptr, 16));
}

// Six significant digits at most, so 0.1 passed as float or as double logs as "0.1", while 1234567
// logs as "1.23457e+06".
[[maybe_unused]] std::string num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

}  // namespace

#if defined(FAKE_NGX_CORE)

namespace {

// The parameter object as the vendor's modules lay it out: a table pointer first, the setters in
// the table's slot order.
void KESTREL_NGX_CALL set_pointer(ngx::Parameter*, const char* n, void* v) { record("param", n, "ptr", ptr(v)); }
// Like its neighbours, this setter stores nothing. The type field in its line tells which slot of
// the table the caller reached.
void KESTREL_NGX_CALL set_d3d12(ngx::Parameter*, const char* n, ID3D12Resource* v) { record("param", n, "d3d12", ptr(v)); }
void KESTREL_NGX_CALL set_d3d11(ngx::Parameter*, const char* n, ID3D11Resource* v) { record("param", n, "d3d11", ptr(v)); }
void KESTREL_NGX_CALL set_i32(ngx::Parameter*, const char* n, int v) { record("param", n, "i32", std::to_string(v)); }
void KESTREL_NGX_CALL set_u32(ngx::Parameter*, const char* n, unsigned int v) {
    record("param", n, "u32", std::to_string(v));
}
void KESTREL_NGX_CALL set_f64(ngx::Parameter*, const char* n, double v) { record("param", n, "f64", num(v)); }
void KESTREL_NGX_CALL set_f32(ngx::Parameter*, const char* n, float v) { record("param", n, "f32", num(v)); }
void KESTREL_NGX_CALL set_u64(ngx::Parameter*, const char* n, unsigned long long v) {
    record("param", n, "u64", std::to_string(v));
}

// The order is the contract: a caller reaches a setter by its position, so swapping two entries
// would run the wrong one and log the wrong type.
const ngx::ParameterTable g_parameter_table{set_pointer, set_d3d12, set_d3d11, set_i32,
                                            set_u32,     set_f64,   set_f32,   set_u64};

// The single object handed out by GetCapabilityParameters. Its address stays the same while the
// module is loaded, so log lines can be matched by it.
ngx::Parameter g_parameters{&g_parameter_table};

bool all_zero(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i)
        if (b[i]) return false;
    return true;
}

}  // namespace

FAKE_EXPORT ngx::Result NVSDK_NGX_D3D12_Init_ProjectID(const char* project, int engine_type, const char* version,
                                                       const char16_t* path, ID3D12Device* device,
                                                       ngx::Version api, const ngx::FeatureCommonInfo* info) {
    // The last field separates three cases: no info passed, a structure whose bytes are all zero,
    // and one with some byte set.
    record("core", "Init_ProjectID", project, std::to_string(engine_type), version, utf8(path), ptr(device), hex(api),
           info ? (all_zero(info, sizeof *info) ? "info-zero" : "info-set") : "info-null");
    return result_of("Init_ProjectID");
}

FAKE_EXPORT ngx::Result NVSDK_NGX_D3D12_GetCapabilityParameters(ngx::Parameter** out) {
    ngx::Result r = result_of("GetCapabilityParameters");
    // On failure the caller's pointer is left untouched, though the line below still logs the
    // object's address.
    if (out && !ngx::failed(r)) *out = &g_parameters;
    record("core", "GetCapabilityParameters", ptr(&g_parameters));
    return r;
}

#if !defined(FAKE_NGX_OMIT_DESTROY)
// Frees nothing, since the parameter object is static. Defining FAKE_NGX_OMIT_DESTROY builds a
// core without this export.
FAKE_EXPORT ngx::Result NVSDK_NGX_D3D12_DestroyParameters(ngx::Parameter* p) {
    record("core", "DestroyParameters", ptr(p));
    return result_of("DestroyParameters");
}
#endif

FAKE_EXPORT ngx::Result NVSDK_NGX_D3D12_Shutdown1(ID3D12Device* device, const std::uint32_t* reserved) {
    record("core", "Shutdown1", ptr(device), reserved ? std::to_string(*reserved) : "null");
    // Both modules export a Shutdown1, so the failure switch uses CoreShutdown1 here and
    // RuntimeShutdown1 in the runtime, while the log says Shutdown1 for both.
    return result_of("CoreShutdown1");
}

#elif defined(FAKE_NGX_RUNTIME)

namespace {
// Handles are made-up numbers, not memory: 0x1000, then 0x1010, and so on. They must never be
// dereferenced.
std::uintptr_t g_next_handle = 0x1000;
}

FAKE_EXPORT ngx::Result NVSDK_NGX_D3D12_Init_Ext(unsigned long long app, const char16_t* path, ID3D12Device* device,
                                                 ngx::Version api, ngx::Parameter* p) {
    record("runtime", "Init_Ext", hex(app), utf8(path), ptr(device), hex(api), ptr(p));
    return result_of("Init_Ext");
}

FAKE_EXPORT ngx::Result NVSDK_NGX_D3D12_Shutdown1(ID3D12Device* device) {
    record("runtime", "Shutdown1", ptr(device));
    return result_of("RuntimeShutdown1");
}

// Only logs the pointer; no parameter is set on the object.
FAKE_EXPORT ngx::Result NVSDK_NGX_D3D12_PopulateParameters_Impl(ngx::Parameter* p) {
    record("runtime", "PopulateParameters_Impl", ptr(p));
    return result_of("PopulateParameters_Impl");
}

FAKE_EXPORT ngx::Result NVSDK_NGX_D3D12_CreateFeature(ID3D12GraphicsCommandList* list, int feature, ngx::Parameter* p,
                                                      ngx::Handle** out) {
    ngx::Result r = result_of("CreateFeature");
    std::string made = "none";
    // A handle is used up only on success with somewhere to put it; otherwise the line ends in
    // "none" and the counter stays.
    if (!ngx::failed(r) && out) {
        *out = reinterpret_cast<ngx::Handle*>(g_next_handle);
        made = hex(g_next_handle);
        g_next_handle += 0x10;
    }
    record("runtime", "CreateFeature", ptr(list), std::to_string(feature), ptr(p), made);
    return r;
}

FAKE_EXPORT ngx::Result NVSDK_NGX_D3D12_EvaluateFeature(ID3D12GraphicsCommandList* list, const ngx::Handle* feature,
                                                        ngx::Parameter* p, void* progress) {
    record("runtime", "EvaluateFeature", ptr(list), ptr(feature), ptr(p), ptr(progress));
    return result_of("EvaluateFeature");
}

// The number is not given out again, so a later CreateFeature logs a different handle.
FAKE_EXPORT ngx::Result NVSDK_NGX_D3D12_ReleaseFeature(ngx::Handle* feature) {
    record("runtime", "ReleaseFeature", ptr(feature));
    return result_of("ReleaseFeature");
}

// Returns a version rather than a result, so KESTREL_FAKE_NGX_FAIL has no effect here.
FAKE_EXPORT ngx::Version NVSDK_NGX_GetAPIVersion() {
    record("runtime", "GetAPIVersion");
    return 0x14;
}

#if !defined(FAKE_NGX_OMIT_APPID)
// Left out of the build when FAKE_NGX_OMIT_APPID is defined, giving a runtime that lacks this
// export.
FAKE_EXPORT unsigned long long NVSDK_NGX_GetApplicationId() {
    record("runtime", "GetApplicationId");
    return 0x1122334455667788ull;
}
#endif

#endif
