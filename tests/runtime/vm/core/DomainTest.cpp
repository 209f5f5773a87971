#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/VTable.h"
#include "tests/runtime/vm/abc/AbcTestSupport.h"

namespace mvmplus::test {
namespace {

// Blocks loaded into a parent domain and a child domain, and their domain environments.
class DomainTest : public AbcTest {
protected:
    DomainTest()
    {
        child = Domain::newDomain(core, domain);
        keep(child);
    }

    void keep(void* object) { m_kept[m_keptCount++ % 32] = object; }

    PoolObject* parseInto(Domain* into, BlockBuilder& block)
    {
        std::vector<uint8_t> bytes = block.bytes();
        CodeBuffer* code = CodeBuffer::newCopy(f.gc, bytes.data(), static_cast<uint32_t>(bytes.size()));
        PoolObject* pool = parseActionBlock(core, code, &toplevel, into, &binding, kNewestApiVersionIndex);
        keep(pool);
        return pool;
    }
    DomainEnv* environmentOf(Domain* of, DomainEnv* parent)
    {
        DomainEnv* env = DomainEnv::newDomainEnv(core, of, parent);
        keep(env);
        return env;
    }
    String* intern(const char* text) { return core->internConstantString(text); }
    Traits* find(PoolObject* pool, const char* name)
    {
        return core->domainMgr()->findTraits(pool, intern(name), pool->publicNamespace());
    }
    Multiname publicName(PoolObject* pool, const char* name)
    {
        return Multiname(pool->publicNamespace(), intern(name));
    }

    // The running environment of the pool's script under a domain environment, exported into it as
    // script set-up does.
    MethodEnv* runScript(PoolObject* pool, DomainEnv* env)
    {
        CodeContext* context = new (f.gc) CodeContext(env, 0);
        PoolEnv* poolEnv = PoolEnv::create(pool, context);
        Traits* script = pool->getScriptTraits(0);
        VTable* vtable = core->newVTable(script, nullptr, &toplevel);
        const ScopeTypeChain* shape = ScopeTypeChain::build(f.gc, script, nullptr, nullptr, 0, nullptr, nullptr);
        ScopeChain* scope = ScopeChain::newChain(f.gc, vtable, poolEnv, shape, nullptr, core->publicNamespace());
        vtable->link(scope);
        MethodEnv* scriptEnv = ScriptEnv::create(script->init(), scope);
        keep(scriptEnv);
        keep(poolEnv);
        keep(context);
        core->domainMgr()->exportScripts(poolEnv, &scriptEnv, 1);
        return scriptEnv;
    }

