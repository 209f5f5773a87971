// The word and letter sprites of a vector text, their list, and the part of the shape text they
// rely on: home places, returns, resets, pivots, the offset point seen from the shape text's
// parent, the rotated half sizes and the sum of the parents' rotations.

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/courseplayer/animation/Ids/qxColorMatrixFilter.h"
#include "generated/courseplayer/animation/Ids/qxColorTransform.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/objects/Ids/qxCharSprite.h"
#include "generated/courseplayer/objects/Ids/qxShapeText.h"
#include "generated/courseplayer/objects/Ids/qxTextChildSprite.h"
#include "generated/courseplayer/objects/Ids/qxVectorChars.h"
#include "generated/courseplayer/objects/Ids/qxWordSprite.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxCharSprite.h"
#include "generated/courseplayer/objects/qxTextChildSprite.h"
#include "generated/courseplayer/objects/qxVectorChars.h"
#include "generated/courseplayer/objects/qxWordSprite.h"
#include "generated/courseplayer/vector/Ids/qxTextLayer.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::present;
using tapestry::SpriteObject;

// Degrees to radians as the text sprites have always stored it.
constexpr double kDegreeMultiplier = 0.01745329;

Atom newPoint(MethodEnv* env, double x, double y)
{
    return rt::constructClass(
        env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Point), { rt::num(env, x), rt::num(env, y) });
}

Atom newRectangle(MethodEnv* env, double x, double y, double w, double h)
{
    return rt::constructClass(env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Rectangle),
        { rt::num(env, x), rt::num(env, y), rt::num(env, w), rt::num(env, h) });
}

double numberOf(MethodEnv* env, Atom object, const char* name)
{
    return so::numberOf(rt::getProperty(env, object, name));
}

bool contains(MethodEnv* env, Atom container, Atom child)
{
    return present(container) && present(child)
        && mvmplus::atomToBoolean(rt::callMethod(env, container, "contains", { child }));
}

Atom textSprite(MethodEnv* env, const BaseObject* self) { return rt::field(env, self, "m_oTextSprite"); }

// The sprite's bounds in its own coordinates.
Atom ownBounds(MethodEnv* env, SpriteObject* self)
{
    return rt::callMethod(env, self->toAtom(), "getBounds", { self->toAtom() });
}

// A pivot from the own bounds at the relative place (rx, ry), stored in the sprite's pivot fields.
void computePivot(MethodEnv* env, SpriteObject* self, double rx, double ry, bool xAxis)
{
    Atom b = ownBounds(env, self);
    auto* fields = tapestry::engine::spriteFields(self, env);
    if (xAxis)
        fields->m_nRotateXPos = numberOf(env, b, "left") + numberOf(env, b, "width") * rx;
    else
        fields->m_nRotateYPos = numberOf(env, b, "top") + numberOf(env, b, "height") * ry;
}

double letterPivot(MethodEnv* env, SpriteObject* self, bool xAxis)
{
    auto* fields = tapestry::engine::spriteFields(self, env);
    double stored = xAxis ? fields->m_nRotateXPos : fields->m_nRotateYPos;
    if (std::isnan(stored))
        computePivot(env, self, 0.5, 0.5, xAxis);
    return xAxis ? fields->m_nRotateXPos : fields->m_nRotateYPos;
}

// A word's pivot follows the shape text's relative pivot, and one stored as 0 is found again.
double wordPivot(MethodEnv* env, SpriteObject* self, bool xAxis)
{
    auto* fields = tapestry::engine::spriteFields(self, env);
    double stored = xAxis ? fields->m_nRotateXPos : fields->m_nRotateYPos;
    if (std::isnan(stored) || stored == 0) {
        double rx = 0.5, ry = 0.5;
        Atom text = textSprite(env, self);
        Atom scale = present(text) ? rt::getProperty(env, text, "RotateScale") : mvmplus::nullObjectAtom;
        if (present(scale)) {
            rx = numberOf(env, scale, "x");
            ry = numberOf(env, scale, "y");
        }
        computePivot(env, self, rx, ry, xAxis);
    }
    return xAxis ? fields->m_nRotateXPos : fields->m_nRotateYPos;
}

