// qxProjectExplorer: a floating developer window over a running course. The tree of the course's
// objects on the left; on the right the selected object's properties above a log of formatted
// trace lines; in the title strip "Clear Messages", "Disable Updates", a frame-rate and a memory
// read-out. The window, its two bars and its size follow the pointer; the tree follows the slide
// shown unless updates are off.

#include "courseplayer/debug/DebugPanelSupport.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/courseplayer/debug/Ids/qxObjectExplorer.h"
#include "generated/courseplayer/debug/Ids/qxObjectTree.h"
#include "generated/courseplayer/debug/Ids/qxProjectExplorer.h"
#include "generated/courseplayer/debug/qxProjectExplorer.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/objects/Ids/qxScrollArea.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace projectexplorerparts {

namespace rt = tapestry::triggers;
namespace dp = tapestry::debugpanels;

constexpr int32_t kMinWindow = 40;
constexpr int32_t kPaneBarWidth = 20;
constexpr int32_t kTitleHeight = dp::kWindowTitleHeight;
constexpr uint32_t kClass = ClassNumber::qxProjectExplorer;

Atom f(MethodEnv* env, BaseObject* self, const char* name) { return rt::field(env, self, name); }
double n(MethodEnv* env, Atom object, const char* name) { return dp::numberOf(env, object, name); }
void set(MethodEnv* env, Atom object, const char* name, double value)
{
    rt::setProperty(env, object, name, rt::num(env, value));
}

double timer(MethodEnv* env)
{
    return rt::toNumber(rt::callFunction(env, rt::definition(env, "lumen.utils", "getTimer"), {}));
}
Atom utilsClass(MethodEnv* env) { return rt::A(rt::courseClass(env, ClassNumber::qxUtils)); }

// The log pane's extent follows the log: its bottom and 5 below.
void fitLogPane(MethodEnv* env, BaseObject* self)
{
    Atom log = f(env, self, "m_tfDebug");
    rt::setProperty(env, f(env, self, "m_spScrollDebug"), "ContentHeight",
        rt::Ai(env, dp::toInt(n(env, log, "y") + n(env, log, "height") + 5)));
}

void appendLog(MethodEnv* env, BaseObject* self, const std::u16string& html)
{
    Atom log = f(env, self, "m_tfDebug");
    rt::setProperty(env, log, "htmlText", rt::textAtom(env, rt::textField(env, log, "htmlText") + html));
}

Atom titleFormat(MethodEnv* env)
{
    Atom format = dp::newTextFormat(env);
    rt::setProperty(env, format, "font", rt::textAtom(env, "_sans"));
    rt::setProperty(env, format, "size", rt::num(env, 12));
    rt::setProperty(env, format, "color", rt::num(env, 0xFFFFFF));
    return format;
}

// A title text: dynamic, not selectable, at y 2, in the title strip.
Atom titleText(MethodEnv* env, BaseObject* self, double x)
{
    Atom field = dp::newTextField(env);
    rt::setProperty(env, field, "type", rt::textAtom(env, "dynamic"));
    rt::setProperty(env, field, "selectable", falseAtom);
    rt::setProperty(env, field, "defaultTextFormat", titleFormat(env));
    set(env, field, "x", x);
    set(env, field, "y", 2);
    rt::callMethod(env, f(env, self, "m_spTitle"), "addChild", { field });
    return field;
}

// The bars' fill: four grey stops, turned for the horizontal bar.
Atom barFill(MethodEnv* env, int32_t rotation)
{
    Atom fill = rt::construct(env, ClassNumber::qxFill,
        { rt::num(env, 0xB8B9BF), rt::num(env, 1), rt::num(env, 0), rt::num(env, 0xD8DAE1), rt::num(env, 1),
            rt::num(env, 2), rt::num(env, 0xD8DAE1), rt::num(env, 1), rt::num(env, 128), rt::num(env, 0xB8B9BF),
            rt::num(env, 1), rt::num(env, 255) });
    rt::setProperty(env, fill, "Rotation", rt::Ai(env, rotation));
    return fill;
}

