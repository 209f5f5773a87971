// iosOutline: the sidebar's menu panel, a touch-scrolled tree of the course outline. The root node
// is built from the first "outline" element of the frame's navigation section (without one the
// tree has no entries and the panel is empty). The panel follows the engine's slide changes and
// action links, keeps the current node selected and in view, and turns a tap on a node into a
// navigation request, unless the menu's flow refuses it: "restricted" lets only viewed slides and
// action links through, "locked" none.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/frame/FrameXml.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/courseplayer/engine/Ids/wgISlide.h"
#include "generated/courseplayer/engine/Ids/wgPlayerEvent.h"
#include "generated/courseplayer/frame/Ids/iosEventNavTree.h"
#include "generated/courseplayer/frame/Ids/iosNavTreeNode.h"
#include "generated/courseplayer/frame/Ids/iosOptionManager.h"
#include "generated/courseplayer/frame/Ids/iosOutline.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Ids/iosTouchScroll.h"
#include "generated/courseplayer/frame/Slots/iosOutline.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/iosOutline.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/XMLObject.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

namespace fr = tapestry::frame;

// Gives typed access to this class's own fields, for the plain reads and writes of m_strFlow and
// m_bOverlayView. Object fields are read through kit::slotValue and stored through
// kit::storeCoerced instead.
iosOutlineInstanceSlots* outlineSlots(BaseObject* self, MethodEnv* env)
{
    return kit::instanceSlots<iosOutlineInstanceSlots>(self, env);
}
Atom outlineFrame(MethodEnv* env, BaseObject* self)
{
    return kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oFrame);
}
Atom outlineTree(MethodEnv* env, BaseObject* self)
{
    return kit::slotValue(self, &kit::slots<iosOutlineInstanceSlots>(env, self)->m_spTree);
}
Atom outlineScroller(MethodEnv* env, BaseObject* self)
{
    return kit::slotValue(self, &kit::slots<iosOutlineInstanceSlots>(env, self)->m_spTouchScroll);
}
// Calls a method on the panel's frame and gives null when there is no frame. Callers therefore
// need no check of their own: a missing frame looks to them like a missing slide or an empty
// result.
template <class L, uint32_t Min, uint32_t Max, class... Args>
Atom outlineFrameCall(
    MethodEnv* env, BaseObject* self, const mvmplus::MethodRef<L, Min, Max>& method, Args... arguments)
{
    Atom frame = outlineFrame(env, self);
    return kit::isNothing(frame) ? nullObjectAtom : kit::call(env, method, frame, arguments...);
}

// A root node over the element: the tree builds itself from it in one pass.
Atom outlineNewRoot(MethodEnv* env, BaseObject* self, Atom element)
{
    // The constructor and iosOutline_UpdateTOC both build their tree here, so the two differ in
    // nothing but the element. A null element is allowed and stands for an outline without
    // entries.
    return kit::construct(env, Type::iosNavTreeNode, outlineFrame(env, self), nullObjectAtom, nullObjectAtom,
        kit::textAtom(env, "root"), trueAtom, element, kit::Ai(env, 0), kit::Ai(env, 0), trueAtom);
}
Atom outlineScrollArea(MethodEnv* env, BaseObject* self)
{
    // The tree hangs in the scroller's inner area, not on the panel itself. This works only once
    // m_spTouchScroll has been stored.
    return kit::get(env, Member::iosTouchScroll_ScrollArea, outlineScroller(env, self));
}
void outlineFitContent(MethodEnv* env, BaseObject* self)
{
    // Tells the scroller how tall the tree is now, cut to a whole number: a height of 240.7 goes
    // in as 240. Call it after whatever changes the tree's height, or the scroll range stays that
    // of the old tree.
    kit::set(env, Member::iosTouchScroll_ContentHeight, outlineScroller(env, self),
        kit::Ai(env,
            doubleToInt32(
                std::trunc(kit::toNumber(kit::get(env, api::Member::DisplayObject_height, outlineTree(env, self)))))));
}

