// qxSlideRef and qxSlideDraw: a draw's references to bank slides, their grouping (pinned at the
// start, pinned at the end, always included, the pool; references linked after one travel with
// it), the draw itself with its random picks from qxUtils.GetRandom, the drawn slides, the way on
// from one of them, and the draw's resume text (the order chunk of reference positions, one chunk
// per drawn slide, the variables). A restore reads the whole order and makes its slides before it
// lets go of the slides drawn now: positions outside the reference list are traced and skipped, and
// an order that yields no slide leaves the current draw as it is.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/triggers/ResumeText.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxScene.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSlideDraw.h"
#include "generated/courseplayer/engine/Ids/qxSlideRef.h"
#include "generated/courseplayer/engine/Ids/wgPlayerEvent.h"
#include "generated/courseplayer/engine/Scripts.h"
#include "generated/courseplayer/engine/Slots/qxSlideDraw.h"
#include "generated/courseplayer/engine/Slots/qxSlideRef.h"
#include "generated/courseplayer/engine/qxSlideDraw.h"
#include "generated/courseplayer/engine/qxSlideRef.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Ids/qdSingleAction.h"
#include "generated/courseplayer/model/Ids/qdSlideDraw.h"
#include "generated/courseplayer/model/Ids/qdSlideRef.h"
#include "generated/courseplayer/model/Slots/qdObject.h"
#include "generated/courseplayer/model/Slots/qdSingleAction.h"
#include "generated/courseplayer/model/Slots/qdSlideDraw.h"
#include "generated/courseplayer/model/Slots/qdSlideRef.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxEventController.h"
#include "generated/courseplayer/triggers/Ids/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "generated/courseplayer/triggers/Slots/qxObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

// Draws a set of bank slides from a list of references, and saves and restores that draw. InitData
// makes the references and, for a shuffled draw, SortSlideRefs groups them once; ResetDraw then
// runs the cycle of letting slides go, Shuffle, CreateSlides and a new resume text. m_arrSlideRefs
// holds the references to show now, while m_arrResumeRefs stays in data order and gives the
// positions that the resume text names. The action handler keeps a use count per bank slide, so
// each slide made by CreateSlide is counted and each one let go is uncounted.
qxSlideDrawInstanceSlots* slideDrawFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxSlideDrawInstanceSlots>(env, self);
}

using tapestry::EventDispatcherObject;
using tapestry::triggers::Chunk;
using tapestry::triggers::createChunk;
using tapestry::triggers::readChunk;
using tapestry::triggers::trace;
using tapestry::triggers::unsignedDigits;
using tapestry::triggers::unsignedValue;
using Refs = std::vector<Atom>;

bool drawHas(Atom value) { return !kit::isNothing(value); }

Atom refData(BaseObject* self, MethodEnv* env)
{
    return kit::slots<qxSlideRefInstanceSlots>(env, self)->m_dataSlideRef;
}
// A flag of the reference's data (a record of the slide reference, or an object made alike).
bool refFlag(BaseObject* self, MethodEnv* env, uint32_t qdSlideRefInstanceSlots::*field, const char* name)
{
    Atom data = refData(self, env);
    return drawHas(data) && atomToBoolean(kit::fieldOf(env, data, field, name));
}

// A null list gives no items, and callers rely on that: the constructor makes no m_arrQuizOwners,
// and a reference without links has no link list.
Refs drawItems(MethodEnv* env, Atom list)
{
    Refs out;
    if (!drawHas(list))
        return out;
    for (uint32_t i = 0; i < kit::lengthOf(env, list); ++i)
        out.push_back(kit::itemOf(env, list, i));
    return out;
}
Atom drawArray(MethodEnv* env, const Refs& items)
{
    Atom list = kit::newArray(env);
    for (Atom item : items)
        kit::push(env, list, item);
    return list;
}

Atom drawHandler(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::slots<qxObjectInstanceSlots>(env, self)->m_oActionHandler;
}
int32_t refCount(MethodEnv* env, Atom ref) { return atomToInt32(kit::get(env, Member::qxSlideRef_RefCount, ref)); }
std::u16string refId(MethodEnv* env, Atom ref)
{
    return kit::textOrEmpty(env, kit::get(env, Member::qxSlideRef_Id, ref));
}

// A position in a list of n entries: r x (n - 1) rounded, halves upward; a source outside [0, 1)
// still lands in the list.
size_t drawPick(EventDispatcherObject* self, MethodEnv* env, size_t n)
{
    // With n = 4 a value below 1/6 gives 0, below 1/2 gives 1, below 5/6 gives 2 and the rest
    // gives 3. For example 0.5 becomes 1.5, and floor(2.0) is 2.
    double r = kit::toNumber(kit::callStatic(env, Member::qxUtils_static_GetRandom, self->toAtom()));
    // An empty list also answers 0, which is no valid position in it, so callers test for an empty
    // list first.
    double last = n > 0 ? static_cast<double>(n - 1) : 0;
    double k = std::floor(r * last + 0.5); // halves upward
    // A NaN would pass through clamp unchanged and has no valid cast to an index, so it becomes 0
    // first.
    k = std::isnan(k) ? 0 : std::clamp(k, 0.0, last);
    return static_cast<size_t>(k);
}

void drawTrace(MethodEnv* env, const std::u16string& text) { trace(env, text); }

// Lets go of the slides drawn now: their bank slides count as free again.
void discardSlides(EventDispatcherObject* self, MethodEnv* env)
{
    Atom handler = drawHandler(self, env);
    for (Atom slide : drawItems(env, kit::A(slideDrawFields(env, self)->m_arrSlides))) {
        // Each decrement pairs with the increment CreateSlide made for the slide. Without it the
        // bank slide would still count as in use, and Shuffle would turn to it only when free ones
        // run short. The id is read before Destroy.
        if (drawHas(handler))
            kit::call(env, Member::qxActionHandler_DecrementSlideRefCount, handler,
                kit::get(env, Member::qxObjectSprite_Id, slide));
        if (kit::answers(env, Member::qxSlide_RemoveAllQuizOwners, slide))
            kit::call(env, Member::qxSlide_RemoveAllQuizOwners, slide);
        kit::call(env, Member::qxSlide_Destroy, slide);
    }
    // The list by draw position and the map by id describe the same slides, so they are renewed
    // together.
    kit::store(self, &slideDrawFields(env, self)->m_arrSlides, drawArray(env, {}));
    kit::storeAtom(self, &slideDrawFields(env, self)->m_listSlides, kit::newPlainObject(env));
}

