// String: its class object, class initialiser and prototype functions, its natives and its
// pattern functions, reached as the builtin library binds them.

#include "generated/builtin/BuiltinLibrary/Ids/Error.h"
#include "generated/builtin/BuiltinLibrary/Ids/Function.h"
#include "generated/builtin/BuiltinLibrary/String.h"
#include "generated/builtin/BuiltinLibraryScripts.h"
#include "runtime/vm/base/CompatibilityFlags.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/RegexEngine.h"
#include "runtime/vm/support/AotFunctions.h"
#include "tests/runtime/vm/library/TextClassesFixture.h"

#include <cmath>

namespace mvmplus::builtin::test {
namespace {

// The prototype functions are called through function objects, with the receiver in slot 0 of argv
// and argc counting just the arguments after it. The natives are called directly as C++ functions,
// with typed parameters.
class StringScriptsTest : public TextClassesTest {
protected:
    // A prototype function of String called on a receiver.
    Atom callPrototype(const char* function, Atom receiver, std::vector<Atom> arguments = {})
    {
        // The function is read from the prototype by name on each call, so the tests reach
        // whatever the class initialiser stored there. The check is non-fatal because gtest's
        // fatal assertions need a function returning void.
        Atom value = stringClass->prototype()->getAtomProperty(name(function));
        EXPECT_TRUE(atomIsObject(value)) << function;
        // The receiver takes slot 0 and is left out of the count: a call without arguments passes
        // a vector of one element and argc 0.
        arguments.insert(arguments.begin(), receiver);
        return atomObject(value)->call(static_cast<int32_t>(arguments.size() - 1), arguments.data());
    }
    // A script function whose body records its arguments and answers "-".
    Atom replacer()
    {
        // The function is built on an existing method of the builtin pool whose invoker is
        // swapped, so no block has to be loaded for it. The MethodInfo belongs to the pool:
        // anything else that runs this method in the same test also gets the recorder.
        MethodInfo* method = core->builtinPool()->getMethodInfo(MethodId::Function_classInit_prototype_toString);
        method->setInvoker([](MethodEnv*, int32_t argc, Atom* argv) {
            // argv[0] is the receiver and argc leaves it out, so the arguments are argv[1] to
            // argv[argc].
            s_calls.emplace_back(argv + 1, argv + 1 + argc);
            return stringAtom(MvmCore::currentCore()->internConstantString("-"));
        });
        // The list is static and outlives a single replace, so a test calls replacer() again
        // before each replace whose calls it counts.
        s_calls.clear();
        return aotNewFunction(frame->env(), MethodId::Function_classInit_prototype_toString, nullptr, 0, 0, nullptr)
            ->toAtom();
    }
    String* replace(const char* s, Atom pattern, Atom replacement)
    {
        // This enters at the native, below the prototype function, so the pattern and replacement
        // arrive as the test made them.
        return native::String_static__replace(stringClass, latin1(s), pattern, replacement);
    }

