// The interpreter's drawing built of script Sprites and Shapes, drawn through their Graphics.

#include "courseplayer/vector/ScriptVectorDisplay.h"

#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/vector/VectorRoles.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/ColorTransform.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/Transform.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/vector/Ids/qxFont.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "generated/courseplayer/vector/Ids/qxVectorImage.h"
#include "generated/courseplayer/vector/Slots/qxVectorFactory.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

#include <algorithm>
#include <cmath>

namespace tapestry::vector {

using mvmplus::Atom;
namespace P = mvmplus::api::Member;
namespace PT = mvmplus::api::Type;
namespace M = mvmplus::courseplayer::Member;
namespace T = mvmplus::courseplayer::Type;
using mvmplus::courseplayer::qxVectorFactoryInstanceSlots;

// The three Graphics wrappers get the address of m_bitmaps, not its value, because the list is
// made later, by the first keepBitmap call. A handle from keepBitmap is therefore good in all
// three. Only the hot wrapper has its target set here; the fill and border wrappers get theirs
// from addFillAndBorder, which must run before anything is drawn through them.
ScriptVectorDisplay::ScriptVectorDisplay(
    mvmplus::MethodEnv* env, Atom displaySprite, Atom hotArea, Atom fills, Atom borders)
    : m_env(env)
    , m_root(displaySprite)
    , m_hotArea(hotArea)
    , m_hasHot(!kit::isNothing(hotArea))
    , m_fills(fills)
    , m_borders(borders)
    , m_fill(env, &m_bitmaps)
    , m_border(env, &m_bitmaps)
    , m_hot(env, &m_bitmaps)
{
    if (m_hasHot)
        m_hot.target(kit::get(env, P::Sprite_graphics, hotArea));
}

Atom ScriptVectorDisplay::newSprite() { return kit::construct(m_env, PT::Sprite); }

Atom ScriptVectorDisplay::newShape() { return kit::construct(m_env, PT::Shape); }

namespace {

void removeAllChildren(mvmplus::MethodEnv* env, Atom container)
{
    // Removing index 0 moves the remaining children down by one, so the count is read again on
    // each turn and the index stays 0.
    while (kit::toNumber(kit::get(env, P::DisplayObjectContainer_numChildren, container)) > 0)
        kit::call(env, P::DisplayObjectContainer_removeChildAt, container, kit::num(env, 0));
}

void addChild(mvmplus::MethodEnv* env, Atom container, Atom child)
{
    kit::call(env, P::DisplayObjectContainer_addChild, container, child);
}

void removeFromParent(mvmplus::MethodEnv* env, Atom child)
{
    // An object outside a display tree has no parent to ask, so it is left as it is.
    Atom parent = kit::get(env, P::DisplayObject_parent, child);
    if (!kit::isNothing(parent))
        kit::call(env, P::DisplayObjectContainer_removeChild, parent, child);
}

void setNumberProperty(mvmplus::MethodEnv* env, Atom object,
    const mvmplus::PropertyRef<mvmplus::api::LibraryTag, true, true>& property, double value)
{
    kit::set(env, property, object, kit::num(env, value));
}

} // namespace

void ScriptVectorDisplay::clearDrawing()
{
    // The pixel budget for reflections counts per drawing. addReflection passes this total on to
    // drawReflection, which adds to it, so a new drawing has to start from zero.
    m_reflectionPixels = 0;
    if (m_hasHot) {
        removeAllChildren(m_env, m_hotArea);
        m_hot.clear();
    }
    removeAllChildren(m_env, m_root);
    kit::call(m_env, P::Graphics_clear, kit::get(m_env, P::Sprite_graphics, m_root));
    // addShadow appends to whatever filters the root already has. Without emptying them here,
    // drawing again would stack a second shadow on the first.
    kit::set(m_env, P::DisplayObject_filters, m_root, kit::newArray(m_env));
    kit::set(m_env, P::InteractiveObject_mouseEnabled, m_root, mvmplus::falseAtom);
}

// Starts a new layer on top of the root's children and makes it the current one: later fills,
// borders, pictures and container shadows go to it until the next call.
void ScriptVectorDisplay::addContainer(double scale)
{
    Atom container = newSprite();
    addChild(m_env, m_root, container);
    // Neither the container nor its children take pointer events; click areas belong in the hot
    // area instead.
    kit::set(m_env, P::InteractiveObject_mouseEnabled, container, mvmplus::falseAtom);
    kit::set(m_env, P::DisplayObjectContainer_mouseChildren, container, mvmplus::falseAtom);
    setNumberProperty(m_env, container, P::DisplayObject_scaleX, scale);
    setNumberProperty(m_env, container, P::DisplayObject_scaleY, scale);
    // This has to be set before addFillAndBorder, which hangs its two objects on m_container.
    m_container = container;
    addFillAndBorder();
}

// Adds a fresh fill and border pair to the current container and turns the drawing calls to it.
// The border is added second and so lies over its fill. When this runs again for the same
// container, the new pair lies above the earlier pair and above the pictures added in between.
void ScriptVectorDisplay::addFillAndBorder()
{
    Atom fill = newSprite();
    addChild(m_env, m_container, fill);
    Atom border = newShape();
    addChild(m_env, m_container, border);
    // Both lists are optional: a zero atom means that the caller does not collect the sprites.
    if (m_fills)
        kit::push(m_env, m_fills, fill);
    if (m_borders)
        kit::push(m_env, m_borders, border);
    m_fillSprite = fill;
    m_fill.target(kit::get(m_env, P::Sprite_graphics, fill));
    m_border.target(kit::get(m_env, P::Shape_graphics, border));
}

void ScriptVectorDisplay::trace(std::u16string_view line) { tapestry::triggers::trace(m_env, line); }

namespace {

using FactoryList = mvmplus::ArrayObject* qxVectorFactoryInstanceSlots::*;

qxVectorFactoryInstanceSlots* factorySlots(mvmplus::MethodEnv* env, Atom factory)
{
    return kit::slotsOf<qxVectorFactoryInstanceSlots>(env, factory);
}

// A list field of the factory, made when it is missing.
Atom factoryList(mvmplus::MethodEnv* env, Atom factory, FactoryList name)
{
    Atom list = kit::A(factorySlots(env, factory)->*name);
    if (kit::isNothing(list)) {
        list = kit::newArray(env);
        // The new list is stored in the factory before it is returned, so what a caller pushes
        // onto it lands in the list the factory holds.
        kit::store(mvmplus::atomObject(factory), &(factorySlots(env, factory)->*name), list);
    }
    return list;
}

void appendAll(mvmplus::MethodEnv* env, Atom to, Atom from)
{
    if (kit::isNothing(from))
        return;
    // The count is taken before the first push, so the loop would end even if both lists were the
    // same one. A missing source list adds nothing.
    uint32_t count = kit::lengthOf(env, from);
    for (uint32_t i = 0; i < count; ++i)
        kit::push(env, to, kit::itemOf(env, from, i));
}

// The factory's list becomes a new list of its items followed by `more`: after vector text it may be
// the vector characters' own list, which must not grow.
void extendList(mvmplus::MethodEnv* env, Atom factory, FactoryList name, Atom more)
{
    Atom list = kit::newArray(env);
    appendAll(env, list, kit::A(factorySlots(env, factory)->*name));
    appendAll(env, list, more);
    kit::store(mvmplus::atomObject(factory), &(factorySlots(env, factory)->*name), list);
}

// The factory's list set to a list of the vector characters (a room above), as an Array field
// takes it.
void setFactoryList(mvmplus::MethodEnv* env, Atom factory, FactoryList name, Atom list)
{
    kit::store(mvmplus::atomObject(factory), &(factorySlots(env, factory)->*name), list);
}

} // namespace

// A text box of the factory's texts placed in the drawing: a normal one joins the drawing (its
// letters and words join the factory's lists, its links' click areas the hot area); a reflection
// text is kept for the reflection only. The text box, its vector characters and its links are the
// stage objects' and the controls' (rooms above): their members go by name.
void ScriptVectorDisplay::addText(
    std::u16string_view id, double x, double y, double rotation, bool shadow, bool reflection)
{
    if (!m_factory || kit::isNothing(m_factory))
        return;
    Atom text = kit::call(m_env, M::qxVectorFactory_GetTextWithId, m_factory, kit::textAtom(m_env, id));
    if (kit::isNothing(text))
        return;
    if (!reflection) {
        Atom chars = kit::getAbove(m_env, text, "VectorChars");
        if (!kit::isNothing(chars)) {
            extendList(m_env, m_factory, &qxVectorFactoryInstanceSlots::m_vecCharSprites,
                kit::getAbove(m_env, chars, "CharSprites"));
            extendList(m_env, m_factory, &qxVectorFactoryInstanceSlots::m_vecWordSprites,
                kit::getAbove(m_env, chars, "WordSprites"));
        }
    }
    setNumberProperty(m_env, text, P::DisplayObject_rotation, rotation);
    kit::setAbove(m_env, text, "EnableShadow", mvmplus::booleanAtom(shadow));
    if (reflection)
        kit::push(m_env, factoryList(m_env, m_factory, &qxVectorFactoryInstanceSlots::m_arrReflectionShapes), text);
    else
        addChild(m_env, m_root, text);
    setNumberProperty(m_env, text, P::DisplayObject_x, x);
    setNumberProperty(m_env, text, P::DisplayObject_y, y);
    if (reflection)
        return;
    Atom links = kit::getAbove(m_env, text, "Links");
    uint32_t count = kit::isNothing(links) ? 0 : kit::lengthOf(m_env, links);
    // A drawing without a hot area has nowhere to put the click areas.
    for (uint32_t i = 0; i < count && m_hasHot; ++i)
        addChild(m_env, m_hotArea, kit::getAbove(m_env, kit::itemOf(m_env, links, i), "LinkClickArea"));
    // raiseTexts walks this list later, so the order in which texts are added here becomes their
    // stacking order there.
    kit::push(m_env, factoryList(m_env, m_factory, &qxVectorFactoryInstanceSlots::m_vecTextSprites), text);
}

// Brings the factory's texts to the front. Adding a child to the parent it already has moves it to
// the top, so going through the list in order keeps the texts' order among themselves: [text1,
// container, text2] becomes [container, text2, text1] and then [container, text1, text2]. A text
// without a parent is skipped.
void ScriptVectorDisplay::raiseTexts()
{
    if (!m_factory || kit::isNothing(m_factory))
        return;
    Atom texts = kit::A(factorySlots(m_env, m_factory)->m_vecTextSprites);
    uint32_t count = kit::isNothing(texts) ? 0 : kit::lengthOf(m_env, texts);
    for (uint32_t i = 0; i < count; ++i) {
        Atom text = kit::itemOf(m_env, texts, i);
        Atom parent = kit::get(m_env, P::DisplayObject_parent, text);
        if (!kit::isNothing(parent))
            addChild(m_env, parent, text);
    }
}

// The font of that id from the action handler's fonts, or null.
static Atom fontById(mvmplus::MethodEnv* env, Atom handler, std::u16string_view id)
{
    // A handler without the method counts as having no fonts. An undefined answer is turned into
    // null as well, so callers need just one isNothing test.
    if (!handler || !kit::answers(env, M::qxActionHandler_GetFontById, handler))
        return mvmplus::nullObjectAtom;
    Atom font = kit::call(env, M::qxActionHandler_GetFontById, handler, kit::textAtom(env, id));
    return kit::isNothing(font) ? mvmplus::nullObjectAtom : font;
}

// Draws the glyphs of a text record into the current fill sprite, or into one sprite per letter
// when the text is to be animated. The record keeps its glyphs in one flat list and each line says
// how many it takes, so the counter g must run on from line to line; the test against the list's
// size stops a line whose count is too high. Nothing is drawn before addFillAndBorder has made a
// fill sprite.
void ScriptVectorDisplay::drawVectorText(const VectorTextRecord& text)
{
    if (!m_fillSprite)
        return;
    Atom target = m_fillSprite;
    Atom graphics = kit::get(m_env, P::Sprite_graphics, target);
    auto glyphCall = [&](Atom font, const VectorTextRecord::Glyph& glyph, double x, double y, double alpha) {
        kit::call(m_env, M::qxFont_DrawGlyph, font, kit::num(m_env, glyph.index), target, kit::num(m_env, x),
            kit::num(m_env, y), kit::num(m_env, text.scale), kit::num(m_env, text.color), kit::num(m_env, alpha));
    };
    size_t g = 0;
    // In this form of the record the glyphs are drawn at full opacity on the line's own y; the
    // text's alpha and the glyphs' y offsets are used just in the other form below.
    if (!text.second) {
        for (const VectorTextRecord::Line& line : text.lines) {
            double x = line.x;
            for (int32_t i = 0; i < line.count && g < text.glyphs.size(); ++i, ++g) {
                const VectorTextRecord::Glyph& glyph = text.glyphs[g];
                // A thickness of NaN turns the stroke off. Without it, a line style left on this
                // sprite's graphics would also outline the glyph.
                kit::call(m_env, P::Graphics_lineStyle, graphics, kit::num(m_env, NAN), kit::num(m_env, 0),
                    kit::num(m_env, 1.0), mvmplus::falseAtom, kit::textAtom(m_env, "normal"), mvmplus::nullStringAtom,
                    mvmplus::nullStringAtom, kit::num(m_env, 3));
                Atom font = fontById(m_env, m_handler, text.fontId);
                if (kit::isNothing(font))
                    trace(u"Could not find the font with id: " + text.fontId);
                else
                    glyphCall(font, glyph, x, line.y, 1.0);
                // The pen moves on even when the font was not found, so the position does not
                // depend on whether a glyph could be drawn.
                x += glyph.advance;
            }
        }
        return;
    }
    // Here the font is looked up once for the whole text, so a missing one is reported once and
    // not for each glyph.
    Atom font = fontById(m_env, m_handler, text.fontId);
    if (kit::isNothing(font))
        trace(u"ERROR: Could not find the font with id: " + text.fontId);
    // The vector characters and their words and letters are the stage objects' (a room above).
    bool chars = m_vectorChars && !kit::isNothing(m_vectorChars);
    // Separate letter sprites need the vector characters, the animation flag and a font. If one of
    // them is missing, the loop draws straight into the fill sprite, or draws nothing when it is
    // the font.
    bool letters = chars && m_animateText && !kit::isNothing(font);
    Atom words = chars ? kit::getAbove(m_env, m_vectorChars, "WordSprites") : mvmplus::nullObjectAtom;
    // The number of words that were there before this text. It must be read before the loop calls
    // AddWord, because DisplayWordSprites is given it at the end as the index to start from.
    uint32_t firstNew = chars && !kit::isNothing(words) ? kit::lengthOf(m_env, words) : 0;
    size_t nextStart = 0;
    Atom word = mvmplus::nullObjectAtom;
    auto set = [&](Atom object, const char* name, double value) {
        kit::setAbove(m_env, object, name, kit::num(m_env, value));
    };
    for (const VectorTextRecord::Line& line : text.lines) {
        double x = line.x;
        for (int32_t i = 0; i < line.count && g < text.glyphs.size(); ++i, ++g) {
            const VectorTextRecord::Glyph& glyph = text.glyphs[g];
            if (letters) {
                // The glyph counter runs on across lines: a word may start anywhere in the record.
                if (nextStart < text.wordStarts.size() && static_cast<int64_t>(g) == text.wordStarts[nextStart]) {
                    // Just the next entry of wordStarts is compared, so the entries must ascend.
                    // With {0, 6}, glyph 0 opens a word, glyphs 1 to 5 join it and glyph 6 opens
                    // the next.
                    word = kit::callAbove(m_env, m_vectorChars, "AddWord");
                    ++nextStart;
                } else if (kit::isNothing(word)) {
                    // A letter needs a word to belong to, so the first glyph opens one even when
                    // the record does not list it as a start.
                    word = kit::callAbove(m_env, m_vectorChars, "AddWord");
                }
                Atom letter = kit::callAbove(m_env, m_vectorChars, "AddChar", { word });
                set(letter, "OffsetX", x);
                set(letter, "OffsetY", line.y);
                // A count of 1 right after AddChar means that this is the word's first letter. The
                // word sprite takes that letter's place as its own, and the letters that follow
                // are placed relative to it.
                if (kit::lengthOf(m_env, kit::getAbove(m_env, word, "CharSprites")) == 1) {
                    set(word, "OffsetX", x);
                    set(word, "RawXPos", x);
                    setNumberProperty(m_env, word, P::DisplayObject_x, x);
                    set(word, "OffsetY", line.y);
                    set(word, "RawYPos", line.y);
                    setNumberProperty(m_env, word, P::DisplayObject_y, line.y);
                }
                // The letter's place inside its word. If the word began at x = 100, its first
                // letter gets 0 and a letter at x = 112 gets 12. This reads the word's OffsetX, so
                // the word must have been placed first.
                double home = x - kit::toNumber(kit::getAbove(m_env, word, "OffsetX"));
                set(letter, "RawXPos", home);
                setNumberProperty(m_env, letter, P::DisplayObject_x, home);
                set(letter, "RawYPos", 0);
                setNumberProperty(m_env, letter, P::DisplayObject_y, 0);
                // The letter sprite already carries the position, so the glyph is drawn at x = 0
                // in it and just its own y offset remains. The text's alpha is a percentage: 80
                // becomes 0.8.
                kit::call(m_env, M::qxFont_DrawGlyph, font, kit::num(m_env, glyph.index), letter, kit::num(m_env, 0),
                    kit::num(m_env, glyph.yOffset), kit::num(m_env, text.scale), kit::num(m_env, text.color),
                    kit::num(m_env, text.alpha / 100.0));
            } else if (!kit::isNothing(font)) {
                // Without letter sprites the glyph goes into the shared fill sprite, so here the
                // full position and the y offset go into the drawing call itself.
                glyphCall(font, glyph, x, line.y + glyph.yOffset, text.alpha / 100.0);
            }
            x += glyph.advance;
        }
    }
    if (!chars)
        return;
    kit::callAbove(m_env, m_vectorChars, "DisplayWordSprites", { mvmplus::trueAtom, kit::num(m_env, firstNew) });
    // The factory's letter and word lists are those of its vector characters, even with no font.
    if (m_factory && !kit::isNothing(m_factory)) {
        setFactoryList(m_env, m_factory, &qxVectorFactoryInstanceSlots::m_vecCharSprites,
            kit::getAbove(m_env, m_vectorChars, "CharSprites"));
        setFactoryList(m_env, m_factory, &qxVectorFactoryInstanceSlots::m_vecWordSprites,
            kit::getAbove(m_env, m_vectorChars, "WordSprites"));
    }
}

// ---- the Graphics calls ----

void ScriptVectorDisplay::Graphics::clear() { kit::call(m_env, P::Graphics_clear, m_graphics); }

void ScriptVectorDisplay::Graphics::moveTo(double x, double y)
{
    kit::call(m_env, P::Graphics_moveTo, m_graphics, kit::num(m_env, x), kit::num(m_env, y));
}

void ScriptVectorDisplay::Graphics::lineTo(double x, double y)
{
    kit::call(m_env, P::Graphics_lineTo, m_graphics, kit::num(m_env, x), kit::num(m_env, y));
}

void ScriptVectorDisplay::Graphics::cubicCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y)
{
    kit::call(m_env, P::Graphics_cubicCurveTo, m_graphics, kit::num(m_env, c1x), kit::num(m_env, c1y),
        kit::num(m_env, c2x), kit::num(m_env, c2y), kit::num(m_env, x), kit::num(m_env, y));
}

