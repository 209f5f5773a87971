// qxSlideRef and qxSlideDraw: a draw's references to bank slides, their grouping (pinned at the
// start, pinned at the end, always included, the pool; references linked after one travel with
// it), the draw itself with its random picks from qxUtils.GetRandom, the drawn slides, the way on
// from one of them, and the draw's resume text (the order chunk of reference positions, one chunk
// per drawn slide, the variables). A restore reads the whole order and makes its slides before it
// lets go of the slides drawn now: positions outside the reference list are traced and skipped, and
// an order that yields no slide leaves the current draw as it is.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "courseplayer/triggers/ResumeText.h"
#include "generated/courseplayer/engine/Ids/qxScene.h"
#include "generated/courseplayer/engine/Ids/qxSlideDraw.h"
#include "generated/courseplayer/engine/Ids/qxSlideRef.h"
#include "generated/courseplayer/engine/Ids/wgPlayerEvent.h"
#include "generated/courseplayer/engine/Scripts.h"
#include "generated/courseplayer/engine/qxSlideDraw.h"
#include "generated/courseplayer/engine/qxSlideRef.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxEventController.h"
#include "generated/courseplayer/triggers/Ids/qxExecuteActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace rt = tapestry::triggers;
using tapestry::EventDispatcherObject;
using Refs = std::vector<Atom>;

bool drawHas(Atom value) { return !rt::isNothing(value); }

Atom refData(BaseObject* self, MethodEnv* env) { return rt::field(env, self, "m_dataSlideRef"); }
bool refFlag(BaseObject* self, MethodEnv* env, const char* name)
{
    Atom data = refData(self, env);
    return drawHas(data) && rt::flag(env, data, name);
}

Refs drawItems(MethodEnv* env, Atom list)
{
    Refs out;
    if (!drawHas(list))
        return out;
    for (uint32_t i = 0; i < rt::lengthOf(env, list); ++i)
        out.push_back(rt::itemOf(env, list, i));
    return out;
}
Atom drawArray(MethodEnv* env, const Refs& items)
{
    Atom list = rt::newArray(env);
    for (Atom item : items)
        rt::push(env, list, item);
    return list;
}
Refs drawList(EventDispatcherObject* self, MethodEnv* env, const char* name)
{
    return drawItems(env, rt::field(env, self, name));
}
void setDrawList(EventDispatcherObject* self, MethodEnv* env, const char* name, const Refs& items)
{
    rt::setField(env, self, name, drawArray(env, items));
}

Atom drawHandler(EventDispatcherObject* self, MethodEnv* env) { return rt::field(env, self, "m_oActionHandler"); }
int32_t drawInt(MethodEnv* env, Atom object, const char* name)
{
    return atomToInt32(rt::getProperty(env, object, name));
}
int32_t refCount(MethodEnv* env, Atom ref) { return drawInt(env, ref, "RefCount"); }
std::u16string refId(MethodEnv* env, Atom ref) { return rt::textField(env, ref, "Id"); }

// A position in a list of n entries: r x (n - 1) rounded, halves upward; a source outside [0, 1)
// still lands in the list.
size_t drawPick(EventDispatcherObject* self, MethodEnv* env, size_t n)
{
    Atom utils = rt::courseClass(env, ClassNumber::qxUtils)->toAtom();
    double r = rt::toNumber(rt::callMethod(env, utils, "GetRandom", { self->toAtom() }));
    double last = n > 0 ? static_cast<double>(n - 1) : 0;
    double k = std::floor(r * last + 0.5); // halves upward
    k = std::isnan(k) ? 0 : std::clamp(k, 0.0, last);
    return static_cast<size_t>(k);
}

void drawTrace(MethodEnv* env, const std::u16string& text) { rt::trace(env, text); }

// Lets go of the slides drawn now: their bank slides count as free again.
void discardSlides(EventDispatcherObject* self, MethodEnv* env)
{
    Atom handler = drawHandler(self, env);
    for (Atom slide : drawList(self, env, "m_arrSlides")) {
        if (drawHas(handler))
            rt::callMethod(env, handler, "DecrementSlideRefCount", { rt::getProperty(env, slide, "Id") });
        if (rt::hasPublicMember(env, slide, rt::newText(env, "RemoveAllQuizOwners")))
            rt::callMethod(env, slide, "RemoveAllQuizOwners");
        rt::callMethod(env, slide, "Destroy");
    }
    setDrawList(self, env, "m_arrSlides", {});
    rt::setField(env, self, "m_listSlides", rt::newPlainObject(env));
}

