/*
 * Unpacks one variant of a texture container into a single allocation: a header, then for each
 * face its levels from largest to smallest. parseHeader drives everything: it resets the state of
 * the last parse, validates the fields, sizes and allocates the texture, writes its header and
 * then reads the levels in input order. The level readers share one cursor, so whatever is skipped
 * must still be stepped over for the next level to be found. levelData and levelSize answer for
 * the latest parse, and the pointers handed out last until the next one.
 */
#include "runtime/gpu3d/VtfReader.h"

#include "runtime/gpu3d/TextureBlockDecoders.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace tapestry {

namespace {

// Starting value of the four channel masks in the texture header; block variants keep it, except
// that the fourth mask becomes 0 without alpha.
constexpr uint32_t kAllBits = 0xffffffffu;

bool isBlockFormat(VtfFormat format)
{
    switch (format) {
    case VtfFormat::CODED_BLOCKS:
    case VtfFormat::RAW_BLOCKS:
    case VtfFormat::CODED_BLOCKS_ALPHA:
    case VtfFormat::RAW_BLOCKS_ALPHA:
    case VtfFormat::CODED_BLOCKS_YCOCG:
    case VtfFormat::RAW_BLOCKS_YCOCG:
    case VtfFormat::CODED_BLOCKS_MODES:
    case VtfFormat::CODED_BLOCKS_ALPHA_MODES:
        return true;
    default:
        return false;
    }
}

bool isRawBlockFormat(VtfFormat format)
{
    return format == VtfFormat::RAW_BLOCKS || format == VtfFormat::RAW_BLOCKS_ALPHA
        || format == VtfFormat::RAW_BLOCKS_YCOCG;
}

// Variants from 4 on yield 32-bit pixels for block formats. Below 4 the variant's number doubles
// as the number of the group whose blocks are kept.
bool isDecodeVariant(VtfVariant variant) { return static_cast<int32_t>(variant) >= 4; }

} // namespace

// The memory is zeroed, which is what an empty level is left holding. The size is set only on
// success, so a failed call leaves an empty texture.
bool UnpackedTexture::allocate(size_t size)
{
    release();
    m_data.reset(static_cast<uint8_t*>(std::calloc(size, 1)));
    if (!m_data)
        return false;
    m_size = size;
    return true;
}

void UnpackedTexture::release()
{
    m_data.reset();
    m_size = 0;
}

// Header fields are little-endian whatever the host's byte order: the bytes 34 00 00 00 in hex
// read as 52.
uint32_t UnpackedTexture::field(uint32_t offset) const
{
    if (!m_data || offset + 4 > m_size)
        return 0;
    const uint8_t* at = m_data.get() + offset;
    return uint32_t { at[0] } | uint32_t { at[1] } << 8 | uint32_t { at[2] } << 16 | uint32_t { at[3] } << 24;
}

