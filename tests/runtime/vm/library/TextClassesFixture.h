#pragma once

// A toplevel booted with the builtin library but without its entry script, in which a test defines
// Function, String and Array as the entry script would and looks RegExp up through its own script. The
// bodies those classes need that other classes own get stand-ins, so that the tests see String's and
// RegExp's own code: the class initialisers of Function and Array, and Object's _dontEnumPrototype,
// which records its argument.

#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/Function.h"
#include "generated/builtin/BuiltinLibrary/Ids/Object.h"
#include "generated/builtin/BuiltinLibrary/Ids/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/RegExpClass.h"
#include "runtime/vm/builtins/StringClass.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VmError.h"
#include "runtime/vm/library/BuiltinLibraryBinding.h"
#include "runtime/vm/support/AotClassCreation.h"
#include "runtime/vm/support/AotDefinitions.h"
#include "runtime/vm/support/AotPropertyAccess.h"
#include "tests/runtime/vm/core/BuiltinBlockSupport.h"
#include "tests/runtime/vm/library/UnstartedLibraryTest.h"

#include <optional>
#include <string>
#include <vector>

namespace mvmplus::builtin::test {

class TextClassesTest : public mvmplus::test::UnstartedLibraryTest {
protected:
    TextClassesTest()
    {
        PoolObject* pool = core->builtinPool();
        s_dontEnumArgument = undefinedAtom;
        pool->getMethodInfo(MethodId::Object_static__dontEnumPrototype)
            ->setInvoker([](MethodEnv*, int32_t argc, Atom* argv) {
                s_dontEnumArgument = argc >= 1 ? argv[1] : undefinedAtom;
                return undefinedAtom;
            });
        for (uint32_t number : { ClassNumber::Function, ClassNumber::Array })
            pool->getClassTraits(number)->init()->setInvoker([](MethodEnv*, int32_t, Atom*) { return undefinedAtom; });
        pool->getMethodInfo(MethodId::Function_static_createEmptyFunction)
            ->setInvoker([](MethodEnv* env, int32_t, Atom*) { return env->toplevel()->objectClass()->newInstance(); });
        define(ClassNumber::Object, toplevel->objectClass());
        define(ClassNumber::Function);
        stringClass = static_cast<StringClass*>(define(ClassNumber::String));
        define(ClassNumber::Array);
    }

    // Creates a class of the entry script on Object (unless given) and defines it in the entry
    // script's global object, as the entry script does.
    ClassClosure* define(uint32_t number, ClassClosure* made = nullptr)
    {
        Traits* itraits = instanceTraits(number);
        Multiname name(itraits->ns(), itraits->name());
        if (!made) {
            Traits* scopeTypes[2] = { entryGlobal()->traits(), toplevel->objectClass()->traits() };
            Atom values[2] = { entryGlobal()->toAtom(), toplevel->objectClass()->toAtom() };
            made = aotNewClass(frame->env(), number, scopeTypes, toplevel->objectClass(), 0, 2, values);
        }
        aotInitProperty(&*frame, &name, entryGlobal()->toAtom(), made->toAtom());
        return made;
    }

    // RegExp, made by its own script on first lookup.
    RegExpClass* regExpClass() { return RegExpClass::of(toplevel); }
    RegExpObject* regExp(const char* source, const char* flags = nullptr)
    {
        return regExpClass()->newRegExp(intern(source), flags ? intern(flags) : nullptr);
    }

    String* intern(const char* text) { return core->internConstantString(text); }
    Atom name(const char* text) { return stringAtom(intern(text)); }
    // Text of an atom: its string, "null", "undefined" or "(other)".
    std::string text(Atom value)
    {
        if (atomIsString(value))
            return textOf(atomString(value));
        if (atomIsNull(value) || (atomIsObject(value) && !atomObject(value)))
            return "null";
        if (atomIsUndefined(value))
            return "undefined";
        return "(other)";
    }
    std::string text(String* string) { return string ? textOf(string) : "(null)"; }
    // The elements of an array joined by "|", undefined ones as "undefined".
    std::string joined(ArrayObject* array)
    {
        if (!array)
            return "(null)";
        std::string result;
        for (uint32_t index = 0; index < array->length(); ++index)
            result += (index ? "|" : "") + text(array->getUintProperty(index));
        return result;
    }

    static inline Atom s_dontEnumArgument = undefinedAtom;
    StringClass* stringClass = nullptr;
};

} // namespace mvmplus::builtin::test
