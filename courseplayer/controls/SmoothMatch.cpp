// qxSmoothMatchDragItem and qxSmoothMatchDropArea: the matching pair. The item is dragged on the
// slide's drag layer; once a frame it chooses the area under it (the first of the areas its box
// touches, or a later one under the pointer), and at the release it snaps its tab into that area's
// slot, goes back into the area it came from, or finds a free home. Both partners keep each other's
// index in "_SelectedItem"; their look is drawn here too (tabbed and slotted outlines, review icons).

#include "courseplayer/controls/DragControls.h"
#include "courseplayer/controls/DragDropSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/courseplayer/controls/Ids/qxSmoothMatchDragItem.h"
#include "generated/courseplayer/controls/Ids/qxSmoothMatchDropArea.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/Slots/qxSmoothMatchDragItem.h"
#include "generated/courseplayer/controls/Slots/qxSmoothMatchDropArea.h"
#include "generated/courseplayer/controls/qxSmoothMatchDragItem.h"
#include "generated/courseplayer/controls/qxSmoothMatchDropArea.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxSpriteBase.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdDataUtils.h"
#include "generated/courseplayer/model/Ids/qdObjDragItem.h"
#include "generated/courseplayer/model/Ids/qdObjDropArea.h"
#include "generated/courseplayer/model/Ids/qdStageObject.h"
#include "generated/courseplayer/model/Slots/qdObjDragItem.h"
#include "generated/courseplayer/model/Slots/qdObjDropArea.h"
#include "generated/courseplayer/model/Slots/qdStageObject.h"
#include "generated/courseplayer/objects/Ids/qxIcon.h"
#include "generated/courseplayer/objects/Ids/qxText.h"
#include "generated/courseplayer/objects/Slots/qxText.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/api/natives/ShapeObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace so = tapestry::stageobjects;
namespace ctl = tapestry::controls;
using so::present;

qxSmoothMatchDragItemInstanceSlots* itemFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxSmoothMatchDragItemInstanceSlots>(env, self);
}
qxSmoothMatchDropAreaInstanceSlots* areaFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxSmoothMatchDropAreaInstanceSlots>(env, self);
}
using tapestry::SpriteObject;

// Depth of the item's tab and of the area's slot. Redraw, itemRing, itemDots and SnapX all build
// on this one value; the item overlaps its area by exactly this much, so a tab of another depth
// would leave a gap or cover the area's text side.
constexpr int32_t kMatchNotch = 10;
// Share of an object's height taken by its tab or slot. Item and area use the same share, which is
// why equal heights give parts that fit.
constexpr double kMatchTabShare = 0.6;
// Space left between an area and its item in review mode, where the two are drawn apart.
constexpr int32_t kMatchReviewGap = 10;
constexpr uint32_t kMatchRoleGraphic = 40;

// The names are the keys that Redraw, itemDots and itemReview look up. itemReview needs stroke,
// inner and bg for both outcomes, so none of the six review entries can be left out.
constexpr ctl::ColorDefault kMatchItemColors[] = {
    ctl::solidColor("stroke", 0xB5B5B5),
    ctl::gradientColor("hover", 0xBAFBFB, 0xA6E9E9),
    ctl::solidColor("inner", 0xFFFFFF),
    ctl::gradientColor("bg", 0xFDFDFD, 0xE9E9E9),
    ctl::solidColor("correct_stroke", 0x008520),
    ctl::gradientColor("correct_bg", 0x3CAC3C, 0x2C882C),
    ctl::solidColor("correct_inner", 0x50BF50),
    ctl::solidColor("incorrect_stroke", 0xDB0000),
    ctl::solidColor("incorrect_bg", 0xFE0000),
    ctl::solidColor("incorrect_inner", 0xF88888),
};

// The area's set differs from the item's: its review icon tells right from wrong by the stroke
// alone, and the two neutral entries serve as inner and background colour in both cases.
constexpr ctl::ColorDefault kMatchAreaColors[] = {
    ctl::solidColor("stroke", 0xD0D0D0),
    ctl::solidColor("hover", 0xC0C0C0),
    ctl::solidColor("inner", 0xFFFFFF),
    ctl::gradientColor("bg", 0xFDFDFD, 0xE9E9E9),
    ctl::solidColor("correct_stroke", 0x008520),
    ctl::solidColor("incorrect_stroke", 0xDB0000),
    ctl::solidColor("neutral_bg", 0x000000),
    ctl::solidColor("neutral_inner", 0x474747),
};

// Halves go up, also below zero: 8.5 gives 9 and -2.5 gives -2, where std::round would give -3.
// Item and area shapes must round alike or their edges would miss each other by a pixel.
double matchRound(double value) { return std::floor(value + 0.5); }

// The drawing methods may be handed a null graphics object; it becomes the null atom here instead
// of being dereferenced.
Atom matchGraphics(tapestry::GraphicsObject* g) { return g ? g->toAtom() : nullObjectAtom; }

// The tab height of a matching object: 0.6 of its height, rounded.
int32_t matchTabHeight(SpriteObject* self, MethodEnv* env)
{
    // A height of 40 gives 24, and 33 gives 19.8 and so 20. Both partners call this, so an item
    // and an area of the same height agree on the size of tab and slot.
    return doubleToInt32(matchRound(kMatchTabShare * tapestry::engine::spriteFields(self, env)->m_nHeight));
}

// ---- the shapes ----

void itemFill(MethodEnv* env, Atom g, double x, double y, double w, double h, double nH, Atom fill)
{
    // The tab is centred, and t is the height of the shoulder above it. For h 40 and nH 24, t is 8
    // and the tab runs from y + 8 to y + 32.
    double nw = kMatchNotch, t = matchRound((h - nH) * 0.5);
    // One clockwise outline from the tab's upper left corner: in 10 to the body, up, round the
    // body and back to the tab. With x and y 0, w 100, h 40 and nH 24 the body spans 10 to 100
    // across, and the tab spans 0 to 10 across and 8 to 32 down. The total width w includes the
    // tab.
    ctl::fillPath(env, g, fill, x, y, w, h,
        { { x, y + t }, { x + nw, y + t }, { x + nw, y }, { x + w, y }, { x + w, y + h }, { x + nw, y + h },
            { x + nw, y + h - t }, { x, y + t + nH }, { x, y + t } });
}

void itemRing(MethodEnv* env, Atom g, double x, double y, double w, double h, double nH, double f, Atom fill)
{
    // m is the middle of the top edge, where the outline is cut open so that its outer and inner
    // edge can form one path.
    double nw = kMatchNotch, t = matchRound((h - nH) * 0.5), m = matchRound(w * 0.5);
    // The border is a filled band, which lets it take a gradient as the hover ring does. The path
    // runs clockwise along the outside, steps down by f at the seam and returns the other way
    // along the inside. The 0.01 keeps the two sides of the seam apart. For w 100, h 40, nH 24 and
    // f 2 the tab's outer edge is at x 0 from 8 to 32, its inner edge at x 2 from 10 to 30.
    ctl::fillPath(env, g, fill, x, y, w, h,
        { { x + m + 0.01, y }, { x + w, y }, { x + w, y + h }, { x + nw, y + h }, { x + nw, y + nH + t },
            { x, y + nH + t }, { x, y + t }, { x + nw, y + t }, { x + nw, y }, { x + m, y }, { x + m, y + f },
            { x + nw + f, y + f }, { x + nw + f, y + t + f }, { x + f, y + t + f }, { x + f, y + nH + t - f },
            { x + nw + f, y + nH + t - f }, { x + nw + f, y + h - f }, { x + w - f, y + h - f }, { x + w - f, y + f },
            { x + m + 0.01, y + f }, { x + m + 0.01, y } });
}

