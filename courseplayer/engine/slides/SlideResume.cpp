// A slide's resume text: seven chunks (questions, timeline, objects, layers, shown layers bottom
// first, audio, variables); a slide that keeps no resume but has questions keeps only the first.
// The questions part is read when the owner hands the text over, the rest on every show. Also the
// slide's place in its draw and the window history that travels with it.

#include "courseplayer/triggers/EngineBodies.h"
#include "courseplayer/triggers/ResumeText.h"
#include "generated/courseplayer/engine/qxSlide.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace rt = tapestry::triggers;
using tapestry::SpriteObject;

bool resumeHas(Atom value) { return !rt::isNothing(value); }
std::vector<Atom> resumeItems(MethodEnv* env, Atom list)
{
    std::vector<Atom> out;
    if (!resumeHas(list))
        return out;
    for (uint32_t i = 0; i < rt::lengthOf(env, list); ++i)
        out.push_back(rt::itemOf(env, list, i));
    return out;
}
std::vector<Atom> slideList(SpriteObject* self, MethodEnv* env, const char* name)
{
    return resumeItems(env, rt::field(env, self, name));
}
bool slideOn(SpriteObject* self, MethodEnv* env, const char* name) { return rt::flag(env, self->toAtom(), name); }
std::u16string slideTextOfCall(MethodEnv* env, Atom receiver, const char* name)
{
    Atom value = rt::callMethod(env, receiver, name);
    return rt::isNothing(value) ? std::u16string() : rt::textOf(env, value);
}
std::u16string chunkOf(const std::u16string& text) { return rt::createChunk(text); }

void setResumeText(SpriteObject* self, MethodEnv* env, const std::u16string& text)
{
    rt::setField(env, self, "m_strResumeData", rt::textAtom(env, text));
}

// The draw the slide was drawn by, otherwise its scene.
Atom slideOwner(SpriteObject* self, MethodEnv* env)
{
    Atom draw = rt::field(env, self, "m_oSlideDraw");
    return resumeHas(draw) ? draw : rt::field(env, self, "m_oScene");
}

} // namespace

void qxSlide_BuildResumeData(SpriteObject* self, MethodEnv* env)
{
    if (!slideOn(self, env, "m_bViewed"))
        return;
    Atom me = self->toAtom();
    if (!slideOn(self, env, "m_bResumeEnabled")) {
        if (!slideList(self, env, "m_arrInteractions").empty())
            setResumeText(self, env, chunkOf(slideTextOfCall(env, me, "BuildInteractionResumeData")));
        return;
    }
    std::u16string objects = slideTextOfCall(env, me, "BuildObjectResumeData");
    std::u16string audio = slideTextOfCall(env, me, "BuildAudioResumeData");
    std::u16string active = slideTextOfCall(env, me, "BuildActiveLayerResumeData");
    std::u16string layers = slideTextOfCall(env, me, "BuildLayerResumeData");
    std::u16string questions = slideTextOfCall(env, me, "BuildInteractionResumeData");
    std::u16string variables = slideTextOfCall(env, me, "BuildVariableResumeData");
    Atom timeline = rt::field(env, self, "m_oTimeline");
    std::u16string timelineText
        = resumeHas(timeline) ? slideTextOfCall(env, timeline, "GetResumeData") : std::u16string();
    setResumeText(self, env,
        chunkOf(questions) + chunkOf(timelineText) + chunkOf(objects) + chunkOf(layers) + chunkOf(active)
            + chunkOf(audio) + chunkOf(variables));
}

static std::u16string slideInteractionText(SpriteObject* self, MethodEnv* env)
{
    std::u16string out;
    for (Atom question : slideList(self, env, "m_arrInteractions"))
        out += chunkOf(slideTextOfCall(env, question, "GetResumeData"));
    return out;
}

String* qxSlide_BuildInteractionResumeData(SpriteObject* self, MethodEnv* env)
{
    return rt::newText(env, slideInteractionText(self, env));
}

String* qxSlide_BuildLayerResumeData(SpriteObject* self, MethodEnv* env)
{
    std::u16string out;
    for (Atom layer : slideList(self, env, "m_arrSlideLayers")) {
        if (!rt::flag(env, layer, "ResumeEnabled"))
            continue;
        if (rt::flag(env, layer, "OnStage"))
            rt::callMethod(env, layer, "BuildResumeData");
        out += chunkOf(slideTextOfCall(env, layer, "GetResumeData"));
    }
    return rt::newText(env, out);
}

// The shown layers sorted by their stacking place, bottom first, each as its signed index.
String* qxSlide_BuildActiveLayerResumeData(SpriteObject* self, MethodEnv* env)
{
    std::vector<Atom> active = slideList(self, env, "m_arrActiveLayers");
    if (active.empty())
        return rt::newText(env, "");
    Atom holder = rt::field(env, self, "m_spSlideLayers");
    std::vector<std::pair<int32_t, Atom>> placed;
    for (Atom layer : active) {
        int32_t position = resumeHas(holder) && rt::getProperty(env, layer, "parent") == holder
            ? atomToInt32(rt::callMethod(env, holder, "getChildIndex", { layer }))
            : -1;
        rt::setProperty(env, layer, "LayerPosition", rt::Ai(env, position));
        placed.push_back({ position, layer });
    }
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Atom list = rt::field(env, self, "m_arrActiveLayers");
    std::u16string out;
    for (size_t i = 0; i < placed.size(); ++i) {
        atomObject(list)->setUintProperty(static_cast<uint32_t>(i), placed[i].second);
        out += chunkOf(rt::signedDigits(atomToInt32(rt::getProperty(env, placed[i].second, "Index")), -1));
    }
    return rt::newText(env, out);
}

