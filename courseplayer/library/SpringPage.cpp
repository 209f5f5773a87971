// iosSpringPage: one page of the library board: up to twelve tiles on a grid of 3 rows of 4. The
// tiles of the page on screen and of its two neighbours load their pictures at once; farther pages
// load when they reach the stage.

#include "courseplayer/library/ScreenSupport.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/courseplayer/library/Ids/iosLessonData.h"
#include "generated/courseplayer/library/Ids/iosLessonView.h"
#include "generated/courseplayer/library/Ids/iosProjectThumb.h"
#include "generated/courseplayer/library/Ids/iosSpringPage.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/library/Slots/iosSpringPage.h"
#include "generated/courseplayer/library/iosSpringPage.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"

namespace mvmplus::courseplayer::compiled {

namespace {

using namespace tapestry::libscreen;
using tapestry::SpriteObject;

// The grid follows from these numbers. Across, 1024 less two margins of 48 less four tiles of 201
// leaves 124 for three gaps; down, 723 less margins of 40 and 90 less three tiles of 151 leaves
// 140 for two gaps. Changing one of them moves every tile, and a sum that leaves a negative rest
// makes tiles overlap.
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

Atom thumbs(MethodEnv* env, SpriteObject* self)
{
    return A(slots<iosSpringPageInstanceSlots>(env, self)->m_vectThumbs);
}

} // namespace

void iosSpringPage_classInit(ClassClosure* self, MethodEnv*)
{
    using tapestry::kit::initConstant;
    classSlots<iosSpringPageClassSlots>(self)->PAGE_WIDTH = kPageWidth;
    classSlots<iosSpringPageClassSlots>(self)->PAGE_HEIGHT = kPageHeight;
    classSlots<iosSpringPageClassSlots>(self)->MARGIN_TOP = kMarginTop;
}

// Builds an empty page. The gaps are worked out once here, so LayoutThumbs relies on them being
// set before it runs.
void iosSpringPage_constructor(SpriteObject* self, String* filterType, MethodEnv* env)
{
    iosSpringPageInstanceSlots* f = slots<iosSpringPageInstanceSlots>(env, self);
    f->m_bLayoutDirty = true;
    tapestry::kit::constructBase(env, self, {});
    // A null filter becomes the text "none", so AddItem has a real string to hand to a cached
    // tile.
    storeCoerced(self, &f->m_strFilterType, filterType ? A(filterType) : textAtom(env, "none"));
    store(self, &f->m_vectThumbs, newArray(env));
    // With the present sizes this is 124 / 3, cut to 41, and the line below gives 140 / 2 = 70.
    // The lost fraction only widens the right margin, from 48 to 49.
    f->m_nSpaceX = toInt((kPageWidth - (kMarginLeft + kMarginRight) - kCols * kThumbWidth) / (kCols - 1));
    f->m_nSpaceY = toInt((kPageHeight - (kMarginTop + kMarginBottom) - kRows * kThumbHeight) / (kRows - 1));
}

int32_t iosSpringPage_LoadCount_get(SpriteObject* self, MethodEnv* env)
{
    return slots<iosSpringPageInstanceSlots>(env, self)->m_nLoadCount;
}
void iosSpringPage_LoadCount_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    slots<iosSpringPageInstanceSlots>(env, self)->m_nLoadCount = value;
}
int32_t iosSpringPage_PageIndex_get(SpriteObject* self, MethodEnv* env)
{
    return slots<iosSpringPageInstanceSlots>(env, self)->m_nPageIndex;
}
void iosSpringPage_PageIndex_set(SpriteObject* self, int32_t value, MethodEnv* env)
{
    slots<iosSpringPageInstanceSlots>(env, self)->m_nPageIndex = value;
}

// Puts one lesson at the end of the page. It does not check MaxItemCount, so the caller has to
// stop at twelve; a thirteenth tile would start a fourth row at y 703. The tile gets its position
// and parent later, in LayoutThumbs.
void iosSpringPage_AddItem(SpriteObject* self, Atom lessonData, MethodEnv* env)
{
    iosSpringPageInstanceSlots* f = slots<iosSpringPageInstanceSlots>(env, self);
    // The lesson data may still carry a tile from an earlier page. That tile is reused and told to
    // drop its cache entry for this page's filter; otherwise a new one is built.
    Atom cached = get(env, Member::iosLessonData_ThumbnailCache, lessonData);
    Atom thumb;
    if (!isNothing(cached)) {
        thumb = cached;
        call(env, Member::iosProjectThumb_DeleteThumbnailCache, thumb, A(f->m_strFilterType));
    } else {
        thumb = construct(env, Type::iosProjectThumb, lessonData, self->toAtom());
    }
    set(env, Member::iosProjectThumb_Index, thumb, Ai(env, static_cast<int32_t>(lengthOf(env, thumbs(env, self)))));
    append(env, thumbs(env, self), thumb);
    f->m_bLayoutDirty = true;
}

