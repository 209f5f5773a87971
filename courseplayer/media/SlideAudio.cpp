// A slide's audio: the sound of one audio item, resolved through the course's file road, played in
// step with its slide (a play request waits until the slide is in and the file loaded), at its own
// volume times the player volume, with its end reported as "onmediacomplete", its caption file
// loaded for the slide's overlay, and a resume digit of its play state.

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/SoundSupport.h"
#include "generated/api/ApiLibrary/Ids/Sound.h"
#include "generated/api/ApiLibrary/Ids/SoundChannel.h"
#include "generated/api/ApiLibrary/Ids/SoundTransform.h"
#include "generated/courseplayer/engine/Ids/qxISlideObject.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/library/Ids/qxILoader.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/media/Ids/qxAudio.h"
#include "generated/courseplayer/media/Ids/qxCaptionLoader.h"
#include "generated/courseplayer/media/Ids/qxIMedia.h"
#include "generated/courseplayer/media/Ids/qxSound.h"
#include "generated/courseplayer/media/Ids/qxVideo.h"
#include "generated/courseplayer/media/Scripts.h"
#include "generated/courseplayer/media/Slots/qxAudio.h"
#include "generated/courseplayer/media/qxAudio.h"
#include "generated/courseplayer/model/Ids/qdAudio.h"
#include "generated/courseplayer/model/Ids/qdAudioData.h"
#include "generated/courseplayer/triggers/Ids/qxActionEvent.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "generated/courseplayer/triggers/Ids/qxObjectEvent.h"
#include "generated/courseplayer/triggers/Slots/qxObject.h"
#include "generated/courseplayer/triggers/qxObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <functional>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

using namespace tapestry::media;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;

namespace {

// This object's handler of that name, made once (so that the engine object's listener table knows
// it again when it is removed).
Atom audioHandler(MethodEnv* env, BaseObject* self, const auto& handler)
{
    return kit::boundMethod(env, self, kit::slots<qxObjectInstanceSlots>(env, self)->m_oHandlers, handler);
}

// The listener goes through the object's own AddListener, with the handler taken from the table in
// m_oHandlers. A later removal has to name the same target, type and handler through
// removeListener, or the listener stays on.
void addListener(MethodEnv* env, BaseObject* self, Atom target, const char* type, const auto& handler)
{
    kit::call(env, Member::qxObject_AddListener, self->toAtom(), target, textAtom(env, type),
        audioHandler(env, self, handler));
}
void removeListener(MethodEnv* env, BaseObject* self, Atom target, const char* type, const auto& handler)
{
    kit::call(env, Member::qxObject_RemoveListener, self->toAtom(), target, textAtom(env, type),
        audioHandler(env, self, handler));
}

using AudioFields = qxAudioInstanceSlots;
using AudioFlag = uint32_t AudioFields::*;
AudioFields* audioFields(MethodEnv* env, BaseObject* self) { return kit::slots<AudioFields>(env, self); }
bool is(MethodEnv* env, BaseObject* self, AudioFlag flag) { return audioFields(env, self)->*flag != 0; }
// The flags are uint32_t slots picked by member pointer. The bool parameter turns a non-zero value
// into 1, so a masked bit such as `n & 4` can be passed as it is.
void mark(MethodEnv* env, BaseObject* self, AudioFlag flag, bool value) { audioFields(env, self)->*flag = value; }

Atom owner(MethodEnv* env, BaseObject* self)
{
    return kit::slotValue(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_oSlideOwner);
}
// Reads a slot of the base object, not one of this class's own. The constructor works with its
// `handler` argument instead of this helper.
Atom handlerOf(MethodEnv* env, BaseObject* self)
{
    return kit::slotValue(self, &kit::slots<qxObjectInstanceSlots>(env, self)->m_oActionHandler);
}

// Runs the step; a script error in it is swallowed and reported as false.
bool guarded(MethodEnv* env, const std::function<void()>& step)
{
    // The frame has to be closed on both ways out: endTryFrame after a normal end, beginCatchFrame
    // as the first thing in the catch. Just a thrown mvmplus::Exception* is swallowed, and
    // whatever the step changed before the throw stays changed.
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
        u"ERROR: Cannot load the file "
            + kit::textOrEmpty(env, kit::slotValue(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_strUrl))
            + u" : " + kit::textOrEmpty(env, kit::get(env, Member::qxObject_AbsoluteId, self->toAtom())));
}

