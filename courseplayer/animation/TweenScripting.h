#pragma once

// What the compiled bodies of the tween side share: the course's records read into the engine's
// records, the animated object reached through its public names, and the native state a script
// object keeps under a token in its slot.

#include "courseplayer/animation/ActionClock.h"
#include "courseplayer/animation/AnimationRoles.h"
#include "courseplayer/animation/NativeAnimationStates.h"
#include "courseplayer/animation/tweens/TweenBasedAnimation.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/model/DataReading.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/ColorMatrixFilter.h"
#include "generated/api/ApiLibrary/Ids/ColorTransform.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/courseplayer/animation/Ids/qxAnimationEvent.h"
#include "generated/courseplayer/animation/Ids/qxBezierSegment.h"
#include "generated/courseplayer/animation/Ids/qxColorMatrixFilter.h"
#include "generated/courseplayer/animation/Ids/qxColorTransform.h"
#include "generated/courseplayer/animation/Ids/qxCubicBezierSegment.h"
#include "generated/courseplayer/animation/Ids/qxLineSegment.h"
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
#include "generated/courseplayer/animation/Ids/qxMotionPath.h"
#include "generated/courseplayer/animation/Ids/qxObjectAnimation.h"
#include "generated/courseplayer/animation/Ids/qxQuadraticBezierSegment.h"
#include "generated/courseplayer/animation/Ids/qxRotationPoint.h"
#include "generated/courseplayer/animation/Ids/qxSegment.h"
#include "generated/courseplayer/animation/Ids/qxSlideTweenAnimation.h"
#include "generated/courseplayer/animation/Ids/qxStageObjectReader.h"
#include "generated/courseplayer/animation/Ids/qxTextAnimation.h"
#include "generated/courseplayer/animation/Ids/qxTweenBasedAnimation.h"
#include "generated/courseplayer/animation/Ids/qxTweenEvent.h"
#include "generated/courseplayer/animation/Scripts.h"
#include "generated/courseplayer/animation/Slots/qxBezierSegment.h"
#include "generated/courseplayer/animation/Slots/qxCubicBezierSegment.h"
#include "generated/courseplayer/animation/Slots/qxLineSegment.h"
#include "generated/courseplayer/animation/Slots/qxMotionPath.h"
#include "generated/courseplayer/animation/Slots/qxObjectAnimation.h"
#include "generated/courseplayer/animation/Slots/qxRotationPoint.h"
#include "generated/courseplayer/animation/Slots/qxSegment.h"
#include "generated/courseplayer/animation/Slots/qxSlideTweenAnimation.h"
#include "generated/courseplayer/animation/Slots/qxTweenBasedAnimation.h"
#include "generated/courseplayer/animation/qxBezierSegment.h"
#include "generated/courseplayer/animation/qxCubicBezierSegment.h"
#include "generated/courseplayer/animation/qxLineSegment.h"
#include "generated/courseplayer/animation/qxMotionPath.h"
#include "generated/courseplayer/animation/qxObjectAnimation.h"
#include "generated/courseplayer/animation/qxQuadraticBezierSegment.h"
#include "generated/courseplayer/animation/qxRotationPoint.h"
#include "generated/courseplayer/animation/qxSegment.h"
#include "generated/courseplayer/animation/qxSlideTweenAnimation.h"
#include "generated/courseplayer/animation/qxStageObjectReader.h"
#include "generated/courseplayer/animation/qxTweenBasedAnimation.h"
#include "generated/courseplayer/model/Ids/qdPoint.h"
#include "generated/courseplayer/model/Ids/qdSegmentTransform.h"
#include "generated/courseplayer/model/Ids/qdTweenMatrix.h"
#include "generated/courseplayer/model/Ids/qdVarPoint.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/library/ScriptSupport.h"
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>

