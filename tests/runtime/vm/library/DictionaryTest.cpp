// Dictionary in the started library: keys by object identity beside ordinary names, weak keys
// that go with their objects, enumeration, and the prototype's toJSON.

#include "generated/builtin/BuiltinLibrary/Ids/Dictionary.h"
#include "generated/builtin/BuiltinLibrary/Ids/JSON.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/DictionaryObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/HeapHashtable.h"
#include "runtime/vm/support/AotConversions.h"
#include "runtime/vm/support/AotRuntimeNames.h"
#include "tests/runtime/vm/library/StartedLibraryTest.h"

#include <cmath>

#include <vector>

namespace mvmplus::builtin {
namespace {

// Checks Dictionary objects from two sides: direct calls on the object, and the aot functions that
// stand for compiled property access. The fixture builds dictionaries, stores a key that no test
// variable holds, forces collections and lists the keys that enumeration visits. Most tests store
// under one form of a key and read, count or delete under another, which shows whether two forms
// share an entry. The order of steps matters in the weak-key test: store, enumerate, collect, then
// enumerate again.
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
        // The key does not go through keep, unlike the objects other tests hold on to. Being
        // noinline, this function has a frame of its own for the key pointer, and that frame is
        // gone before the caller collects.
        dictionary->setAtomProperty(key->toAtom(), string("value"));
    }
    void collectGarbage()
    {
        tbgc::test::clearStackBelow();
        f.collectWithoutStack();
        f.collectWithoutStack();
    }
    // d[key] in compiled code: a public name whose name part comes at run time.
    Multiname runtimeName()
    {
        // The name part is null because each aot call receives the key as a separate argument. One
        // template can therefore serve several keys in turn.
        Multiname name(core->builtinPool()->publicNamespace(), nullptr);
        name.setFlags(name.flags() | Multiname::kRuntimeName);
        return name;
    }
    static std::vector<Atom> keysOf(BaseObject* object)
    {
        std::vector<Atom> keys;
        // Index 0 asks for the first entry, each index returned leads to the next, and 0 coming
        // back ends the loop. An object without enumerable entries gives an empty vector.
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
    // Besides proving that the key was stored, this runs a full enumeration before the collection,
    // so the later loop meets whatever state this one left behind.
    ASSERT_EQ(keysOf(weak).size(), 1u);
    ASSERT_EQ(keysOf(strong).size(), 1u);

    // Both dictionaries go through the same collections, so the strong one is the control: its key
    // was stored in the same way and must survive.
    collectGarbage();
    EXPECT_TRUE(keysOf(weak).empty()) << "a for-in loop over the weak dictionary visits no entry, though the last "
                                         "loop ended on the entry that died";
    std::vector<Atom> kept = keysOf(strong);
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_TRUE(atomIsObject(kept[0])) << "the key reads back as the object itself";
    // The test has no pointer of its own to the key, so the lookup uses the atom that enumeration
    // returned.
    EXPECT_EQ(text(strong->getAtomProperty(kept[0])), "value");
}

TEST_F(DictionaryTest, ObjectKeysAreIdentitiesBesideNames)
{
    for (bool weakKeys : { false, true }) {
        DictionaryObject* dictionary = newDictionary(weakKeys);
        // Arrays are used because their text can equal an ordinary name. If keys went by text, [1]
        // and "1" would be one entry and the second store would overwrite the first.
        ArrayObject* one = ArrayClass::of(toplevel)->newArrayWithCapacity(1);
        one->push(integerAtom(1)); // its string form is "1"
        ArrayObject* equalContents = ArrayClass::of(toplevel)->newArrayWithCapacity(1);
        equalContents->push(integerAtom(1));
        // In the pass with weak keys the dictionary does not keep its key objects alive, so the
        // test has to.
        keep(one);
        keep(equalContents);

        dictionary->setAtomProperty(one->toAtom(), string("by object"));
        dictionary->setAtomProperty(string("1"), string("by name"));
        EXPECT_EQ(text(dictionary->getAtomProperty(one->toAtom())), "by object") << weakKeys;
        // The entry was stored under the string "1"; reading it by the number 1 shows that an
        // index and its text are one key.
        EXPECT_EQ(text(dictionary->getUintProperty(1)), "by name") << weakKeys;
        EXPECT_FALSE(dictionary->hasAtomProperty(equalContents->toAtom())) << "equal contents, another key";
        dictionary->setAtomProperty(one->toAtom(), string("stored again"));
        EXPECT_EQ(keysOf(dictionary).size(), 2u) << "the same object is one key however often it is stored";

        EXPECT_TRUE(dictionary->deleteAtomProperty(one->toAtom()));
        EXPECT_FALSE(dictionary->hasAtomProperty(one->toAtom())) << "the in operator after delete";
        // Delete answers true here as well, so its result does not tell whether an entry was
        // removed; the has checks do that.
        EXPECT_TRUE(dictionary->deleteAtomProperty(equalContents->toAtom())) << "deleting an absent key";
        EXPECT_TRUE(dictionary->hasAtomProperty(string("1"))) << "the name stays";
    }
}

// Compiled code reaches a dictionary with d[key], d[key] = v, delete d[key] and key in d: object
// keys stay distinct objects, never their common text "[object Object]".
TEST_F(DictionaryTest, CompiledAccessKeysByObjectIdentity)
{
    DictionaryObject* dictionary = newDictionary(false);
    Atom d = dictionary->toAtom();
    Atom first = keep(newObject());
    Atom second = keep(newObject());
    Atom third = keep(newObject());
    Multiname name = runtimeName();
    // The key comes before the object in these calls, and the value is last.
    aotSetPropertyRuntimeName(&*frame, &name, first, d, string("first"));
    aotSetPropertyRuntimeName(&*frame, &name, second, d, string("second"));
    aotInitPropertyRuntimeName(&*frame, &name, third, d, string("third"));
    EXPECT_EQ(text(aotGetPropertyRuntimeName(&*frame, &name, first, d)), "first");
    EXPECT_EQ(text(aotGetPropertyRuntimeName(&*frame, &name, second, d)), "second");
    EXPECT_EQ(text(aotGetPropertyRuntimeName(&*frame, &name, third, d)), "third");
    // Keyed by text, the three objects would share one entry: the count would be 1 and each read
    // above would give "third".
    EXPECT_EQ(keysOf(dictionary).size(), 3u);
    EXPECT_FALSE(dictionary->hasAtomProperty(string("[object Object]")));

    EXPECT_TRUE(aotIn(&*frame, first, d));
    EXPECT_FALSE(aotIn(&*frame, keep(newObject()), d)) << "another object is another key";
    EXPECT_TRUE(aotDeletePropertyRuntimeName(&*frame, &name, first, d));
    EXPECT_FALSE(aotIn(&*frame, first, d));
    EXPECT_TRUE(aotIn(&*frame, second, d));
    EXPECT_EQ(aotGetPropertyRuntimeName(&*frame, &name, first, d), undefinedAtom);

    // The prototype chain knows names only: an object key is looked for there by its text.
    Atom prototype = classObject(ClassNumber::Dictionary)->prototype()->toAtom();
    set(prototype, "[object Object]", integerAtom(1));
    // The same query gave false after the delete. The object is still not a key of the dictionary
    // itself, so true comes from the property just set on the prototype.
    EXPECT_TRUE(aotIn(&*frame, first, d));
}

// A key that is not an object names the property of its text, as it does on any other object.
TEST_F(DictionaryTest, KeysThatAreNotObjectsNameThePropertyOfTheirText)
{
    struct Case {
        Atom key;
        const char* text;
    };
    // The numbers cover both sides of the unsigned 32-bit range: 7 fits, while -1 and 4294967296,
    // which is 2 to the power 32, do not. 1.5 and NaN are no integers at all.
    const Case cases[] = {
        { trueAtom, "true" },
        { falseAtom, "false" },
        { nullObjectAtom, "null" },
        { undefinedAtom, "undefined" },
        { integerAtom(-1), "-1" },
        { integerAtom(7), "7" },
        { numberAtom(core, 1.5), "1.5" },
        { numberAtom(core, 4294967296.0), "4294967296" },
        { numberAtom(core, std::nan("")), "NaN" },
    };
    Multiname name = runtimeName();
    for (const Case& c : cases) {
        // A new dictionary for each case keeps the count of one entry below meaningful.
        DictionaryObject* dictionary = newDictionary(false);
        Atom d = dictionary->toAtom();
        dictionary->setAtomProperty(c.key, string("by value"));
        EXPECT_EQ(text(dictionary->getAtomProperty(string(c.text))), "by value") << c.text;
        // The reverse direction: storing by text must replace the value stored by key, not add a
        // second entry.
        dictionary->setAtomProperty(string(c.text), string("by text"));
        EXPECT_EQ(text(dictionary->getAtomProperty(c.key)), "by text") << c.text;
        EXPECT_EQ(text(aotGetPropertyRuntimeName(&*frame, &name, c.key, d)), "by text") << c.text;
        EXPECT_TRUE(aotIn(&*frame, c.key, d)) << c.text;
        std::vector<Atom> keys = keysOf(dictionary);
        ASSERT_EQ(keys.size(), 1u) << c.text << ": one entry";
        // Comparing the text leaves open whether a key such as 7 is enumerated as a number or as a
        // string.
        EXPECT_EQ(text(stringAtom(atomToString(core, keys[0]))), c.text);
        EXPECT_TRUE(dictionary->deleteAtomProperty(c.key));
        EXPECT_FALSE(dictionary->hasAtomProperty(string(c.text))) << c.text;
    }
}

TEST_F(DictionaryTest, AnInstanceUsedBeforeItsConstructorWorksAsAStrongDictionary)
{
    ClassClosure* cls = classObject(ClassNumber::Dictionary);
    // The instance is created without a construct call, so no weakKeys argument has reached it
    // when the first key is stored.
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
    // With an entry present, output built from the contents would differ from the expected result,
    // which is the class name as a JSON string, quotes included.
    dictionary->setAtomProperty(string("a"), integerAtom(1));
    EXPECT_EQ(text(callStatic(ClassNumber::JSON, "stringify", { dictionary->toAtom() })), "\"Dictionary\"");
}

} // namespace
} // namespace mvmplus::builtin
