// qxSlide's presentation aids: zoom and pan of the slide's content (the zoom animator given its
// start and end transforms, the zoom pictures of the background, a video's zoom regions), the
// presenter video shared by the slides of one play group.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/qxSlide.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/ArrayObject.h"

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

double presNumber(MethodEnv* env, Atom object, const char* name) { return rt::toNumber(dataField(env, object, name)); }
std::u16string presText(MethodEnv* env, Atom value) { return present(value) ? rt::textOf(env, value) : u""; }
Atom presList(MethodEnv* env, BaseObject* self, const char* name)
{
    Atom list = rt::field(env, self, name);
    return present(list) ? list : nullObjectAtom;
}

// The global presenter video of the handler paused and let go (not destroyed: a later slide of its
// play group never comes back to it).
void stopGlobalPresenter(MethodEnv* env, Atom handler)
{
    Atom global = rt::getProperty(env, handler, "GlobalPresenterVideo");
    if (!present(global))
        return;
    rt::callMethod(env, global, "PauseMedia");
    rt::setProperty(env, handler, "GlobalPresenterVideo", nullObjectAtom);
}

Atom showPresenter(MethodEnv* env, Atom handler, bool show, int32_t width, int32_t height, bool flag, Atom id)
{
    return rt::callMethod(env, handler, "ShowPresenter",
        { rt::A(show), rt::Ai(env, width), rt::Ai(env, height), rt::A(flag),
            present(id) ? id : rt::textAtom(env, "") });
}

} // namespace

// ---- zoom and pan ----

void qxSlide_ZoomPan(SpriteObject* self, BaseObject* actionObject, BaseObject* infoObject, MethodEnv* env)
{
    Atom action = tapestry::triggers::A(actionObject);
    Atom info = tapestry::triggers::A(infoObject);
    Atom zoom = rt::field(env, self, "m_oZoomPan");
    if (!present(action) || !present(zoom))
        return;
    auto* f = tapestry::engine::spriteFields(self, env);
    double w = f->m_nWidth;
    double h = f->m_nHeight;
    double lastWidth = presNumber(env, action, "lastwidth");
    double lastHeight = presNumber(env, action, "lastheight");
    double width = presNumber(env, action, "width");
    double height = presNumber(env, action, "height");
    // A rectangle without an area would give the slide an infinite scale.
    if (!(lastWidth > 0 && lastHeight > 0 && width > 0 && height > 0)) {
        rt::trace(env,
            u"WARNING: A zoom of slide '" + presText(env, rt::getProperty(env, self->toAtom(), "AbsoluteId"))
                + u"' to or from an area without a size is skipped");
        return;
    }
    int32_t start = 0;
    int32_t now = 0;
    if (present(info)) {
        start = atomToInt32(rt::getProperty(env, info, "StartTime"));
        now = atomToInt32(rt::getProperty(env, info, "CurrentTime"));
    }
    double clock = rt::toNumber(rt::callMethod(env, rt::courseClass(env, ClassNumber::qxUtils)->toAtom(), "GetTime"));
    rt::setProperty(env, zoom, "ZoomActionData", action);
    rt::setProperty(env, zoom, "TriggerTime", rt::Ai(env, start));
    rt::setProperty(env, zoom, "StartTime", rt::Ai(env, doubleToInt32(clock - (now - start))));
    rt::setProperty(env, zoom, "Duration", rt::Ai(env, doubleToInt32(presNumber(env, action, "duration"))));
    double sx = w / lastWidth;
    double sy = h / lastHeight;
    rt::setProperty(env, zoom, "StartXPos", rt::num(env, -(presNumber(env, action, "lastx") * sx)));
    rt::setProperty(env, zoom, "StartYPos", rt::num(env, -(presNumber(env, action, "lasty") * sy)));
    rt::setProperty(env, zoom, "StartScaleX", rt::num(env, sx));
    rt::setProperty(env, zoom, "StartScaleY", rt::num(env, sy));
    double ex = w / width;
    double ey = h / height;
    rt::setProperty(env, zoom, "EndXPos", rt::num(env, -(presNumber(env, action, "xpos") * ex)));
    rt::setProperty(env, zoom, "EndYPos", rt::num(env, -(presNumber(env, action, "ypos") * ey)));
    rt::setProperty(env, zoom, "EndScaleX", rt::num(env, ex));
    rt::setProperty(env, zoom, "EndScaleY", rt::num(env, ey));
    Atom timeline = rt::field(env, self, "m_oTimeline");
    if (present(timeline))
        rt::callMethod(env, timeline, "AddAnimation", { zoom });
    rt::setField(env, self, "m_bZoomed", trueAtom);
    rt::setField(env, self, "m_nZoomX", rt::num(env, presNumber(env, action, "xpos") + width * 0.5));
    rt::setField(env, self, "m_nZoomY", rt::num(env, presNumber(env, action, "ypos") + height * 0.5));
    rt::setField(env, self, "m_nZoomScaleX", rt::getProperty(env, zoom, "EndScaleX"));
    rt::setField(env, self, "m_nZoomScaleY", rt::getProperty(env, zoom, "EndScaleY"));
}

