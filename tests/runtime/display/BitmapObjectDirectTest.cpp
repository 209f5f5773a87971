// The software blit of a placed bitmap: an opaque bitmap at whole pixels, unscaled, is copied into
// the target, and every scene comes out pixel for pixel as the one paint of its bitmap-filled
// rectangle does (a target that composites bitmaps itself takes that general path).
#include "runtime/display/BitmapObjectDirect.h"
#include "runtime/display/RenderPass.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/render/bitmaps/BitmapDataRef.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "tests/runtime/display/RenderPassTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tapestry {
namespace {

// A memory buffer whose bitmaps always take the general path.
class GeneralPathBuffer final : public PixelBuffer {
public:
    GeneralPathBuffer(int32_t width, int32_t height)
        : PixelBuffer(width, height, PixelBuffer::kARGB32)
    {
    }
    // This answer is the one difference from a plain PixelBuffer, so a pixel that differs between
    // two paints comes from the path taken and not from the storage.
    bool compositesBitmapsItself() const override { return true; }
};

// Nodes drawing into a display list's main surface, painted by that list's raster into a 64 x 64
// buffer.
class BitmapObjectDirectTest : public test::DisplayNodeFixture {
protected:
    static constexpr int32_t kSize = 64;

    // The body runs after all members are initialised, so factor and raster can be used although
    // they are declared further down.
    BitmapObjectDirectTest() { raster.factor = factor; }
    ~BitmapObjectDirectTest() override
    {
        // All trees are taken apart before the roots are deleted, and both loops run before the
        // members go, while the list, its surface and the bitmap stores that nodes refer to still
        // exist.
        for (SObject* root : roots)
            test::destroyDisplayTree(root);
        for (SObject* root : roots)
            root->destroy();
    }

    SObject* listNode()
    {
        SObject* n = node();
        // One reference to the shared main surface is added for each node it is given to.
        list.mainSurface()->addRef();
        n->setSurface(list.mainSurface());
        return n;
    }
    RColor* solid(SObject* n, uint32_t argb)
    {
        auto* fill = new RColor();
        // The colour is split from ARGB into red, green, blue and alpha: 0x80ff2000 gives 255, 32,
        // 0 and 128. buildCache comes after this, since it works from the colour set here.
        fill->setSolid(nullptr, (argb >> 16) & 0xff, (argb >> 8) & 0xff, argb & 0xff, argb >> 24);
        fill->buildCache(&raster);
        // The new fill goes to the head of the node's list, keeping earlier ones behind it.
        fill->next = n->fills;
        n->fills = fill;
        return fill;
    }
    // A rectangle in raster units as a node of a solid colour.
    SObject* rectNode(SObject* parent, SRECT r, uint32_t argb, int32_t depth)
    {
        // The corners are listed in order around the rectangle. In the callers' braces an SRECT
        // reads xmin, xmax, ymin, ymax, so { 8, 40, 4, 30 } is 32 wide and 26 high.
        return polygonNode(
            parent, { { r.xmin, r.ymin }, { r.xmax, r.ymin }, { r.xmax, r.ymax }, { r.xmin, r.ymax } }, argb, depth);
    }
    static void append(SObject* parent, SObject* child) { test::DisplayNodeFixture::append(parent, child); }