void itemDots(MethodEnv* env, SpriteObject* self, Atom g, int32_t x, int32_t y, int32_t w, int32_t h, int32_t nH)
{
    Atom fill = ctl::namedFill(env, itemFields(env, self)->m_listColors, "stroke");
    double t = matchRound((h - nH) * 0.5);
    // Lines are drawn on the last pixel inside the box, hence the minus 1: a width of 100 from x 0
    // has its right line at 99.
    int32_t r = x + w - 1, b = y + h - 1;
    // yt and yb are the first and last pixel row of the tab. With y 0, h 40 and nH 24 they are 8
    // and 31.
    int32_t xn = x + kMatchNotch, yt = doubleToInt32(y + t), yb = doubleToInt32(y + nH + t - 1);
    struct Line {
        int32_t x1, y1, x2, y2;
    };
    // Eight sides, each running left to right or top to bottom, so the second point never lies
    // before the first. A side added here should keep that direction.
    const Line lines[] = { { xn, y, r, y }, { r, y, r, b }, { xn, b, r, b }, { xn, yb, xn, b }, { x, yb, xn, yb },
        { x, yt, x, yb }, { x, yt, xn, yt }, { xn, y, xn, yt } };
    for (const Line& l : lines)
        ctl::dottedLine(env, g, l.x1, l.y1, l.x2, l.y2, fill);
}

// The slot's top (m) and the part below it (k) of an area of height h with a slot nH high.
struct Slot {
    double m;
    double k;
};
// The part below the slot is what remains after m and nH, not a second rounding, so the three
// always add up to the height. For h 41 and nH 24, m is 9 and k is 8; rounding both would give 9
// twice and make the area one pixel too high.
Slot areaSlot(double h, double nH)
{
    double m = doubleToInt32(matchRound((h - nH) * 0.5));
    return { m, static_cast<double>(doubleToInt32(h - (m + nH))) };
}

void areaFill(MethodEnv* env, Atom g, double x, double y, double w, double h, double nw, double nH, Atom fill)
{
    Slot s = areaSlot(h, nH);
    // A rectangle with a bite in its right side. For w 100, h 40, nw 10 and nH 24 the slot reaches
    // in to x 90 between y 8 and y 32, the counterpart of the tab on the item's left.
    ctl::fillPath(env, g, fill, x, y, w, h,
        { { x, y }, { x + w, y }, { x + w, y + s.m }, { x + w - nw, y + s.m }, { x + w - nw, y + h - s.k },
            { x + w, y + h - s.k }, { x + w, y + h }, { x, y + h }, { x, y } });
}

void areaRing(MethodEnv* env, Atom g, double x, double y, double w, double h, double nw, double nH, double f, Atom fill)
{
    Slot s = areaSlot(h, nH);
    // The seam lies at the middle of the top edge, as in itemRing, here brought to a whole number.
    double m = s.m, k = s.k, c = doubleToInt32(x + matchRound(w * 0.5));
    // Again an outer and an inner edge in one path. Around the slot the inner edge has to move
    // into the body, so f is added below the slot and subtracted above and beside it: for w 100, h
    // 40, nw 10, nH 24 and f 2 the slot's edge is at x 90 from 8 to 32 and the band's other edge
    // at x 88 from 6 to 34. The strips above and below the slot must be at least 2f high, or the
    // inner edge would cross itself.
    ctl::fillPath(env, g, fill, x, y, w, h,
        { { c + 0.01, y }, { x + w, y }, { x + w, y + m }, { x + w - nw, y + m }, { x + w - nw, y + h - k },
            { x + w, y + h - k }, { x + w, y + h }, { x, y + h }, { x, y }, { c, y }, { c, y + f }, { x + f, y + f },
            { x + f, y + h - f }, { x + w - f, y + h - f }, { x + w - f, y + h - k + f },
            { x + w - nw - f, y + h - k + f }, { x + w - nw - f, y + m - f }, { x + w - f, y + m - f },
            { x + w - f, y + f }, { c + 0.01, y + f }, { c + 0.01, y } });
}

// ---- review icons ----

template <class Fields> void dropReviewIcon(MethodEnv* env, SpriteObject* self)
{
    Atom icon = kit::slots<Fields>(env, self)->m_spReviewIcon;
    // Redraw gets here at each drawing outside review mode, so having no icon is the usual case.
    if (!present(icon))
        return;
    // The icon exists from newReviewIcon on but becomes a child only in labelIcon. removeChild
    // fails for an object that is not a child, so the state is asked first.
    if (ctl::isChildOf(env, self->toAtom(), icon))
        kit::call(env, Member::qxSprite_removeChild, self->toAtom(), icon);
    kit::call(env, Member::qxSprite_Destroy, icon);
    // Clearing the field after the icon is destroyed lets the next review build a new one; a stale
    // reference would pass the presence tests in itemReview and areaReview.
    kit::store(self, &kit::slots<Fields>(env, self)->m_spReviewIcon, nullObjectAtom);
}

// Creates the icon and keeps it in the partner's field, but does not show it. The caller still has
// to colour it and pass it to labelIcon, which adds it to the display list.
template <class Fields> Atom newReviewIcon(MethodEnv* env, SpriteObject* self)
{
    Atom icon = kit::construct(env, Type::qxIcon);
    kit::set(env, Member::qxIcon_IconId, icon, kit::textAtom(env, "icon_match_review"));
    kit::storeCoerced(self, &kit::slots<Fields>(env, self)->m_spReviewIcon, icon);
    return icon;
}

// The icon has three parts named stroke, inner and bg; the arguments say which entry of the
// partner's own colour table goes into each. An area, for instance, passes "correct_stroke",
// "neutral_inner" and "neutral_bg".
template <class Fields>
void colourIcon(MethodEnv* env, SpriteObject* self, Atom icon, const char* stroke, const char* inner, const char* bg)
{
    kit::call(env, Member::qxIcon_SetSubColor, icon, kit::textAtom(env, "stroke"),
        ctl::namedFill(env, kit::slots<Fields>(env, self)->m_listColors, stroke));
    kit::call(env, Member::qxIcon_SetSubColor, icon, kit::textAtom(env, "inner"),
        ctl::namedFill(env, kit::slots<Fields>(env, self)->m_listColors, inner));
    kit::call(env, Member::qxIcon_SetSubColor, icon, kit::textAtom(env, "bg"),
        ctl::namedFill(env, kit::slots<Fields>(env, self)->m_listColors, bg));
}