void qxSlide_AddZoomPan(SpriteObject* self, Atom action, MethodEnv* env)
{
    Atom bg = rt::field(env, self, "m_spBg");
    if (!present(bg))
        return;
    auto* f = tapestry::engine::spriteFields(self, env);
    rt::callMethod(env, bg, "AddBg", { action, rt::Ai(env, f->m_nWidth), rt::Ai(env, f->m_nHeight) });
}

void qxSlide_ShowZoomArea(SpriteObject* self, Atom action, MethodEnv* env)
{
    Atom bg = rt::field(env, self, "m_spBg");
    if (present(bg))
        rt::callMethod(env, bg, "FadeInZoomBg", { action });
}

// A reference that finds no video makes no listener.
void qxSlide_CreateZoomPanListener(SpriteObject* self, MethodEnv* env)
{
    Atom object = rt::callMethod(
        env, self->toAtom(), "GetObjectByReference", { rt::field(env, self, "m_strVideoZoom"), trueAtom });
    if (present(object)
        && rt::isInstanceOf(env, object, tapestry::course::classFor(tapestry::course::EngineRole::Video))
        && rt::hasPublicMember(env, object, rt::newText(env, "ListenZoomPan")))
        rt::callMethod(env, object, "ListenZoomPan");
}

void qxSlide_VideoZoomPan(SpriteObject* self, int32_t x, int32_t y, double scaleX, double scaleY, MethodEnv* env)
{
    for (const char* part : { "m_spBg", "m_spScrollingLayer", "m_spNonScrollingLayer" }) {
        Atom shown = rt::field(env, self, part);
        if (!present(shown))
            continue;
        rt::setProperty(env, shown, "x", rt::num(env, -(x * scaleX)));
        rt::setProperty(env, shown, "y", rt::num(env, -(y * scaleY)));
        rt::setProperty(env, shown, "scaleX", rt::num(env, scaleX));
        rt::setProperty(env, shown, "scaleY", rt::num(env, scaleY));
    }
}

// ---- the presenter video ----

void qxSlide_UpdatePresenterVideo(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom handler = rt::field(env, self, "m_oActionHandler");
    if (!present(handler))
        return;
    Atom reference = dataField(env, rt::field(env, self, "m_dataSlide"), "presenterref");
    if (!present(reference)) {
        if (!rt::flag(env, me, "m_bFrame"))
            return;
        showPresenter(env, handler, false, 0, 0, false, nullObjectAtom);
        stopGlobalPresenter(env, handler);
        return;
    }
    Atom id = dataField(env, reference, "id");
    Atom video = dataField(env, reference, "videodata");
    if (!present(video)) {
        showPresenter(env, handler, false, 0, 0, true, id);
        stopGlobalPresenter(env, handler);
        return;
    }
    Atom panel = showPresenter(env, handler, true, doubleToInt32(presNumber(env, video, "width")),
        doubleToInt32(presNumber(env, video, "height")), true, id);
    rt::setField(env, self, "m_oVidContainer", present(panel) ? panel : nullObjectAtom);
    if (!present(panel))
        return;
    std::u16string group = presText(env, dataField(env, video, "playgroupid"));
    Atom global = rt::getProperty(env, handler, "GlobalPresenterVideo");
    if (present(global) && presText(env, rt::getProperty(env, global, "PlayGroupId")) != group) {
        rt::callMethod(env, global, "Destroy");
        Atom parent = rt::getProperty(env, global, "parent");
        if (present(parent))
            rt::callMethod(env, parent, "removeChild", { global });
        rt::setProperty(env, handler, "GlobalPresenterVideo", nullObjectAtom);
        global = nullObjectAtom;
    }
    auto makeVideo = [&] {
        return rt::construct(env, tapestry::course::classFor(tapestry::course::EngineRole::PresenterVideo),
            { handler, video, rt::Ai(env, doubleToInt32(rt::toNumber(rt::getProperty(env, panel, "width")))),
                rt::Ai(env, doubleToInt32(rt::toNumber(rt::getProperty(env, panel, "height")))), me });
    };
    if (group.empty() || group == u"none") {
        Atom own = makeVideo();
        rt::setField(env, self, "m_objPresentorVideo", own);
        Atom media = presList(env, self, "m_arrMedia");
        if (present(media))
            rt::push(env, media, own);
        rt::callMethod(env, panel, "addChild", { own });
        return;
    }
    if (present(global))
        return;
    Atom shared = makeVideo();
    rt::setProperty(env, handler, "GlobalPresenterVideo", shared);
    rt::callMethod(env, panel, "addChild", { shared });
}

bool qxSlide_HasPresenterVideo_get(SpriteObject* self, MethodEnv* env)
{
    return present(rt::field(env, self, "m_objPresentorVideo"));
}

Atom qxSlide_PresenterVideo_get(SpriteObject* self, MethodEnv* env)
{
    return rt::field(env, self, "m_objPresentorVideo");
}

} // namespace mvmplus::courseplayer::compiled
