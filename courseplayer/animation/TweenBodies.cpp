// The compiled bodies of the tween side: the value-expression reader and the tween-based
// animations. The course's records are read once, when they are handed in, into the plain C++
// engine (Tween.h, TweenBasedAnimation.h), which is kept on the native side under a token in the
// script object and released by Destroy; every step asks it for the state at a time and applies
// that state to the object through its public names.

#include "courseplayer/animation/TweenScripting.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/courseplayer/animation/Ids/qxTextAnimation.h"
#include "generated/courseplayer/animation/Ids/qxTween.h"
#include "generated/courseplayer/animation/Ids/qxTweenAlpha.h"
#include "generated/courseplayer/animation/Ids/qxTweenAnimationProperties.h"
#include "generated/courseplayer/animation/Ids/qxTweenColor.h"
#include "generated/courseplayer/animation/Ids/qxTweenEvent.h"
#include "generated/courseplayer/animation/Ids/qxTweenMask.h"
#include "generated/courseplayer/animation/Ids/qxTweenMatrix.h"
#include "generated/courseplayer/animation/Ids/qxTweenPosition.h"
#include "generated/courseplayer/animation/Ids/qxTweenRotation.h"
#include "generated/courseplayer/animation/Ids/qxTweenScale.h"
#include "generated/courseplayer/animation/Ids/qxTweenSkew.h"
#include "generated/courseplayer/model/Ids/qdAnimation.h"
#include "generated/courseplayer/model/Slots/qdAnimation.h"

namespace mvmplus::courseplayer::compiled {

using namespace tweenscript;

// Connects the script's tween and animation classes to the native engine. A constructor builds a
// native state around a stage for the target and stores its token in m_oTweensState; InitData then
// wraps the engine's entries as a script list, and adoptEntries hands that list back so overrides
// count. A step looks the state up by token, gives its stage the caller's env, holds a StateInUse
// and runs the engine inside runEngine. Script fields go to the engine before such a call and come
// back after it. Once Destroy has dropped the token, getters fall back on fields and steps raise a
// TypeError.
void script_qxTweens_init(Atom self, MethodEnv* env)
{
    // Keep a base class ahead of the classes that extend it when adding to this list:
    // qxTweenBasedAnimation, for one, comes before qxSlideTweenAnimation and qxObjectAnimation,
    // whose constructors run its constructor.
    builtin::defineClasses(self, env,
        { ClassNumber::qxStageObjectReader, ClassNumber::qxRotationPoint, ClassNumber::qxSegment,
            ClassNumber::qxLineSegment, ClassNumber::qxBezierSegment, ClassNumber::qxQuadraticBezierSegment,
            ClassNumber::qxCubicBezierSegment, ClassNumber::qxMotionPath, ClassNumber::qxTween,
            ClassNumber::qxTweenAlpha, ClassNumber::qxTweenRotation, ClassNumber::qxTweenScale,
            ClassNumber::qxTweenSkew, ClassNumber::qxTweenPosition, ClassNumber::qxTweenMatrix,
            ClassNumber::qxTweenColor, ClassNumber::qxTweenMask, ClassNumber::qxTweenEvent,
            ClassNumber::qxTweenAnimationProperties, ClassNumber::qxTweenBasedAnimation,
            ClassNumber::qxSlideTweenAnimation, ClassNumber::qxObjectAnimation, ClassNumber::qxTextAnimation });
}

// ---- qxStageObjectReader ----

void qxStageObjectReader_constructor(BaseObject* self, MethodEnv* env) { kit::constructBase(env, self, {}); }
// There are no class slots to fill here; the reader's two entry points are static and keep nothing
// between calls.
void qxStageObjectReader_classInit(ClassClosure*, MethodEnv*) { }

// Evaluates an expression against the target's current state; fallback goes along to the engine's
// reader. The stage lives for this one call, so no token or native state is left behind.
double qxStageObjectReader_static_GetValue(
    ClassClosure*, Atom target, String* expression, double fallback, MethodEnv* env)
{
    anim::Expression text;
    // A null expression leaves text default-constructed, so the engine receives that form instead
    // of units read from a null String.
    if (expression)
        text = kit::units(expression);
    // Without a target the engine gets a null stage, and the function returns before a
    // ScriptObjectStage is built over nothing.
    if (kit::isNothing(target))
        return runEngine(env, [&] { return anim::readValue(nullptr, text, fallback); });
    ScriptObjectStage stage(env, target);
    return runEngine(env, [&] { return anim::readValue(&stage, text, fallback); });
}

tapestry::PointObject* qxStageObjectReader_static_GetPoint(ClassClosure*, Atom target, Atom data, MethodEnv* env)
{
    // The stage is built even for a missing target, but the engine is then passed nullptr in its
    // place, the same convention as in GetValue.
    ScriptObjectStage stage(env, target);
    std::optional<anim::Point> p = runEngine(env, [&] {
        anim::PointData point = pointData(env, data);
        return anim::readPoint(kit::isNothing(target) ? nullptr : &stage, point);
    });
    // An empty result becomes script null, so a caller can tell "no point" from a point at 0, 0.
    if (!p)
        return nullptr;
    return static_cast<tapestry::PointObject*>(atomObject(makePoint(env, p->x, p->y)));
}

namespace {

// The script entries standing for the engine's entries of an animation, in order, each over its
// record of the data and sharing the engine's entry.
Atom entryList(MethodEnv* env, Atom target, Atom data, anim::TweenBasedAnimation& animation, double initRotation)
{
    // Each call builds a new array and leaves the one in m_arrTweens alone; storing the result is
    // left to keepEntries.
    Atom list = kit::newArray(env);
    Atom records = kit::isNothing(data) ? nullObjectAtom
                                        : kit::fieldOf(env, data, TAPESTRY_SLOT(qdAnimationInstanceSlots, tweens));
    // The engine's list sets the length, and a record is paired with an entry by index alone: with
    // three entries, records 0, 1 and 2 are wrapped. This relies on the engine holding its entries
    // in the order of the records.
    auto& events = animation.tweens();
    for (size_t i = 0; i < events.size(); ++i) {
        Atom record = kit::itemOf(env, records, static_cast<uint32_t>(i));
        kit::push(env, list, wrapTweenEvent(env, target, record, initRotation, events[i], nullObjectAtom));
    }
    return list;
}

// Undefined and null are both stored as a null pointer, which is what the UpdateTarget methods
// test to find out that there is no entry list.
void keepEntries(EventDispatcherObject* self, MethodEnv* env, Atom list)
{
    storeObject(self, &baseFields(self, env)->m_arrTweens, kit::isNothing(list) ? nullptr : atomObject(list));
}

// The engine's entries of a script entry list (TypeError 1034 for an item that is no qxTweenEvent).
std::vector<std::shared_ptr<anim::TweenEvent>> entryEvents(MethodEnv* env, ArrayObject* list)
{
    std::vector<std::shared_ptr<anim::TweenEvent>> events;
    // A null list counts as empty, so the result is an empty vector and not an error.
    uint32_t count = list ? kit::lengthOf(env, list->toAtom()) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        TweenEventState* entry = tweenEventState(env, kit::itemOf(env, list->toAtom(), i));
        if (!entry)
            env->toplevel()->throwTypeError(kErrorTypeCoercionFailed, "the entry", "qxTweenEvent");
        // The shared pointer is copied, so the script entry and the engine work on one and the
        // same event, and a change made through either is seen by both.
        events.push_back(entry->event);
    }
    return events;
}

// The engine plays the entry list as InitData (a subclass's override included) left it.
void adoptEntries(EventDispatcherObject* self, MethodEnv* env, TweenState& state)
{
    // The engine takes its entries from the m_arrTweens field, so the list must be stored before
    // this is called. The masks are noted afterwards from the same field, with a null list passed
    // on as script null. The env is set before that because noteEntryMasks works through the
    // stage.
    entriesToEngine(self, env, state);
    ArrayObject* list = baseFields(self, env)->m_arrTweens;
    state.stage.env = env;
    noteEntryMasks(state.stage, list ? list->toAtom() : nullObjectAtom);
}

} // namespace

