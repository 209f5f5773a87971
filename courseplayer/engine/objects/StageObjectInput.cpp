// qxStageObject: the click area and its hot area, enabling and review mode, and the pointer: trigger
// events from the click area's mouse events, hover changes deferred while a button is held, the
// compound roll-out, release outside, click outside and the right button; the press and release
// hand-offs to the drag controls.

#include "courseplayer/engine/EngineRoles.h"
#include "courseplayer/engine/objects/StageObjectSupport.h"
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
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/api/ApiLibrary/Ids/Point.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Slots/Point.h"
#include "generated/courseplayer/engine/Ids/qxIStageObject.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlideBase.h"
#include "generated/courseplayer/engine/Ids/qxSprite.h"
#include "generated/courseplayer/engine/Ids/qxStageObject.h"
#include "generated/courseplayer/engine/Slots/qxObjectSprite.h"
#include "generated/courseplayer/engine/Slots/qxStageObject.h"
#include "generated/courseplayer/engine/qxStageObject.h"
#include "generated/courseplayer/model/Ids/qdObject.h"
#include "generated/courseplayer/model/Ids/qdObjectData.h"
#include "generated/courseplayer/model/Slots/qdObject.h"
#include "generated/courseplayer/model/Slots/qdObjectData.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxListEvents.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
#include "generated/courseplayer/vector/Ids/qxArt.h"
#include "generated/courseplayer/vector/Ids/qxFill.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <limits>
#include <string>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

// The script's null-reference error (TypeError 1009).
constexpr int32_t kInputNullAccess = 1009;

namespace so = tapestry::stageobjects;
using so::present;
using tapestry::SpriteObject;

// The slot is read afresh on each call, so a hot area replaced in the middle of a method is seen
// by the next read. Both areas can be null.
Atom inputClickArea(MethodEnv* env, SpriteObject* self) { return kit::A(so::fields(env, self)->m_spClickArea); }
Atom inputHotArea(MethodEnv* env, SpriteObject* self) { return kit::A(so::fields(env, self)->m_spHotArea); }
// Gives the null atom when the display object is off the stage, so callers need only one test.
Atom inputStage(MethodEnv* env, Atom display)
{
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, display);
    return present(stage) ? stage : nullObjectAtom;
}
bool inputOnStage(MethodEnv* env, SpriteObject* self) { return present(inputStage(env, self->toAtom())); }

bool inputHasEvent(MethodEnv* env, SpriteObject* self, const char* name)
{
    return atomToBoolean(kit::call(env, Member::qxStageObject_HasEvent, self->toAtom(), kit::textAtom(env, name)));
}

// Whether the value is an instance of a class of the course player library that may not be built
// yet (false while it is not).
bool inGroup(MethodEnv* env, Atom container)
{
    return kit::isInstanceOf(env, container, tapestry::course::classFor(tapestry::course::EngineRole::ObjectGroup));
}

// The object parent is a separate link from the display parent. It is the way up to an enclosing
// group, for enabling and for drags.
Atom objectParentOf(MethodEnv* env, SpriteObject* self)
{
    return kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_oObjectParent;
}

Atom newSpriteInstance(MethodEnv* env) { return kit::construct(env, api::Type::Sprite); }

bool isSprite(MethodEnv* env, Atom value) { return kit::isA(env, value, api::Type::Sprite); }

// A mouse event that the object makes itself: bubbling, not cancellable, no local position, no
// related object, no modifier keys, no button down and no wheel delta.
Atom ownMouseEvent(MethodEnv* env, const char* type)
{
    double nan = std::numeric_limits<double>::quiet_NaN();
    return kit::construct(env, api::Type::MouseEvent, kit::textAtom(env, type), trueAtom, falseAtom, kit::num(env, nan),
        kit::num(env, nan), nullObjectAtom, falseAtom, falseAtom, falseAtom, falseAtom, kit::Ai(env, 0));
}

// Calls the handler directly instead of dispatching on the click area, so no listener is needed
// for the made-up types. The enabled check at the top of the handler still applies, so a disabled
// object drops these events too.
void handleOwn(MethodEnv* env, SpriteObject* self, const char* type)
{
    kit::call(env, Member::qxStageObject_HandleMouseEvent, self->toAtom(), ownMouseEvent(env, type));
}

// The display object passed in matters: callers pass the stage when the point goes on to a hit
// test, which takes stage coordinates, and the slide when it is compared with the slide's size.
Atom pointerOn(MethodEnv* env, Atom display)
{
    return kit::callStatic(env, Member::qxUtils_static_GetMousePos, display);
}

