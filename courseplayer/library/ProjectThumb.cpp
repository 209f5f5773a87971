// iosProjectThumb: one course tile of the library pages. Its picture loads when the tile is needed
// (at most two at a time on a page that is not on screen), falls back to the application's own
// "assets/missing.png", is handed to the course record for the details card, and is let go when the
// tile leaves the stage unless a library view keeps the tile (its cache marks).

#include "courseplayer/library/CourseFileLimits.h"
#include "courseplayer/library/CoursePaths.h"
#include "courseplayer/library/LoaderSupport.h"
#include "courseplayer/library/ScreenSupport.h"
#include "generated/courseplayer/library/iosProjectThumb.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

#include "generated/api/ApiLibrary/Ids/Bitmap.h"
#include "generated/api/ApiLibrary/Ids/BitmapData.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/DropShadowFilter.h"
#include "generated/api/ApiLibrary/Ids/File.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Loader.h"
#include "generated/api/ApiLibrary/Ids/LoaderInfo.h"
#include "generated/api/ApiLibrary/Ids/Matrix.h"
#include "generated/api/ApiLibrary/Ids/URLLoader.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/courseplayer/library/Ids/iosLessonData.h"
#include "generated/courseplayer/library/Ids/iosProjectThumb.h"
#include "generated/courseplayer/library/Ids/iosSpringPage.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/library/Ids/qxIOSPathUtils.h"
#include "generated/courseplayer/library/Slots/iosProjectThumb.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include <algorithm>
#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::libscreen;
using tapestry::SpriteObject;

// The picture area in tile units. The title sits below it, so a whole tile is taller: the title
// starts at 151 + 6 = 157 and is 35 high, which ends it at 192.
constexpr double kThumbWidth = 201;
constexpr double kThumbHeight = 151;
constexpr double kMarginTextTop = 6;
constexpr double kMarginTextLeft = 3;
constexpr int32_t kDeleteIconSize = 25;
constexpr int32_t kCornerWidth = 8;
constexpr int32_t kLoadQueueMax = 2;

Atom page(MethodEnv* env, SpriteObject* self) { return slots<iosProjectThumbInstanceSlots>(env, self)->m_oSpringPage; }
Atom record(MethodEnv* env, SpriteObject* self)
{
    return slots<iosProjectThumbInstanceSlots>(env, self)->m_oLessonData;
}
Atom loaderInfo(MethodEnv* env, Atom loader)
{
    // A tile holds no loader before its first load or after its picture is released; the answer is
    // then null instead of a property read on nothing.
    return isNothing(loader) ? mvmplus::nullObjectAtom : get(env, api::Member::Loader_contentLoaderInfo, loader);
}

// LoadCount lives on the page and is shared by its tiles. Each +1 made in Load has to be matched
// by exactly one -1, made when the load ends, is dropped by Unload, or is cut short by Destroy. A
// missed -1 would hold up the waiting tiles of a page that is not on screen.
void changeLoadCount(MethodEnv* env, Atom springPage, int32_t delta)
{
    if (isNothing(springPage))
        return;
    set(env, Member::iosSpringPage_LoadCount, springPage,
        Ai(env, toInt(toNumber(get(env, Member::iosSpringPage_LoadCount, springPage))) + delta));
}

// A page's load may start: fewer than two of its tiles are loading, or it is the page on screen.
bool mayLoad(MethodEnv* env, Atom springPage)
{
    return toNumber(get(env, Member::iosSpringPage_LoadCount, springPage)) < kLoadQueueMax
        || toNumber(get(env, Member::iosSpringPage_PageIndex, springPage)) == 0;
}

// Undoes the pair of listeners added in Load and OnImageLoadError. The loader is found through
// m_ldrImage, so this has to run before that slot is cleared or given another loader; afterwards
// the old listeners can no longer be reached from here.
void stopLoaderListeners(MethodEnv* env, SpriteObject* self)
{
    Atom info = loaderInfo(env, A(slots<iosProjectThumbInstanceSlots>(env, self)->m_ldrImage));
    unlisten(env, info, "ioError", self, Member::iosProjectThumb_OnImageLoadError);
    unlisten(env, info, "complete", self, Member::iosProjectThumb_OnImageLoaded);
}

