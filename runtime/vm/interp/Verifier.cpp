/*
 * Checks a method body by running it over types instead of values, tracking the registers, scope
 * stack and operand stack in one FrameState. verify reads the body header and the exception table,
 * then makes two passes through the shared verifyRun and verifyInstruction pair. The checking pass
 * merges the state at each branch, fall-through and handler edge into the block that starts there,
 * and reruns blocks until no state changes. The emitting pass then walks the settled blocks in
 * code order and is the one whose instructions reach the caller's writer. A broken rule goes
 * through fail, which ends the verification by throwing.
 */
#include "runtime/vm/interp/Verifier.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/AbcBytes.h"
#include "runtime/vm/base/Opcode.h"
#include "runtime/vm/base/VerboseSwitches.h"
#include "runtime/vm/core/BuiltinTraits.h"
#include "runtime/vm/core/CatchTable.h"
#include "runtime/vm/core/DeclaringScopeStage.h"
#include "runtime/vm/core/DiagnosticText.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/InstructionText.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VmError.h"
#include "runtime/vm/exec/ExecutionManager.h"

#include <algorithm>
#include <cstdio>

namespace mvmplus {

namespace {

// Thirty set bits. verifyRun refuses larger operands in the shapes it tests, so the later casts to
// int32_t stay non-negative and small sums such as the argument count plus two cannot overflow.
constexpr uint32_t kMaxU30 = 0x3fffffff;
const std::string kSeparator(36, '-');

// Keys for Verifier::builtin. kAnyType has no case there and so yields a null Traits pointer,
// which is how the untyped "any" is written throughout.
enum BuiltinIndex {
    kAnyType,
    kIntType,
    kUintType,
    kNumberType,
    kBooleanType,
    kStringType,
    kNamespaceType,
    kObjectType,
    kArrayType,
    kFunctionType,
    kNullType,
    kVoidType,
    kClassType,
};

// The any type is a null pointer and does not count as numeric, so callers may pass a frame
// value's type without testing it.
bool isNumeric(const Traits* traits)
{
    if (!traits)
        return false;
    BuiltinType type = traits->builtinType();
    return type == BuiltinType::Int || type == BuiltinType::Uint || type == BuiltinType::Number;
}

// Types whose values are never null (their merge with the null type gives any).
bool isPrimitiveOrObject(const Traits* traits)
{
    // Reads through traits at once, so callers must have ruled out the any type (null) beforehand,
    // as mergeTypes and the astype case do.
    switch (traits->builtinType()) {
    case BuiltinType::Boolean:
    case BuiltinType::Int:
    case BuiltinType::Uint:
    case BuiltinType::Number:
    case BuiltinType::Object:
    case BuiltinType::Void:
        return true;
    default:
        return false;
    }
}

// Two values of a state that merge into one slot of a block.
FrameValue mergeValues(MvmCore* core, const FrameValue& a, const FrameValue& b)
{
    FrameValue merged;
    merged.traits = Verifier::mergeTypes(core, a.traits, b.traits);
    // One path that may carry null is enough to lose the guarantee for the merged slot.
    merged.notNull = a.notNull && b.notNull;
    // Taking one side's flag is enough because mergeInto has already refused a pair whose with
    // flags differ.
    merged.isWith = a.isWith;
    return merged;
}

// The stage that gives the classes and function closures a body makes their declaring scopes, and
// its activation type the method's scope shape.
class DeclaringScopeWriter final : public CodeWriter {
public:
    DeclaringScopeWriter(CodeWriter* next, Toplevel* toplevel, MethodInfo* method)
        : CodeWriter(next)
        , m_stage(toplevel, method)
        , m_toplevel(toplevel)
        , m_method(method)
    {
    }

    // The scope work comes before the call is passed on, so the next writer sees the instruction
    // after the stage has handled its class or function. The operand indexes the pool without a
    // check here: this writer runs in the emitting pass, and the checking pass has by then refused
    // indices out of range.
    void writeOp(const FrameState& state, int32_t position, uint8_t opcode, uint32_t operand) override
    {
        if (opcode == OP_newclass || opcode == OP_newfunction)
            scopeStack(state);
        PoolObject* pool = m_method->pool();
        if (opcode == OP_newclass)
            m_stage.newClass(m_scopes.data(), static_cast<uint32_t>(state.scopeDepth), pool->getClassTraits(operand));
        else if (opcode == OP_newfunction)
            m_stage.newFunction(m_scopes.data(), static_cast<uint32_t>(state.scopeDepth), pool->getMethodInfo(operand));
        else if (opcode == OP_newactivation)
            newActivation();
        CodeWriter::writeOp(state, position, opcode, operand);
    }

private:
    // Copies the types and with flags of the local scope stack, outermost first, into the form the
    // stage takes.
    void scopeStack(const FrameState& state)
    {
        // The extra element keeps the vector non-empty, so data() points at a real element even at
        // scope depth 0. The true depth is passed to the stage separately.
        m_scopes.resize(static_cast<size_t>(state.scopeDepth) + 1);
        for (int32_t i = 0; i < state.scopeDepth; ++i)
            m_scopes[static_cast<size_t>(i)] = { state.scope(i).traits, state.scope(i).isWith };
    }
    // Acts once per activation type: if its declaring scope is already set, a further
    // newactivation changes nothing. An initialiser may pass verification without a declaring
    // scope, and then there is no chain to extend.
    void newActivation()
    {
        Traits* activation = m_method->activationTraits();
        if (!activation || activation->declaringScope())
            return;
        const ScopeTypeChain* scope = m_method->declaringScope();
        if (!scope)
            return;
        // The same shape object is stored on both the activation type and the method, so the two
        // agree by identity.
        const ScopeTypeChain* shape = ScopeTypeChain::redeclare(scope, m_toplevel->core()->gc(), activation);
        activation->setDeclaringScope(shape);
        m_method->setActivationScope(shape);
    }

    DeclaringScopeStage m_stage;
    Toplevel* m_toplevel;
    MethodInfo* m_method;
    // Scratch space that is refilled for each newclass or newfunction and reused between them to
    // spare allocations.
    std::vector<ScopeValueType> m_scopes;
};

// Verify-all's link: queues the types and functions a body makes.
class QueueingWriter final : public CodeWriter {
public:
    QueueingWriter(CodeWriter* next, ExecutionManager* manager, MethodInfo* method)
        : CodeWriter(next)
        , m_manager(manager)
        , m_method(method)
    {
    }

