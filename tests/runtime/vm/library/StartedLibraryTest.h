#pragma once

#include "runtime/vm/abc/BlockLoading.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/CodeBuffer.h"
#include "runtime/vm/core/Domain.h"
#include "runtime/vm/core/DomainEnv.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/PoolEnv.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/library/BuiltinLibraryBinding.h"
#include "runtime/vm/library/ScriptSupport.h"
#include "runtime/vm/support/AotClassCreation.h"
#include "runtime/vm/support/AotDefinitions.h"
#include "runtime/vm/support/AotPropertyAccess.h"
#include "tests/runtime/vm/abc/AbcTestSupport.h"
#include "tests/runtime/vm/core/BuiltinBlockSupport.h"
#include "tests/runtime/vm/core/ExceptionTestSupport.h"

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace mvmplus::builtin::test {

// The builtin library started as the program starts it (the entry script run to its end, errors
// raised as instances of the error classes), with what tests of its classes call: static methods,
// package functions, thrown errors, and blocks of classes of their own loaded on top of it.
class StartedLibraryTest : public mvmplus::test::CoreTest {
protected:
    // Counted references that keep a test's objects alive (a root alone does not count).
    struct KeptObjects : tbgc::GCObject {
        tbgc::GCMember<BaseObject> objects[32];
    };

    // Core: a BootstrapCore, or a subclass that makes toplevels of its own kind.
    template <class Core = mvmplus::test::BootstrapCore>
    explicit StartedLibraryTest(WithCore<Core> with = {})
        : CoreTest(with)
        , library(useBuiltinLibrary(core))
    {
        m_kept = new (f.gc) KeptObjects();
        f.rooted[29] = m_kept;
        initBuiltinPool(core, false);
        toplevel = core->initToplevel(&codeContexts);
        toplevel->setErrorClassesReady(true);
        core->setCurrentToplevel(toplevel);
        frame.emplace(core, toplevel->builtinClasses()->scriptEnv());
    }
    ~StartedLibraryTest() override
    {
        core->setCurrentToplevel(nullptr);
        frame.reset();
        static_cast<mvmplus::test::BootstrapCore*>(core)->builtinToplevel.reset();
    }

    BaseObject* entryGlobal() { return static_cast<ScriptEnv*>(toplevel->builtinClasses()->scriptEnv())->global(); }
    // A class of the library, looked up as compiled code does (its script runs first).
    Atom lookUpClass(uint32_t number)
    {
        Traits* traits = core->builtinPool()->getClassTraits(number)->instanceTraits();
        Multiname name(traits->ns(), traits->name());
        BaseObject* global = findDefinition(frame->env(), &name);
        return aotGetProperty(&*frame, &name, global->toAtom());
    }
    ClassClosure* classObject(uint32_t number) { return atomObject(lookUpClass(number))->asClassClosure(); }
    // A public static method of a class of the library called with the arguments.
    Atom callStatic(uint32_t number, const char* method, std::vector<Atom> arguments)
    {
        Atom cls = lookUpClass(number);
        Multiname name = declaredName(core, atomObject(cls)->traits(), method);
        arguments.insert(arguments.begin(), cls);
        return aotCallProperty(&*frame, &name, static_cast<int32_t>(arguments.size()), arguments.data());
    }
    // A function of the entry script (the mvmplus package's describeType ...).
    Atom callEntryFunction(const char* function, std::vector<Atom> arguments)
    {
        Multiname name = declaredName(core, entryGlobal()->traits(), function);
        arguments.insert(arguments.begin(), entryGlobal()->toAtom());
        return aotCallProperty(&*frame, &name, static_cast<int32_t>(arguments.size()), arguments.data());
    }
    Atom entryMember(const char* text)
    {
        Multiname name = declaredName(core, entryGlobal()->traits(), text);
        return aotGetProperty(&*frame, &name, entryGlobal()->toAtom());
    }
    Atom construct(uint32_t number, std::vector<Atom> arguments)
    {
        arguments.insert(arguments.begin(), lookUpClass(number));
        return aotConstruct(&*frame, arguments[0], static_cast<int32_t>(arguments.size()), arguments.data());
    }
    Atom newObject() { return toplevel->objectClass()->newInstance(); }
    // Keeps the object alive for the rest of the test.
    template <class T> T* keep(T* object)
    {
        m_kept->objects[m_keptCount++ % 32] = object;
        return object;
    }
    Atom keep(Atom object)
    {
        if (atomIsObject(object))
            keep(atomObject(object));
        return object;
    }
    Atom get(Atom object, const char* name) { return toplevel->getPublicProperty(object, name); }
    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    // A new array of the elements, kept alive.
    ArrayObject* newArray(std::initializer_list<Atom> elements)
    {
        ArrayObject* array = keep(ArrayClass::of(toplevel)->newArrayWithCapacity(0));
        for (Atom element : elements)
            array->push(element);
        return array;
    }
    // A new plain object with the members, kept alive.
    Atom object(std::initializer_list<std::pair<const char*, Atom>> members)
    {
        Atom result = keep(newObject());
        for (auto& [name, value] : members)
            set(result, name, value);
        return result;
    }
    Atom string(const char* text) { return stringAtom(core->internConstantString(text)); }
    Atom utf8(const std::string& text)
    {
        return stringAtom(core->newStringUTF8(text.data(), static_cast<int32_t>(text.size())));
    }
    // The text of a string as UTF-8 ("(not a string)" for anything else).
    std::string text(Atom value)
    {
        if (!atomIsString(value))
            return "(not a string)";
        Utf8StringBuffer bytes(atomString(value));
        return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
    }

    // What a call throws: the error's class name (as its type prints) and id; {"", -1} when it
    // throws nothing.
    struct Thrown {
        std::string errorClass;
        int32_t id = -1;
    };
    Thrown thrown(const std::function<void()>& call)
    {
        Exception* exception = mvmplus::test::catchScriptException(core, call);
        if (!exception)
            return {};
        Atom error = exception->atom();
        if (!atomIsObject(error))
            return { "(not an object)", -1 };
        Traits* traits = atomObject(error)->traits();
        std::string name = traits->printName();
        size_t separator = name.rfind("::");
        if (separator != std::string::npos)
            name = name.substr(separator + 2);
        return { name, atomToInt32(get(error, "errorID")) };
    }

    // ---- blocks of the test's own classes on top of the library ----
    // Parses a block in a child domain of the builtin one and sets up its scripts; the script
    // initialisers do nothing.
    void loadBlock(mvmplus::test::BlockBuilder& block) { loadBlockBytes(block.bytes(), true); }
    // The same for a block's bytes; with `stubInitializers` off the initialisers keep the entries
    // the execution manager gave them.
    void loadBlockBytes(const std::vector<uint8_t>& bytes, bool stubInitializers)
    {
        Domain* domain = Domain::newDomain(core, core->builtinDomain());
        f.rooted[30] = domain;
        CodeBuffer* code = CodeBuffer::newCopy(f.gc, bytes.data(), static_cast<uint32_t>(bytes.size()));
        userPool = parseActionBlock(core, code, toplevel, domain, &userBinding, kNewestApiVersionIndex);
        f.rooted[31] = userPool;
        DomainEnv* domainEnv = DomainEnv::newDomainEnv(core, domain, toplevel->domainEnv());
        f.rooted[32] = domainEnv;
        userPoolEnv = PoolEnv::create(userPool, codeContexts.createCodeContext(domainEnv, 0));
        f.rooted[33] = userPoolEnv;
        for (uint32_t i = 0; stubInitializers && i < userPool->scriptCount(); ++i)
            userPool->getScriptTraits(i)->init()->setInvoker(doNothing);
        for (uint32_t i = 0; stubInitializers && i < userPool->classCount(); ++i) {
            userPool->getClassTraits(i)->init()->setInvoker(doNothing);
            userPool->getClassTraits(i)->instanceTraits()->init()->setInvoker(doNothing);
        }
        userEntry = core->initAllScripts(toplevel, userPoolEnv);
        f.rooted[34] = userEntry;
    }
    // Class `index` of the loaded block, made on its base class object.
    ClassClosure* newUserClass(uint32_t index, ClassClosure* base)
    {
        return keep(aotNewClass(userEntry, index, nullptr, base, 0, 0, nullptr));
    }
    // The method of the block behind a trait of a class's instance side, by its method id.
    MethodInfo* userMethod(uint32_t methodId) { return userPool->getMethodInfo(methodId); }

    static Atom doNothing(MethodEnv*, int32_t, Atom*) { return undefinedAtom; }

    std::unique_ptr<LibraryBinding> library;
    mvmplus::test::PlainCodeContexts codeContexts;
    Toplevel* toplevel = nullptr;
    std::optional<MethodFrame> frame;
    LibraryBinding userBinding { core, nullptr, nullptr, 0, 0 };
    PoolObject* userPool = nullptr;
    PoolEnv* userPoolEnv = nullptr;
    ScriptEnv* userEntry = nullptr;

private:
    KeptObjects* m_kept = nullptr;
    uint32_t m_keptCount = 0;
};

} // namespace mvmplus::builtin::test
