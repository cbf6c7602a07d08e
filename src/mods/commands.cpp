#include "mods/commands.hpp"

#include "mods/dds.hpp"
#include "mods/deploy.hpp"
#include "mods/library.hpp"

namespace kestrel::mods {

using app::Args;
using app::ArgType;
using app::Context;

void register_mods_commands(app::CommandRegistry& r) {
    r.add("list_mods", {}, [](const Args&, Context& ctx) -> Result<Json> { return list_mods(ctx.env); });
    r.add("list_mod_files", {{"category", ArgType::String}},
          [](const Args& a, Context& ctx) { return list_mod_files(ctx.env, a.str("category")); });
    r.add("pick_mod_files_dialog", {{"category", ArgType::String}, {"multi", ArgType::Bool}},
          [](const Args& a, Context& ctx) { return pick_mod_files_dialog(a.str("category"), a.boolean("multi"), ctx); });
    r.add("save_mod_bytes",
          {{"category", ArgType::String},
           {"relPath", ArgType::String},
           {"dataBase64", ArgType::String},
           {"replaceCategory", ArgType::Bool}},
          [](const Args& a, Context& ctx) {
              return save_mod_bytes(ctx.env, a.str("category"), a.str("relPath"), a.str("dataBase64"),
                                    a.boolean("replaceCategory"));
          });
    r.add("read_mod_file_base64", {{"category", ArgType::String}, {"relPath", ArgType::String}},
          [](const Args& a, Context& ctx) { return read_mod_file_base64(ctx.env, a.str("category"), a.str("relPath")); });
    r.add("delete_mod_file", {{"category", ArgType::String}, {"relPath", ArgType::String}},
          [](const Args& a, Context& ctx) { return delete_mod_file(ctx.env, a.str("category"), a.str("relPath")); });
    r.add("clear_mod_category", {{"category", ArgType::String}},
          [](const Args& a, Context& ctx) { return clear_mod_category(ctx.env, a.str("category")); });
    r.add("save_dds_rgba",
          {{"category", ArgType::String},
           {"relPath", ArgType::String},
           {"width", ArgType::U32},
           {"height", ArgType::U32},
           {"rgbaBase64", ArgType::String},
           {"previewPngBase64", ArgType::OptString}},
          [](const Args& a, Context& ctx) {
              return save_dds_rgba(ctx.env, a.str("category"), a.str("relPath"), a.u32("width"), a.u32("height"),
                                   a.str("rgbaBase64"), a.opt_str("previewPngBase64"));
          });
    r.add("deploy_mods", {{"versionDir", ArgType::String}, {"enabledCategories", ArgType::StringArray}},
          [](const Args& a, Context& ctx) {
              return deploy_mods(ctx.env, a.str("versionDir"), a.strings("enabledCategories"));
          });
    r.add("restore_stock_assets", {{"versionDir", ArgType::String}},
          [](const Args& a, Context& ctx) { return restore_stock_assets(ctx.env, a.str("versionDir")); });
    r.add("get_stock_backup_count", {{"versionDir", ArgType::String}}, [](const Args& a, Context& ctx) -> Result<Json> {
        return Json::from_uint(stock_backup_count(ctx.env, a.str("versionDir")));
    });
}

}  // namespace kestrel::mods
