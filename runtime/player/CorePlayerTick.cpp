// The frame tick of the player: enter-frame, network and frame phases, the frame clock, the render
// decision and the controllers that keep slow content responsive.
#include "runtime/player/CorePlayer.h"
#include "runtime/player/CorePlayerDebugger.h"
#include "runtime/player/GameInput.h"
#include "runtime/player/LegacyRequests.h"

#include "runtime/foundation/memory/GCHeap.h"
#include "runtime/net/FileReferenceManager.h"
#include "runtime/platform/TelemetrySink.h"
#include "runtime/platform/TelemetrySpan.h"
#include "runtime/player/BoundTextFields.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/LogMessage.h"
#include "runtime/player/PlayerEntry.h"
#include "runtime/player/PlayerPlatformHooks.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/PlayerStage.h"
#include "runtime/player/ScriptTimeout.h"
#include "runtime/player/SettingsManager.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tapestry {

// Passes timed as true, so doNetwork runs a frame only once the frame clock or a streaming sound
// calls for it.
void CorePlayer::tickFromDisplayLink()
{
    if (isPlaying())
        DoPlay(this, true);
}

// One tick: enter-frame checks, the network phase, then the frame if one is due, and after that
// rendering and statistics. With timed false, doNetwork does not wait for the frame clock.
void CorePlayer::DoPlay(CorePlayer* player, bool timed)
{
    PlayerEntry entry(player);
    entry.run([&] {
        if (!player || player->checkQuitRequest())
            return;
        // Read before the body: script may destroy the player during its own tick (the sink is its
        // owner's).
        CTGlobals* globals = player->m_globals;
        TelemetrySink* telemetry = player->m_telemetry;
        // A tick that starts with no span open is marked, and the tick's work is one forced span.
        if (telemetry && telemetry->enabled && telemetry->spanDepth == 0)
            telemetry->reportEvent(".enter", "");
        TelemetrySpan exitSpan(telemetry, ".exit", true);
        ++player->m_tickDepth;
        // A hidden window stops the work only if the platform does not tick while hidden and, from
        // API version 32, cannot run in the background either. A stage without a window host
        // counts as visible.
        bool runs = player->m_platform.shouldTickWhileHidden()
            || (player->m_apiVersion >= 32 && player->m_platform.canRunInBackground())
            || !player->m_stage->hasWindowHost() || !player->m_stage->isWindowHidden();
        if (runs && player->doEnterFrame()) {
            bool frameDue = player->doNetwork(timed);
            if (frameDue)
                player->advanceFrame();
            // Runs on ticks without a due frame too, because a render postponed earlier may have
            // become due.
            player->updateTimingStats();
            if (frameDue) {
                player->adaptFrameQuality();
                player->updateThrottleState();
            }
        }
        // A player destroyed during its own tick is not touched again.
        if (!globals || globals->isLivePlayer(player)) {
            --player->m_tickDepth;
            player->serviceTelemetry();
        }
    });
}

bool CorePlayer::doEnterFrame()
{
    if (m_busyCount > 0 || m_paused || m_modalSections > 0)
        return false;
    double period = m_rootMovie ? m_rootMovie->framePeriod() : 0;
    // Messages get 0.33 of the frame period, cut to an integer: 13 for a 40 ms period, 0 without a
    // root movie. Draining and reaping come before the readiness test, so they also go on while no
    // movie can play yet.
    drainAsyncMessages(static_cast<int32_t>(0.33 * period));
    m_registry->reapFinished(this);
    if (!m_readyToPlay || !m_rootMovie)
        return false;
    // A memory warning's flush that no pause served yet.
    serveRenderFlush();
    return true;
}

