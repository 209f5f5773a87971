// The script factory over the interpreter: its display sprite and hot area built of script Sprites
// and Shapes, what it answers about a drawing, and a slide's vector shapes drawn through the
// platform's Graphics and rasterizer, compared with their golden image.

#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/model/Ids/qdImageData.h"
#include "generated/courseplayer/model/Ids/qdVectorData.h"
#include "generated/courseplayer/model/Ids/qdVectorShape.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "generated/courseplayer/vector/Ids/qxVectorImage.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/vector/StreamWriting.h"
#include "tests/support/GoldenImage.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using namespace stream;

class VectorFactoryTest : public SlideTest {
protected:
    Atom factory(bool hotArea = false)
    {
        return makeCourse(N::qxVectorFactory,
            { handler, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom,
                mvmplus::nullObjectAtom, hotArea ? mvmplus::trueAtom : mvmplus::falseAtom });
    }
    Atom vectorData(const std::u16string& path)
    {
        return data(N::qdVectorData, "<vectordata><path>" + narrow(path) + "</path></vectordata>");
    }
    double children(Atom sprite) { return number(sprite, "numChildren"); }
};

TEST_F(VectorFactoryTest, ARedrawBuildsShapeContainersAndTheHotArea)
{
    Atom f = factory(true);
    std::u16string path
        = u"01" + solidFill(0x3366CC) + rect(0, 0, 40, 20) + u"E" + u"00" + lineStyle(2) + line(0, 0, 10, 10);
    EXPECT_EQ(call(f, "Redraw", { vectorData(path) }), mvmplus::nullObjectAtom);
    Atom shape = get(f, "DisplaySprite");
    ASSERT_EQ(children(shape), 3); // the first container, then one per "0"
    Atom container = call(shape, "getChildAt", { num(1) });
    EXPECT_FALSE(flag(container, "mouseEnabled"));
    EXPECT_EQ(children(container), 2); // fill sprite, border shape
    Atom fill = call(container, "getChildAt", { num(0) });
    EXPECT_NEAR(number(fill, "width"), 40, 0.01);
    EXPECT_NEAR(number(fill, "height"), 20, 0.01);
    // The hot area holds the first shape's geometry only: the second has the hot flag off.
    Atom hot = get(f, "HotSprite");
    EXPECT_NEAR(number(hot, "width"), 40, 0.01);
    EXPECT_FALSE(flag(f, "TextOnly"));

    // Drawn again: the previous drawing is replaced.
    call(f, "Redraw", { vectorData(u"01" + rect(0, 0, 5, 5)) });
    EXPECT_EQ(children(shape), 2);
    EXPECT_NEAR(number(hot, "width"), 5, 0.01);
}

TEST_F(VectorFactoryTest, PositionsNothingToDrawAndDescriptions)
{
    Atom f = factory();
    Atom positions = call(f, "Redraw", { vectorData(u"01" + rect(0, 0, 1, 1)), mvmplus::falseAtom, mvmplus::trueAtom });
    EXPECT_EQ(texts(positions), (std::vector<std::string> { "0", "0", "2" }));
    traces();
    EXPECT_EQ(call(f, "Redraw", { mvmplus::nullObjectAtom }), mvmplus::nullObjectAtom);
    EXPECT_EQ(call(f, "Redraw", { vectorData(u"") }), mvmplus::nullObjectAtom);
    EXPECT_EQ(traces(), (std::vector<std::string> { "ERROR: VectorData is null", "ERROR: VectorData is null" }));
    // Nothing to draw keeps the previous drawing.
    EXPECT_EQ(children(get(f, "DisplaySprite")), 2);
    EXPECT_EQ(text(call(f, "GetCommandDescription", { stringAtom("h") })), "CMD_DRAW_CLOSED_CURVE");
    // A drawing of text only.
    call(f, "Redraw", { vectorData(u"4tx" + F(0) + F(0) + F(0) + u"0") });
    EXPECT_TRUE(flag(f, "TextOnly"));
}

