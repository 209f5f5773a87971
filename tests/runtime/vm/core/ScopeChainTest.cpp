/*
 * Builds scope shapes, which are lists of entry types with a with flag on each entry, and checks
 * how they are counted, compared, printed and handed on to new owners. Chains of scope values are
 * then laid out by such shapes, an inner chain starting with the values of its outer one. The last
 * two tests cover the call stack links and the sliced tracing of catch tables. The tests share the
 * three classes the fixture loads, and objects that must live through a collection go through
 * keep() first.
 */
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/CatchTable.h"
#include "tests/runtime/vm/core/ObjectTestSupport.h"

namespace mvmplus::test {
namespace {

class ScopeChainTest : public ObjectTest {
protected:
    ScopeChainTest()
    {
        // Three unrelated classes under Object give three distinct Traits, so a wrong entry in a
        // shape shows up as a different pointer. The same Traits serve the tests both as entry
        // types and as owners of shapes.
        BlockBuilder block = newBlock();
        block.addClass("A", "Object");
        block.addClass("B", "Object");
        block.addClass("C", "Object");
        load(block);
        a = instanceTraits(pool, "A");
        b = instanceTraits(pool, "B");
        c = instanceTraits(pool, "C");
    }
    // An entry word is the address of the Traits with the with flag in bit 0, so word(b, true) is
    // the address of b plus 1. This works because the address itself leaves bit 0 clear.
    uintptr_t word(Traits* traits, bool with = false) { return reinterpret_cast<uintptr_t>(traits) | (with ? 1 : 0); }

