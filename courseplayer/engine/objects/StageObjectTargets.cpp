// qxStageObject as a drop target: the items dropped on it in layout order, their arrangement by its
// drop type ("snap", "stackoffset", "stackrandom", "tile", or none), the gap left for an item that
// hovers over a multi-drop tile or stack, the target's trigger events; and an item sent back to its
// start when a single-drop target takes another.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxSpriteBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/engine/qxStageObject.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace so = tapestry::stageobjects;
using so::present;
using tapestry::SpriteObject;

// A number of a stage object, through its own getter.
template <class Property> double targetNumber(MethodEnv* env, Atom object, const Property& property)
{
    return kit::toNumber(kit::get(env, property, object));
}

// Returns a copy of the target's list, in layout order, so a caller can loop over it while the
// calls it makes change the field. A missing list reads as empty. Changes to the copy count only
// once they go back through setDroppedItems.
std::vector<Atom> droppedItems(MethodEnv* env, SpriteObject* self)
{
    std::vector<Atom> out;
    Atom list = kit::A(so::fields(env, self)->m_arrDragConnected);
    uint32_t count = present(list) ? kit::lengthOf(env, list) : 0;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(kit::itemOf(env, list, i));
    return out;
}

// Puts a fresh array into the field rather than editing the old one, so an array or vector taken
// earlier keeps the former order and must be read again after this call.
void setDroppedItems(MethodEnv* env, SpriteObject* self, const std::vector<Atom>& items)
{
    Atom list = kit::newArray(env);
    for (Atom item : items)
        kit::push(env, list, item);
    kit::store(self, &so::fields(env, self)->m_arrDragConnected, list);
}

// An unset type comes back as empty text, which matches none of the named types and so takes the
// branch of DropDragConnect that moves nothing.
std::u16string dropType(MethodEnv* env, SpriteObject* self)
{
    return kit::textOrEmpty(env, kit::A(so::fields(env, self)->m_strDropType));
}

// The two types whose items lie side by side or in steps, so that a slot can be held open between
// them. The other types have no order of places to open.
bool spreads(const std::u16string& type) { return type == u"tile" || type == u"stackoffset"; }

// The raw position of the item set, its scale and rotation kept.
void placeItem(MethodEnv* env, Atom item, double x, double y)
{
    kit::call(env, Member::qxStageObject_OffsetCenter, item, kit::num(env, x), kit::num(env, y),
        kit::get(env, Member::qxSpriteBase_scaleX, item), kit::get(env, Member::qxSpriteBase_scaleY, item),
        kit::get(env, Member::qxSpriteBase_rotation, item), trueAtom);
}

// Where the item's snap point meets the target's.
std::pair<double, double> snapPosition(MethodEnv* env, SpriteObject* self, Atom item)
{
    Atom me = self->toAtom();
    // The target's raw position plus its snap offset, less the item's own snap offset, cut to a
    // whole number. With a target at 100, its snap at 20 and the item's at 5, the item goes to
    // 115.
    return { double(doubleToInt32(targetNumber(env, me, Member::qxSprite_RawXPos)
                 + targetNumber(env, me, Member::qxStageObject_SnapX)
                 - targetNumber(env, item, Member::qxStageObject_SnapX))),
        double(doubleToInt32(targetNumber(env, me, Member::qxSprite_RawYPos)
            + targetNumber(env, me, Member::qxStageObject_SnapY)
            - targetNumber(env, item, Member::qxStageObject_SnapY))) };
}

void targetEvent(MethodEnv* env, SpriteObject* self, const char* type) { so::dispatchAction(env, self, type); }

double randomNumber(MethodEnv* env, SpriteObject* self)
{
    return kit::toNumber(kit::callStatic(env, Member::qxUtils_static_GetRandom, self->toAtom()));
}

// The bounds may come in either order. The stack's offsets can be negative, and then the far end
// of a step is the smaller number: 95 lies between 100 and 80.
bool inClosed(double v, double a, double b) { return v >= std::min(a, b) && v <= std::max(a, b); }

