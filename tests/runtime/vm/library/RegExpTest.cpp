// RegExp: construction and its flag rules, exec and lastIndex, named groups, patterns that do not
// compile, the class and instance calls, its scripted members, and both engines.

#include "generated/builtin/BuiltinLibrary/RegExp.h"
#include "generated/builtin/BuiltinLibrary/String.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/RegexEngine.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "tests/runtime/vm/library/TextClassesFixture.h"

namespace mvmplus::builtin::test {
namespace {

class RegExpTest : public TextClassesTest {
protected:
    // Puts the receiver's slot in front, as the calling convention wants, and leaves it out of the
    // count: an empty list becomes one null atom with argc 0. The vector is taken by value, so the
    // caller's list does not change.
    Atom construct(std::vector<Atom> arguments)
    {
        arguments.insert(arguments.begin(), nullObjectAtom);
        return regExpClass()->construct(static_cast<int32_t>(arguments.size() - 1), arguments.data());
    }
    // Goes through the prototype's toString, which writes the source between slashes and then the
    // flags, so one string checks both.
    std::string shown(RegExpObject* regExp)
    {
        return text(compiled::RegExp_classInit_prototype_toString(regExp->toAtom(), frame->env()));
    }
    // Turns the null atom of a failed match into nullptr, which a test can compare directly. A
    // result that is not null is cast to an array unchecked.
    ArrayObject* exec(RegExpObject* regExp, String* subject)
    {
        Atom result = regExp->exec(subject);
        return atomIsNull(result) ? nullptr : static_cast<ArrayObject*>(atomObject(result));
    }
};

TEST_F(RegExpTest, FlagsComeFromTheFlagTextOrFromASlashedSource)
{
    // A lone source that starts with a slash supplies its own flags yet keeps its whole text, so
    // /ab/gi is shown with another pair of slashes and gi once more. In /a/g/i both letters count,
    // though a slash stands between them. Flag text drops unknown letters and repeats, and is
    // shown in a fixed order: mgi as gim, xsgg as gsx.
    const struct {
        const char* source;
        const char* flags; // null: one argument
        const char* shown;
    } cases[] = {
        { "a/b", nullptr, "/a/b/" },
        { "/ab/gi", nullptr, "//ab/gi/gi" },
        { "/a/g/i", nullptr, "//a/g/i/gi" },
        { "/a\\/b/", nullptr, "//a\\/b//" },
        { "a", "gz", "/a/g" },
        { "a+", "mgi", "/a+/gim" },
        { "a", "xsgg", "/a/gsx" },
    };
    for (const auto& c : cases) {
        // A null entry has to leave the second argument out, because flags read from the source
        // are the case of a single argument.
        Atom made = c.flags ? construct({ str(c.source), str(c.flags) }) : construct({ str(c.source) });
        RegExpObject* regExp = asRegExp(made);
        ASSERT_NE(regExp, nullptr);
        EXPECT_EQ(text(regExp->source()), c.source) << "the source is kept whole";
        EXPECT_EQ(shown(regExp), c.shown) << c.source;
    }
    EXPECT_EQ(text(asRegExp(construct({}))->source()), "");
    // Undefined counts as an argument not given; it does not become the text "undefined".
    EXPECT_EQ(text(asRegExp(construct({ undefinedAtom, undefinedAtom }))->source()), "");
    // The prototype is a RegExp with an empty source. It is shown as an empty group, since two
    // slashes with nothing between them would read as a comment.
    EXPECT_EQ(shown(static_cast<RegExpObject*>(regExpClass()->prototype())), "/(?:)/");
    EXPECT_TRUE(native::RegExp_ignoreCase_get(asRegExp(construct({ str("/x/i") }))));
}

TEST_F(RegExpTest, CopiesAndCallsOfTheClass)
{
    RegExpObject* original = regExp("a.", "g");
    // A position other than 0, so that the check below can tell a fresh lastIndex from a copied
    // one.
    original->setLastIndex(5);
    RegExpObject* copy = asRegExp(construct({ original->toAtom() }));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    EXPECT_EQ(copy->source(), original->source());
    EXPECT_TRUE(copy->isGlobal());
    EXPECT_EQ(copy->lastIndex(), 0);
    // A RegExp argument brings its own flags, so naming flags beside it is an error.
    EXPECT_EQ(raised([&] { construct({ original->toAtom(), str("i") }); }), std::make_pair(1100, ErrorKind::TypeError));

    // Called as a function, the class returns a RegExp argument as it is, where construct makes a
    // copy. The third slot is only counted in the call with argc 2, and an undefined flags
    // argument there changes nothing.
    Atom argv[3] = { nullObjectAtom, original->toAtom(), undefinedAtom };
    EXPECT_EQ(regExpClass()->call(1, argv), original->toAtom());
    EXPECT_EQ(regExpClass()->call(2, argv), original->toAtom());
    argv[1] = str("b");
    EXPECT_TRUE(asRegExp(regExpClass()->call(1, argv)));
}

TEST_F(RegExpTest, ExecMovesLastIndexOfGlobalRegExpsOnly)
{
    RegExpObject* global = regExp("o", "g");
    String* subject = latin1("foo");
    // In "foo" the first o is at 1, so lastIndex becomes 2, the end of the match. The next search
    // starts there, finds the o at 2 and leaves 3, from where the third search fails and puts 0
    // back.
    EXPECT_EQ(exec(global, subject)->getAtomProperty(name("index")), integerAtom(1));
    EXPECT_EQ(global->lastIndex(), 2);
    EXPECT_EQ(exec(global, subject)->getAtomProperty(name("index")), integerAtom(2));
    EXPECT_EQ(exec(global, subject), nullptr);
    EXPECT_EQ(global->lastIndex(), 0) << "a failed match starts over";

    RegExpObject* single = regExp("o");
    // 7 is past the end of "foo". A search that used it would fail, so the match at 1 shows that a
    // RegExp without g ignores lastIndex, and the 7 is still there afterwards.
    single->setLastIndex(7);
    ArrayObject* match = exec(single, subject);
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match->getAtomProperty(name("index")), integerAtom(1));
    EXPECT_EQ(match->getAtomProperty(name("input")), stringAtom(subject));
    EXPECT_EQ(single->lastIndex(), 7);

