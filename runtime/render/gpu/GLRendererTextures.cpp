/*
 * Moves pixels, gradients and vertex data into GL objects and keeps those objects for reuse. The
 * format table that initialize adapts to the surface steers the texture path: allocate maps a
 * requested format to a stored one, and upload hands the caller's rows straight to GL or converts
 * them through PixelRows and resampleRows, with R, G, B, A bytes as the common form. Gradient
 * ramps and bitmap textures are caches on top of GLTexture, filled on first use and refilled once
 * marked out of date. Buffer names are recycled through a free list. Texture methods make the
 * context current before they touch GL, while a buffer's own methods rely on the caller for that.
 */
#include "runtime/render/gpu/GLDisplayContext.h"
#include "runtime/render/gpu/GLRenderer.h"
#include "runtime/render/raster/ColorSpace.h"
#include "runtime/render/raster/FillBitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tapestry {

// ---- Formats ----

const TextureFormat kTextureFormats[17] = {
    { GL_RGBA, 0, 0, 11, 1, 1 },
    { GL_RGBA, 0, 0, 11, 2, 1 },
    { GL_RGBA, 0, 0, 11, 4, 1 },
    { GL_RGBA, 0, 0, 11, 8, 1 },
    { GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 4, 16, 0 },
    { GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 5, 16, 0 },
    { GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 6, 16, 0 },
    { GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 8, 16, 0 },
    { GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 8, 16, 0 },
    { GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 9, 24, 0 },
    { GL_RGB, GL_RGBA, GL_UNSIGNED_BYTE, 10, 32, 1 },
    { GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 11, 32, 1 },
    { GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 12, 32, 1 },
    { GL_RGB, GL_RGBA, GL_UNSIGNED_BYTE, 13, 32, 0 },
    { GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 14, 8, 0 },
    { GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 15, 32, 0 },
    { 0, 0, 0, 16, 0, 0 },
};

int32_t GLRenderer::initialize()
{
    // The renderer edits its own copy, since the steps below rewrite records to suit the surface.
    // A record's converted field is the index of the format really stored: a request for format 0
    // to 3 ends up as 11, and 7 ends up as 8.
    std::memcpy(m_formats, kTextureFormats, sizeof m_formats);
    GLPlatformSurface* surface = m_context.platformSurface();
    if (surface && surface->colour16) {
        // On a 16-bit surface the palette formats and both 32-bit B, G, R, A formats with alpha
        // are stored as format 4, so upload converts and dithers them.
        for (int32_t f : { 0, 1, 2, 3, 11, 12 })
            m_formats[f].converted = 4;
    }
    if (surface && surface->bgraTextureFormat) {
        for (auto& record : m_formats) {
            // The test picks out formats 11 and 12. Format 10 also has swapped set but is stored
            // as GL_RGB, so it stays as it is.
            if (record.type == GL_UNSIGNED_BYTE && record.swapped && record.format == GL_RGBA
                && record.internalFormat == GL_RGBA) {
                record.internalFormat = GL_BGRA_EXT;
                record.format = GL_BGRA_EXT;
                // With a BGRA format GL reads the blue-first bytes in their true order, so red and
                // blue no longer sit exchanged in the texture.
                record.swapped = 0;
            }
        }
    }
    // Has to run after both rewrites, because a redirected format takes swapped from its final
    // target. Format 0 gets 1 from record 11 by default, 0 once that record has become BGRA, and 0
    // from record 4 on a 16-bit surface. Record 16, the "no format" entry, is left out.
    for (int32_t f = 0; f < 16; ++f) {
        if (m_formats[f].converted != f)
            m_formats[f].swapped = m_formats[m_formats[f].converted].swapped;
    }
    GLint size = 0;
    makeCurrent();
    gl().GetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // If the query leaves size at 0, the limit already held in m_maxTextureSize stays in force.
    if (size > 0)
        m_maxTextureSize = size;
    return 1;
}

// ---- Converters ----

namespace {

// The low bits are filled from the value's own low bits, so 0 gives 0 and 31 gives 248 | 7 = 255.
// Shifting right by 3 returns the original value, which lets a 5-bit channel pass through read and
// write unchanged.
uint8_t expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v & 7)); }
uint8_t expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v & 3)); }

// Ordered dither thresholds, holding 0 to 15 once each. They span one step of a 4-bit channel,
// which is 16 in 8-bit terms.
constexpr uint8_t kBayer[4][4] = { { 0, 8, 2, 10 }, { 12, 4, 14, 6 }, { 3, 11, 1, 9 }, { 15, 7, 13, 5 } };

} // namespace

// Adds a position-dependent threshold so that the later cut to 4 bits averages out over a 4 by 4
// block. A value of 120 becomes 7 where the threshold is below 8 and 8 elsewhere, half the cells
// each. All four channels of a pixel get the same threshold, so a premultiplied colour that was no
// larger than its alpha stays so. x and y must be destination coordinates, or the pattern breaks
// between calls.
void ditherRow4444(uint8_t* rgba, int32_t x, int32_t y, int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        const int32_t d = kBayer[y & 3][(x + k) & 3];
        for (int32_t c = 0; c < 4; ++c) {
            uint8_t& v = rgba[k * 4 + c];
            // Saturates, because 250 + 10 would otherwise wrap to 4 and turn a bright channel
            // dark.
            v = static_cast<uint8_t>(std::min(255, v + d));
        }
    }
}

