#pragma once
// The GPU pipeline on Windows: a D3D12 device for the neural feature, the composite pass and the
// presentation, and a D3D11 device on the same NVIDIA adapter for the captured frames and the
// downsample pass, sharing textures through NT handles and ordered by a shared fence.
#include "overlay/win32/d3d.hpp"

#include <d3dcompiler.h>

#include <array>
#include <string>
#include <unordered_map>

#include "overlay/backend.hpp"
#include "overlay/frame_plan.hpp"
#include "overlay/ngx_binding.hpp"
#include "overlay/win32/com.hpp"

namespace kestrel::overlay::win32 {

// A captured frame whose surface is a D3D11 texture of the pipeline's device.
class D3dFrame : public CapturedFrame {
public:
    // The frame's texture ("GetInterface(ID3D11Texture2D)").
    virtual Ref<ID3D11Texture2D> texture() = 0;
};

// Where the swap chain presents: a composition visual (with its device) or the overlay window.
struct PresentTarget {
    HWND window = nullptr;
    IDCompositionDevice* composition = nullptr;  // null: layered-window mode
    IDCompositionVisual* visual = nullptr;
};

class D3dPipeline final : public Pipeline {
public:
    D3dPipeline();
    ~D3dPipeline() override;

    void setup(const std::u16string& runtime_path, const std::u16string& ngx_data_path) override;
    void process(CapturedFrame& frame, Size client, const KestrelDlss5Config& config) override;
    std::uint32_t render_height() const override { return render_.height; }
    void wait_idle() override;
    void forget_capture_views() override { captured_views_.clear(); }
    void release_presentation() override;
    void teardown() override;

    ID3D11Device* d3d11_device() const { return device11_.get(); }
    void set_present_target(const PresentTarget& target) { target_ = target; }

private:
    struct FrameSlot {
        Ref<ID3D12CommandAllocator> allocator;
        std::uint64_t fence_value = 0;
        Ref<ID3D11Texture2D> neural_src11;
        Ref<ID3D11UnorderedAccessView> neural_uav11;
        Handle neural_handle;
        Ref<ID3D12Resource> neural_src;
        Ref<ID3D12Resource> neural_out;
        Ref<ID3D11Texture2D> full_raw11;
        Handle full_handle;
        Ref<ID3D12Resource> full_raw;
        Ref<ID3D12Resource> composite_out;
    };
    class Commands;

    void choose_adapter();
    void create_composite_objects();
    void create_shared_fence();
    void ensure_resources(std::uint32_t width, std::uint32_t height, float render_scale, std::uint32_t passes);
    void create_slot_resources(FrameSlot& slot, std::uint32_t index);
    void release_size_dependent();
    Ref<ID3D12Resource> committed_texture(std::uint32_t width, std::uint32_t height, DXGI_FORMAT format,
                                          D3D12_RESOURCE_FLAGS flags, D3D12_RESOURCE_STATES state,
                                          const char* step);
    ID3D11ShaderResourceView* captured_view(ID3D11Texture2D* texture);
    void ensure_swap_chain(std::uint32_t width, std::uint32_t height);
    void process_frame(ID3D11Texture2D* captured, ID3D12Resource* back_buffer, const KestrelDlss5Config& config);
    void wait_for_fence(std::uint64_t value);

    // In order of creation; released in reverse.
    Ref<IDXGIFactory5> factory_;
    Ref<IDXGIAdapter1> adapter_;
    Ref<ID3D12Device> device12_;
    Ref<ID3D12CommandQueue> queue_;
    Ref<ID3D12GraphicsCommandList> list_;
    Ref<ID3D12Fence> fence_;
    std::uint64_t fence_value_ = 0;
    Handle fence_event_;
    Ref<ID3D12RootSignature> composite_root_;
    Ref<ID3D12PipelineState> composite_state_;
    Ref<ID3D12DescriptorHeap> composite_heap_;
    UINT descriptor_size_ = 0;
    Ref<ID3D11Device> device11_;
    Ref<ID3D11Device5> device11_5_;
    Ref<ID3D11DeviceContext> context_;
    Ref<ID3D11DeviceContext4> context4_;
    Ref<ID3D11ComputeShader> downsample_;
    Ref<ID3D11SamplerState> linear_clamp_;
    Ref<ID3D11Fence> shared_fence11_;
    Handle shared_fence_handle_;
    Ref<ID3D12Fence> shared_fence12_;
    std::uint64_t shared_value_ = 0;
    // Views hold their textures, so a cached texture's address is never reused while cached.
    std::unordered_map<ID3D11Texture2D*, Ref<ID3D11ShaderResourceView>> captured_views_;
    std::array<FrameSlot, kFrameSlots> slots_;
    std::uint32_t frame_index_ = 0;
    std::uint32_t last_slot_ = 0;
    NgxBinding ngx_;
    std::uint32_t full_width_ = 0, full_height_ = 0;
    RenderSize render_;
    std::array<Ref<ID3D12Resource>, 2> between_;
    Ref<ID3D12Resource> motion_vectors_;
    Ref<ID3D12Resource> depth_;
    bool tearing_supported_ = false;

    // The swap chain state.
    PresentTarget target_;
    Ref<IDXGISwapChain3> swap_chain_;
    std::uint32_t swap_width_ = 0, swap_height_ = 0;
    UINT swap_flags_ = 0;
    bool present_with_tearing_ = false;
    Handle frame_latency_;
};

}  // namespace kestrel::overlay::win32
