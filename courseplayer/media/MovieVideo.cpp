// Video held in a movie file of the current scripting model: the movie loaded through the course's
// file road into the current application domain (a movie that carries real bytecode instead of
// reference stubs is refused by the loader), its main timeline played, paused and sought frame by
// frame, or through the control variables of a movie built with them (a command takes effect a
// frame later; requests meanwhile are replayed then), its end reported, its size and volume
// followed.

#include "courseplayer/media/SoundSupport.h"
#include "courseplayer/media/VideoSupport.h"
#include "generated/courseplayer/animation/Ids/qxZoomPanBridge.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/media/Ids/qxMW3SwfVideo.h"
#include "generated/courseplayer/media/Ids/qxVideoEvent.h"
#include "generated/courseplayer/media/qxMW3SwfVideo.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace mv = tapestry::media::video;
namespace rt = tapestry::triggers;
using tapestry::SpriteObject;

Atom movieOf(MethodEnv* env, SpriteObject* self) { return rt::field(env, self, "m_mcVideo"); }
bool movieControlled(MethodEnv* env, SpriteObject* self) { return mv::boolField(env, self, "m_bQuorlane"); }
double movieNumber(MethodEnv* env, SpriteObject* self, const char* name)
{
    Atom movie = movieOf(env, self);
    return mv::present(movie) ? rt::toNumber(rt::getProperty(env, movie, name)) : 0;
}
void movieCommand(MethodEnv* env, SpriteObject* self, const char* variable, int32_t value)
{
    Atom movie = movieOf(env, self);
    if (mv::present(movie))
        rt::setProperty(env, movie, variable, rt::Ai(env, value));
}
void movieCall(MethodEnv* env, SpriteObject* self, const char* name, std::initializer_list<Atom> arguments = {})
{
    Atom movie = movieOf(env, self);
    if (mv::present(movie))
        rt::callMethod(env, movie, name, arguments);
}
void bridgeCall(MethodEnv* env, SpriteObject* self, const char* name, std::initializer_list<Atom> arguments = {})
{
    Atom bridge = rt::field(env, self, "m_oZoomPanBridge");
    if (mv::present(bridge))
        rt::callMethod(env, bridge, name, arguments);
}
void movieLoadListeners(MethodEnv* env, SpriteObject* self, bool on)
{
    Atom loader = rt::field(env, self, "m_ldrSwf");
    if (!mv::present(loader))
        return;
    Atom info = rt::getProperty(env, loader, "contentLoaderInfo");
    (on ? mv::listenDirect : mv::unlistenDirect)(env, self, info, "ioError", "HandleLoadError");
    (on ? mv::listenDirect : mv::unlistenDirect)(env, self, info, "init", "HandleLoadProgress");
}
int32_t nearestFrame(double value) { return mv::toInt(std::floor(value + 0.5)); }
bool truthy(MethodEnv* env, Atom object, const char* name)
{
    Atom value = rt::optionalMember(env, object, name);
    return !rt::isNothing(value) && atomToBoolean(value);
}

} // namespace

void qxMW3SwfVideo_classInit(ClassClosure*, MethodEnv*) { }

void qxMW3SwfVideo_constructor(SpriteObject* self, Atom handler, Atom data, MethodEnv* env)
{
    rt::setField(env, self, "m_strFileName", rt::textAtom(env, ""));
    mv::setInt(env, self, "m_nFrameRate", 30);
    mv::setInt(env, self, "m_nVolume", 100);
    rt::constructBase(env, self, {});
    rt::setField(env, self, "m_oActionHandler", handler);
    rt::setField(env, self, "m_dataVideoData", data);
    double own = mv::intField(env, self, "m_nVolume") / 100.0;
    if (mv::present(handler)) {
        mv::listenDirect(env, self, handler, "wg_volume_changed", "UpdateVolume");
        own *= tapestry::media::playerVolume(env, handler) / 100;
    }
    rt::setField(env, self, "m_oSoundTransform", tapestry::media::newTransform(env, own, 0));
    mv::listen(env, self, self->toAtom(), "enterFrame", "CheckVideoStatus");
    rt::callMethod(env, self->toAtom(), "InitData");
    mv::listenDirect(env, self, self->toAtom(), "enterFrame", "HandleNextFrame");
}

bool qxMW3SwfVideo_static_CompatibleType(ClassClosure*, Atom data, MethodEnv* env)
{
    return mv::endsWith4(mv::textMember(env, data, "url"), u".swf") && mv::parsedIntMember(env, data, "mwversion") > 2;
}
bool qxMW3SwfVideo__CompatibleType(SpriteObject*, Atom data, MethodEnv* env)
{
    return qxMW3SwfVideo_static_CompatibleType(nullptr, data, env);
}

