#include "runtime/movie/SCharacter.h"

#include "runtime/foundation/memory/SysAlloc.h"
#include "runtime/media/SoundFormat.h"
#include "runtime/movie/FontCharacter.h"
#include "runtime/movie/BitmapBits.h"
#include "runtime/movie/ScriptPlayer.h"

namespace tapestry {

void SCharacter::release()
{
    if (type == kFont)
        delete static_cast<FontCharacterData*>(payload);
    if (type == kSound)
        delete static_cast<SoundFormat*>(payload);
    if (type == kBitmap)
        delete static_cast<BitmapBits*>(payload);
    if (type == kVideo) {
        tbgc::sysFree(kind.video.framePositions);
        tbgc::sysFree(kind.video.frameLengths);
        kind.video.framePositions = nullptr;
        kind.video.frameLengths = nullptr;
    }
    payload = nullptr;
    tbgc::sysFree(exportName);
    exportName = nullptr;
}

const uint8_t* SCharacter::address(int32_t position) const
{
    const uint8_t* data = owner ? owner->movieData() : nullptr;
    return data ? data + position : nullptr;
}

} // namespace tapestry