// Returns whether advanceFrame should run, and leaves in m_framesToAdvance how many frames it
// should step. The services run whether or not a frame is due.
bool CorePlayer::doNetwork(bool timed)
{
    if (checkQuitRequest())
        return false;
    sendLifecycleEvent(PlayerLifecycleEvent::Tick);
    // This timestamp stands for the whole tick: the frame clock, the sound lag and the work time
    // are measured against it.
    m_now = getTimerMillis();
    m_framesToAdvance = m_paused ? 0 : 1;
    m_syncMaster = nullptr;
    serviceNetworkObjects();
    m_mediaComponents.serviceAll();
    // The debugger's commands, the menu state and the request for an acknowledgement.
    if (m_ownDebugger) {
        m_ownDebugger->poll();
        m_ownDebugger->serviceObjectReports();
        m_ownDebugger->requestAcknowledge();
    }
    if (m_localConnections)
        m_localConnections->tick();
    if (m_captureDevices)
        m_captureDevices->tick();
    if (m_legacyNetConnections)
        m_legacyNetConnections->service();
    if (m_broadcasts) {
        m_broadcasts->serviceConnections();
        m_broadcasts->serviceSounds();
    }
    // Remote shared objects send their due changes; requested closes are done.
    if (m_sharedObjectHost)
        m_sharedObjectHost->service(2);
    // Shader jobs whose workers are done complete with their events.
    if (m_shaderJobHost)
        m_shaderJobHost->poll();
    // Finished file dialogs become events; file loads and saves hand over their next buffers.
    FileReferenceManager::tickPlayer(this);
    // The older model's requests of the last frame's scripts, then the streams queued since the last
    // network phase.
    processUrlRequests(false);
    startQueuedStreams();
    m_unloadedSoundLoaders.clear();
    m_policyFiles.service();
    if (m_xmlSockets)
        m_xmlSockets->checkDeadlines();
    settingsManager().serviceTick();
    bool frameDue = false;
    if (m_soundOutput && m_soundOutput->isRunning() && !m_paused) {
        m_soundOutput->setMixClock(m_now);
        m_soundOutput->startPendingChannels();
        m_soundOutput->closeWhenIdle();
        syncToStreamSound(frameDue);
        // A movie with an audible stream sound replaces the timer, so the early-tick test below is
        // skipped.
        if (m_syncMaster)
            return frameDue;
    }
    // A tick ahead of the frame clock still runs the fast interval pass and delivers sound
    // completions, but steps no frame.
    if (timed && m_now < std::lrint(m_nextFrameDue)) {
        if (m_intervals) {
            ScriptTimeout::Entry script(m_scriptTimeout, scriptTimeLimitMs());
            m_intervals->runFastPass();
        }
        deliverSoundCompletions();
        return false;
    }
    return true;
}

// Looks for the first movie with an audible stream sound, the root before the levels, and lets
// that sound's position decide how many frames to advance. If none qualifies, m_syncMaster stays
// null and the timer decides.
void CorePlayer::syncToStreamSound(bool& frameDue)
{
    auto consider = [&](PlayerMovie* movie) {
        StreamSoundStatus sound;
        if (!movie || !movie->streamSound(sound))
            return false;
        if (!sound.attached || !sound.playing || sound.stopped || sound.muted || !sound.hasFormat)
            return false;
        // With the sound at frame 12 and the movie at frame 10 this gives 2. With the sound at
        // frame 9 it gives -1, and unless the correction below lifts it above 0 no frame is due
        // and the movie waits.
        m_framesToAdvance = sound.positionFrames - movie->currentFrame();
        if (getContentVersion() >= 6) {
            double period = m_rootMovie->framePeriod();
            // The last five lags behind the frame clock are kept in a ring.
            m_syncLag[m_syncLagIndex] = m_now - static_cast<int32_t>(std::lrint(m_nextFrameDue));
            m_syncLagIndex = (m_syncLagIndex + 1) % 5;
            int32_t max = 0;
            int32_t sum = 0;
            for (int32_t lag : m_syncLag) {
                max = std::max(max, lag);
                sum += lag;
            }
            // Leaving out the largest lag keeps a single late tick from triggering a correction;
            // rest / 4 is then the mean of the other four.
            int32_t rest = sum - max;
            // 1764 samples per frame give 17640 / 441 = 40 ms.
            int32_t msPerStreamFrame = static_cast<int32_t>(10.0 * sound.samplesPerFrame44k / 441);
            // A damaged stream header leaves 0 milliseconds per frame: no correction then.
            if (rest >= 44 && rest <= 3999 && msPerStreamFrame > 0) {
                // Lags of 20, 20, 20, 20 and 60 leave a rest of 80. With a 40 ms period and 40 ms
                // per stream frame, (40 + 20 + 20) / 40 adds 2 frames.
                m_framesToAdvance
                    += (static_cast<int32_t>(period) + rest / 4 + static_cast<int32_t>(std::lrint(period * 0.5)))
                    / msPerStreamFrame;
            } else if (max > 0 && !(rest >= 44 && rest <= 3999)) {
                // A rest outside 44 to 3999 starts the window afresh, so old lags do not count
                // towards a later correction.
                std::fill(std::begin(m_syncLag), std::end(m_syncLag), 0);
            }
        }
        m_syncMaster = movie;
        frameDue = m_framesToAdvance > 0;
        return true;
    };
    if (consider(m_rootMovie.get()))
        return;
    for (auto& movie : m_levelMovies) {
        if (consider(movie.get()))
            return;
    }
}

