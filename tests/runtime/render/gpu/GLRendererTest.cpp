/*
 * Runs the renderer against a table of recorded GL functions, so that a test judges it by the GL
 * calls it issued and by the state it left in a target. The fixture builds a surface, a context
 * and a renderer in that order, then empties the recording, which lets call counts start at zero
 * in the test body. A drawing test opens a frame on the target, selects a program with a fill,
 * draws, and closes the frame; clips, masks and layers pushed in between are popped before the
 * frame ends. Counts accumulate within a test until recorder.clear(), so an expected number may
 * include calls from earlier steps. The plain TEST cases need no renderer and check the array,
 * ramp, pixel row and alignment code by its results alone.
 */
#include "runtime/render/gpu/GLRenderer.h"
#include "runtime/render/raster/RenderContext.h"
#include "tests/runtime/render/gpu/GLTestContext.h"
#include "tests/runtime/render/gpu/RecordingGL.h"
#include "tests/runtime/render/gpu/TestSurface.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tapestry {
namespace {

using namespace testing;

// A target of a chosen size that binds nothing.
class TestTarget final : public RenderTarget, public RenderTargetOwner {
public:
    TestTarget(int32_t w, int32_t h)
        : m_w(w)
        , m_h(h)
    {
    }
    int32_t width() const override { return m_w; }
    int32_t height() const override { return m_h; }
    // The target is its own owner, so beginFrame can take the fixture's member directly and the
    // tests can read the mask and depth state from the same object afterwards.
    RenderTarget* renderTarget(GLRenderer&) override { return this; }

private:
    int32_t m_w;
    int32_t m_h;
};

// A texture that answers a chosen size and binds nothing.
class TestTexture final : public GPUTextureSource {
public:
    // Width and height differ so that a mix-up of the two shows in the texture matrix: a 2x bitmap
    // must give 1/16 across and 1/8 down.
    int32_t textureWidth() const override { return 8; }
    int32_t textureHeight() const override { return 4; }
    uint32_t textureFlags() const override { return flags; }
    // The answer is whatever the test put in bindable; no GL call is made, so this texture adds
    // nothing to the recording.
    bool bindTexture(GLRenderer&, int32_t, int32_t, int32_t) override { return bindable; }
    uint32_t flags = 0;
    bool bindable = true;
};

// The last 4 x 4 matrix given to a uniform.
float g_matrix[16];
// Takes the place of the table's UniformMatrix4fv. It copies one matrix of 16 floats whatever the
// count argument says, and a later upload overwrites an earlier one. g_matrix outlives a test, so
// a test that must prove an upload happened fills it with a marker value first.
void captureMatrix(GLint, GLsizei, GLboolean, const GLfloat* value) { std::memcpy(g_matrix, value, sizeof g_matrix); }

// Owns the objects a renderer needs. The members are declared in dependency order, so the
// recorder, owner and host are destroyed after the context and renderer that use them.
class GLRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The limits are set before the context and renderer come up. The 2048 is what a texture
        // request of 4096 is later clamped to.
        recorder.integers[GL_MAX_TEXTURE_SIZE] = { 2048 };
        recorder.integers[GL_MAX_RENDERBUFFER_SIZE] = { 2048 };
        recorder.integers[GL_MAX_VERTEX_ATTRIBS] = { 8 };
        auto made = std::make_unique<TestSurface>(&owner);
        // The raw pointer is taken before ownership moves into the context. It lets a test change
        // the surface's answers and stays valid until TearDown destroys the context.
        surface = made.get();
        context = std::make_unique<TestGLContext>(std::move(made), &host, 64, 64, 2);
        ASSERT_TRUE(context->initialise());
        renderer = std::make_unique<GLRenderer>(*context);
        EXPECT_EQ(renderer->initialize(), 1);
        // Installed before clear(), which drops the recorded calls but leaves the function table
        // alone; the matrix tests depend on this replacement surviving.
        recorder.table.UniformMatrix4fv = &captureMatrix;
        recorder.clear();
    }
    void TearDown() override
    {
        // The renderer was built on a reference to the context, so it has to go first. Both resets
        // also work if SetUp stopped early and left a pointer null.
        renderer.reset();
        context.reset();
    }
    // Selects the program for a plain colour and hands back the renderer's answer: false means
    // that the primitive is to be skipped. Without a transform, the one a new RenderContext starts
    // with is used.
    bool solidFill(uint32_t argb, int32_t blend = 1, const ColorTransform* transform = nullptr)
    {
        GPUColorPaint paint;
        paint.argb = argb;
        // The top byte is alpha: 0xff00ff00 gives 255 and counts as opaque, 0x00ff0000 gives 0 and
        // counts as transparent.
        paint.hasTransparency = (argb >> 24) != 255;
        RenderContext placed;
        if (transform)
            placed.colorTransform = *transform;
        return renderer->setFillProgram(placed, nullptr, 0, paint, nullptr, blend, nullptr);
    }
    // The bounds come in pairs, x first and then y, as in { 0, 16, 0, 8 } for a 16 by 8 texture.
    // Reading them as x, y, width and height would give a wrong area.
    const SRECT whole { 0, 64, 0, 64 };

    RecordingGL recorder;
    TestSurfaceOwner owner;
    TestHost host;
    TestSurface* surface = nullptr;
    std::unique_ptr<TestGLContext> context;
    std::unique_ptr<GLRenderer> renderer;
    TestTarget target { 64, 64 };
};

// ---- Object and programs ----

