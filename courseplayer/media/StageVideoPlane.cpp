// The stage video's hold on the plane: attaching it and starting the stream from the remembered
// position, a refusal, the release that closes the stream and connection and returns to the
// poster (remembering where playback was), and the viewport kept on the box as it lies on stage.

#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/StageVideoSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/NetConnection.h"
#include "generated/api/ApiLibrary/Ids/NetStream.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Video.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/media/Ids/qxStageVideo.h"
#include "generated/courseplayer/media/Ids/qxStageVideoManager.h"
#include "generated/courseplayer/media/Slots/qxStageVideo.h"
#include "generated/courseplayer/media/qxStageVideo.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace sv = tapestry::media::stagevideo;
using tapestry::SpriteObject;

// A guarded release step: an error is traced with the step's message, and the release goes on.
void svReleaseStep(MethodEnv* env, const char16_t* message, const std::function<void()>& step)
{
    if (!sv::guarded(env, step))
        tapestry::triggers::trace(env, message);
}

// Converts a point of the sprite's own space to global coordinates, so the scale and offset of
// every ancestor are included.
Atom svGlobal(MethodEnv* env, SpriteObject* self, double x, double y)
{
    Atom point = tapestry::media::newOf(env, "lumen.geom", "Point", { kit::num(env, x), kit::num(env, y) });
    return kit::call(env, api::Member::DisplayObject_localToGlobal, self->toAtom(), point);
}

double svCoordinate(MethodEnv* env, Atom point, double mvmplus::api::PointInstanceSlots::*coordinate, const char* name)
{
    return kit::toNumber(kit::fieldOf(env, point, coordinate, name));
}

} // namespace

// The manager calls this one frame after the video won, with null if the stage has no plane.
// `started` carries the outcome out of the guard: a video that did not start is settled as ready
// without a stream.
void qxStageVideo_SetStageVideo(SpriteObject* self, Atom plane, MethodEnv* env)
{
    qxStageVideoInstanceSlots* fields = kit::slots<qxStageVideoInstanceSlots>(env, self);
    bool started = false;
    bool ran = sv::guarded(env, [&] {
        fields->m_bLoading = true;
        kit::call(env, Member::qxStageVideo_UpdatePosterFrameIcon, self->toAtom());
        fields->m_bSuspended = false;
        kit::storeCoerced(self, &fields->m_oStageVideo, plane);
        // Leaving here is not an error: nothing is traced, `started` stays false and the video is
        // settled below.
        if (!sv::present(plane))
            return;
        // Places the viewport before the stream is attached, so the first picture appears where
        // the box is. The plane has to be stored by then, since UpdateStageVideo returns at once
        // without it.
        kit::call(env, Member::qxStageVideo_UpdateStageVideo, self->toAtom(), nullObjectAtom);
        kit::call(env, api::Member::Video_attachNetStream, plane, sv::netStream(env, self));
        // From here on the viewport follows the box on every exitFrame, until ReleaseStageVideo
        // removes the listener.
        sv::onFrame(env, self, "exitFrame", Member::qxStageVideo_UpdateStageVideo, true);
        started = true;
        Atom file = kit::slotValue(self, &fields->m_strFileName);
        // With no file name the plane stays attached, nothing is played and the video counts as
        // created.
        if (!kit::isNothing(file) && !kit::textOf(env, file).empty()) {
            // Lowered around the play call so that an error thrown by it leaves the flag false.
            // The guard then reports failure, "PLAY ERROR" is traced and the video is settled as
            // ready.
            started = false;
            // The last argument is the position kept by an earlier ReleaseStageVideo or by a
            // SeekTo that came before loading.
            kit::call(env, api::Member::NetStream_play, sv::netStream(env, self), file,
                kit::Ai(env, fields->m_nSeekOnReadyPosition));
            started = true;
            sv::onFrame(env, self, "enterFrame", Member::qxStageVideo_MonitorVideo, true);
        }
    });
    if (!ran)
        tapestry::triggers::trace(env, u"PLAY ERROR");
    fields->m_bCreated = started;
    // The video side counts as settled on failure too; otherwise SetReady would wait for a stream
    // that never starts.
    if (!started) {
        fields->m_bVideoReady = true;
        kit::call(env, Member::qxStageVideo_SetReady, self->toAtom());
    }
}

