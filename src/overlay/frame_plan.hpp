#pragma once
// The parts of the GPU pipeline that are plain arithmetic and ordering: the internal render size,
// the frame slots and their descriptors, and the order of the D3D12 work of one frame with the
// resource-state transitions it needs. The Direct3D code carries them out; keeping them here lets
// them be checked on every system.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kestrel::overlay {

struct RenderSize {
    std::uint32_t width = 0, height = 0;
    bool scaled = false;  // differs from the full size
    friend bool operator==(const RenderSize&, const RenderSize&) = default;
};

// The scale actually used for a requested render scale: 1.0 from 0.98 up, 0.5 for 0.05 and below
// (and for a value that is not a number), otherwise the request kept within 0.35-1.0.
float effective_render_scale(float render_scale);

// The internal render size for captured frames of full x height. Both sides are even and at
// least 64, a frame at least 640 wide is not rendered narrower than 640, and neither side is
// larger than the frame.
RenderSize compute_render_size(std::uint32_t full_width, std::uint32_t full_height, float render_scale);

// passCount as used: 1-4.
std::uint32_t clamp_pass_count(std::int32_t pass_count);
// Textures between the first and the last pass: one fewer than the passes, at most two.
std::uint32_t between_textures_for(std::uint32_t passes);

// Compute thread groups of 8 x 8 covering a side.
constexpr std::uint32_t thread_groups(std::uint32_t side) { return (side + 7) / 8; }

// Three frame slots in turn; each owns four descriptors of the composite heap.
inline constexpr std::uint32_t kFrameSlots = 3;
inline constexpr std::uint32_t kDescriptorsPerSlot = 4;
inline constexpr std::uint32_t kCompositeDescriptors = kFrameSlots * kDescriptorsPerSlot;

enum class SlotDescriptor : std::uint32_t {
    FullRaw = 0,       // shader resource, t0 of the composite table
    NeuralSrc = 1,     // t1
    NeuralOut = 2,     // t2
    CompositeOut = 3,  // unordered access, u0
};

constexpr std::uint32_t descriptor_index(std::uint32_t slot, SlotDescriptor which) {
    return slot * kDescriptorsPerSlot + static_cast<std::uint32_t>(which);
}
constexpr std::uint32_t next_frame_slot(std::uint32_t slot) { return (slot + 1) % kFrameSlots; }

// A slot may be reused once the GPU has passed the fence value of its last frame (0: none).
constexpr bool slot_busy(std::uint64_t slot_fence_value, std::uint64_t completed_value) {
    return slot_fence_value != 0 && completed_value < slot_fence_value;
}

// The part of the processed image copied into the back buffer: from the top-left corner, cut to
// the smaller of the two sizes.
struct CopyExtent {
    std::uint32_t width = 0, height = 0;
    friend bool operator==(const CopyExtent&, const CopyExtent&) = default;
};
CopyExtent copy_extent(std::uint32_t back_width, std::uint32_t back_height, std::uint32_t frame_width,
                       std::uint32_t frame_height);

// The D3D12 textures of one frame, as the recording below names them.
enum class FrameTexture : std::uint8_t { NeuralSrc, NeuralOut, Between0, Between1, FullRaw, CompositeOut, BackBuffer };
inline constexpr std::size_t kFrameTextureCount = 7;

// The resource states the frame moves its textures through. Common and Present are one state to
// the GPU; the back buffer alone is said to be in Present.
enum class TextureState : std::uint8_t { Common, NonPixelShaderResource, UnorderedAccess, CopySource, CopyDest, Present };

struct Transition {
    FrameTexture texture;
    TextureState before, after;
    friend bool operator==(const Transition&, const Transition&) = default;
};

// What the frame's command list is asked to record.
class FrameCommands {
public:
    virtual ~FrameCommands() = default;
    // One batch of resource barriers, each for all subresources.
    virtual void transitions(std::span<const Transition> batch) = 0;
    // The neural feature of `pass` from `input` to `output`.
    virtual void evaluate(std::size_t pass, FrameTexture input, FrameTexture output) = 0;
    // The composite pass of the frame's slot into its composite output.
    virtual void composite() = 0;
    // Copies `final` into the back buffer (the copy extent above).
    virtual void copy_to_back_buffer(FrameTexture final) = 0;
};

// Tracks the state of every frame texture. A transition is recorded only when the wanted state
// differs from the tracked one; recorded transitions wait and are handed over together, right
// before the next command that needs them.
class StateTracker {
public:
    StateTracker();
    void want(FrameTexture texture, TextureState state);
    void flush(FrameCommands& commands);
    TextureState state(FrameTexture texture) const { return states_[static_cast<std::size_t>(texture)]; }

private:
    TextureState states_[kFrameTextureCount];
    std::vector<Transition> pending_;
};

// Records the D3D12 work of one frame after the allocator and the list were reset: `passes`
// neural passes, the composite pass when `composite` (the render size is smaller than the frame),
// and the copy into the back buffer. Every texture starts in the common state (the back buffer in
// present) and ends there.
void record_frame(FrameCommands& commands, std::uint32_t passes, bool composite);

}  // namespace kestrel::overlay
