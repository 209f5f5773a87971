#pragma once

#include "runtime/foundation/containers/LumenString.h"

namespace mvmplus {

class String;

// The runtime's plain strings made from VM strings. They live on the VM side because the
// containers below the VM do not know VM strings.

// Assigns the string's UTF-8 text (a null or empty string assigns "").
void assignVMString(tapestry::LumenString& target, String* string);
// A plain string holding the VM string's UTF-8 text.
tapestry::LumenString lumenStringFromVMString(String* string);
// A new 0-terminated UTF-8 copy of the string (freed with sysFree); a null string gives "".
char* vmStringToCString(String* string);

} // namespace mvmplus