void ScriptVectorDisplay::Graphics::drawRect(double x, double y, double w, double h)
{
    kit::call(m_env, P::Graphics_drawRect, m_graphics, kit::num(m_env, x), kit::num(m_env, y), kit::num(m_env, w),
        kit::num(m_env, h));
}

// x and y are the top left corner of the box around the ellipse, not its centre.
void ScriptVectorDisplay::Graphics::drawEllipse(double x, double y, double w, double h)
{
    kit::call(m_env, P::Graphics_drawEllipse, m_graphics, kit::num(m_env, x), kit::num(m_env, y), kit::num(m_env, w),
        kit::num(m_env, h));
}

void ScriptVectorDisplay::Graphics::beginFill(uint32_t color, double alpha)
{
    kit::call(m_env, P::Graphics_beginFill, m_graphics, kit::num(m_env, color), kit::num(m_env, alpha));
}

// Builds the script arguments that gradient fills and gradient lines share: three lists through
// the pointers and the matrix as the result. The loop runs over the colours and uses the same
// index for the others, so g.alphas and g.ratios must be at least as long as g.colors.
Atom ScriptVectorDisplay::Graphics::gradientArguments(const Gradient& g, Atom* colors, Atom* alphas, Atom* ratios)
{
    *colors = kit::newArray(m_env);
    *alphas = kit::newArray(m_env);
    *ratios = kit::newArray(m_env);
    for (size_t i = 0; i < g.colors.size(); ++i) {
        kit::push(m_env, *colors, kit::num(m_env, g.colors[i]));
        kit::push(m_env, *alphas, kit::num(m_env, g.alphas[i]));
        kit::push(m_env, *ratios, kit::num(m_env, g.ratios[i]));
    }
    const Matrix& m = g.matrix;
    return kit::construct(m_env, PT::Matrix, kit::num(m_env, m.a), kit::num(m_env, m.b), kit::num(m_env, m.c),
        kit::num(m_env, m.d), kit::num(m_env, m.tx), kit::num(m_env, m.ty));
}

