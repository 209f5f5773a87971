// The annotation base: its colours (opaque red when the data has none, one fill shared by all), the
// loop count turned into segments, the annotation animation built at every show and stepped by the
// timeline or by itself, and its steps routed to the kind's fade, stretch, bounce or draw effect.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/courseplayer/animation/Ids/qxAnimationEvent.h"
#include "generated/courseplayer/animation/Ids/qxAnnotationAnimation.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayer.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/objects/Ids/qxAnnotation.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationArrow.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationRectangle.h"
#include "generated/courseplayer/objects/Ids/qxAnnotationSpotlight.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxAnnotation.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cstdint>
#include <string>

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace annotationbase {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::memberOf;
using so::present;

// The animation's type codes.
constexpr int32_t kCodeAppear = 0;
constexpr int32_t kCodeFade = 1;
constexpr int32_t kCodeBounce = 2;
constexpr int32_t kCodeDraw = 4;
constexpr int32_t kCodeStretch = 8;

// Opaque red, made once for the class and shared by every annotation that lacks a colour.
Atom defaultColor(MethodEnv* env)
{
    Atom cls = rt::courseClass(env, ClassNumber::qxAnnotation)->toAtom();
    Atom fill = rt::getProperty(env, cls, "DEFAULT_COLOR");
    if (present(fill))
        return fill;
    fill = rt::construct(env, ClassNumber::qxFill, { rt::Ai(env, 0xFF0000), rt::num(env, 1), rt::num(env, 0) });
    rt::setProperty(env, cls, "DEFAULT_COLOR", fill);
    return fill;
}

Atom infoMember(MethodEnv* env, Atom info, const char* name)
{
    return present(info) ? rt::getProperty(env, info, name) : undefinedAtom;
}

} // namespace annotationbase

namespace ab = annotationbase;

} // namespace

void script_qxAnnotation_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::qxAnnotation, ClassNumber::qxAnnotationRectangle, ClassNumber::qxAnnotationSpotlight,
            ClassNumber::qxAnnotationArrow });
}

void qxAnnotation_classInit(ClassClosure*, MethodEnv*) { }

void qxAnnotation_constructor(SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    rt::setField(env, self, "m_dataAnnotation", data);
    rt::constructBase(env, self, { handler, parent, data, slide, trueAtom, nullStringAtom });
}

String* qxAnnotation_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxStageObject_ObjectType_get);
    return tapestry::triggers::newText(env, tapestry::stageobjects::textOf(env, base) + u"/Annotation");
}

void qxAnnotation_InitData(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_InitData);
    Atom data = rt::field(env, self, "m_dataAnnotation");
    rt::setField(env, self, "m_strStyle", rt::textAtom(env, so::textOf(env, so::memberOf(env, data, "style"))));
    Atom colors = rt::newPlainObject(env);
    rt::setField(env, self, "m_listColors", colors);
    Atom list = so::memberOf(env, data, "colors");
    uint32_t count = ab::present(list) ? rt::lengthOf(env, list) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom color = rt::itemOf(env, list, i);
        if (!ab::present(color))
            continue;
        Atom fill = rt::construct(env, ClassNumber::qxFill, {});
        rt::callMethod(env, fill, "SetFillData", { so::memberOf(env, color, "fill") });
        rt::setPublicMember(env, colors, rt::newText(env, so::textOf(env, so::memberOf(env, color, "name"))), fill);
    }
    for (const char* name : { "bordercolor", "fillcolor" }) {
        String* key = rt::newText(env, name);
        if (!rt::hasPublicMember(env, colors, key) || !ab::present(rt::getPublicMember(env, colors, key)))
            rt::setPublicMember(env, colors, key, ab::defaultColor(env));
    }
    std::u16string type = so::textOf(env, so::memberOf(env, data, "animationtype"));
    rt::setField(env, self, "m_strAnimationType", rt::textAtom(env, type));
    int32_t loops = so::intOf(so::memberOf(env, data, "loopcount"));
    if (loops >= 2 && type != u"draw")
        loops = 2 * (loops - 1) + 1;
    so::setInt(env, self, "m_nLoopCount", loops);
}

// ---- the animation ----

