#pragma once

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/foundation/platform/PlatformEvent.h"
#include "runtime/foundation/platform/TSafeThread.h"
#include "runtime/media/SoundMixing.h"
#include "runtime/netstream/AppendBytesInput.h"
#include "runtime/netstream/BufferManager.h"
#include "runtime/netstream/DecodePipeline.h"
#include "runtime/netstream/LiveDelayTracker.h"
#include "runtime/netstream/PipelineBackBuffer.h"
#include "runtime/netstream/PipelineStatus.h"
#include "runtime/netstream/PublishQueue.h"
#include "runtime/netstream/StreamClock.h"
#include "runtime/netstream/StreamLocks.h"
#include "runtime/netstream/StreamOutputHost.h"
#include "runtime/netstream/StreamStatistics.h"
#include "runtime/rtmp/StreamConnection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mvmplus {
class AmfCodecRef;
}

namespace tapestry {

class StreamCamera;
class StreamMicrophone;
class ClassicPlayer;
class MediaCodec;
class MediaMessage;
class MediaSample;
class MessageChannel;
class ScriptAtom;
class ScriptObject;
class SecurityContext;
class SoundSource;
class StreamConnection;
class StreamAudioOutput;
class StreamController;
class StreamMediaSource;
class StreamPlayer;
class StreamSoundPlayer;
class StreamVideoOutput;

// One extra property of a status event.
struct StatusExtra {
    std::string name;
    double value;
};

// The interface through which video outputs that attach a source reach the stream; each operation
// forwards to the stream's own.
class StreamVideoSource {
public:
    virtual ~StreamVideoSource() = default;
    virtual void addVideoOutput(StreamVideoOutput* output, void* arg, bool replace) = 0;
    virtual void removeVideoOutput(StreamVideoOutput* output) = 0;
    virtual int32_t sourceKind() const = 0;
};

// The engine object behind one script-visible NetStream, shared by both script models: every
// setting, state flag, clock, counter and queue of the stream. The operations that differ between a
// server and a local connection go to its StreamController. Lock order: timeLock, liveLock, the
// buffer manager's lock, the player's media lock.
class NetStreamCore : public StreamVideoSource, public ChannelMessageCounter {
public:
    static constexpr uint32_t kNoCodec = 2048;
    // The most server commands, and their bytes, that wait for the network step's command handler.
    static constexpr size_t kMaxQueuedCommands = 1024;
    static constexpr size_t kMaxQueuedCommandBytes = size_t(8) << 20;

    NetStreamCore(
        StreamPlayer* player, ClassicPlayer* classic, StreamConnection* connection, SecurityContext* securityContext);
    virtual ~NetStreamCore();
    NetStreamCore(const NetStreamCore&) = delete;
    NetStreamCore& operator=(const NetStreamCore&) = delete;

    // Primary interface.
    // Builds an info object (or delivers infoObject) and hands it to the script object's "onStatus"
    // inside the script object's security context; the four failure codes release the kept metadata
    // first. An error that no handler took goes on to the connection's status delivery
    // (StreamPlayer::connectionStatus), whose answer is the result; otherwise the result is true for
    // an unhandled error or, with wantResult, a handler that returned true.
    virtual bool sendStatus(const char* code, const char* level, const char* description = nullptr,
        const char* details = nullptr, ScriptObject* infoObject = nullptr, const std::vector<StatusExtra>& extras = {},
        bool wantResult = false);
    virtual ScriptObject* getScriptObject() { return nullptr; }
    // Under the audio output lock: with replace the list is cleared first; the output is appended.
    virtual void addAudioOutput(StreamAudioOutput* output, void* arg, bool replace);
    virtual void removeAudioOutput(StreamAudioOutput* output);
    // The attached video outputs; the first is the one the controllers show pictures on.
    void addVideoOutput(StreamVideoOutput* output, void* arg, bool replace) override;
    void removeVideoOutput(StreamVideoOutput* output) override;
    int32_t sourceKind() const override { return 2; }
    // A message handed to one of the stream's channels: its statistics count it as they count a
    // received one.
    void countMessage(uint32_t length, uint8_t type) override { statistics.recordReceived(length, type); }
    StreamVideoSource* videoSource() { return this; }
    // Calls "onResult" (isResult) or "onStatus" on the target with one argument; true when a handler
    // ran.
    virtual bool callClient(bool isResult, ScriptObject* target, const char* code);
    // The client's onSeekPoint with (seconds, byte position); nothing without a client handler.
    virtual void callSeekPoint(double seconds, double position);
    virtual bool isApiStream() const { return false; }
    // The "render" event on the stream's script object (content above version 9): a frame was
    // presented; nothing for a stream without one.
    virtual void dispatchRenderEvent() { }

