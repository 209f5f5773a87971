#pragma once

#include "runtime/movie/ScriptPlayer.h"
#include "runtime/movie/TimelineHost.h"
#include "runtime/net/PlayerLoadStream.h"
#include "runtime/player/PlayerStage.h"

#include <cstdint>
#include <memory>

namespace tapestry {

class CorePlayer;
class ScriptObject;
class SecurityContext;

// The movie that loads and plays a sound file for an older-model Sound object, kept in the player's
// list of sound loaders under the index the Sound holds. Its movie object takes the file as a sound
// load: an MP3 becomes one library sound (id 1) once all of it is there, or, streaming, a movie of
// stream blocks that plays as it arrives. The loader's stream transform is the Sound's transform;
// its sounds name the Sound, which it calls "onLoad" on when the load ends and whose ID3 collection
// it feeds as the bytes come.
class ClassicSoundLoader final : public PlayerMovie {
public:
    ClassicSoundLoader(CorePlayer& player, int32_t index, ScriptObject* sound, uint32_t loadFlags,
        SecurityContext* context, const char* url);
    // Stops what the loader plays (its stream and every sound it started).
    ~ClassicSoundLoader() override;

    // The receiver of the load's bytes; it finds the loader by index, so a loader unloaded during
    // its load lets the rest of the load go unheard.
    std::unique_ptr<PlayerLoadReceiver> makeReceiver();
    static ClassicSoundLoader* find(CorePlayer* player, int32_t index);

    ScriptPlayer& movie() { return m_movie; }
    const ScriptPlayer& movie() const { return m_movie; }
    int32_t index() const { return m_index; }
    // The Sound the loader plays for; null once it went.
    ScriptObject* owner() const { return m_owner; }
    SecurityContext* context() const { return m_context; }
    void clearOwner() { m_owner = nullptr; }
    bool streams() const { return m_movie.requestFlags() & ScriptPlayer::kRequestStreamingSound; }
    // The stream's milliseconds per frame, its duration so far and whether the load ended.
    double millisecondsPerFrame() const { return m_movie.framePeriod(); }
    double durationMs() const;
    bool loadEnded() const { return m_ended; }
    // Starts a streaming loader's timeline (it plays its stream as the frames come).
    void start();
    // Clears the playing bit, stops the timeline, its stream sound and every sound it started.
    void stopAll();

    int32_t getVersion() const override { return m_movie.getVersion(); }
    double frameRate() const override { return m_movie.frameRate(); }
    double framePeriod() const override { return m_movie.framePeriod(); }
    int32_t currentFrame() const override { return m_movie.currentFrame(); }
    // A playing streaming loader's timeline follows its stream: as many frames as the stream
    // played, at least one.
    void stepFrame() override;
    ScriptPlayer* scriptMovie() const override { return const_cast<ScriptPlayer*>(&m_movie); }
    const char* url() const override { return m_movie.url().url(); }

private:
    class Receiver;
    // What the loader's timeline asks of the player: its mixer, the load's security context and the
    // Sound its sounds name.
    class Host final : public TimelineHost {
    public:
        explicit Host(ClassicSoundLoader& loader)
            : m_loader(loader)
        {
        }
        SoundMix* soundMix() override;
        SecurityContext* securityContextOf(ScriptThread&) override { return m_loader.m_context; }
        void* soundObjectOf(ScriptPlayer&) override { return m_loader.m_owner; }

    private:
        ClassicSoundLoader& m_loader;
    };

    // The load's bytes and its end, from the receiver.
    void take(const uint8_t* bytes, int32_t length);
    void end(bool success);

    CorePlayer& m_player;
    int32_t m_index;
    ScriptObject* m_owner;
    SecurityContext* m_context;
    // Declared before the movie, which drops its sounds from the host's mixer when it goes.
    Host m_host { *this };
    ScriptPlayer m_movie;
    bool m_first = true;
    bool m_ended = false;
    // The last 128 bytes of a streaming load (an ID3 version 1 trailer at its end).
    uint8_t m_tail[128] = {};
    int32_t m_tailLength = 0;
};

} // namespace tapestry
