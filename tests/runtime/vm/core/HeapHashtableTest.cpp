#include "CoreTestSupport.h"

#include "runtime/vm/core/HeapHashtable.h"
#include "runtime/vm/core/Namespace.h"

#include <set>

namespace mvmplus::test {
namespace {

// Keeps script objects alive with counted references.
struct ObjectHolder : tbgc::GCObject {
    tbgc::GCMember<BaseObject> objects[4];
};

class HeapHashtableTest : public CoreTest {
protected:
    HeapHashtableTest()
    {
        objects = new (f.gc) ObjectHolder();
        f.rooted[1] = objects;
    }
    template <class Table> Table* rooted(Table* table)
    {
        f.rooted[2] = table;
        return table;
    }
    // A script object that only the stack refers to, made in a frame of its own.
    __attribute__((noinline)) Atom doomedObject() { return newObject(undefinedAtom); }
    void collectGarbage()
    {
        tbgc::test::clearStackBelow();
        f.collectWithoutStack();
        f.collectWithoutStack();
    }
    static std::set<Atom> keysOf(HeapHashtable* table)
    {
        std::set<Atom> keys;
        for (uint32_t index = table->nextIndex(0); index; index = table->nextIndex(index))
            keys.insert(table->keyAt(index));
        return keys;
    }

