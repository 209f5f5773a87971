#pragma once

// What the fuzz targets share: the process's heap, made once, and a fresh collector and core for
// each input, so that no input sees what an earlier one left.
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCEnterFrame.h"
#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/foundation/memory/GCHeapConfig.h"
#include "runtime/vm/builtins/BuiltinClassServices.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/exec/ExecutionManager.h"

namespace mvmplus::fuzz {

// Thrown by the core when the native stack limit is reached.
struct StackOverflow { };

// A core with the host operations a fuzz run needs.
class FuzzCore : public MvmCore {
public:
    explicit FuzzCore(tbgc::GC* gc)
        : MvmCore(gc)
    {
    }
    Toplevel* newToplevel(PoolEnv*) override { return nullptr; }
    std::unique_ptr<ExecMgr> newExecMgr() override { return std::make_unique<ExecutionManager>(this); }
    BuiltinServices& builtinServices() override { return builtinClassServices(); }
    int32_t defaultApiVersion() override { return kNewestApiVersionIndex; }
    void interrupt(Toplevel*, int32_t) override { }
    void stackOverflow(Toplevel*) override { throw StackOverflow {}; }
};

// The process's heap (1 GB at most), made on first use.
inline void ensureFuzzHeap()
{
    static const bool heapReady = [] {
        tbgc::GCHeapConfig config;
        config.hardLimitPages = 1u << 18; // 1 GB
        tbgc::GCHeap::init(config);
        return true;
    }();
    (void)heapReady;
}

// A collector entered for the whole process, for targets that keep one across inputs.
struct ProcessCollector {
    ProcessCollector()
    {
        ensureFuzzHeap();
        gc = new tbgc::GC(tbgc::GCHeap::instance());
        scope.create(gc);
    }
    tbgc::GCEnterFrame frame;
    tbgc::GC* gc = nullptr;
    tbgc::GCEnterScope scope;
};

// Runs body(core) with a new collector and core, both deleted afterwards.
template <class Body> void withFreshCore(Body&& body)
{
    ensureFuzzHeap();

    tbgc::GCEnterFrame frame;
    auto* gc = new tbgc::GC(tbgc::GCHeap::instance());
    {
        tbgc::GCEnterScope scope;
        scope.create(gc);
        auto* core = new FuzzCore(gc);
        body(core);
        delete core;
        scope.unlockWithoutEdgeWork();
    }
    delete gc;
}

} // namespace mvmplus::fuzz
