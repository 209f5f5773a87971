/*
 * Creates, fills and frees the OpenGL textures behind 2D, cube and rectangle textures. A store
 * call passes its level and face through members to upload, which allocates the GL storage on
 * first use, brings the pixels into the texture's format and size, and hands them to GL. Where the
 * device does not use a base level, a streamed texture also owns extra GL textures whose chains
 * begin at later levels, and switchToLevel picks the one that sampling uses through currentName.
 * Render targets may get a separate copy texture, which resolveCopy fills from the framebuffer and
 * the next upload discards. GL work runs under a context guard, and code that binds directly
 * clears the device's record of unit 0.
 */
#include "runtime/gpu3d/GLTextures3D.h"

#include "runtime/gpu3d/GLContext3D.h"
#include "runtime/gpu3d/TextureData.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace tapestry {

namespace {

constexpr GLenum kDxt1 = 0x83F0; // GL_COMPRESSED_RGB_S3TC_DXT1_EXT
constexpr GLenum kDxt5 = 0x83F3; // GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
constexpr GLenum kPvrtcRgb4 = 0x8C00; // GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG
constexpr GLenum kPvrtcRgba4 = 0x8C02; // GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG
constexpr GLenum kEtc2Rgb = 0x9274;
constexpr GLenum kEtc2Srgb = 0x9275;
constexpr GLenum kEtc2Rgba = 0x9278;
constexpr GLenum kEtc2SrgbAlpha = 0x9279;

// Takes the raw format rather than the canonical one, so 12 and 13 are listed beside 6 and 8.
bool isCompressedFormat(int32_t format) { return format == 6 || format == 8 || format == 12 || format == 13; }
int32_t canonical(int32_t format) { return textureFormatInfo(format).baseFormat; }

// A buffer that is either the caller's data or a copy of ours.
struct Pixels {
    // Points either into the caller's memory or at owned; borrowed memory must stay valid until GL
    // has read it.
    const uint8_t* data = nullptr;
    // Bytes from the start of one row to the next; a flip in prepareLevel makes it negative.
    int32_t stride = 0;
    std::unique_ptr<uint8_t[]> owned;
    void own(std::unique_ptr<uint8_t[]> bytes, int32_t rowBytes)
    {
        // This frees the buffer held before, so anything still to be read from the old data must
        // have been copied out first.
        owned = std::move(bytes);
        data = owned.get();
        stride = rowBytes;
    }
};

// The unpack alignment of the texture's format on unit 0, before a level is stored.
void prepareUnpack(const GLApi& api, int32_t format)
{
    // The binds that follow an upload's call to this land on unit 0, which is why finishUpload
    // clears the device's cache entry for that unit.
    api.ActiveTexture(GL_TEXTURE0);
    const int32_t t = canonical(format);
    // With an alignment of 4, GL would step 8 bytes between rows of three 2-byte texels, although
    // such a packed row takes only 6.
    api.PixelStorei(GL_UNPACK_ALIGNMENT, t == 9 || t == 10 ? 2 : 4);
}

// Halves an m x m image of 32-bit texels (rows packed first) the given number of times, or down to
// one texel when times is negative; m follows.
void halveSquare(Pixels& pixels, int32_t& m, int32_t times)
{
    // With m = 8, two rounds leave 2 x 2, and a negative count goes 4, 2, 1. When no round runs,
    // the pixels stay borrowed and keep their stride.
    for (int32_t i = 0; (times < 0 ? m > 1 : i < times); ++i) {
        // halvePixels takes no stride, so the rows must lie back to back. Each round leaves packed
        // rows behind, so this copy happens in the first round at most.
        if (pixels.stride != m * 4) {
            std::unique_ptr<uint8_t[]> packed(new uint8_t[static_cast<size_t>(m) * m * 4]);
            for (int32_t y = 0; y < m; ++y)
                std::memcpy(packed.get() + static_cast<size_t>(y) * m * 4,
                    pixels.data + static_cast<int64_t>(y) * pixels.stride, static_cast<size_t>(m) * 4);
            pixels.own(std::move(packed), m * 4);
        }
        const int32_t half = std::max(m / 2, 1);
        std::unique_ptr<uint8_t[]> reduced(new uint8_t[static_cast<size_t>(half) * half * 4]);
        TextureData::halvePixels(pixels.data, m, reduced.get());
        // m changes only after halvePixels has read the old size, and before own needs the new one
        // for the stride.
        m = half;
        pixels.own(std::move(reduced), m * 4);
    }
}

// Steps shared by the uploads: flip, the padded copy with the red-blue swap, conversion and the 4444
// rotation. False when the conversion fails.
bool prepareLevel(const TextureResource* texture, const GLContext3D* device, const uint8_t* data, int32_t stride,
    int32_t sourceFormat, int32_t width, int32_t height, bool flip, int32_t lw, int32_t lh, bool compressedPassThrough,
    Pixels& out)
{
    const int32_t s = canonical(sourceFormat);
    const int32_t t = canonical(texture->format());
    const int32_t bytesPerTexel = textureFormatInfo(sourceFormat).bytesPerBlock;
    const bool swizzle = s == 1 && t == 1 && !device->capabilities().nativeBgra;
    // The flip copies nothing: reading starts at the last row and steps backwards. With 4 rows of
    // 16 bytes, data moves on by 48 and the stride becomes -16, so the rows come from offsets 48,
    // 32, 16 and 0.
    if (flip && height > 0) {
        data += static_cast<int64_t>(height - 1) * stride;
        stride = -stride;
    }
    out.data = data;
    out.stride = stride;
    // Compressed data is made of blocks, not texels, so the row copy and the conversions below do
    // not apply to it.
    if (compressedPassThrough)
        return true;
    // A copy is made unless the source is already a packed lw x lh image in the right byte order.
    // A larger source is cropped and a smaller one padded: 5 x 3 pixels for an 8 x 4 level copy 5
    // columns and 3 rows, leaving 3 columns and 1 row to fill.
    if (swizzle || stride != lw * bytesPerTexel || width != lw || height != lh || flip) {
        const int32_t rowBytes = lw * bytesPerTexel;
        std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[static_cast<size_t>(rowBytes) * lh]());
        // The nothrow allocation turns a lack of memory into a failed upload instead of an
        // exception.
        if (!copy)
            return false;
        const int32_t columns = std::min(width, lw), rows = std::min(height, lh);
        TextureData::copyRows(
            data, bytesPerTexel, stride, rowBytes, columns, rows, lw - columns, lh - rows, copy.get(), swizzle);
        out.own(std::move(copy), rowBytes);
    }
    if (s != t) {
        int32_t rowBytes = 0;
        auto converted = TextureData::convert(texture, out.data, s, out.stride, lw, lh, t, rowBytes);
        if (!converted)
            return false;
        // out.data may be the padded copy made above, so it is replaced only once convert has
        // finished reading it.
        out.own(std::move(converted), rowBytes);
    }
    if (t == 10) {
        // The rotation below works in place, so pixels that still belong to the caller are copied
        // first. This happens when the source already has the right format, size and stride.
        if (!out.owned) {
            std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[static_cast<size_t>(2) * lw * lh]);
            if (!copy)
                return false;
            for (int32_t y = 0; y < lh; ++y)
                std::memcpy(copy.get() + static_cast<size_t>(y) * 2 * lw,
                    out.data + static_cast<int64_t>(y) * out.stride, static_cast<size_t>(2) * lw);
            out.own(std::move(copy), 2 * lw);
        }
        // Each 16-bit texel is rotated left by four bits, so the top four bits end up at the
        // bottom: 0x1234 becomes 0x2341. The cast drops the bits that the shift pushes above 16.
        for (int32_t y = 0; y < lh; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(out.owned.get() + static_cast<int64_t>(y) * out.stride);
            for (int32_t x = 0; x < lw; ++x)
                row[x] = static_cast<uint16_t>((row[x] << 4) | (row[x] >> 12));
        }
    }
    return true;
}

} // namespace

