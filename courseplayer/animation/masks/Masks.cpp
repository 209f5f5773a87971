// The transition masks as script classes: the animation mask shape (placed by the inverse of its
// target's transforms up to the slide, refusing to be moved directly), the base every kind shares
// (settings, exit flag, the mask rectangle in the slide's space, the common start of a drawing) and
// the kinds that draw their figures through the mask geometry onto the shape's Graphics.

#include "courseplayer/animation/AnimationRoles.h"
#include "courseplayer/animation/masks/MaskGeometry.h"
#include "courseplayer/model/DataReading.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Shape.h"
#include "generated/courseplayer/animation/Ids/qxAnimationMask.h"
#include "generated/courseplayer/animation/Ids/qxMaskBase.h"
#include "generated/courseplayer/animation/Ids/qxMaskBlinds.h"
#include "generated/courseplayer/animation/Ids/qxMaskBox.h"
#include "generated/courseplayer/animation/Ids/qxMaskCheckerboard.h"
#include "generated/courseplayer/animation/Ids/qxMaskCircle.h"
#include "generated/courseplayer/animation/Ids/qxMaskClock.h"
#include "generated/courseplayer/animation/Ids/qxMaskComb.h"
#include "generated/courseplayer/animation/Ids/qxMaskDiamond.h"
#include "generated/courseplayer/animation/Ids/qxMaskDissolve.h"
#include "generated/courseplayer/animation/Ids/qxMaskFull.h"
#include "generated/courseplayer/animation/Ids/qxMaskPlus.h"
#include "generated/courseplayer/animation/Ids/qxMaskRandomBars.h"
#include "generated/courseplayer/animation/Ids/qxMaskSplit.h"
#include "generated/courseplayer/animation/Ids/qxMaskStrips.h"
#include "generated/courseplayer/animation/Ids/qxMaskWedge.h"
#include "generated/courseplayer/animation/Ids/qxMaskWheel.h"
#include "generated/courseplayer/animation/Ids/qxMaskWipe.h"
#include "generated/courseplayer/animation/Scripts.h"
#include "generated/courseplayer/animation/Slots/qxAnimationMask.h"
#include "generated/courseplayer/animation/qxAnimationMask.h"
#include "generated/courseplayer/animation/qxMaskBase.h"
#include "generated/courseplayer/animation/qxMaskBlinds.h"
#include "generated/courseplayer/animation/qxMaskBox.h"
#include "generated/courseplayer/animation/qxMaskCheckerboard.h"
#include "generated/courseplayer/animation/qxMaskCircle.h"
#include "generated/courseplayer/animation/qxMaskClock.h"
#include "generated/courseplayer/animation/qxMaskComb.h"
#include "generated/courseplayer/animation/qxMaskDiamond.h"
#include "generated/courseplayer/animation/qxMaskDissolve.h"
#include "generated/courseplayer/animation/qxMaskFull.h"
#include "generated/courseplayer/animation/qxMaskPlus.h"
#include "generated/courseplayer/animation/qxMaskRandomBars.h"
#include "generated/courseplayer/animation/qxMaskSplit.h"
#include "generated/courseplayer/animation/qxMaskStrips.h"
#include "generated/courseplayer/animation/qxMaskWedge.h"
#include "generated/courseplayer/animation/qxMaskWheel.h"
#include "generated/courseplayer/animation/qxMaskWipe.h"
#include "generated/courseplayer/triggers/Ids/qxIObjectContainer.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/MatrixClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace rt = tapestry::triggers;
namespace mk = tapestry::animation::masks;

constexpr double kMaskDegrees = 0.01745329;

ClassClosure* geomClass(MethodEnv* env, uint32_t number)
{
    return static_cast<tapestry::PlayerToplevel*>(env->toplevel())->apiClass(number);
}

