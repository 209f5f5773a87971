// The course controller's resume data: the course's resume text written and read back. The scenes,
// slides and windows, the quizzes and scoring, the xAPI client and the device store belong to the
// rooms above: their members go by their public names.

#include "courseplayer/triggers/ResumeText.h"
#include "courseplayer/triggers/handler/HandlerSupport.h"
#include "generated/api/ApiLibrary/Ids/IEventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/SharedObject.h"
#include "generated/courseplayer/model/Ids/qdActionLink.h"
#include "generated/courseplayer/model/Ids/qdDisplay.h"
#include "generated/courseplayer/model/Ids/qdWindow.h"
#include "generated/courseplayer/model/Slots/qdActionLink.h"
#include "generated/courseplayer/model/Slots/qdDisplay.h"
#include "generated/courseplayer/model/Slots/qdWindow.h"
#include "generated/courseplayer/triggers/Ids/qxTimer.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"

#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using namespace handler;
namespace P = mvmplus::api::Member;
using tapestry::triggers::Chunk;
using tapestry::triggers::createChunk;
using tapestry::triggers::readChunk;
using tapestry::triggers::unsignedDigits;
using tapestry::triggers::unsignedValue;

namespace {

// The two-digit number of the viewed-slides and action-links chunks holds 0 to 4095.
constexpr int32_t kTwoDigitLimit = 64 * 64;

// A missing list counts as empty, which lets the loops below run over it without a check of their
// own.
uint32_t countOf(MethodEnv* env, Atom items) { return atomIsObject(items) ? lengthOf(env, items) : 0; }
Atom scenesOf(MethodEnv* env, EventDispatcherObject* self) { return A(handlerFields(env, self)->m_arrScenes); }
Atom variableManagerOf(MethodEnv* env, EventDispatcherObject* self)
{
    return A(engineFields(env, self)->m_oVariableManager);
}
// The resume text of an object of a room above (a scene, a quiz, the window manager).
std::u16string resumeTextOf(MethodEnv* env, Atom object)
{
    return textOrEmpty(env, callAbove(env, object, "GetResumeData"));
}
// The place of a scene in the cached resume texts.
String* sceneKey(MethodEnv* env, Atom scene)
{
    // Scenes are cached under their Index written as text, so the same scene overwrites its
    // earlier entry instead of adding a second one.
    return newText(env, numberText(env, toNumber(getAbove(env, scene, "Index"))));
}
Atom storedValue(MethodEnv* env, Atom store) { return callAbove(env, store, "GetValue", { textAtom(env, "resume") }); }
void keepStored(MethodEnv* env, Atom store, Atom text)
{
    // Writing and saving go together here, under the same "resume" name that storedValue reads.
    callAbove(env, store, "SetValue", { textAtom(env, "resume"), text });
    callAbove(env, store, "Save");
}
void gotoSlide(MethodEnv* env, EventDispatcherObject* self, Atom slideId, Atom windowId, bool restoring)
{
    // The restoring flag fills two arguments of GotoAndPlaySlide, the fifth and the last. Only
    // restoreWindows passes true; a fresh start and a reset pass false.
    call(env, Member::qxActionHandler_GotoAndPlaySlide, self_(self), slideId, windowId, nullObjectAtom, falseAtom,
        A(restoring), falseAtom, falseAtom, A(restoring));
}
// A number from the front of a text, in its own chunk.
int32_t chunkNumber(Chunk& chunk, std::u16string& rest)
{
    // The text is cut down to what follows the chunk, so successive calls read successive fields.
    // The order of the calls must therefore match the order in which the fields were written.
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
    // Steps two characters at a time, so six characters give three numbers and empty data gives
    // none. At an odd end, substr returns the single character left.
    for (size_t at = 0; at < data.size(); at += 2)
        numbers.push_back(unsignedValue(data.substr(at, 2)));
    return numbers;
}

} // namespace

void qxActionHandler_SetLMSResumeData(EventDispatcherObject* self, String* data, MethodEnv* env)
{
    // A null text is stored as empty text, and neither sets the flag. The flag is only raised
    // here: a later empty text does not lower it.
    store(self, &handlerFields(env, self)->m_strResumeData, data ? data : newText(env, ""));
    if (data && data->length() > 0)
        handlerFields(env, self)->m_bHasResumeData = true;
}

