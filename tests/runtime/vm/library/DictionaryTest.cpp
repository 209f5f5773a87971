// Dictionary in the started library: keys by object identity beside ordinary names, weak keys
// that go with their objects, enumeration, and the prototype's toJSON.

#include "generated/builtin/BuiltinLibrary/Ids/Dictionary.h"
#include "generated/builtin/BuiltinLibrary/Ids/JSON.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/DictionaryObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/HeapHashtable.h"
#include "tests/runtime/vm/library/StartedLibraryTest.h"

#include <vector>

namespace mvmplus::builtin {
namespace {

class DictionaryTest : public test::StartedLibraryTest {
protected:
    DictionaryObject* newDictionary(bool weakKeys)
    {
        return keep(
            static_cast<DictionaryObject*>(atomObject(construct(ClassNumber::Dictionary, { booleanAtom(weakKeys) }))));
    }
    // A key object that nothing but the dictionary refers to once this returns.
    __attribute__((noinline)) void storeUnreachableKey(DictionaryObject* dictionary)
    {
        ClassClosure* objectClass = toplevel->objectClass();
        BaseObject* key = BaseObject::create(objectClass->ivtable(), objectClass->prototype());
        dictionary->setAtomProperty(key->toAtom(), string("value"));
    }
    void collectGarbage()
    {
        tbgc::test::clearStackBelow();
        f.collectWithoutStack();
        f.collectWithoutStack();
    }
    static std::vector<Atom> keysOf(BaseObject* object)
    {
        std::vector<Atom> keys;
        for (int32_t i = object->nextNameIndex(0); i > 0; i = object->nextNameIndex(i))
            keys.push_back(object->nextName(i));
        return keys;
    }
};

TEST_F(DictionaryTest, WeakKeysGoWithTheirObjectsAndStrongKeysStay)
{
    DictionaryObject* weak = newDictionary(true);
    DictionaryObject* strong = keep(static_cast<DictionaryObject*>(atomObject(construct(ClassNumber::Dictionary, {}))));
    EXPECT_TRUE(weak->holder()->weakKeys());
    EXPECT_FALSE(strong->holder()->weakKeys()) << "weakKeys defaults to false";
    storeUnreachableKey(weak);
    storeUnreachableKey(strong);
    ASSERT_EQ(keysOf(weak).size(), 1u);
    ASSERT_EQ(keysOf(strong).size(), 1u);

    collectGarbage();
    EXPECT_TRUE(keysOf(weak).empty()) << "a for-in loop over the weak dictionary visits no entry, though the last "
                                         "loop ended on the entry that died";
    std::vector<Atom> kept = keysOf(strong);
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_TRUE(atomIsObject(kept[0])) << "the key reads back as the object itself";
    EXPECT_EQ(text(strong->getAtomProperty(kept[0])), "value");
}

TEST_F(DictionaryTest, ObjectKeysAreIdentitiesBesideNames)
{
    for (bool weakKeys : { false, true }) {
        DictionaryObject* dictionary = newDictionary(weakKeys);
        ArrayObject* one = ArrayClass::of(toplevel)->newArrayWithCapacity(1);
        one->push(integerAtom(1)); // its string form is "1"
        ArrayObject* equalContents = ArrayClass::of(toplevel)->newArrayWithCapacity(1);
        equalContents->push(integerAtom(1));
        keep(one);
        keep(equalContents);

        dictionary->setAtomProperty(one->toAtom(), string("by object"));
        dictionary->setAtomProperty(string("1"), string("by name"));
        EXPECT_EQ(text(dictionary->getAtomProperty(one->toAtom())), "by object") << weakKeys;
        EXPECT_EQ(text(dictionary->getUintProperty(1)), "by name") << weakKeys;
        EXPECT_FALSE(dictionary->hasAtomProperty(equalContents->toAtom())) << "equal contents, another key";
        dictionary->setAtomProperty(one->toAtom(), string("stored again"));
        EXPECT_EQ(keysOf(dictionary).size(), 2u) << "the same object is one key however often it is stored";

        EXPECT_TRUE(dictionary->deleteAtomProperty(one->toAtom()));
        EXPECT_FALSE(dictionary->hasAtomProperty(one->toAtom())) << "the in operator after delete";
        EXPECT_TRUE(dictionary->deleteAtomProperty(equalContents->toAtom())) << "deleting an absent key";
        EXPECT_TRUE(dictionary->hasAtomProperty(string("1"))) << "the name stays";
    }
}

TEST_F(DictionaryTest, AnInstanceUsedBeforeItsConstructorWorksAsAStrongDictionary)
{
    ClassClosure* cls = classObject(ClassNumber::Dictionary);
    auto* early = keep(static_cast<DictionaryObject*>(ClassClosure::createNativeInstance<DictionaryObject>(cls)));
    Atom key = keep(newObject());
    early->setAtomProperty(key, integerAtom(7));
    EXPECT_EQ(early->getAtomProperty(key), integerAtom(7));
    EXPECT_FALSE(early->holder()->weakKeys());
}

TEST_F(DictionaryTest, ToJSONIsHiddenAndGivesTheClassName)
{
    ClassClosure* cls = classObject(ClassNumber::Dictionary);
    EXPECT_TRUE(keysOf(cls->prototype()).empty()) << "for-in over the prototype yields no toJSON";
    DictionaryObject* dictionary = newDictionary(false);
    dictionary->setAtomProperty(string("a"), integerAtom(1));
    EXPECT_EQ(text(callStatic(ClassNumber::JSON, "stringify", { dictionary->toAtom() })), "\"Dictionary\"");
}

} // namespace
} // namespace mvmplus::builtin
