// The text-message page channel of the Windows web view, against a fake web view: what the page
// sends, what it gets back, and the order calls run in.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "shell/page_bridge.hpp"
#include "shell/page_files.hpp"
#include "support/test_support.hpp"

using namespace kestrel;
using shell::ResizeEdge;
using shell::WindowRequest;

namespace {

// The address send() passes by default. Fixture builds its bridge with the same origin, so
// messages carrying it are taken as the page's own.
const std::string kSource = std::string(shell::kSecurePageOrigin) + "/index.html";

// Builds the four parts of a call: the word invoke, the id, the command as a JSON string, then the
// arguments. Encoding the command keeps a line break inside a name from ending the third line
// early. The arguments go in untouched, which lets a test send text that is not JSON.
std::string invoke_text(int id, std::string_view command, std::string_view args) {
    std::string name;
    append_json_string(name, command);
    return "invoke\n" + std::to_string(id) + "\n" + name + "\n" + std::string(args);
}

// Stands in for the web view: keeps what the program posts to the page, and the turns the
// bridge asks of the window's loop until the test runs them.
class FakeWebView final : public shell::PagePort {
public:
    std::vector<std::string> posted;
    std::vector<shell::WindowMessage> requests;
    // Only counted, never acted on here, so a test can tell what ran inside receive() from what
    // ran in a later turn.
    int turns_waiting = 0;

    void post_json(const std::string& json) override { posted.push_back(json); }
    void request_turn() override { ++turns_waiting; }
    void window_request(const shell::WindowMessage& request) override { requests.push_back(request); }
};

// What the page would see of one posted answer.
struct PageAnswer {
    // Stays 0 when the answer has no readable id. The parser refuses 0 as a call id, so it cannot
    // be mistaken for a real call.
    std::uint64_t id = 0;
    bool ok = false;
    Json result;
    std::string error;
};

// Reads leniently: a field that is missing or of the wrong type keeps its default, and the
// caller's own checks then fail on it. Text that is not JSON fails the test here as well.
PageAnswer read_answer(const std::string& json) {
    auto parsed = parse_json(json);
    // The output is cut to 200 characters because one test posts an answer of 24 MiB.
    EXPECT_TRUE(parsed) << json.substr(0, 200);
    PageAnswer a;
    if (!parsed || !parsed->is_object()) return a;
    if (const Json* id = parsed->find("id")) a.id = id->to_uint64().value_or(0);
    if (const Json* ok = parsed->find("ok")) a.ok = ok->is_bool() && ok->as_bool();
    if (const Json* r = parsed->find("result")) a.result = *r;
    if (const Json* e = parsed->find("error"); e && e->is_string()) a.error = e->as_string();
    return a;
}

// Members are built in the order they are declared: the queue needs the registry and context, and
// the bridge needs the queue and view. The note and modal handlers capture this, so a Fixture must
// stay where it was built.
struct Fixture {
    app::CommandRegistry registry;
    app::Context context = test::context();
    shell::CallQueue queue{registry, context};
    FakeWebView view;
    shell::PageBridge bridge{queue, view, shell::kSecurePageOrigin};
    std::vector<std::string> ran;
    std::function<void()> during_modal;

    Fixture() {
        // Records the call and echoes its argument, so one command shows both the order of running
        // and which answer belongs to which call.
        registry.add("note", app::params<std::string>("id"), [this](app::Context&, const std::string& id) -> Result<Json> {
            ran.push_back(id);
            return Json(id);
        });
        // Fails with exactly the text it was given, which lets a test follow an error string
        // through to the page.
        registry.add("refuse", app::params<std::string>("text"),
                     [](app::Context&, const std::string& text) -> Result<Json> { return fail(text); });
        // Fills the text with 'A' and puts a letter at every 4096th byte, cycling through the
        // alphabet, so a lost or shifted block shows. Byte 0 is 'a', byte 4096 is 'b', and byte
        // 4096 * 26 is 'a' again.
        registry.add("big", app::params<std::uint32_t>("size"), [](app::Context&, std::uint32_t size) -> Result<Json> {
            std::string text(size, 'A');
            for (std::size_t i = 0; i < text.size(); i += 4096) text[i] = static_cast<char>('a' + (i / 4096) % 26);
            return Json(std::move(text));
        });
        // Stands for a command that opens a dialog: during_modal plays the dialog's own message
        // loop while the command is still on the stack.
        registry.add("modal", [this](app::Context&) -> Result<Json> {
            ran.push_back("modal begins");
            if (during_modal) during_modal();
            ran.push_back("modal ends");
            return Json(nullptr);
        });
    }

