// The pointer input classes: MouseEvent, TouchEvent and GestureEvent as scripts make them (defaults,
// copies, printing, stage coordinates of a target's local point), the samples of a touch event, and
// the static classes Multitouch and Mouse over the player's answers; the mouse event subclasses
// (ScreenMouseEvent, NativeDragEvent), the gesture event subclasses (TransformGestureEvent,
// PressAndTapGestureEvent) and the full-screen and data events.

#include "generated/api/ApiLibrary/Ids/DataEvent.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/FullScreenEvent.h"
#include "generated/api/ApiLibrary/Ids/GestureEvent.h"
#include "generated/api/ApiLibrary/Ids/IMEEvent.h"
#include "generated/api/ApiLibrary/Ids/Mouse.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/api/ApiLibrary/Ids/Multitouch.h"
#include "generated/api/ApiLibrary/Ids/NativeDragEvent.h"
#include "generated/api/ApiLibrary/Ids/PressAndTapGestureEvent.h"
#include "generated/api/ApiLibrary/Ids/ScreenMouseEvent.h"
#include "generated/api/ApiLibrary/Ids/TouchEvent.h"
#include "generated/api/ApiLibrary/Ids/TransformGestureEvent.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/vm/ErrorIds.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/EventClassObjects.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/InputEventObjects.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/movie/DisplayList.h"
#include "runtime/movie/SObject.h"
#include "runtime/movie/StageHost.h"
#include "runtime/player/DisplayListManager.h"
#include "runtime/player/InputEventData.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/Traits.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/support/TestRasterHost.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

namespace tapestry {
namespace {

using mvmplus::Atom;
using mvmplus::BaseObject;
namespace ids = mvmplus::api::ClassNumber;

// The lookup hook is a plain function pointer without a context argument, so the running fixture
// publishes its node map here. It points at a member of the fixture and is null again once the
// fixture's destructor has run.
std::map<BaseObject*, SObject*>* boundNodes = nullptr;
// Points at the fixture's events vector for the same span as boundNodes. EventKeeper::call appends
// to it, and tests clear it between dispatches when they want to count from zero.
std::vector<EventObject*>* keptEvents = nullptr;
// Keeps the heard events alive: the vector is memory the collector does not scan.
test::HeldAtoms* keptEventsHeld = nullptr;

// A callable listener that keeps the events it receives.
class EventKeeper final : public BaseObject {
public:
    using BaseObject::BaseObject;
    // argv[0] is the receiver and argv[1] the event. The argument count is ignored, so a call
    // without an argument would read past the array.
    Atom call(int32_t, Atom* argv) override
    {
        // The event goes into the held set before its bare pointer enters the vector, so there is
        // no moment when the vector alone knows it. Entries stay in the order the listener heard
        // them, which the phase tests rely on.
        keptEvents->push_back(EventObject::fromAtom(keptEventsHeld->add(argv[1])));
        return mvmplus::undefinedAtom;
    }
};
// Answers null for an object that interactiveAt did not register. The stage coordinate test uses
// this to get a target that counts as no interactive object.
SObject* nodeOfTestObject(BaseObject* object)
{
    auto found = boundNodes->find(object);
    return found == boundNodes->end() ? nullptr : found->second;
}

// Gives each test a player core plus a replacement for the object-to-node lookup, so that a plain
// EventDispatcher can act as a target with a position. Tests either read events they construct
// themselves or dispatch the player's input records to such a target and read what a keeper
// listener heard.
class PointerInput : public test::PlayerCoreTest {
protected:
    PointerInput()
    {
        // These pointers are set before the lookup is installed, because nodeOfTestObject
        // dereferences boundNodes without a check.
        boundNodes = &nodes;
        keptEvents = &events;
        keptEventsHeld = held.get();
        setInteractiveNodeLookup(nodeOfTestObject);
        // The root covers the whole array, not just the used part. Unused entries are null, so
        // nodes stored later are covered without registering again.
        nodeRoot = std::make_unique<tbgc::GCRoot>(core->gc(), rootedNodes, sizeof(rootedNodes));
    }
    // The body runs before the members are destroyed, so the hook is taken out while the map it
    // reads still exists. Leaving it installed would let a later lookup follow a dangling pointer.
    ~PointerInput() override
    {
        setInteractiveNodeLookup(nullptr);
        boundNodes = nullptr;
        keptEvents = nullptr;
        keptEventsHeld = nullptr;
    }

