// libFuzzer target: shape records as a movie gives them, decoded for the GPU renderer. Byte 0 picks
// the definition (bits 0-1: 0 and 3 a shape, 1 a glyph, 2 a morph; bit 2 line styles of the later
// format; bit 3 32-bit coordinates; bit 4 RGBA colours; bit 5 non-zero winding); the rest is the
// definition's body after its bounds. The shapes decoded are then drawn at two scales (a morph at
// three ratios) through a renderer that checks every triangle and line index against the vertices
// it is given: every input ends in shapes or none, and nothing may crash, hang or index past an
// array.
#include "runtime/display/ShapeRecordDecoder.h"
#include "runtime/movie/ShapeParser.h"
#include "runtime/render/gpu/GPURenderer.h"
#include "runtime/render/gpu/GPUShapePath.h"
#include "runtime/render/gpu/MorphShape.h"
#include "runtime/render/gpu/ShapeCache.h"
#include "runtime/render/raster/RasterHost.h"
#include "runtime/render/raster/RenderContext.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace tapestry;

class FuzzHost final : public RasterHost {
public:
    int32_t contentVersion() const override { return 10; }
    bool usesVersion8Rules() const override { return true; }
    void requestAbort() override { }
    BackgroundThreadManager* backgroundThreads() const override { return nullptr; }
};

// Draws nothing; checks that every index a shape hands over lies within the vertices it holds.
class CheckingRenderer final : public GPURenderer {
public:
    bool isBuildingMask() const override { return false; }
    bool setFillProgram(const BitmapPaint&, const RenderContext&) override { return true; }
    bool setFillProgram(const PaintColor&, const RenderContext&) override { return true; }
    void drawRect(float, float, float, float) override { }
    ShapeCache* shapeCache() override { return &cache; }
    int32_t deviceScale() const override { return 20; }
    PathBuilder* pathBuilder() override { return &builder; }
    // The lists handed over are the shape's own, checked after each draw.
    bool fillTriangles(const RenderContext&, const Paint&, const float*, const uint16_t*, int32_t, const GPUScale9*,
        const MATRIX*) override
    {
        return true;
    }
    void check(const uint16_t* indices, int32_t count, int32_t group)
    {
        if (count % group)
            abort();
        for (int32_t i = 0; i < count; ++i) {
            if (indices[i] >= vertexCount)
                abort();
        }
    }
    void drawShape(GPUShapePath& shape, double scale)
    {
        RenderContext context;
        context.matrix._fixed.a = context.matrix._fixed.d = int32_t(65536 * scale);
        shape.draw(this, context, nullptr);
        vertexCount = shape.vertices().size() / 2;
        for (const auto& stroke : shape.strokes()) {
            if (stroke) {
                check(stroke->triangleIndices().data(), int32_t(stroke->triangleIndices().size()), 3);
                check(stroke->lineIndices().data(), int32_t(stroke->lineIndices().size()), 2);
            }
        }
        for (const auto& fill : shape.tessellators())
            check(fill->triangles().data(), int32_t(fill->triangles().size()), 3);
    }

    ShapeCache cache;
    ShapePathBuilder builder;
    size_t vertexCount = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    uint8_t control = data[0];
    FuzzHost host;
    MATRIX identity {};
    identity.setFixedIdentity();
    ShapeParser parser(&host, nullptr, nullptr, data, 1, int32_t(size), identity);
    parser.rgbaColours = control & 0x10;
    parser.nonZeroWinding = control & 0x20;
    bool lineStyle2 = control & 4, wide = control & 8;
    CheckingRenderer renderer;
    ShapeRecordDecoder decoder(parser);
    switch (control & 3) {
    case 1: {
        std::unique_ptr<GPUShapePath> glyph = decoder.decodeGlyph(renderer.builder, wide);
        if (glyph) {
            renderer.drawShape(*glyph, 1);
            renderer.drawShape(*glyph, 40);
        }
        break;
    }
    case 2: {
        MorphPathRecorder recorder(&renderer.builder);
        std::unique_ptr<MorphShapeGroup> morph = decoder.decodeMorph(recorder, lineStyle2, wide);
        if (!morph)
            break;
        for (float ratio : { 0.0f, 0.5f, 1.0f }) {
            if (morph->shape()->prepare(ratio))
                renderer.drawShape(*morph->shape()->path(), 1);
        }
        break;
    }
    default: {
        std::unique_ptr<ShapeGroup> group = decoder.decodeShapes(renderer.builder, lineStyle2, wide);
        if (!group)
            break;
        for (ShapePath* shape : group->shapes()) {
            renderer.drawShape(*static_cast<GPUShapePath*>(shape), 1);
            renderer.drawShape(*static_cast<GPUShapePath*>(shape), 0.01);
        }
    }
    }
    return 0;
}
