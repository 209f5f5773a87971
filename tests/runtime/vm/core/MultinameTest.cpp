/*
 * Tests names qualified by namespaces and the hash tables that are keyed by them. The table tests
 * put values in under a name and a namespace and look them up by a single namespace, a set or a
 * whole Multiname, also after growth and garbage collection. The others cover matching, text forms
 * and the reference counts of names stored in heap objects. The helpers intern their namespaces,
 * so the same URI, kind and version give the same object and can be compared by pointer.
 */
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MultinameTable.h"
#include "runtime/vm/core/Namespace.h"
#include "tests/runtime/vm/core/CoreTestSupport.h"

namespace mvmplus::test {

namespace {

class MultinameTest : public CoreTest {
protected:
    Namespace* publicAt(int32_t version, const char* uri = "")
    {
        return core->internNamespace(
            Namespace::create(f.gc, undefinedAtom, core->internStringLatin1(uri), Namespace::kPublic, version));
    }
    Namespace* ofKind(const char* uri, Namespace::Kind kind)
    {
        return core->internNamespace(Namespace::create(f.gc, undefinedAtom, core->internStringLatin1(uri), kind, 0));
    }
    NamespaceSet* setOf(std::initializer_list<Namespace*> members)
    {
        // The size of the set is fixed when it is created, so the members are counted first and
        // then stored by index.
        NamespaceSet* set = NamespaceSet::create(f.gc, static_cast<uint32_t>(members.size()));
        uint32_t i = 0;
        for (Namespace* ns : members)
            set->set(i++, ns);
        return set;
    }
    String* name(const char* text) { return core->internStringLatin1(text); }
};

TEST_F(MultinameTest, BindingsAreVisibleFromTheirApiVersionOn)
{
    BindingTable* table = BindingTable::create(f.gc, 8);
    f.rooted[1] = table;
    table->put(name("later"), publicAt(10), 42);
    // The entry was stored at version 10, so lookups from 12 and 10 find it and one from 5 does
    // not. A missing entry reads as 0, so a stored 0 could not be told from no entry.
    EXPECT_EQ(table->get(name("later"), publicAt(12)), 42u);
    EXPECT_EQ(table->get(name("later"), publicAt(10)), 42u);
    EXPECT_EQ(table->get(name("later"), publicAt(5)), 0u);
    EXPECT_EQ(table->get(name("other"), publicAt(12)), 0u);

    // A later put through a newer namespace of the same URI replaces the value; the lowest
    // version stays in force.
    table->put(name("later"), publicAt(20), 43);
    EXPECT_EQ(table->count(), 1u);
    EXPECT_EQ(table->get(name("later"), publicAt(10)), 43u);

    // Non-public kinds match only the same namespace object.
    Namespace* internal = ofKind("pkg", Namespace::kPackageInternal);
    table->put(name("hidden"), internal, 7);
    EXPECT_EQ(table->get(name("hidden"), internal), 7u);
    EXPECT_EQ(table->get(name("hidden"), publicAt(58, "pkg")), 0u);

    // The namespace returned is the one the entry is stored under, version 10, and not the one of
    // version 58 that was asked for.
    Namespace* found = nullptr;
    EXPECT_EQ(table->get(Multiname(publicAt(58), name("later")), &found), 43u);
    EXPECT_EQ(found, publicAt(10));
}

TEST_F(MultinameTest, NamespaceSetLookupsDetectAmbiguity)
{
    // The table is made for two entries but receives three, so it has to cope with more than it
    // was created for.
    BindingTable* table = BindingTable::create(f.gc, 2);
    f.rooted[1] = table;
    Namespace* a = ofKind("urn:a", Namespace::kPublic);
    Namespace* b = ofKind("urn:b", Namespace::kPublic);
    Namespace* c = ofKind("urn:c", Namespace::kPublic);
    table->put(name("x"), a, 1);
    table->put(name("x"), b, 2);
    table->put(name("y"), a, 3);

    // Both namespaces hold an x with different values, so neither is chosen. With b and c only b
    // has one, and its value 2 is returned. Callers must test for the ambiguous value before they
    // use a result as a binding.
    EXPECT_EQ(table->getByNamespaceSet(name("x"), setOf({ a, b })), BindingTable::ambiguous());
    EXPECT_EQ(table->getByNamespaceSet(name("x"), setOf({ b, c })), 2u);
    EXPECT_EQ(table->getByNamespaceSet(name("x"), setOf({ c })), 0u);
    EXPECT_EQ(table->getByNamespaceSet(name("y"), setOf({ c, a })), 3u);
    EXPECT_EQ(table->get(Multiname(setOf({ a, b }), name("x"))), BindingTable::ambiguous());

    uintptr_t value = 0;
    Namespace* ns = nullptr;
    // This lookup ignores namespaces and returns the first entry with the name. It is tried with
    // y, which has a single entry, so the result does not depend on the order in the table.
    EXPECT_TRUE(table->getFirst(name("y"), value, ns));
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(ns, a);
    EXPECT_FALSE(table->getFirst(name("z"), value, ns));
}

TEST_F(MultinameTest, TablesGrowKeepingEveryEntryAndIterate)
{
    BindingTable* table = BindingTable::create(f.gc, 3);
    f.rooted[1] = table;
    // The requested 3 is rounded up to 4.
    EXPECT_EQ(table->capacity(), 4u);
    Namespace* ns = publicAt(0);
    for (uint32_t i = 0; i < 200; ++i)
        table->put(core->internUint(i + 1000), ns, i + 1);
    EXPECT_EQ(table->count(), 200u);
    // The table stays at most four fifths full, so 200 entries need a capacity of at least 250.
    EXPECT_LE(table->count() * 5, table->capacity() * 4);
    // The collection comes after the growth, so entries that the enlarged table failed to keep
    // alive would be lost before the loop below reads them.
    f.gc->collect(true, true);
    uint32_t seen = 0;
    // Index 0 means both "start" and "no more entries", so the same value begins and ends the
    // loop.
    for (uint32_t index = table->nextOccupiedIndex(0); index; index = table->nextOccupiedIndex(index)) {
        uint32_t number = 0;
        ASSERT_TRUE(table->nameAt(index)->parseUint(number));
        // The name 1000 was stored with value 1 and 1199 with 200, so each value can be worked out
        // from its name in whatever order the entries come.
        EXPECT_EQ(table->valueAt(index), number - 1000 + 1);
        EXPECT_EQ(table->namespaceAt(index), ns);
        ++seen;
    }
    EXPECT_EQ(seen, 200u);
    EXPECT_EQ(table->get(core->internUint(1199), ns), 200u);
}

TEST_F(MultinameTest, CollectedValuesSurviveThroughTheTable)
{
    using TraitsTable = MultinameTable<CollectedValuePolicy<Traits>>;
    TraitsTable* table = TraitsTable::create(f.gc, 8);
    f.rooted[1] = table;
    for (uint32_t i = 0; i < 20; ++i)
        table->put(core->internUint(i + 5000), publicAt(0), newTraits(BuiltinType::Other));
    // Clearing the unused stack removes old pointers left by the loop's calls, and the collection
    // does not scan the stack. The traits can then survive only through the table.
    tbgc::test::clearStackBelow();
    f.collectWithoutStack();
    Traits* traits = table->get(core->internUint(5003), publicAt(0));
    ASSERT_NE(traits, nullptr);
    EXPECT_EQ(traits->builtinType(), BuiltinType::Other);
}

TEST_F(MultinameTest, EqualityFollowsNamesAndFirstNamespaces)
{
    Namespace* a = ofKind("urn:a", Namespace::kPublic);
    Namespace* b = ofKind("urn:b", Namespace::kPublic);
    Multiname qualified(a, name("n"));
    EXPECT_TRUE(qualified.matches(Multiname(a, name("n"))));
    EXPECT_FALSE(qualified.matches(Multiname(b, name("n"))));
    EXPECT_FALSE(qualified.matches(Multiname(a, name("m"))));
    // An attribute name does not match a plain one, even with the same name and namespace.
    EXPECT_FALSE(qualified.matches(Multiname(a, name("n"), true)));
    // The matching namespace is second in the set, so the search has to go past the first member.
    EXPECT_TRUE(Multiname(setOf({ b, a }), name("n")).matches(qualified));
    // A Multiname without a name accepts any name, and the one below without a namespace accepts
    // any namespace.
    Multiname anyName;
    anyName.setFlags(Multiname::kNamespaceSet);
    EXPECT_TRUE(anyName.matches(qualified));
    Multiname anyNamespace;
    anyNamespace.setName(name("n"));
    EXPECT_TRUE(anyNamespace.matches(Multiname(b, name("n"))));
}

TEST_F(MultinameTest, TextForms)
{
    // The public namespace has no prefix when it stands alone but is written as "public" in a set.
    // The attribute sign stands before the name after a single namespace, and before the braces of
    // a set. Parts supplied at run time print as "[]", while missing ones print as "*".
    Namespace* pub = core->publicNamespace();
    Namespace* pkg = ofKind("a.b", Namespace::kPublic);
    Namespace* prot = ofKind("C", Namespace::kProtected);
    EXPECT_EQ(Multiname(pub, name("x")).format(), "x");
    EXPECT_EQ(Multiname(pkg, name("x")).format(), "a.b::x");
    EXPECT_EQ(Multiname(pkg, name("x"), true).format(), "a.b::@x");
    EXPECT_EQ(Multiname(setOf({ pub, pkg }), name("x")).format(), "{public,a.b}::x");
    EXPECT_EQ(Multiname(setOf({ pub, pkg }), name("x"), true).format(), "@{public,a.b}::x");
    EXPECT_EQ(Multiname(setOf({ pub, pkg }), name("x")).format(Multiname::Form::NameOnly), "x");
    EXPECT_EQ(Multiname(setOf({ pub, pkg }), name("x")).format(Multiname::Form::NamespaceList), "public,a.b");
    Multiname any;
    EXPECT_EQ(any.format(), "*::*");
    Multiname runtime;
    runtime.setFlags(Multiname::kQualified | Multiname::kRuntimeNamespace | Multiname::kRuntimeName);
    EXPECT_EQ(runtime.format(), "[]::[]");
    EXPECT_EQ(Multiname::formatQName(pkg, name("x")), "a.b::x");
    EXPECT_EQ(Multiname::formatQName(pub, name("x")), "x");
    EXPECT_EQ(Multiname::formatQName(prot, name("x")), "x");
    // The last argument decides whether the protected namespace is hidden: false gives "@C::x",
    // true gives the bare "x", as the short form does.
    EXPECT_EQ(Multiname::formatQName(prot, name("x"), true, false), "@C::x");
    EXPECT_EQ(Multiname::formatQName(prot, name("x"), true, true), "x");
    EXPECT_EQ(setOf({ pub, prot })->print(), "{public,C}");
    // Both sets hold one namespace, yet the words differ in the lowest bit, which depends on how
    // the set was created.
    EXPECT_EQ(setOf({ pub })->countWord(), 3u);
    EXPECT_EQ(NamespaceSet::create(f.gc, pkg)->countWord(), 2u);
}

TEST_F(MultinameTest, StoredMultinamesHoldTheirNamesAndNamespaces)
{
    struct Slot : tbgc::GCObject {
        Multiname name;
    };
    auto* slot = new (f.gc) Slot();
    f.rooted[1] = slot;
    // Neither the namespace nor the string is interned, so no intern table adds to the counts.
    // Each count is exactly 1 after storing although local variables point to them as well, since
    // pointers on the stack are not counted.
    Namespace* ns = Namespace::create(f.gc, nullStringAtom, core->internStringLatin1("priv"), Namespace::kPrivate, 0);
    String* local = latin1("localOnly");
    Multiname(ns, local).storeInto(f.gc, slot, slot->name);
    EXPECT_EQ(ns->referenceCount(), 1u);
    EXPECT_EQ(local->referenceCount(), 1u);
    // Clearing must release what storeInto counted; a pointer simply overwritten would leave the
    // counts too high.
    Multiname::clear(slot->name);
    EXPECT_EQ(ns->referenceCount(), 0u);
    EXPECT_EQ(slot->name.name(), nullptr);
    EXPECT_EQ(namespaceKindFromAbc(22), Namespace::kPublic);
    EXPECT_EQ(namespaceKindFromAbc(5), Namespace::kPrivate);
    EXPECT_EQ(namespaceKindFromAbc(26), Namespace::kStaticProtected);
    // A byte that stands for no namespace kind gives -1, so the result has to be checked before it
    // is used as a kind.
    EXPECT_EQ(namespaceKindFromAbc(7), -1);
}

} // namespace

} // namespace mvmplus::test
