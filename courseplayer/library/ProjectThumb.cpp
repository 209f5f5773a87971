// iosProjectThumb: one course tile of the library pages. Its picture loads when the tile is needed
// (at most two at a time on a page that is not on screen), falls back to the application's own
// "assets/missing.png", is handed to the course record for the details card, and is let go when the
// tile leaves the stage unless a library view keeps the tile (its cache marks).

#include "courseplayer/library/ScreenSupport.h"
#include "generated/courseplayer/library/iosProjectThumb.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

#include <algorithm>
#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::libscreen;
using tapestry::SpriteObject;

constexpr double kThumbWidth = 201;
constexpr double kThumbHeight = 151;
constexpr double kMarginTextTop = 6;
constexpr double kMarginTextLeft = 3;
constexpr int32_t kDeleteIconSize = 25;
constexpr int32_t kCornerWidth = 8;
constexpr int32_t kLoadQueueMax = 2;

Atom page(MethodEnv* env, SpriteObject* self) { return atomOf(env, self, "m_oSpringPage"); }
Atom record(MethodEnv* env, SpriteObject* self) { return atomOf(env, self, "m_oLessonData"); }
Atom loaderInfo(MethodEnv* env, Atom loader)
{
    return isNothing(loader) ? mvmplus::nullObjectAtom : getProperty(env, loader, "contentLoaderInfo");
}

void changeLoadCount(MethodEnv* env, Atom springPage, int32_t delta)
{
    if (isNothing(springPage))
        return;
    setProperty(env, springPage, "LoadCount", Ai(env, toInt(numberAt(env, springPage, "LoadCount")) + delta));
}

// A page's load may start: fewer than two of its tiles are loading, or it is the page on screen.
bool mayLoad(MethodEnv* env, Atom springPage)
{
    return numberAt(env, springPage, "LoadCount") < kLoadQueueMax || numberAt(env, springPage, "PageIndex") == 0;
}

void stopLoaderListeners(MethodEnv* env, SpriteObject* self)
{
    Atom info = loaderInfo(env, atomOf(env, self, "m_ldrImage"));
    unlisten(env, info, "ioError", self, "OnImageLoadError");
    unlisten(env, info, "complete", self, "OnImageLoaded");
}

// The loaded bitmap's memory goes, and the record no longer shows the picture.
void releasePicture(MethodEnv* env, SpriteObject* self)
{
    Atom lesson = record(env, self);
    if (!isNothing(lesson))
        setProperty(env, lesson, "ImageLoader", mvmplus::nullObjectAtom);
    Atom loader = atomOf(env, self, "m_ldrImage");
    if (!isNothing(loader)) {
        Atom content = getProperty(env, loader, "content");
        Atom bitmapClass = tapestry::triggers::definition(env, "lumen.display", "Bitmap");
        if (!isNothing(content)
            && tapestry::triggers::objectOf<mvmplus::ClassClosure>(bitmapClass)->isInstance(content))
            callMethod(env, getProperty(env, content, "bitmapData"), "dispose");
    }
    setAtom(env, self, "m_ldrImage", mvmplus::nullObjectAtom);
}

void clearShapes(MethodEnv* env, SpriteObject* self)
{
    for (const char* name : { "m_shOverlay", "m_shBorder", "m_shImage", "m_shInnerShadow" }) {
        Atom shape = atomOf(env, self, name);
        if (!isNothing(shape))
            callMethod(env, graphicsOf(env, shape), "clear");
    }
}

void roundRect(MethodEnv* env, Atom graphics, double w, double h)
{
    callMethod(
        env, graphics, "drawRoundRect", { num(env, 0), num(env, 0), num(env, w), num(env, h), Ai(env, kCornerWidth) });
}

Atom twoStopFill(MethodEnv* env, uint32_t c0, double a0, uint32_t c1, double a1)
{
    return make(env, tapestry::course::LibraryRole::FrameFill,
        { num(env, c0), num(env, a0), Ai(env, 0), num(env, c1), num(env, a1), Ai(env, 255) });
}

