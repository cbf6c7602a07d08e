#include "mods/deploy.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "client/kind.hpp"
#include "core/text.hpp"
#include "mods/library.hpp"
#include "platform/fs.hpp"
#include "platform/system_info.hpp"
#include "platform/temp_files.hpp"
#include "platform/text.hpp"

namespace kestrel::mods {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 6> kSkyFaces = {"ft", "bk", "lf", "rt", "up", "dn"};
constexpr std::array<std::string_view, 3> kKnownCursors = {"ArrowCursor.png", "ArrowFarCursor.png",
                                                           "IBeamCursor.png"};
constexpr std::string_view kCustomFontStem = "KestrelCustomFont.";
// In the stock folder: the files deployment put where the game had none, each with the SHA-256
// of the bytes it wrote, so that a restore can take away exactly what is still ours. Its dot-name
// keeps it out of the backup count, and restore does not copy it back. Records written before
// digests were kept list bare paths: restore leaves those files where they are.
constexpr std::string_view kAddedRecord = ".deployed-new-files.json";

const fs::path kSoundsTarget = fs::path("content") / "sounds";
const fs::path kTexturesTarget = fs::path("PlatformContent") / "pc" / "textures";
const fs::path kInterfaceTarget = fs::path("content") / "textures" / "ui";
const fs::path kSkyTarget = fs::path("PlatformContent") / "pc" / "textures" / "sky";
const fs::path kCursorTarget = fs::path("content") / "textures" / "Cursors" / "KeyboardMouse";
const fs::path kFontsTarget = fs::path("content") / "fonts";

std::string extension_text(const fs::path& p) {
    std::string ext = platform::path_text(p.extension());
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    return ext;
}

// Copies a file's bytes over whatever is at `to`, replacing it whole so that the game never
// finds half a file. (The standard library's overwriting copy refuses existing targets on
// Windows with some runtimes.) Answers the bytes written. Error: the system's description.
Result<std::string> copy_file_bytes(const fs::path& from, const fs::path& to) {
    auto bytes = platform::read_file(from);
    if (!bytes) return fail(bytes.error());
    KTRY(platform::write_file_atomic(to, *bytes));
    return std::move(*bytes);
}

// The files deployment added, as `/` paths, with the digest of the bytes it wrote ("" when the
// record predates digests or the file could not be read back).
using AddedFiles = std::map<std::string, std::string>;

AddedFiles load_added_record(const fs::path& stock) {
    AddedFiles added;
    auto text = platform::read_file(stock / std::string(kAddedRecord));
    if (!text) return added;
    auto doc = parse_json(*text);
    if (!doc || !doc->is_array()) return added;
    for (const auto& e : doc->as_array()) {
        if (e.is_string()) {
            added.emplace(e.as_string(), std::string());
        } else if (e.is_object()) {
            const Json* path = e.find("path");
            const Json* digest = e.find("sha256");
            if (!path || !path->is_string()) continue;
            added[path->as_string()] = digest && digest->is_string() ? digest->as_string() : std::string();
        }
    }
    return added;
}

void save_added_record(const fs::path& stock, const AddedFiles& added) {
    Json list = Json::array();
    for (const auto& [rel, digest] : added) {
        if (digest.empty()) {
            list.push(Json(rel));
            continue;
        }
        Json entry = Json::object();
        entry.push("path", Json(rel));
        entry.push("sha256", Json(digest));
        list.push(std::move(entry));
    }
    std::error_code ec;
    fs::create_directories(stock, ec);
    (void)platform::write_file_atomic(stock / std::string(kAddedRecord), to_pretty_json(list));
}

class Deployment {
public:
    // Writes below `v`, reads the game's own files below `game` (the same folder unless the kind
    // keeps them apart), keeps its copies in `stock`.
    Deployment(fs::path v, fs::path game, fs::path stock)
        : v_(std::move(v)), game_(std::move(game)), stock_(std::move(stock)) {}

    std::uint64_t deployed() const { return deployed_; }
    std::uint64_t backed_up() const { return backed_up_; }

    // Keeps the game's own file the first time one of ours replaces it; a later deployment
    // finds the copy and leaves it alone.
    void backup(const fs::path& rel) {
        // A file this run already wrote (a category named twice), or one an earlier run put
        // where the game had none, is ours: copying it would pass a mod off as a stock file.
        if (written_.contains(rel) || added_.contains(rel_text(rel))) return;
        std::error_code ec;
        const fs::path live = v_ / rel;
        if (!fs::is_regular_file(live, ec)) {
            if (platform::entry_kind(live) == platform::EntryKind::Missing) fresh_.insert(rel);
            return;
        }
        const fs::path copy = stock_ / rel;
        if (platform::entry_kind(copy) != platform::EntryKind::Missing) return;
        fs::create_directories(copy.parent_path(), ec);
        // Whole or not at all: a torn stock copy would never be replaced.
        if (copy_file_bytes(live, copy)) ++backed_up_;
    }

