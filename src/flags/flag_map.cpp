/*
 * Orders flag maps by name and turns them into file text; input that is not a JSON object is
 * treated as an empty map.
 */
#include <algorithm>
#include <string_view>

#include "flags/flags.hpp"

namespace kestrel::flags {

Json::Object sorted_flag_map(Json::Object members) { return sorted_members(std::move(members)); }

Json sorted_flag_map(const Json& object) {
    if (!object.is_object()) return Json::object();
    return Json(sorted_flag_map(object.as_object()));
}

std::string flag_file_text(const Json& object) { return to_pretty_json(sorted_flag_map(object)); }

}  // namespace kestrel::flags