namespace mvmplus::courseplayer::compiled::tweenscript {

namespace kit = tapestry::kit;
namespace anim = tapestry::animation;
namespace P = mvmplus::api::Member;
using kit::storeAtom;
using kit::storeObject;
using tapestry::EventDispatcherObject;

inline constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

Atom makePoint(MethodEnv* env, double x, double y);

// A number of the animated object: a property of a class the engine can name (its override
// answers), and one that only a room above declares (the stage objects' figures), by public name.
template <class L, bool Writable>
double numberOf(MethodEnv* env, const mvmplus::PropertyRef<L, true, Writable>& property, Atom object)
{
    return kit::toNumber(kit::get(env, property, object));
}
double aboveNumber(MethodEnv* env, Atom object, const char* name);

// Runs engine code, turning the engine's faults into the script errors they stand for.
template <typename Body> auto runEngine(MethodEnv* env, Body body) -> decltype(body())
{
    try {
        return body();
    } catch (const anim::AnimationFault& fault) {
        env->toplevel()->throwTypeError(fault.id == 1010 ? kErrorUndefinedTermAccess : kErrorNullObjectAccess);
        throw; // not reached: the script error unwinds past this frame
    }
}

// ---- the course's records read into the engine's ----

// A field of a course record, or of a plain object a host or a test makes in its place, through the
// record class's slot (kit::fieldOf; TAPESTRY_SLOT names the field): as an expression (none for
// null or undefined), an integer, a flag or a text (empty for null or undefined).
anim::Expression expressionOf(MethodEnv* env, Atom value);
template <class S, class T>
anim::Expression recordExpression(MethodEnv* env, Atom record, T S::*field, const char* name)
{
    return expressionOf(env, kit::fieldOf(env, record, field, name));
}
template <class S, class T> int32_t recordInteger(MethodEnv* env, Atom record, T S::*field, const char* name)
{
    return anim::numberToInt32(kit::toNumber(kit::fieldOf(env, record, field, name)));
}
template <class S, class T> bool recordFlag(MethodEnv* env, Atom record, T S::*field, const char* name)
{
    return atomToBoolean(kit::fieldOf(env, record, field, name));
}
template <class S, class T> std::u16string recordText(MethodEnv* env, Atom record, T S::*field, const char* name)
{
    Atom value = kit::fieldOf(env, record, field, name);
    return kit::isNothing(value) ? std::u16string() : kit::textOf(env, value);
}
// Whether the record has the field at all: a record of the class always has it, another object
// when it has the property.
template <class S, class T> bool recordHas(MethodEnv* env, Atom record, T S::*, const char* name)
{
    return kit::isA(env, record, classOfSlots(static_cast<const S*>(nullptr)))
        || kit::hasDynamicProperty(env, record, name);
}

// The items of a list of the data read one by one (TypeError 1009 for an item that is null);
// nothing for no list.
template <typename Item, typename Read> std::optional<std::vector<Item>> listOf(MethodEnv* env, Atom list, Read read)
{
    if (kit::isNothing(list))
        return std::nullopt;
    std::vector<Item> out;
    uint32_t count = kit::lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i) {
        Atom item = kit::itemOf(env, list, i);
        if (kit::isNothing(item))
            throw anim::AnimationFault { 1009 };
        out.push_back(read(item));
    }
    return out;
}

anim::PointData pointData(MethodEnv* env, Atom data);

void readTiming(MethodEnv* env, Atom data, anim::TweenTiming& out);

anim::SegmentData segmentData(MethodEnv* env, Atom record);
// The type and the end anchor of a segment record.
std::u16string segmentType(MethodEnv* env, Atom record);
Atom segmentEndAnchor(MethodEnv* env, Atom record);

std::optional<anim::ScalarTweenData> scalarData(MethodEnv* env, Atom data);

// The records of the property tweens, one kind each (the data of a present element).
anim::PositionTweenData positionData(MethodEnv* env, Atom position);

anim::ScaleTweenData scaleData(MethodEnv* env, Atom scale);

anim::MatrixTweenData matrixData(MethodEnv* env, Atom matrix);

anim::SkewTweenData skewData(MethodEnv* env, Atom skew);

anim::ColorTweenData colorData(MethodEnv* env, Atom c);

anim::MaskTweenData maskData(MethodEnv* env, Atom mask);

// One tween entry, with the mask tween's record beside it (the mask object is made from it).
anim::TweenEntryData entryData(MethodEnv* env, Atom entry, Atom* maskRecord);

// ---- the engine's values as script objects ----

// The qxColorTransform of a colour tween's effect at one time.
Atom colorTransformOf(MethodEnv* env, const anim::ColorEffect& e);

