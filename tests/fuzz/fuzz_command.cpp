// One request line, {"cmd":"…","args":{…}}, through the real command registry. Only commands
// whose effects stay inside the data folder are run (a scratch folder here, given to every
// command through its environment); anything else is skipped. Every answer must be JSON that reads back, and a saved mod file must be where the
// answer says.
#include <string>

#include "app/context.hpp"
#include "app/registry.hpp"
#include "core/json.hpp"
#include "fuzz_support.hpp"
#include "mods/library.hpp"
#include "program/commands.hpp"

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

}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static unsigned runs = 0;
    if (++runs % 512 == 0) {
        // Keep the scratch data folder small over a long run.
        std::error_code ec;
        std::filesystem::remove_all(fuzz::scratch_folder() / "Roaming", ec);
    }
    auto request = parse_json(fuzz::as_text(data, size));
    if (!request || !request->is_object()) return 0;
    const Json* cmd = request->find("cmd");
    const Json* args = request->find("args");
    if (!cmd || !cmd->is_string()) return 0;
    bool allowed = false;
    for (auto name : kCommands) allowed = allowed || cmd->as_string() == name;
    if (!allowed) return 0;

    static const Json kEmpty = Json::object();
    app::Context ctx{scratch_environment()};
    auto answer = registry().dispatch(cmd->as_string(), args ? *args : kEmpty, ctx);
    const Json shown = answer ? *answer : Json(answer.error());
    auto reread = parse_json(to_compact_json(shown));
    FUZZ_EXPECT(reread.has_value() && *reread == shown);

    if (answer && cmd->as_string() == "save_mod_bytes") {
        // The answered path is the file that was written, inside the category folder.
        const Json* category = args->find("category");
        auto c = mods::resolve_category(category->as_string());
        FUZZ_EXPECT(c.has_value());
        FUZZ_EXPECT(answer->is_string());
        const auto folder = mods::category_folder(mods::mods_root(ctx.env), **c);
        const auto file = folder / mods::rel_to_path(answer->as_string());
        std::error_code ec;
        FUZZ_EXPECT(std::filesystem::is_regular_file(file, ec));
        FUZZ_EXPECT(file.lexically_normal().string().starts_with(folder.lexically_normal().string() + "/"));
    }
    return 0;
}
