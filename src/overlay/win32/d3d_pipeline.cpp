/*
 * Turns a captured window image into a presented one: D3D11 shrinks the capture into a shared
 * texture, D3D12 runs the neural passes and, when the render size is scaled, a composite pass,
 * then copies the result into the swap chain's back buffer. setup() must come first, since it puts
 * both devices on one adapter and creates the objects process() relies on. Each frame, process()
 * matches the swap chain to the client area, then process_frame() picks a frame slot, submits the
 * D3D11 work and records the D3D12 list through Commands. Two fences keep order: fence_ tells the
 * CPU when a slot may be reused, and the shared fence, where there is one, holds the D3D12 queue
 * back until the D3D11 work is done. Size-dependent textures are rebuilt after the GPU has gone
 * idle.
 */
#include "overlay/win32/d3d_pipeline.hpp"

#include <vector>

#include "overlay/shader_sources.hpp"
#include "platform/module.hpp"

namespace kestrel::overlay::win32 {

namespace {

constexpr UINT kNvidiaVendor = 0x10DE;
// Creation and ResizeBuffers both take this count, so the number of buffers stays the same over a
// resize.
constexpr UINT kSwapChainBuffers = 3;
// The longest the engine thread waits for the swap chain to accept another frame; after that it
// carries on regardless.
constexpr DWORD kFrameLatencyWaitMs = 12;

// The shader compiler is the system's own, taken from the system folder when first needed: a
// library of that name in the game's or the current folder is never used.
pD3DCompile shader_compiler() {
    // A function-local static, so the lookup runs once, on the first compile. A null result is
    // kept as well and is not retried; compile() turns it into an error.
    static const pD3DCompile compiler = [] {
        void* module = platform::load_system_module(L"d3dcompiler_47.dll");
        return platform::module_function<pD3DCompile>(module, "D3DCompile");
    }();
    return compiler;
}

// Compiles one compute shader with entry point "main". The source goes in with its length, so it
// needs no terminating zero. Any failure throws an EngineError carrying the step label, so the
// returned blob holds compiled code.
Ref<ID3DBlob> compile(std::string_view source, const char* step) {
    pD3DCompile compiler = shader_compiler();
    if (!compiler) throw EngineError(std::string(step) + " failed: d3dcompiler_47.dll is missing from the system folder");
    Ref<ID3DBlob> code, errors;
    check(compiler(source.data(), source.size(), nullptr, nullptr, nullptr, "main", "cs_5_0", 0, 0, code.put(),
                   errors.put()),
          step);
    return code;
}

D3D12_RESOURCE_STATES d3d12_state(TextureState s) {
    switch (s) {
        case TextureState::Common: return D3D12_RESOURCE_STATE_COMMON;
        case TextureState::NonPixelShaderResource: return D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
        case TextureState::UnorderedAccess: return D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
        case TextureState::CopySource: return D3D12_RESOURCE_STATE_COPY_SOURCE;
        case TextureState::CopyDest: return D3D12_RESOURCE_STATE_COPY_DEST;
        case TextureState::Present: return D3D12_RESOURCE_STATE_PRESENT;
    }
    // Reached for a value outside the cases above, which then counts as Common.
    return D3D12_RESOURCE_STATE_COMMON;
}

// The engine's one sampler, for D3D11 and as the composite root signature's static sampler:
// linear filtering, clamped on every axis, mip 0 only.
D3D11_SAMPLER_DESC linear_clamp_d3d11() {
    D3D11_SAMPLER_DESC d{};
    d.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    d.AddressU = d.AddressV = d.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    d.MipLODBias = 0.0f;
    d.MaxAnisotropy = 1;
    d.ComparisonFunc = D3D11_COMPARISON_NEVER;
    d.MinLOD = 0.0f;
    // MinLOD and MaxLOD both at 0 pin sampling to the top mip, which suits the single-mip textures
    // made here.
    d.MaxLOD = 0.0f;
    return d;
}

// Must stay in step with linear_clamp_d3d11(), so that the downsample and the composite pass
// filter alike. ShaderRegister 0 in space 0 is s0 in the composite shader.
D3D12_STATIC_SAMPLER_DESC linear_clamp_d3d12() {
    D3D12_STATIC_SAMPLER_DESC d{};
    d.Filter = D3D12_FILTER_MIN_MAG_MIP_LINEAR;
    d.AddressU = d.AddressV = d.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    d.MipLODBias = 0.0f;
    d.MaxAnisotropy = 1;
    d.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
    d.BorderColor = D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK;
    d.MinLOD = 0.0f;
    d.MaxLOD = 0.0f;
    d.ShaderRegister = 0;
    d.RegisterSpace = 0;
    d.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    return d;
}

// A texture shared from D3D11 through an NT handle.
D3D11_TEXTURE2D_DESC shared_texture(std::uint32_t width, std::uint32_t height, DXGI_FORMAT format, UINT bind) {
    D3D11_TEXTURE2D_DESC d{};
    d.Width = width;
    d.Height = height;
    d.MipLevels = 1;
    d.ArraySize = 1;
    d.Format = format;
    d.SampleDesc = {1, 0};
    d.Usage = D3D11_USAGE_DEFAULT;
    d.BindFlags = bind;
    d.CPUAccessFlags = 0;
    // No keyed mutex is asked for, so the texture itself does not order the two devices; the
    // shared fence signalled in process_frame() does that.
    d.MiscFlags = D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_NTHANDLE;
    return d;
}

}  // namespace

// The frame's D3D12 work as the portable recording orders it.
class D3dPipeline::Commands final : public FrameCommands {
public:
    // Keeps references to the pipeline, the slot and the config and a borrowed back buffer
    // pointer, so it must not outlive the process_frame() call that builds it. width and height
    // are those of the captured image, not the render size.
    Commands(D3dPipeline& p, FrameSlot& slot, std::uint32_t slot_index, ID3D12Resource* back_buffer,
             const KestrelDlss5Config& config, std::uint32_t width, std::uint32_t height)
        : p_(p), slot_(slot), slot_index_(slot_index), back_buffer_(back_buffer), config_(config), width_(width),
          height_(height) {}

