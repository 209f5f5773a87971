// iosLogo: the course logo at the top of the sidebar. The box is 180 points wide and sized once,
// from the option sizes (never from the picture's own pixels); the picture is centred in it under
// a rounded mask, an inner shadow along the top and a faint light edge below. A load that fails
// still ends with "logo_ready", so the sidebar lays out without waiting, but the logo stays off.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/frame/PictureLoading.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Loader.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/courseplayer/frame/Ids/iosControlManager.h"
#include "generated/courseplayer/frame/Ids/iosLogo.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Slots/iosLogo.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/iosLogo.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

#include <algorithm>
#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace fr = tapestry::frame;

// Direct access to the flags and plain numbers of the logo, such as m_bLoaded and m_nScale.
iosLogoInstanceSlots* logoSlots(BaseObject* self, MethodEnv* env)
{
    return kit::instanceSlots<iosLogoInstanceSlots>(self, env);
}
// Runs one option manager operation with the given arguments. Without a manager the answer is
// null, so callers have to cope with null: the file name then becomes empty, the sizes 0 and the
// enabled flag false.
template <class L, uint32_t Min, uint32_t Max, class... Args>
Atom logoOption(MethodEnv* env, BaseObject* self, const mvmplus::MethodRef<L, Min, Max>& operation, Args... arguments)
{
    Atom options = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oOptionManager);
    return kit::isNothing(options) ? nullObjectAtom : kit::call(env, operation, options, arguments...);
}
// Reads a size that is stored as text. A value that is not text, or text that does not start with
// a number, parses to NaN and is returned as 0, so the box arithmetic in the constructor gets a
// usable number.
int32_t logoSizeOption(MethodEnv* env, BaseObject* self, const char* property)
{
    Atom value = logoOption(env, self, Member::iosOptionManager_GetOptionProperty, kit::textAtom(env, "sidebaroptions"),
        kit::textAtom(env, "logo_enabled.logo_url"), kit::textAtom(env, property));
    double parsed = kit::parseIntOf(env, kit::isText(value) ? atomToString(env->core(), value) : kit::newText(env, ""));
    return std::isnan(parsed) ? 0 : doubleToInt32(parsed);
}
// Used both to wait for the file and to stop waiting, so the two calls name the same method on the
// same object.
Atom logoDataHandler(MethodEnv* env, BaseObject* self)
{
    return kit::boundMethod(env, self, nullObjectAtom, Member::iosLogo_HandleImageDataLoaded);
}
Atom logoPictureHandler(MethodEnv* env, BaseObject* self)
{
    return kit::boundMethod(env, self, nullObjectAtom, Member::iosLogo_HandleImageLoadEvent);
}
// Sent at the end of both outcomes, after a failed load and after the picture has been drawn.
void logoReady(MethodEnv* env, BaseObject* self)
{
    tapestry::frame::dispatchNew(env, self->toAtom(), api::Type::Event, "logo_ready");
}

// The white box's outline: (0, 0, W, H) with a corner ellipse 8 wide.
void logoBox(MethodEnv* env, BaseObject* self, Atom shape, double colour, const char* name)
{
    Atom g = fr::graphicsOf(env, shape);
    // The same shapes are drawn again on each Redraw; without clearing, the new outline would be
    // laid over the old one.
    kit::call(env, api::Member::Graphics_clear, g);
    // The name chooses the kind of drawing. Without one the box is filled with the colour; with
    // one it is outlined in dark grey, the name serves as the line's scale mode and the colour is
    // ignored.
    if (name)
        kit::call(env, api::Member::Graphics_lineStyle, g, kit::num(env, 0), kit::num(env, 0x212121), kit::num(env, 1),
            trueAtom, kit::textAtom(env, name));
    else
        kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, colour), kit::num(env, 1));
    kit::call(env, api::Member::Graphics_drawRoundRect, g, kit::num(env, 0), kit::num(env, 0),
        kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth),
        kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight), kit::num(env, 8));
}

