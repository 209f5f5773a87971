// qxImage: a slide's picture. The default state's picture loads first, then those of the other
// states one at a time; a state change shows the loaded picture of the new state. With zoom data a
// button (drawn, or a custom picture) opens a copy of the enlarged picture above the slide that
// grows and flies into place over a modal shade, and a click closes it.

#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/objects/Ids/qxIcon.h"
#include "generated/courseplayer/objects/Ids/qxImage.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxImage.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::memberOf;
using so::present;
using tapestry::SpriteObject;

const char* const kImageLoadComplete = "evt_load_complete";
constexpr int32_t kZoomMargin = 5;

Atom imageStateData(MethodEnv* env, SpriteObject* self, Atom name)
{
    return tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_GetStateData, { name });
}

void becomeReady(MethodEnv* env, SpriteObject* self)
{
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_DecrementReadyCount);
}

Atom adjustedPath(MethodEnv* env, SpriteObject* self, Atom path)
{
    Atom handler = rt::field(env, self, "m_oActionHandler");
    Atom adjust = present(handler) ? rt::optionalMember(env, handler, "AdjustPath") : undefinedAtom;
    return present(adjust) ? rt::callFunction(env, adjust, { path }) : path;
}

Atom newImageLoader(MethodEnv* env, Atom path)
{
    Atom cls = rt::definition(env, "com.brightlane.qx.v3_0.loaders", "qxImageLoader");
    return rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), { path });
}

void loaderListener(MethodEnv* env, SpriteObject* self, Atom loader, const char* handler, bool add)
{
    if (add)
        so::listenOn(env, self, loader, kImageLoadComplete, handler);
    else
        so::stopListening(env, self, loader, kImageLoadComplete, handler);
}

void quiet(MethodEnv* env, Atom display)
{
    if (!present(display))
        return;
    rt::setProperty(env, display, "mouseChildren", falseAtom);
    rt::setProperty(env, display, "mouseEnabled", falseAtom);
}

bool imageOnStage(MethodEnv* env, Atom display)
{
    return present(display) && present(rt::getProperty(env, display, "stage"));
}

Atom newSprite(MethodEnv* env)
{
    Atom cls = rt::definition(env, "lumen.display", "Sprite");
    return rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), {});
}

Atom fillNamed(MethodEnv* env, SpriteObject* self, const char* name)
{
    Atom colors = rt::field(env, self, "m_listColors");
    return present(colors) ? rt::optionalMember(env, colors, name) : undefinedAtom;
}

Atom toTop(MethodEnv* env, Atom from, Atom top, double x, double y)
{
    Atom cls = rt::definition(env, "lumen.geom", "Point");
    Atom point
        = rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)), { rt::num(env, x), rt::num(env, y) });
    Atom global = rt::callMethod(env, from, "localToGlobal", { point });
    return present(top) ? rt::callMethod(env, top, "globalToLocal", { global }) : global;
}

int32_t intOfNumber(double v) { return std::isfinite(v) ? static_cast<int32_t>(std::trunc(v)) : 0; }

void closeListeners(MethodEnv* env, SpriteObject* self, bool add)
{
    Atom copy = rt::field(env, self, "m_spZoomImage");
    Atom shade = rt::field(env, self, "m_oZoomShade");
    for (Atom target : { copy, shade }) {
        if (!present(target))
            continue;
        if (add)
            so::listenOn(env, self, target, "click", "HandleZoomClosed");
        else
            so::stopListening(env, self, target, "click", "HandleZoomClosed");
    }
}

// The zoom copy's own scale, which its width and height include.
double copyScale(MethodEnv* env, Atom copy, bool xAxis)
{
    auto* f = tapestry::engine::spriteFields(static_cast<BaseObject*>(atomObject(copy)), env);
    double scale = xAxis ? f->m_nXScale : f->m_nYScale;
    return scale == 0 || !std::isfinite(scale) ? 1 : scale;
}

void zoomEvent(MethodEnv* env, SpriteObject* self, const char* type) { so::dispatchAction(env, self, type); }

// The slide area a zoom copy stays inside: the root window's slide rectangle moved by the window's
// position, its size scaled by the window's slide scale when `scaled`. Absent when the picture is
// in no window (it then stays inside the player, as without the setting).
struct ZoomArea {
    double left = 0, top = 0, width = 0, height = 0;
    double right() const { return left + width; }
    double bottom() const { return top + height; }
};

