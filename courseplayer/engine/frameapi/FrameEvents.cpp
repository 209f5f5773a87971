// The events between engine and frame. Each keeps the platform event's type, bubbles and cancelable
// and adds its own fields; clone copies what each class's copy carries (a frame event's window id
// and seek flag, and a scroll event's position, are not copied), and toString is the platform's
// formatted form under the class's name (the tree-node event names itself "wgNavTreeEvent").

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/engine/frameapi/EventSupport.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "generated/api/ApiLibrary/Event.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayer.h"
#include "generated/courseplayer/engine/Ids/qxSlideLayerEvent.h"
#include "generated/courseplayer/engine/Ids/qxVolumeEvent.h"
#include "generated/courseplayer/engine/Ids/wgEventFrame.h"
#include "generated/courseplayer/engine/Ids/wgEventNavTree.h"
#include "generated/courseplayer/engine/Ids/wgEventTimeline.h"
#include "generated/courseplayer/engine/Ids/wgEventWindow.h"
#include "generated/courseplayer/engine/Ids/wgPlayerEvent.h"
#include "generated/courseplayer/engine/Ids/wgScrollbarEvent.h"
#include "generated/courseplayer/engine/Scripts.h"
#include "generated/courseplayer/engine/Slots/qxSlideLayerEvent.h"
#include "generated/courseplayer/engine/Slots/qxVolumeEvent.h"
#include "generated/courseplayer/engine/Slots/wgEventFrame.h"
#include "generated/courseplayer/engine/Slots/wgEventNavTree.h"
#include "generated/courseplayer/engine/Slots/wgEventTimeline.h"
#include "generated/courseplayer/engine/Slots/wgEventWindow.h"
#include "generated/courseplayer/engine/Slots/wgPlayerEvent.h"
#include "generated/courseplayer/engine/Slots/wgScrollbarEvent.h"
#include "generated/courseplayer/engine/qxSlideLayerEvent.h"
#include "generated/courseplayer/engine/qxVolumeEvent.h"
#include "generated/courseplayer/engine/wgEventFrame.h"
#include "generated/courseplayer/engine/wgEventNavTree.h"
#include "generated/courseplayer/engine/wgEventTimeline.h"
#include "generated/courseplayer/engine/wgEventWindow.h"
#include "generated/courseplayer/engine/wgPlayerEvent.h"
#include "generated/courseplayer/engine/wgScrollbarEvent.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <initializer_list>
#include <vector>

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

namespace {

using kit::classSlots;
using kit::instanceSlots;
using kit::storeAtom;
using kit::storeObject;
using kit::storeString;

using tapestry::engine::formattedEvent;
using tapestry::engine::plainEventCopy;

String* constant(MethodEnv* env, const char* text) { return tapestry::engine::eventConstant(env, text); }
Atom typeOf(MethodEnv* env, tapestry::EventObject* self)
{
    return kit::getWithFrame(env, api::Member::Event_type, self->toAtom());
}
Atom bubblesOf(MethodEnv* env, tapestry::EventObject* self)
{
    return kit::getWithFrame(env, api::Member::Event_bubbles, self->toAtom());
}
Atom cancelableOf(MethodEnv* env, tapestry::EventObject* self)
{
    return kit::getWithFrame(env, api::Member::Event_cancelable, self->toAtom());
}
tapestry::EventObject* make(MethodEnv* env, uint32_t number, std::initializer_list<Atom> arguments)
{
    return tapestry::engine::newCourseEvent(env, number, arguments);
}
String* formatted(tapestry::EventObject* self, const char* className, MethodEnv* env)
{
    return formattedEvent(self, className, env);
}
tapestry::EventObject* plainCopy(MethodEnv* env, tapestry::EventObject* self, uint32_t number)
{
    return plainEventCopy(env, self, number);
}

} // namespace

void script_wgEvents_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::wgEventFrame, ClassNumber::wgPlayerEvent, ClassNumber::wgEventNavTree,
            ClassNumber::wgScrollbarEvent, ClassNumber::wgEventWindow, ClassNumber::wgEventTimeline,
            ClassNumber::qxVolumeEvent, ClassNumber::qxSlideLayerEvent });
}

