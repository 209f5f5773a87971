#include "runtime/media/SoundMix.h"

#include "runtime/media/SoundChannel.h"

#include <algorithm>

namespace tapestry {

SoundMix::~SoundMix()
{
    for (Entry& entry : m_channels)
        entry.channel->release();
}

bool SoundMix::addChannel(SoundChannel* channel, int32_t contentVersion)
{
    if (!channel)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_refuses)
        return false;
    channel->retain();
    m_channels.push_back({ channel, contentVersion });
    ++m_added;
    return true;
}

void SoundMix::stopChannel(SoundChannel* channel)
{
    SoundChannel* dropped = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto it
            = std::find_if(m_channels.begin(), m_channels.end(), [&](const Entry& e) { return e.channel == channel; });
        if (it == m_channels.end())
            return;
        dropped = it->channel;
        m_channels.erase(it);
    }
    dropped->stopped = true;
    dropped->release();
}

void SoundMix::removeTimelineChannels(const void* timeline)
{
    std::vector<SoundChannel*> dropped;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        auto keep = std::stable_partition(m_channels.begin(), m_channels.end(),
            [&](const Entry& e) { return e.channel->sourceTimeline != timeline; });
        for (auto it = keep; it != m_channels.end(); ++it)
            dropped.push_back(it->channel);
        m_channels.erase(keep, m_channels.end());
    }
    for (SoundChannel* channel : dropped) {
        channel->stopped = true;
        channel->release();
    }
}

std::vector<SoundMix::Entry> SoundMix::channels() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_channels;
}

} // namespace tapestry