// The label is the partner's own review index, not that of the object it is joined to, so the
// learner finds the right partner by looking for the same number. For items this runs at each
// review drawing; adding a child that is already there only brings it to the front.
template <class Fields> void labelIcon(MethodEnv* env, SpriteObject* self, Atom icon)
{
    kit::set(env, Member::qxIcon_Text, icon,
        kit::textAtom(env, std::to_string(kit::slots<Fields>(env, self)->m_nReviewIndex).c_str()));
    kit::call(env, Member::qxSprite_addChild, self->toAtom(), icon);
}

// An item's icon follows its pairing at every review drawing; in an area the item moves beside it.
void itemReview(MethodEnv* env, SpriteObject* self)
{
    // Leaving review mode removes the icon with the next redraw, since nothing else in the drawing
    // does so.
    if (!(kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bReviewMode != 0)) {
        dropReviewIcon<qxSmoothMatchDragItemInstanceSlots>(env, self);
        return;
    }
    Atom icon = itemFields(env, self)->m_spReviewIcon;
    if (!present(icon))
        icon = newReviewIcon<qxSmoothMatchDragItemInstanceSlots>(env, self);
    labelIcon<qxSmoothMatchDragItemInstanceSlots>(env, self, icon);
    Atom area = itemFields(env, self)->m_spCurrentDropArea;
    // An item left without an area counts as wrong, and it stays where it is because there is
    // nothing to stand beside.
    if (!present(area)) {
        colourIcon<qxSmoothMatchDragItemInstanceSlots>(
            env, self, icon, "incorrect_stroke", "incorrect_inner", "incorrect_bg");
        return;
    }
    // A pairing is right when both sides carry the same review index, so the order or position of
    // the objects on the slide has no influence.
    if (so::intOf(kit::get(env, Member::qxSmoothMatchDropArea_ReviewIndex, area))
        == itemFields(env, self)->m_nReviewIndex)
        colourIcon<qxSmoothMatchDragItemInstanceSlots>(
            env, self, icon, "correct_stroke", "correct_inner", "correct_bg");
    else
        colourIcon<qxSmoothMatchDragItemInstanceSlots>(
            env, self, icon, "incorrect_stroke", "incorrect_inner", "incorrect_bg");
    // The place is worked out from the area each time, not from the item's present x, so repeated
    // redraws do not push the item along. An area at x 50 with width 120 puts it at 180. The sum
    // is valid because StopObjectDrag gave the item the area's parent, and both x values are
    // measured in the same container.
    kit::set(env, Member::qxStageObject_x, self->toAtom(),
        kit::num(env,
            kit::toNumber(kit::get(env, Member::qxSpriteBase_x, area))
                + kit::toNumber(kit::get(env, Member::qxSprite_width, area)) + kMatchReviewGap));
}

// An area's icon keeps the colours of its first review drawing.
void areaReview(MethodEnv* env, SpriteObject* self)
{
    if (!(kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bReviewMode != 0)) {
        dropReviewIcon<qxSmoothMatchDropAreaInstanceSlots>(env, self);
        return;
    }
    // An existing icon ends the work here. It is dropped only by a drawing outside review mode,
    // after which the next review judges the pairing afresh.
    if (present(areaFields(env, self)->m_spReviewIcon))
        return;
    Atom item = areaFields(env, self)->m_spCurrentDragItem;
    // An empty area counts as wrong. The test for an item comes first so that no review index is
    // read from a missing one.
    bool correct = present(item)
        && so::intOf(kit::get(env, Member::qxSmoothMatchDragItem_ReviewIndex, item))
            == areaFields(env, self)->m_nReviewIndex;
    Atom icon = newReviewIcon<qxSmoothMatchDropAreaInstanceSlots>(env, self);
    colourIcon<qxSmoothMatchDropAreaInstanceSlots>(
        env, self, icon, correct ? "correct_stroke" : "incorrect_stroke", "neutral_inner", "neutral_bg");
    labelIcon<qxSmoothMatchDropAreaInstanceSlots>(env, self, icon);
}

// ---- the item's steps ----

void matchEvent(MethodEnv* env, SpriteObject* self, const char* type) { so::dispatchAction(env, self, type); }

// Turns the partner's own data into the text object that the base constructor expects; absent data
// is passed on as null without calling the converter.
Atom textDataOf(MethodEnv* env, Atom data)
{
    return present(data) ? kit::callStatic(env, Member::qdDataUtils_static_CreateTextObj, data) : nullObjectAtom;
}

// The areas of the list visible in their parent's scroll rectangle whose boxes touch the item's.
std::vector<Atom> touchedAreas(MethodEnv* env, SpriteObject* self)
{
    // Areas are kept in the order of the list. GetCollision depends on it, as it treats the first
    // entry as the default choice.
    std::vector<Atom> out;
    Atom areas = kit::A(itemFields(env, self)->m_arrDropAreas);
    uint32_t count = present(areas) ? kit::lengthOf(env, areas) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom area = kit::itemOf(env, areas, i);
        // An area scrolled out of sight can still overlap the item by its coordinates; leaving it
        // out keeps an item from dropping into something the learner cannot see.
        if (!present(area) || !atomToBoolean(kit::call(env, Member::qxStageObject_IsScrollVisible, area)))
            continue;
        if (ctl::hitsObject(env, area, self->toAtom()))
            out.push_back(area);
    }
    return out;
}

// Collisions between items are tested on their click areas and not on the whole objects, so a
// review icon or other child sticking out does not make a home count as taken.
Atom clickAreaOf(MethodEnv* env, Atom object)
{
    return kit::fieldOf(env, object, TAPESTRY_SLOT(qxStageObjectInstanceSlots, m_spClickArea));
}

// Tells whether the item overlaps another one where it stands now. It looks only at the present
// position, so callers move the item first and ask afterwards, as MoveEmptyPosition does for each
// home it tries.
bool meetsSibling(MethodEnv* env, SpriteObject* self)
{
    Atom mine = clickAreaOf(env, self->toAtom());
    Atom siblings = kit::A(itemFields(env, self)->m_arrSiblings);
    uint32_t count = present(siblings) ? kit::lengthOf(env, siblings) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        Atom sibling = kit::itemOf(env, siblings, i);
        // The item itself is left out by identity: it would always meet itself, and no home would
        // ever count as free.
        if (present(sibling) && sibling != self->toAtom() && ctl::hitsObject(env, mine, clickAreaOf(env, sibling)))
            return true;
    }
    return false;
}

// Goes through the x and y properties rather than the fields, so whatever their setters do takes
// place as well.
void placeAt(MethodEnv* env, SpriteObject* self, Atom x, Atom y)
{
    kit::set(env, Member::qxStageObject_x, self->toAtom(), x);
    kit::set(env, Member::qxStageObject_y, self->toAtom(), y);
}

} // namespace

void script_qxSmoothMatch_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxSmoothMatchDragItem, ClassNumber::qxSmoothMatchDropArea });
}

// ================= the drag item =================

void qxSmoothMatchDragItem_classInit(ClassClosure*, MethodEnv*) { }

