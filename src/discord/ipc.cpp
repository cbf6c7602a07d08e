#include <algorithm>

#include "discord/discord.hpp"
#include "platform/env.hpp"
#include "platform/processes.hpp"

namespace kestrel::discord {

namespace {

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint32_t get_u32(std::string_view in) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    return v;
}

}  // namespace

std::string encode_frame(Op op, std::string_view json) {
    std::string out;
    out.reserve(8 + json.size());
    put_u32(out, static_cast<std::uint32_t>(op));
    put_u32(out, static_cast<std::uint32_t>(json.size()));
    out.append(json);
    return out;
}

Status FrameReader::feed(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= 8 && get_u32(std::string_view(buffer_).substr(4)) > kMaxFrameBytes)
        return fail("Discord sent a frame too long to be one of its answers.");
    return {};
}

std::optional<Frame> FrameReader::next() {
    if (buffer_.size() < 8) return std::nullopt;
    const std::uint32_t length = get_u32(std::string_view(buffer_).substr(4));
    if (length > kMaxFrameBytes || buffer_.size() < 8 + std::size_t{length}) return std::nullopt;
    Frame f{get_u32(buffer_), buffer_.substr(8, length)};
    buffer_.erase(0, 8 + std::size_t{length});
    return f;
}

std::vector<std::string> socket_addresses(const std::optional<std::string>& xdg_runtime_dir,
                                          const std::optional<std::string>& tmpdir) {
    std::string base = "/tmp";
    if (xdg_runtime_dir && !xdg_runtime_dir->empty()) base = *xdg_runtime_dir;
    else if (tmpdir && !tmpdir->empty()) base = *tmpdir;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::vector<std::string> out;
    for (const char* folder : {"", "/app/com.discordapp.Discord", "/snap.discord"})
        for (int i = 0; i < 10; ++i) out.push_back(base + folder + "/discord-ipc-" + std::to_string(i));
    return out;
}

std::vector<std::string> ipc_addresses() {
    if (platform::local_services_are_pipes()) {
        std::vector<std::string> out;
        for (int i = 0; i < 10; ++i) out.push_back("\\\\.\\pipe\\discord-ipc-" + std::to_string(i));
        return out;
    }
    return socket_addresses(platform::env("XDG_RUNTIME_DIR"), platform::env("TMPDIR"));
}

bool is_application_id(std::string_view id) {
    return !id.empty() && id.size() <= 20 && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string built_application_id() { return KESTREL_DISCORD_APPLICATION_ID; }

std::optional<std::string> find_discord(const std::vector<std::string>& addresses) {
    for (const std::string& a : addresses)
        if (platform::LocalConnection::connect(a)) return a;
    return std::nullopt;
}

// ---- The connection ----

Client::Client(ClientOptions options) : options_(std::move(options)), retry_(options_.first_retry) {
    if (options_.addresses.empty()) options_.addresses = ipc_addresses();
    if (options_.pid == 0) options_.pid = platform::current_process_id();
}

Client::~Client() { close(); }

void Client::show(std::optional<Presence> presence) {
    // Something to show after a quiet spell is worth a try at once, not after the whole back-off.
    if (presence && !wanted_ && !conn_) next_try_ = {};
    wanted_ = std::move(presence);
}

void Client::close() {
    if (conn_) {
        if (ready_ && sent_ && *sent_) (void)send(Op::Frame, set_activity_json(options_.pid, std::nullopt, std::to_string(++nonce_)));
        (void)send(Op::Close, "{}");
    }
    conn_.reset();
    reader_ = FrameReader();
    ready_ = false;
    sent_.reset();
    wanted_.reset();
    status_.connected = false;
}

void Client::drop(std::chrono::steady_clock::time_point now, std::string why) {
    conn_.reset();
    reader_ = FrameReader();
    ready_ = false;
    sent_.reset();
    status_.connected = false;
    status_.error = std::move(why);
    next_try_ = now + retry_;
    retry_ = std::min(retry_ * 2, options_.longest_retry);
}

bool Client::send(Op op, const std::string& json) {
    if (!conn_) return false;
    return conn_->write(encode_frame(op, json), options_.io_limit).has_value();
}

void Client::try_connect(std::chrono::steady_clock::time_point now) {
    std::string why = "Discord is not running.";
    for (const std::string& address : options_.addresses) {
        auto c = platform::LocalConnection::connect(address);
        if (!c) continue;
        conn_.emplace(std::move(*c));
        status_.address = address;
        Json hello = Json::object();
        hello.push("v", 1);
        hello.push("client_id", options_.application_id);
        if (!send(Op::Handshake, to_compact_json(hello))) {
            why = "Discord did not take the handshake at " + address + ".";
            conn_.reset();
            continue;
        }
        handshake_at_ = now;
        return;
    }
    drop(now, why);
}

bool Client::read_frames() {
    char buffer[4096];
    // A connection that ended is told only after the frames before its end: Discord's close frame
    // says why, just before it hangs up.
    bool ended = false;
    for (int round = 0; round < 64; ++round) {
        auto got = conn_->read(buffer, sizeof buffer, std::chrono::milliseconds(0));
        if (!got) {
            ended = true;
            break;
        }
        if (*got == 0) break;
        if (auto fed = reader_.feed(std::string_view(buffer, *got)); !fed) {
            status_.error = fed.error();
            return false;
        }
    }
    while (auto f = reader_.next()) {
        switch (static_cast<Op>(f->op)) {
        case Op::Ping:
            if (!send(Op::Pong, f->json)) return false;
            break;
        case Op::Close: {
            auto why = parse_json(f->json);
            std::string message = why ? text_member(*why, "message") : std::string();
            status_.error = "Discord closed the connection" + (message.empty() ? std::string(".") : ": " + message + ".");
            return false;
        }
        case Op::Frame: {
            auto j = parse_json(f->json);
            if (j && text_member(*j, "evt") == "READY" && text_member(*j, "cmd") == "DISPATCH") {
                ready_ = true;
                retry_ = options_.first_retry;
                status_.connected = true;
                status_.error.clear();
            }
            break;  // answers to our updates need nothing
        }
        default:
            break;
        }
    }
    if (ended) status_.error = "Discord closed the connection.";
    return !ended;
}

void Client::tick(std::chrono::steady_clock::time_point now) {
    if (!conn_) {
        if (!wanted_ || options_.application_id.empty() || now < next_try_) return;
        try_connect(now);
        if (!conn_) return;
    }
    if (!read_frames()) {
        std::string why = status_.error;
        drop(now, why);
        return;
    }
    if (!ready_) {
        if (now - handshake_at_ >= options_.ready_wait) drop(now, "Discord did not answer the handshake.");
        return;
    }
    if (sent_ && *sent_ == wanted_) return;
    if (last_sent_at_ && now - *last_sent_at_ < options_.min_update_gap) return;
    if (!send(Op::Frame, set_activity_json(options_.pid, wanted_, std::to_string(++nonce_)))) {
        drop(now, "Discord stopped reading.");
        return;
    }
    sent_ = wanted_;
    last_sent_at_ = now;
}

}  // namespace kestrel::discord
