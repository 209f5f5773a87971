// iosLogo: the course logo at the top of the sidebar. The box is 180 points wide and sized once,
// from the option sizes (never from the picture's own pixels); the picture is centred in it under
// a rounded mask, an inner shadow along the top and a faint light edge below. A load that fails
// still ends with "logo_ready", so the sidebar lays out without waiting, but the logo stays off.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/frame/PictureLoading.h"
#include "generated/courseplayer/frame/Ids/iosLogo.h"
#include "generated/courseplayer/frame/Slots/iosLogo.h"
#include "generated/courseplayer/frame/iosLogo.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

#include <algorithm>
#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace tr = tapestry::triggers;
namespace fr = tapestry::frame;

iosLogoInstanceSlots* logoSlots(BaseObject* self, MethodEnv* env)
{
    return tapestry::model::instanceSlots<iosLogoInstanceSlots>(self, env);
}
Atom logoField(MethodEnv* env, BaseObject* self, const char* name) { return tr::field(env, self, name); }
double logoNumber(MethodEnv* env, BaseObject* self, const char* name)
{
    return tr::toNumber(logoField(env, self, name));
}
Atom logoOption(MethodEnv* env, BaseObject* self, const char* operation, std::initializer_list<Atom> arguments)
{
    Atom options = logoField(env, self, "m_oOptionManager");
    return tr::isNothing(options) ? nullObjectAtom : tr::callMethod(env, options, operation, arguments);
}
int32_t logoSizeOption(MethodEnv* env, BaseObject* self, const char* property)
{
    Atom value = logoOption(env, self, "GetOptionProperty",
        { tr::textAtom(env, "sidebaroptions"), tr::textAtom(env, "logo_enabled.logo_url"),
            tr::textAtom(env, property) });
    double parsed = tr::parseIntOf(env, tr::isText(value) ? atomToString(env->core(), value) : tr::newText(env, ""));
    return std::isnan(parsed) ? 0 : doubleToInt32(parsed);
}
Atom logoDataHandler(MethodEnv* env, BaseObject* self)
{
    return tr::getProperty(env, self->toAtom(), "HandleImageDataLoaded");
}
Atom logoPictureHandler(MethodEnv* env, BaseObject* self)
{
    return tr::getProperty(env, self->toAtom(), "HandleImageLoadEvent");
}
void logoReady(MethodEnv* env, BaseObject* self)
{
    fr::dispatchNew(env, self->toAtom(), "lumen.events", "Event", "logo_ready");
}

// The white box's outline: (0, 0, W, H) with a corner ellipse 8 wide.
void logoBox(MethodEnv* env, BaseObject* self, Atom shape, double colour, const char* name)
{
    Atom g = fr::graphicsOf(env, shape);
    tr::callMethod(env, g, "clear");
    if (name)
        tr::callMethod(env, g, "lineStyle",
            { tr::num(env, 0), tr::num(env, 0x212121), tr::num(env, 1), trueAtom, tr::textAtom(env, name) });
    else
        tr::callMethod(env, g, "beginFill", { tr::num(env, colour), tr::num(env, 1) });
    tr::callMethod(env, g, "drawRoundRect",
        { tr::num(env, 0), tr::num(env, 0), logoField(env, self, "m_nWidth"), logoField(env, self, "m_nHeight"),
            tr::num(env, 8) });
}

Atom logoShadow(MethodEnv* env, double distance, double colour, double alpha, double blurY, bool inner, bool knockout)
{
    Atom filter = fr::makeOf(env, "lumen.filters", "DropShadowFilter",
        { tr::num(env, distance), tr::num(env, 90), tr::num(env, colour), tr::num(env, alpha), tr::num(env, 0),
            tr::num(env, blurY), tr::num(env, 1), tr::Ai(env, 1), tr::A(inner), tr::A(knockout), trueAtom });
    Atom list = tr::newArray(env);
    tr::push(env, list, filter);
    return list;
}

} // namespace

void iosLogo_classInit(ClassClosure* cls, MethodEnv* env)
{
    tr::initConstant(env, cls, "EVT_LOGO_READY", tr::textAtom(env, "logo_ready"));
}

void iosLogo_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, MethodEnv* env)
{
    iosLogoInstanceSlots* s = logoSlots(self, env);
    s->m_bLoaded = s->m_bLoadFailed = false;
    s->m_nImageWidth = s->m_nImageHeight = 0;
    s->DISPLAY_SIZE = 180;
    s->m_nScale = 1;
    tr::setField(env, self, "m_strFileName", tr::textAtom(env, ""));
    iosSprite_constructor(self, frame, false, false, env);

    Atom name = logoOption(env, self, "GetOptionAsString",
        { tr::textAtom(env, "sidebaroptions"), tr::textAtom(env, "logo_enabled.logo_url"), tr::textAtom(env, "") });
    std::u16string path = tr::isNothing(name) ? std::u16string() : tr::textOf(env, name);
    std::replace(path.begin(), path.end(), u'\\', u'/');
    tr::setField(env, self, "m_strFileName", tr::textAtom(env, path));
    logoSlots(self, env)->m_nImageWidth = logoSizeOption(env, self, "width");
    logoSlots(self, env)->m_nImageHeight = logoSizeOption(env, self, "height");

    // The box: always 180 wide; a picture larger than 180 scaled to fit, a narrower one given 10
    // points above and below without the box growing past 180.
    s = logoSlots(self, env);
    double side = s->DISPLAY_SIZE;
    double w = s->m_nImageWidth;
    double h = s->m_nImageHeight;
    s->m_nScale = (w > side || h > side) ? side / std::max(w, h) : 1;
    double width = w * s->m_nScale;
    double height = h * s->m_nScale;
    if (width < side) {
        width = side;
        if (height < side)
            height += 20;
        if (height > side)
            height = side;
    }
    tr::setField(env, self, "m_nWidth", tr::num(env, width));
    tr::setField(env, self, "m_nHeight", tr::num(env, height));

    for (const char* shape : { "m_shDefAreaShadowA", "m_shDefAreaShadowB", "m_shMask", "m_shBg", "m_shBorder" })
        tr::setField(env, self, shape, fr::makeOf(env, "lumen.display", "Shape"));
    iosLogo_LoadImage(self, env);
}

