// qxImage: a slide's picture. The default state's picture loads first, then those of the other
// states one at a time; a state change shows the loaded picture of the new state. With zoom data a
// button (drawn, or a custom picture) opens a copy of the enlarged picture above the slide that
// grows and flies into place over a modal shade, and a click closes it.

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
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "generated/courseplayer/animation/Ids/qxAnimation.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Ids/qxWindow.h"
#include "generated/courseplayer/engine/Ids/wgIWindow.h"
#include "generated/courseplayer/engine/Slots/qxSprite.h"
#include "generated/courseplayer/library/Ids/qxImageLoader.h"
#include "generated/courseplayer/library/Ids/qxLoader.h"
#include "generated/courseplayer/library/Ids/qxSwfLoader.h"
#include "generated/courseplayer/model/Ids/qdColor.h"
#include "generated/courseplayer/model/Ids/qdHtml5Data.h"
#include "generated/courseplayer/model/Ids/qdImageData.h"
#include "generated/courseplayer/model/Ids/qdObjImage.h"
#include "generated/courseplayer/model/Ids/qdObjectData.h"
#include "generated/courseplayer/model/Ids/qdObjectState.h"
#include "generated/courseplayer/model/Ids/qdStageObject.h"
#include "generated/courseplayer/model/Slots/qdColor.h"
#include "generated/courseplayer/model/Slots/qdHtml5Data.h"
#include "generated/courseplayer/model/Slots/qdImageData.h"
#include "generated/courseplayer/model/Slots/qdObjImage.h"
#include "generated/courseplayer/model/Slots/qdObjectData.h"
#include "generated/courseplayer/model/Slots/qdObjectState.h"
#include "generated/courseplayer/model/Slots/qdStageObject.h"
#include "generated/courseplayer/objects/Ids/qxIcon.h"
#include "generated/courseplayer/objects/Ids/qxImage.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxImage.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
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

namespace kit = tapestry::kit;
namespace ob = tapestry::objects;

namespace so = tapestry::stageobjects;
namespace P = mvmplus::api::Member;
namespace PT = mvmplus::api::Type;
using ob::part;
using ob::textPart;
using so::present;
using tapestry::SpriteObject;
using PointSlots = mvmplus::api::PointInstanceSlots;

// A load that failed ends with this event too, so each handler below asks the loader for
// LoadSuccess before it uses the picture.
const char* const kImageLoadComplete = "evt_load_complete";
using AnimationNumber = mvmplus::PropertyRef<LibraryTag, true, true>;
// The constructor takes this once from the player's width and once from its height when it fits
// the enlarged picture. The placement helpers below write their 5 and 10 as plain numbers, so a
// change here does not reach them.
constexpr int32_t kZoomMargin = 5;

Atom imageStateData(MethodEnv* env, SpriteObject* self, Atom name)
{
    return kit::callWithFrame(env, Member::qxStageObject_GetStateData, self->toAtom(), name);
}

// Takes back the one count the constructor adds to m_nReadyCount. Each way through loading must
// come here exactly once: no picture data, a failed default picture, no states, or the end of the
// states list.
void becomeReady(MethodEnv* env, SpriteObject* self)
{
    kit::callWithFrame(env, Member::qxStageObject_DecrementReadyCount, self->toAtom());
}

Atom newImageLoader(MethodEnv* env, Atom path) { return kit::construct(env, Type::qxImageLoader, path); }

// Adding and removing go through the same event name, so a caller has to pass the same handler to
// both calls for the removal to match.
void loaderListener(
    MethodEnv* env, SpriteObject* self, Atom loader, const mvmplus::MethodRef<LibraryTag, 1, 1>& handler, bool add)
{
    if (add)
        ob::listenOn(env, self, loader, kImageLoadComplete, handler);
    else
        ob::stopListening(env, self, loader, kImageLoadComplete, handler);
}

// Both switches are needed: mouseChildren off keeps what is inside the loaded content from being a
// mouse target, mouseEnabled off does the same for the content itself. Clicks then go to the
// sprite that holds it, which is where the listeners are.
void quiet(MethodEnv* env, Atom display)
{
    if (!present(display))
        return;
    kit::set(env, P::DisplayObjectContainer_mouseChildren, display, falseAtom);
    kit::set(env, P::InteractiveObject_mouseEnabled, display, falseAtom);
}

// A display object has a stage only while its whole chain of parents is on the display list, so a
// child of a detached parent gives false here.
bool imageOnStage(MethodEnv* env, Atom display)
{
    return present(display) && present(kit::get(env, P::DisplayObject_stage, display));
}

Atom newSprite(MethodEnv* env) { return kit::construct(env, PT::Sprite); }

// Works once BuildColorList has stored the table; before that, the result is undefined instead of
// a fill.
Atom fillNamed(MethodEnv* env, SpriteObject* self, const char* name)
{
    Atom colors = ob::imageFields(env, self)->m_listColors;
    // The colour table is a plain object of the names the data gives.
    return present(colors) ? kit::dynamicProperty(env, colors, name) : undefinedAtom;
}

// Converts (x, y) from the space of `from` to that of `top` by way of stage coordinates, so the
// scale and rotation of the parents on both sides are taken into account. Without a top container
// the stage point itself is the result.
Atom toTop(MethodEnv* env, Atom from, Atom top, double x, double y)
{
    Atom point = kit::construct(env, PT::Point, kit::num(env, x), kit::num(env, y));
    Atom global = kit::call(env, P::DisplayObject_localToGlobal, from, point);
    return present(top) ? kit::call(env, P::DisplayObject_globalToLocal, top, global) : global;
}

// Truncates toward zero, so 7.9 gives 7 and -7.9 gives -7. NaN and the infinities, which a cast to
// an integer does not define, give 0; a division by a zero size can produce them.
int32_t intOfNumber(double v) { return std::isfinite(v) ? static_cast<int32_t>(std::trunc(v)) : 0; }

// A click on either the enlarged copy or the shade closes the zoom. The shade is read from
// m_oZoomShade, so HandleZoomImage has to store it before it adds the listeners, and the field
// must still hold the same shade when they are removed.
void closeListeners(MethodEnv* env, SpriteObject* self, bool add)
{
    Atom copy = kit::A(ob::imageFields(env, self)->m_spZoomImage);
    Atom shade = ob::imageFields(env, self)->m_oZoomShade;
    for (Atom target : { copy, shade }) {
        if (!present(target))
            continue;
        if (add)
            ob::listenOn(env, self, target, "click", Member::qxImage_HandleZoomClosed);
        else
            ob::stopListening(env, self, target, "click", Member::qxImage_HandleZoomClosed);
    }
}

