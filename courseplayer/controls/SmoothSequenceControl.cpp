// qxSmoothSequenceControl: the ordering question. Items and their position numbers live in a
// scrolling panel; the display order starts shuffled, changes by dragging an item to a gap, and is
// published as "_pos<j>" (the item data shown at position j) and "_ItemOrder" (one digit of the
// 64-symbol alphabet per position: the authored index shown there).

#include "courseplayer/controls/ListText.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/objects/ScrollMechanics.h"
#include "generated/courseplayer/controls/Ids/qxSmoothScrollArea.h"
#include "generated/courseplayer/controls/Ids/qxSmoothSequenceControl.h"
#include "generated/courseplayer/controls/Ids/qxSmoothSequenceItem.h"
#include "generated/courseplayer/controls/Scripts.h"
#include "generated/courseplayer/controls/qxSmoothSequenceControl.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdListItemData.h"
#include "generated/courseplayer/model/Ids/qdObjScrollArea.h"
#include "generated/courseplayer/triggers/Ids/qxChunk.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/qxVariableManager.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/GraphicsObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace sequenceparts {

namespace rt = tapestry::triggers;
namespace so = tapestry::stageobjects;
namespace sc = tapestry::scrolling;
namespace lt = tapestry::listtext;

constexpr int32_t kMarginLeft = 5;
constexpr int32_t kMarginRight = 5;
constexpr int32_t kMarginNumberRight = 4;
constexpr double kItemSpace = 16;
constexpr int32_t kFirstY = 11; // int(3 + kItemSpace * 0.5)

std::vector<Atom> listOf(MethodEnv* env, Atom list)
{
    std::vector<Atom> out;
    for (uint32_t i = 0, n = so::present(list) ? rt::lengthOf(env, list) : 0; i < n; ++i)
        out.push_back(rt::itemOf(env, list, i));
    return out;
}
std::vector<Atom> items(MethodEnv* env, BaseObject* self) { return listOf(env, rt::field(env, self, "m_arrItems")); }
std::vector<Atom> labels(MethodEnv* env, BaseObject* self)
{
    return listOf(env, rt::field(env, self, "m_arrOrderText"));
}
Atom arrayOf(MethodEnv* env, const std::vector<Atom>& values)
{
    Atom list = rt::newArray(env);
    for (Atom value : values)
        rt::push(env, list, value);
    return list;
}
double number(MethodEnv* env, Atom object, const char* name)
{
    return so::numberOf(rt::getProperty(env, object, name));
}
void setNumber(MethodEnv* env, Atom object, const char* name, double value)
{
    rt::setProperty(env, object, name, rt::num(env, value));
}
Atom content(MethodEnv* env, BaseObject* self)
{
    Atom panel = rt::field(env, self, "m_spScrollArea");
    return so::present(panel) ? rt::callMethod(env, panel, "GetContainer", { trueAtom }) : nullObjectAtom;
}
int32_t barWidth(MethodEnv* env, BaseObject* self)
{
    return so::intOf(rt::getProperty(env, rt::field(env, self, "m_spScrollArea"), "BarWidth"));
}
Atom variables(MethodEnv* env, BaseObject* self) { return rt::field(env, self, "m_oVariableManager"); }
Atom variable(MethodEnv* env, BaseObject* self, const std::u16string& name)
{
    Atom manager = variables(env, self);
    return so::present(manager) ? rt::callMethod(env, manager, "GetVariable", { rt::textAtom(env, name) })
                                : nullObjectAtom;
}
std::u16string positionName(size_t j) { return u"_pos" + rt::u(std::to_string(j).c_str()); }
std::u16string labelText(MethodEnv* env, BaseObject* self, int32_t number)
{
    std::u16string digits = rt::u(std::to_string(number).c_str());
    return so::boolField(env, self, "m_bRTL") ? u"." + digits : digits + u".";
}

// The items at their display positions from y 11 down, each position's label beside its item and
// "_pos<j>" holding its item data (set without a notification).
void layOut(MethodEnv* env, BaseObject* self, const std::vector<Atom>& order)
{
    std::vector<Atom> numberLabels = labels(env, self);
    int32_t y = kFirstY;
    for (size_t j = 0; j < order.size(); ++j) {
        Atom item = order[j];
        double h = number(env, item, "height");
        setNumber(env, item, "y", y);
        if (j < numberLabels.size())
            setNumber(env, numberLabels[j], "y", y + (h - number(env, numberLabels[j], "height")) * 0.5);
        rt::setProperty(env, item, "ObjectIndex", rt::Ai(env, int32_t(j)));
        Atom position = variable(env, self, positionName(j));
        if (so::present(position))
            rt::setProperty(env, position, "Value", rt::getProperty(env, item, "ItemData"));
        y = mvmplus::doubleToInt32(y + h + kItemSpace);
    }
    rt::setField(env, self, "m_arrItems", arrayOf(env, order));
}

