#pragma once
// The few NVIDIA NGX entry points and types the engine uses, declared from what it calls. The
// NGX core and runtime modules are the vendor's; only their C entry points and the parameter
// object's setters cross into them.
#include <cstdint>

struct ID3D11Resource;
struct ID3D12Device;
struct ID3D12GraphicsCommandList;
struct ID3D12Resource;

#if defined(_WIN32)
#define KESTREL_NGX_CALL __cdecl
#else
#define KESTREL_NGX_CALL
#endif

namespace kestrel::ngx {

using Result = std::uint32_t;
using Version = std::uint32_t;

inline constexpr Result kSuccess = 0x00000001;
// The failure test: the upper 12 bits are 0xBAD.
inline constexpr bool failed(Result r) { return (r >> 20) == 0xBADu; }

// A created feature; opaque.
struct Handle;

// The parameter object created by the core. It is a C++ object of the vendor's, built with the
// Microsoft compiler, whose table of virtual functions groups the overloads of one name and lays
// them out in reverse order of declaration. Declaring it as a class here would let this compiler
// choose its own order (declaration order for g++), and every value would reach the wrong setter,
// so the table is spelled out slot by slot and reached directly.
struct Parameter;

struct ParameterTable {
    void(KESTREL_NGX_CALL* set_pointer)(Parameter* self, const char* name, void* value);                 // slot 0
    void(KESTREL_NGX_CALL* set_d3d12_resource)(Parameter* self, const char* name, ID3D12Resource* value);  // slot 1
    void(KESTREL_NGX_CALL* set_d3d11_resource)(Parameter* self, const char* name, ID3D11Resource* value);  // slot 2
    void(KESTREL_NGX_CALL* set_i32)(Parameter* self, const char* name, int value);                        // slot 3
    void(KESTREL_NGX_CALL* set_u32)(Parameter* self, const char* name, unsigned int value);               // slot 4
    void(KESTREL_NGX_CALL* set_f64)(Parameter* self, const char* name, double value);                     // slot 5
    void(KESTREL_NGX_CALL* set_f32)(Parameter* self, const char* name, float value);                      // slot 6
    void(KESTREL_NGX_CALL* set_u64)(Parameter* self, const char* name, unsigned long long value);         // slot 7
    // The getters and the reset follow; the engine never calls them.
};

// The object starts with its table pointer; nothing else of it is ours to see.
struct Parameter {
    const ParameterTable* table;
};

// The typed setters the engine uses.
inline void set(Parameter* p, const char* name, ID3D12Resource* value) { p->table->set_d3d12_resource(p, name, value); }
inline void set(Parameter* p, const char* name, int value) { p->table->set_i32(p, name, value); }
inline void set(Parameter* p, const char* name, unsigned int value) { p->table->set_u32(p, name, value); }
inline void set(Parameter* p, const char* name, float value) { p->table->set_f32(p, name, value); }

// Extra paths and logging for the core's initialisation; the engine passes it all zero.
struct FeatureCommonInfo {
    const char16_t* const* paths;
    unsigned int path_count;
    void* logging_callback;
    int minimum_logging_level;
    bool disable_os_logging;
    void* reserved[4];
};

// Wide strings are UTF-16 (wchar_t on Windows).
using InitProjectIdFn = Result(KESTREL_NGX_CALL*)(const char* project_id, int engine_type, const char* engine_version,
                                                  const char16_t* data_path, ID3D12Device* device, Version api_version,
                                                  const FeatureCommonInfo* info);
using GetCapabilityParametersFn = Result(KESTREL_NGX_CALL*)(Parameter** out);
using DestroyParametersFn = Result(KESTREL_NGX_CALL*)(Parameter* parameters);
using CoreShutdownFn = Result(KESTREL_NGX_CALL*)(ID3D12Device* device, const std::uint32_t* reserved);

using InitExtFn = Result(KESTREL_NGX_CALL*)(unsigned long long application_id, const char16_t* data_path,
                                            ID3D12Device* device, Version api_version, Parameter* parameters);
using RuntimeShutdownFn = Result(KESTREL_NGX_CALL*)(ID3D12Device* device);
using PopulateParametersFn = Result(KESTREL_NGX_CALL*)(Parameter* parameters);
using CreateFeatureFn = Result(KESTREL_NGX_CALL*)(ID3D12GraphicsCommandList* list, int feature, Parameter* parameters,
                                                  Handle** out);
using EvaluateFeatureFn = Result(KESTREL_NGX_CALL*)(ID3D12GraphicsCommandList* list, const Handle* feature,
                                                    Parameter* parameters, void* progress_callback);
using ReleaseFeatureFn = Result(KESTREL_NGX_CALL*)(Handle* feature);
using GetApiVersionFn = Version(KESTREL_NGX_CALL*)();
using GetApplicationIdFn = unsigned long long(KESTREL_NGX_CALL*)();

}  // namespace kestrel::ngx
