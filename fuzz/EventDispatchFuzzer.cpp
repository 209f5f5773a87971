// libFuzzer target: the event listener registry and dispatch. The input is a program of operations
// over four dispatchers (two chained as a display list chains them, two plain), three event types
// and eight listeners: add (phase, priority, weak or strong), remove, dispatch (bubbling,
// cancelable), the has-listener and will-trigger tests, an unhandled IOErrorEvent, the player's
// activation broadcast and a collection. Each listener carries an action byte run when it is called:
// throw, stop propagation, stop at once, prevent the default, add or remove a listener on some
// dispatcher, or dispatch again (nesting up to the recursion limit); a budget of listener calls per
// input keeps nested dispatches finite. One player and VM core serve every input.
// Nothing may crash, touch freed memory or leave a dispatch half-done.
#include "fuzz/PlayerFuzzSupport.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/foundation/memory/GC.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/core/VTable.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>

namespace {

using mvmplus::Atom;
using mvmplus::BaseObject;
using tapestry::EventDispatcherObject;
using tapestry::EventObject;

constexpr int kDispatchers = 4;
constexpr int kListeners = 8;
constexpr int kCallBudget = 4000;

struct Program;
Program* program = nullptr;

// A dispatcher whose chain parent is another of the input's dispatchers.
class ChainedDispatcher final : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
    EventDispatcherObject* propagationParent() override;
    bool hasPropagationChain() override { return true; }
};

// A callable listener; its action lives in the program, keyed by the object.
class Listener final : public BaseObject {
public:
    using BaseObject::BaseObject;
    Atom call(int32_t, Atom* argv) override;
};

// What one input runs over: the objects (held by a root) and the listeners' actions.
struct Program {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    int calls = 0;
    tapestry::PlayerMvmCore* core = nullptr;
    tapestry::PlayerToplevel* toplevel = nullptr;
    std::array<mvmplus::String*, 3> types {};
    std::array<EventDispatcherObject*, kDispatchers> dispatchers {};
    // The even listeners are held strongly, the odd ones through weak references (null once
    // collected: their registrations were weak or removed).
    std::array<void*, kListeners> listenerSlots {};
    std::map<const BaseObject*, uint8_t> actions;
    std::map<const BaseObject*, EventDispatcherObject*> parents;

    uint8_t next() { return at < size ? data[at++] : 0; }
    bool done() const { return at >= size; }

    EventObject* newEvent(mvmplus::String* type, bool bubbles, bool cancelable)
    {
        mvmplus::ClassClosure* cls = toplevel->apiClass(mvmplus::api::ClassNumber::Event);
        Atom argv[4] = { cls->toAtom(), mvmplus::stringAtom(type), bubbles ? mvmplus::trueAtom : mvmplus::falseAtom,
            cancelable ? mvmplus::trueAtom : mvmplus::falseAtom };
        return EventObject::fromAtom(cls->construct(3, argv));
    }
    BaseObject* listener(uint8_t b)
    {
        int i = b % kListeners;
        if (i % 2 == 0)
            return static_cast<BaseObject*>(listenerSlots[i]);
        return static_cast<BaseObject*>(static_cast<tbgc::GCWeakRef*>(listenerSlots[i])->get());
    }
    void add(uint8_t a, uint8_t b)
    {
        if (BaseObject* function = listener(b)) {
            dispatchers[a % kDispatchers]->addEventListener(
                types[(a >> 2) % 3], function, a & 0x20, static_cast<int32_t>(b >> 4) - 8, a & 0x40);
        }
    }
    void remove(uint8_t a, uint8_t b)
    {
        if (BaseObject* function = listener(b))
            dispatchers[a % kDispatchers]->removeEventListener(types[(a >> 2) % 3], function, a & 0x20);
    }
    void dispatch(uint8_t a)
    {
        dispatchers[a % kDispatchers]->dispatchEventFunction(newEvent(types[(a >> 2) % 3], a & 0x20, a & 0x40));
    }
    // Runs one operation; a script error it raises is caught here, as the player's callers do.
    void step()
    {
        uint8_t op = next();
        uint8_t a = next();
        uint8_t b = next();
        mvmplus::ExceptionFrame frame(core);
        try {
            switch (op % 9) {
            case 0:
            case 1:
                add(a, b);
                break;
            case 2:
                remove(a, b);
                break;
            case 3:
            case 4:
                dispatch(a);
                break;
            case 5:
                dispatchers[a % kDispatchers]->hasOwnListener(types[(a >> 2) % 3]);
                dispatchers[a % kDispatchers]->willTrigger(types[(a >> 2) % 3]);
                break;
            case 6:
                dispatchers[a % kDispatchers]->dispatchIOErrorEvent(
                    types[(a >> 2) % 3], a & 0x20, a & 0x40, 2032, nullptr);
                break;
            case 7:
                core->broadcastActivation(a & 1);
                break;
            case 8:
                if ((a & 0xf) == 0)
                    core->gc()->collect();
                break;
            }
            frame.endTryFrame();
        } catch (mvmplus::Exception*) {
            frame.beginCatchFrame();
        }
    }
};