// Tells whether a movie has run ahead of its own stream sound and should skip this step. The sync
// master is exempt because its frame count already follows its sound, and a hidden player holds
// nothing back.
bool CorePlayer::streamHoldsBack(const PlayerMovie& movie) const
{
    StreamSoundStatus sound;
    if (&movie == m_syncMaster || m_hidden || !movie.streamSound(sound))
        return false;
    if (!sound.playing || sound.stopped || sound.muted)
        return false;
    // A playing stream whose format is not known yet holds the movie as well; one that has ended
    // no longer does.
    return !sound.hasFormat || (sound.positionFrames < movie.currentFrame() && !sound.ended);
}

bool CorePlayer::advanceFrame()
{
    if (m_telemetry && m_telemetry->enabled && m_rootMovie)
        m_telemetry->reportMetric(".swf.frame", static_cast<uint32_t>(m_rootMovie->currentFrame()));
    // Must come before m_lastFrameTime is overwritten, since it measures the interval since the
    // previous frame from it.
    adaptRenderRate();
    m_lastFrameTime = m_now;
    // The process's glyph cache ages with the primary player's frames only: a worker's player ticks
    // on a thread of its own.
    if (m_globals && m_globals->services().glyphCacheFrameTick && isPrimary())
        m_globals->services().glyphCacheFrameTick(static_cast<uint32_t>(m_now));
    if (m_stage)
        m_stage->frameTick();
    // Reads m_framesToAdvance to move the clock over the whole batch, so it has to run before the
    // loop counts that field down.
    scheduleNextFrame();
    if (m_stage)
        m_stage->ageBitmapCache();
    int32_t n = m_framesToAdvance;
    // A tick repaints at most once, so the other frames of a batch count as skipped renders.
    if (n >= 2)
        m_rendersSkipped += n - 1;
    m_framesRun += n;
    while (n > 0) {
        // While a frame runs, the field holds the frames still to come, which is what script sees
        // and may change.
        m_framesToAdvance = n - 1;
        // One frame is one entry into script: its entry scripts, constructions, frame scripts,
        // broadcasts and timers share the time limit.
        ScriptTimeout::Entry script(m_scriptTimeout, scriptTimeLimitMs());
        if (m_rootMovie && !streamHoldsBack(*m_rootMovie))
            m_rootMovie->stepFrame();
        for (auto& movie : m_levelMovies) {
            if (!streamHoldsBack(*movie))
                movie->stepFrame();
        }
        // By index: a loader's step may end a load whose Sound unloads loaders.
        for (size_t i = 0; i < m_soundLoaders.size(); ++i)
            m_soundLoaders[i].second->stepFrame();
        if (m_legacyHost)
            m_legacyHost->afterMoviesStepped();
        // Controllers publish their values before the frame's scripts run.
        if (m_gameInput)
            m_gameInput->update();
        if (m_broadcasts) {
            m_broadcasts->broadcastEnterFrame();
            m_broadcasts->executeQueuedActions();
        }
        m_platform.afterFrameHook();
        if (m_intervals)
            m_intervals->runFramePass();
        // An abort leaves at once: the remaining frames, this frame's sound completions and the
        // bound text update are dropped.
        if (m_abortRequested.load())
            return true;
        deliverSoundCompletions();
        // Script may have changed the count.
        n = m_framesToAdvance;
    }
    m_boundTextFields->update();
    return true;
}

