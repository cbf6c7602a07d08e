#pragma once
// Plain HTTP(S) requests for the Linux program (the Windows program asks PowerShell instead).
#include <chrono>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace kestrel::platform {

struct HttpResponse {
    long status = 0;
    std::string body;
};

// Prepares the HTTP library for the whole process. Call before starting threads that make
// requests; later calls do nothing. The requests below call it too.
void http_init();
// Makes every transfer under way end promptly with an error, and every later one fail at once.
// For the program's exit, which must not wait on the network nor pull the TLS library from
// under a transfer.
void http_cancel_all();

// GET with a limit on the whole transfer. Error: the transport's description (no answer,
// time-out, refused connection); any HTTP status is an answer.
Result<HttpResponse> http_get(const std::string& url, std::chrono::milliseconds timeout);

// GET into a file (created or truncated). Error: the transport's description, or
// "HTTP {status}" when the server answered with a status of 400 or more.
Status http_download(const std::string& url, const std::filesystem::path& dest, std::chrono::milliseconds timeout);

// SHA-256 of a file as 64 lower-case hex digits. Error: the system's description.
Result<std::string> sha256_file(const std::filesystem::path& p);

}  // namespace kestrel::platform
