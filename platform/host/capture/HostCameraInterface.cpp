/*
 * Answers a picker request from the first camera device with a still picture or a short recording,
 * which is put together here as an FLV file. launchCamera gives each request a worker thread,
 * which runs takePicture or recordVideo to the end and reports one result to the client. Unless
 * the device already has a picture to copy, the worker starts the capture source itself with a
 * FrameCollector as the sink, waits with a time-out, and stops the source before using the frames.
 * A recording adds a second thread for the microphone, joined before the two streams are
 * interleaved by time.
 */
#include "platform/host/capture/HostCameraInterface.h"

#include "platform/host/capture/CameraDeviceManager.h"
#include "platform/host/capture/HostCamera.h"
#include "runtime/foundation/platform/PictureFolder.h"
#include "runtime/media/Microphone.h"
#include "runtime/netstream/SorensonEncoder.h"
#include "runtime/rtmp/MediaMessage.h"

#include <chrono>
#include <condition_variable>
#include <cstring>

namespace tapestry {

namespace {

constexpr int32_t kFrameWaitMs = 3000;
constexpr int32_t kRecordingSide = 320;

// Frames of a source started for the camera interface, until `wanted` have come.
class FrameCollector {
public:
    explicit FrameCollector(size_t wanted)
        : m_wanted(wanted)
    {
    }
    // Runs on the source's thread while the worker sits in wait, so both go through m_lock. Frames
    // past the wanted count or without a size are dropped, and a dropped frame does not count
    // towards the total.
    void add(CaptureFrame&& frame)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_frames.size() < m_wanted && frame.width > 0 && frame.height > 0)
            m_frames.push_back(std::move(frame));
        m_changed.notify_all();
    }
    // The frames that came before the time-out.
    std::vector<CaptureFrame> wait(int32_t timeoutMs)
    {
        std::unique_lock<std::mutex> held(m_lock);
        // The predicate is checked before sleeping as well, so frames that came before this call
        // count and a spurious wake-up goes back to waiting. On a time-out the call falls through
        // with fewer frames, possibly none.
        m_changed.wait_for(held, std::chrono::milliseconds(timeoutMs), [this] { return m_frames.size() >= m_wanted; });
        // The source may still be running here; a frame that arrives after the move lands in the
        // collector's own list and not in the one returned.
        return std::move(m_frames);
    }

private:
    size_t m_wanted;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<CaptureFrame> m_frames;
};

// The frame's rows top first, as packed 32-bit pixels (its rows come bottom first).
PickedPicture pictureOf(const CaptureFrame& frame)
{
    PickedPicture picture;
    picture.width = frame.width;
    picture.height = frame.height;
    const size_t line = size_t(frame.width) * 4;
    // Rows may carry padding but must not be shorter than the picture, and the buffer must hold
    // all of them: 640x480 without padding needs 2560 * 480 = 1228800 bytes. A frame that fails
    // this gives an empty picture, which takePicture reports as an error.
    if (frame.rowBytes < int32_t(line) || frame.pixels.size() < size_t(frame.rowBytes) * size_t(frame.height))
        return PickedPicture {};
    picture.pixels.resize(line * size_t(frame.height));
    // Row 0 of the result is the last row of the frame. Copying just `line` bytes drops any
    // padding at the end of a row.
    for (int32_t y = 0; y < frame.height; ++y)
        std::memcpy(picture.pixels.data() + size_t(y) * line,
            frame.pixels.data() + size_t(frame.height - 1 - y) * size_t(frame.rowBytes), line);
    return picture;
}

// FLV numbers are big-endian, so the high byte goes first; bits above the 24th are lost.
void put24(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(uint8_t(value >> 16));
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(uint8_t(value >> 24));
    put24(out, value);
}