void drawBar(MethodEnv* env, Atom bar, double width, double height, int32_t rotation)
{
    Atom g = dp::graphicsOf(env, bar);
    rt::callMethod(env, g, "clear");
    dp::drawRoundFillRect(env, g, 0, 0, width, height, 0, barFill(env, rotation));
}

void stageTrack(MethodEnv* env, BaseObject* self, const char* upHandler, const char* moveHandler, bool add)
{
    dp::stageTrack(env, self, kClass, upHandler, moveHandler, add);
}

struct Label {
    const char16_t* prefix;
    const char16_t* colour;
};

// The labelled prefixes of the log, first match wins; "Router Handled:" drops the message and
// "Router Unhandled:" is shown under the shorter label "Router:".
std::u16string formatMessage(const std::u16string& message)
{
    static const Label kLabels[]
        = { { u"ERROR:", u"#cc0000" }, { u"WARNING:", u"#0000cc" }, { u"SKIP ACTION:", u"#cc0000" },
              { u"REMOVE:", u"#0000cc" }, { u"CRITICAL ERROR:", u"#cc0000" }, { u"PROFILE:", u"#0000cc" } };
    auto label = [](const char16_t* colour, const std::u16string& name) {
        return u"<font face='_sans' size='13' color='" + std::u16string(colour) + u"'><b>" + name + u"</b></font>";
    };
    std::u16string body = message;
    bool matched = false;
    for (const Label& entry : kLabels) {
        std::u16string prefix = entry.prefix;
        if (message.rfind(prefix, 0) == 0) {
            body = label(entry.colour, prefix) + message.substr(prefix.size());
            matched = true;
            break;
        }
    }
    if (!matched && message.rfind(u"Router Handled:", 0) == 0)
        body.clear();
    else if (!matched && message.rfind(u"Router Unhandled:", 0) == 0)
        body = label(u"#ff0000", u"Router:") + message.substr(17);
    if (body.empty())
        return body;
    return u"<p align='left'><font face='_sans' size='13' color='#2b2b2b'>" + body + u"</font></p>";
}

String* formatted(MethodEnv* env, String* message)
{
    if (!message)
        rt::getProperty(env, mvmplus::nullObjectAtom, "length"); // a null message is the script's null reference
    return rt::newText(env, formatMessage(rt::units(message)));
}

} // namespace projectexplorerparts

} // namespace

void qxProjectExplorer_classInit(ClassClosure*, MethodEnv*) { }

void qxProjectExplorer_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    namespace pp = projectexplorerparts;
    rt::setField(env, self, "m_oHandlers", rt::newPlainObject(env));
    rt::setField(env, self, "m_nSeperatorX", rt::Ai(env, 250));
    rt::setField(env, self, "m_nDebugSeperatorY", rt::Ai(env, 100));
    rt::constructBase(env, self, {});
    Atom me = self->toAtom();
    rt::setProperty(env, me, "tabEnabled", falseAtom);
    rt::setProperty(env, me, "tabChildren", falseAtom);
    rt::setField(env, self, "m_arrDebugQueue", rt::newArray(env));

    Atom log = dp::newTextField(env);
    rt::setField(env, self, "m_tfDebug", log);
    rt::setProperty(env, log, "type", rt::textAtom(env, "dynamic"));
    rt::setProperty(env, log, "multiline", trueAtom);
    rt::setProperty(env, log, "wordWrap", trueAtom);
    rt::setProperty(env, log, "embedFonts", falseAtom);
    rt::setProperty(env, log, "autoSize", rt::textAtom(env, "left"));
    pp::set(env, log, "x", 5);

    Atom pane = rt::construct(env, ClassNumber::qxScrollArea);
    rt::setField(env, self, "m_spScrollDebug", pane);
    rt::setProperty(
        env, pane, "ContentHeight", rt::Ai(env, dp::toInt(pp::n(env, log, "y") + pp::n(env, log, "height"))));
    rt::callMethod(env, rt::callMethod(env, pane, "GetContainer", { trueAtom }), "addChild", { log });

    Atom waiting = rt::getProperty(env, pp::utilsClass(env), "DebugQueue");
    std::u16string earlier;
    for (uint32_t i = 0, count = rt::isNothing(waiting) ? 0 : rt::lengthOf(env, waiting); i < count; ++i)
        earlier += pp::formatMessage(rt::textOf(env, rt::itemOf(env, waiting, i)));
    pp::appendLog(env, self, earlier);
    pp::fitLogPane(env, self);

    double now = pp::timer(env);
    rt::setField(env, self, "m_nStartTime", rt::num(env, now));
    rt::setField(env, self, "m_nFrameTime", rt::num(env, now));
    rt::setField(env, self, "m_nFrameCount", rt::Ai(env, 0));
    dp::listen(env, self, me, "enterFrame", pp::kClass, "CountFrames");
}

