/*
 * Calls a 3D context's state setters and checks what reaches its recording state, or that a bad
 * argument is refused. A recording back end serves all but the last test, which uses the
 * placeholder one. An out-of-range slot raises an error through the error context, or just returns
 * false when that is null; raisedBy hands back the raised error for comparison. Resources are
 * reference counted, so the tests release those they create.
 */
#include "runtime/gpu3d/NullContext3D.h"
#include "tests/runtime/gpu3d/RecordingContext3D.h"

#include <gtest/gtest.h>

namespace tapestry {
namespace {

using testing::raisedBy;
using testing::RecordingContext3D;
using testing::ThrowingErrors;

TEST(Context3DStateTest, BackBufferConfigurationChecksSizesAndLeavesFailuresUnconfigured)
{
    RecordingContext3D context;
    EXPECT_TRUE(context.configureBackBuffer(64, 48, 2, true));
    EXPECT_EQ(context.backBufferWidth(), 64);
    EXPECT_EQ(context.recording().target.height, 48);
    EXPECT_EQ(context.recording().target.depthAndStencil, 1);
    // Width 31, a height past the maximum and anti-alias 9 fail and leave every field 0.
    for (auto [width, height, antiAlias] : { std::tuple { 31, 48, 0 }, { 64, 4097, 0 }, { 64, 48, 9 } }) {
        // Configured properly again before each bad call, so the empty TargetConfig must result
        // from that failure and not from an earlier one.
        EXPECT_TRUE(context.configureBackBuffer(64, 48, 2, true));
        EXPECT_FALSE(context.configureBackBuffer(width, height, antiAlias, false)) << width << "x" << height;
        EXPECT_EQ(context.recording().backBuffer, TargetConfig {});
    }
}

TEST(Context3DStateTest, MaximumBackBufferSizeIsClampedToThirtyTwoAndTheDeviceLimit)
{
    RecordingContext3D context;
    EXPECT_EQ(context.maxBackBufferWidth(), 4096);
    context.setMaxBackBufferWidth(10);
    EXPECT_EQ(context.maxBackBufferWidth(), 32);
    context.setMaxBackBufferHeight(100000);
    EXPECT_EQ(context.maxBackBufferHeight(), 4096);
    // The width override of 32 stays in force although the device now allows 20000, which is why
    // the last configuration fails at width 33.
    context.maxDimension = 20000;
    RecordingContext3D big;
    big.maxDimension = 20000;
    // A device limit of 20000 still gives 16384, so a fixed cap applies on top of the device's
    // own.
    EXPECT_EQ(big.maxBackBufferWidth(), 16384);
    // A configuration past the override fails.
    EXPECT_FALSE(context.configureBackBuffer(33, 64, 0, false));
}

TEST(Context3DStateTest, StencilReferenceIsMaskedWithTheReadMaskOnlyWhileTheSwitchIsOff)
{
    RecordingContext3D context;
    context.setStencilReferenceValue(300, 15, 255);
    // Only the low byte is kept: 300 is 0x12C, and 0x2C is 44. The switch starts out on, so the
    // read mask is stored but not applied.
    EXPECT_EQ(context.recording().stencilReference, 44);
    EXPECT_EQ(context.recording().stencilReadMask, 15);
    context.setCompatibilitySwitch(Context3DState::kStencilReferenceUnmasked, false);
    context.setStencilReferenceValue(300, 15, 255);
    // With the switch off the mask is applied as well: 44 & 15 is 12.
    EXPECT_EQ(context.recording().stencilReference, 12);
    // The switches come from the code context's flag bits.
    context.bindCodeContext({ 1u << 9, 0, 30 });
    // Only bit 9 is set in the flags. It turns this switch back on after it was cleared above, and
    // leaves the other one off.
    EXPECT_TRUE(context.compatibilitySwitch(Context3DState::kStencilReferenceUnmasked));
    EXPECT_FALSE(context.compatibilitySwitch(Context3DState::kFlushOnConfigure));
}

TEST(Context3DStateTest, SlotSettersRaiseRangeErrorsWithAnErrorContextAndFailWithoutOne)
{
    RecordingContext3D context;
    ThrowingErrors errors;
    auto error = raisedBy([&] { context.setSamplerStateAt(16, 0, 0, 0, &errors); });
    EXPECT_EQ(error.id, 2006);
    EXPECT_TRUE(error.range);
    EXPECT_FALSE(context.setSamplerStateAt(16, 0, 0, 0, nullptr));
    EXPECT_EQ(raisedBy([&] { context.setTextureAt(16, nullptr, &errors); }).id, 2006);
    EXPECT_EQ(raisedBy([&] { context.setVertexBufferAt(16, nullptr, 0, 16, &errors); }).id, 2006);
    const double values[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    // Two registers from 199 on would be 199 and 200, which runs past the range.
    EXPECT_EQ(raisedBy([&] { context.setProgramConstants(1, 199, values, 2, &errors); }).id, 2006);
    // Not each refusal raises: a first argument of 2 returns false even though an error context is
    // given.
    EXPECT_FALSE(context.setProgramConstants(2, 0, values, 1, &errors));
    EXPECT_TRUE(context.setProgramConstants(0, 248, values, 2, &errors));
    // A register holds four values, so 5 to 8 fill register 249 and its last one is 8.
    EXPECT_EQ(context.recording().vertexConstants[249][3], 8.0f);
    // Wrap, mip filter and filter land in bits 20-23, 24-27 and 28-31 of the second word.
    EXPECT_TRUE(context.setSamplerStateAt(3, 1, 2, 1, &errors));
    // The argument order differs from the bit order: wrap 1, filter 2 and mip filter 1 are passed,
    // and from the top bits down they read 2, 1, 1.
    EXPECT_EQ(context.recording().samplers[3][1], 0x21100000u);
}

TEST(Context3DStateTest, ProgramCopiesItsSamplerDeclarationsAndKeepsScriptStateUnderSpecialFlag4)
{
    RecordingContext3D context;
    ProgramResource* program = context.createProgram();
    program->fragment.samplers[0][0] = 0x00000000;
    program->fragment.samplers[0][1] = 0x00000105; // register type 5, read format 1
    program->fragment.samplers[1][1] = 0x10140005; // special flag 4, linear filter, wrap 1
    context.setSamplerStateAt(1, 3, 5, 2, nullptr);
    context.setSamplerStateAt(2, 3, 5, 2, nullptr);
    // Sets a register type directly in a slot that the program does not declare, so that
    // setProgram has something to clear.
    context.recording().samplers[2][1] |= 0x5;
    context.setProgram(program);
    EXPECT_EQ(context.recording().samplers[0][1], 0x00000105u);
    // The declaration 0x10140005 keeps its lower part 0x40005, while the script's filter 5, mip
    // filter 2 and wrap 3 replace its top digits 1, 0, 1.
    EXPECT_EQ(context.recording().samplers[1][1], 0x52340005u);
    // An undeclared slot loses its register type.
    EXPECT_EQ(context.recording().samplers[2][1] & 0xFF, 0u);
    program->release();
}

TEST(Context3DStateTest, RenderTargetSlotsTakeTheTextureSizeAndTheBackBufferReturns)
{
    RecordingContext3D context;
    // This size has to be set before the textures are, because it is what setRenderToBackBuffer
    // must restore at the end.
    ASSERT_TRUE(context.configureBackBuffer(64, 64, 0, false));
    CubeTexture* cube = context.createCubeTexture(128, 1, true, 0);
    EXPECT_TRUE(context.setRenderToTexture(cube, true, 3, 0, 0));
    EXPECT_EQ(context.recording().target.width, 128);
    EXPECT_EQ(context.recording().target.height, 128);
    EXPECT_EQ(context.recording().renderTargets[0].surfaceSelector, 3);
    // The last argument picks the slot: 4 is refused, while 0 and 1 are accepted.
    EXPECT_FALSE(context.setRenderToTexture(cube, true, 0, 0, 4));
    // A compressed texture cannot be prepared but is accepted here (draw validation reports it).
    Texture2D* compressed = context.createTexture(64, 64, 6, false, 0);
    EXPECT_TRUE(context.setRenderToTexture(compressed, false, 0, 0, 1));
    EXPECT_TRUE(context.setRenderToBackBuffer());
    EXPECT_EQ(context.recording().target.width, 64);
    EXPECT_EQ(context.recording().renderTargets[0].texture, nullptr);
    // Only the creator's reference is left, so the render target slot no longer holds one.
    EXPECT_EQ(cube->referenceCount(), 1);
    cube->release();
    compressed->release();
}

TEST(Context3DStateTest, StencilActionsAndCommandsWithoutEffect)
{
    RecordingContext3D context;
    // The first argument picks the faces: 0 is refused, and 2 reaches only the back group, so the
    // front compare stays 0.
    EXPECT_FALSE(context.setStencilActions(0, 1, 1, 1, 1));
    EXPECT_TRUE(context.setStencilActions(2, 3, 1, 0, 0));
    EXPECT_EQ(context.recording().stencilBack.compare, 3);
    EXPECT_EQ(context.recording().stencilFront.compare, 0);
    // One state is altered step by step and each check relies on the fields set before it, so the
    // order of these lines matters.
    DrawState state;
    state.kind = DrawState::kClear;
    EXPECT_TRUE(context.hasNoEffect(state));
    state.kind = DrawState::kDraw;
    state.numTriangles = 1;
    EXPECT_FALSE(context.hasNoEffect(state));
    // Culling 1 drops front faces and 2 back faces; 3 drops both, which leaves nothing to draw.
    state.culling = 3;
    EXPECT_TRUE(context.hasNoEffect(state));
    state.culling = 1;
    state.writeMask = 0;
    EXPECT_TRUE(context.hasNoEffect(state)); // no depth and stencil: no stencil effect
    state.target.depthAndStencil = 1;
    state.stencilFront.bothPass = 1;
    EXPECT_TRUE(context.hasNoEffect(state)); // culling front: the back group decides
    // Now the front group decides. Its bothPass of 1 can change the stencil, so the draw counts
    // despite the write mask of 0.
    state.culling = 2;
    EXPECT_FALSE(context.hasNoEffect(state));
    EXPECT_EQ(context.validatorLevel(), 1);
    context.setProfile(Context3DState::kStandardExtended);
    EXPECT_EQ(context.validatorLevel(), 4);
}

TEST(Context3DStateTest, PlaceholderBackEndDescribesItselfAndFillsBitmapsOnlyWhenInvalid)
{
    NullContext3D empty(false);
    NullContext3D invalid(true, Context3DState::kBaselineExtended);
    std::string text;
    empty.driverInfo(text);
    invalid.driverInfo(text);
    // driverInfo appends to the string, so the two calls leave both names in a row.
    EXPECT_EQ(text, "EmptyInvalid");
    EXPECT_EQ(empty.backEndKind(), 23);
    EXPECT_EQ(empty.maxTextureSize(), 2048);
    EXPECT_EQ(invalid.maxTextureSize(), 4096);
    EXPECT_EQ(empty.createRectangleTexture(4, 4, 1, false), nullptr);
    EXPECT_EQ(empty.createRenderSurface(1), nullptr);
    // The bitmap is null, so the empty variant has to succeed without writing to one.
    EXPECT_TRUE(empty.drawToBitmapData(nullptr));
    IndexBufferBase* indices = empty.createIndexBuffer(6, false);
    EXPECT_TRUE(indices->isAllocated());
    EXPECT_EQ(empty.resources().size(), 1u);
    indices->release();
    // The list holds no reference of its own: the creator's release is enough to remove the
    // buffer.
    EXPECT_TRUE(empty.resources().empty());
}

} // namespace
} // namespace tapestry
