/*
 * Drives the overlay from thread setup to teardown, with one session object owning the pipeline,
 * overlay window and capture. Each turn of its loop makes sure a game window is captured, lays the
 * overlay over it, and processes the newest frame with the current configuration. A turn that
 * cannot go on waits briefly or returns, and the next one starts again from the checks. Progress
 * reaches the outside through the engine's status, and failures unwind the session before they are
 * turned into an error status.
 */
#include "overlay/engine_thread.hpp"

#include <cstdio>
#include <new>

namespace kestrel::overlay {

namespace {

using std::chrono::milliseconds;

constexpr std::int32_t kMinOverlaySide = 64;
// The stop flag is read only between turns, so these waits also add to the time a stop takes.
constexpr milliseconds kNoWindowWait{200};
constexpr milliseconds kNoItemWait{250};
constexpr milliseconds kTooSmallWait{40};
constexpr milliseconds kPausedWait{30};
constexpr milliseconds kFrameWait{10};
constexpr std::chrono::nanoseconds kReportEvery{500'000'000};

// A nonzero tracked_ means a capture is running, and shown_ follows the overlay's visibility. The
// loop relies on both matching the real objects, so they change only next to the calls that make
// them true.
class Session {
public:
    Session(Engine& engine, Backend& backend) : engine_(engine), backend_(backend) {}

    // Setup, the loop, and the teardown after a stop. A failure propagates with every object
    // created so far released by the members' destructors.
    void run(const std::u16string& runtime_path, const std::u16string& ngx_data_path) {
        pipeline_ = backend_.create_pipeline();
        pipeline_->setup(runtime_path, ngx_data_path);
        // The overlay and the capture are both built on the pipeline, so its setup comes first;
        // when that throws, no window has been created yet.
        overlay_ = backend_.create_overlay(*pipeline_);
        capture_ = backend_.create_capture(*pipeline_);
        engine_.write_status(kStateWaiting, 1, 0, 0, 0, 0.0f);
        frames_ = 0;
        last_report_ = backend_.now();

        while (!engine_.stop_requested()) turn();

        stop_capture();
        // The GPU must be finished before the swap chain goes, and the swap chain goes before the
        // window it presents to. The capture is released ahead of the pipeline it was created
        // from.
        pipeline_->wait_idle();
        pipeline_->release_presentation();
        overlay_->destroy();
        engine_.write_status(kStateStandby, 0, 0, 0, 0, 0.0f);
        capture_.reset();
        pipeline_->teardown();
    }

private:
    void hide() {
        if (!shown_) return;
        overlay_->hide();
        shown_ = false;
    }

    // Also works with nothing tracked, as at a stop while waiting for a window: then it just drops
    // the views and hides the overlay if shown.
    void stop_capture() {
        if (tracked_) capture_->stop();
        tracked_ = 0;
        pipeline_->forget_capture_views();
        hide();
    }