void CorePlayer::scheduleNextFrame()
{
    double period = m_rootMovie ? m_rootMovie->framePeriod() : kMinFramePeriodMs;
    if (period < kMinFramePeriodMs)
        period = kMinFramePeriodMs;
    // The clock advances by fractional periods and is not set from the current time, so rounding
    // and late ticks do not add up to drift.
    m_frameClockBase += m_framesToAdvance * period;
    // A clock more than two periods away is re-phased instead of catching up frame by frame.
    if (m_now > m_frameClockBase + 2 * period || m_now < m_frameClockBase - 2 * period) {
        // Moves the clock to the next point of its old grid. With the base at 1000, the time at
        // 1130 and a period of 40, fmod gives -10, so the base becomes 1130 + 30 = 1160, four
        // periods after 1000.
        double d = std::fmod(m_frameClockBase - m_now, period);
        m_frameClockBase = m_now + (d < 0 ? period + d : d);
    }
    m_nextFrameDue = m_frameClockBase;
}

// Decides whether this tick renders, and feeds the averages that adaptRenderRate reads at a later
// frame.
void CorePlayer::updateTimingStats()
{
    int32_t t = getTimerMillis();
    m_workEndTime = t;
    // Below the rate cap the tick neither renders nor enters the averages. Between the cap and the
    // adaptive target the render is skipped and counted, but the work time is still sampled.
    int32_t sinceRender = t - m_lastRenderTime;
    if (sinceRender < m_rateCap)
        return;
    if (sinceRender < m_renderIntervalTarget) {
        ++m_rendersSkipped;
    } else {
        m_lastRenderTime = t;
        repaintDisplays();
        m_renderTimeAverage.add(static_cast<uint32_t>(getTimerMillis() - m_workEndTime), kTimingSampleLimitMs);
    }
    // m_workEndTime was taken before the repaint, so this sample holds no render time.
    m_workTimeAverage.add(static_cast<uint32_t>(m_workEndTime - m_now), kTimingSampleLimitMs);
    if (m_globals && (m_globals->settings().enabledLogCategories & 1))
        accumulateTickStatistics();
}

void CorePlayer::accumulateTickStatistics()
{
    if (m_statsStart == 0)
        m_statsStart = getTimerMillis();
    // On a tick that skipped its render this adds only the short time since m_workEndTime.
    m_renderTimeTotal += getTimerMillis() - m_workEndTime;
    m_scriptTimeTotal += m_workEndTime - m_now;
    if (m_now - m_heapSampleMark > 1000) {
        // Widened to 64 bits before the multiplication, so a large page count does not overflow.
        if (tbgc::GCHeap* heap = tbgc::GCHeap::instance())
            m_heapPeak = std::max(m_heapPeak, static_cast<int64_t>(heap->usedPages()) * 4096);
        m_heapSampleMark = m_now;
    }
    if (m_now - m_stats10sMark > 10000) {
        logPerformanceSummary(2);
        m_stats10sMark = m_now;
    }
}

