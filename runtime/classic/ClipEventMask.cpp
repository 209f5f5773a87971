/*
 * Works out which clip events a script object can handle by joining the event masks along its
 * prototype chain, then clearing the bits its kind of character cannot take. updateClipEventMask
 * stores the result in the display object.
 */
#include "runtime/classic/ClipEventMask.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/ScriptObject.h"

namespace tapestry {

namespace {

constexpr int32_t kMaskPrototypeLimit = 256;
constexpr int32_t kMaskOverflowWarning = 3;

constexpr int32_t kMaskButtonType = 2;
constexpr int32_t kMaskSpriteType = 6;
constexpr int32_t kMaskMovieCopyType = 97;
constexpr int32_t kMaskMovieRootType = 98;

// Bits 0-5, 8, 9 and 18 (the frame, mouse, data and construct events), and the same with 6 and 7.
constexpr uint32_t kButtonCleared = 0x3fu | (1u << 8) | (1u << 9) | (1u << 18);
constexpr uint32_t kOtherCleared = 0x3ffu | (1u << 18);

} // namespace

uint32_t clipEventMask(ClassicPlayer& player, ScriptObject* object)
{
    void* clip = object ? object->getDisplayObject() : nullptr;
    if (!clip || !object->getSecurityContext() || player.clipContentVersion(clip) < 6)
        return 0;
    uint32_t mask = 0;
    int32_t walked = 0;
    for (ScriptObject* p = object; p; p = p->getProto()) {
        // The object itself counts as 0, so it and 256 prototypes are read and the next one ends
        // the walk. The bits gathered until then are still used.
        if (walked++ > kMaskPrototypeLimit) {
            player.scriptWarning(kMaskOverflowWarning);
            player.classic().prototypeOverflow = true;
            break;
        }
        mask |= p->eventMask();
    }
    int32_t type = player.clipCharacterType(clip);
    if (type < 0 || type == kMaskSpriteType || type == kMaskMovieCopyType || type == kMaskMovieRootType)
        return mask;
    // A button with onLoad (bit 0) and onPress (bit 10) goes from 0x401 to 0x400. Buttons keep the
    // key events, bits 6 and 7, which other characters lose.
    return mask & ~(type == kMaskButtonType ? kButtonCleared : kOtherCleared);
}

void updateClipEventMask(ClassicPlayer& player, ScriptObject* clip)
{
    if (void* displayObject = clip ? clip->getDisplayObject() : nullptr)
        player.storeClipEventMask(displayObject, clipEventMask(player, clip));
}

} // namespace tapestry
