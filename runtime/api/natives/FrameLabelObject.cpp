// The native side of lumen.display::FrameLabel (its name and frame getters are plain accessors in
// ApiFieldAccessors.cpp).

#include "runtime/api/natives/FrameLabelObject.h"

#include "generated/api/ApiLibrary/FrameLabel.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MvmCore.h"

namespace tapestry {

FrameLabelObject::FrameLabelObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
{
}

FrameLabelObject::~FrameLabelObject()
{
    m_name = nullptr;
    m_clipNode = nullptr;
}

bool FrameLabelObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The label's own members are marked on the first step only, and later cursors go straight to
    // the base class. Marking m_clipNode keeps the weak reference object alive, not the clip's
    // node.
    if (cursor == 0) {
        gc->markObject(m_name.get());
        gc->markObject(m_clipNode.get());
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

FrameLabelObject* FrameLabelObject::fromAtom(mvmplus::Atom atom)
{
    return mvmplus::atomIsObject(atom) ? dynamic_cast<FrameLabelObject*>(mvmplus::atomObject(atom)) : nullptr;
}

void FrameLabelObject::initialize(mvmplus::String* name, int32_t frame)
{
    m_name = name;
    m_frame = frame;
}

void FrameLabelObject::setScene(int32_t sceneOffset, SObject* clipNode)
{
    m_sceneOffset = sceneOffset;
    // Passing no node clears an earlier link, after which isCurrent is false.
    m_clipNode = clipNode ? core()->gc()->getWeakRef(clipNode) : nullptr;
}

SObject* FrameLabelObject::clipNode() const
{
    auto* node = m_clipNode ? static_cast<SObject*>(m_clipNode->get()) : nullptr;
    // A destroyed node can still be in memory, so the weak reference alone does not prove that the
    // clip is usable.
    return node && !(node->flags() & SObject::kDestroyed) ? node : nullptr;
}

bool FrameLabelObject::isCurrent() const
{
    SObject* node = clipNode();
    ScriptThread* timeline = node ? node->thread() : nullptr;
    // With frame 3 and a scene offset of 10, the label is current when currentFrame() is 12, since
    // 3 + 10 = 12 + 1. The sums use 64 bits so that large script-given frame numbers cannot
    // overflow.
    return timeline && int64_t { m_frame } + m_sceneOffset == int64_t { timeline->currentFrame() } + 1;
}

} // namespace tapestry

namespace mvmplus::api::native {

// Sets only name and frame. A label made by script has no clip until setScene is called, so it is
// never current before that.
void FrameLabel_ctor(tapestry::FrameLabelObject* self, String* name, int32_t frame) { self->initialize(name, frame); }

} // namespace mvmplus::api::native