void qxSlide_RestoreResumeData(SpriteObject* self, MethodEnv* env)
{
    std::u16string rest = rt::textField(env, self->toAtom(), "m_strResumeData");
    if (!slideOn(self, env, "m_bResumeEnabled") || rest.empty())
        return;
    std::u16string parts[7];
    for (std::u16string& part : parts) {
        rt::Chunk chunk = rt::readChunk(rest);
        part = chunk.data;
        rest = chunk.remainder;
    }
    Atom me = self->toAtom();
    rt::callMethod(env, me, "RestoreObjectData", { rt::textAtom(env, parts[2]) });
    rt::callMethod(env, me, "RestoreSlideLayers", { rt::textAtom(env, parts[3]) });
    rt::callMethod(env, me, "RestoreAudioData", { rt::textAtom(env, parts[5]) });
    rt::callMethod(env, me, "RestoreVariableData", { rt::textAtom(env, parts[6]) });
    rt::callMethod(env, me, "RestoreActiveLayers", { rt::textAtom(env, parts[4]) });
}

void qxSlide_RestoreSlideLayers(SpriteObject* self, String* text, MethodEnv* env)
{
    std::u16string rest = text ? rt::units(text) : std::u16string();
    for (Atom layer : slideList(self, env, "m_arrSlideLayers")) {
        if (!rt::flag(env, layer, "ResumeEnabled"))
            continue;
        rt::Chunk chunk = rt::readChunk(rest);
        rt::callMethod(env, layer, "SetResumeData", { rt::textAtom(env, chunk.data) });
        rest = chunk.remainder;
    }
}

void qxSlide_RestoreActiveLayers(SpriteObject* self, String* text, MethodEnv* env)
{
    std::u16string rest = text ? rt::units(text) : std::u16string();
    std::vector<Atom> layers = slideList(self, env, "m_arrSlideLayers");
    Atom active = rt::field(env, self, "m_arrActiveLayers");
    Atom holder = rt::field(env, self, "m_spSlideLayers");
    while (!rest.empty()) {
        rt::Chunk chunk = rt::readChunk(rest);
        rest = chunk.remainder;
        int32_t index = rt::signedValue(chunk.data);
        if (index < 0 || static_cast<size_t>(index) >= layers.size()) {
            rt::trace(env, u"WARNING: The resume data names no layer at " + rt::numberText(env, index));
            continue;
        }
        Atom layer = layers[static_cast<size_t>(index)];
        rt::setProperty(env, layer, "LayerActive", trueAtom);
        if (resumeHas(active))
            rt::push(env, active, layer);
        if (resumeHas(holder))
            rt::callMethod(env, holder, "addChild", { layer });
        rt::setProperty(env, layer, "DisplayRect", rt::field(env, self, "m_rectDisplay"));
        rt::callMethod(env, layer, "InitDisplay");
        rt::callMethod(env, layer, "ResumeSlideLayer");
    }
    std::vector<Atom> shown = resumeItems(env, active);
    rt::setField(env, self, "m_oTopMostLayer", shown.empty() ? self->toAtom() : shown.back());
}

void qxSlide_SetResumeData(SpriteObject* self, String* text, MethodEnv* env)
{
    std::u16string all = text ? rt::units(text) : std::u16string();
    setResumeText(self, env, all);
    std::vector<Atom> questions = slideList(self, env, "m_arrInteractions");
    if (all.empty() || (!slideOn(self, env, "m_bResumeEnabled") && questions.empty()))
        return;
    std::u16string rest = rt::readChunk(all).data;
    for (Atom question : questions) {
        rt::Chunk chunk = rt::readChunk(rest);
        rt::callMethod(env, question, "SetResumeData", { rt::textAtom(env, chunk.data) });
        rest = chunk.remainder;
    }
}

void qxSlide_UpdateResumeData(SpriteObject* self, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "BuildResumeData");
    Atom owner = slideOwner(self, env);
    if (resumeHas(owner) && rt::hasPublicMember(env, owner, rt::newText(env, "UpdateSlideResume")))
        rt::callMethod(env, owner, "UpdateSlideResume", { self->toAtom(), trueAtom });
}

Atom qxSlide_UpdateInteractionResume(SpriteObject* self, MethodEnv* env)
{
    if (slideList(self, env, "m_arrInteractions").empty())
        return undefinedAtom;
    std::u16string rest = rt::readChunk(rt::textField(env, self->toAtom(), "m_strResumeData")).remainder;
    setResumeText(self, env, chunkOf(slideInteractionText(self, env)) + rest);
    Atom owner = slideOwner(self, env);
    if (resumeHas(owner) && rt::hasPublicMember(env, owner, rt::newText(env, "UpdateSlideResume")))
        rt::callMethod(env, owner, "UpdateSlideResume", { self->toAtom(), falseAtom });
    return undefinedAtom;
}

void qxSlide_RestoreWindowHistory(SpriteObject* self, String* text, MethodEnv* env)
{
    rt::setField(env, self, "m_strHistoryData", text ? rt::A(text) : rt::textAtom(env, ""));
}

int32_t qxSlide_DrawIndex_get(SpriteObject* self, MethodEnv* env)
{
    return atomToInt32(rt::field(env, self, "m_nDrawIndex"));
}
void qxSlide_DrawIndex_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    rt::setField(env, self, "m_nDrawIndex", rt::Ai(env, value));
}
bool qxSlide_SkipReview_get(SpriteObject* self, MethodEnv* env) { return slideOn(self, env, "m_bSkipReview"); }
void qxSlide_SkipReview_set(SpriteObject* self, bool value, MethodEnv* env)
{
    rt::setField(env, self, "m_bSkipReview", rt::A(value));
}

} // namespace mvmplus::courseplayer::compiled
