#include "platform/local_ipc.hpp"

#include <algorithm>

#include "platform/win32/win32.hpp"

namespace kestrel::platform {

bool local_services_are_pipes() { return true; }

struct LocalConnection::State {
    win32::Handle pipe;
    win32::Handle event;  // signalled when an overlapped read or write is done
};

LocalConnection::LocalConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}
LocalConnection::LocalConnection(LocalConnection&&) noexcept = default;
LocalConnection& LocalConnection::operator=(LocalConnection&&) noexcept = default;
LocalConnection::~LocalConnection() = default;

namespace {

// One overlapped read or write waited for at most `timeout`: the bytes moved (0 when the time
// ran out and the request was taken back), or the system's description.
template <class Start>
Result<std::size_t> overlapped_io(LocalConnection::State& s, std::chrono::milliseconds timeout, Start&& start) {
    OVERLAPPED o{};
    o.hEvent = s.event.get();
    ::ResetEvent(o.hEvent);
    DWORD moved = 0;
    if (start(&o, &moved)) return std::size_t{moved};
    DWORD error = ::GetLastError();
    if (error == ERROR_MORE_DATA) return std::size_t{moved};  // a message longer than the buffer: the rest follows
    if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA)
        return fail("the peer closed the connection");
    if (error != ERROR_IO_PENDING) return fail(win32::error_text(error));
    if (::WaitForSingleObject(o.hEvent, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0)
        ::CancelIoEx(s.pipe.get(), &o);
    // Waits for the request's end, which a cancel makes immediate; it may have completed anyway.
    if (::GetOverlappedResult(s.pipe.get(), &o, &moved, TRUE)) return std::size_t{moved};
    error = ::GetLastError();
    if (error == ERROR_OPERATION_ABORTED) return std::size_t{0};
    if (error == ERROR_MORE_DATA) return std::size_t{moved};
    if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA)
        return fail("the peer closed the connection");
    return fail(win32::error_text(error));
}

}  // namespace

Result<LocalConnection> LocalConnection::connect(const std::string& address) {
    // OPEN_EXISTING on a pipe whose every instance is taken fails at once (ERROR_PIPE_BUSY)
    // rather than waiting: that instance counts as not answering.
    win32::Handle pipe(::CreateFileW(win32::widen(address).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!pipe) return fail(win32::error_text(::GetLastError()));
    win32::Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return fail(win32::error_text(::GetLastError()));
    auto state = std::make_unique<State>();
    state->pipe = std::move(pipe);
    state->event = std::move(event);
    return LocalConnection(std::move(state));
}

Status LocalConnection::write(std::string_view bytes, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!bytes.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail("timed out writing");
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        KTRY_ASSIGN(std::size_t n, overlapped_io(*state_, left, [&](OVERLAPPED* o, DWORD* moved) {
                        return ::WriteFile(state_->pipe.get(), bytes.data(), chunk, moved, o) != 0;
                    }));
        if (n == 0) return fail("timed out writing");
        bytes.remove_prefix(n);
    }
    return {};
}

Result<std::size_t> LocalConnection::read(char* buffer, std::size_t n, std::chrono::milliseconds timeout) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(n, 1u << 20));
    return overlapped_io(*state_, timeout, [&](OVERLAPPED* o, DWORD* moved) {
        return ::ReadFile(state_->pipe.get(), buffer, want, moved, o) != 0;
    });
}

}  // namespace kestrel::platform
