// qxScene: a scene's own slides and draws made from its data, the look-ups by resume reference,
// and the scene's resume text: its variables (when it declares any), one chunk per slide that
// keeps state (resume enabled or with questions, in slide order), then one chunk per draw.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "courseplayer/triggers/ResumeText.h"
#include "generated/courseplayer/engine/Ids/qxScene.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideDraw.h"
#include "generated/courseplayer/engine/qxScene.h"
#include "generated/courseplayer/triggers/Ids/qxEventController.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace rt = tapestry::triggers;
using tapestry::EventDispatcherObject;

bool sceneHas(Atom value) { return !rt::isNothing(value); }

std::vector<Atom> sceneItems(MethodEnv* env, Atom list)
{
    std::vector<Atom> out;
    if (!sceneHas(list))
        return out;
    for (uint32_t i = 0; i < rt::lengthOf(env, list); ++i)
        out.push_back(rt::itemOf(env, list, i));
    return out;
}
std::vector<Atom> sceneList(EventDispatcherObject* self, MethodEnv* env, const char* name)
{
    return sceneItems(env, rt::field(env, self, name));
}
void setSceneItem(EventDispatcherObject* self, MethodEnv* env, const char* name, int32_t index, Atom value)
{
    Atom list = rt::field(env, self, name);
    if (index >= 0 && static_cast<uint32_t>(index) < rt::lengthOf(env, list))
        atomObject(list)->setUintProperty(static_cast<uint32_t>(index), value);
}

bool resumeRelevant(MethodEnv* env, Atom slide)
{
    return rt::flag(env, slide, "ResumeEnabled") || rt::flag(env, slide, "HasInteractions");
}

// The entry of the slide resume list that the slide at `index` writes, or -1.
int32_t resumeSlot(EventDispatcherObject* self, MethodEnv* env, int32_t index)
{
    Atom map = rt::field(env, self, "m_arrResumeMap");
    if (index < 0 || static_cast<uint32_t>(index) >= rt::lengthOf(env, map))
        return -1;
    return atomToInt32(rt::itemOf(env, map, static_cast<uint32_t>(index)));
}

std::u16string joined(EventDispatcherObject* self, MethodEnv* env, const char* name)
{
    std::u16string out;
    for (Atom chunk : sceneList(self, env, name))
        out += rt::textOf(env, chunk);
    return out;
}

} // namespace

void qxScene_classInit(ClassClosure*, MethodEnv*) { }

void qxScene_constructor(EventDispatcherObject* self, Atom actionHandler, Atom data, MethodEnv* env)
{
    for (const char* name :
        { "m_arrSlideResume", "m_arrDrawResume", "m_arrSlides", "m_arrSlideDraws", "m_arrResumeMap" })
        rt::setField(env, self, name, rt::newArray(env));
    rt::setField(env, self, "m_dataScene", data);
    rt::constructBase(env, self, { actionHandler, actionHandler, data, trueAtom });
    Atom router = sceneHas(actionHandler) ? rt::getProperty(env, actionHandler, "ActionRouter") : nullObjectAtom;
    Atom events = sceneHas(data) ? rt::getProperty(env, data, "events") : nullObjectAtom;
    rt::setField(env, self, "m_oEventController",
        rt::construct(env, ClassNumber::qxEventController, { router, self->toAtom(), events }));
    if (sceneHas(data))
        rt::setField(env, self, "m_strLMSId", rt::getProperty(env, data, "lmsid"));
    rt::setField(env, self, "m_listChildren", rt::newPlainObject(env));
    if (sceneHas(actionHandler))
        rt::callMethod(env, actionHandler, "RegisterScene", { self->toAtom() });
    rt::callMethod(env, self->toAtom(), "CreateSlides");
    rt::callMethod(env, self->toAtom(), "CreateSlideDraws");
}

String* qxScene_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxObject_ObjectType_get);
    return rt::newText(env, rt::textOf(env, base) + u"/scene");
}

void qxScene_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    for (Atom slide : sceneList(self, env, "m_arrSlides"))
        if (atomIsObject(slide))
            rt::callMethod(env, slide, "Destroy");
    for (Atom draw : sceneList(self, env, "m_arrSlideDraws"))
        if (atomIsObject(draw))
            rt::callMethod(env, draw, "Destroy");
    rt::setField(env, self, "m_arrSlides", nullObjectAtom);
    rt::setField(env, self, "m_arrSlideDraws", nullObjectAtom);
    tapestry::engine::callBase(env, self, Dispatch::qxObject_Destroy);
}

