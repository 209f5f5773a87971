// libFuzzer target: the library screen built from a fuzzed course list. Byte 0 is a control byte
// (bits 0-1: the start page, bit 2: the favourites view, bits 3-7: how many courses to remove), the
// rest is the course list "viewed.xml" as the lesson manager reads it. The pages of both views are
// built from the records, their page dots drawn and their tiles made; courses are removed by the ids
// the list gave them (each removal closing the gap across the pages), taps and a long press land on
// the board, and the board is torn down. Every input must end without a crash, a hang or a script
// error out of the screen. Nothing is served: the tiles' picture loads end in their error events.
// The player, core and course player library live across inputs (leak checks off); the folder is a
// temporary one, removed at exit.
#include "fuzz/CourseFuzzSupport.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/MouseEvent.h"
#include "generated/courseplayer/library/Ids/iosLessonManager.h"
#include "generated/courseplayer/library/Ids/iosSpringBoard.h"
#include "generated/courseplayer/library/Ids/qxIOSLocalStorage.h"
#include "generated/courseplayer/library/Ids/qxIOSPathUtils.h"
#include "runtime/movie/ScriptPlayer.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodFrame.h"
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
namespace N = courseplayer::ClassNumber;

struct Started : tapestry::fuzz::StartedCoursePlayer {
    // The screen is the course player's own code: application content, whose movie its sprites draw.
    Started()
        : StartedCoursePlayer("app:/CoursePlayer.swf")
        , movie(std::make_unique<tapestry::ScriptPlayer>(player.get()))
    {
        context->setScriptPlayer(movie.get());
    }
    std::unique_ptr<tapestry::ScriptPlayer> movie;
};

Started* started = nullptr;
std::filesystem::path folder;

void removeFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

Atom text(MvmCore* core, const std::string& value)
{
    return stringAtom(core->newStringUTF8(value.data(), static_cast<int32_t>(value.size())));
}

Atom call(Toplevel* toplevel, Atom object, const char* name, std::vector<Atom> arguments)
{
    arguments.insert(arguments.begin(), object);
    return toplevel->callObjectAtom(
        toplevel->getPublicProperty(object, name), static_cast<int32_t>(arguments.size() - 1), arguments.data());
}

Atom make(uint32_t number, std::vector<Atom> arguments = {})
{
    ClassClosure* cls = started->courseClass(number);
    arguments.insert(arguments.begin(), cls->toAtom());
    return cls->construct(static_cast<int32_t>(arguments.size() - 1), arguments.data());
}

Atom mouse(const char* type, double x, double y)
{
    MvmCore* core = started->core.get();
    ClassClosure* events = started->toplevel->apiClass(api::ClassNumber::MouseEvent);
    Atom argv[6]
        = { events->toAtom(), text(core, type), trueAtom, falseAtom, numberAtom(core, x), numberAtom(core, y) };
    return events->construct(5, argv);
}

void frames(int count)
{
    for (int i = 0; i < count; ++i)
        started->core->broadcastEnterFrame(nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new Started();
    tapestry::PlayerToplevel* toplevel = started->toplevel;
    folder = std::filesystem::temp_directory_path() / ("library_screen_fuzzer-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ClassClosure* pathUtils = started->courseClass(N::qxIOSPathUtils);
    for (const char* name : { "CacheFolder", "DocumentsFolder" })
        toplevel->setPublicProperty(
            pathUtils->toAtom(), name, stringAtom(started->core->newStringUTF8(folder.string().c_str(), -1)));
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
    for (const char* name : { "viewed.xml", "viewed.xml.tmp", "viewed.xml.damaged" })
        std::filesystem::remove(folder / name, ignored);
    std::ofstream(folder / "viewed.xml", std::ios::binary)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    int startPage = data[0] & 3;
    const char* filter = (data[0] & 4) ? "favorites" : "none";
    int removals = data[0] >> 3;
    // The screen runs as the application's code, which its picture loads ask for.
    MethodFrame running(core, started->core->newCodeContext(started->toplevel->apiDomainEnv(), 11));
    tapestry::fuzz::expectNoScriptError(core, [&] {
        Atom manager = make(N::iosLessonManager);
        call(toplevel, manager, "LoadLessonData", {});
        frames(3);
        Atom board = make(N::iosSpringBoard, { manager, intAtom(core, startPage), text(core, filter) });
        frames(2);
        Atom area = toplevel->getPublicProperty(board, "m_spTouchArea");
        // A tap on the first tile, a long press into delete mode and a tap on the first badge.
        call(toplevel, area, "dispatchEvent", { mouse("mouseDown", 100, 100) });
        call(toplevel, area, "dispatchEvent", { mouse("mouseUp", 100, 100) });
        call(toplevel, area, "dispatchEvent", { mouse("mouseDown", 60, 60) });
        call(toplevel, board, "EnterDeleteMode", {});
        call(toplevel, area, "dispatchEvent", { mouse("mouseUp", 48, 40) });
        int32_t count = static_cast<int32_t>(atomToNumber(toplevel->getPublicProperty(manager, "LessonCount")));
        for (int32_t i = 0; i < count && i < removals; ++i) {
            Atom lesson = call(toplevel, manager, "GetLessonByIndex", { intAtom(core, i) });
            call(toplevel, board, "RemoveLesson", { toplevel->getPublicProperty(lesson, "Id"), falseAtom });
        }
        // A swipe to the next page and its snap.
        call(toplevel, area, "dispatchEvent", { mouse("mouseDown", 900, 300) });
        call(toplevel, area, "dispatchEvent", { mouse("mouseMove", 600, 300) });
        call(toplevel, area, "dispatchEvent", { mouse("mouseUp", 500, 300) });
        frames(3);
        call(toplevel, board, "CacheCurrentPage", { text(core, filter) });
        call(toplevel, board, "Destroy", {});
        call(toplevel, manager, "Destroy", {});
    });
    return 0;
}
