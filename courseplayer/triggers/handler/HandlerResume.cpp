// The course controller's resume data: the course's resume text written and read back.

#include "courseplayer/triggers/ResumeText.h"
#include "courseplayer/triggers/handler/HandlerSupport.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include <string>
#include <utility>

#include <string>
#include <utility>

namespace mvmplus::courseplayer::compiled {

using namespace handler;

namespace {

// The two-digit number of the viewed-slides and action-links chunks holds 0 to 4095.
constexpr int32_t kTwoDigitLimit = 64 * 64;

Atom itemsOf(MethodEnv* env, EventDispatcherObject* self, const char* name)
{
    Atom items = optionalMember(env, self_(self), name);
    return atomIsObject(items) ? items : nullObjectAtom;
}
uint32_t countOf(MethodEnv* env, Atom items) { return atomIsObject(items) ? lengthOf(env, items) : 0; }
Atom variableManagerOf(MethodEnv* env, EventDispatcherObject* self)
{
    Atom manager = optionalMember(env, self_(self), "m_oVariableManager");
    return atomIsObject(manager) ? manager : nullObjectAtom;
}
std::u16string resumeTextOf(MethodEnv* env, Atom object)
{
    Atom text = callMethod(env, object, "GetResumeData");
    return isNothing(text) ? std::u16string() : textOf(env, text);
}
// A number from the front of a text, in its own chunk.
int32_t chunkNumber(Chunk& chunk, std::u16string& rest)
{
    chunk = readChunk(rest);
    rest = chunk.remainder;
    return unsignedValue(chunk.data);
}
// The data of the next chunk of the text, the text moving past it.
std::u16string nextChunk(std::u16string& rest)
{
    Chunk chunk = readChunk(rest);
    rest = chunk.remainder;
    return chunk.data;
}
// The two-digit numbers of a chunk's data (a last odd character reads as one digit).
std::vector<int32_t> twoDigitNumbers(std::u16string_view data)
{
    std::vector<int32_t> numbers;
    for (size_t at = 0; at < data.size(); at += 2)
        numbers.push_back(unsignedValue(data.substr(at, 2)));
    return numbers;
}

} // namespace

void qxActionHandler_SetLMSResumeData(EventDispatcherObject* self, String* data, MethodEnv* env)
{
    setField(env, self, "m_strResumeData", data ? A(data) : textAtom(env, ""));
    if (data && data->length() > 0)
        setField(env, self, "m_bHasResumeData", trueAtom);
}

bool qxActionHandler_ValidateResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom stored = field(env, self, "m_strResumeData");
    Atom store = field(env, self, "m_oLocalStorage");
    if (flag(env, self_(self), "m_bResumeLumen") && atomIsObject(store))
        stored = callMethod(env, store, "GetValue", { textAtom(env, "resume") });
    if (isNothing(stored))
        return false;
    std::u16string text = textOf(env, stored);
    if (text.empty())
        return false;
    Chunk first = readChunk(text);
    int32_t expected = unsignedValue(first.data);
    auto received = static_cast<int64_t>(first.remainder.size());
    if (expected == received)
        return true;
    trace(env,
        u"ERROR: Resume data is corrupted.  The course may have exceeded the LMS suspend data limit. Expected: "
            + numberText(env, expected) + u", Received: " + numberText(env, static_cast<double>(received)));
    trace(env, u"DATA: " + textOf(env, field(env, self, "m_strResumeData")));
    return false;
}

void qxActionHandler_ClearResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom store = field(env, self, "m_oLocalStorage");
    if (!atomIsObject(store))
        return;
    callMethod(env, store, "SetValue", { textAtom(env, "resume"), textAtom(env, "") });
    callMethod(env, store, "Save");
}

void qxActionHandler_ResumePlayer(EventDispatcherObject* self, bool resume, MethodEnv* env)
{
    callMethod(env, self_(self), "CourseStarted", { A(resume) });
    setField(env, self, "m_bDisplayPlayer", trueAtom);
    if (resume) {
        Atom store = field(env, self, "m_oLocalStorage");
        if (flag(env, self_(self), "m_bResumeLumen") && atomIsObject(store)) {
            Atom stored = callMethod(env, store, "GetValue", { textAtom(env, "resume") });
            setField(
                env, self, "m_strResumeData", isNothing(stored) ? nullStringAtom : textAtom(env, textOf(env, stored)));
        }
        callMethod(env, self_(self), "RestoreResumeData");
        return;
    }
    Atom manager = windowManagerOf(env, self);
    if (atomIsObject(manager))
        callMethod(env, manager, "CloseAllWindows");
    Atom entry = member(env, contentOf(env, self), "entrypoint");
    callMethod(env, self_(self), "GotoAndPlaySlide",
        { isNothing(entry) ? textAtom(env, "") : entry, textAtom(env, "_frame"), nullObjectAtom, falseAtom, falseAtom,
            falseAtom, falseAtom, falseAtom });
}

