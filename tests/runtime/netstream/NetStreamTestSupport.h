#pragma once

// Doubles for what the stream engine asks of its player, its media source, the system player view
// and its video output, a status recorder, and FLV files made with ffmpeg at test time.

#include "runtime/foundation/platform/PlatformCriticalSection.h"
#include "runtime/netstream/NetStreamCore.h"
#include "runtime/netstream/StreamPlayer.h"
#include "runtime/rtmp/MediaMessage.h"
#include "runtime/rtmp/StreamConnection.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace tapestry::nstest {

// A surface that stands for a picture: no pixels, and releasing it frees nothing.
struct MarkerSurface final : VideoSurface {
    int32_t width() const override { return 0; }
    int32_t height() const override { return 0; }
    uint8_t* lockPixels(int32_t* rowBytes) override
    {
        if (rowBytes)
            *rowBytes = 0;
        return nullptr;
    }
    void unlockPixels() override { }
    void release() override { }
};

struct RecordingMediaSource final : StreamMediaSource {
    SecurityContext* securityContext() override { return context; }
    SecurityContext* context = nullptr;
    void addRef() override { ++refs; }
    void release() override
    {
        if (--refs == 0)
            released = true;
    }
    PlatformCriticalSection& sourceLock() override { return lock; }
    void play(const std::string& url) override { played.push_back(url); }
    void clearRing() override { ++ringClears; }
    void setSeekTarget(uint32_t ms) override { seekTargets.push_back(ms); }
    void addRequestFlags(uint32_t flags) override { requestFlags |= flags; }
    void setLocalSandboxVerdict(int32_t verdict) override { sandboxVerdicts.push_back(verdict); }
    uint64_t bytesLoaded() override { return loaded; }
    uint64_t bytesTotal() override { return total; }

    TMutex lock;
    int32_t refs = 1;
    bool released = false;
    std::vector<std::string> played;
    int32_t ringClears = 0;
    std::vector<uint32_t> seekTargets;
    uint32_t requestFlags = 0;
    std::vector<int32_t> sandboxVerdicts;
    uint64_t loaded = 0;
    uint64_t total = 0;
};

struct RecordingSystemView final : SystemPlayerView {
    explicit RecordingSystemView(std::vector<std::string>* log)
        : log(log)
    {
    }
    void playUrl(const std::string& url) override { log->push_back("play " + url); }
    void stop() override { log->push_back("stop"); }
    void seek(uint32_t ms) override { log->push_back("seek " + std::to_string(ms)); }
    void pause(bool paused) override { log->push_back(paused ? "pause" : "unpause"); }
    void resume() override { log->push_back("resume"); }
    void invalidateView() override { log->push_back("invalidate view"); }
    double currentTime() override { return 1.5; }
    double duration() override { return 10; }
    int32_t frameWidth() override { return 320; }
    int32_t frameHeight() override { return 240; }
    std::vector<std::string>* log;
};

struct TestVideoOutput final : StreamVideoOutput {
    bool hasStageVideo() override { return stageVideo; }
    bool hasVideoTexture() override { return texture; }
    bool isVideoObject() override { return videoObject; }
    int32_t definitionFlags() override { return StreamVideoOutput::definitionFlags() | deblocking; }
    void invalidate() override { ++invalidations; }
    bool hasPictureHolder() override { return holder; }
    void dispatchRenderState(const char* status, const char*) override { renderStates.push_back(status); }
    bool holder = false;
    std::vector<std::string> renderStates;
    int32_t deblocking = 0;
    int32_t invalidations = 0;
    bool stageVideo = false;
    bool texture = false;
    bool videoObject = false;
};

class TestStreamPlayer final : public StreamPlayer {
public:
    uint32_t timerMillis() override { return now.load(); }
    int32_t contentVersion() override { return version; }
    PlatformCriticalSection* mediaLock() override { return &media; }
    bool mayLoadUrl(const UrlResolution&) override { return allowLoads; }
    void queueUrlRequest(const std::string& url, uint32_t flags, void*, NetStreamCore&) override
    {
        requests.push_back({ url, flags });
    }
    StreamMediaSource* createMediaSource(NetStreamCore&) override
    {
        sources.push_back(std::make_unique<RecordingMediaSource>());
        sources.back()->refs = 1;
        return sources.back().get();
    }
    SystemPlayerView* createSystemPlayerView(NetStreamCore&) override { return new RecordingSystemView(&viewLog); }
    // Policy-file checks wait until the test finishes them.
    void checkPolicyFile(const std::string& url, NetStreamCore&, std::function<void()> done) override
    {
        policyChecks.push_back({ url, std::move(done) });
    }
    SecurityContext* contextForUrl(const std::string& url) override
    {
        contextUrls.push_back(url);
        return urlContext;
    }
    void setSampleAccessMode(SecurityContext* context, int32_t mode) override
    {
        sampleAccessModes.push_back({ context, mode });
    }
    void startSoundOutput() override { ++soundStarts; }
    void setSoundOutputNewerModel() override { ++newerModelMarks; }
    void requestDisplayUpdate() override { ++displayUpdates; }
    DecodePlatform* decodePlatform() override { return platform; }
    SoundMix* soundMix() override { return mix; }
    SpeakerManager* speakerManager() override { return speakers; }
    StreamSoundHost* streamSoundHost() override { return soundHost; }
    bool diagnosticsLogging() override { return diagnostics; }
    int32_t globalVolumePercent() override { return globalVolume; }
    TelemetrySink* telemetry() override { return telemetrySink; }
    bool connectionStatus(NetStreamCore&, ScriptObject* info, bool) override
    {
        connectionInfos.push_back(info);
        return connectionAnswer;
    }