    void send(std::string_view text, const std::string& source = kSource) { bridge.receive(source, text); }
    // The text is pasted into the JSON unescaped, so it must hold no quote, backslash or control
    // character.
    void note(int id, const std::string& text) { send(invoke_text(id, "note", R"({"id":")" + text + R"("})")); }
    // What the window's loop does: one turn per request, until none is left.
    void pump() {
        // The turn is taken off the count before it runs. A nested pump() inside a command then
        // sees only turns asked for since, not the one still running.
        while (view.turns_waiting > 0) {
            --view.turns_waiting;
            bridge.run_turn();
        }
    }
};

TEST(PageBridge, ReadsThePageMessages) {
    struct Invoke {
        std::string text;
        std::uint64_t id;
        std::string command, args;
    };
    const Invoke invokes[] = {
        {"invoke\n7\n\"list_mods\"\n{}", 7, "list_mods", "{}"},
        // The arguments are everything after the third line break, line breaks and all.
        {"invoke\n8\n\"save\"\n{\"a\":\n\"x\\ny\"}", 8, "save", "{\"a\":\n\"x\\ny\"}"},
        // A command name with a line break in it arrives whole (and is then unknown).
        {"invoke\n9\n\"a\\nb\"\n{}", 9, "a\nb", "{}"},
        {"invoke\n9007199254740991\n\"x\"\n", 9007199254740991u, "x", ""},
    };
    // The largest id accepted is 2^53 - 1, the top of the range in which a JavaScript number holds
    // every integer exactly. Empty arguments parse too, as long as the third line break is there.
    for (const auto& c : invokes) {
        SCOPED_TRACE(c.text);
        auto message = shell::parse_page_message(c.text);
        ASSERT_TRUE(message.has_value());
        auto* call = std::get_if<shell::InvokeMessage>(&*message);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->id, c.id);
        EXPECT_EQ(call->command, c.command);
        EXPECT_EQ(call->args_json, c.args);
    }

    // A call whose id is readable but nothing else is answered with an error.
    for (const char* text : {"invoke\n3\nlist_mods\n{}", "invoke\n3\n\"list_mods\"", "invoke\n3\n42\n{}"}) {
        SCOPED_TRACE(text);
        auto message = shell::parse_page_message(text);
        ASSERT_TRUE(message.has_value());
        // The three texts fail for different reasons: a name without quotes, no third line break,
        // and a name that is JSON but no string. The id survives in each, so the page can be told
        // which call failed.
        auto* broken = std::get_if<shell::BrokenInvoke>(&*message);
        ASSERT_NE(broken, nullptr);
        EXPECT_EQ(broken->id, 3u);
    }

