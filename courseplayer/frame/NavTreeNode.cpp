// iosNavTreeNode: one node of the course menu. The root is made over the navigation XML and every
// node builds its own children from its element in the same pass, so the tree exists whole from
// the start; closed branches keep their nodes off the display list. A slide draw's entry becomes
// one node per drawn slide and is rebuilt when the draw changes. The root keeps the selection and
// reports taps ("node_clicked") and changes of the tree's height ("node_expanded"). The menu comes
// with the course, so its nesting is bounded: deeper entries are left out with a trace.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/frame/FrameXml.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/courseplayer/engine/Ids/qxSlideDraw.h"
#include "generated/courseplayer/engine/Ids/wgISlide.h"
#include "generated/courseplayer/engine/Ids/wgPlayerEvent.h"
#include "generated/courseplayer/frame/Ids/iosArt.h"
#include "generated/courseplayer/frame/Ids/iosEventNavTree.h"
#include "generated/courseplayer/frame/Ids/iosFrame.h"
#include "generated/courseplayer/frame/Ids/iosIcon.h"
#include "generated/courseplayer/frame/Ids/iosNavTreeNode.h"
#include "generated/courseplayer/frame/Ids/iosOptionManager.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Slots/iosNavTreeNode.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/iosNavTreeNode.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"

#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace fr = tapestry::frame;
using Node = tapestry::SpriteObject;

// How deep the menu may nest; each level is built inside its parent's construction.
constexpr int32_t kMaxTreeDepth = 48;
// The sum of MARGIN_TOP (8) and MARGIN_BOTTOM (7). It is added to the measured title height to get
// a row, so a title 14 high makes a row of 29.
constexpr double kRowMargins = 15;

// Flags and integers of this class are read and written directly through this pointer. Strings are
// stored with kit::storeString or kit::storeCoerced and objects with kit::storeCoerced, and so is
// m_nExpandedHeight.
iosNavTreeNodeInstanceSlots* treeSlots(BaseObject* self, MethodEnv* env)
{
    return kit::instanceSlots<iosNavTreeNodeInstanceSlots>(self, env);
}
// The cast is not checked: the caller must know that the atom holds a menu node. Null and
// undefined come back as a null pointer.
Node* asNode(Atom value) { return kit::isNothing(value) ? nullptr : static_cast<Node*>(atomObject(value)); }
template <class L, uint32_t Min, uint32_t Max>
Atom treeHandler(MethodEnv* env, BaseObject* self, const mvmplus::MethodRef<L, Min, Max>& name)
{
    return fr::ownControlHandler(env, self, name);
}
Atom treeFrame(MethodEnv* env, BaseObject* self)
{
    return kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oFrame);
}
// The root is recognised by its flag and not by a missing parent. Destroy clears the parent link
// of ordinary nodes too, so the two tests are not interchangeable.
bool isRootNode(MethodEnv* env, BaseObject* self) { return treeSlots(self, env)->m_bRoot; }
Node* parentOf(MethodEnv* env, BaseObject* self)
{
    return asNode(kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_oParentNode));
}
Node* rootOf(MethodEnv* env, BaseObject* self)
{
    return asNode(kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_oRootNode));
}
Atom childList(MethodEnv* env, BaseObject* self)
{
    return kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_arrChildren);
}
// A leaf has no child list and a destroyed node has lost it; both count as 0, so the loops over
// children need no test of their own.
uint32_t childCount(MethodEnv* env, BaseObject* self)
{
    Atom list = childList(env, self);
    return kit::isNothing(list)
        ? 0
        : static_cast<uint32_t>(kit::toNumber(kit::get(env, builtin::Member::Array_length, list)));
}
// Does no range check, so the index must lie below childCount or the result must be tested.
// GetChildNodeByIndex is the checked form.
Node* childAt(MethodEnv* env, BaseObject* self, uint32_t index)
{
    Atom list = childList(env, self);
    return kit::isNothing(list) ? nullptr : asNode(atomObject(list)->getUintProperty(index));
}

Atom treeOptions(MethodEnv* env, BaseObject* self)
{
    return kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oOptionManager);
}
// The fallback serves twice: it is the answer when there is no option manager, and otherwise the
// default handed to the manager.
bool menuFlag(MethodEnv* env, BaseObject* self, const char* name, bool fallback)
{
    Atom options = treeOptions(env, self);
    return kit::isNothing(options) ? fallback
                                   : atomToBoolean(kit::call(env, Member::iosOptionManager_GetOptionAsBool, options,
                                       kit::textAtom(env, "menuoptions"), kit::textAtom(env, name), kit::A(fallback)));
}
// Empty text stands for a missing option manager as well as for an empty option, so callers that
// need a definite value replace it with their own default.
std::u16string menuText(MethodEnv* env, BaseObject* self, const char* name)
{
    Atom options = treeOptions(env, self);
    return kit::isNothing(options)
        ? std::u16string()
        : kit::textOf(env,
            kit::call(env, Member::iosOptionManager_GetOptionAsString, options, kit::textAtom(env, "menuoptions"),
                kit::textAtom(env, name), kit::textAtom(env, "")));
}
// The node's present settings are used as fallbacks, so a missing option leaves a setting as it
// is. With `all` false the result icon setting is not read again: the constructor reads
// everything, while UpdateListType refreshes just the three settings that shape the list.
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

// The rfind with position 0 is a "starts with" test. "_player.abc" becomes "abc", while an id with
// the prefix further inside is returned unchanged.
std::u16string withoutPlayerPrefix(const std::u16string& id)
{
    return id.rfind(u"_player.", 0) == 0 ? id.substr(8) : id;
}

XmlNode* elementOf(MethodEnv* env, BaseObject* self)
{
    return fr::nodeOf(kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_xmlData));
}

// The entries below the node's "links" element.
std::vector<XmlNode*> linkElements(MethodEnv* env, BaseObject* self)
{
    // A node without a "links" element gets an empty list, and that makes it a leaf in the
    // constructor.
    XmlNode* links = fr::firstChild(elementOf(env, self), u"links");
    return links ? fr::elementChildren(links) : std::vector<XmlNode*>();
}

int32_t depthOf(MethodEnv* env, BaseObject* self)
{
    int32_t depth = 0;
    // The walk stops as soon as the limit is passed, so the answer is at most 49. That is enough
    // for CreateChildren, which asks whether the limit is reached. A node without a parent has
    // depth 0 and its children depth 1.
    for (Node* p = parentOf(env, self); p && depth <= kMaxTreeDepth; p = parentOf(env, p))
        ++depth;
    return depth;
}

// Answers null without a frame, so callers test the result before asking the slide anything.
Atom slideOf(MethodEnv* env, BaseObject* self, const std::u16string& id)
{
    Atom frame = treeFrame(env, self);
    return kit::isNothing(frame) ? nullObjectAtom
                                 : kit::call(env, Member::iosFrame_GetSlide, frame, kit::textAtom(env, id));
}
bool actionViewed(MethodEnv* env, BaseObject* self, const std::u16string& id)
{
    Atom frame = treeFrame(env, self);
    return !kit::isNothing(frame)
        && atomToBoolean(kit::call(env, Member::iosFrame_GetActionLinkViewed, frame, kit::textAtom(env, id)));
}

void addDisplayChild(MethodEnv* env, BaseObject* self, Atom child)
{
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), child);
}
// The child is asked for its actual parent, so this may be called for objects that are off the
// display list, such as the selection shape of an unselected node.
void removeFromParent(MethodEnv* env, Atom child)
{
    if (kit::isNothing(child))
        return;
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, child);
    if (!kit::isNothing(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, child);
}

