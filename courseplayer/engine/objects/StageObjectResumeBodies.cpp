// qxStageObject: its resume string written from the object's fields and applied back to them, in
// full or limited to the state and variables, and kept in a course variable.

#include "courseplayer/engine/objects/StageObjectResume.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/courseplayer/animation/Ids/qxAnimation.h"
#include "generated/courseplayer/animation/Ids/qxColorMatrixFilter.h"
#include "generated/courseplayer/animation/Ids/qxColorTransform.h"
#include "generated/courseplayer/animation/Ids/qxObjectAnimation.h"
#include "generated/courseplayer/animation/Ids/qxTweenBasedAnimation.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/engine/qxStageObject.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxIObjectContainer.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace so = tapestry::stageobjects;
namespace ob = tapestry::objects;
using so::present;
using tapestry::SpriteObject;

// The resume texts of the colour effects in the list (each through the effect class's own method).
template <class Method>
std::optional<std::vector<std::u16string>> effectChunks(MethodEnv* env, Atom list, const Method& getResumeData)
{
    // An absent list gives nullopt while an empty list gives an empty vector, so the snapshot can
    // tell "no list" from "a list with nothing in it".
    if (!present(list))
        return std::nullopt;
    std::vector<std::u16string> chunks;
    uint32_t count = kit::lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i) {
        Atom effect = kit::itemOf(env, list, i);
        // A missing entry still adds an empty chunk, so chunk i belongs to effect i and the chunk
        // count equals the list's length.
        chunks.push_back(present(effect) ? kit::textOrEmpty(env, kit::call(env, getResumeData, effect)) : u"");
    }
    return chunks;
}

// New colour effects of the class, each set from its resume text.
template <class Class, class Method>
Atom effectList(
    MethodEnv* env, const std::vector<std::u16string>& chunks, const Class& cls, const Method& setResumeData)
{
    // The new array keeps the order of the chunks. Each effect is constructed first and filled
    // from its text before it is pushed, and an empty chunk still produces an effect, so positions
    // match those that effectChunks wrote.
    Atom list = kit::newArray(env);
    for (const std::u16string& data : chunks) {
        Atom effect = kit::construct(env, cls);
        kit::call(env, setResumeData, effect, kit::textAtom(env, data));
        kit::push(env, list, effect);
    }
    return list;
}

} // namespace

