// Compiled bodies of Error and its subclasses: the constructors, Error's class initialiser with
// its prototype's toString, errorID and throwError; the subclasses' class initialisers (`length` 1
// and, for the ECMAScript-style ones, the class name as their prototype's `name`).

#include "generated/builtin/BuiltinLibrary/ArgumentError.h"
#include "generated/builtin/BuiltinLibrary/DefinitionError.h"
#include "generated/builtin/BuiltinLibrary/EOFError.h"
#include "generated/builtin/BuiltinLibrary/Error.h"
#include "generated/builtin/BuiltinLibrary/EvalError.h"
#include "generated/builtin/BuiltinLibrary/IOError.h"
#include "generated/builtin/BuiltinLibrary/Ids/Error.h"
#include "generated/builtin/BuiltinLibrary/IllegalOperationError.h"
#include "generated/builtin/BuiltinLibrary/MemoryError.h"
#include "generated/builtin/BuiltinLibrary/RangeError.h"
#include "generated/builtin/BuiltinLibrary/ReferenceError.h"
#include "generated/builtin/BuiltinLibrary/SecurityError.h"
#include "generated/builtin/BuiltinLibrary/SyntaxError.h"
#include "generated/builtin/BuiltinLibrary/TypeError.h"
#include "generated/builtin/BuiltinLibrary/URIError.h"
#include "generated/builtin/BuiltinLibrary/UninitializedError.h"
#include "generated/builtin/BuiltinLibrary/VerifyError.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ErrorClass.h"
#include "runtime/vm/builtins/ErrorObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/ScopeChain.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotConversions.h"
#include "runtime/vm/support/AotFunctions.h"
#include "runtime/vm/support/AotPropertyAccess.h"