    Atom classAtom(uint32_t number) { return toplevel->apiClass(number)->toAtom(); }
    void set(Atom object, const char* name, Atom value) { toplevel->setPublicProperty(object, name, value); }
    Atom num(double value) { return mvmplus::numberAtom(core.get(), value); }
    // Builds a script ByteArray holding the given floats, four bytes each, rewound to its start.
    // An empty list gives an empty array, which the getSamples calls use as their destination.
    mvmplus::ByteArrayObject* byteArray(const std::vector<float>& words)
    {
        mvmplus::ClassClosure* cls = toplevel->builtinClass(mvmplus::builtin::ClassNumber::ByteArray);
        // The class itself is passed as the receiver in argv[0]. The count given to construct
        // leaves the receiver out, hence 0 with a one-element array.
        Atom argv[1] = { cls->toAtom() };
        auto* bytes = static_cast<mvmplus::ByteArrayObject*>(mvmplus::atomObject(cls->construct(0, argv)));
        // bit_cast passes the float's exact bit pattern on, where a numeric conversion would turn
        // 2.5 into the integer 2.
        for (float word : words)
            bytes->buffer().writeFloatBits(std::bit_cast<uint32_t>(word));
        // Writing leaves the position at the end, and the TouchEvent constructor reads from the
        // current position, so without the rewind it would find no bytes left.
        bytes->buffer().setPosition(0);
        return bytes;
    }
    // A dispatcher standing for an interactive object whose node sits at (x, y) pixels on a stage root.
    BaseObject* interactiveAt(int32_t x, int32_t y)
    {
        SObject* root = SObject::create(&player);
        SObject* node = SObject::create(&player);
        // The nodes are collected objects that only the map below knows of: a root keeps them.
        EXPECT_LT(rootedCount + 2, std::size(rootedNodes));
        // Each call takes two slots. The strict check above accepts 31 calls per test: the last
        // begins with rootedCount at 60, and 62 is still below 64.
        rootedNodes[rootedCount++] = root;
        rootedNodes[rootedCount++] = node;
        node->setParent(root);
        MATRIX matrix;
        // Matrices hold twips, 20 to the pixel, so a node at (100, 40) pixels gets the translation
        // (2000, 800).
        matrix.setTranslation(x * 20, y * 20, nullptr);
        node->setMatrix(matrix);
        Atom object = construct(ids::EventDispatcher, {});
        // The map is keyed by the native object's address, the same pointer that the event code
        // hands to nodeOfTestObject when it asks for a target's node.
        nodes[mvmplus::atomObject(object)] = node;
        return mvmplus::atomObject(object);
    }

    // A listener that keeps the events it hears, with a reference of the test's own.
    BaseObject* newKeeper()
    {
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        // The block must hold both the C++ object and the instance size that the traits of the
        // borrowed Object vtable declare, so the larger of the two is allocated.
        size_t size = std::max<size_t>(sizeof(EventKeeper), vtable->traits()->totalSize());
        auto* listener = ::new (BaseObject::allocate(core->gc(), size)) EventKeeper(vtable, nullptr);
        listener->incrementRef();
        return listener;
    }