// The mask shape's Graphics as the geometry's drawing surface.
class ScriptCanvas final : public mk::MaskCanvas {
public:
    ScriptCanvas(MethodEnv* env, Atom graphics)
        : m_env(env)
        , m_graphics(graphics)
    {
    }
    void moveTo(double x, double y) override { call("moveTo", { n(x), n(y) }); }
    void lineTo(double x, double y) override { call("lineTo", { n(x), n(y) }); }
    void curveTo(double cx, double cy, double x, double y) override { call("curveTo", { n(cx), n(cy), n(x), n(y) }); }
    void drawRect(double x, double y, double w, double h) override { call("drawRect", { n(x), n(y), n(w), n(h) }); }
    void drawEllipse(double x, double y, double w, double h) override
    {
        call("drawEllipse", { n(x), n(y), n(w), n(h) });
    }
    void endFill() override { call("endFill", {}); }
    void clear() override { call("clear", {}); }
    void beginFill(uint32_t color, double alpha) override { call("beginFill", { n(color), n(alpha) }); }

private:
    Atom n(double v) { return rt::num(m_env, v); }
    void call(const char* name, std::initializer_list<Atom> arguments)
    {
        rt::callMethod(m_env, m_graphics, name, arguments);
    }
    MethodEnv* m_env;
    Atom m_graphics;
};

Atom maskGraphics(MethodEnv* env, BaseObject* self)
{
    Atom target = rt::field(env, self, "m_oTarget");
    return rt::getProperty(env, rt::getProperty(env, target, "AnimationMask"), "graphics");
}

// The mask rectangle of the kind (its own `MaskRect` where it has one).
Atom maskRectOf(MethodEnv* env, BaseObject* self)
{
    return rt::callVirtual(env, self->toAtom(), Dispatch::qxMaskBase_MaskRect_get);
}

mk::MaskRect rectOf(MethodEnv* env, Atom rect)
{
    return { rt::toNumber(rt::getProperty(env, rect, "x")), rt::toNumber(rt::getProperty(env, rect, "y")),
        rt::toNumber(rt::getProperty(env, rect, "width")), rt::toNumber(rt::getProperty(env, rect, "height")) };
}

std::u16string directionOf(MethodEnv* env, BaseObject* self)
{
    Atom settings = rt::field(env, self, "m_oSettings");
    if (rt::isNothing(settings))
        return u"";
    Atom value = rt::getProperty(env, settings, "direction");
    return rt::isNothing(value) ? u"" : rt::textOf(env, value);
}

bool directionIs(MethodEnv* env, BaseObject* self, const char16_t* name) { return directionOf(env, self) == name; }

// The common start, the mask rectangle, then the kind's figures (which end the fill).
template <class Figure> void drawKind(BaseObject* self, double progress, MethodEnv* env, Figure figure)
{
    qxMaskBase_Draw(self, progress, env);
    Atom rect = maskRectOf(env, self);
    ScriptCanvas canvas(env, maskGraphics(env, self));
    figure(canvas, rectOf(env, rect), progress, rt::flag(env, self->toAtom(), "ExitAnimation"), directionOf(env, self));
}

void initIntegers(MethodEnv* env, ClassClosure* self, std::initializer_list<std::pair<const char*, int>> constants)
{
    for (const auto& entry : constants)
        rt::initConstant(env, self, entry.first, rt::Ai(env, entry.second));
}

Atom newPoint(MethodEnv* env, double x, double y)
{
    return rt::constructClass(
        env, geomClass(env, mvmplus::api::ClassNumber::Point), { rt::num(env, x), rt::num(env, y) });
}

double randomOf(MethodEnv* env, BaseObject* self)
{
    return rt::toNumber(
        rt::callMethod(env, rt::courseClass(env, ClassNumber::qxUtils)->toAtom(), "GetRandom", { self->toAtom() }));
}

// The dissolve's level table, made on the first dissolve's construction and kept for the process.
const std::vector<uint8_t>& dissolveLevels(MethodEnv* env, BaseObject* self)
{
    static const std::vector<uint8_t> levels = mk::makeDissolveLevels([&] { return randomOf(env, self); });
    return levels;
}

uint32_t fillColor(MethodEnv* env, BaseObject* self)
{
    return rt::isNothing(rt::field(env, self, "m_oTextSprite")) ? 0xFF0000 : 0x0000FF;
}

void traceRefusal(MethodEnv* env, const char* what)
{
    rt::callMethod(env, rt::courseClass(env, ClassNumber::qxUtils)->toAtom(), "debug_trace",
        { rt::textAtom(env,
            (std::string("qxAnimationMask: Can't set ") + what
                + " directly. Call Reposition() to update to proper value.")
                .c_str()) });
}

} // namespace

