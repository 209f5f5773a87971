#pragma once

#include "runtime/movie/ActionList.h"
#include "runtime/movie/TagReader.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tapestry {

class AttachedAudioSink;
class CorePlayer;
class ScriptPlayer;
class TimelineHost;
struct SCharacter;
struct StreamSoundInfo;
struct TimelineLists;
class SObject;
class DisplayList;
struct SceneData;

// The shared handle of a timeline: the pointer is cleared when the timeline goes away, the record
// when the last holder releases it.
struct ScriptPlayerHandle {
    ScriptPlayer* movie = nullptr;
    int32_t refCount = 1;
    void release()
    {
        if (--refCount <= 0)
            delete this;
    }
};

// The clip actions of a placement (the older model's onClipEvent blocks): run for a clip event with its
// argument, the init flag and the list that receives queued actions; the result is the event's.
class ClipActionHolder {
public:
    virtual ~ClipActionHolder() = default;
    virtual int32_t runClipActions(uint32_t eventBit, int32_t argument, bool init, ActionList* list) = 0;
    // The clip events the actions are for (the OR of their event flags).
    virtual uint32_t events() const { return 0; }
};

// The timeline object of every movie and sprite: its tag reader, frame state and flags. A movie's
// main timeline is its ScriptPlayer.
class ScriptThread {
    friend class ScriptPlayer;

public:
    // Flags.
    static constexpr uint16_t kLoop = 0x0001;
    static constexpr uint16_t kPlaying = 0x0002;
    static constexpr uint16_t kPlayingShadow = 0x0004;
    static constexpr uint16_t kNoLoadEvent = 0x0008;
    static constexpr uint16_t kEndReached = 0x0010;
    static constexpr uint16_t kSkipNextStep = 0x0020;
    static constexpr uint16_t kSeeking = 0x0040;
    static constexpr uint16_t kPositionJumped = 0x0080;
    static constexpr uint16_t kStreamSoundWaiting = 0x0100;
    static constexpr uint16_t kFrozen = 0x0200;
    static constexpr uint16_t kRootCreated = 0x0800;
    static constexpr uint16_t kGotoPending = 0x2000;

    explicit ScriptThread(CorePlayer* player);
    virtual ~ScriptThread();
    ScriptThread(const ScriptThread&) = delete;
    ScriptThread& operator=(const ScriptThread&) = delete;

    // Back to the start of the timeline: frame -1, no label, not seeking or at the end, no data,
    // status 0, looping and playing; its stream sound stops.
    void resetThread();

    TagReader& reader() { return m_reader; }
    CorePlayer* player() const { return m_player; }
    uint16_t flags() const { return m_flags; }
    void setFlags(uint16_t flags) { m_flags |= flags; }
    void clearFlags(uint16_t flags) { m_flags &= static_cast<uint16_t>(~flags); }
    int16_t status() const { return m_status; }
    ScriptPlayer* movie() const { return m_movie; }
    void setMovie(ScriptPlayer* movie) { m_movie = movie; }
    ScriptPlayer* nextLayerMovie() const { return m_nextLayerMovie; }
    void setNextLayerMovie(ScriptPlayer* movie) { m_nextLayerMovie = movie; }
    int32_t currentFrame() const { return m_currentFrame; }
    int32_t frameCount() const { return m_frameCount; }
    int32_t firstTagPosition() const { return m_firstTagPosition; }
    int32_t dataLength() const { return m_dataLength; }
    // The file offset of the reader's position 0 (a sprite's data lies inside its movie's file).
    int32_t dataFileOffset() const { return m_dataFileOffset; }
    int32_t layerNumber() const { return m_layerNumber; }
    void setLayerNumber(int32_t layer) { m_layerNumber = layer; }
    SObject* rootObject() const { return m_rootObject; }
    // A root object that goes is forgotten by the sounds that belong to it.
    void setRootObject(SObject* object);
    // Makes this the timeline of a placed sprite: the sprite's own tags in its movie's data (shared
    // with the movie's reader), its frame count, before its first frame; its root object is the
    // placed node, so none is created.
    void bindSprite(const SCharacter& sprite);
    // Makes this the timeline of a placed copy of a loaded movie's root: the copy's main tags (shared
    // with its reader), its frame count, before its first frame; the placed node is its root object.
    void bindMovieCopy(ScriptPlayer& copy);
    // One frame step of every sprite timeline below the node, children before their parents, so
    // that a sprite placed by a step waits at its first frame for the next one; a loaded movie's root
    // below it steps its own main timeline so.
    static void stepSpriteTimelines(SObject* node);

    // The clip events the timeline's older-model script peer defines handlers for (bit n: event n),
    // as the model last stored them for the frame loop.
    uint32_t cachedEventMask() const { return m_cachedEventMask; }
    void setCachedEventMask(uint32_t mask) { m_cachedEventMask = mask; }

