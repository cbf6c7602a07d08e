// The runtime download: the script the Windows program runs, and on Linux the download itself
// from a server of the test's own on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

#include "core/text.hpp"
#include "dlss5/dlss5.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/web.hpp"
#include "support/test_support.hpp"


using namespace kestrel;
using namespace kestrel::test;

namespace {

// Puts a chosen address and digest in place of the configured runtime source, runs the
// download_dlss5_runtime command and checks its answer together with the files left on disk. The
// override is shared state that lasts for one scope, so it has to be alive while the command runs.
// Elsewhere than on Windows a loopback server supplies the bytes, which exercises the digest check
// and the redirect rule. On Windows a fake PowerShell supplies only output and an exit code, so
// the script is compared as text.
struct SourceOverride {
    explicit SourceOverride(std::optional<dlss5::RuntimeSource> s) { dlss5::set_runtime_source_for_tests(std::move(s)); }
    // This clears the override and does not bring back an earlier one, so two of these must not
    // overlap.
    ~SourceOverride() { dlss5::set_runtime_source_for_tests(std::nullopt); }
};

TEST(Dlss5Download, ScriptQuotesTheDestination) {
    std::string script = dlss5::download_script(platform::path_from_text("C:/Users/O'Brien/dlss5/nvngx_dlssnr.dll"),
                                                {"https://example.invalid/nvngx_dlssnr.dll", std::string(64, 'a')});
    EXPECT_EQ(script,
              "\n$ErrorActionPreference = 'Stop'\n" + platform::bounded_web_functions() +
              "$dest = 'C:/Users/O''Brien/dlss5/nvngx_dlssnr.dll'\n"
              "$tmp  = \"$dest.tmp\"\n"
              "Save-BoundedAnswer 'https://example.invalid/nvngx_dlssnr.dll' 90 268435456 $tmp\n"
              "$hash = (Get-FileHash -LiteralPath $tmp -Algorithm SHA256).Hash.ToLower()\n"
              "if ($hash -ne '" + std::string(64, 'a') + "') {\n"
              "  Remove-Item -LiteralPath $tmp -Force -ErrorAction SilentlyContinue\n"
              "  throw 'SHA-256 verification failed for DLSS 5 neural runtime.'\n"
              "}\n"
              "Move-Item -LiteralPath $tmp -Destination $dest -Force\n");
}

TEST(Dlss5Download, NothingConfiguredFailsClearly) {
    Sandbox sandbox;
    // Overriding the source keeps the outcome independent of what the build has configured.
    SourceOverride none(dlss5::RuntimeSource{"", ""});
    auto r = call("download_dlss5_runtime");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "No download address for the DLSS 5 neural runtime is configured in this build.");
}

#if !defined(_WIN32)

// Serves one body at /nvngx_dlssnr.dll and 404 for anything else, for a bounded time.
class RuntimeServer {
public:
    // The handler owns the body and copies it into each reply, so one server can answer several
    // cases.
    explicit RuntimeServer(std::string body)
        : http_(
              [body = std::move(body)](const std::string& target) -> LoopbackHttpServer::Reply {
                  if (target == "/nvngx_dlssnr.dll") return {200, body};
                  return {404, ""};
              },
              4, std::chrono::seconds(15)) {}
    std::string url(const std::string& path) const { return http_.url(path); }
    std::vector<std::string> request_heads() const { return http_.request_heads(); }

private:
    LoopbackHttpServer http_;
};

TEST(Dlss5Download, FromAServerWithTheDigestChecked) {
    RuntimeServer server("runtime v2");
    const std::string digest = "94274d3b297b731cfed4673141bb726dfe8d698c1b387ea956e2a413b3f0f795";  // SHA-256 of "runtime v2"
    std::string upper = digest;
    // The cast comes first because toupper is undefined for negative char values.
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

    struct Case {
        const char* name;
        std::string path;
        std::string sha256;
        std::string error;  // empty: installed
    };
    const Case cases[] = {
        {"good file", "/nvngx_dlssnr.dll", digest, ""},
        {"digest written in upper case", "/nvngx_dlssnr.dll", upper, ""},
        {"wrong digest", "/nvngx_dlssnr.dll", std::string(64, '0'), "SHA-256 verification failed for DLSS 5 neural runtime."},
        {"missing file", "/missing.dll", digest, "Failed downloading DLSS 5 neural runtime: HTTP 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox sandbox;
        fs::path runtime = sandbox.data_dir() / "dlss5" / "nvngx_dlssnr.dll";
        // An older file is in place beforehand, so the text read back afterwards tells a replaced
        // runtime from an untouched one.
        write_text(runtime, "runtime v1");
        SourceOverride source(dlss5::RuntimeSource{server.url(c.path), c.sha256});
        auto r = call("download_dlss5_runtime");
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error();
            EXPECT_EQ(r->find("runtimeReady")->as_bool(), true);
            EXPECT_EQ(read_text(runtime), "runtime v2");
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.error);
            EXPECT_EQ(read_text(runtime), "runtime v1") << "the old runtime stays";
        }
        // Checked for success and failure alike: neither a finished nor a refused download may
        // leave the temporary file.
        EXPECT_FALSE(fs::exists(sandbox.data_dir() / "dlss5" / "nvngx_dlssnr.dll.tmp"));
    }
    // The request names the program as the Windows script does.
    auto heads = server.request_heads();
    // With no recorded requests the loop below would pass without checking anything.
    ASSERT_FALSE(heads.empty());
    for (const auto& head : heads) EXPECT_NE(head.find("\r\nUser-Agent: KestrelClient\r\n"), std::string::npos) << head;
}