void qxScene_AddToStage(EventDispatcherObject*, BaseObject*, MethodEnv* env)
{
    rt::trace(env, u"ERROR: INVALID METHOD CALL - qxScene::AddToStage");
}
tapestry::RectangleObject* qxScene_GetRect(EventDispatcherObject*, MethodEnv* env)
{
    rt::trace(env, u"ERROR: INVALID METHOD CALL - qxScene::GetRect");
    return nullptr;
}
int32_t qxScene_Index_get(EventDispatcherObject* self, MethodEnv* env)
{
    return atomToInt32(rt::field(env, self, "m_nIndex"));
}
void qxScene_Index_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    rt::setField(env, self, "m_nIndex", rt::Ai(env, value));
}
String* qxScene_StartingSlideId_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom data = rt::field(env, self, "m_dataScene");
    return sceneHas(data) ? rt::textOrNull(env, rt::getProperty(env, data, "startingslide")) : rt::newText(env, "");
}
tapestry::DisplayObjectContainer* qxScene_GetContainer(EventDispatcherObject*, bool, MethodEnv*) { return nullptr; }

void qxScene_AddChildObject(EventDispatcherObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = rt::field(env, self, "m_listChildren");
    String* id = rt::textOrNull(env, rt::getProperty(env, child, "Id"));
    if (!id)
        id = rt::newText(env, "null");
    if (atomIsObject(rt::getPublicMember(env, children, id))) {
        rt::trace(env,
            u"ERROR: An object with id '" + rt::units(id) + u"' already exists in the scope "
                + rt::textField(env, self->toAtom(), "AbsoluteId"));
        return;
    }
    rt::setPublicMember(env, children, id, child);
}
void qxScene_RemoveChildObject(EventDispatcherObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    String* id = rt::textOrNull(env, rt::getProperty(env, child, "Id"));
    rt::setPublicMember(
        env, rt::field(env, self, "m_listChildren"), id ? id : rt::newText(env, "null"), nullObjectAtom);
}

void qxScene_UpdateSlideResume(EventDispatcherObject* self, Atom slide, bool update, MethodEnv* env)
{
    if (!sceneHas(slide) || !resumeRelevant(env, slide))
        return;
    int32_t slot = resumeSlot(self, env, atomToInt32(rt::getProperty(env, slide, "Index")));
    if (slot < 0)
        return;
    setSceneItem(self, env, "m_arrSlideResume", slot,
        rt::textAtom(env, rt::createChunk(rt::textOf(env, rt::callMethod(env, slide, "GetResumeData")))));
    if (!update)
        return;
    qxScene_BuildResumeData(self, env);
    Atom handler = rt::field(env, self, "m_oActionHandler");
    if (sceneHas(handler))
        rt::callMethod(env, handler, "UpdateResumeData", { self->toAtom() });
}

void qxScene_UpdateSlideDrawResume(EventDispatcherObject* self, Atom draw, bool update, MethodEnv* env)
{
    int32_t index = sceneHas(draw) ? atomToInt32(rt::getProperty(env, draw, "Index")) : -1;
    Atom list = rt::field(env, self, "m_arrDrawResume");
    if (index < 0 || static_cast<uint32_t>(index) >= rt::lengthOf(env, list))
        return;
    setSceneItem(self, env, "m_arrDrawResume", index,
        rt::textAtom(env, rt::createChunk(rt::textOf(env, rt::callMethod(env, draw, "GetResumeData")))));
    if (!update)
        return;
    qxScene_BuildResumeData(self, env);
    Atom handler = rt::field(env, self, "m_oActionHandler");
    if (sceneHas(handler))
        rt::callMethod(env, handler, "UpdateResumeData", { self->toAtom() });
}

void qxScene_BuildResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    std::u16string text;
    Atom variables = rt::field(env, self, "m_oVariableManager");
    if (sceneHas(variables))
        text += mvmplus::atomToBoolean(rt::callMethod(env, variables, "StoreResume"))
            ? rt::createChunk(rt::textOf(env, rt::callMethod(env, variables, "GetResumeData")))
            : std::u16string(u"0");
    text += joined(self, env, "m_arrSlideResume");
    text += joined(self, env, "m_arrDrawResume");
    rt::setField(env, self, "m_strResumeData", rt::textAtom(env, text));
}

String* qxScene_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, rt::field(env, self, "m_strResumeData"));
}

void qxScene_SetResumeData(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    std::u16string rest = text ? rt::units(text) : std::u16string();
    rt::setField(env, self, "m_strResumeData", rt::textAtom(env, rest));
    Atom variables = rt::field(env, self, "m_oVariableManager");
    if (sceneHas(variables)) {
        rt::Chunk chunk = rt::readChunk(rest);
        rt::callMethod(env, variables, "SetResumeData", { rt::textAtom(env, chunk.data) });
        rest = chunk.remainder;
    }
    for (Atom slide : sceneList(self, env, "m_arrSlides")) {
        if (!resumeRelevant(env, slide))
            continue;
        rt::Chunk chunk = rt::readChunk(rest);
        rt::callMethod(env, slide, "SetResumeData", { rt::textAtom(env, chunk.data) });
        rest = chunk.remainder;
        setSceneItem(self, env, "m_arrSlideResume",
            resumeSlot(self, env, atomToInt32(rt::getProperty(env, slide, "Index"))),
            rt::textAtom(env, rt::createChunk(chunk.data)));
    }
    std::vector<Atom> draws = sceneList(self, env, "m_arrSlideDraws");
    for (size_t j = 0; j < draws.size(); ++j) {
        rt::Chunk chunk = rt::readChunk(rest);
        rt::callMethod(env, draws[j], "SetResumeData", { rt::textAtom(env, chunk.data) });
        setSceneItem(self, env, "m_arrDrawResume", static_cast<int32_t>(j), rt::textAtom(env, chunk.chunkData));
        rest = chunk.remainder;
    }
}

