// The word and letter sprites of a vector text: their home places, what a return puts back and
// resets, the words shown and hidden from an index, the letters' bounds, the pivots and the
// offset point seen from the shape text's parent.

#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/courseplayer/animation/Ids/qxMaskBase.h"
#include "generated/courseplayer/engine/Ids/qxIAnimateObject.h"
#include "generated/courseplayer/model/Ids/qdVectorShape.h"
#include "generated/courseplayer/objects/Ids/qxShapeText.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "generated/courseplayer/objects/Ids/qxWordSprite.h"
#include "generated/courseplayer/vector/Ids/qxTextLayer.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"

#include <cmath>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

// Builds a shape text with no arguments and works on its VectorChars, the object that adds words
// and letters and shows or hides them. Tests lay out words of known size with word(), call
// DisplayWordSprites to put them on the display, then move sprites away and check what comes back.
// Positions are given in the text's coordinates, while a shown letter's x and y are relative to
// its word.
class TextSpritesTest : public SlideTest {
protected:
    TextSpritesTest()
    {
        // The text is made without a vector factory, so its words belong to no shape. The mask
        // test relies on this for its ownerless case.
        owner = makeCourse(N::qxShapeText);
        chars = get(owner, "VectorChars");
    }
    // A word with `letters` letters, each a 4 x 10 square drawn at its origin, homed as the text
    // drawing homes them: letters every 5 pixels from `x` on the line at `y`.
    Atom word(int letters, double x, double y)
    {
        // A word gets both its home (OffsetX, OffsetY) and its current place (x, y). A letter
        // below gets only its home, and its x and y are left for DisplayWordSprites to work out.
        Atom w = call(chars, "AddWord");
        set(w, "OffsetX", num(x));
        set(w, "OffsetY", num(y));
        set(w, "x", num(x));
        set(w, "y", num(y));
        for (int i = 0; i < letters; ++i) {
            // For word(3, 10, 20) the letters are homed at x = 10, 15 and 20, all at y = 20. These
            // are positions in the text, not in the word.
            Atom c = call(chars, "AddChar", { w });
            set(c, "OffsetX", num(x + 5 * i));
            set(c, "OffsetY", num(y));
            Atom g = get(c, "graphics");
            // The square gives the letter real bounds of 4 x 10, from which the bounds and pivot
            // tests take their numbers. With a step of 5, one empty pixel is left between
            // neighbours.
            call(g, "beginFill", { num(0) });
            call(g, "drawRect", { num(0), num(0), num(4), num(10) });
        }
        return w;
    }
    double n(Atom object, const char* name) { return mvmplus::atomToNumber(get(object, name)); }
    // Not fixed for the whole test: the pivot test points owner and chars at a second text, and
    // word() then adds to that one.
    Atom owner = mvmplus::nullObjectAtom;
    Atom chars = mvmplus::nullObjectAtom;
};

TEST_F(TextSpritesTest, ShowingTheWordsPutsEveryLetterAtItsHomeInsideItsWord)
{
    Atom w0 = word(3, 10, 20);
    Atom w1 = word(2, 40, 35);
    EXPECT_EQ(get(w0, "parent"), owner) << "a new word is a child of the text at once";
    // The second letter of the second word, homed at x = 40 + 5 = 45 and y = 35.
    Atom letter = item(get(w1, "CharSprites"), 1);
    EXPECT_EQ(get(letter, "parent"), mvmplus::nullObjectAtom) << "a new letter is no child yet";
    call(chars, "DisplayWordSprites", { mvmplus::trueAtom, num(0) });
    EXPECT_EQ(get(letter, "parent"), w1);
    // The home at 45, 35 less the word's own place at 40, 35 leaves 5, 0 inside the word.
    EXPECT_EQ(n(letter, "x"), 5);
    EXPECT_EQ(n(letter, "y"), 0);
    EXPECT_EQ(length(get(chars, "CharSprites")), 5u);
    EXPECT_EQ(text(call(letter, "toString")), "qxSprite:qxCharSprite");
    EXPECT_EQ(text(call(w1, "toString")), "qxSprite:qxWordSprite");

    // The letters' bounds in the owner: from the first letter's corner to the last one's.
    Atom b = call(chars, "GetBounds");
    EXPECT_EQ(n(b, "x"), 10) << "the empty rectangle the union starts from adds nothing";
    EXPECT_EQ(n(b, "y"), 20);
    // The last letter starts at 45, 35 and is 4 x 10, so the union ends at 45 + 4 = 49 and 35 + 10
    // = 45.
    EXPECT_EQ(n(b, "right"), 49);
    EXPECT_EQ(n(b, "bottom"), 45);
}

