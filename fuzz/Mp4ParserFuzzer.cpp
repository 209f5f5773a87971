// libFuzzer target: the MP4 parser and the script-data builders over a file. The input is the file.
// It is parsed three ways: with its size known, with the size unknown, and as a download that has
// brought only the first half and then all of it (the same parser, so that a retry after a failed
// parse starts again cleanly); after each successful parse every descriptor is taken (at most as many
// as the parser announced) and onMetaData is built in both encodings, with the input's second half
// as a timed-text and an image sample of the first track; the XMP scanner walks the file. Nothing
// may crash, read outside the input or hang.
#include "runtime/media/Mp4Parser.h"
#include "runtime/media/Mp4ScriptData.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using namespace tapestry;

class InputSource final : public Mp4ByteSource {
public:
    InputSource(const uint8_t* data, int64_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool seek(int64_t offset, int32_t origin) override
    {
        int64_t target = origin == 0 ? m_position + offset : offset;
        if (target < 0)
            return false;
        m_position = std::min(target, m_size);
        return true;
    }
    bool read(void* destination, int64_t length, int64_t* count) override
    {
        *count = std::max<int64_t>(0, std::min(length, m_size - m_position));
        if (*count)
            std::memcpy(destination, m_data + m_position, size_t(*count));
        m_position += *count;
        return true;
    }
    bool tell(int64_t* position) override
    {
        *position = m_position;
        return true;
    }
    bool available(int64_t* size) override
    {
        *size = m_size;
        return true;
    }

private:
    const uint8_t* m_data;
    int64_t m_size;
    int64_t m_position = 0;
};

void drain(Mp4Parser& parser)
{
    Mp4SampleInfo info;
    for (uint64_t n = 0; n < parser.totalMessages && parser.nextSample(info); ++n) {
        if (info.size > 16777216 && parser.fileSize < (int64_t(1) << 32))
            __builtin_trap(); // a reported size past its limit
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int64_t length = int64_t(size);
    for (int64_t fileSize : { length, int64_t(-1) }) {
        InputSource source(data, length);
        Mp4Parser parser;
        if (!parser.parse(source, nullptr, fileSize))
            continue;
        drain(parser);
        for (bool amf3 : { false, true }) {
            buildOnMetaData(parser, amf3);
            buildOnTextData(parser, amf3, 0, data + size / 2, uint32_t(size - size / 2));
            buildOnImageData(parser, amf3, 0, data + size / 2, uint32_t(size - size / 2));
        }
    }
    InputSource scanned(data, length);
    XmpScanner scanner;
    if (scanner.scan(scanned, nullptr, length))
        buildOnXmpData(scanner, true);
    Mp4Parser progressive;
    InputSource half(data, length / 2);
    bool stop = false;
    if (progressive.parse(half, &stop, length))
        drain(progressive);
    InputSource whole(data, length);
    if (progressive.parse(whole, &stop, length))
        drain(progressive);
    return 0;
}
