// qxProjectExplorer: a floating developer window over a running course. The tree of the course's
// objects on the left; on the right the selected object's properties above a log of formatted
// trace lines; in the title strip "Clear Messages", "Disable Updates", a frame-rate and a memory
// read-out. The window, its two bars and its size follow the pointer; the tree follows the slide
// shown unless updates are off.

#include "courseplayer/debug/DebugPanelSupport.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/LocalConnection.h"
#include "generated/api/ApiLibrary/Ids/System.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/api/ApiLibrary/Ids/TextFormat.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/Number.h"
#include "generated/courseplayer/debug/Ids/qxObjectExplorer.h"
#include "generated/courseplayer/debug/Ids/qxObjectTree.h"
#include "generated/courseplayer/debug/Ids/qxProjectExplorer.h"
#include "generated/courseplayer/debug/Slots/qxProjectExplorer.h"
#include "generated/courseplayer/debug/qxProjectExplorer.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/wgEventNavTree.h"
#include "generated/courseplayer/engine/Ids/wgISlide.h"
#include "generated/courseplayer/engine/Ids/wgPlayerEvent.h"
#include "generated/courseplayer/objects/Ids/qxScrollArea.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace projectexplorerparts {

namespace kit = tapestry::kit;
namespace dp = tapestry::debugpanels;
namespace P = mvmplus::api::Member;

// Least room, in pixels, kept clear beside or beyond a bar. The drag handlers apply it at both
// ends and Redraw at the far end, for both the vertical and the horizontal bar.
constexpr int32_t kMinWindow = 40;
// Width taken off the log pane's width when Redraw sizes the log text, so that wrapped lines stop
// short of the strip at the pane's right edge.
constexpr int32_t kPaneBarWidth = 20;
// Taken from the shared panel code, so that the panes laid out here start where the common title
// strip ends.
constexpr int32_t kTitleHeight = dp::kWindowTitleHeight;

qxProjectExplorerInstanceSlots* fields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxProjectExplorerInstanceSlots>(env, self);
}

// The object created first in the constructor and passed along with each listener this window adds
// or removes. Adding and removing must go through the same object, so it is set once and not
// replaced.
Atom handlers(MethodEnv* env, BaseObject* self) { return fields(env, self)->m_oHandlers; }

// Looks the clock up by name in the script environment and calls it. The result is in
// milliseconds, and CalcFrameRate works only with differences between two readings.
double timer(MethodEnv* env)
{
    return kit::toNumber(kit::callFunction(env, kit::definition(env, "lumen.utils", "getTimer"), {}));
}

// The log pane's extent follows the log: its bottom and 5 below.
void fitLogPane(MethodEnv* env, BaseObject* self)
{
    // The height is measured from the text field as it stands, so this must run after a change to
    // the log's text or width. A field at y 0 that has grown to 120 high gives a content height of
    // 125.
    Atom log = kit::A(fields(env, self)->m_tfDebug);
    kit::set(env, Member::qxScrollArea_ContentHeight, kit::A(fields(env, self)->m_spScrollDebug),
        kit::Ai(env,
            dp::toInt(
                dp::numberOf(env, log, P::DisplayObject_y) + dp::numberOf(env, log, P::DisplayObject_height) + 5)));
}

// Reads the whole log back as HTML, adds the new piece at the end and sets it again. The cost
// grows with the length of the log, which is why CountFrames joins the waiting lines and calls
// this once per frame instead of once per line.
void appendLog(MethodEnv* env, BaseObject* self, const std::u16string& html)
{
    Atom log = kit::A(fields(env, self)->m_tfDebug);
    Atom shown = kit::get(env, P::TextField_htmlText, log);
    // The field's text may come back null or undefined; that counts as an empty log instead of
    // being turned into words.
    std::u16string before = kit::isNothing(shown) ? std::u16string() : kit::textOf(env, shown);
    kit::set(env, P::TextField_htmlText, log, kit::textAtom(env, before + html));
}

// The white set here is the resting colour of the title texts. RollOutText writes the same
// 0xFFFFFF back, so the two must be changed together.
Atom titleFormat(MethodEnv* env)
{
    Atom format = dp::newTextFormat(env);
    kit::set(env, P::TextFormat_font, format, kit::textAtom(env, "_sans"));
    kit::set(env, P::TextFormat_size, format, kit::num(env, 12));
    kit::set(env, P::TextFormat_color, format, kit::num(env, 0xFFFFFF));
    return format;
}

// A title text: dynamic, not selectable, at y 2, in the title strip.
Atom titleText(MethodEnv* env, BaseObject* self, double x)
{
    // The field is added to m_spTitle, so the title bar has to be stored before the first call.
    // The default format is set while the field is still empty because it governs text assigned
    // later, and the callers set their text after this returns.
    Atom field = dp::newTextField(env);
    kit::set(env, P::TextField_type, field, kit::textAtom(env, "dynamic"));
    kit::set(env, P::TextField_selectable, field, falseAtom);
    kit::set(env, P::TextField_defaultTextFormat, field, titleFormat(env));
    dp::setNumber(env, field, P::DisplayObject_x, x);
    dp::setNumber(env, field, P::DisplayObject_y, 2);
    dp::addChildTo(env, kit::A(fields(env, self)->m_spTitle), field);
    return field;
}