    void close(bool disposing);
    // The diagnostics line of the playback, written to the runtime log at close when the player
    // asks for diagnostics.
    void logDiagnostics();
    void resetPlayback(bool detachController, bool releaseOutputs);
    void resetTiming(bool clearBackBuffer);
    void dispose();
    void releaseMetadata();
    // A decoder lost its reference picture: the stream seeks again to its current time (nothing while
    // a resync without a target is pending, or for appended bytes).
    void resyncSeek();
    // The protocol layer's zero-buffer entry (its input thread): the stream turns to zero-buffer mode
    // and the message goes on to the live delay tracker, whose lists the data feeder then reads.
    void pushLiveMessage(MediaMessage* message);
    // A publisher's outgoing message (any thread; takes ownership), kind 0 audio, 1 video, 2 data:
    // audio and video go to the publish queue when asked to and it is on, anything else on the
    // outgoing channel of the kind, with the stream's id when the message has none. A direct
    // publisher hands a copy to each of its subscribers that takes the kind (not paused by its
    // peer; video waits for a key frame after the subscriber's flow failed), then lets it go.
    void sendOutgoing(MediaMessage* message, int32_t kind, bool viaPublishQueue);

    // --- Publishing directly to peers ---
    // A status for the stream's peer: an "onStatus" command with level, code and description (none
    // when null), stamped with the connection clock; a direct publisher's reaches every subscriber.
    void injectStatus(const char* level, const char* code, const char* description);
    // Whether the publisher lets the subscriber play it: its "onPeerConnect" with the subscriber's
    // object refuses only by answering false.
    bool askPeerConnect(NetStreamCore& subscriber);
    // The publisher's reliability settings (bits 1 audio, 2 video, 4 data) reach every subscriber
    // that did not set its own.
    void propagateReliability(int32_t bits);
    // "|RtmpSampleAccess" with the outgoing grants, then the stream-begin user control event.
    void sendSampleAccess();
    void sendStreamBegin();
    // A direct publisher's subscribers.
    int32_t peerCount();
    // A peer's commands to the stream that stands for it on this side (the values of the command,
    // name first): play, receiveAudio, receiveVideo, closeStream, pause and pauseRaw.
    void handlePeerCommand(const std::string& name, const std::vector<ScriptAtom>& values);
    void handlePeerPlay(const std::vector<ScriptAtom>& values);
    // The stream leaves the direct publisher that has it for the connection's waiting subscribers.
    static void dropSubscriber(NetStreamCore& stream);
    // The stream leaves every publisher's subscribers (it goes, or moves to another connection).
    void leavePeerPublishers();
    // A closing direct publisher's subscribers go back to the connection's waiting subscribers.
    void releaseSubscribers();
    // publish and unpublish (item 3 false) of a direct publisher: the values of the call.
    void publishDirect(const ScriptAtom* values, int32_t count);
    // Under peerLock: a direct publisher's subscribers (streams of the same connection).
    TMutex peerLock;
    std::vector<NetStreamCore*> subscribers;
    std::atomic<bool> pausedByPeer { false };
    bool waitVideoKeyFrame = false;
    bool audioSampleAccessOut = false;
    bool videoSampleAccessOut = false;
    // A message the server sent for the stream (its input thread; takes ownership): audio for
    // attached audio outputs goes to them; audio, video and data (8, 40, 9, 41, 15, 18, 50) go to
    // the live delay tracker in zero-buffer mode, else to the buffer manager; commands (20, 17)
    // wait in the incoming queue of the stream's data channel; anything else is released.
    void feedMessage(MediaMessage* message);
    // The protocol layer's audio messages for the attached audio outputs (its input thread): a message
    // naming no audio format the stream plays (first byte 144 to 159, or 192 and above) is released;
    // every output gets the message (a copy for all but the last).
    void routeToAudioOutputs(MediaMessage* message);
    // The protocol layer's loss rate of a kind (8 audio, 9 video; other kinds are ignored), which
    // lossRate answers while no peer-to-peer flow reports its own.
    void setLossRate(int32_t kind, double value);
    // The info numbers of a queue (0 audio, 1 video, 2 data): its bytes and its span in seconds, from
    // the publish queue while publishing, the buffer manager or the live delay tracker while playing. With
    // includePending the bytes add a held Play.Complete message (data) or the pipeline's video
    // bytes (video), and the span the time of the last audio or video message still ahead of the
    // stream's time.
    double bufferByteLength(int32_t index, bool includePending);
    double bufferLength(int32_t index, bool includePending);
    // The smoothed round-trip time of the first outgoing channel a peer-to-peer flow carries, and
    // the loss rate of kind 8 or 9 (0 for others) from the flow of the audio or video channel:
    // without such flows, 0 and the stored rate.
    double srtt() const;
    double lossRate(int32_t kind) const;
    // Starts the local controller's system media player on the URL; false for another controller.
    bool startSystemPlayerFor(const std::string& url, bool cancel);
    void cancelLoads();
    // Counts cancelLoads: a policy-file check that finishes after one starts nothing.
    uint32_t loadGeneration = 0;
    // The key the stream's URL requests are queued and cancelled under: its script object, or the
    // stream itself without one.
    void* loadRequester() { return scriptObject ? static_cast<void*>(scriptObject) : static_cast<void*>(this); }
    void kickPlayback();
    void applyBufferTime(uint32_t ms, bool reset);
    // The stream's bufferTime setter: stores it, passes it on and switches zero-buffer mode.
    void setBufferTime(uint32_t ms);
    // minLocalBufferTime becomes 5000 ms the first time and 10000 ms every later time; the new value.
    uint32_t raiseMinLocalBufferTime();
    uint32_t bufferLengthMs();
    void updatePublishTime(bool noteFrame);
    void noteFrameShown(bool newFrame);
    int32_t playheadMs();
    int32_t streamClockMs();
    uint32_t getPlayerTimeMs();
    // Starts the "NetStreamDataFeeder" thread (ending one that still runs first); stop clears
    // dataFeederRunning, wakes the thread and waits for it.
    void startDataFeeder();
    void stopDataFeeder();
    // In zero-buffer mode (unless controlFlags has 0x20) the stream's sound player is made when the
    // player gives a host for one; out of it, or while the stream takes no audio, it goes.
    void updateJitterBuffer();
    // The live audio the feeding pass took for the stream's sound player, submitted once the
    // feeder's locks are released.
    void submitLiveAudio();
    // The stream sound player and what waits for it go (dispose; not under the stream's locks).
    void releaseStreamSound();
    // The stream's sound output goes while its connection's receive thread is suspended, and comes
    // back with it (any thread; under liveLock).
    void pauseOutputDevices(bool pause);
    // Whether every codec of the stream's audio plays through its sound player's jitter buffer: a
    // setting of streams over a server connection (a stream without one keeps none and reads false);
    // the sound player takes it now and when it is made.
    bool usesJitterBuffer();
    void setUseJitterBuffer(bool on);
    // With a stream sound player (zero-buffer playback): where it plays once a played buffer has
    // placed its playhead, else the time of the audio handed to it; false without one.
    bool liveSoundPlayhead(int32_t& position);
    // The milliseconds of audio the stream sound player holds (0 without one).
    int32_t liveSoundBufferedMs();
    void registerChannels();
    void unregisterChannels();
    void moveToConnection();
    StreamVideoOutput* attachedVideo() const { return videoOutputs.empty() ? nullptr : videoOutputs.front(); }
    bool attachedStageVideo() const;
    void setController(StreamController* controller);

