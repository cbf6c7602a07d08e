#pragma once
// The engine thread: setup, the frame loop over the game window and teardown.
#include <string>

#include "overlay/backend.hpp"
#include "overlay/engine.hpp"

namespace kestrel::overlay {

// Runs until the stop flag is seen (ending with "Standby") or a failure (ending with "Error").
// Nothing escapes it.
void run_engine_thread(Engine& engine, Backend& backend, const std::u16string& runtime_path,
                       const std::u16string& ngx_data_path);

// "DLSS 5 ACTIVE · {w}x{h} ({r}p) · {f} FPS"
std::string active_state_text(std::int32_t width, std::int32_t height, std::uint32_t render_height, float fps);

}  // namespace kestrel::overlay