    // In the emitting pass this link stands behind DeclaringScopeWriter, so a class or function is
    // queued after the declaring-scope stage has been given it.
    void writeOp(const FrameState& state, int32_t position, uint8_t opcode, uint32_t operand) override
    {
        PoolObject* pool = m_method->pool();
        if (opcode == OP_newactivation) {
            m_manager->queueTraits(m_method->activationTraits());
        } else if (opcode == OP_newclass) {
            // One newclass brings two types to queue, the traits of the class object and the
            // traits of its instances.
            Traits* classTraits = pool->getClassTraits(operand);
            m_manager->queueTraits(classTraits);
            m_manager->queueTraits(classTraits->instanceTraits());
        } else if (opcode == OP_newfunction) {
            MethodInfo* function = pool->getMethodInfo(operand);
            m_manager->queueMethod(function);
        }
        CodeWriter::writeOp(state, position, opcode, operand);
    }

private:
    ExecutionManager* m_manager;
    MethodInfo* m_method;
};

} // namespace

// Finds the narrowest type that covers both sides, with null standing for any. If B and C both
// extend A, merging B with C gives A; merging the null type with a class gives that class.
// Repeated merges can only widen a slot, which is what lets the checking pass come to an end.
Traits* Verifier::mergeTypes(MvmCore* core, Traits* a, Traits* b)
{
    if (a == b)
        return a;
    // Any absorbs whatever it meets. This must come before the null type tests, since
    // isPrimitiveOrObject cannot take a null pointer.
    if (!a || !b)
        return nullptr;
    Traits* nullTraits = core->builtinTraits().nullTraits;
    if (a == nullTraits && !isPrimitiveOrObject(b))
        return b;
    if (b == nullTraits && !isPrimitiveOrObject(a))
        return a;
    // Going up from a and comparing against the whole base chain of b makes the first match the
    // nearest common base. Just the base links are followed, so no shared type found there means
    // any.
    for (Traits* x = a; x; x = x->base()) {
        for (Traits* y = b; y; y = y->base()) {
            if (x == y)
                return x;
        }
    }
    return nullptr;
}

// secondTry marks the traced rerun started by fail. It turns the trace on whatever the switches
// say, and it keeps that rerun from starting another.
Verifier::Verifier(MethodInfo* method, MethodSignature* signature, Toplevel* toplevel, PoolEnv* abcEnv, bool secondTry)
    : m_method(method)
    , m_signature(signature)
    , m_pool(method->pool())
    , m_toplevel(toplevel)
    , m_abcEnv(abcEnv)
    , m_core(toplevel->core())
    , m_verbose(secondTry || m_core->isVerbose(kVerboseVerify, method))
    , m_secondTry(secondTry)
{
}

Verifier::~Verifier() = default;

// Maps a BuiltinIndex to the core's type object. kAnyType falls to the default and gives null, so
// the result can go straight into a frame value.
Traits* Verifier::builtin(int which) const
{
    BuiltinTraits& traits = m_core->builtinTraits();
    switch (which) {
    case kIntType:
        return traits.intTraits;
    case kUintType:
        return traits.uintTraits;
    case kNumberType:
        return traits.numberTraits;
    case kBooleanType:
        return traits.booleanTraits;
    case kStringType:
        return traits.stringTraits;
    case kNamespaceType:
        return traits.namespaceTraits;
    case kObjectType:
        return traits.objectTraits;
    case kArrayType:
        return traits.arrayTraits;
    case kFunctionType:
        return traits.functionTraits;
    case kNullType:
        return traits.nullTraits;
    case kVoidType:
        return traits.voidTraits;
    case kClassType:
        return traits.classTraits;
    default:
        return nullptr;
    }
}

std::string Verifier::methodName()
{
    std::string name;
    appendStringText(name, m_method->getMethodName());
    return name;
}

// The text has been built by the time the switch is tested here, so callers that format whole
// frame states test m_verbose themselves first.
void Verifier::print(const std::string& text)
{
    if (m_verbose)
        platformPrint(text.c_str());
}

// Does not return. Callers lean on that: globalScopeType has no return after its last fail, and
// the code following a failed check may assume that the check held.
void Verifier::fail(int32_t id, std::string first, std::string second, std::string third)
{
    if (!m_verbose && !m_secondTry) {
        // The same verification again with the trace on, so that the console shows the failing path.
        try {
            // A fresh verifier starts over with its own state. Whatever it throws is swallowed
            // below, so the error that leaves this method is the first one, with its own
            // arguments.
            Verifier second(m_method, m_signature, m_toplevel, m_abcEnv, true);
            CodeWriter nothing;
            second.verify(&nothing);
        } catch (...) {
        }
    }
    m_toplevel->throwVerifyError(id, std::move(first), std::move(second), std::move(third));
}

// ---- the exception table ----

void Verifier::parseExceptionTable()
{
    // The exception table follows the last byte of code directly, so this relies on the code
    // length having been read already.
    const uint8_t* p = m_codeStart + m_codeLength;
    uint32_t count = readU30(p);
    if (count > 214748365u)
        fail(kErrorIllegalExceptionHandlerRange);
    m_handlers.clear();
    // The bounds start inverted. With no handlers, no position is both at or above the code length
    // and below 0, so verifyRun does not look for catch edges at all.
    m_lowestFrom = m_codeLength;
    m_highestTo = 0;
    // A pool version with 46 in the upper half and 15 in the lower has no name index in its
    // handler entries. Reading one there would shift each field that follows.
    bool hasNames = !(m_pool->version() == ((46u << 16) | 15u));
    // The handlers go into the table as they are read: the table (kept by this verifier, which lives
    // on the machine stack) is what keeps the new catch-scope types alive.
    m_catchTable = count ? CatchTable::create(m_core->gc(), static_cast<int32_t>(count)) : nullptr;
    BuiltinTraits& builtins = m_core->builtinTraits();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t from = readU30(p);
        uint32_t to = readU30(p);
        uint32_t target = readU30(p);
        const uint8_t* typePosition = p;
        uint32_t typeIndex = readU30(p);
        uint32_t nameIndex = hasNames ? readU30(p) : 0;
        // Type index 0 is not looked up and leaves the type null, so the thrown value enters the
        // handler as any.
        Traits* type = typeIndex ? m_pool->resolveTypeName(typeIndex, m_toplevel) : nullptr;
        // A handler without a variable name gets plain Object as its catch scope type, and
        // newcatch pushes that type.
        Traits* catchScope = builtins.objectTraits;
        std::string nameText = "(none)";
        if (nameIndex) {
            if (nameIndex >= m_pool->multinameCount())
                fail(kErrorCorruptAbcData);
            const Multiname* name = m_pool->precomputedMultiname(nameIndex);
            // The catch type is built from one name and one namespace, so a name with run-time
            // parts, a namespace set, an attribute or a missing name cannot describe the variable.
            if (!name || !name->isQualified() || name->isRuntimeName() || name->isRuntimeNamespace()
                || name->isAttribute() || name->isNamespaceSet() || !name->name())
                fail(kErrorCorruptAbcData);
            catchScope = Traits::newCatchTraits(m_toplevel, m_pool, typePosition, name->name(), name->getNamespace(0));
            nameText.clear();
            appendStringText(nameText, name->name());
        }
        // The range is half open and the target may not lie before its end. In 20 bytes of code,
        // from 2 to 8 with target 8 passes, while target 20 fails. The chained test also bounds
        // the three values by the code length, so the casts below keep them exact. An empty range,
        // from equal to to, is accepted and covers nothing.
        if (!(from <= to && to <= target && target < static_cast<uint32_t>(m_codeLength)))
            fail(kErrorIllegalExceptionHandlerRange);
        // These keep the span around the handler ranges as a cheap first test. Ranges 4 to 10 and
        // 20 to 30 give 4 to 30; catchEdges then compares the position with each handler.
        m_lowestFrom = std::min(m_lowestFrom, static_cast<int32_t>(from));
        m_highestTo = std::max(m_highestTo, static_cast<int32_t>(to));
        // The verifier's own list serves catchEdges and newcatch, while the same entry in
        // m_catchTable is what the method keeps afterwards.
        m_handlers.push_back(
            { type, catchScope, static_cast<int32_t>(target), static_cast<int32_t>(from), static_cast<int32_t>(to) });
        m_catchTable->setHandler(static_cast<int32_t>(i), type, catchScope, static_cast<int32_t>(target),
            static_cast<int32_t>(from), static_cast<int32_t>(to));
        if (m_verbose) {
            print(std::string(12, ' ') + "exception[" + std::to_string(i) + "] from=" + std::to_string(from)
                + " to=" + std::to_string(to) + " target=" + std::to_string(target) + " type=" + frameTypeName(type)
                + " name=" + nameText + "\n");
        }
    }
    // Clearing the field matters if the method already holds a table, since a body without
    // handlers must not keep one.
    if (m_handlers.empty()) {
        m_method->setCatchTable(nullptr);
        return;
    }
    // The table is attached after the last entry has been accepted, so a failure while reading
    // leaves the method's earlier table in place. The collector is told about the method before
    // the method gets the new pointer.
    m_core->gc()->writeBarrier(m_method);
    m_method->setCatchTable(m_catchTable);
}

// ---- entry ----

