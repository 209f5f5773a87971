/*
 * Drives the player from two entry points, the play tick and the network tick, both run inside a
 * PlayerEntry bracket. Each moves the curl transfers on before the player's network objects are
 * serviced, so that arrived data is handled in the same tick. A timer id of 0 means that no timer
 * is running, and the kill flag is checked at the start of both ticks and again after the frame
 * has run.
 */
#include "platform/ios/runtime/CTPlayerTimerGlue.h"

#include "platform/host/net/CurlURLStreamProvider.h"
#include "platform/host/net/ProxyServer.h"
#include "platform/host/runloop/RunLoop.h"
#include "platform/ios/runtime/CTPlayer.h"
#include "platform/ios/view/CTStageView.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/PlayerEntry.h"
#include "runtime/player/PlayerServices.h"

#include <memory>

namespace tapestry {

CTPlayerTimerGlue::CTPlayerTimerGlue(CTPlayer* player, CurlTransferSettings network)
    : m_player(player)
{
    // The player's network URLs load through libcurl, with the process's proxy settings (the
    // globals outlive their players).
    if (m_player && m_player->globals())
        network.proxies = m_player->globals()->proxyServer();
    // Without globals the proxies in the given settings stay as the caller set them.
    if (m_player)
        m_player->platformServices().urlStreamTransfer = CurlURLStreamProvider::transfers(network);
}

CTPlayerTimerGlue::~CTPlayerTimerGlue()
{
    // The timer callbacks capture this object, so both timers go before it does.
    stopPlayTimer();
    stopNetworkTimer();
    CurlURLStreamProvider::releasePlayer(m_player);
}

bool CTPlayerTimerGlue::startNetworkTimer()
{
    RunLoop* loop = m_player ? m_player->runLoop() : nullptr;
    if (!loop)
        return false;
    // Cancelling first keeps a repeated start from leaving two timers running. As the loop is
    // checked earlier, a failed start leaves the existing timer alone.
    stopNetworkTimer();
    m_doNetworkTimer = loop->addTimer(kNetworkIntervalMs, kNetworkIntervalMs, [this] { doNetwork(); });
    return true;
}

bool CTPlayerTimerGlue::startPlayTimerWithMilliseconds(int32_t ms)
{
    // Unlike the network timer, the play timer is given up even when the start then fails for want
    // of a run loop.
    stopPlayTimer();
    RunLoop* loop = m_player ? m_player->runLoop() : nullptr;
    if (!loop)
        return false;
    m_doPlayTimer = loop->addTimer(ms, ms, [this] { doPlay(); });
    return true;
}

void CTPlayerTimerGlue::stopNetworkTimer()
{
    if (m_doNetworkTimer && m_player && m_player->runLoop())
        m_player->runLoop()->cancelTimer(m_doNetworkTimer);
    m_doNetworkTimer = 0;
}

void CTPlayerTimerGlue::stopPlayTimer()
{
    if (m_doPlayTimer && m_player && m_player->runLoop())
        m_player->runLoop()->cancelTimer(m_doPlayTimer);
    m_doPlayTimer = 0;
}

void CTPlayerTimerGlue::killTimers()
{
    // Set before the timers are cancelled and never cleared here, so it also stops ticks that come
    // from the display link instead of a timer.
    m_didKillTimers = true;
    stopNetworkTimer();
    stopPlayTimer();
}

void CTPlayerTimerGlue::doPlay()
{
    if (m_didKillTimers || !m_player)
        return;
    CTPlayer* player = m_player;
    PlayerEntry entry(player);
    entry.run([this, player] {
        // Taken before the frame runs, so intervals are measured from start to start and include
        // the tick's own work.
        int32_t start = player->getTimerMillis();
        CorePlayer::DoPlay(player, true);
        // A player closed by its own tick has killed the timers: nothing more of the tick runs.
        if (m_didKillTimers)
            return;
        // The stage view hears of the load after a frame has run, or on a later tick if it is not
        // there yet. The flag is set before the call, so a tick nested in didLoad cannot send it
        // twice.
        if (!player->didLoadSent() && player->stageView()) {
            player->setDidLoadSent();
            player->stageView()->didLoad();
        }
        serviceTransfers();
        player->serviceNetworkObjects();
        // Ticks starting at 1000, 1016 and 1033 give a sum of 33 over 2 intervals; the first tick
        // only leaves its stamp.
        if (m_lastDoPlayTimerStamp != 0) {
            m_doPlayIntervalSum += start - m_lastDoPlayTimerStamp;
            ++m_doPlayInvocations;
        }
        if (SoundOutput* output = player->soundOutput()) {
            if (output->mixesOnTick())
                output->mixPolled();
            // An output that failed to open paces itself on the tick.
            output->paceOutput();
        }
        m_lastDoPlayTimerStamp = start;
    });
}

void CTPlayerTimerGlue::doNetwork()
{
    // Does nothing unless the network timer is running, even when called directly.
    if (!m_doNetworkTimer || m_didKillTimers || !m_player)
        return;
    PlayerEntry entry(m_player, false);
    entry.run([this] {
        // The player's transfers first: what they report is drained with the player's messages.
        serviceTransfers();
        m_player->serviceNetworkObjects();
    });
}

void CTPlayerTimerGlue::serviceTransfers(int32_t waitMs)
{
    if (m_player)
        CurlURLStreamProvider::service(m_player, waitMs);
}

} // namespace tapestry