// Whether the span [p, p + size] meets the span [q, q + qsize] in the stack's sense.
bool overlapsSpan(double p, double size, double q, double qsize)
{
    // Touching ends count as meeting. The last test is for a span that covers the other whole: 0
    // to 50 over 10 to 30 has neither of its ends inside, yet overlaps it.
    return inClosed(p, q, q + qsize) || inClosed(p + size, q, q + qsize) || (p <= q && p + size >= q + qsize);
}

// An item's place and size as its getters give them at that moment; it does not follow the item
// when a layout moves it.
struct Box {
    double x, y, w, h;
};

Box boxOf(MethodEnv* env, Atom item)
{
    return { targetNumber(env, item, Member::qxSpriteBase_x), targetNumber(env, item, Member::qxSpriteBase_y),
        targetNumber(env, item, Member::qxSprite_width), targetNumber(env, item, Member::qxSprite_height) };
}

// One row of a tile layout. StartIndex and EndIndex are both inclusive and index the drop list as
// it stood when GetDragRows ran, so rows must be asked for again once the list has changed.
Atom dropRow(MethodEnv* env, int32_t y, int32_t height, int32_t start, int32_t end)
{
    Atom row = kit::construct(env, tapestry::course::classFor(tapestry::course::EngineRole::DropRow));
    kit::setAbove(env, row, "YPos", kit::Ai(env, y));
    kit::setAbove(env, row, "Height", kit::Ai(env, height));
    kit::setAbove(env, row, "StartIndex", kit::Ai(env, start));
    kit::setAbove(env, row, "EndIndex", kit::Ai(env, end));
    return row;
}

} // namespace

// Runs on the dropped item, not on the target. It clears the item's own links and puts it at its
// shuffle position with its present scale and rotation; the target's list is left to the caller,
// as DropDragConnect does by emptying it.
void qxStageObject_DragAutoDisconnect(SpriteObject* self, MethodEnv* env)
{
    kit::call(env, Member::qxStageObject_ResetDepth, self->toAtom());
    kit::storeAtom(self, &so::fields(env, self)->m_oDragLastConnected, nullObjectAtom);
    kit::storeAtom(self, &so::fields(env, self)->m_oDragConnected, nullObjectAtom);
    auto f = tapestry::engine::spriteFields(self, env);
    kit::callWithFrame(env, Member::qxSprite_OffsetCenter, self->toAtom(),
        kit::Ai(env, so::fields(env, self)->m_nShuffleXPos), kit::Ai(env, so::fields(env, self)->m_nShuffleYPos),
        kit::num(env, f->m_nXScale), kit::num(env, f->m_nYScale), kit::num(env, f->m_nRotation), trueAtom);
    // Sent last, so that a handler finds the links already cleared and the item moved.
    so::dispatchAction(env, self, "ondragdisconnect");
}

void qxStageObject_DropDragOver(SpriteObject* self, Atom item, MethodEnv* env)
{
    // The hovering item is remembered even when drag-over events are turned off; the flag governs
    // the event alone.
    kit::storeCoerced(self, &so::fields(env, self)->m_oDragOver, item);
    if (so::fields(env, self)->m_bDragOverEnabled)
        targetEvent(env, self, "ondragover");
}

void qxStageObject_DropDragOut(SpriteObject* self, MethodEnv* env)
{
    kit::storeAtom(self, &so::fields(env, self)->m_oDragOver, nullObjectAtom);
    // A null item asks for the plain layout, which closes the gap that the hovering item had
    // opened.
    if (spreads(dropType(env, self)))
        kit::call(env, Member::qxStageObject_DropDragAdjustConnected, self->toAtom(), nullObjectAtom);
    if (so::fields(env, self)->m_bDragOverEnabled)
        targetEvent(env, self, "ondragout");
}