Atom art(MethodEnv* env) { return roleClass(env, tapestry::course::LibraryRole::FrameArt); }

void drawPicture(MethodEnv* env, SpriteObject* self, Atom loader, double r)
{
    double w = numberAt(env, loader, "width");
    double h = numberAt(env, loader, "height");
    double s = std::max(
        kThumbWidth / w * numberAt(env, loader, "scaleX"), kThumbHeight / h * numberAt(env, loader, "scaleY"));
    double m = r * s;
    double tx = -std::trunc((m * w - r * kThumbWidth) * 0.5);
    double ty = -std::trunc((m * h - r * kThumbHeight) * 0.5);
    Atom bitmap = make(env, "lumen.display", "BitmapData",
        { Ai(env, toInt(r * kThumbWidth)), Ai(env, toInt(r * kThumbHeight)), mvmplus::falseAtom, num(env, 0) });
    if (std::isfinite(m) && std::isfinite(tx) && std::isfinite(ty)) {
        Atom matrix = make(env, "lumen.geom", "Matrix");
        callMethod(env, matrix, "scale", { num(env, m), num(env, m) });
        callMethod(env, matrix, "translate", { num(env, tx), num(env, ty) });
        callMethod(env, bitmap, "draw",
            { loader, matrix, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, mvmplus::nullObjectAtom,
                mvmplus::trueAtom });
    }
    Atom image = atomOf(env, self, "m_shImage");
    Atom g = graphicsOf(env, image);
    callMethod(env, g, "clear");
    callMethod(env, g, "beginBitmapFill", { bitmap, mvmplus::nullObjectAtom, mvmplus::falseAtom, mvmplus::trueAtom });
    roundRect(env, g, r * kThumbWidth, r * kThumbHeight);
    callMethod(env, g, "endFill");
    setNumberAt(env, image, "scaleX", 1 / r);
    setNumberAt(env, image, "scaleY", 1 / r);
    addChild(env, self->toAtom(), image);
}

} // namespace

void iosProjectThumb_classInit(ClassClosure* self, MethodEnv* env)
{
    using tapestry::triggers::initConstant;
    initConstant(env, self, "THUMB_WIDTH", num(env, kThumbWidth));
    initConstant(env, self, "THUMB_HEIGHT", num(env, kThumbHeight));
    initConstant(env, self, "MARGIN_TEXT_TOP", num(env, kMarginTextTop));
    initConstant(env, self, "MARGIN_TEXT_LEFT", num(env, kMarginTextLeft));
}

void iosProjectThumb_constructor(SpriteObject* self, Atom lessonData, Atom springPage, MethodEnv* env)
{
    tapestry::triggers::constructBase(env, self, {});
    setAtom(env, self, "m_arrCacheIds", newArray(env));
    setAtom(env, self, "m_oLessonData", lessonData);
    setAtom(env, self, "m_oSpringPage", springPage);
    for (const char* name : { "m_shBorder", "m_shInnerShadow", "m_shOverlay", "m_shImage" })
        setAtom(env, self, name, newShape(env));

    Atom title = make(env, tapestry::course::LibraryRole::FrameText);
    setAtom(env, self, "m_spTitle", title);
    setProperty(env, title, "Text", isNothing(lessonData) ? textAtom(env, "") : getProperty(env, lessonData, "Title"));
    setNumberAt(env, title, "width", kThumbWidth - 2 * kMarginTextLeft);
    setNumberAt(env, title, "height", 35);
    setProperty(env, title, "Truncate", mvmplus::trueAtom);
    setProperty(env, title, "Wrap", mvmplus::trueAtom);
    setProperty(env, title, "TextFill", solidFill(env, 0xACACAC));
    setProperty(env, title, "ShadowFill", solidFill(env, 0x000000));
    setProperty(env, title, "Size", Ai(env, 12));
    setNumberAt(env, title, "x", kMarginTextLeft);
    setNumberAt(env, title, "y", kThumbHeight + kMarginTextTop);

    Atom badge
        = make(env, tapestry::course::LibraryRole::FrameImage, { textAtom(env, "delete.png"), mvmplus::falseAtom });
    setAtom(env, self, "m_spDeleteIcon", badge);
    callMethod(env, badge, "LoadImage");
    setNumberAt(env, badge, "x", -(kDeleteIconSize / 2));
    setNumberAt(env, badge, "y", -(kDeleteIconSize / 2));

    listen(env, self->toAtom(), "addedToStage", self, "OnAddedToStage");
    listen(env, self->toAtom(), "removedFromStage", self, "OnRemovedFromStage");
}

