#pragma once

#include "runtime/api/natives/DisplayObject.h"
#include "runtime/foundation/memory/GCMember.h"

namespace tapestry {

// The native part of lumen.media::Video: a display object whose node is a video character (kind 10)
// the node owns, sized by the constructor. The character's flag byte keeps the smoothing (bit 0)
// and the deblocking level (bits 1 to 3). The attached NetStream or Camera object is held here.
class VideoObject final : public DisplayObject {
public:
    VideoObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    // RangeError 2006 when the player refuses a picture of the size; a zero side becomes 320 or 240
    // (or, for a node a timeline placed, the side of its character's bounds).
    void initializeSize(int32_t width, int32_t height);

    // The video character's flag byte (null without a video node).
    uint8_t* videoFlags() const;
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    mvmplus::BaseObject* source() const { return m_source.get(); }
    void setSource(mvmplus::BaseObject* source) { m_source = source; }

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    tbgc::GCMember<mvmplus::BaseObject> m_source;
};

class VideoClass final : public DisplayClassObject {
public:
    using DisplayClassObject::DisplayClassObject;
};

} // namespace tapestry
