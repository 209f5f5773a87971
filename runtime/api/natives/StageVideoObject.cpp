// lumen.media::StageVideo: the script's side of a stage video plane.
#include "runtime/api/natives/StageVideoObject.h"

#include "generated/api/ApiLibrary/Ids/StageVideo.h"
#include "generated/api/ApiLibrary/StageVideo.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/CameraClass.h"
#include "runtime/api/natives/NetStreamObject.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/StageVideoDecoderPlane.h"
#include "runtime/api/natives/VideoNodeOutput.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/netstream/MediaCodec.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/stage/View.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomMakers.h"

#include <cmath>
#include <string>

namespace tapestry {

// Keeps what a script asks of a stage video and passes it on to the view and the stream's decode
// pipeline. The script setters near the end check their input, store it in the object's fields and
// call requestLayout; stageVideoRequest then hands those values out as one snapshot. Pictures come
// through the output of a hidden video node or through a bound plane, and a presenting stream
// reports back through the Presenter. Layouts, attachments and sizes depend on that node, so
// create makes it at once and release lets go of it last.
StageVideoSource stageVideoSource(int32_t videoWidth, int32_t videoHeight, double scaleX, double scaleY, double zoomX,
    double zoomY, double panX, double panY)
{
    StageVideoSource s;
    // The scaled side is cut to a whole number before the zoom divides it, and the quotient is cut
    // again: 641 wide at scale 1 and zoom 2 gives 320.
    s.width = int32_t(double(int32_t(scaleX * videoWidth)) / zoomX);
    s.height = int32_t(double(int32_t(scaleY * videoHeight)) / zoomY);
    // Centred first, then moved by a share of the margin. A 640 x 480 picture at zoom 2 shows 320
    // x 240 from (160, 120); pan 1 on both axes moves that to (320, 240), the far corner, and pan
    // -1 to (0, 0).
    s.x = (videoWidth - s.width) / 2;
    s.x += int32_t(panX * s.x);
    s.y = (videoHeight - s.height) / 2;
    s.y += int32_t(panY * s.y);
    return s;
}

// What a stream presenting on this stage video asks of it: the plane path of its hidden node.
class StageVideoObject::Presenter final : public StageVideoPresenter {
public:
    explicit Presenter(StageVideoObject& owner)
        : owner(owner)
    {
    }
    // The surface is only stored for the stream to read back. It is separate from the owner's
    // m_plane, which is the binding the view lays out.
    void* planeSource() override { return m_planeSurface; }
    void setPlane(void* planeSurface) override { m_planeSurface = planeSurface; }
    void setPresenting(bool presenting) override { owner.setPresenting(presenting); }
    void setColorConversion(const float*, float, int32_t) override { }
    void redrawView() override { owner.requestLayout(); }
    void sendRenderState(int32_t status, int32_t colourSpace) override { owner.sendRenderState(status, colourSpace); }