    // A placed bitmap of w x h pixels, each a colour of its own (alpha 255 unless translucent).
    SCharacter* bitmapCharacter(int32_t w, int32_t h, uint8_t snapping, bool translucent = false)
    {
        // The character holds the bitmap through a raw payload pointer, so the fixture owns it
        // until after the nodes are gone.
        stores.push_back(std::make_unique<BitmapBits>());
        BitmapBits* bits = stores.back().get();
        bits->allocate(5, w, h, nullptr, false, false);
        bits->setPixelSnapping(snapping);
        bits->setHasAlpha(translucent);
        // The pixels are written between lock and unlock, and the row pointer is fetched once the
        // lock is held.
        bits->lockBits(1);
        uint8_t* row = bits->getPixels();
        // Rows advance by rowBytes, which may be larger than four bytes for each pixel.
        for (int32_t y = 0; y < h; ++y, row += bits->rowBytes()) {
            auto* p = reinterpret_cast<uint32_t*>(row);
            for (int32_t x = 0; x < w; ++x) {
                // The remainder by a + 1 keeps each channel at or below alpha, as premultiplied
                // colour requires. For x = 5 red is 196 when opaque; with alpha 128 it is 196 -
                // 129 = 67.
                const uint32_t a = translucent ? 0x80u : 0xffu;
                const uint32_t r = (static_cast<uint32_t>(x) * 37u + 11u) % (a + 1);
                const uint32_t g = (static_cast<uint32_t>(y) * 53u + 7u) % (a + 1);
                const uint32_t b = (static_cast<uint32_t>(x + y) * 17u) % (a + 1);
                p[x] = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
        bits->unlockBits();
        // Character bounds are in twentieths of a pixel, so 24 pixels become 480 units.
        SCharacter* c = character(SCharacter::kGeneratedBitmap, SRECT { 0, w * 20, 0, h * 20 });
        c->payload = bits;
        return c;
    }
    // A script bitmap over a surface with pixels of its own, w x h, each a colour of its own.
    SCharacter* scriptBitmapCharacter(int32_t w, int32_t h, bool transparent)
    {
        auto* surface = new BitmapDataSurface(&surfaceHost, w, h, transparent, 0xff000000u, false);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t a = transparent ? 0x90u : 0xffu;
                // setPixel32 gets channels over the full range of 256 whatever the alpha, unlike
                // the values written straight into memory above. The remainder binds before the
                // shift, so no channel spills into its neighbour.
                surface->setPixel32(x, y,
                    a << 24 | static_cast<uint32_t>(x * 29 + 5) % 256 << 16
                        | static_cast<uint32_t>(y * 41 + 3) % 256 << 8 | static_cast<uint32_t>(x * y) % 256);
            }
        }
        refs.push_back(std::make_unique<BitmapDataRef>(surface, nullptr, nullptr));
        SCharacter* c = character(SCharacter::kGeneratedBitmap, SRECT { 0, w * 20, 0, h * 20 });
        // Both kinds of character have the same type, but here the payload is a BitmapDataRef and
        // not a BitmapBits. The id is what sets them apart, so it must go with this payload.
        c->id = SCharacter::kScriptBitmapId;
        c->payload = refs.back().get();
        return c;
    }
    // A bitmap node at (tx, ty) raster units, scaled by scale (1: one texel a pixel).
    SObject* bitmapNode(SObject* parent, SCharacter* c, int32_t tx, int32_t ty, double scale = 1.0)
    {
        SObject* n = listNode();
        n->setVisible(true);
        n->setDepth(10);
        n->setCharacter(c);
        MATRIX m;
        m.setFixedIdentity();
        // The matrix takes twentieths of a pixel to raster units. At factor 4 it is 0.2, so 24
        // pixels, or 480 units, become 96 raster units, which is 24 pixels again. With scale 1.5 a
        // 20 pixel bitmap covers 30 pixels.
        m.setA(scale * factor / 20.0);
        m.setD(scale * factor / 20.0);
        m.tx = tx;
        m.ty = ty;
        n->setMatrix(m);
        // The bounds are set to the whole target and not worked out from the bitmap, so clipping
        // has to come from the painting itself.
        n->setBoundsCache({ 0, kSize * factor, 0, kSize * factor });
        append(parent, n);
        return n;
    }
    // A closed polygon (raster units) as a node of a solid colour.
    SObject* polygonNode(SObject* parent, const std::vector<SPOINT>& points, uint32_t argb, int32_t depth)
    {
        SObject* n = listNode();
        n->setVisible(true);
        n->setDepth(depth);
        RColor* fill = solid(n, argb);
        // The remainder wraps the last point back to the first, which closes the outline; callers
        // must not repeat the first point.
        for (size_t i = 0; i < points.size(); ++i) {
            REdge::addLine(points[i], points[(i + 1) % points.size()], fill, REdge::kNonZero, false, &n->edges,
                playerEdgeAllocator(&player));
        }
        n->setBoundsCache({ 0, kSize * factor, 0, kSize * factor });
        append(parent, n);
        return n;
    }