// The zoom copy's own scale, which its width and height include.
double copyScale(MethodEnv* env, Atom copy, bool xAxis)
{
    auto* f = kit::slotsOf<qxSpriteInstanceSlots>(env, copy);
    double scale = xAxis ? f->m_nXScale : f->m_nYScale;
    // Callers divide by this value, so a zero or non-finite scale is replaced by 1, which leaves
    // the measured size as it is.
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
    // The rectangle is looked up from the slide to its window and from there to the root window.
    // Position, size and scale are all read from that root, not from the window the slide is in.
    Atom slide = kit::get(env, Member::qxStageObject_SlideContainer, self->toAtom());
    Atom window = kit::getIfAny(env, Member::qxSlide_Window, slide);
    Atom root = kit::getIfAny(env, Member::qxWindow_RootWindowInfo, window);
    if (!present(root))
        return std::nullopt;
    Atom rect = kit::call(env, Member::wgIWindow_GetSlideRect, root);
    if (!present(rect))
        return std::nullopt;
    auto number = [&](const auto& property) { return so::numberOf(kit::get(env, property, root)); };
    auto* r = kit::slotsOf<mvmplus::api::RectangleInstanceSlots>(env, rect);
    ZoomArea area;
    area.left = r->x + number(Member::wgIWindow_x);
    area.top = r->y + number(Member::wgIWindow_y);
    area.width = r->width;
    area.height = r->height;
    // Only the size is scaled, the corner stays. With left 100, width 960 and scale 0.5 the area
    // runs from 100 to 580, since right() is worked out from the scaled width.
    if (scaled) {
        double scale = number(Member::wgIWindow_SlideScale);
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
    // The 10 is a margin of 5 on both sides. The new size is worked out from the configured zoom
    // size, not from the current one. For a 1600 x 900 zoom in an 800 x 600 area the factors are
    // 590 / 900 and 790 / 1600; the smaller, 0.49375, gives 790 x 444.
    if (*w > r.width - 10 || *h > r.height - 10) {
        double zw = ob::imageFields(env, self)->m_nZoomWidth, zh = ob::imageFields(env, self)->m_nZoomHeight;
        // The smaller factor meets both limits and keeps the proportions. The tiny amount added
        // before truncation keeps a product that should be whole, such as 790, from dropping to
        // 789 through rounding.
        double s = std::min((r.height - 10) / zh, (r.width - 10) / zw);
        *w = intOfNumber(zw * s + 1e-9);
        *h = intOfNumber(zh * s + 1e-9);
        // The copy itself is resized along with the caller's w and h, because the caller goes on
        // to derive the animation's scales from those two numbers.
        kit::set(env, Member::qxSprite_width, copy, kit::num(env, *w));
        kit::set(env, Member::qxSprite_height, copy, kit::num(env, *h));
    }
    // With an area from 0 to 800, a copy 790 wide at x = 20 would end at 810, past the limit of
    // 795, so x becomes 5.
    if (*x + *w > r.right() - 5)
        *x = intOfNumber(r.right() - 5 - *w);
    if (*y + *h > r.bottom() - 5)
        *y = intOfNumber(r.bottom() - 5 - *h);
    // The left and top edges are tested last, so they win if a position cannot satisfy both sides.
    if (*x < r.left + 5)
        *x = intOfNumber(r.left + 5);
    if (*y < r.top + 5)
        *y = intOfNumber(r.top + 5);
}

// Without the slide setting the copy is kept inside the player.
void keepInPlayer(MethodEnv* env, Atom handler, double w, double h, double* x, double* y)
{
    // Limits the right and bottom edges only; both callers raise x and y to at least 5 beforehand.
    // The result can still fall below 5: in a player 1024 wide, a copy 1019 wide at x = 5 is moved
    // to 0.
    double pw = so::numberOf(kit::get(env, Member::qxActionHandler_PlayerWidth, handler));
    double ph = so::numberOf(kit::get(env, Member::qxActionHandler_PlayerHeight, handler));
    if (*x + w > pw - 5)
        *x = intOfNumber(pw - 5 - w);
    if (*y + h > ph - 5)
        *y = intOfNumber(ph - 5 - h);
}

// An empty result, whether the setting is off or no root window or rectangle was found, sends both
// callers to keepInPlayer instead.
std::optional<ZoomArea> zoomArea(MethodEnv* env, SpriteObject* self, bool scaled)
{
    if (!bool(ob::imageFields(env, self)->m_bZoomSlide))
        return std::nullopt;
    return zoomSlideArea(env, self, scaled);
}

} // namespace

void script_qxImage_init(Atom self, MethodEnv* env) { builtin::defineClasses(self, env, { ClassNumber::qxImage }); }

// Fills the class's constants. The methods below compare and look up with their own literals, such
// as "lumenwindow" and "button_bg", so a text changed here has to be changed there as well.
void qxImage_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* statics = kit::classSlots<qxImageClassSlots>(self);
    const std::pair<String**, const char*> texts[] = { { &statics->ZOOM_HTML_WINDOW, "htmlwindow" },
        { &statics->ZOOM_LUMEN_WINDOW, "lumenwindow" }, { &statics->FILL_BUTTON_OUTER, "button_outer" },
        { &statics->FILL_BUTTON_STROKE, "button_stroke" }, { &statics->FILL_BUTTON_INNER, "button_inner" },
        { &statics->FILL_BUTTON_BG, "button_bg" }, { &statics->FILL_BUTTON_OVERLAY, "button_overlay" } };
    for (auto [field, value] : texts)
        kit::store(self, field, kit::newText(env, value));
    kit::classSlots<qxImageClassSlots>(self)->ZOOM_MARGIN = kZoomMargin;
}

