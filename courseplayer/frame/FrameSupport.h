#pragma once

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MemberRef.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

#include <initializer_list>
#include <string>
#include <string_view>

// What the frame's compiled bodies share: event dispatch and the frame's trace.
namespace tapestry::frame {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::MethodEnv;
using mvmplus::String;

// Dispatches a new event of the class and type on the target, not bubbling and not cancelable.
void dispatchEvent(MethodEnv* env, Atom target, Atom event);
// Adds (on) or removes the listener of the type on the target.
void toggleListener(MethodEnv* env, Atom target, bool on, const char* type, Atom listener);
template <class L> void dispatchNew(MethodEnv* env, Atom target, const mvmplus::ClassRef<L>& cls, const char* type)
{
    dispatchEvent(
        env, target, kit::construct(env, cls, kit::textAtom(env, type), mvmplus::falseAtom, mvmplus::falseAtom));
}
// The frame's trace: qxUtils.debug_trace(text).
void frameTrace(MethodEnv* env, std::u16string_view text);

} // namespace tapestry::frame