// Takes a released item into the target: a single-drop target is emptied first, then the drop type
// decides the item's index in the list and its place on the stage. Whatever the type,
// ondragconnect is sent at the end, when the list already holds the item.
void qxStageObject_DropDragConnect(SpriteObject* self, Atom item, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (!so::fields(env, self)->m_bMultiDrop) {
        // A single-drop target sends what it holds back first.
        for (Atom held : droppedItems(env, self))
            kit::call(env, Member::qxStageObject_DragAutoDisconnect, held);
        // The held items were told to leave but are still listed. Without this the new item would
        // be laid out behind them.
        setDroppedItems(env, self, {});
    }
    std::u16string type = dropType(env, self);
    if (type == u"tile") {
        // Closes any gap left from hovering before the insertion, because InsertDragItemTile
        // compares the item with where its neighbours stand now. The layout after it then gives
        // the new item its slot.
        kit::call(env, Member::qxStageObject_LayoutDragTile, me, nullObjectAtom);
        kit::call(env, Member::qxStageObject_InsertDragItemTile, me, item);
        kit::call(env, Member::qxStageObject_BringToFront, item);
        kit::call(env, Member::qxStageObject_DropDragAdjustConnected, me, nullObjectAtom);
    } else if (type == u"stackoffset") {
        // The same order as for tiles: settle the stack, find the index from the settled
        // positions, then lay out with the item included.
        kit::call(env, Member::qxStageObject_LayoutDragOffset, me, nullObjectAtom);
        kit::call(env, Member::qxStageObject_InsertDragItemOffset, me, item);
        kit::call(env, Member::qxStageObject_DropDragAdjustConnected, me, nullObjectAtom);
    } else if (type == u"stackrandom") {
        std::vector<Atom> items = droppedItems(env, self);
        // Only the item on the snap point has to make way. The first item of a pile finds nobody
        // there and goes straight to it.
        if (!items.empty()) {
            // The top of the pile moves aside into the emptiest quadrant, 20 % to 100 % of the offsets.
            Atom top = items.back();
            // -1 marks an item that has not yet been given a place in the pile. Once it has one,
            // the quadrant and position stay with it, and the other branch sends it back to the
            // same spot.
            if (so::intOf(kit::get(env, Member::qxStageObject_StackRandomQuadrant, top)) == -1) {
                double ox = so::fields(env, self)->m_nDropOffsetX, oy = so::fields(env, self)->m_nDropOffsetY;
                double r1 = randomNumber(env, self);
                double r2 = randomNumber(env, self);
                // With an offset of 50 and a random value of 0.5 this gives 10 + 0.5 * 40 = 30.
                // The fixed fifth keeps the item from staying exactly under the new one.
                double rx = doubleToInt32(ox * 0.2 + r1 * (ox - ox * 0.2));
                double ry = doubleToInt32(oy * 0.2 + r2 * (oy - oy * 0.2));
                int32_t q = so::intOf(kit::call(env, Member::qxStageObject_GetDropQuadrant, me));
                Atom quadrants = kit::A(so::fields(env, self)->m_arrDropQuadrant);
                // Counts the item in its quadrant, which is what GetDropQuadrant compares to find
                // the emptiest one for the next item.
                if (present(quadrants) && q >= 0 && q < 4)
                    atomObject(quadrants)->setUintProperty(
                        q, kit::num(env, kit::toNumber(kit::itemOf(env, quadrants, q)) + 1));
                // The signs by quadrant: 0 is plus x and plus y, 1 minus x and plus y, 2 minus
                // both, 3 plus x and minus y. For rx 30 and ry 10, quadrant 1 shifts the item by
                // -30 and 10.
                const double dx[] = { rx, -rx, -rx, rx }, dy[] = { ry, ry, -ry, -ry };
                auto [sx, sy] = snapPosition(env, self, top);
                placeItem(env, top, sx + dx[q & 3], sy + dy[q & 3]);
                kit::set(env, Member::qxStageObject_StackRandomQuadrant, top, kit::Ai(env, q));
                // Read back after the move instead of reusing the computed numbers, since the
                // later return goes through the x and y setters and not through placeItem.
                kit::set(env, Member::qxStageObject_StackRandomXPos, top,
                    kit::Ai(env, doubleToInt32(targetNumber(env, top, Member::qxSpriteBase_x))));
                kit::set(env, Member::qxStageObject_StackRandomYPos, top,
                    kit::Ai(env, doubleToInt32(targetNumber(env, top, Member::qxSpriteBase_y))));
            } else {
                kit::set(env, Member::qxStageObject_x, top, kit::get(env, Member::qxStageObject_StackRandomXPos, top));
                kit::set(env, Member::qxStageObject_y, top, kit::get(env, Member::qxStageObject_StackRandomYPos, top));
            }
        }
        // The new item takes the snap point and goes to the end of the list; the last entry is the
        // top of the pile, which the next drop and DropDragDisconnect both rely on.
        auto [sx, sy] = snapPosition(env, self, item);
        placeItem(env, item, sx, sy);
        items.push_back(item);
        setDroppedItems(env, self, items);
        kit::call(env, Member::qxStageObject_BringToFront, item);
    } else if (type == u"snap") {
        auto [sx, sy] = snapPosition(env, self, item);
        placeItem(env, item, sx, sy);
        kit::call(env, Member::qxStageObject_BringToFront, item);
        std::vector<Atom> items = droppedItems(env, self);
        items.push_back(item);
        setDroppedItems(env, self, items);
    } else {
        // A type of no layout: the item stays where it was released.
        kit::call(env, Member::qxStageObject_BringToFront, item);
        std::vector<Atom> items = droppedItems(env, self);
        items.push_back(item);
        setDroppedItems(env, self, items);
    }
    targetEvent(env, self, "ondragconnect");
}

