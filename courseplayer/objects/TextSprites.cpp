// The word and letter sprites of a vector text, their list, and the part of the shape text they
// rely on: home places, returns, resets, pivots, the offset point seen from the shape text's
// parent, the rotated half sizes and the sum of the parents' rotations.

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/objects/ObjectsSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "generated/courseplayer/animation/Ids/qxColorMatrixFilter.h"
#include "generated/courseplayer/animation/Ids/qxColorTransform.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxSpriteBase.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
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

namespace kit = tapestry::kit;
namespace ob = tapestry::objects;

namespace so = tapestry::stageobjects;
using so::present;
using tapestry::SpriteObject;

// Degrees to radians as the text sprites have always stored it.
constexpr double kDegreeMultiplier = 0.01745329;

namespace P = mvmplus::api::Member;
namespace PT = mvmplus::api::Type;
using RectSlots = mvmplus::api::RectangleInstanceSlots;
using PointSlots = mvmplus::api::PointInstanceSlots;

Atom newPoint(MethodEnv* env, double x, double y)
{
    return kit::construct(env, PT::Point, kit::num(env, x), kit::num(env, y));
}

Atom newRectangle(MethodEnv* env, double x, double y, double w, double h)
{
    return kit::construct(env, PT::Rectangle, kit::num(env, x), kit::num(env, y), kit::num(env, w), kit::num(env, h));
}

// A number property of a sprite (its rotation, place, global rotation).
template <class L> double numberOf(MethodEnv* env, Atom object, const mvmplus::PropertyRef<L, true, true>& property)
{
    return so::numberOf(kit::get(env, property, object));
}

bool contains(MethodEnv* env, Atom container, Atom child)
{
    return present(container) && present(child)
        && mvmplus::atomToBoolean(kit::call(env, P::DisplayObjectContainer_contains, container, child));
}

// The shape text of the list and of a word or letter.
Atom charsText(MethodEnv* env, BaseObject* self) { return kit::A(ob::vectorCharsFields(env, self)->m_oTextSprite); }
Atom childText(MethodEnv* env, BaseObject* self) { return kit::A(ob::textChildSpriteFields(env, self)->m_oTextSprite); }

// The sprite's bounds in its own coordinates.
Atom ownBounds(MethodEnv* env, SpriteObject* self)
{
    return kit::call(env, P::DisplayObject_getBounds, self->toAtom(), self->toAtom());
}
RectSlots* rect(MethodEnv* env, Atom bounds) { return kit::slotsOf<RectSlots>(env, bounds); }

// A pivot from the own bounds at the relative place (rx, ry), stored in the sprite's pivot fields.
void computePivot(MethodEnv* env, SpriteObject* self, double rx, double ry, bool xAxis)
{
    Atom b = ownBounds(env, self);
    auto* fields = kit::slots<qxSpriteInstanceSlots>(env, self);
    if (xAxis)
        fields->m_nRotateXPos = so::numberOf(kit::get(env, P::Rectangle_left, b)) + rect(env, b)->width * rx;
    else
        fields->m_nRotateYPos = so::numberOf(kit::get(env, P::Rectangle_top, b)) + rect(env, b)->height * ry;
}

double letterPivot(MethodEnv* env, SpriteObject* self, bool xAxis)
{
    auto* fields = kit::slots<qxSpriteInstanceSlots>(env, self);
    double stored = xAxis ? fields->m_nRotateXPos : fields->m_nRotateYPos;
    if (std::isnan(stored))
        computePivot(env, self, 0.5, 0.5, xAxis);
    return xAxis ? fields->m_nRotateXPos : fields->m_nRotateYPos;
}

