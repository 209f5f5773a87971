// qxStageObject as a drop target: the items dropped on it in layout order, their arrangement by its
// drop type ("snap", "stackoffset", "stackrandom", "tile", or none), the gap left for an item that
// hovers over a multi-drop tile or stack, the target's trigger events; and an item sent back to its
// start when a single-drop target takes another.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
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

namespace {

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::boolField;
using so::intField;
using so::present;
using tapestry::SpriteObject;

double targetNumber(MethodEnv* env, Atom object, const char* name)
{
    return rt::toNumber(rt::getProperty(env, object, name));
}

std::vector<Atom> droppedItems(MethodEnv* env, SpriteObject* self)
{
    std::vector<Atom> out;
    Atom list = rt::field(env, self, "m_arrDragConnected");
    uint32_t count = present(list) ? rt::lengthOf(env, list) : 0;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(rt::itemOf(env, list, i));
    return out;
}

void setDroppedItems(MethodEnv* env, SpriteObject* self, const std::vector<Atom>& items)
{
    Atom list = rt::newArray(env);
    for (Atom item : items)
        rt::push(env, list, item);
    rt::setField(env, self, "m_arrDragConnected", list);
}

std::u16string dropType(MethodEnv* env, SpriteObject* self)
{
    return so::textOf(env, rt::field(env, self, "m_strDropType"));
}

bool spreads(const std::u16string& type) { return type == u"tile" || type == u"stackoffset"; }

// The raw position of the item set, its scale and rotation kept.
void placeItem(MethodEnv* env, Atom item, double x, double y)
{
    rt::callMethod(env, item, "OffsetCenter",
        { rt::num(env, x), rt::num(env, y), rt::getProperty(env, item, "scaleX"), rt::getProperty(env, item, "scaleY"),
            rt::getProperty(env, item, "rotation"), trueAtom });
}

// Where the item's snap point meets the target's.
std::pair<double, double> snapPosition(MethodEnv* env, SpriteObject* self, Atom item)
{
    Atom me = self->toAtom();
    return { double(doubleToInt32(
                 targetNumber(env, me, "RawXPos") + targetNumber(env, me, "SnapX") - targetNumber(env, item, "SnapX"))),
        double(doubleToInt32(
            targetNumber(env, me, "RawYPos") + targetNumber(env, me, "SnapY") - targetNumber(env, item, "SnapY"))) };
}

void targetEvent(MethodEnv* env, SpriteObject* self, const char* type) { so::dispatchAction(env, self, type); }

double randomNumber(MethodEnv* env, SpriteObject* self)
{
    return rt::toNumber(rt::callMethod(env, so::utilsClass(env), "GetRandom", { self->toAtom() }));
}

bool inClosed(double v, double a, double b) { return v >= std::min(a, b) && v <= std::max(a, b); }

// Whether the span [p, p + size] meets the span [q, q + qsize] in the stack's sense.
bool overlapsSpan(double p, double size, double q, double qsize)
{
    return inClosed(p, q, q + qsize) || inClosed(p + size, q, q + qsize) || (p <= q && p + size >= q + qsize);
}

struct Box {
    double x, y, w, h;
};

Box boxOf(MethodEnv* env, Atom item)
{
    return { targetNumber(env, item, "x"), targetNumber(env, item, "y"), targetNumber(env, item, "width"),
        targetNumber(env, item, "height") };
}

Atom dropRow(MethodEnv* env, int32_t y, int32_t height, int32_t start, int32_t end)
{
    Atom row = rt::construct(env, tapestry::course::classFor(tapestry::course::EngineRole::DropRow));
    rt::setProperty(env, row, "YPos", rt::Ai(env, y));
    rt::setProperty(env, row, "Height", rt::Ai(env, height));
    rt::setProperty(env, row, "StartIndex", rt::Ai(env, start));
    rt::setProperty(env, row, "EndIndex", rt::Ai(env, end));
    return row;
}

} // namespace

void qxStageObject_DragAutoDisconnect(SpriteObject* self, MethodEnv* env)
{
    rt::callMethod(env, self->toAtom(), "ResetDepth");
    rt::setField(env, self, "m_oDragLastConnected", nullObjectAtom);
    rt::setField(env, self, "m_oDragConnected", nullObjectAtom);
    auto f = tapestry::engine::spriteFields(self, env);
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxSprite_OffsetCenter,
        { rt::field(env, self, "m_nShuffleXPos"), rt::field(env, self, "m_nShuffleYPos"), rt::num(env, f->m_nXScale),
            rt::num(env, f->m_nYScale), rt::num(env, f->m_nRotation), trueAtom });
    so::dispatchAction(env, self, "ondragdisconnect");
}