// The qxColorMatrixFilter of a colour tween's saturation at one time.
Atom colorMatrixOf(MethodEnv* env, const anim::SaturationEffect& e);

Atom matrixAtomOf(MethodEnv* env, const anim::PlaneMatrix& m);

// The figures of a Point, a Rectangle and a Matrix, or of plain objects made alike.
anim::Point pointFigures(MethodEnv* env, Atom p);
anim::Rect rectFigures(MethodEnv* env, Atom r);
anim::PlaneMatrix matrixFigures(MethodEnv* env, Atom m);

// ---- masks ----

// The mask class of a kind of the sixteen; 0 for another name.
uint32_t maskClassNumber(std::u16string_view kind);

// The mask object of a kind for the object and the mask tween's record; null for a kind without one.
Atom makeMaskObject(MethodEnv* env, Atom target, std::u16string_view kind, Atom record);

// The object's animation mask applied and drawn at the progress (nothing drawn without a mask
// object), the text of a vector shape following it.
void drawMaskOn(MethodEnv* env, Atom target, Atom mask, double progress);

// The mask object of a script qxTweenMask, made on its first use; null for a kind without one.
Atom maskObjectOf(MethodEnv* env, Atom maskTween);

// ---- the animated object through its public names ----

// A letter's or word's script qxTextAnimation as the object animation drives it, by its public
// names (a subclass's overrides are reached).
class ScriptTextPiece final : public anim::TextPieceAnimation {
public:
    ScriptTextPiece(MethodEnv** env, Atom animation)
        : m_env(env)
        , m_animation(animation)
    {
    }
    void setAnimation(Atom animation) { m_animation = animation; }
    void pieceStartPos(anim::Point p) override;
    void pieceUpdate(int32_t time, int32_t duration, bool reverse) override;
    void piecePosition(int32_t time, int32_t duration, bool reverse) override;
    bool pieceFullMask() override
    {
        return atomToBoolean(kit::get(*m_env, Member::qxTextAnimation_FullMask, m_animation));
    }
    void pieceVisible(bool visible) override;

private:
    MethodEnv** m_env;
    Atom m_animation;
};

class ScriptObjectStage final : public anim::StageObjectHost {
public:
    ScriptObjectStage(MethodEnv* env, Atom target)
        : env(env)
        , target(target)
    {
    }

    double propertyNumber(std::u16string_view name) override;
    std::optional<double> variableValue(std::u16string_view name) override;
    double rotateXPos() override { return aboveNumber(env, target, "RotateXPos"); }
    double rotateYPos() override { return aboveNumber(env, target, "RotateYPos"); }
    double scaleX() override { return numberOf(env, P::DisplayObject_scaleX, target); }
    double scaleY() override { return numberOf(env, P::DisplayObject_scaleY, target); }
    double width() override { return numberOf(env, P::DisplayObject_width, target); }
    double height() override { return numberOf(env, P::DisplayObject_height, target); }
    std::optional<anim::Rect> boundingRect() override;
    double parentGlobalRotation() override { return aboveNumber(env, target, "ParentGlobalRotation"); }

    anim::Point rawPosition() override;
    void setRotation(double r) override;
    void setScale(double sx, double sy) override;
    void wrapForTransform() override;
    std::optional<anim::PlaneMatrix> dragRotationMatrix() override;
    anim::Rect ownBounds() override;
    void setSkew(int32_t x, int32_t y) override;
    bool hasTransformWrapper() override;
    void setWrapperMatrix(const anim::PlaneMatrix& m) override;
    anim::PlaneMatrix transformMatrix() override;
    void setTransformMatrix(const anim::PlaneMatrix& m) override;
    void offsetCenter(double x, double y) override;
    // A mask tween handed in by script that none of the entries holds draws itself, through its
    // own DrawMaskAtTime (on its own target).
    bool drawMaskAtTime(anim::MaskTween& tween, int32_t time, bool reverse) override;
    void drawMask(anim::MaskTween& tween, double progress) override;
    void removeAnimationMask() override { kit::callAbove(env, target, "RemoveAnimationMask"); }
    void applyColorTransform(const anim::ColorEffect& e) override;
    void removeColorTransforms() override;
    void applyColorMatrix(const anim::SaturationEffect& e) override;
    void removeColorMatrixes() override;
    void setAlpha(double a) override { kit::set(env, P::DisplayObject_alpha, target, kit::num(env, a)); }