    // appendBytes: 0, or the input's invalid or busy flag when the bytes were refused.
    int32_t appendBytes(const uint8_t* bytes, uint32_t length);
    // "resetBegin", "resetSeek" or "endSequence"; false for any other action.
    bool appendBytesAction(const char* action);
    // Hands a message to the buffer manager; with wake, wakes the data feeder.
    virtual void postMessage(MediaMessage* message, bool wake);
    // The user control message SetBufferLength (event 3, the stream id, bufferTime in ms) on the
    // connection's control channel.
    void sendSetBufferLength();
    // The AVC sequence header a hard reset hands over (content below version 15).
    void keepSavedAvcHeader(MediaMessage* message);

    // Data messages. Delivers the message, or without one the data queue's head once it is due;
    // a Play.Complete message is held (heldPlayComplete) until playback has ended. True when a
    // message was delivered.
    bool serviceDataMessage(MediaMessage* message = nullptr);
    // Decodes a data body (its AMF3 marker skipped): onMetaData and onXMPData are kept, the
    // metadata's size and frame rate read, "|RtmpSampleAccess" applied; any name that is not one of
    // the stream's own commands goes to the client's handler with the values after the name.
    void dispatchDataMessage(const uint8_t* body, uint32_t length, uint32_t timestampMs);
    // The client's handler of a data message (and its data event, the message's timestamp in
    // milliseconds); an older-model stream is its own client (its method of the name runs, except
    // "onResult", which binds the server's stream id).
    virtual void deliverDataHandler(const char* name, const ScriptAtom* values, int32_t count, uint32_t timestampMs);
    // The client's handler of the name with the values, and nothing else; an older-model stream's is
    // its own method.
    virtual void callClientHandler(const char* name, const ScriptAtom* values, int32_t count);
    // A command the server sent for the stream (types 20 and 17, on the script thread; takes
    // ownership): "onStatus" keeps the stream's flags in step with the server's code and delivers
    // its info object; a server call runs the client's handler of its name and, with a transaction
    // number, is answered "_result" with the handler's value or "_error" (NetConnection.Call.Failed);
    // "_result" and "_error" reach the responder of the stream's call they answer, an "_error" that
    // no handler takes being the stream's status.
    void handleCommand(MediaMessage* message);
    // The client's handler of a server call with its values; true when it ran (with result, its
    // value is stored there). An older-model stream's is its own method, but never one of the
    // stream's own commands or "onResult".
    virtual bool callServerHandler(const char* name, const ScriptAtom* values, int32_t count, ScriptAtom* result);
    // Runs the older-model object's method of the name with the values, in the stream's security
    // context; false when it has none that can be called.
    bool callOwnMethod(const char* name, const ScriptAtom* values, int32_t count, ScriptAtom* result);
    // While only the metadata is preloaded (loadMetadataPending): the data queue's head, unless it
    // lies before the playhead, is delivered; the empty marker that ends the embedded data calls the
    // client's "onPlayStatus" and ends the preload. True when a message was taken.
    bool serviceLoadMetadata();
    void scanMetadata(const std::vector<ScriptAtom>& values);
    // The data queue's head when its timestamp is at most 9 ms (the caller owns it), else null.
    MediaMessage* takeStartData();