// Ends the current channel and leaves the slot null, so a second call returns at once. The play
// position goes with the channel, so a caller that needs it must read it first, as PauseMedia
// does.
void dropChannel(MethodEnv* env, BaseObject* self)
{
    Atom channel = kit::slotValue(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_oSoundChannel);
    if (isNothing(channel))
        return;
    // The listener comes off before the stop, so that stopping a channel by hand cannot be taken
    // for the sound reaching its end.
    removeListener(env, self, channel, "soundComplete", Member::qxAudio_SoundComplete);
    kit::call(env, api::Member::SoundChannel_stop, channel);
    kit::storeCoerced(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_oSoundChannel, nullObjectAtom);
}

// A new channel from `from` with the completion listener and the transform; any earlier one is
// stopped first.
void startChannel(MethodEnv* env, BaseObject* self, Atom from)
{
    qxAudioInstanceSlots* fields = kit::slots<qxAudioInstanceSlots>(env, self);
    dropChannel(env, self);
    // The 0 asks for no repeats. The transform argument is left null because the transform is set
    // on the channel below. Both callers run this inside guarded, so a script error raised here
    // ends up as their "Invalid Sound" trace.
    Atom channel = kit::call(
        env, api::Member::Sound_play, kit::slotValue(self, &fields->m_oSound), from, Ai(env, 0), nullObjectAtom);
    kit::storeCoerced(self, &fields->m_oSoundChannel, channel);
    addListener(env, self, channel, "soundComplete", Member::qxAudio_SoundComplete);
    kit::set(env, api::Member::SoundChannel_soundTransform, channel, kit::slotValue(self, &fields->m_oSoundTransform));
}

// Works out the effective volume and passes it to a running channel. Volume_set and the player's
// volume event both end here, so the two factors are multiplied afresh whichever of them changed.
void applyVolume(MethodEnv* env, BaseObject* self)
{
    qxAudioInstanceSlots* fields = kit::slots<qxAudioInstanceSlots>(env, self);
    Atom transform = kit::slotValue(self, &fields->m_oSoundTransform);
    // There is no transform until the constructor has made one, and none after Destroy has cleared
    // it. A volume change at those times does nothing here.
    if (isNothing(transform))
        return;
    // m_nVolume is a fraction while the player volume runs from 0 to 100, hence the division. An
    // own volume of 0.5 at player volume 80 gives 0.5 * 80 / 100 = 0.4.
    double own = toNumber(kit::slotValue(self, &fields->m_nVolume));
    kit::set(env, api::Member::SoundTransform_volume, transform,
        num(env, own * playerVolume(env, handlerOf(env, self)) / 100));
    // The transform is assigned again so that a playing channel is given the new volume. Without a
    // channel the changed transform waits in its slot until startChannel uses it.
    Atom channel = kit::slotValue(self, &fields->m_oSoundChannel);
    if (!isNothing(channel))
        kit::set(env, api::Member::SoundChannel_soundTransform, channel, transform);
}

} // namespace

void script_qxAudio_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::qxAudio }); }

void qxAudio_classInit(ClassClosure*, MethodEnv*) { }

