#pragma once

#include "runtime/foundation/memory/GCObject.h"
#include "runtime/foundation/memory/GCRoot.h"

namespace tapestry {

// The object that takes the next key press's edit command ahead of the stage focus, held weakly: a
// target that is collected is simply gone. The root marks only the weak reference, and its own
// going touches nothing of the collector's heap, so it may outlive the heap's objects.
class KeyTargetHolder final : public tbgc::GCRoot {
public:
    explicit KeyTargetHolder(tbgc::GC* gc)
        : GCRoot(gc, Exact {})
    {
    }
    void set(tbgc::RCObject* target) { m_target = target ? tbgc::gcGetWeakRef(target) : nullptr; }
    tbgc::RCObject* get() const { return m_target ? m_target->getAs<tbgc::RCObject>() : nullptr; }
    bool gcTrace(tbgc::GC* gc) override
    {
        if (m_target)
            gc->markObject(m_target);
        return false;
    }

private:
    tbgc::GCWeakRef* m_target = nullptr;
};

} // namespace tapestry
