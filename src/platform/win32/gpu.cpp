#include "platform/gpu.hpp"

#include "core/text.hpp"
#include "platform/script_runner.hpp"

namespace kestrel::platform {

std::string nvidia_adapter_name() {
    static const char* const kScript =
        "(Get-CimInstance Win32_VideoController | Where-Object { $_.Name -match 'NVIDIA' } | Select-Object -First 1 "
        "-ExpandProperty Name)";
    auto run = run_powershell(kScript, false);
    if (!run) return {};
    return output_text(run->out);  // the exit status is not looked at
}

std::string overlay_unavailable_reason() { return {}; }

}  // namespace kestrel::platform