// Makes the one-element list that a filters property takes. The angle of 90 points straight down
// and the horizontal blur is 0, so the shadow shows along the horizontal edges. The last argument
// hides the object itself: the shape's black fill gives the shadow its form but is not seen.
Atom logoShadow(MethodEnv* env, double distance, double colour, double alpha, double blurY, bool inner, bool knockout)
{
    Atom filter = kit::construct(env, api::Type::DropShadowFilter, kit::num(env, distance), kit::num(env, 90),
        kit::num(env, colour), kit::num(env, alpha), kit::num(env, 0), kit::num(env, blurY), kit::num(env, 1),
        kit::Ai(env, 1), kit::A(inner), kit::A(knockout), trueAtom);
    Atom list = kit::newArray(env);
    kit::push(env, list, filter);
    return list;
}

} // namespace

void iosLogo_classInit(ClassClosure* cls, MethodEnv* env)
{
    kit::storeString(cls, &kit::classSlots<iosLogoClassSlots>(cls)->EVT_LOGO_READY, kit::newText(env, "logo_ready"));
}

void iosLogo_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, MethodEnv* env)
{
    iosLogoInstanceSlots* s = logoSlots(self, env);
    s->m_bLoaded = s->m_bLoadFailed = false;
    // Starting values, set before the base constructor runs. The real sizes and the scale follow
    // once the options can be read.
    s->m_nImageWidth = s->m_nImageHeight = 0;
    s->DISPLAY_SIZE = 180;
    s->m_nScale = 1;
    kit::storeCoerced(self, &kit::slots<iosLogoInstanceSlots>(env, self)->m_strFileName, kit::textAtom(env, ""));
    iosSprite_constructor(self, frame, false, false, env);

    Atom name = logoOption(env, self, Member::iosOptionManager_GetOptionAsString, kit::textAtom(env, "sidebaroptions"),
        kit::textAtom(env, "logo_enabled.logo_url"), kit::textAtom(env, ""));
    std::u16string path = kit::isNothing(name) ? std::u16string() : kit::textOf(env, name);
    // Course paths may be written with backslashes; "images\logo.png" is stored as
    // "images/logo.png".
    std::replace(path.begin(), path.end(), u'\\', u'/');
    kit::storeCoerced(self, &kit::slots<iosLogoInstanceSlots>(env, self)->m_strFileName, kit::textAtom(env, path));
    logoSlots(self, env)->m_nImageWidth = logoSizeOption(env, self, "width");
    logoSlots(self, env)->m_nImageHeight = logoSizeOption(env, self, "height");

    // The box: always 180 wide; a picture larger than 180 scaled to fit, a narrower one given 10
    // points above and below without the box growing past 180.
    s = logoSlots(self, env);
    double side = s->DISPLAY_SIZE;
    double w = s->m_nImageWidth;
    double h = s->m_nImageHeight;
    // The longer side decides, so the proportions stay the same: 360 by 240 gives a scale of 0.5
    // and a picture of 180 by 120. A picture that fits is not enlarged.
    s->m_nScale = (w > side || h > side) ? side / std::max(w, h) : 1;
    double width = w * s->m_nScale;
    double height = h * s->m_nScale;
    // A 100 by 60 picture gets a box of 180 by 80. One of 100 by 170 would reach 190 and is held
    // at 180. One of 90 by 360 is scaled to 45 by 180, already fills the height and gets no
    // margin. With both sizes missing the box is 180 by 20.
    if (width < side) {
        width = side;
        if (height < side)
            height += 20;
        if (height > side)
            height = side;
    }
    // The box is final before any loading starts, so the arrival of the picture does not change
    // the layout.
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth, kit::num(env, width));
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight, kit::num(env, height));

    // The five shapes are made once and stay empty until Redraw draws them and adds them to the
    // logo.
    kit::storeCoerced(
        self, &kit::slots<iosLogoInstanceSlots>(env, self)->m_shDefAreaShadowA, kit::construct(env, api::Type::Shape));
    kit::storeCoerced(
        self, &kit::slots<iosLogoInstanceSlots>(env, self)->m_shDefAreaShadowB, kit::construct(env, api::Type::Shape));
    kit::storeCoerced(
        self, &kit::slots<iosLogoInstanceSlots>(env, self)->m_shMask, kit::construct(env, api::Type::Shape));
    kit::storeCoerced(
        self, &kit::slots<iosLogoInstanceSlots>(env, self)->m_shBg, kit::construct(env, api::Type::Shape));
    kit::storeCoerced(
        self, &kit::slots<iosLogoInstanceSlots>(env, self)->m_shBorder, kit::construct(env, api::Type::Shape));
    // Has to come last. If the file is already loaded, its handler runs inside this call, and
    // everything set above must be in place by then.
    iosLogo_LoadImage(self, env);
}

