#pragma once

#include "runtime/media/MediaPickers.h"

#include <memory>
#include <mutex>
#include <thread>

namespace tapestry {

class CameraDeviceManager;
class HostCamera;
class MicrophoneManager;

// The camera interface of this system over its camera devices: a picture is the next frame of the
// first device (the one it shows when it is capturing already), a recording is a few seconds of
// its frames as Sorenson video with the default microphone's sound as 8 kHz Nellymoser in an FLV
// file of the picture folder (the only recording this system makes; without microphones, or while
// the voice unit records, the file has no sound). The work runs on a thread of its own; the answer
// goes to the client.
class HostCameraInterface final : public MediaPickerService {
public:
    static constexpr int32_t kRecordingFrames = 30;
    static constexpr int32_t kRecordingFps = 15;

    explicit HostCameraInterface(
        std::shared_ptr<CameraDeviceManager> devices, std::shared_ptr<MicrophoneManager> microphones = nullptr);
    ~HostCameraInterface() override;
    HostCameraInterface(const HostCameraInterface&) = delete;
    HostCameraInterface& operator=(const HostCameraInterface&) = delete;

    bool hasCamera() override;
    void launchCamera(const std::string& mediaType, std::shared_ptr<MediaPickerClient> client) override;

private:
    void takePicture(MediaPickerClient& client);
    void recordVideo(MediaPickerClient& client);
    HostCamera* firstDevice();

    std::shared_ptr<CameraDeviceManager> m_devices;
    std::shared_ptr<MicrophoneManager> m_microphones;
    std::mutex m_lock;
    std::thread m_worker;
};

} // namespace tapestry
