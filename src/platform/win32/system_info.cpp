/*
 * Asks Windows about itself: its version, the web view runtime, graphics adapters and features,
 * shader compiling, window capture, file versions, hashes and the user's name. The library probes
 * share one path: system_library loads a DLL, function_of finds the entry point, and a missing
 * piece or a failed call becomes a ProbeFailure with a readable reason. COM objects are held in
 * Ref, and calls that need the COM runtime keep a Combase and an ApartmentScope alive around them.
 * The hash functions answer a Result instead, and write_to_starter sends text to the console or
 * stream of the starting process.
 */
#include "platform/system_info.hpp"

#include "platform/win32/win32.hpp"
// win32.hpp brings windows.h, which the graphics headers rely on.
#include <bcrypt.h>
#include <d3d12.h>
#include <d3dcompiler.h>
#include <dcomp.h>
#include <dxgi1_6.h>
#include <inspectable.h>
#include <roapi.h>
#include <winstring.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "core/text.hpp"
#include "platform/env.hpp"
#include "platform/fs.hpp"
#include "platform/registry.hpp"

namespace kestrel::platform {

namespace fs = std::filesystem;
using win32::error_text;
using win32::narrow;
using win32::widen;

namespace {

// NotHere says that the question does not apply on this system; failed below is for a question
// that was tried and could not be answered.
std::unexpected<ProbeFailure> not_here(std::string why) {
    return std::unexpected(ProbeFailure{ProbeFailure::Kind::NotHere, std::move(why)});
}
std::unexpected<ProbeFailure> failed(std::string why) {
    return std::unexpected(ProbeFailure{ProbeFailure::Kind::Failed, std::move(why)});
}

// "step failed (0x887A0004): the system's text", the text left out where the system has none.
std::string hr_text(const char* step, HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    std::string text = std::string(step) + " failed (" + code + ")";
    wchar_t* buf = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buf, hence the
    // cast and the LocalFree below. IGNORE_INSERTS keeps placeholders such as %1 from being filled
    // from arguments that are not passed.
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    if (n && buf) {
        std::string said = narrow(std::wstring_view(buf, n));
        // System messages end in a full stop and a line break; "Access is denied.\r\n" becomes
        // "Access is denied", which fits inside a longer sentence.
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ' || said.back() == '.'))
            said.pop_back();
        if (!said.empty()) text += ": " + said;
    }
    if (buf) ::LocalFree(buf);
    return text;
}

// A system library by name, loaded from the system folder. It stays loaded: a probe abandoned
// while it still runs may be inside it.
HMODULE system_library(const wchar_t* name, std::string& why) {
    // The flag limits the search to the system folder, so a library of the same name beside the
    // program is not picked up. The reason is written only on failure.
    HMODULE h = ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!h) why = narrow(name) + " could not be loaded: " + error_text(::GetLastError());
    return h;
}

// Answers null when the module has no such export, so callers test the result before calling it.
// Fn must match the export's parameters and calling convention exactly, because the casts switch
// off any checking by the compiler.
template <class Fn>
Fn function_of(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// An owning reference to a COM object.
template <class T>
class Ref {
public:
    Ref() = default;
    // The source is left null, so the object is released once, by the last owner.
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    // Without assignment, a Ref gets its object only by a move at construction or through put and
    // put_void.
    Ref& operator=(Ref&&) = delete;
    ~Ref() {
        if (p_) p_->Release();
    }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    // Hands out the bare slot for a call that returns an object already counted for the caller. It
    // does not release what is there, so it is meant for an empty Ref; a filled one would leak.
    T** put() { return &p_; }
    void** put_void() { return reinterpret_cast<void**>(&p_); }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// The runtime of COM and of the system's runtime classes, loaded by name like the graphics
// libraries (the program links none of them here).
struct Combase {
    using Initialize = HRESULT(WINAPI*)(int);
    using Uninitialize = void(WINAPI*)();
    using Free = void(WINAPI*)(void*);
    HMODULE module = nullptr;
    Initialize initialize = nullptr;
    Uninitialize uninitialize = nullptr;
    Free free = nullptr;
    std::string why;
    // Either the library and all three functions are there, or the object tests false and `why`
    // holds the reason.
    Combase() {
        module = system_library(L"combase.dll", why);
        if (!module) return;
        initialize = function_of<Initialize>(module, "RoInitialize");
        uninitialize = function_of<Uninitialize>(module, "RoUninitialize");
        free = function_of<Free>(module, "CoTaskMemFree");
        if (!initialize || !uninitialize || !free) {
            why = "combase.dll lacks the runtime functions";
            // Clearing the module makes the bool test cover the functions too. The library itself
            // stays loaded.
            module = nullptr;
        }
    }
    explicit operator bool() const { return module != nullptr; }
};

// The multi-threaded apartment for the calling thread while it lives (each probe runs on a
// thread of its own).
struct ApartmentScope {
    // Held by reference, so the Combase must outlive this scope; callers declare it first, and
    // locals are destroyed in reverse order.
    const Combase& combase;
    HRESULT hr;
    explicit ApartmentScope(const Combase& c) : combase(c), hr(c.initialize(1 /* RO_INIT_MULTITHREADED */)) {}
    ~ApartmentScope() {
        // Only a successful initialize is paired with an uninitialize. S_FALSE, for a thread
        // already initialised, counts as success and needs its pair as well.
        if (SUCCEEDED(hr)) combase.uninitialize();
    }
};

fs::path program_folder() {
    std::wstring buf(32768, L'\0');
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    // The count leaves out the terminator, so this cuts the buffer to the path itself; a failed
    // call gives 0 and thus an empty path.
    buf.resize(n);
    return fs::path(buf).parent_path();
}

std::string four_part_version(std::uint32_t ms, std::uint32_t ls) {
    return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." + std::to_string(HIWORD(ls)) + "." +
           std::to_string(LOWORD(ls));
}

// Shared by the adapter list and the tearing check. The factory is moved out to the caller, who
// then owns the only reference made here.
Probe<Ref<IDXGIFactory1>> dxgi_factory() {
    std::string why;
    HMODULE dxgi = system_library(L"dxgi.dll", why);
    if (!dxgi) return failed(why);
    using Create = HRESULT(WINAPI*)(REFIID, void**);
    auto create = function_of<Create>(dxgi, "CreateDXGIFactory1");
    if (!create) return failed("dxgi.dll has no CreateDXGIFactory1");
    Ref<IDXGIFactory1> factory;
    if (HRESULT hr = create(__uuidof(IDXGIFactory1), factory.put_void()); FAILED(hr))
        return failed(hr_text("CreateDXGIFactory1", hr));
    return factory;
}

}  // namespace

SystemIdentity system_identity() {
    SystemIdentity id;
    RTL_OSVERSIONINFOW v{};
    // The structure starts zeroed, so if RtlGetVersion cannot be found, the version reads "0.0"
    // and the build "0".
    v.dwOSVersionInfoSize = sizeof v;
    // The true version: GetVersionEx answers what the program's manifest claims to know.
    using RtlGetVersion = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
    // ntdll.dll is loaded in every Windows process, so its handle is only looked up and needs no
    // release.
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (auto get = ntdll ? function_of<RtlGetVersion>(ntdll, "RtlGetVersion") : nullptr) get(&v);
    id.version = std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion);
    id.build = std::to_string(v.dwBuildNumber);
    const std::u16string key = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    if (auto product = read_machine_string(key, u"ProductName", 256)) id.name = utf16_to_utf8(*product);
    if (id.name.empty()) id.name = "Windows";
    // Windows 11 still calls itself Windows 10 here; its builds start at 22000.
    if (v.dwBuildNumber >= 22000 && id.name.starts_with("Windows 10")) id.name.replace(8, 2, "11");
    if (auto display = read_machine_string(key, u"DisplayVersion", 64)) id.version += " (" + utf16_to_utf8(*display) + ")";

    using WineGetVersion = const char*(CDECL*)();
    using WineGetHostVersion = void(CDECL*)(const char**, const char**);
    // Wine's ntdll exports this function and the one of Windows does not, so its presence alone
    // tells the two apart.
    auto wine_version = ntdll ? function_of<WineGetVersion>(ntdll, "wine_get_version") : nullptr;
    if (!wine_version) {
        id.wine = not_here("not running under Wine");
    } else {
        std::string text = wine_version() ? wine_version() : "";
        if (auto host = function_of<WineGetHostVersion>(ntdll, "wine_get_host_version")) {
            const char* sysname = nullptr;
            const char* release = nullptr;
            // Adds the host system after Wine's own version, in the form "9.0 on Linux 6.1". The
            // release is added only when there is a system name for it to follow.
            host(&sysname, &release);
            if (sysname) text += std::string(" on ") + sysname + (release ? std::string(" ") + release : "");
        }
        id.wine = text;
    }
    return id;
}

WebEngine web_engine() {
    // The version starts as an empty failure because the field needs some value; each way out
    // below replaces it with a reason or the version found.
    WebEngine engine{"WebView2 runtime", failed("")};
    // The loader the window uses: the one beside the program.
    fs::path loader_file = program_folder() / L"WebView2Loader.dll";
    // With this flag and a full path, the libraries the loader itself needs are searched for in
    // its own folder and not in the program's search order.
    HMODULE loader = ::LoadLibraryExW(loader_file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!loader) {
        engine.version = failed("WebView2Loader.dll is missing beside the program: " + error_text(::GetLastError()));
        return engine;
    }
    using GetVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
    auto get = function_of<GetVersion>(loader, "GetAvailableCoreWebView2BrowserVersionString");
    if (!get) {
        engine.version = failed("WebView2Loader.dll has no GetAvailableCoreWebView2BrowserVersionString");
        return engine;
    }
    Combase combase;
    if (!combase) {
        engine.version = failed(combase.why);
        return engine;
    }
    // Declared after combase, so the apartment is left while the function pointers it uses still
    // exist.
    ApartmentScope apartment(combase);
    LPWSTR version = nullptr;
    // The null folder asks for the installed runtime and not for a fixed copy shipped in some
    // folder.
    HRESULT hr = get(nullptr, &version);
    // Success with a null string also means that no runtime was found, so both cases are checked
    // before the text is read.
    if (FAILED(hr) || !version) {
        engine.version = failed(FAILED(hr) ? "not installed (" + hr_text("GetAvailableCoreWebView2BrowserVersionString", hr) + ")"
                                           : std::string("not installed"));
        return engine;
    }
    // The text is copied before it is freed. It was allocated with the COM task allocator, so it
    // has to go back through CoTaskMemFree.
    engine.version = narrow(version);
    combase.free(version);
    return engine;
}

std::string web_engine_source() {
    return "the Evergreen WebView2 Runtime from https://developer.microsoft.com/microsoft-edge/webview2/";
}

// The list is all or nothing: an error on one adapter fails the whole probe and drops the entries
// gathered before it.
Probe<std::vector<GraphicsAdapter>> graphics_adapters() {
    auto factory = dxgi_factory();
    if (!factory) return std::unexpected(std::move(factory).error());
    std::vector<GraphicsAdapter> out;
    for (UINT i = 0;; ++i) {
        // A new Ref for each pass releases the previous adapter and gives put an empty slot.
        Ref<IDXGIAdapter1> adapter;
        HRESULT hr = (*factory)->EnumAdapters1(i, adapter.put());
        // This is how the enumeration ends, so it is not an error; a machine without adapters
        // gives an empty list.
        if (hr == DXGI_ERROR_NOT_FOUND) break;
        if (FAILED(hr)) return failed(hr_text("IDXGIFactory1::EnumAdapters1", hr));
        DXGI_ADAPTER_DESC1 desc{};
        if (hr = adapter->GetDesc1(&desc); FAILED(hr)) return failed(hr_text("IDXGIAdapter1::GetDesc1", hr));
        GraphicsAdapter a;
        // The description is a fixed array, so the length is bounded by its size in case no
        // terminator is found.
        a.name = narrow(std::wstring_view(desc.Description, wcsnlen(desc.Description, std::size(desc.Description))));
        a.vendor_id = desc.VendorId;
        a.device_id = desc.DeviceId;
        a.dedicated_memory = desc.DedicatedVideoMemory;
        a.software = (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0;
        // The user-mode driver's version.
        LARGE_INTEGER umd{};
        // An adapter that does not answer keeps its entry, with the driver version left as it was
        // initialised.
        if (SUCCEEDED(adapter->CheckInterfaceSupport(__uuidof(IDXGIDevice), &umd)))
            a.driver_version = four_part_version(static_cast<std::uint32_t>(umd.HighPart), umd.LowPart);
        out.push_back(std::move(a));
    }
    return out;
}

// Creates a device on the default adapter at the lowest level accepted, 11_0, then asks it for the
// highest one it supports. An adapter below 11_0 therefore fails at creation.
Probe<std::string> d3d12_feature_level() {
    std::string why;
    HMODULE d3d12 = system_library(L"d3d12.dll", why);
    if (!d3d12) return failed(why);
    using Create = HRESULT(WINAPI*)(IUnknown*, D3D_FEATURE_LEVEL, REFIID, void**);
    auto create = function_of<Create>(d3d12, "D3D12CreateDevice");
    if (!create) return failed("d3d12.dll has no D3D12CreateDevice");
    Ref<ID3D12Device> device;
    if (HRESULT hr = create(nullptr, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), device.put_void()); FAILED(hr))
        return failed(hr_text("D3D12CreateDevice", hr));
    static const D3D_FEATURE_LEVEL kLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_12_0,
                                                D3D_FEATURE_LEVEL_12_1, static_cast<D3D_FEATURE_LEVEL>(0xc200)};
    D3D12_FEATURE_DATA_FEATURE_LEVELS levels{};
    // The answer is the highest level among those listed, so a level missing from the array is
    // never reported; a device beyond the last entry shows as that entry.
    levels.NumFeatureLevels = static_cast<UINT>(std::size(kLevels));
    levels.pFeatureLevelsRequested = kLevels;
    if (HRESULT hr = device->CheckFeatureSupport(D3D12_FEATURE_FEATURE_LEVELS, &levels, sizeof levels); FAILED(hr))
        return failed(hr_text("ID3D12Device::CheckFeatureSupport", hr));
    // The major number sits in bits 12 to 15 and the minor one in bits 8 to 11: 0xb100 gives
    // "11_1" and 0xc200 gives "12_2".
    unsigned level = static_cast<unsigned>(levels.MaxSupportedFeatureLevel);
    return std::to_string(level >> 12) + "_" + std::to_string((level >> 8) & 0xF);
}

