// libFuzzer target: a camera device's pictures as a capture source hands them over (their size, row
// bytes and pixels taken from the input, sound or not) and their copies into the camera's frame
// buffers of sizes the input picks, under each of the device's turns (position and stage
// orientation). Every input must end with the picture copied or dropped, never a read or write
// outside the picture or the buffer.
#include "platform/host/capture/HostCamera.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace tapestry;

class FuzzSource final : public CaptureSource {
public:
    explicit FuzzSource(Position position)
        : m_position(position)
    {
    }
    std::string name() const override { return "fuzz"; }
    Position position() const override { return m_position; }
    std::vector<Size> sizes() const override { return { { 64, 48 } }; }
    bool start(int32_t, int32_t, int32_t, FrameSink given) override
    {
        sink = std::move(given);
        return true;
    }
    void stop() override { sink = nullptr; }
    FrameSink sink;

private:
    Position m_position;
};

uint32_t take(const uint8_t*& data, size_t& size, uint32_t bytes)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes && size > 0; ++i, ++data, --size)
        value = (value << 8) | *data;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    const uint8_t turn = data[0];
    ++data;
    --size;
    auto* source = new FuzzSource(turn & 1 ? CaptureSource::kBack : CaptureSource::kFront);
    HostCamera camera(std::unique_ptr<CaptureSource>(source), nullptr, "0");
    const int32_t orientation = (turn >> 1) % 6;
    camera.stageOrientation = [orientation] { return orientation; };
    camera.core().addUsers(1);
    if (!source->sink)
        return 0;
    CaptureFrame frame;
    // A picture up to 255 x 255, its row bytes near its width's, its pixels what the input has left.
    frame.width = int32_t(take(data, size, 1)) - 8;
    frame.height = int32_t(take(data, size, 1)) - 8;
    frame.rowBytes = frame.width * 4 + int32_t(int8_t(take(data, size, 1)));
    const int32_t bufferWidth = int32_t(take(data, size, 1) % 200) + 1;
    const int32_t bufferHeight = int32_t(take(data, size, 1) % 200) + 1;
    frame.pixels.assign(data, data + size);
    source->sink(std::move(frame));
    std::vector<uint8_t> buffer(size_t(bufferWidth) * size_t(bufferHeight) * 4, 0x5A);
    camera.copyNewestFrame(buffer.data(), bufferWidth, bufferHeight);
    camera.core().addUsers(-1);
    return 0;
}
