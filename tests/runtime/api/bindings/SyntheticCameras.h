#pragma once

#include "platform/host/capture/CameraDeviceManager.h"
#include "platform/host/capture/SyntheticCamera.h"
#include "runtime/api/natives/PlayerCaptureDevices.h"
#include "runtime/player/PlayerPlatformFactory.h"

#include <memory>
#include <vector>

namespace tapestry::test {

// The devices of a test: two synthetic cameras whose frames the test hands over one by one.
struct SyntheticDevices {
    std::vector<SyntheticCameraSource*> sources;
    std::shared_ptr<CameraDeviceManager> manager = std::make_shared<CameraDeviceManager>([this] {
        std::vector<std::unique_ptr<CaptureSource>> list;
        sources.clear();
        for (const char* name : { "Back Camera", "Front Camera" }) {
            auto source = std::make_unique<SyntheticCameraSource>(name, CaptureSource::kBack);
            source->setManualFrames(true);
            sources.push_back(source.get());
            list.push_back(std::move(source));
        }
        return list;
    });
};

// A platform factory whose players capture from the test's devices.
class SyntheticCameraFactory final : public PlayerPlatformFactory {
public:
    explicit SyntheticCameraFactory(std::shared_ptr<CameraDeviceManager> devices)
        : m_devices(std::move(devices))
    {
    }
    std::unique_ptr<CaptureDeviceService> createCaptureDevices(CorePlayer* player) override
    {
        return std::make_unique<PlayerCaptureDevices>(player, nullptr, m_devices);
    }

private:
    std::shared_ptr<CameraDeviceManager> m_devices;
};

} // namespace tapestry::test
