// Event objects and the listener registry: the order listeners run in, duplicates, weak
// listeners, the phases and stop flags along a chain, the recursion limit, the unhandled-error
// report, the printing of events and the HTTP header parsing of the dispatcher.

#include "generated/api/ApiLibrary/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/AsyncErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/ErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/IOErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/api/ApiLibrary/Ids/NetStatusEvent.h"
#include "generated/api/ApiLibrary/Ids/SecurityErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/Shape.h"
#include "generated/api/ApiLibrary/Ids/StatusEvent.h"
#include "generated/api/ApiLibrary/Ids/ThrottleEvent.h"
#include "generated/api/ApiLibrary/Ids/UncaughtErrorEvent.h"
#include "generated/api/ApiLibrary/Ids/UncaughtErrorEvents.h"
#include "runtime/api/library/EventScripts.h"
#include "runtime/api/natives/ApiEventDispatch.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/movie/NodeScriptObject.h"
#include "runtime/movie/SObject.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerScriptHost.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/CallStackNode.h"
#include "runtime/vm/core/StackTrace.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"
#include "runtime/vm/workers/Aggregate.h"
#include "runtime/vm/workers/SafepointManager.h"
#include "tests/runtime/api/bindings/PlayerCoreTestSupport.h"
#include "tests/runtime/vm/workers/WorkerTestSupport.h"

#include <algorithm>
#include <functional>
#include <map>

namespace tapestry {
namespace {

using mvmplus::Atom;
using mvmplus::BaseObject;

// What a test listener does when called: its name goes to the journal, then its action runs.
struct ListenerState {
    std::vector<std::string>* journal = nullptr;
    std::string name;
    std::function<void(EventObject*)> action;
};
// The state of the test's listeners and the parents of its chained dispatchers, outside the
// objects: the slots and dynamic table that their classes' traits lay out follow the native part.
std::map<const BaseObject*, ListenerState>* listenerStates = nullptr;
std::map<const BaseObject*, EventDispatcherObject*>* chainParents = nullptr;

// A callable listener.
class Listener final : public BaseObject {
public:
    using BaseObject::BaseObject;
    Atom call(int32_t, Atom* argv) override
    {
        ListenerState& state = (*listenerStates)[this];
        state.journal->push_back(state.name);
        if (state.action)
            state.action(EventObject::fromAtom(argv[1]));
        return mvmplus::undefinedAtom;
    }
};

// A listener that notes whether it was called after the collector destroyed it.
struct MortalState {
    int calls = 0;
    bool destroyed = false;
    bool calledAfterDestruction = false;
};
MortalState* mortalState = nullptr;
class MortalListener final : public BaseObject {
public:
    using BaseObject::BaseObject;
    ~MortalListener() override
    {
        if (mortalState)
            mortalState->destroyed = true;
    }
    Atom call(int32_t, Atom*) override
    {
        ++mortalState->calls;
        mortalState->calledAfterDestruction |= mortalState->destroyed;
        return mvmplus::undefinedAtom;
    }
};

// A dispatcher with a parent, as a display object's node gives it one.
class ChainedDispatcher final : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
    EventDispatcherObject* propagationParent() override { return (*chainParents)[this]; }
    bool hasPropagationChain() override { return true; }
};

// A dispatcher bound to a display node, as a display object is: its chain is the node's ancestors'
// script objects (until the display object natives exist).
class NodeDispatcher final : public EventDispatcherObject, public NodeScriptObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
    EventDispatcherObject* propagationParent() override
    {
        SObject* parent = node ? node->parent() : nullptr;
        return parent ? dynamic_cast<EventDispatcherObject*>(parent->getScriptObject()) : nullptr;
    }
    bool hasPropagationChain() override { return true; }
    bool isInternalObject() const override { return internal; }
    void unbindNode() override { node = nullptr; }
    // The node lives as long as its object, as a display object's node does.
    bool gcTrace(tbgc::GC* gc, size_t cursor) override
    {
        if (cursor == 0)
            gc->markObject(node);
        return EventDispatcherObject::gcTrace(gc, cursor);
    }

    SObject* node = nullptr;
    bool internal = false;
};

class EventDispatch : public test::PlayerCoreTest {
protected:
    EventDispatch()
        : PlayerCoreTest(true)
    {
        listenerStates = &states;
        chainParents = &parents;
        makeRemoteContext();
    }
    ~EventDispatch() override
    {
        listenerStates = nullptr;
        chainParents = nullptr;
        player.securityContexts().setCurrent(nullptr);
        remoteContext.reset();
    }

