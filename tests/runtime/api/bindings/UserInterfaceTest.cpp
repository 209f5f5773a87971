// The user-interface classes with natives: MouseCursorData's stored values.

#include "generated/api/ApiLibrary/Ids/MouseCursorData.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/core/AtomMakers.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"

#include <cmath>
#include <limits>

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace ids = mvmplus::api::ClassNumber;

class UserInterface : public test::PlayerCoreTest {
protected:
    Atom construct(uint32_t number, std::vector<Atom> arguments = {})
    {
        mvmplus::ClassClosure* cls = toplevel->apiClass(number);
        arguments.insert(arguments.begin(), cls->toAtom());
        return cls->construct(static_cast<int32_t>(arguments.size() - 1), arguments.data());
    }
    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }
};

TEST_F(UserInterface, CursorFrameRateKeepsNoNegativeValue)
{
    Atom cursor = construct(ids::MouseCursorData);
    EXPECT_EQ(number(cursor, "frameRate"), 0);
    const std::pair<double, double> cases[] = { { -5, 0 }, { 12.5, 12.5 }, { INFINITY, INFINITY } };
    for (const auto& [given, kept] : cases) {
        set(cursor, "frameRate", num(given));
        EXPECT_EQ(number(cursor, "frameRate"), kept) << given;
    }
    set(cursor, "frameRate", num(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(std::isnan(number(cursor, "frameRate")));
    EXPECT_EQ(get(cursor, "data"), mvmplus::nullObjectAtom);
}

TEST_F(UserInterface, CursorHotSpotIsCopiedInAndOut)
{
    Atom cursor = construct(ids::MouseCursorData);
    Atom point = construct(ids::Point, { num(3), num(4) });
    set(cursor, "hotSpot", point);
    set(point, "x", num(30));
    Atom read = get(cursor, "hotSpot");
    EXPECT_NE(read, point);
    EXPECT_EQ(number(read, "x"), 3);
    set(read, "y", num(40));
    EXPECT_EQ(number(get(cursor, "hotSpot"), "y"), 4);

    mvmplus::Exception* thrown = thrownBy([&] { set(cursor, "hotSpot", mvmplus::nullObjectAtom); });
    EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassTypeError));
    EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorNullParameter);
}

} // namespace
} // namespace tapestry