void script_qxMasks_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::qxAnimationMask, ClassNumber::qxMaskBase, ClassNumber::qxMaskPlus, ClassNumber::qxMaskBox,
            ClassNumber::qxMaskCircle, ClassNumber::qxMaskDiamond, ClassNumber::qxMaskSplit, ClassNumber::qxMaskWipe,
            ClassNumber::qxMaskBlinds, ClassNumber::qxMaskComb, ClassNumber::qxMaskFull, ClassNumber::qxMaskWheel,
            ClassNumber::qxMaskClock, ClassNumber::qxMaskWedge, ClassNumber::qxMaskStrips,
            ClassNumber::qxMaskCheckerboard, ClassNumber::qxMaskRandomBars, ClassNumber::qxMaskDissolve });
}

// ---- qxAnimationMask ----

void qxAnimationMask_classInit(ClassClosure*, MethodEnv*) { }

void qxAnimationMask_constructor(tapestry::ShapeObject* self, Atom target, MethodEnv* env)
{
    mvmplus::api::compiled::Shape_constructor(self, env);
    tapestry::model::storeAtom(
        self, &tapestry::model::instanceSlots<qxAnimationMaskInstanceSlots>(self, env)->m_oTarget, target);
}

String* qxAnimationMask_toString(tapestry::ShapeObject*, MethodEnv* env) { return rt::newText(env, "qxAnimationMask"); }
void qxAnimationMask_rotation_set(tapestry::ShapeObject*, double, MethodEnv* env) { traceRefusal(env, "rotation"); }
void qxAnimationMask_x_set(tapestry::ShapeObject*, double, MethodEnv* env) { traceRefusal(env, "x"); }
void qxAnimationMask_y_set(tapestry::ShapeObject*, double, MethodEnv* env) { traceRefusal(env, "y"); }

void qxAnimationMask_Reposition(tapestry::ShapeObject* self, MethodEnv* env)
{
    Atom parent = rt::getProperty(env, self->toAtom(), "parent");
    if (rt::isNothing(parent))
        return;
    tapestry::MatrixObject* m
        = qxAnimationMask_GetConcatenatedMatrix(self, static_cast<tapestry::DisplayObject*>(atomObject(parent)), env);
    rt::callMethod(env, m->toAtom(), "invert");
    Atom transform = rt::getProperty(env, self->toAtom(), "transform");
    rt::setProperty(env, transform, "matrix", m->toAtom());
}

tapestry::MatrixObject* qxAnimationMask_GetConcatenatedMatrix(
    tapestry::ShapeObject*, tapestry::DisplayObject* object, MethodEnv* env)
{
    Atom m = rt::matrixUpToSlide(env, object ? object->toAtom() : nullObjectAtom);
    return static_cast<tapestry::MatrixObject*>(atomObject(m));
}

// ---- qxMaskBase ----

void qxMaskBase_classInit(ClassClosure* self, MethodEnv* env)
{
    const std::pair<const char*, const char*> texts[] = { { "IN", "in" }, { "OUT", "out" }, { "VERTICAL", "vertical" },
        { "HORIZONTAL", "horizontal" }, { "ACROSS", "across" }, { "DOWN", "down" }, { "VERTICAL_IN", "verticalin" },
        { "VERTICAL_OUT", "verticalout" }, { "HORIZONTAL_IN", "horizontalin" }, { "HORIZONTAL_OUT", "horizontalout" },
        { "FROM_BOTTOM", "frombottom" }, { "FROM_TOP", "fromtop" }, { "FROM_LEFT", "fromleft" },
        { "FROM_RIGHT", "fromright" }, { "LEFT_DOWN", "leftdown" }, { "LEFT_UP", "leftup" },
        { "RIGHT_DOWN", "rightdown" }, { "RIGHT_UP", "rightup" }, { "CLOCKWISE", "clockwise" },
        { "COUNTER_CLOCKWISE", "counterclockwise" }, { "ENTRANCE", "entrance" }, { "EXIT", "exit" } };
    for (const auto& entry : texts)
        rt::initConstant(env, self, entry.first, rt::textAtom(env, entry.second));
    rt::initConstant(env, self, "MASK_COLOR", rt::num(env, 0xFF0000));
    rt::initConstant(env, self, "LETTER_MASK_COLOR", rt::num(env, 0x0000FF));
    rt::initConstant(env, self, "DEGREE_MULTIPLIER", rt::num(env, kMaskDegrees));
}

