// iosFrame: the engine's view of the player frame. It owns the three managers, loads the frame XML
// through the course's file loader, hands its sections to the managers (a missing section leaves its
// manager without data, a repeated one hands over the first), reads the options it needs itself and
// answers the engine through wgIFrame and wgIWindow; it asks the engine by dispatching wgEventFrame
// requests on itself, which the engine answers during the dispatch. A frame XML that cannot be read
// or is not XML ends in "wg_frm_load_error". It lays out its background, bars, sidebar and controls
// around the slide area and hands the engine its windows, timers and presenter container.

#include "courseplayer/frame/ControlSupport.h"
#include "courseplayer/frame/FrameSupport.h"
#include "courseplayer/frame/FrameXml.h"
#include "generated/courseplayer/engine/Ids/wgEventFrame.h"
#include "generated/courseplayer/engine/Ids/wgIPlayer.h"
#include "generated/courseplayer/engine/Ids/wgISlide.h"
#include "generated/courseplayer/engine/Ids/wgISlideDraw.h"
#include "generated/courseplayer/frame/Ids/iosArt.h"
#include "generated/courseplayer/frame/Ids/iosBackground.h"
#include "generated/courseplayer/frame/Ids/iosButton.h"
#include "generated/courseplayer/frame/Ids/iosControlManager.h"
#include "generated/courseplayer/frame/Ids/iosEvent.h"
#include "generated/courseplayer/frame/Ids/iosEventButton.h"
#include "generated/courseplayer/frame/Ids/iosEventLayout.h"
#include "generated/courseplayer/frame/Ids/iosEventList.h"
#include "generated/courseplayer/frame/Ids/iosEventNavTree.h"
#include "generated/courseplayer/frame/Ids/iosFill.h"
#include "generated/courseplayer/frame/Ids/iosFrame.h"
#include "generated/courseplayer/frame/Ids/iosFrameButton.h"
#include "generated/courseplayer/frame/Ids/iosGlossary.h"
#include "generated/courseplayer/frame/Ids/iosGlossaryListItem.h"
#include "generated/courseplayer/frame/Ids/iosIListItem.h"
#include "generated/courseplayer/frame/Ids/iosIcon.h"
#include "generated/courseplayer/frame/Ids/iosImage.h"
#include "generated/courseplayer/frame/Ids/iosInfoPopup.h"
#include "generated/courseplayer/frame/Ids/iosLightboxButton.h"
#include "generated/courseplayer/frame/Ids/iosLinks.h"
#include "generated/courseplayer/frame/Ids/iosList.h"
#include "generated/courseplayer/frame/Ids/iosLogo.h"
#include "generated/courseplayer/frame/Ids/iosNavTreeNode.h"
#include "generated/courseplayer/frame/Ids/iosOptionList.h"
#include "generated/courseplayer/frame/Ids/iosOptionListItem.h"
#include "generated/courseplayer/frame/Ids/iosOptionManager.h"
#include "generated/courseplayer/frame/Ids/iosOutline.h"
#include "generated/courseplayer/frame/Ids/iosPausePlay.h"
#include "generated/courseplayer/frame/Ids/iosPresenterData.h"
#include "generated/courseplayer/frame/Ids/iosPresenterPanel.h"
#include "generated/courseplayer/frame/Ids/iosResources.h"
#include "generated/courseplayer/frame/Ids/iosSeekbar.h"
#include "generated/courseplayer/frame/Ids/iosSidebar.h"
#include "generated/courseplayer/frame/Ids/iosSprite.h"
#include "generated/courseplayer/frame/Ids/iosStoryPopup.h"
#include "generated/courseplayer/frame/Ids/iosStoryWindow.h"
#include "generated/courseplayer/frame/Ids/iosStringManager.h"
#include "generated/courseplayer/frame/Ids/iosTab.h"
#include "generated/courseplayer/frame/Ids/iosText.h"
#include "generated/courseplayer/frame/Ids/iosTimer.h"
#include "generated/courseplayer/frame/Ids/iosTouchScroll.h"
#include "generated/courseplayer/frame/Ids/iosTranscript.h"
#include "generated/courseplayer/frame/Ids/iosUtils.h"
#include "generated/courseplayer/frame/Ids/wgCaptionIcon.h"
#include "generated/courseplayer/frame/Scripts.h"
#include "generated/courseplayer/frame/Slots/iosFrame.h"
#include "generated/courseplayer/frame/Slots/iosSprite.h"
#include "generated/courseplayer/frame/iosFrame.h"
#include "generated/courseplayer/frame/iosSprite.h"
#include "generated/courseplayer/frame/iosTimer.h"
#include "generated/courseplayer/frame/iosUtils.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "runtime/api/natives/DisplayObject.h"
#include "runtime/api/natives/DisplayObjectContainer.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/api/natives/RectangleClass.h"
#include "runtime/api/natives/SpriteObject.h"
#include "runtime/api/natives/TextFieldObject.h"
#include "runtime/vm/builtins/XMLObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <cmath>

namespace mvmplus::courseplayer::compiled {

namespace {

using tapestry::triggers::A;

namespace fx = tapestry::frame;
namespace tr = tapestry::triggers;
using tapestry::engine::getPublic;
using tapestry::model::classSlots;
using tapestry::model::instanceSlots;
using tapestry::model::storeAtom;
using tapestry::model::storeObject;
using tapestry::model::storeString;

// The course's file loaders live with the course file road.
const char* kLoaderPackage = "com.brightlane.qx.v3_0.loaders.ios";
const char* kWg = "com.brightlane.wg.v3_0";

iosFrameInstanceSlots* frameSlots(BaseObject* self, MethodEnv* env)
{
    return instanceSlots<iosFrameInstanceSlots>(self, env);
}

iosSpriteInstanceSlots* base(BaseObject* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    return tapestry::model::baseSlots<iosSpriteInstanceSlots>(&frame, self, ClassNumber::iosSprite);
}

Atom frameHandler(MethodEnv* env, BaseObject* self, const char* name)
{
    return fx::ownHandler(env, self, base(self, env)->m_oOwnHandlers, ClassNumber::iosFrame, name);
}

Atom text(MethodEnv* env, const char* ascii) { return tr::textAtom(env, ascii); }

bool given(Atom value) { return !atomIsNullOrUndefined(value); }

void registryCall(MethodEnv* env, BaseObject* self, bool add, Atom target, const char* type, const char* name)
{
    if (!atomIsObject(target) || !given(target))
        return;
    tr::callMethod(env, self->toAtom(), add ? "AddListener" : "RemoveListener",
        { target, text(env, type), frameHandler(env, self, name) });
}

Atom controls(MethodEnv* env, BaseObject* self) { return A(base(self, env)->m_oControlManager); }
Atom options(MethodEnv* env, BaseObject* self) { return A(base(self, env)->m_oOptionManager); }
Atom strings(MethodEnv* env, BaseObject* self) { return A(base(self, env)->m_oStringManager); }

XmlNode* frameRoot(BaseObject* self, MethodEnv* env)
{
    XMLObject* data = frameSlots(self, env)->m_xmlData;
    return data ? data->node() : nullptr;
}

// A request to the engine: a new wgEventFrame (scrub time -1, bubbling, cancelable) dispatched on
// the frame; the answer is its ReturnData after the dispatch.
Atom request(MethodEnv* env, BaseObject* self, const char* type, String* id = nullptr, bool withId = false)
{
    Atom event = fx::makeOf(env, kWg, "wgEventFrame", { text(env, type) });
    if (withId)
        tr::setProperty(env, event, "Id", id ? stringAtom(id) : nullStringAtom);
    tr::callMethod(env, self->toAtom(), "dispatchEvent", { event });
    return tr::getProperty(env, event, "ReturnData");
}

BaseObject* answerAs(MethodEnv* env, Atom answer, uint32_t number)
{
    return atomIsObject(answer) && given(answer) && tr::isInstanceOf(env, answer, number) ? atomObject(answer)
                                                                                          : nullptr;
}

void tell(MethodEnv* env, BaseObject* self, const char* type) { request(env, self, type); }

// The first `inner` child of the first `outer` child that has one (E4X outer.inner[0]), or the first
// `outer` child when `inner` is empty.
XMLObject* section(BaseObject* self, MethodEnv* env, std::u16string_view outer, std::u16string_view inner = {})
{
    for (XmlNode* node : fx::elementChildren(frameRoot(self, env), outer)) {
        XmlNode* found = inner.empty() ? node : fx::firstChild(node, inner);
        if (found)
            return static_cast<XMLObject*>(atomObject(fx::wrap(env, found)));
    }
    return nullptr;
}

Atom sectionAtom(BaseObject* self, MethodEnv* env, std::u16string_view name)
{
    XMLObject* found = section(self, env, name);
    return found ? found->toAtom() : nullObjectAtom;
}

void loadFailed(MethodEnv* env, tapestry::SpriteObject* self)
{
    tr::trace(env, u"ERROR: Could not load the frame XML: " + tr::units(frameSlots(self, env)->m_strFilename));
    tell(env, self, "wg_frm_load_error");
}

Atom newSprite(MethodEnv* env) { return fx::makeOf(env, "lumen.display", "Sprite"); }

} // namespace

void script_iosUtils_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::iosUtils, ClassNumber::iosFill, ClassNumber::iosArt, ClassNumber::iosEvent,
            ClassNumber::iosEventButton, ClassNumber::iosEventLayout, ClassNumber::iosEventNavTree,
            ClassNumber::iosIListItem, ClassNumber::iosEventList, ClassNumber::iosImage, ClassNumber::iosBackground,
            ClassNumber::iosSprite, ClassNumber::iosText, ClassNumber::wgCaptionIcon, ClassNumber::iosControlManager,
            ClassNumber::iosOptionListItem, ClassNumber::iosOptionList, ClassNumber::iosOptionManager,
            ClassNumber::iosStringManager, ClassNumber::iosFrame, ClassNumber::iosIcon, ClassNumber::iosButton,
            ClassNumber::iosFrameButton, ClassNumber::iosLightboxButton, ClassNumber::iosPausePlay,
            ClassNumber::iosSeekbar, ClassNumber::iosTimer, ClassNumber::iosTouchScroll, ClassNumber::iosStoryWindow,
            ClassNumber::iosStoryPopup, ClassNumber::iosNavTreeNode, ClassNumber::iosTab, ClassNumber::iosOutline,
            ClassNumber::iosList, ClassNumber::iosGlossaryListItem, ClassNumber::iosGlossary,
            ClassNumber::iosTranscript, ClassNumber::iosResources, ClassNumber::iosLinks, ClassNumber::iosLogo,
            ClassNumber::iosPresenterData, ClassNumber::iosPresenterPanel, ClassNumber::iosInfoPopup,
            ClassNumber::iosSidebar });
}

