// Pill mode against a window that behaves like a real one: it has a scale factor, a screen to
// centre on, and a maximised state that unmaximising leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/window_commands.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using app::WindowPoint;
using app::WindowSize;

namespace {

// Every setter writes a line to the log and then changes the state. The tests compare the log
// where the order of calls matters and the fields where only the outcome does. Sizes given as
// logical are multiplied by the scale, while physical ones are stored as they come.
class FakeWindow final : public app::WindowControl {
public:
    explicit FakeWindow(double scale = 1.0) : scale_(scale) {}

    // Physical geometry and state.
    std::int32_t x = 100, y = 80;
    std::uint32_t width = 1040, height = 660;
    bool maximized = false, resizable = true, on_top = false;
    // Only stored: the fake does not hold a new size to this minimum, so the order of the calls
    // has to be checked through the log.
    std::uint32_t min_w = 880, min_h = 580;  // logical
    // Makes outer_position() report nothing while outer_size() still answers, so a test can have
    // just half of the bounds readable.
    bool fail_position = false;
    std::uint32_t screen_w = 1920, screen_h = 1080;  // physical
    std::vector<std::string> log;

    std::optional<WindowPoint> outer_position() override {
        if (fail_position) return std::nullopt;
        return WindowPoint{x, y};
    }
    std::optional<WindowSize> outer_size() override { return WindowSize{width, height}; }
    bool is_maximized() override { return maximized; }
    // Leaves position and size as they are, so a maximised window keeps its full bounds in this
    // fake.
    void unmaximize() override {
        log.push_back("unmaximize");
        maximized = false;
    }
    void set_min_size_logical(std::uint32_t w, std::uint32_t h) override {
        log.push_back("min " + std::to_string(w) + "x" + std::to_string(h));
        min_w = w;
        min_h = h;
    }
    void set_resizable(bool r) override {
        log.push_back(r ? "resizable" : "fixed");
        resizable = r;
    }
    void set_size_logical(std::uint32_t w, std::uint32_t h) override {
        log.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
        width = phys(w);
        height = phys(h);
    }
    void set_size_physical(std::uint32_t w, std::uint32_t h) override {
        log.push_back("psize " + std::to_string(w) + "x" + std::to_string(h));
        width = w;
        height = h;
    }
    void set_position_physical(std::int32_t px, std::int32_t py) override {
        log.push_back("pos " + std::to_string(px) + "," + std::to_string(py));
        x = px;
        y = py;
    }
    void set_always_on_top(bool top) override {
        log.push_back(top ? "top" : "not top");
        on_top = top;
    }
    // Uses the size at the time of the call, so a new size must be set first. The subtraction is
    // unsigned and needs a window no larger than the screen.
    void center() override {
        log.push_back("center");
        x = static_cast<std::int32_t>((screen_w - width) / 2);
        y = static_cast<std::int32_t>((screen_h - height) / 2);
    }

private:
    // Rounds to the nearest pixel: at scale 1.5, a logical 312 becomes 468.
    std::uint32_t phys(std::uint32_t logical) const {
        return static_cast<std::uint32_t>(std::lround(logical * scale_));
    }
    double scale_;
};

TEST(PillMode, EnteringSavesBoundsAndShrinksInPlace) {
    FakeWindow w;
    app::SavedWindowBounds saved;
    EXPECT_TRUE(app::set_pill_mode(w, saved, true));
    // The minimum is lowered before the size is set, since 312x48 is below the usual 880x580. No
    // position is set, so the pill appears at the window's old top left corner.
    EXPECT_EQ(w.log, (std::vector<std::string>{"min 240x44", "fixed", "size 312x48", "top"}));
    EXPECT_EQ(w.x, 100);
    EXPECT_EQ(w.y, 80);
    EXPECT_EQ(w.width, 312u);
    EXPECT_EQ(w.height, 48u);
    EXPECT_FALSE(w.resizable);
    EXPECT_TRUE(w.on_top);

    // Meanwhile the pill is dragged elsewhere; leaving goes back to the saved place.
    w.x = 5;
    w.y = 6;
    w.log.clear();
    EXPECT_FALSE(app::set_pill_mode(w, saved, false));
    // The size comes back as "psize", in physical pixels as it was read, and the position follows.
    // The minimum is raised again before the size is restored.
    EXPECT_EQ(w.log, (std::vector<std::string>{"not top", "resizable", "min 880x580", "psize 1040x660", "pos 100,80"}));
    EXPECT_EQ(w.min_w, 880u);
    EXPECT_EQ(w.min_h, 580u);
    EXPECT_FALSE(w.on_top);
}

TEST(PillMode, LeavingWithoutSavedBoundsCentresTheDefaultSize) {
    // Never entered, and a second leave after a proper round trip: both centre 1040 x 660.
    FakeWindow w;
    w.width = 500;
    w.height = 400;
    app::SavedWindowBounds saved;
    EXPECT_FALSE(app::set_pill_mode(w, saved, false));
    // With no saved bounds, the default size is set before centring, which gives (1920 - 1040) / 2
    // = 440 and (1080 - 660) / 2 = 210.
    EXPECT_EQ(w.log.back(), "center");
    EXPECT_EQ(w.width, 1040u);
    EXPECT_EQ(w.height, 660u);
    EXPECT_EQ(w.x, (1920 - 1040) / 2);
    EXPECT_EQ(w.y, (1080 - 660) / 2);

    // Leaving uses up the saved bounds, so the next leave finds none and falls back to the
    // default.
    app::set_pill_mode(w, saved, true);
    app::set_pill_mode(w, saved, false);
    w.x = w.y = 0;
    w.log.clear();
    app::set_pill_mode(w, saved, false);
    // The default is a logical size, hence "size" and not "psize": it grows with the display's
    // scale, unlike restored bounds.
    EXPECT_EQ(w.log, (std::vector<std::string>{"not top", "resizable", "min 880x580", "size 1040x660", "center"}));
}

TEST(PillMode, MaximisedWindowIsRestoredToItsMaximisedBoundsUnmaximised) {
    FakeWindow w;
    w.maximized = true;
    w.x = 0;
    w.y = 0;
    w.width = 1920;
    w.height = 1040;
    app::SavedWindowBounds saved;
    app::set_pill_mode(w, saved, true);
    // Unmaximising comes before every other change to the window.
    EXPECT_EQ(w.log.front(), "unmaximize");
    EXPECT_FALSE(w.maximized);
    app::set_pill_mode(w, saved, false);
    // The maximised state itself is not brought back: the window gets its old 1920x1040 at 0,0 as
    // an ordinary window.
    EXPECT_FALSE(w.maximized);
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.y, 0);
    EXPECT_EQ(w.width, 1920u);
    EXPECT_EQ(w.height, 1040u);
}

