// A local shared object of 10,000 entries in AMF3 (integers, strings and doubles; the npm peer reads
// no trait references, so no nested objects): a flush
// with nothing changed (the serialization and its comparison with the last snapshot), a flush after
// one change (serialization and the file written through its synced temporary file) and a load of
// the file into a fresh object. The same entries as one AMF3 object go to
// shared_object_amf3.bin in the working folder, where sharedObjectNodeBench.js decodes and encodes
// them with an npm AMF3 library for comparison:
//     cd build/bench && ./shared_object_bench && node ../../bench/runtime/services/sharedObjectNodeBench.js
#include "generated/api/ApiLibrary/Ids/SharedObject.h"
#include "generated/api/ApiLibrary/SharedObject.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/api/natives/SharedObjectObject.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/foundation/platform/PlatformFileSystem.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/Amf.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace tapestry;
using mvmplus::Atom;

// Builds one local shared object of kEntries entries and times saving and loading it. World holds
// the player, the VM core and the security context around it, and benchObject fills the object on
// first use, ahead of the timed loop of whichever benchmark asks first. The three benchmarks share
// that object and its file, so a change made by one is seen by the next. flushOneChange only
// overwrites an existing key, which keeps the entry count that loadFile checks.
constexpr int32_t kEntries = 10000;

using QuietPlayer = test::QuietTestPlayer;

// Gathers in memory what the AMF serializer writes; filled then puts it into a file in one go.
// Each write appends, so the bytes keep their order. The toplevel is only held and handed back,
// not owned.
class FileOutput final : public mvmplus::DataOutput {
public:
    explicit FileOutput(mvmplus::Toplevel* toplevel)
        : m_toplevel(toplevel)
    {
    }
    mvmplus::Toplevel* toplevel() const override { return m_toplevel; }
    void write(const void* source, uint32_t count) override
    {
        bytes.insert(bytes.end(), static_cast<const char*>(source), static_cast<const char*>(source) + count);
    }
    std::string bytes;

private:
    mvmplus::Toplevel* m_toplevel;
};

// fixture and registry stand above player because player is built from them. core and context are
// made later, in the constructor's body, once the data root and the origin are set.
struct World {
    tbgc::test::GCFixture fixture;
    ASyncManager registry;
    QuietPlayer player { &registry, fixture.gc };
    std::unique_ptr<PlayerMvmCore> core;
    PlayerToplevel* toplevel = nullptr;
    SecurityOrigin origin;
    std::unique_ptr<SecurityContext> context;
    std::filesystem::path folder;
    std::unique_ptr<tbgc::GCRoot> root;
    // root registers this whole array with the collector, so an object whose atom is stored here
    // stays alive while C++ code holds only a plain pointer to it.
    Atom held[2] = { mvmplus::undefinedAtom, mvmplus::undefinedAtom };

