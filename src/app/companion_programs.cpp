#include "app/companion_programs.hpp"

#include <optional>

namespace kestrel::app {

Json companions_to_json(const std::vector<CompanionProgram>& list) {
    Json out = Json::array();
    for (const auto& c : list) {
        Json o = Json::object();
        o.push("path", Json(c.path));
        o.push("args", Json(c.args));
        o.push("closeWithGame", Json(c.closeWithGame));
        o.push("enabled", Json(c.enabled));
        out.push(std::move(o));
    }
    return out;
}

namespace {

std::optional<CompanionProgram> entry_from_json(const Json& e) {
    if (!e.is_object()) return std::nullopt;
    CompanionProgram c;
    bool has_path = false;
    for (const auto& [key, v] : e.as_object()) {
        if (key == "path") {
            if (!v.is_string() || v.as_string().empty()) return std::nullopt;
            c.path = v.as_string();
            has_path = true;
        } else if (key == "args") {
            if (!v.is_string()) return std::nullopt;
            c.args = v.as_string();
        } else if (key == "closeWithGame") {
            if (!v.is_bool()) return std::nullopt;
            c.closeWithGame = v.as_bool();
        } else if (key == "enabled") {
            if (!v.is_bool()) return std::nullopt;
            c.enabled = v.as_bool();
        }
    }
    if (!has_path) return std::nullopt;
    return c;
}

}  // namespace

std::vector<CompanionProgram> companions_from_json(const Json& value) {
    std::vector<CompanionProgram> out;
    if (!value.is_array()) return out;
    for (const auto& e : value.as_array())
        if (auto c = entry_from_json(e)) out.push_back(std::move(*c));
    return out;
}

}  // namespace kestrel::app
