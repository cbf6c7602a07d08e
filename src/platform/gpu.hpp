#pragma once
// The name of the machine's NVIDIA graphics adapter, for display, and whether the overlay can run
// on this system at all.
#include <string>
#include <string_view>

namespace kestrel::platform {

// The first NVIDIA adapter's name, or empty text when none is found or the query cannot run.
// Windows asks PowerShell for the first Win32_VideoController whose name matches "NVIDIA";
// Linux reads the NVIDIA driver's /proc/driver/nvidia/gpus/*/information files.
std::string nvidia_adapter_name();

// Why the DLSS 5 overlay cannot run on this system, for the user to read; empty where it can be
// tried. Its engine needs Direct3D 12, the window capture and the NVIDIA NGX runtime, which only
// Windows has: Linux answers the reason, Windows empty text (whether this machine's graphics card
// and driver will do is the engine's to find out when it starts).
std::string overlay_unavailable_reason();

// The "Model:" value of one NVIDIA driver information file, trimmed; empty when absent.
std::string nvidia_model_from_information(std::string_view text);

}  // namespace kestrel::platform
