// lumen.media::Video: its video node, its rendering settings and its sources.
#include "runtime/api/natives/VideoObject.h"

#include "generated/api/ApiLibrary/Video.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerToplevel.h"

#include <algorithm>

namespace tapestry {

namespace {

constexpr int32_t kVideoDefaultWidth = 320;
constexpr int32_t kVideoDefaultHeight = 240;
constexpr int32_t kVideoTwipsPerPixel = 20;

} // namespace

VideoObject::VideoObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : DisplayObject(vtable, delegate)
{
}

bool VideoObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0)
        gc->markObject(m_source.get());
    return DisplayObject::gcTrace(gc, cursor);
}

uint8_t* VideoObject::videoFlags() const
{
    SObject* n = node();
    SCharacter* character = n ? n->character() : nullptr;
    return character && character->type == SCharacter::kVideo ? &character->kind.video.flags : nullptr;
}

void VideoObject::initializeSize(int32_t width, int32_t height)
{
    CorePlayer* core = player();
    if (core && !core->isBitmapSizeAllowed(width, height))
        toplevel()->throwRangeError(mvmplus::kErrorIndexOutOfBounds);
    SObject* placed = node();
    SCharacter* character = placed ? placed->character() : nullptr;
    if (width && height) {
        m_width = width;
        m_height = height;
    } else if (character) {
        // A Video a timeline placed keeps its character's size.
        m_width = character->bounds.isEmpty() ? 0 : character->bounds.xmax / kVideoTwipsPerPixel;
        m_height = character->bounds.isEmpty() ? 0 : character->bounds.ymax / kVideoTwipsPerPixel;
    } else {
        m_width = width ? width : kVideoDefaultWidth;
        m_height = height ? height : kVideoDefaultHeight;
    }
    // A node it already has (a timeline's) keeps its character.
    if (placed)
        return;
    SObject* made = createNodeWithEmptyCharacter(SCharacter::kVideo);
    SCharacter* video = made ? made->character() : nullptr;
    if (!video)
        return;
    video->bounds = { 0, m_width * kVideoTwipsPerPixel, 0, m_height * kVideoTwipsPerPixel };
    video->edgeBounds = video->bounds;
    video->kind.video.fixedFrame = 0xffff;
    made->invalidate(SObject::kNeedsRedraw);
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::VideoObject;

void Video_ctor(VideoObject* self, int32_t width, int32_t height) { self->initializeSize(width, height); }

int32_t Video_deblocking_get(VideoObject* self)
{
    const uint8_t* flags = self->videoFlags();
    return flags ? (*flags >> 1) & 7 : 0;
}

void Video_deblocking_set(VideoObject* self, int32_t value)
{
    uint8_t* flags = self->videoFlags();
    if (!flags)
        return;
    const int32_t level = value < 0 ? 0 : std::min(value, 7);
    *flags = uint8_t((*flags & ~0x0E) | (level << 1));
}

bool Video_smoothing_get(VideoObject* self)
{
    const uint8_t* flags = self->videoFlags();
    return flags && (*flags & 1);
}

// Both ways: true sets the flag, false clears it.
void Video_smoothing_set(VideoObject* self, bool value)
{
    uint8_t* flags = self->videoFlags();
    if (!flags || bool(*flags & 1) == value)
        return;
    *flags = uint8_t(value ? (*flags | 1) : (*flags & ~1));
    self->node()->invalidate(tapestry::SObject::kNeedsRedraw);
}

// No stream engine reaches a Video yet: without one the video has no size.
int32_t Video_videoWidth_get(VideoObject*) { return 0; }

int32_t Video_videoHeight_get(VideoObject*) { return 0; }

void Video_clear(VideoObject*) { }

// The stream engine behind a NetStream object does not reach the natives yet: the object is kept.
void Video_attachNetStream(VideoObject* self, tapestry::NetStreamObject* stream)
{
    self->setSource(reinterpret_cast<BaseObject*>(stream));
}

// Cameras have no capture core: the object is kept.
void Video_attachCamera(VideoObject* self, CameraObject* camera)
{
    self->setSource(reinterpret_cast<BaseObject*>(camera));
}

} // namespace mvmplus::api::native
