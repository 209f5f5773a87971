// qxUtils: rounding of numbers and geometry values, the matrix comparison, the bitmap size limits,
// the pointer position, the flat colour fill, icons by class name and the two pixel collision
// tests. The platform's geometry and bitmap classes are reached late-bound by their public names.

#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/ColorTransform.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Transform.h"
#include "generated/api/ApiLibrary/Slots/Matrix.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "generated/builtin/BuiltinLibrary/Ids/Object.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/wgIFill.h"
#include "generated/courseplayer/triggers/qxUtils.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::kit;
using tapestry::triggers::trace;
namespace P = mvmplus::api::Member;
namespace PT = mvmplus::api::Type;
using PointSlots = mvmplus::api::PointInstanceSlots;
using RectangleSlots = mvmplus::api::RectangleInstanceSlots;
using MatrixSlots = mvmplus::api::MatrixInstanceSlots;

namespace {

// A pixel that is full in red and in green at once, which in the combined bitmap marks a spot that
// both pictures cover. Blue stays at 0 there and takes no part.
constexpr double kHitKey = 0xFFFF00;
// Exclusive, as validSize compares with a plain less-than: a side of 8190 passes, a side of 8191
// does not.
constexpr double kMaxDim = 8191;
// Compared with width times height, also exclusive: 4095 by 4096 is 16773120 and passes, 4096 by
// 4096 is 16777216 and does not, though each side alone would.
constexpr double kMaxPixels = 16777215;
// The channel numbers that copyChannel takes, one bit for each channel.
constexpr int32_t kAlphaChannel = 8;
constexpr int32_t kGreenChannel = 2;
constexpr int32_t kRedChannel = 1;

// 10 to the power of the digits as a 32-bit factor; more than 9 digits would overflow it, so 9 is
// the most a rounding uses.
double roundValue(double value, int32_t digits)
{
    // With 2 digits the factor becomes 100, so 3.14159 gives floor(314.159 + 0.5) / 100 = 3.14.
    // With 0 or negative digits the loop does not run and the result is a whole number: -2.5 gives
    // floor(-2.0) = -2.
    int32_t factor = 1;
    for (int32_t i = 0; i < std::min(digits, 9); ++i)
        factor *= 10;
    // The nearest integer, a half going up (towards positive infinity).
    return std::floor(value * factor + 0.5) / factor;
}

Atom newPoint(MethodEnv* env, Atom x, Atom y) { return construct(env, PT::Point, x, y); }
Atom newBitmap(MethodEnv* env, int32_t width, int32_t height, bool transparent, double fill)
{
    return construct(env, PT::BitmapData, Ai(env, width), Ai(env, height), A(transparent), num(env, fill));
}
// ColorTransform takes four multipliers and then four offsets. With every multiplier at 0 the
// source's own colours drop out and the offsets alone give the result, so whatever is drawn
// through it comes out in one flat colour.
Atom keyTransform(MethodEnv* env, double red, double green, double blue, double alpha)
{
    return construct(env, PT::ColorTransform, num(env, 0), num(env, 0), num(env, 0), num(env, 0), num(env, red),
        num(env, green), num(env, blue), num(env, alpha));
}

// A number field of a geometry value (a point, a rectangle, a matrix, or an object made alike).
template <class S> double numberField(MethodEnv* env, Atom object, double S::*field, const char* name)
{
    return toNumber(fieldOf(env, object, field, name));
}
template <class S> Atom roundedField(MethodEnv* env, Atom object, double S::*field, const char* name, int32_t digits)
{
    return num(env, roundValue(numberField(env, object, field, name), digits));
}

// A rectangle the platform made (bounds, their overlap and copies).
RectangleSlots* rectangle(MethodEnv* env, Atom rect) { return slotsOf<RectangleSlots>(env, rect); }

// A point of the two values of an object that has both as its own (or declared) properties: a
// display object's, or those of a record made alike.
template <class Property>
Atom roundedPair(MethodEnv* env, Atom object, const Property& first, const Property& second, int32_t digits)
{
    if (isNothing(object))
        return nullObjectAtom;
    // Both properties must be there; if either is missing the answer is null and not a point with
    // one made-up coordinate.
    if (!atomToBoolean(call(env, mvmplus::builtin::Member::Object_hasOwnProperty, object, textAtom(env, first.name)))
        || !atomToBoolean(
            call(env, mvmplus::builtin::Member::Object_hasOwnProperty, object, textAtom(env, second.name))))
        return nullObjectAtom;
    return newPoint(env, num(env, roundValue(toNumber(get(env, first, object)), digits)),
        num(env, roundValue(toNumber(get(env, second, object)), digits)));
}

// Works on doubles so that the product cannot overflow. A NaN on either side fails the comparisons
// and counts as not valid.
bool validSize(double width, double height)
{
    return 0 < width && 0 < height && width < kMaxDim && height < kMaxDim && width * height < kMaxPixels;
}

Atom matrixOf(MethodEnv* env, Atom displayObject)
{
    return get(env, P::Transform_matrix, get(env, P::DisplayObject_transform, displayObject));
}

// The object's transform matrix followed by those of its ancestors up to and including the
// container, moved so that the object's bounds start at (0, 0).
Atom matrixInto(MethodEnv* env, Atom object, Atom container, Atom bounds)
{
    Atom matrix = matrixOf(env, object);
    Atom parent = get(env, P::DisplayObject_parent, object);
    // The climb also ends at an object without a parent, so a container that is not an ancestor
    // means that the matrices up to the root are applied.
    while (atomIsObject(parent)) {
        // concat applies the parent's matrix after what is gathered so far, so the order has to
        // run from the object outwards.
        call(env, P::Matrix_concat, matrix, matrixOf(env, parent));
        // Tested after the concat, which is why the container's own matrix is part of the result.
        if (parent == container)
            break;
        parent = get(env, P::DisplayObject_parent, parent);
    }
    auto* m = slotsOf<MatrixSlots>(env, matrix);
    // With tx at 120 and the bounds starting at x 100, tx becomes 20: the drawing lands in a
    // bitmap that is just as large as the bounds.
    m->tx -= rectangle(env, bounds)->x;
    m->ty -= rectangle(env, bounds)->y;
    return matrix;
}

// The smallest rectangle around the pixels whose red and green are both full. The key is mask and
// colour in one, so blue is ignored. Without such a pixel the rectangle is empty and its area is
// 0.
Atom hitBounds(MethodEnv* env, Atom bitmap)
{
    return call(env, P::BitmapData_getColorBoundsRect, bitmap, num(env, kHitKey), num(env, kHitKey), trueAtom);
}

// The area of the enclosing rectangle, not a count of the pixels hit inside it.
double area(MethodEnv* env, Atom rect) { return rectangle(env, rect)->width * rectangle(env, rect)->height; }

// What both collision tests share: the two pictures' alpha copied into the green and red channels
// of one combined bitmap over the overlap of the bounds. Its outcome, when the bounds alone decide,
// is in `decided`.
struct Combined {
    // Set only when `decided` is false. The caller then owns the bitmap and has to dispose of it.
    Atom bitmap = nullObjectAtom;
    Atom overlap = nullObjectAtom;
    bool decided = false;
    // The test's result when `decided` is true; it stays 0 when the bounds do not even meet.
    int32_t answer = 0;
};

// The rectangle's copy moved by the negated corner of the bounds.
Atom sourceIn(MethodEnv* env, Atom overlap, Atom bounds)
{
    // Offset changes the rectangle in place, so it works on a clone; the overlap is needed again
    // for the second picture. An overlap at x 130 and bounds at x 100 give a source that starts at
    // 30 in the picture.
    Atom source = call(env, P::Rectangle_clone, overlap);
    call(env, P::Rectangle_offset, source, num(env, -rectangle(env, bounds)->x), num(env, -rectangle(env, bounds)->y));
    return source;
}

// Runs from the cheapest check to the dearest: bounds, then sizes, then drawing. `precise` matters
// only for the answer given when the sizes rule out bitmaps, and `traced` is called with a label
// after the set-up and after the channel copies.
template <class Traced>
Combined combine(MethodEnv* env, Atom container, Atom first, Atom second, bool drawTwice, bool precise, Traced traced)
{
    Combined out;
    Atom bounds1 = call(env, P::DisplayObject_getBounds, first, container);
    Atom bounds2 = call(env, P::DisplayObject_getBounds, second, container);
    if (!atomToBoolean(call(env, P::Rectangle_intersects, bounds1, bounds2))) {
        out.decided = true;
        return out;
    }
    // Everything drawn through this key turns black with its alpha raised by 255, so only the
    // covered shape is left. The alpha copy below reads no more than that.
    Atom key = keyTransform(env, 0, 0, 0, 255);
    Atom overlap = call(env, P::Rectangle_intersection, bounds1, bounds2);
    out.overlap = overlap;
    // Bitmaps have whole sizes, so the fraction is cut: bounds 100.9 wide give 100. Bounds
    // narrower than one pixel give 0, which validSize refuses below.
    double w1 = std::trunc(rectangle(env, bounds1)->width), h1 = std::trunc(rectangle(env, bounds1)->height);
    double w2 = std::trunc(rectangle(env, bounds2)->width), h2 = std::trunc(rectangle(env, bounds2)->height);
    // One pixel more than the cut size, so that a fraction at the edge still has room: 10.4 gives
    // 11, and an overlap of 0.4 gives 1 instead of an empty bitmap.
    double cw = std::trunc(rectangle(env, overlap)->width) + 1, ch = std::trunc(rectangle(env, overlap)->height) + 1;
    // Pictures that would be empty or past the bitmap limits cannot be made: the overlapping bounds
    // answer alone.
    if (!validSize(w1, h1) || !validSize(w2, h2) || !validSize(cw, ch)) {
        out.decided = true;
        // The precise answer is the area of the overlap, but at least 1: an overlap of 0.3 would
        // otherwise be cut to 0 and read as no collision.
        out.answer = precise ? std::max<int32_t>(1, doubleToInt32(area(env, overlap))) : 1;
        return out;
    }
    // The pictures are transparent, so uncovered pixels keep alpha 0. The combined bitmap is
    // opaque black, so a channel that receives nothing reads as 0.
    Atom picture1 = newBitmap(env, int32_t(w1), int32_t(h1), true, 0);
    Atom picture2 = newBitmap(env, int32_t(w2), int32_t(h2), true, 0);
    Atom combined = newBitmap(env, int32_t(cw), int32_t(ch), false, 0);
    Atom matrix1 = matrixInto(env, first, container, bounds1);
    Atom matrix2 = matrixInto(env, second, container, bounds2);
    traced(u"     Rectangle Creation = ");
    call(env, P::BitmapData_draw, picture1, first, matrix1, key);
    call(env, P::BitmapData_draw, picture2, second, matrix2, key);
    if (drawTwice) {
        // Each picture keyed again into a fresh bitmap: a bitmap drawn into itself gains opaque
        // pixels where it was transparent.
        auto keyedAgain = [&](Atom picture, double w, double h) {
            Atom hardened = newBitmap(env, int32_t(w), int32_t(h), true, 0);
            // No matrix here: the picture is already in place, and applying its matrix again would
            // shift it.
            call(env, P::BitmapData_draw, hardened, picture, nullObjectAtom, key);
            call(env, P::BitmapData_dispose, picture);
            return hardened;
        };
        picture1 = keyedAgain(picture1, w1, h1);
        picture2 = keyedAgain(picture2, w2, h2);
    }
    // Both sources describe the same overlap, each counted from its own picture's corner. That
    // makes a pixel at one place in the combined bitmap stand for the same spot in both pictures.
    Atom source1 = sourceIn(env, overlap, bounds1);
    Atom source2 = sourceIn(env, overlap, bounds2);
    Atom origin = newPoint(env, num(env, 0), num(env, 0));
    // copyChannel touches one channel and leaves the others. A pixel covered by the first picture
    // alone becomes 0x00FF00, by the second alone 0xFF0000, and by both 0xFFFF00, the value of
    // kHitKey.
    call(env, P::BitmapData_copyChannel, combined, picture1, source1, origin, Ai(env, kAlphaChannel),
        Ai(env, kGreenChannel));
    call(env, P::BitmapData_copyChannel, combined, picture2, source2, origin, Ai(env, kAlphaChannel),
        Ai(env, kRedChannel));
    traced(u"     Bitmap Creation = ");
    // The pictures may go only after both copies; from here on the combined bitmap holds all that
    // the tests read.
    call(env, P::BitmapData_dispose, picture1);
    call(env, P::BitmapData_dispose, picture2);
    out.bitmap = combined;
    return out;
}

// `start` must come from the same GetTime, since only the difference has a meaning.
int32_t elapsedSince(MethodEnv* env, int32_t start)
{
    return atomToInt32(callStatic(env, Member::qxUtils_static_GetTime)) - start;
}

} // namespace