    // Gathers the batch into a single ResourceBarrier call. D3D12 does not track these states for
    // the caller: StateBefore has to be the state the texture is really in, so the order in which
    // record_frame() issues its batches matters.
    void transitions(std::span<const Transition> batch) override {
        std::vector<D3D12_RESOURCE_BARRIER> barriers;
        barriers.reserve(batch.size());
        for (const Transition& t : batch) {
            ID3D12Resource* r = resource(t.texture);
            // A texture this frame does not have gets no barrier, for example FullRaw and
            // CompositeOut when the render size is not scaled. A barrier with a null resource
            // would be invalid.
            if (!r) continue;
            D3D12_RESOURCE_BARRIER b{};
            b.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
            b.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
            b.Transition.pResource = r;
            b.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
            b.Transition.StateBefore = d3d12_state(t.before);
            b.Transition.StateAfter = d3d12_state(t.after);
            barriers.push_back(b);
        }
        if (!barriers.empty()) p_.list_->ResourceBarrier(static_cast<UINT>(barriers.size()), barriers.data());
    }

    // Input and output are both at render size. Motion vectors and depth are the same two textures
    // for every pass and slot.
    void evaluate(std::size_t pass, FrameTexture input, FrameTexture output) override {
        p_.ngx_.evaluate({p_.list_.get(), pass, resource(input), resource(output), p_.render_.width,
                          p_.render_.height, p_.motion_vectors_.get(), p_.depth_.get()},
                         config_);
    }

    // Sets heap, root signature and pipeline itself, because the list was reset without a pipeline
    // state and the neural passes were recorded into it before. The descriptor heap goes first, as
    // the table handles set below point into it.
    void composite() override {
        ID3D12GraphicsCommandList* list = p_.list_.get();
        ID3D12DescriptorHeap* heaps[] = {p_.composite_heap_.get()};
        list->SetDescriptorHeaps(1, heaps);
        list->SetComputeRootSignature(p_.composite_root_.get());
        list->SetPipelineState(p_.composite_state_.get());
        D3D12_GPU_DESCRIPTOR_HANDLE base = p_.composite_heap_->GetGPUDescriptorHandleForHeapStart();
        D3D12_GPU_DESCRIPTOR_HANDLE textures = base, target = base;
        // The table starts at FullRaw and its range spans three descriptors, so FullRaw, NeuralSrc
        // and NeuralOut must lie next to each other in that order. Were the index 4 and the
        // descriptor size 32, the handle would move by 128 bytes; the cast keeps the product in 64
        // bits.
        textures.ptr += UINT64(descriptor_index(slot_index_, SlotDescriptor::FullRaw)) * p_.descriptor_size_;
        target.ptr += UINT64(descriptor_index(slot_index_, SlotDescriptor::CompositeOut)) * p_.descriptor_size_;
        list->SetComputeRootDescriptorTable(0, textures);
        list->SetComputeRootDescriptorTable(1, target);
        // Covers the full captured size, since CompositeOut is a full-size texture, unlike the
        // downsample, which covers the render size.
        list->Dispatch(thread_groups(width_), thread_groups(height_), 1);
    }