    // The reader of a command or data body: the older model's AMF0 codec; an API stream's reads
    // with its object encoding.
    virtual void makeBodyDecoder(mvmplus::AmfCodecRef& decoder, const uint8_t* body, uint32_t length);
    // The member of a decoded object (true when it has one), also of one that wraps an API value.
    virtual bool memberOf(ScriptObject* object, const char* name, ScriptAtom* out);
    // handleCommand's "onStatus": the server's code read, the stream's flags set, the info delivered
    // unless it answers a pause the stream made for its buffer.
    void handleServerStatus(ClassicPlayer& player, ScriptObject* info);

    // Format detection and the pipeline build.
    // The longest span each pipeline message queue may hold for a bufferTime (0: no limit).
    static int32_t messageLimitFor(uint32_t bufferTimeMs);
    // Sample rate, channels and bytes per sample of an FLV audio byte.
    static void fillAudioFormat(AudioFormat& format, uint32_t audioByte);
    // The first audio byte to decode with (2048: no audio yet, or audio too late after the video).
    uint32_t detectAudioTagByte();
    bool detectFormats();
    // Whether the pipeline's lists take the format; sets audioConverterActive when only the PCM
    // entry takes the audio.
    bool codecsSupported(const CodecCapabilities& capabilities, const StreamFormat& format);
    // The stream's format record for a pipeline's open.
    StreamFormat streamFormat();
    void buildPipeline();
    // The render path of a build from the attached video (stage video plane, the platform path
    // flag) and the pipeline negotiated for it: a decode pipeline, or the null pipeline.
    void chooseRenderPath();
    MediaCodec* negotiatePipeline(const StreamFormat& format);
    // With audioConverterActive and no converter yet: a stream audio codec for the stream's audio,
    // after which the pipeline takes PCM in its output format (audioCodecByte 0); when it cannot
    // take the audio, the converter is given up.
    void openAudioConverter();
    // Called by the feeder before it pushes a queue head of kind 0 (audio) or 1 (video): true when
    // that kind must not be pushed now (the format changes).
    bool checkFormatChange(MediaMessage* head, int32_t kind);
    void playFailed();
    // The head of a media queue the feeder reads, and its removal: the live delay tracker's lists in
    // zero-buffer mode, else the buffer manager's queues. Under liveLock and the buffer manager's lock.
    MediaMessage* feedHead(int32_t queue);
    MediaMessage* popFeedHead(int32_t queue);
    // The data feeder's passes, run with timeLock, liveLock and the buffer manager's lock held.
    void startPointPass(bool& feedAllowed);
    void feedingPass();
    // Pushes the pending samples, then the message (a queue head) into the pipeline; true when the
    // message was used (pushed, or a command frame consumed).
    bool pushOne(MediaMessage* message, bool wait);
    bool flushPendingSamples();
    // Audio through the audio converter: the sample goes in (the converter takes it, or false),
    // and the PCM it gives comes out as audio samples of the converted format in pendingSamples.
    bool feedConverter(MediaSample* sample);
    void drainConverter();
    // What the pipeline takes of an audio sample, through the converter while it is active.
    bool pushAudioSample(MediaSample* sample, bool wait);
    // Configuration records sent again ahead of what the pipeline takes next: the AAC sequence
    // header at a time (-1: at the audio head's), the AVC sequence header at the video head's time
    // and, unless a key frame leads, the kept key frame followed by an end of sequence so that the
    // decoder shows it at once. Under liveLock and the buffer manager's lock.
    void resendAacConfig(int64_t timeMs);
    void resendVideoConfig();
    // The stream's volume times the player's global volume, given to the pipeline when it changed
    // (or with force).
    void applyVolume(bool force);
    bool localInput() const { return mediaSource != nullptr || appendBytesMode; }
    bool inputHasEnded() const { return inputEndedNet || (localInput() && bufferManager.endOfStream); }
    void releaseDecodePipeline();

