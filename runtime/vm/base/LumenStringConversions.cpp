/*
 * Copies VM strings out as UTF-8 through a temporary Utf8StringBuffer, whose bytes are handed on
 * with their length while it is still alive.
 */
#include "runtime/vm/base/LumenStringConversions.h"

#include "runtime/foundation/containers/CStringRoutines.h"
#include "runtime/vm/base/String.h"

namespace mvmplus {

void assignVMString(tapestry::LumenString& target, String* string)
{
    if (!string || string->isEmpty()) {
        target.assign("", -1);
        return;
    }
    Utf8StringBuffer text(string);
    target.assign(text.data(), text.length());
}

tapestry::LumenString lumenStringFromVMString(String* string)
{
    tapestry::LumenString result;
    assignVMString(result, string);
    return result;
}

char* vmStringToCString(String* string)
{
    // Null goes straight to the buffer here, whereas assignVMString handles it first.
    Utf8StringBuffer text(string);
    return tapestry::duplicateBytesAsCString(text.data(), text.length());
}

} // namespace mvmplus
