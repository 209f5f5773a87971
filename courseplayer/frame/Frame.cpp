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
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/DisplayObject.h"
#include "generated/api/ApiLibrary/Ids/DisplayObjectContainer.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/GestureEvent.h"
#include "generated/api/ApiLibrary/Ids/Graphics.h"
#include "generated/api/ApiLibrary/Ids/Rectangle.h"
#include "generated/api/ApiLibrary/Ids/Sprite.h"
#include "generated/api/ApiLibrary/Ids/System.h"
#include "generated/api/ApiLibrary/Ids/TextField.h"
#include "generated/api/ApiLibrary/Ids/TransformGestureEvent.h"
#include "generated/api/ApiLibrary/Slots/Rectangle.h"
#include "generated/builtin/BuiltinLibrary/Ids/ByteArray.h"
#include "generated/builtin/BuiltinLibrary/Ids/Number.h"
#include "generated/courseplayer/engine/Ids/wgEventFrame.h"
#include "generated/courseplayer/engine/Ids/wgIPlayer.h"
#include "generated/courseplayer/engine/Ids/wgISlide.h"
#include "generated/courseplayer/engine/Ids/wgISlideDraw.h"
#include "generated/courseplayer/engine/Ids/wgPlayerEvent.h"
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
#include "generated/courseplayer/library/Ids/qxIOSLoader.h"
#include "generated/courseplayer/triggers/Ids/qxUtils.h"
#include "generated/courseplayer/triggers/Ids/wgITimeline.h"
#include "generated/courseplayer/triggers/Slots/qxUtils.h"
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

namespace kit = tapestry::kit;

namespace {

using tapestry::kit::A;

namespace fx = tapestry::frame;
using tapestry::kit::classSlots;
using tapestry::kit::instanceSlots;
using tapestry::kit::storeAtom;
using tapestry::kit::storeObject;
using tapestry::kit::storeString;

// Gives the fields that iosFrame itself declares. Fields inherited from the sprite base, such as
// the size and the managers, come through base() instead.
iosFrameInstanceSlots* frameSlots(BaseObject* self, MethodEnv* env)
{
    return instanceSlots<iosFrameInstanceSlots>(self, env);
}

// Gives the sprite base's fields of the same object: size, managers, handler cache, and the flags
// for dirty controls, held rendering and being on the stage. baseSlots takes a method frame, so
// one is set up for the length of the call.
iosSpriteInstanceSlots* base(BaseObject* self, MethodEnv* env)
{
    MethodFrame frame(env->core(), env);
    return kit::baseSlots<iosSpriteInstanceSlots>(&frame, self, ClassNumber::iosSprite);
}

// Binds one of the frame's methods through the handler cache in the sprite base. Adding and
// removing a listener both come through here, so both name the one cached bound method; binding a
// new one for the removal would leave the registered one in place.
template <class L, uint32_t Min, uint32_t Max>
Atom frameHandler(MethodEnv* env, BaseObject* self, const mvmplus::MethodRef<L, Min, Max>& name)
{
    return kit::boundMethod(env, self, base(self, env)->m_oOwnHandlers, name);
}

// Adds or removes one of the frame's handlers in the sprite base's listener registry, as `add`
// says. A target that is no object, or is nothing, is skipped, so callers pass a control not yet
// made, an absent timeline or a missing stage without testing it first.
template <class L, uint32_t Min, uint32_t Max>
void registryCall(MethodEnv* env, BaseObject* self, bool add, Atom target, const char* type,
    const mvmplus::MethodRef<L, Min, Max>& name)
{
    if (!atomIsObject(target) || kit::isNothing(target))
        return;
    kit::call(env, add ? Member::iosSprite_AddListener : Member::iosSprite_RemoveListener, self->toAtom(), target,
        kit::textAtom(env, type), frameHandler(env, self, name));
}

// The three managers live in the sprite base's fields, not in the frame's own. The constructor
// fills them before anything else is built, so these helpers can be used from then on.
Atom controls(MethodEnv* env, BaseObject* self) { return A(base(self, env)->m_oControlManager); }
Atom options(MethodEnv* env, BaseObject* self) { return A(base(self, env)->m_oOptionManager); }
Atom strings(MethodEnv* env, BaseObject* self) { return A(base(self, env)->m_oStringManager); }

// The root element of the stored frame XML. It is null until HandleLoadComplete has stored a
// parsed document, and again after Destroy has dropped it.
XmlNode* frameRoot(BaseObject* self, MethodEnv* env)
{
    XMLObject* data = frameSlots(self, env)->m_xmlData;
    return data ? data->node() : nullptr;
}

// A request to the engine: a new wgEventFrame (scrub time -1, bubbling, cancelable) dispatched on
// the frame; the answer is its ReturnData after the dispatch.
Atom request(MethodEnv* env, BaseObject* self, const char* type, String* id = nullptr, bool withId = false)
{
    Atom event = kit::construct(env, Type::wgEventFrame, kit::textAtom(env, type));
    // `withId` tells a request that has no Id from one whose Id is null: with the flag set, a null
    // `id` is written into the event as the null string; without it, the field is not touched.
    if (withId)
        kit::set(env, Member::wgEventFrame_Id, event, id ? stringAtom(id) : nullStringAtom);
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(), event);
    // If no listener answers, this is whatever ReturnData held when the event was made. That is
    // why the callers test the answer's type before they use it.
    return kit::get(env, Member::wgEventFrame_ReturnData, event);
}

// Turns an engine answer into an object pointer only when it is a real object of the class with
// this number. Nothing, a string, a number or an object of another class gives null, so a caller
// has one failure value to handle.
BaseObject* answerAs(MethodEnv* env, Atom answer, uint32_t number)
{
    return atomIsObject(answer) && !kit::isNothing(answer) && kit::isInstanceOf(env, answer, number)
        ? atomObject(answer)
        : nullptr;
}

// A request whose answer is dropped, used for notices such as "wg_frm_ready" that expect nothing
// back.
void tell(MethodEnv* env, BaseObject* self, const char* type) { request(env, self, type); }

// The first `inner` child of the first `outer` child that has one (E4X outer.inner[0]), or the first
// `outer` child when `inner` is empty.
XMLObject* section(BaseObject* self, MethodEnv* env, std::u16string_view outer, std::u16string_view inner = {})
{
    // An outer element without the wanted child is passed over. With two nav_data elements of
    // which only the second holds a search element, the second one's search is returned.
    for (XmlNode* node : fx::elementChildren(frameRoot(self, env), outer)) {
        XmlNode* found = inner.empty() ? node : fx::firstChild(node, inner);
        if (found)
            return static_cast<XMLObject*>(atomObject(fx::wrap(env, found)));
    }
    return nullptr;
}

// A missing section becomes the null atom here, because the managers are given their data as an
// atom and are called whether or not the XML has their section.
Atom sectionAtom(BaseObject* self, MethodEnv* env, std::u16string_view name)
{
    XMLObject* found = section(self, env, name);
    return found ? found->toAtom() : nullObjectAtom;
}

// Both failure exits of HandleLoadComplete end here. It writes the file name to the trace and
// sends the notice, and does not touch m_bReady: after a failed first load the flag is still
// false, so Redraw goes on queuing itself instead of laying out.
void loadFailed(MethodEnv* env, tapestry::SpriteObject* self)
{
    tapestry::frame::frameTrace(
        env, u"ERROR: Could not load the frame XML: " + kit::units(frameSlots(self, env)->m_strFilename));
    tell(env, self, "wg_frm_load_error");
}

Atom newSprite(MethodEnv* env) { return kit::construct(env, api::Type::Sprite); }

} // namespace

// Hands all classes of this script to defineClasses as one ordered list. A class added to the
// script needs its entry here as well, or this call does not define it.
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

// Fills the class's string constants from one table of slot and text. The trigger functions
// further down write the same event texts out again, such as "next_pressed", instead of reading
// these slots, so a changed event name has to be changed in both places.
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

// Builds the frame in a fixed order: plain field values, the three managers, the sprite base, the
// first two children, and the listeners last. The managers are given the frame itself, so the
// field values are set before they are made and can be read by whatever they ask of it.
void iosFrame_constructor(tapestry::SpriteObject* self, MethodEnv* env)
{
    MvmCore* core = env->core();
    iosFrameInstanceSlots* f = frameSlots(self, env);
    // The height is tied to the bottom bar below: its position 720 and its height 48 add up to
    // 768. Changing one of the three figures means changing another.
    f->STAGE_WIDTH = 1024;
    f->STAGE_HEIGHT = 768;
    // The seek bar's full width. updateBottomBar has the same 374 written out where it makes room
    // for Submit All, so both have to change together.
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
    // Stays false until ParseXMLData has got through the whole document. Redraw does no layout
    // before that, and IsFrameReady reports the flag to the engine.
    f->m_bReady = false;
    // The bottom bar, the links and the title start switched on, the other controls off. These are
    // only starting values: ParseXMLData reads the options once, and UpdateControls works the
    // flags out again at its updates.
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
    // The slide scale must not start at 0, because CalcContentAreaRect divides by it. m_nLastScale
    // starts equal to it, so no scale change is announced until the scale really moves away from
    // 1.
    f->m_nSlideScale = f->m_nZoomScale = f->m_nLastScale = 1;
    String* empty = core->internConstantString("");
    // These begin as the empty string and not as null, so code that reads them before the engine
    // has handed anything over gets a text.
    for (String** slot : { &f->m_strFilename, &f->m_strRemotePath, &f->m_strDefaultLayout, &f->m_strProjectTitle,
             &f->m_strOutputType, &f->m_strProjectId, &f->m_strContentEndPoint, &f->m_strContentToken })
        storeString(self, slot, empty);
    // "left" is more than a first value: the sidebar position option is read with the current
    // position as its fallback, so it stands until the XML names another one.
    storeString(self, &f->m_strSidebarPos, core->internConstantString("left"));
    storeString(self, &f->m_strTextDirection, core->internConstantString("ltr"));
    // The null atom is the mark for "not made yet". The controls among these slots are made on
    // first need, and the test for that is kit::isNothing on the slot.
    for (Atom* slot :
        { &f->m_iosLoader, &f->m_spNext, &f->m_spPrevious, &f->m_spSubmit, &f->m_spSubmitAll, &f->m_spFinish,
            &f->m_spCaptions, &f->m_spTitle, &f->m_spSidebar, &f->m_spSeekbar, &f->m_spPausePlay, &f->m_spTimer,
            &f->m_spExitCourse, &f->m_oBackground, &f->m_oInfoPopup, &f->m_spLeftLinks, &f->m_spRightLinks })
        storeAtom(self, slot, nullObjectAtom);

    // The managers come first, so that the sprite base finds them through the frame's getters.
    Atom frame = self->toAtom();
    Atom controlManager = kit::construct(env, Type::iosControlManager, frame);
    Atom stringManager = kit::construct(env, Type::iosStringManager, frame);
    Atom optionManager = kit::construct(env, Type::iosOptionManager, frame);
    iosSpriteInstanceSlots* b = base(self, env);
    // The managers go straight into the base's fields, before the base constructor below runs.
    storeObject(self, &b->m_oControlManager, atomObject(controlManager));
    storeObject(self, &b->m_oStringManager, atomObject(stringManager));
    storeObject(self, &b->m_oOptionManager, atomObject(optionManager));
    iosSprite_constructor(self, self, true, true, env);

    // The background goes in first and the slide container second, so the slide lies over the
    // background and both lie under the controls. UpdateControls inserts the sidebar at index 2
    // and relies on these two being below it.
    Atom background = kit::construct(env, Type::iosBackground);
    storeAtom(self, &frameSlots(self, env)->m_oBackground, background);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, frame, background);
    Atom container = newSprite(env);
    storeObject(self, &frameSlots(self, env)->m_spSlideContainer, atomObject(container));
    kit::call(env, api::Member::DisplayObjectContainer_addChild, frame, container);
    // The frame listens on itself for all three. "addedToStage" is wanted once: InitGestureSupport
    // takes that listener off again when it runs.
    registryCall(env, self, true, frame, "addedToStage", Member::iosFrame_InitGestureSupport);
    registryCall(env, self, true, frame, "qx_slide_transition_in", Member::iosFrame_OnSlideChanged);
    registryCall(env, self, true, frame, "qx_set_captions_display", Member::iosFrame_OnSetCaptionsDisplay);
}

