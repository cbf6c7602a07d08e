#include "overlay/native_thread.hpp"

#include <pthread.h>

#include <new>

namespace kestrel::overlay {

namespace {

struct Trampoline {
    void (*entry)(void*);
    void* arg;
};

void* run(void* p) {
    Trampoline t = *static_cast<Trampoline*>(p);
    delete static_cast<Trampoline*>(p);
    t.entry(t.arg);
    return nullptr;
}

}  // namespace

// The module is linked so that it is never unmapped (see its build), so a thread that outlives
// the host's interest in it keeps running on valid code until the process ends.
bool spawn_native_thread(void (*entry)(void*), void* arg, NativeThread& out) {
    auto* t = new (std::nothrow) Trampoline{entry, arg};
    if (!t) return false;
    pthread_t id;
    if (::pthread_create(&id, nullptr, run, t) != 0) {
        delete t;
        return false;
    }
    out.handle = static_cast<std::uintptr_t>(id);
    out.id = static_cast<unsigned long>(id);
    return true;
}

void join_native_thread(NativeThread& thread) {
    ::pthread_join(static_cast<pthread_t>(thread.handle), nullptr);
    thread = {};
}

}  // namespace kestrel::overlay
