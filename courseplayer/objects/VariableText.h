#pragma once

#include "courseplayer/kit/Slots.h"
#include "runtime/vm/base/Atom.h"
#include "runtime/vm/core/MemberRef.h"

#include <string>
#include <string_view>

namespace mvmplus {
class ArrayObject;
class BaseObject;
class MethodEnv;
class String;
namespace courseplayer {
struct LibraryTag;
}
} // namespace mvmplus

// Variable text shared by the slide's text object and the text block of a vector shape: an HTML
// template naming course variables ("&Score;") and object properties ("&Rect1.$x;") between "&" and
// ";", cut into literal pieces and value pieces. The pieces live in the text's `m_arrTextData`, one
// record per distinct reference in `m_arrReplace` (a plain object of its `Type`, `Replace`,
// `arrIndexes` and either `Variable` or `oObject` with `strPropName`); the text listens to what its
// references name through its own `OnTextVariableChanged` and `OnTextPropertyChanged`. Each of the
// two classes says where it keeps them (`variableTextOf`).
namespace tapestry::objects {

using mvmplus::Atom;

struct VariableTextMembers {
    template <class T> using Field = T* (*)(mvmplus::MethodEnv* env, mvmplus::BaseObject* self);
    Field<mvmplus::ArrayObject*> pieces, records;
    Field<Atom> handlerCache;
    mvmplus::MethodRef<mvmplus::courseplayer::LibraryTag, 1, 1> variableChanged;
    mvmplus::MethodRef<mvmplus::courseplayer::LibraryTag, 2, 2> propertyChanged;
};

namespace detail {
template <class Slots, auto Member> auto* textFieldOf(mvmplus::MethodEnv* env, mvmplus::BaseObject* self)
{
    return &(tapestry::kit::slots<Slots>(env, self)->*Member);
}
} // namespace detail

// The members of the text class whose own slots are `Slots` and whose handler cache is in
// `CacheSlots`.
template <class Slots, class CacheSlots>
constexpr VariableTextMembers variableTextOf(
    const mvmplus::MethodRef<mvmplus::courseplayer::LibraryTag, 1, 1>& variable,
    const mvmplus::MethodRef<mvmplus::courseplayer::LibraryTag, 2, 2>& property)
{
    return { &detail::textFieldOf<Slots, &Slots::m_arrTextData>, &detail::textFieldOf<Slots, &Slots::m_arrReplace>,
        &detail::textFieldOf<CacheSlots, &CacheSlots::m_oHandlers>, variable, property };
}

// Splits `source` afresh (what the previous template listened to is let go first). Variables and
// objects are looked up from `context` (GetVariable, GetObjectByReference; "&$name;" is a property of
// `context` itself); without a context nothing is found. An unknown object is traced with `contextId`.
void parseTemplate(mvmplus::MethodEnv* env, mvmplus::BaseObject* text, const VariableTextMembers& members,
    const std::u16string& source, Atom context, const std::u16string& contextId);
// Lets go of every variable and property the template listens to.
void dropSubscriptions(mvmplus::MethodEnv* env, mvmplus::BaseObject* text, const VariableTextMembers& members);
// Recomputes every value piece.
void updateAllValues(mvmplus::MethodEnv* env, mvmplus::BaseObject* text, const VariableTextMembers& members);
// Rewrites the pieces of the first record of that variable; false when no record names it.
bool variableChanged(
    mvmplus::MethodEnv* env, mvmplus::BaseObject* text, const VariableTextMembers& members, Atom variable);
// Rewrites the pieces of the first record of that object and property; false when none names them.
bool propertyChanged(mvmplus::MethodEnv* env, mvmplus::BaseObject* text, const VariableTextMembers& members,
    Atom object, mvmplus::String* name);
// The pieces joined: literal pieces are the template's HTML, values are shown as text (escaped).
std::u16string joinedHtml(mvmplus::MethodEnv* env, mvmplus::BaseObject* text, const VariableTextMembers& members);

// The text's own methods that answer the link events of its links.
struct LinkReactions {
    using Reaction = mvmplus::MethodRef<mvmplus::courseplayer::LibraryTag, 1, 1>;
    Reaction release, press, rollOver, rollOut, releaseOutside;
};
// The method that answers a link event ("onlinkrelease": its release, and press, roll-over,
// roll-out and release outside), or null for another event.
const LinkReactions::Reaction* linkReaction(const LinkReactions& reactions, std::u16string_view eventName);

} // namespace tapestry::objects
