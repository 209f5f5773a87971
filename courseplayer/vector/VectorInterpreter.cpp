// The vector command stream's interpreter: the walk, the structural, path and shape commands, the
// fills and line styles.

#include "courseplayer/vector/VectorInterpreter.h"

#include <cmath>
#include <numbers>

namespace tapestry::vector {

// Appends a scaling to what the matrix already does, so the existing translation is scaled too:
// translate(10, 0) followed by scale(2, 1) leaves tx at 20. The order of calls therefore matters.
void Matrix::scale(double sx, double sy)
{
    a *= sx;
    b *= sy;
    c *= sx;
    d *= sy;
    tx *= sx;
    ty *= sy;
}

void Matrix::translate(double dx, double dy)
{
    tx += dx;
    ty += dy;
}

// Appends a turn about the origin, in radians. A quarter turn takes a translation of (10, 0) to
// (0, 10).
void Matrix::rotate(double r)
{
    double cs = std::cos(r), sn = std::sin(r);
    // The old values are copied because each result needs both members of a pair, and the first of
    // them is overwritten before the second is worked out.
    Matrix m = *this;
    a = m.a * cs - m.b * sn;
    b = m.a * sn + m.b * cs;
    c = m.c * cs - m.d * sn;
    d = m.c * sn + m.d * cs;
    tx = m.tx * cs - m.ty * sn;
    ty = m.tx * sn + m.ty * cs;
}

// Maps the gradient's own square, 1638.4 units wide and centred on the origin, onto the box. For x
// 10 and width 200 without rotation, tx is 110 and the square's edges land on 10 and 210. The turn
// is applied before the stretch, so in a box that is not square the angle on screen differs from
// the one passed in.
Matrix Matrix::gradientBox(double width, double height, double rotation, double x, double y)
{
    Matrix m;
    double cs = std::cos(rotation), sn = std::sin(rotation);
    m.a = cs * width / 1638.4;
    m.b = sn * height / 1638.4;
    m.c = -sn * width / 1638.4;
    m.d = cs * height / 1638.4;
    m.tx = x + width / 2;
    m.ty = y + height / 2;
    return m;
}

namespace {

constexpr uint32_t kHotColor = 0xFF0000;
constexpr int32_t kCapSquare = 1, kCapFlat = 2, kJoinBevel = 16, kJoinMiter = 32;

std::u16string text16(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

// Halves go up for negative values too: -2.5 gives -2, where std::round would give -3.
double roundHalfUp(double v) { return std::floor(v + 0.5); }

// Code 1 and any unknown code mean "normal"; the line style readers pass 1 for streams that carry
// no code.
std::string scaleModeOf(int32_t code)
{
    switch (code) {
    case 2:
        return "none";
    case 3:
        return "horizontal";
    case 4:
        return "vertical";
    default:
        return "normal";
    }
}

// When both bits of a pair are set, flat wins over square and bevel over miter; with neither set
// the result is round. Bits 18 (2 + 16) give no caps and bevel joints, bits 33 (1 + 32) square
// caps and miter joints.
void capsAndJoints(int32_t bits, LineStyle& style)
{
    style.caps = (bits & kCapFlat) ? "none" : (bits & kCapSquare) ? "square" : "round";
    style.joints = (bits & kJoinBevel) ? "bevel" : (bits & kJoinMiter) ? "miter" : "round";
}

// The stops of a gradient: count U1, then colour U4, alpha percent U2, ratio U2 each. Stops that
// would begin past the end of the stream are not read (they could only be zeros).
void readStops(CommandReader& reader, Gradient& gradient, double alphaOverride)
{
    int32_t count = reader.readUnsigned(1);
    for (int32_t i = 0; i < count && !reader.exhausted(); ++i) {
        // The three lists grow together, so they keep equal lengths and entry i of each belongs to
        // the same stop.
        gradient.colors.push_back(uint32_t(reader.readUnsigned(4)));
        double alpha = reader.readUnsigned(2) / 100.0;
        // NaN means no override. The stream's alpha is a percentage and is divided by 100, while
        // an override is stored as given; the walk passes 0 to make a line invisible.
        gradient.alphas.push_back(std::isnan(alphaOverride) ? alpha : alphaOverride);
        gradient.ratios.push_back(reader.readUnsigned(2));
    }
}

// Maps the code range 0 to 4095 onto a full turn in degrees: 1024 gives about 90.02.
double angleOf(int32_t code) { return code * 360.0 / 4095.0; }

} // namespace

// State that lives for one redraw only. The command methods read through its reader, which counts
// consumed characters in lastOffset while pos stays on the command's first parameter.
struct VectorInterpreter::Run {
    CommandReader reader;
    VectorDisplay& display;
    const RedrawOptions& options;
    // Hot drawing starts switched off; command 0 with the flag 1, or command Z, switches it on
    // when the display has a hot area.
    bool hotOn = false;
    // Stream position of the latest line style's first parameter, or -1. Unlike m_lineStyle it
    // survives command P, which is how Q can bring the style back.
    int32_t lastLineStyle = -1;
    // The same kind of position for the latest fill, replayed by G.
    int32_t lastFill = -1;

