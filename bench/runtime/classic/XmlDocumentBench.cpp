// The older model's XML document: a generated document of about 5 MB (records of attributes, text
// with references, CDATA and empty elements) parsed into a node tree and serialised, beside
// libxml2's xmlReadMemory and xmlDocDumpMemory of the same text (UTF-16 for the model, UTF-8 for
// libxml2) in the same run.
#include "bench/runtime/classic/ClassicBenchPlayer.h"
#include "runtime/classic/StringRep16.h"
#include "runtime/classic/XMLNodeRecord.h"
#include "runtime/foundation/memory/GCRoot.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>
#include <string>

namespace tapestry {
namespace {

// Times parsing and serialising of one generated catalogue by the model and by libxml2. Items are
// appended until the text reaches 5 MiB, so the last one may run past it; item 1000, for instance,
// gets kind k6 and price 3.5. Documents, made on first use, keeps the source in both encodings and
// one parsed document for each library. The parse cases build new documents from the sources,
// while the serialise cases read the kept ones.
std::string generatedDocument()
{
    std::string text = "<?xml version=\"1.0\"?><catalog>";
    for (int32_t i = 0; text.size() < 5u * 1024 * 1024; ++i) {
        std::string n = std::to_string(i);
        text += "<item id=\"i" + n + "\" kind=\"k" + std::to_string(i % 7) + "\" price=\"" + std::to_string(i % 997)
            + ".5\"><title>Item " + n + " &amp; friends</title><body>Some text about item " + n
            + ", which is &lt;fine&gt; and costs little.</body><![CDATA[raw <" + n + ">]]><flag/></item>\n";
    }
    return text + "</catalog>";
}

// The base and the UTF-8 text are ready before the constructor body runs, and the model's string
// and document are made there under one root.
struct Documents : bench::ClassicBenchCollector {
    Documents()
        : utf8(generatedDocument())
    {
        player = new bench::ClassicBenchPlayer(gc);
        // Widens each byte to one UTF-16 unit, which is right only while the generated text stays
        // ASCII.
        std::u16string units(utf8.begin(), utf8.end());
        // Rooted before the document is made: the collector may run while it is parsed.
        root = std::make_unique<tbgc::GCRoot>(gc, kept, sizeof(kept));
        // The source goes into its rooted slot before parsing starts, so it cannot be collected
        // while the document is built from it.
        kept[0] = StringRep16::create(gc, units.data(), static_cast<int32_t>(units.size()), false);
        kept[1] = XMLDocumentRecord::create(*player, static_cast<StringRep16*>(kept[0]), nullptr);
        // This tree lives outside the collector and is kept for the serialise case until the
        // process ends.
        libxmlDocument = xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr, 0);
    }
    StringRep16* source() const { return static_cast<StringRep16*>(kept[0]); }
    XMLDocumentRecord* document() const { return static_cast<XMLDocumentRecord*>(kept[1]); }
    std::string utf8;
    bench::ClassicBenchPlayer* player;
    // Slot 0 is the source string and slot 1 the parsed document; the two accessors above cast
    // them back.
    void* kept[2] = {};
    std::unique_ptr<tbgc::GCRoot> root;
    xmlDocPtr libxmlDocument;
};

Documents& documents()
{
    static Documents* made = new Documents();
    return *made;
}

void modelParse(benchmark::State& state)
{
    Documents& d = documents();
    for (auto _ : state) {
        // No root holds this document, so it is garbage once the iteration ends. Any collection
        // that its allocations set off falls inside the timed loop.
        XMLDocumentRecord* document = XMLDocumentRecord::create(*d.player, d.source(), nullptr);
        benchmark::DoNotOptimize(document->getStatus());
    }
    // The UTF-8 size is used for the model too, although its UTF-16 source is twice as large, so
    // all four rates refer to the same document.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.utf8.size()));
}
BENCHMARK(modelParse)->Unit(benchmark::kMillisecond);

void modelSerialise(benchmark::State& state)
{
    Documents& d = documents();
    for (auto _ : state) {
        // Starts empty in each iteration, so the growth of the string is measured as well.
        std::u16string text;
        d.document()->serializeDocument(text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.utf8.size()));
}
BENCHMARK(modelSerialise)->Unit(benchmark::kMillisecond);

void libxmlParse(benchmark::State& state)
{
    Documents& d = documents();
    for (auto _ : state) {
        xmlDocPtr document = xmlReadMemory(d.utf8.data(), static_cast<int>(d.utf8.size()), nullptr, nullptr, 0);
        benchmark::DoNotOptimize(document);
        // The tree must be freed by hand in each pass, so the result covers both building and
        // releasing it.
        xmlFreeDoc(document);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.utf8.size()));
}
BENCHMARK(libxmlParse)->Unit(benchmark::kMillisecond);

void libxmlSerialise(benchmark::State& state)
{
    Documents& d = documents();
    for (auto _ : state) {
        xmlChar* text = nullptr;
        int size = 0;
        // libxml2 allocates the text and leaves it to the caller, who must return it with xmlFree.
        xmlDocDumpMemory(d.libxmlDocument, &text, &size);
        benchmark::DoNotOptimize(text);
        xmlFree(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.utf8.size()));
}
BENCHMARK(libxmlSerialise)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tapestry