    Domain* child;

private:
    // The test's objects, seen by the collector.
    void* m_kept[32] = {};
    tbgc::GCRoot m_keptRoot { f.gc, m_kept, sizeof(m_kept) };
    uint32_t m_keptCount = 0;
};

TEST_F(DomainTest, ADefinitionInTheParentHidesTheChilds)
{
    BlockBuilder parentBlock;
    abc::ClassIndex parentFoo = parentBlock.addClass("Foo");
    PoolObject* parentPool = parseInto(domain, parentBlock);
    BlockBuilder childBlock;
    abc::ClassIndex childFoo = childBlock.addClass("Foo");
    childBlock.addClass("Bar");
    PoolObject* childPool = parseInto(child, childBlock);

    Traits* parentsFoo = parentPool->getInstanceTraits(parentFoo.value);
    ASSERT_NE(parentsFoo, childPool->getInstanceTraits(childFoo.value));
    EXPECT_EQ(find(childPool, "Foo"), parentsFoo) << "the parent's class, seen from the child";
    EXPECT_EQ(child->namedTraits()->get(intern("Foo"), childPool->publicNamespace()), nullptr)
        << "the child's definition was not registered";
    EXPECT_EQ(child->traitsCache()->get(intern("Foo"), childPool->publicNamespace()), parentsFoo)
        << "the hit is remembered in the querying domain";
    EXPECT_EQ(find(childPool, "Foo"), parentsFoo) << "and answered from there";
    EXPECT_NE(find(childPool, "Bar"), nullptr);
    EXPECT_EQ(find(parentPool, "Bar"), nullptr) << "a child's definitions are not seen from the parent";

    // The same holds for the scripts that define the names.
    MethodInfo* parentScript = parentPool->getScriptTraits(0)->init();
    EXPECT_EQ(core->domainMgr()->findScript(childPool, publicName(childPool, "Foo")), parentScript);
    EXPECT_EQ(
        core->domainMgr()->findScript(childPool, publicName(childPool, "Bar")), childPool->getScriptTraits(0)->init());
}

TEST_F(DomainTest, PrivateDefinitionsAreSeenOnlyByTheirPool)
{
    BlockBuilder block;
    abc::NamespaceIndex hidden = block.pool().newPrivateNamespace("hidden");
    abc::ClassIndex secret = block.addClassNamed(block.pool().internQName(hidden, "Secret"));
    PoolObject* own = parseInto(domain, block);
    BlockBuilder otherBlock;
    otherBlock.addClass("Other");
    PoolObject* other = parseInto(domain, otherBlock);

    Namespace* privateNs = own->namespaceAt(hidden.value);
    Traits* traits = own->getInstanceTraits(secret.value);
    EXPECT_EQ(core->domainMgr()->findTraits(own, intern("Secret"), privateNs), traits);
    EXPECT_EQ(core->domainMgr()->findTraitsByName(own, intern("Secret")), traits);
    EXPECT_EQ(core->domainMgr()->findTraits(other, intern("Secret"), privateNs), nullptr);
    EXPECT_EQ(core->domainMgr()->findTraitsByName(other, intern("Secret")), nullptr);
    EXPECT_EQ(domain->namedTraits()->get(intern("Secret"), privateNs), nullptr) << "not in the domain";
}

TEST_F(DomainTest, ANamespaceSetMatchingTwoDefinitionsIsAmbiguous)
{
    BlockBuilder block;
    abc::NamespaceIndex first = block.pool().internNamespace(abc::NamespaceKind::Package, "first");
    abc::NamespaceIndex second = block.pool().internNamespace(abc::NamespaceKind::Package, "second");
    for (abc::NamespaceIndex ns : { first, second })
        block.addClassNamed(block.pool().internQName(ns, "Twice"));
    abc::MultinameIndex both
        = block.pool().internMultiname("Twice", block.pool().internNamespaceSet({ first, second }));
    abc::MultinameIndex one = block.pool().internMultiname("Twice", block.pool().internNamespaceSet({ second }));
    abc::MultinameIndex attribute = block.pool().internQName(first, "Twice", true);
    PoolObject* pool = parseInto(domain, block);

    Multiname name;
    pool->parseMultiname(both.value, name);
    EXPECT_EQ(core->domainMgr()->findTraitsByMultiname(pool, name), DomainMgr::ambiguousTraits());
    pool->parseMultiname(one.value, name);
    EXPECT_EQ(core->domainMgr()->findTraitsByMultiname(pool, name), pool->getInstanceTraits(1));
    pool->parseMultiname(attribute.value, name);
    EXPECT_EQ(core->domainMgr()->findTraitsByMultiname(pool, name), nullptr) << "attribute names name no type";
}

TEST_F(DomainTest, EnvironmentsInheritTheirParentsToplevel)
{
    DomainEnv* parentEnv = environmentOf(domain, nullptr);
    DomainEnv* childEnv = environmentOf(child, parentEnv);
    EXPECT_EQ(childEnv->chainLength(), 2u);
    EXPECT_EQ(childEnv->parent(), parentEnv);
    EXPECT_EQ(childEnv->toplevel(), nullptr) << "none along the chain";
    parentEnv->setToplevel(&toplevel);
    EXPECT_EQ(childEnv->toplevel(), &toplevel);
    Toplevel own(core);
    childEnv->setToplevel(&own);
    EXPECT_EQ(childEnv->toplevel(), &own);
    EXPECT_EQ(childEnv->domainMemorySize(), DomainEnv::kInitialDomainMemorySize);
    EXPECT_EQ(childEnv->domainMemoryBase()[DomainEnv::kInitialDomainMemorySize - 1], 0);
    childEnv->setToplevel(nullptr);
}

TEST_F(DomainTest, ScriptEnvironmentsOfAncestorsAreFoundAndRemembered)
{
    BlockBuilder parentBlock;
    parentBlock.addClass("Foo");
    PoolObject* parentPool = parseInto(domain, parentBlock);
    BlockBuilder childBlock;
    childBlock.addClass("Bar");
    PoolObject* childPool = parseInto(child, childBlock);
    Domain* sibling = Domain::newDomain(core, domain);
    keep(sibling);
    BlockBuilder siblingBlock;
    siblingBlock.addClass("Baz");
    PoolObject* siblingPool = parseInto(sibling, siblingBlock);

    DomainEnv* parentEnv = environmentOf(domain, nullptr);
    parentEnv->setToplevel(&toplevel);
    DomainEnv* childEnv = environmentOf(child, parentEnv);
    DomainMgr* registry = core->domainMgr();
    MethodInfo* fooScript = parentPool->getScriptTraits(0)->init();

    // Asked for before the parent's script environment exists: nothing, and nothing kept.
    EXPECT_EQ(registry->findScriptEnvByMultiname(childEnv, publicName(childPool, "Foo")), nullptr);
    EXPECT_EQ(childEnv->scriptEnv(fooScript), nullptr);

    MethodEnv* fooEnv = runScript(parentPool, parentEnv);
    EXPECT_EQ(parentEnv->scriptEnv(fooScript), fooEnv) << "exported into its own environment";
    EXPECT_EQ(registry->findScriptEnvByMultiname(childEnv, publicName(childPool, "Foo")), fooEnv);
    EXPECT_EQ(childEnv->scriptEnv(fooScript), fooEnv) << "remembered by the child";
    EXPECT_EQ(registry->findScriptEnvForPool(childPool, childEnv, publicName(childPool, "Foo")), fooEnv);
    EXPECT_EQ(registry->findScriptEnvByName(childPool, childEnv, intern("Foo")), fooEnv);

    MethodEnv* barEnv = runScript(childPool, childEnv);
    EXPECT_EQ(registry->findScriptEnvByName(childPool, childEnv, intern("Bar")), barEnv);
    EXPECT_EQ(registry->findScriptEnv(parentEnv, barEnv->method()), nullptr) << "a child's script from the parent";
    EXPECT_EQ(registry->findScriptEnv(childEnv, siblingPool->getScriptTraits(0)->init()), nullptr)
        << "a domain that is not on the chain";
    EXPECT_EQ(registry->findScriptEnv(childEnv, nullptr), nullptr);
}

} // namespace
} // namespace mvmplus::test
