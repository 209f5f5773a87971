// libFuzzer target: arbitrary bytes as the body of a function in an otherwise valid block, loaded on
// the started builtin library with a binding that has no compiled code. The function is called,
// which verifies its body and, when it verifies, interprets it. Every input must end in VerifyError,
// a result or a script error: never a crash or a hang. Loops are bounded by a pending time-out that
// the host serves a fixed number of times on backward branches before it ends the run; recursion
// ends in the stack overflow error.
//
// Input layout: byte 0 max stack, byte 1 local count, byte 2 max scope depth (each mod 32), byte 3
// the number of exception handlers (mod 3), then three bytes (from, to, target) per handler, then
// the code.
#include "LibraryFuzzSupport.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/CodeBuffer.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/LibraryBinding.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VmError.h"
#include "runtime/vm/interp/Interpreter.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotPropertyAccess.h"
#include "tools/abc/AbcWriter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace mvmplus;
namespace abc = tapestry::abc;

// Backward branches served before a run is ended.
constexpr int kInterruptBudget = 200;

struct RunEnded { };

// The library's fuzz core with the bounded time-out.
class InterpreterFuzzCore final : public fuzz::LibraryFuzzCore {
public:
    using LibraryFuzzCore::LibraryFuzzCore;
    void interrupt(Toplevel*, int32_t) override
    {
        // Served at a stack check past the limit, the time-out stands in for the overflow.
        if (--budget <= 0 || stackPosition() < stackLimit())
            throw RunEnded {};
        raiseInterrupt(kScriptTimeout);
    }
    int budget = 0;
};

using StartedLibrary = fuzz::StartedLibrary<InterpreterFuzzCore>;
StartedLibrary* started = nullptr;

// A block whose script holds the function "f" (two untyped parameters, the input's body) and a
// class, with constants of every kind and names of every form for the body's indexes.
std::vector<uint8_t> blockFor(const uint8_t* data, size_t size)
{
    abc::AbcWriter writer;
    abc::ConstantPool& pool = writer.pool();
    abc::NamespaceIndex ns = pool.internNamespace(abc::NamespaceKind::Package, "");
    abc::NamespaceSetIndex set = pool.internNamespaceSet({ ns });
    abc::MultinameIndex f = pool.internQName(ns, "f");
    abc::MultinameIndex x = pool.internQName(ns, "x");
    pool.internString("length");
    pool.internInt(-7);
    pool.internUInt(4000000000u);
    pool.internDouble(0.5);
    pool.internMultiname("toString", set);
    pool.internRTQName(pool.internString("y"));
    pool.internRTQNameL();
    pool.internMultinameL(set);
    pool.internQName(ns, "Object");
    pool.internQName(ns, "int");
    pool.internQName(ns, "Error");

    abc::MethodId function = writer.addMethod({ .paramTypes = { {}, {} } });
    abc::BodyDecl body { .method = function };
    body.maxStack = data[0] % 32;
    body.localCount = data[1] % 32;
    body.maxScopeDepth = data[2] % 32;
    uint32_t handlers = data[3] % 3;
    size_t at = 4;
    for (uint32_t i = 0; i < handlers && at + 3 <= size; ++i, at += 3)
        body.exceptions.push_back({ .from = data[at], .to = data[at + 1], .target = data[at + 2], .type = {} });
    body.code.assign(data + at, data + size);
    writer.addBody(std::move(body));

    abc::MethodId classInit = writer.addMethod({});
    abc::MethodId instanceInit = writer.addMethod({});
    for (abc::MethodId m : { classInit, instanceInit })
        writer.addBody(
            { .method = m, .maxStack = 1, .localCount = 1, .maxScopeDepth = 1, .code = { 0xd0, 0x30, 0x47 } });
    abc::ClassIndex cls = writer.addClass({ .name = x,
        .baseName = pool.internQName(ns, "Object"),
        .instanceInit = instanceInit,
        .instanceTraits = { abc::Trait::slot(pool.internQName(ns, "s"), {}) },
        .classInit = classInit });
    (void)cls;

    abc::MethodId init = writer.addMethod({});
    writer.addBody(
        { .method = init, .maxStack = 1, .localCount = 1, .maxScopeDepth = 1, .code = { 0xd0, 0x30, 0x47 } });
    writer.addScript({ .init = init, .traits = { abc::Trait::method(f, function) } });
    return writer.serialize();
}

void exercise(StartedLibrary* library, const uint8_t* data, size_t size)
{
    MvmCore* core = library->core;
    Toplevel* toplevel = library->toplevel;
    std::vector<uint8_t> bytes = blockFor(data, size);
    Domain* domain = Domain::newDomain(core, core->builtinDomain());
    CodeBuffer* code = CodeBuffer::newCopy(library->gc, bytes.data(), static_cast<uint32_t>(bytes.size()));
    LibraryBinding binding(core, nullptr, nullptr, 0, 0);
    PoolObject* pool = parseActionBlock(core, code, toplevel, domain, &binding, kNewestApiVersionIndex);
    DomainEnv* domainEnv = DomainEnv::newDomainEnv(core, domain, toplevel->domainEnv());
    PoolEnv* poolEnv = PoolEnv::create(pool, library->contexts.createCodeContext(domainEnv, 0));
    ScriptEnv* entry = core->initAllScripts(toplevel, poolEnv);
    BaseObject* global = entry->ensureGlobal();
    MethodFrame frame(core, entry);
    Multiname name = builtin::declaredName(core, global->traits(), "f");
    Atom argv[3] = { global->toAtom(), integerAtom(3), stringAtom(core->internConstantString("length")) };
    library->core->budget = kInterruptBudget;
    core->raiseInterrupt(kScriptTimeout);
    aotCallProperty(&frame, &name, 3, argv);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new StartedLibrary();
    started->toplevel->setErrorClassesReady(true);
    useInterpreter();
    // The verifier's trace of every refused body would drown the fuzzer's own output.
    setPlatformOutputHook([](const char*) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > 4096)
        return 0;
    MvmCore* core = started->core;
    // Room for the sanitizers' larger frames below the limit.
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    ExceptionFrame frame(core);
    try {
        exercise(started, data, size);
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
    } catch (const VmError&) {
    } catch (const fuzz::StackOverflow&) {
    } catch (const RunEnded&) {
    }
    core->clearInterrupt();
    return 0;
}
