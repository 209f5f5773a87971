// A generated document of about 5 MB (catalogue entries with attributes, entity references, text
// and nested elements) parsed by XMLDocument.parseXML into its node tree, and that tree written
// back by its toString; beside libxml2 reading the same text into its tree (xmlReadMemory) and
// writing it out (xmlDocDumpMemory), in the same run.
#include "generated/api/ApiLibrary/Ids/XMLDocument.h"
#include "generated/api/ApiLibrary/Objects/XMLDocument.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/VTable.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>

namespace {

using namespace tapestry;
using mvmplus::Atom;
namespace ids = mvmplus::api;

using QuietPlayer = test::QuietTestPlayer;

// The catalogue: entries until the text passes 5 MB.
std::string catalogue()
{
    std::string text = "<?xml version=\"1.0\"?>\n<catalog xmlns:c=\"urn:catalog\" id=\"root\">\n";
    // The size is tested before an entry is added, so the text ends with a whole entry at or just
    // past 5,242,880 bytes. The numbers follow from i alone, so every run gets the same text:
    // entry 1000 has the price 1000 % 997 = 3, written "3.95", and the kind 1000 % 7 = 6, written
    // "k6".
    for (int i = 0; text.size() < 5u * 1024 * 1024; ++i) {
        std::string n = std::to_string(i);
        // The c: prefix is bound by the root's xmlns:c, without which a namespace-aware parser
        // would complain about each entry. The entity and character references make a parser
        // decode text, not just copy it.
        text += "  <c:item id=\"i" + n + "\" price=\"" + std::to_string(i % 997) + ".95\" kind=\"k"
            + std::to_string(i % 7) + "\">\n    <title>Entry " + n
            + " &amp; its &quot;title&quot;</title>\n    <desc>Text of entry " + n
            + ", with &lt;markup&gt; written as entities and a character &#233;.</desc>\n    <tags><tag>a" + n
            + "</tag><tag>b</tag><empty/></tags>\n  </c:item>\n";
    }
    return text + "</catalog>\n";
}

// Members are initialised in the order of declaration: the player takes the registry's address and
// the fixture's collector, so both must stand above it, and the text is complete before the
// constructor's body reads it.
struct World {
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    QuietPlayer player { &registry, fixture.gc };
    std::unique_ptr<PlayerMvmCore> core;
    PlayerToplevel* toplevel = nullptr;
    std::string text = catalogue();
    Atom held[2] = { mvmplus::nullObjectAtom, mvmplus::nullObjectAtom };
    std::unique_ptr<tbgc::GCRoot> root;

    World()
    {
        core = std::make_unique<PlayerMvmCore>(&player, false, apiLibrary());
        toplevel = core->createPlayerToplevel();
        // The root covers both slots of the array and is registered before either is filled.
        root = std::make_unique<tbgc::GCRoot>(fixture.gc, held, sizeof held);
        // Counted as well as rooted, so that the reaping of unreferenced objects keeps them.
        hold(0, mvmplus::stringAtom(core->newStringUTF8(text.data(), static_cast<int32_t>(text.size()))));
        // Slot 0 keeps the source string and slot 1 the document that every call goes to. The
        // class itself fills argv[0], which the argument count of 0 leaves out.
        mvmplus::ClassClosure* cls = toplevel->apiClass(ids::ClassNumber::XMLDocument);
        Atom argv[1] = { cls->toAtom() };
        hold(1, cls->construct(0, argv));
    }
    void hold(int index, Atom value) { mvmplus::atomStoreBarrier(fixture.gc, nullptr, &held[index], value); }
    mvmplus::BaseObject* document() const { return mvmplus::atomObject(held[1]); }
    // Calls a method of the document by its dispatch id. argv[0] is the receiver and is not
    // counted, so parseXML with the text passes 1 and toString passes 0. Undefined stands for "no
    // argument" and so cannot be passed as one.
    Atom call(uint32_t dispatchId, Atom argument = mvmplus::undefinedAtom)
    {
        Atom argv[2] = { held[1], argument };
        return document()
            ->vtable()
            ->requireMethodEnv(dispatchId)
            ->coerceEnter(argument == mvmplus::undefinedAtom ? 0 : 1, argv);
    }
};

// The world lives to the end of the process: its collector outlives every benchmark.
World& world()
{
    // Built on the first call, which each benchmark makes before its timed loop, so generating the
    // text and starting the player are not measured.
    static World* once = new World();
    return *once;
}

void parseXMLDocument(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state)
        w.call(ids::Dispatch::XMLDocument_parseXML, w.held[0]);
    // Checked once, after the timed loop. The written text must have at least half as many
    // characters as the source has bytes, about 2.6 million; a tree left empty or cut short early
    // falls below that.
    Atom written = w.call(ids::Dispatch::XMLDocument_toString);
    if (mvmplus::atomString(written)->length() < int32_t(w.text.size() / 2))
        state.SkipWithError("the document did not parse");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.text.size()));
}
BENCHMARK(parseXMLDocument)->Unit(benchmark::kMillisecond);

void serializeXMLDocument(benchmark::State& state)
{
    World& w = world();
    // Parses for itself, so that the result does not depend on parseXMLDocument having run before,
    // as when a filter selects this benchmark alone.
    w.call(ids::Dispatch::XMLDocument_parseXML, w.held[0]);
    int64_t length = 0;
    for (auto _ : state) {
        Atom written = w.call(ids::Dispatch::XMLDocument_toString);
        length = mvmplus::atomString(written)->length();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
    state.counters["chars"] = double(length);
}
BENCHMARK(serializeXMLDocument)->Unit(benchmark::kMillisecond);

void libxml2ReadMemory(benchmark::State& state)
{
    const std::string& text = world().text;
    for (auto _ : state) {
        // The name only serves as the document's base URL in messages; no file is opened. The
        // caller owns the tree, and freeing it inside the loop makes its release part of the
        // measured time.
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "catalog.xml", nullptr, 0);
        if (!doc) {
            state.SkipWithError("libxml2 refused the document");
            break;
        }
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(libxml2ReadMemory)->Unit(benchmark::kMillisecond);

void libxml2DumpMemory(benchmark::State& state)
{
    const std::string& text = world().text;
    // Parsed once outside the loop, so that only the writing is timed.
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "catalog.xml", nullptr, 0);
    int length = 0;
    for (auto _ : state) {
        xmlChar* out = nullptr;
        // Each call allocates a new buffer that belongs to the caller and has to go back through
        // xmlFree, libxml2's own deallocator.
        xmlDocDumpMemory(doc, &out, &length);
        xmlFree(out);
    }
    xmlFreeDoc(doc);
    state.SetBytesProcessed(int64_t(state.iterations()) * length);
    state.counters["chars"] = double(length);
}
BENCHMARK(libxml2DumpMemory)->Unit(benchmark::kMillisecond);

} // namespace
