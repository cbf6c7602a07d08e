#include "shell/page_bridge.hpp"

#include <charconv>

#include "core/json.hpp"
#include "shell/page_files.hpp"

namespace kestrel::shell {

namespace {

// Splits off the text up to the next line break; nothing when there is none.
std::optional<std::string_view> take_line(std::string_view& rest) {
    auto end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return line;
}

std::optional<std::uint64_t> parse_id(std::string_view text) {
    // The page counts from 1 with a JavaScript number, so ids stay below 2^53.
    constexpr std::uint64_t kMaxSafe = (std::uint64_t{1} << 53) - 1;
    std::uint64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty() || id == 0 || id > kMaxSafe)
        return std::nullopt;
    return id;
}

std::optional<WindowRequest> parse_request(std::string_view op) {
    struct Entry {
        std::string_view name;
        WindowRequest request;
    };
    static constexpr Entry kOps[] = {
        {"minimize", WindowRequest::Minimize},         {"maximize", WindowRequest::Maximize},
        {"unmaximize", WindowRequest::Unmaximize},     {"toggleMaximize", WindowRequest::ToggleMaximize},
        {"close", WindowRequest::Close},               {"startDragging", WindowRequest::StartDragging},
        {"startResizing", WindowRequest::StartResizing},
    };
    for (const auto& e : kOps)
        if (e.name == op) return e.request;
    return std::nullopt;
}

ResizeEdge parse_edge(std::string_view edge) {
    struct Entry {
        std::string_view name;
        ResizeEdge edge;
    };
    static constexpr Entry kEdges[] = {
        {"w", ResizeEdge::Left},      {"e", ResizeEdge::Right},      {"n", ResizeEdge::Top},
        {"s", ResizeEdge::Bottom},    {"nw", ResizeEdge::TopLeft},   {"ne", ResizeEdge::TopRight},
        {"sw", ResizeEdge::BottomLeft}, {"se", ResizeEdge::BottomRight},
    };
    for (const auto& e : kEdges)
        if (e.name == edge) return e.edge;
    return ResizeEdge::None;
}

}  // namespace

std::optional<PageMessage> parse_page_message(std::string_view text) {
    std::string_view rest = text;
    auto kind = take_line(rest);
    if (!kind) return std::nullopt;
    if (*kind == "invoke") {
        auto id_text = take_line(rest);
        auto id = id_text ? parse_id(*id_text) : std::nullopt;
        if (!id) return std::nullopt;
        auto name_literal = take_line(rest);
        if (!name_literal) return BrokenInvoke{*id};
        auto name = parse_json(*name_literal);
        if (!name || !name->is_string()) return BrokenInvoke{*id};
        return InvokeMessage{*id, name->as_string(), std::string(rest)};
    }
    if (*kind == "invoke-all") {
        auto id_text = take_line(rest);
        auto id = id_text ? parse_id(*id_text) : std::nullopt;
        if (!id) return std::nullopt;
        auto calls = parse_call_list(rest);
        if (!calls) return BrokenInvoke{*id, calls.error()};
        return InvokeListMessage{*id, std::move(*calls)};
    }
    if (*kind == "window") {
        auto op_line = take_line(rest);
        std::string_view op = op_line ? *op_line : rest;
        std::string_view arg = op_line ? rest : std::string_view{};
        auto request = parse_request(op);
        if (!request) return std::nullopt;
        WindowMessage message{*request, ResizeEdge::None};
        if (*request == WindowRequest::StartResizing) {
            message.edge = parse_edge(arg);
            if (message.edge == ResizeEdge::None) return std::nullopt;
        }
        return message;
    }
    return std::nullopt;
}

std::string answer_message(std::uint64_t id, const CallAnswer& answer) {
    std::string out;
    out.reserve(answer.text.size() + 48);
    out += "{\"id\":";
    out += std::to_string(id);
    out += ',';
    append_answer_members(out, answer);
    out += '}';
    return out;
}

std::string frame_message(bool resizable) {
    return resizable ? R"({"frame":{"resizable":true}})" : R"({"frame":{"resizable":false}})";
}

void PageBridge::receive(std::string_view source, std::string_view text) {
    if (!is_page_uri(source, origin_)) return;
    auto message = parse_page_message(text);
    if (!message) return;
    if (auto* call = std::get_if<InvokeMessage>(&*message)) {
        const std::uint64_t id = call->id;
        queue_.push(std::move(call->command), std::move(call->args_json),
                    [this, id](CallAnswer answer) { port_.post_json(answer_message(id, answer)); });
        request_turn();
    } else if (auto* list = std::get_if<InvokeListMessage>(&*message)) {
        const std::uint64_t id = list->id;
        queue_.push_list(std::move(list->calls),
                         [this, id](std::string answers) { port_.post_json(answer_message(id, {true, std::move(answers)})); });
        request_turn();
    } else if (auto* broken = std::get_if<BrokenInvoke>(&*message)) {
        port_.post_json(answer_message(broken->id, {false, broken->error}));
    } else {
        port_.window_request(std::get<WindowMessage>(*message));
    }
}

void PageBridge::request_turn() {
    if (turn_requested_) return;
    turn_requested_ = true;
    port_.request_turn();
}

void PageBridge::run_turn() {
    turn_requested_ = false;
    bool more = queue_.run_next();
    if (more && !queue_.busy()) request_turn();
}

}  // namespace kestrel::shell
