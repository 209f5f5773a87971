// A slide's resume text: seven chunks (questions, timeline, objects, layers, shown layers bottom
// first, audio, variables); a slide that keeps no resume but has questions keeps only the first.
// The questions part is read when the owner hands the text over, the rest on every show. Also the
// slide's place in its draw and the window history that travels with it.

#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/triggers/ResumeText.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/courseplayer/engine/Ids/qxScene.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSlideDraw.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayer.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxTimeline.h"
#include "generated/courseplayer/engine/Slots/qxSlide.h"
#include "generated/courseplayer/engine/Slots/qxSlideBase.h"
#include "generated/courseplayer/engine/qxSlide.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;
namespace triggers = tapestry::triggers;

namespace {

using tapestry::SpriteObject;

// Saves a slide's state as text made of nested chunks and applies it again later. A build collects
// the parts through the slide's own methods and stores the joined text on the slide, after which
// the owner, a slide draw or a scene, is told to take it. Reading goes by position alone, as the
// chunks carry no names, so the order of parts, questions and layers has to be the same on both
// sides. SetResumeData must have stored the text before RestoreResumeData can apply the other
// parts.
bool resumeHas(Atom value) { return !kit::isNothing(value); }
// The entries are copied out, so loops over the result are not disturbed when a method they call
// changes the list itself. An absent list gives an empty vector.
std::vector<Atom> resumeItems(MethodEnv* env, Atom list)
{
    std::vector<Atom> out;
    if (!resumeHas(list))
        return out;
    for (uint32_t i = 0; i < kit::lengthOf(env, list); ++i)
        out.push_back(kit::itemOf(env, list, i));
    return out;
}
// The text a method answers (empty for none).
template <class Method> std::u16string slideTextOfCall(MethodEnv* env, Atom receiver, const Method& method)
{
    return kit::textOrEmpty(env, kit::call(env, method, receiver));
}
// The slide's owner keeps the slide's resume text: a slide draw, or a scene (an owner of another
// kind that has the method is asked by its name).
void updateOwnerResume(MethodEnv* env, Atom owner, Atom slide, bool full)
{
    // The flag full is true after a build of the whole text and false when only the questions
    // chunk was replaced.
    if (!resumeHas(owner))
        return;
    if (kit::isA(env, owner, Type::qxSlideDraw))
        kit::call(env, Member::qxSlideDraw_UpdateSlideResume, owner, slide, kit::A(full));
    else if (kit::answers(env, Member::qxScene_UpdateSlideResume, owner))
        kit::call(env, Member::qxScene_UpdateSlideResume, owner, slide, kit::A(full));
}
// The counterpart of readChunk. Framed text can itself hold chunks, which is how the lists of
// questions and layers fit inside a single part.
std::u16string chunkOf(const std::u16string& text) { return triggers::createChunk(text); }

void setResumeText(SpriteObject* self, MethodEnv* env, const std::u16string& text)
{
    kit::storeString(self, &kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_strResumeData, kit::newText(env, text));
}

// The draw the slide was drawn by, otherwise its scene.
Atom slideOwner(SpriteObject* self, MethodEnv* env)
{
    Atom draw = slideFields(env, self)->m_oSlideDraw;
    return resumeHas(draw) ? draw : slideFields(env, self)->m_oScene;
}

} // namespace

