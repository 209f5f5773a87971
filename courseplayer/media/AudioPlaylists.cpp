// Background audio playlists: the playlist of the slide on screen plays across the slides that
// share it, file after file (wrapping when it loops), pauses and resumes with the player, follows
// the player volume, and preloads one file at a time: the first file of every playlist, then every
// file of the active one. Loaded sounds are kept by file until a playlist switch trims them.

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/SoundSupport.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/Sound.h"
#include "generated/api/ApiLibrary/Ids/SoundChannel.h"
#include "generated/api/ApiLibrary/Ids/SoundTransform.h"
#include "generated/courseplayer/media/Ids/qxAudioPlaylist.h"
#include "generated/courseplayer/media/Ids/qxAudioPlaylistsManager.h"
#include "generated/courseplayer/media/Ids/qxLoopingSound.h"
#include "generated/courseplayer/media/Ids/qxSound.h"
#include "generated/courseplayer/media/Scripts.h"
#include "generated/courseplayer/media/Slots/qxAudioPlaylist.h"
#include "generated/courseplayer/media/Slots/qxAudioPlaylistsManager.h"
#include "generated/courseplayer/media/qxAudioPlaylist.h"
#include "generated/courseplayer/media/qxAudioPlaylistsManager.h"
#include "generated/courseplayer/model/Ids/qdAudioData.h"
#include "generated/courseplayer/model/Ids/qdAudioPlaylist.h"
#include "generated/courseplayer/model/Slots/qdAudioPlaylist.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

using namespace tapestry::media;
using tapestry::EventObject;

namespace {

// The manager's handler, read as a method of the manager (bound afresh, as a read of it binds it).
Atom member(MethodEnv* env, BaseObject* self, const auto& handler)
{
    // Registering and removing a listener both pass the same member id through here, so the
    // handler removed is the one that was added.
    return kit::boundMethod(env, self, undefinedAtom, handler);
}
// Null means that nothing is selected. The slot is filled by Play and emptied by a resetting Stop,
// and the callers test for null before they use the playlist.
Atom active(MethodEnv* env, BaseObject* self)
{
    return kit::slotValue(self, &kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self)->m_oActivePlaylist);
}

// The channel volume: the active playlist's volume times the player volume / 100.
double channelVolume(MethodEnv* env, BaseObject* self)
{
    // Without an active playlist the own factor is 1, so the player volume alone counts. With a
    // playlist volume of 0.5 and a player volume of 80 the result is 0.5 * 80 / 100 = 0.4.
    Atom playlist = active(env, self);
    double own = isNothing(playlist)
        ? 1
        : toNumber(kit::fieldOf(env, playlist, TAPESTRY_SLOT(qxAudioPlaylistInstanceSlots, Volume)));
    return own
        * playerVolume(
            env, kit::slotValue(self, &kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self)->m_oActionHandler))
        / 100;
}

// Looks a loaded sound up by file name. A name that is not in the map gives a value that is not an
// object, which becomes null here so that callers need a single isNothing test.
Atom cached(MethodEnv* env, BaseObject* self, Atom file)
{
    Atom value = kit::dynamicProperty(env,
        kit::slotValue(self, &kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self)->m_listLoadedSounds),
        textOrNull(env, file));
    return mvmplus::atomIsObject(value) ? value : nullObjectAtom;
}
// The key is the sound's own url, while cached() looks up by the playlist's file name. The two
// must be the same text, or a loaded sound is not found again and its file is loaded once more.
void cache(MethodEnv* env, BaseObject* self, Atom sound)
{
    kit::setDynamicProperty(env,
        kit::slotValue(self, &kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self)->m_listLoadedSounds),
        textOrNull(env, kit::get(env, Member::qdAudioData_url, sound)), sound);
}

// A missing sound gives empty text, so the result can be compared with file names and put into
// trace messages without a null check.
std::u16string soundUrl(MethodEnv* env, Atom sound)
{
    return isNothing(sound) ? std::u16string() : textOf(env, kit::get(env, Member::qdAudioData_url, sound));
}

// Cuts the current channel and forgets it. It changes neither m_bPlaying nor m_nPausePosition, so
// a caller that wants to resume has to read the position first, because the channel is gone
// afterwards.
void stopChannel(MethodEnv* env, BaseObject* self)
{
    Atom channel = kit::slotValue(self, &kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self)->m_oSoundChannel);
    if (isNothing(channel))
        return;
    // The listener goes before the stop, so a channel that is cut off cannot reach OnSoundComplete
    // and move the playlist on to its next file.
    unlisten(env, channel, "soundComplete", member(env, self, Member::qxAudioPlaylistsManager_OnSoundComplete));
    kit::call(env, api::Member::SoundChannel_stop, channel);
    kit::storeCoerced(
        self, &kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self)->m_oSoundChannel, nullObjectAtom);
}