// The loaded bitmap's memory goes, and the record no longer shows the picture.
void releasePicture(MethodEnv* env, SpriteObject* self)
{
    iosProjectThumbInstanceSlots* projectThumbSlots = slots<iosProjectThumbInstanceSlots>(env, self);
    // The record lets go first, so it does not point at a picture whose pixels are already
    // disposed.
    Atom lesson = record(env, self);
    if (!isNothing(lesson))
        set(env, Member::iosLessonData_ImageLoader, lesson, mvmplus::nullObjectAtom);
    Atom loader = A(projectThumbSlots->m_ldrImage);
    if (!isNothing(loader)) {
        Atom content = get(env, api::Member::Loader_content, loader);
        Atom bitmapClass = tapestry::kit::definition(env, "lumen.display", "Bitmap");
        // Content is null while nothing has arrived, and a loader can also hold content that is
        // not a bitmap. Only a Bitmap has bitmapData to dispose.
        if (!isNothing(content) && tapestry::kit::objectOf<mvmplus::ClassClosure>(bitmapClass)->isInstance(content))
            call(env, api::Member::BitmapData_dispose, get(env, api::Member::Bitmap_bitmapData, content));
    }
    // With the slot empty, Redraw and UpdateBitmap return early, and the next Load builds a new
    // loader.
    storeCoerced(self, &projectThumbSlots->m_ldrImage, mvmplus::nullObjectAtom);
}

// Empties the drawings but leaves the shapes themselves, and their place among the tile's
// children, for a later Redraw. Null slots are skipped.
void clearShapes(MethodEnv* env, SpriteObject* self)
{
    iosProjectThumbInstanceSlots* f = slots<iosProjectThumbInstanceSlots>(env, self);
    for (tapestry::ShapeObject* drawn : { f->m_shOverlay, f->m_shBorder, f->m_shImage, f->m_shInnerShadow }) {
        Atom shape = A(drawn);
        if (!isNothing(shape))
            call(env, api::Member::Graphics_clear, graphicsOf(env, shape));
    }
}

// The corner value is the full width of the corner's ellipse, so 8 rounds with a radius of 4. No
// separate ellipse height is passed.
void roundRect(MethodEnv* env, Atom graphics, double w, double h)
{
    call(env, api::Member::Graphics_drawRoundRect, graphics, num(env, 0), num(env, 0), num(env, w), num(env, h),
        Ai(env, kCornerWidth));
}

// Each stop is a colour, an alpha and a position, where 0 is the start of the gradient and 255 its
// end. The overlay, for example, runs from black at alpha 0 to black at alpha 0.13.
Atom twoStopFill(MethodEnv* env, uint32_t c0, double a0, uint32_t c1, double a1)
{
    return make(env, tapestry::course::LibraryRole::FrameFill,
        { num(env, c0), num(env, a0), Ai(env, 0), num(env, c1), num(env, a1), Ai(env, 255) });
}

// This is the class itself, not an instance: Redraw calls StartFill and SetGradientLineStyle on it
// by name.
Atom art(MethodEnv* env) { return roleClass(env, tapestry::course::LibraryRole::FrameArt); }

// Renders the loader's picture into a new bitmap of the tile's size and fills the rounded image
// shape with it. r is the number of bitmap pixels per tile unit, 2 on a retina screen and
// otherwise 1.
void drawPicture(MethodEnv* env, SpriteObject* self, Atom loader, double r)
{
    double w = toNumber(get(env, api::Member::DisplayObject_width, loader));
    double h = toNumber(get(env, api::Member::DisplayObject_height, loader));
    // The larger of the two ratios wins, so the picture covers the whole area and the excess is
    // cropped. A 400 by 200 picture gives 201 / 400 = 0.5025 and 151 / 200 = 0.755, so 0.755 is
    // used and the picture becomes 302 by 151.
    double s = std::max(kThumbWidth / w * toNumber(get(env, api::Member::DisplayObject_scaleX, loader)),
        kThumbHeight / h * toNumber(get(env, api::Member::DisplayObject_scaleY, loader)));
    double m = r * s;
    // Half the excess is shifted out on each side, cut to whole pixels. For the 302 wide picture
    // at r = 1 that is (302 - 201) * 0.5 = 50.5, so it moves left by 50.
    double tx = -std::trunc((m * w - r * kThumbWidth) * 0.5);
    double ty = -std::trunc((m * h - r * kThumbHeight) * 0.5);
    // The bitmap is opaque and starts out black, which is what shows wherever nothing is drawn
    // into it.
    Atom bitmap = construct(env, api::Type::BitmapData, Ai(env, toInt(r * kThumbWidth)),
        Ai(env, toInt(r * kThumbHeight)), mvmplus::falseAtom, num(env, 0));
    // A loader without a size makes the ratios infinite and the offsets not a number. This happens
    // when the last load failed and the tile is drawn anyway; the draw is skipped and the area
    // stays black.
    if (std::isfinite(m) && std::isfinite(tx) && std::isfinite(ty)) {
        Atom matrix = construct(env, api::Type::Matrix);
        call(env, api::Member::Matrix_scale, matrix, num(env, m), num(env, m));
        call(env, api::Member::Matrix_translate, matrix, num(env, tx), num(env, ty));
        call(env, api::Member::BitmapData_draw, bitmap, loader, matrix, mvmplus::nullObjectAtom,
            mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::trueAtom);
    }
    Atom image = A(slots<iosProjectThumbInstanceSlots>(env, self)->m_shImage);
    Atom g = graphicsOf(env, image);
    call(env, api::Member::Graphics_clear, g);
    call(env, api::Member::Graphics_beginBitmapFill, g, bitmap, mvmplus::nullObjectAtom, mvmplus::falseAtom,
        mvmplus::trueAtom);
    // The shape is drawn r times too large and then scaled by 1 / r. At r = 2 a 402 by 302 bitmap
    // is shown as 201 by 151, which keeps the full detail of a retina screen.
    roundRect(env, g, r * kThumbWidth, r * kThumbHeight);
    call(env, api::Member::Graphics_endFill, g);
    set(env, api::Member::DisplayObject_scaleX, image, num(env, 1 / r));
    set(env, api::Member::DisplayObject_scaleY, image, num(env, 1 / r));
    addChild(env, self->toAtom(), image);
}

} // namespace