    StageVideoObject& owner;

private:
    void* m_planeSurface = nullptr;
};

StageVideoObject::StageVideoObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : EventDispatcherObject(vtable, delegate)
    , m_presenter(std::make_unique<Presenter>(*this))
    , m_output(std::make_unique<VideoNodeOutput>(nullptr))
{
    // The output gets a plain pointer. m_presenter is declared before m_output and so is destroyed
    // after it, which keeps the pointer valid for the output's whole life.
    m_output->setStageVideo(m_presenter.get());
}

// The liveness flag falls first, so holders of it see the object as gone before the rest is torn
// down. A bound decoder plane is not told directly: its boundBy() reads the flag and gives null.
StageVideoObject::~StageVideoObject()
{
    *m_alive = false;
    // The node may be dying in the same sweep: the output only lets go of it.
    m_output->forgetNode();
    m_videoNode = nullptr;
}

// Does nothing while a node exists. m_player is kept even when making the node fails; nodeView
// needs both and then gives null.
void StageVideoObject::makeVideoNode()
{
    CorePlayer* owner = PlayerMvmCore::corePlayerFromObject(this);
    if (!owner || m_videoNode)
        return;
    m_player = owner;
    // Bit 0 (smoothing) and the stage-video mark.
    SObject* made = VideoNodeOutput::makeHiddenNode(owner, kVideoNodeId, 0x01 | kStageVideoMark);
    if (!made)
        return;
    m_videoNode = made;
    m_output->setNode(made);
}

// The header has its own copy of the mark; changing only one of the two fails to compile here.
static_assert(StageVideoObject::kStageVideoMark == SObject::kStageVideoMark);

View* StageVideoObject::nodeView() const
{
    // The player kept from the node's making: a stream closed while the VM core goes (its toplevels
    // already gone) still stops presenting here.
    if (!m_videoNode || !m_player)
        return nullptr;
    PlayerDisplay* display = m_player->stageDisplay();
    return display ? display->stageView() : nullptr;
}

void StageVideoObject::requestLayout()
{
    // Counts every request, even one made without a view to invalidate.
    ++m_layoutRequests;
    if (View* view = nodeView())
        view->invalidate(false);
}

StageVideoRequest StageVideoObject::stageVideoRequest() const
{
    StageVideoRequest request;
    for (int32_t i = 0; i < 4; ++i)
        request.viewport[i] = viewport[i];
    request.zoom[0] = zoom[0];
    request.zoom[1] = zoom[1];
    request.pan[0] = pan[0];
    request.pan[1] = pan[1];
    request.depth = depth;
    request.presenting = m_presenting;
    return request;
}

void StageVideoObject::updateSoftwarePlacement(const SRECT* clip)
{
    const SRECT d = m_pixelRect;
    // Without a clip the whole destination counts as shown, so both scales come out as 1 unless it
    // is empty.
    SRECT m = d;
    if (clip)
        intersectRect(d, *clip, m);
    NetStreamCore* core = netStream();
    MediaCodec* pipeline = core ? core->decodePipeline : nullptr;
    if (!core || !pipeline)
        return;
    const bool stagePath = core->renderPath == 1;
    double sx = 1;
    double sy = 1;
    if (!stagePath) {
        // The shown share of the destination (nothing of an empty one).
        const bool shown = !d.isEmpty() && !m.isEmpty() && m.xmax > m.xmin && m.ymax > m.ymin;
        // The whole side divided by its visible part: a destination 400 wide of which the clip
        // leaves 200 gives 2. With nothing visible the scale is 0, which gives an empty source and
        // avoids a division by zero.
        sx = shown ? double(d.xmax - d.xmin) / double(m.xmax - m.xmin) : 0;
        sy = shown ? double(d.ymax - d.ymin) / double(m.ymax - m.ymin) : 0;
    }
    const StageVideoSource s
        = stageVideoSource(core->videoWidth, core->videoHeight, sx, sy, zoom[0], zoom[1], pan[0], pan[1]);
    // SRECT takes xmin, xmax, ymin, ymax, while Rect32 takes x, y, width, height. Both are plain
    // integers, so a mixed-up order would still compile.
    const SRECT source { s.x, s.x + s.width, s.y, s.y + s.height };
    if (stagePath) {
        const Rect32 dest { d.xmin, d.ymin, d.xmax - d.xmin, d.ymax - d.ymin };
        const Rect32& cached = core->cachedPlaneRect;
        // The source is compared with this object's last one, but the destination with the one
        // cached on the stream's core. A newly attached stream with a different cached rectangle
        // therefore gets its rectangles even when the source has not changed.
        const bool unchanged = source.xmin == m_lastSourceRect.xmin && source.xmax == m_lastSourceRect.xmax
            && source.ymin == m_lastSourceRect.ymin && source.ymax == m_lastSourceRect.ymax && dest.x == cached.x
            && dest.y == cached.y && dest.width == cached.width && dest.height == cached.height;
        if (!unchanged) {
            pipeline->setDisplayRects(dest, Rect32 { s.x, s.y, s.width, s.height });
            core->cachedPlaneRect = dest;
        }
    }
    // Stored on both paths, and only after the comparison above, which needs the previous value.
    m_lastSourceRect = source;
}

StageVideoObject* StageVideoObject::fromPresenter(StageVideoPresenter* presenter)
{
    // The cast tells this class's presenters from other kinds; a null presenter gives null as
    // well.
    auto* own = dynamic_cast<Presenter*>(presenter);
    return own ? &own->owner : nullptr;
}

void StageVideoObject::attachStream(NetStreamObject* stream)
{
    // Stored before any check, so the field names the object script gave even when nothing can be
    // attached to the output.
    source = reinterpret_cast<mvmplus::BaseObject*>(stream);
    if (!stream) {
        m_output->detach();
        return;
    }
    // Without its hidden node (released) a stage video only keeps the object.
    if (!m_videoNode)
        return;
    if (NetStreamCore* engine = stream->engineStream())
        m_output->attach(engine, stream->engineAlive);
}

void StageVideoObject::attachCamera(CameraObject* camera)
{
    // Makes the earlier stream or camera let go, so a null camera simply clears the stage video.
    // detachSource also clears the source field, which is why the new object is stored after it.
    detachSource();
    source = reinterpret_cast<mvmplus::BaseObject*>(camera);
    CameraInstance* instance = camera ? camera->instance() : nullptr;
    if (m_videoNode && instance)
        m_output->attachCamera(instance);
}

NetStreamCore* StageVideoObject::netStream() const { return m_output->stream(); }

void StageVideoObject::dispatchRenderState(const char* status, const char* colourSpace, const char* codecInfo)
{
    dispatchStageVideoEvent(core()->internStringLatin1(status), core()->internStringLatin1(colourSpace), codecInfo);
}

bool StageVideoObject::isDiagnosticsContent() const
{
    // The lookup covers an object whose makeVideoNode has not set m_player.
    CorePlayer* player = m_player ? m_player : PlayerMvmCore::corePlayerFromObject(const_cast<StageVideoObject*>(this));
    return player && player->isMakerDomainContent();
}

// The references held here are marked in the first step only; the base class gets the cursor every
// time. m_plane and m_player are plain pointers that this object does not keep alive, and a
// decoder plane clears m_plane from its own destructor.
bool StageVideoObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    if (cursor == 0) {
        gc->markObject(source.get());
        gc->markObject(colorSpacesCache.get());
        gc->markObject(m_videoNode.get());
    }
    return EventDispatcherObject::gcTrace(gc, cursor);
}

