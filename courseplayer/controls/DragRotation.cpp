// qxDragRotation: a stage object turned about a pivot by the pointer or the arrow keys, its
// rotation mapped onto a value with a step, clamped to its limits, and kept in step with a bound
// course variable both ways. Data whose mapping has no finite result (start and end value equal,
// or no end value) leaves the object where it is; an increment of 0 (what the data gives for a
// missing one) means a continuous value, as NaN does.

#include "courseplayer/controls/DragControls.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Transform.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/courseplayer/controls/Ids/qxDragRotation.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/Slots/qxDragRotation.h"
#include "generated/courseplayer/controls/qxDragRotation.h"
#include "generated/courseplayer/engine/Ids/qxAcc.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxSpriteBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdDragRotationProperties.h"
#include "generated/courseplayer/model/Slots/qdDragRotationProperties.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxKeyActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/MatrixClass.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace so = tapestry::stageobjects;
namespace ctl = tapestry::controls;
using so::present;

// A change between two samples larger than this, in degrees, is taken as the angle passing from
// 180 to -180 or back, and not as a real turn.
constexpr int32_t kFullTurnThreshold = 200;
constexpr int32_t kFullTurn = 360;

// Key codes of the arrows. Left and up step backwards, right and down step forwards.
enum ArrowKey : int32_t { kLeft = 37, kUp = 38, kRight = 39, kDown = 40 };

// The course record's members (the record of the control's kind, or an object made alike).
using DialRecord = qdDragRotationPropertiesInstanceSlots;
// NaN stands for a member that gives no number. InitData replaces it for the start value alone, so
// a missing end value reaches the guards in the setter as a NaN range.
template <class T> double dialNumber(MethodEnv* env, Atom data, T DialRecord::*field, const char* name)
{
    return so::numberOf(kit::fieldIfAny(env, data, field, name), NAN);
}
qxDragRotationInstanceSlots* dialFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxDragRotationInstanceSlots>(env, self);
}
// The dial's handler, bound once.
Atom dialHandler(MethodEnv* env, BaseObject* self, const auto& method)
{
    // Adding and removing a listener both get the handler from here, through m_oHandlers, so the
    // one removed is the one that was added.
    return ctl::controlHandler(env, self, &dialFields(env, self)->m_oHandlers, method);
}

Atom newMatrix(MethodEnv* env) { return kit::construct(env, api::Type::Matrix); }
// This helper and the next two add their step after those already in the matrix, so the order of
// the calls is the order in which a point goes through them.
void matrixTranslate(MethodEnv* env, Atom m, double x, double y)
{
    kit::call(env, api::Member::Matrix_translate, m, kit::num(env, x), kit::num(env, y));
}
void matrixScale(MethodEnv* env, Atom m, double x, double y)
{
    kit::call(env, api::Member::Matrix_scale, m, kit::num(env, x), kit::num(env, y));
}
void matrixRotate(MethodEnv* env, Atom m, double radians)
{
    kit::call(env, api::Member::Matrix_rotate, m, kit::num(env, radians));
}

