/*
 * Sets the core's stack limit kZone above the usable end of the stack; Lowered opens that reserve
 * while the overflow error is raised.
 */
#include "runtime/vm/core/StackGuard.h"

#include "runtime/platform/RegisterSpill.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/core/MvmCore.h"

namespace mvmplus {

void StackGuard::initFromThread(MvmCore* core) { setBase(core, currentThreadUsableStackLimit()); }

void StackGuard::setBase(MvmCore* core, uintptr_t base)
{
    m_base = base;
    core->setStackLimit(base + kZone);
}

StackGuard::Lowered::Lowered(StackGuard& guard, MvmCore* core)
    : m_guard(guard)
    , m_core(core)
{
    // A second overflow inside the reserve has no further room to fall back on.
    if (guard.m_raising)
        fatalStop("stack overflow while raising the stack overflow error");
    guard.m_raising = true;
    // Saved so that the destructor can restore it, also when an exception unwinds the scope.
    m_limit = core->realStackLimit();
    core->setStackLimit(guard.m_base);
}

StackGuard::Lowered::~Lowered()
{
    m_guard.m_raising = false;
    m_core->setStackLimit(m_limit);
}

void StackGuard::raiseReturned() { fatalStop("the stack overflow error was not thrown"); }

} // namespace mvmplus