TEST_F(TextSpritesTest, TheBoundsOfATextWithoutLettersAreTheEmptyRectangle)
{
    // No word was added, so the union has nothing to join and must still give a rectangle with
    // zero sides.
    Atom b = call(chars, "GetBounds");
    for (const char* side : { "x", "y", "width", "height" })
        EXPECT_EQ(n(b, side), 0) << side;
}

// A letter at home is left alone; one taken out comes back reset. A word is reset even when it is
// already at home.
TEST_F(TextSpritesTest, ReturnsPutBackAndResetWhatAnAnimationChanged)
{
    Atom w = word(2, 10, 20);
    call(chars, "DisplayWordSprites", { mvmplus::trueAtom, num(0) });
    Atom letter = item(get(w, "CharSprites"), 1);
    set(letter, "alpha", num(0.5));
    // Alpha is the probe here: a reset would set it to 1, so 0.5 surviving shows that the call
    // left the letter alone.
    call(letter, "ReturnToParent");
    EXPECT_EQ(n(letter, "alpha"), 0.5) << "a letter inside its word is not touched";

    Atom layer = plainSprite();
    // Adding the letter to another parent removes it from its word, which is the condition for the
    // next return to reset it.
    call(layer, "addChild", { letter });
    set(letter, "x", num(300));
    set(letter, "scaleX", num(2));
    set(letter, "rotation", num(30));
    call(letter, "ReturnToParent");
    EXPECT_EQ(get(letter, "parent"), w);
    // The home is found again from the offsets, 15 - 10 = 5, and not from the 300 the letter was
    // moved to.
    EXPECT_EQ(n(letter, "x"), 5);
    EXPECT_EQ(n(letter, "scaleX"), 1);
    EXPECT_EQ(n(letter, "rotation"), 0);
    EXPECT_EQ(n(letter, "alpha"), 1);

    set(w, "alpha", num(0.25));
    set(w, "scaleY", num(3));
    call(w, "ReturnToParent");
    EXPECT_EQ(get(w, "parent"), owner);
    EXPECT_EQ(n(w, "alpha"), 1) << "a word at home is still reset";
    EXPECT_EQ(n(w, "scaleY"), 1);

    // This time the word itself is away from the text. Its return must restore both the parent and
    // the place 10, 20 given by its offsets.
    call(layer, "addChild", { w });
    call(w, "ReturnToParent");
    EXPECT_EQ(get(w, "parent"), owner);
    EXPECT_EQ(n(w, "x"), 10);
    EXPECT_EQ(n(w, "y"), 20);
}

