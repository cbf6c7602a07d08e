#pragma once
// The one way to share state between threads: a value reachable only under its own lock.
//
//     Guarded<std::map<std::string, std::string>> cache;
//     if (auto c = cache.lock(); !c.poisoned()) c->insert_or_assign(key, value);
//
// A holder that leaves by an exception (nothing here throws on purpose; running out of memory
// can) marks the value poisoned: it may be half-changed, and later holders decide what that
// means for them. No code holds two of these locks at once.
#include <exception>
#include <mutex>
#include <utility>

namespace kestrel {

template <class T>
class Guarded {
public:
    template <class... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    class Access {
    public:
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;
        ~Access() {
            if (std::uncaught_exceptions() > exceptions_) owner_.poisoned_ = true;
        }
        // An earlier holder left by an exception: the value may be half-changed.
        bool poisoned() const { return owner_.poisoned_; }
        T& operator*() const { return owner_.value_; }
        T* operator->() const { return &owner_.value_; }

    private:
        friend class Guarded;
        explicit Access(Guarded& owner)
            : owner_(owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
        Guarded& owner_;
        std::lock_guard<std::mutex> lock_;  // released after the destructor's body has run
        int exceptions_;
    };

    // Waits for the lock; the value is reachable through the answer until it goes.
    Access lock() { return Access(*this); }

private:
    std::mutex mutex_;
    bool poisoned_ = false;
    T value_;
};

}  // namespace kestrel
