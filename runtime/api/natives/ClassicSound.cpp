/*
 * Gives script its sound objects, which set volume and pan, play sounds from a movie's library or
 * a URL, and read duration, position and ID3 tags. The class routine converts the arguments first,
 * since that can run script. Except for the constructor, chooseScope then decides what the object
 * controls: its loader if it has one, else the clip it was made for, else the player's global
 * sound. What lasts between calls is the SoundNativeData on the object, where a soundId of -1
 * means no sound yet and streamIndex names the loader. releaseSoundData ends that loader and frees
 * the data.
 */
#include "runtime/api/natives/ClassicSound.h"

#include "runtime/api/natives/ClassicSoundLoader.h"
#include "runtime/api/natives/ClassicValueObjects.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/classic/TargetPaths.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/media/Id3Tags.h"
#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundFormat.h"
#include "runtime/media/SoundMix.h"
#include "runtime/movie/ClipProperties.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/SoundTags.h"
#include "runtime/movie/StreamSoundInfo.h"
#include "runtime/movie/TagReader.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/LegacyRequests.h"
#include "runtime/player/LoadPermissionRequest.h"
#include "runtime/player/PlayerClassic.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/UrlPolicy.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

namespace tapestry {

namespace {

constexpr uint8_t kSoundKind = ScriptObject::kSound;
constexpr uint32_t kLoadFlags = 0x1100;
// loadSound chooses between the two flag words, which differ only in bit 0x800.
constexpr uint32_t kStreamingLoadFlags = 0x1900;
// The MP3 codec in the format word's bits 4-15.
constexpr int32_t kMp3FormatCode = 0x20;

// The five words of a sound transform wherever they live: volume, ll, lr, rl, rr.
struct TransformRef {
    // These are pointers so that a setter writes straight into the record in use. A TransformRef
    // must therefore not outlive the player or movie whose record it points into.
    int32_t* volume;
    int32_t* ll;
    int32_t* lr;
    int32_t* rl;
    int32_t* rr;
};

TransformRef transformOf(SoundTransformRecord& record)
{
    // The record names its words from input to output, while script puts the output first. The lr
    // word is the right channel's share in the left speaker, hence rightToLeft.
    return { &record.volume, &record.leftToLeft, &record.rightToLeft, &record.leftToRight, &record.rightToRight };
}

TransformRef transformOf(int32_t (&words)[5]) { return { &words[0], &words[1], &words[2], &words[3], &words[4] }; }

SoundMix* mixerOf(CorePlayer* core) { return core->soundOutput() ? core->soundOutput()->soundMix() : nullptr; }

void releaseSoundData(ScriptObject* object, void* nativeData)
{
    // The loader of a loaded sound stops and is unloaded; the event sounds the object started from a
    // library play on without naming it.
    auto* data = static_cast<SoundNativeData*>(nativeData);
    // When the player has gone, its pointer is not used. Loader and mixer are then left alone and
    // only the data is freed.
    auto* classic = object->auxData().playerGone ? nullptr : dynamic_cast<PlayerClassic*>(object->player());
    CorePlayer* core = classic ? &classic->core() : nullptr;
    if (ClassicSoundLoader* loader = data ? ClassicSoundLoader::find(core, data->streamIndex) : nullptr) {
        // The owner is cleared so that the loader no longer refers to an object that is being
        // destroyed. Unloading comes last because the loader must not be used after it.
        loader->stopAll();
        loader->clearOwner();
        core->unloadSoundLoader(data->streamIndex);
    }
    // The mixer may still know the object as the target of something it plays, so it has to drop
    // the address before the object goes.
    if (SoundMix* mix = core ? mixerOf(core) : nullptr)
        mix->forgetTarget(object);
    delete data;
}

SoundNativeData* soundDataOf(ScriptObject* object)
{
    // The kind alone would not prove what nativeData points to. The release callback shows that
    // construct attached it, which is what makes the cast below valid.
    if (!object || object->kind() != kSoundKind || object->auxData().releaseCallback != &releaseSoundData)
        return nullptr;
    return static_cast<SoundNativeData*>(object->auxData().nativeData);
}

SObject* levelZeroRoot(ClassicPlayer& player) { return static_cast<SObject*>(player.levelRoot(0)); }

// Take the handle while the object is known to live, then ask here after a step that may have
// ended it.
bool handleAlive(ScriptObjectHandle* handle) { return handle && handle->resolve(true); }

// What a method acts on: the transform, the security context that guards its setters (null: none),
// the target clip's movie (null: none) and the loader of a loaded sound (null: none).
struct SoundScope {
    TransformRef transform;
    SecurityContext* context = nullptr;
    ScriptPlayer* movie = nullptr;
    // When this is set, movie stays null, because chooseScope returns before it looks at the
    // target clip.
    ClassicSoundLoader* loader = nullptr;
    // The movie whose library the object's sound comes from: the loader's, else the target's.
    ScriptPlayer* soundMovie() const { return loader ? &loader->movie() : movie; }
};

bool chooseScope(NativeCallInfo* info, ScriptObject* self, SoundNativeData* data, CorePlayer* core, SoundScope& scope)
{
    ClassicPlayer& player = *info->player;
    // The starting point is the player's global sound, guarded by the root movie's context. A
    // loader or a target clip replaces both below.
    scope.transform = transformOf(core->globalSoundTransform());
    scope.context = securityContextOfMovie(core, rootScriptMovie(player));
    // A loader wins over a target path. Its transform belongs to this object's own sound, so its
    // setters need no guard.
    if (data && (scope.loader = ClassicSoundLoader::find(core, data->streamIndex))) {
        scope.transform = transformOf(ScriptPlayer::getSoundStreamInfo(scope.loader->movie())->transform);
        scope.context = nullptr;
        return true;
    }
    if (!data || data->targetPath.empty())
        return true;
    // The target is kept as text and looked up again at each call, so a clip that has since taken
    // the same path is the one controlled. If none is found, the method does nothing.
    void* base = info->movie ? info->movie->getDisplayObject() : nullptr;
    ScriptObjectHandle* handle = self->getHandle();
    auto* clip = static_cast<SObject*>(
        resolveTargetPathChecked(player, base ? base : player.levelRoot(0), data->targetPath.c_str()));
    if (!clip || !handleAlive(handle) || !clip->movie())
        return false;
    scope.movie = clip->movie();
    scope.context = ClipProperties::securityContextOf(core, clip);
    scope.transform = transformOf(ScriptPlayer::getSoundStreamInfo(*scope.movie)->transform);
    return true;
}

bool reachable(const SecurityContext* context, const void* by)
{
    auto* current = static_cast<const SecurityContext*>(by);
    // The mixer calls this back with an untyped argument. A missing context on either side counts
    // as reachable.
    return !context || !current || SecurityContext::mayChangeGlobalState(current, context);
}

bool linkageNameMatches(const void* sound, const void* name)
{
    auto* character = static_cast<const SCharacter*>(sound);
    // Letter case is ignored, so stopping "Boom" also stops a sound exported as "boom".
    return character && character->exportName && strcasecmp(character->exportName, static_cast<const char*>(name)) == 0;
}

// The attached library sound's character: in the target's movie, else the root movie.
SCharacter* attachedCharacter(ClassicPlayer& player, const SoundNativeData* data, ScriptPlayer* movie)
{
    if (!data || data->soundId == -1)
        return nullptr;
    // Character ids are numbered per movie, so an id means something only together with the
    // library it came from.
    ScriptPlayer* owner = movie ? movie : rootScriptMovie(player);
    SCharacter* character = owner ? owner->findCharacter(data->soundId) : nullptr;
    // The type is tested because the id may belong to another kind of character in this library.
    // That can happen with the fixed id 1 that loadSound stores.
    return character && character->type == SCharacter::kSound ? character : nullptr;
}

// The MP3 data of a sound character (more than 127 bytes), else null.
const uint8_t* mp3DataOf(const SCharacter* character, int32_t& length)
{
    const SoundFormat* format = character ? soundData(character) : nullptr;
    length = 0;
    // Shifting drops the low four bits, which hold rate, sample size and channels, so 0x2A and
    // 0x2F both match. The length test leaves room for the 128 bytes of a version 1 tag, which
    // readId3 looks for at the end.
    if (!format || (format->format >> 4) != (kMp3FormatCode >> 4) || format->sampleDataLength <= 127)
        return nullptr;
    length = format->sampleDataLength;
    return format->sampleData();
}

void setPan(TransformRef t, double pan)
{
    *t.ll = 100;
    *t.lr = 0;
    *t.rl = 0;
    *t.rr = 100;
    // Panning only turns one side down: 30 gives ll 70 with rr 100, and -30 gives ll 100 with rr
    // 70. The cross words were zeroed above, so an earlier channel mix is lost. Nothing is
    // clamped, so 150 gives ll -50.
    const int32_t p = int32_t(pan);
    if (p > 0)
        *t.ll = 100 - p;
    else if (p < 0)
        *t.rr = 100 + p;
}

double panOf(TransformRef t)
{
    // Reverses setPan from ll and rr alone: ll 70 gives 30, while ll 100 with rr 70 gives -30. The
    // sign of a word is dropped, so a pan set to 150, kept as ll -50, reads back as 50.
    if (*t.ll == 100)
        return *t.rr == 100 ? 0 : std::abs(*t.rr) - 100;
    return 100 - std::abs(*t.ll);
}

void readTransform(NativeCallInfo* info, TransformRef t)
{
    ClassicPlayer& player = *info->player;
    ScriptAtom made;
    made.setNewObject(player);
    ScriptObject* object = objectOf(made);
    if (!object)
        return;
    setObjectClassByName(player, object, "Object", false);
    // The object is a snapshot. Changing its members later has no effect on the sound until it is
    // passed to writeTransform.
    setMemberNumber(object, "ll", *t.ll);
    setMemberNumber(object, "lr", *t.lr);
    setMemberNumber(object, "rr", *t.rr);
    setMemberNumber(object, "rl", *t.rl);
    info->result.assign(made);
}

void writeTransform(NativeCallInfo* info, TransformRef t)
{
    ClassicPlayer& player = *info->player;
    ScriptObject* source = info->argc >= 1 ? scriptAtomToObject(player, info->args[0]) : nullptr;
    if (!source)
        return;
    const std::pair<const char*, int32_t*> members[]
        = { { "ll", t.ll }, { "lr", t.lr }, { "rr", t.rr }, { "rl", t.rl } };
    for (const auto& [name, word] : members) {
        ScriptAtom value;
        // A member that the object lacks leaves its word alone, so a source with only ll changes
        // one word of the four. The volume is not touched here.
        if (source->findMemberByName(name) && GetMemberByName(player, source, name, &value))
            *word = toInt32(player, value);
    }
}

void stopSounds(NativeCallInfo* info, SoundNativeData* data, const SoundScope& scope, CorePlayer* core)
{
    SoundMix* mix = mixerOf(core);
    if (!mix || !data)
        return;
    char* name = info->argc >= 1 ? scriptAtomToCString(*info->player, info->args[0]) : nullptr;
    // The loader (its playing bit cleared first), none when the loader named is gone, else the
    // target's movie.
    if (scope.loader)
        scope.loader->movie().clearFlags(ScriptThread::kPlaying);
    ScriptPlayer* movie = scope.loader ? &scope.loader->movie() : data->streamIndex == -1 ? scope.movie : nullptr;
    if (!movie) {
        // Without a movie, a name stops that sound of the root movie, while no name stops the
        // player's sounds that the calling code can reach.
        if (name)
            mix->stopMovieSoundsNamed(rootScriptMovie(*info->player), &linkageNameMatches, name);
        else
            mix->stopPlayerSoundsWhere(core, &reachable, info->player->currentSecurityContext());
    } else if (name) {
        mix->stopMovieSoundsNamed(movie, &linkageNameMatches, name);
    } else {
        // Without a name the movie's stream sound ends along with its sounds in the mixer.
        ScriptPlayer::stopStreamSound(*movie);
        mix->stopMovie(movie);
    }
    if (name)
        tbgc::sysFree(name);
}

void installSoundProperties(NativeCallInfo* info, ScriptObject* self, bool& stop)
{
    ClassicPlayer& player = *info->player;
    ScriptObject* proto = self->getProto();
    ScriptObjectHandle* handle = self->getHandle();
    stop = false;
    // The "id3" property goes on the prototype, unless that is flagged as having its native
    // properties, while duration and position go on the sound itself.
    if (proto && !(proto->flags() & ScriptObject::kNativePropertiesInstalled)) {
        proto->addNativeProperty(player.classic().intern("id3"), &soundClassRoutine, 32, 0, 0);
        // The object may not have outlived the step above. The stop flag tells loadSound to leave
        // it alone from here on.
        if (!handleAlive(handle)) {
            stop = true;
            return;
        }
        // collectSoundId3 raises no event while the prototype lacks "id3". It is called again
        // here, without new data, for tags that were stored before the property existed.
        collectSoundId3(player, self, nullptr, 0, Id3Collection::kStageStored);
    }
    // Numbering starts at 9 with a getter and a setter for each name, so duration has 9 and 10 and
    // position 11 and 12. The cases in soundClassRoutine have to match.
    if (handleAlive(handle))
        installNativeProperties(self, "duration\0position\0", &soundClassRoutine, 9);
}

void attachSound(NativeCallInfo* info, ScriptObject* self, SoundNativeData* data, const SoundScope& scope)
{
    if (info->argc < 1)
        return;
    ClassicPlayer& player = *info->player;
    char* name = variableNameText(player, info->args[0]);
    ScriptPlayer* movie = scope.movie ? scope.movie : rootScriptMovie(player);
    SCharacter* found = movie ? movie->findExport(name) : nullptr;
    tbgc::sysFree(name);
    // An unknown linkage name returns before anything is stored, so a sound attached earlier stays
    // attached.
    if (!found)
        return;
    if (data)
        data->soundId = found->id;
    bool stop = false;
    installSoundProperties(info, self, stop);
}

void startSound(NativeCallInfo* info, ScriptObject* self, SoundNativeData* data, const SoundScope& scope)
{
    if (!data || data->soundId == -1)
        return;
    ClassicPlayer& player = *info->player;
    const double seconds = info->argc >= 1 ? scriptAtomToNumber(player, info->args[0]) : 0;
    // An offset that is not a number counts as 0, so the sound starts at its beginning.
    const double offset = std::isnan(seconds) ? 0 : seconds;
    if (ClassicSoundLoader* loader = scope.loader; loader && loader->streams()) {
        // A stream starts at the frame of the offset.
        const double t = loader->millisecondsPerFrame();
        // Written as a negated test so that NaN is turned away along with zero and negative
        // values. The next steps divide by it.
        if (!(t > 0))
            return;
        const int32_t frames = loader->movie().frameCount();
        // With 40 ms per frame, an offset of 2 seconds gives 2000 / 40 - 1 = 49, and k becomes 50.
        // The sound word is then 40 * 50 * 44100 / 1000 = 88200 samples, again 2 seconds. An
        // offset of 0 gives -1, which is clamped to frame 0 with k 0. Offsets past the end land on
        // the last frame.
        const double frame = std::trunc(offset * 1000 / t) - 1;
        const int32_t f = int32_t(std::clamp(frame, 0.0, double(std::max(frames - 1, 0))));
        const int32_t k = f > 0 ? f + 1 : 0;
        // Position is answered from this word until the mixer has a position of its own to report.
        self->setSoundWord(int32_t(t * k * 44100 / 1000));
        loader->movie().gotoAndStop(f);
        loader->movie().play(false);
        return;
    }
    ScriptPlayer* movie = scope.soundMovie() ? scope.soundMovie() : rootScriptMovie(player);
    if (!movie)
        return;
    const int32_t loops = info->argc >= 2 ? toInt32(player, info->args[1]) : 0;
    // A loaded sound plays under its loader's transform, the Sound's own.
    const int32_t* transform
        = scope.loader ? ScriptPlayer::getSoundStreamInfo(scope.loader->movie())->transform : nullptr;
    // startSound takes a tag reader, but this call comes from no tag, so an empty one fills the
    // place.
    TagReader unused;
    movie->startSound(unused, self, data->soundId, offset, loops, transform);
}

void readDuration(NativeCallInfo* info, SoundNativeData* data, const SoundScope& scope)
{
    SCharacter* character = attachedCharacter(*info->player, data, scope.soundMovie());
    const SoundFormat* format = character ? soundData(character) : nullptr;
    // No library character was found. A loaded sound then answers with its loader's duration,
    // rounded to whole milliseconds.
    if (!format) {
        if (scope.loader && data && data->soundId != -1)
            info->result.assignNumber(*info->player, std::trunc(scope.loader->durationMs() + 0.5));
        return;
    }
    // Bits 2 and 3 hold the rate code, where 3 is 44100 samples a second and each step down halves
    // it. The shift scales the count up to 44100. At code 2, 22050 samples become 44100, which
    // gives 1000.5 and is cut to 1000 ms.
    const int32_t shift = 3 - ((format->format >> 2) & 3);
    const double ms = double(format->sampleCount) * double(1 << shift) * 1000.0 / 44100.0 + 0.5;
    info->result.assignNumber(*info->player, std::trunc(ms));
}

void readPosition(
    NativeCallInfo* info, ScriptObject* self, SoundNativeData* data, const SoundScope& scope, CorePlayer* core)
{
    // Without a loader, the stored id must still name a sound in the library, otherwise position
    // is undefined.
    if (!data || data->soundId == -1 || (!scope.loader && !attachedCharacter(*info->player, data, scope.soundMovie())))
        return;
    // The sound word follows what the mixer last played of the object's sound.
    SoundMix* mix = core ? mixerOf(core) : nullptr;
    // A negative answer means the mixer has no position to give, and the last word stays. The cap
    // keeps the value within 32 bits, which is about 13.5 hours at 44100 samples a second.
    if (const int64_t observed = mix ? mix->observedPosition(self) : -1; observed >= 0)
        self->setSoundWord(int32_t(std::min<int64_t>(observed, INT32_MAX)));
    // The word counts samples at 44100 a second, so 66150 gives 1500.5, later cut to 1500 ms.
    const double p = double(self->auxData().soundWord) / 44100.0 * 1000.0 + 0.5;
    if (scope.loader) {
        const double d = scope.loader->durationMs();
        // The position of a loaded sound is held to its duration. A duration of 0 sets no limit.
        if (d != 0 && int64_t(d) < int64_t(p)) {
            info->result.assignNumber(*info->player, std::trunc(d + 0.5));
            return;
        }
    }
    info->result.assignNumber(*info->player, std::trunc(p));
}

// The load goes into a new loader movie of the player's list, under the object's loader index; a
// streaming loader plays as soon as its load started.
void startSoundLoad(SecurityContext* context, ScriptObject* self, SoundNativeData* data, const std::string& url,
    uint32_t flags, CorePlayer* core)
{
    LegacyLoad load;
    load.url = url;
    load.flags = flags;
    load.targetObject = self;
    load.context = context;
    // Without native data or a loader index no loader is made. The load then goes out with just
    // the object as its target.
    if (!data || data->streamIndex < 0) {
        core->startLegacyLoad(load);
        return;
    }
    const int32_t index = data->streamIndex;
    auto loader = std::make_unique<ClassicSoundLoader>(*core, index, self, flags, load.context, url.c_str());
    std::unique_ptr<PlayerLoadReceiver> receiver = loader->makeReceiver();
    // Kept because the unique_ptr is moved into the core's list on the next line. The pointer is
    // good until unloadSoundLoader is called for this index.
    ClassicSoundLoader* made = loader.get();
    // Registered before the load starts, so ClassicSoundLoader::find already knows the index while
    // startLegacyLoad runs.
    core->addSoundLoader(index, std::move(loader));
    if (!core->startLegacyLoad(load, std::move(receiver))) {
        // A load that could not start takes its loader out again. Otherwise later calls would go
        // on choosing a loader that gets no data.
        made->clearOwner();
        core->unloadSoundLoader(index);
        return;
    }
    made->movie().setUrl(load.url.c_str());
    made->start();
}

// The policy files of the sound's site are read first (so that its data may be read later); the load
// starts once the check is decided, whatever its answer, unless the object loaded again meanwhile.
void checkPolicyThenLoad(ScriptObject* self, SoundNativeData* data, const std::string& url, uint32_t flags,
    CorePlayer* core, SecurityContext* context)
{
    UrlResolution resolved;
    core->resolveURL(resolved, url.c_str(), context);
    // loadSound gives each load a new index, so a different one at the time of the answer means
    // that a newer load has taken over.
    const int32_t index = data->streamIndex;
    // The check may take a while, so the callback holds a reference to the object. The shared
    // pointer gives it back once, however often the callback is copied, and also when the callback
    // is dropped without being run.
    self->incrementRef();
    std::shared_ptr<ScriptObject> held(self, [](ScriptObject* object) { object->decrementRef(); });
    LoadPermissionRequest* check = LoadPermissionRequest::create(
        core, context,
        [held, index, url, flags](LoadPermissionRequest& decided, bool) {
            ScriptObject* sound = held.get();
            // Fetched again from the object, since the data pointer passed in may be out of date
            // by the time the check is decided.
            SoundNativeData* now = soundDataOf(sound);
            if (now && now->streamIndex == index && handleAlive(sound->getHandle()))
                startSoundLoad(decided.context(), sound, now, url, flags, decided.player());
        },
        context->getFinalUrl(), resolved.url() ? resolved.url() : url.c_str(),
        LoadPermissionRequest::siteRuleFor(context));
    if (check)
        check->checkLoadAllowed();
}

void loadSound(NativeCallInfo* info, ScriptObject* self, SoundNativeData* data, CorePlayer* core)
{
    if (info->argc < 1)
        return;
    ClassicPlayer& player = *info->player;
    char* text = variableNameText(player, info->args[0]);
    const std::string url = text;
    tbgc::sysFree(text);
    // Streaming needs exactly two arguments. With one or three the sound is loaded without it.
    const bool streaming = info->argc == 2 && scriptAtomToBoolean(player, info->args[1]);
    const uint32_t flags = streaming ? kStreamingLoadFlags : kLoadFlags;
    if (data) {
        // The fixed id marks the object as having a sound at once, since startSound, readPosition
        // and the others give up at -1.
        data->soundId = 1;
        // A second load unloads the first loader and starts with empty tags.
        if (ClassicSoundLoader* previous = ClassicSoundLoader::find(core, data->streamIndex)) {
            previous->stopAll();
            previous->clearOwner();
            core->unloadSoundLoader(data->streamIndex);
        }
        data->id3.clear();
        if (auto* classic = dynamic_cast<PlayerClassic*>(&player))
            data->streamIndex = classic->nextSoundLoaderIndex();
    }
    bool stop = false;
    // Done before the URL is judged, so a load that is refused still leaves the object with its
    // duration and position properties.
    installSoundProperties(info, self, stop);
    ScriptObjectHandle* handle = self->getHandle();
    if (stop || !handleAlive(handle))
        return;
    SecurityContext* current = player.currentSecurityContext();
    // A refusal is reported from within this call, by running onLoad with false. Code without a
    // security context is refused in the same way.
    if (!current || checkNavigationUrl(url.c_str(), current, *core, kOperationMedia, false) != kNavigationAllowed) {
        const ScriptAtom refused = ScriptAtom::fromBits(ScriptAtom::kFalse);
        callClassicHandler(self, "onLoad", &refused);
        return;
    }
    if (data && data->checkPolicyFile) {
        checkPolicyThenLoad(self, data, url, flags, core, current);
        return;
    }
    startSoundLoad(current, self, data, url, flags, core);
}

// The bytes a loader took (loaded) or expects (total); undefined without a loader and for an unknown
// total.
void readLoadedBytes(NativeCallInfo* info, const ClassicSoundLoader* loader, bool loaded)
{
    if (!loader)
        return;
    const ScriptPlayer& movie = loader->movie();
    const int32_t total = movie.bytesTotal();
    if (!loaded) {
        if (total != 0)
            info->result.assignNumber(*info->player, total);
        return;
    }
    const int32_t received = movie.totalReceived();
    const int32_t parsed = movie.loadedLength();
    // Received and parsed bytes are counted apart and the larger count is used.
    const int32_t r = parsed <= 0 ? received : std::max(received, parsed);
    // The answer never exceeds a known total and equals it once the load has ended. With a total
    // of 1000, a count of 1020 gives 1000, 400 while loading gives 400, and 990 after the end
    // gives 1000.
    const bool complete = loader->loadEnded() && total > 0;
    info->result.assignNumber(*info->player, (total > 0 && r > total) || complete ? total : r);
}

// The "id3" getter: an object of the version 1 and version 2 tags' fields, or undefined.
void readId3(NativeCallInfo* info, SoundNativeData* data, const SoundScope& scope)
{
    if (!data || data->soundId == -1)
        return;
    ClassicPlayer& player = *info->player;
    SCharacter* character = attachedCharacter(player, data, scope.soundMovie());
    if (scope.soundMovie()) {
        // With no character and no gathered tag there is nothing to tell. Leaving before the
        // access test means no violation is reported for it.
        if (!character && !data->id3.version1 && !data->id3.version2)
            return;
        SecurityContext* context = scope.loader ? scope.loader->context() : scope.context;
        SecurityContext* current = player.currentSecurityContext();
        // Tags of a loader's or target's sound are given only to code in the same context or with
        // an access class of 1. A missing context also refuses, but then no violation is reported,
        // as there are not two parties to name.
        if (!context || (context != current && !(current && current->classifyAccess(context) == 1))) {
            if (CorePlayer* core = corePlayerOf(info); core && current && context)
                core->reportSecurityViolation(current->getFinalUrl(), context->getFinalUrl(), 0);
            return;
        }
    }
    int32_t characterLength = 0;
    const uint8_t* characterData = mp3DataOf(character, characterLength);
    const uint8_t* version1 = data->id3.version1.get();
    // A version 1 tag gathered during the load comes first. Only without one are the last 128
    // bytes of the library sound's data tried.
    if (!version1 && characterData && endsWithId3v1(characterData, characterLength))
        version1 = characterData + characterLength - 128;

    ScriptAtom made;
    ScriptObject* result = nullptr;
    // The object is made when the first field turns up, so a sound without tags answers undefined
    // and not an empty object.
    auto ensureResult = [&] {
        if (!result) {
            made.setNewObject(player);
            result = objectOf(made);
        }
        return result != nullptr;
    };
    if (version1) {
        Id3v1Tag tag;
        readId3v1(version1, 128, tag);
        if (!ensureResult())
            return;
        setMemberString(result, "songname", tag.songName.c_str());
        setMemberString(result, "artist", tag.artist.c_str());
        setMemberString(result, "album", tag.album.c_str());
        setMemberString(result, "year", tag.year.c_str());
        setMemberString(result, "comment", tag.comment.c_str());
        // Left out when empty, since a plain version 1 tag has no track field; version 1.1 added
        // it.
        if (!tag.track.empty())
            setMemberString(result, "track", tag.track.c_str());
        setMemberString(result, "genre", tag.genre.c_str());
    }
    struct Source {
        const uint8_t* bytes;
        int32_t length;
    };
    const Id3Collection::Version2* gathered = data->id3.version2.get();
    // The order decides which value wins. Version 2 frames overwrite the version 1 fields set
    // above, and the gathered tag overwrites the one in the library data. A gathered tag that is
    // not yet full is not read.
    const Source sources[] = { { characterData, characterLength },
        { gathered && gathered->full() ? gathered->bytes.data() : nullptr, gathered ? gathered->received : 0 } };
    static const std::pair<const char*, const char*> kNames[] = { { "TALB", "album" }, { "TCON", "genre" },
        { "TPE1", "artist" }, { "TIT2", "songname" }, { "TYER", "year" }, { "TRCK", "track" } };
    for (const Source& source : sources) {
        if (!source.bytes)
            continue;
        Id3Reader reader;
        // Tags of major version 2 and below are skipped. Their frame ids have three letters and
        // would not match the four-letter names used here.
        if (reader.beginTag(source.bytes, source.length) <= 0 || reader.majorVersion() <= 2)
            continue;
        const char* id = nullptr;
        const char* text = "";
        // Starts at null for each source, so when both have comment frames, the array of the
        // second replaces that of the first.
        ScriptObject* comments = nullptr;
        while (reader.nextFrame(&id, &text)) {
            if (!ensureResult())
                return;
            const std::string value = text;
            if (std::strcmp(id, "COMM") == 0) {
                // Each comment overwrites this member, so it ends up with the last one, while the
                // array keeps those of one source in order.
                setMemberString(result, "comment", value.c_str());
                if (!comments) {
                    ScriptAtom array;
                    array.setNewArray(player);
                    comments = objectOf(array);
                    SetMemberByName(result, "COMM", array, 0);
                }
                // The current length is used as the index, so comments are appended at 0, 1, 2 and
                // so on.
                if (comments)
                    setMemberString(comments, std::to_string(comments->getLength()).c_str(), value.c_str());
                continue;
            }
            // A frame listed in kNames is stored twice, once under its readable name and once
            // under its id. A title is therefore both "songname" and "TIT2".
            for (const auto& [frame, member] : kNames)
                if (std::strcmp(id, frame) == 0)
                    setMemberString(result, member, value.c_str());
            setMemberString(result, id, value.c_str());
        }
    }
    if (result)
        info->result.assign(made);
}

void construct(NativeCallInfo* info, ScriptObject* self)
{
    ClassicPlayer& player = *info->player;
    if (!info->isConstruct || !isPlainObject(self))
        return;
    auto* data = new SoundNativeData;
    // Undefined or null leaves the path empty, just like no argument, and chooseScope then takes
    // the global sound.
    if (info->argc >= 1 && !isUndefinedOrNull(info->args[0])) {
        char* text = scriptAtomToCString(player, info->args[0]);
        data->targetPath = text;
        tbgc::sysFree(text);
    }
    // soundDataOf tests both the kind and the release callback, so these three steps belong
    // together. From here on releaseSoundData is responsible for deleting the data.
    self->setKind(kSoundKind);
    self->setNativeData(data);
    self->setNativeDataRelease(&releaseSoundData);
    player.reportGetterValues(self);
}

void convertArguments(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    ScriptAtom* a = info->args;
    const int32_t n = info->argc;
    // Conversions are gathered here because they can run script. They must be over before the
    // object's data, scope and transform pointers are looked up, since that script could change or
    // remove any of them.
    switch (info->methodIndex) {
    case 3:
    case 5:
        if (n >= 1)
            toNumberInPlace(player, &a[0]);
        break;
    case 4:
        if (n >= 1) {
            static const char* const kNames[] = { "ll", "lr", "rr", "rl" };
            // The four members are converted up front as well, so writeTransform meets numbers.
            copyNamedNumbers(player, &a[0], kNames, 4);
        }
        break;
    case 6:
    case 7:
    case 13:
    case 17:
        if (n >= 1)
            toStringInPlace(player, &a[0]);
        break;
    case 8:
        // Only the offset and the loop count are converted. Further arguments are left as they
        // are.
        for (int32_t i = 0; i < n && i < 2; ++i)
            toNumberInPlace(player, &a[i]);
        break;
    default:
        break;
    }
}

} // namespace

CorePlayer* corePlayerOf(const NativeCallInfo* info)
{
    auto* node = info->movie ? static_cast<SObject*>(info->movie->getDisplayObject()) : nullptr;
    // The player of the calling movie's node comes first and the classic player's core is the
    // fallback. The result is null when neither is there.
    if (node && node->player())
        return node->player();
    auto* classic = dynamic_cast<PlayerClassic*>(info->player);
    return classic ? &classic->core() : nullptr;
}

ScriptPlayer* rootScriptMovie(ClassicPlayer& player)
{
    auto* classic = dynamic_cast<PlayerClassic*>(&player);
    PlayerMovie* root = classic ? classic->core().rootMovie() : nullptr;
    if (ScriptPlayer* movie = root ? root->scriptMovie() : nullptr)
        return movie;
    // Used when the core has no root movie, or one without a script movie.
    SObject* node = levelZeroRoot(player);
    return node ? node->movie() : nullptr;
}

SecurityContext* securityContextOfMovie(CorePlayer* core, const ScriptPlayer* movie)
{
    if (!core || !movie)
        return nullptr;
    // Contexts are matched by the movie's address. Callers take a null result to mean that nothing
    // guards the movie.
    for (SecurityContext* context : core->securityContexts().contexts())
        if (context->getScriptPlayer() == movie)
            return context;
    return nullptr;
}

void soundClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    {
        CallingMoviePin pin(info);
        convertArguments(info);
        if (pin.movieGone())
            return;
    }
    ScriptObject* self = scriptAtomToObject(player, info->thisAtom);
    // Construction comes before the kind test, which a new object could not pass yet.
    if (info->methodIndex == 17) {
        construct(info, self);
        return;
    }
    CorePlayer* core = corePlayerOf(info);
    if (!self || self->kind() != kSoundKind || !core)
        return;
    SoundNativeData* data = soundDataOf(self);
    SoundScope scope;
    // A target clip that is gone ends the call here, for getters too, and their result stays
    // unset.
    if (!chooseScope(info, self, data, core, scope))
        return;
    const int32_t method = info->methodIndex;
    // Only pan, transform, volume and stop are guarded at this point. readId3 makes its own access
    // test. Code without a current context passes.
    if (method >= 3 && method <= 6 && scope.context) {
        SecurityContext* current = player.currentSecurityContext();
        if (current && !SecurityContext::mayChangeGlobalState(current, scope.context)) {
            core->reportSecurityViolation(current->getFinalUrl(), scope.context->getFinalUrl(), 0);
            return;
        }
    }
    const bool hasArgument = info->argc >= 1;
    switch (method) {
    case 0:
        info->result.assignNumber(player, panOf(scope.transform));
        break;
    case 1:
        readTransform(info, scope.transform);
        break;
    case 2:
        info->result.assignNumber(player, *scope.transform.volume);
        break;
    case 3:
        // Without an argument the pan goes to the middle, just as a missing volume in method 5
        // counts as 0.
        setPan(scope.transform, hasArgument ? scriptAtomToNumber(player, info->args[0]) : 0);
        break;
    case 4:
        writeTransform(info, scope.transform);
        break;
    case 5:
        *scope.transform.volume = hasArgument ? toInt32(player, info->args[0]) : 0;
        break;
    case 6:
        stopSounds(info, data, scope, core);
        break;
    case 7:
        attachSound(info, self, data, scope);
        break;
    case 8:
        startSound(info, self, data, scope);
        break;
    case 9:
        readDuration(info, data, scope);
        break;
    case 11:
        readPosition(info, self, data, scope, core);
        break;
    case 13:
        loadSound(info, self, data, core);
        break;
    case 16: {
        SoundMix* mix = mixerOf(core);
        // The same reachable test serves stopSounds, so true means that a general stop by this
        // code would leave some channels playing.
        info->result.assignBoolean(
            mix && mix->hasUnreachableChannels(core, &reachable, player.currentSecurityContext()));
        break;
    }
    case 18:
        if (data)
            info->result.assignBoolean(data->checkPolicyFile != 0);
        break;
    case 19:
        if (data && hasArgument)
            data->checkPolicyFile = scriptAtomToBoolean(player, info->args[0]) ? 1 : 0;
        break;
    case 14:
    case 15:
        readLoadedBytes(info, scope.loader, method == 14);
        break;
    case 32:
        readId3(info, data, scope);
        break;
    default:
        // 10 and 12 (the setters of duration and position) leave the result undefined.
        break;
    }
}

