// iosNavTreeNode: one node of the course menu. The root is made over the navigation XML and every
// node builds its own children from its element in the same pass, so the tree exists whole from
// the start; closed branches keep their nodes off the display list. A slide draw's entry becomes
// one node per drawn slide and is rebuilt when the draw changes. The root keeps the selection and
// reports taps ("node_clicked") and changes of the tree's height ("node_expanded"). The menu comes
// with the course, so its nesting is bounded: deeper entries are left out with a trace.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/frame/FrameXml.h"
#include "generated/courseplayer/frame/Ids/iosEventNavTree.h"
#include "generated/courseplayer/frame/Ids/iosIcon.h"
#include "generated/courseplayer/frame/Ids/iosNavTreeNode.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Slots/iosNavTreeNode.h"
#include "generated/courseplayer/frame/iosNavTreeNode.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"

#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace tr = tapestry::triggers;
namespace fr = tapestry::frame;
using Node = tapestry::SpriteObject;

// How deep the menu may nest; each level is built inside its parent's construction.
constexpr int32_t kMaxTreeDepth = 48;
constexpr double kRowMargins = 15;

iosNavTreeNodeInstanceSlots* treeSlots(BaseObject* self, MethodEnv* env)
{
    return tapestry::model::instanceSlots<iosNavTreeNodeInstanceSlots>(self, env);
}
Atom treeField(MethodEnv* env, BaseObject* self, const char* name) { return tr::field(env, self, name); }
void treeSet(MethodEnv* env, BaseObject* self, const char* name, Atom value) { tr::setField(env, self, name, value); }
std::u16string treeText(MethodEnv* env, BaseObject* self, const char* name)
{
    return tr::textField(env, self->toAtom(), name);
}
double treeNumber(MethodEnv* env, Atom object, const char* name)
{
    return tr::toNumber(tr::getProperty(env, object, name));
}
void treeSetNumber(MethodEnv* env, Atom object, const char* name, double value)
{
    tr::setProperty(env, object, name, tr::num(env, value));
}
Node* asNode(Atom value) { return tr::isNothing(value) ? nullptr : static_cast<Node*>(atomObject(value)); }
Atom treeHandler(MethodEnv* env, BaseObject* self, const char* name)
{
    return fr::ownControlHandler(env, self, ClassNumber::iosNavTreeNode, name);
}
Atom treeFrame(MethodEnv* env, BaseObject* self) { return treeField(env, self, "m_oFrame"); }
bool isRootNode(MethodEnv* env, BaseObject* self) { return treeSlots(self, env)->m_bRoot; }
Node* parentOf(MethodEnv* env, BaseObject* self) { return asNode(treeField(env, self, "m_oParentNode")); }
Node* rootOf(MethodEnv* env, BaseObject* self) { return asNode(treeField(env, self, "m_oRootNode")); }
Atom childList(MethodEnv* env, BaseObject* self) { return treeField(env, self, "m_arrChildren"); }
uint32_t childCount(MethodEnv* env, BaseObject* self)
{
    Atom list = childList(env, self);
    return tr::isNothing(list) ? 0 : static_cast<uint32_t>(treeNumber(env, list, "length"));
}
Node* childAt(MethodEnv* env, BaseObject* self, uint32_t index)
{
    Atom list = childList(env, self);
    return tr::isNothing(list) ? nullptr : asNode(atomObject(list)->getUintProperty(index));
}

Atom treeOptions(MethodEnv* env, BaseObject* self) { return treeField(env, self, "m_oOptionManager"); }
bool menuFlag(MethodEnv* env, BaseObject* self, const char* name, bool fallback)
{
    Atom options = treeOptions(env, self);
    return tr::isNothing(options) ? fallback
                                  : atomToBoolean(tr::callMethod(env, options, "GetOptionAsBool",
                                      { tr::textAtom(env, "menuoptions"), tr::textAtom(env, name), tr::A(fallback) }));
}
std::u16string menuText(MethodEnv* env, BaseObject* self, const char* name)
{
    Atom options = treeOptions(env, self);
    return tr::isNothing(options)
        ? std::u16string()
        : tr::textOf(env,
            tr::callMethod(env, options, "GetOptionAsString",
                { tr::textAtom(env, "menuoptions"), tr::textAtom(env, name), tr::textAtom(env, "") }));
}
void readMenuFlags(MethodEnv* env, BaseObject* self, bool all)
{
    iosNavTreeNodeInstanceSlots* s = treeSlots(self, env);
    bool collapse = s->m_bAutoCollapse;
    bool wrap = s->m_bWrapListItems;
    bool number = s->m_bAutoNumber;
    bool results = s->m_bEnableResultIcon;
    collapse = menuFlag(env, self, "autocollapse", collapse);
    wrap = menuFlag(env, self, "wraplistitems", wrap);
    number = menuFlag(env, self, "autonumber", number);
    if (all)
        results = menuFlag(env, self, "enableresulticons", results);
    s = treeSlots(self, env);
    s->m_bAutoCollapse = collapse;
    s->m_bWrapListItems = wrap;
    s->m_bAutoNumber = number;
    s->m_bEnableResultIcon = results;
}

std::u16string withoutPlayerPrefix(const std::u16string& id)
{
    return id.rfind(u"_player.", 0) == 0 ? id.substr(8) : id;
}

XmlNode* elementOf(MethodEnv* env, BaseObject* self) { return fr::nodeOf(treeField(env, self, "m_xmlData")); }

// The entries below the node's "links" element.
std::vector<XmlNode*> linkElements(MethodEnv* env, BaseObject* self)
{
    XmlNode* links = fr::firstChild(elementOf(env, self), u"links");
    return links ? fr::elementChildren(links) : std::vector<XmlNode*>();
}

int32_t depthOf(MethodEnv* env, BaseObject* self)
{
    int32_t depth = 0;
    for (Node* p = parentOf(env, self); p && depth <= kMaxTreeDepth; p = parentOf(env, p))
        ++depth;
    return depth;
}

Atom slideOf(MethodEnv* env, BaseObject* self, const std::u16string& id)
{
    Atom frame = treeFrame(env, self);
    return tr::isNothing(frame) ? nullObjectAtom : tr::callMethod(env, frame, "GetSlide", { tr::textAtom(env, id) });
}
bool actionViewed(MethodEnv* env, BaseObject* self, const std::u16string& id)
{
    Atom frame = treeFrame(env, self);
    return !tr::isNothing(frame)
        && atomToBoolean(tr::callMethod(env, frame, "GetActionLinkViewed", { tr::textAtom(env, id) }));
}