namespace {

// Gathers what the resume writers need in one pass, so that the text format can be built without
// touching the VM. `force` overrides the record's resume switch and nothing else: every other
// value is read the same way for a forced and an ordinary write.
ob::ResumeSnapshot snapshotOf(MethodEnv* env, SpriteObject* self, bool force)
{
    Atom me = self->toAtom();
    auto f = tapestry::engine::spriteFields(self, env);
    ob::ResumeSnapshot s;
    s.resume = so::fields(env, self)->m_bResume || force;
    s.state
        = kit::textOrEmpty(env, kit::fieldOf(env, me, TAPESTRY_SLOT(qxStageObjectInstanceSlots, m_strCurrentState)));
    // The index comes from the StateIndex property and not from the name read above. The two are
    // kept side by side because the writer reports a state whose index names nothing.
    s.stateIndex = so::intOf(kit::get(env, Member::qxStageObject_StateIndex, me));
    Atom variables = kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager);
    // StoreResume is asked first, and its answer decides whether the manager's text is fetched at
    // all. On a false answer `variables` stays nullopt, which differs from an empty text.
    if (present(variables) && atomToBoolean(kit::call(env, Member::qxVariableManager_StoreResume, variables)))
        s.variables = kit::textOrEmpty(env, kit::call(env, Member::qxVariableManager_GetResumeData, variables));
    s.onStage = f->m_bOnStage;
    Atom custom = so::fields(env, self)->m_oAnimation;
    // Both conditions are needed: a custom animation of another transition type, or a "hide" one
    // that is not running, does not count as an exit. The built-in effects of m_animateAction are
    // not considered here.
    s.exitAnimating = present(custom)
        && kit::textOrEmpty(env, kit::get(env, Member::qxObjectAnimation_TransitionType, custom)) == u"hide"
        && atomToBoolean(kit::get(env, Member::qxTweenBasedAnimation_Animating, custom));
    s.dragEnabled = so::fields(env, self)->m_bDragEnabled;
    Atom connected = so::fields(env, self)->m_oDragConnected;
    // A reference cannot be kept in text, so the target is saved by its ObjectIndex.
    // qxStageObject_SetResumeData turns the index back into an object through the slide's
    // GetObjectByIndex.
    if (present(connected))
        s.connectedTarget = so::intOf(kit::get(env, Member::qxStageObject_ObjectIndex, connected));
    s.dropIndex = so::fields(env, self)->m_nDropIndex;
    s.depth = so::fields(env, self)->m_nDepth;
    s.initDepth = so::fields(env, self)->m_nInitDepth;
    s.shuffleX = so::fields(env, self)->m_nShuffleXPos;
    s.shuffleY = so::fields(env, self)->m_nShuffleYPos;
    s.initX = so::fields(env, self)->m_nInitXPos;
    s.initY = so::fields(env, self)->m_nInitYPos;
    s.tabIndex = so::fields(env, self)->m_nTabIndex;
    s.actionMoved = so::fields(env, self)->m_bActionMoved;
    s.actionControlled = so::fields(env, self)->m_bActionControlled;
    s.enabled = so::fields(env, self)->m_bEnabled;
    s.review = so::fields(env, self)->m_bReviewMode;
    // A mouse-over counts only while the object is on stage, so an object that left the stage
    // under the pointer is not saved as hovered.
    s.mouseOver = so::fields(env, self)->m_bMouseOver && f->m_bOnStage;
    s.hiddenByLayer = so::fields(env, self)->m_bHiddenByLayer;
    Atom container = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oObjectParent;
    Atom initial = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oInitParent;
    // The order of these tests matters. The initial container is compared first, so an object that
    // started directly on the slide is written as 4094 and not as 4095. A container that is
    // neither of these nor a stage object also gets 4094, but with containerMoved true; reading
    // that code back leaves the object's container as it is.
    s.containerMoved = container != initial;
    if (container == initial)
        s.containerCode = ob::kInitialContainer;
    else if (container == so::fields(env, self)->m_oSlideOwner)
        s.containerCode = ob::kSlideContainer;
    else if (kit::isInstanceOf(env, container, ClassNumber::qxStageObject))
        s.containerCode = so::intOf(kit::get(env, Member::qxStageObject_ObjectIndex, container));
    else
        s.containerCode = ob::kInitialContainer;
    s.rawX = f->m_nRawXPos;
    s.rawY = f->m_nRawYPos;
    s.xScale = f->m_nXScale;
    s.yScale = f->m_nYScale;
    s.rotation = f->m_nRotation;
    s.alpha = f->m_nAlpha;
    s.initXScale = so::fields(env, self)->m_nInitXScale;
    s.initYScale = so::fields(env, self)->m_nInitYScale;
    s.initRotation = so::fields(env, self)->m_nInitRotation;
    s.initAlpha = so::fields(env, self)->m_nInitAlpha;
    s.colorTransforms = effectChunks(
        env, kit::get(env, Member::qxStageObject_ColorTransforms, me), Member::qxColorTransform_GetResumeData);
    s.colorMatrixes = effectChunks(
        env, kit::get(env, Member::qxStageObject_ColorMatrixes, me), Member::qxColorMatrixFilter_GetResumeData);
    Atom dragPath = so::fields(env, self)->m_oDragPath;
    if (present(dragPath))
        s.dragPath = kit::textOrEmpty(env, kit::callAbove(env, dragPath, "GetResumeData"));
    Atom dragRotation = so::fields(env, self)->m_oDragRotation;
    if (present(dragRotation))
        s.dragRotation = kit::textOrEmpty(env, kit::callAbove(env, dragRotation, "GetResumeData"));
    return s;
}

} // namespace