// One tag of an FLV file: its type (8 sound, 9 video), time and data.
void putTag(std::vector<uint8_t>& file, uint8_t type, uint32_t time, const uint8_t* data, uint32_t length)
{
    file.push_back(type);
    put24(file, length);
    // The time is split: its low 24 bits come first and its top 8 bits follow in a byte of their
    // own. The 24-bit zero after them is the stream id.
    put24(file, time & 0xFFFFFF);
    file.push_back(uint8_t(time >> 24));
    put24(file, 0);
    file.insert(file.end(), data, data + length);
    // The trailing size covers the 11 header bytes and the data, so 100 bytes of data give 111.
    // Players use it to step backwards.
    put32(file, 11 + length);
}

// A sound packet of a recording: its time and its FLV sound data (the header byte first).
struct SoundPacket {
    uint32_t time = 0;
    std::vector<uint8_t> data;
};

// The default microphone's sound while a recording runs, through a device record of its own (the
// players' records keep their settings and instances): 8 kHz Nellymoser packets of 256 samples,
// timed by their samples from the first, until `durationMs` of sound has come or `waitMs` have
// passed. Nothing when the manager has no recorder to give or the shared voice unit records (the
// players' microphones own it).
std::vector<SoundPacket> recordSound(MicrophoneManager& microphones, uint32_t durationMs, int32_t waitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    std::vector<SoundPacket> packets;
    if (!microphones.makePlainRecorder || microphones.wantsSharedRecorder() || microphones.deviceCount() <= 0)
        return packets;
    CoreMicrophone device(microphones, microphones.defaultIndex(), 50, false);
    device.setRate(8);
    // Without an opened recorder the result is empty, and recordVideo then writes a file with
    // video alone.
    if (device.openWithPendingFormat() != 1 || !device.recorder())
        return packets;
    const int32_t samples = device.format().samples;
    const int32_t rate = MicrophoneFormat::clockRate(device.format().header);
    std::vector<int16_t> block(size_t(samples) + 8, 0);
    uint64_t recorded = 0;
    // Samples are compared with the duration by cross-multiplying, which avoids rounding. For 2000
    // ms at a rate of 8000 the loop ends once 16000 samples are in, which takes 63 blocks of 256.
    while (std::chrono::steady_clock::now() < deadline && recorded * 1000 < uint64_t(durationMs) * uint64_t(rate)) {
        bool gotData = false;
        bool flag = false;
        if (!device.recorder() || device.recorder()->read(block.data(), gotData, flag) != 1)
            break;
        if (!gotData)
            continue;
        device.applyGain(block.data(), samples, 1.0f);
        MicrophoneMessage message;
        if (device.encode(block.data(), message)) {
            SoundPacket packet;
            // The time is that of the block's first sample, counted and not read from a clock: at
            // a rate of 8000 the second block of 256 samples starts at 32 ms.
            packet.time = uint32_t(recorded * 1000 / uint64_t(rate));
            packet.data.assign(message.data.begin(), message.data.begin() + message.dataSize);
            packets.push_back(std::move(packet));
        }
        // Counted even when the encoder gave no packet, so the packets after a gap keep their
        // right time.
        recorded += uint64_t(samples);
    }
    device.close();
    return packets;
}

// The size a source records at: the largest it offers up to 320 wide, else its smallest.
CaptureSource::Size recordingSize(const CaptureSource& source)
{
    std::vector<CaptureSource::Size> sizes = source.sizes();
    if (sizes.empty())
        return { 0, 0 };
    // The list comes largest first, so the first entry that is narrow enough is also the largest
    // such one. From 1280x720, 640x480, 320x240 and 160x120 this picks 320x240. The height is not
    // looked at.
    for (const CaptureSource::Size& size : sizes) {
        if (size.width <= kRecordingSide)
            return size;
    }
    return sizes.back();
}

} // namespace

HostCameraInterface::HostCameraInterface(
    std::shared_ptr<CameraDeviceManager> devices, std::shared_ptr<MicrophoneManager> microphones)
    : m_devices(std::move(devices))
    , m_microphones(std::move(microphones))
{
}

HostCameraInterface::~HostCameraInterface()
{
    // The worker uses this object's members, so it has to end before they go. Destruction can
    // therefore take as long as the request in progress.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_worker.joinable())
        m_worker.join();
}