// Publishes the same constants the drawing code uses, so that layout code reading the class values
// agrees with what is drawn.
void iosProjectThumb_classInit(ClassClosure* self, MethodEnv*)
{
    using tapestry::kit::initConstant;
    classSlots<iosProjectThumbClassSlots>(self)->THUMB_WIDTH = kThumbWidth;
    classSlots<iosProjectThumbClassSlots>(self)->THUMB_HEIGHT = kThumbHeight;
    classSlots<iosProjectThumbClassSlots>(self)->MARGIN_TEXT_TOP = kMarginTextTop;
    classSlots<iosProjectThumbClassSlots>(self)->MARGIN_TEXT_LEFT = kMarginTextLeft;
}

// Prepares the parts but loads no course picture and adds no child. The shapes and the title join
// the tile in Redraw, the delete badge in EnterDeleteMode, and loading starts when the tile
// reaches the stage.
void iosProjectThumb_constructor(SpriteObject* self, Atom lessonData, Atom springPage, MethodEnv* env)
{
    iosProjectThumbInstanceSlots* f = slots<iosProjectThumbInstanceSlots>(env, self);
    tapestry::kit::constructBase(env, self, {});
    store(self, &f->m_arrCacheIds, newArray(env));
    storeCoerced(self, &f->m_oLessonData, lessonData);
    storeCoerced(self, &f->m_oSpringPage, springPage);
    storeCoerced(self, &f->m_shBorder, newShape(env));
    storeCoerced(self, &f->m_shInnerShadow, newShape(env));
    storeCoerced(self, &f->m_shOverlay, newShape(env));
    storeCoerced(self, &f->m_shImage, newShape(env));

    // The title is 201 - 2 * 3 = 195 wide, leaving a margin of 3 on both sides. A tile without a
    // record gets an empty text.
    Atom title = make(env, tapestry::course::LibraryRole::FrameText);
    storeCoerced(self, &f->m_spTitle, title);
    setProperty(env, title, "Text",
        isNothing(lessonData) ? textAtom(env, "") : get(env, Member::iosLessonData_Title, lessonData));
    set(env, api::Member::DisplayObject_width, title, num(env, kThumbWidth - 2 * kMarginTextLeft));
    set(env, api::Member::DisplayObject_height, title, num(env, 35));
    setProperty(env, title, "Truncate", mvmplus::trueAtom);
    setProperty(env, title, "Wrap", mvmplus::trueAtom);
    setProperty(env, title, "TextFill", solidFill(env, 0xACACAC));
    setProperty(env, title, "ShadowFill", solidFill(env, 0x000000));
    setProperty(env, title, "Size", Ai(env, 12));
    set(env, api::Member::DisplayObject_x, title, num(env, kMarginTextLeft));
    set(env, api::Member::DisplayObject_y, title, num(env, kThumbHeight + kMarginTextTop));

    Atom badge
        = make(env, tapestry::course::LibraryRole::FrameImage, { textAtom(env, "delete.png"), mvmplus::falseAtom });
    storeCoerced(self, &f->m_spDeleteIcon, badge);
    // The badge's picture is requested right away, although the badge is not shown until delete
    // mode. The offset below is a whole-number division, 25 / 2 = 12, so the badge sits at -12,
    // -12, roughly centred on the tile's upper left corner.
    callMethod(env, badge, "LoadImage");
    set(env, api::Member::DisplayObject_x, badge, num(env, -(kDeleteIconSize / 2)));
    set(env, api::Member::DisplayObject_y, badge, num(env, -(kDeleteIconSize / 2)));

    // These two listeners tie loading and unloading to the stage. They stay for the tile's whole
    // life, through repeated adding and removing, until Destroy takes them off.
    listen(env, self->toAtom(), "addedToStage", self, Member::iosProjectThumb_OnAddedToStage);
    listen(env, self->toAtom(), "removedFromStage", self, Member::iosProjectThumb_OnRemovedFromStage);
}

