#include <thread>

#include "overlay/backend.hpp"
#include "overlay/engine.hpp"

namespace kestrel::overlay {

namespace {

// Direct3D 12, the window capture and the NVIDIA NGX runtime exist only on Windows: the engine
// thread starts, reports that it is initialising, and ends at the pipeline setup.
constexpr const char* kUnavailable =
    "DLSS 5 needs Direct3D 12 and the NVIDIA NGX runtime, which are not available on this system.";

class PosixBackend final : public Backend {
public:
    void enter_thread() override {}
    void leave_thread() override {}
    std::unique_ptr<Pipeline> create_pipeline() override { return std::make_unique<UnavailablePipeline>(kUnavailable); }
    std::unique_ptr<OverlayWindow> create_overlay(Pipeline&) override { throw EngineError(kUnavailable); }
    std::unique_ptr<Capture> create_capture(Pipeline&) override { throw EngineError(kUnavailable); }
    void sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
    std::chrono::nanoseconds now() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
};

}  // namespace

std::unique_ptr<Backend> make_platform_backend() { return std::make_unique<PosixBackend>(); }

}  // namespace kestrel::overlay