    // The files earlier runs added, from the record in the stock folder.
    void load_added() { added_ = load_added_record(stock_); }

    void save_added() {
        if (added_changed_) save_added_record(stock_, added_);
    }

    Status copy_tree(const fs::path& library, const fs::path& target) {
        for (const auto& f : list_files_recursive(library)) {
            const fs::path rel = target / f.rel;
            backup(rel);
            std::error_code ec;
            fs::create_directories((v_ / rel).parent_path(), ec);
            if (ec) return fail("Failed creating mod target folder: " + platform::describe(ec));
            auto copied = copy_file_bytes(f.full, v_ / rel);
            if (!copied) return fail("Failed copying mod asset: " + copied.error());
            wrote(rel, *copied);
        }
        return {};
    }

    Status skyboxes(const fs::path& library) {
        KTRY(copy_tree(library, kSkyTarget));
        // The game draws indoor skies from their own files; a sky without them looks unchanged
        // indoors, so each face is copied there too unless the library has its own.
        for (std::string_view face : kSkyFaces) {
            const std::string sky = "sky512_" + std::string(face) + ".tex";
            const std::string indoor = "indoor512_" + std::string(face) + ".tex";
            std::error_code ec;
            if (!fs::is_regular_file(library / sky, ec) || fs::is_regular_file(library / indoor, ec)) continue;
            const fs::path rel = kSkyTarget / indoor;
            backup(rel);
            fs::create_directories((v_ / rel).parent_path(), ec);
            if (auto copied = copy_file_bytes(library / sky, v_ / rel)) wrote(rel, *copied);
        }
        return {};
    }

    Status cursors(const fs::path& library) {
        std::vector<ListedFile> pngs;
        for (auto& f : list_files_top_level(library))
            if (ascii_iequals(extension_text(f.rel), "png")) pngs.push_back(std::move(f));
        if (pngs.empty()) return {};
        std::error_code ec;
        fs::create_directories(v_ / kCursorTarget, ec);
        if (ec) return fail("Failed creating Cursors folder: " + platform::describe(ec));

        const bool known = std::any_of(pngs.begin(), pngs.end(), [](const ListedFile& f) {
            auto name = name_text(f.rel);
            return name && std::find(kKnownCursors.begin(), kKnownCursors.end(), *name) != kKnownCursors.end();
        });
        if (known) {
            for (const auto& f : pngs) {
                const fs::path rel = kCursorTarget / f.rel;
                backup(rel);
                auto copied = copy_file_bytes(f.full, v_ / rel);
                if (!copied) return fail("Failed copying cursor: " + copied.error());
                wrote(rel, *copied);
            }
        } else {
            // One picture stands for both the near and the far pointer.
            for (std::string_view name : {"ArrowCursor.png", "ArrowFarCursor.png"}) {
                const fs::path rel = kCursorTarget / std::string(name);
                backup(rel);
                auto copied = copy_file_bytes(pngs.front().full, v_ / rel);
                if (!copied) return fail("Failed applying custom cursor: " + copied.error());
                wrote(rel, *copied);
            }
        }
        return {};
    }

    Status fonts(const fs::path& library) {
        const ListedFile* font = nullptr;
        std::string ext;
        auto files = list_files_top_level(library);
        for (const auto& f : files) {
            ext = platform::to_lower_unicode(extension_text(f.rel));
            if (ext == "ttf" || ext == "otf") {
                font = &f;
                break;
            }
        }
        if (!font) return {};
        std::error_code ec;
        fs::create_directories(v_ / kFontsTarget, ec);
        if (ec) return fail("Failed preparing fonts dir: " + platform::describe(ec));
        const std::string font_name = std::string(kCustomFontStem) + ext;
        // The custom font is a new file of ours, never the game's, so it gets no stock copy.
        auto copied = copy_file_bytes(font->full, v_ / kFontsTarget / font_name);
        if (!copied) return fail("Failed copying custom font: " + copied.error());
        wrote(kFontsTarget / font_name, *copied);
        rewrite_families("rbxasset://fonts/" + font_name);
        return {};
    }

private:
    // Points every face of every family file at the custom font. Files that cannot be read,
    // parsed or written are left as they are.
    void rewrite_families(const std::string& address) {
        const fs::path families = kFontsTarget / "families";
        std::vector<fs::path> names;
        std::error_code ec;
        for (fs::directory_iterator it(game_ / families, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".json") names.push_back(it->path().filename());
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            const fs::path file = v_ / families / name;
            // An overlay starts from the game's own family file.
            const fs::path from = platform::entry_kind(file) == platform::EntryKind::Missing ? game_ / families / name : file;
            auto text = platform::read_file(from);
            if (!text) continue;
            auto doc = parse_json(*text);
            if (!doc || !doc->is_object()) continue;
            sort_members_deep(*doc);
            Json* faces = doc->find("faces");
            if (!faces || !faces->is_array()) continue;
            bool changed = false;
            for (auto& face : faces->as_array()) {
                if (!face.is_object()) continue;
                if (Json* id = face.find("assetId")) *id = Json(address);
                else face.push("assetId", Json(address));
                sort_members_deep(face);
                changed = true;
            }
            if (!changed) continue;
            backup(families / name);
            const std::string rewritten = to_pretty_json(*doc);
            fs::create_directories(file.parent_path(), ec);
            if (platform::write_file_atomic(file, rewritten)) wrote(families / name, rewritten);
        }
    }

