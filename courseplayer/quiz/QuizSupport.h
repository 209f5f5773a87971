#pragma once

#include "courseplayer/kit/BoundMethods.h"
#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Typed.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MemberRef.h"

#include <functional>
#include <string>
#include <string_view>

// What the quizzing classes share: the late-bound reads of the course data and the engine objects
// they meet, the joined response texts, the host page's messages and the engine's scope records.
namespace tapestry::quiz {

using namespace tapestry::kit;
using mvmplus::ArrayObject;
using mvmplus::ClassClosure;
using mvmplus::falseAtom;
using mvmplus::nullObjectAtom;
using mvmplus::trueAtom;
using mvmplus::undefinedAtom;
using tapestry::triggers::trace;

inline const char16_t* const kSeparator = u"|#|";

// A member of a data record or object that may be absent (undefined then); never raises.
inline Atom member(MethodEnv* env, Atom object, const char* name)
{
    return mvmplus::atomIsObject(object) ? optionalMember(env, object, name) : undefinedAtom;
}
inline bool present(Atom value) { return !isNothing(value); }
inline std::u16string memberText(MethodEnv* env, Atom object, const char* name)
{
    Atom value = member(env, object, name);
    return isNothing(value) ? std::u16string() : textOf(env, value);
}
inline int32_t memberInt(MethodEnv* env, Atom object, const char* name)
{
    Atom value = member(env, object, name);
    return isNothing(value) ? 0 : mvmplus::atomToInt32(value);
}
inline bool memberFlag(MethodEnv* env, Atom object, const char* name)
{
    Atom value = member(env, object, name);
    return !isNothing(value) && mvmplus::atomToBoolean(value);
}
inline uint32_t countOf(MethodEnv* env, Atom list) { return mvmplus::atomIsObject(list) ? lengthOf(env, list) : 0; }

inline Atom me(const mvmplus::BaseObject* self) { return self->toAtom(); }

// A quiz's member quizzes in reference order, found through the action handler; an id that names
// no quiz is traced and left out.
std::vector<Atom> memberQuizzes(MethodEnv* env, mvmplus::BaseObject* quiz);

// Items joined with the response separator ("a|#|b"; none gives the empty text).
std::u16string joined(const std::vector<std::u16string>& items);
// The text split at every separator (the empty text is one empty entry).
std::vector<std::u16string> splitResponse(const std::u16string& text);

// A class of the course player library as a typed reference.
using CourseClass = mvmplus::ClassRef<mvmplus::courseplayer::LibraryTag>;

// Entries of a data vector that are instances of the data class `cls`.
std::vector<Atom> statementsOf(MethodEnv* env, Atom answer, CourseClass cls);
// The evaluation statements of an answer (empty without an evaluate element).
Atom evalStatements(MethodEnv* env, Atom answer);

Atom newScope(MethodEnv* env, Atom origin);
// new qxExecuteActionEvent("qx_executeactions", origin, actions) dispatched on the target.
void runActions(MethodEnv* env, Atom target, Atom actions);
// A player event of the frame's kind dispatched on the target.
void dispatchPlayerEvent(MethodEnv* env, Atom target, const char* type);
// The handler's SendHtmlMessage(name, values...).
void sendMessage(MethodEnv* env, Atom handler, std::initializer_list<Atom> values);

// int(value) as the score getters truncate: toward zero, NaN and infinities 0.
double truncated(double value);
// The text of an XML value parsed from text.
Atom parseXml(MethodEnv* env, const std::u16string& text);

// Runs a call into the encrypted local store; a store that fails (none on this device, no right to
// it) answers false, with its error's message.
bool storeCall(MethodEnv* env, const std::function<void()>& body, std::u16string& message);

} // namespace tapestry::quiz
