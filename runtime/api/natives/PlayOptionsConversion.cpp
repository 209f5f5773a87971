#include "runtime/api/natives/PlayOptionsConversion.h"

#include "runtime/api/natives/ScriptValueBridge.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/builtins/TypeDescriber.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/Namespace.h"
#include "runtime/vm/core/Toplevel.h"

#include <string>
#include <vector>

namespace mvmplus {

namespace {

std::string utf8Of(MvmCore* core, Atom name)
{
    String* text = atomToString(core, name);
    if (!text)
        return std::string();
    Utf8StringBuffer bytes(text);
    return std::string(bytes.data(), static_cast<size_t>(bytes.length()));
}

} // namespace

void playOptionsToScriptAtom(
    tapestry::ScriptAtom* out, tapestry::ClassicPlayer& player, Toplevel* toplevel, Atom options)
{
    if (options == nullObjectAtom) {
        *out = tapestry::ScriptAtom::fromBits(tapestry::ScriptAtom::kNull);
        return;
    }
    if (!atomIsObject(options) || atomIsNullOrUndefined(options)) {
        *out = tapestry::ScriptAtom::fromBits(tapestry::ScriptAtom::kUndefined);
        return;
    }
    BaseObject* source = atomObject(options);
    VmToScriptVisited visited;
    visited.reserve(16);
    tapestry::ScriptObject* target = tapestry::ScriptObject::newScriptObject(player, 0);
    *out = tapestry::objectAtom(target);
    visited.emplace(source, target);
    MvmCore* core = toplevel->core();
    // The public variables of the object's class, the base classes' first (the six of the options
    // class, then a subclass's own); constants, methods and accessors are left out.
    TypeDescriber describer(toplevel);
    const std::vector<TypeDescriber::Member> members
        = describer.members(source->traits(), kIncludeBases | kIncludeVariables | kIncludeTraits | kHideObject);
    std::vector<Traits*> chain;
    for (Traits* t = source->traits(); t; t = t->base())
        chain.insert(chain.begin(), t);
    for (Traits* declarer : chain) {
        for (const TypeDescriber::Member& slot : members) {
            if (slot.declarer != declarer || !slot.ns || !slot.ns->isPublic() || bindingKind(slot.binding) != kBindVar)
                continue;
            const std::string name = utf8Of(core, stringAtom(slot.name));
            tapestry::ScriptAtom member;
            vmAtomToScriptAtom(&member, player, toplevel, toplevel->getPublicProperty(options, name.c_str()), &visited);
            tapestry::SetMemberByName(target, name.c_str(), member, 0);
        }
    }
    for (int32_t index = source->nextNameIndex(0); index > 0; index = source->nextNameIndex(index)) {
        std::string name = utf8Of(core, source->nextName(index));
        tapestry::ScriptAtom member;
        vmAtomToScriptAtom(&member, player, toplevel, source->nextValue(index), &visited);
        tapestry::SetMemberByName(target, name.c_str(), member, 0);
    }
}

} // namespace mvmplus