bool shapeHit(MethodEnv* env, Atom display, Atom point)
{
    // A missing display object counts as not hit. The last argument of the call asks for a test
    // against the drawn shape, not just the bounding box, so holes in a symbol do not count.
    if (!present(display))
        return false;
    return atomToBoolean(kit::call(env, api::Member::DisplayObject_hitTestPoint, display,
        kit::fieldOf(env, point, TAPESTRY_SLOT(api::PointInstanceSlots, x)),
        kit::fieldOf(env, point, TAPESTRY_SLOT(api::PointInstanceSlots, y)), trueAtom));
}

// The nearest stage object at or above the display object in its parent chain, or null.
Atom stageObjectAbove(MethodEnv* env, Atom display)
{
    // The search starts at the object itself, so a stage object is its own answer. It ends without
    // one when the parent chain runs out.
    Atom at = display;
    while (atomIsObject(at)) {
        if (kit::isInstanceOf(env, at, ClassNumber::qxStageObject))
            return at;
        at = kit::get(env, api::Member::DisplayObject_parent, at);
    }
    return nullObjectAtom;
}

// The list runs from the bottom object to the top one, which is why callers walk it backwards to
// meet the topmost first. It is copied into a vector, and a null list gives an empty vector.
std::vector<Atom> objectsUnderPointer(MethodEnv* env, Atom stage, Atom point)
{
    Atom list = kit::call(env, api::Member::DisplayObjectContainer_getObjectsUnderPoint, stage, point);
    std::vector<Atom> out;
    uint32_t count = present(list) ? kit::lengthOf(env, list) : 0;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(kit::itemOf(env, list, i));
    return out;
}

// The rectangle of the object's size in the default hot-area colour, drawn into the hot area.
void drawDefaultHotArea(MethodEnv* env, SpriteObject* self, Atom hot)
{
    // The colour is not seen, because the hot area is placed inside the click area, whose alpha is
    // 0. Nothing is cleared here: CreateClickArea clears an existing hot area first, or an older
    // rectangle would go on taking hits.
    auto f = tapestry::engine::spriteFields(self, env);
    Atom fill = kit::construct(env, Type::qxFill, kit::Ai(env, 0xFF0000));
    kit::callStatic(env, Member::qxArt_static_DrawRoundFillRect, kit::get(env, api::Member::Sprite_graphics, hot),
        kit::Ai(env, 0), kit::Ai(env, 0), kit::Ai(env, f->m_nWidth), kit::Ai(env, f->m_nHeight), kit::Ai(env, 0), fill);
}

// Only a display object that is on the stage is taken out. One that is null or off the stage is
// left as it is.
void removeFromStageParent(MethodEnv* env, Atom display)
{
    if (!present(display) || !present(inputStage(env, display)))
        return;
    Atom parent = kit::get(env, api::Member::DisplayObject_parent, display);
    if (present(parent))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, display);
}

// A library symbol by linkage name, as a Sprite; a name that names no class raises, and an instance
// that is no Sprite raises too.
Atom symbolSprite(MethodEnv* env, const std::u16string& name)
{
    // A null instance fails the Sprite test as well. The raised error is what sends
    // CreateClickArea to its fallback rectangle.
    Atom instance = kit::callStatic(env, Member::qxUtils_static_CreateIcon, kit::textAtom(env, name));
    if (!isSprite(env, instance))
        env->toplevel()->throwTypeError(kInputNullAccess);
    return instance;
}