void qxImage_constructor(
    SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, String* id, MethodEnv* env)
{
    // The defaults must be in place before constructBase. Set afterwards, they would wipe out what
    // InitData reads from the slide's data.
    auto* f = ob::imageFields(env, self);
    for (Atom* field :
        { &f->m_dataImageData, &f->m_dataZoomData, &f->m_listColors, &f->m_ldrImage, &f->m_ldrZoom, &f->m_oZoomShade })
        kit::store(self, field, nullObjectAtom);
    kit::store(self, &f->m_doImage, nullObjectAtom);
    kit::store(self, &f->m_spZoomIcon, nullObjectAtom);
    kit::store(self, &f->m_spZoomImage, nullObjectAtom);
    for (String** field : { &f->m_strFileName, &f->m_strZoomIconUrl, &f->m_strZoomFileName })
        kit::store(self, field, kit::newText(env, ""));
    kit::store(self, &f->m_strZoomType, kit::newText(env, "none"));
    for (uint32_t* flag : { &f->m_bZoomSlide, &f->m_bUseCustomIcon, &f->m_bZoomEnabled, &f->m_bZoomImage })
        *flag = false;
    // For these positions and sizes -1 stands for "not given yet"; InitData, or for an enlarged
    // copy the setters, replace the ones that apply.
    for (int32_t* number :
        { &f->m_nBtnXPos, &f->m_nBtnYPos, &f->m_nImageWidth, &f->m_nImageHeight, &f->m_nZoomWidth, &f->m_nZoomHeight })
        *number = -1;
    kit::store(self, &ob::imageFields(env, self)->m_listStateImages, kit::newPlainObject(env));
    // InitData takes the description from this field and not from an argument, so it has to be
    // stored before the base constructor runs.
    kit::store(self, &ob::imageFields(env, self)->m_dataObjImage, data);
    // m_bZoomEnabled was cleared above and is set to true only in InitData, so the zoom branch
    // below depends on InitData having run by the time this call returns.
    kit::constructBase(env, self, { handler, parent, data, slide, falseAtom, kit::A(id) });
    ob::listenOn(env, self, self->toAtom(), "onrelease", Member::qxImage_OnRelease);
    // Holds the object back from being ready while its pictures load; becomeReady releases it.
    ob::stageObjectFields(env, self)->m_nReadyCount = ob::stageObjectFields(env, self)->m_nReadyCount + 1;
    // The colour table has to exist before LoadResource, since that may draw the zoom button at
    // once.
    kit::call(env, Member::qxImage_BuildColorList, self->toAtom());
    if (bool(ob::imageFields(env, self)->m_bZoomEnabled)) {
        double w = ob::imageFields(env, self)->m_nZoomWidth, h = ob::imageFields(env, self)->m_nZoomHeight;
        double pw = so::numberOf(kit::get(env, Member::qxActionHandler_PlayerWidth, handler));
        double ph = so::numberOf(kit::get(env, Member::qxActionHandler_PlayerHeight, handler));
        double fw = w, fh = h;
        // A zoom picture that fits the player exactly keeps its size; a larger one is fitted to
        // the player less the margin. In a 1024 x 768 player a 2000 x 1000 picture has the factors
        // 1019 / 2000 and 763 / 1000; the smaller, 0.5095, gives 1019 x 509.
        if (w > pw || h > ph) {
            double s = std::min((pw - kZoomMargin) / w, (ph - kZoomMargin) / h);
            // Fitted to the exact size the factor gives: 2000 x (1019 / 2000) is 1019, not the
            // 1018.999... that binary floating point makes of it.
            fw = intOfNumber(w * s + 1e-9);
            fh = intOfNumber(h * s + 1e-9);
        }
        // The enlarged picture is a second qxImage. With null data its own constructor neither
        // starts a load nor becomes ready, which leaves time to set the file name and sizes here
        // first. It has no zoom data either, so it makes no further copy. An object with the id
        // "pic" gets a copy called "piczoom".
        Atom copy = kit::construct(env, ClassNumber::qxImage,
            { handler, parent, nullObjectAtom, slide,
                kit::textAtom(env, so::textOf(env, kit::A(ob::objectSpriteFields(env, self)->m_strId)) + u"zoom") });
        kit::store(self, &ob::imageFields(env, self)->m_spZoomImage, copy);
        kit::set(env, Member::qxImage_ZoomImage, copy, trueAtom);
        kit::set(env, Member::qxImage_FileName, copy, kit::A(ob::imageFields(env, self)->m_strZoomFileName));
        // These two keep the full zoom size, while width and height below take the size fitted to
        // the player.
        kit::set(env, Member::qxImage_ImageWidth, copy, kit::Ai(env, ob::imageFields(env, self)->m_nZoomWidth));
        kit::set(env, Member::qxImage_ImageHeight, copy, kit::Ai(env, ob::imageFields(env, self)->m_nZoomHeight));
        kit::set(env, Member::qxSprite_width, copy, kit::num(env, fw));
        kit::set(env, Member::qxSprite_height, copy, kit::num(env, fh));
        // Has to follow the FileName assignment, because the load takes its path from that field.
        kit::call(env, Member::qxImage_LoadResource, copy);
        kit::set(env, Member::qxSprite_RotateXPos, copy, kit::num(env, 0));
        kit::set(env, Member::qxSprite_RotateYPos, copy, kit::num(env, 0));
    }
    // There are three cases: data without a picture is ready right away, data with a picture
    // starts loading, and null data does nothing because the object is an enlarged copy whose
    // owner calls LoadResource.
    if (present(data) && !present(ob::imageFields(env, self)->m_dataImageData))
        becomeReady(env, self);
    else if (present(data))
        kit::call(env, Member::qxImage_LoadResource, self->toAtom());
}

