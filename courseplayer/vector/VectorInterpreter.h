#pragma once

#include "courseplayer/vector/VectorStream.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The interpreter of a vector command stream. It walks the stream once per redraw and builds the
// drawing through a VectorDisplay: shape containers (each with a fill sprite and a border shape
// above it), the hot area, and the drawing calls on their graphics. Fills are drawn only into the
// fill sprite; outlines into the border shape, and again into the fill sprite with alpha 0 so that
// its bounds and hit area include the stroke; the hot area gets the same geometry with every fill
// an opaque red. The display that receives the calls owns the display objects.
namespace tapestry::vector {

inline constexpr double kDegreeMultiplier = 0.01745329;
inline constexpr double kNoOverride = std::numeric_limits<double>::quiet_NaN();

// A 2-D matrix with the platform's operations (each concatenated after the matrix).
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    void scale(double sx, double sy);
    void translate(double dx, double dy);
    void rotate(double radians);
    static Matrix gradientBox(double width, double height, double rotation, double x, double y);
};

struct LineStyle {
    double thickness = kNoOverride; // NaN: the stroke is off
    uint32_t color = 0;
    double alpha = 1;
    bool pixelHinting = false;
    std::string scaleMode = "normal";
    std::string caps; // empty: none given
    std::string joints; // empty: none given
    double miterLimit = 3;
};

struct Gradient {
    std::string type; // "linear" or "radial"
    std::vector<uint32_t> colors;
    std::vector<double> alphas;
    std::vector<int32_t> ratios;
    double rotation = 0; // the angle the gradient box was made with, in radians
    Matrix matrix;
};

// One platform Graphics: the calls the interpreter makes.
class VectorGraphics {
public:
    virtual ~VectorGraphics() = default;
    virtual void clear() = 0;
    virtual void moveTo(double x, double y) = 0;
    virtual void lineTo(double x, double y) = 0;
    virtual void cubicCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) = 0;
    virtual void drawRect(double x, double y, double width, double height) = 0;
    virtual void drawEllipse(double x, double y, double width, double height) = 0;
    virtual void beginFill(uint32_t color, double alpha) = 0;
    virtual void beginGradientFill(const Gradient& gradient) = 0;
    // `bitmap` is what VectorDisplay::makeBitmap answered; `matrix` is null for none.
    virtual void beginBitmapFill(int32_t bitmap, const Matrix* matrix, bool repeat, bool smooth) = 0;
    virtual void lineStyle(const LineStyle& style) = 0;
    virtual void lineGradientStyle(const Gradient& gradient) = 0;
    virtual void endFill() = 0;
};

// A picture the stream names by id: its nominal size from the course data, the size of the bitmap
// actually loaded (0 while nothing is), and the current size of its display object at scale 1.
struct VectorImageInfo {
    double width = 0, height = 0;
    double containerWidth = 0, containerHeight = 0;
    double displayWidth = 0, displayHeight = 0;
};

// The scale factors applied to a picture drawn at the stream's factors (sx, sy): corrected for a
// loaded asset whose size differs from the picture's nominal size, when it shows at its loaded size.
std::pair<double, double> assetScale(const VectorImageInfo& image, double sx, double sy);

// What a redraw builds into. Text, pictures, shadows and reflections are reported with their
// parameters; a display that does not draw them yet ignores them.
// One vector text record ("i"): glyphs of a vector font laid out when the course was published.
// The second layout (course data from version 2) adds an alpha, glyph offsets and word starts.
struct VectorTextRecord {
    struct Line {
        int32_t count = 0;
        double x = 0;
        double y = 0;
    };
    struct Glyph {
        double yOffset = 0;
        double advance = 0;
        int32_t index = 0;
    };
    bool second = false;
    std::u16string fontId;
    double scale = 0;
    uint32_t color = 0;
    int32_t alpha = 100;
    std::vector<Line> lines;
    // Index of the first glyph of each word, counted over the whole record.
    std::vector<int32_t> wordStarts;
    // The glyphs of every line, in line order (a line cut short by the stream holds fewer).
    std::vector<Glyph> glyphs;
};

// The parameters of the drawing effects: drop shadows ("t" of the drawing, "u" of the current shape
// container), the shadow cast on the floor ("x") and the fading mirror image ("v").
struct ShadowEffect {
    double distance = 0, angle = 0;
    uint32_t color = 0;
    int32_t alpha = 0, blurX = 0, blurY = 0, strength = 0, quality = 0;
    bool inner = false;
    double sizeFactor = 1;
};
struct PerspectiveShadowEffect {
    double distance = 0, angle = 0;
    uint32_t color = 0;
    int32_t alpha = 0, blurX = 0, blurY = 0, strength = 0, quality = 0;
    double scaleX = 1, scaleY = 1, skewC = 0, skewB = 0;
};
struct ReflectionEffect {
    int32_t distance = 0, ratio1 = 0, ratio2 = 0, alpha1 = 0, alpha2 = 0, heightPercent = 0;
};

// Reads the parameters of "v" at parameter position `pos` of the stream (what a redraw of the
// reflection reads again); the characters consumed go to *used when it is given.
ReflectionEffect readReflection(std::u16string_view stream, int32_t pos, int32_t* used = nullptr);