TEST_F(VectorFactoryTest, APathReferenceThatFindsNoPathClearsTheDrawing)
{
    Atom f = factory(true);
    call(f, "Redraw", { vectorData(u"01" + rect(0, 0, 40, 20)) });
    Atom shape = get(f, "DisplaySprite");
    ASSERT_EQ(children(shape), 2);
    traces();
    Atom missing = data(N::qdVectorData, "<vectordata><pr l=\"nowhere\" i=\"3\"/></vectordata>");
    Atom positions = call(f, "Redraw", { missing, mvmplus::falseAtom, mvmplus::trueAtom });
    EXPECT_EQ(texts(positions), (std::vector<std::string> { "0" }));
    EXPECT_TRUE(traces().empty());
    // One empty container is all that is drawn; the hot area is cleared too.
    EXPECT_EQ(children(shape), 1);
    EXPECT_EQ(children(call(shape, "getChildAt", { num(0) })), 2);
    EXPECT_EQ(number(get(f, "HotSprite"), "width"), 0);
}

TEST_F(VectorFactoryTest, DestroyEndsTheTextsLettersAndWordsOfTheDrawing)
{
    Atom f = factory();
    call(f, "Redraw", { vectorData(u"01" + rect(0, 0, 4, 4)) });
    // Each list holds an item with a drawing of its own, shown elsewhere, that its Destroy takes down.
    std::vector<Atom> items;
    for (const char* list : { "TextSprites", "CharSprites", "WordSprites" }) {
        Atom item = factory();
        call(item, "Redraw", { vectorData(u"01" + rect(0, 0, 2, 2)) });
        Atom holder = hold(construct(mvmplus::api::ClassNumber::Sprite));
        call(holder, "addChild", { get(item, "DisplaySprite") });
        call(get(f, list), "push", { item });
        items.push_back(item);
    }
    call(f, "Destroy");
    for (const char* list : { "TextSprites", "CharSprites", "WordSprites" })
        EXPECT_EQ(get(f, list), mvmplus::nullObjectAtom) << list;
    for (Atom item : items)
        EXPECT_EQ(get(get(item, "DisplaySprite"), "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(children(get(f, "DisplaySprite")), 0);
}

TEST_F(VectorFactoryTest, SpriteListsLinksAndSkewedRectangles)
{
    Atom owner = newHeldDispatcher()->toAtom();
    Atom f = makeCourse(N::qxVectorFactory, { handler, owner });
    call(f, "Redraw", { vectorData(u"01" + rect(0, 0, 4, 4) + u"5im" + F(0) + F(0) + F(1) + F(1) + U(100, 2)) });
    // The first container, the "0" container, and a further fill and border above the picture.
    EXPECT_EQ(length(get(f, "FillSprites")), 3u);
    EXPECT_EQ(length(get(f, "BorderShapes")), 3u);

    Atom links = record(owner, "onlinkpress");
    call(f, "DoLinkActions", { stringAtom("onlinkpress"), stringAtom("link1") });
    EXPECT_EQ(count(links), 1u);

    // A quarter turn of a 10 x 20 rectangle at (5, 0) about the origin: x from -20 to 0, y from 5 to 15.
    Atom turn = hold(construct(mvmplus::api::ClassNumber::Matrix, { num(0), num(1), num(-1), num(0), num(0), num(0) }));
    Atom box = hold(construct(mvmplus::api::ClassNumber::Rectangle, { num(5), num(0), num(10), num(20) }));
    Atom skewed = call(f, "GetSkewedRect", { box, turn });
    EXPECT_EQ(number(skewed, "x"), -20);
    EXPECT_EQ(number(skewed, "y"), 5);
    EXPECT_EQ(number(skewed, "width"), 20);
    EXPECT_EQ(number(skewed, "height"), 10);

    // Without an owner the resume flag reads false and takes no writes.
    Atom lone = factory();
    set(lone, "VarResumeDirty", mvmplus::trueAtom);
    EXPECT_FALSE(flag(lone, "VarResumeDirty"));
}

TEST_F(VectorFactoryTest, PixelHintingStaysOffAfterYForLaterRedraws)
{
    Atom f = factory();
    call(f, "Redraw", { vectorData(u"Y") });
    EXPECT_FALSE(flag(f, "m_bPixelHinting"));
    call(f, "Redraw", { vectorData(lineStyle(1)) });
    EXPECT_FALSE(flag(f, "m_bPixelHinting"));
}

TEST_F(VectorFactoryTest, AnInlineVectorImageIsMovedToItsDrawingsCorner)
{
    std::u16string path = u"01" + solidFill(0x00AA00) + rect(-20, 10, 30, 15) + u"E";
    Atom image = makeCourse(N::qxVectorImage,
        { handler, stringAtom("im"), stringAtom(narrow(path).c_str()), num(30), num(15), stringAtom("vectordata"),
            mvmplus::nullObjectAtom });
    EXPECT_EQ(traces(), std::vector<std::string> { "Create VectorData Shape" });
    Atom shown = get(image, "DisplayImage");
    Atom hot = get(image, "HotImage");
    ASSERT_EQ(children(shown), 1);
    ASSERT_EQ(children(hot), 1);
    for (Atom container : { shown, hot }) {
        Atom drawing = call(container, "getChildAt", { num(0) });
        EXPECT_EQ(number(drawing, "x"), 20);
        EXPECT_EQ(number(drawing, "y"), -10);
    }
    EXPECT_NEAR(number(shown, "width"), 30, 0.01);
    EXPECT_EQ(text(get(image, "Id")), "im");
    call(image, "Destroy");
    EXPECT_EQ(get(image, "DisplayImage"), mvmplus::nullObjectAtom);
}

// A slide's vector shapes (as the course data gives them: position and the path of the default
// state) drawn through their factories into one picture.
TEST_F(VectorFactoryTest, ASlidesVectorShapesMatchTheirGoldenImage)
{
    struct Shape {
        int x, y;
        std::u16string path;
    };
    const Shape shapes[] = {
        { 10, 10, u"01" + lineStyle(2, 0, 100, 0x203040) + solidFill(0x3366CC) + rect(0, 0, 70, 40) + u"E" },
        { 90, 10, u"01" + gradientFill(60, 40, 512, 0xFF3300, 0xFFDD00) + ellipse(0, 0, 60, 40) + u"E" },
        { 10, 60,
            u"00" + lineStyle(5, 0, 100, 0x22AA44) + u"e" + U(4, 2) + F(0) + F(30) + F(40) + F(0) + F(80) + F(30)
                + F(120) + F(0) },
        { 140, 60,
            u"01" + solidFill(0xCC2288, 70) + u"h" + U(7, 2) + F(0) + F(20) + F(0) + F(0) + F(20) + F(0) + F(20) + F(20)
                + F(20) + F(40) + F(0) + F(40) + F(0) + F(20) + u"E" },
    };
    Atom root = plainSprite();
    for (const Shape& s : shapes) {
        Atom record = data(N::qdVectorShape,
            "<vectorshape id='shape' xpos='" + std::to_string(s.x) + "' ypos='" + std::to_string(s.y)
                + "'><data><vectordata><path>" + narrow(s.path) + "</path></vectordata></data></vectorshape>");
        Atom f = factory(true);
        call(f, "Redraw", { get(get(record, "data"), "vectordata") });
        Atom drawing = get(f, "DisplaySprite");
        set(drawing, "x", get(record, "xpos"));
        set(drawing, "y", get(record, "ypos"));
        call(root, "addChild", { drawing });
    }
    EXPECT_EQ(traces(), std::vector<std::string> {});

    constexpr int kWidth = 200, kHeight = 110;
    Atom bitmap = hold(construct(
        mvmplus::api::ClassNumber::BitmapData, { num(kWidth), num(kHeight), mvmplus::falseAtom, num(0xFFFFFFFF) }));
    call(bitmap, "draw", { root });
    images::Rgba image;
    image.width = kWidth;
    image.height = kHeight;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint32_t p = mvmplus::atomToUint32(call(bitmap, "getPixel32", { num(x), num(y) }));
            image.pixels.insert(
                image.pixels.end(), { uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24) });
        }
    }
    testing::compareWithGolden(TAPESTRY_VECTOR_FIXTURES, "slide_vector_shapes", image);
}

} // namespace
} // namespace tapestry::test

