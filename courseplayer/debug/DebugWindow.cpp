// qxDebugWindow: the floating debug window. Its log is one HTML text that each message extends by a
// paragraph; the scroll bar beside it follows the log's end, and the log follows the bar. The title
// bar moves the window, the grip resizes it (never below 70 x 70), the tool row runs the runtime's
// collection, asks for the course library and switches the redraw-region outlines; the bottom
// strip's button hands the whole log to the mail client. qxDebugEvent carries one message.

#include "courseplayer/debug/DebugPanelSupport.h"
#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/api/ApiLibrary/Event.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/InteractiveObject.h"
#include "generated/api/ApiLibrary/Ids/SharedObject.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/System.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/api/ApiLibrary/Ids/TextFormat.h"
#include "generated/api/ApiLibrary/Ids/URLRequest.h"
#include "generated/builtin/BuiltinLibrary/Ids/Array.h"
#include "generated/builtin/BuiltinLibrary/Ids/Number.h"
#include "generated/builtin/BuiltinLibrary/Ids/String.h"
#include "generated/courseplayer/debug/Ids/qxDebugEvent.h"
#include "generated/courseplayer/debug/Ids/qxDebugWindow.h"
#include "generated/courseplayer/debug/Scripts.h"
#include "generated/courseplayer/debug/Slots/qxDebugEvent.h"
#include "generated/courseplayer/debug/Slots/qxDebugWindow.h"
#include "generated/courseplayer/debug/qxDebugEvent.h"
#include "generated/courseplayer/debug/qxDebugWindow.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/frame/Ids/iosFrameButton.h"
#include "generated/courseplayer/objects/Ids/qxScrollbar.h"
#include "generated/courseplayer/objects/Ids/qxScrollbarEvent.h"
#include "generated/courseplayer/objects/Slots/qxScrollbarEvent.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace debugwindowparts {

namespace kit = tapestry::kit;
namespace dp = tapestry::debugpanels;
namespace P = mvmplus::api::Member;
namespace PT = mvmplus::api::Type;
namespace B = mvmplus::builtin::Member;
using tapestry::SpriteObject;

// The vertical layout hangs on these. In a window 300 high the title bar fills 1 to 61, the log
// starts at 61 and is 300 - 112 = 188 high, and the strip starts at 250, one pixel below the log's
// end at 249. Changing one height moves the log with it.
constexpr int32_t kTitlebarHeight = 60;
constexpr int32_t kUrlHeight = 50;
constexpr int32_t kLogTop = kTitlebarHeight + 1;
// The title bar and the bottom strip, with a pixel of edge above and below the log.
constexpr int32_t kChromeHeight = kTitlebarHeight + kUrlHeight + 2;
// Lower limit for width and height alike, applied in Redraw and not where the size is set.
constexpr int32_t kMinimumSide = 70;
constexpr double kTitleBlue = 0x245DDB;
// Opening and closing markup belong together: debug_trace puts each message between them, and the
// closing text ends exactly the two tags opened here.
constexpr const char16_t* kParagraphOpen = u"<p align='left'><font face='_sans' size='13' color='#2b2b2b'>";
constexpr const char16_t* kParagraphClose = u"</font></p>";
// The labels contain the prefix word themselves, so debug_trace cuts the plain prefix off before
// putting a label in front.
constexpr const char16_t* kErrorLabel = u"<font face='_sans' size='13' color='#cc0000'><b>ERROR:</b></font>";
constexpr const char16_t* kWarningLabel = u"<font face='_sans' size='13' color='#ff9900'><b>WARNING:</b></font>";

qxDebugWindowInstanceSlots* windowSlots(BaseObject* self, MethodEnv* env)
{
    // Typed view of the window's instance slots; m_oHandlers among them must be filled before
    // anything here binds a handler.
    return kit::slots<qxDebugWindowInstanceSlots>(env, self);
}

Atom newSprite(MethodEnv* env) { return kit::construct(env, PT::Sprite); }
Atom newTextField(MethodEnv* env) { return kit::construct(env, PT::TextField); }
Atom newEvent(MethodEnv* env, const char* type) { return kit::construct(env, PT::Event, kit::textAtom(env, type)); }

// The window's handler (public or its own private one), bound once.
template <class Handler> Atom handler(MethodEnv* env, BaseObject* self, const Handler& method)
{
    // The cache makes repeated requests for one method yield the same listener. Removal depends on
    // that, because removeEventListener finds a listener by identity: a freshly bound one would
    // match nothing and the old one would stay.
    return kit::boundMethod(env, self, windowSlots(self, env)->m_oHandlers, method);
}

template <class Handler>
void listen(MethodEnv* env, BaseObject* self, Atom target, const char* type, const Handler& method)
{
    // Added directly on the target, not through the sprite's listener registry, so whoever adds
    // one here must pair it with unlisten.
    kit::call(env, P::EventDispatcher_addEventListener, target, kit::textAtom(env, type), handler(env, self, method));
}

template <class Handler>
void unlisten(MethodEnv* env, BaseObject* self, Atom target, const char* type, const Handler& method)
{
    // Nothing is done for a null target. That lets the end handlers pass the stage without
    // checking whether the window is still on one.
    if (!kit::isNothing(target))
        kit::call(
            env, P::EventDispatcher_removeEventListener, target, kit::textAtom(env, type), handler(env, self, method));
}

// Null while the window is not on a stage.
Atom stageOf(MethodEnv* env, BaseObject* self) { return kit::get(env, P::DisplayObject_stage, self->toAtom()); }

double memoryInMegabytes(MethodEnv* env)
{
    // The runtime reports bytes; 52,428,800 become 50.
    return kit::toNumber(kit::getStatic(env, P::System_static_privateMemory)) / 1024 / 1024;
}

std::u16string twoDecimals(MethodEnv* env, double value)
{
    // Goes through the script's own Number.toFixed, so 3.14159 is shown as "3.14" and a shrinkage
    // as, say, "-0.50".
    return kit::textOf(env, kit::call(env, B::Number_toFixed, kit::num(env, value), kit::Ai(env, 2)));
}