// Empty pieces are kept: "3,,5" gives "3", "" and "5", and an empty text gives one empty piece, so
// the result has at least one entry.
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
    // An empty id means the plain rectangle. An existing hot area sprite is used again and a new
    // one is made only when there is none.
    if (id.empty()) {
        if (!present(inputHotArea(env, self)))
            kit::store(self, &so::fields(env, self)->m_spHotArea, newSpriteInstance(env));
        drawDefaultHotArea(env, self, inputHotArea(env, self));
        return;
    }
    // The old hot area must leave the click area before the field is replaced, or its shape would
    // stay there and take hits beside the new one. If the build then fails, the field still holds
    // the old sprite and CreateClickArea adds it back.
    removeFromStageParent(env, inputHotArea(env, self));
    if (id[0] != u'@') {
        kit::store(self, &so::fields(env, self)->m_spHotArea, symbolSprite(env, id));
        return;
    }
    // "@name:i,j,...": without a ":" the name's range ends before it starts and names no symbol.
    size_t colon = id.find(u':');
    // For "@arrow:2,0" the colon is at 6, so the name is the 5 characters from 1, "arrow", and the
    // index list is "2,0".
    std::u16string name = colon == std::u16string::npos ? std::u16string(u"@") : id.substr(1, colon - 1);
    Atom instance = symbolSprite(env, name);
    Atom hot = newSpriteInstance(env);
    // Stored before the children are moved. If a child lookup raises part of the way through, the
    // field already holds this sprite and the fallback rectangle is drawn into it.
    kit::store(self, &so::fields(env, self)->m_spHotArea, hot);
    std::vector<std::u16string> entries = splitAtCommas(id.substr(colon + 1));
    // Adding a child to the hot area takes it out of the instance and shifts the indexes above it,
    // so ascending lists are worked from the end. With children A, B, C, D and "1,3", index 3
    // gives D and then 1 gives B; going forwards, 3 would be out of range once B had left.
    // Inserting at 0 keeps the listed order, here B below D.
    for (size_t i = entries.size(); i-- > 0;) {
        double index = kit::parseIntOf(env, kit::newText(env, entries[i]));
        Atom child = kit::call(env, api::Member::DisplayObjectContainer_getChildAt, instance, kit::num(env, index));
        kit::call(env, api::Member::DisplayObjectContainer_addChildAt, hot, child, kit::Ai(env, 0));
    }
}

} // namespace

// ---- the click area ----

void qxStageObject_InitClickArea(SpriteObject* self, MethodEnv* env)
{
    // Chooses the click area's listeners from the object's events, internal flags and drag
    // controls. CreateClickArea reads the trigger and double-click flags set here, so they count
    // there only when this has run first.
    bool dragEnabled = so::fields(env, self)->m_bDragEnabled;
    so::fields(env, self)->m_bHasMouseTrigger = dragEnabled;
    Atom events = kit::fieldIfAny(env, so::record(env, self), TAPESTRY_SLOT(qdObjectInstanceSlots, events));
    Atom parentEvents = kit::A(kit::slots<qxObjectSpriteInstanceSlots>(env, self)->m_listParentEvents);
    // A missing list of parent events counts as 0, the same as an empty one.
    double parentCount
        = present(parentEvents) ? so::numberOf(kit::get(env, Member::qxListEvents_Count, parentEvents)) : 0;
    bool dragControl = present(so::fields(env, self)->m_oDragPath) || present(so::fields(env, self)->m_oDragRotation);
    // With nothing that could need the pointer, the object gets no listeners and its trigger flag
    // stays false. Events handed down by a parent are enough to go on, though the listeners still
    // depend on the checks below.
    if (!present(events) && !so::fields(env, self)->m_bInternalOverride && !dragEnabled && parentCount < 1
        && !dragControl)
        return;
    Atom click = inputClickArea(env, self);
    auto listen
        = [&](const char* type) { so::listenOn(env, self, click, type, Member::qxStageObject_HandleMouseEvent); };
    // The release trigger hangs on "click", which is sent only when press and release are both on
    // the click area. A release elsewhere goes through HandleReleaseOutside.
    if (inputHasEvent(env, self, "onrelease") || so::fields(env, self)->m_bInternalRelease) {
        so::fields(env, self)->m_bHasMouseTrigger = true;
        listen("click");
    }
    // Drags need the press even without a press trigger, because the "mouseDown" branch of
    // HandleMouseEvent is where they start.
    if (inputHasEvent(env, self, "onpress") || so::fields(env, self)->m_bInternalPress || dragEnabled || dragControl) {
        so::fields(env, self)->m_bHasMouseTrigger = true;
        listen("mouseDown");
    }
    // Either trigger needs both listeners, since the two events together keep m_bMouseOver right.
    // With "rollOut" alone the flag would stay false, and a roll-out during a held button would be
    // dropped.
    if (inputHasEvent(env, self, "onrollover") || inputHasEvent(env, self, "onrollout")
        || so::fields(env, self)->m_bInternalRollover || so::fields(env, self)->m_bInternalRollout) {
        so::fields(env, self)->m_bHasMouseTrigger = true;
        listen("rollOver");
        listen("rollOut");
    }
    // The listener alone is not enough: an interactive object sends "doubleClick" only when its
    // doubleClickEnabled is set. CreateClickArea copies this flag to the click area.
    if (inputHasEvent(env, self, "ondoubleclick")) {
        so::fields(env, self)->m_bHasMouseTrigger = true;
        so::fields(env, self)->m_bDoubleClickEnabled = true;
        listen("doubleClick");
    }
    // The slide asks for the right button itself: no listener.
    for (const char* name : { "onrightrelease", "onrightpress" }) {
        if (inputHasEvent(env, self, name)) {
            so::fields(env, self)->m_bHasMouseTrigger = true;
            so::fields(env, self)->m_bRightMouseEnabled = true;
        }
    }
}

