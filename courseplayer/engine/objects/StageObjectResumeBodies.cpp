// qxStageObject: its resume string written from the object's fields and applied back to them, in
// full or limited to the state and variables, and kept in a course variable.

#include "courseplayer/engine/objects/StageObjectResume.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/courseplayer/animation/Ids/qxColorMatrixFilter.h"
#include "generated/courseplayer/animation/Ids/qxColorTransform.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/qxStageObject.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
namespace ob = tapestry::objects;
using so::boolField;
using so::intField;
using so::present;
using tapestry::SpriteObject;

std::optional<std::vector<std::u16string>> effectChunks(MethodEnv* env, Atom list)
{
    if (!present(list))
        return std::nullopt;
    std::vector<std::u16string> chunks;
    uint32_t count = rt::lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i) {
        Atom effect = rt::itemOf(env, list, i);
        chunks.push_back(present(effect) ? so::textOf(env, rt::callMethod(env, effect, "GetResumeData")) : u"");
    }
    return chunks;
}

Atom effectList(MethodEnv* env, const std::vector<std::u16string>& chunks, uint32_t number)
{
    Atom list = rt::newArray(env);
    for (const std::u16string& data : chunks) {
        Atom effect = rt::construct(env, number);
        rt::callMethod(env, effect, "SetResumeData", { rt::textAtom(env, data) });
        rt::push(env, list, effect);
    }
    return list;
}

std::u16string textOfCall(MethodEnv* env, Atom object, const char* method, Atom argument)
{
    return so::textOf(env, rt::callMethod(env, object, method, { argument }));
}

} // namespace

namespace {

ob::ResumeSnapshot snapshotOf(MethodEnv* env, SpriteObject* self, bool force)
{
    Atom me = self->toAtom();
    auto f = tapestry::engine::spriteFields(self, env);
    ob::ResumeSnapshot s;
    s.resume = boolField(env, self, "m_bResume") || force;
    s.state = rt::textField(env, me, "m_strCurrentState");
    s.stateIndex = so::intOf(rt::getProperty(env, me, "StateIndex"));
    Atom variables = rt::field(env, self, "m_oVariableManager");
    if (present(variables) && atomToBoolean(rt::callMethod(env, variables, "StoreResume")))
        s.variables = so::textOf(env, rt::callMethod(env, variables, "GetResumeData"));
    s.onStage = f->m_bOnStage;
    Atom custom = rt::field(env, self, "m_oAnimation");
    s.exitAnimating = present(custom) && so::textOf(env, rt::getProperty(env, custom, "TransitionType")) == u"hide"
        && rt::flag(env, custom, "Animating");
    s.dragEnabled = boolField(env, self, "m_bDragEnabled");
    Atom connected = rt::field(env, self, "m_oDragConnected");
    if (present(connected))
        s.connectedTarget = so::intOf(rt::getProperty(env, connected, "ObjectIndex"));
    s.dropIndex = intField(env, self, "m_nDropIndex");
    s.depth = intField(env, self, "m_nDepth");
    s.initDepth = so::numberField(env, self, "m_nInitDepth");
    s.shuffleX = intField(env, self, "m_nShuffleXPos");
    s.shuffleY = intField(env, self, "m_nShuffleYPos");
    s.initX = intField(env, self, "m_nInitXPos");
    s.initY = intField(env, self, "m_nInitYPos");
    s.tabIndex = intField(env, self, "m_nTabIndex");
    s.actionMoved = boolField(env, self, "m_bActionMoved");
    s.actionControlled = boolField(env, self, "m_bActionControlled");
    s.enabled = boolField(env, self, "m_bEnabled");
    s.review = boolField(env, self, "m_bReviewMode");
    s.mouseOver = boolField(env, self, "m_bMouseOver") && f->m_bOnStage;
    s.hiddenByLayer = boolField(env, self, "m_bHiddenByLayer");
    Atom container = rt::field(env, self, "m_oObjectParent");
    Atom initial = rt::field(env, self, "m_oInitParent");
    s.containerMoved = container != initial;
    if (container == initial)
        s.containerCode = ob::kInitialContainer;
    else if (container == rt::field(env, self, "m_oSlideOwner"))
        s.containerCode = ob::kSlideContainer;
    else if (rt::isInstanceOf(env, container, ClassNumber::qxStageObject))
        s.containerCode = so::intOf(rt::getProperty(env, container, "ObjectIndex"));
    else
        s.containerCode = ob::kInitialContainer;
    s.rawX = f->m_nRawXPos;
    s.rawY = f->m_nRawYPos;
    s.xScale = f->m_nXScale;
    s.yScale = f->m_nYScale;
    s.rotation = f->m_nRotation;
    s.alpha = f->m_nAlpha;
    s.initXScale = so::numberField(env, self, "m_nInitXScale");
    s.initYScale = so::numberField(env, self, "m_nInitYScale");
    s.initRotation = so::numberField(env, self, "m_nInitRotation");
    s.initAlpha = so::numberField(env, self, "m_nInitAlpha");
    s.colorTransforms = effectChunks(env, rt::getProperty(env, me, "ColorTransforms"));
    s.colorMatrixes = effectChunks(env, rt::getProperty(env, me, "ColorMatrixes"));
    Atom dragPath = rt::field(env, self, "m_oDragPath");
    if (present(dragPath))
        s.dragPath = so::textOf(env, rt::callMethod(env, dragPath, "GetResumeData"));
    Atom dragRotation = rt::field(env, self, "m_oDragRotation");
    if (present(dragRotation))
        s.dragRotation = so::textOf(env, rt::callMethod(env, dragRotation, "GetResumeData"));
    return s;
}

} // namespace

