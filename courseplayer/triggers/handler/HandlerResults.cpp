// The course controller's viewed slides and course results.

#include "courseplayer/triggers/handler/HandlerSupport.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include <string>
#include <utility>

#include <string>
#include <utility>

namespace mvmplus::courseplayer::compiled {

using namespace handler;

namespace {

std::u16string attribute(MethodEnv* env, const char* name, const std::u16string& value)
{
    return u" " + u(name) + u"=\"" + xmlAttributeText(env, value) + u"\"";
}

Atom xmlOf(MethodEnv* env, const std::u16string& text)
{
    return constructClass(env, objectOf<ClassClosure>(definition(env, "", "XML")), { textAtom(env, text) });
}

std::u16string viewGroupOf(MethodEnv* env, Atom slide) { return textField(env, slide, "ViewGroupId"); }

bool tracksViews(MethodEnv* env, Atom slide) { return atomIsObject(slide) && flag(env, slide, "TrackViews"); }

int32_t clockNow(MethodEnv* env)
{
    return atomToInt32(callMethod(env, courseClass(env, ClassNumber::qxUtils)->toAtom(), "GetTime"));
}

} // namespace

void qxActionHandler_UpdateViewedSlides(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    if (isNothing(field(env, self, "m_listViewedSlides")))
        setField(env, self, "m_listViewedSlides", newPlainObject(env));
    if (isNothing(field(env, self, "m_listViewTotalSlides")))
        setField(env, self, "m_listViewTotalSlides", newPlainObject(env));
    Atom viewed = field(env, self, "m_listViewedSlides");
    Atom total = field(env, self, "m_listViewTotalSlides");
    setPublicMember(env, viewed, newText(env, textField(env, slide, "AbsoluteId")), trueAtom);
    setPublicMember(env, total, newText(env, textField(env, slide, "GlobalIndex")), trueAtom);
    if (!tracksViews(env, slide))
        return;

    // The groups seen in this run, and their slides.
    std::u16string slides;
    Atom counted = newPlainObject(env);
    int32_t groups = 0;
    for (Atom key : keysOf(env, viewed)) {
        Atom seen = callMethod(env, self_(self), "GetSlideById", { key, handlerScope(env, self_(self)), falseAtom });
        if (!tracksViews(env, seen))
            continue;
        std::u16string group = viewGroupOf(env, seen);
        slides += u"<slide" + attribute(env, "id", textOf(env, key)) + attribute(env, "viewgroupid", group) + u"/>";
        if (isNothing(keyed(env, counted, newText(env, group)))) {
            setPublicMember(env, counted, newText(env, group), trueAtom);
            ++groups;
        }
    }
    // The groups seen overall, those of earlier runs too.
    Atom registry = field(env, self, "m_listGlobalSlideRef");
    Atom overall = newPlainObject(env);
    int32_t complete = 0;
    for (Atom key : keysOf(env, total)) {
        Atom known = keyed(env, registry, atomToString(env->core(), key));
        if (!tracksViews(env, known))
            continue;
        std::u16string group = viewGroupOf(env, known);
        if (isNothing(keyed(env, overall, newText(env, group)))) {
            setPublicMember(env, overall, newText(env, group), trueAtom);
            ++complete;
        }
    }
    setField(env, self, "m_nLastViewCount", Ai(env, complete));
    int32_t totalSlides = atomToInt32(field(env, self, "m_nTotalSlides"));
    Atom zq = field(env, self, "m_oZQComm");
    if (atomIsObject(zq))
        callMethod(env, zq, "UpdateViewData",
            { xmlOf(env,
                u"<viewdata" + attribute(env, "total", numberText(env, totalSlides))
                    + attribute(env, "viewed", numberText(env, groups))
                    + attribute(env, "viewedcomplete", numberText(env, complete)) + u">" + slides + u"</viewdata>") });
    bool tinCan = flag(env, self_(self), "m_bTinCanEnabled");
    Atom client = field(env, self, "m_oTinCan");
    if (tinCan && atomIsObject(client))
        callMethod(
            env, client, "NotifySlideViewed", { getProperty(env, slide, "Id"), getProperty(env, slide, "Title") });

    // A course scored by views reports its threshold through one channel.
    Atom score = field(env, self, "m_oScore");
    if (!atomIsObject(score) || textField(env, score, "ScoreType") != u"view")
        return;
    int32_t threshold = atomToInt32(getProperty(env, score, "ViewThreshold"));
    bool reached = complete >= threshold;
    if (tinCan) {
        if (reached && atomIsObject(client))
            callMethod(env, client, "NotifyViewedComplete", { Ai(env, complete) });
    } else if (atomIsObject(zq)) {
        std::u16string status = textField(env, score, reached ? "PassStatus" : "FailStatus");
        callMethod(env, zq, "UpdateResultsData",
            { xmlOf(env,
                  u"<results><summary" + attribute(env, "slidesviewed", numberText(env, complete))
                      + attribute(env, "slidestotal", numberText(env, totalSlides))
                      + attribute(env, "duration", numberText(env, clockNow(env))) + attribute(env, "status", status)
                      + u"/></results>"),
                trueAtom });
    } else if (flag(env, self_(self), "m_bLMSPresent") && reached) {
        callMethod(env, self_(self), "SendHtmlMessage",
            { textAtom(env, "QX_UpdateViewStatus"), getProperty(env, score, "PassStatus"),
                getProperty(env, score, "ScoreType") });
    }
}

void qxActionHandler_UpdateZQResults(EventDispatcherObject* self, MethodEnv* env)
{
    Atom zq = field(env, self, "m_oZQComm");
    Atom score = field(env, self, "m_oScore");
    if (!atomIsObject(zq) || !flag(env, zq, "ZQPresent") || !atomIsObject(score))
        return;
    std::u16string type = textField(env, score, "ScoreType");
    if (type == u"view")
        return;
    std::u16string status = textField(env, score, "FailStatus");
    std::u16string elapsed = numberText(env, qxActionHandler_GetCourseElapsed(self, env));
    std::u16string summary;
    if (type == u"quiz") {
        summary = attribute(env, "score", textOf(env, getProperty(env, score, "Score")))
            + attribute(env, "possibleScore", u"100") + attribute(env, "duration", elapsed)
            + attribute(env, "status", textField(env, score, "ZQStatus"));
    } else {
        if (flag(env, self_(self), "m_bCourseComplete"))
            status = textField(env, score, "PassStatus");
        summary = attribute(env, "duration", elapsed) + attribute(env, "status", status);
    }
    std::u16string quizzes, variables;
    int32_t count = atomToInt32(getProperty(env, score, "ScoreRefCount"));
    for (int32_t i = 0; i < count; ++i) {
        Atom ref = callMethod(env, score, "GetScoreRefAt", { Ai(env, i) });
        std::u16string kind = textField(env, ref, "Type");
        Atom name = getProperty(env, ref, "ObjectRef");
        if (kind == u"quiz") {
            Atom quiz = callMethod(env, self_(self), "GetQuiz", { name });
            if (atomIsObject(quiz))
                quizzes += textOf(env, callMethod(env, callMethod(env, quiz, "GetZQXML"), "toXMLString"));
        } else if (kind == u"variable") {
            Atom variable = callMethod(env, self_(self), "GetVariable", { name, trueAtom });
            if (atomIsObject(variable))
                variables += u"<variable" + attribute(env, "idRef", textField(env, variable, "AbsoluteId"))
                    + attribute(env, "value", textField(env, variable, "Value"))
                    + attribute(env, "score", textOf(env, getProperty(env, ref, "Score")))
                    + attribute(env, "possibleScore", textOf(env, getProperty(env, ref, "MaxValue"))) + u"/>";
        }
    }
    std::u16string document = u"<results><summary" + summary + u"/><quizzes>" + quizzes + u"</quizzes>";
    if (!variables.empty())
        document += u"<variables>" + variables + u"</variables>";
    document += u"</results>";
    callMethod(env, zq, "UpdateResultsData", { xmlOf(env, document), falseAtom });
}

void qxActionHandler_PostZQResults(EventDispatcherObject* self, MethodEnv* env)
{
    Atom zq = field(env, self, "m_oZQComm");
    if (!atomIsObject(zq) || !flag(env, zq, "ZQPresent"))
        return;
    setField(env, self, "m_bCourseComplete", trueAtom);
    qxActionHandler_UpdateZQResults(self, env);
    callMethod(env, zq, "SendResultsData");
    Atom score = field(env, self, "m_oScore");
    if (atomIsObject(score))
        callMethod(env, score, "MarkAttemptsSent");
    qxActionHandler_UpdateZQResults(self, env);
}

void qxActionHandler_PostTinCanResults(EventDispatcherObject* self, MethodEnv* env)
{
    Atom client = field(env, self, "m_oTinCan");
    Atom score = field(env, self, "m_oScore");
    if (!flag(env, self_(self), "m_bTinCanEnabled") || !atomIsObject(score) || !atomIsObject(client))
        return;
    std::u16string type = textField(env, score, "ScoreType");
    if (type == u"quiz")
        callMethod(env, client, "NotifyCourseComplete",
            { getProperty(env, score, "WeightedScore"),
                A(looseEquals(env, getProperty(env, score, "ZQStatus"), getProperty(env, score, "PassStatus"))),
                falseAtom });
    else if (type == u"survey")
        callMethod(env, client, "NotifyCourseComplete", { Ai(env, 1), trueAtom, trueAtom });
}

uint32_t qxActionHandler_GetCourseElapsed(EventDispatcherObject* self, MethodEnv* env)
{
    return static_cast<uint32_t>(clockNow(env)) - atomToUint32(field(env, self, "m_nCourseStartTime"));
}

bool qxActionHandler_ZQPresent_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom zq = field(env, self, "m_oZQComm");
    return atomIsObject(zq) && flag(env, zq, "ZQPresent");
}