// The bars' fill: four grey stops, turned for the horizontal bar.
Atom barFill(MethodEnv* env, int32_t rotation)
{
    // The arguments run in groups of three: a colour, 1, and a position on a scale from 0 to 255.
    // The darker grey sits at both ends, 0 and 255, and the lighter one at 2 and 128, which gives
    // the bar its rounded look.
    Atom fill = kit::construct(env, Type::qxFill, kit::num(env, 0xB8B9BF), kit::num(env, 1), kit::num(env, 0),
        kit::num(env, 0xD8DAE1), kit::num(env, 1), kit::num(env, 2), kit::num(env, 0xD8DAE1), kit::num(env, 1),
        kit::num(env, 128), kit::num(env, 0xB8B9BF), kit::num(env, 1), kit::num(env, 255));
    kit::set(env, Member::qxFill_Rotation, fill, kit::Ai(env, rotation));
    return fill;
}

void drawBar(MethodEnv* env, Atom bar, double width, double height, int32_t rotation)
{
    // Redraw and DragSeperator draw again on the same sprite. Without the clear, an earlier and
    // longer shape would remain, and the sprite's width and height, which the layout reads back
    // after drawing, would report the larger extent.
    Atom g = dp::graphicsOf(env, bar);
    kit::call(env, P::Graphics_clear, g);
    dp::drawRoundFillRect(env, g, 0, 0, width, height, 0, barFill(env, rotation));
}

// Starts (add true) or stops (add false) following the pointer for a drag. A start and its
// matching end must name the same pair of handlers, as the Start and End methods below do.
template <class Up, class Move>
void stageTrack(MethodEnv* env, BaseObject* self, const Up& upHandler, const Move& moveHandler, bool add)
{
    dp::stageTrack(env, self, handlers(env, self), upHandler, moveHandler, add);
}

template <class Handler>
void listen(MethodEnv* env, BaseObject* self, Atom target, const char* type, const Handler& handler)
{
    dp::listen(env, self, handlers(env, self), target, type, handler);
}

// Content goes into the pane's inner container, not into the pane itself, so that the pane can
// move it as it scrolls.
Atom scrollContainer(MethodEnv* env, Atom pane)
{
    return kit::call(env, Member::qxScrollArea_GetContainer, pane, trueAtom);
}

// One label of the log. The prefix includes its colon, because the same text is matched, cut from
// the message and shown in bold.
struct Label {
    const char16_t* prefix;
    const char16_t* colour;
};

// The labelled prefixes of the log, first match wins; "Router Handled:" drops the message and
// "Router Unhandled:" is shown under the shorter label "Router:".
std::u16string formatMessage(const std::u16string& message)
{
    // A prefix counts only at the very start of a message: rfind with position 0 tests that one
    // place. "CRITICAL ERROR: x" therefore does not match "ERROR:" and reaches its own entry.
    static const Label kLabels[]
        = { { u"ERROR:", u"#cc0000" }, { u"WARNING:", u"#0000cc" }, { u"SKIP ACTION:", u"#cc0000" },
              { u"REMOVE:", u"#0000cc" }, { u"CRITICAL ERROR:", u"#cc0000" }, { u"PROFILE:", u"#0000cc" } };
    auto label = [](const char16_t* colour, const std::u16string& name) {
        return u"<font face='_sans' size='13' color='" + std::u16string(colour) + u"'><b>" + name + u"</b></font>";
    };
    // A message without a known prefix keeps its whole text and gets only the outer paragraph.
    // "ERROR: no file" becomes a bold red "ERROR:" followed by " no file" in the dark grey of the
    // outer font tag.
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
    // The test runs before the "Router Unhandled:" one, but the two cannot both match, since they
    // differ right after "Router ". The 17 in the next branch is the length of "Router Unhandled:"
    // with its colon, so the text after it is kept with its leading space.
    if (!matched && message.rfind(u"Router Handled:", 0) == 0)
        body.clear();
    else if (!matched && message.rfind(u"Router Unhandled:", 0) == 0)
        body = label(u"#ff0000", u"Router:") + message.substr(17);
    // A dropped or empty message is returned without the paragraph tags, so that it leaves no
    // blank line in the log.
    if (body.empty())
        return body;
    return u"<p align='left'><font face='_sans' size='13' color='#2b2b2b'>" + body + u"</font></p>";
}

// Shared by debug_format and debug_trace, so both treat null the same way: the error is raised
// before the message is read, and nothing is returned or queued.
String* formatted(MethodEnv* env, String* message)
{
    if (!message)
        env->toplevel()->toVTable(mvmplus::nullObjectAtom); // a null message is the script's null reference
    return kit::newText(env, formatMessage(kit::units(message)));
}

} // namespace projectexplorerparts

} // namespace

void qxProjectExplorer_classInit(ClassClosure*, MethodEnv*) { }