// The title bar's white bold 12-point texts, sized to fit and not selectable.
void titleBarStyle(MethodEnv* env, Atom field)
{
    kit::set(env, P::TextField_autoSize, field, kit::textAtom(env, "left"));
    kit::set(env, P::TextField_textColor, field, kit::Ai(env, 0xFFFFFF));
    Atom format = kit::construct(env, PT::TextFormat);
    kit::set(env, P::TextFormat_bold, format, trueAtom);
    kit::set(env, P::TextFormat_size, format, kit::Ai(env, 12));
    kit::set(env, P::TextFormat_font, format, kit::textAtom(env, "_sans"));
    // setTextFormat styles characters already in the field, which is why the callers put their
    // text in before they call this.
    kit::call(env, P::TextField_setTextFormat, field, format);
    kit::set(env, P::TextField_selectable, field, falseAtom);
}

Atom titleBarText(MethodEnv* env, const char* text)
{
    Atom field = newTextField(env);
    // A null text leaves the field empty; the memory figures start like that and are filled by
    // UpdateMemory.
    if (text)
        kit::set(env, P::TextField_text, field, kit::textAtom(env, text));
    titleBarStyle(env, field);
    return field;
}

Atom oneColourFill(MethodEnv* env, double colour) { return kit::construct(env, Type::qxFill, kit::num(env, colour)); }

void drawRoundFillRect(MethodEnv* env, Atom g, double x, double y, double w, double h, double colour)
{
    // The radius is 0, so the corners are square.
    kit::callStatic(env, Member::qxArt_static_DrawRoundFillRect, g, kit::num(env, x), kit::num(env, y),
        kit::num(env, w), kit::num(env, h), kit::Ai(env, 0), oneColourFill(env, colour));
}

void drawRoundBorderFill(MethodEnv* env, Atom g, double w, double h, double colour)
{
    kit::callStatic(env, Member::qxArt_static_DrawRoundBorderFill, g, kit::Ai(env, 0), kit::Ai(env, 0),
        kit::num(env, w), kit::num(env, h), kit::Ai(env, 0), kit::Ai(env, 1), oneColourFill(env, colour));
}

Atom graphicsOf(MethodEnv* env, Atom sprite) { return kit::get(env, P::Sprite_graphics, sprite); }

void beginFill(MethodEnv* env, Atom g, double colour, double alpha)
{
    kit::call(env, P::Graphics_beginFill, g, kit::num(env, colour), kit::num(env, alpha));
}

void moveTo(MethodEnv* env, Atom g, double x, double y, bool line)
{
    // One helper for both pen moves: `line` true draws to the point, false only moves there.
    kit::call(env, line ? P::Graphics_lineTo : P::Graphics_moveTo, g, kit::num(env, x), kit::num(env, y));
}

void lineStyle(MethodEnv* env, Atom g, double thickness, double colour)
{
    kit::call(env, P::Graphics_lineStyle, g, kit::num(env, thickness), kit::num(env, colour), kit::num(env, 1));
}

// The red clearing icon: a white-edged disc with a white cross, inside a larger invisible disc that
// takes the touches.
void drawIcon(MethodEnv* env, Atom icon)
{
    Atom g = graphicsOf(env, icon);
    // The disc of radius 7 around (7, 7) fills the square from 0 to 14; the cross runs between 5
    // and 9 inside it.
    lineStyle(env, g, 1, 0xFFFFFF);
    beginFill(env, g, 0xFF0000, 1);
    kit::call(env, P::Graphics_drawCircle, g, kit::num(env, 7), kit::num(env, 7), kit::num(env, 7));
    kit::call(env, P::Graphics_endFill, g);
    lineStyle(env, g, 2, 0xFFFFFF);
    moveTo(env, g, 5, 5, false);
    moveTo(env, g, 9, 9, true);
    moveTo(env, g, 5, 9, false);
    moveTo(env, g, 9, 5, true);
    // Without arguments this switches the line off; otherwise the large disc below would get a
    // visible white outline.
    kit::call(env, P::Graphics_lineStyle, g);
    // Alpha 0 draws nothing to see but still counts as the sprite's area for the pointer. Radius
    // 20 stretches that area from -13 to 27 in both directions, which makes the small icon easy to
    // hit.
    beginFill(env, g, 0xFF0000, 0);
    kit::call(env, P::Graphics_drawCircle, g, kit::num(env, 7), kit::num(env, 7), kit::num(env, 20));
    kit::call(env, P::Graphics_endFill, g);
}

// The green "Email" button of the bottom strip; its label lets the touches through to it.
Atom makeMailButton(MethodEnv* env)
{
    Atom button = newSprite(env);
    Atom label = newTextField(env);
    Atom format = kit::construct(env, PT::TextFormat);
    kit::set(env, P::TextFormat_font, format, kit::textAtom(env, "_sans"));
    kit::set(env, P::TextFormat_size, format, kit::Ai(env, 18));
    kit::set(env, P::TextField_defaultTextFormat, label, format);
    kit::set(env, P::TextField_text, label, kit::textAtom(env, "Email"));
    // The label is as wide as the button before "center" sizing is switched on, so it shrinks
    // around the middle of those 80 pixels.
    dp::setNumber(env, label, P::DisplayObject_width, 80);
    dp::setNumber(env, label, P::DisplayObject_y, 5);
    kit::set(env, P::TextField_autoSize, label, kit::textAtom(env, "center"));
    kit::set(env, P::TextField_textColor, label, kit::Ai(env, 0xFFFFFF));
    // With the label deaf to the pointer and the button's children shut off, a click arrives with
    // the button itself as its target.
    kit::set(env, P::InteractiveObject_mouseEnabled, label, falseAtom);
    kit::set(env, P::DisplayObjectContainer_mouseChildren, button, falseAtom);
    dp::addChildTo(env, button, label);
    Atom g = graphicsOf(env, button);
    beginFill(env, g, 0x009900, 1);
    // 80 x 40 fits the strip: 5 pixels above, 40 of button and 5 below make its height of 50.
    // Redraw reads the width back to share the row with the address field.
    kit::call(env, P::Graphics_drawRoundRect, g, kit::num(env, 0), kit::num(env, 0), kit::num(env, 80),
        kit::num(env, 40), kit::num(env, 8));
    kit::call(env, P::Graphics_endFill, g);
    return button;
}

