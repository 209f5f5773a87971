/*
 * Loads a sound into a movie held by the loader and tells the owning sound object how it went. The
 * player drives a receiver, which passes the length, the bytes and the outcome on to the loader
 * registered under its index. take() feeds the bytes to the movie as they arrive; end() closes it,
 * delivers remaining ID3 data and calls "onLoad" last. streams() splits the work: a stream plays
 * through the movie's frames, while a complete file becomes one library sound.
 */
#include "runtime/api/natives/ClassicSoundLoader.h"

#include "runtime/api/natives/ClassicSound.h"
#include "runtime/classic/ScriptAtom.h"
#include "runtime/media/Id3Reader.h"
#include "runtime/media/SoundFormat.h"
#include "runtime/media/SoundMix.h"
#include "runtime/movie/SCharacter.h"
#include "runtime/movie/ScriptPlayerMovie.h"
#include "runtime/movie/SoundTags.h"
#include "runtime/player/CorePlayer.h"
#include "runtime/player/PlayerClassic.h"
#include "runtime/player/PlayerServices.h"
#include "runtime/player/SecurityContext.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

// The library sound a complete sound file becomes in its loader's movie.
constexpr int32_t kLoadedSoundId = 1;

} // namespace

// Holds the loader's index, not a pointer, and looks it up on each call, so a load that outlives
// its loader still keeps its own counts and simply reaches nobody.
class ClassicSoundLoader::Receiver final : public PlayerLoadReceiver {
public:
    Receiver(CorePlayer& player, int32_t index)
        : m_player(player)
        , m_index(index)
    {
    }

    void expectLength(int32_t length) override
    {
        m_total = length;
        if (ClassicSoundLoader* loader = find(&m_player, m_index))
            loader->m_movie.setBytesTotal(length);
    }
    void append(const uint8_t* bytes, int32_t length) override
    {
        if (length <= 0 || m_ended)
            return;
        m_loaded += length;
        if (ClassicSoundLoader* loader = find(&m_player, m_index))
            loader->take(bytes, length);
    }
    bool isDone() const override { return m_ended; }
    void complete() override { finish(true); }
    void fail() override { finish(false); }
    bool hasFailed() const override { return m_failed; }
    int32_t bytesLoaded() const override { return m_loaded; }
    int32_t bytesTotal() const override { return m_total; }
    void cancelLoad() override { finish(false); }

private:
    void finish(bool success)
    {
        // The first outcome wins: a cancel after completion changes nothing. The flag is set
        // before the loader is told, so a call that comes back here from a script handler returns
        // at once.
        if (m_ended)
            return;
        m_ended = true;
        m_failed = !success;
        if (ClassicSoundLoader* loader = find(&m_player, m_index))
            loader->end(success);
    }

    CorePlayer& m_player;
    int32_t m_index;
    int32_t m_loaded = 0;
    int32_t m_total = -1;
    bool m_ended = false;
    bool m_failed = false;
};

SoundMix* ClassicSoundLoader::Host::soundMix()
{
    // Null when the player has no sound output, so callers must test the result.
    SoundOutput* output = m_loader.m_player.soundOutput();
    return output ? output->soundMix() : nullptr;
}

ClassicSoundLoader::ClassicSoundLoader(CorePlayer& player, int32_t index, ScriptObject* sound, uint32_t loadFlags,
    SecurityContext* context, const char* url)
    : m_player(player)
    , m_index(index)
    , m_owner(sound)
    , m_context(context)
    , m_movie(&player)
{
    m_movie.setHost(&m_host);
    m_movie.setUrl(url);
    m_movie.setRequestFlags(loadFlags);
    // The generated movie takes the version of the code that loads the sound.
    m_movie.setParentVersion(context ? context->contentVersion() : player.getContentVersion());
    // Nothing plays before a start; a stream plays once, never looping back to its first frame.
    m_movie.clearFlags(ScriptThread::kPlaying | ScriptThread::kLoop);
}

ClassicSoundLoader::~ClassicSoundLoader()
{
    // Cleared before stopping, because the other methods test it before they call into the sound
    // object.
    m_owner = nullptr;
    stopAll();
}

std::unique_ptr<PlayerLoadReceiver> ClassicSoundLoader::makeReceiver()
{
    return std::make_unique<Receiver>(m_player, m_index);
}

