// libFuzzer target: the vector inspector taking apart a shape whose command string comes from the
// input. The first byte is a mask of the boxes to uncheck (box i when bit i % 8 is set), the rest
// the command string, a byte to a character. The shape stands on a slide made by the slide engine;
// the inspector lists its commands (drawing the whole string once to find them), unchecks the boxes
// of the mask one by one (each a redraw from the commands still checked, so the factory reads every
// recombination), reverts the shape and discards its boxes. The shape is not drawn on its own
// first: the listing's drawing is that drawing, and the second cost a tenth of an input's time.
// Every input must end in traces only: a script error, a crash or a hang is a finding.
//
// One inspector serves the whole process (building one is a fifth of an input's time): after each
// input it is put back as a new one stands (no shape, its own title, no boxes, the scroll area's
// first content height, its listener registry and handler cache without the input's entries).
// So does one slide (building, showing and tearing down a slide was a quarter of an input's time):
// made and shown once from a course whose shape has an empty command string, it takes each input's
// content block (read from XML as the course reader reads the shape's "data" element) as the
// shape's default look, as a slide built for that input would have it, and after the input every
// object it reaches is put back as shown (KeptObjects.h); when an input changed what that cannot
// put back, the slide is torn down and made again. Every input thus still runs as it would alone
// (InputDigest checks the whole state it starts from).
#include "fuzz/CourseFuzzSupport.h"
#include "fuzz/InputDigest.h"
#include "fuzz/KeptObjects.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/courseplayer/debug/Ids/qxVectorInspector.h"
#include "generated/courseplayer/model/Ids/qdObjectData.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Traits.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

using namespace mvmplus;
namespace N = courseplayer::ClassNumber;

tapestry::fuzz::StartedSlideEngine* started = nullptr;

Atom text(const std::string& utf8) { return tapestry::fuzz::text(started->core.get(), utf8); }

std::string course(const std::string& path)
{
    return "<content qxversion='3' projectid='fuzz'><scenes><scene id='sc'><slides><slide id='s1' width='400' "
           "height='300'><objects><vectorshape id='v' xscale='100' yscale='100' alpha='100' width='120' height='60'>"
           "<data><vectordata><path>"
        + path + "</path></vectordata></data></vectorshape></objects></slide></slides></scene></scenes></content>";
}

void clickBox(Atom box)
{
    ClassClosure* mouseClass = started->toplevel->apiClass(api::ClassNumber::MouseEvent);
    Atom argv[3] = { mouseClass->toAtom(), text("click"), trueAtom };
    Atom click = mouseClass->construct(2, argv);
    started->callWith(started->field(box, "m_spCheckBorder"), "dispatchEvent", { click });
}

// The inspector's title and content height as its constructor leaves them.
constexpr const char* kFreshTitle = "Vector Inspector";
constexpr int32_t kFreshContentHeight = 800;

Atom inspector = nullObjectAtom;

// The tables of the inspector's fields (its listener registry, its cache of bound handlers) as a
// new inspector has them: an input's boxes are listened to and its handlers bound through them.
struct Table {
    BaseObject* table;
    std::vector<std::pair<Atom, Atom>> entries;
};
std::vector<Table>* freshTables = nullptr;

void keepFreshTables()
{
    freshTables = new std::vector<Table>;
    BaseObject* object = atomObject(inspector);
    TraitsBindings* bindings = object->traits()->getTraitsBindings();
    for (uint32_t i = 0; i < bindings->slotCount(); ++i) {
        Atom value = object->getSlotAtom(i);
        if (!atomIsObject(value) || atomIsNullOrUndefined(value))
            continue;
        BaseObject* table = atomObject(value);
        if (table->hasDynamicTable() && !dynamic_cast<ArrayObject*>(table) && !table->asClassClosure()
            && !table->functionMethodEnv() && !table->asMethodClosure()) {
            freshTables->push_back({ table, tapestry::fuzz::dynamicProperties(table) });
            for (auto& [key, entry] : freshTables->back().entries) {
                started->keep(key);
                started->keep(entry);
            }
        }
    }
}

