// Video held in a movie file of the current scripting model: the movie loaded through the course's
// file road into the current application domain (a movie that carries real bytecode instead of
// reference stubs is refused by the loader), its main timeline played, paused and sought frame by
// frame, or through the control variables of a movie built with them (a command takes effect a
// frame later; requests meanwhile are replayed then), its end reported, its size and volume
// followed.

#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/SoundSupport.h"
#include "courseplayer/media/VideoSupport.h"
#include "generated/api/ApiLibrary/Ids/ApplicationDomain.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Loader.h"
#include "generated/api/ApiLibrary/Ids/LoaderContext.h"
#include "generated/api/ApiLibrary/Ids/MovieClip.h"
#include "generated/api/ApiLibrary/Ids/SoundChannel.h"
#include "generated/api/ApiLibrary/Ids/SoundTransform.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/URLLoader.h"
#include "generated/api/ApiLibrary/Slots/LoaderContext.h"
#include "generated/courseplayer/animation/Ids/qxZoomPanBridge.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/media/Ids/qxIVideo.h"
#include "generated/courseplayer/media/Ids/qxMW3SwfVideo.h"
#include "generated/courseplayer/media/Ids/qxVideoEvent.h"
#include "generated/courseplayer/media/Slots/qxMW3SwfVideo.h"
#include "generated/courseplayer/media/qxMW3SwfVideo.h"
#include "generated/courseplayer/model/Ids/qdAudioData.h"
#include "generated/courseplayer/model/Ids/qdVideoData.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace mv = tapestry::media::video;
using tapestry::SpriteObject;

// The slot is filled by HandleLoadProgress once the loaded content proves to be a MovieClip; the
// helpers below therefore test for a movie before touching it.
Atom movieOf(MethodEnv* env, SpriteObject* self)
{
    return kit::slotValue(self, &kit::slots<qxMW3SwfVideoInstanceSlots>(env, self)->m_mcVideo);
}
// Chooses between the two ways of driving a movie: true means its control variables, false its
// main timeline. HandleLoadProgress decides this from the loaded content.
bool movieControlled(MethodEnv* env, SpriteObject* self)
{
    return (kit::slots<qxMW3SwfVideoInstanceSlots>(env, self)->m_bQuorlane != 0);
}
// The movie's timeline (a MovieClip member), read while there is a movie.
double movieNumber(MethodEnv* env, SpriteObject* self, const auto& property)
{
    // Without a movie the result is 0, so current and total frame would compare as equal. The end
    // checks in CheckVideoStatus and HandleNextFrame therefore test for a movie first.
    Atom movie = movieOf(env, self);
    return mv::present(movie) ? kit::toNumber(kit::get(env, property, movie)) : 0;
}
// The control-variable movie's own variables ("qvinfo...", "qvcmnd..."), which the movie declares.
double movieVariable(MethodEnv* env, SpriteObject* self, const char* variable)
{
    Atom movie = movieOf(env, self);
    return mv::present(movie) ? kit::toNumber(kit::dynamicProperty(env, movie, variable)) : 0;
}
// Writes a command variable for the movie to pick up later. Callers set m_bWaitNextFrame along
// with it, so that a play or pause in the same frame is queued instead of overwriting the
// command's effect.
void movieCommand(MethodEnv* env, SpriteObject* self, const char* variable, int32_t value)
{
    Atom movie = movieOf(env, self);
    if (mv::present(movie))
        kit::setDynamicProperty(env, movie, variable, kit::Ai(env, value));
}
template <class Method, class... Arguments>
void movieCall(MethodEnv* env, SpriteObject* self, const Method& method, Arguments... arguments)
{
    Atom movie = movieOf(env, self);
    if (mv::present(movie))
        kit::call(env, method, movie, arguments...);
}
// The bridge exists only if zoom and pan were enabled before the movie finished loading; otherwise
// the call does nothing, so callers need no test of their own.
template <class Method, class... Arguments>
void bridgeCall(MethodEnv* env, SpriteObject* self, const Method& method, Arguments... arguments)
{
    Atom bridge = kit::slotValue(self, &kit::slots<qxMW3SwfVideoInstanceSlots>(env, self)->m_oZoomPanBridge);
    if (mv::present(bridge))
        kit::call(env, method, bridge, arguments...);
}
// Adds or removes the load listeners as a pair, on the loader's info object rather than on the
// loader itself. The loader must already be in m_ldrSwf, or nothing is registered.
void movieLoadListeners(MethodEnv* env, SpriteObject* self, bool on)
{
    Atom loader = kit::slotValue(self, &kit::slots<qxMW3SwfVideoInstanceSlots>(env, self)->m_ldrSwf);
    if (!mv::present(loader))
        return;
    Atom info = kit::get(env, api::Member::Loader_contentLoaderInfo, loader);
    if (on)
        mv::listenDirect(env, self, info, "ioError", Member::qxMW3SwfVideo_HandleLoadError);
    else
        mv::unlistenDirect(env, self, info, "ioError", Member::qxMW3SwfVideo_HandleLoadError);
    if (on)
        mv::listenDirect(env, self, info, "init", Member::qxMW3SwfVideo_HandleLoadProgress);
    else
        mv::unlistenDirect(env, self, info, "init", Member::qxMW3SwfVideo_HandleLoadProgress);
}
// Rounds to the nearest whole frame with halves going up: 44.5 gives 45 and 44.4 gives 44.
int32_t nearestFrame(double value) { return mv::toInt(std::floor(value + 0.5)); }
// A property the object does not have counts as false, so ordinary movies without the marker
// variables can be asked too.
bool truthy(MethodEnv* env, Atom object, const char* name)
{
    Atom value = kit::dynamicPropertyIfAny(env, object, name);
    return !kit::isNothing(value) && atomToBoolean(value);
}

} // namespace

