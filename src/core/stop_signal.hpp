#pragma once
// How a thread that works in rounds is told to stop: between its rounds it waits on the signal,
// which wakes it at once when its owner stops it (the owner then joins the thread). A round
// may also be asked for early with wake(), as when what the thread watches may have changed.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kestrel {

class StopSignal {
public:
    // Waits up to `d`, or until stop() or wake() (a wake() given while the thread was busy ends
    // its next wait at once); true once stop() has been called.
    template <class Rep, class Period>
    bool wait(std::chrono::duration<Rep, Period> d) {
        std::unique_lock hold(lock_);
        wake_.wait_for(hold, d, [this] { return stopped_ || woken_; });
        woken_ = false;
        return stopped_;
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
    void wake() {
        {
            std::lock_guard hold(lock_);
            woken_ = true;
        }
        wake_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopped_ = false;
    bool woken_ = false;
};

// The watchers that rest long between rounds while nothing happens are woken through this when
// something they look at may have changed: a reading of the game's state that found it start or
// end or begin a new log, or the player's settings saved.
void wake_watchers();

// Puts a watcher's signal on that list for as long as it lives.
class WatcherWakeup {
public:
    explicit WatcherWakeup(StopSignal& signal);
    ~WatcherWakeup();
    WatcherWakeup(const WatcherWakeup&) = delete;
    WatcherWakeup& operator=(const WatcherWakeup&) = delete;

private:
    StopSignal& signal_;
};

}  // namespace kestrel
