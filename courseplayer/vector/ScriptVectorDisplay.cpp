// The interpreter's drawing built of script Sprites and Shapes, drawn through their Graphics.

#include "courseplayer/vector/ScriptVectorDisplay.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"

#include "courseplayer/triggers/EngineSupport.h"

#include <cmath>

namespace tapestry::vector {

namespace tr = tapestry::triggers;
using mvmplus::Atom;

ScriptVectorDisplay::ScriptVectorDisplay(
    mvmplus::MethodEnv* env, Atom displaySprite, Atom hotArea, Atom fills, Atom borders)
    : m_env(env)
    , m_root(displaySprite)
    , m_hotArea(hotArea)
    , m_hasHot(!tr::isNothing(hotArea))
    , m_fills(fills)
    , m_borders(borders)
    , m_fill(env, &m_bitmaps)
    , m_border(env, &m_bitmaps)
    , m_hot(env, &m_bitmaps)
{
    if (m_hasHot)
        m_hot.target(tr::getProperty(env, hotArea, "graphics"));
}

Atom ScriptVectorDisplay::make(const char* className)
{
    Atom cls = tr::definition(m_env, "lumen.display", className);
    return tr::constructClass(m_env, static_cast<mvmplus::ClassClosure*>(mvmplus::atomObject(cls)), {});
}

void ScriptVectorDisplay::clearDrawing()
{
    if (m_hasHot) {
        while (tr::toNumber(tr::getProperty(m_env, m_hotArea, "numChildren")) > 0)
            tr::callMethod(m_env, m_hotArea, "removeChildAt", { tr::num(m_env, 0) });
        m_hot.clear();
    }
    while (tr::toNumber(tr::getProperty(m_env, m_root, "numChildren")) > 0)
        tr::callMethod(m_env, m_root, "removeChildAt", { tr::num(m_env, 0) });
    tr::callMethod(m_env, tr::getProperty(m_env, m_root, "graphics"), "clear");
    tr::setProperty(m_env, m_root, "filters", tr::newArray(m_env));
    tr::setProperty(m_env, m_root, "mouseEnabled", mvmplus::falseAtom);
}

void ScriptVectorDisplay::addContainer(double scale)
{
    Atom container = make("Sprite");
    tr::callMethod(m_env, m_root, "addChild", { container });
    tr::setProperty(m_env, container, "mouseEnabled", mvmplus::falseAtom);
    tr::setProperty(m_env, container, "mouseChildren", mvmplus::falseAtom);
    tr::setProperty(m_env, container, "scaleX", tr::num(m_env, scale));
    tr::setProperty(m_env, container, "scaleY", tr::num(m_env, scale));
    m_container = container;
    addFillAndBorder();
}

void ScriptVectorDisplay::addFillAndBorder()
{
    Atom fill = make("Sprite");
    tr::callMethod(m_env, m_container, "addChild", { fill });
    Atom border = make("Shape");
    tr::callMethod(m_env, m_container, "addChild", { border });
    if (m_fills)
        tr::push(m_env, m_fills, fill);
    if (m_borders)
        tr::push(m_env, m_borders, border);
    m_fillSprite = fill;
    m_fill.target(tr::getProperty(m_env, fill, "graphics"));
    m_border.target(tr::getProperty(m_env, border, "graphics"));
}

void ScriptVectorDisplay::trace(std::u16string_view line) { tr::trace(m_env, line); }

// The font of that id from the action handler's fonts, or null.
static Atom fontById(mvmplus::MethodEnv* env, Atom handler, std::u16string_view id)
{
    if (!handler || tr::isNothing(handler))
        return mvmplus::nullObjectAtom;
    Atom font = mvmplus::nullObjectAtom;
    if (tr::hasPublicMember(env, handler, tr::newText(env, "GetFontById"))) {
        font = tr::callMethod(env, handler, "GetFontById", { tr::textAtom(env, id) });
    } else {
        Atom manager = tr::optionalMember(env, handler, "m_oFontManager");
        if (!tr::isNothing(manager))
            font = tr::callMethod(env, manager, "GetFontById", { tr::textAtom(env, id) });
    }
    return tr::isNothing(font) ? mvmplus::nullObjectAtom : font;
}

void ScriptVectorDisplay::drawVectorText(const VectorTextRecord& text)
{
    if (!m_fillSprite)
        return;
    Atom target = m_fillSprite;
    Atom graphics = tr::getProperty(m_env, target, "graphics");
    auto glyphCall = [&](Atom font, const VectorTextRecord::Glyph& glyph, double x, double y, double alpha) {
        tr::callMethod(m_env, font, "DrawGlyph",
            { tr::num(m_env, glyph.index), target, tr::num(m_env, x), tr::num(m_env, y), tr::num(m_env, text.scale),
                tr::num(m_env, text.color), tr::num(m_env, alpha) });
    };
    size_t g = 0;
    if (!text.second) {
        for (const VectorTextRecord::Line& line : text.lines) {
            double x = line.x;
            for (int32_t i = 0; i < line.count && g < text.glyphs.size(); ++i, ++g) {
                const VectorTextRecord::Glyph& glyph = text.glyphs[g];
                tr::callMethod(m_env, graphics, "lineStyle",
                    { tr::num(m_env, NAN), tr::num(m_env, 0), tr::num(m_env, 1.0), mvmplus::falseAtom,
                        tr::textAtom(m_env, "normal"), mvmplus::nullStringAtom, mvmplus::nullStringAtom,
                        tr::num(m_env, 3) });
                Atom font = fontById(m_env, m_handler, text.fontId);
                if (tr::isNothing(font))
                    trace(u"Could not find the font with id: " + text.fontId);
                else
                    glyphCall(font, glyph, x, line.y, 1.0);
                x += glyph.advance;
            }
        }
        return;
    }
    Atom font = fontById(m_env, m_handler, text.fontId);
    if (tr::isNothing(font))
        trace(u"ERROR: Could not find the font with id: " + text.fontId);
    bool chars = m_vectorChars && !tr::isNothing(m_vectorChars);
    bool letters = chars && m_animateText && !tr::isNothing(font);
    Atom words = chars ? tr::getProperty(m_env, m_vectorChars, "WordSprites") : mvmplus::nullObjectAtom;
    uint32_t firstNew = chars && !tr::isNothing(words) ? tr::lengthOf(m_env, words) : 0;
    size_t nextStart = 0;
    Atom word = mvmplus::nullObjectAtom;
    auto set = [&](Atom object, const char* name, double value) {
        tr::setProperty(m_env, object, name, tr::num(m_env, value));
    };
    for (const VectorTextRecord::Line& line : text.lines) {
        double x = line.x;
        for (int32_t i = 0; i < line.count && g < text.glyphs.size(); ++i, ++g) {
            const VectorTextRecord::Glyph& glyph = text.glyphs[g];
            if (letters) {
                // The glyph counter runs on across lines: a word may start anywhere in the record.
                if (nextStart < text.wordStarts.size() && static_cast<int64_t>(g) == text.wordStarts[nextStart]) {
                    word = tr::callMethod(m_env, m_vectorChars, "AddWord");
                    ++nextStart;
                } else if (tr::isNothing(word)) {
                    word = tr::callMethod(m_env, m_vectorChars, "AddWord");
                }
                Atom letter = tr::callMethod(m_env, m_vectorChars, "AddChar", { word });
                set(letter, "OffsetX", x);
                set(letter, "OffsetY", line.y);
                if (tr::lengthOf(m_env, tr::getProperty(m_env, word, "CharSprites")) == 1) {
                    for (const char* name : { "OffsetX", "RawXPos", "x" })
                        set(word, name, x);
                    for (const char* name : { "OffsetY", "RawYPos", "y" })
                        set(word, name, line.y);
                }
                double home = x - tr::toNumber(tr::getProperty(m_env, word, "OffsetX"));
                set(letter, "RawXPos", home);
                set(letter, "x", home);
                set(letter, "RawYPos", 0);
                set(letter, "y", 0);
                tr::callMethod(m_env, font, "DrawGlyph",
                    { tr::num(m_env, glyph.index), letter, tr::num(m_env, 0), tr::num(m_env, glyph.yOffset),
                        tr::num(m_env, text.scale), tr::num(m_env, text.color), tr::num(m_env, text.alpha / 100.0) });
            } else if (!tr::isNothing(font)) {
                glyphCall(font, glyph, x, line.y + glyph.yOffset, text.alpha / 100.0);
            }
            x += glyph.advance;
        }
    }
    if (chars)
        tr::callMethod(m_env, m_vectorChars, "DisplayWordSprites", { mvmplus::trueAtom, tr::num(m_env, firstNew) });
}

// ---- the Graphics calls ----

void ScriptVectorDisplay::Graphics::call(const char* name, std::initializer_list<Atom> arguments)
{
    tr::callMethod(m_env, m_graphics, name, arguments);
}

void ScriptVectorDisplay::Graphics::clear() { call("clear", {}); }

void ScriptVectorDisplay::Graphics::moveTo(double x, double y)
{
    call("moveTo", { tr::num(m_env, x), tr::num(m_env, y) });
}

void ScriptVectorDisplay::Graphics::lineTo(double x, double y)
{
    call("lineTo", { tr::num(m_env, x), tr::num(m_env, y) });
}

void ScriptVectorDisplay::Graphics::cubicCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y)
{
    call("cubicCurveTo",
        { tr::num(m_env, c1x), tr::num(m_env, c1y), tr::num(m_env, c2x), tr::num(m_env, c2y), tr::num(m_env, x),
            tr::num(m_env, y) });
}