    // Moved by the test thread, read by the decode threads too.
    std::atomic<uint32_t> now { 1000 };
    // The info objects the connection's status delivery was handed, and its answer.
    std::vector<ScriptObject*> connectionInfos;
    bool connectionAnswer = false;
    bool diagnostics = false;
    int32_t globalVolume = 100;
    SoundMix* mix = nullptr;
    SpeakerManager* speakers = nullptr;
    StreamSoundHost* soundHost = nullptr;
    TelemetrySink* telemetrySink = nullptr;
    DecodePlatform* platform = nullptr;
    int32_t version = 10;
    bool allowLoads = true;
    TMutex media;
    std::vector<std::pair<std::string, uint32_t>> requests;
    std::vector<std::pair<std::string, std::function<void()>>> policyChecks;
    std::vector<std::unique_ptr<RecordingMediaSource>> sources;
    std::vector<std::string> viewLog;
    int32_t soundStarts = 0;
    int32_t newerModelMarks = 0;
    int32_t displayUpdates = 0;
    // The context the player answers for every URL (a token, never read), the URLs asked for and
    // the sample access modes set.
    SecurityContext* urlContext = nullptr;
    std::vector<std::string> contextUrls;
    std::vector<std::pair<SecurityContext*, int32_t>> sampleAccessModes;
};

// What an API stream's script object hears: status codes (with description and extras) and seek
// points.
struct RecordingPeer final : NetStreamApiPeer {
    void deliverStatus(
        const char* code, const char* level, const char* description, const std::vector<StatusExtra>& extras) override
    {
        std::string line = code;
        if (description)
            line += std::string(" [") + description + "]";
        for (const StatusExtra& extra : extras)
            line += " " + extra.name + "=" + std::to_string(extra.value);
        statuses.push_back(line);
        levels.push_back(level);
    }
    void onSeekPoint(double seconds, double position) override { seekPoints.push_back({ seconds, position }); }
    void onRender() override { ++renders; }
    int32_t renders = 0;
    void onMetaData(double duration, int32_t width, int32_t height) override
    {
        metaData.push_back({ duration, double(width), double(height) });
    }
    std::vector<std::string> statuses;
    std::vector<std::string> levels;
    std::vector<std::pair<double, double>> seekPoints;
    std::vector<std::vector<double>> metaData;
};

// An API stream on a connection, with its player and its recorder.
struct StreamFixture {
    explicit StreamFixture(bool local = true)
        : connection(local, local ? "null" : "rtmp://example.test/app")
        , stream(&player, nullptr, &connection, nullptr)
    {
        stream.setPeer(&peer);
    }
    TestStreamPlayer player;
    StreamConnection connection;
    NetStreamApiCore stream;
    RecordingPeer peer;
};

// A message of the type with the timestamp and payload.
inline MediaMessage* makeMessage(uint8_t type, uint32_t timestamp, std::vector<uint8_t> payload, uint32_t streamId = 1)
{
    MediaMessage* message = MediaMessage::create(uint32_t(payload.size()));
    message->setType(type);
    message->setTimestamp(timestamp);
    message->setStreamId(streamId);
    if (!payload.empty())
        std::copy(payload.begin(), payload.end(), message->data());
    return message;
}

inline std::string fixtureDirectory()
{
    // Never destroyed: the exit handler that removes the folder runs after the statics' destructors.
    static const std::string* dir = new std::string([] {
        char pattern[] = "/tmp/tapestry-flv-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made)
            std::atexit([] { std::filesystem::remove_all(fixtureDirectory()); });
        return std::string(made ? made : "/tmp");
    }());
    return *dir;
}