    World()
    {
        folder = std::filesystem::temp_directory_path() / ("tapestry-so-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        setDataRoot(folder.string());
        core = std::make_unique<PlayerMvmCore>(&player, false, apiLibrary());
        toplevel = core->createPlayerToplevel();
        origin.kind = kSandboxRemote;
        origin.url.set("http://www.example.org/");
        // The context is given pointers to origin, so its kind and URL are filled in first.
        context = std::make_unique<SecurityContext>(
            &player.securityContexts(), nullptr, "http://www.example.org/bench.swf", 13, 1, false, &origin, &origin);
        player.securityContexts().setCurrent(context.get());
        root = std::make_unique<tbgc::GCRoot>(fixture.gc, held, sizeof held);
    }
    ~World()
    {
        player.securityContexts().setCurrent(nullptr);
        std::filesystem::remove_all(folder);
    }

    SharedObjectObject* open()
    {
        auto* cls = static_cast<SharedObjectClass*>(toplevel->apiClass(mvmplus::api::ClassNumber::SharedObject));
        mvmplus::String* name = core->newStringUTF8("bench", -1);
        SharedObjectObject* so = mvmplus::api::native::SharedObject_static_getLocal(cls, name, nullptr, false);
        // Stored before the pointer is handed out: filled goes on to allocate thousands of strings
        // and numbers, and a collection may come during that.
        held[0] = so->toAtom();
        return so;
    }

    // The object with its entries, flushed once.
    SharedObjectObject* filled()
    {
        SharedObjectObject* so = open();
        mvmplus::BaseObject* data = so->dataObject();
        for (int32_t i = 0; i < kEntries; ++i) {
            std::string key = "entry" + std::to_string(i);
            Atom name = mvmplus::stringAtom(core->internString(core->newStringUTF8(key.c_str(), -1)));
            Atom value;
            // The types take turns: entry3 is the integer 3, entry4 the string "value of entry 4"
            // and entry5 the double 2.5. Over 10,000 entries that makes 3,334 integers, 3,333
            // strings and 3,333 doubles.
            if (i % 3 == 0) {
                value = mvmplus::intAtom(core.get(), i);
            } else if (i % 3 == 1) {
                std::string text = "value of entry " + std::to_string(i);
                value = mvmplus::stringAtom(core->newStringUTF8(text.c_str(), -1));
            } else {
                value = mvmplus::numberAtom(core.get(), i * 0.5);
            }
            data->setAtomProperty(name, value);
        }
        // This first flush gives the later ones a saved state to compare with; without it,
        // flushUnchanged would find something to write.
        so->impl()->flush();
        FileOutput out(toplevel);
        mvmplus::AmfSerializer(toplevel, &out).writeAmf3Value(data->toAtom());
        // The stream is a temporary, so it is flushed and closed at the end of this statement. The
        // relative name puts the file in the working folder.
        std::ofstream("shared_object_amf3.bin", std::ios::binary) << out.bytes;
        return so;
    }
};

std::filesystem::path& benchFolder()
{
    static std::filesystem::path folder;
    return folder;
}

// The world lives to the end of the process (its collector outlives every benchmark); its folder is
// removed at exit.
World& world()
{
    static World* once = [] {
        auto* made = new World();
        // This call creates the static path before atexit registers the handler below. Exit work
        // runs in reverse order, so the handler still finds the path alive; registered the other
        // way round, it would use a destroyed one. The handler captures nothing, as atexit takes a
        // plain function, and so reaches the path through benchFolder.
        benchFolder() = made->folder;
        std::atexit([] { std::filesystem::remove_all(benchFolder()); });
        return made;
    }();
    return *once;
}

SharedObjectObject* benchObject()
{
    static SharedObjectObject* so = world().filled();
    return so;
}

void flushUnchanged(benchmark::State& state)
{
    SharedObjectObject* so = benchObject();
    // The count of writes is taken before the loop and compared after it, so a run in which a
    // flush did reach the file is reported as an error and not as a slow result.
    uint32_t writes = so->impl()->writes;
    for (auto _ : state)
        benchmark::DoNotOptimize(so->impl()->flush());
    if (so->impl()->writes != writes)
        state.SkipWithError("an unchanged object was written");
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(flushUnchanged)->Unit(benchmark::kMillisecond);

void flushOneChange(benchmark::State& state)
{
    SharedObjectObject* so = benchObject();
    World& w = world();
    // Interned in the same way as the keys in filled, so this is the key already stored there and
    // not a new entry.
    Atom name = mvmplus::stringAtom(w.core->internString(w.core->newStringUTF8("entry0", -1)));
    int32_t round = 0;
    for (auto _ : state) {
        // The counter goes up before it is stored, so successive iterations store 1, 2, 3 and so
        // on, while filled left 0 in entry0.
        so->dataObject()->setAtomProperty(name, mvmplus::intAtom(w.core.get(), ++round));
        benchmark::DoNotOptimize(so->impl()->flush());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(flushOneChange)->Unit(benchmark::kMillisecond);

void loadFile(benchmark::State& state)
{
    SharedObjectObject* so = benchObject();
    std::string path = so->impl()->paths.root1File;
    for (auto _ : state) {
        // Set again ahead of each load, so that no iteration depends on what the one before left
        // in currentFile.
        so->impl()->paths.currentFile = path;
        so->impl()->load();
    }
    // Fetched after the loads, so the count below is made on the data that the last load left.
    mvmplus::BaseObject* data = so->dataObject();
    int32_t count = 0;
    // Index 0 starts the walk, and a result that is not positive ends it, so count goes up once
    // for each name found.
    for (int32_t index = data->nextNameIndex(0); index > 0; index = data->nextNameIndex(index))
        ++count;
    if (count != kEntries)
        state.SkipWithError("the loaded object lost entries");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(loadFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
