// The shuffle group's arrangement: a column or a row rebuilt from the shuffled objects with the
// authored gaps and alignments, or the authored places handed out at random; locked objects keep
// the index they had in the sorted group.

#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/objects/Ids/qxShuffleEngine.h"
#include "generated/courseplayer/objects/Scripts.h"
#include "generated/courseplayer/objects/qxShuffleEngine.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <utility>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace shuffleengine {

namespace kit = tapestry::kit;
namespace P = mvmplus::api::Member;

// Array's sortOn option for a numeric comparison.
constexpr int32_t kNumericSort = 16;

// A snapshot of one object's placement, taken by boxOf. It does not follow the object, so a box
// read before place() still holds the old position; ShuffleObjects relies on that for the starting
// corner and the authored places.
struct Box {
    double x = 0, y = 0, w = 0, h = 0;
};

// The group's members are stage objects.
double numberOf(MethodEnv* env, Atom object, const mvmplus::PropertyRef<LibraryTag, true, true>& property)
{
    return kit::toNumber(kit::get(env, property, object));
}
double numberOf(MethodEnv* env, Atom object, const mvmplus::PropertyRef<mvmplus::api::LibraryTag, true, true>& property)
{
    return kit::toNumber(kit::get(env, property, object));
}
// Position comes from the shuffle properties that place() writes, while size comes from the
// display object's own width and height. A box read after place() therefore describes the new
// position, and the layout loop in ShuffleObjects builds on this.
Box boxOf(MethodEnv* env, Atom object)
{
    return { numberOf(env, object, Member::qxStageObject_ShuffleXPos),
        numberOf(env, object, Member::qxStageObject_ShuffleYPos), numberOf(env, object, P::DisplayObject_width),
        numberOf(env, object, P::DisplayObject_height) };
}
// The shuffle positions are whole numbers: a new one is cut toward zero.
void place(MethodEnv* env, Atom object, double x, double y)
{
    kit::set(env, Member::qxStageObject_ShuffleXPos, object, kit::num(env, std::trunc(x)));
    kit::set(env, Member::qxStageObject_ShuffleYPos, object, kit::num(env, std::trunc(y)));
}
// Copies the list into a vector, so a later in-place sort of the script array leaves the copy's
// order alone. ShuffleObjects needs this because checkLine reorders the array it is given.
std::vector<Atom> itemsOf(MethodEnv* env, Atom list)
{
    std::vector<Atom> out;
    uint32_t count = kit::lengthOf(env, list);
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(kit::itemOf(env, list, i));
    return out;
}
void setRecord(ArrayObject* records, uint32_t index, Atom record) { records->setUintProperty(index, record); }
// A placement record: a plain object of the offsets and the alignment by name.
Atom record(MethodEnv* env, double hOffset, double vOffset, const char* alignName, const char* align)
{
    Atom made = kit::newPlainObject(env);
    kit::setDynamicProperty(env, made, "HOffset", kit::num(env, hOffset));
    kit::setDynamicProperty(env, made, "VOffset", kit::num(env, vOffset));
    // With a null alignName the record carries the two offsets alone, and alignOf then answers an
    // empty string for it.
    if (alignName)
        kit::setDynamicProperty(env, made, alignName, kit::textAtom(env, align));
    return made;
}
// Meant for records from index 1 on: the record at index 0 is a bare object without offsets, since
// the first position has nothing before it to be measured from.
double offsetOf(MethodEnv* env, Atom rec, const char* name)
{
    return kit::toNumber(kit::dynamicProperty(env, rec, name));
}

