// iosBackground: the frame's background bitmap over the whole stage (twice the pixels at half scale
// on high-density screens), composed from five pictures after the bars shown. It is composed once
// all five have arrived and again whenever the set of bars changes, and never cleared in between:
// a picture left out shows what was drawn before under it.

#include "courseplayer/frame/FrameSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/Bitmap.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/courseplayer/frame/Ids/iosBackground.h"
#include "generated/courseplayer/frame/Ids/iosImage.h"
#include "generated/courseplayer/frame/Ids/iosUtils.h"
#include "generated/courseplayer/frame/Slots/iosBackground.h"
#include "generated/courseplayer/frame/Slots/iosUtils.h"
#include "generated/courseplayer/frame/iosBackground.h"
#include "runtime/api/natives/BitmapDataObject.h"
#include "runtime/api/natives/BitmapObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

using tapestry::kit::A;
using tapestry::kit::instanceSlots;
using tapestry::kit::storeAtom;
using tapestry::kit::storeObject;
using tapestry::kit::storeString;

// This is both the length of the tables below and the number of load events that OnImageLoaded
// waits for. A sixth picture needs an entry in each table as well as a larger count.
constexpr int kPictures = 5;

iosBackgroundInstanceSlots* backgroundSlots(BaseObject* self, MethodEnv* env)
{
    return instanceSlots<iosBackgroundInstanceSlots>(self, env);
}

// The five picture fields in the order they load and are drawn.
tapestry::SpriteObject** pictureSlot(iosBackgroundInstanceSlots* f, int index)
{
    // The result is the address of the field, so callers can store a new picture through it as
    // well as read it. The index must lie between 0 and 4, since it is not checked. The order must
    // match the file names in the constructor.
    tapestry::SpriteObject** slots[kPictures]
        = { &f->m_spSlide, &f->m_spTopbar, &f->m_spSidebar, &f->m_spBottombar, &f->m_spCorner };
    return slots[index];
}

Atom loadedHandler(tapestry::BitmapObject* self, MethodEnv* env)
{
    Atom bound = backgroundSlots(self, env)->m_oLoadedHandler;
    // The bound handler is created on first use and then kept, so that removeEventListener is
    // given the same function that addEventListener received. A different function object would
    // leave the listener in place.
    if (atomIsNullOrUndefined(bound)) {
        bound = kit::boundMethod(env, self, nullObjectAtom, Member::iosBackground_OnImageLoaded);
        storeAtom(self, &backgroundSlots(self, env)->m_oLoadedHandler, bound);
    }
    return bound;
}

// Draws the picture's loaded content at (x, y) by translation only, without smoothing.
void drawPicture(MethodEnv* env, Atom bitmapData, tapestry::SpriteObject* picture, double x, double y)
{
    // A picture that is absent, or has no loader yet, is passed over without an error. Redraw can
    // therefore run before everything has loaded, and after Destroy has emptied the fields.
    if (!picture)
        return;
    Atom loader = kit::get(env, Member::iosImage_ImageLoader, picture->toAtom());
    if (kit::isNothing(loader))
        return;
    Atom matrix = kit::construct(env, api::Type::Matrix);
    kit::call(env, api::Member::Matrix_translate, matrix, kit::num(env, x), kit::num(env, y));
    kit::call(env, api::Member::BitmapData_draw, bitmapData, loader, matrix, nullObjectAtom, nullObjectAtom,
        nullObjectAtom, falseAtom);
}

} // namespace

void iosBackground_classInit(ClassClosure*, MethodEnv*) { }

