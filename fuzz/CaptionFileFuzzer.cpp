// libFuzzer target: a caption file as the caption overlay reads it. The input is the file's text
// (UTF-8): the caption reader parses it into cue records, and every cue's text is rendered as the
// overlay asks for it (no timestamp), and at the timestamps 0, 1500, the cue's own start, and
// not-a-number. Every input must end with a list of cues (TTML: none), no crash, no hang and no
// script error out of the reader; the reader's style text may never outgrow the input it came from,
// since each file starts from empty styles. A player core with the builtin and platform libraries
// is made and the course player library loaded once per process.
#include "fuzz/CourseFuzzSupport.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ImageFuzzSupport.h"
#include "generated/courseplayer/media/Ids/CaptionParser.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/foundation/memory/GCRoot.h"
#include "runtime/foundation/platform/NetworkASync.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/player/SecurityContext.h"
#include "runtime/player/SecurityContextTable.h"
#include "runtime/player/SecurityOrigin.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/ClassManifest.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace mvmplus;
using tapestry::fuzz::call;
using tapestry::fuzz::text;

// Display objects made by script belong to the running content: the application's.
struct Started : tapestry::fuzz::StartedCoursePlayer {
    Started()
        : StartedCoursePlayer("app:/main.mov")
    {
    }
};

Started* started = nullptr;

// object.name(arguments...), as script calls a method (an XML value's own methods included).
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new Started();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MvmCore* core = started->core.get();
    Toplevel* toplevel = started->toplevel;
    core->setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 1024 * 1024);
    const std::string input(reinterpret_cast<const char*>(data), size);
    ExceptionFrame frame(core);
    try {
        ClassClosure* parser = started->courseClass(courseplayer::ClassNumber::CaptionParser);
        Atom file = text(core, input);
        Atom cues = call(toplevel, parser->toAtom(), "parseCaptionData", { file });
        String* styles = atomToString(core, toplevel->getPublicProperty(parser->toAtom(), "cueStyles"));
        if (!styles || styles->length() > atomToString(core, file)->length())
            __builtin_trap();
        uint32_t count = atomObject(cues)->getLength();
        for (uint32_t i = 0; i < count; ++i) {
            Atom cue = atomObject(cues)->getUintProperty(i);
            Atom html = toplevel->getPublicProperty(cue, "text");
            Atom timeIn = toplevel->getPublicProperty(cue, "timeIn");
            for (Atom at :
                { undefinedAtom, intAtom(core, 0), intAtom(core, 1500), timeIn, numberAtom(core, std::nan("")) })
                call(toplevel, html, "toString", { at });
        }
        frame.endTryFrame();
    } catch (Exception* thrown) {
        frame.beginCatchFrame();
        // The script error that escaped, for the report.
        String* message = atomToString(core, thrown->atom());
        if (message)
            std::fprintf(stderr, "caption_file_fuzzer: %s\n", utf8Text(message).c_str());
        __builtin_trap();
    } catch (const fuzz::StackOverflow&) {
    }
    return 0;
}
