/*
 * Decompresses a movie body chunk by chunk into a growing output, from zlib or raw LZMA data. step
 * picks the mode; each mode wraps one library call in a decode function and hands it to runPass,
 * whose loop settles room, growth and stopping for both. The codec state lives on between steps,
 * so chunks must come in order, and for LZMA takeLzmaHeader has to collect its nine bytes before
 * the first step. Once the end is seen, m_done makes later steps succeed without consuming
 * anything.
 */
#include "runtime/movie/MovieDecompressor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <lzma.h>
#include <zlib.h>

namespace tapestry {

namespace {

// The next output size to ask for when the output is full: double, at least 64 KB more.
int64_t nextOutputSize(int64_t current) { return current + std::max<int64_t>(current, 65536); }

} // namespace

MovieDecompressor::MovieDecompressor(Mode mode, int32_t declaredBodyLength)
    : m_mode(mode)
    , m_declaredLength(declaredBodyLength)
{
    // Zlib can start without any data, while LZMA needs its header first and starts in lzmaStep. A
    // failed inflateInit leaves m_zlib null, which makes zlibStep fail.
    if (mode == Mode::Zlib) {
        auto* stream = new z_stream {};
        if (inflateInit(stream) != Z_OK) {
            delete stream;
            return;
        }
        m_zlib = stream;
    }
}

MovieDecompressor::~MovieDecompressor()
{
    if (auto* stream = static_cast<z_stream*>(m_zlib)) {
        inflateEnd(stream);
        delete stream;
    }
    if (auto* stream = static_cast<lzma_stream*>(m_lzma)) {
        lzma_end(stream);
        delete stream;
    }
}

int32_t MovieDecompressor::takeLzmaHeader(const uint8_t* data, int32_t length)
{
    // The header may arrive split over chunks: with 6 bytes held, a chunk of 10 gives up 3, and
    // the returned 3 tells the caller where the compressed data begins.
    int32_t taken = std::min(length, 9 - m_lzmaHeaderCount);
    std::memcpy(m_lzmaHeader + m_lzmaHeaderCount, data, static_cast<size_t>(std::max(taken, 0)));
    m_lzmaHeaderCount += std::max(taken, 0);
    return std::max(taken, 0);
}

bool MovieDecompressor::step(const uint8_t* data, int32_t length, uint8_t*& output, int32_t& produced, int32_t capacity,
    const GrowOutput& grow, int32_t& consumed)
{
    consumed = 0;
    if (m_mode == Mode::Zlib)
        return zlibStep(data, length, output, produced, capacity, grow, consumed);
    return lzmaStep(data, length, output, produced, capacity, grow, consumed);
}

MovieDecompressor::Pass MovieDecompressor::runPass(const DecodeOnce& decode, const size_t& inputLeft, uint8_t*& output,
    int32_t& produced, int32_t capacity, const GrowOutput& grow)
{
    int32_t limit = capacity;
    while (true) {
        size_t written = 0;
        Decoded result = decode(output + produced, static_cast<size_t>(limit - produced), written);
        produced += static_cast<int32_t>(written);
        if (result == Decoded::End) {
            m_done = true;
            return Pass::Done;
        }
        if (result == Decoded::Failed)
            return Pass::Failed;
        // Running out of input is the normal end of a chunk. Testing it before the room keeps an
        // exactly filled output from being grown for nothing.
        if (inputLeft == 0)
            return Pass::Done;
        if (produced < limit) {
            // With both input and room left, a stalled decoder would stall again on the same call,
            // and the loop would never end.
            if (result == Decoded::Stalled)
                return Pass::Failed;
            continue;
        }
        // The output is full with input left: grow it up to the declared length.
        if (limit >= m_declaredLength)
            return Pass::FullAtDeclaredLength;
        // A full output of 10000 bytes asks for 75536 and one of 100000 for 200000, each cut to
        // the declared length.
        int64_t wanted = std::min<int64_t>(nextOutputSize(limit), m_declaredLength);
        uint8_t* grown = grow(wanted);
        if (!grown)
            return Pass::Failed;
        // The storage may have moved; produced is an offset, so writing goes on at the same place
        // in the new block.
        output = grown;
        limit = static_cast<int32_t>(wanted);
    }
}

bool MovieDecompressor::zlibStep(const uint8_t* data, int32_t length, uint8_t*& output, int32_t& produced,
    int32_t capacity, const GrowOutput& grow, int32_t& consumed)
{
    if (m_done)
        return true;
    auto* stream = static_cast<z_stream*>(m_zlib);
    if (!stream || m_inputLeftOver)
        return false;
    stream->next_in = const_cast<uint8_t*>(data);
    stream->avail_in = static_cast<uInt>(length);
    size_t inputLeft = stream->avail_in;
    auto decode = [&](uint8_t* out, size_t available, size_t& written) {
        stream->next_out = out;
        stream->avail_out = static_cast<uInt>(available);
        int result = inflate(stream, Z_NO_FLUSH);
        written = available - stream->avail_out;
        // runPass holds this variable by reference and reads the new value after each call.
        inputLeft = stream->avail_in;
        if (result == Z_STREAM_END)
            return Decoded::End;
        if (result == Z_OK)
            return Decoded::Progress;
        // Z_BUF_ERROR only says that no progress was possible, so runPass decides whether that is
        // a failure.
        return result == Z_BUF_ERROR ? Decoded::Stalled : Decoded::Failed;
    };
    Pass pass = runPass(decode, inputLeft, output, produced, capacity, grow);
    if (pass == Pass::Failed)
        return false;
    // Data beyond the declared length: the length is kept, and a further chunk fails.
    if (pass == Pass::FullAtDeclaredLength)
        m_inputLeftOver = true;
    consumed = length - static_cast<int32_t>(stream->avail_in);
    return true;
}

bool MovieDecompressor::startLzma()
{
    lzma_filter filter { LZMA_FILTER_LZMA1, nullptr };
    if (lzma_properties_decode(&filter, nullptr, m_lzmaHeader + 4, 5) != LZMA_OK)
        return false;
    auto* options = static_cast<lzma_options_lzma*>(filter.options);
    // The dictionary never needs to be larger than the output, and is capped whatever the header
    // claims.
    uint32_t bodyLength = static_cast<uint32_t>(std::max(m_declaredLength - 8, 0));
    // A declared length of 1008 gives a body of 1000 and a cap of 4096, liblzma's minimum, so a
    // header claiming 8 MB still gets a 4096-byte dictionary.
    uint32_t cap = std::max<uint32_t>(bodyLength, LZMA_DICT_SIZE_MIN);
    options->dict_size = std::min({ options->dict_size, cap, kMaxDictionary });
    // The header's own claim can lie below the minimum, so the floor is applied again after the
    // cut.
    options->dict_size = std::max<uint32_t>(options->dict_size, LZMA_DICT_SIZE_MIN);
    // The declared length is only a claim: the data ends with its end mark, wherever that is.
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options->ext_size_low = UINT32_MAX;
    options->ext_size_high = UINT32_MAX;
    lzma_filter filters[] = { { LZMA_FILTER_LZMA1EXT, options }, { LZMA_VLI_UNKNOWN, nullptr } };
    auto* stream = new lzma_stream LZMA_STREAM_INIT;
    lzma_ret result = lzma_raw_decoder(stream, filters);
    // With no allocator given, lzma_properties_decode took the options from malloc; the decoder
    // does not need them once it is set up.
    free(options);
    if (result != LZMA_OK) {
        delete stream;
        return false;
    }
    m_lzma = stream;
    return true;
}

bool MovieDecompressor::lzmaStep(const uint8_t* data, int32_t length, uint8_t*& output, int32_t& produced,
    int32_t capacity, const GrowOutput& grow, int32_t& consumed)
{
    if (m_done)
        return true;
    if (!m_lzma && !startLzma())
        return false;
    // The first four header bytes are the compressed length, low byte first: 10 27 00 00 in hex
    // reads as 10000.
    uint32_t compressedLength = static_cast<uint32_t>(m_lzmaHeader[0]) | static_cast<uint32_t>(m_lzmaHeader[1]) << 8
        | static_cast<uint32_t>(m_lzmaHeader[2]) << 16 | static_cast<uint32_t>(m_lzmaHeader[3]) << 24;
    // Once that many bytes were consumed without an end mark, a further chunk fails.
    if (m_compressedConsumed >= compressedLength)
        return false;
    auto* stream = static_cast<lzma_stream*>(m_lzma);
    stream->next_in = data;
    stream->avail_in = static_cast<size_t>(length);
    size_t inputLeft = stream->avail_in;
    auto decode = [&](uint8_t* out, size_t available, size_t& written) {
        stream->next_out = out;
        stream->avail_out = available;
        lzma_ret result = lzma_code(stream, LZMA_RUN);
        written = available - stream->avail_out;
        inputLeft = stream->avail_in;
        if (result == LZMA_STREAM_END)
            return Decoded::End;
        if (result == LZMA_OK)
            return Decoded::Progress;
        return result == LZMA_BUF_ERROR ? Decoded::Stalled : Decoded::Failed;
    };
    Pass pass = runPass(decode, inputLeft, output, produced, capacity, grow);
    if (pass == Pass::Failed)
        return false;
    if (pass == Pass::FullAtDeclaredLength) {
        // The whole declared length is there: what follows may only be the end mark.
        uint8_t scratch[32];
        size_t written = 0;
        // An end mark writes nothing, so a byte landing in scratch means the data runs past its
        // declared length.
        if (decode(scratch, sizeof scratch, written) != Decoded::End || written != 0)
            return false;
        m_done = true;
    }
    consumed = length - static_cast<int32_t>(stream->avail_in);
    m_compressedConsumed += consumed;
    return true;
}

} // namespace tapestry