// ---- wgEventFrame ----

void wgEventFrame_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* s = classSlots<wgEventFrameClassSlots>(self);
    storeString(self, &s->FRAME_READY, constant(env, "wg_frm_ready"));
    storeString(self, &s->FRAME_LOAD_ERROR, constant(env, "wg_frm_load_error"));
    storeString(self, &s->GET_PLAYER, constant(env, "wg_frm_get_player"));
    storeString(self, &s->GET_SLIDEDRAW, constant(env, "wg_frm_get_slidedraw"));
    storeString(self, &s->GET_SLIDE, constant(env, "wg_frm_get_slide"));
    storeString(self, &s->SLIDE_RECT_CHANGED, constant(env, "wg_frm_slide_rect_changed"));
    storeString(self, &s->GET_SLIDEBANK_SLIDE, constant(env, "wg_frm_get_slidebank_slide"));
    storeString(self, &s->GET_CURRENT_SLIDE, constant(env, "wg_frm_current_slide"));
    storeString(self, &s->GET_ACTIONLINK_VIEWED, constant(env, "wg_actionlink_viewed"));
    storeString(self, &s->GET_ACTIONLINK_TITLE, constant(env, "wg_actionlink_title"));
    storeString(self, &s->GOTO_SLIDE, constant(env, "wg_frm_goto_slide"));
    storeString(self, &s->TRIGGER_CUSTOM_EVENT, constant(env, "wg_custom_event"));
    storeString(self, &s->DO_ACTION_LINK, constant(env, "wg_action_link"));
    storeString(self, &s->VOLUME_CHANGED, constant(env, "wg_frm_volume_changed"));
    storeString(self, &s->PAUSE, constant(env, "wg_frm_pause"));
    storeString(self, &s->RESUME, constant(env, "wg_frm_resume"));
}

void wgEventFrame_constructor(
    tapestry::EventObject* self, String* type, int32_t scrubTime, bool bubbles, bool cancelable, MethodEnv* env)
{
    auto* f = instanceSlots<wgEventFrameInstanceSlots>(self, env);
    storeString(self, &f->m_strId, constant(env, ""));
    storeString(self, &f->m_strWindowId, constant(env, ""));
    storeAtom(self, &f->m_oReturnData, nullObjectAtom);
    f->m_nVolume = 80;
    f->m_bSeekSlide = false;
    f->m_nScrubTime = scrubTime;
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
}

tapestry::EventObject* wgEventFrame_clone(tapestry::EventObject* self, MethodEnv* env)
{
    auto* f = instanceSlots<wgEventFrameInstanceSlots>(self, env);
    tapestry::EventObject* copy = make(env, ClassNumber::wgEventFrame,
        { typeOf(env, self), intAtom(env->core(), f->m_nScrubTime), bubblesOf(env, self), cancelableOf(env, self) });
    auto* c = instanceSlots<wgEventFrameInstanceSlots>(copy, env);
    storeString(copy, &c->m_strId, f->m_strId);
    storeAtom(copy, &c->m_oReturnData, f->m_oReturnData);
    c->m_nVolume = f->m_nVolume;
    return copy;
}

