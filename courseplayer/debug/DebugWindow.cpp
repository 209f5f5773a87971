// qxDebugWindow: the floating debug window. Its log is one HTML text that each message extends by a
// paragraph; the scroll bar beside it follows the log's end, and the log follows the bar. The title
// bar moves the window, the grip resizes it (never below 70 x 70), the tool row runs the runtime's
// collection, asks for the course library and switches the redraw-region outlines; the bottom
// strip's button hands the whole log to the mail client. qxDebugEvent carries one message.

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "courseplayer/model/DataReading.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "generated/api/ApiLibrary/Event.h"
#include "generated/courseplayer/debug/Ids/qxDebugEvent.h"
#include "generated/courseplayer/debug/Ids/qxDebugWindow.h"
#include "generated/courseplayer/debug/Scripts.h"
#include "generated/courseplayer/debug/Slots/qxDebugWindow.h"
#include "generated/courseplayer/debug/qxDebugEvent.h"
#include "generated/courseplayer/debug/qxDebugWindow.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/objects/Ids/qxScrollbar.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodInfo.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/PoolObject.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <initializer_list>
#include <string>

namespace mvmplus::courseplayer::compiled {

namespace {

namespace debugwindowparts {

namespace rt = tapestry::triggers;
namespace so = tapestry::stageobjects;
using tapestry::SpriteObject;

constexpr int32_t kTitlebarHeight = 60;
constexpr int32_t kUrlHeight = 50;
constexpr int32_t kLogTop = kTitlebarHeight + 1;
// The title bar and the bottom strip, with a pixel of edge above and below the log.
constexpr int32_t kChromeHeight = kTitlebarHeight + kUrlHeight + 2;
constexpr int32_t kMinimumSide = 70;
constexpr double kTitleBlue = 0x245DDB;
constexpr const char16_t* kParagraphOpen = u"<p align='left'><font face='_sans' size='13' color='#2b2b2b'>";
constexpr const char16_t* kParagraphClose = u"</font></p>";
constexpr const char16_t* kErrorLabel = u"<font face='_sans' size='13' color='#cc0000'><b>ERROR:</b></font>";
constexpr const char16_t* kWarningLabel = u"<font face='_sans' size='13' color='#ff9900'><b>WARNING:</b></font>";

qxDebugWindowInstanceSlots* windowSlots(BaseObject* self, MethodEnv* env)
{
    return tapestry::model::instanceSlots<qxDebugWindowInstanceSlots>(self, env);
}

Atom part(MethodEnv* env, BaseObject* self, const char* name) { return rt::field(env, self, name); }

Atom newOf(MethodEnv* env, const char* package, const char* name, std::initializer_list<Atom> arguments = {})
{
    return rt::constructClass(env, rt::objectOf<ClassClosure>(rt::definition(env, package, name)), arguments);
}

Atom newSprite(MethodEnv* env) { return newOf(env, "lumen.display", "Sprite"); }
Atom newTextField(MethodEnv* env) { return newOf(env, "lumen.text", "TextField"); }

double numberOf(MethodEnv* env, Atom object, const char* name)
{
    return rt::toNumber(rt::getProperty(env, object, name));
}
void setNumber(MethodEnv* env, Atom object, const char* name, double value)
{
    rt::setProperty(env, object, name, rt::num(env, value));
}

// The window's method `name` (public or its own private one), bound once.
Atom handler(MethodEnv* env, BaseObject* self, const char* name)
{
    Atom cache = part(env, self, "m_oHandlers");
    String* key = rt::newText(env, name);
    if (rt::hasPublicMember(env, cache, key))
        return rt::getPublicMember(env, cache, key);
    Traits* traits = env->method()->pool()->getClassTraits(ClassNumber::qxDebugWindow)->instanceTraits();
    Multiname declared = builtin::declaredName(env->core(), traits, name);
    Atom bound = env->toplevel()->lookupGetProperty(self->toAtom(), &declared, self->vtable());
    rt::setPublicMember(env, cache, key, bound);
    return bound;
}

void listen(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* name)
{
    rt::callMethod(env, target, "addEventListener", { rt::textAtom(env, type), handler(env, self, name) });
}

void unlisten(MethodEnv* env, BaseObject* self, Atom target, const char* type, const char* name)
{
    if (so::present(target))
        rt::callMethod(env, target, "removeEventListener", { rt::textAtom(env, type), handler(env, self, name) });
}

Atom stageOf(MethodEnv* env, BaseObject* self) { return rt::getProperty(env, self->toAtom(), "stage"); }

double memoryInMegabytes(MethodEnv* env)
{
    return numberOf(env, rt::definition(env, "lumen.system", "System"), "privateMemory") / 1024 / 1024;
}

std::u16string twoDecimals(MethodEnv* env, double value)
{
    return rt::textOf(env, rt::callMethod(env, rt::num(env, value), "toFixed", { rt::Ai(env, 2) }));
}

// The title bar's white bold 12-point texts, sized to fit and not selectable.
void titleBarStyle(MethodEnv* env, Atom field)
{
    rt::setProperty(env, field, "autoSize", rt::textAtom(env, "left"));
    rt::setProperty(env, field, "textColor", rt::Ai(env, 0xFFFFFF));
    Atom format = newOf(env, "lumen.text", "TextFormat");
    rt::setProperty(env, format, "bold", trueAtom);
    rt::setProperty(env, format, "size", rt::Ai(env, 12));
    rt::setProperty(env, format, "font", rt::textAtom(env, "_sans"));
    rt::callMethod(env, field, "setTextFormat", { format });
    rt::setProperty(env, field, "selectable", falseAtom);
}

Atom titleBarText(MethodEnv* env, const char* text)
{
    Atom field = newTextField(env);
    if (text)
        rt::setProperty(env, field, "text", rt::textAtom(env, text));
    titleBarStyle(env, field);
    return field;
}

Atom oneColourFill(MethodEnv* env, double colour)
{
    return rt::construct(env, ClassNumber::qxFill, { rt::num(env, colour) });
}

void drawRoundFillRect(MethodEnv* env, Atom g, double x, double y, double w, double h, double colour)
{
    rt::callMethod(env, rt::courseClass(env, ClassNumber::qxArt)->toAtom(), "DrawRoundFillRect",
        { g, rt::num(env, x), rt::num(env, y), rt::num(env, w), rt::num(env, h), rt::Ai(env, 0),
            oneColourFill(env, colour) });
}

void drawRoundBorderFill(MethodEnv* env, Atom g, double w, double h, double colour)
{
    rt::callMethod(env, rt::courseClass(env, ClassNumber::qxArt)->toAtom(), "DrawRoundBorderFill",
        { g, rt::Ai(env, 0), rt::Ai(env, 0), rt::num(env, w), rt::num(env, h), rt::Ai(env, 0), rt::Ai(env, 1),
            oneColourFill(env, colour) });
}

Atom graphicsOf(MethodEnv* env, Atom sprite) { return rt::getProperty(env, sprite, "graphics"); }

void beginFill(MethodEnv* env, Atom g, double colour, double alpha)
{
    rt::callMethod(env, g, "beginFill", { rt::num(env, colour), rt::num(env, alpha) });
}

void moveTo(MethodEnv* env, Atom g, double x, double y, bool line)
{
    rt::callMethod(env, g, line ? "lineTo" : "moveTo", { rt::num(env, x), rt::num(env, y) });
}

void lineStyle(MethodEnv* env, Atom g, double thickness, double colour)
{
    rt::callMethod(env, g, "lineStyle", { rt::num(env, thickness), rt::num(env, colour), rt::num(env, 1) });
}

// The red clearing icon: a white-edged disc with a white cross, inside a larger invisible disc that
// takes the touches.
void drawIcon(MethodEnv* env, Atom icon)
{
    Atom g = graphicsOf(env, icon);
    lineStyle(env, g, 1, 0xFFFFFF);
    beginFill(env, g, 0xFF0000, 1);
    rt::callMethod(env, g, "drawCircle", { rt::num(env, 7), rt::num(env, 7), rt::num(env, 7) });
    rt::callMethod(env, g, "endFill");
    lineStyle(env, g, 2, 0xFFFFFF);
    moveTo(env, g, 5, 5, false);
    moveTo(env, g, 9, 9, true);
    moveTo(env, g, 5, 9, false);
    moveTo(env, g, 9, 5, true);
    rt::callMethod(env, g, "lineStyle");
    beginFill(env, g, 0xFF0000, 0);
    rt::callMethod(env, g, "drawCircle", { rt::num(env, 7), rt::num(env, 7), rt::num(env, 20) });
    rt::callMethod(env, g, "endFill");
}

// The green "Email" button of the bottom strip; its label lets the touches through to it.
Atom makeMailButton(MethodEnv* env)
{
    Atom button = newSprite(env);
    Atom label = newTextField(env);
    Atom format = newOf(env, "lumen.text", "TextFormat");
    rt::setProperty(env, format, "font", rt::textAtom(env, "_sans"));
    rt::setProperty(env, format, "size", rt::Ai(env, 18));
    rt::setProperty(env, label, "defaultTextFormat", format);
    rt::setProperty(env, label, "text", rt::textAtom(env, "Email"));
    setNumber(env, label, "width", 80);
    setNumber(env, label, "y", 5);
    rt::setProperty(env, label, "autoSize", rt::textAtom(env, "center"));
    rt::setProperty(env, label, "textColor", rt::Ai(env, 0xFFFFFF));
    rt::setProperty(env, label, "mouseEnabled", falseAtom);
    rt::setProperty(env, button, "mouseChildren", falseAtom);
    rt::callMethod(env, button, "addChild", { label });
    Atom g = graphicsOf(env, button);
    beginFill(env, g, 0x009900, 1);
    rt::callMethod(env, g, "drawRoundRect",
        { rt::num(env, 0), rt::num(env, 0), rt::num(env, 80), rt::num(env, 40), rt::num(env, 8) });
    rt::callMethod(env, g, "endFill");
    return button;
}

// The course address kept in the shared object "debug" ("lasturl"), or null. A store that cannot
// be opened keeps nothing: the window is still made (it is how a fatal error is shown).
Atom storedCourseAddress(MethodEnv* env)
{
    Atom address = nullStringAtom;
    ExceptionFrame guard(env->core());
    try {
        Atom store = rt::callMethod(
            env, rt::definition(env, "lumen.net", "SharedObject"), "getLocal", { rt::textAtom(env, "debug") });
        Atom stored = rt::getProperty(env, rt::getProperty(env, store, "data"), "lasturl");
        if (!rt::isNothing(stored))
            address = rt::textAtom(env, rt::textOf(env, stored));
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
        Atom store = rt::callMethod(
            env, rt::definition(env, "lumen.net", "SharedObject"), "getLocal", { rt::textAtom(env, "debug") });
        rt::setProperty(env, rt::getProperty(env, store, "data"), "lasturl", address);
        rt::callMethod(env, store, "flush");
        guard.endTryFrame();
    } catch (Exception* thrown) {
        guard.beginCatchFrame();
        rt::trace(env, u"WARNING: The debug course address is not stored: " + rt::textOf(env, thrown->atom()));
    }
}

void setLogGeometry(MethodEnv* env, BaseObject* self, int32_t w, int32_t h, double barWidth, double margin)
{
    Atom log = part(env, self, "m_tfContent");
    setNumber(env, log, "width", w - (barWidth + margin));
    setNumber(env, log, "height", h - kChromeHeight);
}

double logTextHeight(MethodEnv* env, BaseObject* self)
{
    return numberOf(env, part(env, self, "m_tfContent"), "textHeight");
}

void setContentHeightToLog(MethodEnv* env, BaseObject* self)
{
    rt::setProperty(
        env, part(env, self, "m_spScrollbar"), "ContentHeight", rt::Ai(env, doubleToInt32(logTextHeight(env, self))));
}

void layOutToolRow(MethodEnv* env, BaseObject* self)
{
    double x = 10;
    for (const char* name : { "m_tfRunGC", "m_tfShowExplorer", "m_tfHideRegions", "m_tfShowRegions" }) {
        Atom tool = part(env, self, name);
        setNumber(env, tool, "x", x);
        setNumber(env, tool, "y", 40);
        x += numberOf(env, tool, "width") + 10;
    }
}

// The two memory figures, right-aligned in the title row: the growth since the window was made,
// then the total to its left.
void placeMemoryFigures(MethodEnv* env, BaseObject* self, int32_t w)
{
    Atom memory = part(env, self, "m_tfMemory");
    Atom total = part(env, self, "m_tfMemoryTotal");
    double x = w - (numberOf(env, memory, "width") + 10);
    setNumber(env, memory, "x", x);
    setNumber(env, total, "x", x - (numberOf(env, total, "width") + 10));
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
    tapestry::triggers::initConstant(
        env, self, "EVENT_DEBUG_TRACE", tapestry::triggers::textAtom(env, "qx_evt_scrolling"));
}

void qxDebugEvent_constructor(tapestry::EventObject* self, String* type, MethodEnv* env)
{
    mvmplus::api::compiled::Event_constructor(self, type, false, false, env);
    tapestry::triggers::setField(env, self, "Message", tapestry::triggers::textAtom(env, ""));
}

// ---- qxDebugWindow ----

void qxDebugWindow_classInit(ClassClosure* self, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    rt::setProperty(env, self->toAtom(), "Path", rt::textAtom(env, ""));
    rt::setProperty(env, self->toAtom(), "DebugURL", rt::textAtom(env, ""));
    rt::setProperty(env, self->toAtom(), "LogRecipient", rt::textAtom(env, "debug-log@example.com"));
}

void qxDebugWindow_constructor(tapestry::SpriteObject* self, String* title, bool resizable, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    namespace rt = tapestry::triggers;
    Atom window = self->toAtom();
    dw::windowSlots(self, env)->TITLEBAR_HEIGHT = dw::kTitlebarHeight;
    dw::windowSlots(self, env)->URL_HEIGHT = dw::kUrlHeight;
    rt::setField(env, self, "m_oHandlers", rt::newPlainObject(env));
    rt::constructBase(env, self, {});

    rt::setField(env, self, "m_nInitMemory", rt::num(env, dw::memoryInMegabytes(env)));
    dw::setNumber(env, window, "width", 400);
    dw::setNumber(env, window, "height", 300);
    rt::setField(env, self, "m_bResize", rt::A(resizable));

    for (const char* name : { "m_spTitlebar", "m_spWindow", "m_spResize" })
        rt::setField(env, self, name, dw::newSprite(env));
    Atom bar = rt::construct(env, ClassNumber::qxScrollbar);
    rt::setField(env, self, "m_spScrollbar", bar);
    Atom log = dw::newTextField(env);
    rt::setField(env, self, "m_tfContent", log);

    double barWidth = dw::numberOf(env, bar, "width");
    dw::setLogGeometry(env, self, 400, 300, barWidth, 6);
    dw::setNumber(env, log, "x", 5);
    dw::setNumber(env, log, "y", dw::kLogTop);
    for (const char* flag : { "mouseWheelEnabled", "wordWrap", "multiline" })
        rt::setProperty(env, log, flag, trueAtom);
    Atom format = rt::callMethod(env, log, "getTextFormat");
    rt::setProperty(env, format, "size", rt::Ai(env, 14));
    rt::setProperty(env, log, "defaultTextFormat", format);

    Atom icon = dw::newSprite(env);
    rt::setField(env, self, "m_shIcon", icon);
    dw::drawIcon(env, icon);
    dw::listen(env, self, icon, "click", "ClearText");

    rt::setField(env, self, "m_tfMemory", dw::titleBarText(env, nullptr));
    rt::setField(env, self, "m_tfMemoryTotal", dw::titleBarText(env, nullptr));
    Atom titleField = dw::newTextField(env);
    rt::setProperty(env, titleField, "text", rt::A(title));
    dw::titleBarStyle(env, titleField);
    rt::setField(env, self, "m_tfTitle", titleField);
    const struct {
        const char* field;
        const char* text;
        const char* operation;
    } tools[] = { { "m_tfRunGC", "Run GC", "RunGC" }, { "m_tfShowExplorer", "Show Explorer", "ShowExplorer" },
        { "m_tfShowRegions", "Show Regions", "ShowRegions" }, { "m_tfHideRegions", "Hide Regions", "HideRegions" } };
    for (const auto& tool : tools) {
        Atom field = dw::titleBarText(env, tool.text);
        rt::setField(env, self, tool.field, field);
        dw::listen(env, self, field, "click", tool.operation);
    }

    Atom strip = dw::newSprite(env);
    rt::setField(env, self, "m_spUrlContainer", strip);
    Atom address = dw::newTextField(env);
    rt::setField(env, self, "m_tfUrl", address);
    rt::setProperty(env, address, "type", rt::textAtom(env, "input"));
    rt::setProperty(env, address, "wordWrap", trueAtom);
    rt::setProperty(env, address, "border", trueAtom);
    rt::setProperty(env, address, "borderColor", rt::Ai(env, 0xAAAAAA));
    dw::setNumber(env, address, "x", 5);
    dw::setNumber(env, address, "y", 5);
    dw::setNumber(env, address, "height", dw::kUrlHeight - 10);
    Atom windowClass = rt::courseClass(env, ClassNumber::qxDebugWindow)->toAtom();
    rt::setProperty(env, windowClass, "DebugURL", dw::storedCourseAddress(env));
    rt::setProperty(env, address, "text", rt::getProperty(env, windowClass, "LogRecipient"));

    Atom mail = dw::makeMailButton(env);
    rt::setField(env, self, "m_spGo", mail);
    dw::setNumber(env, mail, "y", 5);
    dw::listen(env, self, mail, "click", "OnEmail");

    Atom grip = dw::part(env, self, "m_spResize");
    rt::setProperty(env, grip, "buttonMode", trueAtom);
    rt::setProperty(env, grip, "useHandCursor", trueAtom);
    dw::setNumber(env, bar, "y", dw::kLogTop);

    for (const char* name :
        { "m_spWindow", "m_spTitlebar", "m_spScrollbar", "m_tfTitle", "m_tfMemory", "m_tfMemoryTotal", "m_tfRunGC",
            "m_tfShowExplorer", "m_tfShowRegions", "m_tfHideRegions", "m_tfContent", "m_spUrlContainer" })
        rt::callMethod(env, window, "addChild", { dw::part(env, self, name) });
    rt::callMethod(env, strip, "addChild", { address });
    rt::callMethod(env, strip, "addChild", { mail });
    rt::callMethod(env, window, "addChild", { icon });
    if (resizable) {
        rt::callMethod(env, window, "addChild", { grip });
        dw::listen(env, self, grip, "mouseDown", "StartResize");
    }

    dw::listen(env, self, dw::part(env, self, "m_spTitlebar"), "mouseDown", "StartDrag");
    dw::listen(env, self, bar, "qx_evt_scrolling", "ScrollContent");
    dw::listen(env, self, log, "scroll", "UpdateScrollbar");
    rt::callMethod(env, window, "AddListener",
        { window, rt::textAtom(env, "enterFrame"), dw::handler(env, self, "UpdateMemory"), rt::Ai(env, 0) });
    dw::setContentHeightToLog(env, self);
}

void qxDebugWindow_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    namespace rt = tapestry::triggers;
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Redraw);
    auto* size = tapestry::engine::spriteFields(self, env);
    if (size->m_nWidth < dw::kMinimumSide)
        size->m_nWidth = dw::kMinimumSide;
    if (size->m_nHeight < dw::kMinimumSide)
        size->m_nHeight = dw::kMinimumSide;
    const int32_t w = size->m_nWidth, h = size->m_nHeight;