    // Marks a file of V as written by this run with `bytes`. A file of ours (new this run or added
    // by an earlier one) is recorded with their digest, so that a restore knows it.
    void wrote(const fs::path& rel, std::string_view bytes) {
        written_.insert(rel);
        const std::string key = rel_text(rel);
        if (fresh_.erase(rel) || added_.contains(key)) {
            auto digest = platform::bytes_sha256(bytes);
            const std::string now = digest ? *digest : std::string();
            auto [it, inserted] = added_.try_emplace(key);
            if (inserted || it->second != now) {
                it->second = now;
                added_changed_ = true;
            }
        }
        ++deployed_;
    }

    fs::path v_;
    fs::path game_;
    fs::path stock_;
    std::set<fs::path> written_;  // by this run
    std::set<fs::path> fresh_;    // not in V before this run wrote them
    AddedFiles added_;            // by any run where the game had no file
    bool added_changed_ = false;
    std::uint64_t deployed_ = 0;
    std::uint64_t backed_up_ = 0;
};

// Every file below `folder`, dot-names included, as paths relative to it. Linked folders are not
// entered: the stock folder holds copies, never links to elsewhere.
void stock_files(const fs::path& folder, const fs::path& rel, std::vector<fs::path>& out) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        std::error_code fec;
        if (platform::entry_kind(it->path()) == platform::EntryKind::Folder) stock_files(it->path(), rel / name, out);
        else if (it->is_regular_file(fec)) out.push_back(rel / name);
    }
}

bool version_dir_exists(const fs::path& v) {
    std::error_code ec;
    return fs::exists(v, ec);
}

// The folder of the game's files a category replaces; empty for a name that is no category.
fs::path category_target(std::string_view lower) {
    if (lower == "sounds") return kSoundsTarget;
    if (lower == "textures") return kTexturesTarget;
    if (lower == "interface") return kInterfaceTarget;
    if (lower == "skyboxes") return kSkyTarget;
    if (lower == "cursors") return kCursorTarget;
    if (lower == "fonts") return kFontsTarget;
    return {};
}

// Where the mods go into an overlay, a category whose folder the game's own files lack would
// replace nothing: it is skipped, with the reason. `skipped` is null where mods replace files in
// place (the folder is then made).
Status deploy_categories(Deployment& d, const fs::path& mods, const std::vector<std::string>& enabled_categories,
                         Json& applied, const fs::path& game, Json* skipped) {
    for (const auto& name : enabled_categories) {
        const std::string lower = platform::to_lower_unicode(name);
        // The library folder is taken by the name as the caller spelled it.
        const fs::path library = mods / platform::path_from_text(name);
        std::error_code ec;
        if (!fs::exists(library, ec)) continue;
        // A category with nothing in it has nothing to say either.
        if (const fs::path target = category_target(lower);
            skipped && !target.empty() && !fs::is_directory(game / target, ec) && !list_files_recursive(library).empty()) {
            Json entry = Json::object();
            entry.push("category", Json(name));
            entry.push("reason", Json("The game's own files have no " + rel_text(target) +
                                      " folder here, so there is nothing for " + name + " to replace."));
            skipped->push(std::move(entry));
            continue;
        }
        const std::uint64_t before = d.deployed();
        if (lower == "sounds") KTRY(d.copy_tree(library, kSoundsTarget));
        else if (lower == "textures") KTRY(d.copy_tree(library, kTexturesTarget));
        else if (lower == "interface") KTRY(d.copy_tree(library, kInterfaceTarget));
        else if (lower == "skyboxes") KTRY(d.skyboxes(library));
        else if (lower == "cursors") KTRY(d.cursors(library));
        else if (lower == "fonts") KTRY(d.fonts(library));
        else continue;
        if (d.deployed() > before) applied.push(Json(name));
    }
    return {};
}

}  // namespace

