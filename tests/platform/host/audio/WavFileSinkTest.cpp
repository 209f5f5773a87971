// The sound file of a headless run: the mixer's buffers written as they come, read back by an
// independent reader (python3's wave module) as 44.1 kHz 16-bit stereo PCM with every frame.

#include "platform/host/audio/WavFileSink.h"

#include "runtime/media/SoundMix.h"
#include "runtime/media/SoundOutputDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace tapestry {
namespace {

// What python3's wave module reads of a file: "channels width rate frames" and the first samples.
std::string readWithPythonWave(const std::string& path)
{
    // Unpacking demands exactly two 16-bit values a frame, so a file with another layout raises an
    // error. Standard error is merged into the output, which puts that message into the failed
    // comparison.
    std::string command = "python3 -c \"import sys, wave, struct\n"
                          "w = wave.open(sys.argv[1])\n"
                          "n = w.getnframes()\n"
                          "s = struct.unpack('<%dh' % (2 * n), w.readframes(n))\n"
                          "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), n, *s[:6])\" '"
        + path + "' 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // The character is kept as an int so that a 0xFF byte is not taken for EOF.
        for (int c; (c = std::fgetc(pipe)) != EOF;)
            out.push_back(char(c));
        pclose(pipe);
    }
    return out;
}

TEST(WavFileSink, TheMixersBuffersBecomeAWavFileThatAnotherReaderReads)
{
    // The process id keeps test runs going on at the same time from writing to the same file.
    const std::string path
        = (std::filesystem::temp_directory_path() / ("tapestry-wav-" + std::to_string(::getpid()) + ".wav")).string();
    Result<std::unique_ptr<WavFileSink>> made = WavFileSink::create(path);
    ASSERT_TRUE(made.ok()) << made.error().message;
    std::unique_ptr<WavFileSink> sink = made.releaseValue();
    SoundMix mix;
    std::unique_ptr<SoundOutputDevice> device = sink->device(mix);
    uint8_t format = 0;
    int32_t count = 0;
    int32_t bytes = 0;
    device->getOutputFormat(format, count, bytes);
    EXPECT_EQ(format, 0x0F) << "44.1 kHz 16-bit stereo";
    EXPECT_EQ(bytes, WavFileSink::kBufferFrames * 4);
    EXPECT_TRUE(device->isDeviceOpen()) << "open from the start, so silence is written too";
    device->closeDevice();
    EXPECT_TRUE(device->isDeviceOpen()) << "and never closed";
    EXPECT_FALSE(device->canCloseWhenIdle());

    // Two buffers: the first holds the samples 1, -2, 300, -32768, ..., the second silence.
    std::vector<uint8_t> buffer(size_t(bytes), 0);
    // Six values fill three stereo frames and include both ends of the 16-bit range. They are laid
    // out low byte first, so -2 becomes FE FF.
    const int16_t first[] = { 1, -2, 300, -32768, 32767, 0 };
    for (size_t i = 0; i < 6; ++i) {
        buffer[2 * i] = uint8_t(uint16_t(first[i]) & 0xFF);
        buffer[2 * i + 1] = uint8_t(uint16_t(first[i]) >> 8);
    }
    SoundBufferHeader header { true, buffer.data(), bytes, 0 };
    device->writeBuffer(header);
    EXPECT_FALSE(header.busy) << "handed back at once";
    // The buffer is overwritten right after being handed back. The first samples still reach the
    // file, so writeBuffer must be done with the bytes when it returns.
    std::fill(buffer.begin(), buffer.end(), 0);
    header.busy = true;
    device->writeBuffer(header);
    EXPECT_EQ(sink->framesWritten(), 2 * WavFileSink::kBufferFrames);
    // The sink is finished before another program opens the file, and its result is checked
    // because writing can still fail here.
    ASSERT_TRUE(sink->finish().ok());
    device.reset();

    // Two channels, two bytes a sample, the rate, 2 x 1,024 frames, then the six samples in order.
    EXPECT_EQ(readWithPythonWave(path), "2 2 44100 2048 1 -2 300 -32768 32767 0\n");
    // A 44-byte header and four bytes a frame give 8,236 bytes, so nothing follows the sound data.
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 2048u * 4u);
    std::filesystem::remove(path);
}

TEST(WavFileSink, AFileThatCannotBeWrittenIsAnError)
{
    // The folder does not exist, so the failure shows up at creation, before any sound is mixed,
    // with the path and the system's reason in its message.
    Result<std::unique_ptr<WavFileSink>> made = WavFileSink::create("/nonexistent/folder/sound.wav");
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(
        made.error().message, "cannot write the sound file /nonexistent/folder/sound.wav: No such file or directory");
}

} // namespace
} // namespace tapestry