void qxSlide_BuildResumeData(SpriteObject* self, MethodEnv* env)
{
    // A slide that was not viewed keeps the text it has, so state handed over earlier is not
    // replaced by that of a slide nobody opened.
    if (!slideFields(env, self)->m_bViewed)
        return;
    Atom me = self->toAtom();
    if (!kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bResumeEnabled) {
        // Answers are kept even when the slide itself is not resumed. Without questions the stored
        // text is not touched.
        if (!resumeItems(env, kit::A(slideFields(env, self)->m_arrInteractions)).empty())
            setResumeText(self, env, chunkOf(slideTextOfCall(env, me, Member::qxSlide_BuildInteractionResumeData)));
        return;
    }
    std::u16string objects = slideTextOfCall(env, me, Member::qxSlideBase_BuildObjectResumeData);
    std::u16string audio = slideTextOfCall(env, me, Member::qxSlideBase_BuildAudioResumeData);
    // Building the active layers sets LayerPosition on each of them, so doing it before the layers
    // build their own text means they work with present positions.
    std::u16string active = slideTextOfCall(env, me, Member::qxSlide_BuildActiveLayerResumeData);
    std::u16string layers = slideTextOfCall(env, me, Member::qxSlide_BuildLayerResumeData);
    std::u16string questions = slideTextOfCall(env, me, Member::qxSlide_BuildInteractionResumeData);
    std::u16string variables = slideTextOfCall(env, me, Member::qxSlideBase_BuildVariableResumeData);
    Atom timeline = kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTimeline;
    // Without a timeline the part is empty text but is still framed below, so the parts after it
    // keep their places.
    std::u16string timelineText
        = resumeHas(timeline) ? slideTextOfCall(env, timeline, Member::qxTimeline_GetResumeData) : std::u16string();
    // The indices in RestoreResumeData follow this order, and UpdateInteractionResume relies on
    // the questions coming first. A part added or moved here needs the same change in both.
    setResumeText(self, env,
        chunkOf(questions) + chunkOf(timelineText) + chunkOf(objects) + chunkOf(layers) + chunkOf(active)
            + chunkOf(audio) + chunkOf(variables));
}

// One chunk for each question in list order, without its id. SetResumeData gives them back by
// position, so the list has to be made from the same definitions both times.
static std::u16string slideInteractionText(SpriteObject* self, MethodEnv* env)
{
    std::u16string out;
    for (Atom question : resumeItems(env, kit::A(slideFields(env, self)->m_arrInteractions)))
        out += chunkOf(kit::textOrEmpty(env, kit::callAbove(env, question, "GetResumeData")));
    return out;
}

String* qxSlide_BuildInteractionResumeData(SpriteObject* self, MethodEnv* env)
{
    return kit::newText(env, slideInteractionText(self, env));
}

String* qxSlide_BuildLayerResumeData(SpriteObject* self, MethodEnv* env)
{
    std::u16string out;
    for (Atom layer : resumeItems(env, kit::A(slideFields(env, self)->m_arrSlideLayers))) {
        // A layer that keeps no resume gets no chunk at all, not an empty one: for layers A, B, C
        // with B left out, the text holds two chunks, A then C. RestoreSlideLayers has to skip the
        // same layers.
        if (!atomToBoolean(kit::get(env, Member::qxSlideBase_ResumeEnabled, layer)))
            continue;
        // A layer on the stage has live state, so it builds its text anew; one that is off the
        // stage answers the text it already has.
        if (atomToBoolean(kit::get(env, Member::qxSprite_OnStage, layer)))
            kit::call(env, Member::qxSlideLayer_BuildResumeData, layer);
        out += chunkOf(slideTextOfCall(env, layer, Member::qxSlideBase_GetResumeData));
    }
    return kit::newText(env, out);
}

// The shown layers sorted by their stacking place, bottom first, each as its signed index.
String* qxSlide_BuildActiveLayerResumeData(SpriteObject* self, MethodEnv* env)
{
    std::vector<Atom> active = resumeItems(env, kit::A(slideFields(env, self)->m_arrActiveLayers));
    if (active.empty())
        return kit::newText(env, "");
    Atom holder = kit::A(slideFields(env, self)->m_spSlideLayers);
    std::vector<std::pair<int32_t, Atom>> placed;
    for (Atom layer : active) {
        // getChildIndex throws for an object that is not a child, so the parent is compared first.
        // A layer outside the holder gets -1 and sorts below the placed ones.
        int32_t position = resumeHas(holder) && kit::get(env, api::Member::DisplayObject_parent, layer) == holder
            ? atomToInt32(kit::call(env, api::Member::DisplayObjectContainer_getChildIndex, holder, layer))
            : -1;
        kit::set(env, Member::qxSlideLayer_LayerPosition, layer, kit::Ai(env, position));
        placed.push_back({ position, layer });
    }
    // The sort is stable, so layers with equal positions, such as several at -1, keep their order
    // from the active list.
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Atom list = kit::A(slideFields(env, self)->m_arrActiveLayers);
    std::u16string out;
    for (size_t i = 0; i < placed.size(); ++i) {
        // The slide's active list is rewritten in the same order: layers A, B, C at positions 4,
        // 1, -1 become C, B, A. Its length does not change, and its last entry is then the highest
        // layer.
        atomObject(list)->setUintProperty(static_cast<uint32_t>(i), placed[i].second);
        // The number written is the layer's Index, which RestoreActiveLayers uses as a place in
        // the list of all the slide's layers, so the two must agree.
        out += chunkOf(
            triggers::signedDigits(atomToInt32(kit::get(env, Member::qxSlideBase_Index, placed[i].second)), -1));
    }
    return kit::newText(env, out);
}

