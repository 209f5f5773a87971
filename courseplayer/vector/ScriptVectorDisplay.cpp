// The interpreter's drawing built of script Sprites and Shapes, drawn through their Graphics.

#include "courseplayer/vector/ScriptVectorDisplay.h"
#include "courseplayer/vector/VectorRoles.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

#include "courseplayer/triggers/EngineSupport.h"

#include <algorithm>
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

namespace {

// A list field of the factory, made when it is missing.
Atom factoryList(mvmplus::MethodEnv* env, Atom factory, const char* name)
{
    Atom list = tr::getProperty(env, factory, name);
    if (tr::isNothing(list)) {
        list = tr::newArray(env);
        tr::setProperty(env, factory, name, list);
    }
    return list;
}

void appendAll(mvmplus::MethodEnv* env, Atom to, Atom from)
{
    if (tr::isNothing(from))
        return;
    uint32_t count = tr::lengthOf(env, from);
    for (uint32_t i = 0; i < count; ++i)
        tr::push(env, to, tr::itemOf(env, from, i));
}

// The factory's list becomes a new list of its items followed by `more`: after vector text it may be
// the vector characters' own list, which must not grow.
void extendList(mvmplus::MethodEnv* env, Atom factory, const char* name, Atom more)
{
    Atom list = tr::newArray(env);
    appendAll(env, list, tr::getProperty(env, factory, name));
    appendAll(env, list, more);
    tr::setProperty(env, factory, name, list);
}

} // namespace

// A text box of the factory's texts placed in the drawing: a normal one joins the drawing (its
// letters and words join the factory's lists, its links' click areas the hot area); a reflection
// text is kept for the reflection only.
void ScriptVectorDisplay::addText(
    std::u16string_view id, double x, double y, double rotation, bool shadow, bool reflection)
{
    if (!m_factory || tr::isNothing(m_factory))
        return;
    Atom text = tr::callMethod(m_env, m_factory, "GetTextWithId", { tr::textAtom(m_env, id) });
    if (tr::isNothing(text))
        return;
    if (!reflection) {
        Atom chars = tr::getProperty(m_env, text, "VectorChars");
        if (!tr::isNothing(chars)) {
            extendList(m_env, m_factory, "m_vecCharSprites", tr::getProperty(m_env, chars, "CharSprites"));
            extendList(m_env, m_factory, "m_vecWordSprites", tr::getProperty(m_env, chars, "WordSprites"));
        }
    }
    tr::setProperty(m_env, text, "rotation", tr::num(m_env, rotation));
    tr::setProperty(m_env, text, "EnableShadow", mvmplus::booleanAtom(shadow));
    if (reflection)
        tr::push(m_env, factoryList(m_env, m_factory, "m_arrReflectionShapes"), text);
    else
        tr::callMethod(m_env, m_root, "addChild", { text });
    tr::setProperty(m_env, text, "x", tr::num(m_env, x));
    tr::setProperty(m_env, text, "y", tr::num(m_env, y));
    if (reflection)
        return;
    Atom links = tr::getProperty(m_env, text, "Links");
    uint32_t count = tr::isNothing(links) ? 0 : tr::lengthOf(m_env, links);
    // A drawing without a hot area has nowhere to put the click areas.
    for (uint32_t i = 0; i < count && m_hasHot; ++i)
        tr::callMethod(
            m_env, m_hotArea, "addChild", { tr::getProperty(m_env, tr::itemOf(m_env, links, i), "LinkClickArea") });
    tr::push(m_env, factoryList(m_env, m_factory, "m_vecTextSprites"), text);
}

