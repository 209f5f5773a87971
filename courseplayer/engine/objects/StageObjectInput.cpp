// qxStageObject: the click area and its hot area, enabling and review mode, and the pointer: trigger
// events from the click area's mouse events, hover changes deferred while a button is held, the
// compound roll-out, release outside, click outside and the right button; the press and release
// hand-offs to the drag controls.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/qxStageObject.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <limits>
#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace {

// The script's null-reference error (TypeError 1009).
constexpr int32_t kInputNullAccess = 1009;

namespace so = tapestry::stageobjects;
namespace rt = tapestry::triggers;
using so::boolField;
using so::present;
using tapestry::SpriteObject;

Atom inputClickArea(MethodEnv* env, SpriteObject* self) { return rt::field(env, self, "m_spClickArea"); }
Atom inputHotArea(MethodEnv* env, SpriteObject* self) { return rt::field(env, self, "m_spHotArea"); }
Atom inputStage(MethodEnv* env, Atom display)
{
    Atom stage = rt::getProperty(env, display, "stage");
    return present(stage) ? stage : nullObjectAtom;
}
bool inputOnStage(MethodEnv* env, SpriteObject* self) { return present(inputStage(env, self->toAtom())); }

bool inputHasEvent(MethodEnv* env, SpriteObject* self, const char* name)
{
    return atomToBoolean(rt::callMethod(env, self->toAtom(), "HasEvent", { rt::textAtom(env, name) }));
}

// Whether the value is an instance of a class of the course player library that may not be built
// yet (false while it is not).
bool inGroup(MethodEnv* env, Atom container)
{
    return rt::isInstanceOf(env, container, tapestry::course::classFor(tapestry::course::EngineRole::ObjectGroup));
}

Atom objectParentOf(MethodEnv* env, SpriteObject* self) { return rt::field(env, self, "m_oObjectParent"); }

Atom newSpriteInstance(MethodEnv* env)
{
    return rt::constructClass(env, tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Sprite), {});
}

bool isSprite(MethodEnv* env, Atom value)
{
    return atomIsObject(value) && tapestry::engine::apiClass(env, mvmplus::api::ClassNumber::Sprite)->isInstance(value);
}

// A mouse event that the object makes itself: bubbling, not cancellable, no local position, no
// related object, no modifier keys, no button down and no wheel delta.
Atom ownMouseEvent(MethodEnv* env, const char* type)
{
    Atom cls = rt::definition(env, "lumen.events", "MouseEvent");
    double nan = std::numeric_limits<double>::quiet_NaN();
    return rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)),
        { rt::textAtom(env, type), trueAtom, falseAtom, rt::num(env, nan), rt::num(env, nan), nullObjectAtom, falseAtom,
            falseAtom, falseAtom, falseAtom, rt::Ai(env, 0) });
}

void handleOwn(MethodEnv* env, SpriteObject* self, const char* type)
{
    rt::callMethod(env, self->toAtom(), "HandleMouseEvent", { ownMouseEvent(env, type) });
}

Atom pointerOn(MethodEnv* env, Atom display)
{
    return rt::callMethod(env, so::utilsClass(env), "GetMousePos", { display });
}

bool shapeHit(MethodEnv* env, Atom display, Atom point)
{
    if (!present(display))
        return false;
    return atomToBoolean(rt::callMethod(env, display, "hitTestPoint",
        { rt::getProperty(env, point, "x"), rt::getProperty(env, point, "y"), trueAtom }));
}

// The nearest stage object at or above the display object in its parent chain, or null.
Atom stageObjectAbove(MethodEnv* env, Atom display)
{
    Atom at = display;
    while (atomIsObject(at)) {
        if (rt::isInstanceOf(env, at, ClassNumber::qxStageObject))
            return at;
        at = rt::getProperty(env, at, "parent");
    }
    return nullObjectAtom;
}

std::vector<Atom> objectsUnderPointer(MethodEnv* env, Atom stage, Atom point)
{
    Atom list = rt::callMethod(env, stage, "getObjectsUnderPoint", { point });
    std::vector<Atom> out;
    uint32_t count = present(list) ? rt::lengthOf(env, list) : 0;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(rt::itemOf(env, list, i));
    return out;
}

bool utilsFlag(MethodEnv* env, const char* name) { return so::boolOf(rt::getProperty(env, so::utilsClass(env), name)); }

