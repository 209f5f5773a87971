// qxDragRotation: a stage object turned about a pivot by the pointer or the arrow keys, its
// rotation mapped onto a value with a step, clamped to its limits, and kept in step with a bound
// course variable both ways. Data whose mapping has no finite result (start and end value equal,
// or no end value) leaves the object where it is; an increment of 0 (what the data gives for a
// missing one) means a continuous value, as NaN does.

#include "courseplayer/controls/DragControls.h"
#include "generated/courseplayer/controls/Ids/qxDragRotation.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/qxDragRotation.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/MatrixClass.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
namespace ctl = tapestry::controls;
using so::memberOf;
using so::present;

constexpr int32_t kFullTurnThreshold = 200;
constexpr int32_t kFullTurn = 360;

enum ArrowKey : int32_t { kLeft = 37, kUp = 38, kRight = 39, kDown = 40 };

double dialTargetNumber(MethodEnv* env, BaseObject* self, const char* name)
{
    return rt::toNumber(rt::getProperty(env, ctl::controlTarget(env, self), name));
}
double dataNumber(MethodEnv* env, Atom data, const char* name) { return so::numberOf(memberOf(env, data, name), NAN); }
Atom dialChunks(MethodEnv* env) { return rt::courseClass(env, ClassNumber::qxChunk)->toAtom(); }

Atom newMatrix(MethodEnv* env)
{
    Atom cls = rt::definition(env, "lumen.geom", "Matrix");
    return rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), {});
}
void matrixTranslate(MethodEnv* env, Atom m, double x, double y)
{
    rt::callMethod(env, m, "translate", { rt::num(env, x), rt::num(env, y) });
}
void matrixScale(MethodEnv* env, Atom m, double x, double y)
{
    rt::callMethod(env, m, "scale", { rt::num(env, x), rt::num(env, y) });
}
void matrixRotate(MethodEnv* env, Atom m, double radians)
{
    rt::callMethod(env, m, "rotate", { rt::num(env, radians) });
}

// The target's accessibility implementation told `what` about child 0, when it has one.
void notifyAccessibility(MethodEnv* env, BaseObject* self, const char* what)
{
    Atom acc = rt::getProperty(env, ctl::controlTarget(env, self), "AccImpl");
    if (present(acc))
        rt::callMethod(env, acc, what, { rt::Ai(env, 0) });
}

} // namespace

void script_qxDragRotation_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxDragRotation });
}

void qxDragRotation_classInit(ClassClosure*, MethodEnv*) { }

void qxDragRotation_constructor(BaseObject* self, Atom owner, Atom data, MethodEnv* env)
{
    Atom me = self->toAtom();
    rt::setField(env, self, "m_oTarget", owner);
    rt::setField(env, self, "m_dataDragRotation", data);
    rt::callMethod(env, me, "InitData");
    rt::callMethod(env, me, "InitAccessibility");
    ctl::controlListen(env, self, owner, "addedToStage", "OnTargetAddedToStage");
    std::u16string bindTo = so::textOf(env, rt::field(env, self, "m_strBindTo"));
    if (!bindTo.empty() && present(owner)) {
        Atom found = rt::callMethod(env, owner, "GetVariable", { rt::textAtom(env, bindTo), trueAtom });
        if (present(found)) {
            rt::setField(env, self, "m_oVariable", found);
            ctl::controlListen(env, self, found, ctl::kVariableChangedEvent, "OnVariableChanged");
            ctl::controlListen(env, self, owner, "removedFromStage", "OnTargetRemovedFromStage");
        }
    }
    if (present(owner))
        ctl::controlListen(
            env, self, rt::getProperty(env, owner, "SlideOwner"), "onbeforeslidejump", "OnTargetSlideJump");
}

