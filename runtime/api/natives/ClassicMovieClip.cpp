/*
 * Implements the movie clip methods that classic scripts call, selected by the number in
 * info->methodIndex. movieClipClassRoutine first converts the arguments in place, then looks up
 * the clip and hands it to runMethod, which dispatches to one helper per method or small group of
 * methods. The helpers share NativeCallInfo: they read args and argc and write result, which stays
 * untouched when a method has nothing to report. Script depths and pixels are turned into internal
 * depths and twips on the way in and back again on the way out. Setters that change how a clip
 * looks finish by invalidating the node and, for newer content, marking it as changed by script.
 */
#include "runtime/api/natives/ClassicMovieClip.h"

#include "runtime/api/natives/ClassicDisplayProperties.h"
#include "runtime/api/natives/ClassicValueObjects.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/classic/TargetPaths.h"
#include "runtime/classic/Variables.h"
#include "runtime/display/HitTesting.h"
#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/ClipProperties.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/DisplayListOperations.h"
#include "runtime/movie/PlaceRecord.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/Scale9Mapping.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/movie/StageHost.h"
#include "runtime/movie/TagCodes.h"
#include "runtime/movie/TargetPath.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/render/bitmaps/BitmapDataRef.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/BitmapFilter.h"
#include "runtime/render/bitmaps/DisplaySurface.h"
#include "runtime/render/bitmaps/FilterList.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/SPOINT.h"
#include "runtime/render/raster/SRECT.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <string>