// Picks the device by its index name "0", not by its place in the list. The pointer is borrowed:
// the device manager's list keeps the ownership.
HostCamera* HostCameraInterface::firstDevice()
{
    if (!m_devices)
        return nullptr;
    m_devices->ensureDevices();
    for (const auto& device : m_devices->devices()) {
        if (device->core().indexName() == "0")
            return device.get();
    }
    return nullptr;
}

bool HostCameraInterface::hasCamera() { return firstDevice() != nullptr; }

void HostCameraInterface::launchCamera(const std::string& mediaType, std::shared_ptr<MediaPickerClient> client)
{
    // Guards m_worker. A caller that launches while an earlier request is running blocks here
    // until that one is done, since assigning to a thread that is still joinable would end the
    // program.
    std::lock_guard<std::mutex> guard(m_lock);
    // One launch at a time: the one before has answered.
    if (m_worker.joinable())
        m_worker.join();
    // Any media type other than "video" takes a picture. The lambda holds its own reference to the
    // client, which keeps it alive until the answer is given.
    const bool video = mediaType == "video";
    m_worker = std::thread([this, video, client] {
        if (video)
            recordVideo(*client);
        else
            takePicture(*client);
    });
}

void HostCameraInterface::takePicture(MediaPickerClient& client)
{
    HostCamera* device = firstDevice();
    if (!device) {
        client.pickFailed(MediaPickerClient::kUnavailable);
        return;
    }
    // A device that captures already gives the frame it shows.
    if (device->capturing()) {
        const int32_t width = device->core().width();
        const int32_t height = device->core().height();
        CaptureFrame frame;
        frame.width = width;
        frame.height = height;
        frame.rowBytes = width * 4;
        // The copy is asked for rows without padding, so rowBytes is exactly width * 4 and
        // pictureOf accepts the buffer.
        frame.pixels.resize(size_t(width) * size_t(height) * 4);
        if (width > 0 && height > 0 && device->copyNewestFrame(frame.pixels.data(), width, height)) {
            client.pickedPicture(pictureOf(frame));
            return;
        }
    }
    CaptureSource& source = device->source();
    const std::vector<CaptureSource::Size> sizes = source.sizes();
    if (sizes.empty() || device->suspended()) {
        client.pickFailed(MediaPickerClient::kIoError);
        return;
    }
    // The sink refers to this local collector, so a source that was started must be stopped before
    // the function returns.
    FrameCollector collector(1);
    if (!source.start(sizes.front().width, sizes.front().height, kRecordingFps,
            [&collector](CaptureFrame&& frame) { collector.add(std::move(frame)); })) {
        client.pickFailed(MediaPickerClient::kIoError);
        return;
    }
    std::vector<CaptureFrame> frames = collector.wait(kFrameWaitMs);
    // Once stop returns no further frame is handed over, which ends the sink's use of the
    // collector.
    source.stop();
    if (frames.empty()) {
        client.pickFailed(MediaPickerClient::kIoError);
        return;
    }
    PickedPicture picture = pictureOf(frames.front());
    if (picture.pixels.empty())
        client.pickFailed(MediaPickerClient::kIoError);
    else
        client.pickedPicture(std::move(picture));
}

