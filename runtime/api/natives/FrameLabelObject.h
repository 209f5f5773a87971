#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/vm/base/String.h"

#include <cstdint>

namespace tbgc {
class GCWeakRef;
}

namespace tapestry {

class SObject;

// The class object of lumen.display::FrameLabel.
class FrameLabelClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

// A label of a clip's scene: its name and its frame number counted from 1 inside the scene. A label
// a clip hands out (MovieClip.scenes, currentScene) also knows the first frame index of its scene
// and, weakly, the clip's node, so that its "frameLabel" listeners hear of the clip entering it.
class FrameLabelObject final : public EventDispatcherObject {
public:
    FrameLabelObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~FrameLabelObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    static FrameLabelObject* fromAtom(mvmplus::Atom atom);

    void initialize(mvmplus::String* name, int32_t frame);
    mvmplus::String* name() const { return m_name.get(); }
    int32_t frame() const { return m_frame; }

    // The scene's first frame index and the clip's node (held weakly).
    void setScene(int32_t sceneOffset, SObject* clipNode);
    int32_t sceneOffset() const { return m_sceneOffset; }
    // The clip's node, or null once it is gone or when none was given.
    SObject* clipNode() const;
    // Whether the clip's timeline stands on this label's frame (its frame number plus the scene
    // offset is the current frame index + 1).
    bool isCurrent() const;

private:
    tbgc::GCMember<mvmplus::String> m_name;
    int32_t m_frame = 0;
    int32_t m_sceneOffset = 0;
    tbgc::GCMember<tbgc::GCWeakRef> m_clipNode;
};

} // namespace tapestry