// A word's pivot follows the shape text's relative pivot, and one stored as 0 is found again.
double wordPivot(MethodEnv* env, SpriteObject* self, bool xAxis)
{
    auto* fields = kit::slots<qxSpriteInstanceSlots>(env, self);
    double stored = xAxis ? fields->m_nRotateXPos : fields->m_nRotateYPos;
    if (std::isnan(stored) || stored == 0) {
        double rx = 0.5, ry = 0.5;
        Atom text = childText(env, self);
        Atom scale = present(text) ? kit::get(env, Member::qxShapeText_RotateScale, text) : mvmplus::nullObjectAtom;
        if (present(scale)) {
            rx = kit::slotsOf<PointSlots>(env, scale)->x;
            ry = kit::slotsOf<PointSlots>(env, scale)->y;
        }
        computePivot(env, self, rx, ry, xAxis);
    }
    return xAxis ? fields->m_nRotateXPos : fields->m_nRotateYPos;
}

double rotatedMid(MethodEnv* env, SpriteObject* self, bool xAxis)
{
    Atom b = ownBounds(env, self);
    double x = rect(env, b)->width * 0.5;
    double y = rect(env, b)->height * 0.5;
    double rotation = so::numberOf(kit::get(env, Member::qxSprite_GlobalRotation, self->toAtom()));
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
    auto* f = ob::textChildSpriteFields(env, self);
    f->OffsetX = 0;
    f->OffsetY = 0;
    kit::store(self, &f->m_oTextSprite, text);
    f->m_bAnimateWithShape = true;
    f->m_nRawScaleX = 1;
    f->m_nRawScaleY = 1;
    f->m_nInitXScale = 1;
    f->m_nInitYScale = 1;
    f->m_nInitXPos = 0;
    f->m_nInitYPos = 0;
    f->m_nInitRotation = 0;
    f->m_nSkewX = 0;
    f->m_nSkewY = 0;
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
    kit::store(self, &ob::vectorCharsFields(env, self)->m_vecWordSprites, kit::newArray(env));
    kit::store(self, &ob::vectorCharsFields(env, self)->m_vecCharSprites, kit::newArray(env));
    kit::store(self, &ob::vectorCharsFields(env, self)->m_oTextSprite, kit::A(text));
}

SpriteObject* qxVectorChars_TextSprite_get(BaseObject* self, MethodEnv* env)
{
    return kit::objectOf<SpriteObject>(charsText(env, self));
}
ArrayObject* qxVectorChars_WordSprites_get(BaseObject* self, MethodEnv* env)
{
    return kit::objectOf<ArrayObject>(kit::A(ob::vectorCharsFields(env, self)->m_vecWordSprites));
}
ArrayObject* qxVectorChars_CharSprites_get(BaseObject* self, MethodEnv* env)
{
    return kit::objectOf<ArrayObject>(kit::A(ob::vectorCharsFields(env, self)->m_vecCharSprites));
}

SpriteObject* qxVectorChars_AddWord(BaseObject* self, MethodEnv* env)
{
    Atom text = charsText(env, self);
    Atom word = kit::construct(env, ClassNumber::qxWordSprite, { text });
    if (present(text))
        kit::call(env, Member::qxSprite_addChild, text, word);
    kit::push(env, kit::A(ob::vectorCharsFields(env, self)->m_vecWordSprites), word);
    return kit::objectOf<SpriteObject>(word);
}

SpriteObject* qxVectorChars_AddChar(BaseObject* self, SpriteObject* word, MethodEnv* env)
{
    Atom letter = kit::construct(env, ClassNumber::qxCharSprite, { kit::A(word) });
    if (word)
        kit::push(env, kit::A(kit::slotsOf<qxWordSpriteInstanceSlots>(env, word->toAtom())->m_vecCharSprites), letter);
    kit::push(env, kit::A(ob::vectorCharsFields(env, self)->m_vecCharSprites), letter);
    return kit::objectOf<SpriteObject>(letter);
}

