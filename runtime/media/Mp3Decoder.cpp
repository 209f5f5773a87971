#include "runtime/media/Mp3Decoder.h"

#include "runtime/media/Mp3FrameHeader.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace tapestry {

namespace {

// Bytes that must follow every examined position: the next frame's header and the start of its
// side information, which the library peeks at.
constexpr int32_t kLookAhead = 8;
// The most a layer decoder reads beyond the end of a frame when the frame's own counts are
// corrupt (Layer II's largest sample area is under 4.7 KB).
constexpr int32_t kOverread = 8192;
// A free-format frame is never longer than this; the rate estimate looks no further.
constexpr int32_t kFreeFormatSearch = 65536;

constexpr unsigned long kMadBitRates[5][15] = {
    { 0, 32000, 64000, 96000, 128000, 160000, 192000, 224000, 256000, 288000, 320000, 352000, 384000, 416000, 448000 },
    { 0, 32000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000, 384000 },
    { 0, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000 },
    { 0, 32000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000, 160000, 176000, 192000, 224000, 256000 },
    { 0, 8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000, 160000 },
};

constexpr unsigned int kMadSampleRates[3] = { 44100, 48000, 32000 };

bool isSyncAt(const uint8_t* p) { return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0; }

int32_t frameLength(const mad_header& header)
{
    const unsigned long pad = (header.flags & MAD_FLAG_PADDING) ? 1 : 0;
    if (header.layer == MAD_LAYER_I)
        return int32_t((12 * header.bitrate / header.samplerate + pad) * 4);
    const unsigned long slots = (header.layer == MAD_LAYER_III && (header.flags & MAD_FLAG_LSF_EXT)) ? 72 : 144;
    return int32_t(slots * header.bitrate / header.samplerate + pad);
}

} // namespace

Mp3Decoder::Mp3Decoder()
{
    m_initialised = false;
    reset();
}

Mp3Decoder::~Mp3Decoder()
{
    if (m_initialised)
        release();
}

void Mp3Decoder::reset()
{
    if (m_initialised)
        release();
    mad_stream_init(&m_stream);
    mad_frame_init(&m_frame);
    mad_synth_init(&m_synth);
    m_inputState = 0;
    m_delivered = 0;
    m_available = 0;
    m_tailLength = 0;
    m_channels = 0;
    m_holdBuffer = nullptr;
    m_holdCapacity = 0;
    m_holdLength = 0;
    m_initialised = true;
}

void Mp3Decoder::release()
{
    if (!m_initialised)
        return;
    mad_frame_finish(&m_frame);
    mad_stream_finish(&m_stream);
    std::free(m_holdBuffer);
    m_holdBuffer = nullptr;
    m_holdCapacity = 0;
    m_holdLength = 0;
    std::free(m_scratch);
    m_scratch = nullptr;
    m_scratchCapacity = 0;
    m_initialised = false;
}

int16_t Mp3Decoder::toPcm16(mad_fixed_t sample)
{
    const int64_t t = int64_t(sample) + 4096;
    if (t >= (int64_t(1) << 28))
        return 32767;
    if (t <= -(int64_t(1) << 28))
        return -32768;
    return int16_t(t >> 13);
}

void Mp3Decoder::attach(const uint8_t* start, int32_t length)
{
    m_stream.buffer = start;
    m_stream.bufend = start + length;
    m_stream.this_frame = start;
    m_stream.next_frame = start;
    mad_bit_init(&m_stream.ptr, start);
    m_stream.sync = 0;
}

int32_t Mp3Decoder::feed(int32_t length, const uint8_t* data)
{
    if (!m_initialised)
        return 0;
    if (length <= 0 || !data) {
        m_tailLength = 0;
        return 0;
    }
    if (m_tailLength == 0) {
        m_holdLength = 0;
        attach(data, length);
    } else {
        const int64_t need = int64_t(m_tailLength) + length;
        if (need > INT32_MAX)
            return 0;
        if (m_holdCapacity < need && !ensureHold(int32_t(need), true))
            return 0;
        std::memcpy(m_holdBuffer + m_holdLength, data, size_t(length));
        m_holdLength += length;
        attach(m_holdBuffer, m_holdLength);
    }
    m_inputState = 1;
    m_tailLength = 0;
    return length;
}