// Prepares the data before the base constructor and the shapes after it, then makes the item known
// to its siblings and gathers the areas. Items and areas may be created in either order: this
// constructor picks up those that exist, and later ones announce themselves through AddSibling and
// AddDropArea.
void qxSmoothMatchDragItem_constructor(
    SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    Atom me = self->toAtom();
    // InitData takes the review index and the connect data from this field, so it is filled before
    // the base constructor starts.
    kit::storeCoerced(self, &itemFields(env, self)->m_dataDragItem, data);
    kit::constructBase(
        env, self, { handler, parent, textDataOf(env, data), slide, trueAtom, nullStringAtom, trueAtom });
    ctl::listenToRolls(env, self, Member::qxSmoothMatchDragItem_OnRollout, Member::qxSmoothMatchDragItem_OnRollover);
    // Set after the base constructor, which gives the text fields their first values. The last two
    // margins are those of the drop area exchanged, as the tab is on the item's left and the slot
    // on the area's right.
    ctl::setMargins(env, self, 2, 2, 20, 10);
    kit::call(env, Member::qxSmoothMatchDragItem_BuildColorList, me);
    kit::storeCoerced(self, &itemFields(env, self)->m_shDragBg, ctl::newShape(env));
    kit::storeCoerced(self, &itemFields(env, self)->m_shDragHover, ctl::newShape(env));
    kit::storeCoerced(self, &itemFields(env, self)->m_shDragConnected, ctl::newShape(env));
    // The background goes just above the inherited background if there is one, otherwise to the
    // very bottom. The hover and connected shapes stay detached; StartHover and EndHover later use
    // the place this shape holds.
    kit::call(env, Member::qxSprite_addChildAt, me, kit::A(itemFields(env, self)->m_shDragBg),
        kit::Ai(env, present(kit::slots<qxStageObjectInstanceSlots>(env, self)->m_spBg) ? 1 : 0));
    Atom siblings = ctl::slideObjectsOfType(env, self, "smoothmatchdragitem");
    kit::storeCoerced(self, &itemFields(env, self)->m_arrSiblings, siblings);
    // Sibling lists must be mutual. An item created second finds the first by the search above,
    // but the first was built when the second did not exist and has to be told.
    for (uint32_t i = 0; i < kit::lengthOf(env, siblings); ++i)
        kit::call(env, Member::qxSmoothMatchDragItem_AddSibling, kit::itemOf(env, siblings, i), me);
    // Takes in the areas that already exist; those created later add themselves from their own
    // constructor.
    kit::storeCoerced(
        self, &itemFields(env, self)->m_arrDropAreas, ctl::slideObjectsOfType(env, self, "smoothmatchdroparea"));
    ctl::createSelectedItem(env, self);
    kit::call(env, Member::qxStageObject_SetAccProperties, me,
        kit::A(kit::slots<qxStageObjectInstanceSlots>(env, self)->m_strAltText),
        uintAtom(env->core(), kMatchRoleGraphic));
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bDragEnabled = true;
}

// The base constructors give the text fields their first values before this runs, so the text
// placement and tab flags of the pair are set here, before the text is read.
void qxSmoothMatchDragItem_InitData(SpriteObject* self, MethodEnv* env)
{
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bTabEnabled = true;
    kit::slots<qxTextInstanceSlots>(env, self)->m_bUsePosition = true;
    ctl::handleMouseInternally(env, self);
    Atom data = itemFields(env, self)->m_dataDragItem;
    // The number compared in review with that of the area; see itemReview and areaReview.
    itemFields(env, self)->m_nReviewIndex
        = so::intOf(kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjDragItemInstanceSlots, reviewdata)));
    kit::storeString(self, &itemFields(env, self)->m_strConnectData,
        kit::newText(
            env, so::textOf(env, kit::fieldIfAny(env, data, TAPESTRY_SLOT(qdObjDragItemInstanceSlots, connectdata)))));
    // The base's part runs last, after the placement and tab flags are set, because it reads the
    // text.
    kit::callSuper(env, Member::qxText_InitData, self);
}

// The ending is the type name by which both constructors look for items on the slide. Changing it
// here alone would leave items and areas unaware of each other.
String* qxSmoothMatchDragItem_ObjectType_get(SpriteObject* self, MethodEnv* env)
{
    Atom base = kit::getSuper(env, Member::qxText_ObjectType, self);
    return kit::newText(env, so::textOf(env, base) + u"/smoothmatchdragitem");
}

String* qxSmoothMatchDragItem_ConnectData_get(SpriteObject* self, MethodEnv* env)
{
    return kit::newText(env, so::textOf(env, kit::A(itemFields(env, self)->m_strConnectData)));
}

// Adds without looking for duplicates; each item calls this once on each sibling, from its
// constructor.
void qxSmoothMatchDragItem_AddSibling(SpriteObject* self, Atom item, MethodEnv* env)
{
    kit::push(env, kit::A(itemFields(env, self)->m_arrSiblings), item);
}

void qxSmoothMatchDragItem_AddDropArea(SpriteObject* self, Atom area, MethodEnv* env)
{
    kit::push(env, kit::A(itemFields(env, self)->m_arrDropAreas), area);
}

int32_t qxSmoothMatchDragItem_ReviewIndex_get(SpriteObject* self, MethodEnv* env)
{
    return itemFields(env, self)->m_nReviewIndex;
}

// While the item is dragged this is the area it hovers over, not a completed pairing. Once the
// drag has ended it is the area the item sits in, or null.
Atom qxSmoothMatchDragItem_DropArea_get(SpriteObject* self, MethodEnv* env)
{
    return itemFields(env, self)->m_spCurrentDropArea;
}

// Gives empty text instead of null when there is no area, so the result can be compared directly.
// During a drag it follows the hovered area.
String* qxSmoothMatchDragItem_DropTargetId_get(SpriteObject* self, MethodEnv* env)
{
    Atom area = itemFields(env, self)->m_spCurrentDropArea;
    return kit::newText(env, present(area) ? so::textOf(env, kit::get(env, Member::qxObjectSprite_Id, area)) : u"");
}

void qxSmoothMatchDragItem_OnRollout(SpriteObject* self, Atom, MethodEnv* env)
{
    kit::call(env, Member::qxSmoothMatchDragItem_EndHover, self->toAtom());
}

void qxSmoothMatchDragItem_OnRollover(SpriteObject* self, Atom, MethodEnv* env)
{
    kit::call(env, Member::qxSmoothMatchDragItem_StartHover, self->toAtom());
}

