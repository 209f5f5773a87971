// libgen: turns a library's declaration files into its ABC block and its generated C++, and prints
// the library's counts. An output whose content is unchanged is left alone, timestamp included.
//
//     libgen --manifest builtin.manifest [--abc builtin.abc] [--stub builtin.stub]
//            [--namespace mvmplus::builtin]
//            [--cpp DIR --prefix BuiltinLibrary --include-prefix generated/builtin --split 4] [--shapes]
//            [--folder NAME=DIR ...] [--room NAME]
//
// --folder gives the folder that the manifest's "${NAME}/" paths start from. In a library built by
// rooms, --cpp writes the whole library's files, or with --room only that room's, read from the
// room's own declarations and those of the rooms it needs.
//
// --shapes also prints the adapter-shape histogram: each shape of the natives' argument-array
// adapters with its count and first member.

#include "tools/abc/AbcFormat.h"
#include "tools/abc/ReferenceStub.h"
#include "tools/libgen/AbcEmitter.h"
#include "tools/libgen/CppSignature.h"
#include "tools/libgen/CppWriter.h"
#include "tools/libgen/LibraryFiles.h"
#include "tools/libgen/OutputFiles.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

using namespace tapestry::libgen;

struct Options {
    std::string manifest;
    std::string abc;
    std::string stub;
    std::string cppNamespace;
    std::string cppDirectory;
    std::string prefix;
    std::string includePrefix;
    uint32_t split = 1;
    bool shapes = false; // print the adapter-shape histogram of the natives
    ManifestFolders folders;
    std::string room;
};

int usage(const char* message)
{
    std::fprintf(stderr,
        "libgen: %s\nusage: libgen --manifest FILE [--abc FILE] [--stub FILE] [--namespace NAME]\n"
        "              [--cpp DIR --prefix NAME [--include-prefix DIR] [--split N]] [--shapes]\n"
        "              [--folder NAME=DIR ...] [--room NAME]\n",
        message);
    return 2;
}

bool parseCount(std::string_view text, uint32_t& value)
{
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 1 && value <= 64;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--shapes") {
            options.shapes = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage("missing value after an option");
        std::string value = argv[++i];
        if (arg == "--manifest")
            options.manifest = value;
        else if (arg == "--abc")
            options.abc = value;
        else if (arg == "--stub")
            options.stub = value;
        else if (arg == "--namespace")
            options.cppNamespace = value;
        else if (arg == "--cpp")
            options.cppDirectory = value;
        else if (arg == "--prefix")
            options.prefix = value;
        else if (arg == "--include-prefix")
            options.includePrefix = value;
        else if (arg == "--room")
            options.room = value;
        else if (arg == "--folder") {
            size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0)
                return usage("--folder takes NAME=DIR");
            options.folders[value.substr(0, equals)] = value.substr(equals + 1);
        } else if (arg == "--split" && !parseCount(value, options.split))
            return usage("--split takes a count from 1 to 64");
        else if (arg != "--split")
            return usage("unknown option");
    }
    if (options.manifest.empty())
        return usage("no manifest given");
    if (!options.cppDirectory.empty() && options.cppNamespace.empty())
        return usage("--cpp needs --namespace");
    if (!options.cppDirectory.empty() && options.prefix.empty())
        return usage("--cpp needs --prefix");
    if (!options.room.empty() && (options.cppDirectory.empty() || !options.abc.empty() || !options.stub.empty()))
        return usage("--room writes a room's C++ only: it needs --cpp and takes no --abc or --stub");

    try {
        Manifest manifest = readManifest(options.manifest, options.folders, options.room);
        if (!options.room.empty())
            manifest = roomManifest(manifest, options.room);
        Library library = loadLibrary(manifest);
        EmittedBlock block = emitAbcBlock(library);
        if (!options.abc.empty())
            writeFileIfChanged(
                options.abc, std::string_view(reinterpret_cast<const char*>(block.bytes.data()), block.bytes.size()));
        if (!options.stub.empty()) {
            tapestry::abc::ReferenceStub stub = tapestry::abc::referenceStub(block.bytes);
            writeFileIfChanged(options.stub, std::string_view(reinterpret_cast<const char*>(stub.data()), stub.size()));
        }
        if (!options.cppDirectory.empty()) {
            CppOptions cpp { .cppNamespace = options.cppNamespace,
                .prefix = options.prefix,
                .includeDirectory = options.includePrefix,
                .nativeHeaders = manifest.includes,
                .split = options.split };
            // By rooms, a room's run owns its folder but for the numbers (<room>/Ids), which the whole
            // library's run writes, with the P*.h files beside the rooms' folders.
            std::vector<std::string> own;
            std::vector<std::string> others;
            if (!options.room.empty()) {
                own.push_back(options.room);
                others.push_back(options.room + "/Ids");
            } else if (!library.rooms.empty()) {
                for (const RoomInfo& room : library.rooms)
                    own.push_back(room.name + "/Ids");
            }
            writeGeneratedFiles(options.cppDirectory, writeCpp(library, block, cpp, options.room), own, others);
        }
        if (!options.room.empty()) {
            std::printf("libgen: library %s: room %s written\n", library.name.c_str(), options.room.c_str());
            return 0;
        }
        LibraryCounts c = library.counts();
        std::printf(
            "libgen: library %s: %u scripts, %u classes (%u non-interface, %u interfaces), %u methods (%u native, "
            "%u compiled), %zu bytes of ABC\n"
            "libgen: library %s: pending: %u compiled bodies, %u natives, %u native classes\n",
            library.name.c_str(), c.scripts, c.classes, c.nonInterfaceClasses(), c.interfaces, c.methods,
            c.nativeMethods, c.compiledMethods, block.bytes.size(), library.name.c_str(), c.pendingBodies,
            c.pendingNatives, c.pendingNativeClasses);
        if (options.shapes) {
            std::vector<AdapterShapeCount> shapes = adapterShapes(library);
            std::printf("libgen: library %s: %zu adapter shapes\n", library.name.c_str(), shapes.size());
            for (const AdapterShapeCount& s : shapes)
                std::printf("libgen:   %-40s %5u  %s\n", s.shape.c_str(), s.adapters, s.firstMember.c_str());
        }
        return 0;
    } catch (const DeclarationError& error) {
        std::fprintf(stderr, "%s\n", error.what());
    } catch (const tapestry::abc::AbcWriteError& error) {
        std::fprintf(stderr, "libgen: the block cannot be written: %s\n", error.what());
    } catch (const std::filesystem::filesystem_error& error) {
        std::fprintf(stderr, "libgen: cannot write the outputs: %s\n", error.what());
    }
    return 1;
}