StageVideoObject* StageVideoObject::create(PlayerToplevel* toplevel)
{
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::StageVideo);
    mvmplus::Atom argv[1] = { cls->toAtom() };
    auto* made = static_cast<StageVideoObject*>(mvmplus::atomObject(
        cls->constructWith(&mvmplus::ClassClosure::createNativeInstance<StageVideoObject>, 0, argv)));
    // The constructor leaves the node empty, and without it the stage video has no view to lay it
    // out and reports a size of 0.
    if (made)
        made->makeVideoNode();
    return made;
}

DecoderVideoPlane* StageVideoObject::sourcePlane() const { return dynamic_cast<StageVideoDecoderPlane*>(m_plane); }

// Both casts give null for a plane of another kind. Passing null while such a plane is bound
// therefore compares equal and leaves the binding alone, whereas a decoder plane passed in
// replaces it.
void StageVideoObject::setSourcePlane(DecoderVideoPlane* plane)
{
    auto* decoderPlane = dynamic_cast<StageVideoDecoderPlane*>(plane);
    auto* bound = dynamic_cast<StageVideoDecoderPlane*>(m_plane);
    if (decoderPlane == bound)
        return;
    if (bound)
        setPlane(nullptr);
    if (!decoderPlane)
        return;
    decoderPlane->setShown(true);
    setPlane(decoderPlane);
    setPresenting(true);
    // setPresenting does nothing when a plane of another kind was already presenting, so the
    // layout for the new plane is requested separately.
    requestLayout();
}

// Ends the old decoder binding before starting the new one, since both sides must agree: the
// plane's destructor unbinds only when boundBy() and plane() point at each other. Binding the same
// plane again keeps its frame mark.
void StageVideoObject::setPlane(StageVideoPlaneBinding* plane)
{
    // A decoder's plane that is no longer bound stops showing.
    if (auto* decoderPlane = dynamic_cast<StageVideoDecoderPlane*>(m_plane); decoderPlane && plane != m_plane) {
        decoderPlane->setShown(false);
        decoderPlane->setBoundBy(nullptr);
    }
    if (plane != m_plane)
        m_frameReady = false;
    m_plane = plane;
    if (auto* decoderPlane = dynamic_cast<StageVideoDecoderPlane*>(plane))
        decoderPlane->setBoundBy(this);
    if (!plane) {
        // A layout is requested only if the video was presenting, but the view is told to drop the
        // plane on every null call, even when none was bound.
        const bool was = m_presenting;
        m_presenting = false;
        if (was)
            requestLayout();
        if (View* view = nodeView())
            view->dropStageVideoPlane(this);
    }
}

