#include "mods/library.hpp"

#include <algorithm>
#include <span>

#include "app/settings.hpp"
#include "core/base64.hpp"
#include "core/text.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace kestrel::mods {

namespace fs = std::filesystem;

namespace {

// PowerShell expressions, pasted unquoted into the picker script. initial_folder also compares
// against kMusic to choose its own folder, so the two must stay distinct.
constexpr std::string_view kPictures = "[Environment]::GetFolderPath('MyPictures')";
constexpr std::string_view kMusic = "[Environment]::GetFolderPath('MyMusic')";

// The first text of a row is both the folder name on disk and the key callers send, so changing it
// orphans files already stored. Titles and filters end up inside single-quoted PowerShell strings
// without escaping, so an apostrophe in one would end the string early.
constexpr std::array<Category, 6> kCategories = {{
    {"Fonts", "Custom Typography (.ttf / .otf)", "Select Custom Font (.ttf / .otf)",
     "Font Files (*.ttf;*.otf)|*.ttf;*.otf|All Files (*.*)|*.*", "Join-Path $env:WINDIR 'Fonts'"},
    {"Skyboxes", "6-Face Sky & Presets (.tex / .png)", "Select Skybox Image or .tex/.dds File",
     "Images & Roblox Sky (*.png;*.jpg;*.jpeg;*.webp;*.tex;*.dds)|*.png;*.jpg;*.jpeg;*.webp;*.tex;*.dds|All Files "
     "(*.*)|*.*",
     kPictures},
    {"Cursors", "Crosshair Studio & Pointer (.png)", "Select Cursor Image (.png)",
     "PNG Cursor (*.png)|*.png|Images (*.png;*.jpg;*.webp)|*.png;*.jpg;*.webp", kPictures},
    {"Textures", "Smooth Matte & Surface Overrides", "Select Texture File (.png / .dds / .tex)",
     "Textures (*.png;*.jpg;*.dds;*.tex)|*.png;*.jpg;*.dds;*.tex|All Files (*.*)|*.*", kPictures},
    {"Sounds", "Death Sound & Audio Slots (.ogg / .mp3)", "Select Audio File (.ogg / .mp3 / .wav)",
     "Audio Files (*.ogg;*.mp3;*.wav)|*.ogg;*.mp3;*.wav|All Files (*.*)|*.*", kMusic},
    {"Interface", "HUD & UI Icon Overrides (.png)", "Select UI Icon / Image (.png)",
     "PNG Images (*.png)|*.png|All Files (*.*)|*.*", kPictures},
}};

// Measured on the file, not on the encoded text: base64 adds a third, so 2,500,000 bytes become
// roughly 3.3 million characters in the listing.
constexpr std::uint64_t kInlinePreviewLimit = 2'500'000;

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Windows opens a device, not a file, for these names in any folder and with any extension
// ("NUL.png", "com1 .txt", "COM²"), so such a component would reach outside the category folder.
bool device_name(std::string_view part) {
    // Cut at the first dot, not the last, so "aux.tar.gz" is tested as "aux". The loop below then
    // drops spaces, which turns "com1 .txt" into "com1".
    std::string_view stem = part.substr(0, part.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    const std::string lower = ascii_lower(stem);
    if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul" || lower == "conin$" ||
        lower == "conout$")
        return true;
    if (!lower.starts_with("com") && !lower.starts_with("lpt")) return false;
    // Exactly one port digit must follow the prefix: "com1" matches, while "com", "com10" and
    // "comet" are ordinary names.
    std::string_view number = std::string_view(lower).substr(3);
    // Windows also takes the superscript digits one, two and three for a port number.
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') || number == "\u00b9" ||
           number == "\u00b2" || number == "\u00b3";
}

// A component that the file system would store under another name than the one answered to
// the page: a NUL ends the name early, Windows strips trailing dots and spaces, and a colon
// names an alternate data stream of a file.
bool misleading_name(std::string_view part) {
    // back() needs a non-empty part; clean_rel_path skips empty parts before it calls this.
    return part.find('\0') != std::string_view::npos || part.find(':') != std::string_view::npos ||
           part.back() == '.' || part.back() == ' ';
}

// native() holds wide characters on Windows and bytes elsewhere; comparing the first unit with a
// dot works for both.
bool dot_name(const fs::path& name) {
    const auto& n = name.native();
    return !n.empty() && n[0] == '.';
}

// Appends to out each file below dir, with rel carrying the path walked so far. A folder that
// cannot be opened adds nothing, and because ec is local to each call, an error in a subfolder
// does not stop its parent's loop.
void walk(const fs::path& dir, const fs::path& rel, std::vector<ListedFile>& out) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        fs::path name = it->path().filename();
        if (dot_name(name)) continue;
        // Kept apart from ec, which controls the loop: one entry that cannot be examined is passed
        // over instead of ending the listing.
        std::error_code sec;
        // Linked folders are not entered, so a link to an ancestor cannot loop and a link to a
        // folder elsewhere does not bring its files in.
        if (platform::entry_kind(it->path()) == platform::EntryKind::Folder) {
            walk(it->path(), rel / name, out);
        } else if (it->is_regular_file(sec)) {
            out.push_back({it->path(), rel / name});
        }
    }
}