// Sorts by the field and tells whether every object starts far enough past the one before it along
// the axis (a share of its size), filling one record per position on the way.
bool checkLine(MethodEnv* env, ArrayObject* objects, ArrayObject* records, bool down)
{
    // The sort reorders the caller's array itself, and that order remains after the call, even
    // when the check fails. The sort key is the initial position, whereas the tests below compare
    // the shuffle positions.
    kit::call(env, mvmplus::builtin::Member::Array_sortOn, objects->toAtom(),
        kit::textAtom(env, down ? "InitYPos" : "InitXPos"), kit::Ai(env, kNumericSort));
    // Index 0 gets an empty placeholder so that record i describes the step from position i - 1 to
    // position i.
    setRecord(records, 0, kit::newPlainObject(env));
    std::vector<Atom> items = itemsOf(env, objects->toAtom());
    // With fewer than two objects the loop does not run and the answer is true. On a failure the
    // records before the failing position stay filled; a following check along the other axis
    // starts again at index 0 and overwrites them.
    for (size_t i = 1; i < items.size(); ++i) {
        Box cur = boxOf(env, items[i]), prev = boxOf(env, items[i - 1]);
        Atom made;
        if (down) {
            // A column tolerates an overlap of up to a quarter of the previous height. With prev.y
            // = 100 and prev.h = 40 the next object must start at 130 or lower down the stage; at
            // 132 it passes and the gap recorded below is 132 - 140 = -8.
            if (cur.y < prev.y + 0.75 * prev.h)
                return false;
            double gap = cur.y - (prev.y + prev.h);
            // The cases run from exact to loose, and the first match wins, so objects sharing both
            // edges count as left aligned. Otherwise the offset is taken from the left edge when
            // the object starts before the previous right edge, and from that right edge when it
            // does not. With prev.x = 10 and prev.w = 100, cur.x = 30 gives xoffset 20, and cur.x
            // = 130 gives woffset 20.
            if (cur.x == prev.x)
                made = record(env, 0, gap, "HAlign", "left");
            else if (cur.x + cur.w == prev.x + prev.w)
                made = record(env, 0, gap, "HAlign", "right");
            else if (cur.x < prev.x + prev.w)
                made = record(env, cur.x - prev.x, gap, "HAlign", "xoffset");
            else
                made = record(env, cur.x - (prev.x + prev.w), gap, "HAlign", "woffset");
        } else {
            // A row allows no overlap at all, unlike the column: with prev.x = 0 and prev.w = 50,
            // a start at 49 fails and a start at 50 passes with a gap of 0.
            if (cur.x < prev.x + prev.w)
                return false;
            double gap = cur.x - (prev.x + prev.w);
            // The same ladder as for a column, turned by a quarter: equal tops, equal bottoms, an
            // offset from the previous top, or an offset from the previous bottom. Here HOffset
            // holds the gap and VOffset the sideways shift.
            if (cur.y == prev.y)
                made = record(env, gap, 0, "VAlign", "top");
            else if (cur.y + cur.h == prev.y + prev.h)
                made = record(env, gap, 0, "VAlign", "bottom");
            else if (cur.y < prev.y + prev.h)
                made = record(env, gap, cur.y - prev.y, "VAlign", "yoffset");
            else
                made = record(env, gap, cur.y - (prev.y + prev.h), "VAlign", "hoffset");
        }
        setRecord(records, static_cast<uint32_t>(i), made);
    }
    return true;
}

// A missing alignment becomes an empty string, which equals none of the names compared in
// ShuffleObjects, so the object would keep its own cross-axis coordinate.
std::u16string alignOf(MethodEnv* env, Atom rec, const char* name)
{
    Atom value = kit::dynamicProperty(env, rec, name);
    return kit::isNothing(value) ? std::u16string() : kit::textOf(env, value);
}

} // namespace shuffleengine

} // namespace

namespace se = shuffleengine;

void script_qxShuffleEngine_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxShuffleEngine });
}

void qxShuffleEngine_classInit(ClassClosure*, MethodEnv*) { }
void qxShuffleEngine_constructor(BaseObject*, MethodEnv*) { }

// More than a test: it leaves objects sorted by initial y and fills records for the caller.
bool qxShuffleEngine_static_CheckDisplayDown(ClassClosure*, ArrayObject* objects, ArrayObject* records, MethodEnv* env)
{
    return se::checkLine(env, objects, records, true);
}

// The row counterpart, leaving objects sorted by initial x. ShuffleObjects calls it after the
// column check has failed, so its records replace the partial ones.
bool qxShuffleEngine_static_CheckDisplayAcross(
    ClassClosure*, ArrayObject* objects, ArrayObject* records, MethodEnv* env)
{
    return se::checkLine(env, objects, records, false);
}

// A three-way comparison giving ascending y: 50 against 20 answers 1, 20 against 50 answers -1.
// Equal positions answer 0, as does a NaN on either side, because both tests are then false.
double qxShuffleEngine_static_CompareYPos(ClassClosure*, Atom a, Atom b, MethodEnv* env)
{
    double ya = se::numberOf(env, a, Member::qxStageObject_ShuffleYPos);
    double yb = se::numberOf(env, b, Member::qxStageObject_ShuffleYPos);
    if (yb < ya)
        return 1;
    if (ya < yb)
        return -1;
    return 0;
}