    // What an object animation asks of its stage object. Operations the object's class does not
    // have yet (the vector shape's text pieces come with its text) are left out.
    double initRotation() override { return aboveNumber(env, target, "InitRotation"); }
    double currentRotation() override { return aboveNumber(env, stageObjectNow(), "Rotation"); }
    bool isVectorShape() override;
    double parentGlobalInitRotation() override;
    bool drawn() override;
    void redraw() override { callOnIfAny(shape(), "Redraw"); }
    void returnTextsToTextSprite(bool letters) override;
    void hideNonTextGraphics() override { callOnIfAny(shape(), "HideNonTextGraphics"); }
    void repositionTextLayer() override { callOnIfAny(shape(), "RepositionTextLayer"); }
    void checkForOnOffScreen() override { callOnIfAny(stageObjectNow(), "CheckForOnOffScreen"); }
    void addActionAnimation() override;
    void removeActionAnimation() override;
    void setShapeAlpha(double percent) override;
    void trace(const std::string& text) override { tapestry::triggers::trace(env, kit::u(text.c_str())); }

    // The letters or the words of a vector shape's text, each moved through a stage of its own; the
    // list is handed to `keepSprites` so that the collector sees the sprites while they move.
    std::vector<TextPiece> textPieces(bool letters) override;
    // The letters' or words' script text animations, each over the entries of the animation's data
    // (`animationData`), kept in a Vector handed to `keepTextAnimations` before they are made.
    bool makeTextAnimations(
        bool letters, bool textOnly, bool keepTextWithShape, std::vector<anim::TextPieceAnimation*>& out) override;
    // The script text animations as the object animation's field holds them now (a subclass may
    // have made or changed the list itself), each piece the text object of its animation.
    bool currentTextAnimations(std::vector<anim::TextPieceAnimation*>& out) override;
    // The shape's figures the text pieces' offsets use, as they are when the pieces are made.
    const anim::TextOwner* textOwner() override;
    void takeTextFromTextSprite(size_t i) override { pieceCall("TakeTextFromTextSprite", i); }
    void returnTextToTextSprite(size_t i) override { pieceCall("ReturnTextToTextSprite", i); }
    void repositionAnimationMask(size_t i) override;
    // The pieces shown or hidden as the animation left them.
    void showPieces();
    void pieceCall(const char* name, size_t i);

    bool has(const char* name) { return hasOn(target, name); }
    bool hasOn(Atom object, const char* name);
    void callOnIfAny(Atom object, const char* name);
    // The object animation's vector shape and stage object as its fields hold them now (undefined
    // while not followed: the target itself).
    Atom shape() const;
    Atom stageObjectNow() const;
    // Who takes the colour effects itself (a vector shape for its parts, a text piece): nothing for
    // the platform's own effects on the target.
    Atom colourTaker(const char* name);
    bool isSlide() override;

    anim::Rect rectOf(Atom r) { return rectFigures(env, r); }
    anim::PlaneMatrix matrixOf(Atom m) { return matrixFigures(env, m); }
    Atom matrixAtom(const anim::PlaneMatrix& m) { return matrixAtomOf(env, m); }

    // The mask object of a mask tween: the one its script mask tween keeps, made on the first draw;
    // nothing for a kind without a mask.
    Atom maskFor(const anim::MaskTween& tween);
    // The entries' mask tweens beside their script objects, which the animation's entry list holds.
    struct MaskRecord {
        const anim::MaskTween* tween;
        Atom maskTween;
    };
    MethodEnv* env;
    Atom target;
    Atom vectorShape = undefinedAtom, stageObject = undefinedAtom;
    Atom animation = nullObjectAtom;
    // A vector shape takes an object animation's colour effects itself, for its parts.
    bool shapeColours = false;
    std::vector<MaskRecord> masks;
    // The last mask tween a properties record handed in that none of the entries holds (the
    // animation's field keeps the script object alive).
    MaskRecord handedMask { nullptr, nullObjectAtom };
    // The text pieces of an object animation by letter or by word.
    std::function<void(Atom)> keepSprites;
    std::vector<Atom> pieceSprites;
    std::vector<std::unique_ptr<ScriptObjectStage>> pieceStages;
    std::vector<std::unique_ptr<anim::TextAnimation::Piece>> pieceData;
    // The object animation's data, and where its script text animations are kept.
    Atom animationData = nullObjectAtom;
    std::function<void(Atom)> keepTextAnimations;
    std::function<Atom()> textAnimationList;
    std::vector<std::unique_ptr<ScriptTextPiece>> scriptPieces;
    anim::TextOwner ownerFigures;
};

