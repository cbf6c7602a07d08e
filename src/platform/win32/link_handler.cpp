// Link schemes on Windows: HKEY_CURRENT_USER\Software\Classes\<scheme>, which the shell reads
// before the machine-wide classes. The whole key as it was (every subkey and value, with its type
// and bytes) is saved before the claim, so that turning it off writes back exactly that, or
// removes the key when there was none.
#include "platform/link_handler.hpp"

#include <windows.h>
#include <shlobj.h>

#include <optional>
#include <vector>

#include "core/base64.hpp"
#include "platform/fs.hpp"
#include "platform/win32/win32.hpp"

namespace kestrel::platform {

using win32::narrow;
using win32::widen;

namespace {

constexpr std::string_view kClasses = "Software\\Classes\\";

class Key {
public:
    Key() = default;
    explicit Key(HKEY k) : k_(k) {}
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (k_) ::RegCloseKey(k_);
    }
    HKEY get() const { return k_; }
    HKEY* out() { return &k_; }

private:
    HKEY k_ = nullptr;
};

std::string registry_error(std::string_view what, LONG rc) {
    return std::string(what) + ": " + win32::error_text(static_cast<unsigned long>(rc));
}

// Every value and subkey below `key`, as JSON: {"values": [{"name","type","data"}], "keys": {name: …}}.
Result<Json> dump_key(HKEY key) {
    Json values = Json::array();
    for (DWORD i = 0;; ++i) {
        std::vector<wchar_t> name(16384);
        DWORD name_len = static_cast<DWORD>(name.size());
        DWORD type = 0, size = 0;
        LONG rc = ::RegEnumValueW(key, i, name.data(), &name_len, nullptr, &type, nullptr, &size);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) return fail(registry_error("Could not read the link registration", rc));
        std::vector<BYTE> data(size);
        name_len = static_cast<DWORD>(name.size());
        rc = ::RegEnumValueW(key, i, name.data(), &name_len, nullptr, &type, data.data(), &size);
        if (rc != ERROR_SUCCESS) return fail(registry_error("Could not read the link registration", rc));
        Json v = Json::object();
        v.push("name", narrow(std::wstring_view(name.data(), name_len)));
        v.push("type", Json::from_uint(type));
        v.push("data", base64_encode(std::span<const std::uint8_t>(data.data(), size)));
        values.push(std::move(v));
    }
    Json keys = Json::object();
    for (DWORD i = 0;; ++i) {
        std::vector<wchar_t> name(256);
        DWORD name_len = static_cast<DWORD>(name.size());
        LONG rc = ::RegEnumKeyExW(key, i, name.data(), &name_len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) return fail(registry_error("Could not read the link registration", rc));
        Key sub;
        rc = ::RegOpenKeyExW(key, name.data(), 0, KEY_READ, sub.out());
        if (rc != ERROR_SUCCESS) return fail(registry_error("Could not read the link registration", rc));
        KTRY_ASSIGN(Json child, dump_key(sub.get()));
        keys.push(narrow(std::wstring_view(name.data(), name_len)), std::move(child));
    }
    Json out = Json::object();
    out.push("values", std::move(values));
    out.push("keys", std::move(keys));
    return out;
}