// What an input leaves in the inspector, put back as a new inspector has it. The boxes went with
// the input's DestroyCheckboxes; setting the content height redraws the scroll area as the
// constructor's setting did.
void resetInspector()
{
    started->toplevel->setPublicProperty(inspector, "m_oTarget", nullObjectAtom);
    started->toplevel->setPublicProperty(started->field(inspector, "m_tfTitle"), "Text", text(kFreshTitle));
    started->toplevel->setPublicProperty(started->field(inspector, "m_spScrollContent"), "ContentHeight",
        intAtom(started->core.get(), kFreshContentHeight));
    for (const Table& t : *freshTables)
        tapestry::fuzz::putBackDynamic(t.table, t.entries);
}

// The inspector's state that an input starts from.
void addInspectorState(tapestry::fuzz::InputDigest& digest)
{
    MvmCore* core = started->core.get();
    digest.addValue(core, started->field(inspector, "m_oTarget"));
    Atom title = started->field(inspector, "m_tfTitle");
    for (const char* name : { "Text", "width", "height" })
        digest.addValue(core, started->field(title, name));
    digest.addValue(core, started->field(started->field(inspector, "m_spScrollContent"), "ContentHeight"));
    digest.addValue(core, started->field(started->field(inspector, "m_arrVectorCommands"), "length"));
    digest.addValue(core, started->field(started->field(inspector, "m_doScroll"), "numChildren"));
    digest.addDrawing(inspector);
    const auto& engine = started->engine;
    digest.addState(core, inspector, { engine.handler, engine.scene, engine.clock, engine.fonts }, 8);
}

// Whether the shape has a default drawing to inspect, read from what its info list needs (its
// record's default data with vector data, and its factory; without them the list is null), which
// spares the target a drawing of its own for the question. Digest runs check it against the list.
bool hasDefaultDrawing(Atom shape, tapestry::fuzz::InputDigest& digest)
{
    Atom data = started->field(started->field(shape, "m_dataStageObject"), "data");
    bool drawing = !atomIsNullOrUndefined(started->field(data, "vectordata"))
        && !atomIsNullOrUndefined(started->field(shape, "m_oVectorFactory"));
    if (tapestry::fuzz::InputDigest::wanted()) {
        Atom info = started->callWith(shape, "GetVectorInfo", { text("_default") });
        if (drawing != (atomIsObject(info) && !atomIsNullOrUndefined(info))) {
            std::fprintf(stderr, "the shape's info list and its fields disagree on its drawing\n");
            __builtin_trap();
        }
        digest.add(drawing ? "drawing" : "no drawing");
    }
    return drawing;
}

// The kept slide and its shape, with the snapshot of what the slide reaches as shown.
struct Kept {
    Atom slide = nullObjectAtom;
    Atom shape = nullObjectAtom;
    tapestry::fuzz::Snapshot snapshot;
};
Kept* kept = nullptr;

// The objects every input shares, which the snapshot does not walk: the engine and the inspector.
bool outside(Atom atom)
{
    const auto& engine = started->engine;
    return atom == engine.handler || atom == engine.scene || atom == engine.clock || atom == engine.fonts
        || atom == inspector;
}

// Makes and shows the kept slide and takes its snapshot.
void buildSlide()
{
    *kept = Kept {};
    kept->slide = started->keep(started->showFirstSlide(course("")));
    kept->shape = started->keep(started->firstObject(kept->slide));
    if (!atomIsObject(kept->shape) || atomIsNullOrUndefined(kept->shape)) {
        std::fprintf(stderr, "the kept slide has no shape\n");
        __builtin_trap();
    }
    std::unordered_set<BaseObject*> seen;
    tapestry::fuzz::takeSnapshot(*started, kept->snapshot, seen, kept->slide, outside);
    // A shown shape draws nothing until it is redrawn: a node with a drawing stops the target.
    if (kept->snapshot.anyDrawn()) {
        std::fprintf(stderr, "the kept slide has a drawing, which the reset does not put back\n");
        __builtin_trap();
    }
}

