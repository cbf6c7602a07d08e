#pragma once
// The engine thread as the system knows it: a handle that can be waited for.
#include <cstdint>

namespace kestrel::overlay {

struct NativeThread {
    std::uintptr_t handle = 0;
    unsigned long id = 0;
};

using ThreadSpawner = bool (*)(void (*entry)(void*), void* arg, NativeThread& out);

// Starts a thread running entry(arg). False when the system refuses; nothing was started.
// On Windows the running thread holds a reference to the module that contains its code, so the
// module cannot be unloaded beneath it.
bool spawn_native_thread(void (*entry)(void*), void* arg, NativeThread& out);
// Waits until the thread has ended and releases its handle.
void join_native_thread(NativeThread& thread);

}  // namespace kestrel::overlay