// Fills the slots, reads the item data, then starts two independent loads, sound and captions.
// Each load sets its own flag and CheckReady joins them, so they may finish in either order.
void qxAudio_constructor(
    EventDispatcherObject* self, Atom handler, Atom container, Atom data, Atom slideOwner, MethodEnv* env)
{
    AudioFields* fields = audioFields(env, self);
    // The slots get their start values before the base constructor runs, so code reached from
    // there finds nulls, false flags and empty texts, not unset slots.
    for (void* slot : { static_cast<void*>(&fields->m_iosLoader), static_cast<void*>(&fields->m_oSound),
             static_cast<void*>(&fields->m_oSoundChannel), static_cast<void*>(&fields->m_oSoundTransform),
             static_cast<void*>(&fields->m_oCaptionLoader) })
        kit::storeCoerced(self, slot, nullObjectAtom);
    for (AudioFlag flag : { &AudioFields::m_bPlaying, &AudioFields::m_bPlayOnIn, &AudioFields::m_bResumeOnSeek,
             &AudioFields::m_bComplete, &AudioFields::m_bAudioLoaded, &AudioFields::m_bCaptionsLoaded,
             &AudioFields::m_bLoadComplete, &AudioFields::m_bTimelineMedia })
        mark(env, self, flag, false);
    kit::storeCoerced(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_strUrl, textAtom(env, u""));
    kit::storeCoerced(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_strGlobalAudioId, textAtom(env, u""));
    kit::storeCoerced(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_nDuration, Ai(env, 0));
    kit::storeCoerced(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_nPausePosition, Ai(env, 0));
    // 1 is full volume. The slot holds a fraction, while Volume_set takes a percentage.
    kit::storeCoerced(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_nVolume, num(env, 1));
    kit::storeCoerced(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_dataAudio, data);
    kit::storeCoerced(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_oSlideOwner, slideOwner);
    constructBase(env, self, { handler, container, data, falseAtom });
    Atom me = self->toAtom();
    // Must come before the file loader is made, because it fills m_strUrl, which the loader and
    // the remote path both read.
    kit::call(env, Member::qxAudio_InitData, me);
    addListener(env, self, handler, "wg_volume_changed", Member::qxAudio_UpdateVolume);
    // The leading 1 stands for the own volume just set, so this is the same formula as in
    // applyVolume: at player volume 80 the transform starts at 0.8.
    kit::storeCoerced(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_oSoundTransform,
        newTransform(env, 1 * playerVolume(env, handler) / 100));
    kit::storeCoerced(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_oSound, newOf(env, "lumen.media", "Sound"));

    // A file road that cannot even be opened (no course file loader) counts as a failed load.
    bool opened = guarded(env, [&] {
        Atom loader = newFileLoader(env, kit::slotValue(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_strUrl));
        kit::storeCoerced(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_iosLoader, loader);
        Atom sound = kit::slotValue(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_oSound);
        if (mvmplus::atomToBoolean(kit::call(env, Member::qxIOSLoader_IsLocal, loader))) {
            kit::call(env, Member::qxILoader_Destroy, loader);
            kit::call(env, Member::qxSound_SoundDataLoaded, me, newEvent(env, "complete"));
        } else if (useRemote(env, handler)) {
            // In the remote case the sound loads its file directly and the loader's Load is not
            // called, so SoundDataLoaded is skipped and SoundLoaded is the next step. The
            // listeners go on before the load starts so that its result is not missed.
            addListener(env, self, sound, "ioError", Member::qxAudio_SoundLoaded);
            addListener(env, self, sound, "complete", Member::qxAudio_SoundLoaded);
            kit::call(env, api::Member::Sound_load, sound,
                newRequest(env,
                    adjustPath(
                        env, handler, kit::slotValue(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_strUrl))),
                nullObjectAtom);
        } else {
            // Here loading takes two stages: the loader fetches the file first, and
            // SoundDataLoaded then makes the sound load from the address the loader reports.
            addListener(env, self, loader, "ioError", Member::qxAudio_SoundDataLoaded);
            addListener(env, self, loader, "complete", Member::qxAudio_SoundDataLoaded);
            kit::call(env, Member::qxILoader_Load, loader);
        }
    });
    // A failed open still sets the loaded flag, because readiness waits for it and the slide would
    // otherwise wait for this audio without end. CheckReady is not called here, since the caption
    // step below leads to it.
    if (!opened && !is(env, self, &AudioFields::m_bAudioLoaded)) {
        traceCannotLoad(env, self);
        mark(env, self, &AudioFields::m_bAudioLoaded, true);
    }
    // Comes last because, without captions, it runs CheckReady straight away. If the audio flag is
    // already set by then, the ready event goes out before the constructor returns, and
    // m_bObjectReady stays true for whoever looks later.
    kit::call(env, Member::qxAudio_LoadCaptionData, me);
}

