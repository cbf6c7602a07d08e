#include "client/installs.hpp"

#include <algorithm>
#include <set>

#include "app/settings.hpp"
#include "client/layout.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace kestrel::client {

namespace fs = std::filesystem;

namespace {

// The folder's own name; a trailing separator does not hide it.
std::string version_hash_of(const fs::path& folder) {
    // Keeps the last part that is neither empty nor ".". "/games/v1/" ends in an empty part, so
    // the result is still "v1".
    fs::path last;
    for (const auto& part : folder.relative_path()) {
        if (!part.empty() && part != ".") last = part;
    }
    // "custom" stands in when no usable name exists: a bare root, a path ending in "..", or a name
    // that is not valid Unicode.
    if (last.empty() || last == ".." || !platform::is_unicode_name(last)) return "custom";
    return platform::path_text(last);
}

// "Roblox (x64)" becomes "roblox-(x64)"; only spaces are replaced.
std::string id_label(std::string_view label) {
    std::string out = platform::to_lower_unicode(label);
    std::replace(out.begin(), out.end(), ' ', '-');
    return out;
}

// The first record for a folder wins, so the order of add calls decides which label and custom
// mark a folder found twice will carry.
class Collector {
public:
    void add(std::string_view label, const fs::path& folder, bool custom) {
        auto record = describe_installation(label, folder, custom);
        if (!record) return;
        // Compared in lower case, so spellings that differ just in case count as one folder.
        // insert reports false for a repeat.
        if (!seen_.insert(platform::to_lower_unicode(record->versionDir)).second) return;
        records_.push_back(std::move(*record));
    }
    // Moves the records out, so call it once, after the last add.
    std::vector<Installation> take() { return std::move(records_); }

private:
    std::set<std::string> seen_;
    std::vector<Installation> records_;
};

}  // namespace

Json installation_to_json(const Installation& r) {
    Json o = Json::object();
    o.push("id", Json(r.id));
    o.push("source", Json(r.source));
    o.push("versionHash", Json(r.versionHash));
    o.push("versionDir", Json(r.versionDir));
    o.push("exePath", Json(r.exePath));
    o.push("clientSettingsPath", Json(r.clientSettingsPath));
    o.push("activeFlagCount", Json::from_uint(r.activeFlagCount));
    o.push("modifiedEpoch", Json::from_uint(r.modifiedEpoch));
    o.push("isCustom", Json(r.isCustom));
    if (r.kind != ClientKind::Windows) o.push("kind", Json(kind_info(r.kind).id));
    return o;
}

// A time that cannot be read gives 0, which places the installation last in the newest-first
// order.
std::uint64_t modified_epoch(const fs::path& file) {
    std::error_code ec;
    auto t = fs::last_write_time(file, ec);
    return ec ? 0 : unix_seconds(t);
}

std::optional<Installation> describe_installation(std::string_view label, const fs::path& folder, bool custom) {
    fs::path exe = game_exe(folder);
    std::error_code ec;
    fs::file_status st = fs::status(exe, ec);
    // The executable decides whether a folder is an installation. Existence is enough; the
    // settings file is not tested here, though its path is filled in below.
    if (ec || !fs::exists(st)) return std::nullopt;

    Installation r;
    r.source = std::string(label);
    r.versionHash = version_hash_of(folder);
    r.versionDir = platform::path_text(folder);
    r.exePath = platform::path_text(exe);
    fs::path settings = client_app_settings(folder);
    r.clientSettingsPath = platform::path_text(settings);
    r.activeFlagCount = count_flags_in_file(settings);
    r.modifiedEpoch = modified_epoch(exe);
    r.isCustom = custom;
    // Custom ids use the full path, since unrelated custom folders may share a name. A found one
    // joins label and folder name: "Roblox (x64)" with folder "version-1" gives
    // "roblox-(x64)::version-1".
    r.id = custom ? "custom::" + platform::to_lower_unicode(r.versionDir) : id_label(label) + "::" + r.versionHash;
    return r;
}

