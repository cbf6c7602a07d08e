#pragma once
// How a thread that works in rounds is told to stop: between its rounds it waits on the signal,
// which wakes it at once when its owner stops it (the owner then joins the thread).
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kestrel {

class StopSignal {
public:
    // Waits up to `d`; true once stop() has been called.
    template <class Rep, class Period>
    bool wait(std::chrono::duration<Rep, Period> d) {
        std::unique_lock hold(lock_);
        return wake_.wait_for(hold, d, [this] { return stopped_; });
    }
    bool stopped() {
        std::lock_guard hold(lock_);
        return stopped_;
    }
    void stop() {
        {
            std::lock_guard hold(lock_);
            stopped_ = true;
        }
        wake_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopped_ = false;
};

}  // namespace kestrel
