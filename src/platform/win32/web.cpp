#include "platform/web.hpp"

#include "core/text.hpp"
#include "platform/script_runner.hpp"

namespace kestrel::platform {

std::string ask_web_service(const WebQuery& query) {
    auto run = run_powershell(query.windows_script, false);
    if (!run) return {};
    return run->out;
}

std::expected<void, DownloadFailure> download_verified(const VerifiedDownload& download) {
    using Step = DownloadFailure::Step;
    auto run = run_powershell(download.windows_script, false);
    if (!run) return std::unexpected(DownloadFailure{Step::Start, run.error()});
    if (run->exit_code != 0) return std::unexpected(DownloadFailure{Step::Script, output_text(run->err)});
    return {};
}

}  // namespace kestrel::platform
