// qxShapeText: the text block of a vector shape. Variable text is HTML in a device text field whose
// references to variables and properties stay live; it is shrunk until it fits its box, placed by
// its vertical alignment and shown as a bitmap while an ancestor is rotated. Vector text is drawn
// by a nested vector factory, into word and letter sprites when text animations are on, the rest of
// its drawing kept apart as the non-text graphics. Links report their events to the shape.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/objects/ObjectsRoles.h"
#include "courseplayer/objects/ObjectsSupport.h"
#include "courseplayer/objects/VariableText.h"
#include "generated/api/ApiLibrary/Ids/Bitmap.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/TextEvent.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/api/ApiLibrary/Ids/TextFormat.h"
#include "generated/api/ApiLibrary/Ids/Transform.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/model/Slots/qdTextData.h"
#include "generated/courseplayer/objects/Ids/qxShapeText.h"
#include "generated/courseplayer/objects/Ids/qxVectorChars.h"
#include "generated/courseplayer/objects/Ids/qxWordSprite.h"
#include "generated/courseplayer/objects/Slots/qxShapeText.h"
#include "generated/courseplayer/objects/qxShapeText.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxVariableEvent.h"
#include "generated/courseplayer/vector/Ids/qxVectorFactory.h"
#include "runtime/api/natives/ColorTransformClass.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/PointClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TextEventObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace kit = tapestry::kit;
namespace ob = tapestry::objects;

namespace so = tapestry::stageobjects;
using so::present;
using tapestry::SpriteObject;

namespace P = mvmplus::api::Member;
namespace PT = mvmplus::api::Type;
using ST = qxShapeTextInstanceSlots;

// The field is passed as a pointer to member, so one helper serves each String slot of the shape
// text; the slot block is looked up again on each call.
std::u16string stText(MethodEnv* env, SpriteObject* self, String* ST::*field)
{
    return so::textOf(env, kit::A(ob::shapeTextFields(env, self)->*field));
}

void stSetText(MethodEnv* env, SpriteObject* self, String* ST::*field, const std::u16string& value)
{
    kit::store(self, &(ob::shapeTextFields(env, self)->*field), kit::newText(env, value));
}

// The shape text's variable text and its links' reactions.
constexpr tapestry::objects::VariableTextMembers kShapeTextVariables = tapestry::objects::variableTextOf<ST, ST>(
    Member::qxShapeText_OnTextVariableChanged, Member::qxShapeText_OnTextPropertyChanged);
// ob::linkReaction picks one of these five methods by event name for DoLinkEvent. Release, press
// and release outside have empty bodies further down, so rolling over and rolling out are the two
// that change the drawing.
constexpr tapestry::objects::LinkReactions kShapeTextLinkReactions { Member::qxShapeText_LinkRelease,
    Member::qxShapeText_LinkPress, Member::qxShapeText_LinkRollOver, Member::qxShapeText_LinkRollOut,
    Member::qxShapeText_LinkReleaseOutside };

// This is the factory handed to the constructor, which belongs to the shape. It is not
// m_oVectorFactory, the nested factory this object makes for itself to draw vector text.
Atom stOwner(MethodEnv* env, SpriteObject* self) { return ob::shapeTextFields(env, self)->m_oShapeOwner; }

// Gives an empty string when there is no owning factory, so the trace messages and the template
// parser can use the result without a check of their own.
std::u16string stOwnerId(MethodEnv* env, SpriteObject* self)
{
    Atom factory = stOwner(env, self);
    return present(factory) ? so::textOf(env, kit::get(env, Member::qxVectorFactory_AbsoluteId, factory)) : u"";
}

// The shape's stage object, which answers the variable and object look-ups.
Atom stStageObject(MethodEnv* env, SpriteObject* self)
{
    // Either step may come up empty: no factory, or a factory without a stage object. Both end as
    // the one null atom, so callers have a single case to test.
    Atom factory = stOwner(env, self);
    Atom object = present(factory) ? kit::get(env, Member::qxVectorFactory_StageObject, factory) : nullObjectAtom;
    return present(object) ? object : nullObjectAtom;
}

// The flag is held by the owning factory and not by the text itself. It is set to false here
// before the values are read, and DrawVarText reads it to learn whether they must be read again.
void stSetResumeDirty(MethodEnv* env, SpriteObject* self, bool value)
{
    Atom factory = stOwner(env, self);
    if (present(factory))
        kit::set(env, Member::qxVectorFactory_VarResumeDirty, factory, kit::A(value));
}

// The drop shadow of a text: the white one under an iOS replacement text, else the dark one.
Atom stShadowFilters(MethodEnv* env, bool ios)
{
    // The light filter lies 1 pixel off at 90 degrees, straight below, with no blur and full
    // opacity, which gives a hard white edge. The dark one lies 2 pixels off at 45 degrees, black
    // at 35 per cent opacity and blurred by 3.
    Atom filter = ios ? kit::construct(env, PT::DropShadowFilter, kit::num(env, 1), kit::num(env, 90),
                      kit::num(env, 0xFFFFFF), kit::num(env, 1), kit::num(env, 0), kit::num(env, 1), kit::num(env, 1),
                      kit::Ai(env, 1), falseAtom, falseAtom, falseAtom)
                      : kit::construct(env, PT::DropShadowFilter, kit::num(env, 2), kit::num(env, 45), kit::num(env, 0),
                          kit::num(env, 0.35), kit::num(env, 3), kit::num(env, 3), kit::num(env, 1), kit::Ai(env, 1),
                          falseAtom, falseAtom, falseAtom);
    // The filters property takes an array even for one filter, hence the wrapping.
    Atom filters = kit::newArray(env);
    kit::push(env, filters, filter);
    return filters;
}

// Reads the native size straight from the display object. The width and height getters of this
// class end here, so going through those getters instead would lead back to themselves.
double stDisplaySize(SpriteObject* self, bool width)
{
    return static_cast<tapestry::DisplayObject*>(self)->getNumericProperty(
        width ? tapestry::DisplayObject::kWidth : tapestry::DisplayObject::kHeight);
}