// The position before the first item whose bottom edge is below the pointer (in the content's
// coordinates); past the last item, the end.
int32_t insertionIndex(MethodEnv* env, BaseObject* self)
{
    int32_t p = mvmplus::doubleToInt32(number(env, content(env, self), "mouseY"));
    std::vector<Atom> shown = items(env, self);
    for (size_t i = 0; i < shown.size(); ++i) {
        if (p < number(env, shown[i], "y") + number(env, shown[i], "height"))
            return int32_t(i);
    }
    return int32_t(shown.size());
}

Atom newLabel(MethodEnv* env, BaseObject* self, int32_t number)
{
    Atom label = rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, "lumen.text", "TextField")));
    rt::setProperty(env, label, "selectable", falseAtom);
    rt::setProperty(env, label, "mouseEnabled", falseAtom);
    rt::setProperty(env, label, "autoSize", rt::textAtom(env, "left"));
    Atom format = rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, "lumen.text", "TextFormat")),
        { rt::textAtom(env, "Brightlane"), rt::num(env, 18), rt::num(env, 0), trueAtom });
    rt::setProperty(env, label, "defaultTextFormat", format);
    rt::setProperty(env, label, "text", rt::textAtom(env, labelText(env, self, number)));
    return label;
}

// The item's x and width, and each label's x, for the current direction and scrolling.
struct Columns {
    int32_t itemX;
    int32_t itemWidth;
};
Columns columns(MethodEnv* env, BaseObject* self, bool scrolls)
{
    double w = tapestry::engine::spriteFields(self, env)->m_nWidth;
    double numbers = so::intField(env, self, "m_nMaxNumberWidth");
    if (so::boolField(env, self, "m_bRTL"))
        return { kMarginLeft,
            mvmplus::doubleToInt32(
                w - (numbers + kMarginRight + barWidth(env, self) + kMarginLeft + kMarginNumberRight)) };
    int32_t x = mvmplus::doubleToInt32(numbers + kMarginLeft + kMarginNumberRight);
    if (scrolls)
        return { x, mvmplus::doubleToInt32(w - (x + 5 + barWidth(env, self))) };
    return { x, mvmplus::doubleToInt32(w - (numbers + kMarginLeft + kMarginRight + kMarginNumberRight)) };
}

void placeLabel(MethodEnv* env, BaseObject* self, Atom label)
{
    double w = tapestry::engine::spriteFields(self, env)->m_nWidth;
    if (so::boolField(env, self, "m_bRTL"))
        setNumber(env, label, "x", w - (number(env, label, "width") + kMarginRight + barWidth(env, self)));
    else
        setNumber(env, label, "x", kMarginLeft);
}

void colourLabel(MethodEnv* env, Atom label, Atom fill)
{
    if (!so::present(fill))
        return;
    Atom colour = rt::getProperty(env, fill, "Color");
    Atom format = rt::getProperty(env, label, "defaultTextFormat");
    rt::setProperty(env, format, "color", colour);
    rt::setProperty(env, label, "defaultTextFormat", format);
    rt::setProperty(env, label, "textColor", colour);
}

// A restored order names every item once, in the 64-symbol alphabet; anything else keeps the
// shown order (the reason is traced).
bool isPermutation(const std::u16string& order, size_t count, std::u16string& why)
{
    if (order.size() != count) {
        why = u"its length differs from the item count";
        return false;
    }
    std::vector<bool> seen(count, false);
    for (char16_t c : order) {
        int32_t digit = c >= u'0' && c <= u'9' ? c - u'0'
            : c >= u'a' && c <= u'z'           ? 10 + (c - u'a')
            : c >= u'A' && c <= u'Z'           ? 36 + (c - u'A')
            : c == u'_'                        ? 62
            : c == u'$'                        ? 63
                                               : -1;
        if (digit < 0) {
            why = u"it holds a character outside the order alphabet";
            return false;
        }
        if (size_t(digit) >= count || seen[size_t(digit)]) {
            why = size_t(digit) >= count ? u"it names an index past the items" : u"it names an index twice";
            return false;
        }
        seen[size_t(digit)] = true;
    }
    return true;
}

} // namespace sequenceparts

} // namespace

