/*
 * Exercises class objects both as makers of instances and as callable coercions. Construction goes
 * through the creation procedure stored in the instance VTable, so several tests read or replace
 * that procedure and then watch what construct does. Most tests describe their classes in a block,
 * load it and fetch class objects with classNamed, which already have a prototype; bareClass
 * supplies one that has none. Where a real instance is made, countCalls is first applied to the
 * initializer of its class.
 */
#include "runtime/vm/core/DynamicPropertyTable.h"
#include "tests/runtime/vm/core/ObjectTestSupport.h"

#include <string>

namespace mvmplus::test {
namespace {

class ClassClosureTest : public ObjectTest {
protected:
    // A class object made by its constructor alone: no prototype yet.
    ClassClosure* bareClass(const char* name)
    {
        VTable* cvtable = classVTable(name);
        // The size comes from the class traits and not from sizeof(ClassClosure), which leaves
        // room for slots behind the native part.
        void* memory = BaseObject::allocate(f.gc, cvtable->traits()->totalSize());
        auto* cls = ::new (memory) ClassClosure(cvtable);
        keep(cls);
        countCalls(cvtable->ivtable()->init()->method());
        return cls;
    }
};

TEST_F(ClassClosureTest, FirstInstanceGivesTheClassObjectsPrototype)
{
    BlockBuilder block = newBlock();
    block.addClass("Foo", "Object");
    load(block);
    ClassClosure* foo = bareClass("Foo");
    EXPECT_EQ(foo->prototype(), nullptr);
    EXPECT_EQ(foo->prototypeAtom(), undefinedAtom);

    // Element 0 is the receiver and is not counted in argc, so a call without arguments still
    // passes an array of one.
    Atom argv[1] = { 0 };
    Atom first = foo->construct(0, argv);
    ASSERT_TRUE(atomIsObject(first));
    EXPECT_EQ(atomObject(first)->delegate(), objectClass->prototype()) << "Object's prototype as delegate";
    EXPECT_EQ(foo->prototype(), objectClass->prototype()) << "and the class keeps it";
    EXPECT_EQ(atomObject(first)->traits(), instanceTraits(pool, "Foo"));
    EXPECT_EQ(CountingInvoker::calls, 1) << "the constructor ran";
    EXPECT_EQ(CountingInvoker::lastReceiver, first) << "on the new instance";
    EXPECT_EQ(foo->ivtable()->createInstanceProc(), ClassClosure::createPlainInstance)
        << "the real procedure is back after the first instance";

    // Clearing the prototype repeats the lazy step.
    foo->setPrototype(nullptr);
    // Read before the next construct, which shows that setPrototype itself swaps the procedure.
    // Swapping it only when the prototype is first needed lets later instances skip the check.
    EXPECT_NE(foo->ivtable()->createInstanceProc(), ClassClosure::createPlainInstance);
    Atom second = foo->construct(0, argv);
    EXPECT_EQ(atomObject(second)->delegate(), objectClass->prototype());
    EXPECT_EQ(foo->prototype(), objectClass->prototype());
}

TEST_F(ClassClosureTest, FactoryMadeClassesHaveTheirOwnPrototype)
{
    BlockBuilder block = newBlock();
    block.addClass("Base", "Object");
    block.addClass("Derived", "Base");
    load(block);
    ClassClosure* derived = classNamed("Derived");
    ClassClosure* base = classNamed("Base");
    ASSERT_NE(derived->prototype(), nullptr);
    EXPECT_NE(derived->prototype(), base->prototype());
    // The delegates mirror the inheritance: Derived's prototype leads to Base's, and that one to
    // Object's.
    EXPECT_EQ(derived->prototype()->delegate(), base->prototype());
    EXPECT_EQ(base->prototype()->delegate(), objectClass->prototype());
    EXPECT_EQ(derived->prototype()->getAtomProperty(name("constructor")), derived->toAtom());
    // The back reference to the class must stay hidden from enumeration, or script loops over an
    // instance's properties would list it.
    EXPECT_FALSE(derived->prototype()->getAtomPropertyIsEnumerable(name("constructor")));

    countCalls(derived->ivtable()->init()->method());
    Atom instance = derived->newInstance();
    EXPECT_EQ(atomObject(instance)->delegate(), derived->prototype());
    EXPECT_TRUE(derived->isInstance(instance));
    EXPECT_TRUE(base->isInstance(instance));
    // Base's prototype is on the instance's delegate chain, but being on that chain does not make
    // an object a Derived.
    EXPECT_FALSE(derived->isInstance(base->prototype()->toAtom()));
    EXPECT_EQ(base->asInstance(instance), instance);
    // A value of the wrong type gives null here, whereas calling the class with one raises an
    // error.
    EXPECT_EQ(derived->asInstance(integerAtom(1)), nullObjectAtom);
}

TEST_F(ClassClosureTest, CallingAClassCoercesItsOneArgument)
{
    BlockBuilder block = newBlock();
    block.addClass("Base", "Object");
    block.addClass("Derived", "Base");
    block.addClass("Unrelated", "Object");
    load(block);
    ClassClosure* base = classNamed("Base");
    // Two arguments plus the receiver, matching the argc of 2 below. The same array serves the
    // call with argc 0, where the extra elements are not counted.
    Atom argv[3] = { nullObjectAtom, integerAtom(1), integerAtom(2) };
    VmError two = errorOf([&] { base->call(2, argv); });
    EXPECT_EQ(two.id(), 1112);
    EXPECT_EQ(two.errorKind(), ErrorKind::ArgumentError);
    EXPECT_EQ(two.message(), "Error #1112: Argument count mismatch on class coercion.  Expected 1, got 2.");
    // The error's first argument is the count that was passed, here 0, and not the expected 1.
    EXPECT_EQ(errorOf([&] { base->call(0, argv); }).arguments()[0], "0");

    ClassClosure* derived = classNamed("Derived");
    countCalls(derived->ivtable()->init()->method());
    Atom instance = derived->newInstance();
    Atom one[2] = { nullObjectAtom, instance };
    EXPECT_EQ(base->call(1, one), instance) << "an instance of a subclass passes unchanged";
    // Undefined is accepted by the coercion but comes back as null, since a variable of a class
    // type cannot hold undefined.
    Atom nothing[2] = { nullObjectAtom, undefinedAtom };
    EXPECT_EQ(base->call(1, nothing), nullObjectAtom);

    ClassClosure* unrelated = classNamed("Unrelated");
    countCalls(unrelated->ivtable()->init()->method());
    Atom other[2] = { nullObjectAtom, unrelated->newInstance() };
    VmError refused = errorOf([&] { base->call(1, other); });
    EXPECT_EQ(refused.id(), 1034);
    // Index 1 holds the name of the class that was called, not that of the rejected value's class.
    EXPECT_EQ(refused.arguments()[1], "Base");
}

TEST_F(ClassClosureTest, CallingAPrimitiveClassConvertsThroughTheToplevel)
{
    BlockBuilder block = newBlock();
    block.addClass("int");
    block.addClass("String");
    load(block);
    // Unlike the classes of the previous test, int does not demand an existing instance: the text
    // "12.75" is parsed as a number and truncated towards zero, which gives 12.
    Atom text[2] = { nullObjectAtom, stringAtom(latin1("12.75")) };
    EXPECT_EQ(classNamed("int")->call(1, text), integerAtom(12));
    Atom number[2] = { nullObjectAtom, integerAtom(5) };
    EXPECT_EQ(classNamed("int")->call(1, number), integerAtom(5));
    Atom string = classNamed("String")->call(1, number);
    EXPECT_EQ(textOf(atomString(string)), "5");
}

TEST_F(ClassClosureTest, PrototypeAtomsAndTexts)
{
    BlockBuilder block = newBlock();
    block.addClass("Foo", "Object");
    load(block);
    ClassClosure* foo = classNamed("Foo");
    // The two texts differ on purpose: toString gives what script sees, while format gives the
    // class-side name with its trailing $, the form also found in the message of error 2012.
    EXPECT_EQ(textOf(foo->toString()), "[class Foo]");
    std::string text;
    foo->format(text);
    EXPECT_EQ(text, "Foo$");
    EXPECT_EQ(foo->asClassClosure(), foo);
    // Only an object or undefined passes as a prototype in these checks; a number raises 1049.
    // Undefined clears the prototype to null, the same pairing that prototypeAtom shows when
    // reading.
    EXPECT_EQ(errorOf([&] { foo->setPrototypeAtom(integerAtom(3)); }).id(), 1049);
    foo->setPrototypeAtom(undefinedAtom);
    EXPECT_EQ(foo->prototype(), nullptr);
    foo->setPrototypeAtom(objectClass->prototype()->toAtom());
    EXPECT_EQ(foo->prototype(), objectClass->prototype());
    EXPECT_GT(foo->bytesUsed(), objectClass->prototype()->bytesUsed()) << "the class VTable counts";
}

// A class whose construction answers a number.
class OddClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // Replaces the whole construction, so neither the creation procedure nor the initializer runs
    // and newInstance has to judge the bare number.
    Atom construct(int32_t, Atom*) override { return integerAtom(1); }
};

TEST_F(ClassClosureTest, NewInstanceRefusesANonObjectAnswer)
{
    BlockBuilder block = newBlock();
    block.addClass("Odd", "Object");
    load(block);
    VTable* cvtable = classVTable("Odd");
    // Built by hand because the override needs the C++ type OddClass. It adds no fields, so the
    // size taken from the traits is enough for it.
    void* memory = BaseObject::allocate(f.gc, cvtable->traits()->totalSize());
    OddClass* odd = ::new (memory) OddClass(cvtable);
    keep(odd);
    VmError error = errorOf([&] { odd->newInstance(); });
    EXPECT_EQ(error.id(), 2012);
    EXPECT_EQ(error.message(), "Error #2012: Odd$ class cannot be instantiated.");
}

TEST_F(ClassClosureTest, CreationProceduresThatRaise)
{
    BlockBuilder block = newBlock();
    block.addClass("Native", "Object");
    load(block);
    ClassClosure* cls = classNamed("Native");
    Atom argv[1] = { 0 };
    // construct looks the procedure up in the instance VTable at each call, so replacing it
    // affects a class object that already exists. The two refusing procedures are told apart by
    // their error ids, 1107 and 2012.
    cls->ivtable()->setCreateInstanceProc(ClassClosure::cannotCreateInstance);
    EXPECT_EQ(errorOf([&] { cls->construct(0, argv); }).id(), 1107);
    cls->ivtable()->setCreateInstanceProc(ClassClosure::cannotInstantiateInstance);
    EXPECT_EQ(errorOf([&] { cls->construct(0, argv); }).id(), 2012);
    // A VTable without base cannot make instances until a class installs a procedure.
    Traits* traits = instanceTraits(pool, "Native");
    EXPECT_EQ(
        VTable::create(traits, nullptr, &toplevel)->createInstanceProc(), ClassClosure::cannotInstantiateInstance);
}

} // namespace
} // namespace mvmplus::test
