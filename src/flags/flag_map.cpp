#include <algorithm>
#include <string_view>

#include "flags/flags.hpp"

namespace kestrel::flags {

Json::Object sorted_flag_map(Json::Object members) {
    // std::string compares as unsigned bytes, which is the ordinal order of the UTF-8 names.
    std::stable_sort(members.begin(), members.end(),
                     [](const Json::Member& a, const Json::Member& b) { return a.first < b.first; });
    // Of a run of equal names the last keeps its value (stable sort kept the source order).
    Json::Object out;
    out.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
        out.push_back(std::move(members[i]));
    }
    return out;
}

Json sorted_flag_map(const Json& object) {
    if (!object.is_object()) return Json::object();
    return Json(sorted_flag_map(object.as_object()));
}

std::string flag_file_text(const Json& object) { return to_pretty_json(sorted_flag_map(object)); }

}  // namespace kestrel::flags