// Rebuilds the hot area when the current state's hotlink id has changed, then sets up the click
// area and places it in the object. The id stays empty when the state has no data, which leads to
// the default rectangle.
void qxStageObject_CreateClickArea(SpriteObject* self, MethodEnv* env)
{
    std::u16string id;
    Atom state = kit::callWithFrame(
        env, Member::qxStageObject_GetStateData, self->toAtom(), kit::A(so::fields(env, self)->m_strCurrentState));
    if (present(state))
        id = kit::textOrEmpty(env, kit::fieldIfAny(env, state, TAPESTRY_SLOT(qdObjectDataInstanceSlots, hotlinkid)));
    Atom click = inputClickArea(env, self);
    if (!present(click))
        return;
    // The test for an existing hot area matters on the first call, when an empty id can equal the
    // stored one although nothing has been built yet.
    if (present(inputHotArea(env, self)) && id == kit::units(so::fields(env, self)->m_strHotlinkId))
        return;
    // Stored before the build, so an id that fails is not tried again on later calls: the fallback
    // leaves a hot area, and the same id then returns early above.
    kit::storeString(self, &so::fields(env, self)->m_strHotlinkId, kit::newText(env, id));
    if (present(inputHotArea(env, self)))
        kit::call(
            env, api::Member::Graphics_clear, kit::get(env, api::Member::Sprite_graphics, inputHotArea(env, self)));

    // Script errors from the build end here as a trace line and a plain rectangle, so the object
    // keeps an area to click. The frame must be ended on the normal path, and the catch frame
    // begun before any other work in the handler.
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
        // After a failure the field may be null, or hold the previous sprite or a partly filled
        // one. Only null needs a new sprite.
        if (!present(inputHotArea(env, self)))
            kit::store(self, &so::fields(env, self)->m_spHotArea, newSpriteInstance(env));
        drawDefaultHotArea(env, self, inputHotArea(env, self));
    }

    // An object without a mouse trigger keeps the click area's mouseEnabled as it was.
    if (so::fields(env, self)->m_bHasMouseTrigger)
        kit::callWithFrame(env, Member::qxStageObject_UpdateMouseEnabledAndButtonMode, self->toAtom());
    // With its children closed to the mouse, the click area itself is the target of the events and
    // not the hot area inside it. HandleHoverEvents relies on this when it compares the target
    // with the click area.
    kit::set(env, api::Member::DisplayObjectContainer_mouseChildren, click, falseAtom);
    kit::set(env, api::Member::InteractiveObject_doubleClickEnabled, click,
        kit::A(so::fields(env, self)->m_bDoubleClickEnabled));
    // Fully transparent but still visible, so it goes on receiving mouse events; an object with
    // visible set to false would not.
    kit::set(env, api::Member::DisplayObject_alpha, click, kit::Ai(env, 0));
    // Just above the background, below all other content.
    int32_t index = present(so::fields(env, self)->m_spBg) ? 1 : 0;
    kit::call(env, Member::qxSprite_addChildAt, self->toAtom(), click, kit::Ai(env, index));
    // The hot area gives the click area its shape. Adding one that is already inside only moves it
    // to the top.
    kit::call(env, api::Member::DisplayObjectContainer_addChild, click, inputHotArea(env, self));
}

// An object in a group takes the mouse only when both it and the group are enabled: enabled in a
// disabled group gives false. The object's own flag is not changed. The click area must exist,
// which both callers here check first.
void qxStageObject_UpdateMouseEnabledAndButtonMode(SpriteObject* self, MethodEnv* env)
{
    bool allowed = true;
    Atom container = objectParentOf(env, self);
    if (inGroup(env, container))
        allowed = atomToBoolean(kit::get(env, Member::qxIStageObject_ClickEnabled, container));
    kit::set(env, api::Member::InteractiveObject_mouseEnabled, inputClickArea(env, self),
        kit::A(so::fields(env, self)->m_bEnabled && allowed));
}

bool qxStageObject_ClickEnabled_get(SpriteObject* self, MethodEnv* env) { return so::fields(env, self)->m_bEnabled; }