// The title's content: with numbering the item number comes first (a tab and a hanging indent
// when the titles wrap).
void setTitleContent(MethodEnv* env, BaseObject* self)
{
    Atom title = kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spText);
    iosNavTreeNodeInstanceSlots* s = treeSlots(self, env);
    bool number = s->m_bAutoNumber;
    bool wrap = s->m_bWrapListItems;
    std::u16string item = kit::textOrEmpty(
        env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strItemNumber));
    std::u16string name
        = kit::textOrEmpty(env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strTitle));
    // With item number "2.1." and title "Intro" the wrapped form is the number, a tab and the
    // title, and the hanging indent is set from the same number so that further lines start below
    // the title. Without wrapping the text is "2.1. Intro", and without numbering just "Intro".
    if (number && wrap) {
        kit::call(env, Member::iosText_SetHangingIndent, title, kit::textAtom(env, item));
        kit::set(env, Member::iosText_Text, title, kit::textAtom(env, item + u"\t" + name));
    } else {
        // The indent has to be cleared because the node may have been shown wrapped before the
        // option changed.
        kit::call(env, Member::iosText_ClearHangingIndent, title);
        kit::set(env, Member::iosText_Text, title, kit::textAtom(env, number ? item + u" " + name : name));
    }
}

// Builds the number from the parent's number and the node's own position counted from 1: child
// index 2 below "1." gives "1.3.". Children of the root get no prefix, as the root has no number.
// The parent's number must be up to date, since it is read and not worked out again.
void computeItemNumber(MethodEnv* env, BaseObject* self)
{
    Node* parent = parentOf(env, self);
    std::u16string own = kit::numberText(env, treeSlots(self, env)->m_nChildIndex + 1) + u".";
    std::u16string prefix = !parent || isRootNode(env, parent)
        ? u""
        : kit::textOrEmpty(
            env, kit::fieldOf(env, parent->toAtom(), TAPESTRY_SLOT(iosNavTreeNodeInstanceSlots, m_strItemNumber)));
    kit::storeCoerced(
        self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strItemNumber, kit::textAtom(env, prefix + own));
}

double rowHeight(MethodEnv* env, BaseObject* self)
{
    return kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight));
}
double nodeWidth(MethodEnv* env, BaseObject* self)
{
    return kit::toNumber(kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth));
}

// Paints an invisible rectangle, alpha 0, which serves as the sprite's hit area; a sprite with
// nothing drawn takes no taps. The old rectangle is cleared first, or a node that shrinks would
// keep its former, larger area.
void fillRect(MethodEnv* env, Atom sprite, double x, double y, double w, double h)
{
    Atom g = fr::graphicsOf(env, sprite);
    kit::call(env, api::Member::Graphics_clear, g);
    kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, 0xFF0000), kit::num(env, 0));
    kit::call(
        env, api::Member::Graphics_drawRect, g, kit::num(env, x), kit::num(env, y), kit::num(env, w), kit::num(env, h));
    kit::call(env, api::Member::Graphics_endFill, g);
}

// The event carries no node, which is enough for "node_expanded". NotifyClicked builds its own
// event because it has to fill in the node and the frame flag.
void dispatchTreeEvent(MethodEnv* env, BaseObject* target, const char* type, bool bubbles)
{
    Atom event = kit::construct(env, Type::iosEventNavTree, kit::textAtom(env, type), kit::A(bubbles), falseAtom);
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, target->toAtom(), event);
}

// Makes text fit for an XML attribute in double quotes. Line breaks and tabs are written as
// character references, because a parser turns raw ones inside an attribute value into spaces. The
// closing angle bracket and the apostrophe need no escape in such a value.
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
    // Produces the same kind of "slidelink" element that the navigation XML uses, so drawn slides
    // pass through newChild and the constructor like any other entry. It has no "links" child,
    // which makes the node a leaf.
    std::u16string markup = u"<slidelink slideid=\""
        + escapedAttribute(kit::textOf(env, kit::get(env, Member::wgISlide_AbsoluteId, slide))) + u"\" displaytext=\""
        + escapedAttribute(kit::textOf(env, kit::get(env, Member::wgISlide_Title, slide))) + u"\" expand=\"false\"/>";
    // Text that does not parse gives null, and both callers then leave that slide out.
    Atom parsed = fr::parseXmlOrNull(env, kit::newText(env, markup));
    return kit::isNothing(parsed) ? nullptr : static_cast<XMLObject*>(atomObject(parsed));
}

Node* newChild(MethodEnv* env, Node* self, XmlNode* element, int32_t index)
{
    iosNavTreeNodeInstanceSlots* s = treeSlots(self, env);
    // Children of the root start at 15 and each further level adds CHILD_INDENT, so the levels are
    // indented by 15, 26, 37 and so on.
    int32_t indent = s->m_bRoot ? 15 : s->CHILD_INDENT + s->m_nIndent;
    // Constructing the child builds its whole subtree before this call returns, so the call stack
    // grows with the menu's nesting; that is what the depth limit bounds. The root link is copied
    // from this node, which must therefore have its own link already.
    Atom made = kit::construct(env, Type::iosNavTreeNode, treeFrame(env, self), self->toAtom(),
        kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_oRootNode),
        kit::textAtom(env, fr::attributeText(element, u"displaytext")),
        kit::A(fr::attributeText(element, u"expand") == u"true"), fr::wrap(env, element), kit::Ai(env, indent),
        kit::Ai(env, index), falseAtom);
    return asNode(made);
}

} // namespace

void iosNavTreeNode_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* s = kit::classSlots<iosNavTreeNodeClassSlots>(self);
    // The code below compares link types with the literal texts and not with these slots, so a new
    // value here would not reach those comparisons.
    kit::storeString(self, &s->LINK_ACTION, env->core()->internConstantString("action"));
    kit::storeString(self, &s->LINK_SLIDE, env->core()->internConstantString("slide"));
}

