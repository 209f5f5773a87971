/*
 * Creates RegExp objects for scripts and for the runtime, and sets up the class with its
 * prototype. Script calls enter through call, which may hand back its argument, or construct,
 * which copies an existing RegExp or converts its arguments to strings for newRegExp. Pattern and
 * flag handling happens in RegExpObject::initialize. Runtime code gets the class through of, which
 * relies on the manifest entry that the constructor fills.
 */
#include "runtime/vm/builtins/RegExpClass.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"

namespace mvmplus {

// Null is ruled out before the cast because a null atom has no object to inspect. The dynamic_cast
// also accepts instances of classes derived from RegExpObject and gives null for other objects.
RegExpObject* asRegExp(Atom atom)
{
    if (!atomIsObject(atom) || atomIsNull(atom))
        return nullptr;
    return dynamic_cast<RegExpObject*>(atomObject(atom));
}

RegExpClass::RegExpClass(VTable* classVTable)
    : ClassClosure(classVTable)
{
    Toplevel& toplevel = raisingToplevel(this->toplevel());
    MvmCore* core = toplevel.core();
    if (ClassManifest* manifest = toplevel.builtinClasses())
        manifest->setIfEmpty(kClassRegExp, this);
    BaseObject* objectPrototype = toplevel.objectClass() ? toplevel.objectClass()->prototype() : nullptr;
    auto* prototype = static_cast<RegExpObject*>(createNativeInstance<RegExpObject>(this));
    // The prototype is itself made as an instance of this class, so its delegate is set explicitly
    // to Object's prototype, or to null if there is no Object class yet.
    prototype->setDelegate(objectPrototype);
    setPrototype(prototype);
    // The flags are the empty string and not null, so the pattern text is not searched for a
    // /source/flags form.
    prototype->initialize(core->internConstantString("(?:)"), core->emptyString());
}

RegExpClass* RegExpClass::of(Toplevel* toplevel)
{
    Toplevel& raising = raisingToplevel(toplevel);
    ClassManifest* manifest = raising.builtinClasses();
    // An empty entry means the class has not been created yet. Looking its name up from the script
    // environment is done for the effect of running the defining script; the result is ignored and
    // the class is read from the manifest afterwards.
    if (manifest && !manifest->entry(kClassRegExp)) {
        MethodEnv* env = manifest->scriptEnv();
        Traits* itraits = env->method()->pool()->getClassTraits(kClassRegExp)->instanceTraits();
        Multiname name(itraits->ns(), itraits->name());
        findDefinition(env, &name);
    }
    return static_cast<RegExpClass*>(raising.builtinClass(kClassRegExp));
}

RegExpObject* RegExpClass::newRegExp(String* source, String* flags)
{
    auto* regExp = static_cast<RegExpObject*>(createNativeInstance<RegExpObject>(this));
    regExp->initialize(source, flags);
    return regExp;
}

Atom RegExpClass::construct(int32_t argc, Atom* argv)
{
    Atom pattern = argc > 0 ? argv[1] : undefinedAtom;
    Atom flags = argc > 1 ? argv[2] : undefinedAtom;
    if (RegExpObject* other = asRegExp(pattern)) {
        if (!atomIsUndefined(flags))
            raisingToplevel(toplevel()).throwTypeError(kErrorRegExpFlagsWithRegExp);
        // The copy shares the compiled pattern, so nothing is compiled again here.
        auto* copy = static_cast<RegExpObject*>(createNativeInstance<RegExpObject>(this));
        copy->copyFrom(other);
        return copy->toAtom();
    }
    MvmCore* core = toplevel()->core();
    String* source = atomIsUndefined(pattern) ? core->emptyString() : atomToString(core, pattern);
    // Undefined flags become a null pointer, which tells initialize to look for flags in the
    // pattern text; an empty string would turn that search off.
    String* flagText = atomIsUndefined(flags) ? nullptr : atomToString(core, flags);
    return newRegExp(source, flagText)->toAtom();
}

Atom RegExpClass::call(int32_t argc, Atom* argv)
{
    // RegExp(r, "g") fails this test and goes on to construct, which raises the TypeError for
    // flags given with a RegExp.
    if (argc > 0 && asRegExp(argv[1]) && (argc == 1 || atomIsUndefined(argv[2])))
        return argv[1];
    return construct(argc, argv);
}

} // namespace mvmplus
