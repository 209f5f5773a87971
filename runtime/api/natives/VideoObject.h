#pragma once

#include "runtime/api/natives/DisplayObject.h"
#include "runtime/foundation/memory/GCMember.h"

#include <memory>

namespace tapestry {

class CameraObject;
class NetStreamObject;
class VideoNodeOutput;

// The native part of lumen.media::Video: a display object whose node is a video character (kind 10)
// the node owns, sized by the constructor. The character's flag byte keeps the smoothing (bit 0)
// and the deblocking level (bits 1 to 3). The attached NetStream or Camera object is held here; an
// attached stream's pictures and an attached camera's frames reach the node's frame bitmap through
// the node's video output.
class VideoObject final : public DisplayObject {
public:
    VideoObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~VideoObject() override;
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

    // The node becomes an output of the stream's engine (null, or a stream without one: the output
    // it had is removed first only for null).
    void attachStream(NetStreamObject* stream);
    // The node becomes a display of the camera's instance, in place of the stream or camera it
    // showed (null: the output it had is removed; a camera bound to no instance changes nothing).
    void attachCamera(CameraObject* camera);
    // The picture's width and height: the attached engine's (its dimensions refreshed while 0),
    // else the last picture's in the frame bitmap (without its trims, the width at its ratio), else 0.
    int32_t videoWidth();
    int32_t videoHeight();
    // The frame bitmap shows nothing until the next picture; the stream lets go of its current one.
    void clearPicture();
    VideoNodeOutput* output() const { return m_output.get(); }

private:
    void refuseOtherKind();

    std::unique_ptr<VideoNodeOutput> m_output;
    int32_t m_width = 0;
    int32_t m_height = 0;
    tbgc::GCMember<mvmplus::BaseObject> m_source;
};

class VideoClass final : public DisplayClassObject {
public:
    using DisplayClassObject::DisplayClassObject;
};

} // namespace tapestry
