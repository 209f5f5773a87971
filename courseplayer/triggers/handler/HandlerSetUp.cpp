// The course controller's set-up from the course data (scenes, which register themselves and their
// slide draws, spanning videos, audio playlists, quizzes, scoring, timers, player variables, path
// libraries, vector fonts) and the course's start and completion.

#include "courseplayer/triggers/handler/HandlerSupport.h"
#include "generated/courseplayer/model/Ids/qdTimer.h"
#include "generated/courseplayer/model/Slots/qdTimer.h"
#include "generated/courseplayer/triggers/Ids/qxEventController.h"
#include "generated/courseplayer/triggers/Ids/qxPlayerVars.h"
#include "generated/courseplayer/triggers/Ids/qxTimer.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using namespace handler;

// Builds the controller's working objects from the course data's root record, keeps them in the
// controller's slots, and later records the course's start and completion. Scenes are made first,
// because the entry slide is looked up by id further down the same set-up, and timers are made
// last. Absent spanning videos, playlists, quizzes, scoring or timers simply skip their step. The
// score object made here is the one the completion check asks. Player variables, path libraries
// and fonts have entry points of their own, which the main set-up does not call.
void qxActionHandler_InitData(EventDispatcherObject* self, MethodEnv* env)
{
    using Content = qdContentInstanceSlots;
    // A record without this field reads as undefined, which converts to false, so debug mode is
    // off unless the data turns it on.
    handlerFields(env, self)->m_bDebugMode = atomToBoolean(contentField(env, self, TAPESTRY_SLOT(Content, debugmode)));
    // Each scene registers itself, and its slide draws themselves, as they are made.
    Atom scenes = contentField(env, self, TAPESTRY_SLOT(Content, scenes));
    // The new scene is not kept here, so finding it later depends on its own registration. The
    // absence test comes first, so the length of a missing list is never asked for.
    for (uint32_t i = 0; !isNothing(scenes) && i < lengthOf(env, scenes); ++i)
        construct(env, classFor(TriggerRole::Scene), { self_(self), itemOf(env, scenes, i) });
    Atom spanning = contentField(env, self, TAPESTRY_SLOT(Content, spanningvideos));
    // Object slots are written through store, which takes the owning controller as well as the
    // slot's address, while plain flags and numbers are assigned directly. Keep to that split when
    // adding a slot.
    if (!isNothing(spanning))
        store(self, &handlerFields(env, self)->m_oSpanningVideos,
            construct(env, classFor(TriggerRole::SpanningVideos), { self_(self), spanning }));
    Atom playlists = contentField(env, self, TAPESTRY_SLOT(Content, audioplaylists));
    if (!isNothing(playlists))
        store(self, &handlerFields(env, self)->m_oAudioPlaylistsManager,
            construct(env, classFor(TriggerRole::AudioPlaylistsManager), { self_(self), playlists }));
    // Called even when the data has no quizzes: the absent field arrives as null and the method
    // returns at once.
    call(env, Member::qxActionHandler_CreateQuizzes, self_(self),
        orNull(contentField(env, self, TAPESTRY_SLOT(Content, quizzes))));
    call(env, Member::qxActionHandler_CreateScoreObject, self_(self),
        orNull(contentField(env, self, TAPESTRY_SLOT(Content, scoring))));

    // The entry slide; a course viewed from its remote folder preloads the slides' assets from it.
    Atom entry = contentField(env, self, TAPESTRY_SLOT(Content, entrypoint));
    // A missing entry point becomes the empty id, so both the lookup and the error message have a
    // text to work with.
    Atom entryId = isNothing(entry) ? textAtom(env, "") : entry;
    // Every call repeats the lookup with a fresh scope object. It runs once to test the entry
    // point and, for remote viewing, a second time to read the slide's absolute id.
    auto entrySlide = [&] {
        return call(env, Member::qxActionHandler_GetSlideById, self_(self), entryId,
            construct(env, Type::qxScopeInfo, self_(self)), trueAtom);
    };
    // The load manager hangs on the utility class, not on this controller, and may be missing. A
    // missing one counts as local viewing, so no asset loader is made then.
    Atom loads = statics<qxUtilsClassSlots>(env)->LoadManager;
    if (!atomIsObject(entrySlide())) {
        // A bad entry point is only reported. Set-up goes on to the timers, but without an asset
        // loader.
        trace(env, u"ERROR: The player entrypoint is invalid: " + textOf(env, entryId));
    } else if (atomIsObject(loads) && !atomToBoolean(getAbove(env, loads, "LocalViewing"))) {
        trace(env, u"VIEW Remote");
        Atom slideMap = orNull(contentField(env, self, TAPESTRY_SLOT(Content, slidemap)));
        // The loader gets the absolute id read from the slide that was found, not the entry text
        // of the data. A missing slide map reaches it as null.
        store(self, &handlerFields(env, self)->m_oAssetLoader,
            construct(env, classFor(TriggerRole::AssetLoader),
                { self_(self), slideMap, get(env, Member::qxIObject_AbsoluteId, entrySlide()) }));
    } else {
        trace(env, u"VIEW Local");
    }
    call(env, Member::qxActionHandler_CreateTimers, self_(self));
}

