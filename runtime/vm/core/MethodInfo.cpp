/*
 * Implements a method's record from parsing to calling: its implementation, the traits or scope it
 * is bound to, its signature and name, and the conversion of frame slots to and from atoms.
 * Construction notes only positions and flags; binding then sets the declaring scope, and
 * resolveSignature checks the signature. Binding comes first because the receiver type is taken
 * from the declaring traits. Signatures are held weakly and rebuilt from the ABC bytes on demand,
 * so facts found during the first build are kept in m_flags. The two scope words are plain
 * integers holding tagged pointers, which is why their stores issue write barriers by hand.
 */
#include "runtime/vm/core/MethodInfo.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/AbcBytes.h"
#include "runtime/vm/base/VerboseSwitches.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MethodDebugInfo.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/RandomEvictionCache.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mvmplus {

// Chooses where the implementation comes from: a native entry wins over a compiled binding, and
// without either the method has a body unless its ABC flags say native. A native method with no
// entry therefore ends with neither kImplementationGiven nor kHasBody.
MethodInfo::MethodInfo(PoolObject* pool, const uint8_t* position, int32_t methodId, uint8_t abcFlags,
    const NativeMethodEntry* native, const CompiledMethodBinding* compiled)
    : m_pool(pool)
    , m_abcPosition(position)
    , m_methodId(methodId)
    , m_flags(abcFlags)
{
    if (native) {
        m_handler = native->handler;
        m_handlerAdjustment = native->adjustment;
        m_thunkOrBody = reinterpret_cast<uintptr_t>(native->thunk);
        m_flags |= kImplementationGiven;
        m_flagsByte |= kNativeBound;
    } else if (compiled && compiled->function) {
        m_handler = compiled->function;
        m_thunkOrBody = reinterpret_cast<uintptr_t>(compiled->thunk);
        m_returnsDouble = compiled->returnsDouble;
        m_flags |= kImplementationGiven | kCompiled;
        m_flagsByte |= kNativeBound;
    } else if (!(abcFlags & kNative)) {
        m_flags |= kHasBody;
    }
    // getMethodSignature calls through m_signature without a null check, so every constructor has
    // to install a reference, even one with no target.
    m_signature = tbgc::GCObject::gcOf(this)->emptyWeakRef();
}

// A method with no ABC record. It starts out resolved, so resolveSignature returns at once and
// buildMethodSignature supplies the fixed signature without parameters. The id -1 keeps
// getMethodName from looking up a name in the pool.
MethodInfo::MethodInfo(PoolObject* pool, Traits* declaringTraits)
    : m_pool(pool)
    , m_abcPosition(nullptr)
    , m_methodId(-1)
    , m_flags(kHasBody | kResolved)
{
    m_signature = tbgc::GCObject::gcOf(this)->emptyWeakRef();
    storeTagged(m_declaringScope, declaringTraits);
    m_flags |= kBoundAsMethod;
    m_flagsByte |= kBoundOnce;
}

// A native method with no ABC record either, bound to its traits from the start; kBoundOnce makes
// makeIntoPrototypeFunction refuse it.
MethodInfo::MethodInfo(Traits* declaringTraits, int32_t methodId, const NativeMethodEntry& native)
    : m_handler(native.handler)
    , m_handlerAdjustment(native.adjustment)
    , m_pool(declaringTraits->pool())
    , m_abcPosition(nullptr)
    , m_methodId(methodId)
    , m_thunkOrBody(reinterpret_cast<uintptr_t>(native.thunk))
    , m_flags(kResolved | kNative | kBoundAsMethod)
    , m_flagsByte(kNativeBound | kBoundOnce)
{
    m_signature = tbgc::GCObject::gcOf(this)->emptyWeakRef();
    storeTagged(m_declaringScope, declaringTraits);
}

MethodInfo::~MethodInfo()
{
    m_signature = nullptr;
    m_declaringScope = m_activationScope = 0;
}

// Exactly traced: a new field is seen here.
static_assert(sizeof(MethodInfo) == 136,
    "a field added to MethodInfo must be marked by its gcTrace (the size here then follows)");