void qxScene_ResetScene(EventDispatcherObject* self, MethodEnv* env)
{
    Atom variables = rt::field(env, self, "m_oVariableManager");
    if (sceneHas(variables))
        rt::callMethod(env, variables, "ResetVariables");
    for (Atom slide : sceneList(self, env, "m_arrSlides")) {
        rt::callMethod(env, slide, "KillSlideDisplay");
        if (resumeRelevant(env, slide))
            rt::callMethod(env, slide, "SetResumeData", { rt::textAtom(env, "") });
    }
    for (Atom draw : sceneList(self, env, "m_arrSlideDraws"))
        rt::callMethod(env, draw, "ResetDraw");
}

Atom qxScene_GetSlideByIndex(EventDispatcherObject* self, int32_t index, MethodEnv* env)
{
    std::vector<Atom> slides = sceneList(self, env, "m_arrSlides");
    return index >= 0 && static_cast<size_t>(index) < slides.size() ? slides[static_cast<size_t>(index)]
                                                                    : nullObjectAtom;
}

Atom qxScene_GetDrawSlideByIndex(EventDispatcherObject* self, int32_t drawIndex, int32_t slideIndex, MethodEnv* env)
{
    std::vector<Atom> draws = sceneList(self, env, "m_arrSlideDraws");
    if (drawIndex < 0 || static_cast<size_t>(drawIndex) >= draws.size())
        return nullObjectAtom;
    Atom slide
        = rt::callMethod(env, draws[static_cast<size_t>(drawIndex)], "GetSlideAtIndex", { rt::Ai(env, slideIndex) });
    return atomIsObject(slide) ? slide : nullObjectAtom;
}

void qxScene_CreateSlides(EventDispatcherObject* self, MethodEnv* env)
{
    Atom data = rt::field(env, self, "m_dataScene");
    std::vector<Atom> datas
        = sceneHas(data) ? sceneItems(env, rt::getProperty(env, data, "slides")) : std::vector<Atom>();
    Atom handler = rt::field(env, self, "m_oActionHandler");
    for (size_t i = 0; i < datas.size(); ++i) {
        Atom slide = rt::construct(env, ClassNumber::qxSlide, { handler, datas[i], self->toAtom() });
        rt::push(env, rt::field(env, self, "m_arrSlides"), slide);
        rt::push(env, rt::field(env, self, "m_arrResumeMap"), rt::Ai(env, -1));
        rt::setProperty(env, slide, "Index", rt::Ai(env, static_cast<int32_t>(i)));
        if (resumeRelevant(env, slide)) {
            Atom chunks = rt::field(env, self, "m_arrSlideResume");
            setSceneItem(self, env, "m_arrResumeMap", static_cast<int32_t>(i),
                rt::Ai(env, static_cast<int32_t>(rt::lengthOf(env, chunks))));
            rt::push(env, chunks, rt::textAtom(env, "0"));
        }
    }
}

void qxScene_CreateSlideDraws(EventDispatcherObject* self, MethodEnv* env)
{
    Atom data = rt::field(env, self, "m_dataScene");
    std::vector<Atom> datas
        = sceneHas(data) ? sceneItems(env, rt::getProperty(env, data, "slidedraws")) : std::vector<Atom>();
    Atom handler = rt::field(env, self, "m_oActionHandler");
    for (size_t i = 0; i < datas.size(); ++i) {
        Atom draw = rt::construct(env, ClassNumber::qxSlideDraw, { handler, self->toAtom(), datas[i] });
        rt::setProperty(env, draw, "Index", rt::Ai(env, static_cast<int32_t>(i)));
        rt::push(env, rt::field(env, self, "m_arrSlideDraws"), draw);
        rt::push(env, rt::field(env, self, "m_arrDrawResume"),
            rt::textAtom(env, rt::createChunk(rt::textOf(env, rt::callMethod(env, draw, "GetResumeData")))));
    }
}

String* qxScene_CreateNewSlide(EventDispatcherObject* self, Atom data, MethodEnv* env)
{
    Atom slide
        = rt::construct(env, ClassNumber::qxSlide, { rt::field(env, self, "m_oActionHandler"), data, self->toAtom() });
    return rt::textOrNull(env, rt::getProperty(env, slide, "AbsoluteId"));
}

bool qxScene_SlideBankSlideIncluded(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    for (Atom draw : sceneList(self, env, "m_arrSlideDraws"))
        if (atomToBoolean(rt::callMethod(env, draw, "SlideBankSlideIncluded", { rt::A(id) })))
            return true;
    return false;
}

} // namespace mvmplus::courseplayer::compiled
