#pragma once

#include "generated/builtin/BuiltinLibrary/Ids/Vector.h"
#include "generated/builtin/BuiltinLibrary/Ids/Vector_int.h"
#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/VmError.h"
#include "runtime/vm/library/BuiltinLibraryBinding.h"
#include "tests/runtime/vm/core/BuiltinBlockSupport.h"

#include <functional>
#include <optional>
#include <vector>

namespace mvmplus::builtin::test {

// The builtin library started up as the program starts it, the typed vectors among its classes.
class VectorTest : public mvmplus::test::CoreTest {
protected:
    VectorTest()
        : CoreTest(WithCore<mvmplus::test::BootstrapCore>())
        , library(useBuiltinLibrary(core))
    {
        initBuiltinPool(core, false);
        core->initToplevel(&codeContexts);
        toplevel = static_cast<mvmplus::test::BootstrapCore*>(core)->builtinToplevel.get();
        // Without a debugger a script error's message is only its number; raised as the VM's own
        // errors they keep the whole text, which these tests read.
        toplevel->setErrorClassesReady(false);
        frame.emplace(core, toplevel->builtinClasses()->scriptEnv());
    }
    ~VectorTest() override
    {
        frame.reset();
        static_cast<mvmplus::test::BootstrapCore*>(core)->builtinToplevel.reset();
    }

    MethodEnv* env() { return frame->env(); }
    ClassClosure* builtin(uint32_t number) { return toplevel->builtinClasses()->entry(number); }
    VectorClass* vectorClass() { return dynamic_cast<VectorClass*>(toplevel->builtinClass(ClassNumber::Vector)); }
    TypedVectorClass* typedClass(uint32_t number) { return dynamic_cast<TypedVectorClass*>(builtin(number)); }

    // A new vector of the class holding the values (stored through the element writes).
    template <class O> O* make(uint32_t number, std::vector<Atom> values = {}, bool fixed = false)
    {
        auto* vector = static_cast<O*>(typedClass(number)->newVector());
        for (Atom value : values)
            vector->setAt(vector->length(), value);
        vector->setFixed(fixed);
        return vector;
    }
    IntVectorObject* ints(std::vector<int32_t> values, bool fixed = false)
    {
        std::vector<Atom> atoms;
        for (int32_t value : values)
            atoms.push_back(integerAtom(value));
        return make<IntVectorObject>(ClassNumber::Vector_int, atoms, fixed);
    }
    std::vector<int32_t> itemsOf(IntVectorObject* vector)
    {
        std::vector<int32_t> items;
        for (uint32_t i = 0; i < vector->length(); ++i)
            items.push_back(vector->item(i));
        return items;
    }
    Atom number(double value) { return numberAtom(core, value); }
    Atom text(const char* value) { return stringAtom(core->internConstantString(value)); }
    std::string textOf(Atom value) { return atomIsString(value) ? CoreTest::textOf(atomString(value)) : "(none)"; }
    std::string textOf(String* value) { return value ? CoreTest::textOf(value) : "(null)"; }

    // The id of the error the call raises (thrown as a script exception or, before the error
    // classes are ready, as a VmError); 0 when it raises none.
    int32_t raised(const std::function<void()>& call)
    {
        try {
            Exception* thrown = mvmplus::test::catchScriptException(core, call);
            if (!thrown)
                return 0;
            return atomIntegerValue(toplevel->getPublicProperty(thrown->atom(), "errorID"));
        } catch (const VmError& error) {
            lastMessage = error.message();
            return error.id();
        }
    }

    std::unique_ptr<LibraryBinding> library;
    mvmplus::test::PlainCodeContexts codeContexts;
    Toplevel* toplevel = nullptr;
    std::optional<MethodFrame> frame;
    std::string lastMessage;
};

} // namespace mvmplus::builtin::test
