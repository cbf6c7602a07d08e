// The web library on Linux is loaded when a download or lookup first needs it: a process that
// has asked nothing has not loaded it, one that cannot load it says so in words a user can act
// on. Each case runs kestrel_web_fetch, a process of its own, against a server on 127.0.0.1.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/fs.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using namespace kestrel::test;

namespace {

std::string quoted(const fs::path& p) { return "'" + platform::path_text(p) + "'"; }

TEST(WebLibrary, LoadedOnFirstUseAndMissedClearly) {
    const fs::path fetch = tool_path("kestrel_web_fetch");
    ASSERT_TRUE(fs::exists(fetch)) << fetch;
    LoopbackHttpServer server([](const std::string&) -> LoopbackHttpServer::Reply { return {200, "runtime v2"}; }, 4,
                              std::chrono::seconds(30));
    const std::string digest = "94274d3b297b731cfed4673141bb726dfe8d698c1b387ea956e2a413b3f0f795";  // of "runtime v2"

    // A folder searched before the system's, holding a file of libcurl's name that is no library.
    TempDir broken;
    write_text(broken / "libcurl.so.4", "");

    struct Case {
        const char* name;
        std::string env;     // put before the command
        std::string result;  // the start of the "result:" line
        bool lands;          // the file is in place afterwards
    };
    const Case cases[] = {
        {"libcurl installed", "", "result: ok", true},
        {"libcurl cannot be loaded", "LD_LIBRARY_PATH=" + quoted(broken.path()) + " ",
         "result: failed: web requests: libcurl is not installed (", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        const std::string command = c.env + quoted(fetch) + " '" + server.url("/nvngx_dlssnr.dll") + "' " + digest +
                                    " " + quoted(work / "runtime.dll") + " > " + quoted(work / "out.txt");
        const int status = std::system(command.c_str());
        const std::string out = read_text(work / "out.txt");
        EXPECT_EQ(status == 0, c.lands) << out;
        EXPECT_TRUE(out.starts_with("before: not loaded\n")) << "loaded before anything was asked:\n" << out;
        EXPECT_NE(out.find("\n" + c.result), std::string::npos) << out;
        EXPECT_EQ(out.ends_with("after: loaded\n"), c.lands) << out;
        EXPECT_EQ(fs::exists(work / "runtime.dll"), c.lands);
        EXPECT_FALSE(fs::exists(work / "runtime.dll.tmp"));
    }
    EXPECT_EQ(server.request_heads().size(), 1u) << "only the working case reached the server";
}

}  // namespace

#endif
