#pragma once

// What the course controller's bodies (qxActionHandler, handler/*.cpp) share: its own fields and
// those of the engine object it is, the course data's root record, its frame's listeners, the
// duck-typed tests of the objects of the rooms above that it drives, and the host's external
// interface.

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "courseplayer/triggers/TriggerRoles.h"
#include "generated/api/ApiLibrary/Ids/Event.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "generated/api/ApiLibrary/Ids/ExternalInterface.h"
#include "generated/courseplayer/model/Ids/qdContent.h"
#include "generated/courseplayer/model/Slots/qdContent.h"
#include "generated/courseplayer/triggers/Ids/qxActionHandler.h"
#include "generated/courseplayer/triggers/Ids/qxIObject.h"
#include "generated/courseplayer/triggers/Ids/qxObject.h"
#include "generated/courseplayer/triggers/Ids/qxScopeInfo.h"
#include "generated/courseplayer/triggers/Slots/qxActionHandler.h"
#include "generated/courseplayer/triggers/Slots/qxObject.h"
#include "generated/courseplayer/triggers/qxActionHandler.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MvmCore.h"

#include <string>
#include <utility>

namespace mvmplus::courseplayer::compiled {

using tapestry::EventDispatcherObject;
using tapestry::EventObject;
using tapestry::course::classFor;
using tapestry::course::TriggerRole;

namespace handler {

namespace kit = tapestry::kit;
using tapestry::triggers::trace;

inline Atom self_(const BaseObject* self) { return self->toAtom(); }

// The controller's own fields, and those of the engine object it is.
inline qxActionHandlerInstanceSlots* handlerFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxActionHandlerInstanceSlots>(env, self);
}
inline qxObjectInstanceSlots* engineFields(MethodEnv* env, BaseObject* self)
{
    return kit::slots<qxObjectInstanceSlots>(env, self);
}

inline void dispatchPlain(MethodEnv* env, EventDispatcherObject* self, const char* type)
{
    Atom event = kit::construct(env, mvmplus::api::Type::Event, kit::textAtom(env, type));
    kit::call(env, mvmplus::api::Member::EventDispatcher_dispatchEvent, self_(self), event);
}

// The course data's root record, and one of its fields (undefined without a record, or for a record
// made alike that lacks it).
inline Atom contentOf(MethodEnv* env, EventDispatcherObject* self) { return handlerFields(env, self)->m_dataContent; }
template <class S, class T>
Atom contentField(MethodEnv* env, EventDispatcherObject* self, T S::*field, const char* name)
{
    return kit::fieldIfAny(env, contentOf(env, self), field, name);
}
// The text of a value; the empty text for none (null or undefined).
inline std::u16string textOrEmpty(MethodEnv* env, Atom value)
{
    return kit::isNothing(value) ? std::u16string() : kit::textOf(env, value);
}
// A value that is absent reads as null.
inline Atom orNull(Atom value) { return kit::isNothing(value) ? nullObjectAtom : value; }
inline Atom playerOf(MethodEnv* env, EventDispatcherObject* self) { return handlerFields(env, self)->m_oPlayer; }
inline Atom windowManagerOf(MethodEnv* env, EventDispatcherObject* self)
{
    return handlerFields(env, self)->m_oWindowManager;
}
inline Atom frameOf(MethodEnv* env, EventDispatcherObject* self)
{
    Atom frame = handlerFields(env, self)->m_oFrame;
    return atomIsObject(frame) ? frame : nullObjectAtom;
}
inline Atom handlerCurrentWindow(MethodEnv* env, EventDispatcherObject* self)
{
    return tapestry::triggers::managerCurrentWindow(env, windowManagerOf(env, self));
}
// The current window's slide, unless the window still loads a slide (null then).
inline Atom handlerSettledSlide(MethodEnv* env, EventDispatcherObject* self)
{
    return tapestry::triggers::managerSettledSlide(env, windowManagerOf(env, self));
}
// The frame's commands and questions the controller hears, in the order it registers them.
using FrameHandler = mvmplus::MethodRef<LibraryTag, 1, 1>;
inline constexpr std::pair<const char*, const FrameHandler*> kHandlerFrameListeners[]
    = { { "wg_frm_goto_slide", &Member::qxActionHandler_HandleGotoSlide },
          { "wg_action_link", &Member::qxActionHandler_HandleActionLink },
          { "wg_custom_event", &Member::qxActionHandler_HandleCustomEvent },
          { "wg_frm_volume_changed", &Member::qxActionHandler_HandleVolumeChanged },
          { "wg_frm_slide_rect_changed", &Member::qxActionHandler_SlideRectChanged },
          { "wg_frm_pause", &Member::qxActionHandler_HandlePause },
          { "wg_frm_resume", &Member::qxActionHandler_HandleResume },
          { "wg_actionlink_viewed", &Member::qxActionHandler_OnGetActionLinkViewed },
          { "wg_actionlink_title", &Member::qxActionHandler_OnGetActionLinkTitle } };

// The controller's handler as the callable it registers (the one closure of the method and the
// controller, as reading the method gives it).
template <class Method> Atom listenerOf(MethodEnv* env, EventDispatcherObject* self, const Method& method)
{
    return kit::boundMethod(env, self, nullObjectAtom, method);
}
template <class Method>
void listen(MethodEnv* env, EventDispatcherObject* self, Atom target, const char* type, const Method& method)
{
    kit::call(env, Member::qxObject_AddListener, self_(self), target, kit::textAtom(env, type),
        listenerOf(env, self, method), kit::Ai(env, 0));
}
template <class Method>
void unlisten(MethodEnv* env, EventDispatcherObject* self, Atom target, const char* type, const Method& method)
{
    kit::call(env, Member::qxObject_RemoveListener, self_(self), target, kit::textAtom(env, type),
        listenerOf(env, self, method));
}

// The entry of a plain object of entries by key (the data names the keys).
inline Atom keyed(MethodEnv* env, Atom map, String* key)
{
    if (!atomIsObject(map))
        return undefinedAtom;
    String* name = key ? key : kit::newText(env, "null");
    return kit::hasDynamicProperty(env, map, name) ? kit::dynamicProperty(env, map, name) : undefinedAtom;
}

// The platform's external interface class, or null when the platform has none.
inline Atom externalInterface(MethodEnv* env)
{
    return kit::definitionIfAny(env, "lumen.external", "ExternalInterface");
}
inline bool hostAvailable(MethodEnv* env)
{
    return atomIsObject(externalInterface(env))
        && atomToBoolean(kit::getStatic(env, mvmplus::api::Member::ExternalInterface_static_available));
}

// The kinds of the rooms above that a jump tells apart, by what they offer (objects made alike in
// their place answer too): a slide shows itself, a scene has a starting slide, a slide draw deals
// its next slide.
inline bool isSlide(MethodEnv* env, Atom object)
{
    return atomIsObject(object) && kit::hasAbove(env, object, "ShowSlide");
}
inline bool isScene(MethodEnv* env, Atom object)
{
    return atomIsObject(object) && kit::hasAbove(env, object, "StartingSlideId");
}
inline bool isSlideDraw(MethodEnv* env, Atom object)
{
    return atomIsObject(object) && kit::hasAbove(env, object, "GetNextSlide");
}
inline Atom handlerScope(MethodEnv* env, Atom origin) { return kit::construct(env, Type::qxScopeInfo, origin); }

} // namespace handler

} // namespace mvmplus::courseplayer::compiled
