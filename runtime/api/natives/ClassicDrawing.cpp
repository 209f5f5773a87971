/*
 * Carries out the drawing calls that older-model scripts make on a clip, turning script arguments
 * into commands on the clip's DrawingCommandList. A call enters at clipDrawingClassRoutine:
 * convertArguments first reduces the arguments to plain values or snapshots (gradient arrays stay
 * objects), then the clip is resolved, and draw or a child-clip or grid helper does the work. The
 * helpers keep no state of their own; what lasts lives in the node and its list. The content
 * version decides between integer and fractional reading, the number of gradient entries and
 * whether the later line-style arguments count.
 */
#include "runtime/api/natives/ClassicDrawing.h"

#include "runtime/api/natives/ClassicMovieClip.h"
#include "runtime/api/natives/ClassicValueObjects.h"
#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NumberToString.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/movie/SObject.h"
#include "runtime/render/bitmaps/BitmapDataRef.h"
#include "runtime/render/raster/MATRIX.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/SRECT.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>
#include <numbers>

namespace tapestry {

namespace {

using List = DrawingCommandList;

// The values are the method indices a call arrives with, so they cannot be renumbered. The range
// test in clipDrawingClassRoutine also leans on their order: 1 to 11 need a drawing list. Index 10
// has no case in draw because making the list is all it does.
enum Method : int32_t {
    kCreateEmptyClip = 0,
    kBeginFill = 1,
    kBeginGradientFill = 2,
    kMoveTo = 3,
    kLineTo = 4,
    kCurveTo = 5,
    kLineStyle = 6,
    kEndFill = 7,
    kClear = 8,
    kLineGradientStyle = 9,
    kEnsureList = 10,
    kBeginBitmapFill = 11,
    kScale9GridRead = 12,
    kScale9GridWrite = 13,
};

constexpr double kTwipsPerPixel = 20;
// A gradient box's side in pixels to the scale of the gradient square (32768 twips across).
constexpr double kGradientScale = kTwipsPerPixel / 32768;
constexpr double kOpaquePercent = 100;
// Entries a gradient may use, by content version.
constexpr int32_t kStopsUpToVersion7 = 8;
// gradientStyle sizes its stop arrays by kMaxStops, so neither limit may exceed it.
constexpr int32_t kStopsFromVersion8 = GradientStops::kMaxStops;
// A focal ratio of -1 to 1 is stored as -255 to 255.
constexpr int32_t kFocalLimit = 255;
// The miter limit of mitered joints when none is given: 3 in 8.8.
constexpr int32_t kDefaultMiter = List::kDefaultMiter;

bool isUndefined(ScriptAtom value) { return value.unboxed().isUndefined(); }

// The comparison is exact, so "Linear" does not match "linear". The characters from
// scriptAtomToCString belong to the caller and must go back through sysFree.
bool textIs(ClassicPlayer& player, ScriptAtom value, const char* name)
{
    char* text = scriptAtomToCString(player, value);
    bool same = std::strcmp(text, name) == 0;
    tbgc::sysFree(text);
    return same;
}

// Scales before truncating, so parts of a pixel survive down to a twentieth: 10.57 gives 211, and
// -0.09 (-1.8 twips) gives -1.
int32_t twips(ClassicPlayer& player, ScriptAtom value)
{
    return truncateToInt32Saturating(scriptAtomToNumber(player, value) * kTwipsPerPixel);
}

// Content of version 8 and later reads numbers where older content reads integers.
bool newerArguments(ClassicPlayer& player) { return player.contentVersion() >= 8; }

// An alpha argument as the list takes it: percent in single precision, an integer before version 8.
float alphaPercent(ClassicPlayer& player, ScriptAtom value)
{
    // The integer conversion drops the fraction: 33.9 percent counts as 33 for older content.
    if (!newerArguments(player))
        return static_cast<float>(toInt32(player, value));
    return static_cast<float>(scriptAtomToNumber(player, value));
}

// ---- Arguments ----

bool gradientArgumentCount(ClassicPlayer& player, int32_t argc)
{
    // Older content passes exactly five arguments; newer content may add the spread, the
    // interpolation and the focal ratio. convertArguments and gradientStyle both ask here, so a
    // refused count is neither converted nor drawn.
    return newerArguments(player) ? argc >= 5 && argc <= 8 : argc == 5;
}

// The members a gradient matrix is read from, as numbers, and its "matrixType" as a string.
void snapshotGradientMatrix(ClassicPlayer& player, ScriptAtom* slot)
{
    static const char* const kNames[] = { "a", "b", "c", "d", "e", "g", "h", "r", "w", "x", "y", "tx", "ty" };
    // Kept because copyNamedNumbers replaces what the slot holds, while the type name still has to
    // be read from the source object.
    ScriptAtom source = slot->unboxed();
    copyNamedNumbers(player, slot, kNames, static_cast<int32_t>(std::size(kNames)));
    // A source that went during the copy leaves undefined behind.
    ScriptObject* copy = objectOf(slot->unboxed());
    ScriptObject* from = copy ? scriptAtomToObject(player, source) : nullptr;
    // The type is text, which the number copy does not carry. Without it on the snapshot,
    // gradientMatrix could not recognise the box form.
    MemberSlot* type = from ? from->findMemberByName("matrixType") : nullptr;
    if (!type)
        return;
    ScriptAtom typeValue = type->value;
    char* text = scriptAtomToCString(player, typeValue);
    SetMemberByName(copy, "matrixType", stringAtom(player, text), 0);
    tbgc::sysFree(text);
}

// Objects among the arguments become the numbers and strings the method reads (which may run
// script); geometry objects become snapshots of their members.
void convertArguments(NativeCallInfo* info)
{
    // For moves, lines, curves and gradients the counts tested below mirror those of the drawing
    // helpers, so a call that will be refused for its count converts nothing. Change the two
    // together.
    ClassicPlayer& player = *info->player;
    ScriptAtom* a = info->args;
    const int32_t n = info->argc;
    switch (info->methodIndex) {
    case kCreateEmptyClip:
        if (n >= 2) {
            toStringInPlace(player, &a[0]);
            toNumberInPlace(player, &a[1]);
        }
        break;
    case kBeginFill:
        for (int32_t i = 0; i < std::min(n, 2); ++i)
            toNumberInPlace(player, &a[i]);
        break;
    case kMoveTo:
    case kLineTo:
    case kCurveTo: {
        const int32_t needed = info->methodIndex == kCurveTo ? 4 : 2;
        // The count test sits in the loop condition: a curve with three arguments converts none of
        // them.
        for (int32_t i = 0; n >= needed && i < needed; ++i)
            toNumberInPlace(player, &a[i]);
        break;
    }
    case kLineStyle:
        for (int32_t i = 0; i < std::min(n, 3); ++i)
            toNumberInPlace(player, &a[i]);
        // Argument 3, the pixel hinting, is left alone because lineFlags reads it as a boolean.
        // Arguments 4 to 6 are names for scale, caps and joint, and 7 is the miter limit.
        if (newerArguments(player)) {
            for (int32_t i = 4; i < std::min(n, 7); ++i)
                toStringInPlace(player, &a[i]);
            if (n >= 8)
                toNumberInPlace(player, &a[7]);
        }
        break;
    case kBeginGradientFill:
    case kLineGradientStyle:
        if (n < 1 || isUndefined(a[0]) || !gradientArgumentCount(player, n))
            break;
        // The colour, alpha and ratio arrays (arguments 1 to 3) are not converted here;
        // gradientEntry reads their elements one at a time.
        toStringInPlace(player, &a[0]);
        if (isObjectValue(a[4]))
            snapshotGradientMatrix(player, &a[4]);
        for (int32_t i = 5; i < std::min(n, 7); ++i)
            toStringInPlace(player, &a[i]);
        if (n == 8)
            toNumberInPlace(player, &a[7]);
        break;
    case kBeginBitmapFill:
        if (n >= 1)
            clipReferenceOfPath(info, &a[0]);
        if (n >= 2)
            copyMatrixObject(player, &a[1]);
        break;
    case kScale9GridWrite:
        if (n == 1)
            copyRectObject(player, &a[0]);
        break;
    default:
        break;
    }
}

// ---- Fills and lines ----

void solidFill(NativeCallInfo* info, SObject* node, List* list)
{
    ClassicPlayer& player = *info->player;
    // A missing or undefined colour is not a refusal: a command still goes to the list, marked by
    // the last argument, which a fill with a colour leaves false.
    if (info->argc < 1 || isUndefined(info->args[0])) {
        list->beginFill(node, 0xFFFFFF, kOpaquePercent, true);
        return;
    }
    auto rgb = static_cast<uint32_t>(toInt32(player, info->args[0]));
    float alpha = info->argc >= 2 ? alphaPercent(player, info->args[1]) : static_cast<float>(kOpaquePercent);
    list->beginFill(node, rgb, alpha, false);
}

// An unknown name sets no bit, so it acts as if the argument had been left out. *miter is written
// only for a miter joint or when an eighth argument is present, so the caller has to initialise
// it.
uint16_t lineFlags(ClassicPlayer& player, const NativeCallInfo* info, int32_t* miter)
{
    const ScriptAtom* a = info->args;
    const int32_t n = info->argc;
    uint16_t flags = 0;
    if (n >= 4 && scriptAtomToBoolean(player, a[3]))
        flags |= List::kPixelHinting;
    if (n >= 5) {
        if (textIs(player, a[4], "vertical"))
            flags |= List::kScaleVertical;
        else if (textIs(player, a[4], "horizontal"))
            flags |= List::kScaleHorizontal;
        else if (textIs(player, a[4], "none"))
            flags |= List::kScaleNone;
    }
    if (n >= 6) {
        if (textIs(player, a[5], "none"))
            flags |= List::kCapsNone;
        else if (textIs(player, a[5], "square"))
            flags |= List::kCapsSquare;
    }
    if (n >= 7) {
        if (textIs(player, a[6], "bevel")) {
            flags |= List::kJoinBevel;
        } else if (textIs(player, a[6], "miter")) {
            flags |= List::kJoinMiter;
            *miter = kDefaultMiter;
        }
    }
    // Fixed point 8.8: a limit of 2.5 becomes 640. Coming last, it replaces the default that a
    // miter joint has just set, and it is stored for the other joints too.
    if (n >= 8)
        *miter = truncateToInt32Saturating(scriptAtomToNumber(player, a[7]) * 256);
    return flags;
}

// The width is passed in whole pixels, not twips, and truncated: 2.9 becomes 2. A missing or
// undefined width sends 1 with noLine set, yet colour, alpha and flags are still read and passed.
// Before version 8 flags and miter are 0, whatever further arguments the call has.
void lineStyle(NativeCallInfo* info, SObject* node, List* list)
{
    ClassicPlayer& player = *info->player;
    const ScriptAtom* a = info->args;
    const int32_t n = info->argc;
    bool noLine = n < 1 || isUndefined(a[0]);
    int32_t pixels = noLine ? 1 : truncateToInt32Saturating(scriptAtomToNumber(player, a[0]));
    auto rgb = n >= 2 ? static_cast<uint32_t>(toInt32(player, a[1])) : 0u;
    float alpha = n >= 3 ? alphaPercent(player, a[2]) : static_cast<float>(kOpaquePercent);
    int32_t miter = 0;
    uint16_t flags = newerArguments(player) ? lineFlags(player, info, &miter) : 0;
    list->lineStyle(node, pixels, rgb, alpha, noLine, flags, miter);
}

// ---- Gradients ----

// Entry i of an array argument: before version 8 a number truncated (anything else 0), from version
// 8 the strict number (objects other than Number wrappers 0, with the console line).
double gradientEntry(ClassicPlayer& player, ScriptObject* array, int32_t i)
{
    // A hole in the array reads as undefined and goes through the same conversion; it does not
    // shorten the gradient.
    MemberSlot* slot = array->findMember(player.classic().indexName(i));
    ScriptAtom element = slot ? slot->value : ScriptAtom();
    if (newerArguments(player))
        return numberParameter(player, element);
    return isNumberValue(element) ? toInt32(player, element) : 0;
}

// Newer entries can be fractional, NaN or beyond int32, where a direct cast would be undefined, so
// they wrap modulo 2^32: 4294967295 becomes -1, whose bits are 0xFFFFFFFF. Older entries come out
// of toInt32 and fit already.
int32_t gradientInteger(ClassicPlayer& player, double value)
{
    return newerArguments(player) ? static_cast<int32_t>(toUint32(value)) : static_cast<int32_t>(value);
}

// The first form of the object that fits: a geometry matrix, a box or a 3 x 3 matrix. False when
// none does.
bool gradientMatrix(ClassicPlayer& player, ScriptObject* object, MATRIX* out)
{
    auto has = [object](std::initializer_list<const char*> names) {
        return std::all_of(names.begin(), names.end(),
            [object](const char* name) { return object->findMemberByName(name) != nullptr; });
    };
    // Use it only for names that has() has found, since the lookup is dereferenced directly.
    auto value = [&player, object](const char* name) {
        ScriptAtom member = object->findMemberByName(name)->value;
        return scriptAtomToNumber(player, member);
    };
    *out = newMatrixIdentity(player);
    // Tested first, so an object with these six members counts as a geometry matrix even when it
    // also has a matrixType. Here a to d are taken unscaled; only the translation goes from pixels
    // to twips.
    if (has({ "a", "b", "c", "d", "tx", "ty" })) {
        out->setFromDoubles(value("a"), value("b"), value("c"), value("d"),
            truncateToInt32Saturating(value("tx") * kTwipsPerPixel),
            truncateToInt32Saturating(value("ty") * kTwipsPerPixel));
        return true;
    }
    // Once a type is present only the box form is possible: another type name or a missing box
    // member refuses the gradient without trying the 3 x 3 form.
    if (MemberSlot* type = object->findMemberByName("matrixType")) {
        if (!textIs(player, type->value, "box") || !has({ "x", "y", "w", "h", "r" }))
            return false;
        double w = value("w");
        double h = value("h");
        // The angle arrives in radians, while both rotation setters are handed degrees, the fixed
        // one in 16.16: pi / 2 becomes 90, or 5898240.
        double degrees = value("r") * 180 / std::numbers::pi;
        MATRIX rotation;
        MATRIX scale;
        // Both factors are built in the number form that the player's identity matrix has. In
        // fixed form a side of 200 pixels gives 200 * 20 / 32768 * 65536 = 8000, a scale of about
        // 0.122 that brings the 32768-twip square to 4000 twips.
        if (out->isFloatForm()) {
            rotation.setRotationFloat(degrees);
            scale.setScaleFloat(static_cast<float>(w * kGradientScale), static_cast<float>(h * kGradientScale));
        } else {
            rotation.setRotationFixed(truncateToInt32Saturating(degrees * 65536));
            scale.setScaleFixed(truncateToInt32Saturating(w * kGradientScale * 65536),
                truncateToInt32Saturating(h * kGradientScale * 65536));
        }
        MATRIX::concat(rotation, scale, *out);
        // Set after concat, whose destination is out. The translation is the middle of the box,
        // not its corner: x 10 with w 200 gives (10 + 100) * 20 = 2200 twips.
        out->tx = truncateToInt32Saturating((value("x") + w * 0.5) * kTwipsPerPixel);
        out->ty = truncateToInt32Saturating((value("y") + h * 0.5) * kTwipsPerPixel);
        return true;
    }
    if (!has({ "a", "b", "d", "e", "g", "h" }))
        return false;
    // In this form g and h hold the translation, and a, b, d and e are multiplied by the gradient
    // scale, which the geometry form does without.
    out->setFromDoubles(value("a") * kGradientScale, value("b") * kGradientScale, value("d") * kGradientScale,
        value("e") * kGradientScale, truncateToInt32Saturating(value("g") * kTwipsPerPixel),
        truncateToInt32Saturating(value("h") * kTwipsPerPixel));
    return true;
}

// The focal ratio counts only for a radial gradient with all eight arguments. 0.5 becomes 127 and
// 3 is clamped to 255; a negative value is masked in its two's complement form. The clamp comes
// before the mask so that a large ratio cannot wrap into an unrelated one.
int32_t gradientFlags(ClassicPlayer& player, const NativeCallInfo* info, bool radial)
{
    const ScriptAtom* a = info->args;
    int32_t flags = 0;
    if (info->argc >= 6) {
        if (textIs(player, a[5], "reflect"))
            flags |= List::kSpreadReflect;
        else if (textIs(player, a[5], "repeat"))
            flags |= List::kSpreadRepeat;
    }
    if (info->argc >= 7 && textIs(player, a[6], "linearRGB"))
        flags |= List::kLinearRgb;
    if (radial && info->argc == 8) {
        int32_t focal = truncateToInt32Saturating(scriptAtomToNumber(player, a[7]) * kFocalLimit);
        flags |= std::clamp(focal, -kFocalLimit, kFocalLimit) & List::kFocalMask;
    }
    return flags;
}

// Appends nothing until the count, the type name, the four objects, the three equal lengths and
// the matrix have all been accepted. A missing or undefined type is a case of its own: it does
// append a command.
void gradientStyle(NativeCallInfo* info, SObject* node, List* list, bool isLine)
{
    ClassicPlayer& player = *info->player;
    const ScriptAtom* a = info->args;
    if (info->argc < 1 || isUndefined(a[0])) {
        // The list receives a count of 0 here, along with pointers to single placeholder entries.
        MATRIX none {};
        uint32_t colour = 0;
        double alpha = 0;
        int32_t ratio = 0;
        list->beginGradient(node, false, 0, &colour, &alpha, &ratio, &none, true, 0, isLine);
        return;
    }
    if (!gradientArgumentCount(player, info->argc))
        return;
    bool linear = textIs(player, a[0], "linear");
    bool radial = !linear && textIs(player, a[0], "radial");
    int32_t flags = gradientFlags(player, info, radial);
    if (!linear && !radial)
        return;
    ScriptObject* colours = objectOf(a[1].unboxed());
    ScriptObject* alphas = objectOf(a[2].unboxed());
    ScriptObject* ratios = objectOf(a[3].unboxed());
    ScriptObject* matrixObject = objectOf(a[4].unboxed());
    if (!colours || !alphas || !ratios || !matrixObject)
        return;
    int32_t length = colours->getLength();
    // The lengths are compared before the cut to the limit: 20 colours with 16 ratios are refused,
    // while three arrays of 20 use their first 16 entries from version 8 and their first 8 before
    // it.
    if (length < 0 || alphas->getLength() != length || ratios->getLength() != length)
        return;
    int32_t count = std::min(length, newerArguments(player) ? kStopsFromVersion8 : kStopsUpToVersion7);
    uint32_t stopColours[GradientStops::kMaxStops];
    // Percent in single precision, as the list's records keep alphas.
    double stopAlphas[GradientStops::kMaxStops];
    int32_t stopRatios[GradientStops::kMaxStops];
    for (int32_t i = 0; i < count; ++i) {
        stopColours[i] = static_cast<uint32_t>(gradientInteger(player, gradientEntry(player, colours, i)));
        stopAlphas[i] = static_cast<float>(gradientEntry(player, alphas, i));
        stopRatios[i] = gradientInteger(player, gradientEntry(player, ratios, i));
    }
    MATRIX matrix;
    if (!gradientMatrix(player, matrixObject, &matrix))
        return;
    list->beginGradient(node, linear, count, stopColours, stopAlphas, stopRatios, &matrix, false, flags, isLine);
}

// ---- Bitmaps ----

// The bitmap's pixels to twips: the matrix argument with a to d times 20 and its translation in
// twips, or a plain scale of 20 when it is missing or lacks a member.
MATRIX bitmapMatrix(ClassicPlayer& player, const NativeCallInfo* info)
{
    MATRIX matrix = newMatrixIdentity(player);
    ScriptObject* object = info->argc >= 2 ? objectOf(info->args[1].unboxed()) : nullptr;
    double v[6];
    static const char* const kNames[] = { "a", "b", "c", "d", "tx", "ty" };
    // One missing member drops the whole matrix: object becomes null, which ends the loop and
    // selects the plain scale below, so a partly filled v is not read.
    for (int32_t i = 0; object && i < 6; ++i) {
        MemberSlot* slot = object->findMemberByName(kNames[i]);
        if (!slot)
            object = nullptr;
        else
            v[i] = scriptAtomToNumber(player, slot->value);
    }
    if (!object) {
        matrix.setFromDoubles(kTwipsPerPixel, 0, 0, kTwipsPerPixel, 0, 0);
        return matrix;
    }
    matrix.setFromDoubles(v[0] * kTwipsPerPixel, v[1] * kTwipsPerPixel, v[2] * kTwipsPerPixel, v[3] * kTwipsPerPixel,
        truncateToInt32Saturating(v[4] * kTwipsPerPixel), truncateToInt32Saturating(v[5] * kTwipsPerPixel));
    return matrix;
}

// The third argument is inverted into clip, so leaving it out means no clipping; smoothing has to
// be asked for. Nothing is appended when the first argument yields no surface or the reference
// cannot be allocated.
void bitmapFill(NativeCallInfo* info, SObject* node, List* list)
{
    ClassicPlayer& player = *info->player;
    BitmapDataSurface* surface = info->argc >= 1 ? bitmapSurfaceOfAtom(info, info->args[0], false) : nullptr;
    if (!surface)
        return;
    MATRIX matrix = bitmapMatrix(player, info);
    bool clip = info->argc >= 3 && !scriptAtomToBoolean(player, info->args[2]);
    bool smooth = info->argc >= 4 && scriptAtomToBoolean(player, info->args[3]);
    auto* reference = new (std::nothrow) BitmapDataRef(surface, node, nullptr);
    if (!reference)
        return;
    list->beginBitmap(node, reference, &matrix, clip, smooth, false);
}

// ---- Scale-9 grid ----

void scale9GridRead(NativeCallInfo* info, const SObject* node)
{
    const SRECT& grid = node->scale9Grid();
    // With an empty grid the result is left as it was; the script does not get a rectangle of size
    // 0.
    if (grid.isEmpty())
        return;
    makeRectangleObject(
        info, grid.xmin / 20, grid.ymin / 20, (grid.xmax - grid.xmin) / 20, (grid.ymax - grid.ymin) / 20);
}

// Expects the list to exist already. Moves, lines and curves with too few arguments append
// nothing, and surplus arguments are ignored.
void draw(NativeCallInfo* info, SObject* node, List* list)
{
    ClassicPlayer& player = *info->player;
    const ScriptAtom* a = info->args;
    const int32_t n = info->argc;
    switch (info->methodIndex) {
    case kBeginFill:
        solidFill(info, node, list);
        break;
    case kBeginGradientFill:
    case kLineGradientStyle:
        gradientStyle(info, node, list, info->methodIndex == kLineGradientStyle);
        break;
    case kMoveTo:
        if (n >= 2)
            list->moveTo(node, twips(player, a[0]), twips(player, a[1]));
        break;
    case kLineTo:
        if (n >= 2)
            list->lineTo(node, twips(player, a[0]), twips(player, a[1]));
        break;
    case kCurveTo:
        if (n >= 4)
            list->curveTo(node, twips(player, a[0]), twips(player, a[1]), twips(player, a[2]), twips(player, a[3]));
        break;
    case kLineStyle:
        lineStyle(info, node, list);
        break;
    case kEndFill:
        list->endFill(node);
        break;
    case kClear:
        list->clear(node);
        break;
    case kBeginBitmapFill:
        bitmapFill(info, node, list);
        break;
    default:
        break;
    }
}

} // namespace

// Converting arguments may run script, so the clip is obtained through clipAfterConversions, and
// the call ends when there is none. The child-clip and grid methods are handled before
// List::ensure because they draw nothing and should not give the clip a list.
void clipDrawingClassRoutine(NativeCallInfo* info)
{
    SObject* clip = clipAfterConversions(info, &convertArguments);
    if (!clip)
        return;
    const int32_t method = info->methodIndex;
    if (method == kCreateEmptyClip) {
        createChildClip(info, false, clip);
        return;
    }
    if (method == kScale9GridRead) {
        scale9GridRead(info, clip);
        return;
    }
    if (method == kScale9GridWrite) {
        setScale9GridFromArgs(clip, info);
        return;
    }
    // Unknown indices leave here, before ensure, so they do not make a list either.
    if (method < kBeginFill || method > kBeginBitmapFill)
        return;
    if (List* list = List::ensure(clip))
        draw(info, clip, list);
}

} // namespace tapestry