void iosProjectThumb_CacheThumbnail(SpriteObject* self, String* key, MethodEnv* env)
{
    Atom lesson = record(env, self);
    if (!isNothing(lesson))
        setProperty(env, lesson, "ThumbnailCache", self->toAtom());
    Atom keys = atomOf(env, self, "m_arrCacheIds");
    if (indexIn(env, keys, A(key)) < 0)
        append(env, keys, A(key));
    setFlag(env, self, "m_bCached", true);
}

void iosProjectThumb_DeleteThumbnailCache(SpriteObject* self, String* key, MethodEnv* env)
{
    Atom keys = atomOf(env, self, "m_arrCacheIds");
    int32_t at = indexIn(env, keys, A(key));
    if (at >= 0)
        cut(env, keys, static_cast<uint32_t>(at));
    if (lengthOf(env, keys) > 0)
        return;
    Atom lesson = record(env, self);
    if (!isNothing(lesson))
        setProperty(env, lesson, "ThumbnailCache", mvmplus::nullObjectAtom);
    setFlag(env, self, "m_bCached", false);
}

void iosProjectThumb_ClearCache(SpriteObject* self, MethodEnv* env)
{
    setAtom(env, self, "m_arrCacheIds", newArray(env));
    setFlag(env, self, "m_bCached", false);
}

bool iosProjectThumb_Cached_get(SpriteObject* self, MethodEnv* env) { return flagOf(env, self, "m_bCached"); }
Atom iosProjectThumb_SpringPage_get(SpriteObject* self, MethodEnv* env) { return page(env, self); }
void iosProjectThumb_SpringPage_set(SpriteObject* self, Atom value, MethodEnv* env)
{
    setAtom(env, self, "m_oSpringPage", value);
}
int32_t iosProjectThumb_Index_get(SpriteObject* self, MethodEnv* env) { return intOf(env, self, "m_nIndex"); }
void iosProjectThumb_Index_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    setInt(env, self, "m_nIndex", value);
}
Atom iosProjectThumb_LessonData_get(SpriteObject* self, MethodEnv* env) { return record(env, self); }

void iosProjectThumb_OnAddedToStage(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom springPage = page(env, self);
    if (isNothing(springPage))
        return;
    if (mayLoad(env, springPage))
        iosProjectThumb_Load(self, env);
    else
        listen(env, self->toAtom(), "enterFrame", self, "LoadOnFrame");
}

void iosProjectThumb_LoadOnFrame(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom springPage = page(env, self);
    if (isNothing(springPage) || !mayLoad(env, springPage))
        return;
    unlisten(env, self->toAtom(), "enterFrame", self, "LoadOnFrame");
    iosProjectThumb_Load(self, env);
}

void iosProjectThumb_ForceLoad(SpriteObject* self, MethodEnv* env)
{
    if (flagOf(env, self, "m_bLoaded") || flagOf(env, self, "m_bLoading"))
        return;
    unlisten(env, self->toAtom(), "enterFrame", self, "LoadOnFrame");
    iosProjectThumb_Load(self, env);
}

