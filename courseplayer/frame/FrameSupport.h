#pragma once

#include "courseplayer/engine/display/SpriteSupport.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/model/DataReading.h"
#include "courseplayer/triggers/EngineBodies.h"
#include "runtime/vm/core/MemberRef.h"

#include <initializer_list>
#include <string>
#include <string_view>

// What the frame's compiled bodies share: the engine's late-bound helpers, event construction and
// dispatch, and the frame's own handlers bound once per object.
namespace tapestry::frame {

using mvmplus::Atom;
using mvmplus::BaseObject;
using mvmplus::MethodEnv;
using mvmplus::String;

// Dispatches a new event of the class and type on the target, not bubbling and not cancelable.
void dispatchEvent(MethodEnv* env, Atom target, Atom event);
template <class L> void dispatchNew(MethodEnv* env, Atom target, const mvmplus::ClassRef<L>& cls, const char* type)
{
    dispatchEvent(
        env, target, kit::construct(env, cls, kit::textAtom(env, type), mvmplus::falseAtom, mvmplus::falseAtom));
}
// The frame's trace: qxUtils.debug_trace(text).
void frameTrace(MethodEnv* env, std::u16string_view text);
Atom text(MethodEnv* env, std::u16string_view units);

} // namespace tapestry::frame