void ScriptVectorDisplay::Graphics::drawRect(double x, double y, double w, double h)
{
    call("drawRect", { tr::num(m_env, x), tr::num(m_env, y), tr::num(m_env, w), tr::num(m_env, h) });
}

void ScriptVectorDisplay::Graphics::drawEllipse(double x, double y, double w, double h)
{
    call("drawEllipse", { tr::num(m_env, x), tr::num(m_env, y), tr::num(m_env, w), tr::num(m_env, h) });
}

void ScriptVectorDisplay::Graphics::beginFill(uint32_t color, double alpha)
{
    call("beginFill", { tr::num(m_env, color), tr::num(m_env, alpha) });
}

Atom ScriptVectorDisplay::Graphics::gradientArguments(const Gradient& g, Atom* colors, Atom* alphas, Atom* ratios)
{
    *colors = tr::newArray(m_env);
    *alphas = tr::newArray(m_env);
    *ratios = tr::newArray(m_env);
    for (size_t i = 0; i < g.colors.size(); ++i) {
        tr::push(m_env, *colors, tr::num(m_env, g.colors[i]));
        tr::push(m_env, *alphas, tr::num(m_env, g.alphas[i]));
        tr::push(m_env, *ratios, tr::num(m_env, g.ratios[i]));
    }
    Atom cls = tr::definition(m_env, "lumen.geom", "Matrix");
    const Matrix& m = g.matrix;
    return tr::constructClass(m_env, static_cast<mvmplus::ClassClosure*>(mvmplus::atomObject(cls)),
        { tr::num(m_env, m.a), tr::num(m_env, m.b), tr::num(m_env, m.c), tr::num(m_env, m.d), tr::num(m_env, m.tx),
            tr::num(m_env, m.ty) });
}