// A transparent bitmap of that size, or null (traced) when the runtime refuses the size.
Atom stBitmapData(MethodEnv* env, int32_t width, int32_t height, std::u16string_view what)
{
    // A refusal is not an error for the caller: it is traced and answered with null, and
    // UpdateBitmapText then leaves its holder empty.
    auto refused = [&]() {
        tapestry::triggers::trace(env,
            u"WARNING: The " + std::u16string(what) + u" of " + kit::numberText(env, width) + u" x "
                + kit::numberText(env, height) + u" pixels is too large to draw");
        return nullObjectAtom;
    };
    if (width <= 0 || height <= 0)
        return refused();
    mvmplus::MvmCore* core = env->core();
    // The guard has to be in place before the bitmap data is constructed, so that a throw lands in
    // the catch below. Each way out closes it in its own manner: endTryFrame after success,
    // beginCatchFrame first thing in the handler.
    mvmplus::ExceptionFrame guard(core);
    try {
        // Transparency is on and the fill is 0, so pixels the text does not cover stay clear.
        // Without the explicit fill the bitmap data would start out opaque white.
        Atom data = kit::construct(
            env, PT::BitmapData, kit::Ai(env, width), kit::Ai(env, height), trueAtom, kit::num(env, 0));
        guard.endTryFrame();
        return data;
    } catch (mvmplus::Exception*) {
        guard.beginCatchFrame();
        return refused();
    }
}

// Starts at the object itself and climbs through the parents until one has a rotation other than
// 0. A text at 0 in a group at 0 in a shape at 15 gives true on the third step. Angles are not
// summed, so 15 inside -15 also counts as rotated although the two cancel out.
bool stAnyRotated(MethodEnv* env, Atom object)
{
    for (Atom at = object; present(at) && atomIsObject(at); at = kit::get(env, P::DisplayObject_parent, at)) {
        if (kit::toNumber(kit::get(env, P::DisplayObject_rotation, at)) != 0)
            return true;
    }
    return false;
}

} // namespace

void qxShapeText_classInit(ClassClosure*, MethodEnv*) { }

// Runs in a fixed order: default values, base construction, the arguments, then InitData or
// CreateIOSText, and last the first Redraw. The reading step must come before Redraw, because
// Redraw chooses its branch by the m_bVarText and m_bVectorText flags set there.
void qxShapeText_constructor(SpriteObject* self, Atom factory, Atom textData, Atom images, Atom handler, bool iosText,
    String* iosAltText, int32_t width, int32_t height, tapestry::PointObject* rotateScale, bool animateText,
    MethodEnv* env)
{
    auto* f = ob::shapeTextFields(env, self);
    // These five slots are plain atoms, so one loop can take their addresses. The slots after it
    // have differing pointer types and are stored one by one.
    for (Atom* field :
        { &f->m_oShapeOwner, &f->m_dataTextData, &f->m_vectImageData, &f->m_oActionHandler, &f->m_oVectorFactory })
        kit::store(self, field, nullObjectAtom);
    kit::store(self, &f->m_tfText, nullObjectAtom);
    kit::store(self, &f->m_spText, nullObjectAtom);
    kit::store(self, &f->m_oVectorChars, nullObjectAtom);
    kit::store(self, &f->m_spDisplaySprite, nullObjectAtom);
    kit::store(self, &f->m_ptRotateScale, nullObjectAtom);
    kit::store(self, &f->m_arrLinks, nullObjectAtom);
    kit::store(self, &f->m_arrTextData, nullObjectAtom);
    kit::store(self, &f->m_arrReplace, nullObjectAtom);
    for (uint32_t* flag :
        { &f->m_bVarText, &f->m_bVectorText, &f->m_bShadow, &f->m_bDevice, &f->m_bIOSText, &f->m_bAnimateText })
        *flag = false;
    stSetText(env, self, &ST::m_strIOSAltText, u"");
    stSetText(env, self, &ST::m_strVTextAlign, u"top");
    stSetText(env, self, &ST::m_strVarText, u"");
    for (int32_t* number :
        { &f->m_nTextWidth, &f->m_nTextHeight, &f->m_nInitXPos, &f->m_nInitYPos, &f->m_nSkewX, &f->m_nSkewY })
        *number = 0;
    // The scales here are factors, with 1 for unscaled, while GetProperty answers in per cent,
    // with 100 for unscaled.
    f->m_nInitXScale = 1;
    f->m_nInitYScale = 1;
    f->m_nInitRotation = 0;
    kit::store(self, &f->m_oHandlers, kit::newPlainObject(env));
    kit::constructBase(env, self, {});
    ob::shapeTextFields(env, self)->m_bAnimateText = animateText;
    // The letters object gets this text as its owner. It must exist before InitData runs, which
    // passes it to the nested vector factory; otherwise that factory would be given null.
    kit::store(self, &ob::shapeTextFields(env, self)->m_oVectorChars,
        kit::construct(env, ClassNumber::qxVectorChars, { self->toAtom() }));
    kit::store(self, &ob::shapeTextFields(env, self)->m_oShapeOwner, factory);
    kit::store(self, &ob::shapeTextFields(env, self)->m_dataTextData, textData);
    kit::store(self, &ob::shapeTextFields(env, self)->m_vectImageData, images);
    kit::store(self, &ob::shapeTextFields(env, self)->m_oActionHandler, handler);
    ob::shapeTextFields(env, self)->m_bIOSText = iosText;
    // A null alternative text is stored as an empty string, so CreateIOSText can join it into its
    // HTML as it is.
    stSetText(env, self, &ST::m_strIOSAltText, iosAltText ? kit::units(iosAltText) : u"");
    // The size may arrive negative. CreateIOSText takes its absolute value, and InitData replaces
    // it with the record's size for variable text; in the remaining cases it stays as passed.
    ob::shapeTextFields(env, self)->m_nTextWidth = width;
    ob::shapeTextFields(env, self)->m_nTextHeight = height;
    kit::store(self, &ob::shapeTextFields(env, self)->m_ptRotateScale, kit::A(rotateScale));
    Atom me = self->toAtom();
    if (iosText)
        kit::call(env, Member::qxShapeText_CreateIOSText, me);
    else
        kit::call(env, Member::qxShapeText_InitData, me);
    kit::call(env, Member::qxShapeText_Redraw, me);
}

