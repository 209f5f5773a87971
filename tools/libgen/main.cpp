// libgen: turns a library's declaration files into its ABC block and its C++ id header, and
// prints the library's counts.
//
//     libgen --manifest builtin.manifest [--abc builtin.abc] [--header Ids.h --namespace mvmplus::builtin]

#include "tools/abc/AbcFormat.h"
#include "tools/libgen/AbcEmitter.h"
#include "tools/libgen/HeaderWriter.h"
#include "tools/libgen/LibraryFiles.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

using namespace tapestry::libgen;

struct Options {
    std::string manifest;
    std::string abc;
    std::string header;
    std::string cppNamespace;
};

int usage(const char* message)
{
    std::fprintf(
        stderr, "libgen: %s\nusage: libgen --manifest FILE [--abc FILE] [--header FILE --namespace NAME]\n", message);
    return 2;
}

// Writes through a temporary file so that an interrupted run leaves no half-written output.
bool writeFile(const std::string& path, std::string_view bytes)
{
    std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())))
            return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (i + 1 >= argc)
            return usage("missing value after an option");
        if (arg == "--manifest")
            options.manifest = argv[++i];
        else if (arg == "--abc")
            options.abc = argv[++i];
        else if (arg == "--header")
            options.header = argv[++i];
        else if (arg == "--namespace")
            options.cppNamespace = argv[++i];
        else
            return usage("unknown option");
    }
    if (options.manifest.empty())
        return usage("no manifest given");
    if (!options.header.empty() && options.cppNamespace.empty())
        return usage("--header needs --namespace");

    try {
        Library library = loadLibrary(readManifest(options.manifest));
        std::vector<uint8_t> abc = emitAbc(library);
        if (!options.abc.empty()
            && !writeFile(options.abc, std::string_view(reinterpret_cast<const char*>(abc.data()), abc.size()))) {
            std::fprintf(stderr, "libgen: cannot write %s\n", options.abc.c_str());
            return 1;
        }
        if (!options.header.empty() && !writeFile(options.header, writeHeader(library, options.cppNamespace))) {
            std::fprintf(stderr, "libgen: cannot write %s\n", options.header.c_str());
            return 1;
        }
        LibraryCounts c = library.counts();
        std::printf(
            "libgen: library %s: %u scripts, %u classes (%u non-interface, %u interfaces), %u methods (%u native, "
            "%u compiled), %u pending bodies, %zu bytes of ABC\n",
            library.name.c_str(), c.scripts, c.classes, c.nonInterfaceClasses(), c.interfaces, c.methods,
            c.nativeMethods, c.compiledMethods, c.pendingBodies, abc.size());
        return 0;
    } catch (const DeclarationError& error) {
        std::fprintf(stderr, "%s\n", error.what());
    } catch (const tapestry::abc::AbcWriteError& error) {
        std::fprintf(stderr, "libgen: the block cannot be written: %s\n", error.what());
    }
    return 1;
}