// Expands count pixels of any format from 0 to 15 to R, G, B, A bytes. Nothing is clamped here:
// the caller keeps y and the span x to x + count inside the image. Other formats give transparent
// black.
void PixelRows::read(int32_t x, int32_t y, uint8_t* out, int32_t count) const
{
    const uint8_t* row = m_pixels + static_cast<ptrdiff_t>(y) * m_rowBytes;
    for (int32_t i = 0; i < count; ++i, out += 4) {
        const int32_t px = x + i;
        switch (m_format) {
        case 0:
        case 1:
        case 2:
        case 3: {
            // Formats 0 to 3 hold 1, 2, 4 and 8 bits per pixel, with the leftmost pixel in the
            // highest bits. For format 1 and px 5, bit is 10, so the index comes from byte 1
            // shifted right by 8 - 2 - 2 = 4 and masked with 3.
            const int32_t bits = 1 << m_format;
            const int32_t bit = px * bits;
            const uint32_t index = (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
            // Palette entries carry alpha in the top byte, then red, green and blue. With no
            // palette the pixel reads as transparent black.
            const uint32_t entry = m_palette ? m_palette[index] : 0;
            out[0] = static_cast<uint8_t>(entry >> 16);
            out[1] = static_cast<uint8_t>(entry >> 8);
            out[2] = static_cast<uint8_t>(entry);
            out[3] = static_cast<uint8_t>(entry >> 24);
            break;
        }
        case 4: {
            uint16_t v;
            // Copied instead of read through a uint16_t pointer, as a caller's row may start at an
            // odd address.
            std::memcpy(&v, row + px * 2, 2);
            // Multiplying by 17 repeats the nibble in both halves of the byte, so 8 becomes 136
            // and 15 becomes 255.
            out[0] = static_cast<uint8_t>(((v >> 12) & 15) * 17);
            out[1] = static_cast<uint8_t>(((v >> 8) & 15) * 17);
            out[2] = static_cast<uint8_t>(((v >> 4) & 15) * 17);
            out[3] = static_cast<uint8_t>((v & 15) * 17);
            break;
        }
        case 5:
        case 6:
        case 7: {
            uint16_t v;
            std::memcpy(&v, row + px * 2, 2);
            out[0] = expand5((v >> 10) & 31);
            out[1] = expand5((v >> 5) & 31);
            out[2] = expand5(v & 31);
            // The top bit is a one-bit alpha in formats 5 and 6. Format 7 has the same colour
            // layout but ignores that bit and is opaque.
            out[3] = m_format == 7 || (v & 0x8000) ? 255 : 0;
            break;
        }
        case 8: {
            uint16_t v;
            std::memcpy(&v, row + px * 2, 2);
            out[0] = expand5((v >> 11) & 31);
            out[1] = expand6((v >> 5) & 63);
            out[2] = expand5(v & 31);
            out[3] = 255;
            break;
        }
        case 9:
            out[0] = row[px * 3];
            out[1] = row[px * 3 + 1];
            out[2] = row[px * 3 + 2];
            out[3] = 255;
            break;
        case 10:
        case 11:
        case 12: {
            const uint8_t* p = row + px * 4;
            // These formats store blue first, so the outer channels change places on the way to R,
            // G, B, A.
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            out[3] = m_format == 10 ? 255 : p[3];
            break;
        }
        case 13:
        case 15: {
            const uint8_t* p = row + px * 4;
            out[0] = p[0];
            out[1] = p[1];
            out[2] = p[2];
            out[3] = m_format == 13 ? 255 : p[3];
            break;
        }
        case 14:
            // The single byte goes to all four channels, which lets write take it back from the
            // first one.
            out[0] = out[1] = out[2] = out[3] = row[px];
            break;
        default:
            out[0] = out[1] = out[2] = out[3] = 0;
            break;
        }
    }
}

// Counterpart of read: packs R, G, B, A bytes into the destination format at column x of row y. It
// has no bounds check, and formats 0 to 3 are left untouched.
void PixelRows::write(int32_t x, int32_t y, const uint8_t* in, int32_t count)
{
    uint8_t* row = m_pixels + static_cast<ptrdiff_t>(y) * m_rowBytes;
    uint8_t dithered[4 * 256];
    if (m_format == 4) {
        // Format 4 is dithered first. The input is const, so pixels are copied through the scratch
        // buffer in blocks of up to 256, and passing x + done keeps the dither pattern continuous
        // from block to block.
        for (int32_t done = 0; done < count;) {
            const int32_t n = std::min(256, count - done);
            std::memcpy(dithered, in + done * 4, static_cast<size_t>(n) * 4);
            ditherRow4444(dithered, x + done, y, n);
            for (int32_t i = 0; i < n; ++i) {
                const uint8_t* p = dithered + i * 4;
                const uint16_t v
                    = static_cast<uint16_t>((p[0] >> 4) << 12 | (p[1] >> 4) << 8 | (p[2] >> 4) << 4 | (p[3] >> 4));
                std::memcpy(row + (x + done + i) * 2, &v, 2);
            }
            done += n;
        }
        return;
    }
    for (int32_t i = 0; i < count; ++i, in += 4) {
        const int32_t px = x + i;
        switch (m_format) {
        case 5:
        case 6:
        case 7: {
            uint16_t v = static_cast<uint16_t>((in[0] >> 3) << 10 | (in[1] >> 3) << 5 | (in[2] >> 3));
            // Alpha shrinks to one bit with the cut at 128: 127 clears it and 128 sets it.
            if (m_format != 7 && (in[3] & 0x80))
                v |= 0x8000;
            std::memcpy(row + px * 2, &v, 2);
            break;
        }
        case 8: {
            const uint16_t v = static_cast<uint16_t>((in[0] >> 3) << 11 | (in[1] >> 2) << 5 | (in[2] >> 3));
            std::memcpy(row + px * 2, &v, 2);
            break;
        }
        case 9:
            row[px * 3] = in[0];
            row[px * 3 + 1] = in[1];
            row[px * 3 + 2] = in[2];
            break;
        case 10:
        case 11:
        case 12: {
            uint8_t* p = row + px * 4;
            p[0] = in[2];
            p[1] = in[1];
            p[2] = in[0];
            // Format 10 leaves the fourth byte as it was, since read ignores that byte and reports
            // the pixel as opaque. Format 13 below does the same.
            if (m_format != 10)
                p[3] = in[3];
            break;
        }
        case 13:
        case 15: {
            uint8_t* p = row + px * 4;
            p[0] = in[0];
            p[1] = in[1];
            p[2] = in[2];
            if (m_format == 15)
                p[3] = in[3];
            break;
        }
        case 14:
            row[px] = in[0];
            break;
        default:
            // Palette formats are never written.
            break;
        }
    }
}

// Converts the format and scales by nearest sample in one pass, working from the destination back
// to the source. Each destination row picks one source row, so nothing is averaged.
int32_t resampleRows(const PixelRows& source, PixelRows& destination)
{
    // An empty destination counts as done, and returning here keeps the divisions below from
    // dividing by zero.
    if (destination.height() == 0 || destination.width() == 0)
        return 1;
    // Steps are 24.8 fixed point and rounded down, so the last index stays inside the source.
    // Going from 3 columns to 2 gives 768 / 2 = 384, and the columns read are 0 and 384 >> 8 = 1.
    // Source sizes must stay below 2^24 for the shift to fit 32 bits.
    const uint32_t stepX = (static_cast<uint32_t>(source.width()) << 8) / static_cast<uint32_t>(destination.width());
    const uint32_t stepY = (static_cast<uint32_t>(source.height()) << 8) / static_cast<uint32_t>(destination.height());
    uint8_t buffer[256 * 4];
    for (int32_t i = 0; i < destination.height(); ++i) {
        const int32_t sy = static_cast<int32_t>((static_cast<uint32_t>(i) * stepY) >> 8);
        // With equal widths there is no horizontal scaling, so pixels move in blocks that fit the
        // buffer. Rows may still be skipped or repeated through sy.
        if (source.width() == destination.width()) {
            for (int32_t x = 0; x < destination.width(); x += 256) {
                const int32_t n = std::min(256, destination.width() - x);
                source.read(x, sy, buffer, n);
                destination.write(x, i, buffer, n);
            }
        } else {
            uint32_t sx = 0;
            for (int32_t j = 0; j < destination.width(); ++j, sx += stepX) {
                source.read(static_cast<int32_t>(sx >> 8), sy, buffer, 1);
                destination.write(j, i, buffer, 1);
            }
        }
    }
    return 1;
}

// Finds the largest unpack alignment, up to 8, that divides both the row size and the address. GL
// pads rows to this alignment, so a larger value would make it step past the real row start. Row
// bytes of 12 at an address that is a multiple of 8 leave bits & 7 = 4, which gives 4; an odd row
// size gives 1.
int32_t unpackAlignment(int32_t rowBytes, const void* address)
{
    static constexpr int32_t kTable[8] = { 8, 1, 2, 1, 4, 1, 2, 1 };
    const auto bits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)) | static_cast<uint32_t>(rowBytes);
    return kTable[bits & 7];
}