// Marks the tile as kept under a key, which makes Unload leave it alone. Several views can hold
// the same tile, each with its own key.
void iosProjectThumb_CacheThumbnail(SpriteObject* self, String* key, MethodEnv* env)
{
    iosProjectThumbInstanceSlots* f = slots<iosProjectThumbInstanceSlots>(env, self);
    Atom lesson = record(env, self);
    if (!isNothing(lesson))
        set(env, Member::iosLessonData_ThumbnailCache, lesson, self->toAtom());
    Atom keys = A(f->m_arrCacheIds);
    // A key is stored once, so caching twice under one key still needs only one
    // DeleteThumbnailCache.
    if (indexIn(env, keys, A(key)) < 0)
        append(env, keys, A(key));
    f->m_bCached = true;
}

// Takes one key away; the tile stops being cached when the last key goes. With two keys held, the
// first call leaves one and returns early, and the second clears the record's reference and the
// mark.
void iosProjectThumb_DeleteThumbnailCache(SpriteObject* self, String* key, MethodEnv* env)
{
    iosProjectThumbInstanceSlots* f = slots<iosProjectThumbInstanceSlots>(env, self);
    Atom keys = A(f->m_arrCacheIds);
    int32_t at = indexIn(env, keys, A(key));
    // An unknown key removes nothing, but the check for an empty list below still runs.
    if (at >= 0)
        cut(env, keys, static_cast<uint32_t>(at));
    if (lengthOf(env, keys) > 0)
        return;
    Atom lesson = record(env, self);
    if (!isNothing(lesson))
        set(env, Member::iosLessonData_ThumbnailCache, lesson, mvmplus::nullObjectAtom);
    // Only the mark changes here. A picture already loaded stays until the next Unload or Destroy.
    f->m_bCached = false;
}

// Drops all keys at once, whoever set them. Neither the record's ThumbnailCache nor the loaded
// picture is touched.
void iosProjectThumb_ClearCache(SpriteObject* self, MethodEnv* env)
{
    iosProjectThumbInstanceSlots* f = slots<iosProjectThumbInstanceSlots>(env, self);
    store(self, &f->m_arrCacheIds, newArray(env));
    f->m_bCached = false;
}

bool iosProjectThumb_Cached_get(SpriteObject* self, MethodEnv* env)
{
    return (slots<iosProjectThumbInstanceSlots>(env, self)->m_bCached != 0);
}
Atom iosProjectThumb_SpringPage_get(SpriteObject* self, MethodEnv* env) { return page(env, self); }
// Only the reference is exchanged: no load starts, and no page's LoadCount changes.
void iosProjectThumb_SpringPage_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    storeCoerced(self, &slots<iosProjectThumbInstanceSlots>(env, self)->m_oSpringPage, value);
}
int32_t iosProjectThumb_Index_get(SpriteObject* self, MethodEnv* env)
{
    return slots<iosProjectThumbInstanceSlots>(env, self)->m_nIndex;
}
void iosProjectThumb_Index_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    slots<iosProjectThumbInstanceSlots>(env, self)->m_nIndex = value;
}
Atom iosProjectThumb_LessonData_get(SpriteObject* self, MethodEnv* env) { return record(env, self); }

void iosProjectThumb_OnAddedToStage(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom springPage = page(env, self);
    // Without a page there is no count to check, so nothing is loaded and no frame listener is
    // added.
    if (isNothing(springPage))
        return;
    // A tile that may not load yet asks again on every frame. A cached tile that returns with its
    // picture also passes through here, but Load then finds it loaded and does nothing.
    if (mayLoad(env, springPage))
        iosProjectThumb_Load(self, env);
    else
        listen(env, self->toAtom(), "enterFrame", self, Member::iosProjectThumb_LoadOnFrame);
}

// Polls until the page has a free place or comes on screen, then removes itself and loads. Several
// tiles may wait this way; each one that starts raises LoadCount, so the next one to ask sees the
// new value.
void iosProjectThumb_LoadOnFrame(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom springPage = page(env, self);
    if (isNothing(springPage) || !mayLoad(env, springPage))
        return;
    unlisten(env, self->toAtom(), "enterFrame", self, Member::iosProjectThumb_LoadOnFrame);
    iosProjectThumb_Load(self, env);
}

