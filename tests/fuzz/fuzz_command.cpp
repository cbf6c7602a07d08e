// Request lines, {"cmd":"…","args":{…}}, through the real command registry: one object, or an
// array of them run in order against the same data folder. Only commands whose effects stay
// inside the data folder are run (a scratch folder here, given to every command through its
// environment); anything else is skipped. After every command: its answer is JSON that reads
// back, nothing exists in the scratch folder outside the data folder, and what a save answered is
// what a read right after it gives (a mod file's bytes, the settings, a pack).
//
// A request {"log": "…", "n": 0-2} appends to one of three player logs in the scratch folder and
// brings the session history up to date, as the Recent servers list does; {"restart": true}
// forgets what the process holds. After the sequence, and at every restart, every file of ours in
// the data folder loads on a fresh start without being set aside.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/registry.hpp"
#include "core/base64.hpp"
#include "core/json.hpp"
#include "fuzz_support.hpp"
#include "mods/library.hpp"
#include "app/settings.hpp"
#include "platform/fs.hpp"
#include "program/commands.hpp"
#include "sessions/history.hpp"

using namespace kestrel;

namespace {

constexpr std::string_view kCommands[] = {
    "load_app_settings", "save_app_settings", "list_flag_packs",     "save_flag_pack", "delete_flag_pack",
    "list_mods",         "list_mod_files",    "save_mod_bytes",      "save_dds_rgba",  "read_mod_file_base64",
    "delete_mod_file",   "clear_mod_category", "list_backups",
};

app::CommandRegistry& registry() {
    static app::CommandRegistry* r = [] {
        auto* reg = new app::CommandRegistry;
        program::register_all_commands(*reg);
        return reg;
    }();
    return *r;
}

// The data folder in the scratch folder and a fixed clock.
app::Environment scratch_environment() {
    return app::Environment{app::DataFolder(fuzz::scratch_folder() / "Roaming" / app::kDataFolderName),
                            [] { return std::uint64_t{1700000000}; }};
}

// A file of the user's beside the data folder's parent, which no command may touch.
const std::filesystem::path& outside_file() {
    static const std::filesystem::path p = [] {
        auto file = fuzz::scratch_folder() / "outside" / "keep.txt";
        std::filesystem::create_directories(file.parent_path());
        FILE* f = std::fopen(file.c_str(), "wb");
        FUZZ_EXPECT(f != nullptr);
        std::fputs("keep", f);
        std::fclose(f);
        return file;
    }();
    return p;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Nothing but the data folder (and the user's file) exists in the scratch folder.
void expect_nothing_outside() {
    const auto& scratch = fuzz::scratch_folder();
    // The data folder's parent exists only once a command has made the data folder.
    auto names = names_in(scratch);
    std::erase(names, "Local");  // the player logs
    FUZZ_EXPECT((names == std::vector<std::string>{"Roaming", "outside"} || names == std::vector<std::string>{"outside"}));
    const auto roaming = names_in(scratch / "Roaming");
    FUZZ_EXPECT(roaming.empty() || roaming == std::vector<std::string>{std::string(app::kDataFolderName)});
    FUZZ_EXPECT(names_in(scratch / "outside") == std::vector<std::string>{"keep.txt"});
    std::error_code ec;
    FUZZ_EXPECT(std::filesystem::file_size(outside_file(), ec) == 4);
}

const std::filesystem::path& logs_folder() {
    static const std::filesystem::path p = fuzz::scratch_folder() / "Local" / "Roblox" / "logs";
    return p;
}

// Appends to a player log, a second later each time (so every change is seen), and reads the
// logs into the history.
void grow_log(app::Context& ctx, const Json& request) {
    static std::int64_t written = 1700000000;
    const Json* text = request.find("log");
    const Json* n = request.find("n");
    if (!text || !text->is_string()) return;
    const auto which = n ? n->to_uint64().value_or(0) % 3 : 0;
    const auto file = logs_folder() / ("0.1.0.1_20240501T10000" + std::to_string(which) + "Z_Player_A_last.log");
    std::filesystem::create_directories(logs_folder());
    FILE* f = std::fopen(file.c_str(), "ab");
    FUZZ_EXPECT(f != nullptr);
    std::fwrite(text->as_string().data(), 1, text->as_string().size(), f);
    std::fclose(f);
    std::error_code ec;
    std::filesystem::last_write_time(
        file, std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(++written))), ec);
    (void)sessions::update_history(ctx.env.data.ensure(), logs_folder(), ctx.env.clock());
}

// A fresh start reads every file of ours as it was written: none is set aside, the settings are
// a valid record, and the history reads whole.
void expect_files_load_after_restart(app::Context& ctx) {
    sessions::forget_history_cache();
    const auto data = ctx.env.data.ensure();
    (void)sessions::update_history(data, logs_folder(), ctx.env.clock());
    (void)app::load_settings(ctx.env);
    for (const auto& name : names_in(data)) FUZZ_EXPECT(name.find(".broken-") == std::string::npos);
    if (auto text = platform::read_file(data / "settings.json")) {
        auto json = parse_json(*text, {.reject_duplicate_keys = true});
        FUZZ_EXPECT(json.has_value() && app::settings_from_json(*json).has_value());
    }
    if (auto text = platform::read_file(data / sessions::kHistoryFileName)) {
        std::size_t dropped = 0;
        FUZZ_EXPECT(text->size() <= sessions::kMaxHistoryFileBytes);
        FUZZ_EXPECT(sessions::parse_history(*text, &dropped).has_value() && dropped == 0);
    }
}

Result<Json> run(app::Context& ctx, std::string_view cmd, const Json& args) {
    return registry().dispatch(cmd, args, ctx);
}

void run_request(app::Context& ctx, const Json& request) {
    if (!request.is_object()) return;
    if (request.find("log")) return grow_log(ctx, request);
    if (request.find("restart")) return expect_files_load_after_restart(ctx);
    const Json* cmd = request.find("cmd");
    const Json* args = request.find("args");
    if (!cmd || !cmd->is_string()) return;
    bool allowed = false;
    for (auto name : kCommands) allowed = allowed || cmd->as_string() == name;
    if (!allowed) return;

    static const Json kEmpty = Json::object();
    const std::string& name = cmd->as_string();
    auto answer = run(ctx, name, args ? *args : kEmpty);
    const Json shown = answer ? *answer : Json(answer.error());
    auto reread = parse_json(to_compact_json(shown));
    FUZZ_EXPECT(reread.has_value() && *reread == shown);
    expect_nothing_outside();
    if (!answer) return;

    if (name == "save_mod_bytes") {
        // The answered path is the file that was written, inside the category folder, and
        // reading it back gives the bytes sent.
        const Json* category = args->find("category");
        auto c = mods::resolve_category(category->as_string());
        FUZZ_EXPECT(c.has_value());
        FUZZ_EXPECT(answer->is_string());
        const auto folder = mods::category_folder(mods::mods_root(ctx.env), **c);
        const auto file = folder / mods::rel_to_path(answer->as_string());
        std::error_code ec;
        FUZZ_EXPECT(std::filesystem::is_regular_file(file, ec));
        FUZZ_EXPECT(file.lexically_normal().string().starts_with(folder.lexically_normal().string() + "/"));
        Json::Object read_args{{"category", *category}, {"relPath", *answer}};
        auto back = run(ctx, "read_mod_file_base64", Json(std::move(read_args)));
        FUZZ_EXPECT(back.has_value() && back->is_string());
        auto sent = base64_decode(args->find("dataBase64")->as_string());
        auto got = base64_decode(back->as_string());
        FUZZ_EXPECT(sent.has_value() && got.has_value() && *sent == *got);
    } else if (name == "save_app_settings") {
        auto loaded = run(ctx, "load_app_settings", kEmpty);
        FUZZ_EXPECT(loaded.has_value() && *loaded == *answer);
    } else if (name == "save_flag_pack") {
        auto listed = run(ctx, "list_flag_packs", kEmpty);
        FUZZ_EXPECT(listed.has_value() && listed->is_array());
        bool found = false;
        for (const auto& p : listed->as_array()) found = found || p == *answer;
        FUZZ_EXPECT(found);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static unsigned runs = 0;
    (void)outside_file();
    if (++runs % 512 == 0) {
        // Keep the scratch data folder small over a long run.
        std::error_code ec;
        std::filesystem::remove_all(fuzz::scratch_folder() / "Roaming", ec);
    }
    auto input = parse_json(fuzz::as_text(data, size));
    if (!input) return 0;
    // Each sequence grows logs of its own from nothing.
    std::error_code ec;
    std::filesystem::remove_all(logs_folder(), ec);
    sessions::forget_history_cache();
    app::Context ctx{scratch_environment()};
    if (input->is_array()) {
        for (const auto& request : input->as_array()) run_request(ctx, request);
    } else {
        run_request(ctx, *input);
    }
    expect_files_load_after_restart(ctx);
    return 0;
}