// The course's quizzes in data order, each under its id and numbered by its place; aggregates link
// their member quizzes only once every quiz exists.
void qxActionHandler_CreateQuizzes(EventDispatcherObject* self, Atom quizzes, MethodEnv* env)
{
    if (isNothing(quizzes))
        return;
    // Both collections belong to the controller and are filled in place; this method does not
    // create them, so they must exist before it runs.
    Atom made = A(handlerFields(env, self)->m_arrQuizzes);
    Atom byId = handlerFields(env, self)->m_listQuizzes;
    uint32_t count = lengthOf(env, quizzes);
    for (uint32_t i = 0; i < count; ++i) {
        Atom quiz = construct(env, classFor(TriggerRole::Quiz), { self_(self), self_(self), itemOf(env, quizzes, i) });
        // The index is the array's length before the push, so the first quiz of an empty array
        // gets 0 and the third gets 2. Setting it after the push would number them from 1.
        setAbove(env, quiz, "Index", Ai(env, static_cast<int32_t>(lengthOf(env, made))));
        push(env, made, quiz);
        Atom id = get(env, Member::qxIObject_Id, quiz);
        // A quiz without an id goes under the empty text. When two quizzes share an id, the later
        // one takes the key, but both stay in the array.
        setDynamicProperty(env, byId, newText(env, isNothing(id) ? std::u16string() : textOf(env, id)), quiz);
    }
    for (uint32_t i = 0; i < lengthOf(env, made); ++i)
        callAbove(env, itemOf(env, made, i), "LinkQuizzes");
}

// Without scoring data the score slot keeps its value. While it holds no object,
// CheckCourseComplete returns early and the course is never marked complete there.
void qxActionHandler_CreateScoreObject(EventDispatcherObject* self, Atom data, MethodEnv* env)
{
    if (!isNothing(data))
        store(self, &handlerFields(env, self)->m_oScore,
            construct(env, classFor(TriggerRole::Scoring), { self_(self), self_(self), data }));
}

// One course timer per timer of the course data, in data order, each with a trigger table of its
// timer-complete events.
void qxActionHandler_CreateTimers(EventDispatcherObject* self, MethodEnv* env)
{
    Atom timers = contentField(env, self, TAPESTRY_SLOT(qdContentInstanceSlots, timers));
    // With no timers the slot is left as it was, not set to an empty array, so readers cannot
    // count on finding an array in it.
    if (isNothing(timers) || lengthOf(env, timers) == 0)
        return;
    // The list is gathered locally and stored after the loop, so the controller's slot never shows
    // a half-filled list while timers are being made.
    Atom made = newArray(env);
    uint32_t count = lengthOf(env, timers);
    for (uint32_t i = 0; i < count; ++i) {
        Atom data = itemOf(env, timers, i);
        // The timer has to exist before its event controller, which takes it as an argument and is
        // then set on it.
        Atom timer = construct(env, Type::qxTimer, self_(self), self_(self), data);
        // The events are copied into a new array, so the trigger table does not share the data's
        // own list. A timer without events still gets an event controller, with an empty table.
        Atom events = newArray(env);
        Atom given = fieldIfAny(env, data, TAPESTRY_SLOT(qdTimerInstanceSlots, events));
        uint32_t eventCount = isNothing(given) ? 0 : lengthOf(env, given);
        for (uint32_t e = 0; e < eventCount; ++e)
            push(env, events, itemOf(env, given, e));
        set(env, Member::qxIObject_EventController, timer,
            construct(env, Type::qxEventController, handlerFields(env, self)->m_oActionRouter, timer, events));
        push(env, made, timer);
    }
    store(self, &handlerFields(env, self)->m_arrTimers, made);
}

// Makes the player variables at most once: an existing object is kept, so a repeated call does not
// reset them. Without data the slot stays empty and a later call tries again.
void qxActionHandler_InitPlayerVars(EventDispatcherObject* self, MethodEnv* env)
{
    if (!isNothing(handlerFields(env, self)->m_oPlayerVars))
        return;
    Atom data = contentField(env, self, TAPESTRY_SLOT(qdContentInstanceSlots, playervars));
    if (!isNothing(data))
        store(self, &handlerFields(env, self)->m_oPlayerVars, construct(env, Type::qxPlayerVars, self_(self), data));
}

// The course's vector fonts load through a font manager, which answers with NotifyFontsLoaded (also
// when the fonts could not be read: the course goes on without them).
void qxActionHandler_LoadVectorFonts(EventDispatcherObject* self, MethodEnv* env)
{
    Atom file = contentField(env, self, TAPESTRY_SLOT(qdContentInstanceSlots, lumenfonts));
    store(self, &handlerFields(env, self)->m_oFontManager,
        construct(env, classFor(TriggerRole::FontManager), { self_(self), isNothing(file) ? nullStringAtom : file }));
}