// An invalid state index is traced and does not stop the write: the text built from the remaining
// fields is still returned.
String* qxStageObject_GetResumeData(SpriteObject* self, bool force, MethodEnv* env)
{
    ob::ResumeWrite written = ob::writeResume(snapshotOf(env, self, force), so::xmlVersion(env));
    if (written.invalidState)
        so::traceWithId(env, self, u"ERROR: Invalid State Index : ");
    return kit::newText(env, written.text);
}

// The snapshot is taken with `force` set, so its resume switch is on whatever m_bResume holds.
String* qxStageObject_GetAnimationResumeData(SpriteObject* self, MethodEnv* env)
{
    return kit::newText(env, ob::writeAnimationBlock(snapshotOf(env, self, true)));
}

// Applies just the parts that the block carries, leaving the object's other values as they were,
// and returns the text after the block so that the caller can go on reading from there. Null data
// is read as an empty string.
String* qxStageObject_SetAnimationResumeData(SpriteObject* self, String* data, MethodEnv* env)
{
    Atom me = self->toAtom();
    ob::AnimationBlock block = ob::readAnimationBlock(data ? kit::units(data) : u"");
    auto f = tapestry::engine::spriteFields(self, env);
    // The container is restored only together with a position, and a position only when both
    // coordinates are there. A block without them leaves m_oObjectParent untouched.
    if (block.rawX && block.rawY) {
        f->m_nRawXPos = *block.rawX;
        f->m_nRawYPos = *block.rawY;
        // A missing code counts as the initial container. That case assigns nothing: it relies on
        // m_oObjectParent already being the initial container, as opposed to an index that cannot
        // be used, which stores m_oInitParent explicitly.
        int32_t code = block.containerCode.value_or(ob::kInitialContainer);
        if (code == ob::kSlideContainer) {
            kit::storeCoerced(self, &kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oObjectParent,
                so::fields(env, self)->m_oSlideOwner);
        } else if (code != ob::kInitialContainer) {
            // Other codes are object indexes. With code 7, the slide is asked for object 7, and if
            // that object answers AddToStage it becomes the parent. Without a slide the lookup
            // gives null and the initial container is used.
            Atom owner = so::fields(env, self)->m_oSlideOwner;
            Atom found = present(owner)
                ? kit::call(env, Member::qxSlideBase_GetObjectByIndex, owner, kit::Ai(env, code))
                : nullObjectAtom;
            // Only a container of the slide can hold the object: an index naming the object itself or
            // an object that holds no others (damaged resume text) keeps the initial container.
            bool container
                = present(found) && found != me && kit::answers(env, Member::qxIObjectContainer_AddToStage, found);
            kit::storeCoerced(self, &kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oObjectParent,
                container ? found : kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oInitParent);
        }
    }
    if (block.scaleX && block.scaleY) {
        // Scales are stored as whole percents, so 150 becomes 1.5. The divisor is a double because
        // an integer division would turn 50 into 0 instead of 0.5.
        kit::set(env, Member::qxSprite_scaleX, me, kit::num(env, *block.scaleX / 100.0));
        kit::set(env, Member::qxSprite_scaleY, me, kit::num(env, *block.scaleY / 100.0));
    }
    // Rotation is stored in whole degrees and needs no scaling, unlike the percents around it.
    if (block.rotation)
        kit::set(env, Member::qxSprite_rotation, me, kit::num(env, *block.rotation));
    if (block.alpha)
        kit::set(env, Member::qxSprite_alpha, me, kit::num(env, *block.alpha / 100.0));
    // A list in the block replaces the object's whole list, and an empty one replaces it with an
    // empty array. A list missing from the block leaves the present effects in place.
    if (block.colorTransforms)
        kit::set(env, Member::qxStageObject_ColorTransforms, me,
            effectList(env, *block.colorTransforms, Type::qxColorTransform, Member::qxColorTransform_SetResumeData));
    if (block.colorMatrixes)
        kit::set(env, Member::qxStageObject_ColorMatrixes, me,
            effectList(
                env, *block.colorMatrixes, Type::qxColorMatrixFilter, Member::qxColorMatrixFilter_SetResumeData));
    return kit::newText(env, block.rest);
}