    EventObject* event(const char* type, bool bubbles = false, bool cancelable = false)
    {
        return EventObject::fromAtom(construct(mvmplus::api::ClassNumber::Event,
            { stringAtom(type), bubbles ? mvmplus::trueAtom : mvmplus::falseAtom,
                cancelable ? mvmplus::trueAtom : mvmplus::falseAtom }));
    }
    EventDispatcherObject* dispatcher()
    {
        return EventDispatcherObject::fromAtom(construct(mvmplus::api::ClassNumber::EventDispatcher, {}));
    }
    ChainedDispatcher* node(EventDispatcherObject* parent = nullptr)
    {
        mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::EventDispatcher);
        auto* made = ::new (BaseObject::allocate(core->gc(), sizeof(ChainedDispatcher)))
            ChainedDispatcher(cls->ivtable(), cls->prototype());
        parents[made] = parent;
        return made;
    }
    // A dispatcher bound to a new display node under parent (none: a root).
    NodeDispatcher* displayNode(NodeDispatcher* parent = nullptr)
    {
        mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::EventDispatcher);
        auto* made = ::new (BaseObject::allocate(core->gc(), sizeof(NodeDispatcher)))
            NodeDispatcher(cls->ivtable(), cls->prototype());
        made->incrementRef(); // held by the test, as a display list's parent holds its children
        made->node = SObject::create(&player);
        made->node->setScriptObject(made);
        if (parent)
            made->node->setParent(parent->node);
        return made;
    }
    // Room for what the Object class lays out after the native part (its dynamic table).
    Listener* newListener()
    {
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        size_t size = std::max<size_t>(sizeof(Listener), vtable->traits()->totalSize());
        return ::new (BaseObject::allocate(core->gc(), size)) Listener(vtable, nullptr);
    }
    Listener* listener(const std::string& name, std::function<void(EventObject*)> action = nullptr)
    {
        Listener* made = newListener();
        states[made] = { &journal, name, std::move(action) };
        made->incrementRef(); // held by the test, as a script's variable would hold it
        kept.push_back(made);
        return made;
    }
    // Made in a frame of its own so that no word of the test's frame holds it; the returned pointer
    // is disguised.
    __attribute__((noinline)) tbgc::GCHiddenPointer<BaseObject> addMortalListener(
        EventDispatcherObject* target, mvmplus::String* type)
    {
        mvmplus::VTable* vtable = toplevel->objectClass()->ivtable();
        size_t size = std::max<size_t>(sizeof(MortalListener), vtable->traits()->totalSize());
        auto* mortal = ::new (BaseObject::allocate(core->gc(), size)) MortalListener(vtable, nullptr);
        target->addEventListener(type, mortal, false, 0, false);
        return tbgc::GCHiddenPointer<BaseObject>(mortal);
    }
    // The listener is made in a frame of its own so that no word of the test's frame holds it.
    __attribute__((noinline)) void addWeakListener(EventDispatcherObject* target, mvmplus::String* type)
    {
        auto* weak = newListener();
        target->addEventListener(type, weak, false, 0, true);
    }
    std::string call(Atom object, const char* method)
    {
        Atom argv[1] = { object };
        return text(toplevel->callObjectAtom(get(object, method), 0, argv));
    }

    ApiEventDispatch& eventDispatch() { return *ApiEventDispatch::of(core.get()); }
    // A listener that records "<name>:<phase>".
    Listener* phaseListener(const std::string& name, std::vector<std::string>& seen)
    {
        return listener(name,
            [&seen, name](EventObject* event) { seen.push_back(name + ":" + std::to_string(event->eventPhase())); });
    }

    std::vector<std::string> journal;
    std::vector<Listener*> kept;
    std::map<const BaseObject*, ListenerState> states;
    std::map<const BaseObject*, EventDispatcherObject*> parents;
};

TEST_F(EventDispatch, ListenersRunByPriorityThenRegistrationAndDuplicatesKeepTheFirst)
{
    EventDispatcherObject* target = dispatcher();
    mvmplus::String* type = string("x");
    Listener* a = listener("a");
    target->addEventListener(type, a, false, 0, false);
    target->addEventListener(type, listener("b"), false, 5, false);
    target->addEventListener(type, listener("c"), false, 0, false);
    target->addEventListener(type, a, false, 9, false); // a duplicate keeps priority 0
    target->addEventListener(type, listener("d"), true, 0, false); // capture only: not at target
    EXPECT_TRUE(target->dispatchEventFunction(event("x")));
    EXPECT_EQ(journal, (std::vector<std::string> { "b", "a", "c" }));

    journal.clear();
    target->removeEventListener(type, a, false);
    target->removeEventListener(type, a, false); // removing twice changes nothing
    target->dispatchEventFunction(event("x"));
    EXPECT_EQ(journal, (std::vector<std::string> { "b", "c" }));
    EXPECT_FALSE(target->hasOwnListener(string("y")));
    EXPECT_TRUE(target->hasOwnListener(type));
}

// Each priority's listeners are read when that priority's turn comes: a higher one may change who
// runs at a lower priority, while additions at its own priority wait for the next dispatch.
TEST_F(EventDispatch, EachPrioritysListenersAreReadWhenItsTurnComes)
{
    EventDispatcherObject* target = dispatcher();
    mvmplus::String* type = core->internString(string("x"));
    Listener* late = listener("late");
    Listener* removed = listener("removed");
    Listener* sameLevel = listener("same level");
    target->addEventListener(type,
        listener("high",
            [&](EventObject*) {
                target->removeEventListener(type, removed, false);
                target->addEventListener(type, late, false, 0, false);
                target->addEventListener(type, sameLevel, false, 10, false);
            }),
        false, 10, false);
    target->addEventListener(type, removed, false, 0, false);
    target->dispatchEventFunction(event("x"));
    EXPECT_EQ(journal, (std::vector<std::string> { "high", "late" }));
    journal.clear();
    target->dispatchEventFunction(event("x"));
    EXPECT_EQ(journal, (std::vector<std::string> { "high", "same level", "late" }));
}

TEST_F(EventDispatch, DuplicatesAreRefusedPastTheIndexThreshold)
{
    EventDispatcherObject* target = dispatcher();
    mvmplus::String* type = string("x");
    for (size_t i = 0; i < EventDispatcherObject::kIndexThreshold + 10; ++i)
        target->addEventListener(type, listener(std::to_string(i)), false, 0, false);
    for (Listener* each : std::vector<Listener*>(kept))
        target->addEventListener(type, each, false, 0, false);
    target->dispatchEventFunction(event("x"));
    EXPECT_EQ(journal.size(), EventDispatcherObject::kIndexThreshold + 10);
    target->removeEventListener(type, kept[3], false);
    journal.clear();
    target->dispatchEventFunction(event("x"));
    EXPECT_EQ(journal.size(), EventDispatcherObject::kIndexThreshold + 9);
}

// The size of a dispatcher counts its listener tables: 4 bytes per phase table, and per priority
// bucket 4 and 24 bytes and its type map's pair area, 8 words for up to two types, 16 from the
// third. Removing listeners keeps the tables.
TEST_F(EventDispatch, TheSizeOfADispatcherCountsItsListenerTables)
{
    EventDispatcherObject* target = dispatcher();
    const uint64_t bare = target->bytesUsed();
    Listener* f = listener("f");
    Listener* g = listener("g");
    struct Step {
        const char* type;
        bool capture;
        int32_t priority;
        uint64_t grows; // the tables' bytes afterwards
    };
    constexpr uint64_t kBucket = 4 + 24 + 4 * 8;
    for (const Step& step : std::initializer_list<Step> {
             { "a", false, 0, 4 + kBucket },
             { "b", false, 0, 4 + kBucket },
             { "c", false, 0, 4 + kBucket + 4 * 8 },
             // Another listener: f at another priority would be refused as a duplicate.
             { "a", false, 3, 4 + kBucket + 4 * 8 + kBucket },
             { "a", true, 0, 4 + kBucket + 4 * 8 + kBucket + 4 + kBucket },
         }) {
        target->addEventListener(string(step.type), step.priority ? g : f, step.capture, step.priority, false);
        EXPECT_EQ(target->bytesUsed() - bare, step.grows) << step.type << " " << step.capture << " " << step.priority;
    }
    for (const char* type : { "a", "b", "c" })
        target->removeEventListener(string(type), f, false);
    EXPECT_EQ(target->bytesUsed() - bare, 4 + kBucket + 4 * 8 + kBucket + 4 + kBucket);
}

