// qxStageObject: construction from its record, the stage events, removal, reset, the ready count,
// the position overrides, the accessors and teardown; its states, depth, mask, colour effects and
// screen checks.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/animation/Ids/qxAnimation.h"
#include "generated/courseplayer/animation/Ids/qxColorMatrixFilter.h"
#include "generated/courseplayer/animation/Ids/qxColorTransform.h"
#include "generated/courseplayer/engine/Ids/qxBackground.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Scripts.h"
#include "generated/courseplayer/engine/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxObjectEvent.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace tapestry::stageobjects {

Atom objectHandler(MethodEnv* env, BaseObject* self, const char* name)
{
    return kit::boundMethod(env, self, rt::field(env, self, "m_oHandlers"), name);
}

void listenOn(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler)
{
    rt::callMethod(env, self->toAtom(), "AddListener",
        { target, rt::textAtom(env, type), objectHandler(env, self, handler), rt::Ai(env, 0) });
}

void stopListening(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler)
{
    rt::callMethod(
        env, self->toAtom(), "RemoveListener", { target, rt::textAtom(env, type), objectHandler(env, self, handler) });
}

void dispatchAction(MethodEnv* env, BaseObject* self, const char* type, Atom info)
{
    namespace N = mvmplus::courseplayer::ClassNumber;
    Atom event = rt::construct(env, N::qxActionEvent,
        { rt::textAtom(env, type), self->toAtom(), info, mvmplus::falseAtom, mvmplus::falseAtom });
    rt::callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

void traceWithId(MethodEnv* env, BaseObject* self, const char16_t* text)
{
    rt::trace(env, std::u16string(text) + rt::textField(env, self->toAtom(), "AbsoluteId"));
}

Atom utilsClass(MethodEnv* env) { return rt::courseClass(env, mvmplus::courseplayer::ClassNumber::qxUtils)->toAtom(); }

Atom displayParent(MethodEnv* env, BaseObject* self)
{
    Atom parent = rt::getProperty(env, self->toAtom(), "parent");
    return mvmplus::atomIsObject(parent) ? parent : mvmplus::nullObjectAtom;
}

// The home position, the authored scales and rotation, about the rotation centre.
void offsetToHome(MethodEnv* env, BaseObject* self)
{
    tapestry::engine::callVirtual(env, self->toAtom(), mvmplus::courseplayer::Dispatch::qxSprite_OffsetCenter,
        { rt::field(env, self, "m_nShuffleXPos"), rt::field(env, self, "m_nShuffleYPos"),
            rt::field(env, self, "m_nInitXScale"), rt::field(env, self, "m_nInitYScale"),
            rt::field(env, self, "m_nInitRotation"), mvmplus::trueAtom });
}

double xmlVersion(MethodEnv* env) { return numberOf(rt::getProperty(env, utilsClass(env), "XMLVersion"), 2); }

Atom stageChildAt(MethodEnv* env, Atom container, int32_t index)
{
    Atom child = rt::callMethod(env, container, "getChildAt", { rt::Ai(env, index) });
    return rt::isInstanceOf(env, child, mvmplus::courseplayer::ClassNumber::qxStageObject) ? child
                                                                                           : mvmplus::nullObjectAtom;
}

int32_t depthPosition(MethodEnv* env, Atom object, Atom container)
{
    int32_t n = intOf(rt::getProperty(env, container, "numChildren"));
    if (n < 1)
        return 0;
    int32_t depth = intOf(rt::getProperty(env, object, "Depth"));
    auto depthOf = [&](Atom child) { return intOf(rt::getProperty(env, child, "Depth")); };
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

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::boolField;
using so::intField;
using so::memberOf;
using so::present;
using tapestry::SpriteObject;

Atom newPlatformSprite(MethodEnv* env)
{
    return rt::constructClass(env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Sprite), {});
}

bool onStageNow(MethodEnv* env, SpriteObject* self) { return present(rt::getProperty(env, self->toAtom(), "stage")); }

Atom stateList(MethodEnv* env, SpriteObject* self) { return memberOf(env, so::record(env, self), "states"); }

// The position of the first state of that name, or -1.
int32_t stateIndexOf(MethodEnv* env, SpriteObject* self, const std::u16string& name)
{
    Atom states = stateList(env, self);
    if (!present(states))
        return -1;
    uint32_t count = rt::lengthOf(env, states);
    for (uint32_t i = 0; i < count; ++i) {
        if (so::textOf(env, memberOf(env, rt::itemOf(env, states, i), "name")) == name)
            return static_cast<int32_t>(i);
    }
    return -1;
}

std::u16string currentState(MethodEnv* env, SpriteObject* self)
{
    return rt::textField(env, self->toAtom(), "m_strCurrentState");
}

Atom objectContainer(MethodEnv* env, SpriteObject* self) { return rt::field(env, self, "m_oObjectParent"); }

void addToContainer(MethodEnv* env, SpriteObject* self)
{
    Atom container = objectContainer(env, self);
    if (atomIsObject(container))
        rt::callMethod(env, container, "AddToStage", { self->toAtom() });
}

void applyEach(MethodEnv* env, SpriteObject* self, Atom list, uint32_t dispatchId)
{
    if (!present(list))
        return;
    uint32_t count = rt::lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i)
        tapestry::engine::callVirtual(env, self->toAtom(), dispatchId, { rt::itemOf(env, list, i) });
}

bool rectanglesOverlap(MethodEnv* env, Atom a, Atom b)
{
    return atomToBoolean(rt::callMethod(env, a, "intersects", { b }));
}

