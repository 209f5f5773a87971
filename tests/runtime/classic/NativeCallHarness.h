#pragma once

#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "tests/runtime/classic/ClassicTestPlayer.h"

#include <string>
#include <vector>

namespace tapestry::test {

// The string value of a result ("<undefined>" for undefined).
inline std::string atomText(ClassicPlayer& player, ScriptAtom value)
{
    if (value.isUndefined())
        return "<undefined>";
    char* made = scriptAtomToCString(player, value);
    std::string result(made);
    tbgc::sysFree(made);
    return result;
}

// Number and Boolean values.
inline ScriptAtom numberAtom(ClassicPlayer& player, double value)
{
    ScriptAtom atom;
    atom.setNumber(player, value);
    return atom;
}
inline ScriptAtom booleanAtom(bool value)
{
    ScriptAtom atom;
    atom.setBoolean(value);
    return atom;
}

// Calls class routines as the player's callers do: a native function object made by the global
// "VEvaride", the arguments pushed last first, CallFunction, one result popped. Any player of the
// model will do: the test one, or the one a real player runs.
class NativeCallHarness {
public:
    explicit NativeCallHarness(ClassicPlayer& player)
        : m_player(player)
    {
    }
    // The function object of a class's method.
    ScriptObject* function(uint32_t classNumber, int32_t method)
    {
        ClassicState& state = m_player.classic();
        ScriptAtom methodAtom;
        methodAtom.setInt(method, m_player);
        ScriptAtom classAtom;
        classAtom.setInt(static_cast<int32_t>(classNumber), m_player);
        state.stack.push(methodAtom);
        state.stack.push(classAtom);
        CallFunction(m_player, getGlobalObject(m_player, true), nullptr, state.intern("VEvaride"), 2, false, nullptr);
        return objectOf(state.stack.pop());
    }
    // Calls the method on the receiver (null: none) with the arguments.
    ScriptAtom call(uint32_t classNumber, int32_t method, ScriptObject* self, const std::vector<ScriptAtom>& args = {})
    {
        return invoke(function(classNumber, method), self, args, false);
    }
    // Constructs with the method as constructor: the receiver is a new plain object (or the one given).
    ScriptAtom construct(
        uint32_t classNumber, int32_t method, const std::vector<ScriptAtom>& args = {}, ScriptObject* self = nullptr)
    {
        return invoke(
            function(classNumber, method), self ? self : ScriptObject::newScriptObject(m_player, 0), args, true);
    }
    // The call as code of the timeline, when one is given (the calling movie is that clip's).
    ScriptAtom invoke(ScriptObject* function, ScriptObject* self, const std::vector<ScriptAtom>& args, bool construct,
        ScriptObject* timeline = nullptr)
    {
        ClassicState& state = m_player.classic();
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            state.stack.push(*it);
        CallFunction(m_player, self, timeline, nullptr, static_cast<int32_t>(args.size()), construct, function);
        return state.stack.pop();
    }

private:
    ClassicPlayer& m_player;
};

} // namespace tapestry::test