// Directory iteration has no guaranteed order. Sorting keeps listings repeatable and fixes which
// file summary names first.
void sort_listing(std::vector<ListedFile>& files) {
    // path comparison goes component by component, comparing names by their code units.
    std::sort(files.begin(), files.end(), [](const ListedFile& a, const ListedFile& b) { return a.rel < b.rel; });
}

// Gives the extension without its dot, so "Photo.PNG" yields "png" and a name with no extension
// yields an empty string.
std::string lower_extension(const fs::path& p) {
    std::string ext = platform::path_text(p.extension());
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    return platform::to_lower_unicode(ext);
}

// What a sound file's first bytes say it holds, for the refusal below.
std::string_view audio_kind(std::span<const std::uint8_t> b) {
    auto starts = [&](std::string_view sig, std::size_t at = 0) {
        return b.size() >= at + sig.size() && std::equal(sig.begin(), sig.end(), b.begin() + at,
                                                          [](char c, std::uint8_t x) { return static_cast<std::uint8_t>(c) == x; });
    };
    if (starts("OggS")) return "OGG";
    if (starts("RIFF") && starts("WAVE", 8)) return "WAV";
    if (starts("ID3") || (b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0)) return "MP3";
    if (starts("fLaC")) return "FLAC";
    return "";
}

// The game reads a sound by its name: a file named .ogg is decoded as OGG and nothing else, so
// other audio saved under that name would only go silent in the game.
Status check_sound_bytes(const fs::path& target, std::span<const std::uint8_t> bytes) {
    if (lower_extension(target.filename()) != "ogg") return {};
    std::string_view kind = audio_kind(bytes);
    if (kind == "OGG") return {};
    std::string name = name_text(target.filename()).value_or("the file");
    std::string what = kind.empty() ? "is not OGG audio" : "is " + std::string(kind) + " audio";
    return fail("Roblox reads " + name + " only as OGG audio, and this file " + what +
                ": convert it to OGG (.ogg) first.");
}

// An empty result means the file is not sent as it is, and preview_url turns to the cached picture
// instead.
std::string mime_for(std::string_view lower_ext) {
    if (lower_ext == "png") return "image/png";
    if (lower_ext == "jpg" || lower_ext == "jpeg") return "image/jpeg";
    if (lower_ext == "webp") return "image/webp";
    return {};
}

// Small images of a known type are embedded directly. Other files, and images over the limit, use
// the cached preview if there is one. The result is null when neither can be read, so a listing
// still succeeds without a picture.
Json preview_url(const fs::path& mods, const Category& c, const ListedFile& f, std::uint64_t size) {
    std::string mime = mime_for(lower_extension(f.rel.filename()));
    fs::path source = f.full;
    if (mime.empty() || size > kInlinePreviewLimit) {
        // The type is replaced along with the source, because cached previews carry a .png name
        // whatever the original was.
        mime = "image/png";
        source = preview_path(mods, c, rel_text(f.rel), false);
        std::error_code ec;
        if (!fs::is_regular_file(source, ec)) return nullptr;
    }
    auto bytes = platform::read_file(source);
    if (!bytes) return nullptr;
    return "data:" + mime + ";base64," + base64_encode(*bytes);
}