TEST_F(GLRendererTest, ReleaseGLForgetsProgramsAndTheNextDrawGeneratesThemAgain)
{
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    ASSERT_TRUE(solidFill(0xff00ff00u));
    EXPECT_EQ(recorder.count("CreateProgram"), 1u);
    // Both colours are opaque and use the same blend mode, so the colour value alone must not lead
    // to a second program.
    ASSERT_TRUE(solidFill(0xff0000ffu));
    EXPECT_EQ(recorder.count("CreateProgram"), 1u);
    // Two keys that differ only in the blend mode are two programs.
    ASSERT_TRUE(solidFill(0xff0000ffu, 3));
    EXPECT_EQ(recorder.count("CreateProgram"), 2u);
    renderer->endFrame();
    renderer->releaseGL();
    // The release drops the entries but the cache still reports its 16 buckets, ready for the next
    // frame.
    EXPECT_EQ(renderer->programCache().bucketCount(), 16u);
    EXPECT_EQ(renderer->programCache().entryCount(), 0u);
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    ASSERT_TRUE(solidFill(0xff00ff00u));
    // The recording was not cleared, so this is the two programs from before the release plus one
    // new one.
    EXPECT_EQ(recorder.count("CreateProgram"), 3u);
    renderer->endFrame();
}

TEST_F(GLRendererTest, ItReachesItsPlayerThroughTheDisplayAndRecordsMorphsIntoItsShapeBuilder)
{
    EXPECT_EQ(renderer->player(), &host);
    MorphPathRecorder* morphs = renderer->morphRecorder();
    ASSERT_NE(morphs, nullptr);
    // Repeated requests return the same recorder, so a shape begun through one pointer can be
    // continued through another.
    EXPECT_EQ(morphs, renderer->morphRecorder());
    // The recorder feeds the renderer's own path builder rather than one of its own, so the two
    // share the path being built.
    EXPECT_EQ(static_cast<PathBuilder*>(morphs->target()), renderer->pathBuilder());
    morphs->begin(1, 0);
    morphs->setFill0(1);
    morphs->moveTo(0, 0, 20, 20);
    morphs->lineTo(200, 0, 400, 20);
    morphs->lineTo(200, 200, 400, 400);
    std::unique_ptr<MorphShape> shape = morphs->finish();
    ASSERT_NE(shape, nullptr);
    EXPECT_GT(shape->memorySize(), 0u);
    // finish() passed ownership of the shape to the caller, so the recorder holds none until the
    // next begin.
    EXPECT_EQ(morphs->shape(), nullptr);
}

TEST_F(GLRendererTest, ScaleGivesTheAntialiasLevelAndItsLogarithm)
{
    const struct {
        // The level follows the logarithm up to 2 and then stops: scale 8 has logarithm 3 but
        // still level 2.
        int32_t scale, level, log2;
    } cases[] = { { 1, 0, 0 }, { 2, 1, 1 }, { 4, 2, 2 }, { 8, 2, 3 } };
    for (const auto& c : cases) {
        renderer->setScale(c.scale);
        // The surface's maximum caps the level but not the logarithm. With a maximum of 1, scale 4
        // would give level 1 and still logarithm 2.
        EXPECT_EQ(renderer->antialiasLevel(), std::min(c.level, surface->maxLevel)) << c.scale;
        EXPECT_EQ(renderer->scaleLog2(), c.log2) << c.scale;
    }
    // Raising the maximum to 2 lets scale 4 reach its full level, whatever maximum the surface
    // started with. The scale is set again after the change so that the level is worked out with
    // the new maximum.
    surface->maxLevel = 2;
    renderer->setScale(4);
    EXPECT_EQ(renderer->antialiasLevel(), 2);
}

// ---- Fills ----

TEST_F(GLRendererTest, InvisiblePrimitivesAreSkippedOnlyUnderNormalBlending)
{
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    ColorTransform clear = ColorTransform::identity();
    // A multiplier and an offset of 0 turn any source alpha into 0, so even the opaque red below
    // ends up invisible. classify() is called once the fields have been edited.
    clear.alphaMultiplier = 0;
    clear.alphaOffset = 0;
    clear.classify();
    EXPECT_FALSE(solidFill(0xffff0000u, 1, &clear));
    // The same invisible fill must go ahead under mode 3; the shortcut belongs to mode 1 alone in
    // this pair.
    EXPECT_TRUE(solidFill(0xffff0000u, 3, &clear));
    // A transparent colour is skipped, except while a mask is built (the mask draws the built-in
    // opaque fill).
    EXPECT_FALSE(solidFill(0x00ff0000u, 1));
    renderer->beginMask(SRECT { 0, 32, 0, 32 });
    EXPECT_TRUE(solidFill(0x00ff0000u, 1));
    // endMask finishes building the mask and popMask removes it from the nesting. Both are needed,
    // in this order, before the frame ends.
    renderer->endMask();
    renderer->popMask();
    renderer->endFrame();
}