// The target's accessibility implementation told `what` about child 0, when it has one.
void notifyAccessibility(MethodEnv* env, BaseObject* self, const auto& what)
{
    Atom acc = kit::get(env, Member::qxStageObject_AccImpl, dialFields(env, self)->m_oTarget);
    if (present(acc))
        kit::call(env, what, acc, kit::Ai(env, 0));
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
    kit::storeCoerced(self, &dialFields(env, self)->m_oTarget, owner);
    kit::storeCoerced(self, &dialFields(env, self)->m_dataDragRotation, data);
    // Has to run before m_strBindTo is read below, and before an event can reach a handler that
    // uses the limits.
    kit::call(env, Member::qxDragRotation_InitData, me);
    kit::call(env, Member::qxDragRotation_InitAccessibility, me);
    // Added with or without a variable, because an unbound dial also has a rotation to take up
    // when it comes onto the stage.
    ctl::controlListen(env, owner, "addedToStage", dialHandler(env, self, Member::qxDragRotation_OnTargetAddedToStage));
    std::u16string bindTo = so::textOf(env, kit::A(dialFields(env, self)->m_strBindTo));
    if (!bindTo.empty() && present(owner)) {
        Atom found = kit::call(env, Member::qxObjectSprite_GetVariable, owner, kit::textAtom(env, bindTo), trueAtom);
        // Only a variable that was found is kept and listened to. Its absence is what later sends
        // OnTargetAddedToStage to the default rotation.
        if (present(found)) {
            kit::storeCoerced(self, &dialFields(env, self)->m_oVariable, found);
            ctl::controlListen(env, found, ctl::kVariableChangedEvent,
                dialHandler(env, self, Member::qxDragRotation_OnVariableChanged));
            ctl::controlListen(env, owner, "removedFromStage",
                dialHandler(env, self, Member::qxDragRotation_OnTargetRemovedFromStage));
        }
    }
    if (present(owner))
        ctl::controlListen(env, kit::get(env, Member::qxStageObject_SlideOwner, owner), "onbeforeslidejump",
            dialHandler(env, self, Member::qxDragRotation_OnTargetSlideJump));
}

void qxDragRotation_InitData(BaseObject* self, MethodEnv* env)
{
    // Derives all limits and step sizes once from the course data. The value mapping, the snapping
    // and the keys rely on the fields set here.
    Atom data = dialFields(env, self)->m_dataDragRotation;
    double start = dialNumber(env, data, TAPESTRY_SLOT(DialRecord, startvalue));
    if (std::isnan(start))
        start = 0;
    double end = dialNumber(env, data, TAPESTRY_SLOT(DialRecord, endvalue));
    dialFields(env, self)->m_nStartValue = start;
    dialFields(env, self)->m_nEndValue = end;
    // Ordered limits for clamping the value; the direction stays in the signed range. Start 100
    // and end 0 give limits 0 and 100 and a range of -100.
    dialFields(env, self)->m_nMinValue = ctl::scriptMin(start, end);
    dialFields(env, self)->m_nMaxValue = ctl::scriptMax(start, end);
    double range = end - start;
    dialFields(env, self)->m_nVarRange = range;

    double startRotation = dialNumber(env, data, TAPESTRY_SLOT(DialRecord, startrotation));
    double endRotation = dialNumber(env, data, TAPESTRY_SLOT(DialRecord, endrotation));
    dialFields(env, self)->m_nStartRotation = startRotation;
    dialFields(env, self)->m_nEndRotation = endRotation;
    double minRotation = ctl::scriptMin(startRotation, endRotation);
    double maxRotation = ctl::scriptMax(startRotation, endRotation);
    // The total turn is a whole number of degrees with its sign: 0 to 270.6 gives 270, and 90 to
    // -90 gives -180.
    int32_t total = doubleToInt32(endRotation - startRotation);
    dialFields(env, self)->m_nTotalRotation = total;

    dialFields(env, self)->m_nRotateXPos = dialNumber(env, data, TAPESTRY_SLOT(DialRecord, rotatexpos));
    dialFields(env, self)->m_nRotateYPos = dialNumber(env, data, TAPESTRY_SLOT(DialRecord, rotateypos));
    kit::storeString(self, &dialFields(env, self)->m_strBindTo,
        kit::newText(env, so::textOf(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(DialRecord, bindto)))));
    dialFields(env, self)->m_bLiveUpdating
        = so::boolOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(DialRecord, liveupdating)));
    bool snap = so::boolOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(DialRecord, snap)));
    dialFields(env, self)->m_bSnap = snap;

    double increment = dialNumber(env, data, TAPESTRY_SLOT(DialRecord, increment));
    dialFields(env, self)->m_nIncrement = increment;
    // With a falling range the key step is negated, so that for a positive increment the right and
    // down arrows still lead towards the end value. From 100 down to 0 with an increment of 10,
    // the step is -10.
    dialFields(env, self)->m_nKeyboardIncrement = range < 0 ? -increment : increment;
    // One step of the value in degrees: an increment of 10 over a range of 100 and a turn of 270
    // gives 27. The sign of the range is dropped here and that of the turn put back below, so a
    // turn of -180 gives -18.
    double interval = std::fabs(increment * total / range);
    if (total < 0)
        interval = -interval;
    dialFields(env, self)->m_nSnapInterval = interval;
    // Snapping trims the limits to a whole number of steps.
    if (snap && ctl::isStep(interval)) {
        // The cut is made at the end side, as the steps count from the start rotation. For a turn
        // of 270 and an interval of 108, two whole steps fit and the maximum becomes the minimum
        // plus 216. For a turn of -270 the start is the maximum, and the minimum becomes the
        // maximum less 216.
        if (total >= 0)
            maxRotation = minRotation + std::floor(total / interval) * interval;
        else
            minRotation = maxRotation + std::floor(total / interval) * interval;
    }
    // These hold the trimmed limits, whereas m_nEndRotation keeps the end as the data gave it.
    dialFields(env, self)->m_nMinRotation = minRotation;
    dialFields(env, self)->m_nMaxRotation = maxRotation;
}