void qxShuffleEngine_static_ShuffleObjects(ClassClosure* self, ArrayObject* objects, Atom owner, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    if (!objects || kit::lengthOf(env, objects->toAtom()) < 2)
        return;
    // The places are read before anything is sorted or moved, in the order the objects had on
    // entry. The fallback at the end hands these out.
    std::vector<se::Box> authored;
    for (Atom object : se::itemsOf(env, objects->toAtom()))
        authored.push_back(se::boxOf(env, object));
    // The shuffled order is copied out before the line checks sort objects, so that sort cannot
    // undo it.
    std::vector<Atom> shuffled
        = se::itemsOf(env, kit::callStatic(env, Member::qxUtils_static_ShuffleArray, objects->toAtom(), owner));
    ArrayObject* records = kit::objectOf<ArrayObject>(kit::newArray(env));
    bool column = qxShuffleEngine_static_CheckDisplayDown(self, objects, records, env);
    // The column is tried first and wins when both would pass. Two objects of 100 by 40 at (0, 0)
    // and (120, 60) satisfy either check and are laid out as a column.
    bool row = !column && qxShuffleEngine_static_CheckDisplayAcross(self, objects, records, env);

    // Read after the checks, so this is the order left by the last sort: by y for a column,
    // otherwise by x.
    std::vector<Atom> sorted = se::itemsOf(env, objects->toAtom());
    for (size_t l = 0; l < sorted.size(); ++l) {
        if (!mvmplus::atomToBoolean(kit::get(env, Member::qxStageObject_ShuffleLock, sorted[l])))
            continue;
        for (size_t k = 0; k < shuffled.size(); ++k) {
            if (shuffled[k] == sorted[l]) {
                // Swapping keeps every object in the list once. With sorted A, B, C, B locked and
                // shuffled B, C, A, the swap of indexes 1 and 0 gives C, B, A. A later locked
                // object has a different index, so its swap does not move one already settled.
                std::swap(shuffled[l], shuffled[k]);
                break;
            }
        }
    }

    auto recordAt = [&](size_t i) { return records->getUintProperty(static_cast<uint32_t>(i)); };
    if (column || row) {
        // Both boxes must be read before the first place() call, which may overwrite the position
        // of the very object that marks the starting corner.
        se::Box first = se::boxOf(env, sorted[0]);
        se::Box lead = se::boxOf(env, shuffled[0]);
        // In a right-aligned column the fixed edge is the right one, and the objects below line up
        // with the lead. With first.x = 10, first.w = 100 and a lead 60 wide, x becomes 50, so the
        // right edge stays at 110.
        double x = first.x;
        if (column && se::alignOf(env, recordAt(1), "HAlign") == u"right")
            x = first.x + first.w - lead.w;
        se::place(env, shuffled[0], x, first.y);
        for (size_t i = 1; i < shuffled.size(); ++i) {
            // The previous object is read again on each pass because it has just been moved; each
            // step thus builds on the new, already truncated position.
            se::Box prev = se::boxOf(env, shuffled[i - 1]), cur = se::boxOf(env, shuffled[i]);
            // Records belong to positions, not to objects: whichever object lands at i gets the
            // authored gap and alignment of that slot.
            Atom r = recordAt(i);
            double h = se::offsetOf(env, r, "HOffset"), v = se::offsetOf(env, r, "VOffset");
            if (column) {
                std::u16string align = se::alignOf(env, r, "HAlign");
                double nx = cur.x;
                if (align == u"left")
                    nx = prev.x;
                else if (align == u"right")
                    nx = prev.x + prev.w - cur.w;
                else if (align == u"xoffset")
                    nx = prev.x + h;
                else if (align == u"woffset")
                    nx = prev.x + prev.w + h;
                // The previous object's actual height is used, so gaps survive a mix of sizes.
                // With prev.y = 20, prev.h = 50 and a gap of 10, this object starts at 80.
                se::place(env, shuffled[i], nx, prev.y + prev.h + v);
            } else {
                std::u16string align = se::alignOf(env, r, "VAlign");
                double ny = cur.y;
                if (align == u"top")
                    ny = prev.y;
                else if (align == u"bottom")
                    ny = prev.y + prev.h - cur.h;
                else if (align == u"yoffset")
                    ny = prev.y + v;
                else if (align == u"hoffset")
                    ny = prev.y + prev.h + v;
                se::place(env, shuffled[i], prev.x + prev.w + h, ny);
            }
        }
        return;
    }
    // Neither a column nor a row: each object takes the top left corner at its index, with no
    // regard to size. The shorter of the two lists ends the loop.
    for (size_t l = 0; l < shuffled.size() && l < authored.size(); ++l)
        se::place(env, shuffled[l], authored[l].x, authored[l].y);
}

} // namespace mvmplus::courseplayer::compiled
