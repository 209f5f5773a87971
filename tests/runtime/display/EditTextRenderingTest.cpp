/*
 * Checks which route an edit text field takes to the screen: its own three edge layers, a direct
 * draw on a canvas, or plain edges. The fixture places one node with a DrawingField attached, and
 * the field logs the calls it gets in calls, which the tests compare with the route they expect.
 * When the field is asked to draw without a canvas it calls back into the fixture, whose
 * buildLayers fills the layers, so the pixels can be checked after a flush. Node and field are
 * shared by the steps of a test, so the log adds up unless it is cleared.
 */
#include "runtime/display/EditTextRendering.h"
#include "runtime/display/StageRenderer.h"
#include "runtime/movie/PlayerRasterResources.h"
#include "runtime/text/NodeTextField.h"
#include "runtime/text/TextCanvas.h"
#include "tests/runtime/display/RenderPassTestSupport.h"

#include <functional>
#include <gtest/gtest.h>

namespace tapestry {
namespace {

class FakeCanvas : public TextCanvas {
public:
    explicit FakeCanvas(RasterTarget* target)
        : m_target(target)
    {
    }
    RasterTarget* targetBitmap() override { return m_target; }
    bool isMemoryBitmap() override { return memory; }
    // A test sets this to false to play a target that a canvas cannot draw on; renderTextField
    // must then fall back to edges although it was given a canvas.
    bool memory = true;

private:
    RasterTarget* m_target;
};

// A field that records how it is drawn; drawn into edge lists it builds its three layers: a blue
// background over the whole 64 x 64 pixels, a clip over the left half, and red glyphs over it all.
class DrawingField : public test::RecordingTextField {
public:
    // buildLayers fills the three layers when the field draws into edge lists.
    explicit DrawingField(std::function<void(DrawingField&)> buildLayers)
        : m_buildLayers(std::move(buildLayers))
    {
    }
    uint32_t fieldFlags() const override { return flags; }
    int32_t contentVersion() const override { return version; }
    void setColorTransform(const ColorTransform& cx) override { alphaMultiplier = cx.alphaMultiplier; }
    EEdgeList* backgroundLayer() override { return &background; }
    EEdgeList* clipLayer() override { return &clip; }
    void drawToCanvas(TextCanvas* canvas, const BlendLayerStack*, const SRECT*) override;
    void drawEdges(RenderContext&, SObject*, RColor*) override { calls.push_back("edges"); }
    int32_t handlePointer(int32_t, int32_t, int32_t type, int32_t) override
    {
        calls.push_back("pointer " + std::to_string(type));
        // A value the tests can recognise: textFieldPointer has to hand the field's answer back
        // unchanged.
        return 7;
    }
    bool trackingPointer() const override { return tracking; }

    uint32_t flags = 0;
    int32_t version = 13;
    bool tracking = false;
    int32_t alphaMultiplier = 0;
    // The field does not release what these two lists hold; the fixture's destructor does that,
    // with the player's edge allocator.
    EEdgeList background;
    EEdgeList clip;

private:
    std::function<void(DrawingField&)> m_buildLayers;
};

class EditTextRenderingTest : public test::RenderPassFixture {
protected:
    EditTextRenderingTest()
    {
        player.placedNodeMakers() = StageRenderer::placedNodeMakers();
        n = node();
        // The bounds are in twips, 20 to a pixel: 1280 / 20 gives the 64 pixels of a side. The
        // layers below use raster units, 4 to a pixel, so there the same side is 256.
        n->setCharacter(character(SCharacter::kEditText, { 0, 1280, 0, 1280 }));
        n->setVisible(true);
        field = std::make_unique<DrawingField>([this](DrawingField& f) { buildLayers(f); });
        n->setRichEdit(field.get());
        setDirty({ 0, kSize, 0, kSize });
    }
    ~EditTextRenderingTest() override
    {
        for (EEdgeList* list : { &field->background, &field->clip }) {
            playerEdgeAllocator(&player)->releaseEdges(list->edges);
            // The next pointer is read before the delete, since the colour that holds it is gone
            // afterwards.
            for (RColor* f = list->colors; f;) {
                RColor* next = f->next;
                delete f;
                f = next;
            }
        }
        // The node is detached while the field still exists. Members are destroyed after this body
        // and the base fixture after them, so the node would otherwise be left pointing at a
        // destroyed field.
        n->setRichEdit(nullptr);
    }

    // The three layers (raster units): background and clip built on a scratch node, then moved into
    // the field's lists; the glyphs on the field's node.
    void buildLayers(DrawingField& f)
    {
        SObject* scratch = node();
        rect(scratch, { 0, 256, 0, 256 }, solid(scratch, 0xff0000ff));
        f.background = { scratch->edges, scratch->fills };
        // Clearing the scratch node's pointers completes the move: the field's list is now the one
        // holder of these edges and colours, and the next rect starts on an empty node instead of
        // adding to the background.
        scratch->edges = nullptr;
        scratch->fills = nullptr;
        rect(scratch, { 0, 128, 0, 256 }, clip(scratch));
        f.clip = { scratch->edges, scratch->fills };
        scratch->edges = nullptr;
        scratch->fills = nullptr;
        rect(n, { 0, 256, 0, 256 }, solid(n, 0xffff0000));
    }