    Traits* a;
    Traits* b;
    Traits* c;
};

TEST_F(ScopeChainTest, ShapesFromListsAndFromOuterShapes)
{
    // The zero ends the list and is not an entry. The last type of the list counts as an entry but
    // not as held, so two types give held 1 and entries 2. An empty list gives 0 for both.
    const uintptr_t list[] = { word(a), word(b), 0 };
    ScopeTypeChain* fromList = ScopeTypeChain::buildFromList(f.gc, c, list);
    EXPECT_EQ(fromList->heldCount(), 1);
    EXPECT_EQ(fromList->entryCount(), 2);
    EXPECT_EQ(fromList->entryTraits(0), a);
    EXPECT_EQ(fromList->entryTraits(1), b);
    const uintptr_t empty[] = { 0 };
    ScopeTypeChain* none = ScopeTypeChain::buildFromList(f.gc, c, empty);
    EXPECT_EQ(none->heldCount(), 0);
    EXPECT_EQ(none->entryCount(), 0);

    // An outer shape of held 2, entries 3: its extra entry is not inherited.
    const uintptr_t outerList[] = { word(a), word(b), word(c), 0 };
    ScopeTypeChain* outer = ScopeTypeChain::buildFromList(f.gc, c, outerList);
    // Here the count of 3 sets the length, so the null traits in the last record is a real entry:
    // its word is 0 and it prints as *. The shape has 2 held entries from outside plus 3 values,
    // which makes 5 held, and the extra c makes 6 entries.
    ScopeValueType values[] = { { a, false }, { b, true }, { nullptr, false } };
    ScopeTypeChain* built = ScopeTypeChain::build(f.gc, a, outer, values, 3, nullptr, c);
    EXPECT_EQ(built->heldCount(), 5);
    EXPECT_EQ(built->entryCount(), 6);
    const uintptr_t expected[] = { word(a), word(b), word(a), word(b, true), 0, word(c) };
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(built->entryWord(i), expected[i]) << i;
    EXPECT_EQ(built->declaringTraits(), a);
    EXPECT_EQ(built->format(), "[A, B, A, w:B, *, extra:C]");
}

TEST_F(ScopeChainTest, WithCountMarksTheLastEntries)
{
    Traits* const types[] = { a, b, c, a };
    ScopeTypeChain* one = ScopeTypeChain::buildFromTypes(f.gc, a, nullptr, types, 4, 1, nullptr, nullptr);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(one->isWithEntry(i), i == 3) << i;
    // The with count covers the end of the given types. Above, a count of 1 among 4 types marks
    // index 3 alone; here a count of 0 marks none, and b is appended as a fifth held entry without
    // a flag.
    ScopeTypeChain* zero = ScopeTypeChain::buildFromTypes(f.gc, a, nullptr, types, 4, 0, b, nullptr);
    EXPECT_EQ(zero->heldCount(), 5) << "the appended traits is held";
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_FALSE(zero->isWithEntry(i)) << i;

    // More records than the native stack takes come from the collector's stack memory.
    std::vector<Traits*> many(700, b);
    ScopeTypeChain* large
        = ScopeTypeChain::buildFromTypes(f.gc, a, nullptr, many.data(), uint32_t(many.size()), 2, nullptr, nullptr);
    // A with count of 2 among 700 types marks 698 and 699, so 697 is the last plain entry.
    EXPECT_EQ(large->heldCount(), 700);
    EXPECT_TRUE(large->isWithEntry(699));
    EXPECT_FALSE(large->isWithEntry(697));
}

TEST_F(ScopeChainTest, ShapesCompareWordByWord)
{
    ScopeValueType plain[] = { { a, false }, { b, false } };
    ScopeValueType withB[] = { { a, false }, { b, true } };
    // The first two shapes are separate objects with equal contents, so the comparison has to look
    // at the words and cannot stop at the pointers.
    ScopeTypeChain* first = ScopeTypeChain::build(f.gc, c, nullptr, plain, 2, nullptr, nullptr);
    ScopeTypeChain* same = ScopeTypeChain::build(f.gc, c, nullptr, plain, 2, nullptr, nullptr);
    ScopeTypeChain* other = ScopeTypeChain::build(f.gc, c, nullptr, withB, 2, nullptr, nullptr);
    EXPECT_TRUE(ScopeTypeChain::sameShape(first, first));
    EXPECT_TRUE(ScopeTypeChain::sameShape(first, same));
    EXPECT_FALSE(ScopeTypeChain::sameShape(first, other)) << "only a with flag differs";
    EXPECT_TRUE(ScopeTypeChain::sameShape(nullptr, nullptr));
    EXPECT_FALSE(ScopeTypeChain::sameShape(first, nullptr));
    EXPECT_FALSE(ScopeTypeChain::sameShape(first, ScopeTypeChain::redeclare(first, f.gc, a))) << "another owner";

    // Redeclaring for the owner a shape already has gives back the same object. Another owner gets
    // a new shape with the same entry words.
    EXPECT_EQ(ScopeTypeChain::redeclare(first, f.gc, c), first);
    const ScopeTypeChain* copy = ScopeTypeChain::redeclare(first, f.gc, a);
    EXPECT_EQ(copy->declaringTraits(), a);
    EXPECT_EQ(copy->entryWord(1), first->entryWord(1));
}

TEST_F(ScopeChainTest, ChainsInheritTheOuterValuesAndRetargetOnlyWhenNeeded)
{
    VTable* vtable = classVTable("A")->ivtable();
    ScopeValueType two[] = { { a, false }, { b, false } };
    ScopeTypeChain* outerShape = ScopeTypeChain::build(f.gc, a, nullptr, two, 2, nullptr, nullptr);
    // This shape has no value records of its own: it takes the two held entries of the outer shape
    // and appends c. Slots 0 and 1 of a chain with this shape are therefore inherited, and slot 2
    // is its own.
    ScopeTypeChain* innerShape = ScopeTypeChain::build(f.gc, a, outerShape, nullptr, 0, c, nullptr);
    ScopeChain* outer = ScopeChain::newChain(f.gc, vtable, poolEnv, outerShape, nullptr, core->publicNamespace());
    keep(outer);
    outer->storeValue(0, integerAtom(10));
    outer->storeValue(1, stringAtom(latin1("held")));
    ScopeChain* inner = ScopeChain::newChain(f.gc, vtable, poolEnv, innerShape, outer, core->publicNamespace());
    keep(inner);
    EXPECT_EQ(inner->size(), 3);
    EXPECT_EQ(inner->value(0), integerAtom(10));
    EXPECT_EQ(inner->value(1), outer->value(1));
    EXPECT_EQ(inner->value(2), 0u) << "empty until stored";
    inner->storeValue(2, trueAtom);
    EXPECT_EQ(inner->value(2), trueAtom);
    EXPECT_EQ(inner->defaultNamespace(), core->publicNamespace());

    EXPECT_EQ(inner->retarget(f.gc, vtable, poolEnv, outerShape), inner) << "a given shape is then ignored";
    VTable* other = classVTable("B")->ivtable();
    // A null shape asks the chain to redeclare its own shape for the traits of the new VTable. The
    // stored values and the default namespace go along to the new chain.
    ScopeChain* moved = inner->retarget(f.gc, other, poolEnv, nullptr);
    EXPECT_NE(moved, inner);
    EXPECT_EQ(moved->vtable(), other);
    EXPECT_EQ(moved->typeChain()->declaringTraits(), b) << "the shape redeclared for the VTable's traits";
    EXPECT_EQ(moved->value(2), trueAtom);
    EXPECT_EQ(moved->defaultNamespace(), inner->defaultNamespace());

    // Held values survive collections through the chain.
    String* text = atomString(outer->value(1));
    // The local pointer does not count as a reference in this collection, so the string lives on
    // through slot 1 of the chain.
    f.collectWithoutStack();
    EXPECT_EQ(textOf(text), "held");
}

TEST_F(ScopeChainTest, CallStackNodesLinkInDepthOrder)
{
    MethodEnv* env = classVTable("A")->ivtable()->init();
    {
        // The braces matter: a linked node takes itself off the core's call stack when its scope
        // ends, and the checks after each block look at what is left.
        CallStackNode outer;
        outer.linkMethodFrame(env, nullptr, nullptr, nullptr);
        EXPECT_EQ(outer.depth(), 1);
        EXPECT_EQ(core->callStack(), &outer);
        EXPECT_EQ(outer.info(), env->method());
        {
            CallStackNode inner;
            int32_t offset = 4;
            inner.linkMethodFrame(env, nullptr, nullptr, &offset);
            EXPECT_EQ(inner.depth(), 2);
            EXPECT_EQ(inner.next(), &outer);
            EXPECT_EQ(*inner.codeOffset(), 4);
            EXPECT_EQ(inner.leadingWord(0) | inner.leadingWord(1), 0u);
        }
        EXPECT_EQ(core->callStack(), &outer);
        {
            CallStackNode preparing;
            // This node knows its method but is not on the chain, so it has depth 0 and no core.
            // Its destructor must not pop the outer node.
            preparing.prepareUnlinked(env->method());
            EXPECT_EQ(preparing.depth(), 0);
            EXPECT_EQ(preparing.core(), nullptr);
        }
        EXPECT_EQ(core->callStack(), &outer) << "an unlinked node leaves the chain alone";
    }
    EXPECT_EQ(core->callStack(), nullptr);
}

TEST_F(ScopeChainTest, CatchTablesAreTracedInSlicesOf500)
{
    CatchTable* table = CatchTable::create(f.gc, 1001);
    keep(table);
    // With 1001 handlers the slices cover 0 to 499, 500 to 999 and 1000 alone, so this handler
    // lies in the third. gcTrace answers true while another slice follows: true for slices 0 and
    // 1, false for 2 and for an index past the end.
    table->setHandler(1000, a, b, 30, 10, 20);
    EXPECT_EQ(table->count(), 1001);
    EXPECT_EQ(table->handler(1000).target, 30);
    EXPECT_EQ(table->handler(0).type, nullptr) << "zero-filled";
    EXPECT_TRUE(table->gcTrace(f.gc, 0));
    EXPECT_TRUE(table->gcTrace(f.gc, 1));
    EXPECT_FALSE(table->gcTrace(f.gc, 2));
    EXPECT_FALSE(table->gcTrace(f.gc, 3));
    f.collectWithoutStack(); // clears the marks made above
    EXPECT_EQ(table->handler(1000).type, a);
}

} // namespace
} // namespace mvmplus::test
