// qxStageObject: construction from its record, the stage events, removal, reset, the ready count,
// the position overrides, the accessors and teardown; its states, depth, mask, colour effects and
// screen checks.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/courseplayer/animation/Ids/qxAnimation.h"
#include "generated/courseplayer/animation/Ids/qxColorMatrixFilter.h"
#include "generated/courseplayer/animation/Ids/qxColorTransform.h"
#include "generated/courseplayer/animation/Ids/qxObjectAnimation.h"
#include "generated/courseplayer/engine/Ids/qxAcc.h"
#include "generated/courseplayer/engine/Ids/qxBackground.h"
#include "generated/courseplayer/engine/Ids/qxIAnimateObject.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxSpriteBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Scripts.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/engine/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdBackground.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdDisplayObject.h"
#include "generated/courseplayer/model/Ids/qdDragDropProperties.h"
#include "generated/courseplayer/model/Ids/qdMaskData.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Ids/qdObjectState.h"
#include "generated/courseplayer/model/Ids/qdStageObject.h"
#include "generated/courseplayer/model/Slots/qdBackground.h"
#include "generated/courseplayer/model/Slots/qdDisplayObject.h"
#include "generated/courseplayer/model/Slots/qdDragDropProperties.h"
#include "generated/courseplayer/model/Slots/qdMaskData.h"
#include "generated/courseplayer/model/Slots/qdObject.h"
#include "generated/courseplayer/model/Slots/qdObjectState.h"
#include "generated/courseplayer/model/Slots/qdStageObject.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxIObjectContainer.h"
#include "generated/courseplayer/triggers/Ids/qxListEvents.h"
#include "generated/courseplayer/triggers/Ids/qxObjectEvent.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace tapestry::stageobjects {

namespace kit = tapestry::kit;
namespace triggers = tapestry::triggers;

void dispatchAction(MethodEnv* env, BaseObject* self, const char* type, Atom info)
{
    Atom event = kit::construct(env, mvmplus::courseplayer::Type::qxActionEvent, kit::textAtom(env, type),
        self->toAtom(), info, mvmplus::falseAtom, mvmplus::falseAtom);
    kit::call(env, mvmplus::api::Member::EventDispatcher_dispatchEvent, self->toAtom(), event);
}

void traceWithId(MethodEnv* env, BaseObject* self, const char16_t* text)
{
    triggers::trace(env,
        std::u16string(text)
            + kit::textOrEmpty(
                env, kit::get(env, mvmplus::courseplayer::Member::qxObjectSprite_AbsoluteId, self->toAtom())));
}

Atom displayParent(MethodEnv* env, BaseObject* self)
{
    Atom parent = kit::get(env, mvmplus::api::Member::DisplayObject_parent, self->toAtom());
    return mvmplus::atomIsObject(parent) ? parent : mvmplus::nullObjectAtom;
}

// The home position, the authored scales and rotation, about the rotation centre.
void offsetToHome(MethodEnv* env, BaseObject* self)
{
    kit::callWithFrame(env, mvmplus::courseplayer::Member::qxSprite_OffsetCenter, self->toAtom(),
        kit::Ai(env, kit::slots<mvmplus::courseplayer::qxStageObjectInstanceSlots>(env, self)->m_nShuffleXPos),
        kit::Ai(env, kit::slots<mvmplus::courseplayer::qxStageObjectInstanceSlots>(env, self)->m_nShuffleYPos),
        kit::num(env, kit::slots<mvmplus::courseplayer::qxStageObjectInstanceSlots>(env, self)->m_nInitXScale),
        kit::num(env, kit::slots<mvmplus::courseplayer::qxStageObjectInstanceSlots>(env, self)->m_nInitYScale),
        kit::num(env, kit::slots<mvmplus::courseplayer::qxStageObjectInstanceSlots>(env, self)->m_nInitRotation),
        mvmplus::trueAtom);
}

double xmlVersion(MethodEnv* env)
{
    return numberOf(kit::num(env, kit::statics<mvmplus::courseplayer::qxUtilsClassSlots>(env)->XMLVersion), 2);
}

Atom stageChildAt(MethodEnv* env, Atom container, int32_t index)
{
    Atom child
        = kit::call(env, mvmplus::api::Member::DisplayObjectContainer_getChildAt, container, kit::Ai(env, index));
    return kit::isInstanceOf(env, child, mvmplus::courseplayer::ClassNumber::qxStageObject) ? child
                                                                                            : mvmplus::nullObjectAtom;
}

int32_t depthPosition(MethodEnv* env, Atom object, Atom container)
{
    int32_t n = intOf(kit::get(env, mvmplus::api::Member::DisplayObjectContainer_numChildren, container));
    if (n < 1)
        return 0;
    int32_t depth = intOf(kit::get(env, mvmplus::courseplayer::Member::qxStageObject_Depth, object));
    auto depthOf
        = [&](Atom child) { return intOf(kit::get(env, mvmplus::courseplayer::Member::qxStageObject_Depth, child)); };
    Atom cur = stageChildAt(env, container, 0);
    int32_t pos = 0;
    for (int32_t i = 0; i < n && present(cur) && depth >= depthOf(cur); ++i) {
        cur = stageChildAt(env, container, i);
        if (cur != object)
            ++pos;
    }
    if (present(cur) && pos > 0 && depth < depthOf(cur))
        --pos;
    return pos;
}

} // namespace tapestry::stageobjects

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace so = tapestry::stageobjects;
using so::present;
using tapestry::SpriteObject;

Atom newPlatformSprite(MethodEnv* env) { return kit::construct(env, api::Type::Sprite); }

bool onStageNow(MethodEnv* env, SpriteObject* self)
{
    return present(kit::get(env, api::Member::DisplayObject_stage, self->toAtom()));
}

Atom stateList(MethodEnv* env, SpriteObject* self)
{
    return kit::fieldIfAny(env, so::record(env, self), TAPESTRY_SLOT(qdStageObjectInstanceSlots, states));
}

// The position of the first state of that name, or -1.
int32_t stateIndexOf(MethodEnv* env, SpriteObject* self, const std::u16string& name)
{
    Atom states = stateList(env, self);
    if (!present(states))
        return -1;
    uint32_t count = kit::lengthOf(env, states);
    for (uint32_t i = 0; i < count; ++i) {
        if (kit::textOrEmpty(
                env, kit::fieldIfAny(env, kit::itemOf(env, states, i), TAPESTRY_SLOT(qdObjectStateInstanceSlots, name)))
            == name)
            return static_cast<int32_t>(i);
    }
    return -1;
}

std::u16string currentState(MethodEnv* env, SpriteObject* self)
{
    return kit::units(so::fields(env, self)->m_strCurrentState);
}

Atom objectContainer(MethodEnv* env, SpriteObject* self)
{
    return kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oObjectParent;
}

void addToContainer(MethodEnv* env, SpriteObject* self)
{
    Atom container = objectContainer(env, self);
    if (atomIsObject(container))
        kit::call(env, Member::qxIObjectContainer_AddToStage, container, self->toAtom());
}

template <class Method> void applyEach(MethodEnv* env, SpriteObject* self, Atom list, const Method& apply)
{
    if (!present(list))
        return;
    uint32_t count = kit::lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i)
        kit::callWithFrame(env, apply, self->toAtom(), kit::itemOf(env, list, i));
}

bool rectanglesOverlap(MethodEnv* env, Atom a, Atom b)
{
    return atomToBoolean(kit::call(env, api::Member::Rectangle_intersects, a, b));
}

