#include <windows.h>
// windows.h first: the others rely on its types.
#include <avrt.h>
#include <mmsystem.h>
#include <objbase.h>

#include "overlay/backend.hpp"
#include "overlay/engine.hpp"
#include "overlay/win32/d3d_pipeline.hpp"
#include "overlay/win32/overlay_window.hpp"
#include "overlay/win32/window_capture.hpp"

namespace kestrel::overlay {

namespace {

class Win32Backend final : public Backend {
public:
    // Short, precise waits: 1 ms timer resolution, the "Games" scheduling class, highest priority;
    // the capture and graphics interfaces want a multithreaded COM apartment. The frame event is
    // made here too, so that it outlives everything that may signal it.
    void enter_thread() override {
        timer_ = ::timeBeginPeriod(1) == TIMERR_NOERROR;
        DWORD task_index = 0;
        mmcss_ = ::AvSetMmThreadCharacteristicsW(L"Games", &task_index);
        ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
        HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (FAILED(hr)) throw EngineError(failed_message("CoInitializeEx", static_cast<std::uint32_t>(hr)));
        com_ = true;
        // Without it, frames are polled every millisecond instead.
        frame_event_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    void leave_thread() override {
        if (frame_event_) ::CloseHandle(frame_event_);
        if (com_) ::CoUninitialize();
        if (mmcss_) ::AvRevertMmThreadCharacteristics(mmcss_);
        if (timer_) ::timeEndPeriod(1);
        frame_event_ = nullptr;
        com_ = false;
        mmcss_ = nullptr;
        timer_ = false;
    }
    std::unique_ptr<Pipeline> create_pipeline() override { return std::make_unique<win32::D3dPipeline>(); }
    std::unique_ptr<OverlayWindow> create_overlay(Pipeline& pipeline) override {
        return win32::Win32Overlay::create(static_cast<win32::D3dPipeline&>(pipeline));
    }
    std::unique_ptr<Capture> create_capture(Pipeline& pipeline) override {
        return std::make_unique<win32::WgcCapture>(static_cast<win32::D3dPipeline&>(pipeline).d3d11_device(),
                                                   frame_event_);
    }
    void sleep(std::chrono::milliseconds d) override { ::Sleep(static_cast<DWORD>(d.count())); }
    std::chrono::nanoseconds now() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }

private:
    bool timer_ = false;
    HANDLE mmcss_ = nullptr;
    bool com_ = false;
    HANDLE frame_event_ = nullptr;
};

}  // namespace

std::unique_ptr<Backend> make_platform_backend() { return std::make_unique<Win32Backend>(); }

}  // namespace kestrel::overlay