void qxDragRotation_InitAccessibility(BaseObject* self, MethodEnv* env)
{
    // Makes the dial usable from the keyboard. These two listeners are added for bound and unbound
    // dials alike, and Destroy takes them off.
    Atom owner = dialFields(env, self)->m_oTarget;
    ctl::controlListen(env, owner, "focusIn", dialHandler(env, self, Member::qxDragRotation_OnTargetFocusIn));
    ctl::controlListen(env, owner, "onkeypress", dialHandler(env, self, Member::qxDragRotation_OnTargetKeyPress), true);
}

// The dial keeps no copy of the matrix it applies.
tapestry::MatrixObject* qxDragRotation_TransformMatrix_get(BaseObject*, MethodEnv*) { return nullptr; }

double qxDragRotation_CurrentRotation_get(BaseObject* self, MethodEnv* env)
{
    return dialFields(env, self)->m_nCurrentRotation;
}

// ---- the value ----

double qxDragRotation_Value_get(BaseObject* self, MethodEnv* env)
{
    // Maps the turn from the start rotation linearly onto the value. With values 0 to 100 and a
    // turn from 0 to 270, a rotation of 135 gives 50. AdjustValue then steps and limits it.
    double start = dialFields(env, self)->m_nStartValue;
    double mapped = start
        + (dialFields(env, self)->m_nCurrentRotation - dialFields(env, self)->m_nStartRotation)
            / dialFields(env, self)->m_nTotalRotation * dialFields(env, self)->m_nVarRange;
    return kit::toNumber(kit::call(env, Member::qxDragRotation_AdjustValue, self->toAtom(), kit::num(env, mapped)));
}

void qxDragRotation_Value_set(BaseObject* self, double value, MethodEnv* env)
{
    double range = dialFields(env, self)->m_nVarRange;
    // A range of 0 would be divided by below; it leaves the dial as it is.
    if (!ctl::isStep(range))
        return;
    // The inverse of the getter: with values 0 to 100 and a turn from 0 to 270, 50 becomes 135
    // degrees.
    double rotation = (value - dialFields(env, self)->m_nStartValue) / range * dialFields(env, self)->m_nTotalRotation
        + dialFields(env, self)->m_nStartRotation;
    // Keeps the rotation inside the trimmed limits: 120 on that same dial would mean 324 degrees
    // and is cut to 270.
    rotation = ctl::scriptMax(
        dialFields(env, self)->m_nMinRotation, ctl::scriptMin(dialFields(env, self)->m_nMaxRotation, rotation));
    // Missing rotations in the data can still make the result NaN, and then the dial is not
    // turned.
    if (!std::isfinite(rotation))
        return;
    kit::call(env, Member::qxDragRotation_RotateTarget, self->toAtom(), kit::num(env, rotation));
}

double qxDragRotation_AdjustValue(BaseObject* self, double value, MethodEnv* env)
{
    // The start value is passed beside the ordered limits, so values that fall from start to end
    // are handled as well.
    return ctl::adjustToStep(value, dialFields(env, self)->m_nStartValue, dialFields(env, self)->m_nIncrement,
        dialFields(env, self)->m_nMinValue, dialFields(env, self)->m_nMaxValue);
}

