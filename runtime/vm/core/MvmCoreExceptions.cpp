// The core's side of script exceptions: throwing, the handler search and the method names that
// telemetry reports.

#include "runtime/foundation/memory/GC.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/CatchTable.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/DiagnosticText.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VmDebugger.h"

namespace mvmplus {

// Turns a script value into an Exception, announces it to the debugger and telemetry, and throws
// it as a C++ pointer. Catch table lookup serves two users: the prediction of whether anything
// will catch, made before the throw, and the search for the handler to enter, which throws the
// exception on when a method has none. Both rely on the core's linked lists of exception frames,
// call stack nodes and method frames, which are walked from the current entry outwards.
tbgc::Sampler* MvmCore::sampler() const { return gc()->sampler(); }

void MvmCore::throwException(Exception* exception)
{
    // The flag stays set once the debugger has accepted the report, so throwing the same Exception
    // object again does not report it twice. If it was not reported, the flag is cleared and a
    // later throw asks again.
    if (m_debugger && !exception->hasFlag(Exception::kSeenByDebugger)) {
        exception->setFlag(Exception::kSeenByDebugger);
        bool caught = willBeCaught(exception);
        bool reported = (m_debuggerSeesCaughtExceptions || !caught) && m_debugger->reportException(exception, caught);
        if (!reported)
            exception->clearFlag(Exception::kSeenByDebugger);
    }
    if (!exception->hasFlag(Exception::kNotForTelemetry) && m_telemetry && m_telemetry->enabled) {
        std::string text;
        Atom value = exception->atom();
        // A non-null object contributes only its type name; null and primitive values contribute
        // their string text.
        if (atomIsObject(value) && !atomIsNull(value))
            text = atomObject(value)->traits()->printName();
        else
            appendStringText(text, atomToString(this, value));
        text += '\n';
        appendMethodNames(text);
        m_telemetry->reportEvent(".mw.exception", text.c_str());
    }
    m_currentException = exception;
    throw exception;
}

void MvmCore::throwAtom(Atom atom) { throwException(new (gc()) Exception(this, atom)); }

void MvmCore::throwErrorV(ClassClosure* errorClass, int32_t id, String* first, String* second, String* third)
{
    // Slot 0 holds the class itself and is not counted, so construct receives 2 for the message
    // and the id.
    Atom argv[3]
        = { errorClass->toAtom(), stringAtom(formatErrorMessage(id, first, second, third)), intAtom(this, id) };
    throwAtom(errorClass->construct(2, argv));
}

// Predicts the outcome without unwinding. The innermost frame that gives a definite answer
// decides; a handler search that finds nothing moves on to the next outer frame.
bool MvmCore::willBeCaught(Exception* exception)
{
    for (ExceptionFrame* frame = m_exceptionFrame; frame; frame = frame->previous()) {
        switch (frame->catchAction()) {
        case kCatchStopsSearch:
            return false;
        case 0:
        case kCatchTakesAll:
            return true;
        case kCatchSearchesHandlers:
            for (CallStackNode* node = m_callStack; node; node = node->next()) {
                MethodInfo* method = node->info();
                if (!method)
                    continue;
                // A native-bound method with a code offset counts as catching, without a look at
                // its catch table.
                if ((method->flagsByte() & MethodInfo::kNativeBound) && node->codeOffset())
                    return true;
                if (method->isNative() || !method->catchTable())
                    continue;
                int32_t index;
                // An offset of 0 means no position to look up, so the node is skipped.
                if (node->codeOffset() && *node->codeOffset() != 0
                    && findCatchHandler(method, *node->codeOffset(), exception, &index))
                    return true;
            }
            break;
        default:
            break;
        }
    }
    return false;
}

// The first match in table order wins, so order matters where ranges overlap. On failure the
// result is null and index is -1.
const CatchTableHandler* MvmCore::findCatchHandler(
    MethodInfo* method, int32_t position, Exception* exception, int32_t* index)
{
    *index = -1;
    CatchTable* table = method->catchTable();
    if (exception->hasFlag(Exception::kUncatchable) || !table)
        return nullptr;
    for (int32_t i = 0; i < table->count(); ++i) {
        const CatchTableHandler& handler = table->handler(i);
        // The range is half open: with from 10 and to 20, position 10 is covered and 20 is not.
        if (position < handler.from || position >= handler.to)
            continue;
        // A handler without a type accepts any value.
        if (handler.type && !isType(exception->atom(), handler.type))
            continue;
        *index = i;
        if (m_config.verboseFlags) {
            std::string line = "enter ";
            appendMethodText(line, method);
            line += " catch ";
            appendTraitsText(line, handler.type);
            line += '\n';
            platformPrint(line.c_str());
        }
        return &handler;
    }
    return nullptr;
}

// Never returns null: without a match, control leaves through the throw.
const CatchTableHandler* MvmCore::findExceptionHandler(MethodInfo* method, int32_t position, Exception* exception)
{
    int32_t index;
    if (const CatchTableHandler* handler = findCatchHandler(method, position, exception, &index))
        return handler;
    throwException(exception);
}

void MvmCore::appendMethodNames(std::string& out)
{
    for (MethodFrame* frame = m_currentMethodFrame; frame; frame = frame->previous()) {
        if (MethodEnv* env = frame->env()) {
            appendStringText(out, env->method()->getMethodName());
            out += '\n';
        }
    }
}

} // namespace mvmplus