void iosBackground_constructor(tapestry::BitmapObject* self, MethodEnv* env)
{
    MvmCore* core = env->core();
    iosBackgroundInstanceSlots* f = backgroundSlots(self, env);
    // These positions are in units of the 1024 by 768 stage. Redraw multiplies them by
    // m_nMultiplier, so they hold for both bitmap sizes: the bottom bar at 714 lands on pixel row
    // 1428 of the doubled bitmap.
    f->YPOS_SIDEBAR = 45;
    f->YPOS_BOTTOMBAR = 714;
    f->XPOS_CORNER = 192;
    f->YPOS_CORNER = 698;
    f->m_nLoadCount = 0;
    f->m_nWidth = 0;
    f->m_nHeight = 0;
    f->m_bRetina = false;
    f->m_nMultiplier = 1;
    // All three bars start as shown. A first UpdateControls call that asks for all three therefore
    // matches and causes no redraw.
    f->m_bSidebar = true;
    f->m_bBottombar = true;
    f->m_bTopbar = true;
    const char* names[kPictures] = { "lesson_slide.png", "lesson_topbar.png", "lesson_sidebar.png",
        "lesson_bottombar.png", "lesson_sidebottom_corner.png" };
    String** nameSlots[kPictures]
        = { &f->IMG_SLIDE, &f->IMG_TOPBAR, &f->IMG_SIDEBAR, &f->IMG_BOTTOMBAR, &f->IMG_CORNER };
    for (int i = 0; i < kPictures; ++i) {
        storeString(self, nameSlots[i], core->internConstantString(names[i]));
        storeObject(self, pictureSlot(f, i), nullptr);
    }
    storeObject(self, &f->m_oBitmapData, nullptr);
    storeAtom(self, &f->m_oLoadedHandler, nullObjectAtom);
    kit::constructBase(env, self, { nullObjectAtom, kit::textAtom(env, "auto"), falseAtom });

    backgroundSlots(self, env)->m_bRetina = (kit::statics<iosUtilsClassSlots>(env)->Retina != 0);
    backgroundSlots(self, env)->m_nWidth = 1024;
    backgroundSlots(self, env)->m_nHeight = 768;
    if (backgroundSlots(self, env)->m_bRetina) {
        // Size, multiplier and scale have to change together: 2048 by 1536 pixels at scale 0.5
        // still cover 1024 by 768 on the stage. If just one were changed, the pictures would be
        // misplaced or the background would have the wrong size.
        backgroundSlots(self, env)->m_nWidth = 2048;
        backgroundSlots(self, env)->m_nHeight = 1536;
        backgroundSlots(self, env)->m_nMultiplier = 2;
        kit::set(env, api::Member::DisplayObject_scaleX, self->toAtom(), kit::num(env, 0.5));
        kit::set(env, api::Member::DisplayObject_scaleY, self->toAtom(), kit::num(env, 0.5));
    }
    // The bitmap supports transparency but starts as opaque white, so white is what shows until
    // the pictures are drawn. It is assigned to the Bitmap once, and later drawing into the same
    // data appears without assigning it again.
    Atom data = kit::construct(env, api::Type::BitmapData, intAtom(core, backgroundSlots(self, env)->m_nWidth),
        intAtom(core, backgroundSlots(self, env)->m_nHeight), trueAtom, kit::num(env, 0xFFFFFFFF));
    storeObject(self, &backgroundSlots(self, env)->m_oBitmapData, atomObject(data));
    kit::set(env, api::Member::Bitmap_bitmapData, self->toAtom(), data);

    for (int i = 0; i < kPictures; ++i) {
        Atom picture = kit::construct(env, Type::iosImage, A(*nameSlots[i]), trueAtom);
        storeObject(self, pictureSlot(backgroundSlots(self, env), i), atomObject(picture));
        // The listener is added before LoadImage is called, so a picture that reports its load
        // immediately is still counted.
        kit::call(env, api::Member::EventDispatcher_addEventListener, picture, kit::textAtom(env, "ios_evt_loaded"),
            loadedHandler(self, env));
        kit::call(env, Member::iosImage_LoadImage, picture);
    }
}