// Builds only what is needed to receive and count: the log field, its scroll pane, the queue and
// the frame counter. The title strip, bars, tree and property panes come later, in the
// ActionHandler setter, which also puts the log pane on the window.
void qxProjectExplorer_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace pp = projectexplorerparts;
    namespace P = mvmplus::api::Member;
    qxProjectExplorerInstanceSlots* f = pp::fields(env, self);
    // The handler object and the two bar positions are set before the base constructor runs, so
    // that they are in place for anything it sets off. 250 and 100 are the positions Redraw uses
    // until a bar is dragged.
    kit::store(self, &f->m_oHandlers, kit::newPlainObject(env));
    f->m_nSeperatorX = 250;
    f->m_nDebugSeperatorY = 100;
    kit::constructBase(env, self, {});
    Atom me = self->toAtom();
    kit::set(env, P::InteractiveObject_tabEnabled, me, falseAtom);
    kit::set(env, P::DisplayObjectContainer_tabChildren, me, falseAtom);
    // Holds lines already formatted by debug_trace until the next frame, when CountFrames moves
    // them into the log.
    kit::store(self, &f->m_arrDebugQueue, kit::newArray(env));

    Atom log = dp::newTextField(env);
    kit::store(self, &f->m_tfDebug, log);
    kit::set(env, P::TextField_type, log, kit::textAtom(env, "dynamic"));
    kit::set(env, P::TextField_multiline, log, trueAtom);
    kit::set(env, P::TextField_wordWrap, log, trueAtom);
    kit::set(env, P::TextField_embedFonts, log, falseAtom);
    // With word wrap on and autoSize "left", the field keeps the width it is given and grows
    // downwards with its text. fitLogPane relies on this when it reads the height.
    kit::set(env, P::TextField_autoSize, log, kit::textAtom(env, "left"));
    dp::setNumber(env, log, P::DisplayObject_x, 5);

    Atom pane = kit::construct(env, Type::qxScrollArea);
    kit::store(self, &f->m_spScrollDebug, pane);
    kit::set(env, Member::qxScrollArea_ContentHeight, pane,
        kit::Ai(env,
            dp::toInt(dp::numberOf(env, log, P::DisplayObject_y) + dp::numberOf(env, log, P::DisplayObject_height))));
    dp::addChildTo(env, pp::scrollContainer(env, pane), log);

    // Messages gathered in qxUtils before this window existed. They are formatted here and put
    // straight into the log, without going through m_arrDebugQueue, so they stand ahead of lines
    // traced later.
    Atom waiting = kit::A(kit::statics<qxUtilsClassSlots>(env)->DebugQueue);
    std::u16string earlier;
    for (uint32_t i = 0, count = kit::isNothing(waiting) ? 0 : kit::lengthOf(env, waiting); i < count; ++i)
        earlier += pp::formatMessage(kit::textOf(env, kit::itemOf(env, waiting, i)));
    pp::appendLog(env, self, earlier);
    pp::fitLogPane(env, self);

    // Both times start from one reading, and counting begins only after the log and the queue
    // exist, because the enterFrame handler uses them.
    double now = pp::timer(env);
    f->m_nStartTime = now;
    f->m_nFrameTime = now;
    f->m_nFrameCount = 0;
    pp::listen(env, self, me, "enterFrame", Member::qxProjectExplorer_CountFrames);
}