    struct Result {
        std::vector<uint32_t> pixels;
        // Tells which path was taken, since equal pixels alone would not show it.
        bool copied = false;
    };
    // Paints the scene on a fresh root over an opaque grey background into a plain or a
    // general-path target.
    Result paint(const std::function<SObject*(SObject* root)>& scene, bool general, bool transparentStage = false,
        bool directCopies = false)
    {
        if (general)
            buffer = std::make_unique<GeneralPathBuffer>(kSize, kSize);
        else
            buffer = std::make_unique<PixelBuffer>(kSize, kSize, PixelBuffer::kARGB32);
        // The buffer is locked before the raster is attached to it and stays locked until the
        // pixels have been read back. Attaching also replaces the buffer of the previous paint,
        // which was released just above.
        buffer->lockPixels(nullptr, 1);
        raster.attachTarget(buffer.get(), nullptr, factor);
        raster.factor = factor;
        // One raster serves all paints of a test, so edges, composite state, counters and flags
        // left from the last scene are reset or set anew here.
        raster.resetEdges();
        raster.composite = 0;
        raster.flushCount = 0;
        raster.directCopies = directCopies ? 1 : 0;
        raster.clearedForPaint = transparentStage ? 1 : 0;
        // The clip rectangle is in whole pixels, not raster units, so it stays 64 wide at any
        // factor.
        const SRECT dirty { 0, kSize, 0, kSize };
        raster.setClipRects(&dirty, 1);
        if (!transparentStage)
            raster.addBackground(0x80, 0x90, 0xa0, false, nullptr, 0);
        // Each paint builds its scene under a new root, so that cached fills or flags from an
        // earlier paint cannot affect it. The roots are kept for the destructor to free.
        SObject* root = listNode();
        root->setVisible(true);
        roots.push_back(root);
        SObject* bitmap = scene(root);
        RenderContext context;
        RenderPass::render(root, raster, context, nullptr, nullptr, nullptr, false);
        // Whatever the raster still holds back must reach the buffer before the loop below reads
        // it.
        raster.flushLayer();
        Result out;
        for (int32_t y = 0; y < kSize; ++y) {
            for (int32_t x = 0; x < kSize; ++x)
                out.pixels.push_back(buffer->pixelAt(x, y));
        }
        // The flag is on the bitmap node's own fill, so a scene has to return that node and not
        // one of the shapes around it.
        out.copied = bitmap && bitmap->fills && (bitmap->fills->flags & RColor::kHeldByTarget);
        buffer->unlockPixels(0);
        return out;
    }

