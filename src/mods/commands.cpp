/*
 * Binds command names to the functions of the mod library, the DDS writer and the deployment. Each
 * handler takes the call's context and its decoded arguments, forwards them to one function and
 * hands back that function's result or error. No state is kept here: the handlers capture nothing,
 * and the data they work on is reached through the context.
 */
#include "mods/commands.hpp"

#include "mods/dds.hpp"
#include "mods/deploy.hpp"
#include "mods/library.hpp"

namespace kestrel::mods {

using app::Context;
using app::params;

void register_mods_commands(app::CommandRegistry& r) {
    r.add("list_mods", [](Context& ctx) -> Result<Json> { return list_mods(ctx.env); });
    r.add("list_mod_files", params<std::string_view>("category"),
          [](Context& ctx, std::string_view category) { return list_mod_files(ctx.env, category); });
    // This handler passes on the whole context, where the others need only its environment.
    r.add("pick_mod_files_dialog", params<std::string_view, bool>("category", "multi"),
          [](Context& ctx, std::string_view category, bool multi) {
              return pick_mod_files_dialog(category, multi, ctx);
          });
    // Types, key names and lambda parameters are matched by position. Three of them are string
    // views, so swapping two keys would still compile and send a path where the data belongs.
    r.add("save_mod_bytes",
          params<std::string_view, std::string_view, std::string_view, bool>("category", "relPath", "dataBase64",
                                                                            "replaceCategory"),
          [](Context& ctx, std::string_view category, std::string_view rel, std::string_view data, bool replace) {
              return save_mod_bytes(ctx.env, category, rel, data, replace);
          });
    r.add("read_mod_file_base64", params<std::string_view, std::string_view>("category", "relPath"),
          [](Context& ctx, std::string_view category, std::string_view rel) {
              return read_mod_file_base64(ctx.env, category, rel);
          });
    r.add("delete_mod_file", params<std::string_view, std::string_view>("category", "relPath"),
          [](Context& ctx, std::string_view category, std::string_view rel) {
              return delete_mod_file(ctx.env, category, rel);
          });
    r.add("clear_mod_category", params<std::string_view>("category"),
          [](Context& ctx, std::string_view category) { return clear_mod_category(ctx.env, category); });
    // The preview is optional; without it the texture is stored and no preview is written.
    r.add("save_dds_rgba",
          params<std::string_view, std::string_view, std::uint32_t, std::uint32_t, std::string_view,
                 std::optional<std::string>>("category", "relPath", "width", "height", "rgbaBase64",
                                             "previewPngBase64"),
          [](Context& ctx, std::string_view category, std::string_view rel, std::uint32_t width,
             std::uint32_t height, std::string_view rgba, const std::optional<std::string>& preview) {
              return save_dds_rgba(ctx.env, category, rel, width, height, rgba, preview);
          });
    // Categories are deployed in the order given, so where two write the same file the later one
    // wins.
    r.add("deploy_mods", params<std::string_view, std::vector<std::string>>("versionDir", "enabledCategories"),
          [](Context& ctx, std::string_view version_dir, const std::vector<std::string>& categories) {
              return deploy_mods(ctx.env, version_dir, categories);
          });
    r.add("restore_stock_assets", params<std::string_view>("versionDir"),
          [](Context& ctx, std::string_view version_dir) { return restore_stock_assets(ctx.env, version_dir); });
    // The count is a plain integer that cannot report an error, so it is wrapped as JSON here; an
    // installation without a stock folder gives 0.
    r.add("get_stock_backup_count", params<std::string_view>("versionDir"),
          [](Context& ctx, std::string_view version_dir) -> Result<Json> {
              return Json::from_uint(stock_backup_count(ctx.env, version_dir));
          });
}

}  // namespace kestrel::mods