TEST_F(GLRendererTest, SingularBitmapAndGradientMatricesGiveTheIdentityTextureMatrix)
{
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    RenderContext placed;
    TestTexture texture;
    GPUBitmapPaint bitmap;
    bitmap.texture = &texture;
    // The determinant is 0 * 0 - 0 * 0 = 0, so there is no inverse. The translation of 5 and 7
    // must not leak into the result either.
    const float singular[6] = { 0, 0, 0, 0, 5, 7 };
    std::memcpy(bitmap.matrix, singular, sizeof singular);
    // The marker -9 occurs in no expected matrix, so the comparison fails if no matrix is uploaded
    // at all.
    std::fill(std::begin(g_matrix), std::end(g_matrix), -9.0f);
    ASSERT_TRUE(renderer->setFillProgram(placed, nullptr, 0, bitmap, nullptr, 1, nullptr));
    const float identity[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
    EXPECT_TRUE(std::equal(std::begin(g_matrix), std::end(g_matrix), identity));

    // An invertible bitmap matrix (2x scale) divides by the texture size too.
    GPUBitmapPaint scaled;
    scaled.texture = &texture;
    const float two[6] = { 2, 0, 0, 2, 0, 0 };
    std::memcpy(scaled.matrix, two, sizeof two);
    ASSERT_TRUE(renderer->setFillProgram(placed, nullptr, 0, scaled, nullptr, 1, nullptr));
    // The inverse of the 2x scale is 0.5. Divided by the width 8 it gives 1/16, and by the height
    // 4 it gives 1/8.
    EXPECT_FLOAT_EQ(g_matrix[0], 1.0f / 16);
    EXPECT_FLOAT_EQ(g_matrix[5], 1.0f / 8);

    GPUGradientPaint gradient;
    gradient.gradient.type = 2;
    gradient.gradient.count = 1;
    gradient.gradient.colors[0] = 0xff112233u;
    // b and c are non-zero and the determinant is 0.
    const float skewed[6] = { 1, 2, 2, 4, 0, 0 };
    std::memcpy(gradient.matrix, skewed, sizeof skewed);
    std::fill(std::begin(g_matrix), std::end(g_matrix), -9.0f);
    ASSERT_TRUE(renderer->setFillProgram(placed, nullptr, 0, gradient, nullptr, 1, nullptr));
    EXPECT_TRUE(std::equal(std::begin(g_matrix), std::end(g_matrix), identity));
    renderer->endFrame();
}

TEST_F(GLRendererTest, ANarrowStrokeIsWidenedToHalfTheScaleOnEachSide)
{
    // The scale sets the lower bound of the half width: 4 / 2 = 2. Width 1 has half width 0.5 and
    // is raised to 2, while width 20 keeps its 10.
    renderer->setScale(4);
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    GPUColorPaint paint;
    GPUStrokeStyle stroke;
    const float widths[] = { 1.0f, 20.0f };
    for (float width : widths) {
        stroke.width = width;
        RenderContext placed;
        ASSERT_TRUE(renderer->setFillProgram(placed, nullptr, 3, paint, &stroke, 1, nullptr));
        // Unrecorded locations answer the length of the uniform's name.
        const GLint where = static_cast<GLint>(std::strlen("u_halfStrokeWidth"));
        // Stays at -1 if the uniform was never set, which fails the comparison below.
        float half = -1;
        // Calls from the earlier width are still in the recording, so the search keeps the last
        // match and not the first.
        for (const GLCall* call : recorder.all("Uniform1f"))
            if (call->arg(0) == where)
                half = static_cast<float>(call->arg(1));
        EXPECT_FLOAT_EQ(half, std::max(2.0f, width * 0.5f)) << width;
    }
    renderer->endFrame();
}

// ---- Targets, clears and masks ----

TEST_F(GLRendererTest, DeferredClearsMergeAndLandBeforeTheFirstDraw)
{
    ASSERT_TRUE(renderer->beginFrame(target, whole, false));
    renderer->clearColor(nullptr, 0xff336699u);
    // Depth joins the drawing's buffers, so its pending clear is performed too.
    renderer->beginDepthLayer();
    // Both clears are only pending here. Issuing them at once would cost the chance to merge them
    // into one call.
    EXPECT_EQ(recorder.count("Clear"), 0u);
    ASSERT_TRUE(solidFill(0xffffffffu));
    renderer->drawRect(0, 0, 10, 10);
    renderer->drawRect(5, 5, 20, 20);
    // The colour clear and the frame's depth clear share the rectangle: one clear with both bits.
    ASSERT_EQ(recorder.count("Clear"), 1u);
    EXPECT_EQ(
        static_cast<GLbitfield>(recorder.last("Clear")->arg(0)), GLbitfield(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT));
    // Two rectangles from the same local array: one pointer, two draws.
    EXPECT_EQ(recorder.count("VertexAttribPointer"), 1u);
    EXPECT_EQ(recorder.count("DrawArrays"), 2u);
    renderer->endDepthLayer();
    renderer->endFrame();
}

TEST_F(GLRendererTest, PoppingATargetPerformsItsColourClearAndDropsTheOthers)
{
    ASSERT_TRUE(renderer->beginFrame(target, whole, false));
    renderer->beginDepthLayer();
    renderer->endDepthLayer();
    // The colour clear's rectangle differs from the frame's depth clear: two separate clears, of
    // which the pop performs only the colour one.
    renderer->pushClipRect(SRECT { 0, 32, 0, 32 });
    renderer->clearColor(nullptr, 0xff000000u);
    // Emptied here so that the count covers just what endFrame issues.
    recorder.clear();
    renderer->endFrame();
    ASSERT_EQ(recorder.count("Clear"), 1u);
    EXPECT_EQ(static_cast<GLbitfield>(recorder.last("Clear")->arg(0)), GLbitfield(GL_COLOR_BUFFER_BIT));
}

TEST_F(GLRendererTest, NestedMasksTakeStencilBitsFromBitSixDownAndTheEighthGetsNone)
{
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    // The mask at depth n gets 0x40 >> n, so the first seven use bits 6 to 0. The eighth shifts to
    // 0 and has no bit to write; bit 7 is not handed out.
    const int32_t expected[] = { 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0 };
    for (int32_t bit : expected) {
        renderer->beginMask(whole);
        EXPECT_EQ(target.writeBits, bit);
        // This ends the building of the mask but keeps it on the stack, which is why the depth
        // climbs to 8.
        renderer->endMask();
    }
    EXPECT_EQ(renderer->maskDepth(), 8);
    // The eighth mask counts towards the depth although it has no bit, so it needs its own pop.
    // After eight pops the bits and levels in the target must be back at 0.
    for (int32_t i = 0; i < 8; ++i)
        renderer->popMask();
    EXPECT_EQ(renderer->maskDepth(), 0);
    EXPECT_EQ(target.testBits, 0);
    EXPECT_EQ(target.levels, 0);
    renderer->endFrame();
}

TEST_F(GLRendererTest, DepthLayersStepDownAndWrapBelowMinusOne)
{
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    const float start = target.depthValue;
    int32_t layers = 0;
    // Continues while one more step would still stay above -1, and so stops at the last layer
    // before the wrap.
    while (target.depthValue - target.depthStep > -1.0f) {
        renderer->beginDepthLayer();
        renderer->endDepthLayer();
        ++layers;
    }
    // With a start of 1 and a step of 0.001 this is about 2000 layers. The tolerance of 2 absorbs
    // the rounding that builds up over so many float subtractions.
    EXPECT_NEAR(layers, (start + 1.0f) / 0.001f, 2);
    // One step further would reach -1 or less, so the depth restarts near the front, two steps
    // below 1: 0.998 for a step of 0.001.
    renderer->beginDepthLayer();
    EXPECT_FLOAT_EQ(target.depthValue, 1.0f - 2 * target.depthStep);
    EXPECT_TRUE(renderer->depthLayerActive());
    renderer->endDepthLayer();
    renderer->endFrame();
}

TEST_F(GLRendererTest, AnEmptyScissorSuppressesEveryGLCallOfTheDraws)
{
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    renderer->pushClipRect(SRECT { 0, 10, 0, 10 });
    // The two clips span 0 to 10 and 20 to 30 on both axes. They have no point in common, so their
    // intersection is empty.
    renderer->pushClipRect(SRECT { 20, 30, 20, 30 });
    recorder.clear();
    // Suppression is not reported as failure. The fill still answers true and drawUnitQuad still
    // answers 1, so callers carry on as usual while no GL call goes out.
    EXPECT_TRUE(solidFill(0xffff0000u));
    EXPECT_TRUE(renderer->suppressDraw());
    renderer->drawRect(0, 0, 64, 64);
    renderer->drawLine(0, 0, 5, 5, false);
    EXPECT_EQ(renderer->drawUnitQuad(), 1);
    EXPECT_TRUE(recorder.calls.empty());
    renderer->popClip();
    renderer->popClip();
    renderer->endFrame();
}

TEST_F(GLRendererTest, PolygonsOutsideThreeToSixteenPointsDrawNothing)
{
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    TestTexture texture;
    RenderContext placed;
    const float points[40] = {};
    const float matrix[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
    // 2 and 17 lie just outside the accepted range. Both are refused before anything is drawn.
    EXPECT_FALSE(renderer->drawPolygon(texture, placed, 2, points, matrix));
    EXPECT_FALSE(renderer->drawPolygon(texture, placed, 17, points, matrix));
    EXPECT_EQ(recorder.count("DrawArrays"), 0u);
    // The points all coincide at the origin, and the draw is issued all the same: it is the number
    // of points that decides, not the area they cover.
    EXPECT_TRUE(renderer->drawPolygon(texture, placed, 3, points, matrix));
    EXPECT_EQ(recorder.count("DrawArrays"), 1u);
    renderer->endFrame();
}

// ---- Blend modes ----

TEST_F(GLRendererTest, BlendStateIsIssuedOnlyWhenItsIdChanges)
{
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    // These three modes map to the same blend state id, so only the first of them reaches GL.
    for (int32_t mode : { 3, 6, 13 })
        renderer->setBlendState(mode);
    EXPECT_EQ(recorder.count("BlendFuncSeparate"), 1u);
    EXPECT_EQ(recorder.count("BlendEquationSeparate"), 1u);
    EXPECT_EQ(recorder.count("Enable"), 1u);
    // Mode 4 has a different id, so both the factors and the equation are issued again.
    renderer->setBlendState(4);
    EXPECT_EQ(recorder.count("BlendFuncSeparate"), 2u);
    EXPECT_EQ(recorder.count("BlendEquationSeparate"), 2u);
    // Mode 15 switches blending off and sets the all-zero factors once.
    renderer->setBlendState(15);
    renderer->setBlendState(15);
    EXPECT_EQ(recorder.count("BlendFuncSeparate"), 3u);
    EXPECT_EQ(recorder.last("BlendFuncSeparate")->args, (std::vector<double> { 0, 0, 0, 0 }));
    EXPECT_EQ(recorder.last("Disable")->arg(0), GL_BLEND);
    // After a state reset the same mode is issued again.
    renderer->setBlendState(4);
    // Taken after mode 4 is already in force. Without the reset, setting it again would add no
    // call; resetState forgets the current id and so forces one more.
    const size_t before = recorder.count("BlendFuncSeparate");
    renderer->resetState();
    renderer->setBlendState(4);
    EXPECT_EQ(recorder.count("BlendFuncSeparate"), before + 1);
    renderer->endFrame();
}

TEST_F(GLRendererTest, TheEffectiveBlendModeOfAStack)
{
    BlendLayerStack one;
    one.setDepth(1);
    one.setBlendMode(0, 0);
    // The single level's mode 0 replaces the incoming 3, while a null stack hands the incoming
    // mode through unchanged.
    EXPECT_EQ(GLRenderer::effectiveBlendMode(&one, 3), 0);
    EXPECT_EQ(GLRenderer::effectiveBlendMode(nullptr, 3), 3);
    BlendLayerStack three;
    three.setDepth(3);
    three.setBlendMode(0, 3);
    three.setBlendMode(1, 1);
    three.setBlendMode(2, 5);
    for (int32_t i = 0; i < 3; ++i)
        three.setLayerValue(i, 0);
    // A run of layer value 0 covers the whole stack: the modes of the run raise an incoming 1.
    EXPECT_EQ(GLRenderer::effectiveBlendMode(&three, 1), 3);
    // Only an incoming 1 is raised here; a 4 comes back as it went in.
    EXPECT_EQ(GLRenderer::effectiveBlendMode(&three, 4), 4);
    // A non-zero layer value skips the run's first level.
    for (int32_t i = 0; i < 3; ++i)
        three.setLayerValue(i, 7);
    // With level 0 and its mode 3 skipped, modes 1 and 5 remain. The 1 changes nothing and the 5
    // becomes the result.
    EXPECT_EQ(GLRenderer::effectiveBlendMode(&three, 1), 5);
    // Without a stack, mode 12 can be drawn directly and mode 3 can't. Mode 1 needs a layer of its
    // own once the last argument is true.
    EXPECT_FALSE(renderer->needsOwnLayer(nullptr, 12, false));
    EXPECT_TRUE(renderer->needsOwnLayer(nullptr, 3, false));
    EXPECT_TRUE(renderer->needsOwnLayer(nullptr, 1, true));
}

// ---- Buffers, registries and arrays ----

TEST_F(GLRendererTest, ADestroyedBuffersNameIsReusedWithoutGeneratingOne)
{
    auto first = renderer->createBuffer();
    ASSERT_TRUE(first->hasName());
    // Copied out because the buffer object is gone after the reset below.
    const GLuint name = first->name();
    EXPECT_EQ(recorder.count("GenBuffers"), 1u);
    // Destroying the buffer hands its name back to the renderer for reuse, without a GL call.
    first.reset();
    auto second = renderer->createBuffer();
    EXPECT_EQ(second->name(), name);
    EXPECT_EQ(recorder.count("GenBuffers"), 1u);
    // Names are deleted only with the renderer's GL state.
    EXPECT_EQ(recorder.count("DeleteBuffers"), 0u);
    // The name is spare again when the renderer lets go of its GL state, and it must be deleted
    // exactly once although two buffers have used it.
    second.reset();
    renderer->releaseGL();
    EXPECT_EQ(recorder.count("DeleteBuffers"), 1u);
}

// Answers 0 for each requested name. GL reserves 0 for "no buffer", so the renderer sees a
// generation that produced nothing.
void answerNoBufferName(GLsizei n, GLuint* names)
{
    for (GLsizei i = 0; i < n; ++i)
        names[i] = 0;
}

TEST_F(GLRendererTest, ABufferThatGotNoNameLeavesTheBufferListWhenDestroyed)
{
    recorder.table.GenBuffers = &answerNoBufferName;
    auto nameless = renderer->createBuffer();
    EXPECT_FALSE(nameless->hasName());
    // A buffer is listed even without a name, so its destructor has to take it off the list in
    // that case too.
    EXPECT_EQ(renderer->bufferObjectCount(), 1);
    nameless.reset();
    // Nothing on the list points at the destroyed buffer, so releasing GL touches no freed buffer.
    EXPECT_EQ(renderer->bufferObjectCount(), 0);
    renderer->releaseGL();
    // There was no name to keep for reuse, so there is nothing to delete.
    EXPECT_EQ(recorder.count("DeleteBuffers"), 0u);
}

TEST_F(GLRendererTest, BuffersDrawWithTheirElementCountAndForgetTheAttributeCache)
{
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    ASSERT_TRUE(solidFill(0xff00ff00u));
    auto positions = renderer->createBuffer();
    auto indices = renderer->createBuffer();
    const float xy[6] = { 0, 0, 10, 0, 0, 10 };
    const uint16_t order[3] = { 0, 1, 2 };
    positions->setVertexData(4, 2, 3, xy);
    indices->setIndexData(3, order);
    renderer->drawBuffers(*positions, nullptr, nullptr, *indices);
    ASSERT_EQ(recorder.count("DrawElements"), 1u);
    // Argument 1 of glDrawElements is the count, which comes from the 3 indices stored in the
    // index buffer.
    EXPECT_EQ(recorder.last("DrawElements")->arg(1), 3);
    EXPECT_FALSE(renderer->attribState(0).enabled);
    const size_t pointers = recorder.count("VertexAttribPointer");
    // Successive rectangles normally share one pointer setup. After drawBuffers the attribute
    // points elsewhere, so the renderer must set it again, or the rectangle would read its
    // vertices from the wrong place.
    renderer->drawRect(0, 0, 4, 4);
    EXPECT_EQ(recorder.count("VertexAttribPointer"), pointers + 1);
    renderer->endFrame();
}

// Keeps each renderer pointer it is given, null included, so a test can check both how often it
// was released and with what.
class Registered final : public RendererObject {
public:
    void releaseFromRenderer(GLRenderer* renderer, int32_t) override { received.push_back(renderer); }
    std::vector<GLRenderer*> received;
};

TEST_F(GLRendererTest, RegistryKeepsOneEntryPerObjectAndShutdownPassesNoRenderer)
{
    Registered object;
    renderer->registerObject(&object);
    // The second registration of the same object must be ignored, or the release would notify it
    // twice.
    renderer->registerObject(&object);
    EXPECT_EQ(renderer->registeredCount(), 1);
    renderer->releaseGL();
    ASSERT_EQ(object.received.size(), 1u);
    // During an ordinary release the object receives the live renderer. It also stays on the list
    // afterwards, which the count of 2 further down relies on.
    EXPECT_EQ(object.received[0], renderer.get());
    renderer->setShuttingDown(true);
    Registered other;
    renderer->registerObject(&other);
    renderer->unregisterObject(&object);
    // Unregistering while shutting down leaves a null entry that the release pass skips.
    EXPECT_EQ(renderer->registeredCount(), 2);
    renderer->releaseGL();
    ASSERT_EQ(other.received.size(), 1u);
    // A null renderer tells the object that the renderer is shutting down, so it has none to call
    // back.
    EXPECT_EQ(other.received[0], nullptr);
    EXPECT_EQ(object.received.size(), 1u);
}

TEST(RendererArrayTest, ReserveGrowsToSixteenThenDoubles)
{
    RendererArray<int32_t> array;
    array.push(1);
    EXPECT_EQ(array.capacity(), 16);
    // Together with the first push this makes 15 elements, one short of the capacity, so the array
    // does not grow.
    for (int32_t i = 0; i < 14; ++i)
        array.push(i);
    EXPECT_EQ(array.count(), 15);
    EXPECT_EQ(array.capacity(), 16);
    // The argument counts elements beyond those already held. 15 + 1 = 16 is not below the
    // capacity of 16, so it doubles to 32, and the elements must survive the move.
    array.reserve(1);
    EXPECT_EQ(array.capacity(), 32);
    EXPECT_EQ(array[0], 1);
    // Index 0 holds the first 1 and the loop values follow from index 1, so index 14 holds 13.
    EXPECT_EQ(array[14], 13);
    // 15 + 0x3fffffff elements of 4 bytes exceed 4 GiB, and such a request must end the process.
    // The death test runs it in a child process, so this one goes on.
    EXPECT_DEATH(array.reserve(0x3fffffff), "");
}

TEST_F(GLRendererTest, ALayerLeftUnclearedByAnEmptyScissorIsNotComposedAndIsReused)
{
    ASSERT_TRUE(renderer->beginFrame(target, whole, true));
    renderer->pushClipRect(SRECT { 0, 10, 0, 10 });
    renderer->pushClipRect(SRECT { 20, 30, 20, 30 });
    // The push succeeds under an empty scissor, but the layer's clear can't be carried out. Its
    // contents stay undefined, so popLayer must not draw it.
    ASSERT_TRUE(renderer->pushLayer(nullptr));
    renderer->popLayer(3);
    EXPECT_EQ(recorder.count("DrawArrays"), 0u);
    const size_t made = recorder.count("GenTextures");
    EXPECT_EQ(made, 1u);
    renderer->popClip();
    renderer->popClip();
    ASSERT_TRUE(renderer->pushLayer(nullptr));
    // The layer released by the first pop serves again, texture included, even though it was never
    // drawn.
    EXPECT_EQ(recorder.count("GenTextures"), made);
    ASSERT_TRUE(solidFill(0xffff0000u, 0));
    renderer->drawRect(0, 0, 8, 8);
    renderer->popLayer(3);
    // The layer's rectangle, then the layer over the target.
    EXPECT_EQ(recorder.count("DrawArrays"), 2u);
    renderer->endFrame();
}

// ---- Ramps ----

TEST(GradientRampTest, TexelsInterpolateTheStopsPremultiplied)
{
    // A ramp has 256 texels of 4 bytes, in the order red, green, blue, alpha.
    uint8_t texels[1024];
    GPUGradient one;
    one.count = 1;
    one.ratios[0] = 100;
    // Red is premultiplied by alpha: (255 * 128) >> 8 = 127, or 0x7f. A single stop fills the
    // whole ramp, wherever its ratio lies.
    one.colors[0] = 0x80ff0000u;
    GradientRamp::buildTexels(one, ColorTransform::identity(), texels);
    for (int32_t i = 0; i < 256; ++i) {
        ASSERT_EQ(texels[i * 4], 0x7f) << i;
        ASSERT_EQ(texels[i * 4 + 3], 0x80) << i;
        ASSERT_EQ(texels[i * 4 + 1], 0) << i;
    }
    GPUGradient ramp;
    ramp.count = 2;
    ramp.ratios[0] = 0;
    ramp.ratios[1] = 255;
    ramp.colors[0] = 0xff000000u;
    ramp.colors[1] = 0xffffffffu;
    GradientRamp::buildTexels(ramp, ColorTransform::identity(), texels);
    // Halfway, the interpolated grey is 128, and (128 * 255) >> 8 = 127.
    EXPECT_EQ(texels[128 * 4], 127);
    EXPECT_EQ(texels[128 * 4 + 1], 127);
    EXPECT_EQ(texels[128 * 4 + 2], 127);
    EXPECT_EQ(texels[128 * 4 + 3], 255);
    EXPECT_EQ(texels[0], 0);
    // Even full white loses one step in the premultiplication: (255 * 255) >> 8 = 254. Alpha is
    // stored without it and keeps 255.
    EXPECT_EQ(texels[255 * 4], 254);
    // A stop below the previous ratio counts as the previous ratio; the colour transform applies to
    // the stops.
    ColorTransform half = ColorTransform::identity();
    half.redMultiplier = 128;
    half.classify();
    ramp.ratios[1] = 0;
    GradientRamp::buildTexels(ramp, half, texels);
    // Both stops now sit at ratio 0. Texel 0 still shows the first, black, and texel 200 shows the
    // last.
    EXPECT_EQ(texels[0], 0);
    // The transform first halves red to (255 * 128) >> 8 = 127, then the premultiplication gives
    // (127 * 255) >> 8 = 126. Green is untouched by the transform and ends at 254.
    EXPECT_EQ(texels[200 * 4], (127 * 255) >> 8);
    EXPECT_EQ(texels[200 * 4 + 1], 254);
}

TEST_F(GLRendererTest, RampsAreCachedPerGradientAndTransformAndUploadedOnce)
{
    GPUGradient g;
    g.count = 2;
    g.ratios[1] = 255;
    g.colors[0] = 0xff0000ffu;
    g.colors[1] = 0xffff0000u;
    g.hash = 12345;
    ColorTransform dim = ColorTransform::identity();
    dim.alphaMultiplier = 128;
    dim.classify();
    GradientRamp* plain = renderer->gradientRamp(g, nullptr);
    GradientRamp* dimmed = renderer->gradientRamp(g, &dim);
    EXPECT_NE(plain, dimmed);
    EXPECT_EQ(renderer->gradientRamp(g, nullptr), plain);
    EXPECT_EQ(renderer->rampCount(), 2);
    ASSERT_TRUE(plain->bindTexture(*renderer, 0, 0, 2));
    ASSERT_TRUE(plain->bindTexture(*renderer, 0, 0, 2));
    // The second bind finds the texels already in GL and sends nothing.
    EXPECT_EQ(plain->uploads, 1);
    EXPECT_EQ(recorder.count("TexImage2D"), 2u); // the allocation and the whole upload
    // After the GL state goes, the ramps are made and uploaded again.
    renderer->releaseGL();
    EXPECT_EQ(renderer->rampCount(), 0);
    // Fetched anew because the release emptied the cache; the earlier pointers are not used past
    // this point.
    GradientRamp* again = renderer->gradientRamp(g, nullptr);
    ASSERT_TRUE(again->bindTexture(*renderer, 0, 0, 2));
    EXPECT_EQ(again->uploads, 1);
    // Two calls from before the release and two for the new ramp.
    EXPECT_EQ(recorder.count("TexImage2D"), 4u);
}

TEST_F(GLRendererTest, ChainedRampCacheOnTheChainedVendor)
{
    // Set after initialisation, so the vendor is consulted when a ramp is looked up.
    surface->vendor = GLPlatformSurface::kQualcomm;
    GPUGradient a;
    a.count = 1;
    a.colors[0] = 0xff00ff00u;
    a.hash = 7;
    // The copy keeps the hash 7 and differs only in its colour. The two gradients collide, and the
    // cache has to compare more than the hash.
    GPUGradient b = a;
    b.colors[0] = 0xff0000ffu;
    GradientRamp* first = renderer->gradientRamp(a, nullptr);
    GradientRamp* second = renderer->gradientRamp(b, nullptr);
    EXPECT_NE(first, second);
    // The newer ramp goes to the head of the chain and links to the older one, so finding the
    // first gradient again means walking past the second.
    EXPECT_EQ(second->next, first);
    EXPECT_EQ(renderer->gradientRamp(a, nullptr), first);
    EXPECT_EQ(renderer->rampCount(), 2);
}

// ---- Rows, dither and textures ----

TEST(PixelRowsTest, NearestResamplingMapsColumnsInEightEightSteps)
{
    uint8_t source[12] = { 10, 0, 0, 255, 20, 0, 0, 255, 30, 0, 0, 255 };
    uint8_t destination[16] = {};
    const PixelRows from(15, source, 12, 3, 1);
    PixelRows to(15, destination, 16, 4, 1);
    // The step is (3 << 8) / 4 = 192. The columns read at 0, 192, 384 and 576, which shifted right
    // by 8 are source columns 0, 0, 1 and 2.
    EXPECT_EQ(resampleRows(from, to), 1);
    EXPECT_EQ(destination[0], 10);
    EXPECT_EQ(destination[4], 10);
    EXPECT_EQ(destination[8], 20);
    EXPECT_EQ(destination[12], 30);
}

TEST(PixelRowsTest, ConvertersReadEachLayout)
{
    // Narrow channels are widened to the full range: a 5-bit 31 becomes 255 and a 4-bit 1 becomes
    // 17. Formats 5 and 11 carry alpha from the pixel, whereas 7, 8 and 10 answer 255.
    const struct {
        int32_t format;
        uint32_t pixel;
        uint8_t rgba[4];
    } cases[] = {
        { 5, 0x8000 | (31 << 10) | (1 << 5), { 255, 9, 0, 255 } },
        { 5, (31 << 10), { 255, 0, 0, 0 } },
        { 7, (1 << 10) | 31, { 9, 0, 255, 255 } },
        { 8, (31 << 11) | (63 << 5), { 255, 255, 0, 255 } },
        { 4, 0x1f2a, { 17, 255, 34, 170 } },
        { 11, 0x80112233u, { 0x11, 0x22, 0x33, 0x80 } },
        { 10, 0x80112233u, { 0x11, 0x22, 0x33, 255 } },
        { 15, 0x80112233u, { 0x33, 0x22, 0x11, 0x80 } },
    };
    for (const auto& c : cases) {
        uint8_t bytes[4];
        // Copies the value in host byte order. The 16-bit formats use the first two bytes, so the
        // expected results assume a little-endian host.
        std::memcpy(bytes, &c.pixel, 4);
        const PixelRows rows(c.format, bytes, 4, 1, 1);
        uint8_t out[4];
        rows.read(0, 0, out, 1);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(c.rgba, c.rgba + 4)) << c.format;
    }
    // Palette indices, most significant bits first, into B, G, R, A entries.
    const uint32_t palette[2] = { 0xff000000u, 0x80ff0000u };
    // The bits are 01000000, so the first pixel takes palette entry 0 and the second entry 1.
    uint8_t bits = 0x40;
    const PixelRows indexed(0, &bits, 1, 8, 1, palette);
    uint8_t out[8];
    indexed.read(0, 0, out, 2);
    EXPECT_EQ(out[3], 255);
    // Byte 4 is the red of the second pixel: the output order is red first, although the palette
    // entry stores blue first.
    EXPECT_EQ(out[4], 255);
    EXPECT_EQ(out[7], 0x80);
}

TEST(PixelRowsTest, DitherSaturatesAndFourFourFourFourWritesDither)
{
    uint8_t pixels[16];
    std::fill(std::begin(pixels), std::end(pixels), 250);
    ditherRow4444(pixels, 1, 0, 4);
    for (uint8_t v : pixels)
        EXPECT_LE(v, 255);
    EXPECT_EQ(pixels[0], 255); // 250 + 8
    uint8_t low[16] = {};
    ditherRow4444(low, 0, 1, 4);
    // Starting from zeros, the result shows the dither offsets themselves. Row 1 adds 12 at column
    // 0 and 4 at column 1.
    EXPECT_EQ(low[0], 12);
    EXPECT_EQ(low[4], 4);
}

TEST(TextureUploadTest, UnpackAlignmentByRowBytesAndAddress)
{
    // Aligned to 8 so that the unshifted address never limits the result.
    alignas(8) uint8_t buffer[32] = {};
    // The result is the largest power of two, up to 8, that divides both the row bytes and the
    // address: 12 gives 4, 16 gives 8, and an address 2 or 1 past the boundary brings it down to
    // that.
    EXPECT_EQ(unpackAlignment(12, buffer), 4);
    EXPECT_EQ(unpackAlignment(16, buffer), 8);
    EXPECT_EQ(unpackAlignment(16, buffer + 2), 2);
    EXPECT_EQ(unpackAlignment(16, buffer + 1), 1);
}

TEST_F(GLRendererTest, ATextureAboveTheMaximumIsClampedAndUploadedResampled)
{
    auto texture = renderer->createTexture();
    ASSERT_TRUE(texture->allocate(4096, 10, 11));
    EXPECT_EQ(texture->allocatedWidth(), 2048);
    EXPECT_EQ(texture->allocatedHeight(), 10);
    // The requested size is kept beside the clamped one, since callers go on giving upload
    // rectangles in requested coordinates.
    EXPECT_EQ(texture->requestedWidth(), 4096);
    std::vector<uint32_t> pixels(4096 * 10, 0xff00ff00u);
    recorder.clear();
    ASSERT_TRUE(texture->upload(0, 0, 4096, 10, pixels.data(), 4096 * 4, 11));
    ASSERT_EQ(recorder.count("TexImage2D"), 1u);
    // Arguments 3 and 4 of glTexImage2D are width and height. The 4096 columns are resampled to
    // 2048 and the 10 rows stay.
    EXPECT_EQ(recorder.last("TexImage2D")->arg(3), 2048);
    EXPECT_EQ(recorder.last("TexImage2D")->arg(4), 10);
    // A second allocation of the same size and format keeps the texture.
    recorder.clear();
    // The comparison has to use the requested size: 4096 differs from the allocated 2048 and would
    // otherwise cause a new allocation each time.
    ASSERT_TRUE(texture->allocate(4096, 10, 11));
    EXPECT_EQ(recorder.count("TexImage2D"), 0u);
    // A zero width is refused and the texture that was there is given up as well.
    EXPECT_FALSE(texture->allocate(0, 10, 11));
    EXPECT_FALSE(texture->isValid());
}

TEST_F(GLRendererTest, PackedRowsUploadDirectlyAndPaddedRowsAreCopiedWithoutRowLength)
{
    auto texture = renderer->createTexture();
    ASSERT_TRUE(texture->allocate(4, 2, 11));
    // Five pixels per row for a texture four wide: read with 16 bytes per row the data is packed,
    // with 20 each row has one pixel of padding.
    std::vector<uint32_t> pixels(5 * 2, 0x80402010u);
    recorder.clear();
    ASSERT_TRUE(texture->upload(0, 0, 4, 2, pixels.data(), 16, 11));
    EXPECT_EQ(recorder.count("PixelStorei"), 1u); // only the alignment
    recorder.clear();
    ASSERT_TRUE(texture->upload(0, 0, 4, 2, pixels.data(), 20, 11));
    // The padded rows are packed into a copy first, so again just the alignment is set and no row
    // length.
    EXPECT_EQ(recorder.count("PixelStorei"), 1u);
    ASSERT_TRUE(texture->upload(0, 0, 2, 1, pixels.data(), 20, 11));
    // The recording since the last clear includes the full-size upload, so this one call shows
    // that only the partial rectangle goes through glTexSubImage2D.
    EXPECT_EQ(recorder.count("TexSubImage2D"), 1u);
    EXPECT_FALSE(texture->upload(0, 0, 4, 2, nullptr, 16, 11));
}

TEST_F(GLRendererTest, TextureFillsAndDrawsGoThroughOnePooledSingleSampledLayer)
{
    auto texture = renderer->createTexture();
    auto source = renderer->createTexture();
    ASSERT_TRUE(texture->allocate(16, 8, 15));
    ASSERT_TRUE(source->allocate(16, 8, 15));
    recorder.clear();
    ASSERT_TRUE(texture->fill(SRECT { 0, 16, 0, 8 }, 0xff00ff00u));
    EXPECT_EQ(recorder.count("GenFramebuffers"), 1u);
    EXPECT_EQ(recorder.count("RenderbufferStorage"), 1u);
    // The layer is back in the pool as soon as the fill returns, and it counts among those without
    // multisampling.
    EXPECT_EQ(renderer->pooledLayerCount(false), 1);
    EXPECT_EQ(renderer->pooledLayerCount(true), 0);
    // The next fill and a draw into the texture take the same layer back: no new framebuffer and,
    // at the same size, no new depth-stencil storage.
    ASSERT_TRUE(texture->fill(SRECT { 0, 8, 0, 8 }, 0xffff0000u));
    ASSERT_TRUE(texture->drawInto(*source, SRECT { 0, 16, 0, 8 }, SRECT { 0, 16, 0, 8 }, 1));
    EXPECT_EQ(recorder.count("GenFramebuffers"), 1u);
    EXPECT_EQ(recorder.count("RenderbufferStorage"), 1u);
    EXPECT_EQ(recorder.count("DeleteFramebuffers"), 0u);
    EXPECT_EQ(renderer->pooledLayerCount(false), 1);
    // The pool goes with the renderer's GL state; the textures drawn into stay.
    renderer->releaseGL();
    EXPECT_EQ(renderer->pooledLayerCount(false), 0);
    EXPECT_EQ(recorder.count("DeleteFramebuffers"), 1u);
}

TEST_F(GLRendererTest, ATextureAnswersTheSurfacesColourCapabilityAndPreparingItsReleaseDeletesIt)
{
    auto texture = renderer->createTexture();
    ASSERT_TRUE(texture->allocate(4, 4, 11));
    // The surface is asked on each call, so a change after the allocation shows at once.
    surface->colourAsTexture = 1;
    EXPECT_TRUE(texture->colourAsTexture());
    surface->colourAsTexture = 0;
    EXPECT_FALSE(texture->colourAsTexture());
    texture->prepareRelease();
    EXPECT_FALSE(texture->isValid());
    // Once the GL texture is deleted, the format reads 16 in place of the 11 it was allocated
    // with.
    EXPECT_EQ(texture->format(), 16);
    EXPECT_EQ(recorder.count("DeleteTextures"), 1u);
}

TEST_F(GLRendererTest, DeviceAdaptationOfTheFormatTable)
{
    EXPECT_TRUE(renderer->formatSwapsRedBlue(11));
    EXPECT_TRUE(renderer->formatSwapsRedBlue(0)); // takes over format 11's flag
    EXPECT_FALSE(renderer->formatSwapsRedBlue(15));
    surface->bgraTextureFormat = 1;
    surface->colour16 = 1;
    // Initialising again adapts the format table to the surface's new answers. With BGRA textures
    // available, format 11 goes up in its own byte order and needs no swap, format 3 is converted
    // to format 4, and format 10 remains RGBA.
    renderer->initialize();
    EXPECT_FALSE(renderer->formatSwapsRedBlue(11));
    EXPECT_EQ(renderer->textureFormat(11).format, static_cast<GLenum>(GL_BGRA_EXT));
    EXPECT_EQ(renderer->textureFormat(3).converted, 4);
    EXPECT_EQ(renderer->textureFormat(10).format, static_cast<GLenum>(GL_RGBA));
}

} // namespace
} // namespace tapestry