// GLTextureState is a separate base beside the texture class, so this is a cast across the
// hierarchy that needs the run-time type. The result is null for a null texture or one without GL
// state.
GLTextureState* glStateOf(TextureResource* texture) { return dynamic_cast<GLTextureState*>(texture); }

// Picks the GL format from kind, whose low four bits serve the formats without alpha and whose
// next four serve 8 and 13. The lowest set bit that is known wins: kind 0x50 with format 8 gives
// bits 5 and so kDxt5, while 0x40 gives kPvrtcRgba4. Only the ETC2 choices differ for sRGB. Zero
// means no match, which chooseTriple reports as failure.
GLenum compressedFormatOf(uint32_t kind, int32_t format)
{
    const bool alpha = format == 8 || format == 13;
    const bool srgb = textureFormatInfo(format).baseFormat != format;
    const uint32_t bits = alpha ? (kind >> 4) & 0xF : kind & 0xF;
    if (bits & 0x1)
        return alpha ? kDxt5 : kDxt1;
    if (bits & 0x4)
        return alpha ? kPvrtcRgba4 : kPvrtcRgb4;
    if (bits & 0x8)
        return alpha ? (srgb ? kEtc2SrgbAlpha : kEtc2Rgba) : (srgb ? kEtc2Srgb : kEtc2Rgb);
    return 0;
}