// Resets and restores replace the slides, so the owners kept on the draw are handed to the new
// ones here. This has to run after the slides are made.
void applyQuizOwners(EventDispatcherObject* self, MethodEnv* env)
{
    for (Atom quiz : drawItems(env, kit::A(slideDrawFields(env, self)->m_arrQuizOwners)))
        for (Atom slide : drawItems(env, kit::A(slideDrawFields(env, self)->m_arrSlides)))
            if (kit::answers(env, Member::qxSlide_AddQuizOwner, slide))
                kit::call(env, Member::qxSlide_AddQuizOwner, slide, quiz);
}

void announceUpdate(EventDispatcherObject* self, MethodEnv* env)
{
    Atom event = kit::construct(
        env, Type::wgPlayerEvent, kit::textAtom(env, "qx_slidedraw_update"), nullObjectAtom, trueAtom, falseAtom);
    // The draw is put on the event before it is sent, because listeners run during dispatchEvent.
    kit::set(env, Member::wgPlayerEvent_SlideDraw, event, self->toAtom());
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(), event);
}

Atom variablesOf(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::A(kit::slots<qxObjectInstanceSlots>(env, self)->m_oVariableManager);
}

} // namespace

void script_qxSlideDraw_init(Atom self, MethodEnv* env)
{
    // This script defines qxScene too, after the two classes whose methods are in this file.
    builtin::defineClasses(self, env, { ClassNumber::qxSlideRef, ClassNumber::qxSlideDraw, ClassNumber::qxScene });
}

// ---- qxSlideRef ----

void qxSlideRef_classInit(ClassClosure*, MethodEnv*) { }

void qxSlideRef_constructor(BaseObject* self, Atom data, String* globalIndex, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::slots<qxSlideRefInstanceSlots>(env, self)->m_dataSlideRef, data);
    // A null index becomes i-1, the same text InitData passes when there is no action handler.
    kit::storeString(self, &kit::slots<qxSlideRefInstanceSlots>(env, self)->m_strGlobalIndex,
        kit::textOrNull(env, globalIndex ? kit::A(globalIndex) : kit::textAtom(env, "i-1")));
}

bool qxSlideRef_ShowInMenu_get(BaseObject* self, MethodEnv* env)
{
    return refFlag(self, env, TAPESTRY_SLOT(qdSlideRefInstanceSlots, showinmenu));
}
// The reference's position in the data, given by InitData. Shuffling does not change it, so it can
// stand for the reference in the resume text.
int32_t qxSlideRef_Index_get(BaseObject* self, MethodEnv* env)
{
    return kit::slots<qxSlideRefInstanceSlots>(env, self)->m_nIndex;
}
void qxSlideRef_Index_set(BaseObject* self, int32_t value, MethodEnv* env)
{
    kit::slots<qxSlideRefInstanceSlots>(env, self)->m_nIndex = value;
}
String* qxSlideRef_GlobalIndex_get(BaseObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::A(kit::slots<qxSlideRefInstanceSlots>(env, self)->m_strGlobalIndex));
}
String* qxSlideRef_Id_get(BaseObject* self, MethodEnv* env)
{
    Atom data = refData(self, env);
    return drawHas(data) ? kit::textOrNull(env, kit::fieldOf(env, data, TAPESTRY_SLOT(qdObjectInstanceSlots, id)))
                         : kit::newText(env, "");
}
bool qxSlideRef_SkipReview_get(BaseObject* self, MethodEnv* env)
{
    return refFlag(self, env, TAPESTRY_SLOT(qdSlideRefInstanceSlots, skipreview));
}
bool qxSlideRef_LinkPrev_get(BaseObject* self, MethodEnv* env)
{
    return refFlag(self, env, TAPESTRY_SLOT(qdSlideRefInstanceSlots, linkprev));
}
bool qxSlideRef_LinkNext_get(BaseObject* self, MethodEnv* env)
{
    return refFlag(self, env, TAPESTRY_SLOT(qdSlideRefInstanceSlots, linknext));
}
bool qxSlideRef_ShuffleInclude_get(BaseObject* self, MethodEnv* env)
{
    return refFlag(self, env, TAPESTRY_SLOT(qdSlideRefInstanceSlots, shuffleinclude));
}
// Links are collected on the first reference of a chain, its head. The list is made with the first
// link, so a null list means no links, and GetLinkSlides hands that null on.
void qxSlideRef_AddLinkSlide(BaseObject* self, BaseObject* ref, MethodEnv* env)
{
    if (!drawHas(kit::A(kit::slots<qxSlideRefInstanceSlots>(env, self)->m_arrLinkSlides)))
        kit::store(self, &kit::slots<qxSlideRefInstanceSlots>(env, self)->m_arrLinkSlides, kit::newArray(env));
    kit::push(env, kit::A(kit::slots<qxSlideRefInstanceSlots>(env, self)->m_arrLinkSlides), kit::A(ref));
}
ArrayObject* qxSlideRef_GetLinkSlides(BaseObject* self, MethodEnv* env)
{
    return kit::objectOf<ArrayObject>(kit::A(kit::slots<qxSlideRefInstanceSlots>(env, self)->m_arrLinkSlides));
}
// The number of slides that come with this reference when it is picked: itself and its links, so a
// head with two links answers 3. Shuffle adds up these numbers because its target counts slides,
// not references.
int32_t qxSlideRef_RefCount_get(BaseObject* self, MethodEnv* env)
{
    return 1
        + static_cast<int32_t>(
            drawItems(env, kit::A(kit::slots<qxSlideRefInstanceSlots>(env, self)->m_arrLinkSlides)).size());
}

// ---- qxSlideDraw ----

void qxSlideDraw_classInit(ClassClosure*, MethodEnv*) { }

