/*
 * Keeps the record of one method: how it is entered, which type declares it, and the signature
 * decoded from its ABC bytes. makeMethodOf sets the declaring type, which becomes the receiver's
 * type in the signature, so binding has to come before resolveSignature. resolveSignature decodes
 * with a toplevel that can raise errors and marks the method resolved, and getMethodSignature then
 * hands the result out. The signature is held weakly, so it may be built again later from the same
 * bytes and the flags settled by then.
 */
#include "runtime/vm/types/MethodInfo.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/abc/AbcBytes.h"
#include "runtime/vm/abc/PoolObject.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/VerboseSwitches.h"
#include "runtime/vm/platform/VmPlatform.h"
#include "runtime/vm/types/Toplevel.h"
#include "runtime/vm/types/Traits.h"

#include <new>
#include <string>
#include <vector>

namespace mvmplus {

MethodInfo::MethodInfo(PoolObject* pool, const uint8_t* position, int32_t methodId, uint8_t abcFlags,
    const NativeMethodEntry* native, const CompiledMethodBinding* compiled)
    : m_pool(pool)
    , m_abcPosition(position)
    , m_methodId(methodId)
    , m_flags(abcFlags)
{
    // A native entry wins over a compiled one, and a compiled binding without a function counts as
    // none. A method declared native that got neither receives no kImplementationGiven and no
    // kHasBody here.
    if (native) {
        m_handler = native->handler;
        m_handlerAdjustment = native->adjustment;
        m_thunkOrBody = reinterpret_cast<uintptr_t>(native->thunk);
        m_flags |= kImplementationGiven;
        m_flagsByte |= kNativeBound;
    } else if (compiled && compiled->function) {
        m_handler = compiled->function;
        m_returnsDouble = compiled->returnsDouble;
        m_flags |= kImplementationGiven | kCompiled;
        m_flagsByte |= kNativeBound;
    } else if (!(abcFlags & kNative)) {
        m_flags |= kHasBody;
    }
    // An empty weak reference instead of null lets getMethodSignature query m_signature before the
    // first build.
    m_signature = tbgc::GCObject::gcOf(this)->emptyWeakRef();
}

// With no bytes to decode, the method counts as resolved from the start: resolveSignature returns
// at once and buildMethodSignature takes its fixed branch. The id -1 keeps getMethodName from
// asking the pool.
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

MethodInfo::~MethodInfo()
{
    m_signature = nullptr;
    m_declaringScope = m_activationScope = 0;
}

// The scope fields are integers holding a pointer with bit 0 as a tag, so the write barrier for
// this object has to be run by hand before the store.
void MethodInfo::storeTagged(uintptr_t& field, const void* value)
{
    tbgc::GC* gc = tbgc::GCObject::gcOf(this);
    gc->writeBarrier(this);
    field = reinterpret_cast<uintptr_t>(value);
}

// One word serves as native thunk or body position and m_isBodyPosition tells which, so both
// change together. The position must point at the max_stack field, where buildMethodSignature
// starts reading.
void MethodInfo::setBodyPosition(const uint8_t* position)
{
    m_thunkOrBody = reinterpret_cast<uintptr_t>(position);
    m_isBodyPosition = true;
}

Traits* MethodInfo::declaringTraits() const
{
    // Bit 0 marks a scope type chain (a function closure), whose owner is issue of the scope code.
    return (m_declaringScope & 1) ? nullptr : reinterpret_cast<Traits*>(m_declaringScope);
}

Traits* MethodInfo::activationTraits() const
{
    return (m_activationScope & 1) ? nullptr : reinterpret_cast<Traits*>(m_activationScope);
}

void MethodInfo::setActivationTraits(Traits* traits) { storeTagged(m_activationScope, traits); }

bool MethodInfo::makeMethodOf(Traits* traits)
{
    m_flagsByte |= kBoundOnce;
    // The first binding wins. A second call leaves the declaring scope as it was and returns
    // false, although kBoundOnce is set either way.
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

bool MethodInfo::isInitializerOfDeclaringTraits() const
{
    Traits* traits = declaringTraits();
    return traits && traits->init() == this;
}

// ---- signatures ----

MethodSignature* MethodSignature::create(tbgc::GC* gc, int32_t paramCount, bool withDefaults)
{
    // The extra words cover the parameter types and then their defaults; the receiver's type slot
    // lies within the object itself. Three parameters take 3 extra words, or 6 with defaults.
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

int32_t argumentSlotSize(const Traits*) { return 8; }

} // namespace

// Reads the method record in byte order: parameter count, return type, parameter types, name,
// flags, option list. It can run again for the same method, and flags set by an earlier run still
// count then, even with a null toplevel.
MethodSignature* MethodInfo::buildMethodSignature(Toplevel* toplevel)
{
    MvmCore* core = m_pool->core();
    tbgc::GC* gc = core->gc();
    Traits* receiver = hasFlag(kBoundAsMethod) ? declaringTraits() : core->builtinTraits().objectTraits;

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
    // Slot 0 is the receiver, so parameter i of the record, counted from 1, keeps index i here and
    // in the signature.
    types[0] = receiver;
    int32_t untyped = 0;
    for (int32_t i = 1; i <= paramCount; ++i) {
        types[i] = m_pool->resolveTypeName(position, toplevel, false);
        if (!types[i])
            ++untyped;
    }
    skipU30(position); // name
    ++position; // flags

    if (untyped == paramCount)
        m_flags |= kAllParamsUntyped;
    // An untyped prototype function gets all its parameters optional. This must precede
    // withDefaults below, because kHasOptional decides whether room for the defaults is allocated.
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

    // This test must come before the other: kAllOptional is set for records without an option
    // list, yet kHasOptional is on by now too, and the second branch would read bytes past the
    // record as options.
    if (hasFlag(kAllOptional)) {
        signature->m_optionalCount = paramCount;
        for (int32_t i = 0; i < paramCount; ++i)
            signature->setDefault(i, undefinedAtom);
    } else if (withDefaults) {
        int32_t optionCount = static_cast<int32_t>(readU30(position));
        // Cutting the count to the parameters keeps the defaults within the words allocated for
        // them.
        if (optionCount > paramCount)
            optionCount = paramCount;
        signature->m_optionalCount = optionCount;
        // The optional parameters are the last ones. With 3 parameters and 2 options, first is 1
        // and the defaults are read for types[2] and types[3].
        int32_t first = paramCount - optionCount;
        for (int32_t j = 0; j < optionCount; ++j) {
            uint32_t index = readU30(position);
            uint8_t kind = *position++;
            signature->setDefault(j, m_pool->getDefaultValue(toplevel, index, kind, types[first + j + 1]));
        }
    }

    signature->m_native = isNative();
    signature->m_takesExtraArguments = (m_flags & (kNeedArguments | kNeedRest)) || (m_flags & kIgnoreRest);
    if (!isNative() && bodyPosition()) {
        const uint8_t* body = bodyPosition();
        signature->m_maxStack = static_cast<int32_t>(readU30(body));
        signature->m_localCount = static_cast<int32_t>(readU30(body));
        int32_t initScope = static_cast<int32_t>(readU30(body));
        int32_t maxScope = static_cast<int32_t>(readU30(body));
        // The depth is what the body adds itself: an initial scope depth of 3 and a maximum of 5
        // give 2.
        signature->m_scopeDepth = maxScope - initScope;
        skipU30(body); // code_length
        signature->m_codeStart = body;
    }
    // Summed in 64 bits so the addition cannot overflow, then rounded up to an even number: 5 + 4
    // + 2 = 11 gives 12.
    int64_t frame = int64_t(signature->m_maxStack) + signature->m_localCount + signature->m_scopeDepth;
    signature->m_frameSize = static_cast<int32_t>((frame + 1) & ~int64_t(1));
    return signature;
}

void MethodInfo::resolveSignature(Toplevel* toplevel)
{
    if (hasFlag(kResolved))
        return;
    MethodSignature* signature = buildMethodSignature(toplevel);
    // With a toplevel the error leaves before kResolved is set, so the method stays unresolved.
    if (!isNative() && (signature->frameSize() < 0 || signature->localCount() < 0 || signature->scopeDepth() < 0)) {
        if (toplevel)
            toplevel->throwVerifyError(1107);
    }
    Traits* receiver = signature->paramType(0);
    if (receiver && receiver->isInterface())
        m_flags &= ~kHasBody;
    m_flags |= kResolved;
    m_signature = tbgc::gcGetWeakRef(signature);
}

MethodSignature* MethodInfo::getMethodSignature()
{
    // The reference yields nothing before the first build or once the signature is collected; it
    // is then rebuilt without a toplevel. A caller must keep the returned signature reachable
    // while using it.
    if (MethodSignature* signature = m_signature->getAs<MethodSignature>())
        return signature;
    MethodSignature* signature = buildMethodSignature(nullptr);
    m_signature = tbgc::gcGetWeakRef(signature);
    return signature;
}

// ---- names ----

String* MethodInfo::getMethodName()
{
    if (m_name)
        return m_name;
    MvmCore* core = m_pool->core();
    String* own = m_methodId >= 0 ? m_pool->getMethodName(static_cast<uint32_t>(m_methodId)) : nullptr;
    if (own && own->isEmpty())
        own = core->builtinString(kStrAnonymous);
    Traits* traits = declaringTraits();
    std::string text;
    if (traits) {
        text = traits->printName();
        // A class initializer gets cinit appended, a script's gets $init, and another initializer
        // shows the type name alone. Other methods add their own name: getter x of a type printed
        // as Point reads "Point/get x".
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

} // namespace mvmplus