    // The hot area's graphics when drawing into it is on.
    VectorGraphics* hot() { return hotOn ? display.hot() : nullptr; }
};

// ---- line styles and fills ----

int32_t VectorInterpreter::setLineStyle(Run& run, VectorGraphics& g, double alphaOverride, bool allowHinting)
{
    CommandReader& r = run.reader;
    r.lastOffset = 0;
    LineStyle style;
    int32_t thickness = r.readUnsigned(2);
    style.color = uint32_t(r.readUnsigned(4));
    double alpha = r.readUnsigned(2);
    int32_t bits = r.readUnsigned(1);
    // The scale code is present from version 2 on. Reading it in an older stream would swallow the
    // next command's letter.
    int32_t scaleCode = run.options.version >= 2 ? r.readUnsigned(1) : 1;
    // The override is a percentage here, since the division by 100 follows.
    if (!std::isnan(alphaOverride))
        alpha = alphaOverride;
    style.thickness = thickness;
    style.alpha = alpha / 100;
    // Hinting is used for odd thicknesses only: 3 may be hinted, 4 never. Command Y switches it
    // off altogether through m_pixelHinting.
    style.pixelHinting = allowHinting && (thickness % 2 != 0) && m_pixelHinting;
    style.scaleMode = scaleModeOf(scaleCode);
    capsAndJoints(bits, style);
    g.lineStyle(style);
    return r.lastOffset;
}

int32_t VectorInterpreter::setGradientLineStyle(Run& run, VectorGraphics& g, double alphaOverride, bool allowHinting)
{
    CommandReader& r = run.reader;
    r.lastOffset = 0;
    LineStyle style;
    int32_t thickness = r.readUnsigned(2);
    int32_t bits = r.readUnsigned(1);
    Gradient gradient;
    gradient.type = r.readUnsigned(1) == 2 ? "radial" : "linear";
    int32_t scaleCode = run.options.version >= 2 ? r.readUnsigned(1) : 1;
    double x = r.readSigned(2), y = r.readSigned(2);
    double w = r.readSigned(2), h = r.readSigned(2);
    // The stream holds an angle code; the matrix needs radians.
    gradient.rotation = angleOf(r.readUnsigned(2)) * kDegreeMultiplier;
    // An override of 0 applies to every stop, so the whole line becomes invisible and not just its
    // base colour.
    readStops(r, gradient, alphaOverride);
    gradient.matrix = Matrix::gradientBox(w, h, gradient.rotation, x, y);
    style.thickness = thickness;
    style.color = 0;
    style.alpha = 1.0;
    style.pixelHinting = allowHinting && (thickness % 2 != 0) && m_pixelHinting;
    style.scaleMode = scaleModeOf(scaleCode);
    capsAndJoints(bits, style);
    // The plain style has to come first: it sets thickness, caps and joints, and the gradient then
    // replaces its colour. A later plain lineStyle call would drop the gradient again.
    g.lineStyle(style);
    g.lineGradientStyle(gradient);
    return r.lastOffset;
}

// Takes no alpha override, because fills are drawn on the fill graphics alone; the hot area gets
// its own flat colour from the walk.
int32_t VectorInterpreter::startSolidFill(Run& run, VectorGraphics& g)
{
    CommandReader& r = run.reader;
    r.lastOffset = 0;
    uint32_t color = uint32_t(r.readUnsigned(4));
    double alpha = r.readUnsigned(2) / 100.0;
    g.beginFill(color, alpha);
    return r.lastOffset;
}

int32_t VectorInterpreter::startGradientFill(Run& run, VectorGraphics& g)
{
    CommandReader& r = run.reader;
    r.lastOffset = 0;
    Gradient gradient;
    gradient.type = r.readUnsigned(1) == 2 ? "radial" : "linear";
    double x = r.readSigned(2), y = r.readSigned(2);
    double w = r.readSigned(2), h = r.readSigned(2);
    double theta = angleOf(r.readUnsigned(2));
    readStops(r, gradient, kNoOverride);
    // The visible direction stays at theta when the box is not square.
    double rotation = std::atan2((h / w) * h * std::tan(theta * kDegreeMultiplier), h);
    // For a positive height atan2 yields only angles between -90 and 90 degrees, so directions
    // pointing left need half a turn more. In a square box, 135 degrees first comes out as -45 and
    // becomes 135 again.
    if (theta > 90 && theta < 270)
        rotation += std::numbers::pi;
    gradient.rotation = rotation;
    gradient.matrix = Matrix::gradientBox(w, h, rotation, x, y);
    g.beginGradientFill(gradient);
    return r.lastOffset;
}

// Gives the scale for an image whose loaded size may differ from its nominal one. The
// container-based scale is used when it reproduces the wanted size to within 2 pixels on both
// axes. Width 400, container and display width 200 and sx 0.5 give fx 1.0, and both products are
// 200, so it is accepted.
std::pair<double, double> assetScale(const VectorImageInfo& image, double sx, double sy)
{
    // Sizes below 1 are not used as divisors; such an image goes straight to the fallback.
    if (image.containerWidth >= 1 && image.containerHeight >= 1) {
        double fx = sx * image.width / image.containerWidth;
        if (std::abs(roundHalfUp(sx * image.width) - roundHalfUp(fx * image.displayWidth)) < 2) {
            double fy = sy * image.height / image.containerHeight;
            if (std::abs(roundHalfUp(sy * image.height) - roundHalfUp(fy * image.displayHeight)) < 2)
                return { fx, fy };
        }
    }
    // The fallback never shrinks: 0.5 becomes 1 and 1.5 stays. It is used for both axes even if
    // only one failed the comparison.
    return { sx < 1 ? 1 : sx, sy < 1 ? 1 : sy };
}

namespace {

// Tested before makeBitmap is asked for anything, because the sizes come from the stream or from
// the image and can be zero, negative or very large.
bool bitmapSizeFits(int32_t width, int32_t height)
{
    return width >= 1 && height >= 1 && width <= VectorInterpreter::kMaxBitmapSide
        && height <= VectorInterpreter::kMaxBitmapSide;
}

} // namespace

// Draws one turned and scaled copy of an image into a new bitmap and fills with that.
int32_t VectorInterpreter::startBitmapFill(Run& run, VectorGraphics& g)
{
    CommandReader& r = run.reader;
    r.lastOffset = 0;
    std::u16string id = r.readLiteral(2);
    // Two values are passed over unused, yet they must be counted to keep the following reads
    // aligned.
    r.skip(2);
    r.skip(2);
    int32_t bitmapWidth = r.readSigned(2), bitmapHeight = r.readSigned(2);
    double x = r.readSigned(2), y = r.readSigned(2);
    double sx = r.readFixed(4), sy = r.readFixed(4);
    double angle = angleOf(r.readUnsigned(2));
    double alpha = r.readUnsigned(2) / 100.0;
    // An image the drawing does not know starts no fill; its parameters are passed over all the same.
    const VectorImageInfo* image = run.display.image(id);
    if (!image)
        return r.lastOffset;
    if (!bitmapSizeFits(bitmapWidth, bitmapHeight)) {
        run.display.trace(u"ERROR: A bitmap fill of an invalid size is not drawn");
        return r.lastOffset;
    }
    auto [fx, fy] = assetScale(*image, sx, sy);
    // Turns the image about its centre: scale, bring the centre to the origin, rotate, then move
    // to the final place. A 100 by 60 image at scale 1 with x 10 and y 20 is shifted by (-50,
    // -30), turned, and shifted by (60, 50). Rotating earlier would swing it about its corner.
    Matrix m;
    m.scale(fx, fy);
    m.translate(-sx * image->width / 2, -sy * image->height / 2);
    m.rotate(angle * kDegreeMultiplier);
    m.translate(x + sx * image->width / 2, y + sy * image->height / 2);
    int32_t bitmap = run.display.makeBitmap(id, bitmapWidth, bitmapHeight, { m }, alpha);
    // The placement is already drawn into the bitmap, so the fill needs no matrix, and it does not
    // repeat.
    g.beginBitmapFill(bitmap, nullptr, false, true);
    return r.lastOffset;
}

// Builds one tile, with mirrored copies where the mode asks for them, and repeats it over the
// shape.
int32_t VectorInterpreter::startBitmapTileFill(Run& run, VectorGraphics& g)
{
    CommandReader& r = run.reader;
    r.lastOffset = 0;
    std::u16string id = r.readLiteral(2);
    double x = r.readSigned(2), y = r.readSigned(2);
    double sx = r.readFixed(4), sy = r.readFixed(4);
    double angle = angleOf(r.readUnsigned(2));
    double alpha = r.readUnsigned(2) / 100.0;
    int32_t mode = r.readUnsigned(1);
    const VectorImageInfo* image = run.display.image(id);
    if (!image)
        return r.lastOffset;
    auto [fx, fy] = assetScale(*image, sx, sy);
    run.display.setImageAlpha(id, alpha);
    int32_t w = toInt32(image->displayWidth), h = toInt32(image->displayHeight);
    // Starts with one copy under an untouched matrix: the image as it is, in the tile's top-left
    // corner.
    std::vector<Matrix> copies(1);
    int32_t width = w, height = h;
    // A negative scale flips the image to the other side of the axis, and moving it by twice its
    // size brings it back next to the original. With w 50 the flipped x 0 lands on 100 and x 50
    // stays on 50, so the copy covers 50 to 100.
    auto mirrored = [&](double scaleX, double scaleY, double dx, double dy) {
        Matrix m;
        m.scale(scaleX, scaleY);
        m.translate(dx, dy);
        copies.push_back(m);
    };
    // Mode 1 mirrors sideways, mode 2 downwards and mode 4 both ways with four copies; any other
    // mode repeats the plain image. The tile grows with the copies: at 50 by 40, mode 4 makes it
    // 100 by 80.
    switch (mode) {
    case 1:
        width = 2 * w;
        mirrored(-1, 1, 2.0 * w, 0);
        break;
    case 2:
        height = 2 * h;
        mirrored(1, -1, 0, 2.0 * h);
        break;
    case 4:
        width = 2 * w;
        height = 2 * h;
        mirrored(1, -1, 0, 2.0 * h);
        mirrored(-1, 1, 2.0 * w, 0);
        mirrored(-1, -1, 2.0 * w, 2.0 * h);
        break;
    default:
        break;
    }
    // Checked on the doubled size, since that is the bitmap really made.
    if (!bitmapSizeFits(width, height)) {
        run.display.trace(u"ERROR: A bitmap fill of an invalid size is not drawn");
        return r.lastOffset;
    }
    int32_t bitmap = run.display.makeBitmap(id, width, height, copies, alpha);
    // The pattern is turned first and scaled afterwards. The origin is then set directly, so that
    // neither step moves x and y.
    Matrix m;
    m.rotate(angle * kDegreeMultiplier);
    m.scale(fx, fy);
    m.tx = x;
    m.ty = y;
    g.beginBitmapFill(bitmap, &m, true, true);
    return r.lastOffset;
}

void VectorInterpreter::clearLineStyle(VectorGraphics& g) { g.lineStyle(LineStyle {}); }

// Runs an earlier fill or line style again by moving the reader back to its parameters. The
// position is that of the first parameter, so the letter sits one character before it. The alpha
// override reaches only the two line styles.
void VectorInterpreter::repeatCommand(Run& run, VectorGraphics& g, int32_t position, double alphaOverride)
{
    // A repeat before any fill or line style names no command and does nothing.
    if (position < 1)
        return;
    CommandReader& r = run.reader;
    int32_t savedPos = r.pos;
    r.pos = position - 1;
    char16_t letter = r.at(0);
    r.pos = position;
    switch (letter) {
    case u'N':
        setLineStyle(run, g, alphaOverride, true);
        break;
    case u'O':
        setGradientLineStyle(run, g, alphaOverride, true);
        break;
    case u'A':
        startSolidFill(run, g);
        break;
    case u'B':
        startGradientFill(run, g);
        break;
    case u'C':
        startBitmapFill(run, g);
        break;
    case u'F':
        startBitmapTileFill(run, g);
        break;
    case u'D':
        // This fill has no parameters to read again; whether there is a background is asked anew.
        if (run.display.hasSlideBackground())
            run.display.startSlideBackgroundFill(g);
        break;
    default:
        break;
    }
    // Without this the walk would continue from the replayed command. The repeating command has no
    // parameters of its own, so the walk adds nothing.
    r.pos = savedPos;
}

// Applies the current line style again with hinting on or off, which ellipses and closed curves
// use to draw their outline unhinted. It does nothing when no style is active.
void VectorInterpreter::reapplyLineStyle(Run& run, VectorGraphics& g, double alphaOverride, bool allowHinting)
{
    if (m_lineStyle < 1)
        return;
    CommandReader& r = run.reader;
    // The callers are in the middle of their own parameters, so the offset is saved along with the
    // position. A closed curve calls this after reading 10 characters (2 + 4 + 4), and its next
    // read must start at 10.
    int32_t savedPos = r.pos, savedOffset = r.lastOffset, savedLength = r.lastLength;
    r.pos = m_lineStyle - 1;
    char16_t letter = r.at(0);
    r.pos = m_lineStyle;
    if (letter == u'N')
        setLineStyle(run, g, alphaOverride, allowHinting);
    else if (letter == u'O')
        setGradientLineStyle(run, g, alphaOverride, allowHinting);
    r.pos = savedPos;
    r.lastOffset = savedOffset;
    r.lastLength = savedLength;
}

// ---- paths and shapes ----

void VectorInterpreter::continuePath(Run&, VectorGraphics& g, double x, double y, bool startPath)
{
    if (m_pathStarted) {
        g.lineTo(x, y);
        return;
    }
    if (startPath)
        m_pathStarted = true;
    m_pathX = x;
    m_pathY = y;
    g.moveTo(x, y);
}

int32_t VectorInterpreter::drawLine(Run& run, VectorGraphics& g, bool startPath)
{
    CommandReader& r = run.reader;
    r.lastOffset = 0;
    double x1 = r.readFixed(4), y1 = r.readFixed(4);
    double x2 = r.readFixed(4), y2 = r.readFixed(4);
    continuePath(run, g, x1, y1, startPath);
    g.lineTo(x2, y2);
    return r.lastOffset;
}

// The count includes the first point, which is read and used even when the count is 0 or 1.
int32_t VectorInterpreter::drawLines(Run& run, VectorGraphics& g, bool startPath)
{
    CommandReader& r = run.reader;
    r.lastOffset = 0;
    int32_t count = r.readUnsigned(2);
    double x = r.readFixed(4), y = r.readFixed(4);
    continuePath(run, g, x, y, startPath);
    // Points that would begin past the end of the stream could only be zeros: the count stops there.
    for (int32_t i = 1; i < count && !r.exhausted(); ++i) {
        double px = r.readFixed(4), py = r.readFixed(4);
        g.lineTo(px, py);
    }
    return r.lastOffset;
}

// Moves to its own start and closes itself, so it neither joins a running path nor starts one.
int32_t VectorInterpreter::drawPolygon(Run& run, VectorGraphics& g)
{
    CommandReader& r = run.reader;
    r.lastOffset = 0;
    int32_t count = r.readUnsigned(2);
    double x = r.readFixed(4), y = r.readFixed(4);
    g.moveTo(x, y);
    for (int32_t i = 1; i < count && !r.exhausted(); ++i) {
        double px = r.readFixed(4), py = r.readFixed(4);
        g.lineTo(px, py);
    }
    // Back to the first point, which is not repeated in the stream.
    g.lineTo(x, y);
    return r.lastOffset;
}

int32_t VectorInterpreter::drawRectangle(Run& run, VectorGraphics& g)
{
    CommandReader& r = run.reader;
    r.lastOffset = 0;
    double x = r.readFixed(4), y = r.readFixed(4);
    double w = r.readFixed(4), h = r.readFixed(4);
    g.drawRect(x, y, w, h);
    return r.lastOffset;
}

// Hinting is taken off for the outline and put back afterwards, so later shapes get the style as
// the stream set it.
int32_t VectorInterpreter::drawEllipse(Run& run, VectorGraphics& g, double alphaOverride)
{
    CommandReader& r = run.reader;
    r.lastOffset = 0;
    reapplyLineStyle(run, g, alphaOverride, false);
    double x = r.readFixed(4), y = r.readFixed(4);
    double w = r.readFixed(4), h = r.readFixed(4);
    g.drawEllipse(x, y, w, h);
    reapplyLineStyle(run, g, alphaOverride, true);
    return r.lastOffset;
}

// Draws a chain of curves, either joined to the running path or as a closed shape of its own. Only
// the closed form moves to its start directly and draws without hinting.
int32_t VectorInterpreter::drawCubicCurves(
    Run& run, VectorGraphics& g, double alphaOverride, bool closed, bool startPath)
{
    CommandReader& r = run.reader;
    r.lastOffset = 0;
    int32_t count = r.readUnsigned(2);
    double x0 = r.readFixed(4), y0 = r.readFixed(4);
    if (closed) {
        g.moveTo(x0, y0);
        reapplyLineStyle(run, g, alphaOverride, false);
    } else {
        continuePath(run, g, x0, y0, startPath);
    }
    if (count > 1) {
        // The count covers the start point and three points per curve: with 7, done goes 1, 4, 7
        // and two curves are drawn. Any count above 1 draws at least one.
        int32_t done = 1;
        do {
            double c1x = r.readFixed(4), c1y = r.readFixed(4);
            double c2x = r.readFixed(4), c2y = r.readFixed(4);
            double x = r.readFixed(4), y = r.readFixed(4);
            g.cubicCurveTo(c1x, c1y, c2x, c2y, x, y);
            done += 3;
        } while (done < count && !r.exhausted());
    }
    if (closed) {
        g.lineTo(x0, y0);
        reapplyLineStyle(run, g, alphaOverride, true);
    }
    return r.lastOffset;
}

// ---- commands drawn by other parts of the drawing: their parameters ----

ReflectionEffect readReflection(std::u16string_view stream, int32_t pos, int32_t* used)
{
    CommandReader r(stream);
    r.pos = pos;
    r.lastOffset = 0;
    ReflectionEffect reflection;
    reflection.distance = r.readUnsigned(2);
    reflection.ratio1 = r.readUnsigned(2);
    reflection.ratio2 = r.readUnsigned(2);
    reflection.alpha1 = r.readUnsigned(2);
    reflection.alpha2 = r.readUnsigned(2);
    reflection.heightPercent = r.readUnsigned(2);
    if (used)
        *used = r.lastOffset;
    return reflection;
}

int32_t VectorInterpreter::readText(Run& run, bool reflection)
{
    CommandReader& r = run.reader;
    r.lastOffset = 0;
    std::u16string id = r.readLiteral(2);
    bool wide = run.options.version >= 2;
    // From version 2 on the coordinates are four-character fractions, before that two-character
    // whole numbers.
    double x = wide ? r.readFixed(4) : r.readSigned(2);
    double y = wide ? r.readFixed(4) : r.readSigned(2);
    double rotation = r.readFixed(4);
    // The shadow flag sits at a fixed parameter offset.
    int32_t flagOffset = wide ? 14 : 10;
    bool shadow = r.at(flagOffset) == u'1';
    // Looking at the flag does not consume it, so its character is counted by hand.
    r.lastOffset += 1;
    run.display.addText(id, x, y, rotation, shadow, reflection);
    return r.lastOffset;
}

// The alpha is handed on as the stream's number, without the division that the fills do.
int32_t VectorInterpreter::readImage(Run& run, bool hot, bool reflection)
{
    CommandReader& r = run.reader;
    r.lastOffset = 0;
    std::u16string id = r.readLiteral(2);
    double x = r.readFixed(4), y = r.readFixed(4);
    double sx = r.readFixed(4), sy = r.readFixed(4);
    int32_t alpha = r.readUnsigned(2);
    run.display.addImage(id, x, y, sx, sy, alpha, hot, reflection);
    return r.lastOffset;
}

// A vector text record: read whole, then handed to the display, which draws its glyphs from the
// course's vector fonts. Line and glyph counts that run past the end of the stream stop there.
int32_t VectorInterpreter::readVectorText(Run& run)
{
    CommandReader& r = run.reader;
    r.lastOffset = 0;
    VectorTextRecord text;
    text.second = run.options.version >= 2;
    text.fontId = r.readLiteral(2);
    text.scale = r.readFixed(4);
    text.color = static_cast<uint32_t>(r.readUnsigned(4));
    if (text.second)
        text.alpha = r.readUnsigned(2);
    // The record states how many characters each glyph index takes, and the glyph loop below
    // depends on it.
    int32_t glyphDigits = r.readUnsigned(1);
    int32_t lines = r.readUnsigned(2);
    // All line headers come first and the glyphs follow in one run, so the counts have to be kept
    // until the glyph loop.
    for (int32_t i = 0; i < lines && !r.exhausted(); ++i) {
        VectorTextRecord::Line line;
        line.count = r.readUnsigned(2);
        line.x = r.readFixed(4);
        line.y = r.readFixed(4);
        text.lines.push_back(line);
    }
    if (text.second) {
        int32_t words = r.readUnsigned(3);
        if (words > 0) {
            int32_t wordDigits = r.readUnsigned(1);
            // Word starts of no digits take no characters: there is nothing to read.
            for (int32_t i = 0; i < words && wordDigits > 0 && !r.exhausted(); ++i)
                text.wordStarts.push_back(r.readUnsigned(wordDigits));
        }
    }
    for (VectorTextRecord::Line& line : text.lines) {
        int32_t read = 0;
        for (; read < line.count && !r.exhausted(); ++read) {
            VectorTextRecord::Glyph glyph;
            // A vertical offset is optional and marked by #. The next unread character is looked
            // at and consumed only when it is the mark.
            if (text.second && r.at(r.lastOffset) == u'#') {
                r.lastOffset += 1;
                glyph.yOffset = r.readFixed(4);
            }
            glyph.advance = r.readFixed(4);
            glyph.index = r.readUnsigned(glyphDigits);
            text.glyphs.push_back(glyph);
        }
        // Set to what was really read, so the line counts always add up to the number of glyphs. A
        // line announcing 5 glyphs in a stream that ends after 3 keeps 3.
        line.count = read;
    }
    run.display.drawVectorText(text);
    return r.lastOffset;
}

// ---- the walk ----

RedrawResult VectorInterpreter::redraw(std::u16string_view stream, VectorDisplay& display, const RedrawOptions& options)
{
    RedrawResult result;
    // Path, reflection and line style state is held in members, so it is cleared here to keep one
    // drawing from running on into the next.
    m_pathStarted = false;
    m_reflectionIndex = -1;
    m_lineStyle = -1;
    // The reader works on this copy, which must stay unchanged during the walk.
    m_stream.assign(stream);
    Run run { CommandReader(m_stream), display, options };
    CommandReader& r = run.reader;
    // A leading 0 shifts the list by one, so that entry 1 is the position of the first command,
    // entry 2 that of the second.
    if (options.collectPositions)
        result.positions.push_back(0);

    // The first container is made before any command is read, so a stream that does not begin with
    // command 0 still has somewhere to draw.
    display.clearDrawing();
    display.addContainer(1);

    const int32_t length = int32_t(m_stream.size());
    while (r.pos < length) {
        char16_t letter = m_stream[size_t(r.pos)];
        if (options.collectPositions)
            result.positions.push_back(r.pos);
        // From here pos is the first parameter, which the readers and the remembered positions
        // rely on.
        r.pos += 1;
        int32_t used = 0;
        // Fetched before the command runs, so a change of hotOn by 0 or Z takes effect with the
        // next command.
        VectorGraphics* hot = run.hot();
        switch (letter) {
        case u'0': {
            r.lastOffset = 0;
            result.hasNonTextShapes = true;
            m_pathStarted = false;
            // The flag asks for hot drawing, but it counts only if the display has a hot area.
            run.hotOn = r.at(0) == u'1' && display.hot();
            double scale = 1;
            used = 1;
            // From version 4 on a scale follows the flag, which makes 1 + 4 = 5 characters; older
            // streams have the flag alone.
            if (options.version >= 4) {
                r.lastOffset = 1;
                scale = r.readFixed(4);
                used = 5;
            }
            display.addContainer(scale);
            if (VectorGraphics* area = display.hot())
                area->endFill();
            break;
        }
        case u'1':
        case u'w':
            break;
        case u'Z':
            run.hotOn = display.hot() != nullptr;
            break;
        case u'Y':
            m_pixelHinting = false;
            break;
        case u'2':
            m_pathStarted = false;
            break;
        case u'3':
            // Closes the running path on every graphics with a line to the start that continuePath
            // remembered.
            m_pathStarted = false;
            if (hot)
                hot->lineTo(m_pathX, m_pathY);
            display.border().lineTo(m_pathX, m_pathY);
            display.fill().lineTo(m_pathX, m_pathY);
            break;
        case u'N':
        case u'O': {
            result.hasNonTextShapes = true;
            auto apply = [&](VectorGraphics& g, double alphaOverride) {
                return letter == u'N' ? setLineStyle(run, g, alphaOverride, true)
                                      : setGradientLineStyle(run, g, alphaOverride, true);
            };
            // The hot area and the border get the line as given, while the fill graphics gets it
            // with alpha 0, so the visible line is drawn once.
            if (hot)
                apply(*hot, kNoOverride);
            run.lastLineStyle = r.pos;
            m_lineStyle = r.pos;
            apply(display.border(), kNoOverride);
            // All the calls read the same characters, so the length of the last one stands for the
            // command.
            used = apply(display.fill(), 0);
            break;
        }
        case u'P':
            if (hot)
                clearLineStyle(*hot);
            // Only the active style is forgotten; run.lastLineStyle stays for command Q.
            m_lineStyle = -1;
            clearLineStyle(display.border());
            clearLineStyle(display.fill());
            break;
        case u'Q':
            if (hot)
                repeatCommand(run, *hot, run.lastLineStyle, kNoOverride);
            m_lineStyle = run.lastLineStyle;
            repeatCommand(run, display.border(), run.lastLineStyle, kNoOverride);
            repeatCommand(run, display.fill(), run.lastLineStyle, 0);
            break;
        case u'A':
        case u'B':
        case u'C':
        case u'F':
            result.hasNonTextShapes = true;
            // The hot area is filled with one opaque colour whatever the real fill is, and the
            // fill itself goes to the fill graphics alone.
            if (hot)
                hot->beginFill(kHotColor, 1);
            run.lastFill = r.pos;
            used = letter == u'A' ? startSolidFill(run, display.fill())
                : letter == u'B'  ? startGradientFill(run, display.fill())
                : letter == u'C'  ? startBitmapFill(run, display.fill())
                                  : startBitmapTileFill(run, display.fill());
            break;
        case u'D':
            // Remembered even when there is no slide background; G then finds the letter D and
            // asks again.
            run.lastFill = r.pos;
            if (display.hasSlideBackground()) {
                if (hot)
                    hot->beginFill(kHotColor, 1);
                display.startSlideBackgroundFill(display.fill());
            }
            break;
        case u'G':
            if (hot)
                hot->beginFill(kHotColor, 1);
            repeatCommand(run, display.fill(), run.lastFill, kNoOverride);
            break;
        case u'E':
            for (VectorGraphics* g : { hot, &display.fill() }) {
                if (!g)
                    continue;
                // The line goes before the fill ends, because ending a fill closes an open figure
                // with a line in the current style. The active style is then applied again for
                // what follows.
                clearLineStyle(*g);
                g->endFill();
                if (m_lineStyle >= 0)
                    repeatCommand(run, *g, m_lineStyle, kNoOverride);
            }
            break;
        case u'b':
            m_pathStarted = false;
            if (hot)
                drawEllipse(run, *hot, kNoOverride);
            drawEllipse(run, display.border(), kNoOverride);
            used = drawEllipse(run, display.fill(), 0);
            break;
        case u'c':
            m_pathStarted = false;
            if (hot)
                drawRectangle(run, *hot);
            drawRectangle(run, display.border());
            used = drawRectangle(run, display.fill());
            break;
        // The fill graphics comes last and is the only one told to start the path; e and g keep
        // the same order.
        case u'd':
            if (hot)
                drawLine(run, *hot, false);
            drawLine(run, display.border(), false);
            used = drawLine(run, display.fill(), true);
            break;
        case u'e':
            if (hot)
                drawLines(run, *hot, false);
            drawLines(run, display.border(), false);
            used = drawLines(run, display.fill(), true);
            break;
        case u'f':
            m_pathStarted = false;
            if (hot)
                drawPolygon(run, *hot);
            drawPolygon(run, display.border());
            used = drawPolygon(run, display.fill());
            break;
        case u'g':
        case u'h': {
            // Command g continues the running path, while h is a closed shape and breaks it off.
            bool closed = letter == u'h';
            if (closed)
                m_pathStarted = false;
            if (hot)
                drawCubicCurves(run, *hot, kNoOverride, closed, false);
            drawCubicCurves(run, display.border(), kNoOverride, closed, false);
            used = drawCubicCurves(run, display.fill(), 0, closed, !closed);
            break;
        }
        case u'4':
        case u'7':
            // A text's reflection (7) is read like the text itself but does not count as text in
            // the result.
            if (letter == u'4')
                result.hasText = true;
            m_pathStarted = false;
            used = readText(run, letter == u'7');
            // Later shapes go into a fresh container instead of the one in use before the text.
            display.addContainer(1);
            break;
        case u'i':
            result.hasText = true;
            m_pathStarted = false;
            used = readVectorText(run);
            break;
        case u'5':
        case u'8':
            m_pathStarted = false;
            // Only the image itself can go into the hot area, never its reflection.
            used = readImage(run, hot != nullptr && letter == u'5', letter == u'8');
            display.addFillAndBorder();
            break;
        case u'6':
            // Draws nothing; thirteen values of two characters, 26 in all, are passed over to
            // reach the next command.
            r.lastOffset = 0;
            for (int i = 0; i < 13; ++i)
                r.skip(2);
            used = r.lastOffset;
            break;
        case u't':
        case u'u': {
            r.lastOffset = 0;
            ShadowEffect shadow;
            shadow.distance = r.readFixed(4);
            shadow.angle = r.readFixed(4);
            shadow.color = static_cast<uint32_t>(r.readUnsigned(4));
            shadow.alpha = r.readUnsigned(2);
            shadow.blurX = r.readUnsigned(2);
            shadow.blurY = r.readUnsigned(2);
            shadow.strength = r.readUnsigned(2);
            shadow.quality = r.readUnsigned(1);
            // The inner flag sits at a fixed parameter offset.
            shadow.inner = r.at(21) == u'1';
            r.lastOffset += 1;
            shadow.sizeFactor = r.readFixed(4);
            used = r.lastOffset;
            display.addShadow(shadow, letter == u'u');
            break;
        }
        case u'x': {
            r.lastOffset = 0;
            PerspectiveShadowEffect shadow;
            shadow.distance = r.readFixed(4);
            shadow.angle = r.readFixed(4);
            shadow.color = static_cast<uint32_t>(r.readUnsigned(4));
            shadow.alpha = r.readUnsigned(2);
            shadow.blurX = r.readUnsigned(2);
            shadow.blurY = r.readUnsigned(2);
            shadow.strength = r.readUnsigned(2);
            shadow.quality = r.readUnsigned(1);
            shadow.scaleX = r.readFixed(4);
            shadow.scaleY = r.readFixed(4);
            shadow.skewC = r.readFixed(4);
            shadow.skewB = r.readFixed(4);
            used = r.lastOffset;
            display.addPerspectiveShadow(shadow);
            break;
        }
        case u'v': {
            // Kept as a position, like the line style, so that the parameters can be read again
            // through readReflection.
            m_reflectionIndex = r.pos;
            ReflectionEffect reflection = readReflection(m_stream, r.pos, &used);
            // The parameters went through a separate reader, so this one is brought to the same
            // count.
            r.lastOffset = used;
            display.addReflection(reflection);
            break;
        }
        default:
            // The length of an unknown command cannot be known, so nothing is skipped and the walk
            // goes on with the very next character.
            display.trace(text16("ERROR: Unhandled Vector Command: ") + letter);
            break;
        }
        // Together with the step over the letter this is the only lasting move of the reader;
        // replayed commands put pos back themselves.
        r.pos += used;
    }
    // A fill still open at the end of the stream is finished here.
    display.fill().endFill();
    if (options.version == 2)
        display.raiseTexts();
    return result;
}

} // namespace tapestry::vector