// Every field at its declared initial value.
void initialStageObjectFields(MethodEnv* env, BaseObject* self)
{
    rt::setField(env, self, "m_dataStageObject", nullObjectAtom);
    rt::setField(env, self, "m_nColorTransforms", nullObjectAtom);
    rt::setField(env, self, "m_nColorMatrixes", nullObjectAtom);
    rt::setField(env, self, "m_bResumeDepthDirty", rt::A(false));
    rt::setField(env, self, "m_bResume", rt::A(false));
    rt::setField(env, self, "m_strAccType", rt::textAtom(env, ""));
    rt::setField(env, self, "m_strParentId", rt::textAtom(env, ""));
    rt::setField(env, self, "m_strAltText", rt::textAtom(env, ""));
    rt::setField(env, self, "m_bHasMouseTrigger", rt::A(false));
    rt::setField(env, self, "m_nObjectIndex", rt::Ai(env, -1));
    rt::setField(env, self, "m_oAnimation", nullObjectAtom);
    rt::setField(env, self, "m_animateAction", nullObjectAtom);
    rt::setField(env, self, "m_oCurrentMotionPath", nullObjectAtom);
    rt::setField(env, self, "m_oSlideOwner", nullObjectAtom);
    rt::setField(env, self, "m_spClickArea", nullObjectAtom);
    rt::setField(env, self, "m_spHotArea", nullObjectAtom);
    rt::setField(env, self, "m_bHasHandAction", rt::A(false));
    rt::setField(env, self, "m_spShowHot", nullObjectAtom);
    rt::setField(env, self, "m_arrRemoved", nullObjectAtom);
    rt::setField(env, self, "m_bHotShow", rt::A(false));
    rt::setField(env, self, "m_bDoubleClickEnabled", rt::A(false));
    rt::setField(env, self, "m_bOverOnRelease", rt::A(false));
    rt::setField(env, self, "m_bOutOnRelease", rt::A(false));
    rt::setField(env, self, "m_bMouseOver", rt::A(false));
    rt::setField(env, self, "m_bWaitingMouseUp", rt::A(false));
    rt::setField(env, self, "m_bStateDirty", rt::A(true));
    rt::setField(env, self, "m_strCurrentState", rt::textAtom(env, "_default"));
    rt::setField(env, self, "m_spBg", nullObjectAtom);
    rt::setField(env, self, "m_bInternalOverride", rt::A(false));
    rt::setField(env, self, "m_bInternalRelease", rt::A(false));
    rt::setField(env, self, "m_bInternalPress", rt::A(false));
    rt::setField(env, self, "m_bInternalRollover", rt::A(false));
    rt::setField(env, self, "m_bInternalRollout", rt::A(false));
    rt::setField(env, self, "m_nShuffleXPos", rt::Ai(env, 0));
    rt::setField(env, self, "m_nShuffleYPos", rt::Ai(env, 0));
    rt::setField(env, self, "m_nInitAlpha", rt::num(env, 0));
    rt::setField(env, self, "m_nInitDepth", rt::num(env, 0));
    rt::setField(env, self, "m_nInitXScale", rt::num(env, 1));
    rt::setField(env, self, "m_nInitYScale", rt::num(env, 1));
    rt::setField(env, self, "m_nInitXPos", rt::Ai(env, 0));
    rt::setField(env, self, "m_nInitYPos", rt::Ai(env, 0));
    rt::setField(env, self, "m_nInitRotation", rt::num(env, 0));
    rt::setField(env, self, "m_bDragEnabled", rt::A(false));
    rt::setField(env, self, "m_bDropEnabled", rt::A(false));
    rt::setField(env, self, "m_bDragOverEnabled", rt::A(false));
    rt::setField(env, self, "m_bDragging", rt::A(false));
    rt::setField(env, self, "m_nSnapX", rt::Ai(env, -1));
    rt::setField(env, self, "m_nSnapY", rt::Ai(env, -1));
    rt::setField(env, self, "m_bMultiDrop", rt::A(false));
    rt::setField(env, self, "m_strDropType", rt::textAtom(env, "snap"));
    rt::setField(env, self, "m_nDropOffsetX", rt::Ai(env, 0));
    rt::setField(env, self, "m_nDropOffsetY", rt::Ai(env, 0));
    rt::setField(env, self, "m_strDragDropId", rt::textAtom(env, ""));
    rt::setField(env, self, "m_bDragReturn", rt::A(false));
    rt::setField(env, self, "m_nDragStartX", rt::Ai(env, 0));
    rt::setField(env, self, "m_nDragStartY", rt::Ai(env, 0));
    rt::setField(env, self, "m_nDropIndex", rt::Ai(env, -1));
    rt::setField(env, self, "m_nStackRandomQuadrant", rt::Ai(env, -1));
    rt::setField(env, self, "m_nStackRandomXPos", rt::Ai(env, 0));
    rt::setField(env, self, "m_nStackRandomYPos", rt::Ai(env, 0));
    rt::setField(env, self, "m_listDragDropIds", nullObjectAtom);
    rt::setField(env, self, "m_listDragOverIds", nullObjectAtom);
    rt::setField(env, self, "m_listDragCompleteIds", nullObjectAtom);
    rt::setField(env, self, "m_bReviewMode", rt::A(false));
    rt::setField(env, self, "m_bEnabled", rt::A(true));
    rt::setField(env, self, "m_bTabSupported", rt::A(true));
    rt::setField(env, self, "m_bTabEnabled", rt::A(true));
    rt::setField(env, self, "m_strHotlinkId", rt::textAtom(env, ""));
    rt::setField(env, self, "m_nDepth", rt::Ai(env, 0));
    rt::setField(env, self, "m_bShuffleLock", rt::A(false));
    rt::setField(env, self, "m_bVarResumeDirty", rt::A(false));
    rt::setField(env, self, "m_bScrollLayer", rt::A(true));
    rt::setField(env, self, "m_oDragOver", nullObjectAtom);
    rt::setField(env, self, "m_oDragConnected", nullObjectAtom);
    rt::setField(env, self, "m_oDragLastConnected", nullObjectAtom);
    rt::setField(env, self, "m_arrDragConnected", nullObjectAtom);
    rt::setField(env, self, "m_oDragPath", nullObjectAtom);
    rt::setField(env, self, "m_oDragRotation", nullObjectAtom);
    rt::setField(env, self, "m_bHasDragPathOrRotation", rt::A(false));
    rt::setField(env, self, "m_bHiddenByLayer", rt::A(false));
    rt::setField(env, self, "m_bVisible", rt::A(true));
    rt::setField(env, self, "m_bActionControlled", rt::A(false));
    rt::setField(env, self, "m_bActionMoved", rt::A(false));
    rt::setField(env, self, "m_nShowSeekPosition", rt::Ai(env, 0));
    rt::setField(env, self, "m_oLastKeyEvent", nullObjectAtom);
    rt::setField(env, self, "m_nReadyCount", rt::Ai(env, 0));
    rt::setField(env, self, "m_oStateOwner", nullObjectAtom);
    rt::setField(env, self, "m_arrDropQuadrant", nullObjectAtom);
    rt::setField(env, self, "m_bMaskEnabled", rt::A(false));
    rt::setField(env, self, "m_nMaskXPos", rt::num(env, 0));
    rt::setField(env, self, "m_nMaskYPos", rt::num(env, 0));
    rt::setField(env, self, "m_dataMask", nullObjectAtom);
    rt::setField(env, self, "m_spDisplayMask", nullObjectAtom);
    rt::setField(env, self, "m_spShapeMask", nullObjectAtom);
    rt::setField(env, self, "m_spClickMask", nullObjectAtom);
    rt::setField(env, self, "m_oMaskFactory", nullObjectAtom);
    rt::setField(env, self, "m_strDefaultAction", rt::textAtom(env, ""));
    rt::setField(env, self, "m_bRightMouseEnabled", rt::A(false));
    rt::setField(env, self, "m_ptRollPos", nullObjectAtom);
    rt::setField(env, self, "m_listRollout", nullObjectAtom);
    rt::setField(env, self, "m_bitDropZone", nullObjectAtom);
    rt::setField(env, self, "m_nTabIndex", rt::Ai(env, -1));
    rt::setField(env, self, "m_bCheckRollOut", rt::A(true));
    rt::setField(env, self, "m_bCollisionCreated", rt::A(false));
    rt::setField(env, self, "m_bAnimating", rt::A(false));
    rt::setField(env, self, "m_bParentAnimating", rt::A(false));
    rt::setField(env, self, "m_bOnScreen", rt::A(false));
    rt::setField(env, self, "m_ptLastDragPos", nullObjectAtom);
    rt::setField(env, self, "m_accImpl", nullObjectAtom);
    rt::setField(env, self, "m_strAccName", rt::textAtom(env, ""));
    rt::setField(env, self, "m_strAccValue", rt::textAtom(env, ""));
    rt::setField(env, self, "m_nAccRole", mvmplus::uintAtom(env->core(), 0));
    rt::setField(env, self, "m_arrAccChildren", nullObjectAtom);
    rt::setField(env, self, "m_rectAccLocation", nullObjectAtom);
    rt::setField(env, self, "m_strAccDefaultAction", nullStringAtom);
    rt::setField(env, self, "m_nAccFocusId", mvmplus::uintAtom(env->core(), 0));
    rt::setField(env, self, "m_nAccSelectedId", rt::Ai(env, -1));
    rt::setField(env, self, "m_nAccState", mvmplus::uintAtom(env->core(), 0));
}

} // namespace

