#include "tests/runtime/vm/interp/InterpTestSupport.h"

namespace mvmplus::interp::test {
namespace {

// The interpreted functions against their compiled bodies: equal results for every input.
class DifferentialTest : public InterpTest {
protected:
    DifferentialTest()
    {
        defineDifferentialFunctions(*this);
        load();
    }
    // Equal values: the same number (NaN included), the same text, or the same atom.
    void expectSame(Atom interpreted, Atom compiled, const std::string& what)
    {
        if (atomIsNumber(interpreted) && atomIsNumber(compiled)) {
            double a = atomToNumber(interpreted);
            double b = atomToNumber(compiled);
            EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << what << ": " << a << " != " << b;
            return;
        }
        if (atomIsString(interpreted) || atomIsString(compiled)) {
            EXPECT_EQ(text(interpreted), text(compiled)) << what;
            return;
        }
        EXPECT_EQ(interpreted, compiled) << what;
    }
    Atom number(double value) { return numberAtom(core, value); }
};

TEST_F(DifferentialTest, LoopsAndIntegerSums)
{
    for (int32_t n : { 0, 1, 7, 1000, 30000 })
        expectSame(call("loop", { intAtom(core, n) }), compiledLoop(&*frame, n), "loop " + std::to_string(n));
}

TEST_F(DifferentialTest, IntUintAndNumberArithmetic)
{
    struct Case {
        uint32_t a;
        double b;
        int32_t c;
    };
    const Case cases[] = { { 0, 0, 0 }, { 3, 0.5, -9 }, { 4294967295u, 1e300, 2147483647 },
        { 268435456, -2.25, -2147483647 - 1 }, { 7, std::nan(""), 13 }, { 1, -0.0, 0 } };
    for (const Case& c : cases) {
        Atom interpreted = call("arith", { uintAtom(core, c.a), number(c.b), intAtom(core, c.c) });
        expectSame(interpreted, compiledArith(&*frame, c.a, c.b, c.c), "arith " + std::to_string(c.a));
    }
}

TEST_F(DifferentialTest, StringBuilding)
{
    for (int32_t n : { 0, 1, 12, 200 })
        expectSame(call("build", { intAtom(core, n) }), compiledBuild(&*frame, n), "build " + std::to_string(n));
}

TEST_F(DifferentialTest, TryCatchAndFinally)
{
    for (Atom x : { undefinedAtom, integerAtom(0), integerAtom(5), string("boom"), trueAtom })
        expectSame(call("guarded", { x }), compiledGuarded(&*frame, x), "guarded");
}

TEST_F(DifferentialTest, Closures)
{
    for (Atom n : { integerAtom(0), integerAtom(-3), number(2.5), string("4") })
        expectSame(call("closure", { n }), compiledClosure(&*frame, n), "closure");
}

TEST_F(DifferentialTest, ForIn)
{
    Atom interpreted = call("forIn");
    expectSame(interpreted, compiledForIn(&*frame), "forIn");
    EXPECT_EQ(atomToNumber(interpreted), 63.0);
}

} // namespace
} // namespace mvmplus::interp::test
