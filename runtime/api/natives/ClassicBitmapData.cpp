// The older model's BitmapData class over the bitmap surfaces of the calling movie's player (without
// one, the player whose display layer serves the model): the script arguments are converted first
// (numbers, rectangle and point snapshots, clip paths), then the receiver is checked and the surface
// kernels do the pixel work; each method reports the area it changed to the surface and answers with
// its result code.

#include "runtime/api/natives/ClassicBitmapData.h"

#include "runtime/api/natives/BitmapDataArguments.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/ClassicGeometry.h"
#include "runtime/api/natives/ClassicValueObjects.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/display/DisplayObjectDraw.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/BitmapDraw.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/ImageDecodeContext.h"
#include "runtime/movie/PlayerBitmapDataHost.h"
#include "runtime/movie/PlayerRasterResources.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/BitmapFilter.h"
#include "runtime/render/bitmaps/PixelBuffer.h"
#include "runtime/render/bitmaps/SurfacePixels.h"
#include "runtime/render/raster/ColorTransform.h"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace tapestry {

namespace {

using namespace BitmapDataArguments;

// The tag that makes the cast in surfaceOf valid: an object may carry it only while its native
// data is a BitmapDataSurface, so giveSurface sets the two together.
constexpr uint8_t kBitmapDataKind = 27;
// Also bounds the offset tables of perlinNoise, which hold one entry more than the octaves, at
// most 31.
constexpr int32_t kMaxOctaves = 30;

// Result codes.
constexpr int32_t kNoResult = -1;
// The meaning of a code depends on the method: compare answers kNoImage when the widths differ and
// kUnreadable when the heights differ, though both bitmaps are fine. The numbers reach the script,
// so changing one changes what content sees.
constexpr int32_t kWrongSource = -2;
constexpr int32_t kNoImage = -3;
constexpr int32_t kUnreadable = -4;
constexpr int32_t kNotAFilter = -5;
constexpr int32_t kFilterFailed = -6;

// The conversion of each argument before the receiver is looked at, one letter an argument:
// n number, r rectangle snapshot, p point snapshot, t text, s clip path resolved (a bitmap or clip
// source), - as it is.
const char* conversionsOf(int32_t method)
{
    // The letters stand in argument order. An argument marked '-' is left for the method itself to
    // read, such as a flag, a matrix or a filter object, and a method that is not listed converts
    // nothing.
    switch (method) {
    case 0:
        return "nn-n";
    case 1:
    case 6:
    case 10:
        return "nn";
    case 2:
    case 11:
    case 12:
        return "nnn";
    case 3:
        return "rn";
    case 4:
        // For copyPixels: source, rectangle, destination point, alpha source, alpha point, and the
        // merge flag untouched. A call with three arguments uses only "srp".
        return "srpsp-";
    case 5:
        return "srp-";
    case 7:
        return "srptnnn-";
    case 8:
        return "s---r-";
    case 9:
        return "srpnnn";
    case 13:
        return "nn-";
    case 14:
        return "nnnn--n--";
    case 15:
    case 23:
        return "r-";
    case 16:
        // The third argument of hitTest may be a rectangle, a point or a bitmap; it passes through
        // the path lookup here, and hitTestMethod finds out later which of them it is.
        return "pnspn";
    case 17:
        return "srp----";
    case 18:
        return "srpnnnn";
    case 19:
        return "nnnn-";
    case 20:
        return "srpnn";
    case 24:
        return "s";
    case 40:
        return "t";
    default:
        return "";
    }
}

// Each conversion replaces the value in its argument slot, so the method that runs later reads the
// converted value or the snapshot and not the script's live object.
void convertArgument(NativeCallInfo* info, int32_t index, char how)
{
    ClassicPlayer& player = *info->player;
    ScriptAtom* slot = &info->args[index];
    switch (how) {
    case 'n':
        toNumberInPlace(player, slot);
        break;
    case 'r':
        copyRectObject(player, slot);
        break;
    case 'p':
        copyPointObject(player, slot);
        break;
    case 't':
        toStringInPlace(player, slot);
        break;
    case 's':
        clipReferenceOfPath(info, slot);
        break;
    default:
        break;
    }
}

// Converts the arguments of the method; false when the calling movie went meanwhile. copyPixels
// converts its alpha bitmap and point only while the movie is still there after the first three.
bool convertArguments(NativeCallInfo* info, const CallingMoviePin& pin)
{
    const char* plan = conversionsOf(info->methodIndex);
    // Stops at the shorter of the two: missing arguments are not invented, and arguments beyond
    // the plan are left alone.
    int32_t count = std::min(info->argc, static_cast<int32_t>(std::char_traits<char>::length(plan)));
    for (int32_t i = 0; i < count; ++i) {
        // Index 3 is the alpha bitmap of copyPixels. The movie is tested between the arguments
        // here because the path lookup that follows works on the calling movie.
        if (info->methodIndex == 4 && i == 3 && pin.movieGone())
            return false;
        convertArgument(info, i, plan[i]);
    }
    return !pin.movieGone();
}

// ---- the player behind a call ----

SObject* callingNode(const NativeCallInfo* info)
{
    // Null when the call comes from no movie; the functions below then fall back to the player's
    // display layer.
    return info->movie ? static_cast<SObject*>(info->movie->getDisplayObject()) : nullptr;
}

// The player a call makes and draws bitmaps in: the calling movie's, else the one whose display layer
// serves the model.
CorePlayer* callingPlayer(const NativeCallInfo* info)
{
    SObject* node = callingNode(info);
    return node ? node->player() : static_cast<CorePlayer*>(info->player->displayPlayer());
}

// The result is shared ownership. A surface made on this host must be given the pointer through
// keepHost, or the host could go while the surface still refers to it.
std::shared_ptr<PlayerRasterResources::BitmapSurfaces> surfacesOf(CorePlayer* player)
{
    PlayerRasterResources* resources = PlayerRasterResources::of(player);
    return resources ? resources->bitmapSurfaces(*player) : nullptr;
}

// The display list whose supersample factor a draw uses: the calling movie's, else the one the player
// shows.
DisplayList* drawingDisplayList(const NativeCallInfo* info, CorePlayer* player)
{
    // A calling node without a display list of its own also falls through to the list the player
    // shows. The result may be null.
    SObject* node = callingNode(info);
    if (DisplayList* list = node ? node->getDisplayList() : nullptr)
        return list;
    PlayerDisplay* display = player ? player->stageDisplay() : nullptr;
    return display ? display->displayList() : nullptr;
}

// ---- the objects ----

BitmapDataSurface* surfaceOf(const ScriptObject* object)
{
    // The kind is tested before the cast, since the native data of another kind of object is of
    // another type.
    return object && object->kind() == kBitmapDataKind ? static_cast<BitmapDataSurface*>(object->auxData().nativeData)
                                                       : nullptr;
}

// The object becomes a BitmapData holding the surface's count, its bytes accounted.
void giveSurface(ScriptObject* object, BitmapDataSurface* surface)
{
    // Whatever native data the object held is released first, through its own callback. Once the
    // lines below have replaced the callback and the data, nothing could free the old data any
    // more.
    if (NativeDataRelease release = object->auxData().releaseCallback)
        release(object, object->auxData().nativeData);
    object->setKind(kBitmapDataKind);
    object->setNativeData(surface);
    // From here on the object owns the caller's count of the surface, and this callback gives it
    // back. The caller must not release the surface itself after the call.
    object->setNativeDataRelease(&releaseBitmapDataSurface);
    surface->setAttached(true);
    surface->updateMemoryAccounting();
}

// A new plain object whose prototype is the value given (when it is one), holding the surface; the
// result. The surface's count goes with it.
void resultObjectWith(NativeCallInfo* info, BitmapDataSurface* surface, const ScriptAtom* prototype)
{
    // The surface is consumed on both paths: it goes to the new object, or it is released when no
    // object could be made. Callers therefore do nothing with it afterwards.
    ScriptAtom made;
    made.setNewObject(*info->player);
    ScriptObject* object = objectOf(made);
    if (!object) {
        surface->release(nullptr);
        return;
    }
    // Without a prototype value the object keeps the one that it was made with.
    if (prototype)
        object->setProto(*prototype, 0);
    giveSurface(object, surface);
    info->result.assign(made);
}

void setResult(NativeCallInfo* info, int32_t value) { info->result.assignInt(value, *info->player); }

// These readers do not look at argc, so each caller has to check that the argument exists before
// it reads it.
int32_t intArg(NativeCallInfo* info, int32_t index) { return toInt32(*info->player, info->args[index]); }
// Keeps the 32 bits as they are, which is what colours and masks need: -1 becomes 0xffffffff.
uint32_t wordArg(NativeCallInfo* info, int32_t index) { return static_cast<uint32_t>(intArg(info, index)); }
double numberArg(NativeCallInfo* info, int32_t index) { return scriptAtomToNumber(*info->player, info->args[index]); }
bool booleanArg(NativeCallInfo* info, int32_t index) { return scriptAtomToBoolean(*info->player, info->args[index]); }

// The output is written only on success. A missing argument and one that is not a rectangle both
// give false, and the caller chooses the default or the error code.
bool readRect(NativeCallInfo* info, int32_t index, SRECT* out)
{
    ScriptRect read;
    if (index >= info->argc || !objectToRect(*info->player, info->args[index], &read))
        return false;
    *out = { read.xmin, read.xmax, read.ymin, read.ymax };
    return true;
}

bool readPoint(NativeCallInfo* info, int32_t index, SPOINT* out)
{
    int32_t x = 0;
    int32_t y = 0;
    if (index >= info->argc || !objectToPoint(*info->player, info->args[index], &x, &y))
        return false;
    *out = { x, y };
    return true;
}

// The fields run xmin, xmax, ymin, ymax, and the maxima lie one past the last pixel: a bitmap of
// 100 by 50 gives { 0, 100, 0, 50 }.
SRECT boundsOf(const BitmapDataSurface& surface) { return { 0, surface.getWidth(), 0, surface.getHeight() }; }

// The colour as a transparent bitmap stores it (premultiplied by its own alpha), else made opaque.
uint32_t storedFor(const BitmapDataSurface& surface, uint32_t colour)
{
    return storedColour(colour, surface.isTransparent());
}

// The source bitmap, its rectangle and the destination point (arguments 0 to 2).
struct Placement {
    // Set only when readPlacement returns true. The rectangle is as the script gave it and may
    // reach beyond the source.
    BitmapDataSurface* source = nullptr;
    SRECT from;
    SPOINT to;
    // The destination area the operation may change.
    SRECT placed() const { return placedRect(from, to); }
};

// The source triple of a method that needs at least minimum arguments; false when the method ends
// there (with the result code of unreadable arguments).
bool readPlacement(NativeCallInfo* info, int32_t minimum, Placement* out)
{
    // Too few arguments end the method without a new result, so the script sees the kNoResult that
    // the class routine stored beforehand.
    if (info->argc < minimum)
        return false;
    // Zero means that all three were read; any other value is the result code for the script.
    if (int32_t code = readBitmapOperationArgs(info, &out->source, &out->from, &out->to)) {
        info->result.assignInt(code, *info->player);
        return false;
    }
    return true;
}

// ---- construction ----

void construct(NativeCallInfo* info, ScriptObject* self)
{
    // Runs only under new, on an object that is still plain or already a bitmap. A second
    // construction of the same object is allowed, because giveSurface releases the surface it
    // held.
    if (!info->isConstruct || !(isPlainObject(self) || self->kind() == kBitmapDataKind))
        return;
    BitmapDataSurface* surface = nullptr;
    // With fewer than two arguments no surfaces are fetched, so the call takes the same failure
    // path as a size that gives no image.
    auto surfaces = info->argc >= 2 ? surfacesOf(callingPlayer(info)) : nullptr;
    if (surfaces) {
        int32_t width = intArg(info, 0);
        int32_t height = intArg(info, 1);
        // The defaults are a transparent bitmap filled with 0xffffffff.
        bool transparent = info->argc < 3 || booleanArg(info, 2);
        uint32_t fill = info->argc >= 4 ? wordArg(info, 3) : 0xffffffff;
        surface = new (std::nothrow) BitmapDataSurface(&surfaces->host, width, height, transparent, fill, true);
        if (surface)
            surface->keepHost(surfaces);
    }
    // The allocation may fail, or the surface may exist without an image; only the second leaves
    // something to release.
    if (!surface || !surface->hasImage()) {
        if (surface)
            surface->release(nullptr);
        // The receiver is cleared, so the failed construction does not hand out an object that
        // looks like a bitmap but has no surface.
        info->thisAtom = ScriptAtom();
        return;
    }
    giveSurface(self, surface);
}

// A bitmap of the calling movie's library by its export name, called on the class.
void loadLibraryBitmap(NativeCallInfo* info)
{
    // The player's display layer is no substitute here: the name is looked up in the calling
    // movie's own exports, so a call without a movie gives nothing.
    SObject* node = callingNode(info);
    ScriptPlayer* movie = node ? node->movie() : nullptr;
    if (info->argc < 1 || !movie || !node->player())
        return;
    char* name = scriptAtomToCString(*info->player, info->args[0]);
    SCharacter* character = movie->findExport(name);
    // The converted name is a buffer owned by this method. It is freed right after the lookup,
    // ahead of the early returns below.
    tbgc::sysFree(name);
    BitmapBits* bits = character ? character->bitmap() : nullptr;
    if (!bits)
        return;
    // The image may not have been decoded yet. This has to come before the surface is made from
    // the bits.
    ImageDecodeContext::decodeAtFirstUse(*bits, character->owner);
    BitmapDataSurface* surface = BitmapDataObject::newPlayerSurface(node->player(), bits);
    if (!surface)
        return;
    if (!surface->hasImage()) {
        surface->release(nullptr);
        return;
    }
    // The method is called on the class, so the receiver is the constructor function, and its
    // prototype member becomes the prototype of the new object. Calling it on a derived class thus
    // gives an object of that class.
    ScriptObject* function = objectOf(info->thisAtom);
    MemberSlot* prototype = function ? function->findMember(info->player->classic().name.prototype) : nullptr;
    resultObjectWith(info, surface, prototype ? &prototype->value : nullptr);
}

// ---- copies and filters ----

void copyPixelsMethod(NativeCallInfo* info, BitmapDataSurface& self)
{
    Placement at;
    if (!readPlacement(info, 3, &at))
        return;
    PixelBuffer* alpha = nullptr;
    SPOINT alphaAt { 0, 0 };
    // The alpha bitmap counts only when its point is passed too: a call with four arguments copies
    // without it.
    if (info->argc >= 5) {
        BitmapDataSurface* candidate = bitmapSurfaceOfAtom(info, info->args[3], true);
        PixelBuffer* pixels = candidate ? candidate->pixels() : nullptr;
        // An alpha source that is empty, invalid or not in the ARGB format is ignored, and the
        // copy goes on without it; it is no error.
        if (pixels && pixels->width() >= 1 && pixels->height() >= 1 && pixels->isValid()
            && pixels->pixelFormat() == PixelBuffer::kARGB32) {
            alpha = pixels;
            if (!readPoint(info, 4, &alphaAt))
                alphaAt = { 0, 0 };
        }
    }
    // Blending has to be asked for: when the sixth argument is missing, the pixels replace those
    // of the destination.
    bool mergeOff = info->argc < 6 || !booleanArg(info, 5);
    PixelBuffer* source = at.source->pixels();
    PixelBuffer* destination = self.pixels();
    if (!source || !destination)
        return;
    SRECT from = at.from;
    SPOINT to = at.to;
    // A copy onto itself that would read pixels it already wrote reads a copy of the source.
    std::unique_ptr<PixelBuffer> copy;
    // True when the destination corner lies within the source rectangle, either below its top row
    // or further right on that row. With a source at (0, 0) of 10 by 10, a move to (3, 0) needs
    // the copy, since column 3 would be overwritten before it is read; a move to (0, 0) does not.
    if (source == destination && from.xmin <= to.x && to.x <= from.xmax && from.ymin <= to.y && to.y <= from.ymax
        && (to.y > from.ymin || (to.y == from.ymin && to.x > from.xmin))) {
        // Only the part inside the bitmap is copied, which keeps the temporary buffer no larger
        // than the bitmap however large the script's rectangle is.
        SRECT inside = intersectRect(from, boundsOf(self));
        auto surfaces = surfacesOf(callingPlayer(info));
        if (hasArea(inside) && surfaces)
            copy = surfaces->host.createPixelBuffer(
                inside.xmax - inside.xmin, inside.ymax - inside.ymin, source->pixelFormat(), 0);
        // Reached as well when nothing of the rectangle lies inside the bitmap, since no buffer is
        // made then.
        if (!copy || !copy->isValid()) {
            setResult(info, kUnreadable);
            return;
        }
        SRECT unused;
        // Merging is off, so the buffer gets the pixels unblended. The changed area is of no
        // interest, because the buffer is never shown.
        copyPixels(*source, *copy, inside, { 0, 0 }, nullptr, nullptr, true, &unused, nullptr);
        // Clipping cut off the left and top margins, so the destination moves by the same amount:
        // a rectangle starting at x -5 and aimed at x 10 is clipped to start at 0 and now lands at
        // 15. Without this the visible pixels would shift.
        to.x += inside.xmin - from.xmin;
        to.y += inside.ymin - from.ymin;
        // The rectangle is restated in the coordinates of the buffer, whose first pixel is the
        // corner of the clipped area.
        from = { 0, inside.xmax - inside.xmin, 0, inside.ymax - inside.ymin };
        source = copy.get();
    }
    SRECT changed = SRECT::empty();
    // Only the area really written is reported, and nothing at all when the copy failed or touched
    // no pixel. The result is 0 in each of these cases.
    if (copyPixels(*source, *destination, from, to, alpha, alpha ? &alphaAt : nullptr, mergeOff, &changed, nullptr)
        && !changed.isEmpty())
        self.markChanged(changed, true);
    setResult(info, 0);
}

void applyFilterMethod(NativeCallInfo* info, BitmapDataSurface& self)
{
    Placement at;
    if (!readPlacement(info, 4, &at))
        return;
    // The filter is checked after the placement, so a bad source is reported ahead of a bad
    // filter.
    BitmapFilter* filter = nativeFilterOf(objectOf(info->args[3].unboxed()));
    if (!filter) {
        setResult(info, kNotAFilter);
        return;
    }
    SRECT sourceBounds = boundsOf(*at.source);
    const FilterScale scale;
    SRECT output = SRECT::empty();
    // Asks the filter how far its result reaches around the source rectangle; a filter that
    // spreads colour gives an area larger than its input.
    filter->outputBounds(sourceBounds, at.from, output, 1, scale);
    // Computed in 64 bits, since the difference of two 32-bit edges can exceed 32 bits.
    int64_t width = hasNoPixels(output) ? 0 : int64_t { output.xmax } - output.xmin;
    int64_t height = hasNoPixels(output) ? 0 : int64_t { output.ymax } - output.ymin;
    auto surfaces = surfacesOf(callingPlayer(info));
    // The output placed so that the source rectangle's corner lands at the destination point, and
    // moved once more by the filter's left and top margins, which the filter moves back.
    WideRect placed
        = WideRect::of(output).moved(int64_t { at.to.x } - at.from.xmin, int64_t { at.to.y } - at.from.ymin);
    // With a source at (0, 0), a destination of (10, 10) and an output that starts at (-4, -4),
    // the placed area starts at 6 and the position given to the filter at 2. Only the placed area
    // is where pixels change.
    WideRect destination = output.isEmpty()
        ? placed
        : placed.moved(int64_t { output.xmin } - at.from.xmin, int64_t { output.ymin } - at.from.ymin);
    // The moved edges are held in wider numbers and are cut to the 32-bit range only here, so a
    // far destination ends at the limit and does not wrap to the other side.
    auto held = [](const WideRect& rect) {
        return SRECT { saturate32(rect.xmin), saturate32(rect.xmax), saturate32(rect.ymin), saturate32(rect.ymax) };
    };
    // The order matters: the sizes are compared with INT32_MAX before they are cast for the host's
    // check, and the filter runs only when all the tests before it pass.
    if (!surfaces || width > INT32_MAX || height > INT32_MAX
        || !surfaces->host.isValidBitmapSize(static_cast<int32_t>(width), static_cast<int32_t>(height))
        || !filter->apply(
            at.source->pixels(), at.from, self.pixels(), held(destination), sourceBounds, scale, nullptr)) {
        setResult(info, kFilterFailed);
        return;
    }
    // The placed area is reported, not the one passed to the filter, which still includes the
    // margin shift.
    if (!output.isEmpty())
        self.markChanged(held(placed), true);
    setResult(info, 0);
}

SRECT generatedFilterRect(BitmapDataSurface& self, const SRECT& rect, const BitmapFilter& filter)
{
    SRECT bounds = boundsOf(self);
    SRECT from = intersectRect(rect, bounds);
    SRECT output { 0, 0, 0, 0 };
    // The filter is asked only when part of the rectangle lies inside the bitmap.
    if (!from.isEmpty())
        filter.outputBounds(bounds, from, output, 1, FilterScale {});
    // Any empty result becomes plain zeros, so the caller, which subtracts the edges, gets a
    // rectangle with position and size 0 whatever an empty SRECT holds.
    if (output.isEmpty())
        output = { 0, 0, 0, 0 };
    return output;
}

// ---- threshold, dissolve and the channel operations ----

int32_t thresholdOperation(ClassicPlayer& player, ScriptAtom value)
{
    // The position in this table is the operation code given to the kernel, so the order must stay
    // as it is: "<" is 0 and ">=" is 5.
    static constexpr const char* kNames[] = { "<", ">", "==", "!=", "<=", ">=" };
    char* text = scriptAtomToCString(player, value);
    // Copied so that the converted text can be freed at once, whichever return is taken below.
    std::string operation = text;
    tbgc::sysFree(text);
    for (int32_t code = 0; code < 6; ++code) {
        if (operation == kNames[code])
            return code;
    }
    // Text that names no operation counts as "<".
    return 0;
}

void thresholdMethod(NativeCallInfo* info, BitmapDataSurface& self)
{
    Placement at;
    if (!readPlacement(info, 5, &at))
        return;
    ClassicPlayer& player = *info->player;
    int32_t operation = thresholdOperation(player, info->args[3]);
    uint32_t threshold = wordArg(info, 4);
    uint32_t colour = info->argc >= 6 ? wordArg(info, 5) : 0;
    // Content of version 9 and later has its colour premultiplied by its alpha; for older content
    // the number is passed on as the script gave it.
    if (player.contentVersion() >= 9)
        colour = storedColour(colour, true);
    // By default every bit takes part in the comparison.
    uint32_t mask = info->argc >= 7 ? wordArg(info, 6) : 0xffffffff;
    bool copySource = info->argc >= 8 && booleanArg(info, 7);
    uint32_t count = BitmapDataSurface::threshold(
        at.source->pixels(), self.pixels(), at.from, at.to, threshold, colour, mask, operation, copySource);
    // The whole destination area is reported, even when no pixel passed the test.
    self.markChanged(at.placed(), true);
    // The count is unsigned and is therefore stored as a number, not through setResult, which
    // takes a signed value.
    info->result.assignNumber(player, count);
}

void pixelDissolveMethod(NativeCallInfo* info, BitmapDataSurface& self)
{
    Placement at;
    if (!readPlacement(info, 5, &at))
        return;
    uint32_t fill = info->argc >= 6 ? wordArg(info, 5) : 0;
    // The value that the kernel returns becomes the script's result in place of a status code.
    int32_t next = BitmapDataSurface::pixelDissolve(
        at.source->pixels(), at.from, self.pixels(), at.to, intArg(info, 3), intArg(info, 4), fill);
    self.markChanged(at.placed(), true);
    setResult(info, next);
}

void paletteMapMethod(NativeCallInfo* info, BitmapDataSurface& self)
{
    Placement at;
    if (!readPlacement(info, 4, &at))
        return;
    ClassicPlayer& player = *info->player;
    // Four tables of 256 words in one zeroed block; the table of channel 2 starts at word 512. The
    // block lives on the stack, so the kernel may use the pointers only during the call.
    std::array<uint32_t, 4 * 256> words {};
    std::array<const uint32_t*, 4> tables {};
    for (int32_t channel = 0; channel < 4; ++channel) {
        // A missing argument or one that is no object leaves a null table for its channel, which
        // differs from a table of zeros.
        ScriptObject* array = 3 + channel < info->argc ? objectOf(info->args[3 + channel].unboxed()) : nullptr;
        if (!array)
            continue;
        uint32_t* table = &words[static_cast<size_t>(channel) * 256];
        // A longer array is cut at 256 entries. A shorter one leaves the rest at 0: with 10
        // elements, entries 10 to 255 stay 0.
        int32_t count = std::min(array->getLength(), 256);
        for (int32_t i = 0; i < count; ++i) {
            MemberSlot* slot = array->findMember(player.classic().indexName(i));
            table[i] = slot ? static_cast<uint32_t>(toInt32(player, slot->value)) : 0;
        }
        tables[static_cast<size_t>(channel)] = table;
    }
    BitmapDataSurface::paletteMap(
        at.source->pixels(), self.pixels(), at.from, at.to, tables[0], tables[1], tables[2], tables[3]);
    // No result is set after this, so the script receives kNoResult even when the map was applied;
    // merge, copyChannel and colorTransform do likewise.
    self.markChanged(at.placed(), true);
}

uint32_t multiplierArg(NativeCallInfo* info, int32_t index)
{
    // The scale runs to 256, not 255, and 256 is also the default for alpha: 300 becomes 256 and
    // -5 becomes 0.
    return static_cast<uint32_t>(std::clamp(intArg(info, index), 0, 256));
}

void mergeMethod(NativeCallInfo* info, BitmapDataSurface& self)
{
    Placement at;
    if (!readPlacement(info, 6, &at))
        return;
    uint32_t alpha = info->argc >= 7 ? multiplierArg(info, 6) : 256;
    // The destination comes first here and in copyChannel, while threshold, pixelDissolve and
    // paletteMap take the source first. Both are pixel buffers, so the compiler would not notice a
    // swap.
    BitmapDataSurface::merge(self.pixels(), at.source->pixels(), at.from, at.to, multiplierArg(info, 3),
        multiplierArg(info, 4), multiplierArg(info, 5), alpha);
    self.markChanged(at.placed(), true);
}

void copyChannelMethod(NativeCallInfo* info, BitmapDataSurface& self)
{
    Placement at;
    if (!readPlacement(info, 5, &at))
        return;
    BitmapDataSurface::copyChannel(
        self.pixels(), at.source->pixels(), at.from, at.to, wordArg(info, 3), wordArg(info, 4));
    self.markChanged(at.placed(), true);
}

// ---- drawing ----

// The sandbox side of drawing a clip: a node's content is that of the clip's security context, which
// the drawing code's sandbox delegate, then the access class between the contexts, may let it read.
class ClassicDrawAccessPolicy final : public DrawAccessPolicy {
public:
    explicit ClassicDrawAccessPolicy(ClassicPlayer& player)
        : m_player(player)
    {
    }
    // Reports success for each node, even when the context found is null; classifyAccess deals
    // with that case. The other two outputs are left untouched.
    bool contextOf(SObject& node, const SecurityContext*& context, int32_t&, std::string&) override
    {
        context = m_player.clipSecurityContext(&node);
        return true;
    }
    int32_t classifyAccess(const SecurityContext* drawing, const SecurityContext* target) override
    {
        // A missing context on either side decides the matter before the delegate is asked.
        if (!drawing || !target)
            return 2;
        if (const SandboxDelegate* delegate = drawing->getAccessDelegate()) {
            // A verdict other than 0 is final. Zero means that the delegate has no objection of
            // its own and leaves the decision to the two contexts.
            int32_t verdict = delegate->checkBitmapDraw();
            if (verdict != 0)
                return verdict;
        }
        return drawing->classifyAccess(target);
    }
    std::string urlOf(const SecurityContext* context) override
    {
        const char* url = context ? context->getFinalUrl() : nullptr;
        // A std::string must not be built from a null pointer, so a missing URL becomes empty
        // text.
        return url ? url : "";
    }

private:
    // Only a reference is held, so the policy must not outlive the player; drawMethod keeps it on
    // its stack for a single draw.
    ClassicPlayer& m_player;
};

void drawMethod(NativeCallInfo* info, BitmapDataSurface& self)
{
    if (info->argc < 1)
        return;
    // Success is stored first, so the early returns below, for missing surfaces or an empty clip,
    // report 0 with nothing drawn.
    setResult(info, 0);
    ClassicPlayer& player = *info->player;
    CorePlayer* core = callingPlayer(info);
    auto surfaces = surfacesOf(core);
    if (!surfaces)
        return;
    RasterHost& rasterHost = surfaces->host.rasterHost();
    int32_t rasterScale = DisplayList::getRasterScale(drawingDisplayList(info, core));
    DrawTransform transform = DrawTransform::identity(&rasterHost);
    // A matrix that is given but cannot be read ends the draw, whereas an unreadable colour
    // transform or blend mode is passed over and the draw goes on without it.
    if (info->argc >= 2 && !matrixObjectToNative(player, info->args[1], &transform.matrix)) {
        setResult(info, kUnreadable);
        return;
    }
    double values[8];
    if (info->argc >= 3 && colorTransformObjectValues(player, info->args[2], values))
        makeColorTransform(&transform.colorTransform, values);
    int32_t mode = 1;
    // Mode 1 is what a missing argument means, so asking for it explicitly sets no blend mode
    // either.
    if (info->argc >= 4 && blendModeFromAtom(player, info->args[3], &mode) && mode != 1) {
        transform.hasBlendMode = true;
        transform.blendMode = mode;
    }
    SRECT clip = boundsOf(self);
    // An unreadable clip rectangle counts as none. The intersection that follows keeps any other
    // one inside the bitmap, whatever the script passed.
    if (info->argc >= 5 && !readRect(info, 4, &clip))
        clip = boundsOf(self);
    clip = intersectRect(clip, boundsOf(self));
    int32_t smoothing = info->argc >= 6 && booleanArg(info, 5) ? 1 : 0;
    // A bitmap source is tried first and returns from within this block. The sandbox check further
    // down applies to display objects only.
    if (BitmapDataSurface* source = bitmapSurfaceOfAtom(info, info->args[0], true)) {
        if (!source->hasImage()) {
            setResult(info, kNoImage);
            return;
        }
        if (hasArea(clip))
            drawBitmapSurface(self, *source, transform, clip, smoothing, rasterScale, rasterHost);
        return;
    }
    // What is no bitmap has to be a display object; anything else gives the code for a wrong
    // source.
    auto* node = static_cast<SObject*>(displayObjectOfAtom(info, info->args[0]));
    if (!node) {
        setResult(info, kWrongSource);
        return;
    }
    if (!hasArea(clip))
        return;
    // The context of the code now running is the one that needs the right to read. It is handed to
    // the draw, which puts its questions to the policy.
    const SecurityContext* drawing = core->securityContexts().current();
    ClassicDrawAccessPolicy policy(player);
    DrawAccessFailure failure;
    int32_t verdict = drawDisplayObject(
        self, drawing, *node, transform, clip, failure, rasterScale, false, false, nullptr, rasterHost, policy);
    // A refusal is reported to the player with both URLs, and the script still receives the
    // verdict as its result.
    if (verdict == kDrawAccessRefused)
        core->reportSecurityViolation(policy.urlOf(failure.drawingContext).c_str(), failure.url.c_str(), failure.kind);
    setResult(info, verdict);
}

// ---- noise ----

// The offsets of perlinNoise (octaves + 1 of each): one point for every octave, or the points of an
// array's elements.
void readOctaveOffsets(ClassicPlayer& player, ScriptAtom value, int32_t octaves, double* xs, double* ys)
{
    ScriptObject* offsets = objectOf(value.unboxed());
    // Without an object the caller's zeros stand, so the noise is not shifted.
    if (!offsets)
        return;
    // Writes only when the member exists, so an element with just an x keeps 0 as its y.
    auto member = [&](ScriptObject* object, const char* name, double* out) {
        ScriptAtom read;
        if (!GetMemberByName(player, object, name, &read))
            return false;
        *out = scriptAtomToNumber(player, read, 1);
        return true;
    };
    ScriptAtom x;
    ScriptAtom y;
    // An object with both x and y is taken as one point for all octaves; only otherwise are its
    // elements read. With 3 octaves the point fills 4 entries, the spare last one included.
    if (GetMemberByName(player, offsets, "x", &x) && GetMemberByName(player, offsets, "y", &y)) {
        double px = scriptAtomToNumber(player, x, 1);
        double py = scriptAtomToNumber(player, y, 1);
        std::fill(xs, xs + octaves + 1, px);
        std::fill(ys, ys + octaves + 1, py);
        return;
    }
    int32_t length = offsets->getLength();
    // Elements beyond the octaves are ignored, and octaves without an element keep 0. Elements
    // that are no objects are skipped without moving the later ones.
    for (int32_t i = 0; i < std::min(length, octaves); ++i) {
        MemberSlot* slot = offsets->findMember(player.classic().indexName(i));
        ScriptObject* element = slot ? objectOf(slot->value.unboxed()) : nullptr;
        if (!element)
            continue;
        member(element, "x", &xs[i]);
        member(element, "y", &ys[i]);
    }
}

void perlinNoiseMethod(NativeCallInfo* info, BitmapDataSurface& self)
{
    if (info->argc < 6)
        return;
    // Clamped before the tables are sized, so a negative or huge argument from the script can
    // neither wrap the size nor ask for a vast allocation.
    int32_t octaves = std::clamp(intArg(info, 2), 0, kMaxOctaves);
    std::vector<double> xs(static_cast<size_t>(octaves) + 1, 0.0);
    std::vector<double> ys(static_cast<size_t>(octaves) + 1, 0.0);
    if (info->argc >= 9)
        readOctaveOffsets(*info->player, info->args[8], octaves, xs.data(), ys.data());
    uint32_t channels = info->argc >= 7 ? wordArg(info, 6) : 7;
    bool grayScale = info->argc >= 8 && booleanArg(info, 7);
    SRECT bounds = boundsOf(self);
    // When the kernel declines, nothing is marked as changed and the result stays kNoResult.
    if (BitmapDataSurface::perlinNoise(self.pixels(), bounds, numberArg(info, 0), numberArg(info, 1), octaves,
            intArg(info, 3), booleanArg(info, 4), booleanArg(info, 5), channels, grayScale, xs.data(), ys.data())) {
        self.markChanged(bounds, true);
        setResult(info, 0);
    }
}

void noiseMethod(NativeCallInfo* info, BitmapDataSurface& self)
{
    if (info->argc < 1)
        return;
    int32_t low = info->argc >= 2 ? std::clamp(intArg(info, 1), 0, 255) : 0;
    // The upper limit is clamped from below by the lower one, so the range never turns round: a
    // low of 200 with a high of 100 gives 200 for both. As low is at most 255, the bounds of this
    // clamp are valid too.
    int32_t high = info->argc >= 3 ? std::clamp(intArg(info, 2), low, 255) : 255;
    uint32_t channels = info->argc >= 4 ? wordArg(info, 3) : 7;
    bool grayScale = info->argc >= 5 && booleanArg(info, 4);
    SRECT bounds = boundsOf(self);
    BitmapDataSurface::noise(self.pixels(), bounds, intArg(info, 0), static_cast<uint32_t>(low),
        static_cast<uint32_t>(high), channels, grayScale);
    self.markChanged(bounds, true);
    setResult(info, 0);
}

// ---- the whole bitmap ----

void hitTestMethod(NativeCallInfo* info, BitmapDataSurface& self)
{
    if (info->argc < 3)
        return;
    SPOINT origin;
    // The origin is read before the kind of the third argument is looked at, so a bad origin gives
    // its code whatever is being tested.
    if (!readPoint(info, 0, &origin)) {
        setResult(info, kWrongSource);
        return;
    }
    uint32_t threshold = static_cast<uint32_t>(std::clamp(intArg(info, 1), 0, 255));
    SRECT rect;
    SPOINT point;
    bool hit = false;
    // A rectangle has an x and a y just as a point does, so it is tried first; in the other order
    // it could be taken for a point.
    if (readRect(info, 2, &rect)) {
        hit = BitmapDataSurface::hitTestRect(self, threshold, origin, rect);
    } else if (readPoint(info, 2, &point)) {
        hit = BitmapDataSurface::hitTestPoint(self, threshold, origin, point);
    } else {
        BitmapDataSurface* other = bitmapSurfaceOfAtom(info, info->args[2], true);
        if (!other || !other->hasImage()) {
            setResult(info, kNoImage);
            return;
        }
        SPOINT otherOrigin { 0, 0 };
        // A missing origin for the second bitmap means (0, 0), but one that is given and cannot be
        // read is an error.
        if (info->argc >= 4 && !readPoint(info, 3, &otherOrigin)) {
            setResult(info, kUnreadable);
            return;
        }
        // The second bitmap's threshold is 1 when it is not given, while the first one's is a
        // required argument.
        uint32_t otherThreshold = info->argc >= 5 ? static_cast<uint32_t>(std::clamp(intArg(info, 4), 0, 255)) : 1;
        hit = BitmapDataSurface::hitTestBitmap(self, threshold, origin, *other, otherThreshold, otherOrigin);
    }
    // A completed test answers with a boolean and a failed one with a negative number, so scripts
    // can tell them apart by type.
    info->result.assignBoolean(hit);
}

void cloneMethod(NativeCallInfo* info, ScriptObject* self, BitmapDataSurface& surface)
{
    auto surfaces = surfacesOf(callingPlayer(info));
    if (!surfaces)
        return;
    // The new surface is built from the receiver's and has its own count. It needs the host kept
    // alive like any other surface made here.
    auto* copy = new (std::nothrow) BitmapDataSurface(&surfaces->host, surface, true);
    if (!copy)
        return;
    copy->keepHost(surfaces);
    if (!copy->hasImage()) {
        copy->release(nullptr);
        return;
    }
    // The prototype is taken from the receiver itself, not from the class, so a clone of an object
    // of a derived class has the same methods.
    MemberSlot* proto = self->findMember(info->player->classic().name.proto);
    resultObjectWith(info, copy, proto ? &proto->value : nullptr);
}

void compareMethod(NativeCallInfo* info, BitmapDataSurface& self)
{
    BitmapDataSurface* other = info->argc >= 1 ? bitmapSurfaceOfAtom(info, info->args[0], true) : nullptr;
    // The other bitmap must have pixels in memory. The sizes are compared next, width before
    // height, so a pair that differs in both reports the width.
    if (!other || !other->pixels()) {
        setResult(info, kWrongSource);
        return;
    }
    if (self.getWidth() != other->getWidth()) {
        setResult(info, kNoImage);
        return;
    }
    if (self.getHeight() != other->getHeight()) {
        setResult(info, kUnreadable);
        return;
    }
    BitmapDataSurface* difference = BitmapDataSurface::compare(self, other);
    // Without a difference bitmap the script gets the number 0; otherwise it gets a new
    // BitmapData.
    if (!difference) {
        setResult(info, 0);
        return;
    }
    ScriptAtom made;
    wrapBitmapData(&made, info, difference);
    // An undefined value means that no object took the surface, so its count is given back here.
    if (made.isUndefined()) {
        difference->release(nullptr);
        return;
    }
    difference->setAttached(true);
    info->result.assign(made);
}

void colorTransformMethod(NativeCallInfo* info, BitmapDataSurface& self)
{
    if (info->argc < 2)
        return;
    SRECT area;
    // Each argument has its own code: a bad rectangle is reported ahead of a bad transform.
    if (!readRect(info, 0, &area)) {
        setResult(info, kWrongSource);
        return;
    }
    double values[8];
    if (!colorTransformObjectValues(*info->player, info->args[1], values)) {
        setResult(info, kNoImage);
        return;
    }
    ColorTransform transform;
    makeColorTransform(&transform, values);
    SRECT inside = intersectRect(area, boundsOf(self));
    // The pixels are touched only inside the bitmap, and an area wholly outside changes none.
    if (hasArea(inside))
        colorTransformRect(*self.pixels(), inside, transform, nullptr);
    self.markChanged(area, true);
}

void generateFilterRectMethod(NativeCallInfo* info, BitmapDataSurface& self)
{
    if (info->argc < 2)
        return;
    SRECT rect;
    // An unreadable rectangle leaves kNoResult, while a missing filter has a code of its own.
    if (!readRect(info, 0, &rect))
        return;
    BitmapFilter* filter = nativeFilterOf(objectOf(info->args[1].unboxed()));
    if (!filter) {
        setResult(info, kWrongSource);
        return;
    }
    SRECT output = generatedFilterRect(self, rect, *filter);
    // The edges are turned into position and size: edges from -4 to 14 give a position of -4 and a
    // size of 18.
    makeRectangleObject(info, output.xmin, output.ymin, output.xmax - output.xmin, output.ymax - output.ymin);
}

// The methods on a receiver with a surface (pixels realised unless the method reads only the size).
void runMethod(NativeCallInfo* info, ScriptObject* self, BitmapDataSurface& surface)
{
    ClassicPlayer& player = *info->player;
    int32_t method = info->methodIndex;
    switch (method) {
    case 1:
    case 10:
        if (info->argc >= 2) {
            uint32_t colour = surface.getPixel32(intArg(info, 0), intArg(info, 1));
            // Method 1 drops the alpha byte, so 0x80ff0000 reads as 0xff0000, and method 10 keeps
            // it. A number is stored because a colour with high alpha does not fit a signed 32-bit
            // value.
            info->result.assignNumber(player, method == 1 ? colour & 0xffffff : colour);
        }
        break;
    case 2:
    case 11:
        if (info->argc >= 3) {
            int32_t x = intArg(info, 0);
            int32_t y = intArg(info, 1);
            if (method == 2)
                surface.setPixel(x, y, wordArg(info, 2));
            else
                surface.setPixel32(x, y, wordArg(info, 2));
            setResult(info, 0);
        }
        break;
    case 3: {
        SRECT area;
        if (info->argc < 2 || !readRect(info, 0, &area))
            break;
        // The colour is first brought into the form the bitmap stores, and the area is reported as
        // the script gave it.
        surface.pixels()->fillRect(area, storedFor(surface, wordArg(info, 1)));
        surface.markChanged(area, true);
        setResult(info, 0);
        break;
    }
    case 4:
        copyPixelsMethod(info, surface);
        break;
    case 5:
        applyFilterMethod(info, surface);
        break;
    case 6:
        if (info->argc >= 2) {
            surface.scroll(intArg(info, 0), intArg(info, 1));
            surface.markChanged(boundsOf(surface), true);
            setResult(info, 0);
        }
        break;
    case 7:
        thresholdMethod(info, surface);
        break;
    case 8:
        drawMethod(info, surface);
        break;
    case 9:
        pixelDissolveMethod(info, surface);
        break;
    case 12:
        if (info->argc >= 3) {
            SRECT changed = SRECT::empty();
            // A transparent bitmap needs the premultiplied form, which is also the form that the
            // fill compares with and writes.
            uint32_t colour = surface.isTransparent() ? storedColour(wordArg(info, 2), true) : wordArg(info, 2);
            // The result starts as 0 and becomes 1 only when the fill really changed pixels.
            setResult(info, 0);
            if (BitmapDataSurface::floodFill(
                    surface.pixels(), boundsOf(surface), intArg(info, 0), intArg(info, 1), colour, changed)
                && !changed.isEmpty()) {
                surface.markChanged(changed, true);
                setResult(info, 1);
            }
        }
        break;
    case 13:
        if (info->argc >= 2) {
            uint32_t colour = surface.isTransparent() ? storedColour(wordArg(info, 1), true) : wordArg(info, 1);
            bool findColour = info->argc < 3 || booleanArg(info, 2);
            SRECT found;
            // When the kernel finds nothing, no rectangle is made and the script sees kNoResult.
            if (BitmapDataSurface::getColorBounds(
                    surface.pixels(), boundsOf(surface), wordArg(info, 0), colour, findColour, found))
                makeRectangleObject(info, found.xmin, found.ymin, found.xmax - found.xmin, found.ymax - found.ymin);
        }
        break;
    case 14:
        perlinNoiseMethod(info, surface);
        break;
    case 15:
        colorTransformMethod(info, surface);
        break;
    case 16:
        hitTestMethod(info, surface);
        break;
    case 17:
        paletteMapMethod(info, surface);
        break;
    case 18:
        mergeMethod(info, surface);
        break;
    case 19:
        noiseMethod(info, surface);
        break;
    case 20:
        copyChannelMethod(info, surface);
        break;
    case 21:
        cloneMethod(info, self, surface);
        break;
    case 22:
        // The bounds as they were, before the pixels go.
        surface.markChanged(boundsOf(surface), true);
        surface.dispose();
        break;
    case 23:
        generateFilterRectMethod(info, surface);
        break;
    case 24:
        compareMethod(info, surface);
        break;
    case 100:
        info->result.assignNumber(player, surface.getWidth());
        break;
    case 102:
        info->result.assignNumber(player, surface.getHeight());
        break;
    case 104:
        makeRectangleObject(info, 0, 0, surface.getWidth(), surface.getHeight());
        break;
    case 106:
        surface.realizeFromSource();
        info->result.assignBoolean(surface.isTransparent());
        break;
    default:
        break;
    }
}

// The methods that read only the size or give the pixels up leave a pending library bitmap as it is.
bool keepsPendingSource(int32_t method)
{
    // The class routine lets these through without pixels, so their code in runMethod must not use
    // pixels(). A method that starts to read pixels has to leave this list, or it would work on a
    // null buffer.
    return method == 22 || method == 23 || method == 100 || method == 102 || method == 104;
}

} // namespace