// Marks everything in a single call, so the cursor is not used.
bool MethodInfo::gcTrace(tbgc::GC* gc, size_t)
{
    constexpr uintptr_t kTagBits = 7;
    gc->markObject(m_pool);
    gc->markObject(m_name.get());
    gc->markObject(m_signature);
    gc->markObject(m_debugInfo.get());
    gc->markObject(m_catchTable.get());
    // The collector needs the object's address, so the tag is masked off; an unset word is passed
    // as null.
    gc->markObject(reinterpret_cast<const void*>(m_declaringScope & ~kTagBits));
    gc->markObject(reinterpret_cast<const void*>(m_activationScope & ~kTagBits));
    // A native's word is its adapter, which is code; a body position lies inside the pool's code.
    if (m_isBodyPosition)
        gc->markIfPointer(m_thunkOrBody, true);
    return false;
}

// The field is a plain integer with no smart pointer behind it. Without the barrier, an
// incremental mark that has already visited this method could miss the new target and free it.
void MethodInfo::storeTagged(uintptr_t& field, const void* value)
{
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    gc->writeBarrier(this);
    field = reinterpret_cast<uintptr_t>(value);
}

// The word is shared with the native thunk. The flag tells gcTrace that it now points into
// collected memory and must be marked.
void MethodInfo::setBodyPosition(const uint8_t* position)
{
    m_thunkOrBody = reinterpret_cast<uintptr_t>(position);
    m_isBodyPosition = true;
}

namespace {

// A declaring or activation scope word: a Traits, or a scope shape tagged with bit 0.
Traits* traitsOfScopeWord(uintptr_t word)
{
    // A chain at address 0x1000 is stored as 0x1001: bit 0 selects this branch and clearing it
    // restores the address. A zero word, meaning unbound, takes the other path and yields null.
    if (word & 1)
        return reinterpret_cast<const ScopeTypeChain*>(word & ~uintptr_t(1))->declaringTraits();
    return reinterpret_cast<Traits*>(word);
}

const ScopeTypeChain* chainOfScopeWord(uintptr_t word)
{
    return (word & 1) ? reinterpret_cast<const ScopeTypeChain*>(word & ~uintptr_t(1)) : nullptr;
}

} // namespace

Traits* MethodInfo::declaringTraits() const { return traitsOfScopeWord(m_declaringScope); }

// A prototype function carries its own chain in the word. A method bound to traits has none there
// and uses the scope of its traits; an unbound method gets null.
const ScopeTypeChain* MethodInfo::declaringScope() const
{
    if (const ScopeTypeChain* chain = chainOfScopeWord(m_declaringScope))
        return chain;
    Traits* traits = declaringTraits();
    return traits ? traits->declaringScope() : nullptr;
}

Traits* MethodInfo::activationTraits() const { return traitsOfScopeWord(m_activationScope); }

const ScopeTypeChain* MethodInfo::activationScope() const { return chainOfScopeWord(m_activationScope); }

void MethodInfo::setActivationTraits(Traits* traits) { storeTagged(m_activationScope, traits); }

// Replaces the bare Traits that setActivationTraits may have stored in the same word. Afterwards
// activationTraits goes through the chain, and activationScope stops returning null.
void MethodInfo::setActivationScope(const ScopeTypeChain* scope)
{
    tbgc::GCObject::gcOf(this)->writeBarrier(this);
    m_activationScope = reinterpret_cast<uintptr_t>(scope) | kScopeChainTag;
}

// The first binding wins: a second attempt returns false and leaves the declaring scope as it was.
// kBoundOnce is set even then, so a function that already had a scope can no longer go through
// makeIntoPrototypeFunction.
bool MethodInfo::makeMethodOf(Traits* traits)
{
    m_flagsByte |= kBoundOnce;
    if (m_declaringScope) {
        if (m_pool->core()->isVerbose(kVerboseParse)) {
            std::string line = "WARNING: method ";
            appendStringText(line, getMethodName());
            line += " was already bound to " + declaringTraits()->printName() + "\n";
            platformPrint(line.c_str());
        }
        return false;
    }
    storeTagged(m_declaringScope, traits);
    m_flags |= kBoundAsMethod;
    return true;
}

