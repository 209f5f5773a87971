#include "runtime/vm/support/AotConversions.h"

#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BuiltinTraits.h"
#include "tests/runtime/vm/support/SupportTestSupport.h"

#include <cmath>
#include <limits>

namespace mvmplus::test {
namespace {

using AotConversionsTest = CompiledSupportTest;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST_F(AotConversionsTest, NumberAtomsTruncateTowardZeroAndSaturate)
{
    struct Case {
        double value;
        int32_t asInt;
        uint32_t asUint;
    };
    const Case cases[] = {
        { 7, 7, 7 },
        { -7, -7, 0 },
        { 3.9, 3, 3 },
        { -3.9, -3, 0 },
        { 1e10, INT32_MAX, UINT32_MAX },
        { -1e10, INT32_MIN, 0 },
        { 4294967296.0, INT32_MAX, UINT32_MAX },
        { kNaN, 0, 0 },
        { kInfinity, INT32_MAX, UINT32_MAX },
        { -kInfinity, INT32_MIN, 0 },
    };
    for (const Case& c : cases) {
        Atom atom = numberAtom(core, c.value);
        EXPECT_EQ(aotNumberAtomToInt(callerFrame(), atom), c.asInt) << c.value;
        EXPECT_EQ(aotNumberAtomToUint(callerFrame(), atom), c.asUint) << c.value;
        double back = aotNumberAtomToDouble(callerFrame(), atom);
        EXPECT_TRUE(back == c.value || (std::isnan(back) && std::isnan(c.value))) << c.value;
    }
    for (Atom null : { nullObjectAtom, nullStringAtom, nullNamespaceAtom }) {
        EXPECT_EQ(aotNumberAtomToInt(callerFrame(), null), 0) << "atoms below 4 read as 0";
        EXPECT_EQ(aotNumberAtomToUint(callerFrame(), null), 0u);
        EXPECT_EQ(aotNumberAtomToDouble(callerFrame(), null), 0.0);
    }
}

TEST_F(AotConversionsTest, DoubleToUint32SaturatesWhileDoubleToInt32Wraps)
{
    struct Case {
        double value;
        uint32_t saturated;
        int32_t wrapped;
    };
    const Case cases[] = {
        { 12.7, 12, 12 },
        { -1.5, 0, -1 },
        { kNaN, 0, 0 },
        { 4294967295.9, UINT32_MAX, -1 },
        { 4294967297.0, UINT32_MAX, 1 },
        { 2147483648.0, 2147483648u, INT32_MIN },
        { kInfinity, UINT32_MAX, 0 },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(aotDoubleToUint32(callerFrame(), c.value), c.saturated) << c.value;
        EXPECT_EQ(aotDoubleToInt32(callerFrame(), c.value), c.wrapped) << c.value;
    }
    for (double falsy : { 0.0, -0.0, kNaN })
        EXPECT_FALSE(aotDoubleToBoolean(callerFrame(), falsy)) << falsy;
    for (double truthy : { 0.1, -1.0, -kInfinity })
        EXPECT_TRUE(aotDoubleToBoolean(callerFrame(), truthy)) << truthy;
}

TEST_F(AotConversionsTest, LessOrGreaterEqualsAreFalseWhenEitherSideIsNaN)
{
    Atom nan = numberAtom(core, kNaN);
    struct Case {
        Atom a;
        Atom b;
        bool lessEquals;
        bool greaterEquals;
    };
    const Case cases[] = {
        { integerAtom(1), integerAtom(2), true, false },
        { integerAtom(2), integerAtom(2), true, true },
        { numberAtom(core, 2.5), integerAtom(2), false, true },
        { string("a"), string("b"), true, false },
        { nan, integerAtom(1), false, false },
        { integerAtom(1), nan, false, false },
        { undefinedAtom, integerAtom(0), false, false },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(aotLessEquals(callerFrame(), c.a, c.b), c.lessEquals) << c.a << " <= " << c.b;
        EXPECT_EQ(aotGreaterEquals(callerFrame(), c.a, c.b), c.greaterEquals) << c.a << " >= " << c.b;
    }
}

TEST_F(AotConversionsTest, StringsCompareByTextAndNullConcatenatesAsNull)
{
    String* first = core->newStringLatin1("text");
    String* second = core->newStringLatin1("text");
    ASSERT_NE(first, second);
    EXPECT_TRUE(aotStringsEqual(callerFrame(), first, second));
    EXPECT_TRUE(aotStringsEqual(callerFrame(), nullptr, nullptr));
    EXPECT_FALSE(aotStringsEqual(callerFrame(), nullptr, core->internConstantString("null")));
    EXPECT_TRUE(aotConcatStrings(callerFrame(), nullptr, first)->equalsLatin1("nulltext"));

    EXPECT_EQ(aotCoerceString(callerFrame(), undefinedAtom), nullptr);
    EXPECT_TRUE(aotToString(callerFrame(), undefinedAtom)->equalsLatin1("undefined"));
    EXPECT_TRUE(aotToString(callerFrame(), nullObjectAtom)->equalsLatin1("null"));
    EXPECT_EQ(aotUndefinedToNull(callerFrame(), undefinedAtom), nullObjectAtom);
    EXPECT_TRUE(aotEquals(callerFrame(), string("12"), integerAtom(12)));
    EXPECT_FALSE(aotStrictEquals(callerFrame(), string("12"), integerAtom(12)));
}

TEST_F(AotConversionsTest, PlusAddsNumbersAndConcatenatesWhenEitherSideIsAString)
{
    struct Sum {
        Atom a;
        Atom b;
        double sum;
        bool integerAtom;
    };
    const Sum numbers[] = {
        { integerAtom(1), integerAtom(2), 3, true },
        { integerAtom(kAtomIntegerMax), integerAtom(1), double(kAtomIntegerMax) + 1, false },
        { numberAtom(core, 1.5), integerAtom(1), 2.5, false },
        { trueAtom, integerAtom(1), 2, true },
        { nullObjectAtom, integerAtom(1), 1, true },
    };
    for (const Sum& c : numbers) {
        Atom sum = addAtoms(core, c.a, c.b);
        ASSERT_TRUE(atomIsNumber(sum)) << c.sum;
        EXPECT_EQ(aotNumberAtomToDouble(callerFrame(), sum), c.sum);
        EXPECT_EQ(atomIsInteger(sum), c.integerAtom) << c.sum;
    }
    EXPECT_TRUE(std::isnan(atomToNumber(addAtoms(core, undefinedAtom, integerAtom(1)))));

    struct Concatenation {
        Atom a;
        Atom b;
        const char* text;
    };
    const Concatenation texts[] = {
        { string("1"), integerAtom(2), "12" },
        { integerAtom(1), string("2"), "12" },
        { string("a"), nullObjectAtom, "anull" },
        { undefinedAtom, string("b"), "undefinedb" },
        { numberAtom(core, 0.5), string(""), "0.5" },
    };
    for (const auto& [a, b, text] : texts) {
        Atom sum = addAtoms(core, a, b);
        ASSERT_TRUE(atomIsString(sum)) << text;
        EXPECT_TRUE(atomString(sum)->equalsLatin1(text)) << text;
    }
}

TEST_F(AotConversionsTest, IsAndAsNeedAClassOnTheRight)
{
    BaseObject* probe = newProbe();
    Atom probeClass = classNamed("Probe")->toAtom();
    Atom errorClass = toplevel->builtinClass(kClassError)->toAtom();
    EXPECT_TRUE(aotIsType(callerFrame(), probe->toAtom(), probeClass));
    EXPECT_FALSE(aotIsType(callerFrame(), probe->toAtom(), errorClass));
    EXPECT_EQ(aotAsType(callerFrame(), probe->toAtom(), probeClass), probe->toAtom());
    EXPECT_EQ(aotAsType(callerFrame(), probe->toAtom(), errorClass), nullObjectAtom);
    EXPECT_TRUE(aotInstanceOf(callerFrame(), probe->toAtom(), toplevel->objectClass()->toAtom()));

    auto typeError = [](int32_t id) { return std::pair<int32_t, uint32_t> { id, kClassTypeError }; };
    EXPECT_EQ(raised([&] { aotIsType(callerFrame(), probe->toAtom(), integerAtom(1)); }), typeError(1041));
    EXPECT_EQ(raised([&] { aotAsType(callerFrame(), probe->toAtom(), nullObjectAtom); }), typeError(1009));
    EXPECT_EQ(raised([&] { aotIsType(callerFrame(), probe->toAtom(), undefinedAtom); }), typeError(1010));
}

TEST_F(AotConversionsTest, CoercionsToObjectTypesPassNullAndRaise1034Otherwise)
{
    Traits* errorTraits = toplevel->builtinClass(kClassError)->ivtable()->traits();
    Traits* probeTraits = classNamed("Probe")->ivtable()->traits();
    BaseObject* probe = newProbe();
    aotCoerceObject(callerEnv(), nullObjectAtom, errorTraits);
    aotCoerceObject(callerEnv(), undefinedAtom, errorTraits);
    aotCoerceObject(callerEnv(), probe->toAtom(), probeTraits);
    EXPECT_EQ(raised([&] { aotCoerceObject(callerEnv(), probe->toAtom(), errorTraits); }),
        std::make_pair(1034, uint32_t(kClassTypeError)));

    EXPECT_EQ(aotCoerceNamespace(callerFrame(), undefinedAtom), nullptr);
    Namespace* ns = core->publicNamespace();
    EXPECT_EQ(aotCoerceNamespace(callerFrame(), namespaceAtom(ns)), ns);
    EXPECT_EQ(raised([&] { aotCoerceNamespace(callerFrame(), string("uri")); }),
        std::make_pair(1034, uint32_t(kClassTypeError)));
}

TEST_F(AotConversionsTest, NullAndUndefinedReceiversRaiseTheirOwnErrors)
{
    EXPECT_EQ(raised([&] { aotThrowNullOrUndefined(callerEnv(), nullObjectAtom); }),
        std::make_pair(1009, uint32_t(kClassTypeError)));
    EXPECT_EQ(raised([&] { aotThrowNullOrUndefined(callerEnv(), undefinedAtom); }),
        std::make_pair(1010, uint32_t(kClassTypeError)));
    EXPECT_EQ(raised([&] { aotThrowNullReference(callerEnv()); }), std::make_pair(1009, uint32_t(kClassTypeError)));

    Exception* thrown = thrownBy([&] { aotThrow(callerFrame(), integerAtom(42)); });
    ASSERT_NE(thrown, nullptr);
    EXPECT_EQ(thrown->atom(), integerAtom(42)) << "any value is thrown as it is";
}

} // namespace
} // namespace mvmplus::test