// ---- settings the engine hands over ----

bool iosFrame_LocalViewing_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return frameSlots(self, env)->m_bLocalViewing;
}
// SetDataFilename reads this flag when it constructs the loader, so it has to be set before that
// call to affect how the frame XML is loaded.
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
// Stores the unscaled slide size that UpdateSlideScale divides by. While either figure is 0 or
// less the scale is left as it is. No redraw is asked for here, so a new size takes effect with
// the next layout.
void iosFrame_SetDefaultSlideSize(tapestry::SpriteObject* self, int32_t width, int32_t height, MethodEnv* env)
{
    frameSlots(self, env)->m_nDefaultSlideWidth = width;
    frameSlots(self, env)->m_nDefaultSlideHeight = height;
}
// Has to come before SetDataFilename, which passes the id to the loader's InitializePaths together
// with the remote path.
void iosFrame_SetProjectId(tapestry::SpriteObject* self, String* id, MethodEnv* env)
{
    storeString(self, &frameSlots(self, env)->m_strProjectId, id);
}
// The three values are only kept here. SetDataFilename hands them to the loader, so they too must
// be in place before the frame XML is requested.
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
    // The trace comes first and names the new timeline even when it is the one already set.
    tapestry::frame::frameTrace(env, u"SET WINDOW TIMELINE: " + kit::textOf(env, value));
    // The pause/play control follows every play, pause and seek of the window's timeline, with or
    // without a seek bar.
    Atom previous = A(frameSlots(self, env)->m_oTimeline);
    // The old timeline loses its listener before the field is overwritten, and the new one gets
    // its own afterwards. Handing over the same timeline twice changes no listener, and a null
    // timeline only detaches the old one, since registryCall skips an empty target.
    if (previous != value)
        registryCall(env, self, false, previous, "qx_update_timeline", Member::iosFrame_UpdatePlayIcon);
    storeObject(self, &frameSlots(self, env)->m_oTimeline, timeline);
    if (previous != value)
        registryCall(env, self, true, value, "qx_update_timeline", Member::iosFrame_UpdatePlayIcon);
}

// ---- the frame XML ----

void iosFrame_SetDataFilename(tapestry::SpriteObject* self, String* path, String* remotePath, MethodEnv* env)
{
    // Starts the load of the frame XML. Both paths are stored first, because the trace and the
    // loader's set-up below read them back from the fields.
    storeString(self, &frameSlots(self, env)->m_strFilename, path);
    storeString(self, &frameSlots(self, env)->m_strRemotePath, remotePath);
    iosFrameInstanceSlots* f = frameSlots(self, env);
    tapestry::frame::frameTrace(env,
        u"LoadFrameData: " + kit::units(f->m_strProjectId) + u" : " + kit::units(f->m_strRemotePath) + u" : "
            + kit::units(f->m_strFilename));
    Atom loader
        = kit::construct(env, Type::qxIOSLoader, nullObjectAtom, falseAtom, A(static_cast<bool>(f->m_bLocalViewing)));
    // The loader is kept in a field because HandleLoadComplete needs it twice: to take its own
    // listeners off and to read the bytes.
    storeAtom(self, &frameSlots(self, env)->m_iosLoader, loader);
    f = frameSlots(self, env);
    kit::call(env, Member::qxIOSLoader_InitializePaths, loader, A(f->m_strProjectId), A(f->m_strRemotePath),
        A(static_cast<bool>(f->m_bTinCanEnabled)), A(f->m_strContentEndPoint), A(f->m_strContentToken));
    kit::set(env, Member::qxIOSLoader_FileName, loader, A(frameSlots(self, env)->m_strFilename));
    // Both outcomes go to the same method, which tells them apart by the event's type. These
    // listeners are put on the loader directly and not through the sprite base's registry, so
    // HandleLoadComplete has to take them off itself.
    kit::call(env, api::Member::EventDispatcher_addEventListener, loader, kit::textAtom(env, "ioError"),
        frameHandler(env, self, Member::iosFrame_HandleLoadComplete));
    kit::call(env, api::Member::EventDispatcher_addEventListener, loader, kit::textAtom(env, "complete"),
        frameHandler(env, self, Member::iosFrame_HandleLoadComplete));
    // The load starts last, with the paths, the file name and both listeners in place, so a load
    // that ends at once is still heard.
    kit::call(env, Member::qxIOSLoader_Load, loader);
}

// Ends a load in one of two ways, loadFailed or ParseXMLData. It takes both listeners off, turns
// an error event away, reads the loaded bytes as one text and parses it. The XML is stored only
// after it has proved to be an element, so a failed load leaves m_xmlData as it was.
void iosFrame_HandleLoadComplete(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom loader = frameSlots(self, env)->m_iosLoader;
    if (!kit::isNothing(loader)) {
        kit::call(env, api::Member::EventDispatcher_removeEventListener, loader, kit::textAtom(env, "ioError"),
            frameHandler(env, self, Member::iosFrame_HandleLoadComplete));
        kit::call(env, api::Member::EventDispatcher_removeEventListener, loader, kit::textAtom(env, "complete"),
            frameHandler(env, self, Member::iosFrame_HandleLoadComplete));
    }
    // The event is optional. Without one, or with one that has no type, the load counts as
    // complete as long as there is a loader; without a loader it counts as failed whatever the
    // event says.
    Atom type = event ? kit::get(env, api::Member::Event_type, event->toAtom()) : nullObjectAtom;
    if (kit::isNothing(loader) || (!kit::isNothing(type) && kit::textOf(env, type) == u"ioError")) {
        loadFailed(env, self);
        return;
    }
    Atom bytes = kit::get(env, Member::qxIOSLoader_ByteData, loader);
    // `parsed` stays null when the loader has no bytes, so that case falls into the same failure
    // branch as a text that does not parse.
    Atom parsed = nullObjectAtom;
    if (!kit::isNothing(bytes)) {
        // readUTFBytes reads on from the current position. Going back to 0 first makes `length`
        // cover exactly the whole content, wherever an earlier reader stopped.
        kit::set(env, builtin::Member::ByteArray_position, bytes, intAtom(env->core(), 0));
        Atom textAtom = kit::call(env, builtin::Member::ByteArray_readUTFBytes, bytes,
            kit::get(env, builtin::Member::ByteArray_length, bytes));
        parsed = fx::parseXmlOrNull(env, atomToString(env->core(), textAtom));
    }
    // Text that is not one XML element fails as an unreadable file does.
    if (!fx::isElement(fx::nodeOf(parsed))) {
        loadFailed(env, self);
        return;
    }
    storeObject(self, &frameSlots(self, env)->m_xmlData, atomObject(parsed));
    // Applies only when the loader reports neither a finished save nor one under way.
    // DestroyOnSaveComplete is called before SaveLocal, and only then does the frame let go of its
    // reference. In the other cases the loader stays in m_iosLoader.
    if (!atomToBoolean(kit::get(env, Member::qxIOSLoader_Saved, loader))
        && !atomToBoolean(kit::get(env, Member::qxIOSLoader_Saving, loader))) {
        kit::call(env, Member::qxIOSLoader_DestroyOnSaveComplete, loader);
        kit::call(env, Member::qxIOSLoader_SaveLocal, loader);
        storeAtom(self, &frameSlots(self, env)->m_iosLoader, nullObjectAtom);
    }
    kit::call(env, Member::iosFrame_ParseXMLData, self->toAtom());
}

// Brings the frame up from the stored XML: player, text direction, manager data, options, layout,
// link bars, ready. The managers get their sections before any option is read or a layout is
// chosen, since both are asked of them. Run earlier, those questions would meet managers without
// data.
void iosFrame_ParseXMLData(tapestry::SpriteObject* self, MethodEnv* env)
{
    tapestry::frame::frameTrace(env, u"Frame XML Loaded");
    Atom player = request(env, self, "wg_frm_get_player");
    // An answer that is not a wgIPlayer is stored as null.
    storeObject(self, &frameSlots(self, env)->m_oPlayer, answerAs(env, player, ClassNumber::wgIPlayer));
    XmlNode* top = frameRoot(self, env);
    std::u16string direction = fx::attributeText(top, u"textdirection");
    // An empty direction is read as "ltr"; other text, "rtl" for instance, is stored as it stands.
    storeString(
        self, &frameSlots(self, env)->m_strTextDirection, kit::newText(env, direction.empty() ? u"ltr" : direction));
    storeString(
        self, &frameSlots(self, env)->m_strDefaultLayout, kit::newText(env, fx::attributeText(top, u"default_layout")));
    kit::call(
        env, Member::iosControlManager_SetXMLData, controls(env, self), sectionAtom(self, env, u"control_layouts"));
    kit::call(env, Member::iosStringManager_SetXMLData, strings(env, self), sectionAtom(self, env, u"string_tables"));
    kit::call(env, Member::iosOptionManager_SetXMLData, options(env, self), sectionAtom(self, env, u"control_options"));

    Atom optionManager = options(env, self);
    // One reader for both kinds of option: `asBool` picks the manager's boolean or string call,
    // and `fallback` is passed on to either. The result is still an atom, so the callers convert
    // it themselves.
    auto option = [&](const char* group, const char* name, Atom fallback, bool asBool) {
        return asBool ? kit::call(env, Member::iosOptionManager_GetOptionAsBool, optionManager,
                   kit::textAtom(env, group), kit::textAtom(env, name), fallback)
                      : kit::call(env, Member::iosOptionManager_GetOptionAsString, optionManager,
                          kit::textAtom(env, group), kit::textAtom(env, name), fallback);
    };
    // Only an option that is on sets the default state. When it is off, nothing is said to the
    // control manager about the captions control.
    if (atomToBoolean(option("controls", "closed_captions", falseAtom, true)))
        kit::call(env, Member::iosControlManager_SetDefaultControlState, controls(env, self),
            kit::textAtom(env, "closed_captions"), intAtom(env->core(), 3));
    // The present position is passed as the fallback, so the constructor's "left" survives an XML
    // that does not name the option.
    Atom position
        = option("sidebaroptions", "sidebar_enabled.sidebarpos", A(frameSlots(self, env)->m_strSidebarPos), false);
    storeString(self, &frameSlots(self, env)->m_strSidebarPos, atomToString(env->core(), position));
    frameSlots(self, env)->m_bTitleEnabled = atomToBoolean(option("sidebaroptions", "title_enabled", falseAtom, true));
    Atom title = option("sidebaroptions", "title_enabled.title_text", kit::textAtom(env, ""), false);
    storeString(self, &frameSlots(self, env)->m_strProjectTitle, atomToString(env->core(), title));
    frameSlots(self, env)->m_bTimerEnabled = atomToBoolean(option("sidebaroptions", "time_enabled", falseAtom, true));
    frameSlots(self, env)->m_bLinksEnabled
        = atomToBoolean(kit::call(env, Member::iosFrame_CalcLinksEnabled, self->toAtom()));
    frameSlots(self, env)->m_bBottomBarEnabled
        = atomToBoolean(option("bottombaroptions", "bottombar_enabled", trueAtom, true));

    // Without a `layouts` section the frame never becomes ready: nothing is selected and no
    // "wg_frm_ready" is sent.
    if (!fx::firstChild(frameRoot(self, env), u"layouts"))
        return;
    kit::call(env, Member::iosFrame_SetLayout, self->toAtom(), A(frameSlots(self, env)->m_strDefaultLayout));

    // The two link bars of the top bar.
    Atom left = kit::construct(env, Type::iosLinks, self->toAtom(), kit::textAtom(env, "left"));
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), left);
    storeAtom(self, &frameSlots(self, env)->m_spLeftLinks, left);
    // Both bars are made and added whatever m_bLinksEnabled says. layoutLinks takes them off the
    // display list again when the links are switched off, and puts them back when they return.
    Atom right = kit::construct(env, Type::iosLinks, self->toAtom(), kit::textAtom(env, "right"));
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), right);
    storeAtom(self, &frameSlots(self, env)->m_spRightLinks, right);

    // The flag comes before the redraw, because Redraw only queues itself again while it is false.
    // The notice goes out last, so an engine that asks for the slide rectangle while handling it
    // finds a frame that, if it is on the stage, has been through a redraw.
    frameSlots(self, env)->m_bReady = true;
    if (base(self, env)->m_bOnStage)
        kit::callWithFrame(env, Member::iosSprite_Redraw, self->toAtom());
    tell(env, self, "wg_frm_ready");
}

