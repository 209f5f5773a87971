// Pools, method records and environments are traced exactly: what they hold survives a
// collection that reaches it only through them.
#include "tests/runtime/vm/core/ObjectTestSupport.h"

namespace mvmplus::test {
namespace {

// Each test makes its objects in an inner block and notes them through watch(), then calls
// collect() and reads the weak references back. A get() that is still non-null shows that
// something reachable led the collector to the object.
class ExactTracingTest : public ObjectTest {
protected:
    // A block with one class Foo, whose instance VTable and initialiser the tests use.
    ExactTracingTest()
    {
        BlockBuilder block = newBlock();
        block.addClass("Foo", "Object");
        load(block);
        ivtable = classVTable("Foo")->ivtable();
        init = ivtable->init()->method();
    }
    // A full collection that sees the fixture's roots but not this stack.
    void collect() { f.gc->collect(false, true); }

    VTable* ivtable;
    MethodInfo* init;
};

TEST_F(ExactTracingTest, EnvironmentsKeepTheirScopeAndWhatTheyHold)
{
    tbgc::GCWeakRef* scopeRef;
    tbgc::GCWeakRef* valueRef;
    tbgc::GCWeakRef* globalRef;
    tbgc::GCWeakRef* functionRef;
    MethodEnv* plain;
    ScriptEnv* script;
    FunctionEnv* function;
    {
        ScopeChain* scope = ScopeChain::newChain(
            f.gc, ivtable, poolEnv, ivtable->init()->scope()->typeChain(), nullptr, core->publicNamespace());
        BaseObject* value = BaseObject::create(objectClass->ivtable(), nullptr);
        // The test stores the value nowhere but in slot 0 of the scope, so valueRef depends on the
        // scope being reached and on its slots being traced as well.
        scope->storeValue(0, value->toAtom());
        scopeRef = watch(scope);
        valueRef = watch(value);
        // The three kinds of environment share one scope, so scopeRef stays set as long as one of
        // them leads to it. The global and the callee go into one environment apiece: globalRef
        // speaks for the ScriptEnv, functionRef for the FunctionEnv.
        plain = MethodEnv::create(init, scope);
        script = ScriptEnv::create(init, scope);
        function = FunctionEnv::create(init, scope);
        BaseObject* global = BaseObject::create(objectClass->ivtable(), nullptr);
        BaseObject* callee = BaseObject::create(objectClass->ivtable(), nullptr);
        script->setGlobal(global);
        function->setFunction(callee);
        globalRef = watch(global);
        functionRef = watch(callee);
    }
    // Only the environments are passed to keep(). Keeping the scope, the value, the global or the
    // callee too would let the checks below pass without any tracing through the environments.
    keep(plain);
    keep(script);
    keep(function);
    collect();
    EXPECT_NE(scopeRef->get(), nullptr);
    EXPECT_NE(valueRef->get(), nullptr) << "through the scope chain";
    EXPECT_EQ(plain->scope()->vtable(), ivtable);
    EXPECT_EQ(plain->method(), init);
    EXPECT_NE(globalRef->get(), nullptr);
    EXPECT_NE(functionRef->get(), nullptr);
    EXPECT_EQ(script->global(), globalRef->get());
}

TEST_F(ExactTracingTest, MethodRecordsKeepTheirScopes)
{
    Traits* foo = instanceTraits(pool, "Foo");
    tbgc::GCWeakRef* shapeRef;
    {
        const ScopeTypeChain* shape = ScopeTypeChain::build(f.gc, foo, nullptr, nullptr, 0, nullptr, foo);
        // From here the method record refers to the shape. Neither is passed to keep(); init
        // belongs to the class that the fixture loaded.
        init->setActivationScope(shape);
        shapeRef = watch(shape);
    }
    collect();
    EXPECT_NE(shapeRef->get(), nullptr);
    EXPECT_EQ(init->activationScope(), shapeRef->get());
    EXPECT_EQ(init->declaringTraits(), foo);
}

TEST_F(ExactTracingTest, DomainEnvironmentsKeepTheirDomainChainAndScriptEnvironments)
{
    tbgc::GCWeakRef* domainRef;
    tbgc::GCWeakRef* middleRef;
    tbgc::GCWeakRef* scriptEnvRef;
    DomainEnv* inner;
    {
        Domain* childDomain = Domain::newDomain(core, domain);
        DomainEnv* middle = DomainEnv::newDomainEnv(core, childDomain, domainEnv);
        // The environments chain from inner to middle to domainEnv, and the domains from inner's
        // own to childDomain to domain. Keeping inner alone must therefore hold middle and
        // childDomain.
        inner = DomainEnv::newDomainEnv(core, Domain::newDomain(core, childDomain), middle);
        MethodEnv* scriptEnv = MethodEnv::create(init, ivtable->init()->scope());
        // The script table is keyed by method record: init is the key here and again in the lookup
        // after the collection.
        inner->setScriptEnv(init, scriptEnv);
        domainRef = watch(childDomain);
        middleRef = watch(middle);
        scriptEnvRef = watch(scriptEnv);
    }
    keep(inner);
    collect();
    EXPECT_NE(middleRef->get(), nullptr) << "through the chain";
    EXPECT_NE(domainRef->get(), nullptr) << "through the middle environment and the inner domain's chain";
    EXPECT_NE(scriptEnvRef->get(), nullptr) << "through the script table";
    EXPECT_EQ(inner->parent(), middleRef->get());
    EXPECT_EQ(inner->scriptEnv(init), scriptEnvRef->get());
}

TEST_F(ExactTracingTest, PoolsKeepTheirMethodsAndConstants)
{
    BlockBuilder block;
    abc::MethodId lone = block.method();
    abc::DoubleIndex half = block.pool().internDouble(2.5);
    tbgc::GCWeakRef* methodRef;
    PoolObject* parsed;
    {
        parsed = parse(block.bytes());
        methodRef = watch(parsed->getMethodInfo(lone.value));
    }
    collect();
    EXPECT_NE(methodRef->get(), nullptr) << "held only by the pool's method array";
    EXPECT_EQ(parsed->getMethodInfo(lone.value), methodRef->get());
    // The constant is read by the index that internDouble() gave out.
    EXPECT_EQ(parsed->doubleAt(half.value), 2.5);
}

} // namespace
} // namespace mvmplus::test
