// qxScene: a scene's own slides and draws made from its data, the look-ups by resume reference,
// and the scene's resume text: its variables (when it declares any), one chunk per slide that
// keeps state (resume enabled or with questions, in slide order), then one chunk per draw.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/triggers/ResumeText.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxScene.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSlideDraw.h"
#include "generated/courseplayer/engine/Slots/qxScene.h"
#include "generated/courseplayer/engine/qxScene.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Ids/qdScene.h"
#include "generated/courseplayer/model/Slots/qdObject.h"
#include "generated/courseplayer/model/Slots/qdScene.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxEventController.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "generated/courseplayer/triggers/Slots/qxObject.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

// Builds a scene's slides and draws from its data and keeps their saved state as one text of
// chunks laid end to end. The constructor makes the lists first, then fills them through
// CreateSlides and CreateSlideDraws; m_arrResumeMap links a slide's index to its entry in
// m_arrSlideResume. A change comes in through UpdateSlideResume or UpdateSlideDrawResume, which
// replace one entry and, when asked, rebuild the text and tell the action handler. SetResumeData
// goes the other way and takes the chunks off in the order in which BuildResumeData wrote them, so
// the two must change together.
qxSceneInstanceSlots* sceneFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxSceneInstanceSlots>(env, self);
}

using tapestry::EventDispatcherObject;
using tapestry::triggers::Chunk;
using tapestry::triggers::createChunk;
using tapestry::triggers::readChunk;
using tapestry::triggers::trace;

bool sceneHas(Atom value) { return !kit::isNothing(value); }

// Copies the list into a vector, so a caller can loop over it while calls on the items change the
// script array. A null list, such as the slides after Destroy, gives an empty vector.
std::vector<Atom> sceneItems(MethodEnv* env, Atom list)
{
    std::vector<Atom> out;
    if (!sceneHas(list))
        return out;
    for (uint32_t i = 0; i < kit::lengthOf(env, list); ++i)
        out.push_back(kit::itemOf(env, list, i));
    return out;
}
using SceneList = ArrayObject* qxSceneInstanceSlots::*;
std::vector<Atom> sceneList(EventDispatcherObject* self, MethodEnv* env, SceneList list)
{
    return sceneItems(env, kit::A(sceneFields(env, self)->*list));
}
// Replaces an entry that exists and does not lengthen the list: an index past the end, or the -1
// that resumeSlot answers for a slide without an entry, is dropped silently.
void setSceneItem(EventDispatcherObject* self, MethodEnv* env, SceneList field, int32_t index, Atom value)
{
    Atom list = kit::A(sceneFields(env, self)->*field);
    if (index >= 0 && static_cast<uint32_t>(index) < kit::lengthOf(env, list))
        atomObject(list)->setUintProperty(static_cast<uint32_t>(index), value);
}

// Decides which slides own a chunk. CreateSlides hands out the entries by this answer and
// SetResumeData asks again to know whether to read a chunk, so the answer for a slide has to stay
// the same once it is made, or later chunks reach the wrong slides.
bool resumeRelevant(MethodEnv* env, Atom slide)
{
    return atomToBoolean(kit::get(env, Member::qxSlideBase_ResumeEnabled, slide))
        || atomToBoolean(kit::get(env, Member::qxSlide_HasInteractions, slide));
}

// The entry of the slide resume list that the slide at `index` writes, or -1.
int32_t resumeSlot(EventDispatcherObject* self, MethodEnv* env, int32_t index)
{
    // For three slides of which the first and the last keep state the map is [0, -1, 1]: index 2
    // gives entry 1 and index 1 gives -1.
    Atom map = kit::A(sceneFields(env, self)->m_arrResumeMap);
    if (index < 0 || static_cast<uint32_t>(index) >= kit::lengthOf(env, map))
        return -1;
    return atomToInt32(kit::itemOf(env, map, static_cast<uint32_t>(index)));
}

