// iosOutline: the sidebar's menu panel, a touch-scrolled tree of the course outline. The root node
// is built from the first "outline" element of the frame's navigation section (without one the
// tree has no entries and the panel is empty). The panel follows the engine's slide changes and
// action links, keeps the current node selected and in view, and turns a tap on a node into a
// navigation request, unless the menu's flow refuses it: "restricted" lets only viewed slides and
// action links through, "locked" none.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/frame/FrameXml.h"
#include "generated/courseplayer/frame/Ids/iosNavTreeNode.h"
#include "generated/courseplayer/frame/Ids/iosOutline.h"
#include "generated/courseplayer/frame/Ids/iosTouchScroll.h"
#include "generated/courseplayer/frame/Slots/iosOutline.h"
#include "generated/courseplayer/frame/iosOutline.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/XMLObject.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace tr = tapestry::triggers;
namespace fr = tapestry::frame;

iosOutlineInstanceSlots* outlineSlots(BaseObject* self, MethodEnv* env)
{
    return tapestry::model::instanceSlots<iosOutlineInstanceSlots>(self, env);
}
Atom outlineField(MethodEnv* env, BaseObject* self, const char* name) { return tr::field(env, self, name); }
Atom outlineFrame(MethodEnv* env, BaseObject* self) { return outlineField(env, self, "m_oFrame"); }
Atom outlineTree(MethodEnv* env, BaseObject* self) { return outlineField(env, self, "m_spTree"); }
Atom outlineScroller(MethodEnv* env, BaseObject* self) { return outlineField(env, self, "m_spTouchScroll"); }
double outlineNumber(MethodEnv* env, Atom object, const char* name)
{
    return tr::toNumber(tr::getProperty(env, object, name));
}
std::u16string outlineText(MethodEnv* env, Atom object, const char* name)
{
    return tr::textOf(env, tr::getProperty(env, object, name));
}
void outlineListen(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* handler)
{
    fr::listenOwn(env, self, target, type, ClassNumber::iosOutline, handler);
}
Atom outlineFrameCall(MethodEnv* env, BaseObject* self, const char* name, std::initializer_list<Atom> arguments = {})
{
    Atom frame = outlineFrame(env, self);
    return tr::isNothing(frame) ? nullObjectAtom : tr::callMethod(env, frame, name, arguments);
}

// A root node over the element: the tree builds itself from it in one pass.
Atom outlineNewRoot(MethodEnv* env, BaseObject* self, Atom element)
{
    return tr::construct(env, ClassNumber::iosNavTreeNode,
        { outlineFrame(env, self), nullObjectAtom, nullObjectAtom, tr::textAtom(env, "root"), trueAtom, element,
            tr::Ai(env, 0), tr::Ai(env, 0), trueAtom });
}
Atom outlineScrollArea(MethodEnv* env, BaseObject* self)
{
    return tr::getProperty(env, outlineScroller(env, self), "ScrollArea");
}
void outlineFitContent(MethodEnv* env, BaseObject* self)
{
    tr::setProperty(env, outlineScroller(env, self), "ContentHeight",
        tr::Ai(env, doubleToInt32(std::trunc(outlineNumber(env, outlineTree(env, self), "height")))));
}

// The node of the slide now playing becomes the current one.
void outlineSelectCurrent(MethodEnv* env, BaseObject* self)
{
    Atom slide = outlineFrameCall(env, self, "GetCurrentSlide");
    if (tr::isNothing(slide))
        return;
    tr::setField(env, self, "m_oCurrentNavNode",
        tr::callMethod(env, outlineTree(env, self), "SetSelectedSlide", { tr::getProperty(env, slide, "AbsoluteId") }));
}

// Whether the flow lets a tap on the node navigate; the refusal's custom event name otherwise.
const char* outlineRefusal(MethodEnv* env, BaseObject* self, Atom node)
{
    std::u16string flow = tr::units(outlineSlots(self, env)->m_strFlow);
    if (flow == u"locked")
        return "nav_locked_mode";
    if (flow != u"restricted")
        return nullptr;
    Atom id = tr::getProperty(env, node, "SlideId");
    std::u16string kind = outlineText(env, node, "LinkType");
    bool allowed = false;
    if (kind == u"slide" || kind.empty()) {
        Atom slide = outlineFrameCall(env, self, "GetSlide", { id });
        allowed = tr::isNothing(slide) || tr::flag(env, slide, "Viewed");
    } else {
        allowed = atomToBoolean(outlineFrameCall(env, self, "GetActionLinkViewed", { id }));
    }
    return allowed ? nullptr : "nav_restricted_mode";
}

} // namespace

