#include "runtime/vm/support/AotDefinitions.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/support/AotScopeLookup.h"

#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AotInfoRecord.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/PoolEnv.h"
#include "tests/runtime/vm/core/BuiltinBlockSupport.h"

namespace mvmplus::test {
namespace {

// A block loaded under the booted builtin library: script 0 defines "lazyValue" and its
// initialiser counts its runs (and throws while asked to); the entry script runs the lookups.
class AotDefinitionsTest : public BuiltinBlockTest {
protected:
    AotDefinitionsTest()
    {
        boot();
        BlockBuilder block;
        lazyName = block.name("lazyValue");
        missingName = block.name("definedNowhere");
        greeting = block.pool().internString("hello");
        block.writer().addScript({ .init = block.method(), .traits = { abc::Trait::slot(lazyName, {}) } });
        std::vector<uint8_t> blockBytes = block.bytes();

        Domain* domain = Domain::newDomain(core, core->builtinDomain());
        f.rooted[30] = domain;
        CodeBuffer* code = CodeBuffer::newCopy(f.gc, blockBytes.data(), static_cast<uint32_t>(blockBytes.size()));
        pool = parseActionBlock(core, code, toplevel, domain, &userBinding, kNewestApiVersionIndex);
        f.rooted[31] = pool;
        DomainEnv* domainEnv = DomainEnv::newDomainEnv(core, domain, toplevel->domainEnv());
        f.rooted[32] = domainEnv;
        poolEnv = PoolEnv::create(pool, codeContexts.createCodeContext(domainEnv, 0));
        f.rooted[33] = poolEnv;
        pool->getScriptTraits(0)->init()->setInvoker(lazyScriptBody);
        entry = core->initAllScripts(toplevel, poolEnv);
        lazyScript = static_cast<ScriptEnv*>(
            poolEnv->methodEnv(static_cast<uint32_t>(pool->getScriptTraits(0)->init()->methodId())));
        s_lazyRuns = 0;
        s_lazyFails = false;
    }

    BaseObject** cacheSlot(abc::MultinameIndex name) { return poolEnv->lookupCache()->slot(name.value); }

    static Atom lazyScriptBody(MethodEnv* env, int32_t, Atom*)
    {
        ++s_lazyRuns;
        if (s_lazyFails)
            env->toplevel()->throwRangeError(kErrorIndexOutOfRange);
        return undefinedAtom;
    }

    static inline int s_lazyRuns = 0;
    static inline bool s_lazyFails = false;

    LibraryBinding userBinding { core, nullptr, nullptr, 0, 0 };
    abc::MultinameIndex lazyName;
    abc::MultinameIndex missingName;
    abc::StringIndex greeting;
    PoolObject* pool = nullptr;
    PoolEnv* poolEnv = nullptr;
    ScriptEnv* entry = nullptr;
    ScriptEnv* lazyScript = nullptr;
};

TEST_F(AotDefinitionsTest, FirstReferenceRunsTheScriptOnceAndFillsTheCacheSlot)
{
    MethodFrame frame(core, entry);
    BaseObject** slot = cacheSlot(lazyName);
    ASSERT_EQ(*slot, nullptr);
    ASSERT_EQ(lazyScript->global(), nullptr) << "scripts of a loaded block wait for their first use";

    BaseObject* global = aotFindDefinitionCached(slot, &frame);
    EXPECT_EQ(s_lazyRuns, 1);
    EXPECT_EQ(*slot, global);
    EXPECT_EQ(lazyScript->global(), global);
    EXPECT_EQ(global->vtable(), lazyScript->vtable());
    EXPECT_EQ(global->delegate(), toplevel->objectClass()->prototype());

    // Later lookups of the script's names find the global object without running it again.
    EXPECT_EQ(findDefinition(entry, pool->precomputedMultiname(lazyName.value)), global);
    EXPECT_EQ(s_lazyRuns, 1);
}

TEST_F(AotDefinitionsTest, ScriptThatThrowsRunsAgainOnTheNextReference)
{
    MethodFrame frame(core, entry);
    BaseObject** slot = cacheSlot(lazyName);
    s_lazyFails = true;
    Exception* thrown = thrownBy([&] { aotFindDefinitionCached(slot, &frame); });
    EXPECT_TRUE(isInstanceOfClass(thrown, kClassRangeError));
    EXPECT_EQ(errorIdOf(thrown), 1125) << "the initialiser's own exception goes on";
    EXPECT_EQ(s_lazyRuns, 1);
    EXPECT_EQ(*slot, nullptr) << "a failed lookup fills no slot";
    EXPECT_EQ(lazyScript->global(), nullptr) << "a failed script counts as not run";

    s_lazyFails = false;
    BaseObject* global = aotFindDefinitionCached(slot, &frame);
    EXPECT_EQ(s_lazyRuns, 2);
    EXPECT_EQ(*slot, global);
    EXPECT_EQ(lazyScript->global(), global);
}

TEST_F(AotDefinitionsTest, ScopeLookupStartsTheDefiningScriptLikeTheCachedLookup)
{
    const Multiname* name = pool->precomputedMultiname(lazyName.value);
    s_lazyFails = true;
    EXPECT_NE(thrownBy([&] { findGlobalProperty(entry, nullObjectAtom, name); }), nullptr);
    EXPECT_EQ(lazyScript->global(), nullptr);
    s_lazyFails = false;
    Atom found = findGlobalProperty(entry, nullObjectAtom, name);
    EXPECT_EQ(s_lazyRuns, 2);
    ASSERT_NE(lazyScript->global(), nullptr);
    EXPECT_EQ(found, lazyScript->global()->toAtom());
    MethodFrame frame(core, entry);
    EXPECT_EQ(aotFindDefinitionCached(cacheSlot(lazyName), &frame), lazyScript->global());
    EXPECT_EQ(s_lazyRuns, 2);
}

TEST_F(AotDefinitionsTest, NameThatNoScriptDefinesIsReferenceError1065)
{
    MethodFrame frame(core, entry);
    BaseObject** slot = cacheSlot(missingName);
    Exception* thrown = thrownBy([&] { aotFindDefinitionCached(slot, &frame); });
    EXPECT_TRUE(isInstanceOfClass(thrown, kClassReferenceError));
    EXPECT_EQ(errorIdOf(thrown), 1065);
    EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(s_lazyRuns, 0);
}

TEST_F(AotDefinitionsTest, ConstantStringsComeFromThePoolAndIndexZeroIsEmpty)
{
    EXPECT_EQ(aotGetConstantString(pool, 0)->length(), 0);
    String* hello = aotGetConstantString(pool, greeting.value);
    EXPECT_TRUE(hello->equalsLatin1("hello"));
    EXPECT_EQ(aotGetConstantString(pool, greeting.value), hello) << "made once";
}

TEST_F(AotDefinitionsTest, PoolOfACompiledBlockIsTheLastOneMadeInTheSameCore)
{
    AotInfoRecord record;
    EXPECT_EQ(aotFindPoolForCore(pool, &record), nullptr);
    record.pools.add(core->builtinPool(), core);
    record.pools.add(pool, core);
    EXPECT_EQ(aotFindPoolForCore(core->builtinPool(), &record), pool);
    record.pools.remove(pool);
    EXPECT_EQ(aotFindPoolForCore(pool, &record), core->builtinPool());
}

} // namespace
} // namespace mvmplus::test