double qxUtils_static_Round(ClassClosure*, double value, int32_t digits, MethodEnv*)
{
    return roundValue(value, digits);
}

// The argument is left unchanged; the rounded values go into a new point.
Atom qxUtils_static_RoundPoint(ClassClosure*, Atom point, int32_t digits, MethodEnv* env)
{
    if (isNothing(point))
        return nullObjectAtom;
    return newPoint(env, roundedField(env, point, TAPESTRY_SLOT(PointSlots, x), digits),
        roundedField(env, point, TAPESTRY_SLOT(PointSlots, y), digits));
}

// Each field is rounded by itself, so the right edge need not be the rounded right edge: with 0
// digits, x 0.4 and width 0.4 give 0 and 0, though the edge at 0.8 would round to 1.
Atom qxUtils_static_RoundRect(ClassClosure*, Atom rect, int32_t digits, MethodEnv* env)
{
    if (isNothing(rect))
        return nullObjectAtom;
    using S = RectangleSlots;
    return construct(env, PT::Rectangle, roundedField(env, rect, TAPESTRY_SLOT(S, x), digits),
        roundedField(env, rect, TAPESTRY_SLOT(S, y), digits), roundedField(env, rect, TAPESTRY_SLOT(S, width), digits),
        roundedField(env, rect, TAPESTRY_SLOT(S, height), digits));
}