// Adds or removes one handler for both outcomes of a load. The handler tells them apart by the
// event type, and removing both together makes it fire once per load.
void listenLoad(MethodEnv* env, Atom sound, Atom handler, bool on)
{
    if (isNothing(sound))
        return;
    for (const char* type : { "load_complete", "load_error" })
        (on ? listen : unlisten)(env, sound, type, handler);
}

// The first file of the playlist not loaded yet and not the current sound's, or null.
Atom firstToLoad(MethodEnv* env, BaseObject* self, Atom playlist, bool firstOnly)
{
    // A playlist without a file list counts as empty, so the loop does not run and the result is
    // null.
    Atom files = kit::fieldOf(env, playlist, TAPESTRY_SLOT(qxAudioPlaylistInstanceSlots, Filenames));
    uint32_t count = isNothing(files) ? 0 : lengthOf(env, files);
    // The file of m_oSound may still be loading and so be absent from the cache. Comparing its url
    // as well keeps the preloader from fetching that file a second time.
    std::u16string current
        = soundUrl(env, kit::slotValue(self, &kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self)->m_oSound));
    // With firstOnly the loop looks at index 0 or, for an empty list, at nothing. It does not move
    // on to the second file when the first is already loaded.
    for (uint32_t i = 0; i < (firstOnly ? std::min<uint32_t>(count, 1) : count); ++i) {
        Atom file = itemOf(env, files, i);
        if (isNothing(cached(env, self, file)) && textOf(env, file) != current)
            return file;
    }
    return nullObjectAtom;
}

} // namespace

void script_qxSounds_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::qxSound, ClassNumber::qxLoopingSound, ClassNumber::qxAudioPlaylist,
            ClassNumber::qxAudioPlaylistsManager });
}

// ---- qxAudioPlaylist ----

void qxAudioPlaylist_classInit(ClassClosure*, MethodEnv*) { }

// Fills in defaults first and then overrides them from the item. A null item therefore leaves a
// usable empty playlist: no files, no slides, no loop and volume 1.
void qxAudioPlaylist_constructor(BaseObject* self, Atom item, String* contentFolder, MethodEnv* env)
{
    qxAudioPlaylistInstanceSlots* fields = kit::slots<qxAudioPlaylistInstanceSlots>(env, self);
    kit::storeCoerced(self, &fields->Id, textAtom(env, u""));
    kit::storeCoerced(self, &fields->Loop, falseAtom);
    kit::storeCoerced(self, &fields->Volume, num(env, 1));
    kit::storeCoerced(self, &fields->SlideIds, newArray(env));
    kit::storeCoerced(self, &fields->Filenames, newArray(env));
    kit::storeCoerced(self, &fields->m_strContentFolder, A(contentFolder));
    if (isNothing(item))
        return;
    kit::storeCoerced(self, &fields->Id, kit::fieldOf(env, item, TAPESTRY_SLOT(qdAudioPlaylistInstanceSlots, id)));
    kit::storeCoerced(self, &fields->Loop, kit::fieldOf(env, item, TAPESTRY_SLOT(qdAudioPlaylistInstanceSlots, loop)));
    // The item gives its volume as a percentage and the slot holds a factor, so 50 is stored as
    // 0.5. channelVolume multiplies by this factor directly.
    kit::storeCoerced(self, &fields->Volume,
        num(env, toNumber(kit::fieldOf(env, item, TAPESTRY_SLOT(qdAudioPlaylistInstanceSlots, volume))) / 100));
    kit::storeCoerced(
        self, &fields->SlideIds, kit::fieldOf(env, item, TAPESTRY_SLOT(qdAudioPlaylistInstanceSlots, slideids)));
    Atom names = kit::fieldOf(env, item, TAPESTRY_SLOT(qdAudioPlaylistInstanceSlots, filenames));
    // This is the array created above, so the pushes below fill the playlist's own list and leave
    // the item's list of names as it was.
    Atom files = kit::slotValue(self, &fields->Filenames);
    // The folder is put in front of each name with no separator added, so "media/" and "a.mp3"
    // give "media/a.mp3". A null folder would put the text "null" there, which is why InitData
    // passes empty text instead.
    std::u16string folder = contentFolder ? units(contentFolder) : std::u16string(u"null");
    for (uint32_t i = 0; !isNothing(names) && i < lengthOf(env, names); ++i)
        push(env, files, textAtom(env, folder + textOf(env, itemOf(env, names, i))));
}

