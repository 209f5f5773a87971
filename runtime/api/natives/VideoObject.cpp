// lumen.media::Video: its video node, its rendering settings and its sources.
#include "runtime/api/natives/VideoObject.h"

#include "generated/api/ApiLibrary/Video.h"
#include "generated/player/PlayerErrorIds.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/CameraClass.h"
#include "runtime/api/natives/NetStreamObject.h"
#include "runtime/api/natives/ScriptHost.h"
#include "runtime/api/natives/VideoNodeOutput.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"

#include <algorithm>

namespace tapestry {

namespace {

constexpr int32_t kVideoDefaultWidth = 320;
constexpr int32_t kVideoDefaultHeight = 240;
// Character bounds are in twips, so pixel sizes are multiplied by this on the way in and divided
// on the way out: 320 by 240 pixels is 6400 by 4800 twips.
constexpr int32_t kVideoTwipsPerPixel = 20;

} // namespace

VideoObject::VideoObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : DisplayObject(vtable, delegate)
{
}

VideoObject::~VideoObject()
{
    // The output was made with a raw pointer to this object's node. It is told to forget the node
    // here because the member itself is destroyed only after this body has run.
    if (m_output)
        m_output->forgetNode();
}

void VideoObject::attachStream(NetStreamObject* stream)
{
    // The source is stored before any early return, so the collector keeps the script's stream
    // alive even when there is no node or engine to connect yet.
    m_source = reinterpret_cast<mvmplus::BaseObject*>(stream);
    SObject* n = node();
    if (!n)
        return;
    if (!stream) {
        // Only the attachment goes. The output object stays and is used again by the next
        // attachStream or attachCamera.
        if (m_output)
            m_output->detach();
        return;
    }
    NetStreamCore* engine = stream->engineStream();
    if (!engine)
        return;
    // One output serves the node for both streams and cameras. It is made on the first attachment
    // that has something to show, so a Video that was never attached has a null m_output.
    if (!m_output) {
        m_output = std::make_unique<VideoNodeOutput>(n);
        m_output->setScriptObject(this);
    }
    m_output->attach(engine, stream->engineAlive);
}

void VideoObject::attachCamera(CameraObject* camera)
{
    m_source = reinterpret_cast<mvmplus::BaseObject*>(camera);
    SObject* n = node();
    if (!n)
        return;
    if (!camera) {
        if (m_output)
            m_output->detach();
        return;
    }
    CameraInstance* instance = camera->instance();
    if (!instance)
        return;
    if (!m_output) {
        m_output = std::make_unique<VideoNodeOutput>(n);
        m_output->setScriptObject(this);
    }
    m_output->attachCamera(instance);
}

// The output may still be null here, so pictureSide gets it together with the node. The flag
// selects the side, true for the width and false for the height, and a negative answer reaches
// script as 0.
int32_t VideoObject::videoWidth() { return std::max(VideoNodeOutput::pictureSide(m_output.get(), node(), true), 0); }

int32_t VideoObject::videoHeight() { return std::max(VideoNodeOutput::pictureSide(m_output.get(), node(), false), 0); }

void VideoObject::clearPicture()
{
    // Without a node or an attached stream engine this does nothing. The node's output is blanked
    // first, and only then may the stream be told to release its frame.
    NetStreamCore* engine = m_output ? m_output->stream() : nullptr;
    if (!node() || !engine)
        return;
    m_output->blank();
    // On the stage video path the stream keeps its picture for the plane.
    if (engine->renderPath != 1)
        engine->releaseCurrentFrame();
}

bool VideoObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The source is marked on the first tracing step only; the base class gets the cursor
    // unchanged and carries on from there.
    if (cursor == 0)
        gc->markObject(m_source.get());
    return DisplayObject::gcTrace(gc, cursor);
}

// The pointer leads straight into the character, so a write through it changes each node that
// shows the same character, as the Videos of a movie up to version 9 do.
uint8_t* VideoObject::videoFlags() const
{
    SObject* n = node();
    SCharacter* character = n ? n->character() : nullptr;
    return character && character->type == SCharacter::kVideo ? &character->kind.video.flags : nullptr;
}

