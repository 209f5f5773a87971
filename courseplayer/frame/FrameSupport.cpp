// The frame's shared helpers.

#include "courseplayer/frame/FrameSupport.h"

#include "courseplayer/triggers/EngineSupport.h"

#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "generated/api/ApiLibrary/Ids/EventDispatcher.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MethodFrame.h"
#include "runtime/vm/core/Multiname.h"
#include "runtime/vm/core/MvmCore.h"
#include "runtime/vm/core/Toplevel.h"
#include "runtime/vm/core/Traits.h"
#include "runtime/vm/library/ScriptSupport.h"

#include <vector>

namespace tapestry::frame {

namespace api = mvmplus::api;
namespace Member = mvmplus::courseplayer::Member;

using namespace mvmplus;

// The result of the platform call is dropped, so a caller cannot learn from here whether a
// listener cancelled the event.
void dispatchEvent(MethodEnv* env, Atom target, Atom event)
{
    kit::call(env, api::Member::EventDispatcher_dispatchEvent, target, event);
}

// Leaves out the optional arguments, so the platform defaults apply: no capture, priority 0 and a
// strong reference. Switching off works only with the same type and the same function object as
// switching on; repeating either state changes nothing.
void toggleListener(MethodEnv* env, Atom target, bool on, const char* type, Atom listener)
{
    if (on)
        kit::call(env, api::Member::EventDispatcher_addEventListener, target, kit::textAtom(env, type), listener);
    else
        kit::call(env, api::Member::EventDispatcher_removeEventListener, target, kit::textAtom(env, type), listener);
}

// The text is a view and not a copy, so the caller's characters must stay valid until the call
// returns.
void frameTrace(MethodEnv* env, std::u16string_view text) { triggers::trace(env, text); }

} // namespace tapestry::frame