// Every field at its declared initial value.
void initialStageObjectFields(MethodEnv* env, BaseObject* self)
{
    kit::storeAtom(self, &so::fields(env, self)->m_dataStageObject, nullObjectAtom);
    kit::storeAtom(self, &so::fields(env, self)->m_nColorTransforms, nullObjectAtom);
    kit::storeAtom(self, &so::fields(env, self)->m_nColorMatrixes, nullObjectAtom);
    so::fields(env, self)->m_bResumeDepthDirty = false;
    so::fields(env, self)->m_bResume = false;
    kit::storeString(self, &so::fields(env, self)->m_strAccType, kit::newText(env, ""));
    kit::storeString(self, &so::fields(env, self)->m_strParentId, kit::newText(env, ""));
    kit::storeString(self, &so::fields(env, self)->m_strAltText, kit::newText(env, ""));
    so::fields(env, self)->m_bHasMouseTrigger = false;
    so::fields(env, self)->m_nObjectIndex = -1;
    kit::storeAtom(self, &so::fields(env, self)->m_oAnimation, nullObjectAtom);
    kit::storeAtom(self, &so::fields(env, self)->m_animateAction, nullObjectAtom);
    kit::storeAtom(self, &so::fields(env, self)->m_oCurrentMotionPath, nullObjectAtom);
    kit::storeAtom(self, &so::fields(env, self)->m_oSlideOwner, nullObjectAtom);
    kit::storeObject(self, &so::fields(env, self)->m_spClickArea, nullptr);
    kit::storeObject(self, &so::fields(env, self)->m_spHotArea, nullptr);
    so::fields(env, self)->m_bHasHandAction = false;
    kit::storeObject(self, &so::fields(env, self)->m_spShowHot, nullptr);
    kit::storeObject(self, &so::fields(env, self)->m_arrRemoved, nullptr);
    so::fields(env, self)->m_bHotShow = false;
    so::fields(env, self)->m_bDoubleClickEnabled = false;
    so::fields(env, self)->m_bOverOnRelease = false;
    so::fields(env, self)->m_bOutOnRelease = false;
    so::fields(env, self)->m_bMouseOver = false;
    so::fields(env, self)->m_bWaitingMouseUp = false;
    so::fields(env, self)->m_bStateDirty = true;
    kit::storeString(self, &so::fields(env, self)->m_strCurrentState, kit::newText(env, "_default"));
    kit::storeAtom(self, &so::fields(env, self)->m_spBg, nullObjectAtom);
    so::fields(env, self)->m_bInternalOverride = false;
    so::fields(env, self)->m_bInternalRelease = false;
    so::fields(env, self)->m_bInternalPress = false;
    so::fields(env, self)->m_bInternalRollover = false;
    so::fields(env, self)->m_bInternalRollout = false;
    so::fields(env, self)->m_nShuffleXPos = 0;
    so::fields(env, self)->m_nShuffleYPos = 0;
    so::fields(env, self)->m_nInitAlpha = 0;
    so::fields(env, self)->m_nInitDepth = 0;
    so::fields(env, self)->m_nInitXScale = 1;
    so::fields(env, self)->m_nInitYScale = 1;
    so::fields(env, self)->m_nInitXPos = 0;
    so::fields(env, self)->m_nInitYPos = 0;
    so::fields(env, self)->m_nInitRotation = 0;
    so::fields(env, self)->m_bDragEnabled = false;
    so::fields(env, self)->m_bDropEnabled = false;
    so::fields(env, self)->m_bDragOverEnabled = false;
    so::fields(env, self)->m_bDragging = false;
    so::fields(env, self)->m_nSnapX = -1;
    so::fields(env, self)->m_nSnapY = -1;
    so::fields(env, self)->m_bMultiDrop = false;
    kit::storeString(self, &so::fields(env, self)->m_strDropType, kit::newText(env, "snap"));
    so::fields(env, self)->m_nDropOffsetX = 0;
    so::fields(env, self)->m_nDropOffsetY = 0;
    kit::storeString(self, &so::fields(env, self)->m_strDragDropId, kit::newText(env, ""));
    so::fields(env, self)->m_bDragReturn = false;
    so::fields(env, self)->m_nDragStartX = 0;
    so::fields(env, self)->m_nDragStartY = 0;
    so::fields(env, self)->m_nDropIndex = -1;
    so::fields(env, self)->m_nStackRandomQuadrant = -1;
    so::fields(env, self)->m_nStackRandomXPos = 0;
    so::fields(env, self)->m_nStackRandomYPos = 0;
    kit::storeAtom(self, &so::fields(env, self)->m_listDragDropIds, nullObjectAtom);
    kit::storeAtom(self, &so::fields(env, self)->m_listDragOverIds, nullObjectAtom);
    kit::storeAtom(self, &so::fields(env, self)->m_listDragCompleteIds, nullObjectAtom);
    so::fields(env, self)->m_bReviewMode = false;
    so::fields(env, self)->m_bEnabled = true;
    so::fields(env, self)->m_bTabSupported = true;
    so::fields(env, self)->m_bTabEnabled = true;
    kit::storeString(self, &so::fields(env, self)->m_strHotlinkId, kit::newText(env, ""));
    so::fields(env, self)->m_nDepth = 0;
    so::fields(env, self)->m_bShuffleLock = false;
    so::fields(env, self)->m_bVarResumeDirty = false;
    so::fields(env, self)->m_bScrollLayer = true;
    kit::storeAtom(self, &so::fields(env, self)->m_oDragOver, nullObjectAtom);
    kit::storeAtom(self, &so::fields(env, self)->m_oDragConnected, nullObjectAtom);
    kit::storeAtom(self, &so::fields(env, self)->m_oDragLastConnected, nullObjectAtom);
    kit::storeObject(self, &so::fields(env, self)->m_arrDragConnected, nullptr);
    kit::storeAtom(self, &so::fields(env, self)->m_oDragPath, nullObjectAtom);
    kit::storeAtom(self, &so::fields(env, self)->m_oDragRotation, nullObjectAtom);
    so::fields(env, self)->m_bHasDragPathOrRotation = false;
    so::fields(env, self)->m_bHiddenByLayer = false;
    so::fields(env, self)->m_bVisible = true;
    so::fields(env, self)->m_bActionControlled = false;
    so::fields(env, self)->m_bActionMoved = false;
    so::fields(env, self)->m_nShowSeekPosition = 0;
    kit::storeAtom(self, &so::fields(env, self)->m_oLastKeyEvent, nullObjectAtom);
    so::fields(env, self)->m_nReadyCount = 0;
    kit::storeAtom(self, &so::fields(env, self)->m_oStateOwner, nullObjectAtom);
    kit::storeObject(self, &so::fields(env, self)->m_arrDropQuadrant, nullptr);
    so::fields(env, self)->m_bMaskEnabled = false;
    so::fields(env, self)->m_nMaskXPos = 0;
    so::fields(env, self)->m_nMaskYPos = 0;
    kit::storeAtom(self, &so::fields(env, self)->m_dataMask, nullObjectAtom);
    kit::storeObject(self, &so::fields(env, self)->m_spDisplayMask, nullptr);
    kit::storeAtom(self, &so::fields(env, self)->m_spShapeMask, nullObjectAtom);
    kit::storeObject(self, &so::fields(env, self)->m_spClickMask, nullptr);
    kit::storeAtom(self, &so::fields(env, self)->m_oMaskFactory, nullObjectAtom);
    kit::storeString(self, &so::fields(env, self)->m_strDefaultAction, kit::newText(env, ""));
    so::fields(env, self)->m_bRightMouseEnabled = false;
    kit::storeObject(self, &so::fields(env, self)->m_ptRollPos, nullptr);
    kit::storeAtom(self, &so::fields(env, self)->m_listRollout, nullObjectAtom);
    kit::storeObject(self, &so::fields(env, self)->m_bitDropZone, nullptr);
    so::fields(env, self)->m_nTabIndex = -1;
    so::fields(env, self)->m_bCheckRollOut = true;
    so::fields(env, self)->m_bCollisionCreated = false;
    so::fields(env, self)->m_bAnimating = false;
    so::fields(env, self)->m_bParentAnimating = false;
    so::fields(env, self)->m_bOnScreen = false;
    kit::storeObject(self, &so::fields(env, self)->m_ptLastDragPos, nullptr);
    kit::storeAtom(self, &so::fields(env, self)->m_accImpl, nullObjectAtom);
    kit::storeString(self, &so::fields(env, self)->m_strAccName, kit::newText(env, ""));
    kit::storeString(self, &so::fields(env, self)->m_strAccValue, kit::newText(env, ""));
    so::fields(env, self)->m_nAccRole = mvmplus::atomToUint32(mvmplus::uintAtom(env->core(), 0));
    kit::storeObject(self, &so::fields(env, self)->m_arrAccChildren, nullptr);
    kit::storeObject(self, &so::fields(env, self)->m_rectAccLocation, nullptr);
    kit::storeString(self, &so::fields(env, self)->m_strAccDefaultAction, nullptr);
    so::fields(env, self)->m_nAccFocusId = mvmplus::atomToUint32(mvmplus::uintAtom(env->core(), 0));
    so::fields(env, self)->m_nAccSelectedId = -1;
    so::fields(env, self)->m_nAccState = mvmplus::atomToUint32(mvmplus::uintAtom(env->core(), 0));
}

} // namespace