// The runtime is fetched over TLS: a redirect may lead only to another https address, never to
// plain http, where anyone on the way could hand over another file.
TEST(Dlss5Download, RedirectsToPlainHttpAreNotFollowed) {
    // This server offers the right bytes for the digest used below. Following the redirect would
    // therefore succeed, and a failure cannot be blamed on the content.
    LoopbackHttpServer http(
        [](const std::string& target) -> LoopbackHttpServer::Reply {
            if (target == "/nvngx_dlssnr.dll") return {200, "runtime v2"};
            return {404, ""};
        },
        4, std::chrono::seconds(15));
    // Declared after the target server because its handler refers to it; it is also destroyed
    // first.
    LoopbackHttpServer redirect(
        [&](const std::string&) -> LoopbackHttpServer::Reply {
            return {302, "", "text/plain", http.url("/nvngx_dlssnr.dll")};
        },
        4, std::chrono::seconds(15));
    const std::string digest = "94274d3b297b731cfed4673141bb726dfe8d698c1b387ea956e2a413b3f0f795";  // of "runtime v2"
    Sandbox sandbox;
    fs::path runtime = sandbox.data_dir() / "dlss5" / "nvngx_dlssnr.dll";
    write_text(runtime, "runtime v1");
    SourceOverride source(dlss5::RuntimeSource{redirect.url("/start"), digest});
    auto r = call("download_dlss5_runtime");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed downloading DLSS 5 neural runtime: ")) << r.error();
    EXPECT_EQ(read_text(runtime), "runtime v1");
    EXPECT_FALSE(fs::exists(sandbox.data_dir() / "dlss5" / "nvngx_dlssnr.dll.tmp"));
    // An error alone could also come from a redirect that was followed and then discarded; an
    // empty request list shows that the target was never contacted.
    EXPECT_TRUE(http.request_heads().empty()) << "the plain http address was asked";
}

#else


TEST(Dlss5Download, ThroughPowerShell) {
    struct Case {
        int exit_code;
        std::string stderr_bytes;
        std::string error;  // empty: success
    };
    // Line breaks around the error output are trimmed while the one between its two lines stays.
    // The last case has only white space, which trims to nothing, so the general message takes its
    // place.
    const Case cases[] = {
        {0, "", ""},
        {1, "\r\nSHA-256 verification failed for DLSS 5 neural runtime.\r\nAt line:9 char:3\r\n",
         "SHA-256 verification failed for DLSS 5 neural runtime.\r\nAt line:9 char:3"},
        {1, "  \r\n", "Failed downloading DLSS 5 neural runtime."},
    };
    dlss5::controller().gpu_name();  // the GPU query's own script run happens here, not below
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exit_code);
        Sandbox sandbox;
        // Set after the sandbox so that the data directory moves below a folder with an
        // apostrophe, which takes the quoting through the real command.
        ScopedEnv appdata("APPDATA", platform::path_text(sandbox.root / "O'Brien"));
        SourceOverride source(dlss5::RuntimeSource{"https://example.invalid/nvngx_dlssnr.dll", std::string(64, 'a')});
        FakePowerShell ps;
        ps.prints("", c.stderr_bytes, c.exit_code);
        fs::path dest = sandbox.root / "O'Brien" / "KestrelClient" / "dlss5" / "nvngx_dlssnr.dll";
        // What a script stopped in the middle of its transfer or its move leaves behind.
        fs::path partial = dest;
        partial += ".tmp";
        // The fake transfers nothing, so the partial file is planted by hand to give the cleanup
        // after a failure something to remove.
        write_text(partial, "cut short");
        auto r = call("download_dlss5_runtime");
        if (c.error.empty()) {
            ASSERT_TRUE(r) << r.error();
            // Only the presence of the field is checked, since the fake installs no runtime.
            EXPECT_TRUE(r->find("runtimeReady"));
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error(), c.error);
            EXPECT_FALSE(fs::exists(partial)) << "a failed download leaves no partial file";
        }
        auto args = ps.args();
        // Stops here on any other count, because the lines below index three arguments.
        ASSERT_EQ(args.size(), 3u);
        EXPECT_EQ(args[0], "-NoProfile");
        EXPECT_EQ(args[1], "-Command");
        // runtime_source() has to return the override here, so this comparison belongs inside its
        // scope.
        EXPECT_EQ(args[2], dlss5::download_script(dest, dlss5::runtime_source()));
        // The expected script above comes from the same function as the real one and would share a
        // quoting mistake; this looks for the doubled apostrophe on its own.
        EXPECT_NE(args[2].find("O''Brien"), std::string::npos);
    }
}

#endif

}  // namespace