double qxDragRotation_AdjustRotation(BaseObject* self, double rotation, MethodEnv* env)
{
    double start = dialFields(env, self)->m_nStartRotation;
    double interval = dialFields(env, self)->m_nSnapInterval;
    // Steps are counted from the start rotation, not from 0. With a start of 0 and an interval of
    // 27, a rotation of 100 is 3.7 steps, rounds to 4 and becomes 108.
    if ((dialFields(env, self)->m_bSnap != 0) && ctl::isStep(interval))
        rotation = start + ctl::roundHalfUp((rotation - start) / interval) * interval;
    // Clamping comes after snapping. When snapping is on, the limits already lie on whole steps,
    // so clamping does not take the dial off a step.
    return ctl::scriptMax(
        dialFields(env, self)->m_nMinRotation, ctl::scriptMin(dialFields(env, self)->m_nMaxRotation, rotation));
}

void qxDragRotation_RotateTarget(BaseObject* self, double rotation, MethodEnv* env)
{
    // The value setter, the pointer and the arrival on the stage all turn the dial through here,
    // so this test covers each of them.
    if (!std::isfinite(rotation))
        return;
    // The dial keeps whole degrees: 82.5 becomes 83.
    int32_t whole = doubleToInt32(ctl::roundHalfUp(rotation));
    // The same whole degree means no new matrix, which spares the work during small pointer moves.
    if (whole == dialFields(env, self)->m_nCurrentRotation)
        return;
    // Must be stored before the call, since UpdateTargetMatrix reads the rotation from this field.
    dialFields(env, self)->m_nCurrentRotation = whole;
    kit::call(env, Member::qxDragRotation_UpdateTargetMatrix, self->toAtom());
}

// The dial's turn about its pivot, on top of the target's own rotation, scale and position; the
// target's own properties keep their values.
void qxDragRotation_UpdateTargetMatrix(BaseObject* self, MethodEnv* env)
{
    Atom owner = dialFields(env, self)->m_oTarget;
    if (!present(owner))
        return;
    double rx = kit::toNumber(kit::get(env, Member::qxSprite_RotateXPos, dialFields(env, self)->m_oTarget)),
           ry = kit::toNumber(kit::get(env, Member::qxSprite_RotateYPos, dialFields(env, self)->m_oTarget));
    double sx = kit::toNumber(kit::get(env, Member::qxSpriteBase_scaleX, dialFields(env, self)->m_oTarget)),
           sy = kit::toNumber(kit::get(env, Member::qxSpriteBase_scaleY, dialFields(env, self)->m_oTarget));
    double rotation = kit::toNumber(kit::get(env, Member::qxSpriteBase_rotation, dialFields(env, self)->m_oTarget));
    // Brings the pivot into the object's space before its scale and rotation, as both are applied
    // again further down. Scale and the rotation beyond InitRotation are taken out about the
    // rotation centre. With the centre at (50, 50), a scale of 2 and no extra rotation, a pivot at
    // (90, 50) becomes (70, 50).
    Atom undo = newMatrix(env);
    matrixTranslate(env, undo, -rx, -ry);
    matrixScale(env, undo, 1 / sx, 1 / sy);
    matrixRotate(env, undo,
        -(rotation - kit::toNumber(kit::get(env, Member::qxStageObject_InitRotation, dialFields(env, self)->m_oTarget)))
            * ctl::kDegreeMultiplier);
    matrixTranslate(env, undo, rx, ry);
    Atom pivot = kit::call(env, api::Member::Matrix_transformPoint, undo,
        ctl::newPoint(env, dialFields(env, self)->m_nRotateXPos, dialFields(env, self)->m_nRotateYPos));
    double qx = kit::toNumber(kit::fieldOf(env, pivot, TAPESTRY_SLOT(api::PointInstanceSlots, x))),
           qy = kit::toNumber(kit::fieldOf(env, pivot, TAPESTRY_SLOT(api::PointInstanceSlots, y)));
    // The turn about the pivot comes first, then the target's own rotation, scale and position.
    // Another order would carry the pivot away from its spot on the object. The matrix is built
    // anew from the properties each time, so repeated turns do not add up.
    Atom m = newMatrix(env);
    matrixTranslate(env, m, -qx, -qy);
    matrixRotate(env, m, dialFields(env, self)->m_nCurrentRotation * ctl::kDegreeMultiplier);
    matrixTranslate(env, m, qx, qy);
    matrixRotate(env, m, rotation * ctl::kDegreeMultiplier);
    matrixScale(env, m, sx, sy);
    matrixTranslate(env, m, kit::toNumber(kit::get(env, Member::qxSpriteBase_x, dialFields(env, self)->m_oTarget)),
        kit::toNumber(kit::get(env, Member::qxSpriteBase_y, dialFields(env, self)->m_oTarget)));
    // Assigned to the display transform directly, not through the target's rotation property,
    // which this method reads as the base for the next turn.
    kit::set(env, api::Member::Transform_matrix, kit::get(env, api::Member::DisplayObject_transform, owner), m);
}