// Counts blocks of 4 x 4 texels, at 16 bytes for DXT5 and ETC2 with alpha and 8 for the others. A
// 16 x 8 DXT5 level is 4 * 2 * 16 = 128 bytes. Small levels still take a whole block, and PVRTC at
// least 2 x 2 blocks, so a 4 x 4 PVRTC level takes 32 bytes.
int32_t compressedLevelBytes(GLenum compressedFormat, int32_t width, int32_t height)
{
    const bool pvrtc = compressedFormat == kPvrtcRgb4 || compressedFormat == kPvrtcRgba4;
    const int32_t minimum = pvrtc ? 2 : 1;
    const int32_t across = std::max(width / 4, minimum), down = std::max(height / 4, minimum);
    const int32_t bytes
        = compressedFormat == kDxt5 || compressedFormat == kEtc2Rgba || compressedFormat == kEtc2SrgbAlpha ? 16 : 8;
    return across * down * bytes;
}

// ---- What the texture kinds share.

bool GLTextureState::openGuard(GLContextGuard& guard, bool alreadyGuarded)
{
    // A caller that already works under a guard passes true, and the guard it hands in is then
    // left unopened.
    if (alreadyGuarded)
        return true;
    guard.open(device->platform(), GLContextGuard::kStage3DResource, device, GLContextGuard::kStage3DDraw, device);
    return !guard.failed();
}

// Fills in the three GL format values that the TexImage2D calls use. For compressed formats the
// table's internal format is replaced by one derived from compressionKind, which is both input and
// output: a non-zero kind is kept, and zero falls back to DXT if the device's flags allow it.
// Format 8 with kind 0 and flag 0x10 set becomes kind 0x10 and so kDxt5. With neither a kind nor a
// flag, internalFormat ends as 0 and the result is false.
bool GLTextureState::chooseTriple(int32_t format, uint32_t& compressionKind)
{
    const GLFormat& triple = device->glFormat(format);
    internalFormat = triple.internalFormat;
    pixelFormat = triple.pixelFormat;
    pixelType = triple.pixelType;
    if (isCompressedFormat(format)) {
        const uint32_t flags = device->capabilities().compressionFlags;
        if (compressionKind == 0 && (format == 6 || format == 12) && (flags & 0x01))
            compressionKind = 0x01;
        if (compressionKind == 0 && (format == 8 || format == 13) && (flags & 0x10))
            compressionKind = 0x10;
        internalFormat = compressedFormatOf(compressionKind, format);
    }
    return internalFormat != 0;
}

// Defines every level of the main texture and of the extra streaming textures, for one face or
// six. With fromLevel, texture j leaves out the first j sizes: for 8 x 4, the main texture holds 8
// x 4, 4 x 2, 2 x 1 and 1 x 1, while texture 1 starts with 4 x 2 as its level 0. Without it, each
// texture gets the complete chain.
bool GLTextureState::defineChains(
    int32_t levels, int32_t faces, int32_t width, int32_t height, bool compressed, bool fromLevel)
{
    const GLApi& api = gl();
    api.ActiveTexture(GL_TEXTURE0);
    // Names are stored from index 1 so that the index equals the streaming level; callers cap
    // levels at 16, the last index the cleanup loops visit.
    if (levels > 0)
        api.GenTextures(levels, levelNames + 1);
    api.GenTextures(1, &name);
    if (!name)
        return false;
    currentName = name;
    std::vector<uint8_t> zeros;
    for (int32_t j = 0; j <= levels; ++j) {
        api.BindTexture(target, j == 0 ? name : levelNames[j]);
        for (int32_t face = 0; face < faces; ++face) {
            const GLenum faceTarget = faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face) : target;
            const int32_t skip = fromLevel ? j : 0;
            int32_t w = width, h = height;
            for (int32_t k = 0;; ++k) {
                const int32_t lw = std::max(w, 1), lh = std::max(h, 1);
                if (k >= skip) {
                    if (compressed) {
                        // One zero buffer of the first level's size serves the smaller levels too.
                        if (zeros.empty()) {
                            const int32_t size = compressedLevelBytes(internalFormat, lw, lh);
                            if (size <= 0)
                                return false;
                            zeros.assign(static_cast<size_t>(size), 0);
                        }
                        api.CompressedTexImage2D(faceTarget, k - skip, internalFormat, lw, lh, 0,
                            compressedLevelBytes(internalFormat, lw, lh), zeros.data());
                    } else {
                        api.TexImage2D(faceTarget, k - skip, static_cast<GLint>(internalFormat), lw, lh, 0, pixelFormat,
                            pixelType, nullptr);
                    }
                }
                // The chain ends when both sides have reached 1. The shorter side stays at 1 until
                // then, so 8 x 2 gives 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
                if (lw == 1 && lh == 1)
                    break;
                w >>= 1;
                h >>= 1;
            }
        }
    }
    api.BindTexture(target, 0);
    return true;
}