    // One entry per call of the replacer, receiver excluded. It is static because the recording
    // lambda captures nothing and can reach no fixture instance.
    static inline std::vector<std::vector<Atom>> s_calls;
};

TEST_F(StringScriptsTest, ClassObjectServesStringsAndConvertsItsArgument)
{
    EXPECT_EQ(toplevel->builtinClass(kClassString), stringClass);
    EXPECT_EQ(toplevel->prototypeOfAtom(str("x")), stringClass->prototype());
    EXPECT_EQ(stringClass->prototype()->delegate(), toplevel->objectClass()->prototype());
    // No argument and an explicit undefined differ: the first gives an empty string, the second
    // the text "undefined". Arguments after the first are ignored.
    const struct {
        std::vector<Atom> arguments;
        const char* result;
    } cases[] = {
        { {}, "" },
        { { integerAtom(12) }, "12" },
        { { nullObjectAtom }, "null" },
        { { undefinedAtom, str("ignored") }, "undefined" },
    };
    for (const auto& c : cases) {
        std::vector<Atom> argv = c.arguments;
        // Slot 0 is the receiver, filled with null here. argc comes from the row's own list, so it
        // does not count this slot.
        argv.insert(argv.begin(), nullObjectAtom);
        auto argc = static_cast<int32_t>(c.arguments.size());
        EXPECT_EQ(text(stringClass->construct(argc, argv.data())), c.result);
        EXPECT_EQ(text(stringClass->call(argc, argv.data())), c.result);
    }
}

TEST_F(StringScriptsTest, ClassInitialiserPutsItsFunctionsOnThePrototypeAndHidesThem)
{
    EXPECT_EQ(stringClass->m_slots.length, 1);
    BaseObject* prototype = stringClass->prototype();
    for (const char* function : { "indexOf", "lastIndexOf", "charAt", "charCodeAt", "concat", "localeCompare", "match",
             "replace", "search", "slice", "split", "substring", "substr", "toLowerCase", "toLocaleLowerCase",
             "toUpperCase", "toLocaleUpperCase", "toString", "valueOf" }) {
        Atom value = prototype->getAtomProperty(name(function));
        EXPECT_TRUE(atomIsObject(value) && toplevel->isFunctionObject(atomObject(value))) << function;
    }
    // Atoms are compared, so each locale variant must be the very same function object as its
    // plain counterpart, not merely one that behaves alike.
    EXPECT_EQ(prototype->getAtomProperty(name("toLowerCase")), prototype->getAtomProperty(name("toLocaleLowerCase")));
    EXPECT_EQ(prototype->getAtomProperty(name("toUpperCase")), prototype->getAtomProperty(name("toLocaleUpperCase")));
    // This checks which object was recorded for hiding; the prototype's properties are not
    // enumerated.
    EXPECT_EQ(s_dontEnumArgument, prototype->toAtom());

    Atom fromCharCode = stringClass->getAtomProperty(name("fromCharCode"));
    ASSERT_TRUE(atomIsObject(fromCharCode));
    // 104 is "h", 0x10069 keeps its low 16 bits 0x69, "i", and the string "33" converts to 33,
    // "!". The call below passes argc 3 because slot 0 is the receiver.
    Atom argv[4] = { stringClass->toAtom(), integerAtom(104), integerAtom(0x10069), str("33") };
    EXPECT_EQ(text(atomObject(fromCharCode)->call(3, argv)), "hi!") << "the low 16 bits of each code";
}

TEST_F(StringScriptsTest, PrototypeFunctionsConvertTheirReceiverAndDefaults)
{
    EXPECT_EQ(callPrototype("indexOf", str("an undefined value")), integerAtom(3)) << "searches the text undefined";
    // The number 1234 becomes the text "1234", whose unit at index 2 is "3".
    EXPECT_EQ(text(callPrototype("charAt", integerAtom(1234), { integerAtom(2) })), "3");
    EXPECT_EQ(text(callPrototype("toUpperCase", trueAtom)), "TRUE");
    EXPECT_EQ(
        text(callPrototype("concat", str("a"), { nullObjectAtom, undefinedAtom, integerAtom(1) })), "anullundefined1");
    // The start -3 counts from the end, 6 - 3 = 3, and with no length given the cut runs to the
    // end of the text.
    EXPECT_EQ(text(callPrototype("substr", str("abcdef"), { integerAtom(-3) })), "def");

    auto pieces = [&](Atom limit) {
        Atom result = callPrototype("split", str("a,b,c"), { str(","), limit });
        return joined(static_cast<ArrayObject*>(atomObject(result)));
    };
    EXPECT_EQ(pieces(nullObjectAtom), "a|b|c") << "a null limit is no limit";
    EXPECT_EQ(pieces(undefinedAtom), "a|b|c");
    // Zero is a real limit and gives no pieces. This is why null needs a case of its own:
    // converted to a number it would be 0 and empty the result as well.
    EXPECT_EQ(pieces(integerAtom(0)), "");
    EXPECT_EQ(pieces(integerAtom(2)), "a|b");
}

// Other receivers are refused through Error.throwError (here a stand-in that records what it is
// asked to raise).
TEST_F(StringScriptsTest, ToStringAndValueOfAcceptOnlyStringsAndThePrototype)
{
    PoolObject* pool = core->builtinPool();
    // Error's own class initialiser is replaced before anything in this test calls throwError, so
    // it contributes nothing to what is recorded.
    pool->getClassTraits(ClassNumber::Error)->init()->setInvoker([](MethodEnv*, int32_t, Atom*) {
        return undefinedAtom;
    });
    static std::vector<Atom> s_thrown;
    pool->getMethodInfo(MethodId::Error_static_throwError)->setInvoker([](MethodEnv*, int32_t argc, Atom* argv) {
        s_thrown.assign(argv + 1, argv + 1 + argc);
        return undefinedAtom;
    });
    for (const char* function : { "toString", "valueOf" }) {
        SCOPED_TRACE(function);
        // The prototype is not a string value, yet it is accepted as a receiver and reads as empty
        // text.
        EXPECT_EQ(text(callPrototype(function, stringClass->prototype()->toAtom())), "");
        EXPECT_EQ(text(callPrototype(function, str("s"))), "s");
        s_thrown.clear();
        EXPECT_EQ(raised([&] { callPrototype(function, integerAtom(5)); }), std::make_pair(1004, ErrorKind::TypeError));
        // The receiver is not recorded, which leaves the error class, the error id and the name of
        // the refusing function, in that order.
        ASSERT_EQ(s_thrown.size(), 3u);
        EXPECT_EQ(s_thrown[0], toplevel->builtinClass(kClassTypeError)->toAtom());
        EXPECT_EQ(s_thrown[1], integerAtom(1004));
        EXPECT_EQ(text(s_thrown[2]), "String.prototype." + std::string(function));
    }
}

TEST_F(StringScriptsTest, PositionNativesClampAndConvert)
{
    String* s = latin1("abcabc");
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // A start below 0 counts as 0, and one past the end counts as the length 6. Nothing but an
    // empty search text can be found there, hence -1 for "c" and 6 for "" below.
    EXPECT_EQ(native::String_indexOf(s, latin1("c"), -5), 2);
    EXPECT_EQ(native::String_indexOf(s, latin1("c"), 99), -1);
    EXPECT_EQ(native::String_indexOf(s, latin1(""), 99), 6);
    // A null search text finds nothing; it is not turned into the text "null".
    EXPECT_EQ(native::String_indexOf(s, nullptr, 0), -1);
    // Here a negative start is not raised to 0 as in indexOf, so index 0 is not tried.
    EXPECT_EQ(native::String_lastIndexOf(s, latin1("a"), -1), -1) << "even though the text starts with it";
    EXPECT_EQ(native::String_lastIndexOf(s, latin1("a"), nan), 3) << "NaN searches from the end";
    // 2.9 is cut to 2, and searching backwards from there passes "c" and "b" to reach the "a" at
    // 0.
    EXPECT_EQ(native::String_lastIndexOf(s, latin1("a"), 2.9), 0);
    // Fractions are cut towards zero before the range check: -0.5 becomes index 0, while -1 stays
    // outside and gives an empty string.
    EXPECT_EQ(text(native::String_charAt(s, -0.5)), "a");
    EXPECT_EQ(text(native::String_charAt(s, -1)), "");
    EXPECT_EQ(text(native::String_charAt(s, 6)), "");
    EXPECT_EQ(native::String_charAt(s, 1), core->charString('b')) << "the core's shared one-unit string";
    EXPECT_EQ(native::String_charCodeAt(s, nan), 'a');
    EXPECT_TRUE(std::isnan(native::String_charCodeAt(s, 6)));

    String* t = latin1("abcdef");
    // substring swaps its ends when they are reversed, so 4, 1 gives units 1 to 3, "bcd"; slice
    // does not, so 3, 1 is empty. The substr row 1, 2147483647 has a start plus length beyond the
    // int32 range and must still give the rest of the text. In the last row NaN counts as 0 and -4
    // as 6 - 4 = 2, giving "ab".
    const struct {
        String* (*cut)(String*, double, double);
        double a, b;
        const char* result;
    } cases[] = {
        { native::String_substr, -3, 2, "de" },
        { native::String_substr, 2, -1, "" },
        { native::String_substr, 1, 2147483647, "bcdef" },
        { native::String_substr, 1, INFINITY, "bcdef" },
        { native::String_substring, 4, 1, "bcd" },
        { native::String_substring, -2, nan, "" },
        { native::String_substring, 2, 1e20, "cdef" },
        { native::String_slice, -2, 2147483647, "ef" },
        { native::String_slice, 3, 1, "" },
        { native::String_slice, nan, -4, "ab" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(c.cut(t, c.a, c.b)), c.result) << c.a << ", " << c.b;
    // The length -1 puts the end at 4 - 1 = 3, before the start, so nothing is cut.
    EXPECT_EQ(text(native::String__substr(t, 4, -1)), "");
    EXPECT_EQ(text(native::String__substring(t, 5, 2)), "cde");
}

TEST_F(StringScriptsTest, PositionNativesOnLongerAndWiderTexts)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    String* s = latin1("abcab");
    String* ab = latin1("ab");
    EXPECT_EQ(native::String_indexOf(s, ab, 1.9), 3);
    EXPECT_EQ(native::String_indexOf(s, ab, nan), 0);
    // 1e10 does not fit an int32, so it has to be clamped to the length 5 as a double, before any
    // conversion.
    EXPECT_EQ(native::String_indexOf(s, core->emptyString(), 1e10), 5);
    EXPECT_EQ(native::String__indexOf(s, ab, 1), 3);
    EXPECT_EQ(native::String__lastIndexOf(s, ab, 3), 3);

    // The third unit, 0x4e2d, does not fit in 8 bits, so the whole string is stored with 16-bit
    // units.
    const char16_t units[] = u"a\u00e9\u4e2d";
    String* wide = stringFromUtf16(f.gc, units, 3);
    String* e = native::String_charAt(wide, 1);
    // The unit 0xe9 would fit in 8 bits, but the one-unit string keeps the width of the text it
    // was taken from.
    EXPECT_FALSE(e->is8Bit());
    EXPECT_EQ(e->charCodeAtUnchecked(0), 0xe9);
    EXPECT_EQ(native::String_charCodeAt(wide, 2), 0x4e2d);
    EXPECT_TRUE(std::isnan(native::String_charCodeAt(wide, -1)));

    String* digits = latin1("0123456789");
    // In the row 2, -7 the end is -5, which becomes 10 - 5 = 5 and gives units 2 to 4. In the last
    // row both values lie far outside the int32 range and are clamped to the whole text.
    const struct {
        String* (*cut)(String*, double, double);
        double a, b;
        const char* result;
    } cases[] = {
        { native::String_substring, 7, 2, "23456" },
        { native::String_substring, 8, 1e30, "89" },
        { native::String_slice, -3, -1, "78" },
        { native::String_slice, nan, 2.9, "01" },
        { native::String_substr, 2, -7, "234" }, // the end 2 - 7 counts from the end
        { native::String_substr, 12, 3, "" },
        { native::String_substr, -1e30, 1e30, "0123456789" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(c.cut(digits, c.a, c.b)), c.result) << c.a << ", " << c.b;
    // -2 becomes 0 and the ends are then swapped, giving units 0 to 4. In slice and substr below,
    // a negative start counts from the end instead: 10 - 2 = 8 and 10 - 4 = 6.
    EXPECT_EQ(text(native::String__substring(digits, 5, -2)), "01234");
    EXPECT_EQ(text(native::String__slice(digits, -2, 10)), "89");
    EXPECT_EQ(text(native::String__substr(digits, -4, 2)), "67");
    EXPECT_EQ(native::String_localeCompare(latin1("same"), stringAtom(stringFromUtf16(f.gc, u"same", 4))), 0);
    EXPECT_LT(native::String_localeCompare(latin1("ab"), str("abc")), 0);
}

TEST_F(StringScriptsTest, LocaleCompareOrdersByCodeUnits)
{
    EXPECT_LT(native::String_localeCompare(latin1("a"), str("b")), 0);
    EXPECT_GT(native::String_localeCompare(latin1("b"), str("a")), 0);
    EXPECT_EQ(native::String_localeCompare(latin1("ab"), str("ab")), 0);
    EXPECT_GT(native::String_localeCompare(latin1("ab"), str("a")), 0);
    EXPECT_EQ(native::String_localeCompare(latin1("1"), integerAtom(1)), 0);
    // Older content does not convert null and undefined; newer content compares their text.
    core->setBuiltinCompatibility(0);
    // Without the flag the answers for undefined do not follow the order of the texts: 1 for an
    // empty receiver, 0 for "zzz".
    EXPECT_EQ(native::String_localeCompare(latin1(""), undefinedAtom), 1);
    EXPECT_EQ(native::String_localeCompare(latin1("zzz"), undefinedAtom), 0);
    core->setBuiltinCompatibility(kCompatibilityLocaleCompareConverts);
    EXPECT_LT(native::String_localeCompare(latin1(""), undefinedAtom), 0);
    // With the flag the argument becomes "undefined", and "z" sorts after "u".
    EXPECT_GT(native::String_localeCompare(latin1("zzz"), undefinedAtom), 0);
    EXPECT_EQ(native::String_localeCompare(latin1("null"), nullObjectAtom), 0);
}

TEST_F(StringScriptsTest, FromCharCodeKeepsLowUnitsEightBit)
{
    // The native takes the codes from the first element on, with no receiver slot. A count of 2
    // leaves out -1, so both units fit in 8 bits; a count of 3 adds -1 as 0xffff, which makes the
    // whole string 16-bit.
    Atom codes[3] = { integerAtom(65), integerAtom(0xe9), integerAtom(-1) };
    String* narrow = native::String_static_fromCharCode(stringClass, codes, 2);
    EXPECT_TRUE(narrow->is8Bit());
    EXPECT_EQ(narrow->charCodeAtUnchecked(1), 0xe9);
    String* wide = native::String_static_fromCharCode(stringClass, codes, 3);
    EXPECT_FALSE(wide->is8Bit());
    EXPECT_EQ(wide->charCodeAtUnchecked(2), 0xffff);
    EXPECT_EQ(native::String_static_fromCharCode(stringClass, nullptr, 0), core->emptyString());
}

TEST_F(StringScriptsTest, ReplaceExpandsDollarFormsForPatternsOnly)
{
    // With one group in the pattern, "$0$01$10$" yields "$0" as it stands, then "b" for $01, then
    // "b0" because there is no group 10 and $1 is followed by a plain 0, then the lone "$". With
    // eleven groups $11 is a group of its own, while $12 falls back to group 1 followed by "2";
    // the twelfth "a" of the subject is left after the match.
    const struct {
        const char* subject;
        Atom pattern;
        const char* replacement;
        const char* result;
    } cases[] = {
        { "banana", str("a"), "$&$&", "b$&$&nana" },
        { "banana", regExp("a", "g")->toAtom(), "[$&]", "b[a]n[a]n[a]" },
        { "banana", regExp("a", "g")->toAtom(), "$1", "b$1n$1n$1" },
        { "banana", regExp("a")->toAtom(), "$$", "b$nana" },
        { "abc", regExp("x*", "g")->toAtom(), "-", "-a-b-c-" },
        { "", regExp("^")->toAtom(), "x", "x" },
        { "John Smith", regExp("(\\w+)\\s(\\w+)")->toAtom(), "$2, $1", "Smith, John" },
        { "abc", regExp("b")->toAtom(), "[$`|$']", "a[a|c]c" },
        { "abc", regExp("(b)")->toAtom(), "$0$01$10$", "a$0bb0$c" },
        { "aaaaaaaaaaaa", regExp("(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)(a)")->toAtom(), "$11|$12", "a|a2a" },
    };
    // A text pattern replaces the first occurrence and leaves "$&" unexpanded. The global "x*"
    // matches emptily at 0, 1, 2 and 3, so "abc" gets four dashes, one of them at the end.
    for (const auto& c : cases)
        EXPECT_EQ(text(replace(c.subject, c.pattern, str(c.replacement))), c.result)
            << c.subject << " / " << c.replacement;
}

TEST_F(StringScriptsTest, ReplaceCallsAFunctionWithTheMatchGroupsPositionAndSubject)
{
    Atom function = replacer();
    EXPECT_EQ(text(replace("abc", regExp("x*", "g")->toAtom(), function)), "-a-b-c") << "no match tried at the end";
    // Three calls, at positions 0, 1 and 2; the same pattern with a text replacement also matches
    // at 3.
    EXPECT_EQ(s_calls.size(), 3u);

    function = replacer();
    EXPECT_EQ(text(replace("", regExp("^")->toAtom(), function)), "");
    EXPECT_TRUE(s_calls.empty()) << "an empty subject is never matched";

    function = replacer();
    EXPECT_EQ(text(replace("xa1b2", regExp("(z)|[a-z](\\d)", "g")->toAtom(), function)), "x--");
    ASSERT_EQ(s_calls.size(), 2u);
    const std::vector<Atom>& first = s_calls[0];
    // Five arguments: the match, two groups, the position and the subject. "x" is followed by "a",
    // not a digit, so the first match is "a1" at 1.
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(text(first[0]), "a1");
    EXPECT_EQ(text(first[1]), "") << "a group that did not take part";
    EXPECT_EQ(text(first[2]), "1");
    EXPECT_EQ(first[3], integerAtom(1));
    EXPECT_EQ(text(first[4]), "xa1b2");

    function = replacer();
    EXPECT_EQ(text(replace("banana", str("na"), function)), "ba-na") << "a text pattern: the first occurrence";
    ASSERT_EQ(s_calls.size(), 1u);
    // A text pattern has no groups, so the position directly follows the match.
    EXPECT_EQ(s_calls[0][1], integerAtom(2));
}

// The groups after the last one that took part are passed too, each as an empty string, with both
// engines.
TEST_F(StringScriptsTest, ReplaceFunctionsGetEveryGroupOfThePattern)
{
    struct EngineSelection {
        explicit EngineSelection(bool usePcre2) { selectRegexEngine(usePcre2); }
        // The destructor puts the classic engine back even when a failed ASSERT leaves the test
        // early, so the choice does not reach later tests.
        ~EngineSelection() { selectRegexEngine(false); }
    };
    for (bool usePcre2 : { false, true }) {
        SCOPED_TRACE(usePcre2 ? "newer engine" : "classic engine");
        EngineSelection selection(usePcre2);
        // The cache is reset after the switch and before regExp makes the pattern, so that nothing
        // kept from the other engine serves this pass.
        core->resetLookupCache();
        Atom function = replacer();
        EXPECT_EQ(text(replace("abc", regExp("(b)(x)?(y)?")->toAtom(), function)), "a-c");
        ASSERT_EQ(s_calls.size(), 1u);
        const std::vector<Atom>& arguments = s_calls[0];
        // The match, three groups, the position and the subject. If the two trailing groups were
        // dropped, the position would move from index 4 to 2 and the function would read it as a
        // group.
        ASSERT_EQ(arguments.size(), 6u);
        EXPECT_EQ(text(arguments[0]), "b");
        EXPECT_EQ(text(arguments[1]), "b");
        EXPECT_EQ(text(arguments[2]), "");
        EXPECT_EQ(text(arguments[3]), "");
        EXPECT_EQ(arguments[4], integerAtom(1));
        EXPECT_EQ(text(arguments[5]), "abc");
    }
    core->resetLookupCache();
}

TEST_F(StringScriptsTest, SplitCutsAtTextsAndPatterns)
{
    // The default limit is the largest uint32_t, in effect no limit.
    auto split = [&](const char* s, Atom delimiter, uint32_t limit = 0xffffffffu) {
        return joined(native::String_static__split(stringClass, latin1(s), delimiter, limit));
    };
    EXPECT_EQ(split("a1b2c", regExp("\\d")->toAtom()), "a|b|c");
    EXPECT_EQ(split("a1b2c", regExp("(\\d)")->toAtom()), "a|1|b|2|c");
    // Captured groups count towards the limit like pieces do, so 2 stops after "a" and the
    // captured "1".
    EXPECT_EQ(split("a1b2c", regExp("(\\d)")->toAtom(), 2), "a|1");
    EXPECT_EQ(split("a1b2c", regExp("(\\d)")->toAtom(), 3), "a|1|b");
    // A group that took no part becomes an undefined element here, whereas replace passes an empty
    // string for it.
    EXPECT_EQ(split("a1b", regExp("(x)|(\\d)")->toAtom()), "a|undefined|1|b");
    EXPECT_EQ(split("abc", regExp("")->toAtom()), "a|b|c");
    // Although "x*" also matches emptily, it leaves the text whole, unlike the empty pattern
    // above.
    EXPECT_EQ(split("abc", regExp("x*")->toAtom()), "abc");
    // 3000000000 is above the int32 maximum, so a limit handled as signed would turn negative.
    EXPECT_EQ(split("a,b", str(","), 3000000000u), "a|b");
    EXPECT_EQ(split("a,b,", str(",")), "a|b|");
    EXPECT_EQ(split("a::b", str("::")), "a|b");
    EXPECT_EQ(split("abc", str("")), "a|b|c");
    EXPECT_EQ(split("abc", str(""), 2), "a|b");
    EXPECT_EQ(split("abc", str(","), 0), "");
    ArrayObject* empty = native::String_static__split(stringClass, core->emptyString(), regExp("x")->toAtom(), 5);
    // The length is checked because joined text could not tell an array holding one empty string
    // from an empty array.
    ASSERT_EQ(empty->length(), 1u);
    EXPECT_EQ(empty->getUintProperty(0), stringAtom(core->emptyString()));
}

TEST_F(StringScriptsTest, MatchAndSearch)
{
    RegExpObject* emptyMatches = regExp("x*", "g");
    ArrayObject* none = native::String_static__match(stringClass, latin1("abc"), emptyMatches->toAtom());
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->length(), 0u) << "the first match is empty at the start";
    EXPECT_EQ(emptyMatches->lastIndex(), 1) << "lastIndex 0 before and after becomes 1";

    RegExpObject* global = regExp("a.", "g");
    // From index 4 just "na" is left, where "a." cannot match. Finding "an" twice shows that a
    // global match starts again from 0.
    global->setLastIndex(4);
    EXPECT_EQ(joined(native::String_static__match(stringClass, latin1("banana"), global->toAtom())), "an|an");
    EXPECT_EQ(global->lastIndex(), 0);

    ArrayObject* first = native::String_static__match(stringClass, latin1("banana"), str("n(a)"));
    // A text is compiled as a pattern, and without the global flag the result is the match
    // followed by its groups.
    EXPECT_EQ(joined(first), "na|a");
    EXPECT_EQ(first->getAtomProperty(name("index")), integerAtom(2));
    // No match gives a null array here, unlike the empty array from the global pattern above.
    EXPECT_EQ(native::String_static__match(stringClass, latin1("banana"), str("x")), nullptr);
    EXPECT_EQ(joined(native::String_static__match(stringClass, latin1("(undefined)"), undefinedAtom)), "undefined");

    EXPECT_EQ(native::String_static__search(stringClass, latin1("a/b"), str("/")), 1) << "a text is a pattern as is";
    RegExpObject* searched = regExp("b", "g");
    searched->setLastIndex(3);
    // "abcb" has a "b" at 1 and at 3, so an answer of 1 shows that the search did not start from
    // lastIndex 3.
    EXPECT_EQ(native::String_static__search(stringClass, latin1("abcb"), searched->toAtom()), 1);
    EXPECT_EQ(searched->lastIndex(), 3) << "search ignores and keeps lastIndex";
    EXPECT_EQ(native::String_static__search(stringClass, latin1("abc"), str("z")), -1);
}

// The global text functions as bound: their codings are tested on their own; here the errors and
// isXMLName.
TEST_F(StringScriptsTest, GlobalTextFunctions)
{
    Atom global = entryGlobal()->toAtom();
    EXPECT_EQ(text(native::global_encodeURIComponent(global, latin1("a/b"))), "a%2Fb");
    // A null string is escaped as the text "null".
    EXPECT_EQ(text(native::global_escape(global, nullptr)), "null");
    // E0 opens a three-byte UTF-8 sequence and A4 is its second byte; the third is missing, so
    // both decoders must raise the error.
    for (auto function : { native::global_decodeURI, native::global_decodeURIComponent })
        EXPECT_EQ(raised([&] { function(global, latin1("%E0%A4")); }), std::make_pair(1052, ErrorKind::URIError));
    // 0xdc00 is a low surrogate with no high surrogate before it, so it stands for no character
    // that could be encoded.
    EXPECT_EQ(raised([&] { native::global_encodeURI(global, utf16(std::u16string(1, char16_t(0xdc00)))); }),
        std::make_pair(1052, ErrorKind::URIError));
    EXPECT_TRUE(native::global_isXMLName(global, str("_a.b-1")));
    EXPECT_FALSE(native::global_isXMLName(global, str("1a")));
    EXPECT_FALSE(native::global_isXMLName(global, str("")));
    // undefined is refused as a value; its text "undefined" would be a valid name.
    EXPECT_FALSE(native::global_isXMLName(global, undefinedAtom));
}

} // namespace
} // namespace mvmplus::builtin::test
