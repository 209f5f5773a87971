/*
 * Maps a filter quality to its blur factor; the unsigned compare sends negatives to the halving,
 * so -5 gives -2.
 */
#include "runtime/media/BlurSpread.h"

namespace tapestry {

float blurSpreadForQuality(int32_t quality)
{
    static constexpr float kSpread[11] = { 0.0f, 1.0f, 2.1f, 2.7f, 3.1f, 3.5f, 3.8f, 4.0f, 4.2f, 4.4f, 4.6f };
    if (static_cast<uint32_t>(quality) <= 10u)
        return kSpread[quality];
    return static_cast<float>(quality / 2);
}

} // namespace tapestry