// The rectangle of the object's size in the default hot-area colour, drawn into the hot area.
void drawDefaultHotArea(MethodEnv* env, SpriteObject* self, Atom hot)
{
    auto f = tapestry::engine::spriteFields(self, env);
    Atom fill = rt::construct(env, ClassNumber::qxFill, { rt::Ai(env, 0xFF0000) });
    rt::callMethod(env, rt::courseClass(env, ClassNumber::qxArt)->toAtom(), "DrawRoundFillRect",
        { rt::getProperty(env, hot, "graphics"), rt::Ai(env, 0), rt::Ai(env, 0), rt::Ai(env, f->m_nWidth),
            rt::Ai(env, f->m_nHeight), rt::Ai(env, 0), fill });
}

void removeFromStageParent(MethodEnv* env, Atom display)
{
    if (!present(display) || !present(inputStage(env, display)))
        return;
    Atom parent = rt::getProperty(env, display, "parent");
    if (present(parent))
        rt::callMethod(env, parent, "removeChild", { display });
}

// A library symbol by linkage name, as a Sprite; a name that names no class raises, and an instance
// that is no Sprite raises too.
Atom symbolSprite(MethodEnv* env, const std::u16string& name)
{
    Atom instance = rt::callMethod(env, so::utilsClass(env), "CreateIcon", { rt::textAtom(env, name) });
    if (!isSprite(env, instance))
        env->toplevel()->throwTypeError(kInputNullAccess);
    return instance;
}

std::vector<std::u16string> splitAtCommas(const std::u16string& text)
{
    std::vector<std::u16string> out;
    size_t start = 0;
    while (true) {
        size_t comma = text.find(u',', start);
        out.push_back(text.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start));
        if (comma == std::u16string::npos)
            return out;
        start = comma + 1;
    }
}

// The hot area from the hotlink id's form; raises when the symbol library cannot give it.
void buildHotArea(MethodEnv* env, SpriteObject* self, const std::u16string& id)
{
    if (id.empty()) {
        if (!present(inputHotArea(env, self)))
            rt::setField(env, self, "m_spHotArea", newSpriteInstance(env));
        drawDefaultHotArea(env, self, inputHotArea(env, self));
        return;
    }
    removeFromStageParent(env, inputHotArea(env, self));
    if (id[0] != u'@') {
        rt::setField(env, self, "m_spHotArea", symbolSprite(env, id));
        return;
    }
    // "@name:i,j,...": without a ":" the name's range ends before it starts and names no symbol.
    size_t colon = id.find(u':');
    std::u16string name = colon == std::u16string::npos ? std::u16string(u"@") : id.substr(1, colon - 1);
    Atom instance = symbolSprite(env, name);
    Atom hot = newSpriteInstance(env);
    rt::setField(env, self, "m_spHotArea", hot);
    std::vector<std::u16string> entries = splitAtCommas(id.substr(colon + 1));
    for (size_t i = entries.size(); i-- > 0;) {
        double index = rt::parseIntOf(env, rt::newText(env, entries[i]));
        Atom child = rt::callMethod(env, instance, "getChildAt", { rt::num(env, index) });
        rt::callMethod(env, hot, "addChildAt", { child, rt::Ai(env, 0) });
    }
}

} // namespace

// ---- the click area ----

void qxStageObject_InitClickArea(SpriteObject* self, MethodEnv* env)
{
    bool dragEnabled = boolField(env, self, "m_bDragEnabled");
    so::setBool(env, self, "m_bHasMouseTrigger", dragEnabled);
    Atom events = so::memberOf(env, so::record(env, self), "events");
    Atom parentEvents = rt::field(env, self, "m_listParentEvents");
    double parentCount = present(parentEvents) ? so::numberOf(rt::getProperty(env, parentEvents, "Count")) : 0;
    bool dragControl = present(rt::field(env, self, "m_oDragPath")) || present(rt::field(env, self, "m_oDragRotation"));
    if (!present(events) && !boolField(env, self, "m_bInternalOverride") && !dragEnabled && parentCount < 1
        && !dragControl)
        return;
    Atom click = inputClickArea(env, self);
    auto listen = [&](const char* type) { so::listenOn(env, self, click, type, "HandleMouseEvent"); };
    if (inputHasEvent(env, self, "onrelease") || boolField(env, self, "m_bInternalRelease")) {
        so::setBool(env, self, "m_bHasMouseTrigger", true);
        listen("click");
    }
    if (inputHasEvent(env, self, "onpress") || boolField(env, self, "m_bInternalPress") || dragEnabled || dragControl) {
        so::setBool(env, self, "m_bHasMouseTrigger", true);
        listen("mouseDown");
    }
    if (inputHasEvent(env, self, "onrollover") || inputHasEvent(env, self, "onrollout")
        || boolField(env, self, "m_bInternalRollover") || boolField(env, self, "m_bInternalRollout")) {
        so::setBool(env, self, "m_bHasMouseTrigger", true);
        listen("rollOver");
        listen("rollOut");
    }
    if (inputHasEvent(env, self, "ondoubleclick")) {
        so::setBool(env, self, "m_bHasMouseTrigger", true);
        so::setBool(env, self, "m_bDoubleClickEnabled", true);
        listen("doubleClick");
    }
    // The slide asks for the right button itself: no listener.
    for (const char* name : { "onrightrelease", "onrightpress" }) {
        if (inputHasEvent(env, self, name)) {
            so::setBool(env, self, "m_bHasMouseTrigger", true);
            so::setBool(env, self, "m_bRightMouseEnabled", true);
        }
    }
}