    SObject* n = nullptr;
    std::unique_ptr<DrawingField> field;
};

void DrawingField::drawToCanvas(TextCanvas* canvas, const BlendLayerStack*, const SRECT* clipRect)
{
    // A null canvas is the request for edge lists, logged as "glyphs", and the only case in which
    // the layers are built. The clip rectangle changes nothing but the logged name.
    calls.push_back(canvas ? (clipRect ? "canvas clipped" : "canvas") : "glyphs");
    if (!canvas)
        m_buildLayers(*this);
}

TEST_F(EditTextRenderingTest, EmbeddedFontsDrawThroughTheThreeLayersWithTheGlyphsClipped)
{
    field->flags = NodeTextField::kEmbeddedFonts;
    RenderContext context;
    EditTextRendering::renderEditText(n, raster, context, nullptr, nullptr, nullptr);
    EXPECT_EQ(field->calls, std::vector<std::string> { "glyphs" });
    EXPECT_TRUE(EditTextRendering::layersBuilt(n));
    flush();
    // The clip ends at 128 raster units, which is pixel 32. Pixel 10 lies inside it and shows the
    // red glyphs; pixel 50 lies outside, so the blue background stays visible although the glyph
    // rectangle covers it too.
    EXPECT_EQ(pixel(10, 10), 0xffff0000u);
    EXPECT_EQ(pixel(50, 10), 0xff0000ffu);
}

TEST_F(EditTextRenderingTest, DeviceFontFieldsBuildNoGlyphs)
{
    RenderContext context;
    context.colorTransform.flags = ColorTransform::kHasMultipliers;
    context.colorTransform.alphaMultiplier = 128;
    RenderObjectBuilder::BuildRequest request { n, &context, nullptr, nullptr, false, false };
    EditTextRendering::buildRenderObjects(request);
    EXPECT_TRUE(field->calls.empty());
    // The multiplier, 128 of 256 and so half, reaches the field even though nothing is drawn or
    // built.
    EXPECT_EQ(field->alphaMultiplier, 128);
    EXPECT_FALSE(EditTextRendering::layersBuilt(n));

    // A node without a field must be accepted as well. The same request serves again because it
    // holds the node, not the field; the field is then attached again, as the constructor left it.
    n->setRichEdit(nullptr);
    EditTextRendering::buildRenderObjects(request);
    n->setRichEdit(field.get());
    EXPECT_TRUE(field->calls.empty());
}

TEST_F(EditTextRenderingTest, DeviceTextIsDrawnDirectlyUnlessItMustGoThroughEdges)
{
    FakeCanvas canvas(buffer.get());
    struct Case {
        const char* name;
        int16_t alphaMultiplier;
        uint8_t blendDepth;
        bool withCanvas;
        bool memoryTarget;
        int32_t result;
        const char* call;
    };
    // Direct drawing needs a canvas, a memory target, a multiplier of 256 and no open blend level;
    // the second, third and fourth rows each break one of these and expect edges. Without a
    // canvas, opaque text is not drawn and the result is 0, while half transparent text still goes
    // through edges.
    const Case cases[] = {
        { "opaque onto the canvas", 256, 0, true, true, 1, "canvas" },
        { "half transparent", 128, 0, true, true, 1, "edges" },
        { "inside a blend level", 256, 1, true, true, 1, "edges" },
        { "a target a canvas cannot draw on", 256, 0, true, false, 1, "edges" },
        { "no canvas and no raster", 256, 0, false, true, 0, nullptr },
        { "no canvas, half transparent", 128, 0, false, true, 1, "edges" },
    };
    for (const Case& c : cases) {
        // The field is shared by the cases and the check compares the whole log, so calls left
        // from the case before would fail this one.
        field->calls.clear();
        RenderContext context;
        context.colorTransform.flags = ColorTransform::kHasMultipliers;
        context.colorTransform.alphaMultiplier = c.alphaMultiplier;
        context.blendStack.setDepth(c.blendDepth);
        canvas.memory = c.memoryTarget;
        EXPECT_EQ(EditTextRendering::renderTextField(n, context, c.withCanvas ? &canvas : nullptr, nullptr), c.result)
            << c.name;
        if (c.call)
            EXPECT_EQ(field->calls, std::vector<std::string> { c.call }) << c.name;
        else
            EXPECT_TRUE(field->calls.empty()) << c.name;
        // The depth was set by hand with no layer pushed, so it goes back to zero before the
        // context is destroyed at the end of the pass.
        context.blendStack.setDepth(0);
    }
}

TEST_F(EditTextRenderingTest, PointerEventsReachTheFieldAndOldFieldsRedraw)
{
    // The event number is translated on the way: 1 arrives at the field as 0, and 2 arrives as 3.
    // Neither marks the node for redrawing while the field is not tracking the pointer.
    EXPECT_EQ(EditTextRendering::textFieldPointer(n, { 3, 4 }, 1, 0), 7);
    EXPECT_EQ(EditTextRendering::textFieldPointer(n, { 3, 4 }, 2, 0), 7);
    EXPECT_EQ(field->calls, (std::vector<std::string> { "pointer 0", "pointer 3" }));
    EXPECT_FALSE(n->flags() & SObject::kNeedsRedraw);

    field->tracking = true;
    EditTextRendering::textFieldPointer(n, { 3, 4 }, 0, 0);
    EXPECT_TRUE(n->flags() & SObject::kNeedsRedraw);
}

} // namespace
} // namespace tapestry
