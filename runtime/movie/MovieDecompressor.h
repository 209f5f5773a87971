#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tapestry {

// The decompressor of a compressed movie body: zlib ("CWS") or raw LZMA ("ZWS", after a 9-byte
// header of compressed length and properties), fed chunk by chunk and writing into the movie copy.
// The declared length is a claim: output is asked for through a callback that grows the copy only as
// far as the decompressed bytes actually reach, and the LZMA dictionary is capped, so a small file
// that claims a large size cannot make the player reserve that size.
class MovieDecompressor {
public:
    enum class Mode { Zlib, Lzma };
    // The LZMA dictionary never exceeds this, whatever the properties ask for.
    static constexpr uint32_t kMaxDictionary = 64u << 20;

    // Grows the output to at least the given size (capped by the declared length); returns the
    // output start (which may have moved) or null when it cannot grow.
    using GrowOutput = std::function<uint8_t*(int64_t needed)>;

    // declaredLength is the file's declared length; outputs count from the file's start.
    MovieDecompressor(Mode mode, int32_t declaredLength);
    ~MovieDecompressor();
    MovieDecompressor(const MovieDecompressor&) = delete;
    MovieDecompressor& operator=(const MovieDecompressor&) = delete;

    Mode mode() const { return m_mode; }
    bool isDone() const { return m_done; }
    // LZMA: collects the 9 header bytes; returns how many of the chunk it took. True once complete.
    int32_t takeLzmaHeader(const uint8_t* data, int32_t length);
    bool hasLzmaHeader() const { return m_lzmaHeaderCount == 9; }

    // Decompresses the chunk into output[produced...) up to capacity bytes (at most the declared
    // length), growing through grow;
    // produced is updated, consumed is what the chunk gave. False on a failure.
    bool step(const uint8_t* data, int32_t length, uint8_t*& output, int32_t& produced, int32_t capacity,
        const GrowOutput& grow, int32_t& consumed);

private:
    enum class Decoded { Progress, End, Stalled, Failed };
    enum class Pass { Done, FullAtDeclaredLength, Failed };
    // Decodes into (out, available): written bytes out, the library's status in.
    using DecodeOnce = std::function<Decoded(uint8_t* out, size_t available, size_t& written)>;

    // Runs the decoder over the chunk into the output, growing it as far as the declared length;
    // inputLeft is what the decoder left of the chunk after each call.
    Pass runPass(const DecodeOnce& decode, const size_t& inputLeft, uint8_t*& output, int32_t& produced,
        int32_t capacity, const GrowOutput& grow);
    bool zlibStep(const uint8_t* data, int32_t length, uint8_t*& output, int32_t& produced, int32_t capacity,
        const GrowOutput& grow, int32_t& consumed);
    bool lzmaStep(const uint8_t* data, int32_t length, uint8_t*& output, int32_t& produced, int32_t capacity,
        const GrowOutput& grow, int32_t& consumed);
    bool startLzma();

    Mode m_mode;
    int32_t m_declaredLength;
    void* m_zlib = nullptr;
    void* m_lzma = nullptr;
    uint8_t m_lzmaHeader[9] = {};
    int32_t m_lzmaHeaderCount = 0;
    int64_t m_compressedConsumed = 0;
    bool m_inputLeftOver = false;
    bool m_done = false;
};

} // namespace tapestry
