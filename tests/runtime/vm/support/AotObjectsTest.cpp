/*
 * Exercises the enumeration, object literal and method lookup helpers the way a compiled body
 * reaches them, with the fixture's frame or environment as the caller. Test objects get their
 * properties through the late-bound property helpers. A for-in loop is then replayed by stepping
 * one value and index pair until it runs out. Failing calls go through raised(), which turns the
 * script exception into an error id and a class number.
 */
#include "runtime/vm/support/AotObjects.h"

#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/support/AotPropertyAccess.h"
#include "tests/runtime/vm/support/SupportTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace mvmplus::test {
namespace {

class AotObjectsTest : public CompiledSupportTest {
protected:
    void setPublic(BaseObject* object, const char* name, Atom value)
    {
        Multiname multiname = publicName(name);
        aotSetProperty(callerFrame(), &multiname, object->toAtom(), value);
    }
    Atom getPublic(BaseObject* object, const char* name)
    {
        Multiname multiname = publicName(name);
        return aotGetProperty(callerFrame(), &multiname, object->toAtom());
    }
    // The names a for-in loop over the value visits, as "name=value".
    std::vector<std::string> enumerate(Atom value)
    {
        std::vector<std::string> seen;
        // An index of 0 starts the loop. hasNext2 takes both value and index by reference and
        // moves them on, so the name and the value must be read from the updated pair and not from
        // the object first passed in.
        int32_t index = 0;
        while (hasNext2(callerEnv(), value, index)) {
            seen.push_back(textOf(atomToString(core, aotNextName(callerFrame(), value, index))) + "="
                + textOf(atomToString(core, aotNextValue(callerFrame(), value, index))));
        }
        EXPECT_EQ(value, nullObjectAtom) << "the loop ends with a null object";
        EXPECT_EQ(index, 0);
        return seen;
    }
};

TEST_F(AotObjectsTest, ForInVisitsOwnPropertiesThenThePrototypeChain)
{
    BaseObject* prototype = newPlainObject();
    setPublic(prototype, "inherited", integerAtom(3));
    BaseObject* object = newPlainObject();
    object->setDelegate(prototype);
    prototype->setDelegate(toplevel->objectClass()->prototype());
    setPublic(object, "own", integerAtom(1));
    setPublic(object, "other", integerAtom(2));

    std::vector<std::string> seen = enumerate(object->toAtom());
    ASSERT_EQ(seen.size(), 3u);
    // The order among an object's own properties is left open, so only the first two entries are
    // sorted: "other=2" sorts before "own=1". The inherited entry stays out of the sort because it
    // must come last.
    std::sort(seen.begin(), seen.begin() + 2);
    EXPECT_EQ(seen, (std::vector<std::string> { "other=2", "own=1", "inherited=3" }));

    // A namespace enumerates its uri and prefix; null, undefined and negative indexes end at once.
    Namespace* ns = core->newPublicNamespace(core->internConstantString("tapestry:test"), 0, 0);
    EXPECT_EQ(enumerate(namespaceAtom(ns)), (std::vector<std::string> { "uri=tapestry:test", "prefix=undefined" }));
    EXPECT_TRUE(enumerate(undefinedAtom).empty());
    Atom unchanged = object->toAtom();
    int32_t negative = -1;
    // A negative index answers false and leaves both references alone, unlike a loop that runs
    // out, which resets them to null and 0.
    EXPECT_FALSE(hasNext2(callerEnv(), unchanged, negative));
    EXPECT_EQ(unchanged, object->toAtom());
    EXPECT_EQ(negative, -1);
}

TEST_F(AotObjectsTest, EnumerationStepsOnNullAndOutOfRangeIndexes)
{
    BaseObject* object = newPlainObject();
    // Index 0 stands before the first property, so it yields the null string and undefined instead
    // of an error.
    EXPECT_EQ(aotNextName(callerFrame(), object->toAtom(), 0), nullStringAtom);
    EXPECT_EQ(aotNextValue(callerFrame(), object->toAtom(), 0), undefinedAtom);
    EXPECT_EQ(nextIndex(callerEnv(), undefinedAtom, 0), 0);
    EXPECT_EQ(nextIndex(callerEnv(), object->toAtom(), -3), 0);
    EXPECT_EQ(raised([&] { aotNextName(callerFrame(), nullObjectAtom, 1); }),
        std::make_pair(1009, uint32_t(kClassTypeError)));
    EXPECT_EQ(raised([&] { aotNextValue(callerFrame(), undefinedAtom, 1); }),
        std::make_pair(1010, uint32_t(kClassTypeError)));
}

TEST_F(AotObjectsTest, ObjectLiteralKeepsTheFirstValueOfARepeatedName)
{
    // The literal is a flat run of name and value words, and the count passed is words, not pairs:
    // 6 for three pairs. The second "a" is dropped, so "a" stays 1 and two properties remain.
    Atom words[] = { string("a"), integerAtom(1), string("b"), integerAtom(2), string("a"), integerAtom(3) };
    BaseObject* object = aotNewObject(callerFrame(), 6, words);
    // Slot 40 lies outside slots 30 to 39, which newProbe and newPlainObject reuse in turn, so
    // later objects cannot displace this root.
    f.rooted[40] = object;
    EXPECT_EQ(object->delegate(), toplevel->objectClass()->prototype());
    EXPECT_EQ(getPublic(object, "a"), integerAtom(1));
    EXPECT_EQ(getPublic(object, "b"), integerAtom(2));
    EXPECT_EQ(enumerate(object->toAtom()).size(), 2u);

    // A name word that is no string is not converted to text but raises 1009.
    Atom badName[] = { integerAtom(1), integerAtom(2) };
    EXPECT_EQ(
        raised([&] { aotNewObject(callerFrame(), 2, badName); }), std::make_pair(1009, uint32_t(kClassTypeError)));
}

TEST_F(AotObjectsTest, MethodOfAtomTakesTheReceiversVTable)
{
    BaseObject* probe = newProbe();
    Multiname method = publicName("m");
    Binding binding = toplevel->getBinding(probe->traits(), &method);
    ASSERT_EQ(bindingKind(binding), uint32_t(kBindMethod));
    MethodEnv* env = aotMethodOfAtom(callerFrame(), bindingIndex(binding), probe->toAtom());
    EXPECT_EQ(env->method(), core->builtinPool()->getMethodInfo(probeMethod.value));
    // Undefined has no vtable to index, so the receiver raises 1010 whatever the method index is.
    EXPECT_EQ(raised([&] { aotMethodOfAtom(callerFrame(), 0, undefinedAtom); }),
        std::make_pair(1010, uint32_t(kClassTypeError)));
}

} // namespace
} // namespace mvmplus::test
