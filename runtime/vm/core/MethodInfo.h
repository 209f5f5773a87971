#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/LibraryBinding.h"

#include <cstdint>

namespace mvmplus {

class CatchTable;
class MethodDebugInfo;
class MethodEnv;
class MethodSignature;
class PoolObject;
class ScopeTypeChain;
class Toplevel;
class Traits;

// Calls a method with atoms: argv[0] is the receiver, argv[1 .. argc] the arguments; answers an atom.
using Invoker = Atom (*)(MethodEnv* env, int32_t argc, Atom* argv);
// Calls a method with its arguments in their native representation (one 8-byte word each, the
// receiver first); answers the result in its native representation.
using ImplementationEntry = uint64_t (*)(MethodEnv* env, int32_t argc, uint64_t* args);

// One method of a loaded block (or a method made without ABC data): its ABC record, its
// implementation (native or compiled ahead of time), the type that declares it and its
// activation type. Its signature is built from the ABC bytes on demand and held weakly.
class MethodInfo : public tbgc::GCVirtualObject {
public:
    // The flags word: the ABC flags byte in the low byte, then the bits added at run time.
    enum Flags : uint32_t {
        kNeedArguments = 0x01,
        kNeedActivation = 0x02,
        kNeedRest = 0x04,
        kHasOptional = 0x08,
        kIgnoreRest = 0x10,
        kNative = 0x20,
        kSetsDxns = 0x40,
        kHasParamNames = 0x80,
        kIsGetter = 0x100,
        kIsSetter = 0x200,
        kFinal = 0x400,
        kOverride = 0x800,
        // The same bit marks the methods of the builtin library (initBuiltinPool): their
        // backward branches are not interrupted.
        kBuiltinMark = 0x800,
        kCompiled = 0x1000,
        kImplementationGiven = 0x6000,
        kNeedsDxns = 0x8000,
        kVerified = 0x10000,
        kVerifyPending = 0x20000,
        kHasExceptions = 0x40000,
        kBoundAsMethod = 0x80000,
        kHasBody = 0x100000,
        kResolved = 0x200000,
        kInitializer = 0x400000,
        kUnboxedFrames = 0x800000,
        kClassInitializer = 0x1000000,
        kInterpreted = 0x2000000,
        kOsr = 0x4000000,
        kObjectReceiverAccepted = 0x8000000,
        kAllParamsUntyped = 0x20000000,
        kPrototypeFunction = 0x40000000,
        kAllOptional = 0x80000000,
    };
    // The flags byte.
    enum FlagBits : uint8_t {
        kBoundOnce = 0x01,
        kNativeBound = 0x02,
        kUnboxedArguments = 0x04,
        kHasOsrCounter = 0x08,
    };

    // A method of an ABC block. `native` or `compiled` is the implementation the parser hands
    // over (null for neither).
    MethodInfo(PoolObject* pool, const uint8_t* position, int32_t methodId, uint8_t abcFlags,
        const NativeMethodEntry* native, const CompiledMethodBinding* compiled);
    // A method made without ABC data (the synthetic initialiser of a type): no parameters, returns
    // void, empty body.
    MethodInfo(PoolObject* pool, Traits* declaringTraits);
    // A native method bound to its type from a binding record, without an ABC record.
    MethodInfo(Traits* declaringTraits, int32_t methodId, const NativeMethodEntry& native);
    ~MethodInfo() override;

    // Method records are traced exactly, wherever they are made.
    static void* operator new(size_t size, tbgc::GC* gc)
    {
        return tbgc::GCVirtualObject::operator new(size, gc, tbgc::kGCContainsPointers | tbgc::kGCExactlyTraced);
    }
    static void* operator new(size_t, void* place) { return place; }
    // The pool, the cached name, the weak signature reference, the debugger's record, the
    // declaring and activation scopes (tag bits cleared) and, for methods with a body, the body's
    // position. A collected field added to the record must be marked here.
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    PoolObject* pool() const { return m_pool; }
    const uint8_t* abcPosition() const { return m_abcPosition; }
    int32_t methodId() const { return m_methodId; }
    uint32_t flags() const { return m_flags; }
    uint8_t flagsByte() const { return m_flagsByte; }
    bool hasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
    void setFlag(uint32_t flag) { m_flags |= flag; }
    void clearFlag(uint32_t flag) { m_flags &= ~flag; }
    bool isNative() const { return hasFlag(kNative); }
    bool isCompiled() const { return hasFlag(kCompiled); }
    bool needsActivation() const { return hasFlag(kNeedActivation); }

