// The course controller's set-up from the course data (scenes, which register themselves and their
// slide draws, spanning videos, audio playlists, quizzes, scoring, timers, player variables, path
// libraries, vector fonts) and the course's start and completion.

#include "courseplayer/triggers/handler/HandlerSupport.h"
#include "generated/courseplayer/triggers/Ids/qxEventController.h"
#include "generated/courseplayer/triggers/Ids/qxPlayerVars.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "generated/courseplayer/triggers/Ids/qxTimer.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include <string>
#include <utility>

#include <string>
#include <utility>

namespace mvmplus::courseplayer::compiled {

using namespace handler;

void qxActionHandler_InitData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom content = contentOf(env, self);
    setField(env, self, "m_bDebugMode", A(atomToBoolean(member(env, content, "debugmode"))));
    // Each scene registers itself, and its slide draws themselves, as they are made.
    Atom scenes = member(env, content, "scenes");
    for (uint32_t i = 0; !isNothing(scenes) && i < lengthOf(env, scenes); ++i)
        construct(env, classFor(TriggerRole::Scene), { self_(self), itemOf(env, scenes, i) });
    Atom spanning = member(env, content, "spanningvideos");
    if (!isNothing(spanning))
        setField(env, self, "m_oSpanningVideos",
            construct(env, classFor(TriggerRole::SpanningVideos), { self_(self), spanning }));
    Atom playlists = member(env, content, "audioplaylists");
    if (!isNothing(playlists))
        setField(env, self, "m_oAudioPlaylistsManager",
            construct(env, classFor(TriggerRole::AudioPlaylistsManager), { self_(self), playlists }));
    callMethod(env, self_(self), "CreateQuizzes", { memberOrNull(env, content, "quizzes") });
    callMethod(env, self_(self), "CreateScoreObject", { memberOrNull(env, content, "scoring") });

    // The entry slide; a course viewed from its remote folder preloads the slides' assets from it.
    Atom entry = member(env, content, "entrypoint");
    Atom entryId = isNothing(entry) ? textAtom(env, "") : entry;
    auto entrySlide = [&] {
        return callMethod(env, self_(self), "GetSlideById",
            { entryId, construct(env, ClassNumber::qxScopeInfo, { self_(self) }), trueAtom });
    };
    Atom loads = getProperty(env, courseClass(env, ClassNumber::qxUtils)->toAtom(), "LoadManager");
    if (!atomIsObject(entrySlide())) {
        trace(env, u"ERROR: The player entrypoint is invalid: " + textOf(env, entryId));
    } else if (atomIsObject(loads) && !flag(env, loads, "LocalViewing")) {
        trace(env, u"VIEW Remote");
        setField(env, self, "m_oAssetLoader",
            construct(env, classFor(TriggerRole::AssetLoader),
                { self_(self), memberOrNull(env, content, "slidemap"), getProperty(env, entrySlide(), "AbsoluteId") }));
    } else {
        trace(env, u"VIEW Local");
    }
    callMethod(env, self_(self), "CreateTimers");
}

// The course's quizzes in data order, each under its id and numbered by its place; aggregates link
// their member quizzes only once every quiz exists.
void qxActionHandler_CreateQuizzes(EventDispatcherObject* self, Atom quizzes, MethodEnv* env)
{
    if (isNothing(quizzes))
        return;
    Atom made = field(env, self, "m_arrQuizzes");
    Atom byId = field(env, self, "m_listQuizzes");
    uint32_t count = lengthOf(env, quizzes);
    for (uint32_t i = 0; i < count; ++i) {
        Atom quiz = construct(env, classFor(TriggerRole::Quiz), { self_(self), self_(self), itemOf(env, quizzes, i) });
        setProperty(env, quiz, "Index", Ai(env, static_cast<int32_t>(lengthOf(env, made))));
        push(env, made, quiz);
        setPublicMember(env, byId, newText(env, textField(env, quiz, "Id")), quiz);
    }
    for (uint32_t i = 0; i < lengthOf(env, made); ++i)
        callMethod(env, itemOf(env, made, i), "LinkQuizzes");
}

void qxActionHandler_CreateScoreObject(EventDispatcherObject* self, Atom data, MethodEnv* env)
{
    if (!isNothing(data))
        setField(
            env, self, "m_oScore", construct(env, classFor(TriggerRole::Scoring), { self_(self), self_(self), data }));
}

// One course timer per timer of the course data, in data order, each with a trigger table of its
// timer-complete events.
void qxActionHandler_CreateTimers(EventDispatcherObject* self, MethodEnv* env)
{
    Atom timers = member(env, contentOf(env, self), "timers");
    if (isNothing(timers) || lengthOf(env, timers) == 0)
        return;
    Atom made = newArray(env);
    uint32_t count = lengthOf(env, timers);
    for (uint32_t i = 0; i < count; ++i) {
        Atom data = itemOf(env, timers, i);
        Atom timer = construct(env, ClassNumber::qxTimer, { self_(self), self_(self), data });
        Atom events = newArray(env);
        Atom given = member(env, data, "events");
        uint32_t eventCount = isNothing(given) ? 0 : lengthOf(env, given);
        for (uint32_t e = 0; e < eventCount; ++e)
            push(env, events, itemOf(env, given, e));
        setProperty(env, timer, "EventController",
            construct(env, ClassNumber::qxEventController, { field(env, self, "m_oActionRouter"), timer, events }));
        push(env, made, timer);
    }
    setField(env, self, "m_arrTimers", made);
}