String* qxShapeText_toString(SpriteObject*, MethodEnv* env) { return kit::newText(env, "qxSprite:qxShapeText"); }

// The record's type decides the path. A vartext record fills the box, alignment and template and
// returns early; a vectortext record gets a nested factory and then its links; another type gets
// links alone. Without a record both type flags stay false, and Redraw then traces its error
// instead of drawing.
void qxShapeText_InitData(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom record = ob::shapeTextFields(env, self)->m_dataTextData;
    if (!present(record))
        return;
    std::u16string type = ob::textPart(env, record, &qdTextDataInstanceSlots::type);
    ob::shapeTextFields(env, self)->m_bVarText = type == u"vartext";
    ob::shapeTextFields(env, self)->m_bVectorText = type == u"vectortext";
    Atom handler = ob::shapeTextFields(env, self)->m_oActionHandler;
    if (type == u"vartext") {
        stSetText(env, self, &ST::m_strVTextAlign, ob::textPart(env, record, &qdTextDataInstanceSlots::valign));
        // The sign is dropped first and the fraction cut off afterwards, so a width of -120.7
        // becomes 120.
        ob::shapeTextFields(env, self)->m_nTextWidth
            = static_cast<int32_t>(std::abs(so::numberOf(ob::part(env, record, &qdTextDataInstanceSlots::width))));
        ob::shapeTextFields(env, self)->m_nTextHeight
            = static_cast<int32_t>(std::abs(so::numberOf(ob::part(env, record, &qdTextDataInstanceSlots::height))));
        // The device flag makes DrawVarText switch embedded fonts off for the field.
        ob::shapeTextFields(env, self)->m_bDevice = true;
        stSetText(env, self, &ST::m_strVarText, ob::textPart(env, record, &qdTextDataInstanceSlots::vartext));
        // The template has to be stored before this call, since AddVarListeners parses
        // m_strVarText. The return that follows skips the link objects: links in variable text are
        // anchors in the HTML and arrive through DoHtmlLinkEvent.
        kit::call(env, Member::qxShapeText_AddVarListeners, me);
        return;
    }
    // The nested factory shares the action handler and the images of this text. It is also given
    // m_oVectorChars, the same object whose word sprites UpdateDisplay later checks.
    if (type == u"vectortext")
        kit::store(self, &ob::shapeTextFields(env, self)->m_oVectorFactory,
            kit::construct(env, ClassNumber::qxVectorFactory,
                { handler, nullObjectAtom, ob::shapeTextFields(env, self)->m_vectImageData, nullObjectAtom,
                    nullObjectAtom, falseAtom, kit::A(ob::shapeTextFields(env, self)->m_oVectorChars), falseAtom,
                    kit::textAtom(env, "") }));
    // A record without link data leaves m_arrLinks null, not an empty array, so users of the Links
    // getter must allow for that.
    Atom links = ob::part(env, record, &qdTextDataInstanceSlots::linkdata);
    if (!present(links))
        return;
    Atom list = kit::newArray(env);
    kit::store(self, &ob::shapeTextFields(env, self)->m_arrLinks, list);
    Atom factory = stOwner(env, self);
    // Tells the owning factory that this text has links. An empty link list sets it too, since the
    // test above asks for the list and not for its length.
    if (present(factory))
        kit::set(env, Member::qxVectorFactory_HasLinkText, factory, trueAtom);
    bool vector = bool(ob::shapeTextFields(env, self)->m_bVectorText);
    uint32_t count = kit::lengthOf(env, links);
    for (uint32_t i = 0; i < count; ++i) {
        // Each link is given this text and whether it is vector text. It is then held twice, in
        // m_arrLinks and as a child. The links are added before the first Redraw puts the non-text
        // graphics at index 0, so they lie above those graphics.
        Atom link = kit::construct(env, tapestry::course::classFor(tapestry::course::ObjectsRole::TextLink),
            { handler, kit::itemOf(env, links, i), me, kit::A(vector) });
        kit::push(env, list, link);
        kit::call(env, Member::qxSprite_addChild, me, link);
    }
}

// Turns the alternative text into an ordinary variable text: it builds an HTML template and
// follows the same path as a vartext record. References to variables inside the alternative text
// are therefore parsed as well.
void qxShapeText_CreateIOSText(SpriteObject* self, MethodEnv* env)
{
    ob::shapeTextFields(env, self)->m_bVarText = true;
    stSetText(env, self, &ST::m_strVTextAlign, u"top");
    ob::shapeTextFields(env, self)->m_bDevice = true;
    ob::shapeTextFields(env, self)->m_bShadow = true;
    Atom utils = kit::courseClass(env, tapestry::course::classFor(tapestry::course::ObjectsRole::FrameUtils))->toAtom();
    // The frame utilities are the frame's (a room above).
    std::u16string font = so::textOf(env, kit::getAbove(env, utils, "FontName"));
    // The leading of 5 written here comes back in DrawVarText, which reads it from the field's
    // text format and leaves it out when it measures the height. The template must be complete
    // before AddVarListeners parses it below.
    stSetText(env, self, &ST::m_strVarText,
        u"<textformat leading='5'><p align = 'center'><font face='" + font + u"' size='16' color='#3c3c3a'>"
            + stText(env, self, &ST::m_strIOSAltText) + u"</font></p></textformat>");
    ob::shapeTextFields(env, self)->m_nTextWidth = std::abs(ob::shapeTextFields(env, self)->m_nTextWidth);
    ob::shapeTextFields(env, self)->m_nTextHeight = std::abs(ob::shapeTextFields(env, self)->m_nTextHeight);
    kit::call(env, Member::qxShapeText_AddVarListeners, self->toAtom());
}

