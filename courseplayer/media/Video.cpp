// The video object's construction and display: it reads its data, chooses its player in the
// fixed order of the players' class tests, adds it and drives its loading, makes its play
// controls, poster and caption loader, enlarges and clips a cropped video, and counts itself ready
// once the player has buffered and the captions have loaded. A video whose data names no known
// form has no player: it does nothing and reports itself ready.

#include "courseplayer/media/VideoObjectSupport.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/media/Ids/qxCaptionLoader.h"
#include "generated/courseplayer/media/Ids/qxFLV.h"
#include "generated/courseplayer/media/Ids/qxMW2SwfVideoHost.h"
#include "generated/courseplayer/media/Ids/qxMW3SwfVideo.h"
#include "generated/courseplayer/media/Ids/qxStageVideo.h"
#include "generated/courseplayer/media/Ids/qxVideo.h"
#include "generated/courseplayer/media/Ids/qxYouTube.h"
#include "generated/courseplayer/media/Scripts.h"
#include "generated/courseplayer/media/qxVideo.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace tapestry::media::video {

Atom playerOf(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_oVideo"); }
bool hasPlayer(MethodEnv* env, BaseObject* self) { return present(playerOf(env, self)); }

int32_t playerInt(MethodEnv* env, BaseObject* self, const char* name, int32_t fallback)
{
    Atom player = playerOf(env, self);
    if (!present(player))
        return fallback;
    Atom value = rt::getProperty(env, player, name);
    return rt::isNothing(value) ? fallback : mvmplus::atomToInt32(value);
}

bool playerFlag(MethodEnv* env, BaseObject* self, const char* name)
{
    Atom player = playerOf(env, self);
    return present(player) && rt::flag(env, player, name);
}

void playerCall(MethodEnv* env, BaseObject* self, const char* name, std::initializer_list<Atom> arguments)
{
    Atom player = playerOf(env, self);
    if (present(player))
        rt::callMethod(env, player, name, arguments);
}

bool slideIn(MethodEnv* env, BaseObject* self)
{
    Atom slide = rt::field(env, self, "m_oSlideOwner");
    return !present(slide) || rt::flag(env, slide, "SlideIn");
}

bool slideSeeking(MethodEnv* env, BaseObject* self)
{
    Atom slide = rt::field(env, self, "m_oSlideOwner");
    return present(slide) && rt::flag(env, slide, "Seeking");
}

void fireComplete(MethodEnv* env, BaseObject* self)
{
    Atom event = rt::construct(env, mvmplus::courseplayer::ClassNumber::qxActionEvent,
        { rt::textAtom(env, "onmediacomplete"), self->toAtom(), mvmplus::nullObjectAtom, mvmplus::falseAtom,
            mvmplus::falseAtom });
    rt::callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

void decrementReady(MethodEnv* env, BaseObject* self)
{
    tapestry::engine::callVirtual(
        env, self->toAtom(), mvmplus::courseplayer::Dispatch::qxStageObject_DecrementReadyCount);
}

} // namespace tapestry::media::video

namespace mvmplus::courseplayer::compiled {

namespace {

namespace vo = tapestry::media::video;
namespace rt = tapestry::triggers;
using tapestry::SpriteObject;

constexpr int32_t kVideoControlHeight = 31;

Atom videoData(MethodEnv* env, SpriteObject* self) { return rt::field(env, self, "m_dataVideoData"); }

bool cropped(MethodEnv* env, SpriteObject* self, double* maskWidth, double* maskHeight)
{
    Atom data = rt::field(env, self, "m_dataObjVideo");
    *maskWidth = rt::toNumber(vo::memberOf(env, data, "maskwidth"));
    *maskHeight = rt::toNumber(vo::memberOf(env, data, "maskheight"));
    return *maskWidth > 0 && *maskHeight > 0;
}

double videoNumber(MethodEnv* env, SpriteObject* self, const char* name)
{
    Atom value = vo::memberOf(env, videoData(env, self), name);
    return rt::isNothing(value) ? 0 : rt::toNumber(value);
}

bool answers(MethodEnv* env, uint32_t playerClass, Atom data)
{
    return atomToBoolean(rt::callMethod(env, rt::courseClass(env, playerClass)->toAtom(), "CompatibleType", { data }));
}

// The first player class whose test accepts the data, made as that class is made; null for none.
Atom choosePlayer(MethodEnv* env, SpriteObject* self, Atom data, Atom folder)
{
    Atom handler = rt::field(env, self, "m_oActionHandler");
    Atom slide = rt::field(env, self, "m_oSlideOwner");
    if (answers(env, ClassNumber::qxStageVideo, data))
        return rt::construct(env, ClassNumber::qxStageVideo, { handler, data, slide, nullObjectAtom, falseAtom });
    if (answers(env, ClassNumber::qxFLV, data)) {
        vo::setBool(env, self, "m_bSeekKeyFrame",
            vo::boolField(env, self, "m_bAutoPlay") && !vo::boolField(env, self, "m_bShowControls")
                && !vo::boolField(env, self, "m_bCaptureAnimation"));
        return rt::construct(env, ClassNumber::qxFLV, { handler, data, slide });
    }
    if (answers(env, ClassNumber::qxMW2SwfVideoHost, data))
        return rt::construct(env, ClassNumber::qxMW2SwfVideoHost, { handler, data, folder });
    if (answers(env, ClassNumber::qxMW3SwfVideo, data))
        return rt::construct(env, ClassNumber::qxMW3SwfVideo, { handler, data });
    if (answers(env, ClassNumber::qxYouTube, data))
        return rt::construct(env, ClassNumber::qxYouTube, { handler, data });
    return nullObjectAtom;
}

// The play controls of the interactive controls' room, made when that room has them.
Atom newControls(MethodEnv* env, SpriteObject* self)
{
    Atom cls = rt::definitionIfAny(env, "com.brightlane.qx.v3_0.objects", "qxSmoothPlayControls");
    if (!atomIsObject(cls) || atomIsNullOrUndefined(cls))
        return nullObjectAtom;
    Atom controls = rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), {});
    rt::setProperty(env, controls, "TargetVideo", vo::playerOf(env, self));
    return controls;
}

void quietDisplay(MethodEnv* env, Atom display)
{
    rt::setProperty(env, display, "mouseEnabled", falseAtom);
    rt::setProperty(env, display, "mouseChildren", falseAtom);
}

void copyDataFlags(MethodEnv* env, SpriteObject* self, Atom data)
{
    const std::pair<const char*, const char*> flags[]
        = { { "captureanimation", "m_bCaptureAnimation" }, { "autoplay", "m_bAutoPlay" },
              { "showcontrols", "m_bShowControls" }, { "playwithanimation", "m_bPlayWithAnimation" } };
    for (auto [from, to] : flags) {
        Atom value = vo::memberOf(env, data, from);
        vo::setBool(env, self, to, !rt::isNothing(value) && atomToBoolean(value));
    }
    Atom inner = vo::memberOf(env, data, "data");
    Atom video = vo::memberOf(env, inner, "videodata");
    Atom image = vo::memberOf(env, inner, "imagedata");
    rt::setField(env, self, "m_dataVideoData", vo::present(video) ? video : nullObjectAtom);
    rt::setField(env, self, "m_dataImageData", vo::present(image) ? image : nullObjectAtom);
    rt::setField(env, self, "m_strPlayGroupId", rt::textAtom(env, vo::textMember(env, video, "playgroupid")));
}

// A cropped video's object grows by the cut-off part of the picture at the object's scale.
void enlargeForCrop(MethodEnv* env, SpriteObject* self)
{
    double maskWidth, maskHeight;
    if (!cropped(env, self, &maskWidth, &maskHeight))
        return;
    auto* f = tapestry::engine::spriteFields(self, env);
    double videoWidth = videoNumber(env, self, "width"), videoHeight = videoNumber(env, self, "height");
    f->m_nWidth = vo::toInt(f->m_nWidth + std::ceil((videoWidth - maskWidth) * (f->m_nWidth / videoWidth)));
    f->m_nHeight = vo::toInt(f->m_nHeight + std::ceil((videoHeight - maskHeight) * (f->m_nHeight / videoHeight)));
}

Atom clipRectangle(MethodEnv* env, SpriteObject* self)
{
    auto* f = tapestry::engine::spriteFields(self, env);
    double width = f->m_nWidth, height = f->m_nHeight;
    double maskWidth, maskHeight;
    if (cropped(env, self, &maskWidth, &maskHeight)) {
        width = maskWidth * (f->m_nWidth / videoNumber(env, self, "width"));
        height = maskHeight * (f->m_nHeight / videoNumber(env, self, "height"));
    }
    return tapestry::media::newOf(env, "lumen.geom", "Rectangle",
        { rt::num(env, 0), rt::num(env, 0), rt::num(env, width), rt::num(env, height) });
}

void layOut(MethodEnv* env, SpriteObject* self)
{
    tapestry::engine::callBase(env, self, Dispatch::qxVideo_Redraw);
    Atom player = vo::playerOf(env, self);
    if (!vo::present(player))
        return;
    auto* f = tapestry::engine::spriteFields(self, env);
    rt::setProperty(env, player, "scrollRect", clipRectangle(env, self));
    rt::setProperty(env, player, "width", rt::num(env, f->m_nWidth));
    rt::setProperty(env, player, "height", rt::num(env, f->m_nHeight));
    Atom controls = rt::field(env, self, "m_spVideoControls");
    if (vo::present(controls) && vo::boolField(env, self, "m_bShowControls")) {
        rt::setProperty(env, controls, "y", rt::num(env, f->m_nHeight + 5));
        rt::setProperty(env, controls, "width", rt::num(env, f->m_nWidth));
        double read = rt::toNumber(rt::getProperty(env, controls, "width"));
        rt::setProperty(env, controls, "x", rt::num(env, std::floor((f->m_nWidth - read) * 0.5 + 0.5)));
    }
    Atom poster = rt::field(env, self, "m_loaderImage");
    if (vo::present(poster)) {
        Atom image = rt::field(env, self, "m_dataImageData");
        rt::setProperty(
            env, poster, "scaleX", rt::num(env, f->m_nWidth / rt::toNumber(vo::memberOf(env, image, "width"))));
        rt::setProperty(
            env, poster, "scaleY", rt::num(env, f->m_nHeight / rt::toNumber(vo::memberOf(env, image, "height"))));
    }
    if (!vo::present(rt::field(env, self, "m_oSlideOwner")))
        rt::callMethod(env, player, "Redraw");
}

} // namespace

