// A slide's audio: the sound of one audio item, resolved through the course's file road, played in
// step with its slide (a play request waits until the slide is in and the file loaded), at its own
// volume times the player volume, with its end reported as "onmediacomplete", its caption file
// loaded for the slide's overlay, and a resume digit of its play state.

#include "courseplayer/media/SoundSupport.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/media/Ids/qxAudio.h"
#include "generated/courseplayer/media/Ids/qxCaptionLoader.h"
#include "generated/courseplayer/media/Scripts.h"
#include "generated/courseplayer/media/qxAudio.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxObjectEvent.h"
#include "generated/courseplayer/triggers/qxObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <functional>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::media;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;

namespace {

// This object's handler of that name, made once (so that the engine object's listener table knows
// it again when it is removed).
Atom audioHandler(MethodEnv* env, BaseObject* self, const char* name)
{
    return tapestry::kit::boundMethod(env, self, field(env, self, "m_oHandlers"), name);
}

void addListener(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler)
{
    callMethod(env, self->toAtom(), "AddListener", { target, textAtom(env, type), audioHandler(env, self, handler) });
}
void removeListener(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler)
{
    callMethod(
        env, self->toAtom(), "RemoveListener", { target, textAtom(env, type), audioHandler(env, self, handler) });
}

bool is(MethodEnv* env, BaseObject* self, const char* name) { return flag(env, self->toAtom(), name); }
void mark(MethodEnv* env, BaseObject* self, const char* name, bool value) { setField(env, self, name, A(value)); }

Atom owner(MethodEnv* env, BaseObject* self) { return field(env, self, "m_oSlideOwner"); }
Atom handlerOf(MethodEnv* env, BaseObject* self) { return field(env, self, "m_oActionHandler"); }

// Runs the step; a script error in it is swallowed and reported as false.
bool guarded(MethodEnv* env, const std::function<void()>& step)
{
    mvmplus::ExceptionFrame guard(env->core());
    try {
        step();
        guard.endTryFrame();
        return true;
    } catch (mvmplus::Exception*) {
        guard.beginCatchFrame();
        return false;
    }
}

void traceCannotLoad(MethodEnv* env, BaseObject* self)
{
    trace(env,
        u"ERROR: Cannot load the file " + textField(env, self->toAtom(), "m_strUrl") + u" : "
            + textField(env, self->toAtom(), "AbsoluteId"));
}

void dropChannel(MethodEnv* env, BaseObject* self)
{
    Atom channel = field(env, self, "m_oSoundChannel");
    if (isNothing(channel))
        return;
    removeListener(env, self, channel, "soundComplete", "SoundComplete");
    callMethod(env, channel, "stop");
    setField(env, self, "m_oSoundChannel", nullObjectAtom);
}

// A new channel from `from` with the completion listener and the transform; any earlier one is
// stopped first.
void startChannel(MethodEnv* env, BaseObject* self, Atom from)
{
    dropChannel(env, self);
    Atom channel = callMethod(env, field(env, self, "m_oSound"), "play", { from, Ai(env, 0), nullObjectAtom });
    setField(env, self, "m_oSoundChannel", channel);
    addListener(env, self, channel, "soundComplete", "SoundComplete");
    setProperty(env, channel, "soundTransform", field(env, self, "m_oSoundTransform"));
}

void applyVolume(MethodEnv* env, BaseObject* self)
{
    Atom transform = field(env, self, "m_oSoundTransform");
    if (isNothing(transform))
        return;
    double own = toNumber(field(env, self, "m_nVolume"));
    setProperty(env, transform, "volume", num(env, own * playerVolume(env, handlerOf(env, self)) / 100));
    Atom channel = field(env, self, "m_oSoundChannel");
    if (!isNothing(channel))
        setProperty(env, channel, "soundTransform", transform);
}

} // namespace

void script_qxAudio_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::qxAudio }); }

void qxAudio_classInit(ClassClosure*, MethodEnv*) { }

