// A shuffle group's new arrangement: columns and rows rebuilt with the authored gaps and
// alignments, free layouts handed out at random, locked objects kept at their index.

#include "generated/courseplayer/objects/Ids/qxShuffleEngine.h"
#include "tests/courseplayer/triggers/TriggerTestSupport.h"

namespace tapestry {
namespace {

using mvmplus::Atom;
namespace N = mvmplus::courseplayer::ClassNumber;

class ShuffleEngine : public test::TriggerTest {
protected:
    // A stage object as the engine reads it: authored and shuffle positions, size, lock.
    Atom object(const char* name, double x, double y, double w, double h, bool locked = false)
    {
        return fake({},
            { { "Name", str(name) }, { "InitXPos", num(x) }, { "InitYPos", num(y) }, { "ShuffleXPos", num(x) },
                { "ShuffleYPos", num(y) }, { "width", num(w) }, { "height", num(h) },
                { "ShuffleLock", mvmplus::booleanAtom(locked) } });
    }
    bool down(const std::vector<Atom>& objects)
    {
        return courseStatic(N::qxShuffleEngine, "CheckDisplayDown", { array(objects), array({}) }) == mvmplus::trueAtom;
    }
    bool across(const std::vector<Atom>& objects)
    {
        return courseStatic(N::qxShuffleEngine, "CheckDisplayAcross", { array(objects), array({}) })
            == mvmplus::trueAtom;
    }
    void shuffle(const std::vector<Atom>& objects, const std::vector<double>& random)
    {
        std::vector<Atom> numbers;
        for (double n : random)
            numbers.push_back(num(n));
        setStatic("RandomSource", array(numbers));
        courseStatic(N::qxShuffleEngine, "ShuffleObjects", { array(objects), mvmplus::nullObjectAtom });
    }
    std::pair<double, double> at(Atom o) { return { number(o, "ShuffleXPos"), number(o, "ShuffleYPos") }; }
    using Pos = std::pair<double, double>;
};

TEST_F(ShuffleEngine, ColumnsNeedThreeQuartersOfTheUpperHeightAndRowsNoOverlap)
{
    struct Case {
        double x, y;
        bool column, row;
    };
    // Beside an upper object at (0, 0), 100 x 40.
    for (const Case& c : { Case { 0, 30, true, false }, Case { 0, 29, false, false }, Case { 0, 200, true, false },
             Case { 100, 0, false, true }, Case { 99, 0, false, false }, Case { 100, 30, true, true } }) {
        Atom upper = object("a", 0, 0, 100, 40), other = object("b", c.x, c.y, 100, 40);
        EXPECT_EQ(down({ other, upper }), c.column) << c.x << "," << c.y;
        EXPECT_EQ(across({ other, upper }), c.row) << c.x << "," << c.y;
    }
    EXPECT_EQ(mvmplus::atomToNumber(courseStatic(
                  N::qxShuffleEngine, "CompareYPos", { object("a", 5, 7, 1, 1), object("b", 0, 7, 1, 1) })),
        0);
}

TEST_F(ShuffleEngine, AColumnIsRebuiltFromTheTopWithItsGapsAndAlignment)
{
    // Right edges shared at 150, a gap of 20: reversed, the wide object comes first, right-aligned.
    Atom a = object("a", 100, 0, 50, 20), b = object("b", 50, 40, 100, 30);
    shuffle({ a, b }, { 0.99, 0 });
    EXPECT_EQ(at(b), Pos(50, 0));
    EXPECT_EQ(at(a), Pos(100, 50));

    // Left-aligned with different heights: each follows from the one stacked above it.
    Atom p = object("p", 10, 0, 80, 10), q = object("q", 10, 30, 80, 50), r = object("r", 10, 100, 80, 5);
    shuffle({ r, p, q }, { 0, 0, 0 }); // shuffled r, p, q; sorted p, q, r
    EXPECT_EQ(at(r), Pos(10, 0));
    EXPECT_EQ(at(p), Pos(10, 25)) << "r's 5 high and the authored gap of 20";
    EXPECT_EQ(at(q), Pos(10, 55));

    // Half-pixel sizes: new places are cut toward zero, on both sides of it.
    Atom narrow = object("n", 0, 0, 10, 20), wide = object("w", -0.5, 40, 10.5, 30);
    shuffle({ narrow, wide }, { 0.99, 0 });
    EXPECT_EQ(at(wide), Pos(0, 0)) << "-0.5 is cut to 0";
    EXPECT_EQ(at(narrow), Pos(0, 50)) << "0.5 is cut to 0";
}

TEST_F(ShuffleEngine, ARowKeepsGapsAndBottomEdgesAndLockedObjectsKeepTheirIndex)
{
    // Bottoms shared at 50, gaps of 10; the middle object is locked.
    Atom a = object("a", 0, 30, 40, 20), b = object("b", 50, 10, 30, 40, true), c = object("c", 90, 40, 20, 10);
    shuffle({ a, b, c }, { 0.99, 0, 0 }); // shuffled c, a, b; the lock swaps b back to index 1
    EXPECT_EQ(at(c), Pos(0, 30)) << "the first takes the authored first place, not aligned to its bottom";
    EXPECT_EQ(at(b), Pos(30, 0));
    EXPECT_EQ(at(a), Pos(70, 20));
}

TEST_F(ShuffleEngine, AFreeLayoutHandsOutTheAuthoredPlacesAndSmallGroupsStay)
{
    // Overlapping both ways: neither a column nor a row.
    Atom a = object("a", 0, 0, 100, 100), b = object("b", 50, 50, 100, 100, true), c = object("c", 20, 80, 100, 100);
    shuffle({ a, b, c }, { 0.99, 0.99 }); // shuffled c, b, a; sorted by x: a, c, b
    EXPECT_EQ(at(b), Pos(20, 80)) << "locked at index 2 of the x order, it gets the passed list's third place";
    EXPECT_EQ(at(c), Pos(0, 0));
    EXPECT_EQ(at(a), Pos(50, 50));

    Atom alone = object("x", 3, 4, 5, 6);
    shuffle({ alone }, { 0.99 });
    EXPECT_EQ(at(alone), Pos(3, 4));
    courseStatic(N::qxShuffleEngine, "ShuffleObjects", { mvmplus::nullObjectAtom, mvmplus::nullObjectAtom });
}

} // namespace
} // namespace tapestry
