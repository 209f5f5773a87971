/*
 * Streams PCM to a file whose length is known only at the end. create() writes a header with zero
 * sizes so that the samples start at byte 44, WavSinkDevice passes each mixed buffer to append(),
 * and finish() seeks back to fill in the real sizes. The first error is kept in m_failure, where
 * it stops later appends and becomes the result of finish(). A null m_file marks the sink as
 * finished.
 */
#include "platform/host/audio/WavFileSink.h"

#include "runtime/media/SoundOutputDevice.h"

#include <cerrno>
#include <cstring>
#include <limits>

namespace tapestry {

namespace {

constexpr int32_t kBytesPerFrame = WavFileSink::kChannels * 2;
constexpr int64_t kHeaderBytes = 44;
// The data chunk's size is a 32-bit count, and the RIFF size above it counts the header's 36 bytes too.
constexpr int64_t kMaxDataBytes
    = (int64_t { std::numeric_limits<uint32_t>::max() } - 36) / kBytesPerFrame * kBytesPerFrame;

// Stores the lowest byte first whatever the host's byte order: 44,100 (0xAC44) in four bytes
// becomes 44 AC 00 00.
void putLittle(uint8_t* at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

// The canonical 44-byte header of a PCM file with dataBytes of samples.
void wavHeader(uint8_t (&header)[kHeaderBytes], uint32_t dataBytes)
{
    std::memcpy(header, "RIFF", 4);
    // The sum cannot wrap: append() keeps the data at or below 4,294,967,256 bytes, the largest
    // whole number of frames that leaves room for the 36.
    putLittle(header + 4, 36 + dataBytes, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLittle(header + 16, 16, 4);
    putLittle(header + 20, 1, 2); // PCM
    putLittle(header + 22, WavFileSink::kChannels, 2);
    putLittle(header + 24, WavFileSink::kRate, 4);
    putLittle(header + 28, WavFileSink::kRate * kBytesPerFrame, 4);
    putLittle(header + 32, kBytesPerFrame, 2);
    putLittle(header + 34, 16, 2);
    std::memcpy(header + 36, "data", 4);
    putLittle(header + 40, dataBytes, 4);
}

// The mixer's device over the file: always open (a file has nothing to start or stop), two buffers
// of 1,024 frames at 44.1 kHz 16-bit stereo; each buffer handed over is appended to the file.
class WavSinkDevice final : public SoundOutputDevice {
public:
    explicit WavSinkDevice(WavFileSink& sink)
        : m_sink(sink)
    {
    }
    bool canCloseWhenIdle() override { return false; }
    bool openDevice(uint8_t) override { return true; }
    void closeDevice() override { }
    void getOutputFormat(uint8_t& format, int32_t& bufferCount, int32_t& bufferBytes) override
    {
        format = 0x0F;
        bufferCount = 2;
        bufferBytes = WavFileSink::kBufferFrames * kBytesPerFrame;
    }
    bool isDeviceOpen() const override { return true; }
    void writeBuffer(SoundBufferHeader& header) override
    {
        if (header.data && header.length > 0)
            m_sink.append(header.data, size_t(header.length));
        // append() has written or dropped the bytes by now and keeps no pointer to them, so the
        // buffer is free again at once.
        header.busy = false;
    }

private:
    WavFileSink& m_sink;
};

} // namespace

Result<std::unique_ptr<WavFileSink>> WavFileSink::create(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return Error { "cannot write the sound file " + path + ": " + std::strerror(errno), errno };
    uint8_t header[kHeaderBytes];
    wavHeader(header, 0);
    if (std::fwrite(header, 1, sizeof header, file) != sizeof header) {
        // fclose may change errno, so the code is saved first.
        int code = errno;
        std::fclose(file);
        return Error { "cannot write the sound file " + path + ": " + std::strerror(code), code };
    }
    return std::unique_ptr<WavFileSink>(new WavFileSink(path, file));
}

WavFileSink::WavFileSink(std::string path, std::FILE* file)
    : m_path(std::move(path))
    , m_file(file)
{
}

WavFileSink::~WavFileSink() { (void)finish(); }

std::unique_ptr<SoundOutputDevice> WavFileSink::device(SoundMix&) { return std::make_unique<WavSinkDevice>(*this); }

void WavFileSink::append(const uint8_t* pcm, size_t bytes)
{
    if (!m_file || !m_failure.empty())
        return;
    // A trailing part of a frame is dropped, so that later buffers still start on a left sample:
    // 4,099 bytes become 4,096.
    bytes -= bytes % kBytesPerFrame;
    if (m_frames * kBytesPerFrame + int64_t(bytes) > kMaxDataBytes) {
        m_failure = "the sound file " + m_path + " reached the 4 GB a WAV file can hold";
        return;
    }
    // A short write leaves m_frames as it was: only buffers written whole are counted.
    if (std::fwrite(pcm, 1, bytes, m_file) != bytes) {
        m_failure = "cannot write the sound file " + m_path + ": " + std::strerror(errno);
        return;
    }
    m_frames += int64_t(bytes) / kBytesPerFrame;
}

Status WavFileSink::finish()
{
    // A second call, such as the destructor's after an explicit finish(), touches no file and
    // gives the first call's result again.
    if (!m_file)
        return m_failure.empty() ? Status {} : Status { Error { m_failure } };
    uint8_t header[kHeaderBytes];
    wavHeader(header, uint32_t(m_frames * kBytesPerFrame));
    if (m_failure.empty()
        && (std::fseek(m_file, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, m_file) != sizeof header))
        m_failure = "cannot write the sound file " + m_path + ": " + std::strerror(errno);
    // fclose writes out what stdio still buffers, so a full disk may show only here. It runs after
    // an earlier failure too, whose message is then kept.
    if (std::fclose(m_file) != 0 && m_failure.empty())
        m_failure = "cannot write the sound file " + m_path + ": " + std::strerror(errno);
    m_file = nullptr;
    return m_failure.empty() ? Status {} : Status { Error { m_failure } };
}

} // namespace tapestry
