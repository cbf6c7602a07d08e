#pragma once
// What the engine thread needs from its platform: thread settings, the GPU pipeline, the overlay
// window and the capture of the game window. Every failure is thrown: an EngineError carries its
// message, anything else is reported as an unexpected runtime failure.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "overlay/engine.hpp"
#include "overlay/engine_abi.hpp"

namespace kestrel::overlay {

struct Size {
    std::int32_t width = 0, height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Screen coordinates of a client area.
struct Rect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// A top-level window of the system; 0 is none.
using WindowId = std::uintptr_t;

// One captured frame; destroying it closes it.
class CapturedFrame {
public:
    virtual ~CapturedFrame() = default;
    virtual Size content_size() const = 0;
};

class Pipeline {
public:
    virtual ~Pipeline() = default;
    // Devices, shaders and the NGX binding, from the two paths given at start.
    virtual void setup(const std::u16string& runtime_path, const std::u16string& ngx_data_path) = 0;
    // Processes one frame into the overlay's swap chain (created or resized for the client size)
    // and presents it.
    virtual void process(CapturedFrame& frame, Size client, const KestrelDlss5Config& config) = 0;
    // The internal render height of the last processed frame.
    virtual std::uint32_t render_height() const = 0;
    virtual void wait_idle() = 0;
    virtual void forget_capture_views() = 0;
    // The swap chain and its frame-latency object.
    virtual void release_presentation() = 0;
    virtual void teardown() = 0;
};

// A pipeline that cannot exist on this system or in this build: its setup ends the engine
// thread with the reason.
class UnavailablePipeline final : public Pipeline {
public:
    explicit UnavailablePipeline(const char* reason) : reason_(reason) {}
    void setup(const std::u16string&, const std::u16string&) override { throw EngineError(reason_); }
    void process(CapturedFrame&, Size, const KestrelDlss5Config&) override {}
    std::uint32_t render_height() const override { return 0; }
    void wait_idle() override {}
    void forget_capture_views() override {}
    void release_presentation() override {}
    void teardown() override {}

private:
    const char* reason_;
};

class OverlayWindow {
public:
    virtual ~OverlayWindow() = default;
    virtual WindowId id() const = 0;
    virtual void hide() = 0;
    // Topmost at the rectangle without activation; `show` also shows it.
    virtual void place(const Rect& where, bool show) = 0;
    // Composition objects and the window itself.
    virtual void destroy() = 0;
};

class Capture {
public:
    virtual ~Capture() = default;
    enum class Start { Started, NoItem, TooSmall };

    // The first visible, not minimized top-level window of the game with a client area of at
    // least 200 x 150, or 0.
    virtual WindowId find_game_window() = 0;
    // Still exists, visible and not minimized.
    virtual bool window_usable(WindowId window) = 0;
    virtual std::optional<Rect> client_rect(WindowId window) = 0;
    virtual WindowId foreground_window() = 0;
    // Dispatches every message waiting for the thread.
    virtual void pump_messages() = 0;

    virtual Start start(WindowId window) = 0;
    virtual void stop() = 0;
    virtual Size pool_size() const = 0;
    virtual void recreate_pool(Size size) = 0;
    // The next waiting frame of the pool, or null.
    virtual std::unique_ptr<CapturedFrame> next_frame() = 0;
    // Until a frame arrives or a message waits, at most `limit`.
    virtual void wait_for_frame(std::chrono::milliseconds limit) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Timer resolution, scheduling class, priority, COM apartment; leave undoes what enter did.
    virtual void enter_thread() = 0;
    virtual void leave_thread() = 0;
    virtual std::unique_ptr<Pipeline> create_pipeline() = 0;
    virtual std::unique_ptr<OverlayWindow> create_overlay(Pipeline& pipeline) = 0;
    virtual std::unique_ptr<Capture> create_capture(Pipeline& pipeline) = 0;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
    // A steady clock.
    virtual std::chrono::nanoseconds now() = 0;
};

// The backend of the system the module was built for.
std::unique_ptr<Backend> make_platform_backend();

}  // namespace kestrel::overlay