// In a core that runs in an isolate, each listener runs with the thread registered for the
// isolates' safepoints, so that other script threads can stop while it runs.
TEST_F(EventDispatch, ListenersOfACoreInAnIsolateRunInsideASafepointScope)
{
    tapestry::test::TestAggregate workers;
    tapestry::test::TestIsolate* isolate = workers.newIsolate();
    workers->attachCore(core.get(), isolate);
    EventDispatcherObject* target = dispatcher();
    std::vector<bool> registered;
    target->addEventListener(string("x"),
        listener("a",
            [&](EventObject*) {
                SafepointRecord* record = SafepointManager::currentRecord();
                registered.push_back(record && record->pollWord == &core->interruptWord());
            }),
        false, 0, false);
    EXPECT_EQ(SafepointManager::currentRecord(), nullptr);
    target->dispatchEventFunction(event("x"));
    EXPECT_EQ(registered, std::vector<bool> { true });
    EXPECT_EQ(SafepointManager::currentRecord(), nullptr);
    workers->detachCore(isolate);
    core->clearInterrupt();
}

// The frame phase of such a core runs inside a safepoint scope of its own: a listener of its
// broadcasts runs with its registration nested in the phase's, and the thread leaves both after.
TEST_F(EventDispatch, TheFramePhaseOfACoreInAnIsolateRunsInsideASafepointScope)
{
    tapestry::test::TestAggregate workers;
    tapestry::test::TestIsolate* isolate = workers.newIsolate();
    workers->attachCore(core.get(), isolate);
    auto* watcher = EventDispatcherObject::fromAtom(hold(construct(mvmplus::api::ClassNumber::Shape)));
    ASSERT_NE(watcher, nullptr);
    std::vector<bool> nested;
    watcher->addEventListener(string("exitFrame"),
        listener("exit",
            [&](EventObject*) {
                SafepointRecord* record = SafepointManager::currentRecord();
                nested.push_back(record && record->outer && record->outer->pollWord == &core->interruptWord());
            }),
        false, 0, false);
    player.scriptHost()->executeQueuedActions();
    EXPECT_EQ(nested, std::vector<bool> { true });
    EXPECT_EQ(SafepointManager::currentRecord(), nullptr);
    watcher->releaseRegistrations();
    workers->detachCore(isolate);
    core->clearInterrupt();
}

TEST_F(EventDispatch, AWeakListenerIsGoneAfterItWasCollected)
{
    EventDispatcherObject* target = dispatcher();
    mvmplus::String* type = string("x");
    addWeakListener(target, type);
    EXPECT_TRUE(target->hasOwnListener(type));
    // The stack below holds nothing of the listener's any more (a dead frame's slot would keep it).
    tbgc::test::clearStackBelow();
    core->gc()->collect();
    core->gc()->collect();
    EXPECT_FALSE(target->hasOwnListener(type));
}

// A listener that an earlier one removes is still called in the running dispatch, when nothing
// but the dispatch holds it: a collection in between keeps it.
TEST_F(EventDispatch, AListenerRemovedDuringTheDispatchSurvivesACollectionBeforeItsCall)
{
    MortalState state;
    mortalState = &state;
    EventDispatcherObject* target = dispatcher();
    mvmplus::String* type = core->internString(string("x"));
    tbgc::GC* gc = core->gc();
    tbgc::GCHiddenPointer<BaseObject> mortal;
    target->addEventListener(type,
        listener("remover",
            [&](EventObject*) {
                target->removeEventListener(type, mortal.get(), false);
                tbgc::test::clearStackBelow();
                gc->collect();
            }),
        false, 0, false);
    mortal = addMortalListener(target, type);
    target->dispatchEventFunction(event("x"));
    EXPECT_EQ(journal, std::vector<std::string> { "remover" });
    EXPECT_EQ(state.calls, 1);
    EXPECT_FALSE(state.calledAfterDestruction);
    mortalState = nullptr;
}

TEST_F(EventDispatch, StopFlagsEndPropagationAtTheirOwnPlaceAlongTheChain)
{
    struct Case {
        const char* name;
        bool immediate;
        std::vector<std::string> expected;
    };
    for (const Case& test : { Case { "stopPropagation", false, { "root1", "root2" } },
             Case { "stopImmediatePropagation", true, { "root1" } } }) {
        journal.clear();
        ChainedDispatcher* root = node();
        ChainedDispatcher* middle = node(root);
        ChainedDispatcher* leaf = node(middle);
        mvmplus::String* type = string("x");
        bool immediate = test.immediate;
        root->addEventListener(type,
            listener("root1",
                [immediate](
                    EventObject* event) { immediate ? event->stopImmediatePropagation() : event->stopPropagation(); }),
            true, 0, false);
        root->addEventListener(type, listener("root2"), true, 0, false);
        middle->addEventListener(type, listener("middle"), true, 0, false);
        leaf->addEventListener(type, listener("leaf"), false, 0, false);
        leaf->dispatchEventFunction(event("x", true));
        EXPECT_EQ(journal, test.expected) << test.name;
    }
}

