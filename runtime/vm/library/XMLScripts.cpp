// Compiled bodies of XML, XMLList and QName: their constructors and class initialisers, the XML
// settings functions, the small builtin-namespace methods and the public prototype functions that
// make the E4X methods visible to untyped code.

#include "runtime/vm/abc/PoolObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/builtins/QNameClass.h"
#include "runtime/vm/builtins/QNameObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/String.h"
#include "runtime/vm/library/BuiltinLibrary.h"
#include "runtime/vm/library/BuiltinLibraryIds.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotFunctions.h"
#include "runtime/vm/support/AotPropertyAccess.h"
#include "runtime/vm/types/MethodEnv.h"
#include "runtime/vm/types/MethodFrame.h"
#include "runtime/vm/types/MethodInfo.h"
#include "runtime/vm/types/Multiname.h"
#include "runtime/vm/types/Toplevel.h"

namespace mvmplus::builtin::compiled {

namespace {

// What a class initialiser of these classes does with its prototype: stores functions closing over
// the class object, then makes the prototype's properties not enumerable.
class PrototypeFunctions {
public:
    PrototypeFunctions(ClassClosure* cls, MethodEnv* env)
        : m_env(env)
        , m_frame(env->core(), env)
        , m_class(cls)
    {
    }

    // A new function of `methodId` stored under the public `name` of `target`.
    void store(Atom target, uint32_t methodId, const char* name)
    {
        Traits* scopeTypes[1] = { m_class->traits() };
        const Atom values[1] = { m_class->toAtom() };
        Atom function = aotNewFunction(m_env, methodId, scopeTypes, 0, 1, values)->toAtom();
        Multiname property(m_env->method()->pool()->publicNamespace(), m_env->core()->internConstantString(name));
        aotSetProperty(&m_frame, &property, target, function);
    }
    void storeOnPrototype(uint32_t methodId, const char* name) { store(prototype(), methodId, name); }

    // Object._dontEnumPrototype(prototype).
    void dontEnumPrototype()
    {
        BaseObject* objectClass = m_env->toplevel()->objectClass();
        Multiname dontEnum = declaredName(m_env->core(), objectClass->traits(), "_dontEnumPrototype");
        Atom argv[2] = { objectClass->toAtom(), prototype() };
        aotCallProperty(&m_frame, &dontEnum, 2, argv);
    }

private:
    Atom prototype() const
    {
        BaseObject* prototype = m_class->prototype();
        return prototype ? prototype->toAtom() : nullObjectAtom;
    }

    MethodEnv* m_env;
    MethodFrame m_frame;
    ClassClosure* m_class;
};

bool isPrototypeOf(MethodEnv* env, uint32_t classNumber, Atom value)
{
    BaseObject* prototype = env->toplevel()->builtinClass(classNumber)->prototype();
    return atomIsObject(value) && atomObject(value) == prototype;
}

String* concatLatin1(MvmCore* core, String* a, const char* b)
{
    return core->concatStringsOrNull(a, core->newStringLatin1(b));
}

} // namespace

// ---- QName ----

// The class object's construct makes the value; the constructor body runs Object's, which does
// nothing.
void QName_constructor(QNameObject*, Atom, Atom, MethodEnv*) { }

void QName_classInit(QNameClass* self, MethodEnv* env)
{
    self->m_slots.length = integerAtom(2);
    PrototypeFunctions functions(self, env);
    functions.storeOnPrototype(MethodId::QName_classInit_prototype_toString, "toString");
    functions.dontEnumPrototype();
}

QNameObject* QName_valueOf(QNameObject* self, MethodEnv*) { return self; }

// "uri::localName"; "*::localName" for any namespace; the local name alone for an empty URI. A
// versioned namespace's marker (a last code unit in the private use area) is not printed.
String* QName_toString(QNameObject* self, MethodEnv* env)
{
    MvmCore* core = env->core();
    Atom uri = native::QName_uri_get(self);
    String* localName = native::QName_localName_get(self);
    if (atomIsNull(uri))
        return core->concatStringsOrNull(core->newStringLatin1("*::"), localName);
    String* text = atomString(uri);
    if (!text->isEmpty()) {
        char16_t last = text->charCodeAtUnchecked(text->length() - 1);
        if (last >= 0xE000 && last <= 0xF8FF)
            text = text->substring(0, text->length() - 1);
    }
    if (text->isEmpty())
        return localName;
    return core->concatStringsOrNull(concatLatin1(core, text, "::"), localName);
}

String* QName_classInit_prototype_toString(Atom self, MethodEnv* env)
{
    if (isPrototypeOf(env, ClassNumber::QName, self))
        return env->core()->emptyString();
    BaseObject* qname = asQName(self);
    if (!qname)
        env->toplevel()->throwTypeError(1004, "QName.prototype.toString");
    return QName_toString(static_cast<QNameObject*>(qname), env);
}

} // namespace mvmplus::builtin::compiled
