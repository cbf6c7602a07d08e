// The engine thread's setup, frame loop and teardown, driven by a scripted platform with a
// virtual clock (sleeps and waits only move the clock).
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "overlay/engine_thread.hpp"

using namespace kestrel;
using namespace kestrel::overlay;
using namespace std::chrono_literals;

namespace {

// Three distinct ids, so a test can tell focus on the game, on the engine's own overlay and on
// some unrelated window apart.
constexpr WindowId kGame = 7;
constexpr WindowId kOverlay = 99;
constexpr WindowId kOther = 42;

// What the fakes see and do; the test's script changes it at the start of every turn.
struct World {
    // Calls, waits and destructions in the order they happened; the tests check sequences and
    // counts against it.
    std::vector<std::string> log;
    // Moved only by sleep(), wait_for_frame() and process(), so the frame rates come out the same
    // on every machine.
    std::chrono::nanoseconds clock{1'000'000'000};
    // The turn about to run, counted from 0. It goes up after the script has been called, so a
    // script sees 0 on its first call.
    int turn = 0;
    std::function<void(World&)> script;
    Engine* engine = nullptr;

    WindowId game = 0;
    bool usable = true;
    Rect client{100, 50, 1920, 1080};
    WindowId foreground = kGame;
    Capture::Start start_result = Capture::Start::Started;
    // Follows the last successful start or re-creation. A frame of another size is what makes the
    // engine re-create the pool.
    Size pool;
    std::deque<Size> frames;  // arrive with the next turn
    std::chrono::milliseconds frame_time = 16ms;
    std::uint32_t render_height = 540;

    // Failure injection: the named step throws this.
    std::string fail_at;
    std::function<void()> failure;

    // Logs before it throws, so a failed step is still visible in the log. An empty fail_at
    // matches no step. Destructors, sleeps and frame waits write to the log directly and so cannot
    // be made to fail.
    void step(const std::string& what) {
        log.push_back(what);
        if (what == fail_at && failure) failure();
    }
    KestrelDlss5Status status() const {
        KestrelDlss5Status s{};
        engine->get_status(&s);
        return s;
    }
};

struct FakeFrame final : CapturedFrame {
    World& w;
    Size size;
    FakeFrame(World& world, Size s) : w(world), size(s) {}
    // Shows when the engine lets go of a frame, which matters for the order around a pool
    // re-creation.
    ~FakeFrame() override { w.log.push_back("frame.close"); }
    Size content_size() const override { return size; }
};

struct FakePipeline final : Pipeline {
    World& w;
    explicit FakePipeline(World& world) : w(world) {}
    ~FakePipeline() override { w.log.push_back("pipeline.destroyed"); }
    void setup(const std::u16string&, const std::u16string&) override { w.step("pipeline.setup"); }
    void process(CapturedFrame& f, Size client, const KestrelDlss5Config& c) override {
        w.step("process " + std::to_string(f.content_size().width) + "x" + std::to_string(f.content_size().height) +
               " client " + std::to_string(client.width) + "x" + std::to_string(client.height) + " passes " +
               std::to_string(c.passCount));
        // Each processed frame costs frame_time, which alone sets the measured rate while frames
        // keep coming. A process step that throws costs nothing.
        w.clock += w.frame_time;
    }
    std::uint32_t render_height() const override { return w.render_height; }
    void wait_idle() override { w.step("pipeline.wait_idle"); }
    void forget_capture_views() override { w.step("pipeline.forget_views"); }
    void release_presentation() override { w.step("pipeline.release_presentation"); }
    void teardown() override { w.step("pipeline.teardown"); }
};

struct FakeOverlay final : OverlayWindow {
    World& w;
    explicit FakeOverlay(World& world) : w(world) {}
    // Separate from the "overlay.destroy" entry: destroy() ends the window, while this marks the
    // end of the object, which comes later in the teardown.
    ~FakeOverlay() override { w.log.push_back("overlay.destroyed"); }
    WindowId id() const override { return kOverlay; }
    void hide() override { w.step("overlay.hide"); }
    void place(const Rect& r, bool show) override {
        // The " show" suffix tells a placement that makes the overlay visible from one that only
        // moves it.
        w.step("overlay.place " + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) +
               "x" + std::to_string(r.height) + (show ? " show" : ""));
    }
    void destroy() override { w.step("overlay.destroy"); }
};

struct FakeCapture final : Capture {
    World& w;
    explicit FakeCapture(World& world) : w(world) {}
    ~FakeCapture() override { w.log.push_back("capture.destroyed"); }
    WindowId find_game_window() override { return w.game; }
    bool window_usable(WindowId) override { return w.usable; }
    std::optional<Rect> client_rect(WindowId) override { return w.client; }
    WindowId foreground_window() override { return w.foreground; }
    // The hook for the scripts. The engine pumps messages at the start of each turn, before it
    // asks about windows or frames, so what a script changes already holds for the same turn.
    void pump_messages() override {
        if (w.script) w.script(w);
        ++w.turn;
    }
    Start start(WindowId window) override {
        w.step("capture.start " + std::to_string(window));
        // The pool takes the client size only when the capture has started; a refused start leaves
        // it as it was.
        if (w.start_result == Start::Started) w.pool = Size{w.client.width, w.client.height};
        return w.start_result;
    }
    void stop() override { w.step("capture.stop"); }
    Size pool_size() const override { return w.pool; }
    void recreate_pool(Size s) override {
        w.step("capture.recreate " + std::to_string(s.width) + "x" + std::to_string(s.height));
        w.pool = s;
    }
    // Hands out the oldest frame first and null when none is left. To get the newest, the engine
    // has to keep asking until it sees null.
    std::unique_ptr<CapturedFrame> next_frame() override {
        if (w.frames.empty()) return nullptr;
        Size s = w.frames.front();
        w.frames.pop_front();
        return std::make_unique<FakeFrame>(w, s);
    }
    void wait_for_frame(std::chrono::milliseconds limit) override {
        w.log.push_back("wait_frame " + std::to_string(limit.count()));
        // Always takes the full limit, as if no frame came while waiting. New frames appear only
        // through the script of a later turn.
        w.clock += limit;
    }
};

struct FakeBackend final : Backend {
    World& w;
    explicit FakeBackend(World& world) : w(world) {}
    void enter_thread() override { w.step("enter_thread"); }
    void leave_thread() override { w.step("leave_thread"); }
    // The step comes before the object is made, so an injected failure here leaves nothing to
    // destroy. The overlay and the capture work the same way.
    std::unique_ptr<Pipeline> create_pipeline() override {
        w.step("create_pipeline");
        return std::make_unique<FakePipeline>(w);
    }
    std::unique_ptr<OverlayWindow> create_overlay(Pipeline&) override {
        w.step("create_overlay");
        return std::make_unique<FakeOverlay>(w);
    }
    std::unique_ptr<Capture> create_capture(Pipeline&) override {
        w.step("create_capture");
        return std::make_unique<FakeCapture>(w);
    }
    void sleep(std::chrono::milliseconds d) override {
        w.log.push_back("sleep " + std::to_string(d.count()));
        w.clock += d;
    }
    std::chrono::nanoseconds now() override { return w.clock; }
};

struct ThreadRun {
    // Declared first and so destroyed last, because the backend and the objects it makes hold
    // references to it.
    World world;
    // Its own body is empty and never started. The engine only carries config, status and stop
    // flag for the body that go() runs directly.
    Engine engine{[](Engine&, const std::u16string&, const std::u16string&) {}};
    FakeBackend backend{world};
    ThreadRun() { world.engine = &engine; }
    // Runs the thread body on this thread; the script asks for the stop (nothing is recorded,
    // so stop() only sets the flag).
    void go() { run_engine_thread(engine, backend, u"runtime", u"ngx_data"); }
    std::size_t count(const std::string& entry) const {
        return static_cast<std::size_t>(std::count(world.log.begin(), world.log.end(), entry));
    }
    // Gives the log's size when the entry is missing, so check the result before using it as an
    // index.
    std::size_t index_of(const std::string& entry) const {
        auto it = std::find(world.log.begin(), world.log.end(), entry);
        return static_cast<std::size_t>(it - world.log.begin());
    }
};

TEST(EngineThread, FollowsTheGameWindowThroughItsStates) {
    ThreadRun run;
    std::vector<std::string> seen;  // status text at the start of each turn
    KestrelDlss5Status paused{}, active{};
    // Reads the status before changing anything, so each turn sees what the turn before it left
    // behind.
    run.world.script = [&](World& w) {
        KestrelDlss5Status s = w.status();
        seen.push_back(s.stateText);
        switch (w.turn) {
            case 0:
                EXPECT_STREQ(s.stateText, "Waiting for Roblox window\xE2\x80\xA6");
                EXPECT_EQ(s.active, 1);
                break;
            case 2: w.game = kGame; break;  // the game appears
            case 4: w.frames = {{1920, 1080}, {1920, 1080}}; break;  // two frames: only the newer counts
            case 60: w.foreground = kOther; w.frames = {{1920, 1080}}; break;  // clicked away
            case 61: paused = s; break;
            case 62: w.foreground = kOverlay; break;  // back (the overlay counts as the game)
            case 63: w.frames = {{1280, 720}}; break;  // the game was resized
            case 64: w.client = {100, 50, 1280, 720}; w.frames = {{1280, 720}}; break;
            case 65: w.client = {100, 50, 60, 720}; break;  // shrunk below 64
            case 66: w.client = {100, 50, 1280, 720}; w.usable = false; w.game = 0; break;  // minimized
            case 67: w.engine->stop(); break;  // this turn still runs; the next sees the flag
            default:
                // One frame a turn for turns 5 to 59. With the one that counts in turn 4 this
                // makes the 56 processed frames expected below; the frame of turn 60 arrives
                // unfocused and must not become a 57th, not even after the return.
                if (w.turn > 4 && w.turn < 60) w.frames = {{1920, 1080}};
                // Read this late so that the first report, still mixed with the search time, has
                // been replaced by a steady one.
                if (w.turn == 59) active = s;
        }
    };
    run.go();
    const auto& log = run.world.log;

    // Setup before the loop, in order.
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 5),
              (std::vector<std::string>{"enter_thread", "create_pipeline", "pipeline.setup", "create_overlay",
                                        "create_capture"}));
    // Searching waits 200 ms per turn; one capture for the whole story.
    EXPECT_EQ(log[5], "sleep 200");
    EXPECT_EQ(run.count("capture.start 7"), 1u);
    EXPECT_EQ(run.count("overlay.place 100,50 1920x1080 show"), 2u);  // first show, and after the pause

    // Active: the frame rate over at least half a second of 16 ms frames (the first report, at
    // 10 FPS, averaged over the search before it).
    EXPECT_EQ(run.count("process 1920x1080 client 1920x1080 passes 1"), 56u);
    // At 16 ms a frame, 32 frames are the first to fill half a second: 32 / 0.512 s = 62.5. The
    // text shows 62 while the fps field keeps the fraction.
    EXPECT_EQ(std::string(active.stateText), "DLSS 5 ACTIVE \xC2\xB7 1920x1080 (540p) \xC2\xB7 62 FPS");
    EXPECT_EQ(active.attached, 1);
    EXPECT_EQ(active.width, 1920);
    EXPECT_NEAR(active.fps, 62.5f, 0.01f);

    // Paused: overlay hidden, waiting frames dropped, client size reported with no frame rate.
    EXPECT_STREQ(paused.stateText, "Paused (Roblox unfocused)");
    EXPECT_EQ(paused.active, 1);
    EXPECT_EQ(paused.attached, 1);
    EXPECT_EQ(paused.width, 1920);
    EXPECT_EQ(paused.height, 1080);
    EXPECT_EQ(paused.fps, 0.0f);
    EXPECT_GE(run.count("sleep 30"), 1u);

    // The resized frame re-creates the pool and is not shown; the next one is.
    std::size_t recreate = run.index_of("capture.recreate 1280x720");
    // The entry must exist before its neighbours are read, since index_of() answers with the size
    // when it does not.
    ASSERT_LT(recreate, log.size());
    // The wait and the dropping of the views come directly before the pool changes, so neither
    // unfinished work nor a view still refers to the old buffers. The frame that revealed the new
    // size is closed right after, without being processed.
    EXPECT_EQ(log[recreate - 2], "pipeline.wait_idle");
    EXPECT_EQ(log[recreate - 1], "pipeline.forget_views");
    EXPECT_EQ(log[recreate + 1], "frame.close");
    EXPECT_EQ(run.count("process 1280x720 client 1280x720 passes 1"), 1u);
    // Logged without " show": the overlay is already visible and only takes the new size.
    EXPECT_EQ(run.count("overlay.place 100,50 1280x720"), 1u);

    // Too small: hidden, capture kept. Minimized: capture stopped, back to searching.
    EXPECT_EQ(run.count("sleep 40"), 1u);
    EXPECT_EQ(run.count("capture.stop"), 1u);
    EXPECT_EQ(seen.back(), "Waiting for Roblox window\xE2\x80\xA6");

    // Teardown in order, "Standby" last, thread settings undone.
    std::vector<std::string> tail(log.end() - 9, log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"pipeline.forget_views", "pipeline.wait_idle",
                                              "pipeline.release_presentation", "overlay.destroy", "capture.destroyed",
                                              "pipeline.teardown", "overlay.destroyed", "pipeline.destroyed",
                                              "leave_thread"}));
    KestrelDlss5Status end = run.world.status();
    EXPECT_STREQ(end.stateText, "Standby");
    EXPECT_EQ(end.active, 0);
}