// Takes the item out of the list by identity. An item that is not listed changes nothing there,
// but ondragdisconnect is sent all the same.
void qxStageObject_DropDragDisconnect(SpriteObject* self, Atom item, MethodEnv* env)
{
    std::vector<Atom> items = droppedItems(env, self);
    size_t i = 0;
    while (i < items.size() && items[i] != item)
        ++i;
    if (i < items.size()) {
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        setDroppedItems(env, self, items);
        // The top of a pile taken: the new top goes back onto the snap point, its quadrant kept.
        if (dropType(env, self) == u"stackrandom" && !items.empty() && i == items.size()) {
            Atom top = items.back();
            auto [sx, sy] = snapPosition(env, self, top);
            kit::set(env, Member::qxStageObject_x, top, kit::num(env, sx));
            kit::set(env, Member::qxStageObject_y, top, kit::num(env, sy));
        }
    }
    targetEvent(env, self, "ondragdisconnect");
}

// Lays out a multi-drop tile or stack again. With an item, it shows where that item would go by
// leaving its slot free; with null, it packs the dropped items without a gap. Other targets are
// left as they are.
void qxStageObject_DropDragAdjustConnected(SpriteObject* self, Atom item, MethodEnv* env)
{
    std::u16string type = dropType(env, self);
    if (!so::fields(env, self)->m_bMultiDrop || !spreads(type))
        return;
    Atom me = self->toAtom();
    bool tile = type == u"tile";
    auto layout = [&](Atom at) {
        if (tile)
            kit::call(env, Member::qxStageObject_LayoutDragTile, me, at);
        else
            kit::call(env, Member::qxStageObject_LayoutDragOffset, me, at);
    };
    bool given = present(item);
    if (given) {
        // Settles the items first, so that a gap from an earlier hover position does not sway the
        // choice of the new index.
        layout(nullObjectAtom);
        if (tile)
            kit::call(env, Member::qxStageObject_InsertDragItemTile, me, item);
        else
            kit::call(env, Member::qxStageObject_InsertDragItemOffset, me, item);
    }
    // The layout with a free slot where the item would go.
    layout(given ? item : nullObjectAtom);
    // The hovering item was listed only so that the layout would reserve its slot. It comes out
    // again, as it is not dropped yet; left in, it would be listed twice after DropDragConnect.
    if (given) {
        std::vector<Atom> items = droppedItems(env, self);
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i] == item) {
                items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        setDroppedItems(env, self, items);
    }
}

