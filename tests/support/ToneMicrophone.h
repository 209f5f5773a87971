#pragma once

#include "runtime/media/Microphone.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace tapestry::test {

// A recorder that hears a steady loud square tone (8000 and -8000 in runs of four samples), a
// block every 2 ms, until its microphone's capture thread is asked to stop. `reads` counts the
// blocks given by every such recorder.
class ToneRecorder final : public PlatformMicrophone {
public:
    using PlatformMicrophone::PlatformMicrophone;
    int32_t read(int16_t* destination, bool& gotData, bool& flag) override
    {
        flag = false;
        gotData = false;
        if (microphone()->thread().isStopRequested())
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        for (int32_t i = 0; i < m_bytes / 2; ++i)
            destination[i] = (i / 4) % 2 ? 8000 : -8000;
        gotData = true;
        ++reads;
        return 1;
    }
    int32_t start(int32_t packetBytes) override
    {
        m_bytes = packetBytes;
        return 1;
    }
    void stop() override { }
    int32_t maximumLevel() const override { return 16384; }
    bool isShared() const override { return false; }

    static inline std::atomic<int32_t> reads { 0 };

private:
    int32_t m_bytes = 0;
};

// A microphone manager of one device of the name, the default one.
class OneMicrophone final : public MicrophoneManager {
public:
    explicit OneMicrophone(std::string name = "Built-in")
        : m_name(std::move(name))
    {
    }
    int32_t defaultIndex() override { return 0; }
    std::string deviceName(int32_t) override { return m_name; }
    int32_t deviceCount() override { return 1; }

private:
    std::string m_name;
};

} // namespace tapestry::test