void qxSlideDraw_constructor(EventDispatcherObject* self, Atom actionHandler, Atom scene, Atom data, MethodEnv* env)
{
    // Without data InitData returns early, and these empty lists are then what ResetDraw works on.
    kit::store(self, &slideDrawFields(env, self)->m_arrSlides, kit::newArray(env));
    kit::store(self, &slideDrawFields(env, self)->m_arrResumeRefs, kit::newArray(env));
    kit::store(self, &slideDrawFields(env, self)->m_arrSlideRefs, kit::newArray(env));
    kit::store(self, &slideDrawFields(env, self)->m_arrTopSlideRefs, kit::newArray(env));
    kit::store(self, &slideDrawFields(env, self)->m_arrMiddleSlideRefs, kit::newArray(env));
    kit::store(self, &slideDrawFields(env, self)->m_arrBottomSlideRefs, kit::newArray(env));
    kit::store(self, &slideDrawFields(env, self)->m_arrShuffle, kit::newArray(env));
    kit::store(self, &slideDrawFields(env, self)->m_arrSlideResume, kit::newArray(env));
    kit::storeAtom(self, &slideDrawFields(env, self)->m_listSlides, kit::newPlainObject(env));
    kit::constructBase(env, self, { actionHandler, scene, data, trueAtom });
    kit::storeCoerced(self, &slideDrawFields(env, self)->m_dataSlideDraw, data);
    // The scene has to be stored before ResetDraw below, which reports a shuffled draw to it.
    kit::storeCoerced(self, &slideDrawFields(env, self)->m_oScene, scene);
    Atom router
        = drawHas(actionHandler) ? kit::get(env, Member::qxActionHandler_ActionRouter, actionHandler) : nullObjectAtom;
    Atom events
        = drawHas(data) ? kit::fieldOf(env, data, TAPESTRY_SLOT(qdObjectInstanceSlots, events)) : nullObjectAtom;
    kit::storeAtom(self, &kit::slots<qxObjectInstanceSlots>(env, self)->m_oEventController,
        kit::construct(env, Type::qxEventController, router, self->toAtom(), events));
    kit::storeAtom(self, &kit::slots<qxObjectInstanceSlots>(env, self)->m_listChildren, kit::newPlainObject(env));
    // InitData makes and groups the references that ResetDraw draws from, so it must come first.
    // The draw is registered in between, before any of its slides is made.
    kit::call(env, Member::qxSlideDraw_InitData, self->toAtom());
    if (drawHas(actionHandler))
        kit::call(env, Member::qxActionHandler_RegisterSlideDraw, actionHandler, self->toAtom());
    kit::call(env, Member::qxSlideDraw_ResetDraw, self->toAtom());
}

String* qxSlideDraw_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom base = kit::getSuper(env, Member::qxObject_ObjectType, self);
    return kit::newText(env, kit::textOf(env, base) + u"/slidedraw");
}
String* qxSlideDraw_ElapsedTimeMode_get(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::A(slideDrawFields(env, self)->m_sElapsedTimeMode));
}
double qxSlideDraw_NavIndex_get(EventDispatcherObject* self, MethodEnv* env)
{
    return slideDrawFields(env, self)->m_nNavIndex;
}
bool qxSlideDraw_ReviewMode_get(EventDispatcherObject* self, MethodEnv* env)
{
    return slideDrawFields(env, self)->m_bReviewMode;
}
// The flag changes the way on through GetNextSlide, not which slides are drawn.
void qxSlideDraw_ReviewMode_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    slideDrawFields(env, self)->m_bReviewMode = value;
}
String* qxSlideDraw_PreloadingId_get(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::get(env, Member::qxObject_AbsoluteId, self->toAtom()));
}

// A quiz already known is not listed twice, but it is still passed to the slides. The list serves
// slides made later, through applyQuizOwners; the loop below serves those already drawn.
void qxSlideDraw_AddQuizOwner(EventDispatcherObject* self, Atom quiz, MethodEnv* env)
{
    Refs owners = drawItems(env, kit::A(slideDrawFields(env, self)->m_arrQuizOwners));
    if (std::find(owners.begin(), owners.end(), quiz) == owners.end()) {
        owners.push_back(quiz);
        kit::store(self, &slideDrawFields(env, self)->m_arrQuizOwners, drawArray(env, owners));
    }
    for (Atom slide : drawItems(env, kit::A(slideDrawFields(env, self)->m_arrSlides)))
        if (kit::answers(env, Member::qxSlide_AddQuizOwner, slide))
            kit::call(env, Member::qxSlide_AddQuizOwner, slide, quiz);
}

Atom qxSlideDraw_Scene_get(EventDispatcherObject* self, MethodEnv* env) { return slideDrawFields(env, self)->m_oScene; }

void qxSlideDraw_AddChildObject(EventDispatcherObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = kit::slots<qxObjectInstanceSlots>(env, self)->m_listChildren;
    String* id = kit::textOrNull(env, kit::get(env, Member::qxIObject_Id, child));
    if (!id)
        id = kit::newText(env, "null");
    // The first object under an id stays, and a later one is traced and refused.
    if (atomIsObject(kit::getPublicMember(env, children, id))) {
        drawTrace(env,
            u"ERROR: An object with id '" + kit::units(id) + u"' already exists in the scope "
                + kit::textOrEmpty(env, kit::get(env, Member::qxObject_AbsoluteId, self->toAtom())));
        return;
    }
    kit::setPublicMember(env, children, id, child);
}
void qxSlideDraw_RemoveChildObject(EventDispatcherObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    String* id = kit::textOrNull(env, kit::get(env, Member::qxIObject_Id, child));
    // Null marks the id as free again, since AddChildObject refuses only when it finds an object
    // under it.
    kit::setPublicMember(env, kit::slots<qxObjectInstanceSlots>(env, self)->m_listChildren,
        id ? id : kit::newText(env, "null"), nullObjectAtom);
}
// A draw has no display of its own. This method, GetRect and GetContainer only trace the call, and
// the latter two answer null.
void qxSlideDraw_AddToStage(EventDispatcherObject*, BaseObject*, MethodEnv* env)
{
    trace(env, u"ERROR: INVALID METHOD CALL - " + kit::u("qxSlideDraw::AddToStage"));
}
tapestry::RectangleObject* qxSlideDraw_GetRect(EventDispatcherObject*, MethodEnv* env)
{
    trace(env, u"ERROR: INVALID METHOD CALL - " + kit::u("qxSlideDraw::GetRect"));
    return nullptr;
}
tapestry::DisplayObjectContainer* qxSlideDraw_GetContainer(EventDispatcherObject*, bool, MethodEnv* env)
{
    trace(env, u"ERROR: INVALID METHOD CALL - " + kit::u("qxSlideDraw::GetContainer"));
    return nullptr;
}