// ---- GLTexture ----

GLTexture::~GLTexture() { release(false); }

// Returns the object to its empty state, from which allocate can start again. With keepGL the name
// is dropped without any GL call, so whoever passes it answers for the GL texture.
void GLTexture::release(bool keepGL)
{
    if (m_name) {
        if (!keepGL) {
            m_renderer->makeCurrent();
            gl().DeleteTextures(1, &m_name);
        }
        m_name = 0;
    }
    m_format = 16;
    m_allocWidth = m_allocHeight = m_width = m_height = 0;
    // m_filter mirrors the filter set on the GL texture. A later name is a new texture, so the
    // mirror starts over, and allocate writes it out explicitly.
    m_filter = GL_NEAREST;
}

// Gives the texture storage for the requested size and leaves its contents undefined until upload.
// A bad size or format also releases whatever texture was held.
bool GLTexture::allocate(int32_t width, int32_t height, int32_t format)
{
    m_renderer->makeCurrent();
    if (width <= 0 || height <= 0 || format < 0 || format >= 16) {
        release(false);
        return false;
    }
    const int32_t converted = m_renderer->textureFormat(format).converted;
    // Compares with the converted format, because that is what m_format holds. A match keeps the
    // name, the storage and the existing pixels.
    if (m_name && m_format == converted && m_width == width && m_height == height)
        return true;
    if (!m_name) {
        gl().GenTextures(1, &m_name);
        if (!m_name)
            return false;
    }
    m_width = width;
    m_height = height;
    m_allocWidth = width;
    m_allocHeight = height;
    // m_width and m_height keep the requested size while the allocated size may shrink to the GL
    // limit. Callers go on using requested coordinates, and upload scales them by the ratio of the
    // two.
    m_renderer->clampToMaxTextureSize(m_allocWidth, m_allocHeight);
    m_format = converted;
    const TextureFormat& record = m_renderer->textureFormat(converted);
    gl().BindTexture(GL_TEXTURE_2D, m_name);
    gl().TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(record.internalFormat), m_allocWidth, m_allocHeight, 0,
        record.format, record.type, nullptr);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, m_filter);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, m_filter);
    // Edge clamping is what OpenGL ES 2.0 demands of textures whose sides are not powers of two;
    // with the default repeat mode they would sample as black.
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl().BindTexture(GL_TEXTURE_2D, 0);
    return true;
}