String* qxStageObject_GetResumeData(SpriteObject* self, bool force, MethodEnv* env)
{
    ob::ResumeWrite written = ob::writeResume(snapshotOf(env, self, force), so::xmlVersion(env));
    if (written.invalidState)
        so::traceWithId(env, self, u"ERROR: Invalid State Index : ");
    return rt::newText(env, written.text);
}

String* qxStageObject_GetAnimationResumeData(SpriteObject* self, MethodEnv* env)
{
    return rt::newText(env, ob::writeAnimationBlock(snapshotOf(env, self, true)));
}

String* qxStageObject_SetAnimationResumeData(SpriteObject* self, String* data, MethodEnv* env)
{
    Atom me = self->toAtom();
    ob::AnimationBlock block = ob::readAnimationBlock(data ? rt::units(data) : u"");
    auto f = tapestry::engine::spriteFields(self, env);
    if (block.rawX && block.rawY) {
        f->m_nRawXPos = *block.rawX;
        f->m_nRawYPos = *block.rawY;
        int32_t code = block.containerCode.value_or(ob::kInitialContainer);
        if (code == ob::kSlideContainer) {
            rt::setField(env, self, "m_oObjectParent", rt::field(env, self, "m_oSlideOwner"));
        } else if (code != ob::kInitialContainer) {
            Atom owner = rt::field(env, self, "m_oSlideOwner");
            Atom found = present(owner) ? rt::callMethod(env, owner, "GetObjectByIndex", { rt::Ai(env, code) })
                                        : nullObjectAtom;
            // Only a container of the slide can hold the object: an index naming the object itself or
            // an object that holds no others (damaged resume text) keeps the initial container.
            bool container
                = present(found) && found != me && rt::hasPublicMember(env, found, rt::newText(env, "AddToStage"));
            rt::setField(env, self, "m_oObjectParent", container ? found : rt::field(env, self, "m_oInitParent"));
        }
    }
    if (block.scaleX && block.scaleY) {
        rt::setProperty(env, me, "scaleX", rt::num(env, *block.scaleX / 100.0));
        rt::setProperty(env, me, "scaleY", rt::num(env, *block.scaleY / 100.0));
    }
    if (block.rotation)
        rt::setProperty(env, me, "rotation", rt::num(env, *block.rotation));
    if (block.alpha)
        rt::setProperty(env, me, "alpha", rt::num(env, *block.alpha / 100.0));
    if (block.colorTransforms)
        rt::setProperty(
            env, me, "ColorTransforms", effectList(env, *block.colorTransforms, ClassNumber::qxColorTransform));
    if (block.colorMatrixes)
        rt::setProperty(
            env, me, "ColorMatrixes", effectList(env, *block.colorMatrixes, ClassNumber::qxColorMatrixFilter));
    return rt::newText(env, block.rest);
}

