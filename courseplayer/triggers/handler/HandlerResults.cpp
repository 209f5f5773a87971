// The course controller's viewed slides and course results. The slides, windows and scenes, the
// scoring, its score references and quizzes, the ZQ and xAPI clients and the asset loader belong to
// the rooms above: their members go by their public names.

#include "courseplayer/triggers/handler/HandlerSupport.h"
#include "generated/builtin/BuiltinLibrary/Ids/XML.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/qxVariable.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Toplevel.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using namespace handler;
namespace B = mvmplus::builtin::Member;

namespace {

// Returns the pair with a leading space, so calls can be strung together straight after a tag
// name: "total" with "12" gives the text total="12" preceded by one space. The value is escaped
// here, so callers pass raw text and must not escape it first.
std::u16string attribute(MethodEnv* env, const char* name, const std::u16string& value)
{
    return u" " + u(name) + u"=\"" + xmlAttributeText(env, value) + u"\"";
}

Atom xmlOf(MethodEnv* env, Atom text)
{
    return constructClass(env, env->toplevel()->builtinClass(mvmplus::kClassXML), { text });
}
Atom xmlOf(MethodEnv* env, const std::u16string& text) { return xmlOf(env, textAtom(env, text)); }

std::u16string aboveText(MethodEnv* env, Atom object, const char* name)
{
    return textOrEmpty(env, getAbove(env, object, name));
}

std::u16string viewGroupOf(MethodEnv* env, Atom slide) { return aboveText(env, slide, "ViewGroupId"); }

// Anything that is not an object counts as untracked, so callers can pass the result of a failed
// slide lookup without checking it first.
bool tracksViews(MethodEnv* env, Atom slide)
{
    return atomIsObject(slide) && atomToBoolean(getAbove(env, slide, "TrackViews"));
}

int32_t clockNow(MethodEnv* env) { return atomToInt32(callStatic(env, Member::qxUtils_static_GetTime)); }

// The plain object of entries of a field, made empty where the field has none.
Atom entriesOf(MethodEnv* env, EventDispatcherObject* self, Atom qxActionHandlerInstanceSlots::*field)
{
    // Works on the slot itself rather than on a copy, so the object made here stays on the
    // controller and marks added by the caller are found again on the next call.
    Atom* slot = &(handlerFields(env, self)->*field);
    if (isNothing(*slot))
        store(self, slot, newPlainObject(env));
    return *slot;
}

// Whether a group is new to a plain object of groups (it is one of them afterwards).
bool firstOfGroup(MethodEnv* env, Atom groups, const std::u16string& group)
{
    // Looking and marking happen in one step: the first call for a group returns true and any
    // later call with the same group and object returns false. Ask only about slides that should
    // count, since asking already marks the group.
    if (!isNothing(keyed(env, groups, newText(env, group))))
        return false;
    setDynamicProperty(env, groups, newText(env, group), trueAtom);
    return true;
}

// Needs both a client object and its own ZQPresent flag; the object check comes first so that the
// property is not read from a missing client.
bool zqPresent(MethodEnv* env, Atom zq) { return atomIsObject(zq) && atomToBoolean(getAbove(env, zq, "ZQPresent")); }

} // namespace

