#pragma once
// The Windows.Graphics.Capture interfaces the window capture calls, and the Direct3D interop
// around them, declared here from what the capture uses: MinGW ships no header for them. Each
// interface lists its methods in the slot order of the system's metadata; the identifiers are the
// system's interface identifiers.
#include <windows.h>
// windows.h first: the others rely on its types.
#include <dxgi.h>
#include <eventtoken.h>
#include <hstring.h>
#include <inspectable.h>

namespace kestrel::overlay::win32::wgc {

struct SizeInt32 {
    INT32 Width;
    INT32 Height;
};

struct TimeSpan {
    INT64 Duration;  // 100-nanosecond units
};

// Windows.Graphics.DirectX.DirectXPixelFormat
enum class PixelFormat : INT32 { B8G8R8A8UIntNormalized = 87 };

// {A9B3D012-3DF2-4EE3-B8D1-8695F457D3C1}
inline constexpr GUID kIidDxgiInterfaceAccess = {
    0xA9B3D012, 0x3DF2, 0x4EE3, {0xB8, 0xD1, 0x86, 0x95, 0xF4, 0x57, 0xD3, 0xC1}};
struct IDirect3DDxgiInterfaceAccess : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetInterface(REFIID iid, void** object) = 0;
};

// Windows.Graphics.DirectX.Direct3D11.IDirect3DDevice {A37624AB-8D5F-4650-9D3E-9EAE3D9BC670};
// passed on, never called.
inline constexpr GUID kIidDirect3DDevice = {
    0xA37624AB, 0x8D5F, 0x4650, {0x9D, 0x3E, 0x9E, 0xAE, 0x3D, 0x9B, 0xC6, 0x70}};

// Windows.Foundation.IClosable {30D5A829-7FA4-4026-83BB-D75BAE4EA99E}
inline constexpr GUID kIidClosable = {0x30D5A829, 0x7FA4, 0x4026, {0x83, 0xBB, 0xD7, 0x5B, 0xAE, 0x4E, 0xA9, 0x9E}};
struct IClosable : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

// {79C3F95B-31F7-4EC2-A464-632EF5D30760}
inline constexpr GUID kIidGraphicsCaptureItem = {
    0x79C3F95B, 0x31F7, 0x4EC2, {0xA4, 0x64, 0x63, 0x2E, 0xF5, 0xD3, 0x07, 0x60}};
struct IGraphicsCaptureItem : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Size(SizeInt32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Closed(IUnknown* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Closed(EventRegistrationToken token) = 0;
};

// The desktop interop of the capture item's activation factory.
// {3628E81B-3CAC-4C60-B7F4-23CE0E0C3356}
inline constexpr GUID kIidGraphicsCaptureItemInterop = {
    0x3628E81B, 0x3CAC, 0x4C60, {0xB7, 0xF4, 0x23, 0xCE, 0x0E, 0x0C, 0x33, 0x56}};
struct IGraphicsCaptureItemInterop : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateForWindow(HWND window, REFIID iid, void** result) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateForMonitor(HMONITOR monitor, REFIID iid, void** result) = 0;
};

// {814E42A9-F70F-4AD7-939B-FDDCC6EB880D}
inline constexpr GUID kIidGraphicsCaptureSession = {
    0x814E42A9, 0xF70F, 0x4AD7, {0x93, 0x9B, 0xFD, 0xDC, 0xC6, 0xEB, 0x88, 0x0D}};
struct IGraphicsCaptureSession : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE StartCapture() = 0;
};

// The cursor in the capture. {2C39AE40-7D2E-5044-804E-8B6799D4CF9E}
inline constexpr GUID kIidGraphicsCaptureSession2 = {
    0x2C39AE40, 0x7D2E, 0x5044, {0x80, 0x4E, 0x8B, 0x67, 0x99, 0xD4, 0xCF, 0x9E}};
struct IGraphicsCaptureSession2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_IsCursorCaptureEnabled(unsigned char* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsCursorCaptureEnabled(unsigned char value) = 0;
};

// The capture border. {F2CDD966-22AE-5EA1-9596-3A289344C3BE}
inline constexpr GUID kIidGraphicsCaptureSession3 = {
    0xF2CDD966, 0x22AE, 0x5EA1, {0x95, 0x96, 0x3A, 0x28, 0x93, 0x44, 0xC3, 0xBE}};
struct IGraphicsCaptureSession3 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_IsBorderRequired(unsigned char* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsBorderRequired(unsigned char value) = 0;
};

