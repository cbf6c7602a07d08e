#include "platform/web.hpp"

#include "core/text.hpp"
#include "platform/script_runner.hpp"

namespace kestrel::platform {

void prepare_web_requests() {}

bool cancel_web_requests() { return false; }

std::string ask_web_service(const WebQuery& query) {
    auto run = run_powershell(query.windows_script, false);
    if (!run) return {};
    return run->out;
}

Result<void, DownloadFailure> download_verified(const VerifiedDownload& download) {
    using Step = DownloadFailure::Step;
    // The script leaves its partial file behind when the transfer or the move fails; it goes
    // here, whatever the script managed.
    auto failed = [&](Step step, std::string detail) {
        std::filesystem::path tmp = download.dest;
        tmp += L".tmp";
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        return std::unexpected(DownloadFailure{step, std::move(detail)});
    };
    auto run = run_powershell(download.windows_script, false);
    if (!run) return failed(Step::Start, run.error());
    if (run->exit_code != 0) return failed(Step::Script, output_text(run->err));
    return {};
}

}  // namespace kestrel::platform
