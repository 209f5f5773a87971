#include "runtime/vm/library/LibrarySupport.h"

#include "generated/vm/ErrorIds.h"
#include "runtime/platform/VmPlatform.h"
#include "runtime/vm/core/VmError.h"

namespace mvmplus {

// Raised as a VmError of class Error until method environments carry their Toplevel.
void throwPendingMethod(MethodEnv*, const char* name)
{
    throw VmError(nullptr, ErrorKind::Error, kErrorMethodNotImplemented, { name });
}

// No method environment exists before the VM's toplevel and method environments do, so no adapter
// can be called yet.
String* methodPoolString(MethodEnv*, uint32_t)
{
    fatalStop("a native adapter needs its method's pool, which method environments do not give yet");
}

Toplevel* receiverToplevel(uint64_t)
{
    fatalStop("a native adapter needs the receiver's Toplevel, which object tables do not give yet");
}

} // namespace mvmplus