namespace mvmplus::builtin::compiled {

namespace {

// The `name` of the prototype of the class whose constructor runs: that class object is the
// innermost value of the constructor's scope, so the lookup is lexical (a subclass of the class
// does not change it). A null or undefined prototype raises TypeError 1009 or 1010.
Atom lexicalPrototypeName(MethodFrame* frame)
{
    MethodEnv* env = frame->env();
    ScopeChain* scope = env->scope();
    Atom cls = scope->value(scope->size() - 1);
    Atom prototype = readPrototype(frame, atomObject(cls));
    Multiname name = publicName(env, "name");
    return aotGetProperty(frame, &name, prototype);
}

// Runs the constructor of the base of the class whose constructor runs, on the same object.
void constructBase(MethodEnv* env, ErrorObject* self, Atom message, Atom id)
{
    Atom argv[3] = { self->toAtom(), message, id };
    env->vtable()->base()->init()->coerceEnter(2, argv);
}

// Object's constructor, which takes no arguments.
void constructObject(MethodEnv* env, ErrorObject* self)
{
    Atom argv[1] = { self->toAtom() };
    env->vtable()->base()->init()->coerceEnter(0, argv);
}

// What the constructors of the ECMAScript-style errors share: Error's constructor, then the name of
// their own prototype.
void constructNamedError(MethodEnv* env, ErrorObject* self, Atom message, Atom id)
{
    MethodFrame frame(env->core(), env);
    constructBase(env, self, message, id);
    atomStoreBarrier(env->core()->gc(), self, &self->m_slots.name, lexicalPrototypeName(&frame));
}

// The constructors of the errors of lumen.errors pass on their typed arguments only.
void constructPackageError(MethodEnv* env, ErrorObject* self, String* message, int32_t id)
{
    constructBase(env, self, message ? message->toAtom() : nullObjectAtom, intAtom(env->core(), id));
}

// The replacement of one "%d" of a message template: %1 to %6 take the rest argument of their
// number when there is one; every other digit, and a number beyond the arguments, gives nothing.
String* templateArgument(MethodFrame* frame, char16_t digit, const Atom* rest, uint32_t restCount)
{
    uint32_t number = digit - u'0';
    if (number >= 1 && number <= 6 && number <= restCount)
        return aotToString(frame, rest[number - 1]);
    return frame->env()->core()->emptyString();
}

template <class ClassObject> void initErrorSubclass(ClassObject* self, MethodEnv* env, const char* prototypeName)
{
    self->m_slots.length = 1;
    if (prototypeName) {
        MethodFrame frame(env->core(), env);
        setPrototypeString(&frame, self, "name", prototypeName);
    }
}

} // namespace

// The slots start out undefined; the message is kept as given, the id converted with ToInt32, and
// the name is Error's prototype's.
void Error_constructor(ErrorObject* self, Atom message, Atom id, MethodEnv* env)
{
    MvmCore* core = env->core();
    MethodFrame frame(core, env);
    atomStoreBarrier(core->gc(), self, &self->m_slots.message, undefinedAtom);
    atomStoreBarrier(core->gc(), self, &self->m_slots.name, undefinedAtom);
    constructObject(env, self);
    atomStoreBarrier(core->gc(), self, &self->m_slots.message, message);
    self->m_slots._errorID = aotAtomToInt32(&frame, id);
    atomStoreBarrier(core->gc(), self, &self->m_slots.name, lexicalPrototypeName(&frame));
}

// `length` 1; the prototype named "Error" with the message "Error" and given its toString, which is
// then made not enumerable.
void Error_classInit(ErrorClass* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    initClassLength(&frame, self, 1);
    setPrototypeString(&frame, self, "name", "Error");
    setPrototypeString(&frame, self, "message", "Error");
    Atom prototype = readPrototype(&frame, self);
    setPrototypeFunction(&frame, self, prototype, MethodId::Error_classInit_prototype_toString, { "toString" });

    BaseObject* objectClass = env->toplevel()->objectClass();
    Multiname setEnumerable = declaredName(env->core(), objectClass->traits(), "_setPropertyIsEnumerable");
    Atom argv[4]
        = { objectClass->toAtom(), prototype, stringAtom(env->core()->internConstantString("toString")), falseAtom };
    aotCallProperty(&frame, &setEnumerable, 4, argv);
}

// The receiver must be an Error (TypeError 1034); the name alone when the message is the empty
// string, else the name, ": " and the message joined with the + operator.
String* Error_classInit_prototype_toString(Atom self, MethodEnv* env)
{
    MvmCore* core = env->core();
    MethodFrame frame(core, env);
    Traits* errorTraits = env->method()->pool()->getClassTraits(ClassNumber::Error)->instanceTraits();
    aotCoerceObject(env, self, errorTraits);
    if (atomIsNullOrUndefined(self))
        aotThrowNullOrUndefined(env, self);
    auto* error = static_cast<ErrorObject*>(atomObject(self));
    Atom message = error->m_slots.message;
    if (aotStrictEquals(&frame, message, stringAtom(core->emptyString())))
        return aotToString(&frame, error->m_slots.name);
    Atom named = addAtoms(core, error->m_slots.name, stringAtom(core->internConstantString(": ")));
    return aotToString(&frame, addAtoms(core, named, message));
}

int32_t Error_errorID_get(ErrorObject* self, MethodEnv*) { return self->m_slots._errorID; }

// Builds the message of `index` (its %0 to %9 replaced) and throws a new `type` made with it and the
// index.
Atom Error_static_throwError(
    ErrorClass* self, ClassClosure* type, uint32_t index, Atom* rest, uint32_t restCount, MethodEnv* env)
{
    MvmCore* core = env->core();
    MethodFrame frame(core, env);
    String* message = native::Error_static_getErrorMessage(self, static_cast<int32_t>(index));
    if (!message)
        message = core->emptyString();
    String* replaced = core->emptyString();
    int32_t copied = 0;
    for (int32_t i = 0; i + 1 < message->length(); ++i) {
        char16_t digit = message->charCodeAtUnchecked(i + 1);
        if (message->charCodeAtUnchecked(i) != u'%' || digit < u'0' || digit > u'9')
            continue;
        replaced = aotConcatStrings(&frame, replaced, message->substring(copied, i));
        replaced = aotConcatStrings(&frame, replaced, templateArgument(&frame, digit, rest, restCount));
        copied = i + 2;
        ++i;
    }
    replaced = aotConcatStrings(&frame, replaced, message->substring(copied, message->length()));

    Atom argv[3] = { type ? type->toAtom() : nullObjectAtom, stringAtom(replaced), aotUintToAtom(core, index) };
    core->throwAtom(aotConstruct(&frame, argv[0], 3, argv));
}

#define MVMPLUS_NAMED_ERROR_CONSTRUCTOR(Name)                                                                          \
    void Name##_constructor(Name##Object* self, Atom message, Atom id, MethodEnv* env)                                 \
    {                                                                                                                  \
        constructNamedError(env, self, message, id);                                                                   \
    }
MVMPLUS_NAMED_ERROR_CONSTRUCTOR(DefinitionError)
MVMPLUS_NAMED_ERROR_CONSTRUCTOR(EvalError)
MVMPLUS_NAMED_ERROR_CONSTRUCTOR(RangeError)
MVMPLUS_NAMED_ERROR_CONSTRUCTOR(ReferenceError)
MVMPLUS_NAMED_ERROR_CONSTRUCTOR(SecurityError)
MVMPLUS_NAMED_ERROR_CONSTRUCTOR(SyntaxError)
MVMPLUS_NAMED_ERROR_CONSTRUCTOR(TypeError)
MVMPLUS_NAMED_ERROR_CONSTRUCTOR(URIError)
MVMPLUS_NAMED_ERROR_CONSTRUCTOR(VerifyError)
MVMPLUS_NAMED_ERROR_CONSTRUCTOR(UninitializedError)
MVMPLUS_NAMED_ERROR_CONSTRUCTOR(ArgumentError)
#undef MVMPLUS_NAMED_ERROR_CONSTRUCTOR

#define MVMPLUS_PACKAGE_ERROR_CONSTRUCTOR(Name)                                                                        \
    void Name##_constructor(Name##Object* self, String* message, int32_t id, MethodEnv* env)                           \
    {                                                                                                                  \
        constructPackageError(env, self, message, id);                                                                 \
    }
MVMPLUS_PACKAGE_ERROR_CONSTRUCTOR(IOError)
MVMPLUS_PACKAGE_ERROR_CONSTRUCTOR(EOFError)
MVMPLUS_PACKAGE_ERROR_CONSTRUCTOR(MemoryError)
MVMPLUS_PACKAGE_ERROR_CONSTRUCTOR(IllegalOperationError)
#undef MVMPLUS_PACKAGE_ERROR_CONSTRUCTOR

void DefinitionError_classInit(DefinitionErrorClass* self, MethodEnv* env)
{
    initErrorSubclass(self, env, "DefinitionError");
}

void EvalError_classInit(EvalErrorClass* self, MethodEnv* env) { initErrorSubclass(self, env, "EvalError"); }

void RangeError_classInit(RangeErrorClass* self, MethodEnv* env) { initErrorSubclass(self, env, "RangeError"); }

void ReferenceError_classInit(ReferenceErrorClass* self, MethodEnv* env)
{
    initErrorSubclass(self, env, "ReferenceError");
}

void SecurityError_classInit(SecurityErrorClass* self, MethodEnv* env)
{
    initErrorSubclass(self, env, "SecurityError");
}

void SyntaxError_classInit(SyntaxErrorClass* self, MethodEnv* env) { initErrorSubclass(self, env, "SyntaxError"); }

void TypeError_classInit(TypeErrorClass* self, MethodEnv* env) { initErrorSubclass(self, env, "TypeError"); }

void URIError_classInit(URIErrorClass* self, MethodEnv* env) { initErrorSubclass(self, env, "URIError"); }

void VerifyError_classInit(VerifyErrorClass* self, MethodEnv* env) { initErrorSubclass(self, env, "VerifyError"); }

void UninitializedError_classInit(UninitializedErrorClass* self, MethodEnv* env)
{
    initErrorSubclass(self, env, "UninitializedError");
}

void ArgumentError_classInit(ArgumentErrorClass* self, MethodEnv* env)
{
    initErrorSubclass(self, env, "ArgumentError");
}

// The errors of lumen.errors leave their prototypes unnamed here (their script names them).

void IOError_classInit(IOErrorClass* self, MethodEnv* env) { initErrorSubclass(self, env, nullptr); }

void EOFError_classInit(EOFErrorClass* self, MethodEnv* env) { initErrorSubclass(self, env, nullptr); }

void MemoryError_classInit(MemoryErrorClass* self, MethodEnv* env) { initErrorSubclass(self, env, nullptr); }

void IllegalOperationError_classInit(IllegalOperationErrorClass* self, MethodEnv* env)
{
    initErrorSubclass(self, env, nullptr);
}

} // namespace mvmplus::builtin::compiled