void qxProjectExplorer_ActionHandler_set(
    tapestry::SpriteObject* self, tapestry::EventDispatcherObject* value, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    namespace pp = projectexplorerparts;
    Atom me = self->toAtom();
    Atom handler = rt::A(value);
    rt::setField(env, self, "m_oActionHandler", handler);
    rt::callMethod(env, handler, "AddFrameListeners", { me });
    Atom tree = rt::construct(
        env, ClassNumber::qxObjectTree, { handler, rt::Ai(env, 0), rt::num(env, 300), trueAtom, falseAtom });
    rt::setField(env, self, "m_spObjectTree", tree);

    Atom title = dp::makeTitleBar(env, self, pp::kClass);
    Atom background = dp::newSprite(env);
    rt::setField(env, self, "m_spBg", background);
    Atom bar = dp::newSprite(env);
    rt::setField(env, self, "m_spSeperator", bar);
    pp::set(env, bar, "y", 21);
    dp::listen(env, self, bar, "mouseDown", pp::kClass, "StartSeperatorDrag");
    rt::setProperty(env, bar, "mouseEnabled", trueAtom);
    Atom logBar = dp::newSprite(env);
    rt::setField(env, self, "m_spDebugSeperator", logBar);
    dp::listen(env, self, logBar, "mouseDown", pp::kClass, "StartDebugSeperatorDrag");
    rt::setProperty(env, logBar, "mouseEnabled", trueAtom);
    Atom grip = dp::makeResizeGrip(env, self, pp::kClass);

    double w = dp::panelWidth(env, self);
    Atom rate = pp::titleText(env, self, w - 50);
    rt::setField(env, self, "m_tfFrameRate", rate);
    pp::set(env, rate, "width", 40);
    Atom memory = pp::titleText(env, self, pp::n(env, rate, "x") - 60);
    rt::setField(env, self, "m_tfMemory", memory);
    pp::set(env, memory, "width", 50);
    dp::listen(env, self, memory, "click", pp::kClass, "OnMemoryClick");
    Atom clear = pp::titleText(env, self, 5);
    rt::setField(env, self, "m_tfClear", clear);
    rt::setProperty(env, clear, "text", rt::textAtom(env, "Clear Messages"));
    dp::listen(env, self, clear, "click", pp::kClass, "ClearDebug");
    dp::listen(env, self, clear, "rollOver", pp::kClass, "RollOverText");
    dp::listen(env, self, clear, "rollOut", pp::kClass, "RollOutText");
    Atom disable = pp::titleText(env, self, pp::n(env, clear, "width") + 10);
    rt::setField(env, self, "m_tfDisable", disable);
    rt::setProperty(env, disable, "text", rt::textAtom(env, "Disable Updates"));
    dp::listen(env, self, disable, "click", pp::kClass, "ToggleSlideUpdates");
    dp::listen(env, self, disable, "rollOver", pp::kClass, "RollOverText");
    dp::listen(env, self, disable, "rollOut", pp::kClass, "RollOutText");
    rt::setProperty(env, rate, "text", rt::textAtom(env, "30"));

    Atom treePane = rt::construct(env, ClassNumber::qxScrollArea);
    Atom contentPane = rt::construct(env, ClassNumber::qxScrollArea);
    rt::setField(env, self, "m_spScrollTree", treePane);
    rt::setField(env, self, "m_spScrollContent", contentPane);
    rt::setProperty(env, contentPane, "ContentHeight", rt::Ai(env, 800));
    for (Atom child :
        { background, title, contentPane, treePane, bar, pp::f(env, self, "m_spScrollDebug"), logBar, grip })
        rt::callMethod(env, me, "addChild", { child });

    rt::callMethod(env, rt::callMethod(env, treePane, "GetContainer", { trueAtom }), "addChild", { tree });
    dp::listen(env, self, tree, "node_expanded", pp::kClass, "UpdateTreeScrollbar");
    dp::listen(env, self, tree, "node_clicked", pp::kClass, "HandleNodeSelected");
    pp::set(env, tree, "x", 5);
    pp::set(env, tree, "y", 5);
    rt::setProperty(env, treePane, "ContentHeight", rt::Ai(env, dp::toInt(pp::n(env, tree, "height") + 10)));

    Atom properties = rt::construct(env, ClassNumber::qxObjectExplorer);
    rt::setField(env, self, "m_oObjectExplorer", properties);
    rt::callMethod(env, rt::callMethod(env, contentPane, "GetContainer", { trueAtom }), "addChild", { properties });
    rt::setProperty(env, contentPane, "ContentHeight", rt::Ai(env, dp::toInt(pp::n(env, properties, "height"))));
    dp::queueRedraw(env, self);
}

