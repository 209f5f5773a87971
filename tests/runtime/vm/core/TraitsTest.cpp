/*
 * Each test builds a small ABC block in memory, parses it into a pool and inspects the type
 * descriptions, or the error, that come out. Two stages matter throughout: parsing builds the
 * types and raises some binding errors, while resolveSignatures raises others, so a test must wrap
 * the stage it expects to fail. Bindings pair a kind with an index, and that index selects an
 * entry in the method or slot table of the same bindings object. The cases run from overrides and
 * protected names through subtype tests, slot layout and instance destruction to rebuilt bindings
 * and printed names.
 */
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/RandomEvictionCache.h"
#include "tests/runtime/vm/abc/AbcTestSupport.h"

#include <string>

namespace mvmplus::test {
namespace {

class TraitsTest : public AbcTest {
protected:
    // Parses the block and resolves the named class.
    Traits* resolved(BlockBuilder& block, const char* className)
    {
        // Parsing comes first because the class can only be looked up in the pool that it yields.
        // An error thrown here leaves the helper, which lets a caller wrap the whole call in
        // errorOf.
        PoolObject* pool = parse(block.bytes());
        Traits* traits = instanceTraits(pool, className);
        // This has to be an EXPECT: googletest's ASSERT macros return without a value, which a
        // function returning a pointer can't do. A missing class is reported here and the caller
        // still receives null.
        EXPECT_NE(traits, nullptr) << className;
        if (traits)
            traits->resolveSignatures(&toplevel);
        return traits;
    }
    Binding bindingOf(Traits* traits, const char* name)
    {
        // The lookup needs both the interned name and a namespace, here the public one of the
        // type's own pool. Members bound under a protected namespace need protectedBinding
        // instead.
        return traits->getTraitsBindings()->find(core->internConstantString(name), publicNamespace(traits));
    }
    Namespace* publicNamespace(Traits* traits) { return traits->pool()->publicNamespace(); }
};

// Slot ids count from 1 and a subclass continues after its base. Base's slot a holds id 1, so an
// explicit id 1 for b in Derived falls inside the inherited range and parsing fails, although the
// two names differ.
TEST_F(TraitsTest, SlotsBelowTheBaseRangeAreIllegalOverrides)
{
    BlockBuilder block;
    block.addClass("Base", {}, 0, { abc::Trait::slot(block.name("a"), {}, {}, 1) });
    block.addClass("Derived", "Base", 0, { abc::Trait::slot(block.name("b"), {}, {}, 1) });
    VmError error = errorOf([&] { parse(block.bytes()); });
    EXPECT_EQ(error.id(), 1053);
    EXPECT_EQ(error.message(), "Error #1053: Illegal override of b in Derived.");
}

// The blocks go through the rules one at a time. All but the last expect the error from parse; the
// last expects it from resolveSignatures.
TEST_F(TraitsTest, BindingErrors)
{
    {
        BlockBuilder block;
        block.addClass("A", {}, 0, { abc::Trait::slot(block.name("a"), {}), abc::Trait::slot(block.name("a"), {}) });
        EXPECT_EQ(errorOf([&] { parse(block.bytes()); }).id(), 1107) << "a name bound twice";
    }
    {
        BlockBuilder block;
        // The class declares a single slot, so id 5 is out of range. A gap alone is no error: the
        // layout test further down uses ids 1 and 3 and gets an untyped slot 2.
        block.addClass("A", {}, 0, { abc::Trait::slot(block.name("a"), {}, {}, 5) });
        EXPECT_EQ(errorOf([&] { parse(block.bytes()); }).id(), 1107) << "a slot id beyond the traits";
    }
    {
        BlockBuilder block;
        // An interface may declare methods but not slots, which has an error id of its own.
        block.addClass("I", {}, abc::InstanceFlag::Interface, { abc::Trait::slot(block.name("a"), {}) });
        EXPECT_EQ(errorOf([&] { parse(block.bytes()); }).id(), 1057);
    }
    {
        BlockBuilder block;
        block.addClass(
            "A", {}, 0, { abc::Trait::method(block.name("f"), block.method(), abc::TraitAttribute::Override) });
        EXPECT_EQ(errorOf([&] { parse(block.bytes()); }).id(), 1053) << "override without a base method";
    }
    {
        BlockBuilder block;
        block.addClass("Base", {}, 0, { abc::Trait::method(block.name("f"), block.method()) });
        block.addClass("Derived", "Base", 0, { abc::Trait::method(block.name("f"), block.method()) });
        EXPECT_EQ(errorOf([&] { parse(block.bytes()); }).id(), 1053) << "an override without the attribute";
    }
    {
        BlockBuilder block;
        block.addClass(
            "Base", {}, 0, { abc::Trait::method(block.name("f"), block.method(), abc::TraitAttribute::Final) });
        block.addClass("Derived", "Base", 0,
            { abc::Trait::method(block.name("f"), block.method(), abc::TraitAttribute::Override) });
        // Parsing stands outside errorOf because it has to succeed: a final base method is only
        // detected once the signatures of Derived are resolved.
        PoolObject* pool = parse(block.bytes());
        EXPECT_EQ(errorOf([&] { instanceTraits(pool, "Derived")->resolveSignatures(&toplevel); }).id(), 1053)
            << "an override of a final method";
    }
}

TEST_F(TraitsTest, ASetterOverAGetterOnlyBaseMakesAPair)
{
    BlockBuilder block;
    block.addClass("Base", {}, 0, { abc::Trait::getter(block.name("x"), block.method()) });
    abc::MethodId setter = block.method();
    // The setter carries no override attribute, since Base has a getter but no setter to override.
    // The second half of the test adds the attribute to the same setter and expects 1053.
    block.addClass("Derived", "Base", 0, { abc::Trait::setter(block.name("x"), setter) });
    Traits* derived = resolved(block, "Derived");
    Binding binding = bindingOf(derived, "x");
    EXPECT_EQ(bindingKind(binding), kBindGetSet);
    Traits* base = derived->base();
    EXPECT_EQ(bindingKind(bindingOf(base, "x")), kBindGet);
    // The pair reuses the index of the inherited getter, and its setter sits at the next one. With
    // the getter at index n, method(n) is the getter and method(n + 1) the setter, so code that
    // knows only Base's binding still finds the getter.
    EXPECT_EQ(bindingIndex(binding), bindingIndex(bindingOf(base, "x"))) << "the pair keeps the getter's ids";
    EXPECT_EQ(
        derived->getTraitsBindings()->method(bindingIndex(binding) + 1), derived->pool()->getMethodInfo(setter.value));

    BlockBuilder withAttribute;
    withAttribute.addClass("Base", {}, 0, { abc::Trait::getter(withAttribute.name("x"), withAttribute.method()) });
    withAttribute.addClass("Derived", "Base", 0,
        { abc::Trait::setter(withAttribute.name("x"), withAttribute.method(), abc::TraitAttribute::Override) });
    EXPECT_EQ(errorOf([&] { parse(withAttribute.bytes()); }).id(), 1053);
}

// Base hands out ids in declaration order, f = 0 and g = 1. Derived's g stays at 1 and only its
// table entry changes, while the new h takes 2, which gives three methods rather than four.
TEST_F(TraitsTest, MethodsOverrideAtTheirBaseDispatchIds)
{
    BlockBuilder block;
    block.addClass("Base", {}, 0,
        { abc::Trait::method(block.name("f"), block.method()), abc::Trait::method(block.name("g"), block.method()) });
    // The id is kept in a variable so that the table entry can be compared with exactly this
    // method afterwards.
    abc::MethodId overriding = block.method();
    block.addClass("Derived", "Base", 0,
        { abc::Trait::method(block.name("g"), overriding, abc::TraitAttribute::Override),
            abc::Trait::method(block.name("h"), block.method()) });
    Traits* derived = resolved(block, "Derived");
    TraitsBindings* bindings = derived->getTraitsBindings();
    EXPECT_EQ(bindings->methodCount(), 3u);
    EXPECT_EQ(bindingIndex(bindingOf(derived, "g")), 1u);
    EXPECT_EQ(bindingIndex(bindingOf(derived, "h")), 2u);
    EXPECT_EQ(bindings->method(1), derived->pool()->getMethodInfo(overriding.value));
    EXPECT_EQ(bindingIndex(bindingOf(derived, "f")), 0u) << "found through the base's map";
}

// Classes whose members live in protected namespaces: each class names its own (URI = the class's
// name, which differs per package), and the base's protected members are bound under it as well.
class ProtectedTraitsTest : public TraitsTest {
protected:
    // Interning the same class name again has to give the same namespace, because the member names
    // and the class declaration each ask for it separately.
    abc::NamespaceIndex protectedOf(BlockBuilder& block, std::string_view className)
    {
        return block.pool().internNamespace(abc::NamespaceKind::Protected, className);
    }
    abc::MultinameIndex protectedName(BlockBuilder& block, std::string_view className, std::string_view name)
    {
        return block.pool().internQName(protectedOf(block, className), name);
    }
    // A class of that name over `base` with its own protected namespace.
    void addProtectedClass(
        BlockBuilder& block, std::string_view className, std::string_view base, std::vector<abc::Trait> traits)
    {
        // The class is added first, as its declaration can only be reached by the index that this
        // returns. The namespace is then set on the declaration, which must happen before the
        // block's bytes are taken.
        abc::ClassIndex index = block.addClass(className, base, 0, std::move(traits));
        block.writer().classDecl(index).protectedNamespace = protectedOf(block, className);
    }
    // The type searched and the namespace's owner are separate arguments, so a test can ask what a
    // subclass has bound under an ancestor's protected namespace.
    Binding protectedBinding(Traits* traits, Traits* owner, const char* name)
    {
        return traits->getTraitsBindings()->find(core->internConstantString(name), owner->protectedNamespace());
    }
};

// A subclass two levels down, of another package, overrides a protected method and accessor of
// the base in its own protected namespace: the base's name (which the base's code uses) and the
// subclass's name both reach the override at the base's dispatch id.
TEST_F(ProtectedTraitsTest, AnOverrideInTheSubclasssProtectedNamespaceTakesTheBaseEntry)
{
    BlockBuilder block;
    abc::MethodId draw = block.method();
    abc::MethodId ready = block.method();
    addProtectedClass(block, "Base", {},
        { abc::Trait::method(protectedName(block, "Base", "draw"), draw),
            abc::Trait::getter(protectedName(block, "Base", "ready"), ready),
            abc::Trait::method(block.name("run"), block.method()) });
    // Mid declares no members, yet it has its own protected namespace. The inherited names must
    // therefore be passed on through a class that adds nothing.
    addProtectedClass(block, "Mid", "Base", {});
    abc::MethodId leafDraw = block.method();
    abc::MethodId leafReady = block.method();
    abc::MethodId leafSetter = block.method();
    // Both the method and the getter replace something in Base and carry the override attribute.
    // The setter has no counterpart there, so it goes without.
    addProtectedClass(block, "Leaf", "Mid",
        { abc::Trait::method(protectedName(block, "Leaf", "draw"), leafDraw, abc::TraitAttribute::Override),
            abc::Trait::getter(protectedName(block, "Leaf", "ready"), leafReady, abc::TraitAttribute::Override),
            abc::Trait::setter(protectedName(block, "Leaf", "ready"), leafSetter) });
    Traits* leaf = resolved(block, "Leaf");
    ASSERT_NE(leaf, nullptr);
    Traits* mid = leaf->base();
    Traits* base = mid->base();
    TraitsBindings* bindings = leaf->getTraitsBindings();
    // Equal counts show that nothing in Leaf took a new dispatch id, not even the added setter,
    // which lands on the id right after its getter.
    EXPECT_EQ(bindings->methodCount(), base->getTraitsBindings()->methodCount());

    Binding declared = protectedBinding(base, base, "draw");
    // The same name is looked up in Leaf under three namespaces. Each lookup must give Base's
    // original binding, and the table entry behind it must be Leaf's method.
    for (Traits* owner : { base, mid, leaf }) {
        SCOPED_TRACE(owner->printName());
        Binding seen = protectedBinding(leaf, owner, "draw");
        EXPECT_EQ(seen, declared);
        EXPECT_EQ(bindings->method(bindingIndex(seen)), leaf->pool()->getMethodInfo(leafDraw.value));
    }
    // Overriding changes the subclass's table only; Base must still dispatch to its own draw.
    EXPECT_EQ(base->getTraitsBindings()->method(bindingIndex(declared)), base->pool()->getMethodInfo(draw.value));

    Binding accessor = protectedBinding(leaf, leaf, "ready");
    EXPECT_EQ(bindingKind(accessor), kBindGetSet);
    EXPECT_EQ(bindingIndex(accessor), bindingIndex(protectedBinding(base, base, "ready")));
    EXPECT_EQ(bindings->method(bindingIndex(accessor)), leaf->pool()->getMethodInfo(leafReady.value));
    EXPECT_EQ(bindings->method(bindingIndex(accessor) + 1), leaf->pool()->getMethodInfo(leafSetter.value));
    // Only the name in Leaf's namespace becomes a getter and setter pair. Under Base's namespace
    // the binding stays a plain getter.
    EXPECT_EQ(bindingKind(protectedBinding(leaf, base, "ready")), kBindGet) << "the base's own binding";
}

// The base's protected members are bindings of the subclass under the subclass's protected
// namespace: a method there needs the override attribute, an accessor joins the binding, a slot
// or an accessor over a method is a second binding of the name.
TEST_F(ProtectedTraitsTest, TheBasesProtectedMembersAreBoundInTheSubclassFirst)
{
    // Each case supplies a function rather than a finished trait, because the trait's method id
    // and name belong to a block that is only created inside the loop. The lambdas capture
    // nothing, so they convert to plain function pointers.
    struct Case {
        const char* what;
        abc::Trait (*make)(BlockBuilder&, abc::MultinameIndex);
        bool baseHasGetter; // else a method
        int error; // 0: accepted
    };
    const Case cases[] = {
        { "a method without the attribute",
            [](BlockBuilder& b, abc::MultinameIndex n) { return abc::Trait::method(n, b.method()); }, false, 1053 },
        { "a getter over a protected getter, without the attribute",
            [](BlockBuilder& b, abc::MultinameIndex n) { return abc::Trait::getter(n, b.method()); }, true, 0 },
        { "a slot", [](BlockBuilder&, abc::MultinameIndex n) { return abc::Trait::slot(n, {}); }, false, 1107 },
        { "a getter over a method",
            [](BlockBuilder& b, abc::MultinameIndex n) { return abc::Trait::getter(n, b.method()); }, false, 1107 },
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Names of their own: the domain keeps the classes of the blocks parsed before.
        std::string baseClass = "Base" + std::to_string(number);
        // The increment waits for the second name so that both classes of a round share a number:
        // Base0 with Derived0, then Base1 with Derived1.
        std::string derivedClass = "Derived" + std::to_string(number++);
        BlockBuilder block;
        abc::MultinameIndex baseName = protectedName(block, baseClass, "m");
        addProtectedClass(block, baseClass, {},
            { c.baseHasGetter ? abc::Trait::getter(baseName, block.method())
                              : abc::Trait::method(baseName, block.method()) });
        // The member has the same local name m as the base's but sits in the subclass's namespace.
        // It collides only because the inherited member is already bound there.
        addProtectedClass(block, derivedClass, baseClass, { c.make(block, protectedName(block, derivedClass, "m")) });
        if (!c.error) {
            Traits* derived = resolved(block, derivedClass.c_str());
            ASSERT_NE(derived, nullptr);
            // The accepted getter joins the inherited binding, so kind and index equal those in
            // the base.
            EXPECT_EQ(protectedBinding(derived, derived, "m"), protectedBinding(derived->base(), derived->base(), "m"));
            continue;
        }
        // The helper both parses and resolves, so the expected error may come from either stage.
        EXPECT_EQ(errorOf([&] { resolved(block, derivedClass.c_str()); }).id(), c.error);
    }
}

// Positions count from 0, so the eight primary entries hold C0 to C7. C8 is the first class
// without one and, like C9, has to be found by the secondary path.
TEST_F(TraitsTest, SubtypeTestsUsePrimaryEntriesUpToEightLevels)
{
    BlockBuilder block;
    block.addClass("C0");
    for (int level = 1; level <= 9; ++level)
        block.addClass("C" + std::to_string(level), "C" + std::to_string(level - 1));
    PoolObject* pool = parse(block.bytes());
    Traits* eighth = instanceTraits(pool, "C7");
    Traits* ninth = instanceTraits(pool, "C8");
    Traits* tenth = instanceTraits(pool, "C9");
    EXPECT_FALSE(eighth->usesSecondaryPath());
    EXPECT_EQ(eighth->primaryPosition(), 7);
    EXPECT_TRUE(ninth->usesSecondaryPath());
    EXPECT_TRUE(tenth->usesSecondaryPath());
    for (int level = 0; level <= 9; ++level) {
        Traits* ancestor = instanceTraits(pool, ("C" + std::to_string(level)).c_str());
        EXPECT_TRUE(tenth->isSubtypeOf(ancestor)) << level;
        // Only C8 itself and C9 below it are subtypes of C8. For level 7 and lower the question
        // runs upwards and the answer must be false.
        EXPECT_EQ(ancestor->isSubtypeOf(ninth), level >= 8) << level;
    }
    EXPECT_TRUE(ninth->isSubtypeOf(eighth)) << "the eighth level is found through the primary entries";
    EXPECT_TRUE(tenth->isSubtypeOf(ninth));
    // The repeated call is deliberate: the first fills the cache and the second reads it. The pair
    // of negative checks below works the same way, so neither repeat can be dropped.
    EXPECT_TRUE(tenth->isSubtypeOf(ninth)) << "the positive cache answers the second time";
    EXPECT_FALSE(eighth->isSubtypeOf(tenth));
    EXPECT_FALSE(eighth->isSubtypeOf(tenth)) << "the negative cache answers the second time";
    // A null type stands for the untyped case, which accepts every type. The layout test likewise
    // finds null as the type of an untyped slot.
    EXPECT_TRUE(ninth->isSubtypeOf(nullptr));
}

TEST_F(TraitsTest, InterfacesAreImplementedThroughTheirLists)
{
    BlockBuilder block;
    abc::MethodId declared = block.method();
    block.addClass("IBase", {}, abc::InstanceFlag::Interface, { abc::Trait::method(block.name("run"), declared) });
    abc::ClassIndex derivedInterface = block.addClass("IDerived", {}, abc::InstanceFlag::Interface);
    // IDerived extends IBase through its interface list, not through a base class. Impl names only
    // IDerived, so its link to IBase has to be found through that list.
    block.writer().classDecl(derivedInterface).interfaces = { block.name("IBase") };
    block.addClass(
        "Impl", {}, 0, { abc::Trait::method(block.name("run"), block.method()) }, { block.name("IDerived") });
    // Missing claims IBase but has no run method. Parsing accepts this, and only resolving the
    // class reports it, so Impl in the same pool can be checked first.
    block.addClass("Missing", {}, 0, {}, { block.name("IBase") });
    PoolObject* pool = parse(block.bytes());
    Traits* impl = instanceTraits(pool, "Impl");
    Traits* base = instanceTraits(pool, "IBase");
    Traits* derived = instanceTraits(pool, "IDerived");
    // An interface takes the secondary path whatever its depth, even with no parent at all.
    EXPECT_TRUE(base->usesSecondaryPath());
    EXPECT_TRUE(impl->isSubtypeOf(derived));
    EXPECT_TRUE(impl->isSubtypeOf(base)) << "interfaces of interfaces";
    EXPECT_TRUE(derived->isSubtypeOf(base));
    EXPECT_FALSE(base->isSubtypeOf(derived));
    impl->resolveSignatures(&toplevel);
    EXPECT_TRUE(impl->isResolved());
    EXPECT_EQ(errorOf([&] { instanceTraits(pool, "Missing")->resolveSignatures(&toplevel); }).id(), 1053)
        << "a class that lacks an interface's method";
}

// Ids and memory order are independent. The slots d and s ask for ids 1 and 3, i receives 4, and
// id 2 is left to an untyped filler. In memory the int comes first, then the references, then the
// Number.
TEST_F(TraitsTest, SlotLayoutGroupsPlainValuesReferencesAndNumbers)
{
    BlockBuilder block;
    for (const char* name : { "int", "Number", "String", "Boolean" })
        block.addClass(name);
    block.addClass("A", {}, 0,
        { abc::Trait::slot(block.name("d"), block.name("Number"), {}, 1),
            abc::Trait::slot(block.name("s"), block.name("String"), {}, 3),
            abc::Trait::slot(block.name("i"), block.name("int")) });
    Traits* a = resolved(block, "A");
    TraitsBindings* bindings = a->getTraitsBindings();
    // This must be an ASSERT, since the references below index the table up to entry 3. The index
    // is the slot id minus one.
    ASSERT_EQ(bindings->slotCount(), 4u);
    const SlotEntry& number = bindings->slot(0);
    const SlotEntry& missing = bindings->slot(1);
    const SlotEntry& text = bindings->slot(2);
    const SlotEntry& integer = bindings->slot(3);
    EXPECT_EQ(number.storage(), kSlotNumber);
    EXPECT_EQ(text.storage(), kSlotString);
    EXPECT_EQ(integer.storage(), kSlotInt);
    EXPECT_EQ(missing.storage(), kSlotAtom) << "slot 2, defined by nothing, is an untyped reference";
    EXPECT_EQ(missing.type, nullptr);
    EXPECT_EQ(integer.offset(), a->nativeSize()) << "plain values first";
    EXPECT_LT(integer.offset(), text.offset());
    EXPECT_LT(text.offset(), number.offset()) << "Numbers last";
    // Numbers are 8-byte values and must be aligned to 8 even where a pointer is smaller.
    EXPECT_EQ(number.offset() % 8, 0u);
    EXPECT_GE(a->totalSize(), number.offset() + 8);
    EXPECT_TRUE(a->hasInlineSlotBitmap());
    // The bitmap counts machine words from the end of the native part. With 8-byte words, a slot
    // 16 bytes past nativeSize is word 2. Reference words must be marked, while a Number's bits
    // must not be taken for a pointer.
    EXPECT_TRUE(a->slotWordHoldsReference((text.offset() - a->nativeSize()) / sizeof(uintptr_t)));
    EXPECT_FALSE(a->slotWordHoldsReference((number.offset() - a->nativeSize()) / sizeof(uintptr_t)));
    // The class was added without the Sealed flag, which makes it dynamic.
    EXPECT_TRUE(a->isDynamic());
    EXPECT_GE(a->dynamicTableOffset(), number.offset() + 8) << "a dynamic type's table follows its slots";
}

TEST_F(TraitsTest, DestroyingAnInstanceReleasesItsReferenceSlots)
{
    BlockBuilder block;
    block.addClass("int");
    block.addClass("A", {}, abc::InstanceFlag::Sealed,
        { abc::Trait::slot(block.name("s"), {}), abc::Trait::slot(block.name("i"), block.name("int")) });
    Traits* a = resolved(block, "A");
    TraitsBindings* bindings = a->getTraitsBindings();
    // The slot part of an instance, as the object base lays it out after its native part.
    auto* object = static_cast<uint8_t*>(f.gc->alloc(a->totalSize(), tbgc::kGCContainsPointers | tbgc::kGCZero));
    // The object is rooted before the string is allocated, as an allocation may start a
    // collection.
    f.rooted[51] = object;
    String* text = latin1("slot text");
    // The holder keeps a reference of its own, so the string outlives the slot's release and its
    // count can still be read at the end.
    holder->strings[0] = text;
    Atom* reference = reinterpret_cast<Atom*>(object + bindings->slot(0).offset());
    // The reference slot is filled through the collector's helper, which counts the string; the
    // int below needs only a plain store.
    atomInitSlot(f.gc, object, reference, stringAtom(text));
    *reinterpret_cast<int32_t*>(object + bindings->slot(1).offset()) = 42;
    // The count is taken after the slot was filled, so it includes the slot's share, and
    // destruction must lower it by exactly one.
    uint32_t counted = text->referenceCount();
    // No constructor ran on this memory. Destruction has to find the slots from the type's layout,
    // release the reference and clear the slots, the int included.
    a->destroyInstance(reinterpret_cast<BaseObject*>(object));
    EXPECT_EQ(*reference, 0u);
    EXPECT_EQ(text->referenceCount(), counted - 1);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(object + bindings->slot(1).offset()), 0);
}

TEST_F(TraitsTest, LargeSlotAreasKeepTheirBitmapApart)
{
    // The slots are untyped, so each is a reference of one machine word and the slot count equals
    // the number of words in the bitmap.
    auto slots = [](BlockBuilder& block, int count) {
        std::vector<abc::Trait> traits;
        for (int i = 0; i < count; ++i)
            traits.push_back(abc::Trait::slot(block.name("s" + std::to_string(i)), {}));
        return traits;
    };
    // Two bits of the word are not available for slots. That leaves 62 words with 64-bit pointers
    // and 30 with 32-bit ones.
    constexpr int kInlineWords = sizeof(uintptr_t) * 8 - 2;
    BlockBuilder small;
    small.addClass("A", {}, abc::InstanceFlag::Sealed, slots(small, kInlineWords));
    EXPECT_TRUE(resolved(small, "A")->hasInlineSlotBitmap());
    BlockBuilder large;
    large.addClass("B", {}, abc::InstanceFlag::Sealed, slots(large, kInlineWords + 1));
    Traits* b = resolved(large, "B");
    EXPECT_FALSE(b->hasInlineSlotBitmap());
    // Words count from 0, so this asks for the last one, such as word 62 of 63, the first that the
    // inline form could not describe.
    EXPECT_TRUE(b->slotWordHoldsReference(kInlineWords));
}

// Activation types serve as the subject: the slots listed with a method body belong to its
// activation, and the two bodies differ only in the default of x.
TEST_F(TraitsTest, SlotsWithNonZeroDefaultsGetAnInitializer)
{
    BlockBuilder block;
    block.addClass("int");
    abc::MultinameIndex intName = block.name("int");
    // The flag gives the method an activation type, which the test reads back through
    // activationTraits.
    abc::MethodId zero = block.method({ .flags = abc::MethodFlag::NeedActivation });
    abc::MethodId five = block.method({ .flags = abc::MethodFlag::NeedActivation });
    block.addClass(
        "A", {}, 0, { abc::Trait::method(block.name("zero"), zero), abc::Trait::method(block.name("five"), five) });
    block.writer().addBody({ .method = zero,
        .code = { 0x47 },
        .traits = { abc::Trait::slot(block.name("x"), intName, block.pool().intValue(0)) } });
    block.writer().addBody({ .method = five,
        .code = { 0x47 },
        .traits = { abc::Trait::slot(block.name("x"), intName, block.pool().intValue(5)) } });
    PoolObject* pool = parse(block.bytes());
    Traits* zeroActivation = pool->getMethodInfo(zero.value)->activationTraits();
    Traits* fiveActivation = pool->getMethodInfo(five.value)->activationTraits();
    zeroActivation->resolveSignatures(&toplevel);
    fiveActivation->resolveSignatures(&toplevel);
    // An int default of 0 needs no code because zeroed memory already holds it. A default of 5 has
    // to be stored, so that type gets an initializer.
    EXPECT_EQ(zeroActivation->init(), nullptr);
    ASSERT_NE(fiveActivation->init(), nullptr);
    // The initializer is made for the type and is not one of the block's methods, so its id is -1
    // rather than an index into them.
    EXPECT_EQ(fiveActivation->init()->methodId(), -1);
}

TEST_F(TraitsTest, BindingsAreRebuiltAfterTheCollectorTakesThem)
{
    BlockBuilder block;
    block.addClass(
        "A", {}, 0, { abc::Trait::slot(block.name("x"), {}), abc::Trait::method(block.name("f"), block.method()) });
    Traits* a = resolved(block, "A");
    // The type itself has to survive the collections below; only its bindings are meant to go.
    f.rooted[50] = a;
    Binding before = bindingOf(a, "f");
    // The cache is emptied first, so that it no longer holds the bindings when the collector runs.
    // The next lookup then has to build them again and give the same result.
    core->bindingsCache()->clear();
    f.gc->collect();
    f.gc->collect();
    EXPECT_EQ(bindingOf(a, "f"), before);
    EXPECT_TRUE(a->getTraitsBindings()->hasArrays()) << "a resolved type's bindings come back with slots";
}

TEST_F(TraitsTest, VectorTypeNamesAndDisplayNames)
{
    BlockBuilder block;
    // The private namespace has the name p, but the printed type name uses its index in the pool
    // instead. With index 2 the text would be Vector.<_PrivateNS_2Hidden>.
    abc::NamespaceIndex privateNs = block.pool().newPrivateNamespace("p");
    block.addClassNamed(block.pool().internQName(privateNs, "Hidden"));
    block.addClass("Shown");
    PoolObject* pool = parse(block.bytes());
    EXPECT_EQ(textOf(instanceTraits(pool, "Shown")->vectorTypeName()), "Vector.<Shown>");
    // Shown was added second, so its class index is 1. The class type prints the same name as the
    // instance type.
    EXPECT_EQ(textOf(pool->getClassTraits(1)->displayName()), "Shown");
    Traits* hidden = instanceTraits(pool, "Hidden");
    EXPECT_EQ(textOf(hidden->vectorTypeName()), "Vector.<_PrivateNS_" + std::to_string(privateNs.value) + "Hidden>");
}

} // namespace
} // namespace mvmplus::test
