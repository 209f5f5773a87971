#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace tapestry {

class SoundChannel;

// The sound output's mixer as the movie layer uses it: channels are added with the content version
// of the movie that starts them, stopped one by one or all those of a timeline. It keeps the
// channels it was given in order, each with a reference, and plays none of them: the output devices
// and decoders are not built yet. Its lock guards the channel list.
class SoundMix {
public:
    struct Entry {
        SoundChannel* channel;
        int32_t contentVersion;
    };

    SoundMix() = default;
    ~SoundMix();
    SoundMix(const SoundMix&) = delete;
    SoundMix& operator=(const SoundMix&) = delete;

    // Takes a reference to the channel; false (nothing kept) when the output refuses channels.
    bool addChannel(SoundChannel* channel, int32_t contentVersion);
    // Marks the channel stopped and drops it with its reference.
    void stopChannel(SoundChannel* channel);
    // Stops every channel whose source is the timeline.
    void removeTimelineChannels(const void* timeline);

    // While set, addChannel refuses (an output that cannot open a device).
    void setRefusesChannels(bool refuse) { m_refuses = refuse; }
    // The channels playing now, in the order they were added.
    std::vector<Entry> channels() const;
    // Every channel ever added, in order (stopped ones included).
    int32_t channelsAdded() const { return m_added; }
    std::mutex& lock() { return m_lock; }

private:
    mutable std::mutex m_lock;
    std::vector<Entry> m_channels;
    int32_t m_added = 0;
    bool m_refuses = false;
};

} // namespace tapestry