void iosFrame_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* s = classSlots<iosFrameClassSlots>(self);
    const std::pair<String**, const char*> names[] = { { &s->CUSTOM_EVT_FIRST_SLIDE_TRIGGERED,
                                                           "first_slide_triggered" },
        { &s->CUSTOM_EVT_LAST_SLIDE_TRIGGERED, "last_slide_triggered" },
        { &s->CUSTOM_EVT_NEXT_PRESSED, "next_pressed" }, { &s->CUSTOM_EVT_PREV_PRESSED, "prev_pressed" },
        { &s->CUSTOM_EVT_EXIT_PRESSED, "exit_pressed" }, { &s->CUSTOM_EVT_FINISHED_PRESSED, "finish_pressed" },
        { &s->CUSTOM_EVT_SUBMITALL_PRESSED, "submitall_pressed" }, { &s->CUSTOM_EVT_SUBMIT_PRESSED, "submit_pressed" },
        { &s->CUSTOM_EVT_CAPTION_CHANGED, "caption_changed" }, { &s->CONTROL_OUTLINE, "outline" },
        { &s->CONTROL_RESOURCES, "resources" }, { &s->CONTROL_GLOSSARY, "glossary" },
        { &s->CONTROL_TRANSCRIPT, "transcript" }, { &s->CONTROL_QUESTIONLIST, "question_list" },
        { &s->ELAPSEDTIME_MODE_NORMAL, "normal" }, { &s->ELAPSEDTIME_MODE_PAUSED, "pause" },
        { &s->ELAPSEDTIME_MODE_IGNORE, "ignore" }, { &s->OUTPUT_TYPE_PRESENTER, "pr" },
        { &s->OUTPUT_TYPE_STUDIO, "st" }, { &s->OUTPUT_TYPE_QUIZMAKER, "qm" }, { &s->OUTPUT_TYPE_TAPESTRY, "tp" } };
    for (const auto& [slot, value] : names)
        storeString(self, slot, env->core()->internConstantString(value));
}

void iosFrame_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    MvmCore* core = env->core();
    iosFrameInstanceSlots* f = frameSlots(self, env);
    f->STAGE_WIDTH = 1024;
    f->STAGE_HEIGHT = 768;
    f->SEEKBAR_WIDTH = 374;
    f->MARGIN_LINK_LEFT = f->MARGIN_LINK_RIGHT = 27;
    f->MARGIN_LINK_TOP = 12;
    f->LINK_HEIGHT = 32;
    f->SLIDE_MARGIN_TOP = f->SLIDE_MARGIN_BOTTOM = f->SLIDE_MARGIN_LEFT = f->SLIDE_MARGIN_RIGHT = 27;
    f->TOPBAR_IMAGE_HEIGHT = 50;
    f->TOPBAR_HEIGHT = 45;
    f->BOTTOMBAR_HEIGHT = 48;
    f->BOTTOMBAR_POSITION = 720;
    f->BUTTON_MARGIN = 21;
    f->m_bReady = false;
    f->m_bBottomBarEnabled = true;
    f->m_bLinksEnabled = true;
    f->m_bTitleEnabled = true;
    f->m_bTimerEnabled = f->m_bPausePlayEnabled = f->m_bSeekEnabled = f->m_bNextEnabled = false;
    f->m_bPreviousEnabled = f->m_bSubmitEnabled = f->m_bSubmitAllEnabled = f->m_bFinishEnabled = false;
    f->m_bSidebarEnabled = f->m_bLogoEnabled = f->m_bSidebarControls = f->m_bCaptionsButtonEnabled = false;
    f->m_nMarginTop = f->m_nMarginBottom = f->m_nMarginLeft = f->m_nMarginRight = 0;
    f->m_bSlideFullScreen = false;
    f->m_nDefaultSlideWidth = f->m_nDefaultSlideHeight = f->m_nPanXOffSet = 0;
    f->m_bCaptionsEnabled = false;
    f->m_nFrameCount = f->m_nStartTime = 0;
    f->m_bLocalViewing = f->m_bTinCanEnabled = f->m_bInfoPanelSlidePlaying = f->m_bPresenterVideoEnabled = false;
    f->m_nSlideScale = f->m_nZoomScale = f->m_nLastScale = 1;
    String* empty = core->internConstantString("");
    for (String** slot : { &f->m_strFilename, &f->m_strRemotePath, &f->m_strDefaultLayout, &f->m_strProjectTitle,
             &f->m_strOutputType, &f->m_strProjectId, &f->m_strContentEndPoint, &f->m_strContentToken })
        storeString(self, slot, empty);
    storeString(self, &f->m_strSidebarPos, core->internConstantString("left"));
    storeString(self, &f->m_strTextDirection, core->internConstantString("ltr"));
    for (Atom* slot :
        { &f->m_iosLoader, &f->m_spNext, &f->m_spPrevious, &f->m_spSubmit, &f->m_spSubmitAll, &f->m_spFinish,
            &f->m_spCaptions, &f->m_spTitle, &f->m_spSidebar, &f->m_spSeekbar, &f->m_spPausePlay, &f->m_spTimer,
            &f->m_spExitCourse, &f->m_oBackground, &f->m_oInfoPopup, &f->m_spLeftLinks, &f->m_spRightLinks })
        storeAtom(self, slot, nullObjectAtom);

    // The managers come first, so that the sprite base finds them through the frame's getters.
    Atom frame = self->toAtom();
    Atom controlManager = tr::construct(env, ClassNumber::iosControlManager, { frame });
    Atom stringManager = tr::construct(env, ClassNumber::iosStringManager, { frame });
    Atom optionManager = tr::construct(env, ClassNumber::iosOptionManager, { frame });
    iosSpriteInstanceSlots* b = base(self, env);
    storeObject(self, &b->m_oControlManager, atomObject(controlManager));
    storeObject(self, &b->m_oStringManager, atomObject(stringManager));
    storeObject(self, &b->m_oOptionManager, atomObject(optionManager));
    iosSprite_constructor(self, self, true, true, env);

    Atom background = tr::construct(env, ClassNumber::iosBackground);
    storeAtom(self, &frameSlots(self, env)->m_oBackground, background);
    tr::callMethod(env, frame, "addChild", { background });
    Atom container = newSprite(env);
    storeObject(self, &frameSlots(self, env)->m_spSlideContainer, atomObject(container));
    tr::callMethod(env, frame, "addChild", { container });
    registryCall(env, self, true, frame, "addedToStage", "InitGestureSupport");
    registryCall(env, self, true, frame, "qx_slide_transition_in", "OnSlideChanged");
    registryCall(env, self, true, frame, "qx_set_captions_display", "OnSetCaptionsDisplay");
}

// ---- settings the engine hands over ----

bool iosFrame_LocalViewing_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return frameSlots(self, env)->m_bLocalViewing;
}
void iosFrame_LocalViewing_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    frameSlots(self, env)->m_bLocalViewing = value;
}
int32_t iosFrame_DefaultSldieWidth_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return frameSlots(self, env)->m_nDefaultSlideWidth;
}
int32_t iosFrame_DefaultSlideHeight_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return frameSlots(self, env)->m_nDefaultSlideHeight;
}
void iosFrame_SetDefaultSlideSize(tapestry::SpriteObject* self, int32_t width, int32_t height, MethodEnv* env)
{
    frameSlots(self, env)->m_nDefaultSlideWidth = width;
    frameSlots(self, env)->m_nDefaultSlideHeight = height;
}
void iosFrame_SetProjectId(tapestry::SpriteObject* self, String* id, MethodEnv* env)
{
    storeString(self, &frameSlots(self, env)->m_strProjectId, id);
}
void iosFrame_SetTinCanContent(
    tapestry::SpriteObject* self, bool enabled, String* endPoint, String* token, MethodEnv* env)
{
    frameSlots(self, env)->m_bTinCanEnabled = enabled;
    storeString(self, &frameSlots(self, env)->m_strContentEndPoint, endPoint);
    storeString(self, &frameSlots(self, env)->m_strContentToken, token);
}
void iosFrame_SetLumenVars(tapestry::SpriteObject*, Atom, MethodEnv*) { }
void iosFrame_SetWindowTimeline(tapestry::SpriteObject* self, BaseObject* timeline, MethodEnv* env)
{
    Atom value = timeline ? timeline->toAtom() : nullObjectAtom;
    tr::trace(env, u"SET WINDOW TIMELINE: " + tr::textOf(env, value));
    // The pause/play control follows every play, pause and seek of the window's timeline, with or
    // without a seek bar.
    Atom previous = A(frameSlots(self, env)->m_oTimeline);
    if (previous != value)
        registryCall(env, self, false, previous, "qx_update_timeline", "UpdatePlayIcon");
    storeObject(self, &frameSlots(self, env)->m_oTimeline, timeline);
    if (previous != value)
        registryCall(env, self, true, value, "qx_update_timeline", "UpdatePlayIcon");
}

// ---- the frame XML ----