std::optional<ZoomArea> zoomSlideArea(MethodEnv* env, SpriteObject* self, bool scaled)
{
    Atom slide = rt::getProperty(env, self->toAtom(), "SlideContainer");
    Atom window = present(slide) ? rt::optionalMember(env, slide, "Window") : undefinedAtom;
    Atom root = present(window) ? rt::optionalMember(env, window, "RootWindowInfo") : undefinedAtom;
    if (!present(root))
        return std::nullopt;
    Atom rect = rt::callMethod(env, root, "GetSlideRect");
    if (!present(rect))
        return std::nullopt;
    auto number = [&](Atom from, const char* name) { return so::numberOf(rt::getProperty(env, from, name)); };
    ZoomArea area;
    area.left = number(rect, "x") + number(root, "x");
    area.top = number(rect, "y") + number(root, "y");
    area.width = number(rect, "width");
    area.height = number(rect, "height");
    if (scaled) {
        double scale = number(root, "SlideScale");
        area.width *= scale;
        area.height *= scale;
    }
    return area;
}

// A zoom copy larger than the slide area (less its margins) is fitted into it; (x, y) is kept
// inside the area, right and bottom edges first.
void keepInSlideArea(
    MethodEnv* env, SpriteObject* self, Atom copy, const ZoomArea& r, double* w, double* h, double* x, double* y)
{
    if (*w > r.width - 10 || *h > r.height - 10) {
        double zw = so::intField(env, self, "m_nZoomWidth"), zh = so::intField(env, self, "m_nZoomHeight");
        double s = std::min((r.height - 10) / zh, (r.width - 10) / zw);
        *w = intOfNumber(zw * s + 1e-9);
        *h = intOfNumber(zh * s + 1e-9);
        rt::setProperty(env, copy, "width", rt::num(env, *w));
        rt::setProperty(env, copy, "height", rt::num(env, *h));
    }
    if (*x + *w > r.right() - 5)
        *x = intOfNumber(r.right() - 5 - *w);
    if (*y + *h > r.bottom() - 5)
        *y = intOfNumber(r.bottom() - 5 - *h);
    if (*x < r.left + 5)
        *x = intOfNumber(r.left + 5);
    if (*y < r.top + 5)
        *y = intOfNumber(r.top + 5);
}

// Without the slide setting the copy is kept inside the player.
void keepInPlayer(MethodEnv* env, Atom handler, double w, double h, double* x, double* y)
{
    double pw = so::numberOf(rt::getProperty(env, handler, "PlayerWidth"));
    double ph = so::numberOf(rt::getProperty(env, handler, "PlayerHeight"));
    if (*x + w > pw - 5)
        *x = intOfNumber(pw - 5 - w);
    if (*y + h > ph - 5)
        *y = intOfNumber(ph - 5 - h);
}

std::optional<ZoomArea> zoomArea(MethodEnv* env, SpriteObject* self, bool scaled)
{
    if (!so::boolOf(rt::field(env, self, "m_bZoomSlide")))
        return std::nullopt;
    return zoomSlideArea(env, self, scaled);
}

} // namespace

void script_qxImage_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::qxImage }); }

void qxImage_classInit(ClassClosure* self, MethodEnv* env)
{
    const std::pair<const char*, const char*> texts[] = { { "ZOOM_HTML_WINDOW", "htmlwindow" },
        { "ZOOM_LUMEN_WINDOW", "lumenwindow" }, { "FILL_BUTTON_OUTER", "button_outer" },
        { "FILL_BUTTON_STROKE", "button_stroke" }, { "FILL_BUTTON_INNER", "button_inner" },
        { "FILL_BUTTON_BG", "button_bg" }, { "FILL_BUTTON_OVERLAY", "button_overlay" } };
    for (auto [name, value] : texts)
        rt::initConstant(env, self, name, rt::textAtom(env, value));
    rt::initConstant(env, self, "ZOOM_MARGIN", rt::Ai(env, kZoomMargin));
}