void script_qxStageObject_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxStageObject });
}

void qxStageObject_classInit(ClassClosure* self, MethodEnv*)
{
    qxStageObjectClassSlots* statics = kit::classSlots<qxStageObjectClassSlots>(self);
    statics->TRANS_DIR_LEFT = 1;
    statics->TRANS_DIR_RIGHT = 2;
    statics->TRANS_DIR_TOP = 4;
    statics->TRANS_DIR_BOTTOM = 8;
}

// ---- construction ----

void qxStageObject_constructor(
    SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, bool ready, String* id, MethodEnv* env)
{
    initialStageObjectFields(env, self);
    // The normal and focusable accessible states.
    so::fields(env, self)->m_nAccState = mvmplus::atomToUint32(mvmplus::uintAtom(env->core(), 1048576));
    kit::storeCoerced(self, &so::fields(env, self)->m_dataStageObject, data);
    Atom background = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdDisplayObjectInstanceSlots, background));
    if (present(background)
        && kit::textOrEmpty(env, kit::fieldIfAny(env, background, TAPESTRY_SLOT(qdBackgroundInstanceSlots, type)))
            == u"swf")
        ready = false;
    kit::storeCoerced(self, &so::fields(env, self)->m_oSlideOwner, slide);
    kit::constructBase(env, self, { handler, parent, data, kit::A(ready), kit::A(id) });
    kit::store(self, &so::fields(env, self)->m_spClickArea, newPlatformSprite(env));
    Atom animation = kit::construct(env, Type::qxAnimation, self->toAtom());
    kit::storeCoerced(self, &so::fields(env, self)->m_animateAction, animation);
    so::listenOn(env, self, animation, "qx_animate_complete", Member::qxStageObject_AnimationComplete);
    so::listenOn(env, self, animation, "qx_animate_start", Member::qxStageObject_AnimationStart);
    if (present(background)) {
        Atom bg = kit::construct(
            env, Type::qxBackground, handler, background, kit::Ai(env, 0), kit::Ai(env, 0), mvmplus::falseAtom);
        kit::storeCoerced(self, &so::fields(env, self)->m_spBg, bg);
        kit::call(env, Member::qxSprite_addChild, self->toAtom(), bg);
        kit::call(env, Member::qxBackground_InitBg, bg);
        if (!atomToBoolean(kit::get(env, Member::qxBackground_Ready, bg))) {
            so::fields(env, self)->m_nReadyCount = so::fields(env, self)->m_nReadyCount + 1;
            kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_bObjectReady = false;
            so::listenOn(env, self, bg, "qx_object_ready", Member::qxStageObject_OnBgReady);
        }
    }
    // An object made without data (a picture's zoom copy) gets its values through its accessors.
    if (present(data))
        kit::callWithFrame(env, Member::qxStageObject_InitData, self->toAtom());
    std::u16string defaultAction = kit::units(so::fields(env, self)->m_strDefaultAction);
    if (!defaultAction.empty())
        so::listenOn(env, self, self->toAtom(), "keyDown", Member::qxStageObject_HandleKeyDown);
    bool tab = so::fields(env, self)->m_bTabSupported && so::fields(env, self)->m_bTabEnabled;
    kit::set(env, api::Member::InteractiveObject_tabEnabled, self->toAtom(), kit::A(tab));
}

