#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class MethodEnv;
class MethodInfo;
class MvmCore;
class String;

// Told every value a call-stack node's frame holds (CallStackNode::visitValues).
class CallStackValueVisitor {
public:
    virtual void visit(Atom value) = 0;

protected:
    ~CallStackValueVisitor() = default;
};

// A frame of the core's call stack while a method runs under a debugger (or a named pseudo frame
// while a sampler is attached): the record stack traces, the debugger and the sampler read. Lives
// in the native frame of the code that runs the method; linked from linkMethodFrame until its
// destruction, which unlinks it. Following next from the core's head visits the linked nodes from
// innermost to outermost.
class CallStackNode {
public:
    CallStackNode() = default;
    // A pseudo frame ("[newclass]", "[render]" ...): with a name the node becomes the core's
    // innermost (a pending sample is taken first); without one it stays unlinked with depth 0.
    CallStackNode(MvmCore* core, String* pseudoName);
    // Unlinks a linked node: its caller's node becomes the core's head again.
    ~CallStackNode();
    CallStackNode(const CallStackNode&) = delete;
    CallStackNode& operator=(const CallStackNode&) = delete;

    // Makes the node the innermost of the method's core: depth one more than the previous head's, no
    // line yet (-1).
    void linkMethodFrame(MethodEnv* env, const void* frameValues, const uint8_t* frameTypes, const int32_t* codeOffset);
    // Every register value of a method frame (boxed from its type code), last register first, then
    // every object of the method environment's scope chain, innermost first.
    void visitValues(CallStackValueVisitor* visitor) const;
    // Names a method without linking the node (a method being prepared on its first call).
    void prepareUnlinked(MethodInfo* info);

    // Non-zero in a node that does not describe a script method (read by stack-trace capture).
    uintptr_t leadingWord(int i) const { return m_leading[i]; }
    MvmCore* core() const { return m_core; }
    MethodEnv* env() const { return m_env; }
    MethodInfo* info() const { return m_info; }
    CallStackNode* next() const { return m_next; }
    String* name() const { return m_name; }
    const int32_t* codeOffset() const { return m_codeOffset; }
    String* file() const { return m_file; }
    void setFile(String* file) { m_file = file; }
    const void* frameValues() const { return m_frameValues; }
    const uint8_t* frameTypes() const { return m_frameTypes; }
    int32_t line() const { return m_line; }
    // The line the debugger last recorded: -1 in a method frame before its first line and when a call
    // returns into the frame (so that the next line is reported again); 0 in other nodes.
    void setLine(int32_t line) { m_line = line; }
    int32_t depth() const { return m_depth; }

private:
    uintptr_t m_leading[2] = {};
    MvmCore* m_core = nullptr;
    MethodEnv* m_env = nullptr;
    MethodInfo* m_info = nullptr;
    CallStackNode* m_next = nullptr;
    String* m_name = nullptr;
    const int32_t* m_codeOffset = nullptr;
    String* m_file = nullptr;
    const void* m_frameValues = nullptr;
    const uint8_t* m_frameTypes = nullptr;
    int32_t m_line = 0;
    int32_t m_depth = 0;
};

// The interned name of a pseudo frame when the core has a sampler and the name is already interned
// (a pending sample is taken first), else null: pseudo frames are named only while sampling.
String* pseudoFrameName(MvmCore* core, const char* name);

} // namespace mvmplus