// The flag must be set before resolving, because buildMethodSignature reads it to relax the
// parameters and resolving happens just once. kBoundAsMethod stays clear, so the receiver is typed
// as Object. kBoundOnce is not set here: another call skips the resolving and replaces the scope.
void MethodInfo::makeIntoPrototypeFunction(Toplevel* toplevel, const ScopeTypeChain* scope)
{
    if (m_flagsByte & kBoundOnce)
        toplevel->throwVerifyError(kErrorCorruptAbcData);
    m_flags |= kPrototypeFunction;
    resolveSignature(toplevel);
    tbgc::GCObject::gcOf(this)->writeBarrier(this);
    m_declaringScope = reinterpret_cast<uintptr_t>(scope) | kScopeChainTag;
}

bool MethodInfo::isInitializerOfDeclaringTraits() const
{
    Traits* traits = declaringTraits();
    return traits && traits->init() == this;
}

// ---- signatures ----

MethodSignature* MethodSignature::create(tbgc::GC* gc, int32_t paramCount, bool withDefaults)
{
    // Types run from 0 (the receiver) to paramCount, and slot 0 lies within the object itself.
    // Three parameters with defaults thus need six extra words: three types and three defaults,
    // the latter reserved even if fewer are optional.
    size_t words = static_cast<size_t>(paramCount) * (withDefaults ? 2 : 1);
    void* memory = gc->alloc(sizeof(MethodSignature) + sizeof(uintptr_t) * words, tbgc::kGCContainsPointers);
    return ::new (memory) MethodSignature(paramCount);
}

void MethodSignature::setType(int32_t i, Traits* type)
{
    tbgc::gcStorePointer(tbgc::GCObject::gcOf(this), this, &m_types[i], type);
}

void MethodSignature::setDefault(int32_t i, Atom value)
{
    // Defaults come from the pool's constants (permanent strings, the pool's namespaces, double
    // boxes): stored without counting.
    tbgc::GCObject::gcOf(this)->writeBarrier(this);
    defaults()[i] = value;
}

namespace {

// Each argument takes one 8-byte slot whatever its type, so a receiver and two parameters give an
// argument area of 24 bytes.
int32_t argumentSlotSize(const Traits*) { return 8; }

} // namespace