TEST_F(EventDispatch, DispatchTravelsTheDisplayListAncestorsOfTheTargetsNode)
{
    NodeDispatcher* stage = displayNode();
    NodeDispatcher* sprite = displayNode(stage);
    NodeDispatcher* shape = displayNode(sprite);
    mvmplus::String* type = string("x");
    std::vector<std::string> seen;
    stage->addEventListener(type, phaseListener("stage", seen), true, 0, false);
    stage->addEventListener(type, phaseListener("stage", seen), false, 0, false);
    sprite->addEventListener(type, phaseListener("sprite", seen), false, 0, false);
    shape->addEventListener(type, phaseListener("shape", seen), false, 0, false);
    EXPECT_TRUE(shape->willTrigger(string("x")));
    shape->dispatchEventFunction(event("x", true));
    EXPECT_EQ(seen, (std::vector<std::string> { "stage:1", "shape:2", "sprite:3", "stage:3" }));

    // Moved to the stage, the shape's events no longer pass the sprite; a node off the list reaches
    // only its own listeners.
    seen.clear();
    shape->node->setParent(stage->node);
    shape->dispatchEventFunction(event("x", true));
    EXPECT_EQ(seen, (std::vector<std::string> { "stage:1", "shape:2", "stage:3" }));
    seen.clear();
    shape->node->setParent(nullptr);
    shape->dispatchEventFunction(event("x", true));
    EXPECT_EQ(seen, (std::vector<std::string> { "shape:2" }));
    EXPECT_FALSE(sprite->willTrigger(string("y")));
}

// A plain EventDispatcher made with a display object as its target sends its events along that
// object's chain, and willTrigger asks the same chain.
TEST_F(EventDispatch, ADispatcherForADisplayObjectTravelsThatObjectsChain)
{
    NodeDispatcher* root = displayNode();
    NodeDispatcher* shown = displayNode(root);
    EventDispatcherObject* forwarder
        = EventDispatcherObject::fromAtom(construct(mvmplus::api::ClassNumber::EventDispatcher, { shown->toAtom() }));
    mvmplus::String* type = string("x");
    std::vector<std::string> seen;
    root->addEventListener(type, phaseListener("root", seen), true, 0, false);
    EXPECT_TRUE(forwarder->willTrigger(type));
    root->addEventListener(type, phaseListener("root", seen), false, 0, false);
    forwarder->addEventListener(type, phaseListener("forwarder", seen), false, 0, false);
    shown->addEventListener(type, phaseListener("shown", seen), false, 0, false);
    EventObject* sent = event("x", true);
    forwarder->dispatchEventFunction(sent);
    EXPECT_EQ(seen, (std::vector<std::string> { "root:1", "forwarder:2", "root:3" }));
    EXPECT_EQ(sent->target(), shown);
    EXPECT_FALSE(forwarder->willTrigger(string("y")));

    // Whether anybody hears it is asked of the chain alone: the forwarder's own listeners run at the
    // target phase only when somebody on the chain listens.
    seen.clear();
    forwarder->addEventListener(string("own"), phaseListener("forwarder", seen), false, 0, false);
    EXPECT_TRUE(forwarder->hasOwnListener(string("own"), true));
    EXPECT_FALSE(forwarder->willTrigger(string("own")));
    EXPECT_TRUE(forwarder->dispatchEventFunction(event("own", true)));
    EXPECT_TRUE(seen.empty());
    shown->addEventListener(string("own"), phaseListener("shown", seen), false, 0, false);
    EXPECT_TRUE(forwarder->willTrigger(string("own")));
    forwarder->dispatchEventFunction(event("own", true));
    EXPECT_EQ(seen, std::vector<std::string> { "forwarder:2" });
}

// The application object hears a keyboard event sent into the display list before the root's
// capture listeners and again after bubbling; other events pass it by, though its listeners make
// willTrigger true for every display object; a stop at its first visit ends the dispatch.
TEST_F(EventDispatch, TheApplicationObjectHearsKeyboardEventsBeforeAndAfterTheDisplayList)
{
    NodeDispatcher* root = displayNode();
    NodeDispatcher* shown = displayNode(root);
    EventDispatcherObject* application = dispatcher();
    core->setRuntime(application);
    std::vector<std::string> seen;
    for (const char* type : { "keyDown", "x" }) {
        application->addEventListener(string(type), phaseListener("app", seen), true, 0, false);
        application->addEventListener(string(type), phaseListener("app", seen), false, 0, false);
    }
    EXPECT_TRUE(shown->willTrigger(string("x")));
    root->addEventListener(string("keyDown"), phaseListener("root", seen), true, 0, false);
    root->addEventListener(string("keyDown"), phaseListener("root", seen), false, 0, false);
    shown->addEventListener(string("keyDown"), phaseListener("shown", seen), false, 0, false);
    auto key = [this] {
        return EventObject::fromAtom(
            construct(mvmplus::api::ClassNumber::KeyboardEvent, { stringAtom("keyDown"), mvmplus::trueAtom }));
    };
    shown->dispatchEventFunction(key());
    EXPECT_EQ(seen, (std::vector<std::string> { "app:1", "root:1", "shown:2", "root:3", "app:3" }));
    seen.clear();
    shown->dispatchEventFunction(event("x", true));
    EXPECT_TRUE(seen.empty());
    application->addEventListener(
        string("keyDown"), listener("stopper", [](EventObject* sent) { sent->stopPropagation(); }), true, -1, false);
    shown->dispatchEventFunction(key());
    EXPECT_EQ(seen, std::vector<std::string> { "app:1" });
    core->setRuntime(nullptr);
}

// The chain ends at an internal object (the view of a native control): its ancestors hear nothing.
TEST_F(EventDispatch, TheChainEndsAtAnInternalObject)
{
    NodeDispatcher* root = displayNode();
    NodeDispatcher* view = displayNode(root);
    NodeDispatcher* leaf = displayNode(view);
    view->internal = true;
    mvmplus::String* type = string("x");
    std::vector<std::string> seen;
    root->addEventListener(type, phaseListener("root", seen), false, 0, false);
    view->addEventListener(type, phaseListener("view", seen), false, 0, false);
    leaf->dispatchEventFunction(event("x", true));
    EXPECT_EQ(seen, (std::vector<std::string> { "view:3" }));
    EXPECT_FALSE(leaf->willTrigger(string("z")));
    root->addEventListener(string("z"), phaseListener("root", seen), false, 0, false);
    EXPECT_FALSE(leaf->willTrigger(string("z")));
}