void collectSoundId3(ClassicPlayer& player, ScriptObject* sound, const uint8_t* data, int32_t length, int32_t stage)
{
    SoundNativeData* record = soundDataOf(sound);
    if (!record)
        return;
    // The state from before this data is noted in before, so that notifyDue can judge whether an
    // event is called for.
    Id3Collection::Before before;
    if (!record->id3.collect(data, length, stage, before))
        return;
    ScriptObject* proto = sound->getProto();
    // The tags are stored by now and only the event is held back. installSoundProperties calls
    // again once the prototype has "id3".
    if (!proto || !proto->findMemberByName("id3") || record->soundId == -1)
        return;
    auto* classic = dynamic_cast<PlayerClassic*>(&player);
    ClassicSoundLoader* loader = classic ? ClassicSoundLoader::find(&classic->core(), record->streamIndex) : nullptr;
    SCharacter* character = attachedCharacter(player, record, loader ? &loader->movie() : nullptr);
    int32_t characterLength = 0;
    const uint8_t* characterData = mp3DataOf(character, characterLength);
    if (!record->id3.notifyDue(before, characterData, characterLength))
        return;
    const ScriptAtom yes = ScriptAtom::fromBits(ScriptAtom::kTrue);
    // Kept as the last step, because the handler may run script that loads again or lets the
    // object go, and record could then be stale.
    callClassicHandler(sound, "onID3", &yes);
}

} // namespace tapestry
