#pragma once
// A thread of its own for background web requests, ended before the program's exit takes the web
// library away.
#include <functional>
#include <thread>

#include "core/guarded.hpp"

namespace kestrel::platform {

// Made (as a function-local static) after the web library is set up, it is destroyed at exit
// before that library's own clean-up: `closing` runs (its owner hands it no more work), the
// requests under way are cancelled and the thread is waited for, or let go where requests cannot
// be cancelled (the PowerShell children on Windows, which the end of the process leaves).
class WebRequestThread {
public:
    explicit WebRequestThread(std::function<void()> closing);
    ~WebRequestThread();
    WebRequestThread(const WebRequestThread&) = delete;
    WebRequestThread& operator=(const WebRequestThread&) = delete;

    // Runs `body` on the thread once the previous body has ended (its owner knows it is past its
    // last step). False when no thread could be made.
    bool start(std::function<void()> body);

private:
    std::function<void()> closing_;
    Guarded<std::thread> thread_;
};

}  // namespace kestrel::platform
