#pragma once

#include "runtime/vm/library/BuiltinLibraryBinding.h"
#include "runtime/vm/types/MethodEnv.h"
#include "runtime/vm/types/MethodFrame.h"
#include "tests/runtime/vm/types/BuiltinBlockSupport.h"

#include <memory>
#include <optional>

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
        core->initBuiltinPool(false);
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

    std::unique_ptr<LibraryBinding> library;
    PlainCodeContexts codeContexts;
    Toplevel* toplevel = nullptr;
    std::optional<MethodFrame> frame;
};

} // namespace mvmplus::test
