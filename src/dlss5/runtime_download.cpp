#include "dlss5/dlss5.hpp"
#include "platform/fs.hpp"
#include "platform/script_runner.hpp"
#include "platform/web.hpp"

namespace kestrel::dlss5 {

namespace {

constexpr const char* kDigestMismatch = "SHA-256 verification failed for DLSS 5 neural runtime.";
// The runtime is some tens of megabytes; a transfer past this is no runtime.
constexpr std::uintmax_t kMaxRuntimeBytes = 256ull << 20;
constexpr int kDownloadSeconds = 90;

Guarded<std::optional<RuntimeSource>>& source_override() {
    static Guarded<std::optional<RuntimeSource>> source;
    return source;
}

// The search resumes behind the inserted text, so a value that contains its own placeholder is not
// expanded again: a 10-character value put in at 40 continues at 50. An empty `what` would match
// forever.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

RuntimeSource runtime_source() {
    // The source is copied out while the lock is held, so callers work on their own copy.
    if (auto source = source_override().lock(); *source) return **source;
    return RuntimeSource{KESTREL_RUNTIME_URL, KESTREL_RUNTIME_SHA256};
}

void set_runtime_source_for_tests(std::optional<RuntimeSource> source) { *source_override().lock() = std::move(source); }

std::string download_script(const fs::path& dest, const RuntimeSource& source) {
    std::string script =
        "\n"
        "$ErrorActionPreference = 'Stop'\n" + platform::bounded_web_functions() +
        "$dest = '{DEST}'\n"
        "$tmp  = \"$dest.tmp\"\n"
        "Save-BoundedAnswer '{RUNTIME_URL}' " + std::to_string(kDownloadSeconds) + " " +
        std::to_string(kMaxRuntimeBytes) + " $tmp\n"
        "$hash = (Get-FileHash -LiteralPath $tmp -Algorithm SHA256).Hash.ToLower()\n"
        "if ($hash -ne '{RUNTIME_SHA256}') {\n"
        "  Remove-Item -LiteralPath $tmp -Force -ErrorAction SilentlyContinue\n"
        "  throw '" + std::string(kDigestMismatch) + "'\n"
        "}\n"
        "Move-Item -LiteralPath $tmp -Destination $dest -Force\n";
    // The URL and digest first: the destination is user data and may hold any text.
    replace_all(script, "{RUNTIME_URL}", source.url);
    replace_all(script, "{RUNTIME_SHA256}", source.sha256);
    replace_all(script, "{DEST}", platform::powershell_quote_doubled(platform::path_text(dest)));
    return script;
}

Status download_runtime_file(const fs::path& dest) {
    RuntimeSource source = runtime_source();
    if (source.url.empty()) return fail("No download address for the DLSS 5 neural runtime is configured in this build.");
    if (source.sha256.empty()) return fail("No SHA-256 digest for the DLSS 5 neural runtime is configured in this build.");
    platform::VerifiedDownload download{source.url, source.sha256, dest, std::chrono::seconds(kDownloadSeconds),
                                        download_script(dest, source), kMaxRuntimeBytes};
    auto done = platform::download_verified(download);
    if (done) return {};
    using Step = platform::DownloadFailure::Step;
    const std::string& detail = done.error().detail;
    switch (done.error().step) {
        case Step::Start: return fail("Failed starting runtime download: " + detail);
        case Step::Script: return fail(detail.empty() ? "Failed downloading DLSS 5 neural runtime." : detail);
        case Step::Transfer: return fail("Failed downloading DLSS 5 neural runtime: " + detail);
        case Step::Digest: return fail(kDigestMismatch);
        case Step::Install: return fail("Failed installing DLSS 5 neural runtime: " + detail);
    }
    return fail("Failed downloading DLSS 5 neural runtime.");
}

}  // namespace kestrel::dlss5