// Gives null until LoadVectorFonts has stored a manager; from then on the manager's answer is
// passed through as it is.
Atom qxActionHandler_GetFontById(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom manager = handlerFields(env, self)->m_oFontManager;
    if (isNothing(manager))
        return nullObjectAtom;
    return callAbove(env, manager, "GetFontById", { A(id) });
}

// Turns the manager's answer into a plain event. Success and failure have different names, so
// whoever waits for loading to end must listen for both.
void qxActionHandler_NotifyFontsLoaded(EventDispatcherObject* self, bool ok, MethodEnv* env)
{
    dispatchPlain(env, self, ok ? "qx_fonts_loaded" : "qx_fonts_load_error");
}

void qxActionHandler_CourseStarted(EventDispatcherObject* self, bool resumed, MethodEnv* env)
{
    handlerFields(env, self)->m_bPlayerStarted = true;
    // The time passes through a signed value into an unsigned slot, so one with the top bit set
    // stays a large positive number: -1 would be stored as 4294967295.
    handlerFields(env, self)->m_nCourseStartTime
        = static_cast<uint32_t>(atomToInt32(callStatic(env, Member::qxUtils_static_GetTime)));
    Atom tinCan = handlerFields(env, self)->m_oTinCan;
    // The start flag and time are already set when the xAPI object is told. It needs both the
    // enabling flag and an actual object.
    if (handlerFields(env, self)->m_bTinCanEnabled && atomIsObject(tinCan))
        callAbove(env, tinCan, "NotifyCourseStarted", { A(resumed) });
}

// With xAPI the results go once, when the course first becomes complete; without, on every call.
void qxActionHandler_CheckCourseComplete(EventDispatcherObject* self, MethodEnv* env)
{
    Atom score = handlerFields(env, self)->m_oScore;
    if (!atomIsObject(score) || !atomToBoolean(callAbove(env, score, "IsCourseComplete")))
        return;
    // The old state must be read before the flag is set; read afterwards it would always be true
    // and the xAPI results would never go.
    bool before = handlerFields(env, self)->m_bCourseComplete;
    handlerFields(env, self)->m_bCourseComplete = true;
    if (handlerFields(env, self)->m_bTinCanEnabled) {
        if (!before)
            call(env, Member::qxActionHandler_PostTinCanResults, self_(self));
    } else {
        call(env, Member::qxActionHandler_PostZQResults, self_(self));
    }
}

bool qxActionHandler_CourseComplete_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_bCourseComplete;
}
// Setting the flag also steers CheckCourseComplete: with xAPI, true beforehand keeps the results
// from being posted there, and false lets them go once more.
void qxActionHandler_CourseComplete_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    handlerFields(env, self)->m_bCourseComplete = value;
}

// The reference may resolve to an object of another kind, so the type text is tested as well. It
// must end in "/quiz", slash included; anything else gives null.
Atom qxActionHandler_GetQuiz(EventDispatcherObject* self, String* id, MethodEnv* env)
{
    Atom found = call(env, Member::qxIObject_GetObjectByReference, self_(self), A(id), trueAtom);
    return atomIsObject(found) && textOf(env, getIfAny(env, Member::qxIObject_ObjectType, found)).ends_with(u"/quiz")
        ? found
        : nullObjectAtom;
}

// The course's path libraries by their ids (a later library of an id replaces an earlier one).
void qxActionHandler_CreatePathLibraries(EventDispatcherObject* self, MethodEnv* env)
{
    // A fresh map replaces the old one before it is filled, so a repeated call drops earlier
    // libraries instead of adding to them.
    Atom libraries = newPlainObject(env);
    store(self, &handlerFields(env, self)->m_listPathLibs, libraries);
    Atom datas = contentField(env, self, TAPESTRY_SLOT(qdContentInstanceSlots, pathlibs));
    uint32_t count = isNothing(datas) ? 0 : lengthOf(env, datas);
    for (uint32_t i = 0; i < count; ++i) {
        Atom library = construct(env, classFor(TriggerRole::PathLib), { itemOf(env, datas, i) });
        Atom id = getAbove(env, library, "Id");
        setDynamicProperty(env, libraries, newText(env, isNothing(id) ? std::u16string() : textOf(env, id)), library);
    }
}

// An unknown library gives the empty text, not null. A null id is looked up under the text "null",
// as keyed does for any map.
String* qxActionHandler_GetPath(EventDispatcherObject* self, String* id, int32_t index, MethodEnv* env)
{
    Atom library = keyed(env, handlerFields(env, self)->m_listPathLibs, id);
    if (!atomIsObject(library))
        return newText(env, "");
    return textOrNull(env, callAbove(env, library, "GetPath", { Ai(env, index) }));
}
String* qxActionHandler_AdjustPath(EventDispatcherObject*, String* path, MethodEnv*) { return path; }
Atom qxActionHandler_TinCan_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_oTinCan;
}
bool qxActionHandler_DisplayCaptions_get(EventDispatcherObject* self, MethodEnv* env)
{
    return handlerFields(env, self)->m_bDisplayCaptions;
}

} // namespace mvmplus::courseplayer::compiled