void StageVideoObject::setFrameReady(bool ready)
{
    // An unchanged mark returns early, so repeated calls with the same value cause no further
    // layouts.
    if (ready == m_frameReady)
        return;
    m_frameReady = ready;
    requestLayout();
}

void StageVideoObject::setPresenting(bool presenting)
{
    if (presenting == m_presenting)
        return;
    m_presenting = presenting;
    requestLayout();
}

void StageVideoObject::detachSource()
{
    m_output->detach();
    source = nullptr;
}

// Codes 16 to 20 are the full-range forms of 0 to 4, so 17 gives "BT.709 full range". Code 21 is
// the one null result, and callers have to handle it; negative codes and those above 21 give
// "Unknown".
const char* StageVideoObject::colorSpaceName(int32_t code)
{
    static constexpr const char* kNames[21] = { "BT.601", "BT.709", "SMP240M", "USFCC", "Custom", "Unknown", "RGB",
        "Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown", "Unknown",
        "BT.601 full range", "BT.709 full range", "SMP240M full range", "USFCC full range", "Custom full range" };
    if (code == 21)
        return nullptr;
    return code >= 0 && code < 21 ? kNames[code] : "Unknown";
}

void StageVideoObject::sendRenderState(int32_t status, int32_t colourSpace)
{
    // Declared at this level because the event is given a pointer into it: the text must live
    // until the dispatch returns.
    std::string codec;
    NetStreamCore* stream = netStream();
    // The content check comes before codecInfo, so a stream is not asked for a description that
    // would be dropped.
    const bool described = stream && isDiagnosticsContent() && stream->codecInfo(codec);
    dispatchRenderStateCode(status, colourSpace, described ? codec.c_str() : nullptr);
}

void StageVideoObject::sendRenderState(int32_t status, int32_t colourSpace, const char* codecDescription)
{
    dispatchRenderStateCode(
        status, colourSpace, codecDescription && isDiagnosticsContent() ? codecDescription : nullptr);
}

void StageVideoObject::dispatchRenderStateCode(int32_t status, int32_t colourSpace, const char* codecInfo)
{
    static const char* const kStatus[3] = { "unavailable", "software", "accelerated" };
    // Tests the status before using it as an index, so 3 or -1 falls back to "unavailable".
    const char* name = status == 1 || status == 2 ? kStatus[status] : kStatus[0];
    const char* space = colorSpaceName(colourSpace);
    dispatchStageVideoEvent(
        core()->internStringLatin1(name), core()->internStringLatin1(space ? space : "Unknown"), codecInfo);
}

void StageVideoObject::release()
{
    // Sent while the stream is still attached, because the codec description is read from it.
    sendRenderState(0, 5);
    detachSource();
    // Must run before m_videoNode is cleared: setPlane reaches the view through the node, and
    // without it the view would not be told to drop the plane.
    setPlane(nullptr);
    m_output->forgetNode();
    m_videoNode = nullptr;
}

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::PlayerToplevel;
using tapestry::StageVideoObject;

namespace {

// Argument errors are RangeErrors from content version 13, ArgumentErrors before: the version of
// the running code (its security context), else the player's.
[[noreturn]] void throwArgument(StageVideoObject* self, int32_t id)
{
    auto* toplevel = static_cast<PlayerToplevel*>(self->toplevel());
    tapestry::CorePlayer* player = tapestry::PlayerMvmCore::corePlayerFromObject(self);
    tapestry::SecurityContext* running = player ? player->securityContexts().current() : nullptr;
    // Without a player the version counts as 0, which selects the ArgumentError.
    const int32_t version = running ? running->contentVersion() : player ? player->getContentVersion() : 0;
    toplevel->throwPlayerError(version >= 13 ? kClassRangeError : kClassArgumentError, id, {});
}

bool finite(double value) { return std::isfinite(value); }

// The hidden node's last picture, without its trims (the width at its ratio); 0 without one.
int32_t stageVideoFrameSide(StageVideoObject* self, bool width)
{
    tapestry::SObject* node = self->videoNode();
    tapestry::BitmapBits* frame = node ? node->bitmapCore() : nullptr;
    if (!frame)
        return 0;
    return width ? frame->videoFrameWidth() : frame->videoFrameHeight();
}

} // namespace