void CorePlayer::writePerformanceSummary()
{
    const int32_t elapsed = m_now - m_statsStart;
    // Rounds to two decimals: 300 frames in 12700 ms are 23.622, and floor(23.627 * 100) / 100
    // gives 23.62. An elapsed time of 0 or less gives 0 instead of a division by it.
    const double averageRate = elapsed > 0 ? std::floor((m_framesRun * 1000.0 / elapsed + 0.005) * 100) / 100 : 0;
    const char* rootUrl = m_rootMovie ? m_rootMovie->url() : nullptr;
    // A missing or empty movie URL falls back to the URL the player keeps.
    const std::string url = rootUrl && *rootUrl ? std::string(rootUrl) : m_movieUrl;
    logMessage(kLogPlayerStats,
        "ver=%d,mode=%s,vm=%d,w=%d,h=%d,expfps=%f,avgfps=%f,time=%d,frames=%d,skips=%d,heap=%d,script=%d,render=%d,"
        "url=\"%s\"\r\n",
        getContentVersion(), m_stage && m_stage->rendersOnGpu() ? "gpu" : "cpu",
        m_rootMovie && m_rootMovie->runsBytecode() ? 3 : 2, m_rootMovie ? m_rootMovie->frameWidth() : 0,
        m_rootMovie ? m_rootMovie->frameHeight() : 0, m_rootMovie ? m_rootMovie->frameRate() : 0.0, averageRate,
        elapsed, m_framesRun, m_rendersSkipped, static_cast<int32_t>(m_heapPeak >> 10), m_scriptTimeTotal,
        m_renderTimeTotal, url.c_str());
}

void CorePlayer::repaintDisplays()
{
    if (m_stage && m_stage->hasWindowHost()) {
        m_stage->repaint();
        ++m_renders;
        // Notices are delivered after the stage's repaint, in a script entry of their own because
        // this runs outside the frame's entry.
        if (!m_renderStateNotices.empty()) {
            ScriptTimeout::Entry script(m_scriptTimeout, scriptTimeLimitMs());
            deliverRenderStates();
        }
    }
    // The later native windows that a platform window shows.
    for (const std::unique_ptr<PlayerDisplay>& window : m_windowDisplays) {
        if (window->hasWindowHost())
            window->repaint();
    }
}

// Lengthens the interval between renders when work and rendering together exceed the frame time,
// so that frames keep their pace at the cost of fewer repaints. A target of 0 means no adaptive
// limit, and updateTimingStats applies the result.
void CorePlayer::adaptRenderRate()
{
    const RuntimeSettings* settings = m_globals ? &m_globals->settings() : nullptr;
    if (!settings || !settings->adaptRateEnable) {
        m_renderIntervalTarget = 0;
        return;
    }
    m_frameIntervalAverage.add(static_cast<uint32_t>(m_now - m_lastFrameTime), kTimingSampleLimitMs);
    // Several frames in one tick mean the player is catching up; the adaptation starts over from
    // its neutral state.
    if (m_framesToAdvance >= 2) {
        m_renderIntervalTarget = 0;
        m_renderDivisor = 8;
        return;
    }
    if (m_now <= m_nextAdaptTime)
        return;
    // The target is reconsidered at most about twice a second.
    m_nextAdaptTime = m_now + 500;
    int64_t p = std::max<int64_t>(std::lrint(m_rootMovie ? m_rootMovie->framePeriod() : 0), settings->adaptRateMaxMs);
    int64_t a = m_frameIntervalAverage.sum() / 8;
    // Without a limit in force, an average frame interval within the trigger leaves everything as
    // it is.
    if (m_renderIntervalTarget == 0 && a <= settings->adaptRateTriggerMs)
        return;
    // The work sum is rounded down to a multiple of 8 and is at least 8, so the estimate below
    // does not start from zero work.
    int64_t w = m_workTimeAverage.sum() & ~int64_t(7);
    if (w == 0)
        w = 8;
    int64_t r = m_renderTimeAverage.sum() / 8;
    int64_t h = 8 * r;
    int64_t t = 8;
    int64_t k = 0;
    // Drops renders out of eight until they lie far enough apart or the frames would fit the
    // period. With w = 320, r = 20, p = 40 and a minimum of 100, the spacing goes 60, 65, 73, 84,
    // 100 and stops at k = 4, t = 4.
    while ((w + h - k * r) / t < settings->adaptRateMinRenderMs && t >= 2 && (w + 7 * r - k * r) / 8 >= p) {
        ++k;
        --t;
    }
    int64_t m = w + h - k * r;
    // The new interval is taken only if eight measured intervals exceed the estimate by more than
    // two. In the example m is 400, so an average interval of 70 passes with 560 - 400 = 160
    // against 140, and the target becomes 400 / 4 = 100.
    if (k > 0 && 8 * a - m > 2 * a)
        m_renderIntervalTarget = static_cast<int32_t>(m / t);
    else if (t > m_renderDivisor)
        m_renderIntervalTarget = t == 8 ? 0 : static_cast<int32_t>(m / t);
    // Kept even when the target did not change: the next round compares with it to see whether
    // fewer renders need dropping, and 8 then lifts the limit.
    m_renderDivisor = static_cast<int16_t>(t);
}