void VideoObject::initializeSize(int32_t width, int32_t height)
{
    CorePlayer* core = player();
    // The player is asked about the sizes as passed, before a zero side is replaced and before
    // anything is stored.
    if (core && !core->isBitmapSizeAllowed(width, height))
        toplevel()->throwRangeError(mvmplus::kErrorIndexOutOfBounds);
    SObject* placed = node();
    SCharacter* character = placed ? placed->character() : nullptr;
    // Both sides must be nonzero to be taken as they are. With 100 by 0, a placed node with a
    // character takes both sides from its bounds (an xmax of 6400 gives 320), while a Video
    // without a character becomes 100 by 240.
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
    // A node it already has (a timeline's) keeps its character, which must be a video.
    if (placed) {
        if (character && character->type != SCharacter::kVideo)
            refuseOtherKind();
        return;
    }
    // Up to version 9 the Videos of a movie share its one video character; later each has its own,
    // retired from the start (id 0xfff3), which its node owns.
    if (core && core->getContentVersion() <= 9) {
        // Without a host, or when the host gives no shared node, control falls through and the
        // Video gets a character of its own as in later versions.
        ScriptHost* host = ScriptHost::of(dynamic_cast<PlayerMvmCore*>(this->core()));
        if (SObject* shared = host ? host->newSharedVideoNode(m_width, m_height) : nullptr) {
            setSObject(shared);
            shared->invalidate(SObject::kNeedsRedraw);
            return;
        }
    }
    SObject* made = createNodeWithEmptyCharacter(SCharacter::kVideo);
    SCharacter* video = made ? made->character() : nullptr;
    if (!video)
        return;
    // The order is left, right, top, bottom in twips: 320 by 240 gives 0, 6400, 0, 4800. The edge
    // bounds are the same.
    video->bounds = { 0, m_width * kVideoTwipsPerPixel, 0, m_height * kVideoTwipsPerPixel };
    video->edgeBounds = video->bounds;
    video->kind.video.fixedFrame = 0xffff;
    made->invalidate(SObject::kNeedsRedraw);
}

// A library symbol of another kind linked to the Video class: the node and its character become a
// video, the player aborts the script and the construction fails with 2136.
void VideoObject::refuseOtherKind()
{
    // The node and its character must exist, which initializeSize checks before calling. The type
    // is changed before the same character is set again, so setCharacter already sees a video.
    SObject* bound = node();
    bound->character()->type = SCharacter::kVideo;
    bound->setCharacter(bound->character());
    abortWithInvalidMovieData();
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::VideoObject;

void Video_ctor(VideoObject* self, int32_t width, int32_t height) { self->initializeSize(width, height); }

int32_t Video_deblocking_get(VideoObject* self)
{
    const uint8_t* flags = self->videoFlags();
    // The shift drops the smoothing bit and the mask keeps three bits: a flag byte of 0x07 means
    // level 3 with smoothing on.
    return flags ? (*flags >> 1) & 7 : 0;
}

void Video_deblocking_set(VideoObject* self, int32_t value)
{
    uint8_t* flags = self->videoFlags();
    if (!flags)
        return;
    // Values outside 0 to 7 are clamped, not refused: 9 becomes 7 and sets bits 1 to 3 (0x0E), -1
    // becomes 0 and clears them. The mask leaves smoothing and the higher bits as they were.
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
    // An unchanged value returns early, so setting the same smoothing again causes no redraw.
    uint8_t* flags = self->videoFlags();
    if (!flags || bool(*flags & 1) == value)
        return;
    *flags = uint8_t(value ? (*flags | 1) : (*flags & ~1));
    // The node needs no check here, as videoFlags gives a pointer only when there is a node.
    self->node()->invalidate(tapestry::SObject::kNeedsRedraw);
}

int32_t Video_videoWidth_get(VideoObject* self) { return self->videoWidth(); }

int32_t Video_videoHeight_get(VideoObject* self) { return self->videoHeight(); }

void Video_clear(VideoObject* self) { self->clearPicture(); }

void Video_attachNetStream(VideoObject* self, tapestry::NetStreamObject* stream) { self->attachStream(stream); }

void Video_attachCamera(VideoObject* self, tapestry::CameraObject* camera) { self->attachCamera(camera); }

} // namespace mvmplus::api::native