// Restores in the order of the text: the fixed fields first, then the variables, the animation
// block, the drag path and the drag rotation. Each of these parts takes the remaining text, and
// all but the last hand back what follows, so the order cannot change without misreading later
// parts. The display list is touched at the end, once position, container and flags are settled.
void qxStageObject_SetResumeData(SpriteObject* self, String* data, MethodEnv* env)
{
    Atom me = self->toAtom();
    auto f = tapestry::engine::spriteFields(self, env);
    double version = so::xmlVersion(env);
    ob::ResumeFields fields = ob::readResumeFields(data ? kit::units(data) : u"", version);
    int32_t flags = fields.flags;
    // A saved state goes through the StateIndex setter, with -1 ("_default") for a missing index.
    // Without the flag the name is written straight into the field, bypassing that setter.
    if (flags & ob::FLAG_STATE)
        kit::set(env, Member::qxStageObject_StateIndex, me, kit::Ai(env, fields.stateIndex.value_or(-1)));
    else
        kit::storeString(self, &so::fields(env, self)->m_strCurrentState, kit::newText(env, "_default"));
    // This has to be settled before the stage handling at the end, where it decides between taking
    // the object off the stage and adding it to its container.
    so::fields(env, self)->m_bHiddenByLayer = flags & ob::FLAG_HIDDEN_BY_LAYER;
    if (flags & ob::FLAG_DRAG_DROP) {
        so::fields(env, self)->m_nDropIndex = fields.dropIndex.value_or(-1);
        Atom owner = so::fields(env, self)->m_oSlideOwner;
        // A target index that names no object of the slide leaves the object unconnected.
        Atom target = present(owner) ? kit::call(env, Member::qxSlideBase_GetObjectByIndex, owner,
                          kit::Ai(env, fields.connectedTarget.value_or(-1)))
                                     : nullObjectAtom;
        // The connection is stored before the target is told, so DragDropConnectResume runs with
        // this object already pointing at its target. A missing target index is looked up as -1.
        kit::storeCoerced(self, &so::fields(env, self)->m_oDragConnected, present(target) ? target : nullObjectAtom);
        if (present(target) && kit::answers(env, Member::qxStageObject_DragDropConnectResume, target))
            kit::call(env, Member::qxStageObject_DragDropConnectResume, target, me);
    }
    if (flags & ob::FLAG_DEPTH)
        kit::set(env, Member::qxStageObject_Depth, me, kit::Ai(env, fields.depth.value_or(0)));
    if (flags & ob::FLAG_SHUFFLED) {
        so::fields(env, self)->m_nShuffleXPos = fields.shuffleX.value_or(0);
        so::fields(env, self)->m_nShuffleYPos = fields.shuffleY.value_or(0);
        // The tab index is read within the shuffle fields and from XML version 3.5 on. Otherwise
        // the object keeps its present tab index.
        if (version >= 3.5 && fields.tabIndex)
            so::fields(env, self)->m_nTabIndex = *fields.tabIndex;
    }
    // The raw position starts at the shuffled home even when the shuffle flag is absent. It must
    // come before the animation block, which may overwrite it: with home 120,80 and a block saying
    // 200,80 the object ends at 200,80, and without a block position it stays at 120,80.
    f->m_nRawXPos = so::fields(env, self)->m_nShuffleXPos;
    f->m_nRawYPos = so::fields(env, self)->m_nShuffleYPos;
    // The flags are assigned from their bits and not merely switched on, so a bit missing from the
    // text clears the field.
    so::fields(env, self)->m_bActionControlled = flags & ob::FLAG_ACTION_CONTROLLED;
    so::fields(env, self)->m_bActionMoved = flags & ob::FLAG_ACTION_MOVED;
    so::fields(env, self)->m_bReviewMode = flags & ob::FLAG_REVIEW;
    // The text records the exception, so the bit is inverted here: an object without it is
    // enabled.
    so::fields(env, self)->m_bEnabled = !(flags & ob::FLAG_DISABLED);
    // qxStageObject_RestoreVarResumeData clears m_bCheckRollOut around its call, so a restore from
    // a variable leaves the present mouse-over state alone.
    if (so::fields(env, self)->m_bCheckRollOut)
        so::fields(env, self)->m_bMouseOver = flags & ob::FLAG_MOUSE_OVER;
    std::u16string rest = fields.rest;
    if (flags & ob::FLAG_VARIABLE) {
        // Marked even when the object has no variable manager to receive the text.
        so::fields(env, self)->m_bVarResumeDirty = true;
        Atom variables = kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager);
        if (present(variables))
            rest = kit::textOrEmpty(
                env, kit::call(env, Member::qxVariableManager_SetResumeData, variables, kit::textAtom(env, rest)));
    }
    if (flags & ob::FLAG_USE_ANIMATION_FLAG)
        rest = kit::textOrEmpty(
            env, kit::callWithFrame(env, Member::qxStageObject_SetAnimationResumeData, me, kit::textAtom(env, rest)));
    // Text of versions below 4 is not offered to the drag parts. The path is read under its flag
    // and returns the remainder. The rotation has no flag: it receives whatever is left whenever
    // the object has one, and being last, its result is not used.
    if (version >= 4) {
        Atom dragPath = so::fields(env, self)->m_oDragPath;
        if ((flags & ob::FLAG_DRAG_PATH) && present(dragPath))
            rest = kit::textOrEmpty(env, kit::callAbove(env, dragPath, "SetResumeData", { kit::textAtom(env, rest) }));
        Atom dragRotation = so::fields(env, self)->m_oDragRotation;
        if (present(dragRotation))
            kit::callAbove(env, dragRotation, "SetResumeData", { kit::textAtom(env, rest) });
    }
    // A shuffled object must finish its built-in animation at its new home. With an initial
    // position of 100,50 and a shuffled one of 300,50, the player's end point becomes 300,50. An
    // object still at its initial position leaves the player's end point alone.
    int32_t homeX = so::fields(env, self)->m_nShuffleXPos, homeY = so::fields(env, self)->m_nShuffleYPos;
    if (homeX != so::fields(env, self)->m_nInitXPos || homeY != so::fields(env, self)->m_nInitYPos) {
        Atom player = so::fields(env, self)->m_animateAction;
        if (present(player)) {
            kit::set(env, Member::qxAnimation_EndXPos, player, kit::Ai(env, homeX));
            kit::set(env, Member::qxAnimation_EndYPos, player, kit::Ai(env, homeY));
        }
    }
    // Called after the fields and the animation block have been applied, since it takes the final
    // raw position, scales and rotation.
    kit::callWithFrame(env, Member::qxSprite_OffsetCenter, me, kit::Ai(env, f->m_nRawXPos), kit::Ai(env, f->m_nRawYPos),
        kit::num(env, f->m_nXScale), kit::num(env, f->m_nYScale), kit::num(env, f->m_nRotation), trueAtom);
    bool hidden = so::fields(env, self)->m_bHiddenByLayer;
    Atom parent = so::displayParent(env, self);
    if (hidden) {
        f->m_bOnStage = false;
        if (present(parent))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, me);
        kit::call(env, Member::qxSprite_RemoveAnimationMask, me);
    }
    // The container is read from the slot here because the animation block may have changed it. An
    // object marked on stage but hidden by a layer fails this test and falls to the next one, and
    // an object that is neither on stage in the text nor controlled by an action keeps its present
    // place in the display list.
    if ((flags & ob::FLAG_ON_STAGE) && !hidden) {
        Atom container = kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oObjectParent;
        if (atomIsObject(container))
            kit::call(env, Member::qxIObjectContainer_AddToStage, container, me);
    } else if (so::fields(env, self)->m_bActionControlled) {
        f->m_bOnStage = false;
        // The parent is read again because the hidden branch may already have removed the object,
        // and removeChild fails for something that is no longer a child.
        parent = so::displayParent(env, self);
        if (present(parent))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, me);
    }
    // CheckRollOut is protected: tested and called by its public name, as here, it is never found,
    // so the check never runs after a resume.
    if (so::fields(env, self)->m_bMouseOver && so::fields(env, self)->m_bCheckRollOut
        && kit::hasDynamicProperty(env, me, "CheckRollOut"))
        kit::callNamed(env, me, "CheckRollOut");
}

