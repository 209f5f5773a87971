#pragma once

#include "courseplayer/vector/VectorInterpreter.h"

#include "runtime/vm/base/Atom.h"

namespace mvmplus {
class MethodEnv;
}

// A vector drawing built of script display objects: the interpreter's containers are Sprites (mouse
// off) added to the display sprite, each holding a fill Sprite and a border Shape; the drawing calls
// go to their Graphics, and to the hot-area Sprite's Graphics when there is one. Every object made is
// attached to the tree at once, so the tree keeps it alive.
namespace tapestry::vector {

class ScriptVectorDisplay : public VectorDisplay {
public:
    // `hotArea` is null (nullObjectAtom) for a drawing without a hot area. Each fill sprite and
    // border shape made is pushed on `fills` and `borders` (Arrays) when they are given.
    ScriptVectorDisplay(mvmplus::MethodEnv* env, mvmplus::Atom displaySprite, mvmplus::Atom hotArea,
        mvmplus::Atom fills = 0, mvmplus::Atom borders = 0);

    void clearDrawing() override;
    void addContainer(double scale) override;
    void addFillAndBorder() override;
    VectorGraphics& border() override { return m_border; }
    VectorGraphics& fill() override { return m_fill; }
    VectorGraphics* hot() override { return m_hasHot ? &m_hot : nullptr; }
    const VectorImageInfo* image(std::u16string_view id) override;
    int32_t makeBitmap(std::u16string_view id, int32_t width, int32_t height, const std::vector<Matrix>& copies,
        double alpha) override;
    void setImageAlpha(std::u16string_view id, double alpha) override;
    bool hasSlideBackground() override;
    void startSlideBackgroundFill(VectorGraphics& graphics) override;
    void trace(std::u16string_view line) override;
    // Pictures placed by the image commands, from the factory's registry (an Object of id to
    // qxVectorImage, or null).
    void images(mvmplus::Atom registry) { m_images = registry; }
    // The object the drawing belongs to: its slide background (`SlideBg`), place and rotation are what
    // the slide-background fill reads.
    void owner(mvmplus::Atom object) { m_owner = object; }
    void addImage(std::u16string_view id, double x, double y, double sx, double sy, int32_t alpha, bool hot,
        bool reflection) override;
    // The action handler whose vector fonts draw the text records (null: none).
    void fonts(mvmplus::Atom handler) { m_handler = handler; }
    // The word and letter list that text animations draw into (null: none), and whether they do.
    void letters(mvmplus::Atom vectorChars, bool animate)
    {
        m_vectorChars = vectorChars;
        m_animateText = animate;
    }
    void drawVectorText(const VectorTextRecord& text) override;
    // The factory whose texts the text commands place (its GetTextWithId and its text, letter, word
    // and reflection lists).
    void factory(mvmplus::Atom factory) { m_factory = factory; }
    void addText(std::u16string_view id, double x, double y, double rotation, bool shadow, bool reflection) override;
    void raiseTexts() override;
    void addShadow(const ShadowEffect& shadow, bool ofContainer) override;
    void addPerspectiveShadow(const PerspectiveShadowEffect& shadow) override;
    void addReflection(const ReflectionEffect& reflection) override;

    // One script Graphics.
    class Graphics : public VectorGraphics {
    public:
        // `bitmaps` is the display's list of the fill bitmaps it made, which the handles index.
        Graphics(mvmplus::MethodEnv* env, const mvmplus::Atom* bitmaps)
            : m_env(env)
            , m_bitmaps(bitmaps)
        {
        }
        void target(mvmplus::Atom graphics) { m_graphics = graphics; }

        void clear() override;
        void moveTo(double x, double y) override;
        void lineTo(double x, double y) override;
        void cubicCurveTo(double c1x, double c1y, double c2x, double c2y, double x, double y) override;
        void drawRect(double x, double y, double width, double height) override;
        void drawEllipse(double x, double y, double width, double height) override;
        void beginFill(uint32_t color, double alpha) override;
        void beginGradientFill(const Gradient& gradient) override;
        void beginBitmapFill(int32_t bitmap, const Matrix* matrix, bool repeat, bool smooth) override;
        void lineStyle(const LineStyle& style) override;
        void lineGradientStyle(const Gradient& gradient) override;
        void endFill() override;

    private:
        mvmplus::Atom gradientArguments(
            const Gradient& gradient, mvmplus::Atom* colors, mvmplus::Atom* alphas, mvmplus::Atom* ratios);

        mvmplus::MethodEnv* m_env;
        const mvmplus::Atom* m_bitmaps;
        mvmplus::Atom m_graphics = 0;
    };

private:
    // A new platform Sprite or Shape.
    mvmplus::Atom newSprite();
    mvmplus::Atom newShape();
    // The registered picture of an id (a qxVectorImage), or null.
    mvmplus::Atom picture(std::u16string_view id);
    VectorImageInfo infoOf(mvmplus::Atom picture, mvmplus::Atom display);
    int32_t keepBitmap(mvmplus::Atom bitmap);

    mvmplus::MethodEnv* m_env;
    mvmplus::Atom m_root;
    mvmplus::Atom m_hotArea;
    bool m_hasHot;
    mvmplus::Atom m_container = 0;
    mvmplus::Atom m_fills;
    mvmplus::Atom m_borders;
    mvmplus::Atom m_images = 0;
    mvmplus::Atom m_owner = 0;
    // An Array, made at the first fill bitmap: the display lives on the stack of one redraw, so the
    // collector sees the list and, through it, the bitmaps until the graphics hold them.
    mvmplus::Atom m_bitmaps = 0;
    VectorImageInfo m_imageInfo;
    mvmplus::Atom m_handler = 0;
    mvmplus::Atom m_factory = 0;
    mvmplus::Atom m_vectorChars = 0;
    bool m_animateText = false;
    mvmplus::Atom m_fillSprite = 0;
    Graphics m_fill, m_border, m_hot;
    // The pixels of the reflection bitmaps made for the current drawing.
    double m_reflectionPixels = 0;
};

// The most pixels the reflection bitmaps of one drawing may take together (each reflection replaces
// the one before, but a command string may ask for thousands before the collector frees any): 16 M
// pixels, 64 MB, some twenty times a whole slide's reflection.
constexpr double kMaxReflectionPixels = 16.0 * 1024 * 1024;

// The factory's reflection of `target` rebuilt from the parameters (its m_spReflection replaced; the
// reflection-only objects of m_arrReflectionShapes shown while it is copied). With `spentPixels`, the
// pixels the drawing's reflections took so far: one that would take them past kMaxReflectionPixels
// is skipped with a trace.
void drawReflection(mvmplus::MethodEnv* env, mvmplus::Atom factory, mvmplus::Atom target,
    const ReflectionEffect& reflection, double* spentPixels = nullptr);
// A transparent bitmap for an effect filled with `fill`, or null (traced) when the size is refused.
mvmplus::Atom effectBitmap(
    mvmplus::MethodEnv* env, int32_t width, int32_t height, uint32_t fill, std::u16string_view what);

} // namespace tapestry::vector
