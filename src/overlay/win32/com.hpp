#pragma once
// Owning references to reference-counted system interfaces, and the two ways a failed call ends
// the engine thread: a step label with the failing code, or an unexpected runtime failure.
#include <windows.h>

#include <cstdint>
#include <utility>

#include "overlay/engine.hpp"

namespace kestrel::overlay::win32 {

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ~Ref() { reset(); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // For functions that hand out a new reference.
    T** put() {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }

    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }

    // Another interface of the same object.
    template <class U>
    HRESULT query(REFIID iid, Ref<U>& out) const {
        return p_->QueryInterface(iid, out.put_void());
    }

private:
    T* p_ = nullptr;
};

// A failure code of the system's runtime-class and interface machinery: the thread ends with the
// unexpected-runtime-error message.
struct RuntimeFailure {
    HRESULT code;
};

inline std::uint32_t code_of(HRESULT hr) { return static_cast<std::uint32_t>(hr); }

// A failed step ends the thread with "<step> failed (0x<code>)".
inline void check(HRESULT hr, const char* step) {
    if (FAILED(hr)) throw EngineError(failed_message(step, code_of(hr)));
}

inline void check_runtime(HRESULT hr) {
    if (FAILED(hr)) throw RuntimeFailure{hr};
}

// A kernel handle closed on destruction.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = std::exchange(other.h_, nullptr);
        }
        return *this;
    }
    ~Handle() { reset(); }

    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    HANDLE* put() {
        reset();
        return &h_;
    }
    void reset(HANDLE h = nullptr) {
        if (h_) ::CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_ = nullptr;
};

}  // namespace kestrel::overlay::win32