int32_t qxAudioPlaylist_Length_get(BaseObject* self, MethodEnv* env)
{
    return int32_t(
        lengthOf(env, kit::slotValue(self, &kit::slots<qxAudioPlaylistInstanceSlots>(env, self)->Filenames)));
}

// True for a looping playlist with exactly one file. LoadAndPlaySound then builds a qxLoopingSound
// rather than a qxSound when it has to load the file.
bool qxAudioPlaylist_SingleLoopingSound_get(BaseObject* self, MethodEnv* env)
{
    return (kit::slots<qxAudioPlaylistInstanceSlots>(env, self)->Loop != 0)
        && qxAudioPlaylist_Length_get(self, env) == 1;
}

// ---- qxAudioPlaylistsManager ----

void qxAudioPlaylistsManager_classInit(ClassClosure* self, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::classSlots<qxAudioPlaylistsManagerClassSlots>(self)->REPLAY_AUDIO_PLAYLIST_FOR_SLIDE,
        textAtom(env, "ReplayAudioPlaylistForSlide"));
}

// All slots are set before InitData runs, because InitData takes the handler, the playlist data
// and the slide map from the slots and not from arguments.
void qxAudioPlaylistsManager_constructor(BaseObject* self, Atom handler, Atom playlists, MethodEnv* env)
{
    qxAudioPlaylistsManagerInstanceSlots* fields = kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self);
    kit::storeCoerced(self, &fields->m_oActionHandler, handler);
    kit::storeCoerced(self, &fields->m_vectAudioPlaylists, playlists);
    kit::storeCoerced(self, &fields->m_oSlidePlaylist, newPlainObject(env));
    kit::storeCoerced(self, &fields->m_listLoadedSounds, newPlainObject(env));
    clearSlots(self,
        { &fields->m_oActivePlaylist, &fields->m_oSound, &fields->m_oSoundChannel, &fields->m_oSoundTransform,
            &fields->m_oPreloaderSound });
    kit::storeCoerced(self, &fields->m_nCurrentIndex, Ai(env, 0));
    kit::storeCoerced(self, &fields->m_nPausePosition, Ai(env, 0));
    kit::storeCoerced(self, &fields->m_bPlaying, falseAtom);
    kit::storeCoerced(self, &fields->m_strSlideId, textAtom(env, u""));
    kit::storeCoerced(self, &fields->m_strLoadingFilename, textAtom(env, u""));
    kit::call(env, Member::qxAudioPlaylistsManager_InitData, self->toAtom());
}

// Builds one qxAudioPlaylist for each data item and files it under each of its slide ids. Slides
// of one playlist share the same object, and Play relies on that identity to let the sound run on
// across them.
void qxAudioPlaylistsManager_InitData(BaseObject* self, MethodEnv* env)
{
    qxAudioPlaylistsManagerInstanceSlots* fields = kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self);
    Atom handler = kit::slotValue(self, &fields->m_oActionHandler);
    listen(env, handler, "wg_volume_changed", member(env, self, Member::qxAudioPlaylistsManager_OnVolumeChanged));
    Atom items = kit::slotValue(self, &fields->m_vectAudioPlaylists);
    Atom map = kit::slotValue(self, &fields->m_oSlidePlaylist);
    Atom folder = kit::get(env, Member::qxActionHandler_ContentFolder, handler);
    // Missing playlist data gives no iterations and an empty map, so each slide is then treated as
    // one without audio.
    for (uint32_t i = 0; !isNothing(items) && i < lengthOf(env, items); ++i) {
        Atom playlist = construct(env, ClassNumber::qxAudioPlaylist,
            { itemOf(env, items, i), isNothing(folder) ? textAtom(env, u"") : folder });
        Atom ids = kit::fieldOf(env, playlist, TAPESTRY_SLOT(qxAudioPlaylistInstanceSlots, SlideIds));
        // A slide id named by two playlists belongs to the later one, since the second write
        // replaces the first.
        for (uint32_t j = 0; !isNothing(ids) && j < lengthOf(env, ids); ++j)
            kit::setDynamicProperty(env, map, textOrNull(env, itemOf(env, ids, j)), playlist);
    }
}