    // Raster units for each pixel; the test changes it, and paint copies it to the raster.
    int32_t factor = 4;
    testing::TestRasterHost rasterHost;
    // Declaration order matters here: the list is built with the raster host, and the reference
    // below is taken from the list.
    DisplayList list { &player, &rasterHost };
    RRaster& raster = *list.raster();
    std::unique_ptr<PixelBuffer> buffer;
    std::vector<std::unique_ptr<BitmapBits>> stores;
    // Accepts any size and supplies ordinary memory buffers, so script bitmaps need nothing beyond
    // the test.
    struct MemorySurfaceHost final : BitmapDataHost {
        bool isValidBitmapSize(int32_t, int32_t) override { return true; }
        std::unique_ptr<PixelBuffer> createPixelBuffer(
            int32_t width, int32_t height, uint32_t format, uint32_t) override
        {
            return std::make_unique<PixelBuffer>(width, height, format);
        }
    } surfaceHost;
    // Declared after the surface host so that the bitmap references are destroyed before the host
    // their surfaces were built with.
    std::vector<std::unique_ptr<BitmapDataRef>> refs;
    std::vector<SObject*> roots;
};

TEST_F(BitmapObjectDirectTest, ACopiedBitmapGivesThePixelsOfTheGeneralPath)
{
    // The lambdas below capture u by reference, so the scenes built once in the table follow each
    // new factor set in the loop.
    int32_t u = factor;
    // Shapes crossing pixels part way (given in quarter pixels): a wedge and a band.
    auto at = [&](std::vector<SPOINT> points) {
        // At factor 4 the point { 3, 5 } stays as it is, three quarters of a pixel in. At 16 it
        // becomes { 12, 20 }, the same place, and at 1 integer division moves it to the whole
        // pixel { 0, 1 }.
        for (SPOINT& p : points)
            p = { p.x * u / 4, p.y * u / 4 };
        return points;
    };
    auto wedge = [&](SObject* root, uint32_t argb, int32_t depth) {
        return polygonNode(root, at({ { 3, 5 }, { 250, 41 }, { 37, 233 } }), argb, depth);
    };
    auto band = [&](SObject* root, uint32_t argb, int32_t depth) {
        return polygonNode(root, at({ { 10, 90 }, { 245, 130 }, { 245, 150 }, { 10, 111 } }), argb, depth);
    };
    struct Case {
        const char* name;
        std::function<SObject*(SObject*)> scene;
        bool copied;
        bool transparentStage = false;
        bool directCopies = false;
    };
    std::vector<Case> cases = {
        { "covering the painted area: what lies below is dropped",
            [&](SObject* root) {
                wedge(root, 0xff20c040, 1);
                // Opaque and as large as the target, the bitmap hides the wedge below it, so
                // dropping that wedge cannot change a pixel. The shapes above must still be
                // blended over it.
                SObject* b = bitmapNode(root, bitmapCharacter(kSize, kSize, BitmapBits::kSnapAuto), 0, 0);
                band(root, 0x80ff2000, 20);
                wedge(root, 0xc00000ff, 21)->setDepth(22);
                return b;
            },
            true },
        { "over whole-pixel rectangles",
            [&](SObject* root) {
                rectNode(root, { 8 * u, 40 * u, 4 * u, 30 * u }, 0xff00ff00, 1);
                rectNode(root, { 20 * u, 60 * u, 10 * u, 50 * u }, 0x80ff00ff, 2);
                // The bitmap covers pixels 16 to 40 across and 18 to 38 down, overlapping both
                // rectangles in part. Background, solid green and the translucent mix must all
                // survive around it.
                SObject* b = bitmapNode(root, bitmapCharacter(24, 20, BitmapBits::kSnapAuto), 16 * u, 18 * u);
                band(root, 0x80ff2000, 20);
                wedge(root, 0xff0000ff, 21)->setDepth(22);
                return b;
            },
            true },
        { "snapped to whole pixels from a fraction",
            [&](SObject* root) {
                // At factor 4 the offsets are a quarter and half a pixel. Both paths have to round
                // them the same way, or the whole bitmap would shift by a pixel between the two.
                SObject* b = bitmapNode(root, bitmapCharacter(24, 20, BitmapBits::kSnapAuto), 16 * u + 1, 18 * u - 2);
                band(root, 0x80ff2000, 20);
                return b;
            },
            true },
        { "partly outside the target",
            [&](SObject* root) {
                // Of the 30 by 30 pixels, 16 columns and 20 rows fall inside the target. The copy
                // must begin at source row 10, not at the first one.
                SObject* b = bitmapNode(root, bitmapCharacter(30, 30, BitmapBits::kSnapAuto), 48 * u, -10 * u);
                wedge(root, 0x80ff2000, 20);
                return b;
            },
            true },
        { "over anti-aliased edges, under translucent shapes",
            [&](SObject* root) {
                wedge(root, 0xff20c040, 1);
                SObject* b = bitmapNode(root, bitmapCharacter(24, 20, BitmapBits::kSnapAuto), 16 * u, 18 * u);
                band(root, 0x80ff2000, 20);
                return b;
            },
            true },
        { "a script bitmap's own pixels",
            [&](SObject* root) {
                wedge(root, 0xff20c040, 1);
                SObject* b = bitmapNode(root, scriptBitmapCharacter(24, 20, false), 16 * u, 18 * u);
                band(root, 0x80ff2000, 20);
                return b;
            },
            true },
        // The general path for the rest.
        { "a translucent script bitmap",
            [&](SObject* root) { return bitmapNode(root, scriptBitmapCharacter(24, 20, true), 16 * u, 18 * u); },
            false },
        { "scaled",
            [&](SObject* root) { return bitmapNode(root, bitmapCharacter(20, 20, BitmapBits::kSnapAuto), 0, 0, 1.5); },
            false },
        { "at a fraction of a pixel, never snapped",
            [&](SObject* root) {
                // Two raster units are half a pixel at factor 4 and an eighth at 16. With snapping
                // off the texels do not line up with pixels, so a copy would be wrong.
                return bitmapNode(root, bitmapCharacter(20, 20, BitmapBits::kSnapNever), 8 * u + 2, 8 * u);
            },
            false },
        { "translucent",
            [&](SObject* root) {
                return bitmapNode(root, bitmapCharacter(kSize, kSize, BitmapBits::kSnapAuto, true), 0, 0);
            },
            false },
        { "blended",
            [&](SObject* root) {
                SObject* b = bitmapNode(root, bitmapCharacter(20, 20, BitmapBits::kSnapAuto), 0, 0);
                // The bitmap itself would qualify for a copy; the blend mode alone forces the
                // general path, because the result depends on what lies below.
                b->setBlendMode(3);
                return b;
            },
            false },
        // A raster that allows direct copies over a transparent stage copies a translucent bitmap.
        { "translucent with direct copies allowed",
            [&](SObject* root) {
                // This is the translucent bitmap refused above. It is copied here because the
                // stage is transparent, no background is added and nothing lies below, so there is
                // nothing to mix it with.
                SObject* b = bitmapNode(root, bitmapCharacter(kSize, kSize, BitmapBits::kSnapAuto, true), 0, 0);
                band(root, 0x80ff2000, 20);
                return b;
            },
            true, true, true },
    };
    // Three factors vary how finely a pixel is divided. The snapping case is left out at 1, where
    // its offset of two units is two whole pixels.
    for (int32_t f : { 4, 16, 1 }) {
        factor = u = f;
        for (const Case& c : cases) {
            // Every translation is whole pixels at factor 1.
            if (f == 1 && std::string(c.name).find("never snapped") != std::string::npos)
                continue;
            const Result direct = paint(c.scene, false, c.transparentStage, c.directCopies);
            const Result general = paint(c.scene, true, c.transparentStage, c.directCopies);
            EXPECT_EQ(direct.copied, c.copied) << c.name << " at factor " << f;
            // Guards the comparison: if the second paint copied too, equal pixels would prove
            // nothing about the general path.
            EXPECT_FALSE(general.copied) << c.name;
            int32_t differing = 0;
            for (size_t i = 0; i < direct.pixels.size(); ++i) {
                // The counter rises for each differing pixel, but details are printed for the
                // first three only, which keeps a badly broken scene readable.
                if (direct.pixels[i] != general.pixels[i] && differing++ < 3) {
                    // The index is turned back into a position by row width: 130 is column 2 of
                    // row 2. The coordinates come before std::hex and print in decimal.
                    ADD_FAILURE() << c.name << " at factor " << f << ": pixel (" << i % kSize << ", " << i / kSize
                                  << ") " << std::hex << direct.pixels[i] << " against " << general.pixels[i];
                }
            }
            EXPECT_EQ(differing, 0) << c.name;
        }
    }
}

} // namespace
} // namespace tapestry