// Reads the ABC record strictly in sequence, since each read moves the position: parameter count,
// return type, parameter types, name, flags, then optional values. It also updates m_flags. A null
// toplevel, as passed for a rebuild, skips the prototype function step, whose flags are already in
// place from resolving.
MethodSignature* MethodInfo::buildMethodSignature(Toplevel* toplevel)
{
    MvmCore* core = m_pool->core();
    tbgc::GC* gc = core->gc();
    Traits* receiver = hasFlag(kBoundAsMethod) ? declaringTraits() : core->builtinTraits().objectTraits;

    // Methods made without an ABC record take only a receiver and return void. The frame size 4 is
    // two stack slots plus one local, rounded up to even.
    if (!m_abcPosition) {
        MethodSignature* signature = MethodSignature::create(gc, 0, false);
        signature->m_returnType = core->builtinTraits().voidTraits;
        signature->setType(0, receiver);
        signature->m_maxStack = 2;
        signature->m_localCount = 1;
        signature->m_frameSize = 4;
        signature->m_argumentAreaSize = argumentSlotSize(receiver);
        return signature;
    }

    const uint8_t* position = m_abcPosition;
    int32_t paramCount = static_cast<int32_t>(readU30(position));
    Traits* returnType = m_pool->resolveTypeName(position, toplevel, true);
    std::vector<Traits*> types(static_cast<size_t>(paramCount) + 1);
    types[0] = receiver;
    int32_t untyped = 0;
    for (int32_t i = 1; i <= paramCount; ++i) {
        types[i] = m_pool->resolveTypeName(position, toplevel, false);
        if (!types[i])
            ++untyped;
    }
    skipU30(position); // name
    ++position; // flags

    // Also true with no parameters at all, as both counts are then 0.
    if (untyped == paramCount)
        m_flags |= kAllParamsUntyped;
    // Plain functions accept calls with any argument count: for function(a, b) called with one
    // argument, b becomes undefined. A typed parameter, a return type or declared defaults rule
    // out the optional treatment.
    if (toplevel && hasFlag(kPrototypeFunction)) {
        if (paramCount == 0)
            m_flags |= kIgnoreRest;
        else if (untyped == paramCount && !returnType && !hasFlag(kHasOptional))
            m_flags |= kAllOptional | kIgnoreRest | kHasOptional;
    }
    bool withDefaults = hasFlag(kHasOptional);
    MethodSignature* signature = MethodSignature::create(gc, paramCount, withDefaults);
    signature->m_returnType = returnType;
    signature->m_paramCount = paramCount;
    int32_t areaSize = 0;
    for (int32_t i = 0; i <= paramCount; ++i) {
        signature->setType(i, types[i]);
        areaSize += argumentSlotSize(types[i]);
    }
    signature->m_argumentAreaSize = areaSize;

    // Must be tested before withDefaults: kHasOptional was set above for these functions too, but
    // their record holds no option list to read.
    if (hasFlag(kAllOptional)) {
        signature->m_optionalCount = paramCount;
        for (int32_t i = 0; i < paramCount; ++i)
            signature->setDefault(i, undefinedAtom);
    } else if (withDefaults) {
        int32_t optionCount = static_cast<int32_t>(readU30(position));
        // The defaults area has paramCount slots, so a larger count from the bytes would write
        // past the allocation.
        if (optionCount > paramCount)
            optionCount = paramCount;
        signature->m_optionalCount = optionCount;
        // Optional values belong to the last parameters. With three parameters and two options,
        // first is 1, and the defaults are read for types[2] and types[3]; the extra 1 skips the
        // receiver.
        int32_t first = paramCount - optionCount;
        for (int32_t j = 0; j < optionCount; ++j) {
            uint32_t index = readU30(position);
            uint8_t kind = *position++;
            signature->setDefault(j, m_pool->getDefaultValue(toplevel, index, kind, types[first + j + 1]));
        }
    }

    signature->m_native = isNative();
    signature->m_takesExtraArguments = (m_flags & (kNeedArguments | kNeedRest)) || (m_flags & kIgnoreRest);
    // The body header is read field by field, which leaves the position on the first instruction
    // for m_codeStart. The scope depth counts only the scopes the body itself may push.
    if (!isNative() && bodyPosition()) {
        const uint8_t* body = bodyPosition();
        signature->m_maxStack = static_cast<int32_t>(readU30(body));
        signature->m_localCount = static_cast<int32_t>(readU30(body));
        int32_t initScope = static_cast<int32_t>(readU30(body));
        int32_t maxScope = static_cast<int32_t>(readU30(body));
        signature->m_scopeDepth = maxScope - initScope;
        skipU30(body); // code_length
        signature->m_codeStart = body;
    }
    // Summed in 64 bits so that the addition cannot overflow, then rounded up to even: 3 + 4 + 2 =
    // 9 becomes 10.
    int64_t frame = int64_t(signature->m_maxStack) + signature->m_localCount + signature->m_scopeDepth;
    signature->m_frameSize = static_cast<int32_t>((frame + 1) & ~int64_t(1));
    return signature;
}

void MethodInfo::resolveSignature(Toplevel* toplevel)
{
    if (hasFlag(kResolved))
        return;
    MethodSignature* signature = buildMethodSignature(toplevel);
    // Corrupt counts can come out negative after the casts. Throwing here leaves kResolved unset,
    // so a later call builds and checks again; without a toplevel no error is raised.
    if (!isNative() && (signature->frameSize() < 0 || signature->localCount() < 0 || signature->scopeDepth() < 0)) {
        if (toplevel)
            toplevel->throwVerifyError(kErrorCorruptAbcData);
    }
    Traits* receiver = signature->paramType(0);
    // Interface methods have nothing to run, so the body flag from construction is withdrawn.
    if (receiver && receiver->isInterface())
        m_flags &= ~kHasBody;
    m_flags |= kResolved;
    addToSignatureCache(signature);
}

// The signature may have been collected since the last call, in which case it is parsed again. A
// caller that keeps the pointer must keep it reachable.
MethodSignature* MethodInfo::getMethodSignature()
{
    if (MethodSignature* signature = m_signature->getAs<MethodSignature>())
        return signature;
    MethodSignature* signature = buildMethodSignature(nullptr);
    addToSignatureCache(signature);
    return signature;
}

void MethodInfo::addToSignatureCache(MethodSignature* signature)
{
    // Held weakly; the core's cache keeps the recently built ones alive.
    tbgc::gcStoreWeakRef(tbgc::GCObject::gcOf(this), this, &m_signature, signature);
    // Without a cache, the signature lives only as long as something else refers to it.
    if (RandomEvictionCache* cache = m_pool->core()->methodsCache())
        cache->add(signature);
}