void applyQuizOwners(EventDispatcherObject* self, MethodEnv* env)
{
    for (Atom quiz : drawList(self, env, "m_arrQuizOwners"))
        for (Atom slide : drawList(self, env, "m_arrSlides"))
            if (rt::hasPublicMember(env, slide, rt::newText(env, "AddQuizOwner")))
                rt::callMethod(env, slide, "AddQuizOwner", { quiz });
}

void announceUpdate(EventDispatcherObject* self, MethodEnv* env)
{
    Atom event = rt::construct(env, ClassNumber::wgPlayerEvent,
        { rt::textAtom(env, "qx_slidedraw_update"), nullObjectAtom, trueAtom, falseAtom });
    rt::setProperty(env, event, "SlideDraw", self->toAtom());
    rt::callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

Atom variablesOf(EventDispatcherObject* self, MethodEnv* env) { return rt::field(env, self, "m_oVariableManager"); }

void unsupported(MethodEnv* env, const char* what) { rt::trace(env, u"ERROR: INVALID METHOD CALL - " + rt::u(what)); }

} // namespace

void script_qxSlideDraw_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxSlideRef, ClassNumber::qxSlideDraw, ClassNumber::qxScene });
}

// ---- qxSlideRef ----

void qxSlideRef_classInit(ClassClosure*, MethodEnv*) { }

void qxSlideRef_constructor(BaseObject* self, Atom data, String* globalIndex, MethodEnv* env)
{
    rt::setField(env, self, "m_dataSlideRef", data);
    rt::setField(env, self, "m_strGlobalIndex", globalIndex ? rt::A(globalIndex) : rt::textAtom(env, "i-1"));
}

bool qxSlideRef_ShowInMenu_get(BaseObject* self, MethodEnv* env) { return refFlag(self, env, "showinmenu"); }
int32_t qxSlideRef_Index_get(BaseObject* self, MethodEnv* env) { return atomToInt32(rt::field(env, self, "m_nIndex")); }
void qxSlideRef_Index_set(BaseObject* self, int32_t value, MethodEnv* env)
{
    rt::setField(env, self, "m_nIndex", rt::Ai(env, value));
}
String* qxSlideRef_GlobalIndex_get(BaseObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, rt::field(env, self, "m_strGlobalIndex"));
}
String* qxSlideRef_Id_get(BaseObject* self, MethodEnv* env)
{
    Atom data = refData(self, env);
    return drawHas(data) ? rt::textOrNull(env, rt::getProperty(env, data, "id")) : rt::newText(env, "");
}
bool qxSlideRef_SkipReview_get(BaseObject* self, MethodEnv* env) { return refFlag(self, env, "skipreview"); }
bool qxSlideRef_LinkPrev_get(BaseObject* self, MethodEnv* env) { return refFlag(self, env, "linkprev"); }
bool qxSlideRef_LinkNext_get(BaseObject* self, MethodEnv* env) { return refFlag(self, env, "linknext"); }
bool qxSlideRef_ShuffleInclude_get(BaseObject* self, MethodEnv* env) { return refFlag(self, env, "shuffleinclude"); }
void qxSlideRef_AddLinkSlide(BaseObject* self, BaseObject* ref, MethodEnv* env)
{
    if (!drawHas(rt::field(env, self, "m_arrLinkSlides")))
        rt::setField(env, self, "m_arrLinkSlides", rt::newArray(env));
    rt::push(env, rt::field(env, self, "m_arrLinkSlides"), rt::A(ref));
}
ArrayObject* qxSlideRef_GetLinkSlides(BaseObject* self, MethodEnv* env)
{
    return rt::objectOf<ArrayObject>(rt::field(env, self, "m_arrLinkSlides"));
}
int32_t qxSlideRef_RefCount_get(BaseObject* self, MethodEnv* env)
{
    return 1 + static_cast<int32_t>(drawItems(env, rt::field(env, self, "m_arrLinkSlides")).size());
}

