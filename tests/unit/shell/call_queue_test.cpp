// The page's calls: one at a time, in arrival order, also when a command runs a nested loop.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "shell/call_queue.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using shell::CallAnswer;
using shell::CallQueue;

namespace {

// A queue over a registry of four small commands: one that answers, one that runs a nested loop,
// one that returns an error and one that throws. Bodies and answers are logged separately, so a
// test can tell a refused call from one that ran. The queue is built from registry and context and
// so must be declared after them.
struct Fixture {
    app::CommandRegistry registry;
    app::Context context = test::context();
    std::vector<std::string> ran;       // commands in the order their bodies ran
    std::vector<std::string> answered;  // "<id>:<ok>:<text>" in the order answers went out
    CallQueue queue{registry, context};
    std::function<void()> during_modal;

    Fixture() {
        registry.add("note", app::params<std::string>("id"), [this](app::Context&, const std::string& id) -> Result<Json> {
            ran.push_back(id);
            return Json(id);
        });
        registry.add("modal", [this](app::Context&) -> Result<Json> {
            ran.push_back("modal begins");
            // Checked first because calling an empty std::function throws.
            if (during_modal) during_modal();  // what the nested loop of a dialog delivers
            ran.push_back("modal ends");
            return Json(nullptr);
        });
        registry.add("refuse", [](app::Context&) -> Result<Json> {
            return fail("Selected Roblox version directory does not exist.");
        });
        registry.add("throw", [](app::Context&) -> Result<Json> {
            throw std::runtime_error("stray exception");
        });
    }

    void push(const std::string& id, const std::string& cmd, const std::string& args) {
        // The id is captured by value: the answer comes from a later run_next, when the argument
        // of push is gone.
        queue.push(cmd, args, [this, id](CallAnswer a) {
            answered.push_back(id + ":" + (a.ok ? "ok" : "err") + ":" + a.text);
        });
    }
    void note(const std::string& id) { push(id, "note", R"({"id":")" + id + R"("})"); }
    void drain() {
        // run_next does the work and returns false once there is nothing to run, so the body stays
        // empty.
        while (queue.run_next()) {
        }
    }
};

TEST(CallQueue, EightCallsAreAnsweredInTheOrderSent) {
    Fixture f;
    for (int i = 1; i <= 8; ++i) f.note(std::to_string(i));
    // Pushing only stores a call; none has run yet.
    EXPECT_EQ(f.queue.waiting(), 8u);
    f.drain();
    EXPECT_EQ(f.ran, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
    ASSERT_EQ(f.answered.size(), 8u);
    // An answer is JSON text, so the string 1 comes back with its quotes.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(f.answered[i], std::to_string(i + 1) + ":ok:\"" + std::to_string(i + 1) + "\"");
}

TEST(CallQueue, CallArrivingDuringANestedLoopWaitsForTheRunningOne) {
    Fixture f;
    f.during_modal = [&f] {
        f.note("late");
        f.queue.run_next();  // what the nested loop's idle turn tries: nothing may run now
        EXPECT_EQ(f.ran.back(), "modal begins");
        EXPECT_TRUE(f.queue.busy());
        // The two are "queued before" and "late"; the running modal call is no longer counted as
        // waiting.
        EXPECT_EQ(f.queue.waiting(), 2u);
    };
    f.push("m", "modal", "{}");
    f.note("queued before");
    f.drain();
    // "late" arrived while modal was running but still goes behind the call that was queued
    // earlier.
    EXPECT_EQ(f.ran, (std::vector<std::string>{"modal begins", "modal ends", "queued before", "late"}));
    EXPECT_EQ(f.answered, (std::vector<std::string>{"m:ok:null", "queued before:ok:\"queued before\"", "late:ok:\"late\""}));
    EXPECT_FALSE(f.queue.busy());
}

TEST(CallQueue, ErrorsTravelUnchangedAndDoNotStopTheQueue) {
    Fixture f;
    f.push("a", "refuse", "{}");
    f.push("b", "no_such_command", "{}");
    // The id is a number where the command takes a string; the next call has arguments that are
    // not JSON at all.
    f.push("c", "note", "{\"id\":1}");
    f.push("d", "note", "{not json");
    f.push("e", "throw", "{}");
    f.note("f");
    f.drain();
    ASSERT_EQ(f.answered.size(), 6u);
    EXPECT_EQ(f.answered[0], "a:err:Selected Roblox version directory does not exist.");
    EXPECT_TRUE(f.answered[1].starts_with("b:err:")) << f.answered[1];
    EXPECT_TRUE(f.answered[2].starts_with("c:err:")) << f.answered[2];
    EXPECT_TRUE(f.answered[3].starts_with("d:err:")) << f.answered[3];
    // The exception becomes an error answer with its own text, and the queue goes on to f.
    EXPECT_EQ(f.answered[4], "e:err:stray exception");
    EXPECT_EQ(f.answered[5], "f:ok:\"f\"");
    // Neither bad call reached the body of note, which would have logged its id.
    EXPECT_EQ(f.ran, (std::vector<std::string>{"f"}));
}

}  // namespace
