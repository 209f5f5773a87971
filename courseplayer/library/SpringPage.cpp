// iosSpringPage: one page of the library board: up to twelve tiles on a grid of 3 rows of 4. The
// tiles of the page on screen and of its two neighbours load their pictures at once; farther pages
// load when they reach the stage.

#include "courseplayer/library/ScreenSupport.h"
#include "generated/courseplayer/library/iosSpringPage.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::libscreen;
using tapestry::SpriteObject;

constexpr int32_t kPageWidth = 1024;
constexpr int32_t kPageHeight = 723;
constexpr int32_t kMarginTop = 40;
constexpr int32_t kRows = 3;
constexpr int32_t kCols = 4;
constexpr int32_t kMarginBottom = 90;
constexpr int32_t kMarginLeft = 48;
constexpr int32_t kMarginRight = 48;
constexpr double kThumbWidth = 201;
constexpr double kThumbHeight = 151;

Atom thumbs(MethodEnv* env, SpriteObject* self) { return atomOf(env, self, "m_vectThumbs"); }

} // namespace

void iosSpringPage_classInit(ClassClosure* self, MethodEnv* env)
{
    using tapestry::triggers::initConstant;
    initConstant(env, self, "PAGE_WIDTH", Ai(env, kPageWidth));
    initConstant(env, self, "PAGE_HEIGHT", Ai(env, kPageHeight));
    initConstant(env, self, "MARGIN_TOP", Ai(env, kMarginTop));
}

void iosSpringPage_constructor(SpriteObject* self, String* filterType, MethodEnv* env)
{
    setFlag(env, self, "m_bLayoutDirty", true);
    tapestry::triggers::constructBase(env, self, {});
    setAtom(env, self, "m_strFilterType", filterType ? A(filterType) : textAtom(env, "none"));
    setAtom(env, self, "m_vectThumbs", newArray(env));
    setInt(
        env, self, "m_nSpaceX", toInt((kPageWidth - (kMarginLeft + kMarginRight) - kCols * kThumbWidth) / (kCols - 1)));
    setInt(env, self, "m_nSpaceY",
        toInt((kPageHeight - (kMarginTop + kMarginBottom) - kRows * kThumbHeight) / (kRows - 1)));
}

int32_t iosSpringPage_LoadCount_get(SpriteObject* self, MethodEnv* env) { return intOf(env, self, "m_nLoadCount"); }
void iosSpringPage_LoadCount_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    setInt(env, self, "m_nLoadCount", value);
}
int32_t iosSpringPage_PageIndex_get(SpriteObject* self, MethodEnv* env) { return intOf(env, self, "m_nPageIndex"); }
void iosSpringPage_PageIndex_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    setInt(env, self, "m_nPageIndex", value);
}

void iosSpringPage_AddItem(SpriteObject* self, Atom lessonData, MethodEnv* env)
{
    Atom cached = getProperty(env, lessonData, "ThumbnailCache");
    Atom thumb;
    if (!isNothing(cached)) {
        thumb = cached;
        callMethod(env, thumb, "DeleteThumbnailCache", { atomOf(env, self, "m_strFilterType") });
    } else {
        thumb = make(env, "com.brightlane.ios.v2_0.explorer.v2_0", "iosProjectThumb", { lessonData, self->toAtom() });
    }
    setProperty(env, thumb, "Index", Ai(env, static_cast<int32_t>(lengthOf(env, thumbs(env, self)))));
    append(env, thumbs(env, self), thumb);
    setFlag(env, self, "m_bLayoutDirty", true);
}

int32_t iosSpringPage_MaxItemCount_get(SpriteObject*, MethodEnv*) { return kRows * kCols; }
int32_t iosSpringPage_ItemCount_get(SpriteObject* self, MethodEnv* env)
{
    return static_cast<int32_t>(lengthOf(env, thumbs(env, self)));
}

void iosSpringPage_LayoutThumbs(SpriteObject* self, MethodEnv* env)
{
    Atom list = thumbs(env, self);
    uint32_t n = lengthOf(env, list);
    if (flagOf(env, self, "m_bLayoutDirty")) {
        int32_t x = kMarginLeft;
        int32_t y = kMarginTop;
        int32_t stepX = toInt(kThumbWidth + intOf(env, self, "m_nSpaceX"));
        int32_t stepY = toInt(kThumbHeight + intOf(env, self, "m_nSpaceY"));
        for (uint32_t i = 0; i < n; ++i) {
            Atom thumb = itemAt(env, list, i);
            setNumberAt(env, thumb, "x", x);
            setNumberAt(env, thumb, "y", y);
            addChild(env, self->toAtom(), thumb);
            x += stepX;
            if ((i + 1) % kCols == 0) {
                x = kMarginLeft;
                y += stepY;
            }
        }
    }
    int32_t index = intOf(env, self, "m_nPageIndex");
    if (index >= -1 && index <= 1)
        for (uint32_t i = 0; i < lengthOf(env, list); ++i)
            callMethod(env, itemAt(env, list, i), "ForceLoad");
}