    int32_t registryIndex() const { return m_registryIndex; }
    void setRegistryIndex(int32_t index) { m_registryIndex = index; }
    // The shared handle, created on first use.
    ScriptPlayerHandle* handle();
    void setHost(TimelineHost* host) { m_host = host; }
    // The display list the timeline plays on when its root object is not placed in one yet (a
    // window's root movie), or none.
    void setDisplayList(DisplayList* list) { m_displayList = list; }
    // Registers the timeline in the player's lists; it leaves them when destroyed.
    void attachToLists(TimelineLists* lists);
    TimelineLists* lists() const { return m_lists; }
    // Moves the timeline's queued actions out of the player's four action lists into its own parked
    // lists (one for each, made on first use), where they wait while an import of its movie is
    // pending; releaseParkedActions moves them back, in order, to the tails of the corresponding
    // lists, so that they run.
    void parkActions();
    void releaseParkedActions();
    // The parked list of the player's list `index`, or null before anything was parked.
    const ActionList* parkedActions(int32_t index) const { return m_parkedActions ? &m_parkedActions[index] : nullptr; }
    TimelineHost* host() const { return m_host; }
    int32_t pendingGotoFrame() const { return m_pendingGotoFrame; }
    // The label of the current frame (read through the reader's buffer now), or null.
    std::string_view frameLabel() const;
    int32_t firstPendingBytecodeTag() const { return m_firstPendingBytecodeTag; }
    // Whether this is its movie's own main timeline.
    bool isMainThread() const;
    // Asks the player (when there is one) to abort: the movie is abandoned.
    void requestPlayerAbort();

    // ---- The tag loop ----
    // Result codes of parseTags and the navigation built on it.
    static constexpr int32_t kTagHandled = 0;
    static constexpr int32_t kTagWait = 1;
    static constexpr int32_t kTimelineEnd = 2;
    static constexpr int32_t kTagMalformed = -1;
    static constexpr int32_t kNoRootObject = -2;
    static constexpr int32_t kNoMovie = -3;
    static constexpr int32_t kAborting = -5;

    // Reads and handles the next tag: 0 handled, 1 wait (the tag is not all there, an import is
    // pending or the movie is stopped), 2 end of the timeline, -1 malformed data, -5 aborting.
    int32_t parseTags();
    // Handles tags until the current frame reaches the target; the last result.
    int32_t runToFrame(int32_t target);

    // ---- Bytecode, symbol classes and scenes ----
    // Loads the frame's pending bytecode blocks (only reference stubs; other bodies get the
    // uncompiled-script notice), binds the frame's symbol classes and, when every binding held, runs
    // the scripts of the blocks not marked lazy. A tag is handled once per timeline, even when its
    // frame is replayed.
    void runPendingBytecode();
    // The ShowFrame handler: the frame's bytecode, then the next frame.
    void showFrame();
    // The scenes and frame labels of the timeline (DefineSceneAndFrameLabelData), or null.
    const SceneData* sceneData() const { return m_sceneData.get(); }
    void setSceneData(std::unique_ptr<SceneData> data);

    // ---- Frame navigation ----
    // The per-tick step: delta frames forward (mode 0 seeks, mode 1 replays the current frame).
    void stepFrame(int32_t delta, int32_t mode);
    // Moves to the target frame; a backward move (with rewind allowed) replays the timeline silently
    // from its first tag.
    int32_t seekFrame(int32_t target, bool rewindAllowed);
    void gotoAndStop(int32_t frame);
    void play(bool rewindAtEnd);
    void stop();
    // Sets the timeline's embedded videos playing or paused; suspend pauses them for the player's
    // pause and resume restores them.
    void setEmbeddedVideoPlaying(bool on);
    void suspendEmbeddedVideo(bool resume);

    // ---- Attached audio ----
    // Hands samples from the source to the timeline's one attached-audio sink; a different source
    // replaces the sink.
    void feedAttachedAudio(const int16_t* samples, int32_t count, const void* source);
    void releaseAttachedAudio();
    AttachedAudioSink* attachedAudio() const { return m_attachedAudio; }

    // ---- Fonts and sounds ----
    // The embedded font of the name and style in the thread's movie, then in its next layer movie.
    SCharacter* lookupFont(const char* name, int32_t styleBits, int32_t selector, bool allowFallback);
    // Starts an event sound of the movie: with id -1 the id and the SOUNDINFO record are read from
    // the reader, otherwise the start (seconds, when above 0) and loop count (when above 0) are the
    // caller's. target is the older-model Sound object that started it, or null.
    // ownerTransform: the sound transform the player keeps for the object that starts it (a
    // button's), five percentages, or null.
    void startSound(TagReader& reader, void* target, int32_t id, double startSeconds, int32_t loops,
        const int32_t* ownerTransform = nullptr);
    // The stream channel's refill: reads ahead through the timeline's tags, feeding the stream blocks
    // and starting the sounds it passes; 1 at a frame boundary or the end, 0 when no data can be
    // given now.
    int32_t refillStreamSound();
    StreamSoundInfo* streamSound() const { return m_streamSound; }

