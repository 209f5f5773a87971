/*
 * Script drawing calls made on a Graphics object become commands in the drawing list of its
 * owner's display node, and the finished drawing can be read back as graphics data objects. A
 * Graphics object is made on first request, tied to its owner and stored there; each call then
 * goes from the owner to its node and from the node to its list. Pixel coordinates are turned into
 * twips, 20 to a pixel, before they reach the list. The style and outline helpers check script
 * arguments first and only then fetch the list, while drawPath and drawTriangles fetch it first.
 * Read-back goes the other way: it collects points, commands and fills from the node and builds
 * script objects from them.
 */
#include "runtime/api/natives/GraphicsObject.h"

#include "generated/api/ApiLibrary/Graphics.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/GraphicsBitmapFill.h"
#include "generated/api/ApiLibrary/Ids/GraphicsEndFill.h"
#include "generated/api/ApiLibrary/Ids/GraphicsGradientFill.h"
#include "generated/api/ApiLibrary/Ids/GraphicsPath.h"
#include "generated/api/ApiLibrary/Ids/GraphicsSolidFill.h"
#include "generated/api/ApiLibrary/Ids/GraphicsStroke.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Shape.h"
#include "generated/api/ApiLibrary/Sprite.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/MatrixClass.h"
#include "runtime/api/natives/ShaderObjects.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TransformConversions.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/display/GraphicsDataReader.h"
#include "runtime/foundation/containers/NumericRoutines.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/FillChain.h"
#include "runtime/movie/SObject.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/render/bitmaps/BitmapDataRef.h"
#include "runtime/render/bitmaps/BitmapDataSurface.h"
#include "runtime/render/bitmaps/PixelStore.h"
#include "runtime/render/bitmaps/SurfaceFillView.h"
#include "runtime/render/bitmaps/geometry/GraphicsDataExtractor.h"
#include "runtime/render/raster/PixelRoutines.h"
#include "runtime/render/raster/RColor.h"
#include "runtime/render/raster/RRaster.h"
#include "runtime/render/raster/RenderContext.h"
#include "runtime/render/shaders/ShaderInterpreter.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayClass.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/VectorClass.h"
#include "runtime/vm/builtins/VectorObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <new>
#include <vector>

namespace tapestry {

GraphicsClass::GraphicsClass(mvmplus::VTable* classVTable)
    : ClassClosure(classVTable)
{
    createObjectPrototype();
}

// As ApiClassObject's: ClassClosure's destructor drops the prototype without reaching the VTable.
GraphicsClass::~GraphicsClass() = default;

GraphicsObject::GraphicsObject(mvmplus::VTable* vtable, mvmplus::BaseObject* delegate)
    : BaseObject(vtable, delegate)
{
}

bool GraphicsObject::gcTrace(tbgc::GC* gc, size_t cursor)
{
    // The owner is marked once, on the first step of the trace; later steps belong to the base
    // class alone. Marking it keeps the display object alive while script holds only its Graphics.
    if (cursor == 0)
        gc->markObject(m_owner.get());
    return BaseObject::gcTrace(gc, cursor);
}

GraphicsObject* GraphicsObject::of(DisplayObject* owner)
{
    // The object is stored on the owner, so a second request returns the same one and script can
    // compare the two by identity.
    if (auto* made = static_cast<GraphicsObject*>(owner->graphicsObject()))
        return made;
    auto* toplevel = static_cast<PlayerToplevel*>(owner->toplevel());
    mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::Graphics);
    // Slot 0 holds the receiver and isn't counted, hence an argument count of 0 with a one-element
    // array.
    mvmplus::Atom argv[1] = { cls->toAtom() };
    auto* made = static_cast<GraphicsObject*>(
        mvmplus::atomObject(cls->constructWith(&mvmplus::ClassClosure::createNativeInstance<GraphicsObject>, 0, argv)));
    // Both links are needed: the owner link lets node() find the drawing, and the owner's own
    // reference lets the next call to of() find this object. Until the first is set, node()
    // returns null and drawing calls record nothing.
    made->m_owner = static_cast<mvmplus::BaseObject*>(owner);
    owner->setGraphicsObject(made);
    return made;
}

DisplayObject* GraphicsObject::owner() const { return static_cast<DisplayObject*>(m_owner.get()); }

SObject* GraphicsObject::node() const
{
    DisplayObject* displayObject = owner();
    // Null when there is no owner or the owner has no node. Callers have to allow for both, and
    // the drawing calls do so by recording nothing.
    return displayObject ? displayObject->node() : nullptr;
}