// Lists candidates without checking that they exist. A known folder the platform cannot supply
// just leaves its roots out, so the list may be empty.
std::vector<InstallRoot> install_roots() {
    using platform::KnownFolder;
    std::vector<InstallRoot> roots;
    if (auto local = platform::known_folder(KnownFolder::LocalAppData)) {
        roots.push_back({"Roblox", *local / "Roblox" / "Versions"});
        roots.push_back({"Masterstrap", *local / "Masterstrap" / "version"});
        roots.push_back({"Masterstrap", *local / "Masterstrap" / "Versions"});
        roots.push_back({"Fishstrap", *local / "Fishstrap" / "Versions"});
        roots.push_back({"Bloxstrap", *local / "Bloxstrap" / "Versions"});
        roots.push_back({"Voidstrap", *local / "Voidstrap" / "Versions"});
    }
    if (auto pf = platform::known_folder(KnownFolder::ProgramFiles))
        roots.push_back({"Roblox (x64)", *pf / "Roblox" / "Versions"});
    if (auto pf86 = platform::known_folder(KnownFolder::ProgramFilesX86))
        roots.push_back({"Roblox (x86)", *pf86 / "Roblox" / "Versions"});
    return roots;
}

std::vector<Installation> scan_installs(const app::Environment& env, bool with_sober) {
    auto roots = install_roots();
    app::AppSettings settings = app::load_settings(env);
    Collector found;

    for (const auto& entry : settings.customInstallDirs) {
        fs::path p = platform::path_from_text(entry);
        std::error_code ec;
        // An entry naming a file means the folder it lies in.
        if (fs::is_regular_file(p, ec) && p.has_parent_path()) p = p.parent_path();
        found.add(kCustomSource, p, true);
    }

    for (const auto& root : roots) {
        found.add(root.label, root.folder, false);
        std::error_code ec;
        fs::directory_iterator it(root.folder, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code type_ec;
            if (it->is_directory(type_ec)) found.add(root.label, it->path(), false);
        }
    }

    auto records = found.take();
    if (with_sober && kind_here(ClientKind::Sober))
        if (auto sober = describe_sober(flatpak_sober_info())) records.push_back(std::move(*sober));
    std::stable_sort(records.begin(), records.end(),
                     [](const Installation& a, const Installation& b) { return a.modifiedEpoch > b.modifiedEpoch; });
    return records;
}

FlatpakInfo parse_flatpak_info(std::string_view text) {
    FlatpakInfo info;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = trim_unicode_space(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        auto value = [&](std::string_view key) -> std::optional<std::string> {
            if (!line.starts_with(key)) return std::nullopt;
            return std::string(trim_unicode_space(line.substr(key.size())));
        };
        if (auto v = value("Version:"); v && info.version.empty()) info.version = *v;
        if (auto v = value("Location:"); v && info.location.empty()) info.location = *v;
    }
    return info;
}

std::optional<FlatpakInfo> flatpak_sober_info() {
    if (!platform::find_on_path("flatpak") || !platform::find_on_path("timeout")) return std::nullopt;
    // Bounded: a Flatpak waiting on its system helper must not hold the scan. The fields are
    // read in the C locale's words.
    auto run = platform::run_captured(
        "timeout", {"5", "env", "LC_ALL=C", "flatpak", "info", std::string(kSoberAppId)});
    if (!run || !run->success) return std::nullopt;
    return parse_flatpak_info(run->out);
}