void qxSlide_RestoreResumeData(SpriteObject* self, MethodEnv* env)
{
    std::u16string rest = kit::units(kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_strResumeData);
    if (!kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bResumeEnabled || rest.empty())
        return;
    // All seven chunks are cut before anything is restored, because the parts are applied in
    // another order than they are stored in.
    std::u16string parts[7];
    for (std::u16string& part : parts) {
        triggers::Chunk chunk = triggers::readChunk(rest);
        part = chunk.data;
        rest = chunk.remainder;
    }
    Atom me = self->toAtom();
    // Part 0 is left to SetResumeData, which has already given the questions their text. Part 1,
    // the timeline's, is cut to reach the later parts but not applied here.
    kit::call(env, Member::qxSlideBase_RestoreObjectData, me, kit::textAtom(env, parts[2]));
    kit::call(env, Member::qxSlide_RestoreSlideLayers, me, kit::textAtom(env, parts[3]));
    kit::call(env, Member::qxSlideBase_RestoreAudioData, me, kit::textAtom(env, parts[5]));
    kit::call(env, Member::qxSlideBase_RestoreVariableData, me, kit::textAtom(env, parts[6]));
    // The active layers come last, when the layers have received their own text and the slide's
    // objects, audio and variables are restored, because this step puts layers on display and
    // resumes them.
    kit::call(env, Member::qxSlide_RestoreActiveLayers, me, kit::textAtom(env, parts[4]));
}

void qxSlide_RestoreSlideLayers(SpriteObject* self, String* text, MethodEnv* env)
{
    std::u16string rest = text ? kit::units(text) : std::u16string();
    for (Atom layer : resumeItems(env, kit::A(slideFields(env, self)->m_arrSlideLayers))) {
        // The same test as in BuildLayerResumeData. If a layer's setting differed between saving
        // and restoring, the layers after it would receive a neighbour's chunk.
        if (!atomToBoolean(kit::get(env, Member::qxSlideBase_ResumeEnabled, layer)))
            continue;
        triggers::Chunk chunk = triggers::readChunk(rest);
        kit::call(env, Member::qxSlideLayer_SetResumeData, layer, kit::textAtom(env, chunk.data));
        rest = chunk.remainder;
    }
}

void qxSlide_RestoreActiveLayers(SpriteObject* self, String* text, MethodEnv* env)
{
    std::u16string rest = text ? kit::units(text) : std::u16string();
    std::vector<Atom> layers = resumeItems(env, kit::A(slideFields(env, self)->m_arrSlideLayers));
    Atom active = kit::A(slideFields(env, self)->m_arrActiveLayers);
    Atom holder = kit::A(slideFields(env, self)->m_spSlideLayers);
    while (!rest.empty()) {
        triggers::Chunk chunk = triggers::readChunk(rest);
        rest = chunk.remainder;
        int32_t index = triggers::signedValue(chunk.data);
        // The number comes from saved text, so it is checked against the layers there are now.
        // With three layers, 3 and -1 are traced and skipped, and the chunks after them are still
        // read.
        if (index < 0 || static_cast<size_t>(index) >= layers.size()) {
            triggers::trace(env, u"WARNING: The resume data names no layer at " + kit::numberText(env, index));
            continue;
        }
        Atom layer = layers[static_cast<size_t>(index)];
        // The layer is marked active, listed, put on the display list and given the slide's
        // rectangle before InitDisplay and ResumeSlideLayer, so both find it in place and sized.
        kit::set(env, Member::qxSlideLayer_LayerActive, layer, trueAtom);
        if (resumeHas(active))
            kit::push(env, active, layer);
        // The text names the layers bottom first and addChild puts each new child on top, so
        // adding them in this order rebuilds the saved stacking.
        if (resumeHas(holder))
            kit::call(env, api::Member::DisplayObjectContainer_addChild, holder, layer);
        kit::set(env, Member::qxSlideBase_DisplayRect, layer,
            kit::A(kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_rectDisplay));
        kit::call(env, Member::qxSlideLayer_InitDisplay, layer);
        kit::call(env, Member::qxSlideLayer_ResumeSlideLayer, layer);
    }
    std::vector<Atom> shown = resumeItems(env, active);
    // The last active layer is the highest one. With none shown, the slide itself counts as the
    // topmost.
    kit::storeCoerced(self, &kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_oTopMostLayer,
        shown.empty() ? self->toAtom() : shown.back());
}