String* wgEventFrame_Id_get(tapestry::EventObject* self, MethodEnv* env)
{
    return instanceSlots<wgEventFrameInstanceSlots>(self, env)->m_strId;
}
void wgEventFrame_Id_set(tapestry::EventObject* self, String* value, MethodEnv* env)
{
    storeString(self, &instanceSlots<wgEventFrameInstanceSlots>(self, env)->m_strId, value);
}
String* wgEventFrame_WindowId_get(tapestry::EventObject* self, MethodEnv* env)
{
    return instanceSlots<wgEventFrameInstanceSlots>(self, env)->m_strWindowId;
}
void wgEventFrame_WindowId_set(tapestry::EventObject* self, String* value, MethodEnv* env)
{
    storeString(self, &instanceSlots<wgEventFrameInstanceSlots>(self, env)->m_strWindowId, value);
}
Atom wgEventFrame_ReturnData_get(tapestry::EventObject* self, MethodEnv* env)
{
    return instanceSlots<wgEventFrameInstanceSlots>(self, env)->m_oReturnData;
}
void wgEventFrame_ReturnData_set(tapestry::EventObject* self, Atom value, MethodEnv* env)
{
    storeAtom(self, &instanceSlots<wgEventFrameInstanceSlots>(self, env)->m_oReturnData, value);
}
int32_t wgEventFrame_ScrubTime_get(tapestry::EventObject* self, MethodEnv* env)
{
    return instanceSlots<wgEventFrameInstanceSlots>(self, env)->m_nScrubTime;
}
int32_t wgEventFrame_Volume_get(tapestry::EventObject* self, MethodEnv* env)
{
    return instanceSlots<wgEventFrameInstanceSlots>(self, env)->m_nVolume;
}
void wgEventFrame_Volume_set(tapestry::EventObject* self, int32_t value, MethodEnv* env)
{
    instanceSlots<wgEventFrameInstanceSlots>(self, env)->m_nVolume = value;
}
bool wgEventFrame_SeekSlide_get(tapestry::EventObject* self, MethodEnv* env)
{
    return instanceSlots<wgEventFrameInstanceSlots>(self, env)->m_bSeekSlide;
}
void wgEventFrame_SeekSlide_set(tapestry::EventObject* self, bool value, MethodEnv* env)
{
    instanceSlots<wgEventFrameInstanceSlots>(self, env)->m_bSeekSlide = value;
}

// ---- wgPlayerEvent ----

void wgPlayerEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* s = classSlots<wgPlayerEventClassSlots>(self);
    storeString(self, &s->SLIDE_TRANSITION_OUT, constant(env, "qx_slide_transition_out"));
    storeString(self, &s->SLIDE_TRANSITION_IN, constant(env, "qx_slide_transition_in"));
    storeString(self, &s->SLIDEDRAW_UPDATE, constant(env, "qx_slidedraw_update"));
    storeString(self, &s->VOLUME_CHANGED, constant(env, "qx_volume_changed"));
    storeString(self, &s->RESUME_PLAYER, constant(env, "qx_resume_player"));
    storeString(self, &s->ACTIONLINK_SELECTED, constant(env, "qx_actionlink_selected"));
    storeString(self, &s->INTERACTION_EVALUATED, constant(env, "qx_interaction_Evaluated"));
    storeString(self, &s->SET_CAPTIONS_DISPLAY, constant(env, "qx_set_captions_display"));
}

void wgPlayerEvent_constructor(
    tapestry::EventObject* self, String* type, BaseObject* slide, bool bubbles, bool cancelable, MethodEnv* env)
{
    auto* f = instanceSlots<wgPlayerEventInstanceSlots>(self, env);
    storeObject(self, &f->m_oSlide, slide);
    storeObject(self, &f->m_oSlideDraw, nullptr);
    f->m_nVolume = 100;
    storeString(self, &f->m_strData, constant(env, ""));
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
}

tapestry::EventObject* wgPlayerEvent_clone(tapestry::EventObject* self, MethodEnv* env)
{
    auto* f = instanceSlots<wgPlayerEventInstanceSlots>(self, env);
    tapestry::EventObject* copy = make(env, ClassNumber::wgPlayerEvent,
        { typeOf(env, self), f->m_oSlide ? f->m_oSlide->toAtom() : nullObjectAtom, bubblesOf(env, self),
            cancelableOf(env, self) });
    auto* c = instanceSlots<wgPlayerEventInstanceSlots>(copy, env);
    storeObject(copy, &c->m_oSlideDraw, f->m_oSlideDraw);
    c->m_nVolume = f->m_nVolume;
    storeString(copy, &c->m_strData, f->m_strData);
    return copy;
}