// Checks that the resume text arrived whole. Its first chunk holds the length of everything after
// it, as written by UpdateResumeData. If that chunk says 120 and only 100 characters follow, the
// text was cut short and the answer is false. Missing or empty text is also false, but without an
// error in the trace. Nothing is restored or changed here.
bool qxActionHandler_ValidateResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    auto* s = handlerFields(env, self);
    Atom stored = A(s->m_strResumeData);
    Atom store = s->m_oLocalStorage;
    // When the course resumes from the device store, the stored text is the one checked, in place
    // of the text held by the controller.
    if (s->m_bResumeLumen && atomIsObject(store))
        stored = storedValue(env, store);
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
    trace(env, u"DATA: " + textOf(env, A(handlerFields(env, self)->m_strResumeData)));
    return false;
}

void qxActionHandler_ClearResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom store = handlerFields(env, self)->m_oLocalStorage;
    // The entry is overwritten with empty text rather than removed; ValidateResumeData answers
    // false for empty text. The text held in m_strResumeData is not touched.
    if (atomIsObject(store))
        keepStored(env, store, textAtom(env, ""));
}

// Starts the course either way, then takes one of two paths: restoring the saved state, or closing
// all windows and opening the entry slide in the main frame. The resume path returns early because
// RestoreResumeData closes and reopens the windows itself.
void qxActionHandler_ResumePlayer(EventDispatcherObject* self, bool resume, MethodEnv* env)
{
    call(env, Member::qxActionHandler_CourseStarted, self_(self), A(resume));
    handlerFields(env, self)->m_bDisplayPlayer = true;
    if (resume) {
        Atom store = handlerFields(env, self)->m_oLocalStorage;
        if (handlerFields(env, self)->m_bResumeLumen && atomIsObject(store)) {
            Atom stored = storedValue(env, store);
            // The text must be copied into the field before RestoreResumeData runs, since that
            // method reads only the field. The call is written as kit::store because the local
            // variable named store hides the function.
            kit::store(self, &handlerFields(env, self)->m_strResumeData,
                isNothing(stored) ? nullptr : newText(env, textOf(env, stored)));
        }
        call(env, Member::qxActionHandler_RestoreResumeData, self_(self));
        return;
    }
    Atom manager = windowManagerOf(env, self);
    if (atomIsObject(manager))
        callAbove(env, manager, "CloseAllWindows");
    Atom entry = contentField(env, self, TAPESTRY_SLOT(qdContentInstanceSlots, entrypoint));
    gotoSlide(env, self, isNothing(entry) ? textAtom(env, "") : entry, textAtom(env, "_frame"), false);
}

// Variables, scenes, quizzes and score are all reset before the move to the slide, so that it
// opens on the cleared state. The held resume text is emptied too, but the device store is not
// written at this point.
void qxActionHandler_ResetStory(EventDispatcherObject* self, String* slideId, MethodEnv* env)
{
    Atom variables = variableManagerOf(env, self);
    if (atomIsObject(variables))
        call(env, Member::qxVariableManager_ResetVariables, variables);
    Atom scenes = scenesOf(env, self);
    for (uint32_t i = 0; i < countOf(env, scenes); ++i)
        callAbove(env, itemOf(env, scenes, i), "ResetScene");
    Atom quizzes = A(handlerFields(env, self)->m_arrQuizzes);
    for (uint32_t i = 0; i < countOf(env, quizzes); ++i)
        callAbove(env, itemOf(env, quizzes, i), "Reset", { trueAtom });
    Atom score = handlerFields(env, self)->m_oScore;
    if (atomIsObject(score))
        callAbove(env, score, "ResetScore");
    store(self, &handlerFields(env, self)->m_strResumeData, newText(env, ""));
    gotoSlide(env, self, A(slideId), textAtom(env, "_frame"), false);
}

// "i" followed by the running count of slides made under a scene.
String* qxActionHandler_GetNextGlobalSlideIndex(EventDispatcherObject* self, Atom slide, MethodEnv* env)
{
    // The count is raised before use: with the field at 4 the new slide gets "i5". The slide is
    // registered under that key at once, which is how UpdateViewedSlides finds it again from its
    // viewed key.
    int32_t next = ++handlerFields(env, self)->m_nGlobalIndex;
    String* key = newText(env, u"i" + numberText(env, next));
    setDynamicProperty(env, handlerFields(env, self)->m_listGlobalSlideRef, key, slide);
    return key;
}

