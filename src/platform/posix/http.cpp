// The libcurl side of asking web services. Most runs of the program ask nothing, so libcurl (and
// the TLS library under it) is not linked: it is loaded by its versioned name the first time a
// request needs it, and only the functions below are taken from it. Its header still gives the
// types, options and codes.
#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <type_traits>

#include "platform/fs.hpp"
#include "platform/posix/posix.hpp"

namespace kestrel::platform::posix {

namespace {

// libcurl's functions as this file uses them.
struct Curl {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
};

Result<Curl> load_curl() {
    std::string why;
    void* lib = system_library(kCurlLibrary, why);
    if (!lib) return fail("web requests: libcurl is not installed (" + why + ")");
    Curl c;
    const char* missing = nullptr;
    auto take = [&](const char* name, auto& fn) {
        if (missing) return;
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
        if (!fn) missing = name;
    };
    take("curl_global_init", c.global_init);
    take("curl_easy_init", c.easy_init);
    take("curl_easy_cleanup", c.easy_cleanup);
    take("curl_easy_setopt", c.easy_setopt);
    take("curl_easy_perform", c.easy_perform);
    take("curl_easy_getinfo", c.easy_getinfo);
    take("curl_easy_strerror", c.easy_strerror);
    if (missing) return fail(std::string("web requests: ") + kCurlLibrary + " has no " + missing);
    if (CURLcode rc = c.global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK)
        return fail(std::string("web requests: libcurl could not be set up: ") + c.easy_strerror(rc));
    return c;
}

// libcurl, loaded and set up by the first caller, or why it could not be. Once for the process:
// the callers that end requests at exit are made after this has run, so that they go before
// the TLS library's own clean-up (a library loaded later would clean up before them).
const Result<Curl>& curl() {
    static const Result<Curl> loaded = load_curl();
    return loaded;
}

std::atomic<bool> g_cancelled{false};

// Asked by the transfer many times a second, also while it waits for a name or a connection.
int keep_going(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return g_cancelled.load() ? 1 : 0; }

size_t to_string(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

size_t to_file(char* data, size_t size, size_t n, void* user) {
    return std::fwrite(data, size, n, static_cast<FILE*>(user)) * size;
}

struct Easy {
    const Curl& api;
    CURL* h;
    explicit Easy(const Curl& c) : api(c), h(c.easy_init()) {}
    ~Easy() {
        if (h) api.easy_cleanup(h);
    }
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;

    // The options every request has. `redirect_protocols`: where a redirect may lead ("https"
    // alone for files that must come over TLS).
    void common(const std::string& url, std::chrono::milliseconds timeout, char* errbuf,
                const char* redirect_protocols) const {
        api.easy_setopt(h, CURLOPT_URL, url.c_str());
        api.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        api.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
        api.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // safe on any thread
        api.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        api.easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
        api.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        api.easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, redirect_protocols);
        api.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
        api.easy_setopt(h, CURLOPT_USERAGENT, "KestrelClient");
        api.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        api.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, keep_going);
    }

    std::string error(CURLcode rc, const char* errbuf) const {
        return errbuf[0] ? std::string(errbuf) : std::string(api.easy_strerror(rc));
    }

    long status() const {
        long status = 0;
        api.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }
};

}  // namespace

void http_init() { (void)curl(); }

void http_cancel_all() { g_cancelled.store(true); }

Result<HttpResponse> http_get(const std::string& url, std::chrono::milliseconds timeout) {
    if (g_cancelled.load()) return fail("cancelled");
    const auto& api = curl();
    if (!api) return fail(api.error());
    Easy e(*api);
    if (!e.h) return fail("could not create an HTTP request");
    char errbuf[CURL_ERROR_SIZE] = {};
    HttpResponse r;
    e.common(url, timeout, errbuf, "http,https");
    e.api.easy_setopt(e.h, CURLOPT_WRITEFUNCTION, to_string);
    e.api.easy_setopt(e.h, CURLOPT_WRITEDATA, &r.body);
    CURLcode rc = e.api.easy_perform(e.h);
    if (rc != CURLE_OK) return fail(e.error(rc, errbuf));
    r.status = e.status();
    return r;
}

Status http_download(const std::string& url, const std::filesystem::path& dest, std::chrono::milliseconds timeout) {
    if (g_cancelled.load()) return fail("cancelled");
    const auto& api = curl();
    if (!api) return fail(api.error());
    Easy e(*api);
    if (!e.h) return fail("could not create an HTTP request");
    FILE* f = std::fopen(dest.c_str(), "wb");
    if (!f) return fail(describe_last_error());
    char errbuf[CURL_ERROR_SIZE] = {};
    // A downloaded file is only as safe as its path here: once on TLS, it stays on TLS.
    e.common(url, timeout, errbuf, "https");
    e.api.easy_setopt(e.h, CURLOPT_WRITEFUNCTION, to_file);
    e.api.easy_setopt(e.h, CURLOPT_WRITEDATA, f);
    CURLcode rc = e.api.easy_perform(e.h);
    bool closed = std::fclose(f) == 0;
    if (rc != CURLE_OK) return fail(e.error(rc, errbuf));
    if (!closed) return fail(describe_last_error());
    if (long status = e.status(); status >= 400) return fail("HTTP " + std::to_string(status));
    return {};
}

}  // namespace kestrel::platform::posix
