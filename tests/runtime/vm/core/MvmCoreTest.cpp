/*
 * Checks services that the VM core shares among its users: turning numbers into atoms, interning
 * strings and namespaces in tables that don't keep their entries alive, delivering interrupts
 * through the stack limit, and caching lookups. The suite names are aliases of one fixture,
 * CoreTest, which supplies `core`, the collector wrapper `f` and the rooted `holder`. Table tests
 * fill a table to a threshold and then look something up or collect without scanning the stack, so
 * a string that must survive is stored in `holder`. Interrupt tests raise a reason, run a check,
 * and read back the reason, the pending reason and the limits. The safepoint entry and the
 * collector's string context are put back by the tests that change them.
 */
#include "CoreTestSupport.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/CurrentToplevelScope.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/StackGuard.h"
#include "tests/runtime/vm/base/SpecialDoubles.h"

#include <cmath>
#include <limits>
#include <string>

namespace mvmplus::test {

namespace {

using AtomMakerTest = CoreTest;

TEST_F(AtomMakerTest, IntegersWithin29BitsAreIntegerAtomsAndEveryOtherNumberIsBoxed)
{
    // Pins the raw word: integer zero is the value 6, not 0, so a change to the atom encoding
    // shows up here even if integerAtom changes with it.
    EXPECT_EQ(numberAtom(core, 0.0), Atom(6));
    // The integer range is -2^28 to 2^28 - 1, that is -268435456 to 268435455. Both ends must stay
    // unboxed whether the value arrives as a double, an int or a uint.
    EXPECT_EQ(numberAtom(core, 268435455.0), integerAtom(268435455));
    EXPECT_EQ(numberAtom(core, -268435456.0), integerAtom(-268435456));
    EXPECT_EQ(intAtom(core, -268435456), integerAtom(-268435456));
    EXPECT_EQ(uintAtom(core, 268435455), integerAtom(268435455));

    // Negative zero is in the list because an integer atom has no way to carry its sign; the two
    // whole numbers each lie one step outside the integer range.
    for (double boxed : { -0.0, 268435456.0, -268435457.0, 0.5, nan, inf, -inf }) {
        Atom atom = numberAtom(core, boxed);
        ASSERT_TRUE(atomIsDouble(atom)) << boxed;
        // NaN never equals itself, so it needs its own test. For the rest the sign bit is
        // compared, because -0.0 == 0.0 holds and would hide a lost sign.
        if (std::isnan(boxed))
            EXPECT_TRUE(std::isnan(atomDoubleValue(atom)));
        else
            EXPECT_EQ(std::signbit(atomDoubleValue(atom)), std::signbit(boxed));
    }
    EXPECT_TRUE(atomIsDouble(intAtom(core, -268435457)));
    EXPECT_EQ(atomDoubleValue(intAtom(core, -268435457)), -268435457.0);
    EXPECT_TRUE(atomIsDouble(uintAtom(core, 268435456)));
    // The largest uint must come back as 4294967295; passing through a signed int on the way would
    // give -1.
    EXPECT_EQ(atomDoubleValue(uintAtom(core, 4294967295u)), 4294967295.0);
}

TEST_F(AtomMakerTest, AddingToNumberAtomsCrossesTheIntegerEdgeBothWays)
{
    // 268435455 + 1 is 268435456, one past the integer range, so the sum is boxed. Adding -1 must
    // bring back an integer atom rather than a box holding a whole number, since callers can
    // compare integer atoms as plain words.
    Atom above = core->addToNumberAtom(integerAtom(268435455), 1);
    ASSERT_TRUE(atomIsDouble(above));
    EXPECT_EQ(atomDoubleValue(above), 268435456.0);
    EXPECT_EQ(core->addToNumberAtom(above, -1), integerAtom(268435455));
    EXPECT_EQ(core->addToNumberAtom(integerAtom(-268435456), 1), integerAtom(-268435455));

    // addToIntAtom works in 32-bit arithmetic on the integer value of any atom.
    EXPECT_EQ(core->addToIntAtom(numberAtom(core, 2.9), 1), integerAtom(3));
    // The fraction is cut off towards zero: -2.9 gives -2, where rounding down would give -3.
    EXPECT_EQ(core->addToIntAtom(numberAtom(core, -2.9), 0), integerAtom(-2));
    // NaN counts as 0 here, so the sum is 0 + 1.
    EXPECT_EQ(core->addToIntAtom(core->nanAtom(), 1), integerAtom(1));
    // A number too large for 32 bits is clamped, not wrapped: 1e12 becomes 2147483647, while
    // reduction modulo 2^32 would give -727379968. The result is beyond the 29-bit range and so is
    // boxed.
    EXPECT_EQ(atomDoubleValue(core->addToIntAtom(numberAtom(core, 1e12), 0)), 2147483647.0);
    // The addition itself does wrap: 2147483647 + 1 becomes -2147483648. Conversion and sum thus
    // treat overflow differently.
    EXPECT_EQ(atomDoubleValue(core->addToIntAtom(numberAtom(core, 2147483647.0), 1)), -2147483648.0);
    EXPECT_EQ(core->addToIntAtom(trueAtom, 1), integerAtom(2));
    EXPECT_EQ(core->addToIntAtom(str("41"), 1), integerAtom(42));
}

TEST_F(AtomMakerTest, ToNumberAtomOfEachKind)
{
    EXPECT_EQ(core->toNumberAtom(nullObjectAtom), integerAtom(0));
    // The comparison is between atoms, so undefined must yield the core's own NaN atom; comparing
    // the double values would fail even for a correct result.
    EXPECT_EQ(core->toNumberAtom(undefinedAtom), core->nanAtom());
    EXPECT_EQ(core->toNumberAtom(trueAtom), integerAtom(1));
    EXPECT_EQ(core->toNumberAtom(falseAtom), integerAtom(0));
    EXPECT_EQ(core->toNumberAtom(str(" 12 ")), integerAtom(12));
    EXPECT_EQ(atomDoubleValue(core->toNumberAtom(str("2.5"))), 2.5);
    EXPECT_EQ(core->toNumberAtom(newObject(str("7"))), integerAtom(7));
    Atom boxed = numberAtom(core, 0.25);
    // An atom that is already a boxed number comes back as the same word, with no new box made for
    // it.
    EXPECT_EQ(core->toNumberAtom(boxed), boxed);
}

using InternTest = CoreTest;

TEST_F(InternTest, EqualTextsOfEitherWidthInternToOneObject)
{
    // The pointers themselves are compared: code that relies on interned names treats equal text
    // as equal address, so the character width of the source string must not matter.
    String* narrow = core->internString(latin1("internedName"));
    String* wide = core->internString(utf16(u"internedName"));
    EXPECT_EQ(narrow, wide);
    EXPECT_TRUE(narrow->isInterned());
    EXPECT_EQ(core->internStringLatin1("internedName"), narrow);
    EXPECT_EQ(core->internStringUTF16(u"internedName", 12), narrow);
    // A length of -1 stands for text that ends at its null character; the UTF-16 call above passes
    // its 12 units explicitly.
    EXPECT_EQ(core->internStringUTF8("internedName", -1), narrow);
    EXPECT_EQ(core->findInternedUTF8("internedName", -1), narrow);
    EXPECT_EQ(core->internConstantString("internedName"), narrow);

    // The empty string, builtin names and single-character strings have ready-made objects in the
    // core. Interning their text must yield those objects, or pointer comparison against them
    // would fail.
    EXPECT_EQ(core->internString(latin1("")), core->emptyString());
    EXPECT_EQ(core->internStringLatin1("undefined"), core->builtinString(kStrUndefined));
    EXPECT_EQ(core->internStringLatin1("*"), core->charStringOf('*'));
    EXPECT_EQ(core->charStringOf('a'), core->internStringLatin1("a"));
    // An exception among the builtin strings: this one is not in the intern table, so its address
    // can't stand for its text.
    EXPECT_FALSE(core->builtinString(kStrAnonymous)->isInterned());
    EXPECT_EQ(core->booleanString(trueAtom), core->builtinString(kStrTrue));
    // The find calls look up without inserting, and a name that was never interned gives null.
    EXPECT_EQ(core->findInternedUTF8("not there yet", -1), nullptr);
}

TEST_F(InternTest, SubstringsNumbersAndWideTextIntern)
{
    String* whole = latin1("a rather long master string with somePropertyName inside of it");
    // The end index is exclusive: 33 to 49 covers the 16 characters of the property name.
    String* part = core->internSubstring(whole, 33, 49);
    EXPECT_EQ(textOf(part), "somePropertyName");
    EXPECT_TRUE(part->isDynamic()) << "an interned name does not keep its long master";
    EXPECT_EQ(core->internStringLatin1("somePropertyName"), part);

    String* seven = core->internInt(7);
    // A one-digit number shares the object of its character string, so 7 and '7' intern to the
    // same address.
    EXPECT_EQ(seven, core->charStringOf('7'));
    String* large = core->internUint(123456);
    String* found = nullptr;
    ASSERT_TRUE(core->findInternedUint(123456, found));
    EXPECT_EQ(found, large);
    // Like the other find calls, this one reports a missing number by its result and doesn't add
    // it to the table.
    EXPECT_FALSE(core->findInternedUint(654321, found));
    EXPECT_EQ(textOf(core->internUint(4294967295u)), "4294967295");
    ASSERT_TRUE(core->findInternedUint(4294967295u, found));
    EXPECT_EQ(textOf(core->internInt(-5)), "-5");
    // A double with a whole value gets the same decimal text as the integer, hence the same object
    // as internUint(123456).
    EXPECT_EQ(core->internDouble(123456.0), large);
    EXPECT_EQ(textOf(core->internDouble(0.5)), "0.5");
    EXPECT_EQ(core->atomToInternedString(integerAtom(123456)), large);

    // Five UTF-16 units that take eight bytes in UTF-8. The lookup by UTF-8 has to hash and
    // compare decoded characters, not bytes, to find the string interned from UTF-16.
    std::u16string accented = u"caf\u00e9\u4e2d";
    String* wide = core->internStringUTF16(accented.data(), static_cast<int32_t>(accented.size()));
    EXPECT_EQ(core->findInternedUTF8("caf\xc3\xa9\xe4\xb8\xad", -1), wide);
}

TEST_F(InternTest, TableDoublesWhenMoreThanHalfIsLive)
{
    // The numbers below depend on this capacity: 819 is four fifths of 1024, rounded down, and
    // more than 512 live entries means that a rebuild doubles the table.
    ASSERT_EQ(core->stringTableSize(), 1024);
    std::vector<std::string> names;
    for (int32_t i = 0; core->stringCount() + core->deletedStringCount() < 819; ++i)
        core->internStringLatin1(("live" + std::to_string(i)).c_str());
    EXPECT_EQ(core->stringTableSize(), 1024) << "819 entries fit before the next lookup";
    // The name is already in the table, yet this call doubles it: the fill level is checked on
    // lookup, not after the insertion that reached 819.
    String* before = core->internStringLatin1("live0");
    EXPECT_EQ(core->stringTableSize(), 2048);
    EXPECT_EQ(core->internStringLatin1("live0"), before);
    EXPECT_EQ(core->internStringLatin1("live1"), core->internString(latin1("live1")));
}

TEST_F(InternTest, CollectionLeavesDeletedMarkersThatAreReusedAndRehashedAway)
{
    String* kept = core->internStringLatin1("keptName");
    // A local variable doesn't count as a reference in the collection below, so the string that
    // must survive is stored in the rooted holder.
    holder->strings[0] = kept;
    int32_t live = core->stringCount();
    for (int32_t i = 0; i < 500; ++i)
        core->internStringLatin1(("dropped" + std::to_string(i)).c_str());
    EXPECT_EQ(core->stringCount(), live + 500);
    // Wipes leftovers of earlier calls from the stack area below, so that a stale pointer can't
    // keep a dropped string alive and upset the exact counts.
    tbgc::test::clearStackBelow();
    f.collectWithoutStack();
    EXPECT_EQ(core->stringCount(), live);
    // A dead string leaves a marker instead of an empty slot, because an empty slot would end the
    // probe for names stored further along the same path.
    EXPECT_EQ(core->deletedStringCount(), 500);
    EXPECT_EQ(core->internStringLatin1("keptName"), kept);
    EXPECT_EQ(core->internStringLatin1("undefined"), core->builtinString(kStrUndefined));

    // A new insertion takes the first deleted slot on its probe path.
    core->internStringLatin1("dropped7");
    // The same text takes the same probe path as before, so it passes at least the marker its
    // predecessor left. Reusing one turns 500 markers into 499 and adds one live entry.
    EXPECT_EQ(core->deletedStringCount(), 499);
    EXPECT_EQ(core->stringCount(), live + 1);

    // Live plus deleted reaching 819 rehashes at the same capacity: fewer than half are live.
    for (int32_t i = 0; core->stringCount() + core->deletedStringCount() < 819; ++i)
        holder->strings[1] = core->internStringLatin1(("filler" + std::to_string(i)).c_str());
    // An ordinary lookup finds 819 slots in use and triggers the rebuild. Fewer than 512 of them
    // are live, so the capacity stays at 1024 and the markers disappear.
    core->internStringLatin1("keptName");
    EXPECT_EQ(core->stringTableSize(), 1024);
    EXPECT_EQ(core->deletedStringCount(), 0);
    EXPECT_EQ(core->internStringLatin1("keptName"), kept);
}

using NamespaceInternTest = CoreTest;

TEST_F(NamespaceInternTest, InterningMatchesUriKindAndVersion)
{
    String* uri = core->internStringLatin1("http://example.com/ns");
    Atom prefix = undefinedAtom;
    // Four namespaces with one URI: the second repeats the first and must come back as the first
    // object, the third differs in version and the fourth in kind.
    Namespace* a = core->internNamespace(Namespace::create(f.gc, prefix, uri, Namespace::kPublic, 10));
    Namespace* b = core->internNamespace(Namespace::create(f.gc, prefix, uri, Namespace::kPublic, 10));
    Namespace* c = core->internNamespace(Namespace::create(f.gc, prefix, uri, Namespace::kPublic, 12));
    Namespace* d = core->internNamespace(Namespace::create(f.gc, prefix, uri, Namespace::kProtected, 10));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    EXPECT_FALSE(a->equals(c));
    EXPECT_EQ(core->findNamespace(a->uriWord(), 10), a);
    // The version must match exactly; 11 finds nothing although 10 and 12 are both present.
    EXPECT_EQ(core->findNamespace(a->uriWord(), 11), nullptr);

    int32_t count = core->namespaceCount();
    // With a null string as its prefix, a namespace is handed back as given and isn't entered in
    // the table, so the count stays the same.
    Namespace* unprefixed = Namespace::create(f.gc, nullStringAtom, uri, Namespace::kPrivate, 0);
    EXPECT_EQ(core->internNamespace(unprefixed), unprefixed);
    EXPECT_EQ(core->namespaceCount(), count);
}

TEST_F(NamespaceInternTest, TableGrowsAndDropsUnmarkedNamespaces)
{
    int32_t initial = core->namespaceCount();
    for (int32_t i = 0; i < 900; ++i) {
        // A distinct URI per round makes the count rise by exactly 900.
        String* uri = core->internStringLatin1(("urn:n" + std::to_string(i)).c_str());
        core->internNamespace(Namespace::create(f.gc, undefinedAtom, uri, Namespace::kPublic, 0));
    }
    EXPECT_EQ(core->namespaceCount(), initial + 900);
    EXPECT_EQ(core->namespaceTableSize(), 2048);
    tbgc::test::clearStackBelow();
    f.collectWithoutStack();
    // The table alone doesn't keep a namespace alive: the 900 new ones go, while those the core
    // had at the start remain.
    EXPECT_EQ(core->namespaceCount(), initial);
    EXPECT_EQ(core->findPublicNamespace(), core->publicNamespaces()->at(kNewestApiVersionIndex));
    EXPECT_EQ(core->newPublicNamespace(core->emptyString(), Namespace::kPublic, 0), core->publicNamespace());
}

TEST_F(NamespaceInternTest, PublicNamespacesFollowTheApiVersionTable)
{
    // Each row gives a version index, then the API version it maps to in series 0 and in series 1.
    // Index 2, for example, becomes 3 in series 0 and stays 2 in series 1, while index 3 stays 3
    // in series 0 and becomes 58 in series 1.
    const int32_t rows[][3] = { { 0, 0, 0 }, { 1, 1, 58 }, { 2, 3, 2 }, { 3, 3, 58 }, { 4, 4, 58 }, { 5, 6, 5 },
        { 6, 6, 58 }, { 7, 8, 7 }, { 8, 8, 58 }, { 9, 9, 58 }, { 10, 11, 10 }, { 11, 11, 58 }, { 56, 57, 56 },
        { 57, 57, 58 }, { 58, 58, 58 } };
    for (const auto& row : rows) {
        EXPECT_EQ(apiVersionOf(row[0], 0), row[1]) << row[0];
        EXPECT_EQ(apiVersionOf(row[0], 1), row[2]) << row[0];
    }
    NamespaceSet* set = core->publicNamespaces();
    ASSERT_EQ(set->count(), 59u);
    EXPECT_TRUE(set->containsPublic());
    // The position in the set is the version index, so the order of the set matters: code picks a
    // public namespace by indexing with the version.
    for (uint32_t j = 0; j < set->count(); ++j) {
        EXPECT_TRUE(set->at(j)->isPublic());
        EXPECT_EQ(set->at(j)->apiVersion(), apiVersionOf(static_cast<int32_t>(j), 0));
    }
    EXPECT_EQ(core->publicNamespace(), set->at(0));

    // A core of API series 1 (on the same collector for the test's sake).
    auto* second = new TestMvmCore(f.gc, 1);
    // The series given to the constructor selects the column: these are the series 1 values of
    // rows 3 and 2.
    EXPECT_EQ(second->publicNamespaces()->at(3)->apiVersion(), 58);
    EXPECT_EQ(second->publicNamespaces()->at(2)->apiVersion(), 2);
    delete second;
    // The collector is shared, so its string context has to point to the fixture's core again now
    // that the second core is gone.
    f.gc->setStringContext(core);
}

TEST_F(NamespaceInternTest, NewNamespaceFromValuesAndPrefixes)
{
    Namespace* plain = core->newNamespace(str("http://a"));
    EXPECT_EQ(textOf(plain->uri()), "http://a");
    EXPECT_TRUE(plain->uri()->isInterned());
    EXPECT_EQ(plain->prefix(), undefinedAtom);
    EXPECT_EQ(plain->apiVersion(), 58);

    // Without a prefix, an empty URI gives the namespace the empty string as its prefix; with the
    // prefix "p" it gives no namespace at all, so callers must expect null.
    Namespace* empty = core->newNamespace(undefinedAtom, str(""), 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->prefix(), stringAtom(core->emptyString()));
    EXPECT_TRUE(empty->isPublic());
    EXPECT_EQ(core->newNamespace(str("p"), str(""), 0), nullptr);

    Namespace* named = core->newNamespace(str("p"), str("http://a"), 0);
    EXPECT_EQ(atomString(named->prefix()), core->internStringLatin1("p"));
    EXPECT_TRUE(named->hasPrefix());
    // A prefix that can't be an XML name, here because it starts with a digit, is dropped to
    // undefined, but the namespace is still made.
    EXPECT_EQ(core->newNamespace(str("1bad"), str("http://a"), 0)->prefix(), undefinedAtom);
    Namespace* copy = core->newNamespace(named->toAtom());
    EXPECT_EQ(copy->prefix(), named->prefix());
    EXPECT_EQ(copy->uri(), named->uri());

    core->apiVersion = 2;
    // Version index 2 maps to 3 in series 0, as in the table test, whereas findPublicNamespace
    // uses the index itself to pick from the set.
    EXPECT_EQ(core->newNamespace(str("http://b"))->apiVersion(), 3);
    EXPECT_EQ(core->findPublicNamespace(), core->publicNamespaces()->at(2));
    // The form that takes a kind gives 58 for a public namespace even though core->apiVersion is
    // 2, and 0 for a private one.
    EXPECT_EQ(core->newNamespace(core->internStringLatin1("http://c"), Namespace::kPublic)->apiVersion(), 58);
    EXPECT_EQ(core->newNamespace(core->internStringLatin1("http://c"), Namespace::kPrivate)->apiVersion(), 0);
}

TEST_F(NamespaceInternTest, NamespaceEnumerationAndText)
{
    Namespace* ns = core->newNamespace(str("p"), str("urn:x"), 0);
    // Enumeration starts from index 0, visits 1 for the URI and 2 for the prefix, and ends when 0
    // comes back. Index 0 is thus both start and end and has no value of its own.
    EXPECT_EQ(Namespace::nextNameIndex(0), 1);
    EXPECT_EQ(Namespace::nextNameIndex(1), 2);
    EXPECT_EQ(Namespace::nextNameIndex(2), 0);
    EXPECT_EQ(ns->nameAt(core, 1), stringAtom(core->builtinString(kStrUri)));
    EXPECT_EQ(ns->nameAt(core, 2), stringAtom(core->builtinString(kStrPrefix)));
    EXPECT_EQ(ns->nameAt(core, 3), nullStringAtom);
    EXPECT_EQ(ns->valueAt(1), stringAtom(ns->uri()));
    EXPECT_EQ(ns->valueAt(2), ns->prefix());
    EXPECT_EQ(ns->valueAt(0), undefinedAtom);
    EXPECT_EQ(ns->print(), "urn:x");
    EXPECT_GT(ns->bytesUsed(), sizeof(Namespace));
}

using InterruptTest = CoreTest;

TEST_F(InterruptTest, AReasonHeldBackIsThrownByTheNextCallThatMayThrow)
{
    // A made-up address that serves as an identity to compare; nothing on this path may
    // dereference it.
    auto* toplevel = reinterpret_cast<Toplevel*>(uintptr_t(0x1000));
    core->raiseInterrupt(kScriptTimeout);
    // The caller can't take an exception here, so the reason moves from the interrupt word to the
    // pending slot and isn't lost. The next call that may throw takes it from there and empties
    // the slot.
    EXPECT_NO_THROW(core->handleInterrupt(toplevel, false));
    EXPECT_EQ(core->interruptReason(), kNoInterrupt);
    EXPECT_EQ(core->pendingInterruptReason(), kScriptTimeout);
    try {
        core->handleInterrupt(toplevel, true);
        FAIL() << "expected the interrupt";
    } catch (const InterruptThrown& thrown) {
        EXPECT_EQ(thrown.reason, kScriptTimeout);
        EXPECT_EQ(thrown.toplevel, toplevel);
    }
    EXPECT_EQ(core->pendingInterruptReason(), kNoInterrupt);
    EXPECT_NO_THROW(core->handleInterrupt(toplevel, true)) << "nothing pending";
}

TEST_F(InterruptTest, SafepointRequestsKeepHostReasonsPending)
{
    auto* toplevel = reinterpret_cast<Toplevel*>(uintptr_t(0x1000));
    // The entry below is a lambda without captures, so the counter it changes has to be static.
    static int entered = 0;
    MvmCore::setSafepointEntry([](MvmCore*) {
        ++entered;
        return true;
    });
    int32_t expected = kNoInterrupt;
    // The exchange succeeds only while the word holds no interrupt, so a request can't overwrite a
    // reason that is already there.
    ASSERT_TRUE(core->interruptWord().compare_exchange_strong(expected, kSafepointRequest));
    // The word is taken by the safepoint request, so the host's reason goes to the pending slot.
    // Serving the safepoint must leave it there until a call that may throw.
    core->raiseInterrupt(kWorkerTermination);
    EXPECT_EQ(core->interruptReason(), kSafepointRequest);
    EXPECT_EQ(core->pendingInterruptReason(), kWorkerTermination);
    EXPECT_NO_THROW(core->handleInterrupt(toplevel, false));
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(core->pendingInterruptReason(), kWorkerTermination);
    EXPECT_THROW(core->handleInterrupt(toplevel, true), InterruptThrown);
    // The entry is set through the class, not on one core, so it has to be removed before other
    // tests run.
    MvmCore::setSafepointEntry(nullptr);
}

TEST_F(InterruptTest, StackChecksReachTheOverflowHandler)
{
    auto* toplevel = reinterpret_cast<Toplevel*>(uintptr_t(0x1000));
    EXPECT_NO_THROW(MvmCore::checkStack()) << "no current toplevel";
    core->setCurrentToplevel(toplevel);
    EXPECT_EQ(MvmCore::currentToplevel(), toplevel);
    // The stack grows downwards and a check fails below the limit: 0 lies under every position,
    // and the largest address lies above them.
    core->setStackLimit(0);
    EXPECT_NO_THROW(MvmCore::checkStack());
    core->setStackLimit(~uintptr_t(0));
    EXPECT_THROW(MvmCore::checkStack(), StackOverflowThrown);
    core->raiseInterrupt(kScriptTimeout);
    // The limit still signals an overflow, but a waiting interrupt is reported first.
    EXPECT_THROW(MvmCore::checkStack(), InterruptThrown);
    core->setCurrentToplevel(nullptr);
    // Without a toplevel there is nowhere to report to, so nothing is thrown although the limit is
    // still at its highest.
    EXPECT_NO_THROW(core->handleStackOrInterrupt(nullptr));
}

// A pending interrupt puts the limit above every stack position, so that a check far from the
// limit serves it; serving or clearing it puts the real limit back, and a limit left raised after
// the interrupt was served never passes for an overflow.
TEST_F(InterruptTest, APendingInterruptIsServedByTheNextStackCheck)
{
    auto* toplevel = reinterpret_cast<Toplevel*>(uintptr_t(0x1000));
    core->setCurrentToplevel(toplevel);
    core->setStackLimit(0);
    core->raiseInterrupt(kScriptTimeout);
    EXPECT_GT(core->stackLimit(), MvmCore::stackPosition());
    core->setStackLimit(0);
    EXPECT_GT(core->stackLimit(), MvmCore::stackPosition()) << "kept while the interrupt is pending";
    // The new limit is recorded as the real one, while the raised limit that checks compare
    // against stays in force.
    EXPECT_EQ(core->realStackLimit(), 0u);
    EXPECT_THROW(MvmCore::checkStack(), InterruptThrown);
    EXPECT_EQ(core->stackLimit(), 0u);
    EXPECT_NO_THROW(MvmCore::checkStack());

    core->raiseInterrupt(kScriptTimeout);
    core->clearInterrupt();
    EXPECT_EQ(core->stackLimit(), 0u);

    core->raiseInterrupt(kWorkerTermination);
    core->resetStackLimit();
    EXPECT_EQ(core->stackLimit(), 0u) << "answered by its raiser, the interrupt stays pending";
    EXPECT_EQ(core->interruptReason(), kWorkerTermination);
    core->clearInterrupt();

    core->raiseInterrupt(kScriptTimeout);
    // Writing the word directly bypasses clearInterrupt, so the limit stays raised with no
    // interrupt behind it. The next check has to notice this and restore the limit instead of
    // reporting an overflow.
    core->interruptWord().store(kNoInterrupt);
    EXPECT_NO_THROW(MvmCore::checkStack()) << "no interrupt and no overflow: the limit is only put back";
    EXPECT_EQ(core->stackLimit(), 0u);

    // The overflow error is made with the real limit lowered to the base, and the real limit is back
    // afterwards even when an interrupt came meanwhile.
    StackGuard guard;
    // The base lies four zones below the current position and the real limit one zone above the
    // base, which leaves about three zones before a check would fail.
    uintptr_t base = MvmCore::stackPosition() - 4 * StackGuard::kZone;
    guard.setBase(core, base);
    EXPECT_THROW(guard.raiseOverflow(core,
                     [&] {
                         core->raiseInterrupt(kScriptTimeout);
                         throw StackOverflowThrown { nullptr };
                     }),
        StackOverflowThrown);
    EXPECT_EQ(core->realStackLimit(), base + StackGuard::kZone);
    // The interrupt raised while the error was being made is still waiting; this check serves it
    // and brings the effective limit back to the real one.
    EXPECT_THROW(MvmCore::checkStack(), InterruptThrown);
    EXPECT_EQ(core->stackLimit(), base + StackGuard::kZone);
    core->setCurrentToplevel(nullptr);
}

// A loop whose only check is the stack check (as in compiled code that calls a method per round)
// ends when another thread raises an interrupt, as the script time-out does.
TEST_F(InterruptTest, ALoopWithAStackCheckIsInterruptedFromAnotherThread)
{
    auto* toplevel = reinterpret_cast<Toplevel*>(uintptr_t(0x1000));
    core->setCurrentToplevel(toplevel);
    // A limit of 0 rules out an overflow, so an exception from the check can come only from the
    // interrupt.
    core->setStackLimit(0);
    InterruptingThread timeout(core, 1000);
    int32_t reason = timeout.run([&] {
        do
            MvmCore::checkStack();
        while (timeout.round());
    });
    EXPECT_EQ(reason, kScriptTimeout);
    EXPECT_EQ(core->interruptReason(), kNoInterrupt);
    EXPECT_EQ(core->stackLimit(), 0u) << "the real limit is back";
    core->setCurrentToplevel(nullptr);
}

// The limit is at the base only while the error is made, and back once it has been thrown.
TEST_F(InterruptTest, StackGuardLowersTheLimitWhileTheErrorIsRaised)
{
    StackGuard guard;
    uintptr_t base = MvmCore::stackPosition() - 4 * StackGuard::kZone;
    guard.setBase(core, base);
    EXPECT_EQ(core->stackLimit(), base + StackGuard::kZone);
    uintptr_t whileRaising = 0;
    EXPECT_THROW(guard.raiseOverflow(core,
                     [&] {
                         // The lowered limit can be seen only inside the callback. It equals the
                         // base, which frees the reserved zone for the code that makes the error.
                         whileRaising = core->stackLimit();
                         throw StackOverflowThrown { nullptr };
                     }),
        StackOverflowThrown);
    EXPECT_EQ(whileRaising, base);
    EXPECT_EQ(core->stackLimit(), base + StackGuard::kZone);
}

// The scope's toplevel is the current one while it lives; the one before is back afterwards.
TEST_F(InterruptTest, CurrentToplevelScopesNest)
{
    auto* outer = reinterpret_cast<Toplevel*>(uintptr_t(0x1000));
    // Two different addresses, so the checks can tell which scope's toplevel is current.
    auto* inner = reinterpret_cast<Toplevel*>(uintptr_t(0x2000));
    {
        CurrentToplevelScope first(core, outer);
        {
            CurrentToplevelScope second(core, inner);
            EXPECT_EQ(MvmCore::currentToplevel(), inner);
        }
        EXPECT_EQ(MvmCore::currentToplevel(), outer);
    }
    EXPECT_EQ(MvmCore::currentToplevel(), nullptr);
}

using LookupCacheTest = CoreTest;

TEST_F(LookupCacheTest, HitsMissesAndTheSwitchOffUntilTheNextCollection)
{
    String* source = core->internStringLatin1("a+b");
    String* flags = core->internStringLatin1("g");
    // Starts as true so that the first check proves the lookup wrote the result. On a miss the
    // returned entry is the slot to fill, and the caller completes it with set.
    bool found = true;
    LookupCacheEntry* entry = core->lookupCacheFind(source, flags, found);
    EXPECT_FALSE(found);
    entry->set(source, flags, source);
    EXPECT_EQ(core->lookupCacheFind(source, flags, found), entry);
    EXPECT_TRUE(found);
    EXPECT_TRUE(core->lookupCacheContains(source, flags));

    // Keys used once each: after more than 1000 lookups the cache switches itself off.
    String* keys[8];
    for (int32_t i = 0; i < 8; ++i)
        keys[i] = core->internInt(1000 + i);
    // The cap of 1100 rounds ends the loop even if the cache never switches off; the expectation
    // after it then fails instead of the test hanging.
    for (int32_t i = 0; i < 1100 && !core->lookupCacheIsOff(); ++i) {
        LookupCacheEntry* miss = core->lookupCacheFind(keys[i % 8], flags, found);
        miss->set(keys[i % 8], flags, nullptr);
    }
    EXPECT_TRUE(core->lookupCacheIsOff());
    // While the cache is off, even the pair stored at the start counts as a miss, so callers must
    // be able to compute the result themselves.
    EXPECT_FALSE(core->lookupCacheContains(source, flags));
    core->lookupCacheFind(source, flags, found);
    EXPECT_FALSE(found);

    f.gc->collect(true, true);
    EXPECT_FALSE(core->lookupCacheIsOff());
}

TEST_F(CoreTest, CurrentCoreIsTheCoreOfTheEnteredCollector)
{
    // The static lookup takes no argument, so it depends on the fixture's collector being entered.
    EXPECT_EQ(MvmCore::currentCore(), core);
    EXPECT_EQ(core->defaultXmlNamespace(), core->publicNamespace());
    EXPECT_TRUE(core->noMethodOnStack());
    EXPECT_EQ(core->currentApiVersion(), kNewestApiVersionIndex);
    EXPECT_EQ(textOf(core->errorMessage(1009)), "Error #1009");
    EXPECT_EQ(textOf(core->concatStringsOrNull(nullptr, latin1("x"))), "nullx");
    // Each unit has its bytes exchanged: 0x4100 becomes 0x0041, 'A', and 0x4200 becomes 0x0042,
    // 'B'.
    const char16_t swapped[] = { 0x4100, 0x4200 };
    EXPECT_EQ(textOf(core->newStringSwappedUTF16(0, swapped, 2)), "AB");
    EXPECT_EQ(core->newStringFromCString(nullptr), core->emptyString());
    // The null pointer ends the list; the call takes no count.
    const char* packages[] = { "tapestry.events", "tapestry.utils", nullptr };
    core->addPackageNames(packages);
    EXPECT_TRUE(core->isPackageName(core->internStringLatin1("tapestry.utils")));
    EXPECT_TRUE(core->isPackageName(core->emptyString()));
    // Package names match as a whole: "tapestry" is the first part of both registered names but
    // isn't one itself, while the empty name counts as a package without being in the list.
    EXPECT_FALSE(core->isPackageName(core->internStringLatin1("tapestry")));
}

} // namespace

} // namespace mvmplus::test