// ---- frames and read-outs ----

void qxProjectExplorer_CountFrames(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace pp = projectexplorerparts;
    int32_t frames = atomToInt32(rt::field(env, self, "m_nFrameCount")) + 1;
    rt::setField(env, self, "m_nFrameCount", rt::Ai(env, frames));
    rt::setField(env, self, "m_nFrameTime", rt::num(env, pp::timer(env)));
    if (frames > 3)
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxProjectExplorer_CalcFrameRate);
    Atom queue = rt::field(env, self, "m_arrDebugQueue");
    if (rt::lengthOf(env, queue) == 0)
        return;
    pp::appendLog(env, self, rt::textOf(env, rt::callMethod(env, queue, "join", { rt::textAtom(env, "") })));
    rt::setField(env, self, "m_arrDebugQueue", rt::newArray(env));
    pp::fitLogPane(env, self);
}

void qxProjectExplorer_CalcFrameRate(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace pp = projectexplorerparts;
    double frames = atomToInt32(rt::field(env, self, "m_nFrameCount"));
    double now = pp::timer(env);
    double rate = frames * 100000 / (now - rt::toNumber(rt::field(env, self, "m_nStartTime"))) / 100;
    rt::setField(env, self, "m_nFrameCount", rt::Ai(env, 0));
    rt::setField(env, self, "m_nStartTime", rt::num(env, pp::timer(env)));
    rt::setProperty(env, rt::field(env, self, "m_tfFrameRate"), "text", rt::textAtom(env, rt::numberText(env, rate)));
    double total = rt::toNumber(rt::getProperty(env, rt::definition(env, "lumen.system", "System"), "totalMemory"));
    Atom megabytes = rt::callMethod(env, rt::num(env, total / 1024 / 1024), "toFixed", { rt::Ai(env, 2) });
    rt::setProperty(
        env, rt::field(env, self, "m_tfMemory"), "text", rt::textAtom(env, rt::textOf(env, megabytes) + u"Mb"));
}

// The collection is asked for first; the two local connections under one name are a further nudge
// whose errors do not matter.
void qxProjectExplorer_OnMemoryClick(tapestry::SpriteObject*, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    rt::callMethod(env, rt::definition(env, "lumen.system", "System"), "gc");
    mvmplus::ExceptionFrame frame(env->core());
    try {
        auto* cls = rt::objectOf<ClassClosure>(rt::definition(env, "lumen.net", "LocalConnection"));
        rt::callMethod(env, rt::constructClass(env, cls), "connect", { rt::textAtom(env, "foo") });
        rt::callMethod(env, rt::constructClass(env, cls), "connect", { rt::textAtom(env, "foo") });
        frame.endTryFrame();
    } catch (mvmplus::Exception*) {
        frame.beginCatchFrame();
    }
}