void StageVideo_attachNetStream(StageVideoObject* self, tapestry::NetStreamObject* stream)
{
    self->attachStream(stream);
}

void StageVideo_attachCamera(StageVideoObject* self, tapestry::CameraObject* camera) { self->attachCamera(camera); }

tapestry::RectangleObject* StageVideo_viewPort_get(StageVideoObject* self)
{
    auto* toplevel = static_cast<PlayerToplevel*>(self->toplevel());
    // The field holds edges (left, top, right, bottom), not a size: x 10 with width 100 is stored
    // as 10 and 110.
    const double* v = self->viewport;
    const double bounds[4] = { v[0], v[1], v[2], v[3] };
    return static_cast<tapestry::RectangleObject*>(atomObject(toplevel->newRectangleFromBounds(bounds)));
}

void StageVideo_viewPort_set(StageVideoObject* self, tapestry::RectangleObject* rect)
{
    if (!rect)
        self->toplevel()->throwNullArgument("rect");
    const double x = rect->m_slots.x;
    const double y = rect->m_slots.y;
    const double w = rect->m_slots.width;
    const double h = rect->m_slots.height;
    if (!finite(x) || !finite(y) || !finite(w) || !finite(h))
        throwArgument(self, kErrorInvalidParameter);
    if (y > 8191 || x < -8192 || x > 8191 || y < -8192)
        throwArgument(self, kErrorIndexOutOfBounds);
    const double right = x + w;
    const double bottom = y + h;
    // Limits the size, not the far edges: x 8000 with width 8191 passes and puts the right edge at
    // 16191. Subtracting x again tests the size as it survived the addition.
    if (right - x > 8191 || bottom - y > 8191)
        throwArgument(self, kErrorIndexOutOfBounds);
    // The empty rectangle's sentinel is no viewport.
    constexpr double kSentinel = 134217727.0;
    // A negative width or height shows up here as an edge before its start and gives the
    // invalid-parameter error.
    if (x == kSentinel || y == kSentinel || right == kSentinel || bottom == kSentinel || right < x || bottom < y)
        throwArgument(self, kErrorInvalidParameter);
    double* v = self->viewport;
    if (v[0] == x && v[1] == y && v[2] == right && v[3] == bottom)
        return;
    v[0] = x;
    v[1] = y;
    v[2] = right;
    v[3] = bottom;
    self->requestLayout();
}

namespace {

tapestry::PointObject* pointOf(StageVideoObject* self, const double value[2])
{
    auto* toplevel = static_cast<PlayerToplevel*>(self->toplevel());
    return static_cast<tapestry::PointObject*>(atomObject(toplevel->newPoint(value[0], value[1])));
}

// Stores a checked point: NaN or infinite 2004, outside [low, high] 2006; a change requests a layout.
void setPoint(
    StageVideoObject* self, tapestry::PointObject* point, const char* name, double low, double high, double value[2])
{
    if (!point)
        self->toplevel()->throwNullArgument(name);
    const double x = point->m_slots.x;
    const double y = point->m_slots.y;
    if (!finite(x) || !finite(y))
        throwArgument(self, kErrorInvalidParameter);
    // Both limits are themselves allowed, and one coordinate out of range rejects the whole point
    // before anything is stored.
    if (x < low || x > high || y < low || y > high)
        throwArgument(self, kErrorIndexOutOfBounds);
    if (value[0] == x && value[1] == y)
        return;
    value[0] = x;
    value[1] = y;
    self->requestLayout();
}

} // namespace

tapestry::PointObject* StageVideo_pan_get(StageVideoObject* self) { return pointOf(self, self->pan); }

void StageVideo_pan_set(StageVideoObject* self, tapestry::PointObject* point)
{
    // At scale 1 these limits keep the source rectangle of stageVideoSource inside the picture.
    setPoint(self, point, "pan", -1.0, 1.0, self->pan);
}