void iosOutline_classInit(ClassClosure*, MethodEnv*) { }

void iosOutline_constructor(tapestry::SpriteObject* self, tapestry::SpriteObject* frame, String* id, MethodEnv* env)
{
    tr::setField(env, self, "m_strFlow", tr::textAtom(env, "free"));
    tr::setField(env, self, "m_strId", tr::A(id));
    outlineSlots(self, env)->m_bOverlayView = false;
    iosSprite_constructor(self, frame, true, true, env);
    Atom options = outlineField(env, self, "m_oOptionManager");
    if (!tr::isNothing(options))
        tr::setField(env, self, "m_strFlow",
            tr::callMethod(env, options, "GetOptionAsString",
                { tr::textAtom(env, "menuoptions"), tr::textAtom(env, "flow"), outlineField(env, self, "m_strFlow") }));
    Atom frameAtom = outlineFrame(env, self);
    outlineListen(env, self, frameAtom, "qx_slide_transition_in", "SlideChanged");
    outlineListen(env, self, frameAtom, "qx_actionlink_selected", "SlideChanged");
    outlineListen(env, self, frameAtom, "qx_resume_player", "UpdateOutlineState");

    Atom navigation = outlineFrameCall(env, self, "GetNavigationXML");
    tr::setField(env, self, "m_xmlData", navigation);
    Atom scroller = tr::construct(env, ClassNumber::iosTouchScroll, { frameAtom });
    tr::setField(env, self, "m_spTouchScroll", scroller);
    tr::callMethod(env, self->toAtom(), "addChild", { scroller });

    // Without a navigation section there is no outline: the root has no entries.
    XmlNode* outline = fr::firstChild(fr::nodeOf(navigation), u"outline");
    Atom root = outlineNewRoot(env, self, outline ? fr::wrap(env, outline) : nullObjectAtom);
    tr::setField(env, self, "m_spTree", root);
    outlineListen(env, self, root, "node_expanded", "UpdateScrollbar");
    outlineListen(env, self, root, "node_clicked", "HandleNodeSelected");
    tr::callMethod(env, outlineScrollArea(env, self), "addChild", { root });
}

void iosOutline_UpdateScrollbar(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    outlineFitContent(env, self);
}

void iosOutline_UpdateOutlineState(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tr::callMethod(env, outlineTree(env, self), "AdjustStates");
}

void iosOutline_HandleAddToStage(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    tr::callMethod(env, outlineTree(env, self), "AdjustStates");
    outlineSelectCurrent(env, self);
    iosSprite_HandleAddToStage(self, event, env);
}

void iosOutline_OverlayView_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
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
    Atom xml = fr::parseXml(env, xmlText);
    Atom old = outlineTree(env, self);
    if (!tr::isNothing(old)) {
        fr::unlistenOwn(env, self, old, "node_clicked", ClassNumber::iosOutline, "HandleNodeSelected");
        if (tr::getProperty(env, old, "parent") == outlineScrollArea(env, self))
            tr::callMethod(env, outlineScrollArea(env, self), "removeChild", { old });
    }
    Atom root = outlineNewRoot(env, self, xml);
    tr::setField(env, self, "m_spTree", root);
    outlineListen(env, self, root, "node_clicked", "HandleNodeSelected");
    tr::callMethod(env, outlineScrollArea(env, self), "addChild", { root });
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::iosSprite_Redraw);
    outlineSelectCurrent(env, self);
}

