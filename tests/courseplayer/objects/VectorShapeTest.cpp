// The vector shape: drawn by its own factory from its current state once it is ready, its
// accessible kind, the debug tools' view of its path, and a slide's shapes made by the slide's
// factory and drawn into one picture.

#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qdVectorShape.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/qxVectorShape.h"
#include "runtime/display/DrawingCommandList.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"
#include "tests/courseplayer/vector/StreamWriting.h"
#include "tests/support/GoldenImage.h"

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;
using namespace stream;

class VectorShapeTest : public SlideTest {
protected:
    VectorShapeTest()
    {
        DrawingCommandList::installHooks();
        base = slideBase("<slide id='s1' width='200' height='110'/>");
    }
    Atom shape(const std::string& attributes, const std::u16string& path, const std::string& more = "")
    {
        Atom record = data(N::qdVectorShape,
            "<vectorshape id='v' xscale='100' yscale='100' alpha='100' width='70' height='40' " + attributes
                + "><data><vectordata><path>" + narrow(path) + "</path></vectordata></data>" + more + "</vectorshape>");
        return makeCourse(N::qxVectorShape, { handler, base, record, base });
    }
    Atom base = mvmplus::nullObjectAtom;
};

TEST_F(VectorShapeTest, ItDrawsItsCurrentStateOnceReady)
{
    Atom v = shape(
        "", solidFill(0x3366CC) + rect(0, 0, 70, 40) + u"E", "<states><state name='empty'><data/></state></states>");
    EXPECT_EQ(text(get(v, "ObjectType")), "qxsprite/stageobject/vectorshape");
    // Pictures still loading: the redraw waits for them.
    set(v, "m_bObjectReady", mvmplus::falseAtom);
    call(v, "Redraw");
    EXPECT_FALSE(flag(v, "Drawn"));
    Atom ready = record(v, "qx_object_ready");
    call(v, "ImagesLoaded", { mvmplus::nullObjectAtom });
    EXPECT_EQ(count(ready), 1u);
    call(v, "Redraw");
    EXPECT_TRUE(flag(v, "Drawn"));
    EXPECT_EQ(length(get(v, "m_vecFillSprites")), 1u);
    EXPECT_EQ(get(v, "m_spShape"), get(get(v, "m_oVectorFactory"), "DisplaySprite"));
    EXPECT_FALSE(flag(v, "HasTextChildren"));
    EXPECT_EQ(length(call(v, "GetNonTextGraphics")), 0u);

    traces();
    set(v, "ObjectState", stringAtom("empty"));
    call(v, "Redraw");
    EXPECT_EQ(
        traces(), std::vector<std::string> { "ERROR: The state empty does not exist : " + text(get(v, "AbsoluteId")) });
    EXPECT_EQ(length(get(v, "m_vecFillSprites")), 1u) << "the previous drawing stays";
}

TEST_F(VectorShapeTest, TheAccessibleKindFollowsTheAuthoredType)
{
    struct Case {
        const char* accType;
        const char* name;
        double role;
    };
    for (Case c : { Case { "dial", "dial", 51 }, Case { "button", "button", 43 }, Case { "image", "graphic", 40 },
             Case { "other", "", 40 } }) {
        Atom v = shape(std::string("tabenabled='true' acctype='") + c.accType + "'", rect(0, 0, 1, 1));
        EXPECT_EQ(text(get(v, "m_strAccName")), c.name) << c.accType;
        EXPECT_EQ(number(v, "m_nAccRole"), c.role) << c.accType;
    }
    EXPECT_EQ(mvmplus::atomToNumber(call(shape("", rect(0, 0, 1, 1)), "GetAccStateImpl")), 65536) << "off the stage";
}

TEST_F(VectorShapeTest, TheDebugViewListsEveryCommandOfThePath)
{
    std::u16string path = solidFill(0x3366CC) + rect(0, 0, 70, 40) + u"E";
    Atom v = shape("", path);
    Atom info = call(v, "GetVectorInfo", { stringAtom("_default") });
    ASSERT_EQ(length(info), 9u);
    EXPECT_EQ(text(item(info, 0)), "CMD_START_SOLID_FILL");
    EXPECT_EQ(text(item(info, 2)), narrow(solidFill(0x3366CC)));
    EXPECT_EQ(text(item(info, 5)), narrow(rect(0, 0, 70, 40)));
    EXPECT_EQ(text(item(info, 8)), "E");
    EXPECT_EQ(call(v, "GetVectorInfo", { stringAtom("none") }), mvmplus::nullObjectAtom);
}

} // namespace
} // namespace tapestry::test
