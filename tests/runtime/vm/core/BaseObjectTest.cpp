/*
 * Exercises BaseObject through its whole public surface: dynamic properties, the search along
 * delegates, multinames, conversions, typed slots, and what the collector retains through slots
 * and tables. Each test first builds a small block of classes and loads it, because class objects
 * and traits exist only after loading. Instances then come from a class's instance VTable, usually
 * with the class's prototype as delegate. Property names and values travel as atoms, so most
 * checks compare atoms directly and unpack them only for text and fractional numbers. Failing
 * operations run inside errorOf, which hands back the raised VmError. The collector tests hold
 * weak references or a single kept object and look at what is left after a collection.
 */
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/core/DynamicPropertyTable.h"
#include "runtime/vm/core/HeapHashtable.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/RandomEvictionCache.h"
#include "tests/runtime/vm/core/ObjectTestSupport.h"

#include <string>
#include <vector>

namespace mvmplus::test {
namespace {

class BaseObjectTest : public ObjectTest {
protected:
    // A plain object of the class (Object by default) delegating to its prototype.
    BaseObject* newInstance(const char* className = "Object")
    {
        // The std::string on the right makes this a comparison of text, not of pointers. Object
        // comes from the fixture's member, other classes are looked up by name, so their block has
        // to be loaded first.
        ClassClosure* cls = className == std::string("Object") ? objectClass : classNamed(className);
        // The prototype goes in as the delegate, which is what lets reads fall through to
        // inherited properties. Objects made with a null delegate elsewhere in these tests have no
        // such chain.
        return keep(BaseObject::create(cls->ivtable(), cls->prototype()));
    }
    // Collects the names in table order. Index 0 both starts the walk and ends it, so a valid
    // position is never 0.
    std::vector<std::string> enumeratedNames(BaseObject* object)
    {
        std::vector<std::string> names;
        for (int32_t i = object->nextNameIndex(0); i; i = object->nextNameIndex(i)) {
            Atom key = object->nextName(i);
            // A name that is an index comes back as an integer atom, not a string, and is written
            // out in decimal: the property set as "2" is listed as "2" again.
            names.push_back(atomIsInteger(key) ? std::to_string(atomIntegerValue(key)) : textOf(atomString(key)));
        }
        return names;
    }
};

// Capacity counts atoms, two for each pair. A request for 3 pairs gives 8 atoms, or 4 pairs; two
// entries fit, and the third doubles the table to 16 before it is full.
TEST_F(BaseObjectTest, DynamicTableOfCapacityThreeRebuildsOnItsThirdEntry)
{
    BlockBuilder block = newBlock();
    load(block);
    VTable* vtable = objectClass->ivtable();
    // Allocation and construction are separate steps here, because the capacity is an argument of
    // the constructor. The memory is sized by the traits' total, not by sizeof(BaseObject), so
    // that it covers whatever the class lays out in its instances.
    void* memory = BaseObject::allocate(f.gc, vtable->traits()->totalSize());
    BaseObject* object = keep(::new (memory) BaseObject(vtable, nullptr, 3));
    DynamicPropertyTable* table = object->getDynamicPropertyTable();
    EXPECT_EQ(table->capacity(), 8u) << "4 pairs";
    EXPECT_TRUE(table->hasDontEnumSupport());
    object->setAtomProperty(name("a"), integerAtom(1));
    object->setAtomProperty(name("b"), integerAtom(2));
    EXPECT_EQ(table->capacity(), 8u);
    object->setAtomProperty(name("c"), integerAtom(3));
    EXPECT_EQ(table->capacity(), 16u);
    // Growing moves the pairs to new places, so all three names are looked up again to show that
    // none was lost on the way.
    for (const char* key : { "a", "b", "c" })
        EXPECT_TRUE(object->hasAtomProperty(name(key))) << key;
}

TEST_F(BaseObjectTest, EnumerationGivesIndexesFirstAndSkipsDontEnumNames)
{
    BlockBuilder block = newBlock();
    load(block);
    BaseObject* object = newInstance();
    object->setAtomProperty(name("b"), integerAtom(1));
    object->setAtomProperty(name("2"), integerAtom(2));
    object->setAtomProperty(name("a"), integerAtom(3));
    object->setAtomProperty(name("1"), integerAtom(4));
    object->setAtomProperty(name("hidden"), integerAtom(5));
    // Clearing the flag changes the walk and nothing else: five properties are set, four names are
    // listed, and the fifth can still be read with its value 5.
    object->setAtomPropertyIsEnumerable(name("hidden"), false);
    std::vector<std::string> names = enumeratedNames(object);
    ASSERT_EQ(names.size(), 4u);
    // Either order is accepted inside a group. What is fixed is the split: integer names fill
    // positions 0 and 1, the other names 2 and 3.
    EXPECT_TRUE((names[0] == "2" && names[1] == "1") || (names[0] == "1" && names[1] == "2"))
        << "the integer names first";
    EXPECT_TRUE((names[2] == "b" && names[3] == "a") || (names[2] == "a" && names[3] == "b"));
    EXPECT_FALSE(object->getAtomPropertyIsEnumerable(name("hidden")));
    EXPECT_TRUE(object->hasAtomProperty(name("hidden"))) << "hidden, not gone";
    EXPECT_EQ(object->getAtomProperty(name("hidden")), integerAtom(5));
    int32_t first = object->nextNameIndex(0);
    // Name and value are fetched by the same index, so a loop may call nextName and nextValue
    // separately and still get one matching pair.
    EXPECT_EQ(object->nextValue(first), object->getAtomProperty(object->nextName(first)));
    // An index beyond the table's pairs answers the null string atom from both calls and raises
    // nothing.
    EXPECT_EQ(object->nextName(99), nullStringAtom);
    EXPECT_EQ(object->nextValue(99), nullStringAtom);
}

TEST_F(BaseObjectTest, IndexNamesAndIndexesAreOneProperty)
{
    BlockBuilder block = newBlock();
    load(block);
    BaseObject* object = newInstance();
    // Text that is the plain decimal form of a small index is stored under the integer key. "012"
    // would read back as "12", so it stays a string with a pair of its own: writing 3 to it leaves
    // index 12 at 2.
    object->setAtomProperty(name("12"), integerAtom(1));
    EXPECT_EQ(object->getUintProperty(12), integerAtom(1)) << "\"12\" and 12 are one property";
    EXPECT_TRUE(object->hasUintProperty(12));
    object->setUintProperty(12, integerAtom(2));
    EXPECT_EQ(object->getAtomProperty(name("12")), integerAtom(2));
    EXPECT_EQ(object->getAtomProperty(name("012")), undefinedAtom) << "\"012\" is another property";
    object->setAtomProperty(name("012"), integerAtom(3));
    EXPECT_EQ(object->getUintProperty(12), integerAtom(2));

    // Indexes from 2^28 on are named by their decimal text.
    uint32_t large = kIntegerKeyLimit;
    // The limit itself is the first index on the string side. It goes in through the uint call and
    // is found under the interned text "268435456", so both routes must convert at the same
    // boundary.
    object->setUintProperty(large, integerAtom(4));
    EXPECT_EQ(object->getAtomProperty(name("268435456")), integerAtom(4));
    EXPECT_TRUE(object->getDynamicPropertyTable()->contains(name("268435456")));
    // Deletion has to pick the key in the same way as storing: the large index goes by its text,
    // 12 by its integer key.
    EXPECT_TRUE(object->delUintProperty(large));
    EXPECT_FALSE(object->hasUintProperty(large));
    EXPECT_TRUE(object->delUintProperty(12));
    EXPECT_EQ(object->getUintProperty(12), undefinedAtom);
}

TEST_F(BaseObjectTest, PropertySearchFollowsTheDelegates)
{
    BlockBuilder block = newBlock();
    // With Object as base the chain has three steps: the instance, A's prototype, then Object's
    // prototype, where the property is put.
    block.addClass("A", "Object");
    load(block);
    objectClass->prototype()->setAtomProperty(name("shared"), integerAtom(7));
    BaseObject* object = newInstance("A");
    EXPECT_EQ(object->getAtomProperty(name("shared")), integerAtom(7)) << "through A's prototype to Object's";
    EXPECT_FALSE(object->hasAtomProperty(name("shared"))) << "has asks the own table only";
    // A write lands in the object's own table and never changes the delegate it would have been
    // read from. Afterwards the instance reads 8 and the prototype still reads 7.
    object->setAtomProperty(name("shared"), integerAtom(8));
    EXPECT_EQ(object->getAtomProperty(name("shared")), integerAtom(8));
    EXPECT_EQ(objectClass->prototype()->getAtomProperty(name("shared")), integerAtom(7));
    // A name found nowhere on the chain of a dynamic object reads as undefined. The same miss on a
    // sealed object raises 1069.
    EXPECT_EQ(object->getAtomProperty(name("missing")), undefinedAtom);
}

TEST_F(BaseObjectTest, SealedObjectsRaiseOrAnswerByTheNameTheyHave)
{
    BlockBuilder block = newBlock();
    // The Sealed flag leaves instances without a dynamic table. Creating a property then raises
    // 1056 and a read that fails on the whole chain raises 1069, while the has and delete calls
    // just answer false.
    block.addClass("Sealed", "Object", abc::InstanceFlag::Sealed);
    load(block);
    BaseObject* object = newInstance("Sealed");
    EXPECT_FALSE(object->hasDynamicTable());
    VmError created = errorOf([&] { object->setAtomProperty(name("x"), integerAtom(1)); });
    EXPECT_EQ(created.id(), 1056);
    EXPECT_EQ(created.message(), "Error #1056: Cannot create property x on Sealed.");
    EXPECT_EQ(errorOf([&] { object->getAtomProperty(name("x")); }).id(), 1069);
    EXPECT_FALSE(object->deleteAtomProperty(name("x")));
    EXPECT_FALSE(object->hasAtomProperty(name("x")));

    // An index whose text was never interned names no property: no table lookup, no error.
    EXPECT_EQ(object->getUintProperty(987654), undefinedAtom);
    // Interning the text is the one change between the two reads. Now the index has a name to
    // search for, so the failed search ends in 1069 instead of undefined.
    core->internUint(987654);
    EXPECT_EQ(errorOf([&] { object->getUintProperty(987654); }).id(), 1069);
    // Sealing concerns the object's own table, not the search: a hit on Object's prototype answers
    // 5, and the error is left for a complete miss.
    objectClass->prototype()->setUintProperty(987654, integerAtom(5));
    EXPECT_EQ(object->getUintProperty(987654), integerAtom(5)) << "found on a delegate";
    EXPECT_EQ(errorOf([&] { object->setUintProperty(3, integerAtom(1)); }).id(), 1056);
    EXPECT_FALSE(object->hasUintProperty(3));
}

TEST_F(BaseObjectTest, MultinamesReachDynamicPropertiesOnlyByPublicNames)
{
    BlockBuilder block = newBlock();
    load(block);
    BaseObject* object = newInstance();
    Multiname visible = publicName("v");
    object->setMultinameProperty(&visible, integerAtom(3));
    EXPECT_EQ(object->getMultinameProperty(&visible), integerAtom(3));
    EXPECT_TRUE(object->hasMultinameProperty(&visible));

    // The namespace kind is kPublic, yet its URI differs from that of the public namespace. That
    // is enough to keep the name away from the dynamic table, although a property v with value 3
    // is there.
    Namespace* hidden = core->internNamespace(
        Namespace::create(f.gc, undefinedAtom, intern("hidden.uri"), Namespace::kPublic, kNewestApiVersionIndex));
    Multiname qualified(hidden, intern("v"));
    VmError error = errorOf([&] { object->getMultinameProperty(&qualified); });
    EXPECT_EQ(error.id(), 1069);
    EXPECT_EQ(
        error.message(), "Error #1069: Property hidden.uri::v not found on Object and there is no default value.");
    EXPECT_EQ(errorOf([&] { object->setMultinameProperty(&qualified, integerAtom(1)); }).id(), 1056);
    // Asking and deleting under the qualified name answer false, whereas reading and writing under
    // it raise.
    EXPECT_FALSE(object->hasMultinameProperty(&qualified));
    EXPECT_FALSE(object->deleteMultinameProperty(&qualified));

    // The set holds the same single namespace, but the error number changes from 1069 to 1081. It
    // is the form of the multiname that selects the error, not how many namespaces it has.
    NamespaceSet* set = NamespaceSet::create(f.gc, 1);
    set->set(0, hidden);
    Multiname setName(set, intern("v"));
    EXPECT_EQ(errorOf([&] { object->getMultinameProperty(&setName); }).id(), 1081);
    EXPECT_TRUE(object->deleteMultinameProperty(&visible));
    EXPECT_FALSE(object->hasMultinameProperty(&visible));
}

TEST_F(BaseObjectTest, CallsAndConversionsRaiseTheirErrors)
{
    BlockBuilder block = newBlock();
    load(block);
    BaseObject* object = newInstance();
    // The property exists, so callProperty gets as far as the value 5 and fails on calling it. The
    // message can then give the property's name; a direct call on the object has no name to give
    // and says "value".
    object->setAtomProperty(name("number"), integerAtom(5));
    Multiname number = publicName("number");
    // argv[0] is the receiver's place and is not counted in argc, hence one element for a call
    // with 0 arguments.
    Atom argv[1] = { 0 };
    VmError notFunction = errorOf([&] { object->callProperty(&number, 0, argv); });
    EXPECT_EQ(notFunction.id(), 1006);
    EXPECT_EQ(notFunction.message(), "Error #1006: number is not a function.");
    EXPECT_EQ(errorOf([&] { object->call(0, argv); }).message(), "Error #1006: value is not a function.");
    EXPECT_EQ(errorOf([&] { object->construct(0, argv); }).id(), 1007);
    EXPECT_EQ(errorOf([&] { object->applyTypeArgs(0, argv); }).id(), 1127);
    EXPECT_EQ(errorOf([&] { object->getDescendants(&number); }).id(), 1016);
    EXPECT_EQ(textOf(object->toString()), "[object Object]");
    std::string text;
    object->format(text);
    // rfind with position 0 is a prefix test; the text after the @ is not compared.
    EXPECT_EQ(text.rfind("Object@", 0), 0u) << text;
}

// A function object whose call answers a fixed atom.
class AnsweringFunction : public BaseObject {
public:
    AnsweringFunction(VTable* vtable, Atom answer)
        : BaseObject(vtable, nullptr)
        , m_answer(answer)
    {
    }
    // Receiver and arguments are ignored, so a result shows just which method was asked and how
    // its answer was taken.
    Atom call(int32_t, Atom*) override { return m_answer; }

private:
    Atom m_answer;
};

TEST_F(BaseObjectTest, ToPrimitiveTriesBothMethodsAndRefusesObjects)
{
    BlockBuilder block = newBlock();
    block.addClass("Callable", "Object", abc::InstanceFlag::Sealed);
    load(block);
    // Sealed and without slots: nothing of the type follows the base's native part.
    VTable* vtable = classNamed("Callable")->ivtable();
    auto function = [&](Atom answer) {
        // The size is that of the C++ type, because m_answer lies behind the BaseObject part and
        // the traits know nothing of it. This works while the type declares no slots, which would
        // claim the same place.
        void* memory = BaseObject::allocate(f.gc, sizeof(AnsweringFunction));
        return keep(::new (memory) AnsweringFunction(vtable, answer))->toAtom();
    };
    BaseObject* object = newInstance();
    object->setAtomProperty(name("valueOf"), function(integerAtom(4)));
    object->setAtomProperty(name("toString"), function(name("text")));
    EXPECT_EQ(object->defaultValue(), integerAtom(4)) << "valueOf first";
    EXPECT_EQ(object->defaultValueString(), name("text")) << "toString first";

    // toString now answers the object itself. That is not a primitive, so the conversion moves on
    // to valueOf, gets 4 and turns it into the string "4".
    object->setAtomProperty(name("toString"), function(object->toAtom()));
    EXPECT_EQ(object->defaultValueString(), stringAtom(core->intToString(4))) << "valueOf's answer as a string";

    // With valueOf answering null and toString still answering the object, neither gives a
    // primitive and 1050 is raised.
    object->setAtomProperty(name("valueOf"), function(nullObjectAtom));
    VmError error = errorOf([&] { object->defaultValue(); });
    EXPECT_EQ(error.id(), 1050) << "a null answer is an object; so is the other";
    EXPECT_EQ(error.message(), "Error #1050: Cannot convert Object to primitive.");
}

TEST_F(BaseObjectTest, SlotsAreReadAndCoercedByTheirType)
{
    BlockBuilder block = newBlock();
    block.addClass("int");
    block.addClass("String");
    block.addClass("Number");
    block.addClass("Boolean");
    block.addClass("Other", "Object");
    // The slots are addressed below by their place in this list, from 0 for "anything" to 6 for
    // "other". Reordering the traits means renumbering the calls.
    block.addClass("Holder", "Object", abc::InstanceFlag::Sealed,
        { abc::Trait::slot(block.name("anything"), {}), abc::Trait::slot(block.name("typed"), block.name("Object")),
            abc::Trait::slot(block.name("count"), block.name("int")),
            abc::Trait::slot(block.name("text"), block.name("String")),
            abc::Trait::slot(block.name("number"), block.name("Number")),
            abc::Trait::slot(block.name("flag"), block.name("Boolean")),
            abc::Trait::slot(block.name("other"), block.name("Other")) });
    // The first block of a core sets up the builtin types: its classes named int, String ... are them.
    load(block);
    BaseObject* object = newInstance("Holder");

    object->coerceAndSetSlot(0, undefinedAtom);
    EXPECT_EQ(object->getSlotAtom(0), undefinedAtom) << "an untyped slot keeps undefined";
    object->coerceAndSetSlot(1, undefinedAtom);
    EXPECT_EQ(object->getSlotAtom(1), nullObjectAtom) << "a typed atom slot turns undefined into null";
    // The text is parsed as a number first and then cut to an integer: "42.9" becomes 42.9, then
    // 42.
    object->coerceAndSetSlot(2, stringAtom(latin1("42.9")));
    EXPECT_EQ(object->getSlotAtom(2), integerAtom(42));
    object->coerceAndSetSlot(3, integerAtom(17));
    EXPECT_EQ(textOf(atomString(object->getSlotAtom(3))), "17");
    // Null stays a null string in a String slot; it is not turned into the text "null".
    object->coerceAndSetSlot(3, nullObjectAtom);
    EXPECT_EQ(object->getSlotAtom(3), nullStringAtom);
    object->coerceAndSetSlot(4, stringAtom(latin1("2.5")));
    // 2.5 cannot be an integer atom, so the number is unpacked and compared by value, not by the
    // atom's bits.
    EXPECT_EQ(atomNumberValue(object->getSlotAtom(4)), 2.5);
    // Any non-empty string converts to true; the word itself does not matter.
    object->coerceAndSetSlot(5, stringAtom(latin1("yes")));
    EXPECT_EQ(object->getSlotAtom(5), trueAtom);

    BaseObject* other = newInstance("Other");
    object->coerceAndSetSlot(6, other->toAtom());
    EXPECT_EQ(object->getSlotObject(6), other);
    EXPECT_EQ(object->getSlotAtom(6), other->toAtom());
    // A plain Object instance is not an Other. Coercion comes before the store, so when it raises
    // 1034 the slot has not been touched.
    VmError refused = errorOf([&] { object->coerceAndSetSlot(6, newInstance()->toAtom()); });
    EXPECT_EQ(refused.id(), 1034);
    EXPECT_EQ(refused.message().rfind("Error #1034: Type Coercion failed: cannot convert Object@", 0), 0u)
        << refused.message();
    EXPECT_EQ(object->getSlotObject(6), other) << "a refused value leaves the slot";
    // A slot typed as a class has no room for undefined and stores null: a null pointer to
    // getSlotObject, the null object atom to getSlotAtom.
    object->coerceAndSetSlot(6, undefinedAtom);
    EXPECT_EQ(object->getSlotObject(6), nullptr);
    EXPECT_EQ(object->getSlotAtom(6), nullObjectAtom);
}

TEST_F(BaseObjectTest, SlotAndTableReferencesKeepTheirObjectsAlive)
{
    BlockBuilder block = newBlock();
    block.addClass("Other", "Object");
    // Flags of 0 leave Holder unsealed, so one instance has both a slot and a dynamic table to
    // hold references.
    block.addClass("Holder", "Object", 0, { abc::Trait::slot(block.name("other"), block.name("Other")) });
    load(block);
    BaseObject* holder = newInstance("Holder");
    holder->coerceAndSetSlot(0, newInstance("Other")->toAtom());
    holder->setAtomProperty(name("dynamic"), stringAtom(latin1("kept text")));
    // From here the slot and the table are the paths that lead to the Other instance and to the
    // text. If either were not traced, the checks below would read reclaimed memory.
    collectKeepingOnly(holder);
    ASSERT_NE(holder->getSlotObject(0), nullptr);
    EXPECT_EQ(holder->getSlotObject(0)->traits(), instanceTraits(pool, "Other"));
    EXPECT_EQ(textOf(atomString(holder->getAtomProperty(name("dynamic")))), "kept text");
}

// An untyped slot holding an integer atom holds no object, even when the integer's bits spell the
// address of one: the collector marks a slot's atom by its kind, and keeps what an object atom in
// the next slot names.
TEST_F(BaseObjectTest, IntegerAtomsInUntypedSlotsKeepNothingAlive)
{
    BlockBuilder block = newBlock();
    block.addClass("Holder", "Object", 0,
        { abc::Trait::slot(block.name("number"), {}), abc::Trait::slot(block.name("object"), {}) });
    load(block);
    BaseObject* holder = newInstance("Holder");
    // Created without keep and without a delegate, so the fixture does not hold this object; the
    // same goes for the second one below.
    BaseObject* lookalike = BaseObject::create(objectClass->ivtable(), nullptr);
    lookalike->makeSticky(); // only the marking collector can reclaim it
    BaseObject* kept = BaseObject::create(objectClass->ivtable(), nullptr);
    // An object's address leaves the low kind bits clear. Setting the integer kind there gives a
    // valid integer atom whose remaining bits are the address.
    Atom spelled = static_cast<Atom>(reinterpret_cast<uintptr_t>(lookalike)) | kAtomInteger;
    ASSERT_TRUE(atomIsInteger(spelled));
    holder->coerceAndSetSlot(0, spelled);
    holder->coerceAndSetSlot(1, kept->toAtom());
    // The weak references must be taken before the collection. Afterwards the raw pointer may name
    // reclaimed memory, and only the reference can tell.
    tbgc::GCWeakRef* lookalikeRef = watch(lookalike);
    tbgc::GCWeakRef* keptRef = watch(kept);
    collectKeepingOnly(holder);
    EXPECT_EQ(lookalikeRef->get(), nullptr) << "the integer kept it";
    EXPECT_EQ(keptRef->get(), kept);
    // The slot's value is a number and survives unchanged, although the object at that address is
    // gone.
    EXPECT_EQ(holder->getSlotAtom(0), spelled);
}

// A dying instance cannot ask its traits which slots are counted, since those traits may already
// be gone in the same collection. Its references are therefore not released one by one, and their
// targets wait for the next collection.
TEST_F(BaseObjectTest, InstancesDyingWithTheirClassReleaseNothingThroughItsDeadTraits)
{
    // The first block of a core sets up the builtin types, so an ordinary one is loaded before
    // Holder's block.
    BlockBuilder builtins = newBlock();
    load(builtins);
    // A class of its own block and domain: nothing but its instances holds its traits and VTable,
    // so all of them die in one collection, in no particular order.
    BlockBuilder block;
    block.addClass("Holder", {}, 0, { abc::Trait::slot(block.name("counted"), {}) });
    std::vector<uint8_t> bytes = block.bytes();
    CodeBuffer* code = CodeBuffer::newCopy(f.gc, bytes.data(), static_cast<uint32_t>(bytes.size()));
    PoolObject* holderPool
        = parseActionBlock(core, code, &toplevel, Domain::newDomain(core, nullptr), &binding, kNewestApiVersionIndex);
    Traits* traits = holderPool->getClassTraits(0)->instanceTraits(); // a look-up by name would cache it
    traits->resolveSignatures(&toplevel);
    VTable* vtable = core->newVTable(traits, nullptr, &toplevel);
    std::vector<tbgc::GCWeakRef*> dying = { watch(traits), watch(vtable) };
    std::vector<tbgc::GCWeakRef*> referents;
    // Each of the sixteen holders has one object in its slot and another in its table, plus a
    // text. The first holder and its two objects are watched on behalf of the rest.
    for (int i = 0; i < 16; ++i) {
        BaseObject* holder = BaseObject::create(vtable, nullptr);
        BaseObject* inSlot = BaseObject::create(objectClass->ivtable(), nullptr);
        BaseObject* inTable = BaseObject::create(objectClass->ivtable(), nullptr);
        holder->coerceAndSetSlot(0, inSlot->toAtom());
        holder->setAtomProperty(name("dynamic"), inTable->toAtom());
        holder->setAtomProperty(name("text"), stringAtom(latin1("a text of the table")));
        // The two lists are checked at different times: dying after the first collection,
        // referents after the second.
        if (i == 0) {
            dying.push_back(watch(holder));
            referents = { watch(inSlot), watch(inTable) };
        }
    }
    // The core keeps recently built bindings and method signatures, which hold their traits.
    core->bindingsCache()->clear();
    core->methodsCache()->clear();
    f.collectWithoutStack(); // the stack is not scanned: the locals above keep nothing
    for (size_t i = 0; i < dying.size(); ++i)
        EXPECT_EQ(dying[i]->get(), nullptr) << "the traits, VTable and an instance die together: " << i;
    // What only the dead instances' counted slots and tables held is reclaimed by tracing.
    f.collectWithoutStack();
    for (tbgc::GCWeakRef* ref : referents)
        EXPECT_EQ(ref->get(), nullptr);
}

TEST_F(BaseObjectTest, IndirectTablesAreMadeOnFirstUse)
{
    BlockBuilder block = newBlock();
    block.addClass("Dictionaryish", "Object");
    load(block);
    Traits* traits = instanceTraits(pool, "Dictionaryish");
    // Set by hand before the instance is created, so the object starts out in this mode and gets
    // its table at the first write.
    traits->setFlag(Traits::kIndirectDynamicTable);
    BaseObject* object = newInstance("Dictionaryish");
    // Taken before the first write, as the baseline without a table.
    uint64_t before = object->bytesUsed();
    object->setAtomProperty(name("x"), integerAtom(1));
    EXPECT_EQ(object->getAtomProperty(name("x")), integerAtom(1));
    EXPECT_GT(object->bytesUsed(), before) << "the table's own figure counts";
    // Unlike the table in the capacity test above, this kind does not record whether a name is
    // enumerable.
    EXPECT_FALSE(object->getDynamicPropertyTable()->hasDontEnumSupport());
}

TEST_F(BaseObjectTest, LengthGoesThroughTheLateBinding)
{
    BlockBuilder block = newBlock();
    load(block);
    BaseObject* object = newInstance();
    EXPECT_EQ(object->getLength(), 0u) << "undefined reads as 0";
    // No slot named length is declared, so setLength makes an ordinary dynamic property that can
    // be read back under its public name.
    object->setLength(7);
    EXPECT_EQ(object->getAtomProperty(name("length")), integerAtom(7));
    EXPECT_EQ(object->getLength(), 7u);
}

} // namespace
} // namespace mvmplus::test