// The picture's and the zoom's fields are filled from the description before the base class's
// InitData runs, so that step already finds the alternative text and the override flags in place.
void qxImage_InitData(SpriteObject* self, MethodEnv* env)
{
    Atom data = ob::imageFields(env, self)->m_dataObjImage;
    kit::store(self, &ob::imageFields(env, self)->m_strZoomType,
        kit::newText(env, textPart(env, data, &qdObjImageInstanceSlots::zoomtype)));
    ob::imageFields(env, self)->m_bZoomSlide = kit::optionalFlag(env, data, &qdObjImageInstanceSlots::zoomslide);
    kit::store(self, &ob::imageFields(env, self)->m_strZoomIconUrl,
        kit::newText(env, textPart(env, data, &qdObjImageInstanceSlots::zoomiconurl)));
    Atom image = part(env, part(env, data, &qdStageObjectInstanceSlots::data), &qdObjectDataInstanceSlots::imagedata);
    if (!present(image)) {
        // Without a picture description the object stays an empty picture that is ready.
        so::traceWithId(env, self, u"ERROR: The image has no image data. ");
    } else {
        kit::store(self, &ob::imageFields(env, self)->m_dataImageData, image);
        kit::store(self, &ob::imageFields(env, self)->m_strFileName,
            kit::newText(env, so::textOf(env, kit::getIfAny(env, Member::qdImageData_url, image))));
        ob::imageFields(env, self)->m_nImageWidth = so::intOf(kit::getIfAny(env, Member::qdImageData_width, image));
        ob::imageFields(env, self)->m_nImageHeight = so::intOf(kit::getIfAny(env, Member::qdImageData_height, image));
        kit::store(self, &ob::stageObjectFields(env, self)->m_strAltText,
            kit::newText(env, textPart(env, image, &qdImageDataInstanceSlots::alttext)));
    }
    Atom zoom = part(env, data, &qdObjImageInstanceSlots::zoomdata);
    if (present(zoom)) {
        // Zoom data alone switches zooming on, even if it holds no picture; the zoom file name and
        // m_dataZoomData then stay without a value of their own.
        ob::imageFields(env, self)->m_bZoomEnabled = true;
        ob::imageFields(env, self)->m_nBtnXPos = so::intOf(part(env, data, &qdObjImageInstanceSlots::btnxpos));
        ob::imageFields(env, self)->m_nBtnYPos = so::intOf(part(env, data, &qdObjImageInstanceSlots::btnypos));
        Atom zoomImage = part(env, zoom, &qdObjectDataInstanceSlots::imagedata);
        kit::store(self, &ob::imageFields(env, self)->m_dataZoomData, present(zoomImage) ? zoomImage : nullObjectAtom);
        kit::store(self, &ob::imageFields(env, self)->m_strZoomFileName,
            kit::newText(env, so::textOf(env, kit::getIfAny(env, Member::qdImageData_url, zoomImage))));
        // The size is the HTML5 data's when there is one, else the picture's.
        Atom html5 = part(env, zoom, &qdObjectDataInstanceSlots::html5data);
        Atom width = present(html5) ? part(env, html5, &qdHtml5DataInstanceSlots::width)
                                    : kit::getIfAny(env, Member::qdImageData_width, zoomImage);
        Atom height = present(html5) ? part(env, html5, &qdHtml5DataInstanceSlots::height)
                                     : kit::getIfAny(env, Member::qdImageData_height, zoomImage);
        ob::imageFields(env, self)->m_nZoomWidth = so::intOf(width);
        ob::imageFields(env, self)->m_nZoomHeight = so::intOf(height);
        // Both flags are set only on a picture with zoom data, and before the base InitData call
        // below.
        ob::stageObjectFields(env, self)->m_bInternalOverride = true;
        ob::stageObjectFields(env, self)->m_bInternalRelease = true;
    }
    kit::callSuper(env, Member::qxStageObject_InitData, self);
    // Tested after the base call, so the default text is used only if neither the picture data nor
    // the base step has left one.
    if (so::textOf(env, kit::A(ob::stageObjectFields(env, self)->m_strAltText)).empty())
        kit::store(self, &ob::stageObjectFields(env, self)->m_strAltText, kit::newText(env, "unlabled"));
    kit::call(env, Member::qxStageObject_SetAccProperties, self->toAtom(),
        kit::A(ob::stageObjectFields(env, self)->m_strAltText), mvmplus::uintAtom(env->core(), 40), nullStringAtom,
        nullObjectAtom, falseAtom);
}

// Extends the base class's type instead of replacing it, so a base type "a/b" becomes "a/b/image".
String* qxImage_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = kit::callBase(env, self, Dispatch::qxObjectSprite_ObjectType_get);
    return kit::newText(env, so::textOf(env, base) + u"/image");
}

bool qxImage_ZoomImage_get(SpriteObject* self, MethodEnv* env)
{
    return bool(ob::imageFields(env, self)->m_bZoomImage);
}
void qxImage_ZoomImage_set(SpriteObject* self, bool value, MethodEnv* env)
{
    ob::imageFields(env, self)->m_bZoomImage = value;
}
String* qxImage_FileName_get(SpriteObject* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::A(ob::imageFields(env, self)->m_strFileName));
}
// Stores the name and loads nothing. A new name takes effect only if it is set before LoadResource
// or LoadImageResource runs.
void qxImage_FileName_set(SpriteObject* self, String* value, MethodEnv* env)
{
    kit::store(self, &ob::imageFields(env, self)->m_strFileName, value);
}
int32_t qxImage_ImageWidth_get(SpriteObject* self, MethodEnv* env) { return ob::imageFields(env, self)->m_nImageWidth; }
// Records the picture's own width without resizing the sprite; the size on screen is set through
// qxSprite's width and height.
void qxImage_ImageWidth_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    ob::imageFields(env, self)->m_nImageWidth = value;
}
int32_t qxImage_ImageHeight_get(SpriteObject* self, MethodEnv* env)
{
    return ob::imageFields(env, self)->m_nImageHeight;
}
void qxImage_ImageHeight_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    ob::imageFields(env, self)->m_nImageHeight = value;
}

// Makes a fill for each colour of the data and files it under the colour's name. If a name occurs
// twice, the later fill replaces the earlier one.
void qxImage_BuildColorList(SpriteObject* self, MethodEnv* env)
{
    Atom list = kit::newPlainObject(env);
    kit::store(self, &ob::imageFields(env, self)->m_listColors, list);
    Atom colors = part(env, ob::imageFields(env, self)->m_dataObjImage, &qdStageObjectInstanceSlots::colors);
    uint32_t count = present(colors) ? kit::lengthOf(env, colors) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom color = kit::itemOf(env, colors, i);
        Atom fill = kit::construct(env, ClassNumber::qxFill);
        kit::call(env, Member::qxFill_SetFillData, fill, part(env, color, &qdColorInstanceSlots::fill));
        // The colour table is a plain object of the names the data gives.
        kit::setDynamicProperty(env, list, kit::newText(env, textPart(env, color, &qdColorInstanceSlots::name)), fill);
    }
    // A default is added only where the data gave no fill of that name, so the slide's own colours
    // win. It must run after the loop for that reason. The four names cover all the fills
    // CreateZoomIcon asks for.
    auto fallback = [&](const char* name, std::initializer_list<Atom> arguments) {
        if (!present(kit::dynamicProperty(env, list, name)))
            kit::setDynamicProperty(env, list, name, kit::construct(env, ClassNumber::qxFill, arguments));
    };
    fallback("button_outer", { kit::Ai(env, 0xFFFFFF) });
    fallback("button_stroke", { kit::Ai(env, 0xC3C3C3) });
    fallback("button_inner", { kit::Ai(env, 0xFEFEFE) });
    fallback("button_bg",
        { kit::Ai(env, 0xF6F6F6), kit::num(env, 1), kit::Ai(env, 0), kit::Ai(env, 0xCCCCCC), kit::num(env, 1),
            kit::Ai(env, 255) });
}