void qxMW3SwfVideo_InitData(SpriteObject* self, MethodEnv* env)
{
    Atom data = rt::field(env, self, "m_dataVideoData");
    rt::setField(env, self, "m_strFileName", rt::textAtom(env, mv::textMember(env, data, "url")));
    mv::setInt(env, self, "m_nDuration", mv::intMember(env, data, "duration"));
    mv::setInt(env, self, "m_nFrameRate", mv::intMember(env, data, "framerate"));
    mv::setInt(env, self, "m_nVideoWidth", mv::intMember(env, data, "width"));
    mv::setInt(env, self, "m_nVideoHeight", mv::intMember(env, data, "height"));
}

void qxMW3SwfVideo_LoadResource(SpriteObject* self, MethodEnv* env)
{
    Atom file = rt::field(env, self, "m_strFileName");
    rt::trace(env, u"Load SWF Video: " + rt::textOf(env, file));
    Atom loader = tapestry::media::newOf(env, "lumen.display", "Loader");
    rt::setField(env, self, "m_ldrSwf", loader);
    Atom utils = rt::courseClass(env, ClassNumber::qxUtils)->toAtom();
    Atom road = rt::construct(
        env, ClassNumber::qxIOSLoader, { rt::getProperty(env, utils, "LoadManager"), falseAtom, falseAtom });
    rt::setProperty(env, road, "FileName", file);
    bool local = atomToBoolean(rt::callMethod(env, road, "IsLocal"));
    Atom url = rt::getProperty(env, road, local ? "IOSUrl" : "RemoteUrl");
    Atom domain = rt::getProperty(env, rt::definition(env, "lumen.system", "ApplicationDomain"), "currentDomain");
    Atom context = tapestry::media::newOf(env, "lumen.system", "LoaderContext", { falseAtom, domain, nullObjectAtom });
    rt::setProperty(env, context, "allowCodeImport", trueAtom);
    movieLoadListeners(env, self, true);
    rt::callMethod(env, loader, "load", { tapestry::media::newRequest(env, url), context });
}

void qxMW3SwfVideo_HandleLoadError(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    movieLoadListeners(env, self, false);
    Atom loader = rt::field(env, self, "m_ldrSwf");
    Atom info = mv::present(loader) ? rt::getProperty(env, loader, "contentLoaderInfo") : nullObjectAtom;
    Atom url = mv::present(info) ? rt::getProperty(env, info, "url") : nullObjectAtom;
    rt::trace(env,
        u"ERROR: Cannot load the file "
            + (rt::isNothing(url) ? rt::textField(env, self->toAtom(), "m_strFileName") : rt::textOf(env, url)));
}

void qxMW3SwfVideo_HandleLoadProgress(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    movieLoadListeners(env, self, false);
    if (mv::boolField(env, self, "m_bTargetFound"))
        return;
    bool movie = true;
    mv::guarded(env, [&] {
        Atom content = rt::getProperty(env, rt::field(env, self, "m_ldrSwf"), "content");
        Atom clip = rt::definition(env, "lumen.display", "MovieClip");
        if (!mv::present(content) || !rt::objectOf<ClassClosure>(clip)->isInstance(content)) {
            movie = false;
            return;
        }
        rt::setField(env, self, "m_mcVideo", content);
        rt::setProperty(env, self->toAtom(), "Volume", rt::Ai(env, mv::intField(env, self, "m_nVolume")));
        rt::callMethod(env, self->toAtom(), "addChild", { content });
        mv::setBool(env, self, "m_bTargetFound", true);
        if (mv::boolField(env, self, "m_bEnableZoomPan"))
            rt::setField(env, self, "m_oZoomPanBridge",
                rt::construct(env, ClassNumber::qxZoomPanBridge,
                    { self->toAtom(), content, rt::Ai(env, mv::intField(env, self, "m_nVideoWidth")),
                        rt::Ai(env, mv::intField(env, self, "m_nVideoHeight")) }));
        mv::setBool(
            env, self, "m_bQuorlane", truthy(env, content, "qvIsMainMovie") || truthy(env, content, "isQLMovie"));
    });
    if (!movie)
        return;
    mv::setBool(env, self, "m_bReady", true);
    if (mv::boolField(env, self, "m_bPlayOnLoad")) {
        rt::callMethod(env, self->toAtom(), "PlayVideo");
    } else if (movieControlled(env, self)) {
        mv::setBool(env, self, "m_bSeekPlaying", false);
        mv::setInt(env, self, "m_nSeekFrame", 10);
        movieCommand(env, self, "qvcmndGotoFrame", 10);
        mv::setBool(env, self, "m_bWaitNextFrame", true);
        mv::setBool(env, self, "m_bUseSeekFrame", true);
    } else {
        movieCall(env, self, "stop");
    }
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxMW3SwfVideo_Redraw);
    mv::report(env, self, "buffered");
}