    // The implementation: handler pair of a native or compiled method, and the native thunk.
    NativeHandler handler() const { return m_handler; }
    intptr_t handlerAdjustment() const { return m_handlerAdjustment; }
    NativeThunk nativeThunk() const
    {
        return m_isBodyPosition ? nullptr : reinterpret_cast<NativeThunk>(m_thunkOrBody);
    }
    bool returnsDouble() const { return m_returnsDouble; }
    // The method body record (from max_stack on), or null.
    const uint8_t* bodyPosition() const
    {
        return m_isBodyPosition ? reinterpret_cast<const uint8_t*>(m_thunkOrBody) : nullptr;
    }
    void setBodyPosition(const uint8_t* position);

    // How the method is called: installed by the execution machinery. Until then both raise
    // VerifyError 1001 ("The method ... is not implemented.").
    Invoker invoker() const { return m_invoker; }
    void setInvoker(Invoker invoker) { m_invoker = invoker; }
    ImplementationEntry implementation() const { return m_implementation; }
    void setImplementation(ImplementationEntry entry) { m_implementation = entry; }

    // The declaring traits: the type the method is bound to, or the owner of a function closure's
    // scope shape; null for a free function not bound yet.
    Traits* declaringTraits() const;
    // The scope shape the method runs in: a function closure's own, else its declaring traits'.
    const ScopeTypeChain* declaringScope() const;
    bool isFunctionClosure() const { return m_declaringScope & kScopeChainTag; }
    // The activation traits (the traits of a recorded activation shape), or null.
    Traits* activationTraits() const;
    // The activation's scope shape when one was recorded, else null.
    const ScopeTypeChain* activationScope() const;
    void setActivationTraits(Traits* traits);
    void setActivationScope(const ScopeTypeChain* scope);
    // Binds the method to its class (or script, or activation) once; false when already bound.
    bool makeMethodOf(Traits* traits);
    // Makes the method a function closure of the scope shape (newfunction); VerifyError 1107 when it
    // is already bound as a method.
    void makeIntoPrototypeFunction(Toplevel* toplevel, const ScopeTypeChain* scope);
    bool isInitializerOfDeclaringTraits() const;

    // Builds the signature and checks it (1107 for corrupt frame sizes), once.
    void resolveSignature(Toplevel* toplevel);
    // The signature, rebuilt from the ABC when the collector has taken it.
    MethodSignature* getMethodSignature();
    MethodSignature* buildMethodSignature(Toplevel* toplevel);

    // The descriptive name: the declaring type, then "/", "/get " or "/set " and the method's own
    // name; "cinit" or "$init" for initialisers; "MethodInfo-" and the id without names.
    String* getMethodName();

    // The OSR threshold from the method's execution policy (0 = none).
    int32_t osrThreshold() const { return m_osrThreshold; }
    void setOsrThreshold(int32_t threshold) { m_osrThreshold = threshold; }

    // The decoded exception handlers of the body (made by the verifier), or null.
    CatchTable* catchTable() const { return m_catchTable; }
    void setCatchTable(CatchTable* table) { m_catchTable = table; }

    // This object, 8 bytes per parameter and the debugger record.
    uint64_t bytesUsed();

    // The debugger's record of the method (when its pool carries debugger information), and its
    // fields; without a record the numbers read 0 and every register name "undefined".
    MethodDebugInfo* debugInfo() const { return m_debugInfo; }
    void setDebugInfo(MethodDebugInfo* info) { m_debugInfo = info; }
    int32_t firstLine() const;
    int32_t lastLine() const;
    int32_t lowestOffset() const;
    int32_t registerCount() const;
    int32_t scopeCount() const;
    void setSourceFile(String* file);
    void recordLine(int32_t line, int32_t offset);
    String* registerName(int32_t index) const;
    // The name of local i: the register after the parameters.
    String* localName(int32_t index);
    void setRegisterName(int32_t index, String* name);