// The chunks are joined without a separator because readChunk finds the end of a chunk itself and
// hands back the remainder.
std::u16string joined(EventDispatcherObject* self, MethodEnv* env, SceneList name)
{
    std::u16string out;
    for (Atom chunk : sceneList(self, env, name))
        out += kit::textOf(env, chunk);
    return out;
}

} // namespace

void qxScene_classInit(ClassClosure*, MethodEnv*) { }

void qxScene_constructor(EventDispatcherObject* self, Atom actionHandler, Atom data, MethodEnv* env)
{
    // The lists must exist before CreateSlides and CreateSlideDraws run, since those only push
    // into them.
    kit::store(self, &sceneFields(env, self)->m_arrSlideResume, kit::newArray(env));
    kit::store(self, &sceneFields(env, self)->m_arrDrawResume, kit::newArray(env));
    kit::store(self, &sceneFields(env, self)->m_arrSlides, kit::newArray(env));
    kit::store(self, &sceneFields(env, self)->m_arrSlideDraws, kit::newArray(env));
    kit::store(self, &sceneFields(env, self)->m_arrResumeMap, kit::newArray(env));
    kit::storeCoerced(self, &sceneFields(env, self)->m_dataScene, data);
    // The second argument is the place where a draw passes its scene; a scene passes the action
    // handler there instead.
    kit::constructBase(env, self, { actionHandler, actionHandler, data, trueAtom });
    Atom router
        = sceneHas(actionHandler) ? kit::get(env, Member::qxActionHandler_ActionRouter, actionHandler) : nullObjectAtom;
    Atom events
        = sceneHas(data) ? kit::fieldOf(env, data, TAPESTRY_SLOT(qdObjectInstanceSlots, events)) : nullObjectAtom;
    kit::storeAtom(self, &kit::slots<qxObjectInstanceSlots>(env, self)->m_oEventController,
        kit::construct(env, Type::qxEventController, router, self->toAtom(), events));
    if (sceneHas(data))
        kit::storeString(self, &kit::slots<qxObjectInstanceSlots>(env, self)->m_strLMSId,
            kit::textOrNull(env, kit::fieldOf(env, data, TAPESTRY_SLOT(qdSceneInstanceSlots, lmsid))));
    kit::storeAtom(self, &kit::slots<qxObjectInstanceSlots>(env, self)->m_listChildren, kit::newPlainObject(env));
    // The scene is registered before its draws are made, because constructing a draw already turns
    // to the handler for global indexes and bank slides.
    if (sceneHas(actionHandler))
        kit::call(env, Member::qxActionHandler_RegisterScene, actionHandler, self->toAtom());
    kit::call(env, Member::qxScene_CreateSlides, self->toAtom());
    kit::call(env, Member::qxScene_CreateSlideDraws, self->toAtom());
}

String* qxScene_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom base = kit::getSuper(env, Member::qxObject_ObjectType, self);
    return kit::newText(env, kit::textOf(env, base) + u"/scene");
}

// Slides and draws are destroyed while the lists still hold them. The lists then become null,
// which sceneItems reads as empty, so a later look-up by index answers null and not a destroyed
// slide.
void qxScene_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    for (Atom slide : sceneItems(env, kit::A(sceneFields(env, self)->m_arrSlides)))
        if (atomIsObject(slide))
            kit::call(env, Member::qxSlide_Destroy, slide);
    for (Atom draw : sceneItems(env, kit::A(sceneFields(env, self)->m_arrSlideDraws)))
        if (atomIsObject(draw))
            kit::call(env, Member::qxObject_Destroy, draw);
    kit::storeObject(self, &sceneFields(env, self)->m_arrSlides, nullptr);
    kit::storeObject(self, &sceneFields(env, self)->m_arrSlideDraws, nullptr);
    kit::callSuper(env, Member::qxObject_Destroy, self);
}