void qxActionHandler_UpdateGlobalIndex(EventDispatcherObject* self, String* key, Atom slide, MethodEnv* env)
{
    // A null key is filed under the text "null", as a null property name would be in ActionScript.
    setDynamicProperty(env, handlerFields(env, self)->m_listGlobalSlideRef, key ? key : newText(env, "null"), slide);
}

bool qxActionHandler_GetViewed(EventDispatcherObject* self, String* key, MethodEnv* env)
{
    // Only the presence of the key is tested. The list includes slides restored from the resume
    // text, so a slide seen in an earlier run counts as viewed.
    return !isNothing(keyed(env, handlerFields(env, self)->m_listViewTotalSlides, key));
}

// Refreshes the cached text of the given scenes without rebuilding or saving the course's resume
// text; the next full pass of UpdateResumeData picks the entries up. Entries that are not objects
// are skipped.
void qxActionHandler_UpdateResumeScenes(EventDispatcherObject* self, Atom scenes, MethodEnv* env)
{
    if (!atomIsObject(scenes))
        return;
    Atom cached = A(handlerFields(env, self)->m_arrSceneResumeData);
    for (Atom key : keysOf(env, scenes)) {
        Atom scene = dynamicProperty(env, scenes, atomToString(env->core(), key));
        if (!atomIsObject(scene))
            continue;
        String* place = sceneKey(env, scene);
        setDynamicProperty(env, cached, place, textAtom(env, createChunk(resumeTextOf(env, scene))));
    }
}

namespace {

// The viewed slides by the numbers of their keys; a number past two digits has no place.
std::u16string viewedSlidesText(MethodEnv* env, EventDispatcherObject* self)
{
    std::u16string viewed;
    for (Atom key : keysOf(env, handlerFields(env, self)->m_listViewTotalSlides)) {
        std::u16string name = textOf(env, key);
        // Drops the leading letter and reads the rest, so "i12" gives 12; restoring puts the "i"
        // back. A key of a single character has no number and gets -1, which the next test
        // rejects.
        double number = name.size() > 1 ? parseFloatOf(env, newText(env, name.substr(1))) : -1;
        // Written as a negated range test so that NaN fails it as well, which also keeps NaN away
        // from the cast to an integer. Fractions are rejected by the second half. A number above
        // 4095 would not fit two digits and would shift every pair after it, so it is left out
        // with a warning.
        if (!(number >= 0 && number < kTwoDigitLimit) || number != static_cast<int32_t>(number)) {
            trace(env, u"WARNING: The viewed slide '" + name + u"' cannot be kept in the resume data");
            continue;
        }
        viewed += unsignedDigits(static_cast<int32_t>(number), 2);
    }
    return viewed;
}

// The viewed action links by their places in the course's list.
std::u16string viewedLinksText(MethodEnv* env, EventDispatcherObject* self)
{
    std::u16string links;
    Atom viewedLinks = handlerFields(env, self)->m_listViewedActionLinks;
    if (!atomIsObject(viewedLinks))
        return links;
    // The stored value, not the key, is the link's place in the course's list. It follows the same
    // limits as the slide numbers, as both are read back in pairs by twoDigitNumbers.
    for (Atom key : keysOf(env, viewedLinks)) {
        double index = toNumber(dynamicProperty(env, viewedLinks, atomToString(env->core(), key)));
        if (!(index >= 0 && index < kTwoDigitLimit) || index != static_cast<int32_t>(index)) {
            trace(
                env, u"WARNING: The viewed action link '" + textOf(env, key) + u"' cannot be kept in the resume data");
            continue;
        }
        links += unsignedDigits(static_cast<int32_t>(index), 2);
    }
    return links;
}

} // namespace