void ScriptVectorDisplay::Graphics::beginGradientFill(const Gradient& g)
{
    Atom colors, alphas, ratios;
    Atom matrix = gradientArguments(g, &colors, &alphas, &ratios);
    call("beginGradientFill",
        { tr::textAtom(m_env, g.type.c_str()), colors, alphas, ratios, matrix, tr::textAtom(m_env, "pad"),
            tr::textAtom(m_env, "rgb"), tr::num(m_env, 0) });
}

void ScriptVectorDisplay::Graphics::lineGradientStyle(const Gradient& g)
{
    Atom colors, alphas, ratios;
    Atom matrix = gradientArguments(g, &colors, &alphas, &ratios);
    call("lineGradientStyle",
        { tr::textAtom(m_env, g.type.c_str()), colors, alphas, ratios, matrix, tr::textAtom(m_env, "pad"),
            tr::textAtom(m_env, "rgb"), tr::num(m_env, 0) });
}

void ScriptVectorDisplay::Graphics::lineStyle(const LineStyle& s)
{
    Atom caps = s.caps.empty() ? mvmplus::nullObjectAtom : tr::textAtom(m_env, s.caps.c_str());
    Atom joints = s.joints.empty() ? mvmplus::nullObjectAtom : tr::textAtom(m_env, s.joints.c_str());
    call("lineStyle",
        { tr::num(m_env, s.thickness), tr::num(m_env, s.color), tr::num(m_env, s.alpha),
            s.pixelHinting ? mvmplus::trueAtom : mvmplus::falseAtom, tr::textAtom(m_env, s.scaleMode.c_str()), caps,
            joints, tr::num(m_env, s.miterLimit) });
}