// ---- the log ----

String* qxProjectExplorer_debug_format(tapestry::SpriteObject*, String* message, MethodEnv* env)
{
    return projectexplorerparts::formatted(env, message);
}

void qxProjectExplorer_debug_trace(tapestry::SpriteObject* self, String* message, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    rt::push(env, rt::field(env, self, "m_arrDebugQueue"), rt::A(projectexplorerparts::formatted(env, message)));
}

void qxProjectExplorer_ClearDebug(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    rt::setProperty(env, rt::field(env, self, "m_tfDebug"), "htmlText", rt::textAtom(env, ""));
    projectexplorerparts::fitLogPane(env, self);
}

void qxProjectExplorer_RollOverText(tapestry::SpriteObject*, tapestry::MouseEventObject* event, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    rt::setProperty(env, rt::getProperty(env, rt::A(event), "target"), "textColor", rt::num(env, 0x000000));
}

void qxProjectExplorer_RollOutText(tapestry::SpriteObject*, tapestry::MouseEventObject* event, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    rt::setProperty(env, rt::getProperty(env, rt::A(event), "target"), "textColor", rt::num(env, 0xFFFFFF));
}

// ---- following the course ----

void qxProjectExplorer_ToggleSlideUpdates(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    bool off = !rt::flag(env, self->toAtom(), "m_bDisableSlideEvents");
    rt::setField(env, self, "m_bDisableSlideEvents", rt::A(off));
    rt::setProperty(env, rt::field(env, self, "m_tfDisable"), "text",
        rt::textAtom(env, off ? "Enable Updates" : "Disable Updates"));
}

void qxProjectExplorer_SlideChanged(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    if (rt::flag(env, self->toAtom(), "m_bDisableSlideEvents"))
        return;
    Atom slide = rt::getProperty(env, rt::A(event), "Slide");
    Atom id = rt::getProperty(env, slide, "AbsoluteId");
    rt::callMethod(env, rt::field(env, self, "m_spObjectTree"), "SetSelectedSlide", { id });
    Atom last = rt::field(env, self, "m_oLastSlideNode");
    if (!rt::isNothing(last))
        rt::callMethod(env, last, "Collapse");
    Atom current = rt::field(env, self, "m_oCurSlideNode");
    if (!rt::isNothing(current))
        rt::callMethod(env, current, "UpdateNode");
}

void qxProjectExplorer_HandleNodeSelected(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom node = rt::getProperty(env, rt::A(event), "TreeNode");
    if (!rt::isInstanceOf(env, node, ClassNumber::qxObjectTree))
        node = nullObjectAtom;
    Atom selected = rt::field(env, self, "m_oCurrentSelected");
    Atom object = rt::getProperty(env, node, "ObjectPtr");
    if (node != selected) {
        if (!rt::isNothing(selected))
            rt::setProperty(env, selected, "Selected", falseAtom);
        rt::setProperty(env, node, "Selected", trueAtom);
        rt::setField(env, self, "m_oCurrentSelected", node);
    }
    if (rt::isInstanceOf(env, object, ClassNumber::qxSlide)) {
        rt::setField(env, self, "m_oLastSlideNode", rt::field(env, self, "m_oCurSlideNode"));
        rt::setField(env, self, "m_oCurSlideNode", node);
    }
    Atom properties = rt::field(env, self, "m_oObjectExplorer");
    rt::callMethod(env, properties, "ShowObjectProperties", { object });
    Atom pane = rt::field(env, self, "m_spScrollContent");
    rt::setProperty(env, pane, "ContentHeight",
        rt::Ai(env, tapestry::debugpanels::toInt(projectexplorerparts::n(env, properties, "height"))));
    tapestry::debugpanels::redrawNow(env, pane);
}

