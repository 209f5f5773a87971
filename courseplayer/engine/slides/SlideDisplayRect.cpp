// The slide in its window's slide area: the fit scale (with the window's ScaleToFit), the display
// scale as the slide's own scale times the fit scale, a new display rectangle applied during an
// entrance (the animation ends at the new place and flies in from the new edge), and the change
// passed on to the layers, the slide before and the web objects.

#include "courseplayer/engine/slides/SlideBaseSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "generated/courseplayer/animation/Ids/qxAnimation.h"
#include "generated/courseplayer/animation/Ids/qxZoomPan.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxWindow.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxSlide.h"
#include "generated/courseplayer/engine/Slots/qxSlideBase.h"
#include "generated/courseplayer/engine/qxSlide.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "generated/courseplayer/model/Slots/qdSlide.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"

#include <algorithm>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

using namespace tapestry::slides;
using tapestry::SpriteObject;

void applyScale(SpriteObject* self, MethodEnv* env)
{
    auto* f = tapestry::engine::spriteFields(self, env);
    double sx = f->m_nXScale;
    double sy = f->m_nYScale;
    kit::set(env, Member::qxSlide_scaleX, self->toAtom(), kit::num(env, sx));
    kit::set(env, Member::qxSlide_scaleY, self->toAtom(), kit::num(env, sy));
}

} // namespace

void qxSlide_scaleX_set(SpriteObject* self, double value, MethodEnv* env)
{
    double fit = slideFields(env, self)->m_nSlideScale;
    kit::setSuper(env, Member::qxSprite_scaleX, self, kit::num(env, fit * value));
    tapestry::engine::spriteFields(self, env)->m_nXScale = value;
}

void qxSlide_scaleY_set(SpriteObject* self, double value, MethodEnv* env)
{
    double fit = slideFields(env, self)->m_nSlideScale;
    kit::setSuper(env, Member::qxSprite_scaleY, self, kit::num(env, fit * value));
    tapestry::engine::spriteFields(self, env)->m_nYScale = value;
}

double qxSlide_SlideScale_get(SpriteObject* self, MethodEnv* env) { return slideFields(env, self)->m_nSlideScale; }

void qxSlide_SlideScale_set(SpriteObject* self, double value, MethodEnv* env)
{
    if (value == slideFields(env, self)->m_nSlideScale)
        return;
    slideFields(env, self)->m_nSlideScale = value;
    applyScale(self, env);
}

tapestry::PointObject* qxSlide_SlideOffset_get(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<tapestry::PointObject>(kit::A(slideFields(env, self)->m_ptSlideOffset));
}

void qxSlide_UpdateSlideScale(SpriteObject* self, tapestry::RectangleObject* rect, MethodEnv* env)
{
    Atom me = self->toAtom();
    kit::store(self, &kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_rectDisplay, kit::A(rect));
    kit::set(env, Member::qxSlide_SlideScale, me, kit::num(env, 1));
    Atom window = slideFields(env, self)->m_oSlideWindow;
    bool fit = present(window) && kit::answers(env, Member::qxWindow_ScaleToFit, window)
        && atomToBoolean(kit::get(env, Member::qxWindow_ScaleToFit, window));
    if (fit && rect) {
        auto* f = tapestry::engine::spriteFields(self, env);
        double w = kit::slotsOf<api::RectangleInstanceSlots>(env, rect->toAtom())->width;
        double h = kit::slotsOf<api::RectangleInstanceSlots>(env, rect->toAtom())->height;
        double sw = f->m_nWidth;
        double sh = f->m_nHeight;
        if (w < sw || h < sh || (w > sw && h > sh))
            kit::set(env, Member::qxSlide_SlideScale, me, kit::num(env, std::min(h / sh, w / sw)));
    }
    Atom zoom = kit::A(slideFields(env, self)->m_oZoomPan);
    if (present(zoom))
        kit::call(env, Member::qxZoomPan_UpdateMask, zoom, falseAtom);
}

