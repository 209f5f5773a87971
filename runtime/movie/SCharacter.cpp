#include "runtime/movie/SCharacter.h"

#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/media/SoundFormat.h"
#include "runtime/movie/FontCharacter.h"

namespace tapestry {

void SCharacter::release()
{
    if (type == kFont)
        delete static_cast<FontCharacterData*>(payload);
    if (type == kSound)
        delete static_cast<SoundFormat*>(payload);
    payload = nullptr;
    tbgc::sysFree(exportName);
    exportName = nullptr;
}

} // namespace tapestry