void qxDragRotation_InitData(BaseObject* self, MethodEnv* env)
{
    Atom data = rt::field(env, self, "m_dataDragRotation");
    double start = dataNumber(env, data, "startvalue");
    if (std::isnan(start))
        start = 0;
    double end = dataNumber(env, data, "endvalue");
    ctl::setFieldNumber(env, self, "m_nStartValue", start);
    ctl::setFieldNumber(env, self, "m_nEndValue", end);
    ctl::setFieldNumber(env, self, "m_nMinValue", ctl::scriptMin(start, end));
    ctl::setFieldNumber(env, self, "m_nMaxValue", ctl::scriptMax(start, end));
    double range = end - start;
    ctl::setFieldNumber(env, self, "m_nVarRange", range);

    double startRotation = dataNumber(env, data, "startrotation");
    double endRotation = dataNumber(env, data, "endrotation");
    ctl::setFieldNumber(env, self, "m_nStartRotation", startRotation);
    ctl::setFieldNumber(env, self, "m_nEndRotation", endRotation);
    double minRotation = ctl::scriptMin(startRotation, endRotation);
    double maxRotation = ctl::scriptMax(startRotation, endRotation);
    int32_t total = doubleToInt32(endRotation - startRotation);
    so::setInt(env, self, "m_nTotalRotation", total);

    ctl::setFieldNumber(env, self, "m_nRotateXPos", dataNumber(env, data, "rotatexpos"));
    ctl::setFieldNumber(env, self, "m_nRotateYPos", dataNumber(env, data, "rotateypos"));
    rt::setField(env, self, "m_strBindTo", rt::textAtom(env, so::textOf(env, memberOf(env, data, "bindto"))));
    so::setBool(env, self, "m_bLiveUpdating", so::boolOf(memberOf(env, data, "liveupdating")));
    bool snap = so::boolOf(memberOf(env, data, "snap"));
    so::setBool(env, self, "m_bSnap", snap);

    double increment = dataNumber(env, data, "increment");
    ctl::setFieldNumber(env, self, "m_nIncrement", increment);
    ctl::setFieldNumber(env, self, "m_nKeyboardIncrement", range < 0 ? -increment : increment);
    double interval = std::fabs(increment * total / range);
    if (total < 0)
        interval = -interval;
    ctl::setFieldNumber(env, self, "m_nSnapInterval", interval);
    // Snapping trims the limits to a whole number of steps.
    if (snap && ctl::isStep(interval)) {
        if (total >= 0)
            maxRotation = minRotation + std::floor(total / interval) * interval;
        else
            minRotation = maxRotation + std::floor(total / interval) * interval;
    }
    ctl::setFieldNumber(env, self, "m_nMinRotation", minRotation);
    ctl::setFieldNumber(env, self, "m_nMaxRotation", maxRotation);
}

void qxDragRotation_InitAccessibility(BaseObject* self, MethodEnv* env)
{
    Atom owner = ctl::controlTarget(env, self);
    ctl::controlListen(env, self, owner, "focusIn", "OnTargetFocusIn");
    ctl::controlListen(env, self, owner, "onkeypress", "OnTargetKeyPress", true);
}

// The dial keeps no copy of the matrix it applies.
tapestry::MatrixObject* qxDragRotation_TransformMatrix_get(BaseObject*, MethodEnv*) { return nullptr; }

double qxDragRotation_CurrentRotation_get(BaseObject* self, MethodEnv* env)
{
    return so::intField(env, self, "m_nCurrentRotation");
}

// ---- the value ----

double qxDragRotation_Value_get(BaseObject* self, MethodEnv* env)
{
    double start = ctl::fieldNumber(env, self, "m_nStartValue");
    double mapped = start
        + (so::intField(env, self, "m_nCurrentRotation") - ctl::fieldNumber(env, self, "m_nStartRotation"))
            / so::intField(env, self, "m_nTotalRotation") * ctl::fieldNumber(env, self, "m_nVarRange");
    return rt::toNumber(rt::callMethod(env, self->toAtom(), "AdjustValue", { rt::num(env, mapped) }));
}

void qxDragRotation_Value_set(BaseObject* self, double value, MethodEnv* env)
{
    double range = ctl::fieldNumber(env, self, "m_nVarRange");
    if (!ctl::isStep(range))
        return;
    double rotation
        = (value - ctl::fieldNumber(env, self, "m_nStartValue")) / range * so::intField(env, self, "m_nTotalRotation")
        + ctl::fieldNumber(env, self, "m_nStartRotation");
    rotation = ctl::scriptMax(ctl::fieldNumber(env, self, "m_nMinRotation"),
        ctl::scriptMin(ctl::fieldNumber(env, self, "m_nMaxRotation"), rotation));
    if (!std::isfinite(rotation))
        return;
    rt::callMethod(env, self->toAtom(), "RotateTarget", { rt::num(env, rotation) });
}