void qxSlide_DisplayRect_set(SpriteObject* self, tapestry::RectangleObject* value, MethodEnv* env)
{
    Atom me = self->toAtom();
    kit::call(env, Member::qxSlide_UpdateSlideScale, me, kit::A(value));
    Atom rect = kit::A(kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_rectDisplay);
    Atom layers = kit::A(slideFields(env, self)->m_arrSlideLayers);
    for (uint32_t i = 0; present(layers) && i < kit::lengthOf(env, layers); ++i) {
        Atom layer = kit::itemOf(env, layers, i);
        if (present(layer))
            kit::set(env, Member::qxSlideBase_DisplayRect, layer, rect);
    }
    double w
        = present(rect) ? kit::toNumber(kit::fieldOf(env, rect, TAPESTRY_SLOT(api::RectangleInstanceSlots, width))) : 0;
    double h = present(rect)
        ? kit::toNumber(kit::fieldOf(env, rect, TAPESTRY_SLOT(api::RectangleInstanceSlots, height)))
        : 0;
    double s = slideFields(env, self)->m_nSlideScale;
    auto* f = tapestry::engine::spriteFields(self, env);
    int32_t offX = doubleToInt32((w - f->m_nWidth * s) * 0.5);
    int32_t offY = doubleToInt32((h - f->m_nHeight * s) * 0.5);
    double sx = 1;
    double sy = 1;
    if (slideFields(env, self)->m_bZoomed) {
        sx = slideFields(env, self)->m_nZoomScaleX;
        sy = slideFields(env, self)->m_nZoomScaleY;
        offX = doubleToInt32(offX + spriteRotateX(env, self) - slideFields(env, self)->m_nZoomX);
        offY = doubleToInt32(offY + spriteRotateY(env, self) - slideFields(env, self)->m_nZoomY);
    }
    auto* offset = kit::slotsOf<api::PointInstanceSlots>(env, kit::A(slideFields(env, self)->m_ptSlideOffset));
    offset->x = offX;
    offset->y = offY;
    Atom animation = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_animateAction;
    if (present(animation)) {
        if (!(atomToBoolean(kit::get(env, Member::qxAnimation_FlyEnabled, animation))
                && atomToBoolean(kit::get(env, Member::qxAnimation_Animating, animation))))
            kit::call(env, Member::qxSprite_OffsetCenter, me, kit::num(env, offX), kit::num(env, offY),
                kit::num(env, sx), kit::num(env, sy),
                kit::num(env, tapestry::engine::spriteFields(self, env)->m_nRotation), trueAtom);
        kit::set(env, Member::qxAnimation_EndXPos, animation, kit::num(env, offX));
        kit::set(env, Member::qxAnimation_EndYPos, animation, kit::num(env, offY));
        Atom data = slideFields(env, self)->m_dataSlide;
        Atom transition = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideInstanceSlots, transition));
        if (present(transition) && kit::textOf(env, transition) == u"tween") {
            kit::set(env, Member::qxAnimation_StartXPos, animation, kit::Ai(env, offX));
            kit::set(env, Member::qxAnimation_StartYPos, animation, kit::Ai(env, offY));
        } else {
            int32_t dir = atomToInt32(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdSlideInstanceSlots, transdir)));
            if (dir & 1)
                kit::set(env, Member::qxAnimation_StartXPos, animation, kit::Ai(env, doubleToInt32(-w)));
            else if (dir & 2)
                kit::set(env, Member::qxAnimation_StartXPos, animation, kit::Ai(env, doubleToInt32(w)));
            if (dir & 4)
                kit::set(env, Member::qxAnimation_StartYPos, animation, kit::Ai(env, doubleToInt32(-h)));
            else if (dir & 8)
                kit::set(env, Member::qxAnimation_StartYPos, animation, kit::Ai(env, doubleToInt32(h)));
        }
        if (slideFields(env, self)->m_bWipeOut) {
            Atom next = slideFields(env, self)->m_oCurrentSlide;
            int32_t dir = present(next) && kit::answers(env, Member::qxSlide_TransDirection, next)
                ? atomToInt32(kit::get(env, Member::qxSlide_TransDirection, next))
                : 0;
            if (atomToBoolean(kit::get(env, Member::qxAnimation_FlyEnabled, animation))) {
                if (dir & 1)
                    kit::set(env, Member::qxAnimation_EndXPos, animation, kit::num(env, -w));
                else if (dir & 2)
                    kit::set(env, Member::qxAnimation_EndXPos, animation, kit::num(env, w));
                if (dir & 4)
                    kit::set(env, Member::qxAnimation_EndYPos, animation, kit::num(env, -h));
                else if (dir & 8)
                    kit::set(env, Member::qxAnimation_EndYPos, animation, kit::num(env, h));
            }
            kit::set(env, Member::qxAnimation_StartXPos, animation, kit::Ai(env, offX));
            kit::set(env, Member::qxAnimation_StartYPos, animation, kit::Ai(env, offY));
        }
    }
    Atom last = slideFields(env, self)->m_oLastSlide;
    if (present(last) && atomToBoolean(kit::get(env, Member::qxSprite_OnStage, last))
        && kit::get(env, Member::qxSlideBase_DisplayRect, last) != rect)
        kit::set(env, Member::qxSlide_DisplayRect, last, kit::A(value));
    Atom handler = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler;
    if (present(handler) && kit::answers(env, Member::qxActionHandler_UpdateWebObjectPosition, handler))
        kit::call(env, Member::qxActionHandler_UpdateWebObjectPosition, handler, me);
    dispatchPlain(env, me, "qx_slide_position_changed");
}

tapestry::PointObject* qxSlide_SlidePos_get(SpriteObject* self, MethodEnv* env)
{
    Atom point = kit::construct(env, api::Type::Point, kit::num(env, 0), kit::num(env, 0));
    Atom window = slideFields(env, self)->m_oSlideWindow;
    Atom handler = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler;
    if (!present(window) && present(handler))
        window = kit::call(env, Member::qxActionHandler_GetSlideWindow, handler, kit::textAtom(env, "_current"));
    if (present(window) && kit::answers(env, Member::qxWindow_GetSlideRect, window)) {
        Atom rect = kit::call(env, Member::qxWindow_GetSlideRect, window);
        auto* f = tapestry::engine::spriteFields(self, env);
        kit::setFieldOf(env, point, TAPESTRY_SLOT(api::PointInstanceSlots, x),
            kit::num(env,
                (kit::toNumber(kit::fieldOf(env, rect, TAPESTRY_SLOT(api::RectangleInstanceSlots, width)))
                    - f->m_nWidth)
                    * 0.5));
        kit::setFieldOf(env, point, TAPESTRY_SLOT(api::PointInstanceSlots, y),
            kit::num(env,
                (kit::toNumber(kit::fieldOf(env, rect, TAPESTRY_SLOT(api::RectangleInstanceSlots, height)))
                    - f->m_nHeight)
                    * 0.5));
    }
    return kit::objectOf<tapestry::PointObject>(point);
}

} // namespace mvmplus::courseplayer::compiled
