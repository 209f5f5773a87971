#pragma once

#include "runtime/vm/base/Atom.h"

#include <string>

namespace mvmplus {

class MethodInfo;
class Namespace;
class Traits;

// The texts that the VM's messages and traces are built from, appended as UTF-8. The core turns them
// into strings (MvmCore::formatAtom, MvmCore::formatMultiname).

// "null" for every null, an object's format, a string in double quotes, a namespace's URI,
// "undefined", "true" or "false", an integer in decimal, a double as ToString writes it.
void appendAtomText(std::string& out, Atom atom);
// That text as a string of its own.
std::string atomText(Atom atom);

// A namespace's URI, or "null".
void appendNamespaceText(std::string& out, const Namespace* ns);

// A method's name and "()", or "?()" for a method without a name; nothing for null.
void appendMethodText(std::string& out, MethodInfo* method);

// "*" for null; "class " before the instance traits' name for a class object's traits; the
// namespace URI, "." and the name when the namespace has a non-empty URI, else the bare name;
// "(null)" for an unnamed traits.
void appendTraitsText(std::string& out, const Traits* traits);

} // namespace mvmplus