// Copies what the class needs out of the item data. A missing url becomes empty text, and the
// duration is cut to a whole number, so 1500.7 is kept as 1500.
void qxAudio_InitData(EventDispatcherObject* self, MethodEnv* env)
{
    qxAudioInstanceSlots* fields = kit::slots<qxAudioInstanceSlots>(env, self);
    Atom data = kit::slotValue(self, &fields->m_dataAudio);
    kit::storeCoerced(
        self, &fields->m_strUrl, textAtom(env, kit::textOrEmpty(env, kit::get(env, Member::qdAudioData_url, data))));
    kit::storeCoerced(self, &fields->m_nDuration,
        Ai(env, mvmplus::doubleToInt32(toNumber(kit::get(env, Member::qdAudioData_duration, data)))));
}

// Second stage of loading through the course file loader: on success it hands the fetched file to
// the sound and lets the loader go. The audio flag is not set on that path, because the sound
// still has to load; SoundLoaded sets it.
void qxAudio_SoundDataLoaded(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    qxAudioInstanceSlots* fields = kit::slots<qxAudioInstanceSlots>(env, self);
    // An error ends the audio's part of loading. The flag means "no longer waiting", not
    // "playable", so the object can still become ready without its sound.
    if (isIOError(env, A(event))) {
        traceCannotLoad(env, self);
        mark(env, self, &AudioFields::m_bAudioLoaded, true);
        kit::call(env, Member::qxAudio_CheckReady, self->toAtom());
        return;
    }
    Atom loader = kit::slotValue(self, &fields->m_iosLoader);
    // The slot is cleared at the end of this method, so a further call finds no loader and does
    // not start a second load.
    if (isNothing(loader))
        return;
    Atom sound = kit::slotValue(self, &fields->m_oSound);
    addListener(env, self, sound, "ioError", Member::qxAudio_SoundLoaded);
    addListener(env, self, sound, "complete", Member::qxAudio_SoundLoaded);
    // The address is read from the loader, so this has to happen before the loader is destroyed
    // below.
    kit::call(env, api::Member::Sound_load, sound, newRequest(env, kit::get(env, Member::qxIOSLoader_IOSUrl, loader)),
        nullObjectAtom);
    kit::call(env, Member::qxILoader_Destroy, loader);
    kit::storeCoerced(self, &fields->m_iosLoader, nullObjectAtom);
}

void qxAudio_SoundLoaded(EventDispatcherObject* self, EventObject* event, MethodEnv* env)
{
    // An error is traced and then handled like a success: the audio counts as loaded, and playing
    // it later is left to PlayMedia's own error handling.
    if (isIOError(env, A(event)))
        traceCannotLoad(env, self);
    Atom sound = kit::slotValue(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_oSound);
    // One of the two events ends the load, so both listeners come off whichever of them arrived.
    removeListener(env, self, sound, "ioError", Member::qxAudio_SoundLoaded);
    removeListener(env, self, sound, "complete", Member::qxAudio_SoundLoaded);
    mark(env, self, &AudioFields::m_bAudioLoaded, true);
    kit::call(env, Member::qxAudio_CheckReady, self->toAtom());
}

// The meeting point of the two loads. Each calls it when done, and it acts on the call that finds
// both flags set. m_bLoadComplete then blocks further calls, so "qx_object_ready" is sent once.
void qxAudio_CheckReady(EventDispatcherObject* self, MethodEnv* env)
{
    if (!is(env, self, &AudioFields::m_bAudioLoaded) || !is(env, self, &AudioFields::m_bCaptionsLoaded)
        || is(env, self, &AudioFields::m_bLoadComplete))
        return;
    // Both marks are set before the event goes out. A listener that calls PlayMedia in response
    // then finds m_bLoadComplete true and the request is not put off to a later frame.
    kit::slots<qxObjectInstanceSlots>(env, self)->m_bObjectReady = true;
    mark(env, self, &AudioFields::m_bLoadComplete, true);
    dispatch(env, self->toAtom(), construct(env, ClassNumber::qxObjectEvent, { textAtom(env, "qx_object_ready") }));
}