// True as soon as one item of the "linkleft" or "linkright" group is named "customlink" and has
// the value "true". The texts are compared exactly, so "True" does not count. A group that is
// missing is skipped, one with a count of 0 adds nothing, and without a match the answer is false.
bool iosFrame_CalcLinksEnabled(tapestry::SpriteObject* self, MethodEnv* env)
{
    for (const char* group : { "linkleft", "linkright" }) {
        Atom list = kit::call(env, Member::iosOptionManager_GetOptionList, options(env, self),
            kit::textAtom(env, "sidebaroptions"), kit::textAtom(env, "tabs"), kit::textAtom(env, group));
        if (kit::isNothing(list))
            continue;
        int32_t count = atomToInt32(kit::get(env, Member::iosOptionList_Count, list));
        for (int32_t i = 0; i < count; ++i) {
            Atom item = kit::call(env, Member::iosOptionList_GetListItemAt, list, intAtom(env->core(), i));
            if (kit::textOrEmpty(env, kit::get(env, Member::iosOptionListItem_Value, item)) == u"true"
                && kit::textOrEmpty(env, kit::get(env, Member::iosOptionListItem_Name, item)) == u"customlink")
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
    return atomToBoolean(
        kit::call(env, Member::iosControlManager_IsControlEnabled, controls(env, self), kit::textAtom(env, id)));
}

// False for a control not made yet as well as for one off the display list. The parent is read
// only when there is a control to ask.
bool hasParent(MethodEnv* env, Atom control)
{
    return !kit::isNothing(control) && !kit::isNothing(kit::get(env, api::Member::DisplayObject_parent, control));
}

// Takes the control off whichever parent it has, which need not be the frame. Nothing, or a
// control without a parent, is left alone, so callers can use this at each update without knowing
// the control's state.
void detach(MethodEnv* env, Atom control)
{
    if (hasParent(env, control))
        kit::call(env, api::Member::DisplayObjectContainer_removeChild,
            kit::get(env, api::Member::DisplayObject_parent, control), control);
}

// Adding a child that is already on the frame moves it to the end of the child list, so of several
// controls attached in a row the last one lies on top.
void attach(MethodEnv* env, BaseObject* self, Atom control)
{
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), control);
}

// Makes a button and connects its click in one step, so that a button from here is not left
// without its handler. Storing it in its slot and adding it to the frame are left to the caller.
template <class L, uint32_t Min, uint32_t Max>
Atom newFrameButton(MethodEnv* env, BaseObject* self, bool ignoreLock, const mvmplus::MethodRef<L, Min, Max>& handler)
{
    Atom button = kit::construct(env, Type::iosFrameButton, self->toAtom(), A(ignoreLock));
    registryCall(env, self, true, button, "ios_btn_clicked", handler);
    return button;
}

bool optionFlag(MethodEnv* env, BaseObject* self, const char* group, const char* name, bool fallback)
{
    return atomToBoolean(kit::call(env, Member::iosOptionManager_GetOptionAsBool, options(env, self),
        kit::textAtom(env, group), kit::textAtom(env, name), A(fallback)));
}

// A bar button of the layout: its flag, its creation on first need, its caption and greyed state.
// The frame's handlers of its buttons' clicks: (event) or none.
using FrameHandler = mvmplus::MethodRef<LibraryTag, 0, 1>;

// One row of the bottom bar's button table. The fields of the frame are named by pointers to
// members, so one function can serve all rows while each button keeps a slot and a flag of its
// own.
struct BarButton {
    // Where the made button is kept; it holds nothing until the button is first shown.
    Atom iosFrameInstanceSlots::*slot;
    // Written at each update of the bar and read by layoutBottomBar, which places only buttons
    // whose flag is set.
    uint32_t iosFrameInstanceSlots::*enabled;
    // The control's name for the control manager, asked once for its presence in the layout and
    // once for its greyed state.
    const char* id;
    // A key for the string manager and not the text on the button. It can differ from the id: the
    // control "previous" takes its caption from "prev".
    const char* caption;
    // Handed on to the button's constructor. It is false for Next and Previous and true for
    // Finish, Submit and Submit All.
    bool ignoreLock;
    FrameHandler handler;
    // Null for a button without an icon; iconAlign is then not read and may be null too.
    const char* icon;
    const char* iconAlign;
};

// Brings one button in line with the layout. The flag is written first in either case, since the
// layout goes by it. A button that is not in the layout is taken off the display list but keeps
// its slot, so it comes back later with its click handler still registered.
void updateBarButton(MethodEnv* env, BaseObject* self, const BarButton& b)
{
    bool shown = inLayout(env, self, b.id);
    frameSlots(self, env)->*b.enabled = shown;
    Atom button = frameSlots(self, env)->*b.slot;
    if (!shown) {
        detach(env, button);
        return;
    }
    if (kit::isNothing(button)) {
        button = newFrameButton(env, self, b.ignoreLock, b.handler);
        // Sizing and icon are set once, when the button is made. The caption and the greyed state
        // further down are set again at each update, because the string table or the control's
        // state may have changed in between.
        kit::set(env, Member::iosFrameButton_SizeToFit, button, trueAtom);
        if (b.icon) {
            kit::set(env, Member::iosFrameButton_IconId, button, kit::textAtom(env, b.icon));
            kit::set(env, Member::iosFrameButton_IconAlign, button, kit::textAtom(env, b.iconAlign));
        }
        storeAtom(self, &(frameSlots(self, env)->*b.slot), button);
    }
    Atom caption
        = kit::call(env, Member::iosStringManager_GetString, strings(env, self), kit::textAtom(env, b.caption));
    kit::set(env, Member::iosFrameButton_Text, button, kit::textAtom(env, kit::textOf(env, caption)));
    // The control manager is asked for the disabled state, while the button has an Enabled
    // property, hence the negation below.
    bool greyed = atomToBoolean(
        kit::call(env, Member::iosControlManager_IsDisabledState, controls(env, self), kit::textAtom(env, b.id)));
    kit::set(env, Member::iosFrameButton_Enabled, button, A(!greyed));
    attach(env, self, button);
}

// Brings the bar's controls in line with the layout: captions, pause/play, the five buttons, then
// the seek bar. The seek bar has to come last, because its width depends on the Submit All button
// and its constructor is given the pause/play control.
void updateBottomBar(MethodEnv* env, BaseObject* self)
{
    iosFrameInstanceSlots* f = frameSlots(self, env);
    // The bar's height becomes the bottom margin of the slide area. This function runs only while
    // the bar is switched on; otherwise the margin keeps the 0 that UpdateControls has set.
    f->m_nMarginBottom = f->BOTTOMBAR_HEIGHT;
    // The full width, 374, unless Submit All takes part of it below.
    double seekWidth = f->SEEKBAR_WIDTH;

    // The captions button, selected while captions are on.
    bool captionsShown = inLayout(env, self, "closed_captions");
    frameSlots(self, env)->m_bCaptionsButtonEnabled = captionsShown;
    Atom captions = frameSlots(self, env)->m_spCaptions;
    if (captionsShown) {
        if (kit::isNothing(captions)) {
            captions = newFrameButton(env, self, true, Member::iosFrame_TriggerToggleCaption);
            kit::set(env, Member::iosFrameButton_IconId, captions,
                kit::textAtom(env, "com.brightlane.ios.v2_0.icons.wgCaptionIcon"));
            kit::set(env, Member::iosFrameButton_IconAlign, captions, kit::textAtom(env, "center"));
            // This button has an icon and is given no text, so it gets a fixed 40 by 36 where the
            // others are sized to fit their caption.
            kit::set(env, Member::iosFrameButton_MinWidth, captions, kit::num(env, 40));
            kit::set(env, Member::iosSprite_width, captions, kit::num(env, 40));
            kit::set(env, Member::iosSprite_height, captions, kit::num(env, 36));
            kit::set(env, Member::iosFrameButton_Selectable, captions, trueAtom);
            storeAtom(self, &frameSlots(self, env)->m_spCaptions, captions);
        }
        // Set at each update and not only on creation: the captions setting can change while there
        // is no button yet, and the button has to show the stored state when it first appears.
        kit::set(env, Member::iosFrameButton_Selected, captions,
            A(static_cast<bool>(frameSlots(self, env)->m_bCaptionsEnabled)));
        attach(env, self, captions);
    } else if (!kit::isNothing(captions) && atomToBoolean(kit::get(env, Member::iosSprite_OnStage, captions))) {
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, self->toAtom(), captions);
    }

    bool playShown = inLayout(env, self, "pauseplay");
    frameSlots(self, env)->m_bPausePlayEnabled = playShown;
    Atom play = frameSlots(self, env)->m_spPausePlay;
    if (playShown) {
        if (kit::isNothing(play)) {
            // Made before the seek bar further down, which receives whatever this slot holds.
            play = kit::construct(env, Type::iosPausePlay, self->toAtom());
            registryCall(env, self, true, play, "ios_btn_clicked", Member::iosFrame_TriggerPlayPause);
            storeAtom(self, &frameSlots(self, env)->m_spPausePlay, play);
        }
        attach(env, self, play);
    } else {
        detach(env, play);
    }

    using F = iosFrameInstanceSlots;
    // The order of the rows is the order in which the buttons are attached, so it decides which
    // lies above which. Where they stand on the bar comes from layoutBottomBar.
    const BarButton buttons[] = {
        { &F::m_spNext, &F::m_bNextEnabled, "next", "next", false, Member::iosFrame_TriggerNextEvent, "icon_next",
            "right" },
        { &F::m_spPrevious, &F::m_bPreviousEnabled, "previous", "prev", false, Member::iosFrame_TriggerPreviousEvent,
            "icon_prev", "left" },
        { &F::m_spFinish, &F::m_bFinishEnabled, "finish", "finish", true, Member::iosFrame_TriggerFinishEvent, nullptr,
            nullptr },
        { &F::m_spSubmit, &F::m_bSubmitEnabled, "submit", "submit", true, Member::iosFrame_TriggerSubmitEvent, nullptr,
            nullptr },
        { &F::m_spSubmitAll, &F::m_bSubmitAllEnabled, "submitall", "submitall", true,
            Member::iosFrame_TriggerSubmitAllEvent, nullptr, nullptr },
    };
    for (const BarButton& b : buttons)
        updateBarButton(env, self, b);
    f = frameSlots(self, env);
    // Submit All takes its room from the seek bar. With a button 90 wide the bar gets 374 - 90 =
    // 284; the result is cut to a whole number, so 90.5 gives 283. This has to follow the loop
    // above, which makes the button and sets its flag.
    if (f->m_bSubmitAllEnabled)
        seekWidth
            = double(int32_t(374 - kit::toNumber(kit::get(env, api::Member::DisplayObject_width, f->m_spSubmitAll))));

    bool seekShown = inLayout(env, self, "seekbar");
    frameSlots(self, env)->m_bSeekEnabled = seekShown;
    Atom seekbar = frameSlots(self, env)->m_spSeekbar;
    if (seekShown) {
        if (kit::isNothing(seekbar)) {
            f = frameSlots(self, env);
            // The pause/play slot may be empty here, when the layout has not yet called for that
            // control.
            seekbar = kit::construct(env, Type::iosSeekbar, self->toAtom(), A(f->m_oTimeline), f->m_spPausePlay);
            storeAtom(self, &frameSlots(self, env)->m_spSeekbar, seekbar);
        }
        // The width is set at each update, because Submit All may have appeared or gone since the
        // last one.
        kit::set(env, Member::iosSprite_width, seekbar, kit::num(env, seekWidth));
        attach(env, self, seekbar);
    } else {
        detach(env, seekbar);
    }
}