// Chooses the GL texture to sample once the levels from the given one onwards are present. A
// positive level selects the streaming texture of that index. Level 0 means the main texture's
// chain is complete, so the streaming textures are deleted for good. A negative level changes
// nothing.
void GLTextureState::switchToLevel(int32_t level)
{
    if (level < 0)
        return;
    const GLuint before = currentName;
    if (level > 0) {
        currentName = levelNames[std::min(level, 16)];
        currentAlphaName = alphaLevelNames[std::min(level, 16)];
    } else {
        for (int32_t j = 1; j <= 16; ++j) {
            if (levelNames[j])
                gl().DeleteTextures(1, &levelNames[j]);
            if (alphaLevelNames[j])
                gl().DeleteTextures(1, &alphaLevelNames[j]);
            levelNames[j] = alphaLevelNames[j] = 0;
        }
        currentName = name;
        currentAlphaName = alphaName;
    }
    // The old name may just have been deleted, and GL can hand out a deleted name again, so a
    // record of it must not survive in the device.
    if (currentName != before)
        device->forgetTexture(before);
}

// Gives the number of streaming textures, besides the main one, that must receive a level. Texture
// j starts at level j, so no j above level applies, and textures past the first available level
// are left out. Level 5 with first available 2 and 4 streaming levels gives 2; with first
// available 0 it gives 4. The uploads call markLevel first, so that the new level counts as
// available.
int32_t GLTextureState::uploadTextureCount(
    int32_t level, int32_t firstAvailable, int32_t streamingLevels, bool useBaseLevel)
{
    if (streamingLevels == 0 || useBaseLevel)
        return 0;
    return std::min(level, firstAvailable > 0 && firstAvailable < streamingLevels ? firstAvailable : streamingLevels);
}

// Makes the texture that will receive rendered images, with a 1 x 1 placeholder per face that
// resolveCopy later replaces at full size. It succeeds without doing anything when the device
// needs no copies or one exists already. On a GL error the name is deleted again, so a non-zero
// copyName means a usable copy.
bool GLTextureState::prepareCopy(int32_t faces)
{
    if (!device->capabilities().copyRenderTextures || copyName)
        return true;
    GLContextGuard guard;
    if (!openGuard(guard, false))
        return false;
    const GLApi& api = gl();
    api.GenTextures(1, &copyName);
    api.BindTexture(target, copyName);
    for (int32_t face = 0; face < faces; ++face)
        api.TexImage2D(faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face) : target, 0,
            static_cast<GLint>(internalFormat), 1, 1, 0, pixelFormat, pixelType, nullptr);
    // The default minifying filter needs a full mipmap chain; with nearest filtering, the single
    // level is enough for the texture to be complete.
    api.TexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    api.TexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    api.TexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    api.TexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    api.BindTexture(target, 0);
    if (api.GetError() != GL_NO_ERROR) {
        api.DeleteTextures(1, &copyName);
        copyName = 0;
        return false;
    }
    markSamplerStale();
    device->textureCache[0] = 0;
    return true;
}

// Copies the lower left width x height pixels of the currently bound framebuffer into the copy
// texture, so the render target must still be bound. CopyTexImage2D redefines the level, which
// replaces the 1 x 1 placeholder. Without copyRenderTextures there is nothing to do and the result
// is true; otherwise prepareCopy must have succeeded since the last upload.
bool GLTextureState::resolveCopy(GLenum faceTarget, int32_t width, int32_t height)
{
    if (!device->capabilities().copyRenderTextures)
        return true;
    if (!copyName)
        return false;
    GLContextGuard guard;
    if (!openGuard(guard, false))
        return false;
    gl().BindTexture(target, copyName);
    gl().CopyTexImage2D(faceTarget, 0, internalFormat, 0, 0, width, height, 0);
    device->textureCache[0] = 0;
    return true;
}

// Opens no guard of its own; finishUpload calls it while the upload's context is current. Without
// it the copy would go on holding the image from before the upload.
void GLTextureState::dropCopy()
{
    if (copyName) {
        gl().DeleteTextures(1, &copyName);
        copyName = 0;
    }
}

// ---- 2D textures.

GLTexture2D::GLTexture2D(GLContext3D* device, int32_t width, int32_t height, int32_t format,
    bool optimizeForRenderToTexture, int32_t streamingLevels)
    : Texture2D(device, width, height, format, optimizeForRenderToTexture, streamingLevels)
    , GLTextureState(device, GL_TEXTURE_2D)
{
}

// If detach has already deleted the names, deleteNames returns at once here.
GLTexture2D::~GLTexture2D() { releaseGL(); }

// Counts the main texture and the streaming ones, but not the alpha textures or the render copy.
int32_t GLTexture2D::glTextureCount() const
{
    int32_t count = name ? 1 : 0;
    for (GLuint level : levelNames)
        count += level ? 1 : 0;
    return count;
}