void qxAudio_LoadCaptionData(EventDispatcherObject* self, MethodEnv* env)
{
    Atom captions = kit::getIfAny(
        env, Member::qdAudio_captions, kit::slotValue(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_dataAudio));
    // Anything but a non-empty string counts as "no captions" and goes straight to the completion
    // step below.
    if (mvmplus::atomIsString(captions) && !textOf(env, captions).empty()) {
        Atom loader = construct(env, ClassNumber::qxCaptionLoader,
            { captions, self->toAtom(), kit::get(env, Member::qxISlideObject_SlideContainer, self->toAtom()) });
        kit::storeCoerced(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_oCaptionLoader, loader);
        // This handler is bound without the m_oHandlers table and put directly on the loader, so
        // removeListener is not its counterpart. It is attached before Load so that an early end
        // is heard too.
        listen(env, loader, "captions_loaded",
            kit::boundMethod(env, self, undefinedAtom, Member::qxAudio_OnCaptionLoadComplete));
        kit::call(env, Member::qxILoader_Load, loader);
        return;
    }
    // The null event is fine because the handler does not look at its event. Using the same
    // handler keeps one way of setting m_bCaptionsLoaded.
    kit::call(env, Member::qxAudio_OnCaptionLoadComplete, self->toAtom(), nullObjectAtom);
}

void qxAudio_OnCaptionLoadComplete(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    mark(env, self, &AudioFields::m_bCaptionsLoaded, true);
    kit::call(env, Member::qxAudio_CheckReady, self->toAtom());
}

// Starts the sound, or notes the request when it is too early. The bool argument is not used.
// Playing starts at m_nPausePosition, so the same method serves a first start (0), a resume after
// a pause and a start after a seek.
void qxAudio_PlayMedia(EventDispatcherObject* self, bool, MethodEnv* env)
{
    bool started = guarded(env, [&] {
        if (!atomToBoolean(kit::get(env, Member::qxSlideBase_SlideIn, owner(env, self)))
            || !is(env, self, &AudioFields::m_bLoadComplete)) {
            // The request is kept as a flag plus a frame listener on the owner. CheckSlideIn tests
            // both conditions again on the owner's frames and calls PlayMedia once they hold.
            mark(env, self, &AudioFields::m_bPlayOnIn, true);
            addListener(env, self, owner(env, self), "enterFrame", Member::qxAudio_CheckSlideIn);
            return;
        }
        // A second call while playing leaves the running channel alone. This return counts as a
        // normal end of the guarded step, so no error is traced.
        if (is(env, self, &AudioFields::m_bPlaying))
            return;
        mark(env, self, &AudioFields::m_bPlaying, true);
        startChannel(env, self, kit::slotValue(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_nPausePosition));
        mark(env, self, &AudioFields::m_bComplete, false);
    });
    // A sound that cannot start is marked complete: Complete_get then answers true and
    // DisplayCaptions_get false, so nothing waits for it to finish or shows its captions.
    if (!started) {
        trace(env, u"ERROR: Invalid Sound");
        mark(env, self, &AudioFields::m_bComplete, true);
    }
}

// Runs on the owner's frames while a play request is pending. It stays attached until the slide is
// in and the load is done, then takes itself off whether or not the request still stands.
void qxAudio_CheckSlideIn(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    if (!atomToBoolean(kit::get(env, Member::qxSlideBase_SlideIn, owner(env, self)))
        || !is(env, self, &AudioFields::m_bLoadComplete))
        return;
    removeListener(env, self, owner(env, self), "enterFrame", Member::qxAudio_CheckSlideIn);
    if (is(env, self, &AudioFields::m_bPlayOnIn)) {
        // Cleared before PlayMedia is called, so one request leads to one start. If PauseMedia
        // withdrew the request in the meantime, the flag is already false and nothing plays.
        mark(env, self, &AudioFields::m_bPlayOnIn, false);
        kit::call(env, Member::qxIMedia_PlayMedia, self->toAtom(), trueAtom);
    }
}

