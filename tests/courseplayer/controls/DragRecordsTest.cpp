// The drag event a dragged control sends about the pointer, and the row record of a drop target's
// row layout.

#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/courseplayer/controls/Ids/qxDragEvent.h"
#include "generated/courseplayer/controls/Ids/qxDropRow.h"
#include "tests/courseplayer/engine/SlideTestSupport.h"

#include <string>

namespace tapestry::test {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

class DragRecordsTest : public SlideTest { };

TEST_F(DragRecordsTest, ADragEventCarriesItsPointAndItsCloneSharesIt)
{
    Atom bare = makeCourse(N::qxDragEvent, { stringAtom("qx_drag_end") });
    EXPECT_EQ(get(bare, "PtMouse"), mvmplus::nullObjectAtom);
    EXPECT_TRUE(flag(bare, "bubbles"));
    EXPECT_TRUE(flag(bare, "cancelable"));

    Atom point = construct(mvmplus::api::ClassNumber::Point, { num(12), num(34) });
    Atom move = makeCourse(N::qxDragEvent,
        { get(courseClass(N::qxDragEvent)->toAtom(), "DRAG_MOUSE_MOVE"), point, mvmplus::falseAtom,
            mvmplus::falseAtom });
    EXPECT_EQ(text(get(move, "type")), "qx_drag_mousemove");
    Atom copy = call(move, "clone");
    EXPECT_NE(copy, move);
    EXPECT_EQ(get(copy, "PtMouse"), point) << "the same point object";
    EXPECT_EQ(text(get(copy, "type")), "qx_drag_mousemove");
    EXPECT_FALSE(flag(copy, "bubbles"));
    EXPECT_FALSE(flag(copy, "cancelable"));
    std::string shown = text(call(move, "toString"));
    EXPECT_EQ(shown.rfind("[qxDragEvent type=\"qx_drag_mousemove\"", 0), 0u) << shown;
    EXPECT_EQ(text(get(courseClass(N::qxDragEvent)->toAtom(), "DRAG_MOUSE_START")), "qx_drag_start");
    EXPECT_EQ(text(get(courseClass(N::qxDragEvent)->toAtom(), "DRAG_MOUSE_END")), "qx_drag_end");
}

TEST_F(DragRecordsTest, ADropRowStartsAtZeroAndKeepsWhatItIsGiven)
{
    Atom row = makeCourse(N::qxDropRow);
    const char* names[] = { "YPos", "Height", "StartIndex", "EndIndex" };
    for (const char* name : names)
        EXPECT_EQ(number(row, name), 0) << name;
    int value = 7;
    for (const char* name : names)
        set(row, name, num(value++));
    value = 7;
    for (const char* name : names)
        EXPECT_EQ(number(row, name), value++) << name;
}

} // namespace
} // namespace tapestry::test
