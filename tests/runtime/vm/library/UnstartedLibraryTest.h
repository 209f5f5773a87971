#pragma once

#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VmError.h"
#include "runtime/vm/library/BuiltinLibraryBinding.h"
#include "tests/runtime/vm/core/BuiltinBlockSupport.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace mvmplus::test {

// The builtin library bound to a core and a toplevel made by the verify-only start-up, which
// bootstraps Object and Class but runs no script: the base of tests that run the library's
// scripts and classes one at a time. A method frame of the entry script is linked, as a compiled
// body of the library links its own.
class UnstartedLibraryTest : public CoreTest {
protected:
    template <class Core = BootstrapCore>
    explicit UnstartedLibraryTest(WithCore<Core> with = {})
        : CoreTest(with)
        , library(builtin::useBuiltinLibrary(core))
    {
        core->config().verifyOnly = true;
        initBuiltinPool(core, false);
        toplevel = core->initToplevel(&codeContexts);
        frame.emplace(core, toplevel->builtinClasses()->scriptEnv());
    }
    ~UnstartedLibraryTest() override
    {
        frame.reset();
        static_cast<BootstrapCore*>(core)->builtinToplevel.reset();
    }

    // The entry script's global object.
    BaseObject* entryGlobal() { return static_cast<ScriptEnv*>(toplevel->builtinClasses()->scriptEnv())->global(); }
    Traits* instanceTraits(uint32_t number) { return core->builtinPool()->getClassTraits(number)->instanceTraits(); }
    // The qualified name a class of the library is defined under.
    Multiname nameOf(uint32_t number)
    {
        return Multiname(instanceTraits(number)->ns(), instanceTraits(number)->name());
    }
    // Error id and kind of what the call raises (the VM's own errors: the error script has not run).
    std::pair<int32_t, ErrorKind> raised(const std::function<void()>& call)
    {
        try {
            call();
        } catch (const VmError& error) {
            return { error.id(), error.errorKind() };
        }
        ADD_FAILURE() << "nothing raised";
        return { -1, ErrorKind::Error };
    }

    std::unique_ptr<LibraryBinding> library;
    PlainCodeContexts codeContexts;
    Toplevel* toplevel = nullptr;
    std::optional<MethodFrame> frame;
};

} // namespace mvmplus::test
