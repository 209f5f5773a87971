/*
 * Runs a method's bytecode one opcode at a time over a single array of atoms that holds the
 * registers, then the scopes, then the operand stack. The entry functions resolve the signature,
 * check the argument count and, by template flags, coerce arguments or store declared slot values;
 * runInterpreter then fills the array and calls Activation::run. When run throws, runInterpreter
 * picks a handler by exceptionPosition and calls run again on the same Activation, at the
 * handler's target. The loop does not check stack depth, register indexes or jump targets itself,
 * so it depends on code the verifier has accepted.
 */
#include "runtime/vm/interp/Interpreter.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/AbcBytes.h"
#include "runtime/vm/base/Opcode.h"
#include "runtime/vm/base/VerboseSwitches.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/BuiltinTraits.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/CatchTable.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/DiagnosticText.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/InstructionText.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/core/VmDebugger.h"
#include "runtime/vm/exec/DebugCalls.h"
#include "runtime/vm/exec/ExecutionManager.h"
#include "runtime/vm/interp/Verifier.h"
#include "runtime/vm/support/AotArrays.h"
#include "runtime/vm/support/AotCatch.h"
#include "runtime/vm/support/AotClassCreation.h"
#include "runtime/vm/support/AotConversions.h"
#include "runtime/vm/support/AotFunctions.h"
#include "runtime/vm/support/AotObjects.h"
#include "runtime/vm/support/AotPropertyAccess.h"
#include "runtime/vm/support/AotRuntimeNames.h"
#include "runtime/vm/support/AotScopeLookup.h"
#include "runtime/vm/support/AotSuper.h"
#include "runtime/vm/support/AotTypeApplication.h"
#include "runtime/vm/support/AotXml.h"
#include "runtime/vm/support/DomainMemoryAccess.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

namespace mvmplus {

namespace {

// Frames up to this many words (4,000 bytes) live on the machine stack.
constexpr size_t kStackFrameWords = 500;

// Reads three little-endian bytes as a signed number: shifting up by 8 puts bit 23 into the sign
// bit, and the arithmetic shift back spreads it. The bytes FE FF FF give 0x00FFFFFE, then
// 0xFFFFFE00, then -2. The pointer is passed by value, so a caller that reads on must add 3
// itself.
int32_t readS24(const uint8_t* p)
{
    int32_t value = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    return (value << 8) >> 8;
}

// Adds as Number does: the sum is taken in 64 bits so that it cannot wrap, and a sum too large for
// an integer atom becomes a double. A value that is not an integer atom is converted first and
// added as a double.
Atom addInteger(MvmCore* core, Atom value, int32_t delta)
{
    if (atomIsInteger(value)) {
        int64_t sum = int64_t(atomIntegerValue(value)) + delta;
        if (fitsIntegerAtom(sum))
            return integerAtom(static_cast<int32_t>(sum));
        return numberAtom(core, static_cast<double>(sum));
    }
    return numberAtom(core, atomToNumber(value) + delta);
}

// Adds as int does, wrapping at 32 bits: 2147483647 plus 1 gives -2147483648, where addInteger
// would give 2147483648. The sum is formed in unsigned arithmetic because signed overflow is
// undefined in C++.
Atom addInt32(MvmCore* core, Atom value, int32_t delta)
{
    return intAtom(
        core, static_cast<int32_t>(static_cast<uint32_t>(atomToInt32(value)) + static_cast<uint32_t>(delta)));
}

// The operand stack's text for the trace: more than 20 values print as "..." the number left out,
// ": " and the last 20.
void appendValues(std::string& out, MvmCore* core, const Atom* values, int32_t count, bool elide)
{
    int32_t first = 0;
    if (elide && count > 20) {
        first = count - 20;
        out += "..." + std::to_string(first) + ": ";
    }
    for (int32_t i = first; i < count; ++i) {
        if (i > first)
            out += " ";
        appendAtomText(out, values[i]);
    }
    (void)core;
}

// Releases collector stack memory taken for a large frame, also when an exception leaves.
class StackMemoryGuard {
public:
    // Takes no memory yet. A frame that fits on the machine stack leaves the guard idle, and its
    // destructor then does nothing.
    explicit StackMemoryGuard(tbgc::GC* gc)
        : m_gc(gc)
    {
    }
    // Without the m_taken test, a frame that took no collector memory would pop the collector's
    // stack to a position that was not set by an allocation.
    ~StackMemoryGuard()
    {
        if (m_taken)
            m_gc->stackPopTo(m_position);
    }
    // The guard has room for one position, so it can cover one allocation. The memory is valid
    // until the guard goes out of scope, so whatever points into it must not outlive the guard.
    void* take(size_t bytes)
    {
        m_taken = true;
        return m_gc->stackAlloc(bytes, m_position);
    }

private:
    tbgc::GC* m_gc;
    tbgc::GCStackPosition m_position {};
    bool m_taken = false;
};

// One activation of the interpreter.
class Activation {
public:
    // Splits one array into three areas. With 4 locals and a scope maximum of 2, the registers are
    // words 0 to 3, the scopes words 4 and 5, and the first operand slot is word 6. m_stack is
    // then word 5: it marks the empty stack, and a push raises the pointer before it writes, so
    // the last scope entry is not overwritten.
    Activation(MethodEnv* env, MethodFrame* frame, Atom* words, int32_t localCount, int32_t maxScope)
        : m_env(env)
        , m_frame(frame)
        , m_core(env->core())
        , m_toplevel(env->toplevel())
        , m_method(env->method())
        , m_pool(env->method()->pool())
        , m_registers(words)
        , m_scopes(words + localCount)
        , m_stack(words + localCount + maxScope - 1)
        , m_localCount(localCount)
    {
    }

    Atom run(const uint8_t* codeStart, int32_t start, Atom thrown, bool resumeCatch);

    // Bytecode offset of the instruction being run, set before its operands are read. It is a
    // member because it must survive a throw out of run: runInterpreter looks up the handler by
    // it, and debugEnter is given its address.
    int32_t exceptionPosition = 0;
    // Number of scope entries in use, which is also the index of the next free one. It survives a
    // throw, so runInterpreter knows how many entries to clear before a handler starts.
    int32_t scopeDepth = 0;
    // Index of the outermost scope entry pushed by pushwith, or -1 when there is none. A nested
    // pushwith leaves it alone, and findProperty receives it along with the depth.
    int32_t withBase = -1;

private:
    const Multiname* name(uint32_t index) const { return m_pool->precomputedMultiname(index); }
    // The multiname with its run-time parts taken from the stack (the name on top).
    const Multiname* completeName(uint32_t index, Multiname& completed, Atom*& sp, Atom* key = nullptr);
    // The name of a call: its run-time parts lie below the arguments; they are taken out and the
    // arguments moved down over them.
    const Multiname* takeCallName(uint32_t index, int32_t argc, Multiname& completed, Atom*& sp)
    {
        const Multiname* mn = name(index);
        if (!mn->isRuntimeName() && !mn->isRuntimeNamespace())
            return mn;
        // Take one run-time name and two arguments: the stack is receiver, name, a1, a2, with sp
        // at a2. args points at a1 and cursor at the name, so completeName pops through cursor
        // while sp stays put. Moving the arguments down by one and lowering sp by one leaves
        // receiver, a1, a2, the layout of a call with a fixed name.
        int32_t parts = (mn->isRuntimeName() ? 1 : 0) + (mn->isRuntimeNamespace() ? 1 : 0);
        Atom* args = sp - argc + 1;
        Atom* cursor = args - 1;
        mn = completeName(index, completed, cursor);
        // The two ranges can overlap. A forward copy is right because the destination starts below
        // the source, so each argument is read before its slot is overwritten.
        std::copy(args, args + argc, args - parts);
        sp -= parts;
        return mn;
    }
    Atom getProperty(const Multiname* mn, Atom object, bool runtimeKey, Atom key);
    void setProperty(const Multiname* mn, Atom object, bool runtimeKey, Atom key, Atom value, bool init);
    void backwardBranch(int32_t position);
    void trace(const uint8_t* codeStart, int32_t pc, Atom* sp);
    Traits* typeAt(uint32_t index) { return m_pool->resolveTypeName(index, m_toplevel, true); }
    [[noreturn]] void nullOrUndefined(Atom value) { aotThrowNullOrUndefined(m_env, value); }
    // Passes the value through or throws on null and undefined. Besides scope pushes it guards the
    // receivers of slot, super and static calls, where the code goes on to use the value as an
    // object.
    Atom checkedScope(Atom value)
    {
        if (atomIsNullOrUndefined(value))
            nullOrUndefined(value);
        return value;
    }

