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
    , m_fill(env)
    , m_border(env)
    , m_hot(env)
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
    m_fill.target(tr::getProperty(m_env, fill, "graphics"));
    m_border.target(tr::getProperty(m_env, border, "graphics"));
}

void ScriptVectorDisplay::trace(std::u16string_view line) { tr::trace(m_env, line); }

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

// A registered picture at its place: its hot version in the hot area first when the drawing has
// one, then its display version in the current container (adding it again moves it). Reflections of
// pictures are not drawn yet.
void ScriptVectorDisplay::addImage(
    std::u16string_view id, double x, double y, double sx, double sy, int32_t alpha, bool hot, bool reflection)
{
    if (reflection || tr::isNothing(m_images) || !mvmplus::atomIsObject(m_images))
        return;
    mvmplus::String* key = tr::newText(m_env, id);
    if (!tr::hasPublicMember(m_env, m_images, key))
        return;
    mvmplus::Atom picture = tr::getPublicMember(m_env, m_images, key);
    if (tr::isNothing(picture))
        return;
    auto place = [&](mvmplus::Atom display, mvmplus::Atom parent) {
        if (tr::isNothing(display) || tr::isNothing(parent))
            return;
        VectorImageInfo info;
        info.width = tr::toNumber(tr::getProperty(m_env, picture, "Width"));
        info.height = tr::toNumber(tr::getProperty(m_env, picture, "Height"));
        info.containerWidth = tr::toNumber(tr::getProperty(m_env, picture, "ContainerWidth"));
        info.containerHeight = tr::toNumber(tr::getProperty(m_env, picture, "ContainerHeight"));
        double scaleX = tr::toNumber(tr::getProperty(m_env, display, "scaleX"));
        double scaleY = tr::toNumber(tr::getProperty(m_env, display, "scaleY"));
        info.displayWidth = scaleX != 0 ? tr::toNumber(tr::getProperty(m_env, display, "width")) / scaleX : 0;
        info.displayHeight = scaleY != 0 ? tr::toNumber(tr::getProperty(m_env, display, "height")) / scaleY : 0;
        auto [fx, fy] = assetScale(info, sx, sy);
        tr::setProperty(m_env, display, "scaleX", tr::num(m_env, fx));
        tr::setProperty(m_env, display, "scaleY", tr::num(m_env, fy));
        tr::setProperty(m_env, display, "x", tr::num(m_env, x));
        tr::setProperty(m_env, display, "y", tr::num(m_env, y));
        tr::setProperty(m_env, display, "alpha", tr::num(m_env, alpha / 100.0));
        tr::callMethod(m_env, parent, "addChild", { display });
    };
    if (hot && m_hasHot)
        place(tr::getProperty(m_env, picture, "HotImage"), m_hotArea);
    place(tr::getProperty(m_env, picture, "DisplayImage"), m_container);
}

} // namespace tapestry::vector
