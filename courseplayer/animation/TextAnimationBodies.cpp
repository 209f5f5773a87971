// The compiled bodies of qxTextAnimation: one letter or word of a shape's text replaying the
// entries it is given over the engine's text piece (TweenBasedAnimation.h). The figures of the
// piece and of the shape that owns it are read from them before every step, so a step sees them as
// they are; the offset inside the shape is recomputed only when the engine asks for it.

#include "courseplayer/animation/AnimationRoles.h"
#include "courseplayer/animation/TweenScripting.h"
#include "generated/courseplayer/animation/Ids/qxTextAnimation.h"
#include "generated/courseplayer/animation/Slots/qxTextAnimation.h"
#include "generated/courseplayer/animation/qxTextAnimation.h"

namespace mvmplus::courseplayer::compiled {

using namespace tweenscript;

namespace {

// A Point or Matrix field as last exchanged with the engine: the object and its value (a new
// object only when the value changes), and whether the field held null.
template <typename Value> struct ExchangedObject {
    const BaseObject* object = nullptr;
    std::optional<Value> value;
    bool missing = false;
};

// What a text animation keeps: the piece it moves, the figures the engine reads of the piece and of
// its shape (the shape in the field `m_oTargetOwner`), and the engine's text piece.
struct TextAnimationState final : TweenState {
    TextAnimationState(MethodEnv* env, Atom piece)
        : TweenState(env, piece)
    {
        stage.shapeColours = true; // a text piece removes its colour effects itself
    }
    anim::TweenBasedAnimation* tweens() override { return animation.get(); }
    void prepare() override;
    void fieldsFromEngine(EventDispatcherObject* self, MethodEnv* env) override;
    void fieldsToEngine(EventDispatcherObject* self, MethodEnv* env) override;
    bool offsetFieldMissing() const override { return offset.missing || rotateOffset.missing || ownerMatrix.missing; }
    // The plain fields as last exchanged (`valid` false: none yet).
    struct Copied {
        bool valid = false;
        bool absoluteTextStart = false, absoluteTextEnd = false, fullMask = false, positioned = false;
        bool animateTextOnly = false;
        double timeRatio = 0;
    } copied;
    ExchangedObject<anim::Point> offset, rotateOffset;
    ExchangedObject<anim::PlaneMatrix> ownerMatrix;
    // The engine's count of offsets computed, as last seen (a field left null takes a new one).
    uint32_t offsetUpdatesSeen = 0;
    anim::TextAnimation::Piece piece;
    anim::TextOwner figures;
    std::unique_ptr<anim::TextAnimation> animation;
};

qxTextAnimationInstanceSlots* textFields(EventDispatcherObject* self, MethodEnv* env)
{
    // By class number: the mirrored fields are copied from the base's methods too.
    return kit::slots<qxTextAnimationInstanceSlots>(env, self);
}

TextAnimationState* textState(EventDispatcherObject* self, MethodEnv* env)
{
    TextAnimationState* state = stateOf<TextAnimationState>(baseFields(self, env)->m_oTweensState);
    if (!state || !state->animation || kit::isNothing(baseFields(self, env)->m_oTarget))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    state->stage.env = env;
    state->stage.target = baseFields(self, env)->m_oTarget; // the piece as the field holds it
    return state;
}

// The piece's and the shape's figures as they are now (the shape as the field holds it: 1009 for
// none, unless `ownerOptional`: a step that does not read the shape keeps its last figures).
void readFigures(EventDispatcherObject* self, MethodEnv* env, TextAnimationState& state, bool ownerOptional = false)
{
    Atom piece = baseFields(self, env)->m_oTarget, owner = textFields(self, env)->m_oTargetOwner;
    if (kit::isNothing(piece) || (kit::isNothing(owner) && !ownerOptional))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    Atom offset = kit::getAbove(env, piece, "OffsetPoint");
    if (kit::isNothing(offset))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    state.piece.offsetPoint = pointFigures(env, offset);
    state.piece.rotateXPos = aboveNumber(env, piece, "RotateXPos");
    state.piece.rotateYPos = aboveNumber(env, piece, "RotateYPos");
    anim::TextOwner& f = state.figures;
    Atom text = kit::getAbove(env, piece, "TextSprite");
    if (kit::isNothing(text))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess); // a piece without its shape text
    f.textRotation = numberOf(env, P::DisplayObject_rotation, text);
    if (kit::isNothing(owner))
        return;
    f.rotateXPos = aboveNumber(env, owner, "RotateXPos");
    f.rotateYPos = aboveNumber(env, owner, "RotateYPos");
    f.initXScale = aboveNumber(env, owner, "InitXScale");
    f.initYScale = aboveNumber(env, owner, "InitYScale");
    f.initRotation = aboveNumber(env, owner, "InitRotation");
    f.initAlpha = aboveNumber(env, owner, "InitAlpha");
    f.skewX = aboveNumber(env, owner, "SkewX");
    f.skewY = aboveNumber(env, owner, "SkewY");
    f.width = numberOf(env, P::DisplayObject_width, owner);
    f.height = numberOf(env, P::DisplayObject_height, owner);
    // A shape inside a group of stage objects: its pieces follow the group's transform too.
    f.groupMatrix.reset();
    Atom parent = kit::get(env, Member::qxIObject_ObjectParent, owner);
    if (kit::isInstanceOf(env, parent, tapestry::course::classFor(tapestry::course::AnimationRole::ObjectGroup)))
        f.groupMatrix
            = matrixFigures(env, kit::get(env, P::Transform_matrix, kit::get(env, P::DisplayObject_transform, parent)));
}

void TextAnimationState::prepare()
{
    if (atomIsObject(owner)) // the script object, once its steps are attached
        readFigures(static_cast<EventDispatcherObject*>(atomObject(owner)), stage.env, *this, true);
}

bool sameTextValue(const std::optional<anim::Point>& kept, anim::Point p)
{
    return kept && sameFieldNumber(kept->x, p.x) && sameFieldNumber(kept->y, p.y);
}

bool sameTextValue(const std::optional<anim::PlaneMatrix>& kept, const anim::PlaneMatrix& m)
{
    return kept && sameFieldNumber(kept->a, m.a) && sameFieldNumber(kept->b, m.b) && sameFieldNumber(kept->c, m.c)
        && sameFieldNumber(kept->d, m.d) && sameFieldNumber(kept->tx, m.tx) && sameFieldNumber(kept->ty, m.ty);
}

anim::Point exchangedValueOf(const tapestry::PointObject* p) { return { p->m_slots.x, p->m_slots.y }; }

anim::PlaneMatrix exchangedValueOf(const tapestry::MatrixObject* m)
{
    return { m->m_slots.a, m->m_slots.b, m->m_slots.c, m->m_slots.d, m->m_slots.tx, m->m_slots.ty };
}

// The engine's value into a field: a new object when the value changed, or when the field was left
// null and the engine has computed the value again since (`recomputed`).
template <typename Value, typename Object, typename Make>
void objectFromEngine(EventDispatcherObject* self, Object** field, ExchangedObject<Value>& kept, const Value& value,
    bool recomputed, Make make)
{
    if (sameTextValue(kept.value, value) && !(kept.missing && recomputed))
        return;
    Object* made = make(value);
    storeObject(self, field, made);
    kept = { made, value, false };
}

// A field the script changed (or moved in place) into the engine; null is noted as missing (until
// the engine's value changes or is computed again).
template <typename Value, typename Object, typename Set>
void objectToEngine(const Object* field, ExchangedObject<Value>& kept, bool all, const Value& current, Set set)
{
    if (!field) {
        kept = { nullptr, current, true };
        return;
    }
    Value value = exchangedValueOf(field);
    if (all || field != kept.object || kept.missing || !sameTextValue(kept.value, value))
        set(value);
    kept = { field, value, false };
}

void TextAnimationState::fieldsFromEngine(EventDispatcherObject* self, MethodEnv* env)
{
    if (!animation)
        return;
    const anim::TextAnimation& a = *animation;
    auto* f = textFields(self, env);
    f->m_bAbsoluteTextStart = a.absoluteTextStart();
    f->m_bAbsoluteTextEnd = a.absoluteTextEnd();
    f->m_nCurrentTimeRatio = a.timeRatio();
    f->m_bFullMask = a.fullMask();
    f->m_bTargetPositioned = a.positioned();
    f->m_bAnimateTextOnly = a.animateTextOnly;
    copied = { true, a.absoluteTextStart(), a.absoluteTextEnd(), a.fullMask(), a.positioned(), a.animateTextOnly,
        a.timeRatio() };
    const bool recomputed = a.offsetUpdates() != offsetUpdatesSeen;
    offsetUpdatesSeen = a.offsetUpdates();
    auto point = [env](anim::Point p) { return pointObject(env, p); };
    objectFromEngine(self, &f->m_ptOffset, offset, a.offset(), recomputed, point);
    objectFromEngine(self, &textFields(self, env)->m_ptRotateOffset, rotateOffset, a.rotateOffset(), false, point);
    objectFromEngine(self, &textFields(self, env)->m_matTargetOwner, ownerMatrix, a.ownerMatrix(), recomputed,
        [env](const anim::PlaneMatrix& m) {
            return static_cast<tapestry::MatrixObject*>(atomObject(matrixAtomOf(env, m)));
        });
}

void TextAnimationState::fieldsToEngine(EventDispatcherObject* self, MethodEnv* env)
{
    if (!animation)
        return;
    anim::TextAnimation& a = *animation;
    auto* f = textFields(self, env);
    const bool all = !copied.valid;
    const bool start = f->m_bAbsoluteTextStart != 0, end = f->m_bAbsoluteTextEnd != 0;
    if (all || start != copied.absoluteTextStart || end != copied.absoluteTextEnd)
        a.setAbsoluteText(start, end);
    if (all || !sameFieldNumber(f->m_nCurrentTimeRatio, copied.timeRatio))
        a.setTimeRatio(f->m_nCurrentTimeRatio);
    const bool full = f->m_bFullMask != 0, positioned = f->m_bTargetPositioned != 0;
    const bool textOnly = f->m_bAnimateTextOnly != 0;
    if (all || full != copied.fullMask)
        a.setFullMask(full);
    if (all || positioned != copied.positioned)
        a.setPositioned(positioned);
    if (all || textOnly != copied.animateTextOnly)
        a.animateTextOnly = textOnly;
    copied = { true, start, end, full, positioned, textOnly, f->m_nCurrentTimeRatio };
    objectToEngine(f->m_ptOffset, offset, all, a.offset(), [&](anim::Point p) { a.setOffset(p); });
    objectToEngine(
        f->m_ptRotateOffset, rotateOffset, all, a.rotateOffset(), [&](anim::Point p) { a.setRotateOffset(p); });
    objectToEngine(f->m_matTargetOwner, ownerMatrix, all, a.ownerMatrix(),
        [&](const anim::PlaneMatrix& m) { a.setOwnerMatrix(m); });
    offsetUpdatesSeen = a.offsetUpdates();
}

// Runs an engine step with the figures read first, and the start position and the piece's
// visibility applied after.
template <typename Step> void step(EventDispatcherObject* self, MethodEnv* env, Step body)
{
    TextAnimationState* state = textState(self, env);
    readFigures(self, env, *state);
    StateInUse inUse(baseFields(self, env)->m_oTweensState);
    withStartPos(self, env, *state, [&] { runEngine(env, [&] { body(*state->animation); }); });
    kit::set(env, P::DisplayObject_visible, state->stage.target, kit::A(state->piece.visible));
}

} // namespace