void bitmapDataClassRoutine(NativeCallInfo* info)
{
    {
        // The pin watches the calling movie while the arguments are converted. The block ends its
        // life before the method itself runs.
        CallingMoviePin pin(info);
        if (!convertArguments(info, pin))
            return;
    }
    ScriptObject* self = objectOf(info->thisAtom);
    if (!self)
        return;
    int32_t method = info->methodIndex;
    // Construction and the library load come before the surface check because their receiver, a
    // new object or the class, need not hold a surface.
    if (method == 0) {
        construct(info, self);
        return;
    }
    if (method == 40) {
        loadLibraryBitmap(info);
        return;
    }
    // The default for a bitmap method that returns early. It is set after the two cases above, so
    // a failed library load does not answer -1.
    setResult(info, kNoResult);
    BitmapDataSurface* surface = surfaceOf(self);
    // A library bitmap may still have only its pending source and no pixels, and it counts as
    // usable. A surface with neither ends the call with kNoResult.
    if (!surface || (!surface->pixels() && !surface->pendingSource()))
        return;
    if (!keepsPendingSource(method))
        surface->realizeFromSource();
    // Tested again because making the pixels from the source can fail, and the methods below use
    // the buffer without a check of their own.
    if (!surface->pixels() && !keepsPendingSource(method))
        return;
    runMethod(info, self, *surface);
}

} // namespace tapestry