    // The decode step: buffering, the stream clock, (re)builds, restarts around seeks and buffering,
    // the frame that is due and the decode path's status events; true when a new frame was shown.
    bool decodeStep();
    // Steps 8 to 20 of the decode step, under timeLock.
    bool decodeStepLocked(bool local, int32_t version);
    // Steps of the decode step: the rebuild, a pending restart, the software path's frame.
    bool rebuildPipeline();
    void restartAtResyncTarget(bool ended);
    bool decodeSoftwarePath(StreamVideoOutput* video, bool ended);
    // A status event of the decode step: held until timeLock is released while the step runs.
    void emitStatus(const char* code, const std::string& description);
    // decodeStep, then the pipeline's own size on the platform path.
    void refreshVideoDimensions();
    // The system media player's natural video size: stored as the stream's size, and a local
    // controller sends the stream's metadata on its next tick.
    void systemVideoSize(int32_t width, int32_t height);
    // The video texture's system player started: the local controller sends the texture's render
    // state on its next tick; it showed a new picture: the texture's ready event then.
    void systemPlayerStarted();
    void systemFrameShown();
    // The attached video texture takes the pipeline's pictures, or not.
    void setTextureOutput(bool on);
    // Shows the frame due at timeMs (hardware: on the attached video's stage video plane); true when
    // a new one was taken from the pipeline and drawn.
    bool presentFrame(int32_t timeMs, bool hardware = false);
    // Draws a frame into one output; false when the output cannot take it.
    bool drawFrame(StreamVideoOutput* video, DecodedPicture& frame, bool hardware);
    // For content of version 7 and below: the frame also goes to every other attached Video.
    void drawIntoAllVideos(const DecodedPicture& frame);
    // The picture's size changed: "NetStream.Video.DimensionChange", and the attached video redrawn.
    void dimensionChange(int32_t width, int32_t height);
    // "renderState" on the video's script object.
    void reportRenderState(StreamVideoOutput* video, bool accelerated);
    // The render state after a new size or mode on the software path: the stage video's (2
    // accelerated, 1 software, 0 unavailable), else the Video's.
    void reportSoftwarePathRenderState(StreamVideoOutput& video);
    // Whether the renderers may draw the stream's video now: not while a platform decoder that
    // reports its surface has not done so.
    bool videoOutputReady();
    // The pipeline's codec description; false without a pipeline.
    bool codecInfo(std::string& out);
    // Whether enough is buffered to open the pipeline.
    bool readyToBuild();
    // The longer of the audio and video queue spans.
    uint32_t bufferedSpanMs();
    void releaseCurrentFrame();
    void releasePipeline();
    void requestRebuild();
    bool systemPlayerActive();
    bool inBufferSeekUsable() const;
    // Playback from a media source ended: an API stream of content version 12 or more tells its
    // client and its data listeners (the API's play-complete notice); any other stream sends
    // "NetStream.Play.Complete".
    virtual void sendPlayComplete();
    // Steps frames through the buffered video (backwards when negative); the target time, or -1
    // when nothing was stepped. The target is also stored in targetOut when one was found.
    int32_t step(int32_t frames, double* targetOut);
    // Without a media source and with a bufferTime, drops what follows timeMs (ending an AVC
    // sequence when asked).
    void switchTransition(uint32_t timeMs, bool endSequence);
    // The protocol layer's StreamBegin (restart) and StreamIsRecorded events. pausedForBuffer: the
    // server controller waits for the acknowledgement of its pause.
    void onStreamBegin(bool restart, bool pausedForBuffer = false);
    // Player notifications.
    void onSuspend();
    void onResume();
    void onHardwareDecoderReleased(int32_t which);
    void onVideoSurfaceChanged();
    // The next non-empty destination is given to the pipeline again.
    void onStageResized() { cachedPlaneRect = Rect32(); }
    // The back buffer under liveLock and the buffer manager's lock: trimmed to the playhead, and
    // replayed from its first time into a reseeked pipeline.
    void trimBackBuffer(uint32_t timeMs);
    // The mixer's request for the stream's audio (on its thread): PCM from the pipeline, the audio
    // clock, the buffer clock's drift correction, the played-sample count and underruns. The
    // frames delivered.
    uint32_t pullAudio(uint8_t* destination, uint32_t frames);
    // Volume and the four channel-mix percentages, kept and given to an attached sound channel.
    void setSoundTransform(const int32_t (&percentages)[5]);
    // Trims the back buffer to the playhead, seeks the pipeline to its first time (with the AAC
    // header sent again there when asked) and replays it into the pending samples.
    void replayBackBuffer(bool resendAac);