// Copies a block of pixels to x, y, given in requested-size coordinates. pixels points at the
// first pixel of the block itself, not of a whole image. The source and palette are read during
// the call and not kept. On failure the texture keeps its name.
bool GLTexture::upload(int32_t x, int32_t y, int32_t w, int32_t h, const void* pixels, int32_t rowBytes, int32_t format,
    const uint32_t* palette)
{
    if (!pixels || !m_name || w <= 0 || h <= 0 || format < 0 || format >= 16)
        return false;
    m_renderer->makeCurrent();
    const int32_t sourceW = w;
    const int32_t sourceH = h;
    bool scaling = false;
    // The storage was clamped, so the target rectangle shrinks with it. A texture requested 4096
    // wide and stored 2048 wide turns x 100, w 50 into x 50, w 25. sourceW and sourceH keep the
    // unscaled size for the resampler.
    if (m_allocWidth != m_width || m_allocHeight != m_height) {
        x = x * m_allocWidth / m_width;
        w = w * m_allocWidth / m_width;
        y = y * m_allocHeight / m_height;
        h = h * m_allocHeight / m_height;
        scaling = true;
        // A block thinner than one stored pixel scales to nothing and is reported as a failure.
        if (w <= 0 || h <= 0)
            return false;
    }
    const TextureFormat& record = m_renderer->textureFormat(m_format);
    const int32_t bits = record.bits;
    // Packed means that rows follow each other without padding. The products are widened to 64
    // bits so that large rows cannot overflow.
    const bool packed = static_cast<int64_t>(rowBytes) * 8 == static_cast<int64_t>(w) * bits;
    bool rowLengthSet = false;
    const void* data = pixels;
    int32_t usedRowBytes = rowBytes;
    std::unique_ptr<uint8_t[]> converted;
    // The caller's memory can go straight to GL when the format is the stored one, no scaling is
    // needed, and any row padding can be described to GL through the row length.
    const bool direct = format == m_format && !scaling && (packed || m_renderer->unpackRowLength());
    if (direct) {
        if (!packed) {
            // GL counts the row length in pixels: 1024 row bytes at 32 bits make 256.
            gl().PixelStorei(GL_UNPACK_ROW_LENGTH, rowBytes * 8 / bits);
            rowLengthSet = true;
        }
    } else {
        // Converted rows are written tightly packed, so this path never needs a row length.
        usedRowBytes = w * bits / 8;
        converted.reset(new (std::nothrow) uint8_t[static_cast<size_t>(usedRowBytes) * static_cast<size_t>(h)]);
        if (!converted)
            return false;
        const PixelRows source(format, const_cast<void*>(pixels), rowBytes, sourceW, sourceH, palette);
        PixelRows destination(m_format, converted.get(), usedRowBytes, w, h);
        resampleRows(source, destination);
        data = converted.get();
    }
    gl().PixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment(usedRowBytes, data));
    gl().BindTexture(GL_TEXTURE_2D, m_name);
    // A block covering the whole texture specifies the image anew; anything smaller replaces its
    // part of the existing storage.
    if (x != 0 || y != 0 || w != m_allocWidth || h != m_allocHeight)
        gl().TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, record.format, record.type, data);
    else
        gl().TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(record.internalFormat), m_allocWidth, m_allocHeight, 0,
            record.format, record.type, data);
    const GLenum error = m_renderer->displayContext().checkGLError();
    // The row length is context state and would skew later uploads from other memory, so it goes
    // back to 0 even when the upload failed.
    if (rowLengthSet)
        gl().PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl().BindTexture(GL_TEXTURE_2D, 0);
    return error == GL_NO_ERROR;
}

// Binds the texture to the unit for sampling, linear for mode 2 and nearest for other modes. The
// unit remains the active one afterwards.
bool GLTexture::bind(int32_t unit, int32_t mode)
{
    m_renderer->makeCurrent();
    if (!m_name)
        return false;
    gl().ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    gl().BindTexture(GL_TEXTURE_2D, m_name);
    const GLint filter = mode == 2 ? GL_LINEAR : GL_NEAREST;
    // The filter belongs to the texture object, so it is sent to GL when it differs from the last
    // one set. This must follow BindTexture, as TexParameteri acts on the bound texture.
    if (filter != m_filter) {
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        gl().TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        m_filter = filter;
    }
    return true;
}

void GLTexture::unbind(int32_t unit)
{
    m_renderer->makeCurrent();
    gl().ActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    gl().BindTexture(GL_TEXTURE_2D, 0);
}

bool GLTexture::colourAsTexture() const
{
    const GLPlatformSurface* surface = m_renderer->displayContext().platformSurface();
    return surface && surface->colourAsTexture != 0;
}