// Records a slide as viewed, recounts the viewed groups and passes the counts on. Two lists are
// kept: one keyed by AbsoluteId for this run, and one keyed by GlobalIndex that RestoreResumeData
// also refills, so only the second reaches back to earlier runs. Both marks are made before the
// TrackViews test, so an untracked slide is still remembered and can enter the resume text,
// although it triggers no counting or reporting.
void qxActionHandler_UpdateViewedSlides(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    Atom viewed = entriesOf(env, self, &qxActionHandlerInstanceSlots::m_listViewedSlides);
    Atom total = entriesOf(env, self, &qxActionHandlerInstanceSlots::m_listViewTotalSlides);
    setDynamicProperty(env, viewed, newText(env, aboveText(env, slide, "AbsoluteId")), trueAtom);
    setDynamicProperty(env, total, newText(env, aboveText(env, slide, "GlobalIndex")), trueAtom);
    if (!tracksViews(env, slide))
        return;

    // The groups seen in this run, and their slides.
    std::u16string slides;
    // Views count by group, not by slide. If slides A and B share group g1 and C is in g2, the
    // text gets three slide elements but the group count is 2.
    Atom counted = newPlainObject(env);
    int32_t groups = 0;
    for (Atom key : keysOf(env, viewed)) {
        Atom seen = call(
            env, Member::qxActionHandler_GetSlideById, self_(self), key, handlerScope(env, self_(self)), falseAtom);
        if (!tracksViews(env, seen))
            continue;
        std::u16string group = viewGroupOf(env, seen);
        slides += u"<slide" + attribute(env, "id", textOf(env, key)) + attribute(env, "viewgroupid", group) + u"/>";
        if (firstOfGroup(env, counted, group))
            ++groups;
    }
    // The groups seen overall, those of earlier runs too.
    auto* s = handlerFields(env, self);
    Atom overall = newPlainObject(env);
    int32_t complete = 0;
    for (Atom key : keysOf(env, total)) {
        // The keys of the overall list are global indexes such as "i7", so the slide is looked up
        // in the table filled by GetNextGlobalSlideIndex and UpdateGlobalIndex. A key with no
        // slide registered there gives no object and is not counted.
        Atom known = keyed(env, s->m_listGlobalSlideRef, atomToString(env->core(), key));
        // The order of the two tests matters: firstOfGroup marks the group, so it must run for
        // tracked slides only.
        if (tracksViews(env, known) && firstOfGroup(env, overall, viewGroupOf(env, known)))
            ++complete;
    }
    // Kept for ViewCount_get, which returns this number without recounting. It therefore changes
    // only when a tracked slide is viewed.
    s->m_nLastViewCount = complete;
    int32_t totalSlides = s->m_nTotalSlides;
    Atom zq = s->m_oZQComm;
    // The client gets both counts: "viewed" holds the groups of this run and "viewedcomplete"
    // those of earlier runs as well. After a resume the second can be larger than the first.
    if (atomIsObject(zq))
        callAbove(env, zq, "UpdateViewData",
            { xmlOf(env,
                u"<viewdata" + attribute(env, "total", numberText(env, totalSlides))
                    + attribute(env, "viewed", numberText(env, groups))
                    + attribute(env, "viewedcomplete", numberText(env, complete)) + u">" + slides + u"</viewdata>") });
    bool tinCan = handlerFields(env, self)->m_bTinCanEnabled;
    Atom client = handlerFields(env, self)->m_oTinCan;
    if (tinCan && atomIsObject(client))
        callAbove(env, client, "NotifySlideViewed", { getAbove(env, slide, "Id"), getAbove(env, slide, "Title") });

    // A course scored by views reports its threshold through one channel.
    Atom score = handlerFields(env, self)->m_oScore;
    if (!atomIsObject(score) || aboveText(env, score, "ScoreType") != u"view")
        return;
    int32_t threshold = atomToInt32(getAbove(env, score, "ViewThreshold"));
    // The threshold itself is enough: with a ViewThreshold of 5, the fifth group reaches it.
    bool reached = complete >= threshold;
    // The channels exclude one another in this order: xAPI, ZQ, then the LMS page. With xAPI
    // enabled the other two are not tried, even if there is no client object. ZQ gets a summary on
    // every tracked view, with the pass or fail status as it stands, while the other two hear
    // nothing until the threshold is reached. They are then told again on each later tracked view.
    if (tinCan) {
        if (reached && atomIsObject(client))
            callAbove(env, client, "NotifyViewedComplete", { Ai(env, complete) });
    } else if (atomIsObject(zq)) {
        std::u16string status = aboveText(env, score, reached ? "PassStatus" : "FailStatus");
        callAbove(env, zq, "UpdateResultsData",
            { xmlOf(env,
                  u"<results><summary" + attribute(env, "slidesviewed", numberText(env, complete))
                      + attribute(env, "slidestotal", numberText(env, totalSlides))
                      + attribute(env, "duration", numberText(env, clockNow(env))) + attribute(env, "status", status)
                      + u"/></results>"),
                trueAtom });
    } else if (handlerFields(env, self)->m_bLMSPresent && reached) {
        call(env, Member::qxActionHandler_SendHtmlMessage, self_(self), textAtom(env, "QX_UpdateViewStatus"),
            getAbove(env, score, "PassStatus"), getAbove(env, score, "ScoreType"));
    }
}