void ScriptVectorDisplay::raiseTexts()
{
    if (!m_factory || tr::isNothing(m_factory))
        return;
    Atom texts = tr::getProperty(m_env, m_factory, "m_vecTextSprites");
    uint32_t count = tr::isNothing(texts) ? 0 : tr::lengthOf(m_env, texts);
    for (uint32_t i = 0; i < count; ++i) {
        Atom text = tr::itemOf(m_env, texts, i);
        Atom parent = tr::getProperty(m_env, text, "parent");
        if (!tr::isNothing(parent))
            tr::callMethod(m_env, parent, "addChild", { text });
    }
}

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
    if (!chars)
        return;
    tr::callMethod(m_env, m_vectorChars, "DisplayWordSprites", { mvmplus::trueAtom, tr::num(m_env, firstNew) });
    // The factory's letter and word lists are those of its vector characters, even with no font.
    if (m_factory && !tr::isNothing(m_factory)) {
        tr::setProperty(m_env, m_factory, "m_vecCharSprites", tr::getProperty(m_env, m_vectorChars, "CharSprites"));
        tr::setProperty(m_env, m_factory, "m_vecWordSprites", tr::getProperty(m_env, m_vectorChars, "WordSprites"));
    }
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
// one, then its display version in the current container (adding it again moves it). A picture
// for the reflection is placed the same way and kept for the reflection only.
void ScriptVectorDisplay::addImage(
    std::u16string_view id, double x, double y, double sx, double sy, int32_t alpha, bool hot, bool reflection)
{
    mvmplus::Atom picture = this->picture(id);
    if (tr::isNothing(picture))
        return;
    auto placed = [&](mvmplus::Atom display) {
        if (tr::isNothing(display))
            return false;
        auto [fx, fy] = assetScale(infoOf(picture, display), sx, sy);
        tr::setProperty(m_env, display, "scaleX", tr::num(m_env, fx));
        tr::setProperty(m_env, display, "scaleY", tr::num(m_env, fy));
        tr::setProperty(m_env, display, "x", tr::num(m_env, x));
        tr::setProperty(m_env, display, "y", tr::num(m_env, y));
        tr::setProperty(m_env, display, "alpha", tr::num(m_env, alpha / 100.0));
        return true;
    };
    auto place = [&](mvmplus::Atom display, mvmplus::Atom parent) {
        if (!tr::isNothing(parent) && placed(display))
            tr::callMethod(m_env, parent, "addChild", { display });
    };
    if (reflection) {
        mvmplus::Atom display = tr::getProperty(m_env, picture, "DisplayImage");
        if (m_factory && !tr::isNothing(m_factory) && placed(display))
            tr::push(m_env, factoryList(m_env, m_factory, "m_arrReflectionShapes"), display);
        return;
    }
    if (hot && m_hasHot)
        place(tr::getProperty(m_env, picture, "HotImage"), m_hotArea);
    place(tr::getProperty(m_env, picture, "DisplayImage"), m_container);
}

} // namespace tapestry::vector

// ---- shadows and reflections ----

