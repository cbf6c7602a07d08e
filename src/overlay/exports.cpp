// The module's four exports over the one engine of this module.
#include <new>

#include "overlay/engine.hpp"
#include "overlay/engine_thread.hpp"

#if defined(_WIN32)
#define KESTREL_DLSS5_EXPORT extern "C" __declspec(dllexport)
#else
#define KESTREL_DLSS5_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using kestrel::overlay::Engine;

// Created on first use and never destroyed: an engine thread still running while the process
// ends must not find its state gone. Null only when there was no memory for it.
Engine* engine() {
    static Engine* instance = new (std::nothrow) Engine([](Engine& e, const std::u16string& runtime, const std::u16string& ngx) {
        std::unique_ptr<kestrel::overlay::Backend> backend;
        try {
            backend = kestrel::overlay::make_platform_backend();
        } catch (...) {
            e.write_error("bad allocation");
            return;
        }
        kestrel::overlay::run_engine_thread(e, *backend, runtime, ngx);
    });
    return instance;
}

}  // namespace

KESTREL_DLSS5_EXPORT std::int32_t KESTREL_DLSS5_CALL KestrelDlss5Start(const char16_t* runtime_path,
                                                                      const char16_t* ngx_data_path,
                                                                      const KestrelDlss5Config* config) {
    Engine* e = engine();
    return e ? e->start(runtime_path, ngx_data_path, config) : 0;
}

KESTREL_DLSS5_EXPORT void KESTREL_DLSS5_CALL KestrelDlss5Stop() {
    if (Engine* e = engine()) e->stop();
}

KESTREL_DLSS5_EXPORT void KESTREL_DLSS5_CALL KestrelDlss5Update(const KestrelDlss5Config* config) {
    if (Engine* e = engine()) e->update(config);
}

KESTREL_DLSS5_EXPORT void KESTREL_DLSS5_CALL KestrelDlss5GetStatus(KestrelDlss5Status* status) {
    if (Engine* e = engine()) e->get_status(status);
}