double qxDragRotation_AdjustValue(BaseObject* self, double value, MethodEnv* env)
{
    return ctl::adjustToStep(value, ctl::fieldNumber(env, self, "m_nStartValue"),
        ctl::fieldNumber(env, self, "m_nIncrement"), ctl::fieldNumber(env, self, "m_nMinValue"),
        ctl::fieldNumber(env, self, "m_nMaxValue"));
}

double qxDragRotation_AdjustRotation(BaseObject* self, double rotation, MethodEnv* env)
{
    double start = ctl::fieldNumber(env, self, "m_nStartRotation");
    double interval = ctl::fieldNumber(env, self, "m_nSnapInterval");
    if (so::boolField(env, self, "m_bSnap") && ctl::isStep(interval))
        rotation = start + ctl::roundHalfUp((rotation - start) / interval) * interval;
    return ctl::scriptMax(ctl::fieldNumber(env, self, "m_nMinRotation"),
        ctl::scriptMin(ctl::fieldNumber(env, self, "m_nMaxRotation"), rotation));
}

void qxDragRotation_RotateTarget(BaseObject* self, double rotation, MethodEnv* env)
{
    if (!std::isfinite(rotation))
        return;
    int32_t whole = doubleToInt32(ctl::roundHalfUp(rotation));
    if (whole == so::intField(env, self, "m_nCurrentRotation"))
        return;
    so::setInt(env, self, "m_nCurrentRotation", whole);
    rt::callMethod(env, self->toAtom(), "UpdateTargetMatrix");
}

// The dial's turn about its pivot, on top of the target's own rotation, scale and position; the
// target's own properties keep their values.
void qxDragRotation_UpdateTargetMatrix(BaseObject* self, MethodEnv* env)
{
    Atom owner = ctl::controlTarget(env, self);
    if (!present(owner))
        return;
    double rx = dialTargetNumber(env, self, "RotateXPos"), ry = dialTargetNumber(env, self, "RotateYPos");
    double sx = dialTargetNumber(env, self, "scaleX"), sy = dialTargetNumber(env, self, "scaleY");
    double rotation = dialTargetNumber(env, self, "rotation");
    Atom undo = newMatrix(env);
    matrixTranslate(env, undo, -rx, -ry);
    matrixScale(env, undo, 1 / sx, 1 / sy);
    matrixRotate(env, undo, -(rotation - dialTargetNumber(env, self, "InitRotation")) * ctl::kDegreeMultiplier);
    matrixTranslate(env, undo, rx, ry);
    Atom pivot = rt::callMethod(env, undo, "transformPoint",
        { ctl::newPoint(
            env, ctl::fieldNumber(env, self, "m_nRotateXPos"), ctl::fieldNumber(env, self, "m_nRotateYPos")) });
    double qx = rt::toNumber(rt::getProperty(env, pivot, "x")), qy = rt::toNumber(rt::getProperty(env, pivot, "y"));
    Atom m = newMatrix(env);
    matrixTranslate(env, m, -qx, -qy);
    matrixRotate(env, m, so::intField(env, self, "m_nCurrentRotation") * ctl::kDegreeMultiplier);
    matrixTranslate(env, m, qx, qy);
    matrixRotate(env, m, rotation * ctl::kDegreeMultiplier);
    matrixScale(env, m, sx, sy);
    matrixTranslate(env, m, dialTargetNumber(env, self, "x"), dialTargetNumber(env, self, "y"));
    rt::setProperty(env, rt::getProperty(env, owner, "transform"), "matrix", m);
}

// ---- the pointer ----

// Degrees from -180 to 180 of the pointer about the pivot, 0 pointing right, clockwise on screen.
int32_t qxDragRotation_GetRotationFromMousePoint(BaseObject* self, tapestry::PointObject* point, MethodEnv* env)
{
    if (!point)
        return 0;
    Atom pivot = rt::callMethod(env, ctl::controlTarget(env, self), "localToGlobal",
        { ctl::newPoint(
            env, ctl::fieldNumber(env, self, "m_nRotateXPos"), ctl::fieldNumber(env, self, "m_nRotateYPos")) });
    double dx
        = rt::toNumber(rt::getProperty(env, point->toAtom(), "x")) - rt::toNumber(rt::getProperty(env, pivot, "x"));
    double dy
        = rt::toNumber(rt::getProperty(env, point->toAtom(), "y")) - rt::toNumber(rt::getProperty(env, pivot, "y"));
    return doubleToInt32(ctl::roundHalfUp(std::atan2(dy, dx) / ctl::kDegreeMultiplier));
}

