#pragma once

#include "runtime/foundation/memory/GCMember.h"
#include "runtime/foundation/memory/GCObject.h"

#include <cstdint>

namespace mvmplus {

class MvmCore;
class String;

// What the debugger knows of one method of a pool that carries debugger information: its source
// file, the range of lines and the lowest code offset recorded for it, and the names of its
// registers (the scope-stack slots follow the registers). Names start as "undefined" and are set
// once; lines widen the range as they are recorded.
class MethodDebugInfo final : public tbgc::GCVirtualObject {
public:
    static MethodDebugInfo* create(MvmCore* core, int32_t registerCount, int32_t scopeCount);
    ~MethodDebugInfo() override;

    String* sourceFile() const { return m_sourceFile; }
    void setSourceFile(String* file) { m_sourceFile = file; }
    int32_t firstLine() const { return m_firstLine; }
    int32_t lastLine() const { return m_lastLine; }
    int32_t lowestOffset() const { return m_lowestOffset; }
    // The bytes of this record, counted in the method's memory report.
    uint32_t size() const { return m_size; }
    int32_t registerCount() const { return m_registerCount; }
    int32_t scopeCount() const { return m_scopeCount; }

    // Lowers the first line and the lowest offset, raises the last line; a field still 0 takes
    // any value.
    void recordLine(int32_t line, int32_t offset);
    // The register's name; "undefined" out of range.
    String* registerName(int32_t index) const;
    // Names a register that is still "undefined" (the name is interned first); out of range does
    // nothing.
    void setRegisterName(int32_t index, String* name);

private:
    MethodDebugInfo(MvmCore* core, int32_t registerCount, int32_t scopeCount, uint32_t size);

    MvmCore* m_core;
    tbgc::GCMember<String> m_sourceFile;
    int32_t m_firstLine = 0;
    int32_t m_lastLine = 0;
    int32_t m_lowestOffset = 0;
    uint32_t m_size;
    int32_t m_registerCount;
    int32_t m_scopeCount;
    tbgc::GCMember<String> m_registerNames[1];
};

} // namespace mvmplus
