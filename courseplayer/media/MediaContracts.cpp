// The media contracts carry no code; the video event keeps its action beside the event's own
// fields and copies it when cloned.

#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/media/CaptionSupport.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/courseplayer/media/Ids/qxIFlvLoader.h"
#include "generated/courseplayer/media/Ids/qxIMedia.h"
#include "generated/courseplayer/media/Ids/qxIVideo.h"
#include "generated/courseplayer/media/Ids/qxVideoEvent.h"
#include "generated/courseplayer/media/Scripts.h"
#include "generated/courseplayer/media/Slots/qxVideoEvent.h"
#include "generated/courseplayer/media/qxIFlvLoader.h"
#include "generated/courseplayer/media/qxIMedia.h"
#include "generated/courseplayer/media/qxIVideo.h"
#include "generated/courseplayer/media/qxVideoEvent.h"
#include "runtime/vm/library/ScriptSupport.h"

namespace mvmplus::courseplayer::compiled {

namespace kit = tapestry::kit;

using namespace tapestry::media;
using tapestry::EventObject;

// Registers the three contracts and the event class in a single call, so a class added to this
// script needs an entry in this list as well as its own init function.
void script_qxMediaContracts_init(Atom self, MethodEnv* env)
{
    builtin::defineClasses(self, env,
        { ClassNumber::qxIMedia, ClassNumber::qxIVideo, ClassNumber::qxIFlvLoader, ClassNumber::qxVideoEvent });
}

// The contracts have no static slots to fill, so their class initialisers stay empty.
void qxIMedia_classInit(ClassClosure*, MethodEnv*) { }
void qxIVideo_classInit(ClassClosure*, MethodEnv*) { }
void qxIFlvLoader_classInit(ClassClosure*, MethodEnv*) { }

// Fills the event class's static slots from one table. The EVENT_ entries are event types and the
// ACTION_ entries are values for the action field, so the two groups go into different constructor
// arguments.
void qxVideoEvent_classInit(ClassClosure* self, MethodEnv* env)
{
    using S = qxVideoEventClassSlots;
    // Each row pairs a pointer to a slot member with its text, so ACTION_LOAD_ERROR receives
    // "loaderror". A new constant needs both a slot in the class and a row here.
    const std::pair<String * S::*, const char*> kConstants[]
        = { { &S::EVENT_VIDEO_UPDATE, "qx_evt_video" }, { &S::EVENT_CONNECTION_READY, "qx_evt_connection_ready" },
              { &S::ACTION_START, "start" }, { &S::ACTION_STOP, "stop" }, { &S::ACTION_COMPLETE, "complete" },
              { &S::ACTION_BUFFERED, "buffered" }, { &S::ACTION_LOAD_ERROR, "loaderror" }, { &S::ACTION_SEEK, "seek" },
              { &S::ACTION_UPDATE_SEEK, "updateseek" }, { &S::ACTION_LOADED, "loaded" } };
    for (auto [slot, value] : kConstants)
        kit::storeCoerced(self, &(kit::classSlots<S>(self)->*slot), textAtom(env, value));
}

void qxVideoEvent_constructor(
    EventObject* self, String* type, String* action, bool bubbles, bool cancelable, MethodEnv* env)
{
    // The action is stored before the base constructor runs; the base receives only type, bubbles
    // and cancelable and knows nothing of the action.
    kit::storeCoerced(self, &kit::slots<qxVideoEventInstanceSlots>(env, self)->m_strAction, A(action));
    constructBase(env, self, { A(type), A(bubbles), A(cancelable) });
}

String* qxVideoEvent_Action_get(EventObject* self, MethodEnv* env)
{
    return textOrNull(env, kit::slotValue(self, &kit::slots<qxVideoEventInstanceSlots>(env, self)->m_strAction));
}

// Dispatching an event again works on a clone, and a clone made by the base class would lose the
// action. The arguments follow the constructor's order: type, action, bubbles, cancelable.
EventObject* qxVideoEvent_clone(EventObject* self, MethodEnv* env)
{
    return objectOf<EventObject>(construct(env, ClassNumber::qxVideoEvent,
        { kit::get(env, api::Member::Event_type, self->toAtom()),
            kit::slotValue(self, &kit::slots<qxVideoEventInstanceSlots>(env, self)->m_strAction),
            kit::get(env, api::Member::Event_bubbles, self->toAtom()),
            kit::get(env, api::Member::Event_cancelable, self->toAtom()) }));
}

// Passes the class name and then the names of the properties to print. The action is not among
// them, so it does not show in the text.
String* qxVideoEvent_toString(EventObject* self, MethodEnv* env)
{
    return mvmplus::atomToString(env->core(),
        kit::call(env, api::Member::Event_formatToString, self->toAtom(), textAtom(env, "qxVideoEvent"),
            textAtom(env, "type"), textAtom(env, "bubbles"), textAtom(env, "cancelable"), textAtom(env, "eventPhase")));
}

} // namespace mvmplus::courseplayer::compiled