void qxTextAnimation_classInit(ClassClosure*, MethodEnv*) { }

void qxTextAnimation_constructor(
    EventDispatcherObject* self, Atom piece, Atom owner, ArrayObject* tweens, bool keepTextWithShape, MethodEnv* env)
{
    auto* f = textFields(self, env);
    f->m_bAbsoluteTextStart = f->m_bAbsoluteTextEnd = f->m_bFullMask = f->m_bTargetPositioned = false;
    f->m_bAnimateTextOnly = false;
    f->m_nCurrentTimeRatio = 0;
    storeObject(self, &f->m_ptOffset, nullptr);
    storeObject(self, &textFields(self, env)->m_matTargetOwner, nullptr);
    storeObject(self, &textFields(self, env)->m_ptRotateOffset, nullptr);
    storeAtom(self, &textFields(self, env)->m_oTargetOwner, nullObjectAtom);
    kit::constructBase(env, self, { piece });
    baseFields(self, env)->m_bKeepTextWithShape = keepTextWithShape;
    if (!kit::isInstanceOf(env, piece, tapestry::course::classFor(tapestry::course::AnimationRole::TextChildSprite))
        || kit::isNothing(owner))
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    kit::setAbove(env, piece, "m_bAnimateWithShape", kit::A(keepTextWithShape));
    storeAtom(self, &textFields(self, env)->m_oTargetOwner, owner);

    std::vector<std::shared_ptr<anim::TweenEvent>> events;
    uint32_t count = tweens ? kit::lengthOf(env, tweens->toAtom()) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        TweenEventState* entry = tweenEventState(env, kit::itemOf(env, tweens->toAtom(), i));
        if (!entry)
            env->toplevel()->throwTypeError(kErrorTypeCoercionFailed, "the entry", "qxTweenEvent");
        events.push_back(entry->event);
    }
    storeObject(self, &baseFields(self, env)->m_arrTweens, tweens);

    auto state = std::make_unique<TextAnimationState>(env, piece);
    readFigures(self, env, *state);
    TextAnimationState* kept = state.get();
    storeAtom(self, &baseFields(self, env)->m_oTweensState, keepState(env, std::move(state)));
    kept->animation = runEngine(env, [&] {
        return std::make_unique<anim::TextAnimation>(
            &kept->stage, &kept->piece, &kept->figures, std::move(events), keepTextWithShape, false);
    });
    ScriptObjectStage* stage = &kept->stage;
    kept->animation->trace = [stage](const std::string& text) {
        tapestry::triggers::trace(stage->env, kit::u(text.c_str()) + kit::textOf(stage->env, stage->target));
    };
    noteEntryMasks(kept->stage, tweens ? tweens->toAtom() : nullObjectAtom);
    kept->steps.attach(self->toAtom(), *kept->animation);
    // The first offset inside the shape, as every later one, by the class's own UpdateOffset, with
    // the engine starting from the fields as they are (an override sees no offset, owner matrix or
    // rotation offset yet); then the rotation offset.
    startPosToEngine(self, env, *kept);
    kit::callWithFrame(env, Member::qxTextAnimation_UpdateOffset, self->toAtom());
    TextAnimationState* made = stateOf<TextAnimationState>(baseFields(self, env)->m_oTweensState);
    if (!made || !made->animation)
        return;
    startPosToEngine(self, env, *made);
    tapestry::PointObject* rotateOffset = pointObject(env, made->animation->rotateOffset());
    storeObject(self, &textFields(self, env)->m_ptRotateOffset, rotateOffset);
    made->rotateOffset = { rotateOffset, made->animation->rotateOffset(), false };
}