tapestry::PointObject* StageVideo_zoom_get(StageVideoObject* self) { return pointOf(self, self->zoom); }

void StageVideo_zoom_set(StageVideoObject* self, tapestry::PointObject* point)
{
    // A zoom of at least 1 keeps stageVideoSource from dividing by zero; 16 shows a sixteenth of
    // each side.
    setPoint(self, point, "zoom", 1.0, 16.0, self->zoom);
}

int32_t StageVideo_depth_get(StageVideoObject* self) { return self->depth; }

void StageVideo_depth_set(StageVideoObject* self, int32_t depth)
{
    // Any integer is accepted, negative ones included; only a change asks for a layout.
    if (depth == self->depth)
        return;
    self->depth = depth;
    self->requestLayout();
}

// The attached stream's size (its dimensions refreshed while 0), else the plane's source; 0 once
// the hidden node is gone.
int32_t StageVideo_videoWidth_get(StageVideoObject* self)
{
    if (!self->videoNode())
        return 0;
    // An attached stream decides alone: a width still 0 after the refresh is returned as it is,
    // without trying the frame or the plane.
    if (tapestry::NetStreamCore* engine = self->netStream()) {
        if (engine->videoWidth == 0)
            engine->refreshVideoDimensions();
        return engine->videoWidth;
    }
    if (int32_t framed = stageVideoFrameSide(self, true))
        return framed;
    tapestry::StageVideoPlaneBinding* plane = self->plane();
    if (!plane)
        return 0;
    const tapestry::SRECT source = plane->planeSourceRect();
    return source.xmax - source.xmin;
}

int32_t StageVideo_videoHeight_get(StageVideoObject* self)
{
    if (!self->videoNode())
        return 0;
    if (tapestry::NetStreamCore* engine = self->netStream()) {
        if (engine->videoHeight == 0)
            engine->refreshVideoDimensions();
        return engine->videoHeight;
    }
    if (int32_t framed = stageVideoFrameSide(self, false))
        return framed;
    tapestry::StageVideoPlaneBinding* plane = self->plane();
    if (!plane)
        return 0;
    const tapestry::SRECT source = plane->planeSourceRect();
    // A source without width counts as empty, so its height is 0 too, whatever its y edges say.
    return source.xmax - source.xmin ? source.ymax - source.ymin : 0;
}

BaseObject* StageVideo_colorSpaces_get(StageVideoObject* self)
{
    auto* toplevel = static_cast<PlayerToplevel*>(self->toplevel());
    // The Vector.<String> is made once and then reused, so a result that script kept from an
    // earlier read is emptied and refilled by the next one. gcTrace keeps it alive between reads.
    if (!self->colorSpacesCache) {
        Atom stringClass = toplevel->builtinClass(kClassString)->toAtom();
        Atom vectorClass = toplevel->builtinClass(kClassVector)->applyTypeArgs(1, &stringClass);
        self->colorSpacesCache = static_cast<TypedVectorClass*>(atomObject(vectorClass))->newVector();
    }
    auto* vector = static_cast<TypedVectorObject*>(self->colorSpacesCache.get());
    vector->setLength(0);
    // The bound plane's colour spaces, else those the hidden node's display takes.
    tapestry::StageVideoPlaneBinding* plane = self->plane();
    const tapestry::View* view = plane ? nullptr : self->nodeView();
    // The plane takes (code, index) but the view (index, code). With neither, the first call gives
    // false and the vector stays empty.
    auto colorSpaceAt = [plane, view](int32_t& code, int32_t index) {
        return plane ? plane->colorSpaceAt(code, index) : view && view->videoPlaneColorSpace(index, code);
    };
    int32_t code = 0;
    for (int32_t i = 0; colorSpaceAt(code, i); ++i) {
        const char* name = StageVideoObject::colorSpaceName(code);
        // Code 21 has no name and is skipped, so the vector can be shorter than the number of
        // codes read.
        if (!name)
            continue;
        Atom value = stringAtom(self->core()->internStringLatin1(name));
        vector->push(&value, 1);
    }
    return vector;
}

} // namespace mvmplus::api::native
