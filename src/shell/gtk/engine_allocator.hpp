#pragma once
// The web engine's allocator, in the window process and in the page process alike. It gives
// freed memory back to the system from a thread of its own that, after every burst of
// allocation (an answer to the page, a poll tick's render), wakes ten times a second until it
// has given it all back: on an idle window, more wakeups than everything else together. Each
// process takes that work over instead and gives the memory back at moments it is awake anyway.
// The engine has no public interface to it; the two functions are looked up by name, and an
// engine that lacks them keeps its own way.
#include <dlfcn.h>

namespace kestrel::shell::engine_allocator {

using Step = void (*)();

inline Step named(const char* symbol) { return reinterpret_cast<Step>(dlsym(RTLD_DEFAULT, symbol)); }

// WTF::releaseFastMallocFreeMemory(): gives back, at once, what is free.
inline Step give_back_step() {
    static const Step step = named("_ZN3WTF27releaseFastMallocFreeMemoryEv");
    return step;
}

inline bool& taken_over() {
    static bool taken = false;
    return taken;
}

// Stops the allocator's own thread (WTF::fastDisableScavenger()), where the memory can be given
// back by give_back instead. Once the page has started: stopped earlier, the start-up (which
// allocates and frees most) takes a quarter longer. On the process's main thread only.
inline void take_over() {
    if (taken_over() || !give_back_step()) return;
    if (const Step stop = named("_ZN3WTF20fastDisableScavengerEv")) {
        stop();
        taken_over() = true;
    }
}

// Tens of microseconds; on the thread that is awake for its own reasons. Nothing before
// take_over: the allocator's own thread still does it then.
inline void give_back() {
    if (taken_over()) give_back_step()();
}

}  // namespace kestrel::shell::engine_allocator
