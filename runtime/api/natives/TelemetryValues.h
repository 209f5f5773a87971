#pragma once

#include "runtime/telemetry/Amf3.h"
#include "runtime/vm/base/Atom.h"

namespace tapestry {

class PlayerToplevel;

// Script values in the telemetry stream and back. Both directions go through the VM's own AMF3
// codec with the player's hooks, so a value is converted as ByteArray.writeObject and readObject
// would carry it: one reference table per conversion (an object met twice, or a cycle, stays one
// object), aliased classes with their sealed members in declaration order, the dynamic-property
// writer of ObjectEncoding, Dictionary keys by the content version (integer keys as their decimal
// texts above version 9, a plain object at 9 and below), and function-valued members left out.
// Undefined, null, functions and movie clips become null, and so does a value whose conversion
// raised a script error (a getter's, the dynamic-property writer's).
AmfValue toAmfValue(PlayerToplevel* toplevel, mvmplus::Atom value, int32_t contentVersion);
// The peer's value as a script value of the toplevel: aliased classes are made again, members that
// cannot be set are skipped. Script errors of the VM's reader (the constructor of an incoming class)
// are thrown to the caller.
mvmplus::Atom fromAmfValue(PlayerToplevel* toplevel, const AmfValue& value, int32_t contentVersion);

} // namespace tapestry