    void turn() {
        capture_->pump_messages();
        if (tracked_ && !capture_->window_usable(tracked_)) stop_capture();
        if (!tracked_) {
            WindowId window = capture_->find_game_window();
            if (!window) {
                engine_.write_status(kStateWaiting, 1, 0, 0, 0, 0.0f);
                backend_.sleep(kNoWindowWait);
                return;
            }
            // Unless the capture started, tracked_ stays 0 and the next turn searches again.
            switch (capture_->start(window)) {
                case Capture::Start::NoItem:
                    backend_.sleep(kNoItemWait);
                    return;
                case Capture::Start::TooSmall:
                    backend_.sleep(kNoWindowWait);
                    return;
                case Capture::Start::Started:
                    break;
            }
            tracked_ = window;
        }

        std::optional<Rect> client = capture_->client_rect(tracked_);
        if (!client) {
            stop_capture();
            return;
        }
        // The capture keeps running here, so the overlay can return as soon as the window grows. A
        // client area of 50 x 600 is enough to hide it.
        if (client->width < kMinOverlaySide || client->height < kMinOverlaySide) {
            hide();
            backend_.sleep(kTooSmallWait);
            return;
        }

        WindowId foreground = capture_->foreground_window();
        // The overlay counts as the game, so focus landing on it does not pause the picture.
        if (foreground != tracked_ && foreground != overlay_->id()) {
            hide();
            // Discards the waiting frames, so that resuming does not begin with an old picture.
            while (capture_->next_frame()) {
            }
            engine_.write_status(kStatePaused, 1, 1, client->width, client->height, 0.0f);
            backend_.sleep(kPausedWait);
            return;
        }

        // An unmoved overlay is left alone. A move while visible calls place with show false;
        // after a hide it is true.
        if (!shown_ || placement_ != *client) {
            overlay_->place(*client, !shown_);
            placement_ = *client;
            shown_ = true;
        }

        // Only the newest frame counts; older ones are closed as they are replaced.
        std::unique_ptr<CapturedFrame> frame;
        while (auto next = capture_->next_frame()) frame = std::move(next);
        if (!frame) {
            capture_->wait_for_frame(kFrameWait);
            return;
        }

        Size content = frame->content_size();
        // The window's content changed size, for example from 1280x720 to 1920x1080. The GPU may
        // still be reading textures of the old pool, so it is waited for and the views are dropped
        // before the pool is replaced.
        if (content != capture_->pool_size()) {
            if (content.width >= kMinOverlaySide && content.height >= kMinOverlaySide) {
                pipeline_->wait_idle();
                pipeline_->forget_capture_views();
                capture_->recreate_pool(content);
            }
            return;  // this frame is not shown
        }

        // A copy for each frame lets an update take effect on the next one without holding the
        // engine lock during GPU work.
        KestrelDlss5Config config = engine_.config_copy();
        pipeline_->process(*frame, Size{client->width, client->height}, config);
        frame.reset();
        ++frames_;

        auto now = backend_.now();
        auto elapsed = now - last_report_;
        if (elapsed >= kReportEvery) {
            // Uses the time really elapsed, not the nominal half second: 33 frames in 0.55 s give
            // 60.
            float fps = static_cast<float>(static_cast<double>(frames_) /
                                           std::chrono::duration<double>(elapsed).count());
            last_report_ = now;
            frames_ = 0;
            engine_.write_status(active_state_text(client->width, client->height, pipeline_->render_height(), fps),
                                 1, 1, client->width, client->height, fps);
        }
    }

    Engine& engine_;
    Backend& backend_;
    // Declared in creation order, so a failure releases them in reverse.
    std::unique_ptr<Pipeline> pipeline_;
    std::unique_ptr<OverlayWindow> overlay_;
    std::unique_ptr<Capture> capture_;
    WindowId tracked_ = 0;
    bool shown_ = false;
    Rect placement_;
    std::uint64_t frames_ = 0;
    std::chrono::nanoseconds last_report_{0};
};

}  // namespace

// The rate is rounded to a whole number: 1920, 1080, 540 and 59.6 give "1920x1080 (540p)" and "60
// FPS".
std::string active_state_text(std::int32_t width, std::int32_t height, std::uint32_t render_height, float fps) {
    char text[128];
    std::snprintf(text, sizeof text, "DLSS 5 ACTIVE \u00B7 %dx%d (%up) \u00B7 %.0f FPS", static_cast<int>(width),
                  static_cast<int>(height), static_cast<unsigned>(render_height), static_cast<double>(fps));
    return text;
}

void run_engine_thread(Engine& engine, Backend& backend, const std::u16string& runtime_path,
                       const std::u16string& ngx_data_path) {
    // Everything from the thread settings on runs under one failure handler; a failure to make
    // the settings is reported like any other.
    try {
        backend.enter_thread();
        engine.write_status(kStateInitializing, 1, 0, 0, 0, 0.0f);
        // The session is a temporary, so its objects are gone before leave_thread undoes the
        // thread settings, on failure as well.
        Session(engine, backend).run(runtime_path, ngx_data_path);
    } catch (const EngineError& e) {
        engine.write_error(e.what());
    } catch (const std::bad_alloc&) {
        engine.write_error("bad allocation");
    } catch (...) {
        engine.write_error(kUnexpectedError);
    }
    // Reached even when enter_thread threw, so leave_thread has to cope with settings only partly
    // made. A failure here leaves the published status as it is.
    try {
        backend.leave_thread();
    } catch (...) {
    }
}

}  // namespace kestrel::overlay