// Events are refused (true, nobody called) while the core is not the player's current one.
TEST_F(EventDispatch, NoDispatchWhileTheCoreIsNotThePlayersCurrentOne)
{
    EventDispatcherObject* target = dispatcher();
    target->addEventListener(string("x"), listener("a"), false, 0, false);
    PlayerScriptHost* own = player.scriptHost();
    PlayerScriptHost other;
    player.setScriptHost(&other);
    EXPECT_FALSE(EventDispatcherObject::isDispatchAllowed(core.get()));
    EXPECT_TRUE(target->dispatchEventFunction(event("x")));
    EXPECT_TRUE(journal.empty());
    player.setScriptHost(own);
    EXPECT_TRUE(EventDispatcherObject::isDispatchAllowed(core.get()));
    target->dispatchEventFunction(event("x"));
    EXPECT_EQ(journal, std::vector<std::string> { "a" });
}

// A sent event that no listener kept is destroyed as soon as its dispatch ends; a kept one stays.
TEST_F(EventDispatch, APreparedEventNobodyKeptIsDestroyedAtOnce)
{
    EventDispatcherObject* target = dispatcher();
    mvmplus::String* type = string("x");
    bool keep = false;
    target->addEventListener(type,
        listener("keeper",
            [&](EventObject* sent) {
                if (keep)
                    sent->incrementRef();
            }),
        false, 0, false);
    for (bool kept : { false, true }) {
        keep = kept;
        EventObject* sent = event("x", false, true);
        tbgc::GCWeakRef* weak = core->gc()->getWeakRef(sent);
        sent->preventDefault();
        EXPECT_TRUE(target->dispatchPrepared(sent)) << kept;
        EXPECT_EQ(weak->get() != nullptr, kept);
        if (kept)
            static_cast<EventObject*>(weak->get())->decrementRef();
    }
}

TEST_F(EventDispatch, PhasesRunCaptureTargetThenBubbleAndAThrowingListenerDoesNotStopTheNext)
{
    ChainedDispatcher* root = node();
    ChainedDispatcher* leaf = node(root);
    mvmplus::String* type = string("x");
    std::vector<uint32_t> phases;
    auto phase = [&](EventObject* event) { phases.push_back(event->eventPhase()); };
    root->addEventListener(type, listener("capture", phase), true, 0, false);
    leaf->addEventListener(type, listener("thrower", [&](EventObject*) { toplevel->throwError(1); }), false, 1, false);
    leaf->addEventListener(type, listener("target", phase), false, 0, false);
    root->addEventListener(type, listener("bubble", phase), false, 0, false);
    EventObject* sent = event("x", true);
    leaf->dispatchEventFunction(sent);
    EXPECT_EQ(journal, (std::vector<std::string> { "capture", "thrower", "target", "bubble" }));
    EXPECT_EQ(phases, (std::vector<uint32_t> { 1, 2, 3 }));
    EXPECT_EQ(sent->target(), leaf);
    // An event that has a target is refused: nobody is called.
    journal.clear();
    EXPECT_TRUE(leaf->dispatchEventFunction(sent));
    EXPECT_TRUE(journal.empty());
}

TEST_F(EventDispatch, TheNestedDispatchPastTheLimitRaises2094Once)
{
    ChainedDispatcher* target = node();
    mvmplus::String* type = string("x");
    int depth = 0;
    int raised = 0;
    target->addEventListener(type,
        listener("nest",
            [&](EventObject*) {
                ++depth;
                mvmplus::Exception* thrown = thrownBy([&] { target->dispatchEventFunction(event("x")); });
                if (thrown && errorIdOf(thrown) == 2094)
                    ++raised;
            }),
        false, 0, false);
    target->dispatchEventFunction(event("x"));
    EXPECT_EQ(depth, 256);
    EXPECT_EQ(raised, 1);
}

TEST_F(EventDispatch, AnUnhandledIOErrorEventIsTracedAndAPlainEventIsNot)
{
    EventDispatcherObject* target = dispatcher();
    Atom error = construct(mvmplus::api::ClassNumber::IOErrorEvent,
        { stringAtom("ioError"), mvmplus::falseAtom, mvmplus::falseAtom, stringAtom("gone"),
            mvmplus::intAtom(core.get(), 2032) });
    EXPECT_TRUE(target->dispatchEventFunction(EventObject::fromAtom(error)));
    ASSERT_EQ(player.traceLines.size(), 1u);
    EXPECT_EQ(player.traceLines[0], "Error #2044: Unhandled ioError:. text=gone");
    // A plain event nobody listens to is not reported.
    target->dispatchEventFunction(event("ioError"));
    EXPECT_EQ(player.traceLines.size(), 1u);

    // Status events are reported when their level (a net status event's info level) is "error".
    Atom objectArgs[1] = { toplevel->objectClass()->toAtom() };
    Atom info = toplevel->objectClass()->construct(0, objectArgs);
    hold(info);
    toplevel->setPublicProperty(info, "level", stringAtom("error"));
    toplevel->setPublicProperty(info, "code", stringAtom("NetConnection.Connect.Failed"));
    Atom status = construct(mvmplus::api::ClassNumber::StatusEvent,
        { stringAtom("status"), mvmplus::falseAtom, mvmplus::falseAtom, stringAtom("Gone"), stringAtom("error") });
    Atom quiet = construct(mvmplus::api::ClassNumber::StatusEvent,
        { stringAtom("status"), mvmplus::falseAtom, mvmplus::falseAtom, stringAtom("Fine"), stringAtom("status") });
    Atom netStatus = construct(mvmplus::api::ClassNumber::NetStatusEvent,
        { stringAtom("netStatus"), mvmplus::falseAtom, mvmplus::falseAtom, info });
    for (Atom each : { status, quiet, netStatus })
        EXPECT_TRUE(target->dispatchEventFunction(EventObject::fromAtom(each)));

    EXPECT_EQ(player.traceLines,
        (std::vector<std::string> { "Error #2044: Unhandled ioError:. text=gone",
            "Error #2044: Unhandled StatusEvent:. level=error, code=Gone",
            "Error #2044: Unhandled NetStatusEvent:. level=error, code="
            "NetConnection.Connect.Failed" }));

    // With a debugger attached, a dispatcher that kept the stack of its making adds it to a report.
    EventDispatcherObject* made = nullptr;
    {
        mvmplus::CallStackNode frame(core.get(), mvmplus::pseudoFrameName(core.get(), "[made]"));
        made = dispatcher();
        made->captureCreationStack();
    }
    ASSERT_NE(made->creationStack(), nullptr);
    Atom again = construct(mvmplus::api::ClassNumber::IOErrorEvent,
        { stringAtom("ioError"), mvmplus::falseAtom, mvmplus::falseAtom, stringAtom("lost"),
            mvmplus::intAtom(core.get(), 2032) });
    made->dispatchEventFunction(EventObject::fromAtom(again));
    // The trace writes the report's lines one by one: the stack's text follows on its own line.
    ASSERT_EQ(player.traceLines.size(), 5u);
    EXPECT_EQ(player.traceLines[3], "Error #2044: Unhandled ioError:. text=lost");
    EXPECT_EQ(player.traceLines[4], text(made->creationStack()->format(core.get())));
    made->releaseRegistrations();
    EXPECT_EQ(made->creationStack(), nullptr);
}