    Atom titleBar = dw::graphicsOf(env, dw::part(env, self, "m_spTitlebar"));
    rt::callMethod(env, titleBar, "clear");
    dw::drawRoundFillRect(env, titleBar, 1, 1, w - 2, dw::kTitlebarHeight, dw::kTitleBlue);

    Atom body = dw::graphicsOf(env, dw::part(env, self, "m_spWindow"));
    rt::callMethod(env, body, "clear");
    dw::drawRoundBorderFill(env, body, w, h, 0x000000);
    dw::drawRoundFillRect(env, body, 1, 1, w - 2, h - 2, 0xFFFFFF);

    if (rt::flag(env, self->toAtom(), "m_bResize")) {
        Atom grip = dw::graphicsOf(env, dw::part(env, self, "m_spResize"));
        rt::callMethod(env, grip, "clear");
        dw::beginFill(env, grip, dw::kTitleBlue, 1);
        dw::moveTo(env, grip, w, h - dw::kUrlHeight, false);
        dw::moveTo(env, grip, w, h, true);
        dw::moveTo(env, grip, w - dw::kUrlHeight, h, true);
        dw::moveTo(env, grip, w, h - dw::kUrlHeight, true);
        rt::callMethod(env, grip, "endFill");
    }

    Atom bar = dw::part(env, self, "m_spScrollbar");
    double barWidth = dw::numberOf(env, bar, "width");
    dw::setNumber(env, bar, "x", w - (barWidth + 1));
    dw::setNumber(env, bar, "height", h - dw::kChromeHeight);
    tapestry::engine::callVirtual(env, bar, Dispatch::qxSprite_Redraw);
    dw::setLogGeometry(env, self, w, h, barWidth, 2);