void qxActionHandler_ResetStory(EventDispatcherObject* self, String* slideId, MethodEnv* env)
{
    Atom variables = variableManagerOf(env, self);
    if (atomIsObject(variables))
        callMethod(env, variables, "ResetVariables");
    Atom scenes = itemsOf(env, self, "m_arrScenes");
    for (uint32_t i = 0; i < countOf(env, scenes); ++i)
        callMethod(env, itemOf(env, scenes, i), "ResetScene");
    Atom quizzes = itemsOf(env, self, "m_arrQuizzes");
    for (uint32_t i = 0; i < countOf(env, quizzes); ++i)
        callMethod(env, itemOf(env, quizzes, i), "Reset", { trueAtom });
    Atom score = field(env, self, "m_oScore");
    if (atomIsObject(score))
        callMethod(env, score, "ResetScore");
    setField(env, self, "m_strResumeData", textAtom(env, ""));
    callMethod(env, self_(self), "GotoAndPlaySlide",
        { A(slideId), textAtom(env, "_frame"), nullObjectAtom, falseAtom, falseAtom, falseAtom, falseAtom, falseAtom });
}

// "i" followed by the running count of slides made under a scene.
String* qxActionHandler_GetNextGlobalSlideIndex(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    int32_t next = atomToInt32(field(env, self, "m_nGlobalIndex")) + 1;
    setField(env, self, "m_nGlobalIndex", Ai(env, next));
    String* key = newText(env, u"i" + numberText(env, next));
    setPublicMember(env, field(env, self, "m_listGlobalSlideRef"), key, slide);
    return key;
}

void qxActionHandler_UpdateGlobalIndex(EventDispatcherObject* self, String* key, Atom slide, MethodEnv* env)
{
    setPublicMember(env, field(env, self, "m_listGlobalSlideRef"), key ? key : newText(env, "null"), slide);
}

bool qxActionHandler_GetViewed(EventDispatcherObject* self, String* key, MethodEnv* env)
{
    return !isNothing(keyed(env, field(env, self, "m_listViewTotalSlides"), key));
}

void qxActionHandler_UpdateResumeScenes(EventDispatcherObject* self, Atom scenes, MethodEnv* env)
{
    if (!atomIsObject(scenes))
        return;
    Atom cached = field(env, self, "m_arrSceneResumeData");
    for (Atom key : keysOf(env, scenes)) {
        Atom scene = getPublicMember(env, scenes, atomToString(env->core(), key));
        if (!atomIsObject(scene))
            continue;
        setPublicMember(env, cached, newText(env, numberText(env, toNumber(getProperty(env, scene, "Index")))),
            textAtom(env, createChunk(resumeTextOf(env, scene))));
    }
}

