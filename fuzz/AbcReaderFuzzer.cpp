// libFuzzer target: the ABC reader and what reads the pools it makes (traits resolution, bindings,
// metadata, method signatures and names, constant strings, type names), and with a debugger attached
// its scan of the method bodies for source files, lines and register names. Every input must end in
// a pool or a VerifyError; nothing may crash, leak or hang.
#include "FuzzSupport.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/core/AbcInfo.h"
#include "runtime/vm/core/CodeBuffer.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/LibraryBinding.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VmDebugger.h"
#include "runtime/vm/core/VmError.h"

#include <cstddef>
#include <cstdint>

namespace {

using namespace mvmplus;

// Each call runs inside its own error frame: a VerifyError ends only that step.
template <class Step> void tolerate(Step&& step)
{
    try {
        step();
    } catch (const VmError&) {
    }
}

void exercise(PoolObject* pool, Toplevel* toplevel)
{
    for (uint32_t i = 0; i < pool->stringCount(); ++i)
        pool->getString(i);
    pool->precomputeMultinames();
    for (uint32_t i = 1; i < pool->multinameCount(); ++i)
        tolerate([&] { pool->resolveTypeName(i, toplevel, true); });
    for (uint32_t i = 0; i < pool->classCount(); ++i) {
        Traits* classSide = pool->getClassTraits(i);
        tolerate([&] { classSide->instanceTraits()->resolveSignatures(toplevel); });
        tolerate([&] { classSide->resolveSignatures(toplevel); });
        classSide->instanceTraits()->getTraitsMetadata();
        classSide->getTraitsBindings();
    }
    for (uint32_t i = 0; i < pool->scriptCount(); ++i)
        tolerate([&] { pool->getScriptTraits(i)->resolveSignatures(toplevel); });
    for (uint32_t i = 0; i < pool->methodCount(); ++i) {
        MethodInfo* method = pool->getMethodInfo(i);
        tolerate([&] { method->resolveSignature(toplevel); });
        method->getMethodName();
        if (Traits* activation = method->activationTraits())
            tolerate([&] { activation->resolveSignatures(toplevel); });
    }
}

// A debugger without a front end: the core registers each parsed pool with it.
class ScanningDebugger final : public VmDebugger {
public:
    bool reportException(Exception*, bool) override { return false; }
};

void exerciseDebugger(VmDebugger* debugger)
{
    for (int32_t i = 0; i < debugger->abcCount(); ++i) {
        AbcInfo* info = debugger->abcAt(i);
        for (int32_t j = 0; j < info->sourceCount(); ++j) {
            SourceFile* file = info->sourceAt(j);
            for (int32_t k = 0; k < file->functionCount(); ++k) {
                MethodInfo* method = file->functionAt(k);
                file->setBreakpoint(method->firstLine());
                file->clearBreakpoint(method->lastLine());
                method->registerName(0);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::withFreshCore([&](MvmCore* core) {
        // Natives are accepted without implementations so that the whole block is read.
        core->setAcceptsNativesEverywhere(size && (data[0] & 1));
        ScanningDebugger debugger;
        if (size && (data[0] & 2))
            core->setDebugger(&debugger);
        Toplevel toplevel(core);
        LibraryBinding binding(core, nullptr, nullptr, 0, 0);
        Domain* domain = Domain::newDomain(core, nullptr);
        CodeBuffer* code = CodeBuffer::newCopy(core->gc(), data, static_cast<uint32_t>(size));
        try {
            PoolObject* pool = parseActionBlock(core, code, &toplevel, domain, &binding, kNewestApiVersionIndex);
            exercise(pool, &toplevel);
        } catch (const VmError&) {
        }
        exerciseDebugger(&debugger);
        core->setDebugger(nullptr);
    });
    return 0;
}
