#pragma once
// Finding the game's window and capturing it with Windows.Graphics.Capture on the pipeline's
// D3D11 device.
#include "overlay/win32/d3d.hpp"

#include "overlay/backend.hpp"
#include "overlay/win32/capture_interop.hpp"
#include "overlay/win32/com.hpp"

namespace kestrel::overlay::win32 {

class WgcCapture final : public Capture {
public:
    // Wraps the device for the capture system ("QueryInterface(IDXGIDevice)",
    // "CreateDirect3D11DeviceFromDXGIDevice"). `frame_event` (may be null) is signalled whenever
    // a frame arrives.
    WgcCapture(ID3D11Device* device, HANDLE frame_event);
    ~WgcCapture() override;

    WindowId find_game_window() override;
    bool window_usable(WindowId window) override;
    std::optional<Rect> client_rect(WindowId window) override;
    WindowId foreground_window() override;
    void pump_messages() override;

    Start start(WindowId window) override;
    void stop() override;
    Size pool_size() const override { return pool_size_; }
    void recreate_pool(Size size) override;
    std::unique_ptr<CapturedFrame> next_frame() override;
    void wait_for_frame(std::chrono::milliseconds limit) override;

private:
    Ref<IInspectable> device_;  // the Windows runtime Direct3D device
    HANDLE frame_event_;
    Ref<wgc::IGraphicsCaptureItem> item_;
    Ref<wgc::IDirect3D11CaptureFramePool> pool_;
    Size pool_size_;
    Ref<wgc::IGraphicsCaptureSession> session_;
    EventRegistrationToken arrived_{};
    bool registered_ = false;
};

// Whether a process image path names the game's executable (compared in lower case).
bool is_game_image_path(const wchar_t* path);

}  // namespace kestrel::overlay::win32