void qxImage_constructor(
    SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, String* id, MethodEnv* env)
{
    for (const char* name : { "m_dataImageData", "m_dataZoomData", "m_listColors", "m_ldrImage", "m_ldrZoom",
             "m_doImage", "m_spZoomIcon", "m_spZoomImage", "m_oZoomShade" })
        rt::setField(env, self, name, nullObjectAtom);
    for (const char* name : { "m_strFileName", "m_strZoomIconUrl", "m_strZoomFileName" })
        rt::setField(env, self, name, rt::textAtom(env, ""));
    rt::setField(env, self, "m_strZoomType", rt::textAtom(env, "none"));
    for (const char* name : { "m_bZoomSlide", "m_bUseCustomIcon", "m_bZoomEnabled", "m_bZoomImage" })
        so::setBool(env, self, name, false);
    for (const char* name :
        { "m_nBtnXPos", "m_nBtnYPos", "m_nImageWidth", "m_nImageHeight", "m_nZoomWidth", "m_nZoomHeight" })
        so::setInt(env, self, name, -1);
    rt::setField(env, self, "m_listStateImages", rt::newPlainObject(env));
    rt::setField(env, self, "m_dataObjImage", data);
    rt::constructBase(env, self, { handler, parent, data, slide, falseAtom, rt::A(id) });
    so::listenOn(env, self, self->toAtom(), "onrelease", "OnRelease");
    so::setInt(env, self, "m_nReadyCount", so::intField(env, self, "m_nReadyCount") + 1);
    rt::callMethod(env, self->toAtom(), "BuildColorList");
    if (so::boolField(env, self, "m_bZoomEnabled")) {
        double w = so::intField(env, self, "m_nZoomWidth"), h = so::intField(env, self, "m_nZoomHeight");
        double pw = so::numberOf(rt::getProperty(env, handler, "PlayerWidth"));
        double ph = so::numberOf(rt::getProperty(env, handler, "PlayerHeight"));
        double fw = w, fh = h;
        if (w > pw || h > ph) {
            double s = std::min((pw - kZoomMargin) / w, (ph - kZoomMargin) / h);
            // Fitted to the exact size the factor gives: 2000 x (1019 / 2000) is 1019, not the
            // 1018.999... that binary floating point makes of it.
            fw = intOfNumber(w * s + 1e-9);
            fh = intOfNumber(h * s + 1e-9);
        }
        Atom copy = rt::construct(env, ClassNumber::qxImage,
            { handler, parent, nullObjectAtom, slide,
                rt::textAtom(env, so::textOf(env, rt::field(env, self, "m_strId")) + u"zoom") });
        rt::setField(env, self, "m_spZoomImage", copy);
        rt::setProperty(env, copy, "ZoomImage", trueAtom);
        rt::setProperty(env, copy, "FileName", rt::field(env, self, "m_strZoomFileName"));
        rt::setProperty(env, copy, "ImageWidth", rt::field(env, self, "m_nZoomWidth"));
        rt::setProperty(env, copy, "ImageHeight", rt::field(env, self, "m_nZoomHeight"));
        rt::setProperty(env, copy, "width", rt::num(env, fw));
        rt::setProperty(env, copy, "height", rt::num(env, fh));
        rt::callMethod(env, copy, "LoadResource");
        rt::setProperty(env, copy, "RotateXPos", rt::num(env, 0));
        rt::setProperty(env, copy, "RotateYPos", rt::num(env, 0));
    }
    if (present(data) && !present(rt::field(env, self, "m_dataImageData")))
        becomeReady(env, self);
    else if (present(data))
        rt::callMethod(env, self->toAtom(), "LoadResource");
}