// The two refusals wait differently. Turn 0 meets NoItem and sleeps 250 ms; turns 1 and 2 meet
// TooSmall and sleep 200 ms each.
TEST(EngineThread, CaptureThatCannotStartIsRetried) {
    ThreadRun run;
    run.world.game = kGame;
    run.world.start_result = Capture::Start::NoItem;
    run.world.script = [](World& w) {
        if (w.turn == 1) w.start_result = Capture::Start::TooSmall;
        if (w.turn == 2) w.engine->stop();
    };
    run.go();
    EXPECT_EQ(run.count("sleep 250"), 1u);
    EXPECT_EQ(run.count("sleep 200"), 2u);  // the turn that asked for the stop still ran
    EXPECT_EQ(run.count("capture.stop"), 0u);  // nothing was captured
    EXPECT_STREQ(run.world.status().stateText, "Standby");
}

// One injected failure: the log entry at which to throw, what to throw, the error text the status
// must show, and whether a pipeline existed by then and so has to be destroyed.
struct FailureCase {
    const char* step;
    std::function<void()> raise;
    std::string expected_error;
    bool pipeline_made;
};

TEST(EngineThread, AnyFailureEndsWithErrorAndReleasesWhatWasMade) {
    std::string long_message(300, 'x');
    // The cases cover the engine's own error type, a standard exception, a thrown plain number and
    // an empty message, which must still give the state "Error". "bad allocation" is expected as
    // fixed text, although what() of std::bad_alloc differs between standard libraries. The
    // 300-character message is cut to 255.
    const FailureCase cases[] = {
        {"pipeline.setup", [] { throw EngineError("NVIDIA NGX Core not found. Update your GeForce driver."); },
         "NVIDIA NGX Core not found. Update your GeForce driver.", true},
        {"pipeline.setup", [&] { throw EngineError(long_message); }, long_message.substr(0, 255), true},
        {"create_overlay", [] { throw std::bad_alloc(); }, "bad allocation", true},
        {"create_capture", [] { throw 0x80004005u; }, "Unexpected DLSS 5 GPU runtime error.", true},
        {"enter_thread", [] { throw EngineError("CoInitializeEx failed (0x80010106)"); },
         "CoInitializeEx failed (0x80010106)", false},
        {"create_pipeline", [] { throw EngineError(""); }, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step + (" -> " + c.expected_error.substr(0, 40)));
        // A fresh run for each case, so that log entries and status of one failure cannot satisfy
        // the checks of the next.
        ThreadRun run;
        run.world.fail_at = c.step;
        run.world.failure = c.raise;
        run.go();
        KestrelDlss5Status s = run.world.status();
        EXPECT_STREQ(s.stateText, "Error");
        EXPECT_EQ(std::string(s.lastError), c.expected_error);
        // One sum stands for four checks: it is zero when all of them are, as none of these fields
        // is expected to be negative.
        EXPECT_EQ(s.active + s.attached + s.width + s.height, 0);
        EXPECT_EQ(s.fps, 0.0f);
        EXPECT_EQ(run.count("pipeline.destroyed"), c.pipeline_made ? 1u : 0u);
        // Holds even for the case where enter_thread itself failed.
        EXPECT_EQ(run.world.log.back(), "leave_thread");
    }
}