// ---- names ----

namespace {

// The typed vector classes under the names their classes are defined with.
std::string internalVectorName(const std::string& name)
{
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        { "Vector.<Number>", "Vector$double" },
        { "Vector.<int>", "Vector$int" },
        { "Vector.<uint>", "Vector$uint" },
        { "Vector.<*>", "Vector$object" },
    };
    for (const auto& [shown, internal] : kNames) {
        if (name == shown)
            return std::string(internal);
    }
    return name;
}

} // namespace

// A preset m_name is returned as it is; a composed name is not stored, so each such call may make
// a new string. A getter x on Foo gives "Foo/get x", and method 12 with names turned off gives
// "MethodInfo-12".
String* MethodInfo::getMethodName()
{
    if (m_name)
        return m_name;
    MvmCore* core = m_pool->core();
    bool keepNames = core->config().keepMethodNames;
    String* own = keepNames && m_methodId >= 0 ? m_pool->getMethodName(static_cast<uint32_t>(m_methodId)) : nullptr;
    if (own && own->isEmpty())
        own = core->builtinString(kStrAnonymous);
    Traits* traits = keepNames ? declaringTraits() : nullptr;
    std::string text;
    if (traits) {
        text = traits->printName();
        if (core->config().internalVectorNames)
            text = internalVectorName(text);
        // Only class and script initialisers get a suffix; an initialiser of any other kind is
        // shown by the traits name alone.
        if (isInitializerOfDeclaringTraits()) {
            if (traits->posKind() == TraitsPosKind::Class)
                text += "cinit";
            else if (traits->posKind() == TraitsPosKind::Script)
                text += "$init";
        } else if (own) {
            text += hasFlag(kIsGetter) ? "/get " : hasFlag(kIsSetter) ? "/set " : "/";
            appendStringText(text, own);
        }
    } else if (own) {
        return own;
    } else {
        text = "MethodInfo-" + std::to_string(m_methodId);
    }
    return core->newStringUTF8(text.data(), static_cast<int32_t>(text.size()));
}

// ---- calls before the execution machinery has bound the method ----

Atom MethodInfo::invokeNotReady(MethodEnv* env, int32_t, Atom*)
{
    std::string name;
    appendStringText(name, env->method()->getMethodName());
    raisingToplevel(env->toplevel()).throwVerifyError(kErrorMethodNotImplemented, name);
}

uint64_t MethodInfo::enterNotReady(MethodEnv* env, int32_t argc, uint64_t*)
{
    // The error is raised before any argument is looked at, so null can stand in for argv.
    return invokeNotReady(env, argc, nullptr);
}

// ---- memory ----

uint64_t MethodInfo::bytesUsed()
{
    uint64_t bytes = tbgc::GC::blockSize(this);
    if (m_abcPosition) {
        const uint8_t* position = m_abcPosition;
        // The record begins with the parameter count, so 8 bytes per parameter can be added
        // without building a signature.
        bytes += uint64_t(8) * readU30(position);
    }
    if (m_debugInfo)
        bytes += m_debugInfo->size();
    return bytes;
}

// ---- the debugger's record ----

int32_t MethodInfo::firstLine() const { return m_debugInfo ? m_debugInfo->firstLine() : 0; }
// Without a debug record the numbers read as 0 and the setters below do nothing, so callers need
// not test for one.
int32_t MethodInfo::lastLine() const { return m_debugInfo ? m_debugInfo->lastLine() : 0; }
int32_t MethodInfo::lowestOffset() const { return m_debugInfo ? m_debugInfo->lowestOffset() : 0; }
int32_t MethodInfo::registerCount() const { return m_debugInfo ? m_debugInfo->registerCount() : 0; }
int32_t MethodInfo::scopeCount() const { return m_debugInfo ? m_debugInfo->scopeCount() : 0; }

void MethodInfo::setSourceFile(String* file)
{
    if (m_debugInfo)
        m_debugInfo->setSourceFile(file);
}

void MethodInfo::recordLine(int32_t line, int32_t offset)
{
    if (m_debugInfo)
        m_debugInfo->recordLine(line, offset);
}