// A scene is not put on the stage itself, so this only leaves a trace; GetRect does the same and
// answers null.
void qxScene_AddToStage(EventDispatcherObject*, BaseObject*, MethodEnv* env)
{
    trace(env, u"ERROR: INVALID METHOD CALL - qxScene::AddToStage");
}
tapestry::RectangleObject* qxScene_GetRect(EventDispatcherObject*, MethodEnv* env)
{
    trace(env, u"ERROR: INVALID METHOD CALL - qxScene::GetRect");
    return nullptr;
}
int32_t qxScene_Index_get(EventDispatcherObject* self, MethodEnv* env) { return sceneFields(env, self)->m_nIndex; }
void qxScene_Index_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    sceneFields(env, self)->m_nIndex = value;
}
// Without scene data the answer is an empty text, but data with no startingslide gives null, so
// callers can meet both.
String* qxScene_StartingSlideId_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom data = sceneFields(env, self)->m_dataScene;
    return sceneHas(data)
        ? kit::textOrNull(env, kit::fieldOf(env, data, TAPESTRY_SLOT(qdSceneInstanceSlots, startingslide)))
        : kit::newText(env, "");
}
tapestry::DisplayObjectContainer* qxScene_GetContainer(EventDispatcherObject*, bool, MethodEnv*) { return nullptr; }

// The first object under an id stays: a second one is traced and left out. A null id is filed
// under the key "null", which RemoveChildObject uses as well.
void qxScene_AddChildObject(EventDispatcherObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    Atom children = kit::slots<qxObjectInstanceSlots>(env, self)->m_listChildren;
    String* id = kit::textOrNull(env, kit::get(env, Member::qxIObject_Id, child));
    if (!id)
        id = kit::newText(env, "null");
    if (atomIsObject(kit::getPublicMember(env, children, id))) {
        trace(env,
            u"ERROR: An object with id '" + kit::units(id) + u"' already exists in the scope "
                + kit::textOrEmpty(env, kit::get(env, Member::qxObject_AbsoluteId, self->toAtom())));
        return;
    }
    kit::setPublicMember(env, children, id, child);
}
void qxScene_RemoveChildObject(EventDispatcherObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    String* id = kit::textOrNull(env, kit::get(env, Member::qxIObject_Id, child));
    // The entry is set to null and the key stays. AddChildObject refuses an id only when it finds
    // an object there, so the id can be used again.
    kit::setPublicMember(env, kit::slots<qxObjectInstanceSlots>(env, self)->m_listChildren,
        id ? id : kit::newText(env, "null"), nullObjectAtom);
}

// Stores a fresh chunk for one of the scene's own slides. The slide's Index is taken as its place
// in m_arrSlides; the slides of a draw carry a reference position there instead, and their chunks
// are kept by the draw.
void qxScene_UpdateSlideResume(EventDispatcherObject* self, Atom slide, bool update, MethodEnv* env)
{
    if (!sceneHas(slide) || !resumeRelevant(env, slide))
        return;
    int32_t slot = resumeSlot(self, env, atomToInt32(kit::get(env, Member::qxSlideBase_Index, slide)));
    if (slot < 0)
        return;
    setSceneItem(self, env, &qxSceneInstanceSlots::m_arrSlideResume, slot,
        kit::textAtom(env, createChunk(kit::textOf(env, kit::call(env, Member::qxSlideBase_GetResumeData, slide)))));
    // With update false only the entry changes, and m_strResumeData keeps its former text until
    // the next BuildResumeData.
    if (!update)
        return;
    // The text is rebuilt before the handler is told, so that GetResumeData already answers the
    // new one during that call.
    qxScene_BuildResumeData(self, env);
    Atom handler = kit::slots<qxObjectInstanceSlots>(env, self)->m_oActionHandler;
    if (sceneHas(handler))
        kit::call(env, Member::qxActionHandler_UpdateResumeData, handler, self->toAtom());
}