// The same digits serve the scale fields and the offsets. With 0 digits a scale of 0.4 becomes 0,
// so choose the digits for the smallest field that matters.
Atom qxUtils_static_RoundMatrix(ClassClosure*, Atom matrix, int32_t digits, MethodEnv* env)
{
    if (isNothing(matrix))
        return nullObjectAtom;
    using S = MatrixSlots;
    return construct(env, PT::Matrix, roundedField(env, matrix, TAPESTRY_SLOT(S, a), digits),
        roundedField(env, matrix, TAPESTRY_SLOT(S, b), digits), roundedField(env, matrix, TAPESTRY_SLOT(S, c), digits),
        roundedField(env, matrix, TAPESTRY_SLOT(S, d), digits), roundedField(env, matrix, TAPESTRY_SLOT(S, tx), digits),
        roundedField(env, matrix, TAPESTRY_SLOT(S, ty), digits));
}

// Null for no object and for one that lacks x or y, so callers must expect null. RoundScale and
// RoundSize follow the same rule with their own pairs.
Atom qxUtils_static_RoundPosition(ClassClosure*, Atom object, int32_t digits, MethodEnv* env)
{
    return roundedPair(env, object, P::DisplayObject_x, P::DisplayObject_y, digits);
}
Atom qxUtils_static_RoundScale(ClassClosure*, Atom object, int32_t digits, MethodEnv* env)
{
    return roundedPair(env, object, P::DisplayObject_scaleX, P::DisplayObject_scaleY, digits);
}
Atom qxUtils_static_RoundSize(ClassClosure*, Atom object, int32_t digits, MethodEnv* env)
{
    return roundedPair(env, object, P::DisplayObject_width, P::DisplayObject_height, digits);
}