// Creates the storage on first use; a non-zero name means this is done, so upload and
// prepareRenderTarget can call it each time. Size and format are checked before any GL call.
// Passing true to defineChains makes streaming texture j begin at the size of level j.
bool GLTexture2D::allocate(bool alreadyGuarded)
{
    if (name)
        return true;
    if (!sizeFits() || !chooseTriple(m_format, compressionKind))
        return false;
    resetLevels();
    markSamplerStale();
    renderedTo = 0;
    device->textureCache[0] = 0;
    const int32_t levels = device->capabilities().useBaseLevel ? 0 : std::min(m_streamingLevels, 16);
    GLContextGuard guard;
    if (!openGuard(guard, alreadyGuarded))
        return false;
    if (!defineChains(levels, 1, m_width, m_height, isCompressedFormat(m_format), true))
        return false;
    return gl().GetError() == GL_NO_ERROR;
}

bool GLTexture2D::upload(const uint8_t* data, int32_t stride, int32_t sourceFormat, int32_t width, int32_t height,
    bool flip, bool alreadyGuarded)
{
    if (!allocate(alreadyGuarded) || !hasGLTexture() || !data)
        return false;
    const int32_t level = uploadLevel;
    int32_t lw = m_width >> level, lh = m_height >> level;
    // Both sides at zero means the level lies beyond the chain, while a single zero side is raised
    // to 1. For 8 x 2, level 2 is 2 x 1, level 3 is 1 x 1 and level 4 is refused.
    if (lw < 1 && lh < 1)
        return false;
    lw = std::max(lw, 1);
    lh = std::max(lh, 1);
    const bool compressedSource = isCompressedFormat(canonical(sourceFormat));
    Pixels pixels;
    // The pixels are prepared before the guard opens, so a failed conversion leaves the texture's
    // existing levels untouched.
    if (!prepareLevel(this, device, data, stride, sourceFormat, width, height, flip, lw, lh, compressedSource, pixels))
        return false;
    GLContextGuard guard;
    if (!openGuard(guard, alreadyGuarded))
        return false;
    const GLApi& api = gl();
    prepareUnpack(api, m_format);
    markLevel(level);
    const int32_t u
        = uploadTextureCount(level, firstAvailableLevel(), m_streamingLevels, device->capabilities().useBaseLevel);
    const bool compressedTarget = isCompressedFormat(m_format);
    // The same image goes to a different level number in each texture, because texture j starts j
    // levels later: level 3 is level 3 of the main texture, level 2 of texture 1 and level 1 of
    // texture 2.
    for (int32_t j = 0; j <= u; ++j) {
        api.BindTexture(GL_TEXTURE_2D, j == 0 ? name : levelNames[std::min(j, 16)]);
        if (compressedTarget)
            api.CompressedTexImage2D(GL_TEXTURE_2D, level - j, internalFormat, lw, lh, 0,
                compressedLevelBytes(internalFormat, lw, lh), pixels.data);
        else
            api.TexImage2D(GL_TEXTURE_2D, level - j, static_cast<GLint>(internalFormat), lw, lh, 0, pixelFormat,
                pixelType, pixels.data);
    }
    if (m_streamingLevels != 0)
        switchToLevel(firstAvailableLevel());
    renderedTo = 0;
    return finishUpload(GL_TEXTURE_2D);
}

// Allocates the storage if nothing has been uploaded yet, since a texture can be rendered to
// without ever having received pixels.
bool GLTexture2D::prepareRenderTarget(int32_t)
{
    if (!device || !allocate(false) || !name)
        return false;
    return prepareCopy(1);
}

bool GLTexture2D::resolveRenderTarget(int32_t) { return resolveCopy(GL_TEXTURE_2D, m_width, m_height); }

// The common last step of the uploads, run while their guard is still open. GL keeps an error
// until it is read, so the one check at the end also covers the calls made before it.
bool GLTextureState::finishUpload(GLenum boundTarget)
{
    const GLApi& api = gl();
    api.BindTexture(boundTarget, 0);
    markSamplerStale();
    device->textureCache[0] = 0;
    dropCopy();
    return api.GetError() == GL_NO_ERROR;
}

// Works on the render copy when there is one, because resolveCopy puts the rendered image there
// and not in the main texture. It opens no guard, so the context must already be current.
void GLTextureState::regenerateMipmaps()
{
    const GLApi& api = gl();
    api.ActiveTexture(GL_TEXTURE0);
    api.BindTexture(target, copyName ? copyName : name);
    api.GenerateMipmap(target);
    api.BindTexture(target, 0);
    device->textureCache[0] = 0;
}

