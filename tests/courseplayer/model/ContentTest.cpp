// Content blocks and their records, the asset list's entries, animations with their steps and
// tweens, and the vector records: what the course XML gives and what the reading rules make of it.

#include "generated/courseplayer/model/Ids/qdAnimation.h"
#include "generated/courseplayer/model/Ids/qdAnimationTween.h"
#include "generated/courseplayer/model/Ids/qdAsset.h"
#include "generated/courseplayer/model/Ids/qdColorStop.h"
#include "generated/courseplayer/model/Ids/qdFonts.h"
#include "generated/courseplayer/model/Ids/qdListItemData.h"
#include "generated/courseplayer/model/Ids/qdObjectData.h"
#include "generated/courseplayer/model/Ids/qdPathRef.h"
#include "generated/courseplayer/model/Ids/qdSwfData.h"
#include "generated/courseplayer/model/Ids/qdTextData.h"
#include "generated/courseplayer/model/Ids/qdTweenAlpha.h"
#include "generated/courseplayer/model/Ids/qdVectorData.h"
#include "generated/courseplayer/model/Ids/qdVectorFont.h"
#include "tests/courseplayer/model/CourseModelTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

using Content = test::CourseModelTest;
using test::Kinds;

// Reads a block with several kinds of content and an item list whose items are themselves blocks,
// one with a further list inside. Kinds that the XML does not give stay null.
TEST_F(Content, ABlockReadsEachKindAndItemsAreBlocksOfTheirOwn)
{
    Atom block = read(N::qdObjectData,
        "<data><textdata Index='3'/><vectordata><path>M 1</path><pr l='lib'/></vectordata>"
        "<itemlist><a itemdata='x'><textdata/><itemlist><b/></itemlist></a><c/></itemlist></data>");
    EXPECT_EQ(number(get(block, "textdata"), "Index"), 3);
    EXPECT_EQ(text(get(get(block, "vectordata"), "path")), "M 1");
    Atom reference = get(get(block, "vectordata"), "pr");
    EXPECT_EQ(text(get(reference, "l")), "lib");
    // The reference has no i attribute, and a missing number reads as 0.
    EXPECT_EQ(number(reference, "i"), 0);
    EXPECT_EQ(get(block, "imagedata"), mvmplus::nullObjectAtom);
    Atom items = get(block, "itemlist");
    // List items get the same class whatever their element is called: both a and c become
    // qdListItemData and keep their names.
    EXPECT_EQ(kinds(items, { N::qdListItemData }), (Kinds { { N::qdListItemData, "a" }, { N::qdListItemData, "c" } }));
    EXPECT_TRUE(isA(get(item(items, 0), "textdata"), N::qdTextData));
    EXPECT_EQ(length(get(item(items, 0), "itemlist")), 1u);

    // Attribute names are case-sensitive, so the lower-case spelling is passed over and the field
    // stays at 0.
    EXPECT_EQ(number(read(N::qdTextData, "<textdata index='3'/>"), "Index"), 0) << "the attribute is \"Index\"";
    // The field keeps its starting value of -1, which means no asset, until code sets it.
    EXPECT_EQ(number(read(N::qdSwfData, "<swfdata assetId='2'/>"), "assetId"), -1) << "not read from the XML";
}

TEST_F(Content, AssetsKeepWhatTheyReadAndTakeCaptionsFromMobileCaptions)
{
    Atom asset = read(N::qdAsset, "<asset id='7' mobileUrl='m.mp4' captions='no' mobilecaptions='yes.vtt'/>");
    // An attribute that is absent reads as an empty string, not as null.
    EXPECT_EQ(text(get(asset, "lumenUrl")), "");
    EXPECT_EQ(text(get(asset, "mobileUrl")), "m.mp4");
    EXPECT_EQ(text(get(asset, "captions")), "yes.vtt");
    // The plain captions attribute is ignored even when mobilecaptions is missing; there is no
    // falling back to it.
    EXPECT_EQ(text(get(read(N::qdAsset, "<asset captions='no'/>"), "captions")), "");
}

TEST_F(Content, AnimationsStepsAndTweens)
{
    // This flag starts as true and the exact text 'false' alone turns it off here, so 'False'
    // leaves it on. Flags such as casesensitive work the other way round and need the exact text
    // 'true'.
    EXPECT_EQ(get(read(N::qdAnimation, "<animation/>"), "returntextatend"), mvmplus::trueAtom);
    EXPECT_EQ(get(read(N::qdAnimation, "<animation returntextatend='False'/>"), "returntextatend"), mvmplus::trueAtom);
    EXPECT_EQ(get(read(N::qdAnimation, "<animation returntextatend='false'/>"), "returntextatend"), mvmplus::falseAtom);
    // The fraction is cut off, not rounded: 250.9 gives 250.
    EXPECT_EQ(number(read(N::qdAnimation, "<animation duration='250.9'/>"), "duration"), 250);
    EXPECT_EQ(get(read(N::qdAnimation, "<animation><tweens/></animation>"), "tweens"), mvmplus::nullObjectAtom);

    // Two tweens elements are joined into one list in document order, so the steps with times 1
    // and 2 are followed by 3 and 4. The last step repeats alpha to show which of the two is kept.
    Atom animation = read(N::qdAnimation,
        "<animation><tweens><s time='1'/><s time='2'/></tweens><tweens><s time='3'/>"
        "<s time='4'><alpha easing='quadradic'/><alpha easing='exponetial'/><color/><colors><c/><c/></colors></s>"
        "</tweens></animation>");
    Atom steps = get(animation, "tweens");
    // The lines below index up to 3, so a shorter list has to end the test here.
    ASSERT_EQ(length(steps), 4u);
    EXPECT_EQ(number(item(steps, 3), "time"), 4);
    Atom last = item(steps, 3);
    EXPECT_TRUE(isA(get(last, "alpha"), N::qdTweenAlpha));
    // The first alpha wins, and its easing is kept exactly as written, without a check against
    // known names.
    EXPECT_EQ(text(get(get(last, "alpha"), "easing")), "quadradic");
    EXPECT_NE(get(last, "color"), mvmplus::nullObjectAtom);
    EXPECT_EQ(length(get(last, "colors")), 2u);
}

TEST_F(Content, FontsAndColourStops)
{
    Atom fonts = read(N::qdFonts, "<fonts><font name='a'><glyphs><g c='65'/></glyphs></font><x name='b'/></fonts>");
    // As with list items, a child's name does not choose its class: x becomes a qdVectorFont next
    // to font.
    EXPECT_EQ(kinds(get(fonts, "vectorfonts"), { N::qdVectorFont }),
        (Kinds { { N::qdVectorFont, "font" }, { N::qdVectorFont, "x" } }));
    EXPECT_EQ(number(item(get(item(get(fonts, "vectorfonts"), 0), "glyphs"), 0), "c"), 65);

    // The two fields are read differently: alpha is turned into a whole number, 50.5 giving 50,
    // while rgb stays text, so the letters that are not hexadecimal digits survive.
    Atom stop = read(N::qdColorStop, "<stop rgb='0xFF00zz' alpha='50.5'/>");
    EXPECT_EQ(number(stop, "alpha"), 50);
    EXPECT_EQ(text(get(stop, "rgb")), "0xFF00zz");
}

} // namespace
} // namespace tapestry
