// The slide in its window's slide area: the fit scale (with the window's ScaleToFit), the display
// scale as the slide's own scale times the fit scale, a new display rectangle applied during an
// entrance (the animation ends at the new place and flies in from the new edge), and the change
// passed on to the layers, the slide before and the web objects.

#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/qxSlide.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"

#include <algorithm>

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

double rectNumber(MethodEnv* env, Atom rect, const char* name)
{
    return rt::toNumber(rt::getProperty(env, rect, name));
}
double slideNumber(MethodEnv* env, BaseObject* self, const char* name)
{
    return rt::toNumber(rt::field(env, self, name));
}

void applyScale(SpriteObject* self, MethodEnv* env)
{
    auto* f = tapestry::engine::spriteFields(self, env);
    double sx = f->m_nXScale;
    double sy = f->m_nYScale;
    rt::setProperty(env, self->toAtom(), "scaleX", rt::num(env, sx));
    rt::setProperty(env, self->toAtom(), "scaleY", rt::num(env, sy));
}

} // namespace

void qxSlide_scaleX_set(SpriteObject* self, double value, MethodEnv* env)
{
    double fit = slideNumber(env, self, "m_nSlideScale");
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_scaleX_set, { rt::num(env, fit * value) });
    tapestry::engine::spriteFields(self, env)->m_nXScale = value;
}

void qxSlide_scaleY_set(SpriteObject* self, double value, MethodEnv* env)
{
    double fit = slideNumber(env, self, "m_nSlideScale");
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_scaleY_set, { rt::num(env, fit * value) });
    tapestry::engine::spriteFields(self, env)->m_nYScale = value;
}

double qxSlide_SlideScale_get(SpriteObject* self, MethodEnv* env) { return slideNumber(env, self, "m_nSlideScale"); }

void qxSlide_SlideScale_set(SpriteObject* self, double value, MethodEnv* env)
{
    if (value == slideNumber(env, self, "m_nSlideScale"))
        return;
    rt::setField(env, self, "m_nSlideScale", rt::num(env, value));
    applyScale(self, env);
}

tapestry::PointObject* qxSlide_SlideOffset_get(SpriteObject* self, MethodEnv* env)
{
    return rt::objectOf<tapestry::PointObject>(rt::field(env, self, "m_ptSlideOffset"));
}

void qxSlide_UpdateSlideScale(SpriteObject* self, tapestry::RectangleObject* rect, MethodEnv* env)
{
    Atom me = self->toAtom();
    rt::setField(env, self, "m_rectDisplay", rt::A(rect));
    rt::setProperty(env, me, "SlideScale", rt::num(env, 1));
    Atom window = rt::field(env, self, "m_oSlideWindow");
    bool fit = present(window) && rt::hasPublicMember(env, window, rt::newText(env, "ScaleToFit"))
        && rt::flag(env, window, "ScaleToFit");
    if (fit && rect) {
        auto* f = tapestry::engine::spriteFields(self, env);
        double w = rectNumber(env, rect->toAtom(), "width");
        double h = rectNumber(env, rect->toAtom(), "height");
        double sw = f->m_nWidth;
        double sh = f->m_nHeight;
        if (w < sw || h < sh || (w > sw && h > sh))
            rt::setProperty(env, me, "SlideScale", rt::num(env, std::min(h / sh, w / sw)));
    }
    Atom zoom = rt::field(env, self, "m_oZoomPan");
    if (present(zoom))
        rt::callMethod(env, zoom, "UpdateMask", { falseAtom });
}