namespace {

// The nearest integer, ties to even (the default rounding mode), NaN as 0, saturating.
int32_t roundSaturating(double value)
{
    if (std::isnan(value))
        return 0;
    // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The limits are tested before
    // the cast because converting an out-of-range double to int32_t is undefined; an infinity ends
    // at one of the two limits.
    double rounded = std::nearbyint(value);
    if (rounded >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (rounded <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(rounded);
}

} // namespace

// For example 1.125 pixels is 22.5 twips and becomes 22, while 1.175 is about 23.5. NaN becomes 0
// and values too large saturate instead of wrapping.
int32_t pixelsToTwips(double pixels) { return roundSaturating(std::isnan(pixels) ? 0 : pixels * 20); }

} // namespace tapestry

namespace mvmplus::api::native {

using tapestry::DisplayObject;
using tapestry::DrawingCommandList;
using tapestry::GraphicsObject;
using tapestry::SObject;

namespace {

// Twips as a double: x 20, NaN as 0; rounded only when handed to the list.
double twips(double pixels) { return std::isnan(pixels) ? 0 : pixels * 20; }

int32_t rounded(double twipsValue) { return tapestry::roundSaturating(twipsValue); }

// The alpha argument as a percentage in single precision (NaN gives 0).
float alphaPercent(double alpha) { return std::isnan(alpha) ? 0.0f : static_cast<float>(alpha) * 100.0f; }

// The receiver's list, made when the node has none (the node is invalidated then). Null without a
// node (or when the list cannot be made): the call then records nothing.
struct Target {
    // The list is set only after a node was found, so testing the target for true also proves that
    // node isn't null.
    SObject* node = nullptr;
    DrawingCommandList* list = nullptr;
    explicit operator bool() const { return list; }
};

Target target(GraphicsObject* self)
{
    Target t;
    t.node = self->node();
    // ensure() makes a list when there is none, so even a call that goes on to record nothing can
    // leave the node with an empty list. Callers that must not do that check their arguments
    // before coming here.
    if (t.node)
        t.list = DrawingCommandList::ensure(t.node);
    return t;
}

// A null string matches no name, so an argument left null falls through to the default in each
// chain of names.
bool named(String* value, const char* name) { return value && value->equalsLatin1(name); }

[[noreturn]] void throwInvalid(GraphicsObject* self) { self->toplevel()->throwArgumentError(kErrorInvalidParameter); }

// Declared noreturn, which is what lets callers leave a variable unset on the refused path, as
// gradientStyle does with linear.
[[noreturn]] void throwNotAccepted(GraphicsObject* self, const char* name)
{
    self->toplevel()->throwArgumentError(kErrorParameterNotAccepted, name);
}

// Line flags from the scale mode, caps and joint names; unknown names select the default bits.
uint16_t lineFlags(bool pixelHinting, String* scaleMode, String* caps, String* joints)
{
    // Scale mode, joints and caps each add at most one flag, and the groups are combined with OR.
    // With "none", "miter" and "square" the result holds kScaleNone, kJoinMiter and kCapsSquare,
    // plus kPixelHinting if asked for.
    uint16_t flags = pixelHinting ? DrawingCommandList::kPixelHinting : 0;
    if (named(scaleMode, "vertical"))
        flags |= DrawingCommandList::kScaleVertical;
    else if (named(scaleMode, "horizontal"))
        flags |= DrawingCommandList::kScaleHorizontal;
    else if (named(scaleMode, "none"))
        flags |= DrawingCommandList::kScaleNone;
    if (named(joints, "bevel"))
        flags |= DrawingCommandList::kJoinBevel;
    else if (named(joints, "miter"))
        flags |= DrawingCommandList::kJoinMiter;
    if (named(caps, "none"))
        flags |= DrawingCommandList::kCapsNone;
    else if (named(caps, "square"))
        flags |= DrawingCommandList::kCapsSquare;
    return flags;
}

// The form of matrix the node's player draws with (float under the version-8 rules, else fixed).
bool prefersFloatMatrix(SObject* node)
{
    tapestry::DisplayList* list = node->getDisplayList();
    tapestry::MATRIX preferred;
    // Only the return value matters here; the identity matrix itself is dropped. Without a display
    // list or raster the question is put with a null host.
    return preferred.setIdentity(list && list->raster() ? list->raster()->host : nullptr);
}

// beginGradientFill and lineGradientStyle.
void gradientStyle(GraphicsObject* self, String* type, ArrayObject* colors, ArrayObject* alphas, ArrayObject* ratios,
    tapestry::MatrixObject* matrix, String* spreadMethod, String* interpolationMethod, double focalPointRatio,
    bool isLine)
{
    // The null checks, the type check and the length check all run before the list is fetched, so
    // a refused or ignored call leaves the node without a new list.
    if (!type)
        self->toplevel()->throwNullArgument("type");
    if (!colors)
        self->toplevel()->throwNullArgument("colors");
    int32_t flags = 0;
    if (named(spreadMethod, "reflect"))
        flags = DrawingCommandList::kSpreadReflect;
    else if (named(spreadMethod, "repeat"))
        flags = DrawingCommandList::kSpreadRepeat;
    if (named(interpolationMethod, "linearRGB"))
        flags |= DrawingCommandList::kLinearRgb;
    bool linear;
    if (named(type, "radial")) {
        // The ratio is stored in 255ths: 0.5 gives 127.5, which rounds to 128, and anything beyond
        // 1 or -1 stops at 255 or -255. The mask is needed for negative values, whose sign bits
        // would otherwise run into the other flags. A linear gradient ignores the ratio.
        int32_t focal = std::clamp(tapestry::roundSaturating(focalPointRatio * 255), -255, 255);
        flags |= focal & DrawingCommandList::kFocalMask;
        linear = false;
    } else if (named(type, "linear")) {
        linear = true;
    } else {
        throwNotAccepted(self, "type");
    }
    uint32_t n = colors->getLength();
    // Arrays of different lengths raise no error; the call does nothing and the earlier style
    // stays in force. An absent alphas or ratios array is accepted and gets defaults below.
    if ((alphas && alphas->getLength() != n) || (ratios && ratios->getLength() != n))
        return;
    // The three arrays on the stack have room for kMaxStops entries, so further stops are dropped.
    // Empty arrays give a count of 0, and the gradient is still passed on.
    int32_t count = static_cast<int32_t>(std::min<uint32_t>(n, tapestry::GradientStops::kMaxStops));
    uint32_t colours[tapestry::GradientStops::kMaxStops];
    double percents[tapestry::GradientStops::kMaxStops];
    int32_t stops[tapestry::GradientStops::kMaxStops];
    for (int32_t i = 0; i < count; ++i) {
        auto index = static_cast<uint32_t>(i);
        colours[i] = static_cast<uint32_t>(atomToInt32(colors->getUintProperty(index)));
        percents[i] = alphas ? static_cast<float>(atomToNumber(alphas->getUintProperty(index))) * 100.0f : 100.0;
        // Without ratios the stops are spread evenly by integer division: three colours get 0, 127
        // and 255. The lower bound of 1 on the divisor keeps a single colour from dividing by zero
        // and puts it at 0.
        stops[i] = ratios ? atomToInt32(ratios->getUintProperty(index)) : i * 255 / std::max(count - 1, 1);
    }
    Target t = target(self);
    if (!t)
        return;
    tapestry::MATRIX box;
    if (matrix)
        box = tapestry::TransformConversions::toMATRIX(matrix->m_slots, prefersFloatMatrix(t.node));
    t.list->beginGradient(
        t.node, linear, count, colours, percents, stops, matrix ? &box : nullptr, false, flags, isLine);
}

// beginBitmapFill and lineBitmapStyle. The bitmap's pixels map to twips (20 a pixel) and then through
// the matrix: its four factors and translation are taken times 20.
// A bitmap's or a shader's placement from the API's matrix: every linear term times 20 (pixels
// to twips).
tapestry::MATRIX pixelPlacement(tapestry::MatrixObject* matrix, SObject* node)
{
    // Works on a copy, so the script's Matrix keeps its values. Only a, b, c and d are multiplied
    // here, an a of 1 becoming 20; tx and ty go to toMATRIX as they are.
    mvmplus::api::MatrixInstanceSlots scaled = matrix->m_slots;
    for (double* factor : { &scaled.a, &scaled.b, &scaled.c, &scaled.d })
        *factor *= 20;
    return tapestry::TransformConversions::toMATRIX(scaled, prefersFloatMatrix(node));
}

void bitmapStyle(GraphicsObject* self, tapestry::BitmapDataObject* bitmap, tapestry::MatrixObject* matrix, bool repeat,
    bool smooth, bool isLine)
{
    if (!bitmap)
        self->toplevel()->throwNullArgument("bitmap");
    // Validity is checked before the list is fetched and before surface() is used, so an invalid
    // bitmap stops the call with nothing recorded.
    bitmap->checkValid(false);
    Target t = target(self);
    if (!t)
        return;
    tapestry::MATRIX placement = matrix ? pixelPlacement(matrix, t.node) : tapestry::MATRIX {};
    // If the reference can't be allocated the call ends quietly and the earlier style stays in
    // force.
    auto* ref = new (std::nothrow) tapestry::BitmapDataRef(bitmap->surface(), t.node, nullptr);
    if (!ref)
        return;
    t.list->beginBitmap(t.node, ref, matrix ? &placement : nullptr, !repeat, smooth, isLine);
}

// The shader's kernel is compiled once, here, so the command keeps the parameter values the
// shader's data holds now; a shader without one (none is decoded from byte code here unless a
// compiler is installed) records a fill that paints nothing.
void shaderStyle(GraphicsObject* self, tapestry::ShaderObject* shader, tapestry::MatrixObject* matrix, bool isLine)
{
    Target t = target(self);
    if (!t)
        return;
    // A null matrix is passed on to the list as a null pointer, not as an identity, so the list
    // can tell that none was given.
    tapestry::MATRIX placement = matrix ? pixelPlacement(matrix, t.node) : tapestry::MATRIX {};
    std::shared_ptr<const tapestry::ShaderKernel> kernel;
    if (shader && shader->m_data)
        kernel = tapestry::compileShaderKernel(shader->m_data.get(), 1, shader->m_precision);
    t.list->beginShader(t.node, shader, std::move(kernel), matrix ? &placement : nullptr, isLine);
}

// A point handed to the list: lrint of the twips value.
struct Pen {
    Target t;
    // The last end point as it was rounded for the list; control points aren't kept here.
    // drawRoundRectComplex compares these with the rounded start of the next corner to see whether
    // an edge has any length.
    int32_t x = 0;
    int32_t y = 0;
    void moveTo(double px, double py)
    {
        x = rounded(px);
        y = rounded(py);
        // The list is used without a test, so a pen may only draw after outline() has returned
        // true.
        t.list->moveTo(t.node, x, y);
    }
    void lineTo(double px, double py)
    {
        x = rounded(px);
        y = rounded(py);
        t.list->lineTo(t.node, x, y);
    }
    void curveTo(double cx, double cy, double px, double py)
    {
        x = rounded(px);
        y = rounded(py);
        t.list->curveTo(t.node, rounded(cx), rounded(cy), x, y);
    }
};

// The rectangle of an outline in twips as doubles (x and y NaN as 0, each sum formed before
// rounding) and the pen on the receiver's list. False when there is no list to draw into.
struct Outline {
    Pen pen;
    double X = 0;
    double Y = 0;
    double W = 0;
    double H = 0;
};

bool outline(GraphicsObject* self, double x, double y, double width, double height, Outline& out)
{
    out.pen.t = target(self);
    if (!out.pen.t)
        return false;
    // Values stay doubles so that a far edge is rounded once, as a sum. With x at 0.02 and width
    // at 0.07 the sum is 0.4 + 1.4 = 1.8 twips and rounds to 2; rounding each first would give 0 +
    // 1 = 1.
    out.X = twips(x);
    out.Y = twips(y);
    // Width and height get no NaN guard here, unlike x and y. The shape calls refuse a NaN size
    // before they come here.
    out.W = width * 20;
    out.H = height * 20;
    return true;
}

// The integers and doubles of a script vector (Vector.<int>, Vector.<Number>).
std::vector<int32_t> intsOf(BaseObject* vector)
{
    // The cast isn't checked, so the argument must be a non-null Vector.<int>; numbersOf has the
    // same rule for Vector.<Number>. Callers rule out null first, through lengthOf or a direct
    // test.
    auto* ints = static_cast<IntVectorObject*>(vector);
    std::vector<int32_t> out(ints->length());
    for (uint32_t i = 0; i < out.size(); ++i)
        out[i] = ints->item(i);
    return out;
}

std::vector<double> numbersOf(BaseObject* vector)
{
    auto* numbers = static_cast<DoubleVectorObject*>(vector);
    std::vector<double> out(numbers->length());
    for (uint32_t i = 0; i < out.size(); ++i)
        out[i] = numbers->item(i);
    return out;
}

// A null vector counts as empty, which lets callers handle both with one comparison against 0.
uint32_t lengthOf(BaseObject* vector) { return vector ? static_cast<TypedVectorObject*>(vector)->length() : 0; }

} // namespace

void Graphics_clear(GraphicsObject* self)
{
    if (Target t = target(self))
        t.list->clear(t.node);
}

// A colour of all ones is recorded as white with the flag set.
void Graphics_beginFill(GraphicsObject* self, uint32_t color, double alpha)
{
    // The test has to use the colour as given: once it is replaced by 0xFFFFFF it can't be told
    // from ordinary white.
    bool allOnes = color == 0xFFFFFFFFu;
    if (Target t = target(self))
        t.list->beginFill(t.node, allOnes ? 0xFFFFFFu : color, alphaPercent(alpha), allOnes);
}

void Graphics_beginGradientFill(GraphicsObject* self, String* type, ArrayObject* colors, ArrayObject* alphas,
    ArrayObject* ratios, tapestry::MatrixObject* matrix, String* spreadMethod, String* interpolationMethod,
    double focalPointRatio)
{
    gradientStyle(
        self, type, colors, alphas, ratios, matrix, spreadMethod, interpolationMethod, focalPointRatio, false);
}

void Graphics_beginBitmapFill(
    GraphicsObject* self, tapestry::BitmapDataObject* bitmap, tapestry::MatrixObject* matrix, bool repeat, bool smooth)
{
    bitmapStyle(self, bitmap, matrix, repeat, smooth, false);
}

void Graphics_beginShaderFill(GraphicsObject* self, tapestry::ShaderObject* shader, tapestry::MatrixObject* matrix)
{
    shaderStyle(self, shader, matrix, false);
}

void Graphics_lineGradientStyle(GraphicsObject* self, String* type, ArrayObject* colors, ArrayObject* alphas,
    ArrayObject* ratios, tapestry::MatrixObject* matrix, String* spreadMethod, String* interpolationMethod,
    double focalPointRatio)
{
    gradientStyle(self, type, colors, alphas, ratios, matrix, spreadMethod, interpolationMethod, focalPointRatio, true);
}

// A NaN thickness records a style without a line (no stroke from here on); the thickness is rounded
// to whole pixels. The miter limit is kept only with miter joints.
void Graphics_lineStyle(GraphicsObject* self, double thickness, uint32_t color, double alpha, bool pixelHinting,
    String* scaleMode, String* caps, String* joints, double miterLimit)
{
    // Kept apart from the thickness because 0 is a valid value of its own: 0.4 rounds to 0 and
    // still records a line, while NaN records 0 with the no-line mark.
    bool noLine = std::isnan(thickness);
    int32_t pixels = noLine ? 0 : tapestry::roundSaturating(thickness);
    uint16_t flags = lineFlags(pixelHinting, scaleMode, caps, joints);
    // The limit is stored in 256ths, so a miter limit of 3 becomes 768. Other joints ignore the
    // argument and store the default.
    int32_t miter = (flags & DrawingCommandList::kJoinMiter) ? tapestry::truncateToInt32Saturating(miterLimit * 256)
                                                             : DrawingCommandList::kDefaultMiter;
    if (Target t = target(self))
        t.list->lineStyle(t.node, pixels, color, alphaPercent(alpha), noLine, flags, miter);
}

void Graphics_drawRect(GraphicsObject* self, double x, double y, double width, double height)
{
    // Checked before outline(), so the error is raised even when the object has no node, and no
    // list is made for the refused call.
    if (std::isnan(width) || std::isnan(height))
        throwInvalid(self);
    Outline o;
    if (!outline(self, x, y, width, height, o))
        return;
    auto [pen, X, Y, W, H] = o;
    pen.moveTo(X, Y);
    pen.lineTo(X + W, Y);
    pen.lineTo(X + W, Y + H);
    pen.lineTo(X, Y + H);
    pen.lineTo(X, Y);
}

// The outline starts at the bottom-right corner and runs clockwise in screen space, each rounded
// corner two quadratic curves of an eighth of the ellipse.
void Graphics_drawRoundRect(
    GraphicsObject* self, double x, double y, double width, double height, double ellipseWidth, double ellipseHeight)
{
    if (std::isnan(width) || std::isnan(height) || std::isnan(ellipseWidth))
        throwInvalid(self);
    Outline o;
    if (!outline(self, x, y, width, height, o))
        return;
    auto [pen, X, Y, W, H] = o;
    double EW = ellipseWidth * 20;
    double EH = std::isnan(ellipseHeight) ? EW : ellipseHeight * 20;
    // Ellipse sizes are full diameters, limited to the rectangle and then halved into radii. A
    // rectangle 100 pixels wide with an ellipse width of 40 has W = 2000 and EW = 800, so rx is
    // 400 and the straight part runs from X + 400 to X + 1600.
    double minX = std::min(W, EW);
    double minY = std::min(H, EH);
    double rx = minX / 2;
    double ry = minY / 2;
    // If either diameter is 0 both radii are cleared, so the later tests of rx alone also speak
    // for ry, and the corners are square.
    if (minX == 0 || minY == 0)
        rx = ry = 0;
    // Sine and cosine of 22.5 degrees, and the cosine of 45. Two curves meet at 45 degrees in each
    // corner, and each control point lies at 22.5 degrees on an ellipse enlarged by 1/c8, where
    // the end tangents cross. With rx = 400, A is about 433, so A * c8 is 400 again and A * s8 is
    // about 165.7.
    constexpr double s8 = 0.382683432365;
    constexpr double c8 = 0.923879532511;
    constexpr double c4 = 0.707106781187;
    double A = rx / c8;
    double B = ry / c8;
    double xL = X + rx;
    double xR = X + W - rx;
    double yT = Y + ry;
    double yB = Y + H - ry;
    pen.moveTo(xR + rx, yB);
    if (rx != 0) {
        pen.curveTo(xR + A * c8, yB + B * s8, xR + rx * c4, yB + ry * c4);
        pen.curveTo(xR + A * s8, yB + B * c8, xR, yB + ry);
    }
    pen.lineTo(xL, yB + ry);
    if (rx != 0) {
        pen.curveTo(xL - A * s8, yB + B * c8, xL - rx * c4, yB + ry * c4);
        pen.curveTo(xL - A * c8, yB + B * s8, xL - rx, yB);
    }
    pen.lineTo(xL - rx, yT);
    // With square corners the left edge already ended at the top-left corner, so the top edge
    // follows directly. Otherwise the top edge is drawn between the two upper corners' curves.
    if (rx == 0) {
        pen.lineTo(xR, yT - ry);
    } else {
        pen.curveTo(xL - A * c8, yT - B * s8, xL - rx * c4, yT - ry * c4);
        pen.curveTo(xL - A * s8, yT - B * c8, xL, yT - ry);
        pen.lineTo(xR, yT - ry);
        pen.curveTo(xR + A * s8, yT - B * c8, xR + rx * c4, yT - ry * c4);
        pen.curveTo(xR + A * c8, yT - B * s8, xR + rx, yT);
    }
    // The right edge ends at the starting point, which closes the outline in both cases.
    pen.lineTo(xR + rx, yB);
}

// Radii too large for a side are lowered to half of it (top, bottom, left, right in that order); an
// edge is drawn only when the rounded pen is not already at its end.
void Graphics_drawRoundRectComplex(GraphicsObject* self, double x, double y, double width, double height,
    double topLeftRadius, double topRightRadius, double bottomLeftRadius, double bottomRightRadius)
{
    // All six sizes are checked before the list is fetched; x and y are left out because outline()
    // turns a NaN there into 0.
    for (double value : { width, height, topLeftRadius, topRightRadius, bottomLeftRadius, bottomRightRadius }) {
        if (std::isnan(value))
            throwInvalid(self);
    }
    Outline o;
    if (!outline(self, x, y, width, height, o))
        return;
    auto [pen, X, Y, W, H] = o;
    double tl = topLeftRadius * 20;
    double tr = topRightRadius * 20;
    double bl = bottomLeftRadius * 20;
    double br = bottomRightRadius * 20;
    // Both radii on a side are replaced together. With W = 2000, tl = 1600 and tr = 800 the sum of
    // 2400 doesn't fit, so both become 1000, and the smaller one grows. Later tests see the values
    // left by earlier ones, so changing the order changes the shape.
    if (W < tl + tr)
        tl = tr = W / 2;
    if (W < bl + br)
        bl = br = W / 2;
    if (H < tl + bl)
        tl = bl = H / 2;
    if (H < tr + br)
        tr = br = H / 2;
    double R = X + W;
    double Bottom = Y + H;
    // q is 2 - √2 and p is half of it, 1 - √2/2. They measure back from the square corner: for a
    // radius of 400 the middle of the arc lies about 117 twips from both sides, and each control
    // point about 234 twips along its side.
    constexpr double q = 0.585786437626905;
    constexpr double p = 0.292893218813453;
    pen.moveTo(R, Bottom - br);
    // The rounded start is kept for the last test, which decides whether a right edge is needed to
    // close the outline. Its x needs no test, since the start and the end of the top-right corner
    // both lie on R.
    int32_t startY = pen.y;
    if (br != 0) {
        pen.curveTo(R, Bottom - br * q, R - br * p, Bottom - br * p);
        pen.curveTo(R - br * q, Bottom, R - br, Bottom);
    }
    // The comparison is between rounded values, as the list sees them. With a width of 100 pixels
    // and both bottom radii at 50, the right corner ends at X + 1000, where the left one begins,
    // so no empty line is recorded.
    if (pen.x != rounded(X + bl))
        pen.lineTo(X + bl, Bottom);
    if (bl != 0) {
        pen.curveTo(X + bl * q, Bottom, X + bl * p, Bottom - bl * p);
        pen.curveTo(X, Bottom - bl * q, X, Bottom - bl);
    }
    if (pen.y != rounded(Y + tl))
        pen.lineTo(X, Y + tl);
    if (tl != 0) {
        pen.curveTo(X, Y + tl * q, X + tl * p, Y + tl * p);
        pen.curveTo(X + tl * q, Y, X + tl, Y);
    }
    if (pen.x != rounded(R - tr))
        pen.lineTo(R - tr, Y);
    if (tr != 0) {
        pen.curveTo(R - tr * q, Y, R - tr * p, Y + tr * p);
        pen.curveTo(R, Y + tr * q, R, Y + tr);
    }
    if (pen.y != startY)
        pen.lineTo(R, Bottom - br);
}

void Graphics_moveTo(GraphicsObject* self, double x, double y)
{
    if (Target t = target(self))
        t.list->moveTo(t.node, tapestry::pixelsToTwips(x), tapestry::pixelsToTwips(y));
}

void Graphics_lineTo(GraphicsObject* self, double x, double y)
{
    if (Target t = target(self))
        t.list->lineTo(t.node, tapestry::pixelsToTwips(x), tapestry::pixelsToTwips(y));
}

void Graphics_curveTo(GraphicsObject* self, double controlX, double controlY, double anchorX, double anchorY)
{
    using tapestry::pixelsToTwips;
    if (Target t = target(self)) {
        t.list->curveTo(
            t.node, pixelsToTwips(controlX), pixelsToTwips(controlY), pixelsToTwips(anchorX), pixelsToTwips(anchorY));
    }
}

void Graphics_cubicCurveTo(GraphicsObject* self, double controlX1, double controlY1, double controlX2, double controlY2,
    double anchorX, double anchorY)
{
    using tapestry::pixelsToTwips;
    if (Target t = target(self)) {
        t.list->cubicCurveTo(t.node, pixelsToTwips(controlX1), pixelsToTwips(controlY1), pixelsToTwips(controlX2),
            pixelsToTwips(controlY2), pixelsToTwips(anchorX), pixelsToTwips(anchorY));
    }
}

void Graphics_endFill(GraphicsObject* self)
{
    if (Target t = target(self))
        t.list->endFill(t.node);
}

// The drawing becomes a copy of the source's (none with a null source). Copying a Graphics onto
// itself leaves the drawing as it is: dropping the own list first would lose what is copied.
void Graphics_copyFrom(GraphicsObject* self, GraphicsObject* sourceGraphics)
{
    SObject* node = self->node();
    // Uses the node directly instead of target(), because the own list is about to be replaced and
    // making one first would be wasted.
    if (!node)
        return;
    SObject* source = sourceGraphics ? sourceGraphics->node() : nullptr;
    if (source == node)
        return;
    if (DrawingCommandList* own = DrawingCommandList::of(node)) {
        // The cache has to be invalidated while the list is still attached; the next line detaches
        // it from the node.
        own->invalidateRenderCache();
        node->setDrawingCommands(nullptr);
    }
    if (source) {
        // of() only looks a list up, so a source that has drawn nothing isn't given one, and the
        // receiver is then left without a drawing.
        if (DrawingCommandList* from = DrawingCommandList::of(source))
            node->setDrawingCommands(DrawingCommandList::copyOf(*from, node));
    }
    node->invalidate(1);
}

void Graphics_lineBitmapStyle(
    GraphicsObject* self, tapestry::BitmapDataObject* bitmap, tapestry::MatrixObject* matrix, bool repeat, bool smooth)
{
    bitmapStyle(self, bitmap, matrix, repeat, smooth, true);
}

void Graphics_lineShaderStyle(GraphicsObject* self, tapestry::ShaderObject* shader, tapestry::MatrixObject* matrix)
{
    shaderStyle(self, shader, matrix, true);
}

// The list is made first, so that it exists even when nothing is recorded or an error is raised.
void Graphics_drawPath(GraphicsObject* self, BaseObject* commands, BaseObject* data, String* winding)
{
    Target t = target(self);
    uint32_t commandCount = lengthOf(commands);
    uint32_t dataCount = lengthOf(data);
    // An empty or null vector ends the call before the other checks, so a bad winding name raises
    // no error in that case.
    if (commandCount == 0 || dataCount == 0)
        return;
    // The data holds x and y in pairs, so an odd count can't be right.
    if (dataCount % 2 != 0)
        throwInvalid(self);
    int32_t fill = 1;
    if (!winding || named(winding, "evenOdd"))
        fill = 1;
    else if (named(winding, "nonZero"))
        fill = 2;
    else
        throwNotAccepted(self, "winding");
    // Tested only after the arguments, so script gets the same errors whether or not the object
    // has a node.
    if (!t)
        return;
    std::vector<int32_t> codes = intsOf(commands);
    std::vector<double> numbers = numbersOf(data);
    t.list->drawPath(t.node, codes.data(), static_cast<int32_t>(codes.size()), numbers.data(),
        static_cast<int32_t>(numbers.size()), fill);
}

void Graphics_drawTriangles(
    GraphicsObject* self, BaseObject* vertices, BaseObject* indices, BaseObject* uvtData, String* culling)
{
    Target t = target(self);
    uint32_t vertexCount = lengthOf(vertices);
    if (vertexCount == 0)
        return;
    // Indices come three to a triangle. Without them each triangle takes three x, y pairs in a
    // row, six numbers, so 12 numbers make two triangles and 8 are refused.
    if (indices ? lengthOf(indices) % 3 != 0 : vertexCount % 6 != 0)
        throwInvalid(self);
    if (uvtData) {
        uint32_t points = vertexCount / 2;
        uint32_t uvtCount = lengthOf(uvtData);
        // Each point takes either two or three texture values. Four points, given as 8 vertex
        // numbers, therefore accept 8 or 12 values and nothing else.
        if (uvtCount != 2 * points && uvtCount != 3 * points)
            throwInvalid(self);
    }
    int32_t cull = 0;
    if (!culling || named(culling, "none"))
        cull = 0;
    else if (named(culling, "positive"))
        cull = 1;
    else if (named(culling, "negative"))
        cull = -1;
    else
        throwNotAccepted(self, "culling");
    if (!t)
        return;
    std::vector<double> points = numbersOf(vertices);
    std::vector<int32_t> order = indices ? intsOf(indices) : std::vector<int32_t> {};
    std::vector<double> uvt = uvtData ? numbersOf(uvtData) : std::vector<double> {};
    // Null pointers tell the list that indices or texture values were not given; the lengths
    // passed with them are then 0.
    t.list->drawTriangles(t.node, points.data(), static_cast<int32_t>(points.size()), indices ? order.data() : nullptr,
        static_cast<int32_t>(order.size()), uvtData ? uvt.data() : nullptr, static_cast<int32_t>(uvt.size()), cull);
}

namespace {

// ---- read-back ----

// A new instance of an API class made with the arguments (its public constructor).
BaseObject* construct(tapestry::PlayerToplevel* toplevel, uint32_t number, std::initializer_list<Atom> arguments)
{
    ClassClosure* cls = toplevel->apiClass(number);
    // Room for the receiver and eight arguments, which is what GraphicsGradientFill takes below. A
    // longer argument list would write past the end, so the array must grow with it.
    Atom argv[9] = { cls->toAtom() };
    int32_t argc = 0;
    for (Atom argument : arguments)
        argv[++argc] = argument;
    return atomObject(cls->construct(argc, argv));
}

void push(BaseObject* vector, Atom value) { static_cast<TypedVectorObject*>(vector)->push(&value, 1); }

// The children a parent's read-back may include: those whose security context the parent's may access.
bool parentMayRead(const SObject* parent, const SObject* child, void*)
{
    DisplayObject* parentObject = DisplayObject::fromNode(parent);
    DisplayObject* childObject = DisplayObject::fromNode(child);
    tapestry::SecurityContext* parentContext = parentObject ? parentObject->securityContext() : nullptr;
    tapestry::SecurityContext* childContext = childObject ? childObject->securityContext() : nullptr;
    // Access is refused only when both contexts are known and the parent's may not access the
    // child's; a missing context counts as permission.
    return !parentContext || !childContext || parentContext->canAccess(childContext, false);
}

// A new Matrix of the style's matrix followed by the object's, translations in whole pixels
// (integer division of the twips, truncating).
Atom newMatrix(tapestry::PlayerToplevel* toplevel, tapestry::MATRIX style, tapestry::MATRIX object)
{
    tapestry::MATRIX m;
    tapestry::MATRIX::concat(style, object, m);
    MvmCore* core = toplevel->core();
    // The division drops the fraction towards zero: a translation of 50 twips reads back as 2
    // pixels and -50 as -2.
    return construct(toplevel, ClassNumber::Matrix,
        { numberAtom(core, m.getA()), numberAtom(core, m.getB()), numberAtom(core, m.getC()),
            numberAtom(core, m.getD()), intAtom(core, m.tx / 20), intAtom(core, m.ty / 20) })
        ->toAtom();
}

// The GraphicsBitmapFill of a bitmap style: a BitmapData over the surface the style paints (a new
// surface over a movie's bitmap store), and the style's matrix followed by the object's, scaled from
// twips to pixels; repeat and smooth keep their defaults. Null for a style without a bitmap.
BaseObject* bitmapFillObject(
    tapestry::PlayerToplevel* toplevel, tapestry::RColor* style, const tapestry::MATRIX& matrix)
{
    const tapestry::BitmapFillData* b = style->bitmapData();
    if (!b || !b->bits)
        return nullptr;
    // The BitmapData is constructed at 1 by 1 only to have an object; its surface is replaced
    // below by the one the style paints. If neither kind of source matches, the 1 by 1 bitmap
    // stays.
    auto* data = tapestry::BitmapDataObject::fromAtom(
        construct(toplevel, ClassNumber::BitmapData, { intAtom(toplevel->core(), 1), intAtom(toplevel->core(), 1) })
            ->toAtom());
    if (auto* view = dynamic_cast<tapestry::SurfaceFillView*>(b->bits)) {
        data->attachSurface(&view->surface());
    } else if (auto* store = dynamic_cast<tapestry::PixelStore*>(b->bits); store && data->host()) {
        auto* surface = new (std::nothrow) tapestry::BitmapDataSurface(data->host(), store);
        if (surface) {
            data->attachSurface(surface);
            // Released only after the BitmapData has taken the surface; the pointer made here
            // isn't used again.
            surface->release(nullptr);
        }
    }
    tapestry::MATRIX styleMatrix = b->matrix;
    tapestry::MATRIX objectMatrix = matrix;
    tapestry::MATRIX m;
    tapestry::MATRIX::concat(styleMatrix, objectMatrix, m);
    // One twentieth cut down to a whole number of 65536ths, about 0.04999. A factor of 20
    // therefore reads back as about 0.99976, not exactly 1.
    constexpr double kTwipsToPixels = 3276.0 / 65536.0;
    MvmCore* core = toplevel->core();
    BaseObject* fill = construct(toplevel, ClassNumber::GraphicsBitmapFill, {});
    toplevel->setPublicProperty(fill->toAtom(), "bitmapData", data->toAtom());
    toplevel->setPublicProperty(fill->toAtom(), "matrix",
        construct(toplevel, ClassNumber::Matrix,
            { numberAtom(core, m.getA() * kTwipsToPixels), numberAtom(core, m.getB() * kTwipsToPixels),
                numberAtom(core, m.getC() * kTwipsToPixels), numberAtom(core, m.getD() * kTwipsToPixels),
                numberAtom(core, m.tx * kTwipsToPixels), numberAtom(core, m.ty * kTwipsToPixels) })
            ->toAtom());
    return fill;
}

// The graphics data object of a fill style: GraphicsSolidFill, GraphicsGradientFill or
// GraphicsBitmapFill; null for other kinds.
BaseObject* fillObject(tapestry::PlayerToplevel* toplevel, tapestry::RColor* style, const tapestry::MATRIX& matrix)
{
    MvmCore* core = toplevel->core();
    if (style->type == tapestry::RColor::kSolid) {
        const auto& c = style->current;
        // The style's current colour is premultiplied, so it is divided out before colour and
        // alpha are separated. Alpha is then given from 0 to 1: a byte of 128 becomes about 0.502.
        uint32_t argb = tapestry::unpremultiplyPixel(c.alpha() << 24 | c.red() << 16 | c.green() << 8 | c.blue());
        return construct(toplevel, ClassNumber::GraphicsSolidFill,
            { uintAtom(core, argb & 0xFFFFFF), numberAtom(core, (argb >> 24) / 255.0) });
    }
    if (style->type == tapestry::RColor::kBitmap)
        return bitmapFillObject(toplevel, style, matrix);
    if (style->type != tapestry::RColor::kGradient)
        return nullptr;
    const tapestry::GradientFill* g = style->gradientData();
    auto* arrayClass = static_cast<ArrayClass*>(toplevel->builtinClass(kClassArray));
    ArrayObject* colors = arrayClass->newArrayWithCapacity(g->gradient.stopCount);
    ArrayObject* alphas = arrayClass->newArrayWithCapacity(g->gradient.stopCount);
    ArrayObject* ratios = arrayClass->newArrayWithCapacity(g->gradient.stopCount);
    for (uint32_t i = 0; i < g->gradient.stopCount; ++i) {
        uint32_t colour = g->gradient.colours[i];
        colors->setUintProperty(i, uintAtom(core, colour));
        alphas->setUintProperty(i, numberAtom(core, (colour >> 24) / 255.0));
        ratios->setUintProperty(i, intAtom(core, g->gradient.ratios[i]));
    }
    // Two bits hold the spread mode: 4 is "reflect", 8 is "repeat" and any other value reads as
    // "pad".
    uint32_t spread = g->flags & 0xc;
    const char* spreadName = spread == 4 ? "reflect" : spread == 8 ? "repeat" : "pad";
    const char* interpolation = (g->flags & 1) ? "linearRGB" : "rgb";
    return construct(toplevel, ClassNumber::GraphicsGradientFill,
        { stringAtom(core->internConstantString(g->kind == tapestry::GradientFill::kLinear ? "linear" : "radial")),
            colors->toAtom(), alphas->toAtom(), ratios->toAtom(), newMatrix(toplevel, g->matrix, matrix),
            stringAtom(core->internConstantString(spreadName)), stringAtom(core->internConstantString(interpolation)),
            numberAtom(core, g->focal / 255.0) });
}

} // namespace

// The drawing of the node (and with recurse its accessible children) read back as graphics data:
// per group a fill (or a stroke holding the fill) and a GraphicsPath, each fill ended by a
// GraphicsEndFill and each stroke by an argument-less GraphicsStroke.
void Graphics_nativeGetGraphicsData(GraphicsObject* self, BaseObject* value, bool recurse)
{
    SObject* node = self->node();
    if (!node || !value)
        return;
    auto* toplevel = static_cast<tapestry::PlayerToplevel*>(self->toplevel());
    MvmCore* core = toplevel->core();
    tapestry::TelemetrySpan span(core->telemetry(), ".mw.readGraphicsData");
    tapestry::GraphicsDataSinks sinks;
    tapestry::RColor* kept = nullptr;
    // Holds a reference to kept, not a copy, because the chain is filled in only by the read
    // below. The fills are freed when the function ends, after the loop has finished using the
    // styles.
    struct KeptFills {
        tapestry::RColor*& head;
        ~KeptFills() { tapestry::FillChain::free(head); }
    } keptFills { kept };
    // The walk starts from an identity matrix, in the form the node's host uses, so the matrices
    // read back are relative to the node.
    tapestry::RenderContext context;
    tapestry::DisplayList* list = node->getDisplayList();
    context.matrix.setIdentity(list && list->raster() ? list->raster()->host : nullptr);
    tapestry::GraphicsDataReader::read(node, context, recurse, sinks, kept, &parentMayRead);

    using Sinks = tapestry::GraphicsDataSinks;
    BaseObject* fill = nullptr;
    bool stroke = false;
    BaseObject* commands = nullptr;
    BaseObject* data = nullptr;
    // Closes the group that was open, if it produced anything. A group whose fill couldn't be
    // expressed has a null fill and no stroke, so it gets no closing object.
    auto endGroup = [&] {
        if (stroke)
            push(value, construct(toplevel, ClassNumber::GraphicsStroke, {})->toAtom());
        else if (fill)
            push(value, construct(toplevel, ClassNumber::GraphicsEndFill, {})->toAtom());
    };
    // Three positions move through the sinks separately: points and commands as they are used, and
    // the style once per group. They stay in step only if every group's points and commands are
    // consumed, including those of a group that is left out.
    uint32_t point = 0;
    uint32_t command = 0;
    uint32_t style = 0;
    while (point < sinks.points.count()) {
        const tapestry::SPOINT& p = sinks.points[point];
        if (p.x == Sinks::kGroupSeparator) {
            endGroup();
            if (point + 1 >= sinks.points.count() || style >= sinks.fills.count())
                break;
            // A separator point is followed by a header point: its x tells the kind of group and
            // its y the line thickness in twips, 0 for a plain fill.
            const tapestry::SPOINT& header = sinks.points[point + 1];
            fill = fillObject(toplevel, sinks.fills[style], sinks.matrices[style]);
            ++style;
            stroke = false;
            if (fill) {
                if (header.y != 0) {
                    // The thickness goes back to pixels, so 100 twips read as 5. The remaining
                    // stroke settings are fixed values, not read from the drawing.
                    push(value,
                        construct(toplevel, ClassNumber::GraphicsStroke,
                            { numberAtom(core, header.y / 20.0), falseAtom,
                                stringAtom(core->internConstantString("normal")),
                                stringAtom(core->internConstantString("none")),
                                stringAtom(core->internConstantString("round")), numberAtom(core, 3), fill->toAtom() })
                            ->toAtom());
                    stroke = true;
                } else {
                    push(value, fill->toAtom());
                }
                // The path is pushed while its two vectors are still empty; the steps below fill
                // the same vectors, so the path in the result grows with them.
                commands = static_cast<TypedVectorClass*>(toplevel->builtinClass(kClassVectorInt))->newVector();
                data = static_cast<TypedVectorClass*>(toplevel->builtinClass(kClassVectorDouble))->newVector();
                const char* winding = header.x == Sinks::kFillGroup ? "evenOdd" : "nonZero";
                push(value,
                    construct(toplevel, ClassNumber::GraphicsPath,
                        { commands->toAtom(), data->toAtom(), stringAtom(core->internConstantString(winding)) })
                        ->toAtom());
            }
            // Skips the separator and its header, which must not be taken for coordinates.
            point += 2;
            continue;
        }
        if (command >= sinks.commands.count())
            break;
        int32_t code = sinks.commands[command++];
        if (fill)
            push(commands, intAtom(core, code));
        // Commands 1 and 2 use one point, command 3 uses two, a control point and an end point,
        // and others use none. Points are stepped over even without a fill; otherwise the next
        // command would read the wrong ones.
        uint32_t consumed = code == 1 || code == 2 ? 1 : code == 3 ? 2 : 0;
        for (uint32_t i = 0; i < consumed && point < sinks.points.count(); ++i, ++point) {
            if (fill) {
                push(data, numberAtom(core, sinks.points[point].x / 20.0));
                push(data, numberAtom(core, sinks.points[point].y / 20.0));
            }
        }
    }
    endGroup();
    // When the last group is a stroke, the closing GraphicsStroke is followed by a GraphicsEndFill
    // as well.
    if (stroke && fill)
        push(value, construct(toplevel, ClassNumber::GraphicsEndFill, {})->toAtom());
}

// Sprite and Shape share the same path, so each hands out one Graphics per display object, made on
// the first read of the property.
GraphicsObject* Sprite_graphics_get(tapestry::SpriteObject* self) { return GraphicsObject::of(self); }

GraphicsObject* Shape_graphics_get(tapestry::ShapeObject* self) { return GraphicsObject::of(self); }

} // namespace mvmplus::api::native