namespace tapestry::vector {

namespace {

struct Box {
    double x = 0, y = 0, width = 0, height = 0;
    double right() const { return x + width; }
    double bottom() const { return y + height; }
};

Atom newLumen(mvmplus::MethodEnv* env, const char* package, const char* name, std::initializer_list<Atom> arguments)
{
    Atom cls = tr::definition(env, package, name);
    return tr::constructClass(env, static_cast<mvmplus::ClassClosure*>(mvmplus::atomObject(cls)), arguments);
}

double numberOf(mvmplus::MethodEnv* env, Atom object, const char* name)
{
    double value = tr::toNumber(tr::getProperty(env, object, name));
    return std::isfinite(value) ? value : 0;
}

Box boxOf(mvmplus::MethodEnv* env, Atom rectangle)
{
    return { numberOf(env, rectangle, "x"), numberOf(env, rectangle, "y"), numberOf(env, rectangle, "width"),
        numberOf(env, rectangle, "height") };
}

Atom rectangleOf(mvmplus::MethodEnv* env, const Box& box)
{
    return newLumen(env, "lumen.geom", "Rectangle",
        { tr::num(env, box.x), tr::num(env, box.y), tr::num(env, box.width), tr::num(env, box.height) });
}

Box ownBounds(mvmplus::MethodEnv* env, Atom target)
{
    return boxOf(env, tr::callMethod(env, target, "getBounds", { target }));
}

Atom matrixOf(mvmplus::MethodEnv* env, const Matrix& m)
{
    return newLumen(env, "lumen.geom", "Matrix",
        { tr::num(env, m.a), tr::num(env, m.b), tr::num(env, m.c), tr::num(env, m.d), tr::num(env, m.tx),
            tr::num(env, m.ty) });
}

void apply(const Matrix& m, double x, double y, double* outX, double* outY)
{
    *outX = m.a * x + m.c * y + m.tx;
    *outY = m.b * x + m.d * y + m.ty;
}

// The box around the four corners of `box` under the matrix.
Box cornersBox(const Matrix& m, const Box& box)
{
    const double corners[4][2]
        = { { box.x, box.y }, { box.x, box.bottom() }, { box.right(), box.y }, { box.right(), box.bottom() } };
    double left = 0, top = 0, right = 0, bottom = 0;
    for (int i = 0; i < 4; ++i) {
        double x, y;
        apply(m, corners[i][0], corners[i][1], &x, &y);
        if (i == 0) {
            left = right = x;
            top = bottom = y;
            continue;
        }
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    return { left, top, right - left, bottom - top };
}

bool inverted(const Matrix& m, Matrix* out)
{
    double det = m.a * m.d - m.b * m.c;
    if (det == 0 || !std::isfinite(det))
        return false;
    out->a = m.d / det;
    out->b = -m.b / det;
    out->c = -m.c / det;
    out->d = m.a / det;
    out->tx = (m.c * m.ty - m.d * m.tx) / det;
    out->ty = (m.b * m.tx - m.a * m.ty) / det;
    return true;
}

int32_t side(double value) { return std::isfinite(value) && std::abs(value) < 1e9 ? int32_t(value) : -1; }

// The drop shadow filter of an effect.
Atom shadowFilter(mvmplus::MethodEnv* env, double distance, double angle, uint32_t color, int32_t alpha, int32_t blurX,
    int32_t blurY, int32_t strength, int32_t quality, bool inner, bool hideObject)
{
    return newLumen(env, "lumen.filters", "DropShadowFilter",
        { tr::num(env, distance), tr::num(env, angle), tr::num(env, color), tr::num(env, alpha / 100.0),
            tr::num(env, blurX), tr::num(env, blurY), tr::num(env, strength), tr::num(env, quality),
            mvmplus::booleanAtom(inner), mvmplus::falseAtom, mvmplus::booleanAtom(hideObject) });
}

Atom filtersWith(mvmplus::MethodEnv* env, Atom target, Atom filter)
{
    Atom filters = tr::newArray(env);
    Atom current = tr::getProperty(env, target, "filters");
    uint32_t count = tr::isNothing(current) ? 0 : tr::lengthOf(env, current);
    for (uint32_t i = 0; i < count; ++i)
        tr::push(env, filters, tr::itemOf(env, current, i));
    tr::push(env, filters, filter);
    return filters;
}

} // namespace

Atom effectBitmap(mvmplus::MethodEnv* env, int32_t width, int32_t height, uint32_t fill, std::u16string_view what)
{
    auto refused = [&]() {
        tr::trace(env,
            u"WARNING: The " + std::u16string(what) + u" of " + tr::numberText(env, width) + u" x "
                + tr::numberText(env, height) + u" pixels cannot be drawn; the effect is skipped");
        return mvmplus::nullObjectAtom;
    };
    if (width <= 0 || height <= 0 || width > VectorInterpreter::kMaxBitmapSide
        || height > VectorInterpreter::kMaxBitmapSide)
        return refused();
    mvmplus::ExceptionFrame guard(env->core());
    try {
        Atom data = newLumen(env, "lumen.display", "BitmapData",
            { tr::num(env, width), tr::num(env, height), mvmplus::trueAtom, tr::num(env, fill) });
        guard.endTryFrame();
        return data;
    } catch (mvmplus::Exception*) {
        guard.beginCatchFrame();
        return refused();
    }
}

void ScriptVectorDisplay::addShadow(const ShadowEffect& shadow, bool ofContainer)
{
    Atom target = ofContainer && m_container ? m_container : m_root;
    mvmplus::MethodEnv* env = m_env;
    auto filter = [&](bool hide) {
        return shadowFilter(env, shadow.distance, shadow.angle, shadow.color, shadow.alpha, shadow.blurX, shadow.blurY,
            shadow.strength, shadow.quality, shadow.inner, hide);
    };
    double s = shadow.sizeFactor;
    if (s == 1) {
        tr::setProperty(env, target, "filters", filtersWith(env, target, filter(false)));
        return;
    }
    Box b = ownBounds(env, target);
    if (!(s * b.width > 1) || !(s * b.height > 1))
        return;
    b.x = std::floor(b.x);
    b.y = std::floor(b.y);
    b.width += 2;
    b.height += 2;
    Atom data = effectBitmap(env, side(s * b.width), side(s * b.height), 0, u"shadow copy");
    if (tr::isNothing(data))
        return;
    Matrix m;
    m.translate(-b.x, -b.y);
    m.scale(s, s);
    tr::callMethod(env, data, "draw", { target, matrixOf(env, m) });
    double ox = std::trunc(b.x + (b.width - s * b.width) * 0.5);
    double oy = std::trunc(b.y + (b.height - s * b.height) * 0.5);
    Atom copy = make("Shape");
    Atom g = tr::getProperty(env, copy, "graphics");
    Matrix place;
    place.tx = ox;
    place.ty = oy;
    tr::callMethod(env, g, "beginBitmapFill", { data, matrixOf(env, place), mvmplus::falseAtom, mvmplus::falseAtom });
    tr::callMethod(env, g, "drawRect",
        { tr::num(env, ox), tr::num(env, oy), tr::num(env, s * b.width), tr::num(env, s * b.height) });
    tr::callMethod(env, g, "endFill");
    tr::setProperty(env, copy, "filters", filtersWith(env, target, filter(true)));
    if (target == m_root) {
        tr::callMethod(env, m_root, "addChildAt", { copy, tr::num(env, 0) });
        return;
    }
    Atom parent = tr::getProperty(env, target, "parent");
    if (!tr::isNothing(parent))
        tr::callMethod(env, parent, "addChildAt", { copy, tr::callMethod(env, parent, "getChildIndex", { target }) });
}

namespace {

double ownerRotation(mvmplus::MethodEnv* env, Atom owner)
{
    if (!owner || tr::isNothing(owner))
        return 0;
    double rotation = tr::toNumber(tr::getProperty(env, owner, "InitRotation"));
    return std::isfinite(rotation) ? std::trunc(rotation) : 0;
}

} // namespace

void ScriptVectorDisplay::addPerspectiveShadow(const PerspectiveShadowEffect& shadow)
{
    mvmplus::MethodEnv* env = m_env;
    double rad = ownerRotation(env, m_owner) * kDegreeMultiplier;
    Box b = ownBounds(env, m_root);
    Matrix r1;
    r1.rotate(rad);
    Box h = cornersBox(r1, b);
    h.x -= 1;
    h.y -= 1;
    h.width = std::ceil(h.width) + 2;
    h.height = std::ceil(h.height) + 2;
    int32_t width = side(h.width), height = side(h.height);
    Atom data = effectBitmap(env, width, height, 0, u"floor shadow");
    if (tr::isNothing(data))
        return;
    Matrix r2;
    r2.rotate(rad);
    r2.translate(-h.x, -h.y);
    tr::callMethod(env, data, "draw", { m_root, matrixOf(env, r2) });
    // Where the drawing touches the floor: the middle of the inked span of the lowest inked row
    // (row 0 does not count). The inked bounds name that row, so only it is read pixel by pixel: a
    // large drawing would otherwise cost a read of every pixel of its empty rows.
    double ax = 0, ay = 0;
    Atom inked = tr::callMethod(
        env, data, "getColorBoundsRect", { tr::num(env, 0xFF000000u), tr::num(env, 0), mvmplus::falseAtom });
    Box ink = boxOf(env, inked);
    int32_t row = ink.height > 0 ? int32_t(ink.y + ink.height) - 1 : -1;
    if (row >= 1 && row < height) {
        int32_t first = -1, last = -1;
        for (int32_t column = 0; column < width; ++column) {
            double pixel
                = tr::toNumber(tr::callMethod(env, data, "getPixel32", { tr::num(env, column), tr::num(env, row) }));
            if (pixel > 0xFFFFFF) {
                if (first < 0)
                    first = column;
                last = column;
            }
        }
        if (first >= 0) {
            ax = (first + last) / 2.0;
            ay = row;
        }
    }
    Matrix p;
    p.b = shadow.skewB;
    p.c = shadow.skewC;
    p.scale(shadow.scaleX, shadow.scaleY);
    p.rotate(-rad);
    Atom q = tr::callMethod(env, m_factory ? m_factory : m_root, "GetSkewedRect",
        { rectangleOf(env, { 0, 0, double(width), double(height) }), matrixOf(env, p) });
    Box qb = boxOf(env, q);
    Atom cast = make("Shape");
    Atom g = tr::getProperty(env, cast, "graphics");
    tr::callMethod(env, g, "beginBitmapFill", { data, matrixOf(env, p), mvmplus::falseAtom, mvmplus::trueAtom });
    tr::callMethod(env, g, "drawRect",
        { tr::num(env, qb.x), tr::num(env, qb.y), tr::num(env, qb.width), tr::num(env, qb.height) });
    tr::callMethod(env, g, "endFill");
    Matrix back;
    double dx = 0, dy = 0, px = 0, py = 0;
    if (inverted(r2, &back))
        apply(back, ax, ay, &dx, &dy);
    apply(p, ax, ay, &px, &py);
    tr::setProperty(env, cast, "x", tr::num(env, dx - px));
    tr::setProperty(env, cast, "y", tr::num(env, dy - py));
    Atom filters = tr::newArray(env);
    tr::push(env, filters,
        shadowFilter(env, shadow.distance, shadow.angle, shadow.color, shadow.alpha, shadow.blurX, shadow.blurY,
            shadow.strength, shadow.quality, false, true));
    tr::setProperty(env, cast, "filters", filters);
    tr::callMethod(env, m_root, "addChildAt", { cast, tr::num(env, 0) });
}

void ScriptVectorDisplay::addReflection(const ReflectionEffect& reflection)
{
    if (m_factory && !tr::isNothing(m_factory))
        drawReflection(m_env, m_factory, m_root, reflection);
}

namespace {

// The reflection-only texts and pictures join the drawing while it is copied, and leave it after.
void showReflectionObjects(mvmplus::MethodEnv* env, Atom factory, Atom shape, bool show)
{
    Atom objects = tr::getProperty(env, factory, "m_arrReflectionShapes");
    uint32_t count = tr::isNothing(objects) ? 0 : tr::lengthOf(env, objects);
    for (uint32_t i = 0; i < count; ++i) {
        Atom object = tr::itemOf(env, objects, i);
        if (tr::isNothing(object))
            continue;
        if (show) {
            tr::callMethod(env, shape, "addChild", { object });
        } else {
            Atom parent = tr::getProperty(env, object, "parent");
            if (!tr::isNothing(parent))
                tr::callMethod(env, parent, "removeChild", { object });
        }
    }
}

bool isOuterDropShadow(mvmplus::MethodEnv* env, Atom filter)
{
    return !tr::isNothing(filter) && !tr::isNothing(tr::optionalMember(env, filter, "hideObject"))
        && !mvmplus::atomToBoolean(tr::getProperty(env, filter, "inner"));
}

// The box of `box` grown by the last outer drop shadow among the filters.
bool grownByShadows(mvmplus::MethodEnv* env, Atom filters, const Box& box, const Box& moved, Box* out)
{
    bool found = false;
    uint32_t count = tr::isNothing(filters) ? 0 : tr::lengthOf(env, filters);
    for (uint32_t i = 0; i < count; ++i) {
        Atom filter = tr::itemOf(env, filters, i);
        if (!isOuterDropShadow(env, filter))
            continue;
        Atom data = effectBitmap(env, side(box.width), side(box.height), 0xFFFFFF, u"shadow measure");
        if (tr::isNothing(data))
            continue;
        Box rect = boxOf(env, tr::callMethod(env, data, "generateFilterRect", { rectangleOf(env, box), filter }));
        rect.x += moved.x;
        rect.y += moved.y;
        *out = rect;
        found = true;
    }
    return found;
}

} // namespace

void drawReflection(mvmplus::MethodEnv* env, Atom factory, Atom target, const ReflectionEffect& reflection)
{
    Atom shape = tr::getProperty(env, factory, "m_spShape");
    showReflectionObjects(env, factory, shape, true);
    Atom old = tr::getProperty(env, factory, "m_spReflection");
    if (!tr::isNothing(old)) {
        Atom parent = tr::getProperty(env, old, "parent");
        if (!tr::isNothing(parent))
            tr::callMethod(env, parent, "removeChild", { old });
        while (tr::toNumber(tr::getProperty(env, old, "numChildren")) > 0)
            tr::callMethod(env, old, "removeChildAt", { tr::num(env, 0) });
    }
    Atom sprite = newLumen(env, "lumen.display", "Sprite", {});
    tr::setProperty(env, sprite, "mouseEnabled", mvmplus::falseAtom);
    tr::setProperty(env, sprite, "mouseChildren", mvmplus::falseAtom);
    tr::setProperty(env, factory, "m_spReflection", sprite);

    Box r = ownBounds(env, target);
    Box e = r;
    Box grown;
    bool any = grownByShadows(env, tr::getProperty(env, target, "filters"), r, {}, &grown);
    uint32_t children = side(tr::toNumber(tr::getProperty(env, shape, "numChildren")));
    for (uint32_t i = 0; i < children; ++i) {
        Atom child = tr::callMethod(env, shape, "getChildAt", { tr::num(env, i) });
        if (tr::isInstanceOf(env, child, tapestry::course::classFor(tapestry::course::VectorRole::ShapeText)))
            continue;
        Box cb = boxOf(env, tr::callMethod(env, child, "getBounds", { shape }));
        if (cb.width <= 0 || cb.height <= 0)
            continue;
        any = grownByShadows(env, tr::getProperty(env, child, "filters"), { 0, 0, cb.width, cb.height }, cb, &grown)
            || any;
    }
    if (any) {
        double top = std::min(grown.y, r.y), left = std::min(grown.x, r.x);
        double right = std::max(grown.right(), r.right()), bottom = std::max(grown.bottom(), r.bottom());
        e = { left, top, right - left, bottom - top };
    }
    double theta = 360 - ownerRotation(env, tr::getProperty(env, factory, "m_oObjectOwner"));
    Matrix m;
    m.scale(1, -1);
    m.translate(0, std::trunc(e.height));
    m.rotate(theta * kDegreeMultiplier);
    Box big = cornersBox(m, e);
    m.translate(-big.x, -big.y);
    m.translate(0, -big.height);
    m.scale(1, -1);
    Atom image = effectBitmap(env, side(big.width + 2), side(big.height + 2), 0, u"reflection");
    double hr = reflection.heightPercent / 100.0 * big.height;
    Atom mirror = tr::isNothing(image) ? image : effectBitmap(env, side(big.width + 2), side(hr + 2), 0, u"reflection");
    if (tr::isNothing(mirror)) {
        showReflectionObjects(env, factory, shape, false);
        return;
    }
    tr::callMethod(env, image, "draw", { target, matrixOf(env, m) });
    Matrix flip;
    flip.scale(1, -1);
    flip.translate(0, big.height);
    tr::callMethod(env, mirror, "draw", { image, matrixOf(env, flip) });
    m.scale(1, -1);
    m.translate(0, big.height);
    Box c = boxOf(env,
        tr::callMethod(
            env, mirror, "getColorBoundsRect", { tr::num(env, 0xFF000000u), tr::num(env, 0), mvmplus::falseAtom }));
    tr::callMethod(env, mirror, "fillRect", { rectangleOf(env, { 0, hr, big.width + 2, 2 }), tr::num(env, 0) });
    tr::callMethod(env, mirror, "fillRect", { rectangleOf(env, { big.width, 0, 2, hr + 2 }), tr::num(env, 0) });
    Atom g = tr::getProperty(env, sprite, "graphics");
    tr::callMethod(
        env, g, "beginBitmapFill", { mirror, matrixOf(env, Matrix()), mvmplus::falseAtom, mvmplus::falseAtom });
    tr::callMethod(env, g, "drawRect", { tr::num(env, 0), tr::num(env, 0), tr::num(env, big.width), tr::num(env, hr) });
    tr::callMethod(env, g, "endFill");

    Atom fade = newLumen(env, "lumen.display", "Shape", {});
    tr::setProperty(env, fade, "blendMode", tr::textAtom(env, "alpha"));
    auto list = [&](std::initializer_list<double> values) {
        Atom out = tr::newArray(env);
        for (double v : values)
            tr::push(env, out, tr::num(env, v));
        return out;
    };
    Atom box = newLumen(env, "lumen.geom", "Matrix", {});
    tr::callMethod(env, box, "createGradientBox",
        { tr::num(env, big.width), tr::num(env, hr), tr::num(env, 3.141592653589793 / 2), tr::num(env, 0),
            tr::num(env, 0) });
    Atom fg = tr::getProperty(env, fade, "graphics");
    tr::callMethod(env, fg, "beginGradientFill",
        { tr::textAtom(env, "linear"), list({ 0, 0 }), list({ reflection.alpha1 / 100.0, reflection.alpha2 / 100.0 }),
            list({ double(reflection.ratio1), double(reflection.ratio2) }), box, tr::textAtom(env, "pad"),
            tr::textAtom(env, "rgb"), tr::num(env, 0) });
    tr::callMethod(
        env, fg, "drawRect", { tr::num(env, 0), tr::num(env, 0), tr::num(env, big.width), tr::num(env, hr) });
    tr::callMethod(env, fg, "endFill");
    tr::setProperty(env, sprite, "blendMode", tr::textAtom(env, "layer"));
    tr::callMethod(env, sprite, "addChild", { fade });

    Matrix o;
    o.ty = 2 * c.y - reflection.distance;
    o.rotate(theta * kDegreeMultiplier);
    double kx = r.right(), ky = r.bottom();
    if (theta <= 90) {
        kx = r.x;
    } else if (theta <= 180) {
        kx = r.x;
        ky = r.y;
    } else if (theta <= 270) {
        ky = r.y;
    }
    if (theta <= 360) {
        double mx, my, px, py;
        apply(m, kx, ky, &mx, &my);
        apply(o, mx, my, &px, &py);
        tr::setProperty(env, sprite, "x", tr::num(env, kx - px));
        tr::setProperty(env, sprite, "y", tr::num(env, ky - py));
    }
    tr::setProperty(env, sprite, "rotation", tr::num(env, theta));
    Atom parent = tr::getProperty(env, target, "parent");
    if (!tr::isNothing(parent))
        tr::callMethod(env, parent, "addChildAt", { sprite, tr::num(env, 0) });
    showReflectionObjects(env, factory, shape, false);
}

} // namespace tapestry::vector