void script_qxStageObject_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxStageObject });
}

void qxStageObject_classInit(ClassClosure* self, MethodEnv* env)
{
    const std::pair<const char*, int> directions[]
        = { { "TRANS_DIR_LEFT", 1 }, { "TRANS_DIR_RIGHT", 2 }, { "TRANS_DIR_TOP", 4 }, { "TRANS_DIR_BOTTOM", 8 } };
    for (auto [name, value] : directions)
        rt::initConstant(env, self, name, rt::num(env, value));
}

// ---- construction ----

void qxStageObject_constructor(
    SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, bool ready, String* id, MethodEnv* env)
{
    initialStageObjectFields(env, self);
    // The normal and focusable accessible states.
    rt::setField(env, self, "m_nAccState", mvmplus::uintAtom(env->core(), 1048576));
    rt::setField(env, self, "m_dataStageObject", data);
    Atom background = memberOf(env, data, "background");
    if (present(background) && so::textOf(env, memberOf(env, background, "type")) == u"swf")
        ready = false;
    rt::setField(env, self, "m_oSlideOwner", slide);
    rt::constructBase(env, self, { handler, parent, data, rt::A(ready), rt::A(id) });
    rt::setField(env, self, "m_spClickArea", newPlatformSprite(env));
    Atom animation = rt::construct(env, ClassNumber::qxAnimation, { self->toAtom() });
    rt::setField(env, self, "m_animateAction", animation);
    so::listenOn(env, self, animation, "qx_animate_complete", "AnimationComplete");
    so::listenOn(env, self, animation, "qx_animate_start", "AnimationStart");
    if (present(background)) {
        Atom bg = rt::construct(env, ClassNumber::qxBackground,
            { handler, background, rt::Ai(env, 0), rt::Ai(env, 0), mvmplus::falseAtom });
        rt::setField(env, self, "m_spBg", bg);
        rt::callMethod(env, self->toAtom(), "addChild", { bg });
        rt::callMethod(env, bg, "InitBg");
        if (!rt::flag(env, bg, "Ready")) {
            so::setInt(env, self, "m_nReadyCount", intField(env, self, "m_nReadyCount") + 1);
            so::setBool(env, self, "m_bObjectReady", false);
            so::listenOn(env, self, bg, "qx_object_ready", "OnBgReady");
        }
    }
    // An object made without data (a picture's zoom copy) gets its values through its accessors.
    if (present(data))
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_InitData);
    std::u16string defaultAction = rt::textField(env, self->toAtom(), "m_strDefaultAction");
    if (!defaultAction.empty())
        so::listenOn(env, self, self->toAtom(), "keyDown", "HandleKeyDown");
    bool tab = boolField(env, self, "m_bTabSupported") && boolField(env, self, "m_bTabEnabled");
    rt::setProperty(env, self->toAtom(), "tabEnabled", rt::A(tab));
}