// The node of the slide now playing becomes the current one.
void outlineSelectCurrent(MethodEnv* env, BaseObject* self)
{
    // Without a current slide the stored node is left as it was. This neither deselects an earlier
    // node nor scrolls; iosOutline_SlideChanged does both itself.
    Atom slide = outlineFrameCall(env, self, Member::iosFrame_GetCurrentSlide);
    if (kit::isNothing(slide))
        return;
    kit::storeCoerced(self, &kit::slots<iosOutlineInstanceSlots>(env, self)->m_oCurrentNavNode,
        kit::call(env, Member::iosNavTreeNode_SetSelectedSlide, outlineTree(env, self),
            kit::get(env, Member::wgISlide_AbsoluteId, slide)));
}

// Whether the flow lets a tap on the node navigate; the refusal's custom event name otherwise.
const char* outlineRefusal(MethodEnv* env, BaseObject* self, Atom node)
{
    // Any flow other than the two words tested here, the default "free" among them, lets each tap
    // through. The names returned are string literals, so the caller has nothing to free.
    std::u16string flow = kit::units(outlineSlots(self, env)->m_strFlow);
    if (flow == u"locked")
        return "nav_locked_mode";
    if (flow != u"restricted")
        return nullptr;
    // In a restricted menu the node's link type decides which viewed flag counts. A slide that has
    // not been viewed gives "nav_restricted_mode", a viewed one gives null and the tap goes on.
    Atom id = kit::get(env, Member::iosNavTreeNode_SlideId, node);
    std::u16string kind = kit::textOf(env, kit::get(env, Member::iosNavTreeNode_LinkType, node));
    bool allowed = false;
    // An empty link type counts as a slide, just as iosOutline_HandleNodeSelected sends everything
    // but "action" to GotoSlide.
    if (kind == u"slide" || kind.empty()) {
        Atom slide = outlineFrameCall(env, self, Member::iosFrame_GetSlide, id);
        // An id for which the frame has no slide is not held back; the refusal is meant for known
        // slides that are still unviewed.
        allowed = kit::isNothing(slide) || atomToBoolean(kit::get(env, Member::wgISlide_Viewed, slide));
    } else {
        // Without a frame the call gives null, which reads as false, so an action link is then
        // refused.
        allowed = atomToBoolean(outlineFrameCall(env, self, Member::iosFrame_GetActionLinkViewed, id));
    }
    return allowed ? nullptr : "nav_restricted_mode";
}

} // namespace

void iosOutline_classInit(ClassClosure*, MethodEnv*) { }

