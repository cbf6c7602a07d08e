#include "overlay/win32/window_capture.hpp"

#include <atomic>
#include <cwchar>
#include <iterator>
#include <mutex>
#include <string>

#include "overlay/win32/d3d_pipeline.hpp"
#include "platform/module.hpp"

namespace kestrel::overlay::win32 {

namespace {

constexpr std::int32_t kMinCandidateWidth = 200;
constexpr std::int32_t kMinCandidateHeight = 150;
constexpr std::int32_t kMinCaptureSide = 64;
constexpr INT32 kPoolBuffers = 3;
constexpr const wchar_t* kGameImage = L"robloxplayerbeta.exe";

template <class Fn>
Fn system_function(const wchar_t* module, const char* name) {
    auto m = static_cast<HMODULE>(platform::load_system_module(module));
    return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(m, name))) : nullptr;
}

// The activation factories are made on first use and kept for the life of the module (they are
// never released: the module is never unloaded, and releasing at process exit would run after
// the runtime is gone).
template <class T>
T* activation_factory(const wchar_t* class_name, const GUID& iid) {
    static std::mutex lock;
    static T* factory = nullptr;
    std::lock_guard guard(lock);
    if (factory) return factory;
    auto make_name = system_function<wgc::WindowsCreateStringReferenceFn>(L"combase.dll", "WindowsCreateStringReference");
    auto get_factory = system_function<wgc::RoGetActivationFactoryFn>(L"combase.dll", "RoGetActivationFactory");
    if (!make_name || !get_factory) return nullptr;
    HSTRING_HEADER header;
    HSTRING name = nullptr;
    if (FAILED(make_name(class_name, static_cast<UINT32>(std::wcslen(class_name)), &header, &name))) return nullptr;
    void* f = nullptr;
    if (SUCCEEDED(get_factory(name, iid, &f))) factory = static_cast<T*>(f);
    return factory;
}

// Signals the frame event and nothing else; called on one of the capture system's threads. It
// keeps its own duplicate of the event so that a late call never finds the handle closed.
class FrameArrivedHandler final : public wgc::IFrameArrivedHandler {
public:
    explicit FrameArrivedHandler(HANDLE event) {
        if (event)
            ::DuplicateHandle(::GetCurrentProcess(), event, ::GetCurrentProcess(), &event_, 0, FALSE,
                              DUPLICATE_SAME_ACCESS);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == wgc::kIidFrameArrivedHandler || iid == wgc::kIidAgileObject) {
            *out = static_cast<wgc::IFrameArrivedHandler*>(this);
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
    HRESULT STDMETHODCALLTYPE Invoke(wgc::IDirect3D11CaptureFramePool*, IInspectable*) override {
        if (event_) ::SetEvent(event_);
        return S_OK;
    }

private:
    ~FrameArrivedHandler() {
        if (event_) ::CloseHandle(event_);
    }
    std::atomic<ULONG> refs_{1};
    HANDLE event_ = nullptr;
};

// One captured frame; closed when destroyed.
class WgcFrame final : public D3dFrame {
public:
    explicit WgcFrame(Ref<wgc::IDirect3D11CaptureFrame> frame) : frame_(std::move(frame)) {}
    ~WgcFrame() override {
        Ref<wgc::IClosable> closable;
        if (SUCCEEDED(frame_.query(wgc::kIidClosable, closable))) closable->Close();
    }
    Size content_size() const override {
        wgc::SizeInt32 size{};
        check_runtime(frame_->get_ContentSize(&size));
        return {size.Width, size.Height};
    }
    Ref<ID3D11Texture2D> texture() override {
        Ref<IInspectable> surface;
        check_runtime(frame_->get_Surface(surface.put()));
        Ref<wgc::IDirect3DDxgiInterfaceAccess> access;
        check_runtime(surface.query(wgc::kIidDxgiInterfaceAccess, access));
        Ref<ID3D11Texture2D> texture;
        check(access->GetInterface(__uuidof(ID3D11Texture2D), texture.put_void()), "GetInterface(ID3D11Texture2D)");
        return texture;
    }

private:
    Ref<wgc::IDirect3D11CaptureFrame> frame_;
};

HWND hwnd(WindowId id) { return reinterpret_cast<HWND>(id); }

bool game_process(HWND window) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (!pid) return false;
    Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return false;
    wchar_t path[MAX_PATH * 4];
    DWORD size = static_cast<DWORD>(std::size(path));
    if (!::QueryFullProcessImageNameW(process.get(), 0, path, &size)) return false;
    return is_game_image_path(path);
}