// Works in a fixed order: defaults, base constructor, arguments, item number, title and row
// height, the display parts, the children, and last the listener on the slide. Children are
// constructed from inside this call and read this node's number, indent and root link, so
// everything they need must be stored before CreateChildren. The title must be set before the row
// height can be measured.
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
        kit::storeString(self, slot, core->internConstantString(value));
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
    // Marks a node that has no place among its parent's children yet; the real index is stored
    // after the base constructor has run.
    s->m_nChildIndex = -1;
    // These values, together with the wrapping flag below, are also the fallbacks that
    // readMenuFlags hands over, so they decide how the menu looks when the options are missing.
    s->m_bAutoNumber = s->m_bAutoCollapse = s->m_bEnableResultIcon = true;
    s->m_bWrapListItems = false;
    Atom empty = kit::textAtom(env, "");
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strTitle, empty);
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strSlideId, empty);
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strWindowId, empty);
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strItemNumber, empty);
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_sInteractionStatus, empty);
    kit::storeCoerced(
        self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strTextDirection, kit::textAtom(env, "ltr"));
    kit::storeCoerced(
        self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strLinkType, kit::textAtom(env, "slide"));
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_nExpandedHeight, kit::num(env, 0));
    kit::storeCoerced(
        self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_listSlideDraws, kit::newPlainObject(env));
    // The three fills are made once per node and then reused: UpdateTextState just picks one of
    // them.
    kit::storeCoerced(
        self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->fillTextViewed, fr::solidFill(env, 0xCCCBC7));
    kit::storeCoerced(
        self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->fillTextNormal, fr::solidFill(env, 0xFBFBFB));
    kit::storeCoerced(
        self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->fillSelectedText, fr::solidFill(env, 0xFFFFFF));
    iosSprite_constructor(self, frame, false, true, env);

    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_oParentNode, kit::A(parent));
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_oRootNode, kit::A(root));
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_xmlData, kit::A(data));
    s = treeSlots(self, env);
    s->m_bRoot = isRoot;
    s->m_nIndent = indent;
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strTitle, kit::A(title));
    treeSlots(self, env)->m_bExpanded = expanded;
    XmlNode* element = data ? data->node() : nullptr;
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strSlideId,
        kit::textAtom(env, fr::attributeText(element, u"slideid")));
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strWindowId,
        kit::textAtom(env, fr::attributeText(element, u"windowid")));
    treeSlots(self, env)->m_nChildIndex = index;
    // Replaces the default "slide" even when the attribute is missing. The code treats "action" as
    // the special case, and SetSelectedSlide takes an empty type for a slide.
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strLinkType,
        kit::textAtom(env, fr::attributeText(element, u"type")));
    readMenuFlags(env, self, true);
    // Relies on the parent link and the child index stored just above.
    if (!isRoot)
        computeItemNumber(env, self);
    // From here on the id is held without the player prefix. SetSelectedSlide compares ids
    // exactly, so it has to be given them in the same form.
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strSlideId,
        kit::textAtom(env,
            withoutPlayerPrefix(kit::textOrEmpty(
                env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strSlideId)))));
    // The root points to itself. This must happen before CreateChildren, because newChild copies
    // the link and every level below would otherwise be cut off from the selection kept by the
    // root.
    if (isRoot)
        kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_oRootNode, self->toAtom());
    std::u16string shownTitle
        = kit::textOrEmpty(env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strTitle));
    // Each break character becomes one space, so a carriage return followed by a line feed leaves
    // two spaces.
    for (char16_t& c : shownTitle)
        if (c == u'\r' || c == u'\n')
            c = u' ';
    kit::storeCoerced(
        self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strTitle, kit::textAtom(env, shownTitle));

    // The title.
    Atom text = kit::construct(env, Type::iosText);
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spText, text);
    kit::set(env, Member::iosText_Leading, text, kit::num(env, 3));
    // A wrapping title grows in height with its text, while the other kind stays on one line and
    // is cut off.
    if (treeSlots(self, env)->m_bWrapListItems) {
        kit::set(env, Member::iosText_Autosize, text, trueAtom);
        kit::set(env, Member::iosText_Wrap, text, trueAtom);
    } else {
        kit::set(env, Member::iosText_Truncate, text, trueAtom);
    }
    kit::set(env, Member::iosText_Size, text, kit::num(env, 11));
    kit::set(env, Member::iosText_Bold, text, trueAtom);
    kit::set(env, Member::iosSprite_height, text, kit::num(env, 100));
    setTitleContent(env, self);
    // A title 14 high gives a row of 29; the root has no row, so its children start at the top.
    // The node's width is not known yet, so for a wrapping title this is a first value, which
    // width_set and Redraw work out again.
    double row = isRoot ? 0 : kit::toNumber(kit::get(env, Member::iosText_TextHeight, text)) + kRowMargins;
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight, kit::num(env, row));
    kit::set(env, api::Member::DisplayObject_x, text, kit::num(env, indent + 12));
    // The difference is cut to a whole number before it is halved, so half units can occur:
    // trunc(29 - 14) * 0.5 = 7.5.
    kit::set(env, api::Member::DisplayObject_y, text,
        kit::num(env, std::trunc(row - kit::toNumber(kit::get(env, Member::iosText_TextHeight, text))) * 0.5));
    // The root alone listens for font changes. It marks its list as dirty, and Redraw carries that
    // mark down through the tree.
    if (isRoot && frame)
        fr::listenOwn(env, self, frame->toAtom(), "ios_font_changed", Member::iosNavTreeNode_FontChanged);

    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spResultIcon,
        kit::construct(env, api::Type::Sprite));
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spTextClickArea,
        kit::construct(env, api::Type::Sprite));
    // The shape is kept ready but is not added to the display list; UpdateTextState does that when
    // the node is selected.
    kit::storeCoerced(
        self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_shSelected, kit::construct(env, api::Type::Shape));
    addDisplayChild(env, self, text);
    addDisplayChild(
        env, self, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spResultIcon));
    if (isRoot) {
        // The root counts as having children even when the menu is empty, so that CreateChildren
        // gives it a list and Redraw goes through its layout part.
        treeSlots(self, env)->m_bHasChildren = true;
    } else {
        // Added after the title and so lying above it. Taps on the words therefore hit this area,
        // which is the target TextMouseUp looks for.
        addDisplayChild(
            env, self, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spTextClickArea));
        // Any element below "links" sets the flag, even one that CreateChildren passes over. A
        // node can thus have the flag set and an empty child list.
        treeSlots(self, env)->m_bHasChildren = !linkElements(env, self).empty();
    }
    // Just inner nodes get an arrow icon and its tap area. On leaves and on the root both slots
    // stay null, which is why the code that uses them tests for null.
    if (!isRoot && treeSlots(self, env)->m_bHasChildren) {
        Atom icon = kit::construct(env, Type::iosIcon);
        Atom area = kit::construct(env, api::Type::Sprite);
        kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spIcon, icon);
        kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spIconClickArea, area);
        kit::set(env, api::Member::InteractiveObject_mouseEnabled, area, trueAtom);
        fr::listenOwn(env, self, area, "click", Member::iosNavTreeNode_ToggleExpanded);
        addDisplayChild(env, self, icon);
        addDisplayChild(env, self, area);
        std::u16string restriction = menuText(env, self, "levelrestriction");
        if (restriction.empty())
            restriction = u"unrestricted";
        // The arrow starts hidden when the levels are restricted and the flow is not "free";
        // ShowIcon brings it back later. With restriction "reached" and flow "locked" it is
        // hidden, with flow "free" it is visible, and a missing flow option counts as not free.
        if (restriction != u"unrestricted" && menuText(env, self, "flow") != u"free") {
            kit::set(env, api::Member::DisplayObject_visible, icon, falseAtom);
            kit::set(env, api::Member::DisplayObject_visible, area, falseAtom);
        }
    }
    fr::listenOwn(env, self,
        kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spTextClickArea), "mouseDown",
        Member::iosNavTreeNode_TextMouseDown);
    if (treeSlots(self, env)->m_bHasChildren)
        iosNavTreeNode_CreateChildren(self, env);
    if (kit::textOrEmpty(env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strLinkType))
        != u"action") {
        Atom slide = slideOf(env, self,
            kit::textOrEmpty(
                env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strSlideId)));
        // The slide reports an evaluated interaction, and the handler queues a redraw in which the
        // result icon is brought up to date. Action entries are left out, as their id does not
        // name a slide.
        if (!kit::isNothing(slide) && atomToBoolean(kit::get(env, Member::wgISlide_HasInteractions, slide)))
            kit::call(env, api::Member::EventDispatcher_addEventListener, slide,
                kit::textAtom(env, "qx_interaction_Evaluated"),
                treeHandler(env, self, Member::iosNavTreeNode_updateQuizIcon));
    }
}

// ---- the tree ----

void iosNavTreeNode_CreateChildren(Node* self, MethodEnv* env)
{
    // The list is made before the depth test, so a node at the limit has an empty list and not a
    // missing one. The methods that add children push into this list and need it to exist.
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_arrChildren, kit::newArray(env));
    // The expanded height starts with the node's own row, which is 0 for the root, and grows by
    // the height of every entry added below.
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_nExpandedHeight,
        kit::num(env, rowHeight(env, self)));
    // With the root at depth 0, nodes at depth 48 are still made but get no children. The trace
    // names the entry whose branch was cut, and construction goes on.
    if (depthOf(env, self) >= kMaxTreeDepth) {
        tapestry::frame::frameTrace(env,
            u"ERROR: the menu nests deeper than " + kit::numberText(env, kMaxTreeDepth)
                + u" levels; the entries below \""
                + kit::textOrEmpty(
                    env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strTitle))
                + u"\" are left out");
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
        // A running sum: a row of 29 with two closed entries of 29 each ends at 87. Entries of an
        // unknown kind are skipped above and add nothing.
        kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_nExpandedHeight,
            kit::num(env,
                kit::toNumber(
                    kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_nExpandedHeight))
                    + added));
    }
}