void iosOutline_SlideChanged(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    Atom id = nullObjectAtom;
    if (outlineText(env, event->toAtom(), "type") == u"qx_actionlink_selected") {
        id = tr::getProperty(env, event->toAtom(), "Data");
    } else {
        // A change without a slide names no node; the selection stays as it is.
        Atom slide = tr::getProperty(env, event->toAtom(), "Slide");
        if (tr::isNothing(slide))
            return;
        id = tr::getProperty(env, slide, "AbsoluteId");
    }
    Atom previous = outlineField(env, self, "m_oCurrentNavNode");
    if (!tr::isNothing(previous))
        tr::setProperty(env, previous, "Selected", falseAtom);
    Atom current = tr::callMethod(env, outlineTree(env, self), "SetSelectedSlide", { id });
    tr::setField(env, self, "m_oCurrentNavNode", current);
    iosOutline_ScrollSelected(self, env);
    if (!tr::isNothing(previous))
        tr::callMethod(env, previous, "AutoCollapse", { current });
}

void iosOutline_UpdateControls(tapestry::SpriteObject*, MethodEnv*) { }

void iosOutline_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Redraw(self, env);
    tr::callMethod(env, fr::graphicsOf(env, self->toAtom()), "clear");
    Atom width = outlineField(env, self, "m_nWidth");
    Atom scroller = outlineScroller(env, self);
    tr::setProperty(env, outlineTree(env, self), "width", width);
    tr::setProperty(env, scroller, "width", width);
    tr::setProperty(env, scroller, "height", outlineField(env, self, "m_nHeight"));
    outlineFitContent(env, self);
}

void iosOutline_HandleNodeSelected(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom node = event ? tr::getProperty(env, event->toAtom(), "TreeNode") : nullObjectAtom;
    if (tr::isNothing(node) || node == outlineField(env, self, "m_oCurrentNavNode"))
        return;
    std::u16string id = outlineText(env, node, "SlideId");
    if (id.empty()) {
        // A heading without a target only opens or closes.
        tr::callMethod(env, node, "ToggleExpanded", { nullObjectAtom });
        return;
    }
    bool notify = tr::flag(env, event->toAtom(), "NotifyFrame");
    if (notify) {
        if (const char* refusal = outlineRefusal(env, self, node)) {
            outlineFrameCall(env, self, "TriggerCustomEvent", { tr::textAtom(env, refusal) });
            tr::callMethod(env, node, "ToggleExpanded", { nullObjectAtom });
            iosOutline_ScrollSelected(self, env);
            return;
        }
        if (outlineText(env, node, "LinkType") == u"action") {
            outlineFrameCall(env, self, "debug_trace", { tr::textAtom(env, u"ACTIONLINK: " + id) });
            outlineFrameCall(env, self, "DoActionLink", { tr::textAtom(env, id) });
        } else {
            outlineFrameCall(env, self, "GotoSlide", { tr::textAtom(env, id), tr::getProperty(env, node, "WindowId") });
        }
    }
    // The current node follows when the engine reports the change.
    iosOutline_ScrollSelected(self, env);
}

void iosOutline_ScrollSelected(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom node = outlineField(env, self, "m_oCurrentNavNode");
    if (tr::isNothing(node))
        return;
    Atom parent = tr::getProperty(env, node, "ParentNode");
    if (tr::isNothing(parent))
        return;
    Atom place = fr::makeOf(env, "lumen.geom", "Point",
        { tr::num(env, outlineNumber(env, node, "x")), tr::num(env, outlineNumber(env, node, "y")) });
    Atom global = tr::callMethod(env, parent, "localToGlobal", { place });
    Atom inTree = tr::callMethod(env, outlineTree(env, self), "globalToLocal", { global });
    tr::callMethod(env, outlineScroller(env, self), "AutoScroll",
        { tr::Ai(env, doubleToInt32(std::trunc(outlineNumber(env, inTree, "y")))),
            tr::Ai(env, doubleToInt32(std::trunc(outlineNumber(env, node, "TitleHeight")))) });
}

void iosOutline_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosSprite_Destroy(self, env);
    tr::setField(env, self, "m_xmlData", nullObjectAtom);
    tr::setField(env, self, "m_oCurrentNavNode", nullObjectAtom);
    for (const char* name : { "m_spTree", "m_spTouchScroll" }) {
        Atom part = outlineField(env, self, name);
        if (!tr::isNothing(part))
            tr::callMethod(env, part, "Destroy");
        tr::setField(env, self, name, nullObjectAtom);
    }
}

} // namespace mvmplus::courseplayer::compiled