// The manager's refusal. Being suspended makes a later PlayVideo connect anew, and being ready
// keeps the refusal from blocking "buffered".
void qxStageVideo_StageVideoBusy(SpriteObject* self, MethodEnv* env)
{
    (kit::slots<qxStageVideoInstanceSlots>(env, self)->m_bSuspended = true);
    (kit::slots<qxStageVideoInstanceSlots>(env, self)->m_bVideoReady = true);
    kit::call(env, Member::qxStageVideo_SetReady, self->toAtom());
}

// Undoes SetStageVideo and CreateStageVideo in three guarded steps, then puts the display back for
// the poster. The position is read first, while the stream is open and the flags still hold. The
// manager's record of the holder is left to the manager.
void qxStageVideo_ReleaseStageVideo(SpriteObject* self, MethodEnv* env)
{
    qxStageVideoInstanceSlots* fields = kit::slots<qxStageVideoInstanceSlots>(env, self);
    Atom me = self->toAtom();
    tapestry::triggers::trace(env, u"ReleaseStageVideo");
    svReleaseStep(env, u"Error detaching stream", [&] {
        sv::onFrame(env, self, "enterFrame", Member::qxStageVideo_MonitorVideo, false);
        Atom stream = sv::netStream(env, self);
        if (sv::present(stream) && fields->m_bLoaded) {
            // While playing, the stream's clock is the truth: 12.5 seconds becomes 12500. While
            // paused, the value saved by PauseVideo is used. A stream that never loaded keeps the
            // position remembered before.
            int32_t at
                = (fields->m_bPlaying != 0) ? sv::toInt(sv::streamSeconds(env, self) * 1000) : fields->m_nPlayheadTime;
            fields->m_nSeekOnReadyPosition = at;
        }
        // Stopped before the viewport is hidden, or the next exitFrame could move it back onto the
        // box.
        sv::onFrame(env, self, "exitFrame", Member::qxStageVideo_UpdateStageVideo, false);
        sv::onFrame(env, self, "enterFrame", Member::qxStageVideo_UpdateSeekReady, false);
        Atom connection = kit::slotValue(self, &fields->m_oNetConnection);
        if (sv::present(connection)) {
            sv::unlistenDirect(env, self, connection, "netStatus", Member::qxStageVideo_onNetStatus);
            sv::unlistenDirect(env, self, connection, "securityError", Member::qxStageVideo_onSecurityErrorHandler);
        }
        Atom plane = kit::slotValue(self, &fields->m_oStageVideo);
        if (sv::present(plane)) {
            // Going through the manager also updates its remembered viewport, so the next holder's
            // rectangle is compared with the hidden one and gets applied.
            sv::callManager(env, Member::qxStageVideoManager_UpdateViewPort, kit::slotValue(self, &fields->m_rectHide));
            kit::call(env, api::Member::Video_attachNetStream, plane, nullObjectAtom);
            // With this slot empty, UpdateStageVideo does nothing and CreateStageVideo asks the
            // manager for the plane again.
            kit::storeCoerced(self, &fields->m_oStageVideo, nullObjectAtom);
            tapestry::triggers::trace(env, u"Detached Stage Video");
        }
    });
    svReleaseStep(env, u"Error Closing Stream", [&] {
        Atom stream = sv::netStream(env, self);
        if (!sv::present(stream))
            return;
        // The handlers go before the close, so a status raised by closing is not taken for the end
        // or failure of playback.
        sv::unlistenDirect(env, self, stream, "netStatus", Member::qxStageVideo_OnNetStreamStatus);
        sv::unlistenDirect(env, self, stream, "ioError", Member::qxStageVideo_OnNetStreamError);
        sv::unlistenDirect(env, self, stream, "asyncError", Member::qxStageVideo_OnNetStreamAsyncError);
        kit::call(env, api::Member::NetStream_close, stream);
        kit::storeCoerced(self, &fields->m_oNetStream, nullObjectAtom);
        tapestry::triggers::trace(env, u"NetStream Closed");
    });
    // The connection is closed after the stream that runs over it, and in its own guard, so an
    // error in closing the stream does not leave it open.
    svReleaseStep(env, u"Error Closing Connection", [&] {
        Atom connection = kit::slotValue(self, &fields->m_oNetConnection);
        if (!sv::present(connection))
            return;
        kit::call(env, api::Member::NetConnection_close, connection);
        kit::storeCoerced(self, &fields->m_oNetConnection, nullObjectAtom);
        tapestry::triggers::trace(env, u"NetConnection Closed");
    });
    // The mask is what cuts the hole to the plane; svShowStream puts it back when a stream is
    // shown again.
    Atom mask = kit::slotValue(self, &fields->m_spMask);
    if (sv::present(mask))
        sv::removeFromParent(env, mask);
    kit::set(env, api::Member::InteractiveObject_mouseEnabled, me, trueAtom);
    kit::set(env, api::Member::DisplayObjectContainer_mouseChildren, me, trueAtom);
    Atom poster = kit::slotValue(self, &fields->m_spPosterFrame);
    // addChild moves a child that is already there to the top, so the poster covers the other
    // children.
    if (sv::present(poster))
        kit::call(env, api::Member::DisplayObjectContainer_addChild, me, poster);
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, me);
    // Adding the sprite to its own parent again only moves it in front of its siblings.
    if (sv::present(parent))
        kit::call(env, api::Member::DisplayObjectContainer_addChild, parent, me);
    if (sv::present(kit::slotValue(self, &fields->m_doIconPlay))
        && sv::present(kit::slotValue(self, &fields->m_doLoading)))
        kit::call(env, Member::qxStageVideo_UpdatePosterFrameIcon, me);
    // Another name for the same fields; it has nothing to do with the plane atom of the first
    // step.
    qxStageVideoInstanceSlots* plane = fields;
    plane->m_bCreated = plane->m_bLoaded = plane->m_bPlaying = false;
    // Tells the next PlayVideo to open a new connection. The ready flags are not cleared, so
    // "buffered" is not reported a second time.
    fields->m_bSuspended = true;
    tapestry::triggers::trace(env, u"ReleaseStageVideo Complete");
}