namespace tapestry {

namespace {

using Ops = DisplayListOperations;

// Added to a script depth to get the internal depth, and subtracted again when a depth is
// reported. Script depth 0 is internal 16384, and script depth -16384 is internal 0.
constexpr int32_t kDepthOffset = 16384;
// The highest internal depth scripts may use; the display list keeps those above.
constexpr int32_t kHighestScriptDepth = 2130706428;
// The character id under which emptySprite looks up, or defines, the one empty sprite each movie
// keeps.
constexpr int32_t kEmptyClipId = 65530;
// Where a clip may be removed from: internal depths below these (by the clip's content version).
constexpr int32_t kRemovableBelowUpTo8 = 0x104000;
// In script depths, the range starts at 0 for both limits and ends at 1048575 for the limit above
// (0x104000 - 16384 - 1) and at 2130690031 for this one.
constexpr int32_t kRemovableBelowFrom9 = 0x7EFFFFF0;
// The node's "changed by script" bit for newer content (the timeline then leaves the node alone).
constexpr uint32_t kChangedByScript = Ops::kScriptControlled;
// Set and cleared by method 301, and reported by method 300.
constexpr uint32_t kLockRoot = Ops::kFlag80;
// The object kind transformSet insists on before it reads the object's native data as a handle.
constexpr uint8_t kTransformKind = 38;

// The in-place conversion of an object argument: a primitive other than undefined and null becomes
// its object (the string and number conversions are ClassicValueObjects.h's).
void toObjectInPlace(ClassicPlayer& player, ScriptAtom* slot)
{
    // Objects need no work, and undefined and null stay as they are, so later code can still tell
    // them from a real object.
    if (isObjectValue(*slot) || isUndefinedOrNull(*slot))
        return;
    ScriptAtom object;
    object.setObject(scriptAtomToObject(player, *slot), player);
    slot->assign(object);
}

// Converts the arguments by method number, using the same numbers as runMethod. The results are
// written back into info->args, so the helpers read converted values. An argument that is absent
// is never touched, and a method without a case here gets its arguments as passed.
void convertArguments(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    ScriptAtom* a = info->args;
    const int32_t n = info->argc;
    switch (info->methodIndex) {
    case 0:
        // With fewer than three arguments nothing is converted; createChildClip returns without
        // doing anything for such a call too.
        if (n >= 3) {
            toStringInPlace(player, &a[0]);
            toStringInPlace(player, &a[1]);
            toNumberInPlace(player, &a[2]);
            if (n >= 4)
                toObjectInPlace(player, &a[3]);
        }
        break;
    case 1:
    case 5:
    case 11:
    case 16:
    case 17:
    case 26:
        if (n >= 1)
            toStringInPlace(player, &a[0]);
        break;
    case 2:
    case 3:
        if (n >= 1)
            toObjectInPlace(player, &a[0]);
        break;
    case 4:
        // The argument count picks the form of the hit test: two or more mean a point, so x and y
        // become numbers, while a single one is a target path and becomes a string. The third
        // argument, the shape flag, is left for hitTest to read as a boolean.
        if (n >= 2) {
            toNumberInPlace(player, &a[0]);
            toNumberInPlace(player, &a[1]);
        } else if (n == 1) {
            toStringInPlace(player, &a[0]);
        }
        break;
    case 18:
        if (n >= 1)
            toStringInPlace(player, &a[0]);
        if (n >= 2)
            toNumberInPlace(player, &a[1]);
        if (n >= 3)
            toObjectInPlace(player, &a[2]);
        break;
    case 20:
        // Arguments 1 to 4 are the drag edges. Argument 0 is the lock flag, which startDrag reads
        // as a boolean, so the loop starts past it.
        for (int32_t i = 1; i < n && i < 5; ++i)
            toNumberInPlace(player, &a[i]);
        break;
    case 23:
    case 201:
        if (n >= 1)
            toNumberInPlace(player, &a[0]);
        break;
    case 25:
        if (n >= 2) {
            clipReferenceOfPath(info, &a[0]);
            toNumberInPlace(player, &a[1]);
            if (n >= 3)
                toStringInPlace(player, &a[2]);
        }
        break;
    case 406:
        if (n >= 1)
            copyRectObject(player, &a[0]);
        break;
    default:
        break;
    }
}

// The timeline paths are resolved from: the calling movie's, else level 0's root.
void* pathBase(NativeCallInfo* info)
{
    void* base = info->movie ? info->movie->getDisplayObject() : nullptr;
    return base ? base : info->player->levelRoot(0);
}

SObject* clipAtPath(NativeCallInfo* info, ScriptAtom value)
{
    // The text belongs to this function and is freed once the path is resolved. The result is null
    // when the path leads nowhere, so callers test it.
    char* text = scriptAtomToCString(*info->player, value);
    void* clip = resolveTargetPathChecked(*info->player, pathBase(info), text);
    tbgc::sysFree(text);
    return static_cast<SObject*>(clip);
}

// The clip again, as its own target path reaches it from the calling movie.
SObject* clipByItsPath(NativeCallInfo* info, SObject* clip)
{
    // The node returned need not be the one passed in, so callers test it for null and go on with
    // the returned node. An empty path counts as not reachable.
    std::string path = info->player->clipTargetPath(clip, '.');
    if (path.empty())
        return nullptr;
    return static_cast<SObject*>(resolveTargetPathChecked(*info->player, pathBase(info), path.c_str()));
}

// The root node of its movie, whose timeline is the movie's main timeline.
bool isMovieRoot(const SObject* node) { return node->movie() && node->movie()->rootObject() == node; }

// The timeline of a clip: its own, or its movie's main timeline for the movie's root node.
ScriptThread* timelineOf(const SObject* node)
{
    // Null for a node that has neither a thread of its own nor the root position in its movie;
    // callers must allow for that.
    if (ScriptThread* own = node->thread())
        return own;
    return isMovieRoot(node) ? node->movie() : nullptr;
}

// Whether the running code's action context (when one is current) is of version 6 or later.
bool resultsForCurrentCode(ClassicPlayer& player) { return player.runningCodeVersion() >= 6; }

void setClipResult(NativeCallInfo* info, SObject* node)
{
    // With no node, or with running code below version 6, the result is left as it was, so such
    // code sees no return value for the new clip.
    if (!node || !resultsForCurrentCode(*info->player))
        return;
    ScriptAtom clip;
    clip.setMovieClip(node, *info->player);
    info->result.assign(clip);
}

} // namespace

// Setters call this last. For content below version 9 it does nothing, and the timeline may go on
// changing the node.
void markClipChangedByScript(SObject* node)
{
    if (node->getVersion() >= 9)
        node->setFlags(kChangedByScript);
}

// Asks for a redraw of the node and also marks the display list's bounds as out of date, because a
// changed filter, scroll rectangle or matrix can alter the area the node covers.
void invalidateClipNode(SObject* node)
{
    node->invalidate(SObject::kNeedsRedraw);
    if (DisplayList* list = node->getDisplayList())
        list->markBoundsDirty();
}

// The player works with either float or fixed-point matrices, and an identity must be written in
// the form in use; hence new matrices start here and not from a default-constructed MATRIX.
MATRIX newMatrixIdentity(ClassicPlayer& player)
{
    MATRIX identity;
    if (player.usesFloatMatrices())
        identity.setFloatIdentity();
    else
        identity.setFixedIdentity();
    return identity;
}

// Runs the conversions and only then reads the clip from thisAtom. The order matters: a conversion
// may end with the calling movie gone or the clip destroyed, and a pointer fetched earlier would
// then be stale. Null means the method must not run.
SObject* clipAfterConversions(NativeCallInfo* info, void (*convert)(NativeCallInfo*))
{
    {
        // The pin covers the conversions and is asked before the block ends; after that it no
        // longer exists.
        CallingMoviePin pin(info);
        convert(info);
        if (pin.movieGone())
            return nullptr;
    }
    auto* clip = static_cast<SObject*>(info->thisAtom.toScriptThread());
    return clip && !(clip->flags() & SObject::kDestroyed) ? clip : nullptr;
}

namespace {

// Removes what is at the internal depth under the clip and places the character there.
SObject* placeChild(
    NativeCallInfo* info, SObject* clip, SCharacter* character, int32_t depth, const char* name, ScriptObject* init)
{
    // The depth is emptied before the character is checked, so a null character still removes what
    // was there and places nothing.
    Ops::removeObjectAtDepth(clip->player(), clip, depth, nullptr);
    if (!character)
        return nullptr;
    PlaceRecord record;
    // The flags tell which fields of the record count. Name and clip depth are added further down,
    // when there is a value for them.
    record.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasColorTransform
        | PlaceRecord::kPlacedByScript;
    record.character = character;
    record.depth = depth;
    record.matrix = newMatrixIdentity(*info->player);
    record.scriptPlaced = 1;
    if (name && *name) {
        record.name = name;
        record.flags |= PlaceRecord::kHasName;
    }
    // A clip that itself has a clip depth passes it on to the child; zero means it has none.
    if (uint16_t clipDepth = clip->clipDepth()) {
        record.clipDepth = clipDepth;
        record.flags |= PlaceRecord::kHasClipDepth;
    }
    // The init object's members can be copied only now, since they go onto the placed node.
    SObject* placed = Ops::placeObject(clip->player(), clip, record);
    if (placed && init)
        copyInitObject(*info->player, placed, init);
    return placed;
}

// The clip's movie's shared empty sprite: made when missing, refused (null) when the id holds
// another kind.
SCharacter* emptySprite(ScriptPlayer* movie)
{
    if (!movie)
        return nullptr;
    // The first call for a movie defines the character and later calls find it again, so clips
    // created empty in one movie share it.
    if (SCharacter* found = movie->findCharacter(kEmptyClipId))
        return found->type == SCharacter::kSprite ? found : nullptr;
    SCharacter* made = movie->defineCharacter(kEmptyClipId);
    if (!made)
        return nullptr;
    made->type = SCharacter::kSprite;
    made->kind.sprite.frameCount = 1;
    return made;
}

// Twips as a whole number (truncated), NaN as 0, saturated.
int32_t wholeTwips(double twips)
{
    // NaN is dealt with first because clamp would let it through and converting it to an integer
    // is undefined. Examples: 12.34 pixels are 246.8 twips and give 246, and -246.8 gives -246,
    // since truncation goes toward zero.
    if (std::isnan(twips))
        return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(twips), double(INT32_MIN), double(INT32_MAX)));
}

// Takes a 64-bit value so that callers can multiply or subtract without overflow first and have
// the outcome cut to the 32-bit limits here.
int32_t saturated(int64_t value) { return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); }