double rotatedMid(MethodEnv* env, SpriteObject* self, bool xAxis)
{
    Atom b = ownBounds(env, self);
    double x = numberOf(env, b, "width") * 0.5;
    double y = numberOf(env, b, "height") * 0.5;
    double rotation = numberOf(env, self->toAtom(), "GlobalRotation");
    if (rotation != 0) {
        double r = rotation * kDegreeMultiplier;
        double rx = x * std::cos(r) - y * std::sin(r);
        double ry = x * std::sin(r) + y * std::cos(r);
        x = rx;
        y = ry;
    }
    return std::fabs(xAxis ? x : y);
}

void initialChildFields(MethodEnv* env, SpriteObject* self, Atom text)
{
    so::setNumber(env, self, "OffsetX", 0);
    so::setNumber(env, self, "OffsetY", 0);
    rt::setField(env, self, "m_oTextSprite", text);
    so::setBool(env, self, "m_bAnimateWithShape", true);
    so::setNumber(env, self, "m_nRawScaleX", 1);
    so::setNumber(env, self, "m_nRawScaleY", 1);
    so::setNumber(env, self, "m_nInitXScale", 1);
    so::setNumber(env, self, "m_nInitYScale", 1);
    so::setInt(env, self, "m_nInitXPos", 0);
    so::setInt(env, self, "m_nInitYPos", 0);
    so::setNumber(env, self, "m_nInitRotation", 0);
    so::setInt(env, self, "m_nSkewX", 0);
    so::setInt(env, self, "m_nSkewY", 0);
}

} // namespace

void script_qxTextSprites_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::qxVectorChars, ClassNumber::qxTextChildSprite, ClassNumber::qxCharSprite,
            ClassNumber::qxWordSprite, ClassNumber::qxShapeText });
}

// ---- the list of words and letters ----

void qxVectorChars_classInit(ClassClosure*, MethodEnv*) { }

void qxVectorChars_constructor(BaseObject* self, SpriteObject* text, MethodEnv* env)
{
    rt::setField(env, self, "m_vecWordSprites", rt::newArray(env));
    rt::setField(env, self, "m_vecCharSprites", rt::newArray(env));
    rt::setField(env, self, "m_oTextSprite", rt::A(text));
}

SpriteObject* qxVectorChars_TextSprite_get(BaseObject* self, MethodEnv* env)
{
    return rt::objectOf<SpriteObject>(textSprite(env, self));
}
ArrayObject* qxVectorChars_WordSprites_get(BaseObject* self, MethodEnv* env)
{
    return rt::objectOf<ArrayObject>(rt::field(env, self, "m_vecWordSprites"));
}
ArrayObject* qxVectorChars_CharSprites_get(BaseObject* self, MethodEnv* env)
{
    return rt::objectOf<ArrayObject>(rt::field(env, self, "m_vecCharSprites"));
}

SpriteObject* qxVectorChars_AddWord(BaseObject* self, MethodEnv* env)
{
    Atom text = textSprite(env, self);
    Atom word = rt::construct(env, ClassNumber::qxWordSprite, { text });
    if (present(text))
        rt::callMethod(env, text, "addChild", { word });
    rt::push(env, rt::field(env, self, "m_vecWordSprites"), word);
    return rt::objectOf<SpriteObject>(word);
}

SpriteObject* qxVectorChars_AddChar(BaseObject* self, SpriteObject* word, MethodEnv* env)
{
    Atom letter = rt::construct(env, ClassNumber::qxCharSprite, { rt::A(word) });
    if (word)
        rt::push(env, rt::field(env, word, "m_vecCharSprites"), letter);
    rt::push(env, rt::field(env, self, "m_vecCharSprites"), letter);
    return rt::objectOf<SpriteObject>(letter);
}