void ScriptVectorDisplay::Graphics::beginGradientFill(const Gradient& g)
{
    Atom colors, alphas, ratios;
    Atom matrix = gradientArguments(g, &colors, &alphas, &ratios);
    // "pad" continues the end colours beyond the gradient's edges, and the last 0 keeps the focal
    // point of a radial gradient in its centre.
    kit::call(m_env, P::Graphics_beginGradientFill, m_graphics, kit::textAtom(m_env, g.type.c_str()), colors, alphas,
        ratios, matrix, kit::textAtom(m_env, "pad"), kit::textAtom(m_env, "rgb"), kit::num(m_env, 0));
}

// The runtime applies a line gradient to a stroke that is already switched on, so lineStyle has to
// be called before this.
void ScriptVectorDisplay::Graphics::lineGradientStyle(const Gradient& g)
{
    Atom colors, alphas, ratios;
    Atom matrix = gradientArguments(g, &colors, &alphas, &ratios);
    kit::call(m_env, P::Graphics_lineGradientStyle, m_graphics, kit::textAtom(m_env, g.type.c_str()), colors, alphas,
        ratios, matrix, kit::textAtom(m_env, "pad"), kit::textAtom(m_env, "rgb"), kit::num(m_env, 0));
}

void ScriptVectorDisplay::Graphics::lineStyle(const LineStyle& s)
{
    // Empty names for caps and joints are handed over as null, which leaves the choice to the
    // runtime's default instead of passing it an empty name.
    Atom caps = s.caps.empty() ? mvmplus::nullObjectAtom : kit::textAtom(m_env, s.caps.c_str());
    Atom joints = s.joints.empty() ? mvmplus::nullObjectAtom : kit::textAtom(m_env, s.joints.c_str());
    kit::call(m_env, P::Graphics_lineStyle, m_graphics, kit::num(m_env, s.thickness), kit::num(m_env, s.color),
        kit::num(m_env, s.alpha), s.pixelHinting ? mvmplus::trueAtom : mvmplus::falseAtom,
        kit::textAtom(m_env, s.scaleMode.c_str()), caps, joints, kit::num(m_env, s.miterLimit));
}

void ScriptVectorDisplay::Graphics::endFill() { kit::call(m_env, P::Graphics_endFill, m_graphics); }