    std::map<BaseObject*, SObject*> nodes;
    std::vector<EventObject*> events;
    // Zero-initialised so that the collector meets null, not garbage, in the slots not used yet.
    SObject* rootedNodes[64] = {};
    size_t rootedCount = 0;
    // Declared after the array it scans. Members are destroyed in reverse order, so the root goes
    // away before rootedNodes does.
    std::unique_ptr<tbgc::GCRoot> nodeRoot;
};

TEST_F(PointerInput, AMouseEventMadeWithOnlyATypeBubblesAndHasNoLocalPoint)
{
    Atom event = construct(ids::MouseEvent, { stringAtom("click") });
    EXPECT_EQ(get(event, "bubbles"), mvmplus::trueAtom);
    EXPECT_EQ(get(event, "cancelable"), mvmplus::falseAtom);
    // The local point defaults to NaN, not 0, and the stage point follows it. This lets a script
    // tell "no point given" from the origin.
    EXPECT_TRUE(std::isnan(number(event, "localX")));
    EXPECT_TRUE(std::isnan(number(event, "stageY")));
    EXPECT_EQ(get(event, "relatedObject"), mvmplus::nullObjectAtom);
    EXPECT_EQ(number(event, "clickCount"), 0);
    // The exact text pins the order of the fields as well as their values. eventPhase prints as 2,
    // the at-target phase, although the event was never dispatched.
    EXPECT_EQ(text(callMethod(event, "toString")),
        "[MouseEvent type=\"click\" bubbles=true cancelable=false eventPhase=2 localX=NaN localY=NaN stageX=NaN "
        "stageY=NaN relatedObject=null ctrlKey=false altKey=false shiftKey=false buttonDown=false delta=0 "
        "commandKey=false controlKey=false clickCount=0]");

    // A copy carries the values but not the inaccessible flag.
    Atom full = construct(ids::MouseEvent,
        { stringAtom("mouseUp"), mvmplus::falseAtom, mvmplus::trueAtom, num(3), num(4), mvmplus::nullObjectAtom,
            mvmplus::trueAtom, mvmplus::falseAtom, mvmplus::trueAtom, mvmplus::trueAtom, num(-2), mvmplus::falseAtom,
            mvmplus::trueAtom, num(2) });
    set(full, "isRelatedObjectInaccessible", mvmplus::trueAtom);
    Atom copy = callMethod(full, "clone");
    // The constructor arguments differ from the defaults (bubbles false, cancelable true, delta
    // -2, clickCount 2), so a clone that merely built a default event would fail here. Comparing
    // as text lets one loop cover booleans and numbers.
    for (const char* name : { "bubbles", "cancelable", "localX", "localY", "ctrlKey", "shiftKey", "buttonDown", "delta",
             "controlKey", "clickCount" })
        EXPECT_EQ(text(get(copy, name)), text(get(full, name))) << name;
    EXPECT_EQ(get(copy, "isRelatedObjectInaccessible"), mvmplus::falseAtom);
}

TEST_F(PointerInput, StageCoordinatesMapTheTruncatedLocalPointThroughTheTargetsNodes)
{
    Atom event = construct(ids::MouseEvent, { stringAtom("click") });
    auto* native = static_cast<MouseEventObject*>(mvmplus::atomObject(event));
    set(event, "localX", num(10.07));
    set(event, "localY", num(2.5));
    // The target is set on the native object directly, because no dispatch takes place that would
    // set it.
    native->setTarget(interactiveAt(100, 40));
    // The local point is cut to whole twips before it is mapped: 10.07 * 20 = 201.4 becomes 201,
    // plus the node's 2000 gives 2201, and 2201 / 20 = 110.05. For y, 2.5 * 20 = 50 plus 800 gives
    // 850, which is 42.5.
    EXPECT_DOUBLE_EQ(number(event, "stageX"), 110.05);
    EXPECT_DOUBLE_EQ(number(event, "stageY"), 42.5);
    // A target that is no interactive object answers 0; a NaN coordinate NaN.
    native->setTarget(mvmplus::atomObject(construct(ids::EventDispatcher, {})));
    EXPECT_EQ(number(event, "stageX"), 0);
    set(event, "localY", num(std::nan("")));
    // localX is still 10.07 here, and the target still has no node. The NaN in localY therefore
    // decides both coordinates, and it does so ahead of the 0 answered for a target without a
    // node.
    EXPECT_TRUE(std::isnan(number(event, "stageX")));

    // Without a test lookup a display object's own node is used: a container at (30, 7) inside one
    // at (100, 40).
    setInteractiveNodeLookup(nullptr);
    mvmplus::ClassClosure* containers = toplevel->apiClass(ids::DisplayObjectContainer);
    DisplayObjectContainer* made[2];
    for (DisplayObjectContainer*& each : made) {
        // The instances are made natively and not through a script constructor, so the test
        // creates their display nodes itself.
        each = static_cast<DisplayObjectContainer*>(
            mvmplus::ClassClosure::createNativeInstance<DisplayObjectContainer>(containers));
        hold(each->toAtom());
        // The node has to exist before the insertion below, which works on nodes, and before x and
        // y are set on the container.
        each->createNode();
    }
    // made[0] is the outer container and made[1] the inner one, so a point in made[1] passes
    // through two translations.
    SObject::insertChild(made[1]->node(), made[0]->node(), 0, false);
    set(made[0]->toAtom(), "x", num(100));
    set(made[0]->toAtom(), "y", num(40));
    set(made[1]->toAtom(), "x", num(30));
    set(made[1]->toAtom(), "y", num(7));
    set(event, "localY", num(2.5));
    native->setTarget(made[1]);
    // Both translations add up: 201 + (30 + 100) * 20 = 2801 twips, which is 140.05 pixels. For y,
    // 50 + (7 + 40) * 20 = 990 twips, which is 49.5.
    EXPECT_DOUBLE_EQ(number(event, "stageX"), 140.05);
    EXPECT_DOUBLE_EQ(number(event, "stageY"), 49.5);
    // The event lets go of its target before the nodes are destroyed, so no later coordinate read
    // can go through a destroyed node.
    native->setTarget(nullptr);
    for (DisplayObjectContainer* each : made)
        each->node()->destroy();
    // The gesture part below places its target with interactiveAt, whose nodes can be found only
    // through the test lookup.
    setInteractiveNodeLookup(nodeOfTestObject);

    Atom gesture = construct(ids::GestureEvent, { stringAtom("gestureTwoFingerTap") });
    // A gesture's local point defaults to 0, unlike a mouse event's NaN. With no local point set,
    // the stage point is thus the target's own origin, (5, 6).
    EXPECT_EQ(number(gesture, "localX"), 0);
    static_cast<GestureEventObject*>(mvmplus::atomObject(gesture))->setTarget(interactiveAt(5, 6));
    EXPECT_DOUBLE_EQ(number(gesture, "stageY"), 6);
    // The gesture text has a phase field where the mouse event's has eventPhase, and an unset
    // phase prints as null.
    EXPECT_EQ(text(callMethod(gesture, "toString")),
        "[GestureEvent type=\"gestureTwoFingerTap\" bubbles=true cancelable=false phase=null localX=0 localY=0 "
        "stageX=5 stageY=6 ctrlKey=false altKey=false shiftKey=false commandKey=false controlKey=false]");
}

TEST_F(PointerInput, ThePlayersMouseEventsBubbleWithThePointLocalToTheTarget)
{
    BaseObject* target = interactiveAt(100, 40);
    BaseObject* listener = newKeeper();
    // The cast holds because interactiveAt constructs its object from the EventDispatcher class.
    auto* dispatcher = static_cast<EventDispatcherObject*>(target);
    dispatcher->addEventListener(string("mouseUp"), listener, false, 0, false);
    // The point is passed in stage pixels, and the dispatcher turns it into the target's own
    // space: 110.5 - 100 = 10.5 and 42 - 40 = 2. The call is expected to return false even though
    // the listener heard the event.
    EXPECT_FALSE(core->eventDispatch().dispatchMouseEvent(target, "mouseUp", 110.5, 42, 2, true));
    // A fatal check, since events[0] below would be out of bounds if the listener had heard
    // nothing.
    ASSERT_EQ(events.size(), 1u);
    Atom event = events[0]->toAtom();
    EXPECT_EQ(get(event, "bubbles"), mvmplus::trueAtom);
    EXPECT_DOUBLE_EQ(number(event, "localX"), 10.5);
    EXPECT_DOUBLE_EQ(number(event, "localY"), 2);
    EXPECT_EQ(number(event, "clickCount"), 2);
    EXPECT_EQ(get(event, "buttonDown"), mvmplus::trueAtom);
    // Reading stageX maps the local point back out: 10.5 * 20 + 2000 = 2210 twips, which is the
    // 110.5 that went in.
    EXPECT_DOUBLE_EQ(number(event, "stageX"), 110.5);
    listener->decrementRef();
}

TEST_F(PointerInput, ThePlayersTouchAndGestureEventsCarryTheSampleAndOneEventPerPhase)
{
    BaseObject* target = interactiveAt(100, 40);
    BaseObject* listener = newKeeper();
    auto* dispatcher = static_cast<EventDispatcherObject*>(target);
    for (const char* type : { "touchRollOut", "gestureZoom", "gestureTwoFingerTap" })
        dispatcher->addEventListener(string(type), listener, false, 0, false);
    // The values differ from one another and from zero, so a field copied from the wrong place
    // shows up. 0.5 is exact in a float and survives the widening to double.
    TouchEventData sample;
    sample.id = 7;
    sample.primaryPoint = true;
    sample.contactX = 3;
    sample.pressure = 0.5f;
    sample.timestamp = 1234;
    EXPECT_FALSE(core->eventDispatch().dispatchTouchEvent(target, "touchRollOut", false, nullptr, sample, 110, 42));
    ASSERT_EQ(events.size(), 1u);
    Atom touch = events[0]->toAtom();
    // The caller's false wins over the default of true that a script-made touch event has.
    EXPECT_EQ(get(touch, "bubbles"), mvmplus::falseAtom);
    EXPECT_EQ(number(touch, "touchPointID"), 7);
    EXPECT_EQ(get(touch, "isPrimaryTouchPoint"), mvmplus::trueAtom);
    EXPECT_DOUBLE_EQ(number(touch, "localX"), 10);
    // contactX of the sample surfaces as the script property sizeX.
    EXPECT_DOUBLE_EQ(number(touch, "sizeX"), 3);
    EXPECT_DOUBLE_EQ(number(touch, "pressure"), 0.5);
    EXPECT_DOUBLE_EQ(number(touch, "timestamp"), 1234);
    EXPECT_EQ(get(touch, "relatedObject"), mvmplus::nullObjectAtom);

    // Begin and end bits in one record: two events, begin first; no bit: one without a phase.
    events.clear();
    GestureEventData record;
    record.type = "gestureTwoFingerTap";
    // The phase is a set of bits, so writing End first has no effect on the order in which the
    // events go out.
    record.phase = GestureEventData::End | GestureEventData::Begin;
    core->eventDispatch().dispatchGestureEvent(target, record, 105, 46);
    record.phase = 0;
    core->eventDispatch().dispatchGestureEvent(target, record, 105, 46);
    // Two events come from the first dispatch and one from the second. The vector is not cleared
    // between them.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(text(get(events[0]->toAtom(), "phase")), "begin");
    EXPECT_EQ(text(get(events[1]->toAtom(), "phase")), "end");
    // The missing phase is a null string, not an empty one.
    EXPECT_EQ(get(events[2]->toAtom(), "phase"), mvmplus::nullStringAtom);
    EXPECT_DOUBLE_EQ(number(events[0]->toAtom(), "localY"), 6);

    // A transform gesture goes out as a TransformGestureEvent with the record's scale, rotation and
    // offsets.
    events.clear();
    GestureEventData zoom;
    zoom.type = "gestureZoom";
    zoom.phase = GestureEventData::Update;
    // This flag marks the record as one that carries scale, rotation and offsets. The two-finger
    // tap record above leaves it unset.
    zoom.isTransform = true;
    zoom.scaleX = 1.5f;
    zoom.scaleY = 0.75f;
    zoom.rotation = -12.5f;
    zoom.offsetX = 3;
    zoom.offsetY = -4;
    // The stage point (105, 46) lies 5 pixels right of and 6 below the target's node at (100, 40),
    // hence localX 5.
    core->eventDispatch().dispatchGestureEvent(target, zoom, 105, 46);
    ASSERT_EQ(events.size(), 1u);
    Atom transform = events[0]->toAtom();
    EXPECT_TRUE(toplevel->apiClass(ids::TransformGestureEvent)->isInstance(transform));
    EXPECT_EQ(text(get(transform, "phase")), "update");
    EXPECT_DOUBLE_EQ(number(transform, "localX"), 5);
    EXPECT_DOUBLE_EQ(number(transform, "scaleX"), 1.5);
    EXPECT_DOUBLE_EQ(number(transform, "scaleY"), 0.75);
    EXPECT_DOUBLE_EQ(number(transform, "rotation"), -12.5);
    EXPECT_DOUBLE_EQ(number(transform, "offsetX"), 3);
    EXPECT_DOUBLE_EQ(number(transform, "offsetY"), -4);
    EXPECT_EQ(get(transform, "bubbles"), mvmplus::trueAtom);
    listener->decrementRef();
}

TEST_F(PointerInput, TouchEventDefaultsAndSamples)
{
    Atom event = construct(ids::TouchEvent, { stringAtom("touchBegin") });
    EXPECT_EQ(get(event, "bubbles"), mvmplus::trueAtom);
    EXPECT_EQ(number(event, "touchPointID"), 0);
    // The contact size, pressure and timestamp default to NaN along with the stage point, so an
    // unmeasured value is distinct from a measured 0.
    for (const char* name : { "sizeX", "sizeY", "pressure", "timestamp", "stageX", "stageY" })
        EXPECT_TRUE(std::isnan(number(event, name))) << name;
    EXPECT_EQ(text(get(event, "touchIntent")), "unknown");

    auto* native = static_cast<TouchEventObject*>(mvmplus::atomObject(event));
    // Two raw samples in window twips, the stage shown at twice its size moved by 100 twips.
    MATRIX stage;
    stage.setFixedIdentity();
    stage.setFromDoubles(2, 0, 0, 2, 100, 0);
    // Samples come in triples of x, y and pressure. Undoing the stage matrix and dividing by 20
    // gives, for the first, (500 - 100) / 2 = 200 twips = 10 pixels and 300 / 2 = 150 twips = 7.5
    // pixels. The second becomes 20 and 2.5. Pressure passes through unchanged.
    native->setRawSamples({ 500, 300, 0.5f, 900, 100, 1 }, &stage);
    mvmplus::ByteArrayObject* bytes = byteArray({});
    // Leaves ten stale bytes in the destination, so the next check can tell replacing from
    // appending.
    bytes->buffer().setLength(10);
    // The return value counts samples, not floats: six floats make two samples.
    EXPECT_EQ(mvmplus::atomToNumber(callMethod(event, "getSamples", { bytes->toAtom() })), 2);
    // Six floats of four bytes are 24 bytes. The ten bytes that were there before are gone, so
    // without the second argument the array is overwritten.
    EXPECT_EQ(bytes->buffer().length(), 24u);
    EXPECT_EQ(native->samples(), (std::vector<float> { 10, 7.5f, 0.5f, 20, 2.5f, 1 }));
    // Once read, the samples are kept in stage pixels and no longer marked raw. A further read
    // must not apply the matrix a second time.
    EXPECT_FALSE(native->rawSamples());
    // With true as the second argument the samples are appended: 24 bytes already there plus 24
    // new ones.
    callMethod(event, "getSamples", { bytes->toAtom(), mvmplus::trueAtom });
    EXPECT_EQ(bytes->buffer().length(), 48u);

    EXPECT_EQ(errorIdOf(thrownBy([&] { callMethod(event, "getSamples", { mvmplus::nullObjectAtom }); })),
        mvmplus::kErrorNullParameter);
    // A copy always receives a samples array, and the samples with it.
    auto* copy = static_cast<TouchEventObject*>(mvmplus::atomObject(callMethod(event, "clone")));
    EXPECT_EQ(copy->samples(), native->samples());
    // An event made without samples can still be cloned, and its copy holds an empty list.
    auto* emptyCopy = static_cast<TouchEventObject*>(
        mvmplus::atomObject(callMethod(construct(ids::TouchEvent, { stringAtom("touchEnd") }), "clone")));
    EXPECT_TRUE(emptyCopy->samples().empty());

    // Samples given to the constructor are stage pixels; too few remaining bytes are an end-of-file error.
    mvmplus::ByteArrayObject* given = byteArray({ 1, 2, 3 });
    Atom withSamples = construct(ids::TouchEvent,
        { stringAtom("touchMove"), mvmplus::trueAtom, mvmplus::falseAtom, num(0), mvmplus::falseAtom, num(0), num(0),
            num(0), num(0), num(0), mvmplus::nullObjectAtom, mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::falseAtom,
            mvmplus::falseAtom, mvmplus::falseAtom, num(0), stringAtom("pen"), given->toAtom() });
    EXPECT_EQ(
        static_cast<TouchEventObject*>(mvmplus::atomObject(withSamples))->samples(), (std::vector<float> { 1, 2, 3 }));
    // Skips the first float, leaving 8 of the 12 bytes. The constructor then throws instead of
    // settling for the two floats that remain.
    given->buffer().setPosition(4);
    EXPECT_EQ(errorIdOf(thrownBy([&] {
        construct(ids::TouchEvent,
            { stringAtom("touchMove"), mvmplus::trueAtom, mvmplus::falseAtom, num(0), mvmplus::falseAtom, num(0),
                num(0), num(0), num(0), num(0), mvmplus::nullObjectAtom, mvmplus::falseAtom, mvmplus::falseAtom,
                mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::falseAtom, num(0), stringAtom("pen"),
                given->toAtom() });
    })),
        mvmplus::kErrorReadPastEnd);
}

TEST_F(PointerInput, ToolButtonsAreTheLowEightBitsOfTheIndex)
{
    Atom event = construct(ids::TouchEvent, { stringAtom("touchBegin") });
    // 0x82 has bits 1 and 7 set, so buttons 1 and 7 are down.
    static_cast<TouchEventObject*>(mvmplus::atomObject(event))->toolButtonsDown = 0x82;
    struct Case {
        // 257 & 0xFF is 1, and so is -255 & 0xFF, so both report button 1 as down. 8 stays 8 after
        // the mask, and bit 8 of 0x82 is clear.
        int32_t index;
        bool down;
    } cases[] = { { 1, true }, { 0, false }, { 7, true }, { 257, true }, { 8, false }, { -255, true } };
    for (const Case& each : cases)
        EXPECT_EQ(callMethod(event, "isToolButtonDown", { num(each.index) }) == mvmplus::trueAtom, each.down)
            << each.index;
}

TEST_F(PointerInput, MultitouchInputModeAndTheDevicesAnswers)
{
    Atom multitouch = classAtom(ids::Multitouch);
    EXPECT_EQ(text(get(multitouch, "inputMode")), "none");
    // An unknown name and a null name are both refused, but with different error ids, so the null
    // check is separate from the name lookup.
    EXPECT_EQ(errorIdOf(thrownBy([&] { set(multitouch, "inputMode", stringAtom("stylus")); })),
        mvmplus::kErrorParameterNotAccepted);
    EXPECT_EQ(errorIdOf(thrownBy([&] { set(multitouch, "inputMode", mvmplus::nullStringAtom); })),
        mvmplus::kErrorNullParameter);
    // A device without touch refuses the mode and stays at "none"; one with both capabilities takes it.
    set(multitouch, "inputMode", stringAtom("touchPoint"));
    // The refusal is silent: the assignment throws nothing, and reading the mode back is how a
    // script finds out.
    EXPECT_EQ(text(get(multitouch, "inputMode")), "none");
    // Sets both capability bits of the simulated device.
    player.touchModes = 3;
    set(multitouch, "inputMode", stringAtom("touchPoint"));
    EXPECT_EQ(player.getInputMode(), 1);
    EXPECT_EQ(text(get(multitouch, "inputMode")), "touchPoint");
    // Takes the capabilities away again, because supportsTouchEvents is expected to be false
    // further down.
    player.touchModes = 0;

    // Scripts cannot make an instance.
    EXPECT_EQ(errorIdOf(thrownBy([&] { construct(ids::Multitouch, {}); })), mvmplus::kErrorClassCannotBeInstantiated);

    player.maxTouchPoints = 11;
    EXPECT_EQ(number(multitouch, "maxTouchPoints"), 11);
    // Touch and gesture support are the main player's capability bits.
    EXPECT_EQ(get(multitouch, "supportsTouchEvents"), mvmplus::falseAtom);
    player.touchModes = 3;
    // The capability answers come from the main player, so the expectation that follows holds only
    // if this player is that one.
    ASSERT_TRUE(player.isPrimary());
    EXPECT_EQ(get(multitouch, "supportsGestureEvents"), mvmplus::trueAtom);
    // No gesture list answers null; a list answers a new vector of its names.
    EXPECT_EQ(get(multitouch, "supportedGestures"), mvmplus::nullObjectAtom);
    player.setGestureList({ "gestureZoom", "gesturePan" });
    Atom gestures = get(multitouch, "supportedGestures");
    EXPECT_EQ(text(gestures), "gestureZoom,gesturePan");
    // Two reads give two distinct vectors, so a script that changes one does not alter what the
    // next read returns.
    EXPECT_NE(get(multitouch, "supportedGestures"), gestures);
    player.setGestureList({});
    // An empty list is answered like no list at all, with null and not with an empty vector.
    EXPECT_EQ(get(multitouch, "supportedGestures"), mvmplus::nullObjectAtom);

    EXPECT_EQ(get(multitouch, "mapTouchToMouse"), mvmplus::trueAtom);
    set(multitouch, "mapTouchToMouse", mvmplus::falseAtom);
    // The script property writes through to the player's settings, where the native side reads it.
    EXPECT_FALSE(player.pointerSettings().mapTouchToMouse);
}

// A window host that counts the cursor updates it is asked for.
class CursorCountingHost final : public StageHost {
public:
    void updateCursor() override { ++updates; }
    int32_t updates = 0;
};

TEST_F(PointerInput, MouseWithoutCursorSupportIgnoresCursorsAndWithItChecksTheName)
{
    // Two display lists of the player, each with its window host.
    testing::TestRasterHost rasterHost;
    // One counter per display list, so the checks can tell which window was asked. Hosts and lists
    // are locals, and both lists are removed from the manager before the test ends so that it
    // keeps no pointer to them.
    CursorCountingHost hosts[2];
    DisplayList first { &player, &rasterHost, &hosts[0] };
    DisplayList second { &player, &rasterHost, &hosts[1] };
    player.displayListManager().add(&first);
    player.displayListManager().add(&second);
    // Captures the hosts by reference, so each call reads the counters as they are at that moment.
    auto updates = [&] { return std::vector<int32_t> { hosts[0].updates, hosts[1].updates }; };

    Atom mouse = classAtom(ids::Mouse);
    EXPECT_EQ(get(mouse, "supportsCursor"), mvmplus::falseAtom);
    EXPECT_EQ(get(mouse, "supportsNativeCursor"), mvmplus::falseAtom);
    EXPECT_EQ(get(mouse, "cursor"), mvmplus::nullStringAtom);
    // A known name, an unknown name and null are all ignored without an exception. Without cursor
    // support the value is not even checked.
    for (Atom value : { stringAtom("hand"), stringAtom("wand"), mvmplus::nullStringAtom })
        EXPECT_EQ(thrownBy([&] { set(mouse, "cursor", value); }), nullptr);
    EXPECT_EQ(player.pointerSettings().cursor, 0);
    EXPECT_EQ(updates(), (std::vector<int32_t> { 0, 0 }));

    // With cursor support every window host works its cursor out again after a name is taken.
    player.cursorSupport = true;
    set(mouse, "cursor", stringAtom("ibeam"));
    EXPECT_EQ(text(get(mouse, "cursor")), "ibeam");
    // One accepted name asks each host exactly once.
    EXPECT_EQ(updates(), (std::vector<int32_t> { 1, 1 }));
    EXPECT_EQ(
        errorIdOf(thrownBy([&] { set(mouse, "cursor", stringAtom("wand")); })), mvmplus::kErrorParameterNotAccepted);
    // The exception is kept in a variable so that both its class and its id can be checked from a
    // single throw.
    mvmplus::Exception* none = thrownBy([&] { set(mouse, "cursor", mvmplus::nullStringAtom); });
    EXPECT_TRUE(isBuiltinError(none, mvmplus::kClassArgumentError));
    EXPECT_EQ(errorIdOf(none), mvmplus::kErrorNullParameter);
    EXPECT_EQ(updates(), (std::vector<int32_t> { 1, 1 })) << "a refused name changes nothing";
    player.displayListManager().remove(&second);
    set(mouse, "cursor", stringAtom("hand"));
    // The removed list's host stays at 1 while the remaining one goes to 2, so updates reach the
    // lists registered at the time of the assignment.
    EXPECT_EQ(updates(), (std::vector<int32_t> { 2, 1 }));
    player.displayListManager().remove(&first);
    // Writes a number straight into the settings, past the name check of the setter. The getter
    // has to cope with a number it has no name for, and answers "auto".
    player.pointerSettings().cursor = 9;
    EXPECT_EQ(text(get(mouse, "cursor")), "auto");

    callStatic(ids::Mouse, "hide", {});
    EXPECT_TRUE(player.pointerSettings().mouseHidden);
    callStatic(ids::Mouse, "show", {});
    EXPECT_FALSE(player.pointerSettings().mouseHidden);
}

TEST_F(PointerInput, MouseEventSubclassesAndTheFullScreenAndDataEvents)
{
    // A drag's button is down until it drops or completes; its ctrlKey stays false.
    for (const char* type : { "nativeDragDrop", "nativeDragComplete", "nativeDragEnter" }) {
        Atom drag = construct(ids::NativeDragEvent,
            { stringAtom(type), mvmplus::falseAtom, mvmplus::trueAtom, num(1), num(2), mvmplus::nullObjectAtom,
                mvmplus::nullObjectAtom, mvmplus::nullObjectAtom, stringAtom("copy"), mvmplus::trueAtom });
        // The two types that end a drag are expected to report the button as up. buttonDown is not
        // among the constructor arguments but follows from the type.
        bool ended = std::string(type) != "nativeDragEnter";
        EXPECT_EQ(get(drag, "buttonDown"), ended ? mvmplus::falseAtom : mvmplus::trueAtom) << type;
        EXPECT_EQ(get(drag, "controlKey"), mvmplus::trueAtom);
        EXPECT_EQ(get(drag, "ctrlKey"), mvmplus::falseAtom);
        EXPECT_EQ(text(get(callMethod(drag, "clone"), "dropAction")), "copy");
    }
    // A drag event made with only a type is cancelable, unlike a plain mouse event, whose default
    // is false.
    EXPECT_EQ(get(construct(ids::NativeDragEvent, { stringAtom("nativeDragOver") }), "cancelable"), mvmplus::trueAtom);

    Atom screen = construct(ids::ScreenMouseEvent, { stringAtom("click") });
    EXPECT_TRUE(std::isnan(number(screen, "screenX")));
    // The subclass has its own defaults: the local point is 0 while the screen point is NaN, where
    // a plain MouseEvent starts with a NaN local point.
    EXPECT_EQ(number(screen, "localX"), 0);
    EXPECT_EQ(get(screen, "relatedObject"), mvmplus::nullObjectAtom);
    EXPECT_EQ(text(get(classAtom(ids::ScreenMouseEvent), "RIGHT_CLICK")), "rightClick");

    // A mouse event whose localX is NaN has no stage point, whatever localY is.
    Atom mouse = construct(
        ids::MouseEvent, { stringAtom("click"), mvmplus::trueAtom, mvmplus::falseAtom, num(std::nan("")), num(3) });
    EXPECT_TRUE(std::isnan(number(mouse, "stageX")));
    // localY is a valid 3 here, but one NaN coordinate makes both stage coordinates NaN.
    EXPECT_TRUE(std::isnan(number(mouse, "stageY")));

    Atom fullScreen = construct(
        ids::FullScreenEvent, { stringAtom("fullScreen"), mvmplus::falseAtom, mvmplus::falseAtom, mvmplus::trueAtom });
    EXPECT_EQ(get(fullScreen, "fullScreen"), mvmplus::trueAtom);
    EXPECT_EQ(get(fullScreen, "activating"), mvmplus::falseAtom);
    set(fullScreen, "activating", mvmplus::trueAtom);
    // activating is not carried into the copy, which goes back to false. The text below does not
    // print it either.
    EXPECT_EQ(get(callMethod(fullScreen, "clone"), "activating"), mvmplus::falseAtom);
    EXPECT_EQ(text(callMethod(fullScreen, "toString")),
        "[FullScreenEvent type=\"fullScreen\" bubbles=false cancelable=false eventPhase=2 fullScreen=true "
        "interactive=false]");

    // A data event's data is its text.
    Atom data = construct(ids::DataEvent, { stringAtom("data") });
    set(data, "data", stringAtom("payload"));
    // Writing either property is visible through the other, so they share one stored value. The
    // checks cover both directions.
    EXPECT_EQ(text(get(data, "text")), "payload");
    set(data, "text", stringAtom("other"));
    EXPECT_EQ(text(get(data, "data")), "other");
    set(data, "data", mvmplus::nullStringAtom);
    Atom dataRead = get(data, "data");
    // Both kinds of null are accepted, so this check does not fix which one the getter answers.
    EXPECT_TRUE(dataRead == mvmplus::nullStringAtom || dataRead == mvmplus::nullObjectAtom);
}

TEST_F(PointerInput, TransformGestureAndImeEvents)
{
    Atom zoom = construct(ids::TransformGestureEvent, { stringAtom("gestureZoom") });
    // The defaults describe no transformation: scale 1, rotation 0 and offset 0.
    EXPECT_EQ(number(zoom, "scaleX"), 1);
    EXPECT_EQ(number(zoom, "scaleY"), 1);
    EXPECT_EQ(number(zoom, "rotation"), 0);
    EXPECT_EQ(number(zoom, "offsetY"), 0);
    EXPECT_EQ(get(zoom, "bubbles"), mvmplus::trueAtom);
    // text() turns the null phase into the word "null".
    EXPECT_EQ(text(get(zoom, "phase")), "null");
    set(zoom, "scaleX", num(2.5));
    set(zoom, "offsetY", num(-4));
    Atom copy = callMethod(zoom, "clone");
    // The copy has the values assigned after construction, so clone reads the current properties
    // and not the constructor's defaults.
    EXPECT_EQ(number(copy, "scaleX"), 2.5);
    EXPECT_EQ(number(copy, "offsetY"), -4);
    EXPECT_EQ(text(get(classAtom(ids::TransformGestureEvent), "GESTURE_SWIPE")), "gestureSwipe");

    Atom ime = construct(
        ids::IMEEvent, { stringAtom("imeComposition"), mvmplus::falseAtom, mvmplus::falseAtom, stringAtom("kana") });
    // No client was passed, so the property is null and the text below prints it as such.
    EXPECT_EQ(get(ime, "imeClient"), mvmplus::nullObjectAtom);
    EXPECT_EQ(text(callMethod(ime, "toString")),
        "[IMEEvent type=\"imeComposition\" bubbles=false cancelable=false eventPhase=2 text=\"kana\" imeClient=null]");
    EXPECT_EQ(text(get(callMethod(ime, "clone"), "text")), "kana");
}

TEST_F(PointerInput, PressAndTapEventsCarryATapPointAndThePlayerSendsEachGestureAsItsClass)
{
    Atom tap = construct(ids::PressAndTapGestureEvent,
        { stringAtom("gesturePressAndTap"), mvmplus::trueAtom, mvmplus::falseAtom, mvmplus::nullStringAtom, num(1),
            num(2), num(30), num(40) });
    EXPECT_EQ(number(tap, "tapLocalX"), 30);
    EXPECT_EQ(number(tap, "tapLocalY"), 40);
    EXPECT_EQ(text(callMethod(tap, "toString")),
        "[PressAndTapGestureEvent type=\"gesturePressAndTap\" bubbles=true cancelable=false phase=null localX=1 "
        "localY=2 tapLocalX=30 tapLocalY=40 ctrlKey=false altKey=false shiftKey=false commandKey=false "
        "controlKey=false]");
    set(tap, "tapLocalY", num(41));
    // 41 was assigned after construction, so the clone takes the current tap point and not the 40
    // passed to the constructor.
    EXPECT_EQ(number(callMethod(tap, "clone"), "tapLocalY"), 41);
    EXPECT_EQ(text(get(classAtom(ids::PressAndTapGestureEvent), "GESTURE_PRESS_AND_TAP")), "gesturePressAndTap");
    // Its hand-written class object holds its own event type.
    EXPECT_NE(dynamic_cast<PressAndTapGestureEventClass*>(toplevel->apiClass(ids::PressAndTapGestureEvent)), nullptr);
    // The tap point maps through the target; a NaN coordinate gives NaN without the mapping.
    static_cast<GestureEventObject*>(mvmplus::atomObject(tap))->setTarget(interactiveAt(5, 6));
    // The tap point is mapped like the local point, from its own pair of fields: 5 + 30 = 35, and
    // 6 + 41 = 47 with the changed tapLocalY.
    EXPECT_DOUBLE_EQ(number(tap, "tapStageX"), 35);
    EXPECT_DOUBLE_EQ(number(tap, "tapStageY"), 47);
    set(tap, "tapLocalX", num(std::nan("")));
    // tapLocalY is still 41, but the NaN in tapLocalX is enough to make the y result NaN.
    EXPECT_TRUE(std::isnan(number(tap, "tapStageY")));

    BaseObject* target = interactiveAt(100, 40);
    BaseObject* listener = newKeeper();
    auto* dispatcher = static_cast<EventDispatcherObject*>(target);
    for (const char* type : { "gesturePressAndTap", "gestureZoom" })
        dispatcher->addEventListener(string(type), listener, false, 0, false);
    GestureEventData tapRecord;
    tapRecord.type = "gesturePressAndTap";
    // All stands for the whole gesture at once and yields a single event with the phase "all",
    // unlike Begin and End together, which yield two.
    tapRecord.phase = GestureEventData::All;
    // For this gesture type the record's offset fields carry the tap point.
    tapRecord.offsetX = 7;
    tapRecord.offsetY = 8;
    core->eventDispatch().dispatchGestureEvent(target, tapRecord, 105, 46);
    // (Each event is read before the next is made: the keeper holds no reference to it.)
    ASSERT_EQ(events.size(), 1u);
    Atom pressed = events[0]->toAtom();
    EXPECT_TRUE(toplevel->apiClass(ids::PressAndTapGestureEvent)->isInstance(pressed));
    EXPECT_EQ(text(get(pressed, "phase")), "all");
    EXPECT_DOUBLE_EQ(number(pressed, "localX"), 5);
    // The gesture's own point is made local (105 - 100 = 5), while the tap point arrives exactly
    // as recorded, 7 and 8, with no translation taken off.
    EXPECT_EQ(number(pressed, "tapLocalX"), 7);
    EXPECT_EQ(number(pressed, "tapLocalY"), 8);
    // scaleY is left unset on purpose of the check below: the record's default of 1 must reach the
    // event.
    GestureEventData zoomRecord;
    zoomRecord.type = "gestureZoom";
    zoomRecord.phase = GestureEventData::Update;
    zoomRecord.isTransform = true;
    zoomRecord.scaleX = 1.5f;
    zoomRecord.rotation = -10;
    core->eventDispatch().dispatchGestureEvent(target, zoomRecord, 105, 46);
    // The vector was not cleared, so the zoom event is the second entry, after the tap.
    ASSERT_EQ(events.size(), 2u);
    Atom zoom = events[1]->toAtom();
    EXPECT_TRUE(toplevel->apiClass(ids::TransformGestureEvent)->isInstance(zoom));
    EXPECT_EQ(text(get(zoom, "phase")), "update");
    EXPECT_EQ(number(zoom, "scaleX"), 1.5);
    EXPECT_EQ(number(zoom, "scaleY"), 1);
    EXPECT_EQ(number(zoom, "rotation"), -10);
    // Gives back the reference taken in newKeeper, after the last dispatch that could call the
    // listener.
    listener->decrementRef();
}

} // namespace
} // namespace tapestry
