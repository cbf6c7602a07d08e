#pragma once
// The program's end of a text message channel to the page (the Windows web view's): page
// messages in, calls through the queue, answers back as JSON.
//
// The page sends "invoke\n<id>\n<command as a JSON string>\n<arguments' JSON text>",
// "invoke-all\n<id>\n<[[command, arguments], ...] as JSON text>" (several calls in one message,
// as the poll sends them) or "window\n<op>[\n<arg>]"; the program answers
// {"id":<id>,"ok":true,"result":<value>} or {"id":<id>,"ok":false,"error":"<text>"} (for a list,
// the result is the call_list_answer of its calls), and tells the page whether the window's resize band
// is live with {"frame":{"resizable":<bool>}}.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/call_queue.hpp"

namespace kestrel::shell {

enum class WindowRequest { Minimize, Maximize, Unmaximize, ToggleMaximize, Close, StartDragging, StartResizing };

// Which side or corner of the window a resize starts from.
enum class ResizeEdge { None, Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

struct InvokeMessage {
    std::uint64_t id = 0;
    std::string command;
    std::string args_json;
};
struct WindowMessage {
    WindowRequest request = WindowRequest::Minimize;
    ResizeEdge edge = ResizeEdge::None;  // StartResizing only
};
struct InvokeListMessage {
    std::uint64_t id = 0;
    std::vector<PageCall> calls;
};
// An invoke whose id could be read but nothing else: it is answered with an error.
struct BrokenInvoke {
    std::uint64_t id = 0;
    std::string error = "A page call needs a command name and an argument object.";
};
using PageMessage = std::variant<InvokeMessage, InvokeListMessage, WindowMessage, BrokenInvoke>;

// Nothing for text that is no message of the page at all.
std::optional<PageMessage> parse_page_message(std::string_view text);

std::string answer_message(std::uint64_t id, const CallAnswer& answer);
std::string frame_message(bool resizable);

// What the bridge needs of the web view and its window.
class PagePort {
public:
    virtual ~PagePort() = default;
    // Posts JSON text to the page.
    virtual void post_json(const std::string& json) = 0;
    // Asks the window's loop to call PageBridge::run_turn once, soon, outside any web view
    // event handler.
    virtual void request_turn() = 0;
    // A window operation the page asked for; carried out later by the window's loop.
    virtual void window_request(const WindowMessage& request) = 0;
};

class PageBridge {
public:
    PageBridge(CallQueue& queue, PagePort& port, std::string_view origin)
        : queue_(queue), port_(port), origin_(origin) {}
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // A message the page posted. `source` is the address of the document that posted it;
    // messages from anywhere but the page's own origin are dropped unanswered.
    void receive(std::string_view source, std::string_view text);

    // One turn of the window's loop: runs the oldest waiting call unless one is already running
    // (this turn is then inside its nested loop, and the running call's own turn carries on
    // once it has answered), and asks for another turn while calls wait.
    void run_turn();

private:
    void request_turn();

    CallQueue& queue_;
    PagePort& port_;
    std::string origin_;
    bool turn_requested_ = false;
};

}  // namespace kestrel::shell