void qxStageObject_InitData(SpriteObject* self, MethodEnv* env)
{
    Atom data = so::record(env, self);
    if (!atomIsObject(data))
        return;
    auto f = tapestry::engine::spriteFields(self, env);
    auto number = [&](const char* name) { return so::numberOf(memberOf(env, data, name)); };
    auto integer = [&](const char* name) { return so::intOf(memberOf(env, data, name)); };
    auto boolean = [&](const char* name) { return so::boolOf(memberOf(env, data, name)); };
    f->m_nWidth = integer("width");
    f->m_nHeight = integer("height");
    f->m_nRotateXPos = number("rotatexpos");
    f->m_nRotateYPos = number("rotateypos");
    so::setBool(env, self, "m_bResume", boolean("resume"));
    so::setBool(env, self, "m_bShuffleLock", boolean("shufflelock"));
    so::setBool(env, self, "m_bTabSupported", boolean("tabenabled"));
    int32_t x = integer("xpos"), y = integer("ypos");
    double xScale = number("xscale") / 100, yScale = number("yscale") / 100, alpha = number("alpha") / 100;
    double rotation = number("rotation"), depth = number("depth");
    so::setInt(env, self, "m_nInitXPos", x);
    so::setInt(env, self, "m_nInitYPos", y);
    so::setNumber(env, self, "m_nInitXScale", xScale);
    so::setNumber(env, self, "m_nInitYScale", yScale);
    so::setNumber(env, self, "m_nInitAlpha", alpha);
    so::setNumber(env, self, "m_nInitRotation", rotation);
    so::setNumber(env, self, "m_nInitDepth", depth);
    so::setInt(env, self, "m_nTabIndex", integer("tabindex"));
    f->m_nXPos = x;
    f->m_nYPos = y;
    so::setInt(env, self, "m_nShuffleXPos", x);
    so::setInt(env, self, "m_nShuffleYPos", y);
    f->m_nXScale = xScale;
    f->m_nYScale = yScale;
    f->m_nRotation = rotation;
    f->m_nAlpha = alpha;
    so::setInt(env, self, "m_nDepth", static_cast<int32_t>(depth));
    so::setBool(env, self, "m_bScrollLayer", boolean("scrolling"));

    Atom drag = memberOf(env, data, "dragdrop");
    if (present(drag)) {
        bool dragEnabled = so::boolOf(memberOf(env, drag, "dragenabled"));
        bool dropEnabled = so::boolOf(memberOf(env, drag, "dropenabled"));
        bool overEnabled = so::boolOf(memberOf(env, drag, "dragoverenabled"));
        so::setBool(env, self, "m_bDragEnabled", dragEnabled);
        so::setBool(env, self, "m_bDropEnabled", dropEnabled);
        so::setBool(env, self, "m_bDragOverEnabled", overEnabled);
        if (dragEnabled || dropEnabled || overEnabled) {
            Atom dropIds = rt::newPlainObject(env), overIds = rt::newPlainObject(env), allIds = rt::newPlainObject(env);
            auto enter = [&](const char* listName, Atom into) {
                Atom list = memberOf(env, drag, listName);
                uint32_t count = present(list) ? rt::lengthOf(env, list) : 0;
                for (uint32_t i = 0; i < count; ++i) {
                    Atom idText = rt::itemOf(env, list, i);
                    String* key = rt::newText(env, so::textOf(env, idText));
                    rt::setPublicMember(env, into, key, rt::A(key));
                    rt::setPublicMember(env, allIds, key, rt::A(key));
                }
            };
            enter("dragdropids", dropIds);
            enter("dragoverids", overIds);
            rt::setField(env, self, "m_listDragDropIds", dropIds);
            rt::setField(env, self, "m_listDragOverIds", overIds);
            rt::setField(env, self, "m_listDragCompleteIds", allIds);
            so::setBool(env, self, "m_bDragReturn", so::boolOf(memberOf(env, drag, "dragreturn")));
            so::setInt(env, self, "m_nSnapX", so::intOf(memberOf(env, drag, "snapx")));
            so::setInt(env, self, "m_nSnapY", so::intOf(memberOf(env, drag, "snapy")));
            if (dropEnabled) {
                bool multi = so::boolOf(memberOf(env, drag, "multidrop"));
                so::setBool(env, self, "m_bMultiDrop", multi);
                rt::setField(env, self, "m_arrDragConnected", rt::newArray(env));
                Atom quadrants = rt::newArray(env);
                for (int i = 0; i < 4; ++i)
                    rt::push(env, quadrants, rt::Ai(env, 0));
                rt::setField(env, self, "m_arrDropQuadrant", quadrants);
                rt::setField(
                    env, self, "m_strDropType", rt::textAtom(env, so::textOf(env, memberOf(env, drag, "droptype"))));
                if (multi) {
                    so::setInt(env, self, "m_nDropOffsetX", so::intOf(memberOf(env, drag, "dropoffsetx")));
                    so::setInt(env, self, "m_nDropOffsetY", so::intOf(memberOf(env, drag, "dropoffsety")));
                }
            }
        }
    }

    // A drag path wins over a drag rotation; their classes come with the interactive controls.
    Atom dragPath = memberOf(env, data, "dragpath");
    Atom dragRotation = memberOf(env, data, "dragrotation");
    if (present(dragPath)) {
        rt::setField(env, self, "m_oDragPath",
            rt::construct(
                env, tapestry::course::classFor(tapestry::course::EngineRole::DragPath), { self->toAtom(), dragPath }));
        so::setBool(env, self, "m_bHasDragPathOrRotation", true);
    } else if (present(dragRotation)) {
        rt::setField(env, self, "m_oDragRotation",
            rt::construct(env, tapestry::course::classFor(tapestry::course::EngineRole::DragRotation),
                { self->toAtom(), dragRotation }));
        so::setBool(env, self, "m_bHasDragPathOrRotation", true);
    }

    Atom mask = memberOf(env, data, "mask");
    if (present(mask)) {
        so::setBool(env, self, "m_bMaskEnabled", true);
        so::setNumber(env, self, "m_nMaskXPos", so::numberOf(memberOf(env, mask, "xpos")));
        so::setNumber(env, self, "m_nMaskYPos", so::numberOf(memberOf(env, mask, "ypos")));
        rt::setField(env, self, "m_dataMask", memberOf(env, mask, "vectordata"));
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_CreateMasks);
    }
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_InitClickArea);
    so::offsetToHome(env, self);
}

// ---- drawing, stage events, removal ----

void qxStageObject_Redraw(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Redraw);
    Atom bg = rt::field(env, self, "m_spBg");
    if (present(bg)) {
        auto f = tapestry::engine::spriteFields(self, env);
        rt::setProperty(env, bg, "width", rt::Ai(env, f->m_nWidth));
        rt::setProperty(env, bg, "height", rt::Ai(env, f->m_nHeight));
    }
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_CreateClickArea);
    if (boolField(env, self, "m_bMaskEnabled"))
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_ApplyMasks);
}

void qxStageObject_HandleAddToStage(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_HandleAddToStage, { rt::A(event) });
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_CreateCollisionEvents);
    // Key triggers while on the stage; removed again when the object leaves it.
    Atom keyStage = rt::getProperty(env, self->toAtom(), "stage");
    if (present(keyStage)) {
        so::listenOn(env, self, keyStage, "keyDown", "OnKeyPress");
        so::listenOn(env, self, keyStage, "keyUp", "OnKeyUp");
    }
    Atom data = so::record(env, self);
    if (atomIsObject(data)) {
        if (atomToBoolean(rt::callMethod(env, self->toAtom(), "HasEvent", { rt::textAtom(env, "onclickoutside") }))) {
            Atom stage = rt::getProperty(env, self->toAtom(), "stage");
            if (present(stage) && rt::hasPublicMember(env, self->toAtom(), rt::newText(env, "CheckClickOutside")))
                so::listenOn(env, self, stage, "click", "CheckClickOutside");
        }
        std::u16string maskId = so::textOf(env, memberOf(env, data, "shapemaskid"));
        if (!maskId.empty()) {
            Atom found = rt::callMethod(
                env, self->toAtom(), "GetObjectByReference", { rt::textAtom(env, maskId), mvmplus::trueAtom });
            Atom maskObject = rt::isInstanceOf(env, found, ClassNumber::qxStageObject) ? found : nullObjectAtom;
            rt::setField(env, self, "m_spShapeMask", maskObject);
            rt::setProperty(env, self->toAtom(), "mask", maskObject);
        }
    }
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_CheckForOnOffScreen);
}