class ScriptPushTarget final : public anim::SlideTweenAnimation::PushTarget {
public:
    // `object` is read at every call (the slide's own target as its stage holds it now).
    ScriptPushTarget(MethodEnv** env, const Atom* object)
        : env(env)
        , object(object)
    {
    }
    double x() override { return numberOf(*env, P::DisplayObject_x, *object); }
    double y() override { return numberOf(*env, P::DisplayObject_y, *object); }
    double width() override { return numberOf(*env, P::DisplayObject_width, *object); }
    double height() override { return numberOf(*env, P::DisplayObject_height, *object); }
    void setX(double v) override { kit::set(*env, P::DisplayObject_x, *object, kit::num(*env, v)); }
    void setY(double v) override { kit::set(*env, P::DisplayObject_y, *object, kit::num(*env, v)); }

private:
    MethodEnv** env;
    const Atom* object;
};

// The course's animation record, with the mask record of each entry beside it.
anim::AnimationData animationData(MethodEnv* env, Atom value);

// The mask tweens of an animation's entry list, for its draws.
void noteEntryMasks(ScriptObjectStage& stage, Atom entries);

// ---- what the script objects keep on the native side ----

// Native state kept for a script object: made by its constructor, dropped by its Destroy or, when
// it is collected without one, with the token object its slot refers to.
struct NativeState {
    virtual ~NativeState() = default;
    // While the engine runs a call on the state (whose listeners may Destroy the script object),
    // dropping it waits until the call has returned.
    int inUse = 0;
    bool dropPending = false;
    // What the engine let go of during a call (entries replaced from script) kept until the
    // outermost call has returned: the call may still hold parts of them.
    std::vector<std::shared_ptr<void>> retired;
};

struct TweenState;

// The steps of an animation's updates taken through the script object's method table: where its
// class (a subclass in script) overrides a step, the engine calls that override; the library's own
// classes leave every step to the engine. The properties record, points and colour effects cross
// in both directions; a colour effect the script only passes through keeps the engine's own form
// (the script's colour transform does not carry the brightness as the engine holds it).
class ScriptSteps final : public anim::TweenSteps {
public:
    explicit ScriptSteps(TweenState& state)
        : m_state(state)
    {
    }
    // The script object whose method table is used (set once the engine's animation exists).
    void attach(Atom self, anim::TweenBasedAnimation& animation);
    bool updateTarget(int32_t time, int32_t duration, bool reverse) override;
    bool targetPropertiesAtTime(
        int32_t time, int32_t duration, bool reverse, anim::TweenAnimationProperties& out) override;
    bool updateTargetFromProperties(anim::TweenAnimationProperties& props, int32_t time, bool reverse) override;
    bool offsetCurPosition(anim::Point& p) override;
    bool updateAlpha(double alpha) override;
    bool updateColorTransforms(const std::optional<std::vector<anim::ColorEffect>>& list) override;
    bool updateColorTransform(const anim::ColorEffect& effect) override;
    bool removeColorTransforms() override;
    bool updateColorMatrixes(const std::optional<std::vector<anim::SaturationEffect>>& list) override;
    bool updateColorMatrix(const anim::SaturationEffect& effect) override;
    bool removeColorMatrixes() override;
    bool createTextAnimations() override;
    bool syncTextAnimations(double now, bool& done) override;
    bool updateOffset() override;
    bool offsetPoint(anim::Point& p) override;

private:
    bool takes(uint32_t dispatchId);
    bool overrides(uint32_t bit);
    // Calls the override of the step (a method, or the getter of a property), the start position
    // crossing to the script field before and back after.
    template <class L, uint32_t Min, uint32_t Max, class... Arguments>
    Atom callOverride(const mvmplus::MethodRef<L, Min, Max>& step, Arguments... arguments);
    template <class L, bool Writable> Atom readOverride(const mvmplus::PropertyRef<L, true, Writable>& step);
    template <class Call> Atom aroundStartPos(Call call);
    TweenState& m_state;
    Atom m_self = nullObjectAtom;
    bool m_known = false;
    uint32_t m_overridden = 0;
};