// The base redraw runs first, then the drawing for the kind of text, then the filters. Filters are
// assigned on each pass, with null when no shadow is wanted, so switching the shadow off takes the
// old filter away. The iOS text keeps its white shadow even when EnableShadow is false.
void qxShapeText_Redraw(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    kit::callSuper(env, Member::qxSprite_Redraw, self);
    bool shadow = bool(ob::shapeTextFields(env, self)->m_bShadow);
    if (bool(ob::shapeTextFields(env, self)->m_bVarText)) {
        kit::call(env, Member::qxShapeText_DrawVarText, me);
        bool ios = bool(ob::shapeTextFields(env, self)->m_bIOSText);
        kit::set(env, P::DisplayObject_filters, me, shadow || ios ? stShadowFilters(env, ios) : nullObjectAtom);
        Atom factory = stOwner(env, self);
        // The call is made after the text and its filters are up to date, and after asking whether
        // this factory has such a method at all.
        if (present(factory) && kit::answers(env, Member::qxVectorFactory_RedrawReflection, factory))
            kit::call(env, Member::qxVectorFactory_RedrawReflection, factory);
    } else if (bool(ob::shapeTextFields(env, self)->m_bVectorText)) {
        kit::call(env, Member::qxShapeText_DrawVectorText, me);
        kit::set(env, P::DisplayObject_filters, me, shadow ? stShadowFilters(env, false) : nullObjectAtom);
    } else {
        tapestry::triggers::trace(env, u"ERROR: The emf text is not supported: " + stOwnerId(env, self));
    }
}

// Redraws the nested factory, then asks it for its display sprite afresh and puts that below the
// words and links. The sprite has to be fetched after the redraw, so that the stored reference is
// the one that belongs to the new drawing. If there is none, the slot becomes null and the steps
// for the non-text graphics do nothing.
void qxShapeText_DrawVectorText(SpriteObject* self, MethodEnv* env)
{
    Atom factory = ob::shapeTextFields(env, self)->m_oVectorFactory;
    if (!present(factory))
        return;
    Atom record = ob::shapeTextFields(env, self)->m_dataTextData;
    Atom vector = ob::part(env, record, &qdTextDataInstanceSlots::vectortext);
    kit::call(env, Member::qxVectorFactory_Redraw, factory, present(vector) ? vector : nullObjectAtom,
        kit::A(bool(ob::shapeTextFields(env, self)->m_bAnimateText)), falseAtom);
    Atom sprite = kit::get(env, Member::qxVectorFactory_DisplaySprite, factory);
    kit::store(self, &ob::shapeTextFields(env, self)->m_spDisplaySprite, present(sprite) ? sprite : nullObjectAtom);
    kit::call(env, Member::qxShapeText_ShowNonTextGraphics, self->toAtom());
}

bool qxShapeText_EnableShadow_get(SpriteObject* self, MethodEnv* env)
{
    return bool(ob::shapeTextFields(env, self)->m_bShadow);
}

// An unchanged value returns at once and costs no redraw. A changed one is queued, not drawn here;
// the filter itself is replaced by the next Redraw.
void qxShapeText_EnableShadow_set(SpriteObject* self, bool value, MethodEnv* env)
{
    if (bool(ob::shapeTextFields(env, self)->m_bShadow) == value)
        return;
    ob::shapeTextFields(env, self)->m_bShadow = value;
    kit::callWithFrame(env, Member::qxSprite_QueueRedraw, self->toAtom());
}

bool qxShapeText_VarText_get(SpriteObject* self, MethodEnv* env)
{
    return bool(ob::shapeTextFields(env, self)->m_bVarText);
}

ArrayObject* qxShapeText_Links_get(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<ArrayObject>(kit::A(ob::shapeTextFields(env, self)->m_arrLinks));
}

Atom qxShapeText_StageObject_get(SpriteObject* self, MethodEnv* env) { return stStageObject(env, self); }

BaseObject* qxShapeText_VectorChars_get(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<BaseObject>(kit::A(ob::shapeTextFields(env, self)->m_oVectorChars));
}

tapestry::PointObject* qxShapeText_RotateScale_get(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<tapestry::PointObject>(kit::A(ob::shapeTextFields(env, self)->m_ptRotateScale));
}

SpriteObject* qxShapeText_DisplaySprite_get(SpriteObject* self, MethodEnv* env)
{
    return kit::objectOf<SpriteObject>(kit::A(ob::shapeTextFields(env, self)->m_spDisplaySprite));
}

// Swaps the reference and nothing else: no child is added or removed. ShowNonTextGraphics and
// HideNonTextGraphics do that, and they act on whichever sprite is stored at that time.
void qxShapeText_DisplaySprite_set(SpriteObject* self, SpriteObject* value, MethodEnv* env)
{
    kit::store(self, &ob::shapeTextFields(env, self)->m_spDisplaySprite, kit::A(value));
}

// ---- the non-text graphics ----

void qxShapeText_ShowNonTextGraphics(SpriteObject* self, MethodEnv* env)
{
    // Index 0 keeps the graphics beneath words and links. The parent test makes a repeated call
    // harmless to the child order.
    Atom display = kit::A(ob::shapeTextFields(env, self)->m_spDisplaySprite);
    if (present(display) && kit::get(env, P::DisplayObject_parent, display) != self->toAtom())
        kit::call(env, Member::qxSprite_addChildAt, self->toAtom(), display, kit::Ai(env, 0));
}

void qxShapeText_HideNonTextGraphics(SpriteObject* self, MethodEnv* env)
{
    // Removing a sprite that is not a child would throw, hence the parent test. Hidden here means
    // taken off the display list, which is the state UpdateDisplay looks for; stShowVectorText
    // uses the visible property instead.
    Atom display = kit::A(ob::shapeTextFields(env, self)->m_spDisplaySprite);
    if (present(display) && kit::get(env, P::DisplayObject_parent, display) == self->toAtom())
        kit::call(env, Member::qxSprite_removeChild, self->toAtom(), display);
}

void qxShapeText_SetNonTextGraphicsColorTransform(
    SpriteObject* self, tapestry::ColorTransformObject* transform, MethodEnv* env)
{
    // Tints just the rest of the drawing, since the words are separate sprites. It works on the
    // stored sprite whether or not that is on the display list at the moment.
    Atom display = kit::A(ob::shapeTextFields(env, self)->m_spDisplaySprite);
    if (present(display))
        kit::set(
            env, P::Transform_colorTransform, kit::get(env, P::DisplayObject_transform, display), kit::A(transform));
}

