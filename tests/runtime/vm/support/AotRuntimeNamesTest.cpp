/*
 * Covers property access where the name or the namespace is supplied as a value at run time. Each
 * test builds a multiname with one part left open, and the helper completes it from the key before
 * the ordinary lookup. Reading results back through fixed names shows that both routes reach the
 * same property.
 */
#include "runtime/vm/support/AotRuntimeNames.h"

#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/support/AotPropertyAccess.h"
#include "tests/runtime/vm/support/SupportTestSupport.h"

namespace mvmplus::test {
namespace {

class AotRuntimeNamesTest : public CompiledSupportTest {
protected:
    // A public name whose name part comes at run time.
    Multiname runtimeNameTemplate()
    {
        // The name part is null until a key fills it, and the flag tells the helpers to expect
        // one. Or-ing the flag in keeps those the constructor set.
        Multiname name(core->builtinPool()->publicNamespace(), nullptr);
        name.setFlags(name.flags() | Multiname::kRuntimeName);
        return name;
    }
};

TEST_F(AotRuntimeNamesTest, KeysBecomeTheirTextAsNames)
{
    BaseObject* object = newPlainObject();
    Multiname name = runtimeNameTemplate();
    aotSetPropertyRuntimeName(callerFrame(), &name, integerAtom(5), object->toAtom(), string("five"));
    aotInitPropertyRuntimeName(callerFrame(), &name, string("word"), object->toAtom(), string("text"));
    Multiname five = publicName("5");
    EXPECT_EQ(aotGetProperty(callerFrame(), &five, object->toAtom()), string("five"));
    // The integer 5 and the number 5.0 both become the name "5", so the value stored under one key
    // is found by the other.
    EXPECT_EQ(aotGetPropertyRuntimeName(callerFrame(), &name, numberAtom(core, 5.0), object->toAtom()), string("five"));
    EXPECT_EQ(aotGetPropertyRuntimeName(callerFrame(), &name, string("word"), object->toAtom()), string("text"));
    // One template serves many calls with different keys, so a helper must not write the completed
    // name back into it.
    EXPECT_TRUE(name.isRuntimeName()) << "the template stays as it was";

    BaseObject* probe = newProbe();
    EXPECT_EQ(aotGetPropertyRuntimeName(callerFrame(), &name, string("g"), probe->toAtom()), integerAtom(7))
        << "bindings are found by the completed name";
    EXPECT_EQ(raised([&] { aotGetPropertyRuntimeName(callerFrame(), &name, string("x"), undefinedAtom); }),
        std::make_pair(1010, uint32_t(kClassTypeError)));
}

TEST_F(AotRuntimeNamesTest, DeleteRemovesDynamicPropertiesButNotFixedOnes)
{
    Multiname name = runtimeNameTemplate();
    BaseObject* object = newPlainObject();
    aotSetPropertyRuntimeName(callerFrame(), &name, string("gone"), object->toAtom(), integerAtom(1));
    EXPECT_TRUE(aotDeletePropertyRuntimeName(callerFrame(), &name, string("gone"), object->toAtom()));
    // This asks the object itself, so the check does not depend on the runtime-name helpers.
    EXPECT_FALSE(object->hasAtomProperty(string("gone")));

    BaseObject* probe = newProbe();
    // "v" is a declared variable and "m" a method. Deleting either answers false and raises
    // nothing.
    EXPECT_FALSE(aotDeletePropertyRuntimeName(callerFrame(), &name, string("v"), probe->toAtom()));
    EXPECT_FALSE(aotDeletePropertyRuntimeName(callerFrame(), &name, string("m"), probe->toAtom()));

    // Delete raises 1120 for a null receiver as well as for a primitive, where a read of null
    // would raise 1009.
    auto cannotDelete = std::make_pair(1120, uint32_t(kClassReferenceError));
    EXPECT_EQ(
        raised([&] { aotDeletePropertyRuntimeName(callerFrame(), &name, string("x"), integerAtom(3)); }), cannotDelete);
    EXPECT_EQ(
        raised([&] { aotDeletePropertyRuntimeName(callerFrame(), &name, string("x"), nullObjectAtom); }), cannotDelete);
}

TEST_F(AotRuntimeNamesTest, RuntimeNamespaceMustBeANamespace)
{
    BaseObject* probe = newProbe();
    // Here the name "g" is fixed and the namespace is the open part.
    Multiname name(core->builtinPool()->publicNamespace(), core->internConstantString("g"));
    name.setFlags(name.flags() | Multiname::kRuntimeNamespace);
    Atom ns = namespaceAtom(core->builtinPool()->publicNamespace());
    EXPECT_EQ(aotGetPropertyRuntimeNamespace(callerFrame(), &name, ns, probe->toAtom()), integerAtom(7));
    // A string is not turned into a namespace, even though it could serve as a uri, and raises
    // 1080.
    EXPECT_EQ(raised([&] { aotGetPropertyRuntimeNamespace(callerFrame(), &name, string("uri"), probe->toAtom()); }),
        std::make_pair(1080, uint32_t(kClassTypeError)));
}

} // namespace
} // namespace mvmplus::test