// The course address kept in the shared object "debug" ("lasturl", a name of the stored data), or
// null. A store that cannot be opened keeps nothing: the window is still made (it is how a fatal
// error is shown).
String* storedCourseAddress(MethodEnv* env)
{
    String* address = nullptr;
    // The frame has to be closed on both ways out: endTryFrame as the last step of the try block,
    // beginCatchFrame as the first step of the handler.
    ExceptionFrame guard(env->core());
    try {
        Atom store = kit::callStatic(env, P::SharedObject_static_getLocal, kit::textAtom(env, "debug"));
        Atom stored = kit::dynamicProperty(env, kit::get(env, P::SharedObject_data, store), "lasturl");
        // A first run finds no "lasturl"; the result then stays null, the same as when the store
        // fails to open.
        if (!kit::isNothing(stored))
            address = kit::newText(env, kit::textOf(env, stored));
        guard.endTryFrame();
    } catch (Exception*) {
        guard.beginCatchFrame();
    }
    return address;
}

void storeCourseAddress(MethodEnv* env, Atom address)
{
    ExceptionFrame guard(env->core());
    try {
        Atom store = kit::callStatic(env, P::SharedObject_static_getLocal, kit::textAtom(env, "debug"));
        kit::setDynamicProperty(env, kit::get(env, P::SharedObject_data, store), "lasturl", address);
        // Writes the store out now instead of leaving it to the runtime's own moment.
        kit::call(env, P::SharedObject_flush, store);
        guard.endTryFrame();
    } catch (Exception* thrown) {
        guard.beginCatchFrame();
        // A failure is only traced. The caller goes on, so OnGo still announces the address.
        tapestry::triggers::trace(
            env, u"WARNING: The debug course address is not stored: " + kit::textOf(env, thrown->atom()));
    }
}

void setLogGeometry(MethodEnv* env, BaseObject* self, int32_t w, int32_t h, double barWidth, double margin)
{
    Atom log = kit::A(windowSlots(self, env)->m_tfContent);
    // `margin` is the room left besides the bar's width. With a bar 16 wide in a window of 400,
    // the constructor's margin of 6 gives 378 and Redraw's margin of 2 gives 382. The height
    // leaves out title bar, strip and edges.
    dp::setNumber(env, log, P::DisplayObject_width, w - (barWidth + margin));
    dp::setNumber(env, log, P::DisplayObject_height, h - kChromeHeight);
}

double logTextHeight(MethodEnv* env, BaseObject* self)
{
    // Height of all the text, including what is scrolled out of view.
    return dp::numberOf(env, kit::A(windowSlots(self, env)->m_tfContent), P::TextField_textHeight);
}

void setContentHeightToLog(MethodEnv* env, BaseObject* self)
{
    // The bar knows the log only through this number, so it has to be refreshed whenever the text
    // changes; debug_trace and ClearText both do so. The fraction is dropped.
    kit::set(env, Member::qxScrollbar_ContentHeight, kit::A(windowSlots(self, env)->m_spScrollbar),
        kit::Ai(env, doubleToInt32(logTextHeight(env, self))));
}

using TextFieldPart = tapestry::TextFieldObject* qxDebugWindowInstanceSlots::*;

void layOutToolRow(MethodEnv* env, BaseObject* self)
{
    qxDebugWindowInstanceSlots* f = windowSlots(self, env);
    double x = 10;
    // The order of this list is the order on screen, left to right, and need not match the order
    // in which the constructor makes the tools.
    for (TextFieldPart part : { &qxDebugWindowInstanceSlots::m_tfRunGC, &qxDebugWindowInstanceSlots::m_tfShowExplorer,
             &qxDebugWindowInstanceSlots::m_tfHideRegions, &qxDebugWindowInstanceSlots::m_tfShowRegions }) {
        Atom tool = kit::A(f->*part);
        dp::setNumber(env, tool, P::DisplayObject_x, x);
        dp::setNumber(env, tool, P::DisplayObject_y, 40);
        // Each tool starts 10 pixels after the end of the one before. Widths of 45 and 80 put the
        // first three at 10, 65 and 155. The widths are read from the fields because they size
        // themselves to their text.
        x += dp::numberOf(env, tool, P::DisplayObject_width) + 10;
    }
}

// The two memory figures, right-aligned in the title row: the growth since the window was made,
// then the total to its left.
void placeMemoryFigures(MethodEnv* env, BaseObject* self, int32_t w)
{
    Atom memory = kit::A(windowSlots(self, env)->m_tfMemory);
    Atom total = kit::A(windowSlots(self, env)->m_tfMemoryTotal);
    // Worked from the right edge: with w 400, a growth figure 30 wide goes to 360 and a total 40
    // wide to 310. Both widths change with the digits, so UpdateMemory runs this again after each
    // new text.
    double x = w - (dp::numberOf(env, memory, P::DisplayObject_width) + 10);
    dp::setNumber(env, memory, P::DisplayObject_x, x);
    dp::setNumber(env, total, P::DisplayObject_x, x - (dp::numberOf(env, total, P::DisplayObject_width) + 10));
}

} // namespace debugwindowparts

} // namespace

void script_qxDebugWindow_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env, { ClassNumber::qxDebugEvent, ClassNumber::qxDebugWindow });
}

// ---- qxDebugEvent ----

void qxDebugEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    kit::store(
        self, &kit::classSlots<qxDebugEventClassSlots>(self)->EVENT_DEBUG_TRACE, kit::newText(env, "qx_evt_scrolling"));
}