void qxStageObject_InitData(SpriteObject* self, MethodEnv* env)
{
    Atom data = so::record(env, self);
    if (!atomIsObject(data))
        return;
    auto f = tapestry::engine::spriteFields(self, env);
    // The record's values, read only when the record has them.
    auto number = [&](auto field, const char* name) { return so::numberOf(kit::fieldIfAny(env, data, field, name)); };
    auto integer = [&](auto field, const char* name) { return so::intOf(kit::fieldIfAny(env, data, field, name)); };
    auto boolean = [&](auto field, const char* name) { return so::boolOf(kit::fieldIfAny(env, data, field, name)); };
    f->m_nWidth = integer(TAPESTRY_SLOT(qdDisplayObjectInstanceSlots, width));
    f->m_nHeight = integer(TAPESTRY_SLOT(qdDisplayObjectInstanceSlots, height));
    f->m_nRotateXPos = number(TAPESTRY_SLOT(qdStageObjectInstanceSlots, rotatexpos));
    f->m_nRotateYPos = number(TAPESTRY_SLOT(qdStageObjectInstanceSlots, rotateypos));
    so::fields(env, self)->m_bResume = boolean(TAPESTRY_SLOT(qdDisplayObjectInstanceSlots, resume));
    so::fields(env, self)->m_bShuffleLock = boolean(TAPESTRY_SLOT(qdStageObjectInstanceSlots, shufflelock));
    so::fields(env, self)->m_bTabSupported = boolean(TAPESTRY_SLOT(qdStageObjectInstanceSlots, tabenabled));
    int32_t x = integer(TAPESTRY_SLOT(qdStageObjectInstanceSlots, xpos)),
            y = integer(TAPESTRY_SLOT(qdStageObjectInstanceSlots, ypos));
    double xScale = number(TAPESTRY_SLOT(qdStageObjectInstanceSlots, xscale)) / 100,
           yScale = number(TAPESTRY_SLOT(qdStageObjectInstanceSlots, yscale)) / 100,
           alpha = number(TAPESTRY_SLOT(qdStageObjectInstanceSlots, alpha)) / 100;
    double rotation = number(TAPESTRY_SLOT(qdStageObjectInstanceSlots, rotation)),
           depth = number(TAPESTRY_SLOT(qdStageObjectInstanceSlots, depth));
    so::fields(env, self)->m_nInitXPos = x;
    so::fields(env, self)->m_nInitYPos = y;
    so::fields(env, self)->m_nInitXScale = xScale;
    so::fields(env, self)->m_nInitYScale = yScale;
    so::fields(env, self)->m_nInitAlpha = alpha;
    so::fields(env, self)->m_nInitRotation = rotation;
    so::fields(env, self)->m_nInitDepth = depth;
    so::fields(env, self)->m_nTabIndex = integer(TAPESTRY_SLOT(qdStageObjectInstanceSlots, tabindex));
    f->m_nXPos = x;
    f->m_nYPos = y;
    so::fields(env, self)->m_nShuffleXPos = x;
    so::fields(env, self)->m_nShuffleYPos = y;
    f->m_nXScale = xScale;
    f->m_nYScale = yScale;
    f->m_nRotation = rotation;
    f->m_nAlpha = alpha;
    so::fields(env, self)->m_nDepth = static_cast<int32_t>(depth);
    so::fields(env, self)->m_bScrollLayer = boolean(TAPESTRY_SLOT(qdStageObjectInstanceSlots, scrolling));

    Atom drag = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdStageObjectInstanceSlots, dragdrop));
    if (present(drag)) {
        bool dragEnabled
            = so::boolOf(kit::fieldIfAny(env, drag, TAPESTRY_SLOT(qdDragDropPropertiesInstanceSlots, dragenabled)));
        bool dropEnabled
            = so::boolOf(kit::fieldIfAny(env, drag, TAPESTRY_SLOT(qdDragDropPropertiesInstanceSlots, dropenabled)));
        bool overEnabled
            = so::boolOf(kit::fieldIfAny(env, drag, TAPESTRY_SLOT(qdDragDropPropertiesInstanceSlots, dragoverenabled)));
        so::fields(env, self)->m_bDragEnabled = dragEnabled;
        so::fields(env, self)->m_bDropEnabled = dropEnabled;
        so::fields(env, self)->m_bDragOverEnabled = overEnabled;
        if (dragEnabled || dropEnabled || overEnabled) {
            Atom dropIds = kit::newPlainObject(env), overIds = kit::newPlainObject(env),
                 allIds = kit::newPlainObject(env);
            auto enter = [&](auto field, const char* fieldName, Atom into) {
                Atom list = kit::fieldIfAny(env, drag, field, fieldName);
                uint32_t count = present(list) ? kit::lengthOf(env, list) : 0;
                for (uint32_t i = 0; i < count; ++i) {
                    Atom idText = kit::itemOf(env, list, i);
                    String* key = kit::newText(env, kit::textOrEmpty(env, idText));
                    kit::setDynamicProperty(env, into, key, kit::A(key));
                    kit::setDynamicProperty(env, allIds, key, kit::A(key));
                }
            };
            enter(TAPESTRY_SLOT(qdDragDropPropertiesInstanceSlots, dragdropids), dropIds);
            enter(TAPESTRY_SLOT(qdDragDropPropertiesInstanceSlots, dragoverids), overIds);
            kit::storeCoerced(self, &so::fields(env, self)->m_listDragDropIds, dropIds);
            kit::storeCoerced(self, &so::fields(env, self)->m_listDragOverIds, overIds);
            kit::storeCoerced(self, &so::fields(env, self)->m_listDragCompleteIds, allIds);
            so::fields(env, self)->m_bDragReturn
                = so::boolOf(kit::fieldIfAny(env, drag, TAPESTRY_SLOT(qdDragDropPropertiesInstanceSlots, dragreturn)));
            so::fields(env, self)->m_nSnapX
                = so::intOf(kit::fieldIfAny(env, drag, TAPESTRY_SLOT(qdDragDropPropertiesInstanceSlots, snapx)));
            so::fields(env, self)->m_nSnapY
                = so::intOf(kit::fieldIfAny(env, drag, TAPESTRY_SLOT(qdDragDropPropertiesInstanceSlots, snapy)));
            if (dropEnabled) {
                bool multi = so::boolOf(
                    kit::fieldIfAny(env, drag, TAPESTRY_SLOT(qdDragDropPropertiesInstanceSlots, multidrop)));
                so::fields(env, self)->m_bMultiDrop = multi;
                kit::store(self, &so::fields(env, self)->m_arrDragConnected, kit::newArray(env));
                Atom quadrants = kit::newArray(env);
                for (int i = 0; i < 4; ++i)
                    kit::push(env, quadrants, kit::Ai(env, 0));
                kit::store(self, &so::fields(env, self)->m_arrDropQuadrant, quadrants);
                kit::storeString(self, &so::fields(env, self)->m_strDropType,
                    kit::newText(env,
                        kit::textOrEmpty(env,
                            kit::fieldIfAny(env, drag, TAPESTRY_SLOT(qdDragDropPropertiesInstanceSlots, droptype)))));
                if (multi) {
                    so::fields(env, self)->m_nDropOffsetX = so::intOf(
                        kit::fieldIfAny(env, drag, TAPESTRY_SLOT(qdDragDropPropertiesInstanceSlots, dropoffsetx)));
                    so::fields(env, self)->m_nDropOffsetY = so::intOf(
                        kit::fieldIfAny(env, drag, TAPESTRY_SLOT(qdDragDropPropertiesInstanceSlots, dropoffsety)));
                }
            }
        }
    }

    // A drag path wins over a drag rotation; their classes come with the interactive controls.
    Atom dragPath = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdStageObjectInstanceSlots, dragpath));
    Atom dragRotation = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdStageObjectInstanceSlots, dragrotation));
    if (present(dragPath)) {
        kit::storeAtom(self, &so::fields(env, self)->m_oDragPath,
            kit::construct(
                env, tapestry::course::classFor(tapestry::course::EngineRole::DragPath), { self->toAtom(), dragPath }));
        so::fields(env, self)->m_bHasDragPathOrRotation = true;
    } else if (present(dragRotation)) {
        kit::storeAtom(self, &so::fields(env, self)->m_oDragRotation,
            kit::construct(env, tapestry::course::classFor(tapestry::course::EngineRole::DragRotation),
                { self->toAtom(), dragRotation }));
        so::fields(env, self)->m_bHasDragPathOrRotation = true;
    }

    Atom mask = kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdStageObjectInstanceSlots, mask));
    if (present(mask)) {
        so::fields(env, self)->m_bMaskEnabled = true;
        so::fields(env, self)->m_nMaskXPos
            = so::numberOf(kit::fieldIfAny(env, mask, TAPESTRY_SLOT(qdMaskDataInstanceSlots, xpos)));
        so::fields(env, self)->m_nMaskYPos
            = so::numberOf(kit::fieldIfAny(env, mask, TAPESTRY_SLOT(qdMaskDataInstanceSlots, ypos)));
        kit::storeCoerced(self, &so::fields(env, self)->m_dataMask,
            kit::fieldIfAny(env, mask, TAPESTRY_SLOT(qdMaskDataInstanceSlots, vectordata)));
        kit::callWithFrame(env, Member::qxStageObject_CreateMasks, self->toAtom());
    }
    kit::callWithFrame(env, Member::qxStageObject_InitClickArea, self->toAtom());
    so::offsetToHome(env, self);
}

// ---- drawing, stage events, removal ----

void qxStageObject_Redraw(SpriteObject* self, MethodEnv* env)
{
    kit::callSuper(env, Member::qxSprite_Redraw, self);
    Atom bg = so::fields(env, self)->m_spBg;
    if (present(bg)) {
        auto f = tapestry::engine::spriteFields(self, env);
        kit::set(env, api::Member::DisplayObject_width, bg, kit::Ai(env, f->m_nWidth));
        kit::set(env, api::Member::DisplayObject_height, bg, kit::Ai(env, f->m_nHeight));
    }
    kit::callWithFrame(env, Member::qxStageObject_CreateClickArea, self->toAtom());
    if (so::fields(env, self)->m_bMaskEnabled)
        kit::callWithFrame(env, Member::qxStageObject_ApplyMasks, self->toAtom());
}