// The first touched area, unless a later touched one lies under the pointer.
Atom qxSmoothMatchDragItem_GetCollision(SpriteObject* self, MethodEnv* env)
{
    std::vector<Atom> areas = touchedAreas(env, self);
    if (areas.empty())
        return nullObjectAtom;
    // With a single candidate the pointer does not matter, so the item's edge is enough to choose
    // an area.
    if (areas.size() == 1)
        return areas.front();
    Atom me = self->toAtom();
    // The pointer is known in the item's own coordinates, but hitTestPoint expects stage
    // coordinates, hence the conversion.
    Atom global = kit::call(env, api::Member::DisplayObject_localToGlobal, me, ctl::pointerIn(env, me));
    double gx = ctl::pointX(env, global), gy = ctl::pointY(env, global);
    // The search starts at the second area because the first is the answer anyway if no other
    // contains the pointer. With A, B and C touched and the pointer over C the result is C; over
    // both A and B it is B. The false argument tests the bounding box, so the open slot of an area
    // counts as part of it.
    for (size_t i = 1; i < areas.size(); ++i) {
        if (atomToBoolean(kit::call(env, api::Member::DisplayObject_hitTestPoint, areas[i], kit::num(env, gx),
                kit::num(env, gy), falseAtom)))
            return areas[i];
    }
    return areas.front();
}

// Called by an area that gives its place to another item. It clears this item's side and sends it
// home, but does not touch the area, which overwrites its own reference afterwards.
void qxSmoothMatchDragItem_DetachDropArea(SpriteObject* self, MethodEnv* env)
{
    // Noted before the field is cleared, as the event at the end is due only if there was a
    // connection.
    bool wasIn = present(itemFields(env, self)->m_spCurrentDropArea);
    // Cleared before the move: MoveEmptyPosition may call EndHover, which would otherwise put the
    // connected outline back on an item that is now free.
    kit::store(self, &itemFields(env, self)->m_spCurrentDropArea, nullObjectAtom);
    ctl::setSelectedItem(env, self, -1);
    Atom connected = kit::A(itemFields(env, self)->m_shDragConnected);
    if (ctl::isChildOf(env, self->toAtom(), connected))
        kit::call(env, Member::qxSprite_removeChild, self->toAtom(), connected);
    kit::call(env, Member::qxSmoothMatchDragItem_MoveEmptyPosition, self->toAtom());
    // Sent last, when the item is already in its new place, so a handler finds the state settled.
    if (wasIn)
        matchEvent(env, self, "ondragdisconnect");
}

// Back into the container it came from, at its own home, or at the first home of a sibling where it
// meets no sibling, or at its own home when every home is taken.
void qxSmoothMatchDragItem_MoveEmptyPosition(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom container = itemFields(env, self)->m_spObjectContainer;
    // The container is changed before the position, since x and y count from the parent's origin.
    // An item that was never dragged may have no container recorded and then stays under its
    // present parent.
    if (present(container))
        kit::call(env, api::Member::DisplayObjectContainer_addChild, container, me);
    Atom homeX = kit::Ai(env, kit::slots<qxStageObjectInstanceSlots>(env, self)->m_nShuffleXPos),
         homeY = kit::Ai(env, kit::slots<qxStageObjectInstanceSlots>(env, self)->m_nShuffleYPos);
    placeAt(env, self, homeX, homeY);
    if (meetsSibling(env, self)) {
        bool found = false;
        Atom siblings = kit::A(itemFields(env, self)->m_arrSiblings);
        // Each sibling's home is tried by moving there and testing for overlap, until one is free.
        // With homes at y 0, 50 and 100 and items standing at the first two, an item whose own
        // home is 0 ends up at 100.
        for (uint32_t i = 0; !found && i < kit::lengthOf(env, siblings); ++i) {
            Atom sibling = kit::itemOf(env, siblings, i);
            if (!present(sibling))
                continue;
            placeAt(env, self, kit::get(env, Member::qxStageObject_ShuffleXPos, sibling),
                kit::get(env, Member::qxStageObject_ShuffleYPos, sibling));
            found = !meetsSibling(env, self);
        }
        // Without a free place the item returns to its own home and overlaps, rather than staying
        // at the last home tried.
        if (!found)
            placeAt(env, self, homeX, homeY);
    }
    // The move can take the item away from under a resting pointer, so the hover look is ended
    // unless the pointer is still on it.
    if (!ctl::pointerOnShape(env, me))
        kit::call(env, Member::qxSmoothMatchDragItem_EndHover, me);
}

void qxSmoothMatchDragItem_StartHover(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom bg = kit::A(itemFields(env, self)->m_shDragBg);
    // An item in an area shows no hover look. A missing background means the hover shape already
    // stands in for it, so a second rollover changes nothing.
    if (present(itemFields(env, self)->m_spCurrentDropArea) || !ctl::isChildOf(env, me, bg))
        return;
    // The position is read before the removal so that the hover shape takes exactly the same
    // layer, beneath the text.
    int32_t at = ctl::childIndex(env, me, bg);
    kit::call(env, Member::qxSprite_removeChild, me, bg);
    kit::call(env, Member::qxSprite_addChildAt, me, kit::A(itemFields(env, self)->m_shDragHover), kit::Ai(env, at));
}

void qxSmoothMatchDragItem_EndHover(SpriteObject* self, MethodEnv* env)
{
    Atom me = self->toAtom();
    Atom hover = kit::A(itemFields(env, self)->m_shDragHover);
    // Safe to call at any time: without the hover shape there is nothing to swap back, and the
    // connected outline is not added a second time.
    if (!ctl::isChildOf(env, me, hover))
        return;
    int32_t at = ctl::childIndex(env, me, hover);
    kit::call(env, Member::qxSprite_removeChild, me, hover);
    // For an item in an area both shapes go in at the same position. The background comes second
    // and pushes the outline one up, so the outline lies over the fill. StopObjectDrag relies on
    // this to show the connected look.
    if (present(itemFields(env, self)->m_spCurrentDropArea))
        kit::call(
            env, Member::qxSprite_addChildAt, me, kit::A(itemFields(env, self)->m_shDragConnected), kit::Ai(env, at));
    kit::call(env, Member::qxSprite_addChildAt, me, kit::A(itemFields(env, self)->m_shDragBg), kit::Ai(env, at));
}

void qxSmoothMatchDragItem_StartObjectDrag(SpriteObject* self, MethodEnv* env)
{
    // A second press while dragging must not start over: it would overwrite the remembered
    // container and area with those of the running drag.
    if ((kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bDragging != 0))
        return;
    Atom me = self->toAtom();
    ctl::beginItemDrag(env, self, &itemFields(env, self)->m_spObjectContainer);
    Atom area = itemFields(env, self)->m_spCurrentDropArea;
    // Kept so that StopObjectDrag can return the item to the area it came from. For a free item
    // this stores null and so also wipes out the area of an earlier drag.
    kit::storeCoerced(self, &itemFields(env, self)->m_spLastDropArea, area);
    if (present(area)) {
        // Both sides are released at once, the area first; it resets its own index and sends its
        // own event. From here on the item's area field is used for hovering only.
        kit::call(env, Member::qxSmoothMatchDropArea_DetachDragItem, area);
        kit::store(self, &itemFields(env, self)->m_spCurrentDropArea, nullObjectAtom);
        matchEvent(env, self, "ondragdisconnect");
    }
    ctl::moveToDragLayer(env, self);
    // The hover is followed by the stage's frame event rather than by pointer moves, so it stays
    // right when the slide changes under a resting pointer.
    ctl::objectListen(env, self, ctl::stageOf(env, me), "enterFrame", Member::qxSmoothMatchDragItem_UpdateDragHover);
    matchEvent(env, self, "ondragstart");
    // One update at once, so an area under the item lights up before the next frame. The null
    // event marks it as not coming from a frame, and no drag event is sent for it.
    kit::call(env, Member::qxSmoothMatchDragItem_UpdateDragHover, me, nullObjectAtom, falseAtom);
}