void qxMW3SwfVideo_classInit(ClassClosure*, MethodEnv*) { }

void qxMW3SwfVideo_constructor(SpriteObject* self, Atom handler, Atom data, MethodEnv* env)
{
    qxMW3SwfVideoInstanceSlots* fields = kit::slots<qxMW3SwfVideoInstanceSlots>(env, self);
    kit::storeCoerced(self, &fields->m_strFileName, kit::textAtom(env, ""));
    // The defaults are set before the base constructor runs. InitData replaces the frame rate and
    // file name with the video data's values later in this constructor, while the volume of 100
    // stays until Volume is set.
    fields->m_nFrameRate = 30;
    fields->m_nVolume = 100;
    kit::constructBase(env, self, {});
    kit::storeCoerced(self, &fields->m_oActionHandler, handler);
    kit::storeCoerced(self, &fields->m_dataVideoData, data);
    // The effective volume is the product of the video's own level and the player's, each as a
    // share of 100: a full own level and a player volume of 80 give 1.0 * 0.8 = 0.8.
    double own = fields->m_nVolume / 100.0;
    if (mv::present(handler)) {
        mv::listenDirect(env, self, handler, "wg_volume_changed", Member::qxMW3SwfVideo_UpdateVolume);
        own *= tapestry::media::playerVolume(env, handler) / 100;
    }
    kit::storeCoerced(self, &fields->m_oSoundTransform, tapestry::media::newTransform(env, own, 0));
    // CheckVideoStatus is registered ahead of HandleNextFrame. The latter clears m_bPlaying on a
    // plain movie's last frame, and CheckVideoStatus returns early once that flag is clear.
    mv::listen(env, self, self->toAtom(), "enterFrame", Member::qxMW3SwfVideo_CheckVideoStatus);
    kit::call(env, Member::qxMW3SwfVideo_InitData, self->toAtom());
    mv::listenDirect(env, self, self->toAtom(), "enterFrame", Member::qxMW3SwfVideo_HandleNextFrame);
}

// Both conditions must hold: a url ending in ".swf" with mwversion 3 is accepted, while the same
// url with version 2 is refused.
bool qxMW3SwfVideo_static_CompatibleType(ClassClosure*, Atom data, MethodEnv* env)
{
    return mv::endsWith4(kit::textOrEmpty(env, kit::getIfAny(env, Member::qdVideoData_url, data)), u".swf")
        && mv::parsedIntOf(env, kit::getIfAny(env, Member::qdVideoData_mwversion, data)) > 2;
}
bool qxMW3SwfVideo__CompatibleType(SpriteObject*, Atom data, MethodEnv* env)
{
    // The static form does not use its class argument, so null will do here.
    return qxMW3SwfVideo_static_CompatibleType(nullptr, data, env);
}

