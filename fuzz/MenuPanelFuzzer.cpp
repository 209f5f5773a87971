// libFuzzer target: the sidebar's menu and glossary rows from a course's frame XML. The input is the
// file's text; when it parses to one XML element the frame takes it as its data (ParseXMLData, so
// the menu options come from it too) and the outline panel builds its tree from the navigation
// section's first "outline" (deep nesting, missing attributes, unknown elements and all), is laid
// out, follows slide changes and action links named by ids taken from the input, and has its nodes
// tapped and toggled. The glossary section's terms then become rows of a frame list, which are laid
// out, walked with the arrow keys and selected with Enter, and removed again. Every input must end
// with no crash, no stack exhaustion, no hang and no script error out of the panel or the list.
#include "fuzz/CourseFuzzSupport.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/ImageFuzzSupport.h"
#include "generated/api/ApiLibrary/Ids/KeyboardEvent.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/iosEventNavTree.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/iosFrame.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/iosGlossaryListItem.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/iosList.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/iosOutline.h"
#include "generated/courseplayer/CoursePlayerLibrary/Ids/wgPlayerEvent.h"
#include "runtime/api/bindings/ApiLibraryBinding.h"
#include "runtime/display/DrawingCommandList.h"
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
        : StartedCoursePlayer("app:/main.mov", [] { tapestry::DrawingCommandList::installHooks(); })
    {
    }
};

Started* started = nullptr;

// The most nodes tapped and rows made for one input.
constexpr uint32_t kMaxTaps = 24;
constexpr uint32_t kMaxRows = 200;

Atom get(Toplevel* toplevel, Atom object, const char* name) { return toplevel->getPublicProperty(object, name); }
void set(Toplevel* toplevel, Atom object, const char* name, Atom value)
{
    toplevel->setPublicProperty(object, name, value);
}

// Ids of the input that may name slides and action links (at most 8).
std::vector<std::string> idsIn(const std::string& input)
{
    std::vector<std::string> ids;
    static const std::regex quoted("(?:slideid|drawid)=['\"]([^'\"]{0,40})['\"]");
    for (auto it = std::sregex_iterator(input.begin(), input.end(), quoted);
         it != std::sregex_iterator() && ids.size() < 8; ++it)
        ids.push_back((*it)[1].str());
    return ids;
}

// Every node of the tree, depth first, at most `limit`.
void collectNodes(Toplevel* toplevel, Atom node, std::vector<Atom>& out, uint32_t limit)
{
    int32_t n = atomToInt32(call(toplevel, node, "GetChildCount"));
    for (int32_t i = 0; i < n && out.size() < limit; ++i) {
        Atom child = call(toplevel, node, "GetChildNodeByIndex", { intAtom(toplevel->core(), i) });
        if (atomIsNullOrUndefined(child))
            continue;
        out.push_back(child);
        collectNodes(toplevel, child, out, limit);
    }
}

void menuCase(MvmCore* core, Toplevel* toplevel, Atom frameObject, const std::string& input)
{
    Atom panel = started->construct(courseplayer::ClassNumber::iosOutline, { frameObject, text(core, "outline") });
    set(toplevel, panel, "width", numberAtom(core, 202));
    set(toplevel, panel, "height", numberAtom(core, 300));
    call(toplevel, panel, "Redraw");
    Atom tree = get(toplevel, panel, "m_spTree");
    std::vector<Atom> nodes;
    collectNodes(toplevel, tree, nodes, kMaxTaps);
    for (const std::string& id : idsIn(input)) {
        Atom link
            = started->construct(courseplayer::ClassNumber::wgPlayerEvent, { text(core, "qx_actionlink_selected") });
        set(toplevel, link, "Data", text(core, id));
        call(toplevel, frameObject, "dispatchEvent", { link });
        call(toplevel, tree, "SetSelectedSlide", { text(core, id) });
    }
    uint32_t round = 0;
    for (Atom node : nodes) {
        Atom tapped
            = started->construct(courseplayer::ClassNumber::iosEventNavTree, { text(core, "node_clicked"), trueAtom });
        set(toplevel, tapped, "TreeNode", node);
        set(toplevel, tapped, "NotifyFrame", booleanAtom(round % 3 != 0));
        call(toplevel, tree, "dispatchEvent", { tapped });
        call(toplevel, node, "ToggleExpanded", { nullObjectAtom });
        ++round;
    }
    call(toplevel, tree, "AdjustStates");
    call(toplevel, panel, "Redraw");
    call(toplevel, panel, "Destroy");
}

void glossaryCase(MvmCore* core, Toplevel* toplevel, Atom frameObject)
{
    Atom glossary = call(toplevel, frameObject, "GetGlossaryXML");
    if (atomIsNullOrUndefined(glossary))
        return;
    Atom terms
        = call(toplevel, call(toplevel, glossary, "child", { text(core, "terms") }), "child", { text(core, "term") });
    uint32_t n = static_cast<uint32_t>(atomToInt32(call(toplevel, terms, "length")));
    Atom list = started->construct(courseplayer::ClassNumber::iosList, { frameObject });
    for (uint32_t i = 0; i < n && i < kMaxRows; ++i) {
        Atom term = atomObject(terms)->getUintProperty(i);
        if (!started->isXmlElement(term))
            continue;
        Atom row = started->construct(courseplayer::ClassNumber::iosGlossaryListItem, { frameObject, term });
        call(toplevel, list, "AddListItem", { row });
        set(toplevel, row, "width", numberAtom(core, 202));
        call(toplevel, row, "Redraw");
        get(toplevel, row, "Data");
    }
    ClassClosure* keyClass = started->toplevel->apiClass(api::ClassNumber::KeyboardEvent);
    for (int code : { 40, 40, 13, 38, 32, 37, 40, 40, 40, 13 }) {
        Atom argv[6] = { keyClass->toAtom(), text(core, "keyDown"), trueAtom, falseAtom, numberAtom(core, 0),
            numberAtom(core, code) };
        call(toplevel, list, "dispatchEvent", { keyClass->construct(5, argv) });
    }
    call(toplevel, list, "RemoveAll");
    call(toplevel, list, "Destroy");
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
    Atom xml = started->parsedXml(input);
    if (!started->isXmlElement(xml))
        return 0;
    // The frame runs as the application's code, which its background's picture loads ask for.
    MethodFrame running(core, started->core->newCodeContext(started->toplevel->apiDomainEnv(), 11));
    tapestry::fuzz::expectNoScriptError(core, [&] {
        Atom frameObject = started->construct(courseplayer::ClassNumber::iosFrame);
        set(toplevel, frameObject, "m_xmlData", xml);
        call(toplevel, frameObject, "ParseXMLData");
        menuCase(core, toplevel, frameObject, input);
        glossaryCase(core, toplevel, frameObject);
        call(toplevel, frameObject, "Destroy");
    });
    return 0;
}