// Stops a running sound or withdraws a waiting request; with neither there is nothing to do. The
// stored position is what PlayMedia starts from next time.
void qxAudio_PauseMedia(EventDispatcherObject* self, MethodEnv* env)
{
    if (!is(env, self, &AudioFields::m_bPlaying) && !is(env, self, &AudioFields::m_bPlayOnIn))
        return;
    mark(env, self, &AudioFields::m_bPlaying, false);
    mark(env, self, &AudioFields::m_bPlayOnIn, false);
    if (!is(env, self, &AudioFields::m_bLoadComplete))
        return; // the pending frame check removes itself once the slide is in and the load done
    Atom channel = kit::slotValue(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_oSoundChannel);
    // The position is read before dropChannel, which clears the slot. A request that was still
    // waiting has no channel, and its earlier pause position is kept.
    if (!isNothing(channel)) {
        kit::storeCoerced(
            self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_nPausePosition, Ai(env, positionOf(env, channel)));
        dropChannel(env, self);
    }
    // Needed for a file that is loaded while its slide is not yet in: the frame check is still
    // attached then, and would otherwise go on until the slide comes in.
    removeListener(env, self, owner(env, self), "enterFrame", Member::qxAudio_CheckSlideIn);
}

// While playing, the channel is replaced by one that starts at the new position. Otherwise just
// the position is stored, and the next PlayMedia begins there. The position is used as given,
// without being held to m_nDuration.
void qxAudio_SeekMedia(EventDispatcherObject* self, int32_t position, MethodEnv* env)
{
    if (is(env, self, &AudioFields::m_bPlaying) && is(env, self, &AudioFields::m_bLoadComplete)) {
        bool started = guarded(env, [&] { startChannel(env, self, Ai(env, position)); });
        if (!started)
            trace(env, u"ERROR: Invalid Sound");
    }
    kit::storeCoerced(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_nPausePosition, Ai(env, position));
    // After a seek the sound is no longer at its end, so captions may show again and Complete_get
    // answers false.
    mark(env, self, &AudioFields::m_bComplete, false);
}

// The sound reached its end by itself. The state is fully reset before the event goes out: a
// listener that calls PlayMedia at once then starts from 0, and its new channel is not dropped by
// the clean-up here.
void qxAudio_SoundComplete(EventDispatcherObject* self, EventObject*, MethodEnv* env)
{
    mark(env, self, &AudioFields::m_bComplete, true);
    mark(env, self, &AudioFields::m_bPlaying, false);
    kit::storeCoerced(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_nPausePosition, Ai(env, 0));
    dropChannel(env, self);
    dispatch(env, self->toAtom(),
        construct(env, ClassNumber::qxActionEvent, { textAtom(env, "onmediacomplete"), self->toAtom() }));
}

void qxAudio_ResetObject(EventDispatcherObject* self, bool keep, MethodEnv* env)
{
    Atom me = self->toAtom();
    // Without `keep` the audio goes back to its start and forgets its resume wish. With it the
    // audio is merely paused, so its position and its complete flag stay.
    if (!keep) {
        kit::call(env, Member::qxIMedia_SeekMedia, me, Ai(env, 0));
        mark(env, self, &AudioFields::m_bResumeOnSeek, false);
    }
    kit::call(env, Member::qxIMedia_PauseMedia, me);
}

void qxAudio_Volume_set(EventDispatcherObject* self, int32_t value, MethodEnv* env)
{
    // Takes a percentage and stores a fraction: 50 becomes 0.5. The .0 matters, as a whole-number
    // division would turn 50 / 100 into 0.
    kit::storeCoerced(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_nVolume, num(env, value / 100.0));
    applyVolume(env, self);
}

void qxAudio_UpdateVolume(EventDispatcherObject* self, EventObject*, MethodEnv* env) { applyVolume(env, self); }