void addDisplayChild(MethodEnv* env, BaseObject* self, Atom child)
{
    tr::callMethod(env, self->toAtom(), "addChild", { child });
}
void removeFromParent(MethodEnv* env, Atom child)
{
    if (tr::isNothing(child))
        return;
    Atom parent = tr::getProperty(env, child, "parent");
    if (!tr::isNothing(parent))
        tr::callMethod(env, parent, "removeChild", { child });
}

// The title's content: with numbering the item number comes first (a tab and a hanging indent
// when the titles wrap).
void setTitleContent(MethodEnv* env, BaseObject* self)
{
    Atom title = treeField(env, self, "m_spText");
    iosNavTreeNodeInstanceSlots* s = treeSlots(self, env);
    bool number = s->m_bAutoNumber;
    bool wrap = s->m_bWrapListItems;
    std::u16string item = treeText(env, self, "m_strItemNumber");
    std::u16string name = treeText(env, self, "m_strTitle");
    if (number && wrap) {
        tr::callMethod(env, title, "SetHangingIndent", { tr::textAtom(env, item) });
        tr::setProperty(env, title, "Text", tr::textAtom(env, item + u"\t" + name));
    } else {
        tr::callMethod(env, title, "ClearHangingIndent");
        tr::setProperty(env, title, "Text", tr::textAtom(env, number ? item + u" " + name : name));
    }
}

void computeItemNumber(MethodEnv* env, BaseObject* self)
{
    Node* parent = parentOf(env, self);
    std::u16string own = tr::numberText(env, treeSlots(self, env)->m_nChildIndex + 1) + u".";
    std::u16string prefix = !parent || isRootNode(env, parent) ? u"" : treeText(env, parent, "m_strItemNumber");
    treeSet(env, self, "m_strItemNumber", tr::textAtom(env, prefix + own));
}

double rowHeight(MethodEnv* env, BaseObject* self) { return tr::toNumber(treeField(env, self, "m_nHeight")); }
double nodeWidth(MethodEnv* env, BaseObject* self) { return tr::toNumber(treeField(env, self, "m_nWidth")); }

void fillRect(MethodEnv* env, Atom sprite, double x, double y, double w, double h)
{
    Atom g = fr::graphicsOf(env, sprite);
    tr::callMethod(env, g, "clear");
    tr::callMethod(env, g, "beginFill", { tr::num(env, 0xFF0000), tr::num(env, 0) });
    tr::callMethod(env, g, "drawRect", { tr::num(env, x), tr::num(env, y), tr::num(env, w), tr::num(env, h) });
    tr::callMethod(env, g, "endFill");
}

void dispatchTreeEvent(MethodEnv* env, BaseObject* target, const char* type, bool bubbles)
{
    Atom event
        = tr::construct(env, ClassNumber::iosEventNavTree, { tr::textAtom(env, type), tr::A(bubbles), falseAtom });
    tr::callMethod(env, target->toAtom(), "dispatchEvent", { event });
}

