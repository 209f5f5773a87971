// The vector shape's group under the stage object's effects: colour effects reach the text, border
// and fill parts their flags name, transparency reaches the drawn parts and not the object, and a
// shape with letter or word sprites scaled to zero keeps the scale 1 and is hidden instead.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/courseplayer/animation/Ids/qxColorMatrixFilter.h"
#include "generated/courseplayer/animation/Ids/qxColorTransform.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxSpriteBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/objects/Ids/qxVectorShape.h"
#include "generated/courseplayer/objects/qxVectorShape.h"
#include "runtime/api/natives/SpriteObject.h"

#include <vector>

namespace mvmplus::courseplayer::compiled {

using tapestry::SpriteObject;

namespace {

namespace shapeeffects {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;

std::vector<Atom> listOf(MethodEnv* env, Atom list)
{
    std::vector<Atom> out;
    uint32_t count = so::present(list) ? rt::lengthOf(env, list) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom item = rt::itemOf(env, list, i);
        if (so::present(item))
            out.push_back(item);
    }
    return out;
}
std::vector<Atom> field(MethodEnv* env, SpriteObject* self, const char* name)
{
    return listOf(env, rt::field(env, self, name));
}
// The text sprites and the display sprites beside them.
std::vector<Atom> textTargets(MethodEnv* env, SpriteObject* self)
{
    std::vector<Atom> out = field(env, self, "m_vecTextSprites");
    for (Atom display : listOf(env, rt::callMethod(env, self->toAtom(), "GetNonTextGraphics")))
        out.push_back(display);
    return out;
}
bool picture(MethodEnv* env, SpriteObject* self) { return so::boolField(env, self, "m_bPNGFallback"); }
Atom shape(MethodEnv* env, SpriteObject* self) { return rt::field(env, self, "m_spShape"); }
bool effectFlag(MethodEnv* env, Atom effect, const char* name) { return rt::flag(env, effect, name); }
void applyTo(MethodEnv* env, Atom effect, const std::vector<Atom>& targets)
{
    for (Atom target : targets)
        rt::callMethod(env, effect, "Apply", { target });
}
void clear(MethodEnv* env, uint32_t effectClass, const char* operation, const std::vector<Atom>& targets)
{
    Atom cls = rt::courseClass(env, effectClass)->toAtom();
    for (Atom target : targets) {
        Atom kept = rt::callMethod(env, cls, operation, { target });
        // The matrix's clearing answers the filters it keeps; they replace the target's.
        if (effectClass == ClassNumber::qxColorMatrixFilter)
            rt::setProperty(env, target, "filters", kept);
    }
}
// Every part a removal clears when the shape is not one picture.
std::vector<Atom> allParts(MethodEnv* env, SpriteObject* self)
{
    std::vector<Atom> out = textTargets(env, self);
    for (const char* name : { "m_vecBorderShapes", "m_vecFillSprites" })
        for (Atom part : field(env, self, name))
            out.push_back(part);
    return out;
}
bool hasTextChildren(MethodEnv* env, SpriteObject* self) { return rt::flag(env, self->toAtom(), "HasTextChildren"); }
void setScale(MethodEnv* env, SpriteObject* self, bool horizontal, double value)
{
    so::setBool(env, self, horizontal ? "m_bZeroXScale" : "m_bZeroYScale", value == 0);
    double applied = value == 0 && hasTextChildren(env, self) ? 1 : value;
    tapestry::engine::callBase(env, self, horizontal ? Dispatch::qxSprite_scaleX_set : Dispatch::qxSprite_scaleY_set,
        { rt::num(env, applied) });
    rt::callMethod(env, self->toAtom(), "UpdateHidingFromZeroScale");
}
double getScale(MethodEnv* env, SpriteObject* self, bool horizontal)
{
    if (so::boolField(env, self, horizontal ? "m_bZeroXScale" : "m_bZeroYScale") && hasTextChildren(env, self))
        return 0;
    return so::numberOf(tapestry::engine::callBase(
        env, self, horizontal ? Dispatch::qxSpriteBase_scaleX_get : Dispatch::qxSpriteBase_scaleY_get));
}

} // namespace shapeeffects

} // namespace

namespace se2 = shapeeffects;

void qxVectorShape_ApplyColorMatrix(SpriteObject* self, Atom matrix, MethodEnv* env)
{
    if (!tapestry::stageobjects::present(matrix))
        return;
    if (se2::picture(env, self)) {
        if (se2::effectFlag(env, matrix, "ApplyToFill") && tapestry::stageobjects::present(se2::shape(env, self)))
            se2::applyTo(env, matrix, { se2::shape(env, self) });
        return;
    }
    if (se2::effectFlag(env, matrix, "ApplyToText"))
        se2::applyTo(env, matrix, se2::textTargets(env, self));
    if (se2::effectFlag(env, matrix, "ApplyToBorder"))
        se2::applyTo(env, matrix, se2::field(env, self, "m_vecBorderShapes"));
    if (se2::effectFlag(env, matrix, "ApplyToFill"))
        se2::applyTo(env, matrix, se2::field(env, self, "m_vecFillSprites"));
}