void qxDebugEvent_constructor(tapestry::EventObject* self, String* type, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    // The event neither bubbles nor can be cancelled, so a listener has to sit on the object that
    // dispatches it.
    mvmplus::api::compiled::Event_constructor(self, type, false, false, env);
    // Starts as empty text, not null, because debug_trace refuses null. The sender fills it in
    // before dispatching; left empty, it adds no paragraph to the log.
    kit::store(self, &kit::slots<qxDebugEventInstanceSlots>(env, self)->Message, kit::newText(env, ""));
}

// ---- qxDebugWindow ----

void qxDebugWindow_classInit(ClassClosure* self, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    // Class-level values, shared by all debug windows. DebugURL is replaced by the stored address
    // whenever a window is made; LogRecipient is what the address field shows at first.
    qxDebugWindowClassSlots* statics = kit::classSlots<qxDebugWindowClassSlots>(self);
    kit::store(self, &statics->Path, kit::newText(env, ""));
    kit::store(self, &statics->DebugURL, kit::newText(env, ""));
    kit::store(self, &statics->LogRecipient, kit::newText(env, "debug-log@example.com"));
}

void qxDebugWindow_constructor(tapestry::SpriteObject* self, String* title, bool resizable, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace P = mvmplus::api::Member;
    using S = qxDebugWindowInstanceSlots;
    Atom window = self->toAtom();
    S* f = dw::windowSlots(self, env);
    f->TITLEBAR_HEIGHT = dw::kTitlebarHeight;
    f->URL_HEIGHT = dw::kUrlHeight;
    // The handler cache is in place before the base constructor runs, and before the first listen
    // below, which binds through it.
    kit::store(self, &f->m_oHandlers, kit::newPlainObject(env));
    kit::constructBase(env, self, {});

    // The baseline for the growth figure. It is taken before the window's parts are made, so their
    // memory counts as growth.
    f->m_nInitMemory = dw::memoryInMegabytes(env);
    // The starting size. The call to setLogGeometry below repeats 400 and 300 and has to be kept
    // in step with it.
    dp::setNumber(env, window, P::DisplayObject_width, 400);
    dp::setNumber(env, window, P::DisplayObject_height, 300);
    f->m_bResize = resizable;

    // The grip sprite is made even for a window that cannot be resized; only adding it to the
    // window and listening to it depend on `resizable`.
    for (tapestry::SpriteObject* S::*part : { &S::m_spTitlebar, &S::m_spWindow, &S::m_spResize })
        kit::store(self, &(f->*part), dw::newSprite(env));
    Atom bar = kit::construct(env, Type::qxScrollbar);
    kit::store(self, &f->m_spScrollbar, bar);
    Atom log = dw::newTextField(env);
    kit::store(self, &f->m_tfContent, log);

    double barWidth = dp::numberOf(env, bar, P::DisplayObject_width);
    // A first placing, so that the log has a size to wrap and measure its text with before the
    // first redraw.
    dw::setLogGeometry(env, self, 400, 300, barWidth, 6);
    dp::setNumber(env, log, P::DisplayObject_x, 5);
    dp::setNumber(env, log, P::DisplayObject_y, dw::kLogTop);
    // Wrapping and several lines let long messages run on below each other; the wheel scrolls the
    // log, and its "scroll" event then moves the bar.
    for (const auto& flag : { P::TextField_mouseWheelEnabled, P::TextField_wordWrap, P::TextField_multiline })
        kit::set(env, flag, log, trueAtom);
    // Starts from the field's own format and changes only the size. Paragraphs written by
    // debug_trace name their own font and size 13, so this default counts for text without markup.
    Atom format = kit::call(env, P::TextField_getTextFormat, log);
    kit::set(env, P::TextFormat_size, format, kit::Ai(env, 14));
    kit::set(env, P::TextField_defaultTextFormat, log, format);

    Atom icon = dw::newSprite(env);
    kit::store(self, &f->m_shIcon, icon);
    dw::drawIcon(env, icon);
    // Clicking the icon empties the log.
    dw::listen(env, self, icon, "click", Member::qxDebugWindow_ClearText);

    kit::store(self, &f->m_tfMemory, dw::titleBarText(env, nullptr));
    kit::store(self, &f->m_tfMemoryTotal, dw::titleBarText(env, nullptr));
    // Built by hand instead of with titleBarText, because the title is a script string; the order
    // is the same, text first and then style.
    Atom titleField = dw::newTextField(env);
    kit::set(env, P::TextField_text, titleField, kit::A(title));
    dw::titleBarStyle(env, titleField);
    kit::store(self, &f->m_tfTitle, titleField);
    // Ties each tool's slot, label and click handler together. The handler column takes its type
    // from RunGC's reference, so a new row needs a handler reference of that same type as well as
    // a slot, and an entry in layOutToolRow to be placed.
    const struct {
        dw::TextFieldPart field;
        const char* text;
        decltype(Member::qxDebugWindow_RunGC) operation;
    } tools[] = { { &S::m_tfRunGC, "Run GC", Member::qxDebugWindow_RunGC },
        { &S::m_tfShowExplorer, "Show Explorer", Member::qxDebugWindow_ShowExplorer },
        { &S::m_tfShowRegions, "Show Regions", Member::qxDebugWindow_ShowRegions },
        { &S::m_tfHideRegions, "Hide Regions", Member::qxDebugWindow_HideRegions } };
    for (const auto& tool : tools) {
        Atom field = dw::titleBarText(env, tool.text);
        kit::store(self, &(f->*tool.field), field);
        dw::listen(env, self, field, "click", tool.operation);
    }

    Atom strip = dw::newSprite(env);
    kit::store(self, &f->m_spUrlContainer, strip);
    Atom address = dw::newTextField(env);
    kit::store(self, &f->m_tfUrl, address);
    // Makes the field editable, so the recipient can be changed before the log is mailed.
    kit::set(env, P::TextField_type, address, kit::textAtom(env, "input"));
    kit::set(env, P::TextField_wordWrap, address, trueAtom);
    kit::set(env, P::TextField_border, address, trueAtom);
    kit::set(env, P::TextField_borderColor, address, kit::Ai(env, 0xAAAAAA));
    dp::setNumber(env, address, P::DisplayObject_x, 5);
    dp::setNumber(env, address, P::DisplayObject_y, 5);
    // 50 - 10 = 40 pixels, the same height as the mail button beside it.
    dp::setNumber(env, address, P::DisplayObject_height, dw::kUrlHeight - 10);
    ClassClosure* windowClass = kit::classOf(env, Type::qxDebugWindow);
    qxDebugWindowClassSlots* statics = kit::statics<qxDebugWindowClassSlots>(env);
    // Overwrites the class value with the stored address, or with null when there is none. The
    // owner passed is the class, not the window, since the slot belongs to the class.
    kit::store(windowClass, &statics->DebugURL, dw::storedCourseAddress(env));
    // The field starts with the log's recipient; OnEmail reads it from there, edits included.
    kit::set(env, P::TextField_text, address, kit::A(statics->LogRecipient));

    Atom mail = dw::makeMailButton(env);
    kit::store(self, &f->m_spGo, mail);
    dp::setNumber(env, mail, P::DisplayObject_y, 5);
    dw::listen(env, self, mail, "click", Member::qxDebugWindow_OnEmail);

    Atom grip = kit::A(f->m_spResize);
    // Shows the hand pointer over the grip.
    kit::set(env, P::Sprite_buttonMode, grip, trueAtom);
    kit::set(env, P::Sprite_useHandCursor, grip, trueAtom);
    dp::setNumber(env, bar, P::DisplayObject_y, dw::kLogTop);

    // The order is the stacking order, back to front: the body first, then the title bar, with the
    // texts above it. The texts are siblings of the title bar, not children, so a press on a tool
    // does not reach the bar's listener and starts no drag.
    for (Atom part : { kit::A(f->m_spWindow), kit::A(f->m_spTitlebar), kit::A(f->m_spScrollbar), kit::A(f->m_tfTitle),
             kit::A(f->m_tfMemory), kit::A(f->m_tfMemoryTotal), kit::A(f->m_tfRunGC), kit::A(f->m_tfShowExplorer),
             kit::A(f->m_tfShowRegions), kit::A(f->m_tfHideRegions), kit::A(f->m_tfContent),
             kit::A(f->m_spUrlContainer) })
        dp::addChildTo(env, window, part);
    // Address and button live inside the strip, so moving the strip in Redraw carries both along.
    dp::addChildTo(env, strip, address);
    dp::addChildTo(env, strip, mail);
    // Added after the texts, so its wide invisible disc lies above them and takes the clicks near
    // the icon.
    dp::addChildTo(env, window, icon);
    if (resizable) {
        // Added last, above the strip, because the grip's triangle lies over the strip's right
        // end.
        dp::addChildTo(env, window, grip);
        dw::listen(env, self, grip, "mouseDown", Member::qxDebugWindow_StartResize);
    }

    dw::listen(env, self, kit::A(f->m_spTitlebar), "mouseDown", Member::qxDebugWindow_StartDrag);
    // Bar and log are tied in both directions: moving the bar scrolls the log, and a scrolling log
    // moves the bar.
    dw::listen(env, self, bar, "qx_evt_scrolling", Member::qxDebugWindow_ScrollContent);
    dw::listen(env, self, log, "scroll", Member::qxDebugWindow_UpdateScrollbar);
    // This listener goes through the sprite's registry, unlike the ones above. It refreshes the
    // memory figures on every frame.
    kit::call(env, Member::qxSprite_AddListener, window, window, kit::textAtom(env, "enterFrame"),
        dw::handler(env, self, Member::qxDebugWindow_UpdateMemory), kit::Ai(env, 0));
    dw::setContentHeightToLog(env, self);
}

