// The caption box: white centred text with a thin black outline on a dark rounded background,
// sized to its text once it is drawn (on reaching the stage).

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/CaptionSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/api/ApiLibrary/Ids/TextFormat.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/media/Ids/qxCaption.h"
#include "generated/courseplayer/media/Slots/qxCaption.h"
#include "generated/courseplayer/media/qxCaption.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

using namespace tapestry::media;

// Redraw uses these margins as literal numbers: 8 and 10 for the text position, 16 and 20 for both
// sides together. A change here has to be made there too.
void qxCaption_classInit(ClassClosure* self, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::classSlots<qxCaptionClassSlots>(self)->MARGIN_VERT, Ai(env, 10));
    kit::storeCoerced(self, &kit::classSlots<qxCaptionClassSlots>(self)->MARGIN_HOR, Ai(env, 8));
}

// Prepares the text field and its look but neither fills in the text nor draws the box. That
// happens in Redraw once the caption is added to the stage, so until then the size is 0 by 0.
void qxCaption_constructor(tapestry::SpriteObject* self, Atom data, int32_t maxWidth, int32_t maxHeight, MethodEnv* env)
{
    qxCaptionInstanceSlots* fields = kit::slots<qxCaptionInstanceSlots>(env, self);
    constructBase(env, self, {});
    kit::storeCoerced(self, &fields->m_oCaptionData, data);
    kit::storeCoerced(self, &fields->m_nMaxWidth, Ai(env, maxWidth));
    kit::storeCoerced(self, &fields->m_nMaxHeight, Ai(env, maxHeight));
    kit::storeCoerced(self, &fields->m_nWidth, Ai(env, 0));
    kit::storeCoerced(self, &fields->m_nHeight, Ai(env, 0));

    Atom text = newOf(env, "lumen.text", "TextField");
    // Automatic sizing together with word wrap lets the field grow in height at a fixed width.
    // Redraw depends on this when it takes the box height from the field.
    kit::set(env, api::Member::TextField_autoSize, text, textAtom(env, "left"));
    kit::set(env, api::Member::TextField_multiline, text, trueAtom);
    kit::set(env, api::Member::TextField_wordWrap, text, trueAtom);
    kit::set(env, api::Member::TextField_antiAliasType, text, textAtom(env, "advanced"));
    kit::set(env, api::Member::TextField_selectable, text, falseAtom);
    kit::set(env, api::Member::TextField_embedFonts, text, falseAtom);

    Atom families = newArray(env);
    for (const char* family : { "Open Sans", "Helvetica", "Arial" })
        push(env, families, textAtom(env, family));
    Atom font = kit::callStatic(env, Member::qxUtils_static_ResolveFontFamily, families);
    Atom format = newOf(env, "lumen.text", "TextFormat");
    kit::set(env, api::Member::TextFormat_font, format, font);
    kit::set(env, api::Member::TextFormat_size, format, Ai(env, 13));
    kit::set(env, api::Member::TextFormat_color, format, Ai(env, 0xFFFFFF));
    kit::set(env, api::Member::TextFormat_bold, format, falseAtom);
    kit::set(env, api::Member::TextFormat_italic, format, falseAtom);
    kit::set(env, api::Member::TextFormat_underline, format, falseAtom);
    kit::set(env, api::Member::TextFormat_align, format, textAtom(env, "center"));
    // The default format is set while the field is still empty, so the text that Redraw puts in
    // later takes it on.
    kit::set(env, api::Member::TextField_defaultTextFormat, text, format);

    // distance, angle, colour, alpha, blur x and y, strength, quality, inner, knockout, hide object
    Atom outline = newOf(env, "lumen.filters", "DropShadowFilter",
        { Ai(env, 0), Ai(env, 0), Ai(env, 0), Ai(env, 1), Ai(env, 1), Ai(env, 1), Ai(env, 255), Ai(env, 1), falseAtom,
            falseAtom, falseAtom });
    Atom filters = newArray(env);
    // With distance 0 the shadow lies evenly around the letters, and the small blur with high
    // strength makes it look like an outline.
    push(env, filters, outline);
    kit::set(env, api::Member::DisplayObject_filters, text, filters);

    kit::storeCoerced(self, &fields->m_tfText, text);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), text);
    kit::call(env, api::Member::EventDispatcher_addEventListener, self->toAtom(), textAtom(env, "addedToStage"),
        kit::boundMethod(env, self, undefinedAtom, Member::qxCaption_OnAddedToStage));
}