void qxSmoothMatchDragItem_UpdateDragHover(SpriteObject* self, tapestry::EventObject* event, bool force, MethodEnv* env)
{
    if (!ctl::followPointerWhileDragged(env, self, force))
        return;
    Atom area = kit::call(env, Member::qxSmoothMatchDragItem_GetCollision, self->toAtom());
    Atom current = itemFields(env, self)->m_spCurrentDropArea;
    // Work is done only when the area changes. The old area is left before the new one is entered,
    // so going straight from one to the next gives "ondragout" and then "ondragover", and two
    // areas are never lit together.
    if (area != current) {
        if (present(current)) {
            kit::call(env, Member::qxSmoothMatchDropArea_EndDragHover, current);
            matchEvent(env, self, "ondragout");
        }
        // Stored before the new area's hover starts, so a handler of "ondragover" that asks for
        // the drop target gets the new one.
        kit::storeCoerced(self, &itemFields(env, self)->m_spCurrentDropArea, present(area) ? area : nullObjectAtom);
        if (present(area)) {
            kit::call(env, Member::qxSmoothMatchDropArea_StartDragHover, area);
            matchEvent(env, self, "ondragover");
        }
    }
    // Only a call made by a frame event reports the drag; the direct call from StartObjectDrag
    // passes null.
    if (event)
        ctl::dispatchDragEvent(env, self, false);
}

void qxSmoothMatchDragItem_StopObjectDrag(SpriteObject* self, MethodEnv* env)
{
    if (!ctl::endItemDrag(env, self))
        return;
    Atom me = self->toAtom();
    // Released over nothing, the item goes back to the area it was taken from. An item that has
    // been placed therefore cannot be dropped onto free ground; it becomes free only when another
    // item takes its area.
    if (!present(itemFields(env, self)->m_spCurrentDropArea))
        kit::storeCoerced(self, &itemFields(env, self)->m_spCurrentDropArea, itemFields(env, self)->m_spLastDropArea);
    Atom area = itemFields(env, self)->m_spCurrentDropArea;
    // Reached only by an item that was free before and has found no area. Its stored index is
    // still that of a free item, so it just needs a home.
    if (!present(area)) {
        kit::store(self, &itemFields(env, self)->m_spCurrentDropArea, nullObjectAtom);
        kit::call(env, Member::qxSmoothMatchDragItem_MoveEmptyPosition, me);
        return;
    }
    kit::call(env, Member::qxSmoothMatchDropArea_EndDragHover, area);
    // The item leaves the drag layer and joins the area's own parent, which makes the coordinates
    // below comparable and puts the item in front of its area.
    ctl::removeFromParent(env, me);
    Atom areaParent = kit::get(env, api::Member::DisplayObject_parent, area);
    if (present(areaParent))
        kit::call(env, api::Member::DisplayObjectContainer_addChild, areaParent, me);
    // An area at x 40 with width 120 has SnapX 110, so the item goes to x 150 and its tab fills
    // the slot from 150 to 160. SnapY is 0, so the tops are level.
    placeAt(env, self,
        kit::num(env,
            kit::toNumber(kit::get(env, Member::qxSpriteBase_x, area))
                + kit::toNumber(kit::get(env, Member::qxSmoothMatchDropArea_SnapX, area))),
        kit::num(env,
            kit::toNumber(kit::get(env, Member::qxSpriteBase_y, area))
                + kit::toNumber(kit::get(env, Member::qxSmoothMatchDropArea_SnapY, area))));
    // If the area holds another item, that one is sent home within this call. It is free by the
    // time the loop below looks at the siblings.
    kit::call(env, Member::qxSmoothMatchDropArea_AttachDragItem, area, me);
    // The area has stored this item's index in AttachDragItem; this is the other half, and both
    // are needed for the pair to be restored.
    ctl::setSelectedItem(env, self, so::intOf(kit::get(env, Member::qxStageObject_ObjectIndex, area)));
    Atom siblings = kit::A(itemFields(env, self)->m_arrSiblings);
    Atom mine = clickAreaOf(env, me);
    for (uint32_t i = 0; i < kit::lengthOf(env, siblings); ++i) {
        Atom sibling = kit::itemOf(env, siblings, i);
        // Items sitting in an area stay there, even if they overlap. The check also passes over
        // this item, whose own area is set by now, so it is never tested against itself.
        if (!present(sibling) || present(kit::get(env, Member::qxSmoothMatchDragItem_DropArea, sibling)))
            continue;
        // A free item now covered by the placed one would be hard to reach, so it looks for
        // another home.
        if (ctl::hitsObject(env, mine, clickAreaOf(env, sibling)))
            kit::call(env, Member::qxSmoothMatchDragItem_MoveEmptyPosition, sibling);
    }
    // Run while the area is set, so that EndHover swaps the hover shape for both the background
    // and the connected outline.
    kit::call(env, Member::qxSmoothMatchDragItem_EndHover, me);
    matchEvent(env, self, "ondragconnect");
}

// A restored pairing: the item is in the area its variable names, with its in-area outline. An index
// that names no matching area leaves the item free.
void qxSmoothMatchDragItem_SetResumeData(SpriteObject* self, String* data, MethodEnv* env)
{
    // The base restores the variables, and the index read next is one of them; asking earlier
    // would give the value from before the restore.
    kit::callSuper(env, Member::qxStageObject_SetResumeData, self, kit::A(data));
    int32_t index = ctl::selectedItem(env, self);
    if (index < 0)
        return;
    Atom slide = kit::slots<qxStageObjectInstanceSlots>(env, self)->m_oSlideOwner;
    Atom area = present(slide) ? kit::call(env, Member::qxSlideBase_GetObjectByIndex, slide, kit::Ai(env, index))
                               : nullObjectAtom;
    // The index comes from saved data and may name an object of another kind. Checking the class
    // keeps such an object from being addressed as an area.
    if (!kit::isA(env, area, Type::qxSmoothMatchDropArea)) {
        kit::store(self, &itemFields(env, self)->m_spCurrentDropArea, nullObjectAtom);
        return;
    }
    // Only the item's own side is set, without an event. The area does its half in its own
    // SetResumeData.
    kit::storeCoerced(self, &itemFields(env, self)->m_spCurrentDropArea, area);
    Atom me = self->toAtom();
    Atom bg = kit::A(itemFields(env, self)->m_shDragBg);
    if (ctl::isChildOf(env, me, bg))
        kit::call(env, Member::qxSprite_addChildAt, me, kit::A(itemFields(env, self)->m_shDragConnected),
            kit::Ai(env, ctl::childIndex(env, me, bg)));
}