void qxStageObject_HandleAddToStage(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    kit::callSuper(env, Member::qxSprite_HandleAddToStage, self, kit::A(event));
    kit::callWithFrame(env, Member::qxStageObject_CreateCollisionEvents, self->toAtom());
    // Key triggers while on the stage; removed again when the object leaves it.
    Atom keyStage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
    if (present(keyStage)) {
        so::listenOn(env, self, keyStage, "keyDown", Member::qxStageObject_OnKeyPress);
        so::listenOn(env, self, keyStage, "keyUp", Member::qxStageObject_OnKeyUp);
    }
    Atom data = so::record(env, self);
    if (atomIsObject(data)) {
        if (atomToBoolean(
                kit::call(env, Member::qxStageObject_HasEvent, self->toAtom(), kit::textAtom(env, "onclickoutside")))) {
            Atom stage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
            if (present(stage) && kit::answers(env, Member::qxStageObject_CheckClickOutside, self->toAtom()))
                so::listenOn(env, self, stage, "click", Member::qxStageObject_CheckClickOutside);
        }
        std::u16string maskId
            = kit::textOrEmpty(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdStageObjectInstanceSlots, shapemaskid)));
        if (!maskId.empty()) {
            Atom found = kit::call(env, Member::qxObjectSprite_GetObjectByReference, self->toAtom(),
                kit::textAtom(env, maskId), mvmplus::trueAtom);
            Atom maskObject = kit::isInstanceOf(env, found, ClassNumber::qxStageObject) ? found : nullObjectAtom;
            kit::storeCoerced(self, &so::fields(env, self)->m_spShapeMask, maskObject);
            kit::set(env, api::Member::DisplayObject_mask, self->toAtom(), maskObject);
        }
    }
    kit::callWithFrame(env, Member::qxStageObject_CheckForOnOffScreen, self->toAtom());
}

void qxStageObject_HandleRemoveFromStage(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    kit::callSuper(env, Member::qxSprite_HandleRemoveFromStage, self, kit::A(event));
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, self->toAtom());
    if (present(stage)) {
        so::stopListening(env, self, stage, "keyDown", Member::qxStageObject_OnKeyPress);
        so::stopListening(env, self, stage, "keyUp", Member::qxStageObject_OnKeyUp);
        so::stopListening(env, self, stage, "click", Member::qxStageObject_CheckClickOutside);
    }
    kit::callWithFrame(env, Member::qxStageObject_CheckForOnOffScreen, self->toAtom());
}

void qxStageObject_RemoveFromStage(SpriteObject* self, MethodEnv* env)
{
    if (so::fields(env, self)->m_bDragging)
        kit::call(env, Member::qxStageObject_StopObjectDrag, self->toAtom());
    kit::callSuper(env, Member::qxSprite_RemoveFromStage, self);
    if (!so::fields(env, self)->m_bHiddenByLayer)
        kit::callWithFrame(env, Member::qxStageObject_ResetObject, self->toAtom(), trueAtom);
}

void qxStageObject_Destroy(SpriteObject* self, MethodEnv* env)
{
    if (tapestry::engine::spriteFields(self, env)->m_bObjectDestroyed) {
        so::traceWithId(env, self, u"ERROR: The object has already been destroyed: ");
        return;
    }
    Atom animation = so::fields(env, self)->m_animateAction;
    if (present(animation))
        kit::call(env, Member::qxAnimation_Destroy, animation);
    if (Atom part = so::fields(env, self)->m_accImpl; present(part)) {
        kit::call(env, Member::qxAcc_Destroy, part);
        kit::storeAtom(self, &so::fields(env, self)->m_accImpl, nullObjectAtom);
    }
    Atom bg = so::fields(env, self)->m_spBg;
    if (present(bg))
        kit::call(env, Member::qxBackground_UnloadBg, bg);
    if (Atom part = so::fields(env, self)->m_oAnimation; present(part)) {
        kit::call(env, Member::qxObjectAnimation_Destroy, part);
        kit::storeAtom(self, &so::fields(env, self)->m_oAnimation, nullObjectAtom);
    }
    if (Atom part = so::fields(env, self)->m_oDragPath; present(part)) {
        kit::callAbove(env, part, "Destroy");
        kit::storeAtom(self, &so::fields(env, self)->m_oDragPath, nullObjectAtom);
    }
    kit::storeAtom(self, &so::fields(env, self)->m_animateAction, nullObjectAtom);
    kit::storeObject(self, &so::fields(env, self)->m_spClickArea, nullptr);
    kit::storeObject(self, &so::fields(env, self)->m_spHotArea, nullptr);
    kit::storeAtom(self, &so::fields(env, self)->m_spBg, nullObjectAtom);
    kit::storeAtom(self, &so::fields(env, self)->m_oDragOver, nullObjectAtom);
    kit::storeAtom(self, &so::fields(env, self)->m_oDragConnected, nullObjectAtom);
    kit::storeAtom(self, &so::fields(env, self)->m_oDragLastConnected, nullObjectAtom);
    kit::storeObject(self, &so::fields(env, self)->m_arrDragConnected, nullptr);
    kit::storeAtom(self, &so::fields(env, self)->m_oLastKeyEvent, nullObjectAtom);
    kit::storeAtom(self, &so::fields(env, self)->m_spShapeMask, nullObjectAtom);
    kit::set(env, api::Member::DisplayObject_mask, self->toAtom(), nullObjectAtom);
    kit::callSuper(env, Member::qxObjectSprite_Destroy, self);
}

// ---- reset and the ready count ----

void qxStageObject_ResetObject(SpriteObject* self, bool limited, MethodEnv* env)
{
    Atom animation = so::fields(env, self)->m_oAnimation;
    if (present(animation))
        kit::call(env, Member::qxObjectAnimation_StopAnimation, animation, trueAtom);
    if (!limited) {
        Atom variables = kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager);
        if (present(variables))
            kit::call(env, Member::qxVariableManager_ResetVariables, variables);
        so::fields(env, self)->m_bReviewMode = false;
        so::fields(env, self)->m_bEnabled = true;
    }
    so::fields(env, self)->m_bStateDirty = true;
    kit::set(env, Member::qxStageObject_ObjectState, self->toAtom(), kit::textAtom(env, "_default"));
    kit::set(env, Member::qxStageObject_Depth, self->toAtom(),
        kit::Ai(env, static_cast<int32_t>(so::fields(env, self)->m_nInitDepth)));
    kit::storeAtom(self, &so::fields(env, self)->m_oDragConnected, nullObjectAtom);
    kit::storeAtom(self, &so::fields(env, self)->m_oDragOver, nullObjectAtom);
    kit::storeAtom(self, &so::fields(env, self)->m_oDragLastConnected, nullObjectAtom);
    kit::storeObject(self, &so::fields(env, self)->m_ptRollPos, nullptr);
    kit::storeAtom(self, &so::fields(env, self)->m_listRollout, nullObjectAtom);
    kit::store(self, &so::fields(env, self)->m_arrDragConnected, kit::newArray(env));
    kit::store(self, &so::fields(env, self)->m_arrDropQuadrant, kit::newArray(env));
    kit::storeCoerced(self, &kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oObjectParent,
        kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oInitParent);
    so::fields(env, self)->m_nStackRandomQuadrant = -1;
    so::fields(env, self)->m_nStackRandomXPos = 0;
    so::fields(env, self)->m_nStackRandomYPos = 0;
    so::offsetToHome(env, self);
    tapestry::engine::spriteFields(self, env)->m_bOnStage = false;
    Atom parent = so::displayParent(env, self);
    if (present(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, self->toAtom());
    kit::callWithFrame(env, Member::qxStageObject_ResetForAnimation, self->toAtom());
}

void qxStageObject_ResetLimited(SpriteObject* self, MethodEnv* env)
{
    Atom variables = kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oVariableManager);
    if (present(variables))
        kit::call(env, Member::qxVariableManager_ResetVariables, variables);
    so::fields(env, self)->m_bStateDirty = true;
}