// Expects a sorted list, since the front file supplies the name. Three sounds starting with
// "a.ogg" give "a.ogg + 2 more"; the fallback words serve names that cannot be written exactly as
// text.
std::string summary(const Category& c, const std::vector<ListedFile>& files) {
    const std::size_t n = files.size();
    if (n == 0) return "Not customized";
    if (c.name == "Skyboxes") return std::to_string(n) + " sky face" + (n == 1 ? "" : "s") + " loaded";
    auto first = name_text(files.front().rel.filename());
    if (n == 1) return first.value_or("1 file");
    return first.value_or("asset") + " + " + std::to_string(n - 1) + " more";
}

// The filter string "Name|a;b|Name|c" as structured filters.
std::vector<app::FileFilter> parse_filter(std::string_view filter) {
    // Splitting at each bar makes labels and pattern lists alternate: "PNG Images
    // (*.png)|*.png|All Files (*.*)|*.*" gives four parts and so two filters.
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        std::size_t bar = filter.find('|', start);
        // At the last part bar is npos, which as a length means the rest of the string.
        parts.push_back(filter.substr(start, bar == std::string_view::npos ? bar : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    std::vector<app::FileFilter> out;
    // Stepping by two with i + 1 in range means a label left without patterns is dropped rather
    // than read past the end.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        app::FileFilter f{std::string(parts[i]), {}};
        std::string_view pats = parts[i + 1];
        for (std::size_t start = 0;;) {
            std::size_t semi = pats.find(';', start);
            f.patterns.emplace_back(pats.substr(start, semi == std::string_view::npos ? semi : semi - start));
            if (semi == std::string_view::npos) break;
            start = semi + 1;
        }
        out.push_back(std::move(f));
    }
    return out;
}

// Where the structured dialog starts: the same folders the script asks Windows for.
fs::path initial_folder(const Category& c) {
    fs::path folder;
    if (c.name == "Fonts") {
        if (auto windir = platform::env("WINDIR")) folder = platform::path_from_text(*windir) / "Fonts";
    } else {
        auto home = platform::env("HOME");
        if (!home) home = platform::env("USERPROFILE");
        if (home) folder = platform::path_from_text(*home) / (c.picker_folder == kMusic ? "Music" : "Pictures");
    }
    std::error_code ec;
    // An empty path tells the caller there is no starting folder, which covers both unset
    // variables and a folder that does not exist.
    if (!folder.empty() && !fs::is_directory(folder, ec)) folder.clear();
    return folder;
}

}  // namespace

const std::array<Category, 6>& categories() { return kCategories; }

// Matches whatever the letter case, so "fonts" and "FONTS" find the same row. The pointer refers
// to the constant table and stays valid for the whole run.
Result<const Category*> resolve_category(std::string_view name) {
    std::string lower = platform::to_lower_unicode(name);
    for (const auto& c : kCategories)
        if (lower == ascii_lower(c.name)) return &c;
    return fail("Unknown mod category.");
}

fs::path mods_root(const app::Environment& env) { return env.data.ensure() / "mods"; }

// Creates the folder on first use, so even listing makes it. A creation error is not returned
// here; listing then finds nothing, and a save meets the error when it creates the parent folder.
fs::path category_folder(const fs::path& mods, const Category& c) {
    fs::path folder = mods / std::string(c.name);
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder;
}

// Lies beside the category folders, not inside them, so previews never appear in a category's
// listing or file count.
fs::path preview_folder(const fs::path& mods, const Category& c) { return mods / ".previews" / std::string(c.name); }

// Splits on both slash kinds and rejoins the kept parts with "/". For example "C:\sub\..\a.png"
// becomes "sub/a.png": the drive part ends up empty and ".." is dropped, not resolved. Text with
// no usable part fails.
Result<std::string> clean_rel_path(std::string_view rel) {
    std::string out;
    bool refused = false;
    std::size_t start = 0;
    // The loop also runs once with start equal to the size, for an empty last part. Since end is
    // then the size, start moves one past it and the loop ends.
    while (start <= rel.size()) {
        std::size_t end = rel.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = rel.size();
        std::string_view part = rel.substr(start, end - start);
        start = end + 1;
        // Drive prefixes ("C:", also glued to a name as in "C:name") would make the joined
        // path absolute or drive-relative on Windows.
        while (part.size() >= 2 && is_ascii_letter(part[0]) && part[1] == ':') part.remove_prefix(2);
        // Dropping parts with a leading dot removes "." and ".." and also hidden names, which walk
        // would not list anyway. It must come before the checks below, which need a non-empty
        // part.
        if (part.empty() || part[0] == '.') continue;
        // Refused, never dropped: dropping a device name from the middle would store the bytes
        // under a shorter path than the one asked for ("death/aux.ogg" as a file "death").
        if (device_name(part) || misleading_name(part)) refused = true;
        if (!out.empty()) out += '/';
        out += part;
    }
    if (out.empty() || refused) return fail("Invalid file path.");
    return out;
}