void HostCameraInterface::recordVideo(MediaPickerClient& client)
{
    HostCamera* device = firstDevice();
    if (!device) {
        client.pickFailed(MediaPickerClient::kUnavailable);
        return;
    }
    CaptureSource& source = device->source();
    const CaptureSource::Size size = recordingSize(source);
    // A recording needs the source for itself: unlike a picture, it is refused while the device
    // captures.
    if (size.width <= 0 || size.height <= 0 || device->capturing() || device->suspended()) {
        client.pickFailed(size.width <= 0 ? MediaPickerClient::kIoError : MediaPickerClient::kBusy);
        return;
    }
    FrameCollector collector(kRecordingFrames);
    if (!source.start(size.width, size.height, kRecordingFps,
            [&collector](CaptureFrame&& frame) { collector.add(std::move(frame)); })) {
        client.pickFailed(MediaPickerClient::kIoError);
        return;
    }
    // The sound comes from the default microphone while the pictures come.
    const uint32_t durationMs = uint32_t(kRecordingFrames * 1000 / kRecordingFps);
    // With 30 frames at 15 a second the recording lasts 2000 ms, so the wait is 3000 + 2000 = 5000
    // ms. The extra time allows for a slow start of the devices.
    const int32_t waitMs = kFrameWaitMs + int32_t(durationMs);
    std::vector<SoundPacket> sound;
    std::thread soundThread;
    if (m_microphones) {
        MicrophoneManager& microphones = *m_microphones;
        // The thread fills `sound` without a lock, so the vector may be read only after the join
        // below.
        soundThread = std::thread(
            [&sound, &microphones, durationMs, waitMs] { sound = recordSound(microphones, durationMs, waitMs); });
    }
    std::vector<CaptureFrame> frames = collector.wait(waitMs);
    source.stop();
    if (soundThread.joinable())
        soundThread.join();
    // The FLV file: its header (sound when there is any, and video), then the tags in time order,
    // each after its predecessor's size.
    std::vector<uint8_t> file = { 'F', 'L', 'V', 1, uint8_t(sound.empty() ? 0x01 : 0x05), 0, 0, 0, 9 };
    // Nothing comes before the first tag, so its predecessor's size is 0.
    put32(file, 0);
    uint32_t clock = 0;
    // The encoder reads the time through this reference, so `clock` has to be set before each call
    // to encode.
    SorensonEncoder encoder([&clock] { return clock; });
    CameraFrame picture;
    picture.bandwidth = 0;
    picture.quality = 80;
    picture.frameRate = kRecordingFps;
    int32_t written = 0;
    size_t nextSound = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const CaptureFrame& frame = frames[i];
        // Frames must have the size asked for and rows without padding, because the encoder gets a
        // bare pixel pointer with a width and a height.
        if (frame.width != size.width || frame.height != size.height || frame.rowBytes != size.width * 4
            || frame.pixels.size() < size_t(frame.rowBytes) * size_t(frame.height))
            continue;
        // The time follows the frame's place in the list, not its arrival: frame 1 is at 66 ms and
        // frame 15 at 1000 ms. A skipped frame leaves a gap and does not move the later ones.
        clock = uint32_t(i * 1000 / kRecordingFps);
        picture.width = frame.width;
        picture.height = frame.height;
        picture.pixels = frame.pixels.data();
        int32_t similarity = -1;
        MediaMessage* message = encoder.encode(picture, &similarity);
        if (!message)
            continue;
        // Sound up to and including the picture's time goes first, which keeps the tags in order:
        // before a picture at 66 ms come the packets of 0, 32 and 64 ms.
        for (; nextSound < sound.size() && sound[nextSound].time <= clock; ++nextSound)
            putTag(
                file, 8, sound[nextSound].time, sound[nextSound].data.data(), uint32_t(sound[nextSound].data.size()));
        putTag(file, 9, clock, message->data(), message->length());
        // putTag has copied the bytes, so the message can be given back.
        message->release();
        ++written;
    }
    // Sound later than the last picture. Without a picture it is not written, as the request then
    // fails.
    for (; written > 0 && nextSound < sound.size(); ++nextSound)
        putTag(file, 8, sound[nextSound].time, sound[nextSound].data.data(), uint32_t(sound[nextSound].data.size()));
    if (written == 0) {
        client.pickFailed(MediaPickerClient::kIoError);
        return;
    }
    int32_t failure = 0;
    const std::string path = writeNewPictureFile("VID", "flv", file, &failure);
    if (path.empty()) {
        client.pickFailed(MediaPickerClient::kIoError);
        return;
    }
    // The display name is what follows the last slash. With no slash, rfind gives npos, and npos +
    // 1 wraps to 0, so the whole path is used.
    client.pickedFile("file://" + path, "video", path.substr(path.rfind('/') + 1));
}

} // namespace tapestry