void ScriptVectorDisplay::Graphics::endFill() { call("endFill", {}); }

namespace {

Atom construct(mvmplus::MethodEnv* env, const char* package, const char* name, std::initializer_list<Atom> arguments)
{
    Atom cls = tr::definition(env, package, name);
    return tr::constructClass(env, static_cast<mvmplus::ClassClosure*>(mvmplus::atomObject(cls)), arguments);
}

Atom scriptMatrix(mvmplus::MethodEnv* env, const Matrix& m)
{
    return construct(env, "lumen.geom", "Matrix",
        { tr::num(env, m.a), tr::num(env, m.b), tr::num(env, m.c), tr::num(env, m.d), tr::num(env, m.tx),
            tr::num(env, m.ty) });
}

Atom transparentBitmap(mvmplus::MethodEnv* env, int32_t width, int32_t height)
{
    return construct(env, "lumen.display", "BitmapData",
        { tr::num(env, width), tr::num(env, height), mvmplus::trueAtom, tr::num(env, 0) });
}

} // namespace

// A handle the display did not make (a picture it could not draw) starts no fill.
void ScriptVectorDisplay::Graphics::beginBitmapFill(int32_t bitmap, const Matrix* matrix, bool repeat, bool smooth)
{
    if (bitmap < 0 || tr::isNothing(*m_bitmaps) || uint32_t(bitmap) >= tr::lengthOf(m_env, *m_bitmaps))
        return;
    Atom m = matrix ? scriptMatrix(m_env, *matrix) : mvmplus::nullObjectAtom;
    call("beginBitmapFill",
        { tr::itemOf(m_env, *m_bitmaps, uint32_t(bitmap)), m, mvmplus::booleanAtom(repeat),
            mvmplus::booleanAtom(smooth) });
}

Atom ScriptVectorDisplay::picture(std::u16string_view id)
{
    if (tr::isNothing(m_images) || !mvmplus::atomIsObject(m_images))
        return mvmplus::nullObjectAtom;
    mvmplus::String* key = tr::newText(m_env, id);
    if (!tr::hasPublicMember(m_env, m_images, key))
        return mvmplus::nullObjectAtom;
    return tr::getPublicMember(m_env, m_images, key);
}