namespace {

// Deletes the GL names of a texture under a guard; the names are cleared either way.
void deleteNames(GLTextureState& state)
{
    // The main name stands for the whole set: zero means nothing was allocated or all was
    // released, so a second call does nothing.
    if (!state.name)
        return;
    GLContextGuard guard;
    if (state.openGuard(guard, false)) {
        state.device->platform()->flush();
        const GLApi& api = gl();
        for (GLuint* texture : { &state.name, &state.alphaName, &state.copyName })
            if (*texture)
                api.DeleteTextures(1, texture);
        for (int32_t j = 1; j <= 16; ++j) {
            if (state.levelNames[j])
                api.DeleteTextures(1, &state.levelNames[j]);
            if (state.alphaLevelNames[j])
                api.DeleteTextures(1, &state.alphaLevelNames[j]);
        }
        // Must come before the names are cleared below, since currentName may be one of the
        // streaming textures just deleted.
        state.device->forgetTexture(state.currentName);
    }
    // Cleared even if the guard could not be opened, so that no later call uses these names and
    // allocate would start afresh.
    state.name = state.alphaName = state.copyName = state.currentName = state.currentAlphaName = 0;
    std::fill(std::begin(state.levelNames), std::end(state.levelNames), 0);
    std::fill(std::begin(state.alphaLevelNames), std::end(state.alphaLevelNames), 0);
}

} // namespace

void GLTexture2D::releaseGL()
{
    deleteNames(*this);
    m_width = m_height = m_format = 0;
}

// ---- Cube textures.

GLCubeTexture::GLCubeTexture(
    GLContext3D* device, int32_t size, int32_t format, bool optimizeForRenderToTexture, int32_t streamingLevels)
    : CubeTexture(device, size, format, optimizeForRenderToTexture, streamingLevels)
    , GLTextureState(device, GL_TEXTURE_CUBE_MAP)
{
}

GLCubeTexture::~GLCubeTexture() { releaseGL(); }

void GLCubeTexture::releaseGL()
{
    deleteNames(*this);
    m_width = m_height = m_format = 0;
    // allocate adds to levelShift as it halves the size, so the count has to go back to zero
    // together with the size.
    levelShift = 0;
}

bool GLCubeTexture::allocate(bool alreadyGuarded)
{
    if (name)
        return true;
    if (m_width < 1 || m_width > 1024 || m_format < 1 || m_format > 15)
        return false;
    const int32_t limit = device->capabilities().maxCubeTextureSize;
    // Halves the cube until it fits the device and counts the steps: 1024 with a limit of 256
    // leaves 256 and levelShift 2. From here on m_width is the reduced edge, and m_width <<
    // levelShift gives back the full one. A limit of 0 leaves the size as it is.
    while (limit > 0 && m_width > limit && m_width > 1) {
        m_width >>= 1;
        m_height = m_width;
        ++levelShift;
    }
    if (!chooseTriple(m_format, compressionKind))
        return false;
    resetLevels();
    // Zero can stand for none, because level 0 always keeps at least one texel in the reduced
    // cube.
    std::fill(std::begin(vanishedLevel), std::end(vanishedLevel), 0);
    markSamplerStale();
    device->textureCache[0] = 0;
    const int32_t levels = device->capabilities().useBaseLevel ? 0 : std::min(m_streamingLevels, 16);
    GLContextGuard guard;
    if (!openGuard(guard, alreadyGuarded))
        return false;
    if (!defineChains(levels, 6, m_width, m_width, isCompressedFormat(m_format), false))
        return false;
    return gl().GetError() == GL_NO_ERROR;
}

