#pragma once

#include "courseplayer/kit/Construction.h"
#include "courseplayer/kit/Members.h"
#include "courseplayer/kit/Slots.h"
#include "courseplayer/kit/Values.h"
#include "courseplayer/triggers/EngineSupport.h"
#include "generated/courseplayer/media/Ids/CaptionParser.h"
#include "generated/courseplayer/media/Slots/CaptionParser.h"
#include "runtime/api/natives/EventDispatcherObject.h"
#include "runtime/api/natives/EventObject.h"
#include "runtime/vm/builtins/ArrayObject.h"
#include "runtime/vm/builtins/FunctionObject.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/AtomMakers.h"
#include "runtime/vm/core/ClassClosure.h"
#include "runtime/vm/core/MethodEnv.h"
#include "runtime/vm/core/MvmCore.h"

#include <string>
#include <string_view>

// What the caption reader and its markup share: the VM's regular expressions and the string
// operations that take them, so that every pattern keeps the scripting language's meaning
// (global search positions included).
namespace tapestry::media {

using namespace tapestry::kit;
using mvmplus::ArrayObject;
using mvmplus::ClassClosure;
using mvmplus::FunctionObject;
using tapestry::triggers::trace;

// new RegExp(pattern, flags).
Atom regExp(MethodEnv* env, std::u16string_view pattern, const char* flags);
// The same pattern compiled once and kept by the caption reader: only for patterns whose search
// position nothing reads (non-global ones, and global ones used by replace, split and match, which
// start every search at 0).
Atom pattern(MethodEnv* env, std::u16string_view source, const char* flags);
// re.exec(text): the match array or null.
Atom exec(MethodEnv* env, Atom re, Atom text);
inline bool matched(Atom result) { return !isNothing(result); }
// text.split(re), text.replace(re, by), text.match(re).
Atom splitAt(MethodEnv* env, Atom text, Atom re);
Atom replaced(MethodEnv* env, Atom text, Atom re, Atom by);
Atom matchOf(MethodEnv* env, Atom text, Atom re);
// Each of the object's slots set to null, as a script clears them (given by their places in the
// object's slot structs).
inline void clearSlots(mvmplus::BaseObject* self, std::initializer_list<void*> slots)
{
    for (void* slot : slots)
        kit::storeCoerced(self, slot, mvmplus::nullObjectAtom);
}
// A group of a match array as text (the empty text for an absent group).
std::u16string group(MethodEnv* env, Atom match, uint32_t index);
// new package.name(arguments...) for a class of any library of the domain.
Atom newOf(MethodEnv* env, const char* package, const char* name, std::initializer_list<Atom> arguments = {});
// The caption reader's class object and its class-wide slots.
mvmplus::ClassClosure* parserClass(MethodEnv* env);
mvmplus::courseplayer::CaptionParserClassSlots* parserStatics(MethodEnv* env);
// A class-wide slot of the caption reader, read and written as the scripts read and write it.
template <class T> Atom parserSlot(MethodEnv* env, T mvmplus::courseplayer::CaptionParserClassSlots::*slot)
{
    return kit::slotValue(parserClass(env), &(parserStatics(env)->*slot));
}
template <class T>
void setParserSlot(mvmplus::ClassClosure* parser, T mvmplus::courseplayer::CaptionParserClassSlots::*slot, Atom value)
{
    kit::storeCoerced(parser, &(kit::classSlots<mvmplus::courseplayer::CaptionParserClassSlots>(parser)->*slot), value);
}
template <class T>
void setParserSlot(MethodEnv* env, T mvmplus::courseplayer::CaptionParserClassSlots::*slot, Atom value)
{
    setParserSlot(parserClass(env), slot, value);
}
// Milliseconds of a clock time read from four groups of a match, from `first` on: hours, minutes
// and seconds as decimal integers, the fraction's digits as a count of milliseconds; a part that is
// absent or not a number counts as 0.
double clockTime(MethodEnv* env, Atom match, uint32_t first);

} // namespace tapestry::media