// Three conditions must hold: the option is on, the control manager allows the "logo" control, and
// the picture was loaded without error. A missing option manager or control manager counts as no.
bool iosLogo_Enabled_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom on = logoOption(env, self, Member::iosOptionManager_GetOptionAsBool, kit::textAtom(env, "sidebaroptions"),
        kit::textAtom(env, "logo_enabled"), falseAtom);
    if (!atomToBoolean(on))
        return false;
    Atom controls = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oControlManager);
    if (kit::isNothing(controls)
        || !atomToBoolean(kit::call(env, Member::iosControlManager_IsControlEnabled, controls,
            kit::textAtom(env, "logo"), falseAtom, trueAtom)))
        return false;
    // m_bLoaded alone is not enough, because a failed load sets it too.
    return logoSlots(self, env)->m_bLoaded && !logoSlots(self, env)->m_bLoadFailed;
}

void iosLogo_LoadImage(tapestry::SpriteObject* self, MethodEnv* env)
{
    // With no file name nothing is loaded and m_bLoaded stays false, so Redraw draws no box and
    // Enabled answers false.
    if (kit::units(logoSlots(self, env)->m_strFileName).empty())
        return;
    logoSlots(self, env)->m_bLoaded = false;
    Atom loader
        = fr::courseFileLoader(env, kit::slotValue(self, &kit::slots<iosLogoInstanceSlots>(env, self)->m_strFileName));
    kit::storeCoerced(self, &kit::slots<iosLogoInstanceSlots>(env, self)->m_iosLoader, loader);
    // For a file that is already there no completion will arrive, so the handler is called
    // directly. It ignores its event argument, which is why null will do.
    if (fr::courseFileLoaded(env, loader)) {
        logoSlots(self, env)->m_bLoaded = true;
        iosLogo_HandleImageDataLoaded(self, nullptr, env);
        return;
    }
    fr::awaitCourseFile(env, loader, logoDataHandler(env, self));
}

void iosLogo_HandleImageDataLoaded(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = kit::slotValue(self, &kit::slots<iosLogoInstanceSlots>(env, self)->m_iosLoader);
    fr::stopAwaitingCourseFile(env, loader, logoDataHandler(env, self));
    // On an error the load counts as finished and failed. No picture is created, so m_ldrImage
    // stays empty, and Redraw tests for that.
    if (atomToBoolean(kit::get(env, Member::qxIOSLoader_LoadError, loader))) {
        tapestry::frame::frameTrace(env, u"ERROR: Could not load iosLogo");
        logoSlots(self, env)->m_bLoaded = true;
        logoSlots(self, env)->m_bLoadFailed = true;
        logoReady(env, self);
        return;
    }
    Atom picture = fr::newCoursePicture(env, logoPictureHandler(env, self));
    // Stored before decoding starts, because the handler for the decoded picture reads it back
    // from this field.
    kit::storeCoerced(self, &kit::slots<iosLogoInstanceSlots>(env, self)->m_ldrImage, picture);
    fr::decodeCoursePicture(env, picture, loader);
}