// Copies the values out of the data object once; later changes to that object have no effect on
// this video unless this runs again.
void qxMW3SwfVideo_InitData(SpriteObject* self, MethodEnv* env)
{
    qxMW3SwfVideoInstanceSlots* fields = kit::slots<qxMW3SwfVideoInstanceSlots>(env, self);
    Atom data = kit::slotValue(self, &fields->m_dataVideoData);
    kit::storeCoerced(self, &fields->m_strFileName,
        kit::textAtom(env, kit::textOrEmpty(env, kit::getIfAny(env, Member::qdVideoData_url, data))));
    (fields->m_nDuration = mv::intOf(kit::getIfAny(env, Member::qdVideoData_duration, data)));
    (fields->m_nFrameRate = mv::intOf(kit::getIfAny(env, Member::qdVideoData_framerate, data)));
    (fields->m_nVideoWidth = mv::intOf(kit::getIfAny(env, Member::qdVideoData_width, data)));
    (fields->m_nVideoHeight = mv::intOf(kit::getIfAny(env, Member::qdVideoData_height, data)));
}

// Starts the load and returns at once. The outcome arrives later in HandleLoadProgress on "init"
// or in HandleLoadError on "ioError".
void qxMW3SwfVideo_LoadResource(SpriteObject* self, MethodEnv* env)
{
    Atom file = kit::slotValue(self, &kit::slots<qxMW3SwfVideoInstanceSlots>(env, self)->m_strFileName);
    tapestry::triggers::trace(env, u"Load SWF Video: " + kit::textOf(env, file));
    Atom loader = tapestry::media::newOf(env, "lumen.display", "Loader");
    // Stored before the listeners are added, because movieLoadListeners finds the loader through
    // this slot.
    kit::storeCoerced(self, &kit::slots<qxMW3SwfVideoInstanceSlots>(env, self)->m_ldrSwf, loader);
    Atom road = kit::construct(
        env, ClassNumber::qxIOSLoader, { kit::statics<qxUtilsClassSlots>(env)->LoadManager, falseAtom, falseAtom });
    kit::set(env, Member::qxIOSLoader_FileName, road, file);
    // The course's own loader class is used here only to resolve the file name to a local or
    // remote address; the actual loading is done by the Loader created above.
    bool local = atomToBoolean(kit::call(env, Member::qxIOSLoader_IsLocal, road));
    Atom url = kit::get(env, local ? Member::qxIOSLoader_IOSUrl : Member::qxIOSLoader_RemoteUrl, road);
    Atom domain = kit::getStatic(env, api::Member::ApplicationDomain_static_currentDomain);
    Atom context = tapestry::media::newOf(env, "lumen.system", "LoaderContext", { falseAtom, domain, nullObjectAtom });
    // Loaded movies carry script code, which the loader has to be allowed to bring in.
    kit::slotsOf<mvmplus::api::LoaderContextInstanceSlots>(env, context)->allowCodeImport = true;
    // The listeners go on before the load starts, so that neither outcome can be missed.
    movieLoadListeners(env, self, true);
    kit::call(env, api::Member::Loader_load, loader, tapestry::media::newRequest(env, url), context);
}

// Ends the load and writes a trace line. m_bReady stays false, so a later PlayVideo merely sets
// m_bPlayOnLoad and SeekTo returns at once.
void qxMW3SwfVideo_HandleLoadError(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    movieLoadListeners(env, self, false);
    Atom loader = kit::slotValue(self, &kit::slots<qxMW3SwfVideoInstanceSlots>(env, self)->m_ldrSwf);
    Atom info = mv::present(loader) ? kit::get(env, api::Member::Loader_contentLoaderInfo, loader) : nullObjectAtom;
    // The member of another class serves here only to name the url property. If the info object
    // gives no url, the trace falls back on the requested file name.
    Atom url = mv::present(info) ? kit::get(env, Member::qdAudioData_url, info) : nullObjectAtom;
    tapestry::triggers::trace(env,
        u"ERROR: Cannot load the file "
            + (kit::isNothing(url) ? kit::textOrEmpty(
                   env, kit::slotValue(self, &kit::slots<qxMW3SwfVideoInstanceSlots>(env, self)->m_strFileName))
                                   : kit::textOf(env, url)));
}

