#pragma once
// The mod library: six categories of custom game assets kept under `mods` in the data folder,
// with a preview cache under `mods/.previews`. Paths from the page are cleaned so that they
// always stay inside their category folder.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "core/json.hpp"

namespace kestrel::mods {

struct Category {
    std::string_view name;            // canonical folder name
    std::string_view kind;            // label shown by the mod studio
    std::string_view picker_title;
    std::string_view picker_filter;   // the dialog's filter string, "Name|*.a;*.b|…"
    std::string_view picker_folder;   // PowerShell expression for the initial folder
};

// In the order of list_mods.
const std::array<Category, 6>& categories();

// Matches a category name in any case (full Unicode lower-casing).
// Error: "Unknown mod category.".
Result<const Category*> resolve_category(std::string_view name);

// <data>/mods, the data folder made sure to exist first.
std::filesystem::path mods_root(const app::Environment& env);
// <mods>/<name>, created when missing (failure ignored).
std::filesystem::path category_folder(const std::filesystem::path& mods, const Category& c);
// <mods>/.previews/<name>, not created.
std::filesystem::path preview_folder(const std::filesystem::path& mods, const Category& c);

// Cleans a path from the page: `\` becomes `/`, drive prefixes, roots, `.`/`..`, empty and
// dot-names and device names are dropped. Answers the remaining components joined by `/`.
// Error: "Invalid file path." when nothing remains, or when a component would be stored
// under another name (a NUL, a colon, a trailing dot or space).
Result<std::string> clean_rel_path(std::string_view rel);
// A cleaned relative path as a path below some folder.
std::filesystem::path rel_to_path(std::string_view cleaned);
// The file a cleaned path names inside a category folder. A folder on the way that is a link
// leads to a place the library does not own (walks and clears never enter it), so a path through
// it is refused like any other path that would leave the category. Error: "Invalid file path.".
Result<std::filesystem::path> file_in_category(const std::filesystem::path& folder, std::string_view cleaned);

// "sky/face.tex" -> "sky__face.tex.png".
std::string preview_file_name(std::string_view cleaned);
// The preview file of a cleaned path; with `create_folder` its folder is created (failure ignored).
std::filesystem::path preview_path(const std::filesystem::path& mods, const Category& c, std::string_view cleaned,
                                   bool create_folder);

struct ListedFile {
    std::filesystem::path full;
    std::filesystem::path rel;  // relative to the listed folder
};
// All regular files below `folder`, skipping names that begin with a dot, sorted by path
// component by component (ordinal).
std::vector<ListedFile> list_files_recursive(const std::filesystem::path& folder);
// Regular files directly in `folder`, dot-names included, sorted by name.
std::vector<ListedFile> list_files_top_level(const std::filesystem::path& folder);

// A relative listed path as the page sees it, components joined by `/`.
std::string rel_text(const std::filesystem::path& rel);
// The file name as text, or nullopt when it cannot be rendered exactly.
std::optional<std::string> name_text(const std::filesystem::path& p);

// Deletes everything in the category folder and the category's preview folder; failures ignored.
// A category folder that is a link (or junction) leads outside the library and is refused:
// "The {name} folder is a link to another place; it is not cleared.".
Status clear_category(const std::filesystem::path& mods, const Category& c);

// Command bodies.
Json list_mods(const app::Environment& env);
Result<Json> list_mod_files(const app::Environment& env, std::string_view category);
Result<Json> save_mod_bytes(const app::Environment& env, std::string_view category, std::string_view rel,
                            std::string_view data_base64, bool replace_category);
Result<Json> read_mod_file_base64(const app::Environment& env, std::string_view category, std::string_view rel);
Result<Json> delete_mod_file(const app::Environment& env, std::string_view category, std::string_view rel);
Result<Json> clear_mod_category(const app::Environment& env, std::string_view category);

// The exact PowerShell script of the open-file dialog for a category.
std::string picker_script(const Category& c, bool multi);
// The dialog request: the script plus the same dialog in structured form.
app::DialogRequest picker_request(const Category& c, bool multi);
inline constexpr std::uint64_t kPickLimitBytes = 20u * 1024u * 1024u;
// Turns the dialog's picks into PickedModFile records, in order.
Result<Json> picked_files(const std::vector<std::string>& picks);
Result<Json> pick_mod_files_dialog(std::string_view category, bool multi, app::Context& ctx);

}  // namespace kestrel::mods