void qxDebugWindow_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace P = mvmplus::api::Member;
    // The inherited redraw comes first; the limits below are applied to the size it leaves.
    kit::callSuper(env, Member::qxSprite_Redraw, self);
    auto* size = tapestry::engine::spriteFields(self, env);
    // The limit is written back into the sprite's slots, so the panel really has the size that is
    // drawn. A pointer dragged to (30, 20) asks for 30 x 20 and ends up as 70 x 70 here.
    if (size->m_nWidth < dw::kMinimumSide)
        size->m_nWidth = dw::kMinimumSide;
    if (size->m_nHeight < dw::kMinimumSide)
        size->m_nHeight = dw::kMinimumSide;
    // Read after the limits; everything below is laid out from these two numbers.
    const int32_t w = size->m_nWidth, h = size->m_nHeight;
    qxDebugWindowInstanceSlots* f = dw::windowSlots(self, env);

    Atom titleBar = dw::graphicsOf(env, kit::A(f->m_spTitlebar));
    // Each drawing surface is cleared first, since drawing commands add up and the shapes of the
    // former size would show through.
    kit::call(env, P::Graphics_clear, titleBar);
    // Starts at 1 and is 2 narrower than the window, which keeps the one-pixel edge of the body
    // visible around it.
    dw::drawRoundFillRect(env, titleBar, 1, 1, w - 2, dw::kTitlebarHeight, dw::kTitleBlue);

    Atom body = dw::graphicsOf(env, kit::A(f->m_spWindow));
    kit::call(env, P::Graphics_clear, body);
    dw::drawRoundBorderFill(env, body, w, h, 0x000000);
    // The white area is one pixel smaller on every side, so the black drawn before it stays as the
    // border.
    dw::drawRoundFillRect(env, body, 1, 1, w - 2, h - 2, 0xFFFFFF);

    if (f->m_bResize) {
        Atom grip = dw::graphicsOf(env, kit::A(f->m_spResize));
        kit::call(env, P::Graphics_clear, grip);
        dw::beginFill(env, grip, dw::kTitleBlue, 1);
        // The grip sprite stays at the window's origin and its triangle is drawn in window
        // coordinates. At 400 x 300 the corners are (400, 250), (400, 300) and (350, 300): as high
        // as the strip, and as wide as it is high.
        dw::moveTo(env, grip, w, h - dw::kUrlHeight, false);
        dw::moveTo(env, grip, w, h, true);
        dw::moveTo(env, grip, w - dw::kUrlHeight, h, true);
        dw::moveTo(env, grip, w, h - dw::kUrlHeight, true);
        kit::call(env, P::Graphics_endFill, grip);
    }

    Atom bar = kit::A(f->m_spScrollbar);
    double barWidth = dp::numberOf(env, bar, P::DisplayObject_width);
    // One pixel is left at the right for the border.
    dp::setNumber(env, bar, P::DisplayObject_x, w - (barWidth + 1));
    // The same height as the log gets in setLogGeometry, so the two end on one line.
    dp::setNumber(env, bar, P::DisplayObject_height, h - dw::kChromeHeight);
    // The bar is redrawn right here, so it shows its new height together with the rest of the
    // window.
    kit::callWithFrame(env, Member::qxSprite_Redraw, bar);
    dw::setLogGeometry(env, self, w, h, barWidth, 2);

    dw::layOutToolRow(env, self);
    Atom title = kit::A(f->m_tfTitle);
    // Centres the title in the 22 pixels at the top: a field 18 high goes to y 2. The memory
    // figures take the same y, so all three stand in one row.
    double rowY = (22 - dp::numberOf(env, title, P::DisplayObject_height)) * 0.5;
    for (Atom row : { kit::A(f->m_tfMemory), kit::A(f->m_tfMemoryTotal), kit::A(f->m_tfTitle) })
        dp::setNumber(env, row, P::DisplayObject_y, rowY);
    dw::placeMemoryFigures(env, self, w);
    // Leaves room for the icon, whose visible disc ends at 4 + 14 = 18.
    dp::setNumber(env, title, P::DisplayObject_x, 22);
    Atom icon = kit::A(f->m_shIcon);
    dp::setNumber(env, icon, P::DisplayObject_x, 4);
    dp::setNumber(env, icon, P::DisplayObject_y, 4);

    Atom strip = kit::A(f->m_spUrlContainer);
    // Keeps the strip at the bottom edge, whatever the height.
    dp::setNumber(env, strip, P::DisplayObject_y, h - dw::kUrlHeight);
    Atom stripGraphics = dw::graphicsOf(env, strip);
    kit::call(env, P::Graphics_clear, stripGraphics);
    dw::beginFill(env, stripGraphics, 0xD6D6D6, 1);
    kit::call(env, P::Graphics_drawRect, stripGraphics, kit::num(env, 0), kit::num(env, 0), kit::num(env, w),
        kit::num(env, dw::kUrlHeight));
    kit::call(env, P::Graphics_endFill, stripGraphics);
    Atom address = kit::A(f->m_tfUrl);
    Atom mail = kit::A(f->m_spGo);
    // The address field takes what the rest leaves over. With w 400 and a button 80 wide it gets
    // 400 - (50 + 80 + 20) = 250; the 50 is the width kept free for the grip.
    dp::setNumber(env, address, P::DisplayObject_width,
        w - (dw::kUrlHeight + dp::numberOf(env, mail, P::DisplayObject_width) + 20));
    // Placed from the field just sized, so this must follow it. In the same example the button
    // starts at 5 + 250 + 10 = 265 and ends at 345, short of the grip that begins at 350.
    dp::setNumber(env, mail, P::DisplayObject_x,
        dp::numberOf(env, address, P::DisplayObject_x) + dp::numberOf(env, address, P::DisplayObject_width) + 10);
    dp::setNumber(env, mail, P::DisplayObject_y, 5);
}

