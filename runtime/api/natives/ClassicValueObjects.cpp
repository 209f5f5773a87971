/*
 * Carries geometry, colour, filter and bitmap values between native structures and the older
 * model's script objects. Outgoing values take two routes: geometry goes through
 * constructThroughClass, which runs the script-side class and leaves the object in the call
 * record's result, while filters and bitmaps get a bare object whose kind, native data, release
 * callback and prototype are set by hand. The kind is the contract between the two directions,
 * because the readers cast an object's native data according to it. Converting arguments may run
 * script, and CallingMoviePin lets a native notice that its calling movie went away meanwhile.
 */
#include "runtime/api/natives/ClassicValueObjects.h"

#include "runtime/api/natives/ClassicGeometry.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/classic/TargetPaths.h"
#include "runtime/classic/Variables.h"
#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/ScriptThread.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/render/bitmaps/BitmapDataRef.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/BitmapFilter.h"
#include "runtime/render/raster/ColorTransform.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/SPOINT.h"
#include "runtime/render/raster/SRECT.h"

#include <cstring>

namespace tapestry {

namespace {

// The position in this table is the blend-mode code, so reordering or inserting a name changes
// what both lookup directions answer. The entry count must agree with kNamedBlendModes, which
// bounds each access.
const char* const kBlendModeNames[] = { "opaque", "normal", "layer", "multiply", "screen", "lighten", "darken",
    "difference", "add", "subtract", "invert", "alpha", "erase", "overlay", "hardlight" };
constexpr int32_t kNamedBlendModes = 15;
// Marks objects whose native data is a BitmapDataSurface; bitmapSurfaceOfAtom casts on the
// strength of this number alone.
constexpr uint8_t kBitmapDataKind = 27;

// The object kind of a filter's script objects, 0 for a filter this model has no class for.
uint8_t filterKind(const BitmapFilter& filter)
{
    // Each nonzero result has to lie within kFirstFilterKind to kLastFilterKind, or nativeFilterOf
    // would refuse the object that filterScriptObject made.
    switch (filter.typeId()) {
    case BitmapFilter::kDropShadow:
        return 28;
    case BitmapFilter::kBlur:
        return 29;
    case BitmapFilter::kGlow:
        return 30;
    case BitmapFilter::kBevel:
        return 31;
    case BitmapFilter::kGradientGlow:
        return 32;
    case BitmapFilter::kGradientBevel:
        return 33;
    case BitmapFilter::kConvolution:
        return 34;
    case BitmapFilter::kColorMatrix:
        return 35;
    case BitmapFilter::kDisplacementMap:
        return 36;
    default:
        return 0;
    }
}

// An own member holding an object, or null.
ScriptObject* objectMember(ClassicPlayer& player, ScriptObject* object, const char* name)
{
    // A null object is accepted and gives null, so lookups can be nested: if "lumen" is missing,
    // the outer lookup of "filters" simply yields null too.
    MemberSlot* slot = object ? object->findMember(player.classic().intern(name)) : nullptr;
    return slot ? objectOf(slot->value.unboxed()) : nullptr;
}

bool isString(ScriptAtom value) { return value.kind() == ScriptAtom::kString || value.kind() == ScriptAtom::kKind5; }

void* clipOfPath(NativeCallInfo* info, ScriptAtom value)
{
    ClassicPlayer& player = *info->player;
    // The converted text is a separate allocation owned here, so it is freed once the path has
    // been resolved.
    char* text = scriptAtomToCString(player, value);
    void* timeline = info->movie ? info->movie->getDisplayObject() : nullptr;
    void* clip = resolveTargetPathChecked(player, timeline, text);
    tbgc::sysFree(text);
    return clip;
}

// Constructs the class the dotted variable names, with the arguments, into the record's result.
void constructThroughClass(NativeCallInfo* info, const char* classPath, const double* args, int32_t argc)
{
    ClassicPlayer& player = *info->player;
    ClassicState& state = player.classic();
    void* timeline = info->movie ? info->movie->getDisplayObject() : nullptr;
    ScriptAtom classValue;
    if (!getVariable(player, timeline, state.intern(classPath), &classValue, nullptr, 0))
        return;
    ScriptObject* constructor = objectOf(classValue.unboxed());
    if (!constructor)
        return;
    // Arguments are pushed last to first, so args[0] ends on top of the stack: for a rectangle,
    // height goes in first and x last. The pushes come after both early returns, which therefore
    // leave nothing behind on the stack.
    for (int32_t i = argc - 1; i >= 0; --i)
        pushNumber(player, args[i]);
    // No function and no name: the class object itself is called, on a new object.
    callFunctionAndRunActions(player, constructor, info->movie, nullptr, argc, true, nullptr);
    // Popping the constructed object also takes the call's one result off the stack again.
    info->result.assign(state.stack.pop());
}

template <class Number>
void makeArrayOfNumbers(ScriptAtom* out, ClassicPlayer& player, const Number* values, int32_t count)
{
    // The array is made before any element is read, so a count of 0 still yields an empty array
    // rather than undefined.
    out->setNewArray(player);
    ScriptObject* array = objectOf(*out);
    if (!array)
        return;
    for (int32_t i = 0; i < count; ++i) {
        ScriptAtom element;
        element.setNumber(player, values[i]);
        array->appendElement(element, 0);
    }
}

} // namespace

ClassicFilterData::ClassicFilterData(std::unique_ptr<BitmapFilter> filter)
    : m_filter(std::move(filter))
{
}

// Defined here rather than in the header because destroying the unique_ptr needs the complete
// BitmapFilter type, which the header only declares.
ClassicFilterData::~ClassicFilterData() = default;

void filterScriptObject(const BitmapFilter& filter, ClassicPlayer& player, ScriptAtom* out)
{
    ClassicState& state = player.classic();
    // What remains after the prefix is used as the member name under lumen.filters; without a
    // match the constructor stays null and the result is a plain object.
    const char* className = matchPrefixNoCase(filter.className(), "lumen.filters.");
    ScriptObject* constructor = nullptr;
    if (className) {
        ScriptObject* filters
            = objectMember(player, objectMember(player, getGlobalObject(player, true), "lumen"), "filters");
        constructor = objectMember(player, filters, className);
    }
    MemberSlot* prototype = constructor ? constructor->findMember(state.name.prototype) : nullptr;
    // Created before the checks below, so the caller receives an object even when the class, its
    // prototype or the kind is missing. wrapBitmapData does the opposite and leaves undefined.
    out->setNewObject(player);
    ScriptObject* object = objectOf(*out);
    uint8_t kind = filterKind(filter);
    if (!object || !prototype || !kind)
        return;
    object->setKind(kind);
    // The script object owns a clone, so changing its filter does not alter the one passed in, and
    // the passed one may be destroyed first.
    object->setNativeData(new ClassicFilterData(filter.clone()));
    object->setNativeDataRelease(&releaseNativeFilter);
    SetMember(object, state.name.constructor, objectAtom(constructor), kDontEnum | kDontDelete);
    object->setProto(prototype->value, 0);
}

BitmapFilter* nativeFilterOf(const ScriptObject* object)
{
    // The kind test must precede the cast, since native data of other kinds has other types; kind
    // 27, just below the range, holds a bitmap surface.
    if (!object || object->kind() < kFirstFilterKind || object->kind() > kLastFilterKind)
        return nullptr;
    auto* data = dynamic_cast<ClassicFilterData*>(static_cast<NativeFilterData*>(object->auxData().nativeData));
    return data ? data->filter() : nullptr;
}

CallingMoviePin::CallingMoviePin(const NativeCallInfo* info)
{
    ScriptObject* caller = info->movie;
    auto* node = caller ? static_cast<SObject*>(caller->getDisplayObject()) : nullptr;
    // The count taken here keeps the handle alive, not the movie. The handle outlives the movie
    // and its movie pointer turns null, which is what movieGone tests.
    m_handle = node && node->movie() ? node->movie()->handle() : nullptr;
    if (m_handle)
        ++m_handle->refCount;
}

CallingMoviePin::~CallingMoviePin()
{
    if (m_handle)
        m_handle->release();
}

bool CallingMoviePin::movieGone() const { return m_handle && !m_handle->movie; }

SObject* currentContextRoot(ClassicPlayer& player)
{
    SecurityContext* current = player.currentSecurityContext();
    ScriptPlayer* movie = current ? current->getScriptPlayer() : nullptr;
    return movie ? movie->rootObject() : nullptr;
}

void toStringInPlace(ClassicPlayer& player, ScriptAtom* slot)
{
    if (!isObjectValue(*slot))
        return;
    ScriptAtom text;
    // The string is completed in a local atom first, because the conversion still reads the slot
    // that is then overwritten.
    text.setStringRep(scriptAtomToStringObject(player, *slot));
    slot->assign(text);
}

void toNumberInPlace(ClassicPlayer& player, ScriptAtom* slot)
{
    if (isObjectValue(*slot))
        slot->assignNumber(player, scriptAtomToNumber(player, *slot));
}

const char* blendModeName(int32_t code)
{
    return code >= 0 && code < kNamedBlendModes ? kBlendModeNames[code] : nullptr;
}

bool blendModeFromAtom(ClassicPlayer& player, ScriptAtom value, int32_t* code)
{
    value = value.unboxed();
    switch (value.kind()) {
    case ScriptAtom::kUndefined:
    case ScriptAtom::kNull:
        *code = 1;
        return true;
    case ScriptAtom::kInteger:
    case ScriptAtom::kNumber: {
        // Only the low byte counts: 257 becomes 1 and is accepted, while 256 becomes 0 and -1
        // becomes 255, both refused.
        uint32_t low = static_cast<uint32_t>(toInt32(player, value)) & 0xff;
        // The subtraction is unsigned, so 0 wraps to a huge value and one comparison rejects both
        // 0 and anything above 15. Code 0 can thus be reached by the string "opaque" but not by a
        // number, and 15 is accepted although it has no name.
        if (low - 1 >= 15)
            return false;
        *code = static_cast<int32_t>(low);
        return true;
    }
    case ScriptAtom::kString:
    case ScriptAtom::kKind5: {
        char* text = scriptAtomToCString(player, value);
        bool found = false;
        for (int32_t i = 0; i < kNamedBlendModes && !found; ++i) {
            if (std::strcmp(text, kBlendModeNames[i]) == 0) {
                *code = i;
                found = true;
            }
        }
        tbgc::sysFree(text);
        return found;
    }
    default:
        return false;
    }
}

void* displayObjectOfAtom(NativeCallInfo* info, ScriptAtom value)
{
    value = value.unboxed();
    if (value.kind() == ScriptAtom::kMovieClip)
        return value.toScriptThread();
    return isString(value) ? clipOfPath(info, value) : nullptr;
}

void clipReferenceOfPath(NativeCallInfo* info, ScriptAtom* slot)
{
    if (!isString(slot->unboxed()))
        return;
    // The clip is looked up before the slot is reset, because the path text is read from that
    // slot.
    void* clip = clipOfPath(info, slot->unboxed());
    slot->reset();
    if (clip)
        slot->setMovieClip(clip, *info->player);
    else
        slot->assignNull();
}

BitmapDataSurface* bitmapSurfaceOfAtom(NativeCallInfo* info, ScriptAtom value, bool realize)
{
    value = value.unboxed();
    BitmapDataSurface* surface = nullptr;
    // An object of another kind ends with null here; the clip lookup is tried just for values that
    // objectOf finds no object in.
    if (ScriptObject* object = objectOf(value)) {
        if (object->kind() == kBitmapDataKind)
            surface = static_cast<BitmapDataSurface*>(object->auxData().nativeData);
    } else if (auto* node = static_cast<SObject*>(displayObjectOfAtom(info, value))) {
        SCharacter* character = node->character();
        if (character && character->type == SCharacter::kGeneratedBitmap && character->bitmapDataRef())
            surface = character->bitmapDataRef()->surface();
    }
    // Realizing happens last, so it covers surfaces found by either route.
    if (surface && realize)
        surface->realizeFromSource();
    return surface;
}

int32_t readBitmapOperationArgs(NativeCallInfo* info, BitmapDataSurface** surface, SRECT* rect, SPOINT* point)
{
    ClassicPlayer& player = *info->player;
    *surface = info->argc >= 1 ? bitmapSurfaceOfAtom(info, info->args[0], true) : nullptr;
    // Checks run in argument order and the first failure decides the code: a call without
    // arguments gives -2, and a good bitmap alone gives -4. On failure rect and point are not
    // written, though the surface pointer may already be set.
    if (!*surface)
        return -2;
    if (!(*surface)->hasImage())
        return -3;
    ScriptRect read;
    if (info->argc < 2 || !objectToRect(player, info->args[1], &read))
        return -4;
    rect->xmin = read.xmin;
    rect->ymin = read.ymin;
    rect->xmax = read.xmax;
    rect->ymax = read.ymax;
    int32_t x = 0;
    int32_t y = 0;
    // Both coordinates are cleared together, whatever a failed read left in them, so a half-read
    // point is never used.
    if (info->argc < 3 || !objectToPoint(player, info->args[2], &x, &y))
        x = y = 0;
    point->x = x;
    point->y = y;
    return 0;
}

void makeRectangleObject(NativeCallInfo* info, int32_t x, int32_t y, int32_t width, int32_t height)
{
    const double args[] = { double(x), double(y), double(width), double(height) };
    constructThroughClass(info, "lumen.geom.Rectangle", args, 4);
}

void makeMatrixObject(NativeCallInfo* info, const MATRIX& matrix)
{
    // The order is the one the Matrix class receives its arguments in. A translation of 30 twips
    // is passed as 1.5 pixels, so fractions survive.
    const double args[]
        = { matrix.getA(), matrix.getB(), matrix.getC(), matrix.getD(), matrix.tx / 20.0, matrix.ty / 20.0 };
    constructThroughClass(info, "lumen.geom.Matrix", args, 6);
}

void makeColorTransformObject(NativeCallInfo* info, const ColorTransform& transform)
{
    // A native multiplier of 256 is passed as 1.0 and 128 as 0.5, while offsets go through
    // unscaled. The four multipliers come first and then the four offsets, alpha last in each
    // group; interleaving them would assign them to the wrong channels.
    const double args[] = { transform.redMultiplier / 256.0, transform.greenMultiplier / 256.0,
        transform.blueMultiplier / 256.0, transform.alphaMultiplier / 256.0, double(transform.redOffset),
        double(transform.greenOffset), double(transform.blueOffset), double(transform.alphaOffset) };
    constructThroughClass(info, "lumen.geom.ColorTransform", args, 8);
}

void makePointObject(NativeCallInfo* info, int32_t x, int32_t y)
{
    const double args[] = { double(x), double(y) };
    constructThroughClass(info, "lumen.geom.Point", args, 2);
}

void wrapBitmapData(ScriptAtom* out, NativeCallInfo* info, BitmapDataSurface* surface)
{
    ClassicPlayer& player = *info->player;
    ClassicState& state = player.classic();
    *out = ScriptAtom();
    ScriptObject* step = getGlobalObject(player, true);
    for (const char* name : { "lumen", "display", "BitmapData" })
        step = objectMember(player, step, name);
    // The prototype is checked before anything is created or attached, so on this return the
    // surface is untouched and still the caller's concern.
    MemberSlot* prototype = step ? step->findMember(state.name.prototype) : nullptr;
    if (!prototype)
        return;
    ScriptAtom made;
    made.setNewObject(player);
    ScriptObject* object = objectOf(made);
    if (!object)
        return;
    object->setKind(kBitmapDataKind);
    // No reference is added here, yet the release callback drops one: the object takes over a
    // reference the caller already holds.
    object->setNativeData(surface);
    object->setNativeDataRelease(&releaseBitmapDataSurface);
    SetMember(object, state.name.constructor, objectAtom(step), kDontEnum | kDontDelete);
    object->setProto(prototype->value, 0);
    *out = made;
}

void releaseBitmapDataSurface(ScriptObject*, void* nativeData)
{
    auto* surface = static_cast<BitmapDataSurface*>(nativeData);
    if (!surface)
        return;
    // Detaching comes before the release, since dropping the last reference may destroy the
    // surface.
    surface->setAttached(false);
    surface->release(nullptr);
}

bool matrixObjectToNative(ClassicPlayer& player, ScriptAtom value, MATRIX* out)
{
    // Read into a local first, so a refused value leaves the caller's matrix as it was.
    MATRIX read;
    if (!objectToMatrix(player, value, &read))
        return false;
    // Setting the identity picks the float or fixed form the player works with; the coefficients
    // are written afterwards so that they land in that form.
    if (player.usesFloatMatrices())
        out->setFloatIdentity();
    else
        out->setFixedIdentity();
    out->setFromDoubles(read.getA(), read.getB(), read.getC(), read.getD(), read.tx, read.ty);
    return true;
}

void makeNumberArray(ScriptAtom* out, ClassicPlayer& player, const float* values, int32_t count)
{
    makeArrayOfNumbers(out, player, values, count);
}

void makeNumberArray(ScriptAtom* out, ClassicPlayer& player, const double* values, int32_t count)
{
    makeArrayOfNumbers(out, player, values, count);
}

void readNumberArray(ClassicPlayer& player, ScriptAtom value, float* out, int32_t count)
{
    // For a value that is no object the output keeps its contents, so a caller needing defaults
    // must fill it beforehand.
    ScriptObject* array = objectOf(value.unboxed());
    if (!array)
        return;
    // The length is taken once, before element conversions that may run script. With elements 5
    // and undefined and a count of 4, the output is 5, 0, 0, 0; elements past count are ignored.
    int32_t length = array->getLength();
    for (int32_t i = 0; i < count; ++i) {
        MemberSlot* slot = i < length ? array->findMember(player.classic().indexName(i)) : nullptr;
        bool missing = !slot || slot->value.isUndefined();
        out[i] = missing ? 0.0f : static_cast<float>(scriptAtomToNumber(player, slot->value));
    }
}

void pushNumber(ClassicPlayer& player, double value)
{
    ScriptAtom atom;
    atom.setNumber(player, value);
    player.classic().stack.push(atom);
}

void releaseNothing(ScriptObject*, void*) { }

} // namespace tapestry