void setNumberMember(ClassicPlayer& player, ScriptObject* object, const char* name, double value)
{
    ScriptAtom number;
    number.setNumber(player, value);
    SetMember(object, player.classic().intern(name), number, 0);
}

// ---- Depths ----

int32_t nextFreeDepth(const SObject* clip)
{
    // Starting at -1 makes a clip without children answer 0. Children at internal depths 16384 and
    // 16389 are script depths 0 and 5, giving 6. A child at internal depth 1 is script depth
    // -16383 and cannot raise the -1.
    int64_t highest = -1;
    for (const SObject* child = clip->firstChild(); child; child = child->nextSibling()) {
        // Children above the script range are passed over; otherwise one of them would push the
        // answer beyond what scripts may use.
        if (child->depth() <= kHighestScriptDepth)
            highest = std::max(highest, int64_t(child->depth()) - kDepthOffset);
    }
    return static_cast<int32_t>(highest + 1);
}

void instanceAtDepth(NativeCallInfo* info, SObject* clip)
{
    if (info->argc < 1)
        return;
    // The sum is made in 64 bits, so a depth near the 32-bit maximum is rejected by the range test
    // instead of wrapping to a negative number.
    int64_t depth = int64_t(toInt32(*info->player, info->args[0])) + kDepthOffset;
    if (depth > kHighestScriptDepth)
        return;
    for (SObject* child = clip->firstChild(); child; child = child->nextSibling()) {
        if (child->depth() != depth)
            continue;
        // The child is reported only when it has a script object that the running code may access.
        // Otherwise the result stays unset, and the search ends either way because the depth has
        // been found.
        ScriptObject* peer = clipPeerOf(*info->player, child, true);
        if (peer && info->player->canScriptAccess(peer)) {
            ScriptAtom reference;
            reference.setMovieClip(child, *info->player);
            info->result.assign(reference);
        }
        return;
    }
}

// The cast turns a negative depth into a huge unsigned number, so one comparison checks both ends:
// -1 fails just as 2130706429 does, while 0 and 2130706428 pass.
bool inScriptRange(int64_t depth) { return static_cast<uint64_t>(depth) <= uint64_t(kHighestScriptDepth); }

void swapDepths(NativeCallInfo* info, SObject* clip)
{
    SObject* self = clipByItsPath(info, clip);
    if (!self || info->argc < 1)
        return;
    // With a numeric argument other stays self, so the swap below uses self's parent on both
    // sides. With a string argument it becomes the named clip.
    SObject* other = self;
    int64_t otherDepth = 0;
    if (isStringValue(info->args[0])) {
        other = clipAtPath(info, info->args[0]);
        // Two clips can trade depths only under the same parent, since a depth has meaning only
        // within one parent's list of children.
        if (!other || !self->parent() || other->parent() != self->parent())
            return;
        otherDepth = other->depth();
    } else {
        // A number names a script depth, so 5 becomes internal depth 16389. No clip has to be
        // there.
        otherDepth = int64_t(toInt32(*info->player, info->args[0])) + kDepthOffset;
    }
    // Both depths must lie in the script range, so a clip that itself sits outside it is not moved
    // either.
    if (!inScriptRange(self->depth()) || !inScriptRange(otherDepth) || !self->parent())
        return;
    Ops::swapDepths(self->parent(), self->depth(), other->parent(), static_cast<int32_t>(otherDepth));
    markClipChangedByScript(self);
}

void removeClip(SObject* clip)
{
    // Depths below 16384, which are negative script depths, are refused, as are those from the
    // version's upper limit on. A clip at script depth -1 (internal 16383) therefore stays, and
    // one at script depth 0 can go.
    int32_t depth = clip->depth();
    int32_t below = clip->getVersion() <= 8 ? kRemovableBelowUpTo8 : kRemovableBelowFrom9;
    if (depth < kDepthOffset || depth >= below)
        return;
    CorePlayer* player = clip->player();
    DisplayList* list = clip->getDisplayList();
    if (isMovieRoot(clip) && list && clip->parent() == list->getRoot()) {
        // A level's root: the level is unloaded.
        if (player)
            player->unloadLevel(clip->movie()->layerNumber());
        return;
    }
    if (SObject* parent = clip->parent())
        Ops::removeObjectAtDepth(player, parent, depth, nullptr);
}

void duplicateClip(NativeCallInfo* info, SObject* clip)
{
    // The new name must already be a string. movieClipClassRoutine sees to that through
    // convertArguments, whereas a call through runClipMethodOn has to bring one.
    if (info->argc < 1 || !isStringValue(info->args[0]))
        return;
    ClassicPlayer& player = *info->player;
    // A missing depth counts as script depth 0, which is internal 16384.
    int64_t depth = int64_t(info->argc >= 2 ? toInt32(player, info->args[1]) : 0) + kDepthOffset;
    if (!inScriptRange(depth))
        return;
    char* name = scriptAtomToCString(player, info->args[0]);
    ScriptObject* init = info->argc >= 3 ? objectOf(info->args[2].unboxed()) : nullptr;
    SObject* copy = ClipProperties::duplicateClip(clip->player(), clip, name, static_cast<int32_t>(depth));
    tbgc::sysFree(name);
    // The init members are copied before the result is set, so a script that gets the new clip
    // finds them in place.
    if (copy && init)
        copyInitObject(player, copy, init);
    setClipResult(info, copy);
}

// ---- Frames ----

void goToFrame(NativeCallInfo* info, SObject* clip, bool andPlay)
{
    if (info->argc < 1)
        return;
    ClassicPlayer& player = *info->player;
    char* text = variableNameText(player, info->args[0]);
    // Stays negative unless the reference names a frame, which the test below relies on. The
    // reference may also lead to another clip, so the timeline is taken from the target and not
    // from the clip the method was called on.
    int32_t frame = -1;
    auto* target = static_cast<SObject*>(resolveFrameReference(player, text, clip, &frame));
    tbgc::sysFree(text);
    ScriptThread* timeline = target ? timelineOf(target) : nullptr;
    if (!timeline || frame < 0)
        return;
    // The jump always stops the timeline, so play has to come after it; in the other order the
    // clip would end up stopped.
    timeline->gotoAndStop(frame);
    if (andPlay)
        timeline->play(false);
}

