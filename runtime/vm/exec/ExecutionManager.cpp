/*
 * Connects two calling conventions: invokers take atoms, implementations take an area of unboxed
 * 8-byte words with the receiver in slot 0. box and unboxArgument translate between them, and a
 * MethodInfo carries one entry of either kind. init installs final entries for native and compiled
 * methods, and for others first-call entries that verify the method and forward to what
 * verifyMethod installed; under verify-all, notifyAbcPrepared works through two pending queues
 * instead. invokeNative then turns an atom call into an implementation call and interpretedEntry
 * does the reverse, so a method can be entered from either side whatever runs its body.
 */
#include "runtime/vm/exec/ExecutionManager.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/VerboseSwitches.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/StackAtoms.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/exec/CompiledEntry.h"
#include "runtime/vm/exec/DebugCalls.h"

#include <bit>
#include <optional>
#include <string>
#include <vector>

namespace mvmplus {

namespace {

BuiltinType builtinTypeOf(const Traits* type) { return type ? type->builtinType() : BuiltinType::Any; }

// Argument areas up to this many words live on the machine stack (4,000 bytes).
constexpr size_t kStackAreaWords = 500;

uint64_t pointerWord(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// Shared by all managers of the process and kept as a pointer, so the registered table must stay
// alive as long as methods may still be verified.
const InterpreterEntries* s_interpreter = nullptr;

// What verify-only leaves of a verified method.
Atom returnUndefined(MethodEnv*, int32_t, Atom*) { return undefinedAtom; }

// Callers depend on the throw to leave: verifyMethod uses s_interpreter right after its check.
void raiseNotImplemented(MethodInfo* method, Toplevel* toplevel)
{
    std::string name;
    appendStringText(name, method->getMethodName());
    toplevel->throwVerifyError(kErrorMethodNotImplemented, name);
}

bool hasTypedParameter(const MethodSignature* signature)
{
    // Counts from 1 because type 0 belongs to the receiver, which does not decide between the
    // typed and untyped invokers.
    for (int32_t i = 1; i <= signature->paramCount(); ++i) {
        if (signature->paramType(i))
            return true;
    }
    return false;
}

} // namespace

void ExecutionManager::setInterpreter(const InterpreterEntries* entries) { s_interpreter = entries; }

void ExecutionManager::checkArgumentCount(MethodEnv* env, const MethodSignature* signature, int32_t argc)
{
    int32_t paramCount = signature->paramCount();
    // With three parameters of which one is optional, required is 2: two or three arguments pass,
    // one fails, and four pass only if the signature takes extra arguments.
    int32_t required = paramCount - signature->optionalCount();
    if (argc >= required && (argc <= paramCount || signature->takesExtraArguments()))
        return;
    std::string name;
    appendStringText(name, env->method()->getMethodName());
    env->toplevel()->throwArgumentError(
        kErrorArgumentCountMismatch, name, std::to_string(required), std::to_string(argc));
}

void ExecutionManager::init(MethodInfo* method)
{
    if (!method->isNative() && !method->isCompiled()) {
        const MvmCoreConfig& config = m_core->config();
        int32_t threshold = (config.runMode != 0 || !config.osrEnabled) ? 0 : config.osrThreshold;
        method->setOsrThreshold(threshold);
        if (threshold)
            method->setFlag(MethodInfo::kOsr);
        traceOsrThreshold(m_core, method);
        // Verified on the first call through either entry (verify-all verifies when the block is
        // prepared instead).
        if (!config.verifyAll) {
            method->setImplementation(verifyEnter);
            method->setInvoker(verifyInvoke);
        }
        return;
    }
    installNativeEntries(method);
}

void ExecutionManager::verifyMethod(MethodInfo* method, Toplevel* toplevel, PoolEnv* abcEnv, ExecutionManager* queue)
{
    // Comes before everything else because the signature is read below to choose the interpreter's
    // invoker.
    method->resolveSignature(toplevel);
    if (method->isNative() || method->isCompiled()) {
        installNativeEntries(method);
        return;
    }
    if (!s_interpreter || !method->bodyPosition())
        raiseNotImplemented(method, toplevel);
    // Raises on a bad body, before any entry or flag has changed. The method therefore still lacks
    // kInterpreted, and a later call through a first-call entry verifies it again.
    s_interpreter->verify(method, toplevel, abcEnv, queue);
    MvmCore* core = toplevel->core();
    if (core->isVerbose(kVerboseExecPolicy, method)) {
        std::string line = "execpolicy interp ";
        appendStringText(line, method->getMethodName());
        line += "\n";
        platformPrint(line.c_str());
    }
    bool initializer = method->isInitializerOfDeclaringTraits();
    bool typed = hasTypedParameter(method->getMethodSignature());
    // interpretedEntry forwards to the method's invoker, so the two are installed together. An
    // initializer with a typed parameter, for example, gets invokers[1][1].
    method->setImplementation(interpretedEntry);
    method->setInvoker(s_interpreter->invokers[initializer ? 1 : 0][typed ? 1 : 0]);
    method->setFlag(MethodInfo::kInterpreted);
}

// The first call's verification (an environment made before the first call may still reach the
// first-call entries afterwards: the method is verified once).
static MethodInfo* verifiedMethod(MethodEnv* env)
{
    MethodInfo* method = env->method();
    if (!method->hasFlag(MethodInfo::kInterpreted)) {
        // The node names the method in stack traces and samples while it is verified.
        CallStackNode node;
        node.prepareUnlinked(method);
        ExecutionManager::verifyMethod(method, env->toplevel(), env->abcEnv());
    }
    return method;
}

Atom ExecutionManager::verifyInvoke(MethodEnv* env, int32_t argc, Atom* argv)
{
    // The invoker is read after verification, when verifyMethod has replaced it. Reading it
    // beforehand could yield verifyInvoke again and recurse without end.
    return verifiedMethod(env)->invoker()(env, argc, argv);
}

uint64_t ExecutionManager::verifyEnter(MethodEnv* env, int32_t argc, uint64_t* args)
{
    return verifiedMethod(env)->implementation()(env, argc, args);
}

uint64_t ExecutionManager::interpretedEntry(MethodEnv* env, int32_t argc, uint64_t* args)
{
    MethodInfo* method = env->method();
    const MethodSignature* signature = method->getMethodSignature();
    MvmCore* core = env->core();
    // Boxing allocates: the boxed arguments live where the collector sees them.
    StackAtoms atoms(core->gc(), static_cast<size_t>(argc) + 1);
    atoms[0] = box(core, args[0], signature->paramType(0));
    // Words beyond the declared parameters are atoms already and are copied as they are. With two
    // parameters and argc 3, words 1 and 2 are boxed and word 3 is passed on.
    for (int32_t i = 1; i <= argc; ++i)
        atoms[static_cast<size_t>(i)]
            = i <= signature->paramCount() ? box(core, args[i], signature->paramType(i)) : args[i];
    Atom result = method->invoker()(env, argc, atoms.data());
    // The interpreter returns an atom, while callers of an implementation expect the native form
    // of the declared return type, such as the bits of a double for Number.
    return unboxArgument(env->toplevel(), result, signature->returnType());
}

void ExecutionManager::queueMethod(MethodInfo* method)
{
    if (method->hasFlag(MethodInfo::kVerified | MethodInfo::kVerifyPending))
        return;
    method->setFlag(MethodInfo::kVerifyPending);
    m_pendingMethods.push_back(method);
}

void ExecutionManager::queueTraits(Traits* traits)
{
    if (!traits || traits->isInterface())
        return;
    // Types stay in m_pendingTraits after they have been handled, until notifyAbcPrepared ends, so
    // this search also keeps a finished type from being queued a second time in the same pass.
    for (Traits* queued : m_pendingTraits) {
        if (queued == traits)
            return;
    }
    m_pendingTraits.push_back(traits);
}

void ExecutionManager::notifyAbcPrepared(Toplevel* toplevel, PoolEnv* abcEnv)
{
    const MvmCoreConfig& config = m_core->config();
    if (!config.verifyAll)
        return;
    PoolObject* pool = abcEnv->pool();
    for (uint32_t i = 0; i < pool->scriptCount(); ++i)
        queueTraits(pool->getScriptTraits(i));
    size_t traitsDone = 0;
    // Repeats until nothing changes, because verifying a body can queue further types and methods
    // or supply the scope that a set-aside method was waiting for. A new round needs either a
    // verified method or an unhandled type, so methods that never get a scope cannot keep the loop
    // running.
    for (bool verifiedAny = true; verifiedAny;) {
        verifiedAny = false;
        // traitsDone carries over between rounds, so a type is handled once. An index is used
        // because the vector may grow while bodies are verified, which would invalidate an
        // iterator.
        for (; traitsDone < m_pendingTraits.size(); ++traitsDone) {
            Traits* traits = m_pendingTraits[traitsDone];
            traits->resolveSignatures(toplevel);
            if (traits->init())
                queueMethod(traits->init());
            TraitsBindings* bindings = traits->getTraitsBindings();
            for (uint32_t d = 0; bindings && d < bindings->methodCount(); ++d) {
                if (MethodInfo* method = bindings->method(d))
                    queueMethod(method);
            }
        }
        std::vector<MethodInfo*> setAside;
        while (!m_pendingMethods.empty()) {
            MethodInfo* method = m_pendingMethods.front();
            // Removed before verification, since verifyMethod is handed this manager as its queue
            // and may append to the same vector.
            m_pendingMethods.erase(m_pendingMethods.begin());
            if (method->hasFlag(MethodInfo::kVerified))
                continue;
            // A method without a declaring scope cannot be verified before it is referenced.
            if (!method->isInitializerOfDeclaringTraits() && !method->declaringScope()) {
                // Kept in a separate list so that the loop over the pending methods can run empty;
                // putting the method straight back would make it spin.
                setAside.push_back(method);
                continue;
            }
            // A method without a body is handled here too: verifyMethod would raise "not
            // implemented" for it and end the whole pass. If it has no thunk either,
            // installNativeEntries leaves its entries alone.
            if (method->isNative() || method->isCompiled() || !method->bodyPosition()) {
                method->clearFlag(MethodInfo::kVerifyPending);
                method->setFlag(MethodInfo::kVerified);
                installNativeEntries(method);
                continue;
            }
            verifyMethod(method, toplevel, abcEnv, this);
            method->clearFlag(MethodInfo::kVerifyPending);
            method->setFlag(MethodInfo::kVerified);
            // Replacing the invoker is enough for both entries, because interpretedEntry also
            // calls it and then converts the undefined to the declared return type.
            if (config.verifyOnly)
                method->setInvoker(returnUndefined);
            verifiedAny = true;
            // Types the body made are resolved before the next method.
            if (traitsDone < m_pendingTraits.size())
                break;
        }
        // After an early break the methods not yet looked at are still queued; those set aside go
        // behind them and are tried again in the next round.
        m_pendingMethods.insert(m_pendingMethods.end(), setAside.begin(), setAside.end());
        if (traitsDone < m_pendingTraits.size())
            verifiedAny = true;
    }
    // What could not be verified keeps its first-call entries.
    for (MethodInfo* method : m_pendingMethods) {
        method->clearFlag(MethodInfo::kVerifyPending);
        // Under verify-all, init did not install the first-call entries. They are set here so that
        // a method still unverified can be verified when it is first called.
        if (!method->isNative() && !method->isCompiled() && !method->hasFlag(MethodInfo::kInterpreted)) {
            method->setImplementation(verifyEnter);
            method->setInvoker(verifyInvoke);
        }
    }
    m_pendingMethods.clear();
    m_pendingTraits.clear();
}

void ExecutionManager::traceOsrThreshold(MvmCore* core, MethodInfo* method)
{
    if (!core->isVerbose(kVerboseExecPolicy, method))
        return;
    std::string line
        = "execpolicy OSR=" + std::to_string(method->osrThreshold()) + " (" + std::to_string(method->methodId()) + ") ";
    appendStringText(line, method->getMethodName());
    line += "\n";
    platformPrint(line.c_str());
}

void ExecutionManager::installNativeEntries(MethodInfo* method)
{
    // A method whose adapter is missing keeps the entries that raise "not implemented".
    NativeThunk thunk = method->nativeThunk();
    if (!thunk)
        return;
    // Under a debugger (or a profiler) the calls also enter the call bookkeeping.
    if (method->pool()->core()->keepsCallStacks())
        method->setImplementation(debugNativeEntry);
    else
        method->setImplementation(method->isCompiled() ? compiledEntry : thunk);
    // invokeNative calls whatever implementation is installed, so the debugger wrapper takes
    // effect for atom calls as well as for direct entries.
    method->setInvoker(invokeNative);
}

// The word's form depends on the type: untyped and Object values stay tagged atoms, numeric and
// Boolean values become raw bits, and the remaining types become untagged pointers with 0 for
// null. box must be given the same type to reverse this.
uint64_t ExecutionManager::unboxArgument(Toplevel* toplevel, Atom value, Traits* type)
{
    switch (builtinTypeOf(type)) {
    case BuiltinType::Any:
        return value;
    case BuiltinType::Boolean:
        return atomToBoolean(value) ? 1 : 0;
    case BuiltinType::Int:
    case BuiltinType::Uint:
        // The cast to 32 bits clears the upper half of the word: -1 is stored as
        // 0x00000000FFFFFFFF for int and uint alike.
        return static_cast<uint32_t>(atomToInt32(value));
    case BuiltinType::Number:
        return std::bit_cast<uint64_t>(atomToNumber(value));
    case BuiltinType::Object:
        // An Object-typed slot does not hold undefined, which becomes null here; an untyped slot
        // keeps it.
        return atomIsUndefined(value) ? nullObjectAtom : value;
    case BuiltinType::String:
        // Tested before the conversion so that null and undefined become a null string pointer
        // instead of going through atomToString.
        return atomIsNullOrUndefined(value) ? 0 : pointerWord(atomToString(toplevel->core(), value));
    case BuiltinType::Namespace:
        if (atomIsNullOrUndefined(value))
            return 0;
        if (atomIsNamespace(value))
            return pointerWord(atomNamespace(value));
        break;
    case BuiltinType::Null:
    case BuiltinType::Void:
        return 0;
    default:
        if (atomIsNullOrUndefined(value))
            return 0;
        return pointerWord(atomPointer(toplevel->coerce(value, type)));
    }
    // A value the type does not admit: coerce raises TypeError 1034.
    return pointerWord(atomPointer(toplevel->coerce(value, type)));
}

uint64_t ExecutionManager::unboxReceiver(Atom receiver, Traits* type)
{
    switch (builtinTypeOf(type)) {
    case BuiltinType::Any:
    case BuiltinType::Object:
    case BuiltinType::Void:
        return receiver;
    case BuiltinType::Boolean:
        // A plain comparison is enough, because a receiver declared Boolean is already a Boolean
        // atom and needs no truth conversion.
        return receiver == trueAtom ? 1 : 0;
    case BuiltinType::Int:
    case BuiltinType::Uint:
        return static_cast<uint32_t>(atomToInt32(receiver));
    case BuiltinType::Number:
        return std::bit_cast<uint64_t>(atomToNumber(receiver));
    default:
        return pointerWord(atomPointer(receiver));
    }
}

// Reads the word strictly by its declared type, so the same bits give different atoms: 0xFFFFFFFF
// is -1 as int and 4294967295 as uint. Numbers may need an allocation through the core, while
// pointer types just have their tag added, a zero word becoming the bare tag.
Atom ExecutionManager::box(MvmCore* core, uint64_t word, Traits* type)
{
    if (!type)
        return static_cast<Atom>(word);
    switch (type->builtinType()) {
    case BuiltinType::Any:
    case BuiltinType::Object:
    case BuiltinType::Void:
        return static_cast<Atom>(word);
    case BuiltinType::Number:
        return numberAtom(core, std::bit_cast<double>(word));
    case BuiltinType::Boolean:
        return booleanAtom(static_cast<uint32_t>(word) != 0);
    case BuiltinType::Int:
        return intAtom(core, static_cast<int32_t>(word));
    case BuiltinType::Uint:
        return uintAtom(core, static_cast<uint32_t>(word));
    case BuiltinType::Namespace:
        return static_cast<Atom>(word) | kAtomNamespace;
    case BuiltinType::String:
        return static_cast<Atom>(word) | kAtomString;
    default:
        return static_cast<Atom>(word) | kAtomObject;
    }
}

Atom ExecutionManager::invokeNative(MethodEnv* env, int32_t argc, Atom* argv)
{
    env->core()->checkStackForEnv(env);
    MethodInfo* method = env->method();
    Toplevel* toplevel = env->toplevel();
    method->resolveSignature(toplevel);
    const MethodSignature* signature = method->getMethodSignature();
    checkArgumentCount(env, signature, argc);

    // One word for the receiver and each argument; the count is checked, so it is small enough.
    // Coercing an argument may make a new object: the words live where the collector sees them.
    size_t words = static_cast<size_t>(argc) + 1;
    uint64_t stackArea[kStackAreaWords];
    std::optional<tbgc::GCStackArray<uint64_t>> largeArea;
    uint64_t* area = stackArea;
    // The stack area holds the receiver and up to 499 arguments. Longer calls use a
    // collector-visible array whose optional wrapper keeps it alive until this function returns.
    if (words > kStackAreaWords) {
        largeArea.emplace(env->core()->gc(), words);
        area = largeArea->data();
    }
    area[0] = unboxReceiver(argv[0], signature->paramType(0));
    // With two parameters and argc 4, arguments 1 and 2 are unboxed by type and 3 and 4 are copied
    // as atoms. With argc 1 the area ends after word 1: defaults are not filled in here, and
    // compiledEntry adds them based on argc.
    int32_t declared = argc < signature->paramCount() ? argc : signature->paramCount();
    for (int32_t i = 1; i <= declared; ++i)
        area[i] = unboxArgument(toplevel, argv[i], signature->paramType(i));
    for (int32_t i = declared + 1; i <= argc; ++i)
        area[i] = argv[i];

    uint64_t result = method->implementation()(env, argc, area);
    return box(env->core(), result, signature->returnType());
}

Atom ExecutionManager::apply(MethodEnv* env, Atom receiver, BaseObject* arguments)
{
    // Captures nothing, so the environment travels through the context pointer that
    // callWithElements hands back with the expanded arguments.
    auto invoke = [](void* context, int32_t argc, Atom* argv) {
        auto* target = static_cast<MethodEnv*>(context);
        return target->method()->invoker()(target, argc, argv);
    };
    return callWithElements(env->core(), receiver, arguments, invoke, env);
}

Atom ExecutionManager::call(MethodEnv* env, Atom receiver, int32_t argc, const Atom* argv)
{
    // Checked before the size is computed, since a negative count cast to size_t would become
    // enormous. The largest count accepted is 0x0FFFFFFF, or 268,435,455 arguments.
    if (argc < 0 || static_cast<uint32_t>(argc) >= 0x10000000u)
        fatalStop("Implementation limit exceeded: attempting to allocate too-large object");
    StackAtoms atoms(env->core()->gc(), static_cast<size_t>(argc) + 1);
    // The invoker expects the receiver in slot 0 and a writable array, so the arguments are copied
    // one slot up and the caller's array stays untouched.
    atoms[0] = receiver;
    for (int32_t i = 0; i < argc; ++i)
        atoms[static_cast<size_t>(i) + 1] = argv[i];
    return env->method()->invoker()(env, argc, atoms.data());
}

} // namespace mvmplus