namespace {

// The six numbers keep their order. In both forms a point maps to x' = a * x + c * y + tx and y' =
// b * x + d * y + ty.
Atom scriptMatrix(mvmplus::MethodEnv* env, const Matrix& m)
{
    return kit::construct(env, PT::Matrix, kit::num(env, m.a), kit::num(env, m.b), kit::num(env, m.c),
        kit::num(env, m.d), kit::num(env, m.tx), kit::num(env, m.ty));
}

Atom transparentBitmap(mvmplus::MethodEnv* env, int32_t width, int32_t height)
{
    // The fill colour 0 has to be given, because the runtime's default for a new bitmap is opaque
    // white, which would show wherever nothing is drawn.
    return kit::construct(
        env, PT::BitmapData, kit::num(env, width), kit::num(env, height), mvmplus::trueAtom, kit::num(env, 0));
}

double numberOf(Atom value) { return kit::toNumber(value); }

} // namespace

// A handle the display did not make (a picture it could not draw) starts no fill.
void ScriptVectorDisplay::Graphics::beginBitmapFill(int32_t bitmap, const Matrix* matrix, bool repeat, bool smooth)
{
    // Handles are indices into the display's bitmap list. makeBitmap answers -1 when it has no
    // picture, and that ends here; the test for a negative value must come before the unsigned
    // cast.
    if (bitmap < 0 || kit::isNothing(*m_bitmaps) || uint32_t(bitmap) >= kit::lengthOf(m_env, *m_bitmaps))
        return;
    // Without a matrix the bitmap's top left pixel lies on the origin of the graphics, one pixel
    // to a unit.
    Atom m = matrix ? scriptMatrix(m_env, *matrix) : mvmplus::nullObjectAtom;
    kit::call(m_env, P::Graphics_beginBitmapFill, m_graphics, kit::itemOf(m_env, *m_bitmaps, uint32_t(bitmap)), m,
        mvmplus::booleanAtom(repeat), mvmplus::booleanAtom(smooth));
}

// The factory's pictures by id: a plain object whose property names are the pictures' ids.
Atom ScriptVectorDisplay::picture(std::u16string_view id)
{
    if (kit::isNothing(m_images) || !mvmplus::atomIsObject(m_images))
        return mvmplus::nullObjectAtom;
    mvmplus::String* key = kit::newText(m_env, id);
    // An id that the object does not hold answers null, the same as having no pictures at all, so
    // callers treat both alike.
    if (!kit::hasDynamicProperty(m_env, m_images, key))
        return mvmplus::nullObjectAtom;
    return kit::dynamicProperty(m_env, m_images, key);
}

// The picture's nominal size, the size of the bitmap loaded for it and the size its display image
// shows at when unscaled.
VectorImageInfo ScriptVectorDisplay::infoOf(Atom picture, Atom display)
{
    VectorImageInfo info;
    info.width = numberOf(kit::get(m_env, M::qxVectorImage_Width, picture));
    info.height = numberOf(kit::get(m_env, M::qxVectorImage_Height, picture));
    info.containerWidth = numberOf(kit::get(m_env, M::qxVectorImage_ContainerWidth, picture));
    info.containerHeight = numberOf(kit::get(m_env, M::qxVectorImage_ContainerHeight, picture));
    // A picture without a display image keeps the default display sizes of VectorImageInfo.
    if (kit::isNothing(display))
        return info;
    double scaleX = numberOf(kit::get(m_env, P::DisplayObject_scaleX, display));
    double scaleY = numberOf(kit::get(m_env, P::DisplayObject_scaleY, display));
    // The width of a display object includes its scale, so it is divided out: 50 wide at scale
    // 0.25 gives 200. addImage sets new scales on this same object, and without the division a
    // second call would measure the result of the first. A scale of 0 gives 0 and avoids dividing
    // by it.
    info.displayWidth = scaleX != 0 ? numberOf(kit::get(m_env, P::DisplayObject_width, display)) / scaleX : 0;
    info.displayHeight = scaleY != 0 ? numberOf(kit::get(m_env, P::DisplayObject_height, display)) / scaleY : 0;
    return info;
}

// The result points to one member that the next successful call overwrites, so a caller that needs
// two pictures at once must copy the first. An unknown id answers null.
const VectorImageInfo* ScriptVectorDisplay::image(std::u16string_view id)
{
    Atom found = picture(id);
    if (kit::isNothing(found))
        return nullptr;
    m_imageInfo = infoOf(found, kit::get(m_env, M::qxVectorImage_DisplayImage, found));
    return &m_imageInfo;
}

// The handle is the bitmap's index in the list: the first one gets 0, the next 1. Bitmaps are just
// appended here, so handles given out earlier keep their meaning while the list lasts.
int32_t ScriptVectorDisplay::keepBitmap(Atom bitmap)
{
    if (kit::isNothing(m_bitmaps))
        m_bitmaps = kit::newArray(m_env);
    kit::push(m_env, m_bitmaps, bitmap);
    return int32_t(kit::lengthOf(m_env, m_bitmaps)) - 1;
}

// The picture's display image drawn into a transparent bitmap once per matrix, at the fill's alpha.
int32_t ScriptVectorDisplay::makeBitmap(
    std::u16string_view id, int32_t width, int32_t height, const std::vector<Matrix>& copies, double alpha)
{
    Atom found = picture(id);
    Atom display
        = kit::isNothing(found) ? mvmplus::nullObjectAtom : kit::get(m_env, M::qxVectorImage_DisplayImage, found);
    // No picture, no display image and an empty size all answer -1, which beginBitmapFill ignores.
    // This is tested before keepBitmap, so a refused picture takes no place in the list.
    if (kit::isNothing(display) || width <= 0 || height <= 0)
        return -1;
    Atom bitmap = transparentBitmap(m_env, width, height);
    int32_t handle = keepBitmap(bitmap);
    // The colours are multiplied by 1 and stay as they are; alpha is used directly as the
    // multiplier, so it is a fraction here, not a percentage as in addImage.
    Atom tint = kit::construct(
        m_env, PT::ColorTransform, kit::num(m_env, 1), kit::num(m_env, 1), kit::num(m_env, 1), kit::num(m_env, alpha));
    // The copies are drawn in list order, so where two overlap the later one lies on top.
    for (const Matrix& m : copies)
        kit::call(m_env, P::BitmapData_draw, bitmap, display, scriptMatrix(m_env, m), tint);
    return handle;
}

// The alpha is set on the picture's display image itself and stays there until this or addImage
// sets another. It is a fraction, where addImage takes a percentage.
void ScriptVectorDisplay::setImageAlpha(std::u16string_view id, double alpha)
{
    Atom found = picture(id);
    Atom display
        = kit::isNothing(found) ? mvmplus::nullObjectAtom : kit::get(m_env, M::qxVectorImage_DisplayImage, found);
    if (!kit::isNothing(display))
        setNumberProperty(m_env, display, P::DisplayObject_alpha, alpha);
}

// The owner's slide background, place and rotation are the stage object's (a room above).
bool ScriptVectorDisplay::hasSlideBackground()
{
    // startSlideBackgroundFill reads the background's size without testing for one, so this must
    // have answered true before it is called.
    return !kit::isNothing(m_owner) && !kit::isNothing(kit::getAbove(m_env, m_owner, "SlideBg"));
}

namespace {

mvmplus::api::PointInstanceSlots* pointOf(mvmplus::MethodEnv* env, Atom point)
{
    return kit::slotsOf<mvmplus::api::PointInstanceSlots>(env, point);
}

} // namespace