    dw::layOutToolRow(env, self);
    Atom title = dw::part(env, self, "m_tfTitle");
    double rowY = (22 - dw::numberOf(env, title, "height")) * 0.5;
    for (const char* name : { "m_tfMemory", "m_tfMemoryTotal", "m_tfTitle" })
        dw::setNumber(env, dw::part(env, self, name), "y", rowY);
    dw::placeMemoryFigures(env, self, w);
    dw::setNumber(env, title, "x", 22);
    Atom icon = dw::part(env, self, "m_shIcon");
    dw::setNumber(env, icon, "x", 4);
    dw::setNumber(env, icon, "y", 4);

    Atom strip = dw::part(env, self, "m_spUrlContainer");
    dw::setNumber(env, strip, "y", h - dw::kUrlHeight);
    Atom stripGraphics = dw::graphicsOf(env, strip);
    rt::callMethod(env, stripGraphics, "clear");
    dw::beginFill(env, stripGraphics, 0xD6D6D6, 1);
    rt::callMethod(env, stripGraphics, "drawRect",
        { rt::num(env, 0), rt::num(env, 0), rt::num(env, w), rt::num(env, dw::kUrlHeight) });
    rt::callMethod(env, stripGraphics, "endFill");
    Atom address = dw::part(env, self, "m_tfUrl");
    Atom mail = dw::part(env, self, "m_spGo");
    dw::setNumber(env, address, "width", w - (dw::kUrlHeight + dw::numberOf(env, mail, "width") + 20));
    dw::setNumber(env, mail, "x", dw::numberOf(env, address, "x") + dw::numberOf(env, address, "width") + 10);
    dw::setNumber(env, mail, "y", 5);
}

void qxDebugWindow_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    tapestry::engine::callBase(env, self, Dispatch::qxSprite_Destroy);
    if (tapestry::triggers::flag(env, self->toAtom(), "m_bResize"))
        dw::unlisten(env, self, dw::part(env, self, "m_spResize"), "mouseDown", "StartResize");
    dw::unlisten(env, self, dw::part(env, self, "m_spTitlebar"), "mouseDown", "StartDrag");
    dw::unlisten(env, self, dw::part(env, self, "m_spScrollbar"), "qx_evt_scrolling", "ScrollContent");
    dw::unlisten(env, self, dw::part(env, self, "m_tfContent"), "scroll", "UpdateScrollbar");
}