// The live position comes from the channel while one is playing. In the other cases it is the
// stored one: 0 after the end, the last place after a pause, the target after a seek.
int32_t qxAudio_PlayheadTime_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom channel = kit::slotValue(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_oSoundChannel);
    if (is(env, self, &AudioFields::m_bPlaying) && !isNothing(channel))
        return positionOf(env, channel);
    return mvmplus::doubleToInt32(
        toNumber(kit::slotValue(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_nPausePosition)));
}

// A waiting request counts as playing, so a caller sees the audio as playing from the moment it
// asked for it, even before the slide is in.
bool qxAudio_Playing_get(EventDispatcherObject* self, MethodEnv* env)
{
    return is(env, self, &AudioFields::m_bPlaying) || is(env, self, &AudioFields::m_bPlayOnIn);
}

bool qxAudio_Complete_get(EventDispatcherObject* self, MethodEnv* env)
{
    return is(env, self, &AudioFields::m_bComplete);
}

// The order of the tests decides: a finished sound shows no captions, a playing or waiting one
// does. A paused one shows them if it is to resume after a seek and its owner is the slide's
// topmost layer.
bool qxAudio_DisplayCaptions_get(EventDispatcherObject* self, MethodEnv* env)
{
    if (is(env, self, &AudioFields::m_bComplete))
        return false;
    if (qxAudio_Playing_get(self, env))
        return true;
    if (!is(env, self, &AudioFields::m_bResumeOnSeek))
        return false;
    Atom slide = kit::get(env, Member::qxISlideObject_SlideContainer, self->toAtom());
    // Compares the two atoms, so this asks whether it is the very same layer object, not one with
    // equal contents.
    return !isNothing(slide) && kit::get(env, Member::qxSlide_TopMostLayer, slide) == owner(env, self);
}

bool qxAudio_ResumeOnSeek_get(EventDispatcherObject* self, MethodEnv* env)
{
    return is(env, self, &AudioFields::m_bResumeOnSeek);
}
void qxAudio_ResumeOnSeek_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    mark(env, self, &AudioFields::m_bResumeOnSeek, value);
}
bool qxAudio_TimelineMedia_get(EventDispatcherObject* self, MethodEnv* env)
{
    return is(env, self, &AudioFields::m_bTimelineMedia);
}
void qxAudio_TimelineMedia_set(EventDispatcherObject* self, bool value, MethodEnv* env)
{
    mark(env, self, &AudioFields::m_bTimelineMedia, value);
}
String* qxAudio_GlobalAudioId_get(EventDispatcherObject* self, MethodEnv* env)
{
    return textOrNull(env, kit::slotValue(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_strGlobalAudioId));
}
void qxAudio_GlobalAudioId_set(EventDispatcherObject* self, String* value, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_strGlobalAudioId, A(value));
}
int32_t qxAudio_Duration_get(EventDispatcherObject* self, MethodEnv* env)
{
    return mvmplus::doubleToInt32(
        toNumber(kit::slotValue(self, &kit::slots<qxAudioInstanceSlots>(env, self)->m_nDuration)));
}
bool qxAudio_SeekKeyFrame_get(EventDispatcherObject*, MethodEnv*) { return false; }
// The position comes back unchanged, in line with SeekKeyFrame above: audio seeks are not moved to
// key frames.
int32_t qxAudio_GetAdjustedPosition(EventDispatcherObject*, int32_t position, MethodEnv*) { return position; }
// Gives the direct owner itself, which may be a layer. SlideContainer goes one step further, to
// the slide that the owner belongs to.
tapestry::SpriteObject* qxAudio_GetSlideScope(EventDispatcherObject* self, MethodEnv* env)
{
    return static_cast<tapestry::SpriteObject*>(coerceToCourseClass(env, owner(env, self), ClassNumber::qxSlideBase));
}

tapestry::SpriteObject* qxAudio_SlideContainer_get(EventDispatcherObject* self, MethodEnv* env)
{
    Atom slideOwner = owner(env, self);
    if (isNothing(slideOwner))
        return nullptr;
    Atom slide = kit::getIfAny(env, Member::qxSlideBase_SlideOwner, slideOwner);
    // The result is null when the owner names no slide or names something that is not a qxSlide,
    // so callers must check it, as DisplayCaptions_get does.
    return isInstanceOf(env, slide, ClassNumber::qxSlide) ? static_cast<tapestry::SpriteObject*>(atomObject(slide))
                                                          : nullptr;
}