// Loads without asking mayLoad, so LoadCount can go above two. The load is still counted like any
// other.
void iosProjectThumb_ForceLoad(SpriteObject* self, MethodEnv* env)
{
    iosProjectThumbInstanceSlots* f = slots<iosProjectThumbInstanceSlots>(env, self);
    if ((f->m_bLoaded != 0) || (f->m_bLoading != 0))
        return;
    // A tile waiting for its turn must stop polling, since its load starts now.
    unlisten(env, self->toAtom(), "enterFrame", self, Member::iosProjectThumb_LoadOnFrame);
    iosProjectThumb_Load(self, env);
}

void iosProjectThumb_OnRemovedFromStage(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // A cached tile keeps its picture here, because Unload returns at once for it.
    iosProjectThumb_Unload(self, env);
}

void iosProjectThumb_Load(SpriteObject* self, MethodEnv* env)
{
    iosProjectThumbInstanceSlots* f = slots<iosProjectThumbInstanceSlots>(env, self);
    Atom springPage = page(env, self);
    // A second start would raise the page's LoadCount twice for one load, so a tile that is
    // loading or loaded is left as it is.
    if ((f->m_bLoaded != 0) || (f->m_bLoading != 0) || isNothing(springPage))
        return;
    f->m_bLoading = true;
    changeLoadCount(env, springPage, 1);
    Atom lesson = record(env, self);
    std::u16string id = tapestry::kit::units(textOrNull(env, get(env, Member::iosLessonData_Id, lesson)));
    // A file named after the record's Id, with .jpg added, wins over the address built from the
    // record's Url and ThumbUrl, provided it exists.
    Atom file = callStatic(env, Member::qxIOSPathUtils_static_ResolveDocPath, textAtom(env, id + u".jpg"));
    Atom url;
    if (!isNothing(file) && mvmplus::atomToBoolean(get(env, api::Member::File_exists, file)))
        url = get(env, api::Member::File_url, file);
    else
        url = textAtom(env,
            tapestry::kit::units(textOrNull(env, get(env, Member::iosLessonData_Url, lesson)))
                + tapestry::kit::units(textOrNull(env, get(env, Member::iosLessonData_ThumbUrl, lesson))));
    // A course folder's picture that is a link out of the folder is not the course's: its tile shows
    // the missing picture.
    std::string folderUrl = tapestry::course::utf8Of(env, get(env, Member::iosLessonData_Url, lesson));
    if (tapestry::course::localFileLeavesFolder(folderUrl, tapestry::course::utf8Of(env, url))) {
        // The missing picture is already the choice here. With the mark set, an error on it ends
        // the load in OnImageLoadError instead of asking for the same picture again.
        f->m_bFailed = true;
        url = get(env, api::Member::File_url,
            call(env, api::Member::File_resolvePath, getStatic(env, api::Member::File_static_applicationDirectory),
                textAtom(env, "assets/missing.png")));
    }
    Atom loader = construct(env, api::Type::Loader);
    // The size limit has to be on the loader before the load begins.
    if (auto* native = objectOf<tapestry::LoaderObject>(loader))
        native->setBodyLimit(tapestry::course::courseFileLimits().picture);
    storeCoerced(self, &f->m_ldrImage, loader);
    Atom info = loaderInfo(env, loader);
    // The listeners go on before the load is started, so that no result can come in unheard.
    listen(env, info, "ioError", self, Member::iosProjectThumb_OnImageLoadError);
    listen(env, info, "complete", self, Member::iosProjectThumb_OnImageLoaded);
    // A picture address the player refuses outright (a protocol no load may use) fails as a load
    // that does not arrive: the tile shows the missing picture.
    std::u16string fault;
    if (!tapestry::course::attemptNoting(
            env, [&] { call(env, api::Member::Loader_load, loader, construct(env, api::Type::URLRequest, url)); },
            fault)) {
        screenTrace(env, u"The course picture could not be loaded: " + fault);
        // A refusal brings no event, hence the null. The handler changes to the missing picture
        // while the tile still counts as loading, so LoadCount stays raised until that second load
        // ends.
        if (!f->m_bFailed)
            iosProjectThumb_OnImageLoadError(self, nullptr, env);
    }
}