// Clears a rectangle by making the texture a render target. On success the target is popped before
// the layer ends, and the layer goes back to the renderer last.
bool GLTexture::fill(const SRECT& rect, uint32_t argb)
{
    if (!m_name)
        return false;
    GLRenderer& r = *m_renderer;
    r.makeCurrent();
    RenderLayer* layer = r.acquireLayer(false, m_allocWidth, m_allocHeight, m_name);
    if (!layer)
        return false;
    if (!layer->begin(r, true, 0) || !r.pushTarget(*layer)) {
        r.returnLayer(layer, false);
        return false;
    }
    uint32_t colour = argb;
    GLPlatformSurface* surface = r.displayContext().platformSurface();
    // Textures made with owner flag 1, as bitmapTexture makes them, are filled from blue-first
    // pixels. Without a BGRA format the clear colour swaps red and blue to match: 0xff112233
    // becomes 0xff332211.
    if ((m_ownerFlags & 1) && !(surface && surface->bgraTextureFormat))
        colour = (colour & 0xff00ff00u) | ((colour >> 16) & 0xff) | ((colour & 0xff) << 16);
    // The rectangle is flipped here by the requested height and again by the clip, so that the
    // rows keep the order of uploaded pixels (the top row at the texture's origin).
    SRECT area = rect;
    if (r.flipY()) {
        // The new ymin is held aside because both edges depend on the old values. With a height of
        // 100, rows 10 to 30 become rows 70 to 90.
        const int32_t ymin = m_height - area.ymax;
        area.ymax = m_height - area.ymin;
        area.ymin = ymin;
    }
    r.clearColor(&area, colour);
    r.popTarget();
    layer->end(r);
    r.returnLayer(layer, false);
    return true;
}

// Draws part of another texture source into this texture, with the same render target sequence as
// fill. The result tells whether the quad was drawn; the target and layer are given back either
// way.
bool GLTexture::drawInto(
    GPUTextureSource& source, const SRECT& sourceRect, const SRECT& destinationRect, int32_t blendMode)
{
    if (!m_name)
        return false;
    GLRenderer& r = *m_renderer;
    r.makeCurrent();
    RenderLayer* layer = r.acquireLayer(false, m_allocWidth, m_allocHeight, m_name);
    if (!layer)
        return false;
    if (!layer->begin(r, true, 0) || !r.pushTarget(*layer)) {
        r.returnLayer(layer, false);
        return false;
    }
    r.pushClipRect(SRECT { 0, m_allocWidth, 0, m_allocHeight });
    // The program is set up only once the source is bound on unit 0, and a failure of either step
    // skips the draw.
    bool drawn = source.bindTexture(r, 0, 0, 1)
        && r.setTextureQuadProgram(source, sourceRect, destinationRect, nullptr, blendMode);
    if (drawn)
        r.drawUnitQuad();
    r.popTarget();
    layer->end(r);
    r.returnLayer(layer, false);
    return drawn;
}

std::unique_ptr<GLTexture> GLRenderer::createTexture(uint32_t ownerFlags)
{
    return std::make_unique<GLTexture>(*this, ownerFlags);
}

// ---- Gradient ramps ----

namespace {

// Chooses a starting slot for a gradient and transform. Different keys may collide, so rampMatches
// makes the real decision. A transform with no flags leaves the gradient's own hash as it is.
uint32_t rampKeyHash(const GPUGradient& g, const ColorTransform& t)
{
    uint32_t h = g.hash;
    if (t.flags != 0) {
        auto word = [](int16_t multiplier, int16_t offset) {
            // The casts to uint16_t stop sign extension; a multiplier of -1 would otherwise fill
            // the upper half and wipe out the offset.
            return static_cast<uint32_t>(static_cast<uint16_t>(multiplier))
                | static_cast<uint32_t>(static_cast<uint16_t>(offset)) << 16;
        };
        const uint32_t w1 = word(t.alphaMultiplier, t.alphaOffset);
        const uint32_t w2 = word(t.redMultiplier, t.redOffset);
        const uint32_t w3 = word(t.greenMultiplier, t.greenOffset);
        const uint32_t w4 = word(t.blueMultiplier, t.blueOffset);
        uint32_t x = w1 ^ (w2 << 2) ^ (w3 << 4) ^ (w4 << 8);
        // Folds the upper half down, because gradientRamp uses just the low 9 bits and the offsets
        // would hardly count there.
        x ^= x >> 16;
        h = h ^ x ^ ((x >> 8) & 255);
    }
    return h;
}

// Compares the multipliers and offsets even when flags is 0, so two inactive transforms with
// different leftover values count as different.
bool sameTransform(const ColorTransform& a, const ColorTransform& b)
{
    return a.flags == b.flags && a.alphaMultiplier == b.alphaMultiplier && a.alphaOffset == b.alphaOffset
        && a.redMultiplier == b.redMultiplier && a.redOffset == b.redOffset && a.greenMultiplier == b.greenMultiplier
        && a.greenOffset == b.greenOffset && a.blueMultiplier == b.blueMultiplier && a.blueOffset == b.blueOffset;
}

bool rampMatches(const GradientRamp& ramp, const GPUGradient& g, const ColorTransform& t)
{
    const GPUGradient& r = ramp.gradient;
    if (r.count != g.count || r.type != g.type || r.interpolation != g.interpolation
        || !sameTransform(ramp.transform, t))
        return false;
    // Stops are compared up to 16, the number buildTexels uses, while the full count was already
    // compared above.
    for (int32_t i = 0; i < std::min(g.count, 16); ++i) {
        if (r.ratios[i] != g.ratios[i] || r.colors[i] != g.colors[i])
            return false;
    }
    return true;
}

} // namespace