void qxStageObject_DropDragOver(SpriteObject* self, Atom item, MethodEnv* env)
{
    rt::setField(env, self, "m_oDragOver", item);
    if (boolField(env, self, "m_bDragOverEnabled"))
        targetEvent(env, self, "ondragover");
}

void qxStageObject_DropDragOut(SpriteObject* self, MethodEnv* env)
{
    rt::setField(env, self, "m_oDragOver", nullObjectAtom);
    if (spreads(dropType(env, self)))
        rt::callMethod(env, self->toAtom(), "DropDragAdjustConnected", { nullObjectAtom });
    if (boolField(env, self, "m_bDragOverEnabled"))
        targetEvent(env, self, "ondragout");
}

void qxStageObject_DropDragConnect(SpriteObject* self, Atom item, MethodEnv* env)
{
    Atom me = self->toAtom();
    if (!boolField(env, self, "m_bMultiDrop")) {
        // A single-drop target sends what it holds back first.
        for (Atom held : droppedItems(env, self))
            rt::callMethod(env, held, "DragAutoDisconnect");
        setDroppedItems(env, self, {});
    }
    std::u16string type = dropType(env, self);
    if (type == u"tile") {
        rt::callMethod(env, me, "LayoutDragTile", { nullObjectAtom });
        rt::callMethod(env, me, "InsertDragItemTile", { item });
        rt::callMethod(env, item, "BringToFront");
        rt::callMethod(env, me, "DropDragAdjustConnected", { nullObjectAtom });
    } else if (type == u"stackoffset") {
        rt::callMethod(env, me, "LayoutDragOffset", { nullObjectAtom });
        rt::callMethod(env, me, "InsertDragItemOffset", { item });
        rt::callMethod(env, me, "DropDragAdjustConnected", { nullObjectAtom });
    } else if (type == u"stackrandom") {
        std::vector<Atom> items = droppedItems(env, self);
        if (!items.empty()) {
            // The top of the pile moves aside into the emptiest quadrant, 20 % to 100 % of the offsets.
            Atom top = items.back();
            if (so::intOf(rt::getProperty(env, top, "StackRandomQuadrant")) == -1) {
                double ox = intField(env, self, "m_nDropOffsetX"), oy = intField(env, self, "m_nDropOffsetY");
                double r1 = randomNumber(env, self);
                double r2 = randomNumber(env, self);
                double rx = doubleToInt32(ox * 0.2 + r1 * (ox - ox * 0.2));
                double ry = doubleToInt32(oy * 0.2 + r2 * (oy - oy * 0.2));
                int32_t q = so::intOf(rt::callMethod(env, me, "GetDropQuadrant"));
                Atom quadrants = rt::field(env, self, "m_arrDropQuadrant");
                if (present(quadrants) && q >= 0 && q < 4)
                    atomObject(quadrants)->setUintProperty(
                        q, rt::num(env, rt::toNumber(rt::itemOf(env, quadrants, q)) + 1));
                const double dx[] = { rx, -rx, -rx, rx }, dy[] = { ry, ry, -ry, -ry };
                auto [sx, sy] = snapPosition(env, self, top);
                placeItem(env, top, sx + dx[q & 3], sy + dy[q & 3]);
                rt::setProperty(env, top, "StackRandomQuadrant", rt::Ai(env, q));
                rt::setProperty(env, top, "StackRandomXPos", rt::Ai(env, doubleToInt32(targetNumber(env, top, "x"))));
                rt::setProperty(env, top, "StackRandomYPos", rt::Ai(env, doubleToInt32(targetNumber(env, top, "y"))));
            } else {
                rt::setProperty(env, top, "x", rt::getProperty(env, top, "StackRandomXPos"));
                rt::setProperty(env, top, "y", rt::getProperty(env, top, "StackRandomYPos"));
            }
        }
        auto [sx, sy] = snapPosition(env, self, item);
        placeItem(env, item, sx, sy);
        items.push_back(item);
        setDroppedItems(env, self, items);
        rt::callMethod(env, item, "BringToFront");
    } else if (type == u"snap") {
        auto [sx, sy] = snapPosition(env, self, item);
        placeItem(env, item, sx, sy);
        rt::callMethod(env, item, "BringToFront");
        std::vector<Atom> items = droppedItems(env, self);
        items.push_back(item);
        setDroppedItems(env, self, items);
    } else {
        // A type of no layout: the item stays where it was released.
        rt::callMethod(env, item, "BringToFront");
        std::vector<Atom> items = droppedItems(env, self);
        items.push_back(item);
        setDroppedItems(env, self, items);
    }
    targetEvent(env, self, "ondragconnect");
}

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
            rt::setProperty(env, top, "x", rt::num(env, sx));
            rt::setProperty(env, top, "y", rt::num(env, sy));
        }
    }
    targetEvent(env, self, "ondragdisconnect");
}