// Second half of the construction, to be run once the window has its size, since the title texts
// are placed from the panel's width. CalcFrameRate writes to texts created here and Redraw places
// parts created here, so the setter has to follow the constructor closely, as it does in
// OpenForCourse.
void qxProjectExplorer_ActionHandler_set(
    tapestry::SpriteObject* self, tapestry::EventDispatcherObject* value, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace pp = projectexplorerparts;
    namespace P = mvmplus::api::Member;
    qxProjectExplorerInstanceSlots* f = pp::fields(env, self);
    Atom me = self->toAtom();
    Atom handler = kit::A(value);
    kit::storeObject(self, &f->m_oActionHandler, value);
    kit::call(env, Member::qxActionHandler_AddFrameListeners, handler, me);
    Atom tree
        = kit::construct(env, Type::qxObjectTree, handler, kit::Ai(env, 0), kit::num(env, 300), trueAtom, falseAtom);
    kit::store(self, &f->m_spObjectTree, tree);

    // The title bar comes before the texts because titleText adds each field to m_spTitle.
    Atom title = dp::makeTitleBar(env, self, f->m_oHandlers, Member::qxProjectExplorer_StartWindowDrag);
    kit::store(self, &f->m_spTitle, title);
    Atom background = dp::newSprite(env);
    kit::store(self, &f->m_spBg, background);
    Atom bar = dp::newSprite(env);
    kit::store(self, &f->m_spSeperator, bar);
    // The only place where the bar's y is set: Redraw and the drag change its x alone. Redraw
    // draws it h - 21 high, so these two 21s belong together and make the bar end at the window's
    // bottom edge.
    dp::setNumber(env, bar, P::DisplayObject_y, 21);
    pp::listen(env, self, bar, "mouseDown", Member::qxProjectExplorer_StartSeperatorDrag);
    kit::set(env, P::InteractiveObject_mouseEnabled, bar, trueAtom);
    Atom logBar = dp::newSprite(env);
    kit::store(self, &f->m_spDebugSeperator, logBar);
    pp::listen(env, self, logBar, "mouseDown", Member::qxProjectExplorer_StartDebugSeperatorDrag);
    kit::set(env, P::InteractiveObject_mouseEnabled, logBar, trueAtom);
    Atom grip = dp::makeResizeGrip(env, self, f->m_oHandlers, Member::qxProjectExplorer_StartResize);
    kit::store(self, &f->m_spResize, grip);

    double w = dp::panelWidth(env, self);
    // The read-outs are placed from the right edge. In a window 640 wide the rate starts at 590
    // and ends at 630, and the memory starts at 530 and ends at 580. Redraw repeats the same 50
    // and 60 when the width changes.
    Atom rate = pp::titleText(env, self, w - 50);
    kit::store(self, &f->m_tfFrameRate, rate);
    dp::setNumber(env, rate, P::DisplayObject_width, 40);
    Atom memory = pp::titleText(env, self, dp::numberOf(env, rate, P::DisplayObject_x) - 60);
    kit::store(self, &f->m_tfMemory, memory);
    dp::setNumber(env, memory, P::DisplayObject_width, 50);
    pp::listen(env, self, memory, "click", Member::qxProjectExplorer_OnMemoryClick);
    Atom clear = pp::titleText(env, self, 5);
    kit::store(self, &f->m_tfClear, clear);
    kit::set(env, P::TextField_text, clear, kit::textAtom(env, "Clear Messages"));
    pp::listen(env, self, clear, "click", Member::qxProjectExplorer_ClearDebug);
    pp::listen(env, self, clear, "rollOver", Member::qxProjectExplorer_RollOverText);
    pp::listen(env, self, clear, "rollOut", Member::qxProjectExplorer_RollOutText);
    // Placed from the width the "Clear Messages" field has at this moment, so that field must be
    // created first.
    Atom disable = pp::titleText(env, self, dp::numberOf(env, clear, P::DisplayObject_width) + 10);
    kit::store(self, &f->m_tfDisable, disable);
    kit::set(env, P::TextField_text, disable, kit::textAtom(env, "Disable Updates"));
    pp::listen(env, self, disable, "click", Member::qxProjectExplorer_ToggleSlideUpdates);
    pp::listen(env, self, disable, "rollOver", Member::qxProjectExplorer_RollOverText);
    pp::listen(env, self, disable, "rollOut", Member::qxProjectExplorer_RollOutText);
    // Shown until CalcFrameRate writes the first measured value, on the fourth frame counted.
    kit::set(env, P::TextField_text, rate, kit::textAtom(env, "30"));

    Atom treePane = kit::construct(env, Type::qxScrollArea);
    Atom contentPane = kit::construct(env, Type::qxScrollArea);
    kit::store(self, &f->m_spScrollTree, treePane);
    kit::store(self, &f->m_spScrollContent, contentPane);
    // A provisional extent, replaced at the end of this method by the measured height of the
    // property view.
    kit::set(env, Member::qxScrollArea_ContentHeight, contentPane, kit::Ai(env, 800));
    // The order of adding is the stacking order. The background lies lowest, the bars lie over the
    // tree and property panes, and the resize grip comes last so that no pane covers it.
    for (Atom child : { background, title, contentPane, treePane, bar, kit::A(f->m_spScrollDebug), logBar, grip })
        dp::addChildTo(env, me, child);

    dp::addChildTo(env, pp::scrollContainer(env, treePane), tree);
    pp::listen(env, self, tree, "node_expanded", Member::qxProjectExplorer_UpdateTreeScrollbar);
    pp::listen(env, self, tree, "node_clicked", Member::qxProjectExplorer_HandleNodeSelected);
    dp::setNumber(env, tree, P::DisplayObject_x, 5);
    dp::setNumber(env, tree, P::DisplayObject_y, 5);
    // The 10 stands for the 5 above the tree, from its y, and 5 below it. UpdateTreeScrollbar uses
    // the same sum when nodes open.
    kit::set(env, Member::qxScrollArea_ContentHeight, treePane,
        kit::Ai(env, dp::toInt(dp::numberOf(env, tree, P::DisplayObject_height) + 10)));

    Atom properties = kit::construct(env, Type::qxObjectExplorer);
    kit::store(self, &f->m_oObjectExplorer, properties);
    dp::addChildTo(env, pp::scrollContainer(env, contentPane), properties);
    kit::set(env, Member::qxScrollArea_ContentHeight, contentPane,
        kit::Ai(env, dp::toInt(dp::numberOf(env, properties, P::DisplayObject_height))));
    // Asked for last, when the parts that Redraw reads have been stored.
    dp::queueRedraw(env, self);
}

// ---- frames and read-outs ----

void qxProjectExplorer_CountFrames(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace pp = projectexplorerparts;
    qxProjectExplorerInstanceSlots* f = pp::fields(env, self);
    int32_t frames = f->m_nFrameCount + 1;
    f->m_nFrameCount = frames;
    f->m_nFrameTime = pp::timer(env);
    // With the count starting at 0, the fourth frame is the first to pass this test. CalcFrameRate
    // then sets the count back to 0, so the read-outs change once in four frames.
    if (frames > 3)
        kit::callWithFrame(env, Member::qxProjectExplorer_CalcFrameRate, self->toAtom());
    Atom queue = kit::A(f->m_arrDebugQueue);
    // In a quiet frame the log text is not rebuilt and the pane is not measured again.
    if (kit::lengthOf(env, queue) == 0)
        return;
    pp::appendLog(env, self,
        kit::textOf(env, kit::call(env, mvmplus::builtin::Member::Array_join, queue, kit::textAtom(env, ""))));
    // The queue is replaced only after its lines are in the log, and the pane is fitted last, when
    // the text has its new height.
    kit::store(self, &f->m_arrDebugQueue, kit::newArray(env));
    pp::fitLogPane(env, self);
}

