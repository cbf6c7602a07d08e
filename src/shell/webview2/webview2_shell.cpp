// The Windows window shell: a Win32 window hosting a WebView2 web view.
//
// The web view's loader comes as WebView2Loader.dll beside the program and is bound at run
// time: the SDK's static loader library is built with the Microsoft compiler against its own
// runtime, which a MinGW build cannot link.
#include <WebView2.h>
#include <shlwapi.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/dialogs.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "shell/call_queue.hpp"
#include "shell/host_script.hpp"
#include "shell/page_bridge.hpp"
#include "shell/page_files.hpp"
#include "shell/shell.hpp"
#include "shell/webview2/com.hpp"
#include "shell/webview2/main_window.hpp"
#include "shell/webview2/webview2_errors.hpp"

namespace kestrel::shell {

namespace {

using win32::narrow;
using win32::widen;
using win32::Com;
using win32::CoString;

using CreateEnvironmentFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// Binds the environment factory of WebView2Loader.dll in the program's own folder. The library
// is loaded by full path, and its own dependencies come from that folder or the system's, never
// from the current folder or PATH.
Result<CreateEnvironmentFunction> bind_loader() {
    // Starts at MAX_PATH characters and doubles until the whole path fits, so an installation
    // under a long path still finds its loader.
    std::wstring exe(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
        if (n == 0) return fail(win32::win32_text("the program's own path is unknown", GetLastError()));
        // A path that fits is reported by its length without the terminator; a truncated one is
        // reported as the buffer size itself. With 260 characters of room, an answer of 260
        // therefore means "cut off", and the next attempts have room for 520, then 1040.
        if (n < exe.size()) {
            // Drops the unused zero characters, which would otherwise count as part of the path.
            exe.resize(n);
            break;
        }
        exe.resize(exe.size() * 2);
    }
    const std::filesystem::path dll = std::filesystem::path(exe).parent_path() / win32::kLoaderFileName;
    // The module is deliberately left loaded: the function returned from here points into it and
    // is called after this function has ended.
    HMODULE module =
        LoadLibraryExW(dll.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return fail(win32::loader_missing_text(GetLastError()));
    auto create = reinterpret_cast<CreateEnvironmentFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!create) return fail(win32::loader_missing_text(GetLastError()));
    return create;
}

// The web view's own storage (profile, caches), named after the application identifier in the
// user's local application data.
std::filesystem::path user_data_folder(const ShellConfig& config) {
    // Without a local application data folder the profile goes to the temporary folder, so the
    // shell can still start.
    auto base = platform::known_folder(platform::KnownFolder::LocalAppData);
    std::filesystem::path folder = base ? *base : platform::temp_folder();
    return folder / platform::path_from_text(config.identifier);
}

// Ties the window, the page bridge and the web view together on one thread. start() makes the
// window and only asks for the web view; the rest follows in callbacks while run() dispatches
// messages: on_environment(), on_controller(), set_up_view(), then the first navigation. An error
// after start() has returned has no caller to go to, so it passes through give_up() and comes out
// of run().
class Shell final : public win32::WindowEvents, public PagePort {
public:
    // The members are built in the order of their declaration, so context_ exists before queue_
    // takes it and queue_ before bridge_ does. The window and dialogs are added to context_ in
    // start().
    Shell(const ShellConfig& config, const app::CommandRegistry& registry, const app::Environment& env)
        : config_(config), context_{env}, queue_(registry, context_), bridge_(queue_, *this, kSecurePageOrigin) {}
    ~Shell() override {
        // Runs before any member is destroyed, so the view is closed while its host window object
        // still exists. The pointer is null when start-up ended before a controller was delivered.
        if (controller_) controller_->Close();
    }

    Status start();
    Status run();

    // WindowEvents
    void on_resized(const RECT& client, bool minimized) override;
    void on_moved() override {
        // The web view can't see its top-level window move by itself; it needs this to place its
        // own popups, such as drop-down lists, correctly on the screen.
        if (controller_) controller_->NotifyParentWindowPositionChanged();
    }
    void on_resize_band(bool live) override { post_json(frame_message(live)); }
    void on_focus() override {
        // Focus given to the host window does not pass to the web view on its own; without this
        // step keystrokes would stay with the host window.
        if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }
    // The other half of request_turn(): the bridge asks the window for a turn, and the window's
    // event brings control back to the bridge here.
    void on_turn() override { bridge_.run_turn(); }
    // Puts WM_QUIT in the queue, which ends the loop in run(). The code 0 is not read there;
    // failure_ alone decides between success and error.
    void on_destroyed() override { PostQuitMessage(0); }