void qxSmoothMatchDragItem_Redraw(SpriteObject* self, MethodEnv* env)
{
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bHasMouseTrigger = true;
    kit::callSuper(env, Member::qxText_Redraw, self);
    auto* f = tapestry::engine::spriteFields(self, env);
    double w = f->m_nWidth, h = f->m_nHeight;
    int32_t n = matchTabHeight(self, env);
    Atom bg = kit::A(itemFields(env, self)->m_shDragBg);
    Atom hover = kit::A(itemFields(env, self)->m_shDragHover);
    Atom connected = kit::A(itemFields(env, self)->m_shDragConnected);
    // All three are cleared, including the ones not showing, because each may be attached later
    // without another drawing.
    for (Atom shape : { bg, hover, connected })
        ctl::clearGraphics(env, shape);
    Atom g = ctl::graphicsOf(env, bg);
    // Body and tab height shrink by the same 2, so the shoulder keeps its height and the fill lies
    // one pixel inside the outline on all sides. For a height of 40 and a tab of 24 the fill's tab
    // runs from 9 to 31 inside an outline from 8 to 32.
    itemFill(env, g, 1, 1, w - 2, h - 2, n - 2, ctl::namedFill(env, itemFields(env, self)->m_listColors, "bg"));
    itemRing(env, g, 1, 1, w - 2, h - 2, n - 2, 2, ctl::namedFill(env, itemFields(env, self)->m_listColors, "inner"));
    Atom hg = ctl::graphicsOf(env, hover);
    // The hover fill is inset by 2, leaving a clear line between it and the one pixel ring along
    // the full edge.
    itemFill(env, hg, 2, 2, w - 4, h - 4, n - 4, ctl::namedFill(env, itemFields(env, self)->m_listColors, "hover"));
    itemRing(env, hg, 0, 0, w, h, n, 1, ctl::namedFill(env, itemFields(env, self)->m_listColors, "hover"));
    // Drawn on the background shape after its fills, so the dots lie on top. They vanish with that
    // shape when the hover look takes over.
    itemDots(env, self, g, 0, 0, doubleToInt32(w), doubleToInt32(h), n);
    itemRing(env, ctl::graphicsOf(env, connected), 0, 0, w, h, n, 1,
        ctl::namedFill(env, itemFields(env, self)->m_listColors, "stroke"));
    // Comes last so that the icon lies over everything drawn before; in review it may also move
    // the item.
    itemReview(env, self);
}

// The unnamed number before the notch height and the fill are ignored: the tab is always
// kMatchNotch deep and the dots take the item's own stroke colour.
void qxSmoothMatchDragItem_DrawShapeDottedBorder(SpriteObject* self, tapestry::GraphicsObject* g, int32_t x, int32_t y,
    int32_t width, int32_t height, int32_t, int32_t notchHeight, Atom, MethodEnv* env)
{
    itemDots(env, self, matchGraphics(g), x, y, width, height, notchHeight);
}

// The thickness reaches inwards from the given box, so the border never makes the shape larger.
// The unnamed number before the notch height has no effect, as the tab depth is fixed.
void qxSmoothMatchDragItem_DrawShapeBorder(SpriteObject*, tapestry::GraphicsObject* g, int32_t x, int32_t y,
    int32_t width, int32_t height, int32_t, int32_t notchHeight, int32_t thickness, Atom fill, MethodEnv* env)
{
    itemRing(env, matchGraphics(g), x, y, width, height, notchHeight, thickness, fill);
}

void qxSmoothMatchDragItem_DrawShapeFill(SpriteObject*, tapestry::GraphicsObject* g, int32_t x, int32_t y,
    int32_t width, int32_t height, int32_t, int32_t notchHeight, Atom fill, MethodEnv* env)
{
    itemFill(env, matchGraphics(g), x, y, width, height, notchHeight, fill);
}

// Has to run before the first Redraw, which takes all its fills from this list. The colours in the
// item's data are handed over together with the defaults.
void qxSmoothMatchDragItem_BuildColorList(SpriteObject* self, MethodEnv* env)
{
    ctl::buildColorList(env, self, &itemFields(env, self)->m_listColors,
        kit::fieldIfAny(env, itemFields(env, self)->m_dataDragItem, TAPESTRY_SLOT(qdStageObjectInstanceSlots, colors)),
        kMatchItemColors);
}

// ================= the drop area =================

void qxSmoothMatchDropArea_classInit(ClassClosure*, MethodEnv*) { }

// Mirrors the item's constructor. The area keeps no list of items; it enters itself in the list of
// each item that exists, and items created later find it by their own search.
void qxSmoothMatchDropArea_constructor(
    SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    Atom me = self->toAtom();
    kit::storeCoerced(self, &areaFields(env, self)->m_dataDropArea, data);
    kit::constructBase(
        env, self, { handler, parent, textDataOf(env, data), slide, trueAtom, nullStringAtom, trueAtom });
    ctl::setMargins(env, self, 2, 2, 10, 20);
    kit::storeCoerced(self, &areaFields(env, self)->m_shDropBg, ctl::newShape(env));
    kit::storeCoerced(self, &areaFields(env, self)->m_shDropHover, ctl::newShape(env));
    // Only the background is shown from the start. The hover outline stays detached until an item
    // is dragged over the area.
    kit::call(env, Member::qxSprite_addChild, me, kit::A(areaFields(env, self)->m_shDropBg));
    kit::call(env, Member::qxSmoothMatchDropArea_BuildColorList, me);
    Atom items = ctl::slideObjectsOfType(env, self, "smoothmatchdragitem");
    for (uint32_t i = 0; i < kit::lengthOf(env, items); ++i)
        kit::call(env, Member::qxSmoothMatchDragItem_AddDropArea, kit::itemOf(env, items, i), me);
    ctl::createSelectedItem(env, self);
    kit::call(env, Member::qxStageObject_SetAccProperties, me,
        kit::A(kit::slots<qxStageObjectInstanceSlots>(env, self)->m_strAltText),
        uintAtom(env->core(), kMatchRoleGraphic));
}

void qxSmoothMatchDropArea_InitData(SpriteObject* self, MethodEnv* env)
{
    kit::slots<qxStageObjectInstanceSlots>(env, self)->m_bTabEnabled = true;
    kit::slots<qxTextInstanceSlots>(env, self)->m_bUsePosition = true;
    kit::callSuper(env, Member::qxText_InitData, self);
    // Must equal the review index of the item that belongs here for the pair to count as right.
    areaFields(env, self)->m_nReviewIndex = so::intOf(kit::fieldIfAny(
        env, areaFields(env, self)->m_dataDropArea, TAPESTRY_SLOT(qdObjDropAreaInstanceSlots, reviewdata)));
}

TAPESTRY_DROP_AREA_ACCESSORS(qxSmoothMatchDropArea, qxSmoothMatchDragItem, "smoothmatchdroparea")

int32_t qxSmoothMatchDropArea_ReviewIndex_get(SpriteObject* self, MethodEnv* env)
{
    return areaFields(env, self)->m_nReviewIndex;
}

// Where the item's left edge goes, counted from the area's own. A width of 120 gives 110, so the
// tab lies inside the slot and not beside the area.
int32_t qxSmoothMatchDropArea_SnapX_get(SpriteObject* self, MethodEnv* env)
{
    return tapestry::engine::spriteFields(self, env)->m_nWidth - kMatchNotch;
}

