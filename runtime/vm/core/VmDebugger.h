#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>
#include <memory>

namespace tbgc {
class GCRoot;
class PointerHashtable;
}

namespace mvmplus {

class AbcInfo;
class CallStackNode;
class CodeBuffer;
class DebugFrame;
class DebuggerRecords;
class Exception;
class MethodEnv;
class MethodInfo;
class MvmCore;
class PoolObject;
class String;

// The core's debugger: the base of a debugging front end (the player's debugger agent). It keeps,
// per registered pool, the source files with their lines that carry code and their breakpoints; it
// answers frames of the running calls; it prints the console traces and calls the trace callback;
// and it carries the line hook with the stepping state (step into, over and out). The front end
// supplies entering the debugger (blocking until the user resumes), the exception report, the
// method-entry hook and the should-break-now query.
//
// A debugger made without a core takes the core it is attached to (MvmCore::setDebugger).
class VmDebugger {
public:
    // The console trace level: 0 off; above 0 method lines; above 2 also line lines; 2 or 4 print
    // the arguments of method entries.
    explicit VmDebugger(MvmCore* core = nullptr, int32_t traceLevel = 0);
    virtual ~VmDebugger();
    VmDebugger(const VmDebugger&) = delete;
    VmDebugger& operator=(const VmDebugger&) = delete;

    // ---- what the front end supplies ----
    // Stops execution until the user resumes; called with the stepping state cleared.
    virtual void enterDebugger() { }
    // Reports a thrown exception to the attached debugger; true when it was reported (false when no
    // debugger connection is active or the exception is not for it).
    virtual bool reportException(Exception* exception, bool willBeCaught) = 0;
    // Told of every entered method that has script code (interpreted or compiled).
    virtual void methodEntered(MethodEnv* env) { (void)env; }
    // Asked by the line hook when no step or breakpoint stops: whether to stop anyway.
    virtual bool shouldBreakNow() { return false; }
    // Asked by the line hook before shouldBreakNow: whether a watched value changed.
    virtual bool watchChanged() { return false; }
    // Told after processAbc registered a new pool (its source files are known now).
    virtual void scriptsLoaded(PoolObject* pool) { (void)pool; }
    // A block was parsed into the pool (its name, or null): registers the pool once, scanning the
    // bodies of its methods for source files, lines and register names.
    virtual void processAbc(PoolObject* pool, CodeBuffer* code, const char* name);

    MvmCore* core() const { return m_core; }
    // Attaches a debugger made without a core; a debugger keeps the first core it was given.
    void attach(MvmCore* core);

    // ---- stepping ----
    // Stops at the next line in any frame after the current line.
    void stepInto();
    // Stops at the next line of the current frame, or of a caller once the frame returns.
    void stepOver();
    // Stops at the first line reported after the current frame has returned.
    void stepOut();
    // Puts back the step that was in force when the debugger was last entered.
    void restoreStepState();
    bool isStepping() const { return m_stepping; }
    int32_t stopDepth() const { return m_stopDepth; }
    int32_t returnDepth() const { return m_returnDepth; }

    // ---- hooks of running code ----
    // A source line is reached in the current call (the interpreter's debugline and compiled code's
    // line support): records it, traces it, and stops when a step, a breakpoint or the front end
    // asks for it.
    void debugLine(int32_t line);
    // The source file of the code that follows (debugfile): stored in the current call.
    void debugFile(String* name);
    // A method was entered: traces it, then tells the front end when the method has script code.
    void enterMethod(MethodEnv* env);

    // ---- traces ----
    void traceLine(int32_t line);
    void traceMethod(MethodInfo* method, bool withoutArguments);
    int32_t traceLevel() const { return m_traceLevel; }
    void setTraceLevel(int32_t level) { m_traceLevel = level; }
    // The script function called on every method entry and line (null clears it), and its level on
    // the same scale as the console's.
    void setTraceCallback(Atom function, int32_t level);
    int32_t callbackTraceLevel() const { return m_callbackTraceLevel; }

    // ---- frames and registered pools ----
    static constexpr int32_t kMaxFrameCount = 500;
    // The frame depth steps below the innermost one; null when the chain is shorter or depth < 0.
    std::unique_ptr<DebugFrame> frameAt(int32_t depth);
    // The length of the call chain, counted up to kMaxFrameCount.
    int32_t frameCount() const;
    int32_t abcCount() const;
    AbcInfo* abcAt(int32_t index) const;
    // The record of a registered pool, or null.
    AbcInfo* abcInfoOf(PoolObject* pool) const;

    // Milliseconds since the debugger was made (trace lines carry it).
    int64_t elapsedMillis() const;

private:
    struct StepState {
        bool stepping = false;
        int32_t stopDepth = -1;
        int32_t returnDepth = -1;
    };
    bool hasBreakpoint(CallStackNode* node, int32_t line);
    void callTraceCallback(CallStackNode* node, int32_t line, MethodInfo* method, bool withArguments);
    void writeArguments(std::string& out, CallStackNode* node, char separator);
    void ensureRecords();

    int32_t m_traceLevel;
    int32_t m_callbackTraceLevel = 0;
    bool m_busy = false;
    int64_t m_startTime;
    MvmCore* m_core = nullptr;
    bool m_stepping = false;
    int32_t m_stopDepth = -1;
    int32_t m_returnDepth = -1;
    StepState m_saved;
    // The registered pools and the trace callback live in a collected record that a root keeps.
    DebuggerRecords* m_records = nullptr;
    std::unique_ptr<tbgc::GCRoot> m_recordsRoot;
    std::unique_ptr<tbgc::PointerHashtable> m_poolIndex;
};

} // namespace mvmplus
