/*
 * Checks how VTables are linked, shared and specialised, and how the verifier's scope stage
 * records scope chains. A typical test writes classes into a block, loads it and compares
 * pointers: equal ones mean a thing was reused, different ones that it was made anew. The load has
 * to precede lookups by class name, which read what it put in the pool. The later tests drive
 * DeclaringScopeStage directly with small arrays of scope entries, repeating an array to show
 * agreement and changing it to provoke error 1107.
 */
#include "runtime/vm/base/VerboseSwitches.h"
#include "runtime/vm/core/DeclaringScopeStage.h"
#include "runtime/vm/core/HeapHashtable.h"
#include "tests/runtime/foundation/memory/HeapTestSupport.h"
#include "tests/runtime/vm/core/ObjectTestSupport.h"

#include <string>
#include <vector>

namespace mvmplus::test {
namespace {

class VTableTest : public ObjectTest {
protected:
    // Copies the table in dispatch id order, so index i of the result is id i, with null for an
    // empty entry. Comparing two results compares addresses, which tells a shared environment from
    // a new one around the same method.
    std::vector<MethodEnv*> envsOf(VTable* vtable)
    {
        std::vector<MethodEnv*> envs;
        for (uint32_t i = 0; i < vtable->methodCount(); ++i)
            envs.push_back(vtable->methodEnv(i));
        return envs;
    }
    // The dispatch id of a public method of a type.
    uint32_t dispatchIdOf(const char* className, const char* method)
    {
        // The id is the index carried by the binding found in the instance traits under the public
        // namespace. For an accessor it is the first entry of its pair, the getter's.
        Traits* traits = instanceTraits(pool, className);
        return bindingIndex(traits->getTraitsBindings()->find(intern(method), pool->publicNamespace()));
    }
};

TEST_F(VTableTest, LinkingTwiceMakesNothingNew)
{
    BlockBuilder block = newBlock();
    block.addClass("A", "Object", 0,
        { abc::Trait::method(block.name("f"), block.method()), abc::Trait::method(block.name("g"), block.method()) });
    load(block);
    VTable* ivtable = classVTable("A")->ivtable();
    ASSERT_TRUE(ivtable->isLinked());
    std::vector<MethodEnv*> before = envsOf(ivtable);
    MethodEnv* init = ivtable->init();
    ASSERT_EQ(before.size(), 2u);
    ASSERT_NE(before[0], nullptr);
    // The table was linked before this call, so this is the second link, given the scope the
    // initialiser already runs in.
    ivtable->link(init->scope());
    EXPECT_EQ(envsOf(ivtable), before);
    EXPECT_EQ(ivtable->init(), init);
    EXPECT_EQ(init->method(), instanceTraits(pool, "A")->init());
    EXPECT_EQ(ivtable->traits()->declaringScope(), init->scope()->typeChain()) << "linking resolved the type";
}

TEST_F(VTableTest, AGetterAloneLeavesItsSetterEntryEmptyAndAFixedIdThereStopsWithAReason)
{
    BlockBuilder block = newBlock();
    block.addClass("A", "Object", 0, { abc::Trait::getter(block.name("x"), block.method()) });
    load(block);
    VTable* ivtable = classVTable("A")->ivtable();
    uint32_t getter = dispatchIdOf("A", "x");
    // With x as the only member the getter is id 0, the empty setter entry id 1 and the size 2, so
    // id 2 is the first one past the end.
    ASSERT_EQ(ivtable->methodCount(), getter + 2) << "an accessor takes a pair of entries";
    EXPECT_EQ(ivtable->requireMethodEnv(getter), ivtable->methodEnv(getter));
    EXPECT_EQ(ivtable->methodEnv(getter + 1), nullptr);
    std::string setterEntry = "no method at dispatch id " + std::to_string(getter + 1) + " of A";
    std::string pastTheTable = "no method at dispatch id " + std::to_string(getter + 2) + " of A";
    // A death test runs its statement in a child process, so the test itself goes on to try the
    // second id. The text is matched against what the child writes to stderr.
    EXPECT_DEATH(ivtable->requireMethodEnv(getter + 1), setterEntry);
    EXPECT_DEATH(ivtable->requireMethodEnv(getter + 2), pastTheTable);
}

TEST_F(VTableTest, SubclassesShareTheMethodEnvironmentsTheyDoNotOverride)
{
    BlockBuilder block = newBlock();
    block.addClass("Base", "Object", 0,
        { abc::Trait::method(block.name("f"), block.method()), abc::Trait::method(block.name("g"), block.method()) });
    block.addClass("Plain", "Base");
    block.addClass("Overriding", "Base", 0,
        { abc::Trait::method(block.name("g"), block.method(), abc::TraitAttribute::Override) });
    load(block);
    VTable* base = classVTable("Base")->ivtable();
    VTable* plain = classVTable("Plain")->ivtable();
    VTable* overriding = classVTable("Overriding")->ivtable();
    EXPECT_EQ(envsOf(plain), envsOf(base)) << "a subclass without overrides shares every environment";
    // Ids looked up in Base index the subclass tables as well, because an override takes over the
    // id of the method it replaces.
    uint32_t f = dispatchIdOf("Base", "f");
    uint32_t g = dispatchIdOf("Base", "g");
    EXPECT_EQ(overriding->methodEnv(f), base->methodEnv(f));
    EXPECT_NE(overriding->methodEnv(g), base->methodEnv(g));
    // A different address alone could be a fresh environment around Base's g; the declaring type
    // shows that the method itself is Overriding's.
    EXPECT_EQ(overriding->methodEnv(g)->method()->declaringTraits(), instanceTraits(pool, "Overriding"));
    EXPECT_GT(overriding->bytesUsed(), plain->bytesUsed()) << "an override adds its method's figure";
}

TEST_F(VTableTest, TheFirstEnvironmentOfAMethodIsThePoolWideOne)
{
    BlockBuilder block = newBlock();
    abc::MethodId f = block.method();
    block.addClass("A", "Object", 0, { abc::Trait::method(block.name("f"), f) });
    load(block);
    VTable* ivtable = classVTable("A")->ivtable();
    MethodEnv* first = ivtable->methodEnv(dispatchIdOf("A", "f"));
    EXPECT_EQ(poolEnv->methodEnv(f.value), first);

    // Verbose output and the capture both start after the load, so the text holds what the second
    // makeMethodEnv prints and nothing from linking.
    core->config().verboseFlags = kVerboseTraits;
    tbgc::test::OutputCapture output;
    MethodEnv* again = ivtable->makeMethodEnv(first->method(), first->scope());
    EXPECT_NE(again, first) << "a new environment in every case";
    EXPECT_EQ(poolEnv->methodEnv(f.value), first) << "the slot keeps the first";
    EXPECT_TRUE(output.contains("WARNING: tried to re-register global MethodEnv for A/f")) << output.text();
}

TEST_F(VTableTest, AnEnvironmentMustRunInItsMethodsType)
{
    BlockBuilder block = newBlock();
    block.addClass("A", "Object", 0, { abc::Trait::method(block.name("f"), block.method()) });
    block.addClass("B", "Object");
    load(block);
    MethodInfo* f = classVTable("A")->ivtable()->methodEnv(dispatchIdOf("A", "f"))->method();
    // This scope belongs to B, while f is declared by A; the two types have to match for an
    // environment to be made.
    ScopeChain* scopeOfB = classVTable("B")->ivtable()->init()->scope();
    tbgc::test::OutputCapture output;
    EXPECT_EQ(errorOf([&] { MethodEnv::create(f, scopeOfB); }).id(), 1107);
    EXPECT_TRUE(output.contains("ERROR A/f A B")) << output.text();
}

TEST_F(VTableTest, ActivationVTablesAndClosureTablesAreMadeOnce)
{
    BlockBuilder block = newBlock();
    block.addClass("int");
    abc::MethodId run = block.method({ .flags = abc::MethodFlag::NeedActivation });
    block.addClass("A", "Object", 0, { abc::Trait::method(block.name("run"), run) });
    block.writer().addBody({ .method = run,
        .maxStack = 1,
        .localCount = 1,
        .code = { 0x47 },
        .traits = { abc::Trait::slot(block.name("x"), block.name("int"), block.pool().intValue(5)) } });
    load(block);
    MethodEnv* env = classVTable("A")->ivtable()->methodEnv(dispatchIdOf("A", "run"));
    // The closure table is asked for first and the activation VTable second, then both again:
    // making the second must not push out the first.
    HeapHashtable* closures = env->methodClosureTable();
    VTable* activation = env->activationVTable();
    ASSERT_NE(activation, nullptr);
    EXPECT_EQ(env->activationVTable(), activation);
    EXPECT_EQ(env->methodClosureTable(), closures) << "both kept once both exist";
    EXPECT_TRUE(closures->weakValues());
    EXPECT_TRUE(closures->weakKeys()) << "a receiver is not kept by its closures' table";
    EXPECT_EQ(activation->traits(), env->method()->activationTraits());
    EXPECT_GE(activation->methodCount(), objectClass->ivtable()->methodCount());

    // The initialiser of the activation sets the slot default; it runs through its invoker.
    MethodInfo* init = activation->traits()->init();
    ASSERT_NE(init, nullptr);
    // Counting is installed before the first activation is made, because newActivation runs the
    // initialiser at once.
    countCalls(init);
    BaseObject* object = env->newActivation();
    EXPECT_EQ(object->traits(), activation->traits());
    EXPECT_EQ(object->delegate(), nullptr);
    EXPECT_EQ(CountingInvoker::calls, 1);
    // With false the object is made without running its initialiser, so the count stays at 1.
    env->newActivation(false);
    EXPECT_EQ(CountingInvoker::calls, 1);

    MethodEnv* plain = classVTable("A")->ivtable()->init();
    EXPECT_EQ(plain->activationVTable(), nullptr) << "a method without activation has none";
}

TEST_F(VTableTest, SpecialisedVectorTypesAreMadeOncePerDomain)
{
    BlockBuilder block = newBlock();
    block.addClass("Vector", "Object");
    block.addClass("Vector$object", "Object");
    block.addClass("Foo", "Object");
    load(block);
    VTable* generic = classVTable("Vector");
    VTable* objectVector = classVTable("Vector$object");
    Traits* foo = instanceTraits(pool, "Foo");
    String* typeName = foo->vectorTypeName();
    VTable* classV1 = nullptr;
    VTable* instanceV1 = nullptr;
    VTable::newParameterizedVTables(generic, objectVector, foo, typeName, classV1, instanceV1);
    // Roots the class VTable against collection; the instance VTable hangs off it through
    // ivtable().
    keep(classV1);
    ASSERT_NE(classV1, nullptr);
    EXPECT_TRUE(classV1->isLinked());
    EXPECT_TRUE(instanceV1->isLinked());
    EXPECT_EQ(classV1->ivtable(), instanceV1);
    // The specialised instance type derives from Vector$object, not from the generic Vector, and
    // takes its initialiser from there.
    EXPECT_EQ(instanceV1->base(), objectVector->ivtable());
    EXPECT_EQ(instanceV1->init(), objectVector->ivtable()->init()) << "Vector$object's initialiser is shared";
    EXPECT_EQ(textOf(classV1->traits()->name()), "Vector.<Foo>$");
    EXPECT_EQ(instanceV1->traits()->elementType(), foo);

    // Same element type and name as before: the traits are found again and reused, while both
    // VTables are built afresh.
    VTable* classV2 = nullptr;
    VTable* instanceV2 = nullptr;
    VTable::newParameterizedVTables(generic, objectVector, foo, typeName, classV2, instanceV2);
    EXPECT_NE(classV2, classV1) << "new VTables";
    EXPECT_EQ(classV2->traits(), classV1->traits()) << "the class traits made the first time";
    EXPECT_EQ(instanceV2->traits(), instanceV1->traits());
}

TEST_F(VTableTest, TheDomainRemembersASpecialisedClassWhileItLives)
{
    BlockBuilder block = newBlock();
    block.addClass("Foo", "Object");
    block.addClass("Special", "Object");
    load(block);
    ClassClosure* element = classNamed("Foo");
    EXPECT_EQ(domain->getParameterizedType(element), nullptr);
    // The new class object is handed over without a local of its own, because the end of the test
    // needs the domain's weak reference to be the last one.
    domain->putParameterizedType(element, ClassClosure::newClassClosure(classVTable("Special")));
    ClassClosure* specialised = domain->getParameterizedType(element);
    ASSERT_NE(specialised, nullptr);
    EXPECT_EQ(specialised->vtable(), classVTable("Special"));
    EXPECT_EQ(domain->getParameterizedType(objectClass), nullptr) << "another element class";

    // Held weakly: once nothing else holds the class, the domain forgets it.
    specialised = nullptr;
    // A stale copy of the pointer on the stack could keep the class alive, hence collections that
    // leave the stack out.
    f.collectWithoutStack();
    f.collectWithoutStack();
    EXPECT_EQ(domain->getParameterizedType(element), nullptr);
}

TEST_F(VTableTest, InterfaceBucketsSpreadByMethodAddress)
{
    // The pointer is a bare number and must not be read through; only the address matters. 7003
    // leaves 3 when divided by 7, the bucket expected without the flag. With the flag the same
    // address lands in bucket 0.
    auto* method = reinterpret_cast<const MethodInfo*>(uintptr_t(7 * 1000 + 3));
    EXPECT_EQ(VTable::interfaceBucketOf(method, false), 3u);
    EXPECT_EQ(VTable::interfaceBucketOf(method, true), 0u);
}

// ---- the verifier's declaring-scope stage ----

class DeclaringScopeStageTest : public VTableTest {
protected:
    // The script initialiser of the pool's only script: the method a newclass runs in.
    MethodInfo* scriptInit() { return pool->getScriptTraits(0)->init(); }
};

TEST_F(DeclaringScopeStageTest, NewClassRecordsItsScopesOnceAndChecksLaterOnes)
{
    BlockBuilder block = newBlock();
    block.addClass("A", "Object");
    load(block);
    Traits* objectClassTraits = classTraits("Object");
    Traits* a = classTraits("A");
    Traits* global = pool->getScriptTraits(0);
    // Entries run from the bottom of the scope stack to its top, and the bool marks a with scope.
    // The top has to be the class traits of the base, here Object's, for newClass to accept A.
    ScopeValueType stack[] = { { global, false }, { objectClassTraits, false } };
    DeclaringScopeStage stage(&toplevel, scriptInit());
    stage.newClass(stack, 2, a);
    const ScopeTypeChain* classScope = a->declaringScope();
    ASSERT_NE(classScope, nullptr);
    // Global and Object's class are the two held entries; A's class traits follow at index 2
    // without being held, which makes three.
    EXPECT_EQ(classScope->heldCount(), 2);
    EXPECT_EQ(classScope->entryCount(), 3) << "the class traits as the extra entry";
    EXPECT_EQ(classScope->entryTraits(2), a);
    const ScopeTypeChain* instanceScope = a->instanceTraits()->declaringScope();
    // On the instance side A's class moves into the held part: global, Object's class, A's class.
    // The instance type is then the extra entry, at index 3.
    EXPECT_EQ(instanceScope->heldCount(), 3) << "the class object is held";
    EXPECT_EQ(instanceScope->entryTraits(2), a);
    EXPECT_EQ(instanceScope->entryTraits(3), a->instanceTraits());

    stage.newClass(stack, 2, a);
    EXPECT_EQ(a->declaringScope(), classScope) << "the same stack agrees with the recorded shapes";
    // The types are the same and only the with flag of the bottom entry differs; that is enough to
    // disagree with the recorded chain.
    ScopeValueType withScope[] = { { global, true }, { objectClassTraits, false } };
    EXPECT_EQ(errorOf([&] { stage.newClass(withScope, 2, a); }).id(), 1107);
    EXPECT_EQ(errorOf([&] { stage.newClass(stack, 0, a); }).id(), 1107) << "an empty scope stack";
    ScopeValueType wrongBase[] = { { global, false } };
    EXPECT_EQ(errorOf([&] { stage.newClass(wrongBase, 1, a); }).id(), 1107) << "the top is not the base class";
}

TEST_F(DeclaringScopeStageTest, NewFunctionMakesAClosureOfTheScope)
{
    BlockBuilder block = newBlock();
    abc::MethodId closure = block.method();
    block.addClass("A", "Object", 0, { abc::Trait::method(block.name("m"), block.method()) });
    load(block);
    Traits* global = pool->getScriptTraits(0);
    ScopeValueType stack[] = { { global, false } };
    DeclaringScopeStage stage(&toplevel, scriptInit());
    MethodInfo* function = pool->getMethodInfo(closure.value);
    // The first call turns the method into a closure and records the scope; later calls are
    // compared with that record.
    stage.newFunction(stack, 1, function);
    EXPECT_TRUE(function->isFunctionClosure());
    EXPECT_TRUE(function->hasFlag(MethodInfo::kPrototypeFunction));
    EXPECT_EQ(function->declaringScope()->heldCount(), 1);
    stage.newFunction(stack, 1, function);
    ScopeValueType deeper[] = { { global, false }, { global, true } };
    EXPECT_EQ(errorOf([&] { stage.newFunction(deeper, 2, function); }).id(), 1107)
        << "a closure re-made with another scope elsewhere";

    // A method already bound to a class cannot become a closure.
    MethodInfo* bound = classVTable("A")->ivtable()->methodEnv(0)->method();
    EXPECT_EQ(errorOf([&] { stage.newFunction(stack, 1, bound); }).id(), 1107);
    // The same refusal one level down: the method itself rejects the change, even with a scope
    // that was accepted for another function.
    EXPECT_EQ(errorOf([&] { bound->makeIntoPrototypeFunction(&toplevel, function->declaringScope()); }).id(), 1107);
}

TEST_F(DeclaringScopeStageTest, TheVerifiedMethodMayMeetItselfWithAnotherScopeOfTheSameOwner)
{
    BlockBuilder block = newBlock();
    abc::MethodId closure = block.method();
    load(block);
    MethodInfo* function = pool->getMethodInfo(closure.value);
    Traits* global = pool->getScriptTraits(0);
    ScopeValueType stack[] = { { global, false } };
    DeclaringScopeStage outer(&toplevel, scriptInit());
    outer.newFunction(stack, 1, function);
    // This stage verifies function itself, whereas outer verifies the script initialiser. That is
    // what lets the longer scope through: two entries now against the one that outer recorded.
    DeclaringScopeStage inner(&toplevel, function);
    ScopeValueType deeper[] = { { global, false }, { global, false } };
    EXPECT_NO_THROW(inner.newFunction(deeper, 2, function)) << "recursion inside the function's own body";
}

} // namespace
} // namespace mvmplus::test