ClassicSoundLoader* ClassicSoundLoader::find(CorePlayer* player, int32_t index)
{
    if (!player || index < 0)
        return nullptr;
    // The cast gives null when the index belongs to another kind of loader.
    return dynamic_cast<ClassicSoundLoader*>(player->findLoaderByIndex(index));
}

double ClassicSoundLoader::durationMs() const
{
    if (streams())
        return m_movie.streamedSoundDurationMs();
    const SCharacter* sound = m_movie.findCharacter(kLoadedSoundId);
    const SoundFormat* format = sound ? soundData(sound) : nullptr;
    // The count is taken at 44.1 kHz: 88200 samples give 2000 ms. Until the library sound exists
    // the duration is 0.
    return format ? double(format->sampleCount) * 1000.0 / 44100.0 : 0;
}

void ClassicSoundLoader::start()
{
    if (streams())
        m_movie.play(false);
}

void ClassicSoundLoader::stopAll()
{
    m_movie.stop();
    ScriptPlayer::stopStreamSound(m_movie);
    if (SoundMix* mix = m_host.soundMix())
        mix->stopMovie(&m_movie);
}

void ClassicSoundLoader::stepFrame()
{
    if (!(m_movie.flags() & ScriptThread::kPlaying))
        return;
    int32_t delta = 1;
    StreamSoundStatus sound;
    // The movie follows its sound: at frame 7 with the sound at frame 10 it steps 3. When the
    // sound is level or behind, it still steps 1, never 0 or backwards.
    if (ScriptPlayerMovie(m_movie).streamSound(sound) && sound.attached)
        delta = std::max(1, sound.positionFrames - m_movie.currentFrame());
    m_movie.stepFrame(delta, 0);
}

void ClassicSoundLoader::take(const uint8_t* bytes, int32_t length)
{
    if (streams()) {
        // The trailer of a stream is the last 128 bytes of the whole load, across its chunks.
        if (length >= 128) {
            std::memcpy(m_tail, bytes + length - 128, 128);
            m_tailLength = 128;
        } else {
            // Keeps just enough old bytes to fill 128. With 128 held and 28 arriving, the last 100
            // move to the front and the 28 follow; with 50 held, all stay and the tail grows to
            // 78. The ranges can overlap, hence memmove.
            const int32_t kept = std::min(m_tailLength, 128 - length);
            std::memmove(m_tail, m_tail + m_tailLength - kept, size_t(kept));
            std::memcpy(m_tail + kept, bytes, size_t(length));
            m_tailLength = kept + length;
        }
    }
    m_movie.pushData(bytes, length, m_first);
    m_first = false;
    ClassicPlayer* classic = m_player.classicPlayer();
    if (streams() && m_owner && classic)
        collectSoundId3(*classic, m_owner, bytes, length, Id3Collection::kStageStreamChunk);
}

void ClassicSoundLoader::end(bool success)
{
    if (m_ended)
        return;
    m_ended = true;
    ClassicPlayer* classic = m_player.classicPlayer();
    // A whole sound file's tags are read from all of its bytes, before they become the library sound.
    if (success && !streams() && m_owner && classic && m_movie.sniffedLength() > 0)
        collectSoundId3(
            *classic, m_owner, m_movie.sniffedData(), m_movie.sniffedLength(), Id3Collection::kStageComplete);
    m_movie.streamEnd();
    m_movie.loadComplete(success, m_movie.getVersion());
    if (success && !streams())
        m_movie.runToFrame(0);
    // A stream shorter than 128 bytes in total never fills the tail, so it has no trailer to read.
    if (success && streams() && m_owner && classic && m_tailLength == 128)
        collectSoundId3(*classic, m_owner, m_tail, m_tailLength, Id3Collection::kStageStreamTail);
    // A transfer that succeeds is not enough: if its bytes produced no sound, "onLoad" still
    // receives false.
    const bool loaded = success
        && (streams() ? m_movie.contentKind() == kContentMp3Movie : m_movie.findCharacter(kLoadedSoundId) != nullptr);
    if (m_owner) {
        const ScriptAtom flag = ScriptAtom::fromBits(loaded ? ScriptAtom::kTrue : ScriptAtom::kFalse);
        callClassicHandler(m_owner, "onLoad", &flag);
    }
}

} // namespace tapestry