void qxActionHandler_InitPlayerVars(EventDispatcherObject* self, MethodEnv* env)
{
    if (!isNothing(field(env, self, "m_oPlayerVars")))
        return;
    Atom data = member(env, contentOf(env, self), "playervars");
    if (!isNothing(data))
        setField(env, self, "m_oPlayerVars", construct(env, ClassNumber::qxPlayerVars, { self_(self), data }));
}

// The course's vector fonts load through a font manager, which answers with NotifyFontsLoaded (also
// when the fonts could not be read: the course goes on without them).
void qxActionHandler_LoadVectorFonts(EventDispatcherObject* self, MethodEnv* env)
{
    Atom file = member(env, contentOf(env, self), "lumenfonts");
    setField(env, self, "m_oFontManager",
        construct(env, classFor(TriggerRole::FontManager), { self_(self), isNothing(file) ? nullStringAtom : file }));
}

Atom qxActionHandler_GetFontById(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom manager = field(env, self, "m_oFontManager");
    if (isNothing(manager))
        return nullObjectAtom;
    return callMethod(env, manager, "GetFontById", { A(id) });
}

void qxActionHandler_NotifyFontsLoaded(EventDispatcherObject* self, bool ok, MethodEnv* env)
{
    dispatchPlain(env, self, ok ? "qx_fonts_loaded" : "qx_fonts_load_error");
}

void qxActionHandler_CourseStarted(EventDispatcherObject* self, bool resumed, MethodEnv* env)
{
    setField(env, self, "m_bPlayerStarted", trueAtom);
    setField(
        env, self, "m_nCourseStartTime", callMethod(env, courseClass(env, ClassNumber::qxUtils)->toAtom(), "GetTime"));
    Atom tinCan = field(env, self, "m_oTinCan");
    if (flag(env, self_(self), "m_bTinCanEnabled") && atomIsObject(tinCan))
        callMethod(env, tinCan, "NotifyCourseStarted", { A(resumed) });
}

// With xAPI the results go once, when the course first becomes complete; without, on every call.
void qxActionHandler_CheckCourseComplete(EventDispatcherObject* self, MethodEnv* env)
{
    Atom score = field(env, self, "m_oScore");
    if (!atomIsObject(score) || !atomToBoolean(callMethod(env, score, "IsCourseComplete")))
        return;
    bool before = flag(env, self_(self), "m_bCourseComplete");
    setField(env, self, "m_bCourseComplete", trueAtom);
    if (flag(env, self_(self), "m_bTinCanEnabled")) {
        if (!before)
            callMethod(env, self_(self), "PostTinCanResults");
    } else {
        callMethod(env, self_(self), "PostZQResults");
    }
}

bool qxActionHandler_CourseComplete_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self_(self), "m_bCourseComplete");
}
void qxActionHandler_CourseComplete_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    setField(env, self, "m_bCourseComplete", A(value));
}

Atom qxActionHandler_GetQuiz(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom found = callMethod(env, self_(self), "GetObjectByReference", { A(id), trueAtom });
    return atomIsObject(found) && textOf(env, optionalMember(env, found, "ObjectType")).ends_with(u"/quiz")
        ? found
        : nullObjectAtom;
}

// The course's path libraries by their ids (a later library of an id replaces an earlier one).
void qxActionHandler_CreatePathLibraries(EventDispatcherObject* self, MethodEnv* env)
{
    Atom libraries = newPlainObject(env);
    setField(env, self, "m_listPathLibs", libraries);
    Atom datas = member(env, contentOf(env, self), "pathlibs");
    uint32_t count = isNothing(datas) ? 0 : lengthOf(env, datas);
    for (uint32_t i = 0; i < count; ++i) {
        Atom library = construct(env, classFor(TriggerRole::PathLib), { itemOf(env, datas, i) });
        setPublicMember(env, libraries, newText(env, textField(env, library, "Id")), library);
    }
}

String* qxActionHandler_GetPath(EventDispatcherObject* self, String* id, int32_t index, MethodEnv* env)
{
    Atom library = keyed(env, field(env, self, "m_listPathLibs"), id);
    if (!atomIsObject(library))
        return newText(env, "");
    return textOrNull(env, callMethod(env, library, "GetPath", { Ai(env, index) }));
}
String* qxActionHandler_AdjustPath(EventDispatcherObject*, String* path, MethodEnv*) { return path; }
Atom qxActionHandler_TinCan_get(EventDispatcherObject* self, MethodEnv* env) { return field(env, self, "m_oTinCan"); }
bool qxActionHandler_DisplayCaptions_get(EventDispatcherObject* self, MethodEnv* env)
{
    return flag(env, self_(self), "m_bDisplayCaptions");
}

} // namespace mvmplus::courseplayer::compiled