// Lays the stack out from the target's snap point, one offset further for each entry. From 100, 50
// with offsets 20 and 10, three items stand at 100, 50, then 120, 60, then 140, 70.
void qxStageObject_LayoutDragOffset(SpriteObject* self, Atom skip, MethodEnv* env)
{
    Atom me = self->toAtom();
    double px = targetNumber(env, me, Member::qxSprite_RawXPos) + targetNumber(env, me, Member::qxStageObject_SnapX);
    double py = targetNumber(env, me, Member::qxSprite_RawYPos) + targetNumber(env, me, Member::qxStageObject_SnapY);
    for (Atom item : droppedItems(env, self)) {
        if (item != skip) {
            placeItem(env, item, px, py);
            // Raised in list order, so each later item ends up over the one before it.
            kit::call(env, Member::qxStageObject_BringToFront, item);
        }
        // The step is taken for the skipped entry too, and that is what leaves the gap: skipping
        // the second of three keeps the third at its own place.
        px += so::fields(env, self)->m_nDropOffsetX;
        py += so::fields(env, self)->m_nDropOffsetY;
    }
}

// Finds the index from where the item overlaps the stack and writes the list back; it moves
// nothing itself. It reads the neighbours' present positions, so the stack must have been laid out
// without a gap beforehand.
void qxStageObject_InsertDragItemOffset(SpriteObject* self, Atom item, MethodEnv* env)
{
    std::vector<Atom> items = droppedItems(env, self);
    auto insertAt = [&](size_t index) {
        // The index is held to the size of the list, so the insertion cannot run past its end.
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(index, items.size())), item);
        setDroppedItems(env, self, items);
    };
    if (items.empty())
        return insertAt(0);
    double ox = so::fields(env, self)->m_nDropOffsetX, oy = so::fields(env, self)->m_nDropOffsetY;
    Box it = boxOf(env, item);
    // When the stack runs right and down, an item that reaches the first one from its left or from
    // above goes in front of it. Stacks with a negative offset skip this test.
    if (ox >= 0 && oy >= 0) {
        Box f = boxOf(env, items.front());
        if ((it.x <= f.x && overlapsSpan(it.y, it.h, f.y, f.h)) || (it.y <= f.y && overlapsSpan(it.x, it.w, f.x, f.w)))
            return insertAt(0);
    }
    Atom me = self->toAtom();
    double sx = targetNumber(env, me, Member::qxSprite_RawXPos) + targetNumber(env, me, Member::qxStageObject_SnapX);
    double sy = targetNumber(env, me, Member::qxSprite_RawYPos) + targetNumber(env, me, Member::qxStageObject_SnapY);
    // Each pass looks at the step between two neighbours. With the snap point at 100 and an offset
    // of 20, an item at x 130 that overlaps the next item's height misses 100 to 120, meets 120 to
    // 140 and goes in at index 2. An item that meets no step goes to the end.
    for (size_t k = 0; k + 1 < items.size(); ++k) {
        Box n = boxOf(env, items[k + 1]);
        if ((inClosed(it.x, sx, sx + ox) && overlapsSpan(it.y, it.h, n.y, n.h))
            || (inClosed(it.y, sy, sy + oy) && overlapsSpan(it.x, it.w, n.x, n.w)))
            return insertAt(k + 1);
        sx += ox;
        sy += oy;
    }
    insertAt(items.size());
}