void qxStageObject_CreateClickArea(SpriteObject* self, MethodEnv* env)
{
    std::u16string id;
    Atom state = tapestry::engine::callVirtual(
        env, self->toAtom(), Dispatch::qxStageObject_GetStateData, { rt::field(env, self, "m_strCurrentState") });
    if (present(state))
        id = so::textOf(env, so::memberOf(env, state, "hotlinkid"));
    Atom click = inputClickArea(env, self);
    if (!present(click))
        return;
    if (present(inputHotArea(env, self)) && id == rt::textField(env, self->toAtom(), "m_strHotlinkId"))
        return;
    rt::setField(env, self, "m_strHotlinkId", rt::textAtom(env, id));
    if (present(inputHotArea(env, self)))
        rt::callMethod(env, rt::getProperty(env, inputHotArea(env, self), "graphics"), "clear");

    ExceptionFrame frame(env->core());
    try {
        buildHotArea(env, self, id);
        frame.endTryFrame();
    } catch (Exception*) {
        frame.beginCatchFrame();
        std::u16string line = !id.empty() && id[0] == u'@'
            ? u"ERROR: Unable to create hotlink area using id and indexes: '" + id + u"'. "
            : u"ERROR: The object with hotlink id '" + id + u"' is not defined. ";
        so::traceWithId(env, self, line.c_str());
        if (!present(inputHotArea(env, self)))
            rt::setField(env, self, "m_spHotArea", newSpriteInstance(env));
        drawDefaultHotArea(env, self, inputHotArea(env, self));
    }

    if (boolField(env, self, "m_bHasMouseTrigger"))
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_UpdateMouseEnabledAndButtonMode);
    rt::setProperty(env, click, "mouseChildren", falseAtom);
    rt::setProperty(env, click, "doubleClickEnabled", rt::A(boolField(env, self, "m_bDoubleClickEnabled")));
    rt::setProperty(env, click, "alpha", rt::Ai(env, 0));
    // Just above the background, below all other content.
    int32_t index = present(rt::field(env, self, "m_spBg")) ? 1 : 0;
    rt::callMethod(env, self->toAtom(), "addChildAt", { click, rt::Ai(env, index) });
    rt::callMethod(env, click, "addChild", { inputHotArea(env, self) });
}

void qxStageObject_UpdateMouseEnabledAndButtonMode(SpriteObject* self, MethodEnv* env)
{
    bool allowed = true;
    Atom container = objectParentOf(env, self);
    if (inGroup(env, container))
        allowed = rt::flag(env, container, "ClickEnabled");
    rt::setProperty(
        env, inputClickArea(env, self), "mouseEnabled", rt::A(boolField(env, self, "m_bEnabled") && allowed));
}

bool qxStageObject_ClickEnabled_get(SpriteObject* self, MethodEnv* env) { return boolField(env, self, "m_bEnabled"); }

void qxStageObject_ClickEnabled_set(SpriteObject* self, bool value, MethodEnv* env)
{
    if (value == boolField(env, self, "m_bEnabled"))
        return;
    so::setBool(env, self, "m_bEnabled", value);
    if (present(inputClickArea(env, self)))
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_UpdateMouseEnabledAndButtonMode);
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxSprite_QueueRedraw);
}

