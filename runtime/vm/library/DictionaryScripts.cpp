// Compiled bodies of Dictionary: its constructor, which makes the holder through the native init,
// and its class initialiser, which puts toJSON on the prototype.

#include "generated/builtin/BuiltinLibrary/Dictionary.h"
#include "generated/builtin/BuiltinLibrary/Ids/Dictionary.h"
#include "runtime/vm/builtins/DictionaryClass.h"
#include "runtime/vm/builtins/DictionaryObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::builtin::compiled {

void Dictionary_constructor(DictionaryObject* self, bool weakKeys, MethodEnv*)
{
    native::Dictionary_init(self, weakKeys);
}

void Dictionary_classInit(DictionaryClass* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    Atom prototype = readPrototype(&frame, self);
    setPrototypeFunction(&frame, self, prototype, MethodId::Dictionary_classInit_prototype_toJSON, { "toJSON" });
    dontEnumPrototype(&frame, prototype);
}

Atom Dictionary_classInit_prototype_toJSON(Atom, String*, MethodEnv* env)
{
    return stringAtom(env->core()->internConstantString("Dictionary"));
}

} // namespace mvmplus::builtin::compiled
