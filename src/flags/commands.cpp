// The FastFlags commands: packs, writing flags into an installation, snapshots.
#include "flags/commands.hpp"

#include "flags/backups.hpp"
#include "flags/flags.hpp"

namespace kestrel::flags {

namespace fs = std::filesystem;
using app::Context;
using app::JsonObject;
using app::params;

namespace {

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
              return write_answer(apply_flags(ctx.env, version_dir, flags.value, mode, lock));
          });

    r.add("reset_active_flags", params<fs::path>("versionDir"), [](Context& ctx, const fs::path& version_dir) -> Result<Json> {
        KTRY_ASSIGN(std::string confirmation, reset_active_flags(ctx.env, version_dir));
        return Json(std::move(confirmation));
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