void qxVectorChars_DisplayWordSprites(BaseObject* self, bool show, int32_t first, MethodEnv* env)
{
    Atom text = textSprite(env, self);
    Atom words = rt::field(env, self, "m_vecWordSprites");
    uint32_t count = rt::lengthOf(env, words);
    for (uint32_t i = static_cast<uint32_t>(std::max(0, first)); i < count; ++i) {
        Atom word = rt::itemOf(env, words, i);
        Atom letters = rt::getProperty(env, word, "CharSprites");
        uint32_t n = present(letters) ? rt::lengthOf(env, letters) : 0;
        for (uint32_t j = 0; j < n; ++j)
            rt::callMethod(env, rt::itemOf(env, letters, j), "ReturnToParent");
        if (contains(env, text, word)) {
            Atom parent = rt::getProperty(env, word, "parent");
            if (!show && present(parent))
                rt::callMethod(env, parent, "removeChild", { word });
        } else if (show && present(text)) {
            rt::callMethod(env, text, "addChild", { word });
        }
    }
}

tapestry::RectangleObject* qxVectorChars_GetBounds(BaseObject* self, MethodEnv* env)
{
    Atom bounds = newRectangle(env, 0, 0, 0, 0);
    Atom text = textSprite(env, self);
    Atom letters = rt::field(env, self, "m_vecCharSprites");
    uint32_t count = rt::lengthOf(env, letters);
    for (uint32_t i = 0; i < count; ++i) {
        Atom b = rt::callMethod(env, rt::itemOf(env, letters, i), "getBounds", { text });
        bounds = rt::callMethod(env, bounds, "union", { b });
    }
    return rt::objectOf<tapestry::RectangleObject>(bounds);
}

// ---- the common base of letters and words ----

void qxTextChildSprite_classInit(ClassClosure* self, MethodEnv* env)
{
    rt::initConstant(env, self, "DEGREE_MULTIPLIER", rt::num(env, kDegreeMultiplier));
}

void qxTextChildSprite_constructor(SpriteObject* self, SpriteObject* text, MethodEnv* env)
{
    initialChildFields(env, self, rt::A(text));
    rt::constructBase(env, self, {});
    rt::setProperty(env, self->toAtom(), "mouseChildren", falseAtom);
    rt::setProperty(env, self->toAtom(), "mouseEnabled", falseAtom);
}

String* qxTextChildSprite_toString(SpriteObject*, MethodEnv* env)
{
    return rt::newText(env, "qxSprite:qxTextChildSprite");
}

double qxTextChildSprite_RotateXPos_get(SpriteObject* self, MethodEnv* env) { return letterPivot(env, self, true); }
double qxTextChildSprite_RotateYPos_get(SpriteObject* self, MethodEnv* env) { return letterPivot(env, self, false); }
double qxTextChildSprite_RotatedMidXOffset_get(SpriteObject* self, MethodEnv* env)
{
    return rotatedMid(env, self, true);
}
double qxTextChildSprite_RotatedMidYOffset_get(SpriteObject* self, MethodEnv* env)
{
    return rotatedMid(env, self, false);
}

// The ancestors' rotations up to the slide or the text layer that holds the sprite.
double qxTextChildSprite_ParentGlobalRotation_get(SpriteObject* self, MethodEnv* env)
{
    double sum = 0;
    for (Atom parent = rt::getProperty(env, self->toAtom(), "parent"); present(parent);
         parent = rt::getProperty(env, parent, "parent")) {
        if (rt::isInstanceOf(env, parent, ClassNumber::qxSlide)
            || rt::isInstanceOf(env, parent, ClassNumber::qxTextLayer))
            break;
        sum += numberOf(env, parent, "rotation");
    }
    return sum;
}

void qxTextChildSprite_ReturnToParent(SpriteObject*, MethodEnv* env)
{
    rt::trace(env, u"qxTextChildSprite::ReturnToParent::Override this method");
}