void qxSlide_SetResumeData(SpriteObject* self, String* text, MethodEnv* env)
{
    std::u16string all = text ? kit::units(text) : std::u16string();
    // The text is stored before it is tested, so null or empty text clears what the slide held.
    setResumeText(self, env, all);
    std::vector<Atom> questions = resumeItems(env, kit::A(slideFields(env, self)->m_arrInteractions));
    // With resume off the text can still hold the questions chunk, so reading stops early only
    // when there are no questions either.
    if (all.empty() || (!kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_bResumeEnabled && questions.empty()))
        return;
    // The text is opened twice: its first chunk is the questions part, and that part holds one
    // chunk for each question.
    std::u16string rest = triggers::readChunk(all).data;
    for (Atom question : questions) {
        triggers::Chunk chunk = triggers::readChunk(rest);
        kit::callAbove(env, question, "SetResumeData", { kit::textAtom(env, chunk.data) });
        rest = chunk.remainder;
    }
}

void qxSlide_UpdateResumeData(SpriteObject* self, MethodEnv* env)
{
    // The build has to come first, so that the owner is told of a text that is already up to date.
    // If the slide was not viewed the build changes nothing, but the owner is still called.
    kit::call(env, Member::qxSlide_BuildResumeData, self->toAtom());
    Atom owner = slideOwner(self, env);
    updateOwnerResume(env, owner, self->toAtom(), true);
}

Atom qxSlide_UpdateInteractionResume(SpriteObject* self, MethodEnv* env)
{
    if (resumeItems(env, kit::A(slideFields(env, self)->m_arrInteractions)).empty())
        return undefinedAtom;
    // Only the first chunk is exchanged; the other parts stay as the last full build left them.
    // Stored chunks Q, T, O become a new Q followed by the old T and O, without asking the
    // timeline or the layers again.
    std::u16string rest
        = triggers::readChunk(kit::units(kit::slots<qxSlideBaseInstanceSlots>(env, self)->m_strResumeData)).remainder;
    setResumeText(self, env, chunkOf(slideInteractionText(self, env)) + rest);
    Atom owner = slideOwner(self, env);
    updateOwnerResume(env, owner, self->toAtom(), false);
    return undefinedAtom;
}

void qxSlide_RestoreWindowHistory(SpriteObject* self, String* text, MethodEnv* env)
{
    // The history is only kept here, not applied. A null text is turned into empty text before it
    // is stored.
    kit::storeString(self, &slideFields(env, self)->m_strHistoryData,
        kit::textOrNull(env, text ? kit::A(text) : kit::textAtom(env, "")));
}

int32_t qxSlide_DrawIndex_get(SpriteObject* self, MethodEnv* env) { return slideFields(env, self)->m_nDrawIndex; }
// Records the place on the slide alone; the draw is not told of the change.
void qxSlide_DrawIndex_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    slideFields(env, self)->m_nDrawIndex = value;
}
bool qxSlide_SkipReview_get(SpriteObject* self, MethodEnv* env) { return slideFields(env, self)->m_bSkipReview; }
void qxSlide_SkipReview_set(SpriteObject* self, bool value, MethodEnv* env)
{
    slideFields(env, self)->m_bSkipReview = value;
}

} // namespace mvmplus::courseplayer::compiled