// The first sidebar tab in the layout whose "tabs" item is switched on.
bool sidebarTabsShown(MethodEnv* env, BaseObject* self)
{
    Atom list = kit::call(env, Member::iosOptionManager_GetOptionList, options(env, self),
        kit::textAtom(env, "sidebaroptions"), kit::textAtom(env, "tabs"), kit::textAtom(env, ""));
    for (const char* tab : { "outline", "glossary", "transcript" }) {
        if (!inLayout(env, self, tab) || kit::isNothing(list))
            continue;
        // Being in the layout is not enough: the tab also needs an item in the list, and that
        // item's value must be "true". A glossary that is in the layout but whose item says
        // "false" does not count, and the next tab is tried.
        Atom item = kit::call(env, Member::iosOptionList_GetListItemByName, list, kit::textAtom(env, tab));
        if (!kit::isNothing(item)
            && kit::textOrEmpty(env, kit::get(env, Member::iosOptionListItem_Value, item)) == u"true")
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
    // The margins start from 0 and are raised by the parts that are shown: the top bar adds 45
    // above, the bottom bar 48 below and the sidebar its width on the left. Without the reset, a
    // part that has gone would go on holding its space.
    f->m_nMarginTop = f->m_nMarginBottom = f->m_nMarginLeft = f->m_nMarginRight = 0;
    Atom optionManager = options(env, self);
    // The last known position is the fallback, so an option that is missing now does not throw the
    // sidebar back to the side it started on.
    Atom position = kit::call(env, Member::iosOptionManager_GetOptionAsString, optionManager,
        kit::textAtom(env, "sidebaroptions"), kit::textAtom(env, "sidebar_enabled.sidebarpos"), A(f->m_strSidebarPos));
    storeString(self, &frameSlots(self, env)->m_strSidebarPos, atomToString(env->core(), position));
    frameSlots(self, env)->m_bTitleEnabled = optionFlag(env, self, "sidebaroptions", "title_enabled", false);
    Atom title = kit::call(env, Member::iosOptionManager_GetOptionAsString, optionManager,
        kit::textAtom(env, "sidebaroptions"), kit::textAtom(env, "title_enabled.title_text"), kit::textAtom(env, ""));
    storeString(self, &frameSlots(self, env)->m_strProjectTitle, atomToString(env->core(), title));
    frameSlots(self, env)->m_bTimerEnabled = optionFlag(env, self, "sidebaroptions", "time_enabled", true);
    frameSlots(self, env)->m_bLinksEnabled = iosFrame_CalcLinksEnabled(self, env);
    frameSlots(self, env)->m_bBottomBarEnabled = optionFlag(env, self, "bottombaroptions", "bottombar_enabled", true);

    f = frameSlots(self, env);
    bool full = f->m_bSlideFullScreen;
    // Full-slide mode overrides the options after they have been read: the bars, links and timer
    // are forced off and the top margin stays 0. The title's flag keeps the option's value; only
    // its text leaves the display list.
    if (full) {
        f->m_bBottomBarEnabled = f->m_bLinksEnabled = f->m_bTimerEnabled = false;
        detach(env, f->m_spTitle);
    } else {
        f->m_nMarginTop = f->TOPBAR_HEIGHT;
        Atom titleText = f->m_spTitle;
        if (f->m_bTitleEnabled) {
            // Made on first need, with its look and text set here; later updates only put it back
            // on the display list.
            if (kit::isNothing(titleText)) {
                titleText = kit::construct(env, Type::iosText);
                kit::set(env, Member::iosText_Autosize, titleText, trueAtom);
                kit::set(env, Member::iosText_Bold, titleText, trueAtom);
                kit::set(env, Member::iosText_Size, titleText, kit::num(env, 18));
                kit::set(env, Member::iosText_TextFill, titleText, fx::solidFill(env, 0xCCCBC7));
                kit::set(env, Member::iosText_ShadowFill, titleText, fx::solidFill(env, 0x000000));
                kit::set(env, Member::iosText_Text, titleText, A(frameSlots(self, env)->m_strProjectTitle));
                storeAtom(self, &frameSlots(self, env)->m_spTitle, titleText);
            }
            attach(env, self, titleText);
        } else if (hasParent(env, titleText)) {
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, self->toAtom(), titleText);
        }
    }

    if (frameSlots(self, env)->m_bBottomBarEnabled) {
        updateBottomBar(env, self);
    } else {
        // With the bar off, its controls leave the display list but stay in their slots, so
        // switching the bar on again reuses them.
        f = frameSlots(self, env);
        // The captions button stays where it is.
        for (Atom control : { f->m_spNext, f->m_spPrevious, f->m_spFinish, f->m_spSubmit, f->m_spSubmitAll,
                 f->m_spPausePlay, f->m_spSeekbar })
            detach(env, control);
    }

    // Worked out before m_bSidebarEnabled below, which is built from it.
    frameSlots(self, env)->m_bSidebarControls = sidebarTabsShown(env, self);
    // The logo needs both its option and its place in the control layout.
    frameSlots(self, env)->m_bLogoEnabled
        = optionFlag(env, self, "sidebaroptions", "logo_enabled", false) && inLayout(env, self, "logo");
    bool sidebarOption = optionFlag(env, self, "sidebaroptions", "sidebar_enabled", false);
    f = frameSlots(self, env);
    // The sidebar shows when it is wanted, by its option or by a tab, and when it has something to
    // show: the logo, a tab or the presenter video. The option alone is therefore not enough,
    // while one shown tab fulfils both halves.
    f->m_bSidebarEnabled = (sidebarOption || f->m_bSidebarControls)
        && (f->m_bLogoEnabled || f->m_bSidebarControls || f->m_bPresenterVideoEnabled);

    // The background composes its bars anew.
    Atom background = f->m_oBackground;
    // Called only now because the sidebar and bottom bar flags are final here, with the full-slide
    // override taken into account.
    if (!kit::isNothing(background))
        kit::call(env, Member::iosBackground_UpdateControls, background, A(static_cast<bool>(f->m_bSidebarEnabled)),
            A(static_cast<bool>(f->m_bBottomBarEnabled)), A(!full));

    // The sidebar is made on the first layout.
    f = frameSlots(self, env);
    Atom sidebar = f->m_spSidebar;
    if (kit::isNothing(sidebar)) {
        sidebar = kit::construct(env, Type::iosSidebar, self->toAtom());
        storeAtom(self, &frameSlots(self, env)->m_spSidebar, sidebar);
    }
    if (frameSlots(self, env)->m_bSidebarEnabled) {
        if (!kit::isNothing(sidebar)) {
            // Index 2 is just above the background and the slide container. Added at the end of
            // the list like the other controls, the sidebar would lie over the bar's buttons that
            // were attached before it.
            kit::call(
                env, api::Member::DisplayObjectContainer_addChildAt, self->toAtom(), sidebar, intAtom(env->core(), 2));
            // The margin follows the width the sidebar reports, cut to a whole number. The slide
            // area and the left link bar both start from it.
            frameSlots(self, env)->m_nMarginLeft
                = doubleToInt32(kit::toNumber(kit::get(env, Member::iosSprite_width, sidebar)));
        } else {
            frameSlots(self, env)->m_nMarginLeft = kSidebarStandInWidth;
        }
    } else {
        detach(env, sidebar);
    }

    // The exit button does not depend on the control layout or on an option: it is made at the
    // first update, with a fixed label, and is shown whenever the frame is not in full-slide mode.
    Atom exit = frameSlots(self, env)->m_spExitCourse;
    if (kit::isNothing(exit)) {
        exit = newFrameButton(env, self, true, Member::iosFrame_TriggerExitEvent);
        kit::set(env, Member::iosFrameButton_SizeToFit, exit, trueAtom);
        kit::set(env, Member::iosFrameButton_IconId, exit, kit::textAtom(env, "icon_prev"));
        kit::set(env, Member::iosFrameButton_IconAlign, exit, kit::textAtom(env, "left"));
        kit::set(env, Member::iosFrameButton_Text, exit, kit::textAtom(env, "Library"));
        storeAtom(self, &frameSlots(self, env)->m_spExitCourse, exit);
    }
    if (full)
        detach(env, exit);
    else
        attach(env, self, exit);

    // A timer display that is on the list is added again, so that it lies above the controls
    // attached before it. One without a parent stays off, because AddTimer decides when it
    // appears.
    Atom timer = frameSlots(self, env)->m_spTimer;
    if (hasParent(env, timer))
        attach(env, self, timer);
}

// ---- layout ----

