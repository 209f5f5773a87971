#pragma once

#include "runtime/classic/ScriptAtom.h"
#include "runtime/vm/base/Atom.h"

#include <unordered_map>

namespace tapestry {
class ClassicPlayer;
class ScriptObject;
} // namespace tapestry

namespace mvmplus {

class BaseObject;
class MvmCore;
class Toplevel;

// The table of objects already converted from the VM to the older model (cycles end, shared
// sub-objects convert once).
using VmToScriptVisited = std::unordered_map<const BaseObject*, tapestry::ScriptObject*>;

// A VM value as an older-model value: null object, string and namespace atoms null; numbers,
// strings and booleans by value; namespaces undefined. A Sprite (or an instance of a subclass) is a
// clip reference to its display node's peer, made on first use. Another object with a visited table becomes a
// plain object with its dynamic properties converted recursively; without one, a wrapper (kind 39)
// that converts back to the same VM object.
void vmAtomToScriptAtom(tapestry::ScriptAtom* out, tapestry::ClassicPlayer& player, Toplevel* toplevel, Atom atom,
    VmToScriptVisited* visited);
// An older-model value as a VM value, with a visited table of its own: arrays and plain objects
// copied member by member (not the hidden or function-valued ones), dates with their clipped time,
// wrappers as the atom they wrap; clip references and other specials undefined.
Atom scriptAtomToVmAtom(tapestry::ClassicPlayer& player, Toplevel* toplevel, tapestry::ScriptAtom value);
// Numbers, strings, booleans and null; any other value undefined.
Atom scriptScalarToVmAtom(MvmCore* core, tapestry::ScriptAtom value);
// The VM value an older-model wrapper (kind 39) stands for; undefined for any other object or none.
Atom wrappedVmAtom(const tapestry::ScriptObject* object);

// The older-model face of a peer-carrying VM object (null: the object carries none), asked before a
// wrapper is made when there is no visited table; the natives that make the faces set it.
using ScriptPeerLookup = tapestry::ScriptObject* (*)(tapestry::ClassicPlayer& player, BaseObject* object);
void setScriptPeerLookup(ScriptPeerLookup lookup);

} // namespace mvmplus
