/*
 * Follows running code for a debugging front end: debugLine records and traces lines and decides
 * when to call enterDebugger, while enterMethod traces calls. A step is a pair of depths held
 * beside m_stepping, set by the step methods and tested as lines are reported. Registered pools
 * and the trace callback live in one collected record, made on first need by ensureRecords, with
 * an index from pool to position. Both tracers share one busy flag, so a trace callback does not
 * trace its own execution.
 */
#include "runtime/vm/core/VmDebugger.h"

#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/memory/PointerHashtable.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/core/AbcInfo.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/CodeBuffer.h"
#include "runtime/vm/core/DebugFrame.h"
#include "runtime/vm/core/DiagnosticText.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolObject.h"

#include <string>

namespace mvmplus {

// The debugger's collected state: the records of the registered pools, in registration order, and
// the trace callback. A root over the debugger's pointer to it keeps it alive.
class DebuggerRecords final : public tbgc::GCVirtualObject {
public:
    explicit DebuggerRecords(tbgc::GC* gc)
        : abcInfos(gc, 128)
    {
    }
    ~DebuggerRecords() override { atomReleaseSlot(&callback); }

    // m_poolIndex refers to records by position, so entries must keep their place.
    GCList<AbcInfo> abcInfos;
    Atom callback = 0;
};

namespace {

// Restores a flag when the scope ends.
class BusyScope {
public:
    // The flag ends up false whatever it was before, so callers test it before making one of
    // these.
    explicit BusyScope(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~BusyScope() { m_flag = false; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool& m_flag;
};

bool wantsArguments(int32_t level) { return level == 2 || level == 4; }

} // namespace

VmDebugger::VmDebugger(MvmCore* core, int32_t traceLevel)
    : m_traceLevel(traceLevel)
    , m_startTime(platformGetTimeMillis())
{
    if (core)
        attach(core);
}

VmDebugger::~VmDebugger()
{
    m_recordsRoot.reset();
    m_poolIndex.reset();
}

void VmDebugger::attach(MvmCore* core)
{
    if (m_core || !core)
        return;
    m_core = core;
}

void VmDebugger::ensureRecords()
{
    // Without a core nothing is made, so callers test m_records afterwards.
    if (m_records || !m_core)
        return;
    m_records = new (m_core->gc()) DebuggerRecords(m_core->gc());
    m_recordsRoot = std::make_unique<tbgc::GCRoot>(m_core->gc(), &m_records, sizeof(m_records));
    m_poolIndex = std::make_unique<tbgc::PointerHashtable>(16);
}

int64_t VmDebugger::elapsedMillis() const { return platformGetTimeMillis() - m_startTime; }

// ---- stepping ----

namespace {

int32_t currentDepth(MvmCore* core)
{
    CallStackNode* node = core ? core->callStack() : nullptr;
    return node ? node->depth() : 0;
}

} // namespace

void VmDebugger::stepInto()
{
    m_stepping = true;
    m_stopDepth = -1;
    m_returnDepth = currentDepth(m_core);
}

void VmDebugger::stepOver()
{
    m_stepping = true;
    // From depth 3, lines at depth 4 pass by and a later line at depth 3 or less stops.
    m_stopDepth = m_returnDepth = currentDepth(m_core);
}

void VmDebugger::stepOut()
{
    int32_t depth = currentDepth(m_core);
    m_stepping = true;
    // From depth 3 this gives 2, so further lines at depth 3 do not stop, while a line at depth 2
    // does.
    m_stopDepth = depth - 1;
    m_returnDepth = depth;
}

void VmDebugger::restoreStepState()
{
    // m_saved holds the interrupted step only while enterDebugger runs; at other times this clears
    // stepping.
    m_stepping = m_saved.stepping;
    m_stopDepth = m_saved.stopDepth;
    m_returnDepth = m_saved.returnDepth;
}

void VmDebugger::debugLine(int32_t line)
{
    CallStackNode* node = m_core ? m_core->callStack() : nullptr;
    if (!node || !node->info())
        return;
    int32_t previous = node->line();
    node->setLine(line);
    // Repeated reports of one line in a frame count once, so a loop on a single line is neither
    // traced nor tested again.
    if (previous == line && previous != -1)
        return;
    bool entryLine = previous == -1;
    if (!entryLine)
        traceLine(line);

    int32_t depth = node->depth();
    bool stop = false;
    bool candidate = false;
    if (m_stepping) {
        bool testStopDepth = false;
        if (m_returnDepth != -1) {
            // A frame entered at a smaller depth than the step began at means that call has
            // returned, so even its first line stops: from depth 3, an entry at 2 stops and one at
            // 3 or 4 does not.
            if (entryLine)
                candidate = depth < m_returnDepth;
            else if (depth < m_returnDepth)
                stop = true;
            else
                testStopDepth = true;
        } else {
            if (entryLine)
                return;
            testStopDepth = true;
        }
        if (testStopDepth && (m_stopDepth == -1 || depth <= m_stopDepth))
            stop = true;
    }
    // The front end's queries run only when no step or breakpoint matched, with watchChanged asked
    // first.
    if (!stop) {
        if (entryLine) {
            // The entry report of a frame is never tested for breakpoints.
            if (!candidate)
                return;
        } else if (!hasBreakpoint(node, line) && !watchChanged() && !shouldBreakNow()) {
            return;
        }
    }

    // The front end may run code that stops again inside enterDebugger, so the outer saved step is
    // kept here and put back afterwards.
    StepState before = m_saved;
    m_saved = { m_stepping, m_stopDepth, m_returnDepth };
    // Cleared before entering, so a step goes on only if the front end calls a step method or
    // restoreStepState during the stop.
    m_stepping = false;
    m_stopDepth = m_returnDepth = -1;
    enterDebugger();
    m_saved = before;
}

bool VmDebugger::hasBreakpoint(CallStackNode* node, int32_t line)
{
    MethodInfo* method = node->info();
    if (!method->isCompiled() && !method->bodyPosition())
        return false;
    if (!method->debugInfo())
        return false;
    AbcInfo* info = abcInfoOf(method->pool());
    // Finds the file by the name debugFile last stored in the frame; an unregistered pool has no
    // record and so no breakpoints.
    SourceFile* file = info ? info->findSource(node->file()) : nullptr;
    return file && file->hasBreakpoint(line);
}

void VmDebugger::debugFile(String* name)
{
    if (CallStackNode* node = m_core ? m_core->callStack() : nullptr)
        node->setFile(name);
}

void VmDebugger::enterMethod(MethodEnv* env)
{
    MethodInfo* method = env->method();
    traceMethod(method, false);
    if (!method->isNative() || method->isCompiled())
        methodEntered(env);
}

// ---- traces ----

void VmDebugger::writeArguments(std::string& out, CallStackNode* node, char separator)
{
    DebugFrame frame(node, this, 0);
    std::vector<Atom> arguments;
    frame.arguments(arguments);
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i)
            out += separator;
        appendAtomText(out, arguments[i]);
    }
}

void VmDebugger::traceLine(int32_t line)
{
    CallStackNode* node = m_core ? m_core->callStack() : nullptr;
    // m_busy stays set while the callback runs; without this test the callback's own lines would
    // call it again without end.
    if (m_busy || !node)
        return;
    BusyScope busy(m_busy);
    if (m_traceLevel > 2) {
        std::string text = std::to_string(elapsedMillis());
        text += " MVMINF: LINE ";
        text += "   ";
        text += std::to_string(line);
        if (node->file()) {
            text += "\t\t ";
            appendStringText(text, node->file());
        } else {
            text += "\t\t ??? ";
        }
        text += '\n';
        platformPrint(text.c_str());
    }
    if (m_callbackTraceLevel > 2)
        callTraceCallback(node, line, node->info(), false);
}

void VmDebugger::traceMethod(MethodInfo* method, bool withoutArguments)
{
    if (m_busy || !method)
        return;
    BusyScope busy(m_busy);
    CallStackNode* node = m_core ? m_core->callStack() : nullptr;
    // At level 1 an entry reads like "1500 MVMINF: MTHD run ()"; null and empty names are both
    // printed as unknown.
    if (m_traceLevel > 0) {
        std::string text = std::to_string(elapsedMillis());
        text += " MVMINF: MTHD ";
        String* name = method->getMethodName();
        if (name && name->length())
            appendStringText(text, name);
        else
            text += "<unknown>";
        text += " (";
        if (wantsArguments(m_traceLevel) && node && !withoutArguments)
            writeArguments(text, node, ',');
        text += ")\n";
        platformPrint(text.c_str());
    }
    if (m_callbackTraceLevel > 0)
        callTraceCallback(node, 0, method, !withoutArguments);
}

void VmDebugger::setTraceCallback(Atom function, int32_t level)
{
    ensureRecords();
    if (!m_records)
        return;
    // Anything but an object atom is stored as 0, which switches the callback off.
    atomStoreBarrier(m_core->gc(), m_records, &m_records->callback, atomIsObject(function) ? function : 0);
    m_callbackTraceLevel = level;
}

void VmDebugger::callTraceCallback(CallStackNode* node, int32_t line, MethodInfo* method, bool withArguments)
{
    if (!m_records || !atomIsObject(m_records->callback))
        return;
    Atom callback = m_records->callback;
    String* empty = m_core->emptyString();
    String* file = node && node->file() ? node->file() : empty;
    String* name = method ? method->getMethodName() : nullptr;
    std::string argumentText;
    if (withArguments && wantsArguments(m_callbackTraceLevel) && node)
        writeArguments(argumentText, node, ',');
    // Slot 0 carries the function itself and is not counted, so call gets 4 for the file, line,
    // method name and argument text. Absent names become empty strings.
    Atom argv[5] = {
        callback,
        stringAtom(file),
        intAtom(m_core, line),
        stringAtom(name ? name : empty),
        stringAtom(m_core->newStringUTF8(argumentText.data(), static_cast<int32_t>(argumentText.size()))),
    };
    // Whatever the callback throws is dropped.
    ExceptionFrame frame(m_core);
    try {
        atomObject(callback)->call(4, argv);
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
    }
}

// ---- frames and pools ----

std::unique_ptr<DebugFrame> VmDebugger::frameAt(int32_t depth)
{
    if (depth < 0 || !m_core)
        return nullptr;
    CallStackNode* node = m_core->callStack();
    for (int32_t i = 0; node && i < depth; ++i)
        node = node->next();
    if (!node)
        return nullptr;
    return std::make_unique<DebugFrame>(node, this, depth);
}

int32_t VmDebugger::frameCount() const
{
    int32_t count = 0;
    // The cap bounds the walk on deep recursion: 800 nested calls report 500.
    for (CallStackNode* node = m_core ? m_core->callStack() : nullptr; node && count < kMaxFrameCount;
         node = node->next())
        ++count;
    return count;
}

int32_t VmDebugger::abcCount() const { return m_records ? static_cast<int32_t>(m_records->abcInfos.length()) : 0; }

AbcInfo* VmDebugger::abcAt(int32_t index) const
{
    // abcCount() is 0 without records, so this test also guards the dereference below.
    if (index < 0 || index >= abcCount())
        return nullptr;
    return m_records->abcInfos.get(static_cast<uint32_t>(index));
}

AbcInfo* VmDebugger::abcInfoOf(PoolObject* pool) const
{
    if (!m_poolIndex || !pool)
        return nullptr;
    auto index = reinterpret_cast<uintptr_t>(m_poolIndex->get(pool));
    // Indexes are stored plus one, so that the first pool does not read as absent.
    return index ? abcAt(static_cast<int32_t>(index - 1)) : nullptr;
}

void VmDebugger::processAbc(PoolObject* pool, CodeBuffer* code, const char* name)
{
    (void)name;
    attach(pool ? pool->core() : nullptr);
    ensureRecords();
    // A pool seen before is ignored, so its record and breakpoints survive a second call.
    if (!pool || !m_records || abcInfoOf(pool))
        return;
    AbcInfo* info = AbcInfo::create(m_core, pool, code ? code->length() : 0);
    for (uint32_t i = 0; i < pool->methodCount(); ++i) {
        MethodInfo* method = pool->getMethodInfo(i);
        if (method && method->bodyPosition())
            info->scanMethod(method);
    }
    m_records->abcInfos.add(info);
    // The length after adding is the position plus one: the first pool is stored as 1 and
    // abcInfoOf turns that back into 0.
    m_poolIndex->put(pool, reinterpret_cast<void*>(uintptr_t(m_records->abcInfos.length())));
    // Called last, so the front end can already look the pool up through abcInfoOf.
    scriptsLoaded(pool);
}

} // namespace mvmplus