EventDispatcherObject* ChainedDispatcher::propagationParent()
{
    if (!program)
        return nullptr;
    auto found = program->parents.find(this);
    return found != program->parents.end() ? found->second : nullptr;
}

Atom Listener::call(int32_t, Atom* argv)
{
    if (!program || ++program->calls > kCallBudget)
        return mvmplus::undefinedAtom;
    EventObject* event = EventObject::fromAtom(argv[1]);
    uint8_t action = program->actions[this];
    switch (action % 10) {
    case 1:
        program->core->throwAtom(mvmplus::stringAtom(program->types[0]));
        break;
    case 2:
        if (event)
            event->stopPropagation();
        break;
    case 3:
        if (event)
            event->stopImmediatePropagation();
        break;
    case 4:
        if (event)
            event->preventDefault();
        break;
    case 5:
        program->add(action >> 1, action >> 3);
        break;
    case 6:
        program->remove(action >> 1, action >> 3);
        break;
    case 7:
        program->dispatch(action >> 2);
        break;
    default:
        break;
    }
    return mvmplus::undefinedAtom;
}

// The player, its core and toplevel, made on the first input.
struct Started : tapestry::fuzz::StartedPlayer { };

// Room for what the Object class lays out after the native part.
template <class T> T* make(tbgc::GC* gc, mvmplus::VTable* vtable, BaseObject* delegate)
{
    size_t size = std::max<size_t>(sizeof(T), vtable->traits()->totalSize());
    return ::new (BaseObject::allocate(gc, size)) T(vtable, delegate);
}

void run(Started& started, const uint8_t* data, size_t size)
{
    Program input;
    input.data = data;
    input.size = size;
    input.core = started.core.get();
    input.toplevel = started.toplevel;
    // Held for the input's length: the dispatchers and the listener slots.
    void* held[kDispatchers] = {};
    tbgc::GCRoot root(started.gc, held, sizeof(held));
    tbgc::GCRoot slots(started.gc, input.listenerSlots.data(), sizeof(input.listenerSlots));
    program = &input;
    const char* names[3] = { "a", "b", "activate" };
    for (int i = 0; i < 3; ++i)
        input.types[i] = started.core->internConstantString(names[i]);
    mvmplus::ClassClosure* dispatcherClass = started.toplevel->apiClass(mvmplus::api::ClassNumber::EventDispatcher);
    for (int i = 0; i < kDispatchers; ++i) {
        Atom argv[1] = { dispatcherClass->toAtom() };
        EventDispatcherObject* made = i < 2
            ? make<ChainedDispatcher>(started.gc, dispatcherClass->ivtable(), dispatcherClass->prototype())
            : EventDispatcherObject::fromAtom(dispatcherClass->construct(0, argv));
        input.dispatchers[i] = made;
        held[i] = made;
    }
    input.parents[input.dispatchers[0]] = input.dispatchers[1];
    mvmplus::VTable* objectVTable = started.toplevel->objectClass()->ivtable();
    for (int i = 0; i < kListeners; ++i) {
        Listener* made = make<Listener>(started.gc, objectVTable, nullptr);
        input.actions[made] = input.next();
        input.listenerSlots[i] = i % 2 == 0 ? static_cast<void*>(made) : started.gc->getWeakRef(made);
    }
    while (!input.done())
        input.step();
    program = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Started* started = new Started();
    run(*started, data, std::min<size_t>(size, 3000));
    return 0;
}
