/*
 * Checks which error id draw validation raises for a given 3-D state, and in what order the checks
 * fire when several could apply. The fixture builds a state that passes; a test then breaks one
 * thing, records a draw, validates it and compares the id. Most tests undo a change before the
 * next step, because the state persists within a test and a leftover fault would hide the one
 * under test.
 */
#include "tests/runtime/gpu3d/RecordingContext3D.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using testing::raisedBy;
using testing::RecordingContext3D;
using testing::ThrowingErrors;

// A configured, cleared context with a program reading stream 0 and sampling 2D textures on
// samplers 0 and 1, a 6-index buffer and a 4-vertex buffer on stream 0.
class DrawValidationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(context.configureBackBuffer(64, 64, 0, false));
        // Mask 1 is enough for later draws because the back buffer was configured with false; with
        // true, as in the missing-state test, mask 6 must be cleared too.
        ASSERT_TRUE(context.clear(0, 0, 0, 1, 1, 0, 1, true));
        program = context.createProgram();
        // The program's tables are filled in by hand instead of uploading bytecode. Both samplers
        // get the same word, so one texture can sit on both without a conflict.
        program->vertex.attributeMasks[0] = 0x7;
        program->fragment.outputMasks[0] = 0xF;
        program->fragment.samplers[0][1] = 0x5;
        program->fragment.samplers[1][1] = 0x5;
        context.setProgram(program);
        indices = context.createIndexBuffer(6, false);
        const uint16_t values[6] = { 0, 1, 2, 1, 2, 3 };
        ASSERT_TRUE(indices->uploadIndices(values, 0, 6));
        vertices = context.createVertexBuffer(4, 3, false, 0);
        // Only the fact that all 4 x 3 = 12 numbers are written matters here, not their values.
        const double numbers[12] = {};
        ASSERT_TRUE(vertices->uploadNumbers(numbers, 0, 4));
        context.setVertexBufferAt(0, vertices, 0, 48, nullptr);
        texture = context.createTexture(4, 4, 1, false, 0);
        texture->markComplete();
        context.setTextureAt(0, texture, nullptr);
        context.setTextureAt(1, texture, nullptr);
    }
    void TearDown() override
    {
        // Gives back the references returned by the create calls; the context is a member, so it
        // is destroyed after this.
        texture->release();
        vertices->release();
        indices->release();
        program->release();
    }
    // The error of a draw of the recording state (0 when it passes).
    int32_t drawError(int32_t firstIndex, int32_t triangles)
    {
        // A reference, not a copy: drawTriangles records into this same state, which is then
        // validated.
        DrawState& state = context.recording();
        context.drawTriangles(indices, triangles, firstIndex, true);
        auto error = raisedBy([&] { EXPECT_TRUE(context.validateDraw(state, &errors)); });
        // Without an error sink the verdict comes back as the return value, and it must agree with
        // the throwing run.
        EXPECT_EQ(context.validateDraw(state, nullptr), error.id == 0);
        lastRange = error.range;
        lastArguments = error.arguments;
        return error.id;
    }

    RecordingContext3D context;
    ThrowingErrors errors;
    ProgramResource* program = nullptr;
    IndexBufferBase* indices = nullptr;
    VertexBufferBase* vertices = nullptr;
    Texture2D* texture = nullptr;
    // Outcome of the latest drawError call only; tests that call raisedBy directly leave these two
    // untouched.
    bool lastRange = false;
    std::vector<std::string> lastArguments;
};

TEST_F(DrawValidationTest, IndexRangesAndTriangleCounts)
{
    // 3 + 1 * 3 = 6, exactly the end of the buffer.
    EXPECT_EQ(drawError(3, 1), 0);
    EXPECT_EQ(drawError(0, 0), 0); // passes; the back end skips it as having no effect
    // 4 + 3 = 7 runs past 6 indices; the arguments are the triangle count, the first index and the
    // buffer's size.
    EXPECT_EQ(drawError(4, 1), 3603);
    EXPECT_TRUE(lastRange);
    EXPECT_EQ(lastArguments, (std::vector<std::string> { "1", "4", "6" }));
    // This count would overrun the buffer too, so 3602 shows that the count limit is tested before
    // the range.
    EXPECT_EQ(drawError(0, 16777216), 3602);
    // The end, -3 + 3 = 0, lies within the buffer, so a negative start has to be refused in its
    // own right.
    EXPECT_EQ(drawError(-3, 1), 3603);
}