bool qxTextAnimation_AnimateTextOnly_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textFields(self, env)->m_bAnimateTextOnly;
}

void qxTextAnimation_AnimateTextOnly_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    textFields(self, env)->m_bAnimateTextOnly = value;
    if (TextAnimationState* state = stateOf<TextAnimationState>(baseFields(self, env)->m_oTweensState))
        if (state->animation)
            state->animation->animateTextOnly = value;
}

bool qxTextAnimation_KeepTextWithShape_get(EventDispatcherObject* self, MethodEnv* env)
{
    return baseFields(self, env)->m_bKeepTextWithShape;
}

void qxTextAnimation_KeepTextWithShape_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    baseFields(self, env)->m_bKeepTextWithShape = value;
    if (TextAnimationState* state = stateOf<TextAnimationState>(baseFields(self, env)->m_oTweensState))
        if (state->animation)
            state->animation->setKeepTextWithShape(value);
}

bool qxTextAnimation_FullMask_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textFields(self, env)->m_bFullMask != 0;
}

Atom qxTextAnimation_TextObject_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom target = baseFields(self, env)->m_oTarget;
    return kit::isInstanceOf(env, target, tapestry::course::classFor(tapestry::course::AnimationRole::TextChildSprite))
        ? target
        : nullObjectAtom;
}