// Takes over the loaded movie: checks its type, attaches it, decides how it is driven, then either
// starts it or holds it still, and finally reports "buffered".
void qxMW3SwfVideo_HandleLoadProgress(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    qxMW3SwfVideoInstanceSlots* fields = kit::slots<qxMW3SwfVideoInstanceSlots>(env, self);
    movieLoadListeners(env, self, false);
    // A movie already taken over is not attached a second time.
    if (fields->m_bTargetFound)
        return;
    bool movie = true;
    mv::guarded(env, [&] {
        Atom content = kit::get(env, api::Member::Loader_content, kit::slotValue(self, &fields->m_ldrSwf));
        Atom clip = kit::definition(env, "lumen.display", "MovieClip");
        // Content that is not a MovieClip, such as a plain sprite, has no timeline to drive. It is
        // left unattached and the video never becomes ready through this load.
        if (!mv::present(content) || !kit::objectOf<ClassClosure>(clip)->isInstance(content)) {
            movie = false;
            return;
        }
        // The slot must be filled before Volume is set on the next line, since the setter applies
        // the sound transform to the movie it finds there.
        kit::storeCoerced(self, &fields->m_mcVideo, content);
        kit::set(env, Member::qxMW3SwfVideo_Volume, self->toAtom(), kit::Ai(env, fields->m_nVolume));
        kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), content);
        fields->m_bTargetFound = true;
        // Tested only at this point, so EnableZoomPan has to be called before the movie has loaded
        // for a bridge to be made.
        if (fields->m_bEnableZoomPan)
            kit::storeCoerced(self, &fields->m_oZoomPanBridge,
                kit::construct(env, ClassNumber::qxZoomPanBridge,
                    { self->toAtom(), content, kit::Ai(env, fields->m_nVideoWidth),
                        kit::Ai(env, fields->m_nVideoHeight) }));
        (fields->m_bQuorlane = truthy(env, content, "qvIsMainMovie") || truthy(env, content, "isQLMovie"));
    });
    if (!movie)
        return;
    // Must come before the steps below: PlayVideo would otherwise only set m_bPlayOnLoad again,
    // and Redraw would return without scaling the movie.
    fields->m_bReady = true;
    if (fields->m_bPlayOnLoad) {
        kit::call(env, Member::qxIVideo_PlayVideo, self->toAtom());
    } else if (movieControlled(env, self)) {
        // A controlled movie that should not play yet is sent to frame 10. PlayHeadTime reports
        // that seek frame while m_bUseSeekFrame is set, about 333 ms at 30 frames per second.
        fields->m_bSeekPlaying = false;
        fields->m_nSeekFrame = 10;
        movieCommand(env, self, "qvcmndGotoFrame", 10);
        // The jump counts as a pending command, so a play requested in answer to "buffered" is
        // held until the next frame.
        fields->m_bWaitNextFrame = true;
        fields->m_bUseSeekFrame = true;
    } else {
        // A MovieClip starts playing by itself once loaded, so it has to be stopped when no play
        // was requested.
        movieCall(env, self, api::Member::MovieClip_stop);
    }
    kit::callWithFrame(env, Member::qxMW3SwfVideo_Redraw, self->toAtom());
    mv::report(env, self, "buffered");
}

// Sets the unchanged own volume again, which makes the setter multiply it by the player's new
// level.
void qxMW3SwfVideo_UpdateVolume(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    kit::set(env, Member::qxMW3SwfVideo_Volume, self->toAtom(),
        kit::Ai(env, kit::slots<qxMW3SwfVideoInstanceSlots>(env, self)->m_nVolume));
}