// The slide background as seen through the owner's place, turned back by the owner's initial
// rotation about its rotation point, so the shape looks cut out of the background. Where the owner
// or the background is not in a display tree, its point is taken as it is.
void ScriptVectorDisplay::startSlideBackgroundFill(VectorGraphics& graphics)
{
    Atom background = kit::getAbove(m_env, m_owner, "SlideBg");
    int32_t width = int32_t(numberOf(kit::get(m_env, P::DisplayObject_width, background)));
    int32_t height = int32_t(numberOf(kit::get(m_env, P::DisplayObject_height, background)));
    // A background of no size or one beyond the limit starts no fill; this is settled before a
    // bitmap is made or a handle is taken.
    if (width < 1 || height < 1 || width > VectorInterpreter::kMaxBitmapSide
        || height > VectorInterpreter::kMaxBitmapSide) {
        trace(u"ERROR: A slide background fill of an invalid size is not drawn");
        return;
    }
    Atom bitmap = transparentBitmap(m_env, width, height);
    int32_t handle = keepBitmap(bitmap);
    // The matrix read from a transform is a copy, so the changes made to it below do not move the
    // background on the stage.
    Atom m = kit::get(m_env, P::Transform_matrix, kit::get(m_env, P::DisplayObject_transform, background));
    // The owner's place goes from its parent's coordinates to the stage's and from there to those
    // of the background's parent, so that it can be compared with the background's own position.
    Atom place = kit::construct(
        m_env, PT::Point, kit::getAbove(m_env, m_owner, "ShuffleXPos"), kit::getAbove(m_env, m_owner, "ShuffleYPos"));
    Atom ownerParent = kit::get(m_env, P::DisplayObject_parent, m_owner);
    if (!kit::isNothing(ownerParent))
        place = kit::call(m_env, P::DisplayObject_localToGlobal, ownerParent, place);
    Atom backgroundParent = kit::get(m_env, P::DisplayObject_parent, background);
    if (!kit::isNothing(backgroundParent))
        place = kit::call(m_env, P::DisplayObject_globalToLocal, backgroundParent, place);
    double lx = pointOf(m_env, place)->x;
    double ly = pointOf(m_env, place)->y;
    Atom pivot
        = kit::construct(m_env, PT::Point, kit::num(m_env, lx + numberOf(kit::getAbove(m_env, m_owner, "RotateXPos"))),
            kit::num(m_env, ly + numberOf(kit::getAbove(m_env, m_owner, "RotateYPos"))));
    // Shifts the background so that the owner's place falls on the bitmap's origin. For a
    // background with an identity matrix, an owner at x = 100 with its rotation point 50 further
    // right has its pivot at 150, and the shift brings cx to 50.
    kit::call(m_env, P::Matrix_translate, m, kit::num(m_env, -lx), kit::num(m_env, -ly));
    Atom c = kit::call(m_env, P::Matrix_transformPoint, m, pivot);
    double cx = pointOf(m_env, c)->x;
    double cy = pointOf(m_env, c)->y;
    // Turning about a point takes three steps: move the point to the origin, rotate, move it back.
    // Rotating alone would swing the picture around the bitmap's corner.
    kit::call(m_env, P::Matrix_translate, m, kit::num(m_env, -cx), kit::num(m_env, -cy));
    double rotation = numberOf(kit::getAbove(m_env, m_owner, "InitRotation"));
    kit::call(m_env, P::Matrix_rotate, m, kit::num(m_env, -rotation * kDegreeMultiplier));
    kit::call(m_env, P::Matrix_translate, m, kit::num(m_env, cx), kit::num(m_env, cy));
    kit::call(m_env, P::BitmapData_draw, bitmap, background, m);
    // Place and rotation are already drawn into the bitmap, so the fill needs no matrix.
    graphics.beginBitmapFill(handle, nullptr, false, false);
}

// A registered picture at its place: its hot version in the hot area first when the drawing has
// one, then its display version in the current container (adding it again moves it). A picture
// for the reflection is placed the same way and kept for the reflection only.
void ScriptVectorDisplay::addImage(
    std::u16string_view id, double x, double y, double sx, double sy, int32_t alpha, bool hot, bool reflection)
{
    mvmplus::Atom picture = this->picture(id);
    if (kit::isNothing(picture))
        return;
    // Scales and positions one version of the picture and says whether there was one. The scale is
    // worked out from the sizes of the object passed in, so the display and the hot version can
    // differ in size and still cover the same area. The alpha percentage becomes a fraction: 75
    // gives 0.75.
    auto placed = [&](mvmplus::Atom display) {
        if (kit::isNothing(display))
            return false;
        auto [fx, fy] = assetScale(infoOf(picture, display), sx, sy);
        setNumberProperty(m_env, display, P::DisplayObject_scaleX, fx);
        setNumberProperty(m_env, display, P::DisplayObject_scaleY, fy);
        setNumberProperty(m_env, display, P::DisplayObject_x, x);
        setNumberProperty(m_env, display, P::DisplayObject_y, y);
        setNumberProperty(m_env, display, P::DisplayObject_alpha, alpha / 100.0);
        return true;
    };
    auto place = [&](mvmplus::Atom display, mvmplus::Atom parent) {
        if (!kit::isNothing(parent) && placed(display))
            addChild(m_env, parent, display);
    };
    if (reflection) {
        mvmplus::Atom display = kit::get(m_env, M::qxVectorImage_DisplayImage, picture);
        // placed stands last in the condition, so the display image is changed just when there is
        // a factory to keep it. showReflectionObjects later adds it to the drawing for the time of
        // the copy.
        if (m_factory && !kit::isNothing(m_factory) && placed(display))
            kit::push(
                m_env, factoryList(m_env, m_factory, &qxVectorFactoryInstanceSlots::m_arrReflectionShapes), display);
        return;
    }
    // The hot version is a separate object, because a display object can have one parent at a
    // time.
    if (hot && m_hasHot)
        place(kit::get(m_env, M::qxVectorImage_HotImage, picture), m_hotArea);
    place(kit::get(m_env, M::qxVectorImage_DisplayImage, picture), m_container);
}

} // namespace tapestry::vector

// ---- shadows and reflections ----

