/*
 * Forwards the chunks of a load to a net stream's source, if there is one; loadComplete() destroys
 * the feeder, so it must be heap-allocated and not used afterwards.
 */
#include "runtime/movie/NetStreamFeeder.h"

namespace tapestry {

NetStreamFeeder::NetStreamFeeder(CorePlayer* player, NetStreamDataSource* source)
    : ScriptPlayer(player)
    , m_source(source)
{
    setRequestFlags(kRequestFlag);
    setTarget(LoadTarget::None);
}

void NetStreamFeeder::feedMovieData(const uint8_t* data, int32_t length, bool*, bool)
{
    if (m_source)
        m_source->append(data, length, bytesTotal());
}

void NetStreamFeeder::loadComplete(bool, int32_t)
{
    if (m_source)
        m_source->append(nullptr, 0, bytesTotal());
    delete this;
}

} // namespace tapestry