bool iosLogo_Enabled_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom on = logoOption(env, self, "GetOptionAsBool",
        { tr::textAtom(env, "sidebaroptions"), tr::textAtom(env, "logo_enabled"), falseAtom });
    if (!atomToBoolean(on))
        return false;
    Atom controls = logoField(env, self, "m_oControlManager");
    if (tr::isNothing(controls)
        || !atomToBoolean(
            tr::callMethod(env, controls, "IsControlEnabled", { tr::textAtom(env, "logo"), falseAtom, trueAtom })))
        return false;
    return logoSlots(self, env)->m_bLoaded && !logoSlots(self, env)->m_bLoadFailed;
}

void iosLogo_LoadImage(tapestry::SpriteObject* self, MethodEnv* env)
{
    if (tr::units(logoSlots(self, env)->m_strFileName).empty())
        return;
    logoSlots(self, env)->m_bLoaded = false;
    Atom loader = fr::courseFileLoader(env, logoField(env, self, "m_strFileName"));
    tr::setField(env, self, "m_iosLoader", loader);
    if (fr::courseFileLoaded(env, loader)) {
        logoSlots(self, env)->m_bLoaded = true;
        iosLogo_HandleImageDataLoaded(self, nullptr, env);
        return;
    }
    fr::awaitCourseFile(env, loader, logoDataHandler(env, self));
}

void iosLogo_HandleImageDataLoaded(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = logoField(env, self, "m_iosLoader");
    fr::stopAwaitingCourseFile(env, loader, logoDataHandler(env, self));
    if (tr::flag(env, loader, "LoadError")) {
        tr::trace(env, u"ERROR: Could not load iosLogo");
        logoSlots(self, env)->m_bLoaded = true;
        logoSlots(self, env)->m_bLoadFailed = true;
        logoReady(env, self);
        return;
    }
    Atom picture = fr::newCoursePicture(env, logoPictureHandler(env, self));
    tr::setField(env, self, "m_ldrImage", picture);
    fr::decodeCoursePicture(env, picture, loader);
}

void iosLogo_HandleImageLoadEvent(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom picture = logoField(env, self, "m_ldrImage");
    tr::callMethod(env, tr::getProperty(env, picture, "contentLoaderInfo"), "removeEventListener",
        { tr::textAtom(env, "complete"), logoPictureHandler(env, self) });
    tr::setProperty(env, picture, "mouseChildren", falseAtom);
    tr::setProperty(env, picture, "mouseEnabled", falseAtom);
    iosLogoInstanceSlots* s = logoSlots(self, env);
    double scale = s->m_nScale;
    double iw = s->m_nImageWidth;
    double ih = s->m_nImageHeight;
    tr::setProperty(env, picture, "scaleX", tr::num(env, scale));
    tr::setProperty(env, picture, "scaleY", tr::num(env, scale));
    tr::setProperty(env, picture, "x", tr::num(env, (logoNumber(env, self, "m_nWidth") - iw * scale) * 0.5));
    tr::setProperty(env, picture, "y", tr::num(env, (logoNumber(env, self, "m_nHeight") - ih * scale) * 0.5));
    logoSlots(self, env)->m_bLoaded = true;
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::iosSprite_Redraw);
    logoReady(env, self);
}

void iosLogo_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    if (!logoSlots(self, env)->m_bLoaded)
        return;
    Atom picture = logoField(env, self, "m_ldrImage");
    // A logo that failed has no picture; it is never enabled, so never shown.
    if (tr::isNothing(picture))
        return;
    Atom shadowA = logoField(env, self, "m_shDefAreaShadowA");
    logoBox(env, self, shadowA, 0x000000, nullptr);
    tr::setProperty(env, shadowA, "filters", logoShadow(env, 2, 0x000000, 0.4, 4, true, false));
    Atom shadowB = logoField(env, self, "m_shDefAreaShadowB");
    logoBox(env, self, shadowB, 0x000000, nullptr);
    tr::setProperty(env, shadowB, "filters", logoShadow(env, 1, 0xFFFFFF, 0.3, 1, false, true));
    Atom mask = logoField(env, self, "m_shMask");
    logoBox(env, self, mask, 0x000000, nullptr);
    tr::setProperty(env, picture, "mask", mask);
    Atom background = logoField(env, self, "m_shBg");
    logoBox(env, self, background, 0xFFFFFF, nullptr);
    Atom border = logoField(env, self, "m_shBorder");
    logoBox(env, self, border, 0, "normal");
    for (Atom child : { background, mask, shadowB, picture, shadowA, border })
        tr::callMethod(env, self->toAtom(), "addChild", { child });
}

} // namespace mvmplus::courseplayer::compiled