bool qxStageObject_ReviewMode_get(SpriteObject* self, MethodEnv* env) { return boolField(env, self, "m_bReviewMode"); }

void qxStageObject_ReviewMode_set(SpriteObject* self, bool value, MethodEnv* env)
{
    if (value == boolField(env, self, "m_bReviewMode"))
        return;
    so::setBool(env, self, "m_bReviewMode", value);
    // Leaving review mode does not enable the object again.
    if (value)
        rt::setProperty(env, self->toAtom(), "ClickEnabled", falseAtom);
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxSprite_QueueRedraw);
}

bool qxStageObject_EnableDoubleClick_get(SpriteObject* self, MethodEnv* env)
{
    return boolField(env, self, "m_bDoubleClickEnabled");
}

void qxStageObject_EnableDoubleClick_set(SpriteObject* self, bool value, MethodEnv* env)
{
    so::setBool(env, self, "m_bDoubleClickEnabled", value);
}

bool qxStageObject_RightMouseEnabled_get(SpriteObject* self, MethodEnv* env)
{
    return boolField(env, self, "m_bRightMouseEnabled");
}

SpriteObject* qxStageObject_ClickArea_get(SpriteObject* self, MethodEnv* env)
{
    Atom click = inputClickArea(env, self);
    return present(click) ? static_cast<SpriteObject*>(atomObject(click)) : nullptr;
}

ArrayObject* qxStageObject_GetClickAreas(SpriteObject* self, MethodEnv* env)
{
    Atom list = rt::newArray(env);
    rt::push(env, list, inputClickArea(env, self));
    return static_cast<ArrayObject*>(atomObject(list));
}

bool qxStageObject_CheckHitArea(SpriteObject* self, MethodEnv* env)
{
    Atom stage = inputStage(env, self->toAtom());
    Atom click = inputClickArea(env, self);
    if (!present(stage) || !present(click))
        return false;
    return shapeHit(env, click, pointerOn(env, stage));
}

// ---- pointer triggers ----

void qxStageObject_HandleMouseEvent(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!boolField(env, self, "m_bEnabled") || !event)
        return;
    std::u16string type = rt::textOf(env, rt::getProperty(env, event->toAtom(), "type"));
    Atom stage = inputStage(env, self->toAtom());
    if (utilsFlag(env, "MouseDown") && (type == u"rollOver" || type == u"rollOut")) {
        // Deferred until the button is released.
        if (type == u"rollOver") {
            so::setBool(env, self, "m_bOverOnRelease", true);
            so::setBool(env, self, "m_bOutOnRelease", false);
        } else {
            if (!boolField(env, self, "m_bMouseOver"))
                return;
            so::setBool(env, self, "m_bOverOnRelease", false);
            so::setBool(env, self, "m_bOutOnRelease", true);
        }
        if (!boolField(env, self, "m_bWaitingMouseUp")) {
            so::setBool(env, self, "m_bWaitingMouseUp", true);
            so::listenOn(env, self, stage, "mouseUp", "HandleHoverEvents");
        }
        return;
    }
    if (type == u"click") {
        rt::callMethod(env, self->toAtom(), "StopObjectDrag");
        so::dispatchAction(env, self, "onrelease");
    } else if (type == u"mouseDown") {
        rt::setProperty(env, so::utilsClass(env), "Dragging", falseAtom);
        so::listenOn(env, self, stage, "mouseUp", "HandleReleaseOutside");
        Atom path = rt::field(env, self, "m_oDragPath");
        if (present(path)) {
            Atom cls = rt::definition(env, "lumen.geom", "Point");
            Atom at = rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)),
                { rt::getProperty(env, event->toAtom(), "stageX"), rt::getProperty(env, event->toAtom(), "stageY") });
            rt::callMethod(env, path, "StartDrag", { at });
        } else if (!atomToBoolean(rt::callMethod(env, self->toAtom(), "CheckDragRotation", { event->toAtom() }))) {
            rt::callMethod(env, self->toAtom(), "CheckObjectDrag");
        }
        so::dispatchAction(env, self, "onpress");
    } else if (type == u"rollOut") {
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_CheckRollOut);
    } else if (type == u"rollOver") {
        if (!boolField(env, self, "m_bMouseOver"))
            tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::qxStageObject_CheckRollOver);
    } else if (type == u"doubleClick") {
        so::dispatchAction(env, self, "ondoubleclick");
    } else if (type == u"ReleaseOutside") {
        so::dispatchAction(env, self, "onreleaseoutside");
    } else if (type == u"ClickOutside") {
        so::dispatchAction(env, self, "onclickoutside");
    } else if (type == u"RightRelease") {
        so::dispatchAction(env, self, "onrightrelease");
    } else if (type == u"RightPress") {
        so::dispatchAction(env, self, "onrightpress");
    }
}