// Finds the playlist of a slide and hands it to Play, or stops if the slide has none. With
// sameSlideIgnored, a repeated call for the slide already recorded changes nothing.
void qxAudioPlaylistsManager_PlayAudioForSlide(BaseObject* self, String* slideId, bool sameSlideIgnored, MethodEnv* env)
{
    qxAudioPlaylistsManagerInstanceSlots* fields = kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self);
    Atom me = self->toAtom();
    Atom id = A(slideId);
    if (sameSlideIgnored
        && textOf(env, id)
            == kit::textOrEmpty(
                env, kit::fieldOf(env, me, TAPESTRY_SLOT(qxAudioPlaylistsManagerInstanceSlots, m_strSlideId))))
        return;
    // The id is recorded even when the slide has no playlist. Going from slide A to a silent slide
    // B and back is thus seen as a change, and A's playlist starts again.
    kit::storeCoerced(self, &fields->m_strSlideId, id);
    Atom playlist = kit::dynamicProperty(env, kit::slotValue(self, &fields->m_oSlidePlaylist), slideId);
    // An id that is not in the map yields no object. The resetting Stop also drops the active
    // playlist, so a later Resume stays silent on this slide.
    if (!mvmplus::atomIsObject(playlist)) {
        kit::call(env, Member::qxAudioPlaylistsManager_Stop, me, trueAtom);
        return;
    }
    // Play begins at m_nCurrentIndex, so another playlist has to start from file 0 and position 0.
    // If the playlist is the active one, both values stay and the sound carries on where it is.
    if (playlist != active(env, self)) {
        kit::storeCoerced(self, &fields->m_nCurrentIndex, Ai(env, 0));
        kit::storeCoerced(self, &fields->m_nPausePosition, Ai(env, 0));
        if (!sameSlideIgnored)
            kit::storeCoerced(self, &fields->m_oActivePlaylist, nullObjectAtom);
    }
    kit::call(env, Member::qxAudioPlaylistsManager_Play, me, playlist);
}

// Stops without a reset: the playlist, the file index and the reached position are kept for
// Resume.
void qxAudioPlaylistsManager_Pause(BaseObject* self, MethodEnv* env)
{
    kit::call(env, Member::qxAudioPlaylistsManager_Stop, self->toAtom(), falseAtom);
}

// Passing the active playlist back to Play takes its same-playlist branch, which starts the
// current sound at m_nPausePosition. After a resetting Stop there is no active playlist and
// nothing happens.
void qxAudioPlaylistsManager_Resume(BaseObject* self, MethodEnv* env)
{
    Atom playlist = active(env, self);
    if (!isNothing(playlist))
        kit::call(env, Member::qxAudioPlaylistsManager_Play, self->toAtom(), playlist);
}

// Has two paths. A different or null playlist replaces the active one and loads its file; the
// active playlist itself is restarted if it is paused and left alone if it is sounding.
void qxAudioPlaylistsManager_Play(BaseObject* self, BaseObject* playlistObject, MethodEnv* env)
{
    qxAudioPlaylistsManagerInstanceSlots* fields = kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self);
    Atom me = self->toAtom();
    Atom playlist = A(playlistObject);
    if (isNothing(playlist) || playlist != active(env, self)) {
        // Stop comes before UnloadSounds so that the channel is cut before the sound behind it may
        // be destroyed. Stop also empties the active slot, so the new playlist is stored after it.
        kit::call(env, Member::qxAudioPlaylistsManager_Stop, me, trueAtom);
        kit::call(env, Member::qxAudioPlaylistsManager_UnloadSounds, me, playlist);
        kit::storeCoerced(self, &fields->m_oActivePlaylist, playlist);
        // With null the call amounts to a full stop: the cache has been trimmed to the first files
        // and there is nothing to load.
        if (isNothing(playlist))
            return;
        // LoadAndPlaySound reads the playlist from the active slot, so that slot must be filled by
        // now.
        kit::call(
            env, Member::qxAudioPlaylistsManager_LoadAndPlaySound, me, kit::slotValue(self, &fields->m_nCurrentIndex));
        // Preloading follows because LoadAndPlaySound has set m_oSound by then, and firstToLoad
        // uses it to skip the file that is already on its way.
        kit::call(env, Member::qxAudioPlaylistsManager_PreloadSounds, me);
        return;
    }
    // While the playlist is sounding, a move to another of its slides ends here without a break in
    // the audio.
    if (!fields->m_bPlaying)
        kit::call(env, Member::qxAudioPlaylistsManager_PlayCurrentSound, me);
}