// ---- qxTweenBasedAnimation ----

void qxTweenBasedAnimation_classInit(ClassClosure* self, MethodEnv*)
{
    // Copied from the engine's constant, so script code and the engine convert angles with the
    // same factor.
    kit::classSlots<qxTweenBasedAnimationClassSlots>(self)->DEGREE_MULTIPLIER = anim::DEGREE_MULTIPLIER;
}

// Sets up the part shared by slide and object animations. It builds no native state:
// m_oTweensState stays null here, and the subclass constructors fill it after this one has run.
void qxTweenBasedAnimation_constructor(EventDispatcherObject* self, Atom target, MethodEnv* env)
{
    auto* f = baseFields(self, env);
    // The fields get their starting values before the base constructor runs, so whatever it calls
    // finds nulls and false in them.
    f->m_bAnimating = f->m_bKeepTextWithShape = f->m_bDestroyed = false;
    storeAtom(self, &f->m_oTarget, nullObjectAtom);
    storeObject(self, &f->m_arrTweens, nullptr);
    f->m_nStartRotation = 0;
    storeAtom(self, &f->m_oTweensState, nullObjectAtom);
    storeAtom(self, &f->m_oHandedMaskTween, nullObjectAtom);
    kit::constructBase(env, self, {});
    // A missing target is refused only after the base has been constructed, and before anything is
    // read from it.
    if (kit::isNothing(target))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    f = baseFields(self, env);
    storeAtom(self, &f->m_oTarget, target);
    // The start position is the target's position at construction. The subclass constructors run
    // after this, and the slide's replaces the point with 0, 0.
    Atom start = makePoint(env, aboveNumber(env, target, "RawXPos"), aboveNumber(env, target, "RawYPos"));
    storeObject(self, &baseFields(self, env)->m_ptStartPos, atomObject(start));
}

// Syncs in both directions before answering. The field goes to the engine first, because
// refreshing the field first would overwrite a position that a subclass wrote there. Without a
// state the field is returned as it stands.
tapestry::PointObject* qxTweenBasedAnimation_StartPos_get(EventDispatcherObject* self, MethodEnv* env)
{
    if (TweenState* state = stateOf<TweenState>(baseFields(self, env)->m_oTweensState)) {
        startPosToEngine(self, env, *state);
        startPosFromEngine(self, env, *state);
    }
    return baseFields(self, env)->m_ptStartPos;
}

// The field takes the given object itself, and the engine learns of it at once if there is a
// state. After Destroy only the field changes.
void qxTweenBasedAnimation_StartPos_set(EventDispatcherObject* self, tapestry::PointObject* value, MethodEnv* env)
{
    storeObject(self, &baseFields(self, env)->m_ptStartPos, value);
    if (TweenState* state = stateOf<TweenState>(baseFields(self, env)->m_oTweensState))
        startPosToEngine(self, env, *state);
}

bool qxTweenBasedAnimation_Animating_get(EventDispatcherObject* self, MethodEnv* env)
{
    return baseFields(self, env)->m_bAnimating;
}

// Releases the native side and cuts the link to the target. There is no check for an earlier call
// here; the subclass versions test m_bDestroyed before they come this far. m_arrTweens is left in
// place, so later steps are stopped by the missing state, not by a missing list.
void qxTweenBasedAnimation_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = baseFields(self, env);
    // The state is dropped while the field still holds its token; clearing the field first would
    // lose the key needed to release it.
    dropState(f->m_oTweensState);
    storeAtom(self, &f->m_oTweensState, nullObjectAtom);
    storeAtom(self, &f->m_oHandedMaskTween, nullObjectAtom);
    f->m_bDestroyed = true;
    storeAtom(self, &f->m_oTarget, nullObjectAtom);
}

// Applies the state at the given time, out of duration, to the target. It needs a live state, an
// engine animation and an entry list; if one of the three is missing, a TypeError is raised before
// the target is touched.
void qxTweenBasedAnimation_UpdateTarget(
    EventDispatcherObject* self, int32_t time, int32_t duration, bool reverse, MethodEnv* env)
{
    TweenState* state = stateOf<TweenState>(baseFields(self, env)->m_oTweensState);
    if (!state || !state->tweens() || !baseFields(self, env)->m_arrTweens)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess); // no entry list
    state->stage.env = env;
    // Applying a step runs script code through the target's public names, and that code can reach
    // Destroy on this same object. The state is therefore marked as in use until the call returns.
    StateInUse inUse(baseFields(self, env)->m_oTweensState);
    withStartPos(self, env, *state, [&] {
        // The qualified name switches off virtual dispatch: this is the base class's method, so a
        // subclass that calls it through super gets the base step even when the engine object is
        // of a derived type.
        runEngine(env, [&] { state->tweens()->anim::TweenBasedAnimation::updateTarget(time, duration, reverse); });
    });
}

// ---- qxSlideTweenAnimation ----

