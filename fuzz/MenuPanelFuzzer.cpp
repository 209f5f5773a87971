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
#include "generated/courseplayer/engine/Ids/wgPlayerEvent.h"
#include "generated/courseplayer/frame/Ids/iosEventNavTree.h"
#include "generated/courseplayer/frame/Ids/iosFrame.h"
#include "generated/courseplayer/frame/Ids/iosGlossaryListItem.h"
#include "generated/courseplayer/frame/Ids/iosList.h"
#include "generated/courseplayer/frame/Ids/iosOutline.h"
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
using tapestry::fuzz::get;
using tapestry::fuzz::set;
using tapestry::fuzz::text;

// Display objects made by script belong to the running content: the application's.
tapestry::fuzz::StartedFramePlayer* started = nullptr;

// The most nodes tapped and rows made for one input.
constexpr uint32_t kMaxTaps = 24;
constexpr uint32_t kMaxRows = 200;

// Ids of the input that may name slides and action links (at most 8).
std::vector<std::string> idsIn(const std::string& input)
{
    static const std::regex linkIds("(?:slideid|drawid)=['\"]([^'\"]{0,40})['\"]");
    return tapestry::fuzz::quotedValuesIn(input, linkIds);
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
    started = new tapestry::fuzz::StartedFramePlayer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    started->withFrameOf(input, [&](MvmCore* core, Toplevel* toplevel, Atom frameObject) {
        menuCase(core, toplevel, frameObject, input);
        glossaryCase(core, toplevel, frameObject);
    });
    return 0;
}
