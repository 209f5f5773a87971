// libFuzzer target: the course library's records read from outside input. Byte 0 picks the reader,
// the rest is the input:
//   0: the course list "viewed.xml", read by the lesson manager (records, the trimming of cache
//      folders) and by a course opening's metadata (its queries), then written back;
//   1: a key/value store's file "<id>.dat", read into the store and every key asked for;
//   2: a course's "meta.xml" as its loader hands it over, processed by the metadata (version,
//      data folder, the recording in the course list);
//   3: the store lookup's answer, processed by the version check;
//   4: a course's mobile data file as its loader hands it over, harvested by the offline download
//      into the list of the course's files;
//   5: the frame file as the offline download saves it, harvested for its logo and photos.
// Every input must end in the readers' own events or traces: no crash, no hang, no script error out
// of them. Nothing is served: a load the readers start ends in the loader's error events. The
// player, core and course player library live across inputs (leak checks off); the folder is a
// temporary one, removed at exit.
#include "fuzz/CourseFuzzSupport.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/URLLoader.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/courseplayer/library/Ids/iosCheckVersion.h"
#include "generated/courseplayer/library/Ids/iosDownloadLocal.h"
#include "generated/courseplayer/library/Ids/iosLessonManager.h"
#include "generated/courseplayer/library/Ids/iosMetaData.h"
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/library/Ids/qxIOSLocalStorage.h"
#include "generated/courseplayer/library/Ids/qxIOSPathUtils.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/foundation/memory/GCRoot.h"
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
namespace N = courseplayer::ClassNumber;

struct Started : tapestry::fuzz::StartedCoursePlayer {
    // The records are the course player's own code: application content.
    Started()
        : StartedCoursePlayer("app:/CoursePlayer.swf")
    {
    }
};

Started* started = nullptr;
std::filesystem::path folder;

void removeFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

ClassClosure* courseClass(uint32_t number) { return started->courseClass(number); }

Atom make(uint32_t number, std::vector<Atom> arguments = {})
{
    ClassClosure* cls = courseClass(number);
    arguments.insert(arguments.begin(), cls->toAtom());
    return cls->construct(static_cast<int32_t>(arguments.size() - 1), arguments.data());
}

// A ByteArray holding the bytes.
Atom byteArray(const uint8_t* data, size_t length)
{
    ClassClosure* byteArrays = started->toplevel->builtinClass(builtin::ClassNumber::ByteArray);
    Atom none[1] = { byteArrays->toAtom() };
    auto* bytes = static_cast<ByteArrayObject*>(atomObject(byteArrays->construct(0, none)));
    if (length > 0)
        bytes->buffer().write(data, static_cast<uint32_t>(length));
    bytes->buffer().setPosition(0);
    return bytes->toAtom();
}

// An offline download of the course "p" whose file lists are made and whose fetches never start
// (it counts as cancelled: nothing is asked of the network).
Atom newDownload()
{
    Toplevel* toplevel = started->toplevel;
    Atom download = make(
        N::iosDownloadLocal, { text(started->core.get(), "http://127.0.0.1:9/c/"), nullObjectAtom, nullObjectAtom });
    ClassClosure* arrays = toplevel->builtinClass(kClassArray);
    Atom none[1] = { arrays->toAtom() };
    toplevel->setPublicProperty(download, "m_listFiles", toplevel->objectClass()->construct(0, none));
    toplevel->setPublicProperty(download, "m_arrFiles", arrays->construct(0, none));
    toplevel->setPublicProperty(download, "m_arrLoaders", arrays->construct(0, none));
    toplevel->setPublicProperty(download, "m_strProjectId", text(started->core.get(), "p"));
    toplevel->setPublicProperty(download, "m_bCanceled", trueAtom);
    // Its dialogs (off Wi-Fi, a failed harvest) stand in a container, as on the library screen.
    ClassClosure* sprites = started->toplevel->apiClass(api::ClassNumber::Sprite);
    Atom spriteArguments[1] = { sprites->toAtom() };
    toplevel->setPublicProperty(download, "m_oContainer", sprites->construct(0, spriteArguments));
    return download;
}

// new Event(type) of the platform library.
Atom newEvent(const char* type)
{
    ClassClosure* events = started->toplevel->apiClass(api::ClassNumber::Event);
    Atom argv[2] = { events->toAtom(), text(started->core.get(), type) };
    return events->construct(1, argv);
}

// The frames that deliver the queued file streams' completions.
void frames(int count)
{
    for (int i = 0; i < count; ++i)
        started->core->broadcastEnterFrame(nullptr);
}