void qxMaskBase_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    rt::setField(env, self, "m_nMargin", rt::Ai(env, 5));
    rt::setField(env, self, "m_bExitAnimation", falseAtom);
    rt::setField(env, self, "m_dataTweenMask", rt::isNothing(data) ? nullObjectAtom : data);
    rt::setField(env, self, "m_oTarget", rt::isNothing(target) ? nullObjectAtom : target);
    rt::setField(env, self, "m_oSettings", rt::newPlainObject(env));
    // A letter or word of a shape text is masked for the stage object of the shape that holds it.
    bool textSprite
        = rt::isInstanceOf(env, target, tapestry::course::classFor(tapestry::course::AnimationRole::TextChildSprite));
    rt::setField(env, self, "m_oTextSprite", textSprite ? target : nullObjectAtom);
    Atom owner = rt::isInstanceOf(env, target, tapestry::course::classFor(tapestry::course::AnimationRole::StageObject))
        ? target
        : nullObjectAtom;
    if (textSprite) {
        Atom text = rt::getProperty(env, target, "TextSprite");
        owner = rt::isNothing(text) ? nullObjectAtom : rt::getProperty(env, text, "StageObject");
    }
    rt::setField(env, self, "m_oOwner", rt::isNothing(owner) ? nullObjectAtom : owner);
    // No kind overrides InitData.
    qxMaskBase_InitData(self, env);
}

void qxMaskBase_InitData(BaseObject* self, MethodEnv* env)
{
    Atom data = rt::field(env, self, "m_dataTweenMask");
    if (rt::isNothing(data))
        return;
    Atom type = rt::getProperty(env, data, "effecttype");
    rt::setField(env, self, "m_bExitAnimation", rt::A(!rt::isNothing(type) && rt::textOf(env, type) == u"exit"));
    Atom settings = rt::getProperty(env, data, "settings");
    Atom map = rt::field(env, self, "m_oSettings");
    uint32_t count = rt::isNothing(settings) ? 0 : rt::lengthOf(env, settings);
    for (uint32_t i = 0; i < count; ++i) {
        Atom setting = rt::itemOf(env, settings, i);
        String* name = rt::textOrNull(env, rt::getProperty(env, setting, "name"));
        rt::setPublicMember(env, map, name ? name : rt::newText(env, "null"), rt::getProperty(env, setting, "value"));
    }
}

void qxMaskBase_Draw(BaseObject* self, double, MethodEnv* env)
{
    Atom target = rt::field(env, self, "m_oTarget");
    rt::callMethod(env, target, "RepositionAnimationMask");
    Atom graphics = maskGraphics(env, self);
    rt::callMethod(env, graphics, "clear");
    bool letter = !rt::isNothing(rt::field(env, self, "m_oTextSprite"));
    rt::callMethod(env, graphics, "beginFill", { rt::num(env, letter ? 0x0000FF : 0xFF0000), rt::num(env, 0.5) });
}

bool qxMaskBase_Inverse_get(BaseObject*, MethodEnv*) { return false; }
bool qxMaskBase_ExitAnimation_get(BaseObject* self, MethodEnv* env)
{
    return rt::flag(env, self->toAtom(), "m_bExitAnimation");
}

tapestry::RectangleObject* qxMaskBase_MaskRect_get(BaseObject* self, MethodEnv* env)
{
    Atom target = rt::field(env, self, "m_oTarget");
    Atom offset = rt::constructClass(
        env, geomClass(env, mvmplus::api::ClassNumber::Point), { rt::num(env, 0), rt::num(env, 0) });
    Atom r = rt::callMethod(env, target, "GetGlobalRotatedBounds", { offset });
    Atom m = rt::constructClass(env, geomClass(env, mvmplus::api::ClassNumber::Matrix), {});
    Atom owner = rt::field(env, self, "m_oOwner");
    if (!rt::isNothing(owner)) {
        rt::callMethod(env, m, "translate", { rt::getProperty(env, owner, "x"), rt::getProperty(env, owner, "y") });
        qxMaskBase_RotateParentGroups(self, rt::getProperty(env, owner, "ObjectParent"),
            static_cast<tapestry::MatrixObject*>(atomObject(m)), env);
    }
    Atom origin = rt::callMethod(env, m, "transformPoint",
        { rt::constructClass(
            env, geomClass(env, mvmplus::api::ClassNumber::Point), { rt::num(env, 0), rt::num(env, 0) }) });
    rt::callMethod(env, r, "offset", { rt::getProperty(env, origin, "x"), rt::getProperty(env, origin, "y") });
    Atom margin = rt::field(env, self, "m_nMargin");
    rt::callMethod(env, r, "inflate", { margin, margin });
    return static_cast<tapestry::RectangleObject*>(atomObject(r));
}

