/*
 * Starts, measures and cancels loads into clips and levels on behalf of script. The class routine
 * at the end gives a constructor call to construct and passes other methods on only when the this
 * value carries the kind that construct has set. Each method turns its target argument into a
 * LoadTarget through targetOf. Loading and unloading then fill a URLRequest and hand it to the
 * player core, so a true result means the request was passed on, not that anything has arrived.
 * Progress is read straight off the target's movie.
 */
#include "runtime/api/natives/ClassicMovieClipLoader.h"

#include "runtime/api/natives/ClassicSound.h"
#include "runtime/api/natives/ClassicValueObjects.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/TargetPaths.h"
#include "runtime/classic/VariablePath.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/ClassicMovieLoads.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TargetPath.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/MovieClipLoadRecord.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/URLRequest.h"

#include <memory>
#include <optional>
#include <string>
#include <strings.h>

namespace tapestry {

namespace {

// Set by construct and tested by the class routine before another method runs, so both have to use
// the same number.
constexpr uint8_t kLoaderKind = 22;
constexpr uint16_t kHiddenFixed = kDontEnum | kDontDelete;

// Whether the code running now may act on the root movie (load into a level).
bool mayActOnRoot(ClassicPlayer& player, CorePlayer* core)
{
    // A root movie without a security context lets the call through. When it has one, code that
    // runs without a context of its own is refused.
    SecurityContext* root = securityContextOfMovie(core, rootScriptMovie(player));
    SecurityContext* current = player.currentSecurityContext();
    return !root || (current && SecurityContext::mayChangeGlobalState(current, root));
}

void* callingTimeline(NativeCallInfo* info)
{
    // Relative target paths start at the calling movie's display object. The root of level 0
    // stands in when there is no calling movie or it has no display object.
    void* base = info->movie ? info->movie->getDisplayObject() : nullptr;
    return base ? base : info->player->levelRoot(0);
}

bool isLevelName(ClassicPlayer& player, const std::string& path)
{
    return parseLevelNumber(path.c_str(), false, player.namesAreCaseSensitive()) >= 0;
}

// The target of a load, progress or unload: a clip's path, a normalised path text or a level name.
struct LoadTarget {
    // Stays kNone for a value that is neither a clip, a string nor a number, and the three callers
    // turn that away.
    enum Kind { kNone, kClip, kText, kLevel } kind = kNone;
    SObject* clip = nullptr;
    std::string path;
    // Filled in only for a number argument. A level written as text, such as "_level3", has kind
    // kText and leaves this at 0.
    int32_t level = 0;
    // A text target that normalised to nothing.
    bool unresolved = false;
};

LoadTarget targetOf(NativeCallInfo* info, ScriptAtom value, uint32_t* flags)
{
    ClassicPlayer& player = *info->player;
    LoadTarget target;
    value = value.unboxed();
    if (value.kind() == ScriptAtom::kMovieClip) {
        target.kind = LoadTarget::kClip;
        target.clip = static_cast<SObject*>(value.toScriptThread());
        // A clip value whose clip is gone keeps kind kClip with a null clip and an empty path, so
        // callers have to test the pointer as well as the kind.
        if (target.clip)
            target.path = TargetPath::of(target.clip, '/', nullptr, false);
    } else if (isStringValue(value)) {
        char* text = scriptAtomToCString(player, value);
        // The flags go in by pointer, so a caller gives them their starting value before it asks
        // for the target. The text belongs to this function and is freed once the normalised copy
        // exists.
        std::optional<std::string> normalised = normalizeLoadTarget(player, text, callingTimeline(info), flags);
        tbgc::sysFree(text);
        target.kind = LoadTarget::kText;
        target.unresolved = !normalised;
        if (normalised)
            target.path = *normalised;
    } else if (isNumberValue(value)) {
        target.kind = LoadTarget::kLevel;
        // The number becomes the text a script could have written itself, so 3 gives "_level3" and
        // 2.9 is cut to "_level2". Later steps can then treat both forms alike by path.
        target.level = toInt32(player, value);
        target.path = "_level" + std::to_string(target.level);
    }
    return target;
}

void construct(NativeCallInfo* info, ScriptObject* self)
{
    ClassicPlayer& player = *info->player;
    // A call without new, or on an object that isPlainObject turns down, changes nothing.
    if (!info->isConstruct || !isPlainObject(self))
        return;
    self->setKind(kLoaderKind);
    ScriptAtom listeners;
    listeners.setNewArray(player);
    ScriptObject* array = objectOf(listeners);
    if (!array)
        return;
    ScriptObjectHandle* handle = self->getHandle();
    // The loader is element 0 of its own listener list, so handlers written on the loader itself
    // hear the broadcast. The handle was taken beforehand to tell whether the object outlived this
    // step.
    array->appendElement(objectAtom(self), 0);
    if (!handle || !handle->resolve(true))
        return;
    SetMemberByName(self, "_listeners", listeners, kHiddenFixed);
    // The version comes from the object's own security context, not from the calling movie.
    // Without the member, loadClip skips the policy check unless script sets it.
    SecurityContext* context = self->getSecurityContext();
    if (context && context->contentVersion() >= 9)
        SetMemberByName(self, "checkPolicyFile", ScriptAtom::fromBits(ScriptAtom::kFalse), kHiddenFixed);
    player.reportGetterValues(self);
}

// Ownership passes to the core with the raw pointer, so the request must not be touched after this
// call.
void submit(CorePlayer* core, std::unique_ptr<URLRequest> request) { core->submitUrlRequest(request.release()); }

void loadClip(NativeCallInfo* info, ScriptObject* self, CorePlayer* core)
{
    ClassicPlayer& player = *info->player;
    if (info->argc < 2)
        return;
    // False stands until the request is handed over, so each early return below reports a refusal.
    // A call with fewer than two arguments has left already and sets no result.
    info->result.assignBoolean(false);
    if (!isStringValue(info->args[0].unboxed()))
        return;
    auto request = std::make_unique<URLRequest>();
    request->flags = URLRequest::kTargetName;
    char* url = scriptAtomToCString(player, info->args[0]);
    request->url = url;
    tbgc::sysFree(url);
    // Script URLs of the host page are refused as written (no blank is skipped).
    if (strncasecmp(request->url.c_str(), "mwfunction:", 11) == 0)
        return;
    auto record = std::make_unique<MovieClipLoadRecord>(player.collector());
    LoadTarget target = targetOf(info, info->args[1], &request->flags);
    bool refused
        = target.kind == LoadTarget::kNone || target.unresolved || (target.kind == LoadTarget::kClip && !target.clip);
    // A clip value can itself be the root of a level, with a dot path such as "_level2". It then
    // needs the same permission as a level given by number.
    if (!refused && target.kind == LoadTarget::kClip) {
        const std::string dotPath = TargetPath::of(target.clip, '.', nullptr, false);
        refused = isLevelName(player, dotPath) && !mayActOnRoot(player, core);
    } else if (!refused && target.kind == LoadTarget::kLevel) {
        refused = !mayActOnRoot(player, core);
        record->level = target.level;
    } else if (!refused) {
        refused = isLevelName(player, target.path) && !mayActOnRoot(player, core);
    }
    if (refused)
        return;
    // The request takes the record over below. Until then a unique_ptr holds it, so a refusal
    // above frees it.
    record->targetPath = target.path;
    record->setLoader(self);
    request->hasTarget = true;
    request->target = target.path;
    request->context = player.currentSecurityContext();
    request->loader.reset(record.release());
    ScriptAtom check;
    // Read at each load rather than once at construction, so script can change it in between. A
    // missing member counts as false.
    if (GetMemberByName(player, self, "checkPolicyFile", &check) && scriptAtomToBoolean(player, check))
        core->submitUrlRequestAfterPolicyCheck(std::move(request));
    else
        submit(core, std::move(request));
    info->result.assignBoolean(true);
}

void readProgress(NativeCallInfo* info, CorePlayer* core)
{
    ClassicPlayer& player = *info->player;
    if (info->argc < 1)
        return;
    uint32_t flags = 0;
    LoadTarget target = targetOf(info, info->args[0], &flags);
    if (target.kind == LoadTarget::kNone)
        return;
    ScriptAtom made;
    made.setNewObject(player);
    ScriptObject* result = objectOf(made);
    if (!result)
        return;
    // Assigned before the target is looked up, so a path that leads nowhere still answers an empty
    // object.
    info->result.assign(made);
    SObject* clip = target.clip;
    if (target.unresolved)
        return;
    if (target.kind != LoadTarget::kClip)
        clip = static_cast<SObject*>(resolveTargetPathChecked(player, callingTimeline(info), target.path.c_str()));
    ScriptPlayer* movie = clip ? clip->movie() : nullptr;
    // A clip a movie was loaded into answers for that movie, whose root it shows.
    auto* loads = dynamic_cast<ClassicMovieLoads*>(core->legacyRequestHost());
    ScriptPlayer* loaded = loads && clip ? loads->movieLoadedInto(clip) : nullptr;
    if (loaded)
        movie = loaded;
    if (!movie)
        return;
    // A count of -1 is shown to script as 0, other counts pass unchanged.
    auto count = [](int32_t n) { return n == -1 ? 0 : n; };
    const bool rootTimeline = loaded || movie->rootObject() == clip;
    // Images are asked first because an image loaded into a clip also passes the root test. They
    // are measured by bytes received, a root timeline by its loaded and declared lengths.
    if (isImageContent(movie->contentKind())) {
        setMemberNumber(result, "bytesLoaded", count(movie->totalReceived()));
        setMemberNumber(result, "bytesTotal", count(movie->bytesTotal()));
    } else if (rootTimeline) {
        setMemberNumber(result, "bytesLoaded", count(movie->loadedLength()));
        setMemberNumber(result, "bytesTotal", count(movie->declaredLength()));
    } else if (ScriptThread* timeline = clip->thread()) {
        // A sprite's timeline reads its own tags inside its movie's data: what it has of them, and
        // the length its character records.
        setMemberNumber(result, "bytesLoaded", count(timeline->dataLength() - timeline->firstTagPosition()));
        // A character that is no sprite records no body length, so the timeline's whole data
        // length is given as the total.
        const SCharacter* sprite = clip->character();
        const bool recorded = sprite && sprite->type == SCharacter::kSprite;
        setMemberNumber(
            result, "bytesTotal", count(recorded ? sprite->kind.sprite.bodyLength : timeline->dataLength()));
    }
}

void unloadClip(NativeCallInfo* info, CorePlayer* core)
{
    ClassicPlayer& player = *info->player;
    if (info->argc < 1)
        return;
    info->result.assignBoolean(false);
    auto request = std::make_unique<URLRequest>();
    request->flags = URLRequest::kTargetName;
    LoadTarget target = targetOf(info, info->args[0], &request->flags);
    if (target.kind == LoadTarget::kNone || target.unresolved || (target.kind == LoadTarget::kClip && !target.clip))
        return;
    // Only target and context are filled in. The URL stays empty and no MovieClipLoadRecord goes
    // along.
    request->hasTarget = true;
    request->target = target.path;
    request->context = player.currentSecurityContext();
    submit(core, std::move(request));
    info->result.assignBoolean(true);
}

} // namespace

void movieClipLoaderClassRoutine(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    ScriptObject* self = scriptAtomToObject(player, info->thisAtom);
    // Construction has to come before the kind test below, which a new object could not pass yet.
    if (info->methodIndex == 0) {
        construct(info, self);
        return;
    }
    CorePlayer* core = corePlayerOf(info);
    if (!self || self->kind() != kLoaderKind || !core)
        return;
    switch (info->methodIndex) {
    case 100:
        loadClip(info, self, core);
        break;
    case 101:
        readProgress(info, core);
        break;
    case 102:
        unloadClip(info, core);
        break;
    default:
        break;
    }
}

} // namespace tapestry
