// libFuzzer target: a course's description (meta.xml) and its data file as the course player's root
// opens a course. The input is handed to the course description as its loader's bytes of "meta.xml"
// (iosMetaData.HandleLoadMetaComplete: the format version, the data folder and the recording in the
// course list) and written as the folder's data file (plain, or gzip-compressed when byte 0 is odd)
// and by the course data loader (qxDataLoader.Load into the course root, qdContent). Every input
// must end in the description's "complete", "unknown_version" or "ioError", and the loader's
// "evt_load_complete" with LoadSuccess true or false: no crash, no hang, no script error out of either.
// A player core with the builtin and platform libraries is made and the course player library loaded
// once per process; the folder is a temporary one, removed at exit.
#include "fuzz/CourseFuzzSupport.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/courseplayer/library/Ids/iosMetaData.h"
#include "generated/courseplayer/library/Ids/qxDataLoader.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/library/Ids/qxIOSPathUtils.h"
#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/ByteArrayClass.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace mvmplus;
using tapestry::fuzz::call;
using tapestry::fuzz::text;

// The player, its core and toplevel, and the loaded library's objects, held in a root: the
// collector runs between inputs.
struct Started : tapestry::fuzz::StartedCoursePlayer {
    // The readers run as the course player's own code: application content, which may use the
    // platform's file classes.
    Started()
        : StartedCoursePlayer("app:/CoursePlayer.swf")
    {
    }

    Atom manager = nullObjectAtom;
};

Started* started = nullptr;

// The folder the inputs are written to.
std::filesystem::path folder;

void removeFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Neither reader may let a script error out: each answers with its events.
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new Started();
    tapestry::PlayerToplevel* toplevel = started->toplevel;
    folder = std::filesystem::temp_directory_path() / ("course_description_fuzzer-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "data");
    // The course files' local copies live below the folders the root sets at start-up.
    ClassClosure* pathUtils = started->courseClass(courseplayer::ClassNumber::qxIOSPathUtils);
    for (const char* name : { "CacheFolder", "DocumentsFolder" })
        toplevel->setPublicProperty(
            pathUtils->toAtom(), name, stringAtom(started->core->newStringUTF8(folder.string().c_str(), -1)));
    // The course's load manager, as the root publishes it; nothing is served, so a file without a local
    // copy ends in the loader's error events.
    ClassClosure* managerClass = started->courseClass(courseplayer::ClassNumber::qxLoadManager);
    ClassClosure* objectClass = toplevel->builtinClass(mvmplus::kClassObject);
    Atom objectArgs[1] = { objectClass->toAtom() };
    Atom managerArgs[6] = { managerClass->toAtom(), objectClass->construct(0, objectArgs),
        stringAtom(started->core->newStringUTF8("fuzz", -1)), stringAtom(started->core->newStringUTF8("", 0)),
        falseAtom, nullObjectAtom };
    Atom manager = managerClass->construct(5, managerArgs);
    started->manager = manager;
    ClassClosure* utils = started->courseClass(courseplayer::ClassNumber::qxUtils);
    toplevel->setPublicProperty(utils->toAtom(), "LoadManager", manager);
    std::atexit(removeFolder);
    return 0;
}

// Input layout: byte 0 picks the data file's form (odd: gzip-compressed); all of it is the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    MvmCore* core = started->core.get();
    Toplevel* toplevel = started->toplevel;
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    const std::string dataFile = (folder / "data" / "course.xml.gz").string();
    if (data[0] & 1) {
        gzFile out = gzopen(dataFile.c_str(), "wb");
        gzwrite(out, data, static_cast<unsigned>(size));
        gzclose(out);
    } else {
        std::ofstream(dataFile, std::ios::binary)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    namespace N = courseplayer::ClassNumber;
    ClassClosure* metaClass = started->courseClass(N::iosMetaData);
    ClassClosure* loaderClass = started->courseClass(N::qxDataLoader);
    ClassClosure* contentClass = started->courseClass(N::qdContent);
    // The description as its loader hands it over (no retry: a second load would ask the network).
    tapestry::fuzz::expectNoScriptError(core, [&] {
        Atom argv[1] = { metaClass->toAtom() };
        Atom meta = metaClass->construct(0, argv);
        ClassClosure* fileLoaders = started->courseClass(N::qxIOSLoader);
        Atom loaderArgv[4] = { fileLoaders->toAtom(), nullObjectAtom, falseAtom, falseAtom };
        Atom fileLoader = fileLoaders->construct(3, loaderArgv);
        ClassClosure* byteArrays = toplevel->builtinClass(builtin::ClassNumber::ByteArray);
        Atom none[1] = { byteArrays->toAtom() };
        auto* bytes = static_cast<ByteArrayObject*>(atomObject(byteArrays->construct(0, none)));
        bytes->buffer().write(data, static_cast<uint32_t>(size));
        bytes->buffer().setPosition(0);
        toplevel->setPublicProperty(fileLoader, "m_byteData", bytes->toAtom());
        toplevel->setPublicProperty(meta, "m_iosMetaLoader", fileLoader);
        toplevel->setPublicProperty(meta, "m_nFailCount", intAtom(core, 1));
        ClassClosure* events = static_cast<tapestry::PlayerToplevel*>(toplevel)->apiClass(api::ClassNumber::Event);
        Atom eventArgv[2] = { events->toAtom(), text(core, "complete") };
        call(toplevel, meta, "HandleLoadMetaComplete", { events->construct(1, eventArgv) });
        call(toplevel, meta, "Destroy", {});
    });
    tapestry::fuzz::expectNoScriptError(core, [&] {
        Atom argv[5]
            = { loaderClass->toAtom(), text(core, dataFile), text(core, "gz"), contentClass->toAtom(), trueAtom };
        Atom loader = loaderClass->construct(4, argv);
        call(toplevel, loader, "Load", {});
    });
    return 0;
}