void qxMaskBase_RotateParentGroups(BaseObject*, Atom container, tapestry::MatrixObject* matrix, MethodEnv* env)
{
    Atom m = matrix ? matrix->toAtom() : nullObjectAtom;
    // A chain deeper than any course's groups ends the walk.
    for (int depth = 0; depth < 4096
         && rt::isInstanceOf(env, container, tapestry::course::classFor(tapestry::course::AnimationRole::StageObject));
         ++depth) {
        double rx = rt::toNumber(rt::getProperty(env, container, "RotateXPos"));
        double ry = rt::toNumber(rt::getProperty(env, container, "RotateYPos"));
        rt::callMethod(env, m, "translate", { rt::num(env, -rx), rt::num(env, -ry) });
        rt::callMethod(env, m, "rotate",
            { rt::num(env, rt::toNumber(rt::getProperty(env, container, "Rotation")) * kMaskDegrees) });
        rt::callMethod(env, m, "translate", { rt::num(env, rx), rt::num(env, ry) });
        rt::callMethod(env, m, "translate",
            { rt::getProperty(env, container, "RawXPos"), rt::getProperty(env, container, "RawYPos") });
        container = rt::getProperty(env, container, "ObjectParent");
    }
}

tapestry::RectangleObject* qxMaskBase_GetScaledMaskRect(
    BaseObject*, tapestry::RectangleObject* rect, double scaleX, double scaleY, MethodEnv* env)
{
    if (!rect)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    mk::MaskRect s = mk::scaledMaskRect(rectOf(env, rect->toAtom()), scaleX, scaleY);
    Atom copy = rt::callMethod(env, rect->toAtom(), "clone");
    rt::setProperty(env, copy, "x", rt::num(env, s.x));
    rt::setProperty(env, copy, "y", rt::num(env, s.y));
    rt::setProperty(env, copy, "width", rt::num(env, s.width));
    rt::setProperty(env, copy, "height", rt::num(env, s.height));
    return static_cast<tapestry::RectangleObject*>(atomObject(copy));
}

// ---- the kinds ----

#define TAPESTRY_MASK_KIND(Kind, Figure)                                                                               \
    void Kind##_classInit(ClassClosure*, MethodEnv*) { }                                                               \
    void Kind##_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)                                  \
    {                                                                                                                  \
        qxMaskBase_constructor(self, target, data, env);                                                               \
    }                                                                                                                  \
    void Kind##_Draw(BaseObject* self, double progress, MethodEnv* env) { drawKind(self, progress, env, Figure); }
TAPESTRY_MASK_KIND(qxMaskPlus, mk::drawPlus)
TAPESTRY_MASK_KIND(qxMaskBox, mk::drawBox)
TAPESTRY_MASK_KIND(qxMaskCircle, mk::drawCircle)
TAPESTRY_MASK_KIND(qxMaskDiamond, mk::drawDiamond)
TAPESTRY_MASK_KIND(qxMaskSplit, mk::drawSplit)
TAPESTRY_MASK_KIND(qxMaskWipe, mk::drawWipe)
#undef TAPESTRY_MASK_KIND

void qxMaskBlinds_classInit(ClassClosure* self, MethodEnv* env)
{
    rt::initConstant(env, self, "NUM_OF_BLINDS", rt::Ai(env, mk::NUM_OF_BLINDS));
}
void qxMaskBlinds_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    qxMaskBase_constructor(self, target, data, env);
}
void qxMaskBlinds_Draw(BaseObject* self, double progress, MethodEnv* env)
{
    drawKind(self, progress, env, mk::drawBlinds);
}
bool qxMaskBlinds_Vertical_get(BaseObject* self, MethodEnv* env) { return directionIs(env, self, u"vertical"); }

void qxMaskComb_classInit(ClassClosure* self, MethodEnv* env)
{
    rt::initConstant(env, self, "NUM_OF_TEETH", rt::Ai(env, mk::NUM_OF_TEETH));
}
void qxMaskComb_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    qxMaskBase_constructor(self, target, data, env);
}
void qxMaskComb_Draw(BaseObject* self, double progress, MethodEnv* env) { drawKind(self, progress, env, mk::drawComb); }
bool qxMaskComb_Vertical_get(BaseObject* self, MethodEnv* env) { return directionIs(env, self, u"vertical"); }

