#pragma once

#include "runtime/vm/core/Atom.h"

#include <string>

namespace mvmplus {

class Namespace;

// The texts that the VM's messages and traces are built from, appended as UTF-8. The core turns them
// into strings (MvmCore::formatAtom, MvmCore::formatMultiname).

// "null" for every null, an object's format, a string in double quotes, a namespace's URI,
// "undefined", "true" or "false", an integer in decimal, a double as ToString writes it.
void appendAtomText(std::string& out, Atom atom);

// A namespace's URI, or "null".
void appendNamespaceText(std::string& out, const Namespace* ns);

} // namespace mvmplus