// The current child count is used as the new index, which matches the place the push gives it. The
// position is not set here; Redraw places the children.
double iosNavTreeNode_CreateSlideLink(Node* self, XMLObject* data, MethodEnv* env)
{
    Node* child = newChild(env, self, data->node(), static_cast<int32_t>(childCount(env, self)));
    kit::push(env, childList(env, self), child->toAtom());
    if (treeSlots(self, env)->m_bExpanded)
        addDisplayChild(env, self, child->toAtom());
    // The child was built with its whole subtree, so this height already contains its own open
    // branches.
    return kit::toNumber(kit::get(env, api::Member::DisplayObject_height, child->toAtom()));
}

// Inserts at the index when it lies inside the list and appends otherwise. An insertion shifts the
// later siblings without changing the index they hold, so the caller has to renumber them
// afterwards, as OnDrawUpdated does.
Node* iosNavTreeNode_CreateDrawLink(Node* self, XMLObject* data, int32_t index, MethodEnv* env)
{
    Node* child = newChild(env, self, data->node(), index);
    Atom list = childList(env, self);
    if (index < 0 || static_cast<uint32_t>(index) >= childCount(env, self))
        kit::push(env, list, child->toAtom());
    else
        kit::call(env, builtin::Member::Array_splice, list, kit::Ai(env, index), kit::Ai(env, 0), child->toAtom());
    if (treeSlots(self, env)->m_bExpanded)
        addDisplayChild(env, self, child->toAtom());
    return child;
}

// The reference gets no node of its own: the drawn slides become direct children of this node, in
// the order of the draw. The result is the sum of their heights, cut to a whole number.
int32_t iosNavTreeNode_CreateSlideDrawRef(Node* self, XMLObject* data, MethodEnv* env)
{
    std::u16string drawId = withoutPlayerPrefix(fr::attributeText(data->node(), u"drawid"));
    Atom frame = treeFrame(env, self);
    Atom draw = kit::isNothing(frame)
        ? nullObjectAtom
        : kit::call(env, Member::iosFrame_GetSlideDraw, frame, kit::textAtom(env, drawId));
    // Without a frame, or with an id the frame does not know, the entry adds no nodes and no
    // height.
    if (kit::isNothing(draw))
        return 0;
    Atom lists = kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_listSlideDraws);
    Atom key = kit::textAtom(env, drawId);
    double total = 0;
    int32_t n = doubleToInt32(kit::toNumber(kit::get(env, Member::qxSlideDraw_SlideCount, draw)));
    for (int32_t i = 0; i < n; ++i) {
        Atom slide = kit::call(env, Member::qxSlideDraw_GetSlideAtIndex, draw, kit::Ai(env, i));
        // Slides that are not meant for the menu are skipped and take up no index, because the
        // next index is taken from the child count and not from i.
        if (kit::isNothing(slide) || !atomToBoolean(kit::get(env, Member::wgISlide_ShowInMenu, slide)))
            continue;
        XMLObject* element = drawnSlideElement(env, slide);
        if (!element)
            continue;
        Node* child = iosNavTreeNode_CreateDrawLink(self, element, static_cast<int32_t>(childCount(env, self)), env);
        // m_listSlideDraws maps the draw's id to an array of its nodes, made with the first node.
        // OnDrawUpdated uses it to find which children belong to the draw.
        Atom entries = atomObject(lists)->getAtomProperty(key);
        if (kit::isNothing(entries)) {
            entries = kit::newArray(env);
            atomObject(lists)->setAtomProperty(key, entries);
        }
        kit::push(env, entries, child->toAtom());
        total += kit::toNumber(kit::get(env, api::Member::DisplayObject_height, child->toAtom()));
    }
    fr::listenOwn(env, self, draw, "qx_slidedraw_update", Member::iosNavTreeNode_OnDrawUpdated);
    return static_cast<int32_t>(std::trunc(total));
}

void iosNavTreeNode_OnDrawUpdated(Node* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    Atom draw = kit::getIfAny(env, Member::wgPlayerEvent_SlideDraw, event->toAtom());
    if (kit::isNothing(draw))
        return;
    // This id must equal the "drawid" attribute without its prefix, which is the key
    // CreateSlideDrawRef used. An update for a draw with no nodes under that key is ignored.
    Atom key = kit::get(env, Member::qxIObject_AbsoluteId, draw);
    Atom lists = kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_listSlideDraws);
    Atom entries = atomObject(lists)->getAtomProperty(key);
    if (kit::isNothing(entries) || kit::toNumber(kit::get(env, builtin::Member::Array_length, entries)) == 0)
        return;
    uint32_t oldCount = static_cast<uint32_t>(kit::toNumber(kit::get(env, builtin::Member::Array_length, entries)));
    // The nodes of one draw lie next to each other in the child list, so the first and last index
    // mark the stretch to replace. Both are read before the nodes are destroyed.
    int32_t first = treeSlots(asNode(atomObject(entries)->getUintProperty(0)), env)->m_nChildIndex;
    int32_t last = treeSlots(asNode(atomObject(entries)->getUintProperty(oldCount - 1)), env)->m_nChildIndex;
    for (uint32_t i = 0; i < oldCount; ++i) {
        Node* old = asNode(atomObject(entries)->getUintProperty(i));
        // Taken off the display list before being destroyed; for a closed branch there is no
        // parent, and the call does nothing.
        removeFromParent(env, old->toAtom());
        iosNavTreeNode_Destroy(old, env);
    }
    Atom fresh = kit::newArray(env);
    atomObject(lists)->setAtomProperty(key, fresh);
    Atom list = childList(env, self);
    // Runs from the back so that the indexes still to be removed stay valid. For a stretch from 2
    // to 4 it removes 4, then 3, then 2.
    for (int32_t index = last; index >= first && index >= 0; --index)
        kit::call(env, builtin::Member::Array_splice, list, kit::Ai(env, index), kit::Ai(env, 1));
    int32_t n = doubleToInt32(kit::toNumber(kit::get(env, Member::qxSlideDraw_SlideCount, draw)));
    for (int32_t i = 0; i < n; ++i) {
        Atom slide = kit::call(env, Member::qxSlideDraw_GetSlideAtIndex, draw, kit::Ai(env, i));
        XMLObject* element = kit::isNothing(slide) ? nullptr : drawnSlideElement(env, slide);
        if (!element)
            continue;
        Node* child = iosNavTreeNode_CreateDrawLink(self, element, first + i, env);
        kit::push(env, fresh, child->toAtom());
    }
    bool root = isRootNode(env, self);
    Atom title = kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spText);
    // The children start below the title plus the bottom margin of 7; the root has no title row
    // and starts at 0.
    double y = root ? 0
                    : kit::toNumber(kit::get(env, api::Member::DisplayObject_y, title))
            + kit::toNumber(kit::get(env, api::Member::DisplayObject_height, title)) + 7;
    double total = root ? 0 : rowHeight(env, self);
    double width = nodeWidth(env, self);
    uint32_t count = childCount(env, self);
    for (uint32_t i = 0; i < count; ++i) {
        Node* child = childAt(env, self, i);
        // The width is set before the height is read further down, because a wrapping title takes
        // its height from its width.
        kit::set(env, api::Member::DisplayObject_width, child->toAtom(), kit::num(env, width));
        kit::set(env, api::Member::DisplayObject_x, child->toAtom(), kit::num(env, 0));
        kit::set(env, api::Member::DisplayObject_y, child->toAtom(), kit::num(env, y));
        // Every child is renumbered, not just the new ones: a draw of a different length moves the
        // entries behind it and so changes their item numbers.
        iosNavTreeNode_ChildIndex_set(child, static_cast<int32_t>(i), env);
        double h = kit::toNumber(kit::get(env, api::Member::DisplayObject_height, child->toAtom()));
        y += h;
        total += h;
    }
    kit::storeCoerced(
        self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_nExpandedHeight, kit::num(env, total));
    Node* parent = parentOf(env, self);
    if (oldCount != static_cast<uint32_t>(n) && parent)
        iosNavTreeNode_AdjustLayout(parent, self, env);
}