tapestry::EventDispatcherObject* qxAnnotation_CreateAnimation(
    SpriteObject* self, int32_t startTime, int32_t currentTime, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom animation = rt::construct(env, ClassNumber::qxAnnotationAnimation, { self->toAtom() });
    Atom general = rt::field(env, self, "m_animateAction");
    if (ab::present(general))
        rt::setProperty(env, animation, "TransitionIn", rt::getProperty(env, general, "TransitionIn"));
    rt::setProperty(env, animation, "SegmentPhaseIn", trueAtom);
    rt::setProperty(env, animation, "TriggerTime", rt::Ai(env, startTime));
    int32_t now = so::intOf(rt::callMethod(env, so::utilsClass(env), "GetTime"));
    int64_t start = static_cast<int64_t>(startTime) + now - currentTime;
    rt::setProperty(env, animation, "StartTime", rt::Ai(env, static_cast<int32_t>(static_cast<uint32_t>(start))));
    Atom x = rt::Ai(env, so::intField(env, self, "m_nShuffleXPos"));
    Atom y = rt::Ai(env, so::intField(env, self, "m_nShuffleYPos"));
    rt::setProperty(env, animation, "StartXPos", x);
    rt::setProperty(env, animation, "EndXPos", x);
    rt::setProperty(env, animation, "StartYPos", y);
    rt::setProperty(env, animation, "EndYPos", y);
    Atom type = rt::field(env, self, "m_strAnimationType");
    rt::setProperty(env, animation, "SegmentDuration",
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxAnnotation_GetSegmentDuration, { type }));
    rt::callMethod(env, animation, "SetEffects", { type, rt::Ai(env, so::intField(env, self, "m_nLoopCount")) });
    return rt::objectOf<tapestry::EventDispatcherObject>(animation);
}

int32_t qxAnnotation_GetSegmentDuration(SpriteObject*, String*, MethodEnv*) { return 0; }

void qxAnnotation_UpdateTarget(SpriteObject* self, double progress, double code, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    int32_t t = doubleToInt32(code);
    if (code == ab::kCodeAppear) {
        tapestry::engine::callVirtual(env, me, Dispatch::qxAnnotation_UpdateDraw, { rt::num(env, 1) });
        return;
    }
    uint32_t effect = 0;
    if (t & ab::kCodeFade)
        effect = Dispatch::qxAnnotation_UpdateFade;
    else if (t & ab::kCodeStretch)
        effect = Dispatch::qxAnnotation_UpdateStretch;
    else if (t & ab::kCodeBounce)
        effect = Dispatch::qxAnnotation_UpdateBounce;
    else if (t & ab::kCodeDraw)
        effect = Dispatch::qxAnnotation_UpdateDraw;
    if (effect)
        tapestry::engine::callVirtual(env, me, effect, { rt::num(env, progress) });
}

void qxAnnotation_UpdateFade(SpriteObject*, double, MethodEnv*) { }
void qxAnnotation_UpdateStretch(SpriteObject*, double, MethodEnv*) { }
void qxAnnotation_UpdateBounce(SpriteObject*, double, MethodEnv*) { }
void qxAnnotation_UpdateDraw(SpriteObject*, double, MethodEnv*) { }

void qxAnnotation_AddToAnnotationSpotlightLayer(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom owner = rt::field(env, self, "m_oSlideOwner");
    Atom layer = ab::present(owner) ? rt::callMethod(env, owner, "GetAnnotationSpotlightLayer") : nullObjectAtom;
    if (ab::present(layer))
        rt::callMethod(env, layer, "addChild", { self->toAtom() });
}

// ---- showing ----