void qxStageObject_ResetForAnimation(SpriteObject* self, MethodEnv* env)
{
    so::offsetToHome(env, self);
    kit::callWithFrame(env, Member::qxStageObject_RemoveColorTransforms, self->toAtom());
    kit::callWithFrame(env, Member::qxStageObject_RemoveColorMatrixes, self->toAtom());
    kit::callWithFrame(env, Member::qxStageObject_UpdateAlpha, self->toAtom(),
        kit::num(env, so::fields(env, self)->m_nInitAlpha * 100));
    if (tapestry::engine::spriteFields(self, env)->m_bTransformWrapped)
        kit::call(env, Member::qxSprite_WrapForTransform, self->toAtom(), falseAtom);
}

void qxStageObject_DecrementReadyCount(SpriteObject* self, MethodEnv* env)
{
    int32_t count = so::fields(env, self)->m_nReadyCount - 1;
    so::fields(env, self)->m_nReadyCount = count;
    if (count > 0)
        return;
    kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_bObjectReady = true;
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(),
        kit::construct(env, Type::qxObjectEvent, kit::textAtom(env, "qx_object_ready")));
}

void qxStageObject_OnBgReady(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    kit::callWithFrame(env, Member::qxStageObject_DecrementReadyCount, self->toAtom());
}

// ---- position and transform ----

void qxStageObject_x_set(SpriteObject* self, double value, MethodEnv* env)
{
    kit::setSuper(env, Member::qxSprite_x, self, kit::num(env, value));
    kit::callWithFrame(env, Member::qxStageObject_CheckForOnOffScreen, self->toAtom());
}

void qxStageObject_y_set(SpriteObject* self, double value, MethodEnv* env)
{
    kit::setSuper(env, Member::qxSprite_y, self, kit::num(env, value));
    kit::callWithFrame(env, Member::qxStageObject_CheckForOnOffScreen, self->toAtom());
}

namespace {

void updateDragRotation(MethodEnv* env, SpriteObject* self)
{
    Atom rotation = so::fields(env, self)->m_oDragRotation;
    if (present(rotation))
        kit::callAbove(env, rotation, "UpdateTargetMatrix");
}

} // namespace

void qxStageObject_UpdateMatrix(SpriteObject* self, MethodEnv* env)
{
    kit::callSuper(env, Member::qxSpriteBase_UpdateMatrix, self);
    updateDragRotation(env, self);
}

void qxStageObject_OffsetCenter(SpriteObject* self, double x, double y, double scaleX, double scaleY, double rotation,
    bool applyRotation, MethodEnv* env)
{
    kit::callSuper(env, Member::qxSprite_OffsetCenter, self, kit::num(env, x), kit::num(env, y), kit::num(env, scaleX),
        kit::num(env, scaleY), kit::num(env, rotation), kit::A(applyRotation));
    updateDragRotation(env, self);
}

void qxStageObject_UpdateAlpha(SpriteObject* self, double percent, MethodEnv* env)
{
    kit::set(env, Member::qxSprite_alpha, self->toAtom(), kit::num(env, percent / 100));
}

void qxStageObject_UpdateAnimating(SpriteObject* self, bool value, MethodEnv* env)
{
    so::fields(env, self)->m_bAnimating = value;
}
void qxStageObject_UpdateParentAnimating(SpriteObject* self, bool value, MethodEnv* env)
{
    so::fields(env, self)->m_bParentAnimating = value;
}
void qxStageObject_DoObjectAction(SpriteObject*, String*, BaseObject*, MethodEnv*) { }

// ---- accessors ----

String* qxStageObject_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = kit::getSuper(env, Member::qxObjectSprite_ObjectType, self);
    return kit::newText(env, kit::textOrEmpty(env, base) + u"/stageobject");
}

bool qxStageObject_Active_get(SpriteObject* self, MethodEnv* env)
{
    Atom owner = so::fields(env, self)->m_oSlideOwner;
    Atom slide = present(owner) ? kit::get(env, Member::qxSlideBase_SlideOwner, owner) : nullObjectAtom;
    return present(slide) && atomToBoolean(kit::get(env, Member::qxObjectSprite_Active, slide));
}

Atom qxStageObject_SlideOwner_get(SpriteObject* self, MethodEnv* env) { return so::fields(env, self)->m_oSlideOwner; }
SpriteObject* qxStageObject_GetSlideScope(SpriteObject* self, MethodEnv* env)
{
    return static_cast<SpriteObject*>(
        kit::coerceToCourseClass(env, so::fields(env, self)->m_oSlideOwner, ClassNumber::qxSlideBase));
}
SpriteObject* qxStageObject_SlideContainer_get(SpriteObject* self, MethodEnv* env)
{
    Atom owner = so::fields(env, self)->m_oSlideOwner;
    Atom slide = present(owner) ? kit::get(env, Member::qxSlideBase_SlideOwner, owner) : nullObjectAtom;
    return static_cast<SpriteObject*>(kit::coerceToCourseClass(env, slide, ClassNumber::qxSlide));
}
Atom qxStageObject_SlideBg_get(SpriteObject* self, MethodEnv* env)
{
    Atom owner = so::fields(env, self)->m_oSlideOwner;
    return present(owner) ? kit::get(env, Member::qxSlideBase_Background, owner) : nullObjectAtom;
}

#define STAGE_TEXT_ACCESSOR(Name, Field)                                                                               \
    String* qxStageObject_##Name##_get(SpriteObject* self, MethodEnv* env) { return so::fields(env, self)->Field; }
#define STAGE_FIELD_GET(Type, Name, Field)                                                                             \
    Type qxStageObject_##Name##_get(SpriteObject* self, MethodEnv* env)                                                \
    {                                                                                                                  \
        return static_cast<Type>(so::fields(env, self)->Field);                                                        \
    }
// A number field read as an int, its fraction dropped (a non-finite value as 0).
#define STAGE_TRUNCATED_GET(Name, Field)                                                                               \
    int32_t qxStageObject_##Name##_get(SpriteObject* self, MethodEnv* env)                                             \
    {                                                                                                                  \
        double v = so::fields(env, self)->Field;                                                                       \
        return std::isfinite(v) ? static_cast<int32_t>(static_cast<int64_t>(v)) : 0;                                   \
    }
#define STAGE_FIELD_SET(Type, Name, Field)                                                                             \
    void qxStageObject_##Name##_set(SpriteObject* self, Type value, MethodEnv* env)                                    \
    {                                                                                                                  \
        so::fields(env, self)->Field = value;                                                                          \
    }

STAGE_TEXT_ACCESSOR(ParentId, m_strParentId)
void qxStageObject_ParentId_set(SpriteObject* self, String* value, MethodEnv* env)
{
    kit::storeString(self, &so::fields(env, self)->m_strParentId, value);
}
STAGE_FIELD_GET(int32_t, ObjectIndex, m_nObjectIndex)
STAGE_FIELD_SET(int32_t, ObjectIndex, m_nObjectIndex)
STAGE_TEXT_ACCESSOR(AltText, m_strAltText)
STAGE_FIELD_GET(bool, ScrollLayer, m_bScrollLayer)
STAGE_FIELD_SET(bool, ScrollLayer, m_bScrollLayer)
STAGE_FIELD_GET(bool, HiddenByLayer, m_bHiddenByLayer)
STAGE_FIELD_SET(bool, HiddenByLayer, m_bHiddenByLayer)
STAGE_FIELD_GET(int32_t, ShuffleXPos, m_nShuffleXPos)
STAGE_FIELD_SET(int32_t, ShuffleXPos, m_nShuffleXPos)
STAGE_FIELD_GET(int32_t, ShuffleYPos, m_nShuffleYPos)
STAGE_FIELD_SET(int32_t, ShuffleYPos, m_nShuffleYPos)
STAGE_FIELD_GET(bool, ShuffleLock, m_bShuffleLock)
STAGE_FIELD_GET(bool, ResumeEnabled, m_bResume)
STAGE_FIELD_GET(bool, VarResumeDirty, m_bVarResumeDirty)
STAGE_FIELD_SET(bool, VarResumeDirty, m_bVarResumeDirty)
STAGE_FIELD_GET(int32_t, Depth, m_nDepth)
STAGE_FIELD_SET(int32_t, Depth, m_nDepth)
STAGE_TRUNCATED_GET(InitDepth, m_nInitDepth)
STAGE_FIELD_GET(double, InitAlpha, m_nInitAlpha)
STAGE_FIELD_GET(double, InitXScale, m_nInitXScale)
STAGE_FIELD_GET(double, InitYScale, m_nInitYScale)
STAGE_FIELD_GET(int32_t, InitXPos, m_nInitXPos)
STAGE_FIELD_GET(int32_t, InitYPos, m_nInitYPos)
STAGE_TRUNCATED_GET(InitRotation, m_nInitRotation)
STAGE_FIELD_GET(bool, ActionControlled, m_bActionControlled)
STAGE_FIELD_GET(bool, IsDragging, m_bDragging)

