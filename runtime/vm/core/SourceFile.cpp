/*
 * Keeps the methods and code lines of one source file and accepts breakpoints only on lines
 * already added as code.
 */
#include "runtime/vm/core/SourceFile.h"

#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/MvmCore.h"

namespace mvmplus {

SourceFile::SourceFile(MvmCore* core, String* name)
    : m_name(name)
    , m_functions(core->gc(), 128)
{
}

SourceFile* SourceFile::create(MvmCore* core, String* name) { return new (core->gc()) SourceFile(core, name); }

MethodInfo* SourceFile::functionAt(int32_t index) const
{
    if (index < 0 || index >= functionCount())
        return nullptr;
    return m_functions.get(static_cast<uint32_t>(index));
}

void SourceFile::addFunction(MethodInfo* method)
{
    // The search makes repeated calls for one method harmless, at a cost that grows with the list.
    if (m_functions.indexOf(method) < 0)
        m_functions.add(method);
}

bool SourceFile::setBreakpoint(int32_t line)
{
    if (!m_lines.contains(line))
        return false;
    m_breakpoints.add(line);
    return true;
}

} // namespace mvmplus