// ---- the pointer ----

// Degrees from -180 to 180 of the pointer about the pivot, 0 pointing right, clockwise on screen.
int32_t qxDragRotation_GetRotationFromMousePoint(BaseObject* self, tapestry::PointObject* point, MethodEnv* env)
{
    // Without a point the angle counts as 0.
    if (!point)
        return 0;
    // The pivot is taken to the stage first, because the point is in stage coordinates.
    Atom pivot = kit::call(env, api::Member::DisplayObject_localToGlobal, dialFields(env, self)->m_oTarget,
        ctl::newPoint(env, dialFields(env, self)->m_nRotateXPos, dialFields(env, self)->m_nRotateYPos));
    double dx = kit::toNumber(kit::fieldOf(env, point->toAtom(), TAPESTRY_SLOT(api::PointInstanceSlots, x)))
        - kit::toNumber(kit::fieldOf(env, pivot, TAPESTRY_SLOT(api::PointInstanceSlots, x)));
    double dy = kit::toNumber(kit::fieldOf(env, point->toAtom(), TAPESTRY_SLOT(api::PointInstanceSlots, y)))
        - kit::toNumber(kit::fieldOf(env, pivot, TAPESTRY_SLOT(api::PointInstanceSlots, y)));
    // Stage y grows downwards, so a pointer straight below the pivot, with dx 0 and dy 10, gives
    // 90. On the left side the result jumps between 180 and -180, which UpdateTargetRotation has
    // to even out.
    return doubleToInt32(ctl::roundHalfUp(std::atan2(dy, dx) / ctl::kDegreeMultiplier));
}

void qxDragRotation_StartDrag(BaseObject* self, tapestry::PointObject* point, MethodEnv* env)
{
    Atom me = self->toAtom();
    // The sum starts from the rotation shown, and the pointer's angle is only noted. Just the
    // changes that follow are applied, so the dial does not jump to the pointer at the press.
    dialFields(env, self)->m_nAccumulatedRotation = dialFields(env, self)->m_nCurrentRotation;
    dialFields(env, self)->m_nPreviousPureRotation
        = atomToInt32(kit::call(env, Member::qxDragRotation_GetRotationFromMousePoint, me, kit::A(point)));
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, dialFields(env, self)->m_oTarget);
    // Kept for RemoveListener, which may run after the target has left the stage.
    kit::storeCoerced(self, &dialFields(env, self)->m_oTargetStage, present(stage) ? stage : nullObjectAtom);
    // Listening on the stage lets the drag go on when the pointer is no longer over the object.
    if (present(stage))
        ctl::controlListen(env, stage, "mouseMove", dialHandler(env, self, Member::qxDragRotation_OnTargetMouseMove));
}