void qxMW3SwfVideo_UpdateVolume(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    rt::setProperty(env, self->toAtom(), "Volume", rt::Ai(env, mv::intField(env, self, "m_nVolume")));
}

void qxMW3SwfVideo_Volume_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    mv::setInt(env, self, "m_nVolume", value);
    double volume = value / 100.0;
    Atom handler = rt::field(env, self, "m_oActionHandler");
    if (mv::present(handler))
        volume *= tapestry::media::playerVolume(env, handler) / 100;
    Atom transform = rt::field(env, self, "m_oSoundTransform");
    if (!mv::present(transform))
        return;
    rt::setProperty(env, transform, "volume", rt::num(env, volume));
    // The runtime may not carry a movie's sound settings yet; the movie then plays at its own level.
    Atom movie = movieOf(env, self);
    if (mv::present(movie))
        mv::guarded(env, [&] { rt::setProperty(env, movie, "soundTransform", transform); });
}

int32_t qxMW3SwfVideo_Duration_get(SpriteObject* self, MethodEnv* env)
{
    return mv::intField(env, self, "m_nDuration");
}

int32_t qxMW3SwfVideo_TimeLoaded_get(SpriteObject* self, MethodEnv* env)
{
    if (!mv::boolField(env, self, "m_bReady"))
        return 0;
    if (movieControlled(env, self))
        return mv::intField(env, self, "m_nDuration");
    return mv::toInt(movieNumber(env, self, "framesLoaded") / mv::intField(env, self, "m_nFrameRate") * 1000);
}

int32_t qxMW3SwfVideo_PlayHeadTime_get(SpriteObject* self, MethodEnv* env)
{
    if (!mv::boolField(env, self, "m_bReady"))
        return 0;
    double rate = mv::intField(env, self, "m_nFrameRate");
    double frame = !movieControlled(env, self)        ? movieNumber(env, self, "currentFrame")
        : mv::boolField(env, self, "m_bUseSeekFrame") ? mv::intField(env, self, "m_nSeekFrame")
                                                      : movieNumber(env, self, "qvinfoCurrentFrame");
    return mv::toInt(frame / rate * 1000);
}

bool qxMW3SwfVideo_Playing_get(SpriteObject* self, MethodEnv* env) { return mv::boolField(env, self, "m_bPlaying"); }
bool qxMW3SwfVideo_BufferLoaded_get(SpriteObject* self, MethodEnv* env) { return mv::boolField(env, self, "m_bReady"); }
bool qxMW3SwfVideo_IsLoadComplete_get(SpriteObject* self, MethodEnv* env)
{
    return mv::boolField(env, self, "m_bReady");
}
String* qxMW3SwfVideo_Url_get(SpriteObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, rt::field(env, self, "m_strFileName"));
}

void qxMW3SwfVideo_CheckVideoStatus(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (!mv::boolField(env, self, "m_bPlaying") || !mv::present(movieOf(env, self)))
        return;
    bool end = movieControlled(env, self)
        ? movieNumber(env, self, "qvinfoCurrentFrame") >= movieNumber(env, self, "qvinfoFrameCount")
        : movieNumber(env, self, "currentFrame") >= movieNumber(env, self, "totalFrames");
    if (end) {
        Atom event
            = rt::construct(env, ClassNumber::qxVideoEvent, { rt::textAtom(env, "complete"), rt::textAtom(env, "") });
        rt::callMethod(env, self->toAtom(), "dispatchEvent", { event });
    }
}

void qxMW3SwfVideo_HandleNextFrame(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxSprite_HandleEnterFrame, { rt::A(event) });
    mv::setBool(env, self, "m_bWaitNextFrame", false);
    if (mv::boolField(env, self, "m_bPlaying") && !movieControlled(env, self) && mv::present(movieOf(env, self))
        && movieNumber(env, self, "currentFrame") == movieNumber(env, self, "totalFrames")) {
        mv::setBool(env, self, "m_bPlaying", false);
        movieCall(env, self, "stop");
        mv::report(env, self, "complete");
    }
    if (mv::boolField(env, self, "m_bPlayNextFrame")) {
        mv::setBool(env, self, "m_bPlayNextFrame", false);
        rt::callMethod(env, self->toAtom(), "PlayVideo");
    }
    if (mv::boolField(env, self, "m_bPauseNextFrame")) {
        mv::setBool(env, self, "m_bPauseNextFrame", false);
        rt::callMethod(env, self->toAtom(), "PauseVideo");
    }
}