// The range check lets the sibling methods ask for one place before the first or after the last
// child and get null.
Node* iosNavTreeNode_GetChildNodeByIndex(Node* self, int32_t index, MethodEnv* env)
{
    if (index < 0 || static_cast<uint32_t>(index) >= childCount(env, self))
        return nullptr;
    return childAt(env, self, static_cast<uint32_t>(index));
}
bool iosNavTreeNode_HasChildren(Node* self, MethodEnv* env) { return treeSlots(self, env)->m_bHasChildren; }
int32_t iosNavTreeNode_GetChildCount(Node* self, MethodEnv* env) { return static_cast<int32_t>(childCount(env, self)); }
// Works through the stored child index, so it is right only while that index matches the node's
// place in the parent's list.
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
// Stores the index and renews the item number, but does not move the node within its parent's
// list. The root has no number and stops after the store.
void iosNavTreeNode_ChildIndex_set(Node* self, int32_t value, MethodEnv* env)
{
    treeSlots(self, env)->m_nChildIndex = value;
    if (isRootNode(env, self))
        return;
    computeItemNumber(env, self);
    if (treeSlots(self, env)->m_bAutoNumber)
        kit::set(env, Member::iosText_Text,
            kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spText),
            kit::textAtom(env,
                kit::textOrEmpty(
                    env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strItemNumber))
                    + u" "
                    + kit::textOrEmpty(
                        env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strTitle))));
}
bool iosNavTreeNode_Expanded_get(Node* self, MethodEnv* env) { return treeSlots(self, env)->m_bExpanded; }
String* iosNavTreeNode_LinkType_get(Node* self, MethodEnv* env)
{
    return kit::textOrNull(
        env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strLinkType));
}
String* iosNavTreeNode_SlideId_get(Node* self, MethodEnv* env)
{
    return kit::textOrNull(
        env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strSlideId));
}
String* iosNavTreeNode_WindowId_get(Node* self, MethodEnv* env)
{
    return kit::textOrNull(
        env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strWindowId));
}
String* iosNavTreeNode_Title_get(Node* self, MethodEnv* env)
{
    return kit::textOrNull(env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strTitle));
}
String* iosNavTreeNode_ItemNumber_get(Node* self, MethodEnv* env)
{
    return kit::textOrNull(
        env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strItemNumber));
}

// ---- opening and closing ----

void iosNavTreeNode_ToggleExpanded(Node* self, tapestry::EventObject*, MethodEnv* env)
{
    // Tapping a leaf has no effect. The event is not used, and other methods call this directly
    // with null.
    if (!treeSlots(self, env)->m_bHasChildren)
        return;
    bool open = !treeSlots(self, env)->m_bExpanded;
    // The flag must change before the layout is adjusted, because the node's height is read from
    // it: the full branch when open, the single row when closed.
    treeSlots(self, env)->m_bExpanded = open;
    iosNavTreeNode_UpdateIconState(self, env);
    // Closing detaches the children without destroying them, and their own open or closed state is
    // kept for the next opening.
    uint32_t n = childCount(env, self);
    for (uint32_t i = 0; i < n; ++i) {
        Atom child = childAt(env, self, i)->toAtom();
        if (open)
            addDisplayChild(env, self, child);
        else
            removeFromParent(env, child);
    }
    Node* parent = parentOf(env, self);
    // The parent moves the entries below this one and passes the change upwards until the root
    // announces the new height.
    if (parent)
        iosNavTreeNode_AdjustLayout(parent, self, env);
}

// Opens this node first and then each ancestor below the root, so a caller that wants just the
// ancestors opened has to pass the parent, as AutoExpandNode does.
void iosNavTreeNode_ExpandParent(Node* self, MethodEnv* env)
{
    if (!treeSlots(self, env)->m_bExpanded)
        iosNavTreeNode_ToggleExpanded(self, nullptr, env);
    Node* parent = parentOf(env, self);
    if (parent && !isRootNode(env, parent))
        iosNavTreeNode_ExpandParent(parent, env);
}

// The counterpart of ExpandParent: it closes this node as well as its ancestors below the root,
// whatever the "autocollapse" option says.
void iosNavTreeNode_CollapseParent(Node* self, MethodEnv* env)
{
    if (treeSlots(self, env)->m_bExpanded)
        iosNavTreeNode_ToggleExpanded(self, nullptr, env);
    Node* parent = parentOf(env, self);
    if (parent && !isRootNode(env, parent))
        iosNavTreeNode_CollapseParent(parent, env);
}

// Closes this node and its ancestors, stopping at the first one that also holds `node`. With this
// node 1.2.1 and `node` 1.3, nodes 1.2.1 and 1.2 are closed and 1 stays open because it is above
// both.
void iosNavTreeNode_AutoCollapse(Node* self, Node* node, MethodEnv* env)
{
    if (!node)
        return;
    // Walks up from `node`; meeting this node on the way means that its branch is still needed.
    // The check is made again for every ancestor through the recursion at the end.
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

// Undoes the hiding done in the constructor, and nothing here hides the arrow again. The root
// passes the first test but has no arrow, hence the null checks.
void iosNavTreeNode_ShowIcon(Node* self, MethodEnv* env)
{
    if (!treeSlots(self, env)->m_bHasChildren)
        return;
    {
        Atom part = kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spIcon);
        if (!kit::isNothing(part))
            kit::set(env, api::Member::DisplayObject_visible, part, trueAtom);
    }
    {
        Atom part = kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spIconClickArea);
        if (!kit::isNothing(part))
            kit::set(env, api::Member::DisplayObject_visible, part, trueAtom);
    }
}

// ---- selection ----

void iosNavTreeNode_TextMouseDown(Node* self, tapestry::EventObject*, MethodEnv* env)
{
    // The release is awaited on the stage, so letting go outside the entry still ends the press.
    treeSlots(self, env)->m_bMouseDown = true;
    fr::listenOwn(env, self, kit::get(env, api::Member::DisplayObject_stage, self->toAtom()), "mouseUp",
        Member::iosNavTreeNode_TextMouseUp);
}

void iosNavTreeNode_TextMouseUp(Node* self, tapestry::EventObject* event, MethodEnv* env)
{
    treeSlots(self, env)->m_bMouseDown = false;
    fr::unlistenOwn(env, self, kit::get(env, api::Member::DisplayObject_stage, self->toAtom()), "mouseUp",
        Member::iosNavTreeNode_TextMouseUp);
    Atom target = event ? kit::get(env, api::Member::Event_target, event->toAtom()) : nullObjectAtom;
    // A click needs the release on this node's own tap area. Letting go over another entry just
    // ends the press.
    if (!kit::isNothing(target)
        && target == kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spTextClickArea))
        iosNavTreeNode_NotifyClicked(self, true, env);
}

// The event is dispatched on the root, so one listener there serves the whole menu and reads the
// entry from TreeNode. A tap passes true for notifyFrame, while SetSelectedSlide passes false. The
// selection itself is not changed here, and a node without a root link sends nothing.
void iosNavTreeNode_NotifyClicked(Node* self, bool notifyFrame, MethodEnv* env)
{
    Node* root = rootOf(env, self);
    if (!root)
        return;
    Atom event = kit::construct(env, Type::iosEventNavTree, kit::textAtom(env, "node_clicked"), trueAtom, falseAtom);
    kit::set(env, Member::iosEventNavTree_TreeNode, event, self->toAtom());
    kit::set(env, Member::iosEventNavTree_NotifyFrame, event, kit::A(notifyFrame));
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, root->toAtom(), event);
}