    ObjectHolder* objects;
};

TEST_F(HeapHashtableTest, PlainTableTakesAnyAtomAsKeyAndCountsItsAtoms)
{
    HeapHashtable* table = rooted(HeapHashtable::create(f.gc));
    EXPECT_FALSE(table->weakKeys());
    EXPECT_FALSE(table->weakValues());
    objects->objects[0] = atomObject(newObject(undefinedAtom));
    Atom object = objects->objects[0]->toAtom();
    const Atom keys[] = { object, str("not interned"), integerAtom(-5), trueAtom, falseAtom, nullObjectAtom,
        allocDoubleAtom(core, 2.5), namespaceAtom(core->publicNamespace()) };
    int32_t value = 0;
    for (Atom key : keys)
        table->put(key, integerAtom(value++));
    EXPECT_EQ(objects->objects[0]->referenceCount(), 2u);
    value = 0;
    for (Atom key : keys) {
        EXPECT_TRUE(table->contains(key));
        EXPECT_EQ(table->get(key), integerAtom(value++));
    }
    EXPECT_EQ(keysOf(table), std::set<Atom>(std::begin(keys), std::end(keys)));
    EXPECT_GE(table->bytesUsed(), sizeof(HeapHashtable) + table->table().capacity() * sizeof(Atom));

    EXPECT_EQ(table->remove(object), integerAtom(0));
    EXPECT_EQ(objects->objects[0]->referenceCount(), 1u);
    EXPECT_FALSE(table->contains(object));
    EXPECT_EQ(table->get(object), undefinedAtom);
}

TEST_F(HeapHashtableTest, TablesReleaseTheirAtomsWhenDeletedOrCollected)
{
    String* value = latin1("value");
    holder->strings[0] = value;
    DynamicTableHolder* plain = DynamicTableHolder::create(f.gc);
    plain->table().put(integerAtom(1), stringAtom(value), nullptr);
    EXPECT_EQ(value->referenceCount(), 2u);
    delete plain;
    EXPECT_EQ(value->referenceCount(), 1u);

    HeapHashtable::create(f.gc, 64)->put(stringAtom(value), stringAtom(value));
    EXPECT_EQ(value->referenceCount(), 3u);
    collectGarbage(); // the unreachable table's destructor runs in the sweep
    EXPECT_EQ(value->referenceCount(), 1u);
}

TEST_F(HeapHashtableTest, WeakKeyTableForgetsAnEntryAfterItsKeyIsCollected)
{
    WeakKeyHeapHashtable* table = rooted(WeakKeyHeapHashtable::create(f.gc));
    EXPECT_TRUE(table->weakKeys());
    objects->objects[0] = atomObject(newObject(undefinedAtom));
    Atom kept = objects->objects[0]->toAtom();
    table->put(kept, stringAtom(latin1("held by the table")));
    table->put(doomedObject(), integerAtom(2));
    table->put(str("a name"), integerAtom(3)); // strings are pointers too
    EXPECT_EQ(objects->objects[0]->referenceCount(), 1u); // keys are not counted
    EXPECT_TRUE(table->contains(kept));
    EXPECT_EQ(keysOf(table).size(), 3u);
    EXPECT_EQ(keysOf(table).count(kept), 1u);

    collectGarbage();
    EXPECT_EQ(keysOf(table), std::set<Atom> { kept });
    EXPECT_TRUE(table->table().hasDeletedEntries()); // enumeration removed what it passed
    ASSERT_TRUE(atomIsString(table->get(kept)));
    EXPECT_EQ(textOf(atomString(table->get(kept))), "held by the table");
    // The value is read before the removal (the two arguments of one check are evaluated in no set order).
    const Atom stored = table->valueAt(1);
    EXPECT_EQ(table->remove(kept), stored);
    EXPECT_EQ(table->nextIndex(0), 0u);
}

TEST_F(HeapHashtableTest, WeakValueTableAnswersUndefinedOnceTheValueIsCollected)
{
    WeakValueHeapHashtable* table = rooted(WeakValueHeapHashtable::create(f.gc, 16));
    EXPECT_TRUE(table->weakValues());
    objects->objects[0] = atomObject(newObject(undefinedAtom));
    Atom kept = objects->objects[0]->toAtom();
    String* keptString = latin1("kept");
    holder->strings[0] = keptString;
    Atom number = allocDoubleAtom(core, 0.0); // a box whose bits read as a null pointer
    Atom ns = namespaceAtom(core->publicNamespace());
    table->put(integerAtom(0), kept);
    table->put(integerAtom(1), doomedObject());
    table->put(integerAtom(2), number);
    table->put(integerAtom(3), stringAtom(keptString));
    table->put(integerAtom(4), ns);
    table->put(integerAtom(5), trueAtom);
    EXPECT_EQ(objects->objects[0]->referenceCount(), 1u); // values are not counted

    collectGarbage();
    const Atom expected[] = { kept, undefinedAtom, number, stringAtom(keptString), ns, trueAtom };
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(table->get(integerAtom(i)), expected[i]) << i;
    EXPECT_FALSE(table->contains(integerAtom(1))); // the dead entry went with the get
    EXPECT_TRUE(table->contains(integerAtom(0)));
    EXPECT_EQ(table->remove(integerAtom(2)), number);
    EXPECT_EQ(table->remove(integerAtom(0)), kept);
}

// The method-closure table's kind: neither keys nor values are kept alive by the table (its values,
// closures, hold their keys, the receivers; the closure's own test shows that pair going).
TEST_F(HeapHashtableTest, WeakKeyValueTableKeepsNeitherItsKeysNorItsValues)
{
    WeakKeyValueHeapHashtable* table = rooted(WeakKeyValueHeapHashtable::create(f.gc));
    EXPECT_TRUE(table->weakKeys());
    EXPECT_TRUE(table->weakValues());
    objects->objects[0] = atomObject(newObject(undefinedAtom));
    objects->objects[1] = atomObject(newObject(undefinedAtom));
    Atom key = objects->objects[0]->toAtom();
    Atom value = objects->objects[1]->toAtom();
    table->put(key, value);
    table->put(integerAtom(7), integerAtom(8));
    EXPECT_EQ(objects->objects[0]->referenceCount(), 1u);
    EXPECT_EQ(objects->objects[1]->referenceCount(), 1u);
    EXPECT_EQ(table->get(key), value);
    EXPECT_TRUE(table->contains(key));
    // An unheld key with a held value, and a held key whose value goes.
    objects->objects[2] = atomObject(newObject(undefinedAtom));
    table->put(doomedObject(), objects->objects[2]->toAtom());
    objects->objects[1] = nullptr;
    collectGarbage();
    EXPECT_EQ(table->get(key), undefinedAtom) << "the value went";
    EXPECT_FALSE(table->contains(key)) << "and its entry with it";
    EXPECT_EQ(keysOf(table), std::set<Atom> { integerAtom(7) }) << "the entry whose key went is passed and dropped";
    EXPECT_EQ(table->remove(integerAtom(7)), integerAtom(8));
}

TEST_F(HeapHashtableTest, WeakTablesDropDeadEntriesBeforeGrowing)
{
    // Capacity 4: eight words, the third addition is a growth check.
    WeakKeyHeapHashtable* weakKeys = rooted(WeakKeyHeapHashtable::create(f.gc, 4));
    weakKeys->put(doomedObject(), trueAtom);
    weakKeys->put(doomedObject(), trueAtom);
    WeakValueHeapHashtable* weakValues = WeakValueHeapHashtable::create(f.gc, 4);
    f.rooted[3] = weakValues;
    weakValues->put(integerAtom(1), doomedObject());
    weakValues->put(integerAtom(2), doomedObject());
    collectGarbage();

    objects->objects[0] = atomObject(newObject(undefinedAtom));
    weakKeys->put(objects->objects[0]->toAtom(), trueAtom);
    weakValues->put(integerAtom(3), objects->objects[0]->toAtom());
    for (HeapHashtable* table : { static_cast<HeapHashtable*>(weakKeys), static_cast<HeapHashtable*>(weakValues) }) {
        EXPECT_EQ(table->table().capacity(), 8u); // rebuilt at the same size without the dead entries
        EXPECT_EQ(table->table().count(), 1u);
    }
}

} // namespace
} // namespace mvmplus::test
