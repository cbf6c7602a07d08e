#pragma once
// Just enough COM for the web view: an owning interface pointer and callback objects made from
// lambdas. (MinGW has no __uuidof for the web view's interfaces, so interface ids are passed
// explicitly.)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace kestrel::shell::win32 {

// Holds one reference to an interface.
template <typename T>
class Com {
public:
    Com() = default;
    Com(const Com& other) : p_(other.p_) {
        if (p_) p_->AddRef();
    }
    Com(Com&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Com& operator=(Com other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Com() {
        if (p_) p_->Release();
    }
    // Takes over a reference the caller already owns.
    static Com adopt(T* p) {
        Com c;
        c.p_ = p;
        return c;
    }
    // Adds a reference of its own.
    static Com share(T* p) {
        if (p) p->AddRef();
        return adopt(p);
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out parameters: releases what is held and hands out the slot.
    T** put() {
        *this = Com();
        return &p_;
    }
    template <typename U>
    Com<U> query(const IID& iid) const {
        Com<U> out;
        if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
        return out;
    }

private:
    T* p_ = nullptr;
};

// A string the web view allocated with CoTaskMemAlloc, freed on leaving scope.
class CoString {
public:
    CoString() = default;
    CoString(const CoString&) = delete;
    CoString& operator=(const CoString&) = delete;
    ~CoString() { CoTaskMemFree(p_); }
    LPWSTR* put() {
        CoTaskMemFree(std::exchange(p_, nullptr));
        return &p_;
    }
    std::wstring_view view() const { return p_ ? std::wstring_view(p_) : std::wstring_view(); }

private:
    LPWSTR p_ = nullptr;
};

// A callback object for an interface whose one method besides IUnknown's is Invoke.
template <typename Interface, typename Method = decltype(&Interface::Invoke)>
class Callback;

template <typename Interface, typename Class, typename... Args>
class Callback<Interface, HRESULT (STDMETHODCALLTYPE Class::*)(Args...)> final : public Interface {
public:
    using Function = std::function<HRESULT(Args...)>;

    // Starts with one reference, which the caller owns.
    static Com<Interface> make(const IID& iid, Function function) {
        return Com<Interface>::adopt(new Callback(iid, std::move(function)));
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
            *out = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        try {
            return function_(args...);
        } catch (...) {
            // Nothing may unwind into the web view.
            return E_FAIL;
        }
    }

private:
    Callback(const IID& iid, Function function) : iid_(iid), function_(std::move(function)) {}
    ~Callback() = default;

    IID iid_;
    Function function_;
    std::atomic<ULONG> refs_{1};
};

template <typename Interface, typename F>
Com<Interface> callback(const IID& iid, F&& function) {
    return Callback<Interface>::make(iid, std::forward<F>(function));
}

}  // namespace kestrel::shell::win32
