/*
 * Guards one configuration block and one status block with a single lock, and runs the given body
 * on at most one recorded native thread. Callers write the configuration and read the status,
 * while the thread does the reverse. Joins happen without the lock held, because the ending thread
 * still needs it for its last status. The thread record itself is not under the lock, so calls
 * that start or stop the thread must not overlap.
 */
#include "overlay/engine.hpp"

#include <cstdio>
#include <cstring>
#include <memory>

namespace kestrel::overlay {

std::string failed_message(std::string_view step, std::uint32_t code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", code);
    return std::string(step) + " failed (0x" + hex + ")";
}

std::string ngx_failed_message(std::string_view step, std::uint32_t code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", code);
    return std::string(step) + " failed (NGX 0x" + hex + ")";
}

void copy_text_field(char* field, std::size_t size, std::string_view text) {
    // The size must be at least 1, since size - 1 would wrap at zero. A 128-byte field takes at
    // most 127 bytes of text, and the zeroed rest leaves nothing of a longer earlier text.
    std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    if (n > 0) std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, size - n);
}

// Holds copies of the paths, because the caller's strings need not outlive the call to start.
struct Engine::ThreadStart {
    Engine* engine;
    std::u16string runtime_path;
    std::u16string ngx_data_path;
};

Engine::Engine(ThreadBody body, ThreadSpawner spawn) : body_(std::move(body)), spawn_(spawn) {}

void Engine::thread_entry(void* arg) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
    // The body has its own failure handler; this one only keeps a failure from ending the process.
    try {
        start->engine->body_(*start->engine, start->runtime_path, start->ngx_data_path);
    } catch (...) {
    }
}

void Engine::end_recorded_thread() {
    if (!recorded_) return;
    join_native_thread(thread_);
    thread_ = {};
    recorded_ = false;
}

std::int32_t Engine::start(const char16_t* runtime_path, const char16_t* ngx_data_path,
                           const KestrelDlss5Config* config) {
    if (!runtime_path || !ngx_data_path) return 0;
    {
        std::lock_guard guard(lock_);
        if (config) std::memcpy(&config_, config, sizeof config_);
    }
    // A thread that ended by itself is still recorded and must be joined too. The flag is cleared
    // only after the join, or the old thread could miss the stop and the join would never return.
    if (recorded_) {
        stop_.store(true, std::memory_order_release);
        end_recorded_thread();
    }
    stop_.store(false, std::memory_order_release);
    try {
        auto start = std::make_unique<ThreadStart>(ThreadStart{this, runtime_path, ngx_data_path});
        NativeThread t;
        if (!spawn_(&Engine::thread_entry, start.get(), t)) return 0;
        // The new thread may already have freed the block, so this only gives up the pointer
        // without touching it.
        start.release();  // now owned by the thread
        thread_ = t;
        recorded_ = true;
        return 1;
    } catch (...) {  // no memory for the path copies
        return 0;
    }
}

void Engine::stop() {
    stop_.store(true, std::memory_order_release);
    end_recorded_thread();
}

void Engine::update(const KestrelDlss5Config* config) {
    if (!config) return;
    std::lock_guard guard(lock_);
    std::memcpy(&config_, config, sizeof config_);
}

void Engine::get_status(KestrelDlss5Status* out) {
    if (!out) return;
    std::lock_guard guard(lock_);
    std::memcpy(out, &status_, sizeof status_);
}

KestrelDlss5Config Engine::config_copy() {
    std::lock_guard guard(lock_);
    return config_;
}

void Engine::write_status(std::string_view state, std::int32_t active, std::int32_t attached, std::int32_t width,
                          std::int32_t height, float fps, std::string_view last_error) {
    KestrelDlss5Status next{};
    next.active = active;
    next.attached = attached;
    next.width = width;
    next.height = height;
    next.fps = fps;
    copy_text_field(next.stateText, sizeof next.stateText, state);
    copy_text_field(next.lastError, sizeof next.lastError, last_error);
    // The block is filled before locking, so the lock covers just one copy.
    std::lock_guard guard(lock_);
    status_ = next;
}

}  // namespace kestrel::overlay