void qxStageObject_HandleRemoveFromStage(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_HandleRemoveFromStage, { rt::A(event) });
    Atom stage = rt::getProperty(env, self->toAtom(), "stage");
    if (present(stage)) {
        const std::pair<const char*, const char*> listeners[]
            = { { "keyDown", "OnKeyPress" }, { "keyUp", "OnKeyUp" }, { "click", "CheckClickOutside" } };
        for (auto [type, name] : listeners) {
            if (rt::hasPublicMember(env, self->toAtom(), rt::newText(env, name)))
                so::stopListening(env, self, stage, type, name);
        }
    }
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_CheckForOnOffScreen);
}

void qxStageObject_RemoveFromStage(SpriteObject* self, MethodEnv* env)
{
    if (boolField(env, self, "m_bDragging"))
        rt::callMethod(env, self->toAtom(), "StopObjectDrag");
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_RemoveFromStage);
    if (!boolField(env, self, "m_bHiddenByLayer"))
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_ResetObject, { trueAtom });
}

void qxStageObject_Destroy(SpriteObject* self, MethodEnv* env)
{
    if (tapestry::engine::spriteFields(self, env)->m_bObjectDestroyed) {
        so::traceWithId(env, self, u"ERROR: The object has already been destroyed: ");
        return;
    }
    Atom animation = rt::field(env, self, "m_animateAction");
    if (present(animation))
        rt::callMethod(env, animation, "Destroy");
    for (const char* name : { "m_accImpl" }) {
        Atom part = rt::field(env, self, name);
        if (present(part)) {
            rt::callMethod(env, part, "Destroy");
            rt::setField(env, self, name, nullObjectAtom);
        }
    }
    Atom bg = rt::field(env, self, "m_spBg");
    if (present(bg))
        rt::callMethod(env, bg, "UnloadBg");
    for (const char* name : { "m_oAnimation", "m_oDragPath" }) {
        Atom part = rt::field(env, self, name);
        if (present(part)) {
            rt::callMethod(env, part, "Destroy");
            rt::setField(env, self, name, nullObjectAtom);
        }
    }
    for (const char* name : { "m_animateAction", "m_spClickArea", "m_spHotArea", "m_spBg", "m_oDragOver",
             "m_oDragConnected", "m_oDragLastConnected", "m_arrDragConnected", "m_oLastKeyEvent", "m_spShapeMask" })
        rt::setField(env, self, name, nullObjectAtom);
    rt::setProperty(env, self->toAtom(), "mask", nullObjectAtom);
    tapestry::engine::callBase(env, self, Dispatch::qxObjectSprite_Destroy);
}

// ---- reset and the ready count ----

void qxStageObject_ResetObject(SpriteObject* self, bool limited, MethodEnv* env)
{
    Atom animation = rt::field(env, self, "m_oAnimation");
    if (present(animation))
        rt::callMethod(env, animation, "StopAnimation", { trueAtom });
    if (!limited) {
        Atom variables = rt::field(env, self, "m_oVariableManager");
        if (present(variables))
            rt::callMethod(env, variables, "ResetVariables");
        so::setBool(env, self, "m_bReviewMode", false);
        so::setBool(env, self, "m_bEnabled", true);
    }
    so::setBool(env, self, "m_bStateDirty", true);
    rt::setProperty(env, self->toAtom(), "ObjectState", rt::textAtom(env, "_default"));
    rt::setProperty(
        env, self->toAtom(), "Depth", rt::Ai(env, static_cast<int32_t>(so::numberField(env, self, "m_nInitDepth"))));
    for (const char* name :
        { "m_oDragConnected", "m_oDragOver", "m_oDragLastConnected", "m_ptRollPos", "m_listRollout" })
        rt::setField(env, self, name, nullObjectAtom);
    rt::setField(env, self, "m_arrDragConnected", rt::newArray(env));
    rt::setField(env, self, "m_arrDropQuadrant", rt::newArray(env));
    rt::setField(env, self, "m_oObjectParent", rt::field(env, self, "m_oInitParent"));
    so::setInt(env, self, "m_nStackRandomQuadrant", -1);
    so::setInt(env, self, "m_nStackRandomXPos", 0);
    so::setInt(env, self, "m_nStackRandomYPos", 0);
    so::offsetToHome(env, self);
    tapestry::engine::spriteFields(self, env)->m_bOnStage = false;
    Atom parent = so::displayParent(env, self);
    if (present(parent))
        rt::callMethod(env, parent, "removeChild", { self->toAtom() });
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_ResetForAnimation);
}

void qxStageObject_ResetLimited(SpriteObject* self, MethodEnv* env)
{
    Atom variables = rt::field(env, self, "m_oVariableManager");
    if (present(variables))
        rt::callMethod(env, variables, "ResetVariables");
    so::setBool(env, self, "m_bStateDirty", true);
}

void qxStageObject_ResetForAnimation(SpriteObject* self, MethodEnv* env)
{
    so::offsetToHome(env, self);
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_RemoveColorTransforms);
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_RemoveColorMatrixes);
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_UpdateAlpha,
        { rt::num(env, so::numberField(env, self, "m_nInitAlpha") * 100) });
    if (tapestry::engine::spriteFields(self, env)->m_bTransformWrapped)
        rt::callMethod(env, self->toAtom(), "WrapForTransform", { falseAtom });
}

void qxStageObject_DecrementReadyCount(SpriteObject* self, MethodEnv* env)
{
    int32_t count = intField(env, self, "m_nReadyCount") - 1;
    so::setInt(env, self, "m_nReadyCount", count);
    if (count > 0)
        return;
    so::setBool(env, self, "m_bObjectReady", true);
    rt::callMethod(env, self->toAtom(), "dispatchEvent",
        { rt::construct(env, ClassNumber::qxObjectEvent, { rt::textAtom(env, "qx_object_ready") }) });
}

void qxStageObject_OnBgReady(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_DecrementReadyCount);
}

// ---- position and transform ----

void qxStageObject_x_set(SpriteObject* self, double value, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_x_set, { rt::num(env, value) });
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_CheckForOnOffScreen);
}

void qxStageObject_y_set(SpriteObject* self, double value, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_y_set, { rt::num(env, value) });
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_CheckForOnOffScreen);
}

namespace {

void updateDragRotation(MethodEnv* env, SpriteObject* self)
{
    Atom rotation = rt::field(env, self, "m_oDragRotation");
    if (present(rotation))
        rt::callMethod(env, rotation, "UpdateTargetMatrix");
}

} // namespace

