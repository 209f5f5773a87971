#pragma once

#include "runtime/vm/core/MethodFrame.h"
#include "tests/runtime/vm/core/BuiltinBlockSupport.h"

#include <optional>

namespace mvmplus::test {

// The booted test library with a method frame of its script linked, as a compiled body of the
// library links its own while it runs.
class CompiledSupportTest : public BuiltinBlockTest {
protected:
    CompiledSupportTest()
    {
        boot();
        frame.emplace(core, toplevel->builtinClasses()->scriptEnv());
    }
    ~CompiledSupportTest() override { frame.reset(); }

    MethodFrame* callerFrame() { return &*frame; }
    MethodEnv* callerEnv() { return frame->env(); }
    BaseObject* newProbe()
    {
        BaseObject* probe = atomObject(classNamed("Probe")->newInstance());
        f.rooted[30 + (m_kept++ % 10)] = probe;
        return probe;
    }
    BaseObject* newPlainObject()
    {
        BaseObject* object = atomObject(toplevel->objectClass()->newInstance());
        f.rooted[30 + (m_kept++ % 10)] = object;
        return object;
    }
    Atom string(const char* text) { return stringAtom(core->internConstantString(text)); }
    // The error id and class number the call raises as a script exception.
    std::pair<int32_t, uint32_t> raised(const std::function<void()>& call)
    {
        Exception* thrown = thrownBy(call);
        if (!thrown)
            return { -1, 0 };
        for (uint32_t number = kClassError; number < kTestBuiltinClassCount; ++number) {
            if (toplevel->builtinClass(number)->ivtable()->traits() == atomObject(thrown->atom())->traits())
                return { errorIdOf(thrown), number };
        }
        return { errorIdOf(thrown), 0 };
    }

    std::optional<MethodFrame> frame;

private:
    uint32_t m_kept = 0;
};

} // namespace mvmplus::test