void script_qxVideo_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::qxVideo }); }

void qxVideo_classInit(ClassClosure*, MethodEnv*) { }

int32_t qxVideo_static_GetControlHeight(ClassClosure*, MethodEnv*) { return kVideoControlHeight; }

void qxVideo_constructor(SpriteObject* self, Atom handler, Atom container, Atom data, Atom slide, MethodEnv* env)
{
    vo::setInt(env, self, "m_nCompleteTime", -1);
    rt::setField(env, self, "m_strPlayGroupId", rt::textAtom(env, ""));
    rt::setField(env, self, "m_dataObjVideo", data);
    rt::constructBase(env, self, { handler, container, data, slide, falseAtom, nullStringAtom });
}

void qxVideo_InitData(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxVideo_InitData);
    vo::setInt(env, self, "m_nReadyCount", vo::intField(env, self, "m_nReadyCount") + 1);
    Atom data = rt::field(env, self, "m_dataObjVideo");
    copyDataFlags(env, self, data);
    enlargeForCrop(env, self);
    Atom handler = rt::field(env, self, "m_oActionHandler");
    Atom folder = vo::present(handler) ? rt::getProperty(env, handler, "ContentFolder") : rt::textAtom(env, "");
    Atom video = videoData(env, self);
    Atom player = vo::present(video) ? choosePlayer(env, self, video, folder) : nullObjectAtom;
    if (!vo::present(player)) {
        rt::trace(env, u"ERROR: Unknown Video Format");
        // Without a player the object plays nothing and holds nobody up.
        vo::decrementReady(env, self);
        return;
    }
    rt::setField(env, self, "m_oVideo", player);
    if (rt::flag(env, player, "BufferLoaded"))
        vo::decrementReady(env, self);
    quietDisplay(env, player);
    rt::callMethod(env, self->toAtom(), "addChild", { player });
    vo::listen(env, self, player, "qx_evt_video", "HandleVideoEvents");
    rt::callMethod(env, player, "LoadResource");
    Atom slide = rt::field(env, self, "m_oSlideOwner");
    std::u16string group = vo::textMember(env, video, "playgroupid");
    if (vo::present(slide) && (group.empty() || group == u"none"))
        vo::listen(env, self, slide, "qx_slide_transition_out", "HandleSlideOut");
    if (vo::boolField(env, self, "m_bShowControls")) {
        Atom controls = newControls(env, self);
        rt::setField(env, self, "m_spVideoControls", controls);
        if (vo::present(controls))
            rt::callMethod(env, self->toAtom(), "addChild", { controls });
    }
    if (vo::present(rt::field(env, self, "m_dataImageData")))
        rt::callMethod(env, self->toAtom(), "LoadImageResource");
    vo::setInt(env, self, "m_nReadyCount", vo::intField(env, self, "m_nReadyCount") + 1);
    rt::callMethod(env, self->toAtom(), "LoadCaptionData");
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxVideo_Redraw);
}