void qxVectorChars_DisplayWordSprites(BaseObject* self, bool show, int32_t first, MethodEnv* env)
{
    Atom text = charsText(env, self);
    Atom words = kit::A(ob::vectorCharsFields(env, self)->m_vecWordSprites);
    uint32_t count = kit::lengthOf(env, words);
    for (uint32_t i = static_cast<uint32_t>(std::max(0, first)); i < count; ++i) {
        Atom word = kit::itemOf(env, words, i);
        Atom letters = kit::get(env, Member::qxWordSprite_CharSprites, word);
        uint32_t n = present(letters) ? kit::lengthOf(env, letters) : 0;
        for (uint32_t j = 0; j < n; ++j)
            kit::call(env, Member::qxTextChildSprite_ReturnToParent, kit::itemOf(env, letters, j));
        if (contains(env, text, word)) {
            Atom parent = kit::get(env, P::DisplayObject_parent, word);
            if (!show && present(parent))
                kit::call(env, P::DisplayObjectContainer_removeChild, parent, word);
        } else if (show && present(text)) {
            kit::call(env, Member::qxSprite_addChild, text, word);
        }
    }
}

tapestry::RectangleObject* qxVectorChars_GetBounds(BaseObject* self, MethodEnv* env)
{
    Atom bounds = newRectangle(env, 0, 0, 0, 0);
    Atom text = charsText(env, self);
    Atom letters = kit::A(ob::vectorCharsFields(env, self)->m_vecCharSprites);
    uint32_t count = kit::lengthOf(env, letters);
    for (uint32_t i = 0; i < count; ++i) {
        Atom b = kit::call(env, P::DisplayObject_getBounds, kit::itemOf(env, letters, i), text);
        bounds = kit::call(env, P::Rectangle_union_, bounds, b);
    }
    return kit::objectOf<tapestry::RectangleObject>(bounds);
}

// ---- the common base of letters and words ----

void qxTextChildSprite_classInit(ClassClosure* self, MethodEnv*)
{
    kit::classSlots<qxTextChildSpriteClassSlots>(self)->DEGREE_MULTIPLIER = kDegreeMultiplier;
}

void qxTextChildSprite_constructor(SpriteObject* self, SpriteObject* text, MethodEnv* env)
{
    initialChildFields(env, self, kit::A(text));
    kit::constructBase(env, self, {});
    kit::set(env, P::DisplayObjectContainer_mouseChildren, self->toAtom(), falseAtom);
    kit::set(env, P::InteractiveObject_mouseEnabled, self->toAtom(), falseAtom);
}

String* qxTextChildSprite_toString(SpriteObject*, MethodEnv* env)
{
    return kit::newText(env, "qxSprite:qxTextChildSprite");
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
    for (Atom parent = kit::get(env, P::DisplayObject_parent, self->toAtom()); present(parent);
         parent = kit::get(env, P::DisplayObject_parent, parent)) {
        if (kit::isInstanceOf(env, parent, ClassNumber::qxSlide)
            || kit::isInstanceOf(env, parent, ClassNumber::qxTextLayer))
            break;
        sum += numberOf(env, parent, P::DisplayObject_rotation);
    }
    return sum;
}

void qxTextChildSprite_ReturnToParent(SpriteObject*, MethodEnv* env)
{
    tapestry::triggers::trace(env, u"qxTextChildSprite::ReturnToParent::Override this method");
}

void qxTextChildSprite_Reset(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    kit::set(env, Member::qxSprite_scaleX, me, kit::num(env, 1));
    kit::set(env, Member::qxSprite_scaleY, me, kit::num(env, 1));
    kit::set(env, Member::qxSprite_rotation, me, kit::num(env, 0));
    kit::set(env, Member::qxSprite_alpha, me, kit::num(env, 1));
    kit::call(env, Member::qxTextChildSprite_RemoveColorTransforms, me);
    kit::call(env, Member::qxTextChildSprite_RemoveColorMatrixes, me);
    kit::call(env, Member::qxSprite_RemoveAnimationMask, me);
    kit::call(env, Member::qxSprite_WrapForTransform, me, falseAtom);
}