// Returns the tile to its state before loading, so that a later Load can start over. The shapes,
// title and badge objects are kept for reuse.
void iosProjectThumb_Unload(SpriteObject* self, MethodEnv* env)
{
    iosProjectThumbInstanceSlots* f = slots<iosProjectThumbInstanceSlots>(env, self);
    bool loading = (f->m_bLoading != 0);
    // Nothing is done for a cached tile, for one with neither a load nor a picture, or for one
    // without a page.
    if ((f->m_bCached != 0) || (!loading && !(f->m_bLoaded != 0)) || isNothing(page(env, self)))
        return;
    // A finished load has already lowered the count in OnImageLoaded, so only a running one does
    // it here. If LoadCount was 2 it drops to 1, and a tile waiting in LoadOnFrame can start on
    // its next frame.
    if (loading)
        changeLoadCount(env, page(env, self), -1);
    f->m_bLoading = false;
    f->m_bLoaded = false;
    unlisten(env, self->toAtom(), "enterFrame", self, Member::iosProjectThumb_LoadOnFrame);
    // This has to come before releasePicture, which empties the loader slot. A late result would
    // otherwise mark the tile loaded and lower the count a second time.
    stopLoaderListeners(env, self);
    unlisten(env, self->toAtom(), "enterFrame", self, Member::iosProjectThumb_UpdateBitmap);
    clearShapes(env, self);
    set(env, api::Member::DisplayObject_filters, A(f->m_shInnerShadow), newArray(env));
    Atom title = f->m_spTitle;
    // The title becomes a child only in Redraw, which may not have run if the tile was still
    // loading, and removeChild accepts only the tile's own children.
    if (!isNothing(title) && get(env, api::Member::DisplayObject_parent, title) == self->toAtom())
        call(env, api::Member::DisplayObjectContainer_removeChild, self->toAtom(), title);
    releasePicture(env, self);
    set(env, api::Member::DisplayObject_filters, self->toAtom(), newArray(env));
    set(env, api::Member::DisplayObject_cacheAsBitmap, self->toAtom(), mvmplus::falseAtom);
}

// Rebuilds the whole tile from the loaded picture. Adding a child that is already there moves it
// to the top, so the order of the addChild calls is the stacking order: picture, overlay,
// highlight, border, title and, if shown, the delete badge.
void iosProjectThumb_Redraw(SpriteObject* self, MethodEnv* env)
{
    iosProjectThumbInstanceSlots* f = slots<iosProjectThumbInstanceSlots>(env, self);
    Atom loader = A(f->m_ldrImage);
    if (isNothing(loader))
        return;
    // Only the picture depends on r, since it is made of pixels; the other layers are drawn as
    // vectors in tile units.
    double r = retina(env) ? 2 : 1;
    drawPicture(env, self, loader, r);

    Atom overlay = A(f->m_shOverlay);
    Atom g = graphicsOf(env, overlay);
    call(env, api::Member::Graphics_clear, g);
    callMethod(env, art(env), "StartFill",
        { g, num(env, 0), num(env, 0), num(env, kThumbWidth), num(env, kThumbHeight),
            twoStopFill(env, 0x000000, 0, 0x000000, 0.13) });
    roundRect(env, g, kThumbWidth, kThumbHeight);
    call(env, api::Member::Graphics_endFill, g);
    addChild(env, self->toAtom(), overlay);

    Atom highlight = A(f->m_shInnerShadow);
    g = graphicsOf(env, highlight);
    call(env, api::Member::Graphics_clear, g);
    // The red is never seen. The fill only gives the filter a shape to work on, and the filter
    // hides the shape itself.
    call(env, api::Member::Graphics_beginFill, g, num(env, 0xFF0000), num(env, 1));
    roundRect(env, g, kThumbWidth, kThumbHeight);
    call(env, api::Member::Graphics_endFill, g);
    // An inner white shadow at distance 1 and angle 90, with alpha 0.6, leaves a thin light line
    // along the top edge. The last argument hides the filled shape, so only that line remains over
    // the picture.
    Atom glow = construct(env, api::Type::DropShadowFilter, num(env, 1), num(env, 90), num(env, 0xFFFFFF),
        num(env, 0.6), num(env, 1), num(env, 2), num(env, 1), Ai(env, 1), mvmplus::trueAtom, mvmplus::falseAtom,
        mvmplus::trueAtom);
    Atom filters = newArray(env);
    append(env, filters, glow);
    set(env, api::Member::DisplayObject_filters, highlight, filters);
    addChild(env, self->toAtom(), highlight);

    Atom border = A(f->m_shBorder);
    g = graphicsOf(env, border);
    call(env, api::Member::Graphics_clear, g);
    // The line style comes first and the gradient is then set for it. No fill is begun, so the
    // rectangle is only an outline and the layers below show through.
    call(env, api::Member::Graphics_lineStyle, g, num(env, 1), num(env, 0), num(env, 1), mvmplus::trueAtom,
        textAtom(env, "normal"), mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, num(env, 3));
    callMethod(env, art(env), "SetGradientLineStyle",
        { g, num(env, 0), num(env, 0), num(env, kThumbWidth), num(env, kThumbHeight),
            twoStopFill(env, 0x1E1E1E, 1, 0x131313, 1) });
    roundRect(env, g, kThumbWidth, kThumbHeight);
    addChild(env, self->toAtom(), border);

    addChild(env, self->toAtom(), f->m_spTitle);
    Atom badge = f->m_spDeleteIcon;
    // The badge is raised again only if it is already showing. A redraw in delete mode therefore
    // does not bury it, and a redraw outside delete mode does not bring it up.
    if (!isNothing(badge) && get(env, api::Member::DisplayObject_parent, badge) == self->toAtom())
        addChild(env, self->toAtom(), badge);
    set(env, api::Member::DisplayObject_cacheAsBitmap, self->toAtom(), mvmplus::trueAtom);
}