void qxTextChildSprite_Reset(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    rt::setProperty(env, me, "scaleX", rt::num(env, 1));
    rt::setProperty(env, me, "scaleY", rt::num(env, 1));
    rt::setProperty(env, me, "rotation", rt::num(env, 0));
    rt::setProperty(env, me, "alpha", rt::num(env, 1));
    rt::callMethod(env, me, "RemoveColorTransforms");
    rt::callMethod(env, me, "RemoveColorMatrixes");
    rt::callMethod(env, me, "RemoveAnimationMask");
    rt::callMethod(env, me, "WrapForTransform", { falseAtom });
}

// The home place seen from the shape text's parent, with the shape text turned about the pivot.
tapestry::PointObject* qxTextChildSprite_OffsetPoint_get(SpriteObject* self, MethodEnv* env)
{
    double ox = so::numberField(env, self, "OffsetX");
    double oy = so::numberField(env, self, "OffsetY");
    Atom text = textSprite(env, self);
    if (!present(text))
        return rt::objectOf<tapestry::PointObject>(newPoint(env, ox, oy));
    double r = numberOf(env, text, "rotation") * kDegreeMultiplier;
    double tx = numberOf(env, text, "x") * 0.5;
    double ty = numberOf(env, text, "y") * 0.5;
    auto* fields = tapestry::engine::spriteFields(self, env);
    double px = fields->m_nRotateXPos, py = fields->m_nRotateYPos;
    double c = std::cos(r), s = std::sin(r);
    auto apply = [&](double x, double y, double& outX, double& outY) {
        outX = x * c - y * s + tx;
        outY = x * s + y * c + ty;
    };
    double ax, ay, bx, by;
    apply(ox, oy, ax, ay);
    apply(px, py, bx, by);
    return rt::objectOf<tapestry::PointObject>(newPoint(env, ax + (bx - px), ay + (by - py)));
}

void qxTextChildSprite_UpdateColorTransform(SpriteObject* self, Atom transform, MethodEnv* env)
{
    if (present(transform) && rt::flag(env, transform, "ApplyToText"))
        rt::callMethod(env, transform, "Apply", { self->toAtom() });
}
void qxTextChildSprite_RemoveColorTransforms(SpriteObject* self, MethodEnv* env)
{
    rt::callMethod(
        env, rt::A(rt::courseClass(env, ClassNumber::qxColorTransform)), "ClearColorTransform", { self->toAtom() });
}
void qxTextChildSprite_UpdateColorMatrix(SpriteObject* self, Atom matrix, MethodEnv* env)
{
    if (present(matrix) && rt::flag(env, matrix, "ApplyToText"))
        rt::callMethod(env, matrix, "Apply", { self->toAtom() });
}
void qxTextChildSprite_RemoveColorMatrixes(SpriteObject* self, MethodEnv* env)
{
    rt::callMethod(
        env, rt::A(rt::courseClass(env, ClassNumber::qxColorMatrixFilter)), "ClearColorMatrix", { self->toAtom() });
}

void qxTextChildSprite_AddActionAnimation(SpriteObject*, BaseObject*, MethodEnv* env)
{
    rt::trace(env, u"Add the animation on the parent shape");
}
void qxTextChildSprite_RemoveActionAnimation(SpriteObject*, BaseObject*, MethodEnv* env)
{
    rt::trace(env, u"Remove the animation on the parent shape");
}

Atom qxTextChildSprite_GetProperty(SpriteObject* self, String* name, MethodEnv* env)
{
    std::u16string n = name ? rt::units(name) : u"";
    if (n == u"Rotation")
        return rt::Ai(env, 0);
    if (n == u"ScaleX" || n == u"ScaleY")
        return rt::Ai(env, 100);
    if (name && rt::hasPublicMember(env, self->toAtom(), name))
        return rt::getPublicMember(env, self->toAtom(), name);
    return nullObjectAtom;
}
tapestry::EventDispatcherObject* qxTextChildSprite_GetVariable(SpriteObject*, String*, bool, MethodEnv*)
{
    return nullptr;
}

