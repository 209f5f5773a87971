// Compiled bodies of RegExp: its constructor and class initialiser, test, and the functions the
// class initialiser puts on the prototype.

#include "generated/builtin/BuiltinLibrary/Ids/RegExp.h"
#include "generated/builtin/BuiltinLibrary/RegExp.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/RegExpClass.h"
#include "runtime/vm/core/BuiltinTraits.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotConversions.h"
#include "runtime/vm/support/AotFunctions.h"
#include "runtime/vm/support/AotObjects.h"
#include "runtime/vm/support/AotPropertyAccess.h"

#include <string>

namespace mvmplus::builtin::compiled {

namespace {

// The receiver of a prototype function as a RegExp: TypeError 1034 for any other value, 1009 or
// 1010 for null and undefined.
RegExpObject* regExpReceiver(MethodEnv* env, Atom self)
{
    if (RegExpObject* regExp = asRegExp(self))
        return regExp;
    if (atomIsNullOrUndefined(self))
        aotThrowNullOrUndefined(env, self);
    raisingToplevel(env->toplevel()).coerce(self, env->core()->builtinTraits().regExpTraits);
    aotThrowNullOrUndefined(env, nullObjectAtom);
}

// Calls the receiver's exec or test through the method table that serves it, so that a subclass
// overriding them answers for itself.
Atom callOwn(MethodEnv* env, uint32_t dispatchId, RegExpObject* self, String* s)
{
    MethodFrame frame(env->core(), env);
    MethodEnv* method = aotMethodOfAtom(&frame, dispatchId, self->toAtom());
    Atom argv[2] = { self->toAtom(), stringAtom(s) };
    return method->coerceEnter(1, argv);
}

} // namespace

// The class object builds the instance; Object's initialiser does nothing.
void RegExp_constructor(RegExpObject*, Atom, Atom, MethodEnv*) { }

void RegExp_classInit(RegExpClass* self, MethodEnv* env)
{
    self->m_slots.length = 1;
    MethodFrame frame(env->core(), env);
    initClassLength(&frame, self, 1);
    Atom prototype = readPrototype(&frame, self);
    setPrototypeFunction(&frame, self, prototype, MethodId::RegExp_classInit_prototype_toString, { "toString" });
    setPrototypeFunction(&frame, self, prototype, MethodId::RegExp_classInit_prototype_exec, { "exec" });
    setPrototypeFunction(&frame, self, prototype, MethodId::RegExp_classInit_prototype_test, { "test" });
    dontEnumPrototype(&frame, prototype);
}

bool RegExp_test(RegExpObject* self, String* s, MethodEnv* env)
{
    return !atomIsNullOrUndefined(callOwn(env, Dispatch::RegExp_exec, self, s));
}

// "/" source "/" and the set flags, always in the order g, i, m, s, x.
String* RegExp_classInit_prototype_toString(Atom self, MethodEnv* env)
{
    RegExpObject* regExp = regExpReceiver(env, self);
    MvmCore* core = env->core();
    MethodFrame frame(core, env);
    std::string flags;
    if (native::RegExp_global_get(regExp))
        flags += 'g';
    if (native::RegExp_ignoreCase_get(regExp))
        flags += 'i';
    if (native::RegExp_multiline_get(regExp))
        flags += 'm';
    if (native::RegExp_dotall_get(regExp))
        flags += 's';
    if (native::RegExp_extended_get(regExp))
        flags += 'x';
    String* result = aotConcatStrings(&frame, core->internConstantString("/"), native::RegExp_source_get(regExp));
    return aotConcatStrings(
        &frame, result, core->newStringLatin1(("/" + flags).c_str(), static_cast<int32_t>(flags.size() + 1)));
}

Atom RegExp_classInit_prototype_exec(Atom self, Atom s, MethodEnv* env)
{
    RegExpObject* regExp = regExpReceiver(env, self);
    return callOwn(env, Dispatch::RegExp_exec, regExp, stringOf(env, s));
}

bool RegExp_classInit_prototype_test(Atom self, Atom s, MethodEnv* env)
{
    RegExpObject* regExp = regExpReceiver(env, self);
    return callOwn(env, Dispatch::RegExp_test, regExp, stringOf(env, s)) == trueAtom;
}

} // namespace mvmplus::builtin::compiled