// Handles up to two failures in a row: the first switches to the missing picture, the second gives
// up and finishes the load through OnImageLoaded.
void iosProjectThumb_OnImageLoadError(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    iosProjectThumbInstanceSlots* f = slots<iosProjectThumbInstanceSlots>(env, self);
    if (f->m_bFailed) {
        iosProjectThumb_OnImageLoaded(self, event, env);
        return;
    }
    // Set before the second load starts, so that a failure of the missing picture takes the branch
    // above and cannot loop.
    f->m_bFailed = true;
    Atom missing = call(env, api::Member::File_resolvePath,
        getStatic(env, api::Member::File_static_applicationDirectory), textAtom(env, "assets/missing.png"));
    // The fallback goes through a loader of its own: a loader that reports a failure ends its load
    // after its listeners ran, which would cut off a load started again from inside them.
    stopLoaderListeners(env, self);
    Atom loader = construct(env, api::Type::Loader);
    storeCoerced(self, &f->m_ldrImage, loader);
    Atom info = loaderInfo(env, loader);
    listen(env, info, "ioError", self, Member::iosProjectThumb_OnImageLoadError);
    listen(env, info, "complete", self, Member::iosProjectThumb_OnImageLoaded);
    call(env, api::Member::Loader_load, loader,
        construct(env, api::Type::URLRequest, get(env, api::Member::File_url, missing)));
}

// Ends a load, whether the picture arrived or the last attempt failed; the class of the event
// tells the two apart. The page gets its place back in both cases.
void iosProjectThumb_OnImageLoaded(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    iosProjectThumbInstanceSlots* f = slots<iosProjectThumbInstanceSlots>(env, self);
    f->m_bLoading = false;
    f->m_bLoaded = true;
    changeLoadCount(env, page(env, self), -1);
    // The load is over, so the loader's events are no longer wanted. The loader itself stays in
    // the slot for Redraw and the record.
    stopLoaderListeners(env, self);
    Atom eventAtom = event ? event->toAtom() : mvmplus::nullObjectAtom;
    Atom ioErrorClass = tapestry::kit::definition(env, "lumen.events", "IOErrorEvent");
    if (!isNothing(eventAtom) && tapestry::kit::objectOf<mvmplus::ClassClosure>(ioErrorClass)->isInstance(eventAtom)) {
        screenTrace(env,
            u"ERROR: Could not load thumbnail: "
                + tapestry::kit::units(textOrNull(env, get(env, Member::iosLessonData_ThumbUrl, record(env, self)))));
        // The tile is still drawn after a failure, with its frame and title around a black area.
        // The record is given no loader in this case.
        iosProjectThumb_Redraw(self, env);
        return;
    }
    Atom loader = A(f->m_ldrImage);
    Atom content = get(env, api::Member::Loader_content, loader);
    Atom bitmapClass = tapestry::kit::definition(env, "lumen.display", "Bitmap");
    if (!isNothing(content) && tapestry::kit::objectOf<mvmplus::ClassClosure>(bitmapClass)->isInstance(content))
        set(env, api::Member::Bitmap_smoothing, content, mvmplus::trueAtom);
    Atom lesson = record(env, self);
    // The record receives the loader itself, not a copy of the picture. That is why releasePicture
    // clears this reference before it disposes the bitmap.
    if (!isNothing(lesson))
        set(env, Member::iosLessonData_ImageLoader, lesson, loader);
    // A picture can be reported complete before it has a size. Drawing it then would leave the
    // area black, so UpdateBitmap waits for the size frame by frame.
    if (toNumber(get(env, api::Member::DisplayObject_width, loader)) > 0
        && toNumber(get(env, api::Member::DisplayObject_height, loader)) > 0)
        iosProjectThumb_Redraw(self, env);
    else
        listen(env, self->toAtom(), "enterFrame", self, Member::iosProjectThumb_UpdateBitmap);
}

