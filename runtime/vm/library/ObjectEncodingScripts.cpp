// Compiled bodies of ObjectEncoding and of the object-stream classes: ObjectEncoding's class
// initialiser sets its three constants; the constructors and the other class initialisers have
// nothing to do (scripts never construct these classes).

#include "generated/builtin/BuiltinLibrary/DynamicPropertyOutput.h"
#include "generated/builtin/BuiltinLibrary/ObjectEncoding.h"
#include "generated/builtin/BuiltinLibrary/ObjectInput.h"
#include "generated/builtin/BuiltinLibrary/ObjectOutput.h"
#include "runtime/vm/builtins/ObjectEncodingClass.h"
#include "runtime/vm/builtins/ObjectStreams.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotPropertyAccess.h"

namespace mvmplus::builtin::compiled {

void ObjectEncoding_constructor(BaseObject*, MethodEnv*) { }

void ObjectEncoding_classInit(ObjectEncodingClass* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    const std::pair<const char*, int32_t> constants[] = { { "AMF0", 0 }, { "AMF3", 3 }, { "DEFAULT", 3 } };
    for (const auto& [name, value] : constants) {
        Multiname slot = declaredName(env->core(), self->traits(), name);
        aotInitProperty(&frame, &slot, self->toAtom(), integerAtom(value));
    }
}

void ObjectInput_constructor(ObjectInputObject*, MethodEnv*) { }
void ObjectInput_classInit(ObjectInputClass*, MethodEnv*) { }
void ObjectOutput_constructor(ObjectOutputObject*, MethodEnv*) { }
void ObjectOutput_classInit(ObjectOutputClass*, MethodEnv*) { }
void DynamicPropertyOutput_constructor(DynamicPropertyOutputObject*, MethodEnv*) { }
void DynamicPropertyOutput_classInit(DynamicPropertyOutputClass*, MethodEnv*) { }

} // namespace mvmplus::builtin::compiled