// ---- qxSlideDraw ----

void qxSlideDraw_classInit(ClassClosure*, MethodEnv*) { }

void qxSlideDraw_constructor(EventDispatcherObject* self, Atom actionHandler, Atom scene, Atom data, MethodEnv* env)
{
    for (const char* name : { "m_arrSlides", "m_arrResumeRefs", "m_arrSlideRefs", "m_arrTopSlideRefs",
             "m_arrMiddleSlideRefs", "m_arrBottomSlideRefs", "m_arrShuffle", "m_arrSlideResume" })
        rt::setField(env, self, name, rt::newArray(env));
    rt::setField(env, self, "m_listSlides", rt::newPlainObject(env));
    rt::constructBase(env, self, { actionHandler, scene, data, trueAtom });
    rt::setField(env, self, "m_dataSlideDraw", data);
    rt::setField(env, self, "m_oScene", scene);
    Atom router = drawHas(actionHandler) ? rt::getProperty(env, actionHandler, "ActionRouter") : nullObjectAtom;
    Atom events = drawHas(data) ? rt::getProperty(env, data, "events") : nullObjectAtom;
    rt::setField(env, self, "m_oEventController",
        rt::construct(env, ClassNumber::qxEventController, { router, self->toAtom(), events }));
    rt::setField(env, self, "m_listChildren", rt::newPlainObject(env));
    rt::callMethod(env, self->toAtom(), "InitData");
    if (drawHas(actionHandler))
        rt::callMethod(env, actionHandler, "RegisterSlideDraw", { self->toAtom() });
    rt::callMethod(env, self->toAtom(), "ResetDraw");
}

String* qxSlideDraw_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxObject_ObjectType_get);
    return rt::newText(env, rt::textOf(env, base) + u"/slidedraw");
}
String* qxSlideDraw_ElapsedTimeMode_get(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, rt::field(env, self, "m_sElapsedTimeMode"));
}
double qxSlideDraw_NavIndex_get(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::toNumber(rt::field(env, self, "m_nNavIndex"));
}
bool qxSlideDraw_ReviewMode_get(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::flag(env, self->toAtom(), "m_bReviewMode");
}
void qxSlideDraw_ReviewMode_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    rt::setField(env, self, "m_bReviewMode", rt::A(value));
}
String* qxSlideDraw_PreloadingId_get(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, rt::getProperty(env, self->toAtom(), "AbsoluteId"));
}

void qxSlideDraw_AddQuizOwner(EventDispatcherObject* self, Atom quiz, MethodEnv* env)
{
    Refs owners = drawList(self, env, "m_arrQuizOwners");
    if (std::find(owners.begin(), owners.end(), quiz) == owners.end()) {
        owners.push_back(quiz);
        setDrawList(self, env, "m_arrQuizOwners", owners);
    }
    for (Atom slide : drawList(self, env, "m_arrSlides"))
        if (rt::hasPublicMember(env, slide, rt::newText(env, "AddQuizOwner")))
            rt::callMethod(env, slide, "AddQuizOwner", { quiz });
}

Atom qxSlideDraw_Scene_get(EventDispatcherObject* self, MethodEnv* env) { return rt::field(env, self, "m_oScene"); }

void qxSlideDraw_AddChildObject(EventDispatcherObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = rt::field(env, self, "m_listChildren");
    String* id = rt::textOrNull(env, rt::getProperty(env, child, "Id"));
    if (!id)
        id = rt::newText(env, "null");
    if (atomIsObject(rt::getPublicMember(env, children, id))) {
        drawTrace(env,
            u"ERROR: An object with id '" + rt::units(id) + u"' already exists in the scope "
                + rt::textField(env, self->toAtom(), "AbsoluteId"));
        return;
    }
    rt::setPublicMember(env, children, id, child);
}
void qxSlideDraw_RemoveChildObject(EventDispatcherObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    String* id = rt::textOrNull(env, rt::getProperty(env, child, "Id"));
    rt::setPublicMember(
        env, rt::field(env, self, "m_listChildren"), id ? id : rt::newText(env, "null"), nullObjectAtom);
}
void qxSlideDraw_AddToStage(EventDispatcherObject*, BaseObject*, MethodEnv* env)
{
    unsupported(env, "qxSlideDraw::AddToStage");
}
tapestry::RectangleObject* qxSlideDraw_GetRect(EventDispatcherObject*, MethodEnv* env)
{
    unsupported(env, "qxSlideDraw::GetRect");
    return nullptr;
}
tapestry::DisplayObjectContainer* qxSlideDraw_GetContainer(EventDispatcherObject*, bool, MethodEnv* env)
{
    unsupported(env, "qxSlideDraw::GetContainer");
    return nullptr;
}