// Only the event information of the arguments is read: a timeline show hands the animation to the
// slide, an action show plays it by itself.
void qxAnnotation_ShowObject(
    SpriteObject* self, String*, int32_t, int32_t, String*, bool, BaseObject* infoObject, MethodEnv* env)
{
    Atom info = tapestry::triggers::A(infoObject);
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom me = self->toAtom();
    bool timeline = so::boolOf(ab::infoMember(env, info, "TimelineEvent"));
    int32_t start = so::intOf(ab::infoMember(env, info, "StartTime"));
    int32_t current = so::intOf(ab::infoMember(env, info, "CurrentTime"));
    int32_t seek = so::intOf(ab::infoMember(env, info, "SeekStartTime"));
    Atom owner = rt::field(env, self, "m_oSlideOwner");
    if (ab::present(owner) && rt::isInstanceOf(env, owner, ClassNumber::qxSlideLayer)
        && !rt::flag(env, owner, "LayerActive")) {
        rt::trace(env,
            u"WARNING: Showing an object on an inactive layer will have no effect: "
                + rt::textField(env, me, "AbsoluteId"));
        return;
    }
    auto* f = tapestry::engine::spriteFields(self, env);
    Atom general = rt::field(env, self, "m_animateAction");
    if (f->m_bOnStage) {
        if (!ab::present(general) || rt::flag(env, general, "TransitionIn") || !rt::flag(env, general, "Animating"))
            return;
    }
    Atom animation = rt::A(qxAnnotation_CreateAnimation(self, start, current, env));
    rt::setField(env, self, "m_oAnnotationAnimation", animation);
    int64_t end = static_cast<int64_t>(start) + so::intOf(rt::getProperty(env, animation, "Duration"));
    bool seeking = ab::present(owner) && rt::flag(env, owner, "Seeking");
    bool controlled = so::boolField(env, self, "m_bActionControlled");
    bool held = seeking ? controlled : (ab::present(owner) && rt::flag(env, owner, "SlideIn") ? false : controlled);
    if (held && seek > end)
        return;
    so::setBool(env, self, "m_bActionControlled", false);
    if (so::boolField(env, self, "m_bVisible")) {
        f->m_bOnStage = true;
        if (rt::isInstanceOf(env, me, ClassNumber::qxAnnotationSpotlight))
            tapestry::engine::callVirtual(env, me, Dispatch::qxAnnotation_AddToAnnotationSpotlightLayer);
        else {
            Atom container = rt::field(env, self, "m_oObjectParent");
            if (ab::present(container))
                rt::callMethod(env, container, "AddToStage", { me });
        }
    }
    rt::setProperty(env, me, "alpha", rt::num(env, so::numberField(env, self, "m_nInitAlpha")));
    if (so::boolField(env, self, "m_bActionMoved")) {
        if (seek < end || !seeking)
            so::setBool(env, self, "m_bActionMoved", false);
        else {
            rt::setProperty(env, animation, "EndXPos", rt::num(env, f->m_nXPos));
            rt::setProperty(env, animation, "EndYPos", rt::num(env, f->m_nYPos));
        }
    }
    if (timeline) {
        so::setBool(env, self, "m_bActionControlled", false);
        Atom event = rt::construct(env, ClassNumber::qxAnimationEvent,
            { rt::textAtom(env, "qx_animate_start"), rt::textAtom(env, u""), falseAtom, trueAtom, rt::Ai(env, start),
                rt::Ai(env, current) });
        rt::callMethod(env, me, "AnimationStart", { event });
        if (ab::present(owner))
            rt::callMethod(env, owner, "AddTimelineAnimation", { animation });
        return;
    }
    so::setBool(env, self, "m_bActionControlled", true);
    rt::callMethod(env, animation, "PlayAnimation");
}

void qxAnnotation_Redraw(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Redraw);
    auto* f = tapestry::engine::spriteFields(self, env);
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxSprite_OffsetCenter,
        { rt::Ai(env, f->m_nRawXPos), rt::Ai(env, f->m_nRawYPos), rt::num(env, f->m_nXScale),
            rt::num(env, f->m_nYScale), rt::num(env, f->m_nRotation), trueAtom });
}

void qxAnnotation_Destroy(SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    if (tapestry::engine::spriteFields(self, env)->m_bObjectDestroyed)
        return;
    rt::setField(env, self, "m_strStyle", nullStringAtom);
    rt::setField(env, self, "m_listColors", nullObjectAtom);
    rt::setField(env, self, "m_strAnimationType", nullStringAtom);
    Atom animation = rt::field(env, self, "m_oAnnotationAnimation");
    if (ab::present(animation)) {
        rt::callMethod(env, animation, "Destroy");
        rt::setField(env, self, "m_oAnnotationAnimation", nullObjectAtom);
    }
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Destroy);
}

} // namespace mvmplus::courseplayer::compiled