// Makes sure the zoom button exists before the picture's load begins, so Redraw can place the
// picture underneath it.
void qxImage_LoadResource(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    bool zoom = bool(ob::imageFields(env, self)->m_bZoomEnabled);
    // A custom button picture has to load first, and HandleIconLoaded then creates the button and
    // loads the main picture. Without the return the main picture would be loaded twice and the
    // ready count lowered twice.
    if (zoom && !so::textOf(env, kit::A(ob::imageFields(env, self)->m_strZoomIconUrl)).empty()) {
        kit::call(env, Member::qxImage_LoadZoomIcon, me);
        return;
    }
    if (zoom)
        kit::call(env, Member::qxImage_CreateZoomIcon, me);
    kit::call(env, Member::qxImage_LoadImageResource, me);
}

void qxImage_LoadZoomIcon(SpriteObject* self, MethodEnv* env)
{
    Atom loader
        = newImageLoader(env, ob::adjustedPath(env, self, kit::A(ob::imageFields(env, self)->m_strZoomIconUrl)));
    // HandleIconLoaded and CreateZoomIcon fetch the loader from this field, so it is stored before
    // the load starts.
    kit::store(self, &ob::imageFields(env, self)->m_ldrZoom, loader);
    // The listener goes on before Load, so that a load which ends at once is not missed.
    loaderListener(env, self, loader, Member::qxImage_HandleIconLoaded, true);
    kit::call(env, Member::qxSwfLoader_Load, loader);
}

void qxImage_HandleIconLoaded(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = ob::imageFields(env, self)->m_ldrZoom;
    loaderListener(env, self, loader, Member::qxImage_HandleIconLoaded, false);
    // On failure m_bUseCustomIcon stays false and CreateZoomIcon draws the standard button, so a
    // missing icon file costs neither the zoom nor the main picture.
    if (atomToBoolean(kit::get(env, Member::qxLoader_LoadSuccess, loader))) {
        quiet(env, kit::get(env, Member::qxSwfLoader_LoaderObj, loader));
        ob::imageFields(env, self)->m_bUseCustomIcon = true;
    }
    kit::call(env, Member::qxImage_CreateZoomIcon, self->toAtom());
    kit::call(env, Member::qxImage_LoadImageResource, self->toAtom());
}

void qxImage_LoadImageResource(SpriteObject* self, MethodEnv* env)
{
    // The default picture's loader is also entered in the state table under "_default".
    // LoadStateImages therefore skips a state of that name, and Redraw finds this picture when
    // that state is current.
    Atom loader = newImageLoader(env, ob::adjustedPath(env, self, kit::A(ob::imageFields(env, self)->m_strFileName)));
    kit::store(self, &ob::imageFields(env, self)->m_ldrImage, loader);
    // The loaders are a plain object of the states' names.
    kit::setDynamicProperty(env, ob::imageFields(env, self)->m_listStateImages, "_default", loader);
    loaderListener(env, self, loader, Member::qxImage_HandleLoadComplete, true);
    kit::call(env, Member::qxSwfLoader_Load, loader);
}

// Left empty because a failed load is dealt with in HandleLoadComplete, through LoadSuccess.
void qxImage_HandleLoadError(SpriteObject*, tapestry::EventObject*, MethodEnv*) { }

void qxImage_HandleLoadComplete(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = ob::imageFields(env, self)->m_ldrImage;
    loaderListener(env, self, loader, Member::qxImage_HandleLoadComplete, false);
    // Without its default picture the object still becomes ready, so it does not hold up whatever
    // waits for it. The states' pictures are not loaded in this case.
    if (!atomToBoolean(kit::get(env, Member::qxLoader_LoadSuccess, loader))) {
        becomeReady(env, self);
        return;
    }
    Atom display = kit::get(env, Member::qxSwfLoader_LoaderObj, loader);
    quiet(env, display);
    // Only remembers the picture; adding it to the display list is left to Redraw, which knows the
    // current state and the button's place.
    kit::store(self, &ob::imageFields(env, self)->m_doImage, present(display) ? display : nullObjectAtom);
    Atom states = part(env, ob::imageFields(env, self)->m_dataObjImage, &qdStageObjectInstanceSlots::states);
    // Exactly one branch releases the ready count: with states, LoadStateImages does it after the
    // last one, otherwise it happens here.
    if (present(states))
        kit::call(env, Member::qxImage_LoadStateImages, self->toAtom());
    else
        becomeReady(env, self);
    // Shows the default picture straight away instead of waiting for the states' pictures, which
    // may still be loading.
    kit::callWithFrame(env, Member::qxStageObject_Redraw, self->toAtom());
}

// One state's picture at a time, in the order of the states list; the object is ready after the last.
void qxImage_LoadStateImages(SpriteObject* self, MethodEnv* env)
{
    // Runs again after each load and uses the loaders table as its memory. For states A, B and C
    // where B has no picture, the first call starts A, the second skips A, marks B and starts C,
    // and the third finds nothing left and makes the object ready.
    Atom states = part(env, ob::imageFields(env, self)->m_dataObjImage, &qdStageObjectInstanceSlots::states);
    Atom loaders = ob::imageFields(env, self)->m_listStateImages;
    uint32_t count = present(states) ? kit::lengthOf(env, states) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom name = kit::textAtom(env, textPart(env, kit::itemOf(env, states, i), &qdObjectStateInstanceSlots::name));
        // Tests whether the entry exists, not whether it holds a loader, so a state marked with
        // null counts as done. A name that appears twice in the list is loaded once.
        if (kit::hasDynamicProperty(env, loaders, kit::newText(env, kit::textOf(env, name))))
            continue;
        Atom data = imageStateData(env, self, name);
        // A state without a picture is passed over, so that the object still becomes ready.
        Atom url = kit::getIfAny(env, Member::qdImageData_url, part(env, data, &qdObjectDataInstanceSlots::imagedata));
        if (!present(data) || !present(url)) {
            // The null entry marks the state as visited, so later calls pass it by; Redraw reads
            // it as "no picture".
            kit::setDynamicProperty(env, loaders, kit::newText(env, kit::textOf(env, name)), nullObjectAtom);
            continue;
        }
        Atom loader = newImageLoader(env, ob::adjustedPath(env, self, url));
        // Entered before Load, so that the call made when this load ends moves on to the next
        // state instead of starting the same one again.
        kit::setDynamicProperty(env, loaders, kit::newText(env, kit::textOf(env, name)), loader);
        loaderListener(env, self, loader, Member::qxImage_HandleStateLoaded, true);
        kit::call(env, Member::qxSwfLoader_Load, loader);
        // Leaves the rest of the list to HandleStateLoaded, which calls this method again.
        return;
    }
    // Reached only when no state in the list is left to load, which includes an empty list.
    becomeReady(env, self);
}

