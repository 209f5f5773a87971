#pragma once

#include "tests/courseplayer/media/SoundTestSupport.h"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

// Transport stream packets built by hand for the HLS reader's tests: the program table and map,
// PES headers with their time stamps, ADTS headers, and 188-byte packets padded with adaptation
// field stuffing so that a payload ends at the packet's end.
namespace tapestry::test::ts {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kMapPid = 0x1000;
constexpr uint16_t kVideoPid = 0x100;
constexpr uint16_t kAudioPid = 0x101;
inline const Bytes kDelimiter = { 0x09, 0xF0 };

inline void append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }
inline Bytes cat(Bytes a, const Bytes& b)
{
    append(a, b);
    return a;
}

// One packet: header, then stuffing in an adaptation field when the payload is short of 184 bytes.
inline Bytes packet(uint16_t pid, bool start, const Bytes& payload)
{
    Bytes out = { 0x47, uint8_t((start ? 0x40 : 0) | ((pid >> 8) & 0x1F)), uint8_t(pid), 0x10 };
    size_t room = 184;
    if (payload.size() < room) {
        out[3] = 0x30;
        size_t stuffing = room - payload.size();
        out.push_back(uint8_t(stuffing - 1));
        if (stuffing > 1) {
            out.push_back(0x00);
            out.insert(out.end(), stuffing - 2, 0xFF);
        }
    }
    out.insert(out.end(), payload.begin(), payload.begin() + std::min(payload.size(), room));
    return out;
}

// Pointer field, table, section length and the section's fixed part; the CRC is not checked.
inline Bytes section(uint8_t table, uint16_t id, const Bytes& body)
{
    uint16_t length = uint16_t(5 + body.size() + 4);
    Bytes out = { 0x00, table, uint8_t(0xB0 | (length >> 8)), uint8_t(length), uint8_t(id >> 8), uint8_t(id), 0xC1,
        0x00, 0x00 };
    append(out, body);
    append(out, Bytes { 0xDE, 0xAD, 0xBE, 0xEF });
    return out;
}

inline Bytes patSection(uint16_t mapPid)
{
    return section(0x00, 1, { 0x00, 0x01, uint8_t(0xE0 | (mapPid >> 8)), uint8_t(mapPid) });
}

inline Bytes pmtSection(std::initializer_list<std::pair<uint8_t, uint16_t>> streams)
{
    Bytes body = { 0xE1, 0x00, 0xF0, 0x00 }; // PCR PID, no program descriptors
    for (auto [type, pid] : streams)
        append(body, Bytes { type, uint8_t(0xE0 | (pid >> 8)), uint8_t(pid), 0xF0, 0x00 });
    return section(0x02, 1, body);
}

inline Bytes programPackets(uint16_t video, uint16_t audio)
{
    return cat(
        packet(0, true, patSection(kMapPid)), packet(kMapPid, true, pmtSection({ { 0x1B, video }, { 0x0F, audio } })));
}

inline Bytes timeStamp(uint8_t prefix, uint64_t value)
{
    return { uint8_t((prefix << 4) | ((value >> 29) & 0x0E) | 1), uint8_t(value >> 22),
        uint8_t(((value >> 14) & 0xFE) | 1), uint8_t(value >> 7), uint8_t(((value << 1) & 0xFE) | 1) };
}

// A PES header with a PTS, and a DTS when one is given.
inline Bytes pesHeader(uint8_t streamId, uint64_t pts, int64_t dts = -1)
{
    bool both = dts >= 0;
    Bytes out = { 0, 0, 1, streamId, 0, 0, 0x80, uint8_t(both ? 0xC0 : 0x80), uint8_t(both ? 10 : 5) };
    append(out, timeStamp(both ? 3 : 2, pts));
    if (both)
        append(out, timeStamp(1, uint64_t(dts)));
    return out;
}

// A 7-byte ADTS header (AAC LC, no CRC, stereo) of this sampling index and frame length.
inline Bytes adtsHeader(uint8_t index, uint32_t frameLength)
{
    return { 0xFF, 0xF1, uint8_t(0x40 | (index << 2)), uint8_t(0x80 | ((frameLength >> 11) & 3)),
        uint8_t(frameLength >> 3), uint8_t(((frameLength & 7) << 5) | 0x1F), 0xFC };
}

} // namespace tapestry::test::ts