namespace {

// These repeat the values the constructor gives to the frame's own fields, such as TOPBAR_HEIGHT
// and BOTTOMBAR_HEIGHT. UpdateControls and AddTimer read the fields while the layout functions
// read these constants, so a changed size has to be changed in both places.
constexpr int32_t kTopBarHeight = 45;
constexpr int32_t kBottomBarTop = 720;
constexpr int32_t kBottomBarHeight = 48;
// The gap between neighbours in the right-hand group of the bottom bar. The left-hand group uses
// 18, written out where it is laid out.
constexpr int32_t kButtonMargin = 21;
// The space kept free around the slide. At the top it gives way to kLinkHeight while the link bars
// are on.
constexpr int32_t kSlideMargin = 27;
constexpr int32_t kLinkHeight = 32;
constexpr int32_t kLinkMargin = 27;
constexpr int32_t kLinkTop = 12;
// Shifts the left-hand group of the bottom bar past the sidebar. The slide's left margin comes
// from the sidebar's reported width instead, so the two have to agree for the bar and the slide to
// line up.
constexpr int32_t kSidebarWidth = 202;
// Beyond this travel a swipe navigates.
constexpr int32_t kSwipeTravel = 100;

// The y of a bottom-bar control: centred in the bar (halves upwards), one point lower.
double barY(MethodEnv* env, Atom control)
{
    // A control 36 high: 720 + 6 + 0.5 = 726.5, floored to 726, plus 1 gives 727. For one 35 high
    // the centre falls on a half: 720 + 6.5 + 0.5 = 727, plus 1 gives 728.
    return std::floor(kBottomBarTop
               + (kBottomBarHeight - kit::toNumber(kit::get(env, api::Member::DisplayObject_height, control))) * 0.5
               + 0.5)
        + 1;
}

// The current size as the sprite base holds it, not the fixed STAGE_WIDTH and STAGE_HEIGHT.
double frameWidth(BaseObject* self, MethodEnv* env) { return base(self, env)->m_nWidth; }
double frameHeight(BaseObject* self, MethodEnv* env) { return base(self, env)->m_nHeight; }

Atom rectangle(MethodEnv* env, double x, double y, double w, double h)
{
    return kit::construct(
        env, api::Type::Rectangle, kit::num(env, x), kit::num(env, y), kit::num(env, w), kit::num(env, h));
}

// Places the bar's controls along two running edges: `c` moves left from the frame's right side
// and `a` moves right from the left side. A control that is switched off or not made yet is
// skipped without moving the edge, so its neighbour takes its place and no gap is left.
void layoutBottomBar(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosFrameInstanceSlots* f = frameSlots(self, env);
    // From the right edge leftwards: Finish, Submit, Next, then Previous.
    double c = std::trunc(frameWidth(self, env) - 6);
    // In a frame 1024 wide `c` starts at 1018. A Finish button 80 wide then stands at 938, and `c`
    // becomes 1018 - (80 + 21) = 917, which is the right edge of the next button.
    const std::pair<Atom, bool> right[] = { { f->m_spFinish, f->m_bFinishEnabled },
        { f->m_spSubmit, f->m_bSubmitEnabled }, { f->m_spNext, f->m_bNextEnabled } };
    for (const auto& [control, enabled] : right) {
        if (!enabled || kit::isNothing(control))
            continue;
        double w = kit::toNumber(kit::get(env, api::Member::DisplayObject_width, control));
        kit::set(env, api::Member::DisplayObject_y, control, kit::num(env, barY(env, control)));
        kit::set(env, api::Member::DisplayObject_x, control, kit::num(env, c - w));
        c = std::trunc(c - (w + kButtonMargin));
    }
    f = frameSlots(self, env);
    // Previous ends where the last right-hand button left `c`. The edge is not moved afterwards,
    // since nothing else on this side follows.
    if (f->m_bPreviousEnabled && !kit::isNothing(f->m_spPrevious)) {
        Atom previous = f->m_spPrevious;
        kit::set(env, api::Member::DisplayObject_y, previous, kit::num(env, barY(env, previous)));
        kit::set(env, api::Member::DisplayObject_x, previous,
            kit::num(env, c - kit::toNumber(kit::get(env, api::Member::DisplayObject_width, previous))));
    }
    // The sidebar, then from its edge rightwards the captions button, Submit All and pause/play.
    f = frameSlots(self, env);
    // The left group starts at 17 without a sidebar and at 202 + 17 = 219 with one.
    double a = 17;
    if (f->m_bSidebarEnabled) {
        if (!kit::isNothing(f->m_spSidebar)) {
            Atom sidebar = f->m_spSidebar;
            kit::set(env, api::Member::DisplayObject_x, sidebar, kit::num(env, 0));
            kit::set(env, api::Member::DisplayObject_y, sidebar, kit::num(env, kTopBarHeight));
            // The sidebar runs from under the top bar to the frame's lower edge, beside the bottom
            // bar and not above it: 768 - 45 = 723 high in a frame 768 high.
            kit::set(
                env, api::Member::DisplayObject_height, sidebar, kit::num(env, frameHeight(self, env) - kTopBarHeight));
        }
        a = kSidebarWidth + 17;
    }
    f = frameSlots(self, env);
    const std::pair<Atom, bool> left[] = { { f->m_spCaptions, f->m_bCaptionsButtonEnabled },
        { f->m_spSubmitAll, f->m_bSubmitAllEnabled }, { f->m_spPausePlay, f->m_bPausePlayEnabled } };
    for (const auto& [control, enabled] : left) {
        if (!enabled || kit::isNothing(control))
            continue;
        kit::set(env, api::Member::DisplayObject_x, control, kit::num(env, a));
        kit::set(env, api::Member::DisplayObject_y, control, kit::num(env, barY(env, control)));
        // A captions button 40 wide at 219 puts the next control at 219 + 40 + 18 = 277. Cutting
        // the sum keeps each following control on a whole coordinate.
        a = std::trunc(a + kit::toNumber(kit::get(env, api::Member::DisplayObject_width, control)) + 18);
    }
    f = frameSlots(self, env);
    // The seek bar starts where the left group ended. Its width was already set by
    // updateBottomBar, so only the position is given here.
    if (f->m_bSeekEnabled && !kit::isNothing(f->m_spSeekbar)) {
        Atom seekbar = f->m_spSeekbar;
        kit::set(env, api::Member::DisplayObject_x, seekbar, kit::num(env, a));
        kit::set(env, api::Member::DisplayObject_y, seekbar, kit::num(env, barY(env, seekbar)));
    }
}

// Takes the link bars off the display list when links are off. Otherwise it shortens links that do
// not fit, sets one bar at each end of the room beside the sidebar, and adds both again, which
// puts them above what was attached before.
void layoutLinks(tapestry::SpriteObject* self, MethodEnv* env)
{
    iosFrameInstanceSlots* f = frameSlots(self, env);
    Atom leftBar = f->m_spLeftLinks;
    Atom rightBar = f->m_spRightLinks;
    if (!f->m_bLinksEnabled) {
        for (Atom bar : { leftBar, rightBar })
            if (!kit::isNothing(bar) && !kit::isNothing(kit::get(env, api::Member::DisplayObject_parent, bar)))
                kit::call(env, api::Member::DisplayObjectContainer_removeChild, self->toAtom(), bar);
        return;
    }
    // The two bars are measured against each other below, so nothing is laid out unless both
    // exist.
    if (kit::isNothing(leftBar) || kit::isNothing(rightBar))
        return;
    // The room between the side margins: with a sidebar of 202 in a frame 1024 wide it is 822.
    double available = std::trunc(frameWidth(self, env) - (f->m_nMarginLeft + f->m_nMarginRight));
    // Bars wider together than the room are shortened, their links taken as one list.
    if (available < kit::toNumber(kit::get(env, api::Member::DisplayObject_width, leftBar))
            + kit::toNumber(kit::get(env, api::Member::DisplayObject_width, rightBar))) {
        // The left bar's links come first in the list, then the right bar's, each in index order.
        Atom links = kit::newArray(env);
        for (Atom bar : { leftBar, rightBar }) {
            int32_t n = doubleToInt32(kit::toNumber(kit::get(env, Member::iosLinks_LinkCount, bar)));
            for (int32_t i = 0; i < n; ++i)
                kit::push(env, links, kit::call(env, Member::iosLinks_GetLinkByIndex, bar, intAtom(env->core(), i)));
        }
        kit::callStatic(env, Member::iosLinks_static_UpdateLinkLength, links, kit::num(env, available));
        // Shortening changes the links and not their places, so each bar arranges its own links
        // again. This has to happen before the right bar's width is read for its position below.
        kit::call(env, Member::iosLinks_UpdateLinkPosition, leftBar);
        kit::call(env, Member::iosLinks_UpdateLinkPosition, rightBar);
    }
    f = frameSlots(self, env);
    // With the top bar showing, both bars stand at 45 + 12 = 57.
    double y = f->m_nMarginTop + kLinkTop;
    kit::set(env, api::Member::DisplayObject_x, leftBar, kit::num(env, f->m_nMarginLeft + kLinkMargin));
    // Mirrors the left bar: the right edge ends 27 points inside the right margin. A bar 200 wide
    // in a frame 1024 wide, with no right margin, stands at 1024 - (200 + 0 + 27) = 797.
    kit::set(env, api::Member::DisplayObject_x, rightBar,
        kit::num(env,
            frameWidth(self, env)
                - (kit::toNumber(kit::get(env, api::Member::DisplayObject_width, rightBar)) + f->m_nMarginRight
                    + kLinkMargin)));
    kit::set(env, api::Member::DisplayObject_y, leftBar, kit::num(env, y));
    kit::set(env, api::Member::DisplayObject_y, rightBar, kit::num(env, y));
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), leftBar);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), rightBar);
}

// Compares the four sides as plain numbers with no tolerance. Redraw uses it on two results of the
// same calculation, so an unchanged layout gives equal numbers and any real change is noticed.
bool sameRect(MethodEnv* env, Atom a, Atom b)
{
    using R = api::RectangleInstanceSlots;
    const std::pair<double R::*, const char*> sides[]
        = { { &R::x, "x" }, { &R::y, "y" }, { &R::width, "width" }, { &R::height, "height" } };
    for (const auto& [side, name] : sides) {
        if (kit::toNumber(kit::fieldOf(env, a, side, name)) != kit::toNumber(kit::fieldOf(env, b, side, name)))
            return false;
    }
    return true;
}

// Whether the control is in the layout, hidden-frame mode left aside.
bool present(MethodEnv* env, BaseObject* self, const char* id)
{
    // The two extra arguments are what sets this call apart from the one in inLayout. HandlePan
    // needs the difference: in full-slide mode the bar is gone, but a swipe should still find the
    // Next control.
    return atomToBoolean(kit::call(env, Member::iosControlManager_IsControlEnabled, controls(env, self),
        kit::textAtom(env, id), trueAtom, falseAtom));
}

} // namespace

// One layout pass: the controls if they are dirty, the slide scale, the title, the exit button,
// both bars, then the slide container with its clipping. The margins from UpdateControls are
// needed by the scale, and the scale by the slide area, so these steps cannot change places.
void iosFrame_Redraw(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Before the frame XML is in, or while rendering is held, the redraw waits. The frame's layout
    // never clears its dirty flags: once ready, every redraw lays it out again.
    if (!frameSlots(self, env)->m_bReady || base(self, env)->m_bRenderSuspended) {
        kit::callWithFrame(env, Member::iosSprite_QueueRedraw, self->toAtom());
        return;
    }
    if (base(self, env)->m_bControlsDirty)
        kit::call(env, Member::iosFrame_UpdateControls, self->toAtom());
    kit::call(env, Member::iosFrame_UpdateSlideScale, self->toAtom());
    iosFrameInstanceSlots* f = frameSlots(self, env);
    if (f->m_bTitleEnabled && !kit::isNothing(f->m_spTitle)) {
        Atom title = f->m_spTitle;
        kit::set(env, api::Member::DisplayObject_x, title,
            kit::num(env,
                (frameWidth(self, env) - kit::toNumber(kit::get(env, api::Member::DisplayObject_width, title))) * 0.5));
        // Only the y is floored: in the 45 high top bar a title 24 high gets (45 - 24) * 0.5 =
        // 10.5, so 10. The x above may stay on a half.
        kit::set(env, api::Member::DisplayObject_y, title,
            kit::num(env,
                std::floor(
                    (kTopBarHeight - kit::toNumber(kit::get(env, api::Member::DisplayObject_height, title))) * 0.5)));
    }
    // UpdateControls makes the exit button at its first run, so a missing one means that the
    // controls have not been made. The rest of the pass is then left out.
    Atom exit = frameSlots(self, env)->m_spExitCourse;
    if (kit::isNothing(exit))
        return;
    kit::set(env, api::Member::DisplayObject_x, exit, kit::num(env, 30));
    kit::set(env, api::Member::DisplayObject_y, exit,
        kit::num(env, (kTopBarHeight - kit::toNumber(kit::get(env, api::Member::DisplayObject_height, exit))) * 0.5));
    layoutBottomBar(self, env);
    layoutLinks(self, env);

    f = frameSlots(self, env);
    Atom container = A(f->m_spSlideContainer);
    if (f->m_bSlideFullScreen) {
        kit::set(env, api::Member::DisplayObject_x, container, kit::num(env, 0));
        kit::set(env, api::Member::DisplayObject_y, container, kit::num(env, 0));
    } else {
        // Matches the offsets in CalcContentAreaRect, in frame units because the container's
        // position is not affected by its own scale. With a sidebar of 202 and links on it stands
        // at 202 + 27 = 229 and 45 + 32 = 77; with the links off the y is 45 + 27 = 72.
        kit::set(env, api::Member::DisplayObject_x, container, kit::num(env, f->m_nMarginLeft + kSlideMargin));
        kit::set(env, api::Member::DisplayObject_y, container,
            kit::num(env, f->m_nMarginTop + (f->m_bLinksEnabled ? kLinkHeight : kSlideMargin)));
    }
    // The old area is copied before the new one takes its place, so there is something to compare
    // with. When none is stored yet, an all-zero rectangle is used, and an area of any size then
    // counts as a change.
    Atom previous = A(frameSlots(self, env)->m_rectContentArea);
    previous = !kit::isNothing(previous) ? kit::call(env, api::Member::Rectangle_clone, previous)
                                         : rectangle(env, 0, 0, 0, 0);
    tapestry::RectangleObject* area = iosFrame_CalcContentAreaRect(self, true, env);
    storeObject(self, &frameSlots(self, env)->m_rectContentArea, area);
    // The new area is already stored when the notice goes out, so an engine that answers it by
    // calling GetSlideRect gets the new values. An unchanged area sends nothing, which keeps
    // repeated redraws quiet.
    if (!sameRect(env, A(area), previous)) {
        kit::call(env, Member::iosFrame_ShowSlideContainer, self->toAtom());
        tell(env, self, "wg_frm_slide_rect_changed");
    }
    area = frameSlots(self, env)->m_rectContentArea;
    // scrollRect is measured in the container's own units, before its scale is applied, which is
    // why the area is kept in slide units. At a scale of 0.8 a clip 960 wide covers 768 points on
    // the frame.
    kit::set(env, api::Member::DisplayObject_scrollRect, A(frameSlots(self, env)->m_spSlideContainer),
        rectangle(env, 0, 0, kit::slotsOf<api::RectangleInstanceSlots>(env, A(area))->width,
            kit::slotsOf<api::RectangleInstanceSlots>(env, A(area))->height));
}