void qxImage_InitData(SpriteObject* self, MethodEnv* env)
{
    Atom data = rt::field(env, self, "m_dataObjImage");
    rt::setField(env, self, "m_strZoomType", rt::textAtom(env, so::textOf(env, memberOf(env, data, "zoomtype"))));
    so::setBool(env, self, "m_bZoomSlide", so::boolOf(memberOf(env, data, "zoomslide")));
    rt::setField(env, self, "m_strZoomIconUrl", rt::textAtom(env, so::textOf(env, memberOf(env, data, "zoomiconurl"))));
    Atom image = memberOf(env, memberOf(env, data, "data"), "imagedata");
    if (!present(image)) {
        // Without a picture description the object stays an empty picture that is ready.
        so::traceWithId(env, self, u"ERROR: The image has no image data. ");
    } else {
        rt::setField(env, self, "m_dataImageData", image);
        rt::setField(env, self, "m_strFileName", rt::textAtom(env, so::textOf(env, memberOf(env, image, "url"))));
        so::setInt(env, self, "m_nImageWidth", so::intOf(memberOf(env, image, "width")));
        so::setInt(env, self, "m_nImageHeight", so::intOf(memberOf(env, image, "height")));
        rt::setField(env, self, "m_strAltText", rt::textAtom(env, so::textOf(env, memberOf(env, image, "alttext"))));
    }
    Atom zoom = memberOf(env, data, "zoomdata");
    if (present(zoom)) {
        so::setBool(env, self, "m_bZoomEnabled", true);
        so::setInt(env, self, "m_nBtnXPos", so::intOf(memberOf(env, data, "btnxpos")));
        so::setInt(env, self, "m_nBtnYPos", so::intOf(memberOf(env, data, "btnypos")));
        Atom zoomImage = memberOf(env, zoom, "imagedata");
        rt::setField(env, self, "m_dataZoomData", present(zoomImage) ? zoomImage : nullObjectAtom);
        rt::setField(
            env, self, "m_strZoomFileName", rt::textAtom(env, so::textOf(env, memberOf(env, zoomImage, "url"))));
        Atom html5 = memberOf(env, zoom, "html5data");
        Atom size = present(html5) ? html5 : zoomImage;
        so::setInt(env, self, "m_nZoomWidth", so::intOf(memberOf(env, size, "width")));
        so::setInt(env, self, "m_nZoomHeight", so::intOf(memberOf(env, size, "height")));
        so::setBool(env, self, "m_bInternalOverride", true);
        so::setBool(env, self, "m_bInternalRelease", true);
    }
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_InitData);
    if (so::textOf(env, rt::field(env, self, "m_strAltText")).empty())
        rt::setField(env, self, "m_strAltText", rt::textAtom(env, "unlabled"));
    rt::callMethod(env, self->toAtom(), "SetAccProperties",
        { rt::field(env, self, "m_strAltText"), mvmplus::uintAtom(env->core(), 40), nullStringAtom, nullObjectAtom,
            falseAtom });
}

String* qxImage_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxObjectSprite_ObjectType_get);
    return rt::newText(env, so::textOf(env, base) + u"/image");
}

bool qxImage_ZoomImage_get(SpriteObject* self, MethodEnv* env) { return so::boolField(env, self, "m_bZoomImage"); }
void qxImage_ZoomImage_set(SpriteObject* self, bool value, MethodEnv* env)
{
    so::setBool(env, self, "m_bZoomImage", value);
}
String* qxImage_FileName_get(SpriteObject* self, MethodEnv* env)
{
    return rt::textOrNull(env, rt::field(env, self, "m_strFileName"));
}
void qxImage_FileName_set(SpriteObject* self, String* value, MethodEnv* env)
{
    rt::setField(env, self, "m_strFileName", rt::A(value));
}
int32_t qxImage_ImageWidth_get(SpriteObject* self, MethodEnv* env) { return so::intField(env, self, "m_nImageWidth"); }
void qxImage_ImageWidth_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    so::setInt(env, self, "m_nImageWidth", value);
}
int32_t qxImage_ImageHeight_get(SpriteObject* self, MethodEnv* env)
{
    return so::intField(env, self, "m_nImageHeight");
}
void qxImage_ImageHeight_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    so::setInt(env, self, "m_nImageHeight", value);
}

void qxImage_BuildColorList(SpriteObject* self, MethodEnv* env)
{
    Atom list = rt::newPlainObject(env);
    rt::setField(env, self, "m_listColors", list);
    Atom colors = memberOf(env, rt::field(env, self, "m_dataObjImage"), "colors");
    uint32_t count = present(colors) ? rt::lengthOf(env, colors) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom color = rt::itemOf(env, colors, i);
        Atom fill = rt::construct(env, ClassNumber::qxFill);
        rt::callMethod(env, fill, "SetFillData", { memberOf(env, color, "fill") });
        rt::setPublicMember(env, list, rt::newText(env, so::textOf(env, memberOf(env, color, "name"))), fill);
    }
    auto fallback = [&](const char* name, std::initializer_list<Atom> arguments) {
        if (!present(rt::optionalMember(env, list, name)))
            rt::setPublicMember(env, list, rt::newText(env, name), rt::construct(env, ClassNumber::qxFill, arguments));
    };
    fallback("button_outer", { rt::Ai(env, 0xFFFFFF) });
    fallback("button_stroke", { rt::Ai(env, 0xC3C3C3) });
    fallback("button_inner", { rt::Ai(env, 0xFEFEFE) });
    fallback("button_bg",
        { rt::Ai(env, 0xF6F6F6), rt::num(env, 1), rt::Ai(env, 0), rt::Ai(env, 0xCCCCCC), rt::num(env, 1),
            rt::Ai(env, 255) });
}