Atom qxStageObject_Animation_get(SpriteObject* self, MethodEnv* env) { return so::fields(env, self)->m_oAnimation; }
Atom qxStageObject_AnimationObject_get(SpriteObject* self, MethodEnv* env)
{
    return so::fields(env, self)->m_animateAction;
}
Atom qxStageObject_StateOwner_get(SpriteObject* self, MethodEnv* env) { return so::fields(env, self)->m_oStateOwner; }
void qxStageObject_StateOwner_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    kit::storeCoerced(self, &so::fields(env, self)->m_oStateOwner, value);
}

double qxStageObject_ParentGlobalInitRotation_get(SpriteObject* self, MethodEnv* env)
{
    double sum = 0;
    Atom at = so::displayParent(env, self);
    while (present(at) && !kit::isInstanceOf(env, at, ClassNumber::qxSlideBase)) {
        if (kit::isInstanceOf(env, at, ClassNumber::qxStageObject))
            sum += so::numberOf(kit::get(env, Member::qxIAnimateObject_InitRotation, at));
        else
            sum += so::numberOf(kit::get(env, api::Member::DisplayObject_rotation, at));
        at = kit::get(env, api::Member::DisplayObject_parent, at);
    }
    return sum;
}

double qxStageObject_GlobalInitRotation_get(SpriteObject* self, MethodEnv* env)
{
    return qxStageObject_ParentGlobalInitRotation_get(self, env) + qxStageObject_InitRotation_get(self, env);
}

// ---- states ----

String* qxStageObject_ObjectState_get(SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::A(so::fields(env, self)->m_strCurrentState));
}

void qxStageObject_ObjectState_set(SpriteObject* self, String* value, MethodEnv* env)
{
    std::u16string name = value ? kit::units(value) : u"";
    std::u16string old = currentState(env, self);
    if (name == old)
        return;
    so::fields(env, self)->m_bStateDirty = true;
    kit::storeString(self, &so::fields(env, self)->m_strCurrentState, kit::newText(env, name));
    if (name == u"_hidden") {
        // The sprite's own removal: the object keeps its place, variables and effects.
        kit::callSuper(env, Member::qxSprite_RemoveFromStage, self);
        return;
    }
    if (old == u"_hidden")
        addToContainer(env, self);
    kit::callWithFrame(env, Member::qxSprite_QueueRedraw, self->toAtom());
}

int32_t qxStageObject_StateIndex_get(SpriteObject* self, MethodEnv* env)
{
    std::u16string name = currentState(env, self);
    if (name == u"_hidden")
        return -2;
    if (name == u"_default")
        return -1;
    return stateIndexOf(env, self, name);
}

// An index outside the state list leaves the state as it is.
void qxStageObject_StateIndex_set(SpriteObject* self, int32_t index, MethodEnv* env)
{
    Atom name = nullStringAtom;
    if (index == -2)
        name = kit::textAtom(env, "_hidden");
    else if (index == -1)
        name = kit::textAtom(env, "_default");
    else {
        Atom states = stateList(env, self);
        if (index < 0 || !present(states) || static_cast<uint32_t>(index) >= kit::lengthOf(env, states))
            return;
        name = kit::textAtom(env,
            kit::textOrEmpty(env,
                kit::fieldIfAny(
                    env, kit::itemOf(env, states, index), TAPESTRY_SLOT(qdObjectStateInstanceSlots, name))));
    }
    kit::set(env, Member::qxStageObject_ObjectState, self->toAtom(), name);
}

Atom qxStageObject_GetStateData(SpriteObject* self, String* name, MethodEnv* env)
{
    Atom data = so::record(env, self);
    if (!atomIsObject(data))
        return nullObjectAtom;
    std::u16string wanted = name ? kit::units(name) : u"";
    if (wanted == u"_default")
        return kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdStageObjectInstanceSlots, data));
    int32_t index = stateIndexOf(env, self, wanted);
    if (index < 0)
        return nullObjectAtom;
    Atom found = kit::fieldIfAny(
        env, kit::itemOf(env, stateList(env, self), index), TAPESTRY_SLOT(qdObjectStateInstanceSlots, data));
    return present(found) ? found : nullObjectAtom;
}

// An index outside the state list has no look.
Atom qxStageObject_GetStateByIndex(SpriteObject* self, int32_t index, MethodEnv* env)
{
    Atom data = so::record(env, self);
    if (!atomIsObject(data))
        return nullObjectAtom;
    if (index == -1)
        return kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdStageObjectInstanceSlots, data));
    Atom states = stateList(env, self);
    if (index < 0 || !present(states) || static_cast<uint32_t>(index) >= kit::lengthOf(env, states))
        return nullObjectAtom;
    Atom found = kit::fieldIfAny(env, kit::itemOf(env, states, index), TAPESTRY_SLOT(qdObjectStateInstanceSlots, data));
    return present(found) ? found : nullObjectAtom;
}

bool qxStageObject_ContainsState(SpriteObject* self, String* name, MethodEnv* env)
{
    return present(kit::callWithFrame(env, Member::qxStageObject_GetStateData, self->toAtom(), kit::A(name)));
}

// ---- depth ----

void qxStageObject_BringToFront(SpriteObject* self, MethodEnv* env)
{
    if (!onStageNow(env, self))
        return;
    Atom parent = so::displayParent(env, self);
    if (!present(parent))
        return;
    int32_t n = so::intOf(kit::get(env, api::Member::DisplayObjectContainer_numChildren, parent));
    int32_t d = 1024;
    Atom last = nullObjectAtom;
    if (n > 0) {
        last = kit::call(env, api::Member::DisplayObjectContainer_getChildAt, parent, kit::Ai(env, n - 1));
        Atom top = kit::isInstanceOf(env, last, ClassNumber::qxStageObject) ? last : nullObjectAtom;
        // Another kind of display object on top counts as the front depth.
        d = present(top) ? so::intOf(kit::get(env, Member::qxStageObject_Depth, top)) : 1024;
    }
    if (last == self->toAtom())
        return;
    kit::set(env, Member::qxStageObject_Depth, self->toAtom(), kit::Ai(env, d < 1024 ? 1024 : d + 1));
    kit::call(env, api::Member::DisplayObjectContainer_addChild, parent, self->toAtom());
}

void qxStageObject_SendToBack(SpriteObject* self, MethodEnv* env)
{
    if (!onStageNow(env, self))
        return;
    Atom parent = so::displayParent(env, self);
    if (!present(parent))
        return;
    kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, self->toAtom());
    int32_t d = -1;
    if (so::intOf(kit::get(env, api::Member::DisplayObjectContainer_numChildren, parent)) > 0) {
        Atom first = so::stageChildAt(env, parent, 0);
        // Another kind of display object at the back counts as depth 0.
        d = present(first) ? so::intOf(kit::get(env, Member::qxStageObject_Depth, first)) : 0;
    }
    kit::set(env, Member::qxStageObject_Depth, self->toAtom(), kit::Ai(env, d < 0 ? d - 1 : -1));
    kit::call(env, api::Member::DisplayObjectContainer_addChildAt, parent, self->toAtom(), kit::Ai(env, 0));
}