// Reads the id from the caption data on each call, so no copy of it is held here.
String* qxCaption_Id_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return newText(env,
        textOf(env,
            kit::dynamicProperty(
                env, kit::slotValue(self, &kit::slots<qxCaptionInstanceSlots>(env, self)->m_oCaptionData), "id")));
}

void qxCaption_OnAddedToStage(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    kit::call(env, Member::qxCaption_Redraw, self->toAtom());
}

// Lays out the text and then draws the background around it. The order matters: the text wraps at
// the widest allowed width, is measured, and the field is narrowed before its final size is read.
void qxCaption_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    qxCaptionInstanceSlots* fields = kit::slots<qxCaptionInstanceSlots>(env, self);
    Atom text = kit::slotValue(self, &fields->m_tfText);
    double maxWidth = toNumber(kit::slotValue(self, &fields->m_nMaxWidth));
    // The width is set back to its widest value each time, because an earlier Redraw may have
    // narrowed the field and the new text would wrap too soon.
    kit::set(env, api::Member::DisplayObject_width, text, num(env, maxWidth - 10));
    kit::set(env, api::Member::TextField_htmlText, text,
        textAtom(env, textOf(env, kit::dynamicProperty(env, kit::slotValue(self, &fields->m_oCaptionData), "text"))));
    double textWidth = kit::toNumber(kit::get(env, api::Member::TextField_textWidth, text));
    // Short text shrinks the field to its measured width plus 14. With a maximum of 400 the field
    // starts at 390; text 100 wide gives a field of 114, while text of 386 or more leaves it at
    // 390.
    if (textWidth < maxWidth - 14)
        kit::set(env, api::Member::DisplayObject_width, text, num(env, textWidth + 14));
    kit::set(env, api::Member::DisplayObject_x, text, Ai(env, 8));
    kit::set(env, api::Member::DisplayObject_y, text, Ai(env, 10));
    // The box is the field plus a margin on both sides, so a field 114 wide and 20 high gives a
    // box of 130 by 40. Both sizes are read after the narrowing above, which can affect them.
    int32_t width = mvmplus::doubleToInt32(kit::toNumber(kit::get(env, api::Member::DisplayObject_width, text)) + 16);
    int32_t height = mvmplus::doubleToInt32(kit::toNumber(kit::get(env, api::Member::DisplayObject_height, text)) + 20);
    kit::storeCoerced(self, &fields->m_nWidth, Ai(env, width));
    kit::storeCoerced(self, &fields->m_nHeight, Ai(env, height));
    Atom graphics = kit::get(env, api::Member::Sprite_graphics, self->toAtom());
    // Clearing first makes a repeated Redraw replace the old background, which would otherwise
    // show around a smaller new one.
    kit::call(env, api::Member::Graphics_clear, graphics);
    kit::call(env, api::Member::Graphics_beginFill, graphics, Ai(env, 0x31373A), Ai(env, 1));
    kit::call(env, api::Member::Graphics_drawRoundRect, graphics, Ai(env, 0), Ai(env, 0), Ai(env, width),
        Ai(env, height), Ai(env, 5));
    kit::call(env, api::Member::Graphics_endFill, graphics);
}

// Reports the box size stored by the latest Redraw and not a measurement of the contents. Before
// the first Redraw it is 0.
double qxCaption_width_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return toNumber(kit::slotValue(self, &kit::slots<qxCaptionInstanceSlots>(env, self)->m_nWidth));
}
// Follows the same rule as the width, so layout code has to ask after the caption has reached the
// stage.
double qxCaption_height_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return toNumber(kit::slotValue(self, &kit::slots<qxCaptionInstanceSlots>(env, self)->m_nHeight));
}

} // namespace mvmplus::courseplayer::compiled
