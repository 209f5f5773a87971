#include "runtime/api/natives/PlayOptionsConversion.h"

#include "runtime/api/natives/ScriptValueBridge.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/vm/base/String.h"
#include "runtime/vm/core/AtomConversions.h"
#include "runtime/vm/core/BaseObject.h"
#include "runtime/vm/core/Toplevel.h"

#include <string>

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
    for (const char* name : { "streamName", "oldStreamName", "start", "len", "offset", "transition" }) {
        tapestry::ScriptAtom member;
        vmAtomToScriptAtom(&member, player, toplevel, toplevel->getPublicProperty(options, name), &visited);
        tapestry::SetMemberByName(target, name, member, 0);
    }
    MvmCore* core = toplevel->core();
    for (int32_t index = source->nextNameIndex(0); index > 0; index = source->nextNameIndex(index)) {
        std::string name = utf8Of(core, source->nextName(index));
        tapestry::ScriptAtom member;
        vmAtomToScriptAtom(&member, player, toplevel, source->nextValue(index), &visited);
        tapestry::SetMemberByName(target, name.c_str(), member, 0);
    }
}

} // namespace mvmplus