void qxSlideDraw_InitData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom data = rt::field(env, self, "m_dataSlideDraw");
    if (!drawHas(data))
        return;
    rt::setField(env, self, "m_bShuffle", rt::A(rt::flag(env, data, "shuffle")));
    rt::setField(env, self, "m_nShuffleCount", rt::getProperty(env, data, "shufflecount"));
    rt::setField(env, self, "m_nNavIndex", rt::getProperty(env, data, "navindex"));
    rt::setField(env, self, "m_sElapsedTimeMode", rt::getProperty(env, data, "elapsedtimemode"));
    rt::setField(env, self, "m_strLMSId", rt::getProperty(env, data, "lmsid"));
    Atom handler = drawHandler(self, env);
    // Each reference joins the draw's lists as soon as it is made: nothing else holds it.
    Atom slideRefs = rt::newArray(env);
    Atom resumeRefs = rt::newArray(env);
    rt::setField(env, self, "m_arrSlideRefs", slideRefs);
    rt::setField(env, self, "m_arrResumeRefs", resumeRefs);
    Refs datas = drawItems(env, rt::getProperty(env, data, "sliderefs"));
    for (size_t i = 0; i < datas.size(); ++i) {
        Atom global = drawHas(handler) ? rt::callMethod(env, handler, "GetNextGlobalSlideIndex", { nullObjectAtom })
                                       : rt::textAtom(env, "i-1");
        Atom ref = rt::construct(env, ClassNumber::qxSlideRef, { datas[i], global });
        rt::push(env, slideRefs, ref);
        rt::push(env, resumeRefs, ref);
        rt::setProperty(env, ref, "Index", rt::Ai(env, static_cast<int32_t>(i)));
    }
    Refs refs = drawItems(env, resumeRefs);
    int32_t count = atomToInt32(rt::field(env, self, "m_nShuffleCount"));
    if (count < 1 || count > static_cast<int32_t>(refs.size()))
        rt::setField(env, self, "m_nShuffleCount", rt::Ai(env, static_cast<int32_t>(refs.size())));
    if (rt::flag(env, self->toAtom(), "m_bShuffle"))
        rt::callMethod(env, self->toAtom(), "SortSlideRefs");
}