// The non-text graphics come back once every word is home with all its letters visible.
void qxShapeText_UpdateDisplay(SpriteObject* self, MethodEnv* env)
{
    // There is nothing to bring back when no such sprite exists or when it is already a child, so
    // the walk through the words is skipped.
    Atom me = self->toAtom();
    Atom display = kit::A(ob::shapeTextFields(env, self)->m_spDisplaySprite);
    if (!present(display) || kit::get(env, P::DisplayObject_parent, display) == me)
        return;
    Atom chars = kit::A(ob::shapeTextFields(env, self)->m_oVectorChars);
    Atom words = present(chars) ? kit::get(env, Member::qxVectorChars_WordSprites, chars) : nullObjectAtom;
    uint32_t count = present(words) ? kit::lengthOf(env, words) : 0;
    // Walks from the last word to the first, and one word that is away or incomplete ends the
    // method with the graphics still hidden. With three words and a letter missing from the
    // second, index 2 passes and index 1 returns. With no words the loop does not run and the
    // graphics come back at once. Testing i before lowering it keeps the unsigned counter from
    // wrapping.
    for (uint32_t i = count; i-- > 0;) {
        Atom word = kit::itemOf(env, words, i);
        // contains also finds a word nested deeper inside this text, so the word need not be a
        // direct child to count as home.
        if (!present(word) || !atomToBoolean(kit::call(env, P::DisplayObjectContainer_contains, me, word))
            || !atomToBoolean(kit::get(env, Member::qxWordSprite_AllCharsReturnedAndVisible, word)))
            return;
    }
    qxShapeText_ShowNonTextGraphics(self, env);
}

// The word is added before the check, because UpdateDisplay counts words that this text contains.
// A null word adds nothing but still runs the check.
void qxShapeText_AddWord(SpriteObject* self, SpriteObject* word, MethodEnv* env)
{
    if (word)
        kit::call(env, Member::qxSprite_addChild, self->toAtom(), word->toAtom());
    qxShapeText_UpdateDisplay(self, env);
}

// ---- links ----

void qxShapeText_DoLinkEvent(SpriteObject* self, Atom link, String* eventName, MethodEnv* env)
{
    // A link event has two effects in order: the text's own reaction, looked up by name, and then
    // the actions on the owning factory. A name without a reaction, which includes a null name
    // looked up as an empty string, skips the first and is still passed on.
    Atom me = self->toAtom();
    if (const auto* reaction = ob::linkReaction(kShapeTextLinkReactions, eventName ? kit::units(eventName) : u""))
        kit::call(env, *reaction, me, link);
    Atom factory = stOwner(env, self);
    if (present(factory))
        kit::call(env, Member::qxVectorFactory_DoLinkActions, factory, kit::A(eventName),
            present(link) ? kit::getAbove(env, link, "LinkId") : nullStringAtom);
}

// Handles a click on an anchor inside the variable text's HTML. The event text is what follows
// "event:" in the anchor, so href='event:more' gives "more", and it takes the place of the link
// id. It is reported as onlinkrelease straight to the factory, without passing through DoLinkEvent
// and its reactions.
void qxShapeText_DoHtmlLinkEvent(SpriteObject* self, tapestry::TextEventObject* event, MethodEnv* env)
{
    Atom factory = stOwner(env, self);
    if (!present(factory))
        return;
    Atom target = event ? kit::get(env, P::TextEvent_text, event->toAtom()) : nullStringAtom;
    kit::call(env, Member::qxVectorFactory_DoLinkActions, factory, kit::textAtom(env, "onlinkrelease"), target);
}

namespace {

// Rolling over a link with its own text shows that text in place of the words and the rest of the
// drawing; rolling out puts them back.
void stShowVectorText(MethodEnv* env, SpriteObject* self, bool show)
{
    // Applies to vector text alone; the other kinds have no words to hide.
    if (!bool(ob::shapeTextFields(env, self)->m_bVectorText))
        return;
    Atom chars = kit::A(ob::shapeTextFields(env, self)->m_oVectorChars);
    if (present(chars))
        kit::call(env, Member::qxVectorChars_DisplayWordSprites, chars, kit::A(show), kit::Ai(env, 0));
    Atom display = kit::A(ob::shapeTextFields(env, self)->m_spDisplaySprite);
    // Uses visibility and leaves the sprite where it is on the display list. The parent test in
    // UpdateDisplay therefore gives the same answer during a rollover as before it.
    if (present(display))
        kit::set(env, P::DisplayObject_visible, display, kit::A(show));
}

// `HasActiveText` is a method of the link (the controls', a room above): asked, not read.
bool stLinkHasText(MethodEnv* env, Atom link)
{
    return present(link) && atomToBoolean(kit::callAbove(env, link, "HasActiveText"));
}

} // namespace

// A link without text of its own leaves the drawing as it is. Otherwise the words go first and the
// link's text comes after, so the two do not stand over each other.
void qxShapeText_LinkRollOver(SpriteObject* self, Atom link, MethodEnv* env)
{
    if (!stLinkHasText(env, link))
        return;
    stShowVectorText(env, self, false);
    kit::callAbove(env, link, "ShowLinkText", { trueAtom });
}

// The words come back before the link is asked about its text. If the link's answer has changed
// since the rollover, the drawing is still restored.
void qxShapeText_LinkRollOut(SpriteObject* self, Atom link, MethodEnv* env)
{
    stShowVectorText(env, self, true);
    if (stLinkHasText(env, link))
        kit::callAbove(env, link, "ShowLinkText", { falseAtom });
}

// These three do nothing to the drawing, but they must exist because the reaction table names
// them. The owning factory still hears of the events from DoLinkEvent.
void qxShapeText_LinkPress(SpriteObject*, Atom, MethodEnv*) { }
void qxShapeText_LinkRelease(SpriteObject*, Atom, MethodEnv*) { }
void qxShapeText_LinkReleaseOutside(SpriteObject*, Atom, MethodEnv*) { }