void qxDebugWindow_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    namespace kit = tapestry::kit;
    kit::callSuper(env, Member::qxSprite_Destroy, self);
    // The slots are still read after the inherited Destroy, for the parts whose listeners have to
    // go.
    qxDebugWindowInstanceSlots* f = dw::windowSlots(self, env);
    // Mirrors the constructor: the grip has a listener only in a resizable window.
    if (f->m_bResize)
        dw::unlisten(env, self, kit::A(f->m_spResize), "mouseDown", Member::qxDebugWindow_StartResize);
    // These were added directly on the parts, so they are taken off one by one, with the same type
    // and method as in the constructor; the cache supplies the identical listener.
    dw::unlisten(env, self, kit::A(f->m_spTitlebar), "mouseDown", Member::qxDebugWindow_StartDrag);
    dw::unlisten(env, self, kit::A(f->m_spScrollbar), "qx_evt_scrolling", Member::qxDebugWindow_ScrollContent);
    dw::unlisten(env, self, kit::A(f->m_tfContent), "scroll", Member::qxDebugWindow_UpdateScrollbar);
}

tapestry::SpriteObject* qxDebugWindow_DebugButton_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Null until the window's owner sets one.
    return debugwindowparts::windowSlots(self, env)->m_btnToggleDebug;
}

void qxDebugWindow_DebugButton_set(tapestry::SpriteObject* self, tapestry::SpriteObject* value, MethodEnv* env)
{
    // debug_trace colours this button red on an error. It sets the button's text colour through
    // iosFrameButton, so the sprite given has to be one.
    tapestry::kit::storeObject(self, &debugwindowparts::windowSlots(self, env)->m_btnToggleDebug, value);
}