void qxProjectExplorer_UpdateTreeScrollbar(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace pp = projectexplorerparts;
    rt::setProperty(env, rt::field(env, self, "m_spScrollTree"), "ContentHeight",
        rt::Ai(env, tapestry::debugpanels::toInt(pp::n(env, rt::field(env, self, "m_spObjectTree"), "height") + 10)));
}

// ---- pointer handling ----

void qxProjectExplorer_StartWindowDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    tapestry::debugpanels::startWindowDrag(env, self, projectexplorerparts::kClass);
}

void qxProjectExplorer_EndWindowDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    tapestry::debugpanels::endWindowDrag(env, self, projectexplorerparts::kClass);
}

void qxProjectExplorer_StartSeperatorDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    projectexplorerparts::stageTrack(env, self, "EndSeperatorDrag", "DragSeperator", true);
}

void qxProjectExplorer_EndSeperatorDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    projectexplorerparts::stageTrack(env, self, "EndSeperatorDrag", "DragSeperator", false);
}

void qxProjectExplorer_DragSeperator(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    namespace pp = projectexplorerparts;
    double w = dp::panelWidth(env, self);
    int32_t x = dp::toInt(pp::n(env, self->toAtom(), "mouseX"));
    x = std::max(x, pp::kMinWindow);
    x = std::min(x, static_cast<int32_t>(w) - pp::kMinWindow);
    rt::setField(env, self, "m_nSeperatorX", rt::Ai(env, x));
    Atom bar = pp::f(env, self, "m_spSeperator");
    pp::set(env, bar, "x", x);
    double s = pp::n(env, bar, "x") + pp::n(env, bar, "width");
    Atom tree = pp::f(env, self, "m_spScrollTree");
    pp::set(env, tree, "width", pp::n(env, bar, "x") - 2);
    pp::set(env, tree, "x", 1);
    Atom content = pp::f(env, self, "m_spScrollContent");
    pp::set(env, content, "x", s);
    pp::set(env, content, "width", w - s);
    Atom logBar = pp::f(env, self, "m_spDebugSeperator");
    pp::drawBar(env, logBar, w - s, 5, 90);
    pp::set(env, logBar, "x", s);
    Atom logPane = pp::f(env, self, "m_spScrollDebug");
    pp::set(env, logPane, "x", s);
    pp::set(env, logPane, "width", w - s);
}

void qxProjectExplorer_StartDebugSeperatorDrag(
    tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    projectexplorerparts::stageTrack(env, self, "EndDebugSeperatorDrag", "DragDebugSeperator", true);
}

void qxProjectExplorer_EndDebugSeperatorDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    projectexplorerparts::stageTrack(env, self, "EndDebugSeperatorDrag", "DragDebugSeperator", false);
}

void qxProjectExplorer_DragDebugSeperator(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    namespace pp = projectexplorerparts;
    double h = dp::panelHeight(env, self);
    int32_t y = dp::toInt(pp::n(env, self->toAtom(), "mouseY"));
    y = std::max(y, pp::kMinWindow + pp::kTitleHeight);
    y = std::min(y, static_cast<int32_t>(h) - pp::kMinWindow);
    rt::setField(env, self, "m_nDebugSeperatorY", rt::Ai(env, y));
    Atom logBar = pp::f(env, self, "m_spDebugSeperator");
    pp::set(env, logBar, "y", y);
    double barHeight = pp::n(env, logBar, "height");
    Atom logPane = pp::f(env, self, "m_spScrollDebug");
    pp::set(env, logPane, "y", y + barHeight);
    pp::set(env, logPane, "height", h - (y + barHeight));
    pp::set(env, pp::f(env, self, "m_spScrollContent"), "height", y - pp::kTitleHeight);
}

void qxProjectExplorer_StartResize(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    projectexplorerparts::stageTrack(env, self, "EndResize", "ResizeWindow", true);
}

void qxProjectExplorer_EndResize(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    projectexplorerparts::stageTrack(env, self, "EndResize", "ResizeWindow", false);
}

