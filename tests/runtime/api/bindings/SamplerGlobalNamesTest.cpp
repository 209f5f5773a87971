// The sampler's invocation counts of global names: a name given without an object is looked up in
// the running code's domain, whose scripts (bytecode of the test's own) run when they are found.

#include "generated/api/ApiLibrary/Ids/Trace.h"
#include "generated/api/ApiLibraryScripts.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/SamplerObjects.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/builtins/QNameClass.h"
#include "runtime/vm/builtins/QNameObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/CurrentToplevelScope.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/interp/Interpreter.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/api/bindings/ScriptBlockTestSupport.h"

#include <algorithm>
#include <memory>

namespace tapestry {
namespace {

using mvmplus::Atom;

// A block of two scripts that each define a package function named "twin", one in package "pa" and
// one in "pb", loaded in a child of the API domain.
class SamplerGlobalNames : public test::PlayerCoreTest, public test::ScriptBlockWriting {
protected:
    SamplerGlobalNames()
        : ScriptBlockWriting(core.get())
    {
        mvmplus::useInterpreter();
    }
    ~SamplerGlobalNames() override { player.securityContexts().setCurrent(nullptr); }

    // Application code of the newest content version runs.
    void runAsApplication()
    {
        origin.kind = kSandboxApplication;
        origin.url.set("app:/");
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "app:/main.mov", 13, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
    }

