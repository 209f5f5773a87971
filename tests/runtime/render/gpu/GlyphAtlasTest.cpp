/*
 * Runs the glyph atlas against a fake backend that counts uploads, allocations, draws and quads.
 * Glyphs are queued by drawGlyph and drawn from their pages by flush, while beginFrame starts the
 * next frame and may merge pages. The fakes log through one Log owned by the backend, so the
 * backend is declared before the atlas, whose textures refer to that log. The packer that hands
 * out page space is tested on its own at the end.
 */
#include "runtime/render/gpu/GlyphAtlas.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tapestry {
namespace {

class TestGlyph final : public AtlasGlyph {
public:
    TestGlyph(int32_t w, int32_t h)
        : m_w(w)
        , m_h(h)
        , m_pixels(size_t(w) * size_t(h), 0x80)
    {
    }
    void retain() override { ++references; }
    void release() override { --references; }
    int32_t width() const override { return m_w; }
    int32_t height() const override { return m_h; }
    const uint8_t* pixels() const override { return m_pixels.data(); }
    // Starts at 0 and counts just what the atlas retains, so 1 means a single hold by the atlas
    // and 0 after releaseAll means it let go.
    int references = 0;

private:
    int32_t m_w, m_h;
    std::vector<uint8_t> m_pixels;
};

struct Log {
    int uploads = 0, allocations = 0, draws = 0, quads = 0;
};

class TestTexture final : public AtlasTexture {
public:
    explicit TestTexture(Log& log)
        : m_log(log)
    {
    }
    bool isValid() const override { return m_valid; }
    bool allocate(int32_t, int32_t) override
    {
        ++m_log.allocations;
        return m_valid = true;
    }
    void upload(int32_t, int32_t, int32_t, int32_t, const uint8_t*) override { ++m_log.uploads; }
    void release() override { m_valid = false; }

private:
    Log& m_log;
    bool m_valid = false;
};

class TestBackend final : public GlyphAtlasBackend {
public:
    std::unique_ptr<AtlasTexture> createTexture() override { return std::make_unique<TestTexture>(log); }
    bool setGlyphProgram(AtlasTexture&) override { return true; }
    void drawIndexedTexturedColored(
        const float*, const float*, const uint32_t*, const uint16_t*, int32_t count) override
    {
        ++log.draws;
        // Six indices, two triangles, make a quad.
        log.quads += count / 6;
    }
    Log log;
};

TEST(GlyphAtlasing, GlyphsArePlacedOnceAndDrawnFromTheirPage)
{
    TestGlyph wide(600, 10), a(20, 30), b(10, 10), late(16, 16);
    TestBackend backend;
    GlyphAtlas atlas;
    atlas.drawGlyph(&wide, { 0, 600, 0, 10 }, 0xff000000u);
    EXPECT_EQ(atlas.placementCount(), 0u) << "wider than a page: ignored";

    atlas.drawGlyph(&a, { 0, 20, 0, 30 }, 0xff000000u);
    atlas.drawGlyph(&b, { 20, 30, 0, 10 }, 0xff000000u);
    atlas.flush(backend);
    EXPECT_EQ(backend.log.uploads, 2);
    EXPECT_EQ(backend.log.quads, 2);
    EXPECT_EQ(a.references, 1);

    atlas.beginFrame();
    atlas.drawGlyph(&a, { 40, 60, 0, 30 }, 0xffff0000u);
    ASSERT_EQ(atlas.pages().size(), 1u);
    EXPECT_EQ(atlas.pages().front()->quadCount(), 1) << "queued on its page at once";
    atlas.flush(backend);
    EXPECT_EQ(backend.log.uploads, 2) << "the second draw uploads nothing";
    // Quads add up over the whole test: two from the first frame and one now.
    EXPECT_EQ(backend.log.quads, 3);

    // After its page was drawn this frame, a new glyph goes to another page.
    atlas.drawGlyph(&late, { 0, 16, 0, 16 }, 0xff000000u);
    atlas.flush(backend);
    EXPECT_EQ(atlas.pages().size(), 2u);
    atlas.releaseAll();
    EXPECT_EQ(a.references, 0);
    EXPECT_EQ(late.references, 0);
}

TEST(GlyphAtlasing, SmallPagesMerge)
{
    struct Case {
        int32_t w1, h1, w2, h2;
        size_t pages;
    };
    // The first pair fits a page of 512 by 512 side by side and merges. The second does not fit,
    // as 300 + 300 = 600 both across and down. The third would fit, 400 + 50 = 450, yet must stay
    // apart, so room alone does not decide.
    for (Case c : { Case { 300, 100, 200, 100, 1 }, Case { 300, 300, 300, 300, 2 }, Case { 400, 400, 50, 50, 2 } }) {
        // The glyphs outlive the atlas, which lets go of them when it goes.
        TestGlyph first(c.w1, c.h1), second(c.w2, c.h2);
        TestBackend backend;
        GlyphAtlas atlas;
        atlas.drawGlyph(&first, { 0, 1, 0, 1 }, 0xff000000u);
        atlas.flush(backend);
        atlas.drawGlyph(&second, { 0, 1, 0, 1 }, 0xff000000u); // the first page is closed now
        atlas.flush(backend);
        // Both pages must exist here, otherwise a result of one page would not prove a merge.
        ASSERT_EQ(atlas.pages().size(), 2u);
        atlas.beginFrame();
        EXPECT_EQ(atlas.pages().size(), c.pages) << c.w1 << "x" << c.h1 << " and " << c.w2 << "x" << c.h2;
        EXPECT_EQ(atlas.placementCount(), 2u);
    }
}

TEST(GlyphAtlasing, NarrowLeftoversAreNotReused)
{
    AtlasPacker packer;
    AtlasPacker::Rect r;
    ASSERT_TRUE(packer.allocate(505, 512, r));
    EXPECT_TRUE(packer.freeRects().empty()) << "a 7-pixel strip is dropped";
    // The 7 unused columns were given up with the strip, so even a rectangle that would fit them
    // is refused.
    EXPECT_FALSE(packer.allocate(7, 7, r));
    AtlasPacker fresh;
    ASSERT_TRUE(fresh.allocate(504, 100, r));
    EXPECT_TRUE(fresh.allocate(8, 8, r));
}

} // namespace
} // namespace tapestry