bool qxMaskPlus_Inverse_get(BaseObject* self, MethodEnv* env) { return directionIs(env, self, u"in"); }
bool qxMaskBox_Inverse_get(BaseObject* self, MethodEnv* env) { return directionIs(env, self, u"in"); }
bool qxMaskCircle_Inverse_get(BaseObject* self, MethodEnv* env) { return directionIs(env, self, u"in"); }
bool qxMaskDiamond_Inverse_get(BaseObject* self, MethodEnv* env) { return directionIs(env, self, u"in"); }
bool qxMaskSplit_Inverse_get(BaseObject* self, MethodEnv* env)
{
    return directionIs(env, self, u"verticalin") || directionIs(env, self, u"horizontalin");
}
bool qxMaskSplit_Vertical_get(BaseObject* self, MethodEnv* env)
{
    return directionIs(env, self, u"verticalin") || directionIs(env, self, u"verticalout");
}
String* qxMaskSplit_Direction_get(BaseObject* self, MethodEnv* env)
{
    Atom settings = rt::field(env, self, "m_oSettings");
    Atom value = rt::isNothing(settings) ? nullObjectAtom : rt::getProperty(env, settings, "direction");
    return rt::isNothing(value) ? nullptr : rt::textOrNull(env, value);
}

void qxMaskCircle_DrawEllipse(BaseObject* self, double cx, double cy, double rx, double ry, MethodEnv* env)
{
    Atom rect = maskRectOf(env, self);
    ScriptCanvas canvas(env, maskGraphics(env, self));
    mk::drawEllipseHole(canvas, rectOf(env, rect), cx, cy, rx, ry);
}

// ---- the full mask ----

void qxMaskFull_classInit(ClassClosure*, MethodEnv*) { }

void qxMaskFull_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    qxMaskBase_constructor(self, target, data, env);
    rt::setField(env, self, "m_nMargin", rt::Ai(env, 10));
}

void qxMaskFull_Draw(BaseObject* self, double, MethodEnv* env)
{
    Atom target = rt::field(env, self, "m_oTarget");
    rt::callMethod(env, target, "RepositionAnimationMask");
    Atom graphics = maskGraphics(env, self);
    rt::callMethod(env, graphics, "clear");
    Atom owner = rt::field(env, self, "m_oOwner");
    if (rt::isInstanceOf(env, owner, tapestry::course::classFor(tapestry::course::AnimationRole::VectorShape)))
        rt::callMethod(env, owner, "RepositionTextLayer");
    rt::callMethod(env, graphics, "beginFill", { rt::num(env, fillColor(env, self)), rt::num(env, 0.5) });
    mk::MaskRect r = rectOf(env, maskRectOf(env, self));
    rt::callMethod(env, graphics, "drawRect",
        { rt::num(env, r.x), rt::num(env, r.y), rt::num(env, r.width), rt::num(env, r.height) });
    rt::callMethod(env, graphics, "endFill");
}

tapestry::RectangleObject* qxMaskFull_MaskRect_get(BaseObject* self, MethodEnv* env)
{
    Atom owner = rt::field(env, self, "m_oOwner");
    if (rt::isNothing(owner))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    Atom target = rt::field(env, self, "m_oTarget");
    Atom r = rt::callMethod(env, target, "GetGlobalRotatedBounds", { newPoint(env, 0, 0) });
    Atom m = rt::constructClass(env, geomClass(env, mvmplus::api::ClassNumber::Matrix), {});
    Atom parent = rt::getProperty(env, owner, "ObjectParent");
    bool grouped
        = rt::isInstanceOf(env, parent, tapestry::course::classFor(tapestry::course::AnimationRole::StageObject))
        && rt::isInstanceOf(env, parent, ClassNumber::qxIObjectContainer);
    double angle = rt::toNumber(rt::getProperty(env, owner, grouped ? "rotation" : "GlobalRotation"));
    double rx = rt::toNumber(rt::getProperty(env, owner, "RotateXPos"));
    double ry = rt::toNumber(rt::getProperty(env, owner, "RotateYPos"));
    rt::callMethod(env, m, "translate", { rt::num(env, -rx), rt::num(env, -ry) });
    rt::callMethod(env, m, "rotate", { rt::num(env, angle * kMaskDegrees) });
    rt::callMethod(env, m, "translate", { rt::num(env, rx), rt::num(env, ry) });
    rt::callMethod(
        env, m, "translate", { rt::getProperty(env, owner, "InitXPos"), rt::getProperty(env, owner, "InitYPos") });
    qxMaskBase_RotateParentGroups(self, parent, static_cast<tapestry::MatrixObject*>(atomObject(m)), env);
    Atom origin = rt::callMethod(env, m, "transformPoint", { newPoint(env, 0, 0) });
    rt::callMethod(env, r, "offset", { rt::getProperty(env, origin, "x"), rt::getProperty(env, origin, "y") });
    Atom margin = rt::field(env, self, "m_nMargin");
    rt::callMethod(env, r, "inflate", { margin, margin });
    return static_cast<tapestry::RectangleObject*>(atomObject(r));
}