TEST(EngineThread, ProcessingUsesTheConfigOfTheMoment) {
    ThreadRun run;
    run.world.game = kGame;
    run.world.script = [](World& w) {
        if (w.turn == 1) w.frames = {{1920, 1080}};
        // The update and the next frame fall in the same turn, so the new pass count must already
        // apply to that frame. An engine that read its config once at the start would log 1 pass
        // twice.
        if (w.turn == 2) {
            KestrelDlss5Config c = dlss5_abi::kBuiltInConfig;
            c.passCount = 3;
            w.engine->update(&c);
            w.frames = {{1920, 1080}};
        }
        if (w.turn == 3) w.engine->stop();
    };
    run.go();
    EXPECT_EQ(run.count("process 1920x1080 client 1920x1080 passes 1"), 1u);
    EXPECT_EQ(run.count("process 1920x1080 client 1920x1080 passes 3"), 1u);
}

TEST(EngineThread, FrameRateAfterAPauseAveragesOverIt) {
    ThreadRun run;
    run.world.game = kGame;
    run.world.frame_time = 100ms;
    std::vector<std::string> reports;
    run.world.script = [&](World& w) {
        std::string text = w.status().stateText;
        // The status is read every turn but changes only with a report, so a text equal to the
        // last one is skipped. Paused texts do not match the prefix.
        if (text.starts_with("DLSS 5 ACTIVE") && (reports.empty() || reports.back() != text)) reports.push_back(text);
        if (w.turn < 5) w.frames = {{1920, 1080}};  // five frames, 100 ms each: 10 FPS
        if (w.turn >= 5 && w.turn < 15) w.foreground = kOther;  // ten paused turns of 30 ms
        if (w.turn >= 15) {
            w.foreground = kGame;
            w.frames = {{1920, 1080}};
        }
        if (w.turn == 18) w.engine->stop();
    };
    run.go();
    // After the pause, two frames complete half a second counted from the last report: the
    // pause is part of the average.
    EXPECT_EQ(reports, (std::vector<std::string>{"DLSS 5 ACTIVE \xC2\xB7 1920x1080 (540p) \xC2\xB7 10 FPS",
                                                 "DLSS 5 ACTIVE \xC2\xB7 1920x1080 (540p) \xC2\xB7 4 FPS"}));
    EXPECT_EQ(run.count("sleep 30"), 10u);
}

TEST(EngineThread, StopWhileSearchingEndsWithinOneWait) {
    ThreadRun run;
    std::chrono::nanoseconds asked{0};
    run.world.script = [&](World& w) {
        if (w.turn == 3) {
            w.engine->stop();
            // Taken before the turn goes on to its sleep, so the difference below includes that
            // one wait.
            asked = w.clock;
        }
    };
    run.go();
    EXPECT_STREQ(run.world.status().stateText, "Standby");
    // The turn that saw the request still waits its 200 ms; nothing after it waits.
    EXPECT_LE(run.world.clock - asked, std::chrono::nanoseconds(200ms));
    // Turns 0 to 3 sleep once each, the last of them being the turn that asked for the stop.
    EXPECT_EQ(run.count("sleep 200"), 4u);
}

TEST(EngineThread, ActiveTextFormat) {
    // The height in brackets is the render height, not the window's, and the rate is rounded to a
    // whole number: 143.6 gives 144.
    EXPECT_EQ(active_state_text(2560, 1440, 720, 143.6f), "DLSS 5 ACTIVE \xC2\xB7 2560x1440 (720p) \xC2\xB7 144 FPS");
}

}  // namespace