// Rebuilds the whole resume text and saves it. The parts carry no names, so their order is the
// format: viewed slides, windows, variables, scenes, quizzes, timers, action links.
// RestoreResumeData and restoreParts read in exactly this order, and a part added or moved here
// must change there too.
void qxActionHandler_UpdateResumeData(EventDispatcherObject* self, Atom scene, MethodEnv* env)
{
    Atom cached = A(handlerFields(env, self)->m_arrSceneResumeData);
    if (atomIsObject(scene)) {
        String* place = sceneKey(env, scene);
        // The given scene's cache entry is refreshed first, even if the method then returns early.
        // Other scenes keep the text cached from their own last update.
        setDynamicProperty(env, cached, place, textAtom(env, createChunk(resumeTextOf(env, scene))));
    }
    // With no current slide the text is not rebuilt. The current window, if there is one, is told
    // to store the resume data once its slide is set.
    if (!atomIsObject(qxActionHandler_CurrentSlide_get(self, env))) {
        Atom window = handlerCurrentWindow(env, self);
        if (atomIsObject(window))
            callAbove(env, window, "StoreResumeOnSlideSet");
        return;
    }

    std::u16string text = createChunk(viewedSlidesText(env, self));
    Atom manager = windowManagerOf(env, self);
    // An empty chunk is written when there is no window manager, because the reader takes a chunk
    // for the windows in any case.
    text += createChunk(atomIsObject(manager) ? resumeTextOf(env, manager) : std::u16string());
    Atom variables = variableManagerOf(env, self);
    // Something is written for the variables whenever their manager exists, even if StoreResume
    // declines, since restoreParts reads a chunk under that same condition.
    if (atomIsObject(variables))
        text += atomToBoolean(call(env, Member::qxVariableManager_StoreResume, variables))
            ? createChunk(textOrEmpty(env, call(env, Member::qxVariableManager_GetResumeData, variables)))
            : u"0";
    // The cached scene texts were wrapped as chunks when they were stored, so they are appended as
    // they are; wrapping them again would make the reader hand a scene a chunk inside a chunk.
    for (uint32_t i = 0; i < countOf(env, cached); ++i)
        text += textOf(env, itemOf(env, cached, i));
    Atom quizzes = A(handlerFields(env, self)->m_arrQuizzes);
    for (uint32_t i = 0; i < countOf(env, quizzes); ++i)
        text += createChunk(resumeTextOf(env, itemOf(env, quizzes, i)));
    Atom timers = A(handlerFields(env, self)->m_arrTimers);
    for (uint32_t i = 0; i < countOf(env, timers); ++i)
        text += createChunk(textOrEmpty(env, call(env, Member::qxTimer_GetResumeData, itemOf(env, timers, i))));
    text += createChunk(viewedLinksText(env, self));
    // The length is taken before the length chunk goes in front, so it counts only what follows
    // that chunk. ValidateResumeData compares it with the same remainder.
    text = createChunk(unsignedDigits(static_cast<int32_t>(text.size()))) + text;
    store(self, &handlerFields(env, self)->m_strResumeData, newText(env, text));
    call(env, Member::qxActionHandler_SaveResumeData, self_(self));
}

void qxActionHandler_SaveResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    auto* s = handlerFields(env, self);
    Atom text = A(s->m_strResumeData);
    Atom client = s->m_oTinCan;
    Atom store = s->m_oLocalStorage;
    // The LMS setting comes first, and the device store is used only when that setting is off. It
    // is no fallback for a missing client: in that case nothing is saved.
    if (s->m_bResumeLMS) {
        if (atomIsObject(client))
            callAbove(env, client, "UpdateResumeData", { text });
    } else if (s->m_bResumeLumen && atomIsObject(store)) {
        keepStored(env, store, text);
    }
}

Atom qxActionHandler_GetSlideByResumeReference(
    EventDispatcherObject* self, int32_t scene, int32_t slide, MethodEnv* env)
{
    Atom scenes = scenesOf(env, self);
    // The sign is tested before the cast, since a negative index would turn into a large unsigned
    // one. A missing scene list has a count of 0, so any index gives null.
    if (scene < 0 || static_cast<uint32_t>(scene) >= countOf(env, scenes))
        return nullObjectAtom;
    Atom found
        = callAbove(env, itemOf(env, scenes, static_cast<uint32_t>(scene)), "GetSlideByIndex", { Ai(env, slide) });
    return atomIsObject(found) ? found : nullObjectAtom;
}

