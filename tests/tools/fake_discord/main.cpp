// fake_discord ADDRESS RECORD [SECONDS]: listens at ADDRESS (a socket path; on Windows a pipe
// name), one connection at a time, and appends each frame it receives to the file RECORD as one
// line "{opcode} {json}". It answers the handshake with Discord's READY, a ping with a pong, an
// update with an answer of its kind, and ends the connection on a close frame. It never outlives
// SECONDS (120 unless told), so a failed test cannot leave it behind. With
// KESTREL_FAKE_DISCORD_REFUSE set it answers the handshake as Discord answers an unknown
// application: a close frame with its reason.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "../tool_support.hpp"

#ifndef _WIN32
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif

namespace {

std::string frame(std::uint32_t op, const std::string& json) {
    std::string out;
    for (std::uint32_t v : {op, static_cast<std::uint32_t>(json.size())})
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out + json;
}

std::uint32_t u32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
}

const std::string kReady =
    R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1,"user":{"id":"1","username":"stand-in"}},"nonce":null})";

// What one connection's bytes ask: the answers to send, and whether it is to be ended.
struct Session {
    std::string pending;
    std::string record_path;
    bool closing = false;
    bool refuse = false;

    std::string take(const std::string& bytes) {
        pending += bytes;
        std::string answers;
        while (pending.size() >= 8 && pending.size() >= 8 + std::size_t{u32(pending, 4)}) {
            const std::uint32_t op = u32(pending, 0);
            const std::string json = pending.substr(8, u32(pending, 4));
            pending.erase(0, 8 + json.size());
            {
                std::ofstream record(record_path, std::ios::app | std::ios::binary);
                record << op << ' ' << json << '\n';
            }
            if (op == 0 && refuse) {
                answers += frame(2, R"({"code":4000,"message":"Invalid Client ID"})");
                closing = true;
            } else if (op == 0) answers += frame(1, kReady);
            else if (op == 1) answers += frame(1, R"({"cmd":"SET_ACTIVITY","evt":null,"data":null})");
            else if (op == 3) answers += frame(4, json);
            else if (op == 2) closing = true;
        }
        return answers;
    }
};

}  // namespace

int main(int argc, char** argv) {
    auto args = kestrel::tools::arguments(argc, argv);
    if (args.size() < 2) return 2;
    const std::string address = args[0];
    const int seconds = args.size() > 2 ? std::atoi(args[2].c_str()) : 120;
    const bool refuse = !kestrel::tools::env_path("KESTREL_FAKE_DISCORD_REFUSE").empty();
    std::thread([seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        std::_Exit(3);
    }).detach();

#ifdef _WIN32
    const std::wstring name(address.begin(), address.end());
    for (;;) {
        HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                                       1, 65536, 65536, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) return 1;
        if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
            Session s{{}, args[1], false, refuse};
            char buffer[4096];
            DWORD got = 0;
            while (!s.closing && ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
                std::string answers = s.take(std::string(buffer, got));
                DWORD put = 0;
                // A peer that has gone may still have frames waiting: they are read (and recorded) first.
                if (!answers.empty()) WriteFile(pipe, answers.data(), static_cast<DWORD>(answers.size()), &put, nullptr);
            }
        }
        FlushFileBuffers(pipe);  // the last answer reaches the peer before the pipe is cut
        DisconnectNamedPipe(pipe);
        CloseHandle(pipe);
    }
#else
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    if (listener < 0 || address.size() >= sizeof(where.sun_path)) return 1;
    std::memcpy(where.sun_path, address.data(), address.size());
    unlink(address.c_str());  // left by a stand-in that was ended
    if (bind(listener, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0 || listen(listener, 4) != 0) return 1;
    for (;;) {
        int peer = accept(listener, nullptr, nullptr);
        if (peer < 0) continue;
        Session s{{}, args[1], false, refuse};
        char buffer[4096];
        for (;;) {
            ssize_t got = recv(peer, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            std::string answers = s.take(std::string(buffer, static_cast<std::size_t>(got)));
            if (!answers.empty()) (void)send(peer, answers.data(), answers.size(), MSG_NOSIGNAL);
            if (s.closing) break;
        }
        close(peer);
    }
#endif
}