String* qxAudio_ObjectType_get(EventDispatcherObject* self, MethodEnv* env)
{
    // Calls the base getter directly and adds to its answer, so the type reads as a path from the
    // general kind to this one.
    return newText(env, units(qxObject_ObjectType_get(self, env)) + u"/audio");
}

// Packs three flags into one character, read back by SetResumeData. An owner without resume gives
// empty text, which SetResumeData ignores.
String* qxAudio_GetResumeData(EventDispatcherObject* self, MethodEnv* env)
{
    if (!atomToBoolean(kit::get(env, Member::qxSlideBase_ResumeEnabled, owner(env, self))))
        return newText(env, u"");
    // Timeline media is worth 1, playing 2 and resume-on-seek 4. Timeline media that is playing
    // gives 1 + 2 = "3". The highest sum is 7, so one digit is enough; a further flag of value 8
    // would no longer fit.
    int bits = (is(env, self, &AudioFields::m_bTimelineMedia) ? 1 : 0)
        | (is(env, self, &AudioFields::m_bPlaying) ? 2 : 0) | (is(env, self, &AudioFields::m_bResumeOnSeek) ? 4 : 0);
    return newText(env, std::u16string(1, char16_t(u'0' + bits)));
}

void qxAudio_SetResumeData(EventDispatcherObject* self, String* text, MethodEnv* env)
{
    if (!text || units(text).empty())
        return;
    // Text that is not a number parses to NaN, which becomes 0 and so turns the three states off.
    int32_t n = mvmplus::doubleToInt32(
        toNumber(callFunction(env, definition(env, "", "parseInt"), { A(text), Ai(env, 10) })));
    mark(env, self, &AudioFields::m_bTimelineMedia, n & 1);
    mark(env, self, &AudioFields::m_bResumeOnSeek, n & 4);
    // Playing is restored as a waiting request, since the slide may not be in or the file not
    // loaded. For "6" (2 + 4) resume-on-seek is set and CheckSlideIn starts the sound later. The
    // digit holds no position, so play begins at m_nPausePosition.
    if (n & 2) {
        mark(env, self, &AudioFields::m_bPlayOnIn, true);
        addListener(env, self, owner(env, self), "enterFrame", Member::qxAudio_CheckSlideIn);
    } else {
        mark(env, self, &AudioFields::m_bPlayOnIn, false);
        removeListener(env, self, owner(env, self), "enterFrame", Member::qxAudio_CheckSlideIn);
    }
}

// Undoes what the constructor and the loads attached, then lets the base class finish. The steps
// inside guarded may fail part of the way, for instance when there is no open stream to close.
void qxAudio_Destroy(EventDispatcherObject* self, MethodEnv* env)
{
    qxAudioInstanceSlots* fields = kit::slots<qxAudioInstanceSlots>(env, self);
    guarded(env, [&] {
        mark(env, self, &AudioFields::m_bPlayOnIn, false);
        Atom sound = kit::slotValue(self, &fields->m_oSound);
        removeListener(env, self, sound, "ioError", Member::qxAudio_SoundLoaded);
        removeListener(env, self, sound, "complete", Member::qxAudio_SoundLoaded);
        removeListener(env, self, handlerOf(env, self), "wg_volume_changed", Member::qxAudio_UpdateVolume);
        // With the transform gone, applyVolume returns early, so a late volume change no longer
        // touches this object.
        kit::storeCoerced(self, &fields->m_oSoundTransform, nullObjectAtom);
        dropChannel(env, self);
        // Closing comes last in the guarded step, so an error it raises cannot skip the removals
        // above.
        kit::call(env, api::Member::Sound_close, sound);
    });
    // Outside the guarded step, so the sound is released and the base Destroy runs even if a step
    // above failed.
    kit::storeCoerced(self, &fields->m_oSound, nullObjectAtom);
    qxObject_Destroy(self, env);
}

} // namespace mvmplus::courseplayer::compiled
