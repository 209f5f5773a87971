// Background audio playlists: the playlist of the slide on screen plays across the slides that
// share it, file after file (wrapping when it loops), pauses and resumes with the player, follows
// the player volume, and preloads one file at a time: the first file of every playlist, then every
// file of the active one. Loaded sounds are kept by file until a playlist switch trims them.

#include "courseplayer/media/SoundSupport.h"
#include "generated/courseplayer/media/Ids/qxAudioPlaylist.h"
#include "generated/courseplayer/media/Ids/qxAudioPlaylistsManager.h"
#include "generated/courseplayer/media/Ids/qxLoopingSound.h"
#include "generated/courseplayer/media/Ids/qxSound.h"
#include "generated/courseplayer/media/Scripts.h"
#include "generated/courseplayer/media/qxAudioPlaylist.h"
#include "generated/courseplayer/media/qxAudioPlaylistsManager.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::media;
using tapestry::EventObject;

namespace {

Atom member(MethodEnv* env, BaseObject* self, const char* name) { return getProperty(env, self->toAtom(), name); }
Atom active(MethodEnv* env, BaseObject* self) { return field(env, self, "m_oActivePlaylist"); }

// The channel volume: the active playlist's volume times the player volume / 100.
double channelVolume(MethodEnv* env, BaseObject* self)
{
    Atom playlist = active(env, self);
    double own = isNothing(playlist) ? 1 : toNumber(getProperty(env, playlist, "Volume"));
    return own * playerVolume(env, field(env, self, "m_oActionHandler")) / 100;
}

Atom cached(MethodEnv* env, BaseObject* self, Atom file)
{
    Atom value = getPublicMember(env, field(env, self, "m_listLoadedSounds"), textOrNull(env, file));
    return mvmplus::atomIsObject(value) ? value : nullObjectAtom;
}
void cache(MethodEnv* env, BaseObject* self, Atom sound)
{
    setPublicMember(
        env, field(env, self, "m_listLoadedSounds"), textOrNull(env, getProperty(env, sound, "url")), sound);
}

std::u16string soundUrl(MethodEnv* env, Atom sound)
{
    return isNothing(sound) ? std::u16string() : textOf(env, getProperty(env, sound, "url"));
}

void stopChannel(MethodEnv* env, BaseObject* self)
{
    Atom channel = field(env, self, "m_oSoundChannel");
    if (isNothing(channel))
        return;
    unlisten(env, channel, "soundComplete", member(env, self, "OnSoundComplete"));
    callMethod(env, channel, "stop");
    setField(env, self, "m_oSoundChannel", nullObjectAtom);
}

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
    Atom files = getProperty(env, playlist, "Filenames");
    uint32_t count = isNothing(files) ? 0 : lengthOf(env, files);
    std::u16string current = soundUrl(env, field(env, self, "m_oSound"));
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

void qxAudioPlaylist_constructor(BaseObject* self, Atom item, String* contentFolder, MethodEnv* env)
{
    setField(env, self, "Id", textAtom(env, u""));
    setField(env, self, "Loop", falseAtom);
    setField(env, self, "Volume", num(env, 1));
    setField(env, self, "SlideIds", newArray(env));
    setField(env, self, "Filenames", newArray(env));
    setField(env, self, "m_strContentFolder", A(contentFolder));
    if (isNothing(item))
        return;
    setField(env, self, "Id", getProperty(env, item, "id"));
    setField(env, self, "Loop", getProperty(env, item, "loop"));
    setField(env, self, "Volume", num(env, toNumber(getProperty(env, item, "volume")) / 100));
    setField(env, self, "SlideIds", getProperty(env, item, "slideids"));
    Atom names = getProperty(env, item, "filenames");
    Atom files = field(env, self, "Filenames");
    std::u16string folder = contentFolder ? units(contentFolder) : std::u16string(u"null");
    for (uint32_t i = 0; !isNothing(names) && i < lengthOf(env, names); ++i)
        push(env, files, textAtom(env, folder + textOf(env, itemOf(env, names, i))));
}

int32_t qxAudioPlaylist_Length_get(BaseObject* self, MethodEnv* env)
{
    return int32_t(lengthOf(env, field(env, self, "Filenames")));
}

bool qxAudioPlaylist_SingleLoopingSound_get(BaseObject* self, MethodEnv* env)
{
    return flag(env, self->toAtom(), "Loop") && qxAudioPlaylist_Length_get(self, env) == 1;
}

// ---- qxAudioPlaylistsManager ----

void qxAudioPlaylistsManager_classInit(ClassClosure* self, MethodEnv* env)
{
    initConstant(env, self, "REPLAY_AUDIO_PLAYLIST_FOR_SLIDE", textAtom(env, "ReplayAudioPlaylistForSlide"));
}

void qxAudioPlaylistsManager_constructor(BaseObject* self, Atom handler, Atom playlists, MethodEnv* env)
{
    setField(env, self, "m_oActionHandler", handler);
    setField(env, self, "m_vectAudioPlaylists", playlists);
    setField(env, self, "m_oSlidePlaylist", newPlainObject(env));
    setField(env, self, "m_listLoadedSounds", newPlainObject(env));
    for (const char* name :
        { "m_oActivePlaylist", "m_oSound", "m_oSoundChannel", "m_oSoundTransform", "m_oPreloaderSound" })
        setField(env, self, name, nullObjectAtom);
    setField(env, self, "m_nCurrentIndex", Ai(env, 0));
    setField(env, self, "m_nPausePosition", Ai(env, 0));
    setField(env, self, "m_bPlaying", falseAtom);
    setField(env, self, "m_strSlideId", textAtom(env, u""));
    setField(env, self, "m_strLoadingFilename", textAtom(env, u""));
    callMethod(env, self->toAtom(), "InitData");
}

void qxAudioPlaylistsManager_InitData(BaseObject* self, MethodEnv* env)
{
    Atom handler = field(env, self, "m_oActionHandler");
    listen(env, handler, "wg_volume_changed", member(env, self, "OnVolumeChanged"));
    Atom items = field(env, self, "m_vectAudioPlaylists");
    Atom map = field(env, self, "m_oSlidePlaylist");
    Atom folder = getProperty(env, handler, "ContentFolder");
    for (uint32_t i = 0; !isNothing(items) && i < lengthOf(env, items); ++i) {
        Atom playlist = construct(env, ClassNumber::qxAudioPlaylist,
            { itemOf(env, items, i), isNothing(folder) ? textAtom(env, u"") : folder });
        Atom ids = getProperty(env, playlist, "SlideIds");
        for (uint32_t j = 0; !isNothing(ids) && j < lengthOf(env, ids); ++j)
            setPublicMember(env, map, textOrNull(env, itemOf(env, ids, j)), playlist);
    }
}

void qxAudioPlaylistsManager_PlayAudioForSlide(BaseObject* self, String* slideId, bool sameSlideIgnored, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom id = A(slideId);
    if (sameSlideIgnored && textOf(env, id) == textField(env, me, "m_strSlideId"))
        return;
    setField(env, self, "m_strSlideId", id);
    Atom playlist = getPublicMember(env, field(env, self, "m_oSlidePlaylist"), slideId);
    if (!mvmplus::atomIsObject(playlist)) {
        callMethod(env, me, "Stop", { trueAtom });
        return;
    }
    if (playlist != active(env, self)) {
        setField(env, self, "m_nCurrentIndex", Ai(env, 0));
        setField(env, self, "m_nPausePosition", Ai(env, 0));
        if (!sameSlideIgnored)
            setField(env, self, "m_oActivePlaylist", nullObjectAtom);
    }
    callMethod(env, me, "Play", { playlist });
}

void qxAudioPlaylistsManager_Pause(BaseObject* self, MethodEnv* env)
{
    callMethod(env, self->toAtom(), "Stop", { falseAtom });
}

void qxAudioPlaylistsManager_Resume(BaseObject* self, MethodEnv* env)
{
    Atom playlist = active(env, self);
    if (!isNothing(playlist))
        callMethod(env, self->toAtom(), "Play", { playlist });
}

void qxAudioPlaylistsManager_Play(BaseObject* self, BaseObject* playlistObject, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom playlist = A(playlistObject);
    if (isNothing(playlist) || playlist != active(env, self)) {
        callMethod(env, me, "Stop", { trueAtom });
        callMethod(env, me, "UnloadSounds", { playlist });
        setField(env, self, "m_oActivePlaylist", playlist);
        if (isNothing(playlist))
            return;
        callMethod(env, me, "LoadAndPlaySound", { field(env, self, "m_nCurrentIndex") });
        callMethod(env, me, "PreloadSounds");
        return;
    }
    if (!flag(env, me, "m_bPlaying"))
        callMethod(env, me, "PlayCurrentSound");
}

void qxAudioPlaylistsManager_Stop(BaseObject* self, bool reset, MethodEnv* env)
{
    if (isNothing(active(env, self)))
        return;
    if (reset) {
        setField(env, self, "m_nCurrentIndex", Ai(env, 0));
        setField(env, self, "m_nPausePosition", Ai(env, 0));
        setField(env, self, "m_oActivePlaylist", nullObjectAtom);
    } else if (Atom channel = field(env, self, "m_oSoundChannel"); !isNothing(channel)) {
        setField(env, self, "m_nPausePosition", Ai(env, positionOf(env, channel)));
    }
    if (flag(env, self->toAtom(), "m_bPlaying")) {
        setField(env, self, "m_bPlaying", falseAtom);
        stopChannel(env, self);
    }
}

void qxAudioPlaylistsManager_PlayCurrentSound(BaseObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (flag(env, me, "m_bPlaying"))
        return;
    setField(env, self, "m_bPlaying", trueAtom);
    stopChannel(env, self);
    Atom sound = field(env, self, "m_oSound");
    Atom channel = nullObjectAtom;
    {
        // A sound without data (its load failed, or its local copy is not handed over yet) cannot
        // start: it is skipped with a trace, and the playlist waits on that file.
        mvmplus::ExceptionFrame guard(env->core());
        try {
            channel
                = callMethod(env, sound, "play", { field(env, self, "m_nPausePosition"), Ai(env, 0), nullObjectAtom });
            guard.endTryFrame();
        } catch (mvmplus::Exception*) {
            guard.beginCatchFrame();
            channel = nullObjectAtom;
        }
    }
    if (isNothing(channel)) {
        setField(env, self, "m_bPlaying", falseAtom);
        trace(env, u"ERROR: qxAudioPlaylistManager cannot play the file " + soundUrl(env, sound));
        return;
    }
    setField(env, self, "m_oSoundChannel", channel);
    Atom transform = field(env, self, "m_oSoundTransform");
    if (isNothing(transform)) {
        transform = newTransform(env, 1, 0);
        setField(env, self, "m_oSoundTransform", transform);
    }
    setProperty(env, transform, "volume", num(env, channelVolume(env, self)));
    setProperty(env, channel, "soundTransform", transform);
    listen(env, channel, "soundComplete", member(env, self, "OnSoundComplete"));
}

void qxAudioPlaylistsManager_LoadAndPlaySound(BaseObject* self, int32_t index, MethodEnv* env)
{
    Atom playlist = active(env, self);
    if (isNothing(playlist))
        return;
    setField(env, self, "m_nPausePosition", Ai(env, 0));
    Atom file = itemOf(env, getProperty(env, playlist, "Filenames"), uint32_t(index));
    setField(env, self, "m_oSoundTransform", newTransform(env, channelVolume(env, self)));
    Atom known = cached(env, self, file);
    if (!isNothing(known)) {
        setField(env, self, "m_oSound", known);
        callMethod(env, self->toAtom(), "PlayCurrentSound");
        return;
    }
    Atom handler = field(env, self, "m_oActionHandler");
    bool looping = flag(env, playlist, "SingleLoopingSound");
    Atom sound = construct(env, looping ? ClassNumber::qxLoopingSound : ClassNumber::qxSound, { handler });
    setField(env, self, "m_oSound", sound);
    listenLoad(env, sound, member(env, self, "OnLoadComplete"), true);
    callMethod(env, sound, "LoadSound", { file });
}

void qxAudioPlaylistsManager_OnLoadComplete(BaseObject* self, EventObject* event, MethodEnv* env)
{
    Atom sound = field(env, self, "m_oSound");
    listenLoad(env, sound, member(env, self, "OnLoadComplete"), false);
    if (textField(env, A(event), "type") == u"load_error") {
        if (!isNothing(active(env, self)))
            trace(env, u"ERROR: qxAudioPlaylistManager cannot load the file " + soundUrl(env, sound));
        return;
    }
    cache(env, self, sound);
    callMethod(env, self->toAtom(), "PlayCurrentSound");
}

void qxAudioPlaylistsManager_OnPreloadLoadComplete(BaseObject* self, EventObject* event, MethodEnv* env)
{
    Atom preloader = field(env, self, "m_oPreloaderSound");
    listenLoad(env, preloader, member(env, self, "OnPreloadLoadComplete"), false);
    if (textField(env, A(event), "type") == u"load_error") {
        if (!isNothing(active(env, self)))
            trace(env, u"ERROR: qxAudioPlaylistManager cannot load the file " + soundUrl(env, preloader));
        return;
    }
    cache(env, self, preloader);
    setField(env, self, "m_oPreloaderSound", nullObjectAtom);
    callMethod(env, self->toAtom(), "PreloadSounds");
}

void qxAudioPlaylistsManager_PreloadSounds(BaseObject* self, MethodEnv* env)
{
    callMethod(env, self->toAtom(), "PreloadFirstSoundInEachPlaylist");
    if (isNothing(field(env, self, "m_oPreloaderSound")))
        callMethod(env, self->toAtom(), "PreloadActivePlaylistSounds");
}

void qxAudioPlaylistsManager_PreloadFirstSoundInEachPlaylist(BaseObject* self, MethodEnv* env)
{
    Atom map = field(env, self, "m_oSlidePlaylist");
    for (Atom key : keysOf(env, map)) {
        Atom file = firstToLoad(env, self, getPublicMember(env, map, textOrNull(env, key)), true);
        if (!isNothing(file)) {
            callMethod(env, self->toAtom(), "PreloadSound", { file });
            return;
        }
    }
}

void qxAudioPlaylistsManager_PreloadActivePlaylistSounds(BaseObject* self, MethodEnv* env)
{
    Atom playlist = active(env, self);
    if (isNothing(playlist))
        return;
    Atom file = firstToLoad(env, self, playlist, false);
    if (!isNothing(file))
        callMethod(env, self->toAtom(), "PreloadSound", { file });
}

void qxAudioPlaylistsManager_PreloadSound(BaseObject* self, String* file, MethodEnv* env)
{
    setField(env, self, "m_strLoadingFilename", A(file));
    Atom preloader = construct(env, ClassNumber::qxSound, { field(env, self, "m_oActionHandler") });
    setField(env, self, "m_oPreloaderSound", preloader);
    listenLoad(env, preloader, member(env, self, "OnPreloadLoadComplete"), true);
    callMethod(env, preloader, "LoadSound", { A(file) });
}

void qxAudioPlaylistsManager_OnVolumeChanged(BaseObject* self, EventObject*, MethodEnv* env)
{
    Atom transform = field(env, self, "m_oSoundTransform");
    if (isNothing(active(env, self)) || isNothing(transform))
        return;
    setProperty(env, transform, "volume", num(env, channelVolume(env, self)));
    Atom channel = field(env, self, "m_oSoundChannel");
    if (!isNothing(channel))
        setProperty(env, channel, "soundTransform", transform);
}

void qxAudioPlaylistsManager_UnloadSounds(BaseObject* self, BaseObject* playlistObject, MethodEnv* env)
{
    Atom keep = newPlainObject(env);
    Atom map = field(env, self, "m_oSlidePlaylist");
    for (Atom key : keysOf(env, map)) {
        Atom files = getProperty(env, getPublicMember(env, map, textOrNull(env, key)), "Filenames");
        if (!isNothing(files) && lengthOf(env, files) > 0)
            setPublicMember(env, keep, textOrNull(env, itemOf(env, files, 0)), trueAtom);
    }
    if (playlistObject) {
        Atom files = getProperty(env, A(playlistObject), "Filenames");
        for (uint32_t i = 0; !isNothing(files) && i < lengthOf(env, files); ++i)
            setPublicMember(env, keep, textOrNull(env, itemOf(env, files, i)), trueAtom);
    }
    Atom sounds = field(env, self, "m_listLoadedSounds");
    for (Atom key : keysOf(env, sounds)) {
        String* name = textOrNull(env, key);
        if (!isNothing(getPublicMember(env, keep, name)))
            continue;
        callMethod(env, getPublicMember(env, sounds, name), "Destroy");
        mvmplus::atomObject(sounds)->deleteAtomProperty(A(name));
    }
}

void qxAudioPlaylistsManager_OnSoundComplete(BaseObject* self, EventObject*, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom channel = field(env, self, "m_oSoundChannel");
    if (!isNothing(channel))
        unlisten(env, channel, "soundComplete", member(env, self, "OnSoundComplete"));
    Atom playlist = active(env, self);
    if (isNothing(playlist))
        return;
    setField(env, self, "m_bPlaying", falseAtom);
    setField(env, self, "m_nPausePosition", Ai(env, 0));
    int32_t index = mvmplus::doubleToInt32(toNumber(field(env, self, "m_nCurrentIndex")));
    int32_t count = int32_t(lengthOf(env, getProperty(env, playlist, "Filenames")));
    bool hasNext = index < count - 1;
    index = hasNext ? index + 1 : 0;
    setField(env, self, "m_nCurrentIndex", Ai(env, index));
    if (flag(env, playlist, "Loop") || hasNext)
        callMethod(env, me, "LoadAndPlaySound", { Ai(env, index) });
    else
        callMethod(env, me, "Stop", { trueAtom });
}

void qxAudioPlaylistsManager_Destroy(BaseObject* self, MethodEnv* env)
{
    Atom handler = field(env, self, "m_oActionHandler");
    unlisten(env, handler, "wg_volume_changed", member(env, self, "OnVolumeChanged"));
    stopChannel(env, self);
    Atom sound = field(env, self, "m_oSound");
    if (!isNothing(sound)) {
        listenLoad(env, sound, member(env, self, "OnLoadComplete"), false);
        callMethod(env, sound, "Destroy");
        setField(env, self, "m_oSound", nullObjectAtom);
    }
    Atom sounds = field(env, self, "m_listLoadedSounds");
    for (Atom key : keysOf(env, sounds))
        callMethod(env, getPublicMember(env, sounds, textOrNull(env, key)), "Destroy");
    setField(env, self, "m_listLoadedSounds", newPlainObject(env));
    setField(env, self, "m_oSoundTransform", nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
