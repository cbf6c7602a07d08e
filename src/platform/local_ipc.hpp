#pragma once
// A connection to a service of this machine that listens locally: a Unix domain socket (a path)
// on Linux, a named pipe ("\\.\pipe\name") on Windows. Every call waits at most the time it is
// given, so a peer that stops reading or answering never holds the caller up.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kestrel::platform {

// Whether local services here are named pipes (Windows) rather than socket paths.
bool local_services_are_pipes();

class LocalConnection {
public:
    // Connects to `address` (a socket path, or a pipe name) without waiting on a busy or absent
    // peer. Error: the system's description.
    static Result<LocalConnection> connect(const std::string& address);

    LocalConnection(LocalConnection&&) noexcept;
    LocalConnection& operator=(LocalConnection&&) noexcept;
    LocalConnection(const LocalConnection&) = delete;
    LocalConnection& operator=(const LocalConnection&) = delete;
    ~LocalConnection();

    // Writes every byte within `timeout`. Error: the system's description, or a time-out; the
    // connection is not to be used again after an error.
    Status write(std::string_view bytes, std::chrono::milliseconds timeout);
    // Up to `n` bytes, waiting at most `timeout` for the first: 0 when none arrived in time.
    // Error: the peer closed the connection, or the system's description.
    Result<std::size_t> read(char* buffer, std::size_t n, std::chrono::milliseconds timeout);

    struct State;

private:
    explicit LocalConnection(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace kestrel::platform
