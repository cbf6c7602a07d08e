/*
 * Works out the numbers and the command order for one frame, without touching the GPU itself. The
 * size functions turn the configured scale and pass count into usable values. The recorder chains
 * the passes through intermediate textures, optionally composites, and copies the result to the
 * back buffer. A state tracker collects the texture transitions each step needs and sends them as
 * one batch ahead of the command that depends on them.
 */
#include "overlay/frame_plan.hpp"

#include <algorithm>
#include <cmath>

namespace kestrel::overlay {

namespace {

constexpr std::uint32_t kMinRenderSide = 64;
constexpr std::uint32_t kMinRenderWidth = 640;

// One side scaled in single precision, rounded half away from zero, made even, at least 64.
std::uint32_t scaled_side(std::uint32_t full, float scale) {
    // With scale 0.5, 1080 gives 540, while 1081 gives 540.5, which rounds to 541 and becomes 542.
    float product = static_cast<float>(full) * scale;
    auto side = static_cast<std::uint64_t>(std::round(product));
    if (side % 2 != 0) ++side;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(side, kMinRenderSide));
}

}  // namespace

float effective_render_scale(float render_scale) {
    if (render_scale >= 0.98f) return 1.0f;
    // The negated comparison also catches NaN, so unusable values fall back to 0.5. Small but
    // valid ones are raised instead: 0.2 becomes 0.35.
    if (!(render_scale > 0.05f)) return 0.5f;
    return std::clamp(render_scale, 0.35f, 1.0f);
}

RenderSize compute_render_size(std::uint32_t full_width, std::uint32_t full_height, float render_scale) {
    float scale = effective_render_scale(render_scale);
    if (scale >= 0.99f) return {full_width, full_height, false};
    std::uint32_t width = scaled_side(full_width, scale);
    std::uint32_t height = scaled_side(full_height, scale);
    // The height is recomputed from the widened ratio to keep the proportions: 1000x600 at 0.5
    // would be 500x300 and becomes 640x384.
    if (full_width >= kMinRenderWidth && width < kMinRenderWidth) {
        width = kMinRenderWidth;
        height = scaled_side(full_height, static_cast<float>(kMinRenderWidth) / static_cast<float>(full_width));
    }
    // The minimum side and the rounding can exceed the source, so a height of 50 raised to 64
    // returns to 50. The flag compares final sizes, as a scale below 1 may still end at full size.
    RenderSize size{std::min(full_width, width), std::min(full_height, height), false};
    size.scaled = size.width != full_width || size.height != full_height;
    return size;
}

std::uint32_t clamp_pass_count(std::int32_t pass_count) {
    return static_cast<std::uint32_t>(std::clamp<std::int32_t>(pass_count, 1, 4));
}

// One pass needs none, two need one, and more alternate between two.
std::uint32_t between_textures_for(std::uint32_t passes) { return passes == 0 ? 0 : std::min(passes - 1, 2u); }

CopyExtent copy_extent(std::uint32_t back_width, std::uint32_t back_height, std::uint32_t frame_width,
                       std::uint32_t frame_height) {
    return {std::min(back_width, frame_width), std::min(back_height, frame_height)};
}

// These are also the states record_frame leaves behind, which lets each frame begin with a new
// tracker.
StateTracker::StateTracker() {
    std::fill(std::begin(states_), std::end(states_), TextureState::Common);
    states_[static_cast<std::size_t>(FrameTexture::BackBuffer)] = TextureState::Present;
}

void StateTracker::want(FrameTexture texture, TextureState state) {
    TextureState& current = states_[static_cast<std::size_t>(texture)];
    if (current == state) return;
    pending_.push_back({texture, current, state});
    // Updated before the flush, so a later want compares with the state the texture will have by
    // then.
    current = state;
}

void StateTracker::flush(FrameCommands& commands) {
    if (pending_.empty()) return;
    commands.transitions(pending_);
    pending_.clear();
}

void record_frame(FrameCommands& commands, std::uint32_t passes, bool composite) {
    StateTracker states;
    for (std::uint32_t p = 0; p < passes; ++p) {
        // Four passes run NeuralSrc to Between0, Between0 to Between1, Between1 to Between0, and
        // Between0 to NeuralOut. With zero passes nothing would write NeuralOut, so callers need
        // at least one.
        FrameTexture input = p == 0 ? FrameTexture::NeuralSrc
                                    : (((p - 1) % 2 == 0) ? FrameTexture::Between0 : FrameTexture::Between1);
        FrameTexture output = p + 1 == passes ? FrameTexture::NeuralOut
                                              : (p % 2 == 0 ? FrameTexture::Between0 : FrameTexture::Between1);
        states.want(input, TextureState::NonPixelShaderResource);
        states.want(output, TextureState::UnorderedAccess);
        states.flush(commands);
        commands.evaluate(p, input, output);
    }

    FrameTexture final = FrameTexture::NeuralOut;
    if (composite) {
        states.want(FrameTexture::FullRaw, TextureState::NonPixelShaderResource);
        states.want(FrameTexture::NeuralSrc, TextureState::NonPixelShaderResource);
        states.want(FrameTexture::NeuralOut, TextureState::NonPixelShaderResource);
        states.want(FrameTexture::CompositeOut, TextureState::UnorderedAccess);
        states.flush(commands);
        commands.composite();
        final = FrameTexture::CompositeOut;
    }

    states.want(final, TextureState::CopySource);
    states.want(FrameTexture::NeuralSrc, TextureState::Common);
    // Without the composite, NeuralOut is the copy source, and wanting Common here would undo that
    // before the copy.
    if (final != FrameTexture::NeuralOut) states.want(FrameTexture::NeuralOut, TextureState::Common);
    states.want(FrameTexture::FullRaw, TextureState::Common);
    states.want(FrameTexture::Between0, TextureState::Common);
    states.want(FrameTexture::Between1, TextureState::Common);
    states.want(FrameTexture::BackBuffer, TextureState::CopyDest);
    states.flush(commands);
    commands.copy_to_back_buffer(final);
    states.want(FrameTexture::BackBuffer, TextureState::Present);
    states.want(final, TextureState::Common);
    states.flush(commands);
}

}  // namespace kestrel::overlay