void qxStageObject_HandleHoverEvents(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom stage = inputStage(env, self->toAtom());
    if (!present(stage))
        return;
    so::stopListening(env, self, stage, "mouseUp", "HandleHoverEvents");
    so::setBool(env, self, "m_bWaitingMouseUp", false);
    if (boolField(env, self, "m_bOverOnRelease") && !boolField(env, self, "m_bMouseOver")) {
        Atom target = event ? rt::getProperty(env, event->toAtom(), "target") : nullObjectAtom;
        if (target == inputClickArea(env, self))
            handleOwn(env, self, "rollOver");
    } else if (boolField(env, self, "m_bOutOnRelease")) {
        handleOwn(env, self, "rollOut");
    }
    so::setBool(env, self, "m_bOverOnRelease", false);
    so::setBool(env, self, "m_bOutOnRelease", false);
}

void qxStageObject_CheckRollOver(SpriteObject* self, MethodEnv* env)
{
    Atom stage = inputStage(env, self->toAtom());
    so::stopListening(env, self, stage, "mouseMove", "CheckCompoundRollOut");
    bool wasOver = boolField(env, self, "m_bMouseOver");
    so::setBool(env, self, "m_bMouseOver", true);
    so::dispatchAction(env, self, "onrollover");
    stage = inputStage(env, self->toAtom());
    if (!wasOver && present(stage)) {
        // What lies above the object now does not end its hover later.
        Atom table = rt::newPlainObject(env);
        rt::setField(env, self, "m_listRollout", table);
        std::vector<Atom> under = objectsUnderPointer(env, stage, pointerOn(env, stage));
        for (size_t i = under.size(); i-- > 0;) {
            Atom object = stageObjectAbove(env, under[i]);
            if (!present(object))
                continue;
            rt::setPublicMember(env, table, rt::newText(env, rt::textField(env, object, "AbsoluteId")), object);
            if (object == self->toAtom())
                break;
        }
    }
    if (!inputOnStage(env, self))
        rt::callMethod(env, self->toAtom(), "CheckCompoundRollOut", { nullObjectAtom });
}

void qxStageObject_CheckRollOut(SpriteObject* self, MethodEnv* env)
{
    if (!atomToBoolean(rt::callMethod(env, self->toAtom(), "CheckCompoundRollOut", { nullObjectAtom })))
        so::listenOn(env, self, inputStage(env, self->toAtom()), "mouseMove", "CheckCompoundRollOut");
}

bool qxStageObject_CheckCompoundRollOut(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    bool out = true;
    Atom stage = inputStage(env, self->toAtom());
    Atom table = rt::field(env, self, "m_listRollout");
    if (present(stage) && present(table)) {
        Atom point = pointerOn(env, stage);
        std::vector<Atom> under = objectsUnderPointer(env, stage, point);
        if (shapeHit(env, inputClickArea(env, self), point)) {
            out = false;
            for (size_t i = under.size(); i-- > 0;) {
                Atom object = stageObjectAbove(env, under[i]);
                if (!present(object))
                    continue;
                if (object == self->toAtom())
                    break;
                String* key = rt::newText(env, rt::textField(env, object, "AbsoluteId"));
                if (rt::hasPublicMember(env, table, key) && present(rt::getPublicMember(env, table, key)))
                    continue;
                if (shapeHit(env, rt::getProperty(env, object, "m_spClickArea"), point)) {
                    out = true;
                    break;
                }
            }
        }
        if (!out)
            return false;
    }
    so::stopListening(env, self, stage, "mouseMove", "CheckCompoundRollOut");
    rt::setField(env, self, "m_listRollout", nullObjectAtom);
    so::setBool(env, self, "m_bMouseOver", false);
    so::dispatchAction(env, self, "onrollout");
    return true;
}