TEST_F(EventDispatch, EventsPrintTheirPropertiesAndClonesStartFresh)
{
    Atom plain = event("x")->toAtom();
    EXPECT_EQ(call(plain, "toString"), "[Event type=\"x\" bubbles=false cancelable=false eventPhase=2]");
    Atom error = construct(mvmplus::api::ClassNumber::ErrorEvent,
        { stringAtom("error"), mvmplus::trueAtom, mvmplus::falseAtom, stringAtom("t"),
            mvmplus::intAtom(core.get(), 7) });
    EXPECT_EQ(call(error, "toString"),
        "[ErrorEvent type=\"error\" bubbles=true cancelable=false eventPhase=2 text=\"t\" errorID=7]");

    EventObject* cancelable = event("x", false, true);
    cancelable->preventDefault();
    EXPECT_TRUE(cancelable->isDefaultPrevented());
    Atom argv[1] = { cancelable->toAtom() };
    EventObject* copy = EventObject::fromAtom(toplevel->callObjectAtom(get(cancelable->toAtom(), "clone"), 0, argv));
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->isDefaultPrevented());
    EXPECT_TRUE(copy->cancelable());

    EventObject* fixed = event("x");
    fixed->preventDefault();
    EXPECT_FALSE(fixed->isDefaultPrevented());
    // A null type is TypeError 2007.
    EXPECT_EQ(
        errorIdOf(thrownBy([&] { construct(mvmplus::api::ClassNumber::Event, { mvmplus::nullStringAtom }); })), 2007);
}

TEST_F(EventDispatch, HttpHeaderLinesSplitAtTheFirstColonAndSkipLinesWithout)
{
    struct Case {
        std::u16string text;
        std::vector<std::pair<std::u16string, std::u16string>> expected;
    };
    const Case cases[] = {
        { u"Content-Type: text/html\r\nX-A:\t b \t\r\n", { { u"Content-Type", u"text/html" }, { u"X-A", u"b" } } },
        { u"Name: a=b: c\r\n", { { u"Name", u"a=b: c" } } },
        { u"no colon\r\n Lead: v \r\n", { { u" Lead", u"v" } } },
        { u"", {} },
    };
    for (const Case& test : cases) {
        std::vector<std::pair<std::u16string, std::u16string>> got;
        for (const HttpHeader& header : parseHttpHeaders(test.text))
            got.emplace_back(header.name, header.value);
        EXPECT_EQ(got, test.expected);
    }
}

TEST_F(EventDispatch, AnHttpResponseReachesListenersAsOneStatusEventWithItsHeaders)
{
    EventDispatcherObject* target = dispatcher();
    // What the listener saw, read while the event is alive.
    std::vector<std::string> seen;
    target->addEventListener(string("httpResponseStatus"),
        listener("status",
            [&](EventObject* event) {
                Atom atom = event->toAtom();
                Atom headers = get(atom, "responseHeaders");
                seen = { text(get(atom, "status")), text(get(atom, "responseURL")), text(get(headers, "length")) };
                Atom second = mvmplus::atomObject(headers)->getUintProperty(1);
                seen.push_back(text(get(second, "name")));
                seen.push_back(text(get(second, "value")));
            }),
        false, 0, false);
    mvmplus::api::compiled::EventDispatcher_dispatchHttpStatusEvent(
        target, 200, true, string("http://b/"), string("Content-Type: text/html\r\nX-A:\t b \t\r\n"), nullptr);
    EXPECT_EQ(seen, (std::vector<std::string> { "200", "http://b/", "2", "X-A", "b" }));
}

