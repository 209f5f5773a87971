#pragma once

#include "runtime/foundation/containers/GCList.h"
#include "runtime/foundation/memory/GCObject.h"
#include "runtime/foundation/memory/GCRoot.h"

#include <memory>

namespace tapestry {

// The object that takes the next key press's edit command ahead of the stage focus, held weakly: a
// target that is collected is simply gone.
class KeyTargetHolder final : public tbgc::GCRoot {
public:
    explicit KeyTargetHolder(tbgc::GC* gc)
        : GCRoot(gc, Exact {})
    {
        // Made once the root exists: the list's allocation may start a collection, which traces it.
        m_target = std::make_unique<mvmplus::WeakRefList<tbgc::RCObject>>(gc, 1);
    }
    void set(tbgc::RCObject* target)
    {
        m_target->clear();
        if (target)
            m_target->add(target);
    }
    tbgc::RCObject* get() const { return m_target->length() ? m_target->get(0) : nullptr; }
    bool gcTrace(tbgc::GC* gc) override
    {
        if (m_target)
            m_target->gcTrace(gc);
        return false;
    }

private:
    std::unique_ptr<mvmplus::WeakRefList<tbgc::RCObject>> m_target;
};

} // namespace tapestry