void qxSlideTweenAnimation_classInit(ClassClosure* self, MethodEnv* env)
{
    using S = qxSlideTweenAnimationClassSlots;
    // Pairs each class slot with its text through a pointer to member, so a new constant needs its
    // slot and one more pair here.
    const std::pair<String * S::*, const char*> texts[]
        = { { &S::PUSH_DIR_NONE, "none" }, { &S::PUSH_DIR_LEFT, "left" }, { &S::PUSH_DIR_RIGHT, "right" },
              { &S::PUSH_DIR_UP, "up" }, { &S::PUSH_DIR_DOWN, "down" } };
    for (const auto& [slot, text] : texts)
        kit::storeString(self, &(kit::classSlots<S>(self)->*slot), kit::newText(env, text));
}

// Builds the slide's state around the target, the offset and an optional push target. The entries
// come later, when AnimationData is assigned; until InitData has stored a list, UpdateTarget
// raises a TypeError.
void qxSlideTweenAnimation_constructor(
    EventDispatcherObject* self, Atom target, tapestry::PointObject* offset, Atom pushTarget, MethodEnv* env)
{
    auto* f = slideFields(self, env);
    storeAtom(self, &f->m_dataAnimation, nullObjectAtom);
    storeAtom(self, &f->m_oPushTarget, nullObjectAtom);
    // The base constructor stores the target and raises the error for a missing one, so the code
    // after this line can rely on having it.
    kit::constructBase(env, self, { target });
    // Overrides the start position that the base constructor has just read from the target.
    storeObject(self, &baseFields(self, env)->m_ptStartPos, atomObject(makePoint(env, 0, 0)));
    f = slideFields(self, env);
    storeObject(self, &f->m_ptOffset, offset);
    storeAtom(self, &slideFields(self, env)->m_oPushTarget, kit::isNothing(pushTarget) ? nullObjectAtom : pushTarget);
    auto state = std::make_unique<SlideTweenState>(
        env, target, pointOf(env, offset), kit::isNothing(pushTarget) ? nullObjectAtom : pushTarget);
    // The trace callback keeps a plain pointer to the stage. Moving the unique_ptr into keepState
    // further down leaves the state at the same address, so the pointer still fits. The callback
    // reads stage->env when it runs, which is why each entry point puts its own env there before
    // calling the engine.
    ScriptObjectStage* stage = &state->stage;
    state->animation.trace = [stage](const std::string& text) {
        tapestry::triggers::trace(stage->env, kit::u(text.c_str()) + kit::textOf(stage->env, stage->target));
    };
    // This has to come before the state is handed to keepState, since the local pointer is empty
    // after the move.
    state->steps.attach(self->toAtom(), state->animation);
    storeAtom(self, &baseFields(self, env)->m_oTweensState, keepState(env, std::move(state)));
}

Atom qxSlideTweenAnimation_AnimationData_get(EventDispatcherObject* self, MethodEnv* env)
{
    return slideFields(self, env)->m_dataAnimation;
}

// Loads the records into the engine, lets InitData build the script entries, then gives the
// resulting list to the engine. On a destroyed animation only the field is stored and nothing else
// happens.
void qxSlideTweenAnimation_AnimationData_set(EventDispatcherObject* self, Atom value, MethodEnv* env)
{
    storeAtom(self, &slideFields(self, env)->m_dataAnimation, kit::isNothing(value) ? nullObjectAtom : value);
    SlideTweenState* state = slideTweenState(baseFields(self, env)->m_oTweensState);
    if (!state)
        return;
    state->stage.env = env;
    // The records are read completely into a local before state->data is replaced, so an error
    // halfway through the reading leaves the engine's earlier data untouched.
    anim::AnimationData data = animationData(env, value);
    state->data = std::move(data);
    // The engine is given the address of the copy owned by the state, not of the local. InitData
    // hands over the same address later, so that copy has to last as long as the animation.
    runEngine(env, [&] { state->animation.setAnimationData(kit::isNothing(value) ? nullptr : &state->data); });
    // Called as a script member so that an override runs. The engine already has its data by now,
    // so an override that does not call the base version still finds it loaded.
    kit::callWithFrame(env, Member::qxSlideTweenAnimation_InitData, self->toAtom());
    // InitData may run script that destroys the animation, so the state is looked up again by
    // token before the entries are adopted.
    if ((state = slideTweenState(baseFields(self, env)->m_oTweensState)))
        adoptEntries(self, env, *state);
}

// Makes the engine build its entries from the stored data and wraps them for script. The wrappers
// share the engine's entries, so when this version runs alone the list and the engine already
// agree; adoptEntries matters when an override has changed the list.
void qxSlideTweenAnimation_InitData(EventDispatcherObject* self, MethodEnv* env)
{
    SlideTweenState* state = slideTweenState(baseFields(self, env)->m_oTweensState);
    if (!state)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    state->stage.env = env;
    Atom data = slideFields(self, env)->m_dataAnimation;
    runEngine(env, [&] { state->animation.setAnimationData(kit::isNothing(data) ? nullptr : &state->data); });
    // A slide passes 0 as the initial rotation, where qxObjectAnimation passes one read from its
    // stage. An array is stored even when there is no data, so m_arrTweens is not null after this
    // call.
    keepEntries(self, env, entryList(env, baseFields(self, env)->m_oTarget, data, state->animation, 0));
}

// Reads the script record at each call and not the engine's copy, so a later change to the record
// shows at once. Without data the answer is "none", the same text as PUSH_DIR_NONE.
String* qxSlideTweenAnimation_PushTransitionDirection_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom data = slideFields(self, env)->m_dataAnimation;
    if (kit::isNothing(data))
        return kit::newText(env, "none");
    return kit::newText(env, recordText(env, data, TAPESTRY_SLOT(qdAnimationInstanceSlots, pushdirection)));
}

// Follows the same order as the base version, but runs the slide's own updateTarget. It does not
// go through the base script method, so the checks for state and list are made here again.
void qxSlideTweenAnimation_UpdateTarget(
    EventDispatcherObject* self, int32_t time, int32_t duration, bool reverse, MethodEnv* env)
{
    SlideTweenState* state = slideTweenState(baseFields(self, env)->m_oTweensState);
    if (!state || !baseFields(self, env)->m_arrTweens)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess); // no entry list
    state->stage.env = env;
    StateInUse inUse(baseFields(self, env)->m_oTweensState);
    withStartPos(
        self, env, *state, [&] { runEngine(env, [&] { state->animation.updateTarget(time, duration, reverse); }); });
}