// The whole log, one line a paragraph, as the body of a new message to the address field's
// recipient; the mail client opens through the player's URL opener.
void qxDebugWindow_OnEmail(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    namespace kit = tapestry::kit;
    namespace P = mvmplus::api::Member;
    namespace B = mvmplus::builtin::Member;
    qxDebugWindowInstanceSlots* f = dw::windowSlots(self, env);
    // A platform text field separates its lines with "\r" alone, while a mail body wants "\r\n";
    // splitting and joining converts them. "a\rb" becomes "a\r\nb".
    Atom lines = kit::call(
        env, B::String_split, kit::get(env, P::TextField_text, kit::A(f->m_tfContent)), kit::textAtom(env, "\r"));
    Atom body = kit::call(env, B::Array_join, lines, kit::textAtom(env, "\r\n"));
    // Encoding keeps characters such as "&", "#" and line breaks inside the body parameter; a line
    // break arrives as "%0D%0A". The function is looked up by name at run time.
    Atom encoded = kit::callFunction(env, kit::definition(env, "", "encodeURIComponent"), { body });
    Atom recipient = kit::get(env, P::TextField_text, kit::A(f->m_tfUrl));
    // An empty recipient still gives a valid form, "mailto:?subject=...", and leaves the choice to
    // the mail client.
    std::u16string address = u"mailto:" + (kit::isNothing(recipient) ? std::u16string() : kit::textOf(env, recipient))
        + u"?subject=debuglog&body=" + kit::textOf(env, encoded);
    Atom request = kit::construct(env, mvmplus::api::Type::URLRequest, kit::textAtom(env, address));
    kit::callFunction(env, kit::definition(env, "lumen.net", "navigateToURL"), { request });
    std::u16string count = kit::numberText(env, kit::toNumber(kit::get(env, B::Array_length, lines)));
    // Logged only after the body was built, so the count is not in the mail it describes. It
    // counts the split lines: "a\rb" gives 2, and an empty log gives 1.
    qxDebugWindow_debug_trace(self, kit::newText(env, u"Count: " + count), env);
}

void qxDebugWindow_OnGo(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    namespace kit = tapestry::kit;
    namespace P = mvmplus::api::Member;
    ClassClosure* windowClass = kit::classOf(env, Type::qxDebugWindow);
    qxDebugWindowClassSlots* statics = kit::statics<qxDebugWindowClassSlots>(env);
    Atom address = kit::get(env, P::TextField_text, kit::A(dw::windowSlots(self, env)->m_tfUrl));
    // The class value is set and stored before the event goes out, so a listener of
    // "debug_link_clicked" already reads the new address from DebugURL.
    kit::store(windowClass, &statics->DebugURL, kit::textOrNull(env, address));
    dw::storeCourseAddress(env, kit::A(statics->DebugURL));
    kit::call(env, P::EventDispatcher_dispatchEvent, self->toAtom(), dw::newEvent(env, "debug_link_clicked"));
}

void qxDebugWindow_UpdateMemory(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    namespace kit = tapestry::kit;
    namespace P = mvmplus::api::Member;
    qxDebugWindowInstanceSlots* f = dw::windowSlots(self, env);
    double total = dw::memoryInMegabytes(env);
    // Relative to the constructor's baseline: 52.4 after a start at 50 shows "2.40". It turns
    // negative when memory falls below the start.
    double growth = total - f->m_nInitMemory;
    kit::set(env, P::TextField_text, kit::A(f->m_tfMemory), kit::textAtom(env, dw::twoDecimals(env, growth)));
    kit::set(env, P::TextField_text, kit::A(f->m_tfMemoryTotal), kit::textAtom(env, dw::twoDecimals(env, total)));
    // New digits can change the width of the fields, so they are aligned again at once, using the
    // sprite's current width.
    dw::placeMemoryFigures(env, self, tapestry::engine::spriteFields(self, env)->m_nWidth);
}

void qxDebugWindow_StartResize(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    Atom stage = dw::stageOf(env, self);
    // Without a stage there is nothing to follow the pointer on, so no resize starts.
    if (tapestry::kit::isNothing(stage))
        return;
    // Listening on the stage, not on the grip, keeps the resize going when the pointer runs ahead
    // of the grip and lets a release anywhere end it.
    dw::listen(env, self, stage, "mouseMove", Member::qxDebugWindow_Resizing);
    dw::listen(env, self, stage, "mouseUp", Member::qxDebugWindow_EndResize);
}

// The grip follows the pointer: the window's size is the pointer's place in its own coordinates.
void qxDebugWindow_Resizing(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace dp = tapestry::debugpanels;
    namespace P = mvmplus::api::Member;
    Atom window = self->toAtom();
    // The top left corner stays put: a pointer at (450, 320) inside the window makes it 450 x 320.
    // Small or negative values are let through here, and Redraw raises them to the minimum.
    dp::setNumber(env, window, P::DisplayObject_width, dp::numberOf(env, window, P::DisplayObject_mouseX));
    dp::setNumber(env, window, P::DisplayObject_height, dp::numberOf(env, window, P::DisplayObject_mouseY));
}

void qxDebugWindow_EndResize(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    Atom stage = dw::stageOf(env, self);
    // Undoes both listeners of StartResize; if one stayed, the window would go on following the
    // pointer after the release.
    dw::unlisten(env, self, stage, "mouseMove", Member::qxDebugWindow_Resizing);
    dw::unlisten(env, self, stage, "mouseUp", Member::qxDebugWindow_EndResize);
}

void qxDebugWindow_StartDrag(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    // False keeps the window where it was grabbed, instead of jumping its origin to the pointer.
    tapestry::kit::call(env, mvmplus::api::Member::Sprite_startDrag, self->toAtom(), falseAtom);
    Atom stage = dw::stageOf(env, self);
    if (!tapestry::kit::isNothing(stage))
        dw::listen(env, self, stage, "mouseUp", Member::qxDebugWindow_EndDrag);
}

void qxDebugWindow_EndDrag(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    // The drag is stopped first, and without regard to the stage; only taking off the listener
    // depends on one.
    tapestry::kit::call(env, mvmplus::api::Member::Sprite_stopDrag, self->toAtom());
    dw::unlisten(env, self, dw::stageOf(env, self), "mouseUp", Member::qxDebugWindow_EndDrag);
}

