// Classes by number and by name, new objects, type tests, lists, the base constructor and class
// constants.

#include "courseplayer/kit/Construction.h"

#include "courseplayer/kit/Members.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/StackAtoms.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotPropertyAccess.h"

#include <algorithm>

namespace tapestry::kit {

using namespace mvmplus;

// Class numbers index the pool of the method that `frame` runs, so the same number means another
// class when the frame belongs to another library. The pool gives the class-side traits, and
// `readClass` is asked for the class by its instance side.
ClassClosure* classOf(MethodFrame* frame, uint32_t number)
{
    PoolObject* pool = frame->env()->method()->pool();
    return builtin::readClass(frame, pool->getClassTraits(number)->instanceTraits());
}

ClassClosure* courseClass(MethodEnv* env, uint32_t number)
{
    // `readClass` works on a frame, so callers that hold only a method environment get one made
    // here for the length of the look-up.
    MethodFrame frame(env->core(), env);
    return classOf(&frame, number);
}

Atom constructClass(MethodEnv* env, ClassClosure* cls, std::initializer_list<Atom> arguments)
{
    // Slot 0 holds the class object and the arguments start at slot 1, while the count passed on
    // leaves slot 0 out. For two arguments the array has three slots and `construct` is told 2.
    StackAtoms argv(env->core()->gc(), arguments.size() + 1);
    argv[0] = cls->toAtom();
    std::copy(arguments.begin(), arguments.end(), argv.data() + 1);
    return cls->construct(static_cast<int32_t>(arguments.size()), argv.data());
}

Atom construct(MethodEnv* env, uint32_t number, std::initializer_list<Atom> arguments)
{
    return constructClass(env, courseClass(env, number), arguments);
}

bool isInstanceOf(MethodEnv* env, Atom value, uint32_t number)
{
    // The object test comes first, so a primitive value answers false without the class being
    // fetched.
    return atomIsObject(value) && courseClass(env, number)->isInstance(value);
}

BaseObject* coerceToCourseClass(MethodEnv* env, Atom value, uint32_t number)
{
    // Null and undefined both end as a null pointer, before the class is looked up, so the caller
    // cannot tell them apart.
    if (atomIsNullOrUndefined(value))
        return nullptr;
    return atomObject(courseClass(env, number)->coerceToInstanceType(value));
}

Atom definition(MethodEnv* env, const char* package, const char* name)
{
    MvmCore* core = env->core();
    Namespace* ns = core->newNamespace(core->internStringLatin1(package), Namespace::kPublic);
    Multiname key(ns, core->internStringLatin1(name));
    // The same key is used twice: first to find the global object that holds the definition, then
    // to read the value from it.
    BaseObject* global = findDefinition(env, &key);
    return env->toplevel()->lookupGetProperty(global->toAtom(), &key, global->vtable());
}

Atom definitionIfAny(MethodEnv* env, const char* package, const char* name)
{
    MvmCore* core = env->core();
    // The frame has to be in place before the look-up can raise. Each way out then closes it in
    // its own manner: `endTryFrame` before the normal return, `beginCatchFrame` first thing in the
    // handler.
    ExceptionFrame frame(core);
    try {
        Atom found = definition(env, package, name);
        frame.endTryFrame();
        return found;
    } catch (Exception*) {
        // Every `Exception` raised by the look-up ends here and becomes undefined, whatever its
        // cause, so the caller sees no error.
        frame.beginCatchFrame();
        return undefinedAtom;
    }
}

Atom typedAs(MethodEnv* env, Atom object, const char* package, const char* name)
{
    if (!atomIsObject(object))
        return nullObjectAtom;
    Atom type = definitionIfAny(env, package, name);
    // An undefined result from `definitionIfAny` stops here, before the cast. The cast itself is
    // unchecked, so `name` must be that of a class or an interface, not of a function or a
    // variable.
    if (!atomIsObject(type))
        return nullObjectAtom;
    return static_cast<ClassClosure*>(atomObject(type))->isInstance(object) ? object : nullObjectAtom;
}

Atom newArray(MethodEnv* env)
{
    auto* cls = static_cast<ArrayClass*>(env->toplevel()->builtinClass(kClassArray));
    return cls->newArrayWithCapacity(0)->toAtom();
}

Atom newPlainObject(MethodEnv* env)
{
    ClassClosure* cls = env->toplevel()->builtinClass(kClassObject);
    return constructClass(env, cls, {});
}

// An instance of Array itself takes the element through its class's own push (the method a compiled
// `list.push(value)` binds), without the look-up by name and the prototype's generic push, which
// store the same element and length; any other receiver is called by name.
void push(MethodEnv* env, Atom array, Atom value)
{
    // The vtables are compared for identity, not by an instance test: an object of a subclass of
    // Array has another vtable and goes by name, so its own `push` is honoured.
    if (atomIsObject(array) && !atomIsNullOrUndefined(array)
        && atomObject(array)->vtable() == env->toplevel()->builtinClass(kClassArray)->ivtable()) {
        static_cast<ArrayObject*>(atomObject(array))->push(value);
        return;
    }
    callMethod(env, array, "push", { value });
}

uint32_t lengthOf(MethodEnv* env, Atom list)
{
    // The read is made for its error alone and its result is dropped; the error keeps a null list
    // from reaching the unwrapping below.
    if (!atomIsObject(list))
        getProperty(env, list, "length"); // raises the null-reference error
    return atomObject(list)->getLength();
}

Atom itemOf(MethodEnv* env, Atom list, uint32_t index)
{
    if (!atomIsObject(list))
        env->toplevel()->getPublicProperty(list, "length"); // raises the null-reference error
    // The index is not compared with the length here; what an index past the end gives is up to
    // the object's own `getUintProperty`.
    return atomObject(list)->getUintProperty(index);
}

void constructBase(MethodEnv* env, BaseObject* self, std::initializer_list<Atom> arguments)
{
    StackAtoms argv(env->core()->gc(), arguments.size() + 1);
    argv[0] = self->toAtom();
    std::copy(arguments.begin(), arguments.end(), argv.data() + 1);
    // The base is taken from the running method's vtable, not from `self`'s. Say C extends B and B
    // extends A: when B's constructor runs on a C, this reaches A's constructor, whereas starting
    // from `self` would give B's again and never end.
    env->vtable()->base()->init()->coerceEnter(static_cast<int32_t>(arguments.size()), argv.data());
}

void initConstant(MethodEnv* env, ClassClosure* cls, const char* name, Atom value)
{
    MethodFrame frame(env->core(), env);
    Multiname key = builtin::publicName(env, name);
    // This initialises the property instead of setting it, because an ordinary write to a constant
    // is refused with an error.
    aotInitProperty(&frame, &key, cls->toAtom(), value);
}

} // namespace tapestry::kit