void qxVideo_Redraw(SpriteObject* self, MethodEnv* env)
{
    vo::guarded(env, [&] { layOut(env, self); });
}

void qxVideo_ApplyMasks(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom clickArea = rt::field(env, self, "m_spClickArea");
    Atom clickMask = rt::field(env, self, "m_spClickMask");
    Atom displayMask = rt::field(env, self, "m_spDisplayMask");
    if (vo::present(clickArea))
        rt::setProperty(env, clickArea, "mask", clickMask);
    Atom player = vo::playerOf(env, self);
    if (vo::present(player))
        rt::setProperty(env, player, "mask", displayMask);
    Atom x = rt::field(env, self, "m_nMaskXPos"), y = rt::field(env, self, "m_nMaskYPos");
    for (Atom mask : { displayMask, clickMask }) {
        if (!vo::present(mask))
            continue;
        rt::setProperty(env, mask, "x", x);
        rt::setProperty(env, mask, "y", y);
    }
    for (Atom mask : { displayMask, clickMask }) {
        if (vo::present(mask))
            rt::callMethod(env, me, "addChild", { mask });
    }
}

String* qxVideo_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxVideo_ObjectType_get);
    return rt::newText(env, rt::textOf(env, base) + u"/video");
}

void qxVideo_Destroy(SpriteObject* self, MethodEnv* env)
{
    if (!tapestry::engine::spriteFields(self, env)->m_bObjectDestroyed) {
        Atom slide = rt::field(env, self, "m_oSlideOwner");
        if (vo::present(slide))
            vo::unlisten(env, self, slide, "qx_slide_transition_out", "HandleSlideOut");
        vo::playerCall(env, self, "Destroy");
        Atom captions = rt::field(env, self, "m_oCaptionLoader");
        if (vo::present(captions))
            rt::callMethod(env, captions, "Destroy");
    }
    tapestry::engine::callBase(env, self, Dispatch::qxVideo_Destroy);
}

