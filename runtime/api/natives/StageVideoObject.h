#pragma once

#include "runtime/api/natives/ApiClassObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/foundation/memory/GCMember.h"
#include "runtime/media/VideoDecoder.h"
#include "runtime/render/raster/SRECT.h"
#include "runtime/stage/StageVideoEntry.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class CorePlayer;
class NetStreamCore;
class CameraObject;
class NetStreamObject;
class PlayerToplevel;
class SObject;
class StageVideoPresenter;
class VideoNodeOutput;
class VideoPlane;
class View;

// What a stage video asks of the video plane bound to it: the colour spaces it lists (false past
// the end) and the part of its frame it shows.
class StageVideoPlaneBinding {
public:
    virtual ~StageVideoPlaneBinding() = default;
    virtual bool colorSpaceAt(int32_t& code, int32_t index) const = 0;
    virtual SRECT planeSourceRect() const = 0;
    // The view's plane the player's view lays out (null: the binding has none).
    virtual VideoPlane* videoPlane() const { return nullptr; }
};

// The source rectangle {x, y, width, height} a stream's decode pipeline shows of a W x H picture
// for a stage video's zoom and pan; the scale is 1 on the stage video path (render path 1), else
// the shown share of the destination.
struct StageVideoSource {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};
StageVideoSource stageVideoSource(int32_t videoWidth, int32_t videoHeight, double scaleX, double scaleY, double zoomX,
    double zoomY, double panX, double panY);