TEST_F(TextSpritesTest, HidingWordsFromAnIndexReturnsTheirLettersFirstAndKeepsTheEarlierWords)
{
    // Word 2 has two letters so that one can stray while the other stays inside.
    Atom words[] = { word(1, 0, 0), word(1, 10, 0), word(2, 20, 0), word(1, 40, 0) };
    call(chars, "DisplayWordSprites", { mvmplus::trueAtom, num(0) });
    Atom layer = plainSprite();
    Atom straying = item(get(words[2], "CharSprites"), 0);
    call(layer, "addChild", { straying });
    // Word 1 lies before the index hidden below, so finding it still in the layer shows that
    // earlier words are neither removed nor sent home.
    call(layer, "addChild", { words[1] });
    // False hides and 2 is the first index affected, so words 2 and 3 leave and words 0 and 1 stay
    // as they are.
    call(chars, "DisplayWordSprites", { mvmplus::falseAtom, num(2) });
    EXPECT_EQ(get(words[0], "parent"), owner);
    EXPECT_EQ(get(words[1], "parent"), layer) << "word 1 keeps its state";
    EXPECT_EQ(get(words[2], "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(words[3], "parent"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(straying, "parent"), words[2]) << "its letters came home before the word left";
    // Showing from the same index undoes the hiding for the words that left.
    call(chars, "DisplayWordSprites", { mvmplus::trueAtom, num(2) });
    EXPECT_EQ(get(words[3], "parent"), owner);
}

// The owner's other graphics come back only when every word is home with all its letters visible.
TEST_F(TextSpritesTest, TheNonTextGraphicsReturnOnceTheWholeTextIsHome)
{
    Atom w = word(2, 0, 0);
    call(chars, "DisplayWordSprites", { mvmplus::trueAtom, num(0) });
    // The sprite starts without a parent, so finding it under the owner later means that the text
    // added it.
    Atom graphics = plainSprite();
    set(owner, "DisplaySprite", graphics);
    Atom letter = item(get(w, "CharSprites"), 0);
    Atom layer = plainSprite();
    call(layer, "addChild", { letter });
    // One letter is still in the layer, so this update must leave the graphics out.
    call(owner, "UpdateDisplay");
    EXPECT_EQ(get(graphics, "parent"), mvmplus::nullObjectAtom);
    EXPECT_FALSE(flag(w, "AllCharsReturnedAndVisible"));
    // UpdateDisplay is not called again by the test: the last letter's return is enough to bring
    // the graphics back.
    call(letter, "ReturnToParent");
    EXPECT_EQ(get(graphics, "parent"), owner);
    // The word was already a child, so the graphics have to be inserted at index 0; a plain
    // addChild would put them on top of it.
    EXPECT_EQ(call(owner, "getChildIndex", { graphics }), num(0)) << "below the words";
}

TEST_F(TextSpritesTest, PivotsComeFromTheOwnBoundsAndAWordsFollowsTheTextsRelativePivot)
{
    Atom w = word(2, 0, 0);
    call(chars, "DisplayWordSprites", { mvmplus::trueAtom, num(0) });
    Atom letter = item(get(w, "CharSprites"), 0);
    // Half of the letter's 4 x 10 square gives the pivot 2, 5.
    EXPECT_EQ(n(letter, "RotateXPos"), 2);
    EXPECT_EQ(n(letter, "RotateYPos"), 5);
    // The word's letters cover 0 to 4 and 5 to 9, so its width is 9 and its middle is 4.5.
    EXPECT_EQ(n(w, "RotateXPos"), 4.5) << "half of the word's 9 pixels";

    // The Point (0, 1) is a relative pivot: a share of the width and of the height. For the 9 x 10
    // word below it gives 0 * 9 = 0 and 1 * 10 = 10, the bottom left corner.
    Atom withPivot = makeCourse(N::qxShapeText,
        { mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom,
            mvmplus::falseAtom, stringAtom(""), num(0), num(0),
            construct(mvmplus::api::ClassNumber::Point, { num(0), num(1) }), mvmplus::trueAtom });
    // word() reads chars, so both members must be switched before the next word is made.
    owner = withPivot;
    chars = get(withPivot, "VectorChars");
    Atom w2 = word(2, 0, 0);
    call(chars, "DisplayWordSprites", { mvmplus::trueAtom, num(0) });
    EXPECT_EQ(n(w2, "RotateXPos"), 0) << "stored as 0 and found again on every read";
    EXPECT_EQ(n(w2, "RotateYPos"), 10);
}

TEST_F(TextSpritesTest, TheOffsetPointIsTheHomeSeenFromTheTextsParent)
{
    Atom w = word(1, 12, 30);
    Atom letter = item(get(w, "CharSprites"), 0);
    set(owner, "x", num(100));
    set(owner, "y", num(50));
    // The pivot changes while the home does not, so each round must give the same point: 100 + 12
    // = 112 and 50 + 30 = 80. Using twice the value for y keeps a mix-up of the axes from passing
    // unseen.
    for (double pivot : { 0.0, 7.0, -3.5 }) {
        set(letter, "RotateXPos", num(pivot));
        set(letter, "RotateYPos", num(pivot * 2));
        Atom p = get(letter, "OffsetPoint");
        EXPECT_DOUBLE_EQ(n(p, "x"), 112) << pivot;
        EXPECT_DOUBLE_EQ(n(p, "y"), 80) << pivot;
    }
    // Turned by 90 degrees about the pivot (0, 0): (12, 30) becomes (-30, 12).
    set(owner, "rotation", num(90));
    set(letter, "RotateXPos", num(0));
    set(letter, "RotateYPos", num(0));
    // The turned point is added to the owner's place: 100 - 30 = 70 and 50 + 12 = 62. The turn
    // uses sine and cosine, hence a tolerance where exact doubles were compared above.
    Atom p = get(letter, "OffsetPoint");
    EXPECT_NEAR(n(p, "x"), 70, 1e-3);
    EXPECT_NEAR(n(p, "y"), 62, 1e-3);
    Atom bare = makeCourse(N::qxWordSprite, { mvmplus::nullObjectAtom });
    set(bare, "OffsetX", num(3));
    EXPECT_EQ(n(get(bare, "OffsetPoint"), "x"), 3) << "without a owner the offsets themselves";
}

TEST_F(TextSpritesTest, PropertiesAndAnimationHooksAnswerAsAPartOfTheirShape)
{
    Atom w = word(1, 0, 0);
    // An untouched word shows the units: rotation in degrees starts at 0, and a normal scale reads
    // as 100, a percentage.
    EXPECT_EQ(call(w, "GetProperty", { stringAtom("Rotation") }), num(0));
    EXPECT_EQ(call(w, "GetProperty", { stringAtom("ScaleY") }), num(100));
    EXPECT_EQ(call(w, "GetProperty", { stringAtom("OffsetX") }), num(0));
    EXPECT_EQ(call(w, "GetProperty", { stringAtom("nothing") }), mvmplus::nullObjectAtom);
    EXPECT_EQ(call(w, "GetVariable", { stringAtom("x") }), mvmplus::nullObjectAtom);
    set(w, "RawScaleY", num(0.4));
    // RawScaleY keeps its fraction, whereas InitRotation is cut to a whole number, 12.7 to 12.
    EXPECT_EQ(n(w, "RawScaleY"), 0.4);
    set(w, "InitRotation", num(12.7));
    EXPECT_EQ(n(w, "InitRotation"), 12);
    EXPECT_TRUE(flag(w, "AnimateWithShape"));
    EXPECT_TRUE(courseClass(N::qxIAnimateObject)->isInstance(w)) << "the animations move words and letters";
    EXPECT_FALSE(flag(w, "mouseEnabled"));
    // Called to drop the lines traced so far, so that the comparison below sees only the one from
    // AddActionAnimation.
    traces();
    call(w, "AddActionAnimation", { mvmplus::nullObjectAtom });
    EXPECT_EQ(traces(), std::vector<std::string> { "Add the animation on the parent shape" });
}

TEST_F(TextSpritesTest, TheParentsRotationStopsAtTheTextLayer)
{
    Atom w = word(1, 0, 0);
    Atom layer = makeCourse(N::qxTextLayer);
    Atom outer = plainSprite();
    // The chain is outer, layer, owner, word. Outer's 45 degrees lie above the layer and must not
    // count: the expected value is 10, not 55.
    call(outer, "addChild", { layer });
    call(layer, "addChild", { owner });
    set(outer, "rotation", num(45));
    set(owner, "rotation", num(10));
    EXPECT_EQ(n(w, "ParentGlobalRotation"), 10);
    set(owner, "rotation", num(90));
    EXPECT_NEAR(n(w, "RotatedMidXOffset"), 0, 1e-3) << "a 4 x 10 letter box turned upright is 5 wide at half";
}

TEST_F(TextSpritesTest, TheTextLayerUndoesTheShapesTransformsUpToItsSlide)
{
    // A shape scaled and moved inside a turned group on a slide that is itself moved and scaled:
    // what the layer holds is placed in the slide's coordinates, the slide's own transform kept.
    Atom slide = slideBase("<slide id='s1' width='400' height='300'/>");
    set(slide, "x", num(7));
    set(slide, "scaleX", num(3));
    // The group and the shape supply the transforms to be undone: a move, a turn of 30 degrees, a
    // second move and a doubled width. The slide's move and tripled width must survive.
    Atom group = plainSprite();
    call(slide, "addChild", { group });
    set(group, "x", num(20));
    set(group, "rotation", num(30));
    Atom shape = plainSprite();
    call(group, "addChild", { shape });
    set(shape, "x", num(100));
    set(shape, "y", num(50));
    set(shape, "scaleX", num(2));
    Atom layer = makeCourse(N::qxTextLayer, { shape });
    call(shape, "addChild", { layer });
    EXPECT_EQ(get(layer, "m_oShape"), shape);
    EXPECT_EQ(text(call(layer, "toString")), "qxTextLayer");

    call(layer, "Reposition");
    Atom letter = plainSprite();
    call(layer, "addChild", { letter });
    // This sprite sits directly on the slide and serves as the reference. Given the same x and y
    // as the letter, both have equal concatenated matrices only if the layer cancels the group and
    // the shape.
    Atom beside = plainSprite();
    call(slide, "addChild", { beside });
    for (Atom at : { letter, beside }) {
        set(at, "x", num(12));
        set(at, "y", num(30));
    }
    Atom placed = get(get(letter, "transform"), "concatenatedMatrix");
    Atom wanted = get(get(beside, "transform"), "concatenatedMatrix");
    // Positions are kept in twentieths of a pixel along the chain, and the display above the slide
    // scales by 10 here.
    for (const char* part : { "a", "b", "c", "d" })
        EXPECT_NEAR(n(placed, part), n(wanted, part), 0.01) << part;
    // A twentieth of a pixel becomes 0.5 after the scale of 10, so the translations need a far
    // wider tolerance than the four scale and turn parts.
    for (const char* part : { "tx", "ty" })
        EXPECT_NEAR(n(placed, part), n(wanted, part), 1) << part;
}

TEST_F(TextSpritesTest, AMaskOverALetterOrWordServesTheStageObjectOfItsShape)
{
    Atom base = slideBase("<slide id='s1' width='400' height='300'/>");
    Atom record = data(N::qdVectorShape,
        "<vectorshape id='v1' xscale='100' yscale='100' alpha='100' width='120' height='60'><data><vectordata>"
        "<path>01E</path></vectordata></data></vectorshape>");
    Atom shape = makeCourse(N::qxVectorShape, { handler, base, record, base });
    // The shape's own factory is what ties this text to the shape, and through it the mask finds
    // its owner. The local name also hides the text() helper for the rest of this test.
    Atom text = makeCourse(N::qxShapeText, { get(shape, "m_oVectorFactory") });
    Atom w = call(get(text, "VectorChars"), "AddWord");
    Atom letter = call(get(text, "VectorChars"), "AddChar", { w });
    // Word and letter are both tried, since the mask must reach the same shape from either level.
    for (Atom target : { w, letter }) {
        Atom mask = makeCourse(N::qxMaskBase, { target, mvmplus::nullObjectAtom });
        EXPECT_EQ(get(mask, "m_oTextSprite"), target);
        EXPECT_EQ(get(mask, "m_oOwner"), shape);
    }
    // A word of a text outside any shape has no owner; a stage object is its own.
    Atom loose = makeCourse(N::qxMaskBase, { word(1, 0, 0), mvmplus::nullObjectAtom });
    EXPECT_EQ(get(loose, "m_oOwner"), mvmplus::nullObjectAtom);
    Atom whole = makeCourse(N::qxMaskBase, { shape, mvmplus::nullObjectAtom });
    // A whole stage object is not a text sprite, so that field stays null and the object becomes
    // its own owner.
    EXPECT_EQ(get(whole, "m_oTextSprite"), mvmplus::nullObjectAtom);
    EXPECT_EQ(get(whole, "m_oOwner"), shape);
}

} // namespace
} // namespace tapestry::test