TEST_F(EventDispatch, AnUncaughtErrorGoesToTheMoviesUncaughtErrorListenersWhichMayPreventTheReport)
{
    int chainsBuilt = 0;
    EventDispatcherObject* info = dispatcher();
    EventDispatcherObject* events
        = EventDispatcherObject::fromAtom(construct(mvmplus::api::ClassNumber::UncaughtErrorEvents, {}));
    ASSERT_TRUE(events);
    eventDispatch().setUncaughtErrorChainSource([&](SecurityContext* failing) {
        ++chainsBuilt;
        EXPECT_EQ(failing, remoteContext.get());
        return UncaughtErrorChain { { info, events }, {} };
    });
    EventDispatcherObject* source = dispatcher();
    mvmplus::String* type = string("x");
    source->addEventListener(
        type, listener("thrower", [&](EventObject*) { core->throwAtom(stringAtom("boom")); }), false, 0, false);

    // Nobody listens for uncaught errors: no event is built and the error is written.
    source->dispatchEventFunction(event("x"));
    EXPECT_EQ(chainsBuilt, 0);
    ASSERT_FALSE(player.traceLines.empty());
    EXPECT_EQ(player.traceLines[0], "boom");
    player.traceLines.clear();

    // A listener that prevents the default silences it; it sees the thrown value at the target.
    std::vector<std::string> seen;
    bool prevent = true;
    Listener* handler = listener("handler", [&](EventObject* event) {
        seen.push_back(text(get(event->toAtom(), "error")) + " " + std::to_string(event->eventPhase()));
        EXPECT_EQ(event->target(), info);
        EXPECT_EQ(event->currentTarget(), info);
        if (prevent)
            event->preventDefault();
    });
    events->addEventListener(string("uncaughtError"), handler, false, 0, false);
    source->dispatchEventFunction(event("x"));
    EXPECT_EQ(chainsBuilt, 1);
    EXPECT_EQ(seen, (std::vector<std::string> { "boom 2" }));
    EXPECT_TRUE(player.traceLines.empty());

    // An unhandled error event is offered the same way.
    EXPECT_FALSE(source->dispatchIOErrorEvent(string("ioError"), false, false, 2032, string("http://b/")));
    EXPECT_TRUE(player.traceLines.empty());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[1].find("IOErrorEvent"), std::string::npos);

    // Not prevented: reported after the listeners ran.
    prevent = false;
    source->dispatchIOErrorEvent(string("ioError"), false, false, 2032, string("http://b/"));
    ASSERT_EQ(player.traceLines.size(), 1u);
    EXPECT_EQ(player.traceLines[0].rfind("Error #2044: Unhandled IOErrorEvent:. text=Error #2032", 0), 0u)
        << player.traceLines[0];
    EXPECT_EQ(player.traceLines[0].find("http://b/"), std::string::npos);
    player.traceLines.clear();

    // Gone again: nothing more is built.
    events->removeEventListener(string("uncaughtError"), handler, false);
    source->dispatchEventFunction(event("x"));
    EXPECT_EQ(chainsBuilt, 3);
    ASSERT_FALSE(player.traceLines.empty());
    EXPECT_EQ(player.traceLines[0], "boom");
}

// The uncaughtError listeners of an object run as one telemetry span of their own, and the event a
// listener keeps outlives the delivery.
TEST_F(EventDispatch, UncaughtErrorListenersRunInTheirOwnSpanAndAKeptEventLives)
{
    EventDispatcherObject* info = dispatcher();
    EventDispatcherObject* events
        = EventDispatcherObject::fromAtom(construct(mvmplus::api::ClassNumber::UncaughtErrorEvents, {}));
    ASSERT_TRUE(events);
    eventDispatch().setUncaughtErrorChainSource([&](SecurityContext*) {
        return UncaughtErrorChain { { info, events }, {} };
    });
    EventDispatcherObject* source = dispatcher();
    source->addEventListener(
        string("x"), listener("thrower", [&](EventObject*) { core->throwAtom(stringAtom("boom")); }), false, 0, false);
    Atom kept = mvmplus::nullObjectAtom;
    events->addEventListener(string("uncaughtError"),
        listener("keeper",
            [&](EventObject* event) {
                kept = hold(event->toAtom());
                event->preventDefault();
            }),
        false, 0, false);

    struct Sink final : TelemetrySink {
        uint64_t currentTime() override { return 0; }
        void reportSpan(const char* label, uint64_t, bool, int) override { labels.emplace_back(label); }
        using TelemetrySink::reportSpanValue;
        void reportSpanValue(const char* label, uint64_t, const char*, bool, int) override
        {
            labels.emplace_back(label);
        }
        std::vector<std::string> labels;
    } sink;
    sink.enabled = 1;
    core->setTelemetry(&sink);
    source->dispatchEventFunction(event("x"));
    core->setTelemetry(nullptr);
    EXPECT_EQ(sink.labels, (std::vector<std::string> { ".mw.eventdispatcheruncaughterror", ".mw.event" }));
    EXPECT_TRUE(player.traceLines.empty());
    core->gc()->collect();
    ASSERT_TRUE(mvmplus::atomIsObject(kept));
    EXPECT_EQ(text(get(kept, "error")), "boom");
}

TEST_F(EventDispatch, AnUncaughtErrorCapturesDownTheLoadersAndBubblesBackOut)
{
    struct Case {
        const char* name;
        bool stopInLoaderCapture;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "through", false, { "mainInfo:1", "loader:1", "childInfo:2", "loader:3", "mainInfo:3" } },
        { "loader stops in capture", true, { "mainInfo:1", "loader:1" } },
    };
    for (const Case& test : cases) {
        std::vector<std::string> seen;
        auto stop = [&](const char* name) {
            EventDispatcherObject* events
                = EventDispatcherObject::fromAtom(construct(mvmplus::api::ClassNumber::UncaughtErrorEvents, {}));
            UncaughtErrorStop made { dispatcher(), events };
            for (bool capture : { true, false })
                events->addEventListener(string("uncaughtError"), phaseListener(name, seen), capture, 0, false);
            return made;
        };
        UncaughtErrorStop childInfo = stop("childInfo");
        UncaughtErrorStop loader = stop("loader");
        UncaughtErrorStop mainInfo = stop("mainInfo");
        if (test.stopInLoaderCapture) {
            loader.events->addEventListener(string("uncaughtError"),
                listener("stopper", [](EventObject* event) { event->stopPropagation(); }), true, -1, false);
        }
        eventDispatch().setUncaughtErrorChainSource([&](SecurityContext*) {
            return UncaughtErrorChain { childInfo, { { {}, loader }, { mainInfo, {} } } };
        });
        core->handleUncaughtException(
            new (core->gc()) mvmplus::Exception(core.get(), stringAtom("failed")), remoteContext.get(), toplevel);
        EXPECT_EQ(seen, test.expected) << test.name;
    }
}