void qxStageObject_UpdateMatrix(SpriteObject* self, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxSpriteBase_UpdateMatrix);
    updateDragRotation(env, self);
}

void qxStageObject_OffsetCenter(SpriteObject* self, double x, double y, double scaleX, double scaleY, double rotation,
    bool applyRotation, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_OffsetCenter,
        { rt::num(env, x), rt::num(env, y), rt::num(env, scaleX), rt::num(env, scaleY), rt::num(env, rotation),
            rt::A(applyRotation) });
    updateDragRotation(env, self);
}

void qxStageObject_UpdateAlpha(SpriteObject* self, double percent, MethodEnv* env)
{
    rt::setProperty(env, self->toAtom(), "alpha", rt::num(env, percent / 100));
}

void qxStageObject_UpdateAnimating(SpriteObject* self, bool value, MethodEnv* env)
{
    so::setBool(env, self, "m_bAnimating", value);
}
void qxStageObject_UpdateParentAnimating(SpriteObject* self, bool value, MethodEnv* env)
{
    so::setBool(env, self, "m_bParentAnimating", value);
}
void qxStageObject_DoObjectAction(SpriteObject*, String*, BaseObject*, MethodEnv*) { }

// ---- accessors ----

String* qxStageObject_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxObjectSprite_ObjectType_get);
    return rt::newText(env, so::textOf(env, base) + u"/stageobject");
}

bool qxStageObject_Active_get(SpriteObject* self, MethodEnv* env)
{
    Atom owner = rt::field(env, self, "m_oSlideOwner");
    Atom slide = present(owner) ? rt::getProperty(env, owner, "SlideOwner") : nullObjectAtom;
    return present(slide) && rt::flag(env, slide, "Active");
}

Atom qxStageObject_SlideOwner_get(SpriteObject* self, MethodEnv* env) { return rt::field(env, self, "m_oSlideOwner"); }
SpriteObject* qxStageObject_GetSlideScope(SpriteObject* self, MethodEnv* env)
{
    return static_cast<SpriteObject*>(
        rt::coerceToCourseClass(env, rt::field(env, self, "m_oSlideOwner"), ClassNumber::qxSlideBase));
}
SpriteObject* qxStageObject_SlideContainer_get(SpriteObject* self, MethodEnv* env)
{
    Atom owner = rt::field(env, self, "m_oSlideOwner");
    Atom slide = present(owner) ? rt::getProperty(env, owner, "SlideOwner") : nullObjectAtom;
    return static_cast<SpriteObject*>(rt::coerceToCourseClass(env, slide, ClassNumber::qxSlide));
}
Atom qxStageObject_SlideBg_get(SpriteObject* self, MethodEnv* env)
{
    Atom owner = rt::field(env, self, "m_oSlideOwner");
    return present(owner) ? rt::getProperty(env, owner, "Background") : nullObjectAtom;
}

#define STAGE_TEXT_ACCESSOR(Name, Field)                                                                               \
    String* qxStageObject_##Name##_get(SpriteObject* self, MethodEnv* env)                                             \
    {                                                                                                                  \
        return rt::textOrNull(env, rt::field(env, self, Field));                                                       \
    }
#define STAGE_FIELD_GET(Type, Name, Field, Read)                                                                       \
    Type qxStageObject_##Name##_get(SpriteObject* self, MethodEnv* env) { return Read(rt::field(env, self, Field)); }
#define STAGE_INT_SET(Name, Field)                                                                                     \
    void qxStageObject_##Name##_set(SpriteObject* self, int32_t value, MethodEnv* env)                                 \
    {                                                                                                                  \
        so::setInt(env, self, Field, value);                                                                           \
    }
#define STAGE_BOOL_SET(Name, Field)                                                                                    \
    void qxStageObject_##Name##_set(SpriteObject* self, bool value, MethodEnv* env)                                    \
    {                                                                                                                  \
        so::setBool(env, self, Field, value);                                                                          \
    }

namespace {
int32_t asInt(Atom value) { return so::intOf(value); }
int32_t truncatedInt(Atom value)
{
    double v = so::numberOf(value);
    return std::isfinite(v) ? static_cast<int32_t>(static_cast<int64_t>(v)) : 0;
}
bool asBool(Atom value) { return so::boolOf(value); }
double asNumber(Atom value) { return so::numberOf(value); }
} // namespace

STAGE_TEXT_ACCESSOR(ParentId, "m_strParentId")
void qxStageObject_ParentId_set(SpriteObject* self, String* value, MethodEnv* env)
{
    rt::setField(env, self, "m_strParentId", rt::A(value));
}
STAGE_FIELD_GET(int32_t, ObjectIndex, "m_nObjectIndex", asInt)
STAGE_INT_SET(ObjectIndex, "m_nObjectIndex")
STAGE_TEXT_ACCESSOR(AltText, "m_strAltText")
STAGE_FIELD_GET(bool, ScrollLayer, "m_bScrollLayer", asBool)
STAGE_BOOL_SET(ScrollLayer, "m_bScrollLayer")
STAGE_FIELD_GET(bool, HiddenByLayer, "m_bHiddenByLayer", asBool)
STAGE_BOOL_SET(HiddenByLayer, "m_bHiddenByLayer")
STAGE_FIELD_GET(int32_t, ShuffleXPos, "m_nShuffleXPos", asInt)
STAGE_INT_SET(ShuffleXPos, "m_nShuffleXPos")
STAGE_FIELD_GET(int32_t, ShuffleYPos, "m_nShuffleYPos", asInt)
STAGE_INT_SET(ShuffleYPos, "m_nShuffleYPos")
STAGE_FIELD_GET(bool, ShuffleLock, "m_bShuffleLock", asBool)
STAGE_FIELD_GET(bool, ResumeEnabled, "m_bResume", asBool)
STAGE_FIELD_GET(bool, VarResumeDirty, "m_bVarResumeDirty", asBool)
STAGE_BOOL_SET(VarResumeDirty, "m_bVarResumeDirty")
STAGE_FIELD_GET(int32_t, Depth, "m_nDepth", asInt)
STAGE_INT_SET(Depth, "m_nDepth")
STAGE_FIELD_GET(int32_t, InitDepth, "m_nInitDepth", truncatedInt)
STAGE_FIELD_GET(double, InitAlpha, "m_nInitAlpha", asNumber)
STAGE_FIELD_GET(double, InitXScale, "m_nInitXScale", asNumber)
STAGE_FIELD_GET(double, InitYScale, "m_nInitYScale", asNumber)
STAGE_FIELD_GET(int32_t, InitXPos, "m_nInitXPos", asInt)
STAGE_FIELD_GET(int32_t, InitYPos, "m_nInitYPos", asInt)
STAGE_FIELD_GET(int32_t, InitRotation, "m_nInitRotation", truncatedInt)
STAGE_FIELD_GET(bool, ActionControlled, "m_bActionControlled", asBool)
STAGE_FIELD_GET(bool, IsDragging, "m_bDragging", asBool)