void iosFrame_SetDataFilename(tapestry::SpriteObject* self, String* path, String* remotePath, MethodEnv* env)
{
    storeString(self, &frameSlots(self, env)->m_strFilename, path);
    storeString(self, &frameSlots(self, env)->m_strRemotePath, remotePath);
    iosFrameInstanceSlots* f = frameSlots(self, env);
    tr::trace(env,
        u"LoadFrameData: " + tr::units(f->m_strProjectId) + u" : " + tr::units(f->m_strRemotePath) + u" : "
            + tr::units(f->m_strFilename));
    Atom loader = fx::makeOf(
        env, kLoaderPackage, "qxIOSLoader", { nullObjectAtom, falseAtom, A(static_cast<bool>(f->m_bLocalViewing)) });
    storeAtom(self, &frameSlots(self, env)->m_iosLoader, loader);
    f = frameSlots(self, env);
    tr::callMethod(env, loader, "InitializePaths",
        { A(f->m_strProjectId), A(f->m_strRemotePath), A(static_cast<bool>(f->m_bTinCanEnabled)),
            A(f->m_strContentEndPoint), A(f->m_strContentToken) });
    tr::setProperty(env, loader, "FileName", A(frameSlots(self, env)->m_strFilename));
    tr::callMethod(
        env, loader, "addEventListener", { text(env, "ioError"), frameHandler(env, self, "HandleLoadComplete") });
    tr::callMethod(
        env, loader, "addEventListener", { text(env, "complete"), frameHandler(env, self, "HandleLoadComplete") });
    tr::callMethod(env, loader, "Load");
}

void iosFrame_HandleLoadComplete(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom loader = frameSlots(self, env)->m_iosLoader;
    if (given(loader)) {
        tr::callMethod(env, loader, "removeEventListener",
            { text(env, "ioError"), frameHandler(env, self, "HandleLoadComplete") });
        tr::callMethod(env, loader, "removeEventListener",
            { text(env, "complete"), frameHandler(env, self, "HandleLoadComplete") });
    }
    Atom type = event ? getPublic(env, event->toAtom(), "type") : nullObjectAtom;
    if (!given(loader) || (given(type) && tr::textOf(env, type) == u"ioError")) {
        loadFailed(env, self);
        return;
    }
    Atom bytes = tr::getProperty(env, loader, "ByteData");
    Atom parsed = nullObjectAtom;
    if (given(bytes)) {
        tr::setProperty(env, bytes, "position", intAtom(env->core(), 0));
        Atom textAtom = tr::callMethod(env, bytes, "readUTFBytes", { tr::getProperty(env, bytes, "length") });
        parsed = fx::parseXmlOrNull(env, atomToString(env->core(), textAtom));
    }
    // Text that is not one XML element fails as an unreadable file does.
    if (!fx::isElement(fx::nodeOf(parsed))) {
        loadFailed(env, self);
        return;
    }
    storeObject(self, &frameSlots(self, env)->m_xmlData, atomObject(parsed));
    if (!tr::flag(env, loader, "Saved") && !tr::flag(env, loader, "Saving")) {
        tr::callMethod(env, loader, "DestroyOnSaveComplete");
        tr::callMethod(env, loader, "SaveLocal");
        storeAtom(self, &frameSlots(self, env)->m_iosLoader, nullObjectAtom);
    }
    tr::callMethod(env, self->toAtom(), "ParseXMLData");
}

void iosFrame_ParseXMLData(tapestry::SpriteObject* self, MethodEnv* env)
{
    tr::trace(env, u"Frame XML Loaded");
    Atom player = request(env, self, "wg_frm_get_player");
    storeObject(self, &frameSlots(self, env)->m_oPlayer, answerAs(env, player, ClassNumber::wgIPlayer));
    XmlNode* top = frameRoot(self, env);
    std::u16string direction = fx::attributeText(top, u"textdirection");
    storeString(
        self, &frameSlots(self, env)->m_strTextDirection, tr::newText(env, direction.empty() ? u"ltr" : direction));
    storeString(
        self, &frameSlots(self, env)->m_strDefaultLayout, tr::newText(env, fx::attributeText(top, u"default_layout")));
    tr::callMethod(env, controls(env, self), "SetXMLData", { sectionAtom(self, env, u"control_layouts") });
    tr::callMethod(env, strings(env, self), "SetXMLData", { sectionAtom(self, env, u"string_tables") });
    tr::callMethod(env, options(env, self), "SetXMLData", { sectionAtom(self, env, u"control_options") });

    Atom optionManager = options(env, self);
    auto option = [&](const char* group, const char* name, Atom fallback, bool asBool) {
        return tr::callMethod(env, optionManager, asBool ? "GetOptionAsBool" : "GetOptionAsString",
            { text(env, group), text(env, name), fallback });
    };
    if (atomToBoolean(option("controls", "closed_captions", falseAtom, true)))
        tr::callMethod(env, controls(env, self), "SetDefaultControlState",
            { text(env, "closed_captions"), intAtom(env->core(), 3) });
    Atom position
        = option("sidebaroptions", "sidebar_enabled.sidebarpos", A(frameSlots(self, env)->m_strSidebarPos), false);
    storeString(self, &frameSlots(self, env)->m_strSidebarPos, atomToString(env->core(), position));
    frameSlots(self, env)->m_bTitleEnabled = atomToBoolean(option("sidebaroptions", "title_enabled", falseAtom, true));
    Atom title = option("sidebaroptions", "title_enabled.title_text", text(env, ""), false);
    storeString(self, &frameSlots(self, env)->m_strProjectTitle, atomToString(env->core(), title));
    frameSlots(self, env)->m_bTimerEnabled = atomToBoolean(option("sidebaroptions", "time_enabled", falseAtom, true));
    frameSlots(self, env)->m_bLinksEnabled = atomToBoolean(tr::callMethod(env, self->toAtom(), "CalcLinksEnabled"));
    frameSlots(self, env)->m_bBottomBarEnabled
        = atomToBoolean(option("bottombaroptions", "bottombar_enabled", trueAtom, true));

    // Without a `layouts` section the frame never becomes ready: nothing is selected and no
    // "wg_frm_ready" is sent.
    if (!fx::firstChild(frameRoot(self, env), u"layouts"))
        return;
    tr::callMethod(env, self->toAtom(), "SetLayout", { A(frameSlots(self, env)->m_strDefaultLayout) });

    // The two link bars of the top bar.
    Atom left = tr::construct(env, ClassNumber::iosLinks, { self->toAtom(), text(env, "left") });
    tr::callMethod(env, self->toAtom(), "addChild", { left });
    storeAtom(self, &frameSlots(self, env)->m_spLeftLinks, left);
    Atom right = tr::construct(env, ClassNumber::iosLinks, { self->toAtom(), text(env, "right") });
    tr::callMethod(env, self->toAtom(), "addChild", { right });
    storeAtom(self, &frameSlots(self, env)->m_spRightLinks, right);

    frameSlots(self, env)->m_bReady = true;
    if (base(self, env)->m_bOnStage)
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::iosSprite_Redraw);
    tell(env, self, "wg_frm_ready");
}

bool iosFrame_CalcLinksEnabled(tapestry::SpriteObject* self, MethodEnv* env)
{
    for (const char* group : { "linkleft", "linkright" }) {
        Atom list = tr::callMethod(env, options(env, self), "GetOptionList",
            { text(env, "sidebaroptions"), text(env, "tabs"), text(env, group) });
        if (!given(list))
            continue;
        int32_t count = atomToInt32(tr::getProperty(env, list, "Count"));
        for (int32_t i = 0; i < count; ++i) {
            Atom item = tr::callMethod(env, list, "GetListItemAt", { intAtom(env->core(), i) });
            if (tr::textField(env, item, "Value") == u"true" && tr::textField(env, item, "Name") == u"customlink")
                return true;
        }
    }
    return false;
}

// ---- controls ----