// Averages over the frames since m_nStartTime and then starts a new span. It also refreshes the
// memory figure, so both read-outs keep the same pace.
void qxProjectExplorer_CalcFrameRate(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace pp = projectexplorerparts;
    namespace P = mvmplus::api::Member;
    qxProjectExplorerInstanceSlots* f = pp::fields(env, self);
    double frames = f->m_nFrameCount;
    double now = pp::timer(env);
    // The factors 100000 and 100 together turn frames per millisecond into frames per second. Four
    // frames in 125 ms give 400000 / 125 = 3200, and 3200 / 100 = 32.
    double rate = frames * 100000 / (now - f->m_nStartTime) / 100;
    f->m_nFrameCount = 0;
    f->m_nStartTime = pp::timer(env);
    kit::set(env, P::TextField_text, kit::A(f->m_tfFrameRate), kit::textAtom(env, kit::numberText(env, rate)));
    double total = kit::toNumber(kit::getStatic(env, P::System_static_totalMemory));
    // Bytes divided twice by 1024 and cut to two decimals: 52428800 bytes are shown as 50.00Mb.
    Atom megabytes
        = kit::call(env, mvmplus::builtin::Member::Number_toFixed, kit::num(env, total / 1024 / 1024), kit::Ai(env, 2));
    kit::set(env, P::TextField_text, kit::A(f->m_tfMemory), kit::textAtom(env, kit::textOf(env, megabytes) + u"Mb"));
}