void CorePlayer::adaptFrameQuality()
{
    if (!m_autoQuality)
        return;
    double period = m_rootMovie ? m_rootMovie->framePeriod() : 0;
    // DoPlay calls this after updateTimingStats, so the time includes a repaint made in this tick.
    int32_t work = getTimerMillis() - m_now;
    if (work > period || m_framesToAdvance >= 2)
        ++m_lateTicks;
    else if (work < std::lrint(period * 0.25))
        ++m_earlyTicks;
    // c is the count before this tick, so c + 1 ticks have been judged. With nine judged, four
    // late ones pass the test below (12 > 9) and three do not.
    int32_t c = m_qualityTicks++;
    // At least five judged ticks and a wait since the last change keep the quality from
    // flickering.
    if (c >= 4 && m_ticksSinceQualityChange >= 11) {
        if (m_quality == 2 && 3 * m_lateTicks > c + 1) {
            m_quality = 0;
            m_ticksSinceQualityChange = 0;
        } else if (m_quality != 2 && 3 * m_earlyTicks > c + 1) {
            m_quality = 1;
            m_ticksSinceQualityChange = 0;
        }
    }
    ++m_ticksSinceQualityChange;
}

// Only records the request. updateThrottleState broadcasts it on a tick with a due frame, so of
// several requests made before then only the last takes effect.
void CorePlayer::requestThrottle(int32_t request, double rate)
{
    m_throttleRequest = request;
    m_throttledRate = rate;
}

void CorePlayer::updateThrottleState()
{
    if (m_throttleRequest == 2) {
        // A resume is announced only after a throttle was, and a repeated throttle is not
        // announced again, even with another rate.
        if (m_throttleReported == 1 && m_broadcasts)
            m_broadcasts->broadcastThrottle("resume", m_rootMovie ? m_rootMovie->frameRate() : 0);
        m_throttleReported = 2;
    } else if (m_throttleRequest == 1) {
        if (m_throttleReported != 1 && m_broadcasts)
            m_broadcasts->broadcastThrottle("throttle", std::floor(m_throttledRate));
        m_throttleReported = 1;
    }
}

void CorePlayer::deliverSoundCompletions()
{
    if (!m_soundOutput)
        return;
    // Stopped channels are taken out before the completions are handed over.
    m_soundOutput->removeStoppedChannels();
    // The broadcasts tell the script channel, or the older-model Sound, that started each.
    m_soundOutput->deliverCompletions(this, [this](SoundChannel* channel) {
        if (m_broadcasts)
            m_broadcasts->soundCompleted(channel);
    });
}

// Restarts the clock and the render adaptation from the current time. Does nothing if already
// playing or if the timer cannot start, as before a movie is ready.
void CorePlayer::startPlaying()
{
    if (m_playing || !restartTimer())
        return;
    m_playing = true;
    m_now = getTimerMillis();
    m_frameClockBase = m_nextFrameDue = m_now;
    m_lastRenderTime = getTimerMillis();
    m_lastFrameTime = static_cast<int32_t>(std::lrint(m_frameClockBase));
    m_nextAdaptTime = m_lastFrameTime + 500;
    m_renderDivisor = 8;
    m_renderIntervalTarget = 0;
    // The count is 1 just for this call, which puts the first frame one period from now; it then
    // returns to 0 because no frame is pending yet.
    m_framesToAdvance = 1;
    scheduleNextFrame();
    m_framesToAdvance = 0;
    if (m_telemetry && m_telemetry->enabled)
        describeMovieToTelemetry(*m_telemetry);
}