inline std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// An FLV file made by ffmpeg (empty when ffmpeg is missing or fails): kind "h263" (Sorenson H.263
// with MP3 audio), "avc" (H.264 with AAC), "flashsv" and "flashsv2" (Screen Video of either version,
// no audio), "audio" (MP3 only).
inline std::vector<uint8_t> makeFlv(const std::string& kind, double seconds = 2.0)
{
    const std::string name = fixtureDirectory() + "/" + kind + "-" + std::to_string(int(seconds * 1000)) + ".flv";
    std::vector<uint8_t> bytes = readFile(name);
    if (!bytes.empty())
        return bytes;
    const std::string length = std::to_string(seconds);
    std::string video = "-f lavfi -i testsrc=size=64x48:rate=10 ";
    std::string audio = "-f lavfi -i sine=frequency=440:sample_rate=22050 ";
    std::string codecs;
    if (kind == "h263")
        codecs = video + audio + "-t " + length + " -c:v flv -g 5 -c:a libmp3lame -ar 22050 -b:a 32k";
    else if (kind == "flashsv" || kind == "flashsv2")
        codecs = video + "-t " + length + " -an -c:v " + kind + " -g 5";
    else if (kind == "avc")
        codecs = video + audio + "-t " + length + " -c:v libx264 -preset ultrafast -g 5 -bf 0 -c:a aac -ar 22050";
    else
        codecs = audio + "-t " + length + " -c:a libmp3lame -ar 22050 -b:a 32k";
    const std::string command = "ffmpeg -nostdin -loglevel error -y " + codecs + " " + name + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return {};
    return readFile(name);
}

// The picture ffmpeg itself decodes as frame n of the file, its chroma at half size as a stream
// keeps it, as 8-bit red, green, blue (empty when ffmpeg cannot).
inline std::vector<uint8_t> ffmpegDecodedFrame(const std::string& path, int32_t n)
{
    const std::string out = fixtureDirectory() + "/frame-" + std::to_string(n) + ".rgb";
    const std::string command = "ffmpeg -nostdin -loglevel error -y -i " + path + " -vf 'select=eq(n\\,"
        + std::to_string(n) + "),format=yuv420p' -frames:v 1 -f rawvideo -pix_fmt rgb24 " + out + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return {};
    return readFile(out);
}

// How far a 32-bit picture (one 0xAARRGGBB word a pixel) is from an rgb24 picture of its size: the
// mean difference of the channels of 8 x 8 blocks (filtering in the reference's chroma upsampling
// moves single pixels at colour edges, not the blocks' averages), the worst block counted.
inline int32_t worstBlockDifference(
    const uint8_t* pixels, int32_t rowBytes, int32_t w, int32_t h, const std::vector<uint8_t>& rgb)
{
    if (!pixels || rgb.size() != size_t(w) * size_t(h) * 3)
        return 1000;
    int32_t worst = 0;
    for (int32_t by = 0; by + 8 <= h; by += 8) {
        for (int32_t bx = 0; bx + 8 <= w; bx += 8) {
            int32_t sums[2][3] = {};
            for (int32_t y = by; y < by + 8; ++y) {
                const uint32_t* row = reinterpret_cast<const uint32_t*>(pixels + size_t(y) * size_t(rowBytes));
                for (int32_t x = bx; x < bx + 8; ++x) {
                    const uint32_t word = row[x];
                    const uint8_t* ref = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
                    const int32_t ours[3]
                        = { int32_t(word >> 16 & 0xFF), int32_t(word >> 8 & 0xFF), int32_t(word & 0xFF) };
                    for (int c = 0; c < 3; ++c) {
                        sums[0][c] += ours[c];
                        sums[1][c] += ref[c];
                    }
                }
            }
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(sums[0][c] - sums[1][c]) / 64);
        }
    }
    return worst;
}

// The FLV tags of a file: (type, timestamp, payload).
struct FlvTag {
    uint8_t type;
    uint32_t time;
    std::vector<uint8_t> payload;
};

inline std::vector<FlvTag> readFlvTags(const std::vector<uint8_t>& file)
{
    std::vector<FlvTag> tags;
    size_t p = 13;
    while (p + 11 <= file.size()) {
        const uint32_t size = (uint32_t(file[p + 1]) << 16) | (uint32_t(file[p + 2]) << 8) | file[p + 3];
        const uint32_t time = (uint32_t(file[p + 7]) << 24) | (uint32_t(file[p + 4]) << 16)
            | (uint32_t(file[p + 5]) << 8) | file[p + 6];
        if (p + 11 + size > file.size())
            break;
        tags.push_back(
            { file[p], time, std::vector<uint8_t>(file.begin() + long(p + 11), file.begin() + long(p + 11 + size)) });
        p += 11 + size + 4;
    }
    return tags;
}

// The number of audio and video packets ffprobe counts in a file.
inline int32_t probePacketCount(const std::string& path)
{
    const std::string command = "ffprobe -v error -show_entries packet=stream_index -of csv=p=0 " + path + " | wc -l";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    int32_t count = -1;
    if (std::fscanf(pipe, "%d", &count) != 1)
        count = -1;
    ::pclose(pipe);
    return count;
}

} // namespace tapestry::nstest
