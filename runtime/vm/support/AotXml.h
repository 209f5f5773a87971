#pragma once

#include "runtime/vm/base/Atom.h"

namespace mvmplus {

class MethodFrame;
class Multiname;

// The E4X operators of compiled bodies.

// The descendants operator (..); a receiver that is not an object is TypeError 1016.
Atom aotGetDescendants(MethodFrame* frame, const Multiname* name, Atom receiver);
// The filter operator's check: XML and XMLList values pass, anything else is TypeError 1123.
Atom aotCheckFilter(MethodFrame* frame, Atom value);
// default xml namespace = uri, for the calling body's frame.
void aotSetDefaultXmlNamespace(MethodFrame* frame, Atom uri);

} // namespace mvmplus