    // An empty global match stays where it is: exec alone does not move past it.
    RegExpObject* empty = regExp("x*", "g");
    exec(empty, subject);
    // The match is empty at 0, so its end is 0 as well. A loop over exec with such a pattern has
    // to advance lastIndex itself or it never ends.
    EXPECT_EQ(empty->lastIndex(), 0);
    global->setLastIndex(99);
    EXPECT_EQ(exec(global, subject), nullptr) << "a start past the end finds nothing";

    EXPECT_TRUE(compiled::RegExp_test(regExp("null"), nullptr, frame->env())) << "a null subject reads as null";
    RegExpObject* tested = regExp("o", "g");
    EXPECT_TRUE(compiled::RegExp_classInit_prototype_test(tested->toAtom(), str("foo"), frame->env()));
    EXPECT_EQ(tested->lastIndex(), 2) << "test moves lastIndex as exec does";
}

// A late-bound exec() without its argument goes through the native's adapter, which supplies the
// declared default "" from the calling method's pool.
TEST_F(RegExpTest, ALateBoundExecWithoutArgumentMatchesTheEmptyString)
{
    auto execLateBound = [&](RegExpObject* regExp) {
        // The name is looked up on the RegExp's traits and called through the toplevel, not
        // through the C++ method, because only that path fills in a missing argument.
        Multiname exec = declaredName(core, regExp->traits(), "exec");
        // Holds the receiver alone; the argument count of 0 keeps the callee from looking further.
        Atom argv[1] = { regExp->toAtom() };
        return toplevel->callProperty(regExp->toAtom(), &exec, 0, argv, regExp->vtable());
    };
    // ^$ matches the empty string and no other single-line text, so a match proves which subject
    // was supplied.
    Atom match = execLateBound(regExp("^$"));
    ASSERT_TRUE(atomIsObject(match)) << "the empty subject matches";
    auto* array = static_cast<ArrayObject*>(atomObject(match));
    EXPECT_EQ(text(array->getUintProperty(0)), "");
    EXPECT_EQ(text(array->getAtomProperty(name("input"))), "") << "the subject the adapter supplied";
    EXPECT_TRUE(atomIsNull(execLateBound(regExp("a")))) << "and nothing else does";
}

TEST_F(RegExpTest, NonAsciiSubjectsReportStringIndexes)
{
    RegExpObject* global = regExp("b", "g");
    String* latin = utf16(u"\u00e9a\u20acb");
    // In UTF-8 the two characters outside ASCII take 2 and 3 bytes, which puts b at byte 6. The
    // result has to be the index in the string, 3, and lastIndex is counted the same way.
    EXPECT_EQ(exec(global, latin)->getAtomProperty(name("index")), integerAtom(3));
    EXPECT_EQ(global->lastIndex(), 4);

    // A character outside the basic plane is two string units: indexes after it count both.
    RegExpObject* wide = regExp("a(.)", "g");
    // Units 0 and 1 are the emoji, then a is 2, the accented letter 3, a is 4 and the exclamation
    // mark 5. The first match covers 2 to 4, and the second starts from that lastIndex, so an
    // error in either direction of the conversion would show.
    String* astral = utf16(u"\U0001F600a\u00e9a!");
    ArrayObject* match = exec(wide, astral);
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match->getAtomProperty(name("index")), integerAtom(2));
    EXPECT_EQ(wide->lastIndex(), 4);
    match = exec(wide, astral);
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match->getAtomProperty(name("index")), integerAtom(4));
    EXPECT_EQ(text(match->getUintProperty(1)), "!");
    EXPECT_EQ(native::String_static__search(stringClass, astral, str("!")), 5);
}