namespace tapestry::test {
namespace {

class VectorPicturesTest : public VectorFactoryTest {
protected:
    Atom picture(const std::string& id, const std::string& type, const std::string& url)
    {
        return data(N::qdImageData,
            "<imagedata id='" + id + "' type='" + type + "' url='" + url + "' width='30' height='15'/>");
    }
    Atom pictures(const std::vector<Atom>& list) { return array(list); }
    Atom factoryOf(Atom list, bool hotArea = false)
    {
        return makeCourse(N::qxVectorFactory,
            { handler, mvmplus::nullObjectAtom, list, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom,
                mvmplus::booleanAtom(hotArea) });
    }
    bool registered(Atom f, const char* id)
    {
        return mvmplus::atomToBoolean(call(get(f, "m_listImages"), "hasOwnProperty", { stringAtom(id) }));
    }
    std::string inlineSquare() { return narrow(u"01" + solidFill(0x00AA00) + rect(0, 0, 30, 15) + u"E"); }
};

TEST_F(VectorPicturesTest, PicturesLoadOneAtATimeAndTheLastCompletionAnnouncesThem)
{
    // Inline pictures complete as they are made: each next one starts from the previous one's
    // completion, and the announcement follows the last.
    Atom list = pictures({ picture("a", "vectordata", inlineSquare()), picture("b", "vectordata", inlineSquare()),
        picture("c", "vectordata", inlineSquare()) });
    Atom f = factoryOf(list);
    for (const char* id : { "a", "b", "c" })
        EXPECT_TRUE(registered(f, id)) << id;
    EXPECT_TRUE(flag(f, "ImagesLoaded"));
    EXPECT_EQ(number(f, "m_nLoadIndex"), 3);

    // A failed completion: traced, and loading goes on with the next picture; one announcement.
    Atom g = factoryOf(list);
    Atom loaded = record(g, "qx_evt_vector_images_loaded");
    set(g, "m_nLoadIndex", num(0));
    set(g, "m_bImagesLoaded", mvmplus::falseAtom);
    Atom first = get(get(g, "m_listImages"), "a");
    set(first, "m_strUrl", stringAtom("missing.png"));
    traces();
    call(g, "HandleImageLoaded", { first, mvmplus::falseAtom });
    std::vector<std::string> lines = traces();
    EXPECT_EQ(lines.front(), "ERROR: Cannot load the file missing.png");
    EXPECT_EQ(count(loaded), 1u);
    EXPECT_TRUE(flag(g, "ImagesLoaded"));
    EXPECT_EQ(number(g, "m_nLoadIndex"), 3);
    EXPECT_TRUE(registered(g, "a")) << "a failed picture stays registered";

    // No pictures: loaded from the start, and never announced.
    Atom none = factoryOf(mvmplus::nullObjectAtom);
    EXPECT_TRUE(flag(none, "ImagesLoaded"));
    EXPECT_FALSE(flag(none, "HasImages"));
    EXPECT_EQ(get(none, "m_listImages"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(none, "AnimatedGifImages"), mvmplus::nullObjectAtom);
}

TEST_F(VectorPicturesTest, TheImageCommandPlacesARegisteredPicture)
{
    Atom f = factoryOf(pictures({ picture("im", "vectordata", inlineSquare()) }), true);
    auto image = [](const char16_t* id, double x, double y, int alpha) {
        return std::u16string(u"5") + id + F(x) + F(y) + F(1) + F(1) + U(alpha, 2);
    };
    // Placed twice: the single display object ends at the second place; an unknown id consumes its
    // whole run.
    call(
        f, "Redraw", { vectorData(u"01" + image(u"im", 5, 6, 50) + image(u"zz", 0, 0, 100) + image(u"im", 7, 8, 40)) });
    Atom im = get(get(f, "m_listImages"), "im");
    Atom shown = get(im, "DisplayImage");
    Atom hot = get(im, "HotImage");
    EXPECT_EQ(number(shown, "x"), 7);
    EXPECT_EQ(number(shown, "y"), 8);
    EXPECT_NEAR(number(shown, "alpha"), 0.4, 0.01);
    EXPECT_NE(get(shown, "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(hot, "parent"), get(f, "HotSprite")) << "the hot version in the hot area";
    EXPECT_EQ(number(hot, "x"), 7);
    call(f, "Destroy");
    EXPECT_EQ(get(f, "m_listImages"), mvmplus::nullObjectAtom);
}

// "8" places a picture for the reflection only: it joins the drawing just while the reflection
// copies it, and is listed among the reflection's sprites.
TEST_F(VectorPicturesTest, AReflectionPictureIsKeptOutOfTheDrawingForTheReflection)
{
    Atom f = factoryOf(pictures({ picture("im", "vectordata", inlineSquare()) }));
    std::u16string mirrored = std::u16string(u"8im") + F(3) + F(4) + F(1) + F(1) + U(70, 2);
    std::u16string reflection = u"v" + U(0, 2) + U(0, 2) + U(255, 2) + U(60, 2) + U(0, 2) + U(50, 2);
    call(f, "Redraw", { vectorData(u"01" + rect(0, 0, 4, 4) + mirrored) });
    Atom shown = get(get(get(f, "m_listImages"), "im"), "DisplayImage");
    EXPECT_EQ(get(shown, "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(number(shown, "x"), 3);
    EXPECT_NEAR(number(shown, "alpha"), 0.7, 0.01);
    Atom listed = get(f, "ReflectionSprites");
    ASSERT_EQ(length(listed), 1u) << "no reflection yet: the picture alone";
    EXPECT_EQ(item(listed, 0), shown);

    Atom holder = plainSprite();
    call(holder, "addChild", { get(f, "DisplaySprite") });
    call(f, "Redraw", { vectorData(u"01" + rect(0, 0, 4, 4) + mirrored + reflection) });
    EXPECT_EQ(get(shown, "parent"), mvmplus::nullObjectAtom) << "it left the drawing after the copy";
    listed = get(f, "ReflectionSprites");
    ASSERT_EQ(length(listed), 2u);
    EXPECT_EQ(item(listed, 1), shown);
}

// "8" places a picture for the reflection only: placed as "5" places it, kept in the reflection list
// and off the drawing; each redraw starts a new list.
TEST_F(VectorPicturesTest, TheReflectionImageCommandKeepsThePictureOffTheDrawing)
{
    Atom f = factoryOf(pictures({ picture("im", "vectordata", inlineSquare()) }), true);
    EXPECT_EQ(get(f, "m_arrReflectionShapes"), mvmplus::nullObjectAtom);
    call(f, "Redraw",
        { vectorData(u"01" + std::u16string(u"8im") + F(3) + F(4) + F(1) + F(1) + U(60, 2) + u"8zz" + F(0) + F(0) + F(1)
            + F(1) + U(100, 2)) });
    Atom im = get(get(f, "m_listImages"), "im");
    Atom shown = get(im, "DisplayImage");
    Atom kept = get(f, "m_arrReflectionShapes");
    ASSERT_EQ(number(kept, "length"), 1) << "an unknown id adds nothing";
    EXPECT_EQ(get(kept, "0"), shown);
    EXPECT_EQ(get(shown, "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(get(im, "HotImage"), "parent"), mvmplus::nullObjectAtom) << "no hot version for a reflection";
    EXPECT_EQ(number(shown, "x"), 3);
    EXPECT_EQ(number(shown, "y"), 4);
    EXPECT_NEAR(number(shown, "alpha"), 0.6, 0.01);
    call(f, "Redraw", { vectorData(u"01" + rect(0, 0, 4, 4)) });
    EXPECT_EQ(number(get(f, "m_arrReflectionShapes"), "length"), 0);
}

// A picture as a fill: drawn into a bitmap the shape is filled with, at the fill's alpha; as a
// tile, mirrored, with the picture itself shown at that alpha.
TEST_F(VectorPicturesTest, PicturesFillShapesAsBitmapsAndTiles)
{
    Atom f = factoryOf(pictures({ picture("im", "vectordata", inlineSquare()) }));
    auto pixel = [&](Atom drawing, int x, int y) {
        Atom bitmap
            = hold(construct(mvmplus::api::ClassNumber::BitmapData, { num(80), num(40), mvmplus::trueAtom, num(0) }));
        call(bitmap, "draw", { drawing });
        return mvmplus::atomToUint32(call(bitmap, "getPixel32", { num(x), num(y) }));
    };
    // "C": the 30 x 15 picture placed at (5, 0) in a 40 x 15 bitmap; the shape covers the bitmap.
    std::u16string bitmapFill = u"C" + std::u16string(u"im") + S(0, 2) + S(0, 2) + S(40, 2) + S(15, 2) + S(5, 2)
        + S(0, 2) + F(1) + F(1) + U(0, 2) + U(100, 2);
    traces();
    call(f, "Redraw", { vectorData(u"01" + bitmapFill + rect(0, 0, 40, 15) + u"E") });
    EXPECT_EQ(traces(), std::vector<std::string> {});
    Atom drawing = get(f, "DisplaySprite");
    EXPECT_EQ(pixel(drawing, 10, 7), 0xFF00AA00u);
    EXPECT_EQ(pixel(drawing, 2, 7) >> 24, 0u) << "left of the picture the bitmap is transparent";

    // "F", mode 1: the tile is the picture and its mirror, 60 x 15, repeated; alpha 50.
    std::u16string tileFill
        = u"F" + std::u16string(u"im") + S(0, 2) + S(0, 2) + F(1) + F(1) + U(0, 2) + U(50, 2) + U(1, 1);
    call(f, "Redraw", { vectorData(u"01" + tileFill + rect(0, 0, 80, 15) + u"E") });
    drawing = get(f, "DisplaySprite");
    for (int x : { 10, 40, 70 })
        EXPECT_NEAR(double(pixel(drawing, x, 7) >> 24), 128, 2) << x;
    EXPECT_NEAR(number(get(get(get(f, "m_listImages"), "im"), "DisplayImage"), "alpha"), 0.5, 0.01);
}

// "D": the owner's slide background seen through the owner's place; without one, no fill.
TEST_F(VectorPicturesTest, TheSlideBackgroundFillShowsTheBackgroundBehindTheShape)
{
    // A 60 x 20 background: red on its left half, blue on its right.
    Atom background = plainSprite();
    Atom g = get(background, "graphics");
    call(g, "beginFill", { num(0xFF0000) });
    call(g, "drawRect", { num(0), num(0), num(30), num(20) });
    call(g, "beginFill", { num(0x0000FF) });
    call(g, "drawRect", { num(30), num(0), num(30), num(20) });
    call(g, "endFill");
    Atom owner = hold(construct(mvmplus::api::ClassNumber::MovieClip));
    for (const char* name : { "ShuffleYPos", "RotateXPos", "RotateYPos", "InitRotation" })
        set(owner, name, num(0));
    std::u16string path = u"01D" + rect(0, 0, 20, 20) + u"E";
    auto colourAt = [&](double shuffleX) {
        set(owner, "ShuffleXPos", num(shuffleX));
        Atom f = makeCourse(N::qxVectorFactory,
            { handler, owner, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom,
                mvmplus::falseAtom });
        call(f, "Redraw", { vectorData(path) });
        Atom bitmap
            = hold(construct(mvmplus::api::ClassNumber::BitmapData, { num(20), num(20), mvmplus::trueAtom, num(0) }));
        call(bitmap, "draw", { get(f, "DisplaySprite") });
        return mvmplus::atomToUint32(call(bitmap, "getPixel32", { num(10), num(10) }));
    };
    set(owner, "SlideBg", mvmplus::nullObjectAtom);
    EXPECT_EQ(colourAt(0), 0u) << "no slide background: the shape is not filled";
    set(owner, "SlideBg", background);
    EXPECT_EQ(colourAt(0), 0xFFFF0000u);
    EXPECT_EQ(colourAt(35), 0xFF0000FFu) << "the shape at x 35 shows the background's right half";
}

} // namespace
} // namespace tapestry::test
