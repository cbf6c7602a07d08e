// The per-user channel on Windows: a local named pipe named for the user's security identifier.
// Its default security lets only its owner (and the system and administrators) write to it, and
// remote clients are refused.
#include "platform/instance.hpp"

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "platform/win32/win32.hpp"

namespace kestrel::platform {

using win32::Handle;

namespace {

constexpr DWORD kAnswerMs = 5000;
constexpr DWORD kMessageMs = 2000;

Result<std::wstring> user_sid() {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw))
        return fail("Could not read this user's identity: " + win32::error_text(::GetLastError()));
    Handle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return fail("Could not read this user's identity: " + win32::error_text(::GetLastError()));
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return fail("Could not read this user's identity: " + win32::error_text(::GetLastError()));
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

// Waits for an overlapped operation on `h` for at most `ms`; a late one is cancelled.
bool finish(HANDLE h, OVERLAPPED& ov, DWORD ms, DWORD& done) {
    if (::WaitForSingleObject(ov.hEvent, ms) != WAIT_OBJECT_0) {
        ::CancelIoEx(h, &ov);
        ::GetOverlappedResult(h, &ov, &done, TRUE);
        return false;
    }
    return ::GetOverlappedResult(h, &ov, &done, FALSE) != 0;
}

Result<Handle> make_pipe(const std::wstring& name, bool first) {
    DWORD open = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    Handle pipe(::CreateNamedPipeW(name.c_str(), open, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                   1, 4096, 4096, 0, nullptr));
    if (!pipe) return fail(win32::error_text(::GetLastError()));
    return pipe;
}

class PipeChannel final : public InstanceChannel {
public:
    PipeChannel(Handle pipe, std::wstring name, InstanceHandler handler)
        : pipe_(std::move(pipe)), name_(std::move(name)), handler_(std::move(handler)),
          stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)), io_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        thread_ = std::thread([this] { serve(); });
    }
    ~PipeChannel() override {
        ::SetEvent(stop_.get());
        if (thread_.joinable()) thread_.join();
    }

private:
    void serve() {
        for (;;) {
            OVERLAPPED ov{};
            ov.hEvent = io_.get();
            ::ResetEvent(io_.get());
            BOOL connected = ::ConnectNamedPipe(pipe_.get(), &ov);
            DWORD error = connected ? ERROR_PIPE_CONNECTED : ::GetLastError();
            if (error == ERROR_IO_PENDING) {
                HANDLE both[2] = {stop_.get(), io_.get()};
                DWORD which = ::WaitForMultipleObjects(2, both, FALSE, INFINITE);
                if (which != WAIT_OBJECT_0 + 1) {
                    ::CancelIoEx(pipe_.get(), &ov);
                    DWORD ignored = 0;
                    ::GetOverlappedResult(pipe_.get(), &ov, &ignored, TRUE);
                    return;
                }
                DWORD ignored = 0;
                error = ::GetOverlappedResult(pipe_.get(), &ov, &ignored, FALSE) ? ERROR_PIPE_CONNECTED : ::GetLastError();
            }
            if (error == ERROR_PIPE_CONNECTED) receive();
            ::DisconnectNamedPipe(pipe_.get());
            if (::WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0) return;
        }
    }

    // `size` bytes into `out`, each read given kMessageMs.
    bool read_exact(char* out, std::size_t size) {
        for (std::size_t at = 0; at < size;) {
            OVERLAPPED ov{};
            ov.hEvent = io_.get();
            ::ResetEvent(io_.get());
            DWORD n = 0;
            DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - at, 4096));
            if (!::ReadFile(pipe_.get(), out + at, want, nullptr, &ov) && ::GetLastError() != ERROR_IO_PENDING) return false;
            if (!finish(pipe_.get(), ov, kMessageMs, n) || n == 0) return false;
            at += n;
        }
        return true;
    }

    // One message: its length (four bytes, least significant first), then its bytes. It is
    // answered with one byte once it has arrived whole, then handed on.
    void receive() {
        unsigned char head[4];
        if (!read_exact(reinterpret_cast<char*>(head), 4)) return;
        std::size_t size = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<std::size_t>(head[3]) << 24);
        if (size > kInstanceMessageLimit) return;
        std::string message(size, '\0');
        if (!read_exact(message.data(), size)) return;
        OVERLAPPED ov{};
        ov.hEvent = io_.get();
        ::ResetEvent(io_.get());
        DWORD n = 0;
        if (::WriteFile(pipe_.get(), "\1", 1, nullptr, &ov) || ::GetLastError() == ERROR_IO_PENDING)
            (void)finish(pipe_.get(), ov, kMessageMs, n);
        ::FlushFileBuffers(pipe_.get());
        handler_(std::move(message));
    }

    Handle pipe_;
    std::wstring name_;
    InstanceHandler handler_;
    Handle stop_, io_;
    std::thread thread_;
};

// Writes the message after its length and waits for the answer byte.
Status hand_over(HANDLE pipe, std::string_view message) {
    if (message.size() > kInstanceMessageLimit) return fail("The link is too long to hand over.");
    const auto size = static_cast<std::uint32_t>(message.size());
    std::string framed = {static_cast<char>(size & 0xFF), static_cast<char>((size >> 8) & 0xFF),
                          static_cast<char>((size >> 16) & 0xFF), static_cast<char>(size >> 24)};
    framed += message;
    // The running program may bring its window forward: the player just asked for it.
    ULONG server = 0;
    if (::GetNamedPipeServerProcessId(pipe, &server)) ::AllowSetForegroundWindow(server);
    if (auto st = win32::write_all(pipe, framed); !st)
        return fail("Could not hand the link to the running Kestrel Client: " + st.error());
    char answer = 0;
    DWORD n = 0;
    if (!::ReadFile(pipe, &answer, 1, &n, nullptr) || n != 1)
        return fail("The Kestrel Client that is already running did not answer.");
    return {};
}

}  // namespace

Result<InstanceClaim> claim_instance(std::string_view name, std::string_view message, InstanceHandler on_message) {
    KTRY_ASSIGN(std::wstring sid, user_sid());
    const std::wstring pipe_name = L"\\\\.\\pipe\\" + win32::widen(name) + L"-" + sid;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (auto ours = make_pipe(pipe_name, true)) {
            return InstanceClaim{std::make_unique<PipeChannel>(std::move(*ours), pipe_name, std::move(on_message))};
        }
        Handle client(::CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (client) {
            DWORD mode = PIPE_READMODE_BYTE;
            ::SetNamedPipeHandleState(client.get(), &mode, nullptr, nullptr);
            KTRY(hand_over(client.get(), message));
            return InstanceClaim{};
        }
        // The running program's pipe is busy with another start: wait for it.
        if (::GetLastError() == ERROR_PIPE_BUSY) ::WaitNamedPipeW(pipe_name.c_str(), kAnswerMs);
    }
    return fail("Could not reach the running Kestrel Client.");
}

}  // namespace kestrel::platform
