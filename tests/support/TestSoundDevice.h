#pragma once

// The sound output device tests and fuzz targets build theirs on: 16-bit stereo in two buffers of
// 4,096 bytes, open from the first request until closed. What happens to a written buffer is the
// subclass's.

#include "runtime/media/SoundOutputDevice.h"

#include <cstdint>

namespace tapestry::test {

class TestSoundDevice : public SoundOutputDevice {
public:
    bool openDevice(uint8_t) override { return m_open = true; }
    void closeDevice() override { m_open = false; }
    void getOutputFormat(uint8_t& format, int32_t& count, int32_t& bytes) override
    {
        format = 0x0F;
        count = 2;
        bytes = 4096;
    }
    bool isDeviceOpen() const override { return m_open; }

protected:
    bool m_open = false;
};

} // namespace tapestry::test