// ---- the sweeps ----

namespace {

void scriptWedge(MethodEnv* env, Atom graphics, double x, double y, double radius, double start, double arc)
{
    if (rt::isNothing(graphics))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    ScriptCanvas canvas(env, graphics);
    mk::drawWedge(canvas, x, y, radius, start, arc);
}

} // namespace

void qxMaskWheel_classInit(ClassClosure*, MethodEnv*) { }
void qxMaskWheel_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    qxMaskBase_constructor(self, target, data, env);
}
void qxMaskWheel_Draw(BaseObject* self, double progress, MethodEnv* env)
{
    Atom settings = rt::field(env, self, "m_oSettings");
    double spokes = rt::isNothing(settings) ? std::nan("") : rt::toNumber(rt::getProperty(env, settings, "spokes"));
    drawKind(self, progress, env,
        [spokes](mk::MaskCanvas& canvas, const mk::MaskRect& r, double p, bool exit, const std::u16string& direction) {
            mk::drawWheel(canvas, r, p, exit, direction, spokes);
        });
}
void qxMaskWheel_DrawWedge(
    BaseObject*, Atom graphics, double x, double y, double radius, double start, double arc, MethodEnv* env)
{
    scriptWedge(env, graphics, x, y, radius, start, arc);
}
bool qxMaskWheel_CounterClockwise_get(BaseObject* self, MethodEnv* env)
{
    return mk::wheelCounterClockwise(rt::flag(env, self->toAtom(), "ExitAnimation"), directionOf(env, self));
}

void qxMaskClock_classInit(ClassClosure*, MethodEnv*) { }
void qxMaskClock_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    qxMaskBase_constructor(self, target, data, env);
}
void qxMaskClock_Draw(BaseObject* self, double progress, MethodEnv* env)
{
    drawKind(self, progress, env, mk::drawClock);
}
void qxMaskClock_DrawWedge(
    BaseObject*, Atom graphics, double x, double y, double radius, double start, double arc, MethodEnv* env)
{
    scriptWedge(env, graphics, x, y, radius, start, arc);
}

void qxMaskWedge_classInit(ClassClosure*, MethodEnv*) { }
void qxMaskWedge_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    qxMaskBase_constructor(self, target, data, env);
}
void qxMaskWedge_Draw(BaseObject* self, double progress, MethodEnv* env)
{
    drawKind(self, progress, env, mk::drawWedgeSweep);
}

// ---- strips and checkerboard ----

void qxMaskStrips_classInit(ClassClosure* self, MethodEnv* env)
{
    initIntegers(env, self,
        { { "NUM_OF_ROWS", mk::NUM_OF_ROWS }, { "MIN_ROW_HEIGHT", mk::STRIPS_MIN_ROW_HEIGHT },
            { "MAX_ROW_HEIGHT", mk::STRIPS_MAX_ROW_HEIGHT } });
}
void qxMaskStrips_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    qxMaskBase_constructor(self, target, data, env);
}
void qxMaskStrips_Draw(BaseObject* self, double progress, MethodEnv* env)
{
    drawKind(self, progress, env, mk::drawStrips);
}

