#pragma once
// The name of the machine's NVIDIA graphics adapter, for display.
#include <string>
#include <string_view>

namespace kestrel::platform {

// The first NVIDIA adapter's name, or empty text when none is found or the query cannot run.
// Windows asks PowerShell for the first Win32_VideoController whose name matches "NVIDIA";
// Linux reads the NVIDIA driver's /proc/driver/nvidia/gpus/*/information files.
std::string nvidia_adapter_name();

// The "Model:" value of one NVIDIA driver information file, trimmed; empty when absent.
std::string nvidia_model_from_information(std::string_view text);

}  // namespace kestrel::platform
