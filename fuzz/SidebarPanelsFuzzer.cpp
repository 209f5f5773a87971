// libFuzzer target: the sidebar and its parts from a course's frame XML. The input is the file's
// text; when it parses to one XML element the frame takes it as its data (ParseXMLData, which also
// makes the two link bars). Then the sidebar is made and laid out from the input's options and
// control layout (the panels it offers, their tabs and strip); the glossary builds its terms, has
// each tapped and takes the input's terms again through UpdateGlossary; the transcript joins the
// stage and is laid out; the presenter block reads the presenters section and shows every
// presenter id of the input, "default" and "none", with its link tapped; the logo reads its
// options; the link bars build their links, are shortened together, re-placed and tapped. Every
// input must end with no crash, no stack exhaustion, no hang and no script error.
#include "fuzz/CourseFuzzSupport.h"
#include "fuzz/FuzzSupport.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/courseplayer/frame/Ids/iosEventList.h"
#include "generated/courseplayer/frame/Ids/iosFrame.h"
#include "generated/courseplayer/frame/Ids/iosGlossary.h"
#include "generated/courseplayer/frame/Ids/iosLinks.h"
#include "generated/courseplayer/frame/Ids/iosLogo.h"
#include "generated/courseplayer/frame/Ids/iosPresenterPanel.h"
#include "generated/courseplayer/frame/Ids/iosSidebar.h"
#include "generated/courseplayer/frame/Ids/iosTranscript.h"
#include "generated/courseplayer/library/Ids/qxLoadManager.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/display/DrawingCommandList.h"
#include "runtime/player/PlayerMvmCore.h"
#include "runtime/player/PlayerToplevel.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/Exception.h"
#include "runtime/vm/core/ExceptionFrame.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"

#include <cstddef>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace {

using tapestry::fuzz::call;
using tapestry::fuzz::get;
using tapestry::fuzz::set;
using tapestry::fuzz::text;
using namespace mvmplus;

tapestry::fuzz::StartedFramePlayer* started = nullptr;

constexpr uint32_t kMaxTaps = 40;

// The presenter ids of the input (at most 8).
std::vector<std::string> presenterIdsIn(const std::string& input)
{
    static const std::regex presenterIds("\\bid=['\"]([^'\"]{0,40})['\"]");
    return tapestry::fuzz::quotedValuesIn(input, presenterIds);
}

void sized(MvmCore* core, Toplevel* toplevel, Atom sprite, double w, double h)
{
    set(toplevel, sprite, "width", numberAtom(core, w));
    set(toplevel, sprite, "height", numberAtom(core, h));
}

void sidebarCase(MvmCore* core, Toplevel* toplevel, Atom frameObject)
{
    Atom sidebar = started->construct(courseplayer::ClassNumber::iosSidebar, { frameObject });
    set(toplevel, sidebar, "height", numberAtom(core, 723));
    call(toplevel, sidebar, "Redraw");
    call(toplevel, sidebar, "UpdatePresenter",
        { trueAtom, intAtom(core, 640), intAtom(core, 360), text(core, "default") });
    Atom tabs = get(toplevel, sidebar, "m_arrTabs");
    uint32_t n = static_cast<uint32_t>(atomToInt32(get(toplevel, tabs, "length")));
    for (uint32_t i = 0; i < n; ++i)
        call(toplevel, atomObject(tabs)->getUintProperty(i), "NotifyClicked");
    call(toplevel, sidebar, "UpdatePresenter", { falseAtom, intAtom(core, 0), intAtom(core, 0), text(core, "none") });
    call(toplevel, sidebar, "Destroy");
}

void glossaryCase(MvmCore* core, Toplevel* toplevel, Atom frameObject)
{
    Atom glossary = started->construct(courseplayer::ClassNumber::iosGlossary, { frameObject, text(core, "glossary") });
    sized(core, toplevel, glossary, 202, 400);
    call(toplevel, glossary, "Redraw");
    Atom list = get(toplevel, glossary, "m_spTermsList");
    int32_t n = atomToInt32(get(toplevel, list, "Count"));
    for (int32_t i = 0; i < n && static_cast<uint32_t>(i) < kMaxTaps; ++i) {
        Atom clicked
            = started->construct(courseplayer::ClassNumber::iosEventList, { text(core, "ios_list_item_clicked") });
        set(toplevel, clicked, "ListItem", call(toplevel, list, "GetItemAtIndex", { intAtom(core, i) }));
        call(toplevel, glossary, "HandleListClicked", { clicked });
    }
    Atom data = call(toplevel, frameObject, "GetGlossaryXML");
    if (!atomIsNullOrUndefined(data)) {
        Atom terms = call(toplevel, data, "child", { text(core, "terms") });
        if (atomToInt32(call(toplevel, terms, "length")) == 1)
            call(toplevel, glossary, "UpdateGlossary", { call(toplevel, terms, "toXMLString") });
    }
    call(toplevel, glossary, "Destroy");
}