void qxMaskCheckerboard_classInit(ClassClosure* self, MethodEnv* env)
{
    initIntegers(env, self,
        { { "DEFAULT_COLS", mk::DEFAULT_COLS }, { "DEFAULT_ROWS", mk::DEFAULT_ROWS }, { "MIN_COLS", mk::MIN_COLS },
            { "MIN_ROWS", mk::MIN_ROWS }, { "MAX_COL_WIDTH", mk::MAX_COL_WIDTH },
            { "MAX_ROW_HEIGHT", mk::CHECKER_MAX_ROW_HEIGHT } });
}
void qxMaskCheckerboard_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    qxMaskBase_constructor(self, target, data, env);
}
void qxMaskCheckerboard_Draw(BaseObject* self, double progress, MethodEnv* env)
{
    // A letter or word of a shape text sizes the grid by its rectangle; any other target takes the
    // default grid.
    const bool letter = !rt::isNothing(rt::field(env, self, "m_oTextSprite"));
    drawKind(self, progress, env,
        [letter](mk::MaskCanvas& canvas, const mk::MaskRect& r, double p, bool exit, const std::u16string& direction) {
            mk::drawCheckerboard(canvas, r, p, exit, direction, letter);
        });
}
bool qxMaskCheckerboard_Across_get(BaseObject* self, MethodEnv* env) { return directionIs(env, self, u"across"); }

// ---- random bars and dissolve ----

void qxMaskRandomBars_classInit(ClassClosure* self, MethodEnv* env)
{
    rt::setProperty(env, self->toAtom(), "MAX_BARS", rt::Ai(env, mk::MAX_BARS));
    rt::setProperty(env, self->toAtom(), "BAR_MIN", rt::Ai(env, mk::BAR_MIN));
}
void qxMaskRandomBars_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    rt::setField(env, self, "m_nBars", rt::Ai(env, 0));
    rt::setField(env, self, "m_arrShuffledIndices", rt::newArray(env));
    qxMaskBase_constructor(self, target, data, env);
    qxMaskRandomBars_Init(self, env);
}
void qxMaskRandomBars_Init(BaseObject* self, MethodEnv* env)
{
    mk::MaskRect r = rectOf(env, maskRectOf(env, self));
    mk::RandomBars bars = mk::makeRandomBars(r, directionOf(env, self), [&] { return randomOf(env, self); });
    rt::setField(env, self, "m_nBars", rt::Ai(env, bars.bars));
    Atom order = rt::newArray(env);
    for (int32_t k : bars.order)
        rt::push(env, order, rt::Ai(env, k));
    rt::setField(env, self, "m_arrShuffledIndices", order);
}
void qxMaskRandomBars_Draw(BaseObject* self, double progress, MethodEnv* env)
{
    mk::RandomBars bars;
    bars.bars = mvmplus::atomToInt32(rt::field(env, self, "m_nBars"));
    Atom order = rt::field(env, self, "m_arrShuffledIndices");
    uint32_t count = rt::isNothing(order) ? 0 : rt::lengthOf(env, order);
    for (uint32_t i = 0; i < count && i < uint32_t(std::max(bars.bars, 0)); ++i)
        bars.order.push_back(mvmplus::atomToInt32(rt::itemOf(env, order, i)));
    drawKind(self, progress, env,
        [&bars](mk::MaskCanvas& canvas, const mk::MaskRect& r, double p, bool exit, const std::u16string& direction) {
            mk::drawRandomBars(canvas, r, p, exit, direction, bars);
        });
}

void qxMaskDissolve_classInit(ClassClosure* self, MethodEnv* env)
{
    initIntegers(env, self,
        { { "MIN_BLOCK_SIZE", mk::MIN_BLOCK_SIZE }, { "MAX_BYTE", mk::MAX_BYTE }, { "MAX_ROWS", mk::DISSOLVE_MAX_ROWS },
            { "MAX_COLS", mk::DISSOLVE_MAX_COLS }, { "MAX_LEVEL", mk::MAX_LEVEL } });
}
void qxMaskDissolve_constructor(BaseObject* self, Atom target, Atom data, MethodEnv* env)
{
    rt::setField(env, self, "m_nPreviousPercent", rt::num(env, -1));
    qxMaskBase_constructor(self, target, data, env);
    dissolveLevels(env, self);
}
void qxMaskDissolve_Draw(BaseObject* self, double progress, MethodEnv* env)
{
    Atom target = rt::field(env, self, "m_oTarget");
    rt::callMethod(env, target, "RepositionAnimationMask");
    mk::MaskRect r = rectOf(env, maskRectOf(env, self));
    ScriptCanvas canvas(env, maskGraphics(env, self));
    double previous = rt::toNumber(rt::field(env, self, "m_nPreviousPercent"));
    mk::drawDissolve(canvas, r, progress, rt::flag(env, self->toAtom(), "ExitAnimation"), previous,
        dissolveLevels(env, self), fillColor(env, self));
    rt::setField(env, self, "m_nPreviousPercent", rt::num(env, previous));
}

} // namespace mvmplus::courseplayer::compiled