void qxProjectExplorer_ResizeWindow(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    tapestry::debugpanels::resizeToPointer(env, self);
}

// ---- layout ----

void qxProjectExplorer_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    namespace pp = projectexplorerparts;
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Redraw);
    double w = dp::panelWidth(env, self), h = dp::panelHeight(env, self);
    double r = std::min<double>(atomToInt32(rt::field(env, self, "m_nSeperatorX")), w - pp::kMinWindow);
    double x = std::min<double>(atomToInt32(rt::field(env, self, "m_nDebugSeperatorY")), h - pp::kMinWindow);

    Atom rate = pp::f(env, self, "m_tfFrameRate");
    pp::set(env, rate, "x", w - 50);
    pp::set(env, pp::f(env, self, "m_tfMemory"), "x", pp::n(env, rate, "x") - 60);

    dp::drawWindowFrame(env, self, w, h);

    Atom bar = pp::f(env, self, "m_spSeperator");
    pp::drawBar(env, bar, 5, h - 21, 0);
    pp::set(env, bar, "x", r);
    double barWidth = pp::n(env, bar, "width");
    double right = r + barWidth;
    Atom logBar = pp::f(env, self, "m_spDebugSeperator");
    pp::drawBar(env, logBar, w - right, 5, 90);
    pp::set(env, logBar, "x", right);
    pp::set(env, logBar, "y", x);

    dp::placeResizeGrip(env, self, w, h);

    Atom tree = pp::f(env, self, "m_spScrollTree");
    pp::set(env, tree, "width", r - 2);
    pp::set(env, tree, "height", h - pp::kTitleHeight);
    pp::set(env, tree, "y", pp::kTitleHeight);
    pp::set(env, tree, "x", 1);

    Atom content = pp::f(env, self, "m_spScrollContent");
    pp::set(env, content, "y", pp::kTitleHeight);
    pp::set(env, content, "height", x - pp::kTitleHeight);
    pp::set(env, content, "x", right);
    pp::set(env, content, "width", w - right);

    Atom logPane = pp::f(env, self, "m_spScrollDebug");
    double logY = x + pp::n(env, logBar, "height");
    pp::set(env, logPane, "x", right);
    pp::set(env, logPane, "y", logY);
    pp::set(env, logPane, "width", w - right);
    pp::set(env, logPane, "height", h - logY);

    pp::set(env, pp::f(env, self, "m_tfDebug"), "width", pp::n(env, logPane, "width") - pp::kPaneBarWidth);
    pp::fitLogPane(env, self);
}

// ---- the course's debug set-up ----

tapestry::SpriteObject* qxProjectExplorer_static_OpenForCourse(
    ClassClosure*, tapestry::EventDispatcherObject* handler, Atom frame, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    namespace dp = tapestry::debugpanels;
    namespace pp = projectexplorerparts;
    Atom explorer = rt::construct(env, ClassNumber::qxProjectExplorer);
    BaseObject* self = rt::objectOf<BaseObject>(explorer);
    dp::setPanelSize(env, explorer, 640, 420);
    rt::setProperty(env, explorer, "x", rt::num(env, 10));
    rt::setProperty(env, explorer, "y", rt::num(env, 10));
    rt::setProperty(env, explorer, "ActionHandler", rt::A(handler));
    rt::setProperty(env, pp::utilsClass(env), "ProjectExplorer", explorer);
    if (atomIsObject(frame) && !rt::isNothing(frame))
        dp::listen(env, self, frame, "qx_slide_transition_in", pp::kClass, "SlideChanged");
    Atom player = rt::optionalMember(env, rt::A(handler), "Player");
    if (atomIsObject(player) && !rt::isNothing(player)
        && rt::hasPublicMember(env, player, rt::newText(env, "addChild")))
        rt::callMethod(env, player, "addChild", { explorer });
    return rt::objectOf<tapestry::SpriteObject>(explorer);
}

} // namespace mvmplus::courseplayer::compiled
