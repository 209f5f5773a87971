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
#include "fuzz/KeptObjects.h"
#include "generated/courseplayer/engine/Ids/qxObjectSprite.h"
#include "generated/courseplayer/engine/Ids/qxSlide.h"
#include "generated/courseplayer/model/Ids/qdObjDragItem.h"
#include "generated/courseplayer/model/Ids/qdObjDropArea.h"
#include "generated/courseplayer/model/Ids/qdSlide.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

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

// A slide of each style with its four objects, built once per process from the records.
struct Kept {
    Atom slide = nullObjectAtom;
    Atom objects[4] = {};
    tapestry::fuzz::Snapshot snapshot;
};
Kept* kept = nullptr;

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
    tapestry::fuzz::takeSnapshot(*started, k.snapshot, seen, k.slide, outside);
    // A built object draws nothing until it is redrawn: a node with a drawing stops the target.
    if (k.snapshot.anyDrawn()) {
        std::fprintf(stderr, "a built object has a drawing, which the reset does not put back\n");
        __builtin_trap();
    }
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
    if (!tapestry::fuzz::resetSnapshot(k.snapshot)) {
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