    // The stream time in ms, held inside the signed 32-bit range.
    int32_t timeMs() const
    {
        const double ms = time * 1000;
        return ms >= 2147483647.0 ? 2147483647 : ms <= -2147483648.0 ? -2147483647 - 1 : static_cast<int32_t>(ms);
    }

    StreamPlayer* player() const { return m_player; }
    ClassicPlayer* classic() const { return m_classic; }

    // Links and identity.
    AppendBytesInput appendParser;
    bool appendBytesMode = false;
    uint32_t minLocalBufferTime = 2000;
    StreamConnection* connection;
    // Read by an attached microphone's capture thread as well.
    std::atomic<uint32_t> streamId { 0 };
    // 1 while publishing, 2 while playing.
    std::atomic<int32_t> mode { 0 };
    StreamMediaSource* mediaSource = nullptr;
    int32_t snapshotEnabled = 0;
    int32_t snapshotMilliseconds = 0;
    bool checkPolicyFile = false;
    bool closeDeferred = false;
    bool paused = false;
    bool commandPending = false;
    bool loadMetadataPending = false;
    std::unique_ptr<MessageChannel> outgoingChannels[4];
    BufferManager bufferManager;
    bool inBufferSeek = false;
    uint32_t backBufferTime = 3000;
    SecurityContext* securityContext;
    bool zeroBufferMode = false;
    TMutex liveLock;
    // Zero-buffer playback's received messages (owner set at construction) and a buffered
    // publisher's outgoing media.
    LiveDelayTracker liveDelayTracker;
    PublishQueue publishQueue { connection };
    // The microphone attached by attachAudio (none: none attached); the stream's dispose or end lets
    // go of it (a closed stream is no longer publishing, so nothing is sent).
    std::unique_ptr<StreamMicrophone> microphone;
    // The camera attached by attachCamera (none: none attached), let go of as the microphone is.
    std::unique_ptr<StreamCamera> camera;
    ScriptObject* scriptObject = nullptr;
    TMutex publishTimeLock;
    double time = 0;
    double publishStartTime = 0;
    double subscribeTime = 0;
    // Atomic, as playStarted, discardUntilBegin, feedResync, resyncTargetMs and closing: a server's
    // stream events change them on the connection's receive thread while the steps read them.
    std::atomic<bool> timeResync { true };
    bool inStatusDispatch = false;
    // False once the stream is destroyed: a status handler may destroy the stream it was told of.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::vector<StreamAudioOutput*> audioOutputs;
    TMutex audioOutputLock;
    TMutex cameraLock;
    StreamTimeLock timeLock;
    std::vector<StreamVideoOutput*> videoOutputs;
    bool videoOutputsChanged = false;
    TMutex fpsLock;
    double currentFps = 0;
    double fpsSum = 0;
    uint32_t fpsSamples = 0;
    uint32_t fpsWindowMin = 0;
    uint32_t fpsWindowMax = 0;
    uint32_t decodedFrames = 0;
    uint32_t fpsWindow[16] = {};
    uint32_t bufferTime = 0;
    uint32_t maxPauseBufferTime = 600000;
    StreamClock clock;
    uint32_t bufferTimeMax = 0;
    bool audioSampleAccess = false;
    bool videoSampleAccess = false;
    bool dataSampleAccess = false;
    double audioLossRate = 0;
    double videoLossRate = 0;
    double droppedFrames = 0;
    // The byte meters behind the info numbers and the diagnostics line.
    StreamStatistics statistics;
    bool isDirectPublisher = false;
    // The stream stands for a peer: its connection made it for a flow the peer opened.
    bool isPeerStream = false;
    std::string publishedName;
    std::string playedName;
    std::string nearNonce;
    std::string farNonce;
    std::string farId;
    int32_t audioReliable = 2;
    int32_t videoReliable = 1;
    int32_t dataReliable = 1;
    // A script set the kind's reliability (a publisher's setting then no longer replaces it).
    bool audioReliableSet = false;
    bool videoReliableSet = false;
    bool dataReliableSet = false;
    // Whether the stream takes audio (off: the script turned it off, or a subscriber asked for none);
    // a stream that takes none has no sound player.
    std::atomic<bool> receiveAudio { true };
    // Read by a direct publisher's fan-out on the thread that makes its media.
    std::atomic<bool> receiveVideo { true };

