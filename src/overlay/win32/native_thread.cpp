#include "overlay/native_thread.hpp"

#include <windows.h>

#include <new>

namespace kestrel::overlay {

namespace {

struct Trampoline {
    void (*entry)(void*);
    void* arg;
    HMODULE self;  // the reference this thread holds on its own module, or null
};

DWORD WINAPI run(LPVOID p) {
    Trampoline t = *static_cast<Trampoline*>(p);
    delete static_cast<Trampoline*>(p);
    t.entry(t.arg);
    // Dropping the reference and ending the thread in one step: the code may be unmapped by it.
    if (t.self) ::FreeLibraryAndExitThread(t.self, 0);
    return 0;
}

}  // namespace

bool spawn_native_thread(void (*entry)(void*), void* arg, NativeThread& out) {
    auto* t = new (std::nothrow) Trampoline{entry, arg, nullptr};
    if (!t) return false;
    // A reference to the module holding this code, so that an unload while the thread still runs
    // only drops the host's reference.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<LPCWSTR>(reinterpret_cast<const void*>(&run)), &t->self))
        t->self = nullptr;
    DWORD id = 0;
    HANDLE h = ::CreateThread(nullptr, 0, run, t, 0, &id);
    if (!h) {
        if (t->self) ::FreeLibrary(t->self);
        delete t;
        return false;
    }
    out.handle = reinterpret_cast<std::uintptr_t>(h);
    out.id = id;
    return true;
}

void join_native_thread(NativeThread& thread) {
    HANDLE h = reinterpret_cast<HANDLE>(thread.handle);
    ::WaitForSingleObject(h, INFINITE);
    ::CloseHandle(h);
    thread = {};
}

}  // namespace kestrel::overlay