    // ---- Clip events ----
    // The clip actions of the placement that made this timeline (none for a plain timeline).
    ClipActionHolder* clipActionHolder() const { return m_clipActions; }
    void setClipActionHolder(ClipActionHolder* holder) { m_clipActions = holder; }
    // The same for clip actions the timeline owns (deleted with it).
    void adoptClipActionHolder(std::unique_ptr<ClipActionHolder> holder)
    {
        m_clipActions = holder.get();
        m_ownedClipActions = std::move(holder);
    }
    uint32_t clipEventState() const { return m_clipEventState; }
    // Delivers a clip event: 1 when an older-model handler call was queued, else the clip actions'
    // result. keyOrButton picks the label of a drag out; list is where actions go (the player's lists
    // when null).
    int32_t fireClipEvent(uint32_t eventBit, int32_t argument, bool keyOrButton, bool init, ActionList* list);
    // Fires the construct event into a list of its own whose actions, when any were queued, run at
    // once.
    void fireConstructEvent();

    // ---- Target paths ----
    // The timeline's target path cached for the separator ('/' or '.'), or null until one is cached;
    // the cache is cleared when a name on the path changes.
    const std::string* cachedTargetPath(char separator) const;
    void cacheTargetPath(char separator, const std::string& path);
    void clearTargetPathCache();

    // ---- Frame labels ----
    // The 0-based frame of the first FrameLabel equal to the name (compare mode 1 ignores case) in a
    // frame at or after firstFrame; -1 when the loaded data ends first. A malformed tag header asks
    // the player to abort.
    int32_t findFrameLabel(const char* name, int32_t firstFrame, int32_t compareMode) const;
    // The text of the first FrameLabel inside the frame, or null.
    std::string_view frameLabelText(int32_t frame) const;
    // Every FrameLabel of the loaded data in tag order, as {0-based frame, text}; the walk ends at a
    // malformed tag header (which asks the player to abort).
    std::vector<std::pair<int32_t, std::string>> frameLabels() const;
    // Runs the actions of a frame as a function: every DoAction of the 0-based frame is queued on
    // the host's action list (no target layer) and the queued actions run at once; the timeline does
    // not move. False for a negative index or a frame the loaded data does not reach; a damaged tag
    // asks the player to abort and ends the walk there.
    bool runFrameActions(int32_t frameIndex);
    // The bytes of a tag sequence up to and including its End tag (a negative length is unbounded);
    // 0 with an abort request when a header is malformed or no End tag is found in the bytes.
    int32_t measureTagBlock(const uint8_t* data, int32_t length) const;

protected:
    TagReader m_reader;
    uint16_t m_flags = 0;
    SObject* m_rootObject = nullptr;
    CorePlayer* m_player;
    int16_t m_status = 0;
    ScriptPlayer* m_movie = nullptr;
    ScriptPlayer* m_nextLayerMovie = nullptr;
    int32_t m_currentFrame = -1;
    int32_t m_pendingGotoFrame = 0;
    int32_t m_firstTagPosition = 0;
    int32_t m_dataLength = 0;
    int32_t m_dataFileOffset = 0;
    int32_t m_frameCount = 0;
    int32_t m_layerNumber = 0;
    int32_t m_registryIndex = -1;
    uint32_t m_cachedEventMask = 0;
    int32_t m_firstPendingBytecodeTag = -1;
    uint32_t m_clipEventState = 0;
    // Where the current frame's label lies in the movie data (-1: none); found through the buffer
    // at each read, since the movie's copy of its data moves as it grows.
    int32_t m_frameLabelPosition = -1;
    int32_t m_frameLabelLength = 0;
    DisplayList* m_displayList = nullptr;
    ScriptPlayerHandle* m_handle = nullptr;
    TimelineHost* m_host = nullptr;
    ClipActionHolder* m_clipActions = nullptr;
    std::unique_ptr<ClipActionHolder> m_ownedClipActions;
    TimelineLists* m_lists = nullptr;
    std::unique_ptr<ActionList[]> m_parkedActions;
    // The target paths in slash and dot syntax, once computed.
    std::optional<std::string> m_slashPath;
    std::optional<std::string> m_dotPath;
    AttachedAudioSink* m_attachedAudio = nullptr;
    const void* m_attachedAudioSource = nullptr;
    StreamSoundInfo* m_streamSound = nullptr;
    // The start positions of the bytecode and symbol-class tags handled, sorted.
    std::vector<int32_t> m_loadedBytecode;
    std::unique_ptr<SceneData> m_sceneData;

private:
    void handleTag(int32_t code, int32_t bodyLength);
    // Walks the timeline's FrameLabel tags from the first tag: visit(frame, text) returns true to stop;
    // the text ends at its terminator or the end of the tag's body.
    // False when the data ended or a header was malformed.
    template <typename Visit> bool walkFrameLabels(Visit visit) const;
};

} // namespace tapestry