// The angle is not brought into one turn: 90 gives about 1.5708 and 720 gives 4 pi.
double qxUtils_static_DegreesToRadians(ClassClosure*, double degrees, MethodEnv*)
{
    return degrees * std::numbers::pi / 180;
}

// Exact comparison without a tolerance: a field of 0.1 + 0.2 differs from one of 0.3. Matrices
// that come from calculations compare more usefully after RoundMatrix. A NaN field makes the
// matrices unequal.
bool qxUtils_static_MatrixCompare(ClassClosure*, Atom first, Atom second, MethodEnv* env)
{
    using S = MatrixSlots;
    for (auto [field, name] : { std::pair { &S::a, "a" }, { &S::b, "b" }, { &S::c, "c" }, { &S::d, "d" },
             { &S::tx, "tx" }, { &S::ty, "ty" } })
        if (numberField(env, first, field, name) != numberField(env, second, field, name))
            return false;
    return true;
}

// The values may be of any type: the text "100" counts as 100, while undefined becomes NaN and
// null becomes 0, both of which are refused.
bool qxUtils_static_isValidBitmapSize(ClassClosure*, Atom width, Atom height, MethodEnv*)
{
    return validSize(toNumber(width), toNumber(height));
}

// The platform gives mouseX and mouseY in the object's own coordinates, so the point changes with
// the object's position and scale as well as with the pointer.
Atom qxUtils_static_GetMousePos(ClassClosure*, Atom object, MethodEnv* env)
{
    return newPoint(env, get(env, P::DisplayObject_mouseX, object), get(env, P::DisplayObject_mouseY, object));
}