int32_t iosSpringPage_MaxItemCount_get(SpriteObject*, MethodEnv*) { return kRows * kCols; }
int32_t iosSpringPage_ItemCount_get(SpriteObject* self, MethodEnv* env)
{
    return static_cast<int32_t>(lengthOf(env, thumbs(env, self)));
}

// Places the tiles row by row in list order and makes them children of the page, then starts
// picture loading where the page is near enough. Both steps work on the list as it stands, so add
// the tiles first.
void iosSpringPage_LayoutThumbs(SpriteObject* self, MethodEnv* env)
{
    iosSpringPageInstanceSlots* f = slots<iosSpringPageInstanceSlots>(env, self);
    Atom list = thumbs(env, self);
    uint32_t n = lengthOf(env, list);
    if (f->m_bLayoutDirty) {
        int32_t x = kMarginLeft;
        int32_t y = kMarginTop;
        // The steps are 201 + 41 = 242 across and 151 + 70 = 221 down, which puts columns at x 48,
        // 290, 532 and 774 and rows at y 40, 261 and 482.
        int32_t stepX = toInt(kThumbWidth + f->m_nSpaceX);
        int32_t stepY = toInt(kThumbHeight + f->m_nSpaceY);
        for (uint32_t i = 0; i < n; ++i) {
            Atom thumb = itemAt(env, list, i);
            set(env, api::Member::DisplayObject_x, thumb, num(env, x));
            set(env, api::Member::DisplayObject_y, thumb, num(env, y));
            addChild(env, self->toAtom(), thumb);
            x += stepX;
            // After the fourth tile (i = 3) x returns to 48 and y goes from 40 to 261.
            if ((i + 1) % kCols == 0) {
                x = kMarginLeft;
                y += stepY;
            }
        }
    }
    // Zero is the page on screen, -1 and 1 its neighbours. The index setter only stores the
    // number, so a page that comes into range starts loading at the next LayoutThumbs call. This
    // part runs whether or not the layout is dirty.
    int32_t index = f->m_nPageIndex;
    if (index >= -1 && index <= 1)
        for (uint32_t i = 0; i < lengthOf(env, list); ++i)
            call(env, Member::iosProjectThumb_ForceLoad, itemAt(env, list, i));
}

// Returns the first tile in list order that is hit, or null when the point falls in a gap or
// margin. The last argument asks for a test against the drawn shape instead of the bounding box,
// and hitTestPoint expects stage coordinates.
Atom iosSpringPage_GetItemUnderPoint(SpriteObject* self, int32_t x, int32_t y, MethodEnv* env)
{
    Atom list = thumbs(env, self);
    for (uint32_t i = 0; i < lengthOf(env, list); ++i) {
        Atom thumb = itemAt(env, list, i);
        if (mvmplus::atomToBoolean(
                call(env, api::Member::DisplayObject_hitTestPoint, thumb, Ai(env, x), Ai(env, y), mvmplus::trueAtom)))
            return thumb;
    }
    return mvmplus::nullObjectAtom;
}

// The page keeps no record of the mode; the call reaches just the tiles that are in the list at
// that moment. ExitDeleteMode works the same way.
void iosSpringPage_EnterDeleteMode(SpriteObject* self, MethodEnv* env)
{
    Atom list = thumbs(env, self);
    for (uint32_t i = 0; i < lengthOf(env, list); ++i)
        call(env, Member::iosProjectThumb_EnterDeleteMode, itemAt(env, list, i));
}

void iosSpringPage_ExitDeleteMode(SpriteObject* self, MethodEnv* env)
{
    Atom list = thumbs(env, self);
    for (uint32_t i = 0; i < lengthOf(env, list); ++i)
        call(env, Member::iosProjectThumb_ExitDeleteMode, itemAt(env, list, i));
}

