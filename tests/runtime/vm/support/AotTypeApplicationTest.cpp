/*
 * Checks applying type parameters to Vector and the operand checks of the XML operators. Finding
 * an applied vector type is a pure lookup, so the type has to be made through the pool first. The
 * XML cases pin the errors for operands of the wrong kind and where the default namespace is
 * stored.
 */
#include "runtime/vm/support/AotTypeApplication.h"

#include "runtime/vm/base/String.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/support/AotXml.h"
#include "tests/runtime/vm/support/SupportTestSupport.h"

namespace mvmplus::test {
namespace {

using AotTypeApplicationTest = CompiledSupportTest;

TEST_F(AotTypeApplicationTest, VectorTypeIsFoundOnlyOnceItWasMade)
{
    Traits* probe = classNamed("Probe")->ivtable()->traits();
    Traits* made = core->builtinPool()->resolveVectorInstanceTraits(probe, toplevel);
    ASSERT_NE(made, nullptr);
    // The lookup must answer the very traits made above, because types are compared by pointer
    // here.
    EXPECT_EQ(aotApplyVectorType(probe, made->ns()), made);
    EXPECT_TRUE(made->name()->equalsLatin1("Vector.<Probe>"));

    Traits* error = toplevel->builtinClass(kClassError)->ivtable()->traits();
    // A miss answers null and does not make the type.
    EXPECT_EQ(aotApplyVectorType(error, made->ns()), nullptr) << "Vector.<Error> was never made";

    // argv[0] is the value being applied and argv[1] its type parameter. The integer 1 takes no
    // parameters, so 1127 is raised.
    Atom argv[2] = { integerAtom(1), classNamed("Probe")->toAtom() };
    EXPECT_EQ(raised([&] { aotApplyType(callerFrame(), 2, argv); }), std::make_pair(1127, uint32_t(kClassTypeError)));
}

TEST_F(AotTypeApplicationTest, XmlOperatorsRefuseValuesThatAreNotXml)
{
    Multiname name = publicName("child");
    EXPECT_EQ(raised([&] { aotGetDescendants(callerFrame(), &name, integerAtom(1)); }),
        std::make_pair(1016, uint32_t(kClassTypeError)));
    EXPECT_EQ(raised([&] { aotCheckFilter(callerFrame(), newPlainObject()->toAtom()); }),
        std::make_pair(1123, uint32_t(kClassTypeError)));

    // The default namespace is kept on the calling frame, which is why it is read back from there.
    aotSetDefaultXmlNamespace(callerFrame(), string("tapestry:xml"));
    ASSERT_TRUE(callerFrame()->hasDefaultXmlNamespace());
    EXPECT_TRUE(callerFrame()->defaultXmlNamespace()->uri()->equalsLatin1("tapestry:xml"));
}

} // namespace
} // namespace mvmplus::test