GradientRamp::~GradientRamp()
{
    // The texture goes first, while the ramp is still registered; its destructor calls into the
    // renderer, which therefore has to outlive the ramp.
    texture.reset();
    if (owner)
        owner->unregisterObject(this);
}

void GradientRamp::releaseFromRenderer(GLRenderer*, int32_t)
{
    // Frees the GL texture but keeps the object. bindTexture marks a ramp stale when its texture
    // is not valid, so the texels are then built again.
    if (texture)
        texture->release(false);
}

void GradientRamp::unbindTexture(GLRenderer&, int32_t unit)
{
    if (texture)
        texture->unbind(unit);
}

// Renders the gradient into 256 premultiplied R, G, B, A texels, one for each ratio from 0 to 255.
// The colour transform is applied to the stops before interpolation. With interpolation 1 the
// blend runs on linear values and the result is turned back to sRGB before premultiplying.
void GradientRamp::buildTexels(const GPUGradient& g, const ColorTransform& t, uint8_t texels[1024])
{
    const int32_t n = std::clamp(g.count, 0, 16);
    if (n == 0) {
        std::memset(texels, 0, 1024);
        return;
    }
    const bool linear = g.interpolation == 1;
    uint32_t colors[16];
    int32_t ratios[16];
    for (int32_t i = 0; i < n; ++i) {
        uint32_t c = t.flags ? t.applyToPixel(g.colors[i]) : g.colors[i];
        if (linear)
            c = srgbToLinearBytes(c);
        colors[i] = c;
        // Forces the ratios to rise or stay level, which the segment search below depends on: 0,
        // 200, 100 becomes 0, 200, 200.
        ratios[i] = i > 0 ? std::max<int32_t>(g.ratios[i], ratios[i - 1]) : g.ratios[i];
    }
    for (int32_t i = 0; i < 256; ++i) {
        uint32_t c;
        if (i <= ratios[0]) {
            c = colors[0];
        } else if (i > ratios[n - 1]) {
            c = colors[n - 1];
        } else {
            int32_t k = 0;
            // Segments exclude their start and include their end. As i lies above the first ratio
            // and not above the last, one always matches and k + 1 stays below n. Two stops at
            // ratio 100 form an empty segment that is never chosen, which gives a hard edge
            // between texels 100 and 101.
            while (k + 1 < n && !(ratios[k] < i && i <= ratios[k + 1]))
                ++k;
            const int32_t r0 = ratios[k];
            const int32_t r1 = ratios[k + 1];
            const uint32_t c0 = colors[k];
            const uint32_t c1 = colors[k + 1];
            if (r1 == r0 || c0 == c1) {
                c = c0;
            } else {
                // Divides once in 16.16 fixed point, and 32768 rounds the result. Between 0 at
                // ratio 0 and 255 at ratio 255, q is 257, and texel 128 becomes (255 * 128 * 257 +
                // 32768) >> 16 = 128.
                const int64_t q = 65536 / (r1 - r0);
                c = 0;
                for (int32_t shift = 0; shift < 32; shift += 8) {
                    const int64_t a = (c0 >> shift) & 255;
                    const int64_t b = (c1 >> shift) & 255;
                    const int64_t v = ((a * (r1 - i) + b * (i - r0)) * q + 32768) >> 16;
                    c |= static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 255)) << shift;
                }
            }
        }
        if (linear)
            c = linearToSrgbBytes(c);
        const uint32_t alpha = c >> 24;
        // Scaling by alpha / 256 keeps a colour from exceeding its alpha: 128 at alpha 128 is
        // stored as 64.
        texels[i * 4] = static_cast<uint8_t>((((c >> 16) & 255) * alpha) >> 8);
        texels[i * 4 + 1] = static_cast<uint8_t>((((c >> 8) & 255) * alpha) >> 8);
        texels[i * 4 + 2] = static_cast<uint8_t>(((c & 255) * alpha) >> 8);
        texels[i * 4 + 3] = static_cast<uint8_t>(alpha);
    }
}

// Brings the ramp's texture up to date, then binds it. The texture is created on first use, and
// the ramp registers with the renderer it is bound for.
bool GradientRamp::bindTexture(GLRenderer& renderer, int32_t unit, int32_t, int32_t filterMode)
{
    if (owner != &renderer) {
        renderer.registerObject(this);
        owner = &renderer;
    }
    if (!texture)
        texture = renderer.createTexture();
    if (!texture->isValid()) {
        stale = true;
        if (!texture->allocate(256, 1, 15))
            return false;
    }
    if (stale) {
        uint8_t texels[1024];
        // Format 15 matches the byte order of buildTexels and is not redirected by initialize, so
        // these texels need no conversion.
        buildTexels(gradient, transform, texels);
        if (!texture->upload(0, 0, 256, 1, texels, 1024, 15))
            return false;
        ++uploads;
        // Cleared only after a successful upload, so a failed one is tried again at the next bind.
        stale = false;
    }
    // A filter mode of 0 becomes 2, which is linear in GLTexture::bind.
    return texture->bind(unit, filterMode == 0 ? 2 : filterMode);
}

