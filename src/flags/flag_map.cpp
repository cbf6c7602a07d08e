#include <algorithm>
#include <chrono>
#include <set>
#include <string_view>

#include "core/text.hpp"
#include "flags/flags.hpp"
#include "platform/fs.hpp"

namespace kestrel::flags {

std::uint64_t unix_now() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return s.count() > 0 ? static_cast<std::uint64_t>(s.count()) : 0;
}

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

std::uint64_t count_flags_in_file(const std::filesystem::path& file) {
    auto text = platform::read_file(file);
    if (!text) return 0;
    auto json = parse_json(skip_utf8_bom(*text));
    if (!json || !json->is_object()) return 0;
    // A name given twice is still one flag to the game.
    std::set<std::string_view> names;
    for (const auto& member : json->as_object()) names.insert(member.first);
    return names.size();
}

std::string flag_file_text(const Json& object) { return to_pretty_json(sorted_flag_map(object)); }

}  // namespace kestrel::flags