// The room left for the slide. In a frame of 1024 by 768 with a sidebar of 202, links and bottom
// bar, it is at 229, 77 with a width of 1024 - (27 + 27 + 202) = 768 and a height of 768 - (27 +
// 32 + 45 + 48) = 616. With `inSlideUnits` all four are divided by the scale: at 0.8 the width is
// 960. In full-slide mode it is the whole frame.
tapestry::RectangleObject* iosFrame_CalcContentAreaRect(tapestry::SpriteObject* self, bool inSlideUnits, MethodEnv* env)
{
    iosFrameInstanceSlots* f = frameSlots(self, env);
    double k = inSlideUnits ? 1 / f->m_nSlideScale : 1;
    double x = 0;
    double y = 0;
    double w = frameWidth(self, env);
    double h = frameHeight(self, env);
    if (!f->m_bSlideFullScreen) {
        // The same choice as in Redraw: the link bars' height replaces the upper slide margin
        // while the links are on. The two places have to stay alike, or the clip would not match
        // the container's position.
        double top = f->m_bLinksEnabled ? kLinkHeight : kSlideMargin;
        x = f->m_nMarginLeft + kSlideMargin;
        y = f->m_nMarginTop + top;
        w = w - (kSlideMargin + (kSlideMargin + (f->m_nMarginLeft + f->m_nMarginRight)));
        h = h - (kSlideMargin + top + f->m_nMarginTop + f->m_nMarginBottom);
    }
    return static_cast<tapestry::RectangleObject*>(atomObject(rectangle(env, k * x, k * y, k * w, k * h)));
}

// Fits the slide into the free area without distorting it, by taking the smaller of the two
// ratios. A slide of 960 by 720 in an area of 768 by 616 gives 0.8 and about 0.856, so 0.8 is used
// and some height stays free.
void iosFrame_UpdateSlideScale(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Asked for in frame units. In slide units the area would already contain the old scale, and
    // the new one would be worked out from it.
    Atom r = A(iosFrame_CalcContentAreaRect(self, false, env));
    double w = std::trunc(kit::slotsOf<api::RectangleInstanceSlots>(env, r)->width);
    double h = std::trunc(kit::slotsOf<api::RectangleInstanceSlots>(env, r)->height);
    iosFrameInstanceSlots* f = frameSlots(self, env);
    double slideWidth = f->m_nDefaultSlideWidth;
    double slideHeight = f->m_nDefaultSlideHeight;
    // A difference of up to 5 points in both directions counts as a fit and does not call for a
    // new scale. Full-slide mode works the scale out regardless.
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
        kit::set(env, api::Member::DisplayObject_scaleX, container, kit::num(env, scale));
        kit::set(env, api::Member::DisplayObject_scaleY, container, kit::num(env, scale));
    }
    f = frameSlots(self, env);
    // A scale is announced only when it differs from the last one announced. m_nLastScale is
    // updated before the dispatch, so a listener that sets off another layout does not cause the
    // same notice again.
    if (f->m_nSlideScale != f->m_nLastScale) {
        f->m_nLastScale = f->m_nSlideScale;
        Atom changed
            = kit::construct(env, Type::iosEventLayout, kit::textAtom(env, "ios_scale_changed"), falseAtom, falseAtom);
        kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(), changed);
    }
}

void iosFrame_ShowSlideContainer(tapestry::SpriteObject*, MethodEnv*) { }

// ---- gestures ----

void iosFrame_HandleZoom(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    // The total zoom of a gesture is built up over its events in m_nZoomScale, and the frame
    // switches mode only when the gesture ends.
    if (!event)
        return;
    Atom e = event->toAtom();
    std::u16string phase = kit::textOf(env, kit::get(env, api::Member::GestureEvent_phase, e));
    double scaleY = kit::toNumber(kit::get(env, api::Member::TransformGestureEvent_scaleY, e));
    iosFrameInstanceSlots* f = frameSlots(self, env);
    if (phase == u"begin") {
        // A new gesture starts the product afresh, so nothing is left over from the one before.
        f->m_nZoomScale = scaleY;
    } else if (phase == u"update") {
        // Each event carries a factor relative to the one before it, so the factors are
        // multiplied: 1 at the start, then 1.5 and 1.2, make 1.8.
        f->m_nZoomScale = f->m_nZoomScale * scaleY;
    } else if (phase == u"end") {
        f->m_nZoomScale = f->m_nZoomScale * scaleY;
        bool android = (kit::statics<qxUtilsClassSlots>(env)->IsAndroid != 0);
        // Two thresholds, picked by platform. On Android a total above 1.5 enters full-slide mode
        // and one below 0.9 leaves it; a total in between changes nothing, so a slight pinch does
        // not flip the mode.
        double enter = android ? 1.5 : 20;
        double leave = android ? 0.9 : 0.75;
        f = frameSlots(self, env);
        // The current mode is tested as well, so spreading again in full-slide mode does not set
        // off a needless new layout.
        if (f->m_nZoomScale > enter && !f->m_bSlideFullScreen)
            kit::call(env, Member::iosFrame_DisablePlayerFrame, self->toAtom(), trueAtom);
        else if (f->m_nZoomScale < leave && f->m_bSlideFullScreen)
            kit::call(env, Member::iosFrame_DisablePlayerFrame, self->toAtom(), falseAtom);
    }
}

void iosFrame_HandlePan(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    // The sideways travel of a gesture is summed in m_nPanXOffSet, and the swipe is judged only
    // when the gesture ends.
    if (!event)
        return;
    Atom e = event->toAtom();
    std::u16string phase = kit::textOf(env, kit::get(env, api::Member::GestureEvent_phase, e));
    double offset = kit::toNumber(kit::get(env, api::Member::TransformGestureEvent_offsetX, e));
    iosFrameInstanceSlots* f = frameSlots(self, env);
    if (phase == u"begin") {
        // The first offset replaces the sum, so travel from an earlier gesture does not count.
        f->m_nPanXOffSet = doubleToInt32(offset);
        return;
    }
    // Other phases neither add travel nor end the swipe.
    if (phase != u"update" && phase != u"end")
        return;
    // The sum is kept as a whole number, so the fraction is dropped at each step: 10 and an offset
    // of 3.7 make 13.
    f->m_nPanXOffSet = doubleToInt32(f->m_nPanXOffSet + offset);
    if (phase == u"update")
        return;
    int32_t travel = frameSlots(self, env)->m_nPanXOffSet;
    // A swipe to the left goes forward: Next if the layout has it, otherwise Submit, so one
    // gesture does not press both. The comparison is strict, so a travel of exactly -100 does
    // nothing.
    if (travel < -kSwipeTravel) {
        if (present(env, self, "next"))
            kit::call(env, Member::iosFrame_TriggerNextEvent, self->toAtom(), nullObjectAtom);
        else if (present(env, self, "submit"))
            kit::call(env, Member::iosFrame_TriggerSubmitEvent, self->toAtom(), nullObjectAtom);
    } else if (travel > kSwipeTravel && present(env, self, "previous")) {
        // The swipe calls the same method as the button, with a null event, which that method does
        // not look at.
        kit::call(env, Member::iosFrame_TriggerPreviousEvent, self->toAtom(), nullObjectAtom);
    }
}

// The navigation presses reach the course's triggers as the frame's custom events (the bar buttons
// check the slide's lock before they press).
void iosFrame_TriggerNextEvent(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    // The custom event's name travels as the Id of one common request type, so the engine tells
    // the presses apart by Id and not by event type.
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
// Sends an id chosen by the caller in the same way as the fixed presses above. A null id still
// goes out, as the null string.
void iosFrame_TriggerCustomEvent(tapestry::SpriteObject* self, String* id, MethodEnv* env)
{
    request(env, self, "wg_custom_event", id, true);
}

// A tapped link of a link bar sends its text's data as the custom event; a target that is no text
// has no data to send.
void iosFrame_OnLinkClicked(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom target = event ? kit::get(env, api::Member::Event_target, event->toAtom()) : nullObjectAtom;
    if (!kit::isInstanceOf(env, target, ClassNumber::iosText)) {
        tapestry::frame::frameTrace(env, u"WARNING: a link was tapped that is no text");
        return;
    }
    request(env, self, "wg_custom_event", kit::textOrNull(env, kit::get(env, Member::iosText_Data, target)), true);
}

// Builds its event by hand because request() fills in only the Id, and this one needs a WindowId
// as well. No answer is read.
void iosFrame_GotoSlide(tapestry::SpriteObject* self, String* id, String* windowId, MethodEnv* env)
{
    Atom event = kit::construct(env, Type::wgEventFrame, kit::textAtom(env, "wg_frm_goto_slide"));
    kit::set(env, Member::wgEventFrame_Id, event, id ? stringAtom(id) : nullStringAtom);
    kit::set(env, Member::wgEventFrame_WindowId, event, windowId ? stringAtom(windowId) : nullStringAtom);
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(), event);
}

void iosFrame_DoActionLink(tapestry::SpriteObject* self, String* id, MethodEnv* env)
{
    request(env, self, "wg_action_link", id, true);
}

// ---- captions ----

bool iosFrame_ShowCaptionButton_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Reads the option and not the control layout, so it can differ from m_bCaptionsButtonEnabled,
    // which updateBottomBar sets from the layout.
    return atomToBoolean(kit::call(env, Member::iosOptionManager_GetOptionAsBool, options(env, self),
        kit::textAtom(env, "controls"), kit::textAtom(env, "closed_captions"), falseAtom));
}

bool iosFrame_CaptionsEnabled_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return frameSlots(self, env)->m_bCaptionsEnabled;
}

// Stores the setting and marks the button, but sends nothing to the engine. TriggerToggleCaption
// is the path that reports a change. Without a button the flag alone is kept, and updateBottomBar
// shows it once the button is made.
void iosFrame_CaptionsEnabled_set(tapestry::SpriteObject* self, bool value, MethodEnv* env)
{
    frameSlots(self, env)->m_bCaptionsEnabled = value;
    Atom button = frameSlots(self, env)->m_spCaptions;
    if (!kit::isNothing(button))
        kit::set(env, Member::iosFrameButton_Selected, button, A(value));
}

// Flips the setting, marks the button if there is one, and reports the new state as
// "caption_changed". It is reached by a click on the button and from OnSetCaptionsDisplay, which
// sets the flag up so that the flip gives the wanted value.
void iosFrame_TriggerToggleCaption(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    bool value = !frameSlots(self, env)->m_bCaptionsEnabled;
    frameSlots(self, env)->m_bCaptionsEnabled = value;
    Atom button = frameSlots(self, env)->m_spCaptions;
    if (!kit::isNothing(button))
        kit::set(env, Member::iosFrameButton_Selected, button, A(value));
    Atom event = kit::construct(env, Type::wgEventFrame, kit::textAtom(env, "wg_custom_event"));
    kit::set(env, Member::wgEventFrame_Id, event, kit::textAtom(env, "caption_changed"));
    // ReturnData is used the other way round here: it carries the new state out to the engine
    // instead of bringing an answer back. That is why request(), which does not set it, is not
    // used.
    kit::set(env, Member::wgEventFrame_ReturnData, event, A(value));
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, self->toAtom(), event);
}

