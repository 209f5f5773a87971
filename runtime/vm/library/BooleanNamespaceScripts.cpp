// Compiled bodies of Boolean and Namespace: their class initialisers, their builtin methods and
// the functions the initialisers put on their prototypes. Both classes' values are atoms, made by
// their class objects; the instance initialisers only run Object's, which does nothing.

#include "generated/builtin/BuiltinLibrary/Boolean.h"
#include "generated/builtin/BuiltinLibrary/Ids/Boolean.h"
#include "generated/builtin/BuiltinLibrary/Ids/Namespace.h"
#include "generated/builtin/BuiltinLibrary/Ids/TypeError.h"
#include "generated/builtin/BuiltinLibrary/Namespace.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/vm/builtins/BooleanClass.h"
#include "runtime/vm/builtins/NamespaceClass.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotConversions.h"
#include "runtime/vm/support/AotObjects.h"

namespace mvmplus::builtin::compiled {

namespace {

// Both texts come from the core's builtin strings, so the class method and the prototype function
// give the same text for the same value.
String* booleanText(MethodEnv* env, bool value) { return env->core()->builtinString(value ? kStrTrue : kStrFalse); }

// Whether the receiver is the prototype object of the class (what the prototype functions answer
// with the class's neutral value).
bool isPrototypeOf(ClassClosure* cls, Atom self)
{
    // A missing class object or prototype counts as no match, and the caller then goes on to its
    // type check. The comparison is by identity: an object that merely inherits from the prototype
    // does not match.
    return cls && cls->prototype() && objectAtom(cls->prototype()) == self;
}

} // namespace

// ---- Boolean ----

void Boolean_constructor(bool, Atom, MethodEnv*) { }

// The functions are stored before dontEnumPrototype runs, because that step works on the
// properties the prototype has by then. A new prototype function belongs above that call.
void Boolean_classInit(BooleanClass* self, MethodEnv* env)
{
    // This slot takes a plain number, while Namespace's length slot takes an atom. initClassLength
    // then stores the same 1 through the property path.
    self->m_slots.length = 1;
    MethodFrame frame(env->core(), env);
    initClassLength(&frame, self, 1);
    Atom prototype = readPrototype(&frame, self);
    setPrototypeFunction(&frame, self, prototype, MethodId::Boolean_classInit_prototype_toString, { "toString" });
    setPrototypeFunction(&frame, self, prototype, MethodId::Boolean_classInit_prototype_valueOf, { "valueOf" });
    dontEnumPrototype(&frame, prototype);
}

String* Boolean_toString(bool self, MethodEnv* env) { return booleanText(env, self); }

bool Boolean_valueOf(bool self, MethodEnv*) { return self; }

// The receiver is an atom, not a bool, because script can call this function on any value.
// Boolean.prototype itself gives "false", true and false give their own text, and something like
// the number 3 raises the TypeError.
String* Boolean_classInit_prototype_toString(Atom self, MethodEnv* env)
{
    // This has to come before the type check: the prototype is an object, not a boolean atom, and
    // would otherwise be refused.
    if (isPrototypeOf(env->toplevel()->booleanClass(), self))
        return booleanText(env, false);
    if (!atomIsBoolean(self)) {
        // A frame is opened just for the error path, since raising runs the library's own
        // throwError method and that call needs one.
        MethodFrame frame(env->core(), env);
        raiseThroughThrowError(
            &frame, ClassNumber::TypeError, kErrorIncompatibleReceiver, { "Boolean.prototype.toString" });
    }
    // For a boolean atom, being different from trueAtom means false, so one comparison is enough.
    return booleanText(env, self == trueAtom);
}

// Follows the same three cases as the toString function above, but answers with an atom: falseAtom
// for the prototype, the receiver itself for a boolean.
Atom Boolean_classInit_prototype_valueOf(Atom self, MethodEnv* env)
{
    if (isPrototypeOf(env->toplevel()->booleanClass(), self))
        return falseAtom;
    if (!atomIsBoolean(self)) {
        MethodFrame frame(env->core(), env);
        raiseThroughThrowError(
            &frame, ClassNumber::TypeError, kErrorIncompatibleReceiver, { "Boolean.prototype.valueOf" });
    }
    // The receiver already is the primitive value, so there is nothing to unwrap or convert.
    return self;
}

// ---- Namespace ----

void Namespace_constructor(Namespace*, Atom, Atom, MethodEnv*) { }

void Namespace_classInit(NamespaceClass* self, MethodEnv* env)
{
    // Here the slot holds an atom, so the number must be boxed with integerAtom; a bare 2 would be
    // read as some other atom.
    self->m_slots.length = integerAtom(2);
    MethodFrame frame(env->core(), env);
    initClassLength(&frame, self, 2);
    Atom prototype = readPrototype(&frame, self);
    setPrototypeFunction(&frame, self, prototype, MethodId::Namespace_classInit_prototype_valueOf, { "valueOf" });
    setPrototypeFunction(&frame, self, prototype, MethodId::Namespace_classInit_prototype_toString, { "toString" });
    dontEnumPrototype(&frame, prototype);
}

String* Namespace_valueOf(Namespace* self, MethodEnv* env)
{
    // The receiver is a raw pointer that is null for a null namespace, so the test must come
    // before the uri is read.
    if (!self)
        aotThrowNullReference(env);
    return self->uri();
}

// Gives the same text as Namespace_valueOf: the uri alone, without any prefix.
String* Namespace_toString(Namespace* self, MethodEnv* env)
{
    if (!self)
        aotThrowNullReference(env);
    return self->uri();
}

namespace {

// The receiver of Namespace's prototype functions as a namespace: TypeError 1034 for any other
// value, 1009 for a null one.
Namespace* namespaceReceiver(MethodFrame* frame, Atom self)
{
    Namespace* ns = aotCoerceNamespace(frame, self);
    // The coercion hands a null value back as a null pointer instead of raising, so the callers
    // depend on this test before they use the result.
    if (!ns)
        aotThrowNullReference(frame->env());
    return ns;
}

} // namespace

String* Namespace_classInit_prototype_valueOf(Atom self, MethodEnv* env)
{
    // The prototype is answered before any coercion, since it is a plain object atom and
    // namespaceReceiver would raise for it.
    if (isPrototypeOf(env->toplevel()->namespaceClass(), self))
        return env->core()->emptyString();
    MethodFrame frame(env->core(), env);
    return namespaceReceiver(&frame, self)->uri();
}

// The namespace's own MW3::toString.
String* Namespace_classInit_prototype_toString(Atom self, MethodEnv* env)
{
    if (isPrototypeOf(env->toplevel()->namespaceClass(), self))
        return env->core()->emptyString();
    MethodFrame frame(env->core(), env);
    Namespace* ns = namespaceReceiver(&frame, self);
    // The method is fetched by its dispatch number and entered through its MethodEnv, where the
    // valueOf function above reads the uri directly.
    MethodEnv* toString = aotNamespaceMethod(&frame, Dispatch::Namespace_toString);
    Atom argv[1] = { ns->toAtom() };
    // The count given to coerceEnter leaves out the receiver, so it is 0 although argv holds one
    // atom.
    Atom text = toString->coerceEnter(0, argv);
    // The call returns an atom, which is unpacked only when it is a string; anything else becomes
    // a null String.
    return atomIsString(text) ? atomString(text) : nullptr;
}

} // namespace mvmplus::builtin::compiled