void Verifier::buildEntryState(FrameState& state)
{
    // Starts from a fresh state, so registers past the parameters keep the default value of
    // FrameValue and both stacks are empty.
    state = FrameState(m_registerCount, m_maxScope, m_maxStack);
    int32_t params = m_signature->paramCount();
    // Register 0 holds the receiver, so a method with 2 parameters needs at least 3 registers. The
    // test must come before the writes below, which index the registers directly.
    if (m_registerCount < params + 1)
        fail(kErrorCorruptAbcData);
    state.reg(0) = { m_signature->paramType(0), true, false };
    for (int32_t i = 1; i <= params; ++i) {
        Traits* type = m_signature->paramType(i);
        // A numeric parameter cannot hold null; one of another type may be null on entry, whatever
        // its declared type.
        state.reg(i) = { type, type && isNumeric(type), false };
    }
    // The rest or arguments array takes the register after the last parameter. With 2 parameters
    // it sits in register 3, so 4 registers are needed.
    if (m_method->hasFlag(MethodInfo::kNeedRest | MethodInfo::kNeedArguments)) {
        if (m_registerCount < params + 2)
            fail(kErrorCorruptAbcData);
        state.reg(params + 1) = { builtin(kArrayType), true, false };
    }
}

// The order of the steps is fixed: the header gives the sizes of the frame, the exception table
// must be known before the first run looks for catch edges, and the emitting pass needs the blocks
// and final states left by the checking pass.
void Verifier::verify(CodeWriter* writer)
{
    const uint8_t* body = m_method->bodyPosition();
    if (!body)
        fail(kErrorMethodNotImplemented, methodName());
    // Without a declaring scope the types of the outer scopes are unknown, so name lookup could
    // not be typed. An initialiser of its declaring traits may go on without one.
    if (!m_method->isInitializerOfDeclaringTraits() && !m_method->declaringScope())
        fail(kErrorVerifyUnreferencedMethod);
    print("\ntypecheck " + methodName() + "\n");

    const uint8_t* p = body;
    // Each read moves p, so the fields must be taken in this order: stack limit, register count,
    // initial scope depth, scope limit, code length. The code begins where p then stands.
    m_maxStack = static_cast<int32_t>(readU30(p));
    m_registerCount = static_cast<int32_t>(readU30(p));
    int32_t initScope = static_cast<int32_t>(readU30(p));
    int32_t maxScope = static_cast<int32_t>(readU30(p));
    // The limit in the body counts the outer scopes too, while the frame holds the local ones
    // alone. An initial depth of 3 and a limit of 5 leave room for 2; a limit below the initial
    // depth leaves 0.
    m_maxScope = std::max(0, maxScope - initScope);
    m_codeLength = static_cast<int32_t>(readU30(p));
    m_codeStart = p;
    // One flag per byte offset, set by verifyRun when it decodes an instruction there. mergeInto
    // uses it to judge backward branches.
    m_instructionStarts.assign(static_cast<size_t>(m_codeLength) + 1, false);

    parseExceptionTable();

    // The checking pass, to a fixpoint over the blocks.
    CodeWriter nothing;
    // Blocks may run several times before their states settle, so this pass writes to a writer
    // with no links behind it and the caller's writer sees none of the repeats.
    m_writer = &nothing;
    m_pass = 0;
    m_state = std::make_unique<FrameState>(m_registerCount, m_maxScope, m_maxStack);
    buildEntryState(*m_state);
    if (!m_method->isInitializerOfDeclaringTraits() && !m_method->declaringScope())
        fail(kErrorVerifyWithUnknownScope, methodName());
    if (m_verbose) {
        std::string outer = "  outer-scope = ";
        const ScopeTypeChain* scope = m_method->declaringScope();
        if (!scope) {
            outer += "null";
        } else {
            outer += "[";
            for (int32_t i = 0; i < scope->heldCount(); ++i) {
                if (i)
                    outer += " ";
                Traits* t = scope->entryTraits(i);
                outer += t ? frameTypeName(t) + "!" : "*!";
            }
            outer += "]";
        }
        print(outer + "\n");
        char label[32];
        // The empty string is padded to 23 columns to line up with the block labels. The bracket
        // printed here replaces the first character of the formatted state, which substr(1) drops.
        std::snprintf(label, sizeof(label), "%-23s[", "");
        print(std::string(label) + m_state->format().substr(1) + "\n");
    }
    m_writer->prologue(*m_state, this);
    // A label at offset 0 makes the entry a block from the outset, so a loop back to it merges
    // with the entry state. Otherwise the first run starts from m_state directly, with no block
    // for it.
    if (m_codeLength > 0 && m_codeStart[0] == OP_label)
        mergeInto(0, *m_state, false, false);
    else
        verifyRun(0, false);
    // The list is ordered by position, so the lowest queued block runs first. It empties in the
    // end because merging into an existing block changes it just by widening a type, dropping a
    // not-null mark or setting a flag, and each of those can happen a limited number of times.
    while (!m_workList.empty()) {
        FrameState* block = m_workList.begin()->second;
        m_workList.erase(m_workList.begin());
        // Cleared before the run so that a loop inside the block can queue the block again when it
        // merges back into it.
        block->queued = false;
        // The run works on a copy. The block itself must keep the state at its first instruction,
        // as later merges and the emitting pass start from that.
        m_state->copyFrom(*block);
        if (m_verbose) {
            char label[32];
            std::snprintf(label, sizeof(label), "%-23s", ("B" + std::to_string(block->position) + ":").c_str());
            print(std::string(label) + block->format() + "\n");
        }
        m_writer->blockStart(*m_state);
        verifyRun(block->position, false);
    }
    m_writer->epilogue(*m_state);

    // The emitting pass, in code order, over the final states.
    print("\nverify " + methodName() + "\n");
    // Stands in front of the caller's writer, so declaring scopes are dealt with before that
    // writer sees the instruction.
    DeclaringScopeWriter stage(writer, m_toplevel, m_method);
    m_writer = &stage;
    m_pass = 1;
    // The checking pass left m_state at the end of whichever block ran last, so the entry state
    // has to be built again.
    buildEntryState(*m_state);
    m_writer->prologue(*m_state, this);
    int32_t runEnd = 0;
    // If offset 0 is a block, the loop below handles it with its merged state; running it here too
    // would emit it twice.
    if (!isBlockStart(0)) {
        verifyRun(0, true);
        runEnd = m_state->position;
    }
    for (auto& [position, block] : m_blocks) {
        // A run stops at the next block that begins on one of its instructions. A block at 10
        // after a run that ended at 12 therefore starts inside an instruction, which means that
        // some branch aimed between two instructions. Positions between runEnd and a later block
        // were not reached and are skipped.
        if (position < runEnd)
            fail(kErrorInvalidBranchTarget);
        m_state->copyFrom(*block);
        m_writer->blockStart(*m_state);
        verifyRun(position, true);
        runEnd = m_state->position;
    }
    m_writer->epilogue(*m_state);
    // The stage is a local object, so the member must not go on pointing at it after verify
    // returns.
    m_writer = nullptr;
}

// ---- merging ----