// ---- Byte counts and version ----

void byteCount(NativeCallInfo* info, SObject* clip, bool total)
{
    ScriptPlayer* movie = clip->movie();
    ScriptThread* timeline = timelineOf(clip);
    if (!movie)
        return;
    double count = 0;
    bool isRoot = isMovieRoot(clip);
    // Image content has one pair of counts for the whole movie. Otherwise a movie's root reports
    // the movie's declared or loaded length, and a nested clip reports its sprite's body length as
    // the total and its timeline's data after the first tag position as loaded. Where there is no
    // sprite or no timeline, the count is 0.
    if (isImageContent(movie->contentKind()))
        count = total ? movie->bytesTotal() : movie->loadedLength();
    else if (total)
        count = isRoot ? movie->declaredLength()
                       : (clip->character() && clip->character()->type == SCharacter::kSprite
                               ? clip->character()->kind.sprite.bodyLength
                               : 0);
    else
        count = isRoot ? movie->loadedLength() : (timeline ? timeline->dataLength() - timeline->firstTagPosition() : 0);
    info->result.assignNumber(*info->player, count);
}

// ---- Drag ----

void startDrag(NativeCallInfo* info, SObject* clip)
{
    ClassicPlayer& player = *info->player;
    DisplayList* list = clip->getDisplayList();
    StageHost* host = list ? list->host() : nullptr;
    if (!host)
        return;
    bool lockCentre = info->argc >= 1 && scriptAtomToBoolean(player, info->args[0]);
    // The drag is limited as soon as the second argument is present and not undefined, even if
    // further edges are missing.
    bool bounded = info->argc >= 2 && !info->args[1].unboxed().isUndefined();
    int32_t edges[4] = {};
    // Missing edges become 0: with arguments (true, 10) the edges are 10, 0, 0, 0. For an
    // unbounded drag the loop does not run and all four stay 0.
    for (int32_t i = 0; bounded && i < 4; ++i)
        edges[i] = i + 1 < info->argc ? toInt32(player, info->args[i + 1]) : 0;
    host->startDrag(*clip, -1, lockCentre, bounded, edges[0], edges[1], edges[2], edges[3]);
}

void stopDrag(SObject* clip)
{
    DisplayList* list = clip->getDisplayList();
    // Passes the same -1 as startDrag does, so both calls refer to the same drag.
    if (StageHost* host = list ? list->host() : nullptr)
        host->stopDrag(-1);
}

// ---- Hit test and mask ----

// The node's bounds with its children in stage space.
SRECT stageBounds(SObject* node)
{
    SRECT bounds;
    globalBoundsOfNode(node->player(), node, bounds, false);
    return bounds;
}

bool overlaps(const SRECT& a, const SRECT& b)
{
    // Shared edges count as overlap: a box ending at x 200 meets one starting at x 200. An empty
    // box overlaps nothing, whatever its numbers are.
    return !a.isEmpty() && !b.isEmpty() && a.xmin <= b.xmax && b.xmin <= a.xmax && a.ymin <= b.ymax && b.ymin <= a.ymax;
}

void hitTest(NativeCallInfo* info, SObject* clip)
{
    ClassicPlayer& player = *info->player;
    // False is set first so that each early return below, such as an unresolved path, answers
    // false instead of leaving the result unset.
    info->result.assignBoolean(false);
    if (info->argc >= 2) {
        SObject* self = clipByItsPath(info, clip);
        if (!self)
            return;
        // The point is in the space of the root movie's root clip.
        SPOINT point { wholeTwips(scriptAtomToNumber(player, info->args[0]) * 20),
            wholeTwips(scriptAtomToNumber(player, info->args[1]) * 20) };
        // Brings the point into stage space, the space stageBounds and the shape test work in.
        if (auto* rootClip = static_cast<SObject*>(player.levelRoot(0)))
            localToGlobalPoint(rootClip->player(), rootClip, point, false);
        // With a true third argument the clip's shapes decide. Without it the bounding box is
        // enough, edges included.
        if (info->argc >= 3 && scriptAtomToBoolean(player, info->args[2])) {
            info->result.assignBoolean(HitTesting::hitTestShapeAt(self, self->player(), point.x, point.y));
            return;
        }
        SRECT bounds = stageBounds(self);
        info->result.assignBoolean(!bounds.isEmpty() && point.x >= bounds.xmin && point.x <= bounds.xmax
            && point.y >= bounds.ymin && point.y <= bounds.ymax);
        return;
    }
    if (info->argc == 1) {
        SObject* self = clipByItsPath(info, clip);
        SObject* target = clipAtPath(info, info->args[0]);
        if (!self || !target)
            return;
        info->result.assignBoolean(overlaps(stageBounds(self), stageBounds(target)));
    }
}

void setMask(NativeCallInfo* info, SObject* clip)
{
    info->result.assignBoolean(false);
    if (info->argc < 1 || isUndefinedOrNull(info->args[0])) {
        // Undefined, null or no argument takes the mask off. A path that does not resolve is
        // different: it leaves the current mask alone and answers false.
        info->result.assignBoolean(clip->setMask(nullptr));
        return;
    }
    // The path is resolved from the root.
    char* text = scriptAtomToCString(*info->player, info->args[0]);
    void* root = info->player->clipRoot(clip);
    auto* mask = static_cast<SObject*>(resolveTargetPathChecked(*info->player, root ? root : pathBase(info), text));
    tbgc::sysFree(text);
    if (mask)
        info->result.assignBoolean(clip->setMask(mask));
}

// ---- Surface properties ----

DisplaySurface* surfaceOf(SObject* node) { return node->ensureFilterSurface(); }

void scrollRectangleGet(NativeCallInfo* info, SObject* clip)
{
    // The mode holds twips, and scripts get pixels. Without the flag the result stays unset, even
    // if old rectangle values remain in the mode.
    const SurfaceMode& mode = surfaceOf(clip)->requestedMode();
    if (mode.bits & SurfaceMode::kScrollRect)
        makeRectangleObject(info, mode.scrollX / 20, mode.scrollY / 20, mode.scrollWidth / 20, mode.scrollHeight / 20);
}