void qxAudio_constructor(
    EventDispatcherObject* self, Atom handler, Atom container, Atom data, Atom slideOwner, MethodEnv* env)
{
    for (const char* name : { "m_iosLoader", "m_oSound", "m_oSoundChannel", "m_oSoundTransform", "m_oCaptionLoader" })
        setField(env, self, name, nullObjectAtom);
    for (const char* name : { "m_bPlaying", "m_bPlayOnIn", "m_bResumeOnSeek", "m_bComplete", "m_bAudioLoaded",
             "m_bCaptionsLoaded", "m_bLoadComplete", "m_bTimelineMedia" })
        mark(env, self, name, false);
    setField(env, self, "m_strUrl", textAtom(env, u""));
    setField(env, self, "m_strGlobalAudioId", textAtom(env, u""));
    setField(env, self, "m_nDuration", Ai(env, 0));
    setField(env, self, "m_nPausePosition", Ai(env, 0));
    setField(env, self, "m_nVolume", num(env, 1));
    setField(env, self, "m_dataAudio", data);
    setField(env, self, "m_oSlideOwner", slideOwner);
    constructBase(env, self, { handler, container, data, falseAtom });
    Atom me = self->toAtom();
    callMethod(env, me, "InitData");
    addListener(env, self, handler, "wg_volume_changed", "UpdateVolume");
    setField(env, self, "m_oSoundTransform", newTransform(env, 1 * playerVolume(env, handler) / 100));
    setField(env, self, "m_oSound", newOf(env, "lumen.media", "Sound"));

    // A file road that cannot even be opened (no course file loader) counts as a failed load.
    bool opened = guarded(env, [&] {
        Atom loader = newFileLoader(env, field(env, self, "m_strUrl"));
        setField(env, self, "m_iosLoader", loader);
        Atom sound = field(env, self, "m_oSound");
        if (mvmplus::atomToBoolean(callMethod(env, loader, "IsLocal"))) {
            callMethod(env, loader, "Destroy");
            callMethod(env, me, "SoundDataLoaded", { newEvent(env, "complete") });
        } else if (useRemote(env, handler)) {
            addListener(env, self, sound, "ioError", "SoundLoaded");
            addListener(env, self, sound, "complete", "SoundLoaded");
            callMethod(env, sound, "load",
                { newRequest(env, adjustPath(env, handler, field(env, self, "m_strUrl"))), nullObjectAtom });
        } else {
            addListener(env, self, loader, "ioError", "SoundDataLoaded");
            addListener(env, self, loader, "complete", "SoundDataLoaded");
            callMethod(env, loader, "Load");
        }
    });
    if (!opened && !is(env, self, "m_bAudioLoaded")) {
        traceCannotLoad(env, self);
        mark(env, self, "m_bAudioLoaded", true);
    }
    callMethod(env, me, "LoadCaptionData");
}

void qxAudio_InitData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom data = field(env, self, "m_dataAudio");
    setField(env, self, "m_strUrl", textAtom(env, textField(env, data, "url")));
    setField(env, self, "m_nDuration", Ai(env, mvmplus::doubleToInt32(toNumber(getProperty(env, data, "duration")))));
}

void qxAudio_SoundDataLoaded(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    if (isIOError(env, A(event))) {
        traceCannotLoad(env, self);
        mark(env, self, "m_bAudioLoaded", true);
        callMethod(env, self->toAtom(), "CheckReady");
        return;
    }
    Atom loader = field(env, self, "m_iosLoader");
    if (isNothing(loader))
        return;
    Atom sound = field(env, self, "m_oSound");
    addListener(env, self, sound, "ioError", "SoundLoaded");
    addListener(env, self, sound, "complete", "SoundLoaded");
    callMethod(env, sound, "load", { newRequest(env, getProperty(env, loader, "IOSUrl")), nullObjectAtom });
    callMethod(env, loader, "Destroy");
    setField(env, self, "m_iosLoader", nullObjectAtom);
}

void qxAudio_SoundLoaded(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    if (isIOError(env, A(event)))
        traceCannotLoad(env, self);
    Atom sound = field(env, self, "m_oSound");
    removeListener(env, self, sound, "ioError", "SoundLoaded");
    removeListener(env, self, sound, "complete", "SoundLoaded");
    mark(env, self, "m_bAudioLoaded", true);
    callMethod(env, self->toAtom(), "CheckReady");
}

void qxAudio_CheckReady(EventDispatcherObject* self, MethodEnv* env)
{
    if (!is(env, self, "m_bAudioLoaded") || !is(env, self, "m_bCaptionsLoaded") || is(env, self, "m_bLoadComplete"))
        return;
    mark(env, self, "m_bObjectReady", true);
    mark(env, self, "m_bLoadComplete", true);
    dispatch(env, self->toAtom(), construct(env, ClassNumber::qxObjectEvent, { textAtom(env, "qx_object_ready") }));
}

