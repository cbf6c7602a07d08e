#pragma once
// Asking web services. Windows asks PowerShell (the caller's script makes the request and prints
// the answer); elsewhere the program makes the request itself with libcurl, which it loads when
// the first request needs it rather than at every start. The caller gives both forms, so each
// system runs its own and the caller never asks which one it is.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kestrel::platform {

struct HttpResponse {
    long status = 0;
    std::string body;
};

// The most bytes an answer may hold when its caller names no limit of its own. Every request is
// held to its limit while the answer arrives (the transfer ends past it, whatever the answer's
// length header says), so no answer can take more memory than that.
inline constexpr std::size_t kDefaultAnswerLimit = std::size_t{1} << 20;

// Whether a redirect from `from` to `to` (both absolute addresses) may be followed: only to the
// same host (names compared without case, ports not), and never from https to plain http.
bool redirect_allowed(std::string_view from, std::string_view to);

// PowerShell that defines `Get-BoundedAnswer $url $seconds $limit` and
// `Save-BoundedAnswer $url $seconds $limit $path` for the scripts of WebQuery and
// VerifiedDownload: the Windows side of the rules above. The first gives
// @{ Status = …; Bytes = [byte[]] }, or $null when there was no answer, the answer passed
// `$limit` bytes or a redirect was refused; the second writes the answer's bytes to `$path` and
// throws on the same faults (and on an error status).
std::string bounded_web_functions();

// A question whose answer is a short text.
struct WebQuery {
    std::string url;
    std::chrono::milliseconds timeout{0};
    // The most bytes the answer may hold (the script on Windows keeps to it itself).
    std::size_t max_bytes = kDefaultAnswerLimit;
    // Windows: the script that asks and prints the answer (run without -STA).
    std::string windows_script;
    // Elsewhere: the text the script would have printed for the service's response.
    std::function<std::string(const HttpResponse&)> read_response;
};

// What the query printed, or empty text when the service could not be asked or gave no answer.
std::string ask_web_service(const WebQuery& query);

// Loads and sets up the web library for the whole process; call before starting threads that ask
// web services (asking does it too). Later calls do nothing.
void prepare_web_requests();
// For the program's exit: ends every request under way promptly and makes later ones fail at
// once, so that the exit neither waits on the network nor takes the TLS library away from a
// transfer. Answers whether the threads asking can now be waited for: on Windows the requests
// are PowerShell children, which the end of the process simply leaves, and it answers false.
bool cancel_web_requests();

// A file fetched from the web, checked against its SHA-256 and only then moved over `dest`. While
// it downloads it is `dest` + ".tmp", which is removed again when anything fails.
struct VerifiedDownload {
    std::string url;
    std::string sha256;  // hex, either case
    std::filesystem::path dest;
    std::chrono::milliseconds timeout{0};
    // Windows: the script that downloads, checks and moves (run without -STA); it fails with its
    // exit status and says why on standard error.
    std::string windows_script;
    // The most bytes the file may have; the transfer ends with an error past it.
    std::uintmax_t max_bytes = kDefaultAnswerLimit;
};

// Why a download did not end with the file in place; `detail` is the system's or the script's own
// description, and empty for a digest mismatch.
struct DownloadFailure {
    enum class Step {
        Start,     // the script could not be started
        Script,    // the script failed (its standard error, trimmed, may be empty)
        Transfer,  // the transfer failed, or the server answered with an error status
        Digest,    // the file's SHA-256 is not the one expected
        Install,   // the checked file could not be moved into place
    };
    Step step;
    std::string detail;
};

Result<void, DownloadFailure> download_verified(const VerifiedDownload& download);

}  // namespace kestrel::platform