void iosOutline_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, String* id, MethodEnv* env)
{
    // The default goes in before the options are asked, because it is also handed to
    // GetOptionAsString below as the last argument, and it stays in force when there is no option
    // manager.
    kit::storeCoerced(self, &kit::slots<iosOutlineInstanceSlots>(env, self)->m_strFlow, kit::textAtom(env, "free"));
    kit::storeCoerced(self, &kit::slots<iosOutlineInstanceSlots>(env, self)->m_strId, kit::A(id));
    outlineSlots(self, env)->m_bOverlayView = false;
    // The fields of the base class, m_oOptionManager and m_oFrame, are read only below this call.
    // Keep every use of them, outlineFrame and outlineFrameCall included, after it.
    iosSprite_constructor(self, frame, true, true, env);
    Atom options = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_oOptionManager);
    if (!kit::isNothing(options))
        kit::storeCoerced(self, &kit::slots<iosOutlineInstanceSlots>(env, self)->m_strFlow,
            kit::call(env, Member::iosOptionManager_GetOptionAsString, options, kit::textAtom(env, "menuoptions"),
                kit::textAtom(env, "flow"),
                kit::slotValue(self, &kit::slots<iosOutlineInstanceSlots>(env, self)->m_strFlow)));
    Atom frameAtom = outlineFrame(env, self);
    // Slide changes and action links share one handler, which tells them apart by the event's
    // type. Resuming the player goes to a handler of its own that refreshes the node states and
    // leaves the selection alone.
    tapestry::frame::listenOwn(env, self, frameAtom, "qx_slide_transition_in", Member::iosOutline_SlideChanged);
    tapestry::frame::listenOwn(env, self, frameAtom, "qx_actionlink_selected", Member::iosOutline_SlideChanged);
    tapestry::frame::listenOwn(env, self, frameAtom, "qx_resume_player", Member::iosOutline_UpdateOutlineState);

    Atom navigation = outlineFrameCall(env, self, Member::iosFrame_GetNavigationXML);
    kit::storeCoerced(self, &kit::slots<iosOutlineInstanceSlots>(env, self)->m_xmlData, navigation);
    Atom scroller = kit::construct(env, Type::iosTouchScroll, frameAtom);
    // Must be stored before the root is added, since outlineScrollArea finds the scroller through
    // this field.
    kit::storeCoerced(self, &kit::slots<iosOutlineInstanceSlots>(env, self)->m_spTouchScroll, scroller);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), scroller);

    // Without a navigation section there is no outline: the root has no entries.
    XmlNode* outline = fr::firstChild(fr::nodeOf(navigation), u"outline");
    Atom root = outlineNewRoot(env, self, outline ? fr::wrap(env, outline) : nullObjectAtom);
    // From here on the other methods reach the tree through this field. When the tree is replaced,
    // the field has to change before anything measures or selects in it.
    kit::storeCoerced(self, &kit::slots<iosOutlineInstanceSlots>(env, self)->m_spTree, root);
    // Both listeners sit on the root. The handler for clicks takes the tapped node from the event,
    // not from the object it listens to.
    tapestry::frame::listenOwn(env, self, root, "node_expanded", Member::iosOutline_UpdateScrollbar);
    tapestry::frame::listenOwn(env, self, root, "node_clicked", Member::iosOutline_HandleNodeSelected);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, outlineScrollArea(env, self), root);
}

void iosOutline_UpdateScrollbar(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // Opening or closing a branch changes the tree's height, so the scroll range is measured
    // again. The event itself is not read.
    outlineFitContent(env, self);
}

void iosOutline_UpdateOutlineState(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    kit::call(env, Member::iosNavTreeNode_AdjustStates, outlineTree(env, self));
}

void iosOutline_HandleAddToStage(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    // The node states and the selection are brought up to date before the base class handles the
    // arrival on the stage.
    kit::call(env, Member::iosNavTreeNode_AdjustStates, outlineTree(env, self));
    outlineSelectCurrent(env, self);
    iosSprite_HandleAddToStage(self, event, env);
}

void iosOutline_OverlayView_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    // Setting the same value again queues no redraw.
    if (value == outlineSlots(self, env)->m_bOverlayView)
        return;
    outlineSlots(self, env)->m_bOverlayView = value;
    fr::queueRedraw(env, self);
}
bool iosOutline_OverlayView_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return outlineSlots(self, env)->m_bOverlayView;
}

void iosOutline_UpdateTOC(tapestry::SpriteObject* self, String* xmlText, MethodEnv* env)
{
    // The parsed text is used as the root's element directly. The constructor, by contrast, looks
    // for an "outline" child inside the navigation section, so this text has to be the outline
    // element itself.
    Atom xml = fr::parseXml(env, xmlText);
    Atom old = outlineTree(env, self);
    if (!kit::isNothing(old)) {
        fr::unlistenOwn(env, self, old, "node_clicked", Member::iosOutline_HandleNodeSelected);
        // removeChild throws for an object that is not a child of the container, so the old tree
        // is taken out only if it really hangs in the scroll area.
        if (kit::get(env, api::Member::DisplayObject_parent, old) == outlineScrollArea(env, self))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, outlineScrollArea(env, self), old);
    }
    Atom root = outlineNewRoot(env, self, xml);
    kit::storeCoerced(self, &kit::slots<iosOutlineInstanceSlots>(env, self)->m_spTree, root);
    tapestry::frame::listenOwn(env, self, root, "node_clicked", Member::iosOutline_HandleNodeSelected);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, outlineScrollArea(env, self), root);
    // Runs after the new tree is stored, because Redraw sets the width of whatever m_spTree holds
    // and then fits the scroll range to it.
    kit::callWithFrame(env, Member::iosSprite_Redraw, self->toAtom());
    // The node selected so far belonged to the old tree, so the current slide is looked up again
    // in the new one.
    outlineSelectCurrent(env, self);
}