void qxSlideTweenAnimation_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    // A second call ends here. The flag itself is set by the base version called below, so that
    // call must stay for this test to work.
    if (baseFields(self, env)->m_bDestroyed)
        return;
    storeAtom(self, &slideFields(self, env)->m_dataAnimation, nullObjectAtom);
    storeAtom(self, &slideFields(self, env)->m_oPushTarget, nullObjectAtom);
    qxTweenBasedAnimation_Destroy(self, env);
}

// ---- qxObjectAnimation ----

namespace {

qxObjectAnimationInstanceSlots* objectFields(EventDispatcherObject* self, MethodEnv* env)
{
    // By class number: the engine's callbacks and the mirrored fields are reached from the base's
    // methods too.
    return kit::slots<qxObjectAnimationInstanceSlots>(env, self);
}

// The engine's object animation, ready for a call from script at this env (null without data).
anim::ObjectAnimation* objectEngine(EventDispatcherObject* self, MethodEnv* env)
{
    // Null comes back in two cases: the state is gone after Destroy, or the object was constructed
    // without data and its state holds no animation. Callers that can answer from the fields do so
    // then; the others go through requiredObjectEngine.
    ObjectAnimationState* state = objectAnimationState(baseFields(self, env)->m_oTweensState);
    if (!state)
        return nullptr;
    state->stage.env = env;
    anim::ObjectAnimation* animation = state->animation.get();
    if (animation)
        startPosToEngine(self, env, *state); // what a subclass wrote to the fields
    return animation;
}

// For calls that make no sense without an engine: after Destroy, or without data, the script sees
// a null object TypeError.
anim::ObjectAnimation& requiredObjectEngine(EventDispatcherObject* self, MethodEnv* env)
{
    anim::ObjectAnimation* animation = objectEngine(self, env);
    if (!animation)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    return *animation;
}

// Runs a call of the engine's object animation (the fields were given to it by objectEngine just
// before), the fields brought up to date after.
template <typename Body> auto objectCall(EventDispatcherObject* self, MethodEnv* env, Body body)
{
    // The state is used below without a null check, so call this only right after
    // requiredObjectEngine has succeeded for the same object. The branch on void exists because a
    // void result cannot be held in a variable while the fields are updated.
    ObjectAnimationState* state = objectAnimationState(baseFields(self, env)->m_oTweensState);
    if constexpr (std::is_void_v<decltype(body())>) {
        runEngine(env, body);
        startPosFromEngine(self, env, *state);
    } else {
        // The result is held back until the fields are current, so the caller sees both together.
        // If the body throws, the fields keep their earlier values.
        auto result = runEngine(env, body);
        startPosFromEngine(self, env, *state);
        return result;
    }
}

// After a call of the engine: the animating flag, and the text pieces shown or hidden as it left them.
void keepAnimating(EventDispatcherObject* self, MethodEnv* env, const anim::ObjectAnimation& animation)
{
    // The flag is taken from the animation passed in and not from the state, since the state may
    // have been released during the engine call; in that case the text pieces are left alone.
    baseFields(self, env)->m_bAnimating = animation.animating();
    if (ObjectAnimationState* state = objectAnimationState(baseFields(self, env)->m_oTweensState)) {
        state->stage.env = env;
        state->stage.showPieces();
    }
}

} // namespace

// What the engine's object animation read of its data, its clock and its flags, into the fields a
// subclass reads (a text only when it changed).
void tweenscript::ObjectAnimationState::fieldsFromEngine(EventDispatcherObject* self, MethodEnv* env)
{
    // A state made without data has no engine values to copy, so values written straight into the
    // fields survive this call.
    if (!animation)
        return;
    const anim::ObjectAnimation& a = *animation;
    auto* f = objectFields(self, env);
    // A text as a new String only when it changed (null stands for ""); a field and an engine text
    // both as last exchanged are not compared again.
    auto keepText
        = [&](String** field, const String* kept, const std::u16string& keptText, const std::u16string& value) {
              // The field is compared by pointer with the String of the last exchange, which shows
              // cheaply that nobody has replaced it. If the engine's text is also unchanged, no
              // characters need converting.
              if (copied.valid && *field == kept && value == keptText)
                  return;
              // With a null field and an engine text of "" nothing is stored; with a null field
              // and "word" a new String is. A field that already reads "word" keeps its String
              // object, so script sees no needless change of identity.
              if (*field ? kit::units(*field) != value : !value.empty())
                  kit::storeString(self, field, kit::newText(env, value));
          };
    keepText(&f->m_strId, copied.id, copied.idText, a.id());
    keepText(&objectFields(self, env)->m_strAnimateBy, copied.animateBy, copied.animateByText, a.animateBy());
    f = objectFields(self, env);
    f->m_nPercentDelay = a.percentDelay();
    f->m_nTriggerTime = a.triggerTime;
    f->m_nStartTime = a.startTime();
    f->m_nDuration = a.duration();
    f->m_nCurrentTime = a.currentTime();
    f->m_nPauseTime = a.pauseTime();
    f->m_bPaused = a.paused();
    f->m_bReverse = a.reverse();
    f->m_bTimelineAnimating = a.timelineAnimating;
    f->m_bTimelineAnimation = a.timelineAnimation;
    f->m_bHideTextAtStart = a.hideTextAtStart();
    f->m_bHideTextAtEnd = a.hideTextAtEnd();
    f->m_bReturnTextAtEnd = a.returnTextAtEnd();
    f->m_bAnimateShapeWithText = a.animateShapeWithText();
    baseFields(self, env)->m_bAnimating = a.animating();
    // Remembers what both sides now hold, so that fieldsToEngine can recognise a write. If the
    // engine leaves a current time of 40, field and copy are both 40 and the field is skipped next
    // time; a subclass that writes 0 makes them differ, and 0 goes in. The values are positional,
    // so their order must match the one at the end of fieldsToEngine.
    copied = { true, f->m_strId, f->m_strAnimateBy, a.percentDelay(), a.triggerTime, a.startTime(), a.duration(),
        a.currentTime(), a.pauseTime(), a.paused(), a.reverse(), a.timelineAnimating, a.timelineAnimation,
        a.hideTextAtStart(), a.hideTextAtEnd(), a.returnTextAtEnd(), a.animateShapeWithText(), a.animating(),
        copied.idText, copied.animateByText };
    // The two texts were carried over unchanged just above and are assigned only on a difference,
    // which saves copying the characters at every step.
    if (copied.idText != a.id())
        copied.idText = a.id();
    if (copied.animateByText != a.animateBy())
        copied.animateByText = a.animateBy();
}

