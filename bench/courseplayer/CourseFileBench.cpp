// A gzip course file of 10 MB (course XML inflated) read the way the course file loader gives it to
// its users: the loader's ByteData, which checks the member's header fields, inflates the DEFLATE
// data, compares CRC-32 and size and hands a new byte array over. Beside it, in the same run, zlib's
// own gzread of the same file into a buffer, and the loader's inflation alone without the byte array.

#include "courseplayer/bindings/CoursePlayerLibrary.h"
#include "courseplayer/library/GzipMember.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/builtins/ByteArrayBuffer.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "tests/runtime/foundation/memory/GCTestSupport.h"
#include "tests/support/TestPlayer.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace mvmplus;

constexpr size_t kInflated = 10 * 1024 * 1024;

struct GzipFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

// Course XML of 10 MB, written with gzip (a file name in its header) to a temporary file.
const GzipFile& gzipFile()
{
    static GzipFile file = [] {
        std::ostringstream xml;
        xml << "<content id='bench'><scenes>";
        for (int i = 0; xml.tellp() < static_cast<std::streamoff>(kInflated - 200); ++i)
            xml << "<slide id='s" << i << "' title='Slide " << i % 97 << "'><objects><textfield id='t" << i
                << "' xpos='" << i % 1024 << "' ypos='20'/></objects></slide>";
        xml << "</scenes></content>";
        std::string text = xml.str();
        GzipFile made;
        made.path = (std::filesystem::temp_directory_path() / "coursefile_bench.xml.gz").string();
        gzFile out = gzopen(made.path.c_str(), "wb6");
        gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
        gzclose(out);
        std::ifstream in(made.path, std::ios::binary);
        made.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return made;
    }();
    return file;
}

using QuietPlayer = tapestry::test::QuietTestPlayer;

struct Started {
    tbgc::test::GCFixture fixture;
    tapestry::ASyncManager registry;
    QuietPlayer player { &registry, fixture.gc };
    std::unique_ptr<tapestry::PlayerMvmCore> playerCore;
    tapestry::PlayerToplevel* toplevel = nullptr;
    tapestry::LoadedCoursePlayerLibrary course;
    std::unique_ptr<tbgc::GCRoot> root;
    Atom loader = nullObjectAtom;
    Started()
    {
        playerCore = std::make_unique<tapestry::PlayerMvmCore>(&player, false, tapestry::apiLibrary());
        toplevel = playerCore->createPlayerToplevel();
        tapestry::installCoursePlayerLibrary();
        course = tapestry::loadCoursePlayerLibrary(toplevel, playerCore->apiDomain(), toplevel->apiDomainEnv());
        root = std::make_unique<tbgc::GCRoot>(fixture.gc, this, sizeof(*this));
        // A standalone loader holding the file's bytes as a remote load leaves them.
        ClassClosure* loaders = toplevel->manifestClass(course.classes, courseplayer::ClassNumber::qxIOSLoader);
        Atom args[2] = { loaders->toAtom(), nullObjectAtom };
        loader = loaders->construct(1, args);
        // The root scans this record but reaps are not pinned by it: a count keeps the loader.
        atomObject(loader)->incrementRef();
        ClassClosure* arrays = toplevel->builtinClass(builtin::ClassNumber::ByteArray);
        Atom none[1] = { arrays->toAtom() };
        auto* bytes = static_cast<ByteArrayObject*>(atomObject(arrays->construct(0, none)));
        const GzipFile& file = gzipFile();
        bytes->buffer().write(file.bytes.data(), static_cast<uint32_t>(file.bytes.size()));
        toplevel->setPublicProperty(loader, "m_byteData", bytes->toAtom());
        toplevel->setPublicProperty(loader, "Compressed", trueAtom);
    }
};

Started& started()
{
    static Started* once = new Started();
    return *once;
}

void BM_LoaderByteData(benchmark::State& state)
{
    Started& s = started();
    MvmCore* core = s.playerCore.get();
    for (auto _ : state) {
        ExceptionFrame frame(core);
        try {
            Atom data = s.toplevel->getPublicProperty(s.loader, "ByteData");
            auto* bytes = static_cast<ByteArrayObject*>(atomObject(data));
            if (bytes->buffer().length() < kInflated - 200)
                state.SkipWithError("not inflated");
            benchmark::DoNotOptimize(bytes);
            frame.endTryFrame();
        } catch (Exception*) {
            frame.beginCatchFrame();
            state.SkipWithError("ByteData failed");
            break;
        }
        state.PauseTiming();
        core->gc()->collect();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInflated));
}
BENCHMARK(BM_LoaderByteData)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InflateOnly(benchmark::State& state)
{
    const GzipFile& file = gzipFile();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        if (!tapestry::course::inflateGzip(file.bytes.data(), file.bytes.size(), out))
            state.SkipWithError("not inflated");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInflated));
}
BENCHMARK(BM_InflateOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: zlib's gzread of the same file into a buffer of the inflated size.
void BM_ZlibGzread(benchmark::State& state)
{
    const GzipFile& file = gzipFile();
    std::vector<char> out(kInflated + 65536);
    for (auto _ : state) {
        gzFile in = gzopen(file.path.c_str(), "rb");
        int got = gzread(in, out.data(), static_cast<unsigned>(out.size()));
        gzclose(in);
        if (got < static_cast<int>(kInflated - 200))
            state.SkipWithError("gzread failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kInflated));
}
BENCHMARK(BM_ZlibGzread)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