std::u16string escapedAttribute(const std::u16string& value)
{
    std::u16string out;
    for (char16_t c : value) {
        switch (c) {
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'"':
            out += u"&quot;";
            break;
        case u'\n':
            out += u"&#xA;";
            break;
        case u'\r':
            out += u"&#xD;";
            break;
        case u'\t':
            out += u"&#x9;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The element of a drawn slide's entry.
XMLObject* drawnSlideElement(MethodEnv* env, Atom slide)
{
    std::u16string markup = u"<slidelink slideid=\""
        + escapedAttribute(tr::textOf(env, tr::getProperty(env, slide, "AbsoluteId"))) + u"\" displaytext=\""
        + escapedAttribute(tr::textOf(env, tr::getProperty(env, slide, "Title"))) + u"\" expand=\"false\"/>";
    Atom parsed = fr::parseXmlOrNull(env, tr::newText(env, markup));
    return tr::isNothing(parsed) ? nullptr : static_cast<XMLObject*>(atomObject(parsed));
}

Node* newChild(MethodEnv* env, Node* self, XmlNode* element, int32_t index)
{
    iosNavTreeNodeInstanceSlots* s = treeSlots(self, env);
    int32_t indent = s->m_bRoot ? 15 : s->CHILD_INDENT + s->m_nIndent;
    Atom made = tr::construct(env, ClassNumber::iosNavTreeNode,
        { treeFrame(env, self), self->toAtom(), treeField(env, self, "m_oRootNode"),
            tr::textAtom(env, fr::attributeText(element, u"displaytext")),
            tr::A(fr::attributeText(element, u"expand") == u"true"), fr::wrap(env, element), tr::Ai(env, indent),
            tr::Ai(env, index), falseAtom });
    return asNode(made);
}

} // namespace

void iosNavTreeNode_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* s = tapestry::model::classSlots<iosNavTreeNodeClassSlots>(self);
    tapestry::model::storeString(self, &s->LINK_ACTION, env->core()->internConstantString("action"));
    tapestry::model::storeString(self, &s->LINK_SLIDE, env->core()->internConstantString("slide"));
}

void iosNavTreeNode_constructor(Node* self, Node* frame, Node* parent, Node* root, String* title, bool expanded,
    XMLObject* data, int32_t indent, int32_t index, bool isRoot, MethodEnv* env)
{
    MvmCore* core = env->core();
    iosNavTreeNodeInstanceSlots* s = treeSlots(self, env);
    const std::pair<String**, const char*> names[] = { { &s->COLOR_GROUP_LIST_ITEM, "listitem" },
        { &s->ICON_TREE_OPEN, "icon_tree_open" }, { &s->ICON_TREE_CLOSED, "icon_tree_closed" },
        { &s->FLOW_FREE, "free" }, { &s->FLOW_RESTRICTED, "restricted" }, { &s->FLOW_LOCKED, "locked" },
        { &s->BEHAVIOR_INSIDE, "inside" }, { &s->BEHAVIOR_REACHED, "reached" }, { &s->BEHAVIOR_MANUAL, "manual" },
        { &s->RESTRICTION_INSIDE, "inside" }, { &s->RESTRICTION_REACHED, "reached" },
        { &s->RESTRICTION_UNRESTRICTED, "unrestricted" } };
    for (const auto& [slot, value] : names)
        tapestry::model::storeString(self, slot, core->internConstantString(value));
    s = treeSlots(self, env);
    s->ROOT_HEIGHT = 0;
    s->CHILD_INDENT = 11;
    s->MARGIN_TEXT_LEFT = 12;
    s->MARGIN_TOP = 8;
    s->MARGIN_BOTTOM = 7;
    s->SELECTED_MARGIN_LEFT = s->SELECTED_MARGIN_RIGHT = 8;
    s->m_bRoot = s->m_bHasChildren = s->m_bSelected = s->m_bViewed = s->m_bExpanded = false;
    s->m_bMouseDown = s->m_bWaitingMouseUp = s->m_bListTypeDirty = false;
    s->m_nIndent = 0;
    s->m_nChildIndex = -1;
    s->m_bAutoNumber = s->m_bAutoCollapse = s->m_bEnableResultIcon = true;
    s->m_bWrapListItems = false;
    Atom empty = tr::textAtom(env, "");
    for (const char* name :
        { "m_strTitle", "m_strSlideId", "m_strWindowId", "m_strItemNumber", "m_sInteractionStatus" })
        treeSet(env, self, name, empty);
    treeSet(env, self, "m_strTextDirection", tr::textAtom(env, "ltr"));
    treeSet(env, self, "m_strLinkType", tr::textAtom(env, "slide"));
    treeSet(env, self, "m_nExpandedHeight", tr::num(env, 0));
    treeSet(env, self, "m_listSlideDraws", tr::newPlainObject(env));
    treeSet(env, self, "fillTextViewed", fr::solidFill(env, 0xCCCBC7));
    treeSet(env, self, "fillTextNormal", fr::solidFill(env, 0xFBFBFB));
    treeSet(env, self, "fillSelectedText", fr::solidFill(env, 0xFFFFFF));
    iosSprite_constructor(self, frame, false, true, env);

    treeSet(env, self, "m_oParentNode", tr::A(parent));
    treeSet(env, self, "m_oRootNode", tr::A(root));
    treeSet(env, self, "m_xmlData", tr::A(data));
    s = treeSlots(self, env);
    s->m_bRoot = isRoot;
    s->m_nIndent = indent;
    treeSet(env, self, "m_strTitle", tr::A(title));
    treeSlots(self, env)->m_bExpanded = expanded;
    XmlNode* element = data ? data->node() : nullptr;
    treeSet(env, self, "m_strSlideId", tr::textAtom(env, fr::attributeText(element, u"slideid")));
    treeSet(env, self, "m_strWindowId", tr::textAtom(env, fr::attributeText(element, u"windowid")));
    treeSlots(self, env)->m_nChildIndex = index;
    treeSet(env, self, "m_strLinkType", tr::textAtom(env, fr::attributeText(element, u"type")));
    readMenuFlags(env, self, true);
    if (!isRoot)
        computeItemNumber(env, self);
    treeSet(env, self, "m_strSlideId", tr::textAtom(env, withoutPlayerPrefix(treeText(env, self, "m_strSlideId"))));
    if (isRoot)
        treeSet(env, self, "m_oRootNode", self->toAtom());
    std::u16string shownTitle = treeText(env, self, "m_strTitle");
    for (char16_t& c : shownTitle)
        if (c == u'\r' || c == u'\n')
            c = u' ';
    treeSet(env, self, "m_strTitle", tr::textAtom(env, shownTitle));

    // The title.
    Atom text = tr::construct(env, ClassNumber::iosText, {});
    treeSet(env, self, "m_spText", text);
    tr::setProperty(env, text, "Leading", tr::num(env, 3));
    if (treeSlots(self, env)->m_bWrapListItems) {
        tr::setProperty(env, text, "Autosize", trueAtom);
        tr::setProperty(env, text, "Wrap", trueAtom);
    } else {
        tr::setProperty(env, text, "Truncate", trueAtom);
    }
    tr::setProperty(env, text, "Size", tr::num(env, 11));
    tr::setProperty(env, text, "Bold", trueAtom);
    tr::setProperty(env, text, "height", tr::num(env, 100));
    setTitleContent(env, self);
    double row = isRoot ? 0 : treeNumber(env, text, "TextHeight") + kRowMargins;
    treeSet(env, self, "m_nHeight", tr::num(env, row));
    treeSetNumber(env, text, "x", indent + 12);
    treeSetNumber(env, text, "y", std::trunc(row - treeNumber(env, text, "TextHeight")) * 0.5);
    if (isRoot && frame)
        fr::listenOwn(env, self, frame->toAtom(), "ios_font_changed", ClassNumber::iosNavTreeNode, "FontChanged");

    treeSet(env, self, "m_spResultIcon", fr::makeOf(env, "lumen.display", "Sprite"));
    treeSet(env, self, "m_spTextClickArea", fr::makeOf(env, "lumen.display", "Sprite"));
    treeSet(env, self, "m_shSelected", fr::makeOf(env, "lumen.display", "Shape"));
    addDisplayChild(env, self, text);
    addDisplayChild(env, self, treeField(env, self, "m_spResultIcon"));
    if (isRoot) {
        treeSlots(self, env)->m_bHasChildren = true;
    } else {
        addDisplayChild(env, self, treeField(env, self, "m_spTextClickArea"));
        treeSlots(self, env)->m_bHasChildren = !linkElements(env, self).empty();
    }
    if (!isRoot && treeSlots(self, env)->m_bHasChildren) {
        Atom icon = tr::construct(env, ClassNumber::iosIcon, {});
        Atom area = fr::makeOf(env, "lumen.display", "Sprite");
        treeSet(env, self, "m_spIcon", icon);
        treeSet(env, self, "m_spIconClickArea", area);
        tr::setProperty(env, area, "mouseEnabled", trueAtom);
        fr::listenOwn(env, self, area, "click", ClassNumber::iosNavTreeNode, "ToggleExpanded");
        addDisplayChild(env, self, icon);
        addDisplayChild(env, self, area);
        std::u16string restriction = menuText(env, self, "levelrestriction");
        if (restriction.empty())
            restriction = u"unrestricted";
        if (restriction != u"unrestricted" && menuText(env, self, "flow") != u"free") {
            tr::setProperty(env, icon, "visible", falseAtom);
            tr::setProperty(env, area, "visible", falseAtom);
        }
    }
    fr::listenOwn(env, self, treeField(env, self, "m_spTextClickArea"), "mouseDown", ClassNumber::iosNavTreeNode,
        "TextMouseDown");
    if (treeSlots(self, env)->m_bHasChildren)
        iosNavTreeNode_CreateChildren(self, env);
    if (treeText(env, self, "m_strLinkType") != u"action") {
        Atom slide = slideOf(env, self, treeText(env, self, "m_strSlideId"));
        if (!tr::isNothing(slide) && tr::flag(env, slide, "HasInteractions"))
            tr::callMethod(env, slide, "addEventListener",
                { tr::textAtom(env, "qx_interaction_Evaluated"), treeHandler(env, self, "updateQuizIcon") });
    }
}

// ---- the tree ----

void iosNavTreeNode_CreateChildren(Node* self, MethodEnv* env)
{
    treeSet(env, self, "m_arrChildren", tr::newArray(env));
    treeSet(env, self, "m_nExpandedHeight", tr::num(env, rowHeight(env, self)));
    if (depthOf(env, self) >= kMaxTreeDepth) {
        tr::trace(env,
            u"ERROR: the menu nests deeper than " + tr::numberText(env, kMaxTreeDepth)
                + u" levels; the entries below \"" + treeText(env, self, "m_strTitle") + u"\" are left out");
        return;
    }
    for (XmlNode* element : linkElements(env, self)) {
        XMLObject* wrapped = static_cast<XMLObject*>(atomObject(fr::wrap(env, element)));
        double added = 0;
        if (fr::hasName(element, u"slidelink"))
            added = iosNavTreeNode_CreateSlideLink(self, wrapped, env);
        else if (fr::hasName(element, u"slidedrawref"))
            added = iosNavTreeNode_CreateSlideDrawRef(self, wrapped, env);
        else
            continue;
        treeSet(env, self, "m_nExpandedHeight",
            tr::num(env, tr::toNumber(treeField(env, self, "m_nExpandedHeight")) + added));
    }
}

double iosNavTreeNode_CreateSlideLink(Node* self, XMLObject* data, MethodEnv* env)
{
    Node* child = newChild(env, self, data->node(), static_cast<int32_t>(childCount(env, self)));
    tr::push(env, childList(env, self), child->toAtom());
    if (treeSlots(self, env)->m_bExpanded)
        addDisplayChild(env, self, child->toAtom());
    return treeNumber(env, child->toAtom(), "height");
}

Node* iosNavTreeNode_CreateDrawLink(Node* self, XMLObject* data, int32_t index, MethodEnv* env)
{
    Node* child = newChild(env, self, data->node(), index);
    Atom list = childList(env, self);
    if (index < 0 || static_cast<uint32_t>(index) >= childCount(env, self))
        tr::push(env, list, child->toAtom());
    else
        tr::callMethod(env, list, "splice", { tr::Ai(env, index), tr::Ai(env, 0), child->toAtom() });
    if (treeSlots(self, env)->m_bExpanded)
        addDisplayChild(env, self, child->toAtom());
    return child;
}

int32_t iosNavTreeNode_CreateSlideDrawRef(Node* self, XMLObject* data, MethodEnv* env)
{
    std::u16string drawId = withoutPlayerPrefix(fr::attributeText(data->node(), u"drawid"));
    Atom frame = treeFrame(env, self);
    Atom draw = tr::isNothing(frame) ? nullObjectAtom
                                     : tr::callMethod(env, frame, "GetSlideDraw", { tr::textAtom(env, drawId) });
    if (tr::isNothing(draw))
        return 0;
    Atom lists = treeField(env, self, "m_listSlideDraws");
    Atom key = tr::textAtom(env, drawId);
    double total = 0;
    int32_t n = doubleToInt32(treeNumber(env, draw, "SlideCount"));
    for (int32_t i = 0; i < n; ++i) {
        Atom slide = tr::callMethod(env, draw, "GetSlideAtIndex", { tr::Ai(env, i) });
        if (tr::isNothing(slide) || !tr::flag(env, slide, "ShowInMenu"))
            continue;
        XMLObject* element = drawnSlideElement(env, slide);
        if (!element)
            continue;
        Node* child = iosNavTreeNode_CreateDrawLink(self, element, static_cast<int32_t>(childCount(env, self)), env);
        Atom entries = atomObject(lists)->getAtomProperty(key);
        if (tr::isNothing(entries)) {
            entries = tr::newArray(env);
            atomObject(lists)->setAtomProperty(key, entries);
        }
        tr::push(env, entries, child->toAtom());
        total += treeNumber(env, child->toAtom(), "height");
    }
    fr::listenOwn(env, self, draw, "qx_slidedraw_update", ClassNumber::iosNavTreeNode, "OnDrawUpdated");
    return static_cast<int32_t>(std::trunc(total));
}

void iosNavTreeNode_OnDrawUpdated(Node* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    Atom draw = tr::optionalMember(env, event->toAtom(), "SlideDraw");
    if (tr::isNothing(draw))
        return;
    Atom key = tr::getProperty(env, draw, "AbsoluteId");
    Atom lists = treeField(env, self, "m_listSlideDraws");
    Atom entries = atomObject(lists)->getAtomProperty(key);
    if (tr::isNothing(entries) || treeNumber(env, entries, "length") == 0)
        return;
    uint32_t oldCount = static_cast<uint32_t>(treeNumber(env, entries, "length"));
    int32_t first = treeSlots(asNode(atomObject(entries)->getUintProperty(0)), env)->m_nChildIndex;
    int32_t last = treeSlots(asNode(atomObject(entries)->getUintProperty(oldCount - 1)), env)->m_nChildIndex;
    for (uint32_t i = 0; i < oldCount; ++i) {
        Node* old = asNode(atomObject(entries)->getUintProperty(i));
        removeFromParent(env, old->toAtom());
        iosNavTreeNode_Destroy(old, env);
    }
    Atom fresh = tr::newArray(env);
    atomObject(lists)->setAtomProperty(key, fresh);
    Atom list = childList(env, self);
    for (int32_t index = last; index >= first && index >= 0; --index)
        tr::callMethod(env, list, "splice", { tr::Ai(env, index), tr::Ai(env, 1) });
    int32_t n = doubleToInt32(treeNumber(env, draw, "SlideCount"));
    for (int32_t i = 0; i < n; ++i) {
        Atom slide = tr::callMethod(env, draw, "GetSlideAtIndex", { tr::Ai(env, i) });
        XMLObject* element = tr::isNothing(slide) ? nullptr : drawnSlideElement(env, slide);
        if (!element)
            continue;
        Node* child = iosNavTreeNode_CreateDrawLink(self, element, first + i, env);
        tr::push(env, fresh, child->toAtom());
    }
    bool root = isRootNode(env, self);
    Atom title = treeField(env, self, "m_spText");
    double y = root ? 0 : treeNumber(env, title, "y") + treeNumber(env, title, "height") + 7;
    double total = root ? 0 : rowHeight(env, self);
    double width = nodeWidth(env, self);
    uint32_t count = childCount(env, self);
    for (uint32_t i = 0; i < count; ++i) {
        Node* child = childAt(env, self, i);
        treeSetNumber(env, child->toAtom(), "width", width);
        treeSetNumber(env, child->toAtom(), "x", 0);
        treeSetNumber(env, child->toAtom(), "y", y);
        iosNavTreeNode_ChildIndex_set(child, static_cast<int32_t>(i), env);
        double h = treeNumber(env, child->toAtom(), "height");
        y += h;
        total += h;
    }
    treeSet(env, self, "m_nExpandedHeight", tr::num(env, total));
    Node* parent = parentOf(env, self);
    if (oldCount != static_cast<uint32_t>(n) && parent)
        iosNavTreeNode_AdjustLayout(parent, self, env);
}

Node* iosNavTreeNode_GetChildNodeByIndex(Node* self, int32_t index, MethodEnv* env)
{
    if (index < 0 || static_cast<uint32_t>(index) >= childCount(env, self))
        return nullptr;
    return childAt(env, self, static_cast<uint32_t>(index));
}
bool iosNavTreeNode_HasChildren(Node* self, MethodEnv* env) { return treeSlots(self, env)->m_bHasChildren; }
int32_t iosNavTreeNode_GetChildCount(Node* self, MethodEnv* env) { return static_cast<int32_t>(childCount(env, self)); }
Node* iosNavTreeNode_GetNextSibling(Node* self, MethodEnv* env)
{
    Node* parent = parentOf(env, self);
    return parent ? iosNavTreeNode_GetChildNodeByIndex(parent, treeSlots(self, env)->m_nChildIndex + 1, env) : nullptr;
}
Node* iosNavTreeNode_GetPrevSibling(Node* self, MethodEnv* env)
{
    Node* parent = parentOf(env, self);
    return parent ? iosNavTreeNode_GetChildNodeByIndex(parent, treeSlots(self, env)->m_nChildIndex - 1, env) : nullptr;
}
Node* iosNavTreeNode_ParentNode_get(Node* self, MethodEnv* env) { return parentOf(env, self); }
int32_t iosNavTreeNode_ChildIndex_get(Node* self, MethodEnv* env) { return treeSlots(self, env)->m_nChildIndex; }
void iosNavTreeNode_ChildIndex_set(Node* self, int32_t value, MethodEnv* env)
{
    treeSlots(self, env)->m_nChildIndex = value;
    if (isRootNode(env, self))
        return;
    computeItemNumber(env, self);
    if (treeSlots(self, env)->m_bAutoNumber)
        tr::setProperty(env, treeField(env, self, "m_spText"), "Text",
            tr::textAtom(env, treeText(env, self, "m_strItemNumber") + u" " + treeText(env, self, "m_strTitle")));
}
bool iosNavTreeNode_Expanded_get(Node* self, MethodEnv* env) { return treeSlots(self, env)->m_bExpanded; }
String* iosNavTreeNode_LinkType_get(Node* self, MethodEnv* env)
{
    return tr::textOrNull(env, treeField(env, self, "m_strLinkType"));
}
String* iosNavTreeNode_SlideId_get(Node* self, MethodEnv* env)
{
    return tr::textOrNull(env, treeField(env, self, "m_strSlideId"));
}
String* iosNavTreeNode_WindowId_get(Node* self, MethodEnv* env)
{
    return tr::textOrNull(env, treeField(env, self, "m_strWindowId"));
}
String* iosNavTreeNode_Title_get(Node* self, MethodEnv* env)
{
    return tr::textOrNull(env, treeField(env, self, "m_strTitle"));
}
String* iosNavTreeNode_ItemNumber_get(Node* self, MethodEnv* env)
{
    return tr::textOrNull(env, treeField(env, self, "m_strItemNumber"));
}

// ---- opening and closing ----

void iosNavTreeNode_ToggleExpanded(Node* self, tapestry::EventObject*, MethodEnv* env)
{
    if (!treeSlots(self, env)->m_bHasChildren)
        return;
    bool open = !treeSlots(self, env)->m_bExpanded;
    treeSlots(self, env)->m_bExpanded = open;
    iosNavTreeNode_UpdateIconState(self, env);
    uint32_t n = childCount(env, self);
    for (uint32_t i = 0; i < n; ++i) {
        Atom child = childAt(env, self, i)->toAtom();
        if (open)
            addDisplayChild(env, self, child);
        else
            removeFromParent(env, child);
    }
    Node* parent = parentOf(env, self);
    if (parent)
        iosNavTreeNode_AdjustLayout(parent, self, env);
}

void iosNavTreeNode_ExpandParent(Node* self, MethodEnv* env)
{
    if (!treeSlots(self, env)->m_bExpanded)
        iosNavTreeNode_ToggleExpanded(self, nullptr, env);
    Node* parent = parentOf(env, self);
    if (parent && !isRootNode(env, parent))
        iosNavTreeNode_ExpandParent(parent, env);
}

void iosNavTreeNode_CollapseParent(Node* self, MethodEnv* env)
{
    if (treeSlots(self, env)->m_bExpanded)
        iosNavTreeNode_ToggleExpanded(self, nullptr, env);
    Node* parent = parentOf(env, self);
    if (parent && !isRootNode(env, parent))
        iosNavTreeNode_CollapseParent(parent, env);
}

void iosNavTreeNode_AutoCollapse(Node* self, Node* node, MethodEnv* env)
{
    if (!node)
        return;
    for (Node* walk = node; walk; walk = parentOf(env, walk))
        if (walk == self)
            return;
    if (!treeSlots(self, env)->m_bAutoCollapse)
        return;
    if (treeSlots(self, env)->m_bExpanded)
        iosNavTreeNode_ToggleExpanded(self, nullptr, env);
    Node* parent = parentOf(env, self);
    if (parent && !isRootNode(env, parent))
        iosNavTreeNode_AutoCollapse(parent, node, env);
}

void iosNavTreeNode_ShowIcon(Node* self, MethodEnv* env)
{
    if (!treeSlots(self, env)->m_bHasChildren)
        return;
    for (const char* name : { "m_spIcon", "m_spIconClickArea" }) {
        Atom part = treeField(env, self, name);
        if (!tr::isNothing(part))
            tr::setProperty(env, part, "visible", trueAtom);
    }
}

// ---- selection ----

void iosNavTreeNode_TextMouseDown(Node* self, tapestry::EventObject*, MethodEnv* env)
{
    treeSlots(self, env)->m_bMouseDown = true;
    fr::listenOwn(env, self, tr::getProperty(env, self->toAtom(), "stage"), "mouseUp", ClassNumber::iosNavTreeNode,
        "TextMouseUp");
}

void iosNavTreeNode_TextMouseUp(Node* self, tapestry::EventObject* event, MethodEnv* env)
{
    treeSlots(self, env)->m_bMouseDown = false;
    fr::unlistenOwn(env, self, tr::getProperty(env, self->toAtom(), "stage"), "mouseUp", ClassNumber::iosNavTreeNode,
        "TextMouseUp");
    Atom target = event ? tr::getProperty(env, event->toAtom(), "target") : nullObjectAtom;
    if (!tr::isNothing(target) && target == treeField(env, self, "m_spTextClickArea"))
        iosNavTreeNode_NotifyClicked(self, true, env);
}

void iosNavTreeNode_NotifyClicked(Node* self, bool notifyFrame, MethodEnv* env)
{
    Node* root = rootOf(env, self);
    if (!root)
        return;
    Atom event
        = tr::construct(env, ClassNumber::iosEventNavTree, { tr::textAtom(env, "node_clicked"), trueAtom, falseAtom });
    tr::setProperty(env, event, "TreeNode", self->toAtom());
    tr::setProperty(env, event, "NotifyFrame", tr::A(notifyFrame));
    tr::callMethod(env, root->toAtom(), "dispatchEvent", { event });
}

Node* iosNavTreeNode_FocusNode_get(Node* self, MethodEnv* env)
{
    return asNode(treeField(env, self, "m_oFocusedNode"));
}
Node* iosNavTreeNode_SelectedNode_get(Node* self, MethodEnv* env)
{
    return asNode(treeField(env, self, "m_oSelectedNode"));
}
void iosNavTreeNode_SelectedNode_set(Node* self, Node* value, MethodEnv* env)
{
    treeSet(env, self, "m_oSelectedNode", tr::A(value));
    treeSet(env, self, "m_oFocusedNode", tr::A(value));
}
bool iosNavTreeNode_Selected_get(Node* self, MethodEnv* env) { return treeSlots(self, env)->m_bSelected; }

namespace {

// A slide entry becomes viewed once its slide is; it never goes back.
void refreshSlideViewed(MethodEnv* env, Node* self)
{
    Atom slide = slideOf(env, self, treeText(env, self, "m_strSlideId"));
    if (!tr::isNothing(slide) && tr::flag(env, slide, "Viewed"))
        treeSlots(self, env)->m_bViewed = true;
}

} // namespace

void iosNavTreeNode_Selected_set(Node* self, bool value, MethodEnv* env)
{
    treeSlots(self, env)->m_bSelected = value;
    Node* root = rootOf(env, self);
    if (value && root)
        iosNavTreeNode_SelectedNode_set(root, self, env);
    else if (!value && !treeSlots(self, env)->m_bViewed) {
        if (treeText(env, self, "m_strLinkType") == u"action")
            treeSlots(self, env)->m_bViewed = actionViewed(env, self, treeText(env, self, "m_strSlideId"));
        else
            refreshSlideViewed(env, self);
    }
    iosNavTreeNode_UpdateTextState(self, env);
}

void iosNavTreeNode_AutoExpandNode(Node* self, MethodEnv* env)
{
    std::u16string behaviour = menuText(env, self, "levelbehavior");
    if (behaviour.empty())
        behaviour = u"inside";
    std::u16string restriction = menuText(env, self, "levelrestriction");
    if (restriction.empty())
        restriction = u"unrestricted";
    if (behaviour == u"reached" && restriction == u"inside")
        behaviour = u"inside";
    Node* parent = parentOf(env, self);
    bool hasChildren = treeSlots(self, env)->m_bHasChildren;
    if (restriction == u"reached") {
        if (!isRootNode(env, self) && hasChildren)
            iosNavTreeNode_ShowIcon(self, env);
    } else if (restriction == u"inside" && parent) {
        iosNavTreeNode_ShowIcon(parent, env);
    }
    if (!parent)
        return;
    bool parentRoot = isRootNode(env, parent);
    if (parentRoot || hasChildren) {
        if (behaviour == u"reached" && !treeSlots(self, env)->m_bExpanded && restriction != u"inside") {
            iosNavTreeNode_ToggleExpanded(self, nullptr, env);
            return;
        }
        if (parentRoot || behaviour == u"manual")
            return;
    } else if (behaviour == u"manual") {
        return;
    }
    iosNavTreeNode_ExpandParent(parent, env);
}

Node* iosNavTreeNode_SetSelectedSlide(Node* self, String* slideId, MethodEnv* env)
{
    std::u16string id = tr::units(slideId);
    Node* found = nullptr;
    if (treeText(env, self, "m_strSlideId") == id) {
        if (!treeSlots(self, env)->m_bSelected) {
            iosNavTreeNode_NotifyClicked(self, false, env);
            Node* root = rootOf(env, self);
            if (root)
                iosNavTreeNode_SelectedNode_set(root, self, env);
            treeSlots(self, env)->m_bSelected = true;
            iosNavTreeNode_UpdateTextState(self, env);
        }
        iosNavTreeNode_AutoExpandNode(self, env);
        found = self;
    } else if (treeSlots(self, env)->m_bHasChildren) {
        std::u16string own = treeText(env, self, "m_strSlideId");
        std::u16string kind = treeText(env, self, "m_strLinkType");
        bool viewed = false;
        if (own.empty()) {
            Node* first = childAt(env, self, 0);
            if (kind == u"action" && first)
                viewed = actionViewed(env, self, treeText(env, first, "m_strSlideId"));
        } else if (kind == u"slide" || kind.empty()) {
            Atom slide = slideOf(env, self, own);
            viewed = !tr::isNothing(slide) && tr::flag(env, slide, "Viewed");
        } else {
            viewed = actionViewed(env, self, own);
        }
        if (viewed)
            iosNavTreeNode_ShowIcon(self, env);
        uint32_t n = childCount(env, self);
        for (uint32_t i = 0; i < n && !found; ++i)
            found = iosNavTreeNode_SetSelectedSlide(childAt(env, self, i), slideId, env);
    }
    if (isRootNode(env, self))
        treeSet(env, self, "m_oSelectedNode", tr::A(found));
    return found;
}

double iosNavTreeNode_TitleHeight_get(Node* self, MethodEnv* env) { return rowHeight(env, self); }

void iosNavTreeNode_AdjustStates(Node* self, MethodEnv* env)
{
    if (treeText(env, self, "m_strLinkType") == u"action")
        treeSlots(self, env)->m_bViewed = actionViewed(env, self, treeText(env, self, "m_strSlideId"));
    else
        refreshSlideViewed(env, self);
    iosNavTreeNode_UpdateTextState(self, env);
    uint32_t n = childCount(env, self);
    for (uint32_t i = 0; i < n; ++i)
        iosNavTreeNode_AdjustStates(childAt(env, self, i), env);
}

// ---- options and fonts ----

void iosNavTreeNode_UpdateListType(Node* self, tapestry::EventObject*, MethodEnv* env)
{
    treeSlots(self, env)->m_bListTypeDirty = true;
    readMenuFlags(env, self, false);
    bool wrap = treeSlots(self, env)->m_bWrapListItems;
    Atom title = treeField(env, self, "m_spText");
    tr::setProperty(env, title, "Truncate", tr::A(!wrap));
    tr::setProperty(env, title, "Autosize", tr::A(wrap));
    tr::setProperty(env, title, "Wrap", tr::A(wrap));
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::iosSprite_Redraw);
}

