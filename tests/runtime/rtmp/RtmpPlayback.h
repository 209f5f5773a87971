#pragma once

// What the RTMP tests and benchmarks play and compare: clips made with ffmpeg, the tags of an FLV
// file, what a session received for a stream, and ffmpeg's own RTMP client reading the same stream,
// each packet reduced to its size and MD5 (AVC and AAC payloads without their FLV headers, the way
// ffmpeg hands them on).

#include "runtime/rtmp/CommandValues.h"
#include "runtime/rtmp/MediaMessage.h"
#include "tests/runtime/rtmp/RtmpSession.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mvmplus::test {

inline bool ffmpegSpeaksRtmp()
{
    if (::access("/usr/bin/ffmpeg", X_OK) != 0)
        return false;
    FILE* listing = ::popen("/usr/bin/ffmpeg -hide_banner -protocols 2>/dev/null", "r");
    if (!listing)
        return false;
    bool found = false;
    char line[256];
    while (std::fgets(line, sizeof(line), listing)) {
        if (std::string(line) == "  rtmp\n")
            found = true;
    }
    ::pclose(listing);
    return found;
}

// A clip of the seconds: 64 by 48 H.264 at ten pictures a second (a key frame each second) and a
// 44.1 kHz AAC sine tone, in the container the file name's extension names.
inline bool makeClip(const std::filesystem::path& path, int seconds)
{
    const std::string command = "/usr/bin/ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                "testsrc=size=64x48:rate=10 -f lavfi -i sine=frequency=440:sample_rate=44100 -t "
        + std::to_string(seconds) + " -c:v libx264 -preset ultrafast -g 10 -pix_fmt yuv420p -c:a aac -shortest '"
        + path.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(path);
}

struct FlvTag {
    uint8_t type;
    uint32_t timestamp;
    std::vector<uint8_t> body;
};

inline std::vector<FlvTag> readFlvTags(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    std::vector<FlvTag> tags;
    if (bytes.size() < 13)
        return tags;
    size_t at = (size_t(bytes[5]) << 24 | size_t(bytes[6]) << 16 | size_t(bytes[7]) << 8 | bytes[8]) + 4;
    while (at + 11 <= bytes.size()) {
        const size_t size = size_t(bytes[at + 1]) << 16 | size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        const uint32_t time = uint32_t(bytes[at + 7]) << 24 | uint32_t(bytes[at + 4]) << 16
            | uint32_t(bytes[at + 5]) << 8 | bytes[at + 6];
        if (at + 11 + size > bytes.size())
            break;
        tags.push_back({ bytes[at], time,
            std::vector<uint8_t>(bytes.begin() + ptrdiff_t(at + 11), bytes.begin() + ptrdiff_t(at + 11 + size)) });
        at += 11 + size + 4;
    }
    return tags;
}

// "size:md5" of each packet, in order.
using PacketHashes = std::vector<std::string>;

inline std::string packetHash(const uint8_t* bytes, size_t length)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_Digest(bytes, length, digest, &digestLength, EVP_md5(), nullptr);
    std::string text = std::to_string(length) + ":";
    static const char kHex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < digestLength; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

// The payload of an AVC picture (type 9) or an AAC frame (type 8), or null for a sequence header,
// an end of sequence or anything else.
inline bool mediaPayload(uint8_t type, const uint8_t* body, size_t length, const uint8_t*& payload, size_t& size)
{
    if (type == 9 && length > 5 && (body[0] & 15) == 7 && body[1] == 1) {
        payload = body + 5;
        size = length - 5;
        return true;
    }
    if (type == 8 && length > 2 && body[0] >> 4 == 10 && body[1] == 1) {
        payload = body + 2;
        size = length - 2;
        return true;
    }
    return false;
}

inline PacketHashes tagHashes(const std::vector<FlvTag>& tags, uint8_t type)
{
    PacketHashes hashes;
    for (const FlvTag& tag : tags) {
        const uint8_t* payload = nullptr;
        size_t size = 0;
        if (tag.type == type && mediaPayload(tag.type, tag.body.data(), tag.body.size(), payload, size))
            hashes.push_back(packetHash(payload, size));
    }
    return hashes;
}

// The "size:md5" lines of an ffmpeg framemd5 listing.
inline PacketHashes parseFrameMd5(const std::string& listing)
{
    PacketHashes hashes;
    size_t at = 0;
    while (at < listing.size()) {
        size_t end = listing.find('\n', at);
        if (end == std::string::npos)
            end = listing.size();
        const std::string line = listing.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
            fields.push_back(line.substr(from, comma - from));
        fields.push_back(line.substr(from));
        if (fields.size() != 6)
            continue;
        auto trim = [](std::string text) {
            text.erase(0, text.find_first_not_of(' '));
            return text;
        };
        hashes.push_back(std::to_string(std::atol(trim(fields[4]).c_str())) + ":" + trim(fields[5]));
    }
    return hashes;
}