// Runs on each exitFrame while a plane is attached and is also called directly, with null for the
// unused event.
void qxStageVideo_UpdateStageVideo(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    qxStageVideoInstanceSlots* fields = kit::slots<qxStageVideoInstanceSlots>(env, self);
    if (!sv::present(kit::slotValue(self, &fields->m_oStageVideo)))
        return;
    auto* f = tapestry::engine::spriteFields(self, env);
    // Maps the top left and bottom right corners separately, so the size comes out in global units
    // with all scaling included.
    Atom a = svGlobal(env, self, 0, 0);
    Atom b = svGlobal(env, self, f->m_nWidth, f->m_nHeight);
    double ax = svCoordinate(env, a, TAPESTRY_SLOT(mvmplus::api::PointInstanceSlots, x)),
           ay = svCoordinate(env, a, TAPESTRY_SLOT(mvmplus::api::PointInstanceSlots, y));
    // The position is cut toward zero while the size is rounded from the uncut corners. With
    // corners at 10.7 and 330.9, x is 10 and the width is floor(320.2 + 0.5) = 320.
    double x = std::trunc(ax), y = std::trunc(ay);
    double width = std::floor(svCoordinate(env, b, TAPESTRY_SLOT(mvmplus::api::PointInstanceSlots, x)) - ax + 0.5);
    double height = std::floor(svCoordinate(env, b, TAPESTRY_SLOT(mvmplus::api::PointInstanceSlots, y)) - ay + 0.5);
    Atom slide = kit::slotValue(self, &fields->m_oSlideOwner);
    // Off the stage, the global coordinates end at the topmost ancestor and lack the place of the
    // slide, so the owner's SlidePos is added. With x at 10 and a slide at 100.5, x becomes 110. A
    // presenter video is left out of this.
    if (!sv::present(kit::get(env, api::Member::DisplayObject_stage, self->toAtom())) && !fields->m_bPresenterVideo
        && sv::present(slide)) {
        Atom owner = kit::get(env, Member::qxSlideBase_SlideOwner, slide);
        Atom position = sv::present(owner) ? kit::get(env, Member::qxSlide_SlidePos, owner) : nullObjectAtom;
        if (sv::present(position)) {
            x = std::trunc(x + svCoordinate(env, position, TAPESTRY_SLOT(mvmplus::api::PointInstanceSlots, x)));
            y = std::trunc(y + svCoordinate(env, position, TAPESTRY_SLOT(mvmplus::api::PointInstanceSlots, y)));
        }
    }
    sv::callManager(env, Member::qxStageVideoManager_UpdateViewPort,
        tapestry::media::newOf(env, "lumen.geom", "Rectangle",
            { kit::num(env, x), kit::num(env, y), kit::num(env, width), kit::num(env, height) }));
}

} // namespace mvmplus::courseplayer::compiled