void Verifier::mergeInto(int32_t target, const FrameState& state, bool backward, bool catchEdge)
{
    // state is the frame at the source of the edge, with its position set to that source. The edge
    // either creates the block at the target or widens the state already there, and the block is
    // queued if that changed it.
    if (target < 0 || target >= m_codeLength)
        fail(kErrorInvalidBranchTarget);
    // Code behind the branch has been decoded already, so a backward target must be a known
    // instruction start or a label. A bad forward target comes to light later, when the runs reach
    // it or the emitting pass compares positions.
    if (backward && !m_instructionStarts[static_cast<size_t>(target)] && m_codeStart[target] != OP_label)
        fail(kErrorInvalidBranchTarget);
    auto found = m_blocks.find(target);
    bool changed = false;
    FrameState* block;
    if (found == m_blocks.end()) {
        if (!backward) {
            // A block between here and the target has had its run cut by the new one.
            auto cut = m_blocks.upper_bound(state.position);
            // With the branch at 10, a block at 25 and a new target at 40, block 25 may earlier
            // have run straight through 40. Queued again, it stops at 40 and merges its own state
            // there.
            if (cut != m_blocks.end() && cut->first < target && !cut->second->queued) {
                print(kSeparator + "\nRE-QUEUE B" + std::to_string(cut->first) + ":\n");
                cut->second->queued = true;
                m_workList[cut->first] = cut->second.get();
            }
        }
        auto created = std::make_unique<FrameState>(m_registerCount, m_maxScope, m_maxStack);
        created->copyFrom(state);
        // The copied state still carries the position of the branch, so it is replaced with the
        // block's own.
        created->position = target;
        block = created.get();
        m_blocks[target] = std::move(created);
        if (m_verbose)
            print(kSeparator + "\nMERGE FIRST B" + std::to_string(target) + ": " + block->format() + "\n" + kSeparator
                + "\n");
        changed = true;
    } else {
        block = found->second.get();
        // Slots are merged by position, so both stacks must have the same depth on each path into
        // a block. A loop that leaves one more operand per turn is refused here.
        if (block->stackDepth != state.stackDepth)
            fail(kErrorStackDepthUnbalanced, std::to_string(state.stackDepth), std::to_string(block->stackDepth));
        if (block->scopeDepth != state.scopeDepth)
            fail(kErrorScopeDepthUnbalanced, std::to_string(state.scopeDepth), std::to_string(block->scopeDepth));
        if (m_verbose) {
            print(kSeparator + "\nMERGE CURRENT " + std::to_string(state.position) + ": " + state.format() + "\n");
            print("MERGE TARGET B" + std::to_string(target) + ": " + block->format() + "\n");
        }
        // One index runs over the whole frame: registers first, then scopes, then operands. With 4
        // registers and room for 3 scopes, scope 1 is value 5 and operand 0 is value 7.
        auto mergeOne = [&](int32_t index) {
            const FrameValue& incoming = state.value(index);
            FrameValue& existing = block->value(index);
            // A with scope is searched differently from an ordinary one, so a slot cannot be one
            // on one path and the other on another.
            if (incoming.isWith != existing.isWith)
                fail(kErrorTypesCannotBeReconciled, frameValueText(incoming), frameValueText(existing));
            FrameValue merged = mergeValues(m_core, existing, incoming);
            // Only a real difference counts as a change; marking equal states as changed would
            // keep loops queued forever.
            if (!(merged == existing)) {
                existing = merged;
                changed = true;
            }
        };
        for (int32_t i = 0; i < m_registerCount; ++i)
            mergeOne(i);
        for (int32_t i = 0; i < state.scopeDepth; ++i)
            mergeOne(m_registerCount + i);
        for (int32_t i = 0; i < state.stackDepth; ++i)
            mergeOne(m_registerCount + m_maxScope + i);
        if (m_verbose)
            print("AFTER MERGE B" + std::to_string(target) + ": " + block->format() + "\n" + kSeparator + "\n");
    }
    // A newly set flag counts as a change even when the types agree, so the block is queued once
    // more with it.
    if (backward && !block->branchTarget) {
        block->branchTarget = true;
        changed = true;
    }
    if (catchEdge && !block->catchTarget) {
        block->catchTarget = true;
        changed = true;
    }
    // A block already waiting needs no second entry, since its state is read when it is taken off
    // the list and includes this merge by then.
    if (changed && !block->queued) {
        block->queued = true;
        m_workList[target] = block;
    }
}

// The checking pass merges the current state into the target. The emitting pass just confirms that
// the target became a block, as the states must no longer move. A branch to its own position
// counts as backward.
void Verifier::branchTo(int32_t pc, int32_t target, bool emitting)
{
    if (emitting) {
        if (target < 0 || target >= m_codeLength || !isBlockStart(target))
            fail(kErrorInvalidBranchTarget);
        return;
    }
    m_state->position = pc;
    mergeInto(target, *m_state, target <= pc, false);
}

// Merges the current registers into each handler whose range covers pc, with from included and to
// excluded. It runs before the instruction takes effect, so the handler sees the registers as they
// were when the instruction began. The operands and local scopes of the throwing code are not
// carried over.
void Verifier::catchEdges(int32_t pc)
{
    for (const Handler& handler : m_handlers) {
        if (pc < handler.from || pc >= handler.to)
            continue;
        // The handler starts with the thrown value as its only operand.
        if (m_maxStack < 1)
            fail(kErrorStackOverflow);
        FrameState catchState(m_registerCount, m_maxScope, m_maxStack);
        for (int32_t i = 0; i < m_registerCount; ++i)
            catchState.reg(i) = m_state->reg(i);
        catchState.stackDepth = 1;
        // The thrown value has the handler's declared type, or any if there is none, and is not
        // assumed to be non-null.
        catchState.stack(0) = { handler.type, false, false };
        catchState.position = pc;
        mergeInto(handler.target, catchState, handler.target <= pc, true);
        m_hasCatchEdges = true;
    }
}

// ---- stack effects ----

FrameValue Verifier::pop()
{
    if (m_state->stackDepth < 1)
        fail(kErrorStackUnderflow);
    FrameValue value = m_state->peek();
    --m_state->stackDepth;
    return value;
}

void Verifier::popN(int32_t count)
{
    // A negative count would raise the depth, so it is refused along with an underflow.
    if (count < 0 || m_state->stackDepth < count)
        fail(kErrorStackUnderflow);
    m_state->stackDepth -= count;
}

// A number cannot be null, so callers need not say so. The any type stays nullable unless the
// caller passes notNull.
void Verifier::push(Traits* traits, bool notNull) { push(FrameValue { traits, notNull || isNumeric(traits), false }); }

// Both overloads end here, so the overflow test and the rules for with and Boolean values hold for
// each push.
void Verifier::push(const FrameValue& value)
{
    if (m_state->stackDepth >= m_maxStack)
        fail(kErrorStackOverflow);
    FrameValue pushed = value;
    // The with flag belongs to an entry of the scope stack. A scope object read back as an operand
    // is an ordinary value.
    pushed.isWith = false;
    if (pushed.traits && pushed.traits->builtinType() == BuiltinType::Boolean)
        pushed.notNull = true;
    m_state->stack(m_state->stackDepth++) = pushed;
}

void Verifier::checkRegister(uint32_t index)
{
    if (index >= static_cast<uint32_t>(m_registerCount))
        fail(kErrorInvalidRegister, std::to_string(index));
}

// The reference points into the current state, so an instruction can retype the register by
// assigning to it.
FrameValue& Verifier::reg(uint32_t index)
{
    checkRegister(index);
    return m_state->reg(static_cast<int32_t>(index));
}

// Compares the count as unsigned before it is cast and added to. It covers the arguments alone;
// the receiver and name parts are left to popN.
void Verifier::checkArgCount(uint32_t argc)
{
    if (argc > static_cast<uint32_t>(m_state->stackDepth))
        fail(kErrorStackUnderflow);
}

// With 3 parameters of which 1 is optional, 2 or 3 arguments pass, and 4 pass only if the callee
// takes extra ones. The receiver is not counted. The signature is resolved first because its
// counts are read here and callstatic goes on to read the return type.
MethodSignature* Verifier::checkCalleeArgCount(MethodInfo* callee, uint32_t argc)
{
    callee->resolveSignature(m_toplevel);
    MethodSignature* signature = callee->getMethodSignature();
    int32_t required = signature->paramCount() - signature->optionalCount();
    // The wider signed type holds each uint32_t count exactly, so a huge count cannot turn
    // negative and slip under the limit.
    int64_t given = argc;
    if (given < required || (given > signature->paramCount() && !signature->takesExtraArguments())) {
        std::string name;
        appendStringText(name, callee->getMethodName());
        fail(kErrorArgumentCountMismatch, name, std::to_string(required), std::to_string(argc));
    }
    return signature;
}

// Checks that a property write which reaches a setter fits that setter's parameter count of one.
// When the receiver is untyped or the binding leads to no known setter, nothing is checked and the
// write is left to run time.
void Verifier::checkSetterCall(const FrameValue& receiver, const Multiname* name)
{
    Traits* traits = receiver.traits;
    if (!traits || name->isAttribute())
        return;
    Binding binding = m_toplevel->getBinding(traits, name);
    if (bindingKind(binding) != kBindSet && bindingKind(binding) != kBindGetSet)
        return;
    // The setter takes the dispatch id after the getter's.
    TraitsBindings* bindings = laidOutBindings(traits);
    uint32_t id = bindingIndex(binding) + 1;
    // For a getter at dispatch id 4 the setter is 5, so the incremented id needs its own range
    // test.
    if (!bindings || id >= bindings->methodCount())
        return;
    if (MethodInfo* setter = bindings->method(id))
        checkCalleeArgCount(setter, 1);
}

