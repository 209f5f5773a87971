#pragma once

#include "runtime/vm/base/Atom.h"

#include <cstdint>

namespace mvmplus {

class MethodEnv;
class MethodFrame;
class Multiname;

// super.name, super.name = value and super.name(...): the binding is looked up in the type of the
// base VTable of the running method's own VTable, so that an override in the receiver's class is
// passed by.
Atom getSuper(MethodEnv* env, const Multiname* name, Atom receiver);
void setSuper(MethodEnv* env, const Multiname* name, Atom receiver, Atom value);
// argv[0] is the receiver, argv[1 .. argc] the arguments.
Atom callSuper(MethodEnv* env, const Multiname* name, int32_t argc, Atom* argv);

Atom aotGetSuper(MethodFrame* frame, const Multiname* name, Atom receiver);
void aotSetSuper(MethodFrame* frame, const Multiname* name, Atom receiver, Atom value);
// argc counts the receiver in argv[0].
Atom aotCallSuper(MethodFrame* frame, const Multiname* name, int32_t argc, Atom* argv);

} // namespace mvmplus