void iosProjectThumb_OnRemovedFromStage(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    iosProjectThumb_Unload(self, env);
}

void iosProjectThumb_Load(SpriteObject* self, MethodEnv* env)
{
    Atom springPage = page(env, self);
    if (flagOf(env, self, "m_bLoaded") || flagOf(env, self, "m_bLoading") || isNothing(springPage))
        return;
    setFlag(env, self, "m_bLoading", true);
    changeLoadCount(env, springPage, 1);
    Atom lesson = record(env, self);
    std::u16string id = tapestry::triggers::textField(env, lesson, "Id");
    Atom paths = tapestry::triggers::definition(env, "com.brightlane.qx.v3_0.loaders.ios", "qxIOSPathUtils");
    Atom file = callMethod(env, paths, "ResolveDocPath", { textAtom(env, id + u".jpg") });
    Atom url;
    if (!isNothing(file) && tapestry::triggers::flag(env, file, "exists"))
        url = getProperty(env, file, "url");
    else
        url = textAtom(env,
            tapestry::triggers::textField(env, lesson, "Url") + tapestry::triggers::textField(env, lesson, "ThumbUrl"));
    Atom loader = make(env, "lumen.display", "Loader");
    setAtom(env, self, "m_ldrImage", loader);
    Atom info = loaderInfo(env, loader);
    listen(env, info, "ioError", self, "OnImageLoadError");
    listen(env, info, "complete", self, "OnImageLoaded");
    callMethod(env, loader, "load", { make(env, "lumen.net", "URLRequest", { url }) });
}

void iosProjectThumb_Unload(SpriteObject* self, MethodEnv* env)
{
    bool loading = flagOf(env, self, "m_bLoading");
    if (flagOf(env, self, "m_bCached") || (!loading && !flagOf(env, self, "m_bLoaded")) || isNothing(page(env, self)))
        return;
    if (loading)
        changeLoadCount(env, page(env, self), -1);
    setFlag(env, self, "m_bLoading", false);
    setFlag(env, self, "m_bLoaded", false);
    unlisten(env, self->toAtom(), "enterFrame", self, "LoadOnFrame");
    stopLoaderListeners(env, self);
    unlisten(env, self->toAtom(), "enterFrame", self, "UpdateBitmap");
    clearShapes(env, self);
    setProperty(env, atomOf(env, self, "m_shInnerShadow"), "filters", newArray(env));
    Atom title = atomOf(env, self, "m_spTitle");
    if (!isNothing(title) && getProperty(env, title, "parent") == self->toAtom())
        callMethod(env, self->toAtom(), "removeChild", { title });
    releasePicture(env, self);
    setProperty(env, self->toAtom(), "filters", newArray(env));
    setProperty(env, self->toAtom(), "cacheAsBitmap", mvmplus::falseAtom);
}