void qxSlideDraw_InitData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom data = slideDrawFields(env, self)->m_dataSlideDraw;
    if (!drawHas(data))
        return;
    slideDrawFields(env, self)->m_bShuffle
        = atomToBoolean(kit::fieldOf(env, data, TAPESTRY_SLOT(qdSlideDrawInstanceSlots, shuffle)));
    slideDrawFields(env, self)->m_nShuffleCount
        = mvmplus::atomToInt32(kit::fieldOf(env, data, TAPESTRY_SLOT(qdSlideDrawInstanceSlots, shufflecount)));
    slideDrawFields(env, self)->m_nNavIndex
        = kit::toNumber(kit::fieldOf(env, data, TAPESTRY_SLOT(qdSlideDrawInstanceSlots, navindex)));
    kit::storeString(self, &slideDrawFields(env, self)->m_sElapsedTimeMode,
        kit::textOrNull(env, kit::fieldOf(env, data, TAPESTRY_SLOT(qdSlideDrawInstanceSlots, elapsedtimemode))));
    kit::storeString(self, &kit::slots<qxObjectInstanceSlots>(env, self)->m_strLMSId,
        kit::textOrNull(env, kit::fieldOf(env, data, TAPESTRY_SLOT(qdSlideDrawInstanceSlots, lmsid))));
    Atom handler = drawHandler(self, env);
    // Each reference joins the draw's lists as soon as it is made: nothing else holds it.
    Atom slideRefs = kit::newArray(env);
    // Both lists start with the same references. m_arrSlideRefs is emptied by SortSlideRefs and
    // filled again by Shuffle or a restore, while m_arrResumeRefs keeps the data order, so that a
    // saved position means the same reference whatever was drawn.
    Atom resumeRefs = kit::newArray(env);
    kit::store(self, &slideDrawFields(env, self)->m_arrSlideRefs, slideRefs);
    kit::store(self, &slideDrawFields(env, self)->m_arrResumeRefs, resumeRefs);
    Refs datas = drawItems(env, kit::fieldOf(env, data, TAPESTRY_SLOT(qdSlideDrawInstanceSlots, sliderefs)));
    for (size_t i = 0; i < datas.size(); ++i) {
        Atom global = drawHas(handler)
            ? kit::call(env, Member::qxActionHandler_GetNextGlobalSlideIndex, handler, nullObjectAtom)
            : kit::textAtom(env, "i-1");
        Atom ref = kit::construct(env, Type::qxSlideRef, datas[i], global);
        kit::push(env, slideRefs, ref);
        kit::push(env, resumeRefs, ref);
        // The position i matches m_arrResumeRefs, where SetResumeData finds the reference again.
        kit::set(env, Member::qxSlideRef_Index, ref, kit::Ai(env, static_cast<int32_t>(i)));
    }
    Refs refs = drawItems(env, resumeRefs);
    int32_t count = slideDrawFields(env, self)->m_nShuffleCount;
    // A count below 1 or above the number of references means all of them: with 10 references, 0
    // and 12 both become 10, and 4 stays 4.
    if (count < 1 || count > static_cast<int32_t>(refs.size()))
        slideDrawFields(env, self)->m_nShuffleCount = static_cast<int32_t>(refs.size());
    // Without shuffling m_arrSlideRefs keeps the data order, which CreateSlides follows. Links are
    // not collected then, and each reference stands for one slide.
    if (slideDrawFields(env, self)->m_bShuffle)
        kit::call(env, Member::qxSlideDraw_SortSlideRefs, self->toAtom());
}