    // Decode-path state.
    bool audioConverterActive = false;
    // The audio converter (a stream audio codec) while audioConverterActive; it lives until the
    // stream's next reset.
    MediaCodec* audioConverter = nullptr;
    void releaseAudioConverter();
    bool endOfDataSent = false;
    bool playbackFinished = false;
    bool rebuildRequested = false;
    bool formatChanged = false;
    std::atomic<bool> dataFeederRunning { false };
    std::atomic<bool> playStarted { false };
    bool inputEndedNet = false;
    std::atomic<bool> discardUntilBegin { false };
    bool firstFramePending = false;
    bool pipelinePaused = false;
    bool stepPending = false;
    bool isStep = false;
    std::atomic<bool> feedResync { false };
    bool seekFrameSequence = false;
    bool softwareFailover = false;
    bool audioEnded = false;
    bool suspended = false;
    bool playCompleteSent = false;
    bool bufferTimeZero = false;
    bool audioUnavailable = false;
    // The player's content version as of the last sound channel attached (0 until one was).
    int32_t contentVersion = 0;
    bool seekCompletePending = false;
    bool frameRenderedEvent = false;
    bool platformActiveReported = false;
    bool playCompletePending = false;
    // The decode step found the end under its locks: the play-complete notice follows once they
    // are released.
    bool playCompleteNoticeDue = false;
    bool videoSizeDirty = false;
    int32_t onEmptyCount = 0;
    int32_t lastVolume = -1;
    uint32_t pipelineVideoBytes = 0;
    int32_t pipelineVideoMode = 0;
    // The step or seek target a completion reports (stepTargetMs is reset when it is detected).
    int32_t completedTargetMs = -1;
    // The picture on screen, taken from the pipeline.
    DecodedPicture currentFrame;
    // Pictures go to a stage video plane (the output host's hardware surface).
    bool hardwareSurface = false;
    // The attached output is a video texture.
    bool useTexture = false;
    // The YUV-to-RGB matrix of the current colour space.
    float colorMatrix[9] = {};
    // The destination last handed to the pipeline's display rectangles; x -1 marks it stale.
    Rect32 cachedPlaneRect;
    PipelineBackBuffer backBuffer;
    // Where the decode step collects its status events while it holds timeLock (null otherwise).
    std::vector<std::pair<std::string, std::string>>* deferredStatus = nullptr;
    // The statuses of frames the data feeder presented (under timeLock), sent by the decode step.
    std::vector<std::pair<std::string, std::string>> feederStatus;
    // Made by the first pipeline build; outlives every pipeline of the stream.
    std::unique_ptr<StreamOutputHost> videoOutputHost;
    std::unique_ptr<soundmixing::SoundTransform> soundTransform;
    // The stream sound player of zero-buffer playback (under liveLock; shared with the data feeder
    // while it submits), and the audio messages waiting for it with the transform they play with.
    std::shared_ptr<StreamSoundPlayer> streamSound;
    struct LiveAudio {
        MediaMessage* message;
        soundmixing::SoundTransform transform;
        bool hasTransform;
    };
    std::vector<LiveAudio> liveAudio;
    std::vector<std::shared_ptr<StreamSoundPlayer>> retiredStreamSound;
    uint32_t controlFlags = 0x80;
    uint32_t audioTagByte = kNoCodec;
    uint32_t videoCodecIdSeen = kNoCodec;
    int32_t stepTargetMs = -1;
    int32_t lastPresentedMs = -1;
    int32_t audioClockMs = 0;
    int32_t audioClockPlayerMs = 0;
    int32_t lastAudioTimeMs = 0;
    int32_t lastVideoTimeMs = 0;
    std::atomic<int32_t> resyncTargetMs { -1 };
    int32_t switchOffsetMs = -1;
    int32_t playheadSnapshotMs = 0;
    TMutex messageLock;
    std::vector<MediaSample*> pendingSamples;
    double frameRate = 0;
    MediaSample* avcConfigSample = nullptr;
    MediaSample* keyFrameSample = nullptr;
    MediaSample* aacConfigSample = nullptr;
    TSafeThread dataFeeder;
    PlatformEvent dataFeederWake;
    int32_t dataFeederWakes = 0;
    // Times the feeder found timeLock taken and tried again.
    std::atomic<int32_t> feederLockRetries { 0 };
    StreamController* controller = nullptr;
    MediaCodec* decodePipeline = nullptr;
    // What the decode pipeline reports; it wakes the data feeder through dataFeederWake.
    PipelineStatus pipelineStatus;
    // The stream format record's words.
    uint32_t videoCodecId = kNoCodec;
    uint32_t audioCodecByte = kNoCodec;
    int32_t videoWidth = 0;
    int32_t videoHeight = 0;
    int32_t renderPath = 0;
    int32_t messageLimit = 0;
    int32_t videoObjectFlags = 0;
    AudioFormat audioFormat;
    // Set by a stream begin on the receive thread: the next step releases the kept metadata on the
    // main thread, before it hands on any data message.
    std::atomic<bool> metadataReleasePending { false };
    std::vector<uint8_t> metaDataBytes;
    // The Play.Complete data message held until the decode step has played everything out.
    MediaMessage* heldPlayComplete = nullptr;
    std::vector<uint8_t> xmpDataBytes;
    std::string playUrl;
    std::string connectionUri;
    bool allowHardwareDecode = true;
    // Under liveLock (useJitterBuffer).
    bool jitterBufferSetting = false;
    bool firstPlay = true;
    std::atomic<bool> closing { false };

private:
    static int dataFeederMain(void* self);
    void runDataFeeder();