// Entry 0 is not a usable constant here. With a count of 5, indices 1 to 4 pass.
void Verifier::checkPoolIndex(uint32_t index, uint32_t count)
{
    if (index == 0 || index >= count)
        fail(kErrorCpoolIndexOutOfRange, std::to_string(index), std::to_string(count));
}

// Besides the name, tells how many of its parts come from the operand stack: 0, 1 or 2. Callers
// must pop that many in addition to the operands of the instruction itself.
const Multiname* Verifier::multiname(uint32_t index, int32_t& runtimeParts)
{
    checkPoolIndex(index, m_pool->multinameCount());
    const Multiname* name = m_pool->precomputedMultiname(index);
    if (!name)
        fail(kErrorCpoolIndexOutOfRange, std::to_string(index), std::to_string(m_pool->multinameCount()));
    runtimeParts = (name->isRuntimeName() ? 1 : 0) + (name->isRuntimeNamespace() ? 1 : 0);
    return name;
}

Traits* Verifier::resolveType(uint32_t index)
{
    // Unlike checkPoolIndex, this lets index 0 through to resolveTypeName.
    if (index >= m_pool->multinameCount())
        fail(kErrorCpoolIndexOutOfRange, std::to_string(index), std::to_string(m_pool->multinameCount()));
    return m_pool->resolveTypeName(index, m_toplevel, true);
}

void Verifier::requireType(const FrameValue& value, Traits* type)
{
    // Demands the very same type, not a subtype. An any value is refused where int is required,
    // even if it would hold an int at run time.
    if (value.traits != type)
        fail(kErrorIllegalOperandType, frameTypeName(value.traits), frameTypeName(type));
}

Traits* Verifier::slotType(Traits* traits, uint32_t slot)
{
    // Early-bound slot access needs a type of this pool that inherits no slots from another pool.
    for (Traits* t = traits; t; t = t->base()) {
        if (t->pool() != m_pool) {
            TraitsBindings* b = t->getTraitsBindings();
            if (b && b->slotCount())
                fail(kErrorIllegalEarlyBinding, frameTypeName(traits));
        }
    }
    // Also catches an untyped receiver, for which the loop above does not run at all.
    if (!traits || traits->pool() != m_pool)
        fail(kErrorIllegalEarlyBinding, frameTypeName(traits));
    traits->resolveBindings(m_toplevel);
    TraitsBindings* bindings = laidOutBindings(traits);
    uint32_t count = bindings ? bindings->slotCount() : 0;
    // Slot ids in the code count from 1 and the table from 0, so with 3 slots the ids 1 to 3 pass
    // and id 3 reads entry 2. Bindings that are not laid out count as having no slots.
    if (slot < 1 || slot > count)
        fail(kErrorSlotOutOfRange, std::to_string(slot), std::to_string(count), frameTypeName(traits));
    return bindings->slot(slot - 1).type;
}

// Follows the scopes from the innermost local one outwards, then the captured ones, then the
// defining script. Object stands for a holder that cannot be named before run time.
FrameValue Verifier::findPropertyType(const Multiname* name, bool runtimeParts)
{
    const FrameValue object { builtin(kObjectType), true };
    if (runtimeParts)
        return object;
    auto binds = [&](Traits* traits) { return traits && m_toplevel->getBinding(traits, name) != kBindNone; };
    for (int32_t i = m_state->scopeDepth - 1; i >= 0; --i) {
        FrameValue entry = m_state->scope(i);
        // Whether the object of a with scope has the name depends on the object met at run time,
        // so the search cannot go past it and settles for Object.
        if (entry.isWith)
            return object;
        if (binds(entry.traits)) {
            entry.isWith = false;
            return entry;
        }
    }
    if (const ScopeTypeChain* outer = m_method->declaringScope()) {
        for (int32_t i = outer->heldCount() - 1; i >= 0; --i) {
            if (outer->isWithEntry(i))
                return object;
            if (binds(outer->entryTraits(i)))
                return { outer->entryTraits(i), true };
        }
    }
    return definingScriptType(name);
}

FrameValue Verifier::definingScriptType(const Multiname* name)
{
    MethodInfo* script = m_core->domainMgr()->findScript(m_pool, *name);
    // The marker for an ambiguous name is compared by identity before the pointer is used as a
    // method. With no single script to name, the result falls back to Object.
    if (script && script != DomainMgr::ambiguousScript() && script->declaringTraits())
        return { script->declaringTraits(), true };
    return { builtin(kObjectType), true };
}

// Resolves the signatures first and then gives the bindings only if their arrays exist, so callers
// can index slots and methods once the result is not null.
TraitsBindings* Verifier::laidOutBindings(Traits* traits)
{
    traits->resolveSignatures(m_toplevel);
    TraitsBindings* bindings = traits->getTraitsBindings();
    return bindings && bindings->hasArrays() ? bindings : nullptr;
}

// Types a read through a slot or a getter. Null means any and is the answer for an untyped
// receiver, a name with run-time parts, an attribute, a method binding or a name that is not
// found. notNull comes back false on each path, since a slot or getter may yield null.
Traits* Verifier::readType(const FrameValue& receiver, const Multiname* name, bool& notNull)
{
    notNull = false;
    Traits* traits = receiver.traits;
    if (!traits || name->isRuntimeName() || name->isRuntimeNamespace() || name->isAttribute())
        return nullptr;
    Binding binding = m_toplevel->getBinding(traits, name);
    if (isSlotBinding(binding)) {
        TraitsBindings* bindings = laidOutBindings(traits);
        if (!bindings || bindingIndex(binding) >= bindings->slotCount())
            return nullptr;
        // A binding's index counts from 0, unlike the slot ids that slotType takes from the code.
        return bindings->slot(bindingIndex(binding)).type;
    }
    if (bindingKind(binding) == kBindGet || bindingKind(binding) == kBindGetSet) {
        TraitsBindings* bindings = laidOutBindings(traits);
        if (!bindings || bindingIndex(binding) >= bindings->methodCount())
            return nullptr;
        MethodInfo* getter = bindings->method(bindingIndex(binding));
        if (!getter)
            return nullptr;
        // The getter's return type can be read only once its signature has been resolved.
        getter->resolveSignature(m_toplevel);
        return getter->getMethodSignature()->returnType();
    }
    return nullptr;
}

// Counts the captured scopes alone. A declaring shape may record further entries, but those are
// types required of scopes pushed later, as pushscope checks.
int32_t Verifier::outerScopeSize() const
{
    const ScopeTypeChain* scope = m_method->declaringScope();
    return scope ? scope->heldCount() : 0;
}

// The index must be below outerScopeSize, which also ensures that there is a declaring scope to
// read from.
Traits* Verifier::outerScopeType(int32_t index) const { return m_method->declaringScope()->entryTraits(index); }

// The global object is the outermost scope: the first captured one or, if none was captured, the
// first one pushed by this body.
Traits* Verifier::globalScopeType()
{
    if (outerScopeSize() > 0)
        return outerScopeType(0);
    if (m_state->scopeDepth > 0)
        return m_state->scope(0).traits;
    fail(kErrorScopeObjectIndexOutOfBounds, "0");
}

// ---- the main loop ----