// The home place seen from the shape text's parent, with the shape text turned about the pivot.
tapestry::PointObject* qxTextChildSprite_OffsetPoint_get(SpriteObject* self, MethodEnv* env)
{
    double ox = ob::textChildSpriteFields(env, self)->OffsetX;
    double oy = ob::textChildSpriteFields(env, self)->OffsetY;
    Atom text = childText(env, self);
    if (!present(text))
        return kit::objectOf<tapestry::PointObject>(newPoint(env, ox, oy));
    double r = numberOf(env, text, Member::qxSpriteBase_rotation) * kDegreeMultiplier;
    double tx = numberOf(env, text, Member::qxSpriteBase_x) * 0.5;
    double ty = numberOf(env, text, Member::qxSpriteBase_y) * 0.5;
    auto* fields = kit::slots<qxSpriteInstanceSlots>(env, self);
    double px = fields->m_nRotateXPos, py = fields->m_nRotateYPos;
    double c = std::cos(r), s = std::sin(r);
    auto apply = [&](double x, double y, double& outX, double& outY) {
        outX = x * c - y * s + tx;
        outY = x * s + y * c + ty;
    };
    double ax, ay, bx, by;
    apply(ox, oy, ax, ay);
    apply(px, py, bx, by);
    return kit::objectOf<tapestry::PointObject>(newPoint(env, ax + (bx - px), ay + (by - py)));
}

void qxTextChildSprite_UpdateColorTransform(SpriteObject* self, Atom transform, MethodEnv* env)
{
    if (present(transform) && atomToBoolean(kit::get(env, Member::qxColorTransform_ApplyToText, transform)))
        kit::call(env, Member::qxColorTransform_Apply, transform, self->toAtom());
}
void qxTextChildSprite_RemoveColorTransforms(SpriteObject* self, MethodEnv* env)
{
    kit::callStatic(env, Member::qxColorTransform_static_ClearColorTransform, self->toAtom());
}
void qxTextChildSprite_UpdateColorMatrix(SpriteObject* self, Atom matrix, MethodEnv* env)
{
    if (present(matrix) && atomToBoolean(kit::get(env, Member::qxColorMatrixFilter_ApplyToText, matrix)))
        kit::call(env, Member::qxColorMatrixFilter_Apply, matrix, self->toAtom());
}
void qxTextChildSprite_RemoveColorMatrixes(SpriteObject* self, MethodEnv* env)
{
    kit::callStatic(env, Member::qxColorMatrixFilter_static_ClearColorMatrix, self->toAtom());
}

void qxTextChildSprite_AddActionAnimation(SpriteObject*, BaseObject*, MethodEnv* env)
{
    tapestry::triggers::trace(env, u"Add the animation on the parent shape");
}
void qxTextChildSprite_RemoveActionAnimation(SpriteObject*, BaseObject*, MethodEnv* env)
{
    tapestry::triggers::trace(env, u"Remove the animation on the parent shape");
}

Atom qxTextChildSprite_GetProperty(SpriteObject* self, String* name, MethodEnv* env)
{
    std::u16string n = name ? kit::units(name) : u"";
    if (n == u"Rotation")
        return kit::Ai(env, 0);
    if (n == u"ScaleX" || n == u"ScaleY")
        return kit::Ai(env, 100);
    if (name && kit::hasDynamicProperty(env, self->toAtom(), name))
        return kit::dynamicProperty(env, self->toAtom(), name);
    return nullObjectAtom;
}
tapestry::EventDispatcherObject* qxTextChildSprite_GetVariable(SpriteObject*, String*, bool, MethodEnv*)
{
    return nullptr;
}