void transcriptCase(MvmCore* core, Toplevel* toplevel, Atom frameObject)
{
    Atom transcript
        = started->construct(courseplayer::ClassNumber::iosTranscript, { frameObject, text(core, "transcript") });
    sized(core, toplevel, transcript, 202, 300);
    ClassClosure* eventClass = started->toplevel->apiClass(api::ClassNumber::Event);
    Atom argv[2] = { eventClass->toAtom(), text(core, "addedToStage") };
    call(toplevel, transcript, "dispatchEvent", { eventClass->construct(1, argv) });
    call(toplevel, transcript, "Redraw");
    call(toplevel, transcript, "Destroy");
}

void presenterCase(MvmCore* core, Toplevel* toplevel, Atom frameObject, const std::string& input)
{
    Atom panel = started->construct(courseplayer::ClassNumber::iosPresenterPanel, { frameObject });
    set(toplevel, panel, "width", numberAtom(core, 202));
    std::vector<std::string> ids = presenterIdsIn(input);
    ids.push_back("default");
    ids.push_back("none");
    for (const std::string& id : ids) {
        call(toplevel, panel, "UpdatePresenter", { text(core, id), falseAtom });
        if (!atomToBoolean(get(toplevel, panel, "Enabled")))
            continue;
        get(toplevel, panel, "height");
        call(toplevel, panel, "OnLinkClicked", { nullObjectAtom });
        call(toplevel, frameObject, "HideInfoPopup");
    }
    call(toplevel, panel, "Destroy");
}

void linksCase(MvmCore* core, Toplevel* toplevel, Atom frameObject)
{
    Atom logo = started->construct(courseplayer::ClassNumber::iosLogo, { frameObject });
    get(toplevel, logo, "Enabled");
    ClassClosure* arrayClass = toplevel->builtinClass(kClassArray);
    Atom arrayArgv[1] = { arrayClass->toAtom() };
    Atom all = arrayClass->construct(0, arrayArgv);
    std::vector<Atom> bars;
    for (const char* side : { "left", "right" }) {
        Atom bar = started->construct(courseplayer::ClassNumber::iosLinks, { frameObject, text(core, side) });
        call(toplevel, bar, "Redraw");
        int32_t n = atomToInt32(get(toplevel, bar, "LinkCount"));
        for (int32_t i = 0; i < n && static_cast<uint32_t>(i) < kMaxTaps; ++i)
            call(toplevel, all, "push", { call(toplevel, bar, "GetLinkByIndex", { intAtom(core, i) }) });
        bars.push_back(bar);
    }
    Atom linksClass = started->courseClass(courseplayer::ClassNumber::iosLinks)->toAtom();
    call(toplevel, linksClass, "UpdateLinkLength", { all, intAtom(core, 500) });
    for (Atom bar : bars) {
        call(toplevel, bar, "UpdateLinkPosition");
        int32_t n = atomToInt32(get(toplevel, bar, "LinkCount"));
        for (int32_t i = 0; i < n && static_cast<uint32_t>(i) < kMaxTaps; ++i) {
            ClassClosure* eventClass = started->toplevel->apiClass(api::ClassNumber::Event);
            Atom argv[2] = { eventClass->toAtom(), text(core, "click") };
            call(toplevel, call(toplevel, bar, "GetLinkByIndex", { intAtom(core, i) }), "dispatchEvent",
                { eventClass->construct(1, argv) });
        }
        call(toplevel, bar, "Destroy");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    started = new tapestry::fuzz::StartedFramePlayer();
    // The course's files come through its load manager; nothing serves them here, so pictures stay
    // on their way and never decode.
    Atom manager = started->construct(courseplayer::ClassNumber::qxLoadManager,
        { nullObjectAtom, text(started->core.get(), "F"), text(started->core.get(), "http://127.0.0.1:9/"), falseAtom,
            nullObjectAtom });
    started->toplevel->setPublicProperty(
        started->courseClass(courseplayer::ClassNumber::qxUtils)->toAtom(), "LoadManager", manager);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    started->withFrameOf(input, [&](MvmCore* core, Toplevel* toplevel, Atom frameObject) {
        sidebarCase(core, toplevel, frameObject);
        glossaryCase(core, toplevel, frameObject);
        transcriptCase(core, toplevel, frameObject);
        presenterCase(core, toplevel, frameObject, input);
        linksCase(core, toplevel, frameObject);
    });
    return 0;
}