void qxScene_UpdateSlideDrawResume(EventDispatcherObject* self, Atom draw, bool update, MethodEnv* env)
{
    // The draw's Index is used directly, without a map, because every draw has an entry. A null
    // draw counts as -1 and changes nothing.
    int32_t index = sceneHas(draw) ? atomToInt32(kit::get(env, Member::qxSlideDraw_Index, draw)) : -1;
    Atom list = kit::A(sceneFields(env, self)->m_arrDrawResume);
    if (index < 0 || static_cast<uint32_t>(index) >= kit::lengthOf(env, list))
        return;
    // The draw's text is itself made of chunks. Wrapping it in one more lets SetResumeData take it
    // off in a single step without knowing how many slides were drawn.
    setSceneItem(self, env, &qxSceneInstanceSlots::m_arrDrawResume, index,
        kit::textAtom(env, createChunk(kit::textOf(env, kit::call(env, Member::qxSlideDraw_GetResumeData, draw)))));
    if (!update)
        return;
    // A change in a drawn slide arrives here with update true from the draw's UpdateSlideResume
    // and goes on to the handler. The draw's ResetDraw and BuildAndUpdate pass false and stop at
    // the entry.
    qxScene_BuildResumeData(self, env);
    Atom handler = kit::slots<qxObjectInstanceSlots>(env, self)->m_oActionHandler;
    if (sceneHas(handler))
        kit::call(env, Member::qxActionHandler_UpdateResumeData, handler, self->toAtom());
}

// A scene with a variable manager that stores nothing, two slides not yet updated and no draws
// gives the text 000.
void qxScene_BuildResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    std::u16string text;
    Atom variables = kit::A(kit::slots<qxObjectInstanceSlots>(env, self)->m_oVariableManager);
    // When a manager exists its place is filled even if StoreResume answers false, because
    // SetResumeData still reads one chunk for it. Leaving the place out would hand the variables
    // the first slide's chunk.
    if (sceneHas(variables))
        text += atomToBoolean(kit::call(env, Member::qxVariableManager_StoreResume, variables))
            ? createChunk(kit::textOf(env, kit::call(env, Member::qxVariableManager_GetResumeData, variables)))
            : std::u16string(u"0");
    text += joined(self, env, &qxSceneInstanceSlots::m_arrSlideResume);
    text += joined(self, env, &qxSceneInstanceSlots::m_arrDrawResume);
    kit::storeString(self, &sceneFields(env, self)->m_strResumeData, kit::newText(env, text));
}

// Answers the text as last built or last set, without rebuilding it, so entries stored with update
// false are not in it yet.
String* qxScene_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::A(sceneFields(env, self)->m_strResumeData));
}

// Each readChunk takes one chunk off the front, and the remainder goes to the next owner. A null
// text counts as empty; the slides and draws are called all the same.
void qxScene_SetResumeData(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    std::u16string rest = text ? kit::units(text) : std::u16string();
    kit::storeString(self, &sceneFields(env, self)->m_strResumeData, kit::newText(env, rest));
    Atom variables = kit::A(kit::slots<qxObjectInstanceSlots>(env, self)->m_oVariableManager);
    if (sceneHas(variables)) {
        Chunk chunk = readChunk(rest);
        kit::call(env, Member::qxVariableManager_SetResumeData, variables, kit::textAtom(env, chunk.data));
        rest = chunk.remainder;
    }
    for (Atom slide : sceneItems(env, kit::A(sceneFields(env, self)->m_arrSlides))) {
        // A slide that keeps no state wrote no chunk, so none is read for it.
        if (!resumeRelevant(env, slide))
            continue;
        Chunk chunk = readChunk(rest);
        kit::call(env, Member::qxSlide_SetResumeData, slide, kit::textAtom(env, chunk.data));
        rest = chunk.remainder;
        // The entry is filled as well as the slide, because the next BuildResumeData joins the
        // entries. Left at "0", it would lose the state of a slide that has not changed since the
        // restore.
        setSceneItem(self, env, &qxSceneInstanceSlots::m_arrSlideResume,
            resumeSlot(self, env, atomToInt32(kit::get(env, Member::qxSlideBase_Index, slide))),
            kit::textAtom(env, createChunk(chunk.data)));
    }
    std::vector<Atom> draws = sceneItems(env, kit::A(sceneFields(env, self)->m_arrSlideDraws));
    // Draws were numbered in list order when they were made, so j is also the draw's Index and its
    // entry in m_arrDrawResume.
    for (size_t j = 0; j < draws.size(); ++j) {
        Chunk chunk = readChunk(rest);
        kit::call(env, Member::qxSlideDraw_SetResumeData, draws[j], kit::textAtom(env, chunk.data));
        // chunkData is the chunk as it stood in the text, so it is stored without being wrapped
        // again.
        setSceneItem(self, env, &qxSceneInstanceSlots::m_arrDrawResume, static_cast<int32_t>(j),
            kit::textAtom(env, chunk.chunkData));
        rest = chunk.remainder;
    }
}

