// libFuzzer target: resume texts (they come back from the learning record store) restored into the
// matching pair and the word bank. The first byte picks the style (bit 0: word bank, else matching)
// and whether the objects are then drawn for review (bit 1); the rest is split at '|' into the resume
// texts of the slide's four objects (two areas, then two items; UTF-8, a byte that starts no valid
// sequence standing for itself). After the restore the pairing is read through the objects'
// properties, each item is dragged onto the first area and released, and everything is drawn again.
// Every input ends with no script error, crash or hang.
//
// The slide of each style is built once per process (building it is a third of an input's time) and
// put back after each input as it was built, so that every input still starts as it would alone
// (InputDigest checks the whole state it starts from).
#include "fuzz/CourseFuzzSupport.h"
#include "fuzz/InputDigest.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/model/Ids/qdObjDragItem.h"
#include "generated/courseplayer/model/Ids/qdObjDropArea.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/movie/SObject.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace mvmplus;
using tapestry::DisplayObject;
using tapestry::DisplayObjectContainer;
using tapestry::MATRIX;
using tapestry::SObject;
using tapestry::fuzz::call;
using tapestry::fuzz::text;

tapestry::fuzz::StartedSlidePlayer* started = nullptr;

std::string element(const char* kind, const char* style, const std::string& id, int x, int y)
{
    return std::string("<") + kind + " id='" + id + "' style='" + style
        + "' tabenabled='true' xscale='100' yscale='100' alpha='100' resume='true' xpos='" + std::to_string(x)
        + "' ypos='" + std::to_string(y) + "' width='100' height='30' reviewdata='1' connectdata='c'><data>"
        + "<textdata type='vartext' alttext='" + id + "'><vartext>" + id + "</vartext></textdata></data></" + kind
        + ">";
}

std::vector<std::string> pieces(const std::string& rest)
{
    std::vector<std::string> out(1);
    for (char c : rest) {
        if (c == '|' && out.size() < 4)
            out.emplace_back();
        else
            out.back() += c;
    }
    out.resize(4);
    return out;
}

// The data records of the slide and of its four objects in each style, read once per process: the
// objects only read them, so every input starts from the same records it would read alone.
struct Records {
    Atom slide = nullObjectAtom;
    Atom objects[2][4] = {};
};
Records* records = nullptr;

struct Made {
    const char* kind;
    int x;
    int y;
};
constexpr Made made[]
    = { { "droparea", 100, 100 }, { "droparea", 100, 200 }, { "dragitem", 400, 100 }, { "dragitem", 400, 200 } };

void readRecords()
{
    namespace N = courseplayer::ClassNumber;
    records = new Records;
    records->slide = started->keep(started->recordOf(N::qdSlide, "<slide id='s1' width='720' height='540'/>"));
    for (int wordBank = 0; wordBank < 2; ++wordBank) {
        const char* style = wordBank ? "wordbank" : "matching";
        for (size_t i = 0; i < 4; ++i) {
            uint32_t number = std::string(made[i].kind) == "dragitem" ? N::qdObjDragItem : N::qdObjDropArea;
            records->objects[wordBank][i] = started->keep(
                started->recordOf(number, element(made[i].kind, style, "o" + std::to_string(i), made[i].x, made[i].y)));
        }
    }
}

// What a built slide reaches (through slots, array elements, dynamic properties and display
// children; not the engine the process shares), object by object: after each input every slot,
// element, child list, parent, matrix, depth and flag is put back, drawings made since are dropped
// and dynamic properties added since are deleted. What the reset cannot put back (a listener table
// that changed, a parent outside the snapshot) has the slide built again.
struct Snapshot {
    struct Entry {
        BaseObject* object = nullptr;
        std::vector<Atom> slots;
        std::vector<Atom> elements;
        bool display = false;
        std::vector<DisplayObject*> children;
        DisplayObject* parent = nullptr;
        MATRIX matrix {};
        uint32_t flags = 0;
        int32_t depth = 0;
        // A built object draws nothing until it is redrawn: a node with a drawing stops the target.
        bool drawn = false;
        // The enumerable dynamic properties (as a set), and a dispatcher's listener tables by their size.
        std::vector<std::pair<Atom, Atom>> dynamic;
        uint64_t listenerBytes = 0;
    };
    std::vector<Entry> entries;
};

// A slide of each style with its four objects, built once per process from the records.
struct Kept {
    Atom slide = nullObjectAtom;
    Atom objects[4] = {};
    Snapshot snapshot;
};
Kept* kept = nullptr;

// The size of a dispatcher's listener tables (what it uses beyond a plain object's slots and
// dynamic table).
uint64_t listenerBytes(tapestry::EventDispatcherObject* dispatcher)
{
    return dispatcher->bytesUsed() - dispatcher->BaseObject::bytesUsed();
}

