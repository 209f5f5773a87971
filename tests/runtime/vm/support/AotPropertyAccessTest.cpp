/*
 * Checks reads, writes, calls and construction on receivers whose type is known only at run time.
 * Names are resolved against declared bindings as well as dynamic properties, and numeric indexes
 * of signed, unsigned and double form must agree with the property of the same decimal name. The
 * remaining cases pin down the error id and class raised for null, undefined, primitive and
 * uncallable operands.
 */
#include "runtime/vm/support/AotPropertyAccess.h"

#include "runtime/vm/base/String.h"
#include "tests/runtime/vm/support/SupportTestSupport.h"

namespace mvmplus::test {
namespace {

using AotPropertyAccessTest = CompiledSupportTest;

TEST_F(AotPropertyAccessTest, LateBoundAccessReachesDynamicPropertiesAndBindings)
{
    BaseObject* object = newPlainObject();
    Multiname colour = publicName("colour");
    aotSetProperty(callerFrame(), &colour, object->toAtom(), string("red"));
    // string() interns its text, so equal texts give equal atoms and can be compared directly.
    EXPECT_EQ(aotGetProperty(callerFrame(), &colour, object->toAtom()), string("red"));

    BaseObject* probe = newProbe();
    Multiname variable = publicName("v");
    aotSetProperty(callerFrame(), &variable, probe->toAtom(), integerAtom(5));
    EXPECT_EQ(aotGetProperty(callerFrame(), &variable, probe->toAtom()), integerAtom(5));
    Multiname getter = publicName("g");
    // Reading "g" runs a getter, and the 7 is its result.
    EXPECT_EQ(aotGetProperty(callerFrame(), &getter, probe->toAtom()), integerAtom(7));

    // A constant is written only by the initialiser of the type that declares it.
    Multiname constant = publicName("c");
    // The calling frame belongs to the library script, not to Probe's initialiser, so the write is
    // refused with 1074.
    EXPECT_EQ(raised([&] { aotInitProperty(callerFrame(), &constant, probe->toAtom(), integerAtom(1)); }),
        std::make_pair(1074, uint32_t(kClassReferenceError)));
    // A frame for Probe's own instance initialiser makes the same write legal, so the permission
    // comes from the frame passed in and not from the receiver.
    MethodFrame initializerFrame(core, classNamed("Probe")->ivtable()->init());
    aotInitProperty(&initializerFrame, &constant, probe->toAtom(), integerAtom(1));
    EXPECT_EQ(aotGetProperty(&initializerFrame, &constant, probe->toAtom()), integerAtom(1));
}

TEST_F(AotPropertyAccessTest, NullAndUndefinedReceiversRaise1009And1010)
{
    Multiname name = publicName("anything");
    // For calls the receiver travels as argv[0], so this null is the receiver that aotCallProperty
    // rejects.
    Atom argv[1] = { nullObjectAtom };
    const std::pair<int32_t, uint32_t> nullError { 1009, kClassTypeError };
    const std::pair<int32_t, uint32_t> undefinedError { 1010, kClassTypeError };
    EXPECT_EQ(raised([&] { aotGetProperty(callerFrame(), &name, nullObjectAtom); }), nullError);
    EXPECT_EQ(raised([&] { aotSetProperty(callerFrame(), &name, undefinedAtom, integerAtom(1)); }), undefinedError);
    EXPECT_EQ(raised([&] { aotCallProperty(callerFrame(), &name, 1, argv); }), nullError);
    EXPECT_EQ(raised([&] { aotGetPropertyUint(callerFrame(), undefinedAtom, 0); }), undefinedError);
    // Indexed setters take the index before the receiver, while the indexed getters take the
    // receiver first.
    EXPECT_EQ(raised([&] { aotSetPropertyInt(callerFrame(), 0, nullObjectAtom, integerAtom(1)); }), nullError);
}

TEST_F(AotPropertyAccessTest, CallsCountTheReceiverInArgc)
{
    BaseObject* probe = newProbe();
    Multiname method = publicName("m");
    // An argc of 2 means the receiver plus one argument, the integer 3.
    Atom argv[2] = { probe->toAtom(), integerAtom(3) };
    EXPECT_EQ(aotCallProperty(callerFrame(), &method, 2, argv), probe->toAtom()) << "the body answers its receiver";

    // Construction also counts a receiver word, so argc 1 passes no arguments. The null only fills
    // the place of the object still to be made and raises nothing.
    Atom constructArgv[1] = { nullObjectAtom };
    Atom made = aotConstruct(callerFrame(), classNamed("Probe")->toAtom(), 1, constructArgv);
    EXPECT_TRUE(classNamed("Probe")->isInstance(made));

    // A value that is no class raises 1007 when constructed, and one that is no function raises
    // 1006 when called. Both are TypeErrors.
    EXPECT_EQ(raised([&] { aotConstruct(callerFrame(), integerAtom(1), 1, constructArgv); }),
        std::make_pair(1007, uint32_t(kClassTypeError)));
    EXPECT_EQ(raised([&] { aotCallValue(callerFrame(), string("f"), 1, constructArgv); }),
        std::make_pair(1006, uint32_t(kClassTypeError)));
}

TEST_F(AotPropertyAccessTest, IndexesThatAreNotArrayIndexesReadByTheirDecimalNames)
{
    BaseObject* object = newPlainObject();
    Atom receiver = object->toAtom();
    // Neither 1.5 nor -1 can be an array index, so each access has to fall back to the property
    // named by the number's decimal text.
    Multiname fraction = publicName("1.5");
    Multiname negative = publicName("-1");
    aotSetProperty(callerFrame(), &fraction, receiver, string("fraction"));
    aotSetProperty(callerFrame(), &negative, receiver, string("negative"));
    EXPECT_EQ(aotGetPropertyDouble(callerFrame(), receiver, 1.5), string("fraction"));
    EXPECT_EQ(aotGetPropertyInt(callerFrame(), receiver, -1), string("negative"));
    // The double -1.0 must give the name "-1", not "-1.0", to meet the property the int read
    // found. The object variants take the index first and an object pointer instead of an atom.
    EXPECT_EQ(aotGetObjectPropertyDouble(callerFrame(), -1.0, object), string("negative"));

    // Integral indexes of every width reach the same property.
    aotSetPropertyDouble(callerFrame(), 2.0, receiver, string("two"));
    // The value was stored under the double 2.0. The unsigned, signed and by-name reads must all
    // find that one property.
    EXPECT_EQ(aotGetPropertyUint(callerFrame(), receiver, 2), string("two"));
    EXPECT_EQ(aotGetObjectPropertyInt(callerFrame(), 2, object), string("two"));
    Multiname two = publicName("2");
    EXPECT_EQ(aotGetProperty(callerFrame(), &two, receiver), string("two"));
    aotSetObjectPropertyUint(callerFrame(), 3, object, string("three"));
    EXPECT_EQ(aotGetPropertyDouble(callerFrame(), receiver, 3.0), string("three"));
}

TEST_F(AotPropertyAccessTest, IndexedAccessOnPrimitivesReadsThePrototypeAndNeverWrites)
{
    // Writing to a primitive raises 1056 for each kind of index: the plain index 0, the fraction
    // 0.5 and the negative -2, on a string, an integer and a boolean.
    auto error = std::make_pair(1056, uint32_t(kClassReferenceError));
    EXPECT_EQ(raised([&] { aotSetPropertyUint(callerFrame(), 0, string("text"), integerAtom(1)); }), error);
    EXPECT_EQ(raised([&] { aotSetPropertyDouble(callerFrame(), 0.5, integerAtom(4), integerAtom(1)); }), error);
    EXPECT_EQ(raised([&] { aotSetPropertyInt(callerFrame(), -2, trueAtom, integerAtom(1)); }), error);

    // Reads on primitives look along their class's prototype chain.
    Multiname zero = publicName("0");
    aotSetProperty(callerFrame(), &zero, classNamed("String")->prototype()->toAtom(), string("from the prototype"));
    // Indexing a string does not pick out a character: "text" at 0 answers the prototype's
    // property "0", not "t".
    EXPECT_EQ(aotGetPropertyUint(callerFrame(), string("text"), 0), string("from the prototype"));
    EXPECT_EQ(aotGetPropertyDouble(callerFrame(), string("text"), 0.0), string("from the prototype"));
    // Index 1 lies within the four characters of "text", yet the prototype chain has no "1", so
    // the read raises 1069.
    EXPECT_EQ(raised([&] { aotGetPropertyInt(callerFrame(), string("text"), 1); }),
        std::make_pair(1069, uint32_t(kClassReferenceError)));
}

} // namespace
} // namespace mvmplus::test