    // The frame slot conversions of a debugger reading or writing locals. With typed frames
    // (kUnboxedFrames) every slot is 8 bytes and its type code (FrameSlotType) says how it is held;
    // otherwise the frame is a plain atom array.
    Atom boxSlot(const uint64_t* frame, int32_t index, const uint8_t* types) const;
    void boxSlots(const uint64_t* frame, int32_t first, const uint8_t* types, Atom* out, int32_t count) const;
    void unboxSlot(Atom value, uint64_t* frame, int32_t index, const uint8_t* types) const;
    void unboxSlots(const Atom* values, uint64_t* frame, int32_t first, const uint8_t* types, int32_t count) const;

private:
    static constexpr uintptr_t kScopeChainTag = 1;
    void storeTagged(uintptr_t& field, const void* value);
    [[noreturn]] static Atom invokeNotReady(MethodEnv* env, int32_t argc, Atom* argv);
    static uint64_t enterNotReady(MethodEnv* env, int32_t argc, uint64_t* args);
    void addToSignatureCache(MethodSignature* signature);

    ImplementationEntry m_implementation = enterNotReady;
    Invoker m_invoker = invokeNotReady;
    NativeHandler m_handler = nullptr;
    intptr_t m_handlerAdjustment = 0;
    tbgc::GCWeakRef* m_signature = nullptr;
    uintptr_t m_declaringScope = 0;
    uintptr_t m_activationScope = 0;
    PoolObject* m_pool;
    const uint8_t* m_abcPosition;
    int32_t m_methodId;
    uintptr_t m_thunkOrBody = 0;
    int32_t m_osrThreshold = 0;
    tbgc::GCMember<String> m_name;
    tbgc::GCPointer<CatchTable> m_catchTable;
    tbgc::GCPointer<MethodDebugInfo> m_debugInfo;
    uint32_t m_flags;
    uint8_t m_flagsByte = 0;
    bool m_isBodyPosition = false;
    bool m_returnsDouble = false;
};

// How a typed frame slot holds its value.
enum FrameSlotType : uint8_t {
    kFrameSlotAtom = 0,
    kFrameSlotString = 1,
    kFrameSlotNamespace = 2,
    kFrameSlotObject = 3,
    kFrameSlotInt = 4,
    kFrameSlotUint = 5,
    kFrameSlotBoolean = 6,
    kFrameSlotDouble = 7,
};

// The types, defaults and frame sizes of a method, built from its ABC record.
class MethodSignature : public tbgc::GCObject {
public:
    static MethodSignature* create(tbgc::GC* gc, int32_t paramCount, bool withDefaults);

    Traits* returnType() const { return m_returnType; }
    // Parameter 0 is the receiver; 1..paramCount the declared parameters.
    Traits* paramType(int32_t i) const { return m_types[i]; }
    int32_t paramCount() const { return m_paramCount; }
    int32_t optionalCount() const { return m_optionalCount; }
    // Default of optional parameter i (0 = the first optional parameter).
    Atom defaultValue(int32_t i) const { return defaults()[i]; }
    int32_t argumentAreaSize() const { return m_argumentAreaSize; }
    int32_t maxStack() const { return m_maxStack; }
    int32_t localCount() const { return m_localCount; }
    int32_t scopeDepth() const { return m_scopeDepth; }
    int32_t frameSize() const { return m_frameSize; }
    bool isNative() const { return m_native; }
    bool takesExtraArguments() const { return m_takesExtraArguments; }
    const uint8_t* codeStart() const { return m_codeStart; }

private:
    friend class MethodInfo;
    explicit MethodSignature(int32_t paramCount)
        : m_paramCount(paramCount)
    {
    }
    Atom* defaults() const { return reinterpret_cast<Atom*>(const_cast<Traits**>(m_types) + m_paramCount + 1); }
    void setType(int32_t i, Traits* type);
    void setDefault(int32_t i, Atom value);

    Traits* m_returnType = nullptr;
    const uint8_t* m_codeStart = nullptr;
    int32_t m_paramCount;
    int32_t m_optionalCount = 0;
    int32_t m_argumentAreaSize = 0;
    int32_t m_maxStack = 0;
    int32_t m_localCount = 0;
    int32_t m_scopeDepth = 0;
    int32_t m_frameSize = 0;
    bool m_native = false;
    bool m_takesExtraArguments = false;
    Traits* m_types[1];
};

} // namespace mvmplus
