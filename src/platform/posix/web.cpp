#include "platform/web.hpp"

#include "core/text.hpp"
#include "platform/fs.hpp"
#include "platform/posix/posix.hpp"

namespace kestrel::platform {

namespace fs = std::filesystem;

void prepare_web_requests() { posix::http_init(); }

bool cancel_web_requests() {
    posix::http_cancel_all();
    return true;
}

std::string ask_web_service(const WebQuery& query) {
    auto response = posix::http_get(query.url, query.timeout, query.max_bytes);
    if (!response || !query.read_response) return {};
    return query.read_response(*response);
}

Result<void, DownloadFailure> download_verified(const VerifiedDownload& download) {
    using Step = DownloadFailure::Step;
    fs::path tmp = download.dest;
    tmp += ".tmp";
    auto failed = [&](Step step, std::string detail) {
        std::error_code ec;
        fs::remove(tmp, ec);
        return std::unexpected(DownloadFailure{step, std::move(detail)});
    };
    if (auto got = posix::http_download(download.url, tmp, download.timeout, download.max_bytes); !got)
        return failed(Step::Transfer, got.error());
    auto digest = posix::sha256_file(tmp);
    if (!digest || ascii_lower(*digest) != ascii_lower(download.sha256)) return failed(Step::Digest, {});
    std::error_code ec;
    fs::rename(tmp, download.dest, ec);
    if (ec) return failed(Step::Install, describe(ec));
    return {};
}

}  // namespace kestrel::platform