Atom qxStageObject_Animation_get(SpriteObject* self, MethodEnv* env) { return rt::field(env, self, "m_oAnimation"); }
Atom qxStageObject_AnimationObject_get(SpriteObject* self, MethodEnv* env)
{
    return rt::field(env, self, "m_animateAction");
}
Atom qxStageObject_StateOwner_get(SpriteObject* self, MethodEnv* env) { return rt::field(env, self, "m_oStateOwner"); }
void qxStageObject_StateOwner_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    rt::setField(env, self, "m_oStateOwner", value);
}

double qxStageObject_ParentGlobalInitRotation_get(SpriteObject* self, MethodEnv* env)
{
    double sum = 0;
    Atom at = so::displayParent(env, self);
    while (present(at) && !rt::isInstanceOf(env, at, ClassNumber::qxSlideBase)) {
        if (rt::isInstanceOf(env, at, ClassNumber::qxStageObject))
            sum += so::numberOf(rt::getProperty(env, at, "InitRotation"));
        else
            sum += so::numberOf(rt::getProperty(env, at, "rotation"));
        at = rt::getProperty(env, at, "parent");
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
    return rt::textOrNull(env, rt::field(env, self, "m_strCurrentState"));
}

void qxStageObject_ObjectState_set(SpriteObject* self, String* value, MethodEnv* env)
{
    std::u16string name = value ? rt::units(value) : u"";
    std::u16string old = currentState(env, self);
    if (name == old)
        return;
    so::setBool(env, self, "m_bStateDirty", true);
    rt::setField(env, self, "m_strCurrentState", rt::textAtom(env, name));
    if (name == u"_hidden") {
        // The sprite's own removal: the object keeps its place, variables and effects.
        tapestry::engine::callBase(env, self, Dispatch::qxSprite_RemoveFromStage);
        return;
    }
    if (old == u"_hidden")
        addToContainer(env, self);
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxSprite_QueueRedraw);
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
        name = rt::textAtom(env, "_hidden");
    else if (index == -1)
        name = rt::textAtom(env, "_default");
    else {
        Atom states = stateList(env, self);
        if (index < 0 || !present(states) || static_cast<uint32_t>(index) >= rt::lengthOf(env, states))
            return;
        name = rt::textAtom(env, so::textOf(env, memberOf(env, rt::itemOf(env, states, index), "name")));
    }
    rt::setProperty(env, self->toAtom(), "ObjectState", name);
}

Atom qxStageObject_GetStateData(SpriteObject* self, String* name, MethodEnv* env)
{
    Atom data = so::record(env, self);
    if (!atomIsObject(data))
        return nullObjectAtom;
    std::u16string wanted = name ? rt::units(name) : u"";
    if (wanted == u"_default")
        return memberOf(env, data, "data");
    int32_t index = stateIndexOf(env, self, wanted);
    if (index < 0)
        return nullObjectAtom;
    Atom found = memberOf(env, rt::itemOf(env, stateList(env, self), index), "data");
    return present(found) ? found : nullObjectAtom;
}

// An index outside the state list has no look.
Atom qxStageObject_GetStateByIndex(SpriteObject* self, int32_t index, MethodEnv* env)
{
    Atom data = so::record(env, self);
    if (!atomIsObject(data))
        return nullObjectAtom;
    if (index == -1)
        return memberOf(env, data, "data");
    Atom states = stateList(env, self);
    if (index < 0 || !present(states) || static_cast<uint32_t>(index) >= rt::lengthOf(env, states))
        return nullObjectAtom;
    Atom found = memberOf(env, rt::itemOf(env, states, index), "data");
    return present(found) ? found : nullObjectAtom;
}

bool qxStageObject_ContainsState(SpriteObject* self, String* name, MethodEnv* env)
{
    return present(
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_GetStateData, { rt::A(name) }));
}

// ---- depth ----

void qxStageObject_BringToFront(SpriteObject* self, MethodEnv* env)
{
    if (!onStageNow(env, self))
        return;
    Atom parent = so::displayParent(env, self);
    if (!present(parent))
        return;
    int32_t n = so::intOf(rt::getProperty(env, parent, "numChildren"));
    int32_t d = 1024;
    Atom last = nullObjectAtom;
    if (n > 0) {
        last = rt::callMethod(env, parent, "getChildAt", { rt::Ai(env, n - 1) });
        Atom top = rt::isInstanceOf(env, last, ClassNumber::qxStageObject) ? last : nullObjectAtom;
        // Another kind of display object on top counts as the front depth.
        d = present(top) ? so::intOf(rt::getProperty(env, top, "Depth")) : 1024;
    }
    if (last == self->toAtom())
        return;
    rt::setProperty(env, self->toAtom(), "Depth", rt::Ai(env, d < 1024 ? 1024 : d + 1));
    rt::callMethod(env, parent, "addChild", { self->toAtom() });
}

void qxStageObject_SendToBack(SpriteObject* self, MethodEnv* env)
{
    if (!onStageNow(env, self))
        return;
    Atom parent = so::displayParent(env, self);
    if (!present(parent))
        return;
    rt::callMethod(env, parent, "removeChild", { self->toAtom() });
    int32_t d = -1;
    if (so::intOf(rt::getProperty(env, parent, "numChildren")) > 0) {
        Atom first = so::stageChildAt(env, parent, 0);
        // Another kind of display object at the back counts as depth 0.
        d = present(first) ? so::intOf(rt::getProperty(env, first, "Depth")) : 0;
    }
    rt::setProperty(env, self->toAtom(), "Depth", rt::Ai(env, d < 0 ? d - 1 : -1));
    rt::callMethod(env, parent, "addChildAt", { self->toAtom(), rt::Ai(env, 0) });
}

void qxStageObject_ResetDepth(SpriteObject* self, MethodEnv* env)
{
    if (!onStageNow(env, self))
        return;
    int32_t initial = qxStageObject_InitDepth_get(self, env);
    if (intField(env, self, "m_nDepth") == initial)
        return;
    Atom parent = so::displayParent(env, self);
    if (present(parent))
        rt::callMethod(env, parent, "removeChild", { self->toAtom() });
    rt::setProperty(env, self->toAtom(), "Depth", rt::Ai(env, initial));
    addToContainer(env, self);
}