TEST_F(DrawValidationTest, StreamsNeedEnoughVerticesAndAnOffsetInsideTheVertex)
{
    EXPECT_EQ(drawError(0, 2), 0);
    const uint16_t four[1] = { 4 };
    // Index 4 needs a fifth vertex, but the stream holds four.
    ASSERT_TRUE(indices->uploadIndices(four, 5, 1));
    EXPECT_EQ(drawError(0, 2), 3609);
    EXPECT_TRUE(lastRange);
    const uint16_t three[1] = { 3 };
    ASSERT_TRUE(indices->uploadIndices(three, 0, 6 - 5)); // a partial upload widens, never narrows
    EXPECT_EQ(drawError(0, 2), 3609);
    const uint16_t values[6] = { 0, 1, 2, 1, 2, 3 };
    // Rewriting the whole buffer does reset the tracked maximum to 3, so the next draw gets as far
    // as the offset check.
    ASSERT_TRUE(indices->uploadIndices(values, 0, 6));
    context.setVertexBufferAt(0, vertices, 1, 48, nullptr); // 4 + 12 bytes past 12
    EXPECT_EQ(drawError(0, 2), 3610);
    context.setVertexBufferAt(0, nullptr, 0, 0, nullptr);
    EXPECT_EQ(drawError(0, 2), 3611);
    context.setVertexBufferAt(0, vertices, 0, 48, nullptr);
    // The program reads only stream 0, so a buffer bound to stream 1 is itself an error, with the
    // stream number as argument.
    context.setVertexBufferAt(1, vertices, 0, 16, nullptr);
    EXPECT_EQ(drawError(0, 2), 3607);
    EXPECT_EQ(lastArguments, (std::vector<std::string> { "1" }));
}

TEST_F(DrawValidationTest, MissingStateIsReportedInOrder)
{
    {
        RecordingContext3D fresh;
        ThrowingErrors errors;
        EXPECT_EQ(raisedBy([&] { fresh.validateDraw(fresh.recording(), &errors); }).id, 3698);
        ASSERT_TRUE(fresh.configureBackBuffer(32, 32, 0, true));
        EXPECT_EQ(raisedBy([&] { fresh.validateDraw(fresh.recording(), &errors); }).id, 3692);
        // A clear itself passes; a draw needs colour, depth and stencil cleared.
        fresh.clear(0, 0, 0, 0, 1, 0, 1, true);
        EXPECT_TRUE(fresh.validateDraw(fresh.recording(), &errors));
        // Turns the recorded clear into a draw, so the stricter rule applies without any buffers
        // being set up.
        fresh.recording().kind = DrawState::kDraw;
        EXPECT_EQ(raisedBy([&] { fresh.validateDraw(fresh.recording(), &errors); }).id, 3692);
        // Cleared masks add up: 1 from before and 6 now cover everything, and the check moves on
        // to the missing program.
        fresh.clear(0, 0, 0, 0, 1, 0, 6, true);
        fresh.recording().kind = DrawState::kDraw;
        EXPECT_EQ(raisedBy([&] { fresh.validateDraw(fresh.recording(), &errors); }).id, 3600);
    }
    context.setProgram(nullptr);
    EXPECT_EQ(drawError(0, 1), 3600);
    context.setProgram(program);
    IndexBufferBase* unwritten = context.createIndexBuffer(6, false);
    // Recorded directly because drawError uses the fixture's index buffer, which has been written.
    context.drawTriangles(unwritten, 1, 0, true);
    EXPECT_EQ(raisedBy([&] { context.validateDraw(context.recording(), &errors); }).id, 3601);
    unwritten->release();
    program->fragment.depthOutputMask = 1;
    EXPECT_EQ(drawError(0, 1), 3776);
}

TEST_F(DrawValidationTest, ScissorWithAZeroEdgeIsOffAndOtherwiseMustMeetTheTarget)
{
    // x and y lie outside the 64 x 64 target, yet the zero width turns the scissor off.
    context.setScissorRectangle(100, 100, 0, 10);
    EXPECT_EQ(drawError(0, 1), 0);
    context.setScissorRectangle(100, 100, 10, 10);
    EXPECT_EQ(drawError(0, 1), 3706);
    // Covers x from -5 to 5 and y from 60 to 70; a partial overlap with the target is enough.
    context.setScissorRectangle(-5, 60, 10, 10);
    EXPECT_EQ(drawError(0, 1), 0);
}

