#include "platform/web_thread.hpp"

#include <system_error>

#include "platform/web.hpp"

namespace kestrel::platform {

WebRequestThread::WebRequestThread(std::function<void()> closing) : closing_(std::move(closing)) {
    prepare_web_requests();
}

WebRequestThread::~WebRequestThread() {
    closing_();
    std::thread t;
    std::swap(t, *thread_.lock());
    if (!t.joinable()) return;
    if (cancel_web_requests()) t.join();
    else t.detach();
}

bool WebRequestThread::start(std::function<void()> body) {
    auto t = thread_.lock();
    if (t->joinable()) t->join();
    try {
        *t = std::thread(std::move(body));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace kestrel::platform