// Restores the state and the variables and leaves position, stage, drag and animation alone.
// Without the state flag the current state is kept, where the full restore would go back to
// "_default". Nothing is read after the variables, so the manager's returned remainder is dropped.
void qxStageObject_SetResumeDataLimited(SpriteObject* self, String* data, MethodEnv* env)
{
    ob::ResumeFields fields = ob::readResumeFieldsLimited(data ? kit::units(data) : u"", so::xmlVersion(env));
    if (fields.flags & ob::FLAG_STATE)
        kit::set(env, Member::qxStageObject_StateIndex, self->toAtom(), kit::Ai(env, fields.stateIndex.value_or(-1)));
    if (fields.flags & ob::FLAG_VARIABLE) {
        so::fields(env, self)->m_bVarResumeDirty = true;
        Atom variables = kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager);
        if (present(variables))
            kit::call(env, Member::qxVariableManager_SetResumeData, variables, kit::textAtom(env, fields.rest));
    }
}

namespace {

// Gives one null answer for both a missing scope and a missing variable, so the callers need a
// single test before they return without doing anything.
Atom resumeVariable(MethodEnv* env, Atom scope, String* name)
{
    if (!present(scope))
        return nullObjectAtom;
    Atom variable = kit::call(env, Member::qxIObject_GetVariable, scope, kit::A(name), trueAtom);
    return present(variable) ? variable : nullObjectAtom;
}

} // namespace