// What a subclass wrote to those fields since they were last exchanged (all of them the first
// time), into the engine's object animation.
void tweenscript::ObjectAnimationState::fieldsToEngine(EventDispatcherObject* self, MethodEnv* env)
{
    // Moves only what script changed. Copying every field each time would also work against the
    // engine, because a value it had moved on by itself could be replaced with an older one from
    // the field.
    if (!animation)
        return;
    anim::ObjectAnimation& a = *animation;
    auto* f = objectFields(self, env);
    // The objects the stage calls: the vector shape once a subclass changed it (null: none), the
    // stage object as the field holds it.
    stage.vectorShape = f->m_oVectorShape == constructedShape ? undefinedAtom : f->m_oVectorShape;
    stage.stageObject = f->m_oStageObject;
    // Until the first exchange there is nothing to compare with, so every field goes over and the
    // engine begins with the values set by the constructor.
    const bool all = !copied.valid;
    auto text = [&](const String* field) { return field ? kit::units(const_cast<String*>(field)) : std::u16string(); };
    // This compares String pointers, not characters: another String with the same text counts as a
    // write and simply sets the same id again.
    if (all || f->m_strId != copied.id)
        a.setId(text(f->m_strId));
    if (all || f->m_strAnimateBy != copied.animateBy)
        a.setAnimateBy(text(f->m_strAnimateBy));
    // The engine's texts as they are now (the next copy compares against them).
    std::u16string idText = copied.idText, animateByText = copied.animateByText;
    if (idText != a.id())
        idText = a.id();
    if (animateByText != a.animateBy())
        animateByText = a.animateBy();
    if (all || !sameFieldNumber(f->m_nPercentDelay, copied.percentDelay))
        a.setPercentDelay(f->m_nPercentDelay);
    // Calls the setter when the field differs from the last exchanged value, or for every field
    // when all is set. The flags are passed as "!= 0" so that a slot value and a C++ bool compare
    // as equals.
    auto take = [all](auto field, auto kept, auto set) {
        if (all || field != kept)
            set(field);
    };
    take(f->m_nTriggerTime, copied.triggerTime, [&](int32_t v) { a.triggerTime = v; });
    take(f->m_nStartTime, copied.startTime, [&](int32_t v) { a.setStartTime(v); });
    take(f->m_nDuration, copied.duration, [&](int32_t v) { a.setDuration(v); });
    take(f->m_nCurrentTime, copied.currentTime, [&](int32_t v) { a.setCurrentTime(v); });
    take(f->m_nPauseTime, copied.pauseTime, [&](int32_t v) { a.setPauseTime(v); });
    take(f->m_bPaused != 0, copied.paused, [&](bool v) { a.setPaused(v); });
    take(f->m_bReverse != 0, copied.reverse, [&](bool v) { a.setReverse(v); });
    take(f->m_bTimelineAnimating != 0, copied.timelineAnimating, [&](bool v) { a.timelineAnimating = v; });
    take(f->m_bTimelineAnimation != 0, copied.timelineAnimation, [&](bool v) { a.timelineAnimation = v; });
    take(f->m_bHideTextAtStart != 0, copied.hideTextAtStart, [&](bool v) { a.setHideTextAtStart(v); });
    take(f->m_bHideTextAtEnd != 0, copied.hideTextAtEnd, [&](bool v) { a.setHideTextAtEnd(v); });
    take(f->m_bReturnTextAtEnd != 0, copied.returnTextAtEnd, [&](bool v) { a.setReturnTextAtEnd(v); });
    take(f->m_bAnimateShapeWithText != 0, copied.animateShapeWithText, [&](bool v) { a.setAnimateShapeWithText(v); });
    // This flag lives in the base class's slots, not in those of qxObjectAnimation, and so is
    // fetched separately.
    const bool animating = baseFields(self, env)->m_bAnimating != 0;
    take(animating, copied.animating, [&](bool v) { a.setAnimating(v); });
    // The copy is taken from the fields, as these are the values the next comparison is made
    // against. A new mirrored field has to be added here, in the copy made by fieldsFromEngine at
    // the same position, and in both transfer lists.
    copied = { true, f->m_strId, f->m_strAnimateBy, f->m_nPercentDelay, f->m_nTriggerTime, f->m_nStartTime,
        f->m_nDuration, f->m_nCurrentTime, f->m_nPauseTime, f->m_bPaused != 0, f->m_bReverse != 0,
        f->m_bTimelineAnimating != 0, f->m_bTimelineAnimation != 0, f->m_bHideTextAtStart != 0,
        f->m_bHideTextAtEnd != 0, f->m_bReturnTextAtEnd != 0, f->m_bAnimateShapeWithText != 0, animating,
        std::move(idText), std::move(animateByText) };
}

namespace {

// The mirrored fields brought up to date after a call that does not exchange them around it.
void objectFieldsFromEngine(EventDispatcherObject* self, MethodEnv* env)
{
    // Does nothing once the state has been released, so it can follow engine calls during which
    // script may have destroyed the animation.
    if (ObjectAnimationState* state = objectAnimationState(baseFields(self, env)->m_oTweensState))
        startPosFromEngine(self, env, *state);
}

} // namespace

void qxObjectAnimation_classInit(ClassClosure* self, MethodEnv* env)
{
    using S = qxObjectAnimationClassSlots;
    // "none" is also the starting text of m_strAnimateBy and m_strTransitionType, and
    // RevertAnimation compares with "hide". Those places use their own literals, so a change of
    // text here has to be repeated there.
    const std::pair<String * S::*, const char*> texts[] = { { &S::NONE, "none" }, { &S::LETTER, "letter" },
        { &S::WORD, "word" }, { &S::SHOW, "show" }, { &S::HIDE, "hide" } };
    for (const auto& [slot, text] : texts)
        kit::storeString(self, &(kit::classSlots<S>(self)->*slot), kit::newText(env, text));
}