void qxVideo_ShowControls(SpriteObject* self, bool value, MethodEnv* env)
{
    if (value == vo::boolField(env, self, "m_bShowControls"))
        return;
    vo::setBool(env, self, "m_bShowControls", value);
    Atom controls = rt::field(env, self, "m_spVideoControls");
    if (value) {
        if (!vo::present(controls)) {
            controls = newControls(env, self);
            rt::setField(env, self, "m_spVideoControls", controls);
        }
        if (vo::present(controls))
            rt::callMethod(env, self->toAtom(), "addChild", { controls });
    } else if (vo::present(controls)) {
        Atom parent = rt::getProperty(env, controls, "parent");
        if (vo::present(parent))
            rt::callMethod(env, parent, "removeChild", { controls });
    }
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxVideo_Redraw);
}

bool qxVideo_MouseVideo_get(SpriteObject* self, MethodEnv* env) { return vo::boolField(env, self, "m_bMouseVideo"); }

void qxVideo_MouseVideo_set(SpriteObject* self, bool value, MethodEnv* env)
{
    vo::setBool(env, self, "m_bMouseVideo", value);
    Atom player = vo::playerOf(env, self);
    Atom sprite = rt::definition(env, "lumen.display", "Sprite");
    if (vo::present(player) && rt::objectOf<ClassClosure>(sprite)->isInstance(player)) {
        rt::setProperty(env, player, "mouseChildren", rt::A(value));
        rt::setProperty(env, player, "mouseEnabled", rt::A(value));
    }
}