void qxStageObject_DropDragAdjustConnected(SpriteObject* self, Atom item, MethodEnv* env)
{
    std::u16string type = dropType(env, self);
    if (!boolField(env, self, "m_bMultiDrop") || !spreads(type))
        return;
    Atom me = self->toAtom();
    const char* layout = type == u"tile" ? "LayoutDragTile" : "LayoutDragOffset";
    const char* insert = type == u"tile" ? "InsertDragItemTile" : "InsertDragItemOffset";
    bool given = present(item);
    if (given) {
        rt::callMethod(env, me, layout, { nullObjectAtom });
        rt::callMethod(env, me, insert, { item });
    }
    // The layout with a free slot where the item would go.
    rt::callMethod(env, me, layout, { given ? item : nullObjectAtom });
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

void qxStageObject_LayoutDragOffset(SpriteObject* self, Atom skip, MethodEnv* env)
{
    Atom me = self->toAtom();
    double px = targetNumber(env, me, "RawXPos") + targetNumber(env, me, "SnapX");
    double py = targetNumber(env, me, "RawYPos") + targetNumber(env, me, "SnapY");
    for (Atom item : droppedItems(env, self)) {
        if (item != skip) {
            placeItem(env, item, px, py);
            rt::callMethod(env, item, "BringToFront");
        }
        px += intField(env, self, "m_nDropOffsetX");
        py += intField(env, self, "m_nDropOffsetY");
    }
}

void qxStageObject_InsertDragItemOffset(SpriteObject* self, Atom item, MethodEnv* env)
{
    std::vector<Atom> items = droppedItems(env, self);
    auto insertAt = [&](size_t index) {
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(index, items.size())), item);
        setDroppedItems(env, self, items);
    };
    if (items.empty())
        return insertAt(0);
    double ox = intField(env, self, "m_nDropOffsetX"), oy = intField(env, self, "m_nDropOffsetY");
    Box it = boxOf(env, item);
    if (ox >= 0 && oy >= 0) {
        Box f = boxOf(env, items.front());
        if ((it.x <= f.x && overlapsSpan(it.y, it.h, f.y, f.h)) || (it.y <= f.y && overlapsSpan(it.x, it.w, f.x, f.w)))
            return insertAt(0);
    }
    Atom me = self->toAtom();
    double sx = targetNumber(env, me, "RawXPos") + targetNumber(env, me, "SnapX");
    double sy = targetNumber(env, me, "RawYPos") + targetNumber(env, me, "SnapY");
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

ArrayObject* qxStageObject_GetDragRows(SpriteObject* self, MethodEnv* env)
{
    Atom rows = rt::newArray(env);
    std::vector<Atom> items = droppedItems(env, self);
    if (items.empty())
        return static_cast<ArrayObject*>(atomObject(rows));
    Atom me = self->toAtom();
    auto f = tapestry::engine::spriteFields(self, env);
    double ox = intField(env, self, "m_nDropOffsetX");
    double left = targetNumber(env, me, "RawXPos") + targetNumber(env, me, "SnapX");
    double right = double(f->m_nXPos) + f->m_nWidth;
    int32_t y = doubleToInt32(targetNumber(env, me, "RawYPos"));
    int32_t height = doubleToInt32(targetNumber(env, items[0], "RotatedHeight"));
    int32_t start = 0, end = 0;
    double cx = doubleToInt32(left + targetNumber(env, items[0], "RotatedWidth") + ox);
    for (size_t i = 1; i < items.size(); ++i) {
        double w = targetNumber(env, items[i], "RotatedWidth");
        int32_t h = doubleToInt32(targetNumber(env, items[i], "RotatedHeight"));
        if (cx + w + ox > right) {
            rt::push(env, rows, dropRow(env, y, height, start, end));
            y += height;
            height = h;
            start = end = static_cast<int32_t>(i);
            cx = left;
        } else {
            end = static_cast<int32_t>(i);
            if (h > height)
                height = h;
        }
        cx = doubleToInt32(cx + w + ox);
    }
    rt::push(env, rows, dropRow(env, y, height, start, end));
    return static_cast<ArrayObject*>(atomObject(rows));
}

