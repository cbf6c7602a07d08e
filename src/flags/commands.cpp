// The FastFlags commands: packs, writing flags into an installation, snapshots.
#include "flags/commands.hpp"

#include "flags/allowlist.hpp"
#include "flags/backups.hpp"
#include "client/process.hpp"
#include "flags/flags.hpp"
#include "flags/sober_config.hpp"
#include "flags/game_settings.hpp"
#include "flags/standing.hpp"

namespace kestrel::flags {

namespace fs = std::filesystem;
using app::Context;
using app::JsonObject;
using app::params;

namespace {

// Shared by the two commands that end in apply_flags: an error passes through unchanged, a success
// becomes its JSON form.
Result<Json> write_answer(Result<FlagWriteResult> r) {
    if (!r) return fail(std::move(r).error());
    return write_result_to_json(*r);
}

}  // namespace

void register_flags_commands(app::CommandRegistry& r) {
    r.add("list_flag_packs", [](Context& ctx) -> Result<Json> {
        Json out = Json::array();
        for (const FlagPack& p : list_packs(ctx.env)) out.push(pack_to_json(p));
        return out;
    });

    r.add("save_flag_pack", params<FlagPack>("pack"), [](Context& ctx, FlagPack pack) -> Result<Json> {
        KTRY_ASSIGN(FlagPack stored, store_pack(ctx.env, std::move(pack)));
        return pack_to_json(stored);
    });

    r.add("delete_flag_pack", params<std::string_view>("id"), [](Context& ctx, std::string_view id) -> Result<Json> {
        KTRY(delete_pack(ctx.env, id));
        return Json();
    });

    r.add("export_flag_pack", params<std::string_view, JsonObject>("name", "flags"),
          [](Context& ctx, std::string_view name, JsonObject flags) -> Result<Json> {
              KTRY_ASSIGN(auto chosen, export_flags(name, flags.value, ctx.dialogs));
              return chosen ? Json(std::move(*chosen)) : Json();
          });

    r.add("read_active_flags", params<fs::path>("versionDir"),
          [](Context&, const fs::path& version_dir) { return read_active_flags(version_dir); });

    r.add("apply_flag_pack",
          params<fs::path, JsonObject, TargetMode, bool>("versionDir", "flags", "targetMode", "lockReadonly"),
          [](Context& ctx, const fs::path& version_dir, JsonObject flags, TargetMode mode, bool lock) {
              auto written = apply_flags(ctx.env, version_dir, flags.value, mode, lock);
              // The map the game will start with, for what its next log says; losing that note
              // only leaves the flags "allowed" instead of "applied".
              if (written) (void)activity::remember_written_flags(ctx.env, sorted_flag_map(flags.value));
              return write_answer(std::move(written));
          });

    r.add("reset_active_flags", params<fs::path>("versionDir"), [](Context& ctx, const fs::path& version_dir) -> Result<Json> {
        KTRY_ASSIGN(std::string confirmation,
                    is_sober(version_dir) ? reset_sober_flags(ctx.env, version_dir) : reset_active_flags(ctx.env, version_dir));
        return Json(std::move(confirmation));
    });

    r.add("get_sober_options", params<fs::path>("versionDir"),
          [](Context&, const fs::path& version_dir) { return read_sober_options(version_dir); });

    r.add("set_sober_option", params<fs::path, std::string_view, SoberOptionValue>("versionDir", "key", "value"),
          [](Context& ctx, const fs::path& version_dir, std::string_view key, SoberOptionValue value) -> Result<Json> {
              KTRY(set_sober_option(ctx.env, version_dir, key, value.value));
              return Json();
          });
    // The page asks for this when the list matters (the Packs screen, an apply), not at start:
    // a start does not load the web library.
    r.add("refresh_flag_list", [](Context& ctx) -> Result<Json> { return Json(refresh_allowlist_if_due(ctx.env)); });

    r.add("get_flag_knowledge", [](Context& ctx) -> Result<Json> {
        Json o = Json::object();
        o.push("table", flag_table());
        o.push("list", allowlist_to_json(allowlist_in_force(ctx.env)));
        o.push("seen", activity::seen_to_json(activity::read_flag_memory(ctx.env)));
        return o;
    });

    r.add("get_flag_standings", params<JsonObject>("flags"), [](Context& ctx, JsonObject flags) -> Result<Json> {
        AllowList list = allowlist_in_force(ctx.env);
        Json o = Json::object();
        o.push("flags", flag_standings(flags.value, list, activity::read_flag_memory(ctx.env)));
        o.push("list", allowlist_to_json(list));
        return o;
    });

    r.add("get_game_frame_cap", [](Context&) -> Result<Json> { return read_game_frame_cap(); });

    r.add("set_game_frame_cap", params<std::uint32_t>("cap"), [](Context& ctx, std::uint32_t cap) -> Result<Json> {
        return write_game_frame_cap(ctx.env, cap, client::find_game_process().found);
    });

    r.add("list_backups", [](Context& ctx) -> Result<Json> {
        Json out = Json::array();
        for (const BackupEntry& e : list_backups(ctx.env)) out.push(backup_entry_to_json(e));
        return out;
    });

    r.add("restore_backup",
          params<fs::path, fs::path, TargetMode, bool>("backupPath", "versionDir", "targetMode", "lockReadonly"),
          [](Context& ctx, const fs::path& backup, const fs::path& version_dir, TargetMode mode, bool lock) {
              return write_answer(restore_backup(ctx.env, backup, version_dir, mode, lock));
          });
}

}  // namespace kestrel::flags