String* MethodInfo::registerName(int32_t index) const
{
    return m_debugInfo ? m_debugInfo->registerName(index) : m_pool->core()->builtinString(kStrUndefined);
}

// Needs the parameter count, so it may rebuild the signature; with two parameters, index 0 asks
// for register 2.
String* MethodInfo::localName(int32_t index) { return registerName(index + getMethodSignature()->paramCount()); }

void MethodInfo::setRegisterName(int32_t index, String* name)
{
    if (m_debugInfo)
        m_debugInfo->setRegisterName(index, name);
}

// ---- typed frame slots ----

Atom MethodInfo::boxSlot(const uint64_t* frame, int32_t index, const uint8_t* types) const
{
    uint64_t word = frame[index];
    // Without unboxed frames or a type table, the slot already holds a complete atom.
    if (!hasFlag(kUnboxedFrames) || !types)
        return static_cast<Atom>(word);
    MvmCore* core = m_pool->core();
    switch (types[index]) {
    case kFrameSlotString:
        // Pointer slots hold the bare address, so boxing only adds the tag; a null pointer becomes
        // the bare tag of its type.
        return static_cast<Atom>(word) | kAtomString;
    case kFrameSlotNamespace:
        return static_cast<Atom>(word) | kAtomNamespace;
    case kFrameSlotObject:
        return static_cast<Atom>(word) | kAtomObject;
    case kFrameSlotInt:
        return intAtom(core, static_cast<int32_t>(word));
    case kFrameSlotUint:
        return uintAtom(core, static_cast<uint32_t>(word));
    case kFrameSlotBoolean:
        return booleanAtom(static_cast<uint32_t>(word) != 0);
    case kFrameSlotDouble: {
        double value;
        // Copies the bit pattern; a cast would convert the integer's value instead.
        std::memcpy(&value, &word, sizeof value);
        return numberAtom(core, value);
    }
    default:
        return static_cast<Atom>(word);
    }
}

// The types are indexed by frame slot, not by output position: first 3 and count 2 fill out[0] and
// out[1] from slots 3 and 4 using types[3] and types[4].
void MethodInfo::boxSlots(const uint64_t* frame, int32_t first, const uint8_t* types, Atom* out, int32_t count) const
{
    for (int32_t i = 0; i < count; ++i)
        out[i] = boxSlot(frame, first + i, types);
}

// The inverse of boxSlot. The value must already suit the slot's type, since nothing is checked or
// coerced here beyond reading a number atom as an integer.
void MethodInfo::unboxSlot(Atom value, uint64_t* frame, int32_t index, const uint8_t* types) const
{
    if (!hasFlag(kUnboxedFrames) || !types) {
        frame[index] = value;
        return;
    }
    switch (types[index]) {
    case kFrameSlotString:
    case kFrameSlotNamespace:
    case kFrameSlotObject:
        frame[index] = value & ~kAtomTagMask;
        break;
    case kFrameSlotInt:
        // Going through uint32_t clears the upper half of the word: -1 is stored as
        // 0x00000000FFFFFFFF, and boxSlot recovers it from the low 32 bits.
        frame[index] = static_cast<uint32_t>(
            atomIsInteger(value) ? atomIntegerValue(value) : doubleToInt32Fast(atomNumberValue(value)));
        break;
    case kFrameSlotUint:
        // A value such as 3000000000 relies on the conversion wrapping to -1294967296, which the
        // cast turns back into 3000000000.
        frame[index] = atomIsInteger(value) ? static_cast<uint32_t>(atomIntegerValue(value))
                                            : static_cast<uint32_t>(doubleToInt32Fast(atomNumberValue(value)));
        break;
    case kFrameSlotBoolean:
        // False is the tag with no payload, so it does not exceed the mask; a larger atom has a
        // payload bit set and is true.
        frame[index] = value > kAtomTagMask ? 1 : 0;
        break;
    case kFrameSlotDouble: {
        double number = atomNumberValue(value);
        std::memcpy(&frame[index], &number, sizeof number);
        break;
    }
    default:
        frame[index] = value;
        break;
    }
}

void MethodInfo::unboxSlots(
    const Atom* values, uint64_t* frame, int32_t first, const uint8_t* types, int32_t count) const
{
    for (int32_t i = 0; i < count; ++i)
        unboxSlot(values[i], frame, first + i, types);
}

} // namespace mvmplus
