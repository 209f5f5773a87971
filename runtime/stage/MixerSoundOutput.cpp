#include "runtime/stage/MixerSoundOutput.h"

#include "runtime/media/SoundChannel.h"
#include "runtime/media/SoundOutputDevice.h"
#include "runtime/movie/SoundTags.h"
#include "runtime/player/CTGlobals.h"
#include "runtime/player/CorePlayer.h"

#include <algorithm>
#include <cmath>

namespace tapestry {

namespace {

// A poll after a long stall mixes at most this many buffers (about 0.74 s at 1,024 frames); the rest
// of the stall is skipped, as a device drops what it could not play.
constexpr int64_t kMaxBuffersPerPoll = 32;
constexpr double kFramesPerMs = 44.1;

// A channel's player hears when its sound starts and ends (channels of a net stream name their
// stream's player, which is no player of the globals, and a player gone is not told); a timeline's
// sound takes the sound transforms of its display object and that object's ancestors.
SoundMix::Hooks mixerHooks()
{
    SoundMix::Hooks hooks;
    hooks.demand = [](void* player, int32_t change) {
        auto* core = static_cast<CorePlayer*>(player);
        CTGlobals* globals = CTGlobals::instance();
        if (globals && globals->isLivePlayer(core))
            core->changeSoundDemand(change);
    };
    hooks.displayTransforms = displaySoundTransforms;
    return hooks;
}

} // namespace

MixerSoundOutput::MixerSoundOutput(const DeviceMaker& makeDevice, bool polled)
    : m_mix(mixerHooks())
    , m_polled(polled)
{
    if (makeDevice)
        m_device = makeDevice(m_mix);
    m_mix.setDevice(m_device.get());
}

std::unique_ptr<MixerSoundOutput> MixerSoundOutput::withBufferSink()
{
    return std::make_unique<MixerSoundOutput>(
        [](SoundMix&) -> std::unique_ptr<SoundOutputDevice> { return std::make_unique<BufferSinkDevice>(); }, true);
}

MixerSoundOutput::~MixerSoundOutput()
{
    m_mix.stopAll();
    m_mix.setDevice(nullptr);
}

SoundMix* MixerSoundOutput::mixerOf(SoundOutput* output)
{
    auto* mixer = dynamic_cast<MixerSoundOutput*>(output);
    return mixer ? &mixer->m_mix : nullptr;
}

void MixerSoundOutput::deliverCompletions(const void* player, const std::function<void(SoundChannel*)>& deliver)
{
    for (SoundChannel* channel : m_mix.takeCompletions(player)) {
        if (deliver)
            deliver(channel);
        channel->release();
    }
}

BufferSinkDevice* MixerSoundOutput::bufferSink() const { return dynamic_cast<BufferSinkDevice*>(m_device.get()); }

void MixerSoundOutput::mixPolled()
{
    if (!m_polled || !m_mix.isOutputOpen() || m_mix.bufferFrames() <= 0) {
        m_open = false;
        return;
    }
    if (!m_open) {
        m_open = true;
        m_openedAtMs = m_nowMs;
        m_buffersMixed = 0;
    }
    const int64_t due
        = static_cast<int64_t>(std::floor((m_nowMs - m_openedAtMs) * kFramesPerMs / m_mix.bufferFrames()));
    m_buffersMixed = std::max(m_buffersMixed, due - kMaxBuffersPerPoll);
    // The sink takes each buffer as it is written, so one buffer serves every turn.
    for (; m_buffersMixed < due; ++m_buffersMixed)
        m_mix.fillBuffer(0, false);
}

} // namespace tapestry