// Searches in list order and returns the position of the first tile whose lesson has this id, or
// -1. Tiles without lesson data are skipped. ContainsLesson and RemoveLesson both build on this
// result.
int32_t iosSpringPage_GetThumbIndex(SpriteObject* self, String* id, MethodEnv* env)
{
    Atom list = thumbs(env, self);
    // A null id is searched for as the text "null", so the comparison below always has a string to
    // work with.
    std::u16string wanted = id ? tapestry::kit::units(id) : u"null";
    for (uint32_t i = 0; i < lengthOf(env, list); ++i) {
        Atom lesson = get(env, Member::iosLessonView_LessonData, itemAt(env, list, i));
        if (!isNothing(lesson)
            && tapestry::kit::units(textOrNull(env, get(env, Member::qxIObject_Id, lesson))) == wanted)
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool iosSpringPage_ContainsLesson(SpriteObject* self, String* id, MethodEnv* env)
{
    return iosSpringPage_GetThumbIndex(self, id, env) >= 0;
}

// With destroy false the removed tile goes to the caller, who then owns it. With destroy true the
// tile is destroyed and null comes back, so null does not tell a destroyed tile from an id that
// was not found.
Atom iosSpringPage_RemoveLesson(SpriteObject* self, String* id, bool destroy, MethodEnv* env)
{
    int32_t at = iosSpringPage_GetThumbIndex(self, id, env);
    if (at < 0)
        return mvmplus::nullObjectAtom;
    // Taking the tile out closes the gap in the list, so positions found earlier by GetThumbIndex
    // no longer hold for the tiles behind it.
    Atom thumb = cut(env, thumbs(env, self), static_cast<uint32_t>(at));
    removeFromParent(env, thumb);
    if (!destroy)
        return thumb;
    call(env, Member::qxDataLoader_Destroy, thumb);
    return mvmplus::nullObjectAtom;
}

// Takes the first tile off the list and returns it, or null on an empty page. The result can go
// straight to another page's AppendThumb, which ignores null. The tile is not detached from its
// parent here.
Atom iosSpringPage_RemoveFirstThumb(SpriteObject* self, MethodEnv* env)
{
    slots<iosSpringPageInstanceSlots>(env, self)->m_bLayoutDirty = true;
    if (lengthOf(env, thumbs(env, self)) == 0)
        return mvmplus::nullObjectAtom;
    return cut(env, thumbs(env, self), 0);
}

// Takes over an existing tile: it gets the next free position as its index and this page as its
// owner. The index is read before the append, so on a page with three tiles the new one gets 3.
void iosSpringPage_AppendThumb(SpriteObject* self, Atom thumb, MethodEnv* env)
{
    slots<iosSpringPageInstanceSlots>(env, self)->m_bLayoutDirty = true;
    if (isNothing(thumb))
        return;
    set(env, Member::iosProjectThumb_Index, thumb, Ai(env, static_cast<int32_t>(lengthOf(env, thumbs(env, self)))));
    set(env, Member::iosProjectThumb_SpringPage, thumb, self->toAtom());
    // A page that has no parent yet leaves the tile out of its children; LayoutThumbs adds it
    // later.
    if (hasParent(env, self->toAtom()))
        addChild(env, self->toAtom(), thumb);
    append(env, thumbs(env, self), thumb);
}

void iosSpringPage_CacheThumbnails(SpriteObject* self, String* key, MethodEnv* env)
{
    Atom list = thumbs(env, self);
    for (uint32_t i = 0; i < lengthOf(env, list); ++i)
        call(env, Member::iosProjectThumb_CacheThumbnail, itemAt(env, list, i), A(key));
}

// Detaches all tiles but destroys just those that are not marked as cached, since a cached tile
// can be used again by AddItem on another page.
void iosSpringPage_Destroy(SpriteObject* self, MethodEnv* env)
{
    Atom list = thumbs(env, self);
    for (uint32_t i = 0; i < lengthOf(env, list); ++i) {
        Atom thumb = itemAt(env, list, i);
        removeFromParent(env, thumb);
        if (!mvmplus::atomToBoolean(get(env, Member::iosProjectThumb_Cached, thumb)))
            call(env, Member::iosProjectThumb_Destroy, thumb);
    }
    // Only the constructor creates the list, so a destroyed page cannot be filled again.
    storeCoerced(self, &slots<iosSpringPageInstanceSlots>(env, self)->m_vectThumbs, mvmplus::nullObjectAtom);
}

} // namespace mvmplus::courseplayer::compiled
