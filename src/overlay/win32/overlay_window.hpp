#pragma once
// The click-through overlay window over the game: topmost, never activated, excluded from screen
// capture, shown through DirectComposition when the system has it and as a layered window
// otherwise.
#include "overlay/win32/d3d.hpp"

#include <memory>

#include "overlay/backend.hpp"
#include "overlay/win32/com.hpp"
#include "overlay/win32/d3d_pipeline.hpp"

namespace kestrel::overlay::win32 {

class Win32Overlay final : public OverlayWindow {
public:
    // Creates the window and, in composition mode, its target and visual; hands the pipeline
    // where to present.
    static std::unique_ptr<Win32Overlay> create(D3dPipeline& pipeline);
    ~Win32Overlay() override;

    WindowId id() const override { return reinterpret_cast<WindowId>(window_); }
    void hide() override;
    void place(const Rect& where, bool show) override;
    void destroy() override;

private:
    Win32Overlay() = default;

    // In order of creation.
    Ref<IDCompositionDevice> composition_;
    HWND window_ = nullptr;
    Ref<IDCompositionTarget> target_;
    Ref<IDCompositionVisual> visual_;
    bool committed_ = false;
};

}  // namespace kestrel::overlay::win32