// ---- the timeline ----

void iosFrame_TriggerPlayPause(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom timeline = A(frameSlots(self, env)->m_oTimeline);
    if (kit::isNothing(timeline))
        return;
    Atom control = frameSlots(self, env)->m_spPausePlay;
    // The timeline's own state decides what the press does, not what the icon shows at the moment.
    if (atomToBoolean(kit::get(env, Member::wgITimeline_TimelinePlaying, timeline))) {
        // The icon changes before the timeline is told, so the press shows at once. When the
        // timeline sends "qx_update_timeline", UpdatePlayIcon sets the icon from the real state.
        if (!kit::isNothing(control))
            kit::set(env, Member::iosPausePlay_Playing, control, falseAtom);
        kit::call(env, Member::wgITimeline_PauseAnimations, timeline, trueAtom, trueAtom);
    } else {
        if (!kit::isNothing(control))
            kit::set(env, Member::iosPausePlay_Playing, control, trueAtom);
        kit::call(env, Member::wgITimeline_PlayAnimations, timeline);
    }
}

void iosFrame_TriggerReplay(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom timeline = A(frameSlots(self, env)->m_oTimeline);
    if (!kit::isNothing(timeline))
        kit::call(env, Member::wgITimeline_ReplayTimeline, timeline);
}

// Sets the icon from the timeline's present state, and to not playing when there is no timeline. A
// control that is off the display list is left alone. The event is not looked at, so
// OnSlideChanged can call this with null.
void iosFrame_UpdatePlayIcon(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom control = frameSlots(self, env)->m_spPausePlay;
    if (kit::isNothing(control) || kit::isNothing(kit::get(env, api::Member::DisplayObject_parent, control)))
        return;
    Atom timeline = A(frameSlots(self, env)->m_oTimeline);
    kit::set(env, Member::iosPausePlay_Playing, control,
        A(!kit::isNothing(timeline) && atomToBoolean(kit::get(env, Member::wgITimeline_TimelinePlaying, timeline))));
}

// The elapsed and total times of the current timeline are not shown anywhere in the frame.
void iosFrame_UpdateElapsedTime(tapestry::SpriteObject*, tapestry::EventObject*, MethodEnv*) { }

void iosFrame_SetLayout(tapestry::SpriteObject* self, String* layout, MethodEnv* env)
{
    // Finds the layout by its name attribute and passes on the names of its string table and
    // control layout, both from the same element.
    XmlNode* layouts = fx::firstChild(frameRoot(self, env), u"layouts");
    XmlNode* found = fx::firstChildWith(layouts, u"layout", u"name", kit::units(layout));
    // An unknown name, or XML without a layouts section, changes nothing: the managers keep the
    // table and layout they had.
    if (!found)
        return;
    kit::call(env, Member::iosStringManager_SetStringTable, strings(env, self),
        kit::textAtom(env, fx::attributeText(found, u"string_table")));
    kit::call(env, Member::iosControlManager_SetControlLayout, controls(env, self),
        kit::textAtom(env, fx::attributeText(found, u"controllayout")));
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
    tapestry::frame::frameTrace(env, kit::units(message));
}
String* iosFrame_RemotePath_get(tapestry::SpriteObject* self, MethodEnv* env)
{
    return frameSlots(self, env)->m_strRemotePath;
}

String* iosFrame_AdjustPath(tapestry::SpriteObject* self, String* path, MethodEnv* env)
{
    std::u16string given = kit::units(path);
    // A path that names its own scheme anywhere is taken whole; a secure address as well.
    for (const char16_t* scheme : { u"http://", u"https://", u"file://" })
        if (given.find(scheme) != std::u16string::npos)
            return path;
    return kit::newText(env, kit::units(frameSlots(self, env)->m_strRemotePath) + given);
}

// Like the accessors after it, this looks its section up again at each call and returns null when
// the XML does not have it, so callers have to expect null.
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
    // Only a boolean true counts as viewed. A missing answer, the text "true" or the number 1
    // gives false.
    Atom answer = request(env, self, "wg_actionlink_viewed", id, true);
    return atomIsBoolean(answer) && answer == trueAtom;
}
String* iosFrame_GetActionLinkTitle(tapestry::SpriteObject* self, String* id, MethodEnv* env)
{
    Atom answer = request(env, self, "wg_actionlink_title", id, true);
    // An answer that is not a string, a missing one included, gives null and is not converted to
    // text.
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
    kit::call(env, Member::iosFrame_ShowSlideContainer, self->toAtom());
    // This is the stored rectangle and not a copy. A caller that changed it would also change what
    // Redraw compares the next area with.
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
    // The mode and both managers are switched before the redraw, because UpdateControls reads all
    // three while it works out flags and margins.
    frameSlots(self, env)->m_bSlideFullScreen = disable;
    kit::set(env, Member::iosControlManager_HiddenFrameMode, controls(env, self), A(disable));
    kit::set(env, Member::iosOptionManager_HiddenFrameMode, options(env, self), A(disable));
    // Redraw calls UpdateControls only when this flag is set. Without it the frame would be laid
    // out again with the controls of the old mode.
    base(self, env)->m_bControlsDirty = true;
    kit::callWithFrame(env, Member::iosSprite_Redraw, self->toAtom());
}

// A story window or pop-up for the engine to place: it passes through the frame's display list
// once, hidden, and leaves it again.
BaseObject* iosFrame_GetWindow(
    tapestry::SpriteObject* self, String* kind, int32_t width, int32_t height, MethodEnv* env)
{
    // An unknown kind ends in null. The width and height are used only for the two pop-up kinds,
    // which differ in the last constructor argument alone; a StoryWindow is made without them.
    std::u16string name = kit::units(kind);
    Atom window = nullObjectAtom;
    if (name == u"StoryWindow")
        window = kit::construct(env, Type::iosStoryWindow, self->toAtom());
    else if (name == u"StoryPopup" || name == u"StoryPopupControls")
        window = kit::construct(env, Type::iosStoryPopup, self->toAtom(), kit::Ai(env, width), kit::Ai(env, height),
            A(name == u"StoryPopupControls"));
    if (kit::isNothing(window))
        return nullptr;
    Atom shown = kit::call(env, Member::iosStoryPopup_GetDisplayObject, window);
    // Hidden while it is on the list, so that it does not flash up at the wrong place. It is made
    // visible again after its removal, so the engine can show it by adding it.
    kit::set(env, api::Member::DisplayObject_visible, shown, falseAtom);
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), shown);
    kit::call(env, api::Member::DisplayObjectContainer_removeChild, self->toAtom(), shown);
    kit::set(env, api::Member::DisplayObject_visible, shown, trueAtom);
    return atomObject(window);
}

// The course's timers show in one display at the top bar's right end (with the sidebar at the
// left), made on the first timer and taken off with the last.
void iosFrame_AddTimer(tapestry::SpriteObject* self, BaseObject* timer, MethodEnv* env)
{
    Atom display = frameSlots(self, env)->m_spTimer;
    if (kit::isNothing(display)) {
        display = kit::construct(env, Type::iosTimer, self->toAtom());
        storeAtom(self, &frameSlots(self, env)->m_spTimer, display);
    }
    // The timer goes to the display as the engine handed it, already of the timer interface.
    iosTimer_AddTimer(static_cast<tapestry::SpriteObject*>(atomObject(display)), timer, env);
    // A display already on the list keeps its place; a further timer only joins it.
    if (!kit::isNothing(kit::get(env, api::Member::DisplayObject_parent, display)))
        return;
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), display);
    double w = kit::toNumber(kit::get(env, Member::iosSprite_width, display));
    double h = kit::toNumber(kit::get(env, Member::iosSprite_height, display));
    // The display ends 10 points before the right edge: 100 wide in a frame 1024 wide, it stands
    // at 914. With any other sidebar position no x is set here.
    if (kit::units(frameSlots(self, env)->m_strSidebarPos) == u"left")
        kit::set(env, api::Member::DisplayObject_x, display, kit::num(env, frameWidth(self, env) - (w + 10)));
    // Centred in the top bar and raised by 2: a display 25 high gets (45 - 25) * 0.5 - 2 = 8.
    kit::set(env, api::Member::DisplayObject_y, display,
        kit::num(env, (frameSlots(self, env)->TOPBAR_HEIGHT - h) * 0.5 - 2));
}

// Takes the timer out of the display, and the display off the list once its count is 0. The
// display stays in its slot, so the next AddTimer finds it without a parent, adds it again and
// sets its position anew.
void iosFrame_RemoveTimer(tapestry::SpriteObject* self, BaseObject* timer, MethodEnv* env)
{
    Atom display = frameSlots(self, env)->m_spTimer;
    if (kit::isNothing(display))
        return;
    iosTimer_RemoveTimer(static_cast<tapestry::SpriteObject*>(atomObject(display)), timer, env);
    if (kit::toNumber(kit::get(env, Member::iosTimer_TimerCount, display)) == 0) {
        Atom parent = kit::get(env, api::Member::DisplayObject_parent, display);
        if (!kit::isNothing(parent))
            kit::call(env, api::Member::DisplayObjectContainer_removeChild, parent, display);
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
    // Set before the redraw, because UpdateControls counts the video among the reasons to show the
    // sidebar.
    f->m_bPresenterVideoEnabled = show;
    // A sidebar that already shows for its tabs needs no redraw when the video starts, since the
    // two flags then agree.
    if (show != bool(f->m_bSidebarEnabled))
        kit::callWithFrame(env, Member::iosSprite_Redraw, self->toAtom());
    // Read after the redraw, which may just have made the sidebar.
    Atom sidebar = frameSlots(self, env)->m_spSidebar;
    if (kit::isNothing(sidebar))
        return nullptr;
    Atom container = kit::call(
        env, Member::iosSidebar_UpdatePresenter, sidebar, A(show), kit::num(env, width), kit::num(env, height), A(id));
    return kit::isNothing(container) ? nullptr : static_cast<tapestry::DisplayObjectContainer*>(atomObject(container));
}

// The presenter information pops up over a shade that takes every touch and darkens the slide
// area and the bottom bar; the top bar and the sidebar stay clear. A playing timeline pauses
// meanwhile and plays again when the pop-up closes.
void iosFrame_ShowInfoPopup(tapestry::SpriteObject* self, Atom data, MethodEnv* env)
{
    // The pop-up and the shade are made at the first opening and kept for later ones. The shade's
    // drawing is therefore cleared and done again below, with the margins and size of the moment.
    if (kit::isNothing(frameSlots(self, env)->m_oInfoPopup))
        storeAtom(self, &frameSlots(self, env)->m_oInfoPopup, kit::construct(env, Type::iosInfoPopup, self->toAtom()));
    if (!frameSlots(self, env)->m_spOverlay)
        storeObject(self, &frameSlots(self, env)->m_spOverlay, atomObject(newSprite(env)));
    Atom timeline = A(frameSlots(self, env)->m_oTimeline);
    if (!kit::isNothing(timeline)) {
        // Noted before the pause, because afterwards the timeline would no longer read as playing.
        // HideInfoPopup decides by this flag whether to play on.
        frameSlots(self, env)->m_bInfoPanelSlidePlaying
            = atomToBoolean(kit::get(env, Member::wgITimeline_TimelinePlaying, timeline));
        kit::call(env, Member::wgITimeline_PauseAnimations, timeline, trueAtom, trueAtom);
    }
    iosFrameInstanceSlots* f = frameSlots(self, env);
    double w = frameWidth(self, env);
    double h = frameHeight(self, env);
    double left = f->m_nMarginLeft;
    double top = f->m_nMarginTop;
    double right = f->m_nMarginRight;
    double bottom = f->m_nMarginBottom;
    Atom shade = A(f->m_spOverlay);
    Atom g = kit::get(env, api::Member::Sprite_graphics, shade);
    kit::call(env, api::Member::Graphics_clear, g);
    // The first rectangle covers the whole frame with a fill of alpha 0. Its red is not seen, but
    // a filled area still catches touches, so the controls beneath cannot be pressed while the
    // pop-up is open.
    kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, 0xFF0000), kit::num(env, 0));
    kit::call(
        env, api::Member::Graphics_drawRect, g, kit::num(env, 0), kit::num(env, 0), kit::num(env, w), kit::num(env, h));
    kit::call(env, api::Member::Graphics_beginFill, g, kit::num(env, 0x000000), kit::num(env, 0.89));
    // With a sidebar of 202 and the top bar, the dark part is 822 by 723 at 202, 45 in a frame of
    // 1024 by 768. The bottom margin is not subtracted, so the bottom bar is darkened too.
    kit::call(env, api::Member::Graphics_drawRect, g, kit::num(env, left), kit::num(env, top),
        kit::num(env, w - (left + right)), kit::num(env, h - top));
    // The shade is added before the pop-up, and both go to the end of the child list, so the shade
    // covers the controls and the pop-up lies on the shade.
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), shade);
    Atom popup = frameSlots(self, env)->m_oInfoPopup;
    // The data goes in before the size is read below, so the pop-up is centred by the size it has
    // with this content.
    kit::call(env, Member::iosInfoPopup_UpdatePresenterData, popup, data);
    double popupWidth = kit::toNumber(kit::get(env, api::Member::DisplayObject_width, popup));
    double popupHeight = kit::toNumber(kit::get(env, api::Member::DisplayObject_height, popup));
    // Centred between the side margins: 500 wide in a room of 822 beside a sidebar of 202, it
    // stands at 202 + 161 = 363. The y is worked out the same way but leaves the bottom margin
    // out, so the pop-up is centred above the bottom bar although the shade covers it.
    kit::set(env, api::Member::DisplayObject_x, popup,
        kit::num(env, left + std::trunc((w - (left + right) - popupWidth) * 0.5)));
    kit::set(env, api::Member::DisplayObject_y, popup,
        kit::num(env, top + std::trunc((h - (top + bottom) - popupHeight) * 0.5)));
    kit::call(env, api::Member::DisplayObjectContainer_addChild, self->toAtom(), popup);
}