// What a tween-based animation keeps: the object it moves and the engine's animation.
struct TweenState : NativeState {
    TweenState(MethodEnv* env, Atom target)
        : stage(env, target)
        , steps(*this)
    {
    }
    virtual anim::TweenBasedAnimation* tweens() = 0;
    // Brings what the engine reads of the object up to date before a step called from script.
    virtual void prepare() { }
    // Copies the engine's state into the script fields that mirror it (after every step and call,
    // and before every call into a script override).
    virtual void fieldsFromEngine(EventDispatcherObject*, MethodEnv*) { }
    // Gives the engine what script wrote to those fields since they were last exchanged (before
    // every step and call, and after every call into a script override); the first exchange gives
    // it every field.
    virtual void fieldsToEngine(EventDispatcherObject*, MethodEnv*) { }
    // True while a field the engine's own offset step reads holds null (the step raises 1009).
    virtual bool offsetFieldMissing() const { return false; }
    ScriptObjectStage stage;
    ScriptSteps steps;
    // The script object (null until its steps are attached).
    Atom owner = nullObjectAtom;
    // The engine's colour effects behind the script objects made for them, so that an effect the
    // script hands back unchanged keeps its engine form.
    std::unordered_map<const BaseObject*, anim::ColorEffect> passedTransforms;
    std::unordered_map<const BaseObject*, anim::SaturationEffect> passedMatrixes;
    // The Point last exchanged through the script field m_ptStartPos and its value.
    const BaseObject* startPosPoint = nullptr;
    anim::Point startPosValue;
    // The base's start rotation and keep-text flag as last exchanged (none yet: the first exchange
    // gives the engine the fields).
    std::optional<double> startRotationCopied;
    std::optional<bool> keepTextCopied;
};

// Whether a number field still holds what was last exchanged (NaN as NaN).
bool sameFieldNumber(double field, double copied);

// The script field m_ptStartPos and the engine's start position kept in step: a Point the script
// put in the field (or moved) reaches the engine before a step, and the position a step applied
// reaches the field after it, as a new Point. The base's other fields and those of each kind
// (`fieldsToEngine`, `fieldsFromEngine`) are exchanged with it.
void startPosToEngine(EventDispatcherObject* self, MethodEnv* env, TweenState& state);
void startPosFromEngine(EventDispatcherObject* self, MethodEnv* env, TweenState& state);
// The engine plays the entry list the field m_arrTweens holds now (TypeError 1034 for an item that
// is no qxTweenEvent); the entries it let go of are kept until the running call returns.
void entriesToEngine(EventDispatcherObject* self, MethodEnv* env, TweenState& state);

// Runs `body` (a step of the engine) with the start position exchanged before and after.
template <typename Body>
auto withStartPos(EventDispatcherObject* self, MethodEnv* env, TweenState& state, Body body) -> decltype(body())
{
    startPosToEngine(self, env, state);
    if constexpr (std::is_void_v<decltype(body())>) {
        body();
        startPosFromEngine(self, env, state);
    } else {
        auto result = body();
        startPosFromEngine(self, env, state);
        return result;
    }
}