// The objects every input shares, which the snapshot does not walk: the engine and the records.
bool outside(Atom atom)
{
    if (atom == started->handler || atom == started->scene || atom == records->slide)
        return true;
    for (auto& style : records->objects) {
        for (Atom record : style) {
            if (atom == record)
                return true;
        }
    }
    return false;
}

DisplayObject* displayParent(DisplayObject* display)
{
    SObject* node = display->node();
    SObject* parent = node ? node->parent() : nullptr;
    return parent ? dynamic_cast<DisplayObject*>(parent->getScriptObject()) : nullptr;
}

void take(Snapshot& snapshot, std::unordered_set<BaseObject*>& seen, Atom value, bool first)
{
    if (!atomIsObject(value) || atomIsNullOrUndefined(value) || (!first && outside(value)))
        return;
    BaseObject* object = atomObject(value);
    if (!seen.insert(object).second || object->asClassClosure() || object->functionMethodEnv()
        || object->asMethodClosure())
        return;
    started->keep(value);
    Snapshot::Entry e;
    e.object = object;
    TraitsBindings* bindings = object->traits() ? object->traits()->getTraitsBindings() : nullptr;
    for (uint32_t i = 0; bindings && i < bindings->slotCount(); ++i)
        e.slots.push_back(started->keep(object->getSlotAtom(i)));
    if (auto* array = dynamic_cast<ArrayObject*>(object)) {
        for (uint32_t i = 0; i < array->getLength(); ++i)
            e.elements.push_back(started->keep(array->getUintProperty(i)));
    }
    if (auto* display = dynamic_cast<DisplayObject*>(object); display && display->node()) {
        SObject* node = display->node();
        e.display = true;
        e.matrix = node->matrix();
        e.flags = node->flags();
        e.depth = node->depth();
        e.drawn = tapestry::DrawingCommandList::of(node) != nullptr;
        e.parent = displayParent(display);
        if (auto* container = dynamic_cast<DisplayObjectContainer*>(object)) {
            for (int32_t i = 0; i < container->numChildren(); ++i)
                e.children.push_back(container->getChildAt(i));
        }
    }
    e.dynamic = tapestry::fuzz::dynamicProperties(object);
    for (auto& [key, property] : e.dynamic) {
        started->keep(key);
        started->keep(property);
    }
    if (auto* dispatcher = dynamic_cast<tapestry::EventDispatcherObject*>(object))
        e.listenerBytes = listenerBytes(dispatcher);
    std::vector<Atom> next = e.slots;
    next.insert(next.end(), e.elements.begin(), e.elements.end());
    for (auto& [key, property] : e.dynamic) {
        next.push_back(key);
        next.push_back(property);
    }
    for (DisplayObject* child : e.children)
        next.push_back(child->toAtom());
    snapshot.entries.push_back(std::move(e));
    for (Atom atom : next)
        take(snapshot, seen, atom, false);
}

// Builds the kept slide of the style and takes its snapshot.
void buildSlide(int wordBank)
{
    namespace N = courseplayer::ClassNumber;
    Toplevel* toplevel = started->toplevel;
    Kept& k = kept[wordBank];
    k = Kept {};
    k.slide = started->keep(started->construct(N::qxSlide, { started->handler, records->slide, started->scene }));
    ClassClosure* arrayClass = toplevel->builtinClass(kClassArray);
    Atom arrayArgv[1] = { arrayClass->toAtom() };
    toplevel->setPublicProperty(k.slide, "m_arrObjects", arrayClass->construct(0, arrayArgv));
    for (size_t i = 0; i < 4; ++i)
        k.objects[i] = call(toplevel, k.slide, "CreateObject", { records->objects[wordBank][i], k.slide });
    std::unordered_set<BaseObject*> seen;
    if (atomIsObject(kept[1 - wordBank].slide))
        seen.insert(atomObject(kept[1 - wordBank].slide));
    take(k.snapshot, seen, k.slide, true);
    for (const Snapshot::Entry& e : k.snapshot.entries) {
        if (e.drawn) {
            std::fprintf(stderr, "a built object has a drawing, which the reset does not put back\n");
            __builtin_trap();
        }
    }
}

