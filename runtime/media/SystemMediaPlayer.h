#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tapestry {

// The system media player as the stage video's plane drives it: one item (a local file or a network
// URL) demuxed and decoded on the player's own threads, its pictures read on the frame tick against
// the player's clock. Every call is made on the player thread.
class SystemMediaPlayer {
public:
    enum class ItemStatus { Loading, Ready, Failed };

    virtual ~SystemMediaPlayer() = default;

    // The item's state, its natural size (the shown picture's, which may change mid-play; the first
    // pictures' before any shows) and its duration in milliseconds (0 until ready).
    virtual ItemStatus status() = 0;
    virtual int32_t naturalWidth() = 0;
    virtual int32_t naturalHeight() = 0;
    virtual uint32_t durationMs() = 0;
    // The sum of the item's tracks' sample data in bytes (0 until ready, or when unknown).
    virtual uint32_t totalBytes() { return 0; }
    // Enough is decoded ahead to play on (buffer full, likely to keep up).
    virtual bool bufferFull() = 0;
    // Nothing is decoded ahead of the picture shown, short of the item's end (the playhead waits).
    virtual bool bufferEmpty() { return false; }
    // The playhead reached the item's end.
    virtual bool ended() = 0;

    virtual void play() = 0;
    virtual void pause(bool paused) = 0;
    // False, changing nothing, at or beyond the duration (or before the item is ready).
    virtual bool seek(uint32_t ms) = 0;
    virtual uint32_t currentMs() = 0;

    // The frame tick at the player's time: the playhead moves on while pictures are ready (a player
    // waiting for its decoder holds it) and the newest due picture becomes the current one. True
    // when the current picture changed.
    virtual bool tick(uint32_t nowMs) = 0;
    // The current picture, one 0xAARRGGBB word a pixel, row after row (null: none yet).
    virtual const uint32_t* picture(int32_t& width, int32_t& height) = 0;
};

class SoundMix;

// How an item is opened: a local file (its path) or a network URL; the mixer its sound track plays
// into while the item plays (none: the track is not played) and the player whose sound that is.
struct SystemMediaItem {
    std::string location;
    bool network = false;
    SoundMix* mixer = nullptr;
    void* player = nullptr;
};

// What makes the system media players: the port of the host, which a player's platform services
// carry (none: no system player).
using SystemMediaPlayerFactory = std::unique_ptr<SystemMediaPlayer> (*)(const SystemMediaItem& item);

} // namespace tapestry
