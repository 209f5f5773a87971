/*
 * Brings up a virtual machine that a benchmark can call into, and takes it down again when the
 * owner goes. Construction runs in a fixed order: heap, collector, collector scope, core, library
 * binding, builtin pool, the caller's preparation, then start-up. The core keeps the toplevel it
 * is asked to make, and the library object hands out that same pointer. Destruction releases the
 * toplevel, the core, the scope and the collector in that order, because each one depends on those
 * after it.
 */
#pragma once

// The builtin library in a core of a benchmark program: one collector and core for the process,
// the library bound and started (entry script run), its toplevel at hand.
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCHeapConfig.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/builtins/BuiltinClassServices.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/LibraryBinding.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/VmError.h"
#include "runtime/vm/exec/ExecutionManager.h"
#include "runtime/vm/library/BuiltinLibraryBinding.h"

#include <memory>

namespace mvmplus::bench {

class BenchCore final : public MvmCore {
public:
    explicit BenchCore(tbgc::GC* gc)
        : MvmCore(gc, 0)
    {
    }
    Toplevel* newToplevel(PoolEnv* poolEnv) override
    {
        // The core owns the toplevel and callers get a plain pointer. A second call would destroy
        // the first toplevel and leave earlier pointers to it dangling.
        m_toplevel = std::make_unique<Toplevel>(poolEnv);
        return m_toplevel.get();
    }
    int32_t defaultApiVersion() override { return kNewestApiVersionIndex; }
    std::unique_ptr<ExecMgr> newExecMgr() override { return std::make_unique<ExecutionManager>(this); }
    BuiltinServices& builtinServices() override { return builtinClassServices(); }
    void interrupt(Toplevel*, int32_t) override { }
    void stackOverflow(Toplevel*) override { }
    Toplevel* toplevel() const { return m_toplevel.get(); }
    // Null until newToplevel has run. It is public so that BenchLibrary can release it before
    // deleting the core.
    std::unique_ptr<Toplevel> m_toplevel;
};

struct PlainCodeContexts final : CodeContextFactory {
    CodeContext* createCodeContext(DomainEnv* domainEnv, uint32_t flags) override
    {
        // Allocated in the collector that holds the domain environment, so no code here deletes
        // it.
        return new (tbgc::GCObject::gcOf(domainEnv)) CodeContext(domainEnv, flags);
    }
};

// `prepare` runs on the builtin pool before start-up (to put stand-ins in place); start-up stops
// quietly at the first error it raises.
class BenchLibrary {
public:
    explicit BenchLibrary(void (*prepare)(PoolObject* pool) = nullptr)
    {
        // A static local runs its initialiser once, so the heap is set up a single time however
        // many libraries are made.
        static const bool heap = [] {
            tbgc::GCHeap::init(tbgc::GCHeapConfig());
            return true;
        }();
        (void)heap;
        m_gc = new tbgc::GC(tbgc::GCHeap::instance());
        m_scope.create(m_gc);
        m_core = new BenchCore(m_gc);
        m_library = builtin::useBuiltinLibrary(m_core);
        initBuiltinPool(m_core, false);
        // This has to sit between the two steps: the pool exists only after initBuiltinPool, and
        // start-up already runs code from it.
        if (prepare)
            prepare(m_core->builtinPool());
        // After an error the library stays as far as it got. If the error came before the toplevel
        // was made, toplevel() returns null.
        try {
            m_core->initToplevel(&m_contexts);
        } catch (const VmError&) {
        }
        m_core->setCurrentToplevel(m_core->toplevel());
    }
    ~BenchLibrary()
    {
        // The core's current toplevel is cleared first, so the core is never left pointing at a
        // destroyed one.
        m_core->setCurrentToplevel(nullptr);
        m_core->m_toplevel.reset();
        delete m_core;
        m_scope.destroy();
        delete m_gc;
    }
    Toplevel* toplevel() const { return m_core->toplevel(); }
    MvmCore* core() const { return m_core; }

private:
    tbgc::GCEnterFrame m_frame;
    tbgc::GC* m_gc = nullptr;
    tbgc::GCEnterScope m_scope;
    BenchCore* m_core = nullptr;
    std::unique_ptr<LibraryBinding> m_library;
    PlainCodeContexts m_contexts;
};

} // namespace mvmplus::bench