class VectorDisplay {
public:
    virtual ~VectorDisplay() = default;
    // Empties the hot area and the display sprite (texts of the last run destroyed).
    virtual void clearDrawing() = 0;
    // A new shape container (scaled by `scale`) with a fill sprite and a border shape above it, on
    // top of the display sprite; they become current.
    virtual void addContainer(double scale) = 0;
    // A further fill sprite and border shape on top of the current container; they become current.
    virtual void addFillAndBorder() = 0;
    virtual VectorGraphics& border() = 0;
    virtual VectorGraphics& fill() = 0;
    virtual VectorGraphics* hot() = 0; // null when the drawing keeps no hot area

    // The registered picture of an id, or null.
    virtual const VectorImageInfo* image(std::u16string_view id) = 0;
    // A transparent bitmap of the size given with the picture drawn into it once per matrix, its
    // alpha multiplied by `alpha`; answers the handle given to beginBitmapFill.
    virtual int32_t makeBitmap(
        std::u16string_view id, int32_t width, int32_t height, const std::vector<Matrix>& copies, double alpha)
        = 0;
    // The tile fill shows its picture at the fill's alpha.
    virtual void setImageAlpha(std::u16string_view, double) { }
    virtual bool hasSlideBackground() = 0;
    // The slide background as seen through the owner's place, as a bitmap fill on `graphics`.
    virtual void startSlideBackgroundFill(VectorGraphics& graphics) = 0;

    virtual void addText(std::u16string_view, double, double, double, bool, bool /*reflection*/) { }
    virtual void addImage(
        std::u16string_view, double, double, double, double, int32_t, bool /*hot*/, bool /*reflection*/)
    {
    }
    // Runs after the stream has been walked: at course data version 2 the texts go on top of their
    // parents.
    virtual void raiseTexts() { }
    // The glyphs of a vector text record, drawn into the current fill.
    virtual void drawVectorText(const VectorTextRecord&) { }
    // The effects, drawn when their command is met: a shadow of the drawing or (`ofContainer`) of the
    // current shape container, the floor shadow and the reflection of the drawing.
    virtual void addShadow(const ShadowEffect&, bool /*ofContainer*/) { }
    virtual void addPerspectiveShadow(const PerspectiveShadowEffect&) { }
    virtual void addReflection(const ReflectionEffect&) { }
    virtual void trace(std::u16string_view line) = 0;
};

struct RedrawOptions {
    double version = 2; // the course data version
    bool collectPositions = false;
};

struct RedrawResult {
    bool hasText = false;
    bool hasNonTextShapes = false;
    std::vector<int32_t> positions; // with collectPositions: 0, then the position of every letter
};

// The drawing state of one factory, kept across its redraws.
class VectorInterpreter {
public:
    // Walks `stream` into `display`, after clearing the previous drawing (an empty stream leaves the
    // first, empty container).
    RedrawResult redraw(std::u16string_view stream, VectorDisplay& display, const RedrawOptions& options);

    bool pixelHinting() const { return m_pixelHinting; }
    void setPixelHinting(bool on) { m_pixelHinting = on; }
    // The stream of the last run, kept for what re-reads it later (a reflection's parameters).
    const std::u16string& lastStream() const { return m_stream; }
    int32_t reflectionIndex() const { return m_reflectionIndex; }

    // The layout limits of a bitmap a fill builds; outside them the fill is refused with a trace.
    static constexpr int32_t kMaxBitmapSide = 8191;

private:
    struct Run;
    int32_t setLineStyle(Run& run, VectorGraphics& g, double alphaOverride, bool allowHinting);
    int32_t setGradientLineStyle(Run& run, VectorGraphics& g, double alphaOverride, bool allowHinting);
    int32_t startSolidFill(Run& run, VectorGraphics& g);
    int32_t startGradientFill(Run& run, VectorGraphics& g);
    int32_t startBitmapFill(Run& run, VectorGraphics& g);
    int32_t startBitmapTileFill(Run& run, VectorGraphics& g);
    void repeatCommand(Run& run, VectorGraphics& g, int32_t position, double alphaOverride);
    void reapplyLineStyle(Run& run, VectorGraphics& g, double alphaOverride, bool allowHinting);
    void clearLineStyle(VectorGraphics& g);

    void continuePath(Run& run, VectorGraphics& g, double x, double y, bool startPath);
    int32_t drawLine(Run& run, VectorGraphics& g, bool startPath);
    int32_t drawLines(Run& run, VectorGraphics& g, bool startPath);
    int32_t drawPolygon(Run& run, VectorGraphics& g);
    int32_t drawRectangle(Run& run, VectorGraphics& g);
    int32_t drawEllipse(Run& run, VectorGraphics& g, double alphaOverride);
    int32_t drawCubicCurves(Run& run, VectorGraphics& g, double alphaOverride, bool closed, bool startPath);
    int32_t readVectorText(Run& run);
    int32_t readText(Run& run, bool reflection);
    int32_t readImage(Run& run, bool hot, bool reflection);

    bool m_pixelHinting = true;
    std::u16string m_stream;
    int32_t m_reflectionIndex = -1;
    int32_t m_lineStyle = -1;
    bool m_pathStarted = false;
    double m_pathX = 0, m_pathY = 0;
};

} // namespace tapestry::vector