namespace {

// The width the sidebar will have, kept free while its class is not in the library.
constexpr int32_t kSidebarStandInWidth = 202;

// The control's presence in the current layout, hidden-frame mode respected.
bool inLayout(MethodEnv* env, BaseObject* self, const char* id)
{
    return atomToBoolean(tr::callMethod(env, controls(env, self), "IsControlEnabled", { text(env, id) }));
}

bool hasParent(MethodEnv* env, Atom control)
{
    return given(control) && given(tr::getProperty(env, control, "parent"));
}

void detach(MethodEnv* env, Atom control)
{
    if (hasParent(env, control))
        tr::callMethod(env, tr::getProperty(env, control, "parent"), "removeChild", { control });
}

void attach(MethodEnv* env, BaseObject* self, Atom control)
{
    tr::callMethod(env, self->toAtom(), "addChild", { control });
}

Atom newFrameButton(MethodEnv* env, BaseObject* self, bool ignoreLock, const char* handler)
{
    Atom button = tr::construct(env, ClassNumber::iosFrameButton, { self->toAtom(), A(ignoreLock) });
    registryCall(env, self, true, button, "ios_btn_clicked", handler);
    return button;
}

bool optionFlag(MethodEnv* env, BaseObject* self, const char* group, const char* name, bool fallback)
{
    return atomToBoolean(
        tr::callMethod(env, options(env, self), "GetOptionAsBool", { text(env, group), text(env, name), A(fallback) }));
}

// A bar button of the layout: its flag, its creation on first need, its caption and greyed state.
struct BarButton {
    Atom iosFrameInstanceSlots::*slot;
    uint32_t iosFrameInstanceSlots::*enabled;
    const char* id;
    const char* caption;
    bool ignoreLock;
    const char* handler;
    const char* icon;
    const char* iconAlign;
};

void updateBarButton(MethodEnv* env, BaseObject* self, const BarButton& b)
{
    bool shown = inLayout(env, self, b.id);
    frameSlots(self, env)->*b.enabled = shown;
    Atom button = frameSlots(self, env)->*b.slot;
    if (!shown) {
        detach(env, button);
        return;
    }
    if (!given(button)) {
        button = newFrameButton(env, self, b.ignoreLock, b.handler);
        tr::setProperty(env, button, "SizeToFit", trueAtom);
        if (b.icon) {
            tr::setProperty(env, button, "IconId", text(env, b.icon));
            tr::setProperty(env, button, "IconAlign", text(env, b.iconAlign));
        }
        storeAtom(self, &(frameSlots(self, env)->*b.slot), button);
    }
    Atom caption = tr::callMethod(env, strings(env, self), "GetString", { text(env, b.caption) });
    tr::setProperty(env, button, "Text", tr::textAtom(env, tr::textOf(env, caption)));
    bool greyed = atomToBoolean(tr::callMethod(env, controls(env, self), "IsDisabledState", { text(env, b.id) }));
    tr::setProperty(env, button, "Enabled", A(!greyed));
    attach(env, self, button);
}

void updateBottomBar(MethodEnv* env, BaseObject* self)
{
    iosFrameInstanceSlots* f = frameSlots(self, env);
    f->m_nMarginBottom = f->BOTTOMBAR_HEIGHT;
    double seekWidth = f->SEEKBAR_WIDTH;

    // The captions button, selected while captions are on.
    bool captionsShown = inLayout(env, self, "closed_captions");
    frameSlots(self, env)->m_bCaptionsButtonEnabled = captionsShown;
    Atom captions = frameSlots(self, env)->m_spCaptions;
    if (captionsShown) {
        if (!given(captions)) {
            captions = newFrameButton(env, self, true, "TriggerToggleCaption");
            tr::setProperty(env, captions, "IconId", text(env, "com.brightlane.ios.v2_0.icons.wgCaptionIcon"));
            tr::setProperty(env, captions, "IconAlign", text(env, "center"));
            tr::setProperty(env, captions, "MinWidth", tr::num(env, 40));
            tr::setProperty(env, captions, "width", tr::num(env, 40));
            tr::setProperty(env, captions, "height", tr::num(env, 36));
            tr::setProperty(env, captions, "Selectable", trueAtom);
            storeAtom(self, &frameSlots(self, env)->m_spCaptions, captions);
        }
        tr::setProperty(env, captions, "Selected", A(static_cast<bool>(frameSlots(self, env)->m_bCaptionsEnabled)));
        attach(env, self, captions);
    } else if (given(captions) && tr::flag(env, captions, "OnStage")) {
        tr::callMethod(env, self->toAtom(), "removeChild", { captions });
    }

    bool playShown = inLayout(env, self, "pauseplay");
    frameSlots(self, env)->m_bPausePlayEnabled = playShown;
    Atom play = frameSlots(self, env)->m_spPausePlay;
    if (playShown) {
        if (!given(play)) {
            play = tr::construct(env, ClassNumber::iosPausePlay, { self->toAtom() });
            registryCall(env, self, true, play, "ios_btn_clicked", "TriggerPlayPause");
            storeAtom(self, &frameSlots(self, env)->m_spPausePlay, play);
        }
        attach(env, self, play);
    } else {
        detach(env, play);
    }

    using F = iosFrameInstanceSlots;
    const BarButton buttons[] = {
        { &F::m_spNext, &F::m_bNextEnabled, "next", "next", false, "TriggerNextEvent", "icon_next", "right" },
        { &F::m_spPrevious, &F::m_bPreviousEnabled, "previous", "prev", false, "TriggerPreviousEvent", "icon_prev",
            "left" },
        { &F::m_spFinish, &F::m_bFinishEnabled, "finish", "finish", true, "TriggerFinishEvent", nullptr, nullptr },
        { &F::m_spSubmit, &F::m_bSubmitEnabled, "submit", "submit", true, "TriggerSubmitEvent", nullptr, nullptr },
        { &F::m_spSubmitAll, &F::m_bSubmitAllEnabled, "submitall", "submitall", true, "TriggerSubmitAllEvent", nullptr,
            nullptr },
    };
    for (const BarButton& b : buttons)
        updateBarButton(env, self, b);
    f = frameSlots(self, env);
    if (f->m_bSubmitAllEnabled)
        seekWidth = double(int32_t(374 - tr::toNumber(tr::getProperty(env, f->m_spSubmitAll, "width"))));

    bool seekShown = inLayout(env, self, "seekbar");
    frameSlots(self, env)->m_bSeekEnabled = seekShown;
    Atom seekbar = frameSlots(self, env)->m_spSeekbar;
    if (seekShown) {
        if (!given(seekbar)) {
            f = frameSlots(self, env);
            seekbar
                = tr::construct(env, ClassNumber::iosSeekbar, { self->toAtom(), A(f->m_oTimeline), f->m_spPausePlay });
            storeAtom(self, &frameSlots(self, env)->m_spSeekbar, seekbar);
        }
        tr::setProperty(env, seekbar, "width", tr::num(env, seekWidth));
        attach(env, self, seekbar);
    } else {
        detach(env, seekbar);
    }
}

// The first sidebar tab in the layout whose "tabs" item is switched on.
bool sidebarTabsShown(MethodEnv* env, BaseObject* self)
{
    Atom list = tr::callMethod(
        env, options(env, self), "GetOptionList", { text(env, "sidebaroptions"), text(env, "tabs"), text(env, "") });
    for (const char* tab : { "outline", "glossary", "transcript" }) {
        if (!inLayout(env, self, tab) || !given(list))
            continue;
        Atom item = tr::callMethod(env, list, "GetListItemByName", { text(env, tab) });
        if (given(item) && tr::textField(env, item, "Value") == u"true")
            return true;
    }
    return false;
}

} // namespace

// Flags and margins are worked out anew from the options and the control layout at every update;
// each control is made on first need and kept, absence only takes it off the display list. Adding
// the controls again in this order renews their z-order.
void iosFrame_UpdateControls(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosFrameInstanceSlots* f = frameSlots(self, env);
    f->m_nMarginTop = f->m_nMarginBottom = f->m_nMarginLeft = f->m_nMarginRight = 0;
    Atom optionManager = options(env, self);
    Atom position = tr::callMethod(env, optionManager, "GetOptionAsString",
        { text(env, "sidebaroptions"), text(env, "sidebar_enabled.sidebarpos"), A(f->m_strSidebarPos) });
    storeString(self, &frameSlots(self, env)->m_strSidebarPos, atomToString(env->core(), position));
    frameSlots(self, env)->m_bTitleEnabled = optionFlag(env, self, "sidebaroptions", "title_enabled", false);
    Atom title = tr::callMethod(env, optionManager, "GetOptionAsString",
        { text(env, "sidebaroptions"), text(env, "title_enabled.title_text"), text(env, "") });
    storeString(self, &frameSlots(self, env)->m_strProjectTitle, atomToString(env->core(), title));
    frameSlots(self, env)->m_bTimerEnabled = optionFlag(env, self, "sidebaroptions", "time_enabled", true);
    frameSlots(self, env)->m_bLinksEnabled = iosFrame_CalcLinksEnabled(self, env);
    frameSlots(self, env)->m_bBottomBarEnabled = optionFlag(env, self, "bottombaroptions", "bottombar_enabled", true);

    f = frameSlots(self, env);
    bool full = f->m_bSlideFullScreen;
    if (full) {
        f->m_bBottomBarEnabled = f->m_bLinksEnabled = f->m_bTimerEnabled = false;
        detach(env, f->m_spTitle);
    } else {
        f->m_nMarginTop = f->TOPBAR_HEIGHT;
        Atom titleText = f->m_spTitle;
        if (f->m_bTitleEnabled) {
            if (!given(titleText)) {
                titleText = tr::construct(env, ClassNumber::iosText, {});
                tr::setProperty(env, titleText, "Autosize", trueAtom);
                tr::setProperty(env, titleText, "Bold", trueAtom);
                tr::setProperty(env, titleText, "Size", tr::num(env, 18));
                tr::setProperty(env, titleText, "TextFill", fx::solidFill(env, 0xCCCBC7));
                tr::setProperty(env, titleText, "ShadowFill", fx::solidFill(env, 0x000000));
                tr::setProperty(env, titleText, "Text", A(frameSlots(self, env)->m_strProjectTitle));
                storeAtom(self, &frameSlots(self, env)->m_spTitle, titleText);
            }
            attach(env, self, titleText);
        } else if (hasParent(env, titleText)) {
            tr::callMethod(env, self->toAtom(), "removeChild", { titleText });
        }
    }

    if (frameSlots(self, env)->m_bBottomBarEnabled) {
        updateBottomBar(env, self);
    } else {
        f = frameSlots(self, env);
        // The captions button stays where it is.
        for (Atom control : { f->m_spNext, f->m_spPrevious, f->m_spFinish, f->m_spSubmit, f->m_spSubmitAll,
                 f->m_spPausePlay, f->m_spSeekbar })
            detach(env, control);
    }

    frameSlots(self, env)->m_bSidebarControls = sidebarTabsShown(env, self);
    frameSlots(self, env)->m_bLogoEnabled
        = optionFlag(env, self, "sidebaroptions", "logo_enabled", false) && inLayout(env, self, "logo");
    bool sidebarOption = optionFlag(env, self, "sidebaroptions", "sidebar_enabled", false);
    f = frameSlots(self, env);
    f->m_bSidebarEnabled = (sidebarOption || f->m_bSidebarControls)
        && (f->m_bLogoEnabled || f->m_bSidebarControls || f->m_bPresenterVideoEnabled);

    // The background composes its bars anew.
    Atom background = f->m_oBackground;
    if (given(background))
        tr::callMethod(env, background, "UpdateControls",
            { A(static_cast<bool>(f->m_bSidebarEnabled)), A(static_cast<bool>(f->m_bBottomBarEnabled)), A(!full) });

    // The sidebar is made once its class is in the library; until then its place is kept free.
    f = frameSlots(self, env);
    Atom sidebar = f->m_spSidebar;
    if (!given(sidebar)) {
        Atom sidebarClass = tr::definitionIfAny(env, "com.brightlane.ios.v2_0.frame", "iosSidebar");
        if (given(sidebarClass)) {
            sidebar = tr::constructClass(env, static_cast<ClassClosure*>(atomObject(sidebarClass)), { self->toAtom() });
            storeAtom(self, &frameSlots(self, env)->m_spSidebar, sidebar);
        }
    }
    if (frameSlots(self, env)->m_bSidebarEnabled) {
        if (given(sidebar)) {
            tr::callMethod(env, self->toAtom(), "addChildAt", { sidebar, intAtom(env->core(), 2) });
            frameSlots(self, env)->m_nMarginLeft = doubleToInt32(tr::toNumber(tr::getProperty(env, sidebar, "width")));
        } else {
            frameSlots(self, env)->m_nMarginLeft = kSidebarStandInWidth;
        }
    } else {
        detach(env, sidebar);
    }

    Atom exit = frameSlots(self, env)->m_spExitCourse;
    if (!given(exit)) {
        exit = newFrameButton(env, self, true, "TriggerExitEvent");
        tr::setProperty(env, exit, "SizeToFit", trueAtom);
        tr::setProperty(env, exit, "IconId", text(env, "icon_prev"));
        tr::setProperty(env, exit, "IconAlign", text(env, "left"));
        tr::setProperty(env, exit, "Text", text(env, "Library"));
        storeAtom(self, &frameSlots(self, env)->m_spExitCourse, exit);
    }
    if (full)
        detach(env, exit);
    else
        attach(env, self, exit);

    Atom timer = frameSlots(self, env)->m_spTimer;
    if (hasParent(env, timer))
        attach(env, self, timer);
}