void iosProjectThumb_Redraw(SpriteObject* self, MethodEnv* env)
{
    Atom loader = atomOf(env, self, "m_ldrImage");
    if (isNothing(loader))
        return;
    double r = retina(env) ? 2 : 1;
    drawPicture(env, self, loader, r);

    Atom overlay = atomOf(env, self, "m_shOverlay");
    Atom g = graphicsOf(env, overlay);
    callMethod(env, g, "clear");
    callMethod(env, art(env), "StartFill",
        { g, num(env, 0), num(env, 0), num(env, kThumbWidth), num(env, kThumbHeight),
            twoStopFill(env, 0x000000, 0, 0x000000, 0.13) });
    roundRect(env, g, kThumbWidth, kThumbHeight);
    callMethod(env, g, "endFill");
    addChild(env, self->toAtom(), overlay);

    Atom highlight = atomOf(env, self, "m_shInnerShadow");
    g = graphicsOf(env, highlight);
    callMethod(env, g, "clear");
    callMethod(env, g, "beginFill", { num(env, 0xFF0000), num(env, 1) });
    roundRect(env, g, kThumbWidth, kThumbHeight);
    callMethod(env, g, "endFill");
    Atom glow = make(env, "lumen.filters", "DropShadowFilter",
        { num(env, 1), num(env, 90), num(env, 0xFFFFFF), num(env, 0.6), num(env, 1), num(env, 2), num(env, 1),
            Ai(env, 1), mvmplus::trueAtom, mvmplus::falseAtom, mvmplus::trueAtom });
    Atom filters = newArray(env);
    append(env, filters, glow);
    setProperty(env, highlight, "filters", filters);
    addChild(env, self->toAtom(), highlight);

    Atom border = atomOf(env, self, "m_shBorder");
    g = graphicsOf(env, border);
    callMethod(env, g, "clear");
    callMethod(env, g, "lineStyle",
        { num(env, 1), num(env, 0), num(env, 1), mvmplus::trueAtom, textAtom(env, "normal"), mvmplus::nullObjectAtom,
            mvmplus::nullObjectAtom, num(env, 3) });
    callMethod(env, art(env), "SetGradientLineStyle",
        { g, num(env, 0), num(env, 0), num(env, kThumbWidth), num(env, kThumbHeight),
            twoStopFill(env, 0x1E1E1E, 1, 0x131313, 1) });
    roundRect(env, g, kThumbWidth, kThumbHeight);
    addChild(env, self->toAtom(), border);

    addChild(env, self->toAtom(), atomOf(env, self, "m_spTitle"));
    Atom badge = atomOf(env, self, "m_spDeleteIcon");
    if (!isNothing(badge) && getProperty(env, badge, "parent") == self->toAtom())
        addChild(env, self->toAtom(), badge);
    setProperty(env, self->toAtom(), "cacheAsBitmap", mvmplus::trueAtom);
}

void iosProjectThumb_OnImageLoadError(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (flagOf(env, self, "m_bFailed")) {
        iosProjectThumb_OnImageLoaded(self, event, env);
        return;
    }
    setFlag(env, self, "m_bFailed", true);
    Atom fileClass = tapestry::triggers::definition(env, "lumen.filesystem", "File");
    Atom missing = callMethod(env, getProperty(env, fileClass, "applicationDirectory"), "resolvePath",
        { textAtom(env, "assets/missing.png") });
    // The fallback goes through a loader of its own: a loader that reports a failure ends its load
    // after its listeners ran, which would cut off a load started again from inside them.
    stopLoaderListeners(env, self);
    Atom loader = make(env, "lumen.display", "Loader");
    setAtom(env, self, "m_ldrImage", loader);
    Atom info = loaderInfo(env, loader);
    listen(env, info, "ioError", self, "OnImageLoadError");
    listen(env, info, "complete", self, "OnImageLoaded");
    callMethod(env, loader, "load", { make(env, "lumen.net", "URLRequest", { getProperty(env, missing, "url") }) });
}

void iosProjectThumb_OnImageLoaded(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    setFlag(env, self, "m_bLoading", false);
    setFlag(env, self, "m_bLoaded", true);
    changeLoadCount(env, page(env, self), -1);
    stopLoaderListeners(env, self);
    Atom eventAtom = event ? event->toAtom() : mvmplus::nullObjectAtom;
    Atom ioErrorClass = tapestry::triggers::definition(env, "lumen.events", "IOErrorEvent");
    if (!isNothing(eventAtom)
        && tapestry::triggers::objectOf<mvmplus::ClassClosure>(ioErrorClass)->isInstance(eventAtom)) {
        screenTrace(env,
            u"ERROR: Could not load thumbnail: " + tapestry::triggers::textField(env, record(env, self), "ThumbUrl"));
        iosProjectThumb_Redraw(self, env);
        return;
    }
    Atom loader = atomOf(env, self, "m_ldrImage");
    Atom content = getProperty(env, loader, "content");
    Atom bitmapClass = tapestry::triggers::definition(env, "lumen.display", "Bitmap");
    if (!isNothing(content) && tapestry::triggers::objectOf<mvmplus::ClassClosure>(bitmapClass)->isInstance(content))
        setProperty(env, content, "smoothing", mvmplus::trueAtom);
    Atom lesson = record(env, self);
    if (!isNothing(lesson))
        setProperty(env, lesson, "ImageLoader", loader);
    if (numberAt(env, loader, "width") > 0 && numberAt(env, loader, "height") > 0)
        iosProjectThumb_Redraw(self, env);
    else
        listen(env, self->toAtom(), "enterFrame", self, "UpdateBitmap");
}