void Verifier::verifyRun(int32_t start, bool emitting)
{
    // Verifies instructions in sequence from start until one ends the run, another block begins or
    // a label is met. It leaves m_state->position just past the last instruction, and verify reads
    // that as the end of the run.
    std::span<const uint8_t> code(m_codeStart, static_cast<size_t>(m_codeLength));
    int32_t pc = start;
    for (;;) {
        if (pc >= m_codeLength)
            fail(kErrorFallOffMethodEnd);
        m_state->position = pc;
        m_writer->instructionVerified(*m_state, pc);
        uint8_t opcode = m_codeStart[pc];
        const OpcodeInfo& info = opcodeInfo(opcode);
        if (info.shape == OperandShape::Illegal)
            fail(kErrorIllegalOpcode, methodName(), std::to_string(opcode), std::to_string(pc));
        // Falling into another block is an edge like a branch, so the checking pass merges the
        // state there, creating the block if a label has none yet. The position start is exempt,
        // or a block would stop before its first instruction.
        if (pc != start && (isBlockStart(pc) || opcode == OP_label)) {
            if (!emitting)
                mergeInto(pc, *m_state, false, false);
            return;
        }
        // A handler can be entered only where something throws, so registers are merged at such
        // instructions and once at the start of a run. The emitting pass skips this, as the states
        // are final.
        if (!emitting && pc >= m_lowestFrom && pc < m_highestTo && (info.canThrow || pc == start))
            catchEdges(pc);
        DecodedInstruction instruction = readInstruction(code, static_cast<size_t>(pc));
        if (instruction.status == DecodedInstruction::Status::PastEnd)
            fail(kErrorLastInstructionPastCodeEnd);
        if (info.shape == OperandShape::U30 || info.shape == OperandShape::U30U30) {
            for (int i = 0; i < instruction.operandCount; ++i) {
                // The encoding can carry more than 30 bits, so the value read has to be tested
                // separately.
                if (instruction.operands[i] > kMaxU30)
                    fail(kErrorCorruptAbcData);
            }
        }
        if (info.shape == OperandShape::LookupSwitch && instruction.operands[1] > kMaxU30)
            fail(kErrorCorruptAbcData);
        if (info.shape == OperandShape::Debug
            && (instruction.operands[1] > kMaxU30 || instruction.operands[3] > kMaxU30))
            fail(kErrorCorruptAbcData);
        // Set only after the instruction has decoded in full, so a backward branch may rely on the
        // mark.
        m_instructionStarts[static_cast<size_t>(pc)] = true;
        if (m_verbose) {
            std::string text = "  " + std::to_string(pc) + ":";
            formatOpcode(text, code, static_cast<size_t>(pc), m_pool);
            print(text + "\n");
        }
        bool endsRun = false;
        verifyInstruction(pc, instruction, emitting, endsRun);
        pc += static_cast<int32_t>(instruction.length);
        m_state->position = pc;
        if (endsRun)
            return;
    }
}