void qxDebugWindow_debug_trace_handler(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    // A null event raises the same TypeError that a script gets for reading through null.
    if (!event)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    String* message = tapestry::kit::slotsOf<qxDebugEventInstanceSlots>(env, event->toAtom())->Message;
    // The message is passed on as it is; null is refused there.
    qxDebugWindow_debug_trace(self, message, env);
}

// One message, as a paragraph at the end of the log, which then shows its last lines. A leading
// "ERROR:" or "WARNING:" becomes its coloured label; an error also turns the debug button red.
void qxDebugWindow_debug_trace(tapestry::SpriteObject* self, String* message, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    namespace kit = tapestry::kit;
    namespace P = mvmplus::api::Member;
    if (!message)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    qxDebugWindowInstanceSlots* f = dw::windowSlots(self, env);
    std::u16string text = kit::units(message);
    // The prefix counts only at the very start of the message, and one label at most is applied.
    if (kit::startsWith(text, u"ERROR:")) {
        // The button is optional; without one the message is still logged. Nothing in this window
        // sets the colour back.
        Atom button = kit::A(f->m_btnToggleDebug);
        if (!kit::isNothing(button))
            kit::set(env, Member::iosFrameButton_TextColor, button, kit::Ai(env, 0xFF0000));
        // "ERROR:" has 6 characters and "WARNING:" has 8, so the numbers cut off exactly the
        // prefix. "ERROR: no file" becomes the red label followed by " no file".
        text = dw::kErrorLabel + text.substr(6);
    } else if (kit::startsWith(text, u"WARNING:")) {
        text = dw::kWarningLabel + text.substr(8);
    }
    // An empty message adds no blank paragraph, but the log still moves to its end.
    std::u16string paragraph = text.empty() ? std::u16string() : dw::kParagraphOpen + text + dw::kParagraphClose;
    Atom log = kit::A(f->m_tfContent);
    // The markup is read back from the field, so the field itself is the log's only store; there
    // is no separate copy to keep in step.
    Atom shown = kit::get(env, P::TextField_htmlText, log);
    std::u16string before = kit::isNothing(shown) ? std::u16string() : kit::textOf(env, shown);
    kit::set(env, P::TextField_htmlText, log, kit::textAtom(env, before + paragraph));
    // The order matters: the bar must know the new content height before it is sent to a position
    // that only exists with the new paragraph.
    dw::setContentHeightToLog(env, self);
    kit::call(env, Member::qxScrollbar_ScrollTo, kit::A(f->m_spScrollbar), kit::num(env, dw::logTextHeight(env, self)),
        trueAtom);
}

// The bar's position p (pixels of content) shows the line that lies as far down the log's lines.
void qxDebugWindow_ScrollContent(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    namespace kit = tapestry::kit;
    namespace dp = tapestry::debugpanels;
    namespace P = mvmplus::api::Member;
    if (!event)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    Atom log = kit::A(dw::windowSlots(self, env)->m_tfContent);
    double p = kit::slotsOf<qxScrollbarEventInstanceSlots>(env, event->toAtom())->Position;
    // The part of the text that does not fit, which is the distance the bar can travel.
    double range = dp::numberOf(env, log, P::TextField_textHeight) - dp::numberOf(env, log, P::DisplayObject_height);
    double line = 1 + p / range * (dp::numberOf(env, log, P::TextField_maxScrollV) - 1);
    // scrollV takes whole lines, so the fraction is dropped and small moves of the bar may leave
    // the log where it is.
    kit::set(env, P::TextField_scrollV, log, kit::Ai(env, doubleToInt32(line)));
}

void qxDebugWindow_UpdateScrollbar(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    namespace kit = tapestry::kit;
    qxDebugWindowInstanceSlots* f = dw::windowSlots(self, env);
    // Runs on each "scroll" event of the log, whether the wheel or code moved it, and hands the
    // field to the bar to line up with.
    kit::call(env, Member::qxScrollbar_SyncToText, kit::A(f->m_spScrollbar), kit::A(f->m_tfContent));
}

void qxDebugWindow_ShowExplorer(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // The window opens nothing itself; it only announces the wish. The event does not bubble, so
    // the listener has to be on the window.
    tapestry::kit::call(env, mvmplus::api::Member::EventDispatcher_dispatchEvent, self->toAtom(),
        debugwindowparts::newEvent(env, "show_explorer"));
}

void qxDebugWindow_ShowRegions(tapestry::SpriteObject*, tapestry::EventObject*, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    // Looked up by name at run time, like the other package functions here. The outlines are a
    // setting of the runtime, not of this window, and stay on until Hide Regions is used.
    kit::callFunction(
        env, kit::definition(env, "lumen.profiler", "showRedrawRegions"), { trueAtom, kit::num(env, 0xFF0000) });
}

void qxDebugWindow_HideRegions(tapestry::SpriteObject*, tapestry::EventObject*, MethodEnv* env)
{
    namespace kit = tapestry::kit;
    // The same call with false; the colour is only passed along to fill its place.
    kit::callFunction(
        env, kit::definition(env, "lumen.profiler", "showRedrawRegions"), { falseAtom, kit::num(env, 0xFF0000) });
}

void qxDebugWindow_RunGC(tapestry::SpriteObject*, tapestry::EventObject*, MethodEnv* env)
{
    // Asks the runtime for a collection. Its effect shows in the title bar's figures, which
    // UpdateMemory reads afresh on the next frame.
    tapestry::kit::callStatic(env, mvmplus::api::Member::System_static_gc);
}

void qxDebugWindow_ClearText(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    namespace kit = tapestry::kit;
    // Emptying the plain text drops the markup with it, so the next debug_trace starts from an
    // empty log.
    kit::set(env, mvmplus::api::Member::TextField_text, kit::A(dw::windowSlots(self, env)->m_tfContent),
        kit::textAtom(env, ""));
    // The bar would otherwise keep the height of the text just removed.
    dw::setContentHeightToLog(env, self);
}

} // namespace mvmplus::courseplayer::compiled