void qxAudio_LoadCaptionData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom captions = optionalMember(env, field(env, self, "m_dataAudio"), "captions");
    if (mvmplus::atomIsString(captions) && !textOf(env, captions).empty()) {
        Atom loader = construct(env, ClassNumber::qxCaptionLoader,
            { captions, self->toAtom(), getProperty(env, self->toAtom(), "SlideContainer") });
        setField(env, self, "m_oCaptionLoader", loader);
        listen(env, loader, "captions_loaded", getProperty(env, self->toAtom(), "OnCaptionLoadComplete"));
        callMethod(env, loader, "Load");
        return;
    }
    callMethod(env, self->toAtom(), "OnCaptionLoadComplete", { nullObjectAtom });
}

void qxAudio_OnCaptionLoadComplete(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    mark(env, self, "m_bCaptionsLoaded", true);
    callMethod(env, self->toAtom(), "CheckReady");
}

void qxAudio_PlayMedia(EventDispatcherObject* self, bool, MethodEnv* env)
{
    bool started = guarded(env, [&] {
        if (!flag(env, owner(env, self), "SlideIn") || !is(env, self, "m_bLoadComplete")) {
            mark(env, self, "m_bPlayOnIn", true);
            addListener(env, self, owner(env, self), "enterFrame", "CheckSlideIn");
            return;
        }
        if (is(env, self, "m_bPlaying"))
            return;
        mark(env, self, "m_bPlaying", true);
        startChannel(env, self, field(env, self, "m_nPausePosition"));
        mark(env, self, "m_bComplete", false);
    });
    if (!started) {
        trace(env, u"ERROR: Invalid Sound");
        mark(env, self, "m_bComplete", true);
    }
}

void qxAudio_CheckSlideIn(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    if (!flag(env, owner(env, self), "SlideIn") || !is(env, self, "m_bLoadComplete"))
        return;
    removeListener(env, self, owner(env, self), "enterFrame", "CheckSlideIn");
    if (is(env, self, "m_bPlayOnIn")) {
        mark(env, self, "m_bPlayOnIn", false);
        callMethod(env, self->toAtom(), "PlayMedia", { trueAtom });
    }
}

void qxAudio_PauseMedia(EventDispatcherObject* self, MethodEnv* env)
{
    if (!is(env, self, "m_bPlaying") && !is(env, self, "m_bPlayOnIn"))
        return;
    mark(env, self, "m_bPlaying", false);
    mark(env, self, "m_bPlayOnIn", false);
    if (!is(env, self, "m_bLoadComplete"))
        return; // the pending frame check removes itself once the slide is in and the load done
    Atom channel = field(env, self, "m_oSoundChannel");
    if (!isNothing(channel)) {
        setField(env, self, "m_nPausePosition", Ai(env, positionOf(env, channel)));
        dropChannel(env, self);
    }
    removeListener(env, self, owner(env, self), "enterFrame", "CheckSlideIn");
}

void qxAudio_SeekMedia(EventDispatcherObject* self, int32_t position, MethodEnv* env)
{
    if (is(env, self, "m_bPlaying") && is(env, self, "m_bLoadComplete")) {
        bool started = guarded(env, [&] { startChannel(env, self, Ai(env, position)); });
        if (!started)
            trace(env, u"ERROR: Invalid Sound");
    }
    setField(env, self, "m_nPausePosition", Ai(env, position));
    mark(env, self, "m_bComplete", false);
}

void qxAudio_SoundComplete(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    mark(env, self, "m_bComplete", true);
    mark(env, self, "m_bPlaying", false);
    setField(env, self, "m_nPausePosition", Ai(env, 0));
    dropChannel(env, self);
    dispatch(env, self->toAtom(),
        construct(env, ClassNumber::qxActionEvent, { textAtom(env, "onmediacomplete"), self->toAtom() }));
}

void qxAudio_ResetObject(EventDispatcherObject* self, bool keep, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (!keep) {
        callMethod(env, me, "SeekMedia", { Ai(env, 0) });
        mark(env, self, "m_bResumeOnSeek", false);
    }
    callMethod(env, me, "PauseMedia");
}

void qxAudio_Volume_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    setField(env, self, "m_nVolume", num(env, value / 100.0));
    applyVolume(env, self);
}

void qxAudio_UpdateVolume(EventDispatcherObject* self, EventObject*, MethodEnv* env) { applyVolume(env, self); }

int32_t qxAudio_PlayheadTime_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom channel = field(env, self, "m_oSoundChannel");
    if (is(env, self, "m_bPlaying") && !isNothing(channel))
        return positionOf(env, channel);
    return mvmplus::doubleToInt32(toNumber(field(env, self, "m_nPausePosition")));
}

bool qxAudio_Playing_get(EventDispatcherObject* self, MethodEnv* env)
{
    return is(env, self, "m_bPlaying") || is(env, self, "m_bPlayOnIn");
}