    // PagePort
    void post_json(const std::string& json) override {
        // Messages sent before the view exists are dropped. The resize band's state is not lost by
        // that, because it is sent again when a navigation completes.
        if (view_) view_->PostWebMessageAsJson(widen(json).c_str());
    }
    void request_turn() override { window_->post_turn(); }
    void window_request(const WindowMessage& request) override { window_->post_request(request); }

private:
    HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment);
    HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
    Status set_up_view();
    void serve(ICoreWebView2WebResourceRequestedEventArgs* args);
    // Ends the event loop with an error: the shell could not be built after all.
    void give_up(std::string why);

    // Held by reference and read again after start(), for the first page and for each served file,
    // so the caller's object must outlive the shell.
    const ShellConfig& config_;
    app::Context context_;
    app::ScriptDialogs dialogs_;
    CallQueue queue_;
    PageBridge bridge_;
    // Declared before the web view pointers and so destroyed after them: the view, controller and
    // environment are released while the window object is still there.
    std::unique_ptr<win32::MainWindow> window_;
    Com<ICoreWebView2Environment> environment_;
    Com<ICoreWebView2Controller> controller_;
    Com<ICoreWebView2> view_;
    // Set by give_up() and read by run() once the loop has ended; empty means the window was
    // closed without an error.
    std::optional<std::string> failure_;
};

Status Shell::start() {
    // Comes first so that a missing loader library is reported before any window has been created.
    auto create_environment = bind_loader();
    if (!create_environment) return fail(create_environment.error());

    win32::WindowSpec spec;
    spec.title = widen(config_.title);
    spec.width = config_.width;
    spec.height = config_.height;
    spec.min_width = config_.min_width;
    spec.min_height = config_.min_height;
    auto window = win32::MainWindow::create(spec, *this);
    if (!window) return fail(window.error());
    window_ = std::move(*window);
    // Possible only now that the window exists. Both pointers refer to members of this object, so
    // they stay valid as long as the shell does.
    context_.window = window_.get();
    context_.dialogs = &dialogs_;

    const std::wstring data_folder = user_data_folder(config_).wstring();
    auto handler = win32::callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [this](HRESULT result, ICoreWebView2Environment* environment) { return on_environment(result, environment); });
    // The first null selects the installed WebView2 runtime rather than one at a given path, the
    // second null the default options. Success means only that creation has begun; its outcome
    // arrives in on_environment() through the message loop.
    HRESULT hr = (*create_environment)(nullptr, data_folder.c_str(), nullptr, handler.get());
    if (FAILED(hr)) return fail(win32::start_failure_text(hr));
    return {};
}

HRESULT Shell::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    // A success code with a null pointer counts as a failure too; E_POINTER then stands in, so
    // that the message is never built from a success code.
    if (FAILED(result) || !environment) {
        give_up(win32::start_failure_text(FAILED(result) ? result : E_POINTER));
        // The failure has already been recorded by give_up(), so the web view is told that the
        // callback itself went well.
        return S_OK;
    }
    // The argument is only lent for the length of this call, while serve() needs the environment
    // for every response; hence a reference of our own.
    environment_ = Com<ICoreWebView2Environment>::share(environment);
    auto handler = win32::callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [this](HRESULT r, ICoreWebView2Controller* controller) { return on_controller(r, controller); });
    HRESULT hr = environment_->CreateCoreWebView2Controller(window_->hwnd(), handler.get());
    if (FAILED(hr)) give_up(win32::view_failure_text(hr));
    return S_OK;
}

HRESULT Shell::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || !controller) {
        give_up(win32::view_failure_text(FAILED(result) ? result : E_POINTER));
        return S_OK;
    }
    // Stored before set_up_view(), which works through this member. From here on, on_resized(),
    // on_moved() and on_focus() reach the view as well.
    controller_ = Com<ICoreWebView2Controller>::share(controller);
    if (auto set_up = set_up_view(); !set_up) give_up(set_up.error());
    return S_OK;
}