void qxDragRotation_OnTargetMouseMove(BaseObject* self, tapestry::MouseEventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    // Uses the event's stage coordinates, which GetRotationFromMousePoint expects.
    Atom at = ctl::newPoint(env, kit::toNumber(kit::get(env, api::Member::MouseEvent_stageX, event->toAtom())),
        kit::toNumber(kit::get(env, api::Member::MouseEvent_stageY, event->toAtom())));
    kit::call(env, Member::qxDragRotation_UpdateTargetRotation, self->toAtom(), at, falseAtom);
    // Asked for after the turn, so the new rotation is drawn without waiting for the next frame.
    kit::call(env, api::Member::MouseEvent_updateAfterEvent, event->toAtom());
}

// The pointer's turn since the last sample (a jump past 200 degrees is the short way round) is
// added up over whole turns, and the dial shows that sum snapped and kept within its limits.
void qxDragRotation_UpdateTargetRotation(BaseObject* self, tapestry::PointObject* point, bool force, MethodEnv* env)
{
    Atom me = self->toAtom();
    int32_t angle = atomToInt32(kit::call(env, Member::qxDragRotation_GetRotationFromMousePoint, me, kit::A(point)));
    // From 170 to -175 the plain difference is -345; adding 360 gives the real turn of 15.
    int32_t change = angle - dialFields(env, self)->m_nPreviousPureRotation;
    if (change > kFullTurnThreshold)
        change -= kFullTurn;
    else if (change < -kFullTurnThreshold)
        change += kFullTurn;
    // This sum is neither snapped nor limited. If the limit is 270 and the pointer has gone on to
    // 300, it has to come back by 30 before the dial leaves its limit. Without snapping this also
    // lets small moves add up until they reach a step.
    int32_t accumulated = dialFields(env, self)->m_nAccumulatedRotation + change;
    dialFields(env, self)->m_nAccumulatedRotation = accumulated;
    double adjusted
        = kit::toNumber(kit::call(env, Member::qxDragRotation_AdjustRotation, me, kit::num(env, accumulated)));
    // A result that is not finite leaves the dial alone, though the sum and the last angle are
    // still updated.
    if (std::isfinite(adjusted))
        kit::call(env, Member::qxDragRotation_RotateTarget, me, kit::num(env, std::trunc(adjusted)));
    // Comes after the turn, because the value written is read from the rotation now shown.
    // StopDrag forces it, so the final value is written even without live updating.
    if ((dialFields(env, self)->m_bLiveUpdating != 0) || force)
        kit::call(env, Member::qxDragRotation_UpdateVariableValue, me);
    // The pointer's plain angle is kept, not the snapped one; the next change is measured from it.
    dialFields(env, self)->m_nPreviousPureRotation = angle;
}

void qxDragRotation_StopDrag(BaseObject* self, tapestry::PointObject* point, MethodEnv* env)
{
    Atom me = self->toAtom();
    // No more moves are handled once the release begins. The last point is then applied with a
    // forced write, and the drag end is announced after the variable has its final value. Without
    // a point the dial stays where the last move left it.
    kit::call(env, Member::qxDragRotation_RemoveListener, me);
    if (point)
        kit::call(env, Member::qxDragRotation_UpdateTargetRotation, me, point->toAtom(), trueAtom);
    ctl::dispatchDragEnd(env, dialFields(env, self)->m_oTarget);
}

void qxDragRotation_RemoveListener(BaseObject* self, MethodEnv* env)
{
    // Uses the stage kept at the press, not the one the target is on now.
    ctl::controlUnlisten(env, dialFields(env, self)->m_oTargetStage, "mouseMove",
        dialHandler(env, self, Member::qxDragRotation_OnTargetMouseMove));
}

// ---- the bound variable ----

void qxDragRotation_UpdateVariableValue(BaseObject* self, MethodEnv* env)
{
    // The value written comes from the getter, so it is stepped and limited. The dial's own change
    // handler goes along with the write, since the dial listens to this variable too.
    Atom bound = dialFields(env, self)->m_oVariable;
    if (present(bound))
        ctl::writeBoundVariable(env, bound,
            kit::num(env, kit::toNumber(kit::get(env, Member::qxDragRotation_Value, self->toAtom()))),
            dialHandler(env, self, Member::qxDragRotation_OnVariableChanged));
}

