// The stage video object: the class test of the video object's choice, construction and the
// course file road of its url, the box (the erase mask that opens a hole onto the plane once the
// slide is in, the poster frame with its border, picture and play or loading icon), the poster
// picture through the course's shared loaders, and the teardown.

#include "courseplayer/media/StageVideoSupport.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/media/Ids/qxStageVideo.h"
#include "generated/courseplayer/media/qxStageVideo.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace tapestry::media::stagevideo {

Atom manager(MethodEnv* env)
{
    return rt::getProperty(
        env, rt::courseClass(env, mvmplus::courseplayer::ClassNumber::qxUtils)->toAtom(), "StageManager");
}

void callManager(MethodEnv* env, const char* name, std::initializer_list<Atom> arguments)
{
    Atom found = manager(env);
    if (present(found))
        rt::callMethod(env, found, name, arguments);
}

Atom netStream(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_oNetStream"); }

double streamSeconds(MethodEnv* env, BaseObject* self)
{
    Atom stream = netStream(env, self);
    return present(stream) ? rt::toNumber(rt::getProperty(env, stream, "time")) : 0;
}

void onFrame(MethodEnv* env, BaseObject* self, const char* type, const char* handler, bool on)
{
    (on ? listenDirect : unlistenDirect)(env, self, self->toAtom(), type, handler);
}

int32_t timerMs(MethodEnv* env)
{
    return mvmplus::atomToInt32(rt::callFunction(env, rt::definition(env, "lumen.utils", "getTimer"), {}));
}

bool heldOffWifi(MethodEnv* env, BaseObject* self)
{
    if (intField(env, self, "m_nDuration") < 600000)
        return false;
    Atom handler = rt::field(env, self, "m_oActionHandler");
    if (present(handler) && rt::flag(env, handler, "LocalViewing"))
        return false;
    Atom utils = rt::courseClass(env, mvmplus::courseplayer::ClassNumber::qxUtils)->toAtom();
    int32_t status = mvmplus::atomToInt32(rt::callMethod(env, utils, "GetNetworkStatus"));
    return (status & 1) == 0;
}

void removeFromParent(MethodEnv* env, Atom display)
{
    if (!present(display))
        return;
    Atom parent = rt::getProperty(env, display, "parent");
    if (present(parent))
        rt::callMethod(env, parent, "removeChild", { display });
}

} // namespace tapestry::media::stagevideo

