#pragma once
// The HLSL text of the pipeline's two compute shaders (shaders/*.hlsl), compiled at set-up with
// entry point "main" and target "cs_5_0".
#include <string_view>

namespace kestrel::overlay {

// Captured frame to the internal render size, on the D3D11 device.
extern const std::string_view kDownsampleShader;
// Neural result plus full-resolution detail, on the D3D12 device.
extern const std::string_view kCompositeShader;

}  // namespace kestrel::overlay