void iosLogo_HandleImageLoadEvent(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom picture = kit::slotValue(self, &kit::slots<iosLogoInstanceSlots>(env, self)->m_ldrImage);
    // The decoded picture is handled once; the listener is removed before anything else is done
    // with it.
    kit::call(env, api::Member::EventDispatcher_removeEventListener,
        kit::get(env, api::Member::Loader_contentLoaderInfo, picture), kit::textAtom(env, "complete"),
        logoPictureHandler(env, self));
    // With both switched off, neither the picture nor its content becomes the target of a mouse
    // event.
    kit::set(env, api::Member::DisplayObjectContainer_mouseChildren, picture, falseAtom);
    kit::set(env, api::Member::InteractiveObject_mouseEnabled, picture, falseAtom);
    iosLogoInstanceSlots* s = logoSlots(self, env);
    double scale = s->m_nScale;
    double iw = s->m_nImageWidth;
    double ih = s->m_nImageHeight;
    kit::set(env, api::Member::DisplayObject_scaleX, picture, kit::num(env, scale));
    kit::set(env, api::Member::DisplayObject_scaleY, picture, kit::num(env, scale));
    // Centred using the option sizes. A 100 by 60 picture in its box of 180 by 80 goes to x 40 and
    // y 10; one scaled to the full width goes to x 0.
    kit::set(env, api::Member::DisplayObject_x, picture,
        kit::num(env, (kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth - iw * scale) * 0.5));
    kit::set(env, api::Member::DisplayObject_y, picture,
        kit::num(env, (kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight - ih * scale) * 0.5));
    // Must be set before the Redraw below, which returns early while it is false. The ready event
    // comes last, so its listeners find the logo loaded and drawn.
    logoSlots(self, env)->m_bLoaded = true;
    kit::callWithFrame(env, Member::iosSprite_Redraw, self->toAtom());
    logoReady(env, self);
}

void iosLogo_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    // Before the picture has arrived there is nothing to frame, so just the base class part is
    // done.
    if (!logoSlots(self, env)->m_bLoaded)
        return;
    Atom picture = kit::slotValue(self, &kit::slots<iosLogoInstanceSlots>(env, self)->m_ldrImage);
    // A logo that failed has no picture; it is never enabled, so never shown.
    if (kit::isNothing(picture))
        return;
    Atom shadowA = kit::slotValue(self, &kit::slots<iosLogoInstanceSlots>(env, self)->m_shDefAreaShadowA);
    logoBox(env, self, shadowA, 0x000000, nullptr);
    // The dark inner shadow: it lies inside the box, shifted 2 down from the top edge, at 0.4
    // opacity.
    kit::set(env, api::Member::DisplayObject_filters, shadowA, logoShadow(env, 2, 0x000000, 0.4, 4, true, false));
    Atom shadowB = kit::slotValue(self, &kit::slots<iosLogoInstanceSlots>(env, self)->m_shDefAreaShadowB);
    logoBox(env, self, shadowB, 0x000000, nullptr);
    // The light edge: a white shadow shifted 1 down. Knockout removes the part under the box,
    // which leaves a thin line below its bottom edge.
    kit::set(env, api::Member::DisplayObject_filters, shadowB, logoShadow(env, 1, 0xFFFFFF, 0.3, 1, false, true));
    Atom mask = kit::slotValue(self, &kit::slots<iosLogoInstanceSlots>(env, self)->m_shMask);
    logoBox(env, self, mask, 0x000000, nullptr);
    // Cuts the picture to the rounded box. The mask is also added as a child below, so it shares
    // the picture's coordinates.
    kit::set(env, api::Member::DisplayObject_mask, picture, mask);
    Atom background = kit::slotValue(self, &kit::slots<iosLogoInstanceSlots>(env, self)->m_shBg);
    // The white shows wherever the picture does not reach, such as the 40 points on either side of
    // a picture 100 wide.
    logoBox(env, self, background, 0xFFFFFF, nullptr);
    Atom border = kit::slotValue(self, &kit::slots<iosLogoInstanceSlots>(env, self)->m_shBorder);
    logoBox(env, self, border, 0, "normal");
    // The order is from back to front: the inner shadow and the border have to lie over the
    // picture to be seen. Adding a shape that is already a child moves it to the front, so
    // repeated redraws keep this order and create no duplicates.
    for (Atom child : { background, mask, shadowB, picture, shadowA, border })
        kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), child);
}

} // namespace mvmplus::courseplayer::compiled