namespace mvmplus::courseplayer::compiled {

namespace {

namespace sv = tapestry::media::stagevideo;
namespace rt = tapestry::triggers;
using tapestry::SpriteObject;

Atom svNewSprite(MethodEnv* env) { return tapestry::media::newOf(env, "lumen.display", "Sprite"); }

Atom svIcon(MethodEnv* env, const char* name)
{
    return rt::callMethod(
        env, rt::courseClass(env, ClassNumber::qxUtils)->toAtom(), "CreateIcon", { rt::textAtom(env, name) });
}

Atom svGraphics(MethodEnv* env, Atom sprite) { return rt::getProperty(env, sprite, "graphics"); }

void svRect(MethodEnv* env, Atom graphics, double x, double y, double w, double h)
{
    rt::callMethod(env, graphics, "drawRect", { rt::num(env, x), rt::num(env, y), rt::num(env, w), rt::num(env, h) });
}

bool svSlideIn(MethodEnv* env, SpriteObject* self)
{
    Atom slide = rt::field(env, self, "m_oSlideOwner");
    return sv::present(slide) && rt::flag(env, slide, "SlideIn");
}

void svOpenHole(MethodEnv* env, SpriteObject* self, bool open)
{
    Atom mask = rt::field(env, self, "m_spMask");
    if (!sv::present(mask))
        return;
    rt::setProperty(env, mask, "visible", rt::A(open));
    rt::setProperty(env, mask, "blendMode", rt::textAtom(env, open ? "erase" : "normal"));
}

void svMouse(MethodEnv* env, SpriteObject* self, bool on)
{
    rt::setProperty(env, self->toAtom(), "mouseEnabled", rt::A(on));
    rt::setProperty(env, self->toAtom(), "mouseChildren", rt::A(on));
}

void svScaleIcon(MethodEnv* env, Atom icon, double w, double h)
{
    rt::setProperty(env, icon, "scaleX", rt::num(env, 1));
    rt::setProperty(env, icon, "scaleY", rt::num(env, 1));
    double iw = rt::toNumber(rt::getProperty(env, icon, "width"));
    double ih = rt::toNumber(rt::getProperty(env, icon, "height"));
    if (!(ih > h - 10 || iw > w - 10))
        return;
    double scale = h < w ? (h - 10) / ih : (w - 10) / iw;
    rt::setProperty(env, icon, "scaleX", rt::num(env, scale));
    rt::setProperty(env, icon, "scaleY", rt::num(env, scale));
}

void svPosterListeners(MethodEnv* env, SpriteObject* self, Atom loader, bool on)
{
    for (const char* type : { "ioError", "complete" })
        (on ? sv::listenDirect : sv::unlistenDirect)(env, self, loader, type, "HandleImageDataLoaded");
}

void svDecoderListeners(MethodEnv* env, SpriteObject* self, Atom decoder, bool on)
{
    Atom info = rt::getProperty(env, decoder, "contentLoaderInfo");
    for (const char* type : { "complete", "ioError" })
        (on ? sv::listenDirect : sv::unlistenDirect)(env, self, info, type, "HandleImageLoadEvent");
}

} // namespace

void qxStageVideo_classInit(ClassClosure*, MethodEnv*) { }

void qxStageVideo_constructor(
    SpriteObject* self, Atom handler, Atom data, Atom slide, Atom owner, bool presenter, MethodEnv* env)
{
    Atom me = self->toAtom();
    sv::setInt(env, self, "m_nSeekOnReadyPosition", -1);
    rt::setField(env, self, "m_rectHide",
        tapestry::media::newOf(
            env, "lumen.geom", "Rectangle", { rt::num(env, -60), rt::num(env, 0), rt::num(env, 1), rt::num(env, 1) }));
    rt::constructBase(env, self, {});
    rt::setField(env, self, "m_oActionHandler", handler);
    rt::setField(env, self, "m_dataVideoData", data);
    rt::setField(env, self, "m_oSlideOwner", slide);
    rt::setField(env, self, "m_oObjectOwner", owner);
    sv::setBool(env, self, "m_bPresenterVideo", presenter);
    rt::setField(env, self, "m_spMask", svNewSprite(env));
    Atom poster = svNewSprite(env);
    rt::setField(env, self, "m_spPosterFrame", poster);
    rt::setProperty(env, poster, "mouseChildren", falseAtom);
    rt::setProperty(env, poster, "mouseEnabled", trueAtom);
    sv::listenDirect(env, self, poster, "click", "PosterClicked");
    rt::setField(env, self, "m_doIconPlay", svIcon(env, "icon_play_video"));
    rt::setField(env, self, "m_doLoading", svIcon(env, "icon_loader_small"));
    svMouse(env, self, true);
    rt::callMethod(env, me, "addChild", { poster });
    rt::callMethod(env, me, "InitData");
}

bool qxStageVideo_static_CompatibleType(ClassClosure*, Atom data, MethodEnv* env)
{
    std::u16string url = sv::textMember(env, data, "url");
    size_t dot = url.rfind(u'.');
    std::u16string extension
        = dot == std::u16string::npos ? (url.empty() ? u"" : url.substr(url.size() - 1)) : url.substr(dot);
    return extension == u".mp4" || sv::textMember(env, data, "type") == u"mp4" || extension == u".m3u8";
}

bool qxStageVideo_static_IsFlv(ClassClosure*, String* url, MethodEnv*)
{
    if (!url)
        return false;
    std::u16string text = rt::units(url);
    return sv::endsWith4(text, u".flv") || sv::endsWith4(text, u".mp4");
}

bool qxStageVideo__CompatibleType(SpriteObject*, Atom data, MethodEnv* env)
{
    return qxStageVideo_static_CompatibleType(nullptr, data, env);
}

void qxStageVideo_InitData(SpriteObject* self, MethodEnv* env)
{
    Atom data = rt::field(env, self, "m_dataVideoData");
    Atom utils = rt::courseClass(env, ClassNumber::qxUtils)->toAtom();
    Atom loader = rt::construct(env, ClassNumber::qxIOSLoader, { rt::getProperty(env, utils, "LoadManager") });
    rt::setProperty(env, loader, "FileName", rt::textAtom(env, sv::textMember(env, data, "url")));
    bool local = atomToBoolean(rt::callMethod(env, loader, "IsLocal"));
    Atom url = rt::getProperty(env, loader, local ? "IOSUrl" : "RemoteUrl");
    rt::setField(env, self, "m_strFileName", rt::isNothing(url) ? rt::textAtom(env, "") : url);
    sv::setInt(env, self, "m_nDuration", sv::intMember(env, data, "duration"));
    auto* f = tapestry::engine::spriteFields(self, env);
    f->m_nWidth = sv::intMember(env, data, "width");
    f->m_nHeight = sv::intMember(env, data, "height");
    Atom poster = sv::memberOf(env, data, "poster");
    rt::setField(env, self, "m_strPosterUrl", rt::isNothing(poster) ? nullStringAtom : poster);
}

Atom qxStageVideo_SlideOwner_get(SpriteObject* self, MethodEnv* env) { return rt::field(env, self, "m_oSlideOwner"); }
String* qxStageVideo_Url_get(SpriteObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, rt::field(env, self, "m_strFileName"));
}

