#pragma once

#include "runtime/foundation/memory/GC.h"

#include <cstdint>

namespace mvmplus {

class CallStackNode;
class MethodFrame;
class MvmCore;

// How an exception frame treats the exceptions that reach it, as the handler search
// (MvmCore::willBeCaught) reads it.
enum CatchAction : int32_t {
    kCatchTakesAll = 1, // (0 too) the frame takes every exception
    kCatchStopsSearch = 2, // the search stops here: the exception counts as not caught
    kCatchPassesOn = 3, // the frame does not decide; the search goes on outwards
    kCatchSearchesHandlers = 4, // the script handlers of the methods on the call stack decide
};

// The catch point of script exceptions, on the native stack of the code that catches. Script
// exceptions are C++ exceptions (a thrown Exception*); the frame records the core's chains when
// it begins so that the catch can restore them, and links itself as the core's innermost frame.
// The pattern of every native or compiled body that catches:
//
//     ExceptionFrame frame(core);
//     try {
//         ... guarded code ...
//         frame.endTryFrame();
//     } catch (Exception*) {
//         frame.beginCatchFrame();
//         Exception* exception = core->currentException();
//         ... handle it, or core->throwException(exception) again ...
//     }
//
// A frame that an exception leaves without a catch is unlinked by its destructor.
class ExceptionFrame {
public:
    ExceptionFrame() = default;
    explicit ExceptionFrame(MvmCore* core) { beginTryFrame(core); }
    ~ExceptionFrame() { endTryFrame(); }
    ExceptionFrame(const ExceptionFrame&) = delete;
    ExceptionFrame& operator=(const ExceptionFrame&) = delete;

    // Links the frame as the core's innermost; the first frame on an empty chain sets the thread's
    // stack limit through the core. The catch action starts as kCatchSearchesHandlers.
    void beginTryFrame(MvmCore* core);
    // Unlinks the frame on the normal path and restores the method frame and the collector's
    // stack memory; nothing for a frame that was never begun (or already ended).
    void endTryFrame();
    // After an exception arrived: unlinks the frame, restores the call stack, the method frame and
    // the stack memory saved at begin, and tells the core the catch action.
    void beginCatchFrame();

    MvmCore* core() const { return m_core; }
    ExceptionFrame* previous() const { return m_previous; }
    int32_t catchAction() const { return m_catchAction; }
    void setCatchAction(int32_t action) { m_catchAction = action; }
    MethodFrame* savedMethodFrame() const { return m_savedMethodFrame; }
    CallStackNode* savedCallStack() const { return m_savedCallStack; }

private:
    void unlink();

    MvmCore* m_core = nullptr;
    ExceptionFrame* m_previous = nullptr;
    MethodFrame* m_savedMethodFrame = nullptr;
    tbgc::GCStackPosition m_savedStackMemory;
    CallStackNode* m_savedCallStack = nullptr;
    int32_t m_catchAction = kCatchSearchesHandlers;
};

} // namespace mvmplus