Node* iosNavTreeNode_FocusNode_get(Node* self, MethodEnv* env)
{
    return asNode(kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_oFocusedNode));
}
Node* iosNavTreeNode_SelectedNode_get(Node* self, MethodEnv* env)
{
    return asNode(kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_oSelectedNode));
}
// Meant to be called on the root, which holds the selection for the tree. The focus moves along
// with it. The m_bSelected flags of the old and the new node are not touched.
void iosNavTreeNode_SelectedNode_set(Node* self, Node* value, MethodEnv* env)
{
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_oSelectedNode, kit::A(value));
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_oFocusedNode, kit::A(value));
}
bool iosNavTreeNode_Selected_get(Node* self, MethodEnv* env) { return treeSlots(self, env)->m_bSelected; }

namespace {

// A slide entry becomes viewed once its slide is; it never goes back.
void refreshSlideViewed(MethodEnv* env, Node* self)
{
    Atom slide = slideOf(env, self,
        kit::textOrEmpty(env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strSlideId)));
    if (!kit::isNothing(slide) && atomToBoolean(kit::get(env, Member::wgISlide_Viewed, slide)))
        treeSlots(self, env)->m_bViewed = true;
}

} // namespace

// Selecting records the node at the root. Deselecting is the moment to ask whether the entry has
// been viewed meanwhile; the question is skipped once the answer was yes. The text state is
// updated last, so that it shows the new flags.
void iosNavTreeNode_Selected_set(Node* self, bool value, MethodEnv* env)
{
    treeSlots(self, env)->m_bSelected = value;
    Node* root = rootOf(env, self);
    if (value && root)
        iosNavTreeNode_SelectedNode_set(root, self, env);
    else if (!value && !treeSlots(self, env)->m_bViewed) {
        // For an action entry the frame keeps the viewed state under the link's id; for other
        // entries the slide itself is asked.
        if (kit::textOrEmpty(
                env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strLinkType))
            == u"action")
            treeSlots(self, env)->m_bViewed = actionViewed(env, self,
                kit::textOrEmpty(
                    env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strSlideId)));
        else
            refreshSlideViewed(env, self);
    }
    iosNavTreeNode_UpdateTextState(self, env);
}

// Decides from "levelbehavior" and "levelrestriction" which arrows appear and which branches open
// when this node becomes current. Missing options count as "inside" and "unrestricted". With these
// defaults, reaching the leaf 2.1 opens its parent 2.
void iosNavTreeNode_AutoExpandNode(Node* self, MethodEnv* env)
{
    std::u16string behaviour = menuText(env, self, "levelbehavior");
    if (behaviour.empty())
        behaviour = u"inside";
    std::u16string restriction = menuText(env, self, "levelrestriction");
    if (restriction.empty())
        restriction = u"unrestricted";
    // Opening a branch on arrival would go against a restriction that reveals it only from the
    // inside, so this pair is treated as "inside".
    if (behaviour == u"reached" && restriction == u"inside")
        behaviour = u"inside";
    Node* parent = parentOf(env, self);
    bool hasChildren = treeSlots(self, env)->m_bHasChildren;
    // With "reached" the node's own arrow appears on arrival; with "inside" it is the parent's
    // arrow, once one of its entries has been reached.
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
        // The node itself is opened here. The test for being closed matters because ToggleExpanded
        // would close an open node.
        if (behaviour == u"reached" && !treeSlots(self, env)->m_bExpanded && restriction != u"inside") {
            iosNavTreeNode_ToggleExpanded(self, nullptr, env);
            return;
        }
        // A child of the root has no ancestor that could be opened, and "manual" leaves opening to
        // the user.
        if (parentRoot || behaviour == u"manual")
            return;
    } else if (behaviour == u"manual") {
        return;
    }
    iosNavTreeNode_ExpandParent(parent, env);
}

// Searches depth first, in menu order, and answers the first node with this id or null. A node
// with the id is not searched further, and an empty id matches the first node that has none.
Node* iosNavTreeNode_SetSelectedSlide(Node* self, String* slideId, MethodEnv* env)
{
    std::u16string id = kit::units(slideId);
    Node* found = nullptr;
    if (kit::textOrEmpty(env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strSlideId))
        == id) {
        // An entry that is already selected sends no second event. For a new one the event goes
        // out before the root's selection is replaced, so a listener can still read the previous
        // node from the root.
        if (!treeSlots(self, env)->m_bSelected) {
            iosNavTreeNode_NotifyClicked(self, false, env);
            Node* root = rootOf(env, self);
            if (root)
                iosNavTreeNode_SelectedNode_set(root, self, env);
            treeSlots(self, env)->m_bSelected = true;
            iosNavTreeNode_UpdateTextState(self, env);
        }
        // Also runs for an entry that was selected before, so a branch the user has closed can be
        // opened again.
        iosNavTreeNode_AutoExpandNode(self, env);
        found = self;
    } else if (treeSlots(self, env)->m_bHasChildren) {
        std::u16string own = kit::textOrEmpty(
            env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strSlideId));
        std::u16string kind = kit::textOrEmpty(
            env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strLinkType));
        bool viewed = false;
        // A branch without an id of its own is judged by its first child, and then only if it is
        // an action entry. The null test covers a branch whose child list is empty.
        if (own.empty()) {
            Node* first = childAt(env, self, 0);
            if (kind == u"action" && first)
                viewed = actionViewed(env, self,
                    kit::textOrEmpty(env,
                        kit::fieldOf(env, first->toAtom(), TAPESTRY_SLOT(iosNavTreeNodeInstanceSlots, m_strSlideId))));
        } else if (kind == u"slide" || kind.empty()) {
            Atom slide = slideOf(env, self, own);
            viewed = !kit::isNothing(slide) && atomToBoolean(kit::get(env, Member::wgISlide_Viewed, slide));
        } else {
            viewed = actionViewed(env, self, own);
        }
        // A side effect of the search: viewed branches passed on the way down get their arrow.
        // Branches behind the match are not visited.
        if (viewed)
            iosNavTreeNode_ShowIcon(self, env);
        uint32_t n = childCount(env, self);
        // Ends with the first match, so when an id occurs twice in the menu the earlier entry is
        // selected.
        for (uint32_t i = 0; i < n && !found; ++i)
            found = iosNavTreeNode_SetSelectedSlide(childAt(env, self, i), slideId, env);
    }
    // The recursion runs through the whole tree, but the root alone stores the outcome. An id that
    // is not found clears its selected node.
    if (isRootNode(env, self))
        kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_oSelectedNode, kit::A(found));
    return found;
}

// The height of the node's own row, without the open branch that height_get includes.
double iosNavTreeNode_TitleHeight_get(Node* self, MethodEnv* env) { return rowHeight(env, self); }

// Brings the viewed state and colours of the whole subtree up to date, including closed branches.
// An action entry takes over the frame's answer either way and may turn unviewed again.
void iosNavTreeNode_AdjustStates(Node* self, MethodEnv* env)
{
    if (kit::textOrEmpty(env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strLinkType))
        == u"action")
        treeSlots(self, env)->m_bViewed = actionViewed(env, self,
            kit::textOrEmpty(
                env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strSlideId)));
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
    // The mark makes Redraw call this method on every child, which marks its own children in turn,
    // so the change travels down the tree level by level.
    treeSlots(self, env)->m_bListTypeDirty = true;
    readMenuFlags(env, self, false);
    bool wrap = treeSlots(self, env)->m_bWrapListItems;
    Atom title = kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spText);
    // The three settings go together: a wrapping title grows and must not be truncated, a
    // single-line one is truncated and must not grow.
    kit::set(env, Member::iosText_Truncate, title, kit::A(!wrap));
    kit::set(env, Member::iosText_Autosize, title, kit::A(wrap));
    kit::set(env, Member::iosText_Wrap, title, kit::A(wrap));
    kit::callWithFrame(env, Member::iosSprite_Redraw, self->toAtom());
}