SpriteObject* qxTextChildSprite_TextSprite_get(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<SpriteObject>(childText(env, self));
}
bool qxTextChildSprite_AnimateWithShape_get(SpriteObject* self, MethodEnv* env)
{
    return bool(ob::textChildSpriteFields(env, self)->m_bAnimateWithShape);
}
double qxTextChildSprite_RawScaleX_get(SpriteObject* self, MethodEnv* env)
{
    return ob::textChildSpriteFields(env, self)->m_nRawScaleX;
}
void qxTextChildSprite_RawScaleX_set(SpriteObject* self, double value, MethodEnv* env)
{
    ob::textChildSpriteFields(env, self)->m_nRawScaleX = value;
}
double qxTextChildSprite_RawScaleY_get(SpriteObject* self, MethodEnv* env)
{
    return ob::textChildSpriteFields(env, self)->m_nRawScaleY;
}
void qxTextChildSprite_RawScaleY_set(SpriteObject* self, double value, MethodEnv* env)
{
    ob::textChildSpriteFields(env, self)->m_nRawScaleY = value;
}
int32_t qxTextChildSprite_InitXPos_get(SpriteObject* self, MethodEnv* env)
{
    return ob::textChildSpriteFields(env, self)->m_nInitXPos;
}
void qxTextChildSprite_InitXPos_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    ob::textChildSpriteFields(env, self)->m_nInitXPos = value;
}
int32_t qxTextChildSprite_InitYPos_get(SpriteObject* self, MethodEnv* env)
{
    return ob::textChildSpriteFields(env, self)->m_nInitYPos;
}
void qxTextChildSprite_InitYPos_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    ob::textChildSpriteFields(env, self)->m_nInitYPos = value;
}
int32_t qxTextChildSprite_InitRotation_get(SpriteObject* self, MethodEnv* env)
{
    return mvmplus::atomToInt32(kit::num(env, ob::textChildSpriteFields(env, self)->m_nInitRotation));
}
void qxTextChildSprite_InitRotation_set(SpriteObject* self, double value, MethodEnv* env)
{
    ob::textChildSpriteFields(env, self)->m_nInitRotation = value;
}
double qxTextChildSprite_InitXScale_get(SpriteObject* self, MethodEnv* env)
{
    return ob::textChildSpriteFields(env, self)->m_nInitXScale;
}
void qxTextChildSprite_InitXScale_set(SpriteObject* self, double value, MethodEnv* env)
{
    ob::textChildSpriteFields(env, self)->m_nInitXScale = value;
}
double qxTextChildSprite_InitYScale_get(SpriteObject* self, MethodEnv* env)
{
    return ob::textChildSpriteFields(env, self)->m_nInitYScale;
}
void qxTextChildSprite_InitYScale_set(SpriteObject* self, double value, MethodEnv* env)
{
    ob::textChildSpriteFields(env, self)->m_nInitYScale = value;
}
int32_t qxTextChildSprite_SkewX_get(SpriteObject* self, MethodEnv* env)
{
    return ob::textChildSpriteFields(env, self)->m_nSkewX;
}
void qxTextChildSprite_SkewX_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    ob::textChildSpriteFields(env, self)->m_nSkewX = value;
}
int32_t qxTextChildSprite_SkewY_get(SpriteObject* self, MethodEnv* env)
{
    return ob::textChildSpriteFields(env, self)->m_nSkewY;
}
void qxTextChildSprite_SkewY_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    ob::textChildSpriteFields(env, self)->m_nSkewY = value;
}

// ---- letters ----

void qxCharSprite_classInit(ClassClosure*, MethodEnv*) { }

void qxCharSprite_constructor(SpriteObject* self, SpriteObject* word, MethodEnv* env)
{
    kit::store(self, &ob::charSpriteFields(env, self)->m_spWordOwner, kit::A(word));
    Atom text = word ? kit::A(kit::slotsOf<qxTextChildSpriteInstanceSlots>(env, word->toAtom())->m_oTextSprite)
                     : nullObjectAtom;
    kit::constructBase(env, self, { text });
    kit::call(env, Member::qxSprite_WrapForTransform, self->toAtom(), trueAtom);
}