// ---- sizes and the animation target ----

namespace {

// The result is the display object's own size. On the way, the base sprite's width and height
// slots are filled from the letters' bounds if the one asked for is still 0. Right and bottom are
// used, so an offset counts: bounds at x 10 with a width of 90 store 100. Without bounds the slots
// stay 0 and the next call tries again.
double stCachedSize(SpriteObject* self, MethodEnv* env, bool width)
{
    auto* f = kit::slots<qxSpriteInstanceSlots>(env, self);
    if ((width ? f->m_nWidth : f->m_nHeight) == 0) {
        Atom chars = kit::A(ob::shapeTextFields(env, self)->m_oVectorChars);
        Atom bounds = present(chars) ? kit::call(env, Member::qxVectorChars_GetBounds, chars) : nullObjectAtom;
        if (present(bounds)) {
            f->m_nWidth = static_cast<int32_t>(kit::toNumber(kit::get(env, P::Rectangle_right, bounds)));
            f->m_nHeight = static_cast<int32_t>(kit::toNumber(kit::get(env, P::Rectangle_bottom, bounds)));
        }
    }
    return stDisplaySize(self, width);
}

} // namespace

double qxShapeText_width_get(SpriteObject* self, MethodEnv* env) { return stCachedSize(self, env, true); }
double qxShapeText_height_get(SpriteObject* self, MethodEnv* env) { return stCachedSize(self, env, false); }

// Animations belong on the parent shape. Adding or removing one here leaves the text unchanged and
// writes a trace line that says so.
void qxShapeText_AddActionAnimation(SpriteObject*, BaseObject*, MethodEnv* env)
{
    tapestry::triggers::trace(env, u"Add the animation on the parent shape");
}

void qxShapeText_RemoveActionAnimation(SpriteObject*, BaseObject*, MethodEnv* env)
{
    tapestry::triggers::trace(env, u"Remove the animation on the parent shape");
}

int32_t qxShapeText_InitXPos_get(SpriteObject* self, MethodEnv* env)
{
    return ob::shapeTextFields(env, self)->m_nInitXPos;
}
int32_t qxShapeText_InitYPos_get(SpriteObject* self, MethodEnv* env)
{
    return ob::shapeTextFields(env, self)->m_nInitYPos;
}
int32_t qxShapeText_InitRotation_get(SpriteObject* self, MethodEnv* env)
{
    double rotation = ob::shapeTextFields(env, self)->m_nInitRotation;
    // The stored angle is a double and the property a whole number, so 45.9 gives 45. A value that
    // is not finite cannot be cast to an integer and becomes 0.
    return std::isfinite(rotation) ? static_cast<int32_t>(rotation) : 0;
}
double qxShapeText_InitXScale_get(SpriteObject* self, MethodEnv* env)
{
    return ob::shapeTextFields(env, self)->m_nInitXScale;
}
double qxShapeText_InitYScale_get(SpriteObject* self, MethodEnv* env)
{
    return ob::shapeTextFields(env, self)->m_nInitYScale;
}
int32_t qxShapeText_SkewX_get(SpriteObject* self, MethodEnv* env) { return ob::shapeTextFields(env, self)->m_nSkewX; }
// Stores the value without queueing a redraw; the same holds for SkewY.
void qxShapeText_SkewX_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    ob::shapeTextFields(env, self)->m_nSkewX = value;
}
int32_t qxShapeText_SkewY_get(SpriteObject* self, MethodEnv* env) { return ob::shapeTextFields(env, self)->m_nSkewY; }
void qxShapeText_SkewY_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    ob::shapeTextFields(env, self)->m_nSkewY = value;
}

// The animations of a shape text run on its shape: it reports the neutral rotation and scale.
Atom qxShapeText_GetProperty(SpriteObject* self, String* name, MethodEnv* env)
{
    // Names are compared exactly, so "rotation" in lower case is not the fixed answer but a
    // look-up among the dynamic properties. A null name or one that is not found gives null.
    std::u16string wanted = name ? kit::units(name) : u"";
    if (wanted == u"Rotation")
        return kit::num(env, 0);
    if (wanted == u"ScaleX" || wanted == u"ScaleY")
        return kit::num(env, 100);
    if (name && kit::hasDynamicProperty(env, self->toAtom(), name))
        return kit::dynamicProperty(env, self->toAtom(), name);
    return nullObjectAtom;
}

// The text has no variables of its own. References in its template are resolved through the
// shape's stage object, which AddVarListeners passes to the parser.
tapestry::EventDispatcherObject* qxShapeText_GetVariable(SpriteObject*, String*, bool, MethodEnv*) { return nullptr; }
// Bitmap mode for animations is not offered: the getter says false, and the setter and the two
// switching methods ignore the request. The bitmap for rotated text is a separate matter that
// DrawVarText decides by itself.
bool qxShapeText_BitmapForAnimation_get(SpriteObject*, MethodEnv*) { return false; }
void qxShapeText_BitmapForAnimation_set(SpriteObject*, bool, MethodEnv*) { }
void qxShapeText_DisplayAsBitmap(SpriteObject*, MethodEnv*) { }
void qxShapeText_RevertToVector(SpriteObject*, MethodEnv*) { }

// Property listeners are removed with the same object, property name and handler method that the
// template uses. If they stayed, a later property change would still call this text after its end.
// The nested factory is destroyed and its slot cleared, so DrawVectorText would return early; the
// owning factory is left alone. The base class comes last, while the slots above have already been
// used.
void qxShapeText_Destroy(SpriteObject* self, MethodEnv* env)
{
    Atom records = kit::A(ob::shapeTextFields(env, self)->m_arrReplace);
    uint32_t count = present(records) ? kit::lengthOf(env, records) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom record = kit::itemOf(env, records, i);
        // A reference record is a plain object of the text's own: its parts by name.
        if (so::textOf(env, kit::dynamicProperty(env, record, "Type")) == u"property")
            kit::call(env, Member::qxIObject_RemovePropertyListener, kit::dynamicProperty(env, record, "oObject"),
                kit::dynamicProperty(env, record, "strPropName"),
                ob::objectHandler<ST>(env, self, Member::qxShapeText_OnTextPropertyChanged));
    }
    Atom factory = ob::shapeTextFields(env, self)->m_oVectorFactory;
    if (present(factory))
        kit::call(env, Member::qxVectorFactory_Destroy, factory);
    kit::store(self, &ob::shapeTextFields(env, self)->m_oVectorFactory, nullObjectAtom);
    kit::callSuper(env, Member::qxSprite_Destroy, self);
}