// Builds the whole results document anew from the score object and hands it to the ZQ client;
// sending it is a separate step, done in PostZQResults. Courses scored by views are left out
// because UpdateViewedSlides reports those itself.
void qxActionHandler_UpdateZQResults(EventDispatcherObject* self, MethodEnv* env)
{
    Atom zq = handlerFields(env, self)->m_oZQComm;
    Atom score = handlerFields(env, self)->m_oScore;
    if (!zqPresent(env, zq) || !atomIsObject(score))
        return;
    std::u16string type = aboveText(env, score, "ScoreType");
    if (type == u"view")
        return;
    // The status starts as failed. For types other than quiz it becomes the pass status only once
    // m_bCourseComplete is set; a quiz ignores this value and uses the ZQStatus of the score.
    std::u16string status = aboveText(env, score, "FailStatus");
    std::u16string elapsed = numberText(env, qxActionHandler_GetCourseElapsed(self, env));
    std::u16string summary;
    if (type == u"quiz") {
        summary = attribute(env, "score", textOf(env, getAbove(env, score, "Score")))
            + attribute(env, "possibleScore", u"100") + attribute(env, "duration", elapsed)
            + attribute(env, "status", aboveText(env, score, "ZQStatus"));
    } else {
        if (handlerFields(env, self)->m_bCourseComplete)
            status = aboveText(env, score, "PassStatus");
        summary = attribute(env, "duration", elapsed) + attribute(env, "status", status);
    }
    std::u16string quizzes, variables;
    int32_t count = atomToInt32(getAbove(env, score, "ScoreRefCount"));
    // Each score reference adds to the quizzes or to the variables according to its Type.
    // References of another type, and names that resolve to no object, add nothing, so the
    // document can list fewer entries than ScoreRefCount.
    for (int32_t i = 0; i < count; ++i) {
        Atom ref = callAbove(env, score, "GetScoreRefAt", { Ai(env, i) });
        std::u16string kind = aboveText(env, ref, "Type");
        Atom name = getAbove(env, ref, "ObjectRef");
        if (kind == u"quiz") {
            Atom quiz = call(env, Member::qxActionHandler_GetQuiz, self_(self), name);
            if (atomIsObject(quiz))
                quizzes += textOf(env, call(env, B::XML_toXMLString, callAbove(env, quiz, "GetZQXML")));
        } else if (kind == u"variable") {
            Atom variable = call(env, Member::qxIObject_GetVariable, self_(self), name, trueAtom);
            if (atomIsObject(variable))
                variables += u"<variable"
                    + attribute(env, "idRef", textOrEmpty(env, get(env, Member::qxIObject_AbsoluteId, variable)))
                    + attribute(env, "value", textOrEmpty(env, get(env, Member::qxVariable_Value, variable)))
                    + attribute(env, "score", textOf(env, getAbove(env, ref, "Score")))
                    + attribute(env, "possibleScore", textOf(env, getAbove(env, ref, "MaxValue"))) + u"/>";
        }
    }
    std::u16string document = u"<results><summary" + summary + u"/><quizzes>" + quizzes + u"</quizzes>";
    // The variables element appears only when at least one variable was found, whereas the quizzes
    // element is written even when it is empty.
    if (!variables.empty())
        document += u"<variables>" + variables + u"</variables>";
    document += u"</results>";
    callAbove(env, zq, "UpdateResultsData", { xmlOf(env, document), falseAtom });
}

// The order carries the result. The completion flag is set first, because UpdateZQResults reads it
// to choose the pass status. The document is then built and sent, the attempts are marked as sent,
// and the document is built once more so that the client holds one made after the marking.
void qxActionHandler_PostZQResults(EventDispatcherObject* self, MethodEnv* env)
{
    Atom zq = handlerFields(env, self)->m_oZQComm;
    if (!zqPresent(env, zq))
        return;
    handlerFields(env, self)->m_bCourseComplete = true;
    qxActionHandler_UpdateZQResults(self, env);
    callAbove(env, zq, "SendResultsData");
    Atom score = handlerFields(env, self)->m_oScore;
    if (atomIsObject(score))
        callAbove(env, score, "MarkAttemptsSent");
    qxActionHandler_UpdateZQResults(self, env);
}

// Reports completion for quiz and survey courses only. A quiz passes its weighted score, and
// counts as passed when its ZQStatus equals the PassStatus; a survey reports a fixed score of 1
// and a pass. Courses scored by views go through NotifyViewedComplete in UpdateViewedSlides
// instead.
void qxActionHandler_PostTinCanResults(EventDispatcherObject* self, MethodEnv* env)
{
    auto* s = handlerFields(env, self);
    Atom client = s->m_oTinCan;
    Atom score = s->m_oScore;
    if (!s->m_bTinCanEnabled || !atomIsObject(score) || !atomIsObject(client))
        return;
    std::u16string type = aboveText(env, score, "ScoreType");
    if (type == u"quiz") {
        Atom weighted = getAbove(env, score, "WeightedScore");
        bool passed = looseEquals(env, getAbove(env, score, "ZQStatus"), getAbove(env, score, "PassStatus"));
        callAbove(env, client, "NotifyCourseComplete", { weighted, A(passed), falseAtom });
    } else if (type == u"survey") {
        callAbove(env, client, "NotifyCourseComplete", { Ai(env, 1), trueAtom, trueAtom });
    }
}