bool GLCubeTexture::upload(const uint8_t* data, int32_t stride, int32_t sourceFormat, int32_t width, int32_t height,
    bool flip, bool alreadyGuarded)
{
    if (!allocate(alreadyGuarded) || !hasGLTexture() || !data)
        return false;
    const int32_t level = uploadLevel;
    const int32_t face = uploadFace;
    // The edge of this level in the full cube, which is the size the caller's data has: a reduced
    // edge of 256 with levelShift 2 gives 512 for level 1.
    int32_t m = (m_width << levelShift) >> level;
    if (m <= 0 || face < 0 || face > 5)
        return false;
    const bool passThrough = sourceFormat == 6 || sourceFormat == 8;
    Pixels pixels;
    if (!prepareLevel(this, device, data, stride, sourceFormat, width, height, flip, m, m, passThrough, pixels))
        return false;
    const bool compressedTarget = isCompressedFormat(m_format);
    // Halving the image levelShift times lets it keep its level number. In a 1024 cube reduced to
    // 256, level 1 goes from 512 to 128, which is level 1 of the smaller cube.
    if (levelShift >= 1 && !compressedTarget) {
        // The smallest levels have no counterpart in the reduced cube. With 1024 reduced to 256,
        // level 8 still shrinks from 4 to 1, but level 9 has an edge of 2 and would shrink to
        // nothing.
        if ((m >> levelShift) < 1)
            return storeVanishedLevel(pixels.data, pixels.stride, m, face, level, alreadyGuarded);
        if (textureFormatInfo(canonical(m_format)).bytesPerBlock != 4)
            m >>= levelShift;
        else
            halveSquare(pixels, m, levelShift);
    } else if (compressedTarget && level < levelShift) {
        // Compressed images are not halved, so a level larger than the reduced cube is dropped and
        // the call still counts as a success.
        return true;
    }
    GLContextGuard guard;
    if (!openGuard(guard, alreadyGuarded))
        return false;
    const GLApi& api = gl();
    prepareUnpack(api, m_format);
    api.BindTexture(GL_TEXTURE_CUBE_MAP, name);
    markLevel(face, level);
    const int32_t u
        = uploadTextureCount(level, firstAvailableLevel(), m_streamingLevels, device->capabilities().useBaseLevel);
    const GLenum faceTarget = GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face);
    // Halved data is already the reduced cube's level; compressed data keeps its level of the full
    // chain, which sits levelShift levels lower in the reduced one.
    const int32_t shift = compressedTarget ? levelShift : 0;
    for (int32_t j = 0; j <= u; ++j) {
        // With levelShift 2, compressed level 3 of a 1024 cube has an edge of 128 and becomes
        // level 1 of the 256 cube.
        const int32_t glLevel = level - shift - j;
        // Texture j begins after this level, so it has no place for it.
        if (glLevel < 0)
            continue;
        api.BindTexture(GL_TEXTURE_CUBE_MAP, j == 0 ? name : levelNames[std::min(j, 16)]);
        if (compressedTarget)
            api.CompressedTexImage2D(
                faceTarget, glLevel, internalFormat, m, m, 0, compressedLevelBytes(internalFormat, m, m), pixels.data);
        else
            api.TexImage2D(
                faceTarget, glLevel, static_cast<GLint>(internalFormat), m, m, 0, pixelFormat, pixelType, pixels.data);
        // Wrapping belongs to the texture object, so it is set on each texture bound in the loop.
        api.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        api.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // Levels are counted along the full chain, so the first available one can lie past the end of
    // the reduced chain; the cap keeps it on the last level.
    switchToLevel(std::min(firstAvailableLevel(), chainLevels() - 1));
    renderedFaces = 0;
    return finishUpload(GL_TEXTURE_CUBE_MAP);
}

// Turns a level too small for the reduced cube into the 1 x 1 image at the end of its chain, so
// that streaming has something to show early. Among such levels the larger image wins: if 10
// arrives first, 9 replaces it, and a later 10 is ignored. Without streaming the data is dropped
// and the result is true.
bool GLCubeTexture::storeVanishedLevel(
    const uint8_t* data, int32_t stride, int32_t m, int32_t face, int32_t level, bool alreadyGuarded)
{
    if (m_streamingLevels == 0 || (vanishedLevel[face] != 0 && vanishedLevel[face] < level))
        return true;
    Pixels pixels;
    // Borrows the buffer that upload still holds, which stays alive for the whole of this call.
    pixels.data = data;
    pixels.stride = stride;
    if (textureFormatInfo(canonical(m_format)).bytesPerBlock == 4)
        halveSquare(pixels, m, -1);
    GLContextGuard guard;
    if (!openGuard(guard, alreadyGuarded))
        return false;
    const GLApi& api = gl();
    prepareUnpack(api, m_format);
    markLevel(face, level);
    vanishedLevel[face] = level;
    const GLenum faceTarget = GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face);
    const int32_t last = chainLevels() - 1;
    const int32_t textures = device->capabilities().useBaseLevel ? 0 : std::min(m_streamingLevels, 16);
    // As in upload, texture j takes the image j levels lower: with last = 8 and 4 streaming
    // levels, the main texture gets level 8 and the others 7, 6, 5 and 4.
    for (int32_t j = 0; j <= textures && last - j >= 0; ++j) {
        const GLuint texture = j == 0 ? name : levelNames[j];
        // switchToLevel(0) may have deleted the streaming textures, and binding name 0 would write
        // to GL's default texture.
        if (!texture)
            continue;
        api.BindTexture(GL_TEXTURE_CUBE_MAP, texture);
        api.TexImage2D(
            faceTarget, last - j, static_cast<GLint>(internalFormat), 1, 1, 0, pixelFormat, pixelType, pixels.data);
        api.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        api.TexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    switchToLevel(std::min(firstAvailableLevel(), last));
    renderedFaces = 0;
    return finishUpload(GL_TEXTURE_CUBE_MAP);
}

bool GLCubeTexture::prepareRenderTarget(int32_t)
{
    if (!device || !allocate(false) || !name)
        return false;
    return prepareCopy(6);
}

