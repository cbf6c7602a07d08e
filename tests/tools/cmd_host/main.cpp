// kestrel_cmd_host: reads one request per line, {"id":N,"cmd":"…","args":{…}}, and answers
// {"id":N,"ok":true,"result":…} or {"id":N,"ok":false,"error":"…"} in request order.
// File dialogs take their answers from KESTREL_TEST_PICKS, a JSON array consumed in order
// (a path, an array of paths, or null for a cancelled dialog). Region lookups go to
// KESTREL_TEST_GEO_HOST when it is set (tests point it at loopback, never at the real service), and
// game name and icon lookups to KESTREL_TEST_GAMES_HOST in the same way.
#include <cstdio>
#include <iostream>
#include <string>

#include "app/dialogs.hpp"
#include "activity/names.hpp"
#include "program/commands.hpp"
#include "flags/allowlist.hpp"
#include "sessions/game_info.hpp"
#include "platform/env.hpp"

using namespace kestrel;

namespace {

void answer(const Json* id, bool ok, const Json& payload) {
    std::string line = "{\"id\":";
    if (id) append_compact_json(line, *id);
    else line += "null";
    line += ok ? ",\"ok\":true,\"result\":" : ",\"ok\":false,\"error\":";
    append_compact_json(line, payload);
    line += "}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    app::CommandRegistry registry;
    program::register_all_commands(registry);

    app::ScriptedDialogs dialogs;
    if (auto picks = platform::env("KESTREL_TEST_PICKS"); picks && !picks->empty()) {
        auto parsed = app::ScriptedDialogs::from_text(*picks);
        if (!parsed) {
            std::fprintf(stderr, "KESTREL_TEST_PICKS: %s\n", parsed.error().c_str());
            return 2;
        }
        dialogs = std::move(*parsed);
    }
    if (auto geo = platform::env("KESTREL_TEST_GEO_HOST"); geo && !geo->empty()) activity::set_geo_host_for_tests(*geo);
    if (auto games = platform::env("KESTREL_TEST_GAMES_HOST"); games && !games->empty())
        sessions::set_game_web_host_for_tests(*games);
    if (auto settings = platform::env("KESTREL_TEST_SETTINGS_HOST"); settings && !settings->empty())
        flags::set_allowlist_host_for_tests(*settings);
    app::Context ctx{app::Environment::of_this_user(), &dialogs};

    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        auto request = parse_json(line);
        if (!request || !request->is_object()) {
            answer(nullptr, false, Json(std::string("Bad request line: ") + (request ? "not an object" : request.error())));
            continue;
        }
        const Json* id = request->find("id");
        const Json* cmd = request->find("cmd");
        const Json* args = request->find("args");
        if (!cmd || !cmd->is_string()) {
            answer(id, false, Json("Bad request line: \"cmd\" must be a string"));
            continue;
        }
        static const Json kEmpty = Json::object();
        auto result = registry.dispatch(cmd->as_string(), args ? *args : kEmpty, ctx);
        if (result) answer(id, true, *result);
        else answer(id, false, Json(result.error()));
    }
    return 0;
}