TEST(PillMode, ScaledDisplayUsesLogicalPillAndPhysicalRestore) {
    FakeWindow w(1.5);
    w.width = 1560;  // 1040 x 660 logical at 150 %
    w.height = 990;
    w.x = -300;      // a monitor left of the primary one
    w.y = 40;
    app::SavedWindowBounds saved;
    app::set_pill_mode(w, saved, true);
    // The pill is given in logical units: 312 * 1.5 = 468 and 48 * 1.5 = 72.
    EXPECT_EQ(w.width, 468u);
    EXPECT_EQ(w.height, 72u);
    app::set_pill_mode(w, saved, false);
    // Restoring must not scale again: 1560 taken as a logical width would become 2340. The
    // negative x also has to survive the round trip, so positions are signed.
    EXPECT_EQ(w.width, 1560u);
    EXPECT_EQ(w.height, 990u);
    EXPECT_EQ(w.x, -300);
    EXPECT_EQ(w.y, 40);
}

TEST(PillMode, UnreadablePositionKeepsEarlierBoundsAndEnteringTwiceSavesThePill) {
    FakeWindow w;
    app::SavedWindowBounds saved;
    app::set_pill_mode(w, saved, true);  // saves 100,80 1040x660
    w.fail_position = true;
    // The window is already a pill here, so saving now would store 312x48. With the position
    // unreadable nothing is saved, not even the size, which could still be read.
    app::set_pill_mode(w, saved, true);  // cannot read: the first bounds stay
    w.fail_position = false;
    app::set_pill_mode(w, saved, false);
    EXPECT_EQ(w.width, 1040u);
    EXPECT_EQ(w.x, 100);

    // Entering twice in a row: the second entry saves the pill's own bounds.
    app::set_pill_mode(w, saved, true);
    // Moving the pill between the two entries shows which bounds were kept: 7 comes from the
    // second entry, while 100 would be left from the first.
    w.x = 7;
    app::set_pill_mode(w, saved, true);
    app::set_pill_mode(w, saved, false);
    EXPECT_EQ(w.width, 312u);
    EXPECT_EQ(w.height, 48u);
    EXPECT_EQ(w.x, 7);
    // Only the bounds are the pill's: the window can be resized again and has its usual minimum
    // back, so the user can enlarge it.
    EXPECT_TRUE(w.resizable);
    EXPECT_EQ(w.min_w, 880u);
}

TEST(PillMode, CommandAnswersItsArgumentAndNeedsAWindow) {
    FakeWindow w;
    app::Context ctx = test::context();
    ctx.window = &w;
    auto entered = test::call("set_pill_mode", R"({"enabled":true})", &ctx);
    ASSERT_TRUE(entered) << entered.error();
    // The answer repeats the enabled flag: true on entering and false on leaving.
    EXPECT_EQ(*entered, Json(true));
    auto left = test::call("set_pill_mode", R"({"enabled":false})", &ctx);
    ASSERT_TRUE(left) << left.error();
    EXPECT_EQ(*left, Json(false));
    // Both calls share one context, and the bounds saved by the first are there for the second to
    // restore.
    EXPECT_EQ(w.width, 1040u);
    EXPECT_EQ(w.x, 100);

    // A context from the test helper has no window set, and the command then answers with an error
    // that mentions it.
    app::Context no_window = test::context();
    auto refused = test::call("set_pill_mode", R"({"enabled":true})", &no_window);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("window"), std::string::npos);

    w.log.clear();
    // The key is misspelt. The call must fail before it reaches the window, which the freshly
    // cleared log shows.
    EXPECT_FALSE(test::call("set_pill_mode", R"({"enable":true})", &ctx));
    EXPECT_TRUE(w.log.empty());
}

}  // namespace