    // The edge is None for every request but StartResizing, which takes it from a third line: "se"
    // gives BottomRight and "w" gives Left.
    struct Window {
        std::string text;
        WindowRequest request;
        ResizeEdge edge;
    };
    const Window windows[] = {
        {"window\nminimize", WindowRequest::Minimize, ResizeEdge::None},
        {"window\nmaximize", WindowRequest::Maximize, ResizeEdge::None},
        {"window\nunmaximize", WindowRequest::Unmaximize, ResizeEdge::None},
        {"window\ntoggleMaximize", WindowRequest::ToggleMaximize, ResizeEdge::None},
        {"window\nclose", WindowRequest::Close, ResizeEdge::None},
        {"window\nstartDragging", WindowRequest::StartDragging, ResizeEdge::None},
        {"window\nstartResizing\nse", WindowRequest::StartResizing, ResizeEdge::BottomRight},
        {"window\nstartResizing\nw", WindowRequest::StartResizing, ResizeEdge::Left},
    };
    for (const auto& c : windows) {
        SCOPED_TRACE(c.text);
        auto message = shell::parse_page_message(c.text);
        ASSERT_TRUE(message.has_value());
        auto* window = std::get_if<shell::WindowMessage>(&*message);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->request, c.request);
        EXPECT_EQ(window->edge, c.edge);
    }

    // No message of the page at all: dropped without an answer.
    for (const char* text : {"invoke\n0\n\"x\"\n{}", "invoke\n-1\n\"x\"\n{}", "invoke\n9007199254740992\n\"x\"\n{}",
                             "invoke\n1x\n\"x\"\n{}", "invoke\n", "window\nstartResizing",
                             "window\nstartResizing\nsideways", "window\nexplode", "window", "",
                             "{\"kind\":\"invoke\"}"}) {
        // An id must be plain digits from 1 to 2^53 - 1; without one there is no call to answer. A
        // resize without a known edge is dropped as well, not started with None.
        EXPECT_FALSE(shell::parse_page_message(text).has_value()) << text;
    }
}

TEST(PageBridge, EightCallsAreAnsweredInTheOrderSentEachAfterThePreviousFinished) {
    Fixture f;
    for (int i = 1; i <= 8; ++i) f.note(i, "call " + std::to_string(i));
    // Nothing runs inside the web view's message handler: one turn is asked of the loop.
    EXPECT_TRUE(f.ran.empty());
    // Eight messages lead to one request, so the bridge does not ask again while a turn is
    // outstanding.
    EXPECT_EQ(f.view.turns_waiting, 1);
    f.pump();
    ASSERT_EQ(f.ran.size(), 8u);
    ASSERT_EQ(f.view.posted.size(), 8u);
    // Index i holds call i + 1 in both lists, so the order of running and the order of answering
    // are checked together.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(f.ran[i], "call " + std::to_string(i + 1));
        PageAnswer a = read_answer(f.view.posted[i]);
        EXPECT_EQ(a.id, static_cast<std::uint64_t>(i + 1));
        EXPECT_TRUE(a.ok);
        EXPECT_EQ(a.result, Json("call " + std::to_string(i + 1)));
    }
}

TEST(PageBridge, ErrorStringsReachThePageExactly) {
    const std::string texts[] = {
        "Selected Roblox version directory does not exist.",
        "ClientAppSettings.json root must be a JSON object",
        "Failed saving settings: Access is denied. (os error 5)",
        "quotes \" and \\ backslashes, a\nline break, a tab\t, \xE2\x80\xA6 and \xC2\xB7 and \xE2\x88\x92",
        "",
    };
    Fixture f;
    int id = 0;
    for (const auto& text : texts) {
        std::string args = "{\"text\":";
        append_json_string(args, text);
        args += "}";
        f.send(invoke_text(++id, "refuse", args));
    }
    // Three calls that fail before any handler runs: an unknown command, a number where a string
    // is wanted, and arguments that are not JSON.
    f.send(invoke_text(++id, "no_such_command", "{}"));
    f.send(invoke_text(++id, "note", "{\"id\":1}"));
    f.send(invoke_text(++id, "note", "{not json"));
    f.pump();
    ASSERT_EQ(f.view.posted.size(), std::size(texts) + 3);
    // Ids started at 1, so answer i belongs to id i + 1. The empty text matters too: the call must
    // still count as failed, with nothing put in place of the message.
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        PageAnswer a = read_answer(f.view.posted[i]);
        EXPECT_EQ(a.id, i + 1);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.error, texts[i]);
    }
    // Only the presence of a message is checked for these three, so their wording can change
    // without breaking this test.
    for (std::size_t i = std::size(texts); i < f.view.posted.size(); ++i) {
        PageAnswer a = read_answer(f.view.posted[i]);
        EXPECT_FALSE(a.ok) << f.view.posted[i];
        EXPECT_FALSE(a.error.empty()) << f.view.posted[i];
    }
    // Both bad calls to note were refused before its handler, which would have recorded them.
    EXPECT_TRUE(f.ran.empty());
}