// ---- layout ----

namespace {

constexpr int32_t kTopBarHeight = 45;
constexpr int32_t kBottomBarTop = 720;
constexpr int32_t kBottomBarHeight = 48;
constexpr int32_t kButtonMargin = 21;
constexpr int32_t kSlideMargin = 27;
constexpr int32_t kLinkHeight = 32;
constexpr int32_t kLinkMargin = 27;
constexpr int32_t kLinkTop = 12;
constexpr int32_t kSidebarWidth = 202;
// Beyond this travel a swipe navigates.
constexpr int32_t kSwipeTravel = 100;

double numberOf(MethodEnv* env, Atom object, const char* name)
{
    return tr::toNumber(tr::getProperty(env, object, name));
}
void place(MethodEnv* env, Atom object, const char* name, double value)
{
    tr::setProperty(env, object, name, tr::num(env, value));
}

// The y of a bottom-bar control: centred in the bar (halves upwards), one point lower.
double barY(MethodEnv* env, Atom control)
{
    return std::floor(kBottomBarTop + (kBottomBarHeight - numberOf(env, control, "height")) * 0.5 + 0.5) + 1;
}

double frameWidth(BaseObject* self, MethodEnv* env) { return base(self, env)->m_nWidth; }
double frameHeight(BaseObject* self, MethodEnv* env) { return base(self, env)->m_nHeight; }

Atom rectangle(MethodEnv* env, double x, double y, double w, double h)
{
    return fx::makeOf(
        env, "lumen.geom", "Rectangle", { tr::num(env, x), tr::num(env, y), tr::num(env, w), tr::num(env, h) });
}

void layoutBottomBar(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosFrameInstanceSlots* f = frameSlots(self, env);
    // From the right edge leftwards: Finish, Submit, Next, then Previous.
    double c = std::trunc(frameWidth(self, env) - 6);
    const std::pair<Atom, bool> right[] = { { f->m_spFinish, f->m_bFinishEnabled },
        { f->m_spSubmit, f->m_bSubmitEnabled }, { f->m_spNext, f->m_bNextEnabled } };
    for (const auto& [control, enabled] : right) {
        if (!enabled || !given(control))
            continue;
        double w = numberOf(env, control, "width");
        place(env, control, "y", barY(env, control));
        place(env, control, "x", c - w);
        c = std::trunc(c - (w + kButtonMargin));
    }
    f = frameSlots(self, env);
    if (f->m_bPreviousEnabled && given(f->m_spPrevious)) {
        Atom previous = f->m_spPrevious;
        place(env, previous, "y", barY(env, previous));
        place(env, previous, "x", c - numberOf(env, previous, "width"));
    }
    // The sidebar, then from its edge rightwards the captions button, Submit All and pause/play.
    f = frameSlots(self, env);
    double a = 17;
    if (f->m_bSidebarEnabled) {
        if (given(f->m_spSidebar)) {
            Atom sidebar = f->m_spSidebar;
            place(env, sidebar, "x", 0);
            place(env, sidebar, "y", kTopBarHeight);
            place(env, sidebar, "height", frameHeight(self, env) - kTopBarHeight);
        }
        a = kSidebarWidth + 17;
    }
    f = frameSlots(self, env);
    const std::pair<Atom, bool> left[] = { { f->m_spCaptions, f->m_bCaptionsButtonEnabled },
        { f->m_spSubmitAll, f->m_bSubmitAllEnabled }, { f->m_spPausePlay, f->m_bPausePlayEnabled } };
    for (const auto& [control, enabled] : left) {
        if (!enabled || !given(control))
            continue;
        place(env, control, "x", a);
        place(env, control, "y", barY(env, control));
        a = std::trunc(a + numberOf(env, control, "width") + 18);
    }
    f = frameSlots(self, env);
    if (f->m_bSeekEnabled && given(f->m_spSeekbar)) {
        Atom seekbar = f->m_spSeekbar;
        place(env, seekbar, "x", a);
        place(env, seekbar, "y", barY(env, seekbar));
    }
}

void layoutLinks(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosFrameInstanceSlots* f = frameSlots(self, env);
    Atom leftBar = f->m_spLeftLinks;
    Atom rightBar = f->m_spRightLinks;
    if (!f->m_bLinksEnabled) {
        for (Atom bar : { leftBar, rightBar })
            if (given(bar) && given(tr::getProperty(env, bar, "parent")))
                tr::callMethod(env, self->toAtom(), "removeChild", { bar });
        return;
    }
    if (!given(leftBar) || !given(rightBar))
        return;
    double available = std::trunc(frameWidth(self, env) - (f->m_nMarginLeft + f->m_nMarginRight));
    // Bars wider together than the room are shortened, their links taken as one list.
    if (available < numberOf(env, leftBar, "width") + numberOf(env, rightBar, "width")) {
        Atom linksClass = tr::courseClass(env, ClassNumber::iosLinks)->toAtom();
        Atom links = tr::newArray(env);
        for (Atom bar : { leftBar, rightBar }) {
            int32_t n = doubleToInt32(numberOf(env, bar, "LinkCount"));
            for (int32_t i = 0; i < n; ++i)
                tr::push(env, links, tr::callMethod(env, bar, "GetLinkByIndex", { intAtom(env->core(), i) }));
        }
        tr::callMethod(env, linksClass, "UpdateLinkLength", { links, tr::num(env, available) });
        tr::callMethod(env, leftBar, "UpdateLinkPosition");
        tr::callMethod(env, rightBar, "UpdateLinkPosition");
    }
    f = frameSlots(self, env);
    double y = f->m_nMarginTop + kLinkTop;
    place(env, leftBar, "x", f->m_nMarginLeft + kLinkMargin);
    place(env, rightBar, "x",
        frameWidth(self, env) - (numberOf(env, rightBar, "width") + f->m_nMarginRight + kLinkMargin));
    place(env, leftBar, "y", y);
    place(env, rightBar, "y", y);
    tr::callMethod(env, self->toAtom(), "addChild", { leftBar });
    tr::callMethod(env, self->toAtom(), "addChild", { rightBar });
}

bool sameRect(MethodEnv* env, Atom a, Atom b)
{
    for (const char* name : { "x", "y", "width", "height" })
        if (numberOf(env, a, name) != numberOf(env, b, name))
            return false;
    return true;
}

// Whether the control is in the layout, hidden-frame mode left aside.
bool present(MethodEnv* env, BaseObject* self, const char* id)
{
    return atomToBoolean(
        tr::callMethod(env, controls(env, self), "IsControlEnabled", { text(env, id), trueAtom, falseAtom }));
}

} // namespace

void iosFrame_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Before the frame XML is in, or while rendering is held, the redraw waits. The frame's layout
    // never clears its dirty flags: once ready, every redraw lays it out again.
    if (!frameSlots(self, env)->m_bReady || base(self, env)->m_bRenderSuspended) {
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::iosSprite_QueueRedraw);
        return;
    }
    if (base(self, env)->m_bControlsDirty)
        tr::callMethod(env, self->toAtom(), "UpdateControls");
    tr::callMethod(env, self->toAtom(), "UpdateSlideScale");
    iosFrameInstanceSlots* f = frameSlots(self, env);
    if (f->m_bTitleEnabled && given(f->m_spTitle)) {
        Atom title = f->m_spTitle;
        place(env, title, "x", (frameWidth(self, env) - numberOf(env, title, "width")) * 0.5);
        place(env, title, "y", std::floor((kTopBarHeight - numberOf(env, title, "height")) * 0.5));
    }
    Atom exit = frameSlots(self, env)->m_spExitCourse;
    if (!given(exit))
        return;
    place(env, exit, "x", 30);
    place(env, exit, "y", (kTopBarHeight - numberOf(env, exit, "height")) * 0.5);
    layoutBottomBar(self, env);
    layoutLinks(self, env);

    f = frameSlots(self, env);
    Atom container = A(f->m_spSlideContainer);
    if (f->m_bSlideFullScreen) {
        place(env, container, "x", 0);
        place(env, container, "y", 0);
    } else {
        place(env, container, "x", f->m_nMarginLeft + kSlideMargin);
        place(env, container, "y", f->m_nMarginTop + (f->m_bLinksEnabled ? kLinkHeight : kSlideMargin));
    }
    Atom previous = A(frameSlots(self, env)->m_rectContentArea);
    previous = given(previous) ? tr::callMethod(env, previous, "clone") : rectangle(env, 0, 0, 0, 0);
    tapestry::RectangleObject* area = iosFrame_CalcContentAreaRect(self, true, env);
    storeObject(self, &frameSlots(self, env)->m_rectContentArea, area);
    if (!sameRect(env, A(area), previous)) {
        tr::callMethod(env, self->toAtom(), "ShowSlideContainer");
        tell(env, self, "wg_frm_slide_rect_changed");
    }
    area = frameSlots(self, env)->m_rectContentArea;
    tr::setProperty(env, A(frameSlots(self, env)->m_spSlideContainer), "scrollRect",
        rectangle(env, 0, 0, numberOf(env, A(area), "width"), numberOf(env, A(area), "height")));
}

