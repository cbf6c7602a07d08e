#include "app/settings.hpp"

#include <limits>

#include "core/stop_signal.hpp"
#include "core/text.hpp"
#include "platform/fs.hpp"
#include "platform/temp_files.hpp"

namespace kestrel::app {

namespace {

// An empty vector becomes an empty array, not null, which the matching reader requires: it refuses
// anything that is not an array.
Json strings_json(const std::vector<std::string>& v) {
    Json a = Json::array();
    for (const auto& s : v) a.push(Json(s));
    return a;
}

// An unset option is written as null, so its key stays in the file and the reader clears the
// option again.
Json opt_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(); }

// One field of the record: how it is written and how it is read.
struct Field {
    // Used both as the JSON key and in the error text. The macros make it from the member's name,
    // so renaming a member also renames its key: values saved under the old key are then ignored
    // and the default returns.
    const char* key;
    // Plain function pointers are enough because the lambdas in the table capture nothing.
    Json (*write)(const AppSettings&);
    // Returns an error for a wrong JSON type. A reader that fails leaves the member as it was.
    Status (*read)(AppSettings&, const Json&);
};

// For example, wrong("lockReadOnly", "a boolean") gives: field "lockReadOnly" must be a boolean.
Status wrong(const char* key, const char* what) {
    return fail(std::string("field \"") + key + "\" must be " + what);
}

// These macros build one row from a member name: #name supplies the key and s.name the access, so
// the two cannot drift apart. The reader checks the type before it assigns.
#define KESTREL_STRING_FIELD(name)                                                   \
    Field{#name, [](const AppSettings& s) { return Json(s.name); },                  \
          [](AppSettings& s, const Json& v) -> Status {                               \
              if (!v.is_string()) return wrong(#name, "a string");                    \
              s.name = v.as_string();                                                 \
              return {};                                                              \
          }}
#define KESTREL_BOOL_FIELD(name)                                                     \
    Field{#name, [](const AppSettings& s) { return Json(s.name); },                  \
          [](AppSettings& s, const Json& v) -> Status {                               \
              if (!v.is_bool()) return wrong(#name, "a boolean");                     \
              s.name = v.as_bool();                                                   \
              return {};                                                              \
          }}
// Null and a missing key differ in principle: null resets the option explicitly, while a missing
// key never reaches the reader and keeps the default. Both give an unset option as long as the
// defaults are unset.
#define KESTREL_OPT_STRING_FIELD(name)                                               \
    Field{#name, [](const AppSettings& s) { return opt_json(s.name); },              \
          [](AppSettings& s, const Json& v) -> Status {                               \
              if (v.is_null()) s.name.reset();                                        \
              else if (v.is_string()) s.name = v.as_string();                         \
              else return wrong(#name, "a string or null");                           \
              return {};                                                              \
          }}
// The list is collected in a local vector and moved in at the end, so a bad element in the middle
// leaves the member untouched. An empty array is accepted and replaces the default list, which is
// how enabledMods can end up with no entries.
#define KESTREL_STRINGS_FIELD(name)                                                  \
    Field{#name, [](const AppSettings& s) { return strings_json(s.name); },          \
          [](AppSettings& s, const Json& v) -> Status {                               \
              if (!v.is_array()) return wrong(#name, "an array of strings");          \
              std::vector<std::string> out;                                           \
              for (const auto& e : v.as_array()) {                                    \
                  if (!e.is_string()) return wrong(#name, "an array of strings");     \
                  out.push_back(e.as_string());                                       \
              }                                                                       \
              s.name = std::move(out);                                                \
              return {};                                                              \
          }}
// A number of the right form that the field cannot hold leaves the field at its default: one
// such value must not cost the whole record.
#define KESTREL_INT_FIELD(name)                                                      \
    Field{#name, [](const AppSettings& s) { return Json::from_int(s.name); },        \
          [](AppSettings& s, const Json& v) -> Status {                               \
              if (!v.is_integer()) return wrong(#name, "an integer");                 \
              auto n = v.to_int64();                                                  \
              if (n && *n >= std::numeric_limits<std::int32_t>::min() &&              \
                  *n <= std::numeric_limits<std::int32_t>::max())                     \
                  s.name = static_cast<std::int32_t>(*n);                             \
              return {};                                                              \
          }}
// A number for which to_float gives no value is skipped without an error, and the field keeps what
// it had, as with integers.
#define KESTREL_FLOAT_FIELD(name)                                                    \
    Field{#name, [](const AppSettings& s) { return Json::from_float(s.name); },      \
          [](AppSettings& s, const Json& v) -> Status {                               \
              if (!v.is_number()) return wrong(#name, "a number");                    \
              if (auto f = v.to_float()) s.name = *f;                                 \
              return {};                                                              \
          }}

const Field kFields[] = {
    KESTREL_STRING_FIELD(targetMode),
    KESTREL_BOOL_FIELD(lockReadOnly),
    KESTREL_BOOL_FIELD(autoEnableDlss5),
    KESTREL_BOOL_FIELD(highCpuPriority),
    KESTREL_BOOL_FIELD(autoDeployMods),
    KESTREL_BOOL_FIELD(minimizeToPillOnLaunch),
    KESTREL_OPT_STRING_FIELD(selectedInstallId),
    KESTREL_OPT_STRING_FIELD(selectedPackId),
    KESTREL_STRINGS_FIELD(customInstallDirs),
    KESTREL_STRINGS_FIELD(enabledMods),
    KESTREL_STRING_FIELD(baseTheme),
    KESTREL_STRING_FIELD(accentTheme),
    KESTREL_BOOL_FIELD(reducedMotion),
    KESTREL_INT_FIELD(dlss5Style),
    KESTREL_FLOAT_FIELD(dlss5Intensity),
    KESTREL_FLOAT_FIELD(dlss5LocalTone),
    KESTREL_FLOAT_FIELD(dlss5LocalStructure),
    KESTREL_FLOAT_FIELD(dlss5SkinStructure),
    KESTREL_BOOL_FIELD(dlss5AutoMask),
    KESTREL_INT_FIELD(dlss5PassCount),
    KESTREL_FLOAT_FIELD(dlss5RenderScale),
    Field{"companions", [](const AppSettings& s) { return companions_to_json(s.companions); },
          [](AppSettings& s, const Json& v) -> Status {
              s.companions = companions_from_json(v);
              return {};
          }},
    KESTREL_BOOL_FIELD(notifyOnJoin),
    KESTREL_BOOL_FIELD(openGameLinks),
    KESTREL_BOOL_FIELD(keepSetupOnNewVersions),
    KESTREL_BOOL_FIELD(discordPresence),
    KESTREL_BOOL_FIELD(discordAllowJoin),
    KESTREL_BOOL_FIELD(discordGameStatus),
    KESTREL_STRING_FIELD(discordApplicationId),
};

static_assert(std::size(kFields) == 29);

}  // namespace

Json settings_to_json(const AppSettings& s) {
    Json o = Json::object();
    for (const Field& f : kFields) o.push(f.key, f.write(s));
    return o;
}

// Starts from a default record, so fields whose keys are absent keep their defaults. For example,
// {"dlss5Style": 3000000000} exceeds the 32-bit maximum of 2147483647 and leaves the style at 0,
// while {"dlss5Style": "3"} fails the whole call.
Result<AppSettings> settings_from_json(const Json& value) {
    if (!value.is_object()) return fail("settings must be a JSON object");
    AppSettings s;
    for (const auto& [key, v] : value.as_object()) {
        for (const Field& f : kFields) {
            if (key == f.key) {
                // Returns the first reader's error at once, and the partly filled record is
                // dropped with it.
                KTRY(f.read(s, v));
                break;
            }
        }
    }
    return s;
}

Result<AppSettings> decode_arg(const Json& v, ArgTag<AppSettings>) {
    // Checked here as well, so that the message speaks of the argument and not of the settings.
    if (!v.is_object()) return fail("must be an object");
    return settings_from_json(v);
}

// The comparison is exact, including case: "client_and_ixp" selects both targets, while
// "Client_And_Ixp" or an empty string selects the client settings alone.
Result<TargetMode> decode_arg(const Json& v, ArgTag<TargetMode>) {
    if (!v.is_string()) return fail("must be a string");
    return target_mode_of(v.as_string());
}

namespace {

// The file as the reading rules see it: missing (or unreadable), a valid record, or invalid.
struct StoredSettings {
    bool present = false;
    std::optional<AppSettings> valid;
    std::string text;  // of an invalid file
};

StoredSettings stored_settings(const std::filesystem::path& path) {
    auto text = platform::read_file(path);
    if (!text) return {};
    StoredSettings stored{true, std::nullopt, {}};
    if (is_valid_utf8(*text))
        if (auto json = parse_json(*text, {.reject_duplicate_keys = true}))
            if (auto s = settings_from_json(*json)) stored.valid = std::move(*s);
    if (!stored.valid) stored.text = std::move(*text);
    return stored;
}

// What an invalid file still says field by field: each field that reads well and is given once.
std::vector<std::pair<const Field*, Json>> readable_fields(std::string_view text) {
    std::vector<std::pair<const Field*, Json>> out;
    if (!is_valid_utf8(text)) return out;
    auto json = parse_json(text);
    if (!json || !json->is_object()) return out;
    for (const Field& f : kFields) {
        const Json* value = nullptr;
        int seen = 0;
        for (const auto& [key, v] : json->as_object())
            if (key == f.key && ++seen == 1) value = &v;
        AppSettings probe;
        if (seen == 1 && f.read(probe, *value)) out.emplace_back(&f, f.write(probe));
    }
    return out;
}

}  // namespace

AppSettings load_settings(const Environment& env) {
    return stored_settings(env.data.ensure() / "settings.json").valid.value_or(AppSettings{});
}

Result<AppSettings> save_settings(const Environment& env, const AppSettings& s) {
    auto path = env.data.ensure() / "settings.json";
    AppSettings record = s;
    // An invalid file shows as the defaults, so what the page sends at its default there may
    // well be the player's own value, unseen: the first save keeps each value of the file that
    // reads well in place of a default, and keeps the file itself under a name of its own.
    if (StoredSettings stored = stored_settings(path); stored.present && !stored.valid) {
        if (!platform::set_file_aside(path, env.clock()))
            return fail("Failed saving settings: the invalid settings file could not be kept aside.");
        const AppSettings defaults;
        for (const auto& [field, value] : readable_fields(stored.text))
            if (field->write(record) == field->write(defaults)) (void)field->read(record, value);
    }
    std::string text = to_pretty_json(settings_to_json(record));
    // Replaced whole through a temporary file, so a failed write never loses the old settings.
    if (auto st = platform::write_file_atomic(path, text); !st) return fail("Failed saving settings: " + st.error());
    // The watchers resting between rounds act on what was turned on or off now, not a round later.
    wake_watchers();
    return record;
}

}  // namespace kestrel::app