// Serves both as pause (reset false) and as full stop (reset true). Without an active playlist it
// returns at once, leaving index, position and channel untouched.
void qxAudioPlaylistsManager_Stop(BaseObject* self, bool reset, MethodEnv* env)
{
    qxAudioPlaylistsManagerInstanceSlots* fields = kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self);
    if (isNothing(active(env, self)))
        return;
    if (reset) {
        kit::storeCoerced(self, &fields->m_nCurrentIndex, Ai(env, 0));
        kit::storeCoerced(self, &fields->m_nPausePosition, Ai(env, 0));
        kit::storeCoerced(self, &fields->m_oActivePlaylist, nullObjectAtom);
    } else if (Atom channel = kit::slotValue(self, &fields->m_oSoundChannel); !isNothing(channel)) {
        // The position is read before stopChannel drops the channel. A second pause finds no
        // channel and keeps the earlier value: paused at 12000, it stays at 12000.
        kit::storeCoerced(self, &fields->m_nPausePosition, Ai(env, positionOf(env, channel)));
    }
    if (fields->m_bPlaying) {
        kit::storeCoerced(self, &fields->m_bPlaying, falseAtom);
        stopChannel(env, self);
    }
}

// Starts m_oSound at m_nPausePosition. It serves as the common last step for a cached file, a
// finished load and a resume, and it does nothing while m_bPlaying is set.
void qxAudioPlaylistsManager_PlayCurrentSound(BaseObject* self, MethodEnv* env)
{
    qxAudioPlaylistsManagerInstanceSlots* fields = kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self);
    if (fields->m_bPlaying)
        return;
    // The flag is set ahead of the attempt and taken back below if no channel results, so a later
    // Play can try again.
    kit::storeCoerced(self, &fields->m_bPlaying, trueAtom);
    // After a sound has run to its end the slot still holds the finished channel, because
    // OnSoundComplete removes just the listener. It is cleared here before the new channel is
    // stored.
    stopChannel(env, self);
    Atom sound = kit::slotValue(self, &fields->m_oSound);
    Atom channel = nullObjectAtom;
    {
        // A sound without data (its load failed, or its local copy is not handed over yet) cannot
        // start: it is skipped with a trace, and the playlist waits on that file.
        mvmplus::ExceptionFrame guard(env->core());
        try {
            // The loop count is 0 and no transform is passed. The volume is put on the channel
            // after the start has succeeded.
            channel = kit::call(env, api::Member::Sound_play, sound, kit::slotValue(self, &fields->m_nPausePosition),
                Ai(env, 0), nullObjectAtom);
            guard.endTryFrame();
        } catch (mvmplus::Exception*) {
            guard.beginCatchFrame();
            channel = nullObjectAtom;
        }
    }
    // An exception and a null result from play end the same way: the flag goes back to false and
    // the index does not move.
    if (isNothing(channel)) {
        kit::storeCoerced(self, &fields->m_bPlaying, falseAtom);
        trace(env, u"ERROR: qxAudioPlaylistManager cannot play the file " + soundUrl(env, sound));
        return;
    }
    kit::storeCoerced(self, &fields->m_oSoundChannel, channel);
    Atom transform = kit::slotValue(self, &fields->m_oSoundTransform);
    // LoadAndPlaySound normally leaves a transform behind. This covers a start without one, and
    // the volume is overwritten just below.
    if (isNothing(transform)) {
        transform = newTransform(env, 1, 0);
        kit::storeCoerced(self, &fields->m_oSoundTransform, transform);
    }
    // The volume is worked out again at each start, so a change made during a pause is heard on
    // resume. It is set before the assignment so that the channel receives the new value.
    kit::set(env, api::Member::SoundTransform_volume, transform, num(env, channelVolume(env, self)));
    kit::set(env, api::Member::SoundChannel_soundTransform, channel, transform);
    listen(env, channel, "soundComplete", member(env, self, Member::qxAudioPlaylistsManager_OnSoundComplete));
}