void qxMW3SwfVideo_Volume_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    qxMW3SwfVideoInstanceSlots* fields = kit::slots<qxMW3SwfVideoInstanceSlots>(env, self);
    // The slot keeps the video's own level and not the product. Otherwise each change of the
    // player's volume would scale an already scaled value.
    fields->m_nVolume = value;
    double volume = value / 100.0;
    Atom handler = kit::slotValue(self, &fields->m_oActionHandler);
    // With an own volume of 50 and a player volume of 80 the transform gets 0.5 * 0.8 = 0.4.
    if (mv::present(handler))
        volume *= tapestry::media::playerVolume(env, handler) / 100;
    Atom transform = kit::slotValue(self, &fields->m_oSoundTransform);
    if (!mv::present(transform))
        return;
    kit::set(env, api::Member::SoundTransform_volume, transform, kit::num(env, volume));
    // The runtime may not carry a movie's sound settings yet; the movie then plays at its own level.
    Atom movie = movieOf(env, self);
    // Changing the transform object alone does not alter the sound; it has to be assigned to the
    // movie again. Before loading there is no movie, and HandleLoadProgress sets the volume once
    // there is one.
    if (mv::present(movie))
        mv::guarded(env, [&] { kit::set(env, api::Member::Sprite_soundTransform, movie, transform); });
}

int32_t qxMW3SwfVideo_Duration_get(SpriteObject* self, MethodEnv* env)
{
    return kit::slots<qxMW3SwfVideoInstanceSlots>(env, self)->m_nDuration;
}

int32_t qxMW3SwfVideo_TimeLoaded_get(SpriteObject* self, MethodEnv* env)
{
    qxMW3SwfVideoInstanceSlots* fields = kit::slots<qxMW3SwfVideoInstanceSlots>(env, self);
    if (!fields->m_bReady)
        return 0;
    // A controlled movie counts as wholly loaded once it is ready. For a plain one the loaded
    // frames are turned into milliseconds: 90 frames at 30 per second give 3000.
    if (movieControlled(env, self))
        return fields->m_nDuration;
    return mv::toInt(movieNumber(env, self, api::Member::MovieClip_framesLoaded) / fields->m_nFrameRate * 1000);
}

int32_t qxMW3SwfVideo_PlayHeadTime_get(SpriteObject* self, MethodEnv* env)
{
    qxMW3SwfVideoInstanceSlots* fields = kit::slots<qxMW3SwfVideoInstanceSlots>(env, self);
    if (!fields->m_bReady)
        return 0;
    // Held as a double so that the division below keeps its fraction: frame 45 at 30 per second
    // gives 1500 ms.
    double rate = fields->m_nFrameRate;
    // There are three sources for the frame: the timeline of a plain movie, the seek target while
    // m_bUseSeekFrame is set, or the frame the controlled movie itself publishes.
    double frame = !movieControlled(env, self) ? movieNumber(env, self, api::Member::MovieClip_currentFrame)
        : (fields->m_bUseSeekFrame != 0)       ? fields->m_nSeekFrame
                                               : movieVariable(env, self, "qvinfoCurrentFrame");
    return mv::toInt(frame / rate * 1000);
}

bool qxMW3SwfVideo_Playing_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxMW3SwfVideoInstanceSlots>(env, self)->m_bPlaying != 0);
}
bool qxMW3SwfVideo_BufferLoaded_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxMW3SwfVideoInstanceSlots>(env, self)->m_bReady != 0);
}
// Gives the same answer as BufferLoaded: both turn true together when the movie is taken over.
bool qxMW3SwfVideo_IsLoadComplete_get(SpriteObject* self, MethodEnv* env)
{
    return (kit::slots<qxMW3SwfVideoInstanceSlots>(env, self)->m_bReady != 0);
}
String* qxMW3SwfVideo_Url_get(SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(
        env, kit::slotValue(self, &kit::slots<qxMW3SwfVideoInstanceSlots>(env, self)->m_strFileName));
}

// Runs on each enterFrame and does its end test only while playing with a movie present. It leaves
// m_bPlaying alone; stopping a plain movie is the work of HandleNextFrame.
void qxMW3SwfVideo_CheckVideoStatus(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (!kit::slots<qxMW3SwfVideoInstanceSlots>(env, self)->m_bPlaying || !mv::present(movieOf(env, self)))
        return;
    // The current frame is compared with the movie's own frame count, not with the duration from
    // the video data, so a duration that differs from the real length does not matter here.
    bool end = movieControlled(env, self)
        ? movieVariable(env, self, "qvinfoCurrentFrame") >= movieVariable(env, self, "qvinfoFrameCount")
        : movieNumber(env, self, api::Member::MovieClip_currentFrame)
            >= movieNumber(env, self, api::Member::MovieClip_totalFrames);
    if (end) {
        Atom event = kit::construct(
            env, ClassNumber::qxVideoEvent, { kit::textAtom(env, "complete"), kit::textAtom(env, "") });
        kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(), event);
    }
}