void qxImage_LoadResource(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    bool zoom = so::boolField(env, self, "m_bZoomEnabled");
    if (zoom && !so::textOf(env, rt::field(env, self, "m_strZoomIconUrl")).empty()) {
        rt::callMethod(env, me, "LoadZoomIcon");
        return;
    }
    if (zoom)
        rt::callMethod(env, me, "CreateZoomIcon");
    rt::callMethod(env, me, "LoadImageResource");
}

void qxImage_LoadZoomIcon(SpriteObject* self, MethodEnv* env)
{
    Atom loader = newImageLoader(env, adjustedPath(env, self, rt::field(env, self, "m_strZoomIconUrl")));
    rt::setField(env, self, "m_ldrZoom", loader);
    loaderListener(env, self, loader, "HandleIconLoaded", true);
    rt::callMethod(env, loader, "Load");
}

void qxImage_HandleIconLoaded(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = rt::field(env, self, "m_ldrZoom");
    loaderListener(env, self, loader, "HandleIconLoaded", false);
    if (rt::flag(env, loader, "LoadSuccess")) {
        quiet(env, rt::getProperty(env, loader, "LoaderObj"));
        so::setBool(env, self, "m_bUseCustomIcon", true);
    }
    rt::callMethod(env, self->toAtom(), "CreateZoomIcon");
    rt::callMethod(env, self->toAtom(), "LoadImageResource");
}

void qxImage_LoadImageResource(SpriteObject* self, MethodEnv* env)
{
    Atom loader = newImageLoader(env, adjustedPath(env, self, rt::field(env, self, "m_strFileName")));
    rt::setField(env, self, "m_ldrImage", loader);
    rt::setPublicMember(env, rt::field(env, self, "m_listStateImages"), rt::newText(env, "_default"), loader);
    loaderListener(env, self, loader, "HandleLoadComplete", true);
    rt::callMethod(env, loader, "Load");
}

void qxImage_HandleLoadError(SpriteObject*, tapestry::EventObject*, MethodEnv*) { }

void qxImage_HandleLoadComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = rt::field(env, self, "m_ldrImage");
    loaderListener(env, self, loader, "HandleLoadComplete", false);
    if (!rt::flag(env, loader, "LoadSuccess")) {
        becomeReady(env, self);
        return;
    }
    Atom display = rt::getProperty(env, loader, "LoaderObj");
    quiet(env, display);
    rt::setField(env, self, "m_doImage", present(display) ? display : nullObjectAtom);
    Atom states = memberOf(env, rt::field(env, self, "m_dataObjImage"), "states");
    if (present(states))
        rt::callMethod(env, self->toAtom(), "LoadStateImages");
    else
        becomeReady(env, self);
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_Redraw);
}

// One state's picture at a time, in the order of the states list; the object is ready after the last.
void qxImage_LoadStateImages(SpriteObject* self, MethodEnv* env)
{
    Atom states = memberOf(env, rt::field(env, self, "m_dataObjImage"), "states");
    Atom loaders = rt::field(env, self, "m_listStateImages");
    uint32_t count = present(states) ? rt::lengthOf(env, states) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom name = rt::textAtom(env, so::textOf(env, memberOf(env, rt::itemOf(env, states, i), "name")));
        if (rt::hasPublicMember(env, loaders, rt::newText(env, rt::textOf(env, name))))
            continue;
        Atom data = imageStateData(env, self, name);
        // A state without a picture is passed over, so that the object still becomes ready.
        Atom url = memberOf(env, memberOf(env, data, "imagedata"), "url");
        if (!present(data) || !present(url)) {
            rt::setPublicMember(env, loaders, rt::newText(env, rt::textOf(env, name)), nullObjectAtom);
            continue;
        }
        Atom loader = newImageLoader(env, adjustedPath(env, self, url));
        rt::setPublicMember(env, loaders, rt::newText(env, rt::textOf(env, name)), loader);
        loaderListener(env, self, loader, "HandleStateLoaded", true);
        rt::callMethod(env, loader, "Load");
        return;
    }
    becomeReady(env, self);
}

