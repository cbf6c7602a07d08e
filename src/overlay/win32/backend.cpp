#include <windows.h>
// windows.h first: the others rely on its types.
#include <avrt.h>
#include <mmsystem.h>
#include <objbase.h>

#include <thread>

#include "overlay/backend.hpp"
#include "overlay/engine.hpp"

namespace kestrel::overlay {

namespace {

// The Direct3D pipeline, the overlay window and the window capture are built separately; until
// they are part of the module, the engine ends at the pipeline setup with this message.
constexpr const char* kNoPipeline = "DLSS 5 GPU pipeline is not available in this build.";

class Win32Backend final : public Backend {
public:
    // Short, precise waits: 1 ms timer resolution, the "Games" scheduling class, highest priority;
    // the capture and graphics interfaces want a multithreaded COM apartment.
    void enter_thread() override {
        timer_ = ::timeBeginPeriod(1) == TIMERR_NOERROR;
        DWORD task_index = 0;
        mmcss_ = ::AvSetMmThreadCharacteristicsW(L"Games", &task_index);
        ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
        HRESULT hr = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (FAILED(hr)) throw EngineError(failed_message("CoInitializeEx", static_cast<std::uint32_t>(hr)));
        com_ = true;
    }
    void leave_thread() override {
        if (com_) ::CoUninitialize();
        if (mmcss_) ::AvRevertMmThreadCharacteristics(mmcss_);
        if (timer_) ::timeEndPeriod(1);
        com_ = false;
        mmcss_ = nullptr;
        timer_ = false;
    }
    std::unique_ptr<Pipeline> create_pipeline() override { return std::make_unique<UnavailablePipeline>(kNoPipeline); }
    std::unique_ptr<OverlayWindow> create_overlay(Pipeline&) override { throw EngineError(kNoPipeline); }
    std::unique_ptr<Capture> create_capture(Pipeline&) override { throw EngineError(kNoPipeline); }
    void sleep(std::chrono::milliseconds d) override { ::Sleep(static_cast<DWORD>(d.count())); }
    std::chrono::nanoseconds now() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }

private:
    bool timer_ = false;
    HANDLE mmcss_ = nullptr;
    bool com_ = false;
};

}  // namespace

std::unique_ptr<Backend> make_platform_backend() { return std::make_unique<Win32Backend>(); }

}  // namespace kestrel::overlay
