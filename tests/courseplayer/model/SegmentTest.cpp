// Segments keep their amounts and coordinates as value texts but for the fixed points, and a
// matrix segment picks the class of each transform by element name, failing with 1007 on a name it
// does not know.

#include "generated/courseplayer/model/Ids/eSegmentType.h"
#include "generated/courseplayer/model/Ids/qdActionList.h"
#include "generated/courseplayer/model/Ids/qdIdentityTransform.h"
#include "generated/courseplayer/model/Ids/qdMatrixSegment.h"
#include "generated/courseplayer/model/Ids/qdPoint.h"
#include "generated/courseplayer/model/Ids/qdPositionSegment.h"
#include "generated/courseplayer/model/Ids/qdPositionTransform.h"
#include "generated/courseplayer/model/Ids/qdRotationTransform.h"
#include "generated/courseplayer/model/Ids/qdScaleSegment.h"
#include "generated/courseplayer/model/Ids/qdScaleTransform.h"
#include "generated/courseplayer/model/Ids/qdSegmentTransform.h"
#include "generated/courseplayer/model/Ids/qdSkewTransform.h"
#include "generated/courseplayer/model/Ids/qdVarPoint.h"
#include "tests/courseplayer/model/CourseModelTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

using Segments = test::CourseModelTest;
using test::Kinds;

TEST_F(Segments, FixedPointsReadIntegersAndVariablePointsKeepTheirTexts)
{
    // The integer rule takes a sign in front of a hex prefix, so "-0x10" gives -16, and it stops
    // at the dot of "12.9".
    Atom point = read(N::qdPoint, "<anchora x='12.9' y='-0x10'/>");
    EXPECT_EQ(number(point, "x"), 12);
    EXPECT_EQ(number(point, "y"), -16);

    // The same "12.9" stays whole here because nothing is parsed; names such as "-$y" could not
    // survive a conversion to a number.
    Atom varPoint = read(N::qdVarPoint, "<anchora x='12.9' y='-$y' dx='#offset' mdy=''/>");
    EXPECT_EQ(text(get(varPoint, "x")), "12.9");
    EXPECT_EQ(text(get(varPoint, "y")), "-$y");
    EXPECT_EQ(text(get(varPoint, "dx")), "#offset");
    // An absent attribute and an empty one both give empty text, so a reader of the field can't
    // tell them apart.
    EXPECT_EQ(text(get(varPoint, "mdx")), "") << "absent";
    EXPECT_EQ(text(get(varPoint, "mdy")), "");

    // Three of the four points are given, so the missing controlb shows that each point is
    // optional on its own and null when absent.
    Atom segment
        = read(N::qdPositionSegment, "<seg type='quadratic'><anchora x='$x'/><controla x='1'/><anchorb y='2'/></seg>");
    EXPECT_EQ(text(get(segment, "type")), "quadratic");
    // The constant is read from the class object and matches the attribute's text, so the type can
    // be compared with it directly.
    EXPECT_EQ(text(get(courseClass(N::eSegmentType)->toAtom(), "QUADRATIC")), "quadratic");
    EXPECT_TRUE(isA(get(segment, "anchora"), N::qdVarPoint));
    EXPECT_EQ(text(get(get(segment, "anchora"), "x")), "$x");
    EXPECT_EQ(get(segment, "controlb"), mvmplus::nullObjectAtom);
    EXPECT_EQ(text(get(get(segment, "anchorb"), "y")), "2");
    EXPECT_EQ(get(read(N::qdPositionSegment, "<seg/>"), "controla"), mvmplus::nullObjectAtom);
}

TEST_F(Segments, AScaleSegmentWithoutAttributesHasEmptyTextsAndFalseFlags)
{
    Atom empty = read(N::qdScaleSegment, "<segment/>");
    // Empty text, and not "0" or null, marks an amount that was not given.
    for (const char* field : { "startx", "starty", "dsx", "dsy", "endx", "endy", "dex", "dey" })
        EXPECT_EQ(text(get(empty, field)), "") << field;
    EXPECT_EQ(get(empty, "startrelative"), mvmplus::falseAtom);
    EXPECT_EQ(get(empty, "endrelative"), mvmplus::falseAtom);

    // A name and a decimal number are kept as written, and startx is set without its partner
    // starty.
    Atom scaled = read(N::qdScaleSegment, "<segment startx='$ScaleX' dsx='0.5' endrelative='true'/>");
    EXPECT_EQ(text(get(scaled, "startx")), "$ScaleX");
    EXPECT_EQ(text(get(scaled, "dsx")), "0.5");
    EXPECT_EQ(get(scaled, "endrelative"), mvmplus::trueAtom);
}

TEST_F(Segments, MatrixTransformsTakeTheirClassesByElementName)
{
    // One start container holds two transforms, and two end containers hold one and two.
    Atom segment = read(N::qdMatrixSegment,
        "<segment><start><scale x='2' mdx='1'/><position x='$x' dy='-#d'/></start>"
        "<end><identity/></end><end><rotation x='90'/><skew/></end></segment>");
    // Both comparisons use this full list of candidates, so a transform built as the wrong class
    // is named as that class and the comparison fails.
    const std::initializer_list<uint32_t> transforms = { N::qdPositionTransform, N::qdRotationTransform,
        N::qdScaleTransform, N::qdSkewTransform, N::qdIdentityTransform };
    Atom start = get(segment, "start");
    EXPECT_EQ(
        kinds(start, transforms), (Kinds { { N::qdScaleTransform, "scale" }, { N::qdPositionTransform, "position" } }));
    // The chosen class is also a qdSegmentTransform, so code can handle transforms through that
    // type without knowing the kind.
    EXPECT_TRUE(isA(item(start, 0), N::qdSegmentTransform));
    EXPECT_EQ(text(get(item(start, 0), "x")), "2");
    EXPECT_EQ(text(get(item(start, 0), "mdx")), "1");
    EXPECT_EQ(text(get(item(start, 1), "dy")), "-#d");
    // The two end containers join in document order: one item from the first, then two from the
    // second.
    EXPECT_EQ(kinds(get(segment, "end"), transforms),
        (Kinds { { N::qdIdentityTransform, "identity" }, { N::qdRotationTransform, "rotation" },
            { N::qdSkewTransform, "skew" } }));

    // A missing end and an empty one both give null and not an empty vector, even when start has
    // been read.
    for (const char* source :
        { "<segment><start><identity/></start></segment>", "<segment><start><identity/></start><end/></segment>" })
        EXPECT_EQ(get(read(N::qdMatrixSegment, source), "end"), mvmplus::nullObjectAtom) << source;
}

TEST_F(Segments, AnUnknownTransformFailsWith1007OutOfEveryEnclosingConstructor)
{
    // The first transform is a known one, so the failure comes at the second and the segment is
    // not returned with the part already read.
    EXPECT_EQ(typeErrorReading(N::qdMatrixSegment, "<segment><start><scale/><matrix/></start></segment>"), 1007);
    // Text directly inside the container counts as a child and has no name to look up, so it fails
    // like an unknown element; it is not skipped.
    EXPECT_EQ(typeErrorReading(N::qdMatrixSegment, "<segment><end>stray</end></segment>"), 1007);
    // The map is the segment's own: the move action's path reads any names without one.
    EXPECT_EQ(typeErrorReading(N::qdActionList, "<actions><move><path><matrix/></path></move></actions>"), -1);
}

} // namespace
} // namespace tapestry