void qxSlideDraw_SortSlideRefs(EventDispatcherObject* self, MethodEnv* env)
{
    Refs refs = drawList(self, env, "m_arrSlideRefs");
    Refs top, middle, bottom, pool;
    int32_t include = 0;
    while (!refs.empty() && rt::flag(env, refs.front(), "LinkPrev")) {
        top.push_back(refs.front());
        refs.erase(refs.begin());
        ++include;
    }
    while (!refs.empty() && rt::flag(env, refs.back(), "LinkNext")) {
        bottom.push_back(refs.back());
        refs.pop_back();
        ++include;
    }
    std::reverse(bottom.begin(), bottom.end());
    for (size_t i = 0; i < refs.size();) {
        if (!rt::flag(env, refs[i], "ShuffleInclude")) {
            ++i;
            continue;
        }
        Atom head = refs[i];
        middle.push_back(head);
        ++include;
        refs.erase(refs.begin() + static_cast<std::ptrdiff_t>(i));
        Atom last = head;
        while (rt::flag(env, last, "LinkNext") && i < refs.size()) {
            last = refs[i];
            rt::callMethod(env, head, "AddLinkSlide", { last });
            ++include;
            refs.erase(refs.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    while (!refs.empty()) {
        Atom head = refs.front();
        pool.push_back(head);
        refs.erase(refs.begin());
        Atom last = head;
        while (rt::flag(env, last, "LinkNext") && !refs.empty()) {
            last = refs.front();
            rt::callMethod(env, head, "AddLinkSlide", { last });
            refs.erase(refs.begin());
        }
    }
    setDrawList(self, env, "m_arrTopSlideRefs", top);
    setDrawList(self, env, "m_arrMiddleSlideRefs", middle);
    setDrawList(self, env, "m_arrBottomSlideRefs", bottom);
    setDrawList(self, env, "m_arrShuffle", pool);
    setDrawList(self, env, "m_arrSlideRefs", {});
    rt::setField(env, self, "m_nIncludeCount", rt::Ai(env, include));
}

int32_t qxSlideDraw_Index_get(EventDispatcherObject* self, MethodEnv* env)
{
    return atomToInt32(rt::field(env, self, "m_nIndex"));
}
void qxSlideDraw_Index_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    rt::setField(env, self, "m_nIndex", rt::Ai(env, value));
}

void qxSlideDraw_DoExitActions(EventDispatcherObject* self, MethodEnv* env)
{
    Atom data = rt::field(env, self, "m_dataSlideDraw");
    Atom exit = drawHas(data) ? rt::getProperty(env, data, "exitaction") : nullObjectAtom;
    if (!drawHas(exit))
        return;
    rt::callMethod(env, self->toAtom(), "dispatchEvent",
        { rt::construct(env, ClassNumber::qxExecuteActionEvent,
            { rt::textAtom(env, "qx_executeactions"), self->toAtom(), rt::getProperty(env, exit, "actions"),
                nullObjectAtom, falseAtom, falseAtom }) });
}

Atom qxSlideDraw_GetSlide(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom slide = rt::getPublicMember(env, rt::field(env, self, "m_listSlides"), id ? id : rt::newText(env, "null"));
    return atomIsObject(slide) ? slide : nullObjectAtom;
}

void qxSlideDraw_ResetDraw(EventDispatcherObject* self, MethodEnv* env)
{
    discardSlides(self, env);
    bool shuffled = rt::flag(env, self->toAtom(), "m_bShuffle");
    if (shuffled)
        rt::callMethod(env, self->toAtom(), "Shuffle");
    rt::callMethod(env, self->toAtom(), "CreateSlides");
    applyQuizOwners(self, env);
    announceUpdate(self, env);
    rt::callMethod(env, self->toAtom(), "InitResumeData");
    Atom scene = rt::field(env, self, "m_oScene");
    if (shuffled && drawHas(scene) && rt::hasPublicMember(env, scene, rt::newText(env, "UpdateSlideDrawResume")))
        rt::callMethod(env, scene, "UpdateSlideDrawResume", { self->toAtom(), falseAtom });
}

void qxSlideDraw_InitResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom chunks = rt::newArray(env);
    rt::setField(env, self, "m_arrSlideResume", chunks);
    std::u16string order;
    for (Atom slide : drawList(self, env, "m_arrSlides")) {
        rt::push(env, chunks, rt::textAtom(env, "0"));
        order += rt::unsignedDigits(drawInt(env, slide, "Index"), 2);
    }
    rt::setField(env, self, "m_strResumeOrder", rt::textAtom(env, rt::createChunk(order)));
    qxSlideDraw_BuildResumeData(self, env);
}

void qxSlideDraw_BuildResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    std::u16string text = rt::textField(env, self->toAtom(), "m_strResumeOrder");
    for (Atom chunk : drawList(self, env, "m_arrSlideResume"))
        text += rt::textOf(env, chunk);
    Atom variables = variablesOf(self, env);
    if (drawHas(variables))
        text += mvmplus::atomToBoolean(rt::callMethod(env, variables, "StoreResume"))
            ? rt::createChunk(rt::textOf(env, rt::callMethod(env, variables, "GetResumeData")))
            : std::u16string(u"0");
    rt::setField(env, self, "m_strResumeData", rt::textAtom(env, text));
}

String* qxSlideDraw_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, rt::field(env, self, "m_strResumeData"));
}