void qxStageObject_ClickEnabled_set(SpriteObject* self, bool value, MethodEnv* env)
{
    // An unchanged value does no work, so no redraw is queued.
    if (value == so::fields(env, self)->m_bEnabled)
        return;
    so::fields(env, self)->m_bEnabled = value;
    // Before there is a click area only the flag is kept. CreateClickArea applies it later if the
    // object has a mouse trigger.
    if (present(inputClickArea(env, self)))
        kit::callWithFrame(env, Member::qxStageObject_UpdateMouseEnabledAndButtonMode, self->toAtom());
    kit::callWithFrame(env, Member::qxSprite_QueueRedraw, self->toAtom());
}

bool qxStageObject_ReviewMode_get(SpriteObject* self, MethodEnv* env) { return so::fields(env, self)->m_bReviewMode; }

void qxStageObject_ReviewMode_set(SpriteObject* self, bool value, MethodEnv* env)
{
    if (value == so::fields(env, self)->m_bReviewMode)
        return;
    // Turning review on goes through the ClickEnabled property and not the field, so that the
    // click area's mouse input is switched off as well.
    so::fields(env, self)->m_bReviewMode = value;
    // Leaving review mode does not enable the object again.
    if (value)
        kit::set(env, Member::qxStageObject_ClickEnabled, self->toAtom(), falseAtom);
    kit::callWithFrame(env, Member::qxSprite_QueueRedraw, self->toAtom());
}

bool qxStageObject_EnableDoubleClick_get(SpriteObject* self, MethodEnv* env)
{
    return so::fields(env, self)->m_bDoubleClickEnabled;
}

void qxStageObject_EnableDoubleClick_set(SpriteObject* self, bool value, MethodEnv* env)
{
    // Changes only the flag. The click area takes it over when CreateClickArea next runs past its
    // early returns.
    so::fields(env, self)->m_bDoubleClickEnabled = value;
}

bool qxStageObject_RightMouseEnabled_get(SpriteObject* self, MethodEnv* env)
{
    return so::fields(env, self)->m_bRightMouseEnabled;
}

SpriteObject* qxStageObject_ClickArea_get(SpriteObject* self, MethodEnv* env)
{
    Atom click = inputClickArea(env, self);
    return present(click) ? static_cast<SpriteObject*>(atomObject(click)) : nullptr;
}

ArrayObject* qxStageObject_GetClickAreas(SpriteObject* self, MethodEnv* env)
{
    // The list has one entry in any case; a missing click area is not filtered out.
    Atom list = kit::newArray(env);
    kit::push(env, list, inputClickArea(env, self));
    return static_cast<ArrayObject*>(atomObject(list));
}

