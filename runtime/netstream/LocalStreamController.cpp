/*
 * Runs playback for a stream without a server behind it. play picks a route (a media source, the
 * system player on stage video or a video texture, or appended bytes), and seek, pause and close
 * then act on the route chosen. That choice is kept in m_usesSystemPlayer and in the stream's
 * mediaSource and appendBytesMode. A URL that needs a policy check leaves through a callback and
 * comes back in systemPlayerLoaded. tick has to keep running, since it renews the seek allowance
 * and delivers the events whose pending flags were set in between.
 */
#include "runtime/netstream/LocalStreamController.h"

#include "runtime/classic/ClassicPlayer.h"
#include "runtime/classic/ClassicState.h"
#include "runtime/classic/Conversions.h"
#include "runtime/classic/Invocation.h"
#include "runtime/classic/NativeClasses.h"
#include "runtime/classic/ScriptAtom.h"
#include "runtime/classic/ScriptObject.h"
#include "runtime/net/UrlResolution.h"
#include "runtime/netstream/MediaCodec.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamCallArgs.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/rtmp/StreamConnection.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <strings.h>

namespace tapestry {

namespace {

bool endsWithIgnoringCase(const std::string& text, const char* suffix, size_t n)
{
    // The size test comes first, so the subtraction cannot wrap when the text is shorter than the
    // suffix.
    return text.size() >= n && strncasecmp(text.c_str() + text.size() - n, suffix, n) == 0;
}

bool startsWithAsfunction(const std::string& url)
{
    // Leading white space is skipped, so "  AsFunction:f" matches too. For text that is all spaces
    // the comparison starts at the terminating zero and fails.
    size_t i = 0;
    while (i < url.size() && std::isspace(static_cast<unsigned char>(url[i])))
        ++i;
    return strncasecmp(url.c_str() + i, "asfunction:", 11) == 0;
}

void setResult(StreamCall& call, bool value)
{
    if (call.result)
        call.result->assignBoolean(value);
}

} // namespace

// The player may be null: the methods then take 10 as the content version, make no media source
// and queue no download.
LocalStreamController::LocalStreamController(NetStreamCore& stream, StreamPlayer* player)
    : StreamController(stream)
    , m_player(player)
{
}

// The controller owns the view, so one still present at the end is deleted here; the player is
// left alone.
LocalStreamController::~LocalStreamController() { delete m_systemPlayerView; }

bool LocalStreamController::isSystemPlayerTarget(const std::string& target)
{
    // Without a "?" find gives npos and the whole target is kept. "clip.mp4?x=.flv" is judged as
    // "clip.mp4", while "get?file=a.mp4" is judged as "get" and does not match.
    std::string path = target.substr(0, target.find('?'));
    if (path.size() > 5 && endsWithIgnoringCase(path, ".m3u8", 5))
        return true;
    if (path.size() < 5)
        return false;
    static const char kExtensions[] = ".mov.m4v.mp4.f4v.3gp.3g2.m4a";
    // The table is read in steps of four characters, so each extension in it must be exactly four
    // long, dot included. The last step stops short of the terminating zero.
    for (size_t i = 0; i + 4 <= sizeof(kExtensions) - 1; i += 4) {
        if (strncasecmp(path.c_str() + path.size() - 4, kExtensions + i, 4) == 0)
            return true;
    }
    return false;
}

// Turns an options object into an ordinary play call and runs it. True means the options held a
// string streamName and play was called, not that playback began; play's own result goes into a
// local atom and is dropped.
bool LocalStreamController::play2(StreamCall& call)
{
    ScriptObject* options = objectOf(argAt(call, 3).unboxed());
    if (!options || !call.player)
        return false;
    ClassicPlayer& player = *call.player;
    ScriptAtom name;
    getMemberOf(player, options, player.classic().intern("streamName"), &name);
    if (!isStringArg(name))
        return false;
    ScriptAtom start;
    getMemberOf(player, options, player.classic().intern("start"), &start);
    // The slots follow the layout play reads: the target at index 3 and the start at index 4.
    // Without a numeric start, argc stays 4 and play does not look at the last slot.
    ScriptAtom args[5] = { argAt(call, 0), stringAtom(player, "play"), ScriptAtom(), name.unboxed(), ScriptAtom() };
    int32_t argc = 4;
    if (isNumberArg(start)) {
        // The start is scaled by 1000, so 1.5 is passed as 1500. play only tests whether it is
        // zero.
        args[4].setNumber(player, start.unboxed().toNumber() * 1000);
        argc = 5;
    }
    ScriptAtom result;
    StreamCall replay { call.player, argc, args, &result };
    play(replay);
    result.release();
    args[4].release();
    return true;
}

// Returns false on every path; the outcome is reported through call.result instead. A target that
// is neither a string nor an accepted null leaves before any stream state is touched, so the
// current playback goes on.
bool LocalStreamController::play(StreamCall& call)
{
    NetStreamCore& s = m_stream;
    int32_t version = m_player ? m_player->contentVersion() : 10;
    ScriptAtom target = argAt(call, 3);
    bool isString = isStringArg(target);
    if (!isString && !(isNullArg(target) && version >= 10))
        return false;
    // A missing or non-numeric start counts as non-zero. Only an explicit 0 clears the flag, which
    // changes the request flags from 0x4000 to 0xc000 further down.
    bool startFlag = true;
    if (call.argc > 4 && isNumberArg(call.args[4]))
        startFlag = call.args[4].unboxed().toNumber() != 0;
    std::string targetText = isString ? stringArg(target) : std::string();

    // A close that waited for the end of a status delivery happens before the new play.
    if (s.closeDeferred) {
        s.closeDeferred = false;
        s.close(false);
    }
    s.cancelLoads();
    s.firstPlay = false;
    s.resetPlayback(false, false);
    // Set after the reset, which clears the decode-path flags: the next decode step builds the
    // pipeline for the new target.
    s.rebuildRequested = true;
    if (m_systemPlayerView)
        m_systemPlayerView->stop();
    if (VideoTexturePlayer* texture = texturePlayer())
        texture->stop();

    StreamVideoOutput* video = s.attachedVideo();
    // The system player needs somewhere to show its picture. Without stage video or a video
    // texture, even an ".mp4" target goes to the media source.
    bool classified = isString && video && (video->hasStageVideo() || video->hasVideoTexture());
    m_usesSystemPlayer = classified && isSystemPlayerTarget(targetText);

    // Locks are taken in one order: the source's lock, the buffer manager's, the player's media lock.
    // The buffer manager is reset before either of the others is held (its reset takes its own lock
    // and then the media lock).
    s.bufferTime = std::max(s.bufferTime, s.minLocalBufferTime);
    s.mode = 2;
    s.applyBufferTime(s.bufferTime, false);
    s.bufferManager.reset(false, false);
    {
        StreamLock held(s.bufferManager.lock);
        s.bufferManager.recorded = true;
    }

    // These two are locked by hand because they are taken only on some routes and must stay held
    // past this block, until the URL has been dispatched.
    PlatformCriticalSection* mediaLock = nullptr;
    PlatformCriticalSection* sourceLock = nullptr;
    if (isString && !m_usesSystemPlayer) {
        mediaLock = m_player ? m_player->mediaLock() : nullptr;
        {
            // The new source is made under the media lock, which is then taken again inside its lock.
            StreamLock media(mediaLock);
            s.mediaSource = m_player ? m_player->createMediaSource(s) : nullptr;
        }
        if (s.mediaSource) {
            sourceLock = &s.mediaSource->sourceLock();
            sourceLock->lock();
        }
        if (mediaLock)
            mediaLock->lock();
        // Reached only for a null target on an API stream: the stream has no source of its own and
        // waits for appended bytes, with timestamps starting again from zero. On other streams a
        // null target just ends the old playback and reports false.
        s.firstFramePending = true;
    } else if (!isString && s.isApiStream()) {
        s.mediaSource = nullptr;
        s.appendBytesMode = true;
        s.appendParser.rebasePending = true;
        s.appendParser.timestampOffset = 0;
        s.appendParser.rebaseBase = 0;
        s.appendParser.lastOutputTimestamp = 0;
        resetAppendParser();
    }

    if (s.mediaSource) {
        s.mediaSource->clearRing();
        if (video && video->isVideoObject())
            s.firstFramePending = true;
    }
    s.timeResync = true;

    bool result = false;
    if (isString) {
        UrlResolution url;
        if (m_player)
            m_player->resolveUrl(url, targetText.c_str());
        else
            url.set(targetText.c_str());
        // An empty resolution falls back to the target as written. Both forms are tested for
        // "asfunction:" below, so the prefix is caught even if only one of them shows it.
        std::string resolved = *url.url() ? std::string(url.url()) : targetText;
        if (startsWithAsfunction(resolved) || startsWithAsfunction(targetText)) {
            result = false;
        } else if (m_player && !m_player->mayLoadUrl(url)) {
            result = false;
            s.commandPending = true;
        } else {
            s.playUrl = resolved;
            if (!m_usesSystemPlayer && s.mediaSource)
                s.mediaSource->play(resolved);
            result = true;
            int32_t kind = url.kind();
            bool local = kind == 2 || kind == 4 || kind == 5 || kind == 6;
            // A local kind for which the player answers 1 is treated like a remote URL from here
            // on, so it goes through the policy check or the download queue.
            if (local && m_player && m_player->localFileQuery() == 1)
                local = false;
            if (local) {
                if (m_usesSystemPlayer)
                    startSystemPlayer(resolved, false);
                else if (s.mediaSource)
                    s.mediaSource->setLocalSandboxVerdict(m_player ? m_player->localSandboxVerdict() : 0);
            } else if (s.checkPolicyFile && m_player) {
                // The policy file first; a later play or close (cancelLoads) drops what it would do.
                const uint32_t flags = startFlag ? 0x4000 : 0xc000;
                // The callback may run after the stream is gone, so it holds a share of the alive
                // flag and tests it before using the raw stream pointer. The controller is looked
                // up again rather than captured, because the stream may have another one by then.
                std::shared_ptr<bool> living = s.alive;
                NetStreamCore* stream = &s;
                const uint32_t generation = s.loadGeneration;
                m_player->checkPolicyFile(resolved, s, [living, stream, generation, resolved, flags] {
                    if (!*living || stream->loadGeneration != generation)
                        return;
                    if (LocalStreamController* local = stream->controller ? stream->controller->asLocal() : nullptr)
                        local->systemPlayerLoaded(resolved, flags);
                });
            } else if (m_usesSystemPlayer) {
                startSystemPlayer(resolved, false);
            } else if (m_player) {
                m_player->queueUrlRequest(resolved, startFlag ? 0x4000 : 0xc000, s.loadRequester(), s);
            }
            s.paused = false;
        }
    }
    // Released in the reverse of the order in which they were taken, media lock first.
    if (mediaLock)
        mediaLock->unlock();
    if (sourceLock)
        sourceLock->unlock();
    setResult(call, result);
    return false;
}

// The target is in milliseconds and is rounded to the nearest whole one, so 2500.6 seeks to 2501.
// Each playback route has its own branch, and a stream whose mode is not 2 ignores the call.
bool LocalStreamController::seek(StreamCall& call)
{
    NetStreamCore& s = m_stream;
    ScriptAtom target = argAt(call, 3);
    if (!isNumberArg(target) || s.mode != 2)
        return false;
    double raw = target.unboxed().toNumber();
    int32_t f = int32_t(std::lround(raw));
    if (s.mediaSource) {
        StreamMediaSource* source = s.mediaSource;
        source->addRef();
        StreamLock sourceHeld(source->sourceLock());
        // At most ten seeks are accepted between two ticks: the count goes from 0 to 10, and the
        // eleventh fails as a negative target does. tick sets it back to 0.
        if (f < 0 || m_seekCount > 9) {
            s.sendStatus("NetStream.Seek.Failed", "status");
            source->release();
            return false;
        }
        ++m_seekCount;
        // The feeder reads the fields set below: it stops first (and starts again at the end, as it
        // would end there anyway).
        s.stopDataFeeder();
        {
            StreamLock media(m_player ? m_player->mediaLock() : nullptr);
            s.stepTargetMs = f;
            if (s.decodePipeline) {
                // With this flag set the pipeline seeks at once; otherwise the feeder is told to
                // resynchronise when it next runs.
                if (s.controlFlags & 0x08)
                    s.decodePipeline->seek(uint32_t(f));
                else
                    s.feedResync = true;
                s.timeResync = true;
                s.resetTiming(true);
                s.stepPending = true;
            }
        }
        // Outside the media lock, which the reset takes after the buffer manager's own.
        s.bufferManager.reset(false, false);
        {
            StreamLock media(m_player ? m_player->mediaLock() : nullptr);
            source->clearRing();
            source->setSeekTarget(uint32_t(f));
            source->addRequestFlags(0x04);
            s.firstFramePending = true;
            s.timeResync = true;
            s.startDataFeeder();
        }
        source->release();
    } else if (s.appendBytesMode) {
        if (f >= 0) {
            s.stopDataFeeder();
            s.bufferManager.reset(false, false);
            s.appendParser.rebasePending = true;
            s.appendParser.timestampOffset = 0;
            s.appendParser.rebaseBase = 0;
            s.appendParser.lastOutputTimestamp = 0;
            s.feedResync = true;
            s.resetTiming(true);
            s.timeResync = true;
            s.startDataFeeder();
        }
        // Runs for a negative target as well: the buffer is then left alone, but the parser is
        // marked invalid and the notification is still queued.
        s.appendParser.invalid = true;
        if (s.connection) {
            StreamStatusRecord record;
            record.stream = &s;
            record.code = "NetStream.Seek.Notify";
            record.level = "status";
            // The seek point is given in seconds from the unrounded argument, so 2500.6 is
            // reported as 2.5006.
            record.extras.emplace_back("seekPoint", raw / 1000.0);
            s.connection->queueStatus(std::move(record));
        }
    } else if (m_usesSystemPlayer) {
        if (m_systemPlayerView) {
            if (f >= 0)
                m_systemPlayerView->seek(uint32_t(f));
        } else if (VideoTexturePlayer* texture = texturePlayer()) {
            if (f >= 0)
                texture->seek(uint32_t(f));
        }
    }
    // The media source branch has already returned for a negative target, so this test matters for
    // the other routes.
    if (f >= 0)
        notifySeekStart(f);
    return false;
}

bool LocalStreamController::pause(StreamCall& call)
{
    NetStreamCore& s = m_stream;
    if (s.mode == 2) {
        ScriptAtom state = argAt(call, 3);
        // Without a boolean argument the call toggles the current state.
        bool wanted = isBooleanArg(state) ? state.unboxed().bits() == ScriptAtom::kTrue : !s.paused;
        if (wanted != s.paused) {
            s.paused = wanted;
            if (!wanted) {
                if (StreamVideoOutput* video = s.attachedVideo())
                    video->invalidate();
                if (s.decodePipeline)
                    s.decodePipeline->resume();
                // The feeder may be asleep after the pause, so it is woken once the pipeline has
                // resumed.
                s.dataFeederWake.signal();
            } else {
                s.bufferManager.detachSoundChannel();
                if (s.decodePipeline)
                    s.decodePipeline->pause();
            }
            s.pipelinePaused = s.paused;
            // The current position, 3.25 seconds giving 3250, becomes the resync target only if no
            // resync is already waiting. Otherwise a seek made just before the pause would lose
            // its target.
            if (!s.timeResync)
                s.resyncTargetMs = int32_t(s.time * 1000);
            s.timeResync = true;
        }
        int32_t version = m_player ? m_player->contentVersion() : 10;
        StreamVideoOutput* video = s.attachedVideo();
        bool systemShown = m_usesSystemPlayer && (m_systemPlayerView || (video && video->hasVideoTexture()));
        // The status is sent even when the state did not change, so a second pause in a row
        // reports again.
        if (version > 11 || systemShown || s.appendBytesMode) {
            if (s.paused)
                s.sendStatus("NetStream.Pause.Notify", "status", "Pausing");
            else
                s.sendStatus("NetStream.Unpause.Notify", "status", "Unpausing");
        }
        if (m_usesSystemPlayer && m_systemPlayerView)
            m_systemPlayerView->pause(s.paused);
        if (m_usesSystemPlayer)
            if (VideoTexturePlayer* texture = texturePlayer())
                texture->pause(s.paused);
    }
    // Outside the mode test on purpose of order: any call that leaves the stream unpaused without
    // a pipeline gives playback a kick.
    if (!s.paused && !s.decodePipeline)
        s.kickPlayback();
    return false;
}

void LocalStreamController::close(bool)
{
    if (!m_systemPlayerView) {
        if (texturePlayer())
            stopSystemPlayer(true);
        return;
    }
    // The stage video lets go of the system player's plane before the view goes.
    if (StreamVideoOutput* video = m_stream.attachedVideo()) {
        if (StageVideoPresenter* presenter = video->stageVideoPresenter())
            presenter->setPlane(nullptr);
    }
    stopSystemPlayer(true);
}

void LocalStreamController::tick()
{
    m_seekCount = 0;
    if (m_systemPlayerView)
        m_systemPlayerView->serviceTick();
    // The flag is cleared before the call, so a request raised during delivery is kept for the
    // next tick.
    if (metaDataPending) {
        metaDataPending = false;
        sendSystemMetaData();
    }
    StreamVideoOutput* video = m_stream.attachedVideo();
    const bool texture = video && video->hasVideoTexture();
    // The texture player's start and pictures: "renderState" accelerated in RGB, "textureReady".
    if (textureStatePending) {
        // Cleared even when no texture is attached any more, so a stale event does not reach a
        // texture attached later.
        textureStatePending = false;
        if (texture)
            video->textureRenderState(2, 6);
    }
    if (textureEventPending) {
        textureEventPending = false;
        if (texture)
            video->texturePlayerPicture();
    }
}

VideoTexturePlayer* LocalStreamController::texturePlayer()
{
    StreamVideoOutput* video = m_stream.attachedVideo();
    return video && video->hasVideoTexture() ? video->texturePlayer() : nullptr;
}

// A video texture is preferred over stage video. False means there was nothing to play on, or the
// player object could not be had; cancel drops the loads in progress first, which play has already
// done itself and so passes false.
bool LocalStreamController::startSystemPlayer(const std::string& url, bool cancel)
{
    NetStreamCore& s = m_stream;
    StreamVideoOutput* video = s.attachedVideo();
    if (video && video->hasVideoTexture()) {
        m_usesSystemPlayer = true;
        if (cancel)
            s.cancelLoads();
        VideoTexturePlayer* texture = video->texturePlayer();
        if (!texture)
            return false;
        s.setTextureOutput(true);
        texture->playUrl(url, s);
        return true;
    }
    if (!s.attachedStageVideo())
        return false;
    m_usesSystemPlayer = true;
    if (cancel)
        s.cancelLoads();
    // The view is made on first use and kept, so later plays reuse it until a stop with release
    // set.
    if (!m_systemPlayerView) {
        m_systemPlayerView = m_player ? m_player->createSystemPlayerView(s) : nullptr;
        if (!m_systemPlayerView)
            return false;
    }
    m_systemPlayerView->playUrl(url);
    return true;
}

void LocalStreamController::systemPlayerLoaded(const std::string& url, uint32_t flags)
{
    if (m_usesSystemPlayer)
        startSystemPlayer(url, false);
    else if (m_player)
        m_player->queueUrlRequest(url, flags, m_stream.loadRequester(), m_stream);
}

void LocalStreamController::stopSystemPlayer(bool release)
{
    if (VideoTexturePlayer* texture = texturePlayer())
        texture->stop();
    SystemPlayerView* view = m_systemPlayerView;
    if (view) {
        // The member is emptied before the view is stopped, so anything that asks for the view
        // during the teardown finds none.
        if (release)
            m_systemPlayerView = nullptr;
        view->stop();
        view->invalidateView();
        if (release)
            delete view;
    }
    // Metadata still waiting belongs to the stopped playback and must not go out on the next tick.
    metaDataPending = false;
}

void LocalStreamController::sendSystemMetaData()
{
    VideoTexturePlayer* texture = texturePlayer();
    if (!m_systemPlayerView && !texture)
        return;
    double duration = 0;
    int32_t width = 0;
    int32_t height = 0;
    if (m_systemPlayerView) {
        duration = m_systemPlayerView->duration();
        width = m_systemPlayerView->frameWidth();
        height = m_systemPlayerView->frameHeight();
    }
    // The texture player's values replace the view's.
    if (texture) {
        duration = texture->duration();
        width = texture->frameWidth();
        height = texture->frameHeight();
    }
    if (auto* api = dynamic_cast<NetStreamApiCore*>(&m_stream)) {
        // An API stream without a peer has nobody to tell, so the values are dropped and the older
        // path is not tried.
        if (api->peer())
            api->peer()->onMetaData(duration, width, height);
        return;
    }
    // An older-model stream hears of it through its own "onMetaData".
    ClassicPlayer* classic = m_stream.classic();
    ScriptObject* target = m_stream.scriptObject;
    if (!classic || !target)
        return;
    ClassicPlayer& player = *classic;
    ScriptObject* info = ScriptObject::newScriptObject(player, 3);
    setObjectClassByName(player, info, "Object", false);
    setMemberNumber(info, "duration", duration);
    setMemberNumber(info, "width", width);
    setMemberNumber(info, "height", height);
    ScriptAtom value;
    value.setObjectRetained(info, player);
    // The argument count passed to the call must match this single push, and the result is popped
    // afterwards even though it is unused, which keeps the script stack balanced.
    pushArgument(player, value);
    callFunctionAndRunActions(player, target, nullptr, player.classic().intern("onMetaData"), 1, false, nullptr);
    ScriptAtom result = player.classic().stack.pop();
    result.release();
    value.release();
}

void LocalStreamController::resetAppendParser() { m_stream.appendParser.resetParserState(); }

} // namespace tapestry
