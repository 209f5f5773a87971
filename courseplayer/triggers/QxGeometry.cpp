// qxUtils: rounding of numbers and geometry values, the matrix comparison, the bitmap size limits,
// the pointer position, the flat colour fill, icons by class name and the two pixel collision
// tests. The platform's geometry and bitmap classes are reached late-bound by their public names.

#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/triggers/qxUtils.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace mvmplus::courseplayer::compiled {

using namespace tapestry::triggers;

namespace {

constexpr double kHitKey = 0xFFFF00;
constexpr double kMaxDim = 8191;
constexpr double kMaxPixels = 16777215;
constexpr int32_t kAlphaChannel = 8;
constexpr int32_t kGreenChannel = 2;
constexpr int32_t kRedChannel = 1;

// 10 to the power of the digits as a 32-bit factor; more than 9 digits would overflow it, so 9 is
// the most a rounding uses.
double roundValue(double value, int32_t digits)
{
    int32_t factor = 1;
    for (int32_t i = 0; i < std::min(digits, 9); ++i)
        factor *= 10;
    // The nearest integer, a half going up (towards positive infinity).
    return std::floor(value * factor + 0.5) / factor;
}

Atom geomClass(MethodEnv* env, const char* name) { return definition(env, "lumen.geom", name); }
Atom newGeom(MethodEnv* env, const char* name, std::initializer_list<Atom> arguments)
{
    return constructClass(env, objectOf<ClassClosure>(geomClass(env, name)), arguments);
}
Atom newBitmap(MethodEnv* env, int32_t width, int32_t height, bool transparent, double fill)
{
    return constructClass(env, objectOf<ClassClosure>(definition(env, "lumen.display", "BitmapData")),
        { Ai(env, width), Ai(env, height), A(transparent), num(env, fill) });
}
double numberOf(MethodEnv* env, Atom object, const char* name) { return toNumber(getProperty(env, object, name)); }
Atom roundedMember(MethodEnv* env, Atom object, const char* name, int32_t digits)
{
    return num(env, roundValue(numberOf(env, object, name), digits));
}

// A point of the two named values of an object that has both as its own (or declared) properties.
Atom roundedPair(MethodEnv* env, Atom object, const char* first, const char* second, int32_t digits)
{
    if (isNothing(object))
        return nullObjectAtom;
    if (!atomToBoolean(callMethod(env, object, "hasOwnProperty", { textAtom(env, first) }))
        || !atomToBoolean(callMethod(env, object, "hasOwnProperty", { textAtom(env, second) })))
        return nullObjectAtom;
    return newGeom(
        env, "Point", { roundedMember(env, object, first, digits), roundedMember(env, object, second, digits) });
}

bool validSize(double width, double height)
{
    return 0 < width && 0 < height && width < kMaxDim && height < kMaxDim && width * height < kMaxPixels;
}

// The object's transform matrix followed by those of its ancestors up to and including the
// container, moved so that the object's bounds start at (0, 0).
Atom matrixInto(MethodEnv* env, Atom object, Atom container, Atom bounds)
{
    Atom matrix = getProperty(env, getProperty(env, object, "transform"), "matrix");
    Atom parent = getProperty(env, object, "parent");
    while (atomIsObject(parent)) {
        callMethod(env, matrix, "concat", { getProperty(env, getProperty(env, parent, "transform"), "matrix") });
        if (parent == container)
            break;
        parent = getProperty(env, parent, "parent");
    }
    setProperty(env, matrix, "tx", num(env, numberOf(env, matrix, "tx") - numberOf(env, bounds, "x")));
    setProperty(env, matrix, "ty", num(env, numberOf(env, matrix, "ty") - numberOf(env, bounds, "y")));
    return matrix;
}

Atom hitBounds(MethodEnv* env, Atom bitmap)
{
    return callMethod(env, bitmap, "getColorBoundsRect", { num(env, kHitKey), num(env, kHitKey), trueAtom });
}

double area(MethodEnv* env, Atom rect) { return numberOf(env, rect, "width") * numberOf(env, rect, "height"); }

// What both collision tests share: the two pictures' alpha copied into the green and red channels
// of one combined bitmap over the overlap of the bounds. Its outcome, when the bounds alone decide,
// is in `decided`.
struct Combined {
    Atom bitmap = nullObjectAtom;
    Atom overlap = nullObjectAtom;
    bool decided = false;
    int32_t answer = 0;
};

template <class Traced>
Combined combine(MethodEnv* env, Atom container, Atom first, Atom second, bool drawTwice, bool precise, Traced traced)
{
    Combined out;
    Atom bounds1 = callMethod(env, first, "getBounds", { container });
    Atom bounds2 = callMethod(env, second, "getBounds", { container });
    if (!atomToBoolean(callMethod(env, bounds1, "intersects", { bounds2 }))) {
        out.decided = true;
        return out;
    }
    Atom key = newGeom(env, "ColorTransform",
        { num(env, 0), num(env, 0), num(env, 0), num(env, 0), num(env, 0), num(env, 0), num(env, 0), num(env, 255) });
    Atom overlap = callMethod(env, bounds1, "intersection", { bounds2 });
    out.overlap = overlap;
    double w1 = std::trunc(numberOf(env, bounds1, "width")), h1 = std::trunc(numberOf(env, bounds1, "height"));
    double w2 = std::trunc(numberOf(env, bounds2, "width")), h2 = std::trunc(numberOf(env, bounds2, "height"));
    double cw = std::trunc(numberOf(env, overlap, "width")) + 1, ch = std::trunc(numberOf(env, overlap, "height")) + 1;
    // Pictures that would be empty or past the bitmap limits cannot be made: the overlapping bounds
    // answer alone.
    if (!validSize(w1, h1) || !validSize(w2, h2) || !validSize(cw, ch)) {
        out.decided = true;
        out.answer = precise ? std::max<int32_t>(1, doubleToInt32(area(env, overlap))) : 1;
        return out;
    }
    Atom picture1 = newBitmap(env, int32_t(w1), int32_t(h1), true, 0);
    Atom picture2 = newBitmap(env, int32_t(w2), int32_t(h2), true, 0);
    Atom combined = newBitmap(env, int32_t(cw), int32_t(ch), false, 0);
    Atom matrix1 = matrixInto(env, first, container, bounds1);
    Atom matrix2 = matrixInto(env, second, container, bounds2);
    traced(u"     Rectangle Creation = ");
    callMethod(env, picture1, "draw", { first, matrix1, key });
    callMethod(env, picture2, "draw", { second, matrix2, key });
    if (drawTwice) {
        // Each picture keyed again into a fresh bitmap: a bitmap drawn into itself gains opaque
        // pixels where it was transparent.
        auto keyedAgain = [&](Atom picture, double w, double h) {
            Atom hardened = newBitmap(env, int32_t(w), int32_t(h), true, 0);
            callMethod(env, hardened, "draw", { picture, nullObjectAtom, key });
            callMethod(env, picture, "dispose");
            return hardened;
        };
        picture1 = keyedAgain(picture1, w1, h1);
        picture2 = keyedAgain(picture2, w2, h2);
    }
    Atom source1 = callMethod(env, overlap, "clone");
    callMethod(
        env, source1, "offset", { num(env, -numberOf(env, bounds1, "x")), num(env, -numberOf(env, bounds1, "y")) });
    Atom source2 = callMethod(env, overlap, "clone");
    callMethod(
        env, source2, "offset", { num(env, -numberOf(env, bounds2, "x")), num(env, -numberOf(env, bounds2, "y")) });
    Atom origin = newGeom(env, "Point", { num(env, 0), num(env, 0) });
    callMethod(
        env, combined, "copyChannel", { picture1, source1, origin, Ai(env, kAlphaChannel), Ai(env, kGreenChannel) });
    callMethod(
        env, combined, "copyChannel", { picture2, source2, origin, Ai(env, kAlphaChannel), Ai(env, kRedChannel) });
    traced(u"     Bitmap Creation = ");
    callMethod(env, picture1, "dispose");
    callMethod(env, picture2, "dispose");
    out.bitmap = combined;
    return out;
}

int32_t elapsedSince(MethodEnv* env, int32_t start)
{
    return atomToInt32(callMethod(env, courseClass(env, ClassNumber::qxUtils)->toAtom(), "GetTime")) - start;
}

} // namespace