void write(const std::string& name, const uint8_t* data, size_t size)
{
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new Started();
    tapestry::PlayerToplevel* toplevel = started->toplevel;
    folder = std::filesystem::temp_directory_path() / ("course_records_fuzzer-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ClassClosure* pathUtils = courseClass(N::qxIOSPathUtils);
    for (const char* name : { "CacheFolder", "DocumentsFolder" })
        toplevel->setPublicProperty(
            pathUtils->toAtom(), name, stringAtom(started->core->newStringUTF8(folder.string().c_str(), -1)));
    // The offline download asks the network status: a desktop player's (on Wi-Fi, no extension).
    toplevel->setPublicProperty(courseClass(N::qxUtils)->toAtom(), "IsIOS", falseAtom);
    std::atexit(removeFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    MvmCore* core = started->core.get();
    Toplevel* toplevel = started->toplevel;
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    std::error_code ignored;
    for (const char* name : { "viewed.xml", "viewed.xml.tmp", "viewed.xml.damaged", "s.dat", "versioncheck.dat" })
        std::filesystem::remove(folder / name, ignored);
    const uint8_t* body = data + 1;
    size_t length = size - 1;
    ClassClosure* storeClass = courseClass(N::qxIOSLocalStorage);
    toplevel->setPublicProperty(storeClass->toAtom(), "m_listStorage", nullObjectAtom);
    std::filesystem::remove_all(folder / "p", ignored);
    switch (data[0] % 6) {
    case 0:
        write("viewed.xml", body, length);
        tapestry::fuzz::expectNoScriptError(core, [&] {
            Atom manager = make(N::iosLessonManager);
            call(toplevel, manager, "LoadLessonData", {});
            frames(3);
            Atom meta = make(N::iosMetaData);
            frames(3);
            call(toplevel, meta, "GetCourseTitle", { text(core, "P-1") });
            call(toplevel, manager, "SaveLessonData", {});
            frames(3);
            call(toplevel, manager, "Destroy", {});
            call(toplevel, meta, "Destroy", {});
        });
        break;
    case 1:
        write("s.dat", body, length);
        tapestry::fuzz::expectNoScriptError(core, [&] {
            Atom store = call(toplevel, storeClass->toAtom(), "GetLocalStorage", { text(core, "s") });
            for (const char* key : { "", "a", "resume", "current_view", "null" })
                call(toplevel, store, "GetValue", { text(core, key) });
            call(toplevel, store, "SaveNow", {});
        });
        break;
    case 2:
        tapestry::fuzz::expectNoScriptError(core, [&] {
            Atom meta = make(N::iosMetaData);
            Atom loader = make(N::qxIOSLoader, { nullObjectAtom, falseAtom, falseAtom });
            toplevel->setPublicProperty(loader, "m_byteData", byteArray(body, length));
            toplevel->setPublicProperty(meta, "m_iosMetaLoader", loader);
            // No second load: a retry would ask the network.
            toplevel->setPublicProperty(meta, "m_nFailCount", intAtom(core, 1));
            call(toplevel, meta, "HandleLoadMetaComplete", { newEvent("complete") });
            frames(3);
            call(toplevel, meta, "Destroy", {});
        });
        break;
    case 4:
        tapestry::fuzz::expectNoScriptError(core, [&] {
            Atom download = newDownload();
            Atom loader = make(N::qxIOSLoader, { nullObjectAtom, falseAtom, falseAtom });
            toplevel->setPublicProperty(loader, "m_byteData", byteArray(body, length));
            toplevel->setPublicProperty(download, "m_iosLoader", loader);
            call(toplevel, download, "HandleLoadComplete", { newEvent("complete") });
            call(toplevel, download, "Destroy", {});
        });
        break;
    case 5:
        tapestry::fuzz::expectNoScriptError(core, [&] {
            Atom download = newDownload();
            Atom frameFile = text(core, "frame.xml");
            toplevel->setPublicProperty(download, "m_strFrameFile", frameFile);
            call(toplevel, toplevel->getPublicProperty(download, "m_arrFiles"), "push", { frameFile });
            Atom none[1] = { toplevel->objectClass()->toAtom() };
            Atom loader = toplevel->objectClass()->construct(0, none);
            toplevel->setPublicProperty(loader, "data", byteArray(body, length));
            Atom record = toplevel->objectClass()->construct(0, none);
            toplevel->setPublicProperty(record, "nIndex", intAtom(core, 0));
            toplevel->setPublicProperty(record, "urlLoader", loader);
            call(toplevel, download, "SaveLocal", { record });
            frames(3);
            call(toplevel, download, "Destroy", {});
        });
        break;
    default:
        tapestry::fuzz::expectNoScriptError(core, [&] {
            Atom check = make(N::iosCheckVersion, { nullObjectAtom, text(core, "2.1") });
            ClassClosure* loaders = started->toplevel->apiClass(api::ClassNumber::URLLoader);
            Atom argv[1] = { loaders->toAtom() };
            Atom answer = loaders->construct(0, argv);
            toplevel->setPublicProperty(answer, "data", text(core, std::string(body, body + length)));
            toplevel->setPublicProperty(check, "m_urlLoader", answer);
            toplevel->setPublicProperty(check, "m_bLoading", trueAtom);
            call(toplevel, check, "HandleLoadComplete", { nullObjectAtom });
        });
        break;
    }
    return 0;
}