// Takes the references A (LinkPrev), B, C (ShuffleInclude and LinkNext), D, E, F (LinkNext) apart
// like this: top A, bottom F, middle C with D linked to it, pool B and E. The include count is 1 +
// 1 + 2 = 4. It can run only once per draw, because it empties m_arrSlideRefs and adds links to
// the references themselves.
void qxSlideDraw_SortSlideRefs(EventDispatcherObject* self, MethodEnv* env)
{
    Refs refs = drawItems(env, kit::A(slideDrawFields(env, self)->m_arrSlideRefs));
    Refs top, middle, bottom, pool;
    int32_t include = 0;
    // Only an unbroken run at the very front is pinned; the first reference without LinkPrev ends
    // it.
    while (!refs.empty() && atomToBoolean(kit::get(env, Member::qxSlideRef_LinkPrev, refs.front()))) {
        top.push_back(refs.front());
        refs.erase(refs.begin());
        ++include;
    }
    while (!refs.empty() && atomToBoolean(kit::get(env, Member::qxSlideRef_LinkNext, refs.back()))) {
        bottom.push_back(refs.back());
        refs.pop_back();
        ++include;
    }
    // The run was collected from the back, so it is turned round to regain the data order.
    std::reverse(bottom.begin(), bottom.end());
    for (size_t i = 0; i < refs.size();) {
        if (!atomToBoolean(kit::get(env, Member::qxSlideRef_ShuffleInclude, refs[i]))) {
            ++i;
            continue;
        }
        Atom head = refs[i];
        middle.push_back(head);
        ++include;
        // After the erase, position i holds the reference that followed, so i moves on only past
        // references that stay in the list.
        refs.erase(refs.begin() + static_cast<std::ptrdiff_t>(i));
        Atom last = head;
        // The chain asks the last linked reference, not the head, whether it goes on, so it can
        // run over several references. It also ends with the list, even when the last one has
        // LinkNext set.
        while (atomToBoolean(kit::get(env, Member::qxSlideRef_LinkNext, last)) && i < refs.size()) {
            last = refs[i];
            kit::call(env, Member::qxSlideRef_AddLinkSlide, head, last);
            ++include;
            refs.erase(refs.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    // What is left becomes the pool. Its slides are not added to the include count, because
    // Shuffle decides how many of them are used.
    while (!refs.empty()) {
        Atom head = refs.front();
        pool.push_back(head);
        refs.erase(refs.begin());
        Atom last = head;
        while (atomToBoolean(kit::get(env, Member::qxSlideRef_LinkNext, last)) && !refs.empty()) {
            last = refs.front();
            kit::call(env, Member::qxSlideRef_AddLinkSlide, head, last);
            refs.erase(refs.begin());
        }
    }
    kit::store(self, &slideDrawFields(env, self)->m_arrTopSlideRefs, drawArray(env, top));
    kit::store(self, &slideDrawFields(env, self)->m_arrMiddleSlideRefs, drawArray(env, middle));
    kit::store(self, &slideDrawFields(env, self)->m_arrBottomSlideRefs, drawArray(env, bottom));
    kit::store(self, &slideDrawFields(env, self)->m_arrShuffle, drawArray(env, pool));
    // The references now live in the four groups; Shuffle writes the next order into this list.
    kit::store(self, &slideDrawFields(env, self)->m_arrSlideRefs, drawArray(env, {}));
    slideDrawFields(env, self)->m_nIncludeCount = include;
}

int32_t qxSlideDraw_Index_get(EventDispatcherObject* self, MethodEnv* env)
{
    return slideDrawFields(env, self)->m_nIndex;
}
void qxSlideDraw_Index_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    slideDrawFields(env, self)->m_nIndex = value;
}

void qxSlideDraw_DoExitActions(EventDispatcherObject* self, MethodEnv* env)
{
    Atom data = slideDrawFields(env, self)->m_dataSlideDraw;
    Atom exit
        = drawHas(data) ? kit::fieldOf(env, data, TAPESTRY_SLOT(qdSlideDrawInstanceSlots, exitaction)) : nullObjectAtom;
    if (!drawHas(exit))
        return;
    // The actions are not run here: they travel in an event dispatched on the draw, with the draw
    // as an argument.
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(),
        kit::construct(env, Type::qxExecuteActionEvent, kit::textAtom(env, "qx_executeactions"), self->toAtom(),
            kit::fieldOf(env, exit, TAPESTRY_SLOT(qdSingleActionInstanceSlots, actions)), nullObjectAtom, falseAtom,
            falseAtom));
}

// Looks only among the slides drawn now, by the slide's own id. A null id is looked up as "null",
// and an id that is not drawn answers null.
Atom qxSlideDraw_GetSlide(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom slide
        = kit::getPublicMember(env, slideDrawFields(env, self)->m_listSlides, id ? id : kit::newText(env, "null"));
    return atomIsObject(slide) ? slide : nullObjectAtom;
}

// The order of steps matters. The present slides go first, so that Shuffle sees their bank slides
// as free unless they are in use elsewhere; CreateSlides needs the references Shuffle wrote;
// InitResumeData reads the finished slides.
void qxSlideDraw_ResetDraw(EventDispatcherObject* self, MethodEnv* env)
{
    discardSlides(self, env);
    bool shuffled = slideDrawFields(env, self)->m_bShuffle;
    if (shuffled)
        kit::call(env, Member::qxSlideDraw_Shuffle, self->toAtom());
    kit::call(env, Member::qxSlideDraw_CreateSlides, self->toAtom());
    applyQuizOwners(self, env);
    // Listeners run before InitResumeData, so during this event m_strResumeData is still the text
    // from before the reset.
    announceUpdate(self, env);
    kit::call(env, Member::qxSlideDraw_InitResumeData, self->toAtom());
    Atom scene = slideDrawFields(env, self)->m_oScene;
    // With update false the scene stores this draw's chunk but neither rebuilds its own text nor
    // tells the handler.
    if (shuffled && drawHas(scene) && kit::answers(env, Member::qxScene_UpdateSlideDrawResume, scene))
        kit::call(env, Member::qxScene_UpdateSlideDrawResume, scene, self->toAtom(), falseAtom);
}

// Starts a new resume text for the slides just drawn. Each slide adds a "0" chunk and two
// characters for its reference position, so three slides give three chunks and an order of six
// characters. SetResumeData reads the order in the same steps of two.
void qxSlideDraw_InitResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom chunks = kit::newArray(env);
    kit::store(self, &slideDrawFields(env, self)->m_arrSlideResume, chunks);
    std::u16string order;
    for (Atom slide : drawItems(env, kit::A(slideDrawFields(env, self)->m_arrSlides))) {
        kit::push(env, chunks, kit::textAtom(env, "0"));
        order += unsignedDigits(atomToInt32(kit::get(env, Member::qxSlideBase_Index, slide)), 2);
    }
    // The order is kept already wrapped as a chunk, so that BuildResumeData can put it in front as
    // it stands.
    kit::storeString(self, &slideDrawFields(env, self)->m_strResumeOrder, kit::newText(env, createChunk(order)));
    qxSlideDraw_BuildResumeData(self, env);
}

// The order comes first because a restore must know the slides before it can hand out their
// chunks. The variables come last, whereas in a scene's text they come first. m_strResumeOrder has
// to be set before this, by InitResumeData or a restore.
void qxSlideDraw_BuildResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    std::u16string text = kit::units(slideDrawFields(env, self)->m_strResumeOrder);
    for (Atom chunk : drawItems(env, kit::A(slideDrawFields(env, self)->m_arrSlideResume)))
        text += kit::textOf(env, chunk);
    Atom variables = variablesOf(self, env);
    // A manager that stores nothing still gets a "0", so the text has a chunk for the variables
    // whenever a manager exists.
    if (drawHas(variables))
        text += atomToBoolean(kit::call(env, Member::qxVariableManager_StoreResume, variables))
            ? createChunk(kit::textOf(env, kit::call(env, Member::qxVariableManager_GetResumeData, variables)))
            : std::u16string(u"0");
    kit::storeString(self, &slideDrawFields(env, self)->m_strResumeData, kit::newText(env, text));
}

String* qxSlideDraw_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::A(slideDrawFields(env, self)->m_strResumeData));
}