String* wgPlayerEvent_toString(tapestry::EventObject* self, MethodEnv* env)
{
    return formatted(self, "wgPlayerEvent", env);
}
BaseObject* wgPlayerEvent_Slide_get(tapestry::EventObject* self, MethodEnv* env)
{
    return instanceSlots<wgPlayerEventInstanceSlots>(self, env)->m_oSlide;
}
BaseObject* wgPlayerEvent_SlideDraw_get(tapestry::EventObject* self, MethodEnv* env)
{
    return instanceSlots<wgPlayerEventInstanceSlots>(self, env)->m_oSlideDraw;
}
void wgPlayerEvent_SlideDraw_set(tapestry::EventObject* self, BaseObject* value, MethodEnv* env)
{
    storeObject(self, &instanceSlots<wgPlayerEventInstanceSlots>(self, env)->m_oSlideDraw, value);
}
int32_t wgPlayerEvent_Volume_get(tapestry::EventObject* self, MethodEnv* env)
{
    return instanceSlots<wgPlayerEventInstanceSlots>(self, env)->m_nVolume;
}
void wgPlayerEvent_Volume_set(tapestry::EventObject* self, int32_t value, MethodEnv* env)
{
    instanceSlots<wgPlayerEventInstanceSlots>(self, env)->m_nVolume = value;
}
String* wgPlayerEvent_Data_get(tapestry::EventObject* self, MethodEnv* env)
{
    return instanceSlots<wgPlayerEventInstanceSlots>(self, env)->m_strData;
}
void wgPlayerEvent_Data_set(tapestry::EventObject* self, String* value, MethodEnv* env)
{
    storeString(self, &instanceSlots<wgPlayerEventInstanceSlots>(self, env)->m_strData, value);
}

// ---- wgEventNavTree ----

void wgEventNavTree_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* s = classSlots<wgEventNavTreeClassSlots>(self);
    storeString(self, &s->NODE_EXPANDED, constant(env, "node_expanded"));
    storeString(self, &s->NODE_CLICKED, constant(env, "node_clicked"));
}

void wgEventNavTree_constructor(
    tapestry::EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    auto* f = instanceSlots<wgEventNavTreeInstanceSlots>(self, env);
    storeAtom(self, &f->m_oTreeNode, nullObjectAtom);
    f->m_bNotifyFrame = false;
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
}

tapestry::EventObject* wgEventNavTree_clone(tapestry::EventObject* self, MethodEnv* env)
{
    auto* f = instanceSlots<wgEventNavTreeInstanceSlots>(self, env);
    tapestry::EventObject* copy = plainCopy(env, self, ClassNumber::wgEventNavTree);
    auto* c = instanceSlots<wgEventNavTreeInstanceSlots>(copy, env);
    storeAtom(copy, &c->m_oTreeNode, f->m_oTreeNode);
    c->m_bNotifyFrame = f->m_bNotifyFrame;
    return copy;
}

String* wgEventNavTree_toString(tapestry::EventObject* self, MethodEnv* env)
{
    return formatted(self, "wgNavTreeEvent", env);
}
Atom wgEventNavTree_TreeNode_get(tapestry::EventObject* self, MethodEnv* env)
{
    return instanceSlots<wgEventNavTreeInstanceSlots>(self, env)->m_oTreeNode;
}
void wgEventNavTree_TreeNode_set(tapestry::EventObject* self, Atom value, MethodEnv* env)
{
    storeAtom(self, &instanceSlots<wgEventNavTreeInstanceSlots>(self, env)->m_oTreeNode, value);
}
bool wgEventNavTree_NotifyFrame_get(tapestry::EventObject* self, MethodEnv* env)
{
    return instanceSlots<wgEventNavTreeInstanceSlots>(self, env)->m_bNotifyFrame;
}
void wgEventNavTree_NotifyFrame_set(tapestry::EventObject* self, bool value, MethodEnv* env)
{
    instanceSlots<wgEventNavTreeInstanceSlots>(self, env)->m_bNotifyFrame = value;
}

// ---- wgScrollbarEvent ----

void wgScrollbarEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    storeString(
        self, &classSlots<wgScrollbarEventClassSlots>(self)->EVENT_SCROLLING, constant(env, "wg_evt_scrolling"));
}

void wgScrollbarEvent_constructor(
    tapestry::EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    instanceSlots<wgScrollbarEventInstanceSlots>(self, env)->Position = 0;
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
}

// Only type, bubbles and cancelable: the copy's position is 0.
tapestry::EventObject* wgScrollbarEvent_clone(tapestry::EventObject* self, MethodEnv* env)
{
    return plainCopy(env, self, ClassNumber::wgScrollbarEvent);
}

// ---- wgEventTimeline ----