// Purely a geometric test at the current pointer position: it looks neither at whether the object
// is enabled nor at what lies above it.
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
    // Real mouse events and those from handleOwn both pass through here, so a disabled object
    // raises no trigger on this path. The capitalised types at the end of the chain are the ones
    // the object makes itself.
    if (!so::fields(env, self)->m_bEnabled || !event)
        return;
    std::u16string type = kit::textOf(env, kit::get(env, api::Member::Event_type, event->toAtom()));
    Atom stage = inputStage(env, self->toAtom());
    // MouseDown is a static flag shared by the stage objects, so a button pressed over another
    // object also holds back this one's hover changes.
    if (kit::statics<qxUtilsClassSlots>(env)->MouseDown && (type == u"rollOver" || type == u"rollOut")) {
        // Deferred until the button is released.
        if (type == u"rollOver") {
            // When the pointer left and came back during the hold, this cancels the pending
            // roll-out. m_bMouseOver is still true, so HandleHoverEvents raises nothing and the
            // hover simply goes on.
            so::fields(env, self)->m_bOverOnRelease = true;
            so::fields(env, self)->m_bOutOnRelease = false;
        } else {
            // Leaving without a started hover needs no roll-out. A pending roll-over stays pending
            // here; HandleHoverEvents drops it if the button is released off the click area.
            if (!so::fields(env, self)->m_bMouseOver)
                return;
            so::fields(env, self)->m_bOverOnRelease = false;
            so::fields(env, self)->m_bOutOnRelease = true;
        }
        // The flag keeps it to one listener however often the pointer crosses the edge during the
        // hold. It sits on the stage because the release can happen anywhere.
        if (!so::fields(env, self)->m_bWaitingMouseUp) {
            so::fields(env, self)->m_bWaitingMouseUp = true;
            so::listenOn(env, self, stage, "mouseUp", Member::qxStageObject_HandleHoverEvents);
        }
        return;
    }
    if (type == u"click") {
        // The drag is stopped first, so the release triggers run after it has ended.
        kit::call(env, Member::qxStageObject_StopObjectDrag, self->toAtom());
        so::dispatchAction(env, self, "onrelease");
    } else if (type == u"mouseDown") {
        // Reset before any hand-off to a drag, so a value from an earlier press does not carry
        // over.
        kit::statics<qxUtilsClassSlots>(env)->Dragging = false;
        // Must come before the drag checks, because CheckDragRotation may take this listener off
        // again.
        so::listenOn(env, self, stage, "mouseUp", Member::qxStageObject_HandleReleaseOutside);
        Atom path = so::fields(env, self)->m_oDragPath;
        // A press starts at most one kind of drag from here: the object's drag path comes first,
        // then a rotation control of its own or of a group above, then the plain object drag.
        if (present(path)) {
            Atom at
                = kit::construct(env, api::Type::Point, kit::get(env, api::Member::MouseEvent_stageX, event->toAtom()),
                    kit::get(env, api::Member::MouseEvent_stageY, event->toAtom()));
            kit::callAbove(env, path, "StartDrag", { at });
        } else if (!atomToBoolean(
                       kit::call(env, Member::qxStageObject_CheckDragRotation, self->toAtom(), event->toAtom()))) {
            kit::call(env, Member::qxStageObject_CheckObjectDrag, self->toAtom());
        }
        // Press triggers run after the drag hand-off.
        so::dispatchAction(env, self, "onpress");
    } else if (type == u"rollOut") {
        // No trigger is raised directly: the event also comes when something else covers the click
        // area, and the compound check decides whether the hover is really over.
        kit::callWithFrame(env, Member::qxStageObject_CheckRollOut, self->toAtom());
    } else if (type == u"rollOver") {
        // A roll-over while the hover still lasts, for example on coming back from an object lying
        // above, does not raise the trigger again.
        if (!so::fields(env, self)->m_bMouseOver)
            kit::callWithFrame(env, Member::qxStageObject_CheckRollOver, self->toAtom());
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
    // The listener serves one release only. The next deferred hover change adds it again.
    so::stopListening(env, self, stage, "mouseUp", Member::qxStageObject_HandleHoverEvents);
    so::fields(env, self)->m_bWaitingMouseUp = false;
    // A held-back roll-over counts only when the button is released on the click area itself. If
    // the pointer has moved on by then, it is dropped.
    if (so::fields(env, self)->m_bOverOnRelease && !so::fields(env, self)->m_bMouseOver) {
        Atom target = event ? kit::get(env, api::Member::Event_target, event->toAtom()) : nullObjectAtom;
        if (target == inputClickArea(env, self))
            handleOwn(env, self, "rollOver");
    } else if (so::fields(env, self)->m_bOutOnRelease) {
        handleOwn(env, self, "rollOut");
    }
    so::fields(env, self)->m_bOverOnRelease = false;
    so::fields(env, self)->m_bOutOnRelease = false;
}

void qxStageObject_CheckRollOver(SpriteObject* self, MethodEnv* env)
{
    Atom stage = inputStage(env, self->toAtom());
    // A watch left over from an earlier roll-out must not end the hover that begins now.
    so::stopListening(env, self, stage, "mouseMove", Member::qxStageObject_CheckCompoundRollOut);
    // Kept from before the flag is set, because the table below is filled only when a hover
    // starts.
    bool wasOver = so::fields(env, self)->m_bMouseOver;
    so::fields(env, self)->m_bMouseOver = true;
    so::dispatchAction(env, self, "onrollover");
    // Read again because the triggers just run may have taken the object off the stage.
    stage = inputStage(env, self->toAtom());
    if (!wasOver && present(stage)) {
        // What lies above the object now does not end its hover later.
        Atom table = kit::newPlainObject(env);
        kit::storeCoerced(self, &so::fields(env, self)->m_listRollout, table);
        std::vector<Atom> under = objectsUnderPointer(env, stage, pointerOn(env, stage));
        // Goes from the top down to this object and records it and the stage objects above it by
        // absolute id. With a background, this object and a label on top, the label and this
        // object are recorded and the background is not.
        for (size_t i = under.size(); i-- > 0;) {
            Atom object = stageObjectAbove(env, under[i]);
            if (!present(object))
                continue;
            kit::setDynamicProperty(env, table,
                kit::newText(env, kit::textOrEmpty(env, kit::get(env, Member::qxObjectSprite_AbsoluteId, object))),
                object);
            if (object == self->toAtom())
                break;
        }
    }
    // An object that its own trigger took off the stage is rolled out at once: without a stage the
    // compound check takes it as out.
    if (!inputOnStage(env, self))
        kit::call(env, Member::qxStageObject_CheckCompoundRollOut, self->toAtom(), nullObjectAtom);
}

