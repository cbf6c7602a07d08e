#pragma once
// Copying the library into an installation's content folders, with one stock copy of every
// game file it replaces, and putting those copies back.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "core/json.hpp"

namespace kestrel::mods {

// backups/stock_assets/<last component of the version folder, cleaned> ("custom" when empty).
std::string stock_folder_name(const std::filesystem::path& version_dir);
std::filesystem::path stock_folder(const app::Environment& env, const std::filesystem::path& version_dir);

// deploy_mods: a ModDeployResult, or the first error.
Result<Json> deploy_mods(const app::Environment& env, std::string_view version_dir,
                         const std::vector<std::string>& enabled_categories);
// restore_stock_assets: {"restoredFiles": stock copies put back, "removedFiles": files deployment
// added that still held what it wrote, now taken away}.
Result<Json> restore_stock_assets(const app::Environment& env, std::string_view version_dir);
// get_stock_backup_count: regular files in the stock folder, dot-names skipped.
std::uint64_t stock_backup_count(const app::Environment& env, std::string_view version_dir);

}  // namespace kestrel::mods
