#include "runtime/movie/SCharacter.h"

#include "runtime/foundation/memory/SysAlloc.h"

namespace tapestry {

void SCharacter::release()
{
    payload = nullptr;
    tbgc::sysFree(exportName);
    exportName = nullptr;
}

} // namespace tapestry