// The kept slide's state that an input starts from.
void addSlideState(tapestry::fuzz::InputDigest& digest)
{
    const auto& engine = started->engine;
    digest.addState(
        started->core.get(), kept->slide, { engine.handler, engine.scene, engine.clock, engine.fonts, inspector }, 8);
}

// The input's content block as the shape's default look: the record the course reader makes of the
// shape's "data" element, and what the shape took from it when it was made (its vector data and
// that data's alternative text).
void giveShape(const std::string& path)
{
    Toplevel* toplevel = started->toplevel;
    ClassClosure* xmlClass = toplevel->builtinClass(kClassXML);
    Atom argv[2] = { xmlClass->toAtom(), text("<data><vectordata><path>" + path + "</path></vectordata></data>") };
    Atom data = started->make(N::qdObjectData, { xmlClass->construct(1, argv) });
    toplevel->setPublicProperty(started->field(kept->shape, "m_dataStageObject"), "data", data);
    Atom vector = started->field(data, "vectordata");
    bool present = !atomIsNullOrUndefined(vector);
    toplevel->setPublicProperty(kept->shape, "m_dataVectorData", present ? vector : nullObjectAtom);
    if (present)
        toplevel->setPublicProperty(kept->shape, "m_strAltText", started->field(vector, "alttext"));
}

void inspect(uint8_t mask, const std::string& path, tapestry::fuzz::InputDigest& digest)
{
    MvmCore* core = started->core.get();
    giveShape(path);
    Atom shape = kept->shape;
    if (!hasDefaultDrawing(shape, digest))
        return;
    started->callWith(inspector, "SetVectorObject", { shape });
    Atom boxes = started->field(inspector, "m_arrVectorCommands");
    uint32_t count = atomToUint32(started->field(boxes, "length"));
    digest.add(count);
    for (uint32_t i = 0; i < count; ++i)
        digest.addValue(core, started->field(tapestry::fuzz::item(boxes, i), "Text"));
    for (uint32_t i = 0; i < count; ++i) {
        if (mask & (1u << (i % 8))) {
            clickBox(tapestry::fuzz::item(boxes, i));
            digest.addDrawing(shape);
        }
    }
    started->callWith(inspector, "Revert");
    digest.addDrawing(shape);
    started->callWith(inspector, "DestroyCheckboxes");
}

// The kept slide put back as shown, or made again (a slide made again differs from the first only in
// the window name the shared handler numbers, as each slide of a target that made one per input did).
void resetSlide()
{
    if (tapestry::fuzz::resetSnapshot(kept->snapshot))
        return;
    if (std::getenv("TAPESTRY_FUZZ_REBUILDS"))
        std::fprintf(stderr, "REBUILD\n");
    started->endSlide(kept->slide);
    buildSlide();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new tapestry::fuzz::StartedSlideEngine(false);
    bool made = tapestry::fuzz::scriptErrorsOnly(
        *started, [] { inspector = started->keep(started->make(N::qxVectorInspector, {})); });
    keepFreshTables();
    kept = new Kept;
    made = made && tapestry::fuzz::scriptErrorsOnly(*started, [] { buildSlide(); });
    if (!made) {
        std::fprintf(stderr, "the inspector or the slide could not be made\n");
        __builtin_trap();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0)
        return 0;
    // The command string as XML character data.
    std::string path = tapestry::fuzz::xmlCharacterData(bytes + 1, size - 1);
    tapestry::fuzz::InputDigest digest;
    if (tapestry::fuzz::InputDigest::wanted()) {
        addInspectorState(digest);
        addSlideState(digest);
    }
    started->runToEnd("the inspected shape ended in a script error", [&] {
        inspect(bytes[0], path, digest);
        resetInspector();
        resetSlide();
    });
    return 0;
}