// ---- variable text ----

void qxShapeText_AddVarListeners(SpriteObject* self, MethodEnv* env)
{
    // The flag is cleared before the parse, which reads the current values anyway. The template
    // must already be in m_strVarText, so both InitData and CreateIOSText store it first.
    stSetResumeDirty(env, self, false);
    ob::parseTemplate(env, self, kShapeTextVariables, stText(env, self, &ST::m_strVarText), stStageObject(env, self),
        stOwnerId(env, self));
}

void qxShapeText_UpdateAllVars(SpriteObject* self, MethodEnv* env)
{
    // Clearing the flag here keeps DrawVarText from reading the values again on each following
    // draw.
    stSetResumeDirty(env, self, false);
    ob::updateAllValues(env, self, kShapeTextVariables);
}

// Redraws only when the helper reports that this variable altered the text. A full redraw is
// needed because a longer or shorter value can change the scale and the vertical position as well.
void qxShapeText_OnTextVariableChanged(SpriteObject* self, Atom event, MethodEnv* env)
{
    Atom variable = present(event) ? kit::get(env, Member::qxVariableEvent_Variable, event) : nullObjectAtom;
    if (ob::variableChanged(env, self, kShapeTextVariables, variable))
        kit::call(env, Member::qxShapeText_Redraw, self->toAtom());
}

void qxShapeText_OnTextPropertyChanged(SpriteObject* self, Atom object, String* property, MethodEnv* env)
{
    if (ob::propertyChanged(env, self, kShapeTextVariables, object, property))
        kit::call(env, Member::qxShapeText_Redraw, self->toAtom());
}

// The field shrinks in coarse steps until it fits its box, takes one step back (never above 1) and
// shrinks again in fine steps; it never goes below the smallest coarse scale.
void qxShapeText_DrawVarText(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom factory = stOwner(env, self);
    // Stale values have to be refreshed before joinedHtml builds the text further down; otherwise
    // the old ones would be measured and shown.
    if (present(factory) && atomToBoolean(kit::get(env, Member::qxVectorFactory_VarResumeDirty, factory)))
        kit::call(env, Member::qxShapeText_UpdateAllVars, me);
    Atom field = kit::A(ob::shapeTextFields(env, self)->m_tfText);
    // The field is made once and kept for later draws, so its fixed settings and its link listener
    // are set up a single time.
    if (!present(field)) {
        field = kit::construct(env, PT::TextField);
        kit::store(self, &ob::shapeTextFields(env, self)->m_tfText, field);
        kit::set(env, P::TextField_multiline, field, trueAtom);
        kit::set(env, P::InteractiveObject_tabEnabled, field, falseAtom);
        kit::set(env, P::TextField_wordWrap, field, trueAtom);
        // With word wrap on, this auto size keeps the width and lets the height follow the text.
        // The fitting loops depend on it, since they compare that height with the box.
        kit::set(env, P::TextField_autoSize, field, kit::textAtom(env, "left"));
        kit::set(env, P::TextField_selectable, field, falseAtom);
        kit::set(env, P::TextField_antiAliasType, field, kit::textAtom(env, "advanced"));
        ob::listenOn<qxShapeTextInstanceSlots>(env, self, field, "link", Member::qxShapeText_DoHtmlLinkEvent);
        // The field takes the mouse only if the template contains "href"; otherwise clicks pass
        // through it. This is decided from the template when the field is made, not from the
        // values filled in later.
        kit::set(env, P::InteractiveObject_mouseEnabled, field,
            kit::A(stText(env, self, &ST::m_strVarText).find(u"href") != std::u16string::npos));
    }
    // The field leaves its parent before it is measured and is added again on the last line. When
    // the bitmap is used the method returns earlier, so field and bitmap are not shown together.
    Atom parent = kit::get(env, P::DisplayObject_parent, field);
    if (present(parent))
        kit::call(env, P::DisplayObjectContainer_removeChild, parent, field);
    double boxWidth = ob::shapeTextFields(env, self)->m_nTextWidth;
    double boxHeight = ob::shapeTextFields(env, self)->m_nTextHeight;
    kit::set(env, P::TextField_htmlText, field, kit::textAtom(env, ob::joinedHtml(env, self, kShapeTextVariables)));
    kit::set(env, P::DisplayObject_width, field, kit::num(env, boxWidth));
    kit::set(env, P::TextField_embedFonts, field, kit::A(!bool(ob::shapeTextFields(env, self)->m_bDevice)));

    // The range from 1 to 2 is the second character and needs a text longer than that, so texts of
    // up to two characters are asked for the format as a whole. A leading that is missing or not
    // finite counts as 0.
    bool longText = so::textOf(env, kit::get(env, P::TextField_text, field)).size() > 2;
    Atom format = longText ? kit::call(env, P::TextField_getTextFormat, field, kit::Ai(env, 1), kit::Ai(env, 2))
                           : kit::call(env, P::TextField_getTextFormat, field, kit::Ai(env, -1), kit::Ai(env, -1));
    Atom leadingValue = present(format) ? kit::get(env, P::TextFormat_leading, format) : nullObjectAtom;
    double leading = present(leadingValue) ? std::trunc(kit::toNumber(leadingValue)) : 0;
    if (!std::isfinite(leading))
        leading = 0;
    double scale = 1;
    auto apply = [&]() {
        kit::set(env, P::DisplayObject_scaleX, field, kit::num(env, scale));
        kit::set(env, P::DisplayObject_scaleY, field, kit::num(env, scale));
    };
    // The width is divided by the scale, so the smaller the letters, the wider the line they may
    // fill. A box 200 wide at scale 0.5 asks for 400.
    auto applyWithWidth = [&]() {
        apply();
        kit::set(env, P::DisplayObject_width, field, kit::num(env, boxWidth / scale));
    };
    // The spacing below the last line is not part of the visible text and is taken off, scaled
    // like the rest. A height of 104 with a leading of 5 at scale 0.8 counts as 100 and just fits
    // a box of 100.
    auto tooTall
        = [&]() { return so::numberOf(kit::get(env, P::DisplayObject_height, field)) - leading * scale > boxHeight; };
    // The field is reused, so its scale goes back to 1 first; a text that has become shorter can
    // then grow again.
    apply();
    constexpr double kSmallestScale = 0.05;
    for (int i = 0; i < 100 && tooTall(); ++i) {
        // The small tolerance absorbs rounding from repeated subtraction, so the step from 0.10 to
        // 0.05 is still taken. From 1 that makes 19 steps at most, well within the loop's limit of
        // 100.
        if (scale - 0.05 < kSmallestScale - 1e-9)
            break;
        scale -= 0.05;
        applyWithWidth();
    }
    // Goes back to the last scale that was too tall and refines from there. If the coarse loop
    // stopped at 0.80, this sets 0.85 and the fine loop tries 0.84, 0.83 and so on, ending at 0.80
    // at the lowest. If the text fitted at full size, 1.05 is cut to 1 and the fine loop does not
    // run.
    scale = std::min(scale + 0.05, 1.0);
    applyWithWidth();
    for (int i = 0; i < 5 && tooTall(); ++i) {
        scale -= 0.01;
        applyWithWidth();
    }
    // Despite its name this is the height of the text itself, without the last leading. For a box
    // of 100 and a text of 61, center gives 39 * 0.5 = 19.5, rounded up to 20 and moved to 21,
    // while bottom gives 39. A text still taller than the box gets a smaller or negative position.
    // An alignment other than these three leaves the previous one in place.
    double h = so::numberOf(kit::get(env, P::DisplayObject_height, field));
    double excess = h - leading * scale;
    std::u16string align = stText(env, self, &ST::m_strVTextAlign);
    if (align == u"top")
        kit::set(env, P::DisplayObject_y, field, kit::num(env, 0));
    else if (align == u"center")
        kit::set(env, P::DisplayObject_y, field, kit::num(env, std::ceil((boxHeight - excess) * 0.5) + 1));
    else if (align == u"bottom")
        kit::set(env, P::DisplayObject_y, field, kit::num(env, boxHeight - excess));

    // Rotation is judged on the stage, where the whole chain of parents is known. Off the stage
    // the test is skipped: the plain field is used and the base sprite is marked dirty.
    if (present(kit::get(env, P::DisplayObject_stage, me))) {
        if (stAnyRotated(env, me)) {
            kit::call(env, Member::qxShapeText_UpdateBitmapText, me, kit::num(env, scale));
            return;
        }
    } else {
        kit::slots<qxSpriteInstanceSlots>(env, self)->m_bDirty = true;
    }
    kit::call(env, Member::qxSprite_addChild, me, field);
}

