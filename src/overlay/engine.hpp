#pragma once
// The engine's shared state behind the four exports: one configuration, one status, one engine
// lock over both, the stop flag and the record of the engine thread.
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "overlay/engine_abi.hpp"
#include "overlay/native_thread.hpp"

namespace kestrel::overlay {

// A failure the engine raises itself; its text becomes the published last error.
class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "%s failed (0x%08X)" and "%s failed (NGX 0x%08X)".
std::string failed_message(std::string_view step, std::uint32_t code);
std::string ngx_failed_message(std::string_view step, std::uint32_t code);

inline constexpr std::string_view kStateInitializing = "Initializing NVIDIA DLSS 5\u2026";
inline constexpr std::string_view kStateWaiting = "Waiting for Roblox window\u2026";
inline constexpr std::string_view kStatePaused = "Paused (Roblox unfocused)";
inline constexpr std::string_view kStateStandby = "Standby";
inline constexpr std::string_view kStateError = "Error";
inline constexpr std::string_view kUnexpectedError = "Unexpected DLSS 5 GPU runtime error.";

// Copies `text` into a field of `size` bytes: cut to size - 1 bytes (even inside a multi-byte
// sequence; readers replace what is broken) and NUL-terminated.
void copy_text_field(char* field, std::size_t size, std::string_view text);

class Engine;
// The engine thread's body, given the two paths owned by the thread.
using ThreadBody = std::function<void(Engine&, const std::u16string& runtime_path, const std::u16string& ngx_data_path)>;

class Engine {
public:
    explicit Engine(ThreadBody body, ThreadSpawner spawn = spawn_native_thread);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The exports.
    std::int32_t start(const char16_t* runtime_path, const char16_t* ngx_data_path, const KestrelDlss5Config* config);
    void stop();
    void update(const KestrelDlss5Config* config);
    void get_status(KestrelDlss5Status* out);

    // For the engine thread.
    bool stop_requested() const { return stop_.load(std::memory_order_acquire); }
    KestrelDlss5Config config_copy();
    // Replaces all seven fields at once.
    void write_status(std::string_view state, std::int32_t active, std::int32_t attached, std::int32_t width,
                      std::int32_t height, float fps, std::string_view last_error = {});
    void write_error(std::string_view message) { write_status(kStateError, 0, 0, 0, 0, 0.0f, message); }

    bool thread_recorded() const { return recorded_; }

private:
    struct ThreadStart;
    static void thread_entry(void* arg);
    void end_recorded_thread();

    ThreadBody body_;
    ThreadSpawner spawn_;
    std::mutex lock_;  // the engine lock: config and status only
    KestrelDlss5Config config_ = dlss5_abi::kBuiltInConfig;
    KestrelDlss5Status status_{};
    std::atomic<bool> stop_{false};
    NativeThread thread_{};
    bool recorded_ = false;
};

}  // namespace kestrel::overlay
