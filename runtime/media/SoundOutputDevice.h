#pragma once

#include <cstdint>
#include <vector>

namespace tapestry {

// One output buffer of the mixer as the device sees it.
struct SoundBufferHeader {
    bool busy = false;
    uint8_t* data = nullptr;
    int32_t length = 0; // bytes
    int32_t index = 0;
    // When the device will have played it, on its clock in milliseconds (set by writeBuffer; below
    // 0 when the device does not tell). The next fill of the buffer hands it to the channels.
    double dueMs = -1;
};

// The platform's sound output device under the mixer. The mixer asks it for its format and
// buffers, opens and closes it, and hands it each filled buffer; the device calls
// SoundMix::fillBuffer when it wants the next one.
class SoundOutputDevice {
public:
    virtual ~SoundOutputDevice() = default;
    // False when the device must stay open while nothing plays.
    virtual bool canCloseWhenIdle() { return true; }
    virtual void applyCategory(int32_t /*category*/) { }
    // The speakerphone choice of the voice mode, as the mixer is told it.
    virtual void setSpeakerphone(bool /*on*/) { }
    virtual bool openDevice(uint8_t format) = 0;
    virtual void closeDevice() = 0;
    // Given the proposal, answers the format (low four bits: stereo, 16-bit, rate code), the
    // buffer count and the bytes of one buffer.
    virtual void getOutputFormat(uint8_t& format, int32_t& bufferCount, int32_t& bufferBytes) = 0;
    virtual void destroyDevice() { }
    virtual bool isDeviceOpen() const = 0;
    virtual void prepareBuffer(SoundBufferHeader&) { }
    virtual void unprepareBuffer(SoundBufferHeader&) { }
    virtual void writeBuffer(SoundBufferHeader& header) = 0;
    // How many of its buffers the mixer fills with silence and writes once the device opened (the
    // mixer opens it under its lock, so the device cannot ask for them itself).
    virtual int32_t buffersToPrime(int32_t /*bufferCount*/) { return 0; }
    // False when the mixer should go back to the device's own count of buffers: an extra buffer
    // (made while the application resigned the active state) that is not in flight is dropped
    // after each write.
    virtual bool keepsExtraBuffers() { return true; }
    // The frame tick's pacing step, while the device holds an error (hasError).
    virtual bool hasError() const { return false; }
    virtual void pace() { }
    // Now on the clock of the buffers' due times, in milliseconds; below 0 for a device that tells
    // no due times.
    virtual double clockMs() const { return -1; }
};

// A device with no sound hardware, for headless runs and tests: 44.1 kHz 16-bit stereo, two
// buffers of 1,024 frames; each written buffer's samples are appended to `samples`, and pull()
// asks the mixer to fill the next buffer as a hardware callback would.
class BufferSinkDevice final : public SoundOutputDevice {
public:
    static constexpr int32_t kFrames = 1024;

    bool canCloseWhenIdle() override { return false; }
    bool openDevice(uint8_t) override
    {
        m_open = true;
        return true;
    }
    void closeDevice() override { m_open = false; }
    void getOutputFormat(uint8_t& format, int32_t& bufferCount, int32_t& bufferBytes) override
    {
        format = 0x0F;
        bufferCount = 2;
        bufferBytes = kFrames * 4;
    }
    bool isDeviceOpen() const override { return m_open; }
    void writeBuffer(SoundBufferHeader& header) override
    {
        for (int32_t i = 0; i + 1 < header.length; i += 2)
            samples.push_back(int16_t(uint16_t(header.data[i] | (header.data[i + 1] << 8))));
        header.busy = false;
    }

    // Interleaved left, right samples of every buffer written.
    std::vector<int16_t> samples;

private:
    bool m_open = false;
};

} // namespace tapestry
