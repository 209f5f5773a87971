/*
 * Tests which object on the scope stack a name resolves to. The lookup answers the holder of the
 * name and not its value, with the global object as the fallback. Results differ by whether the
 * search is strict, whether the name is an attribute, and whether a stack entry counts as a
 * with-scope.
 */
#include "runtime/vm/support/AotScopeLookup.h"

#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/support/AotPropertyAccess.h"
#include "tests/runtime/vm/support/SupportTestSupport.h"

namespace mvmplus::test {
namespace {

// The library script's body: its scope stack holds the global object at the bottom, and its
// captured scope is empty.
class AotScopeLookupTest : public CompiledSupportTest {
protected:
    // withBase is the stack index at which with-scopes begin, and -1 means there are none. With {
    // global, object } and a base of 1, only the object is a with-scope.
    Atom find(const char* text, std::vector<Atom> stack, int32_t withBase = -1, bool strict = false)
    {
        Multiname name = publicName(text);
        return findProperty(callerEnv(), callerEnv()->scope(), stack.data(), static_cast<int32_t>(stack.size()), &name,
            strict, withBase);
    }
};

TEST_F(AotScopeLookupTest, NameFoundNowhereIsTheGlobalObjectUnlessStrict)
{
    Atom globalAtom = global()->toAtom();
    EXPECT_EQ(find("definedNowhere", { globalAtom }), globalAtom);
    EXPECT_EQ(raised([&] { find("definedNowhere", { globalAtom }, -1, true); }),
        std::make_pair(1065, uint32_t(kClassReferenceError)));
    Multiname probeClass = publicName("Probe");
    Atom stack[1] = { globalAtom };
    EXPECT_EQ(aotFindPropStrict(callerFrame(), &probeClass, callerEnv(), -1, 1, stack), globalAtom)
        << "a class is found in the script that defines it";

    // The last constructor argument makes this an attribute name. When it is found nowhere the
    // answer is undefined, not the global object.
    Multiname attribute(core->builtinPool()->publicNamespace(), core->internConstantString("definedNowhere"), true);
    EXPECT_EQ(findProperty(callerEnv(), callerEnv()->scope(), stack, 1, &attribute, false, -1), undefinedAtom);
}

TEST_F(AotScopeLookupTest, WithScopeThatGainsAPropertyIsFoundBeforeOuterScopes)
{
    Atom globalAtom = global()->toAtom();
    BaseObject* withObject = newPlainObject();
    // The with-object has no "Probe" yet, so the search goes on to the global object. The same
    // search must change its answer once the property is added, so the first result cannot be kept
    // for later.
    EXPECT_EQ(find("Probe", { globalAtom, withObject->toAtom() }, 1), globalAtom);
    Multiname probeName = publicName("Probe");
    aotSetProperty(callerFrame(), &probeName, withObject->toAtom(), integerAtom(1));
    EXPECT_EQ(find("Probe", { globalAtom, withObject->toAtom() }, 1), withObject->toAtom());

    // Stack entries that are not with-scopes answer by their types' bindings only.
    BaseObject* probe = newProbe();
    // "v" is declared by Probe's type, so a plain stack entry can answer for it.
    EXPECT_EQ(find("v", { globalAtom, probe->toAtom() }), probe->toAtom());
    EXPECT_EQ(find("Probe", { globalAtom, withObject->toAtom() }), globalAtom)
        << "a plain stack entry's dynamic properties are not searched";
}

} // namespace
} // namespace mvmplus::test
