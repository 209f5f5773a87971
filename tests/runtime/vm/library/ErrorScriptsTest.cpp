// The error script run to its end on first lookup, and the scripted members of Error and its
// subclasses: construction, toString, errorID and throwError.

#include "generated/builtin/BuiltinLibrary/Error.h"
#include "generated/builtin/BuiltinLibrary/Ids/ArgumentError.h"
#include "generated/builtin/BuiltinLibrary/Ids/EOFError.h"
#include "generated/builtin/BuiltinLibrary/Ids/Error.h"
#include "generated/builtin/BuiltinLibrary/Ids/IOError.h"
#include "generated/builtin/BuiltinLibrary/Ids/IllegalOperationError.h"
#include "generated/builtin/BuiltinLibrary/Ids/RangeError.h"
#include "generated/builtin/BuiltinLibrary/Ids/TypeError.h"
#include "runtime/vm/builtins/ErrorClass.h"
#include "tests/runtime/vm/library/LibraryScriptTest.h"

namespace mvmplus::builtin {
namespace {

// A core whose message of id 9999 is a template with every kind of placeholder.
class TemplateCore : public mvmplus::test::BootstrapCore {
public:
    using BootstrapCore::BootstrapCore;
    String* errorMessage(int32_t id) override
    {
        if (id == 9999)
            return newStringLatin1("Error #9999: [%1|%2|%3] [%0%7%8%9] [%6] 100%");
        return BootstrapCore::errorMessage(id);
    }
};

class ErrorScriptsTest : public test::LibraryScriptTest {
protected:
    ErrorScriptsTest()
        : LibraryScriptTest(WithCore<TemplateCore>())
    {
    }