void iosBackground_OnImageLoaded(tapestry::BitmapObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom picture = event ? kit::get(env, api::Member::Event_target, event->toAtom()) : nullObjectAtom;
    if (kit::isInstanceOf(env, picture, ClassNumber::iosImage))
        kit::call(env, api::Member::EventDispatcher_removeEventListener, picture, kit::textAtom(env, "ios_evt_loaded"),
            loadedHandler(self, env));
    // The count goes up for each call, even one without an event or with another kind of target.
    // The test is for equality, so calls 1 to 4 do nothing, the fifth composes the background and
    // later ones do not repeat it.
    backgroundSlots(self, env)->m_nLoadCount += 1;
    if (backgroundSlots(self, env)->m_nLoadCount == kPictures)
        kit::call(env, Member::iosBackground_Redraw, self->toAtom());
}

void iosBackground_UpdateControls(
    tapestry::BitmapObject* self, bool sidebar, bool bottombar, bool topbar, MethodEnv* env)
{
    iosBackgroundInstanceSlots* f = backgroundSlots(self, env);
    if (sidebar == bool(f->m_bSidebar) && bottombar == bool(f->m_bBottombar) && topbar == bool(f->m_bTopbar))
        return;
    // The flags are stored before the redraw because Redraw takes no arguments and reads them from
    // the fields.
    f->m_bSidebar = sidebar;
    f->m_bBottombar = bottombar;
    f->m_bTopbar = topbar;
    kit::call(env, Member::iosBackground_Redraw, self->toAtom());
}

void iosBackground_Redraw(tapestry::BitmapObject* self, MethodEnv* env)
{
    Atom data = A(backgroundSlots(self, env)->m_oBitmapData);
    if (kit::isNothing(data))
        return;
    double m = backgroundSlots(self, env)->m_nMultiplier;
    // Locking keeps the display from following the bitmap until the unlock below, so the
    // half-composed background is not shown. Nothing returns between the two calls; an early
    // return added there would leave the bitmap locked.
    kit::call(env, api::Member::BitmapData_lock, data);
    iosBackgroundInstanceSlots* f = backgroundSlots(self, env);
    // The slide picture goes first and without a condition, as the base for the rest. Later
    // pictures cover earlier ones: the sidebar is drawn after the bottom bar and lies over it
    // where they meet.
    drawPicture(env, data, f->m_spSlide, 0, 0);
    f = backgroundSlots(self, env);
    if (f->m_bTopbar)
        drawPicture(env, data, f->m_spTopbar, 0, 0);
    f = backgroundSlots(self, env);
    if (f->m_bBottombar)
        drawPicture(env, data, f->m_spBottombar, 0, f->YPOS_BOTTOMBAR * m);
    f = backgroundSlots(self, env);
    if (f->m_bSidebar) {
        drawPicture(env, data, f->m_spSidebar, 0, f->YPOS_SIDEBAR * m);
        f = backgroundSlots(self, env);
        // The corner belongs to the joint of the two bars, so it needs both of them and is drawn
        // last. Its place is (192, 698) at multiplier 1 and (384, 1396) at multiplier 2.
        if (f->m_bBottombar)
            drawPicture(env, data, f->m_spCorner, f->XPOS_CORNER * m, f->YPOS_CORNER * m);
    }
    kit::call(env, api::Member::BitmapData_unlock, data);
}

void iosBackground_Destroy(tapestry::BitmapObject* self, MethodEnv* env)
{
    // Each picture is told to destroy itself before its field is emptied, while it can still be
    // reached. A second call finds null fields and does nothing. The composed bitmap is not
    // touched and keeps its last content.
    for (int i = 0; i < kPictures; ++i) {
        tapestry::SpriteObject* picture = *pictureSlot(backgroundSlots(self, env), i);
        if (picture)
            kit::call(env, Member::iosImage_Destroy, picture->toAtom());
        storeObject(self, pictureSlot(backgroundSlots(self, env), i), nullptr);
    }
}

} // namespace mvmplus::courseplayer::compiled