void iosNavTreeNode_FontChanged(Node* self, tapestry::EventObject*, MethodEnv* env)
{
    treeSlots(self, env)->m_bListTypeDirty = true;
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::iosSprite_Redraw);
}

void iosNavTreeNode_OptionsChanged(Node* self, tapestry::EventObject* event, MethodEnv* env)
{
    iosNavTreeNode_UpdateListType(self, nullptr, env);
    iosSprite_OptionsChanged(self, event, env);
}

void iosNavTreeNode_updateQuizIcon(Node* self, tapestry::EventObject*, MethodEnv* env) { fr::queueRedraw(env, self); }

// ---- layout and drawing ----

void iosNavTreeNode_width_set(Node* self, double value, MethodEnv* env)
{
    if (value == nodeWidth(env, self))
        return;
    iosSprite_width_set(self, value, env);
    if (isRootNode(env, self))
        return;
    Atom title = treeField(env, self, "m_spText");
    treeSetNumber(env, title, "width", value - (treeSlots(self, env)->m_nIndent + 24));
    treeSet(env, self, "m_nHeight", tr::num(env, treeNumber(env, title, "TextHeight") + kRowMargins));
}

double iosNavTreeNode_height_get(Node* self, MethodEnv* env)
{
    iosNavTreeNodeInstanceSlots* s = treeSlots(self, env);
    if (s->m_bExpanded && s->m_bHasChildren)
        return std::trunc(tr::toNumber(treeField(env, self, "m_nExpandedHeight")));
    return std::trunc(rowHeight(env, self));
}