double qxUtils_static_Round(ClassClosure*, double value, int32_t digits, MethodEnv*)
{
    return roundValue(value, digits);
}

Atom qxUtils_static_RoundPoint(ClassClosure*, Atom point, int32_t digits, MethodEnv* env)
{
    if (isNothing(point))
        return nullObjectAtom;
    return newGeom(env, "Point", { roundedMember(env, point, "x", digits), roundedMember(env, point, "y", digits) });
}

Atom qxUtils_static_RoundRect(ClassClosure*, Atom rect, int32_t digits, MethodEnv* env)
{
    if (isNothing(rect))
        return nullObjectAtom;
    return newGeom(env, "Rectangle",
        { roundedMember(env, rect, "x", digits), roundedMember(env, rect, "y", digits),
            roundedMember(env, rect, "width", digits), roundedMember(env, rect, "height", digits) });
}

Atom qxUtils_static_RoundMatrix(ClassClosure*, Atom matrix, int32_t digits, MethodEnv* env)
{
    if (isNothing(matrix))
        return nullObjectAtom;
    return newGeom(env, "Matrix",
        { roundedMember(env, matrix, "a", digits), roundedMember(env, matrix, "b", digits),
            roundedMember(env, matrix, "c", digits), roundedMember(env, matrix, "d", digits),
            roundedMember(env, matrix, "tx", digits), roundedMember(env, matrix, "ty", digits) });
}