// The loader is taken from the event, since no field of its own holds the state being loaded. The
// chain goes on after a failure or a missing event too; otherwise one bad file would keep the
// object from ever becoming ready.
void qxImage_HandleStateLoaded(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom loader = event ? kit::get(env, P::Event_target, event->toAtom()) : nullObjectAtom;
    if (present(loader)) {
        loaderListener(env, self, loader, Member::qxImage_HandleStateLoaded, false);
        if (atomToBoolean(kit::get(env, Member::qxLoader_LoadSuccess, loader)))
            quiet(env, kit::get(env, Member::qxSwfLoader_LoaderObj, loader));
    }
    kit::call(env, Member::qxImage_LoadStateImages, self->toAtom());
}

void qxImage_Redraw(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    // The picture is exchanged only after a state change has set this flag; other redraws go
    // straight to the base class.
    if (bool(ob::stageObjectFields(env, self)->m_bStateDirty)) {
        // Cleared first, because the branch for a missing picture below sets it again.
        ob::stageObjectFields(env, self)->m_bStateDirty = false;
        Atom state = kit::A(ob::stageObjectFields(env, self)->m_strCurrentState);
        Atom data = imageStateData(env, self, state);
        Atom shown = kit::A(ob::imageFields(env, self)->m_doImage);
        bool add = false;
        if (present(data)) {
            Atom image = part(env, data, &qdObjectDataInstanceSlots::imagedata);
            kit::store(self, &ob::imageFields(env, self)->m_dataImageData, present(image) ? image : nullObjectAtom);
            ob::imageFields(env, self)->m_nImageWidth = so::intOf(kit::getIfAny(env, Member::qdImageData_width, image));
            ob::imageFields(env, self)->m_nImageHeight
                = so::intOf(kit::getIfAny(env, Member::qdImageData_height, image));
            // The old picture has to leave before m_doImage is overwritten, or nothing would refer
            // to it for removal any more. The parent test covers an object that is itself off the
            // stage: its picture then has no stage but is still its child.
            if (imageOnStage(env, shown) || (present(shown) && kit::get(env, P::DisplayObject_parent, shown) == me))
                kit::call(
                    env, P::DisplayObjectContainer_removeChild, kit::get(env, P::DisplayObject_parent, shown), shown);
            Atom loader = kit::dynamicProperty(
                env, ob::imageFields(env, self)->m_listStateImages, kit::newText(env, kit::textOf(env, state)));
            Atom display = present(loader) ? kit::get(env, Member::qxSwfLoader_LoaderObj, loader) : nullObjectAtom;
            kit::store(self, &ob::imageFields(env, self)->m_doImage, present(display) ? display : nullObjectAtom);
            // If the new state has no loaded picture yet, nothing is shown and the flag is set
            // again, so the next Redraw repeats the lookup.
            if (present(display))
                add = true;
            else
                ob::stageObjectFields(env, self)->m_bStateDirty = true;
        } else if (present(shown) && kit::get(env, P::DisplayObject_parent, shown) != me) {
            // The state has no data of its own, so the current picture stays and is only attached
            // if it is not yet a child of this object.
            add = true;
        }
        // Read again because the branch above may have exchanged the picture.
        Atom picture = kit::A(ob::imageFields(env, self)->m_doImage);
        Atom button = kit::A(ob::imageFields(env, self)->m_spZoomIcon);
        if (add && present(picture)) {
            // Inserting at the button's index pushes the button up by one, so it stays on top of
            // the picture: a button at index 0 ends at 1 with the picture at 0. A plain addChild
            // would cover it.
            if (bool(ob::imageFields(env, self)->m_bZoomEnabled) && present(button)
                && kit::get(env, P::DisplayObject_parent, button) == me)
                kit::call(env, Member::qxSprite_addChildAt, me, picture,
                    kit::call(env, P::DisplayObjectContainer_getChildIndex, me, button));
            else
                kit::call(env, Member::qxSprite_addChild, me, picture);
        }
    }
    kit::callSuper(env, Member::qxStageObject_Redraw, self);
}