// Runs in a fixed order: starting values, base constructor, native state, engine animation,
// InitData, adoption of the entries, start rotation. Without data it stops after the native state,
// which leaves an object whose getters answer from the fields and whose play and step calls raise
// a TypeError.
void qxObjectAnimation_constructor(
    EventDispatcherObject* self, Atom stageObject, Atom data, bool reverse, String* transitionType, MethodEnv* env)
{
    auto* f = objectFields(self, env);
    storeAtom(self, &f->m_dataAnimation, kit::isNothing(data) ? nullObjectAtom : data);
    storeAtom(self, &f->m_oVectorShape, nullObjectAtom);
    storeAtom(self, &f->m_oStageObject, nullObjectAtom);
    kit::storeString(self, &f->m_strId, kit::newText(env, ""));
    kit::storeString(self, &objectFields(self, env)->m_strAnimateBy, kit::newText(env, "none"));
    f = objectFields(self, env);
    f->m_nPercentDelay = 0;
    kit::storeString(self, &f->m_strTransitionType, kit::newText(env, "none"));
    f = objectFields(self, env);
    f->m_nTriggerTime = f->m_nStartTime = f->m_nDuration = f->m_nCurrentTime = f->m_nPauseTime = 0;
    f->m_bPaused = f->m_bReverse = false;
    f->m_bTimelineAnimating = f->m_bTimelineAnimation = false;
    f->m_bHideTextAtStart = f->m_bHideTextAtEnd = false;
    // These two flags start as true, unlike the ones above. They reach the engine with the first
    // exchange further down, before InitData reads the data.
    f->m_bReturnTextAtEnd = f->m_bAnimateShapeWithText = true;
    storeAtom(self, &f->m_oInitState, nullObjectAtom);
    storeObject(self, &f->m_arrTextSprites, nullptr);
    storeObject(self, &f->m_vecTextAnimations, nullptr);
    kit::constructBase(env, self, { stageObject });
    f = objectFields(self, env);
    storeAtom(self, &f->m_oStageObject, stageObject);
    kit::storeString(self, &objectFields(self, env)->m_strTransitionType, transitionType);
    auto state = std::make_unique<ObjectAnimationState>(env, stageObject);
    state->stage.animation = self->toAtom();
    state->stage.shapeColours = true;
    // When the stage hands over its list of sprites, it is stored in the script field, where a
    // subclass can read it.
    state->stage.keepSprites = [self, env](Atom list) {
        storeObject(self, &objectFields(self, env)->m_arrTextSprites, kit::objectOf<ArrayObject>(list));
    };
    state->stage.animationData = kit::isNothing(data) ? nullObjectAtom : data;
    state->stage.keepTextAnimations = [self, env](Atom list) {
        storeObject(self, &objectFields(self, env)->m_vecTextAnimations, atomObject(list));
    };
    // The list is looked up in the field at each call, so one that a subclass has put there is
    // used. A null field is answered with script null.
    state->stage.textAnimationList = [self, stage = &state->stage]() {
        BaseObject* list = objectFields(self, stage->env)->m_vecTextAnimations;
        return list ? list->toAtom() : nullObjectAtom;
    };
    // Remembers the value that m_oVectorShape starts with. While the field still equals it,
    // fieldsToEngine passes undefined, meaning unchanged; if a subclass sets the field to null on
    // a vector shape, null is passed and the stage works without one.
    state->constructedShape = state->stage.isVectorShape() ? stageObject : nullObjectAtom;
    storeAtom(self, &objectFields(self, env)->m_oVectorShape, state->constructedShape);
    objectFields(self, env)->m_bReverse = reverse;
    // The plain pointer is taken before the unique_ptr is moved away, because the rest of the
    // constructor goes on using the state.
    ObjectAnimationState* kept = state.get();
    // The token is stored before the check for data, so an animation without data also has a state
    // for Destroy to release.
    storeAtom(self, &baseFields(self, env)->m_oTweensState, keepState(env, std::move(state)));
    if (kit::isNothing(data))
        return;
    anim::AnimationData read = animationData(env, data);
    ScriptObjectStage* stage = &kept->stage;
    kept->animation
        = runEngine(env, [&] { return std::make_unique<anim::ObjectAnimation>(stage, read, reverse, false); });
    kept->animation->completed = [stage](const anim::ObjectAnimation::Completion& c) {
        // Completion can come during a much later call than the constructor, so the env is the one
        // that call left in the stage.
        MethodEnv* e = stage->env;
        // The listeners read the fields as the engine has them, and what they write there is
        // what the engine goes on with.
        auto* me = static_cast<EventDispatcherObject*>(atomObject(stage->animation));
        if (TweenState* state = stateOf<TweenState>(baseFields(me, e)->m_oTweensState))
            startPosFromEngine(me, e, *state);
        kit::call(e, P::EventDispatcher_dispatchEvent, stage->animation,
            kit::construct(e, Type::qxAnimationEvent, kit::textAtom(e, "qx_animate_complete"), kit::textAtom(e, c.id),
                kit::A(c.reverse), kit::A(c.timelineAnimation), kit::Ai(e, c.endTime), kit::Ai(e, c.actualTime)));
        // A listener may destroy the animation, so the state is looked up again after the dispatch
        // and the write-back is skipped if it is gone.
        if (TweenState* state = stateOf<TweenState>(baseFields(me, e)->m_oTweensState))
            startPosToEngine(me, e, *state);
    };
    kept->steps.attach(self->toAtom(), *kept->animation);
    // The engine starts from the fields' starting values (the data is InitData's to read), and the
    // data is read through InitData (a subclass's override included) before anything checks the
    // entries; the first entry of the list it leaves gives the start rotation (1010 without one).
    startPosToEngine(self, env, *kept);
    kit::callWithFrame(env, Member::qxObjectAnimation_InitData, self->toAtom());
    kept = objectAnimationState(baseFields(self, env)->m_oTweensState);
    if (!kept || !kept->animation)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess); // destroyed meanwhile
    // Picks up what an InitData override wrote to the fields after the base version had finished
    // its own exchange, before the entries and the start rotation are settled.
    startPosToEngine(self, env, *kept);
    adoptEntries(self, env, *kept);
    runEngine(env, [&] { kept->animation->initStartRotation(); });
    startPosFromEngine(self, env, *kept);
}