// Installs settings, event handlers and the resource filter before the first navigation, so that
// the first page already loads under all of them. A failed step returns an error, which
// on_controller() turns into give_up(). Success means that the start script was submitted, not
// that the page has loaded.
Status Shell::set_up_view() {
    HRESULT hr = controller_->get_CoreWebView2(view_.put());
    if (FAILED(hr) || !view_) return fail(win32::view_failure_text(FAILED(hr) ? hr : E_POINTER));

    // The page paints every pixel; where it paints nothing (the pill's rounded ends) the
    // desktop shows through.
    if (auto controller2 = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2))
        controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});

    // An application window, not a browser: no developer tools, status bar, zoom, host objects
    // or browser shortcuts (reload, find, print); the page's own keys still reach it.
    Com<ICoreWebView2Settings> settings;
    // The settings are optional: if they can't be had, start-up goes on with the defaults. Changes
    // apply from the next navigation, so they have to be made before the first one.
    if (SUCCEEDED(view_->get_Settings(settings.put())) && settings) {
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
        settings->put_AreHostObjectsAllowed(FALSE);
        // Must stay on: the page's calls arrive as web messages and post_json() answers through
        // the same channel.
        settings->put_IsWebMessageEnabled(TRUE);
        if (auto settings3 = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
            settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }

    // Shared by all registrations below, each overwriting the last value. No handler is ever
    // removed, so the tokens are not needed afterwards.
    EventRegistrationToken token{};
    // Only the embedded page is ever shown.
    view_->add_NavigationStarting(
        win32::callback<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                CoString uri;
                // An address that can't be read is treated like a foreign one and cancelled.
                if (FAILED(args->get_Uri(uri.put())) || !is_page_uri(narrow(uri.view()), kSecurePageOrigin))
                    args->put_Cancel(TRUE);
                return S_OK;
            })
            .get(),
        &token);
    view_->add_FrameNavigationStarting(
        win32::callback<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                // Cancels without looking at the address, so even the program's own pages can't be
                // loaded in a frame.
                args->put_Cancel(TRUE);
                return S_OK;
            })
            .get(),
        &token);
    // No new windows: window.open answers null, links with a target go nowhere.
    view_->add_NewWindowRequested(win32::callback<ICoreWebView2NewWindowRequestedEventHandler>(
                                      IID_ICoreWebView2NewWindowRequestedEventHandler,
                                      [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                          args->put_Handled(TRUE);
                                          return S_OK;
                                      })
                                      .get(),
                                  &token);
    view_->add_WebMessageReceived(
        win32::callback<ICoreWebView2WebMessageReceivedEventHandler>(
            IID_ICoreWebView2WebMessageReceivedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                CoString source, message;
                if (FAILED(args->get_Source(source.put()))) return S_OK;
                // Anything but a string is no message of ours.
                if (FAILED(args->TryGetWebMessageAsString(message.put()))) return S_OK;
                // The sender's address goes along with the text, so the bridge learns which
                // document the message came from.
                bridge_.receive(narrow(source.view()), narrow(message.view()));
                return S_OK;
            })
            .get(),
        &token);
    // Tell the page whether its resize band works once its own listener is in place.
    view_->add_NavigationCompleted(win32::callback<ICoreWebView2NavigationCompletedEventHandler>(
                                       IID_ICoreWebView2NavigationCompletedEventHandler,
                                       [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
                                           post_json(frame_message(window_->resize_band_live()));
                                           return S_OK;
                                       })
                                       .get(),
                                   &token);
    view_->add_ProcessFailed(win32::callback<ICoreWebView2ProcessFailedEventHandler>(
                                 IID_ICoreWebView2ProcessFailedEventHandler,
                                 [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                     COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                                     // Only the end of the browser process ends the shell, since
                                     // environment, controller and view all depend on it. Other
                                     // kinds of process failure leave the loop running.
                                     if (SUCCEEDED(args->get_ProcessFailedKind(&kind)) &&
                                         kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
                                         give_up("the web view's browser process ended");
                                     return S_OK;
                                 })
                                 .get(),
                             &token);

    // WebResourceRequested is raised only for addresses that match a filter. This one covers
    // everything below the page origin, for every kind of resource, and so routes the page's files
    // to serve().
    const std::wstring filter = widen(std::string(kSecurePageOrigin) + "/*");
    hr = view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (FAILED(hr)) return fail(win32::view_failure_text(hr));
    view_->add_WebResourceRequested(win32::callback<ICoreWebView2WebResourceRequestedEventHandler>(
                                        IID_ICoreWebView2WebResourceRequestedEventHandler,
                                        [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                                            serve(args);
                                            return S_OK;
                                        })
                                        .get(),
                                    &token);

    // on_resized() ignores sizes while there is no controller, so the current client area is
    // fetched and applied once here. The window is shown only after the view fills it.
    RECT client{};
    GetClientRect(window_->hwnd(), &client);
    controller_->put_Bounds(client);
    controller_->put_IsVisible(TRUE);
    window_->show();

    // Before any script of the page, in every document the view loads; the page is loaded only
    // once the script is known to be in place.
    hr = view_->AddScriptToExecuteOnDocumentCreated(
        widen(host_script(HostTransport::WebView2)).c_str(),
        win32::callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [this](HRESULT result, LPCWSTR) {
                // Runs from the message loop after set_up_view() has returned, so errors here must
                // go to give_up(); only a failure to submit the script is still returned directly.
                if (FAILED(result)) {
                    give_up(win32::view_failure_text(result));
                    return S_OK;
                }
                const std::wstring first = widen(std::string(kSecurePageOrigin) + "/" + config_.first_page);
                if (HRESULT navigated = view_->Navigate(first.c_str()); FAILED(navigated))
                    give_up(win32::view_failure_text(navigated));
                return S_OK;
            })
            .get());
    if (FAILED(hr)) return fail(win32::view_failure_text(hr));
    return {};
}