tapestry::RectangleObject* iosFrame_CalcContentAreaRect(tapestry::SpriteObject* self, bool inSlideUnits, MethodEnv* env)
{
    iosFrameInstanceSlots* f = frameSlots(self, env);
    double k = inSlideUnits ? 1 / f->m_nSlideScale : 1;
    double x = 0;
    double y = 0;
    double w = frameWidth(self, env);
    double h = frameHeight(self, env);
    if (!f->m_bSlideFullScreen) {
        double top = f->m_bLinksEnabled ? kLinkHeight : kSlideMargin;
        x = f->m_nMarginLeft + kSlideMargin;
        y = f->m_nMarginTop + top;
        w = w - (kSlideMargin + (kSlideMargin + (f->m_nMarginLeft + f->m_nMarginRight)));
        h = h - (kSlideMargin + top + f->m_nMarginTop + f->m_nMarginBottom);
    }
    return static_cast<tapestry::RectangleObject*>(atomObject(rectangle(env, k * x, k * y, k * w, k * h)));
}

void iosFrame_UpdateSlideScale(tapestry::SpriteObject* self, MethodEnv* env)
{
    Atom r = A(iosFrame_CalcContentAreaRect(self, false, env));
    double w = std::trunc(numberOf(env, r, "width"));
    double h = std::trunc(numberOf(env, r, "height"));
    iosFrameInstanceSlots* f = frameSlots(self, env);
    double slideWidth = f->m_nDefaultSlideWidth;
    double slideHeight = f->m_nDefaultSlideHeight;
    bool needed = std::fabs(w - slideWidth) > 5 || std::fabs(h - slideHeight) > 5;
    // Without a slide size (the course has not given one) there is nothing to scale to.
    if ((needed || f->m_bSlideFullScreen) && slideWidth > 0 && slideHeight > 0) {
        if (f->m_bSlideFullScreen) {
            w = frameWidth(self, env);
            h = frameHeight(self, env);
        }
        double scale = std::min(w / slideWidth, h / slideHeight);
        frameSlots(self, env)->m_nSlideScale = scale;
        Atom container = A(frameSlots(self, env)->m_spSlideContainer);
        place(env, container, "scaleX", scale);
        place(env, container, "scaleY", scale);
    }
    f = frameSlots(self, env);
    if (f->m_nSlideScale != f->m_nLastScale) {
        f->m_nLastScale = f->m_nSlideScale;
        Atom changed
            = tr::construct(env, ClassNumber::iosEventLayout, { text(env, "ios_scale_changed"), falseAtom, falseAtom });
        tr::callMethod(env, self->toAtom(), "dispatchEvent", { changed });
    }
}

void iosFrame_ShowSlideContainer(tapestry::SpriteObject*, MethodEnv*) { }

// ---- gestures ----

void iosFrame_HandleZoom(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    Atom e = event->toAtom();
    std::u16string phase = tr::textOf(env, tr::getProperty(env, e, "phase"));
    double scaleY = numberOf(env, e, "scaleY");
    iosFrameInstanceSlots* f = frameSlots(self, env);
    if (phase == u"begin") {
        f->m_nZoomScale = scaleY;
    } else if (phase == u"update") {
        f->m_nZoomScale = f->m_nZoomScale * scaleY;
    } else if (phase == u"end") {
        f->m_nZoomScale = f->m_nZoomScale * scaleY;
        bool android = tr::flag(env, tr::courseClass(env, ClassNumber::qxUtils)->toAtom(), "IsAndroid");
        double enter = android ? 1.5 : 20;
        double leave = android ? 0.9 : 0.75;
        f = frameSlots(self, env);
        if (f->m_nZoomScale > enter && !f->m_bSlideFullScreen)
            tr::callMethod(env, self->toAtom(), "DisablePlayerFrame", { trueAtom });
        else if (f->m_nZoomScale < leave && f->m_bSlideFullScreen)
            tr::callMethod(env, self->toAtom(), "DisablePlayerFrame", { falseAtom });
    }
}

void iosFrame_HandlePan(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    if (!event)
        return;
    Atom e = event->toAtom();
    std::u16string phase = tr::textOf(env, tr::getProperty(env, e, "phase"));
    double offset = numberOf(env, e, "offsetX");
    iosFrameInstanceSlots* f = frameSlots(self, env);
    if (phase == u"begin") {
        f->m_nPanXOffSet = doubleToInt32(offset);
        return;
    }
    if (phase != u"update" && phase != u"end")
        return;
    f->m_nPanXOffSet = doubleToInt32(f->m_nPanXOffSet + offset);
    if (phase == u"update")
        return;
    int32_t travel = frameSlots(self, env)->m_nPanXOffSet;
    if (travel < -kSwipeTravel) {
        if (present(env, self, "next"))
            tr::callMethod(env, self->toAtom(), "TriggerNextEvent", { nullObjectAtom });
        else if (present(env, self, "submit"))
            tr::callMethod(env, self->toAtom(), "TriggerSubmitEvent", { nullObjectAtom });
    } else if (travel > kSwipeTravel && present(env, self, "previous")) {
        tr::callMethod(env, self->toAtom(), "TriggerPreviousEvent", { nullObjectAtom });
    }
}

// The navigation presses reach the course's triggers as the frame's custom events (the bar buttons
// check the slide's lock before they press).
void iosFrame_TriggerNextEvent(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    request(env, self, "wg_custom_event", env->core()->internConstantString("next_pressed"), true);
}
void iosFrame_TriggerPreviousEvent(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    request(env, self, "wg_custom_event", env->core()->internConstantString("prev_pressed"), true);
}
void iosFrame_TriggerSubmitEvent(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    request(env, self, "wg_custom_event", env->core()->internConstantString("submit_pressed"), true);
}
void iosFrame_TriggerSubmitAllEvent(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    request(env, self, "wg_custom_event", env->core()->internConstantString("submitall_pressed"), true);
}
void iosFrame_TriggerExitEvent(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    request(env, self, "wg_custom_event", env->core()->internConstantString("exit_pressed"), true);
}
void iosFrame_TriggerFinishEvent(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    request(env, self, "wg_custom_event", env->core()->internConstantString("finish_pressed"), true);
}
void iosFrame_TriggerCustomEvent(tapestry::SpriteObject* self, String* id, MethodEnv* env)
{
    request(env, self, "wg_custom_event", id, true);
}

// A tapped link of a link bar sends its text's data as the custom event; a target that is no text
// has no data to send.
void iosFrame_OnLinkClicked(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom target = event ? tr::getProperty(env, event->toAtom(), "target") : nullObjectAtom;
    if (!tr::isInstanceOf(env, target, ClassNumber::iosText)) {
        tr::trace(env, u"WARNING: a link was tapped that is no text");
        return;
    }
    request(env, self, "wg_custom_event", tr::textOrNull(env, tr::getProperty(env, target, "Data")), true);
}

void iosFrame_GotoSlide(tapestry::SpriteObject* self, String* id, String* windowId, MethodEnv* env)
{
    Atom event = fx::makeOf(env, kWg, "wgEventFrame", { text(env, "wg_frm_goto_slide") });
    tr::setProperty(env, event, "Id", id ? stringAtom(id) : nullStringAtom);
    tr::setProperty(env, event, "WindowId", windowId ? stringAtom(windowId) : nullStringAtom);
    tr::callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

void iosFrame_DoActionLink(tapestry::SpriteObject* self, String* id, MethodEnv* env)
{
    request(env, self, "wg_action_link", id, true);
}

// ---- captions ----

bool iosFrame_ShowCaptionButton_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return atomToBoolean(tr::callMethod(env, options(env, self), "GetOptionAsBool",
        { text(env, "controls"), text(env, "closed_captions"), falseAtom }));
}

bool iosFrame_CaptionsEnabled_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return frameSlots(self, env)->m_bCaptionsEnabled;
}

void iosFrame_CaptionsEnabled_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    frameSlots(self, env)->m_bCaptionsEnabled = value;
    Atom button = frameSlots(self, env)->m_spCaptions;
    if (!tr::isNothing(button))
        tr::setProperty(env, button, "Selected", A(value));
}

void iosFrame_TriggerToggleCaption(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    bool value = !frameSlots(self, env)->m_bCaptionsEnabled;
    frameSlots(self, env)->m_bCaptionsEnabled = value;
    Atom button = frameSlots(self, env)->m_spCaptions;
    if (!tr::isNothing(button))
        tr::setProperty(env, button, "Selected", A(value));
    Atom event = fx::makeOf(env, kWg, "wgEventFrame", { text(env, "wg_custom_event") });
    tr::setProperty(env, event, "Id", text(env, "caption_changed"));
    tr::setProperty(env, event, "ReturnData", A(value));
    tr::callMethod(env, self->toAtom(), "dispatchEvent", { event });
}

// ---- the timeline ----

void iosFrame_TriggerPlayPause(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom timeline = A(frameSlots(self, env)->m_oTimeline);
    if (tr::isNothing(timeline))
        return;
    Atom control = frameSlots(self, env)->m_spPausePlay;
    if (tr::flag(env, timeline, "TimelinePlaying")) {
        if (!tr::isNothing(control))
            tr::setProperty(env, control, "Playing", falseAtom);
        tr::callMethod(env, timeline, "PauseAnimations", { trueAtom, trueAtom });
    } else {
        if (!tr::isNothing(control))
            tr::setProperty(env, control, "Playing", trueAtom);
        tr::callMethod(env, timeline, "PlayAnimations");
    }
}

void iosFrame_TriggerReplay(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom timeline = A(frameSlots(self, env)->m_oTimeline);
    if (!tr::isNothing(timeline))
        tr::callMethod(env, timeline, "ReplayTimeline");
}

void iosFrame_UpdatePlayIcon(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom control = frameSlots(self, env)->m_spPausePlay;
    if (tr::isNothing(control) || tr::isNothing(tr::getProperty(env, control, "parent")))
        return;
    Atom timeline = A(frameSlots(self, env)->m_oTimeline);
    tr::setProperty(env, control, "Playing", A(!tr::isNothing(timeline) && tr::flag(env, timeline, "TimelinePlaying")));
}

// The elapsed and total times of the current timeline are not shown anywhere in the frame.
void iosFrame_UpdateElapsedTime(tapestry::SpriteObject*, tapestry::EventObject*, MethodEnv*) { }