void scrollRectangleSet(NativeCallInfo* info, SObject* clip)
{
    DisplaySurface* surface = surfaceOf(clip);
    // Anything that is not an object turns scrolling off. The old numbers are passed back with the
    // flag cleared, and they are divided by 20 because setScrollRect takes pixels while the mode
    // holds twips.
    if (info->argc < 1 || !isObjectValue(info->args[0])) {
        const SurfaceMode& mode = surface->requestedMode();
        surface->setScrollRect(
            false, mode.scrollX / 20, mode.scrollY / 20, mode.scrollWidth / 20, mode.scrollHeight / 20);
        invalidateClipNode(clip);
        markClipChangedByScript(clip);
        return;
    }
    ScriptRect rect;
    const SurfaceMode& mode = surface->requestedMode();
    if (!SafeToRect(*info->player, info->args[0], &rect)) {
        // The rectangle is marked set, with the values it had.
        surface->setScrollRect(
            true, mode.scrollX / 20, mode.scrollY / 20, mode.scrollWidth / 20, mode.scrollHeight / 20);
        return;
    }
    // The rectangle comes as edges and is stored as position and size: xmin 10 and xmax 110 give x
    // 10 and width 100. The differences are taken in 64 bits and saturated, since edges far apart
    // would overflow.
    surface->setScrollRect(true, rect.xmin, rect.ymin, saturated(int64_t(rect.xmax) - rect.xmin),
        saturated(int64_t(rect.ymax) - rect.ymin));
    invalidateClipNode(clip);
    markClipChangedByScript(clip);
}

void cacheAsBitmapSet(NativeCallInfo* info, SObject* clip)
{
    DisplaySurface* surface = surfaceOf(clip);
    if (info->argc < 1)
        return;
    bool on = scriptAtomToBoolean(*info->player, info->args[0]);
    bool was = surface->requestedMode().bits & SurfaceMode::kCacheAsBitmap;
    surface->setCacheAsBitmap(on);
    // Redrawing is needed only when the setting changes, but the clip is marked as changed by
    // script even if the same value is set again.
    if (was != on) {
        invalidateClipNode(clip);
        surface->setDirty(true);
    }
    markClipChangedByScript(clip);
}

void opaqueBackgroundGet(NativeCallInfo* info, SObject* clip)
{
    const SurfaceMode& mode = surfaceOf(clip)->requestedMode();
    // Packs the colour into one number: red 255, green 128 and blue 0 give 16744448. With no
    // opaque background the result stays unset, so it can be told from black, which is 0.
    if (mode.bits & SurfaceMode::kOpaqueBackground)
        info->result.assignNumber(*info->player, mode.red * 65536.0 + mode.green * 256.0 + mode.blue);
}

void opaqueBackgroundSet(NativeCallInfo* info, SObject* clip)
{
    DisplaySurface* surface = surfaceOf(clip);
    // Only a number switches the background on; no argument or a value of another type switches it
    // off. The low 24 bits are kept, so -1 gives 0xffffff.
    if (info->argc >= 1 && isNumberValue(info->args[0]))
        surface->setOpaqueBackground(true, static_cast<uint32_t>(toInt32(*info->player, info->args[0])) & 0xffffff);
    else
        surface->setOpaqueBackground(false, 0);
    surface->setDirty(true);
    invalidateClipNode(clip);
    markClipChangedByScript(clip);
}

// ---- Filters, transform, blend mode ----

void filtersGet(NativeCallInfo* info, SObject* clip)
{
    ClassicPlayer& player = *info->player;
    ScriptAtom array;
    array.setNewArray(player);
    ScriptObject* elements = objectOf(array);
    // Asks for the existing surface without creating one. A clip that has none still answers with
    // an array, which is then empty.
    const DisplaySurface* surface = clip->filterSurface();
    if (elements && surface) {
        for (const BitmapFilter* filter = surface->filters().first; filter; filter = filter->next) {
            ScriptAtom element;
            filterScriptObject(*filter, player, &element);
            elements->appendElement(element, 0);
        }
    }
    info->result.assign(array);
}

// The filter an element of a filters array carries, or null.
const BitmapFilter* filterOfElement(ScriptAtom value) { return nativeFilterOf(objectOf(value.unboxed())); }

void filtersSet(NativeCallInfo* info, SObject* clip)
{
    if (info->argc < 1)
        return;
    ClassicPlayer& player = *info->player;
    DisplaySurface* surface = surfaceOf(clip);
    // The new list is built in full and then replaces the old one. If the argument is no object,
    // the list stays empty and the clip's filters are removed.
    FilterList list;
    if (ScriptObject* array = objectOf(info->args[0].unboxed())) {
        int32_t length = array->getLength();
        for (int32_t i = 0; i < length; ++i) {
            // Holes and elements that carry no filter are skipped, so three elements with one of
            // them invalid give two filters, in their original order.
            MemberSlot* slot = array->findMember(player.classic().indexName(i));
            const BitmapFilter* filter = slot ? filterOfElement(slot->value) : nullptr;
            if (filter)
                list.append(filter->clone().release());
        }
    }
    surface->setFilters(std::move(list));
    surface->setDirty(true);
    invalidateClipNode(clip);
    markClipChangedByScript(clip);
}

void transformGet(NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    ClassicState& state = player.classic();
    void* timeline = info->movie ? info->movie->getDisplayObject() : nullptr;
    ScriptAtom classValue;
    // The class is looked up as a script variable from the calling movie's timeline. If it is not
    // found, or is not an object, the result stays unset.
    if (!getVariable(player, timeline, state.intern("lumen.geom.Transform"), &classValue, nullptr, 0))
        return;
    ScriptObject* constructor = objectOf(classValue.unboxed());
    if (!constructor)
        return;
    // The clip is pushed as the single argument, the class is called as a constructor with a count
    // of 1, and the new object is popped as the result. Push, count and pop belong together;
    // changing one alone would leave the stack unbalanced.
    pushArgument(player, info->thisAtom);
    callFunctionAndRunActions(player, constructor, info->movie, nullptr, 1, true, nullptr);
    info->result.assign(state.stack.pop());
}