void qxDragRotation_StartDrag(BaseObject* self, tapestry::PointObject* point, MethodEnv* env)
{
    Atom me = self->toAtom();
    so::setInt(env, self, "m_nAccumulatedRotation", so::intField(env, self, "m_nCurrentRotation"));
    so::setInt(env, self, "m_nPreviousPureRotation",
        atomToInt32(rt::callMethod(env, me, "GetRotationFromMousePoint", { rt::A(point) })));
    Atom stage = rt::getProperty(env, ctl::controlTarget(env, self), "stage");
    rt::setField(env, self, "m_oTargetStage", present(stage) ? stage : nullObjectAtom);
    if (present(stage))
        ctl::controlListen(env, self, stage, "mouseMove", "OnTargetMouseMove");
}

void qxDragRotation_OnTargetMouseMove(BaseObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    Atom at = ctl::newPoint(env, rt::toNumber(rt::getProperty(env, event->toAtom(), "stageX")),
        rt::toNumber(rt::getProperty(env, event->toAtom(), "stageY")));
    rt::callMethod(env, self->toAtom(), "UpdateTargetRotation", { at, falseAtom });
    rt::callMethod(env, event->toAtom(), "updateAfterEvent");
}

// The pointer's turn since the last sample (a jump past 200 degrees is the short way round) is
// added up over whole turns, and the dial shows that sum snapped and kept within its limits.
void qxDragRotation_UpdateTargetRotation(BaseObject* self, tapestry::PointObject* point, bool force, MethodEnv* env)
{
    Atom me = self->toAtom();
    int32_t angle = atomToInt32(rt::callMethod(env, me, "GetRotationFromMousePoint", { rt::A(point) }));
    int32_t change = angle - so::intField(env, self, "m_nPreviousPureRotation");
    if (change > kFullTurnThreshold)
        change -= kFullTurn;
    else if (change < -kFullTurnThreshold)
        change += kFullTurn;
    int32_t accumulated = so::intField(env, self, "m_nAccumulatedRotation") + change;
    so::setInt(env, self, "m_nAccumulatedRotation", accumulated);
    double adjusted = rt::toNumber(rt::callMethod(env, me, "AdjustRotation", { rt::num(env, accumulated) }));
    if (std::isfinite(adjusted))
        rt::callMethod(env, me, "RotateTarget", { rt::num(env, std::trunc(adjusted)) });
    if (so::boolField(env, self, "m_bLiveUpdating") || force)
        rt::callMethod(env, me, "UpdateVariableValue");
    so::setInt(env, self, "m_nPreviousPureRotation", angle);
}

void qxDragRotation_StopDrag(BaseObject* self, tapestry::PointObject* point, MethodEnv* env)
{
    ctl::stopControlDrag(env, self, point ? point->toAtom() : nullObjectAtom, "UpdateTargetRotation");
}

void qxDragRotation_RemoveListener(BaseObject* self, MethodEnv* env)
{
    ctl::controlUnlisten(env, self, rt::field(env, self, "m_oTargetStage"), "mouseMove", "OnTargetMouseMove");
}

// ---- the bound variable ----

void qxDragRotation_UpdateVariableValue(BaseObject* self, MethodEnv* env) { ctl::writeControlValue(env, self); }

void qxDragRotation_UpdateValueToMatchLinkedVariable(BaseObject* self, MethodEnv* env)
{
    Atom bound = ctl::boundVariable(env, self);
    if (!present(bound) || !present(rt::getProperty(env, ctl::controlTarget(env, self), "stage")))
        return;
    Atom me = self->toAtom();
    Atom held = rt::getProperty(env, bound, "Value");
    Atom adjusted = rt::callMethod(env, me, "AdjustValue", { rt::num(env, rt::toNumber(held)) });
    rt::setProperty(env, me, "Value", adjusted);
    if (!rt::looseEquals(env, held, adjusted))
        rt::callMethod(env, me, "UpdateVariableValue");
}

void qxDragRotation_OnVariableChanged(BaseObject* self, Atom, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "UpdateValueToMatchLinkedVariable");
}

// ---- keys, focus and the stage ----