// Finishes the one-frame wait after a command and carries out the request queued meanwhile. It
// also stops a plain movie on its last frame.
void qxMW3SwfVideo_HandleNextFrame(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    qxMW3SwfVideoInstanceSlots* fields = kit::slots<qxMW3SwfVideoInstanceSlots>(env, self);
    kit::callWithFrame(env, Member::qxSprite_HandleEnterFrame, self->toAtom(), kit::A(event));
    // Cleared before the queued requests are replayed; otherwise PlayVideo and PauseVideo would
    // see the wait still set and queue themselves again.
    fields->m_bWaitNextFrame = false;
    // A MovieClip left playing goes back to frame 1 after its last frame, so it is stopped here.
    // Controlled movies are not stopped by this branch.
    if (fields->m_bPlaying && !movieControlled(env, self) && mv::present(movieOf(env, self))
        && movieNumber(env, self, api::Member::MovieClip_currentFrame)
            == movieNumber(env, self, api::Member::MovieClip_totalFrames)) {
        fields->m_bPlaying = false;
        movieCall(env, self, api::Member::MovieClip_stop);
        mv::report(env, self, "complete");
    }
    // At most one of the two requests is set, because PlayVideo and PauseVideo each clear the
    // other's flag when they queue. The flag is reset before the call so that the request is
    // replayed once.
    if (fields->m_bPlayNextFrame) {
        fields->m_bPlayNextFrame = false;
        kit::call(env, Member::qxIVideo_PlayVideo, self->toAtom());
    }
    if (fields->m_bPauseNextFrame) {
        fields->m_bPauseNextFrame = false;
        kit::call(env, Member::qxIVideo_PauseVideo, self->toAtom());
    }
}

// Handles three states: a command still pending queues the request, a movie not yet ready
// remembers it for the end of loading, and otherwise playing starts now. Only the last changes
// m_bPlaying and reports "start".
void qxMW3SwfVideo_PlayVideo(SpriteObject* self, MethodEnv* env)
{
    qxMW3SwfVideoInstanceSlots* fields = kit::slots<qxMW3SwfVideoInstanceSlots>(env, self);
    if (fields->m_bWaitNextFrame) {
        // The latest request wins: pause followed by play within one frame leaves only the play to
        // be replayed.
        fields->m_bPlayNextFrame = true;
        fields->m_bPauseNextFrame = false;
        return;
    }
    if (!fields->m_bReady) {
        fields->m_bPlayOnLoad = true;
        return;
    }
    if (movieControlled(env, self)) {
        // Only the control variables need a frame to take effect; play on a timeline acts directly
        // and sets no wait.
        fields->m_bWaitNextFrame = true;
        movieCommand(env, self, "qvcmndResume", 1);
    } else {
        movieCall(env, self, api::Member::MovieClip_play);
    }
    fields->m_bPlaying = true;
    bridgeCall(env, self, Member::qxZoomPanBridge_PlayVideo);
    mv::report(env, self, "start");
}

// Mirrors PlayVideo, but before the movie is ready there is nothing to stop and no "stop" is
// reported.
void qxMW3SwfVideo_PauseVideo(SpriteObject* self, MethodEnv* env)
{
    qxMW3SwfVideoInstanceSlots* fields = kit::slots<qxMW3SwfVideoInstanceSlots>(env, self);
    if (fields->m_bWaitNextFrame) {
        fields->m_bPlayNextFrame = false;
        fields->m_bPauseNextFrame = true;
    } else if (fields->m_bReady) {
        if (movieControlled(env, self)) {
            fields->m_bWaitNextFrame = true;
            movieCommand(env, self, "qvcmndPause", 1);
        } else {
            movieCall(env, self, api::Member::MovieClip_stop);
        }
        fields->m_bPlaying = false;
        bridgeCall(env, self, Member::qxZoomPanBridge_PauseVideo);
        mv::report(env, self, "stop");
    }
    // Cleared on every path, so a pause during loading cancels an earlier play and the movie stays
    // still when it arrives.
    fields->m_bPlayOnLoad = false;
}