void qxSlideDraw_SetResumeData(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    std::u16string all = text ? rt::units(text) : std::u16string();
    rt::setField(env, self, "m_strResumeData", rt::textAtom(env, all));
    if (all.empty())
        return;
    // The order is read whole first: the slides drawn now go only when it names some reference.
    rt::Chunk order = rt::readChunk(all);
    Refs resumeRefs = drawList(self, env, "m_arrResumeRefs");
    Refs named;
    for (size_t i = 0; i < order.data.size(); i += 2) {
        std::u16string pair = order.data.substr(i, 2);
        int32_t position = rt::unsignedValue(pair);
        if (pair.size() < 2 || position < 0 || static_cast<size_t>(position) >= resumeRefs.size()) {
            drawTrace(env,
                u"WARNING: The resume data of the slide draw '" + rt::textField(env, self->toAtom(), "AbsoluteId")
                    + u"' names no slide reference at " + rt::numberText(env, position));
            continue;
        }
        named.push_back(resumeRefs[static_cast<size_t>(position)]);
    }
    if (named.empty()) {
        drawTrace(env,
            u"WARNING: The resume data of the slide draw '" + rt::textField(env, self->toAtom(), "AbsoluteId")
                + u"' names none of its slides; the draw stays");
        return;
    }
    // The named slides are made before the present ones go, so that an order whose slides cannot
    // be made (their bank slides are missing) leaves the present draw in place.
    Refs previousSlides = drawList(self, env, "m_arrSlides");
    Atom previousSlideList = rt::field(env, self, "m_arrSlides");
    Atom previousRefList = rt::field(env, self, "m_arrSlideRefs");
    Atom previousMap = rt::field(env, self, "m_listSlides");
    rt::setField(env, self, "m_arrRestoring", drawArray(env, { previousSlideList, previousRefList, previousMap }));
    setDrawList(self, env, "m_arrSlides", {});
    rt::setField(env, self, "m_listSlides", rt::newPlainObject(env));
    setDrawList(self, env, "m_arrSlideRefs", {});
    for (Atom ref : named) {
        rt::push(env, rt::field(env, self, "m_arrSlideRefs"), ref);
        rt::callMethod(env, self->toAtom(), "CreateSlide", { ref });
    }
    if (drawList(self, env, "m_arrSlides").empty()) {
        drawTrace(env,
            u"WARNING: The resume data of the slide draw '" + rt::textField(env, self->toAtom(), "AbsoluteId")
                + u"' names no slide that can be made; the draw stays");
        rt::setField(env, self, "m_arrSlides", previousSlideList);
        rt::setField(env, self, "m_arrSlideRefs", previousRefList);
        rt::setField(env, self, "m_listSlides", previousMap);
        rt::setField(env, self, "m_arrRestoring", nullObjectAtom);
        return;
    }
    Atom handler = drawHandler(self, env);
    for (Atom slide : previousSlides) {
        if (drawHas(handler))
            rt::callMethod(env, handler, "DecrementSlideRefCount", { rt::getProperty(env, slide, "Id") });
        if (rt::hasPublicMember(env, slide, rt::newText(env, "RemoveAllQuizOwners")))
            rt::callMethod(env, slide, "RemoveAllQuizOwners");
        rt::callMethod(env, slide, "Destroy");
    }
    rt::setField(env, self, "m_arrRestoring", nullObjectAtom);
    rt::setField(env, self, "m_strResumeOrder", rt::textAtom(env, order.chunkData));
    std::u16string rest = order.remainder;
    Atom chunks = rt::newArray(env);
    rt::setField(env, self, "m_arrSlideResume", chunks);
    for (Atom slide : drawList(self, env, "m_arrSlides")) {
        rt::Chunk chunk = rt::readChunk(rest);
        if (rt::flag(env, slide, "ResumeEnabled"))
            rt::callMethod(env, slide, "SetResumeData", { rt::textAtom(env, chunk.data) });
        rt::push(env, chunks, rt::textAtom(env, chunk.chunkData));
        rest = chunk.remainder;
    }
    applyQuizOwners(self, env);
    Atom variables = variablesOf(self, env);
    if (drawHas(variables))
        rt::callMethod(env, variables, "SetResumeData", { rt::textAtom(env, rt::readChunk(rest).data) });
    announceUpdate(self, env);
}