void qxStageVideo_Redraw(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxStageVideo_Redraw);
    auto* f = tapestry::engine::spriteFields(self, env);
    double w = f->m_nWidth, h = f->m_nHeight;
    Atom mask = rt::field(env, self, "m_spMask");
    if (sv::present(mask)) {
        Atom g = svGraphics(env, mask);
        rt::callMethod(env, g, "clear");
        rt::callMethod(env, g, "beginFill", { rt::Ai(env, 0), rt::num(env, 1) });
        svRect(env, g, 0, 0, w, h);
        rt::callMethod(env, g, "endFill");
        bool in = svSlideIn(env, self);
        svOpenHole(env, self, in);
        if (!in)
            sv::onFrame(env, self, "enterFrame", "CheckSlideIn", true);
    }
    Atom poster = rt::field(env, self, "m_spPosterFrame");
    if (sv::present(poster)) {
        Atom g = svGraphics(env, poster);
        rt::callMethod(env, g, "clear");
        rt::callMethod(env, g, "lineStyle",
            { rt::num(env, 2), rt::Ai(env, 0), rt::num(env, 1), falseAtom, rt::textAtom(env, "normal"), nullStringAtom,
                nullStringAtom, rt::num(env, 3) });
        rt::callMethod(env, g, "beginFill", { rt::Ai(env, 0xFFFFFF), rt::num(env, 1) });
        svRect(env, g, 1, 1, w - 1, h - 1);
        rt::callMethod(env, g, "endFill");
    }
    for (const char* name : { "m_doIconPlay", "m_doLoading" }) {
        Atom icon = rt::field(env, self, name);
        if (!sv::present(icon))
            continue;
        rt::setProperty(env, icon, "x", rt::num(env, w * 0.5));
        rt::setProperty(env, icon, "y", rt::num(env, h * 0.5));
    }
    Atom play = rt::field(env, self, "m_doIconPlay");
    if (sv::present(play))
        svScaleIcon(env, play, w, h);
    rt::callMethod(env, self->toAtom(), "UpdateStageVideo", { nullObjectAtom });
    rt::callMethod(env, self->toAtom(), "UpdatePosterFrameIcon");
    if (sv::present(poster) && sv::present(rt::getProperty(env, poster, "parent")))
        svMouse(env, self, true);
}

void qxStageVideo_CheckSlideIn(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    if (!svSlideIn(env, self))
        return;
    sv::onFrame(env, self, "enterFrame", "CheckSlideIn", false);
    svOpenHole(env, self, true);
}