void script_qxSmoothSequenceControl_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxSmoothSequenceItem, ClassNumber::qxSmoothSequenceControl });
}

void qxSmoothSequenceControl_classInit(ClassClosure*, MethodEnv*) { }

void qxSmoothSequenceControl_constructor(
    tapestry::SpriteObject* self, Atom handler, Atom parent, Atom data, Atom slide, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace lt = tapestry::listtext;
    rt::setField(env, self, "m_arrOrderText", rt::newArray(env));
    rt::setField(env, self, "m_dataSequence", data);
    // A missing data object is the null-reference error, before anything is made.
    Atom width = rt::getProperty(env, data, "width");
    Atom scrollData = rt::construct(env, ClassNumber::qdObjScrollArea, {});
    rt::setProperty(env, scrollData, "id", rt::textAtom(env, "_scroll"));
    rt::setProperty(env, scrollData, "xscale", rt::num(env, 100));
    rt::setProperty(env, scrollData, "yscale", rt::num(env, 100));
    rt::setProperty(env, scrollData, "width", width);
    for (const char* name : { "height", "rotatexpos", "rotateypos" })
        rt::setProperty(env, scrollData, name, rt::getProperty(env, data, name));
    rt::setField(env, self, "m_spScrollArea",
        rt::construct(env, ClassNumber::qxSmoothScrollArea, { handler, parent, scrollData, slide }));
    Atom ghost = rt::construct(env, ClassNumber::qxSmoothSequenceItem,
        { handler, parent, rt::construct(env, ClassNumber::qdListItemData, {}), slide,
            rt::textAtom(env, "_dragholder") });
    rt::setProperty(env, ghost, "DragMode", trueAtom);
    rt::setField(env, self, "m_spDrag", ghost);
    rt::setField(env, self, "m_shCursor", lt::newDisplay(env, "Shape"));
    rt::constructBase(env, self, { handler, parent, data, slide, trueAtom, nullStringAtom });
    rt::callMethod(env, self->toAtom(), "addChild", { rt::field(env, self, "m_spScrollArea") });
    qxSmoothSequenceControl_BuildColorList(self, env);
}