namespace {

bool folder_exists(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

}  // namespace

std::optional<Installation> describe_sober(const std::optional<FlatpakInfo>& info) {
    auto user = sober_user_folder();
    if (!user) return std::nullopt;
    std::optional<fs::path> app;
    for (const fs::path& folder : sober_app_folders())
        if (folder_exists(folder)) {
            app = folder;
            break;
        }
    if (!info && !app && !folder_exists(*user)) return std::nullopt;

    Installation r;
    r.kind = ClientKind::Sober;
    r.source = std::string(kSoberSource);
    r.versionHash = info && !info->version.empty() ? info->version : std::string("sober");
    r.versionDir = platform::path_text(*user);
    if (app) r.exePath = platform::path_text(*app);
    else if (info && !info->location.empty()) r.exePath = info->location;
    else r.exePath = r.versionDir;
    const fs::path config = sober_config_file(*user);
    r.clientSettingsPath = platform::path_text(config);
    r.activeFlagCount = count_sober_flags_in_file(config);
    r.modifiedEpoch = modified_epoch(config);
    if (r.modifiedEpoch == 0) r.modifiedEpoch = modified_epoch(*user);
    r.isCustom = false;
    // One Sober per user: the id stays when Sober or the game updates, so the selection does too.
    r.id = "sober::" + std::string(kSoberAppId);
    return r;
}

// The script prints the chosen path, or nothing when the dialog is cancelled. The doubled
// backslash is C++ escaping; PowerShell sees a single one.
std::string pick_install_script() {
    return "\n"
           "Add-Type -AssemblyName System.Windows.Forms\n"
           "$dlg = New-Object System.Windows.Forms.OpenFileDialog\n"
           "$dlg.Title = 'Select RobloxPlayerBeta.exe'\n"
           "$dlg.Filter = 'Roblox Client (RobloxPlayerBeta.exe)|RobloxPlayerBeta.exe|Executables (*.exe)|*.exe'\n"
           "$dlg.InitialDirectory = Join-Path $env:LOCALAPPDATA 'Roblox\\Versions'\n"
           "if ($dlg.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) {\n"
           "    Write-Output $dlg.FileName\n"
           "}\n";
}

// Describes one dialog in two forms, as fields and as a script, so the title, filters and starting
// folder must be kept the same in both.
app::DialogRequest pick_install_request() {
    app::DialogRequest r;
    r.kind = app::DialogRequest::Kind::Open;
    r.title = "Select RobloxPlayerBeta.exe";
    r.filters = {{"Roblox Client (RobloxPlayerBeta.exe)", {"RobloxPlayerBeta.exe"}}, {"Executables (*.exe)", {"*.exe"}}};
    if (auto local = platform::known_folder(platform::KnownFolder::LocalAppData))
        r.initial_folder = *local / "Roblox" / "Versions";
    r.windows_script = pick_install_script();
    return r;
}

// An error means that the dialog or the choice failed; an empty optional means the user cancelled,
// and then the settings stay untouched.
Result<std::optional<Installation>> pick_install(const app::Environment& env, app::Dialogs* dialogs) {
    if (!dialogs) return fail("Failed opening file picker: no file dialog is available here");
    auto answer = dialogs->run(pick_install_request());
    if (!answer) return fail("Failed opening file picker: " + answer.error());
    if (answer->empty()) return std::optional<Installation>();
    const std::string& chosen = answer->front();

    fs::path file = platform::path_from_text(chosen);
    // A root ("/", "C:\") or a bare name has no folder to add.
    if (!file.has_relative_path() || !file.has_parent_path()) return fail("Selected file has no parent folder.");
    fs::path folder = file.parent_path();
    // Runs before the settings are loaded, so a folder without the executable is not saved.
    auto record = describe_installation(kCustomSource, folder, true);
    if (!record) return fail("Selected folder must contain RobloxPlayerBeta.exe.");

    app::AppSettings settings = app::load_settings(env);
    auto& dirs = settings.customInstallDirs;
    // Picking a listed folder again adds no second entry but still answers its record. The
    // comparison ignores case for ASCII letters alone.
    if (std::none_of(dirs.begin(), dirs.end(), [&](const std::string& d) { return ascii_iequals(d, record->versionDir); }))
        dirs.push_back(record->versionDir);
    KTRY(app::save_settings(env, settings));
    return std::optional<Installation>(std::move(*record));
}

Status remove_custom_install(const app::Environment& env, std::string_view version_dir) {
    app::AppSettings settings = app::load_settings(env);
    // Removes every matching entry. When none matches, the settings are saved as they were and the
    // call succeeds.
    std::erase_if(settings.customInstallDirs, [&](const std::string& d) { return ascii_iequals(d, version_dir); });
    KTRY(app::save_settings(env, settings));
    return {};
}

}  // namespace kestrel::client