SpriteObject* qxTextChildSprite_TextSprite_get(SpriteObject* self, MethodEnv* env)
{
    return rt::objectOf<SpriteObject>(textSprite(env, self));
}
bool qxTextChildSprite_AnimateWithShape_get(SpriteObject* self, MethodEnv* env)
{
    return so::boolField(env, self, "m_bAnimateWithShape");
}
double qxTextChildSprite_RawScaleX_get(SpriteObject* self, MethodEnv* env)
{
    return so::numberField(env, self, "m_nRawScaleX");
}
void qxTextChildSprite_RawScaleX_set(SpriteObject* self, double value, MethodEnv* env)
{
    so::setNumber(env, self, "m_nRawScaleX", value);
}
double qxTextChildSprite_RawScaleY_get(SpriteObject* self, MethodEnv* env)
{
    return so::numberField(env, self, "m_nRawScaleY");
}
void qxTextChildSprite_RawScaleY_set(SpriteObject* self, double value, MethodEnv* env)
{
    so::setNumber(env, self, "m_nRawScaleY", value);
}
int32_t qxTextChildSprite_InitXPos_get(SpriteObject* self, MethodEnv* env)
{
    return so::intField(env, self, "m_nInitXPos");
}
void qxTextChildSprite_InitXPos_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    so::setInt(env, self, "m_nInitXPos", value);
}
int32_t qxTextChildSprite_InitYPos_get(SpriteObject* self, MethodEnv* env)
{
    return so::intField(env, self, "m_nInitYPos");
}
void qxTextChildSprite_InitYPos_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    so::setInt(env, self, "m_nInitYPos", value);
}
int32_t qxTextChildSprite_InitRotation_get(SpriteObject* self, MethodEnv* env)
{
    return mvmplus::atomToInt32(rt::field(env, self, "m_nInitRotation"));
}
void qxTextChildSprite_InitRotation_set(SpriteObject* self, double value, MethodEnv* env)
{
    so::setNumber(env, self, "m_nInitRotation", value);
}
double qxTextChildSprite_InitXScale_get(SpriteObject* self, MethodEnv* env)
{
    return so::numberField(env, self, "m_nInitXScale");
}
void qxTextChildSprite_InitXScale_set(SpriteObject* self, double value, MethodEnv* env)
{
    so::setNumber(env, self, "m_nInitXScale", value);
}
double qxTextChildSprite_InitYScale_get(SpriteObject* self, MethodEnv* env)
{
    return so::numberField(env, self, "m_nInitYScale");
}
void qxTextChildSprite_InitYScale_set(SpriteObject* self, double value, MethodEnv* env)
{
    so::setNumber(env, self, "m_nInitYScale", value);
}
int32_t qxTextChildSprite_SkewX_get(SpriteObject* self, MethodEnv* env) { return so::intField(env, self, "m_nSkewX"); }
void qxTextChildSprite_SkewX_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    so::setInt(env, self, "m_nSkewX", value);
}
int32_t qxTextChildSprite_SkewY_get(SpriteObject* self, MethodEnv* env) { return so::intField(env, self, "m_nSkewY"); }
void qxTextChildSprite_SkewY_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    so::setInt(env, self, "m_nSkewY", value);
}

// ---- letters ----

void qxCharSprite_classInit(ClassClosure*, MethodEnv*) { }

void qxCharSprite_constructor(SpriteObject* self, SpriteObject* word, MethodEnv* env)
{
    rt::setField(env, self, "m_spWordOwner", rt::A(word));
    Atom text = word ? textSprite(env, word) : nullObjectAtom;
    rt::constructBase(env, self, { text });
    rt::callMethod(env, self->toAtom(), "WrapForTransform", { trueAtom });
}

