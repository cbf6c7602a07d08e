#include <climits>
#include <cmath>

#include "dlss5/dlss5.hpp"

namespace kestrel::dlss5 {

namespace {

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

Status read_int(const Json& config, const char* key, std::int32_t& out) {
    const Json* v = config.find(key);
    if (!v) return fail(about(key, " is missing"));
    auto n = as_int32(*v);
    if (!n) return fail(about(key, " must be a 32-bit integer"));
    out = *n;
    return {};
}

// A missing optional field keeps the value `out` already holds.
Status read_float(const Json& config, const char* key, float& out, bool required = true) {
    const Json* v = config.find(key);
    if (!v) return required ? fail(about(key, " is missing")) : Status{};
    if (!v->is_number()) return fail(about(key, " must be a number"));
    out = as_float(*v);
    return {};
}

}  // namespace

Result<Config> read_config(const Json& value) {
    if (!value.is_object()) return fail("must be an object");
    Config c{};
    c.renderScale = kDefaultRenderScale;
    // In the order of the engine's config block; the first field that fails is the answer.
    KTRY(read_int(value, "style", c.style));
    KTRY(read_float(value, "intensity", c.intensity));
    KTRY(read_float(value, "localTone", c.localTone));
    KTRY(read_float(value, "localStructure", c.localStructure));
    KTRY(read_float(value, "skinStructure", c.skinStructure));
    KTRY(read_int(value, "autoMask", c.autoMask));
    KTRY(read_int(value, "passCount", c.passCount));
    KTRY(read_float(value, "renderScale", c.renderScale, false));
    return c;
}

Result<Config> decode_arg(const Json& value, app::ArgTag<ConfigArg>) { return read_config(value); }

}  // namespace kestrel::dlss5
