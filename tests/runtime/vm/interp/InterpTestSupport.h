#pragma once

#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/base/VerboseSwitches.h"
#include "runtime/vm/interp/Interpreter.h"
#include "tests/runtime/vm/interp/DifferentialFunctions.h"
#include "tests/runtime/vm/library/StartedLibraryTest.h"
#include "tools/abc/BytecodeAssembler.h"

#include <string>
#include <vector>

namespace mvmplus::interp::test {

namespace abc = tapestry::abc;

// Global functions of a block assembled by the test, loaded on top of the started builtin library
// with a binding that has no compiled code: every body is verified on its first call and
// interpreted. Each function is a method trait of the block's one script, whose initialiser pushes
// the global object as its scope.
class InterpTest : public builtin::test::StartedLibraryTest {
protected:
    template <class Definer> friend void defineDifferentialFunctions(Definer& d);

    InterpTest() { useInterpreter(); }
    ~InterpTest() override { setPlatformOutputHook(nullptr); }

    abc::MultinameIndex name(const char* text) { return block.name(text); }
    abc::ConstantPool& pool() { return block.pool(); }

    // A global function with the signature and the assembled code.
    abc::MethodId define(const char* functionName, abc::MethodDecl decl, abc::BytecodeAssembler& code, Body body = {})
    {
        return define(functionName, std::move(decl), code.finish(), std::move(body));
    }
    abc::MethodId define(const char* functionName, abc::MethodDecl decl, std::vector<uint8_t> code, Body body = {})
    {
        abc::MethodId method = inner(std::move(decl), std::move(code), std::move(body));
        m_traits.push_back(abc::Trait::method(name(functionName), method));
        return method;
    }
    // A method without a trait (a function that newfunction makes).
    abc::MethodId inner(abc::MethodDecl decl, std::vector<uint8_t> code, Body body = {})
    {
        abc::MethodId method = block.method(std::move(decl));
        block.writer().addBody({ .method = method,
            .maxStack = body.maxStack,
            .localCount = body.localCount,
            .initScopeDepth = 0,
            .maxScopeDepth = body.maxScope,
            .code = std::move(code),
            .exceptions = std::move(body.exceptions) });
        return method;
    }

    // Parses the block and runs its script (which makes the global object).
    void load()
    {
        abc::MethodId init = block.method();
        block.writer().addBody({ .method = init,
            .maxStack = 1,
            .localCount = 1,
            .maxScopeDepth = 1,
            .code = { abc::OP_getlocal0, abc::OP_pushscope, abc::OP_returnvoid } });
        block.writer().addScript({ .init = init, .traits = m_traits });
        loadBlockBytes(block.writer().serialize(), false);
        global = keep(userEntry->ensureGlobal());
    }

    // Calls a global function of the block.
    Atom call(const char* functionName, std::vector<Atom> arguments = {})
    {
        Multiname multiname = builtin::declaredName(core, global->traits(), functionName);
        arguments.insert(arguments.begin(), global->toAtom());
        return aotCallProperty(&*frame, &multiname, static_cast<int32_t>(arguments.size()), arguments.data());
    }

    // What the console shows while the call runs.
    std::string consoleOf(const std::function<void()>& run)
    {
        s_console.clear();
        setPlatformOutputHook([](const char* text) { s_console += text; });
        run();
        setPlatformOutputHook(nullptr);
        return s_console;
    }

    mvmplus::test::BlockBuilder block;
    BaseObject* global = nullptr;
    static inline std::string s_console;

private:
    std::vector<abc::Trait> m_traits;
};

} // namespace mvmplus::interp::test