void qxScene_ResetScene(EventDispatcherObject* self, MethodEnv* env)
{
    Atom variables = kit::A(kit::slots<qxObjectInstanceSlots>(env, self)->m_oVariableManager);
    if (sceneHas(variables))
        kit::call(env, Member::qxVariableManager_ResetVariables, variables);
    for (Atom slide : sceneItems(env, kit::A(sceneFields(env, self)->m_arrSlides))) {
        kit::call(env, Member::qxSlide_KillSlideDisplay, slide);
        if (resumeRelevant(env, slide))
            kit::call(env, Member::qxSlide_SetResumeData, slide, kit::textAtom(env, ""));
    }
    // A shuffled draw picks its slides anew here and writes its chunk back through
    // UpdateSlideDrawResume with update false, so its entry changes while m_strResumeData waits
    // for the next build.
    for (Atom draw : sceneItems(env, kit::A(sceneFields(env, self)->m_arrSlideDraws)))
        kit::call(env, Member::qxSlideDraw_ResetDraw, draw);
}

Atom qxScene_GetSlideByIndex(EventDispatcherObject* self, int32_t index, MethodEnv* env)
{
    std::vector<Atom> slides = sceneItems(env, kit::A(sceneFields(env, self)->m_arrSlides));
    return index >= 0 && static_cast<size_t>(index) < slides.size() ? slides[static_cast<size_t>(index)]
                                                                    : nullObjectAtom;
}

// The draw's index is checked here and the slide's in GetSlideAtIndex, so either one out of range
// answers null. slideIndex counts the slides as drawn, not the references.
Atom qxScene_GetDrawSlideByIndex(EventDispatcherObject* self, int32_t drawIndex, int32_t slideIndex, MethodEnv* env)
{
    std::vector<Atom> draws = sceneItems(env, kit::A(sceneFields(env, self)->m_arrSlideDraws));
    if (drawIndex < 0 || static_cast<size_t>(drawIndex) >= draws.size())
        return nullObjectAtom;
    Atom slide = kit::call(
        env, Member::qxSlideDraw_GetSlideAtIndex, draws[static_cast<size_t>(drawIndex)], kit::Ai(env, slideIndex));
    return atomIsObject(slide) ? slide : nullObjectAtom;
}

