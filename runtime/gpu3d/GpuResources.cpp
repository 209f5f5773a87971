/*
 * Holds the bookkeeping of GPU resources that needs no graphics API: lifetime, memory budget,
 * texture formats and which content has been uploaded. A resource registers with its context, is
 * counted by references and by busy uses, and is deleted at the last release or handed to the
 * context while still busy. Textures keep one bit per missing mip level and derive from it a
 * summary telling where sampling may start. Buffers track the ranges not yet written, and index
 * buffers also the range of their values.
 */
#include "runtime/gpu3d/GpuResources.h"

#include "runtime/gpu3d/Context3DState.h"
#include "runtime/gpu3d/VgalProgram.h"

#include <algorithm>
#include <bit>

namespace tapestry {

namespace {

// The row number is the format id, so the order must not change. The last number of rows 11, 12,
// 13 and 15 names the plain format behind the sRGB one: 1, 6, 8 and 14.
constexpr TextureFormatInfo kFormats[kTextureFormatCount] = {
    { 0, 1, 0, 0, 0, 0 }, // empty
    { 4, 1, 0, 1, 0, 1 }, // bgra
    { 8, 1, 3, 1, 0, 2 }, // rgbaHalfFloat
    { 8, 1, 2, 1, 5, 3 }, // rgFloat
    { 16, 1, 2, 1, 0, 4 }, // rgbaFloat
    { 4, 1, 2, 1, 4, 5 }, // rFloat
    { 8, 4, 0, 0, 1, 6 }, // compressed
    { 4, 1, 2, 1, 5, 7 }, // rgHalfFloat
    { 16, 4, 0, 0, 2, 8 }, // compressedAlpha
    { 2, 1, 0, 1, 0, 9 }, // bgrPacked565
    { 2, 1, 0, 1, 0, 10 }, // bgraPacked4444
    { 4, 1, 2, 0, 0, 1 }, // bgraSRGB
    { 8, 4, 2, 0, 1, 6 }, // compressedSRGB
    { 16, 4, 2, 0, 2, 8 }, // compressedAlphaSRGB
    { 16, 4, 2, 0, 6, 14 }, // compressedYCoCgAlpha
    { 16, 4, 2, 0, 6, 14 }, // compressedYCoCgAlphaSRGB
};

// The position of the highest set bit plus one: 0 gives 0, 5 gives 3, 256 gives 9.
int32_t bitLength(uint32_t value) { return 32 - std::countl_zero(value); }

} // namespace

const TextureFormatInfo& textureFormatInfo(int32_t format)
{
    // An id outside the table gets the empty row 0.
    return kFormats[format >= 0 && format < kTextureFormatCount ? format : 0];
}

UnwrittenRanges::UnwrittenRanges(int32_t total) { reset(total); }

void UnwrittenRanges::reset(int32_t total)
{
    m_total = total;
    m_ranges.clear();
    if (total > 0)
        m_ranges.push_back({ 0, total });
}

// Cuts the half-open range from start to end out of the unwritten ones. With a total of 100,
// writing 30 elements at 20 leaves 0 to 20 and 50 to 100. A range outside the total is refused and
// changes nothing.
bool UnwrittenRanges::write(int32_t start, int32_t count)
{
    // Added in 64 bits so that a large start and count cannot wrap past the check.
    const int64_t end = static_cast<int64_t>(start) + count;
    if (start < 0 || count < 0 || start > m_total || end > m_total)
        return false;
    if (count == 0)
        return true;
    std::vector<Range> kept;
    // One write can split at most one range in two, so the list grows by one at most.
    kept.reserve(m_ranges.size() + 1);
    for (const Range& range : m_ranges) {
        if (end <= range.start || start >= range.end) {
            kept.push_back(range);
            continue;
        }
        if (range.start < start)
            kept.push_back({ range.start, start });
        if (end < range.end)
            kept.push_back({ static_cast<int32_t>(end), range.end });
    }
    m_ranges = std::move(kept);
    return true;
}

// Without a context the resource is not registered and takes no id from one.
GpuResource::GpuResource(Context3DState* context)
    : m_context(context)
{
    if (context) {
        m_id = context->nextResourceId();
        context->registerResource(this);
    }
}

GpuResource::~GpuResource()
{
    // The budget goes back while the context still knows the resource.
    if (m_charged)
        releaseBudget();
    if (m_context)
        m_context->unregisterResource(this);
}

void GpuResource::renew() { m_id = m_context ? m_context->nextResourceId() : 0; }

// Drops one reference. The last one deletes the object, unless it is busy: then the context
// receives it through deferDelete and nothing is deleted here.
void GpuResource::release()
{
    if (--m_references > 0)
        return;
    if (!m_context) {
        delete this;
        return;
    }
    Context3DState* context = m_context;
    CriticalSection* lock = context->resourceLock();
    bool destroy = true;
    if (lock) {
        // busyUp and busyDown change the count under this same lock, so the test and the deferral
        // see one consistent value.
        CriticalSectionGuard guard(lock);
        if (m_busy > 0) {
            context->deferDelete(this);
            destroy = false;
        }
    } else if (m_busy > 0) {
        context->deferDelete(this);
        destroy = false;
    }
    // Runs after the guard's scope has ended, so the destructor does not execute inside it.
    if (destroy)
        delete this;
}

void GpuResource::waitIdle()
{
    if (!m_context || !m_context->threaded())
        return;
    bool pending;
    {
        // The count is copied under the lock and the lock released before drain, which is
        // therefore not called with it held.
        CriticalSectionGuard guard(&m_context->m_useLock);
        pending = m_pending > 0;
    }
    if (pending)
        m_context->drain();
}

void GpuResource::busyUp()
{
    CriticalSection* lock = m_context ? m_context->resourceLock() : nullptr;
    if (lock) {
        CriticalSectionGuard guard(lock);
        ++m_busy;
    } else {
        ++m_busy;
    }
}

void GpuResource::busyDown()
{
    CriticalSection* lock = m_context ? m_context->resourceLock() : nullptr;
    if (lock) {
        CriticalSectionGuard guard(lock);
        --m_busy;
    } else {
        --m_busy;
    }
}

// Returns the charge to the context. Formats 6 and 8 are also counted in a separate compressed
// budget per texture kind. Zeroing m_charged makes a second call harmless.
void GpuResource::releaseBudget()
{
    if (m_charged && m_context) {
        m_context->unreserve(m_chargedKind, m_charged);
        if (m_budgetFormat == 6 || m_budgetFormat == 8) {
            // The index of the compressed budget; -1 means the kind has none.
            const int32_t compressed = m_chargedKind == kTexture ? 0
                : m_chargedKind == kCubeTexture                  ? 1
                : m_chargedKind == kRectangleTexture             ? 2
                                                                 : -1;
            if (compressed >= 0)
                m_context->unreserveCompressed(compressed, m_charged);
        }
    }
    m_charged = 0;
}

TextureResource::TextureResource(Context3DState* context, int32_t width, int32_t height, int32_t format,
    bool optimizeForRenderToTexture, int32_t streamingLevels)
    : GpuResource(context)
    , m_format(format)
    , m_requestedFormat(format)
    , m_width(width)
    , m_height(height)
    , m_streamingLevels(streamingLevels)
    , m_optimize(optimizeForRenderToTexture)
{
    m_budgetFormat = format;
}

void TextureResource::setMode(int32_t mode)
{
    m_mode = mode;
    // Decoded textures become 32-bit and keep their colour space: format 6 is its own base and
    // becomes 1, while 12 has base 6 and becomes 11.
    if (mode == kDecoded)
        m_format = textureFormatInfo(m_format).baseFormat == m_format ? 1 : 11;
    m_budgetFormat = m_format;
}

void TextureResource::setCompressionKind(uint32_t kind)
{
    m_compressionKind = kind;
    // Kind 0 stands for no compression, so the texture switches to its decoded format.
    if (kind == 0)
        setMode(kDecoded);
}

void TextureResource::makeBgra()
{
    // This may choose the sRGB format 11, so format 1 is set afterwards.
    setCompressionKind(0);
    m_format = 1;
    m_budgetFormat = 1;
}

// This base version keeps no pixels; it only records that the level has arrived.
bool Texture2D::storeLevel(int32_t level, const uint8_t*, int32_t, int32_t, int32_t, int32_t, bool)
{
    if (level < 0 || level >= chainLevels())
        return false;
    markLevel(level);
    return true;
}

bool CubeTexture::storeFace(int32_t face, int32_t level, const uint8_t*, int32_t, int32_t, int32_t, int32_t, bool)
{
    if (face < 0 || face > 5 || level < 0 || level >= chainLevels())
        return false;
    markLevel(face, level);
    return true;
}

bool RectangleTexture::store(const uint8_t*, int32_t, int32_t, int32_t, int32_t, bool)
{
    initialContent = 0;
    markComplete();
    return true;
}

// The OR of both sides has the same highest bit as the larger side. 256 x 64 gives 320 and so 9
// levels, from 256 down to 1.
int32_t TextureResource::chainLevels() const { return bitLength(static_cast<uint32_t>(m_width | m_height)); }

// Takes a mask of missing levels. With 9 levels, 3 of them streaming, it is -1 while any of levels
// 3 to 8 is missing, then 3, and 2 once level 2 arrives. A gap counts: if only level 1 is missing
// the result is 2, though level 0 is there.
int32_t TextureResource::summaryOf(uint32_t mask, int32_t streamingLevels)
{
    if (streamingLevels == 0)
        return 0;
    // Shifting a 32-bit value by 32 or more is undefined, hence the range test first.
    if (streamingLevels < 32 && (mask >> streamingLevels) != 0)
        return -1;
    return bitLength(mask);
}

Texture2D::Texture2D(Context3DState* context, int32_t width, int32_t height, int32_t format,
    bool optimizeForRenderToTexture, int32_t streamingLevels)
    : TextureResource(context, width, height, format, optimizeForRenderToTexture, streamingLevels)
{
    resetLevels();
}

void Texture2D::resetLevels()
{
    const int32_t n = chainLevels();
    // One bit per level, all missing at first: 9 levels give 0x1FF.
    m_missing = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    m_missingSummary = summaryOf(m_missing, m_streamingLevels);
}

bool Texture2D::isComplete(bool baseOnly) const
{
    if (baseOnly)
        return (m_missing & 1) == 0;
    // Streaming levels may be absent; every level from m_streamingLevels on must be present.
    return m_streamingLevels >= 32 || (m_missing >> m_streamingLevels) == 0;
}

void Texture2D::markComplete(int32_t)
{
    m_missing = 0;
    m_missingSummary = 0;
}

void Texture2D::markLevel(int32_t level)
{
    if (level >= 0 && level < 32)
        m_missing &= ~(1u << level);
    m_missingSummary = summaryOf(m_missing, m_streamingLevels);
}

bool Texture2D::sizeFits() const
{
    // Without a context a limit of 2048 applies.
    const int32_t limit = m_context ? m_context->maxTextureSize() : 2048;
    return m_width >= 1 && m_height >= 1 && m_width <= limit && m_height <= limit && m_format >= 1 && m_format <= 15;
}

CubeTexture::CubeTexture(
    Context3DState* context, int32_t size, int32_t format, bool optimizeForRenderToTexture, int32_t streamingLevels)
    : TextureResource(context, size, size, format, optimizeForRenderToTexture, streamingLevels)
{
    resetLevels();
}

void CubeTexture::resetLevels()
{
    const int32_t n = chainLevels();
    for (uint32_t& face : m_faces)
        face = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    update();
}

void CubeTexture::update()
{
    // A level counts as missing while any face lacks it, so the summary improves only when the
    // sixth face has delivered that level.
    m_union = 0;
    for (uint32_t face : m_faces)
        m_union |= face;
    m_missingSummary = summaryOf(m_union, m_streamingLevels);
}

bool CubeTexture::isComplete(bool baseOnly) const
{
    if (baseOnly)
        return (m_union & 1) == 0;
    return m_streamingLevels >= 32 || (m_union >> m_streamingLevels) == 0;
}

void CubeTexture::markComplete(int32_t face)
{
    if (face >= 0 && face < 6)
        m_faces[face] = 0;
    update();
}

void CubeTexture::markLevel(int32_t face, int32_t level)
{
    if (face >= 0 && face < 6 && level >= 0 && level < 32)
        m_faces[face] &= ~(1u << level);
    update();
}

RectangleTexture::RectangleTexture(
    Context3DState* context, int32_t width, int32_t height, int32_t format, bool optimizeForRenderToTexture)
    : TextureResource(context, width, height, format, optimizeForRenderToTexture, 0)
{
}

bool RectangleTexture::sizeFits() const
{
    const int32_t texture = m_context ? m_context->maxTextureSize() : 2048;
    const int32_t backBuffer = m_context ? m_context->maxBackBufferDimension() : 2048;
    // A rectangle texture may be as large as the back buffer even where that exceeds the texture
    // limit. The compressed formats 6 and 8 are refused.
    const int32_t limit = std::max(texture, backBuffer);
    return m_width >= 1 && m_height >= 1 && m_width <= limit && m_height <= limit && m_format >= 1 && m_format <= 15
        && m_format != 6 && m_format != 8;
}

VideoTexture3D::VideoTexture3D(Context3DState* context)
    : TextureResource(context, 0, 0, 1, false, 0)
{
}

void VideoTexture3D::setColourParameters(const float matrix[9], float blackLevel, int32_t colourSpace)
{
    // The lock keeps matrix, black level and colour space together as one set.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (int32_t i = 0; i < 9; ++i)
        m_colour.matrix[i] = matrix[i];
    m_colour.blackLevel = blackLevel;
    m_colour.colourSpace = colourSpace;
}

IndexBufferBase::IndexBufferBase(Context3DState* context, int32_t numIndices, bool dynamic)
    : GpuResource(context)
    , m_dynamic(dynamic)
    , m_unwritten(numIndices)
    , m_numIndices(0)
{
}

// Keeps the smallest and largest index, copying the values when a destination is given. Writing
// all indices starts the range anew; a partial write can only widen it, since the old values
// elsewhere are not read again. A range of 10 to 20 stays so after a partial write of 15.
bool IndexBufferBase::track16(const uint16_t* source, uint16_t* destination, int32_t count)
{
    if (count > m_numIndices || count < 0)
        return false;
    if (count == m_numIndices) {
        m_minIndex = 0xFFFF;
        m_maxIndex = 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint16_t value = source[i];
        m_minIndex = std::min(m_minIndex, value);
        m_maxIndex = std::max(m_maxIndex, value);
        if (destination)
            destination[i] = value;
    }
    return true;
}

bool IndexBufferBase::track32(const uint32_t* source, uint16_t* destination, int32_t count)
{
    if (count > m_numIndices || count < 0)
        return false;
    if (count == m_numIndices) {
        m_minIndex = 0xFFFF;
        m_maxIndex = 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        // Indices are kept in 16 bits, and the range is taken from the narrowed value.
        const auto value = static_cast<uint16_t>(source[i]);
        m_minIndex = std::min(m_minIndex, value);
        m_maxIndex = std::max(m_maxIndex, value);
        if (destination)
            destination[i] = value;
    }
    return true;
}

VertexBufferBase::VertexBufferBase(
    Context3DState* context, int32_t numVertices, int32_t data32PerVertex, bool dynamic, int32_t instancesPerElement)
    : GpuResource(context)
    , m_dynamic(dynamic)
    , m_unwritten(numVertices)
    , m_data32PerVertex(0)
    , m_numVertices(0)
    , m_instancesPerElement(instancesPerElement)
{
    (void)data32PerVertex;
}

// A failure is raised through the reporter before false is returned.
bool ProgramResource::upload(const uint8_t* vertexBytes, int32_t vertexLength, const uint8_t* fragmentBytes,
    int32_t fragmentLength, Context3DErrorContext* errors)
{
    VgalErrorReporter reporter;
    VgalErrorReporter::init(reporter, errors, true);
    if (!uploadPrograms(vertexBytes, vertexLength, fragmentBytes, fragmentLength, reporter)) {
        VgalErrorReporter::raise(reporter);
        return false;
    }
    // If this program is the one currently set, its new sampler declarations have to take effect
    // at once.
    if (m_context && m_context->recording().program == this)
        m_context->applySamplerDeclarations();
    return true;
}

} // namespace tapestry