// Restores in three stages: it reads the order, makes the named slides while the present ones
// still exist, then lets the old ones go and hands out the chunks. Giving up in the first two
// stages leaves the drawn slides in place.
void qxSlideDraw_SetResumeData(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    std::u16string all = text ? kit::units(text) : std::u16string();
    kit::storeString(self, &slideDrawFields(env, self)->m_strResumeData, kit::newText(env, all));
    // An empty text replaces only the stored text; the drawn slides stay.
    if (all.empty())
        return;
    // The order is read whole first: the slides drawn now go only when it names some reference.
    Chunk order = readChunk(all);
    Refs resumeRefs = drawItems(env, kit::A(slideDrawFields(env, self)->m_arrResumeRefs));
    Refs named;
    for (size_t i = 0; i < order.data.size(); i += 2) {
        std::u16string pair = order.data.substr(i, 2);
        int32_t position = unsignedValue(pair);
        // An order of odd length ends in a piece of one character, which is refused here just as a
        // position outside the list is.
        if (pair.size() < 2 || position < 0 || static_cast<size_t>(position) >= resumeRefs.size()) {
            drawTrace(env,
                u"WARNING: The resume data of the slide draw '"
                    + kit::textOrEmpty(env, kit::get(env, Member::qxObject_AbsoluteId, self->toAtom()))
                    + u"' names no slide reference at " + kit::numberText(env, position));
            continue;
        }
        named.push_back(resumeRefs[static_cast<size_t>(position)]);
    }
    // Apart from m_strResumeData nothing has been changed yet, so returning is enough to keep the
    // draw.
    if (named.empty()) {
        drawTrace(env,
            u"WARNING: The resume data of the slide draw '"
                + kit::textOrEmpty(env, kit::get(env, Member::qxObject_AbsoluteId, self->toAtom()))
                + u"' names none of its slides; the draw stays");
        return;
    }
    // The named slides are made before the present ones go, so that an order whose slides cannot
    // be made (their bank slides are missing) leaves the present draw in place.
    Refs previousSlides = drawItems(env, kit::A(slideDrawFields(env, self)->m_arrSlides));
    Atom previousSlideList = kit::A(slideDrawFields(env, self)->m_arrSlides);
    Atom previousRefList = kit::A(slideDrawFields(env, self)->m_arrSlideRefs);
    Atom previousMap = slideDrawFields(env, self)->m_listSlides;
    // The old list, references and map are held in this field while their own fields are
    // overwritten, so the draw still refers to the old slides until they are put back or
    // destroyed. Nothing reads the field here; it is only cleared at either end.
    kit::store(self, &slideDrawFields(env, self)->m_arrRestoring,
        drawArray(env, { previousSlideList, previousRefList, previousMap }));
    // CreateSlide appends to the list and map and takes DrawIndex from the list's length, so both
    // must be empty for the new slides to be numbered from 0.
    kit::store(self, &slideDrawFields(env, self)->m_arrSlides, drawArray(env, {}));
    kit::storeAtom(self, &slideDrawFields(env, self)->m_listSlides, kit::newPlainObject(env));
    kit::store(self, &slideDrawFields(env, self)->m_arrSlideRefs, drawArray(env, {}));
    // Links are not followed here as they are in CreateSlides. The order was written from the
    // drawn slides, so it names linked slides itself, and following the links would make them
    // twice.
    for (Atom ref : named) {
        kit::push(env, kit::A(slideDrawFields(env, self)->m_arrSlideRefs), ref);
        kit::call(env, Member::qxSlideDraw_CreateSlide, self->toAtom(), ref);
    }
    // CreateSlide raises a use count only after it has a slide, so when none was made there is no
    // count to take back, and putting the three old containers back is enough.
    if (drawItems(env, kit::A(slideDrawFields(env, self)->m_arrSlides)).empty()) {
        drawTrace(env,
            u"WARNING: The resume data of the slide draw '"
                + kit::textOrEmpty(env, kit::get(env, Member::qxObject_AbsoluteId, self->toAtom()))
                + u"' names no slide that can be made; the draw stays");
        kit::store(self, &slideDrawFields(env, self)->m_arrSlides, previousSlideList);
        kit::store(self, &slideDrawFields(env, self)->m_arrSlideRefs, previousRefList);
        kit::storeCoerced(self, &slideDrawFields(env, self)->m_listSlides, previousMap);
        kit::storeObject(self, &slideDrawFields(env, self)->m_arrRestoring, nullptr);
        return;
    }
    Atom handler = drawHandler(self, env);
    // Lets the old slides go as discardSlides does, but from the copied list, because the fields
    // already hold the new ones. The new slides were counted before this: a bank slide used only
    // by this draw, before and after, goes from 1 to 2 and back to 1 without appearing free in
    // between.
    for (Atom slide : previousSlides) {
        if (drawHas(handler))
            kit::call(env, Member::qxActionHandler_DecrementSlideRefCount, handler,
                kit::get(env, Member::qxObjectSprite_Id, slide));
        if (kit::answers(env, Member::qxSlide_RemoveAllQuizOwners, slide))
            kit::call(env, Member::qxSlide_RemoveAllQuizOwners, slide);
        kit::call(env, Member::qxSlide_Destroy, slide);
    }
    kit::storeObject(self, &slideDrawFields(env, self)->m_arrRestoring, nullptr);
    // chunkData still has its wrapping, which is the form BuildResumeData expects in
    // m_strResumeOrder.
    kit::storeString(self, &slideDrawFields(env, self)->m_strResumeOrder, kit::newText(env, order.chunkData));
    std::u16string rest = order.remainder;
    Atom chunks = kit::newArray(env);
    kit::store(self, &slideDrawFields(env, self)->m_arrSlideResume, chunks);
    for (Atom slide : drawItems(env, kit::A(slideDrawFields(env, self)->m_arrSlides))) {
        // Each drawn slide has a chunk whether or not it keeps state, so the chunk is read before
        // ResumeEnabled is tested; skipping it would shift the later ones. A scene's text differs,
        // since its slides without state have no chunk.
        Chunk chunk = readChunk(rest);
        if (atomToBoolean(kit::get(env, Member::qxSlideBase_ResumeEnabled, slide)))
            kit::call(env, Member::qxSlide_SetResumeData, slide, kit::textAtom(env, chunk.data));
        // The chunk is kept as read, so that the next BuildResumeData writes it again for a slide
        // that has not changed.
        kit::push(env, chunks, kit::textAtom(env, chunk.chunkData));
        rest = chunk.remainder;
    }
    // The restored slides are new objects and know no quiz yet.
    applyQuizOwners(self, env);
    Atom variables = variablesOf(self, env);
    // After one chunk per slide the remainder begins with the variables' chunk.
    if (drawHas(variables))
        kit::call(env, Member::qxVariableManager_SetResumeData, variables, kit::textAtom(env, readChunk(rest).data));
    announceUpdate(self, env);
}