// Checks on each frame until the loader has a width and a height, then stops listening and draws
// once. Unload and Destroy end the wait too.
void iosProjectThumb_UpdateBitmap(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = A(slots<iosProjectThumbInstanceSlots>(env, self)->m_ldrImage);
    if (isNothing(loader)
        || !(toNumber(get(env, api::Member::DisplayObject_width, loader)) > 0
            && toNumber(get(env, api::Member::DisplayObject_height, loader)) > 0))
        return;
    unlisten(env, self->toAtom(), "enterFrame", self, Member::iosProjectThumb_UpdateBitmap);
    iosProjectThumb_Redraw(self, env);
}

void iosProjectThumb_EnterDeleteMode(SpriteObject* self, MethodEnv* env)
{
    Atom badge = slots<iosProjectThumbInstanceSlots>(env, self)->m_spDeleteIcon;
    // The badge goes on top of whatever the tile shows now; Redraw keeps it there if the picture
    // arrives later.
    if (!isNothing(badge))
        addChild(env, self->toAtom(), badge);
}

void iosProjectThumb_ExitDeleteMode(SpriteObject* self, MethodEnv* env)
{
    Atom badge = slots<iosProjectThumbInstanceSlots>(env, self)->m_spDeleteIcon;
    // The parent check makes it harmless to leave delete mode twice, or without having entered it.
    if (!isNothing(badge) && get(env, api::Member::DisplayObject_parent, badge) == self->toAtom())
        call(env, api::Member::DisplayObjectContainer_removeChild, self->toAtom(), badge);
}

bool iosProjectThumb_DeleteClicked(SpriteObject* self, int32_t x, int32_t y, MethodEnv* env)
{
    Atom badge = slots<iosProjectThumbInstanceSlots>(env, self)->m_spDeleteIcon;
    if (isNothing(badge))
        return false;
    // The last argument asks for a test against the badge's actual shape rather than its bounding
    // box. The point is in stage coordinates.
    return mvmplus::atomToBoolean(
        call(env, api::Member::DisplayObject_hitTestPoint, badge, Ai(env, x), Ai(env, y), mvmplus::trueAtom));
}

// Ends the tile for good. Unlike Unload it pays no heed to the cache marks, and it also gives up
// the shapes, the title and the badge.
void iosProjectThumb_Destroy(SpriteObject* self, MethodEnv* env)
{
    iosProjectThumbInstanceSlots* f = slots<iosProjectThumbInstanceSlots>(env, self);
    // A second call returns here, so the page's count is not lowered twice and the parts are not
    // destroyed again.
    if (f->m_bDestroyed)
        return;
    f->m_bDestroyed = true;
    // This has to be read before m_bLoading is reset below, or a running load would never be taken
    // off the page's count.
    if (f->m_bLoading)
        changeLoadCount(env, page(env, self), -1);
    Atom me = self->toAtom();
    unlisten(env, me, "enterFrame", self, Member::iosProjectThumb_LoadOnFrame);
    unlisten(env, me, "enterFrame", self, Member::iosProjectThumb_UpdateBitmap);
    unlisten(env, me, "addedToStage", self, Member::iosProjectThumb_OnAddedToStage);
    // With this listener gone, taking the destroyed tile off the stage later no longer calls
    // Unload.
    unlisten(env, me, "removedFromStage", self, Member::iosProjectThumb_OnRemovedFromStage);
    stopLoaderListeners(env, self);
    removeAllChildren(env, me);
    f->m_bLoading = false;
    f->m_bLoaded = false;
    // clearShapes finds the shapes through their slots, so it has to run before these are set to
    // null.
    clearShapes(env, self);
    storeCoerced(self, &f->m_shOverlay, mvmplus::nullObjectAtom);
    storeCoerced(self, &f->m_shBorder, mvmplus::nullObjectAtom);
    storeCoerced(self, &f->m_shImage, mvmplus::nullObjectAtom);
    storeCoerced(self, &f->m_shInnerShadow, mvmplus::nullObjectAtom);
    Atom title = f->m_spTitle;
    if (!isNothing(title)) {
        removeFromParent(env, title);
        tapestry::kit::callAbove(env, title, "Destroy");
        storeCoerced(self, &f->m_spTitle, mvmplus::nullObjectAtom);
    }
    // Runs after stopLoaderListeners, which still needed the loader slot that is emptied here.
    releasePicture(env, self);
    Atom badge = f->m_spDeleteIcon;
    if (!isNothing(badge)) {
        removeFromParent(env, badge);
        tapestry::kit::callAbove(env, badge, "Destroy");
        storeCoerced(self, &f->m_spDeleteIcon, mvmplus::nullObjectAtom);
    }
}

} // namespace mvmplus::courseplayer::compiled