// Finds or creates the cached ramp for a gradient and transform. The renderer owns the result.
// Outside the Qualcomm branch a later call may refill the same object for another gradient, so the
// pointer should not be held as if its contents were fixed.
GradientRamp* GLRenderer::gradientRamp(const GPUGradient& gradient, const ColorTransform* transform)
{
    const ColorTransform& t = transform ? *transform : m_identityTransform;
    const int32_t i = static_cast<int32_t>(rampKeyHash(gradient, t) & 511);
    // Here slots are chains: a miss adds a ramp at the head and no existing ramp is overwritten,
    // so entries pile up until destroyRamps.
    if (gpuVendor() == GLPlatformSurface::kQualcomm) {
        for (GradientRamp* ramp = m_ramps[i]; ramp; ramp = ramp->next) {
            if (rampMatches(*ramp, gradient, t))
                return ramp;
        }
        auto* ramp = new GradientRamp(gradient, t);
        ramp->home = i;
        ramp->next = m_ramps[i];
        m_ramps[i] = ramp;
        return ramp;
    }
    // Open addressing: a found entry moves back to its home slot, the entries between moving one
    // slot on.
    auto moveHome = [&](int32_t from) {
        GradientRamp* ramp = m_ramps[from];
        // Adding 511 and masking steps back one slot with wraparound, so slot 0 is followed by
        // 511. The newest ramp ends up at home and the least recently used one of the run at its
        // end.
        for (int32_t e = from; e != i; e = (e + 511) & 511)
            m_ramps[e] = m_ramps[(e + 511) & 511];
        m_ramps[i] = ramp;
        return ramp;
    };
    int32_t e = i;
    int32_t chosen = i;
    for (;;) {
        GradientRamp* ramp = m_ramps[e];
        if (!ramp) {
            chosen = e;
            break;
        }
        if (rampMatches(*ramp, gradient, t))
            return moveHome(e);
        // Suppose slots 5 and 6 hold A and B with home 5, and slot 7 has another home. A new ramp
        // D with home 5 overwrites B in slot 6, and moveHome then leaves D in 5 and A in 6.
        if (ramp->home != i) {
            // The run of this home ends here: its last slot is reused (the home slot when empty).
            chosen = e == i ? i : (e + 511) & 511;
            break;
        }
        e = (e + 1) & 511;
        // The whole table belongs to this home, so the search has come full circle and the home
        // slot is reused.
        if (e == i) {
            chosen = i;
            break;
        }
    }
    GradientRamp* ramp = m_ramps[chosen];
    if (ramp) {
        // The object keeps its texture, so reuse costs a new upload and no new allocation. Without
        // the stale mark the old gradient would go on being drawn.
        ramp->gradient = gradient;
        ramp->transform = t;
        ramp->stale = true;
    } else {
        ramp = new GradientRamp(gradient, t);
        m_ramps[chosen] = ramp;
    }
    ramp->home = i;
    return moveHome(chosen);
}

int32_t GLRenderer::rampCount() const
{
    int32_t n = 0;
    // Following next covers both layouts, as ramps stored by open addressing are never chained
    // here.
    for (GradientRamp* head : m_ramps)
        for (GradientRamp* r = head; r; r = r->next)
            ++n;
    return n;
}

void GLRenderer::destroyRamps()
{
    for (GradientRamp*& head : m_ramps) {
        while (head) {
            // Read before the delete, which frees the link. The loop writes through a reference,
            // so each slot ends up null and the table can be filled again.
            GradientRamp* next = head->next;
            delete head;
            head = next;
        }
    }
}

// ---- Registries and buffers ----

void GLRenderer::registerObject(RendererObject* object)
{
    if (object && m_registered.indexOf(object) < 0)
        m_registered.push(object);
}

void GLRenderer::unregisterObject(RendererObject* object)
{
    const int32_t index = m_registered.indexOf(object);
    if (index < 0)
        return;
    // During shutdown the entry is blanked in place, so the indices of the remaining objects do
    // not shift. Otherwise it is removed.
    if (m_shuttingDown)
        m_registered[index] = nullptr;
    else
        m_registered.removeAt(index);
}

bool GLRenderer::isRegistered(RendererObject* object) const { return object && m_registered.indexOf(object) >= 0; }

// Reuses a returned name before asking GL for a new one. The result is 0 if GL supplies none. The
// context must already be current, as createBuffer ensures.
GLuint GLRenderer::takeBufferName()
{
    if (m_freeNames.count())
        return m_freeNames.pop();
    GLuint name = 0;
    gl().GenBuffers(1, &name);
    return name;
}

void GLRenderer::returnBufferName(GLuint name)
{
    if (name)
        m_freeNames.push(name);
}

// Deletes the recycled names that no buffer object holds any more. It does not make the context
// current itself.
void GLRenderer::deleteFreeBufferNames()
{
    for (int32_t i = 0; i < m_freeNames.count(); ++i)
        gl().DeleteBuffers(1, &m_freeNames[i]);
    m_freeNames.clear();
}

std::unique_ptr<GLBufferObject> GLRenderer::createBuffer()
{
    makeCurrent();
    auto buffer = std::make_unique<GLBufferObject>(*this, takeBufferName());
    // The list holds plain pointers while the caller owns the buffer, so the destructor has to
    // take it off the list.
    if (m_buffers.indexOf(buffer.get()) < 0)
        m_buffers.push(buffer.get());
    return buffer;
}

void GLRenderer::unregisterBuffer(GLBufferObject* buffer)
{
    const int32_t index = m_buffers.indexOf(buffer);
    if (index >= 0)
        m_buffers.removeAt(index);
}

GLBufferObject::~GLBufferObject()
{
    // A buffer left without a name (none could be generated) is on the list too.
    if (m_renderer)
        m_renderer->unregisterBuffer(this);
    // Comes after unregistering because it clears m_renderer, which that step needs. The name goes
    // to the free list and is not deleted in GL.
    releaseName();
}