void qxSlideDraw_UpdateSlideResume(EventDispatcherObject* self, Atom slide, bool update, MethodEnv* env)
{
    if (!drawHas(slide) || !rt::flag(env, slide, "ResumeEnabled"))
        return;
    Atom chunks = rt::field(env, self, "m_arrSlideResume");
    int32_t at = drawInt(env, slide, "DrawIndex");
    if (!drawHas(chunks) || at < 0 || static_cast<uint32_t>(at) >= rt::lengthOf(env, chunks))
        return;
    std::u16string text = rt::createChunk(rt::textOf(env, rt::callMethod(env, slide, "GetResumeData")));
    atomObject(chunks)->setUintProperty(static_cast<uint32_t>(at), rt::textAtom(env, text));
    if (!update)
        return;
    qxSlideDraw_BuildResumeData(self, env);
    Atom scene = rt::field(env, self, "m_oScene");
    if (drawHas(scene))
        rt::callMethod(env, scene, "UpdateSlideDrawResume", { self->toAtom(), trueAtom });
}

void qxSlideDraw_BuildAndUpdate(EventDispatcherObject* self, MethodEnv* env)
{
    qxSlideDraw_BuildResumeData(self, env);
    Atom scene = rt::field(env, self, "m_oScene");
    if (drawHas(scene))
        rt::callMethod(env, scene, "UpdateSlideDrawResume", { self->toAtom(), falseAtom });
}

void qxSlideDraw_CreateSlides(EventDispatcherObject* self, MethodEnv* env)
{
    setDrawList(self, env, "m_arrSlides", {});
    rt::setField(env, self, "m_listSlides", rt::newPlainObject(env));
    for (Atom ref : drawList(self, env, "m_arrSlideRefs")) {
        rt::callMethod(env, self->toAtom(), "CreateSlide", { ref });
        for (Atom link : drawItems(env, rt::callMethod(env, ref, "GetLinkSlides")))
            rt::callMethod(env, self->toAtom(), "CreateSlide", { link });
    }
}

void qxSlideDraw_CreateSlide(EventDispatcherObject* self, BaseObject* ref, MethodEnv* env)
{
    Atom handler = drawHandler(self, env);
    Atom r = rt::A(ref);
    std::u16string id = refId(env, r);
    Atom slide = drawHas(handler) ? rt::callMethod(env, handler, "CreateDrawSlide",
                     { rt::textAtom(env, id), rt::getProperty(env, r, "GlobalIndex"), self->toAtom() })
                                  : nullObjectAtom;
    if (!atomIsObject(slide)) {
        drawTrace(env, u"ERROR: The slide " + id + u" does not exist");
        return;
    }
    Refs slides = drawList(self, env, "m_arrSlides");
    rt::setProperty(env, slide, "SkipReview", rt::A(rt::flag(env, r, "SkipReview")));
    rt::setProperty(env, slide, "Index", rt::getProperty(env, r, "Index"));
    rt::setProperty(env, slide, "DrawIndex", rt::Ai(env, static_cast<int32_t>(slides.size())));
    rt::setProperty(env, slide, "ShowInMenu", rt::A(rt::flag(env, r, "ShowInMenu")));
    rt::push(env, rt::field(env, self, "m_arrSlides"), slide);
    rt::setPublicMember(
        env, rt::field(env, self, "m_listSlides"), rt::newText(env, rt::textField(env, slide, "Id")), slide);
    rt::callMethod(env, handler, "IncrementSlideRefCount", { rt::textAtom(env, id) });
}