Atom iosSpringPage_GetItemUnderPoint(SpriteObject* self, int32_t x, int32_t y, MethodEnv* env)
{
    Atom list = thumbs(env, self);
    for (uint32_t i = 0; i < lengthOf(env, list); ++i) {
        Atom thumb = itemAt(env, list, i);
        if (mvmplus::atomToBoolean(
                callMethod(env, thumb, "hitTestPoint", { Ai(env, x), Ai(env, y), mvmplus::trueAtom })))
            return thumb;
    }
    return mvmplus::nullObjectAtom;
}

void iosSpringPage_EnterDeleteMode(SpriteObject* self, MethodEnv* env)
{
    Atom list = thumbs(env, self);
    for (uint32_t i = 0; i < lengthOf(env, list); ++i)
        callMethod(env, itemAt(env, list, i), "EnterDeleteMode");
}

void iosSpringPage_ExitDeleteMode(SpriteObject* self, MethodEnv* env)
{
    Atom list = thumbs(env, self);
    for (uint32_t i = 0; i < lengthOf(env, list); ++i)
        callMethod(env, itemAt(env, list, i), "ExitDeleteMode");
}

int32_t iosSpringPage_GetThumbIndex(SpriteObject* self, String* id, MethodEnv* env)
{
    Atom list = thumbs(env, self);
    std::u16string wanted = id ? tapestry::triggers::units(id) : u"null";
    for (uint32_t i = 0; i < lengthOf(env, list); ++i) {
        Atom lesson = getProperty(env, itemAt(env, list, i), "LessonData");
        if (!isNothing(lesson) && tapestry::triggers::textField(env, lesson, "Id") == wanted)
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool iosSpringPage_ContainsLesson(SpriteObject* self, String* id, MethodEnv* env)
{
    return iosSpringPage_GetThumbIndex(self, id, env) >= 0;
}

Atom iosSpringPage_RemoveLesson(SpriteObject* self, String* id, bool destroy, MethodEnv* env)
{
    int32_t at = iosSpringPage_GetThumbIndex(self, id, env);
    if (at < 0)
        return mvmplus::nullObjectAtom;
    Atom thumb = cut(env, thumbs(env, self), static_cast<uint32_t>(at));
    removeFromParent(env, thumb);
    if (!destroy)
        return thumb;
    callMethod(env, thumb, "Destroy");
    return mvmplus::nullObjectAtom;
}

Atom iosSpringPage_RemoveFirstThumb(SpriteObject* self, MethodEnv* env)
{
    setFlag(env, self, "m_bLayoutDirty", true);
    if (lengthOf(env, thumbs(env, self)) == 0)
        return mvmplus::nullObjectAtom;
    return cut(env, thumbs(env, self), 0);
}

void iosSpringPage_AppendThumb(SpriteObject* self, Atom thumb, MethodEnv* env)
{
    setFlag(env, self, "m_bLayoutDirty", true);
    if (isNothing(thumb))
        return;
    setProperty(env, thumb, "Index", Ai(env, static_cast<int32_t>(lengthOf(env, thumbs(env, self)))));
    setProperty(env, thumb, "SpringPage", self->toAtom());
    if (hasParent(env, self->toAtom()))
        addChild(env, self->toAtom(), thumb);
    append(env, thumbs(env, self), thumb);
}

void iosSpringPage_CacheThumbnails(SpriteObject* self, String* key, MethodEnv* env)
{
    Atom list = thumbs(env, self);
    for (uint32_t i = 0; i < lengthOf(env, list); ++i)
        callMethod(env, itemAt(env, list, i), "CacheThumbnail", { A(key) });
}

void iosSpringPage_Destroy(SpriteObject* self, MethodEnv* env)
{
    Atom list = thumbs(env, self);
    for (uint32_t i = 0; i < lengthOf(env, list); ++i) {
        Atom thumb = itemAt(env, list, i);
        removeFromParent(env, thumb);
        if (!tapestry::triggers::flag(env, thumb, "Cached"))
            callMethod(env, thumb, "Destroy");
    }
    setAtom(env, self, "m_vectThumbs", mvmplus::nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