// The native part of lumen.media::StageVideo: what the script asked of a stage video plane (its
// viewport, pan, zoom and depth), the attached NetStream or Camera object, the plane bound to it and
// whether that plane presents it. Scripts cannot construct one: `create` makes it for the view.
class StageVideoObject final : public EventDispatcherObject, public StageVideoEntry, public DecoderStageVideo {
public:
    StageVideoObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate);
    ~StageVideoObject() override;
    bool gcTrace(tbgc::GC* gc, size_t cursor) override;

    static StageVideoObject* create(PlayerToplevel* toplevel);
    // The stage video whose output a stream presents on (null for any other presenter).
    static StageVideoObject* fromPresenter(StageVideoPresenter* presenter);

    // The stream's engine gets this stage video's output (the output of its hidden video node),
    // replacing the stream's others; nothing when it already has it. Null detaches it.
    void attachStream(NetStreamObject* stream);
    // The source goes; the camera's instance (when it is bound to one) then shows its frames on the
    // hidden node's output.
    void attachCamera(CameraObject* camera);
    // The engine of the attached stream while it lives (null: none).
    NetStreamCore* netStream() const;
    // False once the object is gone (for the system player's view, which may outlive it).
    std::shared_ptr<bool> liveness() const { return m_alive; }

    // The plane (null: none; a presenting stage video then stops presenting, and the view of the
    // hidden node drops the plane).
    void setPlane(StageVideoPlaneBinding* plane);
    StageVideoPlaneBinding* plane() const { return m_plane; }
    // A change of presenting requests a layout.
    void setPresenting(bool presenting);
    bool presenting() const { return m_presenting; }
    // The view's next layout pass places the plane again (the player's view marks its stage-video
    // layout dirty without a redraw, when the hidden node exists).
    void requestLayout();
    int32_t layoutRequests() const { return m_layoutRequests; }
    // The new-frame mark of the plane bound now: a change of it requests a layout; binding another
    // plane (or none) clears it.
    void setFrameReady(bool ready);
    bool frameReady() const { return m_frameReady; }
    // The attached source lets go of this stage video; the source is cleared.
    void detachSource();
    // "renderState" by name (status "software", "accelerated" or "unavailable"), only when someone
    // listens; a codec description reaches content of version 13 and later.
    void dispatchRenderState(const char* status, const char* colourSpace, const char* codecInfo = nullptr);
    // "renderState": status 1 "software", 2 "accelerated", else "unavailable"; the colour space by
    // code; the attached stream's codec description when the root movie comes from the trusted
    // diagnostics domain. Only when someone listens.
    void sendRenderState(int32_t status, int32_t colourSpace);
    // The same for a movie's video decoder: its own codec description (null: none), again only for
    // content of the trusted diagnostics domain.
    void sendRenderState(int32_t status, int32_t colourSpace, const char* codecDescription) override;
    // Whether the player of this object holds content of the trusted diagnostics domain.
    bool isDiagnosticsContent() const;
    // The view drops this stage video: "unavailable", the source detached, the plane unbound.
    void release();

    // The stream's decode pipeline shows the zoomed and panned part of its picture: the source
    // rectangle for the viewport in view pixels (cut by the clip), given to the pipeline with the
    // destination on the stage video path (render path 1) when either changed. Nothing without a
    // stream or a pipeline.
    void updateSoftwarePlacement(const SRECT* clip) override;
    // The source rectangle {xmin, xmax, ymin, ymax} last computed for the pipeline.
    const SRECT& lastSourceRect() const { return m_lastSourceRect; }

    // ---- What a movie's video decoder asks of it (its hidden node is the decoder's node) ----
    // The decoder plane bound now (null: none, or a plane of another kind).
    DecoderVideoPlane* sourcePlane() const override;
    // A decoder plane of the view is bound and presents (it shows once it has a frame); null, or a
    // plane of another kind, unbinds the decoder plane bound now (any other binding stays).
    void setSourcePlane(DecoderVideoPlane* plane) override;

    // ---- What the player's view asks of it ----
    StageVideoRequest stageVideoRequest() const override;
    VideoPlane* boundVideoPlane() const override { return m_plane ? m_plane->videoPlane() : nullptr; }
    void setPixelRect(const SRECT& rect) override { m_pixelRect = rect; }
    SRECT pixelRect() const override { return m_pixelRect; }
    SObject* stageVideoNode() const override { return videoNode(); }
    void releaseStageVideo() override { release(); }
    std::shared_ptr<bool> stageVideoLiveness() const override { return m_alive; }

    // The colour space's name (null for code 21, which is listed under no name).
    static const char* colorSpaceName(int32_t code);

    // The hidden video node: a video character (id kVideoNodeId, 320 x 240, the stage-video mark set),
    // whose frame bitmap takes the attached stream's pictures off the plane path. Made with the
    // object, off any display list until the player's view places it under the stage root; gone
    // after `release`.
    SObject* videoNode() const { return m_videoNode.get(); }
    static constexpr int32_t kVideoNodeId = 0xfff7;
    static constexpr uint8_t kStageVideoMark = 0x40;

    double viewport[4] = { 0, 0, 0, 0 };
    double pan[2] = { 0, 0 };
    double zoom[2] = { 1, 1 };
    int32_t depth = 0;
    tbgc::GCMember<mvmplus::BaseObject> source;
    tbgc::GCMember<mvmplus::BaseObject> colorSpacesCache;

    // The player's view of the hidden node (null without a node or a view).
    View* nodeView() const;

private:
    void makeVideoNode();
    void dispatchRenderStateCode(int32_t status, int32_t colourSpace, const char* codecInfo);

    class Presenter;
    std::unique_ptr<Presenter> m_presenter;
    std::unique_ptr<VideoNodeOutput> m_output;
    tbgc::GCPointer<SObject> m_videoNode;
    CorePlayer* m_player = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    StageVideoPlaneBinding* m_plane = nullptr;
    SRECT m_pixelRect { 0, 0, 0, 0 };
    SRECT m_lastSourceRect { 0, 0, 0, 0 };
    bool m_presenting = false;
    bool m_frameReady = false;
    int32_t m_layoutRequests = 0;
};

class StageVideoClass final : public ApiClassObject {
public:
    using ApiClassObject::ApiClassObject;
};

} // namespace tapestry