// Needs the field as DrawVarText leaves it, already scaled and aligned, and the same scale as an
// argument. The holder sprite is made once and kept; the bitmap inside it is replaced on each
// call.
void qxShapeText_UpdateBitmapText(SpriteObject* self, double scale, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom holder = kit::A(ob::shapeTextFields(env, self)->m_spText);
    if (!present(holder)) {
        holder = kit::construct(env, PT::Sprite);
        kit::store(self, &ob::shapeTextFields(env, self)->m_spText, holder);
        // Neither the holder nor its contents react to the mouse, so the picture of the text does
        // not catch clicks meant for what lies beneath it.
        kit::set(env, P::DisplayObjectContainer_mouseChildren, holder, falseAtom);
        kit::set(env, P::InteractiveObject_mouseEnabled, holder, falseAtom);
        kit::call(env, Member::qxSprite_addChild, me, holder);
    }
    // The old bitmap goes before the new one is attempted. If the size is refused, the holder is
    // empty and does not show an outdated text.
    while (kit::toNumber(kit::get(env, P::DisplayObjectContainer_numChildren, holder)) > 0)
        kit::call(env, P::DisplayObjectContainer_removeChildAt, holder, kit::Ai(env, 0));
    Atom field = kit::A(ob::shapeTextFields(env, self)->m_tfText);
    if (!present(field))
        return;
    double w = so::numberOf(kit::get(env, P::DisplayObject_width, field));
    double h = so::numberOf(kit::get(env, P::DisplayObject_height, field));
    // Fractions are cut off, so 180.6 x 40.2 gives a bitmap of 180 x 40. A size that is not finite
    // becomes 0, which stBitmapData refuses.
    Atom data = stBitmapData(env, std::isfinite(w) ? static_cast<int32_t>(w) : 0,
        std::isfinite(h) ? static_cast<int32_t>(h) : 0, u"bitmap text");
    if (!present(data))
        return;
    // Drawing into bitmap data ignores the source's own scale and position, so the fitted scale is
    // passed as a matrix. Without it the text would be drawn at full size and cut off at the
    // bitmap's edge.
    Atom matrix = kit::construct(env, PT::Matrix);
    kit::call(env, P::Matrix_scale, matrix, kit::num(env, scale), kit::num(env, scale));
    kit::call(env, P::BitmapData_draw, data, field, matrix, nullObjectAtom, nullStringAtom, nullObjectAtom, falseAtom);
    // Smoothing is switched on for the bitmap because it is shown rotated, where unsmoothed pixels
    // would give ragged letters.
    Atom bitmap = kit::construct(env, PT::Bitmap, data, kit::textAtom(env, "auto"), trueAtom);
    kit::call(env, P::DisplayObjectContainer_addChild, holder, bitmap);
    // The vertical alignment was applied to the field, which is not on the display list now, so
    // the holder takes over its position.
    kit::set(env, P::DisplayObject_x, holder, kit::get(env, P::DisplayObject_x, field));
    kit::set(env, P::DisplayObject_y, holder, kit::get(env, P::DisplayObject_y, field));
}

} // namespace mvmplus::courseplayer::compiled