// Closing the presenter information takes the pop-up and its shade away and lets a timeline that
// was playing when it opened play on.
void iosFrame_HideInfoPopup(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    iosFrameInstanceSlots* f = frameSlots(self, env);
    for (Atom shown : { Atom(f->m_oInfoPopup), A(f->m_spOverlay) }) {
        // Only a part that is a child of this frame is removed, so closing when nothing is open
        // leaves the display list alone.
        if (kit::isNothing(shown) || kit::get(env, api::Member::DisplayObject_parent, shown) != self->toAtom())
            continue;
        kit::call(env, api::Member::DisplayObjectContainer_removeChild, self->toAtom(), shown);
    }
    f = frameSlots(self, env);
    Atom timeline = A(f->m_oTimeline);
    if (f->m_bInfoPanelSlidePlaying && !kit::isNothing(timeline))
        kit::call(env, Member::wgITimeline_PlayAnimations, timeline);
}

// The debug read-out: frames a second over the last four frames, and the process's private memory
// in megabytes. The frame never makes its two text fields, so without them only the count restarts.
void iosFrame_CalcFrameRate(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    double now = kit::toNumber(kit::callFunction(env, kit::definition(env, "lumen.utils", "getTimer"), {}));
    iosFrameInstanceSlots* f = frameSlots(self, env);
    f->m_nFrameCount = 0;
    // The old start time is read before it is overwritten with the present one, so the difference
    // below is the time since the last call.
    double previous = f->m_nStartTime;
    f->m_nStartTime = int32_t(now);
    Atom rate = A(f->m_tfFrameRate);
    Atom memory = A(f->m_tfMemory);
    // The 4000 is four frames times 1000 milliseconds: 160 milliseconds since the last call give
    // 25 frames a second. The text is cut to five characters.
    if (!kit::isNothing(rate))
        kit::set(env, api::Member::TextField_text, rate,
            kit::textAtom(env, kit::numberText(env, 4000 / (now - previous)).substr(0, 5)));
    if (!kit::isNothing(memory)) {
        // A megabyte is counted as 1000000 bytes, so 123456789 bytes read "Private: 123.46".
        double bytes = kit::toNumber(kit::getStatic(env, api::Member::System_static_privateMemory));
        Atom megabytes
            = kit::call(env, builtin::Member::Number_toFixed, kit::num(env, bytes / 1000000), kit::num(env, 2));
        kit::set(
            env, api::Member::TextField_text, memory, kit::textAtom(env, u"Private: " + kit::textOf(env, megabytes)));
    }
}
void iosFrame_SetTitle(tapestry::SpriteObject*, String*, MethodEnv*) { }
void iosFrame_EnableFrameControl(tapestry::SpriteObject*, String*, bool, MethodEnv*) { }
void iosFrame_SetFont(tapestry::SpriteObject*, String*, MethodEnv*) { }
void iosFrame_SetColorScheme(tapestry::SpriteObject*, String*, MethodEnv*) { }
void iosFrame_SetStringTable(tapestry::SpriteObject*, String*, MethodEnv*) { }
void iosFrame_SetListDisplayType(tapestry::SpriteObject*, String*, int32_t, bool, MethodEnv*) { }
// The frame keeps no copy of the control layout or of the control states. This and the next two
// methods pass them straight to the control manager, and UpdateControls asks for them there at the
// next update.
void iosFrame_SetControlLayout(tapestry::SpriteObject* self, String* layout, MethodEnv* env)
{
    kit::call(env, Member::iosControlManager_SetControlLayout, controls(env, self), A(layout));
}
void iosFrame_EnableWindowControl(tapestry::SpriteObject* self, String* id, bool enable, MethodEnv* env)
{
    kit::call(env, Member::iosControlManager_EnableFrameControl, controls(env, self), A(id), A(enable));
}
void iosFrame_SetControlVisible(tapestry::SpriteObject* self, String* id, bool visible, MethodEnv* env)
{
    kit::call(env, Member::iosControlManager_SetControlVisible, controls(env, self), A(id), A(visible));
}

// Gestures, the pause/play icon and the captions setting arrive with the frame's controls.
// On the stage: the pinch and swipe gestures of the stage reach the frame.
void iosFrame_InitGestureSupport(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    Atom frame = self->toAtom();
    // Taken off first, so that a frame which leaves the stage and returns does not run this a
    // second time.
    registryCall(env, self, false, frame, "addedToStage", Member::iosFrame_InitGestureSupport);
    // The gestures are listened for on the stage, which a display object can name only once it has
    // been added. That is why this waits for "addedToStage" and is not part of the constructor.
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, frame);
    registryCall(env, self, true, stage, "gestureZoom", Member::iosFrame_HandleZoom);
    registryCall(env, self, true, stage, "gesturePan", Member::iosFrame_HandlePan);
}
void iosFrame_OnSlideChanged(tapestry::SpriteObject* self, tapestry::EventObject*, MethodEnv* env)
{
    kit::call(env, Member::iosFrame_UpdatePlayIcon, self->toAtom(), nullObjectAtom);
}

// The engine's captions notice: captions on exactly for "true"; the toggle tells the engine back.
void iosFrame_OnSetCaptionsDisplay(tapestry::SpriteObject* self, tapestry::EventObject* event, MethodEnv* env)
{
    Atom data = event ? kit::getIfAny(env, Member::wgPlayerEvent_Data, event->toAtom()) : nullObjectAtom;
    // Stores the opposite of the wanted state, because the toggle below flips it. For "true" the
    // flag becomes false here and true there, and the button and the engine's notice follow from
    // the same call. Missing data, or any other text, ends with captions off.
    frameSlots(self, env)->m_bCaptionsEnabled = !(kit::isText(data) && kit::textOf(env, data) == u"true");
    kit::call(env, Member::iosFrame_TriggerToggleCaption, self->toAtom(), nullObjectAtom);
}

// ---- teardown ----

void iosFrame_Destroy(tapestry::SpriteObject* self, MethodEnv* env)
{
    // Takes the frame apart from the outside in: the shared helpers, the listeners, plain
    // references, the parts, and the sprite base last. The listeners have to go while the controls
    // and the cached handlers still exist, and registryCall needs the base's fields until then.
    kit::callStatic(env, Member::iosUtils_static_Destroy);
    Atom frame = self->toAtom();
    registryCall(env, self, false, frame, "addedToStage", Member::iosFrame_InitGestureSupport);
    registryCall(env, self, false, frame, "qx_slide_transition_in", Member::iosFrame_OnSlideChanged);
    Atom stage = kit::get(env, api::Member::DisplayObject_stage, frame);
    registryCall(env, self, false, stage, "gestureZoom", Member::iosFrame_HandleZoom);
    registryCall(env, self, false, stage, "gesturePan", Member::iosFrame_HandlePan);
    iosFrameInstanceSlots* f = frameSlots(self, env);
    // Pairs each slot with the handler its button was registered with; a wrong pair would leave
    // the real listener in place. A button that was never made holds nothing in its slot, and
    // registryCall skips it.
    const std::pair<Atom*, FrameHandler> buttons[] = { { &f->m_spPausePlay, Member::iosFrame_TriggerPlayPause },
        { &f->m_spNext, Member::iosFrame_TriggerNextEvent },
        { &f->m_spPrevious, Member::iosFrame_TriggerPreviousEvent },
        { &f->m_spFinish, Member::iosFrame_TriggerFinishEvent },
        { &f->m_spSubmit, Member::iosFrame_TriggerSubmitEvent },
        { &f->m_spSubmitAll, Member::iosFrame_TriggerSubmitAllEvent },
        { &f->m_spExitCourse, Member::iosFrame_TriggerExitEvent } };
    for (const auto& [slot, name] : buttons)
        registryCall(env, self, false, *slot, "ios_btn_clicked", name);
    f = frameSlots(self, env);
    // These are only let go of: no Destroy is called on the container, the player, the XML or the
    // text fields here.
    storeObject(self, &f->m_spSlideContainer, nullptr);
    storeObject(self, &f->m_oPlayer, nullptr);
    storeObject(self, &f->m_xmlData, nullptr);
    storeObject(self, &f->m_tfMemory, nullptr);
    storeObject(self, &f->m_tfFrameRate, nullptr);
    Atom* parts[] = { &f->m_spNext, &f->m_spPrevious, &f->m_spSubmit, &f->m_spSubmitAll, &f->m_spTitle, &f->m_spSidebar,
        &f->m_spSeekbar, &f->m_spPausePlay, &f->m_spExitCourse, &f->m_spFinish, &f->m_oBackground };
    for (Atom* slot : parts) {
        Atom part = *slot;
        // A slot may be empty, and a part may have no Destroy to answer with, so both are tested
        // before destroyPart picks the call by type.
        if (atomIsObject(part) && !kit::isNothing(part) && kit::answers(env, Member::iosSprite_Destroy, part))
            tapestry::frame::destroyPart(env, part);
    }
    f = frameSlots(self, env);
    // The slots are cleared in a loop of their own, after the last part is destroyed, so while one
    // part is being taken down the frame still refers to the others.
    for (Atom* slot : parts)
        storeAtom(self, slot, nullObjectAtom);
    // The base goes last, since the helpers used above read the managers and the handler cache
    // from its fields.
    iosSprite_Destroy(self, env);
}

} // namespace mvmplus::courseplayer::compiled
