// The FastFlags commands: packs, writing flags into an installation, snapshots.
#include "flags/commands.hpp"

#include "flags/backups.hpp"
#include "flags/flags.hpp"
#include "platform/fs.hpp"

namespace kestrel::flags {

using app::ArgType;
using app::Args;
using app::Context;

namespace {

std::filesystem::path path_arg(const Args& a, std::string_view key) { return platform::path_from_text(a.str(key)); }

Result<Json> write_answer(Result<FlagWriteResult> r) {
    if (!r) return fail(std::move(r).error());
    return write_result_to_json(*r);
}

}  // namespace

void register_flags_commands(app::CommandRegistry& r) {
    r.add("list_flag_packs", {}, [](const Args&, Context& ctx) -> Result<Json> {
        Json out = Json::array();
        for (const FlagPack& p : list_packs(ctx.env)) out.push(pack_to_json(p));
        return out;
    });

    r.add("save_flag_pack", {{"pack", ArgType::Record, validate_pack_record}},
          [](const Args& a, Context& ctx) -> Result<Json> {
              FlagPack pack = KTRY(pack_from_json(a.value("pack")));
              return pack_to_json(KTRY(store_pack(ctx.env, std::move(pack))));
          });

    r.add("delete_flag_pack", {{"id", ArgType::String}}, [](const Args& a, Context& ctx) -> Result<Json> {
        KTRY(delete_pack(ctx.env, a.str("id")));
        return Json();
    });

    r.add("export_flag_pack", {{"name", ArgType::String}, {"flags", ArgType::Object}},
          [](const Args& a, Context& ctx) -> Result<Json> {
              auto chosen = KTRY(export_flags(a.str("name"), a.value("flags"), ctx.dialogs));
              return chosen ? Json(std::move(*chosen)) : Json();
          });

    r.add("read_active_flags", {{"versionDir", ArgType::String}}, [](const Args& a, Context&) -> Result<Json> {
        return read_active_flags(path_arg(a, "versionDir"));
    });

    r.add("apply_flag_pack",
          {{"versionDir", ArgType::String},
           {"flags", ArgType::Object},
           {"targetMode", ArgType::String},
           {"lockReadonly", ArgType::Bool}},
          [](const Args& a, Context& ctx) -> Result<Json> {
              return write_answer(apply_flags(ctx.env, path_arg(a, "versionDir"), a.value("flags"), a.str("targetMode"),
                                              a.boolean("lockReadonly")));
          });

    r.add("reset_active_flags", {{"versionDir", ArgType::String}}, [](const Args& a, Context&) -> Result<Json> {
        return Json(KTRY(reset_active_flags(path_arg(a, "versionDir"))));
    });

    r.add("list_backups", {}, [](const Args&, Context& ctx) -> Result<Json> {
        Json out = Json::array();
        for (const BackupEntry& e : list_backups(ctx.env)) out.push(backup_entry_to_json(e));
        return out;
    });

    r.add("restore_backup",
          {{"backupPath", ArgType::String},
           {"versionDir", ArgType::String},
           {"targetMode", ArgType::String},
           {"lockReadonly", ArgType::Bool}},
          [](const Args& a, Context& ctx) -> Result<Json> {
              return write_answer(restore_backup(ctx.env, path_arg(a, "backupPath"), path_arg(a, "versionDir"),
                                                 a.str("targetMode"), a.boolean("lockReadonly")));
          });
}

}  // namespace kestrel::flags