void iosProjectThumb_UpdateBitmap(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom loader = atomOf(env, self, "m_ldrImage");
    if (isNothing(loader) || !(numberAt(env, loader, "width") > 0 && numberAt(env, loader, "height") > 0))
        return;
    unlisten(env, self->toAtom(), "enterFrame", self, "UpdateBitmap");
    iosProjectThumb_Redraw(self, env);
}

void iosProjectThumb_EnterDeleteMode(SpriteObject* self, MethodEnv* env)
{
    Atom badge = atomOf(env, self, "m_spDeleteIcon");
    if (!isNothing(badge))
        addChild(env, self->toAtom(), badge);
}

void iosProjectThumb_ExitDeleteMode(SpriteObject* self, MethodEnv* env)
{
    Atom badge = atomOf(env, self, "m_spDeleteIcon");
    if (!isNothing(badge) && getProperty(env, badge, "parent") == self->toAtom())
        callMethod(env, self->toAtom(), "removeChild", { badge });
}

bool iosProjectThumb_DeleteClicked(SpriteObject* self, int32_t x, int32_t y, MethodEnv* env)
{
    Atom badge = atomOf(env, self, "m_spDeleteIcon");
    if (isNothing(badge))
        return false;
    return mvmplus::atomToBoolean(
        callMethod(env, badge, "hitTestPoint", { Ai(env, x), Ai(env, y), mvmplus::trueAtom }));
}

void iosProjectThumb_Destroy(SpriteObject* self, MethodEnv* env)
{
    if (flagOf(env, self, "m_bDestroyed"))
        return;
    setFlag(env, self, "m_bDestroyed", true);
    if (flagOf(env, self, "m_bLoading"))
        changeLoadCount(env, page(env, self), -1);
    Atom me = self->toAtom();
    unlisten(env, me, "enterFrame", self, "LoadOnFrame");
    unlisten(env, me, "enterFrame", self, "UpdateBitmap");
    unlisten(env, me, "addedToStage", self, "OnAddedToStage");
    unlisten(env, me, "removedFromStage", self, "OnRemovedFromStage");
    stopLoaderListeners(env, self);
    removeAllChildren(env, me);
    setFlag(env, self, "m_bLoading", false);
    setFlag(env, self, "m_bLoaded", false);
    clearShapes(env, self);
    for (const char* name : { "m_shOverlay", "m_shBorder", "m_shImage", "m_shInnerShadow" })
        setAtom(env, self, name, mvmplus::nullObjectAtom);
    Atom title = atomOf(env, self, "m_spTitle");
    if (!isNothing(title)) {
        removeFromParent(env, title);
        callMethod(env, title, "Destroy");
        setAtom(env, self, "m_spTitle", mvmplus::nullObjectAtom);
    }
    releasePicture(env, self);
    Atom badge = atomOf(env, self, "m_spDeleteIcon");
    if (!isNothing(badge)) {
        removeFromParent(env, badge);
        callMethod(env, badge, "Destroy");
        setAtom(env, self, "m_spDeleteIcon", mvmplus::nullObjectAtom);
    }
}

} // namespace mvmplus::courseplayer::compiled
