#pragma once

#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"

namespace mvmplus::test {

// Runs the body inside an exception frame of the catch action and answers the script exception it
// threw, caught the way natives catch (null when it threw none).
template <class Body>
Exception* catchScriptException(MvmCore* core, Body&& body, int32_t action = kCatchSearchesHandlers)
{
    ExceptionFrame frame(core);
    frame.setCatchAction(action);
    try {
        body();
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
        return core->currentException();
    }
    return nullptr;
}

} // namespace mvmplus::test