String* qxCharSprite_toString(SpriteObject*, MethodEnv* env) { return kit::newText(env, "qxSprite:qxCharSprite"); }

void qxCharSprite_ReturnToParent(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom word = kit::A(ob::charSpriteFields(env, self)->m_spWordOwner);
    if (!present(word) || kit::get(env, P::DisplayObject_parent, me) == word)
        return;
    kit::call(env, Member::qxWordSprite_AddChar, word, me);
    kit::set(env, Member::qxSprite_x, me,
        kit::num(env,
            ob::textChildSpriteFields(env, self)->OffsetX
                - kit::slotsOf<qxTextChildSpriteInstanceSlots>(env, word)->OffsetX));
    kit::set(env, Member::qxSprite_y, me,
        kit::num(env,
            ob::textChildSpriteFields(env, self)->OffsetY
                - kit::slotsOf<qxTextChildSpriteInstanceSlots>(env, word)->OffsetY));
    qxTextChildSprite_Reset(self, env);
}

double qxCharSprite_RotateXPos_get(SpriteObject* self, MethodEnv* env) { return letterPivot(env, self, true); }
double qxCharSprite_RotateYPos_get(SpriteObject* self, MethodEnv* env) { return letterPivot(env, self, false); }
SpriteObject* qxCharSprite_WordOwner_get(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<SpriteObject>(kit::A(ob::charSpriteFields(env, self)->m_spWordOwner));
}

// ---- words ----

void qxWordSprite_classInit(ClassClosure*, MethodEnv*) { }

void qxWordSprite_constructor(SpriteObject* self, SpriteObject* text, MethodEnv* env)
{
    kit::store(self, &ob::wordSpriteFields(env, self)->m_vecCharSprites, kit::newArray(env));
    kit::constructBase(env, self, { kit::A(text) });
}

String* qxWordSprite_toString(SpriteObject*, MethodEnv* env) { return kit::newText(env, "qxSprite:qxWordSprite"); }

void qxWordSprite_ReturnToParent(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom text = childText(env, self);
    if (present(text) && kit::get(env, P::DisplayObject_parent, me) != text) {
        kit::call(env, Member::qxShapeText_AddWord, text, me);
        kit::set(env, Member::qxSprite_x, me, kit::num(env, ob::textChildSpriteFields(env, self)->OffsetX));
        kit::set(env, Member::qxSprite_y, me, kit::num(env, ob::textChildSpriteFields(env, self)->OffsetY));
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
    kit::call(env, Member::qxSprite_addChild, self->toAtom(), letter->toAtom());
    Atom text = childText(env, self);
    if (present(text))
        kit::call(env, Member::qxShapeText_UpdateDisplay, text);
}

ArrayObject* qxWordSprite_CharSprites_get(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<ArrayObject>(kit::A(ob::wordSpriteFields(env, self)->m_vecCharSprites));
}
void qxWordSprite_CharSprites_set(SpriteObject* self, ArrayObject* value, MethodEnv* env)
{
    kit::store(self, &ob::wordSpriteFields(env, self)->m_vecCharSprites, kit::A(value));
}

bool qxWordSprite_AllCharsReturnedAndVisible_get(SpriteObject* self, MethodEnv* env)
{
    Atom letters = kit::A(ob::wordSpriteFields(env, self)->m_vecCharSprites);
    uint32_t count = present(letters) ? kit::lengthOf(env, letters) : 0;
    for (uint32_t i = count; i-- > 0;) {
        Atom letter = kit::itemOf(env, letters, i);
        if (!contains(env, self->toAtom(), letter) || !atomToBoolean(kit::get(env, P::DisplayObject_visible, letter)))
            return false;
    }
    return true;
}

} // namespace mvmplus::courseplayer::compiled