// ---- masks ----

void qxStageObject_CreateMasks(SpriteObject* self, MethodEnv* env)
{
    Atom factory = rt::construct(env, ClassNumber::qxVectorFactory,
        { rt::field(env, self, "m_oActionHandler"), self->toAtom(), nullObjectAtom, nullObjectAtom, nullObjectAtom,
            trueAtom, nullObjectAtom, falseAtom, rt::textAtom(env, "") });
    rt::setField(env, self, "m_oMaskFactory", factory);
    rt::callMethod(env, factory, "Redraw", { rt::field(env, self, "m_dataMask"), falseAtom, falseAtom });
    rt::setField(env, self, "m_spClickMask", rt::getProperty(env, factory, "HotSprite"));
    rt::setField(env, self, "m_spDisplayMask", rt::getProperty(env, factory, "DisplaySprite"));
}

void qxStageObject_ApplyMasks(SpriteObject*, MethodEnv* env)
{
    rt::trace(env, u"WARNING: A mask has been applied to a shape that does not support masks");
}

// ---- colour effects ----

Atom qxStageObject_ColorTransforms_get(SpriteObject* self, MethodEnv* env)
{
    return rt::field(env, self, "m_nColorTransforms");
}
void qxStageObject_ColorTransforms_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    rt::setField(env, self, "m_nColorTransforms", value);
    applyEach(env, self, value, Dispatch::qxStageObject_ApplyColorTransform);
}
Atom qxStageObject_ColorMatrixes_get(SpriteObject* self, MethodEnv* env)
{
    return rt::field(env, self, "m_nColorMatrixes");
}
void qxStageObject_ColorMatrixes_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    rt::setField(env, self, "m_nColorMatrixes", value);
    applyEach(env, self, value, Dispatch::qxStageObject_ApplyColorMatrix);
}
void qxStageObject_ApplyColorTransform(SpriteObject* self, Atom transform, MethodEnv* env)
{
    if (present(transform))
        rt::callMethod(env, transform, "Apply", { self->toAtom() });
}
void qxStageObject_ApplyColorMatrix(SpriteObject* self, Atom matrix, MethodEnv* env)
{
    if (present(matrix))
        rt::callMethod(env, matrix, "Apply", { self->toAtom() });
}
void qxStageObject_RemoveColorTransforms(SpriteObject* self, MethodEnv* env)
{
    rt::callMethod(
        env, rt::courseClass(env, ClassNumber::qxColorTransform)->toAtom(), "ClearColorTransform", { self->toAtom() });
}
void qxStageObject_RemoveColorMatrixes(SpriteObject* self, MethodEnv* env)
{
    rt::callMethod(
        env, rt::courseClass(env, ClassNumber::qxColorMatrixFilter)->toAtom(), "ClearColorMatrix", { self->toAtom() });
}

// ---- screen checks ----

void qxStageObject_CheckForOnOffScreen(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    bool wanted = atomToBoolean(rt::callMethod(env, me, "HasEvent", { rt::textAtom(env, "ononscreen") }))
        || atomToBoolean(rt::callMethod(env, me, "HasEvent", { rt::textAtom(env, "onoffscreen") }));
    if (wanted)
        so::listenOn(env, self, me, "enterFrame", "CheckForOnOffScreenCallback");
}

void qxStageObject_CheckForOnOffScreenCallback(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    so::stopListening(env, self, self->toAtom(), "enterFrame", "CheckForOnOffScreenCallback");
    bool off = atomToBoolean(tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_IsOffScreen));
    bool onScreen = boolField(env, self, "m_bOnScreen");
    if (onScreen && off) {
        so::setBool(env, self, "m_bOnScreen", false);
        so::dispatchAction(env, self, "onoffscreen");
    } else if (!onScreen && !off) {
        so::setBool(env, self, "m_bOnScreen", true);
        so::dispatchAction(env, self, "ononscreen");
    }
}

bool qxStageObject_IsOffScreen(SpriteObject* self, MethodEnv* env)
{
    Atom owner = rt::field(env, self, "m_oSlideOwner");
    if (!onStageNow(env, self) || !present(owner))
        return true;
    Atom bounds = rt::callMethod(env, self->toAtom(), "GetGlobalRotatedBounds", { nullObjectAtom });
    if (!present(bounds))
        return true;
    Atom zero = rt::constructClass(
        env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Point), { rt::num(env, 0), rt::num(env, 0) });
    Atom global = rt::callMethod(env, self->toAtom(), "localToGlobal", { zero });
    Atom origin = rt::callMethod(env, owner, "globalToLocal", { global });
    rt::callMethod(env, bounds, "offset", { rt::getProperty(env, origin, "x"), rt::getProperty(env, origin, "y") });
    Atom area = rt::constructClass(env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Rectangle),
        { rt::num(env, 0), rt::num(env, 0), rt::getProperty(env, owner, "width"),
            rt::getProperty(env, owner, "height") });
    return !rectanglesOverlap(env, bounds, area);
}

// Without a display parent the object is not in any scroll window: visible.
bool qxStageObject_IsScrollVisible(SpriteObject* self, MethodEnv* env)
{
    Atom parent = so::displayParent(env, self);
    if (!present(parent))
        return true;
    Atom scroll = rt::getProperty(env, parent, "scrollRect");
    if (!present(scroll))
        return true;
    Atom bounds = rt::callMethod(env, self->toAtom(), "getBounds", { parent });
    return rectanglesOverlap(env, bounds, scroll);
}

// ---- the services of other parts the object reaches ----

// Whether the object's record, or the group that encloses it, has a trigger of that name.
bool qxStageObject_HasEvent(SpriteObject* self, String* name, MethodEnv* env)
{
    Atom events = memberOf(env, so::record(env, self), "events");
    if (present(events)) {
        Atom utils = rt::courseClass(env, ClassNumber::qdDataUtils)->toAtom();
        Atom found = rt::callMethod(env, utils, "FilterVectorByNodeName", { events, rt::A(name) });
        if (present(found) && rt::lengthOf(env, found) > 0)
            return true;
    }
    Atom parentEvents = rt::field(env, self, "m_listParentEvents");
    return present(parentEvents) && atomToBoolean(rt::callMethod(env, parentEvents, "EventExists", { rt::A(name) }));
}
void qxStageObject_HideComplete(SpriteObject*, tapestry::EventObject*, MethodEnv*) { }

} // namespace mvmplus::courseplayer::compiled