void qxStageObject_ResetDepth(SpriteObject* self, MethodEnv* env)
{
    if (!onStageNow(env, self))
        return;
    int32_t initial = qxStageObject_InitDepth_get(self, env);
    if (so::fields(env, self)->m_nDepth == initial)
        return;
    Atom parent = so::displayParent(env, self);
    if (present(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, self->toAtom());
    kit::set(env, Member::qxStageObject_Depth, self->toAtom(), kit::Ai(env, initial));
    addToContainer(env, self);
}

// ---- masks ----

void qxStageObject_CreateMasks(SpriteObject* self, MethodEnv* env)
{
    Atom factory = kit::construct(env, Type::qxVectorFactory,
        kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oActionHandler, self->toAtom(), nullObjectAtom,
        nullObjectAtom, nullObjectAtom, trueAtom, nullObjectAtom, falseAtom, kit::textAtom(env, ""));
    kit::storeCoerced(self, &so::fields(env, self)->m_oMaskFactory, factory);
    kit::call(env, Member::qxVectorFactory_Redraw, factory, so::fields(env, self)->m_dataMask, falseAtom, falseAtom);
    kit::store(self, &so::fields(env, self)->m_spClickMask, kit::get(env, Member::qxVectorFactory_HotSprite, factory));
    kit::store(
        self, &so::fields(env, self)->m_spDisplayMask, kit::get(env, Member::qxVectorFactory_DisplaySprite, factory));
}

void qxStageObject_ApplyMasks(SpriteObject*, MethodEnv* env)
{
    triggers::trace(env, u"WARNING: A mask has been applied to a shape that does not support masks");
}

// ---- colour effects ----

Atom qxStageObject_ColorTransforms_get(SpriteObject* self, MethodEnv* env)
{
    return so::fields(env, self)->m_nColorTransforms;
}
void qxStageObject_ColorTransforms_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    kit::storeCoerced(self, &so::fields(env, self)->m_nColorTransforms, value);
    applyEach(env, self, value, Member::qxStageObject_ApplyColorTransform);
}
Atom qxStageObject_ColorMatrixes_get(SpriteObject* self, MethodEnv* env)
{
    return so::fields(env, self)->m_nColorMatrixes;
}
void qxStageObject_ColorMatrixes_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    kit::storeCoerced(self, &so::fields(env, self)->m_nColorMatrixes, value);
    applyEach(env, self, value, Member::qxStageObject_ApplyColorMatrix);
}
void qxStageObject_ApplyColorTransform(SpriteObject* self, Atom transform, MethodEnv* env)
{
    if (present(transform))
        kit::call(env, Member::qxColorTransform_Apply, transform, self->toAtom());
}
void qxStageObject_ApplyColorMatrix(SpriteObject* self, Atom matrix, MethodEnv* env)
{
    if (present(matrix))
        kit::call(env, Member::qxColorMatrixFilter_Apply, matrix, self->toAtom());
}
void qxStageObject_RemoveColorTransforms(SpriteObject* self, MethodEnv* env)
{
    kit::callStatic(env, Member::qxColorTransform_static_ClearColorTransform, self->toAtom());
}
void qxStageObject_RemoveColorMatrixes(SpriteObject* self, MethodEnv* env)
{
    kit::callStatic(env, Member::qxColorMatrixFilter_static_ClearColorMatrix, self->toAtom());
}

// ---- screen checks ----

void qxStageObject_CheckForOnOffScreen(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    bool wanted = atomToBoolean(kit::call(env, Member::qxStageObject_HasEvent, me, kit::textAtom(env, "ononscreen")))
        || atomToBoolean(kit::call(env, Member::qxStageObject_HasEvent, me, kit::textAtom(env, "onoffscreen")));
    if (wanted)
        so::listenOn(env, self, me, "enterFrame", Member::qxStageObject_CheckForOnOffScreenCallback);
}

void qxStageObject_CheckForOnOffScreenCallback(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    so::stopListening(env, self, self->toAtom(), "enterFrame", Member::qxStageObject_CheckForOnOffScreenCallback);
    bool off = atomToBoolean(kit::callWithFrame(env, Member::qxStageObject_IsOffScreen, self->toAtom()));
    bool onScreen = so::fields(env, self)->m_bOnScreen;
    if (onScreen && off) {
        so::fields(env, self)->m_bOnScreen = false;
        so::dispatchAction(env, self, "onoffscreen");
    } else if (!onScreen && !off) {
        so::fields(env, self)->m_bOnScreen = true;
        so::dispatchAction(env, self, "ononscreen");
    }
}

bool qxStageObject_IsOffScreen(SpriteObject* self, MethodEnv* env)
{
    Atom owner = so::fields(env, self)->m_oSlideOwner;
    if (!onStageNow(env, self) || !present(owner))
        return true;
    Atom bounds = kit::call(env, Member::qxSprite_GetGlobalRotatedBounds, self->toAtom(), nullObjectAtom);
    if (!present(bounds))
        return true;
    Atom zero = kit::construct(env, api::Type::Point, kit::num(env, 0), kit::num(env, 0));
    Atom global = kit::call(env, api::Member::DisplayObject_localToGlobal, self->toAtom(), zero);
    Atom origin = kit::call(env, api::Member::DisplayObject_globalToLocal, owner, global);
    kit::call(env, api::Member::Rectangle_offset, bounds,
        kit::fieldOf(env, origin, TAPESTRY_SLOT(api::PointInstanceSlots, x)),
        kit::fieldOf(env, origin, TAPESTRY_SLOT(api::PointInstanceSlots, y)));
    Atom area = kit::construct(env, api::Type::Rectangle, kit::num(env, 0), kit::num(env, 0),
        kit::get(env, Member::qxSprite_width, owner), kit::get(env, Member::qxSprite_height, owner));
    return !rectanglesOverlap(env, bounds, area);
}

// Without a display parent the object is not in any scroll window: visible.
bool qxStageObject_IsScrollVisible(SpriteObject* self, MethodEnv* env)
{
    Atom parent = so::displayParent(env, self);
    if (!present(parent))
        return true;
    Atom scroll = kit::get(env, api::Member::DisplayObject_scrollRect, parent);
    if (!present(scroll))
        return true;
    Atom bounds = kit::call(env, api::Member::DisplayObject_getBounds, self->toAtom(), parent);
    return rectanglesOverlap(env, bounds, scroll);
}

// ---- the services of other parts the object reaches ----

// Whether the object's record, or the group that encloses it, has a trigger of that name.
bool qxStageObject_HasEvent(SpriteObject* self, String* name, MethodEnv* env)
{
    Atom events = kit::fieldIfAny(env, so::record(env, self), TAPESTRY_SLOT(qdObjectInstanceSlots, events));
    if (present(events)) {
        Atom found = kit::callStatic(env, Member::qdDataUtils_static_FilterVectorByNodeName, events, kit::A(name));
        if (present(found) && kit::lengthOf(env, found) > 0)
            return true;
    }
    Atom parentEvents = kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_listParentEvents);
    return present(parentEvents)
        && atomToBoolean(kit::call(env, Member::qxListEvents_EventExists, parentEvents, kit::A(name)));
}
void qxStageObject_HideComplete(SpriteObject*, tapestry::EventObject*, MethodEnv*) { }

} // namespace mvmplus::courseplayer::compiled
