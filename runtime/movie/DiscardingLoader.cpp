/*
 * Sets up a load with no target, and turns away null or non-positive-length chunks before they
 * reach the byte count or sniff buffer.
 */
#include "runtime/movie/DiscardingLoader.h"

namespace tapestry {

DiscardingLoader::DiscardingLoader(CorePlayer* player, bool flag)
    : ScriptPlayer(player)
    , m_flag(flag)
{
    setRequestFlags(flag ? kRequestFlagSet : kRequestFlag);
    setTarget(LoadTarget::None);
}

void DiscardingLoader::pushData(const uint8_t* data, int32_t length, bool)
{
    if (length <= 0 || !data)
        return;
    countReceived(length);
    appendToSniffBuffer(data, length);
}

} // namespace tapestry