// A new font changes the title heights in the whole tree, so the same mark is used to reach every
// node.
void iosNavTreeNode_FontChanged(Node* self, tapestry::EventObject*, MethodEnv* env)
{
    treeSlots(self, env)->m_bListTypeDirty = true;
    kit::callWithFrame(env, Member::iosSprite_Redraw, self->toAtom());
}

// The list settings are read and drawn anew first, then the base class handles the same event.
void iosNavTreeNode_OptionsChanged(Node* self, tapestry::EventObject* event, MethodEnv* env)
{
    iosNavTreeNode_UpdateListType(self, nullptr, env);
    iosSprite_OptionsChanged(self, event, env);
}

void iosNavTreeNode_updateQuizIcon(Node* self, tapestry::EventObject*, MethodEnv* env) { fr::queueRedraw(env, self); }

// ---- layout and drawing ----

void iosNavTreeNode_width_set(Node* self, double value, MethodEnv* env)
{
    // Layout passes set the width of every child again and again; an unchanged width ends here,
    // before any text is measured.
    if (value == nodeWidth(env, self))
        return;
    iosSprite_width_set(self, value, env);
    if (isRootNode(env, self))
        return;
    Atom title = kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spText);
    // The title begins at indent + 12 and leaves 12 free on the right. At a width of 250 and an
    // indent of 15 it is 211 wide and runs from 27 to 238.
    kit::set(
        env, api::Member::DisplayObject_width, title, kit::num(env, value - (treeSlots(self, env)->m_nIndent + 24)));
    // The row height is renewed at once and not left to the next redraw, because callers read the
    // node's height right after setting its width.
    kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight,
        kit::num(env, kit::toNumber(kit::get(env, Member::iosText_TextHeight, title)) + kRowMargins));
}

// An open branch counts with everything below it and any other node with its row alone. Parents
// use this value to place the entries that follow.
double iosNavTreeNode_height_get(Node* self, MethodEnv* env)
{
    iosNavTreeNodeInstanceSlots* s = treeSlots(self, env);
    if (s->m_bExpanded && s->m_bHasChildren)
        return std::trunc(kit::toNumber(
            kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_nExpandedHeight)));
    return std::trunc(rowHeight(env, self));
}

void iosNavTreeNode_UpdateTextState(Node* self, MethodEnv* env)
{
    Atom selection = kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_shSelected);
    bool selected = treeSlots(self, env)->m_bSelected;
    // Index 0 puts the shape behind the title and the tap area. Repeating the call for a selected
    // node changes nothing.
    if (selected)
        kit::call(env, api::Member::DisplayObjectContainer_addChildAt, self->toAtom(), selection, kit::Ai(env, 0));
    else
        removeFromParent(env, selection);
    iosNavTreeNodeInstanceSlots* s = kit::slots<iosNavTreeNodeInstanceSlots>(env, self);
    // Being selected outranks being viewed, so a viewed entry shows the viewed colour only after
    // the selection has moved on.
    BaseObject* fill = selected ? s->fillSelectedText : s->m_bViewed ? s->fillTextViewed : s->fillTextNormal;
    kit::set(env, Member::iosText_TextFill,
        kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spText), kit::A(fill));
}

void iosNavTreeNode_UpdateIconState(Node* self, MethodEnv* env)
{
    Atom icon = kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spIcon);
    if (!kit::isNothing(icon))
        kit::set(env, Member::iosIcon_IconId, icon,
            kit::textAtom(env, treeSlots(self, env)->m_bExpanded ? "icon_tree_open" : "icon_tree_closed"));
}

// Called on the parent after `child` has changed its height. It moves the entries behind the
// child, stores the new total and repeats the step one level up. Entries before the child keep
// their places.
void iosNavTreeNode_AdjustLayout(Node* self, Node* child, MethodEnv* env)
{
    // The next entry starts at the child's lower edge: a child at y = 29 that has grown to 87 puts
    // it at 116.
    double y = kit::toNumber(kit::get(env, api::Member::DisplayObject_y, child->toAtom()))
        + kit::toNumber(kit::get(env, api::Member::DisplayObject_height, child->toAtom()));
    uint32_t n = childCount(env, self);
    for (uint32_t i = static_cast<uint32_t>(treeSlots(child, env)->m_nChildIndex + 1); i < n; ++i) {
        Atom later = childAt(env, self, i)->toAtom();
        kit::set(env, api::Member::DisplayObject_y, later, kit::num(env, y));
        y += kit::toNumber(kit::get(env, api::Member::DisplayObject_height, later));
    }
    // Positions are measured from this node's top, so the lower edge of the last child is also the
    // node's full height.
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_nExpandedHeight, kit::num(env, y));
    Node* parent = parentOf(env, self);
    if (parent)
        iosNavTreeNode_AdjustLayout(parent, self, env);
    // The recursion ends at the root, which sends one event for the whole chain of changes.
    if (isRootNode(env, self))
        dispatchTreeEvent(env, self, "node_expanded", false);
}