// Each case pops what the instruction takes, checks its operands and pushes the type of its
// result. a and b are the first two operands; branch offsets are held as unsigned values and cast
// back to signed. The same checks run in both passes.
void Verifier::verifyInstruction(int32_t pc, const DecodedInstruction& instruction, bool emitting, bool& endsRun)
{
    FrameState& s = *m_state;
    uint8_t op = instruction.opcode;
    uint32_t a = instruction.operands[0];
    uint32_t b = instruction.operands[1];
    // Plain branches count from the end of the instruction. A 4-byte jump at 10 with offset -8
    // goes to 14 - 8 = 6, which branchTo treats as backward.
    int32_t next = pc + static_cast<int32_t>(instruction.length);
    int32_t rt = 0;
    // The writer sees the instruction with the state before its effects.
    m_writer->writeOp(s, pc, op, a);

    switch (op) {
    case OP_bkpt:
    case OP_nop:
    case OP_label:
    case OP_timestamp:
    case OP_bkptline:
    case OP_debugline:
    case OP_coerce_a:
        // coerce_a forgets the type but not the fact that the value is non-null.
        if (op == OP_coerce_a) {
            FrameValue v = pop();
            push(FrameValue { nullptr, v.notNull, false });
        }
        break;
    case OP_debug:
        checkPoolIndex(b, m_pool->stringCount());
        break;
    case OP_debugfile:
        checkPoolIndex(a, m_pool->stringCount());
        break;
    case OP_throw:
        pop();
        endsRun = true;
        break;
    case OP_getsuper:
    case OP_setsuper: {
        const Multiname* name = multiname(a, rt);
        if (name->isAttribute())
            fail(kErrorIllegalOpcodeMultiname, std::to_string(a), std::to_string(op));
        if (!m_method->declaringTraits() || !m_method->declaringTraits()->base())
            fail(kErrorIllegalSuperExpression, methodName());
        if (op == OP_setsuper)
            pop();
        // Pops the receiver and the run-time name parts under it all at once; for setsuper the
        // value on top has gone already.
        popN(rt + 1);
        if (op == OP_getsuper)
            push(nullptr);
        break;
    }
    case OP_dxns:
    case OP_dxnslate:
        if (!m_method->hasFlag(MethodInfo::kSetsDxns))
            fail(kErrorCannotSetDefaultXmlNamespace, methodName());
        if (op == OP_dxns)
            checkPoolIndex(a, m_pool->stringCount());
        else
            pop();
        break;
    case OP_kill:
        reg(a) = {};
        break;
    case OP_ifnlt:
    case OP_ifnle:
    case OP_ifngt:
    case OP_ifnge:
    case OP_ifeq:
    case OP_ifne:
    case OP_iflt:
    case OP_ifle:
    case OP_ifgt:
    case OP_ifge:
    case OP_ifstricteq:
    case OP_ifstrictne:
        popN(2);
        branchTo(pc, next + static_cast<int32_t>(a), emitting);
        break;
    case OP_iftrue:
    case OP_iffalse:
        pop();
        branchTo(pc, next + static_cast<int32_t>(a), emitting);
        break;
    case OP_jump:
        branchTo(pc, next + static_cast<int32_t>(a), emitting);
        endsRun = true;
        break;
    case OP_lookupswitch: {
        FrameValue index = pop();
        requireType(index, builtin(kIntType));
        // Switch offsets count from the start of the instruction, not from its end as in the other
        // branches.
        branchTo(pc, pc + static_cast<int32_t>(a), emitting);
        // The case offsets lie behind the opcode byte, the 3-byte default offset and the case
        // count, which readU30 steps over.
        const uint8_t* cases = m_codeStart + pc + 1 + 3;
        const uint8_t* p = cases;
        readU30(p);
        // The operand is the highest case number, so b = 2 means three offsets.
        for (uint32_t i = 0; i <= b; ++i, p += 3) {
            int32_t offset = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
            // Extends the sign of a 24-bit offset. The bytes F0 FF FF give 0xFFFFF0, and the two
            // shifts turn that into -16.
            offset = (offset << 8) >> 8;
            branchTo(pc, pc + offset, emitting);
        }
        endsRun = true;
        break;
    }
    case OP_pushwith:
    case OP_pushscope: {
        FrameValue v = pop();
        if (s.scopeDepth >= m_maxScope)
            fail(kErrorScopeStackOverflow);
        // Where the declaring scope shape records entries beyond the captured ones (the class or
        // instance a class's methods run in), a pushed scope must be of that type.
        const ScopeTypeChain* declared = m_method->declaringScope();
        // With 2 captured scopes and 3 recorded entries, the first pushscope must match entry 2,
        // while the next (2 + 1 = 3) is free. An untyped value does not satisfy a recorded type.
        if (op == OP_pushscope && declared && declared->heldCount() + s.scopeDepth < declared->entryCount()) {
            Traits* required = declared->entryTraits(declared->heldCount() + s.scopeDepth);
            if (required && (!v.traits || !v.traits->isSubtypeOf(required)))
                fail(kErrorIllegalOperandType, frameTypeName(v.traits), frameTypeName(required));
        }
        v.isWith = op == OP_pushwith;
        // withBase holds the depth of the outermost open with scope, so nested ones leave it
        // alone. Pushed at depth 2 it becomes 2, and popscope resets it to -1 when the depth falls
        // back to 2.
        if (op == OP_pushwith && s.withBase < 0)
            s.withBase = s.scopeDepth;
        s.scope(s.scopeDepth++) = v;
        break;
    }
    case OP_popscope:
        if (s.scopeDepth <= 0)
            fail(kErrorScopeStackUnderflow);
        --s.scopeDepth;
        if (s.withBase == s.scopeDepth)
            s.withBase = -1;
        break;
    case OP_nextname:
    case OP_nextvalue:
    case OP_hasnext: {
        FrameValue index = pop();
        requireType(index, builtin(kIntType));
        pop();
        push(op == OP_hasnext ? builtin(kIntType) : nullptr);
        break;
    }
    case OP_hasnext2:
        checkRegister(a);
        checkRegister(b);
        // The object in a and the index in b need separate registers. The index must already be
        // int and stays so, while the object register becomes untyped.
        if (a == b)
            fail(kErrorHasNext2SameRegisters);
        requireType(reg(b), builtin(kIntType));
        reg(a) = {};
        push(builtin(kBooleanType));
        break;
    case OP_pushnull:
        push(builtin(kNullType));
        break;
    case OP_pushundefined:
        push(builtin(kVoidType));
        break;
    case OP_pushbyte:
    case OP_pushshort:
        push(builtin(kIntType));
        break;
    case OP_pushtrue:
    case OP_pushfalse:
        push(builtin(kBooleanType));
        break;
    case OP_pushnan:
        push(builtin(kNumberType));
        break;
    case OP_pop:
        pop();
        break;
    case OP_dup: {
        FrameValue v = pop();
        push(v);
        push(v);
        break;
    }
    case OP_swap: {
        FrameValue x = pop();
        FrameValue y = pop();
        push(x);
        push(y);
        break;
    }
    case OP_pushstring:
        checkPoolIndex(a, m_pool->stringCount());
        push(builtin(kStringType), true);
        break;
    case OP_pushint:
        checkPoolIndex(a, m_pool->intCount());
        push(builtin(kIntType));
        break;
    case OP_pushuint:
        checkPoolIndex(a, m_pool->uintCount());
        push(builtin(kUintType));
        break;
    case OP_pushdouble:
        checkPoolIndex(a, m_pool->doubleCount());
        push(builtin(kNumberType));
        break;
    case OP_pushnamespace:
        checkPoolIndex(a, m_pool->namespaceCount());
        push(builtin(kNamespaceType), true);
        break;
    case OP_li8:
    case OP_li16:
    case OP_li32:
        pop();
        push(builtin(kIntType));
        break;
    case OP_lf32:
    case OP_lf64:
        pop();
        push(builtin(kNumberType));
        break;
    case OP_si8:
    case OP_si16:
    case OP_si32:
    case OP_sf32:
    case OP_sf64:
        popN(2);
        break;
    case OP_sxi1:
    case OP_sxi8:
    case OP_sxi16:
    case OP_bitnot:
    case OP_negate_i:
    case OP_increment_i:
    case OP_decrement_i:
    case OP_convert_i:
    case OP_coerce_i:
        pop();
        push(builtin(kIntType));
        break;
    case OP_newfunction:
        if (a >= m_pool->methodCount())
            fail(kErrorMethodInfoOutOfRange, std::to_string(a), std::to_string(m_pool->methodCount()));
        push(builtin(kFunctionType), true);
        break;
    case OP_call:
        checkArgCount(a);
        // Takes the arguments plus the function and the receiver.
        popN(static_cast<int32_t>(a) + 2);
        push(nullptr);
        break;
    case OP_construct:
        checkArgCount(a);
        popN(static_cast<int32_t>(a) + 1);
        push(nullptr, true);
        break;
    case OP_callmethod: {
        // No callmethod is accepted by this verifier; the checks only decide which error is
        // reported.
        if (a == 0)
            fail(kErrorDispIdZero);
        checkArgCount(b);
        if (s.stackDepth < static_cast<int32_t>(b) + 1)
            fail(kErrorStackUnderflow);
        FrameValue receiver = s.peek(static_cast<int32_t>(b));
        if (receiver.traits)
            fail(kErrorIllegalEarlyBinding, frameTypeName(receiver.traits));
        fail(kErrorCorruptAbcData);
    }
    case OP_callstatic: {
        if (a >= m_pool->methodCount())
            fail(kErrorMethodInfoOutOfRange, std::to_string(a), std::to_string(m_pool->methodCount()));
        MethodInfo* callee = m_pool->getMethodInfo(a);
        // A function that belongs to no type has no receiver type to be called on directly by its
        // method index.
        if (!callee->declaringTraits())
            fail(kErrorCallUnboundFunction, std::to_string(a), methodName());
        MethodSignature* signature = checkCalleeArgCount(callee, b);
        int32_t argc = static_cast<int32_t>(b);
        checkArgCount(b);
        popN(argc + 1);
        push(signature->returnType());
        break;
    }
    case OP_callsuper:
    case OP_callsupervoid: {
        const Multiname* name = multiname(a, rt);
        if (op == OP_callsupervoid && name->isAttribute())
            fail(kErrorIllegalOpcodeMultiname, std::to_string(a), std::to_string(op));
        if (!m_method->declaringTraits() || !m_method->declaringTraits()->base())
            fail(kErrorIllegalSuperExpression, methodName());
        checkArgCount(b);
        popN(static_cast<int32_t>(b) + rt + 1);
        if (op == OP_callsuper)
            push(nullptr);
        break;
    }
    case OP_returnvoid:
        endsRun = true;
        break;
    case OP_returnvalue:
        pop();
        endsRun = true;
        break;
    case OP_constructsuper:
        if (!m_method->declaringTraits() || !m_method->declaringTraits()->base())
            fail(kErrorIllegalSuperExpression, methodName());
        // If the base class has an initialiser, the argument count is held against it now instead
        // of when the call runs.
        if (MethodInfo* baseInit = m_method->declaringTraits()->base()->init())
            checkCalleeArgCount(baseInit, a);
        checkArgCount(a);
        popN(static_cast<int32_t>(a) + 1);
        break;
    case OP_constructprop:
    case OP_callproperty:
    case OP_callproplex:
    case OP_callpropvoid: {
        multiname(a, rt);
        checkArgCount(b);
        // Two arguments and one run-time name part make 2 + 1 + 1 = 4 operands, the last being the
        // receiver.
        popN(static_cast<int32_t>(b) + rt + 1);
        if (op == OP_constructprop)
            push(nullptr, true);
        else if (op != OP_callpropvoid)
            push(nullptr);
        break;
    }
    case OP_applytype:
        checkArgCount(a);
        popN(static_cast<int32_t>(a) + 1);
        push(nullptr, true);
        break;
    case OP_newobject:
        checkArgCount(a);
        // checkArgCount has bounded a by the stack depth, so doubling it cannot overflow.
        if (s.stackDepth < 2 * static_cast<int32_t>(a))
            fail(kErrorStackUnderflow);
        for (uint32_t i = 0; i < a; ++i) {
            // The value lies on top of its name. The value may be of whatever type, but the name
            // must be typed exactly String.
            pop();
            requireType(pop(), builtin(kStringType));
        }
        push(builtin(kObjectType), true);
        break;
    case OP_newarray:
        checkArgCount(a);
        popN(static_cast<int32_t>(a));
        push(builtin(kArrayType), true);
        break;
    case OP_newactivation:
        if (!m_method->needsActivation())
            fail(kErrorNewActivationWithoutFlag);
        push(m_method->activationTraits(), true);
        break;
    case OP_newclass: {
        if (a >= m_pool->classCount())
            fail(kErrorClassInfoOutOfRange, std::to_string(a), std::to_string(m_pool->classCount()));
        pop();
        push(m_pool->getClassTraits(a), true);
        break;
    }
    case OP_getdescendants:
        multiname(a, rt);
        popN(rt + 1);
        push(nullptr);
        break;
    case OP_newcatch:
        // The operand picks an entry of the exception table, whose scope type parseExceptionTable
        // has prepared.
        if (a >= m_handlers.size())
            fail(kErrorNewActivationWithoutFlag);
        push(m_handlers[a].catchScope, true);
        break;
    case OP_findpropstrict:
    case OP_findproperty:
    case OP_getlex: {
        const Multiname* name = multiname(a, rt);
        if (op == OP_getlex && rt)
            fail(kErrorIllegalOpcodeMultiname, std::to_string(a), std::to_string(op));
        // With neither local nor captured scopes there is nothing to search.
        if (s.scopeDepth + outerScopeSize() == 0)
            fail(kErrorFindPropertyWithoutScope);
        popN(rt);
        FrameValue scope = findPropertyType(name, rt != 0);
        // getlex finds the holder and reads the property in one step, so the type of the property
        // is pushed instead of the type of the holder.
        if (op == OP_getlex) {
            bool notNull = false;
            Traits* type = readType(scope, name, notNull);
            push(type, notNull);
        } else {
            push(scope);
        }
        break;
    }
    case OP_finddef: {
        const Multiname* name = multiname(a, rt);
        if (rt || name->isAttribute())
            fail(kErrorIllegalOpcodeMultiname, std::to_string(a), std::to_string(op));
        push(definingScriptType(name));
        break;
    }
    case OP_setproperty:
    case OP_initproperty: {
        const Multiname* name = multiname(a, rt);
        // Looks at the receiver under the value before either is popped. Run-time name parts would
        // lie between the two, so such names are not checked, and the depth must be tested first.
        if (op == OP_setproperty && !rt && s.stackDepth >= 2)
            checkSetterCall(s.peek(1), name);
        pop();
        popN(rt + 1);
        break;
    }
    case OP_getproperty: {
        const Multiname* name = multiname(a, rt);
        popN(rt);
        FrameValue receiver = pop();
        bool notNull = false;
        Traits* type = rt ? nullptr : readType(receiver, name, notNull);
        push(type, notNull);
        break;
    }
    case OP_deleteproperty:
        multiname(a, rt);
        popN(rt + 1);
        push(builtin(kBooleanType));
        break;
    case OP_getlocal:
        push(reg(a));
        break;
    case OP_setlocal:
        // In an assignment pop runs before reg, so this separate check makes a bad register index
        // the error reported ahead of an empty stack.
        checkRegister(a);
        reg(a) = pop();
        break;
    case OP_getlocal0:
    case OP_getlocal1:
    case OP_getlocal2:
    case OP_getlocal3:
        // The four opcodes are numbered in a row, so the distance from the first is the register
        // index.
        push(reg(op - OP_getlocal0));
        break;
    case OP_setlocal0:
    case OP_setlocal1:
    case OP_setlocal2:
    case OP_setlocal3:
        checkRegister(op - OP_setlocal0);
        reg(op - OP_setlocal0) = pop();
        break;
    case OP_getglobalscope: {
        Traits* type = globalScopeType();
        push(type, true);
        break;
    }
    case OP_getscopeobject:
        if (a >= static_cast<uint32_t>(s.scopeDepth))
            fail(kErrorScopeObjectIndexOutOfBounds, std::to_string(a));
        push(s.scope(static_cast<int32_t>(a)));
        break;
    case OP_getouterscope:
        if (a >= static_cast<uint32_t>(outerScopeSize()))
            fail(kErrorScopeObjectIndexOutOfBounds, std::to_string(a));
        push(outerScopeType(static_cast<int32_t>(a)), true);
        break;
    case OP_getslot: {
        FrameValue receiver = pop();
        push(slotType(receiver.traits, a));
        break;
    }
    case OP_setslot: {
        pop();
        FrameValue receiver = pop();
        slotType(receiver.traits, a);
        break;
    }
    case OP_getglobalslot:
    case OP_setglobalslot: {
        if (outerScopeSize() == 0 && s.scopeDepth == 0)
            fail(kErrorGlobalSlotWithoutGlobalScope);
        Traits* global = globalScopeType();
        if (op == OP_setglobalslot) {
            pop();
            slotType(global, a);
        } else {
            push(slotType(global, a));
        }
        break;
    }
    case OP_convert_s:
    case OP_esc_xelem:
    case OP_esc_xattr:
    case OP_typeof:
        pop();
        push(builtin(kStringType), true);
        break;
    case OP_coerce_s: {
        FrameValue v = pop();
        // Unlike convert_s, this may leave null as it is, so the result is non-null only if the
        // operand was.
        push(builtin(kStringType), v.notNull);
        break;
    }
    case OP_convert_u:
    case OP_coerce_u:
    case OP_urshift:
        // urshift shares this case but takes two operands, so the extra one is popped here.
        if (op == OP_urshift)
            pop();
        pop();
        push(builtin(kUintType));
        break;
    case OP_convert_d:
    case OP_coerce_d:
    case OP_negate:
    case OP_increment:
    case OP_decrement:
        pop();
        push(builtin(kNumberType));
        break;
    case OP_convert_b:
    case OP_coerce_b:
    case OP_not:
        pop();
        push(builtin(kBooleanType));
        break;
    case OP_convert_o:
    case OP_checkfilter: {
        FrameValue v = pop();
        // The type is kept; past this instruction the value is known not to be null.
        v.notNull = true;
        push(v);
        break;
    }
    case OP_coerce_o: {
        FrameValue v = pop();
        push(builtin(kObjectType), v.notNull);
        break;
    }
    case OP_coerce: {
        Traits* type = resolveType(a);
        FrameValue v = pop();
        push(type, v.notNull);
        break;
    }
    case OP_astype: {
        Traits* type = resolveType(a);
        FrameValue v = pop();
        if (v.traits && type && v.traits->isSubtypeOf(type))
            push(v);
        else if (type && (isPrimitiveOrObject(type)))
            push(builtin(kObjectType));
        else
            push(type);
        break;
    }
    case OP_astypelate:
        popN(2);
        push(nullptr);
        break;
    case OP_inclocal:
    case OP_declocal:
        reg(a) = { builtin(kNumberType), true, false };
        break;
    case OP_inclocal_i:
    case OP_declocal_i:
        reg(a) = { builtin(kIntType), true, false };
        break;
    case OP_add: {
        FrameValue y = pop();
        FrameValue x = pop();
        Traits* string = builtin(kStringType);
        // One operand known to be a non-null String makes the result a String. A String that may
        // be null proves nothing, since null plus a number is not text, and the result is then
        // Object.
        if ((x.traits == string && x.notNull) || (y.traits == string && y.notNull))
            push(string, true);
        else if (isNumeric(x.traits) && isNumeric(y.traits))
            push(builtin(kNumberType));
        else
            push(builtin(kObjectType), true);
        break;
    }
    case OP_subtract:
    case OP_multiply:
    case OP_divide:
    case OP_modulo:
        popN(2);
        push(builtin(kNumberType));
        break;
    case OP_lshift:
    case OP_rshift:
    case OP_bitand:
    case OP_bitor:
    case OP_bitxor:
    case OP_add_i:
    case OP_subtract_i:
    case OP_multiply_i:
        popN(2);
        push(builtin(kIntType));
        break;
    case OP_equals:
    case OP_strictequals:
    case OP_lessthan:
    case OP_lessequals:
    case OP_greaterthan:
    case OP_greaterequals:
    case OP_instanceof:
    case OP_istypelate:
    case OP_in:
        popN(2);
        push(builtin(kBooleanType));
        break;
    case OP_istype:
        // The type itself is not needed; resolving it makes a bad index fail during verification.
        resolveType(a);
        pop();
        push(builtin(kBooleanType));
        break;
    default:
        // Codes the opcode table names but refuses (the signed loads, the global finds, restarg).
        fail(kErrorIllegalOpcode, methodName(), std::to_string(op), std::to_string(pc));
    }
}

// ---- the execution manager's verification ----

void verifyForInterpreter(MethodInfo* method, Toplevel* toplevel, PoolEnv* abcEnv, ExecutionManager* queue)
{
    // Ends the chain, so QueueingWriter has something to pass its calls to. Without a queue it is
    // the whole chain and verification has no output beyond its checks and what it records on the
    // method and its types.
    CodeWriter last;
    std::unique_ptr<QueueingWriter> queueing;
    CodeWriter* chain = &last;
    if (queue) {
        queueing = std::make_unique<QueueingWriter>(&last, queue, method);
        chain = queueing.get();
    }
    // The signature is taken as it stands, so the caller must have resolved it beforehand.
    Verifier verifier(method, method->getMethodSignature(), toplevel, abcEnv, false);
    try {
        verifier.verify(chain);
    } catch (...) {
        // The writers get the chance to release what they hold before the error travels on to the
        // caller unchanged.
        chain->cleanup();
        throw;
    }
}

} // namespace mvmplus