inline std::string runForOutput(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

// ffmpeg's RTMP client reading the URL's video ("v") or audio ("a") packets.
// (With its messages, the listing keeps ffmpeg's errors; they never read as packets.)
inline std::string ffmpegHashCommand(
    const std::string& url, const char* kind, const std::string& options = {}, bool withMessages = false)
{
    return "/usr/bin/ffmpeg -nostdin -hide_banner -loglevel error " + options + " -i '" + url + "' -map 0:" + kind
        + ":0 -c copy -f framemd5 - " + (withMessages ? "2>&1" : "2>/dev/null");
}
inline PacketHashes ffmpegPacketHashes(const std::string& url, const char* kind)
{
    return parseFrameMd5(runForOutput("timeout 30 " + ffmpegHashCommand(url, kind)));
}

// ffmpeg's client reading a live stream's video for the seconds, in the background (a short probe,
// as the stream may end before the default one would).
class FfmpegReader {
public:
    FfmpegReader(const std::string& url, double seconds)
        : m_thread([this,
                       command = "timeout 30 "
                           + ffmpegHashCommand(url, "v", "-analyzeduration 500000 -t " + std::to_string(seconds),
                               true)] { m_listing = runForOutput(command); })
    {
    }
    ~FfmpegReader()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool started() const { return m_thread.joinable(); }
    // Waits for ffmpeg to end.
    PacketHashes videoHashes()
    {
        if (m_thread.joinable())
            m_thread.join();
        return parseFrameMd5(m_listing);
    }
    // What ffmpeg wrote, once it ended.
    const std::string& listing() const { return m_listing; }

private:
    std::string m_listing;
    std::thread m_thread;
};

// What a session received for a stream.
struct PlayedStream {
    bool ended = false;
    std::vector<std::string> statuses;
    std::vector<std::string> dataNames;
    PacketHashes videoHashes;
    PacketHashes audioHashes;
    uint64_t mediaBytes = 0;
    uint32_t mediaMessages = 0;
};

inline void takeReceived(RtmpSession& session, PlayedStream& played, bool hash = true)
{
    while (tapestry::MediaMessage* message = session.take()) {
        const uint8_t type = message->type();
        if (type == 8 || type == 9) {
            played.mediaBytes += message->length();
            ++played.mediaMessages;
            const uint8_t* payload = nullptr;
            size_t size = 0;
            if (hash && mediaPayload(type, message->data(), message->length(), payload, size))
                (type == 9 ? played.videoHashes : played.audioHashes).push_back(packetHash(payload, size));
        } else if (std::optional<std::string> code = onStatusCode(*message)) {
            played.statuses.push_back(*code);
        } else if (type == 18) {
            std::vector<EncodedValue> values;
            splitAmf0Values(message->data(), message->length(), values, 2);
            if (!values.empty())
                played.dataNames.push_back(amf0String(values[0]).value_or(""));
        }
        message->release();
    }
}

// Takes what arrives for the stream until its end-of-stream event and the "onPlayStatus" message a
// recorded stream ends with (the event comes on the control path and may overtake the messages; after
// it, at most two more seconds for them).
inline PlayedStream receiveUntilEnd(RtmpSession& session, uint32_t streamId,
    std::chrono::milliseconds limit = std::chrono::seconds(20), bool hash = true)
{
    PlayedStream played;
    std::optional<std::chrono::steady_clock::time_point> endSeen;
    session.serviceUntil(
        [&] {
            takeReceived(session, played, hash);
            if (!endSeen) {
                for (const auto& control : session.controls()) {
                    if (control.streamId == streamId && control.event == 1)
                        endSeen = std::chrono::steady_clock::now();
                }
            }
            if (!endSeen)
                return false;
            const bool statusIn
                = std::find(played.dataNames.begin(), played.dataNames.end(), "onPlayStatus") != played.dataNames.end();
            return statusIn || std::chrono::steady_clock::now() - *endSeen > std::chrono::seconds(2);
        },
        limit);
    played.ended = endSeen.has_value();
    takeReceived(session, played, hash);
    return played;
}

inline PlayedStream receiveFor(RtmpSession& session, uint32_t, std::chrono::milliseconds span)
{
    PlayedStream played;
    session.serviceUntil(
        [&] {
            takeReceived(session, played);
            return false;
        },
        span);
    takeReceived(session, played);
    return played;
}

} // namespace mvmplus::test
