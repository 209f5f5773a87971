#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

class AppendBytesInput;
class MediaMessage;
class NetStreamCore;

// The bytes of appendBytes not yet consumed: a held buffer it owns and the caller's input for the
// duration of one append, with a 64-bit count of all bytes consumed (the byte position of seek
// points).
class AppendByteQueue {
public:
    AppendByteQueue() = default;
    AppendByteQueue(const AppendByteQueue&) = delete;
    AppendByteQueue& operator=(const AppendByteQueue&) = delete;

    void setInput(const uint8_t* bytes, uint32_t length);
    uint64_t available() const;
    // Copy n bytes without consuming; false (nothing copied) when fewer are available.
    bool peek(uint8_t* out, uint32_t n) const;
    // Copy and consume n bytes; false without effect when fewer are available.
    bool read(uint8_t* out, uint32_t n);
    // Consume n bytes; false without effect when fewer are available.
    bool skip(uint32_t n);
    // Consume up to n bytes into out (null: drop them); the count taken.
    uint32_t readSome(uint8_t* out, uint32_t n);
    // At the end of an append: the unconsumed bytes of both segments become the held buffer.
    void keepRemainder();
    uint64_t consumed() const { return m_consumed; }
    void setConsumed(uint64_t count) { m_consumed = count; }
    uint32_t heldLength() const { return uint32_t(m_held.size() - m_heldPos); }

private:
    std::vector<uint8_t> m_held;
    uint32_t m_heldPos = 0;
    const uint8_t* m_input = nullptr;
    uint32_t m_inputLength = 0;
    uint32_t m_inputPos = 0;
    uint64_t m_consumed = 0;
};

// A reader that cuts appended bytes into messages.
class AppendedStreamParser {
public:
    virtual ~AppendedStreamParser() = default;
    virtual void probe(bool* enoughData, bool* recognised) = 0;
    // A finished message (the caller owns it) or null.
    virtual MediaMessage* nextMessage() = 0;
    virtual void reset() = 0;
};

// The FLV reader: the file header, then tags separated by previous-tag-size fields. A tag's payload
// grows as its bytes arrive.
class FlvTagReader final : public AppendedStreamParser {
public:
    FlvTagReader(AppendBytesInput& input, NetStreamCore* stream);
    ~FlvTagReader() override;
    void probe(bool* enoughData, bool* recognised) override;
    MediaMessage* nextMessage() override;
    void reset() override;

private:
    AppendBytesInput& m_input;
    NetStreamCore* m_stream;
    uint64_t m_skipCount = 0;
    bool m_videoSeen = false;
    MediaMessage* m_partial = nullptr;
    uint32_t m_partialSize = 0;
    uint64_t m_tagPosition = 0;
    uint32_t m_bodyRead = 0;
};

// The appendBytes input of a stream: the byte queue, the readers, timestamp rebasing after a reset
// and the end of a sequence. Everything runs on the script thread.
class AppendBytesInput {
public:
    explicit AppendBytesInput(NetStreamCore* stream);
    ~AppendBytesInput();
    AppendBytesInput(const AppendBytesInput&) = delete;
    AppendBytesInput& operator=(const AppendBytesInput&) = delete;

    // The pump of one append: 0, or the invalid or busy flag when the bytes were refused.
    int32_t append(const uint8_t* bytes, uint32_t length);
    // "resetBegin" (begin) or "resetSeek"; steps 1 to 4 alone are the stream's resetAppendParser.
    void reset(bool begin);
    void resetParserState();
    void endSequence();

    AppendByteQueue queue;
    std::vector<std::unique_ptr<AppendedStreamParser>> parsers;
    AppendedStreamParser* current = nullptr;
    bool needsProbe = true;
    int32_t timestampOffset = 0;
    int32_t rebaseBase = 0;
    bool rebasePending = false;
    uint32_t lastOutputTimestamp = 0;
    NetStreamCore* stream;
    bool busy = false;
    bool invalid = false;
    uint8_t lastVideoCodec = 0;
    uint32_t lastVideoStreamId = 0;

private:
    bool readStep();
    void post(MediaMessage* message);
    uint32_t streamIdOfStream() const;
};

} // namespace tapestry