void qxSlide_DisplayRect_set(SpriteObject* self, tapestry::RectangleObject* value, MethodEnv* env)
{
    Atom me = self->toAtom();
    rt::callMethod(env, me, "UpdateSlideScale", { rt::A(value) });
    Atom rect = rt::field(env, self, "m_rectDisplay");
    Atom layers = rt::field(env, self, "m_arrSlideLayers");
    for (uint32_t i = 0; present(layers) && i < rt::lengthOf(env, layers); ++i) {
        Atom layer = rt::itemOf(env, layers, i);
        if (present(layer))
            rt::setProperty(env, layer, "DisplayRect", rect);
    }
    double w = present(rect) ? rectNumber(env, rect, "width") : 0;
    double h = present(rect) ? rectNumber(env, rect, "height") : 0;
    double s = slideNumber(env, self, "m_nSlideScale");
    auto* f = tapestry::engine::spriteFields(self, env);
    int32_t offX = doubleToInt32((w - f->m_nWidth * s) * 0.5);
    int32_t offY = doubleToInt32((h - f->m_nHeight * s) * 0.5);
    double sx = 1;
    double sy = 1;
    if (rt::flag(env, me, "m_bZoomed")) {
        sx = slideNumber(env, self, "m_nZoomScaleX");
        sy = slideNumber(env, self, "m_nZoomScaleY");
        offX = doubleToInt32(offX + spriteRotateX(env, self) - slideNumber(env, self, "m_nZoomX"));
        offY = doubleToInt32(offY + spriteRotateY(env, self) - slideNumber(env, self, "m_nZoomY"));
    }
    Atom offset = rt::field(env, self, "m_ptSlideOffset");
    rt::setProperty(env, offset, "x", rt::num(env, offX));
    rt::setProperty(env, offset, "y", rt::num(env, offY));
    Atom animation = rt::field(env, self, "m_animateAction");
    if (present(animation)) {
        if (!(rt::flag(env, animation, "FlyEnabled") && rt::flag(env, animation, "Animating")))
            rt::callMethod(env, me, "OffsetCenter",
                { rt::num(env, offX), rt::num(env, offY), rt::num(env, sx), rt::num(env, sy),
                    rt::num(env, tapestry::engine::spriteFields(self, env)->m_nRotation), trueAtom });
        rt::setProperty(env, animation, "EndXPos", rt::num(env, offX));
        rt::setProperty(env, animation, "EndYPos", rt::num(env, offY));
        Atom data = rt::field(env, self, "m_dataSlide");
        Atom transition = dataField(env, data, "transition");
        if (present(transition) && rt::textOf(env, transition) == u"tween") {
            setInt(env, animation, "StartXPos", offX);
            setInt(env, animation, "StartYPos", offY);
        } else {
            int32_t dir = atomToInt32(dataField(env, data, "transdir"));
            if (dir & 1)
                setInt(env, animation, "StartXPos", doubleToInt32(-w));
            else if (dir & 2)
                setInt(env, animation, "StartXPos", doubleToInt32(w));
            if (dir & 4)
                setInt(env, animation, "StartYPos", doubleToInt32(-h));
            else if (dir & 8)
                setInt(env, animation, "StartYPos", doubleToInt32(h));
        }
        if (rt::flag(env, me, "m_bWipeOut")) {
            Atom next = rt::field(env, self, "m_oCurrentSlide");
            int32_t dir = present(next) && rt::hasPublicMember(env, next, rt::newText(env, "TransDirection"))
                ? atomToInt32(rt::getProperty(env, next, "TransDirection"))
                : 0;
            if (rt::flag(env, animation, "FlyEnabled")) {
                if (dir & 1)
                    rt::setProperty(env, animation, "EndXPos", rt::num(env, -w));
                else if (dir & 2)
                    rt::setProperty(env, animation, "EndXPos", rt::num(env, w));
                if (dir & 4)
                    rt::setProperty(env, animation, "EndYPos", rt::num(env, -h));
                else if (dir & 8)
                    rt::setProperty(env, animation, "EndYPos", rt::num(env, h));
            }
            setInt(env, animation, "StartXPos", offX);
            setInt(env, animation, "StartYPos", offY);
        }
    }
    Atom last = rt::field(env, self, "m_oLastSlide");
    if (present(last) && rt::flag(env, last, "OnStage") && rt::getProperty(env, last, "DisplayRect") != rect)
        rt::setProperty(env, last, "DisplayRect", rt::A(value));
    Atom handler = rt::field(env, self, "m_oActionHandler");
    if (present(handler) && rt::hasPublicMember(env, handler, rt::newText(env, "UpdateWebObjectPosition")))
        rt::callMethod(env, handler, "UpdateWebObjectPosition", { me });
    dispatchPlain(env, me, "qx_slide_position_changed");
}

tapestry::PointObject* qxSlide_SlidePos_get(SpriteObject* self, MethodEnv* env)
{
    Atom point = rt::constructClass(
        env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Point), { rt::num(env, 0), rt::num(env, 0) });
    Atom window = rt::field(env, self, "m_oSlideWindow");
    Atom handler = rt::field(env, self, "m_oActionHandler");
    if (!present(window) && present(handler))
        window = rt::callMethod(env, handler, "GetSlideWindow", { rt::textAtom(env, "_current") });
    if (present(window) && rt::hasPublicMember(env, window, rt::newText(env, "GetSlideRect"))) {
        Atom rect = rt::callMethod(env, window, "GetSlideRect");
        auto* f = tapestry::engine::spriteFields(self, env);
        rt::setProperty(env, point, "x", rt::num(env, (rectNumber(env, rect, "width") - f->m_nWidth) * 0.5));
        rt::setProperty(env, point, "y", rt::num(env, (rectNumber(env, rect, "height") - f->m_nHeight) * 0.5));
    }
    return rt::objectOf<tapestry::PointObject>(point);
}

} // namespace mvmplus::courseplayer::compiled
