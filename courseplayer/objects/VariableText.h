#pragma once

#include "runtime/vm/base/Atom.h"

#include <string>
#include <string_view>

namespace mvmplus {
class BaseObject;
class MethodEnv;
class String;
} // namespace mvmplus

// Variable text shared by the slide's text object and the text block of a vector shape: an HTML
// template naming course variables ("&Score;") and object properties ("&Rect1.$x;") between "&" and
// ";", cut into literal pieces and value pieces. The pieces live in the text's `m_arrTextData`, one
// record per distinct reference in `m_arrReplace` (its `Type`, `Replace`, `arrIndexes` and either
// `Variable` or `oObject` with `strPropName`); the text listens to what its references name through
// its own `OnTextVariableChanged` and `OnTextPropertyChanged`.
namespace tapestry::objects {

using mvmplus::Atom;

// Splits `source` afresh (what the previous template listened to is let go first). Variables and
// objects are looked up from `context` (GetVariable, GetObjectByReference; "&$name;" is a property of
// `context` itself); without a context nothing is found. An unknown object is traced with `contextId`.
void parseTemplate(mvmplus::MethodEnv* env, mvmplus::BaseObject* text, const std::u16string& source, Atom context,
    const std::u16string& contextId);
// Lets go of every variable and property the template listens to.
void dropSubscriptions(mvmplus::MethodEnv* env, mvmplus::BaseObject* text);
// Recomputes every value piece.
void updateAllValues(mvmplus::MethodEnv* env, mvmplus::BaseObject* text);
// Rewrites the pieces of the first record of that variable; false when no record names it.
bool variableChanged(mvmplus::MethodEnv* env, mvmplus::BaseObject* text, Atom variable);
// Rewrites the pieces of the first record of that object and property; false when none names them.
bool propertyChanged(mvmplus::MethodEnv* env, mvmplus::BaseObject* text, Atom object, mvmplus::String* name);
// The pieces joined: literal pieces are the template's HTML, values are shown as text (escaped).
std::u16string joinedHtml(mvmplus::MethodEnv* env, mvmplus::BaseObject* text);

// The text's own method that answers a link event of its links ("onlinkrelease": LinkRelease, and
// press, roll-over, roll-out and release outside), or null for another event.
const char* linkReaction(std::u16string_view eventName);

} // namespace tapestry::objects
