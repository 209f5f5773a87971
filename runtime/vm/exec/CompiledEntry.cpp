#include "runtime/vm/exec/CompiledEntry.h"

#include "runtime/vm/base/Atom.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/exec/ExecutionManager.h"

#include <vector>

namespace mvmplus {

namespace {

// Argument blocks up to this many words live on the machine stack, where the
// collector's stack scan sees the strings and atoms they hold.
constexpr size_t kStackWords = 256;

// Words on the machine stack when they fit, else in a vector.
class WordBuffer {
public:
    explicit WordBuffer(size_t count)
    {
        if (count > kStackWords) {
            m_large.resize(count);
            m_words = m_large.data();
        }
    }
    uint64_t* data() { return m_words; }
    uint64_t& operator[](size_t i) { return m_words[i]; }

private:
    uint64_t m_stack[kStackWords];
    std::vector<uint64_t> m_large;
    uint64_t* m_words = m_stack;
};

} // namespace

uint64_t compiledEntry(MethodEnv* env, int32_t argc, uint64_t* args)
{
    env->core()->checkStackForEnv(env);
    MethodInfo* method = env->method();
    Toplevel* toplevel = env->toplevel();
    method->resolveSignature(toplevel);
    const MethodSignature* signature = method->getMethodSignature();
    ExecutionManager::checkArgumentCount(env, signature, argc);

    int32_t paramCount = signature->paramCount();
    int32_t passed = argc < paramCount ? argc : paramCount;
    bool collects = method->hasFlag(MethodInfo::kNeedRest) || method->hasFlag(MethodInfo::kNeedArguments);
    size_t blockWords = static_cast<size_t>(paramCount) + 1 + (collects ? 2 : 0);
    WordBuffer block(blockWords);

    for (int32_t i = 0; i <= passed; ++i)
        block[i] = args[i];
    int32_t firstOptional = paramCount - signature->optionalCount();
    for (int32_t i = passed + 1; i <= paramCount; ++i) {
        Atom value = signature->defaultValue(i - firstOptional - 1);
        block[i] = ExecutionManager::unboxArgument(toplevel, value, signature->paramType(i));
    }

    // Rest arguments, or the receiver and every passed value for an arguments object, are collected
    // in a new Array whose elements the method receives in place.
    ArrayObject* collected = nullptr;
    if (collects) {
        MvmCore* core = env->core();
        ArrayClass* arrayClass = ArrayClass::of(toplevel);
        if (method->hasFlag(MethodInfo::kNeedArguments)) {
            collected = arrayClass->newArrayWithCapacity(static_cast<uint32_t>(argc) + 1);
            for (int32_t i = 0; i <= argc; ++i)
                collected->push(
                    ExecutionManager::box(core, args[i], i <= paramCount ? signature->paramType(i) : nullptr));
        } else {
            uint32_t extra = argc > paramCount ? static_cast<uint32_t>(argc - paramCount) : 0;
            collected = arrayClass->newArrayFromAtoms(extra, reinterpret_cast<const Atom*>(args + paramCount + 1));
        }
        uint32_t count = collected->length() - (method->hasFlag(MethodInfo::kNeedArguments) ? 1 : 0);
        block[paramCount + 1] = reinterpret_cast<uintptr_t>(collected->atoms());
        block[paramCount + 2] = count;
    }
    uint64_t result = method->nativeThunk()(env, paramCount, block.data());
    // The method sees the array only through its elements: keep the array itself in sight of the
    // collector's stack scan until the call is over.
    asm volatile("" : : "r"(collected) : "memory");
    return result;
}

} // namespace mvmplus