// The properties record of the engine as a script qxTweenAnimationProperties, and back (TypeError
// 1009 for null).
Atom propertiesAtom(MethodEnv* env, TweenState& state, const anim::TweenAnimationProperties& props);
anim::TweenAnimationProperties propertiesOf(MethodEnv* env, TweenState& state, Atom record);
// A script Vector of colour transforms or colour matrices in the engine's form (nothing for null),
// one effect alone, and the engine's effects as script objects.
std::optional<std::vector<anim::ColorEffect>> colorTransformsOf(MethodEnv* env, TweenState& state, Atom list);
std::optional<std::vector<anim::SaturationEffect>> colorMatrixesOf(MethodEnv* env, TweenState& state, Atom list);
anim::ColorEffect engineColorTransform(MethodEnv* env, TweenState& state, Atom effect);
anim::SaturationEffect engineColorMatrix(MethodEnv* env, TweenState& state, Atom effect);
Atom passedColorTransform(MethodEnv* env, TweenState& state, const anim::ColorEffect& effect);
Atom passedColorMatrix(MethodEnv* env, TweenState& state, const anim::SaturationEffect& effect);
BaseObject* passedColorTransforms(
    MethodEnv* env, TweenState& state, const std::optional<std::vector<anim::ColorEffect>>& list);
BaseObject* passedColorMatrixes(
    MethodEnv* env, TweenState& state, const std::optional<std::vector<anim::SaturationEffect>>& list);
// The engine's mask tween of a script qxTweenMask (null for another value).
anim::MaskTween* maskTweenEngineOf(MethodEnv* env, Atom maskTween);

struct SlideTweenState final : TweenState {
    SlideTweenState(MethodEnv* env, Atom target, std::optional<anim::Point> offset, Atom push)
        : TweenState(env, target)
        , pushTarget(push)
        , self(&stage.env, &stage.target)
        , pushed(&stage.env, &pushTarget)
        , animation(&stage, offset, kit::isNothing(push) ? nullptr : &pushed, &self)
    {
    }
    anim::TweenBasedAnimation* tweens() override { return &animation; }
    Atom pushTarget; // kept alive by the field m_oPushTarget
    ScriptPushTarget self, pushed;
    anim::SlideTweenAnimation animation;
    anim::AnimationData data;
};

struct ObjectAnimationState final : TweenState {
    using TweenState::TweenState;
    anim::TweenBasedAnimation* tweens() override { return animation.get(); }
    void fieldsFromEngine(EventDispatcherObject* self, MethodEnv* env) override;
    void fieldsToEngine(EventDispatcherObject* self, MethodEnv* env) override;
    std::unique_ptr<anim::ObjectAnimation> animation;
    // What the constructor put in the field m_oVectorShape (the stage object or null): the stage
    // follows the field once a subclass changes it.
    Atom constructedShape = nullObjectAtom;
    // The fields as last exchanged with the engine (`valid` false: none yet).
    struct Copied {
        bool valid = false;
        const String* id = nullptr;
        const String* animateBy = nullptr;
        double percentDelay = 0;
        int32_t triggerTime = 0, startTime = 0, duration = 0, currentTime = 0, pauseTime = 0;
        bool paused = false, reverse = false, timelineAnimating = false, timelineAnimation = false;
        bool hideTextAtStart = false, hideTextAtEnd = false, returnTextAtEnd = false, animateShapeWithText = false;
        bool animating = false;
        // The engine's id and animate-by texts at that exchange.
        std::u16string idText, animateByText;
    } copied;
};

// What a segment keeps: the object its data is read against and the engine's segment, which a
// motion path it is added to shares.
struct SegmentState final : NativeState {
    SegmentState(MethodEnv* env, Atom target)
        : stage(env, target)
    {
    }
    ScriptObjectStage stage;
    std::shared_ptr<anim::Segment> segment;
};

// The segment of a plain qxSegment: no length and no point anywhere.
class BaseSegment final : public anim::Segment {
public:
    BaseSegment()
        : Segment(nullptr, { u"", anim::PointData::plain(0, 0), {}, {}, anim::PointData::plain(0, 0) })
    {
    }
    std::optional<anim::Point> pointAtPosition(double) override { return std::nullopt; }
    double length() const override { return 0; }
};

// What a property tween keeps: the object its data is read against and the engine's tween of its
// kind (for the base class a tween of timing only).
struct PropertyTweenState final : NativeState {
    PropertyTweenState(MethodEnv* env, Atom target)
        : stage(env, target)
    {
    }
    ScriptObjectStage stage;
    std::shared_ptr<anim::Tween> tween;
};

// What a tween entry keeps: the engine's entry, which the animation holding it shares, and its
// mask tween's record.
struct TweenEventState final : NativeState {
    TweenEventState(MethodEnv* env, Atom target)
        : stage(env, target)
    {
    }
    ScriptObjectStage stage;
    std::shared_ptr<anim::TweenEvent> event;
    Atom maskRecord = nullObjectAtom;
};

