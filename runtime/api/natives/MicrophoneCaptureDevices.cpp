#include "runtime/api/natives/MicrophoneCaptureDevices.h"

#include "runtime/media/Microphone.h"

namespace tapestry {

MicrophoneCaptureDevices::MicrophoneCaptureDevices(CorePlayer* player, std::shared_ptr<MicrophoneManager> manager)
    : CaptureDeviceService(player)
    , m_manager(std::move(manager))
    , m_microphones(m_manager ? std::make_unique<MicrophoneInstanceManager>(*m_manager) : nullptr)
{
}

// The instances go before the manager they were made over.
MicrophoneCaptureDevices::~MicrophoneCaptureDevices() { m_microphones.reset(); }

void MicrophoneCaptureDevices::tick()
{
    if (m_microphones)
        m_microphones->onTick();
}

} // namespace tapestry