void qxImage_HandleStateLoaded(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom loader = event ? rt::getProperty(env, event->toAtom(), "target") : nullObjectAtom;
    if (present(loader)) {
        loaderListener(env, self, loader, "HandleStateLoaded", false);
        if (rt::flag(env, loader, "LoadSuccess"))
            quiet(env, rt::getProperty(env, loader, "LoaderObj"));
    }
    rt::callMethod(env, self->toAtom(), "LoadStateImages");
}

void qxImage_Redraw(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (so::boolField(env, self, "m_bStateDirty")) {
        so::setBool(env, self, "m_bStateDirty", false);
        Atom state = rt::field(env, self, "m_strCurrentState");
        Atom data = imageStateData(env, self, state);
        Atom shown = rt::field(env, self, "m_doImage");
        bool add = false;
        if (present(data)) {
            Atom image = memberOf(env, data, "imagedata");
            rt::setField(env, self, "m_dataImageData", present(image) ? image : nullObjectAtom);
            so::setInt(env, self, "m_nImageWidth", so::intOf(memberOf(env, image, "width")));
            so::setInt(env, self, "m_nImageHeight", so::intOf(memberOf(env, image, "height")));
            if (imageOnStage(env, shown) || (present(shown) && rt::getProperty(env, shown, "parent") == me))
                rt::callMethod(env, rt::getProperty(env, shown, "parent"), "removeChild", { shown });
            Atom loader = rt::getPublicMember(
                env, rt::field(env, self, "m_listStateImages"), rt::newText(env, rt::textOf(env, state)));
            Atom display = present(loader) ? rt::getProperty(env, loader, "LoaderObj") : nullObjectAtom;
            rt::setField(env, self, "m_doImage", present(display) ? display : nullObjectAtom);
            if (present(display))
                add = true;
            else
                so::setBool(env, self, "m_bStateDirty", true);
        } else if (present(shown) && rt::getProperty(env, shown, "parent") != me) {
            add = true;
        }
        Atom picture = rt::field(env, self, "m_doImage");
        Atom button = rt::field(env, self, "m_spZoomIcon");
        if (add && present(picture)) {
            if (so::boolField(env, self, "m_bZoomEnabled") && present(button)
                && rt::getProperty(env, button, "parent") == me)
                rt::callMethod(
                    env, me, "addChildAt", { picture, rt::callMethod(env, me, "getChildIndex", { button }) });
            else
                rt::callMethod(env, me, "addChild", { picture });
        }
    }
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Redraw);
}

void qxImage_CreateZoomIcon(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom button = newSprite(env);
    rt::setField(env, self, "m_spZoomIcon", button);
    Atom picture = nullObjectAtom;
    if (so::boolField(env, self, "m_bUseCustomIcon")) {
        picture = rt::getProperty(env, rt::field(env, self, "m_ldrZoom"), "LoaderObj");
    } else {
        picture = rt::construct(env, ClassNumber::qxIcon);
        rt::setProperty(env, picture, "IconId", rt::textAtom(env, "icon_smooth_zoom"));
        Atom g = rt::getProperty(env, button, "graphics");
        rt::callMethod(env, g, "clear");
        Atom art = rt::A(rt::courseClass(env, ClassNumber::qxArt));
        auto border = [&](int x, int y, int w, int h, int r, int b, const char* fill) {
            rt::callMethod(env, art, "DrawRoundBorderFill",
                { g, rt::Ai(env, x), rt::Ai(env, y), rt::Ai(env, w), rt::Ai(env, h), rt::Ai(env, r), rt::Ai(env, b),
                    fillNamed(env, self, fill) });
        };
        border(-17, -13, 34, 26, 7, 2, "button_outer");
        border(-16, -12, 32, 24, 7, 2, "button_stroke");
        rt::callMethod(env, art, "DrawRoundFillRect",
            { g, rt::Ai(env, -15), rt::Ai(env, -11), rt::num(env, 30), rt::num(env, 22), rt::Ai(env, 5),
                fillNamed(env, self, "button_bg") });
        border(-15, -11, 30, 22, 5, 1, "button_inner");
    }
    rt::setProperty(env, button, "x", rt::Ai(env, so::intField(env, self, "m_nBtnXPos")));
    rt::setProperty(env, button, "y", rt::Ai(env, so::intField(env, self, "m_nBtnYPos")));
    if (present(picture)) {
        rt::callMethod(env, button, "addChild", { picture });
        double pw = so::numberOf(rt::getProperty(env, picture, "width"));
        double ph = so::numberOf(rt::getProperty(env, picture, "height"));
        rt::setProperty(env, picture, "x", rt::num(env, -std::ceil(pw * 0.5)));
        rt::setProperty(env, picture, "y", rt::num(env, -std::floor(ph * 0.5)));
    }
    rt::setProperty(env, button, "rotation", rt::num(env, -so::numberField(env, self, "m_nInitRotation")));
    rt::callMethod(env, me, "addChild", { button });
    rt::setProperty(env, button, "mouseEnabled", trueAtom);
    so::listenOn(env, self, button, "click", "HandleZoomImage");
}