void qxSmoothSequenceControl_InitData(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace sp = sequenceparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom manager = sp::variables(env, self);
    if (!so::present(manager)) {
        manager = rt::construct(env, ClassNumber::qxVariableManager, { nullObjectAtom, self->toAtom() });
        rt::setField(env, self, "m_oVariableManager", manager);
    }
    rt::callMethod(env, manager, "AddVariable",
        { rt::textAtom(env, "_ItemOrder"), rt::textAtom(env, "string"), rt::textAtom(env, ""), trueAtom });
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_InitData);
    Atom data = rt::field(env, self, "m_dataSequence");
    if (!so::present(data))
        return;
    so::setBool(env, self, "m_bRTL", so::boolOf(so::memberOf(env, data, "rtl")));
    rt::setField(env, self, "m_arrItems", rt::newArray(env));
    Atom byId = rt::newPlainObject(env);
    rt::setField(env, self, "m_listItems", byId);
    Atom list = so::memberOf(env, so::memberOf(env, data, "data"), "itemlist");
    if (!so::present(list))
        return;
    rt::setField(env, self, "m_vectListItemData", list);
    int32_t n = qxSmoothSequenceControl_GetItemCount(self, env);
    Atom container = sp::content(env, self);
    Atom labels = rt::field(env, self, "m_arrOrderText");
    double widest = 0;
    for (int32_t i = 0; i < n; ++i) {
        Atom label = sp::newLabel(env, self, i + 1);
        sp::placeLabel(env, self, label);
        rt::callMethod(env, container, "addChild", { label });
        rt::push(env, labels, label);
        widest = std::max(widest, sp::number(env, label, "width"));
    }
    so::setInt(env, self, "m_nMaxNumberWidth", mvmplus::doubleToInt32(widest));
    sp::Columns c = sp::columns(env, self, false);
    so::setInt(env, self, "m_nItemWidth", c.itemWidth);
    std::vector<Atom> authored;
    for (int32_t j = 0; j < n; ++j) {
        Atom item = rt::construct(env, ClassNumber::qxSmoothSequenceItem,
            { rt::field(env, self, "m_oActionHandler"), self->toAtom(), rt::itemOf(env, list, uint32_t(j)),
                rt::field(env, self, "m_oSlideOwner"), rt::textAtom(env, rt::u(std::to_string(j).c_str())) });
        rt::setProperty(env, item, "ReviewIndex", rt::Ai(env, j + 1));
        sp::setNumber(env, item, "x", c.itemX);
        sp::setNumber(env, item, "width", c.itemWidth);
        rt::callMethod(env, container, "addChild", { item });
        authored.push_back(item);
        rt::setPublicMember(env, byId, atomToString(env->core(), rt::getProperty(env, item, "Id")), item);
    }
    Atom indexes = rt::newArray(env);
    for (int32_t i = 0; i < n; ++i)
        rt::push(env, indexes, rt::Ai(env, i));
    Atom order = rt::callMethod(
        env, rt::courseClass(env, ClassNumber::qxUtils)->toAtom(), "ShuffleArray", { indexes, self->toAtom() });
    std::vector<Atom> shown;
    for (Atom k : sp::listOf(env, order)) {
        uint32_t index = uint32_t(so::intOf(k));
        if (index >= authored.size())
            continue;
        Atom item = authored[index];
        rt::callMethod(env, manager, "AddVariable",
            { rt::textAtom(env, sp::positionName(shown.size())), rt::textAtom(env, "string"),
                rt::getProperty(env, item, "ItemData"), falseAtom });
        rt::setProperty(env, item, "InitIndex", rt::Ai(env, int32_t(index)));
        shown.push_back(item);
    }
    sp::layOut(env, self, shown);
    int32_t y = sp::kFirstY;
    for (Atom item : shown)
        y = mvmplus::doubleToInt32(y + sp::number(env, item, "height") + sp::kItemSpace);
    so::setInt(env, self, "m_nContentHeight", y);
    if (tapestry::engine::spriteFields(self, env)->m_nHeight < y) {
        int32_t width = sp::columns(env, self, true).itemWidth;
        so::setInt(env, self, "m_nItemWidth", width);
        for (Atom item : shown)
            sp::setNumber(env, item, "width", width);
    }
}

int32_t qxSmoothSequenceControl_GetItemCount(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom list = tapestry::triggers::field(env, self, "m_vectListItemData");
    return tapestry::stageobjects::present(list) ? int32_t(tapestry::triggers::lengthOf(env, list)) : 0;
}

bool qxSmoothSequenceControl_Viewed_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return tapestry::triggers::flag(env, tapestry::triggers::field(env, self, "m_spScrollArea"), "Viewed");
}

void qxSmoothSequenceControl_ClickEnabled_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_ClickEnabled_set, { rt::A(value) });
    for (Atom item : sequenceparts::items(env, self))
        rt::setProperty(env, item, "ClickEnabled", rt::A(value));
}

String* qxSmoothSequenceControl_GetResumeData(tapestry::SpriteObject* self, bool force, MethodEnv* env)
{
    namespace sp = sequenceparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    if (!so::boolField(env, self, "m_bResume") && !force)
        return rt::newText(env, "");
    Atom chunk = rt::courseClass(env, ClassNumber::qxChunk)->toAtom();
    std::u16string order;
    for (Atom item : sp::items(env, self))
        order += so::textOf(env,
            rt::callMethod(env, chunk, "UBase10toN", { rt::getProperty(env, item, "InitIndex"), rt::Ai(env, -1) }));
    Atom orderVariable = sp::variable(env, self, u"_ItemOrder");
    if (so::present(orderVariable))
        rt::setProperty(env, orderVariable, "Value", rt::textAtom(env, order));
    Atom data = tapestry::engine::callBase(env, self, Dispatch::qxStageObject_GetResumeData, { falseAtom });
    return rt::newText(env, so::textOf(env, data));
}

