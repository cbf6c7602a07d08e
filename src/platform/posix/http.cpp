// The libcurl side of asking web services. Most runs of the program ask nothing, so libcurl (and
// the TLS library under it) is not linked: it is loaded by its versioned name the first time a
// request needs it, and only the functions below are taken from it. Its header still gives the
// types, options and codes.
#include <curl/curl.h>
#include <dlfcn.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <new>
#include <type_traits>

#include "core/text.hpp"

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

// Where an answer's bytes go, and how many it may have. A write that would pass the limit is
// refused, which ends the transfer (the length header is not trusted for it).
struct Sink {
    std::string* body = nullptr;  // or
    FILE* file = nullptr;
    std::uintmax_t limit = 0;
    std::uintmax_t taken = 0;
    bool too_large = false;
};

size_t to_sink(char* data, size_t size, size_t n, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t bytes = size * n;
    if (bytes > sink->limit - sink->taken) {
        sink->too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    sink->taken += bytes;
    if (sink->file) return std::fwrite(data, 1, bytes, sink->file) == bytes ? bytes : CURL_WRITEFUNC_ERROR;
    try {  // nothing may be thrown through libcurl
        sink->body->append(data, bytes);
    } catch (const std::bad_alloc&) {
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

constexpr int kMaxRedirects = 5;

struct Easy {
    const Curl& api;
    CURL* h;
    explicit Easy(const Curl& c) : api(c), h(c.easy_init()) {}
    ~Easy() {
        if (h) api.easy_cleanup(h);
    }
    Easy(const Easy&) = delete;
    Easy& operator=(const Easy&) = delete;

    // The options every request has. Redirects are followed here, one at a time, so that each
    // one's host can be checked first.
    void common(std::chrono::milliseconds timeout, char* errbuf, Sink& sink) const {
        api.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        api.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
        api.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // safe on any thread
        api.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        api.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        api.easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
        api.easy_setopt(h, CURLOPT_USERAGENT, "KestrelClient");
        api.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        api.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, keep_going);
        // An answer that announces more than the limit is refused before its body comes.
        api.easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.limit));
        api.easy_setopt(h, CURLOPT_WRITEFUNCTION, to_sink);
        api.easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    }

    // Asks `url`, following redirects as redirect_allowed lets them (and, with `tls_only`, only
    // to https); `restart` empties what an answer before a redirect left in the sink.
    // The time limit is for the whole request, redirects included.
    Status perform(std::string url, std::chrono::milliseconds timeout, char* errbuf, Sink& sink, bool tls_only,
                   const std::function<Status()>& restart) {
        using clock = std::chrono::steady_clock;
        const auto deadline = clock::now() + timeout;
        for (int hop = 0;; ++hop) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
            if (left.count() <= 0) return fail("the answer took longer than " + std::to_string(timeout.count()) + " ms");
            api.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
            api.easy_setopt(h, CURLOPT_URL, url.c_str());
            errbuf[0] = '\0';
            CURLcode rc = api.easy_perform(h);
            if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED)
                return fail("the answer is larger than " + std::to_string(sink.limit) + " bytes");
            if (rc != CURLE_OK) return fail(error(rc, errbuf));
            char* next = nullptr;
            long code = status();
            if (code < 300 || code > 399 || api.easy_getinfo(h, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || !next)
                return {};
            std::string to = next;
            if (!redirect_allowed(url, to) || (tls_only && !ascii_lower(to).starts_with("https://")))
                return fail("a redirect to " + std::string(cut_utf8(clean_shown_text(to), 200)) + " was refused");
            if (hop + 1 >= kMaxRedirects) return fail("too many redirects");
            sink.taken = 0;
            KTRY(restart());
            url = std::move(to);
        }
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

Result<HttpResponse> http_get(const std::string& url, std::chrono::milliseconds timeout, std::size_t max_bytes) {
    if (g_cancelled.load()) return fail("cancelled");
    const auto& api = curl();
    if (!api) return fail(api.error());
    Easy e(*api);
    if (!e.h) return fail("could not create an HTTP request");
    char errbuf[CURL_ERROR_SIZE] = {};
    HttpResponse r;
    Sink sink;
    sink.body = &r.body;
    sink.limit = max_bytes;
    e.common(timeout, errbuf, sink);
    KTRY(e.perform(url, timeout, errbuf, sink, false, [&]() -> Status {
        r.body.clear();
        return {};
    }));
    r.status = e.status();
    return r;
}

Status http_download(const std::string& url, const std::filesystem::path& dest, std::chrono::milliseconds timeout,
                     std::uintmax_t max_bytes) {
    if (g_cancelled.load()) return fail("cancelled");
    const auto& api = curl();
    if (!api) return fail(api.error());
    Easy e(*api);
    if (!e.h) return fail("could not create an HTTP request");
    FILE* f = std::fopen(dest.c_str(), "wb");
    if (!f) return fail(describe_last_error());
    char errbuf[CURL_ERROR_SIZE] = {};
    Sink sink;
    sink.file = f;
    sink.limit = max_bytes;
    e.common(timeout, errbuf, sink);
    // A downloaded file is only as safe as its path here: once on TLS, it stays on TLS.
    Status done = e.perform(url, timeout, errbuf, sink, true, [&]() -> Status {
        if (std::fflush(f) != 0 || ::ftruncate(::fileno(f), 0) != 0 || std::fseek(f, 0, SEEK_SET) != 0)
            return fail(describe_last_error());
        return {};
    });
    bool closed = std::fclose(f) == 0;
    if (!done) return done;
    if (!closed) return fail(describe_last_error());
    if (long status = e.status(); status >= 400) return fail("HTTP " + std::to_string(status));
    return {};
}

}  // namespace kestrel::platform::posix