void iosNavTreeNode_UpdateTextState(Node* self, MethodEnv* env)
{
    Atom selection = treeField(env, self, "m_shSelected");
    bool selected = treeSlots(self, env)->m_bSelected;
    if (selected)
        tr::callMethod(env, self->toAtom(), "addChildAt", { selection, tr::Ai(env, 0) });
    else
        removeFromParent(env, selection);
    const char* fill = selected           ? "fillSelectedText"
        : treeSlots(self, env)->m_bViewed ? "fillTextViewed"
                                          : "fillTextNormal";
    tr::setProperty(env, treeField(env, self, "m_spText"), "TextFill", treeField(env, self, fill));
}

void iosNavTreeNode_UpdateIconState(Node* self, MethodEnv* env)
{
    Atom icon = treeField(env, self, "m_spIcon");
    if (!tr::isNothing(icon))
        tr::setProperty(env, icon, "IconId",
            tr::textAtom(env, treeSlots(self, env)->m_bExpanded ? "icon_tree_open" : "icon_tree_closed"));
}

void iosNavTreeNode_AdjustLayout(Node* self, Node* child, MethodEnv* env)
{
    double y = treeNumber(env, child->toAtom(), "y") + treeNumber(env, child->toAtom(), "height");
    uint32_t n = childCount(env, self);
    for (uint32_t i = static_cast<uint32_t>(treeSlots(child, env)->m_nChildIndex + 1); i < n; ++i) {
        Atom later = childAt(env, self, i)->toAtom();
        treeSetNumber(env, later, "y", y);
        y += treeNumber(env, later, "height");
    }
    treeSet(env, self, "m_nExpandedHeight", tr::num(env, y));
    Node* parent = parentOf(env, self);
    if (parent)
        iosNavTreeNode_AdjustLayout(parent, self, env);
    if (isRootNode(env, self))
        dispatchTreeEvent(env, self, "node_expanded", false);
}