// A script qxTweenEvent over an entry an animation has built: `record` is the entry's data.
Atom wrapTweenEvent(MethodEnv* env, Atom target, Atom record, double initRotation,
    std::shared_ptr<anim::TweenEvent> event, Atom maskRecord);
// The engine entry of a script qxTweenEvent; nothing for another value.
TweenEventState* tweenEventState(MethodEnv* env, Atom value);

struct MotionPathState final : NativeState {
    MotionPathState(MethodEnv* env, Atom target)
        : stage(env, target)
    {
    }
    ScriptObjectStage stage;
    std::unique_ptr<anim::MotionPath> path;
};

// The states by the token that stands for each in its script object's slot. Never destroyed: a
// collector tearing down late may still finalize tokens.
std::unordered_map<const BaseObject*, std::unique_ptr<NativeState>>& nativeStates();

// A plain collected object with no fields of its own (the Object class lays out its dynamic table
// after the native part); its death drops the state kept under it.
class NativeStateToken final : public BaseObject {
public:
    using BaseObject::BaseObject;
    ~NativeStateToken() override { nativeStates().erase(this); }
};

// The token atom the state is now kept under.
Atom keepState(MethodEnv* env, std::unique_ptr<NativeState> state);

template <typename State> State* stateOf(Atom token)
{
    if (!atomIsObject(token))
        return nullptr;
    auto found = nativeStates().find(atomObject(token));
    return found == nativeStates().end() ? nullptr : dynamic_cast<State*>(found->second.get());
}

void dropState(Atom token);

// Holds the state under a token for one call of the engine; a drop asked for meanwhile happens at
// its end. The token stays alive on the stack meanwhile.
class StateInUse {
public:
    explicit StateInUse(Atom token)
        : m_token(token)
    {
        if (NativeState* state = stateOf<NativeState>(token))
            ++state->inUse;
    }
    ~StateInUse()
    {
        NativeState* state = stateOf<NativeState>(m_token);
        if (!state || --state->inUse > 0)
            return;
        state->retired.clear();
        if (state->dropPending)
            dropState(m_token);
    }
    StateInUse(const StateInUse&) = delete;
    StateInUse& operator=(const StateInUse&) = delete;

private:
    Atom m_token;
};

SlideTweenState* slideTweenState(Atom token);
ObjectAnimationState* objectAnimationState(Atom token);

// The base's own slots, from its methods and from the subclass's alike.
qxTweenBasedAnimationInstanceSlots* baseFields(EventDispatcherObject* self, MethodEnv* env);

qxSlideTweenAnimationInstanceSlots* slideFields(EventDispatcherObject* self, MethodEnv* env);

qxMotionPathInstanceSlots* pathFields(EventDispatcherObject* self, MethodEnv* env);

qxSegmentInstanceSlots* segmentFields(BaseObject* self, MethodEnv* env);

// The engine's segment of a script segment, ready for a call at this env.
anim::Segment* segmentEngine(BaseObject* self, MethodEnv* env);

Atom pointAtom(MethodEnv* env, const std::optional<anim::Point>& p);

tapestry::PointObject* pointObject(MethodEnv* env, const std::optional<anim::Point>& p);

int32_t clockNow(MethodEnv* env);

std::optional<anim::Point> pointOf(MethodEnv* env, tapestry::PointObject* p);

// A Vector of the course class `number` holding one made item per effect, or null for none.
template <typename Effect, typename Make>
BaseObject* effectVector(MethodEnv* env, uint32_t number, const std::optional<std::vector<Effect>>& effects, Make make)
{
    if (!effects)
        return nullptr;
    MethodFrame frame(env->core(), env);
    TypedVectorObject* list = tapestry::model::newVector(
        &frame, kit::courseClass(env, number)->toAtom(), static_cast<uint32_t>(effects->size()));
    for (size_t i = 0; i < effects->size(); ++i)
        list->setAt(static_cast<uint32_t>(i), make(env, (*effects)[i]));
    return list;
}

} // namespace mvmplus::courseplayer::compiled::tweenscript