// If the hover is found to go on, pointer moves are watched until CheckCompoundRollOut sees it
// end, since the click area may send no further roll-out.
void qxStageObject_CheckRollOut(SpriteObject* self, MethodEnv* env)
{
    if (!atomToBoolean(kit::call(env, Member::qxStageObject_CheckCompoundRollOut, self->toAtom(), nullObjectAtom)))
        so::listenOn(
            env, self, inputStage(env, self->toAtom()), "mouseMove", Member::qxStageObject_CheckCompoundRollOut);
}

// Returns true when the hover has ended, after raising the roll-out trigger. Without a stage or a
// table from CheckRollOver there is nothing to compare with, and the object counts as out.
bool qxStageObject_CheckCompoundRollOut(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    bool out = true;
    Atom stage = inputStage(env, self->toAtom());
    Atom table = so::fields(env, self)->m_listRollout;
    if (present(stage) && present(table)) {
        Atom point = pointerOn(env, stage);
        std::vector<Atom> under = objectsUnderPointer(env, stage, point);
        // A pointer off the click area ends the hover whatever lies above. Otherwise the objects
        // are searched from the top, and reaching this object first means that it is still
        // hovered.
        if (shapeHit(env, inputClickArea(env, self), point)) {
            out = false;
            for (size_t i = under.size(); i-- > 0;) {
                Atom object = stageObjectAbove(env, under[i]);
                if (!present(object))
                    continue;
                if (object == self->toAtom())
                    break;
                String* key = kit::newText(
                    env, kit::textOrEmpty(env, kit::get(env, Member::qxObjectSprite_AbsoluteId, object)));
                // This object was already on top when the hover began, so it does not end it.
                if (kit::hasDynamicProperty(env, table, key) && present(kit::dynamicProperty(env, table, key)))
                    continue;
                // A newcomer ends the hover only with its own click area under the pointer. A
                // popup shown since the roll-over does so when its click area is hit, but not
                // through other parts of it.
                if (shapeHit(env, kit::fieldOf(env, object, TAPESTRY_SLOT(qxStageObjectInstanceSlots, m_spClickArea)),
                        point)) {
                    out = true;
                    break;
                }
            }
        }
        // The "mouseMove" listener, if there is one, stays on for the next check.
        if (!out)
            return false;
    }
    // The watch, the table and the flag are all reset before the trigger runs, so a roll-over that
    // the trigger leads to starts a fresh hover.
    so::stopListening(env, self, stage, "mouseMove", Member::qxStageObject_CheckCompoundRollOut);
    kit::storeAtom(self, &so::fields(env, self)->m_listRollout, nullObjectAtom);
    so::fields(env, self)->m_bMouseOver = false;
    so::dispatchAction(env, self, "onrollout");
    return true;
}

void qxStageObject_CheckClickOutside(SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // Clicks on the slide's overlay do not count as outside, nor does anything without an owning
    // slide.
    Atom slide = so::fields(env, self)->m_oSlideOwner;
    if (!present(slide) || atomToBoolean(kit::call(env, Member::qxSlideBase_MouseOnOverlay, slide)))
        return;
    Atom point = pointerOn(env, slide);
    double x = kit::toNumber(kit::fieldOf(env, point, TAPESTRY_SLOT(api::PointInstanceSlots, x))),
           y = kit::toNumber(kit::fieldOf(env, point, TAPESTRY_SLOT(api::PointInstanceSlots, y)));
    // Clicks beyond the slide are ignored, with the edges counted in: on a slide 720 wide, x = 720
    // passes and 721 does not. Written as a negated test, it also turns away a position that is
    // not a number.
    if (!(x >= 0 && x <= kit::toNumber(kit::get(env, Member::qxSprite_width, slide)) && y >= 0
            && y <= kit::toNumber(kit::get(env, Member::qxSprite_height, slide))))
        return;
    Atom at = kit::call(env, Member::qxSlideBase_GetObjectUnderMouse, slide);
    if (!isSprite(env, at))
        at = nullObjectAtom;
    // The click is inside when the object under the mouse is this one or lies within it. The climb
    // through the parents ends at the first one that is no Sprite.
    bool inside = at == self->toAtom();
    while (present(at) && !inside) {
        // A zoom image belongs to the object that shows it.
        if (kit::isInstanceOf(env, at, tapestry::course::classFor(tapestry::course::EngineRole::Image))
            && kit::textOrEmpty(env, kit::get(env, Member::qxIObject_Id, at)).find(u"zoom") != std::u16string::npos)
            at = kit::get(env, Member::qxIObject_ObjectParent, at);
        else
            at = kit::get(env, api::Member::DisplayObject_parent, at);
        if (!isSprite(env, at))
            at = nullObjectAtom;
        inside = at == self->toAtom();
    }
    if (!inside && inputHasEvent(env, self, "onclickoutside"))
        handleOwn(env, self, "ClickOutside");
}