// On Windows this turns "/" into a backslash; elsewhere the path is unchanged.
fs::path rel_to_path(std::string_view cleaned) {
    fs::path p = platform::path_from_text(cleaned);
    p.make_preferred();
    return p;
}

// Joins a path from clean_rel_path to its category while checking each parent folder in turn. For
// "a/b/c.png" it examines "a" and "a/b" but not "c.png". A linked parent is refused, because the
// operation would otherwise land outside the category.
Result<fs::path> file_in_category(const fs::path& folder, std::string_view cleaned) {
    const fs::path rel = rel_to_path(cleaned);
    fs::path at = folder;
    for (auto part = rel.begin(); part != rel.end();) {
        at /= *part;
        if (++part == rel.end()) break;  // the file's own name: a link there is replaced, not entered
        const platform::EntryKind kind = platform::entry_kind(at);
        if (kind == platform::EntryKind::Link) return fail("Invalid file path.");
        // Nothing can exist below a missing folder, so the remaining names are joined without more
        // checks. The iterator has already moved past the missing component, so none is added
        // twice.
        if (kind == platform::EntryKind::Missing) {
            for (; part != rel.end(); ++part) at /= *part;
            break;
        }
    }
    return at;
}

// Flattens a path to one file name: "sky/up.tex" becomes "sky__up.tex.png". The original extension
// is kept so that "up.tex" and "up.dds" have separate previews.
std::string preview_file_name(std::string_view cleaned) {
    std::string out;
    out.reserve(cleaned.size() + 8);
    for (char c : cleaned) {
        if (c == '\\' || c == '/' || c == ':') out += "__";
        else out += c;
    }
    return out + ".png";
}

// Callers that only look up or remove a preview pass false, so they leave no empty cache folders
// behind.
fs::path preview_path(const fs::path& mods, const Category& c, std::string_view cleaned, bool create_folder) {
    fs::path folder = preview_folder(mods, c);
    if (create_folder) {
        std::error_code ec;
        fs::create_directories(folder, ec);
    }
    return folder / platform::path_from_text(preview_file_name(cleaned));
}

std::vector<ListedFile> list_files_recursive(const fs::path& folder) {
    std::vector<ListedFile> out;
    walk(folder, fs::path(), out);
    sort_listing(out);
    return out;
}

// Unlike the recursive listing, this keeps dot-names and does not look into subfolders.
std::vector<ListedFile> list_files_top_level(const fs::path& folder) {
    std::vector<ListedFile> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (it->is_regular_file(sec)) out.push_back({it->path(), it->path().filename()});
    }
    sort_listing(out);
    return out;
}

// Joins with "/" on every platform, the form clean_rel_path returns, so a listed path can be sent
// back for reading or deleting and leads to the same preview name.
std::string rel_text(const fs::path& rel) {
    std::string out;
    for (const auto& part : rel) {
        if (!out.empty()) out += '/';
        out += platform::path_text(part);
    }
    return out;
}

// Converts the name to text and back, and returns nothing if the result differs. A name altered by
// the conversion is thus never shown as if it were exact.
std::optional<std::string> name_text(const fs::path& p) {
    fs::path name = p.filename();
    std::string text = platform::path_text(name);
    if (name.empty() || platform::path_from_text(text).native() != name.native()) return std::nullopt;
    return text;
}

// Empties the category but keeps its folder, so the path stays usable for a save that follows.
// Dot-named entries go too, though listings hide them. A linked category folder is the only case
// reported as an error.
Status clear_category(const fs::path& mods, const Category& c) {
    fs::path folder = category_folder(mods, c);
    if (platform::is_link(folder))
        return fail("The " + std::string(c.name) + " folder is a link to another place; it is not cleared.");
    std::error_code ec;
    // Entries are gathered before any is removed, because deleting from a directory while
    // iterating over it may disturb the iteration.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    // Entries that are links go as links, and what they lead to stays; a linked preview cache
    // is left alone for the same reason as a linked category.
    for (const auto& e : entries) (void)platform::remove_tree(e);
    if (!platform::is_link(mods / ".previews")) (void)platform::remove_tree(preview_folder(mods, c));
    return {};
}

