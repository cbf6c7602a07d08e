// The pipeline's arithmetic (render size, frame slots, descriptors, copy extent) and the order of
// one frame's D3D12 work with its resource-state transitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "overlay/frame_plan.hpp"

using namespace kestrel::overlay;

namespace {

// Each row runs through compute_render_size on its own. At 1280x720 and 0.35 the width would be
// 448, so the floor lifts it to 640 and the height follows the frame's shape to 360.
TEST(RenderSize, ExamplesAndClamps) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The last value of expected says whether the frame is really scaled. In these rows it is
    // false exactly where the result equals the frame's own size, even when the asked scale was
    // below 0.98.
    struct Case {
        std::uint32_t w, h;
        float scale;
        RenderSize expected;
    };
    const Case cases[] = {
        {1920, 1080, 0.5f, {960, 540, true}},
        {1920, 1080, 0.35f, {672, 378, true}},
        {1920, 1080, 1.0f, {1920, 1080, false}},
        {1280, 720, 0.35f, {640, 360, true}},
        {800, 600, 0.5f, {640, 480, true}},
        {100, 100, 0.5f, {64, 64, true}},
        // From 0.98 up there is no scaling; just below it there is.
        {1920, 1080, 0.98f, {1920, 1080, false}},
        {1920, 1080, 2.0f, {1920, 1080, false}},
        {1920, 1080, 0.979f, {1880, 1058, true}},
        // 0.05 and below, negative and not-a-number mean 0.5; above 0.05 the floor is 0.35.
        {1920, 1080, 0.0f, {960, 540, true}},
        {1920, 1080, -1.0f, {960, 540, true}},
        {1920, 1080, 0.05f, {960, 540, true}},
        {1920, 1080, nan, {960, 540, true}},
        {1920, 1080, 0.06f, {672, 378, true}},
        // Halves round away from zero, odd sides become even.
        {201, 151, 0.5f, {102, 76, true}},
        {1366, 768, 0.5f, {684, 384, true}},
        // The 640 floor applies to frames at least 640 wide; the other side follows the frame's shape.
        {640, 480, 0.35f, {640, 480, false}},
        {639, 480, 0.35f, {224, 168, true}},
        {700, 3000, 0.35f, {640, 2744, true}},
        // Never larger than the frame.
        {64, 64, 0.5f, {64, 64, false}},
        {64, 300, 0.5f, {64, 150, true}},
    };
    for (const auto& c : cases) {
        // Many rows share 1920x1080, so the trace adds the scale to tell which one failed.
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.scale));
        EXPECT_EQ(compute_render_size(c.w, c.h, c.scale), c.expected);
    }
}

TEST(FrameArithmetic, PassesSlotsDescriptorsAndCopies) {
    // The asked count is signed and may come in negative or zero. It ends up within 1 to 4, so -5
    // gives 1 and 9 gives 4.
    const std::pair<std::int32_t, std::uint32_t> passes[] = {{-5, 1}, {0, 1}, {1, 1}, {3, 3}, {4, 4}, {9, 4}};
    for (auto [asked, used] : passes) EXPECT_EQ(clamp_pass_count(asked), used) << asked;
    // A chain of n passes has n - 1 hand-overs, but two textures are enough because they can
    // alternate. Four passes have three hand-overs and still need only 2.
    const std::pair<std::uint32_t, std::uint32_t> between[] = {{1, 0}, {2, 1}, {3, 2}, {4, 2}};
    for (auto [n, textures] : between) EXPECT_EQ(between_textures_for(n), textures) << n;

    // Three frame slots with four descriptors each give 12. An index is slot * 4 plus the
    // descriptor's place: CompositeOut is at place 3, so in slot 2 it lands on 2 * 4 + 3 = 11, the
    // last one.
    EXPECT_EQ(kCompositeDescriptors, 12u);
    EXPECT_EQ(descriptor_index(0, SlotDescriptor::FullRaw), 0u);
    EXPECT_EQ(descriptor_index(1, SlotDescriptor::NeuralOut), 6u);
    EXPECT_EQ(descriptor_index(2, SlotDescriptor::NeuralSrc), 9u);
    EXPECT_EQ(descriptor_index(2, SlotDescriptor::CompositeOut), 11u);

    std::uint32_t slot = 0;
    std::vector<std::uint32_t> order;
    // Seven steps go round the three slots twice and begin a third round, so the wrap from 2 to 0
    // is seen two times.
    for (int i = 0; i < 7; ++i) {
        order.push_back(slot);
        slot = next_frame_slot(slot);
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 2, 0}));

    // The first argument is the fence value stored for the slot, the second the value the GPU has
    // completed. A slot is busy only while its own value is the larger one; equal means that its
    // frame is done.
    EXPECT_FALSE(slot_busy(0, 0));   // never used
    EXPECT_TRUE(slot_busy(5, 4));    // its frame is still on the GPU
    EXPECT_FALSE(slot_busy(5, 5));
    EXPECT_FALSE(slot_busy(5, 9));

    // Groups cover 8 pixels along a side and the division rounds up. 960 / 8 is exactly 120, while
    // 961 needs a 121st group for its last pixel.
    EXPECT_EQ(thread_groups(1), 1u);
    EXPECT_EQ(thread_groups(8), 1u);
    EXPECT_EQ(thread_groups(960), 120u);
    EXPECT_EQ(thread_groups(961), 121u);

    // A back buffer smaller than the frame (borders, title bar) takes its top-left part.
    EXPECT_EQ(copy_extent(1904, 1041, 1920, 1080), (CopyExtent{1904, 1041}));
    // Each side takes the smaller of the two sizes, so a larger back buffer never makes the copy
    // read beyond the 1920x1080 frame.
    EXPECT_EQ(copy_extent(2000, 1200, 1920, 1080), (CopyExtent{1920, 1080}));
}