void resetSlide(Kept& k)
{
    constexpr uint32_t kMarks = SObject::kNeedsRedraw | SObject::kChildNeedsRedraw | SObject::kChildArrayStale;
    for (auto& e : k.snapshot.entries) {
        if (!e.display)
            continue;
        auto* display = dynamic_cast<DisplayObject*>(e.object);
        DisplayObject* parent = displayParent(display);
        if (parent != e.parent && parent)
            static_cast<DisplayObjectContainer*>(parent)->removeChild(display);
    }
    for (auto& e : k.snapshot.entries) {
        auto* container = e.display ? dynamic_cast<DisplayObjectContainer*>(e.object) : nullptr;
        if (!container)
            continue;
        bool same = container->numChildren() == static_cast<int32_t>(e.children.size());
        for (size_t i = 0; same && i < e.children.size(); ++i)
            same = container->getChildAt(static_cast<int32_t>(i)) == e.children[i];
        if (same)
            continue;
        if (container->numChildren() > 0)
            container->removeChildren(0, container->numChildren() - 1);
        for (DisplayObject* child : e.children)
            container->addChild(child);
    }
    for (auto& e : k.snapshot.entries) {
        BaseObject* object = e.object;
        for (uint32_t i = 0; i < e.slots.size(); ++i) {
            if (object->getSlotAtom(i) != e.slots[i])
                object->coerceAndSetSlot(i, e.slots[i]);
        }
        if (auto* array = dynamic_cast<ArrayObject*>(object)) {
            array->setLength(0);
            for (Atom element : e.elements)
                array->push(element);
        }
        if (!e.dynamic.empty() || (object->hasDynamicTable() && !dynamic_cast<ArrayObject*>(object)))
            tapestry::fuzz::putBackDynamic(object, e.dynamic);
        if (e.display) {
            SObject* node = dynamic_cast<DisplayObject*>(object)->node();
            node->setMatrix(e.matrix);
            node->setDepth(e.depth);
            if (!e.drawn)
                node->setDrawingCommands(nullptr);
            uint32_t marks = node->flags() & kMarks;
            node->clearFlags(~0u);
            node->setFlags((e.flags & ~kMarks) | marks);
        }
    }
}

// Whether the reset put back what it cannot set itself: the dynamic properties as a set, the
// listener tables, and the parents outside the snapshot.
bool unchanged(const Kept& k)
{
    for (const Snapshot::Entry& e : k.snapshot.entries) {
        if (e.display && displayParent(dynamic_cast<DisplayObject*>(e.object)) != e.parent)
            return false;
        if (tapestry::fuzz::dynamicProperties(e.object) != e.dynamic)
            return false;
        auto* dispatcher = dynamic_cast<tapestry::EventDispatcherObject*>(e.object);
        if (dispatcher && listenerBytes(dispatcher) != e.listenerBytes)
            return false;
    }
    return true;
}

void restore(Toplevel* toplevel, uint8_t pick, const std::string& rest, tapestry::fuzz::InputDigest& digest)
{
    MvmCore* core = toplevel->core();
    Kept& k = kept[pick & 1];
    digest.addState(core, k.slide,
        { started->handler, started->scene, records->slide, records->objects[0][0], records->objects[0][1],
            records->objects[0][2], records->objects[0][3], records->objects[1][0], records->objects[1][1],
            records->objects[1][2], records->objects[1][3], kept[1 - (pick & 1)].slide },
        8);
    std::vector<Atom> objects(k.objects, k.objects + 4);
    std::vector<std::string> texts = pieces(rest);
    for (size_t i = 0; i < 4; ++i)
        call(toplevel, objects[i], "SetResumeData", { text(core, texts[i]) });
    for (Atom o : objects) {
        if (pick & 2)
            toplevel->setPublicProperty(o, "ReviewMode", trueAtom);
        call(toplevel, o, "Redraw");
        digest.addDrawing(o);
    }
    for (const char* name : { "DropTargetId", "ConnectData" }) {
        for (size_t i = 2; i < 4; ++i)
            digest.addValue(core, call(toplevel, objects[i], "GetProperty", { text(core, name) }));
    }
    for (const char* name : { "SelectedId", "DragConnectData" }) {
        for (size_t i = 0; i < 2; ++i)
            digest.addValue(core, call(toplevel, objects[i], "GetProperty", { text(core, name) }));
    }
    for (size_t i = 2; i < 4; ++i) {
        call(toplevel, objects[i], "StartObjectDrag");
        toplevel->setPublicProperty(objects[i], "x", toplevel->getPublicProperty(objects[0], "x"));
        toplevel->setPublicProperty(objects[i], "y", toplevel->getPublicProperty(objects[0], "y"));
        call(toplevel, objects[i], "StopObjectDrag");
    }
    for (Atom o : objects) {
        call(toplevel, o, "Redraw");
        digest.addDrawing(o);
        digest.addValue(core, call(toplevel, o, "GetResumeData", { trueAtom }));
    }
    resetSlide(k);
    if (!unchanged(k)) {
        // The slide lets go of its objects and listeners, and a new one is built (it differs from the
        // first only in the window name the shared handler numbers, as each slide of a target that
        // built one per input did).
        if (std::getenv("TAPESTRY_FUZZ_REBUILDS"))
            std::fprintf(stderr, "REBUILD\n");
        call(toplevel, k.slide, "Destroy");
        buildSlide(pick & 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new tapestry::fuzz::StartedSlidePlayer(true);
    tapestry::fuzz::expectNoScriptError(started->core.get(), [] {
        readRecords();
        kept = new Kept[2];
        buildSlide(0);
        buildSlide(1);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    MvmCore* core = started->core.get();
    Toplevel* toplevel = started->toplevel;
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    tapestry::fuzz::InputDigest digest;
    tapestry::fuzz::expectNoScriptError(core, [&] { restore(toplevel, data[0], rest, digest); });
    return 0;
}