Atom qxUtils_static_RoundPosition(ClassClosure*, Atom object, int32_t digits, MethodEnv* env)
{
    return roundedPair(env, object, "x", "y", digits);
}
Atom qxUtils_static_RoundScale(ClassClosure*, Atom object, int32_t digits, MethodEnv* env)
{
    return roundedPair(env, object, "scaleX", "scaleY", digits);
}
Atom qxUtils_static_RoundSize(ClassClosure*, Atom object, int32_t digits, MethodEnv* env)
{
    return roundedPair(env, object, "width", "height", digits);
}

double qxUtils_static_DegreesToRadians(ClassClosure*, double degrees, MethodEnv*)
{
    return degrees * std::numbers::pi / 180;
}

bool qxUtils_static_MatrixCompare(ClassClosure*, Atom first, Atom second, MethodEnv* env)
{
    for (const char* name : { "a", "b", "c", "d", "tx", "ty" })
        if (numberOf(env, first, name) != numberOf(env, second, name))
            return false;
    return true;
}

bool qxUtils_static_isValidBitmapSize(ClassClosure*, Atom width, Atom height, MethodEnv*)
{
    return validSize(toNumber(width), toNumber(height));
}

Atom qxUtils_static_GetMousePos(ClassClosure*, Atom object, MethodEnv* env)
{
    return newGeom(env, "Point", { getProperty(env, object, "mouseX"), getProperty(env, object, "mouseY") });
}

void qxUtils_static_SetColor(ClassClosure*, Atom object, Atom fill, MethodEnv* env)
{
    if (isNothing(object))
        return;
    uint32_t colour = atomToUint32(itemOf(env, getProperty(env, fill, "Colors"), 0));
    double alpha = toNumber(itemOf(env, getProperty(env, fill, "Alphas"), 0));
    Atom transform = newGeom(env, "ColorTransform",
        { num(env, 0), num(env, 0), num(env, 0), num(env, 0), num(env, (colour >> 16) & 0xFF),
            num(env, (colour >> 8) & 0xFF), num(env, colour & 0xFF), num(env, 255 * alpha) });
    setProperty(env, getProperty(env, object, "transform"), "colorTransform", transform);
}

Atom qxUtils_static_CreateIcon(ClassClosure*, String* className, String* instanceName, MethodEnv* env)
{
    std::u16string name = units(className);
    size_t cut = name.rfind(u"::");
    size_t dot = name.rfind(u'.');
    std::string package, local;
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
    Atom cls = definition(env, package.c_str(), local.c_str());
    Atom icon = constructClass(env, objectOf<ClassClosure>(cls), {});
    ClassClosure* displayObject = objectOf<ClassClosure>(definition(env, "lumen.display", "DisplayObject"));
    icon = displayObject->coerceToInstanceType(icon);
    if (instanceName)
        setProperty(env, icon, "name", A(instanceName));
    return icon;
}