Json list_mods(const app::Environment& env) {
    app::AppSettings settings = app::load_settings(env);
    const fs::path mods = mods_root(env);
    Json out = Json::array();
    for (const auto& c : kCategories) {
        fs::path folder = category_folder(mods, c);
        auto files = list_files_recursive(folder);
        // Category names in the settings are compared without regard to ASCII case, as they are
        // when a request is resolved.
        bool enabled = std::any_of(settings.enabledMods.begin(), settings.enabledMods.end(),
                                   [&](const std::string& m) { return ascii_iequals(m, c.name); });
        Json rec = Json::object();
        rec.push("name", Json(c.name));
        rec.push("kind", Json(c.kind));
        rec.push("path", platform::path_text(folder));
        rec.push("fileCount", Json::from_uint(files.size()));
        rec.push("enabled", enabled);
        rec.push("summary", summary(c, files));
        out.push(std::move(rec));
    }
    return out;
}

Result<Json> list_mod_files(const app::Environment& env, std::string_view category) {
    KTRY_ASSIGN(const Category* found, resolve_category(category));
    const Category& c = *found;
    const fs::path mods = mods_root(env);
    Json out = Json::array();
    for (const auto& f : list_files_recursive(category_folder(mods, c))) {
        std::error_code ec;
        std::uint64_t size = fs::file_size(f.full, ec);
        // A file whose size cannot be read is still listed, with size zero.
        if (ec) size = 0;
        Json rec = Json::object();
        rec.push("name", name_text(f.rel).value_or("file"));
        rec.push("relPath", rel_text(f.rel));
        rec.push("sizeBytes", Json::from_uint(size));
        rec.push("previewDataUrl", preview_url(mods, c, f, size));
        out.push(std::move(rec));
    }
    return out;
}

Result<Json> save_mod_bytes(const app::Environment& env, std::string_view category, std::string_view rel,
                            std::string_view data_base64, bool replace_category) {
    KTRY_ASSIGN(const Category* found, resolve_category(category));
    const Category& c = *found;
    const fs::path mods = mods_root(env);
    fs::path folder = category_folder(mods, c);
    KTRY_ASSIGN(std::string cleaned, clean_rel_path(rel));
    // Decoded straight from the argument text; the bytes are written from this one buffer.
    KTRY_ASSIGN(std::vector<std::uint8_t> bytes, base64_decode(data_base64));
    // Checked before the category is cleared: a refused path changes nothing.
    KTRY_ASSIGN(fs::path target, file_in_category(folder, cleaned));
    if (c.name == std::string_view("Sounds")) KTRY(check_sound_bytes(target, bytes));
    if (replace_category) KTRY(clear_category(mods, c));
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail("Failed creating mod subfolder: " + platform::describe(ec));
    auto written = platform::write_file_atomic(
        target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written) return fail("Failed writing mod file: " + written.error());
    return Json(std::move(cleaned));
}

Result<Json> read_mod_file_base64(const app::Environment& env, std::string_view category, std::string_view rel) {
    KTRY_ASSIGN(const Category* found, resolve_category(category));
    const Category& c = *found;
    fs::path folder = category_folder(mods_root(env), c);
    KTRY_ASSIGN(std::string cleaned, clean_rel_path(rel));
    KTRY_ASSIGN(fs::path file, file_in_category(folder, cleaned));
    auto bytes = platform::read_file(file);
    if (!bytes) return fail("Failed reading mod file: " + bytes.error());
    return Json(base64_encode(*bytes));
}

// Deleting a file that is already gone succeeds, and its preview is still removed. A path naming a
// folder leaves that folder in place, and parent folders stay even when they become empty.
Result<Json> delete_mod_file(const app::Environment& env, std::string_view category, std::string_view rel) {
    KTRY_ASSIGN(const Category* found, resolve_category(category));
    const Category& c = *found;
    const fs::path mods = mods_root(env);
    fs::path folder = category_folder(mods, c);
    KTRY_ASSIGN(std::string cleaned, clean_rel_path(rel));
    KTRY_ASSIGN(fs::path target, file_in_category(folder, cleaned));
    std::error_code ec;
    // A link to a file goes as a link; the file it names is not ours.
    if (fs::is_regular_file(target, ec)) {
        if (auto removed = platform::remove_tree(target); !removed)
            return fail("Failed deleting mod file: " + removed.error());
    }
    // Many files never had a preview, so a failure to remove one is ignored and kept apart from
    // the file's own result.
    std::error_code pec;
    fs::remove(preview_path(mods, c, cleaned, false), pec);
    return nullptr;
}