TEST(PageBridge, LargeAnswersAndArgumentsTravelWhole) {
    // 24 MiB, or 25165824 bytes: exactly 6144 blocks of 4096, so the last byte falls between
    // markers and is a plain 'A'.
    constexpr std::uint32_t kSize = 24u << 20;
    Fixture f;
    f.send(invoke_text(1, "big", "{\"size\":" + std::to_string(kSize) + "}"));
    std::string big_arg(kSize, 'b');
    f.send(invoke_text(2, "note", "{\"id\":\"" + big_arg + "\"}"));
    f.pump();
    ASSERT_EQ(f.view.posted.size(), 2u);
    PageAnswer a = read_answer(f.view.posted[0]);
    ASSERT_TRUE(a.ok);
    ASSERT_TRUE(a.result.is_string());
    const std::string& text = a.result.as_string();
    ASSERT_EQ(text.size(), kSize);
    EXPECT_EQ(text[0], 'a');
    // Block 27 carries letter 27 % 26 = 1, which is 'b'. A text cut or shifted on the way would
    // very likely show something else here.
    EXPECT_EQ(text[4096 * 27], 'b');
    EXPECT_EQ(text.back(), 'A');
    // The big command records nothing, so the single entry is the argument of note, compared over
    // its full length.
    ASSERT_EQ(f.ran.size(), 1u);
    EXPECT_EQ(f.ran[0], big_arg);
}

TEST(PageBridge, ACallArrivingWhileACommandRunsANestedLoopWaitsForIt) {
    Fixture f;
    // Runs inside the modal command, while call 2 is already queued and call 1 has no answer yet.
    f.during_modal = [&f] {
        // The dialog's own loop delivers a page message and the turn it asked for.
        f.note(3, "late");
        f.pump();
        // The nested pump ran neither call 2 nor call 3. Nothing is posted either, because the
        // modal command's own answer needs its result first.
        EXPECT_EQ(f.ran.back(), "modal begins");
        EXPECT_TRUE(f.view.posted.empty());
    };
    f.send(invoke_text(1, "modal", "{}"));
    f.note(2, "queued before");
    f.pump();
    // Once the command returns, the waiting calls run in the order they arrived: call 2 was queued
    // before the dialog's call 3.
    EXPECT_EQ(f.ran, (std::vector<std::string>{"modal begins", "modal ends", "queued before", "late"}));
    ASSERT_EQ(f.view.posted.size(), 3u);
    EXPECT_EQ(read_answer(f.view.posted[0]).id, 1u);
    EXPECT_EQ(read_answer(f.view.posted[1]).id, 2u);
    EXPECT_EQ(read_answer(f.view.posted[2]).id, 3u);
}

// The poll sends its calls in one message; each is answered in its place in one answer, and runs
// in turn with whatever else the page sent.
TEST(PageBridge, AListOfCallsIsAnsweredTogetherInOrder) {
    Fixture f;
    f.note(1, "before");
    f.send(R"(invoke-all
2
[["note",{"id":"first"}],["refuse",{"text":"No \"x\" here"}],["no_such_command",{}],["note",{"id":"last"}]])");
    f.note(3, "after");
    f.pump();
    EXPECT_EQ(f.ran, (std::vector<std::string>{"before", "first", "last", "after"}));
    ASSERT_EQ(f.view.posted.size(), 3u);
    PageAnswer list = read_answer(f.view.posted[1]);
    EXPECT_EQ(list.id, 2u);
    ASSERT_TRUE(list.ok);
    ASSERT_TRUE(list.result.is_array());
    const Json::Array& answers = list.result.as_array();
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(to_compact_json(answers[0]), R"({"ok":true,"result":"first"})");
    EXPECT_EQ(to_compact_json(answers[1]), R"({"ok":false,"error":"No \"x\" here"})");
    EXPECT_FALSE(bool_member(answers[2], "ok"));
    EXPECT_FALSE(text_member(answers[2], "error").empty());
    EXPECT_EQ(to_compact_json(answers[3]), R"({"ok":true,"result":"last"})");
}