// The picture's nominal size, the size of the bitmap loaded for it and the size its display image
// shows at when unscaled.
VectorImageInfo ScriptVectorDisplay::infoOf(Atom picture, Atom display)
{
    VectorImageInfo info;
    info.width = tr::toNumber(tr::getProperty(m_env, picture, "Width"));
    info.height = tr::toNumber(tr::getProperty(m_env, picture, "Height"));
    info.containerWidth = tr::toNumber(tr::getProperty(m_env, picture, "ContainerWidth"));
    info.containerHeight = tr::toNumber(tr::getProperty(m_env, picture, "ContainerHeight"));
    if (tr::isNothing(display))
        return info;
    double scaleX = tr::toNumber(tr::getProperty(m_env, display, "scaleX"));
    double scaleY = tr::toNumber(tr::getProperty(m_env, display, "scaleY"));
    info.displayWidth = scaleX != 0 ? tr::toNumber(tr::getProperty(m_env, display, "width")) / scaleX : 0;
    info.displayHeight = scaleY != 0 ? tr::toNumber(tr::getProperty(m_env, display, "height")) / scaleY : 0;
    return info;
}

const VectorImageInfo* ScriptVectorDisplay::image(std::u16string_view id)
{
    Atom found = picture(id);
    if (tr::isNothing(found))
        return nullptr;
    m_imageInfo = infoOf(found, tr::getProperty(m_env, found, "DisplayImage"));
    return &m_imageInfo;
}

int32_t ScriptVectorDisplay::keepBitmap(Atom bitmap)
{
    if (tr::isNothing(m_bitmaps))
        m_bitmaps = tr::newArray(m_env);
    tr::push(m_env, m_bitmaps, bitmap);
    return int32_t(tr::lengthOf(m_env, m_bitmaps)) - 1;
}

// The picture's display image drawn into a transparent bitmap once per matrix, at the fill's alpha.
int32_t ScriptVectorDisplay::makeBitmap(
    std::u16string_view id, int32_t width, int32_t height, const std::vector<Matrix>& copies, double alpha)
{
    Atom found = picture(id);
    Atom display = tr::isNothing(found) ? mvmplus::nullObjectAtom : tr::getProperty(m_env, found, "DisplayImage");
    if (tr::isNothing(display) || width <= 0 || height <= 0)
        return -1;
    Atom bitmap = transparentBitmap(m_env, width, height);
    int32_t handle = keepBitmap(bitmap);
    Atom tint = construct(m_env, "lumen.geom", "ColorTransform",
        { tr::num(m_env, 1), tr::num(m_env, 1), tr::num(m_env, 1), tr::num(m_env, alpha) });
    for (const Matrix& m : copies)
        tr::callMethod(m_env, bitmap, "draw", { display, scriptMatrix(m_env, m), tint });
    return handle;
}

void ScriptVectorDisplay::setImageAlpha(std::u16string_view id, double alpha)
{
    Atom found = picture(id);
    Atom display = tr::isNothing(found) ? mvmplus::nullObjectAtom : tr::getProperty(m_env, found, "DisplayImage");
    if (!tr::isNothing(display))
        tr::setProperty(m_env, display, "alpha", tr::num(m_env, alpha));
}

bool ScriptVectorDisplay::hasSlideBackground()
{
    return !tr::isNothing(m_owner) && !tr::isNothing(tr::getProperty(m_env, m_owner, "SlideBg"));
}