// The six face targets are consecutive GL values, so the face number is added to the first. The
// copy is square and has the reduced edge.
bool GLCubeTexture::resolveRenderTarget(int32_t face)
{
    return resolveCopy(GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face), m_width, m_width);
}

// ---- Rectangle textures.

GLRectangleTexture::GLRectangleTexture(
    GLContext3D* device, int32_t width, int32_t height, int32_t format, bool optimizeForRenderToTexture)
    : RectangleTexture(device, width, height, format, optimizeForRenderToTexture)
    , GLTextureState(device, GL_TEXTURE_2D)
{
}

GLRectangleTexture::~GLRectangleTexture() { releaseGL(); }

void GLRectangleTexture::releaseGL()
{
    deleteNames(*this);
    m_width = m_height = m_format = 0;
}

// Creates a single-level texture, so there is no chain to define and no streaming. Either side may
// be as large as the greater of the profile's and the device's limit.
bool GLRectangleTexture::allocate(bool alreadyGuarded)
{
    if (name)
        return true;
    const int32_t profileLimit = device->maxTextureSizeForProfile();
    const int32_t limit = std::max(profileLimit, device->capabilities().maxTextureSize);
    if (m_width < 1 || m_height < 1 || m_width > limit || m_height > limit || m_format == 6 || m_format == 8
        || m_format < 1 || m_format > 15)
        return false;
    const GLFormat& triple = device->glFormat(m_format);
    internalFormat = triple.internalFormat;
    pixelFormat = triple.pixelFormat;
    pixelType = triple.pixelType;
    if (!internalFormat)
        return false;
    markSamplerStale();
    device->textureCache[0] = 0;
    GLContextGuard guard;
    if (!openGuard(guard, alreadyGuarded))
        return false;
    const GLApi& api = gl();
    api.GenTextures(1, &name);
    if (!name)
        return false;
    api.BindTexture(GL_TEXTURE_2D, name);
    api.TexImage2D(
        GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), m_width, m_height, 0, pixelFormat, pixelType, nullptr);
    // OpenGL ES 2 treats a texture whose sides are not powers of two as complete only with clamped
    // wrapping and a filter that uses no mipmaps.
    api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    m_streamingLevels = 0;
    currentName = name;
    api.BindTexture(GL_TEXTURE_2D, 0);
    return api.GetError() == GL_NO_ERROR;
}

bool GLRectangleTexture::upload(const uint8_t* data, int32_t stride, int32_t sourceFormat, int32_t width,
    int32_t height, bool flip, bool alreadyGuarded)
{
    // Checked before allocate, so a call with no usable pixels does not create a GL texture.
    if (width == 0 || height == 0 || isCompressedFormat(sourceFormat) || !data)
        return false;
    if (!allocate(alreadyGuarded) || !name)
        return false;
    Pixels pixels;
    // Sized to the whole texture whatever the source's size, because TexImage2D below replaces the
    // entire level.
    if (!prepareLevel(this, device, data, stride, sourceFormat, width, height, flip, m_width, m_height, false, pixels))
        return false;
    GLContextGuard guard;
    if (!openGuard(guard, alreadyGuarded))
        return false;
    const GLApi& api = gl();
    prepareUnpack(api, m_format);
    api.BindTexture(GL_TEXTURE_2D, name);
    api.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), m_width, m_height, 0, pixelFormat, pixelType,
        pixels.data);
    initialContent = 0;
    markComplete();
    return finishUpload(GL_TEXTURE_2D);
}

bool GLTexture2D::storeLevel(
    int32_t level, const uint8_t* data, int32_t stride, int32_t sourceFormat, int32_t width, int32_t height, bool flip)
{
    // upload takes the level from this member and not as an argument, so it has to be set first.
    uploadLevel = level;
    return upload(data, stride, sourceFormat, width, height, flip, false);
}

bool GLCubeTexture::storeFace(int32_t face, int32_t level, const uint8_t* data, int32_t stride, int32_t sourceFormat,
    int32_t width, int32_t height, bool flip)
{
    uploadLevel = level;
    // Like the level, the face reaches upload through a member; upload refuses values outside 0 to
    // 5.
    uploadFace = face;
    return upload(data, stride, sourceFormat, width, height, flip, false);
}

bool GLRectangleTexture::store(
    const uint8_t* data, int32_t stride, int32_t sourceFormat, int32_t width, int32_t height, bool flip)
{
    return upload(data, stride, sourceFormat, width, height, flip, false);
}

void GLTexture2D::detach()
{
    // deleteNames reaches the GL context through device, so it runs before the base class
    // detaches.
    deleteNames(*this);
    Texture2D::detach();
}

void GLCubeTexture::detach()
{
    deleteNames(*this);
    CubeTexture::detach();
}

void GLRectangleTexture::detach()
{
    deleteNames(*this);
    RectangleTexture::detach();
}

} // namespace tapestry