void qxStageObject_SetResumeData(SpriteObject* self, String* data, MethodEnv* env)
{
    Atom me = self->toAtom();
    auto f = tapestry::engine::spriteFields(self, env);
    double version = so::xmlVersion(env);
    ob::ResumeFields fields = ob::readResumeFields(data ? rt::units(data) : u"", version);
    int32_t flags = fields.flags;
    if (flags & ob::FLAG_STATE)
        rt::setProperty(env, me, "StateIndex", rt::Ai(env, fields.stateIndex.value_or(-1)));
    else
        rt::setField(env, self, "m_strCurrentState", rt::textAtom(env, "_default"));
    so::setBool(env, self, "m_bHiddenByLayer", flags & ob::FLAG_HIDDEN_BY_LAYER);
    if (flags & ob::FLAG_DRAG_DROP) {
        so::setInt(env, self, "m_nDropIndex", fields.dropIndex.value_or(-1));
        Atom owner = rt::field(env, self, "m_oSlideOwner");
        // A target index that names no object of the slide leaves the object unconnected.
        Atom target = present(owner)
            ? rt::callMethod(env, owner, "GetObjectByIndex", { rt::Ai(env, fields.connectedTarget.value_or(-1)) })
            : nullObjectAtom;
        rt::setField(env, self, "m_oDragConnected", present(target) ? target : nullObjectAtom);
        if (present(target) && rt::hasPublicMember(env, target, rt::newText(env, "DragDropConnectResume")))
            rt::callMethod(env, target, "DragDropConnectResume", { me });
    }
    if (flags & ob::FLAG_DEPTH)
        rt::setProperty(env, me, "Depth", rt::Ai(env, fields.depth.value_or(0)));
    if (flags & ob::FLAG_SHUFFLED) {
        so::setInt(env, self, "m_nShuffleXPos", fields.shuffleX.value_or(0));
        so::setInt(env, self, "m_nShuffleYPos", fields.shuffleY.value_or(0));
        if (version >= 3.5 && fields.tabIndex)
            so::setInt(env, self, "m_nTabIndex", *fields.tabIndex);
    }
    f->m_nRawXPos = intField(env, self, "m_nShuffleXPos");
    f->m_nRawYPos = intField(env, self, "m_nShuffleYPos");
    so::setBool(env, self, "m_bActionControlled", flags & ob::FLAG_ACTION_CONTROLLED);
    so::setBool(env, self, "m_bActionMoved", flags & ob::FLAG_ACTION_MOVED);
    so::setBool(env, self, "m_bReviewMode", flags & ob::FLAG_REVIEW);
    so::setBool(env, self, "m_bEnabled", !(flags & ob::FLAG_DISABLED));
    if (boolField(env, self, "m_bCheckRollOut"))
        so::setBool(env, self, "m_bMouseOver", flags & ob::FLAG_MOUSE_OVER);
    std::u16string rest = fields.rest;
    if (flags & ob::FLAG_VARIABLE) {
        so::setBool(env, self, "m_bVarResumeDirty", true);
        Atom variables = rt::field(env, self, "m_oVariableManager");
        if (present(variables))
            rest = textOfCall(env, variables, "SetResumeData", rt::textAtom(env, rest));
    }
    if (flags & ob::FLAG_USE_ANIMATION_FLAG)
        rest = so::textOf(env,
            tapestry::engine::callVirtual(
                env, me, Dispatch::qxStageObject_SetAnimationResumeData, { rt::textAtom(env, rest) }));
    if (version >= 4) {
        Atom dragPath = rt::field(env, self, "m_oDragPath");
        if ((flags & ob::FLAG_DRAG_PATH) && present(dragPath))
            rest = textOfCall(env, dragPath, "SetResumeData", rt::textAtom(env, rest));
        Atom dragRotation = rt::field(env, self, "m_oDragRotation");
        if (present(dragRotation))
            rt::callMethod(env, dragRotation, "SetResumeData", { rt::textAtom(env, rest) });
    }
    int32_t homeX = intField(env, self, "m_nShuffleXPos"), homeY = intField(env, self, "m_nShuffleYPos");
    if (homeX != intField(env, self, "m_nInitXPos") || homeY != intField(env, self, "m_nInitYPos")) {
        Atom player = rt::field(env, self, "m_animateAction");
        if (present(player)) {
            rt::setProperty(env, player, "EndXPos", rt::Ai(env, homeX));
            rt::setProperty(env, player, "EndYPos", rt::Ai(env, homeY));
        }
    }
    tapestry::engine::callVirtual(env, me, Dispatch::qxSprite_OffsetCenter,
        { rt::Ai(env, f->m_nRawXPos), rt::Ai(env, f->m_nRawYPos), rt::num(env, f->m_nXScale),
            rt::num(env, f->m_nYScale), rt::num(env, f->m_nRotation), trueAtom });
    bool hidden = boolField(env, self, "m_bHiddenByLayer");
    Atom parent = so::displayParent(env, self);
    if (hidden) {
        f->m_bOnStage = false;
        if (present(parent))
            rt::callMethod(env, parent, "removeChild", { me });
        rt::callMethod(env, me, "RemoveAnimationMask");
    }
    if ((flags & ob::FLAG_ON_STAGE) && !hidden) {
        Atom container = rt::field(env, self, "m_oObjectParent");
        if (atomIsObject(container))
            rt::callMethod(env, container, "AddToStage", { me });
    } else if (boolField(env, self, "m_bActionControlled")) {
        f->m_bOnStage = false;
        parent = so::displayParent(env, self);
        if (present(parent))
            rt::callMethod(env, parent, "removeChild", { me });
    }
    if (boolField(env, self, "m_bMouseOver") && boolField(env, self, "m_bCheckRollOut")
        && rt::hasPublicMember(env, me, rt::newText(env, "CheckRollOut")))
        rt::callMethod(env, me, "CheckRollOut");
}