uint32_t qxActionHandler_GetCourseElapsed(EventDispatcherObject* self, MethodEnv* env)
{
    // The subtraction is unsigned: a start of 1000 and a clock of 4500 give 3500, and a clock
    // value below the start wraps to a large number instead of going negative.
    return static_cast<uint32_t>(clockNow(env)) - handlerFields(env, self)->m_nCourseStartTime;
}

bool qxActionHandler_ZQPresent_get(EventDispatcherObject* self, MethodEnv* env)
{
    return zqPresent(env, handlerFields(env, self)->m_oZQComm);
}

int32_t qxActionHandler_ViewCount_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_nLastViewCount;
}

Atom qxActionHandler_GetScoreObject(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_oScore;
}

bool qxActionHandler_SlideBankSlideIncluded(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom scenes = A(handlerFields(env, self)->m_arrScenes);
    uint32_t count = atomIsObject(scenes) ? lengthOf(env, scenes) : 0;
    // The scenes are asked in order and the search stops at the first that includes the slide.
    // Without a scene list the count is 0 and the answer is false.
    for (uint32_t i = 0; i < count; ++i)
        if (atomToBoolean(callAbove(env, itemOf(env, scenes, i), "SlideBankSlideIncluded", { A(id) })))
            return true;
    return false;
}

void qxActionHandler_OnSlideInComplete(EventDispatcherObject* self, String*, MethodEnv* env)
{
    // The slide's id is not used: the end of any slide's entrance simply lets the loader queue
    // slides.
    Atom loader = handlerFields(env, self)->m_oAssetLoader;
    if (atomIsObject(loader))
        callAbove(env, loader, "QueueSlides");
}

bool qxActionHandler_TriggerRightMouseDown(EventDispatcherObject* self, MethodEnv* env)
{
    // Both right-button methods go to the slide given by handlerSettledSlide and return its
    // answer; with no such slide they return false.
    Atom slide = handlerSettledSlide(env, self);
    return atomIsObject(slide) && atomToBoolean(callAbove(env, slide, "TriggerRightMouseDown"));
}
bool qxActionHandler_TriggerRightMouseUp(EventDispatcherObject* self, MethodEnv* env)
{
    Atom slide = handlerSettledSlide(env, self);
    return atomIsObject(slide) && atomToBoolean(callAbove(env, slide, "TriggerRightMouseUp"));
}

void qxActionHandler_DeleteSlide(EventDispatcherObject* self, String* ref, MethodEnv* env)
{
    Atom found = call(env, Member::qxIObject_GetObjectByReference, self_(self), A(ref), trueAtom);
    // A reference can name other kinds of object, so the type is checked and only a slide is
    // destroyed; anything else is left alone.
    if (isSlide(env, found))
        callAbove(env, found, "Destroy");
}

// A slide made at run time in a scene from the slide's XML text; its id, or the empty text when the
// reference names no scene.
String* qxActionHandler_CreateNewSlide(EventDispatcherObject* self, String* sceneRef, String* xml, MethodEnv* env)
{
    Atom scene = call(env, Member::qxIObject_GetObjectByReference, self_(self), A(sceneRef), trueAtom);
    // The type test covers a reference that finds nothing as well as one that finds an object
    // other than a scene, and it runs before the XML text is parsed.
    if (!isInstanceOf(env, scene, classFor(TriggerRole::Scene)))
        return newText(env, "");
    // The text is parsed into an XML object first, since the slide's data object is built from
    // that and not from the raw text. The scene then makes the slide from the data.
    Atom data = construct(env, Type::qdSlide, xmlOf(env, A(xml)));
    return textOrNull(env, callAbove(env, scene, "CreateNewSlide", { data }));
}

void qxActionHandler_ShowPlayerFrame(EventDispatcherObject* self, bool show, MethodEnv* env)
{
    Atom frame = frameOf(env, self);
    if (atomIsObject(frame))
        callAbove(env, frame, "ShowPlayerFrame", { A(show) });
}

} // namespace mvmplus::courseplayer::compiled