void qxDragRotation_UpdateValueToMatchLinkedVariable(BaseObject* self, MethodEnv* env)
{
    Atom bound = dialFields(env, self)->m_oVariable;
    // Off the stage nothing is done; OnTargetAddedToStage calls this again when the target
    // arrives.
    if (!present(bound) || !present(kit::get(env, api::Member::DisplayObject_stage, dialFields(env, self)->m_oTarget)))
        return;
    Atom me = self->toAtom();
    Atom held = kit::get(env, Member::qxVariable_Value, bound);
    Atom adjusted = kit::call(env, Member::qxDragRotation_AdjustValue, me, kit::num(env, kit::toNumber(held)));
    // The dial has to be turned before any write back, which reads the value from its rotation. If
    // the variable holds 140 and the limits are 0 and 100, the dial goes to 100 and the variable
    // is corrected to 100.
    kit::set(env, Member::qxDragRotation_Value, me, adjusted);
    // Loose equality lets a text holding the same number pass, so the variable is not rewritten
    // just to change its type.
    if (!kit::looseEquals(env, held, adjusted))
        kit::call(env, Member::qxDragRotation_UpdateVariableValue, me);
}

void qxDragRotation_OnVariableChanged(BaseObject* self, Atom, MethodEnv* env)
{
    kit::call(env, Member::qxDragRotation_UpdateValueToMatchLinkedVariable, self->toAtom());
}

// ---- keys, focus and the stage ----

void qxDragRotation_OnTargetKeyPress(BaseObject* self, Atom event, MethodEnv* env)
{
    Atom me = self->toAtom();
    // An event without a usable code counts as -1, which matches no arrow.
    int32_t code = so::intOf(kit::get(env, Member::qxKeyActionEvent_KeyCode, event), -1);
    double step = dialFields(env, self)->m_nKeyboardIncrement;
    // The step starts from the adjusted value, not from the raw rotation: at 50 with a step of 10,
    // left gives 40 and right gives 60. The setter limits the result, so a key pressed at the end
    // of the turn leaves the dial there.
    if (code == kLeft || code == kUp)
        kit::set(env, Member::qxDragRotation_Value, me,
            kit::num(env, kit::toNumber(kit::get(env, Member::qxDragRotation_Value, self->toAtom())) - step));
    else if (code == kRight || code == kDown)
        kit::set(env, Member::qxDragRotation_Value, me,
            kit::num(env, kit::toNumber(kit::get(env, Member::qxDragRotation_Value, self->toAtom())) + step));
    // Runs for every key that arrives here and whether or not live updating is on, because a key
    // press has no later release that would write the value.
    kit::call(env, Member::qxDragRotation_UpdateVariableValue, me);
    notifyAccessibility(env, self, Member::qxAcc_NotifySelected);
    notifyAccessibility(env, self, Member::qxAcc_NotifyValueChanged);
    notifyAccessibility(env, self, Member::qxAcc_NotifyFocus);
}

void qxDragRotation_OnTargetFocusIn(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    notifyAccessibility(env, self, Member::qxAcc_NotifyFocus);
}

String* qxDragRotation_GetAccValue(BaseObject* self, MethodEnv* env)
{
    // The same stepped value that the variable gets, as text.
    return kit::newText(env,
        kit::textOf(env, kit::num(env, kit::toNumber(kit::get(env, Member::qxDragRotation_Value, self->toAtom())))));
}

// Coming onto the stage: the bound variable places the dial; without one, the start rotation when
// the limits lie wholly on one side of 0, else 0.
void qxDragRotation_OnTargetAddedToStage(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom me = self->toAtom();
    // With a variable, its value alone decides the rotation, and the default below is not used.
    if (present(dialFields(env, self)->m_oVariable)) {
        kit::call(env, Member::qxDragRotation_UpdateValueToMatchLinkedVariable, me);
        return;
    }
    // Limits of 30 and 120 leave out 0, so the dial goes to its start rotation. Limits of -90 and
    // 90, or a limit of exactly 0, let it rest at 0.
    bool oneSided = dialFields(env, self)->m_nMinRotation > 0 || dialFields(env, self)->m_nMaxRotation < 0;
    kit::call(env, Member::qxDragRotation_RotateTarget, me,
        kit::num(env, oneSided ? dialFields(env, self)->m_nStartRotation : 0));
}