String* qxCharSprite_toString(SpriteObject*, MethodEnv* env) { return rt::newText(env, "qxSprite:qxCharSprite"); }

void qxCharSprite_ReturnToParent(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom word = rt::field(env, self, "m_spWordOwner");
    if (!present(word) || rt::getProperty(env, me, "parent") == word)
        return;
    rt::callMethod(env, word, "AddChar", { me });
    rt::setProperty(env, me, "x",
        rt::num(env, so::numberField(env, self, "OffsetX") - so::numberOf(rt::getProperty(env, word, "OffsetX"))));
    rt::setProperty(env, me, "y",
        rt::num(env, so::numberField(env, self, "OffsetY") - so::numberOf(rt::getProperty(env, word, "OffsetY"))));
    qxTextChildSprite_Reset(self, env);
}

double qxCharSprite_RotateXPos_get(SpriteObject* self, MethodEnv* env) { return letterPivot(env, self, true); }
double qxCharSprite_RotateYPos_get(SpriteObject* self, MethodEnv* env) { return letterPivot(env, self, false); }
SpriteObject* qxCharSprite_WordOwner_get(SpriteObject* self, MethodEnv* env)
{
    return rt::objectOf<SpriteObject>(rt::field(env, self, "m_spWordOwner"));
}

// ---- words ----

void qxWordSprite_classInit(ClassClosure*, MethodEnv*) { }

void qxWordSprite_constructor(SpriteObject* self, SpriteObject* text, MethodEnv* env)
{
    rt::setField(env, self, "m_vecCharSprites", rt::newArray(env));
    rt::constructBase(env, self, { rt::A(text) });
}

String* qxWordSprite_toString(SpriteObject*, MethodEnv* env) { return rt::newText(env, "qxSprite:qxWordSprite"); }

void qxWordSprite_ReturnToParent(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom text = textSprite(env, self);
    if (present(text) && rt::getProperty(env, me, "parent") != text) {
        rt::callMethod(env, text, "AddWord", { me });
        rt::setProperty(env, me, "x", rt::num(env, so::numberField(env, self, "OffsetX")));
        rt::setProperty(env, me, "y", rt::num(env, so::numberField(env, self, "OffsetY")));
    }
    qxTextChildSprite_Reset(self, env);
}

double qxWordSprite_RotateXPos_get(SpriteObject* self, MethodEnv* env) { return wordPivot(env, self, true); }
double qxWordSprite_RotateYPos_get(SpriteObject* self, MethodEnv* env) { return wordPivot(env, self, false); }

// A letter coming home: a child of its word again, and the shape text may show its other
// graphics once everything is back.
void qxWordSprite_AddChar(SpriteObject* self, SpriteObject* letter, MethodEnv* env)
{
    if (!letter)
        return;
    rt::callMethod(env, self->toAtom(), "addChild", { letter->toAtom() });
    Atom text = textSprite(env, self);
    if (present(text))
        rt::callMethod(env, text, "UpdateDisplay");
}

ArrayObject* qxWordSprite_CharSprites_get(SpriteObject* self, MethodEnv* env)
{
    return rt::objectOf<ArrayObject>(rt::field(env, self, "m_vecCharSprites"));
}
void qxWordSprite_CharSprites_set(SpriteObject* self, ArrayObject* value, MethodEnv* env)
{
    rt::setField(env, self, "m_vecCharSprites", rt::A(value));
}

bool qxWordSprite_AllCharsReturnedAndVisible_get(SpriteObject* self, MethodEnv* env)
{
    Atom letters = rt::field(env, self, "m_vecCharSprites");
    uint32_t count = present(letters) ? rt::lengthOf(env, letters) : 0;
    for (uint32_t i = count; i-- > 0;) {
        Atom letter = rt::itemOf(env, letters, i);
        if (!contains(env, self->toAtom(), letter) || !rt::flag(env, letter, "visible"))
            return false;
    }
    return true;
}

} // namespace mvmplus::courseplayer::compiled