void GLBufferObject::releaseName()
{
    if (m_renderer && m_name)
        m_renderer->returnBufferName(m_name);
    m_renderer = nullptr;
    m_name = 0;
}

// Replaces the buffer's whole contents; for example, 4 vertices of 2 floats take 4 * 2 * 4 = 32
// bytes. A buffer without a name ignores the call and keeps its old counts.
void GLBufferObject::setVertexData(int32_t componentBytes, int32_t components, int32_t count, const void* data)
{
    if (!m_name)
        return;
    m_kind = 0;
    gl().BindBuffer(GL_ARRAY_BUFFER, m_name);
    // The cast comes first so that the multiplication runs in the wider type.
    gl().BufferData(
        GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(componentBytes) * components * count, data, GL_STATIC_DRAW);
    gl().BindBuffer(GL_ARRAY_BUFFER, 0);
    m_count = count;
    m_components = components;
    m_elementSize = componentBytes;
}

void GLBufferObject::setIndexData(int32_t count, const uint16_t* data)
{
    if (!m_name)
        return;
    // Marks the buffer as holding 16-bit indices, in contrast to the 0 that setVertexData stores.
    m_kind = 1;
    gl().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_name);
    gl().BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(2) * count, data, GL_STATIC_DRAW);
    gl().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    m_count = count;
    m_components = 1;
    m_elementSize = 2;
}

void GLBufferObject::bind()
{
    if (m_name)
        gl().BindBuffer(target(), m_name);
}

void GLBufferObject::unbind() { gl().BindBuffer(target(), 0); }

// ---- Bitmap textures ----

GLTexture* GLRenderer::bitmapTexture(FillBitmap& bitmap)
{
    // Entries are found by the bitmap's address. An uploaded entry is returned without looking at
    // the pixels, so changes to the bitmap show up after flushBitmapTextures has cleared the mark.
    BitmapTexture* entry = nullptr;
    for (BitmapTexture& e : m_bitmapTextures) {
        if (e.bitmap == &bitmap) {
            entry = &e;
            break;
        }
    }
    if (entry && entry->uploaded)
        return entry->texture.get();
    const int32_t w = bitmap.width();
    const int32_t h = bitmap.height();
    // Video frames are drawn from their own planes; palettes of 1, 2 and 4 bits have no samplers.
    if (w <= 0 || h <= 0 || bitmap.format() == 6 || bitmap.format() < 3)
        return nullptr;
    if (!entry) {
        m_bitmapTextures.push_back(BitmapTexture { &bitmap, createTexture(1), false });
        // Fetched again after push_back, which may have moved the entries. Texture pointers handed
        // out earlier survive such a move, since the textures live on the heap.
        entry = &m_bitmapTextures.back();
    }
    GLTexture& texture = *entry->texture;
    // Storage of the same size is kept, so a refill after a flush reuses the texture.
    bool ok = texture.allocate(w, h, 11);
    if (ok) {
        bitmap.lockBits(0);
        uint8_t* pixels = bitmap.getPixels();
        // The bitmap's format numbers differ from those of the texture table: its 5 is uploaded as
        // texture format 11. The row size check makes sure that a full row of 4-byte pixels is
        // there to read.
        if (pixels && bitmap.format() == 5 && bitmap.rowBytes() >= w * 4) {
            ok = texture.upload(0, 0, w, h, pixels, bitmap.rowBytes(), 11);
        } else if (pixels) {
            // Palette and 16-bit stores go through their texels as premultiplied B, G, R, A bytes.
            std::vector<uint32_t> rows(static_cast<size_t>(w) * static_cast<size_t>(h));
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    const RGBI t = bitmap.fetchTexel(x, y);
                    // Alpha goes in the top byte, so on a little-endian machine 0xff010203 lies in
                    // memory as 03 02 01 ff, the blue-first order of format 11.
                    rows[static_cast<size_t>(y) * w + x]
                        = (t.alpha() << 24) | (t.red() << 16) | (t.green() << 8) | t.blue();
                }
            }
            ok = texture.upload(0, 0, w, h, rows.data(), w * 4, 11);
        } else {
            ok = false;
        }
        // Unlocked after the upload, which reads directly from the locked pixels in the first
        // branch.
        bitmap.unlockBits();
    }
    if (!ok) {
        // Dropping the entry destroys its texture too, so the next request for this bitmap starts
        // from nothing.
        m_bitmapTextures.erase(m_bitmapTextures.begin() + (entry - m_bitmapTextures.data()));
        return nullptr;
    }
    entry->uploaded = true;
    bitmap.touchCache();
    return entry->texture.get();
}

// Ages the cache by one step. Entries uploaded since the last flush lose their mark but keep their
// texture; those not uploaded again since then are dropped. An unused bitmap therefore survives
// one flush and goes at the second.
void GLRenderer::flushBitmapTextures()
{
    makeCurrent();
    std::vector<BitmapTexture> kept;
    for (BitmapTexture& e : m_bitmapTextures) {
        if (!e.uploaded)
            continue;
        e.uploaded = false;
        kept.push_back(std::move(e));
    }
    // The old list is replaced here, which deletes the textures of the entries that were skipped.
    m_bitmapTextures = std::move(kept);
}

// Reports work for as long as the cache has entries, including ones already marked for refill, so
// a second flush can still drop them.
GPUPendingWork* GLRenderer::pendingWork() { return m_bitmapTextures.empty() ? nullptr : &m_bitmapFlush; }

} // namespace tapestry
