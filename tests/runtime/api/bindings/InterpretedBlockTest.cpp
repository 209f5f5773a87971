// Blocks with bytecode bodies run through the verifier and the interpreter on the player's toplevel,
// over the platform API library.

#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/core/CodeBuffer.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/LibraryBinding.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/interp/Interpreter.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tools/abc/AbcWriter.h"
#include "tools/abc/BytecodeAssembler.h"

namespace tapestry {
namespace {

class InterpretedBlock : public test::PlayerCoreTest {
protected:
    InterpretedBlock() { mvmplus::useInterpreter(); }

    abc::MultinameIndex qname(const char* package, const char* name)
    {
        return writer.pool().internQName(writer.pool().internNamespace(abc::NamespaceKind::Package, package), name);
    }
    abc::MethodId body(
        abc::BytecodeAssembler& code, uint32_t maxStack, uint32_t locals, uint32_t maxScope, abc::MethodDecl decl = {})
    {
        abc::MethodId method = writer.addMethod(std::move(decl));
        writer.addBody({ .method = method,
            .maxStack = maxStack,
            .localCount = locals,
            .initScopeDepth = 0,
            .maxScopeDepth = maxScope,
            .code = code.finish() });
        return method;
    }

    // Parses the block in a child of the API domain, with no compiled code, and runs its script:
    // the error id it throws, or 0.
    int32_t run()
    {
        std::vector<uint8_t> bytes = writer.serialize();
        mvmplus::Exception* thrown = thrownBy([&] {
            mvmplus::Domain* domain = mvmplus::Domain::newDomain(core.get(), core->apiDomain());
            auto* code = mvmplus::CodeBuffer::newCopy(core->gc(), bytes.data(), static_cast<uint32_t>(bytes.size()));
            mvmplus::PoolObject* pool = mvmplus::parseActionBlock(
                core.get(), code, toplevel, domain, &binding, mvmplus::kNewestApiVersionIndex);
            mvmplus::DomainEnv* domainEnv
                = mvmplus::DomainEnv::newDomainEnv(core.get(), domain, toplevel->apiDomainEnv());
            mvmplus::PoolEnv* poolEnv = mvmplus::PoolEnv::create(pool, core->newCodeContext(domainEnv, 10));
            mvmplus::ScriptEnv* entry = core->initAllScripts(toplevel, poolEnv);
            entry->ensureGlobal();
        });
        return thrown ? errorIdOf(thrown) : 0;
    }

    abc::AbcWriter writer;
    mvmplus::LibraryBinding binding { core.get(), nullptr, nullptr, 0, 0 };
};

// `var field:TextField = new TextField(); field.height;`: the verifier looks up the type of the
// API getter, whose signature is built from the API library's pool, and the call reaches the
// pending native.
TEST_F(InterpretedBlock, ReadingATextFieldsHeightReachesThePendingNative)
{
    abc::MultinameIndex textField = qname("lumen.text", "TextField");
    abc::MultinameIndex height = qname("", "height");
    abc::BytecodeAssembler code;
    code.op(abc::OP_getlocal0);
    code.op(abc::OP_pushscope);
    code.op(abc::OP_findpropstrict, textField);
    code.op(abc::OP_constructprop, textField, 0);
    code.op(abc::OP_coerce, textField);
    code.op(abc::OP_setlocal1);
    code.op(abc::OP_getlocal1);
    code.op(abc::OP_getproperty, height);
    code.op(abc::OP_pop);
    code.op(abc::OP_returnvoid);
    writer.addScript({ .init = body(code, 2, 2, 1) });
    EXPECT_EQ(run(), 1001);
}

// `switch (new TextField().length)`: the switch index must be typed int, which it is only when
// the verifier finds the getter of a type not resolved yet (no instance made, no class object
// linked) and takes its return type; read as any it fails with 1058 before anything runs.
TEST_F(InterpretedBlock, AGetterOfAnUnresolvedTypeGivesItsReturnType)
{
    abc::MultinameIndex textField = qname("lumen.text", "TextField");
    abc::MultinameIndex length = qname("", "length");
    abc::BytecodeAssembler code;
    abc::Label done = code.newLabel();
    code.op(abc::OP_getlocal0);
    code.op(abc::OP_pushscope);
    code.op(abc::OP_findpropstrict, textField);
    code.op(abc::OP_constructprop, textField, 0);
    code.op(abc::OP_coerce, textField);
    code.op(abc::OP_getproperty, length);
    code.lookupswitch(done, { done });
    code.bind(done);
    code.op(abc::OP_returnvoid);
    writer.addScript({ .init = body(code, 2, 1, 1) });
    EXPECT_EQ(run(), 1001);
}

} // namespace
} // namespace tapestry