void qxStageObject_LayoutDragTile(SpriteObject* self, Atom skip, MethodEnv* env)
{
    Atom me = self->toAtom();
    std::vector<Atom> items = droppedItems(env, self);
    Atom rows = rt::callMethod(env, me, "GetDragRows");
    double ox = intField(env, self, "m_nDropOffsetX"), oy = intField(env, self, "m_nDropOffsetY");
    double ty = targetNumber(env, me, "RawYPos") + targetNumber(env, me, "SnapY");
    int32_t n = 0;
    for (uint32_t r = 0; r < rt::lengthOf(env, rows); ++r) {
        Atom row = rt::itemOf(env, rows, r);
        double tx = targetNumber(env, me, "RawXPos") + targetNumber(env, me, "SnapX");
        int32_t start = so::intOf(rt::getProperty(env, row, "StartIndex"));
        int32_t end = so::intOf(rt::getProperty(env, row, "EndIndex"));
        for (int32_t j = start; j <= end && j < static_cast<int32_t>(items.size()); ++j) {
            Atom item = items[static_cast<size_t>(j)];
            if (item != skip) {
                rt::setProperty(env, item, "DropIndex", rt::Ai(env, n++));
                Atom origin = rt::getProperty(env, item, "OriginPt");
                rt::setProperty(env, item, "x", rt::num(env, tx - targetNumber(env, origin, "x")));
                rt::setProperty(env, item, "y", rt::num(env, ty - targetNumber(env, origin, "y")));
            }
            tx = doubleToInt32(tx + targetNumber(env, item, "RotatedWidth") + ox);
        }
        ty = doubleToInt32(ty + targetNumber(env, row, "Height") + oy);
    }
}

void qxStageObject_InsertDragItemTile(SpriteObject* self, Atom item, MethodEnv* env)
{
    std::vector<Atom> items = droppedItems(env, self);
    auto insertAt = [&](size_t index) {
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(std::min(index, items.size())), item);
        setDroppedItems(env, self, items);
    };
    if (!boolField(env, self, "m_bMultiDrop") || items.empty())
        return insertAt(items.size());
    Atom rows = rt::callMethod(env, self->toAtom(), "GetDragRows");
    double cx = targetNumber(env, item, "XCenterOffset"), cy = targetNumber(env, item, "YCenterOffset");
    for (uint32_t r = 0; r < rt::lengthOf(env, rows); ++r) {
        Atom row = rt::itemOf(env, rows, r);
        if (cy >= targetNumber(env, row, "YPos") + targetNumber(env, row, "Height"))
            continue;
        int32_t start = so::intOf(rt::getProperty(env, row, "StartIndex"));
        int32_t end = so::intOf(rt::getProperty(env, row, "EndIndex"));
        for (int32_t j = start; j <= end && j < static_cast<int32_t>(items.size()); ++j) {
            Atom at = items[static_cast<size_t>(j)];
            if (cx < targetNumber(env, at, "x") + targetNumber(env, at, "width"))
                return insertAt(static_cast<size_t>(j));
            if (j == end)
                return insertAt(static_cast<size_t>(j) + 1);
        }
    }
    insertAt(items.size());
}

int32_t qxStageObject_GetDropQuadrant(SpriteObject* self, MethodEnv* env)
{
    int32_t q = doubleToInt32(std::floor(randomNumber(env, self) * 3.9));
    if (q < 0 || q > 3)
        q = 0;
    Atom quadrants = rt::field(env, self, "m_arrDropQuadrant");
    if (!present(quadrants))
        return q;
    auto count = [&](int32_t i) { return rt::toNumber(rt::itemOf(env, quadrants, static_cast<uint32_t>(i))); };
    for (int32_t i = 0; i < 4; ++i) {
        if (count(i) < count(q))
            q = i;
    }
    return q;
}

} // namespace mvmplus::courseplayer::compiled