// The slide background as seen through the owner's place, turned back by the owner's initial
// rotation about its rotation point, so the shape looks cut out of the background. Where the owner
// or the background is not in a display tree, its point is taken as it is.
void ScriptVectorDisplay::startSlideBackgroundFill(VectorGraphics& graphics)
{
    Atom background = tr::getProperty(m_env, m_owner, "SlideBg");
    int32_t width = int32_t(tr::toNumber(tr::getProperty(m_env, background, "width")));
    int32_t height = int32_t(tr::toNumber(tr::getProperty(m_env, background, "height")));
    if (width < 1 || height < 1 || width > VectorInterpreter::kMaxBitmapSide
        || height > VectorInterpreter::kMaxBitmapSide) {
        trace(u"ERROR: A slide background fill of an invalid size is not drawn");
        return;
    }
    Atom bitmap = transparentBitmap(m_env, width, height);
    int32_t handle = keepBitmap(bitmap);
    Atom m = tr::getProperty(m_env, tr::getProperty(m_env, background, "transform"), "matrix");
    Atom place = construct(m_env, "lumen.geom", "Point",
        { tr::getProperty(m_env, m_owner, "ShuffleXPos"), tr::getProperty(m_env, m_owner, "ShuffleYPos") });
    Atom ownerParent = tr::getProperty(m_env, m_owner, "parent");
    if (!tr::isNothing(ownerParent))
        place = tr::callMethod(m_env, ownerParent, "localToGlobal", { place });
    Atom backgroundParent = tr::getProperty(m_env, background, "parent");
    if (!tr::isNothing(backgroundParent))
        place = tr::callMethod(m_env, backgroundParent, "globalToLocal", { place });
    double lx = tr::toNumber(tr::getProperty(m_env, place, "x"));
    double ly = tr::toNumber(tr::getProperty(m_env, place, "y"));
    Atom pivot = construct(m_env, "lumen.geom", "Point",
        { tr::num(m_env, lx + tr::toNumber(tr::getProperty(m_env, m_owner, "RotateXPos"))),
            tr::num(m_env, ly + tr::toNumber(tr::getProperty(m_env, m_owner, "RotateYPos"))) });
    tr::callMethod(m_env, m, "translate", { tr::num(m_env, -lx), tr::num(m_env, -ly) });
    Atom c = tr::callMethod(m_env, m, "transformPoint", { pivot });
    double cx = tr::toNumber(tr::getProperty(m_env, c, "x"));
    double cy = tr::toNumber(tr::getProperty(m_env, c, "y"));
    tr::callMethod(m_env, m, "translate", { tr::num(m_env, -cx), tr::num(m_env, -cy) });
    double rotation = tr::toNumber(tr::getProperty(m_env, m_owner, "InitRotation"));
    tr::callMethod(m_env, m, "rotate", { tr::num(m_env, -rotation * kDegreeMultiplier) });
    tr::callMethod(m_env, m, "translate", { tr::num(m_env, cx), tr::num(m_env, cy) });
    tr::callMethod(m_env, bitmap, "draw", { background, m });
    graphics.beginBitmapFill(handle, nullptr, false, false);
}

// A registered picture at its place: its hot version in the hot area first when the drawing has
// one, then its display version in the current container (adding it again moves it). A picture for
// the reflection only is placed the same way but kept in the reflection list, off the drawing.
void ScriptVectorDisplay::addImage(
    std::u16string_view id, double x, double y, double sx, double sy, int32_t alpha, bool hot, bool reflection)
{
    mvmplus::Atom picture = this->picture(id);
    if (tr::isNothing(picture))
        return;
    auto place = [&](mvmplus::Atom display, mvmplus::Atom parent) {
        if (tr::isNothing(display) || (!reflection && tr::isNothing(parent)))
            return;
        auto [fx, fy] = assetScale(infoOf(picture, display), sx, sy);
        tr::setProperty(m_env, display, "scaleX", tr::num(m_env, fx));
        tr::setProperty(m_env, display, "scaleY", tr::num(m_env, fy));
        tr::setProperty(m_env, display, "x", tr::num(m_env, x));
        tr::setProperty(m_env, display, "y", tr::num(m_env, y));
        tr::setProperty(m_env, display, "alpha", tr::num(m_env, alpha / 100.0));
        if (!reflection)
            tr::callMethod(m_env, parent, "addChild", { display });
        else if (!tr::isNothing(m_reflections))
            tr::push(m_env, m_reflections, display);
    };
    if (reflection) {
        place(tr::getProperty(m_env, picture, "DisplayImage"), 0);
        return;
    }
    if (hot && m_hasHot)
        place(tr::getProperty(m_env, picture, "HotImage"), m_hotArea);
    place(tr::getProperty(m_env, picture, "DisplayImage"), m_container);
}

} // namespace tapestry::vector
