#pragma once

#include "runtime/classic/ScriptAtom.h"
#include "runtime/vm/base/Atom.h"

namespace tapestry {
class ClassicPlayer;
} // namespace tapestry

namespace mvmplus {

class Toplevel;

// A NetStreamPlayOptions value as the older-model object the stream engine reads by member name:
// null stays null, another non-object is undefined; an object becomes a new older-model object with
// the public variables of its class (streamName, oldStreamName, start, len, offset, transition, then
// a subclass's own), then its dynamic properties in enumeration order (a dynamic name replaces a
// declared one). One table of
// converted objects serves the whole value, so an object met twice, the options object included,
// converts to one older-model object.
void playOptionsToScriptAtom(
    tapestry::ScriptAtom* out, tapestry::ClassicPlayer& player, Toplevel* toplevel, Atom options);

} // namespace mvmplus