// Makes the file at the given index the current sound and starts it, at once if it is cached or
// else from OnLoadComplete. PlayCurrentSound refuses while m_bPlaying is set, which is why
// OnSoundComplete clears that flag before it calls this.
void qxAudioPlaylistsManager_LoadAndPlaySound(BaseObject* self, int32_t index, MethodEnv* env)
{
    qxAudioPlaylistsManagerInstanceSlots* fields = kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self);
    Atom playlist = active(env, self);
    if (isNothing(playlist))
        return;
    // A new file starts from its beginning. A position left over from the previous file would
    // otherwise be used as its start.
    kit::storeCoerced(self, &fields->m_nPausePosition, Ai(env, 0));
    Atom file = itemOf(
        env, kit::fieldOf(env, playlist, TAPESTRY_SLOT(qxAudioPlaylistInstanceSlots, Filenames)), uint32_t(index));
    kit::storeCoerced(self, &fields->m_oSoundTransform, newTransform(env, channelVolume(env, self)));
    Atom known = cached(env, self, file);
    // A cached sound needs no load listeners and plays within this call. This is the usual case
    // once preloading has caught up or a looping playlist has wrapped.
    if (!isNothing(known)) {
        kit::storeCoerced(self, &fields->m_oSound, known);
        kit::call(env, Member::qxAudioPlaylistsManager_PlayCurrentSound, self->toAtom());
        return;
    }
    Atom handler = kit::slotValue(self, &fields->m_oActionHandler);
    bool looping = atomToBoolean(kit::get(env, Member::qxAudioPlaylist_SingleLoopingSound, playlist));
    Atom sound = construct(env, looping ? ClassNumber::qxLoopingSound : ClassNumber::qxSound, { handler });
    // The slot is filled and the listeners are added before LoadSound. OnLoadComplete takes the
    // sound from the slot, and a load that reports at once would otherwise be missed.
    kit::storeCoerced(self, &fields->m_oSound, sound);
    listenLoad(env, sound, member(env, self, Member::qxAudioPlaylistsManager_OnLoadComplete), true);
    kit::call(env, Member::qxSound_LoadSound, sound, file);
}

// Ends the load begun by LoadAndPlaySound. It works on m_oSound and uses the event just for its
// type.
void qxAudioPlaylistsManager_OnLoadComplete(BaseObject* self, EventObject* event, MethodEnv* env)
{
    Atom sound = kit::slotValue(self, &kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self)->m_oSound);
    listenLoad(env, sound, member(env, self, Member::qxAudioPlaylistsManager_OnLoadComplete), false);
    // A failed file is not cached and playback does not start, nor does the playlist advance. The
    // message is traced while a playlist is active and left out after a full stop.
    if (kit::textOrEmpty(env, kit::get(env, api::Member::Event_type, A(event))) == u"load_error") {
        if (!isNothing(active(env, self)))
            trace(env, u"ERROR: qxAudioPlaylistManager cannot load the file " + soundUrl(env, sound));
        return;
    }
    // Storing the sound before it plays means that the next pass of a looping playlist finds it
    // and does not load it again.
    cache(env, self, sound);
    kit::call(env, Member::qxAudioPlaylistsManager_PlayCurrentSound, self->toAtom());
}

// Ends one preload and starts the next, which makes preloading a chain with one file at a time.
void qxAudioPlaylistsManager_OnPreloadLoadComplete(BaseObject* self, EventObject* event, MethodEnv* env)
{
    Atom preloader
        = kit::slotValue(self, &kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self)->m_oPreloaderSound);
    listenLoad(env, preloader, member(env, self, Member::qxAudioPlaylistsManager_OnPreloadLoadComplete), false);
    // The chain goes on from the success path alone; after a failure this handler asks for no
    // further file.
    if (kit::textOrEmpty(env, kit::get(env, api::Member::Event_type, A(event))) == u"load_error") {
        if (!isNothing(active(env, self)))
            trace(env, u"ERROR: qxAudioPlaylistManager cannot load the file " + soundUrl(env, preloader));
        return;
    }
    // The cache entry must exist before PreloadSounds runs, or firstToLoad would pick this same
    // file again.
    cache(env, self, preloader);
    // PreloadSounds takes a filled slot to mean that a preload is under way, so it has to be
    // emptied before the next round.
    kit::storeCoerced(
        self, &kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self)->m_oPreloaderSound, nullObjectAtom);
    kit::call(env, Member::qxAudioPlaylistsManager_PreloadSounds, self->toAtom());
}

// Runs the two stages in order and learns from m_oPreloaderSound whether the first one started a
// load. With playlists a1, a2, a3 (active, a1 current) and b1, b2, the order is b1, then a2, then
// a3; b2 waits until its playlist is active.
void qxAudioPlaylistsManager_PreloadSounds(BaseObject* self, MethodEnv* env)
{
    kit::call(env, Member::qxAudioPlaylistsManager_PreloadFirstSoundInEachPlaylist, self->toAtom());
    if (isNothing(
            kit::slotValue(self, &kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self)->m_oPreloaderSound)))
        kit::call(env, Member::qxAudioPlaylistsManager_PreloadActivePlaylistSounds, self->toAtom());
}