void iosNavTreeNode_Redraw(Node* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    bool root = isRootNode(env, self);
    double width = nodeWidth(env, self);
    if (!root && !(width > 0)) {
        tr::setField(env, self, "m_bDirty", trueAtom);
        return;
    }
    iosNavTreeNodeInstanceSlots* s = treeSlots(self, env);
    if (!root) {
        Atom title = treeField(env, self, "m_spText");
        Atom resultIcon = treeField(env, self, "m_spResultIcon");
        Atom slide = nullObjectAtom;
        bool hasChildren = s->m_bHasChildren;
        if (treeText(env, self, "m_strLinkType") != u"action" && !hasChildren) {
            slide = slideOf(env, self, treeText(env, self, "m_strSlideId"));
            if (!tr::isNothing(slide)) {
                std::u16string status = tr::textOf(env, tr::getProperty(env, slide, "Status"));
                if (status != treeText(env, self, "m_sInteractionStatus")
                    && tr::flag(env, slide, "ShowMenuResultIcon")) {
                    treeSet(env, self, "m_sInteractionStatus", tr::textAtom(env, status));
                    Atom g = fr::graphicsOf(env, resultIcon);
                    tr::callMethod(env, g, "clear");
                    Atom art = tr::courseClass(env, ClassNumber::iosArt)->toAtom();
                    double lineHalf = treeNumber(env, title, "TextLineHeight") * 0.5;
                    double ty = treeNumber(env, title, "y");
                    if (status == u"correct")
                        tr::callMethod(env, art, "DrawCorrectIcon",
                            { g, tr::num(env, 0), tr::num(env, ty + lineHalf - 3), tr::num(env, 9), tr::num(env, 6) });
                    else if (status == u"incorrect" || status == u"incomplete")
                        tr::callMethod(env, art, "DrawIncorrectIcon",
                            { g, tr::num(env, 0), tr::num(env, ty + lineHalf - 4.5), tr::num(env, 9),
                                tr::num(env, 9) });
                }
            }
        }
        treeSetNumber(env, resultIcon, "x", width - treeNumber(env, resultIcon, "width") - 12);
        setTitleContent(env, self);
        double titleWidth = width - (treeSlots(self, env)->m_nIndent + 24);
        if (!tr::isNothing(slide) && tr::flag(env, slide, "Answered") && treeSlots(self, env)->m_bEnableResultIcon)
            titleWidth -= treeNumber(env, resultIcon, "width");
        treeSetNumber(env, title, "width", titleWidth);
        double row = treeNumber(env, title, "TextHeight") + kRowMargins;
        treeSet(env, self, "m_nHeight", tr::num(env, row));
        iosNavTreeNode_UpdateTextState(self, env);
        treeSetNumber(env, title, "y", std::trunc(row - treeNumber(env, title, "TextHeight")) * 0.5);
        int32_t indent = treeSlots(self, env)->m_nIndent;
        if (hasChildren) {
            iosNavTreeNode_UpdateIconState(self, env);
            Atom icon = treeField(env, self, "m_spIcon");
            treeSetNumber(env, icon, "x", indent);
            double iconWidth = treeNumber(env, icon, "width");
            double iconHeight = treeNumber(env, icon, "height");
            treeSetNumber(env, icon, "y", std::trunc(row - iconHeight) * 0.5);
            tr::setProperty(env, icon, "IconFill", treeField(env, self, "fillTextNormal"));
            double iconY = treeNumber(env, icon, "y");
            fillRect(env, treeField(env, self, "m_spIconClickArea"), indent + (iconWidth - row) * 0.5,
                iconY + (iconHeight - row) * 0.5, row, row);
        }
        fillRect(env, treeField(env, self, "m_spTextClickArea"), 0, 0, width - (indent + 12), row);
        Atom g = fr::graphicsOf(env, treeField(env, self, "m_shSelected"));
        tr::callMethod(env, g, "clear");
        tr::callMethod(env, g, "beginFill", { tr::num(env, 0x111111), tr::num(env, 0.05) });
        tr::callMethod(env, g, "lineStyle",
            { tr::num(env, 0), tr::num(env, 0x21201F), tr::num(env, 1), trueAtom, tr::textAtom(env, "normal"),
                nullObjectAtom, nullObjectAtom, tr::num(env, 3) });
        tr::callMethod(env, g, "drawRoundRect",
            { tr::num(env, 8), tr::num(env, 0), tr::num(env, width - 16), tr::num(env, row), tr::num(env, 7) });
        tr::callMethod(env, g, "endFill");
    }
    if (!treeSlots(self, env)->m_bHasChildren)
        return;
    double before = std::trunc(tr::toNumber(treeField(env, self, "m_nExpandedHeight")));
    double y = root ? 0 : rowHeight(env, self);
    double total = root ? 0 : std::trunc(rowHeight(env, self));
    bool listDirty = treeSlots(self, env)->m_bListTypeDirty;
    uint32_t n = childCount(env, self);
    for (uint32_t i = 0; i < n; ++i) {
        Node* child = childAt(env, self, i);
        Atom c = child->toAtom();
        treeSetNumber(env, c, "width", width);
        if (listDirty)
            iosNavTreeNode_UpdateListType(child, nullptr, env);
        if (tr::flag(env, c, "m_bDirty"))
            tapestry::engine::callVirtual(env, c, Dispatch::iosSprite_Redraw);
        treeSetNumber(env, c, "x", 0);
        treeSetNumber(env, c, "y", y);
        double h = treeNumber(env, c, "height");
        y += h;
        total = std::trunc(total + h);
    }
    treeSlots(self, env)->m_bListTypeDirty = false;
    treeSet(env, self, "m_nExpandedHeight", tr::num(env, total));
    if (root && before != total)
        dispatchTreeEvent(env, self, "node_expanded", false);
}

void iosNavTreeNode_Destroy(Node* self, MethodEnv* env)
{
    iosSprite_Destroy(self, env);
    for (const char* name : { "m_xmlData", "m_spTextClickArea", "m_spIconClickArea", "m_shSelected" })
        treeSet(env, self, name, nullObjectAtom);
    uint32_t n = childCount(env, self);
    for (uint32_t i = 0; i < n; ++i) {
        Node* child = childAt(env, self, i);
        if (child)
            iosNavTreeNode_Destroy(child, env);
        atomObject(childList(env, self))->setUintProperty(i, nullObjectAtom);
    }
    for (const char* name : { "m_arrChildren", "m_oParentNode", "m_oRootNode", "m_oSelectedNode", "m_oFocusedNode" })
        treeSet(env, self, name, nullObjectAtom);
    for (const char* name : { "m_spText", "m_spIcon" }) {
        Atom part = treeField(env, self, name);
        if (!tr::isNothing(part))
            tr::callMethod(env, part, "Destroy");
        treeSet(env, self, name, nullObjectAtom);
    }
}

} // namespace mvmplus::courseplayer::compiled