void CorePlayer::describeMovieToTelemetry(TelemetrySink& sink)
{
    sink.reportEvent(".swf.start", "");
    sink.reportEvent(".swf.name", movieFileName().c_str());
    const double period = m_rootMovie ? m_rootMovie->framePeriod() : 0;
    // The rate is sent as the frame period times 1000, so 40 ms becomes 40000.
    sink.reportMetric(".swf.rate", static_cast<uint32_t>(std::lrint(period * 1000)));
    sink.reportMetric(".swf.vm", m_rootMovie && m_rootMovie->runsBytecode() ? 3 : 2);
    sink.reportMetric(".swf.width", static_cast<uint32_t>(m_rootMovie ? m_rootMovie->frameWidth() : 0));
    sink.reportMetric(".swf.height", static_cast<uint32_t>(m_rootMovie ? m_rootMovie->frameHeight() : 0));
    sink.reportMetric(".swf.playerversion", static_cast<uint32_t>(getContentVersion()));
    // The application's display name is not known to the player here: no descriptor source
    // answers one.
    sink.reportEvent(".swf.displayname", "");
}

void CorePlayer::stopPlaying()
{
    if (m_playing) {
        // The flush and the summary both come before the resets below, which would leave the
        // summary with nothing but zeros.
        serveRenderFlush();
        stopTimer();
        m_playing = false;
        if (m_globals && (m_globals->settings().enabledLogCategories & 1))
            logPerformanceSummary(1);
        deliverSoundCompletions();
    }
    // The counters are cleared even if the player was not playing. A zero m_statsStart makes the
    // next sampled tick begin a new measurement.
    m_framesRun = 0;
    m_rendersSkipped = 0;
    m_statsStart = m_stats10sMark = m_heapSampleMark = 0;
    m_heapPeak = 0;
    m_scriptTimeTotal = m_renderTimeTotal = 0;
}

bool CorePlayer::restartTimer()
{
    if (!m_readyToPlay || !m_rootMovie)
        return false;
    // A period of 40 gives 8000. A result below 1, as from a zero period, becomes 100, and a very
    // long one is capped at INT32_MAX.
    int64_t interval = std::lrint(m_rootMovie->framePeriod() * 200);
    if (interval < 1)
        interval = 100;
    if (!m_platform.startPlayTimer(static_cast<int32_t>(std::min<int64_t>(interval, INT32_MAX)), 0))
        return false;
    m_playTimerRequests = 1;
    return true;
}

double CorePlayer::clampStageFrameRate(double rate)
{
    // NaN fails the first test and is treated as a rate not above 0: a NaN period would stop the
    // play timer for good.
    if (!(rate > 0))
        return 0.01;
    return rate >= 1000 ? 1000 : rate;
}

void CorePlayer::setStageFrameRate(double rate)
{
    rate = clampStageFrameRate(rate);
    // The timer's interval is derived from the movie's period, so the timer is stopped, the rate
    // set and only then the timer started again.
    stopTimer();
    if (m_rootMovie)
        m_rootMovie->setFrameRate(rate);
    if (m_telemetry && m_telemetry->enabled)
        m_telemetry->reportNumberMetric(".mw.framerate", rate);
    restartTimer();
}

void CorePlayer::stopTimer()
{
    // The platform is asked to stop only if a start is outstanding, so repeated calls do nothing.
    if (m_playTimerRequests > 0) {
        m_platform.stopPlayTimer();
        --m_playTimerRequests;
    }
}

void CorePlayer::logPerformanceSummary(int32_t kind)
{
    if (kind == 1)
        writePerformanceSummary();
}

} // namespace tapestry
