// libFuzzer target: a course's frame XML as the player frame reads it. The input is the file's text:
// when it parses to one XML element, the frame takes it as its loaded data (ParseXMLData: the text
// direction, default layout, the managers' sections, its own options and the layout it selects),
// then its section accessors, AdjustPath and the three managers are asked their questions: controls
// by dotted id (present, greyed out, in a named layout), states, visibility and enabling set,
// layouts and string tables selected (also by names taken from the input), hidden-frame mode,
// options by group and dotted name in every typed form, option lists and their items, strings by id.
// Text that is not XML must end as the frame's load error does (no ready frame), and every input
// must end with no crash, no hang and no script error out of the frame. Each frame is destroyed at
// the end of its input, as the course player destroys its frame, so that no input's frame stays. A player core with the
// builtin and platform libraries is made and the course player library loaded once per process.
#include "fuzz/CourseFuzzSupport.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ImageFuzzSupport.h"
#include "generated/courseplayer/frame/Ids/iosFrame.h"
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
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <regex>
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
bool isElement(MvmCore* core, Atom kind)
{
    String* value = atomToString(core, kind);
    return value && value->equalsLatin1("element", 7);
}

// Attribute values of the input that may name layouts, tables, controls and options (at most 8).
std::vector<std::string> namesIn(const std::string& input)
{
    std::vector<std::string> names;
    static const std::regex quoted("(?:name|id|controllayout|string_table)=['\"]([^'\"]{0,40})['\"]");
    for (auto it = std::sregex_iterator(input.begin(), input.end(), quoted);
         it != std::sregex_iterator() && names.size() < 8; ++it)
        names.push_back((*it)[1].str());
    return names;
}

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
    // The frame runs as the application's code, which its background's picture loads ask for.
    MethodFrame running(core, started->core->newCodeContext(started->toplevel->apiDomainEnv(), 11));
    ExceptionFrame frame(core);
    try {
        ClassClosure* frameClass = started->courseClass(courseplayer::ClassNumber::iosFrame);
        Atom argv[2] = { frameClass->toAtom(), nullObjectAtom };
        Atom frameObject = frameClass->construct(0, argv);
        // The frame's own parse, as its load handler runs it on the loaded text.
        ClassClosure* xmlClass = toplevel->builtinClass(kClassXML);
        Atom parsed = nullObjectAtom;
        {
            ExceptionFrame parse(core);
            try {
                argv[0] = xmlClass->toAtom();
                argv[1] = text(core, input);
                parsed = xmlClass->construct(1, argv);
                parse.endTryFrame();
            } catch (Exception*) {
                parse.beginCatchFrame();
            }
        }
        // The frame takes only text that is one XML element; anything else is its load error, after
        // which its owner destroys it as any other. Every frame made is destroyed: its background's
        // picture loads, which nothing here runs to their end, keep it until they are closed.
        if (atomIsNullOrUndefined(parsed) || !isElement(core, call(toplevel, parsed, "nodeKind"))) {
            call(toplevel, frameObject, "Destroy");
            frame.endTryFrame();
            return 0;
        }
        toplevel->setPublicProperty(frameObject, "m_xmlData", parsed);
        call(toplevel, frameObject, "ParseXMLData");
        for (const char* accessor : { "GetNavigationXML", "GetSlideTextXML", "GetSlideTranscriptXML", "GetResourceXML",
                 "GetGlossaryXML", "GetPresenterXML" })
            call(toplevel, frameObject, accessor);
        call(toplevel, frameObject, "AdjustPath", { text(core, input.substr(0, 64)) });

        std::vector<std::string> names = namesIn(input);
        std::vector<std::string> ids = { "next", "outline.search", "closed_captions", "a.b.c", "" };
        ids.insert(ids.end(), names.begin(), names.end());
        Atom controls = toplevel->getPublicProperty(frameObject, "ControlManager");
        Atom options = toplevel->getPublicProperty(frameObject, "OptionManager");
        Atom strings = toplevel->getPublicProperty(frameObject, "StringManager");
        int round = 0;
        for (const std::string& id : ids) {
            Atom idText = text(core, id);
            call(toplevel, controls, "IsControlEnabled", { idText, booleanAtom(round & 1), booleanAtom(round & 2) });
            call(toplevel, controls, "IsDisabledState", { idText });
            call(toplevel, controls, "GetLayoutControlEnabled", { idText, idText, trueAtom });
            call(toplevel, controls, round & 1 ? "SetControlVisible" : "EnableFrameControl",
                { idText, booleanAtom(round & 2) });
            call(toplevel, controls, "SetControlState", { idText, intAtom(core, round % 4) });
            call(toplevel, controls, "IsControlEnabled", { idText });
            call(toplevel, controls, "SetControlLayout", { idText });
            call(toplevel, strings, "SetStringTable", { idText });
            call(toplevel, strings, "GetString", { idText });
            call(toplevel, frameObject, "SetLayout", { idText });
            const char* groups[] = { "sidebaroptions", "controls", "bottombaroptions", "menuoptions" };
            {
                const char* group = groups[round % 4];
                Atom groupText = text(core, group);
                call(toplevel, options, "GetOption", { groupText, idText });
                call(toplevel, options, "GetOptionAsBool", { groupText, idText, trueAtom });
                call(toplevel, options, "GetOptionAsString", { groupText, idText, idText });
                call(toplevel, options, "GetOptionAsArray", { groupText, idText });
                call(toplevel, options, "GetOptionProperty", { groupText, idText, idText });
                Atom list
                    = call(toplevel, options, "GetOptionList", { groupText, idText, text(core, round & 1 ? id : "") });
                if (!atomIsNullOrUndefined(list)) {
                    int32_t count = atomToInt32(toplevel->getPublicProperty(list, "Count"));
                    for (int32_t i = 0; i <= count && i < 8; ++i) {
                        Atom item = call(toplevel, list, "GetListItemAt", { intAtom(core, i) });
                        for (const char* field : { "Name", "Value", "Group" })
                            toplevel->getPublicProperty(item, field);
                        call(toplevel, item, "GetPropertyValue", { idText });
                    }
                    call(toplevel, list, "GetListItemByName", { idText });
                }
            }
            ++round;
        }
        call(toplevel, frameObject, "DisablePlayerFrame", { trueAtom });
        call(toplevel, controls, "IsControlEnabled", { text(core, "next"), trueAtom });
        call(toplevel, frameObject, "CalcLinksEnabled");
        call(toplevel, controls, "Clone");
        call(toplevel, frameObject, "Destroy");
        frame.endTryFrame();
    } catch (Exception* thrown) {
        frame.beginCatchFrame();
        // The script error that escaped, for the report.
        String* message = atomToString(core, thrown->atom());
        if (message)
            std::fprintf(stderr, "frame_xml_fuzzer: %s\n", utf8Text(message).c_str());
        __builtin_trap();
    } catch (const fuzz::StackOverflow&) {
    }
    return 0;
}