// The minimum update interval. {67C0EA62-1F85-5061-925A-239BE0AC09CB}
inline constexpr GUID kIidGraphicsCaptureSession5 = {
    0x67C0EA62, 0x1F85, 0x5061, {0x92, 0x5A, 0x23, 0x9B, 0xE0, 0xAC, 0x09, 0xCB}};
struct IGraphicsCaptureSession5 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_MinUpdateInterval(TimeSpan* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_MinUpdateInterval(TimeSpan value) = 0;
};

// {FA50C623-38DA-4B32-ACF3-FA9734AD800E}
inline constexpr GUID kIidDirect3D11CaptureFrame = {
    0xFA50C623, 0x38DA, 0x4B32, {0xAC, 0xF3, 0xFA, 0x97, 0x34, 0xAD, 0x80, 0x0E}};
struct IDirect3D11CaptureFrame : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Surface(IInspectable** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SystemRelativeTime(TimeSpan* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentSize(SizeInt32* value) = 0;
};

struct IDirect3D11CaptureFramePool;

// TypedEventHandler<Direct3D11CaptureFramePool, Object>: the identifier is the one the system
// derives for this instantiation of the generic delegate.
// {51A947F7-79CF-5A3E-A3A5-1289CFA6DFE8}
inline constexpr GUID kIidFrameArrivedHandler = {
    0x51A947F7, 0x79CF, 0x5A3E, {0xA3, 0xA5, 0x12, 0x89, 0xCF, 0xA6, 0xDF, 0xE8}};
struct IFrameArrivedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(IDirect3D11CaptureFramePool* sender, IInspectable* args) = 0;
};

// {24EB6D22-1975-422E-82E7-780DBD8DDF24}
inline constexpr GUID kIidDirect3D11CaptureFramePool = {
    0x24EB6D22, 0x1975, 0x422E, {0x82, 0xE7, 0x78, 0x0D, 0xBD, 0x8D, 0xDF, 0x24}};
struct IDirect3D11CaptureFramePool : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Recreate(IInspectable* device, PixelFormat format, INT32 buffers,
                                               SizeInt32 size) = 0;
    virtual HRESULT STDMETHODCALLTYPE TryGetNextFrame(IDirect3D11CaptureFrame** frame) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_FrameArrived(IFrameArrivedHandler* handler,
                                                       EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameArrived(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCaptureSession(IGraphicsCaptureItem* item,
                                                           IGraphicsCaptureSession** session) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DispatcherQueue(IInspectable** value) = 0;
};

// The frame pool's statics with the free-threaded pool. {589B103F-6BBC-5DF5-A991-02E28B3B66D5}
inline constexpr GUID kIidDirect3D11CaptureFramePoolStatics2 = {
    0x589B103F, 0x6BBC, 0x5DF5, {0xA9, 0x91, 0x02, 0xE2, 0x8B, 0x3B, 0x66, 0xD5}};
struct IDirect3D11CaptureFramePoolStatics2 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE CreateFreeThreaded(IInspectable* device, PixelFormat format, INT32 buffers,
                                                         SizeInt32 size, IDirect3D11CaptureFramePool** pool) = 0;
};

// IAgileObject {94EA2B94-E9CC-49E0-C0FF-EE64CA8F5B90}: the frame handler may be called on any
// thread.
inline constexpr GUID kIidAgileObject = {0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};

inline constexpr const wchar_t* kGraphicsCaptureItemClass = L"Windows.Graphics.Capture.GraphicsCaptureItem";
inline constexpr const wchar_t* kFramePoolClass = L"Windows.Graphics.Capture.Direct3D11CaptureFramePool";

}  // namespace kestrel::overlay::win32::wgc

namespace kestrel::overlay::win32::wgc {

// d3d11.dll's CreateDirect3D11DeviceFromDXGIDevice: wraps a DXGI device as a Windows runtime
// Direct3D device. Looked up when needed, as are the runtime-class functions of combase.dll, so
// that the module loads on systems without them.
using CreateDirect3DDeviceFn = HRESULT(WINAPI*)(IDXGIDevice* dxgi_device, IInspectable** device);
using WindowsCreateStringReferenceFn = HRESULT(WINAPI*)(PCWSTR text, UINT32 length, HSTRING_HEADER* header,
                                                        HSTRING* string);
using RoGetActivationFactoryFn = HRESULT(WINAPI*)(HSTRING class_id, REFIID iid, void** factory);

}  // namespace kestrel::overlay::win32::wgc