void qxVideo_ListenZoomPan(SpriteObject* self, MethodEnv* env)
{
    Atom player = vo::playerOf(env, self);
    if (!vo::present(player) || !rt::isInstanceOf(env, player, ClassNumber::qxMW3SwfVideo))
        return;
    rt::callMethod(env, player, "EnableZoomPan");
    vo::listen(env, self, player, "qx_evt_zoom_pan", "OnZoomPan");
}

void qxVideo_OnZoomPan(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    Atom e = event->toAtom();
    rt::callMethod(env, rt::getProperty(env, self->toAtom(), "SlideContainer"), "VideoZoomPan",
        { rt::getProperty(env, e, "XPos"), rt::getProperty(env, e, "YPos"), rt::getProperty(env, e, "XScale"),
            rt::getProperty(env, e, "YScale") });
}

void qxVideo_LoadImageResource(SpriteObject* self, MethodEnv* env)
{
    Atom url = rt::textAtom(env, vo::textMember(env, rt::field(env, self, "m_dataImageData"), "url"));
    Atom loader = tapestry::media::newOf(env, "com.brightlane.qx.v3_0.loaders", "qxImageLoader", { url });
    rt::setField(env, self, "m_ldrImage", loader);
    vo::listen(env, self, loader, "evt_load_complete", "HandleImageProgress");
    rt::callMethod(env, loader, "Load");
}

void qxVideo_HandleImageProgress(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = rt::field(env, self, "m_ldrImage");
    if (!vo::present(loader))
        return;
    vo::unlisten(env, self, loader, "evt_load_complete", "HandleImageProgress");
    if (!rt::flag(env, loader, "LoadSuccess")) {
        rt::trace(env,
            u"ERROR: Unable to load image '" + vo::textMember(env, rt::field(env, self, "m_dataImageData"), "url"));
        return;
    }
    Atom poster = rt::getProperty(env, loader, "LoaderObj");
    rt::setField(env, self, "m_loaderImage", poster);
    if (vo::present(poster) && !rt::flag(env, self->toAtom(), "Playing")) {
        quietDisplay(env, poster);
        rt::callMethod(env, self->toAtom(), "addChild", { poster });
    }
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxVideo_Redraw);
}

void qxVideo_LoadCaptionData(SpriteObject* self, MethodEnv* env)
{
    Atom captions = vo::memberOf(env, videoData(env, self), "captions");
    if (!rt::isNothing(captions) && !rt::textOf(env, captions).empty()) {
        Atom loader = rt::construct(env, ClassNumber::qxCaptionLoader,
            { rt::textAtom(env, rt::textOf(env, captions)), self->toAtom(),
                rt::getProperty(env, self->toAtom(), "SlideContainer") });
        rt::setField(env, self, "m_oCaptionLoader", loader);
        vo::listen(env, self, loader, "captions_loaded", "OnCaptionLoadComplete");
        rt::callMethod(env, loader, "Load");
        return;
    }
    rt::callMethod(env, self->toAtom(), "OnCaptionLoadComplete", { nullObjectAtom });
}

void qxVideo_OnCaptionLoadComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = rt::field(env, self, "m_oCaptionLoader");
    if (vo::present(loader))
        vo::unlisten(env, self, loader, "captions_loaded", "OnCaptionLoadComplete");
    vo::decrementReady(env, self);
}

bool qxVideo_DisplayCaptions_get(SpriteObject* self, MethodEnv* env)
{
    if (!rt::flag(env, self->toAtom(), "OnStage") || vo::boolField(env, self, "m_bVideoComplete"))
        return false;
    Atom player = vo::playerOf(env, self);
    bool suspended = vo::present(player) && rt::isInstanceOf(env, player, ClassNumber::qxStageVideo)
        && rt::flag(env, player, "Suspended");
    return !suspended;
}

} // namespace mvmplus::courseplayer::compiled