BOOL CALLBACK consider_window(HWND window, LPARAM found) {
    if (!::IsWindowVisible(window) || ::IsIconic(window)) return TRUE;
    RECT client;
    if (!::GetClientRect(window, &client)) return TRUE;
    if (client.right - client.left < kMinCandidateWidth || client.bottom - client.top < kMinCandidateHeight)
        return TRUE;
    if (!game_process(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

}  // namespace

bool is_game_image_path(const wchar_t* path) {
    // The name is plain ASCII, so lowering ASCII letters is the whole of the comparison.
    std::wstring lower(path);
    for (wchar_t& c : lower)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return lower.find(kGameImage) != std::wstring::npos;
}

WgcCapture::WgcCapture(ID3D11Device* device, HANDLE frame_event) : frame_event_(frame_event) {
    Ref<IDXGIDevice> dxgi;
    check(device->QueryInterface(__uuidof(IDXGIDevice), dxgi.put_void()), "QueryInterface(IDXGIDevice)");
    auto wrap = system_function<wgc::CreateDirect3DDeviceFn>(L"d3d11.dll", "CreateDirect3D11DeviceFromDXGIDevice");
    Ref<IInspectable> wrapped;
    check(wrap ? wrap(dxgi.get(), wrapped.put()) : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND),
          "CreateDirect3D11DeviceFromDXGIDevice");
    check_runtime(wrapped.query(wgc::kIidDirect3DDevice, device_));
}

WgcCapture::~WgcCapture() { stop(); }

WindowId WgcCapture::find_game_window() {
    HWND found = nullptr;
    ::EnumWindows(consider_window, reinterpret_cast<LPARAM>(&found));
    return reinterpret_cast<WindowId>(found);
}

bool WgcCapture::window_usable(WindowId window) {
    return ::IsWindow(hwnd(window)) && ::IsWindowVisible(hwnd(window)) && !::IsIconic(hwnd(window));
}

std::optional<Rect> WgcCapture::client_rect(WindowId window) {
    RECT client;
    if (!::GetClientRect(hwnd(window), &client)) return std::nullopt;
    POINT top_left{client.left, client.top}, bottom_right{client.right, client.bottom};
    ::ClientToScreen(hwnd(window), &top_left);
    ::ClientToScreen(hwnd(window), &bottom_right);
    return Rect{top_left.x, top_left.y, bottom_right.x - top_left.x, bottom_right.y - top_left.y};
}

WindowId WgcCapture::foreground_window() { return reinterpret_cast<WindowId>(::GetForegroundWindow()); }

void WgcCapture::pump_messages() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

Capture::Start WgcCapture::start(WindowId window) {
    auto* interop = activation_factory<wgc::IGraphicsCaptureItemInterop>(wgc::kGraphicsCaptureItemClass,
                                                                         wgc::kIidGraphicsCaptureItemInterop);
    Ref<wgc::IGraphicsCaptureItem> item;
    if (!interop || FAILED(interop->CreateForWindow(hwnd(window), wgc::kIidGraphicsCaptureItem, item.put_void())) ||
        !item)
        return Start::NoItem;
    wgc::SizeInt32 size{};
    check_runtime(item->get_Size(&size));
    if (size.Width < kMinCaptureSide || size.Height < kMinCaptureSide) return Start::TooSmall;

    auto* statics = activation_factory<wgc::IDirect3D11CaptureFramePoolStatics2>(
        wgc::kFramePoolClass, wgc::kIidDirect3D11CaptureFramePoolStatics2);
    if (!statics) throw RuntimeFailure{REGDB_E_CLASSNOTREG};
    item_ = std::move(item);
    pool_size_ = {size.Width, size.Height};
    check_runtime(statics->CreateFreeThreaded(device_.get(), wgc::PixelFormat::B8G8R8A8UIntNormalized, kPoolBuffers,
                                              size, pool_.put()));
    auto* handler = new FrameArrivedHandler(frame_event_);
    HRESULT hr = pool_->add_FrameArrived(handler, &arrived_);
    handler->Release();  // the pool holds it now
    check_runtime(hr);
    registered_ = true;
    check_runtime(pool_->CreateCaptureSession(item_.get(), session_.put()));

    // Each setting is tried on its own; older systems lack some of them.
    Ref<wgc::IGraphicsCaptureSession2> cursor;
    if (SUCCEEDED(session_.query(wgc::kIidGraphicsCaptureSession2, cursor))) cursor->put_IsCursorCaptureEnabled(0);
    Ref<wgc::IGraphicsCaptureSession3> border;
    if (SUCCEEDED(session_.query(wgc::kIidGraphicsCaptureSession3, border))) border->put_IsBorderRequired(0);
    Ref<wgc::IGraphicsCaptureSession5> interval;
    if (SUCCEEDED(session_.query(wgc::kIidGraphicsCaptureSession5, interval)))
        interval->put_MinUpdateInterval(wgc::TimeSpan{0});

    check_runtime(session_->StartCapture());
    return Start::Started;
}

void WgcCapture::stop() {
    if (registered_ && pool_) pool_->remove_FrameArrived(arrived_);
    registered_ = false;
    Ref<wgc::IClosable> closable;
    if (session_ && SUCCEEDED(session_.query(wgc::kIidClosable, closable))) closable->Close();
    if (pool_ && SUCCEEDED(pool_.query(wgc::kIidClosable, closable))) closable->Close();
    session_.reset();
    pool_.reset();
    item_.reset();
    pool_size_ = {};
}

void WgcCapture::recreate_pool(Size size) {
    pool_size_ = size;
    check_runtime(pool_->Recreate(device_.get(), wgc::PixelFormat::B8G8R8A8UIntNormalized, kPoolBuffers,
                                  wgc::SizeInt32{size.width, size.height}));
}

std::unique_ptr<CapturedFrame> WgcCapture::next_frame() {
    if (!pool_) return nullptr;
    Ref<wgc::IDirect3D11CaptureFrame> frame;
    check_runtime(pool_->TryGetNextFrame(frame.put()));
    if (!frame) return nullptr;
    return std::make_unique<WgcFrame>(std::move(frame));
}

void WgcCapture::wait_for_frame(std::chrono::milliseconds limit) {
    if (!frame_event_) {
        ::Sleep(1);
        return;
    }
    ::MsgWaitForMultipleObjects(1, &frame_event_, FALSE, static_cast<DWORD>(limit.count()), QS_ALLINPUT);
}

}  // namespace kestrel::overlay::win32