bool Mp3Decoder::ensureHold(int32_t bytes, bool keepContents)
{
    if (m_holdCapacity >= bytes)
        return true;
    auto* grown = static_cast<uint8_t*>(std::malloc(size_t(bytes)));
    if (!grown)
        return false;
    if (keepContents && m_holdLength > 0)
        std::memcpy(grown, m_holdBuffer, size_t(m_holdLength));
    std::free(m_holdBuffer);
    m_holdBuffer = grown;
    m_holdCapacity = bytes;
    return true;
}

bool Mp3Decoder::readHeaderFields(const uint8_t* p, mad_header& header)
{
    header = mad_header {};
    mad_bitptr bits;
    mad_bit_init(&bits, p);
    mad_bit_skip(&bits, 11);
    if (mad_bit_read(&bits, 1) == 0)
        header.flags |= MAD_FLAG_MPEG_2_5_EXT;
    if (mad_bit_read(&bits, 1) == 0) {
        header.flags |= MAD_FLAG_LSF_EXT;
    } else if (header.flags & MAD_FLAG_MPEG_2_5_EXT) {
        m_stream.error = MAD_ERROR_LOSTSYNC;
        return false;
    }
    const unsigned long layerBits = mad_bit_read(&bits, 2);
    if (layerBits == 0) {
        m_stream.error = MAD_ERROR_BADLAYER;
        return false;
    }
    header.layer = mad_layer(4 - layerBits);
    if (mad_bit_read(&bits, 1) == 0) {
        header.flags |= MAD_FLAG_PROTECTION;
        header.crc_check = mad_bit_crc(bits, 16, 0xffff);
    }
    const unsigned long rateIndex = mad_bit_read(&bits, 4);
    if (rateIndex == 15) {
        m_stream.error = MAD_ERROR_BADBITRATE;
        return false;
    }
    header.bitrate = (header.flags & MAD_FLAG_LSF_EXT) ? kMadBitRates[3 + (header.layer >> 1)][rateIndex]
                                                       : kMadBitRates[header.layer - 1][rateIndex];
    const unsigned long sampleIndex = mad_bit_read(&bits, 2);
    if (sampleIndex == 3) {
        m_stream.error = MAD_ERROR_BADSAMPLERATE;
        return false;
    }
    header.samplerate = kMadSampleRates[sampleIndex];
    if (header.flags & MAD_FLAG_LSF_EXT) {
        header.samplerate /= 2;
        if (header.flags & MAD_FLAG_MPEG_2_5_EXT)
            header.samplerate /= 2;
    }
    if (mad_bit_read(&bits, 1))
        header.flags |= MAD_FLAG_PADDING;
    if (mad_bit_read(&bits, 1))
        header.private_bits |= MAD_PRIVATE_HEADER;
    header.mode = mad_mode(3 - mad_bit_read(&bits, 2));
    header.mode_extension = int(mad_bit_read(&bits, 2));
    if (mad_bit_read(&bits, 1))
        header.flags |= MAD_FLAG_COPYRIGHT;
    if (mad_bit_read(&bits, 1))
        header.flags |= MAD_FLAG_ORIGINAL;
    header.emphasis = mad_emphasis(mad_bit_read(&bits, 2));
    if (header.emphasis == MAD_EMPHASIS_RESERVED) {
        m_stream.error = MAD_ERROR_BADEMPHASIS;
        return false;
    }
    if (header.flags & MAD_FLAG_PROTECTION)
        header.crc_target = static_cast<unsigned short>(mad_bit_read(&bits, 16));
    return true;
}

