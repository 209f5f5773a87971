#include "platform/ios/runtime/SWFPlayer.h"

#include "platform/ios/runtime/CTPlayer.h"
#include "runtime/player/CTGlobals.h"

namespace tapestry {

SWFPlayer::SWFPlayer(tbgc::GC* gc, bool debug)
    : SWFPlayer(gc, debug, GlobalsServices {})
{
}

SWFPlayer::SWFPlayer(
    tbgc::GC* gc, bool debug, const GlobalsServices& services, GLDisplayOffer gl, CurlTransferSettings network)
    : m_gc(gc)
    , m_globals(CTGlobals::instance())
    , m_ownsGlobals(m_globals == nullptr)
{
    if (m_ownsGlobals) {
        // The heap is the process's; these globals only prepare themselves.
        m_globals = new CTGlobals(services);
        m_globals->prepare();
    }
    m_globals->debugCapable = debug;
    m_player = std::make_unique<CTPlayer>(*m_globals, gc, std::move(gl), std::move(network));
}

SWFPlayer::~SWFPlayer()
{
    // The player drops its reference on the globals (the last one tears them down).
    m_player.reset();
    if (m_ownsGlobals)
        CTGlobals::destroy(m_globals);
}

void SWFPlayer::closePlayer()
{
    if (m_player)
        m_player->close();
}

} // namespace tapestry