    // The back buffer follows the window's client area while the frame follows the captured
    // texture, so the two can differ in size, for instance during a resize. The copy does not
    // scale: it places the chosen extent at the top left corner.
    void copy_to_back_buffer(FrameTexture final) override {
        D3D12_RESOURCE_DESC back = back_buffer_->GetDesc();
        CopyExtent extent = copy_extent(static_cast<std::uint32_t>(back.Width), back.Height, width_, height_);
        D3D12_TEXTURE_COPY_LOCATION dst{};
        dst.pResource = back_buffer_;
        dst.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        dst.SubresourceIndex = 0;
        D3D12_TEXTURE_COPY_LOCATION src{};
        src.pResource = resource(final);
        src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        src.SubresourceIndex = 0;
        // Left, top, front, right, bottom, back; the far edges are exclusive, so a depth of one
        // slice is 0 to 1.
        D3D12_BOX box{0, 0, 0, extent.width, extent.height, 1};
        p_.list_->CopyTextureRegion(&dst, 0, 0, 0, &src, &box);
    }

private:
    // Returns borrowed pointers, null where the frame has no such texture: a between texture not
    // yet needed, or the full-size pair when the render size is not scaled.
    ID3D12Resource* resource(FrameTexture t) const {
        switch (t) {
            case FrameTexture::NeuralSrc: return slot_.neural_src.get();
            case FrameTexture::NeuralOut: return slot_.neural_out.get();
            case FrameTexture::Between0: return p_.between_[0].get();
            case FrameTexture::Between1: return p_.between_[1].get();
            case FrameTexture::FullRaw: return slot_.full_raw.get();
            case FrameTexture::CompositeOut: return slot_.composite_out.get();
            case FrameTexture::BackBuffer: return back_buffer_;
        }
        return nullptr;
    }

    D3dPipeline& p_;
    FrameSlot& slot_;
    std::uint32_t slot_index_;
    ID3D12Resource* back_buffer_;
    const KestrelDlss5Config& config_;
    std::uint32_t width_, height_;
};

D3dPipeline::D3dPipeline() = default;

D3dPipeline::~D3dPipeline() { teardown(); }

// Order matters here: the adapter comes from the factory, both devices are created on that adapter
// so that they can share textures, and the shared fence needs both devices. A failed required step
// throws and leaves the members created so far for teardown() to release.
void D3dPipeline::setup(const std::u16string& runtime_path, const std::u16string& ngx_data_path) {
    check(::CreateDXGIFactory2(0, __uuidof(IDXGIFactory5), factory_.put_void()), "CreateDXGIFactory2");
    BOOL tearing = FALSE;
    if (SUCCEEDED(factory_->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &tearing, sizeof tearing)))
        tearing_supported_ = tearing == 1;
    choose_adapter();

    check(::D3D12CreateDevice(adapter_.get(), D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), device12_.put_void()),
          "D3D12CreateDevice");
    D3D12_COMMAND_QUEUE_DESC queue{};
    queue.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    queue.Priority = D3D12_COMMAND_QUEUE_PRIORITY_HIGH;
    // High priority may be refused; the queue is then created once more at normal priority, and
    // only a second failure ends the thread.
    HRESULT hr = device12_->CreateCommandQueue(&queue, __uuidof(ID3D12CommandQueue), queue_.put_void());
    if (FAILED(hr)) {
        queue.Priority = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL;
        hr = device12_->CreateCommandQueue(&queue, __uuidof(ID3D12CommandQueue), queue_.put_void());
    }
    check(hr, "CreateCommandQueue");
    for (FrameSlot& slot : slots_)
        check(device12_->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, __uuidof(ID3D12CommandAllocator),
                                                slot.allocator.put_void()),
              "CreateCommandAllocator");
    check(device12_->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, slots_[0].allocator.get(), nullptr,
                                       __uuidof(ID3D12GraphicsCommandList), list_.put_void()),
          "CreateCommandList");
    // A new command list is open for recording, while process_frame() begins with Reset, which
    // requires a closed one.
    check(list_->Close(), "CommandList::Close");
    check(device12_->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence), fence_.put_void()), "CreateFence");
    // Auto-reset: a finished wait clears the event, so the same one serves the next wait.
    fence_event_.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!fence_event_) throw EngineError("CreateEventW failed.");
    create_composite_objects();

    D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    // Direct3D 11 demands the UNKNOWN driver type when an explicit adapter is passed.
    check(::D3D11CreateDevice(adapter_.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                              &level, 1, D3D11_SDK_VERSION, device11_.put(), nullptr, context_.put()),
          "D3D11CreateDevice");
    create_shared_fence();

    Ref<ID3DBlob> downsample = compile(kDownsampleShader, "D3DCompile(downsample)");
    check(device11_->CreateComputeShader(downsample->GetBufferPointer(), downsample->GetBufferSize(), nullptr,
                                         downsample_.put()),
          "CreateComputeShader");
    D3D11_SAMPLER_DESC sampler = linear_clamp_d3d11();
    check(device11_->CreateSamplerState(&sampler, linear_clamp_.put()), "CreateSamplerState");

    ngx_.bind(runtime_path, ngx_data_path, device12_.get());
}