    std::string toString(Atom error)
    {
        return textOf(compiled::Error_classInit_prototype_toString(error, frame->env()));
    }
};

// The first lookup of an error class runs the script to its end: every class initialiser, the
// names of the prototypes and Error's prototype with its not-enumerable toString.
TEST_F(ErrorScriptsTest, FirstLookupRunsTheErrorScriptToItsEnd)
{
    ClassClosure* eofError = lookUpClass(ClassNumber::EOFError);
    ASSERT_NE(eofError, nullptr);
    EXPECT_EQ(text(get(eofError->prototype()->toAtom(), "name")), "EOFError");
    EXPECT_EQ(text(get(lookUpClass(ClassNumber::IOError)->prototype()->toAtom(), "name")), "IOError");
    EXPECT_EQ(text(get(lookUpClass(ClassNumber::TypeError)->prototype()->toAtom(), "name")), "TypeError");

    ClassClosure* error = lookUpClass(ClassNumber::Error);
    EXPECT_EQ(static_cast<ErrorClass*>(error)->m_slots.length, 1);
    BaseObject* prototype = error->prototype();
    EXPECT_EQ(text(get(prototype->toAtom(), "name")), "Error");
    EXPECT_EQ(text(get(prototype->toAtom(), "message")), "Error");
    Atom toStringName = stringAtom(core->internConstantString("toString"));
    EXPECT_TRUE(atomIsObject(prototype->getAtomProperty(toStringName)));
    EXPECT_FALSE(prototype->getAtomPropertyIsEnumerable(toStringName));
    EXPECT_EQ(toString(prototype->toAtom()), "Error: Error");
    // ToString of an error calls the function the class initialiser stored on the prototype.
    EXPECT_EQ(textOf(atomToString(core, construct(ClassNumber::TypeError, { constant("x") }))), "TypeError: x");
}

// What each constructor leaves in the instance: the message as given, the id through ToInt32, the
// name of Error's prototype overwritten by the ECMAScript-style subclasses only.
TEST_F(ErrorScriptsTest, ConstructorsFillMessageIdAndName)
{
    Atom x = constant("x");
    const struct {
        uint32_t cls;
        std::vector<Atom> arguments;
        const char* name;
        int32_t errorID;
        const char* toString;
    } cases[] = {
        { ClassNumber::Error, {}, "Error", 0, "Error" },
        { ClassNumber::TypeError, { x }, "TypeError", 0, "TypeError: x" },
        { ClassNumber::ArgumentError, { x, integerAtom(2004) }, "ArgumentError", 2004, "ArgumentError: x" },
        { ClassNumber::Error, { x, numberAtom(core, 4294967297.0) }, "Error", 1, "Error: x" },
        { ClassNumber::Error, { integerAtom(5), stringAtom(core->internConstantString("12")) }, "Error", 12,
            "Error: 5" },
        { ClassNumber::IOError, { x, integerAtom(3) }, "Error", 3, "Error: x" },
        { ClassNumber::EOFError, {}, "Error", 0, "Error" },
        { ClassNumber::IllegalOperationError, { x }, "Error", 0, "Error: x" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(textOf(instanceTraits(c.cls)->name()) + " " + c.toString);
        Atom error = construct(c.cls, c.arguments);
        ASSERT_TRUE(atomIsObject(error));
        EXPECT_EQ(atomObject(error)->traits(), instanceTraits(c.cls));
        EXPECT_EQ(text(get(error, "name")), c.name);
        EXPECT_EQ(get(error, "errorID"), integerAtom(c.errorID));
        EXPECT_EQ(toString(error), c.toString);
    }
    // The message is kept unconverted, and the IOError family converts theirs to String.
    EXPECT_EQ(get(construct(ClassNumber::Error, { integerAtom(5) }), "message"), integerAtom(5));
    EXPECT_EQ(text(get(construct(ClassNumber::IOError, { integerAtom(5) }), "message")), "5");
}

// A script that renames Error's prototype renames the errors made afterwards, subclasses of the
// IOError family included, but not the ECMAScript-style ones.
TEST_F(ErrorScriptsTest, ErrorsTakeTheNameErrorsPrototypeHasWhenMade)
{
    Atom renamed = stringAtom(core->internConstantString("Renamed"));
    toplevel->setPublicProperty(lookUpClass(ClassNumber::Error)->prototype()->toAtom(), "name", renamed);
    EXPECT_EQ(text(get(construct(ClassNumber::Error, {}), "name")), "Renamed");
    EXPECT_EQ(text(get(construct(ClassNumber::EOFError, {}), "name")), "Renamed");
    EXPECT_EQ(text(get(construct(ClassNumber::RangeError, {}), "name")), "RangeError");
}

// throwError throws an instance of the class given, with the index as its id and its message's
// placeholders replaced: %1 to %6 by the rest arguments there are, every other one by nothing.
TEST_F(ErrorScriptsTest, ThrowErrorThrowsTheClassGivenWithTheMessageOfTheIndex)
{
    ClassClosure* error = lookUpClass(ClassNumber::Error);
    const struct {
        uint32_t cls;
        uint32_t index;
        std::vector<Atom> rest;
        const char* message;
    } cases[] = {
        // Without a debugger a message has no template: nothing to replace.
        { ClassNumber::RangeError, 1005, { integerAtom(7) }, "Error #1005" },
        { ClassNumber::TypeError, 9999, { stringAtom(core->internConstantString("a")), integerAtom(2) },
            "Error #9999: [a|2|] [] [] 100%" },
        { ClassNumber::IOError, 9999,
            { integerAtom(1), integerAtom(2), integerAtom(3), undefinedAtom, nullObjectAtom, integerAtom(6),
                integerAtom(7) },
            "Error #9999: [1|2|3] [] [6] 100%" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<Atom> rest = c.rest;
        ClassClosure* type = lookUpClass(c.cls);
        Atom exception = thrown([&] {
            compiled::Error_static_throwError(static_cast<ErrorClass*>(error), type, c.index, rest.data(),
                static_cast<uint32_t>(rest.size()), frame->env());
        });
        ASSERT_TRUE(atomIsObject(exception));
        EXPECT_EQ(atomObject(exception)->traits(), instanceTraits(c.cls));
        EXPECT_EQ(text(get(exception, "message")), c.message);
        EXPECT_EQ(get(exception, "errorID"), integerAtom(static_cast<int32_t>(c.index)));
    }
}

// toString refuses a receiver that is not an Error with TypeError 1034, itself an error instance
// once the error classes are in use.
TEST_F(ErrorScriptsTest, ToStringOfANonErrorRaisesTypeError1034)
{
    useErrorClasses();
    Atom exception = thrown([&] { toString(toplevel->objectClass()->newInstance()); });
    ASSERT_TRUE(atomIsObject(exception));
    EXPECT_EQ(atomObject(exception)->traits(), instanceTraits(ClassNumber::TypeError));
    EXPECT_EQ(get(exception, "errorID"), integerAtom(1034));
    EXPECT_EQ(text(get(exception, "name")), "TypeError");
}

} // namespace
} // namespace mvmplus::builtin