void qxVectorShape_RemoveColorMatrixes(SpriteObject* self, MethodEnv* env)
{
    if (se2::picture(env, self)) {
        if (tapestry::stageobjects::present(se2::shape(env, self)))
            se2::clear(env, ClassNumber::qxColorMatrixFilter, "ClearColorMatrix", { se2::shape(env, self) });
        return;
    }
    se2::clear(env, ClassNumber::qxColorMatrixFilter, "ClearColorMatrix", se2::allParts(env, self));
}

void qxVectorShape_ApplyColorTransform(SpriteObject* self, Atom transform, MethodEnv* env)
{
    if (!tapestry::stageobjects::present(transform))
        return;
    if (se2::effectFlag(env, transform, "ApplyToText"))
        se2::applyTo(env, transform, se2::textTargets(env, self));
    if (se2::effectFlag(env, transform, "ApplyToBorder"))
        se2::applyTo(env, transform, se2::field(env, self, "m_vecBorderShapes"));
    if (se2::effectFlag(env, transform, "ApplyToFill")) {
        if (!se2::picture(env, self))
            se2::applyTo(env, transform, se2::field(env, self, "m_vecFillSprites"));
        else if (tapestry::stageobjects::present(se2::shape(env, self)))
            se2::applyTo(env, transform, { se2::shape(env, self) });
    }
}

void qxVectorShape_RemoveColorTransforms(SpriteObject* self, MethodEnv* env)
{
    if (se2::picture(env, self)) {
        if (tapestry::stageobjects::present(se2::shape(env, self)))
            se2::clear(env, ClassNumber::qxColorTransform, "ClearColorTransform", { se2::shape(env, self) });
        return;
    }
    se2::clear(env, ClassNumber::qxColorTransform, "ClearColorTransform", se2::allParts(env, self));
}

void qxVectorShape_UpdateAlpha(SpriteObject* self, double percent, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    std::vector<Atom> parts;
    if (tapestry::stageobjects::present(se2::shape(env, self)))
        parts.push_back(se2::shape(env, self));
    for (Atom part : se2::textTargets(env, self))
        parts.push_back(part);
    for (Atom part : se2::field(env, self, "m_vecReflectionSprites"))
        parts.push_back(part);
    for (Atom part : parts)
        rt::setProperty(env, part, "alpha", rt::num(env, percent / 100));
}

void qxVectorShape_UpdateAnimating(SpriteObject* self, bool value, MethodEnv* env)
{
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_UpdateAnimating, { tapestry::triggers::A(value) });
    tapestry::triggers::callMethod(env, self->toAtom(), "UpdateAnimatingText");
}

void qxVectorShape_UpdateParentAnimating(SpriteObject* self, bool value, MethodEnv* env)
{
    tapestry::engine::callBase(
        env, self, Dispatch::qxStageObject_UpdateParentAnimating, { tapestry::triggers::A(value) });
    tapestry::triggers::callMethod(env, self->toAtom(), "UpdateAnimatingText");
}

// A shape that starts animating before it has drawn draws at once.
void qxVectorShape_UpdateAnimatingText(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    bool animating = so::boolField(env, self, "m_bAnimating") || so::boolField(env, self, "m_bParentAnimating");
    if (animating && !so::boolField(env, self, "m_bDrawn"))
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_Redraw);
}

void qxVectorShape_ResetForAnimation(SpriteObject* self, MethodEnv* env)
{
    tapestry::triggers::callMethod(env, self->toAtom(), "ShowNonTextGraphics");
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_ResetForAnimation);
}

void qxVectorShape_ResetObject(SpriteObject* self, bool limited, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_ResetObject, { rt::A(limited) });
    for (const char* name : { "m_vecCharSprites", "m_vecWordSprites" })
        for (Atom sprite : se2::field(env, self, name))
            rt::setProperty(env, sprite, "visible", trueAtom);
}

void qxVectorShape_rotation_set(SpriteObject* self, double value, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    if (tapestry::stageobjects::numberOf(rt::getProperty(env, self->toAtom(), "rotation")) == value)
        return;
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_rotation_set, { rt::num(env, value) });
    rt::callMethod(env, self->toAtom(), "RepositionTextLayer");
}

double qxVectorShape_scaleX_get(SpriteObject* self, MethodEnv* env) { return se2::getScale(env, self, true); }
void qxVectorShape_scaleX_set(SpriteObject* self, double value, MethodEnv* env)
{
    se2::setScale(env, self, true, value);
}
double qxVectorShape_scaleY_get(SpriteObject* self, MethodEnv* env) { return se2::getScale(env, self, false); }
void qxVectorShape_scaleY_set(SpriteObject* self, double value, MethodEnv* env)
{
    se2::setScale(env, self, false, value);
}

// The drawing and its text sprites are hidden while a zero scale stands in for a scale of 1; the
// letter and word sprites are left as they are.
void qxVectorShape_UpdateHidingFromZeroScale(SpriteObject* self, MethodEnv* env)
{
    namespace so = tapestry::stageobjects;
    namespace rt = tapestry::triggers;
    Atom drawn = se2::shape(env, self);
    if (!so::present(drawn))
        return;
    bool hidden = se2::hasTextChildren(env, self)
        && (so::boolField(env, self, "m_bZeroXScale") || so::boolField(env, self, "m_bZeroYScale"));
    rt::setProperty(env, drawn, "visible", rt::A(!hidden));
    for (Atom text : se2::field(env, self, "m_vecTextSprites"))
        rt::setProperty(env, text, "visible", rt::A(!hidden));
}

} // namespace mvmplus::courseplayer::compiled