// The first NVIDIA adapter that is not a software one. Enumeration ends at the first index the
// factory does not answer for.
void D3dPipeline::choose_adapter() {
    for (UINT i = 0;; ++i) {
        Ref<IDXGIAdapter1> adapter;
        if (FAILED(factory_->EnumAdapters1(i, adapter.put()))) break;
        DXGI_ADAPTER_DESC1 desc;
        // An adapter that cannot describe itself is passed over without ending the search.
        if (FAILED(adapter->GetDesc1(&desc))) continue;
        if (desc.VendorId == kNvidiaVendor && !(desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE)) {
            adapter_ = std::move(adapter);
            return;
        }
    }
    throw EngineError("No NVIDIA RTX GPU detected for DLSS 5.");
}

// Builds what the composite pass needs regardless of size. Root parameter 0 is the table of three
// input textures and parameter 1 the output table, the indexes Commands::composite() binds. The
// descriptors themselves are written per slot in create_slot_resources().
void D3dPipeline::create_composite_objects() {
    D3D12_DESCRIPTOR_RANGE ranges[2]{};
    ranges[0].RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;  // FullRaw, NeuralSrc, NeuralOut at t0-t2
    ranges[0].NumDescriptors = 3;
    ranges[0].BaseShaderRegister = 0;
    ranges[1].RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_UAV;  // the composite output at u0
    ranges[1].NumDescriptors = 1;
    ranges[1].BaseShaderRegister = 0;
    D3D12_ROOT_PARAMETER params[2]{};
    for (int i = 0; i < 2; ++i) {
        params[i].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
        params[i].DescriptorTable.NumDescriptorRanges = 1;
        params[i].DescriptorTable.pDescriptorRanges = &ranges[i];
        params[i].ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    }
    D3D12_STATIC_SAMPLER_DESC sampler = linear_clamp_d3d12();
    D3D12_ROOT_SIGNATURE_DESC desc{2, params, 1, &sampler, D3D12_ROOT_SIGNATURE_FLAG_NONE};
    Ref<ID3DBlob> blob, errors;
    check(::D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1_0, blob.put(), errors.put()),
          "D3D12SerializeRootSignature");
    check(device12_->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                         __uuidof(ID3D12RootSignature), composite_root_.put_void()),
          "CreateRootSignature");

    Ref<ID3DBlob> code = compile(kCompositeShader, "D3DCompile(composite)");
    D3D12_COMPUTE_PIPELINE_STATE_DESC state{};
    state.pRootSignature = composite_root_.get();
    // Points into the blob's memory, so code has to live until the pipeline state is created.
    state.CS = {code->GetBufferPointer(), code->GetBufferSize()};
    check(device12_->CreateComputePipelineState(&state, __uuidof(ID3D12PipelineState), composite_state_.put_void()),
          "CreateComputePipelineState");

    D3D12_DESCRIPTOR_HEAP_DESC heap{};
    heap.Type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
    heap.NumDescriptors = kCompositeDescriptors;
    // Shader-visible, because the descriptor tables are set from GPU handles in this heap. One
    // heap serves all the frame slots, each writing at its own indexes.
    heap.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
    check(device12_->CreateDescriptorHeap(&heap, __uuidof(ID3D12DescriptorHeap), composite_heap_.put_void()),
          "CreateDescriptorHeap(composite)");
    // The distance between two descriptors depends on the device, so it is asked for and kept for
    // the handle arithmetic.
    descriptor_size_ = device12_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
}

// Orders the D3D12 queue after the D3D11 work of the same frame when the system can share a
// fence between the two devices; without one the queues are not ordered on the GPU.
void D3dPipeline::create_shared_fence() {
    // Every early return leaves shared_fence11_ null, and process_frame() then neither signals nor
    // waits on a shared fence. Missing support is no error here, so nothing throws.
    if (FAILED(device11_.query(__uuidof(ID3D11Device5), device11_5_))) return;
    if (FAILED(context_.query(__uuidof(ID3D11DeviceContext4), context4_))) return;
    Ref<ID3D11Fence> fence11;
    if (FAILED(device11_5_->CreateFence(0, D3D11_FENCE_FLAG_SHARED, __uuidof(ID3D11Fence), fence11.put_void()))) return;
    Handle handle;
    if (FAILED(fence11->CreateSharedHandle(nullptr, GENERIC_ALL, nullptr, handle.put()))) return;
    Ref<ID3D12Fence> fence12;
    if (FAILED(device12_->OpenSharedHandle(handle.get(), __uuidof(ID3D12Fence), fence12.put_void()))) return;
    // The members are filled only after the last step has succeeded, so a set shared_fence11_
    // means that context4_ and the D3D12 side of the fence are there too.
    shared_fence11_ = std::move(fence11);
    shared_fence_handle_ = std::move(handle);
    shared_fence12_ = std::move(fence12);
}