std::string stock_folder_name(const fs::path& version_dir) {
    std::string last;
    for (const auto& part : version_dir.relative_path()) {
        std::string t = platform::path_text(part);
        if (!t.empty() && t != ".") last = std::move(t);
    }
    std::string name;
    for (char c : last) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (keep) name += c;
    }
    return name.empty() ? "custom" : name;
}

fs::path stock_folder(const app::Environment& env, const fs::path& version_dir) {
    return env.data.ensure() / "backups" / "stock_assets" / stock_folder_name(version_dir);
}

Result<Json> deploy_mods(const app::Environment& env, std::string_view version_dir,
                         const std::vector<std::string>& enabled_categories) {
    const fs::path v = platform::path_from_text(version_dir);
    if (!version_dir_exists(v)) return fail("Selected Roblox installation does not exist.");
    const client::ClientKind kind = client::kind_of_install(v);
    const bool overlay = client::kind_info(kind).content == client::ContentStore::Overlay;
    const fs::path game = client::stock_root(kind, v);
    Deployment d(client::mod_target_root(kind, v), game, stock_folder(env, v));
    d.load_added();
    Json applied = Json::array();
    Json skipped = Json::array();
    Status status = deploy_categories(d, env.data.path() / "mods", enabled_categories, applied, game,
                                      overlay ? &skipped : nullptr);
    // Whatever was copied before a failure stays in V, so the record of it is kept either way.
    d.save_added();
    if (!status) return fail(status.error());
    Json out = Json::object();
    out.push("deployedFiles", Json::from_uint(d.deployed()));
    out.push("categoriesApplied", std::move(applied));
    out.push("stockBackedUp", Json::from_uint(d.backed_up()));
    if (overlay) out.push("categoriesSkipped", std::move(skipped));
    return out;
}

namespace {

// Takes away the files deployment added that still hold exactly what it wrote; a file changed
// since (by the game or the user) is theirs now and stays. Either way the file leaves the record,
// so a later deployment treats what is there as the game's. Answers how many were removed.
std::uint64_t remove_added_files(const fs::path& v, const fs::path& stock) {
    AddedFiles added = load_added_record(stock);
    if (added.empty()) return 0;
    std::uint64_t removed = 0;
    bool changed = false;
    for (auto it = added.begin(); it != added.end();) {
        // Without a digest nothing says the file is still ours.
        if (it->second.empty()) {
            ++it;
            continue;
        }
        const fs::path live = v / platform::path_from_text(it->first);
        if (platform::entry_kind(live) == platform::EntryKind::File) {
            auto digest = platform::file_sha256(live);
            std::error_code ec;
            if (digest && *digest == it->second && fs::remove(live, ec)) ++removed;
        }
        it = added.erase(it);
        changed = true;
    }
    if (changed) save_added_record(stock, added);
    return removed;
}

}  // namespace

Result<Json> restore_stock_assets(const app::Environment& env, std::string_view version_dir) {
    const fs::path folder = platform::path_from_text(version_dir);
    if (!version_dir_exists(folder)) return fail("Selected Roblox installation does not exist.");
    const fs::path stock = stock_folder(env, folder);
    // Where deployment wrote: the installation itself, or its overlay.
    const fs::path v = client::mod_target_root(client::kind_of_install(folder), folder);
    std::uint64_t removed = remove_added_files(v, stock);
    std::uint64_t restored = 0;
    // Every copy goes back, dot-names included; the stock folder itself is kept as it is.
    std::vector<fs::path> files;
    stock_files(stock, fs::path(), files);
    for (const fs::path& rel : files) {
        std::error_code fec;
        if (rel == fs::path(std::string(kAddedRecord))) continue;
        // A stock copy cut short by a killed program is not a stock file.
        if (platform::temp_file_owner(platform::path_text(rel.filename()))) continue;
        const fs::path target = v / rel;
        fs::create_directories(target.parent_path(), fec);
        if (copy_file_bytes(stock / rel, target)) ++restored;
    }
    for (std::string_view ext : {"ttf", "otf"}) {
        std::error_code rec;
        if (fs::remove(v / kFontsTarget / (std::string(kCustomFontStem) + std::string(ext)), rec)) ++removed;
    }
    Json out = Json::object();
    out.push("restoredFiles", Json::from_uint(restored));
    out.push("removedFiles", Json::from_uint(removed));
    return out;
}

std::uint64_t stock_backup_count(const app::Environment& env, std::string_view version_dir) {
    const fs::path stock = stock_folder(env, platform::path_from_text(version_dir));
    std::error_code ec;
    if (!fs::is_directory(stock, ec)) return 0;
    return list_files_recursive(stock).size();
}

}  // namespace kestrel::mods
