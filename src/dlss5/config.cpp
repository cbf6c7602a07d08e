#include <climits>
#include <cmath>

#include "dlss5/dlss5.hpp"

namespace kestrel::dlss5 {

namespace {

enum class Kind { Int, Float };

struct Field {
    const char* key;
    Kind kind;
    bool required;
};

// In the order of the engine's config block.
constexpr Field kFields[] = {
    {"style", Kind::Int, true},           {"intensity", Kind::Float, true},
    {"localTone", Kind::Float, true},     {"localStructure", Kind::Float, true},
    {"skinStructure", Kind::Float, true}, {"autoMask", Kind::Int, true},
    {"passCount", Kind::Int, true},       {"renderScale", Kind::Float, false},
};

constexpr float kDefaultRenderScale = 0.5f;

std::optional<std::int32_t> as_int32(const Json& v) {
    if (!v.is_integer()) return std::nullopt;
    auto n = v.to_int64();
    if (!n || *n < INT32_MIN || *n > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(*n);
}

// Any JSON number; one beyond the float range becomes an infinity of its sign (the engine clamps).
float as_float(const Json& v) {
    if (auto f = v.to_float()) return *f;
    return v.as_number().text.starts_with('-') ? -INFINITY : INFINITY;
}

std::string about(const char* key, const char* problem) {
    std::string text;
    text.reserve(64);
    text.append(1, '"').append(key).append(1, '"').append(problem);
    return text;
}

}  // namespace

Status validate_config(const Json& value) {
    if (!value.is_object()) return fail("must be an object");
    for (const Field& f : kFields) {
        const Json* v = value.find(f.key);
        if (!v) {
            if (f.required) return fail(about(f.key, " is missing"));
            continue;
        }
        if (f.kind == Kind::Int && !as_int32(*v))
            return fail(about(f.key, " must be a 32-bit integer"));
        if (f.kind == Kind::Float && !v->is_number()) return fail(about(f.key, " must be a number"));
    }
    return {};
}

Config read_config(const Json& value) {
    auto i = [&](const char* key) { return *as_int32(*value.find(key)); };
    auto f = [&](const char* key) { return as_float(*value.find(key)); };
    Config c{};
    c.style = i("style");
    c.intensity = f("intensity");
    c.localTone = f("localTone");
    c.localStructure = f("localStructure");
    c.skinStructure = f("skinStructure");
    c.autoMask = i("autoMask");
    c.passCount = i("passCount");
    c.renderScale = value.find("renderScale") ? f("renderScale") : kDefaultRenderScale;
    return c;
}

}  // namespace kestrel::dlss5