void qxStageVideo_UpdatePosterFrameIcon(SpriteObject* self, MethodEnv* env)
{
    Atom poster = rt::field(env, self, "m_spPosterFrame");
    Atom play = rt::field(env, self, "m_doIconPlay");
    Atom loading = rt::field(env, self, "m_doLoading");
    if (!sv::present(poster))
        return;
    if (sv::boolField(env, self, "m_bLoading")) {
        Atom found = sv::manager(env);
        if (sv::present(loading) && sv::present(found) && rt::flag(env, found, "StageVideoAvailable"))
            rt::callMethod(env, poster, "addChild", { loading });
        sv::removeFromParent(env, play);
    } else {
        if (sv::present(play))
            rt::callMethod(env, poster, "addChild", { play });
        sv::removeFromParent(env, loading);
    }
}

void qxStageVideo_LoadResource(SpriteObject* self, MethodEnv* env)
{
    Atom url = rt::field(env, self, "m_strPosterUrl");
    if (rt::isNothing(url) || rt::textOf(env, url).empty()) {
        sv::setBool(env, self, "m_bImageReady", true);
    } else {
        Atom loadManager = rt::getProperty(env, rt::courseClass(env, ClassNumber::qxUtils)->toAtom(), "LoadManager");
        Atom loader = sv::present(loadManager) ? rt::callMethod(env, loadManager, "GetLoader", { url, falseAtom })
                                               : nullObjectAtom;
        rt::setField(env, self, "m_iosLoader", loader);
        if (!sv::present(loader)) {
            sv::setBool(env, self, "m_bImageReady", true);
        } else if (rt::flag(env, loader, "Loaded")) {
            rt::callMethod(env, self->toAtom(), "HandleImageDataLoaded", { nullObjectAtom });
        } else {
            svPosterListeners(env, self, loader, true);
            if (!rt::flag(env, loader, "Loading"))
                rt::callMethod(env, loader, "Load");
        }
    }
    rt::callMethod(env, self->toAtom(), "InitStreamingVideo", { falseAtom });
}

void qxStageVideo_HandleImageDataLoaded(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = rt::field(env, self, "m_iosLoader");
    if (!sv::present(loader))
        return;
    svPosterListeners(env, self, loader, false);
    if (rt::flag(env, loader, "LoadError")) {
        rt::trace(env, u"ERROR: Could not load image");
        sv::setBool(env, self, "m_bImageReady", true);
        rt::callMethod(env, self->toAtom(), "SetReady");
        return;
    }
    Atom decoder = tapestry::media::newOf(env, "lumen.display", "Loader");
    rt::setField(env, self, "m_ldrImage", decoder);
    svDecoderListeners(env, self, decoder, true);
    Atom context = tapestry::media::newOf(env, "lumen.system", "LoaderContext",
        { falseAtom, rt::getProperty(env, rt::definition(env, "lumen.system", "ApplicationDomain"), "currentDomain") });
    rt::setProperty(env, context, "allowCodeImport", falseAtom);
    rt::callMethod(env, decoder, "loadBytes", { rt::getProperty(env, loader, "ByteData"), context });
}

void qxStageVideo_HandleImageLoadEvent(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom decoder = rt::field(env, self, "m_ldrImage");
    if (sv::present(decoder))
        svDecoderListeners(env, self, decoder, false);
    Atom ioError = rt::definition(env, "lumen.events", "IOErrorEvent");
    if (event && rt::objectOf<ClassClosure>(ioError)->isInstance(event->toAtom())) {
        rt::trace(env, u"ERROR: Could not create poster image");
    } else if (sv::present(decoder)) {
        Atom content = rt::getProperty(env, decoder, "content");
        Atom bitmap = rt::definition(env, "lumen.display", "Bitmap");
        if (sv::present(content) && rt::objectOf<ClassClosure>(bitmap)->isInstance(content))
            rt::setProperty(env, content, "smoothing", trueAtom);
        Atom poster = rt::field(env, self, "m_spPosterFrame");
        if (sv::present(poster))
            rt::callMethod(env, poster, "addChild", { decoder });
    }
    sv::setBool(env, self, "m_bImageReady", true);
    rt::callMethod(env, self->toAtom(), "SetReady");
}