// Builds the button around its own origin, so that the button position from the data is its
// centre. Depends on m_bUseCustomIcon, which is why a custom icon's load must have ended before
// this is called.
void qxImage_CreateZoomIcon(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom button = newSprite(env);
    kit::store(self, &ob::imageFields(env, self)->m_spZoomIcon, button);
    Atom picture = nullObjectAtom;
    if (bool(ob::imageFields(env, self)->m_bUseCustomIcon)) {
        picture = kit::get(env, Member::qxSwfLoader_LoaderObj, ob::imageFields(env, self)->m_ldrZoom);
    } else {
        picture = kit::construct(env, ClassNumber::qxIcon);
        kit::set(env, Member::qxIcon_IconId, picture, kit::textAtom(env, "icon_smooth_zoom"));
        Atom g = kit::get(env, P::Sprite_graphics, button);
        kit::call(env, P::Graphics_clear, g);
        auto border = [&](int x, int y, int w, int h, int r, int b, const char* fill) {
            kit::callStatic(env, Member::qxArt_static_DrawRoundBorderFill, g, kit::Ai(env, x), kit::Ai(env, y),
                kit::Ai(env, w), kit::Ai(env, h), kit::Ai(env, r), kit::Ai(env, b), fillNamed(env, self, fill));
        };
        // The shapes share the centre (0, 0): -17 + 34 / 2 and -13 + 26 / 2 are both 0. Each of
        // the first three is one unit smaller on every side than the one before, and later ones
        // paint over earlier ones, so this order has to be kept.
        border(-17, -13, 34, 26, 7, 2, "button_outer");
        border(-16, -12, 32, 24, 7, 2, "button_stroke");
        kit::callStatic(env, Member::qxArt_static_DrawRoundFillRect, g, kit::Ai(env, -15), kit::Ai(env, -11),
            kit::num(env, 30), kit::num(env, 22), kit::Ai(env, 5), fillNamed(env, self, "button_bg"));
        border(-15, -11, 30, 22, 5, 1, "button_inner");
    }
    kit::set(env, P::DisplayObject_x, button, kit::Ai(env, ob::imageFields(env, self)->m_nBtnXPos));
    kit::set(env, P::DisplayObject_y, button, kit::Ai(env, ob::imageFields(env, self)->m_nBtnYPos));
    if (present(picture)) {
        kit::call(env, P::DisplayObjectContainer_addChild, button, picture);
        double pw = so::numberOf(kit::get(env, P::DisplayObject_width, picture));
        double ph = so::numberOf(kit::get(env, P::DisplayObject_height, picture));
        // Centres the picture on the button's origin in whole units. An odd size rounds one way
        // across and the other way down: 15 x 15 is placed at (-8, -7).
        kit::set(env, P::DisplayObject_x, picture, kit::num(env, -std::ceil(pw * 0.5)));
        kit::set(env, P::DisplayObject_y, picture, kit::num(env, -std::floor(ph * 0.5)));
    }
    // Turns the button against the object's initial rotation, so an object rotated by 30 gets a
    // button at -30 that looks upright.
    kit::set(env, P::DisplayObject_rotation, button, kit::num(env, -ob::stageObjectFields(env, self)->m_nInitRotation));
    kit::call(env, Member::qxSprite_addChild, me, button);
    // The button has to take the mouse itself, since a custom icon inside it was made deaf to the
    // mouse when it loaded.
    kit::set(env, P::InteractiveObject_mouseEnabled, button, trueAtom);
    ob::listenOn(env, self, button, "click", Member::qxImage_HandleZoomImage);
}

// Makes a release on the picture itself act like a click on the button. The null event does no
// harm, because HandleZoomImage does not read its event.
void qxImage_OnRelease(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    kit::call(env, Member::qxImage_HandleZoomImage, self->toAtom(), nullObjectAtom);
}

void qxImage_HandleZoomImage(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    std::u16string type = so::textOf(env, kit::A(ob::imageFields(env, self)->m_strZoomType));
    // For this type the object only announces the zoom through the action; no shade or copy is
    // shown here.
    if (type == u"htmlwindow") {
        zoomEvent(env, self, "onzoomopened");
        return;
    }
    Atom copy = kit::A(ob::imageFields(env, self)->m_spZoomImage);
    // Other types, the default "none" among them, do nothing, and neither does a picture without
    // an enlarged copy.
    if (type != u"lumenwindow" || !present(copy))
        return;
    Atom me = self->toAtom();
    Atom handler = ob::objectSpriteFields(env, self)->m_oActionHandler;
    Atom shade = kit::call(env, Member::qxActionHandler_ShowModalShade, handler, trueAtom);
    kit::store(self, &ob::imageFields(env, self)->m_oZoomShade, present(shade) ? shade : nullObjectAtom);
    Atom top = kit::call(env, Member::qxActionHandler_GetTopLevelContainer, handler);
    // The copy's width and height include its current scale, which an earlier closing animation
    // may have left small. Dividing it out gives the full size: 200 at scale 0.25 is 800.
    double w = intOfNumber(so::numberOf(kit::get(env, Member::qxSprite_width, copy)) / copyScale(env, copy, true));
    double h = intOfNumber(so::numberOf(kit::get(env, Member::qxSprite_height, copy)) / copyScale(env, copy, false));
    auto* f = kit::slots<qxSpriteInstanceSlots>(env, self);
    // The offset that centres the copy over the picture, in the picture's own coordinates. It is
    // negative for a larger copy: 200 wide against 800 gives -300.
    double cx = intOfNumber((f->m_nWidth - w) * 0.5), cy = intOfNumber((f->m_nHeight - h) * 0.5);
    // The flight starts at the picture's top left corner and ends where the copy is centred over
    // it, both converted to the top container's coordinates because the copy is added there.
    Atom start = toTop(env, me, top, 0, 0);
    Atom end = toTop(env, me, top, cx, cy);
    double sx = intOfNumber(kit::slotsOf<PointSlots>(env, start)->x);
    double sy = intOfNumber(kit::slotsOf<PointSlots>(env, start)->y);
    // Keeps the copy at least 5 from the left and top before the area or player limits are
    // applied; keepInPlayer does not test those two edges.
    double ex = std::max<double>(intOfNumber(kit::slotsOf<PointSlots>(env, end)->x), 5);
    double ey = std::max<double>(intOfNumber(kit::slotsOf<PointSlots>(env, end)->y), 5);
    // May also shrink w and h, so the start scales below have to be worked out after this step.
    if (std::optional<ZoomArea> area = zoomArea(env, self, true))
        keepInSlideArea(env, self, copy, *area, &w, &h, &ex, &ey);
    else
        keepInPlayer(env, handler, w, h, &ex, &ey);
    if (present(top))
        kit::call(env, P::DisplayObjectContainer_addChild, top, copy);
    Atom animation = kit::get(env, Member::qxStageObject_AnimationObject, copy);
    if (present(animation)) {
        kit::call(env, Member::qxAnimation_AddEffect, animation, kit::textAtom(env, "grow"));
        kit::call(env, Member::qxAnimation_AddEffect, animation, kit::textAtom(env, "fly"));
        // The start scale makes the copy as large as the picture it grows from: a picture 200 wide
        // and a copy 800 wide start at 0.25, and the end scale of 1 brings it to full size.
        const std::pair<const AnimationNumber&, double> values[]
            = { { Member::qxAnimation_StartXPos, sx }, { Member::qxAnimation_StartYPos, sy },
                  { Member::qxAnimation_StartAlpha, 1 }, { Member::qxAnimation_StartXScale, f->m_nWidth / w },
                  { Member::qxAnimation_StartYScale, f->m_nHeight / h } };
        for (auto [property, value] : values)
            kit::set(env, property, animation, kit::num(env, value));
        kit::set(env, Member::qxAnimation_Easing, animation, kit::textAtom(env, "linear"));
        const std::pair<const AnimationNumber&, double> ends[] = { { Member::qxAnimation_EndXPos, ex },
            { Member::qxAnimation_EndYPos, ey }, { Member::qxAnimation_EndXScale, 1 },
            { Member::qxAnimation_EndYScale, 1 }, { Member::qxAnimation_Duration, 200 } };
        for (auto [property, value] : ends)
            kit::set(env, property, animation, kit::num(env, value));
        kit::set(env, Member::qxAnimation_TransitionIn, animation, trueAtom);
        kit::call(env, Member::qxAnimation_PlayAnimation, animation);
    }
    zoomEvent(env, self, "onzoomopened");
    // Comes after the shade has been stored, so that both the shade and the copy get the listener.
    closeListeners(env, self, true);
}