void qxActionHandler_UpdateResumeData(EventDispatcherObject* self, Atom scene, MethodEnv* env)
{
    Atom cached = field(env, self, "m_arrSceneResumeData");
    if (atomIsObject(scene))
        setPublicMember(env, cached, newText(env, numberText(env, toNumber(getProperty(env, scene, "Index")))),
            textAtom(env, createChunk(resumeTextOf(env, scene))));
    if (!atomIsObject(qxActionHandler_CurrentSlide_get(self, env))) {
        Atom window = handlerCurrentWindow(env, self);
        if (atomIsObject(window))
            callMethod(env, window, "StoreResumeOnSlideSet");
        return;
    }

    // The viewed slides by the numbers of their keys; a number past two digits has no place.
    std::u16string viewed;
    for (Atom key : keysOf(env, field(env, self, "m_listViewTotalSlides"))) {
        std::u16string name = textOf(env, key);
        double number = name.size() > 1 ? parseFloatOf(env, newText(env, name.substr(1))) : -1;
        if (!(number >= 0 && number < kTwoDigitLimit) || number != static_cast<int32_t>(number)) {
            trace(env, u"WARNING: The viewed slide '" + name + u"' cannot be kept in the resume data");
            continue;
        }
        viewed += unsignedDigits(static_cast<int32_t>(number), 2);
    }
    std::u16string text = createChunk(viewed);
    Atom manager = windowManagerOf(env, self);
    text += createChunk(atomIsObject(manager) ? resumeTextOf(env, manager) : std::u16string());
    Atom variables = variableManagerOf(env, self);
    if (atomIsObject(variables))
        text += atomToBoolean(callMethod(env, variables, "StoreResume")) ? createChunk(resumeTextOf(env, variables))
                                                                         : u"0";
    for (uint32_t i = 0; i < countOf(env, cached); ++i)
        text += textOf(env, itemOf(env, cached, i));
    for (const char* list : { "m_arrQuizzes", "m_arrTimers" }) {
        Atom items = itemsOf(env, self, list);
        for (uint32_t i = 0; i < countOf(env, items); ++i)
            text += createChunk(resumeTextOf(env, itemOf(env, items, i)));
    }
    std::u16string links;
    Atom viewedLinks = field(env, self, "m_listViewedActionLinks");
    if (atomIsObject(viewedLinks)) {
        for (Atom key : keysOf(env, viewedLinks)) {
            double index = toNumber(getPublicMember(env, viewedLinks, atomToString(env->core(), key)));
            if (!(index >= 0 && index < kTwoDigitLimit) || index != static_cast<int32_t>(index)) {
                trace(env,
                    u"WARNING: The viewed action link '" + textOf(env, key) + u"' cannot be kept in the resume data");
                continue;
            }
            links += unsignedDigits(static_cast<int32_t>(index), 2);
        }
    }
    text += createChunk(links);
    text = createChunk(unsignedDigits(static_cast<int32_t>(text.size()))) + text;
    setField(env, self, "m_strResumeData", textAtom(env, text));
    callMethod(env, self_(self), "SaveResumeData");
}

void qxActionHandler_SaveResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom text = field(env, self, "m_strResumeData");
    Atom client = field(env, self, "m_oTinCan");
    Atom store = field(env, self, "m_oLocalStorage");
    if (flag(env, self_(self), "m_bResumeLMS")) {
        if (atomIsObject(client))
            callMethod(env, client, "UpdateResumeData", { text });
    } else if (flag(env, self_(self), "m_bResumeLumen") && atomIsObject(store)) {
        callMethod(env, store, "SetValue", { textAtom(env, "resume"), text });
        callMethod(env, store, "Save");
    }
}

Atom qxActionHandler_GetSlideByResumeReference(
    EventDispatcherObject* self, int32_t scene, int32_t slide, MethodEnv* env)
{
    Atom scenes = itemsOf(env, self, "m_arrScenes");
    if (scene < 0 || static_cast<uint32_t>(scene) >= countOf(env, scenes))
        return nullObjectAtom;
    Atom found
        = callMethod(env, itemOf(env, scenes, static_cast<uint32_t>(scene)), "GetSlideByIndex", { Ai(env, slide) });
    return atomIsObject(found) ? found : nullObjectAtom;
}

Atom qxActionHandler_GetDrawSlideByResumeReference(
    EventDispatcherObject* self, int32_t scene, int32_t draw, int32_t slide, MethodEnv* env)
{
    Atom scenes = itemsOf(env, self, "m_arrScenes");
    if (scene < 0 || static_cast<uint32_t>(scene) >= countOf(env, scenes))
        return nullObjectAtom;
    Atom found = callMethod(env, itemOf(env, scenes, static_cast<uint32_t>(scene)), "GetDrawSlideByIndex",
        { Ai(env, draw), Ai(env, slide) });
    return atomIsObject(found) ? found : nullObjectAtom;
}