void qxDragRotation_OnTargetKeyPress(BaseObject* self, Atom event, MethodEnv* env)
{
    Atom me = self->toAtom();
    int32_t code = so::intOf(rt::getProperty(env, event, "KeyCode"), -1);
    double step = ctl::fieldNumber(env, self, "m_nKeyboardIncrement");
    if (code == kLeft || code == kUp)
        rt::setProperty(env, me, "Value", rt::num(env, ctl::controlValue(env, self) - step));
    else if (code == kRight || code == kDown)
        rt::setProperty(env, me, "Value", rt::num(env, ctl::controlValue(env, self) + step));
    rt::callMethod(env, me, "UpdateVariableValue");
    for (const char* what : { "NotifySelected", "NotifyValueChanged", "NotifyFocus" })
        notifyAccessibility(env, self, what);
}

void qxDragRotation_OnTargetFocusIn(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    notifyAccessibility(env, self, "NotifyFocus");
}

String* qxDragRotation_GetAccValue(BaseObject* self, MethodEnv* env)
{
    return rt::newText(env, rt::textOf(env, rt::num(env, ctl::controlValue(env, self))));
}

// Coming onto the stage: the bound variable places the dial; without one, the start rotation when
// the limits lie wholly on one side of 0, else 0.
void qxDragRotation_OnTargetAddedToStage(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (present(ctl::boundVariable(env, self))) {
        rt::callMethod(env, me, "UpdateValueToMatchLinkedVariable");
        return;
    }
    bool oneSided
        = ctl::fieldNumber(env, self, "m_nMinRotation") > 0 || ctl::fieldNumber(env, self, "m_nMaxRotation") < 0;
    rt::callMethod(
        env, me, "RotateTarget", { rt::num(env, oneSided ? ctl::fieldNumber(env, self, "m_nStartRotation") : 0) });
}

void qxDragRotation_OnTargetRemovedFromStage(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    rt::callMethod(env, ctl::controlTarget(env, self), "HandleReleaseOutside", { nullObjectAtom });
}

void qxDragRotation_OnTargetSlideJump(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    rt::callMethod(env, ctl::controlTarget(env, self), "HandleReleaseOutside", { nullObjectAtom });
}

void qxDragRotation_ResetPosition(BaseObject* self, MethodEnv* env)
{
    so::setInt(env, self, "m_nCurrentRotation", 0);
    rt::callMethod(env, self->toAtom(), "UpdateValueToMatchLinkedVariable");
}

// ---- resume data and the end ----

String* qxDragRotation_GetResumeData(BaseObject* self, MethodEnv* env)
{
    return rt::textOrNull(env,
        rt::callMethod(env, dialChunks(env), "Base10toN",
            { rt::Ai(env, so::intField(env, self, "m_nCurrentRotation")), rt::Ai(env, 2) }));
}

// The current rotation from the first two digits; the matrix follows at the next turn.
String* qxDragRotation_SetResumeData(BaseObject* self, String* text, MethodEnv* env)
{
    std::u16string all = text ? rt::textOf(env, stringAtom(text)) : u"";
    std::u16string digits = all.substr(0, std::min<size_t>(2, all.size()));
    so::setInt(env, self, "m_nCurrentRotation",
        atomToInt32(rt::callMethod(env, dialChunks(env), "BaseNto10", { rt::textAtom(env, digits) })));
    return rt::newText(env, all.size() > 2 ? all.substr(2) : u"");
}

void qxDragRotation_Destroy(BaseObject* self, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "RemoveListener");
    Atom owner = ctl::controlTarget(env, self);
    ctl::controlUnlisten(env, self, owner, "addedToStage", "OnTargetAddedToStage");
    ctl::controlUnlisten(env, self, ctl::boundVariable(env, self), ctl::kVariableChangedEvent, "OnVariableChanged");
    ctl::controlUnlisten(env, self, owner, "removedFromStage", "OnTargetRemovedFromStage");
    if (present(owner))
        ctl::controlUnlisten(
            env, self, rt::getProperty(env, owner, "SlideOwner"), "onbeforeslidejump", "OnTargetSlideJump");
    ctl::controlUnlisten(env, self, owner, "focusIn", "OnTargetFocusIn");
    ctl::controlUnlisten(env, self, owner, "onkeypress", "OnTargetKeyPress");
}

} // namespace mvmplus::courseplayer::compiled
