#include "runtime/vm/exec/ExecutionManager.h"

#include "runtime/foundation/memory/GC.h"
#include "runtime/vm/base/VerboseSwitches.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/exec/CompiledEntry.h"
#include "runtime/vm/platform/VmPlatform.h"

#include <bit>
#include <string>
#include <vector>

namespace mvmplus {

namespace {

BuiltinType builtinTypeOf(const Traits* type) { return type ? type->builtinType() : BuiltinType::Any; }

// Argument areas up to this many words live on the machine stack (4,000 bytes).
constexpr size_t kStackAreaWords = 500;

uint64_t pointerWord(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

} // namespace

void ExecutionManager::checkArgumentCount(MethodEnv* env, const MethodSignature* signature, int32_t argc)
{
    int32_t paramCount = signature->paramCount();
    int32_t required = paramCount - signature->optionalCount();
    if (argc >= required && (argc <= paramCount || signature->takesExtraArguments()))
        return;
    std::string name;
    appendStringText(name, env->method()->getMethodName());
    env->toplevel()->throwArgumentError(1063, name, std::to_string(required), std::to_string(argc));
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
    }
    installNativeEntries(method);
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
    method->setImplementation(method->isCompiled() ? compiledEntry : thunk);
    method->setInvoker(invokeNative);
}

uint64_t ExecutionManager::unboxArgument(Toplevel* toplevel, Atom value, Traits* type)
{
    switch (builtinTypeOf(type)) {
    case BuiltinType::Any:
        return value;
    case BuiltinType::Boolean:
        return atomToBoolean(value) ? 1 : 0;
    case BuiltinType::Int:
    case BuiltinType::Uint:
        return static_cast<uint32_t>(atomToInt32(value));
    case BuiltinType::Number:
        return std::bit_cast<uint64_t>(atomToNumber(value));
    case BuiltinType::Object:
        return atomIsUndefined(value) ? nullObjectAtom : value;
    case BuiltinType::String:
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
    size_t words = static_cast<size_t>(argc) + 1;
    uint64_t stackArea[kStackAreaWords];
    std::vector<uint64_t> largeArea;
    uint64_t* area = stackArea;
    if (words > kStackAreaWords) {
        largeArea.resize(words);
        area = largeArea.data();
    }
    area[0] = unboxReceiver(argv[0], signature->paramType(0));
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
    auto invoke = [](void* context, int32_t argc, Atom* argv) {
        auto* target = static_cast<MethodEnv*>(context);
        return target->method()->invoker()(target, argc, argv);
    };
    return callWithElements(env->core(), receiver, arguments, invoke, env);
}

Atom ExecutionManager::call(MethodEnv* env, Atom receiver, int32_t argc, const Atom* argv)
{
    if (argc < 0 || static_cast<uint32_t>(argc) >= 0x10000000u)
        fatalStop("Implementation limit exceeded: attempting to allocate too-large object");
    std::vector<Atom> atoms(static_cast<size_t>(argc) + 1);
    atoms[0] = receiver;
    for (int32_t i = 0; i < argc; ++i)
        atoms[static_cast<size_t>(i) + 1] = argv[i];
    return env->method()->invoker()(env, argc, atoms.data());
}

} // namespace mvmplus