namespace tapestry::vector {

namespace {

// A rectangle in plain numbers, for arithmetic without script objects. y grows downwards, so
// bottom() is the larger value.
struct Box {
    double x = 0, y = 0, width = 0, height = 0;
    double right() const { return x + width; }
    double bottom() const { return y + height; }
};

// A NaN or infinite bound would spread through the sums and comparisons made with the boxes, so it
// counts as 0.
double finiteOr0(double value) { return std::isfinite(value) ? value : 0; }

Box boxOf(mvmplus::MethodEnv* env, Atom rectangle)
{
    auto* r = kit::slotsOf<mvmplus::api::RectangleInstanceSlots>(env, rectangle);
    return { finiteOr0(r->x), finiteOr0(r->y), finiteOr0(r->width), finiteOr0(r->height) };
}

Atom rectangleOf(mvmplus::MethodEnv* env, const Box& box)
{
    return kit::construct(env, PT::Rectangle, kit::num(env, box.x), kit::num(env, box.y), kit::num(env, box.width),
        kit::num(env, box.height));
}

// The bounds are asked in the target's own coordinates, so its position, scale and rotation do not
// enter into them.
Box ownBounds(mvmplus::MethodEnv* env, Atom target)
{
    return boxOf(env, kit::call(env, P::DisplayObject_getBounds, target, target));
}

// Maps a point as the script Matrix does. A quarter turn (a = 0, b = 1, c = -1, d = 0) takes (10,
// 0) to (0, 10), which is clockwise on a screen whose y grows downwards.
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
        // The first corner sets all four edges. Starting from 0 instead would stretch a box that
        // lies away from the origin until it reached the origin. A box of 10 x 20 at the origin
        // under a quarter turn gives x = -20, y = 0, width 20, height 10.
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

// Writes the inverse to out, or answers false and leaves out alone when the matrix flattens the
// plane and has none. out must not be the same matrix as m, whose values are still read after the
// first writes. A scale of 2 with tx = 10 gives a scale of 0.5 with tx = -5.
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

// A length as a whole number of pixels, cut towards zero: 10.9 gives 10. Converting a double that
// does not fit an int32_t is undefined in C++, so NaN, infinity and huge values become -1 first,
// which effectBitmap refuses as a size.
int32_t side(double value) { return std::isfinite(value) && std::abs(value) < 1e9 ? int32_t(value) : -1; }

// The drop shadow filter of an effect.
Atom shadowFilter(mvmplus::MethodEnv* env, double distance, double angle, uint32_t color, int32_t alpha, int32_t blurX,
    int32_t blurY, int32_t strength, int32_t quality, bool inner, bool hideObject)
{
    // The effect's alpha is a percentage and the filter's a fraction. The fixed false is the
    // knockout flag. With hideObject set, the runtime shows the shadow without the object that
    // casts it, which is how a copy can serve as a mere shadow.
    return kit::construct(env, PT::DropShadowFilter, kit::num(env, distance), kit::num(env, angle),
        kit::num(env, color), kit::num(env, alpha / 100.0), kit::num(env, blurX), kit::num(env, blurY),
        kit::num(env, strength), kit::num(env, quality), mvmplus::booleanAtom(inner), mvmplus::falseAtom,
        mvmplus::booleanAtom(hideObject));
}

// Answers a new list with the target's present filters first and the given one last. Nothing
// changes on the target until the caller assigns the list, since the runtime hands out its filters
// as a copy.
Atom filtersWith(mvmplus::MethodEnv* env, Atom target, Atom filter)
{
    Atom filters = kit::newArray(env);
    Atom current = kit::get(env, P::DisplayObject_filters, target);
    uint32_t count = kit::isNothing(current) ? 0 : kit::lengthOf(env, current);
    for (uint32_t i = 0; i < count; ++i)
        kit::push(env, filters, kit::itemOf(env, current, i));
    kit::push(env, filters, filter);
    return filters;
}

// A shape filled with the bitmap through the matrix over the rectangle.
void fillWithBitmap(mvmplus::MethodEnv* env, Atom shape, Atom bitmap, const Matrix& m, bool smooth, const Box& box)
{
    Atom g = kit::get(env, P::Shape_graphics, shape);
    // The fill does not repeat, and the runtime then continues the bitmap's edge pixels over any
    // part of the box beyond it. The bitmap therefore needs clear edges, or the box has to end
    // within it.
    kit::call(env, P::Graphics_beginBitmapFill, g, bitmap, scriptMatrix(env, m), mvmplus::falseAtom,
        mvmplus::booleanAtom(smooth));
    kit::call(env, P::Graphics_drawRect, g, kit::num(env, box.x), kit::num(env, box.y), kit::num(env, box.width),
        kit::num(env, box.height));
    kit::call(env, P::Graphics_endFill, g);
}

Atom colorBounds(mvmplus::MethodEnv* env, Atom bitmap)
{
    // The mask looks at the alpha byte alone and the last argument reverses the search, so the
    // answer encloses the pixels whose alpha is not 0. A bitmap without ink answers a box of size
    // 0.
    return kit::call(env, P::BitmapData_getColorBoundsRect, bitmap, kit::num(env, 0xFF000000u), kit::num(env, 0),
        mvmplus::falseAtom);
}

} // namespace

// Makes a transparent bitmap for an effect, or traces a warning that names the effect and answers
// null. Callers must test the result and skip their effect.
Atom effectBitmap(mvmplus::MethodEnv* env, int32_t width, int32_t height, uint32_t fill, std::u16string_view what)
{
    auto refused = [&]() {
        tapestry::triggers::trace(env,
            u"WARNING: The " + std::u16string(what) + u" of " + kit::numberText(env, width) + u" x "
                + kit::numberText(env, height) + u" pixels cannot be drawn; the effect is skipped");
        return mvmplus::nullObjectAtom;
    };
    if (width <= 0 || height <= 0 || width > VectorInterpreter::kMaxBitmapSide
        || height > VectorInterpreter::kMaxBitmapSide)
        return refused();
    // Even a size within the limit can make the runtime throw while it constructs the bitmap. The
    // exception is caught here and ends in the same warning as a bad size, so the rest of the
    // drawing goes on.
    mvmplus::ExceptionFrame guard(env->core());
    try {
        Atom data = kit::construct(
            env, PT::BitmapData, kit::num(env, width), kit::num(env, height), mvmplus::trueAtom, kit::num(env, fill));
        guard.endTryFrame();
        return data;
    } catch (mvmplus::Exception*) {
        guard.beginCatchFrame();
        return refused();
    }
}

void ScriptVectorDisplay::addShadow(const ShadowEffect& shadow, bool ofContainer)
{
    // Falls back to the whole drawing when no container has been added yet.
    Atom target = ofContainer && m_container ? m_container : m_root;
    mvmplus::MethodEnv* env = m_env;
    auto filter = [&](bool hide) {
        return shadowFilter(env, shadow.distance, shadow.angle, shadow.color, shadow.alpha, shadow.blurX, shadow.blurY,
            shadow.strength, shadow.quality, shadow.inner, hide);
    };
    double s = shadow.sizeFactor;
    // At its natural size the shadow is just one more filter on the target. Any other size needs a
    // scaled copy behind the target, of which the filter shows the shadow alone.
    if (s == 1) {
        kit::set(env, P::DisplayObject_filters, target, filtersWith(env, target, filter(false)));
        return;
    }
    Box b = ownBounds(env, target);
    // Written as negated comparisons so that a NaN size, for which every comparison is false,
    // returns here too, like a copy of one pixel or less.
    if (!(s * b.width > 1) || !(s * b.height > 1))
        return;
    // Rounding down gives the copy a whole-pixel origin, and the 2 extra pixels make up for that
    // shift and leave a clear edge: 3.7 to 13.7 becomes 3 to 15.
    b.x = std::floor(b.x);
    b.y = std::floor(b.y);
    b.width += 2;
    b.height += 2;
    Atom data = effectBitmap(env, side(s * b.width), side(s * b.height), 0, u"shadow copy");
    if (kit::isNothing(data))
        return;
    Matrix m;
    // The shift comes before the scale, so the box's corner lands exactly on the bitmap's origin
    // whatever the factor is.
    m.translate(-b.x, -b.y);
    m.scale(s, s);
    kit::call(env, P::BitmapData_draw, data, target, scriptMatrix(env, m));
    // Centres the copy on the original. With x = 10, width 100 and factor 1.2 it starts at 10 +
    // (100 - 120) * 0.5 = 0 and ends at 120, so both have their middle at 60.
    double ox = std::trunc(b.x + (b.width - s * b.width) * 0.5);
    double oy = std::trunc(b.y + (b.height - s * b.height) * 0.5);
    Atom copy = newShape();
    Matrix place;
    place.tx = ox;
    place.ty = oy;
    fillWithBitmap(env, copy, data, place, false, { ox, oy, s * b.width, s * b.height });
    kit::set(env, P::DisplayObject_filters, copy, filtersWith(env, target, filter(true)));
    // The copy of the whole drawing becomes the root's lowest child and so lies behind its
    // content.
    if (target == m_root) {
        kit::call(env, P::DisplayObjectContainer_addChildAt, m_root, copy, kit::num(env, 0));
        return;
    }
    // A container's copy goes in at the container's own index, which pushes the container up by
    // one: the shadow lies right behind it but above the layers added earlier.
    Atom parent = kit::get(env, P::DisplayObject_parent, target);
    if (!kit::isNothing(parent))
        kit::call(env, P::DisplayObjectContainer_addChildAt, parent, copy,
            kit::call(env, P::DisplayObjectContainer_getChildIndex, parent, target));
}

namespace {

// The owner's authored rotation, the stage object's (a room above).
double ownerRotation(mvmplus::MethodEnv* env, Atom owner)
{
    // The rotation is cut to whole degrees, 30.7 to 30; a missing owner or a value that is not
    // finite counts as 0.
    if (!owner || kit::isNothing(owner))
        return 0;
    double rotation = kit::toNumber(kit::getAbove(env, owner, "InitRotation"));
    return std::isfinite(rotation) ? std::trunc(rotation) : 0;
}

} // namespace

// Casts the drawing onto a floor. The root is copied into a bitmap turned by the owner's rotation,
// so the floor is level there; the copy is then skewed, scaled and turned back, and moved so that
// the point where the drawing touches the floor stays in place.
void ScriptVectorDisplay::addPerspectiveShadow(const PerspectiveShadowEffect& shadow)
{
    mvmplus::MethodEnv* env = m_env;
    double rad = ownerRotation(env, m_owner) * kDegreeMultiplier;
    Box b = ownBounds(env, m_root);
    Matrix r1;
    r1.rotate(rad);
    Box h = cornersBox(r1, b);
    // One pixel of margin on each side keeps the bitmap's edges clear, which the fill without
    // repeat relies on.
    h.x -= 1;
    h.y -= 1;
    h.width = std::ceil(h.width) + 2;
    h.height = std::ceil(h.height) + 2;
    int32_t width = side(h.width), height = side(h.height);
    Atom data = effectBitmap(env, width, height, 0, u"floor shadow");
    if (kit::isNothing(data))
        return;
    Matrix r2;
    r2.rotate(rad);
    // Puts the corner of the enlarged box on the bitmap's pixel (0, 0). r2 is kept, because its
    // inverse is needed later to bring the floor point back.
    r2.translate(-h.x, -h.y);
    kit::call(env, P::BitmapData_draw, data, m_root, scriptMatrix(env, r2));
    // Where the drawing touches the floor: the middle of the inked span of the lowest inked row
    // (row 0 does not count). The inked bounds name that row, so only it is read pixel by pixel: a
    // large drawing would otherwise cost a read of every pixel of its empty rows.
    double ax = 0, ay = 0;
    Box ink = boxOf(env, colorBounds(env, data));
    // The last inked row: ink from y = 4 with a height of 10 ends in row 13. A bitmap without ink
    // gives -1, and the floor point then stays at (0, 0).
    int32_t row = ink.height > 0 ? int32_t(ink.y + ink.height) - 1 : -1;
    if (row >= 1 && row < height) {
        int32_t first = -1, last = -1;
        for (int32_t column = 0; column < width; ++column) {
            double pixel = kit::toNumber(
                kit::call(env, P::BitmapData_getPixel32, data, kit::num(env, column), kit::num(env, row)));
            // The pixel comes as one number with alpha in the top byte, so a value above 0xFFFFFF
            // has an alpha other than 0.
            if (pixel > 0xFFFFFF) {
                if (first < 0)
                    first = column;
                last = column;
            }
        }
        if (first >= 0) {
            // The middle between the outermost inked pixels of the row: columns 20 and 60 give 40,
            // even if there are gaps between them, as between two feet.
            ax = (first + last) / 2.0;
            ay = row;
        }
    }
    // Skews and scales in the upright position and then turns by -rad, which undoes the rotation
    // of r2, because the cast shape is a child of the unrotated root.
    Matrix p;
    p.b = shadow.skewB;
    p.c = shadow.skewC;
    p.scale(shadow.scaleX, shadow.scaleY);
    p.rotate(-rad);
    // Without a factory the skewed rectangle is asked of the drawing's sprite, which has no such
    // method (the script's error).
    Atom q = kit::call(env, M::qxVectorFactory_GetSkewedRect, m_factory ? m_factory : m_root,
        rectangleOf(env, { 0, 0, double(width), double(height) }), scriptMatrix(env, p));
    Box qb = boxOf(env, q);
    Atom cast = newShape();
    fillWithBitmap(env, cast, data, p, true, qb);
    Matrix back;
    // (dx, dy) is the floor point in the drawing and (px, py) is where the skew takes it. Moving
    // the shape by the difference makes the two meet: 50 in the drawing and 35 after the skew give
    // x = 15.
    double dx = 0, dy = 0, px = 0, py = 0;
    if (inverted(r2, &back))
        apply(back, ax, ay, &dx, &dy);
    apply(p, ax, ay, &px, &py);
    setNumberProperty(env, cast, P::DisplayObject_x, dx - px);
    setNumberProperty(env, cast, P::DisplayObject_y, dy - py);
    // The list starts empty, so unlike the copy in addShadow this one does not take over the
    // root's own filters.
    Atom filters = kit::newArray(env);
    kit::push(env, filters,
        shadowFilter(env, shadow.distance, shadow.angle, shadow.color, shadow.alpha, shadow.blurX, shadow.blurY,
            shadow.strength, shadow.quality, false, true));
    kit::set(env, P::DisplayObject_filters, cast, filters);
    kit::call(env, P::DisplayObjectContainer_addChildAt, m_root, cast, kit::num(env, 0));
}

void ScriptVectorDisplay::addReflection(const ReflectionEffect& reflection)
{
    if (m_factory && !kit::isNothing(m_factory))
        drawReflection(m_env, m_factory, m_root, reflection, &m_reflectionPixels);
}

namespace {

// The reflection-only texts and pictures join the drawing while it is copied, and leave it after.
void showReflectionObjects(mvmplus::MethodEnv* env, Atom factory, Atom shape, bool show)
{
    // Adding and removing go through the same list, so a call with true must be followed by one
    // with false. Otherwise objects meant for the reflection would stay visible in the drawing.
    Atom objects = kit::A(factorySlots(env, factory)->m_arrReflectionShapes);
    uint32_t count = kit::isNothing(objects) ? 0 : kit::lengthOf(env, objects);
    for (uint32_t i = 0; i < count; ++i) {
        Atom object = kit::itemOf(env, objects, i);
        if (kit::isNothing(object))
            continue;
        if (show)
            addChild(env, shape, object);
        else
            removeFromParent(env, object);
    }
}

bool isOuterDropShadow(mvmplus::MethodEnv* env, Atom filter)
{
    // hideObject tells a drop shadow from other filters: a glow filter has an inner property too,
    // but no hideObject.
    return kit::answers(env, P::DropShadowFilter_hideObject, filter)
        && !mvmplus::atomToBoolean(kit::get(env, P::DropShadowFilter_inner, filter));
}

// The box of `box` grown by the last outer drop shadow among the filters.
bool grownByShadows(mvmplus::MethodEnv* env, Atom filters, const Box& box, const Box& moved, Box* out)
{
    bool found = false;
    uint32_t count = kit::isNothing(filters) ? 0 : kit::lengthOf(env, filters);
    for (uint32_t i = 0; i < count; ++i) {
        Atom filter = kit::itemOf(env, filters, i);
        if (!isOuterDropShadow(env, filter))
            continue;
        Atom data = effectBitmap(env, side(box.width), side(box.height), 0xFFFFFF, u"shadow measure");
        // A shadow that cannot be measured is passed over. When none is found the function answers
        // false and *out keeps its old value.
        if (kit::isNothing(data))
            continue;
        Box rect = boxOf(env, kit::call(env, P::BitmapData_generateFilterRect, data, rectangleOf(env, box), filter));
        // A child is measured as if it lay at (0, 0), and moved puts the result back: a shadow
        // that begins at x = -4 of a child at x = 40 begins at 36.
        rect.x += moved.x;
        rect.y += moved.y;
        *out = rect;
        found = true;
    }
    return found;
}

} // namespace

// Makes a mirrored, fading copy of target and puts it behind target in the same parent. The steps
// build on each other: measure the drawing with its shadows, copy it upright, copy that upside
// down, cut it to the wanted height, fade it with a gradient and finally place and turn the
// sprite. A null spentPixels means that no budget is kept.
void drawReflection(
    mvmplus::MethodEnv* env, Atom factory, Atom target, const ReflectionEffect& reflection, double* spentPixels)
{
    Atom shape = kit::A(factorySlots(env, factory)->m_spShape);
    // The extra objects have to be present for both the measuring and the copying, so each way out
    // of this function from here on must hide them again.
    showReflectionObjects(env, factory, shape, true);
    Atom old = kit::A(factorySlots(env, factory)->m_spReflection);
    // The factory holds one reflection at a time. The old one is taken out before anything is
    // measured or copied.
    if (!kit::isNothing(old)) {
        removeFromParent(env, old);
        removeAllChildren(env, old);
    }
    Atom sprite = kit::construct(env, PT::Sprite);
    kit::set(env, P::InteractiveObject_mouseEnabled, sprite, mvmplus::falseAtom);
    kit::set(env, P::DisplayObjectContainer_mouseChildren, sprite, mvmplus::falseAtom);
    // Stored before the size checks, so when the effect is skipped the factory holds an empty
    // sprite without a parent in place of the old reflection.
    kit::store(mvmplus::atomObject(factory), &factorySlots(env, factory)->m_spReflection, sprite);

    Box r = ownBounds(env, target);
    Box e = r;
    Box grown;
    bool any = grownByShadows(env, kit::get(env, P::DisplayObject_filters, target), r, {}, &grown);
    uint32_t children = side(kit::toNumber(kit::get(env, P::DisplayObjectContainer_numChildren, shape)));
    for (uint32_t i = 0; i < children; ++i) {
        Atom child = kit::call(env, P::DisplayObjectContainer_getChildAt, shape, kit::num(env, i));
        if (kit::isInstanceOf(env, child, tapestry::course::classFor(tapestry::course::VectorRole::ShapeText)))
            continue;
        Box cb = boxOf(env, kit::call(env, P::DisplayObject_getBounds, child, shape));
        if (cb.width <= 0 || cb.height <= 0)
            continue;
        // The call must stand to the left of ||. The other way round, a true any would skip it and
        // later children would not be measured.
        any = grownByShadows(
                  env, kit::get(env, P::DisplayObject_filters, child), { 0, 0, cb.width, cb.height }, cb, &grown)
            || any;
    }
    if (any) {
        // Joins the drawing's own box with the grown one: 0 to 100 and -4 to 112 become -4 to 112.
        double top = std::min(grown.y, r.y), left = std::min(grown.x, r.x);
        double right = std::max(grown.right(), r.right()), bottom = std::max(grown.bottom(), r.bottom());
        e = { left, top, right - left, bottom - top };
    }
    // The angle that undoes the owner's rotation: 30 gives 330. An owner that is not rotated gives
    // 360, not 0, which matters for the choice of corner further down.
    double theta = 360 - ownerRotation(env, factorySlots(env, factory)->m_oObjectOwner);
    Matrix m;
    m.scale(1, -1);
    m.translate(0, std::trunc(e.height));
    m.rotate(theta * kDegreeMultiplier);
    Box big = cornersBox(m, e);
    // Brings the turned box to the origin and flips it a second time, so the first copy is
    // upright. Without rotation, in a drawing 50 high that starts at 0, y = 10 goes to 40 after
    // the first flip and shift, then to -10 and back to 10.
    m.translate(-big.x, -big.y);
    m.translate(0, -big.height);
    m.scale(1, -1);
    double hr = reflection.heightPercent / 100.0 * big.height;
    if (spentPixels) {
        auto count = [](double length) { return double(std::max(0, side(length))); };
        // Two bitmaps of the same width are paid for, the full copy and the mirrored part: 100 x
        // 50 with 20 kept costs 102 * (52 + 22) = 7548 pixels. The budget is checked before either
        // one is made.
        double pixels = count(big.width + 2) * (count(big.height + 2) + count(hr + 2));
        if (*spentPixels + pixels > kMaxReflectionPixels) {
            tapestry::triggers::trace(env,
                u"WARNING: The reflections of one drawing would take more than "
                    + kit::numberText(env, kMaxReflectionPixels) + u" pixels; the reflection is skipped");
            showReflectionObjects(env, factory, shape, false);
            return;
        }
        *spentPixels += pixels;
    }
    Atom image = effectBitmap(env, side(big.width + 2), side(big.height + 2), 0, u"reflection");
    // If the first bitmap was refused, its null is passed on and no second one is tried, so one
    // test below covers both.
    Atom mirror
        = kit::isNothing(image) ? image : effectBitmap(env, side(big.width + 2), side(hr + 2), 0, u"reflection");
    if (kit::isNothing(mirror)) {
        showReflectionObjects(env, factory, shape, false);
        return;
    }
    kit::call(env, P::BitmapData_draw, image, target, scriptMatrix(env, m));
    // Turns the copy upside down: in a drawing 50 high the bottom edge goes to row 0, where the
    // reflection begins, and y = 10 goes to 40.
    Matrix flip;
    flip.scale(1, -1);
    flip.translate(0, big.height);
    kit::call(env, P::BitmapData_draw, mirror, image, scriptMatrix(env, flip));
    // Repeats the same flip on m, so that from here on m leads from the drawing's coordinates to
    // those of the mirrored bitmap. The placement below depends on it.
    m.scale(1, -1);
    m.translate(0, big.height);
    // c.y is the number of blank rows above the mirrored ink.
    Box c = boxOf(env, colorBounds(env, mirror));
    // Clears the spare rows and columns past the visible part. The fill does not repeat, so ink in
    // them could be drawn on as a streak along the edge.
    kit::call(env, P::BitmapData_fillRect, mirror, rectangleOf(env, { 0, hr, big.width + 2, 2 }), kit::num(env, 0));
    kit::call(env, P::BitmapData_fillRect, mirror, rectangleOf(env, { big.width, 0, 2, hr + 2 }), kit::num(env, 0));
    Atom g = kit::get(env, P::Sprite_graphics, sprite);
    kit::call(env, P::Graphics_beginBitmapFill, g, mirror, scriptMatrix(env, Matrix()), mvmplus::falseAtom,
        mvmplus::falseAtom);
    kit::call(
        env, P::Graphics_drawRect, g, kit::num(env, 0), kit::num(env, 0), kit::num(env, big.width), kit::num(env, hr));
    kit::call(env, P::Graphics_endFill, g);

    Atom fade = kit::construct(env, PT::Shape);
    // With the "alpha" blend mode the shape's opacity is applied to what lies under it in the
    // sprite. The runtime needs the parent to be in "layer" mode for this, which is set below.
    kit::set(env, P::DisplayObject_blendMode, fade, kit::textAtom(env, "alpha"));
    auto list = [&](std::initializer_list<double> values) {
        Atom out = kit::newArray(env);
        for (double v : values)
            kit::push(env, out, kit::num(env, v));
        return out;
    };
    Atom box = kit::construct(env, PT::Matrix);
    // The gradient box is turned by a quarter turn, so the fade runs from top to bottom over the
    // kept height and not from left to right.
    kit::call(env, P::Matrix_createGradientBox, box, kit::num(env, big.width), kit::num(env, hr),
        kit::num(env, 3.141592653589793 / 2), kit::num(env, 0), kit::num(env, 0));
    Atom fg = kit::get(env, P::Shape_graphics, fade);
    // Both colours are 0, because just the opacities count in this blend mode. They come as
    // percentages and are divided by 100.
    kit::call(env, P::Graphics_beginGradientFill, fg, kit::textAtom(env, "linear"), list({ 0, 0 }),
        list({ reflection.alpha1 / 100.0, reflection.alpha2 / 100.0 }),
        list({ double(reflection.ratio1), double(reflection.ratio2) }), box, kit::textAtom(env, "pad"),
        kit::textAtom(env, "rgb"), kit::num(env, 0));
    kit::call(
        env, P::Graphics_drawRect, fg, kit::num(env, 0), kit::num(env, 0), kit::num(env, big.width), kit::num(env, hr));
    kit::call(env, P::Graphics_endFill, fg);
    kit::set(env, P::DisplayObject_blendMode, sprite, kit::textAtom(env, "layer"));
    addChild(env, sprite, fade);

    Matrix o;
    // The blank rows count twice, once for the mirrored picture and once for the same gap below
    // the original's ink. With a bottom edge at 50, c.y = 3, a distance of 5 and no rotation, the
    // sprite goes to 50 - 6 + 5 = 49; its ink begins at 52, which is 5 below the original's last
    // ink at 47.
    o.ty = 2 * c.y - reflection.distance;
    o.rotate(theta * kDegreeMultiplier);
    // Chooses the corner of the drawing that the placement is anchored to, by quarter: bottom left
    // up to 90, top left up to 180, top right up to 270 and otherwise bottom right, which includes
    // the 360 of an unrotated owner.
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
        // Follows the corner into the mirrored bitmap with m and through the sprite's rotation and
        // offset with o. What is left between the corner and that result is the position the
        // sprite needs.
        apply(m, kx, ky, &mx, &my);
        apply(o, mx, my, &px, &py);
        setNumberProperty(env, sprite, P::DisplayObject_x, kx - px);
        setNumberProperty(env, sprite, P::DisplayObject_y, ky - py);
    }
    setNumberProperty(env, sprite, P::DisplayObject_rotation, theta);
    // Index 0 puts the reflection behind the target and its siblings. If the target has no parent,
    // the sprite stays with the factory and is not shown here.
    Atom parent = kit::get(env, P::DisplayObject_parent, target);
    if (!kit::isNothing(parent))
        kit::call(env, P::DisplayObjectContainer_addChildAt, parent, sprite, kit::num(env, 0));
    showReflectionObjects(env, factory, shape, false);
}

} // namespace tapestry::vector