// Reads the data into the engine, saves the object's present state for a later revert, builds the
// entries and wraps them for script. It changes the engine and the fields but does not adopt the
// list; the constructor does that after the call.
void qxObjectAnimation_InitData(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = objectFields(self, env);
    Atom data = f->m_dataAnimation, stageObject = f->m_oStageObject;
    if (kit::isNothing(data))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    StateInUse inUse(baseFields(self, env)->m_oTweensState);
    anim::ObjectAnimation& a = requiredObjectEngine(self, env);
    a.readData();
    baseFields(self, env)->m_bKeepTextWithShape = a.keepTextWithShape();
    // Taken before the entries are set up, and used by RevertAnimation to put the object back. An
    // object without this method is accepted, and m_oInitState then keeps its earlier value.
    if (kit::hasAbove(env, stageObject, "GetCurrentAnimationState"))
        storeAtom(
            self, &objectFields(self, env)->m_oInitState, kit::callAbove(env, stageObject, "GetCurrentAnimationState"));
    runEngine(env, [&] { a.initEntries(); });
    ScriptObjectStage& stage = objectAnimationState(baseFields(self, env)->m_oTweensState)->stage;
    // A vector shape's own rotation is counted together with that of its parents. A shape at 30
    // under parents totalling 45 gives 75, while another kind of object at 30 gives 30.
    double initRotation = stage.initRotation() + (stage.isVectorShape() ? stage.parentGlobalInitRotation() : 0);
    keepEntries(self, env, entryList(env, stageObject, data, a, initRotation));
    objectFieldsFromEngine(self, env);
}

Atom qxObjectAnimation_Target_get(EventDispatcherObject* self, MethodEnv* env)
{
    return baseFields(self, env)->m_oTarget;
}

// With an engine each call returns a new String made from the engine's id, after any id that a
// subclass wrote to the field has been taken over. Without an engine the field's own String is
// returned.
String* qxObjectAnimation_Id_get(EventDispatcherObject* self, MethodEnv* env)
{
    anim::ObjectAnimation* a = objectEngine(self, env);
    return a ? kit::newText(env, a->id()) : objectFields(self, env)->m_strId;
}

String* qxObjectAnimation_AnimateBy_get(EventDispatcherObject* self, MethodEnv* env)
{
    anim::ObjectAnimation* a = objectEngine(self, env);
    return a ? kit::newText(env, a->animateBy()) : objectFields(self, env)->m_strAnimateBy;
}

// The transition type is not exchanged with the engine; it stays a script field, and
// RevertAnimation is its reader here.
String* qxObjectAnimation_TransitionType_get(EventDispatcherObject* self, MethodEnv* env)
{
    return objectFields(self, env)->m_strTransitionType;
}
void qxObjectAnimation_TransitionType_set(EventDispatcherObject* self, String* value, MethodEnv* env)
{
    kit::storeString(self, &objectFields(self, env)->m_strTransitionType, value);
}

// Plain fields: the engine takes what is written at its next step or call.
#define TAPESTRY_OBJECT_ANIMATION_FIELD(Name, Type, Field)                                                             \
    Type qxObjectAnimation_##Name##_get(EventDispatcherObject* self, MethodEnv* env)                                   \
    {                                                                                                                  \
        return objectFields(self, env)->Field;                                                                         \
    }                                                                                                                  \
    void qxObjectAnimation_##Name##_set(EventDispatcherObject* self, Type value, MethodEnv* env)                       \
    {                                                                                                                  \
        objectFields(self, env)->Field = value;                                                                        \
    }
// Reading or writing one of these does not touch the native state, so they also work without data
// and after Destroy.
TAPESTRY_OBJECT_ANIMATION_FIELD(TimelineAnimating, bool, m_bTimelineAnimating)
TAPESTRY_OBJECT_ANIMATION_FIELD(TimelineAnimation, bool, m_bTimelineAnimation)
TAPESTRY_OBJECT_ANIMATION_FIELD(TriggerTime, int32_t, m_nTriggerTime)
#undef TAPESTRY_OBJECT_ANIMATION_FIELD

ArrayObject* qxObjectAnimation_arrTweens_get(EventDispatcherObject* self, MethodEnv* env)
{
    return baseFields(self, env)->m_arrTweens;
}

// Another list of entries: the animation plays those from now on (their masks drawn as their own).
void qxObjectAnimation_arrTweens_set(EventDispatcherObject* self, ArrayObject* value, MethodEnv* env)
{
    entryEvents(env, value); // 1034 before the list is taken
    keepEntries(self, env, value ? value->toAtom() : nullObjectAtom);
    // Without a state or an engine animation the new list is merely stored in the field. Otherwise
    // the engine switches to it at once, without waiting for the next step.
    if (ObjectAnimationState* state = objectAnimationState(baseFields(self, env)->m_oTweensState))
        if (state->animation)
            adoptEntries(self, env, *state);
}

bool qxObjectAnimation_Reverse_get(EventDispatcherObject* self, MethodEnv* env)
{
    anim::ObjectAnimation* a = objectEngine(self, env);
    return a ? a->reverse() : objectFields(self, env)->m_bReverse != 0;
}

int32_t qxObjectAnimation_StartTime_get(EventDispatcherObject* self, MethodEnv* env)
{
    anim::ObjectAnimation* a = objectEngine(self, env);
    return a ? a->startTime() : objectFields(self, env)->m_nStartTime;
}

// With an engine the value goes through its setter, and the field is then refreshed from what the
// engine made of it. Without one the field is written directly, and the refresh below leaves it
// alone because there is no animation to read from.
void qxObjectAnimation_StartTime_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    if (anim::ObjectAnimation* a = objectEngine(self, env))
        a->setStartTime(value);
    else
        objectFields(self, env)->m_nStartTime = value;
    objectFieldsFromEngine(self, env);
}

int32_t qxObjectAnimation_Duration_get(EventDispatcherObject* self, MethodEnv* env)
{
    anim::ObjectAnimation* a = objectEngine(self, env);
    return a ? a->duration() : objectFields(self, env)->m_nDuration;
}

bool qxObjectAnimation_Paused_get(EventDispatcherObject* self, MethodEnv* env)
{
    anim::ObjectAnimation* a = objectEngine(self, env);
    return a ? a->paused() : objectFields(self, env)->m_bPaused != 0;
}

// The value has no field behind it, so without an engine the answer is false.
bool qxObjectAnimation_AnimateTextOnly_get(EventDispatcherObject* self, MethodEnv* env)
{
    anim::ObjectAnimation* a = objectEngine(self, env);
    return a && a->animateTextOnly();
}

void qxObjectAnimation_CreateTextAnimations(EventDispatcherObject* self, MethodEnv* env)
{
    StateInUse inUse(baseFields(self, env)->m_oTweensState);
    anim::ObjectAnimation& a = requiredObjectEngine(self, env);
    // The qualified, non-virtual call runs the engine class's own version, which is what a
    // subclass expects when it calls this through super.
    objectCall(self, env, [&] { a.anim::ObjectAnimation::createTextAnimations(); });
}

