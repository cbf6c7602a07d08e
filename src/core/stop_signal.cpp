#include "core/stop_signal.hpp"

#include <algorithm>
#include <vector>

namespace kestrel {

namespace {

struct Watchers {
    std::mutex lock;
    std::vector<StopSignal*> signals;
};

Watchers& watchers() {
    static Watchers w;
    return w;
}

}  // namespace

void wake_watchers() {
    Watchers& w = watchers();
    std::lock_guard hold(w.lock);
    for (StopSignal* s : w.signals) s->wake();
}

WatcherWakeup::WatcherWakeup(StopSignal& signal) : signal_(signal) {
    Watchers& w = watchers();
    std::lock_guard hold(w.lock);
    w.signals.push_back(&signal_);
}

WatcherWakeup::~WatcherWakeup() {
    Watchers& w = watchers();
    std::lock_guard hold(w.lock);
    std::erase(w.signals, &signal_);
}

}  // namespace kestrel