// Answers a request below the page origin from the files built into the program. page_response()
// picks the status, the media type and possibly a file; this method only wraps them in the web
// view's response object.
void Shell::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    Com<ICoreWebView2WebResourceRequest> request;
    CoString uri;
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(uri.put()))) return;
    const PageResponse answer = page_response(config_.page_files, narrow(uri.view()), kSecurePageOrigin);
    const PageFile* file = answer.file;
    // With no file the body is an empty stream, while status and headers are still sent.
    // SHCreateMemStream copies the bytes and returns a reference that belongs to the caller, hence
    // adopt() and not share().
    Com<IStream> stream =
        Com<IStream>::adopt(SHCreateMemStream(file ? file->data : nullptr, file ? static_cast<UINT>(file->size) : 0));
    Com<ICoreWebView2WebResourceResponse> response;
    const std::wstring headers = widen(page_header_block(answer.media_type));
    HRESULT hr = environment_->CreateWebResourceResponse(stream.get(), answer.status, widen(answer.reason).c_str(),
                                                         headers.c_str(), response.put());
    if (SUCCEEDED(hr) && response) args->put_Response(response.get());
}

void Shell::on_resized(const RECT& client, bool minimized) {
    if (!controller_) return;
    // A minimised window's view stops drawing, as the web view asks of its hosts.
    controller_->put_IsVisible(minimized ? FALSE : TRUE);
    // A minimised window has an empty client area. Skipping it keeps the last real bounds until
    // restoring brings a new size.
    if (!minimized) controller_->put_Bounds(client);
}

void Shell::give_up(std::string why) {
    // Keeps the first reason when several failures follow one another, as the later ones are often
    // only consequences.
    if (!failure_) failure_ = std::move(why);
    // Destroying the window leads through on_destroyed() to WM_QUIT. Without a window nothing
    // would post it, so it is posted directly and run() still ends.
    if (window_ && window_->hwnd()) DestroyWindow(window_->hwnd());
    else PostQuitMessage(1);
}

Status Shell::run() {
    MSG message;
    // GetMessageW answers 0 for WM_QUIT and -1 for an error; both end the loop. The null window
    // handle takes in messages for every window of the thread, which the web view's callbacks
    // depend on.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (failure_) return fail(*failure_);
    return {};
}

// Undoes the apartment set-up when the shell ends.
class ComApartment {
public:
    HRESULT init() {
        hr_ = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        return hr_;
    }
    ~ComApartment() {
        // S_FALSE, meaning that COM was already set up on this thread, is a success as well and
        // needs its own CoUninitialize. A failed set-up must not be undone.
        if (SUCCEEDED(hr_)) CoUninitialize();
    }

private:
    // Starts as a failure, so that an object whose init() was never called undoes nothing.
    HRESULT hr_ = E_FAIL;
};

}  // namespace

Status run_shell(const ShellConfig& config, const app::CommandRegistry& registry, const app::Environment& env) {
    // Declared before the shell and so destroyed after it: every web view pointer is released
    // before COM is shut down on this thread.
    ComApartment apartment;
    if (HRESULT hr = apartment.init(); FAILED(hr)) return fail(win32::hresult_text("COM could not be started", hr));
    // Has to come before the first window is created, as the process's DPI awareness can't be
    // changed reliably afterwards.
    win32::make_process_dpi_aware();
    Shell shell(config, registry, env);
    KTRY(shell.start());
    return shell.run();
}

void present_window() {
    // The window of this process's own class; another program's window of that name is left alone.
    HWND w = nullptr;
    while ((w = FindWindowExW(nullptr, w, win32::kWindowClass, nullptr)) != nullptr) {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid != GetCurrentProcessId()) continue;
        ShowWindowAsync(w, IsIconic(w) ? SW_RESTORE : SW_SHOW);
        SetForegroundWindow(w);
        return;
    }
}

void report_error(std::string_view message) {
    // A program without a console has standard handles only when its starter gave it some;
    // started from a console it writes there.
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE) {
        if (AttachConsole(ATTACH_PARENT_PROCESS)) err = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    // With neither a handle nor a parent console there is nowhere to write, and the message is
    // dropped silently.
    if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
    // The copy lets text and line end go out in a single write; the view itself can't be extended.
    std::string line(message);
    line += "\r\n";
    DWORD written = 0;
    WriteFile(err, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace kestrel::shell