int32_t qxUtils_static_CollisionTest(
    ClassClosure*, Atom container, Atom first, Atom second, bool precise, MethodEnv* env)
{
    Combined combined = combine(env, container, first, second, true, precise, [](const char16_t*) {});
    if (combined.decided)
        return combined.answer;
    Atom bitmap = combined.bitmap;
    Atom hits = hitBounds(env, bitmap);
    double hitWidth = numberOf(env, hits, "width"), hitHeight = numberOf(env, hits, "height");
    if (!(hitWidth * hitHeight > 0))
        return 0;
    if (!precise)
        return 1;
    // The overlap measured on a grid of at most 15 by 15 cells (more where a cell would be under a
    // pixel): the hit area of each cell, added up.
    int32_t cellWidth = std::max(1, doubleToInt32(hitWidth / 15));
    int32_t cellHeight = std::max(1, doubleToInt32(hitHeight / 15));
    Atom sample = newBitmap(env, cellWidth, cellHeight, false, 0);
    Atom blank = newBitmap(env, cellWidth, cellHeight, false, 0);
    Atom cell = newGeom(env, "Rectangle", { num(env, 0), num(env, 0), Ai(env, cellWidth), Ai(env, cellHeight) });
    Atom origin = newGeom(env, "Point", { num(env, 0), num(env, 0) });
    double hitX = numberOf(env, hits, "x"), hitY = numberOf(env, hits, "y");
    int32_t total = 0;
    for (double x = 0; x <= hitWidth; x += cellWidth) {
        for (double y = 0; y <= hitHeight; y += cellHeight) {
            if (y + cellHeight > hitHeight || x + cellWidth > hitWidth) {
                setProperty(env, cell, "x", num(env, 0));
                setProperty(env, cell, "y", num(env, 0));
                callMethod(env, sample, "copyPixels", { blank, cell, origin });
            }
            setProperty(env, cell, "x", num(env, hitX + x));
            setProperty(env, cell, "y", num(env, hitY + y));
            callMethod(env, sample, "copyPixels", { bitmap, cell, origin });
            total = doubleToInt32(total + area(env, hitBounds(env, sample)));
        }
    }
    callMethod(env, sample, "dispose");
    callMethod(env, blank, "dispose");
    callMethod(env, bitmap, "dispose");
    return total != 0 ? total : doubleToInt32(hitWidth * hitHeight);
}

int32_t qxUtils_static_CollisionTestNew(ClassClosure* self, Atom container, Atom first, Atom second, MethodEnv* env)
{
    int32_t start = atomToInt32(callMethod(env, self->toAtom(), "GetTime"));
    auto traced = [&](const char16_t* label) { trace(env, label + numberText(env, elapsedSince(env, start))); };
    int32_t answer = 0;
    Combined combined = combine(env, container, first, second, false, true, traced);
    if (combined.decided) {
        answer = combined.answer;
    } else {
        Atom bitmap = combined.bitmap;
        Atom hits = hitBounds(env, bitmap);
        double hitWidth = numberOf(env, hits, "width"), hitHeight = numberOf(env, hits, "height");
        if (hitWidth * hitHeight > 0) {
            double hitX = numberOf(env, hits, "x"), hitY = numberOf(env, hits, "y");
            auto hitAt = [&](double x, double y) {
                uint32_t pixel = atomToUint32(callMethod(env, bitmap, "getPixel", { num(env, x), num(env, y) }));
                return (pixel & 0xFFFF00u) == 0xFFFF00u;
            };
            // Blocks of 5 by 5 pixels, each tested at its centre and its four corners.
            int32_t total = 0;
            for (double x = 0; x <= hitWidth; x += 5)
                for (double y = 0; y <= hitHeight; y += 5) {
                    double left = hitX + x, top = hitY + y;
                    if (hitAt(left + 2, top + 2) || hitAt(left, top) || hitAt(left, top + 4) || hitAt(left + 4, top)
                        || hitAt(left + 4, top + 4))
                        total += 25;
                }
            answer = total != 0 ? total : doubleToInt32(hitWidth + hitHeight);
            traced(u"     Precision2 = ");
        }
        callMethod(env, bitmap, "dispose");
    }
    trace(env, u"qxUtils::CollisionTest = " + numberText(env, elapsedSince(env, start)));
    return answer;
}

} // namespace mvmplus::courseplayer::compiled
