#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>
#include <vector>

namespace mvmplus {

class CallStackNode;
class MethodInfo;
class SourceFile;
class String;
class VmDebugger;

// One active call as the debugger front end sees it (VmDebugger::frameAt): its source position,
// receiver, arguments and locals, read from and written to the call's frame. Every query fails
// (false, nothing, undefined) for a call without a method or without frame values. Valid only
// while the call runs.
class DebugFrame {
public:
    DebugFrame(CallStackNode* node, VmDebugger* debugger, int32_t depth);

    CallStackNode* node() const { return m_node; }
    int32_t depth() const { return m_depth; }
    MethodInfo* method() const;
    // The method's name, or null.
    String* methodName() const;
    // The name of register i of the method (its debugger record's; "undefined" when unknown).
    String* registerName(int32_t index) const;

    // The source file (found by the call's file name in the record of the method's pool) and the
    // call's current line; true when the line is above 0 and the file was found.
    bool sourceLocation(SourceFile*& file, int32_t& line) const;
    // Register 0; undefined when unavailable.
    Atom receiver() const;
    // Registers 1 .. the parameter count. The atoms are kept alive by the running frame (and, for
    // boxed numbers, by the caller's stack).
    bool arguments(std::vector<Atom>& out) const;
    // The registers after the parameters, up to the register count of the method's debugger record.
    // With an activation or arguments object, a first value without a tag is tagged as an object.
    bool locals(std::vector<Atom>& out) const;
    // Argument i (1-based, as register i) and local i (register parameter count + 1 + i). Local 0
    // of a method with an activation or arguments object is not written.
    bool setArgument(int32_t index, Atom value);
    bool setLocal(int32_t index, Atom value);

private:
    bool hasFrame() const;
    int32_t parameterCount() const;
    int32_t frameSize() const;
    Atom slot(int32_t index) const;
    bool store(int32_t index, Atom value);

    CallStackNode* m_node;
    VmDebugger* m_debugger;
    int32_t m_depth;
};

} // namespace mvmplus