void qxUtils_static_SetColor(ClassClosure*, Atom object, Atom fill, MethodEnv* env)
{
    if (isNothing(object))
        return;
    // Only the first colour and the first alpha of the fill are used; a fill with several colours
    // still paints flat.
    uint32_t colour = atomToUint32(itemOf(env, get(env, Member::wgIFill_Colors, fill), 0));
    double alpha = toNumber(itemOf(env, get(env, Member::wgIFill_Alphas, fill), 0));
    // The colour 0x336699 splits into 51, 102 and 153. The alpha is scaled from the range 0 to 1
    // to an offset of 0 to 255, so 0.5 gives 127.5.
    Atom transform = keyTransform(env, (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF, 255 * alpha);
    set(env, P::Transform_colorTransform, get(env, P::DisplayObject_transform, object), transform);
}

Atom qxUtils_static_CreateIcon(ClassClosure*, String* className, String* instanceName, MethodEnv* env)
{
    std::u16string name = units(className);
    // "a.b::Icon" and "a.b.Icon" both give package "a.b" and class "Icon"; plain "Icon" gives an
    // empty package. The double colon is tried first because the package before it may contain
    // dots itself.
    size_t cut = name.rfind(u"::");
    size_t dot = name.rfind(u'.');
    std::string package, local;
    // Narrows each 16-bit unit to one char, so class names have to be plain ASCII.
    auto ascii = [](const std::u16string& text) { return std::string(text.begin(), text.end()); };
    if (cut != std::u16string::npos) {
        package = ascii(name.substr(0, cut));
        local = ascii(name.substr(cut + 2));
    } else if (dot != std::u16string::npos) {
        package = ascii(name.substr(0, dot));
        local = ascii(name.substr(dot + 1));
    } else {
        local = ascii(name);
    }
    // The class the data names.
    Atom cls = definition(env, package.c_str(), local.c_str());
    // Made without arguments, so the class named by the data needs a constructor that can do
    // without them.
    Atom icon = constructClass(env, objectOf<ClassClosure>(cls), {});
    icon = classOf(env, PT::DisplayObject)->coerceToInstanceType(icon);
    // With a null name the icon keeps the name it was made with.
    if (instanceName)
        set(env, P::DisplayObject_name, icon, A(instanceName));
    return icon;
}

// Answers 0 for no collision, 1 for a collision when `precise` is false, and otherwise a measure
// of the overlap in pixels. The pictures are drawn twice here, and the empty lambda keeps combine
// silent.
int32_t qxUtils_static_CollisionTest(
    ClassClosure*, Atom container, Atom first, Atom second, bool precise, MethodEnv* env)
{
    Combined combined = combine(env, container, first, second, true, precise, [](const char16_t*) {});
    // No bitmap was made in this case, so there is nothing to dispose of.
    if (combined.decided)
        return combined.answer;
    Atom bitmap = combined.bitmap;
    Atom hits = hitBounds(env, bitmap);
    double hitWidth = rectangle(env, hits)->width, hitHeight = rectangle(env, hits)->height;
    // Written as a negated comparison so that a NaN area also counts as no hit.
    if (!(hitWidth * hitHeight > 0))
        return 0;
    if (!precise)
        return 1;
    // The overlap measured on a grid of at most 15 by 15 cells (more where a cell would be under a
    // pixel): the hit area of each cell, added up.
    int32_t cellWidth = std::max(1, doubleToInt32(hitWidth / 15));
    int32_t cellHeight = std::max(1, doubleToInt32(hitHeight / 15));
    // `sample` receives one cell after another, and `blank` stays black and serves to wipe it.
    Atom sample = newBitmap(env, cellWidth, cellHeight, false, 0);
    Atom blank = newBitmap(env, cellWidth, cellHeight, false, 0);
    Atom cell = construct(env, PT::Rectangle, num(env, 0), num(env, 0), Ai(env, cellWidth), Ai(env, cellHeight));
    Atom origin = newPoint(env, num(env, 0), num(env, 0));
    double hitX = rectangle(env, hits)->x, hitY = rectangle(env, hits)->y;
    int32_t total = 0;
    // The last cell may start right on the far edge. It then lies outside the hit bounds, where no
    // pixel is hit, and adds nothing.
    for (double x = 0; x <= hitWidth; x += cellWidth) {
        for (double y = 0; y <= hitHeight; y += cellHeight) {
            // A cell past the hit bounds may also leave the bitmap, and copyPixels then fills only
            // part of `sample`. Without the wipe, pixels of the previous cell would be counted
            // again.
            if (y + cellHeight > hitHeight || x + cellWidth > hitWidth) {
                // `blank` is just one cell large, so the source rectangle goes back to its corner
                // for the wipe and is moved to the real cell afterwards.
                rectangle(env, cell)->x = 0;
                rectangle(env, cell)->y = 0;
                call(env, P::BitmapData_copyPixels, sample, blank, cell, origin);
            }
            rectangle(env, cell)->x = hitX + x;
            rectangle(env, cell)->y = hitY + y;
            call(env, P::BitmapData_copyPixels, sample, bitmap, cell, origin);
            // A cell adds the rectangle around its hit pixels: two hits in opposite corners of a 6
            // by 6 cell add 36.
            total = doubleToInt32(total + area(env, hitBounds(env, sample)));
        }
    }
    call(env, P::BitmapData_dispose, sample);
    call(env, P::BitmapData_dispose, blank);
    call(env, P::BitmapData_dispose, bitmap);
    // 0 is the answer for no collision, so a total of 0 gives way to the area of the hit bounds.
    return total != 0 ? total : doubleToInt32(hitWidth * hitHeight);
}

// Draws each picture once, is always precise, samples points instead of copying cells, and traces
// the time taken on the way.
int32_t qxUtils_static_CollisionTestNew(ClassClosure*, Atom container, Atom first, Atom second, MethodEnv* env)
{
    int32_t start = atomToInt32(callStatic(env, Member::qxUtils_static_GetTime));
    // Each figure is counted from the start of the test, not from the previous line.
    auto traced = [&](const char16_t* label) { trace(env, label + numberText(env, elapsedSince(env, start))); };
    int32_t answer = 0;
    Combined combined = combine(env, container, first, second, false, true, traced);
    if (combined.decided) {
        answer = combined.answer;
    } else {
        Atom bitmap = combined.bitmap;
        Atom hits = hitBounds(env, bitmap);
        double hitWidth = rectangle(env, hits)->width, hitHeight = rectangle(env, hits)->height;
        if (hitWidth * hitHeight > 0) {
            double hitX = rectangle(env, hits)->x, hitY = rectangle(env, hits)->y;
            // Pixels outside the bitmap read as 0, so a test point of a block that reaches past
            // the edge is a miss.
            auto hitAt = [&](double x, double y) {
                uint32_t pixel = atomToUint32(call(env, P::BitmapData_getPixel, bitmap, num(env, x), num(env, y)));
                return (pixel & 0xFFFF00u) == 0xFFFF00u;
            };
            // Blocks of 5 by 5 pixels, each tested at its centre and its four corners.
            int32_t total = 0;
            // Steps of 5 from the corner of the hit bounds: a width of 12 gives columns at 0, 5
            // and 10.
            for (double x = 0; x <= hitWidth; x += 5)
                for (double y = 0; y <= hitHeight; y += 5) {
                    double left = hitX + x, top = hitY + y;
                    // Offsets 0 and 4 are the outer pixels of a block and 2 is its middle. One hit
                    // among the five points counts the whole block as 25; a hit that lies between
                    // them adds nothing.
                    if (hitAt(left + 2, top + 2) || hitAt(left, top) || hitAt(left, top + 4) || hitAt(left + 4, top)
                        || hitAt(left + 4, top + 4))
                        total += 25;
                }
            answer = total != 0 ? total : doubleToInt32(hitWidth + hitHeight);
            traced(u"     Precision2 = ");
        }
        // Reached with and without a hit, so the combined bitmap is released on both ways.
        call(env, P::BitmapData_dispose, bitmap);
    }
    trace(env, u"qxUtils::CollisionTest = " + numberText(env, elapsedSince(env, start)));
    return answer;
}

} // namespace mvmplus::courseplayer::compiled