// Runs on the first release after a press, over the object or not. It first ends the drags, and
// only then checks whether the pointer is outside.
void qxStageObject_HandleReleaseOutside(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom stage = inputStage(env, self->toAtom());
    so::stopListening(env, self, stage, "mouseUp", Member::qxStageObject_HandleReleaseOutside);
    kit::call(env, Member::qxStageObject_StopObjectDrag, self->toAtom());
    kit::call(env, Member::qxStageObject_StopDragPaths, self->toAtom(), kit::A(event));
    // The thing being dragged may be the group or state object around this one, so its drag is
    // stopped too.
    Atom container = objectParentOf(env, self);
    if (inGroup(env, container)
        || kit::isInstanceOf(env, container, tapestry::course::classFor(tapestry::course::EngineRole::StateObject)))
        kit::call(env, Member::qxStageObject_StopObjectDrag, container);
    // Read again, since stopping the drags may have changed where the object is.
    stage = inputStage(env, self->toAtom());
    Atom hot = inputHotArea(env, self);
    if (present(stage) && present(hot) && !shapeHit(env, hot, pointerOn(env, stage)))
        handleOwn(env, self, "ReleaseOutside");
}

namespace {

// The result says whether the pointer was on the click area, not whether a trigger ran: a disabled
// object still gives true although HandleMouseEvent drops the event.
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
    // The object's own rotation control takes the press first and gets the pointer in stage
    // coordinates. The event must not be null here, unlike in StopDragPaths.
    Atom rotation = so::fields(env, self)->m_oDragRotation;
    if (present(rotation)) {
        Atom at = kit::construct(env, api::Type::Point, kit::get(env, api::Member::MouseEvent_stageX, kit::A(event)),
            kit::get(env, api::Member::MouseEvent_stageY, kit::A(event)));
        kit::callAbove(env, rotation, "StartDrag", { at });
        return true;
    }
    Atom container = objectParentOf(env, self);
    if (inGroup(env, container)) {
        // An enabled group is asked in turn, and it asks the group above it when it has no control
        // itself. Under a disabled group the release listener just added by HandleMouseEvent is
        // removed, so this release does not reach HandleReleaseOutside.
        if (atomToBoolean(kit::get(env, Member::qxIStageObject_ClickEnabled, container)))
            return atomToBoolean(kit::call(env, Member::qxStageObject_CheckDragRotation, container, kit::A(event)));
        so::stopListening(
            env, self, inputStage(env, self->toAtom()), "mouseUp", Member::qxStageObject_HandleReleaseOutside);
    }
    return false;
}

void qxStageObject_StopDragPaths(SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    // The drag path goes before the rotation, as at the press, so the stop reaches the control
    // that was started.
    Atom path = so::fields(env, self)->m_oDragPath;
    Atom rotation = so::fields(env, self)->m_oDragRotation;
    if (present(path) || present(rotation)) {
        Atom at = nullObjectAtom;
        // Without an event the control is stopped with a null point.
        if (event) {
            at = kit::construct(env, api::Type::Point, kit::get(env, api::Member::MouseEvent_stageX, event->toAtom()),
                kit::get(env, api::Member::MouseEvent_stageY, event->toAtom()));
        }
        kit::callAbove(env, present(path) ? path : rotation, "StopDrag", { at });
        return;
    }
    // With no control of its own, the object passes the stop up, since the press may have been
    // taken by a group above.
    Atom container = objectParentOf(env, self);
    if (inGroup(env, container))
        kit::call(env, Member::qxStageObject_StopDragPaths, container, kit::A(event));
}

} // namespace mvmplus::courseplayer::compiled