tapestry::SpriteObject* qxDebugWindow_DebugButton_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return debugwindowparts::windowSlots(self, env)->m_btnToggleDebug;
}

void qxDebugWindow_DebugButton_set(tapestry::SpriteObject* self, tapestry::SpriteObject* value, MethodEnv* env)
{
    tapestry::triggers::setField(env, self, "m_btnToggleDebug", tapestry::triggers::A(value));
}

// The whole log, one line a paragraph, as the body of a new message to the address field's
// recipient; the mail client opens through the player's URL opener.
void qxDebugWindow_OnEmail(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    namespace rt = tapestry::triggers;
    Atom lines = rt::callMethod(
        env, rt::getProperty(env, dw::part(env, self, "m_tfContent"), "text"), "split", { rt::textAtom(env, "\r") });
    Atom body = rt::callMethod(env, lines, "join", { rt::textAtom(env, "\r\n") });
    Atom encoded = rt::callFunction(env, rt::definition(env, "", "encodeURIComponent"), { body });
    std::u16string address = u"mailto:" + rt::textField(env, dw::part(env, self, "m_tfUrl"), "text")
        + u"?subject=debuglog&body=" + rt::textOf(env, encoded);
    Atom request = dw::newOf(env, "lumen.net", "URLRequest", { rt::textAtom(env, address) });
    rt::callFunction(env, rt::definition(env, "lumen.net", "navigateToURL"), { request });
    std::u16string count = rt::numberText(env, rt::toNumber(rt::getProperty(env, lines, "length")));
    qxDebugWindow_debug_trace(self, rt::newText(env, u"Count: " + count), env);
}