bool qxAudio_Complete_get(EventDispatcherObject* self, MethodEnv* env) { return is(env, self, "m_bComplete"); }

bool qxAudio_DisplayCaptions_get(EventDispatcherObject* self, MethodEnv* env)
{
    if (is(env, self, "m_bComplete"))
        return false;
    if (qxAudio_Playing_get(self, env))
        return true;
    if (!is(env, self, "m_bResumeOnSeek"))
        return false;
    Atom slide = getProperty(env, self->toAtom(), "SlideContainer");
    return !isNothing(slide) && getProperty(env, slide, "TopMostLayer") == owner(env, self);
}

bool qxAudio_ResumeOnSeek_get(EventDispatcherObject* self, MethodEnv* env) { return is(env, self, "m_bResumeOnSeek"); }
void qxAudio_ResumeOnSeek_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    mark(env, self, "m_bResumeOnSeek", value);
}
bool qxAudio_TimelineMedia_get(EventDispatcherObject* self, MethodEnv* env)
{
    return is(env, self, "m_bTimelineMedia");
}
void qxAudio_TimelineMedia_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    mark(env, self, "m_bTimelineMedia", value);
}
String* qxAudio_GlobalAudioId_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, field(env, self, "m_strGlobalAudioId"));
}
void qxAudio_GlobalAudioId_set(EventDispatcherObject* self, String* value, MethodEnv* env)
{
    setField(env, self, "m_strGlobalAudioId", A(value));
}
int32_t qxAudio_Duration_get(EventDispatcherObject* self, MethodEnv* env)
{
    return mvmplus::doubleToInt32(toNumber(field(env, self, "m_nDuration")));
}
bool qxAudio_SeekKeyFrame_get(EventDispatcherObject*, MethodEnv*) { return false; }
int32_t qxAudio_GetAdjustedPosition(EventDispatcherObject*, int32_t position, MethodEnv*) { return position; }
tapestry::SpriteObject* qxAudio_GetSlideScope(EventDispatcherObject* self, MethodEnv* env)
{
    return static_cast<tapestry::SpriteObject*>(coerceToCourseClass(env, owner(env, self), ClassNumber::qxSlideBase));
}

tapestry::SpriteObject* qxAudio_SlideContainer_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom slideOwner = owner(env, self);
    if (isNothing(slideOwner))
        return nullptr;
    Atom slide = optionalMember(env, slideOwner, "SlideOwner");
    return isInstanceOf(env, slide, ClassNumber::qxSlide) ? static_cast<tapestry::SpriteObject*>(atomObject(slide))
                                                          : nullptr;
}

String* qxAudio_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    return newText(env, units(qxObject_ObjectType_get(self, env)) + u"/audio");
}

String* qxAudio_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    if (!flag(env, owner(env, self), "ResumeEnabled"))
        return newText(env, u"");
    int bits = (is(env, self, "m_bTimelineMedia") ? 1 : 0) | (is(env, self, "m_bPlaying") ? 2 : 0)
        | (is(env, self, "m_bResumeOnSeek") ? 4 : 0);
    return newText(env, std::u16string(1, char16_t(u'0' + bits)));
}

void qxAudio_SetResumeData(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    if (!text || units(text).empty())
        return;
    int32_t n = mvmplus::doubleToInt32(
        toNumber(callFunction(env, definition(env, "", "parseInt"), { A(text), Ai(env, 10) })));
    mark(env, self, "m_bTimelineMedia", n & 1);
    mark(env, self, "m_bResumeOnSeek", n & 4);
    if (n & 2) {
        mark(env, self, "m_bPlayOnIn", true);
        addListener(env, self, owner(env, self), "enterFrame", "CheckSlideIn");
    } else {
        mark(env, self, "m_bPlayOnIn", false);
        removeListener(env, self, owner(env, self), "enterFrame", "CheckSlideIn");
    }
}

void qxAudio_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    guarded(env, [&] {
        mark(env, self, "m_bPlayOnIn", false);
        Atom sound = field(env, self, "m_oSound");
        removeListener(env, self, sound, "ioError", "SoundLoaded");
        removeListener(env, self, sound, "complete", "SoundLoaded");
        removeListener(env, self, handlerOf(env, self), "wg_volume_changed", "UpdateVolume");
        setField(env, self, "m_oSoundTransform", nullObjectAtom);
        dropChannel(env, self);
        callMethod(env, sound, "close");
    });
    setField(env, self, "m_oSound", nullObjectAtom);
    qxObject_Destroy(self, env);
}

} // namespace mvmplus::courseplayer::compiled