Atom qxActionHandler_GetDrawSlideByResumeReference(
    EventDispatcherObject* self, int32_t scene, int32_t draw, int32_t slide, MethodEnv* env)
{
    Atom scenes = scenesOf(env, self);
    if (scene < 0 || static_cast<uint32_t>(scene) >= countOf(env, scenes))
        return nullObjectAtom;
    Atom found = callAbove(env, itemOf(env, scenes, static_cast<uint32_t>(scene)), "GetDrawSlideByIndex",
        { Ai(env, draw), Ai(env, slide) });
    return atomIsObject(found) ? found : nullObjectAtom;
}

namespace {

// The parts' resume texts in the order the resume text keeps them: the variables, the scenes, the
// quizzes, the timers.
void restoreParts(MethodEnv* env, EventDispatcherObject* self, std::u16string& rest)
{
    // The chunk is taken from the text only if the manager exists, which matches the condition
    // under which UpdateResumeData writes it. A mismatch would shift every part that follows.
    Atom variables = variableManagerOf(env, self);
    if (atomIsObject(variables))
        call(env, Member::qxVariableManager_SetResumeData, variables, textAtom(env, nextChunk(rest)));
    Atom scenes = scenesOf(env, self);
    Atom cached = A(handlerFields(env, self)->m_arrSceneResumeData);
    for (uint32_t i = 0; i < countOf(env, scenes); ++i) {
        Atom scene = itemOf(env, scenes, i);
        std::u16string data = nextChunk(rest);
        callAbove(env, scene, "SetResumeData", { textAtom(env, data) });
        String* place = sceneKey(env, scene);
        // nextChunk has removed the wrapping, so the data is wrapped again before it goes into the
        // cache. Filling the cache here lets a later UpdateResumeData for one scene still write
        // the restored state of the others.
        setDynamicProperty(env, cached, place, textAtom(env, createChunk(data)));
    }
    Atom quizzes = A(handlerFields(env, self)->m_arrQuizzes);
    for (uint32_t i = 0; i < countOf(env, quizzes); ++i) {
        Atom quiz = itemOf(env, quizzes, i);
        callAbove(env, quiz, "SetResumeData", { textAtom(env, nextChunk(rest)) });
        // Each quiz gets its data before it is told to update, and the score's status is refreshed
        // only after the last quiz has been restored.
        callAbove(env, quiz, "UpdateOnResume");
    }
    Atom score = handlerFields(env, self)->m_oScore;
    if (atomIsObject(score))
        callAbove(env, score, "UpdateStatus", { trueAtom });
    Atom timers = A(handlerFields(env, self)->m_arrTimers);
    for (uint32_t i = 0; i < countOf(env, timers); ++i)
        call(env, Member::qxTimer_SetResumeData, itemOf(env, timers, i), textAtom(env, nextChunk(rest)));
}

// The viewed action links by their place in the course's list; a place past its end names none.
void restoreViewedLinks(MethodEnv* env, EventDispatcherObject* self, std::u16string_view data)
{
    Atom links = contentField(env, self, TAPESTRY_SLOT(qdContentInstanceSlots, actionlinks));
    Atom viewedLinks = handlerFields(env, self)->m_listViewedActionLinks;
    for (int32_t index : twoDigitNumbers(data)) {
        // The list may be shorter than the one the text was written for. Such a place is skipped
        // with a warning and the remaining links are still restored.
        if (static_cast<uint32_t>(index) >= countOf(env, links)) {
            trace(env, u"WARNING: The resume data names no action link at " + numberText(env, index));
            continue;
        }
        Atom id = fieldOf(
            env, itemOf(env, links, static_cast<uint32_t>(index)), TAPESTRY_SLOT(qdActionLinkInstanceSlots, id));
        // Rebuilds the entry in the form viewedLinksText reads, the id as key and the place as
        // value, so the link is carried into the next resume text.
        setDynamicProperty(env, viewedLinks, newText(env, textOf(env, id)), Ai(env, index));
    }
}

// The windows of the resume text, each reopened on its slide with its history.
void restoreWindows(MethodEnv* env, EventDispatcherObject* self, std::u16string windows)
{
    Atom display = contentField(env, self, TAPESTRY_SLOT(qdContentInstanceSlots, display));
    Atom defined = fieldIfAny(env, display, TAPESTRY_SLOT(qdDisplayInstanceSlots, windows));
    while (!windows.empty()) {
        // Each record is a chunk of its own, so the outer text has already moved to the next
        // window and a record can be abandoned at any point without upsetting the rest.
        std::u16string record = nextChunk(windows);
        Chunk chunk;
        int32_t number = chunkNumber(chunk, record);
        // The type character tells which numbers follow. With '0' there is a slide index and a
        // scene; with '1' a draw number comes after these; any other type has the slide index
        // alone. An empty record is treated as '9', which leads to no slide and is skipped.
        char16_t type = record.empty() ? u'9' : record[0];
        record = record.empty() ? record : record.substr(1);
        std::u16string windowId = u"_frame";
        bool known = true;
        // Window numbers start at 1, with 0 left for the main frame: 3 names the entry at index 2
        // of the display's windows. A number past the end of that list marks the window as
        // unknown.
        if (number >= 1) {
            if (static_cast<uint32_t>(number - 1) < countOf(env, defined))
                windowId = textOrEmpty(env,
                    fieldOf(env, itemOf(env, defined, static_cast<uint32_t>(number - 1)),
                        TAPESTRY_SLOT(qdWindowInstanceSlots, id)));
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
        // The history goes to the slide before the move, so it is in place when the slide opens in
        // its window.
        callAbove(env, slide, "RestoreWindowHistory", { textAtom(env, history) });
        gotoSlide(env, self, getAbove(env, slide, "AbsoluteId"), textAtom(env, windowId), true);
    }
}

} // namespace

// Reads the text in the order UpdateResumeData wrote it. The length chunk is skipped without being
// compared; that check belongs to ValidateResumeData. The order of effects matters as well: the
// window records are set aside until variables, scenes, quizzes and timers are restored and the
// open windows are closed, so that slides reopen on restored state.
void qxActionHandler_RestoreResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom stored = A(handlerFields(env, self)->m_strResumeData);
    std::u16string rest = isNothing(stored) ? std::u16string() : textOf(env, stored);
    nextChunk(rest); // the length