Probe<bool> tearing_supported() {
    auto factory = dxgi_factory();
    if (!factory) return std::unexpected(std::move(factory).error());
    Ref<IDXGIFactory5> factory5;
    // A system whose DXGI lacks this interface ends as a failure with its code, which is kept
    // apart from a plain "no".
    if (HRESULT hr = (*factory)->QueryInterface(__uuidof(IDXGIFactory5), factory5.put_void()); FAILED(hr))
        return failed(hr_text("IDXGIFactory5", hr));
    // The call checks the size it is given and expects a four-byte BOOL; a C++ bool would be
    // refused.
    BOOL allowed = FALSE;
    if (HRESULT hr = factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &allowed, sizeof allowed); FAILED(hr))
        return failed(hr_text("IDXGIFactory5::CheckFeatureSupport", hr));
    return allowed != FALSE;
}

Probe<std::string> web_engine_renderer() { return not_here("the web view picks its own adapter"); }

// Compiles only to see whether it works; the code is thrown away. The source is passed with its
// length and needs no terminator, but entry and target must be null-terminated.
Probe<void> compile_hlsl(std::string_view source, const char* entry, const char* target) {
    std::string why;
    HMODULE compiler = system_library(L"d3dcompiler_47.dll", why);
    if (!compiler) return failed(why);
    using Compile = HRESULT(WINAPI*)(const void*, SIZE_T, const char*, const D3D_SHADER_MACRO*, ID3DInclude*,
                                     const char*, const char*, UINT, UINT, ID3DBlob**, ID3DBlob**);
    auto compile = function_of<Compile>(compiler, "D3DCompile");
    if (!compile) return failed("d3dcompiler_47.dll has no D3DCompile");
    Ref<ID3DBlob> code, errors;
    HRESULT hr = compile(source.data(), source.size(), nullptr, nullptr, nullptr, entry, target, 0, 0, code.put(),
                         errors.put());
    // Warnings may fill the error blob even on success, so the result decides and the messages are
    // read only after a failure.
    if (SUCCEEDED(hr) && code) return {};
    std::string said;
    // The compiler's own messages name the place in the source, so they are preferred to the bare
    // code. The blob's size includes the terminator, which is trimmed with the line breaks.
    if (errors && errors->GetBufferSize() > 0)
        said = std::string(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
    while (!said.empty() && (said.back() == '\0' || said.back() == '\n' || said.back() == '\r')) said.pop_back();
    return failed(said.empty() ? hr_text("D3DCompile", hr) : said);
}

// Calls a static method of a runtime class without the projection headers: a string names the
// class, its activation factory is fetched as the interface below, and that is asked.
Probe<bool> window_capture_supported() {
    Combase runtime;
    if (!runtime) return failed(runtime.why);
    HMODULE combase = runtime.module;
    using CreateString = HRESULT(WINAPI*)(LPCWSTR, UINT32, HSTRING*);
    using DeleteString = HRESULT(WINAPI*)(HSTRING);
    using GetFactory = HRESULT(WINAPI*)(HSTRING, REFIID, void**);
    auto create_string = function_of<CreateString>(combase, "WindowsCreateString");
    auto delete_string = function_of<DeleteString>(combase, "WindowsDeleteString");
    auto get_factory = function_of<GetFactory>(combase, "RoGetActivationFactory");
    if (!create_string || !delete_string || !get_factory) return failed("combase.dll lacks the runtime class functions");

    // Windows.Graphics.Capture.IGraphicsCaptureSessionStatics, declared from the one method asked.
    struct SessionStatics : IInspectable {
        // Calls go by position in the virtual table: this slot must come directly after those of
        // IInspectable, so nothing may be declared before it.
        virtual HRESULT STDMETHODCALLTYPE IsSupported(boolean* value) = 0;
    };
    static constexpr GUID kIid = {0x2224A540, 0x5974, 0x49AA, {0xB2, 0x32, 0x08, 0x82, 0x53, 0x6F, 0x4C, 0xB5}};
    static constexpr wchar_t kClass[] = L"Windows.Graphics.Capture.GraphicsCaptureSession";

    // Opened before statics is declared, so the factory is released while the apartment still
    // stands.
    ApartmentScope apartment(runtime);
    HSTRING name = nullptr;
    // The length leaves out the terminator, which std::size counts.
    if (HRESULT hr = create_string(kClass, static_cast<UINT32>(std::size(kClass) - 1), &name); FAILED(hr))
        return failed(hr_text("WindowsCreateString", hr));
    Ref<SessionStatics> statics;
    HRESULT hr = get_factory(name, kIid, statics.put_void());
    // The name is needed only for the lookup, so it is freed before the result is checked and no
    // path can leak it.
    delete_string(name);
    if (FAILED(hr)) return failed(hr_text("RoGetActivationFactory(GraphicsCaptureSession)", hr));
    boolean supported = 0;
    if (hr = statics->IsSupported(&supported); FAILED(hr)) return failed(hr_text("GraphicsCaptureSession.IsSupported", hr));
    return supported != 0;
}

Probe<void> direct_composition_available() {
    std::string why;
    HMODULE dcomp = system_library(L"dcomp.dll", why);
    if (!dcomp) return failed(why);
    using Create = HRESULT(WINAPI*)(IDXGIDevice*, REFIID, void**);
    auto create = function_of<Create>(dcomp, "DCompositionCreateDevice");
    if (!create) return failed("dcomp.dll has no DCompositionCreateDevice");
    Ref<IDCompositionDevice> device;
    // No rendering device is passed: the question is only whether a composition device can be
    // made, and it is released on return.
    if (HRESULT hr = create(nullptr, __uuidof(IDCompositionDevice), device.put_void()); FAILED(hr))
        return failed(hr_text("DCompositionCreateDevice", hr));
    return {};
}

bool system_has_registry() { return true; }

// Reads the fixed, language-neutral version numbers in the file's resource, not the version text,
// which may be written differently.
Probe<std::string> file_version(const fs::path& file) {
    std::string why;
    HMODULE version = system_library(L"version.dll", why);
    if (!version) return failed(why);
    using GetSize = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
    using GetInfo = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
    using Query = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
    auto get_size = function_of<GetSize>(version, "GetFileVersionInfoSizeW");
    auto get_info = function_of<GetInfo>(version, "GetFileVersionInfoW");
    auto query = function_of<Query>(version, "VerQueryValueW");
    if (!get_size || !get_info || !query) return failed("version.dll lacks the version functions");
    DWORD ignored = 0;
    DWORD size = get_size(file.c_str(), &ignored);
    // A zero size covers both a file that cannot be read and one without version data; the
    // system's error text tells which.
    if (size == 0) return failed(error_text(::GetLastError()));
    std::string block(size, '\0');
    if (!get_info(file.c_str(), 0, size, block.data())) return failed(error_text(::GetLastError()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixed_size = 0;
    // The backslash asks for the root block. `fixed` then points into `block` and owns nothing, so
    // it is valid only while the buffer lives.
    if (!query(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_size) || !fixed || fixed_size < sizeof *fixed)
        return failed("the file has no version resource");
    return four_part_version(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
}

namespace {

// SHA-256 through the system's hashing library. `next` answers the next piece of the input, an
// empty one at the end, or an error. Answers lower-case hex.
Result<std::string> bcrypt_sha256(const std::function<Result<std::string_view>()>& next) {
    std::string why;
    HMODULE bcrypt = system_library(L"bcrypt.dll", why);
    if (!bcrypt) return fail(why);
    using Open = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
    using Close = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, ULONG);
    using Create = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
    using Data = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
    using Finish = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
    using Destroy = NTSTATUS(WINAPI*)(BCRYPT_HASH_HANDLE);
    auto open = function_of<Open>(bcrypt, "BCryptOpenAlgorithmProvider");
    auto close = function_of<Close>(bcrypt, "BCryptCloseAlgorithmProvider");
    auto create = function_of<Create>(bcrypt, "BCryptCreateHash");
    auto data = function_of<Data>(bcrypt, "BCryptHashData");
    auto finish = function_of<Finish>(bcrypt, "BCryptFinishHash");
    auto destroy = function_of<Destroy>(bcrypt, "BCryptDestroyHash");
    if (!open || !close || !create || !data || !finish || !destroy) return fail("bcrypt.dll lacks the hash functions");
    auto status_text = [](const char* step, NTSTATUS s) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(s));
        return std::string(step) + " failed (" + code + ")";
    };
    BCRYPT_ALG_HANDLE alg = nullptr;
    // An NTSTATUS is an error when negative; zero and the positive codes count as success.
    if (NTSTATUS s = open(&alg, L"SHA256", nullptr, 0); s < 0) return fail(status_text("BCryptOpenAlgorithmProvider", s));
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (NTSTATUS s = create(alg, &hash, nullptr, 0, nullptr, 0, 0); s < 0) {
        close(alg, 0);
        return fail(status_text("BCryptCreateHash", s));
    }
    // From here on errors are collected and not returned at once, so that every path reaches the
    // clean-up below.
    std::string error;
    for (;;) {
        auto piece = next();
        if (!piece) {
            error = piece.error();
            break;
        }
        if (piece->empty()) break;
        // The length is a ULONG: large inputs go in parts.
        for (std::string_view rest = *piece; error.empty() && !rest.empty();) {
            // A piece of 2.5 GiB goes in as 1, 1 and 0.5 GiB. The brackets around std::min keep
            // the min macro of windows.h from expanding.
            const ULONG part = static_cast<ULONG>((std::min<std::size_t>)(rest.size(), std::size_t{1} << 30));
            if (NTSTATUS s = data(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(rest.data())), part, 0); s < 0)
                error = status_text("BCryptHashData", s);
            rest.remove_prefix(part);
        }
        if (!error.empty()) break;
    }
    unsigned char digest[32];
    // The digest is filled only when this succeeds, and any error returns before it is read. Its
    // 32 bytes are the 256 bits of the hash.
    if (error.empty())
        if (NTSTATUS s = finish(hash, digest, sizeof digest, 0); s < 0) error = status_text("BCryptFinishHash", s);
    // The hash goes before the provider it was created from.
    destroy(hash);
    close(alg, 0);
    if (!error.empty()) return fail(error);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        // High half first: the byte 0xA7 becomes "a7", so 32 bytes give 64 characters.
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

}  // namespace

Result<std::string> file_sha256(const fs::path& file) {
    // All three sharing modes let a file be hashed while another program has it open for writing.
    win32::Handle h(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) return fail(error_text(::GetLastError()));
    std::string buf(1 << 16, '\0');
    // One buffer of 64 KiB serves every read, so memory use does not grow with the file. At the
    // end ReadFile succeeds with 0 bytes, which gives the empty piece that stops the hashing.
    return bcrypt_sha256([&]() -> Result<std::string_view> {
        DWORD got = 0;
        if (!::ReadFile(h.get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr))
            return fail(error_text(::GetLastError()));
        return std::string_view(buf.data(), got);
    });
}

Result<std::string> bytes_sha256(std::string_view bytes) {
    // The input goes out once, then an empty piece ends it. Empty input ends at the first call and
    // gives the hash of no data.
    bool given = false;
    return bcrypt_sha256([&]() -> Result<std::string_view> {
        if (given) return std::string_view();
        given = true;
        return bytes;
    });
}

UserIdentity user_identity() {
    UserIdentity id;
    id.home_token = "%USERPROFILE%";
    id.name_token = "%USERNAME%";
    id.names_ignore_case = true;
    // An unset or empty variable leaves the home folder empty; only the name has a second source.
    if (auto home = env("USERPROFILE"); home && !home->empty()) id.home = path_from_text(*home);
    if (auto name = env("USERNAME"); name && !name->empty()) id.name = *name;
    if (id.name.empty()) {
        wchar_t buf[257];
        DWORD n = static_cast<DWORD>(std::size(buf));
        // The count includes the terminator: "Ann" gives 4, and 3 characters are kept.
        if (::GetUserNameW(buf, &n) && n > 0) id.name = narrow(std::wstring_view(buf, n - 1));
    }
    return id;
}

bool write_to_starter(std::string_view text) {
    // A program without a console has standard handles only when its starter gave it some
    // (a pipe or a file); started from a console it writes there.
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    // Declared outside the block so that an opened console stays open until the writing below is
    // done.
    win32::Handle console;
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        // Access denied means that the program already has a console, which serves as well. Any
        // other failure means there is nowhere to write.
        if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::GetLastError() != ERROR_ACCESS_DENIED) return false;
        console = win32::Handle(::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
        if (!console) return false;
        out = console.get();
    }
    DWORD mode = 0;
    // This call succeeds only for a console, which tells one apart from a pipe or a file.
    if (::GetConsoleMode(out, &mode)) {
        // A console shows UTF-16 as it is, whatever its code page.
        std::string crlf;
        for (char c : text) {
            // The console gets full line ends: "a\nb" is written as "a\r\nb".
            if (c == '\n') crlf.push_back('\r');
            crlf.push_back(c);
        }
        std::wstring wide = widen(crlf);
        const wchar_t* p = wide.data();
        std::size_t left = wide.size();
        while (left > 0) {
            DWORD written = 0;
            // Long text goes in parts, 20000 units as 8192, 8192 and 3616. The loop moves on by
            // what was really written, and a write of nothing ends it as a failure so that it
            // cannot spin.
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 8192));
            if (!::WriteConsoleW(out, p, chunk, &written, nullptr) || written == 0) return false;
            p += written;
            left -= written;
        }
        return true;
    }
    // Pipes and files get the bytes as they came, with no added carriage returns and no change of
    // encoding.
    return static_cast<bool>(win32::write_all(out, text));
}

}  // namespace kestrel::platform