void transformSet(NativeCallInfo* info, SObject* clip)
{
    ScriptObject* object = info->argc >= 1 ? objectOf(info->args[0].unboxed()) : nullptr;
    // The kind must be tested before the native data is read, because the cast below is valid for
    // this kind alone.
    if (!object || object->kind() != kTransformKind)
        return;
    auto* handle = static_cast<ScriptObjectHandle*>(object->auxData().nativeData);
    // The object refers to a clip through a handle, and each step can come up empty, for instance
    // when the clip no longer exists. The target is then left unchanged.
    ScriptObject* source = handle ? handle->resolve(false) : nullptr;
    auto* node = source ? static_cast<SObject*>(source->getDisplayObject()) : nullptr;
    if (!node)
        return;
    // Matrix and colour transform are taken from the clip the transform object refers to, as they
    // are at this moment.
    clip->setMatrix(node->matrix());
    clip->setColorTransform(node->colorTransform());
    invalidateClipNode(clip);
    markClipChangedByScript(clip);
}

void blendModeSet(NativeCallInfo* info, SObject* clip)
{
    int32_t code = 0;
    // A value that names no blend mode is ignored and does not reset the clip to the default.
    if (info->argc < 1 || !blendModeFromAtom(*info->player, info->args[0], &code))
        return;
    if (code != clip->blendMode()) {
        clip->setBlendMode(static_cast<uint8_t>(code));
        invalidateClipNode(clip);
    }
    markClipChangedByScript(clip);
}

// ---- Attach bitmap ----

int32_t pixelSnapping(ClassicPlayer& player, const NativeCallInfo* info)
{
    // Automatic snapping is the answer for a missing argument and also for any word other than the
    // two below, which are matched without regard to case.
    if (info->argc < 3)
        return BitmapDataRef::kSnapAuto;
    char* word = variableNameText(player, info->args[2]);
    int32_t mode = equalsNoCase(word, "always") ? BitmapDataRef::kSnapAlways
        : equalsNoCase(word, "never")           ? BitmapDataRef::kSnapNever
                                                : BitmapDataRef::kSnapAuto;
    tbgc::sysFree(word);
    return mode;
}

void attachBitmap(NativeCallInfo* info, SObject* clip)
{
    ClassicPlayer& player = *info->player;
    if (info->argc < 2)
        return;
    BitmapDataSurface* surface = bitmapSurfaceOfAtom(info, info->args[0], false);
    // A surface with neither pixels nor a pending source has nothing to show. This and the depth
    // checks come before the allocation, so these returns have nothing to free.
    if (!surface || !(surface->hasImage() || surface->pendingSource()))
        return;
    int32_t depth = toInt32(player, info->args[1]);
    auto* caller = info->movie ? static_cast<SObject*>(info->movie->getDisplayObject()) : nullptr;
    ScriptPlayer* callerMovie = caller && caller->movie() ? caller->movie()->movie() : nullptr;
    // The lowest depth allowed is -16384, which is internal depth 0. The upper test adds in 64
    // bits so that a very large depth cannot wrap and pass.
    if (depth < -kDepthOffset || !callerMovie || int64_t(depth) + kDepthOffset > kHighestScriptDepth)
        return;
    // A character of the calling movie's root movie that only the new node uses (it is freed with
    // the node).
    auto* character
        = static_cast<SCharacter*>(tbgc::sysAlloc(sizeof(SCharacter), tbgc::kSysAllocZero | tbgc::kSysAllocCanFail));
    if (!character)
        return;
    // The memory comes from sysAlloc, so the object is constructed in place, and it must be given
    // back with sysFree and not with delete.
    new (character) SCharacter(callerMovie, SCharacter::kScriptBitmapId, SCharacter::kGeneratedBitmap, kBitmapHolder);
    // Bounds are in twips, ordered xmin, xmax, ymin, ymax: a bitmap of 100 by 50 pixels gives 0,
    // 2000, 0, 1000.
    character->bounds = { 0, surface->getWidth() * 20, 0, surface->getHeight() * 20 };
    character->edgeBounds = character->bounds;
    SObject* placed = placeChild(info, clip, character, depth + kDepthOffset, nullptr, nullptr);
    // Without a node nothing owns the character yet, so it has to be released and freed here.
    if (!placed) {
        character->releaseData();
        tbgc::sysFree(character);
        return;
    }
    // From here on the node frees the character, so no later path in this function may do so.
    placed->setFlags(SObject::kOwnsCharacter);
    auto* reference = new (std::nothrow) BitmapDataRef(surface, placed, character);
    // If this allocation fails, the clip stays placed with a null payload; the snapping and
    // smoothing settings are then skipped.
    if (reference) {
        reference->setPixelSnapping(pixelSnapping(player, info));
        reference->setSmoothing(info->argc >= 4 && scriptAtomToBoolean(player, info->args[3]));
    }
    character->payload = reference;
    placed->invalidate(SObject::kNeedsRedraw);
}