void qxDebugWindow_OnGo(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    namespace rt = tapestry::triggers;
    Atom windowClass = rt::courseClass(env, ClassNumber::qxDebugWindow)->toAtom();
    Atom address = rt::getProperty(env, dw::part(env, self, "m_tfUrl"), "text");
    rt::setProperty(env, windowClass, "DebugURL", address);
    dw::storeCourseAddress(env, rt::getProperty(env, windowClass, "DebugURL"));
    Atom event = dw::newOf(env, "lumen.events", "Event", { rt::textAtom(env, "debug_link_clicked") });
    rt::callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

void qxDebugWindow_UpdateMemory(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    namespace rt = tapestry::triggers;
    double total = dw::memoryInMegabytes(env);
    double growth = total - rt::toNumber(dw::part(env, self, "m_nInitMemory"));
    rt::setProperty(env, dw::part(env, self, "m_tfMemory"), "text", rt::textAtom(env, dw::twoDecimals(env, growth)));
    rt::setProperty(
        env, dw::part(env, self, "m_tfMemoryTotal"), "text", rt::textAtom(env, dw::twoDecimals(env, total)));
    dw::placeMemoryFigures(env, self, tapestry::engine::spriteFields(self, env)->m_nWidth);
}

void qxDebugWindow_StartResize(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    Atom stage = dw::stageOf(env, self);
    if (!dw::so::present(stage))
        return;
    dw::listen(env, self, stage, "mouseMove", "Resizing");
    dw::listen(env, self, stage, "mouseUp", "EndResize");
}

// The grip follows the pointer: the window's size is the pointer's place in its own coordinates.
void qxDebugWindow_Resizing(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    Atom window = self->toAtom();
    dw::setNumber(env, window, "width", dw::numberOf(env, window, "mouseX"));
    dw::setNumber(env, window, "height", dw::numberOf(env, window, "mouseY"));
}

void qxDebugWindow_EndResize(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    Atom stage = dw::stageOf(env, self);
    dw::unlisten(env, self, stage, "mouseMove", "Resizing");
    dw::unlisten(env, self, stage, "mouseUp", "EndResize");
}

void qxDebugWindow_StartDrag(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    tapestry::triggers::callMethod(env, self->toAtom(), "startDrag", { falseAtom });
    Atom stage = dw::stageOf(env, self);
    if (dw::so::present(stage))
        dw::listen(env, self, stage, "mouseUp", "EndDrag");
}

void qxDebugWindow_EndDrag(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    tapestry::triggers::callMethod(env, self->toAtom(), "stopDrag");
    dw::unlisten(env, self, dw::stageOf(env, self), "mouseUp", "EndDrag");
}

void qxDebugWindow_debug_trace_handler(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    if (!event)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    qxDebugWindow_debug_trace(self, rt::textOrNull(env, rt::getProperty(env, event->toAtom(), "Message")), env);
}

// One message, as a paragraph at the end of the log, which then shows its last lines. A leading
// "ERROR:" or "WARNING:" becomes its coloured label; an error also turns the debug button red.
void qxDebugWindow_debug_trace(tapestry::SpriteObject* self, String* message, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    namespace rt = tapestry::triggers;
    if (!message)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    std::u16string text = rt::units(message);
    if (rt::startsWith(text, u"ERROR:")) {
        Atom button = dw::part(env, self, "m_btnToggleDebug");
        if (dw::so::present(button))
            rt::setProperty(env, button, "TextColor", rt::Ai(env, 0xFF0000));
        text = dw::kErrorLabel + text.substr(6);
    } else if (rt::startsWith(text, u"WARNING:")) {
        text = dw::kWarningLabel + text.substr(8);
    }
    std::u16string paragraph = text.empty() ? std::u16string() : dw::kParagraphOpen + text + dw::kParagraphClose;
    Atom log = dw::part(env, self, "m_tfContent");
    rt::setProperty(env, log, "htmlText", rt::textAtom(env, rt::textField(env, log, "htmlText") + paragraph));
    dw::setContentHeightToLog(env, self);
    rt::callMethod(env, dw::part(env, self, "m_spScrollbar"), "ScrollTo",
        { rt::num(env, dw::logTextHeight(env, self)), trueAtom });
}

// The bar's position p (pixels of content) shows the line that lies as far down the log's lines.
void qxDebugWindow_ScrollContent(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    namespace rt = tapestry::triggers;
    if (!event)
        env->toplevel()->throwTypeError(kErrorNullObjectAccess);
    Atom log = dw::part(env, self, "m_tfContent");
    double p = rt::toNumber(rt::getProperty(env, event->toAtom(), "Position"));
    double range = dw::numberOf(env, log, "textHeight") - dw::numberOf(env, log, "height");
    double line = 1 + p / range * (dw::numberOf(env, log, "maxScrollV") - 1);
    rt::setProperty(env, log, "scrollV", rt::Ai(env, doubleToInt32(line)));
}

void qxDebugWindow_UpdateScrollbar(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    tapestry::triggers::callMethod(
        env, dw::part(env, self, "m_spScrollbar"), "SyncToText", { dw::part(env, self, "m_tfContent") });
}

void qxDebugWindow_ShowExplorer(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    Atom event = debugwindowparts::newOf(env, "lumen.events", "Event", { rt::textAtom(env, "show_explorer") });
    rt::callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

void qxDebugWindow_ShowRegions(tapestry::SpriteObject*, tapestry::EventObject*, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    rt::callFunction(
        env, rt::definition(env, "lumen.profiler", "showRedrawRegions"), { trueAtom, rt::num(env, 0xFF0000) });
}

void qxDebugWindow_HideRegions(tapestry::SpriteObject*, tapestry::EventObject*, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    rt::callFunction(
        env, rt::definition(env, "lumen.profiler", "showRedrawRegions"), { falseAtom, rt::num(env, 0xFF0000) });
}

void qxDebugWindow_RunGC(tapestry::SpriteObject*, tapestry::EventObject*, MethodEnv* env)
{
    namespace rt = tapestry::triggers;
    rt::callMethod(env, rt::definition(env, "lumen.system", "System"), "gc");
}

void qxDebugWindow_ClearText(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    namespace dw = debugwindowparts;
    namespace rt = tapestry::triggers;
    rt::setProperty(env, dw::part(env, self, "m_tfContent"), "text", rt::textAtom(env, ""));
    dw::setContentHeightToLog(env, self);
}

} // namespace mvmplus::courseplayer::compiled