// Starts at most one load and returns. The keys are slide ids, so a shared playlist may come up
// several times; once its first file is cached, the repeats give null and are passed over.
void qxAudioPlaylistsManager_PreloadFirstSoundInEachPlaylist(BaseObject* self, MethodEnv* env)
{
    Atom map = kit::slotValue(self, &kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self)->m_oSlidePlaylist);
    for (Atom key : keysOf(env, map)) {
        Atom file = firstToLoad(env, self, kit::dynamicProperty(env, map, textOrNull(env, key)), true);
        if (!isNothing(file)) {
            kit::call(env, Member::qxAudioPlaylistsManager_PreloadSound, self->toAtom(), file);
            return;
        }
    }
}

void qxAudioPlaylistsManager_PreloadActivePlaylistSounds(BaseObject* self, MethodEnv* env)
{
    Atom playlist = active(env, self);
    if (isNothing(playlist))
        return;
    // Searches the whole active list from its start each time, so files are fetched in playing
    // order and the search gives null once the rest are loaded.
    Atom file = firstToLoad(env, self, playlist, false);
    if (!isNothing(file))
        kit::call(env, Member::qxAudioPlaylistsManager_PreloadSound, self->toAtom(), file);
}

// Loads a file without playing it. The slot and the listeners are set before LoadSound because
// OnPreloadLoadComplete reads the sound from the slot.
void qxAudioPlaylistsManager_PreloadSound(BaseObject* self, String* file, MethodEnv* env)
{
    qxAudioPlaylistsManagerInstanceSlots* fields = kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self);
    kit::storeCoerced(self, &fields->m_strLoadingFilename, A(file));
    Atom preloader = construct(env, ClassNumber::qxSound, { kit::slotValue(self, &fields->m_oActionHandler) });
    kit::storeCoerced(self, &fields->m_oPreloaderSound, preloader);
    listenLoad(env, preloader, member(env, self, Member::qxAudioPlaylistsManager_OnPreloadLoadComplete), true);
    kit::call(env, Member::qxSound_LoadSound, preloader, A(file));
}

// Applies a new player volume to the sound in progress. Without an active playlist or a transform
// there is nothing to adjust, as PlayCurrentSound works the volume out itself at the next start.
void qxAudioPlaylistsManager_OnVolumeChanged(BaseObject* self, EventObject*, MethodEnv* env)
{
    Atom transform
        = kit::slotValue(self, &kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self)->m_oSoundTransform);
    if (isNothing(active(env, self)) || isNothing(transform))
        return;
    kit::set(env, api::Member::SoundTransform_volume, transform, num(env, channelVolume(env, self)));
    Atom channel = kit::slotValue(self, &kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self)->m_oSoundChannel);
    // During a pause there is no channel, so just the stored transform is updated.
    if (!isNothing(channel))
        kit::set(env, api::Member::SoundChannel_soundTransform, channel, transform);
}

// Trims the cache to the first file of each playlist plus all files of the one about to play.
// Going from a1, a2 to b1, b2 with a1, a2 and b1 loaded, it keeps a1 and b1 and destroys a2.
void qxAudioPlaylistsManager_UnloadSounds(BaseObject* self, BaseObject* playlistObject, MethodEnv* env)
{
    // Used as a set of file names: the value is true for each kept name, and a name without an
    // entry marks a sound to drop.
    Atom keep = newPlainObject(env);
    Atom map = kit::slotValue(self, &kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self)->m_oSlidePlaylist);
    for (Atom key : keysOf(env, map)) {
        Atom files = kit::fieldOf(env, kit::dynamicProperty(env, map, textOrNull(env, key)),
            TAPESTRY_SLOT(qxAudioPlaylistInstanceSlots, Filenames));
        if (!isNothing(files) && lengthOf(env, files) > 0)
            kit::setDynamicProperty(env, keep, textOrNull(env, itemOf(env, files, 0)), trueAtom);
    }
    // A null playlist adds nothing, which leaves just the first files.
    if (playlistObject) {
        Atom files = kit::fieldOf(env, A(playlistObject), TAPESTRY_SLOT(qxAudioPlaylistInstanceSlots, Filenames));
        for (uint32_t i = 0; !isNothing(files) && i < lengthOf(env, files); ++i)
            kit::setDynamicProperty(env, keep, textOrNull(env, itemOf(env, files, i)), trueAtom);
    }
    Atom sounds
        = kit::slotValue(self, &kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self)->m_listLoadedSounds);
    for (Atom key : keysOf(env, sounds)) {
        String* name = textOrNull(env, key);
        if (!isNothing(kit::dynamicProperty(env, keep, name)))
            continue;
        // The sound is destroyed while the map still leads to it, and then its entry is removed so
        // that cached() cannot return a destroyed sound.
        kit::call(env, Member::qxSound_Destroy, kit::dynamicProperty(env, sounds, name));
        mvmplus::atomObject(sounds)->deleteAtomProperty(A(name));
    }
}