// The collection is asked for first; the two local connections under one name are a further nudge
// whose errors do not matter.
void qxProjectExplorer_OnMemoryClick(tapestry::SpriteObject*, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace P = mvmplus::api::Member;
    kit::callStatic(env, P::System_static_gc);
    // The frame lets an error raised by the runtime reach the catch below. It has to be closed on
    // both paths, by endTryFrame on success and beginCatchFrame on failure.
    mvmplus::ExceptionFrame frame(env->core());
    try {
        kit::call(env, P::LocalConnection_connect, kit::construct(env, mvmplus::api::Type::LocalConnection),
            kit::textAtom(env, "foo"));
        // A connection name can be held by only one connection at a time, so this second connect
        // is expected to raise an error, which the catch swallows. The gc call stands outside the
        // try, so an error from it would still reach the caller.
        kit::call(env, P::LocalConnection_connect, kit::construct(env, mvmplus::api::Type::LocalConnection),
            kit::textAtom(env, "foo"));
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

// Only queues the formatted line, so a burst of traces within one frame costs one rebuild of the
// log text. A message that formats to nothing, such as "Router Handled: x", is still queued but
// adds no line.
void qxProjectExplorer_debug_trace(tapestry::SpriteObject* self, String* message, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace pp = projectexplorerparts;
    kit::push(env, kit::A(pp::fields(env, self)->m_arrDebugQueue), kit::A(pp::formatted(env, message)));
}

// Changes the log field only. Lines still waiting in m_arrDebugQueue are untouched and appear at
// the next frame. The pane is fitted again because its content height does not follow the text by
// itself.
void qxProjectExplorer_ClearDebug(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace pp = projectexplorerparts;
    kit::set(env, mvmplus::api::Member::TextField_htmlText, kit::A(pp::fields(env, self)->m_tfDebug),
        kit::textAtom(env, ""));
    pp::fitLogPane(env, self);
}

// Serves both "Clear Messages" and "Disable Updates": the event's target tells which of the two
// fields to colour. RollOutText undoes it in the same way.
void qxProjectExplorer_RollOverText(tapestry::SpriteObject*, tapestry::MouseEventObject* event, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace P = mvmplus::api::Member;
    kit::set(env, P::TextField_textColor, kit::get(env, P::Event_target, kit::A(event)), kit::num(env, 0x000000));
}

void qxProjectExplorer_RollOutText(tapestry::SpriteObject*, tapestry::MouseEventObject* event, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace P = mvmplus::api::Member;
    kit::set(env, P::TextField_textColor, kit::get(env, P::Event_target, kit::A(event)), kit::num(env, 0xFFFFFF));
}

// ---- following the course ----

void qxProjectExplorer_ToggleSlideUpdates(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    qxProjectExplorerInstanceSlots* f = projectexplorerparts::fields(env, self);
    bool off = !f->m_bDisableSlideEvents;
    f->m_bDisableSlideEvents = off;
    kit::set(env, mvmplus::api::Member::TextField_text, kit::A(f->m_tfDisable),
        kit::textAtom(env, off ? "Enable Updates" : "Disable Updates"));
}

void qxProjectExplorer_SlideChanged(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    qxProjectExplorerInstanceSlots* f = projectexplorerparts::fields(env, self);
    if (f->m_bDisableSlideEvents)
        return;
    // The slide is looked up in the tree by its absolute id, not by the object itself.
    Atom slide = kit::get(env, Member::wgPlayerEvent_Slide, kit::A(event));
    Atom id = kit::get(env, Member::wgISlide_AbsoluteId, slide);
    kit::call(env, Member::qxObjectTree_SetSelectedSlide, kit::A(f->m_spObjectTree), id);
    // Both node fields are read after SetSelectedSlide, not before. They are changed by
    // HandleNodeSelected, so if the selection reports a click on the new node, this sees the
    // shifted values: going from slide A to slide B, A is then the last node to collapse and B the
    // current one to update. Either may still be unset early on.
    Atom last = kit::A(f->m_oLastSlideNode);
    if (!kit::isNothing(last))
        kit::call(env, Member::qxObjectTree_Collapse, last);
    Atom current = kit::A(f->m_oCurSlideNode);
    if (!kit::isNothing(current))
        kit::call(env, Member::qxObjectTree_UpdateNode, current);
}

// Reacts to node_clicked from the tree: moves the highlight, remembers slide nodes for
// SlideChanged, and shows the node's object in the property pane.
void qxProjectExplorer_HandleNodeSelected(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    qxProjectExplorerInstanceSlots* f = projectexplorerparts::fields(env, self);
    Atom node = kit::get(env, Member::wgEventNavTree_TreeNode, kit::A(event));
    if (!kit::isInstanceOf(env, node, ClassNumber::qxObjectTree))
        node = nullObjectAtom;
    Atom selected = kit::A(f->m_oCurrentSelected);
    Atom object = kit::get(env, Member::qxObjectTree_ObjectPtr, node);
    // Clicking the node already selected leaves the highlight alone but still refreshes the
    // properties below. The old node is cleared before the new one is marked, and on the first
    // selection there is no old one to clear.
    if (node != selected) {
        if (!kit::isNothing(selected))
            kit::set(env, Member::qxObjectTree_Selected, selected, falseAtom);
        kit::set(env, Member::qxObjectTree_Selected, node, trueAtom);
        kit::store(self, &f->m_oCurrentSelected, node);
    }
    // Only nodes that stand for a slide move the pair along. Choosing an object inside a slide
    // leaves both as they are, so the slide to collapse later is still known. The last node must
    // be saved before the current one is overwritten.
    if (kit::isInstanceOf(env, object, ClassNumber::qxSlide)) {
        kit::store(self, &f->m_oLastSlideNode, kit::A(f->m_oCurSlideNode));
        kit::store(self, &f->m_oCurSlideNode, node);
    }
    Atom properties = kit::A(f->m_oObjectExplorer);
    kit::call(env, Member::qxObjectExplorer_ShowObjectProperties, properties, object);
    Atom pane = kit::A(f->m_spScrollContent);
    // The property view's height depends on the object shown, so it is measured after
    // ShowObjectProperties. The pane is redrawn at once so that its scroll range matches the new
    // content.
    kit::set(env, Member::qxScrollArea_ContentHeight, pane,
        kit::Ai(env, dp::toInt(dp::numberOf(env, properties, mvmplus::api::Member::DisplayObject_height))));
    dp::redrawNow(env, pane);
}

// Opening a node changes the tree's height, but the pane keeps the extent it was last given, so it
// has to be told.
void qxProjectExplorer_UpdateTreeScrollbar(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    qxProjectExplorerInstanceSlots* f = projectexplorerparts::fields(env, self);
    kit::set(env, Member::qxScrollArea_ContentHeight, kit::A(f->m_spScrollTree),
        kit::Ai(env,
            dp::toInt(dp::numberOf(env, kit::A(f->m_spObjectTree), mvmplus::api::Member::DisplayObject_height) + 10)));
}

// ---- pointer handling ----

void qxProjectExplorer_StartWindowDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace pp = projectexplorerparts;
    tapestry::debugpanels::startWindowDrag(env, self, pp::handlers(env, self), Member::qxProjectExplorer_EndWindowDrag);
}

void qxProjectExplorer_EndWindowDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace pp = projectexplorerparts;
    tapestry::debugpanels::endWindowDrag(env, self, pp::handlers(env, self), Member::qxProjectExplorer_EndWindowDrag);
}

// Follows the pointer on the stage, not on the bar, because a quick movement leaves a bar 5 pixels
// wide behind.
void qxProjectExplorer_StartSeperatorDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    projectexplorerparts::stageTrack(
        env, self, Member::qxProjectExplorer_EndSeperatorDrag, Member::qxProjectExplorer_DragSeperator, true);
}

void qxProjectExplorer_EndSeperatorDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    projectexplorerparts::stageTrack(
        env, self, Member::qxProjectExplorer_EndSeperatorDrag, Member::qxProjectExplorer_DragSeperator, false);
}