// Creates a single-mip texture in GPU-local memory, without an optimized clear value. The caller's
// state is the one the first barrier on the texture must name as its before state.
Ref<ID3D12Resource> D3dPipeline::committed_texture(std::uint32_t width, std::uint32_t height, DXGI_FORMAT format,
                                                   D3D12_RESOURCE_FLAGS flags, D3D12_RESOURCE_STATES state,
                                                   const char* step) {
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    heap.CPUPageProperty = D3D12_CPU_PAGE_PROPERTY_UNKNOWN;
    heap.MemoryPoolPreference = D3D12_MEMORY_POOL_UNKNOWN;
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    desc.Width = width;
    desc.Height = height;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.Format = format;
    desc.SampleDesc = {1, 0};
    desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    desc.Flags = flags;
    Ref<ID3D12Resource> texture;
    check(device12_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                             __uuidof(ID3D12Resource), texture.put_void()),
          step);
    return texture;
}

// Called each frame before any slot is used. A changed captured size or render size rebuilds
// everything that depends on it; a changed pass count alone only drops surplus features or adds
// missing between textures.
void D3dPipeline::ensure_resources(std::uint32_t width, std::uint32_t height, float render_scale,
                                   std::uint32_t passes) {
    RenderSize render = compute_render_size(width, height, render_scale);
    // On the first frame the stored size is 0 by 0, so this branch also does the initial creation.
    // A new render scale takes it only if it changes the computed render size.
    if (width != full_width_ || height != full_height_ || render != render_) {
        release_size_dependent();
        // Stored before the slots are built, as create_slot_resources() reads the sizes from these
        // members.
        full_width_ = width;
        full_height_ = height;
        render_ = render;
        for (std::uint32_t i = 0; i < kFrameSlots; ++i) create_slot_resources(slots_[i], i);
        // Motion vectors and depth are created in the state the shaders read them in. They have no
        // FrameTexture value, so no transition touches them, and the frame code here just passes
        // them to the neural passes.
        motion_vectors_ = committed_texture(render_.width, render_.height, DXGI_FORMAT_R16G16_FLOAT,
                                            D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE,
                                            "CreateCommittedResource");
        depth_ = committed_texture(render_.width, render_.height, DXGI_FORMAT_R32_FLOAT, D3D12_RESOURCE_FLAG_NONE,
                                   D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE, "CreateCommittedResource");
    }
    // Drops features from the end until no more than passes are left: with three present and one
    // pass wanted, two go. Earlier frames may still be using them on the GPU, hence the wait
    // first.
    while (ngx_.feature_count() > passes) {
        wait_idle();
        ngx_.release_last_feature();
    }
    // Between textures are created when a pass count first needs them and kept when it falls
    // again; a size change releases them.
    for (std::uint32_t i = 0; i < between_textures_for(passes); ++i)
        if (!between_[i])
            between_[i] = committed_texture(render_.width, render_.height, DXGI_FORMAT_R8G8B8A8_UNORM,
                                            D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COMMON,
                                            "CreateBetweenTex");
}

