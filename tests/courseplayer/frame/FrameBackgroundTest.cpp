// The frame's background: composed from the bundle's five pictures once they have arrived, again
// only when the set of bars changes, the corner only where sidebar and bottom bar meet, and at
// twice the pixels (shown at half scale) on a high-density screen.

#include "generated/courseplayer/frame/Ids/iosBackground.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/BitmapObject.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/ImageDecodeContext.h"
#include "runtime/net/LocalURLStreamProvider.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/vm/core/MethodFrame.h"
#include "tests/courseplayer/frame/FrameTestSupport.h"
#include "tests/support/GoldenImage.h"

namespace tapestry::test {
namespace {

class FrameBackgroundTest : public FrameTest {
protected:
    FrameBackgroundTest()
    {
        // The frame's code is the application's own, so it may read back the pictures of the
        // application's folder (their URLs belong to the application's context).
        player.securityContexts().getApplicationContext()->setAccessOverride(1);
        // Display objects render through the display library, as in the player.
        previousFolder = player.platformServices().applicationFolder;
        player.platformServices().applicationFolder = TAPESTRY_COURSE_PLAYER_APP;
    }
    ~FrameBackgroundTest() override
    {
        player.platformServices().applicationFolder = previousFolder;
        set(cls(N::iosUtils), "Retina", mvmplus::falseAtom);
    }

    // A background whose five pictures have all arrived.
    Atom loadedBackground(bool retina)
    {
        set(cls(N::iosUtils), "Retina", mvmplus::booleanAtom(retina));
        Atom background = mvmplus::nullObjectAtom;
        mvmplus::Exception* thrown = thrownBy([&] {
            background = makeCourse(N::iosBackground, {});
            run([&] { return number(background, "m_nLoadCount") == 5; });
        });
        EXPECT_EQ(thrown, nullptr) << (thrown ? text(thrown->atom()) : std::string());
        EXPECT_EQ(number(background, "m_nLoadCount"), 5);
        for (const char* name : { "m_spSlide", "m_spTopbar", "m_spSidebar", "m_spBottombar", "m_spCorner" })
            decode(get(get(background, name), "ImageLoader"));
        call(background, "Redraw");
        return background;
    }
    // A loaded picture's pixels are decoded when a render first needs them; a draw into a bitmap
    // does not ask for them, so they are decoded here as the first showing would.
    void decode(Atom loader)
    {
        Atom content = get(loader, "content");
        ASSERT_EQ(number(content, "numChildren"), 1);
        auto* bitmap = dynamic_cast<BitmapObject*>(DisplayObject::fromAtom(call(content, "getChildAt", { num(0) })));
        ASSERT_NE(bitmap, nullptr);
        BitmapDataSurface* surface = bitmap->bitmapData() ? bitmap->bitmapData()->surface() : nullptr;
        auto* bits = surface ? dynamic_cast<BitmapBits*>(surface->pendingSource()) : nullptr;
        ASSERT_NE(bits, nullptr);
        ImageDecodeContext::decodeCharacter(*bits, &player, nullptr, nullptr, false);
    }
    uint32_t pixel(Atom background, int x, int y)
    {
        Atom data = get(background, "bitmapData");
        return static_cast<uint32_t>(mvmplus::atomToNumber(call(data, "getPixel32", { num(x), num(y) })));
    }
    // The bundle's picture pixel as the bitmap stores it (alpha, red, green, blue).
    uint32_t picture(const char* name, bool retina, int x, int y)
    {
        images::Rgba image;
        std::string path
            = std::string(TAPESTRY_COURSE_PLAYER_APP) + (retina ? "/assets/retina/" : "/assets/standard/") + name;
        EXPECT_TRUE(testing::readPngFile(path, image)) << path;
        if (x < 0 || y < 0 || x >= image.width || y >= image.height)
            return 0;
        const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4];
        return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }

    std::string previousFolder;
};

TEST_F(FrameBackgroundTest, TheBarsShownDecideWhichPicturesAreComposed)
{
    // Pictures load into the application's domain, from code that runs with its own context.
    mvmplus::MethodFrame running(core.get(), core->newCodeContext(toplevel->apiDomainEnv(), 11));
    Atom background = loadedBackground(false);
    Atom data = get(background, "bitmapData");
    EXPECT_EQ(number(data, "width"), 1024);
    EXPECT_EQ(number(data, "height"), 768);
    EXPECT_EQ(number(background, "scaleX"), 1);

    // Points on each picture: (x, y) on the stage, the picture and where it lies.
    struct Spot {
        int x;
        int y;
        const char* name;
        int left;
        int top;
    };
    const Spot top { 500, 10, "lesson_topbar.png", 0, 0 };
    const Spot side { 100, 400, "lesson_sidebar.png", 0, 45 };
    const Spot bottom { 600, 740, "lesson_bottombar.png", 0, 714 };
    const Spot corner { 203, 713, "lesson_sidebottom_corner.png", 192, 698 };
    const Spot slide { 600, 400, "lesson_slide.png", 0, 0 };
    auto shows = [&](const Spot& at, const char* name, int left, int top) {
        return pixel(background, at.x, at.y) == picture(name, false, at.x - left, at.y - top);
    };
    auto own = [&](const Spot& at) { return shows(at, at.name, at.left, at.top); };
    auto backdrop = [&](const Spot& at) { return shows(at, "lesson_slide.png", 0, 0); };
    for (const Spot& at : { top, side, bottom, corner, slide })
        EXPECT_TRUE(own(at)) << at.name << std::hex << " " << pixel(background, at.x, at.y) << " "
                             << picture(at.name, false, at.x - at.left, at.y - at.top);
    ASSERT_NE(picture("lesson_sidebottom_corner.png", false, 11, 15), pixel(background, 220, 712))
        << "the corner's point differs from the backdrop";

    // The same bars again: no redraw (a mark on the bitmap stays).
    call(data, "setPixel32", { num(600), num(400), num(0xFF00FF00) });
    call(background, "UpdateControls", { mvmplus::trueAtom, mvmplus::trueAtom, mvmplus::trueAtom });
    EXPECT_EQ(pixel(background, 600, 400), 0xFF00FF00u);

    // Without the bottom bar: neither it nor the corner.
    call(background, "UpdateControls", { mvmplus::trueAtom, mvmplus::falseAtom, mvmplus::trueAtom });
    EXPECT_TRUE(own(slide)) << "redrawn";
    EXPECT_TRUE(backdrop(bottom));
    EXPECT_TRUE(backdrop(corner));
    EXPECT_TRUE(own(side));
    EXPECT_TRUE(own(top));

    // Without the sidebar the corner stays out too.
    call(background, "UpdateControls", { mvmplus::falseAtom, mvmplus::trueAtom, mvmplus::trueAtom });
    EXPECT_TRUE(own(bottom));
    EXPECT_TRUE(backdrop(corner));
    EXPECT_TRUE(backdrop(side));

    // Full-slide mode: only the backdrop.
    call(background, "UpdateControls", { mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::falseAtom });
    for (const Spot& at : { top, side, bottom, corner, slide })
        EXPECT_TRUE(backdrop(at)) << at.name;

    call(background, "Destroy");
    EXPECT_TRUE(mvmplus::atomIsNull(get(background, "m_spSlide")));
    EXPECT_TRUE(mvmplus::atomIsNull(get(background, "m_spCorner")));
}

TEST_F(FrameBackgroundTest, ADoubleDensityScreenGetsTwiceThePixelsAtHalfScale)
{
    // Pictures load into the application's domain, from code that runs with its own context.
    mvmplus::MethodFrame running(core.get(), core->newCodeContext(toplevel->apiDomainEnv(), 11));
    Atom background = loadedBackground(true);
    Atom data = get(background, "bitmapData");
    EXPECT_EQ(number(data, "width"), 2048);
    EXPECT_EQ(number(data, "height"), 1536);
    EXPECT_EQ(number(background, "scaleX"), 0.5);
    EXPECT_EQ(number(background, "scaleY"), 0.5);
    EXPECT_EQ(number(background, "width"), 1024) << "it still covers the stage";
    // The double-density pictures, at twice the positions.
    EXPECT_EQ(pixel(background, 2 * 203 + 1, 2 * 713 + 1),
        picture("lesson_sidebottom_corner.png", true, 2 * 11 + 1, 2 * 15 + 1));
    EXPECT_EQ(pixel(background, 2 * 600, 2 * 740), picture("lesson_bottombar.png", true, 2 * 600, 2 * 26));
    EXPECT_EQ(pixel(background, 2 * 100, 2 * 400), picture("lesson_sidebar.png", true, 2 * 100, 2 * 355));
}

} // namespace
} // namespace tapestry::test