// Writes the object's text into a course variable. The write is forced, so it takes place whatever
// the object's own resume switch says. The unnamed bool has no effect.
void qxStageObject_StoreVarResumeData(SpriteObject* self, BaseObject* scopeObject, String* name, bool, MethodEnv* env)
{
    Atom scope = kit::A(scopeObject);
    Atom variable = resumeVariable(env, scope, name);
    if (!present(variable))
        return;
    Atom text = kit::callWithFrame(env, Member::qxStageObject_GetResumeData, self->toAtom(), trueAtom);
    kit::set(env, Member::qxVariable_Value, variable, text);
}

// Resets the object and then applies the text held in the variable. Without a variable the object
// is not even reset, while a variable without a value resets it and applies an empty text.
void qxStageObject_RestoreVarResumeData(
    SpriteObject* self, BaseObject* scopeObject, String* name, bool limited, bool, MethodEnv* env)
{
    Atom scope = kit::A(scopeObject);
    Atom me = self->toAtom();
    Atom variable = resumeVariable(env, scope, name);
    if (!present(variable))
        return;
    Atom text = kit::textAtom(env, kit::textOrEmpty(env, kit::get(env, Member::qxVariable_Value, variable)));
    // The layer's present decision outlives the restore: SetResumeData overwrites this field from
    // the saved flag, so the value is kept here and put back at the end. While the text is
    // applied, the saved flag is still the one that steers the stage handling.
    bool hidden = so::fields(env, self)->m_bHiddenByLayer;
    if (limited) {
        kit::callWithFrame(env, Member::qxStageObject_ResetLimited, me);
        kit::callWithFrame(env, Member::qxStageObject_SetResumeDataLimited, me, text);
    } else {
        kit::callWithFrame(env, Member::qxStageObject_ResetObject, me, falseAtom);
        // Off during the restore, so that the saved mouse-over bit is ignored. Afterwards it is
        // set to true whatever it was before.
        so::fields(env, self)->m_bCheckRollOut = false;
        kit::callWithFrame(env, Member::qxStageObject_SetResumeData, me, text);
        so::fields(env, self)->m_bCheckRollOut = true;
    }
    so::fields(env, self)->m_bHiddenByLayer = hidden;
}

} // namespace mvmplus::courseplayer::compiled