Result<Json> clear_mod_category(const app::Environment& env, std::string_view category) {
    KTRY_ASSIGN(const Category* found, resolve_category(category));
    const Category& c = *found;
    KTRY(clear_category(mods_root(env), c));
    return nullptr;
}

// Builds a script that prints one chosen path per line and prints nothing when the dialog is
// cancelled. The folder expression is inserted as code, while title and filter are quoted text.
std::string picker_script(const Category& c, bool multi) {
    std::string s;
    s += "\nAdd-Type -AssemblyName System.Windows.Forms\n";
    s += "$dlg = New-Object System.Windows.Forms.OpenFileDialog\n";
    s += "$dlg.Title = '";
    s += c.picker_title;
    s += "'\n$dlg.Filter = '";
    s += c.picker_filter;
    s += "'\n$dlg.Multiselect = ";
    s += multi ? "$true" : "$false";
    s += "\n$init = ";
    s += c.picker_folder;
    // The folder may come back empty or not exist, so it is set only after both tests.
    s += "\nif ($init -and (Test-Path $init)) { $dlg.InitialDirectory = $init }\n";
    s += "if ($dlg.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) {\n";
    s += "    foreach ($f in $dlg.FileNames) { Write-Output $f }\n";
    s += "}\n";
    return s;
}

// Describes the same dialog twice, as structured fields and as a Windows script, both from one
// category row. A change to one form needs the matching change in the other.
app::DialogRequest picker_request(const Category& c, bool multi) {
    app::DialogRequest r;
    r.kind = app::DialogRequest::Kind::Open;
    r.title = std::string(c.picker_title);
    r.filters = parse_filter(c.picker_filter);
    r.initial_folder = initial_folder(c);
    r.multiple = multi;
    r.windows_script = picker_script(c, multi);
    return r;
}

// Empty entries and paths that are not regular files are skipped, but one oversized or unreadable
// file fails the whole call, and records already built are discarded.
Result<Json> picked_files(const std::vector<std::string>& picks) {
    Json out = Json::array();
    for (const std::string& pick : picks) {
        // Each pick names its file exactly, spaces and line breaks included.
        if (pick.empty()) continue;
        fs::path p = platform::path_from_text(pick);
        std::error_code ec;
        if (!fs::is_regular_file(p, ec)) continue;
        std::uint64_t size = fs::file_size(p, ec);
        // Checked before reading so an oversized file is never loaded whole.
        if (!ec && size > kPickLimitBytes) return fail("Selected file exceeds 20 MB limit.");
        auto bytes = platform::read_file(p);
        if (!bytes) return fail("Failed reading picked file: " + bytes.error());
        // Checked again on the bytes actually read, since the size query may have failed or the
        // file may have grown in between.
        if (bytes->size() > kPickLimitBytes) return fail("Selected file exceeds 20 MB limit.");
        Json rec = Json::object();
        rec.push("name", name_text(p).value_or("asset"));
        // The file is opened through the original text; this decoded copy is for the answer, where
        // bytes that are not valid UTF-8 may be replaced.
        rec.push("path", decode_utf8_lossy(pick));
        rec.push("ext", lower_extension(p.filename()));
        rec.push("dataBase64", base64_encode(*bytes));
        out.push(std::move(rec));
    }
    return out;
}

// The category is resolved first, so an unknown one fails before a dialog opens. An empty list of
// picks gives an empty array, not an error.
Result<Json> pick_mod_files_dialog(std::string_view category, bool multi, app::Context& ctx) {
    KTRY_ASSIGN(const Category* found, resolve_category(category));
    const Category& c = *found;
    if (!ctx.dialogs) return fail("Failed opening file picker: no file dialog can be shown here.");
    auto output = ctx.dialogs->run(picker_request(c, multi));
    if (!output) return fail("Failed opening file picker: " + output.error());
    return picked_files(*output);
}

}  // namespace kestrel::mods