void qxSlideDraw_UpdateSlideResume(EventDispatcherObject* self, Atom slide, bool update, MethodEnv* env)
{
    if (!drawHas(slide) || !atomToBoolean(kit::get(env, Member::qxSlideBase_ResumeEnabled, slide)))
        return;
    Atom chunks = kit::A(slideDrawFields(env, self)->m_arrSlideResume);
    // DrawIndex names the entry, not Index: a slide from reference 7 that was drawn second has
    // Index 7 and DrawIndex 1, and its chunk is entry 1.
    int32_t at = atomToInt32(kit::get(env, Member::qxSlide_DrawIndex, slide));
    if (!drawHas(chunks) || at < 0 || static_cast<uint32_t>(at) >= kit::lengthOf(env, chunks))
        return;
    std::u16string text = createChunk(kit::textOf(env, kit::call(env, Member::qxSlideBase_GetResumeData, slide)));
    atomObject(chunks)->setUintProperty(static_cast<uint32_t>(at), kit::textAtom(env, text));
    // With update false only the entry is renewed, and the draw's text waits for the next build.
    if (!update)
        return;
    // The draw's text is rebuilt before the scene is called, because the scene asks for
    // GetResumeData at once. Passing true carries the change on into the scene's text and to the
    // handler.
    qxSlideDraw_BuildResumeData(self, env);
    Atom scene = slideDrawFields(env, self)->m_oScene;
    if (drawHas(scene))
        kit::call(env, Member::qxScene_UpdateSlideDrawResume, scene, self->toAtom(), trueAtom);
}

// Rebuilds the text, variables included, and carries it one level up only: with false the scene
// stores the chunk without rebuilding its own text.
void qxSlideDraw_BuildAndUpdate(EventDispatcherObject* self, MethodEnv* env)
{
    qxSlideDraw_BuildResumeData(self, env);
    Atom scene = slideDrawFields(env, self)->m_oScene;
    if (drawHas(scene))
        kit::call(env, Member::qxScene_UpdateSlideDrawResume, scene, self->toAtom(), falseAtom);
}

void qxSlideDraw_CreateSlides(EventDispatcherObject* self, MethodEnv* env)
{
    kit::store(self, &slideDrawFields(env, self)->m_arrSlides, drawArray(env, {}));
    kit::storeAtom(self, &slideDrawFields(env, self)->m_listSlides, kit::newPlainObject(env));
    for (Atom ref : drawItems(env, kit::A(slideDrawFields(env, self)->m_arrSlideRefs))) {
        kit::call(env, Member::qxSlideDraw_CreateSlide, self->toAtom(), ref);
        // Links are made straight after their head, so a chain stays together and in order
        // wherever the shuffle put the head.
        for (Atom link : drawItems(env, kit::call(env, Member::qxSlideRef_GetLinkSlides, ref)))
            kit::call(env, Member::qxSlideDraw_CreateSlide, self->toAtom(), link);
    }
}

void qxSlideDraw_CreateSlide(EventDispatcherObject* self, BaseObject* ref, MethodEnv* env)
{
    Atom handler = drawHandler(self, env);
    Atom r = kit::A(ref);
    std::u16string id = refId(env, r);
    // Without a handler no slide can be made, and that case ends in the same trace as an id the
    // handler has no slide for.
    Atom slide = drawHas(handler) ? kit::call(env, Member::qxActionHandler_CreateDrawSlide, handler,
                     kit::textAtom(env, id), kit::get(env, Member::qxSlideRef_GlobalIndex, r), self->toAtom())
                                  : nullObjectAtom;
    if (!atomIsObject(slide)) {
        drawTrace(env, u"ERROR: The slide " + id + u" does not exist");
        return;
    }
    // The length before the push is the new slide's DrawIndex. A slide that could not be made adds
    // nothing to the list, so the numbers have no gaps.
    Refs slides = drawItems(env, kit::A(slideDrawFields(env, self)->m_arrSlides));
    kit::set(
        env, Member::qxSlide_SkipReview, slide, kit::A(atomToBoolean(kit::get(env, Member::qxSlideRef_SkipReview, r))));
    // Index is the reference's position and goes into the resume order; DrawIndex is the place in
    // the present draw, used for the slide's chunk and for the way on.
    kit::set(env, Member::qxSlideBase_Index, slide, kit::get(env, Member::qxSlideRef_Index, r));
    kit::set(env, Member::qxSlide_DrawIndex, slide, kit::Ai(env, static_cast<int32_t>(slides.size())));
    kit::set(
        env, Member::qxSlide_ShowInMenu, slide, kit::A(atomToBoolean(kit::get(env, Member::qxSlideRef_ShowInMenu, r))));
    kit::push(env, kit::A(slideDrawFields(env, self)->m_arrSlides), slide);
    // The map serves GetSlide. If the same id is drawn twice, the later slide takes the entry,
    // while the list keeps both.
    kit::setPublicMember(env, slideDrawFields(env, self)->m_listSlides,
        kit::newText(env, kit::textOrEmpty(env, kit::get(env, Member::qxObjectSprite_Id, slide))), slide);
    // The handler needs no test here, since a slide was made only if there is one. The count goes
    // up last, so that a reference without a slide is not counted.
    kit::call(env, Member::qxActionHandler_IncrementSlideRefCount, handler, kit::textAtom(env, id));
}

