#pragma once

#include "courseplayer/triggers/EngineBodies.h"
#include "runtime/api/natives/EventDispatcherObject.h"

#include <string>
#include <string_view>

// What the quizzing classes share: the late-bound reads of the course data and the engine objects
// they meet, the joined response texts, the host page's messages and the engine's scope records.
namespace tapestry::quiz {

using namespace tapestry::triggers;
using mvmplus::falseAtom;
using mvmplus::nullObjectAtom;
using mvmplus::trueAtom;
using mvmplus::undefinedAtom;

inline const char* const kQuizPackage = "com.brightlane.qx.v3_0.quizzing";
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

// The fields of engine objects by name.
inline Atom me(const mvmplus::BaseObject* self) { return self->toAtom(); }
inline Atom handlerOf(MethodEnv* env, const mvmplus::BaseObject* self) { return field(env, self, "m_oActionHandler"); }
inline int32_t intField(MethodEnv* env, const mvmplus::BaseObject* self, const char* name)
{
    return mvmplus::atomToInt32(field(env, self, name));
}
inline void setInt(MethodEnv* env, const mvmplus::BaseObject* self, const char* name, int32_t value)
{
    setField(env, self, name, Ai(env, value));
}
inline void addInt(MethodEnv* env, const mvmplus::BaseObject* self, const char* name, int32_t delta)
{
    setInt(env, self, name, intField(env, self, name) + delta);
}
inline void setText(MethodEnv* env, const mvmplus::BaseObject* self, const char* name, std::u16string_view text)
{
    setField(env, self, name, textAtom(env, text));
}
inline double numberOf(MethodEnv* env, Atom object, const char* name)
{
    return toNumber(getProperty(env, object, name));
}

// A quiz's member quizzes in reference order, found through the action handler; an id that names
// no quiz is traced and left out.
std::vector<Atom> memberQuizzes(MethodEnv* env, const mvmplus::BaseObject* quiz);

// Items joined with the response separator ("a|#|b"; none gives the empty text).
std::u16string joined(const std::vector<std::u16string>& items);
// The text split at every separator (the empty text is one empty entry).
std::vector<std::u16string> splitResponse(const std::u16string& text);

// Whether a value is an instance of a class of the quizzing package (or of `package`).
bool isKind(MethodEnv* env, Atom value, const char* cls, const char* package = kQuizPackage);
// The slide and draw kinds of the slide engine, recognised by their classes.
bool isSlide(MethodEnv* env, Atom value);
bool isSlideDraw(MethodEnv* env, Atom value);

// Entries of a data vector that are instances of the data class `cls` (com.brightlane.qx.v3_0.data).
std::vector<Atom> statementsOf(MethodEnv* env, Atom answer, const char* cls);
// The evaluation statements of an answer (empty without an evaluate element).
Atom evalStatements(MethodEnv* env, Atom answer);

// qxUtils' static members.
Atom utils(MethodEnv* env);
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

} // namespace tapestry::quiz