    mvmplus::DomainEnv* loadTwins()
    {
        for (const char* package : { "pa", "pb" }) {
            abc::BytecodeAssembler twin;
            twin.op(abc::OP_returnvoid);
            abc::MethodId function = body(twin, 0, 1, 0);
            abc::BytecodeAssembler init;
            init.op(abc::OP_getlocal0);
            init.op(abc::OP_pushscope);
            init.op(abc::OP_returnvoid);
            writer.addScript(
                { .init = body(init, 1, 1, 1), .traits = { abc::Trait::method(qname(package, "twin"), function) } });
        }
        mvmplus::BaseObject* global
            = loadAndRunBlock(core.get(), toplevel, core->apiDomain(), toplevel->apiDomainEnv());
        return global->vtable()->init()->domainEnv();
    }
    mvmplus::Namespace* package(const char* uri) { return core->newNamespace(core->internStringLatin1(uri), 0); }

    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
};

// Without an object the name is looked up as a global of the running code's domain: one package's
// function is found (a method counts 0), and a name that two scripts define is ambiguous:
// ReferenceError 1008.
TEST_F(SamplerGlobalNames, AGlobalNameTwoScriptsDefineIsAmbiguous)
{
    namespace native = mvmplus::api::native;
    core->createSampler();
    runAsApplication();
    mvmplus::DomainEnv* domainEnv = loadTwins();
    auto* qnames = static_cast<mvmplus::QNameClass*>(toplevel->builtinClass(mvmplus::kClassQName));
    mvmplus::String* twin = core->internStringLatin1("twin");
    mvmplus::NamespaceSet* both = mvmplus::NamespaceSet::create(core->gc(), 2);
    both->set(0, package("pa"));
    both->set(1, package("pb"));
    mvmplus::NamespaceSet* one = mvmplus::NamespaceSet::create(core->gc(), 2);
    one->set(0, package("pa"));
    one->set(1, package("nowhere"));
    mvmplus::QNameObject* ambiguous = qnames->newQName(mvmplus::Multiname(both, twin));
    mvmplus::QNameObject* single = qnames->newQName(mvmplus::Multiname(one, twin));
    mvmplus::QNameObject* plain = qnames->newQName(package("pb"), mvmplus::stringAtom(twin));
    f.rooted[60] = ambiguous;
    f.rooted[61] = single;
    f.rooted[62] = plain;
    Atom self = toplevel->apiClass(mvmplus::api::ClassNumber::Trace)->toAtom();
    {
        mvmplus::CodeContext* codeContext = core->newCodeContext(domainEnv, 13);
        f.rooted[63] = codeContext;
        mvmplus::MethodFrame running(core.get(), codeContext);
        EXPECT_EQ(native::lumen_sampler__getInvocationCount(self, mvmplus::undefinedAtom, plain, 0), 0);
        EXPECT_EQ(native::lumen_sampler__getInvocationCount(self, mvmplus::nullObjectAtom, single, 0), 0);
        mvmplus::Exception* thrown
            = thrownBy([&] { native::lumen_sampler__getInvocationCount(self, mvmplus::undefinedAtom, ambiguous, 0); });
        EXPECT_TRUE(isBuiltinError(thrown, mvmplus::kClassReferenceError));
        EXPECT_EQ(errorIdOf(thrown), mvmplus::kErrorAmbiguousBinding);
    }
    // In the API domain, which does not see the block, neither is found.
    {
        mvmplus::CodeContext* codeContext = core->newCodeContext(toplevel->apiDomainEnv(), 13);
        f.rooted[63] = codeContext;
        mvmplus::MethodFrame running(core.get(), codeContext);
        EXPECT_EQ(native::lumen_sampler__getInvocationCount(self, mvmplus::undefinedAtom, ambiguous, 0), -1);
    }
    std::fill(f.rooted + 60, f.rooted + 64, nullptr);
}

// A movie's script starts the VM sampler, makes an object and reads its own samples back: the samples
// it gets hold a NewObjectSample of that object, made under the script's own frame.
TEST_F(SamplerGlobalNames, AScriptReadsItsOwnSamplesBack)
{
    core->createSampler();
    runAsApplication();
    // The script runs as a movie's does: its toplevel the thread's current one.
    mvmplus::CurrentToplevelScope entry(core.get(), toplevel);
    abc::MultinameIndex made = qname("", "made");
    abc::MultinameIndex samples = qname("", "samples");
    abc::MultinameIndex count = qname("", "count");
    abc::MultinameIndex object = qname("", "Object");
    abc::MultinameIndex start = qname("lumen.sampler", "startSampling");
    abc::MultinameIndex read = qname("lumen.sampler", "_getSamples");
    abc::MultinameIndex counted = qname("lumen.sampler", "getSampleCount");
    abc::MultinameIndex pause = qname("lumen.sampler", "pauseSampling");
    abc::BytecodeAssembler code;
    code.op(abc::OP_getlocal0);
    code.op(abc::OP_pushscope);
    code.op(abc::OP_findpropstrict, start);
    code.op(abc::OP_callpropvoid, start, 0);
    code.op(abc::OP_findproperty, made);
    code.op(abc::OP_findpropstrict, object);
    code.op(abc::OP_constructprop, object, 0);
    code.op(abc::OP_setproperty, made);
    code.op(abc::OP_findproperty, count);
    code.op(abc::OP_findpropstrict, counted);
    code.op(abc::OP_callproperty, counted, 0);
    code.op(abc::OP_setproperty, count);
    code.op(abc::OP_findproperty, samples);
    code.op(abc::OP_findpropstrict, read);
    code.op(abc::OP_pushnull);
    code.op(abc::OP_callproperty, read, 1);
    code.op(abc::OP_setproperty, samples);
    code.op(abc::OP_findpropstrict, pause);
    code.op(abc::OP_callpropvoid, pause, 0);
    code.op(abc::OP_returnvoid);
    writer.addScript({ .init = body(code, 3, 1, 1),
        .traits = { abc::Trait::slot(made, {}), abc::Trait::slot(samples, {}), abc::Trait::slot(count, {}) } });
    mvmplus::BaseObject* global = loadAndRunBlock(core.get(), toplevel, core->apiDomain(), toplevel->apiDomainEnv());
    f.rooted[60] = global;
    Atom madeObject = get(global->toAtom(), "made");
    ASSERT_TRUE(mvmplus::atomIsObject(madeObject));
    EXPECT_GE(mvmplus::atomToNumber(get(global->toAtom(), "count")), 1);
    Atom readBack = get(global->toAtom(), "samples");
    ASSERT_TRUE(mvmplus::atomIsObject(readBack));
    mvmplus::BaseObject* iterator = mvmplus::atomObject(readBack);
    bool found = false;
    for (int32_t index = iterator->nextNameIndex(0); index > 0 && !found; index = iterator->nextNameIndex(index)) {
        auto* sample = dynamic_cast<NewObjectSampleObject*>(mvmplus::atomObject(iterator->nextValue(index)));
        if (!sample || sample->object() != madeObject)
            continue;
        found = true;
        Atom stack = get(sample->toAtom(), "stack");
        ASSERT_TRUE(mvmplus::atomIsObject(stack)) << "made under the script's frame";
        EXPECT_GE(mvmplus::atomToNumber(get(stack, "length")), 1);
    }
    EXPECT_TRUE(found) << "the script's object among its samples";
    f.rooted[60] = nullptr;
}

} // namespace
} // namespace tapestry