void iosNavTreeNode_Redraw(Node* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    bool root = isRootNode(env, self);
    double width = nodeWidth(env, self);
    // Without a width nothing can be measured. The node is marked dirty again, so the parent's
    // layout pass redraws it once it has set a width. Written as "not greater than 0", the test
    // also catches a width that is not a number.
    if (!root && !(width > 0)) {
        kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_bDirty, trueAtom);
        return;
    }
    iosNavTreeNodeInstanceSlots* s = treeSlots(self, env);
    if (!root) {
        Atom title = kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spText);
        Atom resultIcon = kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spResultIcon);
        Atom slide = nullObjectAtom;
        bool hasChildren = s->m_bHasChildren;
        // Result icons belong to slide entries without children; for branches and action entries
        // the slide stays null and the icon is not touched.
        if (kit::textOrEmpty(
                env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strLinkType))
                != u"action"
            && !hasChildren) {
            slide = slideOf(env, self,
                kit::textOrEmpty(
                    env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_strSlideId)));
            if (!kit::isNothing(slide)) {
                std::u16string status = kit::textOf(env, kit::get(env, Member::wgISlide_Status, slide));
                // The icon is drawn again only when the status differs from the one last shown,
                // and the status is remembered only when the slide wants a result icon.
                if (status
                        != kit::textOrEmpty(env,
                            kit::slotValue(
                                self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_sInteractionStatus))
                    && atomToBoolean(kit::get(env, Member::wgISlide_ShowMenuResultIcon, slide))) {
                    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_sInteractionStatus,
                        kit::textAtom(env, status));
                    Atom g = fr::graphicsOf(env, resultIcon);
                    // Any status other than the ones tested below leaves the icon empty after
                    // this.
                    kit::call(env, api::Member::Graphics_clear, g);
                    // Half a line below the title's top is the middle of the first line, so the
                    // icon stays there even when the title wraps. With the title at 7.5 and a line
                    // height of 14 the middle is 14.5: the mark 6 high starts at 11.5 and the one
                    // 9 high at 10.
                    double lineHalf = kit::toNumber(kit::get(env, Member::iosText_TextLineHeight, title)) * 0.5;
                    double ty = kit::toNumber(kit::get(env, api::Member::DisplayObject_y, title));
                    if (status == u"correct")
                        kit::callStatic(env, Member::iosArt_static_DrawCorrectIcon, g, kit::num(env, 0),
                            kit::num(env, ty + lineHalf - 3), kit::num(env, 9), kit::num(env, 6));
                    else if (status == u"incorrect" || status == u"incomplete")
                        kit::callStatic(env, Member::iosArt_static_DrawIncorrectIcon, g, kit::num(env, 0),
                            kit::num(env, ty + lineHalf - 4.5), kit::num(env, 9), kit::num(env, 9));
                }
            }
        }
        kit::set(env, api::Member::DisplayObject_x, resultIcon,
            kit::num(env, width - kit::toNumber(kit::get(env, api::Member::DisplayObject_width, resultIcon)) - 12));
        // Set again on every redraw, as the item number, the numbering option or the wrapping
        // option may have changed since the last one.
        setTitleContent(env, self);
        double titleWidth = width - (treeSlots(self, env)->m_nIndent + 24);
        // Room for the result icon is taken from the title only once the slide has been answered
        // and result icons are enabled.
        if (!kit::isNothing(slide) && atomToBoolean(kit::get(env, Member::wgISlide_Answered, slide))
            && treeSlots(self, env)->m_bEnableResultIcon)
            titleWidth -= kit::toNumber(kit::get(env, api::Member::DisplayObject_width, resultIcon));
        kit::set(env, api::Member::DisplayObject_width, title, kit::num(env, titleWidth));
        // Read after the title's width has been set, since narrowing a wrapping title can add
        // lines.
        double row = kit::toNumber(kit::get(env, Member::iosText_TextHeight, title)) + kRowMargins;
        kit::storeCoerced(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight, kit::num(env, row));
        iosNavTreeNode_UpdateTextState(self, env);
        kit::set(env, api::Member::DisplayObject_y, title,
            kit::num(env, std::trunc(row - kit::toNumber(kit::get(env, Member::iosText_TextHeight, title))) * 0.5));
        int32_t indent = treeSlots(self, env)->m_nIndent;
        if (hasChildren) {
            iosNavTreeNode_UpdateIconState(self, env);
            Atom icon = kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spIcon);
            kit::set(env, api::Member::DisplayObject_x, icon, kit::num(env, indent));
            double iconWidth = kit::toNumber(kit::get(env, Member::iosSprite_width, icon));
            double iconHeight = kit::toNumber(kit::get(env, Member::iosSprite_height, icon));
            kit::set(env, api::Member::DisplayObject_y, icon, kit::num(env, std::trunc(row - iconHeight) * 0.5));
            kit::set(env, Member::iosIcon_IconFill, icon,
                kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->fillTextNormal));
            double iconY = kit::toNumber(kit::get(env, api::Member::DisplayObject_y, icon));
            // The tap area is a square as high as the row, centred on the smaller arrow. With an
            // arrow 9 wide, a row of 29 and an indent of 15 it runs from 15 - 10 = 5 to 34.
            fillRect(env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spIconClickArea),
                indent + (iconWidth - row) * 0.5, iconY + (iconHeight - row) * 0.5, row, row);
        }
        // Starts at the left edge and so also lies under the arrow's tap area. That one was added
        // later and is on top, so it gets the taps on the arrow while it is visible.
        fillRect(env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spTextClickArea), 0,
            0, width - (indent + 12), row);
        Atom g = fr::graphicsOf(
            env, kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_shSelected));
        kit::call(env, api::Member::Graphics_clear, g);
        kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, 0x111111), kit::num(env, 0.05));
        kit::call(env, api::Member::Graphics_lineStyle, g, kit::num(env, 0), kit::num(env, 0x21201F), kit::num(env, 1),
            trueAtom, kit::textAtom(env, "normal"), nullObjectAtom, nullObjectAtom, kit::num(env, 3));
        // The box leaves 8 free on either side: 234 wide at a node width of 250, and exactly as
        // high as the row.
        kit::call(env, api::Member::Graphics_drawRoundRect, g, kit::num(env, 8), kit::num(env, 0),
            kit::num(env, width - 16), kit::num(env, row), kit::num(env, 7));
        kit::call(env, api::Member::Graphics_endFill, g);
    }
    if (!treeSlots(self, env)->m_bHasChildren)
        return;
    // The old total is kept so that the root can tell at the end whether the menu's height has
    // really changed.
    double before = std::trunc(
        kit::toNumber(kit::slotValue(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_nExpandedHeight)));
    // The children start below the node's own row. Positions keep the row's fraction while the
    // total is cut to whole numbers: a row of 28.6 gives a first y of 28.6 and a starting total of
    // 28.
    double y = root ? 0 : rowHeight(env, self);
    double total = root ? 0 : std::trunc(rowHeight(env, self));
    bool listDirty = treeSlots(self, env)->m_bListTypeDirty;
    uint32_t n = childCount(env, self);
    for (uint32_t i = 0; i < n; ++i) {
        Node* child = childAt(env, self, i);
        Atom c = child->toAtom();
        // For each child the order is width, list settings, redraw, and height last, because every
        // one of the earlier steps can change the height.
        kit::set(env, api::Member::DisplayObject_width, c, kit::num(env, width));
        if (listDirty)
            iosNavTreeNode_UpdateListType(child, nullptr, env);
        // Children that are not dirty keep their drawing and are merely placed anew.
        if (atomToBoolean(kit::fieldOf(env, c, TAPESTRY_SLOT(iosSpriteInstanceSlots, m_bDirty))))
            kit::callWithFrame(env, Member::iosSprite_Redraw, c);
        kit::set(env, api::Member::DisplayObject_x, c, kit::num(env, 0));
        kit::set(env, api::Member::DisplayObject_y, c, kit::num(env, y));
        double h = kit::toNumber(kit::get(env, api::Member::DisplayObject_height, c));
        y += h;
        total = std::trunc(total + h);
    }
    // Cleared after the loop, when every child has taken the change over.
    treeSlots(self, env)->m_bListTypeDirty = false;
    kit::storeCoerced(
        self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_nExpandedHeight, kit::num(env, total));
    // Inner nodes stay silent, and the root reports only a real change, so a redraw that alters no
    // heights causes no further layout work in its listeners.
    if (root && before != total)
        dispatchTreeEvent(env, self, "node_expanded", false);
}

// Takes the subtree apart from the top: the base class first, then this node's references, its
// children and its links upwards. Afterwards the node has no parent, no root and no children, and
// the helpers answer null or 0 for it. It does not take itself off the display list or out of its
// parent's child list; the caller does that.
void iosNavTreeNode_Destroy(Node* self, MethodEnv* env)
{
    iosSprite_Destroy(self, env);
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_xmlData, nullObjectAtom);
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spTextClickArea, nullObjectAtom);
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_spIconClickArea, nullObjectAtom);
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_shSelected, nullObjectAtom);
    uint32_t n = childCount(env, self);
    for (uint32_t i = 0; i < n; ++i) {
        Node* child = childAt(env, self, i);
        if (child)
            iosNavTreeNode_Destroy(child, env);
        // The entry is emptied but the array keeps its length, so the count taken before the loop
        // stays valid while the children are being destroyed.
        atomObject(childList(env, self))->setUintProperty(i, nullObjectAtom);
    }
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_arrChildren, nullObjectAtom);
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_oParentNode, nullObjectAtom);
    // Without the root link NotifyClicked returns early, so a late release on a destroyed node
    // sends no event.
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_oRootNode, nullObjectAtom);
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_oSelectedNode, nullObjectAtom);
    kit::storeCoerced(self, &kit::slots<iosNavTreeNodeInstanceSlots>(env, self)->m_oFocusedNode, nullObjectAtom);
    tapestry::frame::destroyParts(
        env, self, &iosNavTreeNodeInstanceSlots::m_spText, &iosNavTreeNodeInstanceSlots::m_spIcon);
}

} // namespace mvmplus::courseplayer::compiled
