#include <mutex>

#include "app/script_runner.hpp"
#include "core/text.hpp"
#include "dlss5/dlss5.hpp"
#include "platform/fs.hpp"
#if !defined(_WIN32)
#include "platform/http.hpp"
#endif

namespace kestrel::dlss5 {

namespace {

constexpr const char* kDigestMismatch = "SHA-256 verification failed for DLSS 5 neural runtime.";

std::mutex g_source_lock;
std::optional<RuntimeSource> g_source_override;

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

RuntimeSource runtime_source() {
    std::lock_guard guard(g_source_lock);
    if (g_source_override) return *g_source_override;
    return RuntimeSource{KESTREL_RUNTIME_URL, KESTREL_RUNTIME_SHA256};
}

void set_runtime_source_for_tests(std::optional<RuntimeSource> source) {
    std::lock_guard guard(g_source_lock);
    g_source_override = std::move(source);
}

std::string download_script(const fs::path& dest, const RuntimeSource& source) {
    std::string script =
        "\n"
        "$ErrorActionPreference = 'Stop'\n"
        "$dest = '{DEST}'\n"
        "$tmp  = \"$dest.tmp\"\n"
        "Invoke-WebRequest -Uri '{RUNTIME_URL}' -OutFile $tmp -Headers @{ 'User-Agent' = 'KestrelClient' } "
        "-TimeoutSec 90\n"
        "$hash = (Get-FileHash -LiteralPath $tmp -Algorithm SHA256).Hash.ToLower()\n"
        "if ($hash -ne '{RUNTIME_SHA256}') {\n"
        "  Remove-Item -LiteralPath $tmp -Force -ErrorAction SilentlyContinue\n"
        "  throw '" + std::string(kDigestMismatch) + "'\n"
        "}\n"
        "Move-Item -LiteralPath $tmp -Destination $dest -Force\n";
    // The URL and digest first: the destination is user data and may hold any text.
    replace_all(script, "{RUNTIME_URL}", source.url);
    replace_all(script, "{RUNTIME_SHA256}", source.sha256);
    replace_all(script, "{DEST}", app::powershell_quote_doubled(platform::path_text(dest)));
    return script;
}

Status download_runtime_file(const fs::path& dest) {
    RuntimeSource source = runtime_source();
    if (source.url.empty()) return fail("No download address for the DLSS 5 neural runtime is configured in this build.");
    if (source.sha256.empty()) return fail("No SHA-256 digest for the DLSS 5 neural runtime is configured in this build.");
#if defined(_WIN32)
    auto run = app::run_powershell(download_script(dest, source), false);
    if (!run) return fail("Failed starting runtime download: " + run.error());
    if (run->exit_code != 0) {
        std::string err = output_text(run->err);
        return fail(err.empty() ? "Failed downloading DLSS 5 neural runtime." : err);
    }
    return {};
#else
    fs::path tmp = dest;
    tmp += ".tmp";
    auto discard = [&] {
        std::error_code ec;
        fs::remove(tmp, ec);
    };
    if (auto got = platform::http_download(source.url, tmp, std::chrono::seconds(90)); !got) {
        discard();
        return fail("Failed downloading DLSS 5 neural runtime: " + got.error());
    }
    auto digest = platform::sha256_file(tmp);
    if (!digest || ascii_lower(*digest) != ascii_lower(source.sha256)) {
        discard();
        return fail(kDigestMismatch);
    }
    std::error_code ec;
    fs::rename(tmp, dest, ec);
    if (ec) {
        discard();
        return fail("Failed installing DLSS 5 neural runtime: " + platform::describe(ec));
    }
    return {};
#endif
}

}  // namespace kestrel::dlss5
