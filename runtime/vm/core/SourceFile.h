#pragma once

#include "runtime/foundation/containers/GCList.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/foundation/memory/GCObject.h"
#include "runtime/vm/core/LineBitSet.h"

#include <cstdint>

namespace mvmplus {

class MethodInfo;
class MvmCore;
class String;

// One source file named by the code of a registered pool: the methods whose code carries its
// lines, the lines that carry code and the breakpoints set on them.
class SourceFile final : public tbgc::GCVirtualObject {
public:
    static SourceFile* create(MvmCore* core, String* name);

    String* name() const { return m_name; }
    int32_t functionCount() const { return static_cast<int32_t>(m_functions.length()); }
    MethodInfo* functionAt(int32_t index) const;
    // Adds the method unless it is listed already.
    void addFunction(MethodInfo* method);

    void addLine(int32_t line) { m_lines.add(line); }
    bool hasCode(int32_t line) const { return m_lines.contains(line); }
    // Refused (false, nothing changed) on a line without code.
    bool setBreakpoint(int32_t line);
    // Whether a breakpoint was set on the line.
    bool clearBreakpoint(int32_t line) { return m_breakpoints.remove(line); }
    bool hasBreakpoint(int32_t line) const { return m_breakpoints.contains(line); }

private:
    SourceFile(MvmCore* core, String* name);

    tbgc::GCMember<String> m_name;
    GCList<MethodInfo> m_functions;
    LineBitSet m_lines;
    LineBitSet m_breakpoints;
};

} // namespace mvmplus