void qxStageObject_CheckClickOutside(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom slide = rt::field(env, self, "m_oSlideOwner");
    if (!present(slide) || atomToBoolean(rt::callMethod(env, slide, "MouseOnOverlay")))
        return;
    Atom point = pointerOn(env, slide);
    double x = rt::toNumber(rt::getProperty(env, point, "x")), y = rt::toNumber(rt::getProperty(env, point, "y"));
    if (!(x >= 0 && x <= rt::toNumber(rt::getProperty(env, slide, "width")) && y >= 0
            && y <= rt::toNumber(rt::getProperty(env, slide, "height"))))
        return;
    Atom at = rt::callMethod(env, slide, "GetObjectUnderMouse");
    if (!isSprite(env, at))
        at = nullObjectAtom;
    bool inside = at == self->toAtom();
    while (present(at) && !inside) {
        // A zoom image belongs to the object that shows it.
        if (rt::isInstanceOf(env, at, tapestry::course::classFor(tapestry::course::EngineRole::Image))
            && rt::textField(env, at, "Id").find(u"zoom") != std::u16string::npos)
            at = rt::getProperty(env, at, "ObjectParent");
        else
            at = rt::getProperty(env, at, "parent");
        if (!isSprite(env, at))
            at = nullObjectAtom;
        inside = at == self->toAtom();
    }
    if (!inside && inputHasEvent(env, self, "onclickoutside"))
        handleOwn(env, self, "ClickOutside");
}

void qxStageObject_HandleReleaseOutside(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom stage = inputStage(env, self->toAtom());
    so::stopListening(env, self, stage, "mouseUp", "HandleReleaseOutside");
    rt::callMethod(env, self->toAtom(), "StopObjectDrag");
    rt::callMethod(env, self->toAtom(), "StopDragPaths", { rt::A(event) });
    Atom container = objectParentOf(env, self);
    if (inGroup(env, container)
        || rt::isInstanceOf(env, container, tapestry::course::classFor(tapestry::course::EngineRole::StateObject)))
        rt::callMethod(env, container, "StopObjectDrag");
    stage = inputStage(env, self->toAtom());
    Atom hot = inputHotArea(env, self);
    if (present(stage) && present(hot) && !shapeHit(env, hot, pointerOn(env, stage)))
        handleOwn(env, self, "ReleaseOutside");
}

namespace {

bool rightButton(MethodEnv* env, SpriteObject* self, const char* type)
{
    Atom stage = inputStage(env, self->toAtom());
    Atom click = inputClickArea(env, self);
    if (!present(stage) || !present(click) || !shapeHit(env, click, pointerOn(env, stage)))
        return false;
    handleOwn(env, self, type);
    return true;
}

} // namespace

bool qxStageObject_HandleRightPress(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    return rightButton(env, self, "RightPress");
}

bool qxStageObject_HandleRightRelease(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    return rightButton(env, self, "RightRelease");
}

// ---- the hand-offs to the drag controls ----

bool qxStageObject_CheckDragRotation(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom rotation = rt::field(env, self, "m_oDragRotation");
    if (present(rotation)) {
        Atom cls = rt::definition(env, "lumen.geom", "Point");
        Atom at = rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)),
            { rt::getProperty(env, rt::A(event), "stageX"), rt::getProperty(env, rt::A(event), "stageY") });
        rt::callMethod(env, rotation, "StartDrag", { at });
        return true;
    }
    Atom container = objectParentOf(env, self);
    if (inGroup(env, container)) {
        if (rt::flag(env, container, "ClickEnabled"))
            return atomToBoolean(rt::callMethod(env, container, "CheckDragRotation", { rt::A(event) }));
        so::stopListening(env, self, inputStage(env, self->toAtom()), "mouseUp", "HandleReleaseOutside");
    }
    return false;
}

void qxStageObject_StopDragPaths(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom path = rt::field(env, self, "m_oDragPath");
    Atom rotation = rt::field(env, self, "m_oDragRotation");
    if (present(path) || present(rotation)) {
        Atom at = nullObjectAtom;
        if (event) {
            Atom cls = rt::definition(env, "lumen.geom", "Point");
            at = rt::constructClass(env, static_cast<ClassClosure*>(atomObject(cls)),
                { rt::getProperty(env, event->toAtom(), "stageX"), rt::getProperty(env, event->toAtom(), "stageY") });
        }
        rt::callMethod(env, present(path) ? path : rotation, "StopDrag", { at });
        return;
    }
    Atom container = objectParentOf(env, self);
    if (inGroup(env, container))
        rt::callMethod(env, container, "StopDragPaths", { rt::A(event) });
}

} // namespace mvmplus::courseplayer::compiled