TEST_F(EventDispatch, FrameActivationAndThrottleListenersRegisterWithThePlayerOnce)
{
    EventDispatcherObject* target = dispatcher();
    using Lists = PlayerEventDispatch::Listeners;
    Listener* first = listener("first");
    Listener* second = listener("second", [&](EventObject* event) {
        journal.push_back(text(get(event->toAtom(), "type")) + " at " + std::to_string(event->eventPhase()));
    });
    target->addEventListener(string("activate"), first, false, 0, false);
    target->addEventListener(string("activate"), second, false, 0, false);
    EXPECT_TRUE(eventDispatch().isRegistered(Lists::Activate, target));
    target->removeEventListener(string("activate"), first, false);
    target->removeEventListener(string("activate"), first, false);
    EXPECT_TRUE(eventDispatch().isRegistered(Lists::Activate, target));
    core->broadcastActivation(true);
    EXPECT_EQ(journal, (std::vector<std::string> { "second", "activate at 2" }));
    target->removeEventListener(string("activate"), second, false);
    EXPECT_FALSE(eventDispatch().isRegistered(Lists::Activate, target));

    // Released for another use: unregistered, and its listeners gone.
    EventDispatcherObject* recycled = dispatcher();
    recycled->addEventListener(string("deactivate"), first, false, 0, false);
    recycled->addEventListener(string("throttle"), first, true, 0, false);
    EXPECT_TRUE(eventDispatch().isRegistered(Lists::Deactivate, recycled));
    recycled->releaseRegistrations();
    EXPECT_FALSE(eventDispatch().isRegistered(Lists::Deactivate, recycled));
    EXPECT_FALSE(eventDispatch().isRegistered(Lists::Throttle, recycled));
    EXPECT_FALSE(recycled->hasOwnListener(string("deactivate")));

    // A dispatcher that is no display object listens for enterFrame without registering.
    target->addEventListener(string("enterFrame"), first, false, 0, false);
    EXPECT_FALSE(eventDispatch().isRegistered(Lists::EnterFrame, target));
    // frameLabel is for FrameLabel objects only: TypeError 3722, nothing stored.
    EXPECT_EQ(
        errorIdOf(thrownBy([&] { target->addEventListener(string("frameLabel"), first, false, 0, false); })), 3722);
    EXPECT_FALSE(target->hasOwnListener(string("frameLabel")));

    // A throttle listener gets a ThrottleEvent with the state and rate.
    std::string throttle;
    target->addEventListener(string("throttle"),
        listener("throttled",
            [&](EventObject* event) {
                throttle = text(get(event->toAtom(), "state")) + " " + text(get(event->toAtom(), "targetFrameRate"));
            }),
        false, 0, false);
    core->broadcastThrottle(string("throttle"), 4);
    EXPECT_EQ(throttle, "throttle 4");

    // allComplete is heard by local-trusted code only.
    std::vector<std::string> completed;
    for (int32_t kind : { kSandboxRemote, kSandboxLocalTrusted }) {
        remoteOrigin.kind = kind;
        EventDispatcherObject* watcher = dispatcher();
        watcher->incrementRef(); // the core's list holds it weakly
        watcher->addEventListener(string("allComplete"),
            listener("complete", [&, kind](EventObject*) { completed.push_back(std::to_string(kind)); }), false, 0,
            false);
    }
    core->broadcastAllComplete(mvmplus::nullObjectAtom);
    EXPECT_EQ(completed, (std::vector<std::string> { "3" }));
}

TEST_F(EventDispatch, TheErrorAndUncaughtErrorEventsPrintAndCloneTheirFields)
{
    mvmplus::ClassClosure* errorClass = toplevel->builtinClass(mvmplus::kClassError);
    Atom errorArgs[1] = { errorClass->toAtom() };
    Atom error = errorClass->construct(0, errorArgs);
    // Interned for good: the table's atoms live outside the scanned stack.
    auto lit = [&](const char* text) { return mvmplus::stringAtom(core->internConstantString(text)); };
    struct Case {
        uint32_t number;
        std::vector<Atom> arguments;
        std::string printed;
    };
    const Case cases[] = {
        { mvmplus::api::ClassNumber::UncaughtErrorEvent, {},
            "[UncaughtErrorEvent type=\"uncaughtError\" bubbles=true cancelable=true eventPhase=2]" },
        { mvmplus::api::ClassNumber::SecurityErrorEvent,
            { lit("securityError"), mvmplus::falseAtom, mvmplus::falseAtom, lit("no"),
                mvmplus::intAtom(core.get(), 2048) },
            "[SecurityErrorEvent type=\"securityError\" bubbles=false cancelable=false eventPhase=2 text=\"no\" "
            "errorID=2048]" },
        { mvmplus::api::ClassNumber::AsyncErrorEvent, { lit("asyncError") },
            "[AsyncErrorEvent type=\"asyncError\" bubbles=false cancelable=false eventPhase=2 text=\"\" error=null "
            "errorID=0]" },
        { mvmplus::api::ClassNumber::ThrottleEvent,
            { lit("throttle"), mvmplus::falseAtom, mvmplus::falseAtom, lit("pause"), mvmplus::intAtom(core.get(), 0) },
            "[ThrottleEvent type=\"throttle\" bubbles=false cancelable=false eventPhase=2 state=\"pause\" "
            "targetFrameRate=0]" },
    };
    for (const Case& test : cases) {
        Atom made = construct(test.number, test.arguments);
        EXPECT_EQ(call(made, "toString"), test.printed);
        Atom argv[1] = { made };
        Atom copy = toplevel->callObjectAtom(get(made, "clone"), 0, argv);
        EXPECT_TRUE(toplevel->apiClass(test.number)->isInstance(copy));
        EXPECT_EQ(call(copy, "toString"), test.printed);
    }
    Atom uncaught = construct(mvmplus::api::ClassNumber::UncaughtErrorEvent,
        { stringAtom("uncaughtError"), mvmplus::trueAtom, mvmplus::trueAtom, error });
    EXPECT_EQ(get(uncaught, "error"), error);
    Atom argv[1] = { uncaught };
    EXPECT_EQ(get(toplevel->callObjectAtom(get(uncaught, "clone"), 0, argv), "error"), error);
}

// The dispatch is a collector root before it has made its listener lists: a collection cycle that
// starts or ends at one of those allocations traces it while the later lists do not exist yet.
// Dispatches are made until the collector changes phase during the construction of one.
TEST_F(EventDispatch, ACollectionWhileTheDispatchMakesItsListsTracesWhatExists)
{
    int32_t made = 0;
    bool phaseChanged = false;
    for (; made < 2'000'000 && !phaseChanged; ++made) {
        const bool marking = f.gc->isMarking();
        ApiEventDispatch dispatch(core.get());
        phaseChanged = f.gc->isMarking() != marking;
    }
    EXPECT_TRUE(phaseChanged) << made;
}

} // namespace
} // namespace tapestry