void qxActionHandler_RestoreResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom stored = field(env, self, "m_strResumeData");
    std::u16string rest = isNothing(stored) ? std::u16string() : textOf(env, stored);
    nextChunk(rest); // the length

    Atom viewed = field(env, self, "m_listViewTotalSlides");
    for (int32_t number : twoDigitNumbers(nextChunk(rest)))
        setPublicMember(env, viewed, newText(env, u"i" + numberText(env, number)), trueAtom);
    std::u16string windows = nextChunk(rest);
    Atom variables = variableManagerOf(env, self);
    if (atomIsObject(variables))
        callMethod(env, variables, "SetResumeData", { textAtom(env, nextChunk(rest)) });
    Atom scenes = itemsOf(env, self, "m_arrScenes");
    Atom cached = field(env, self, "m_arrSceneResumeData");
    for (uint32_t i = 0; i < countOf(env, scenes); ++i) {
        Atom scene = itemOf(env, scenes, i);
        std::u16string data = nextChunk(rest);
        callMethod(env, scene, "SetResumeData", { textAtom(env, data) });
        setPublicMember(env, cached, newText(env, numberText(env, toNumber(getProperty(env, scene, "Index")))),
            textAtom(env, createChunk(data)));
    }
    Atom quizzes = itemsOf(env, self, "m_arrQuizzes");
    for (uint32_t i = 0; i < countOf(env, quizzes); ++i) {
        Atom quiz = itemOf(env, quizzes, i);
        callMethod(env, quiz, "SetResumeData", { textAtom(env, nextChunk(rest)) });
        callMethod(env, quiz, "UpdateOnResume");
    }
    Atom score = field(env, self, "m_oScore");
    if (atomIsObject(score))
        callMethod(env, score, "UpdateStatus", { trueAtom });
    Atom timers = itemsOf(env, self, "m_arrTimers");
    for (uint32_t i = 0; i < countOf(env, timers); ++i)
        callMethod(env, itemOf(env, timers, i), "SetResumeData", { textAtom(env, nextChunk(rest)) });

    // The viewed action links by their place in the course's list; a place past its end names none.
    Atom links = member(env, contentOf(env, self), "actionlinks");
    Atom viewedLinks = field(env, self, "m_listViewedActionLinks");
    for (int32_t index : twoDigitNumbers(nextChunk(rest))) {
        if (static_cast<uint32_t>(index) >= countOf(env, links)) {
            trace(env, u"WARNING: The resume data names no action link at " + numberText(env, index));
            continue;
        }
        Atom id = getProperty(env, itemOf(env, links, static_cast<uint32_t>(index)), "id");
        setPublicMember(env, viewedLinks, newText(env, textOf(env, id)), Ai(env, index));
    }

    Atom manager = windowManagerOf(env, self);
    if (atomIsObject(manager))
        callMethod(env, manager, "CloseAllWindows");
    Atom frame = field(env, self, "m_oFrame");
    if (atomIsObject(frame))
        callMethod(env, frame, "dispatchEvent",
            { constructClass(env, courseClass(env, classFor(TriggerRole::PlayerEvent)),
                { textAtom(env, "qx_resume_player"), nullObjectAtom, trueAtom, falseAtom }) });

    Atom display = member(env, contentOf(env, self), "display");
    Atom defined = member(env, display, "windows");
    while (!windows.empty()) {
        std::u16string record = nextChunk(windows);
        Chunk chunk;
        int32_t number = chunkNumber(chunk, record);
        char16_t type = record.empty() ? u'9' : record[0];
        record = record.empty() ? record : record.substr(1);
        std::u16string windowId = u"_frame";
        bool known = true;
        if (number >= 1) {
            if (static_cast<uint32_t>(number - 1) < countOf(env, defined))
                windowId = textField(env, itemOf(env, defined, static_cast<uint32_t>(number - 1)), "id");
            else
                known = false;
        }
        int32_t slideIndex = chunkNumber(chunk, record);
        int32_t scene = type == u'0' || type == u'1' ? chunkNumber(chunk, record) : 0;
        int32_t draw = type == u'1' ? chunkNumber(chunk, record) : 0;
        std::u16string history = nextChunk(record);
        if (!known) {
            trace(env, u"WARNING: The resume data names no window at " + numberText(env, number));
            continue;
        }
        Atom slide = nullObjectAtom;
        if (type == u'1')
            slide = qxActionHandler_GetDrawSlideByResumeReference(self, scene, draw, slideIndex, env);
        else if (type == u'0')
            slide = qxActionHandler_GetSlideByResumeReference(self, scene, slideIndex, env);
        if (!atomIsObject(slide))
            continue;
        callMethod(env, slide, "RestoreWindowHistory", { textAtom(env, history) });
        callMethod(env, self_(self), "GotoAndPlaySlide",
            { getProperty(env, slide, "AbsoluteId"), textAtom(env, windowId), nullObjectAtom, falseAtom, trueAtom,
                falseAtom, falseAtom, trueAtom });
    }
}

// Nothing opens a shared object: the device store keeps the resume data.
bool qxActionHandler_FlushSharedObject(EventDispatcherObject* self, int32_t, MethodEnv* env)
{
    if (!flag(env, self_(self), "m_bResumeLumen"))
        return true;
    Atom shared = field(env, self, "m_oSharedObject");
    if (!atomIsObject(shared))
        return false;
    MvmCore* core = env->core();
    ExceptionFrame guard(core);
    try {
        std::u16string answer = textOf(env, callMethod(env, shared, "flush"));
        guard.endTryFrame();
        return answer == u"pending" || answer == u"flushed";
    } catch (Exception*) {
        guard.beginCatchFrame();
        return false;
    }
}

} // namespace mvmplus::courseplayer::compiled