void iosOutline_SlideChanged(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    Atom id = nullObjectAtom;
    // For an action link the event's data is the id to select. Nodes keep such ids in the same
    // SlideId property as slide ids, so the lookup below serves both kinds.
    if (kit::textOf(env, kit::get(env, api::Member::Event_type, event->toAtom())) == u"qx_actionlink_selected") {
        id = kit::get(env, Member::wgPlayerEvent_Data, event->toAtom());
    } else {
        // A change without a slide names no node; the selection stays as it is.
        Atom slide = kit::get(env, Member::wgPlayerEvent_Slide, event->toAtom());
        if (kit::isNothing(slide))
            return;
        id = kit::get(env, Member::wgISlide_AbsoluteId, slide);
    }
    // The old node is deselected before the new one is selected. If both are the same node, the
    // reverse order would clear the selection just made.
    Atom previous = kit::slotValue(self, &kit::slots<iosOutlineInstanceSlots>(env, self)->m_oCurrentNavNode);
    if (!kit::isNothing(previous))
        kit::set(env, Member::iosNavTreeNode_Selected, previous, falseAtom);
    Atom current = kit::call(env, Member::iosNavTreeNode_SetSelectedSlide, outlineTree(env, self), id);
    // Stored before scrolling, because iosOutline_ScrollSelected takes its node from this field.
    kit::storeCoerced(self, &kit::slots<iosOutlineInstanceSlots>(env, self)->m_oCurrentNavNode, current);
    iosOutline_ScrollSelected(self, env);
    // AutoCollapse gets both the node left and the node reached. On the first change there may be
    // no earlier node, and the step is skipped.
    if (!kit::isNothing(previous))
        kit::call(env, Member::iosNavTreeNode_AutoCollapse, previous, current);
}

// Nothing to refresh here: the flow is read from the options once, in the constructor.
void iosOutline_UpdateControls(tapestry::SpriteObject*, MethodEnv*) { }

void iosOutline_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    kit::call(env, api::Member::Graphics_clear, fr::graphicsOf(env, self->toAtom()));
    Atom width = kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nWidth);
    Atom scroller = outlineScroller(env, self);
    // The tree and the scroller get the panel's width first and the content height is measured
    // last, since the tree's height may depend on its width.
    kit::set(env, Member::iosNavTreeNode_width, outlineTree(env, self), width);
    kit::set(env, Member::iosSprite_width, scroller, width);
    kit::set(env, Member::iosSprite_height, scroller,
        kit::slotValue(self, &kit::slots<iosSpriteInstanceSlots>(env, self)->m_nHeight));
    outlineFitContent(env, self);
}