void qxSlideDraw_Shuffle(EventDispatcherObject* self, MethodEnv* env)
{
    Atom handler = drawHandler(self, env);
    int32_t include = atomToInt32(rt::field(env, self, "m_nIncludeCount"));
    int32_t wanted = atomToInt32(rt::field(env, self, "m_nShuffleCount"));
    int32_t count = include;
    Refs chosen = drawList(self, env, "m_arrMiddleSlideRefs");
    Refs pool = drawList(self, env, "m_arrShuffle");
    Refs candidates;
    int32_t candidateSlides = 0;
    for (size_t n = pool.size(); n-- > 0;) {
        bool free = !drawHas(handler)
            || atomToInt32(rt::callMethod(env, handler, "GetSlideRefCount", { rt::textAtom(env, refId(env, pool[n])) }))
                == 0;
        if (free) {
            candidates.push_back(pool[n]);
            candidateSlides += refCount(env, pool[n]);
            pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(n));
        }
    }
    while (candidateSlides < wanted - include && !pool.empty()) {
        size_t k = drawPick(self, env, pool.size());
        candidates.push_back(pool[k]);
        candidateSlides += refCount(env, pool[k]);
        pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(k));
    }
    while (count < wanted && !candidates.empty()) {
        size_t k = drawPick(self, env, candidates.size());
        chosen.push_back(candidates[k]);
        count += refCount(env, candidates[k]);
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(k));
    }
    for (size_t i = 0; count > wanted && i < chosen.size();) {
        if (refCount(env, chosen[i]) == 1 && !rt::flag(env, chosen[i], "ShuffleInclude")) {
            chosen.erase(chosen.begin() + static_cast<std::ptrdiff_t>(i));
            --count;
        } else {
            ++i;
        }
    }
    Atom utils = rt::courseClass(env, ClassNumber::qxUtils)->toAtom();
    Refs mixed = drawItems(env, rt::callMethod(env, utils, "ShuffleArray", { drawArray(env, chosen), self->toAtom() }));
    Refs refs = drawList(self, env, "m_arrTopSlideRefs");
    refs.insert(refs.end(), mixed.begin(), mixed.end());
    Refs bottom = drawList(self, env, "m_arrBottomSlideRefs");
    refs.insert(refs.end(), bottom.begin(), bottom.end());
    setDrawList(self, env, "m_arrSlideRefs", refs);
}

int32_t qxSlideDraw_SlideCount_get(EventDispatcherObject* self, MethodEnv* env)
{
    return static_cast<int32_t>(drawList(self, env, "m_arrSlides").size());
}

void qxSlideDraw_GotoNextDrawSlide(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    int32_t next = (drawHas(slide) ? drawInt(env, slide, "DrawIndex") : -1) + 1;
    Atom found = next >= 0 && next < qxSlideDraw_SlideCount_get(self, env)
        ? qxSlideDraw_GetNextSlide(self, rt::Ai(env, next), env)
        : nullObjectAtom;
    if (!drawHas(found)) {
        rt::callMethod(env, self->toAtom(), "DoExitActions");
        return;
    }
    rt::callMethod(env, drawHandler(self, env), "GotoAndPlaySlide",
        { rt::getProperty(env, found, "AbsoluteId"), rt::textAtom(env, "_current"), nullObjectAtom, falseAtom,
            falseAtom, falseAtom, falseAtom, falseAtom });
}

Atom qxSlideDraw_GetNextSlide(EventDispatcherObject* self, Atom index, MethodEnv* env)
{
    Refs slides = drawList(self, env, "m_arrSlides");
    int32_t i = drawHas(index) ? doubleToInt32(rt::toNumber(index)) : 0;
    if (i < 0 || static_cast<size_t>(i) >= slides.size())
        return nullObjectAtom;
    if (!rt::flag(env, self->toAtom(), "m_bReviewMode"))
        return slides[static_cast<size_t>(i)];
    while (rt::flag(env, slides[static_cast<size_t>(i)], "SkipReview") && static_cast<size_t>(i) + 1 < slides.size())
        ++i;
    Atom taken = slides[static_cast<size_t>(i)];
    return rt::flag(env, taken, "SkipReview") ? nullObjectAtom : taken;
}

BaseObject* qxSlideDraw_GetSlideAtIndex(EventDispatcherObject* self, int32_t index, MethodEnv* env)
{
    Refs slides = drawList(self, env, "m_arrSlides");
    if (index < 0 || static_cast<size_t>(index) >= slides.size())
        return nullptr;
    return rt::objectOf<BaseObject>(slides[static_cast<size_t>(index)]);
}

bool qxSlideDraw_SlideBankSlideIncluded(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    return drawHas(qxSlideDraw_GetSlide(self, id, env));
}

} // namespace mvmplus::courseplayer::compiled
