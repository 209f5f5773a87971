#pragma once

#include "runtime/vm/core/MvmCore.h"

namespace mvmplus {

// Makes a toplevel the thread's current one while it lives (MvmCore::setCurrentToplevel), then puts
// the previous one back. Work that reaches code without a toplevel of its own runs inside one, so
// that the stack check there (MvmCore::checkStack) and the engines' callbacks find the calling
// script's toplevel.
class CurrentToplevelScope {
public:
    CurrentToplevelScope(MvmCore* core, Toplevel* toplevel)
        : m_core(core)
        , m_previous(MvmCore::currentToplevel())
    {
        core->setCurrentToplevel(toplevel);
    }
    ~CurrentToplevelScope() { m_core->setCurrentToplevel(m_previous); }
    CurrentToplevelScope(const CurrentToplevelScope&) = delete;
    CurrentToplevelScope& operator=(const CurrentToplevelScope&) = delete;

private:
    MvmCore* m_core;
    Toplevel* m_previous;
};

} // namespace mvmplus