// Breaks the drop list into rows by rotated widths, without moving anything. LayoutDragTile and
// InsertDragItemTile both take their rows from here, so the two agree on which item is in which
// row. An empty list gives no rows.
ArrayObject* qxStageObject_GetDragRows(SpriteObject* self, MethodEnv* env)
{
    Atom rows = kit::newArray(env);
    std::vector<Atom> items = droppedItems(env, self);
    if (items.empty())
        return static_cast<ArrayObject*>(atomObject(rows));
    Atom me = self->toAtom();
    auto f = tapestry::engine::spriteFields(self, env);
    double ox = so::fields(env, self)->m_nDropOffsetX;
    double left = targetNumber(env, me, Member::qxSprite_RawXPos) + targetNumber(env, me, Member::qxStageObject_SnapX);
    double right = double(f->m_nXPos) + f->m_nWidth;
    int32_t y = doubleToInt32(targetNumber(env, me, Member::qxSprite_RawYPos));
    int32_t height = doubleToInt32(targetNumber(env, items[0], Member::qxSprite_RotatedHeight));
    int32_t start = 0, end = 0;
    // The first item is placed in the first row without a test, so even one wider than the target
    // gets a row.
    double cx = doubleToInt32(left + targetNumber(env, items[0], Member::qxSprite_RotatedWidth) + ox);
    for (size_t i = 1; i < items.size(); ++i) {
        double w = targetNumber(env, items[i], Member::qxSprite_RotatedWidth);
        int32_t h = doubleToInt32(targetNumber(env, items[i], Member::qxSprite_RotatedHeight));
        // The offset behind the item must fit as well. From 0 to 100 with an offset of 5 and items
        // 40 wide, the second ends at 90 and stays; the third would end at 135 and starts a new
        // row.
        if (cx + w + ox > right) {
            kit::push(env, rows, dropRow(env, y, height, start, end));
            y += height;
            height = h;
            start = end = static_cast<int32_t>(i);
            cx = left;
        } else {
            end = static_cast<int32_t>(i);
            // A row is as high as its tallest item.
            if (h > height)
                height = h;
        }
        cx = doubleToInt32(cx + w + ox);
    }
    // The loop stores a row only when the next one begins, so the last row is still open here.
    kit::push(env, rows, dropRow(env, y, height, start, end));
    return static_cast<ArrayObject*>(atomObject(rows));
}

void qxStageObject_LayoutDragTile(SpriteObject* self, Atom skip, MethodEnv* env)
{
    Atom me = self->toAtom();
    std::vector<Atom> items = droppedItems(env, self);
    // The rows are built with the skipped item still in the list, so its width counts in the line
    // breaks and the gap has its size.
    Atom rows = kit::call(env, Member::qxStageObject_GetDragRows, me);
    double ox = so::fields(env, self)->m_nDropOffsetX, oy = so::fields(env, self)->m_nDropOffsetY;
    double ty = targetNumber(env, me, Member::qxSprite_RawYPos) + targetNumber(env, me, Member::qxStageObject_SnapY);
    int32_t n = 0;
    for (uint32_t r = 0; r < kit::lengthOf(env, rows); ++r) {
        Atom row = kit::itemOf(env, rows, r);
        double tx
            = targetNumber(env, me, Member::qxSprite_RawXPos) + targetNumber(env, me, Member::qxStageObject_SnapX);
        int32_t start = so::intOf(kit::getAbove(env, row, "StartIndex"));
        int32_t end = so::intOf(kit::getAbove(env, row, "EndIndex"));
        for (int32_t j = start; j <= end && j < static_cast<int32_t>(items.size()); ++j) {
            Atom item = items[static_cast<size_t>(j)];
            if (item != skip) {
                // Numbered over the items that are placed, so the indexes run on without a hole
                // where an item is skipped.
                kit::set(env, Member::qxStageObject_DropIndex, item, kit::Ai(env, n++));
                Atom origin = kit::get(env, Member::qxSprite_OriginPt, item);
                // The item's origin point is taken off the slot's corner: a slot at 100 and an
                // origin x of -10 put the item at x 110.
                kit::set(env, Member::qxStageObject_x, item,
                    kit::num(
                        env, tx - kit::toNumber(kit::fieldOf(env, origin, TAPESTRY_SLOT(api::PointInstanceSlots, x)))));
                kit::set(env, Member::qxStageObject_y, item,
                    kit::num(
                        env, ty - kit::toNumber(kit::fieldOf(env, origin, TAPESTRY_SLOT(api::PointInstanceSlots, y)))));
            }
            // Moves on past a skipped item as well, which leaves its slot empty.
            tx = doubleToInt32(tx + targetNumber(env, item, Member::qxSprite_RotatedWidth) + ox);
        }
        ty = doubleToInt32(ty + kit::toNumber(kit::getAbove(env, row, "Height")) + oy);
    }
}