// Expects empty lists: i serves as the slide's Index and as its position in m_arrSlides and
// m_arrResumeMap, which holds only when the pushes start at 0.
void qxScene_CreateSlides(EventDispatcherObject* self, MethodEnv* env)
{
    Atom data = sceneFields(env, self)->m_dataScene;
    std::vector<Atom> datas = sceneHas(data)
        ? sceneItems(env, kit::fieldOf(env, data, TAPESTRY_SLOT(qdSceneInstanceSlots, slides)))
        : std::vector<Atom>();
    Atom handler = kit::slots<qxObjectInstanceSlots>(env, self)->m_oActionHandler;
    for (size_t i = 0; i < datas.size(); ++i) {
        Atom slide = kit::construct(env, Type::qxSlide, handler, datas[i], self->toAtom());
        kit::push(env, kit::A(sceneFields(env, self)->m_arrSlides), slide);
        // The -1 goes in first so that position i exists; setSceneItem below can only replace an
        // entry.
        kit::push(env, kit::A(sceneFields(env, self)->m_arrResumeMap), kit::Ai(env, -1));
        kit::set(env, Member::qxSlideBase_Index, slide, kit::Ai(env, static_cast<int32_t>(i)));
        if (resumeRelevant(env, slide)) {
            Atom chunks = kit::A(sceneFields(env, self)->m_arrSlideResume);
            // The entry number is the length of m_arrSlideResume before the push below. When
            // slides 0 and 2 keep state, slide 2 finds one chunk there and gets entry 1.
            setSceneItem(self, env, &qxSceneInstanceSlots::m_arrResumeMap, static_cast<int32_t>(i),
                kit::Ai(env, static_cast<int32_t>(kit::lengthOf(env, chunks))));
            // "0" holds the slide's place until UpdateSlideResume or SetResumeData writes its
            // chunk.
            kit::push(env, chunks, kit::textAtom(env, "0"));
        }
    }
}

void qxScene_CreateSlideDraws(EventDispatcherObject* self, MethodEnv* env)
{
    Atom data = sceneFields(env, self)->m_dataScene;
    std::vector<Atom> datas = sceneHas(data)
        ? sceneItems(env, kit::fieldOf(env, data, TAPESTRY_SLOT(qdSceneInstanceSlots, slidedraws)))
        : std::vector<Atom>();
    Atom handler = kit::slots<qxObjectInstanceSlots>(env, self)->m_oActionHandler;
    for (size_t i = 0; i < datas.size(); ++i) {
        // A draw takes the scene before its data, while a slide takes it after.
        Atom draw = kit::construct(env, Type::qxSlideDraw, handler, self->toAtom(), datas[i]);
        kit::set(env, Member::qxSlideDraw_Index, draw, kit::Ai(env, static_cast<int32_t>(i)));
        kit::push(env, kit::A(sceneFields(env, self)->m_arrSlideDraws), draw);
        // A draw has its resume text ready once it is constructed, since its constructor runs
        // ResetDraw, so the entry starts with that text and not with the "0" a slide gets.
        kit::push(env, kit::A(sceneFields(env, self)->m_arrDrawResume),
            kit::textAtom(env, createChunk(kit::textOf(env, kit::call(env, Member::qxSlideDraw_GetResumeData, draw)))));
    }
}

// Makes a slide outside the scene's lists: it gets no Index and no resume entry here, and
// GetSlideByIndex does not find it. The caller receives only its absolute id.
String* qxScene_CreateNewSlide(EventDispatcherObject* self, Atom data, MethodEnv* env)
{
    Atom slide = kit::construct(
        env, Type::qxSlide, kit::slots<qxObjectInstanceSlots>(env, self)->m_oActionHandler, data, self->toAtom());
    return kit::textOrNull(env, kit::get(env, Member::qxObjectSprite_AbsoluteId, slide));
}

// Asks whether a bank slide is among those drawn now; one that is merely referenced in a draw's
// pool does not count.
bool qxScene_SlideBankSlideIncluded(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    for (Atom draw : sceneItems(env, kit::A(sceneFields(env, self)->m_arrSlideDraws)))
        if (atomToBoolean(kit::call(env, Member::qxSlideDraw_SlideBankSlideIncluded, draw, kit::A(id))))
            return true;
    return false;
}

} // namespace mvmplus::courseplayer::compiled