// Picks the references for the next draw and writes them to m_arrSlideRefs. It expects
// discardSlides to have run, or this draw's own slides would count as in use.
void qxSlideDraw_Shuffle(EventDispatcherObject* self, MethodEnv* env)
{
    Atom handler = drawHandler(self, env);
    // Both numbers count slides. The include count covers the pinned references as well as the
    // always included ones, so only the difference is filled from the pool.
    int32_t include = slideDrawFields(env, self)->m_nIncludeCount;
    int32_t wanted = slideDrawFields(env, self)->m_nShuffleCount;
    int32_t count = include;
    // These are copies, so picking and erasing leave the stored groups whole for the next draw.
    Refs chosen = drawItems(env, kit::A(slideDrawFields(env, self)->m_arrMiddleSlideRefs));
    Refs pool = drawItems(env, kit::A(slideDrawFields(env, self)->m_arrShuffle));
    Refs candidates;
    int32_t candidateSlides = 0;
    // Going from the back keeps the positions still to be visited valid while entries are erased.
    // For a chain only the id of its head decides whether it is free.
    for (size_t n = pool.size(); n-- > 0;) {
        bool free = !drawHas(handler)
            || atomToInt32(kit::call(
                   env, Member::qxActionHandler_GetSlideRefCount, handler, kit::textAtom(env, refId(env, pool[n]))))
                == 0;
        if (free) {
            candidates.push_back(pool[n]);
            candidateSlides += refCount(env, pool[n]);
            pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(n));
        }
    }
    // References in use are taken only to fill a shortage. With 5 wanted and 2 included, 3 slides
    // are needed; if only 2 are free, one more single reference is picked at random from the rest.
    while (candidateSlides < wanted - include && !pool.empty()) {
        size_t k = drawPick(self, env, pool.size());
        candidates.push_back(pool[k]);
        candidateSlides += refCount(env, pool[k]);
        pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(k));
    }
    // A chain is taken whole, so count can go past wanted. When the included slides already reach
    // wanted, nothing is picked.
    while (count < wanted && !candidates.empty()) {
        size_t k = drawPick(self, env, candidates.size());
        chosen.push_back(candidates[k]);
        count += refCount(env, candidates[k]);
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(k));
    }
    // Brings an overshoot down by dropping single picks, leaving chains and always included
    // references alone. With 5 wanted and 2 included, picks of 1, 1 and 3 slides raise count to 7,
    // and dropping both singles gives 5. Without enough singles the draw stays larger than wanted.
    for (size_t i = 0; count > wanted && i < chosen.size();) {
        if (refCount(env, chosen[i]) == 1
            && !atomToBoolean(kit::get(env, Member::qxSlideRef_ShuffleInclude, chosen[i]))) {
            chosen.erase(chosen.begin() + static_cast<std::ptrdiff_t>(i));
            --count;
        } else {
            ++i;
        }
    }
    // Included and picked references are mixed together. The pinned groups are joined on only
    // afterwards, so they keep their places at the start and end.
    Refs mixed = drawItems(
        env, kit::callStatic(env, Member::qxUtils_static_ShuffleArray, drawArray(env, chosen), self->toAtom()));
    Refs refs = drawItems(env, kit::A(slideDrawFields(env, self)->m_arrTopSlideRefs));
    refs.insert(refs.end(), mixed.begin(), mixed.end());
    Refs bottom = drawItems(env, kit::A(slideDrawFields(env, self)->m_arrBottomSlideRefs));
    refs.insert(refs.end(), bottom.begin(), bottom.end());
    // For a chain only its head is stored; CreateSlides adds the linked slides.
    kit::store(self, &slideDrawFields(env, self)->m_arrSlideRefs, drawArray(env, refs));
}

int32_t qxSlideDraw_SlideCount_get(EventDispatcherObject* self, MethodEnv* env)
{
    return static_cast<int32_t>(drawItems(env, kit::A(slideDrawFields(env, self)->m_arrSlides)).size());
}

void qxSlideDraw_GotoNextDrawSlide(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    // A null slide counts as position -1, so next is 0 and the draw begins with its first slide.
    int32_t next = (drawHas(slide) ? atomToInt32(kit::get(env, Member::qxSlide_DrawIndex, slide)) : -1) + 1;
    Atom found = next >= 0 && next < qxSlideDraw_SlideCount_get(self, env)
        ? qxSlideDraw_GetNextSlide(self, kit::Ai(env, next), env)
        : nullObjectAtom;
    // Nothing is found after the last slide, or in review mode when the slides that remain are all
    // marked SkipReview. Either way the draw is left through its exit actions.
    if (!drawHas(found)) {
        kit::call(env, Member::qxSlideDraw_DoExitActions, self->toAtom());
        return;
    }
    kit::call(env, Member::qxActionHandler_GotoAndPlaySlide, drawHandler(self, env),
        kit::get(env, Member::qxObjectSprite_AbsoluteId, found), kit::textAtom(env, "_current"), nullObjectAtom,
        falseAtom, falseAtom, falseAtom, falseAtom, falseAtom);
}

// Answers the slide at the index itself; GotoNextDrawSlide has already added the step. A null
// index means 0.
Atom qxSlideDraw_GetNextSlide(EventDispatcherObject* self, Atom index, MethodEnv* env)
{
    Refs slides = drawItems(env, kit::A(slideDrawFields(env, self)->m_arrSlides));
    int32_t i = drawHas(index) ? doubleToInt32(kit::toNumber(index)) : 0;
    if (i < 0 || static_cast<size_t>(i) >= slides.size())
        return nullObjectAtom;
    if (!slideDrawFields(env, self)->m_bReviewMode)
        return slides[static_cast<size_t>(i)];
    // With slides 1 and 2 marked SkipReview, index 1 gives slide 3. The loop stops on the last
    // slide even if that is marked too, so the test below is needed to turn it into null.
    while (atomToBoolean(kit::get(env, Member::qxSlide_SkipReview, slides[static_cast<size_t>(i)]))
        && static_cast<size_t>(i) + 1 < slides.size())
        ++i;
    Atom taken = slides[static_cast<size_t>(i)];
    return atomToBoolean(kit::get(env, Member::qxSlide_SkipReview, taken)) ? nullObjectAtom : taken;
}

// Takes the plain position in the draw, with no regard to review mode. Out of range answers null,
// which the scene's GetDrawSlideByIndex passes on.
BaseObject* qxSlideDraw_GetSlideAtIndex(EventDispatcherObject* self, int32_t index, MethodEnv* env)
{
    Refs slides = drawItems(env, kit::A(slideDrawFields(env, self)->m_arrSlides));
    if (index < 0 || static_cast<size_t>(index) >= slides.size())
        return nullptr;
    return kit::objectOf<BaseObject>(slides[static_cast<size_t>(index)]);
}

// Asks the map of drawn slides, so a reference that was left in the pool answers false.
bool qxSlideDraw_SlideBankSlideIncluded(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    return drawHas(qxSlideDraw_GetSlide(self, id, env));
}

} // namespace mvmplus::courseplayer::compiled