// Makes no bounds check of its own; parseHeader allocates room for the whole header before
// writeHeader calls this.
void UnpackedTexture::setField(uint32_t offset, uint32_t value)
{
    uint8_t* at = m_data.get() + offset;
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Null data counts as length 0, so parseHeader's first length test refuses it before a byte is
// touched.
VtfReader::VtfReader(
    const VtfReaderHost& host, const uint8_t* data, size_t length, bool allowAlphaBlockSets, uint8_t versionHint)
    : m_host(host)
    , m_data(data)
    , m_length(data ? length : 0)
    , m_allowAlphaBlockSets(allowAlphaBlockSets)
    , m_versionHint(versionHint)
{
}

VtfReader::~VtfReader() = default;

// Blocks cover 4 pixels a side. PVRTC needs at least 2 blocks each way, so a level 4 wide has 2
// columns there and 1 in the other groups.
uint32_t VtfReader::gridWidth(VtfGroup group, uint32_t w)
{
    if (group == VtfGroup::Pvrtc)
        return w < 8 ? 2 : w / 4;
    return std::max<uint32_t>(1, w / 4);
}

// ETC1 blocks hold no alpha, so it travels as a second set of blocks after the colour: a level 16
// high has 4 rows, or 8 with alpha.
uint32_t VtfReader::gridHeight(VtfGroup group, uint32_t h, bool alpha)
{
    if (group == VtfGroup::Pvrtc)
        return h < 8 ? 2 : h / 4;
    const uint32_t rows = std::max<uint32_t>(1, h / 4);
    return group == VtfGroup::Etc1 && alpha ? 2 * rows : rows;
}

// ETC1 stays at 8 bytes with alpha because gridHeight already doubles its rows.
uint32_t VtfReader::blockBytes(VtfGroup group, bool alpha)
{
    return alpha && (group == VtfGroup::Dxt || group == VtfGroup::Etc2) ? 16 : 8;
}

// Past the end this gives 0 but still moves the cursor, which lets parseHeader read several bytes
// and test for overrun once afterwards.
uint8_t VtfReader::readByte()
{
    uint8_t value = m_cursor < m_length ? m_data[m_cursor] : 0;
    ++m_cursor;
    return value;
}

// Container fields are big-endian, unlike those of the texture header: the bytes 00 01 02 read as
// 258.
uint32_t VtfReader::readField(int32_t bytes)
{
    // A field is read only when input follows it; else it reads as 0 and the cursor stays.
    if (m_cursor >= m_length || m_length - m_cursor <= uint64_t(bytes))
        return 0;
    uint32_t value = 0;
    for (int32_t i = 0; i < bytes; ++i)
        value = value << 8 | m_data[m_cursor + i];
    m_cursor += bytes;
    return value;
}

// Size of a level in the unpacked texture, not in the input. A 64 x 64 level takes 16384 bytes as
// 32-bit pixels, but 16 * 16 * 8 = 2048 as DXT blocks without alpha. It depends on m_variant and
// m_alpha, so both must be set first.
uint64_t VtfReader::levelPayloadSize(uint32_t w, uint32_t h) const
{
    const uint64_t pixels = uint64_t { w } * h;
    switch (format()) {
    case VtfFormat::RGB888:
    case VtfFormat::RGBA8888:
        return 4 * pixels;
    case VtfFormat::CODED_4444:
    case VtfFormat::RAW_4444:
    case VtfFormat::CODED_565:
    case VtfFormat::RAW_565:
        return 2 * pixels;
    default:
        break;
    }
    if (isDecodeVariant(m_variant))
        return 4 * pixels;
    const auto group = static_cast<VtfGroup>(m_variant);
    return uint64_t { gridWidth(group, w) } * gridHeight(group, h, m_alpha) * blockBytes(group, m_alpha);
}

// Needs the texture allocated and the level count, sides and alpha flag already set. Block formats
// under a decode variant share the RGB888 layout, since their levels end up as 32-bit pixels.
bool VtfReader::writeHeader(VtfVariant variant)
{
    const VtfFormat code = format();
    uint32_t pixelType = 0;
    uint32_t flags = 0;
    uint32_t bits = 0;
    uint32_t masks[4] = { kAllBits, kAllBits, kAllBits, kAllBits };
    if (code == VtfFormat::RGB888 || (isBlockFormat(code) && isDecodeVariant(variant))) {
        pixelType = 0x15;
        bits = 32;
        masks[0] = masks[1] = masks[2] = 255;
        masks[3] = 0;
    } else if (code == VtfFormat::RGBA8888) {
        pixelType = 0x12;
        bits = 32;
        masks[0] = masks[1] = masks[2] = masks[3] = 255;
    } else if (code == VtfFormat::CODED_4444 || code == VtfFormat::RAW_4444) {
        pixelType = 0x10;
        flags = UnpackedTexture::kFlagVerticalFlip;
        bits = 16;
        masks[0] = masks[1] = masks[2] = masks[3] = 15;
    } else if (code == VtfFormat::CODED_565 || code == VtfFormat::RAW_565) {
        pixelType = 0x13;
        flags = UnpackedTexture::kFlagVerticalFlip;
        bits = 16;
        masks[0] = 31;
        masks[1] = 63;
        masks[2] = 31;
        masks[3] = 0;
    } else {
        switch (variant) {
        case VtfVariant::DXT:
            pixelType = m_alpha ? 0x24 : 0x20;
            // Bits per pixel: a block of 16 pixels takes 16 bytes with alpha and 8 without, hence
            // 8 or 4.
            bits = m_alpha ? 8 : 4;
            break;
        case VtfVariant::PVRTC:
            pixelType = 0x19;
            flags = UnpackedTexture::kFlagTwiddled | UnpackedTexture::kFlagVerticalFlip;
            bits = 4;
            break;
        case VtfVariant::ETC1:
            pixelType = 0x36;
            flags = UnpackedTexture::kFlagVerticalFlip;
            bits = m_alpha ? 8 : 4;
            break;
        default:
            pixelType = m_alpha ? 0x38 : 0x37;
            flags = UnpackedTexture::kFlagVerticalFlip;
            bits = m_alpha ? 8 : 4;
            break;
        }
        if (!m_alpha)
            masks[3] = 0;
    }
    if (m_levelCount > 1)
        flags |= UnpackedTexture::kFlagMipmaps;
    if (isCubeMap())
        flags |= UnpackedTexture::kFlagCubeMap;
    if (code == VtfFormat::CODED_BLOCKS_YCOCG || code == VtfFormat::RAW_BLOCKS_YCOCG)
        flags |= UnpackedTexture::kFlagYCoCg;
    m_texture.setField(0, UnpackedTexture::kHeaderSize);
    m_texture.setField(4, 1u << m_log2Height);
    m_texture.setField(8, 1u << m_log2Width);
    // Counts the levels beyond the first, so a texture with one level stores 0.
    m_texture.setField(12, static_cast<uint32_t>(m_levelCount - 1));
    m_texture.setField(16, pixelType | flags);
    m_texture.setField(20, static_cast<uint32_t>(m_texture.size() - UnpackedTexture::kHeaderSize));
    m_texture.setField(24, bits);
    for (int i = 0; i < 4; ++i)
        m_texture.setField(28 + 4 * i, masks[i]);
    std::memcpy(m_texture.data() + 44, "PVR!", 4);
    m_texture.setField(48, 1);
    return true;
}

bool VtfReader::parseHeader(VtfVariant variant)
{
    // Everything a former parse left is cleared before the first return, so a refused parse does
    // not show the levels of the one before. The same reader can thus be parsed again for another
    // variant.
    m_variant = variant;
    std::fill(std::begin(m_levelEmpty), std::end(m_levelEmpty), false);
    std::fill(std::begin(m_levelSizes), std::end(m_levelSizes), size_t { 0 });
    m_faceSize = 0;
    m_texture.release();
    m_cursor = 0;
    m_parallelImages = 0;
    m_refusedForBounds = false;
    m_version = 0;
    m_levelCount = 0;

    if (m_length < 7 || std::memcmp(m_data, "VTF", 3) != 0)
        return false;
    m_cursor = 3;
    const uint32_t word = readField(4);
    // The fourth byte after the tag is the format byte when the length takes 3 bytes, and 0xff
    // there marks a container that states its version. Otherwise the cursor goes back so the same
    // bytes are read again as length and format.
    if ((word & 0xff) == 0xff) {
        if (m_host.versionLevel < 30)
            return false;
        m_version = readByte();
        if (m_version >= 3 && m_host.versionLevel < 46)
            return false;
    } else {
        m_cursor = 3;
        m_version = m_versionHint;
    }
    // The ETC2 group is present only from version 3 on, as readBlockLevel's group count shows.
    if (variant == VtfVariant::ETC2 && m_version < 3)
        return false;
    // The unsigned comparison refuses negative values too.
    if (static_cast<uint32_t>(variant) > static_cast<uint32_t>(VtfVariant::DECODE_ETC1))
        return false;
    m_declaredLength = readField(m_version == 0 ? 3 : 4);
    m_formatByte = readByte();
    m_log2Width = readByte();
    m_log2Height = readByte();
    // Catches an overrun in the three byte reads above, which do not fail by themselves.
    if (m_cursor >= m_length)
        return false;
    m_levelCount = readByte();

    // The top bit is not part of the format code. The tests below keep sides to 4096 and levels to
    // 13, and allow as many levels as the longer side can be halved: 256 x 64 may have 9, since 8
    // does not exceed its larger log2.
    const auto code = static_cast<uint32_t>(m_formatByte & 0x7f);
    if (code > (m_version < 3 ? 11u : 13u) || m_log2Width > 12 || m_log2Height > 12 || m_levelCount == 0
        || m_levelCount > 13 || (m_levelCount - 1 > m_log2Width && m_levelCount - 1 > m_log2Height))
        return false;
    const VtfFormat kind = format();
    if (isBlockFormat(kind) && m_log2Width == 11 && m_levelCount == 1)
        return false;
    if ((kind == VtfFormat::CODED_BLOCKS_ALPHA || kind == VtfFormat::RAW_BLOCKS_ALPHA) && !m_allowAlphaBlockSets)
        return false;
    // YCoCg formats count as alpha here because they use the same larger block layout, though the
    // alpha permission tested above does not apply to them.
    m_alpha = kind == VtfFormat::CODED_BLOCKS_ALPHA || kind == VtfFormat::RAW_BLOCKS_ALPHA
        || kind == VtfFormat::CODED_BLOCKS_YCOCG || kind == VtfFormat::RAW_BLOCKS_YCOCG
        || kind == VtfFormat::CODED_BLOCKS_ALPHA_MODES;
    m_modePlane = kind == VtfFormat::CODED_BLOCKS_MODES || kind == VtfFormat::CODED_BLOCKS_ALPHA_MODES;

    // The caller's bounds, before anything is allocated.
    if ((1u << m_log2Width) > m_host.maxSide || (1u << m_log2Height) > m_host.maxSide) {
        // Tells a container refused for its size from one that is malformed or could not be
        // allocated.
        m_refusedForBounds = true;
        return false;
    }
    uint64_t faceSize = 0;
    for (int32_t level = 0; level < m_levelCount; ++level) {
        const uint64_t size
            = levelPayloadSize(std::max(1u, (1u << m_log2Width) >> level), std::max(1u, (1u << m_log2Height) >> level));
        m_levelSizes[level] = static_cast<size_t>(size);
        faceSize += size;
    }
    // A 64 x 64 RGBA8888 cube with 3 levels needs 16384 + 4096 + 1024 = 21504 bytes a face, so
    // 129024 and the header. The sum is kept in 64 bits so that the test against SIZE_MAX comes
    // before any narrowing to size_t.
    const uint64_t total = UnpackedTexture::kHeaderSize + faceSize * faceCount();
    if (total > m_host.maxUnpackedBytes || total > SIZE_MAX / 2) {
        m_refusedForBounds = true;
        return false;
    }
    if (!m_texture.allocate(static_cast<size_t>(total)))
        return false;
    m_faceSize = static_cast<size_t>(faceSize);
    writeHeader(variant);

    uint8_t* out = m_texture.data() + UnpackedTexture::kHeaderSize;
    // The input is ordered face by face, and the output follows it, which is the layout levelData
    // computes. A failing level leaves the texture allocated and partly filled, so callers must go
    // by the result.
    for (int32_t face = 0; face < faceCount(); ++face) {
        uint32_t w = 1u << m_log2Width;
        uint32_t h = 1u << m_log2Height;
        for (int32_t level = 0; level < m_levelCount; ++level) {
            if (!readLevel(w, h, level, out))
                return false;
            out += m_levelSizes[level];
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
    }
    return true;
}

// In the 64 x 64 cube with 21504 bytes a face, level 2 of face 1 lies 21504 + 16384 + 4096 = 41984
// bytes after the header. Null comes back when nothing is unpacked or an index is out of range.
const uint8_t* VtfReader::levelData(int32_t level, int32_t face) const
{
    if (m_texture.empty() || level < 0 || level >= m_levelCount || face < 0 || face >= faceCount())
        return nullptr;
    size_t offset = UnpackedTexture::kHeaderSize + size_t(face) * m_faceSize;
    for (int32_t before = 0; before < level; ++before)
        offset += m_levelSizes[before];
    return m_texture.data() + offset;
}

size_t VtfReader::levelSize(int32_t level) const
{
    return level >= 0 && level < m_levelCount ? m_levelSizes[level] : 0;
}

bool VtfReader::readLevel(uint32_t w, uint32_t h, int32_t level, uint8_t* out)
{
    m_levelEmpty[level] = false;
    if (isBlockFormat(format()))
        return readBlockLevel(w, h, level, out);
    return readPixelLevel(w, h, level, out);
}

bool VtfReader::readPixelLevel(uint32_t w, uint32_t h, int32_t level, uint8_t* out)
{
    const uint32_t length = readChunkLength();
    if (length > inputLeft())
        return false;
    // An empty level is valid: its pixels stay zero and the flag lets callers pass over it.
    if (length == 0) {
        m_levelEmpty[level] = true;
        return true;
    }
    const VtfFormat code = format();
    if (code == VtfFormat::RAW_4444 || code == VtfFormat::RAW_565) {
        // Raw pixels must fill the level exactly, 2048 bytes for 32 x 32, which also keeps the
        // copy inside the level's share of the texture.
        if (uint64_t { length } != 2 * uint64_t { w } * h)
            return false;
        std::memcpy(out, m_data + m_cursor, length);
        m_cursor += length;
        return true;
    }
    uint32_t pixelFormat = 0x0F;
    if (code == VtfFormat::RGB888)
        pixelFormat = 0x0C;
    else if (code == VtfFormat::CODED_565)
        pixelFormat = 0x0A;
    // decodeImageChunk is not passed the target or the grid, so these members must be set before
    // each call.
    m_blocks = out;
    m_selector = PlaneSelector::Pixels;
    m_gridWidth = w;
    m_gridHeight = h;
    m_twiddled = false;
    return decodeImageChunk(length, pixelFormat, w, h);
}

// Steps over chunks by their lengths without decoding them. The cursor may pass the end of the
// input, where readByte and readField give 0.
bool VtfReader::skipChunks(int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        m_cursor += readChunkLength();
    return true;
}

// A raw group is one length and its bytes. A kept group must be either empty or exactly the
// expected size, since target has room for no more than its grid; a skipped group is not measured
// against it.
bool VtfReader::readRawGroup(bool skip, uint64_t bytes, uint8_t* target, bool& empty)
{
    const uint32_t length = readChunkLength();
    if (skip) {
        m_cursor += length;
        return true;
    }
    if (length > inputLeft())
        return false;
    empty = length == 0;
    if (empty)
        return true;
    if (length != bytes)
        return false;
    std::memcpy(target, m_data + m_cursor, length);
    m_cursor += length;
    return true;
}

// Takes one group off the input whether or not it is wanted, so the cursor ends at the next group.
// A skipped group reports empty. Raw groups hold one chunk, while the number in a coded group
// depends on alpha and the mode plane.
bool VtfReader::readGroup(VtfGroup group, bool skip, uint32_t w, uint32_t h, uint8_t* target, bool& empty)
{
    const uint32_t nx = gridWidth(group, w);
    const uint32_t ny = gridHeight(group, h, m_alpha);
    empty = true;
    if (isRawBlockFormat(format()))
        return readRawGroup(skip, uint64_t { nx } * ny * blockBytes(group, m_alpha), target, empty);
    if (skip)
        return skipChunks(codedChunkCount(group, m_alpha, m_modePlane));
    return readCodedGroup(group, nx, ny, target, empty);
}

bool VtfReader::readBlockLevel(uint32_t w, uint32_t h, int32_t level, uint8_t* out)
{
    const int32_t groups = m_version >= 3 ? 4 : 3;
    // Block variants write the kept group straight to the texture, where levelPayloadSize reserved
    // exactly that group's grid.
    if (!isDecodeVariant(m_variant)) {
        for (int32_t index = 0; index < groups; ++index) {
            const auto group = static_cast<VtfGroup>(index);
            const bool kept = index == static_cast<int32_t>(m_variant);
            bool empty = true;
            if (!readGroup(group, !kept, w, h, out, empty))
                return false;
            if (kept)
                m_levelEmpty[level] = empty;
        }
        return true;
    }
    // A decode variant: the blocks of the first group with data (DECODE_ANY) or of the named group go
    // into a zero-filled buffer large enough for any group of the level, then to 32-bit pixels.
    const bool ycocg = format() == VtfFormat::CODED_BLOCKS_YCOCG || format() == VtfFormat::RAW_BLOCKS_YCOCG;
    const uint64_t dxtBlocks = uint64_t { gridWidth(VtfGroup::Dxt, w) } * gridHeight(VtfGroup::Dxt, h, false);
    const uint64_t pvrtcBytes = uint64_t { gridWidth(VtfGroup::Pvrtc, w) } * gridHeight(VtfGroup::Pvrtc, h, false) * 8;
    // Sixteen bytes a block covers DXT and ETC2 with alpha as well as ETC1's two sets of 8. Small
    // levels need the PVRTC term: at 4 x 4 its 2 x 2 grid takes 32 bytes against 16.
    const uint64_t bufferBytes = std::max(dxtBlocks * 16, pvrtcBytes) * (ycocg ? 2 : 1);
    std::vector<uint8_t> blocks;
    try {
        blocks.assign(static_cast<size_t>(bufferBytes), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    int32_t chosen = -1;
    // Named decode variants follow the group order from 5 on, so subtracting 5 gives the group's
    // index; -1 means any group will do.
    const int32_t named = m_variant == VtfVariant::DECODE_ANY ? -1 : static_cast<int32_t>(m_variant) - 5;
    for (int32_t index = 0; index < groups; ++index) {
        const auto group = static_cast<VtfGroup>(index);
        const bool read = named < 0 ? chosen < 0 : index == named;
        bool empty = true;
        if (!readGroup(group, !read, w, h, blocks.data(), empty))
            return false;
        // A named group is chosen even when empty, and its zeroed blocks are then decoded with the
        // level still marked empty. With DECODE_ANY an empty group leaves the choice open for the
        // next, whose data clears the mark again.
        if (read && (!empty || named >= 0))
            chosen = index;
        if (read && empty)
            m_levelEmpty[level] = true;
        if (read && !empty)
            m_levelEmpty[level] = false;
    }
    // Reached with DECODE_ANY when no group had data: the level stays zeroed and marked empty,
    // which is not a failure.
    if (chosen < 0)
        return true;
    const auto width = static_cast<int32_t>(w);
    const auto height = static_cast<int32_t>(h);
    const size_t size = blocks.size();
    bool decoded = false;
    switch (static_cast<VtfGroup>(chosen)) {
    case VtfGroup::Dxt:
        decoded = m_alpha ? decodeDxt5Blocks(blocks.data(), size, out, width, height)
                          : decodeDxt1Blocks(blocks.data(), size, out, width, height);
        break;
    case VtfGroup::Pvrtc:
        // PVRTC groups carry one image's grid here (the group readers read no second image).
        decoded = decodePvrtc4Blocks(blocks.data(), size, out, width, height);
        break;
    case VtfGroup::Etc1: {
        decoded = decodeEtc1Blocks(blocks.data(), size, out, width, height);
        if (decoded && m_alpha) {
            // The alpha blocks start right after the colour blocks: a 16 x 16 level has 16 blocks,
            // so they begin at byte 128. The second pass works on the same pixels as the first.
            const size_t colour = static_cast<size_t>(dxtBlocks * 8);
            decoded = decodeEtc1Blocks(blocks.data() + colour, size - colour, out, width, height, true);
        }
        break;
    }
    case VtfGroup::Etc2:
        decoded = decodeEtc2Blocks(blocks.data(), size, out, width, height, m_alpha);
        break;
    }
    if (!decoded)
        return false;
    // Conversion works in place on the decoded pixels, so it has to come after the block decoder;
    // both row strides are those of tightly packed 32-bit rows.
    if (ycocg)
        convertYCoCgToRgb(out, width, height, width * 4, width * 4);
    return true;
}

} // namespace tapestry