// The enum value is the index, so these strings must stay in the order of FrameTexture. The
// expected logs below are built from them.
const char* name(FrameTexture t) {
    static const char* const names[] = {"NeuralSrc", "NeuralOut", "Between0", "Between1",
                                        "FullRaw",   "CompositeOut", "BackBuffer"};
    return names[static_cast<std::size_t>(t)];
}
// Indexed like the texture names, so the order must follow TextureState.
const char* name(TextureState s) {
    static const char* const names[] = {"common", "npsr", "uav", "copy-src", "copy-dst", "present"};
    return names[static_cast<std::size_t>(s)];
}

// Records the commands as text and replays the transitions, checking that each one starts from
// the state the texture is really in and that every command finds its textures in the state it
// needs.
struct Recorder final : FrameCommands {
    std::vector<std::string> log;
    // Value initialisation puts every texture in the state with value 0, which is Common. The
    // constructor then changes the back buffer alone.
    std::array<TextureState, kFrameTextureCount> state{};
    // Set by a batch of transitions and cleared by evaluate, composite and copy, so it tells
    // whether a command came in between.
    bool last_was_batch = false;
    // Once true it stays true, so a test can look at it after the whole frame is recorded.
    bool batches_merged = false;

    Recorder() { state[static_cast<std::size_t>(FrameTexture::BackBuffer)] = TextureState::Present; }
    TextureState& at(FrameTexture t) { return state[static_cast<std::size_t>(t)]; }

    // Transitions are checked and applied one at a time. If a texture appeared twice in a batch,
    // its second entry would have to start from the state the first one left.
    void transitions(std::span<const Transition> batch) override {
        if (last_was_batch) batches_merged = true;
        last_was_batch = true;
        std::string line = "barriers";
        for (const auto& t : batch) {
            EXPECT_EQ(at(t.texture), t.before) << name(t.texture);
            // D3D12 does not accept a transition barrier whose states before and after are the
            // same.
            EXPECT_NE(t.before, t.after) << name(t.texture);
            // The new state is taken over even when the check above failed, so one wrong
            // transition does not make all later ones for that texture fail too.
            at(t.texture) = t.after;
            line += std::string(" ") + name(t.texture) + ":" + name(t.before) + ">" + name(t.after);
        }
        log.push_back(line);
    }
    // A pass reads its input as a shader resource and writes its output through an unordered
    // access view. Both states must be in place before the command, as the recorder does no
    // transitions itself.
    void evaluate(std::size_t pass, FrameTexture input, FrameTexture output) override {
        last_was_batch = false;
        EXPECT_EQ(at(input), TextureState::NonPixelShaderResource);
        EXPECT_EQ(at(output), TextureState::UnorderedAccess);
        log.push_back("evaluate " + std::to_string(pass) + " " + name(input) + ">" + name(output));
    }
    void composite() override {
        last_was_batch = false;
        // Composite reads the full frame and both the input and the output of the neural passes,
        // so NeuralSrc has to stay readable until this point.
        for (auto t : {FrameTexture::FullRaw, FrameTexture::NeuralSrc, FrameTexture::NeuralOut})
            EXPECT_EQ(at(t), TextureState::NonPixelShaderResource) << name(t);
        EXPECT_EQ(at(FrameTexture::CompositeOut), TextureState::UnorderedAccess);
        log.push_back("composite");
    }
    // The source may be NeuralOut or CompositeOut, depending on whether the frame has a composite
    // pass. As a parameter name, final is legal because it is a keyword only in certain places.
    void copy_to_back_buffer(FrameTexture final) override {
        last_was_batch = false;
        EXPECT_EQ(at(final), TextureState::CopySource);
        EXPECT_EQ(at(FrameTexture::BackBuffer), TextureState::CopyDest);
        log.push_back(std::string("copy ") + name(final));
    }
};