// Creates each shared texture on D3D11, exports it as an NT handle and opens that on D3D12, so
// both devices see the same memory. Expects the size members to be set, the slot's old textures
// released and the composite heap to exist.
void D3dPipeline::create_slot_resources(FrameSlot& slot, std::uint32_t index) {
    D3D11_TEXTURE2D_DESC neural = shared_texture(render_.width, render_.height, DXGI_FORMAT_R8G8B8A8_UNORM,
                                                 D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS);
    check(device11_->CreateTexture2D(&neural, nullptr, slot.neural_src11.put()), "CreateNeuralSrc11");
    check(device11_->CreateUnorderedAccessView(slot.neural_src11.get(), nullptr, slot.neural_uav11.put()),
          "CreateNeuralUav11");
    Ref<IDXGIResource1> neural_shared;
    check(slot.neural_src11.query(__uuidof(IDXGIResource1), neural_shared), "QueryInterface(neural IDXGIResource1)");
    check(neural_shared->CreateSharedHandle(nullptr, GENERIC_ALL, nullptr, slot.neural_handle.put()),
          "CreateSharedHandle(neural)");
    check(device12_->OpenSharedHandle(slot.neural_handle.get(), __uuidof(ID3D12Resource), slot.neural_src.put_void()),
          "OpenSharedHandle(neural)");
    slot.neural_out = committed_texture(render_.width, render_.height, DXGI_FORMAT_R8G8B8A8_UNORM,
                                        D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COMMON,
                                        "CreateCommittedResource");
    // Only a scaled render size needs the composite pass. Otherwise the full-size textures stay
    // null, and process_frame() skips both the full copy and the pass.
    if (render_.scaled) {
        // CopyResource fills this from the captured texture, which requires the same size and a
        // compatible format; hence the full size and BGRA order here, while the neural textures
        // are RGBA.
        D3D11_TEXTURE2D_DESC full =
            shared_texture(full_width_, full_height_, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
        check(device11_->CreateTexture2D(&full, nullptr, slot.full_raw11.put()), "CreateFullRaw11");
        Ref<IDXGIResource1> full_shared;
        check(slot.full_raw11.query(__uuidof(IDXGIResource1), full_shared), "QueryInterface(full IDXGIResource1)");
        check(full_shared->CreateSharedHandle(nullptr, GENERIC_ALL, nullptr, slot.full_handle.put()),
              "CreateSharedHandle(full)");
        check(device12_->OpenSharedHandle(slot.full_handle.get(), __uuidof(ID3D12Resource), slot.full_raw.put_void()),
              "OpenSharedHandle(full)");
        slot.composite_out = committed_texture(full_width_, full_height_, DXGI_FORMAT_R8G8B8A8_UNORM,
                                               D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                               D3D12_RESOURCE_STATE_COMMON, "CreateCommittedResource");

        D3D12_CPU_DESCRIPTOR_HANDLE base = composite_heap_->GetCPUDescriptorHandleForHeapStart();
        auto at = [&](SlotDescriptor which) {
            D3D12_CPU_DESCRIPTOR_HANDLE h = base;
            // Each slot writes at its own indexes, so filling one slot leaves the descriptors of
            // the others alone.
            h.ptr += SIZE_T(descriptor_index(index, which)) * descriptor_size_;
            return h;
        };
        auto texture_view = [&](ID3D12Resource* r, DXGI_FORMAT format, SlotDescriptor which) {
            D3D12_SHADER_RESOURCE_VIEW_DESC v{};
            v.Format = format;
            v.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
            v.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
            v.Texture2D.MipLevels = 1;
            device12_->CreateShaderResourceView(r, &v, at(which));
        };
        texture_view(slot.full_raw.get(), DXGI_FORMAT_B8G8R8A8_UNORM, SlotDescriptor::FullRaw);
        texture_view(slot.neural_src.get(), DXGI_FORMAT_R8G8B8A8_UNORM, SlotDescriptor::NeuralSrc);
        texture_view(slot.neural_out.get(), DXGI_FORMAT_R8G8B8A8_UNORM, SlotDescriptor::NeuralOut);
        D3D12_UNORDERED_ACCESS_VIEW_DESC u{};
        u.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        u.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
        device12_->CreateUnorderedAccessView(slot.composite_out.get(), nullptr, &u, at(SlotDescriptor::CompositeOut));
    }
    // The fence starts at 0, so a slot with value 0 has no GPU work to wait for.
    slot.fence_value = 0;
}

// Waits before releasing anything, because D3D12 does not keep resources alive for command lists
// still running. ensure_resources() calls it before a rebuild and teardown() before the final
// release.
void D3dPipeline::release_size_dependent() {
    wait_idle();
    ngx_.release_all_features();
    captured_views_.clear();
    for (auto& t : between_) t.reset();
    motion_vectors_.reset();
    depth_.reset();
    for (FrameSlot& slot : slots_) {
        slot.neural_src11.reset();
        slot.neural_uav11.reset();
        slot.neural_src.reset();
        slot.neural_out.reset();
        slot.full_raw11.reset();
        slot.full_raw.reset();
        slot.composite_out.reset();
        slot.neural_handle.reset();
        slot.full_handle.reset();
        slot.fence_value = 0;
    }
    // A zero size makes the next ensure_resources() call rebuild everything.
    full_width_ = full_height_ = 0;
    render_ = {};
}

// Caches one view per captured texture, keyed by its address. A view holds a reference to its
// texture, so the address cannot pass to another texture while the entry exists. The returned
// pointer is borrowed and lasts until the cache is cleared, so it should be used at once.
ID3D11ShaderResourceView* D3dPipeline::captured_view(ID3D11Texture2D* texture) {
    auto it = captured_views_.find(texture);
    if (it != captured_views_.end()) return it->second.get();
    // Bounds how many captured textures the cache keeps alive. It can hold nine; a tenth new
    // texture empties it first and becomes the single entry.
    if (captured_views_.size() > 8) captured_views_.clear();
    Ref<ID3D11ShaderResourceView> view;
    check(device11_->CreateShaderResourceView(texture, nullptr, view.put()), "CreateSRV(captured)");
    return captured_views_.emplace(texture, std::move(view)).first->second.get();
}

void D3dPipeline::wait_for_fence(std::uint64_t value) {
    // Should the event not be armed, waiting would never end.
    if (SUCCEEDED(fence_->SetEventOnCompletion(value, fence_event_.get())))
        ::WaitForSingleObject(fence_event_.get(), INFINITE);
}

// Blocks until the GPU has finished everything queued so far. With fence_value_ at 41 it signals
// 42 and waits for 42. It returns at once when setup() did not get as far as the queue, fence and
// event, which lets teardown() run after a partial setup.
void D3dPipeline::wait_idle() {
    if (!queue_ || !fence_ || !fence_event_) return;
    std::uint64_t value = ++fence_value_;
    if (SUCCEEDED(queue_->Signal(fence_.get(), value)) && fence_->GetCompletedValue() < value) wait_for_fence(value);
}

// Runs one frame from capture to present. The swap chain is brought to the client size before its
// back buffer is fetched, and the local back buffer reference is gone by the next call, as
// ResizeBuffers requires.
void D3dPipeline::process(CapturedFrame& frame, Size client, const KestrelDlss5Config& config) {
    // The frame must be a D3dFrame; the cast does not check it. The local reference keeps the
    // texture alive until the frame has been submitted.
    Ref<ID3D11Texture2D> captured = static_cast<D3dFrame&>(frame).texture();
    ensure_swap_chain(static_cast<std::uint32_t>(client.width), static_cast<std::uint32_t>(client.height));
    // Waits for room in the present queue before starting, which keeps latency low. The result is
    // ignored, so a timeout merely lets the frame go ahead.
    if (frame_latency_) ::WaitForSingleObject(frame_latency_.get(), kFrameLatencyWaitMs);
    Ref<ID3D12Resource> back_buffer;
    check(swap_chain_->GetBuffer(swap_chain_->GetCurrentBackBufferIndex(), __uuidof(ID3D12Resource),
                                 back_buffer.put_void()),
          "SwapChain::GetBuffer");
    process_frame(captured.get(), back_buffer.get(), config);
    swap_chain_->Present(0, present_with_tearing_ ? DXGI_PRESENT_ALLOW_TEARING : 0);
    // Signalled after the frame's list and its present, so reaching the value means the slot's
    // commands are finished. With fence_value_ at 7 the slot gets 8, and its next use waits until
    // the fence has reached 8.
    std::uint64_t value = fence_value_ + 1;
    if (SUCCEEDED(queue_->Signal(fence_.get(), value))) {
        fence_value_ = value;
        slots_[last_slot_].fence_value = value;
    }
}

// Submits the D3D11 work first, then records and submits the D3D12 list that reads its output.
// ensure_resources() comes before the slot is chosen, since it may release and recreate the
// textures of all slots.
void D3dPipeline::process_frame(ID3D11Texture2D* captured, ID3D12Resource* back_buffer,
                                const KestrelDlss5Config& config) {
    D3D11_TEXTURE2D_DESC desc;
    captured->GetDesc(&desc);
    std::uint32_t passes = clamp_pass_count(config.passCount);
    ensure_resources(desc.Width, desc.Height, config.renderScale, passes);

    std::uint32_t s = frame_index_;
    frame_index_ = next_frame_slot(s);
    last_slot_ = s;
    FrameSlot& slot = slots_[s];
    // The slot's allocator and textures may still be in use by the GPU from its last turn;
    // resetting an allocator before its commands have finished is not allowed.
    if (slot_busy(slot.fence_value, fence_->GetCompletedValue())) wait_for_fence(slot.fence_value);

    // D3D11: the full image kept for the composite pass, and the downsample into NeuralSrc11.
    if (render_.scaled) context_->CopyResource(slot.full_raw11.get(), captured);
    ID3D11ShaderResourceView* view = captured_view(captured);
    ID3D11SamplerState* sampler = linear_clamp_.get();
    ID3D11UnorderedAccessView* uav = slot.neural_uav11.get();
    context_->CSSetShader(downsample_.get(), nullptr, 0);
    context_->CSSetSamplers(0, 1, &sampler);
    context_->CSSetShaderResources(0, 1, &view);
    context_->CSSetUnorderedAccessViews(0, 1, &uav, nullptr);
    context_->Dispatch(thread_groups(render_.width), thread_groups(render_.height), 1);
    // Unbinds both views. Left bound, they would keep the captured texture and the slot's texture
    // referenced by the context after the frame.
    ID3D11ShaderResourceView* no_view = nullptr;
    ID3D11UnorderedAccessView* no_uav = nullptr;
    context_->CSSetShaderResources(0, 1, &no_view);
    context_->CSSetUnorderedAccessViews(0, 1, &no_uav, nullptr);
    // The D3D12 queue waits only for a value that was really signalled: waiting for one that never
    // comes would stall the GPU queue, and with it every later wait of the engine.
    bool signalled = false;
    // The value rises with each attempt, even one whose signal fails, so no value is used twice.
    if (shared_fence11_) {
        ++shared_value_;
        signalled = SUCCEEDED(context4_->Signal(shared_fence11_.get(), shared_value_));
    }
    // D3D11 gathers commands before submitting them. Without the flush, the dispatch and the
    // signal could sit in that batch while the D3D12 queue waits for them.
    context_->Flush();

    // D3D12: the neural passes, the composite pass, the copy into the back buffer.
    check(slot.allocator->Reset(), "Allocator::Reset");
    check(list_->Reset(slot.allocator.get(), nullptr), "List::Reset");
    Commands commands(*this, slot, s, back_buffer, config, desc.Width, desc.Height);
    // The last argument asks for the composite pass only when the size is scaled and both
    // full-size textures exist.
    record_frame(commands, passes, render_.scaled && slot.full_raw && slot.composite_out);
    check(list_->Close(), "List::Close");
    // Must come before ExecuteCommandLists, as a queue wait holds back only work submitted after
    // it. The wait happens on the GPU; the CPU goes on.
    if (signalled && shared_fence12_) queue_->Wait(shared_fence12_.get(), shared_value_);
    ID3D12CommandList* lists[] = {list_.get()};
    queue_->ExecuteCommandLists(1, lists);
    // Reached only after the list has been submitted; a throw further up leaves the flags as they
    // were.
    ngx_.clear_reset_flags();
}

// Keeps an existing swap chain of the right size, resizes one of another size and creates one if
// there is none. The GPU is idled before a resize, because the back buffers must no longer be in
// use.
void D3dPipeline::ensure_swap_chain(std::uint32_t width, std::uint32_t height) {
    if (swap_chain_ && swap_width_ == width && swap_height_ == height) return;
    wait_idle();
    if (swap_chain_) {
        // Takes the flags the chain was created with, since the waitable-object flag cannot be
        // added or removed by a resize.
        check(swap_chain_->ResizeBuffers(kSwapChainBuffers, width, height, DXGI_FORMAT_R8G8B8A8_UNORM, swap_flags_),
              "SwapChain::ResizeBuffers");
        if (target_.composition) target_.composition->Commit();
        swap_width_ = width;
        swap_height_ = height;
        return;
    }

    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = width;
    desc.Height = height;
    // The same format as the neural, between and composite textures, since the final copy into the
    // back buffer does not convert.
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.Stereo = FALSE;
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = kSwapChainBuffers;
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    desc.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
    Ref<IDXGISwapChain1> created;
    // With a composition target the chain becomes the content of its visual, which takes effect at
    // Commit; otherwise it belongs directly to the window.
    if (target_.composition) {
        desc.Flags = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;
        HRESULT hr = factory_->CreateSwapChainForComposition(queue_.get(), &desc, nullptr, created.put());
        // If ignoring alpha is refused, a premultiplied chain is tried before giving up.
        if (FAILED(hr)) {
            desc.AlphaMode = DXGI_ALPHA_MODE_PREMULTIPLIED;
            hr = factory_->CreateSwapChainForComposition(queue_.get(), &desc, nullptr, created.put());
        }
        check(hr, "CreateSwapChainForComposition");
        check(target_.visual->SetContent(created.get()), "DComp::SetContent");
        check(target_.composition->Commit(), "DComp::Commit");
        present_with_tearing_ = false;
    } else {
        // Presenting with the tearing flag is allowed only on a chain created with it, so the flag
        // and present_with_tearing_ are both set from tearing_supported_.
        desc.Flags = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT |
                     (tearing_supported_ ? DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING : 0);
        check(factory_->CreateSwapChainForHwnd(queue_.get(), target_.window, &desc, nullptr, nullptr, created.put()),
              "CreateSwapChainForHwnd");
        // Stops DXGI from switching the window to full screen on Alt+Enter.
        factory_->MakeWindowAssociation(target_.window, DXGI_MWA_NO_ALT_ENTER);
        present_with_tearing_ = tearing_supported_;
    }
    check_runtime(created.query(__uuidof(IDXGISwapChain3), swap_chain_));
    // At most two frames may be queued; the waitable object fetched next signals when there is
    // room for another. Its handle belongs to the caller, so frame_latency_ closes it.
    swap_chain_->SetMaximumFrameLatency(2);
    frame_latency_.reset(swap_chain_->GetFrameLatencyWaitableObject());
    swap_width_ = width;
    swap_height_ = height;
    swap_flags_ = desc.Flags;
}

// Drops the swap chain and its state but keeps devices and textures, so the next
// ensure_swap_chain() creates a new chain. It does not wait for the GPU itself; teardown() has
// already done so through release_size_dependent().
void D3dPipeline::release_presentation() {
    frame_latency_.reset();
    swap_chain_.reset();
    swap_width_ = swap_height_ = 0;
    swap_flags_ = 0;
    present_with_tearing_ = false;
}

// Releases in roughly the reverse order of setup(): the GPU is idled first, while queue, fence and
// event still exist, and the neural features and runtime go before the device they were bound to.
// Resetting an empty reference does nothing, so members that setup() never reached cause no
// trouble.
void D3dPipeline::teardown() {
    release_size_dependent();
    if (swap_chain_) release_presentation();  // still there when the thread fails mid-frame
    ngx_.shutdown();
    shared_fence12_.reset();
    shared_fence_handle_.reset();
    shared_fence11_.reset();
    fence_event_.reset();
    linear_clamp_.reset();
    downsample_.reset();
    context4_.reset();
    context_.reset();
    device11_5_.reset();
    device11_.reset();
    composite_heap_.reset();
    composite_state_.reset();
    composite_root_.reset();
    fence_.reset();
    list_.reset();
    for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) it->allocator.reset();
    queue_.reset();
    device12_.reset();
    adapter_.reset();
    factory_.reset();
    target_ = {};
}

}  // namespace kestrel::overlay::win32