// Runs one method on a clip that the caller has already checked. The numbers must match those in
// convertArguments, or a helper would get arguments in the wrong form. An unknown number does
// nothing and leaves the result unset.
void runMethod(NativeCallInfo* info, SObject* clip)
{
    ClassicPlayer& player = *info->player;
    // May be null, so the cases that use it directly test it first.
    ScriptThread* timeline = timelineOf(clip);
    switch (info->methodIndex) {
    case 0:
        createChildClip(info, true, clip);
        break;
    case 1:
        swapDepths(info, clip);
        break;
    case 2:
    case 3:
        convertPointObject(info, info->methodIndex == 3);
        break;
    case 4:
        hitTest(info, clip);
        break;
    case 5:
    case 26:
        clipBounds(info, info->methodIndex == 26);
        break;
    case 25:
        attachBitmap(info, clip);
        break;
    case 6:
    case 7:
        byteCount(info, clip, info->methodIndex == 6);
        break;
    case 10:
        // Turns the internal depth back into a script depth: 16384 gives 0, and 1 gives -16383.
        info->result.assignNumber(player, double(clip->depth()) - kDepthOffset);
        break;
    case 11:
        setMask(info, clip);
        break;
    case 12:
        if (timeline)
            timeline->play(false);
        break;
    case 13:
        if (timeline)
            timeline->stop();
        break;
    case 14:
    case 15:
        // Method 14 steps forward and 15 steps back, and both stop the timeline. Frames count from
        // 0, so stepping back from frame 0 would give -1 and is ignored.
        if (timeline && timeline->currentFrame() + (info->methodIndex == 14 ? 1 : -1) >= 0)
            timeline->gotoAndStop(timeline->currentFrame() + (info->methodIndex == 14 ? 1 : -1));
        break;
    case 16:
    case 17:
        goToFrame(info, clip, info->methodIndex == 16);
        break;
    case 18:
        duplicateClip(info, clip);
        break;
    case 19:
        removeClip(clip);
        break;
    case 20:
        startDrag(info, clip);
        break;
    case 21:
        stopDrag(clip);
        break;
    case 22:
        info->result.assignNumber(player, nextFreeDepth(clip));
        break;
    case 23:
        instanceAtDepth(info, clip);
        break;
    case 24: {
        // Content that is not a movie, such as an image, answers -1 in place of a version.
        ScriptPlayer* movie = clip->movie();
        bool isMovie = movie && movie->contentKind() == kContentMovie;
        info->result.assignNumber(player, isMovie ? movie->getVersion() : -1);
        break;
    }
    case 200:
        // The value -1 stands for no tab index, and the result is then left unset rather than
        // reported as -1.
        if (clip->tabIndex() != -1)
            info->result.assignNumber(player, clip->tabIndex());
        break;
    case 201:
        if (info->argc >= 1)
            clip->setTabIndex(isUndefinedOrNull(info->args[0]) ? -1 : toInt32(player, info->args[0]));
        break;
    case 300:
        info->result.assignBoolean(clip->flags() & kLockRoot);
        break;
    case 301:
        if (info->argc >= 1) {
            if (scriptAtomToBoolean(player, info->args[0]))
                clip->setFlags(kLockRoot);
            else
                clip->clearFlags(kLockRoot);
            // Done for both settings, after the flag has changed, so that a target path cached
            // under the old setting is not used again.
            TargetPath::forgetCached(clip);
        }
        break;
    case 401:
        // A clip with filters also reports true, even if caching was never asked for.
        info->result.assignBoolean(
            surfaceOf(clip)->requestedMode().bits & (SurfaceMode::kCacheAsBitmap | SurfaceMode::kFilters));
        break;
    case 402:
        cacheAsBitmapSet(info, clip);
        break;
    case 403:
        opaqueBackgroundGet(info, clip);
        break;
    case 404:
        opaqueBackgroundSet(info, clip);
        break;
    case 405:
        scrollRectangleGet(info, clip);
        break;
    case 406:
        scrollRectangleSet(info, clip);
        break;
    case 417:
        filtersGet(info, clip);
        break;
    case 418:
        filtersSet(info, clip);
        break;
    case 419:
        transformGet(info);
        break;
    case 420:
        transformSet(info, clip);
        break;
    case 500:
        // Mode 0 has no name to report, so the result stays unset.
        if (const char* name = clip->blendMode() ? blendModeName(clip->blendMode()) : nullptr)
            info->result.assign(stringAtom(player, name));
        break;
    case 501:
        blendModeSet(info, clip);
        break;
    case 503:
        if (info->argc >= 1)
            clip->setAuxFlag3(scriptAtomToBoolean(player, info->args[0]));
        break;
    default:
        break;
    }
}

} // namespace

void movieClipClassRoutine(NativeCallInfo* info)
{
    // A null clip means that it, or the calling movie, did not survive the conversions; the call
    // then ends with no result.
    if (SObject* clip = clipAfterConversions(info, &convertArguments))
        runMethod(info, clip);
}

// Runs another method's code within the current call by swapping the method number and putting the
// old one back afterwards. No arguments are converted, so they must already have the types the
// method expects. The bounds, point conversion and transform getter cases work on info->thisAtom
// and not on the node given here.
void runClipMethodOn(NativeCallInfo* info, SObject* node, int32_t method)
{
    const int32_t own = info->methodIndex;
    info->methodIndex = method;
    runMethod(info, node);
    info->methodIndex = own;
}

void createChildClip(NativeCallInfo* info, bool fromLibrary, SObject* clip)
{
    ClassicPlayer& player = *info->player;
    // From the library the arguments are linkage name, instance name, depth and an optional init
    // object; an empty clip takes instance name and depth.
    const int32_t needed = fromLibrary ? 3 : 2;
    if (info->argc < needed)
        return;
    ScriptAtom* args = info->args;
    int32_t nameIndex = fromLibrary ? 1 : 0;
    int32_t depth = toInt32(player, args[nameIndex + 1]);
    SCharacter* character = nullptr;
    ScriptObject* init = nullptr;
    if (fromLibrary) {
        char* linkage = variableNameText(player, args[0]);
        std::string linkageText = linkage;
        tbgc::sysFree(linkage);
        // A depth below -16384 is refused from version 6 on. Code of version 5 or lower gets past
        // this test if the linkage name is not empty: depth -16385 then becomes internal depth -1.
        if (depth < -kDepthOffset && !(player.runningCodeVersion() <= 5 && !linkageText.empty()))
            return;
        if (linkageText.empty())
            return;
        if (info->argc >= 4)
            init = requireObjectArgument(player, args[3]);
        if (!isStringValue(args[nameIndex]) || !clip || int64_t(depth) + kDepthOffset > kHighestScriptDepth)
            return;
        ScriptPlayer* movie = clip->movie();
        // The linkage name is looked up in the movie of the clip that receives the child, not in
        // the calling movie.
        character = movie ? movie->findExport(linkageText.c_str()) : nullptr;
        if (!character)
            return;
        if (movie->getVersion() >= 6) {
            // Follows placeholders to the character that replaces them. The limit of 64 steps ends
            // the loop even if the chain is circular. If the chain runs out, the character is
            // null, and placeChild then just clears the depth.
            for (int32_t steps = 0; character && character->isPlaceholder() && steps < 64; ++steps)
                character = character->nextVersion;
        }
    } else {
        if (!isStringValue(args[nameIndex]) || !clip)
            return;
        character = emptySprite(clip->movie());
        if (!character)
            return;
    }
    char* name = scriptAtomToCString(player, args[nameIndex]);
    SObject* placed = placeChild(info, clip, character, depth + kDepthOffset, name, init);
    tbgc::sysFree(name);
    setClipResult(info, placed);
}