// Moves the vertical bar to the pointer and fits its neighbours directly, without a full Redraw.
// The formulas for the tree, the right-hand panes and the horizontal bar must match those in
// Redraw, or the layout would jump at the next one.
void qxProjectExplorer_DragSeperator(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace pp = projectexplorerparts;
    namespace P = mvmplus::api::Member;
    qxProjectExplorerInstanceSlots* f = pp::fields(env, self);
    double w = dp::panelWidth(env, self);
    int32_t x = dp::toInt(dp::numberOf(env, self->toAtom(), P::DisplayObject_mouseX));
    // In a window 640 wide, x stays between 40 and 600. The upper limit is applied last, so it
    // wins when the window is too narrow for both.
    x = std::max(x, pp::kMinWindow);
    x = std::min(x, static_cast<int32_t>(w) - pp::kMinWindow);
    // Remembered so that the next Redraw puts the bar back in the same place.
    f->m_nSeperatorX = x;
    Atom bar = kit::A(f->m_spSeperator);
    dp::setNumber(env, bar, P::DisplayObject_x, x);
    // The left edge of the right-hand side. With the bar at 250 and 5 wide, s is 255 and the panes
    // there are 385 wide in a 640 window; the tree pane runs from 1 to 249.
    double s = dp::numberOf(env, bar, P::DisplayObject_x) + dp::numberOf(env, bar, P::DisplayObject_width);
    Atom tree = kit::A(f->m_spScrollTree);
    dp::setNumber(env, tree, P::DisplayObject_width, dp::numberOf(env, bar, P::DisplayObject_x) - 2);
    dp::setNumber(env, tree, P::DisplayObject_x, 1);
    Atom content = kit::A(f->m_spScrollContent);
    dp::setNumber(env, content, P::DisplayObject_x, s);
    dp::setNumber(env, content, P::DisplayObject_width, w - s);
    Atom logBar = kit::A(f->m_spDebugSeperator);
    // The horizontal bar is drawn again because its length changes with the split; the vertical
    // bar keeps its size and only moves.
    pp::drawBar(env, logBar, w - s, 5, 90);
    dp::setNumber(env, logBar, P::DisplayObject_x, s);
    Atom logPane = kit::A(f->m_spScrollDebug);
    dp::setNumber(env, logPane, P::DisplayObject_x, s);
    dp::setNumber(env, logPane, P::DisplayObject_width, w - s);
}

void qxProjectExplorer_StartDebugSeperatorDrag(
    tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    projectexplorerparts::stageTrack(
        env, self, Member::qxProjectExplorer_EndDebugSeperatorDrag, Member::qxProjectExplorer_DragDebugSeperator, true);
}

void qxProjectExplorer_EndDebugSeperatorDrag(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    projectexplorerparts::stageTrack(env, self, Member::qxProjectExplorer_EndDebugSeperatorDrag,
        Member::qxProjectExplorer_DragDebugSeperator, false);
}

// The same for the horizontal bar: the property pane above it and the log pane below share the
// height. The widths do not change, so nothing is drawn again.
void qxProjectExplorer_DragDebugSeperator(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace pp = projectexplorerparts;
    namespace P = mvmplus::api::Member;
    qxProjectExplorerInstanceSlots* f = pp::fields(env, self);
    double h = dp::panelHeight(env, self);
    int32_t y = dp::toInt(dp::numberOf(env, self->toAtom(), P::DisplayObject_mouseY));
    // The lower limit includes the title strip, so the property pane keeps at least 40 pixels
    // below it. In a window 420 high, y can go down to 380, which leaves 40 for the bar and the
    // log.
    y = std::max(y, pp::kMinWindow + pp::kTitleHeight);
    y = std::min(y, static_cast<int32_t>(h) - pp::kMinWindow);
    f->m_nDebugSeperatorY = y;
    Atom logBar = kit::A(f->m_spDebugSeperator);
    dp::setNumber(env, logBar, P::DisplayObject_y, y);
    double barHeight = dp::numberOf(env, logBar, P::DisplayObject_height);
    Atom logPane = kit::A(f->m_spScrollDebug);
    // With y at 200, a bar 5 high and a window 420 high, the log pane starts at 205 and is 215
    // high, ending at the window's bottom edge.
    dp::setNumber(env, logPane, P::DisplayObject_y, y + barHeight);
    dp::setNumber(env, logPane, P::DisplayObject_height, h - (y + barHeight));
    dp::setNumber(env, kit::A(f->m_spScrollContent), P::DisplayObject_height, y - pp::kTitleHeight);
}

void qxProjectExplorer_StartResize(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    projectexplorerparts::stageTrack(
        env, self, Member::qxProjectExplorer_EndResize, Member::qxProjectExplorer_ResizeWindow, true);
}

void qxProjectExplorer_EndResize(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    projectexplorerparts::stageTrack(
        env, self, Member::qxProjectExplorer_EndResize, Member::qxProjectExplorer_ResizeWindow, false);
}

// Places no panes itself. Positions for a new size are worked out in Redraw from the stored bar
// positions.
void qxProjectExplorer_ResizeWindow(tapestry::SpriteObject* self, tapestry::MouseEventObject*, MethodEnv* env)
{
    tapestry::debugpanels::resizeToPointer(env, self);
}

// ---- layout ----

