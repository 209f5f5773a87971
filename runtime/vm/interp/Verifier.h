#pragma once

#include "runtime/vm/interp/FrameState.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace mvmplus {

class CatchTable;
class ExecutionManager;
class MethodInfo;
class MethodSignature;
class MvmCore;
class PoolEnv;
class PoolObject;
class Toplevel;
class Traits;
class TraitsBindings;
class Verifier;

// A link of the chain the verifier passes each verified instruction to, with its frame state (the
// state before the instruction). Each link forwards what it does not handle to the next one; the
// last link does nothing.
class CodeWriter {
public:
    explicit CodeWriter(CodeWriter* next = nullptr)
        : m_next(next)
    {
    }
    virtual ~CodeWriter() = default;

    virtual void prologue(const FrameState& state, Verifier* verifier)
    {
        if (m_next)
            m_next->prologue(state, verifier);
    }
    virtual void blockStart(const FrameState& state)
    {
        if (m_next)
            m_next->blockStart(state);
    }
    // Called before each instruction is checked.
    virtual void instructionVerified(const FrameState& state, int32_t position)
    {
        if (m_next)
            m_next->instructionVerified(state, position);
    }
    // An instruction with its first operand (a pool, method or class index), after its checks.
    virtual void writeOp(const FrameState& state, int32_t position, uint8_t opcode, uint32_t operand)
    {
        if (m_next)
            m_next->writeOp(state, position, opcode, operand);
    }
    virtual void epilogue(const FrameState& state)
    {
        if (m_next)
            m_next->epilogue(state);
    }
    // After a failed verification.
    virtual void cleanup()
    {
        if (m_next)
            m_next->cleanup();
    }

private:
    CodeWriter* m_next;
};

// Proves that a method body keeps its operand stack, scope stack and registers within the limits of
// its header on every path, that every instruction is legal and complete, that branch and handler
// targets lie on instruction boundaries and that operand types suit their uses; raises VerifyError
// otherwise (after printing the verbose trace of the failing path on the console). A checking pass
// runs the body's blocks to a fixpoint of their frame states; an emitting pass then hands every
// instruction with its final state to the writer chain, in code order. Parses the exception table
// into the method's CatchTable on the way.
class Verifier {
public:
    Verifier(MethodInfo* method, MethodSignature* signature, Toplevel* toplevel, PoolEnv* abcEnv, bool secondTry);
    ~Verifier();
    Verifier(const Verifier&) = delete;
    Verifier& operator=(const Verifier&) = delete;

    void verify(CodeWriter* writer);

    int32_t blockCount() const { return static_cast<int32_t>(m_blocks.size()); }
    bool isBlockStart(int32_t position) const { return m_blocks.count(position) != 0; }
    bool hasCatchEdges() const { return m_hasCatchEdges; }

    // The type merge of two values' types: the nearest common base class (null: any type).
    static Traits* mergeTypes(MvmCore* core, Traits* a, Traits* b);

private:
    struct Handler {
        Traits* type;
        Traits* catchScope;
        int32_t target;
        int32_t from;
        int32_t to;
    };

    [[noreturn]] void fail(int32_t id, std::string first = {}, std::string second = {}, std::string third = {});
    void print(const std::string& text);
    std::string methodName();

    void parseExceptionTable();
    void buildEntryState(FrameState& state);
    void verifyRun(int32_t start, bool emitting);
    void verifyInstruction(int32_t pc, const struct DecodedInstruction& instruction, bool emitting, bool& endsRun);
    void mergeInto(int32_t target, const FrameState& state, bool backward, bool catchEdge);
    void branchTo(int32_t pc, int32_t target, bool emitting);
    void catchEdges(int32_t pc);

    // Operand stack and scope stack effects of the current state.
    FrameValue pop();
    void popN(int32_t count);
    void push(Traits* traits, bool notNull = false);
    void push(const FrameValue& value);
    void checkRegister(uint32_t index);
    FrameValue& reg(uint32_t index);
    void checkArgCount(uint32_t argc);
    // 1063 when a call with `argc` arguments does not fit the callee's signature (resolved here).
    MethodSignature* checkCalleeArgCount(MethodInfo* callee, uint32_t argc);
    // 1063 when setting the name on a receiver of known type calls a setter that does not take
    // exactly the one value.
    void checkSetterCall(const FrameValue& receiver, const class Multiname* name);
    // The multiname at a pool index (1032 when out of range); `runtimeParts` the values it pops.
    const class Multiname* multiname(uint32_t index, int32_t& runtimeParts);
    Traits* resolveType(uint32_t index);
    void checkPoolIndex(uint32_t index, uint32_t count);
    void requireType(const FrameValue& value, Traits* type);
    // The bindings of a receiver type with its slot and method arrays: the type is resolved first,
    // since an unresolved type's bindings carry the map and the counts only.
    TraitsBindings* laidOutBindings(Traits* traits);
    // The scope object a name without run-time parts is found on: the innermost local, then outer,
    // scope entry whose type binds it (a with scope ends the search), else the global object of
    // the script that defines it, else Object.
    FrameValue findPropertyType(const class Multiname* name, bool runtimeParts);
    // The global object type of the one script that defines the name, else Object.
    FrameValue definingScriptType(const class Multiname* name);
    // The type a value read through a name of a known receiver type has (null: any).
    Traits* readType(const FrameValue& receiver, const class Multiname* name, bool& notNull);
    Traits* slotType(Traits* traits, uint32_t slot);
    Traits* globalScopeType();
    int32_t outerScopeSize() const;
    Traits* outerScopeType(int32_t index) const;

    Traits* builtin(int which) const;

    const uint8_t* m_codeStart = nullptr;
    int32_t m_codeLength = 0;
    int32_t m_lowestFrom = 0;
    int32_t m_highestTo = 0;
    MethodInfo* m_method;
    MethodSignature* m_signature;
    PoolObject* m_pool;
    CodeWriter* m_writer = nullptr;
    Toplevel* m_toplevel;
    PoolEnv* m_abcEnv;
    std::map<int32_t, std::unique_ptr<FrameState>> m_blocks;
    std::map<int32_t, FrameState*> m_workList;
    std::unique_ptr<FrameState> m_state;
    std::vector<Handler> m_handlers;
    CatchTable* m_catchTable = nullptr;
    std::vector<bool> m_instructionStarts;
    int32_t m_pass = 0;
    bool m_hasCatchEdges = false;
    MvmCore* m_core;
    bool m_verbose;
    bool m_secondTry;
    int32_t m_registerCount = 0;
    int32_t m_maxScope = 0;
    int32_t m_maxStack = 0;
};

// The verification the execution manager runs for a method without native or compiled code: the
// writer chain (the declaring-scope stage, then the verify-all queueing link when `queue` is given)
// over a verifier for the method. Raises VerifyError.
void verifyForInterpreter(MethodInfo* method, Toplevel* toplevel, PoolEnv* abcEnv, ExecutionManager* queue);

} // namespace mvmplus