int32_t qxActionHandler_ViewCount_get(EventDispatcherObject* self, MethodEnv* env)
{
    return atomToInt32(field(env, self, "m_nLastViewCount"));
}

Atom qxActionHandler_GetScoreObject(EventDispatcherObject* self, MethodEnv* env)
{
    return field(env, self, "m_oScore");
}

bool qxActionHandler_SlideBankSlideIncluded(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom scenes = field(env, self, "m_arrScenes");
    uint32_t count = atomIsObject(scenes) ? lengthOf(env, scenes) : 0;
    for (uint32_t i = 0; i < count; ++i)
        if (atomToBoolean(callMethod(env, itemOf(env, scenes, i), "SlideBankSlideIncluded", { A(id) })))
            return true;
    return false;
}

void qxActionHandler_OnSlideInComplete(EventDispatcherObject* self, String*, MethodEnv* env)
{
    Atom loader = field(env, self, "m_oAssetLoader");
    if (atomIsObject(loader))
        callMethod(env, loader, "QueueSlides");
}

namespace {

bool rightButton(MethodEnv* env, EventDispatcherObject* self, const char* operation)
{
    Atom window = handlerCurrentWindow(env, self);
    if (!atomIsObject(window) || flag(env, window, "WaitingLoad"))
        return false;
    Atom slide = getProperty(env, window, "CurrentSlide");
    return atomIsObject(slide) && atomToBoolean(callMethod(env, slide, operation));
}

} // namespace