void qxSmoothSequenceControl_SetResumeData(tapestry::SpriteObject* self, String* data, MethodEnv* env)
{
    namespace sp = sequenceparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_SetResumeData, { rt::A(data) });
    Atom orderVariable = sp::variable(env, self, u"_ItemOrder");
    if (!so::present(orderVariable))
        return;
    std::u16string order = so::textOf(env, rt::getProperty(env, orderVariable, "Value"));
    std::vector<Atom> sorted = sp::items(env, self);
    std::u16string why;
    if (!sp::isPermutation(order, sorted.size(), why)) {
        if (!order.empty())
            so::traceWithId(env, self, (u"The item order \"" + order + u"\" is not restored: " + why + u"; ").c_str());
        return;
    }
    std::sort(sorted.begin(), sorted.end(), [&](Atom a, Atom b) {
        return so::intOf(rt::getProperty(env, a, "InitIndex")) < so::intOf(rt::getProperty(env, b, "InitIndex"));
    });
    Atom chunk = rt::courseClass(env, ClassNumber::qxChunk)->toAtom();
    std::vector<Atom> shown;
    for (char16_t c : order) {
        int32_t index
            = so::intOf(rt::callMethod(env, chunk, "UBaseNto10", { rt::textAtom(env, std::u16string(1, c)) }));
        shown.push_back(sorted[size_t(index)]);
    }
    sp::layOut(env, self, shown);
}

void qxSmoothSequenceControl_StartSequenceDrag(tapestry::SpriteObject* self, Atom item, MethodEnv* env)
{
    namespace sp = sequenceparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    if (!so::present(item))
        return;
    rt::setField(env, self, "m_spCurrentItem", item);
    rt::setField(env, self, "m_ptStart",
        rt::callMethod(env, rt::courseClass(env, ClassNumber::qxUtils)->toAtom(), "GetMousePos", { item }));
    Atom ghost = rt::field(env, self, "m_spDrag");
    rt::setProperty(env, ghost, "ListItemData", rt::getProperty(env, item, "ListItemData"));
    rt::setProperty(env, ghost, "width", rt::getProperty(env, item, "width"));
    rt::setProperty(env, ghost, "height", rt::getProperty(env, item, "height"));
    Atom slide = rt::field(env, self, "m_oSlideOwner");
    Atom layer = so::present(slide) ? rt::callMethod(env, slide, "GetDragLayer") : nullObjectAtom;
    Atom container = sp::content(env, self);
    if (so::present(layer)) {
        Atom at = rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, "lumen.geom", "Point")),
            { rt::getProperty(env, item, "x"), rt::getProperty(env, item, "y") });
        Atom there
            = rt::callMethod(env, layer, "globalToLocal", { rt::callMethod(env, container, "localToGlobal", { at }) });
        rt::setProperty(env, ghost, "x", rt::getProperty(env, there, "x"));
        rt::setProperty(env, ghost, "y", rt::getProperty(env, there, "y"));
        rt::setProperty(env, ghost, "alpha", rt::num(env, 0.5));
        rt::callMethod(env, layer, "addChild", { ghost });
    }
    rt::callMethod(env, container, "addChild", { rt::field(env, self, "m_shCursor") });
}

void qxSmoothSequenceControl_MoveCursor(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace sp = sequenceparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    Atom ghost = rt::field(env, self, "m_spDrag");
    Atom layer = rt::getProperty(env, ghost, "parent");
    Atom start = rt::field(env, self, "m_ptStart");
    if (so::present(layer) && so::present(start)) {
        sp::setNumber(env, ghost, "x", sp::number(env, layer, "mouseX") - sp::number(env, start, "x"));
        sp::setNumber(env, ghost, "y", sp::number(env, layer, "mouseY") - sp::number(env, start, "y"));
    }
    std::vector<Atom> shown = sp::items(env, self);
    if (shown.empty())
        return;
    size_t i = size_t(sp::insertionIndex(env, self));
    double y = i < shown.size()
        ? sp::number(env, shown[i], "y") - (3 + sp::kItemSpace * 0.5)
        : sp::number(env, shown.back(), "y") + sp::number(env, shown.back(), "height") + (sp::kItemSpace * 0.5 - 3);
    sp::setNumber(env, rt::field(env, self, "m_shCursor"), "y", y);
}

// A drop onto the item's own gap changes nothing; elsewhere the item moves there.
void qxSmoothSequenceControl_EndSequenceDrag(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace sp = sequenceparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    namespace lt = tapestry::listtext;
    lt::removeFromParent(env, rt::field(env, self, "m_shCursor"));
    lt::removeFromParent(env, rt::field(env, self, "m_spDrag"));
    int32_t i = sp::insertionIndex(env, self);
    Atom current = rt::field(env, self, "m_spCurrentItem");
    if (!so::present(current))
        return;
    int32_t old = so::intOf(rt::getProperty(env, current, "ObjectIndex"));
    if (i == old || i == old + 1)
        return;
    std::vector<Atom> shown = sp::items(env, self);
    if (old < 0 || size_t(old) >= shown.size())
        return;
    shown.erase(shown.begin() + old);
    size_t at = size_t(old < i ? i - 1 : i);
    shown.insert(shown.begin() + std::min(at, shown.size()), current);
    sp::layOut(env, self, shown);
}