void iosOutline_HandleNodeSelected(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    // A tap on the node that is already current does nothing at all: it neither navigates again
    // nor opens or closes the branch.
    Atom node = event ? kit::get(env, Member::iosEventNavTree_TreeNode, event->toAtom()) : nullObjectAtom;
    if (kit::isNothing(node)
        || node == kit::slotValue(self, &kit::slots<iosOutlineInstanceSlots>(env, self)->m_oCurrentNavNode))
        return;
    std::u16string id = kit::textOf(env, kit::get(env, Member::iosNavTreeNode_SlideId, node));
    if (id.empty()) {
        // A heading without a target only opens or closes.
        kit::call(env, Member::iosNavTreeNode_ToggleExpanded, node, nullObjectAtom);
        return;
    }
    // When the event does not ask for the frame to be notified, navigation and the flow check are
    // both skipped and the panel just scrolls to the current node.
    bool notify = atomToBoolean(kit::get(env, Member::iosEventNavTree_NotifyFrame, event->toAtom()));
    if (notify) {
        if (const char* refusal = outlineRefusal(env, self, node)) {
            // A refused tap reports the reason as a custom event and still opens or closes the
            // node, so a locked or restricted menu can be browsed. The current node does not
            // change.
            outlineFrameCall(env, self, Member::iosFrame_TriggerCustomEvent, kit::textAtom(env, refusal));
            kit::call(env, Member::iosNavTreeNode_ToggleExpanded, node, nullObjectAtom);
            iosOutline_ScrollSelected(self, env);
            return;
        }
        if (kit::textOf(env, kit::get(env, Member::iosNavTreeNode_LinkType, node)) == u"action") {
            outlineFrameCall(env, self, Member::iosFrame_debug_trace, kit::textAtom(env, u"ACTIONLINK: " + id));
            outlineFrameCall(env, self, Member::iosFrame_DoActionLink, kit::textAtom(env, id));
        } else {
            // Everything that is not an action link, an empty link type included, is treated as a
            // slide and carries the node's window id along.
            outlineFrameCall(env, self, Member::iosFrame_GotoSlide, kit::textAtom(env, id),
                kit::get(env, Member::iosNavTreeNode_WindowId, node));
        }
    }
    // The current node follows when the engine reports the change.
    iosOutline_ScrollSelected(self, env);
}

void iosOutline_ScrollSelected(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom node = kit::slotValue(self, &kit::slots<iosOutlineInstanceSlots>(env, self)->m_oCurrentNavNode);
    if (kit::isNothing(node))
        return;
    // A node without a parent has no coordinate space to start from, so there is nothing to scroll
    // to.
    Atom parent = kit::get(env, Member::iosNavTreeNode_ParentNode, node);
    if (kit::isNothing(parent))
        return;
    // A node's x and y are measured in its parent. Going through global coordinates into the
    // tree's gives the distance from the tree's top at any depth: a node at 40 in an unscaled
    // parent that starts 120 below the top comes out at 160. The scroll position drops out, as it
    // moves the node and the tree alike.
    Atom place = kit::construct(env, api::Type::Point,
        kit::num(env, kit::toNumber(kit::get(env, api::Member::DisplayObject_x, node))),
        kit::num(env, kit::toNumber(kit::get(env, api::Member::DisplayObject_y, node))));
    Atom global = kit::call(env, api::Member::DisplayObject_localToGlobal, parent, place);
    Atom inTree = kit::call(env, api::Member::DisplayObject_globalToLocal, outlineTree(env, self), global);
    // The height passed is that of the title, not of the whole node, so the entries of an open
    // branch do not count as part of what must be in view. Both numbers are cut to whole ones:
    // 160.6 becomes 160.
    kit::call(env, Member::iosTouchScroll_AutoScroll, outlineScroller(env, self),
        kit::Ai(env, doubleToInt32(std::trunc(kit::slotsOf<api::PointInstanceSlots>(env, inTree)->y))),
        kit::Ai(
            env, doubleToInt32(std::trunc(kit::toNumber(kit::get(env, Member::iosNavTreeNode_TitleHeight, node))))));
}

void iosOutline_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    // After the base class has cleaned up, the references to the XML and the current node are just
    // dropped, while the tree and the scroller, which this panel built, go through destroyParts.
    iosSprite_Destroy(self, env);
    kit::storeCoerced(self, &kit::slots<iosOutlineInstanceSlots>(env, self)->m_xmlData, nullObjectAtom);
    kit::storeCoerced(self, &kit::slots<iosOutlineInstanceSlots>(env, self)->m_oCurrentNavNode, nullObjectAtom);
    tapestry::frame::destroyParts(
        env, self, &iosOutlineInstanceSlots::m_spTree, &iosOutlineInstanceSlots::m_spTouchScroll);
}

} // namespace mvmplus::courseplayer::compiled