void qxImage_HandleZoomClosed(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom copy = kit::A(ob::imageFields(env, self)->m_spZoomImage);
    // A copy that is not on the stage has nothing to close, so the shade, the listeners and the
    // actions are left alone.
    if (!imageOnStage(env, copy))
        return;
    Atom me = self->toAtom();
    Atom handler = ob::objectSpriteFields(env, self)->m_oActionHandler;
    kit::call(env, Member::qxActionHandler_ShowModalShade, handler, falseAtom);
    // Removed before the closing animation starts, so that further clicks during the flight do not
    // start it again.
    closeListeners(env, self, false);
    Atom top = kit::call(env, Member::qxActionHandler_GetTopLevelContainer, handler);
    double w = intOfNumber(so::numberOf(kit::get(env, Member::qxSprite_width, copy)) / copyScale(env, copy, true));
    double h = intOfNumber(so::numberOf(kit::get(env, Member::qxSprite_height, copy)) / copyScale(env, copy, false));
    auto* f = kit::slots<qxSpriteInstanceSlots>(env, self);
    double cx = intOfNumber((f->m_nWidth - w) * 0.5), cy = intOfNumber((f->m_nHeight - h) * 0.5);
    // The reverse of opening: the copy flies from its centred place back to the picture's corner.
    // The positions are worked out anew, so they follow the picture if it has moved since the zoom
    // was opened.
    Atom origin = toTop(env, me, top, 0, 0);
    Atom from = toTop(env, me, top, cx, cy);
    double sx = intOfNumber(kit::slotsOf<PointSlots>(env, from)->x);
    double sy = intOfNumber(kit::slotsOf<PointSlots>(env, from)->y);
    // Closing measures the slide area unscaled.
    if (std::optional<ZoomArea> area = zoomArea(env, self, false)) {
        keepInSlideArea(env, self, copy, *area, &w, &h, &sx, &sy);
    } else {
        // keepInSlideArea checks the left and top edges itself, keepInPlayer does not, so the
        // minimum of 5 is applied in this branch only.
        sx = std::max<double>(sx, 5);
        sy = std::max<double>(sy, 5);
        keepInPlayer(env, handler, w, h, &sx, &sy);
    }
    Atom animation = kit::get(env, Member::qxStageObject_AnimationObject, copy);
    if (present(animation)) {
        kit::set(env, Member::qxAnimation_Easing, animation, kit::textAtom(env, "linear"));
        // Start and end are swapped against opening: the scale goes from 1 down to the picture's
        // share of the copy, such as 200 / 800 = 0.25. The effects were added to this same
        // animation object on opening and are not added again.
        const std::pair<const AnimationNumber&, double> values[]
            = { { Member::qxAnimation_EndXPos, intOfNumber(kit::slotsOf<PointSlots>(env, origin)->x) },
                  { Member::qxAnimation_EndYPos, intOfNumber(kit::slotsOf<PointSlots>(env, origin)->y) },
                  { Member::qxAnimation_EndXScale, f->m_nWidth / w },
                  { Member::qxAnimation_EndYScale, f->m_nHeight / h }, { Member::qxAnimation_StartXPos, sx },
                  { Member::qxAnimation_StartYPos, sy }, { Member::qxAnimation_StartXScale, 1 },
                  { Member::qxAnimation_StartYScale, 1 } };
        for (auto [property, value] : values)
            kit::set(env, property, animation, kit::num(env, value));
        kit::set(env, Member::qxAnimation_TransitionIn, animation, falseAtom);
    }
    // Sent before the closing animation is started, whereas on opening the action follows the
    // start of the animation. The copy is still in its container when this method returns.
    zoomEvent(env, self, "onzoomclosed");
    if (present(animation))
        kit::call(env, Member::qxAnimation_PlayAnimation, animation);
}

void qxImage_ResetObject(SpriteObject* self, bool limited, MethodEnv* env)
{
    Atom copy = kit::A(ob::imageFields(env, self)->m_spZoomImage);
    Atom parent = present(copy) ? kit::get(env, P::DisplayObject_parent, copy) : nullObjectAtom;
    // Having a parent is the sign that the copy is showing, and it also holds while the closing
    // animation runs. Shade and listeners are undone along with the removal, otherwise the shade
    // would stay over the slide with nothing to close it.
    if (present(parent)) {
        kit::call(env, Member::qxActionHandler_ShowModalShade, ob::objectSpriteFields(env, self)->m_oActionHandler,
            falseAtom);
        closeListeners(env, self, false);
        kit::call(env, P::DisplayObjectContainer_removeChild, parent, copy);
    }
    kit::callSuper(env, Member::qxStageObject_ResetObject, self, kit::A(limited));
}

void qxImage_Destroy(SpriteObject* self, MethodEnv* env)
{
    // A second call passes straight to the base class, so the copy is not destroyed twice.
    if (kit::slots<qxSpriteInstanceSlots>(env, self)->m_bObjectDestroyed) {
        kit::callSuper(env, Member::qxStageObject_Destroy, self);
        return;
    }
    Atom copy = kit::A(ob::imageFields(env, self)->m_spZoomImage);
    if (present(copy)) {
        // An open zoom gives up its shade and listeners first, while the copy and the action
        // handler can still be reached.
        if (present(kit::get(env, P::DisplayObject_parent, copy))) {
            kit::call(env, Member::qxActionHandler_ShowModalShade, ob::objectSpriteFields(env, self)->m_oActionHandler,
                falseAtom);
            closeListeners(env, self, false);
        }
        // The copy is a qxImage without a copy of its own, so this nested call goes one level deep
        // and ends.
        kit::call(env, Member::qxImage_Destroy, copy);
    }
    // The base class comes last because the steps above still read this object's fields.
    kit::callSuper(env, Member::qxStageObject_Destroy, self);
}

} // namespace mvmplus::courseplayer::compiled