void iosFrame_SetLayout(tapestry::SpriteObject* self, String* layout, MethodEnv* env)
{
    XmlNode* layouts = fx::firstChild(frameRoot(self, env), u"layouts");
    XmlNode* found = fx::firstChildWith(layouts, u"layout", u"name", tr::units(layout));
    if (!found)
        return;
    tr::callMethod(
        env, strings(env, self), "SetStringTable", { fx::text(env, fx::attributeText(found, u"string_table")) });
    tr::callMethod(
        env, controls(env, self), "SetControlLayout", { fx::text(env, fx::attributeText(found, u"controllayout")) });
}

// ---- data accessors ----

tapestry::EventDispatcherObject* iosFrame_StringManager_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return base(self, env)->m_oStringManager;
}
tapestry::EventDispatcherObject* iosFrame_ControlManager_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return base(self, env)->m_oControlManager;
}
tapestry::EventDispatcherObject* iosFrame_OptionManager_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return base(self, env)->m_oOptionManager;
}
void iosFrame_debug_trace(tapestry::SpriteObject*, String* message, MethodEnv* env)
{
    tr::trace(env, tr::units(message));
}
String* iosFrame_RemotePath_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return frameSlots(self, env)->m_strRemotePath;
}

String* iosFrame_AdjustPath(tapestry::SpriteObject* self, String* path, MethodEnv* env)
{
    std::u16string given = tr::units(path);
    // A path that names its own scheme anywhere is taken whole; a secure address as well.
    for (const char16_t* scheme : { u"http://", u"https://", u"file://" })
        if (given.find(scheme) != std::u16string::npos)
            return path;
    return tr::newText(env, tr::units(frameSlots(self, env)->m_strRemotePath) + given);
}

XMLObject* iosFrame_GetNavigationXML(tapestry::SpriteObject* self, MethodEnv* env)
{
    return section(self, env, u"nav_data");
}
XMLObject* iosFrame_GetSlideTextXML(tapestry::SpriteObject* self, MethodEnv* env)
{
    return section(self, env, u"nav_data", u"search");
}
XMLObject* iosFrame_GetSlideTranscriptXML(tapestry::SpriteObject* self, MethodEnv* env)
{
    return section(self, env, u"transcript_data", u"slidetranscripts");
}
XMLObject* iosFrame_GetResourceXML(tapestry::SpriteObject* self, MethodEnv* env)
{
    return section(self, env, u"resource_data");
}
XMLObject* iosFrame_GetGlossaryXML(tapestry::SpriteObject* self, MethodEnv* env)
{
    return section(self, env, u"glossary_data");
}
XMLObject* iosFrame_GetPresenterXML(tapestry::SpriteObject* self, MethodEnv* env)
{
    return section(self, env, u"presenters");
}

// ---- requests to the engine ----

bool iosFrame_GetActionLinkViewed(tapestry::SpriteObject* self, String* id, MethodEnv* env)
{
    Atom answer = request(env, self, "wg_actionlink_viewed", id, true);
    return atomIsBoolean(answer) && answer == trueAtom;
}
String* iosFrame_GetActionLinkTitle(tapestry::SpriteObject* self, String* id, MethodEnv* env)
{
    Atom answer = request(env, self, "wg_actionlink_title", id, true);
    return atomIsString(answer) ? atomString(answer) : nullptr;
}
BaseObject* iosFrame_GetSlide(tapestry::SpriteObject* self, String* id, MethodEnv* env)
{
    return answerAs(env, request(env, self, "wg_frm_get_slide", id, true), ClassNumber::wgISlide);
}
BaseObject* iosFrame_GetSlideBankSlide(tapestry::SpriteObject* self, String* id, MethodEnv* env)
{
    return answerAs(env, request(env, self, "wg_frm_get_slidebank_slide", id, true), ClassNumber::wgISlide);
}
BaseObject* iosFrame_GetSlideDraw(tapestry::SpriteObject* self, String* id, MethodEnv* env)
{
    return answerAs(env, request(env, self, "wg_frm_get_slidedraw", id, true), ClassNumber::wgISlideDraw);
}
BaseObject* iosFrame_GetCurrentSlide(tapestry::SpriteObject* self, MethodEnv* env)
{
    return answerAs(env, request(env, self, "wg_frm_current_slide"), ClassNumber::wgISlide);
}

// ---- the engine's window and frame contract ----

bool iosFrame_IsFrameReady_get(tapestry::SpriteObject* self, MethodEnv* env) { return frameSlots(self, env)->m_bReady; }
tapestry::DisplayObject* iosFrame_GetDisplayObject(tapestry::SpriteObject* self, MethodEnv*) { return self; }
tapestry::SpriteObject* iosFrame_GetSlideContainer(tapestry::SpriteObject* self, MethodEnv* env)
{
    return frameSlots(self, env)->m_spSlideContainer;
}
// The slide area in slide units, worked out on the first request and kept until the next layout.
tapestry::RectangleObject* iosFrame_GetSlideRect(tapestry::SpriteObject* self, MethodEnv* env)
{
    if (!frameSlots(self, env)->m_rectContentArea)
        storeObject(self, &frameSlots(self, env)->m_rectContentArea, iosFrame_CalcContentAreaRect(self, true, env));
    tr::callMethod(env, self->toAtom(), "ShowSlideContainer");
    return frameSlots(self, env)->m_rectContentArea;
}
void iosFrame_ShowPlayerFrame(tapestry::SpriteObject*, bool, MethodEnv*) { }
double iosFrame_ShadeAlpha_get(tapestry::SpriteObject*, MethodEnv*) { return 0; }
double iosFrame_SlideScale_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return frameSlots(self, env)->m_nSlideScale;
}
bool iosFrame_ScaleToFit_get(tapestry::SpriteObject*, MethodEnv*) { return true; }
String* iosFrame_OutputType_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return frameSlots(self, env)->m_strOutputType;
}

// Full-slide mode: the bars go and both managers enter hidden-frame mode; the frame lays out again.
void iosFrame_DisablePlayerFrame(tapestry::SpriteObject* self, bool disable, MethodEnv* env)
{
    frameSlots(self, env)->m_bSlideFullScreen = disable;
    tr::setProperty(env, controls(env, self), "HiddenFrameMode", A(disable));
    tr::setProperty(env, options(env, self), "HiddenFrameMode", A(disable));
    base(self, env)->m_bControlsDirty = true;
    tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::iosSprite_Redraw);
}

// A story window or pop-up for the engine to place: it passes through the frame's display list
// once, hidden, and leaves it again.
BaseObject* iosFrame_GetWindow(
    tapestry::SpriteObject* self, String* kind, int32_t width, int32_t height, MethodEnv* env)
{
    std::u16string name = tr::units(kind);
    Atom window = nullObjectAtom;
    if (name == u"StoryWindow")
        window = tr::construct(env, ClassNumber::iosStoryWindow, { self->toAtom() });
    else if (name == u"StoryPopup" || name == u"StoryPopupControls")
        window = tr::construct(env, ClassNumber::iosStoryPopup,
            { self->toAtom(), tr::Ai(env, width), tr::Ai(env, height), A(name == u"StoryPopupControls") });
    if (!given(window))
        return nullptr;
    Atom shown = tr::callMethod(env, window, "GetDisplayObject");
    tr::setProperty(env, shown, "visible", falseAtom);
    tr::callMethod(env, self->toAtom(), "addChild", { shown });
    tr::callMethod(env, self->toAtom(), "removeChild", { shown });
    tr::setProperty(env, shown, "visible", trueAtom);
    return atomObject(window);
}

// The course's timers show in one display at the top bar's right end (with the sidebar at the
// left), made on the first timer and taken off with the last.
void iosFrame_AddTimer(tapestry::SpriteObject* self, BaseObject* timer, MethodEnv* env)
{
    Atom display = frameSlots(self, env)->m_spTimer;
    if (!given(display)) {
        display = tr::construct(env, ClassNumber::iosTimer, { self->toAtom() });
        storeAtom(self, &frameSlots(self, env)->m_spTimer, display);
    }
    // The timer goes to the display as the engine handed it, already of the timer interface.
    iosTimer_AddTimer(static_cast<tapestry::SpriteObject*>(atomObject(display)), timer, env);
    if (given(tr::getProperty(env, display, "parent")))
        return;
    tr::callMethod(env, self->toAtom(), "addChild", { display });
    double w = tr::toNumber(tr::getProperty(env, display, "width"));
    double h = tr::toNumber(tr::getProperty(env, display, "height"));
    if (tr::units(frameSlots(self, env)->m_strSidebarPos) == u"left")
        tr::setProperty(env, display, "x", tr::num(env, frameWidth(self, env) - (w + 10)));
    tr::setProperty(env, display, "y", tr::num(env, (frameSlots(self, env)->TOPBAR_HEIGHT - h) * 0.5 - 2));
}

void iosFrame_RemoveTimer(tapestry::SpriteObject* self, BaseObject* timer, MethodEnv* env)
{
    Atom display = frameSlots(self, env)->m_spTimer;
    if (!given(display))
        return;
    iosTimer_RemoveTimer(static_cast<tapestry::SpriteObject*>(atomObject(display)), timer, env);
    if (tr::toNumber(tr::getProperty(env, display, "TimerCount")) == 0) {
        Atom parent = tr::getProperty(env, display, "parent");
        if (given(parent))
            tr::callMethod(env, parent, "removeChild", { display });
    }
}
tapestry::DisplayObjectContainer* iosFrame_ShowVideo(tapestry::SpriteObject*, bool, int32_t, int32_t, MethodEnv*)
{
    return nullptr;
}
// The presenter video plays in the sidebar, which comes and goes with it: the frame redraws when
// the two differ and hands the request on (without a sidebar there is no container to answer).
tapestry::DisplayObjectContainer* iosFrame_ShowPresenter(
    tapestry::SpriteObject* self, bool show, int32_t width, int32_t height, bool, String* id, MethodEnv* env)
{
    iosFrameInstanceSlots* f = frameSlots(self, env);
    f->m_bPresenterVideoEnabled = show;
    if (show != bool(f->m_bSidebarEnabled))
        tapestry::engine::callVirtual(env, self->toAtom(), Dispatch::iosSprite_Redraw);
    Atom sidebar = frameSlots(self, env)->m_spSidebar;
    if (tr::isNothing(sidebar))
        return nullptr;
    Atom container = tr::callMethod(
        env, sidebar, "UpdatePresenter", { A(show), tr::num(env, width), tr::num(env, height), A(id) });
    return tr::isNothing(container) ? nullptr : static_cast<tapestry::DisplayObjectContainer*>(atomObject(container));
}