void qxSmoothSequenceControl_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace sp = sequenceparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Redraw);
    auto* sprite = tapestry::engine::spriteFields(self, env);
    Atom panel = rt::field(env, self, "m_spScrollArea");
    sp::setNumber(env, panel, "width", sprite->m_nWidth);
    sp::setNumber(env, panel, "height", sprite->m_nHeight);
    rt::setProperty(env, panel, "ContentHeight", rt::Ai(env, so::intField(env, self, "m_nContentHeight")));
    Atom cursor = rt::field(env, self, "m_shCursor");
    Atom g = rt::getProperty(env, cursor, "graphics");
    rt::callMethod(env, g, "clear");
    Atom colours = rt::field(env, self, "m_listColors");
    rt::callMethod(env, self->toAtom(), "DrawCursor",
        { g, rt::Ai(env, 0), rt::Ai(env, 1), so::memberOf(env, colours, "cursor_shadow") });
    rt::callMethod(env, self->toAtom(), "DrawCursor",
        { g, rt::Ai(env, 0), rt::Ai(env, 0), so::memberOf(env, colours, "cursor_stroke") });
    sp::setNumber(env, cursor, "x", sp::columns(env, self, false).itemX);
    sp::setNumber(env, cursor, "y", 10);
    bool review = so::boolField(env, self, "m_bReviewMode");
    rt::trace(env, review ? u"REVIEW MODE: true" : u"REVIEW MODE: false");
    if (!review)
        return;
    std::vector<Atom> numberLabels = sp::labels(env, self);
    std::vector<Atom> shown = sp::items(env, self);
    for (size_t i = 0; i < shown.size() && i < numberLabels.size(); ++i) {
        int32_t authored = so::intOf(rt::getProperty(env, shown[i], "ReviewIndex"));
        rt::setProperty(env, numberLabels[i], "text", rt::textAtom(env, sp::labelText(env, self, authored)));
        Atom fill = so::memberOf(env, colours, authored == int32_t(i + 1) ? "correct_stroke" : "incorrect_stroke");
        rt::setProperty(env, numberLabels[i], "textColor", rt::getProperty(env, fill, "Color"));
    }
}

// The insertion cursor: a bar of two lines between two small arrow heads, W = the item width.
void qxSmoothSequenceControl_DrawCursor(
    tapestry::SpriteObject* self, tapestry::GraphicsObject* g, int32_t x, int32_t y, Atom fill, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    if (!g || !so::present(fill))
        return;
    Atom graphics = g->toAtom();
    double w = so::intField(env, self, "m_nItemWidth");
    Atom colour = rt::getProperty(env, fill, "Color"), alpha = rt::getProperty(env, fill, "Alpha");
    auto to = [&](const char* what, double px, double py) {
        rt::callMethod(env, graphics, what, { rt::num(env, px), rt::num(env, py) });
    };
    rt::callMethod(env, graphics, "lineStyle",
        { rt::num(env, 1), colour, alpha, falseAtom, rt::textAtom(env, "normal"), nullObjectAtom, nullObjectAtom,
            rt::num(env, 3) });
    to("moveTo", x, y);
    rt::callMethod(env, graphics, "beginFill", { colour, alpha });
    to("lineTo", x + 2, y + 2);
    to("lineTo", x + 2, y + 3);
    to("lineTo", x, y + 5);
    to("lineTo", x, y);
    rt::callMethod(env, graphics, "endFill");
    to("moveTo", x + 2, y + 2);
    to("lineTo", x + w, y + 2);
    to("moveTo", x + 2, y + 3);
    to("lineTo", x + w, y + 3);
    to("moveTo", x + w, y + 2);
    rt::callMethod(env, graphics, "beginFill", { colour, alpha });
    to("lineTo", x + w + 2, y);
    to("lineTo", x + w + 2, y + 5);
    to("lineTo", x + w, y + 3);
    to("lineTo", x + w, y + 2);
    rt::callMethod(env, graphics, "endFill");
}