// Takes the time from the caller, unlike StepAnimation and SyncAnimation, which read the clock
// themselves. The result is the engine's and is held until the fields and text pieces are up to
// date.
bool qxObjectAnimation_SyncTextAnimations(EventDispatcherObject* self, double now, MethodEnv* env)
{
    StateInUse inUse(baseFields(self, env)->m_oTweensState);
    anim::ObjectAnimation& a = requiredObjectEngine(self, env);
    bool done = objectCall(self, env, [&] { return a.anim::ObjectAnimation::syncTextAnimations(now); });
    keepAnimating(self, env, a);
    return done;
}

// The event argument is ignored, so the method can serve as a listener or be called directly;
// progress depends on the clock, not on how often it is called.
bool qxObjectAnimation_StepAnimation(EventDispatcherObject* self, tapestry::EventObject*, MethodEnv* env)
{
    StateInUse inUse(baseFields(self, env)->m_oTweensState);
    anim::ObjectAnimation& a = requiredObjectEngine(self, env);
    bool done = objectCall(self, env, [&] { return a.stepAnimation(clockNow(env)); });
    // Comes after objectCall, so the fields already hold the step's values when the text pieces
    // are shown or hidden.
    keepAnimating(self, env, a);
    return done;
}

bool qxObjectAnimation_SyncAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    StateInUse inUse(baseFields(self, env)->m_oTweensState);
    anim::ObjectAnimation& a = requiredObjectEngine(self, env);
    bool done = objectCall(self, env, [&] { return a.syncAnimation(clockNow(env)); });
    keepAnimating(self, env, a);
    return done;
}

void qxObjectAnimation_PlayAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    StateInUse inUse(baseFields(self, env)->m_oTweensState);
    // Destroy clears the target, so playing a destroyed animation returns quietly here. An
    // animation that has a target but no data goes on to the next line and raises a TypeError.
    if (kit::isNothing(baseFields(self, env)->m_oTarget))
        return;
    anim::ObjectAnimation& a = requiredObjectEngine(self, env);
    // Set ahead of the engine call, so script that runs while playback starts already reads
    // Animating as true. The refresh afterwards replaces it with the engine's own flag.
    baseFields(self, env)->m_bAnimating = true;
    runEngine(env, [&] { a.playAnimation(clockNow(env)); });
    objectFieldsFromEngine(self, env);
}

// Without an engine, pausing and resuming are silently skipped, whereas stopping and completing
// raise a TypeError.
void qxObjectAnimation_PauseAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    if (anim::ObjectAnimation* a = objectEngine(self, env))
        a->pauseAnimation(clockNow(env));
    objectFieldsFromEngine(self, env);
}

void qxObjectAnimation_ResumeAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    if (anim::ObjectAnimation* a = objectEngine(self, env))
        a->resumeAnimation(clockNow(env));
    objectFieldsFromEngine(self, env);
}

// The engine receives returnText for this one stop. The fields are refreshed first, then the
// animating flag and the text pieces.
void qxObjectAnimation_StopAnimation(EventDispatcherObject* self, bool returnText, MethodEnv* env)
{
    StateInUse inUse(baseFields(self, env)->m_oTweensState);
    anim::ObjectAnimation& a = requiredObjectEngine(self, env);
    runEngine(env, [&] { a.stopAnimation(returnText); });
    objectFieldsFromEngine(self, env);
    keepAnimating(self, env, a);
}

void qxObjectAnimation_CompleteAnimation(EventDispatcherObject* self, bool update, MethodEnv* env)
{
    StateInUse inUse(baseFields(self, env)->m_oTweensState);
    anim::ObjectAnimation& a = requiredObjectEngine(self, env);
    objectCall(self, env, [&] { a.completeAnimation(update); });
    keepAnimating(self, env, a);
}

// Acts for a "hide" transition alone and gives the object the state that InitData saved. The
// engine takes no part, so its clock and flags stay as they are.
void qxObjectAnimation_RevertAnimation(EventDispatcherObject* self, MethodEnv* env)
{
    auto* f = objectFields(self, env);
    if (kit::units(f->m_strTransitionType) != u"hide")
        return;
    kit::callAbove(env, f->m_oStageObject, "SetAnimationState", { f->m_oInitState });
}

void qxObjectAnimation_ReverseAnimation(EventDispatcherObject* self, int32_t time, MethodEnv* env)
{
    StateInUse inUse(baseFields(self, env)->m_oTweensState);
    anim::ObjectAnimation& a = requiredObjectEngine(self, env);
    objectCall(self, env, [&] { a.reverseAnimation(time); });
    keepAnimating(self, env, a);
}

// Leaves the timeline, stops the engine, releases the state, then destroys the text animations. A
// second call returns at the flag check.
void qxObjectAnimation_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    if (baseFields(self, env)->m_bDestroyed)
        return;
    auto* f = objectFields(self, env);
    // The slide owner is told only while the timeline is running this animation, and before
    // anything is torn down, so it still receives an intact object.
    if (f->m_bTimelineAnimating && !kit::isNothing(f->m_oStageObject)) {
        Atom owner = kit::getAbove(env, f->m_oStageObject, "SlideOwner");
        if (!kit::isNothing(owner))
            kit::callAbove(env, owner, "RemoveTimelineAnimation", { self->toAtom() });
    }
    // Stopping has to come before the base Destroy, which drops the state that the engine
    // animation lives in. Without data there is no engine and nothing to stop.
    if (anim::ObjectAnimation* a = objectEngine(self, env))
        runEngine(env, [&] { a->stopAnimation(false); });
    qxTweenBasedAnimation_Destroy(self, env);
    // The letters' and words' animations go with it.
    if (BaseObject* texts = objectFields(self, env)->m_vecTextAnimations) {
        // The list is a script field and not part of the native state, so it is still there after
        // the base Destroy. Each item is destroyed through its script member, which releases the
        // native state it holds; null items are skipped.
        Atom list = texts->toAtom();
        uint32_t count = kit::lengthOf(env, list);
        for (uint32_t i = 0; i < count; ++i)
            if (Atom text = kit::itemOf(env, list, i); !kit::isNothing(text))
                kit::call(env, Member::qxTextAnimation_Destroy, text);
        storeObject(self, &objectFields(self, env)->m_vecTextAnimations, nullptr);
    }
}

} // namespace mvmplus::courseplayer::compiled

namespace tapestry::animation {

// Counts the states held natively across all animations, not those of a single object. An
// animation that is let go without Destroy keeps its state in this number.
size_t liveNativeAnimationStates() { return mvmplus::courseplayer::compiled::nativeStates().size(); }

} // namespace tapestry::animation