bool Mp3Decoder::estimateFreeRate(const mad_header& header)
{
    const unsigned long pad = (header.flags & MAD_FLAG_PADDING) ? 1 : 0;
    const unsigned long slots = (header.layer == MAD_LAYER_III && (header.flags & MAD_FLAG_LSF_EXT)) ? 72 : 144;
    const uint8_t* start = m_stream.this_frame;
    const uint8_t* end = m_stream.bufend;
    const uint8_t* last = end - std::min<std::ptrdiff_t>(end - start, kLookAhead);
    last = std::min(last, start + kFreeFormatSearch);
    const int savedError = m_stream.error;
    unsigned long rate = 0;
    for (const uint8_t* p = start + 4; p <= last && end - p >= kLookAhead; ++p) {
        if (!isSyncAt(p))
            continue;
        mad_header peek;
        if (!readHeaderFields(p, peek) || peek.layer != header.layer || peek.samplerate != header.samplerate)
            continue;
        const unsigned long n = static_cast<unsigned long>(p - start);
        if (header.layer == MAD_LAYER_I)
            rate = header.samplerate * (n - 4 * pad + 4) / 48 / 1000;
        else
            rate = header.samplerate * (n - pad + 1) / slots / 1000;
        if (rate >= 8)
            break;
    }
    m_stream.error = mad_error(savedError);
    if (rate < 8 || (header.layer == MAD_LAYER_III && rate > 640)) {
        m_stream.error = MAD_ERROR_LOSTSYNC;
        return false;
    }
    m_stream.freerate = rate * 1000;
    return true;
}

Mp3Decoder::HeaderResult Mp3Decoder::headerStage()
{
    mad_stream& s = m_stream;
    if (!s.buffer) {
        s.error = MAD_ERROR_BUFPTR;
        return kHeaderNoBuffer;
    }
    const uint8_t* end = s.bufend;
    const uint8_t* ptr = s.next_frame;
    for (;;) {
        if (s.sync) {
            if (end - ptr < kLookAhead) {
                s.next_frame = ptr;
                s.this_frame = ptr;
                s.error = MAD_ERROR_BUFLEN;
                return kHeaderShort;
            }
            if (!isSyncAt(ptr)) {
                s.this_frame = ptr;
                s.next_frame = ptr + 1;
                s.sync = 0;
                s.error = MAD_ERROR_LOSTSYNC;
                return kHeaderLostSync;
            }
        } else {
            while (end - ptr >= kLookAhead && !isSyncAt(ptr))
                ++ptr;
            if (end - ptr < kLookAhead) {
                if (end - s.next_frame >= kLookAhead)
                    s.next_frame = end - kLookAhead;
                s.this_frame = s.next_frame;
                s.error = MAD_ERROR_BUFLEN;
                return kHeaderShort;
            }
        }
        s.this_frame = ptr;
        s.next_frame = ptr + 1;

        // An invalid field makes the header be read again one byte further on (its sync bits
        // unchecked), as far as a whole header with its CRC word lies in the buffer.
        mad_header header;
        const uint8_t* reading = ptr;
        while (!readHeaderFields(reading, header)) {
            if (s.error == MAD_ERROR_LOSTSYNC || end - (reading + 1) < 6) {
                s.sync = 0;
                return s.error == MAD_ERROR_LOSTSYNC ? kHeaderLostSync : kHeaderBad;
            }
            ++reading;
        }
        m_dataOffset = int32_t(reading - ptr) + 4 + ((header.flags & MAD_FLAG_PROTECTION) ? 2 : 0);
        mad_timer_set(&header.duration, 0, 32 * MAD_NSBSAMPLES(&header), header.samplerate);

        if (header.bitrate == 0) {
            if ((s.freerate == 0 || !s.sync) && !estimateFreeRate(header)) {
                s.sync = 0;
                return kHeaderLostSync;
            }
            header.bitrate = s.freerate;
            header.flags |= MAD_FLAG_FREEFORMAT;
        }

        const int32_t n = frameLength(header);
        if (int64_t(n) + kLookAhead > end - s.this_frame) {
            s.next_frame = s.this_frame;
            s.error = MAD_ERROR_BUFLEN;
            return kHeaderShort;
        }
        if (n > 0 && isSyncAt(s.this_frame + n)) {
            s.next_frame = s.this_frame + n;
            s.sync = 1;
            m_header = header;
            return kHeaderOk;
        }
        ptr = s.this_frame + 1;
        s.next_frame = ptr;
    }
}