void qxTextAnimation_ReturnToText(EventDispatcherObject* self, MethodEnv* env)
{
    kit::callAbove(env, textState(self, env)->stage.target, "ReturnToParent");
}

void qxTextAnimation_HideTarget(EventDispatcherObject* self, MethodEnv* env)
{
    TextAnimationState* state = textState(self, env);
    state->piece.visible = false;
    kit::set(env, P::DisplayObject_visible, state->stage.target, falseAtom);
}

void qxTextAnimation_ShowTarget(EventDispatcherObject* self, MethodEnv* env)
{
    TextAnimationState* state = textState(self, env);
    state->piece.visible = true;
    kit::set(env, P::DisplayObject_visible, state->stage.target, trueAtom);
}

void qxTextAnimation_PositionTarget(
    EventDispatcherObject* self, int32_t time, int32_t duration, bool reverse, MethodEnv* env)
{
    step(self, env, [&](anim::TextAnimation& a) { a.positionTarget(time, duration, reverse); });
}

void qxTextAnimation_RemoveMask(EventDispatcherObject* self, MethodEnv* env)
{
    kit::callAbove(env, textState(self, env)->stage.target, "RemoveAnimationMask");
}

void qxTextAnimation_UpdateTarget(
    EventDispatcherObject* self, int32_t time, int32_t duration, bool reverse, MethodEnv* env)
{
    if (!baseFields(self, env)->m_arrTweens)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess); // no entry list
    step(self, env, [&](anim::TextAnimation& a) { a.updateTarget(time, duration, reverse); });
}

tapestry::PointObject* qxTextAnimation_OffsetPoint_get(EventDispatcherObject* self, MethodEnv* env)
{
    TextAnimationState* state = textState(self, env);
    readFigures(self, env, *state);
    return withStartPos(
        self, env, *state, [&] { return pointObject(env, state->animation->anim::TextAnimation::offsetPoint()); });
}

Atom qxTextAnimation_TextSprite_get(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::getAbove(env, textState(self, env)->stage.target, "TextSprite");
}

void qxTextAnimation_UpdateOffset(EventDispatcherObject* self, MethodEnv* env)
{
    TextAnimationState* state = textState(self, env);
    readFigures(self, env, *state);
    StateInUse inUse(baseFields(self, env)->m_oTweensState);
    withStartPos(
        self, env, *state, [&] { runEngine(env, [&] { state->animation->anim::TextAnimation::updateOffset(); }); });
}

void qxTextAnimation_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    if (baseFields(self, env)->m_bDestroyed)
        return;
    qxTweenBasedAnimation_Destroy(self, env);
    storeAtom(self, &textFields(self, env)->m_oTargetOwner, nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
