// kestrel_web_fetch URL SHA256 DEST: downloads URL to DEST, checked against SHA256, through the
// platform's web service, and prints three lines:
//   before: loaded | not loaded     libcurl in this process before the download
//   result: ok | failed: <why>
//   after: loaded | not loaded
// Exits 0 when the download worked, 1 when it failed, 2 on wrong arguments.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/web.hpp"

namespace {

const char* libcurl_state() {
    void* h = ::dlopen(KESTREL_CURL_SONAME, RTLD_LAZY | RTLD_NOLOAD);
    if (!h) return "not loaded";
    ::dlclose(h);  // only the reference taken here
    return "loaded";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kestrel_web_fetch URL SHA256 DEST\n");
        return 2;
    }
    std::printf("before: %s\n", libcurl_state());
    kestrel::platform::VerifiedDownload download;
    download.url = argv[1];
    download.sha256 = argv[2];
    download.dest = argv[3];
    download.timeout = std::chrono::seconds(20);
    auto done = kestrel::platform::download_verified(download);
    if (done) std::printf("result: ok\n");
    else std::printf("result: failed: %s\n", done.error().detail.c_str());
    std::printf("after: %s\n", libcurl_state());
    return done ? 0 : 1;
}
