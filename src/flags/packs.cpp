// The pack store: one pretty JSON file per pack in the data folder's `packs`, the presets that
// seed an empty store, and the export of a flag map to a file the user picks.
#include <algorithm>
#include <system_error>

#include "core/text.hpp"
#include "flags/flags.hpp"
#include "platform/fs.hpp"
#include "platform/text.hpp"

namespace kestrel::flags {

namespace fs = std::filesystem;

namespace {

// Only joins the path; `packs` is not created here, so list_packs has to cope with a folder that
// does not exist.
fs::path packs_folder(const app::Environment& env) { return env.data.ensure() / "packs"; }

// Expects an id made of clean_identifier's characters: with no dots or separators in it, the file
// lands directly inside `folder`, as `my-pack` gives `my-pack.json`.
fs::path pack_file(const fs::path& folder, std::string_view clean_id) {
    return folder / fs::path(std::string(clean_id) + ".json");
}

// Plain ranges do not depend on the locale, and the bytes of a UTF-8 `é` fail all three, so such
// letters are dropped by both callers.
bool is_ascii_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

// Stops at the first problem, checking the four texts, then the flags, then the stamp. Other keys
// are ignored, and the id is taken as it stands: store_pack is what cleans it.
Result<FlagPack> pack_from_json(const Json& v) {
    auto bad = [](std::string_view why) { return fail("is not a valid FlagPack: " + std::string(why)); };
    if (!v.is_object()) return bad("expected an object");
    FlagPack p;
    // Pairs each key with the member it fills, so the four texts share one missing check and one
    // type check.
    const std::pair<const char*, std::string*> texts[] = {
        {"id", &p.id}, {"name", &p.name}, {"tag", &p.tag}, {"description", &p.description}};
    for (const auto& [key, field] : texts) {
        const Json* member = v.find(key);
        if (!member) return bad("\"" + std::string(key) + "\" is missing");
        if (!member->is_string()) return bad("\"" + std::string(key) + "\" must be a string");
        *field = member->as_string();
    }
    const Json* flags = v.find("flags");
    if (!flags) return bad("\"flags\" is missing");
    if (!flags->is_object()) return bad("\"flags\" must be an object");
    const Json* updated = v.find("updatedAt");
    if (!updated) return bad("\"updatedAt\" is missing");
    auto stamp = updated->to_uint64();
    // Tests whether a number came back, not its value, so a stamp of 0 is not turned away here.
    if (!stamp) return bad("\"updatedAt\" must be a non-negative integer");
    p.flags = sorted_flag_map(*flags);
    p.updatedAt = *stamp;
    return p;
}

// A value that is no object gets the short message here; errors about its members pass through
// from pack_from_json unchanged.
Result<FlagPack> decode_arg(const Json& v, app::ArgTag<FlagPack>) {
    if (!v.is_object()) return fail("must be an object");
    return pack_from_json(v);
}

// Writes the same six keys that pack_from_json demands, so the two must change together. The flags
// are sorted again because the field is public and a caller may have filled it in another order.
Json pack_to_json(const FlagPack& p) {
    Json o = Json::object();
    o.push("id", p.id);
    o.push("name", p.name);
    o.push("tag", p.tag);
    o.push("description", p.description);
    o.push("flags", sorted_flag_map(p.flags));
    o.push("updatedAt", Json::from_uint(p.updatedAt));
    return o;
}

// Drops characters instead of replacing them: `my pack/1` becomes `mypack1`. The result may be
// empty, which store_pack turns into an error.
std::string clean_identifier(std::string_view id) {
    std::string out;
    for (char c : id)
        if (is_ascii_alnum(c) || c == '_' || c == '-') out.push_back(c);
    return out;
}

std::vector<FlagPack> preset_packs(std::uint64_t now) {
    auto pack = [now](const char* id, const char* name, const char* tag, const char* description,
                      Json::Object flags) {
        // The values follow the order in which FlagPack declares its fields; moving a text field
        // there would silently mix up these texts.
        return FlagPack{id, name, tag, description, Json(sorted_flag_map(std::move(flags))), now};
    };
    // These ids must already be clean and not empty, because list_packs stores the presets without
    // calling clean_identifier.
    return {
        pack("competitive-tsb", "Competitive TSB", "PRESET",
             "High-framerate Direct3D11 baseline tuned for low input latency in The Strongest Battlegrounds.",
             {{"DFIntTaskSchedulerTargetFps", 240},
              {"FFlagDebugGraphicsPreferD3D11", true},
              {"FFlagDisablePostFx", true},
              {"FIntRenderShadowIntensity", 0},
              {"DFIntTextureQualityOverride", 1},
              {"DFFlagTextureQualityOverrideEnabled", true}}),
        pack("ultra-low-latency", "Ultra Low Latency", "PERFORMANCE",
             "Stripped lighting, minimal texture overhead, and aggressive frame pacing for maximum FPS.",
             {{"DFIntTaskSchedulerTargetFps", 999},
              {"FFlagDebugGraphicsPreferD3D11", true},
              {"FFlagDisablePostFx", true},
              {"FIntRenderShadowIntensity", 0},
              {"DFIntTextureQualityOverride", 0},
              {"DFFlagTextureQualityOverrideEnabled", true},
              {"FFlagGlobalWindRendering", false},
              {"FIntDebugForceMSAASamples", 0},
              {"DFFlagDebugRenderForceTechnologyVoxel", true}}),
        pack("clean-visuals", "Clean Visuals", "BALANCED",
             "Crisp lighting and smooth frame cap without stripping visual clarity.",
             {{"DFIntTaskSchedulerTargetFps", 165},
              {"FFlagDebugGraphicsPreferD3D11", true},
              {"FFlagDisablePostFx", false},
              {"FIntDebugForceMSAASamples", 2},
              {"FFlagDebugForceFutureIsBrightPhase3", true}}),
    };
}

namespace {

// Writes a pack whose id is clean and not empty into `folder`, stamped `stamp`.
Result<FlagPack> store_stamped(const fs::path& folder, FlagPack pack, std::uint64_t stamp) {
    // Replaces whatever stamp the caller's pack carried; the pack returned below then matches what
    // the file holds.
    pack.updatedAt = stamp;
    pack.flags = sorted_flag_map(pack.flags);
    std::string text = to_pretty_json(pack_to_json(pack));
    if (auto st = platform::write_file_atomic(pack_file(folder, pack.id), text); !st)
        return fail("Failed saving pack: " + st.error());
    return pack;
}

}  // namespace

Result<FlagPack> store_pack(const app::Environment& env, FlagPack pack) {
    pack.id = clean_identifier(pack.id);
    // Tested after cleaning, since an id such as `///` only becomes empty there.
    if (pack.id.empty()) return fail("Pack ID cannot be empty.");
    return store_stamped(packs_folder(env), std::move(pack), env.clock());
}

std::vector<FlagPack> list_packs(const app::Environment& env) {
    const fs::path folder = packs_folder(env);
    std::vector<FlagPack> packs;
    std::error_code ec;
    // The error_code forms keep a missing folder from throwing: the loop is skipped and the
    // presets step in. An error halfway ends the loop with the packs read so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() != ".json") continue;
        auto text = platform::read_file(p);
        if (!text) continue;
        auto json = parse_json(skip_utf8_bom(*text));
        if (!json) continue;
        auto pack = pack_from_json(*json);
        if (!pack) continue;
        // The id inside the JSON is the one that counts; it is not compared with the file's name.
        packs.push_back(std::move(*pack));
    }
    // Empty means that no pack could be read, so the presets also come back on the next listing
    // after the last pack was deleted.
    if (packs.empty()) {
        // Seeding is best effort: the presets are answered even when their files cannot be written.
        for (FlagPack& preset : preset_packs(env.clock())) {
            (void)store_stamped(folder, preset, preset.updatedAt);
            // store_stamped received its own copy, so the preset is still whole and can be moved
            // from here.
            packs.push_back(std::move(preset));
        }
    }
    // Each name is lower-cased once here instead of in every comparison; the index leads back to
    // its pack.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(packs.size());
    for (std::size_t i = 0; i < packs.size(); ++i) keys.emplace_back(platform::to_lower_unicode(packs[i].name), i);
    // Only the names are compared: `Alpha` and `alpha` tie, and the stable sort leaves them in the
    // order they were read.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<FlagPack> sorted;
    sorted.reserve(packs.size());
    // Each index occurs once in `keys`, so no pack is moved from twice.
    for (const auto& [key, index] : keys) sorted.push_back(std::move(packs[index]));
    return sorted;
}

// Cleans the id as store_pack does, so the same spelling finds the same file. A file that is
// already gone counts as success, which makes a repeated delete harmless.
Status delete_pack(const app::Environment& env, std::string_view id) {
    fs::path file = pack_file(packs_folder(env), clean_identifier(id));
    std::error_code ec;
    const platform::EntryKind kind = platform::entry_kind(file);
    if (kind == platform::EntryKind::Missing) return {};
    // A folder of that name is no pack; removing it (as an empty folder would be) is not asked for.
    if (kind == platform::EntryKind::Folder)
        return fail("Failed deleting pack: " + platform::describe(std::make_error_code(std::errc::is_a_directory)));
    // remove answers false without an error when the file vanished after the check above; that is
    // success too.
    if (!fs::remove(file, ec) && ec) return fail("Failed deleting pack: " + platform::describe(ec));
    return {};
}

// For `  My Pack! ` the whitelist leaves `  My Pack `, trimming gives `My Pack`, and the result is
// `My_Pack.json`. A name with nothing usable, such as `!!!`, gets the fixed name.
std::string export_default_name(std::string_view pack_name) {
    std::string kept;
    for (char c : pack_name)
        if (is_ascii_alnum(c) || c == ' ' || c == '-' || c == '_') kept.push_back(c);
    // Only spaces can be left as white space after the whitelist.
    auto first = kept.find_first_not_of(' ');
    if (first == std::string::npos) return "KestrelClient_Flags.json";
    kept = kept.substr(first, kept.find_last_not_of(' ') - first + 1);
    std::replace(kept.begin(), kept.end(), ' ', '_');
    return kept + ".json";
}

std::string export_dialog_script(std::string_view default_name) {
    // The name went through the character whitelist above, so it cannot close the quotes.
    std::string s;
    s += "\nAdd-Type -AssemblyName System.Windows.Forms\n";
    s += "$dlg = New-Object System.Windows.Forms.SaveFileDialog\n";
    s += "$dlg.Title = 'Export FastFlag Pack'\n";
    s += "$dlg.Filter = 'JSON Files (*.json)|*.json'\n";
    s += "$dlg.FileName = '";
    s += default_name;
    s += "'\n";
    // The path is printed only on OK, so a cancelled dialog prints nothing.
    s += "if ($dlg.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK) {\n";
    s += "    Write-Output $dlg.FileName\n";
    s += "}\n";
    return s;
}

// Describes one dialog twice, as fields and as a script. Title and filter are spelled out in both
// places and have to be kept alike.
app::DialogRequest export_dialog_request(std::string_view pack_name) {
    app::DialogRequest r;
    r.kind = app::DialogRequest::Kind::Save;
    r.title = "Export FastFlag Pack";
    r.filters = {app::FileFilter{"JSON Files", {"*.json"}}};
    r.proposed_name = export_default_name(pack_name);
    // Needs proposed_name, which the line before sets.
    r.windows_script = export_dialog_script(r.proposed_name);
    return r;
}

Result<std::optional<std::string>> export_flags(std::string_view pack_name, const Json& flags,
                                                app::Dialogs* dialogs) {
    if (!dialogs) return fail("Failed opening save dialog: no dialog can be shown from here");
    auto answer = dialogs->run(export_dialog_request(pack_name));
    if (!answer) return fail("Failed opening save dialog: " + answer.error());
    // An empty answer is a cancelled dialog: no error, and nothing is written.
    if (answer->empty()) return std::optional<std::string>();
    std::string chosen = std::move(answer->front());
    std::string text = flag_file_text(flags);
    // The user's own file, created or replaced whole.
    if (auto st = platform::write_file_atomic(platform::path_from_text(chosen), text, platform::FolderOwner::User); !st)
        return fail("Failed exporting pack: " + st.error());
    // The file was written under the path as chosen; only the reported text has invalid UTF-8
    // replaced.
    return std::optional<std::string>(decode_utf8_lossy(chosen));
}

}  // namespace kestrel::flags