void qxSmoothSequenceControl_BuildColorList(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace sp = sequenceparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    namespace sc = tapestry::scrolling;
    const sc::DefaultColour defaults[] = {
        { "cursor_shadow", sc::solid(0xEEEEEE) },
        { "cursor_stroke", sc::solid(0x000000) },
        { "correct_stroke", sc::solid(0x008520) },
        { "incorrect_stroke", sc::solid(0xDB0000) },
        { "number_text", sc::solid(0x000000) },
    };
    Atom colours = sc::buildColourTable(env, self, rt::field(env, self, "m_dataSequence"), defaults);
    for (Atom item : sp::items(env, self)) {
        for (const char* name : { "bg", "hover", "inner", "stroke" }) {
            Atom fill = so::memberOf(env, colours, name);
            if (so::present(fill))
                rt::callMethod(env, item, "SetColor", { rt::textAtom(env, name), fill });
        }
    }
    for (Atom label : sp::labels(env, self))
        sp::colourLabel(env, label, so::memberOf(env, colours, "number_text"));
}

void qxSmoothSequenceControl_AddChildObject(tapestry::SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    if (!so::present(child))
        return;
    Atom children = rt::field(env, self, "m_listChildren");
    if (!so::present(children)) {
        children = rt::newPlainObject(env);
        rt::setField(env, self, "m_listChildren", children);
    }
    String* id = atomToString(env->core(), rt::getProperty(env, child, "Id"));
    if (rt::hasPublicMember(env, children, id) && so::present(rt::getPublicMember(env, children, id))) {
        rt::trace(env,
            u"ERROR: An object with id '" + rt::units(id) + u"' already exists in the scope "
                + rt::textField(env, self->toAtom(), "AbsoluteId"));
        return;
    }
    rt::setPublicMember(env, children, id, child);
    tapestry::listtext::awaitChildReady(env, self, child);
}

void qxSmoothSequenceControl_RemoveChildObject(tapestry::SpriteObject* self, BaseObject* childObject, MethodEnv* env)
{
    Atom child = childObject ? childObject->toAtom() : nullObjectAtom;
    namespace rt = tapestry::triggers;
    Atom children = rt::field(env, self, "m_listChildren");
    if (!tapestry::stageobjects::present(children) || !tapestry::stageobjects::present(child))
        return;
    String* id = atomToString(env->core(), rt::getProperty(env, child, "Id"));
    rt::setPublicMember(env, children, id, nullObjectAtom);
    atomObject(children)->deleteAtomProperty(stringAtom(id));
}

tapestry::DisplayObjectContainer* qxSmoothSequenceControl_GetContainer(
    tapestry::SpriteObject* self, bool, MethodEnv* env)
{
    return tapestry::triggers::objectOf<tapestry::DisplayObjectContainer>(sequenceparts::content(env, self));
}

void qxSmoothSequenceControl_AddToStage(tapestry::SpriteObject*, BaseObject*, MethodEnv*) { }

tapestry::RectangleObject* qxSmoothSequenceControl_GetRect(tapestry::SpriteObject*, MethodEnv*) { return nullptr; }

void qxSmoothSequenceControl_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace sp = sequenceparts;
    namespace rt = tapestry::triggers;
    namespace so = tapestry::stageobjects;
    rt::setField(env, self, "m_listColors", nullObjectAtom);
    for (const char* part : { "m_spDrag", "m_spScrollArea" }) {
        Atom object = rt::field(env, self, part);
        if (so::present(object))
            rt::callMethod(env, object, "Destroy");
    }
    for (Atom item : sp::items(env, self))
        rt::callMethod(env, item, "Destroy");
    for (const char* name : { "m_arrItems", "m_arrOrderText", "m_listItems", "m_vectListItemData", "m_ptStart",
             "m_spCurrentItem", "m_shCursor" })
        rt::setField(env, self, name, nullObjectAtom);
    tapestry::engine::callBase(env, self, Dispatch::qxStageObject_Destroy);
}

String* qxSmoothSequenceControl_ObjectType_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom base = tapestry::engine::callBase(env, self, Dispatch::qxStageObject_ObjectType_get);
    return tapestry::triggers::newText(env, tapestry::stageobjects::textOf(env, base) + u"/smoothsequencecontrol");
}

} // namespace mvmplus::courseplayer::compiled