void qxMW3SwfVideo_PlayVideo(SpriteObject* self, MethodEnv* env)
{
    if (mv::boolField(env, self, "m_bWaitNextFrame")) {
        mv::setBool(env, self, "m_bPlayNextFrame", true);
        mv::setBool(env, self, "m_bPauseNextFrame", false);
        return;
    }
    if (!mv::boolField(env, self, "m_bReady")) {
        mv::setBool(env, self, "m_bPlayOnLoad", true);
        return;
    }
    if (movieControlled(env, self)) {
        mv::setBool(env, self, "m_bWaitNextFrame", true);
        movieCommand(env, self, "qvcmndResume", 1);
    } else {
        movieCall(env, self, "play");
    }
    mv::setBool(env, self, "m_bPlaying", true);
    bridgeCall(env, self, "PlayVideo");
    mv::report(env, self, "start");
}

void qxMW3SwfVideo_PauseVideo(SpriteObject* self, MethodEnv* env)
{
    if (mv::boolField(env, self, "m_bWaitNextFrame")) {
        mv::setBool(env, self, "m_bPlayNextFrame", false);
        mv::setBool(env, self, "m_bPauseNextFrame", true);
    } else if (mv::boolField(env, self, "m_bReady")) {
        if (movieControlled(env, self)) {
            mv::setBool(env, self, "m_bWaitNextFrame", true);
            movieCommand(env, self, "qvcmndPause", 1);
        } else {
            movieCall(env, self, "stop");
        }
        mv::setBool(env, self, "m_bPlaying", false);
        bridgeCall(env, self, "PauseVideo");
        mv::report(env, self, "stop");
    }
    mv::setBool(env, self, "m_bPlayOnLoad", false);
}

void qxMW3SwfVideo_SeekTo(SpriteObject* self, int32_t position, MethodEnv* env)
{
    if (!mv::boolField(env, self, "m_bReady"))
        return;
    int32_t frame = nearestFrame(position / 1000.0 * mv::intField(env, self, "m_nFrameRate"));
    if (movieControlled(env, self)) {
        frame = nearestFrame(
            position / double(mv::intField(env, self, "m_nDuration")) * movieNumber(env, self, "qvinfoFrameCount"));
        mv::setInt(env, self, "m_nSeekFrame", frame);
        mv::setBool(env, self, "m_bSeekPlaying", mv::boolField(env, self, "m_bPlaying"));
        movieCommand(env, self, "qvcmndGotoFrame", frame);
        mv::setBool(env, self, "m_bWaitNextFrame", true);
        mv::setBool(env, self, "m_bUseSeekFrame", true);
    } else {
        movieCall(
            env, self, mv::boolField(env, self, "m_bPlaying") ? "gotoAndPlay" : "gotoAndStop", { rt::Ai(env, frame) });
        if (mv::boolField(env, self, "m_bEnableZoomPan"))
            bridgeCall(env, self, "UpdateZoomPan", { rt::Ai(env, frame) });
    }
    mv::report(env, self, "seek");
}

void qxMW3SwfVideo_EnableZoomPan(SpriteObject* self, MethodEnv* env)
{
    mv::setBool(env, self, "m_bEnableZoomPan", true);
}

void qxMW3SwfVideo_Redraw(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxMW3SwfVideo_Redraw);
    Atom movie = movieOf(env, self);
    if (!mv::boolField(env, self, "m_bReady") || !mv::present(movie))
        return;
    double width = rt::toNumber(rt::getProperty(env, self->toAtom(), "width"));
    double height = rt::toNumber(rt::getProperty(env, self->toAtom(), "height"));
    rt::setProperty(env, movie, "scaleX", rt::num(env, width / mv::intField(env, self, "m_nVideoWidth")));
    rt::setProperty(env, movie, "scaleY", rt::num(env, height / mv::intField(env, self, "m_nVideoHeight")));
}

void qxMW3SwfVideo_Destroy(SpriteObject* self, MethodEnv* env)
{
    Atom handler = rt::field(env, self, "m_oActionHandler");
    if (mv::present(handler))
        mv::unlistenDirect(env, self, handler, "wg_volume_changed", "UpdateVolume");
    mv::unlistenDirect(env, self, self->toAtom(), "enterFrame", "HandleNextFrame");
    tapestry::engine::callBase(env, self, Dispatch::qxMW3SwfVideo_Destroy);
}

} // namespace mvmplus::courseplayer::compiled