void qxDragRotation_OnTargetRemovedFromStage(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // Ends a drag that may be under way, as the target will not see the pointer's release once it
    // is off the stage.
    kit::call(env, Member::qxStageObject_HandleReleaseOutside, dialFields(env, self)->m_oTarget, nullObjectAtom);
}

void qxDragRotation_OnTargetSlideJump(BaseObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // The same release for a slide jump, which is listened for even when no variable is bound.
    kit::call(env, Member::qxStageObject_HandleReleaseOutside, dialFields(env, self)->m_oTarget, nullObjectAtom);
}

void qxDragRotation_ResetPosition(BaseObject* self, MethodEnv* env)
{
    // Clears the field alone; the matrix is rebuilt when the bound variable then turns the dial to
    // another degree. Without a variable, or off the stage, the picture stays as it is.
    dialFields(env, self)->m_nCurrentRotation = 0;
    kit::call(env, Member::qxDragRotation_UpdateValueToMatchLinkedVariable, self->toAtom());
}

// ---- resume data and the end ----

String* qxDragRotation_GetResumeData(BaseObject* self, MethodEnv* env)
{
    // The rotation is already a whole number of degrees, so saving it loses nothing to rounding.
    return kit::textOrNull(env,
        kit::callStatic(env, Member::qxChunk_static_Base10toN, kit::Ai(env, dialFields(env, self)->m_nCurrentRotation),
            kit::Ai(env, 2)));
}

// The current rotation from the first two digits; the matrix follows at the next turn.
String* qxDragRotation_SetResumeData(BaseObject* self, String* text, MethodEnv* env)
{
    std::u16string all = text ? kit::textOf(env, stringAtom(text)) : u"";
    // A text shorter than two characters is taken as it is, and a null text counts as empty.
    std::u16string digits = all.substr(0, std::min<size_t>(2, all.size()));
    dialFields(env, self)->m_nCurrentRotation
        = atomToInt32(kit::callStatic(env, Member::qxChunk_static_BaseNto10, kit::textAtom(env, digits)));
    // What follows the two characters goes back to the caller for the next reader, so the count
    // must match the width GetResumeData asks for.
    return kit::newText(env, all.size() > 2 ? all.substr(2) : u"");
}

void qxDragRotation_Destroy(BaseObject* self, MethodEnv* env)
{
    // A drag still running is cut off first, while the kept stage and the handlers are at hand;
    // then the listeners of the constructor and of InitAccessibility are taken off.
    kit::call(env, Member::qxDragRotation_RemoveListener, self->toAtom());
    Atom owner = dialFields(env, self)->m_oTarget;
    ctl::controlUnlisten(
        env, owner, "addedToStage", dialHandler(env, self, Member::qxDragRotation_OnTargetAddedToStage));
    ctl::controlUnlisten(env, dialFields(env, self)->m_oVariable, ctl::kVariableChangedEvent,
        dialHandler(env, self, Member::qxDragRotation_OnVariableChanged));
    ctl::controlUnlisten(
        env, owner, "removedFromStage", dialHandler(env, self, Member::qxDragRotation_OnTargetRemovedFromStage));
    // The slide owner is read from the target at this moment, so the listener can be taken off
    // only while there is a target that still has its slide.
    if (present(owner))
        ctl::controlUnlisten(env, kit::get(env, Member::qxStageObject_SlideOwner, owner), "onbeforeslidejump",
            dialHandler(env, self, Member::qxDragRotation_OnTargetSlideJump));
    ctl::controlUnlisten(env, owner, "focusIn", dialHandler(env, self, Member::qxDragRotation_OnTargetFocusIn));
    ctl::controlUnlisten(env, owner, "onkeypress", dialHandler(env, self, Member::qxDragRotation_OnTargetKeyPress));
}

} // namespace mvmplus::courseplayer::compiled