void qxStageObject_SetResumeDataLimited(SpriteObject* self, String* data, MethodEnv* env)
{
    ob::ResumeFields fields = ob::readResumeFieldsLimited(data ? rt::units(data) : u"", so::xmlVersion(env));
    if (fields.flags & ob::FLAG_STATE)
        rt::setProperty(env, self->toAtom(), "StateIndex", rt::Ai(env, fields.stateIndex.value_or(-1)));
    if (fields.flags & ob::FLAG_VARIABLE) {
        so::setBool(env, self, "m_bVarResumeDirty", true);
        Atom variables = rt::field(env, self, "m_oVariableManager");
        if (present(variables))
            rt::callMethod(env, variables, "SetResumeData", { rt::textAtom(env, fields.rest) });
    }
}

namespace {

Atom resumeVariable(MethodEnv* env, Atom scope, String* name)
{
    if (!present(scope))
        return nullObjectAtom;
    Atom variable = rt::callMethod(env, scope, "GetVariable", { rt::A(name), trueAtom });
    return present(variable) ? variable : nullObjectAtom;
}

} // namespace

void qxStageObject_StoreVarResumeData(SpriteObject* self, BaseObject* scopeObject, String* name, bool, MethodEnv* env)
{
    Atom scope = tapestry::triggers::A(scopeObject);
    Atom variable = resumeVariable(env, scope, name);
    if (!present(variable))
        return;
    Atom text = tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_GetResumeData, { trueAtom });
    rt::setProperty(env, variable, "Value", text);
}

void qxStageObject_RestoreVarResumeData(
    SpriteObject* self, BaseObject* scopeObject, String* name, bool limited, bool, MethodEnv* env)
{
    Atom scope = tapestry::triggers::A(scopeObject);
    Atom me = self->toAtom();
    Atom variable = resumeVariable(env, scope, name);
    if (!present(variable))
        return;
    Atom text = rt::textAtom(env, so::textOf(env, rt::getProperty(env, variable, "Value")));
    bool hidden = boolField(env, self, "m_bHiddenByLayer");
    if (limited) {
        tapestry::engine::callVirtual(env, me, Dispatch::qxStageObject_ResetLimited);
        tapestry::engine::callVirtual(env, me, Dispatch::qxStageObject_SetResumeDataLimited, { text });
    } else {
        tapestry::engine::callVirtual(env, me, Dispatch::qxStageObject_ResetObject, { falseAtom });
        so::setBool(env, self, "m_bCheckRollOut", false);
        tapestry::engine::callVirtual(env, me, Dispatch::qxStageObject_SetResumeData, { text });
        so::setBool(env, self, "m_bCheckRollOut", true);
    }
    so::setBool(env, self, "m_bHiddenByLayer", hidden);
}

} // namespace mvmplus::courseplayer::compiled