TEST_F(RegExpTest, NamedGroupsOnlyInThePSyntax)
{
    // The month group is optional and the text after the dash is x, so the group is skipped while
    // the pattern as a whole still matches. Its property then reads as an empty string.
    ArrayObject* named = exec(regExp("(?P<year>\\d+)-(?P<month>\\d+)?x?"), latin1("in 2024-x"));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(text(named->getAtomProperty(name("year"))), "2024");
    EXPECT_EQ(text(named->getAtomProperty(name("month"))), "") << "a named group that did not take part";

    // The other spelling compiles and captures as group 1, but the result array gets no property
    // for the name.
    ArrayObject* plain = exec(regExp("(?<year>\\d+)"), latin1("in 2024"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(text(plain->getUintProperty(1)), "2024");
    EXPECT_FALSE(plain->hasAtomProperty(name("year")));
}

TEST_F(RegExpTest, APatternThatDoesNotCompileNeverMatches)
{
    // Construction raises nothing for a bad pattern; the failure shows later, as a RegExp that
    // finds nothing. The subject contains the same parenthesis, so treating the pattern as plain
    // text would give a match at 1.
    RegExpObject* broken = asRegExp(construct({ str("(") }));
    ASSERT_NE(broken, nullptr);
    String* subject = latin1("a(b");
    EXPECT_EQ(exec(broken, subject), nullptr);
    EXPECT_EQ(native::String_static__search(stringClass, subject, broken->toAtom()), -1);
    // With nothing to replace, the subject itself comes back.
    EXPECT_EQ(native::String_static__replace(stringClass, subject, broken->toAtom(), str("x")), subject);
    EXPECT_EQ(joined(native::String_static__split(stringClass, subject, broken->toAtom(), 9)), "a(b");
}

TEST_F(RegExpTest, CallingARegExpRunsExec)
{
    // The this-> is needed: the new variable already hides the fixture's method of the same name
    // in its own initializer.
    RegExpObject* regExp = this->regExp("^$");
    // argv[1] is filled for both calls and only argc differs. With 0 the 5 is not read and the
    // subject is empty; with 1 the subject is "5", which ^$ does not match.
    Atom argv[2] = { undefinedAtom, integerAtom(5) };
    EXPECT_TRUE(atomIsObject(regExp->call(0, argv)) && !atomIsNull(regExp->call(0, argv))) << "the empty string";
    EXPECT_TRUE(atomIsNull(regExp->call(1, argv)));
}

TEST_F(RegExpTest, PrototypeFunctionsNeedARegExp)
{
    // The prototype functions take any receiver, so they have to check it themselves; one that is
    // not a RegExp raises 1034 before anything is matched.
    EXPECT_EQ(raised([&] { compiled::RegExp_classInit_prototype_toString(str("x"), frame->env()); }),
        std::make_pair(1034, ErrorKind::TypeError));
    EXPECT_EQ(raised([&] { compiled::RegExp_classInit_prototype_exec(integerAtom(1), str("x"), frame->env()); }),
        std::make_pair(1034, ErrorKind::TypeError));
    // The number 21 is converted to the string "21", in which the pattern 1 is found.
    Atom match = compiled::RegExp_classInit_prototype_exec(regExp("1")->toAtom(), integerAtom(21), frame->env());
    EXPECT_TRUE(atomIsObject(match) && !atomIsNull(match)) << "the subject is String(s)";
}

TEST_F(RegExpTest, EqualSourceAndFlagStringsShareOneCompilation)
{
    String* source = latin1("a+");
    String* flags = latin1("g");
    // Checked first, because the entry has to come from the newRegExp call below for the rest of
    // the test to mean anything.
    EXPECT_FALSE(core->lookupCacheContains(source, flags));
    RegExpObject* first = regExpClass()->newRegExp(source, flags);
    EXPECT_TRUE(core->lookupCacheContains(source, flags));
    RegExpObject* second = regExpClass()->newRegExp(source, flags);
    EXPECT_TRUE(second->isGlobal()) << "the cache supplies the flags";
    // The compilation is shared but lastIndex is not. This match leaves 3 in the second RegExp; if
    // the first one used the same position, its search below would start at the end of "baa" and
    // fail.
    EXPECT_EQ(text(exec(second, latin1("baa"))->getUintProperty(0)), "aa");
    EXPECT_EQ(text(exec(first, latin1("baa"))->getUintProperty(0)), "aa");
}

// Selects an engine for one test and the classic one again afterwards.
class EngineSelection {
public:
    // The selection is global, so it holds for everything that runs while this object lives. The
    // destructor goes back to the classic engine and not to the previous choice, so two of these
    // must not be nested.
    explicit EngineSelection(bool usePcre2) { selectRegexEngine(usePcre2); }
    ~EngineSelection() { selectRegexEngine(false); }
};

TEST(RegexEngineTest, SelectionSetsTheOptionCodes)
{
    // Codes differ between the engines for the same option, so they have to be read from
    // regexCodes() while the engine they are meant for is selected, and not kept across a change.
    // These first checks rely on the classic engine being selected at the start.
    EXPECT_EQ(regexCodes().caseless, 0x1u);
    EXPECT_EQ(regexCodes().infoNameTable, 9u);
    {
        EngineSelection pcre2(true);
        EXPECT_TRUE(regexUsesPcre2());
        EXPECT_EQ(regexCodes().caseless, 0x8u);
        EXPECT_EQ(regexCodes().multiline, 0x401u);
        EXPECT_EQ(regexCodes().infoNameTable, 19u);
    }
    EXPECT_FALSE(regexUsesPcre2());
    EXPECT_EQ(regexCodes().utf8, 0x800u);
}

TEST(RegexEngineTest, MatchesFromAByteOffsetAndCopiesGroups)
{
    for (bool usePcre2 : { false, true }) {
        EngineSelection selection(usePcre2);
        // Declared after the selection and therefore destroyed before it: the engine compiles,
        // matches and is released under one and the same choice.
        RegexEngine engine;
        const char pattern[] = "(b)(x)?c";
        ASSERT_TRUE(engine.compile(nullptr, pattern, 8, regexCodes().utf8)) << usePcre2;
        const char subject[] = "abcabc";
        RegexMatch match;
        // The search starts at the c at byte 2, so it skips the bc at 1 and finds the one at 4.
        // The result is the number of the last group set plus one: group 1 is set and group 2 is
        // not, which gives 2 although the pattern has two groups.
        EXPECT_EQ(engine.exec(subject, 6, 2, regexCodes().noUtfCheck, match), 2) << "groups up to the last one set";
        EXPECT_EQ(match.start(0), 4);
        std::string text;
        EXPECT_EQ(RegexEngine::getSubstring(subject, match, 1, text), 1);
        EXPECT_EQ(text, "b");
        // A group that took no part gives -1, which keeps it apart from a group that matched an
        // empty text, whose length is 0.
        EXPECT_EQ(RegexEngine::getSubstring(subject, match, 2, text), -1);
        // From byte 5 only the last c is left. Every failure is a negative result, so callers test
        // the sign.
        EXPECT_LT(engine.exec(subject, 6, 5, regexCodes().noUtfCheck, match), 0);

        RegexEngine broken;
        EXPECT_FALSE(broken.compile(nullptr, "(", 1, regexCodes().utf8));
        // An engine whose compile failed can still be asked to match and reports a failure.
        EXPECT_LT(broken.exec(subject, 6, 0, 0, match), 0);
    }
}

TEST(RegexEngineTest, ABorrowedEngineMatchesWithTheOwnersPatternAndFreesNothing)
{
    for (bool usePcre2 : { false, true }) {
        EngineSelection selection(usePcre2);
        RegexEngine owner;
        ASSERT_TRUE(owner.compile(nullptr, "(?P<n>a+)", 9, regexCodes().utf8)) << usePcre2;
        EXPECT_FALSE(owner.isBorrowed());
        const char subject[] = "baac";
        RegexMatch match;
        {
            // The inner block ends the borrowed engine while the owner is still alive. The owner
            // has to live at least as long, since the borrowed engine matches with the owner's
            // pattern.
            RegexEngine borrowed = RegexEngine::borrowedFrom(owner);
            EXPECT_TRUE(borrowed.isBorrowed());
            EXPECT_TRUE(borrowed.isCompiled());
            // In "baac" the group covers 1 to 3; 2 is the whole match and one group.
            EXPECT_EQ(borrowed.exec(subject, 4, 0, 0, match), 2) << usePcre2;
            EXPECT_EQ(match.end(1), 3);
            int32_t names = 0;
            EXPECT_TRUE(borrowed.patternInfo(regexCodes().infoNameCount, &names));
            EXPECT_EQ(names, 1);
            EXPECT_FALSE(borrowed.compile(nullptr, "b", 1, 0)) << "the owner's pattern stays";
        }
        // The owner's pattern and contexts outlive the borrowed engine (a free would show here, and
        // under the address sanitizer).
        RegexMatch again;
        // Starting at 2 leaves a single a, so the group now begins at 2, which shows that this is
        // a new match by the owner.
        EXPECT_EQ(owner.exec(subject, 4, 2, 0, again), 2) << usePcre2;
        EXPECT_EQ(again.start(1), 2);
    }
}

// The classic engine's offsets hold 33 groups: a match with more reports none of its groups.
TEST_F(RegExpTest, ManyGroupsOverflowTheClassicOffsets)
{
    // 34 groups are one more than the offsets hold.
    std::string pattern;
    for (int i = 0; i < 34; ++i)
        pattern += "(a)";
    ArrayObject* match = exec(regExp(pattern.c_str()), latin1(std::string(34, 'a').c_str()));
    ASSERT_NE(match, nullptr);
    // The match still counts as a success and has its index, but the array is empty: even element
    // 0, the whole match, is absent. Code that reads it has to check the length.
    EXPECT_EQ(match->length(), 0u);
    EXPECT_EQ(match->getAtomProperty(name("index")), integerAtom(0));
}

TEST_F(RegExpTest, TheNewerEngineGivesTheSameResults)
{
    EngineSelection pcre2(true);
    // Cached compilations are found by source and flags, which do not tell the engine. Without the
    // reset, a pattern compiled earlier by the classic engine could be handed out here.
    core->resetLookupCache();
    EXPECT_EQ(shown(regExp("a+", "mgi")), "/a+/gim");
    // The capital A finds the small letters only through the i flag, and $& puts each matched
    // letter back between the brackets.
    EXPECT_EQ(
        text(native::String_static__replace(stringClass, latin1("banana"), regExp("A", "gi")->toAtom(), str("[$&]"))),
        "b[a]n[a]n[a]");
    // Captured separators are elements of their own and count toward the limit: the full list
    // would be a, 1, b, 2, c, and 3 keeps the first three.
    EXPECT_EQ(
        joined(native::String_static__split(stringClass, latin1("a1b2c"), regExp("(\\d)")->toAtom(), 3)), "a|1|b");
    ArrayObject* named = exec(regExp("(?P<word>\\w+)"), utf16(u"\u00e9t\u00e9 x"));
    ASSERT_NE(named, nullptr);
    ASSERT_TRUE(atomIsString(named->getAtomProperty(name("word"))));
    // With ASCII word characters alone the match would be the single t, of length 1.
    EXPECT_EQ(atomString(named->getAtomProperty(name("word")))->length(), 3) << "Unicode word characters";
    EXPECT_EQ(exec(asRegExp(construct({ str("(") })), latin1("(")), nullptr);
}

} // namespace
} // namespace mvmplus::builtin::test