    Atom viewed = handlerFields(env, self)->m_listViewTotalSlides;
    for (int32_t number : twoDigitNumbers(nextChunk(rest)))
        setDynamicProperty(env, viewed, newText(env, u"i" + numberText(env, number)), trueAtom);
    std::u16string windows = nextChunk(rest);
    restoreParts(env, self, rest);
    restoreViewedLinks(env, self, nextChunk(rest));

    Atom manager = windowManagerOf(env, self);
    if (atomIsObject(manager))
        callAbove(env, manager, "CloseAllWindows");
    Atom frame = frameOf(env, self);
    if (atomIsObject(frame)) {
        // The frame is told of the resume after the old windows are closed and before the saved
        // ones open.
        Atom event = constructClass(env, courseClass(env, classFor(TriggerRole::PlayerEvent)),
            { textAtom(env, "qx_resume_player"), nullObjectAtom, trueAtom, falseAtom });
        call(env, P::IEventDispatcher_dispatchEvent, frame, event);
    }
    restoreWindows(env, self, windows);
}

// Nothing opens a shared object: the device store keeps the resume data.
bool qxActionHandler_FlushSharedObject(EventDispatcherObject* self, int32_t, MethodEnv* env)
{
    // Without the device store setting there is nothing to flush, and that counts as success. With
    // it, a missing shared object counts as failure.
    if (!handlerFields(env, self)->m_bResumeLumen)
        return true;
    Atom shared = handlerFields(env, self)->m_oSharedObject;
    if (!atomIsObject(shared))
        return false;
    MvmCore* core = env->core();
    // The guard has to be ended before the normal return and switched to its catch state in the
    // handler, so that the VM's exception state stays balanced. A flush that throws is reported as
    // false instead of reaching the caller, and "pending" counts as success alongside "flushed".
    ExceptionFrame guard(core);
    try {
        std::u16string answer = textOf(env, call(env, P::SharedObject_flush, shared));
        guard.endTryFrame();
        return answer == u"pending" || answer == u"flushed";
    } catch (Exception*) {
        guard.beginCatchFrame();
        return false;
    }
}

} // namespace mvmplus::courseplayer::compiled