// Moves the playlist on when a file has run to its end: the next file, the first one again if it
// loops, or a full stop.
void qxAudioPlaylistsManager_OnSoundComplete(BaseObject* self, EventObject*, MethodEnv* env)
{
    qxAudioPlaylistsManagerInstanceSlots* fields = kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self);
    Atom me = self->toAtom();
    Atom channel = kit::slotValue(self, &fields->m_oSoundChannel);
    if (!isNothing(channel))
        unlisten(env, channel, "soundComplete", member(env, self, Member::qxAudioPlaylistsManager_OnSoundComplete));
    Atom playlist = active(env, self);
    if (isNothing(playlist))
        return;
    // Both values must be reset before LoadAndPlaySound. With the flag still set, PlayCurrentSound
    // would return without starting the next file.
    kit::storeCoerced(self, &fields->m_bPlaying, falseAtom);
    kit::storeCoerced(self, &fields->m_nPausePosition, Ai(env, 0));
    int32_t index = mvmplus::doubleToInt32(toNumber(kit::slotValue(self, &fields->m_nCurrentIndex)));
    int32_t count
        = int32_t(lengthOf(env, kit::fieldOf(env, playlist, TAPESTRY_SLOT(qxAudioPlaylistInstanceSlots, Filenames))));
    // With 3 files, index 0 goes to 1. Index 2 is the last, so it goes to 0, which plays if the
    // playlist loops and leads to Stop if it does not. A single file has no next and follows the
    // same rule.
    bool hasNext = index < count - 1;
    index = hasNext ? index + 1 : 0;
    kit::storeCoerced(self, &fields->m_nCurrentIndex, Ai(env, index));
    // The resetting Stop drops the active playlist, so a finished playlist does not react to
    // Resume and starts from its first file when another of its slides comes up.
    if (atomToBoolean(kit::fieldOf(env, playlist, TAPESTRY_SLOT(qxAudioPlaylistInstanceSlots, Loop))) || hasNext)
        kit::call(env, Member::qxAudioPlaylistsManager_LoadAndPlaySound, me, Ai(env, index));
    else
        kit::call(env, Member::qxAudioPlaylistsManager_Stop, me, trueAtom);
}

// Detaches from the handler first, so that volume changes no longer reach this object while its
// sounds are taken down.
void qxAudioPlaylistsManager_Destroy(BaseObject* self, MethodEnv* env)
{
    qxAudioPlaylistsManagerInstanceSlots* fields = kit::slots<qxAudioPlaylistsManagerInstanceSlots>(env, self);
    Atom handler = kit::slotValue(self, &fields->m_oActionHandler);
    unlisten(env, handler, "wg_volume_changed", member(env, self, Member::qxAudioPlaylistsManager_OnVolumeChanged));
    stopChannel(env, self);
    Atom sound = kit::slotValue(self, &fields->m_oSound);
    if (!isNothing(sound)) {
        // With the load listeners gone, a load of this sound that finishes later cannot start
        // playback.
        listenLoad(env, sound, member(env, self, Member::qxAudioPlaylistsManager_OnLoadComplete), false);
        kit::call(env, Member::qxSound_Destroy, sound);
        kit::storeCoerced(self, &fields->m_oSound, nullObjectAtom);
    }
    Atom sounds = kit::slotValue(self, &fields->m_listLoadedSounds);
    for (Atom key : keysOf(env, sounds))
        kit::call(env, Member::qxSound_Destroy, kit::dynamicProperty(env, sounds, textOrNull(env, key)));
    // A fresh map replaces the old one, so later lookups find none of the destroyed sounds.
    kit::storeCoerced(self, &fields->m_listLoadedSounds, newPlainObject(env));
    // Without a transform, OnVolumeChanged returns before it touches a channel.
    kit::storeCoerced(self, &fields->m_oSoundTransform, nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
