#pragma once

// What the fuzz targets that run in the started builtin library share: a core that makes the
// library's toplevel, and the collector, core and library made once per process.
#include "FuzzSupport.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/core/CodeContext.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/LibraryBinding.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/BuiltinLibraryBinding.h"

#include <functional>
#include <memory>
#include <string>

namespace mvmplus::fuzz {

// Runs the body; a script error it raises, or the stack overflow of deep input, ends it.
inline void runGuarded(MvmCore* core, const std::function<void()>& body)
{
    ExceptionFrame frame(core);
    try {
        body();
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
    } catch (const StackOverflow&) {
    }
}

// The fuzz core, with the toplevel of the builtin library.
class LibraryFuzzCore : public FuzzCore {
public:
    using FuzzCore::FuzzCore;
    Toplevel* newToplevel(PoolEnv* poolEnv) override
    {
        m_toplevel = std::make_unique<Toplevel>(poolEnv);
        return m_toplevel.get();
    }
    // The trace output (the object readers report skipped property stores there) is dropped.
    void writeTrace(const std::string&) override { }
    std::unique_ptr<Toplevel> m_toplevel;
};

struct PlainCodeContexts final : CodeContextFactory {
    CodeContext* createCodeContext(DomainEnv* domainEnv, uint32_t flags) override
    {
        return new (tbgc::GCObject::gcOf(domainEnv)) CodeContext(domainEnv, flags);
    }
};

// The collector, core and started library that every input uses, made on the first input.
template <class Core = LibraryFuzzCore> struct StartedLibrary {
    StartedLibrary()
    {
        tbgc::GCHeapConfig config;
        config.hardLimitPages = 1u << 18; // 1 GB
        tbgc::GCHeap::init(config);
        gc = new tbgc::GC(tbgc::GCHeap::instance());
        scope.create(gc);
        core = new Core(gc);
        library = builtin::useBuiltinLibrary(core);
        initBuiltinPool(core, false);
        toplevel = core->initToplevel(&contexts);
        core->setCurrentToplevel(toplevel);
    }

    tbgc::GCEnterFrame frame;
    tbgc::GC* gc = nullptr;
    tbgc::GCEnterScope scope;
    Core* core = nullptr;
    std::unique_ptr<LibraryBinding> library;
    PlainCodeContexts contexts;
    Toplevel* toplevel = nullptr;
};

} // namespace mvmplus::fuzz