// Measures the clip in its own coordinates, maps the box into the target's space and returns the
// four edges in pixels as a new object. Without an argument the target is the clip itself, and no
// mapping is needed.
void clipBounds(NativeCallInfo* info, bool withoutStrokes)
{
    ClassicPlayer& player = *info->player;
    auto* clip = static_cast<SObject*>(info->thisAtom.toScriptThread());
    SObject* self = clip ? clipByItsPath(info, clip) : nullptr;
    SObject* target = info->argc >= 1 ? clipAtPath(info, info->args[0]) : self;
    if (!self || !target)
        return;
    // Leaving strokes out takes effect from content version 8 on; for older clips both variants of
    // the method give the same box.
    int32_t strokeFlag = withoutStrokes && self->getVersion() >= 8 ? 1 : 0;
    MATRIX saved = self->matrix();
    MATRIX identity = newMatrixIdentity(player);
    // The clip's own matrix is replaced for the measurement so that its position and scale do not
    // enter the result. It must be put back before the mapping below, which depends on it.
    self->matrix() = identity;
    SRECT bounds;
    self->calcBounds(identity, bounds, true, strokeFlag);
    self->matrix() = saved;
    if (target != self && !bounds.isEmpty()) {
        SRECT mapped = SRECT::empty();
        // All four corners are mapped, not just two, because the clips may be rotated against each
        // other. A box of 100 by 50 turned by 90 degrees comes out as 50 by 100, which is found by
        // taking the extremes of the mapped corners.
        for (int32_t corner = 0; corner < 4; ++corner) {
            SPOINT point = bounds.getPoint(corner);
            localToGlobalPoint(self->player(), self, point, false);
            globalToLocalPoint(target, point);
            mapped.includePoint(point);
        }
        bounds = mapped;
    }
    ScriptAtom made;
    made.setNewObject(player);
    ScriptObject* object = objectOf(made);
    if (!object)
        return;
    // Dividing by 20.0 keeps fractions of a pixel: 246 twips give 12.3.
    setNumberMember(player, object, "xMin", bounds.xmin / 20.0);
    setNumberMember(player, object, "xMax", bounds.xmax / 20.0);
    setNumberMember(player, object, "yMin", bounds.ymin / 20.0);
    setNumberMember(player, object, "yMax", bounds.ymax / 20.0);
    info->result.assign(made);
}

// Changes the x and y of the object passed in and sets no result. Nothing happens unless there is
// exactly one argument and both members exist and are already numbers; strings such as "10" are
// not converted.
void convertPointObject(NativeCallInfo* info, bool toLocal)
{
    ClassicPlayer& player = *info->player;
    auto* clip = static_cast<SObject*>(info->thisAtom.toScriptThread());
    ScriptObject* point = info->argc == 1 ? objectOf(info->args[0].unboxed()) : nullptr;
    if (!clip || !point)
        return;
    MemberSlot* x = point->findMember(player.classic().intern("x"));
    MemberSlot* y = point->findMember(player.classic().intern("y"));
    if (!x || !y || !isNumberValue(x->value) || !isNumberValue(y->value))
        return;
    // Going through whole twips rounds the point toward zero to a twentieth of a pixel: 10.07
    // becomes 201.4, then 201, and is written back as 10.05 if the spaces coincide.
    SPOINT twips { wholeTwips(scriptAtomToNumber(player, x->value) * 20),
        wholeTwips(scriptAtomToNumber(player, y->value) * 20) };
    if (toLocal)
        globalToLocalPoint(clip, twips);
    else
        localToGlobalPoint(clip->player(), clip, twips, false);
    x->value.assignNumber(player, twips.x / 20.0);
    y->value.assignNumber(player, twips.y / 20.0);
}

void setScale9GridFromArgs(SObject* node, NativeCallInfo* info)
{
    ClassicPlayer& player = *info->player;
    info->result.assignBoolean(false);
    SRECT grid = SRECT::empty();
    ScriptRect rect;
    // Anything other than exactly one rectangle object leaves the grid empty, and storing the
    // empty grid below takes away the one the clip had.
    if (info->argc == 1 && objectOf(info->args[0].unboxed()) && objectToRect(player, info->args[0], &rect)) {
        // Pixels become twips in 64 bits and are then saturated, so an edge of 200000000 gives
        // 2147483647 instead of wrapping.
        grid = { saturated(int64_t(rect.xmin) * 20), saturated(int64_t(rect.xmax) * 20),
            saturated(int64_t(rect.ymin) * 20), saturated(int64_t(rect.ymax) * 20) };
        // A rectangle with its edges the wrong way round, such as xmin 30 and xmax 10, is treated
        // as no grid.
        if (grid.xmin > grid.xmax || grid.ymin > grid.ymax)
            grid.setEmpty();
    }
    node->setScale9Grid(grid);
    MATRIX identity = newMatrixIdentity(player);
    Scale9Mapping mapping;
    DisplayList* list = node->getDisplayList();
    const RasterHost* host = list && list->raster() ? list->raster()->host : nullptr;
    // The grid is already stored at this point; the result tells whether it is non-empty and can
    // be prepared for this clip under an identity matrix. The mapping made here serves that test
    // alone and is then dropped.
    info->result.assignBoolean(!grid.isEmpty() && node->prepareScale9(host, identity, mapping, nullptr));
    invalidateClipNode(node);
    markClipChangedByScript(node);
}

} // namespace tapestry
