#pragma once

#include "generated/builtin/BuiltinLibrary/Ids/Error.h"
#include "generated/builtin/BuiltinLibrary/Ids/Function.h"
#include "generated/builtin/BuiltinLibrary/Ids/Object.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/library/BuiltinLibraryBinding.h"
#include "runtime/vm/support/AotClassCreation.h"
#include "runtime/vm/support/AotDefinitions.h"
#include "runtime/vm/support/AotPropertyAccess.h"
#include "tests/runtime/vm/core/BuiltinBlockSupport.h"
#include "tests/runtime/vm/library/UnstartedLibraryTest.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace mvmplus::builtin::test {

// A toplevel of the builtin library booted without its entry script, in which Object and Function
// are defined as the entry script defines them; the other scripts run when one of their definitions
// is first looked up.
class LibraryScriptTest : public mvmplus::test::UnstartedLibraryTest {
protected:
    template <class Core = mvmplus::test::BootstrapCore>
    explicit LibraryScriptTest(WithCore<Core> with = {})
        : UnstartedLibraryTest(with)
    {
        ClassClosure* objectClass = toplevel->objectClass();
        define(ClassNumber::Object, objectClass);
        Traits* scopeTypes[2] = { entryGlobal()->traits(), objectClass->traits() };
        Atom values[2] = { entryGlobal()->toAtom(), objectClass->toAtom() };
        define(ClassNumber::Function,
            aotNewClass(frame->env(), ClassNumber::Function, scopeTypes, objectClass, 0, 2, values));
    }

    void define(uint32_t number, ClassClosure* cls)
    {
        Multiname name = nameOf(number);
        aotInitProperty(&*frame, &name, entryGlobal()->toAtom(), cls->toAtom());
    }
    // The class defined under a class's name, looked up as compiled code does (its script runs first).
    ClassClosure* lookUpClass(uint32_t number)
    {
        Multiname name = nameOf(number);
        BaseObject* global = findDefinition(frame->env(), &name);
        Atom value = aotGetProperty(&*frame, &name, global->toAtom());
        return atomIsObject(value) ? atomObject(value)->asClassClosure() : nullptr;
    }
    Atom get(Atom object, const char* name) { return toplevel->getPublicProperty(object, name); }
    Atom construct(uint32_t number, const std::vector<Atom>& arguments)
    {
        std::vector<Atom> argv { lookUpClass(number)->toAtom() };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return aotConstruct(&*frame, argv[0], static_cast<int32_t>(argv.size()), argv.data());
    }
    Atom constant(const char* text) { return stringAtom(core->internConstantString(text)); }
    std::string text(Atom value) { return atomIsString(value) ? textOf(atomString(value)) : "(not a string)"; }
    // The error a call throws as a script exception (undefined when it throws none).
    Atom thrown(const std::function<void()>& call)
    {
        Exception* exception = mvmplus::test::catchScriptException(core, call);
        return exception ? exception->atom() : undefinedAtom;
    }
    // Error ids raised from now on are thrown as instances of the error classes, as after start-up.
    void useErrorClasses()
    {
        lookUpClass(ClassNumber::Error);
        toplevel->setErrorClassesReady(true);
    }
    // The id of the error instance a call throws (-1 when it throws none).
    int32_t thrownErrorId(const std::function<void()>& call)
    {
        Atom error = thrown(call);
        return atomIsObject(error) ? atomToInt32(get(error, "errorID")) : -1;
    }
};

} // namespace mvmplus::builtin::test