    MethodEnv* m_env;
    MethodFrame* m_frame;
    MvmCore* m_core;
    Toplevel* m_toplevel;
    MethodInfo* m_method;
    PoolObject* m_pool;
    Atom* m_registers;
    Atom* m_scopes;
    // One below the first stack slot: the stack pointer points at the top value.
    Atom* m_stack;
    int32_t m_localCount;
};

// With no run-time part, returns the pool's own multiname and leaves the stack alone. Otherwise it
// fills the caller's `completed` and returns its address, so the result holds only until that
// object is filled again. sp is a reference and drops by one for each part taken, which leaves the
// caller's *sp at the value below the name.
const Multiname* Activation::completeName(uint32_t index, Multiname& completed, Atom*& sp, Atom* key)
{
    const Multiname* mn = name(index);
    if (!mn->isRuntimeName() && !mn->isRuntimeNamespace())
        return mn;
    completed = *mn;
    if (mn->isRuntimeName()) {
        // The name lies above the namespace, so it has to be popped first. key receives the raw
        // atom before it is made into a name, which lets getProperty and setProperty use an
        // integer index as it is.
        Atom value = *sp--;
        if (key)
            *key = value;
        completed = completeRuntimeName(m_core, completed, value);
    }
    // The test reads the pool's entry and not `completed`, which the name step above may have
    // replaced.
    if (mn->isRuntimeNamespace()) {
        Atom ns = *sp--;
        if (!atomIsNamespace(ns))
            m_toplevel->throwTypeError(kErrorIllegalNamespaceValue);
        // The name now has exactly one namespace, so the run-time and namespace-set flags are
        // cleared and the qualified flag is set. The flags have to agree with what setNamespace
        // stored, since later lookups receive this multiname alone.
        completed.setNamespace(m_core->internNamespace(atomNamespace(ns)));
        completed.setFlags(
            (completed.flags() & ~(Multiname::kRuntimeNamespace | Multiname::kNamespaceSet)) | Multiname::kQualified);
    }
    return &completed;
}

// Tries the direct key operations first and ends with a lookup by name. An integer key of 5 goes
// to the integer operation. A key of -1 fails that test and is not a double either, so it is
// looked up by its completed name unless the object keeps an indirect table.
Atom Activation::getProperty(const Multiname* mn, Atom object, bool runtimeKey, Atom key)
{
    if (runtimeKey) {
        // A name that came at run time: integer indexes of objects go to the uint-property operation,
        // objects that keep their table indirectly (dictionaries) take the key itself.
        if (atomIsInteger(key) && atomIntegerValue(key) >= 0)
            return aotGetPropertyInt(m_frame, object, atomIntegerValue(key));
        if (atomIsDouble(key))
            return aotGetPropertyDouble(m_frame, object, atomDoubleValue(key));
        if (atomIsObject(object) && usesIndirectTable(object))
            return atomObject(object)->getAtomProperty(key);
    }
    return m_toplevel->lookupGetProperty(object, mn, m_toplevel->toVTable(object));
}

// Mirrors getProperty, except that an initialisation skips the key shortcuts and goes to
// initProperty with the completed name. The argument order differs from the read side: the set
// operations take the index before the object, the get operations after it.
void Activation::setProperty(const Multiname* mn, Atom object, bool runtimeKey, Atom key, Atom value, bool init)
{
    if (runtimeKey && !init) {
        if (atomIsInteger(key) && atomIntegerValue(key) >= 0) {
            aotSetPropertyInt(m_frame, atomIntegerValue(key), object, value);
            return;
        }
        if (atomIsDouble(key)) {
            aotSetPropertyDouble(m_frame, atomDoubleValue(key), object, value);
            return;
        }
        if (atomIsObject(object) && usesIndirectTable(object)) {
            atomObject(object)->setAtomProperty(key, value);
            return;
        }
    }
    if (init)
        m_toplevel->initProperty(m_env, object, mn, value, m_toplevel->toVTable(object));
    else
        m_toplevel->lookupSetProperty(object, mn, value, m_toplevel->toVTable(object));
}

// Called before a jump goes backwards, so that a loop which calls nothing still reaches the
// sampler and the interrupt check. The position is that of the branch, so an exception raised here
// is matched against handlers around the branch and not around its target. Methods with the
// builtin mark skip the interrupt check but still take samples.
void Activation::backwardBranch(int32_t position)
{
    exceptionPosition = position;
    takePendingSample(m_core);
    if (m_core->interruptReason() != kNoInterrupt && !m_method->hasFlag(MethodInfo::kBuiltinMark))
        m_core->handleInterrupt(m_toplevel, true);
}

// Prints the state as it is before the instruction runs, then the position and the instruction on
// a second line. The source file and line are added when a debugger is present and the current
// call stack node has a file.
void Activation::trace(const uint8_t* codeStart, int32_t pc, Atom* sp)
{
    std::string line(26, ' ');
    line += "[";
    appendValues(line, m_core, m_registers, m_localCount, false);
    line += "] {";
    appendValues(line, m_core, m_scopes, scopeDepth, false);
    line += "} (";
    // Since m_stack lies one below the first slot, sp - m_stack is the number of values: 0 for an
    // empty stack, 1 when sp is at the first slot.
    appendValues(line, m_core, m_stack + 1, static_cast<int32_t>(sp - m_stack), true);
    line += ")\n  ";
    CallStackNode* node = m_core->debugger() ? m_core->callStack() : nullptr;
    if (node && node->file()) {
        line += "[";
        appendStringText(line, node->file());
        line += ":" + std::to_string(node->line()) + "] ";
    }
    line += std::to_string(pc) + ":";
    // The method body starts with variable-length numbers. Four are read just to move past them,
    // and the fifth is the code length, which bounds the bytes formatOpcode may look at.
    const uint8_t* body = m_method->bodyPosition();
    readU30(body);
    readU30(body);
    readU30(body);
    readU30(body);
    uint32_t length = readU30(body);
    formatOpcode(line, std::span<const uint8_t>(codeStart, length), static_cast<size_t>(pc), m_pool);
    line += "\n";
    platformPrint(line.c_str());
}

// Runs from `start` until a return opcode, or leaves by a C++ exception. sp is local and starts at
// the empty stack, so a handler begins with the thrown value as its sole operand. The registers
// are not reset, so the handler sees what the interrupted code had stored in them.
Atom Activation::run(const uint8_t* codeStart, int32_t start, Atom thrown, bool resumeCatch)
{
    const uint8_t* ip = codeStart + start;
    Atom* sp = m_stack;
    if (resumeCatch)
        *++sp = thrown;
    bool tracing = m_core->isVerbose(kVerboseInterp, m_method);
    MvmCore* core = m_core;
    Toplevel* toplevel = m_toplevel;
    Multiname completed;

    for (;;) {
        int32_t pc = static_cast<int32_t>(ip - codeStart);
        if (tracing)
            trace(codeStart, pc, sp);
        exceptionPosition = pc;
        uint8_t op = *ip++;
        switch (op) {
        // ---- no-ops and the debugger ----
        case OP_bkpt:
        case OP_nop:
        case OP_label:
        // Needs no work because the operand stack already holds values of any type as atoms.
        case OP_coerce_a:
        case OP_timestamp:
            break;
        case OP_bkptline:
            readU30(ip);
            break;
        // The operands are a byte, a u30, a byte and a u30. They have no effect here but must be
        // stepped over, or the loop would run them as opcodes.
        case OP_debug:
            ip += 1;
            readU30(ip);
            ip += 1;
            readU30(ip);
            break;
        case OP_debugline: {
            uint32_t line = readU30(ip);
            if (VmDebugger* debugger = core->debugger())
                debugger->debugLine(static_cast<int32_t>(line));
            break;
        }
        case OP_debugfile: {
            uint32_t index = readU30(ip);
            if (VmDebugger* debugger = core->debugger())
                debugger->debugFile(m_pool->getString(index));
            break;
        }
        // ---- stack ----
        case OP_pushnull:
            *++sp = nullObjectAtom;
            break;
        case OP_pushundefined:
            *++sp = undefinedAtom;
            break;
        case OP_pushbyte:
            *++sp = integerAtom(static_cast<int8_t>(*ip++));
            break;
        // The operand is stored as a u30, and the cast keeps its low 16 bits as a signed number:
        // 65535 pushes -1.
        case OP_pushshort:
            *++sp = integerAtom(static_cast<int16_t>(readU30(ip)));
            break;
        case OP_pushtrue:
            *++sp = trueAtom;
            break;
        case OP_pushfalse:
            *++sp = falseAtom;
            break;
        case OP_pushnan:
            *++sp = numberAtom(core, std::nan(""));
            break;
        case OP_pop:
            --sp;
            break;
        case OP_dup:
            sp[1] = sp[0];
            ++sp;
            break;
        case OP_swap:
            std::swap(sp[0], sp[-1]);
            break;
        case OP_pushstring:
            *++sp = stringAtom(m_pool->getString(readU30(ip)));
            break;
        case OP_pushint:
            *++sp = intAtom(core, m_pool->intAt(readU30(ip)));
            break;
        case OP_pushuint:
            *++sp = uintAtom(core, m_pool->uintAt(readU30(ip)));
            break;
        case OP_pushdouble:
            *++sp = numberAtom(core, m_pool->doubleAt(readU30(ip)));
            break;
        case OP_pushnamespace:
            *++sp = namespaceAtom(m_pool->namespaceAt(readU30(ip)));
            break;
        // ---- registers ----
        case OP_getlocal:
            *++sp = m_registers[readU30(ip)];
            break;
        case OP_setlocal:
            m_registers[readU30(ip)] = *sp--;
            break;
        // Relies on the four opcodes having consecutive values, so that getlocal2 minus getlocal0
        // gives register 2. The setlocal forms below rely on the same.
        case OP_getlocal0:
        case OP_getlocal1:
        case OP_getlocal2:
        case OP_getlocal3:
            *++sp = m_registers[op - OP_getlocal0];
            break;
        case OP_setlocal0:
        case OP_setlocal1:
        case OP_setlocal2:
        case OP_setlocal3:
            m_registers[op - OP_setlocal0] = *sp--;
            break;
        case OP_kill:
            m_registers[readU30(ip)] = undefinedAtom;
            break;
        case OP_inclocal:
        case OP_declocal: {
            Atom& r = m_registers[readU30(ip)];
            r = addInteger(core, r, op == OP_inclocal ? 1 : -1);
            break;
        }
        case OP_inclocal_i:
        case OP_declocal_i: {
            Atom& r = m_registers[readU30(ip)];
            r = addInt32(core, r, op == OP_inclocal_i ? 1 : -1);
            break;
        }
        // ---- scopes ----
        case OP_pushscope:
            m_scopes[scopeDepth++] = checkedScope(*sp--);
            break;
        case OP_pushwith:
            if (withBase < 0)
                withBase = scopeDepth;
            m_scopes[scopeDepth++] = checkedScope(*sp--);
            break;
        case OP_popscope:
            // The depth is lowered first, so that it is the index of the entry being removed. If
            // pushwith stored entry 2, withBase is 2, and the pop that brings the depth back to 2
            // clears it. The slot returns to null, the value runInterpreter gave it at the start.
            --scopeDepth;
            if (withBase == scopeDepth)
                withBase = -1;
            m_scopes[scopeDepth] = nullObjectAtom;
            break;
        case OP_getglobalscope: {
            // The outermost captured scope serves as the global object. A method that captured no
            // scope uses its own first scope entry instead. The global slot opcodes make the same
            // choice.
            ScopeChain* outer = m_env->scope();
            *++sp = outer && outer->size() > 0 ? outer->value(0) : m_scopes[0];
            break;
        }
        case OP_getscopeobject:
            *++sp = m_scopes[readU30(ip)];
            break;
        case OP_getouterscope: {
            int32_t index = static_cast<int32_t>(readU30(ip));
            ScopeChain* outer = m_env->scope();
            *++sp = index < outer->size() ? outer->value(index) : undefinedAtom;
            break;
        }
        // ---- branches ----
        case OP_jump:
        case OP_iftrue:
        case OP_iffalse:
        case OP_ifeq:
        case OP_ifne:
        case OP_ifstricteq:
        case OP_ifstrictne:
        case OP_iflt:
        case OP_ifle:
        case OP_ifgt:
        case OP_ifge:
        case OP_ifnlt:
        case OP_ifnle:
        case OP_ifngt:
        case OP_ifnge: {
            // Offsets count from the end of the instruction, four bytes after its start. A jump at
            // position 10 with offset -4 has ip at 14 after the operand and lands on 10 again.
            int32_t offset = readS24(ip);
            ip += 3;
            bool taken;
            if (op == OP_jump) {
                taken = true;
            } else if (op == OP_iftrue || op == OP_iffalse) {
                Atom v = *sp--;
                // The two boolean atoms are tested by identity, so atomToBoolean runs just for
                // values of other types.
                bool truth = v == trueAtom || (v != falseAtom && atomToBoolean(v));
                taken = op == OP_iftrue ? truth : !truth;
            } else {
                // The right operand was pushed last, so it comes off first.
                Atom b = *sp--;
                Atom a = *sp--;
                switch (op) {
                case OP_ifeq:
                case OP_ifne:
                    // One expression serves both opcodes. For ifne the right side is false, so the
                    // branch is taken when the values are not equal.
                    taken = (atomsEqual(core, a, b) == trueAtom) == (op == OP_ifeq);
                    break;
                case OP_ifstricteq:
                case OP_ifstrictne:
                    taken = (strictEquals(a, b) == trueAtom) == (op == OP_ifstricteq);
                    break;
                default: {
                    // The integer and double fast paths, else the core's lessThan (undefined for
                    // NaN: the "not" forms branch then, the others do not).
                    bool lt;
                    bool defined = true;
                    // All four relations are reduced to a single "x less than y". a <= b means
                    // that b < a is false, so those forms swap the operands: for ifle with 3 and
                    // 5, x is 5 and y is 3, lt is false and the relation holds.
                    bool swapped = op == OP_ifle || op == OP_ifgt || op == OP_ifnle || op == OP_ifngt;
                    Atom x = swapped ? b : a;
                    Atom y = swapped ? a : b;
                    if (atomIsInteger(x) && atomIsInteger(y)) {
                        lt = atomIntegerValue(x) < atomIntegerValue(y);
                    } else if (atomIsDouble(x) && atomIsDouble(y)) {
                        double dx = atomDoubleValue(x);
                        double dy = atomDoubleValue(y);
                        // With a NaN, dx < dy is false, and that alone would make ifle and ifge
                        // hold. `defined` keeps "false" apart from "cannot be compared".
                        defined = !std::isnan(dx) && !std::isnan(dy);
                        lt = dx < dy;
                    } else {
                        Atom r = lessThan(x, y);
                        defined = r != undefinedAtom;
                        lt = r == trueAtom;
                    }
                    // iflt: x<y true; ifgt: y<x true; ifle: y<x false; ifge: x<y false.
                    bool holds = (op == OP_iflt || op == OP_ifgt || op == OP_ifnlt || op == OP_ifngt)
                        ? (defined && lt)
                        : (defined && !lt);
                    // The "not" forms cannot be replaced by the opposite relation. Comparing 1
                    // with NaN, ifnlt branches because "less than" does not hold, while ifge does
                    // not branch because "greater or equal" does not hold either.
                    bool negated = op == OP_ifnlt || op == OP_ifnle || op == OP_ifngt || op == OP_ifnge;
                    taken = negated ? !holds : holds;
                    break;
                }
                }
            }
            if (taken) {
                if (offset < 0)
                    backwardBranch(pc);
                ip += offset;
            }
            break;
        }
        case OP_lookupswitch: {
            // Offsets of this opcode count from its own first byte, unlike those of the branches
            // above, so the start is kept before ip moves on.
            const uint8_t* base = ip - 1;
            int32_t defaultOffset = readS24(ip);
            ip += 3;
            // The count is the index of the last case, so the table has one more offset than it
            // says. With a count of 2, the values 0, 1 and 2 select entries and 3 takes the
            // default.
            uint32_t caseCount = readU30(ip);
            Atom v = *sp--;
            // The index stays a double until its range is checked, because converting a NaN or a
            // huge value to an integer would be undefined. Fractions are cut off: 1.9 selects case
            // 1, and -0.5 becomes -0, which passes the test and selects case 0.
            double index = atomIsInteger(v) ? atomIntegerValue(v) : std::trunc(atomToNumber(v));
            // Negative, NaN and indexes past the last case take the default.
            int32_t offset = (index >= 0 && index <= static_cast<double>(caseCount))
                ? readS24(ip + 3 * static_cast<size_t>(index))
                : defaultOffset;
            if (offset < 0)
                backwardBranch(pc);
            ip = base + offset;
            break;
        }
        // ---- arithmetic ----
        case OP_add: {
            Atom b = *sp--;
            Atom a = *sp;
            // Two integers or two doubles are added here, with the integer sum widened to 64 bits
            // so that it cannot overflow. Other pairs, including an integer with a double, go to
            // addAtoms.
            if (atomIsInteger(a) && atomIsInteger(b)) {
                int64_t sum = int64_t(atomIntegerValue(a)) + atomIntegerValue(b);
                *sp = fitsIntegerAtom(sum) ? integerAtom(static_cast<int32_t>(sum)) : numberAtom(core, double(sum));
            } else if (atomIsDouble(a) && atomIsDouble(b)) {
                *sp = numberAtom(core, atomDoubleValue(a) + atomDoubleValue(b));
            } else {
                *sp = addAtoms(core, a, b);
            }
            break;
        }
        case OP_subtract:
        case OP_multiply:
        case OP_divide:
        case OP_modulo: {
            Atom b = *sp--;
            Atom a = *sp;
            // Subtraction alone has an integer path. Multiplying, dividing and taking the
            // remainder go through doubles even for two integers, so that 7 divided by 2 gives
            // 3.5.
            if (op == OP_subtract && atomIsInteger(a) && atomIsInteger(b)) {
                int64_t difference = int64_t(atomIntegerValue(a)) - atomIntegerValue(b);
                *sp = fitsIntegerAtom(difference) ? integerAtom(static_cast<int32_t>(difference))
                                                  : numberAtom(core, double(difference));
                break;
            }
            double x = atomToNumber(a);
            double y = atomToNumber(b);
            double r = op == OP_subtract ? x - y
                : op == OP_multiply      ? x * y
                : op == OP_divide        ? x / y
                                         : aotModulo(x, y);
            *sp = numberAtom(core, r);
            break;
        }
        case OP_negate:
            *sp = numberAtom(core, -atomToNumber(*sp));
            break;
        case OP_increment:
        case OP_decrement:
            *sp = addInteger(core, *sp, op == OP_increment ? 1 : -1);
            break;
        case OP_increment_i:
        case OP_decrement_i:
            *sp = addInt32(core, *sp, op == OP_increment_i ? 1 : -1);
            break;
        // Negates in unsigned arithmetic, so the one value without a positive counterpart wraps:
        // -2147483648 stays -2147483648.
        case OP_negate_i:
            *sp = intAtom(core, static_cast<int32_t>(0u - static_cast<uint32_t>(atomToInt32(*sp))));
            break;
        case OP_add_i:
        case OP_subtract_i:
        case OP_multiply_i: {
            // The low 32 bits of a sum, difference or product are the same for signed and unsigned
            // operands, and unsigned overflow is defined. 65536 times 65536 gives 0.
            uint32_t b = static_cast<uint32_t>(atomToInt32(*sp--));
            uint32_t a = static_cast<uint32_t>(atomToInt32(*sp));
            uint32_t r = op == OP_add_i ? a + b : op == OP_subtract_i ? a - b : a * b;
            *sp = intAtom(core, static_cast<int32_t>(r));
            break;
        }
        // ---- bits ----
        case OP_bitnot:
            *sp = intAtom(core, ~atomToInt32(*sp));
            break;
        case OP_lshift:
        case OP_rshift:
        case OP_urshift:
        case OP_bitand:
        case OP_bitor:
        case OP_bitxor: {
            int32_t b = atomToInt32(*sp--);
            int32_t a = atomToInt32(*sp);
            // The shift count is taken modulo 32, so a count of 33 shifts by 1. The mask also
            // keeps the count in the range C++ allows for a 32-bit shift.
            uint32_t shift = static_cast<uint32_t>(b) & 31;
            switch (op) {
            case OP_lshift:
                *sp = intAtom(core, static_cast<int32_t>(static_cast<uint32_t>(a) << shift));
                break;
            case OP_rshift:
                *sp = intAtom(core, a >> shift);
                break;
            // The result is unsigned and can exceed the int range: -1 shifted by 0 gives
            // 4294967295, hence uintAtom where the other cases use intAtom.
            case OP_urshift:
                *sp = uintAtom(core, static_cast<uint32_t>(a) >> shift);
                break;
            case OP_bitand:
                *sp = intAtom(core, a & b);
                break;
            case OP_bitor:
                *sp = intAtom(core, a | b);
                break;
            default:
                *sp = intAtom(core, a ^ b);
                break;
            }
            break;
        }
        // Spreads the lowest bit over the whole int: an odd value gives -1, an even one 0.
        case OP_sxi1:
            *sp = intAtom(core, -(atomToInt32(*sp) & 1));
            break;
        case OP_sxi8:
            *sp = intAtom(core, static_cast<int8_t>(atomToInt32(*sp)));
            break;
        case OP_sxi16:
            *sp = intAtom(core, static_cast<int16_t>(atomToInt32(*sp)));
            break;
        // ---- comparison and types ----
        case OP_equals: {
            Atom b = *sp--;
            *sp = atomsEqual(core, *sp, b);
            break;
        }
        case OP_strictequals: {
            Atom b = *sp--;
            *sp = strictEquals(*sp, b);
            break;
        }
        case OP_lessthan: {
            Atom b = *sp--;
            *sp = booleanAtom(lessThan(*sp, b) == trueAtom);
            break;
        }
        // a <= b is computed as "b < a is false". The result is compared with falseAtom, not
        // tested for being other than true, because lessThan returns undefined when a NaN is
        // involved and the answer must then be false.
        case OP_lessequals: {
            Atom b = *sp--;
            *sp = booleanAtom(lessThan(b, *sp) == falseAtom);
            break;
        }
        case OP_greaterthan: {
            Atom b = *sp--;
            *sp = booleanAtom(lessThan(b, *sp) == trueAtom);
            break;
        }
        case OP_greaterequals: {
            Atom b = *sp--;
            *sp = booleanAtom(lessThan(*sp, b) == falseAtom);
            break;
        }
        case OP_instanceof: {
            Atom type = *sp--;
            *sp = toplevel->instanceOf(*sp, type);
            break;
        }
        case OP_istype:
            *sp = booleanAtom(isType(*sp, typeAt(readU30(ip))));
            break;
        case OP_istypelate: {
            Atom type = *sp--;
            *sp = booleanAtom(aotIsType(m_frame, *sp, type));
            break;
        }
        // A value of the wrong type becomes null without an exception. A value that fits stays in
        // its slot untouched.
        case OP_astype: {
            Traits* type = typeAt(readU30(ip));
            if (!isType(*sp, type))
                *sp = nullObjectAtom;
            break;
        }
        case OP_astypelate: {
            Atom type = *sp--;
            *sp = aotAsType(m_frame, *sp, type);
            break;
        }
        case OP_in: {
            Atom object = *sp--;
            *sp = booleanAtom(aotIn(m_frame, *sp, object));
            break;
        }
        case OP_typeof:
            *sp = stringAtom(core->typeOf(*sp));
            break;
        case OP_not:
            *sp = booleanAtom(!atomToBoolean(*sp));
            break;
        // ---- conversions ----
        case OP_convert_s:
            *sp = stringAtom(atomToString(core, *sp));
            break;
        case OP_coerce_s:
            if (!atomIsString(*sp))
                *sp = toplevel->coerce(*sp, core->builtinTraits().stringTraits);
            break;
        case OP_convert_i:
        case OP_coerce_i:
            if (!atomIsInteger(*sp))
                *sp = intAtom(core, atomToInt32(*sp));
            break;
        // A non-negative integer atom is already a valid uint and is kept. A negative one has to
        // be converted: -1 becomes 4294967295.
        case OP_convert_u:
        case OP_coerce_u:
            if (!atomIsInteger(*sp) || atomIntegerValue(*sp) < 0)
                *sp = uintAtom(core, atomToUint32(*sp));
            break;
        case OP_convert_d:
        case OP_coerce_d:
            if (!atomIsNumber(*sp))
                *sp = numberAtom(core, atomToNumber(*sp));
            break;
        case OP_convert_b:
        case OP_coerce_b:
            *sp = booleanAtom(atomToBoolean(*sp));
            break;
        // Checks and does not convert: null and undefined throw, other values stay as they are.
        // coerce_o below does not throw and turns undefined into null.
        case OP_convert_o:
            if (atomIsNullOrUndefined(*sp))
                nullOrUndefined(*sp);
            break;
        case OP_coerce_o:
            if (atomIsUndefined(*sp))
                *sp = nullObjectAtom;
            break;
        case OP_coerce:
            *sp = toplevel->coerce(*sp, typeAt(readU30(ip)));
            break;
        case OP_esc_xelem:
            *sp = stringAtom(core->escapeElementValue(*sp));
            break;
        case OP_esc_xattr:
            *sp = stringAtom(core->escapeAttributeValue(*sp));
            break;
        case OP_checkfilter:
            *sp = aotCheckFilter(m_frame, *sp);
            break;
        // ---- properties ----
        case OP_getproperty: {
            uint32_t index = readU30(ip);
            Atom key = 0;
            // Has to be read from the pool's name, since completeName returns a name whose
            // run-time parts are already filled in. A name with a run-time namespace is left out
            // because the key alone would not carry that namespace.
            bool runtimeKey = name(index)->isRuntimeName() && !name(index)->isRuntimeNamespace();
            const Multiname* mn = completeName(index, completed, sp, &key);
            *sp = getProperty(mn, *sp, runtimeKey, key);
            break;
        }
        case OP_setproperty:
        case OP_initproperty: {
            uint32_t index = readU30(ip);
            // From the top, the stack holds the value, the run-time name parts if there are any,
            // and the object. The value must therefore come off before completeName runs, and the
            // object after it.
            Atom value = *sp--;
            Atom key = 0;
            bool runtimeKey = name(index)->isRuntimeName() && !name(index)->isRuntimeNamespace();
            const Multiname* mn = completeName(index, completed, sp, &key);
            Atom object = *sp--;
            setProperty(mn, object, runtimeKey, key, value, op == OP_initproperty);
            break;
        }
        case OP_deleteproperty: {
            uint32_t index = readU30(ip);
            Atom key = 0;
            bool runtimeKey = name(index)->isRuntimeName() && !name(index)->isRuntimeNamespace();
            Atom keyAtom = runtimeKey ? *sp : 0;
            const Multiname* mn = completeName(index, completed, sp, &key);
            Atom object = *sp;
            // The order of the tests decides the result. A non-negative integer key is deleted as
            // an index, even on an XML list; next come objects with an indirect table. An XML list
            // with another run-time key is refused, and so is a target that is not an object. What
            // is left is deleted by name.
            if (runtimeKey && atomIsObject(object) && atomIsInteger(keyAtom) && atomIntegerValue(keyAtom) >= 0) {
                *sp = booleanAtom(
                    atomObject(object)->delUintProperty(static_cast<uint32_t>(atomIntegerValue(keyAtom))));
                break;
            }
            if (runtimeKey && atomIsObject(object) && usesIndirectTable(object)) {
                *sp = booleanAtom(atomObject(object)->deleteAtomProperty(keyAtom));
                break;
            }
            if (runtimeKey && asXMLList(object))
                toplevel->throwTypeError(kErrorDeleteUnsupportedOperand, atomObject(object)->traits()->printName());
            if (!atomIsObject(object)) {
                // null and undefined have no traits to name in the error, so a null pointer is
                // passed for them.
                Traits* traits = atomIsNullOrUndefined(object) ? nullptr : toplevel->traitsOfAtom(object);
                toplevel->throwReferenceError(kErrorCannotDeleteProperty, *mn, traits);
            }
            *sp = booleanAtom(toplevel->deleteProperty(object, mn, toplevel->toVTable(object)));
            break;
        }
        case OP_getdescendants: {
            const Multiname* mn = completeName(readU30(ip), completed, sp);
            *sp = aotGetDescendants(m_frame, mn, *sp);
            break;
        }
        case OP_findpropstrict:
        case OP_findproperty:
        case OP_getlex: {
            const Multiname* mn = completeName(readU30(ip), completed, sp);
            // findproperty passes false for the strict flag, the other two pass true. The find
            // opcodes push the object that was found; getlex goes on to read the property from it
            // and pushes that value.
            Atom found = findProperty(m_env, m_env->scope(), m_scopes, scopeDepth, mn, op != OP_findproperty, withBase);
            if (op == OP_getlex)
                found = toplevel->lookupGetProperty(found, mn, toplevel->toVTable(found));
            *++sp = found;
            break;
        }
        case OP_finddef: {
            // Uses the pool's name as it is and takes nothing from the stack, so the name must
            // have no run-time parts.
            const Multiname* mn = name(readU30(ip));
            BaseObject* global = findDefinition(m_env, mn);
            *++sp = global ? global->toAtom() : nullObjectAtom;
            break;
        }
        case OP_getsuper: {
            const Multiname* mn = completeName(readU30(ip), completed, sp);
            *sp = getSuper(m_env, mn, checkedScope(*sp));
            break;
        }
        case OP_setsuper: {
            uint32_t index = readU30(ip);
            Atom value = *sp--;
            const Multiname* mn = completeName(index, completed, sp);
            Atom object = checkedScope(*sp--);
            setSuper(m_env, mn, object, value);
            break;
        }
        case OP_getslot: {
            // Slot numbers in the bytecode count from 1 and the slot functions count from 0, so
            // slot 1 becomes index 0. The other slot opcodes subtract 1 in the same way.
            uint32_t slot = readU30(ip);
            Atom object = checkedScope(*sp);
            *sp = atomObject(object)->getSlotAtom(slot - 1);
            break;
        }
        case OP_setslot: {
            uint32_t slot = readU30(ip);
            Atom value = *sp--;
            Atom object = checkedScope(*sp--);
            atomObject(object)->coerceAndSetSlot(slot - 1, value);
            break;
        }
        case OP_getglobalslot:
        case OP_setglobalslot: {
            uint32_t slot = readU30(ip);
            ScopeChain* outer = m_env->scope();
            Atom global = checkedScope(outer && outer->size() > 0 ? outer->value(0) : m_scopes[0]);
            if (op == OP_getglobalslot)
                *++sp = atomObject(global)->getSlotAtom(slot - 1);
            else
                atomObject(global)->coerceAndSetSlot(slot - 1, *sp--);
            break;
        }
        // ---- calls ----
        case OP_call: {
            // Two ways of counting meet in the call opcodes. aotCallValue, aotConstruct,
            // aotCallPropLex and aotApplyType are passed argc + 1, which counts the value in front
            // of the arguments. coerceEnter, callSuper, callProperty and constructProperty are
            // passed argc, although the pointer starts at that value too.
            int32_t argc = static_cast<int32_t>(readU30(ip));
            // With two arguments the stack is function, receiver, a1, a2. Lowering sp by 3 puts it
            // at the function, so sp + 1 is the receiver, and the result replaces the function.
            sp -= argc + 1;
            Atom function = *sp;
            if (!atomIsObject(function))
                toplevel->throwTypeError(kErrorNotAFunction, "value");
            *sp = aotCallValue(m_frame, function, argc + 1, sp + 1);
            break;
        }
        case OP_construct: {
            int32_t argc = static_cast<int32_t>(readU30(ip));
            // No receiver is on the stack: the value being constructed stands in front of the
            // arguments and is passed as the first of them. The new object then takes its slot.
            sp -= argc;
            *sp = aotConstruct(m_frame, *sp, argc + 1, sp);
            break;
        }
        case OP_callstatic: {
            uint32_t id = readU30(ip);
            int32_t argc = static_cast<int32_t>(readU30(ip));
            sp -= argc;
            MethodEnv* callee = m_env->abcEnv()->methodEnv(id);
            // A method id without an environment cannot be entered. The VerifyError carries the
            // name of the method, taken from the pool.
            if (!callee) {
                std::string text;
                appendStringText(text, m_pool->getMethodInfo(id)->getMethodName());
                toplevel->throwVerifyError(kErrorMethodNotImplemented, text);
            }
            checkedScope(*sp);
            *sp = callee->coerceEnter(argc, sp);
            break;
        }
        case OP_callsuper:
        case OP_callsupervoid: {
            uint32_t index = readU30(ip);
            int32_t argc = static_cast<int32_t>(readU30(ip));
            // Must run before sp is lowered, because takeCallName finds the run-time parts by
            // counting down from the last argument. It may move the arguments, so their address is
            // taken from sp afterwards.
            const Multiname* mn = takeCallName(index, argc, completed, sp);
            sp -= argc;
            checkedScope(*sp);
            Atom result = callSuper(m_env, mn, argc, sp);
            if (op == OP_callsupervoid)
                --sp;
            else
                *sp = result;
            break;
        }
        case OP_callproperty:
        case OP_callproplex:
        case OP_callpropvoid:
        case OP_constructprop: {
            uint32_t index = readU30(ip);
            int32_t argc = static_cast<int32_t>(readU30(ip));
            const Multiname* mn = takeCallName(index, argc, completed, sp);
            sp -= argc;
            Atom receiver = *sp;
            Atom result;
            if (op == OP_constructprop)
                result = toplevel->constructProperty(receiver, mn, argc, sp, toplevel->toVTable(receiver));
            else if (op == OP_callproplex)
                result = aotCallPropLex(m_frame, mn, argc + 1, sp);
            else
                result = toplevel->callProperty(receiver, mn, argc, sp, toplevel->toVTable(receiver));
            // The call leaves sp at the receiver. The void form drops that slot along with the
            // result, the other forms store the result in it.
            if (op == OP_callpropvoid)
                --sp;
            else
                *sp = result;
            break;
        }
        case OP_constructsuper: {
            int32_t argc = static_cast<int32_t>(readU30(ip));
            sp -= argc;
            checkedScope(*sp);
            // The base initialiser runs on the same receiver. A missing base or a base without an
            // initialiser is passed over, and the receiver is popped in both cases because the
            // opcode leaves no result.
            VTable* base = m_env->vtable()->base();
            if (base && base->init())
                base->init()->coerceEnter(argc, sp);
            --sp;
            break;
        }
        case OP_applytype: {
            int32_t argc = static_cast<int32_t>(readU30(ip));
            sp -= argc;
            *sp = aotApplyType(m_frame, argc + 1, sp);
            break;
        }
        // ---- creation ----
        case OP_newfunction: {
            // newFunction gets the start of the scope area but not the depth in use, and newClass
            // below is called the same way. Slots above the depth therefore have to hold null and
            // not old entries.
            MethodInfo* function = m_pool->getMethodInfo(readU30(ip));
            *++sp = newFunction(m_env, function, m_scopes)->toAtom();
            break;
        }
        case OP_newobject: {
            int32_t pairs = static_cast<int32_t>(readU30(ip));
            // The helper is given the top of the stack, so the pairs are popped after it has read
            // them. Three pairs take six slots off, and the object goes into the lowest of them.
            BaseObject* object = newObjectFromPairs(m_env, sp, pairs);
            sp -= 2 * pairs;
            *++sp = object->toAtom();
            break;
        }
        case OP_newarray: {
            int32_t count = static_cast<int32_t>(readU30(ip));
            // Lowering sp first makes sp + 1 the address of the first element. With a count of 0
            // nothing is popped and the new array is simply pushed.
            sp -= count;
            ArrayObject* array = aotNewArrayFromValues(m_env, sp + 1, count);
            *++sp = array->toAtom();
            break;
        }
        case OP_newactivation: {
            BaseObject* activation = aotNewActivation(m_env);
            *++sp = activation ? activation->toAtom() : nullObjectAtom;
            break;
        }
        case OP_newclass: {
            Traits* classTraits = m_pool->getClassTraits(readU30(ip));
            Atom base = *sp;
            ClassClosure* baseClass = nullptr;
            // A null or undefined base means the class has no base class. Other values must be
            // class closures, or a TypeError is thrown before anything is created. The new class
            // replaces the base on the stack.
            if (!atomIsNullOrUndefined(base)) {
                BaseObject* object = atomIsObject(base) ? atomObject(base) : nullptr;
                baseClass = object ? object->asClassClosure() : nullptr;
                if (!baseClass)
                    toplevel->throwTypeError(kErrorTypeCoercionFailed, atomText(base), "Class");
            }
            *sp = newClass(m_env, classTraits, baseClass, m_env->scope(), m_scopes)->toAtom();
            break;
        }
        case OP_newcatch: {
            uint32_t index = readU30(ip);
            Traits* catchTraits = m_method->catchTable()->handler(static_cast<int32_t>(index)).catchScopeTraits;
            *++sp = aotNewCatchScope(m_frame, catchTraits);
            break;
        }
        // ---- iteration ----
        case OP_hasnext: {
            // The index lies on top of the object. The next index replaces the object, so a loop
            // has to keep its own copy of the object; hasnext2 keeps both in registers instead.
            int32_t index = atomToInt32(*sp--);
            *sp = intAtom(core, nextIndex(m_env, *sp, index));
            break;
        }
        case OP_nextname:
        case OP_nextvalue: {
            int32_t index = atomToInt32(*sp--);
            *sp = op == OP_nextname ? nextName(m_env, *sp, index) : nextValue(m_env, *sp, index);
            break;
        }
        case OP_hasnext2: {
            uint32_t objectRegister = readU30(ip);
            uint32_t indexRegister = readU30(ip);
            Atom object = m_registers[objectRegister];
            int32_t index = atomToInt32(m_registers[indexRegister]);
            // hasNext2 can change both the object and the index, so both are worked on as local
            // copies and written back to their registers afterwards. The stack receives just the
            // flag that says whether there is another item.
            bool more = hasNext2(m_env, object, index);
            m_registers[objectRegister] = object;
            m_registers[indexRegister] = intAtom(core, index);
            *++sp = booleanAtom(more);
            break;
        }
        // ---- the default XML namespace ----
        case OP_dxns:
            aotSetDefaultXmlNamespace(m_frame, stringAtom(m_pool->getString(readU30(ip))));
            break;
        case OP_dxnslate:
            aotSetDefaultXmlNamespace(m_frame, *sp--);
            break;
        // ---- domain memory ----
        case OP_li8:
        case OP_li16:
        case OP_li32:
            *sp = intAtom(core,
                static_cast<int32_t>(loadDomainInt(m_env, static_cast<uint32_t>(atomToInt32(*sp)),
                    op == OP_li8        ? 1
                        : op == OP_li16 ? 2
                                        : 4)));
            break;
        case OP_lf32:
            *sp = numberAtom(core, loadDomainFloat32(m_env, static_cast<uint32_t>(atomToInt32(*sp))));
            break;
        case OP_lf64:
            *sp = numberAtom(core, loadDomainFloat64(m_env, static_cast<uint32_t>(atomToInt32(*sp))));
            break;
        case OP_si8:
        case OP_si16:
        case OP_si32: {
            // The address lies above the value, so it is popped first. It is converted as an int
            // and then taken as unsigned, so -1 reaches the store function as 4294967295. The load
            // opcodes treat their address in the same way.
            uint32_t address = static_cast<uint32_t>(atomToInt32(*sp--));
            int32_t value = atomToInt32(*sp--);
            storeDomainInt(m_env, address, static_cast<uint32_t>(value), op == OP_si8 ? 1 : op == OP_si16 ? 2 : 4);
            break;
        }
        case OP_sf32:
        case OP_sf64: {
            uint32_t address = static_cast<uint32_t>(atomToInt32(*sp--));
            double value = atomToNumber(*sp--);
            if (op == OP_sf32)
                storeDomainFloat32(m_env, address, value);
            else
                storeDomainFloat64(m_env, address, value);
            break;
        }
        // ---- control ----
        case OP_throw:
            aotThrow(m_frame, *sp);
        case OP_returnvoid:
            return undefinedAtom;
        case OP_returnvalue:
            // The value is returned as it stands; runInterpreter converts it to the declared
            // return type.
            return *sp;
        default:
            fatalStop("interpreter: an opcode the verifier refuses reached the interpreter");
        }
    }
}

// In-place coercion of the declared arguments by their types.
void coerceArguments(MethodEnv* env, const MethodSignature* signature, int32_t argc, Atom* argv)
{
    Toplevel* toplevel = env->toplevel();
    MvmCore* core = env->core();
    // Covers just the declared parameters that were passed. The receiver at index 0 and arguments
    // beyond the declared ones are left alone, and missing ones are filled in later by
    // runInterpreter.
    int32_t declared = argc < signature->paramCount() ? argc : signature->paramCount();
    for (int32_t i = 1; i <= declared; ++i) {
        // A null type means that the parameter takes any value, so there is nothing to convert.
        Traits* type = signature->paramType(i);
        if (!type)
            continue;
        Atom& value = argv[i];
        // The frequent builtin types are handled here, with a quick test that leaves a fitting
        // atom as it is. Other types go through the general coercion. The results are written into
        // the caller's argument array.
        switch (type->builtinType()) {
        case BuiltinType::Boolean:
            if (!atomIsBoolean(value))
                value = booleanAtom(atomToBoolean(value));
            break;
        case BuiltinType::Int:
            if (!atomIsInteger(value))
                value = intAtom(core, atomToInt32(value));
            break;
        case BuiltinType::Number:
            if (!atomIsDouble(value) && !atomIsInteger(value))
                value = numberAtom(core, atomToNumber(value));
            break;
        case BuiltinType::Object:
            if (atomIsUndefined(value))
                value = nullObjectAtom;
            break;
        case BuiltinType::Uint:
            if (!atomIsInteger(value) || atomIntegerValue(value) < 0)
                value = uintAtom(core, atomToUint32(value));
            break;
        default:
            value = toplevel->coerce(value, type);
            break;
        }
    }
}

// Runs before the method body, so that values the body assigns are not overwritten by the declared
// ones. A receiver that is not an object is passed over.
void initializeReceiverSlots(MethodEnv* env, Atom receiver)
{
    if (!atomIsObject(receiver))
        return;
    BaseObject* object = atomObject(receiver);
    // The slots of the initialiser's own class: each initialiser of a subclass chain gives its
    // class's slots their declared values, the base's reached through its own initialiser.
    Traits* declaring = env->method()->declaringTraits();
    (declaring ? declaring : object->traits())->storeDeclaredValues(object);
}

template <bool kInitializer, bool kTyped> Atom interpret(MethodEnv* env, int32_t argc, Atom* argv)
{
    // The order matters: the signature has to be resolved before it is read, and the count is
    // checked before coercion reads the arguments. The template flags are settled at compile time,
    // so the plain form carries no test for the two optional steps.
    MethodInfo* method = env->method();
    method->resolveSignature(env->toplevel());
    const MethodSignature* signature = method->getMethodSignature();
    ExecutionManager::checkArgumentCount(env, signature, argc);
    if constexpr (kTyped)
        coerceArguments(env, signature, argc, argv);
    if constexpr (kInitializer)
        initializeReceiverSlots(env, argv[0]);
    return runInterpreter(env, argc, argv);
}

// The first row holds the ordinary entries, the second those for initialisers; within a row the
// untyped entry comes before the typed one. useInterpreter hands out the table's address, so it
// has to last as long as the program.
const InterpreterEntries kInterpreterEntries = {
    verifyForInterpreter,
    { { interpretPlain, interpretTyped }, { interpretInitializer, interpretTypedInitializer } },
};

} // namespace

Atom interpretPlain(MethodEnv* env, int32_t argc, Atom* argv) { return interpret<false, false>(env, argc, argv); }
Atom interpretTyped(MethodEnv* env, int32_t argc, Atom* argv) { return interpret<false, true>(env, argc, argv); }
Atom interpretInitializer(MethodEnv* env, int32_t argc, Atom* argv) { return interpret<true, false>(env, argc, argv); }
Atom interpretTypedInitializer(MethodEnv* env, int32_t argc, Atom* argv)
{
    return interpret<true, true>(env, argc, argv);
}

void useInterpreter() { ExecutionManager::setInterpreter(&kInterpreterEntries); }

// argv[0] is the receiver and argc does not count it, so argv holds argc + 1 values. The signature
// must already be resolved, because it is read here without that step.
Atom runInterpreter(MethodEnv* env, int32_t argc, Atom* argv)
{
    MvmCore* core = env->core();
    MethodInfo* method = env->method();
    bool tracing = core->isVerbose(kVerboseInterp, method);
    if (tracing) {
        std::string line = "interp ";
        appendStringText(line, method->getMethodName());
        platformPrint((line + "\n").c_str());
    }
    core->checkStackForEnv(env);
    MethodFrame frame(core, env);
    const MethodSignature* signature = method->getMethodSignature();
    int32_t localCount = signature->localCount();
    int32_t maxScope = signature->scopeDepth();
    size_t words = static_cast<size_t>(localCount) + maxScope + signature->maxStack();

    // Not initialised as a whole. The registers and scopes are filled below, and an operand slot
    // is written by a push before it is read. With 10 locals, 4 scopes and 20 stack slots the
    // frame needs 34 words and fits here; one of 600 words comes from the collector's stack.
    Atom stackWords[kStackFrameWords];
    StackMemoryGuard memory(core->gc());
    Atom* values = words <= kStackFrameWords ? stackWords : static_cast<Atom*>(memory.take(words * sizeof(Atom)));

    // The registers: the receiver, the arguments (defaults for missing optional ones), then rest or
    // arguments, all others undefined.
    int32_t params = signature->paramCount();
    values[0] = argv[0];
    int32_t given = argc < params ? argc : params;
    for (int32_t i = 1; i <= given; ++i)
        values[i] = argv[i];
    // With 3 parameters of which 2 are optional, firstOptional is 1. A call with one argument then
    // gives register 2 default 0 and register 3 default 1. A missing parameter that is not
    // optional becomes undefined.
    int32_t firstOptional = params - signature->optionalCount();
    for (int32_t i = given + 1; i <= params; ++i)
        values[i] = i > firstOptional ? signature->defaultValue(i - firstOptional - 1) : undefinedAtom;
    for (size_t i = static_cast<size_t>(params) + 1; i < static_cast<size_t>(localCount); ++i)
        values[i] = undefinedAtom;
    // Register params + 1 is also covered by the undefined fill above, so these arrays have to be
    // stored after it.
    if (method->hasFlag(MethodInfo::kNeedRest)) {
        // With 2 parameters and 5 arguments, extra is 3 and the rest array takes argv[3] to
        // argv[5]. When nothing is left over the method still gets an array, an empty one.
        int32_t extra = argc > params ? argc - params : 0;
        values[params + 1] = aotNewArrayFromValues(env, argv + params + 1, extra)->toAtom();
    } else if (method->hasFlag(MethodInfo::kNeedArguments)) {
        values[params + 1] = aotCreateArguments(env, argv, argc)->toAtom();
    }
    for (int32_t i = 0; i < maxScope; ++i)
        values[localCount + i] = nullObjectAtom;

    Activation activation(env, &frame, values, localCount, maxScope);
    CallStackNode node;
    bool debugging = core->keepsCallStacks();
    // Comes after the registers are filled and the activation exists, because debugEnter is given
    // the addresses of both. node and activation have to stay alive until debugExit.
    if (debugging)
        debugEnter(env, &node, values, &activation.exceptionPosition);

    const uint8_t* codeStart = signature->codeStart();
    CatchTable* handlers = method->catchTable();
    Atom result;
    // Without handlers nothing can be caught here, so no exception frame is set up and an
    // exception passes straight to the caller.
    if (!handlers) {
        result = activation.run(codeStart, 0, undefinedAtom, false);
    } else {
        int32_t start = 0;
        Atom thrown = undefinedAtom;
        bool resumeCatch = false;
        // One pass is one call of run. An exception thrown inside a handler comes back to this
        // loop and is looked up again from its own position, so nested and repeated catches need
        // no recursion.
        for (;;) {
            // A new exception frame is needed for each pass: a normal return closes it with
            // endTryFrame, a throw moves it on with beginCatchFrame.
            ExceptionFrame catchPoint(core);
            try {
                result = activation.run(codeStart, start, thrown, resumeCatch);
                catchPoint.endTryFrame();
                break;
            } catch (Exception*) {
                catchPoint.beginCatchFrame();
                Exception* exception = core->currentException();
                // The handler is used without a null test, so findExceptionHandler has to leave by
                // an exception of its own when no handler covers the position.
                const CatchTableHandler* handler
                    = core->findExceptionHandler(method, activation.exceptionPosition, exception);
                start = handler->target;
                thrown = exception->atom();
                resumeCatch = true;
                // The scope stack starts empty in a handler. The entries have to be cleared before
                // scopeDepth becomes 0, since the loop uses it as its limit. The registers keep
                // their values.
                for (int32_t i = 0; i < activation.scopeDepth; ++i)
                    values[localCount + i] = nullObjectAtom;
                activation.scopeDepth = 0;
                activation.withBase = -1;
            }
        }
    }

    if (debugging)
        debugExit(env, &node);
    // A null return type means any value, and the result then goes back unchanged. Otherwise the
    // coercion can throw, and no handler of this method would catch that, because the loop above
    // has ended.
    if (Traits* type = signature->returnType())
        result = env->toplevel()->coerce(result, type);
    if (tracing) {
        std::string line = "exit ";
        appendStringText(line, method->getMethodName());
        platformPrint((line + "\n").c_str());
    }
    return result;
}

} // namespace mvmplus