void qxImage_OnRelease(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "HandleZoomImage", { nullObjectAtom });
}

void qxImage_HandleZoomImage(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    std::u16string type = so::textOf(env, rt::field(env, self, "m_strZoomType"));
    if (type == u"htmlwindow") {
        zoomEvent(env, self, "onzoomopened");
        return;
    }
    Atom copy = rt::field(env, self, "m_spZoomImage");
    if (type != u"lumenwindow" || !present(copy))
        return;
    Atom me = self->toAtom();
    Atom handler = rt::field(env, self, "m_oActionHandler");
    Atom shade = rt::callMethod(env, handler, "ShowModalShade", { trueAtom });
    rt::setField(env, self, "m_oZoomShade", present(shade) ? shade : nullObjectAtom);
    Atom top = rt::callMethod(env, handler, "GetTopLevelContainer");
    double w = intOfNumber(so::numberOf(rt::getProperty(env, copy, "width")) / copyScale(env, copy, true));
    double h = intOfNumber(so::numberOf(rt::getProperty(env, copy, "height")) / copyScale(env, copy, false));
    auto* f = tapestry::engine::spriteFields(self, env);
    double cx = intOfNumber((f->m_nWidth - w) * 0.5), cy = intOfNumber((f->m_nHeight - h) * 0.5);
    Atom start = toTop(env, me, top, 0, 0);
    Atom end = toTop(env, me, top, cx, cy);
    double sx = intOfNumber(so::numberOf(rt::getProperty(env, start, "x")));
    double sy = intOfNumber(so::numberOf(rt::getProperty(env, start, "y")));
    double ex = std::max<double>(intOfNumber(so::numberOf(rt::getProperty(env, end, "x"))), 5);
    double ey = std::max<double>(intOfNumber(so::numberOf(rt::getProperty(env, end, "y"))), 5);
    if (std::optional<ZoomArea> area = zoomArea(env, self, true))
        keepInSlideArea(env, self, copy, *area, &w, &h, &ex, &ey);
    else
        keepInPlayer(env, handler, w, h, &ex, &ey);
    if (present(top))
        rt::callMethod(env, top, "addChild", { copy });
    Atom animation = rt::getProperty(env, copy, "AnimationObject");
    if (present(animation)) {
        rt::callMethod(env, animation, "AddEffect", { rt::textAtom(env, "grow") });
        rt::callMethod(env, animation, "AddEffect", { rt::textAtom(env, "fly") });
        const std::pair<const char*, double> values[] = { { "StartXPos", sx }, { "StartYPos", sy }, { "StartAlpha", 1 },
            { "StartXScale", f->m_nWidth / w }, { "StartYScale", f->m_nHeight / h } };
        for (auto [name, value] : values)
            rt::setProperty(env, animation, name, rt::num(env, value));
        rt::setProperty(env, animation, "Easing", rt::textAtom(env, "linear"));
        const std::pair<const char*, double> ends[]
            = { { "EndXPos", ex }, { "EndYPos", ey }, { "EndXScale", 1 }, { "EndYScale", 1 }, { "Duration", 200 } };
        for (auto [name, value] : ends)
            rt::setProperty(env, animation, name, rt::num(env, value));
        rt::setProperty(env, animation, "TransitionIn", trueAtom);
        rt::callMethod(env, animation, "PlayAnimation");
    }
    zoomEvent(env, self, "onzoomopened");
    closeListeners(env, self, true);
}