// Chooses the index by the item's centre, row first and then place in the row, and writes the list
// back. The positions compared are the present ones, hence the plain layout that its callers run
// before it.
void qxStageObject_InsertDragItemTile(SpriteObject* self, Atom item, MethodEnv* env)
{
    std::vector<Atom> items = droppedItems(env, self);
    auto insertAt = [&](size_t index) {
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(index, items.size())), item);
        setDroppedItems(env, self, items);
    };
    if (!so::fields(env, self)->m_bMultiDrop || items.empty())
        return insertAt(items.size());
    Atom rows = kit::call(env, Member::qxStageObject_GetDragRows, self->toAtom());
    double cx = targetNumber(env, item, Member::qxStageObject_XCenterOffset),
           cy = targetNumber(env, item, Member::qxStageObject_YCenterOffset);
    for (uint32_t r = 0; r < kit::lengthOf(env, rows); ++r) {
        Atom row = kit::itemOf(env, rows, r);
        // Passes over rows that end at or above the centre. For a row at 0 with height 40, a
        // centre at 40 goes on to the next row and 39 stays; a centre above the first row counts
        // as in it.
        if (cy >= kit::toNumber(kit::getAbove(env, row, "YPos")) + kit::toNumber(kit::getAbove(env, row, "Height")))
            continue;
        int32_t start = so::intOf(kit::getAbove(env, row, "StartIndex"));
        int32_t end = so::intOf(kit::getAbove(env, row, "EndIndex"));
        for (int32_t j = start; j <= end && j < static_cast<int32_t>(items.size()); ++j) {
            Atom at = items[static_cast<size_t>(j)];
            // The item goes before the first one whose right edge lies beyond the centre. Over a
            // tile at x 100 and 40 wide, a centre at 130 still inserts in front of it.
            if (cx < targetNumber(env, at, Member::qxSpriteBase_x) + targetNumber(env, at, Member::qxSprite_width))
                return insertAt(static_cast<size_t>(j));
            // Right of the whole row: the item follows the row's last one, and the next layout
            // decides whether it still fits there or wraps.
            if (j == end)
                return insertAt(static_cast<size_t>(j) + 1);
        }
    }
    // The centre lies below all the rows.
    insertAt(items.size());
}

int32_t qxStageObject_GetDropQuadrant(SpriteObject* self, MethodEnv* env)
{
    // The random start decides between equal quadrants. A value of 0.5 gives 1 and 0.8 gives 3; a
    // result outside 0 to 3 falls back to 0.
    int32_t q = doubleToInt32(std::floor(randomNumber(env, self) * 3.9));
    if (q < 0 || q > 3)
        q = 0;
    Atom quadrants = kit::A(so::fields(env, self)->m_arrDropQuadrant);
    if (!present(quadrants))
        return q;
    auto count = [&](int32_t i) { return kit::toNumber(kit::itemOf(env, quadrants, static_cast<uint32_t>(i))); };
    for (int32_t i = 0; i < 4; ++i) {
        // Strictly less, so a tie keeps the quadrant already chosen. With counts 2, 1, 1, 3 a
        // start at 3 ends at 1, while a start at 2 stays at 2.
        if (count(i) < count(q))
            q = i;
    }
    return q;
}

} // namespace mvmplus::courseplayer::compiled