TEST_F(DrawValidationTest, TexturesOnSamplersMustBeDeclaredAndAgreeAcrossSamplers)
{
    context.setTextureAt(2, texture, nullptr);
    EXPECT_EQ(drawError(0, 1), 3697);
    EXPECT_EQ(lastArguments, (std::vector<std::string> { "2" }));
    context.setTextureAt(2, nullptr, nullptr);
    EXPECT_EQ(drawError(0, 1), 0);
    // A declared sampler without a texture.
    context.setTextureAt(1, nullptr, nullptr);
    EXPECT_EQ(drawError(0, 1), 3663);
    context.setTextureAt(1, texture, nullptr);
    // Samplers 0 and 1 share one texture, so their states must match; the arguments name the
    // differing pair.
    context.setSamplerStateAt(1, 1, 0, 0, nullptr);
    EXPECT_EQ(drawError(0, 1), 3695);
    EXPECT_EQ(lastArguments, (std::vector<std::string> { "1", "0" }));
    // A sampler declared as a cube on a 2D texture.
    context.setSamplerStateAt(1, 0, 0, 0, nullptr);
    // Changed in the recording state itself, so the bit is taken out again below or later draws
    // would still stop at 3754.
    context.recording().samplers[1][1] |= 1u << 12;
    EXPECT_EQ(drawError(0, 1), 3754);
    context.recording().samplers[1][1] &= ~(1u << 12);
    // An incomplete texture, and a texture that is also the render target.
    Texture2D* empty = context.createTexture(4, 4, 1, true, 0);
    context.setTextureAt(1, empty, nullptr);
    EXPECT_EQ(drawError(0, 1), kError3DTextureIncomplete);
    ASSERT_TRUE(context.setRenderToTexture(empty, false, 0, 0, 0));
    context.clear(0, 0, 0, 0, 1, 0, 1, true);
    // The texture is still on sampler 1, but now that it is also the target, 3604 is reported
    // instead of the incomplete error.
    EXPECT_EQ(drawError(0, 1), 3604);
    context.setTextureAt(1, texture, nullptr);
    EXPECT_EQ(drawError(0, 1), 0);
    context.setRenderToBackBuffer();
    empty->release();
}

TEST_F(DrawValidationTest, RenderTargetsBeyondSlotZeroNeedTheStandardProfileAndMatchingSlots)
{
    Texture2D* a = context.createTexture(8, 8, 1, true, 0);
    Texture2D* b = context.createTexture(16, 16, 1, true, 0);
    Texture2D* compressed = context.createTexture(8, 8, 6, false, 0);
    ASSERT_TRUE(context.setRenderToTexture(a, false, 0, 0, 0));
    ASSERT_TRUE(context.setRenderToTexture(b, false, 0, 0, 1));
    // Slot sizes differ as well (8 and 16), so this shows that the profile is checked first.
    EXPECT_EQ(raisedBy([&] { context.validateTargets(context.recording(), &errors); }).id, kError3DMultipleTargets);
    context.setProfile(Context3DState::kStandard);
    EXPECT_EQ(raisedBy([&] { context.validateTargets(context.recording(), &errors); }).id, kError3DTargetsDiffer);
    ASSERT_TRUE(context.setRenderToTexture(a, false, 0, 0, 1));
    EXPECT_EQ(raisedBy([&] { context.validateTargets(context.recording(), &errors); }).id, kError3DTargetTwice);
    // Empties slot 1 so that the compressed texture in slot 0 is the only thing left to object to;
    // setting it succeeds, and only the validation refuses it.
    ASSERT_TRUE(context.setRenderToTexture(nullptr, false, 0, 0, 1));
    ASSERT_TRUE(context.setRenderToTexture(compressed, false, 0, 0, 0));
    EXPECT_EQ(raisedBy([&] { context.validateTargets(context.recording(), &errors); }).id, 3746);
    context.setRenderToBackBuffer();
    a->release();
    b->release();
    compressed->release();
}

} // namespace
} // namespace tapestry