void qxImage_HandleZoomClosed(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom copy = rt::field(env, self, "m_spZoomImage");
    if (!imageOnStage(env, copy))
        return;
    Atom me = self->toAtom();
    Atom handler = rt::field(env, self, "m_oActionHandler");
    rt::callMethod(env, handler, "ShowModalShade", { falseAtom });
    closeListeners(env, self, false);
    Atom top = rt::callMethod(env, handler, "GetTopLevelContainer");
    double w = intOfNumber(so::numberOf(rt::getProperty(env, copy, "width")) / copyScale(env, copy, true));
    double h = intOfNumber(so::numberOf(rt::getProperty(env, copy, "height")) / copyScale(env, copy, false));
    auto* f = tapestry::engine::spriteFields(self, env);
    double cx = intOfNumber((f->m_nWidth - w) * 0.5), cy = intOfNumber((f->m_nHeight - h) * 0.5);
    Atom origin = toTop(env, me, top, 0, 0);
    Atom from = toTop(env, me, top, cx, cy);
    double sx = intOfNumber(so::numberOf(rt::getProperty(env, from, "x")));
    double sy = intOfNumber(so::numberOf(rt::getProperty(env, from, "y")));
    // Closing measures the slide area unscaled.
    if (std::optional<ZoomArea> area = zoomArea(env, self, false)) {
        keepInSlideArea(env, self, copy, *area, &w, &h, &sx, &sy);
    } else {
        sx = std::max<double>(sx, 5);
        sy = std::max<double>(sy, 5);
        keepInPlayer(env, handler, w, h, &sx, &sy);
    }
    Atom animation = rt::getProperty(env, copy, "AnimationObject");
    if (present(animation)) {
        rt::setProperty(env, animation, "Easing", rt::textAtom(env, "linear"));
        const std::pair<const char*, double> values[]
            = { { "EndXPos", intOfNumber(so::numberOf(rt::getProperty(env, origin, "x"))) },
                  { "EndYPos", intOfNumber(so::numberOf(rt::getProperty(env, origin, "y"))) },
                  { "EndXScale", f->m_nWidth / w }, { "EndYScale", f->m_nHeight / h }, { "StartXPos", sx },
                  { "StartYPos", sy }, { "StartXScale", 1 }, { "StartYScale", 1 } };
        for (auto [name, value] : values)
            rt::setProperty(env, animation, name, rt::num(env, value));
        rt::setProperty(env, animation, "TransitionIn", falseAtom);
    }
    zoomEvent(env, self, "onzoomclosed");
    if (present(animation))
        rt::callMethod(env, animation, "PlayAnimation");
}

void qxImage_ResetObject(SpriteObject* self, bool limited, MethodEnv* env)
{
    Atom copy = rt::field(env, self, "m_spZoomImage");
    Atom parent = present(copy) ? rt::getProperty(env, copy, "parent") : nullObjectAtom;
    if (present(parent)) {
        rt::callMethod(env, rt::field(env, self, "m_oActionHandler"), "ShowModalShade", { falseAtom });
        closeListeners(env, self, false);
        rt::callMethod(env, parent, "removeChild", { copy });
    }
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_ResetObject, { rt::A(limited) });
}

void qxImage_Destroy(SpriteObject* self, MethodEnv* env)
{
    if (tapestry::engine::spriteFields(self, env)->m_bObjectDestroyed) {
        tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Destroy);
        return;
    }
    Atom copy = rt::field(env, self, "m_spZoomImage");
    if (present(copy)) {
        if (present(rt::getProperty(env, copy, "parent"))) {
            rt::callMethod(env, rt::field(env, self, "m_oActionHandler"), "ShowModalShade", { falseAtom });
            closeListeners(env, self, false);
        }
        rt::callMethod(env, copy, "Destroy");
    }
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Destroy);
}

} // namespace mvmplus::courseplayer::compiled