bool Mp3Decoder::decodeFrame()
{
    mad_stream& s = m_stream;
    const uint8_t* frameStart = s.this_frame;
    const int32_t frameBytes = int32_t(s.next_frame - frameStart);
    const int32_t held = int32_t(s.bufend - frameStart);
    const uint8_t* savedBuffer = s.buffer;
    const uint8_t* savedEnd = s.bufend;
    bool copied = false;
    if (held < frameBytes + kLookAhead + kOverread) {
        const int32_t need = held + kOverread;
        if (m_scratchCapacity < need) {
            auto* grown = static_cast<uint8_t*>(std::malloc(size_t(need)));
            if (!grown)
                return false;
            std::free(m_scratch);
            m_scratch = grown;
            m_scratchCapacity = need;
        }
        std::memcpy(m_scratch, frameStart, size_t(held));
        std::memset(m_scratch + held, 0, size_t(m_scratchCapacity - held));
        s.buffer = m_scratch;
        s.bufend = m_scratch + held;
        s.this_frame = m_scratch;
        s.next_frame = m_scratch + frameBytes;
        copied = true;
    }
    mad_bit_init(&s.ptr, s.this_frame + m_dataOffset);
    m_frame.header = m_header;
    m_frame.header.flags |= MAD_FLAG_INCOMPLETE;
    const int result = mad_frame_decode(&m_frame, &s);
    if (copied) {
        const std::ptrdiff_t next = s.next_frame - s.this_frame;
        s.buffer = savedBuffer;
        s.bufend = savedEnd;
        s.this_frame = frameStart;
        s.next_frame = frameStart + next;
        mad_bit_init(&s.ptr, s.next_frame);
        s.anc_bitlen = 0;
    }
    return result == 0 || MAD_RECOVERABLE(s.error);
}

void Mp3Decoder::convert(int16_t* out, int32_t first, int32_t count) const
{
    const mad_fixed_t* left = m_synth.pcm.samples[0] + first;
    if (m_channels == 2) {
        const mad_fixed_t* right = m_synth.pcm.samples[1] + first;
        for (int32_t i = 0; i < count; ++i) {
            out[2 * i] = toPcm16(left[i]);
            out[2 * i + 1] = toPcm16(right[i]);
        }
    } else {
        for (int32_t i = 0; i < count; ++i)
            out[i] = toPcm16(left[i]);
    }
}

int32_t Mp3Decoder::decode(
    int16_t* out, int32_t capacity, int32_t& bytesWritten, int32_t& sampleRate, int32_t& channels)
{
    bytesWritten = 0;
    if (!m_initialised || m_inputState == 0)
        return kNeedMoreData;
    if (m_inputState != 1)
        return kHeaderError;
    capacity = std::max(capacity, 0);
    if (!out)
        capacity = 0;

    if (m_delivered < m_available) {
        const int32_t n = std::min(m_available - m_delivered, capacity / (2 * m_channels));
        convert(out, m_delivered, n);
        m_delivered += n;
        bytesWritten = n * 2 * m_channels;
    } else {
        switch (headerStage()) {
        case kHeaderOk:
            break;
        case kHeaderLostSync:
            return kLostSync;
        case kHeaderNoBuffer:
            m_inputState = 0;
            return kNeedMoreData;
        case kHeaderShort: {
            const int32_t tail = int32_t(std::max<std::ptrdiff_t>(0, m_stream.bufend - m_stream.this_frame));
            m_tailLength = tail;
            if (tail > 0) {
                if (m_holdCapacity < tail) {
                    auto* grown = static_cast<uint8_t*>(std::malloc(size_t(tail)));
                    if (!grown) {
                        m_tailLength = 0;
                        return kFatal;
                    }
                    std::memcpy(grown, m_stream.this_frame, size_t(tail));
                    std::free(m_holdBuffer);
                    m_holdBuffer = grown;
                    m_holdCapacity = tail;
                } else {
                    std::memmove(m_holdBuffer, m_stream.this_frame, size_t(tail));
                }
                m_holdLength = tail;
            }
            m_stream.buffer = nullptr;
            m_stream.bufend = nullptr;
            m_stream.this_frame = nullptr;
            m_stream.next_frame = nullptr;
            m_inputState = 0;
            return kNeedMoreData;
        }
        case kHeaderBad:
            return kHeaderError;
        }

        sampleRate = int32_t(m_header.samplerate);
        channels = m_header.mode == MAD_MODE_SINGLE_CHANNEL ? 1 : 2;
        if (!decodeFrame()) {
            if (out && capacity > 0)
                std::memset(out, 0, size_t(capacity));
            bytesWritten = 0;
        } else {
            mad_synth_frame(&m_synth, &m_frame);
            m_available = int32_t(m_synth.pcm.length);
            m_delivered = 0;
            if (m_available == 0)
                return kFatal;
            m_channels = m_synth.pcm.channels;
            const int32_t n = std::min(m_available, capacity / (2 * m_channels));
            convert(out, 0, n);
            m_delivered = n;
            bytesWritten = n * 2 * m_channels;
        }
    }
    if (m_delivered >= m_available) {
        m_delivered = 0;
        m_available = 0;
    }
    return kSamples;
}