void qxProjectExplorer_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace pp = projectexplorerparts;
    namespace P = mvmplus::api::Member;
    kit::callSuper(env, Member::qxSprite_Redraw, self);
    qxProjectExplorerInstanceSlots* f = pp::fields(env, self);
    double w = dp::panelWidth(env, self), h = dp::panelHeight(env, self);
    // The limited positions stay local and the stored ones are not changed. A bar at 250 is shown
    // at 160 in a window 200 wide and returns to 250 when the window is widened again.
    double r = std::min<double>(f->m_nSeperatorX, w - pp::kMinWindow);
    // Despite its name, x is a vertical position: the top of the horizontal bar.
    double x = std::min<double>(f->m_nDebugSeperatorY, h - pp::kMinWindow);

    Atom rate = kit::A(f->m_tfFrameRate);
    dp::setNumber(env, rate, P::DisplayObject_x, w - 50);
    dp::setNumber(env, kit::A(f->m_tfMemory), P::DisplayObject_x, dp::numberOf(env, rate, P::DisplayObject_x) - 60);

    dp::drawWindowFrame(env, kit::A(f->m_spTitle), kit::A(f->m_spBg), w, h);

    Atom bar = kit::A(f->m_spSeperator);
    pp::drawBar(env, bar, 5, h - 21, 0);
    dp::setNumber(env, bar, P::DisplayObject_x, r);
    // Read after drawBar, since the sprite's width comes from what has been drawn on it. The log
    // bar's height below is read after its drawing for the same reason.
    double barWidth = dp::numberOf(env, bar, P::DisplayObject_width);
    double right = r + barWidth;
    Atom logBar = kit::A(f->m_spDebugSeperator);
    pp::drawBar(env, logBar, w - right, 5, 90);
    dp::setNumber(env, logBar, P::DisplayObject_x, right);
    dp::setNumber(env, logBar, P::DisplayObject_y, x);

    dp::placeResizeGrip(env, kit::A(f->m_spResize), w, h);

    Atom tree = kit::A(f->m_spScrollTree);
    dp::setNumber(env, tree, P::DisplayObject_width, r - 2);
    dp::setNumber(env, tree, P::DisplayObject_height, h - pp::kTitleHeight);
    dp::setNumber(env, tree, P::DisplayObject_y, pp::kTitleHeight);
    dp::setNumber(env, tree, P::DisplayObject_x, 1);

    Atom content = kit::A(f->m_spScrollContent);
    dp::setNumber(env, content, P::DisplayObject_y, pp::kTitleHeight);
    dp::setNumber(env, content, P::DisplayObject_height, x - pp::kTitleHeight);
    dp::setNumber(env, content, P::DisplayObject_x, right);
    dp::setNumber(env, content, P::DisplayObject_width, w - right);

    Atom logPane = kit::A(f->m_spScrollDebug);
    double logY = x + dp::numberOf(env, logBar, P::DisplayObject_height);
    dp::setNumber(env, logPane, P::DisplayObject_x, right);
    dp::setNumber(env, logPane, P::DisplayObject_y, logY);
    dp::setNumber(env, logPane, P::DisplayObject_width, w - right);
    dp::setNumber(env, logPane, P::DisplayObject_height, h - logY);

    // The new width wraps the log's text afresh and so changes its height, which is why the pane
    // is fitted only after this.
    dp::setNumber(env, kit::A(f->m_tfDebug), P::DisplayObject_width,
        dp::numberOf(env, logPane, P::DisplayObject_width) - pp::kPaneBarWidth);
    pp::fitLogPane(env, self);
}

// ---- the course's debug set-up ----

tapestry::SpriteObject* qxProjectExplorer_static_OpenForCourse(
    ClassClosure*, tapestry::EventDispatcherObject* handler, Atom frame, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace pp = projectexplorerparts;
    namespace P = mvmplus::api::Member;
    Atom explorer = kit::construct(env, Type::qxProjectExplorer);
    BaseObject* self = kit::objectOf<BaseObject>(explorer);
    // The size has to come before the ActionHandler assignment, because that setter places the
    // title texts from the panel's width.
    dp::setPanelSize(env, explorer, 640, 420);
    dp::setNumber(env, explorer, P::DisplayObject_x, 10);
    dp::setNumber(env, explorer, P::DisplayObject_y, 10);
    kit::set(env, Member::qxProjectExplorer_ActionHandler, explorer, kit::A(handler));
    ClassClosure* utils = kit::classOf(env, Type::qxUtils);
    // Publishes the window in a static slot of qxUtils, after the setter has finished building it.
    kit::store(utils, &kit::statics<qxUtilsClassSlots>(env)->ProjectExplorer, explorer);
    // A missing frame only means that the tree does not follow the slides; the window still opens
    // and nodes can be chosen by hand.
    if (atomIsObject(frame) && !kit::isNothing(frame))
        pp::listen(env, self, frame, "qx_slide_transition_in", Member::qxProjectExplorer_SlideChanged);
    Atom player = handler ? kit::get(env, Member::qxActionHandler_Player, kit::A(handler)) : undefinedAtom;
    // Without a handler the player is undefined and fails this test, as does a player that cannot
    // hold children. In both cases the window is left off the display list.
    if (kit::isA(env, player, mvmplus::api::Type::DisplayObjectContainer))
        dp::addChildTo(env, player, explorer);
    return kit::objectOf<tapestry::SpriteObject>(explorer);
}

} // namespace mvmplus::courseplayer::compiled