TEST(PageBridge, AListThatIsNotCallsIsRefusedWholeAndRunsNothing) {
    std::string seventeen = "[";
    for (int i = 0; i < 17; ++i) seventeen += std::string(i ? "," : "") + R"(["note",{"id":"x"}])";
    seventeen += "]";
    const std::string lists[] = {"[]", seventeen, R"([["note"]])", R"([["note","{}"]])", R"([[1,{}]])",
                                 R"({"note":{}})", "not json", R"([["note",{"id":"x"}],"extra"])"};
    Fixture f;
    int id = 0;
    for (const auto& list : lists) f.send("invoke-all\n" + std::to_string(++id) + "\n" + list);
    f.pump();
    EXPECT_TRUE(f.ran.empty());
    ASSERT_EQ(f.view.posted.size(), std::size(lists));
    for (std::size_t i = 0; i < std::size(lists); ++i) {
        PageAnswer a = read_answer(f.view.posted[i]);
        EXPECT_EQ(a.id, i + 1);
        EXPECT_FALSE(a.ok) << lists[i];
        EXPECT_FALSE(a.error.empty()) << lists[i];
    }
}

TEST(PageBridge, OnlyThePageIsServed) {
    Fixture f;
    // The first address has further labels after a host name like the page's, so comparing a
    // prefix is not enough. The kestrel address is of the page's other scheme, which a bridge
    // built for the https origin does not serve.
    const std::string foreign[] = {
        "https://kestrel-client.invalid.evil.example/index.html",
        "https://evil.example/",
        "kestrel://app/index.html",
        "about:blank",
        "",
    };
    for (const auto& source : foreign) {
        f.send(invoke_text(1, "note", R"({"id":"x"})"), source);
        f.send("window\nclose", source);
    }
    // Pumping first gives a wrongly queued call its chance to run, so the empty lists below mean
    // something.
    f.pump();
    EXPECT_TRUE(f.ran.empty());
    EXPECT_TRUE(f.view.posted.empty());
    EXPECT_TRUE(f.view.requests.empty());

    // A malformed call from the page is answered, so its promise settles; window requests pass.
    f.send("invoke\n5\nnote\n{}");
    f.send("window\nstartResizing\nn");
    // No pump() comes before this check: a malformed call is answered, and a window request passed
    // on, within receive() itself, without waiting for a turn.
    ASSERT_EQ(f.view.posted.size(), 1u);
    PageAnswer a = read_answer(f.view.posted[0]);
    EXPECT_EQ(a.id, 5u);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.error, "A page call needs a command name and an argument object.");
    ASSERT_EQ(f.view.requests.size(), 1u);
    EXPECT_EQ(f.view.requests[0].request, WindowRequest::StartResizing);
    EXPECT_EQ(f.view.requests[0].edge, ResizeEdge::Top);
}

// The flag travels as frame.resizable. These messages have no call behind them, unlike the answers
// in the other tests.
TEST(PageBridge, FrameStateMessages) {
    auto live = parse_json(shell::frame_message(true));
    auto fixed = parse_json(shell::frame_message(false));
    ASSERT_TRUE(live && fixed);
    EXPECT_EQ(*live->find("frame")->find("resizable"), Json(true));
    EXPECT_EQ(*fixed->find("frame")->find("resizable"), Json(false));
}

}  // namespace