void Mp3Decoder::rebaseInput(const uint8_t* oldData, int32_t oldLength, const uint8_t* newData)
{
    mad_stream& s = m_stream;
    if (!s.buffer || oldLength < 0)
        return;
    const auto from = reinterpret_cast<uintptr_t>(oldData);
    const auto start = reinterpret_cast<uintptr_t>(s.buffer);
    const auto end = reinterpret_cast<uintptr_t>(s.bufend);
    if (start < from || end > from + uintptr_t(oldLength))
        return;
    auto move = [&](const unsigned char* p) { return newData + (p - oldData); };
    s.buffer = move(s.buffer);
    s.bufend = move(s.bufend);
    s.this_frame = move(s.this_frame);
    s.next_frame = move(s.next_frame);
    s.ptr.byte = move(s.ptr.byte);
}

bool Mp3Decoder::holdUnreadInput()
{
    mad_stream& s = m_stream;
    if (!m_initialised || !s.buffer)
        return true;
    const uint8_t* from = s.next_frame ? s.next_frame : s.buffer;
    const int32_t tail = int32_t(std::max<std::ptrdiff_t>(0, s.bufend - from));
    bool kept = true;
    if (tail > 0 && s.buffer == m_holdBuffer) {
        std::memmove(m_holdBuffer, from, size_t(tail));
    } else if (tail > 0) {
        if (m_holdCapacity < tail) {
            auto* grown = static_cast<uint8_t*>(std::malloc(size_t(tail)));
            if (grown) {
                std::free(m_holdBuffer);
                m_holdBuffer = grown;
                m_holdCapacity = tail;
            }
        }
        kept = m_holdCapacity >= tail;
        if (kept)
            std::memcpy(m_holdBuffer, from, size_t(tail));
    }
    m_holdLength = m_tailLength = kept ? tail : 0;
    s.buffer = nullptr;
    s.bufend = nullptr;
    s.this_frame = nullptr;
    s.next_frame = nullptr;
    m_inputState = 0;
    return kept;
}

int32_t Mp3Decoder::usesInput(const uint8_t* data, int32_t length) const
{
    if (!m_stream.buffer)
        return 0;
    const auto from = reinterpret_cast<uintptr_t>(data);
    return reinterpret_cast<uintptr_t>(m_stream.buffer) >= from
            && reinterpret_cast<uintptr_t>(m_stream.bufend) <= from + uintptr_t(std::max(length, 0))
        ? 1
        : 0;
}

int32_t parseMp3FrameHeader(const uint8_t* bytes, Mp3FrameInfo& info)
{
    info = Mp3FrameInfo {};
    Mp3FrameHeader header;
    if (!header.parse(bytes))
        return 0;
    info.frameBits = header.frameSizeBits;
    info.samplesPerFrame = header.samplesPerFrame;
    info.version = header.version == 3 ? 0 : header.version == 2 ? 1 : 2;
    info.sampleRateIndex = (bytes[2] >> 2) & 3;
    info.sampleRate = header.sampleRate;
    info.channels = header.channels;
    info.frameDurationMs = float(header.samplesPerFrame * 1000.0 / header.sampleRate);
    return 1;
}

} // namespace tapestry
