/*
 * Lays a decoded texture container out as one flat picture by copying each level and face to a
 * fixed place in a PixelStore. The constructor's parse serves both readSize and the drawing of
 * formats 0 and 1, while decode parses again for each column of a block set. drawColumn takes its
 * levels from whatever the shared reader parsed last, so each parse must stay directly ahead of
 * its drawing. Those later parses read the same input bytes, which must therefore outlive the
 * image.
 */
#include "runtime/gpu3d/VtfImage.h"

#include "runtime/render/bitmaps/PixelStore.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

// With a limit of 1000 pixels the texture may take 52 + 4 * 1000 = 4052 bytes, the 52 being the
// header ahead of the pixels. The cap can lower the host's own bound but not raise it.
VtfReaderHost previewHost(VtfReaderHost host, const DecodeLimits& limits)
{
    // The decoded texture never holds more pixels than its bitmap shows.
    if (limits.maxPixels < int64_t { INT32_MAX })
        host.maxUnpackedBytes = std::min<uint64_t>(host.maxUnpackedBytes, 52 + 4 * uint64_t(limits.maxPixels));
    return host;
}

bool isBlockSet(int32_t format) { return format >= 2 && format <= 5; }

} // namespace

VtfImage::VtfImage(
    const uint8_t* data, uint32_t length, PixelStore* bits, const VtfReaderHost& host, const DecodeLimits& limits)
    : m_bits(bits)
    , m_limits(limits)
    , m_reader(previewHost(host, limits), data, length, true, 0)
{
    // parseHeader also unpacks the levels, so a false result covers broken level data as well as a
    // bad header.
    m_valid = m_reader.parseHeader(VtfVariant::DECODE_ANY);
}

VtfImage::~VtfImage() = default;

bool VtfImage::readSize(bool& deferrable)
{
    if (!m_valid)
        return false;
    const int64_t w = int64_t { 1 } << m_reader.log2Width();
    const int64_t h = int64_t { 1 } << m_reader.log2Height();
    m_format = m_reader.formatByte() & 0x0f;
    const bool cube = m_reader.isCubeMap();
    // A 64 x 64 cube in a block set gives 64 * 3 * 4 = 768 wide and 192 + 96 = 288 high; the extra
    // half height holds level 1 and the smaller levels beside it. The reader keeps sides to 4096,
    // so the largest width, 49152, fits the casts below.
    const int64_t width = w * (isBlockSet(m_format) ? 3 : 1) * (cube ? 4 : 1);
    const int64_t height = cube ? 3 * h + 3 * (h / 2) : h + h / 2;
    if (!m_limits.allows(static_cast<int32_t>(width), static_cast<int32_t>(height)))
        return false;
    m_width = static_cast<int32_t>(width);
    m_height = static_cast<int32_t>(height);
    m_transparent = m_format == 1 || m_format == 4 || m_format == 5;
    deferrable = true;
    return true;
}

bool VtfImage::drawColumn(uint8_t* pixels, int32_t rowBytes, int64_t storeBytes, int32_t column)
{
    const int32_t w = 1 << m_reader.log2Width();
    const int32_t h = 1 << m_reader.log2Height();
    const bool cube = m_reader.isCubeMap();
    const int64_t columnX = int64_t { column } * (cube ? 4 * w : w);
    int64_t along = 0;
    for (int32_t level = 0; level < m_reader.levelCount(); ++level) {
        const int32_t levelWidth = std::max(1, w >> level);
        const int32_t levelHeight = std::max(1, h >> level);
        int64_t levelX = 0;
        int64_t levelY = 0;
        if (level > 0) {
            levelX = cube ? 4 * along : along;
            levelY = cube ? 3 * h : h;
            // Advances before the empty test, so an empty level keeps its place and later ones do
            // not shift. With w = 64, level 1 starts at 0, level 2 at 32 and level 3 at 48, times
            // 4 for a cube.
            along += levelWidth;
        }
        if (m_reader.levelEmpty(level))
            continue;
        for (int32_t face = 0; face < m_reader.faceCount(); ++face) {
            // A cube level's faces in a cross of squares of the level's width.
            static constexpr int32_t kCross[6][2] = { { 0, 1 }, { 2, 1 }, { 1, 2 }, { 1, 0 }, { 3, 1 }, { 1, 1 } };
            const int64_t x = columnX + levelX + (cube ? kCross[face][0] * int64_t { levelWidth } : 0);
            const int64_t y = levelY + (cube ? kCross[face][1] * int64_t { levelWidth } : 0);
            const uint8_t* source = m_reader.levelData(level, face);
            const int64_t rowLength = 4 * int64_t { levelWidth };
            // Checks the right edge and the end of the last row before the first row is copied.
            if (!source || x + levelWidth > m_width
                || (y + levelHeight - 1) * rowBytes + 4 * x + rowLength > storeBytes)
                return false;
            for (int32_t row = 0; row < levelHeight; ++row)
                std::memcpy(
                    pixels + (y + row) * rowBytes + 4 * x, source + row * rowLength, static_cast<size_t>(rowLength));
        }
    }
    return true;
}

bool VtfImage::decode()
{
    bool deferrable = false;
    // A zero width means that readSize has not yet succeeded.
    if (!m_bits || (!m_width && !readSize(deferrable)))
        return false;
    if (!m_bits->allocate(5, m_width, m_height, nullptr, false, false))
        return false;
    m_bits->setHasAlpha(m_transparent);
    m_bits->lockBits(1);
    uint8_t* pixels = m_bits->getPixels();
    const int32_t rowBytes = m_bits->rowBytes();
    const int64_t storeBytes = int64_t { rowBytes } * m_height;
    // Failures from here on are carried in drawn instead of returning, so that unlockBits runs on
    // every path.
    bool drawn = pixels != nullptr && rowBytes >= 4 * m_width;
    if (drawn)
        std::memset(pixels, m_transparent ? 0x00 : 0xFF, static_cast<size_t>(storeBytes));
    if (drawn && isBlockSet(m_format)) {
        const VtfVariant columns[3] = { VtfVariant::DECODE_DXT, VtfVariant::DECODE_PVRTC, VtfVariant::DECODE_ETC1 };
        // Each parse replaces the reader's texture, so a column must be drawn before the next
        // variant is parsed.
        for (int32_t column = 0; drawn && column < 3; ++column)
            drawn = m_reader.parseHeader(columns[column]) && drawColumn(pixels, rowBytes, storeBytes, column);
    } else if (drawn && m_format <= 1) {
        drawn = drawColumn(pixels, rowBytes, storeBytes, 0);
    }
    m_bits->unlockBits();
    return drawn;
}

} // namespace tapestry
