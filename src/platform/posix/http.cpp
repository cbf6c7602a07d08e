// The libcurl and OpenSSL side of asking web services.
#include <curl/curl.h>
#include <openssl/evp.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "platform/fs.hpp"
#include "platform/posix/posix.hpp"

namespace kestrel::platform::posix {

namespace {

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
    CURL* h;
    Easy() : h((http_init(), curl_easy_init())) {}
    ~Easy() {
        if (h) curl_easy_cleanup(h);
    }
};

// `redirect_protocols`: where a redirect may lead ("https" alone for files that must come over TLS).
void common(CURL* h, const std::string& url, std::chrono::milliseconds timeout, char* errbuf,
            const char* redirect_protocols) {
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // safe on any thread
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, redirect_protocols);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "KestrelClient");
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, keep_going);
}

std::string curl_error(CURLcode rc, const char* errbuf) {
    return errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
}

}  // namespace

void http_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void http_cancel_all() { g_cancelled.store(true); }

Result<HttpResponse> http_get(const std::string& url, std::chrono::milliseconds timeout) {
    if (g_cancelled.load()) return fail("cancelled");
    Easy e;
    if (!e.h) return fail("could not create an HTTP request");
    char errbuf[CURL_ERROR_SIZE] = {};
    HttpResponse r;
    common(e.h, url, timeout, errbuf, "http,https");
    curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, to_string);
    curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &r.body);
    CURLcode rc = curl_easy_perform(e.h);
    if (rc != CURLE_OK) return fail(curl_error(rc, errbuf));
    curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &r.status);
    return r;
}

Status http_download(const std::string& url, const std::filesystem::path& dest, std::chrono::milliseconds timeout) {
    if (g_cancelled.load()) return fail("cancelled");
    Easy e;
    if (!e.h) return fail("could not create an HTTP request");
    FILE* f = std::fopen(dest.c_str(), "wb");
    if (!f) return fail(describe_last_error());
    char errbuf[CURL_ERROR_SIZE] = {};
    // A downloaded file is only as safe as its path here: once on TLS, it stays on TLS.
    common(e.h, url, timeout, errbuf, "https");
    curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, to_file);
    curl_easy_setopt(e.h, CURLOPT_WRITEDATA, f);
    CURLcode rc = curl_easy_perform(e.h);
    bool closed = std::fclose(f) == 0;
    if (rc != CURLE_OK) return fail(curl_error(rc, errbuf));
    if (!closed) return fail(describe_last_error());
    long status = 0;
    curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) return fail("HTTP " + std::to_string(status));
    return {};
}

Result<std::string> sha256_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return fail(describe_last_error());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    char buf[1 << 16];
    while (f) {
        f.read(buf, sizeof buf);
        if (f.gcount() > 0) EVP_DigestUpdate(ctx, buf, static_cast<size_t>(f.gcount()));
    }
    bool bad = f.bad();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx, digest, &len);
    EVP_MD_CTX_free(ctx);
    if (bad) return fail("read error");
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

}  // namespace kestrel::platform::posix