// Without a composite pass NeuralOut itself is the picture that is copied. FullRaw, CompositeOut
// and both between textures must not show up in the log.
TEST(FrameRecording, OnePassAtFullSize) {
    Recorder r;
    record_frame(r, 1, false);
    EXPECT_EQ(r.log, (std::vector<std::string>{
                         "barriers NeuralSrc:common>npsr NeuralOut:common>uav",
                         "evaluate 0 NeuralSrc>NeuralOut",
                         "barriers NeuralOut:uav>copy-src NeuralSrc:npsr>common BackBuffer:present>copy-dst",
                         "copy NeuralOut",
                         "barriers BackBuffer:copy-dst>present NeuralOut:copy-src>common",
                     }));
}

TEST(FrameRecording, ThreePassesThenComposite) {
    Recorder r;
    record_frame(r, 3, true);
    // The exact text fixes the order inside each batch as well as the order of commands. Each
    // between texture turns from output to input in the same batch that opens the next output.
    EXPECT_EQ(r.log, (std::vector<std::string>{
                         "barriers NeuralSrc:common>npsr Between0:common>uav",
                         "evaluate 0 NeuralSrc>Between0",
                         "barriers Between0:uav>npsr Between1:common>uav",
                         "evaluate 1 Between0>Between1",
                         "barriers Between1:uav>npsr NeuralOut:common>uav",
                         "evaluate 2 Between1>NeuralOut",
                         // NeuralSrc is already where the composite pass reads it.
                         "barriers FullRaw:common>npsr NeuralOut:uav>npsr CompositeOut:common>uav",
                         "composite",
                         "barriers CompositeOut:uav>copy-src NeuralSrc:npsr>common NeuralOut:npsr>common "
                         "FullRaw:npsr>common Between0:npsr>common Between1:npsr>common BackBuffer:present>copy-dst",
                         "copy CompositeOut",
                         "barriers BackBuffer:copy-dst>present CompositeOut:copy-src>common",
                     }));
}

TEST(FrameRecording, EveryShapeEndsWhereItStartedWithBatchedTransitions) {
    for (std::uint32_t passes = 1; passes <= 4; ++passes) {
        for (bool composite : {false, true}) {
            SCOPED_TRACE(std::to_string(passes) + (composite ? " passes, composite" : " passes"));
            Recorder r;
            record_frame(r, passes, composite);
            EXPECT_FALSE(r.batches_merged);  // one batch before each command, never two in a row
            // Textures that a shape does not use are checked too; they must still be in Common.
            // This is what lets the next frame start from the same states.
            for (std::size_t t = 0; t < kFrameTextureCount; ++t)
                EXPECT_EQ(r.state[t], t == static_cast<std::size_t>(FrameTexture::BackBuffer) ? TextureState::Present
                                                                                             : TextureState::Common)
                    << name(static_cast<FrameTexture>(t));
            std::size_t evaluations = 0;
            for (const auto& line : r.log) evaluations += line.starts_with("evaluate") ? 1 : 0;
            EXPECT_EQ(evaluations, passes);
            // Only the beginning is compared, because the texture that follows is NeuralOut
            // without a composite pass and CompositeOut with one.
            EXPECT_EQ(r.log.back().starts_with("barriers BackBuffer:copy-dst>present"), true);
        }
    }
    // Four passes alternate between the two textures: the third pass writes the first again.
    Recorder r;
    record_frame(r, 4, false);
    // Whole log lines are compared here, so pass number, input and output must all match.
    EXPECT_NE(std::find(r.log.begin(), r.log.end(), "evaluate 2 Between1>Between0"), r.log.end());
    EXPECT_NE(std::find(r.log.begin(), r.log.end(), "evaluate 3 Between0>NeuralOut"), r.log.end());
}

}  // namespace