    StreamPlayer* m_player;
    ClassicPlayer* m_classic;
};

// The side of a platform API NetStream object that the engine calls: its status delivery and its
// client's handlers. The API natives supply it.
class NetStreamApiPeer {
public:
    virtual ~NetStreamApiPeer() = default;
    virtual void deliverStatus(
        const char* code, const char* level, const char* description, const std::vector<StatusExtra>& extras)
        = 0;
    // The client's "onSeekPoint", when it has one.
    virtual void onSeekPoint(double seconds, double position) = 0;
    virtual void onMetaData(double duration, int32_t width, int32_t height) = 0;
    // The client's handler of a data message (onMetaData, onCuePoint ...) with the values after
    // the name, in the older model's form, then the API object's "mediaTypeData" event at the
    // message's timestamp; nothing by default.
    virtual void callDataHandler(
        const char* name, ClassicPlayer& player, const ScriptAtom* values, int32_t count, uint32_t timestampMs);
    // The stream let go of its kept metadata and XMP data: what the API object made of them is
    // made again from what the stream keeps next.
    virtual void metadataReleased() { }
    // The API object's "render" event; nothing by default.
    virtual void onRender() { }
    // The client's handler of the name with the values alone; nothing by default.
    virtual void callHandler(const char* name, ClassicPlayer& player, const ScriptAtom* values, int32_t count);
    // The play-complete notice of content version 12 and later at the stream's time (seconds): the
    // client's "onPlayStatus" with the API's play-complete object and a "mediaTypeData" event for
    // it; false when the API object gave no such object.
    virtual bool playComplete(double timeSeconds);
    // A status whose info object came from the server, delivered as it is; nothing by default.
    virtual void deliverStatusObject(ClassicPlayer& player, ScriptObject* info);
    // The client's handler of a server call; true when it ran, its value in result when one is
    // asked for. False by default.
    virtual bool callServerHandler(
        const char* name, ClassicPlayer& player, const ScriptAtom* values, int32_t count, ScriptAtom* result);
    // The reader of the stream's command and data bodies when the API object's encoding asks for
    // one of its own (AMF3 values then read as the API's values); false by default.
    virtual bool makeBodyDecoder(
        mvmplus::AmfCodecRef& decoder, ClassicPlayer& player, const uint8_t* body, uint32_t length);
    // A member of the API value the older-model object wraps, in the older model's form; false by
    // default.
    virtual bool wrappedMember(ClassicPlayer& player, ScriptObject* wrapper, const char* name, ScriptAtom* out);
    // A peer asks to play this direct publisher: the client's "onPeerConnect" with the API object of
    // the subscriber's stream; true when it ran (refused: it answered false). False by default.
    virtual bool askPeerConnect(NetStreamApiPeer& subscriber, bool* refused)
    {
        (void)subscriber;
        (void)refused;
        return false;
    }
    // The subscriber's stream joined this direct publisher: its API object joins "peerStreams".
    virtual void addPeerStream(NetStreamApiPeer& subscriber) { (void)subscriber; }
};

// The engine object of a platform API NetStream: the same object, which also remembers its API
// object (filled in by the net connections' natives) and delivers its status there.
class NetStreamApiCore : public NetStreamCore {
public:
    using NetStreamCore::NetStreamCore;
    void* apiObject() const { return m_peer; }
    bool isApiStream() const override { return true; }
    void setPeer(NetStreamApiPeer* peer) { m_peer = peer; }
    NetStreamApiPeer* peer() const { return m_peer; }
    bool sendStatus(const char* code, const char* level, const char* description = nullptr,
        const char* details = nullptr, ScriptObject* infoObject = nullptr, const std::vector<StatusExtra>& extras = {},
        bool wantResult = false) override;
    void callSeekPoint(double seconds, double position) override;
    void deliverDataHandler(const char* name, const ScriptAtom* values, int32_t count, uint32_t timestampMs) override;
    bool callServerHandler(const char* name, const ScriptAtom* values, int32_t count, ScriptAtom* result) override;
    void dispatchRenderEvent() override
    {
        if (m_peer)
            m_peer->onRender();
    }
    void callClientHandler(const char* name, const ScriptAtom* values, int32_t count) override;
    void sendPlayComplete() override;
    void makeBodyDecoder(mvmplus::AmfCodecRef& decoder, const uint8_t* body, uint32_t length) override;
    bool memberOf(ScriptObject* object, const char* name, ScriptAtom* out) override;

private:
    NetStreamApiPeer* m_peer = nullptr;
};

// The source a stream's sound channel plays from: the channel's format bits and the stream's
// pullAudio.
std::unique_ptr<SoundSource> makeStreamSoundSource(NetStreamCore& stream);

} // namespace tapestry