Status load_key(HKEY key, const Json& dump) {
    const Json* values = dump.find("values");
    const Json* keys = dump.find("keys");
    if (!values || !values->is_array() || !keys || !keys->is_object())
        return fail("the saved link handlers are not in the expected form");
    for (const Json& v : values->as_array()) {
        const Json* name = v.find("name");
        const Json* type = v.find("type");
        const Json* data = v.find("data");
        if (!name || !name->is_string() || !type || !type->to_uint64() || !data || !data->is_string())
            return fail("the saved link handlers are not in the expected form");
        KTRY_ASSIGN(auto bytes, base64_decode(data->as_string()));
        LONG rc = ::RegSetValueExW(key, widen(name->as_string()).c_str(), 0, static_cast<DWORD>(*type->to_uint64()),
                                   bytes.data(), static_cast<DWORD>(bytes.size()));
        if (rc != ERROR_SUCCESS) return fail(registry_error("Could not restore the link registration", rc));
    }
    for (const auto& [name, child] : keys->as_object()) {
        Key sub;
        LONG rc = ::RegCreateKeyExW(key, widen(name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, sub.out(), nullptr);
        if (rc != ERROR_SUCCESS) return fail(registry_error("Could not restore the link registration", rc));
        KTRY(load_key(sub.get(), child));
    }
    return {};
}

std::wstring scheme_key(std::string_view scheme) { return widen(std::string(kClasses) + std::string(scheme)); }

Status remove_scheme_key(std::string_view scheme) {
    LONG rc = ::RegDeleteTreeW(HKEY_CURRENT_USER, scheme_key(scheme).c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        return fail(registry_error("Could not remove the link registration", rc));
    rc = ::RegDeleteKeyW(HKEY_CURRENT_USER, scheme_key(scheme).c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        return fail(registry_error("Could not remove the link registration", rc));
    return {};
}

Status set_string(HKEY root, const std::wstring& sub, const wchar_t* name, const std::wstring& value) {
    Key key;
    LONG rc = ::RegCreateKeyExW(root, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.out(), nullptr);
    if (rc != ERROR_SUCCESS) return fail(registry_error("Could not register the game links", rc));
    rc = ::RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS) return fail(registry_error("Could not register the game links", rc));
    return {};
}

std::wstring open_command(const SchemeHandlerRequest& request) {
    return L"\"" + widen(path_text(request.program)) + L"\" \"%1\"";
}

// A value of our own beside the scheme's, so that a registration of ours is known as ours even
// when the program has moved since.
constexpr const wchar_t* kMarkerValue = L"KestrelClient";
std::wstring our_marker(const SchemeHandlerRequest& request) { return widen(request.display_name); }

// A string value, or nullopt when it is not there. Error: it could not be read.
Result<std::optional<std::wstring>> read_string(const std::wstring& key, const wchar_t* name) {
    std::vector<wchar_t> buffer(4096, L'\0');
    DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    LONG rc = ::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes);
    if (rc == ERROR_FILE_NOT_FOUND) return std::optional<std::wstring>();
    if (rc != ERROR_SUCCESS) return fail(registry_error("Could not read the link registration", rc));
    return std::optional<std::wstring>(std::wstring(buffer.data()));
}

std::wstring icon_value(const SchemeHandlerRequest& request) {
    return L"\"" + widen(path_text(request.program)) + L"\",0";
}

// Whether `value` names a program file of ours (any folder) and ends with `after` behind it.
bool ends_with_ours(const std::wstring& value, const SchemeHandlerRequest& request, const std::wstring& after) {
    const std::wstring tail = L"\\" + request.program.filename().wstring() + after;
    return value.size() >= tail.size() &&
           ::CompareStringOrdinal(value.c_str() + value.size() - tail.size(), static_cast<int>(tail.size()), tail.c_str(),
                                  static_cast<int>(tail.size()), TRUE) == CSTR_EQUAL;
}

std::wstring description(const SchemeHandlerRequest& request) { return L"URL:" + widen(request.display_name) + L" game link"; }

// A string value as a saved key holds it (its UTF-16 bytes, Base64).
std::wstring saved_text(const Json& value) {
    const Json* d = value.find("data");
    if (!d || !d->is_string()) return {};
    auto bytes = base64_decode(d->as_string());
    if (!bytes) return {};
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes->data()), bytes->size() / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

// A DefaultIcon key whose default value points at a program file of ours.
bool icon_is_ours(const Json& key, const SchemeHandlerRequest& request) {
    const Json* vs = key.find("values");
    if (!vs || !vs->is_array()) return false;
    for (const Json& v : vs->as_array()) {
        const Json* n = v.find("name");
        if (n && n->is_string() && n->as_string().empty()) return ends_with_ours(saved_text(v), request, L"\",0");
    }
    return false;
}

// A saved key without the values a claim of ours left in it: our marker, our description and an
// icon of ours.
Json without_ours(const Json& dump, const SchemeHandlerRequest& request) {
    Json out = Json::object();
    Json values = Json::array();
    if (const Json* vs = dump.find("values"); vs && vs->is_array())
        for (const Json& v : vs->as_array()) {
            const Json* n = v.find("name");
            if (!n || !n->is_string()) continue;
            if (widen(n->as_string()) == kMarkerValue) continue;
            if (n->as_string().empty() && saved_text(v) == description(request)) continue;
            values.push(v);
        }
    Json keys = Json::object();
    if (const Json* ks = dump.find("keys"); ks && ks->is_object())
        for (const auto& [name, child] : ks->as_object()) {
            if (name == "DefaultIcon" && icon_is_ours(child, request)) continue;
            keys.push(name, child);
        }
    out.push("values", std::move(values));
    out.push("keys", std::move(keys));
    return out;
}

void tell_shell() { ::SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

}  // namespace

std::string link_handler_entry_name() { return {}; }

std::filesystem::path this_program_file() {
    std::wstring buf(32768, L'\0');
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    buf.resize(n);
    return std::filesystem::path(buf);
}

Result<Json> save_scheme_handler(const std::string& scheme, const SchemeHandlerRequest& request) {
    Json saved = no_scheme_handler();
    Key key;
    LONG rc = ::RegOpenKeyExW(HKEY_CURRENT_USER, scheme_key(scheme).c_str(), 0, KEY_READ, key.out());
    if (rc == ERROR_FILE_NOT_FOUND) return saved;
    if (rc != ERROR_SUCCESS) return fail(registry_error("Could not read the link registration", rc));
    KTRY_ASSIGN(Json dump, dump_key(key.get()));
    saved.push("key", without_ours(dump, request));
    return saved;
}

Json no_scheme_handler() {
    Json saved = Json::object();
    saved.push("system", "registry");
    return saved;
}

Status claim_scheme_handlers(const SchemeHandlerRequest& request) {
    std::wstring program = widen(path_text(request.program));
    for (const auto& s : request.schemes) {
        // Whatever was below the key (another program's verbs) must not outlive our claim there.
        KTRY(remove_scheme_key(s));
        std::wstring key = scheme_key(s);
        KTRY(set_string(HKEY_CURRENT_USER, key, nullptr, description(request)));
        KTRY(set_string(HKEY_CURRENT_USER, key, L"URL Protocol", L""));
        KTRY(set_string(HKEY_CURRENT_USER, key, kMarkerValue, our_marker(request)));
        KTRY(set_string(HKEY_CURRENT_USER, key + L"\\DefaultIcon", nullptr, icon_value(request)));
        KTRY(set_string(HKEY_CURRENT_USER, key + L"\\shell\\open\\command", nullptr, open_command(request)));
    }
    tell_shell();
    return {};
}

Result<SchemeHolder> scheme_holder(const std::string& scheme, const SchemeHandlerRequest& request) {
    KTRY_ASSIGN(auto command, read_string(scheme_key(scheme) + L"\\shell\\open\\command", nullptr));
    KTRY_ASSIGN(auto marker, read_string(scheme_key(scheme), kMarkerValue));
    if (!command || !marker || *marker != our_marker(request)) return SchemeHolder::Other;
    if (*command == open_command(request)) return SchemeHolder::This;
    // Our command for a program file of ours elsewhere; any other command is another program's,
    // whatever values of ours it left beside it.
    return ends_with_ours(*command, request, L"\" \"%1\"") ? SchemeHolder::OursStale : SchemeHolder::Other;
}

Status restore_scheme_handler(const std::string& scheme, const Json& saved, const SchemeHandlerRequest&) {
    const Json* system = saved.find("system");
    if (!system || !system->is_string() || system->as_string() != "registry")
        return fail("the saved link handlers were not made on this system");
    KTRY(remove_scheme_key(scheme));
    const Json* dump = saved.find("key");
    if (dump && dump->is_object()) {
        Key key;
        LONG rc = ::RegCreateKeyExW(HKEY_CURRENT_USER, scheme_key(scheme).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                    key.out(), nullptr);
        if (rc != ERROR_SUCCESS) return fail(registry_error("Could not restore the link registration", rc));
        KTRY(load_key(key.get(), *dump));
    }
    tell_shell();
    return {};
}

Status finish_restore(const SchemeHandlerRequest&) { return {}; }

}  // namespace kestrel::platform
