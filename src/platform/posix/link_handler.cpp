// Link schemes on a Linux desktop: a desktop entry of ours in the user's applications folder, made
// the default handler of `x-scheme-handler/<scheme>` with the desktop's own tool (xdg-mime). What
// was there before is read from the user's mimeapps.list, so that turning it off puts back the
// entry the user had chosen, or no choice at all (the desktop then finds a handler by itself, as
// before we came).
#include "platform/link_handler.hpp"

#include <sstream>

#include "core/text.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/process.hpp"

namespace kestrel::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEntryName = "com.kestrelforge.client-links.desktop";
constexpr std::string_view kDefaultsGroup = "[Default Applications]";

std::string mime_of(std::string_view scheme) { return "x-scheme-handler/" + std::string(scheme); }

fs::path home() { return path_from_text(env("HOME").value_or("/")); }

fs::path user_applications() {
    auto data = env("XDG_DATA_HOME");
    fs::path base = data && !data->empty() ? path_from_text(*data) : home() / ".local" / "share";
    return base / "applications";
}

fs::path user_mimeapps() {
    auto config = env("XDG_CONFIG_HOME");
    fs::path base = config && !config->empty() ? path_from_text(*config) : home() / ".config";
    return base / "mimeapps.list";
}

// One argument of a desktop entry's Exec line. Quoted only where the format needs it (a space or
// a reserved character): some launchers (xdg-open's own, for one) take the first word of the line
// as it stands. Quoted, the characters the format reserves inside quotes are escaped, then the
// backslashes of that escaped again for the file's string rules; `%` is doubled either way so
// that it is not a field code.
std::string exec_argument(std::string_view arg) {
    if (arg.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string_view::npos) {
        std::string plain;
        for (char c : arg) plain += c == '%' ? std::string("%%") : std::string(1, c);
        return plain;
    }
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\') out += "\\\\";
        else if (c == '%') out += "%%";
        else out += c;
    }
    return out;
}

std::string entry_text(const SchemeHandlerRequest& request) {
    std::string mime;
    for (const auto& s : request.schemes) mime += mime_of(s) + ";";
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + request.display_name + "\n"
           "Comment=Starts Roblox game links with your profile and mods\n"
           "Exec=" + exec_argument(path_text(request.program)) + " %u\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "MimeType=" + mime + "\n";
}

// The value the user's mimeapps.list gives `mime` in its defaults group, or "" when none.
std::string explicit_default(const std::string& text, const std::string& mime) {
    std::istringstream lines(text);
    std::string line;
    bool in_defaults = false;
    std::string found;
    while (std::getline(lines, line)) {
        std::string_view l = trim_unicode_space(line);
        if (!l.empty() && l.front() == '[') {
            in_defaults = l == kDefaultsGroup;
            continue;
        }
        if (!in_defaults) continue;
        auto eq = l.find('=');
        if (eq == std::string_view::npos || trim_unicode_space(l.substr(0, eq)) != mime) continue;
        found = std::string(trim_unicode_space(l.substr(eq + 1)));
    }
    return found;
}

// The same list without the defaults-group lines of `mimes`; everything else kept as it was.
std::string without_defaults(const std::string& text, const std::vector<std::string>& mimes) {
    std::istringstream lines(text);
    std::string line, out;
    bool in_defaults = false;
    while (std::getline(lines, line)) {
        std::string_view l = trim_unicode_space(line);
        if (!l.empty() && l.front() == '[') in_defaults = l == kDefaultsGroup;
        bool drop = false;
        if (in_defaults) {
            auto eq = l.find('=');
            if (eq != std::string_view::npos) {
                std::string_view key = trim_unicode_space(l.substr(0, eq));
                for (const auto& m : mimes) drop = drop || key == m;
            }
        }
        if (!drop) out += line + "\n";
    }
    return out;
}

Result<std::string> read_mimeapps() {
    fs::path list = user_mimeapps();
    if (entry_kind(list) == EntryKind::Missing) return std::string();
    return read_file(list);
}

// xdg-mime from the system's folders only: a program of that name in the current folder or in
// a folder the user added to the search path is not the desktop's tool.
Result<CapturedRun> xdg_mime(const std::vector<std::string>& args) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        fs::path tool = fs::path(dir) / "xdg-mime";
        if (entry_kind(tool) != EntryKind::File) continue;
        KTRY_ASSIGN(CapturedRun run, run_captured(tool.string(), args));
        if (!run.success) {
            std::string why(trim_unicode_space(run.err));
            return fail("xdg-mime " + args.front() + " failed" + (why.empty() ? "" : ": " + why));
        }
        return run;
    }
    return fail("xdg-mime is not installed (it comes with the package xdg-utils)");
}

}  // namespace

std::string link_handler_entry_name() { return std::string(kEntryName); }

fs::path this_program_file() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

Result<Json> save_scheme_handler(const std::string& scheme, const SchemeHandlerRequest&) {
    KTRY_ASSIGN(std::string list, read_mimeapps());
    std::string previous = explicit_default(list, mime_of(scheme));
    Json saved = no_scheme_handler();
    // A claim of ours is not what the user had before.
    if (previous != kEntryName) saved.push("default", previous);
    return saved;
}

Json no_scheme_handler() {
    Json saved = Json::object();
    saved.push("system", "xdg");
    return saved;
}

Status claim_scheme_handlers(const SchemeHandlerRequest& request) {
    fs::path folder = user_applications();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (auto st = write_file_atomic(folder / kEntryName, entry_text(request)); !st)
        return fail("Could not write the desktop entry: " + st.error());
    std::vector<std::string> args = {"default", std::string(kEntryName)};
    for (const auto& s : request.schemes) args.push_back(mime_of(s));
    KTRY(xdg_mime(args));
    return {};
}

Result<SchemeHolder> scheme_holder(const std::string& scheme, const SchemeHandlerRequest& request) {
    KTRY_ASSIGN(CapturedRun run, xdg_mime({"query", "default", mime_of(scheme)}));
    if (trim_unicode_space(run.out) != kEntryName) return SchemeHolder::Other;
    auto entry = read_file(user_applications() / kEntryName);
    return entry && *entry == entry_text(request) ? SchemeHolder::This : SchemeHolder::OursStale;
}

Status restore_scheme_handler(const std::string& scheme, const Json& saved, const SchemeHandlerRequest&) {
    const Json* system = saved.find("system");
    if (!system || !system->is_string() || system->as_string() != "xdg")
        return fail("the saved link handlers were not made on this system");
    const Json* previous = saved.find("default");
    if (previous && previous->is_string() && !previous->as_string().empty()) {
        KTRY(xdg_mime({"default", previous->as_string(), mime_of(scheme)}));
        return {};
    }
    // Nobody had chosen: our line goes, and the desktop finds a handler by itself again.
    KTRY_ASSIGN(std::string list, read_mimeapps());
    std::string kept = without_defaults(list, {mime_of(scheme)});
    if (kept != list) {
        if (auto st = write_file_atomic(user_mimeapps(), kept); !st)
            return fail("Could not write mimeapps.list: " + st.error());
    }
    return {};
}

Status finish_restore(const SchemeHandlerRequest&) {
    fs::path entry = user_applications() / kEntryName;
    if (entry_kind(entry) == EntryKind::File) {
        std::error_code ec;
        if (!fs::remove(entry, ec) && ec) return fail("Could not remove the desktop entry: " + describe(ec));
    }
    return {};
}

}  // namespace kestrel::platform