void wgEventTimeline_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* s = classSlots<wgEventTimelineClassSlots>(self);
    storeString(self, &s->UPDATE_TIMELINE, constant(env, "qx_update_timeline"));
    storeString(self, &s->TIMELINE_CHANGED, constant(env, "qx_timeline_changed"));
}

void wgEventTimeline_constructor(
    tapestry::EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
}

tapestry::EventObject* wgEventTimeline_clone(tapestry::EventObject* self, MethodEnv* env)
{
    return plainCopy(env, self, ClassNumber::wgEventTimeline);
}

String* wgEventTimeline_toString(tapestry::EventObject* self, MethodEnv* env)
{
    return formatted(self, "wgEventTimeline", env);
}

// ---- wgEventWindow ----

void wgEventWindow_classInit(ClassClosure* self, MethodEnv* env)
{
    storeString(self, &classSlots<wgEventWindowClassSlots>(self)->EVENT_CLOSE_WINDOW, constant(env, "wg_wnd_close"));
}

void wgEventWindow_constructor(tapestry::EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
}

tapestry::EventObject* wgEventWindow_clone(tapestry::EventObject* self, MethodEnv* env)
{
    return plainCopy(env, self, ClassNumber::wgEventWindow);
}

String* wgEventWindow_toString(tapestry::EventObject* self, MethodEnv* env)
{
    return formatted(self, "wgEventWindow", env);
}

// ---- qxVolumeEvent ----

void qxVolumeEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    storeString(self, &classSlots<qxVolumeEventClassSlots>(self)->VOLUME_CHANGED, constant(env, "wg_volume_changed"));
}

void qxVolumeEvent_constructor(
    tapestry::EventObject* self, String* type, int32_t volume, bool bubbles, bool cancelable, MethodEnv* env)
{
    auto* f = instanceSlots<qxVolumeEventInstanceSlots>(self, env);
    f->m_nVolume = 80;
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
    instanceSlots<qxVolumeEventInstanceSlots>(self, env)->m_nVolume = volume;
}

tapestry::EventObject* qxVolumeEvent_clone(tapestry::EventObject* self, MethodEnv* env)
{
    int32_t volume = instanceSlots<qxVolumeEventInstanceSlots>(self, env)->m_nVolume;
    return make(env, ClassNumber::qxVolumeEvent,
        { typeOf(env, self), intAtom(env->core(), volume), bubblesOf(env, self), cancelableOf(env, self) });
}

String* qxVolumeEvent_toString(tapestry::EventObject* self, MethodEnv* env)
{
    return formatted(self, "qxVolumeEvent", env);
}
int32_t qxVolumeEvent_Volume_get(tapestry::EventObject* self, MethodEnv* env)
{
    return instanceSlots<qxVolumeEventInstanceSlots>(self, env)->m_nVolume;
}

// ---- qxSlideLayerEvent ----

void qxSlideLayerEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    auto* s = classSlots<qxSlideLayerEventClassSlots>(self);
    storeString(self, &s->EVT_SHOW_SLIDELAYER, constant(env, "show_slidelayer"));
    storeString(self, &s->EVT_HIDE_SLIDELAYER, constant(env, "hide_slidelayer"));
}

void qxSlideLayerEvent_constructor(
    tapestry::EventObject* self, String* type, bool bubbles, bool cancelable, MethodEnv* env)
{
    mvmplus::api::compiled::Event_constructor(self, type, bubbles, cancelable, env);
}

tapestry::EventObject* qxSlideLayerEvent_clone(tapestry::EventObject* self, MethodEnv* env)
{
    return plainCopy(env, self, ClassNumber::qxSlideLayerEvent);
}

String* qxSlideLayerEvent_toString(tapestry::EventObject* self, MethodEnv* env)
{
    return formatted(self, "qxSlideLayerEvent", env);
}

// The target as a slide layer (null when the target is none).
Atom qxSlideLayerEvent_SlideLayer_get(tapestry::EventObject* self, MethodEnv* env)
{
    Atom target = kit::get(env, api::Member::Event_target, self->toAtom());
    return kit::isInstanceOf(env, target, ClassNumber::qxSlideLayer) ? target : nullObjectAtom;
}

} // namespace mvmplus::courseplayer::compiled
