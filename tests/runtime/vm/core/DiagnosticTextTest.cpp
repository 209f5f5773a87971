/*
 * Pins down the text the core produces for diagnostics: atoms, objects, multinames, namespaces and
 * numbered error messages. The expected strings are compared exactly, because quoting, separators
 * and number formats are part of the result. Error messages depend on state: without a debugger
 * they shrink to their number, so one test attaches a silent debugger midway and compares both
 * forms. The last test swaps in a host with its own templates to show that formatting builds on
 * the virtual errorMessage.
 */
#include "runtime/vm/core/DiagnosticText.h"

#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/VmDebugger.h"
#include "tests/runtime/vm/core/CoreTestSupport.h"

#include <charconv>
#include <limits>

namespace mvmplus::test {

namespace {

class DiagnosticTextTest : public CoreTest {
protected:
    // The core only tests whether a debugger is attached; this stands in for one.
    void attachDebugger() { core->setDebugger(&m_debugger); }
    Namespace* namespaceOf(const char* uri, Namespace::Kind kind = Namespace::kPublic)
    {
        return core->internNamespace(Namespace::create(f.gc, undefinedAtom, core->internStringLatin1(uri), kind, 0));
    }

private:
    struct SilentDebugger final : VmDebugger {
        bool reportException(Exception*, bool) override { return false; }
        void processAbc(PoolObject*, CodeBuffer*, const char*) override { }
    } m_debugger;
};

TEST_F(DiagnosticTextTest, AtomsReadAsInMessages)
{
    struct Case {
        Atom atom;
        const char* text;
    };
    // The typed nulls all read the same. Strings get surrounding quotes but no escaping of inner
    // ones, so an empty string still shows two quotes while an empty namespace shows nothing.
    // Doubles follow script number formatting, where 1e21 is the first power of ten written with
    // an exponent.
    const Case cases[] = {
        { nullObjectAtom, "null" },
        { nullStringAtom, "null" },
        { nullNamespaceAtom, "null" },
        { undefinedAtom, "undefined" },
        { trueAtom, "true" },
        { falseAtom, "false" },
        { integerAtom(-268435456), "-268435456" },
        { allocDoubleAtom(core, 0.1), "0.1" },
        { allocDoubleAtom(core, 1e21), "1e+21" },
        { allocDoubleAtom(core, -std::numeric_limits<double>::infinity()), "-Infinity" },
        { allocDoubleAtom(core, std::numeric_limits<double>::quiet_NaN()), "NaN" },
        { str("say \"hi\""), "\"say \"hi\"\"" },
        { str(""), "\"\"" },
        { namespaceOf("http://example.com/ns")->toAtom(), "http://example.com/ns" },
        { namespaceOf("")->toAtom(), "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(core->formatAtom(c.atom)), c.text) << c.text;

    // Beyond Latin-1 the text goes through UTF-8 unchanged.
    String* snowman = core->formatAtom(stringAtom(utf16(u"\u2603")));
    // Two quotes and one character make 3; UTF-8 bytes left undecoded would make 5. The character
    // is checked by its code because textOf narrows each one to a char.
    ASSERT_EQ(snowman->length(), 3);
    EXPECT_EQ(snowman->charCodeAtUnchecked(1), 0x2603);
}

TEST_F(DiagnosticTextTest, ObjectsReadAsTheirTypeAndAddress)
{
    Atom object = newObject(undefinedAtom, newTraits(BuiltinType::Object));
    char digits[32];
    // to_chars writes lowercase digits without prefix or padding, so only the case has to be
    // changed to match the expected address.
    char* end = std::to_chars(digits, digits + sizeof digits, reinterpret_cast<uintptr_t>(atomPointer(object)), 16).ptr;
    std::string address(digits, end);
    for (char& c : address)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // newTraits gives the traits no name, and the type part then reads "{}".
    EXPECT_EQ(textOf(core->formatAtom(object)), "{}@" + address);
}

TEST_F(DiagnosticTextTest, MultinamesReadInTheirFullForm)
{
    // A null multiname is allowed and yields the core's own empty string, compared here by
    // pointer.
    EXPECT_EQ(core->formatMultiname(nullptr), core->emptyString());
    String* name = core->internStringLatin1("size");
    Multiname qualified(namespaceOf("tapestry.display"), name);
    EXPECT_EQ(textOf(core->formatMultiname(&qualified)), "tapestry.display::size");
    // The third argument marks an attribute, which adds the "@". With an empty namespace the "::"
    // is dropped as well.
    Multiname attribute(namespaceOf(""), name, true);
    EXPECT_EQ(textOf(core->formatMultiname(&attribute)), "@size");
    std::string namespaceText;
    // The function appends without clearing or separating, so "null" and "urn:a" run together.
    appendNamespaceText(namespaceText, nullptr);
    appendNamespaceText(namespaceText, namespaceOf("urn:a"));
    EXPECT_EQ(namespaceText, "nullurn:a");
}

TEST_F(DiagnosticTextTest, ErrorMessagesCarryTheirTemplateOnlyWithADebugger)
{
    // Without a debugger the arguments are dropped too, not just the template.
    EXPECT_EQ(textOf(core->errorMessage(1009)), "Error #1009");
    EXPECT_EQ(textOf(core->formatErrorMessage(1006, latin1("foo"))), "Error #1006");
    attachDebugger();
    EXPECT_EQ(textOf(core->errorMessage(1009)),
        "Error #1009: Cannot access a property or method of a null object reference.");
    // An id without a template falls back to the bare number even with a debugger attached.
    EXPECT_EQ(textOf(core->errorMessage(999)), "Error #999");
    EXPECT_EQ(textOf(core->formatErrorMessage(1006, latin1("foo"))), "Error #1006: foo is not a function.");
    // Absent arguments leave nothing; arguments are not filled in again.
    EXPECT_EQ(textOf(core->formatErrorMessage(1063, latin1("%2"), nullptr, latin1("3"))),
        "Error #1063: Argument count mismatch on %2. Expected , got 3.");
    String* wide = core->formatErrorMessage(1006, utf16(u"\u00fc\u2603"));
    // "Error #1006: " takes 13 characters, so the argument starts at index 13. One of its
    // characters fits Latin-1 and the other does not; both must survive.
    EXPECT_EQ(wide->charCodeAtUnchecked(13), 0xfc);
    EXPECT_EQ(wide->charCodeAtUnchecked(14), 0x2603);
}

// A host whose messages are the bare templates, and which has none for some ids.
class TemplateCore : public TestMvmCore {
public:
    using TestMvmCore::TestMvmCore;
    String* errorMessage(int32_t id) override
    {
        // Null stands for an id this host has no message for.
        return id == 1006 ? newStringLatin1("%1 is not a function.") : nullptr;
    }
};

TEST(DiagnosticText, FormatErrorMessageFillsTheHostsMessage)
{
    tbgc::test::GCFixture f;
    TemplateCore* core = new TemplateCore(f.gc);
    // No debugger is attached, yet the argument is filled in, because formatErrorMessage works on
    // whatever text errorMessage returns.
    String* message = core->formatErrorMessage(1006, core->newStringLatin1("foo"));
    EXPECT_TRUE(message->equalsLatin1("foo is not a function."));
    // A null message from the host becomes the empty string, not a null pointer or the bare
    // number.
    EXPECT_EQ(core->formatErrorMessage(1009), core->emptyString());
    // The core lives on the fixture's heap, so it is deleted before f goes out of scope.
    delete core;
}

} // namespace

} // namespace mvmplus::test