// Takes the position in milliseconds and does nothing before the movie is ready; the request is
// not kept for later. Unlike play and pause, a seek goes ahead even while another command is
// pending.
void qxMW3SwfVideo_SeekTo(SpriteObject* self, int32_t position, MethodEnv* env)
{
    qxMW3SwfVideoInstanceSlots* fields = kit::slots<qxMW3SwfVideoInstanceSlots>(env, self);
    if (!fields->m_bReady)
        return;
    // For a plain movie the frame comes from the frame rate: 1500 ms at 30 per second is frame 45.
    int32_t frame = nearestFrame(position / 1000.0 * fields->m_nFrameRate);
    if (movieControlled(env, self)) {
        // A controlled movie is sought by its share of the whole: 1500 of 6000 ms in a movie of
        // 200 frames gives frame 50. The cast matters, as whole-number division would give 0 for
        // every position short of the end.
        frame = nearestFrame(position / double(fields->m_nDuration) * movieVariable(env, self, "qvinfoFrameCount"));
        fields->m_nSeekFrame = frame;
        (fields->m_bSeekPlaying = (fields->m_bPlaying != 0));
        movieCommand(env, self, "qvcmndGotoFrame", frame);
        fields->m_bWaitNextFrame = true;
        // From here on PlayHeadTime answers with the target frame, since the movie's own variable
        // still holds the old one until the command is taken up.
        fields->m_bUseSeekFrame = true;
    } else {
        // The two calls keep the present state: a playing movie goes on from the new frame, a
        // paused one stays there.
        if (fields->m_bPlaying != 0)
            movieCall(env, self, api::Member::MovieClip_gotoAndPlay, kit::Ai(env, frame));
        else
            movieCall(env, self, api::Member::MovieClip_gotoAndStop, kit::Ai(env, frame));
        if (fields->m_bEnableZoomPan)
            bridgeCall(env, self, Member::qxZoomPanBridge_UpdateZoomPan, kit::Ai(env, frame));
    }
    mv::report(env, self, "seek");
}

void qxMW3SwfVideo_EnableZoomPan(SpriteObject* self, MethodEnv* env)
{
    (kit::slots<qxMW3SwfVideoInstanceSlots>(env, self)->m_bEnableZoomPan = true);
}

// Fits the movie to this object's size after the base class has redrawn. It is also called at the
// end of loading, as earlier calls find no movie to scale.
void qxMW3SwfVideo_Redraw(SpriteObject* self, MethodEnv* env)
{
    qxMW3SwfVideoInstanceSlots* fields = kit::slots<qxMW3SwfVideoInstanceSlots>(env, self);
    kit::callSuper(env, Member::qxMW3SwfVideo_Redraw, self);
    Atom movie = movieOf(env, self);
    if (!fields->m_bReady || !mv::present(movie))
        return;
    double width = kit::toNumber(kit::get(env, api::Member::DisplayObject_width, self->toAtom()));
    double height = kit::toNumber(kit::get(env, api::Member::DisplayObject_height, self->toAtom()));
    // The scale is measured against the size in the video data, not the movie's current width,
    // which already includes the previous scale. An object 640 wide with video data of 320 gives
    // 2.
    kit::set(env, api::Member::DisplayObject_scaleX, movie, kit::num(env, width / fields->m_nVideoWidth));
    kit::set(env, api::Member::DisplayObject_scaleY, movie, kit::num(env, height / fields->m_nVideoHeight));
}

// Takes the volume listener off the handler, which is a separate object, and stops the frame
// handling before the base class does its own cleanup.
void qxMW3SwfVideo_Destroy(SpriteObject* self, MethodEnv* env)
{
    Atom handler = kit::slotValue(self, &kit::slots<qxMW3SwfVideoInstanceSlots>(env, self)->m_oActionHandler);
    if (mv::present(handler))
        mv::unlistenDirect(env, self, handler, "wg_volume_changed", Member::qxMW3SwfVideo_UpdateVolume);
    mv::unlistenDirect(env, self, self->toAtom(), "enterFrame", Member::qxMW3SwfVideo_HandleNextFrame);
    kit::callSuper(env, Member::qxMW3SwfVideo_Destroy, self);
}

} // namespace mvmplus::courseplayer::compiled