void qxStageVideo_RemovePoster(SpriteObject* self, MethodEnv* env)
{
    svMouse(env, self, false);
    sv::removeFromParent(env, rt::field(env, self, "m_spPosterFrame"));
}

void qxStageVideo_Destroy(SpriteObject* self, MethodEnv* env)
{
    if (sv::boolField(env, self, "m_bDestroyed"))
        return;
    sv::setBool(env, self, "m_bDestroyed", true);
    for (const char* handler : { "MonitorVideo", "UpdateSeekReady", "CheckSlideIn" })
        sv::onFrame(env, self, "enterFrame", handler, false);
    sv::onFrame(env, self, "exitFrame", "UpdateStageVideo", false);
    Atom poster = rt::field(env, self, "m_spPosterFrame");
    if (sv::present(poster))
        sv::unlistenDirect(env, self, poster, "click", "PosterClicked");
    Atom loader = rt::field(env, self, "m_iosLoader");
    if (sv::present(loader)) {
        svPosterListeners(env, self, loader, false);
        Atom loads = rt::getProperty(env, rt::courseClass(env, ClassNumber::qxUtils)->toAtom(), "LoadManager");
        if (sv::present(loads))
            rt::callMethod(env, loads, "ReleaseLoader", { loader });
        rt::setField(env, self, "m_iosLoader", nullObjectAtom);
    }
    Atom decoder = rt::field(env, self, "m_ldrImage");
    if (sv::present(decoder)) {
        svDecoderListeners(env, self, decoder, false);
        sv::removeFromParent(env, decoder);
        rt::setField(env, self, "m_ldrImage", nullObjectAtom);
    }
    Atom connection = rt::field(env, self, "m_oNetConnection");
    if (sv::present(connection)) {
        sv::unlistenDirect(env, self, connection, "netStatus", "onNetStatus");
        sv::unlistenDirect(env, self, connection, "securityError", "onSecurityErrorHandler");
    }
    Atom plane = rt::field(env, self, "m_oStageVideo");
    if (sv::present(plane)) {
        sv::callManager(env, "UpdateViewPort", { rt::field(env, self, "m_rectHide") });
        rt::callMethod(env, plane, "attachNetStream", { nullObjectAtom });
        rt::setField(env, self, "m_oStageVideo", nullObjectAtom);
    }
    Atom stream = sv::netStream(env, self);
    if (sv::present(stream)) {
        sv::unlistenDirect(env, self, stream, "netStatus", "OnNetStreamStatus");
        sv::unlistenDirect(env, self, stream, "ioError", "OnNetStreamError");
        sv::unlistenDirect(env, self, stream, "asyncError", "OnNetStreamAsyncError");
        rt::callMethod(env, stream, "close");
        rt::setField(env, self, "m_oNetStream", nullObjectAtom);
    }
    if (sv::present(connection)) {
        rt::callMethod(env, connection, "close");
        rt::setField(env, self, "m_oNetConnection", nullObjectAtom);
    }
    Atom mask = rt::field(env, self, "m_spMask");
    if (sv::present(mask) && sv::present(rt::getProperty(env, mask, "parent"))) {
        sv::removeFromParent(env, mask);
        rt::callMethod(env, svGraphics(env, mask), "clear");
    }
    for (const char* name : { "m_spPosterFrame", "m_doIconPlay", "m_doLoading" })
        sv::removeFromParent(env, rt::field(env, self, name));
    for (const char* name : { "m_spMask", "m_spPosterFrame", "m_doIconPlay", "m_doLoading" })
        rt::setField(env, self, name, nullObjectAtom);
    for (const char* name : { "m_bCreated", "m_bLoaded", "m_bPlaying" })
        sv::setBool(env, self, name, false);
    sv::setBool(env, self, "m_bSuspended", true);
    sv::callManager(env, "ReleaseStageVideo", { self->toAtom() });
    tapestry::engine::callBase(env, self, Dispatch::qxStageVideo_Destroy);
}

} // namespace mvmplus::courseplayer::compiled