// The tops are level. Tab and slot are both centred and take the same share of the height, so they
// meet when item and area are equally high.
int32_t qxSmoothMatchDropArea_SnapY_get(SpriteObject*, MethodEnv*) { return 0; }

// Added on top of the other children so the outline is not covered by the text. Adding it again
// while it shows does not produce a second one.
void qxSmoothMatchDropArea_StartDragHover(SpriteObject* self, MethodEnv* env)
{
    kit::call(env, Member::qxSprite_addChild, self->toAtom(), kit::A(areaFields(env, self)->m_shDropHover));
}

void qxSmoothMatchDropArea_EndDragHover(SpriteObject* self, MethodEnv* env)
{
    // StopObjectDrag calls this also for an area the item falls back to, which was not lit, so the
    // outline may be missing here.
    Atom hover = kit::A(areaFields(env, self)->m_shDropHover);
    if (ctl::isChildOf(env, self->toAtom(), hover))
        kit::call(env, Member::qxSprite_removeChild, self->toAtom(), hover);
}

// Sets only the area's side of the pairing and sends a previous item home. The item's own area and
// index are up to the caller, as in StopObjectDrag.
void qxSmoothMatchDropArea_AttachDragItem(SpriteObject* self, Atom item, MethodEnv* env)
{
    Atom held = areaFields(env, self)->m_spCurrentDragItem;
    // Attaching the same item again, or nothing, changes no state and sends no event.
    if (item == held || !present(item))
        return;
    // The earlier item is sent home before the new one is stored. Its DetachDropArea does not call
    // back into this area, so the two cannot loop.
    if (present(held))
        kit::call(env, Member::qxSmoothMatchDragItem_DetachDropArea, held);
    kit::storeCoerced(self, &areaFields(env, self)->m_spCurrentDragItem, item);
    ctl::setSelectedItem(env, self, so::intOf(kit::get(env, Member::qxStageObject_ObjectIndex, item)));
    // Replacing an item counts as two changes for the area, and both events follow the swap: a
    // handler of the first already finds the new item in place.
    if (present(held))
        matchEvent(env, self, "ondragdisconnect");
    matchEvent(env, self, "ondragconnect");
}

// Forgets the item without moving or informing it. StartObjectDrag, which calls this, clears the
// item's side itself, and the item is about to follow the pointer.
void qxSmoothMatchDropArea_DetachDragItem(SpriteObject* self, MethodEnv* env)
{
    kit::store(self, &areaFields(env, self)->m_spCurrentDragItem, nullObjectAtom);
    ctl::setSelectedItem(env, self, -1);
    matchEvent(env, self, "ondragdisconnect");
}

// A restored pairing: the area takes the item its variable names (nothing when it names none).
void qxSmoothMatchDropArea_SetResumeData(SpriteObject* self, String* data, MethodEnv* env)
{
    // Restores the variables first, because the index read next comes from them.
    kit::callSuper(env, Member::qxStageObject_SetResumeData, self, kit::A(data));
    int32_t index = ctl::selectedItem(env, self);
    if (index < 0)
        return;
    Atom slide = kit::slots<qxStageObjectInstanceSlots>(env, self)->m_oSlideOwner;
    Atom item = present(slide) ? kit::call(env, Member::qxSlideBase_GetObjectByIndex, slide, kit::Ai(env, index))
                               : nullObjectAtom;
    // An index naming something other than a matching item is ignored. A restored pairing goes
    // through the normal attach, so unlike the item's side it does send "ondragconnect".
    if (kit::isA(env, item, Type::qxSmoothMatchDragItem))
        kit::call(env, Member::qxSmoothMatchDropArea_AttachDragItem, self->toAtom(), item);
}

void qxSmoothMatchDropArea_Redraw(SpriteObject* self, MethodEnv* env)
{
    kit::callSuper(env, Member::qxText_Redraw, self);
    auto* f = tapestry::engine::spriteFields(self, env);
    double w = f->m_nWidth, h = f->m_nHeight, nw = kMatchNotch;
    int32_t n = matchTabHeight(self, env);
    Atom bg = kit::A(areaFields(env, self)->m_shDropBg);
    Atom hover = kit::A(areaFields(env, self)->m_shDropHover);
    ctl::clearGraphics(env, bg);
    ctl::clearGraphics(env, hover);
    Atom g = ctl::graphicsOf(env, bg);
    // The box shrinks by 2 while the slot grows by 2, which moves the fill away from the outline
    // on both. For a height of 40 and a slot of 24 the slot of the fill runs from 7 to 33, around
    // the outline's 8 to 32.
    areaFill(env, g, 1, 1, w - 2, h - 2, nw, n + 2, ctl::namedFill(env, areaFields(env, self)->m_listColors, "bg"));
    areaRing(env, g, 0, 0, w, h, nw, n, 1, ctl::namedFill(env, areaFields(env, self)->m_listColors, "stroke"));
    // Uses the same inset box as the fill, so this band follows directly inside the one pixel
    // stroke.
    areaRing(
        env, g, 1, 1, w - 2, h - 2, nw, n + 2, 2, ctl::namedFill(env, areaFields(env, self)->m_listColors, "inner"));
    // Two pixels thick from the outer edge, so while an item hovers it covers the stroke and the
    // first pixel of the inner band.
    areaRing(env, ctl::graphicsOf(env, hover), 0, 0, w, h, nw, n, 2,
        ctl::namedFill(env, areaFields(env, self)->m_listColors, "hover"));
    areaReview(env, self);
}

// Unlike the item's counterpart this honours the given notch width, so a slot can be drawn deeper
// or shallower than kMatchNotch.
void qxSmoothMatchDropArea_DrawShapeFill(SpriteObject*, tapestry::GraphicsObject* g, int32_t x, int32_t y,
    int32_t width, int32_t height, double notchWidth, double notchHeight, Atom fill, MethodEnv* env)
{
    areaFill(env, matchGraphics(g), x, y, width, height, notchWidth, notchHeight, fill);
}

void qxSmoothMatchDropArea_DrawShapeBorder(SpriteObject*, tapestry::GraphicsObject* g, int32_t x, int32_t y,
    int32_t width, int32_t height, int32_t notchWidth, int32_t notchHeight, int32_t thickness, Atom fill,
    MethodEnv* env)
{
    areaRing(env, matchGraphics(g), x, y, width, height, notchWidth, notchHeight, thickness, fill);
}

// Called from the constructor once the data is stored; the colours in the area's data and its own
// defaults go in together.
void qxSmoothMatchDropArea_BuildColorList(SpriteObject* self, MethodEnv* env)
{
    ctl::buildColorList(env, self, &areaFields(env, self)->m_listColors,
        kit::fieldIfAny(env, areaFields(env, self)->m_dataDropArea, TAPESTRY_SLOT(qdStageObjectInstanceSlots, colors)),
        kMatchAreaColors);
}

} // namespace mvmplus::courseplayer::compiled