// The presenter information pops up over a shade that takes every touch and darkens the slide
// area and the bottom bar; the top bar and the sidebar stay clear. A playing timeline pauses
// meanwhile and plays again when the pop-up closes.
void iosFrame_ShowInfoPopup(tapestry::SpriteObject* self, Atom data, MethodEnv* env)
{
    if (tr::isNothing(frameSlots(self, env)->m_oInfoPopup))
        storeAtom(self, &frameSlots(self, env)->m_oInfoPopup,
            tr::construct(env, ClassNumber::iosInfoPopup, { self->toAtom() }));
    if (!frameSlots(self, env)->m_spOverlay)
        storeObject(self, &frameSlots(self, env)->m_spOverlay, atomObject(newSprite(env)));
    Atom timeline = A(frameSlots(self, env)->m_oTimeline);
    if (!tr::isNothing(timeline)) {
        frameSlots(self, env)->m_bInfoPanelSlidePlaying = tr::flag(env, timeline, "TimelinePlaying");
        tr::callMethod(env, timeline, "PauseAnimations", { trueAtom, trueAtom });
    }
    iosFrameInstanceSlots* f = frameSlots(self, env);
    double w = frameWidth(self, env);
    double h = frameHeight(self, env);
    double left = f->m_nMarginLeft;
    double top = f->m_nMarginTop;
    double right = f->m_nMarginRight;
    double bottom = f->m_nMarginBottom;
    Atom shade = A(f->m_spOverlay);
    Atom g = tr::getProperty(env, shade, "graphics");
    tr::callMethod(env, g, "clear");
    tr::callMethod(env, g, "beginFill", { tr::num(env, 0xFF0000), tr::num(env, 0) });
    tr::callMethod(env, g, "drawRect", { tr::num(env, 0), tr::num(env, 0), tr::num(env, w), tr::num(env, h) });
    tr::callMethod(env, g, "beginFill", { tr::num(env, 0x000000), tr::num(env, 0.89) });
    tr::callMethod(env, g, "drawRect",
        { tr::num(env, left), tr::num(env, top), tr::num(env, w - (left + right)), tr::num(env, h - top) });
    tr::callMethod(env, self->toAtom(), "addChild", { shade });
    Atom popup = frameSlots(self, env)->m_oInfoPopup;
    tr::callMethod(env, popup, "UpdatePresenterData", { data });
    double popupWidth = numberOf(env, popup, "width");
    double popupHeight = numberOf(env, popup, "height");
    tr::setProperty(env, popup, "x", tr::num(env, left + std::trunc((w - (left + right) - popupWidth) * 0.5)));
    tr::setProperty(env, popup, "y", tr::num(env, top + std::trunc((h - (top + bottom) - popupHeight) * 0.5)));
    tr::callMethod(env, self->toAtom(), "addChild", { popup });
}

// Closing the presenter information takes the pop-up and its shade away and lets a timeline that
// was playing when it opened play on.
void iosFrame_HideInfoPopup(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    iosFrameInstanceSlots* f = frameSlots(self, env);
    for (Atom shown : { Atom(f->m_oInfoPopup), A(f->m_spOverlay) }) {
        if (tr::isNothing(shown) || tr::getProperty(env, shown, "parent") != self->toAtom())
            continue;
        tr::callMethod(env, self->toAtom(), "removeChild", { shown });
    }
    f = frameSlots(self, env);
    Atom timeline = A(f->m_oTimeline);
    if (f->m_bInfoPanelSlidePlaying && !tr::isNothing(timeline))
        tr::callMethod(env, timeline, "PlayAnimations");
}

// The debug read-out: frames a second over the last four frames, and the process's private memory
// in megabytes. The frame never makes its two text fields, so without them only the count restarts.
void iosFrame_CalcFrameRate(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    double now = tr::toNumber(tr::callFunction(env, tr::definition(env, "lumen.utils", "getTimer"), {}));
    iosFrameInstanceSlots* f = frameSlots(self, env);
    f->m_nFrameCount = 0;
    double previous = f->m_nStartTime;
    f->m_nStartTime = int32_t(now);
    Atom rate = A(f->m_tfFrameRate);
    Atom memory = A(f->m_tfMemory);
    if (!tr::isNothing(rate))
        tr::setProperty(
            env, rate, "text", tr::textAtom(env, tr::numberText(env, 4000 / (now - previous)).substr(0, 5)));
    if (!tr::isNothing(memory)) {
        double bytes
            = tr::toNumber(tr::getProperty(env, tr::definition(env, "lumen.system", "System"), "privateMemory"));
        Atom megabytes = tr::callMethod(env, tr::num(env, bytes / 1000000), "toFixed", { tr::num(env, 2) });
        tr::setProperty(env, memory, "text", tr::textAtom(env, u"Private: " + tr::textOf(env, megabytes)));
    }
}
void iosFrame_SetTitle(tapestry::SpriteObject*, String*, MethodEnv*) { }
void iosFrame_EnableFrameControl(tapestry::SpriteObject*, String*, bool, MethodEnv*) { }
void iosFrame_SetFont(tapestry::SpriteObject*, String*, MethodEnv*) { }
void iosFrame_SetColorScheme(tapestry::SpriteObject*, String*, MethodEnv*) { }
void iosFrame_SetStringTable(tapestry::SpriteObject*, String*, MethodEnv*) { }
void iosFrame_SetListDisplayType(tapestry::SpriteObject*, String*, int32_t, bool, MethodEnv*) { }
void iosFrame_SetControlLayout(tapestry::SpriteObject* self, String* layout, MethodEnv* env)
{
    tr::callMethod(env, controls(env, self), "SetControlLayout", { A(layout) });
}
void iosFrame_EnableWindowControl(tapestry::SpriteObject* self, String* id, bool enable, MethodEnv* env)
{
    tr::callMethod(env, controls(env, self), "EnableFrameControl", { A(id), A(enable) });
}
void iosFrame_SetControlVisible(tapestry::SpriteObject* self, String* id, bool visible, MethodEnv* env)
{
    tr::callMethod(env, controls(env, self), "SetControlVisible", { A(id), A(visible) });
}

// Gestures, the pause/play icon and the captions setting arrive with the frame's controls.
// On the stage: the pinch and swipe gestures of the stage reach the frame.
void iosFrame_InitGestureSupport(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom frame = self->toAtom();
    registryCall(env, self, false, frame, "addedToStage", "InitGestureSupport");
    Atom stage = getPublic(env, frame, "stage");
    registryCall(env, self, true, stage, "gestureZoom", "HandleZoom");
    registryCall(env, self, true, stage, "gesturePan", "HandlePan");
}
void iosFrame_OnSlideChanged(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    tr::callMethod(env, self->toAtom(), "UpdatePlayIcon", { nullObjectAtom });
}

// The engine's captions notice: captions on exactly for "true"; the toggle tells the engine back.
void iosFrame_OnSetCaptionsDisplay(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom data = event ? tr::optionalMember(env, event->toAtom(), "Data") : nullObjectAtom;
    frameSlots(self, env)->m_bCaptionsEnabled = !(tr::isText(data) && tr::textOf(env, data) == u"true");
    tr::callMethod(env, self->toAtom(), "TriggerToggleCaption", { nullObjectAtom });
}

// ---- teardown ----

void iosFrame_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    tr::callMethod(env, tr::courseClass(env, ClassNumber::iosUtils)->toAtom(), "Destroy");
    Atom frame = self->toAtom();
    registryCall(env, self, false, frame, "addedToStage", "InitGestureSupport");
    registryCall(env, self, false, frame, "qx_slide_transition_in", "OnSlideChanged");
    Atom stage = getPublic(env, frame, "stage");
    registryCall(env, self, false, stage, "gestureZoom", "HandleZoom");
    registryCall(env, self, false, stage, "gesturePan", "HandlePan");
    iosFrameInstanceSlots* f = frameSlots(self, env);
    const std::pair<Atom*, const char*> buttons[] = { { &f->m_spPausePlay, "TriggerPlayPause" },
        { &f->m_spNext, "TriggerNextEvent" }, { &f->m_spPrevious, "TriggerPreviousEvent" },
        { &f->m_spFinish, "TriggerFinishEvent" }, { &f->m_spSubmit, "TriggerSubmitEvent" },
        { &f->m_spSubmitAll, "TriggerSubmitAllEvent" }, { &f->m_spExitCourse, "TriggerExitEvent" } };
    for (const auto& [slot, name] : buttons)
        registryCall(env, self, false, *slot, "ios_btn_clicked", name);
    f = frameSlots(self, env);
    storeObject(self, &f->m_spSlideContainer, nullptr);
    storeObject(self, &f->m_oPlayer, nullptr);
    storeObject(self, &f->m_xmlData, nullptr);
    storeObject(self, &f->m_tfMemory, nullptr);
    storeObject(self, &f->m_tfFrameRate, nullptr);
    Atom* parts[] = { &f->m_spNext, &f->m_spPrevious, &f->m_spSubmit, &f->m_spSubmitAll, &f->m_spTitle, &f->m_spSidebar,
        &f->m_spSeekbar, &f->m_spPausePlay, &f->m_spExitCourse, &f->m_spFinish, &f->m_oBackground };
    for (Atom* slot : parts) {
        Atom part = *slot;
        if (atomIsObject(part) && given(part)
            && tr::hasPublicMember(env, part, env->core()->internStringLatin1("Destroy")))
            tr::callMethod(env, part, "Destroy");
    }
    f = frameSlots(self, env);
    for (Atom* slot : parts)
        storeAtom(self, slot, nullObjectAtom);
    iosSprite_Destroy(self, env);
}

} // namespace mvmplus::courseplayer::compiled