bool qxActionHandler_TriggerRightMouseDown(EventDispatcherObject* self, MethodEnv* env)
{
    return rightButton(env, self, "TriggerRightMouseDown");
}
bool qxActionHandler_TriggerRightMouseUp(EventDispatcherObject* self, MethodEnv* env)
{
    return rightButton(env, self, "TriggerRightMouseUp");
}

void qxActionHandler_DeleteSlide(EventDispatcherObject* self, String* ref, MethodEnv* env)
{
    Atom found = callMethod(env, self_(self), "GetObjectByReference", { A(ref), trueAtom });
    if (isSlide(env, found))
        callMethod(env, found, "Destroy");
}

// A slide made at run time in a scene from the slide's XML text; its id, or the empty text when the
// reference names no scene.
String* qxActionHandler_CreateNewSlide(EventDispatcherObject* self, String* sceneRef, String* xml, MethodEnv* env)
{
    Atom scene = callMethod(env, self_(self), "GetObjectByReference", { A(sceneRef), trueAtom });
    if (!isInstanceOf(env, scene, classFor(TriggerRole::Scene)))
        return newText(env, "");
    Atom parsed = constructClass(env, objectOf<ClassClosure>(definition(env, "", "XML")), { A(xml) });
    Atom data = construct(env, ClassNumber::qdSlide, { parsed });
    return textOrNull(env, callMethod(env, scene, "CreateNewSlide", { data }));
}

void qxActionHandler_ShowPlayerFrame(EventDispatcherObject* self, bool show, MethodEnv* env)
{
    frameCall(env, self, "ShowPlayerFrame", { A(show) });
}

} // namespace mvmplus::courseplayer::compiled
