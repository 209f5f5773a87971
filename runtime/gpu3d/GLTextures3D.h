#pragma once

#include "runtime/gpu3d/GpuResources.h"
#include "runtime/render/gpu/GLApi.h"

#include <cstdint>

namespace tapestry {

class GLContext3D;
class GLContextGuard;

// The GL side of a texture: its GL names, the GL triple chosen at allocation, the level textures of
// streaming textures and the sampler state last applied. The draw path binds currentName (or
// copyName when the copy workaround made one).
class GLTextureState {
public:
    static constexpr uint32_t kStaleSamplerWord = 0xFFFFF005u;

    explicit GLTextureState(GLContext3D* device, GLenum target)
        : device(device)
        , target(target)
    {
    }
    virtual ~GLTextureState() = default;
    virtual bool prepareRenderTarget(int32_t) { return true; }
    virtual bool resolveRenderTarget(int32_t) { return true; }
    virtual void noEffect() { }

    void markSamplerStale()
    {
        samplerKey[0] = 0;
        samplerKey[1] = kStaleSamplerWord;
    }

    // What the texture kinds share. Opens a resource guard unless the caller holds one (false when
    // it fails).
    bool openGuard(GLContextGuard& guard, bool alreadyGuarded);
    // Picks the GL triple of the format (compressed formats: from the compression kind, choosing
    // the device's default first when none is chosen yet); false when there is none.
    bool chooseTriple(int32_t format, uint32_t& compressionKind);
    // Makes level textures 1..levels and name, and defines on each (with faces faces) the chain from
    // width x height down to 1 x 1: level texture j from mip level j on (fromLevel) or the whole
    // chain. False when no name was made or a level has no size.
    bool defineChains(int32_t levels, int32_t faces, int32_t width, int32_t height, bool compressed, bool fromLevel);
    // Samples from the level texture of the first available level (name once it is 0), deleting
    // the level textures then; the device forgets the old name's bindings.
    void switchToLevel(int32_t level);
    // How many textures (after name) an upload of the level stores into.
    static int32_t uploadTextureCount(
        int32_t level, int32_t firstAvailable, int32_t streamingLevels, bool useBaseLevel);
    // The copy workaround: a 1 x 1 copy texture of the triple (faces faces) made once; the copy of
    // the framebuffer into it at resolve.
    bool prepareCopy(int32_t faces);
    bool resolveCopy(GLenum faceTarget, int32_t width, int32_t height);
    // Forgets the copy texture after new content was uploaded.
    void dropCopy();
    // Regenerates the mip levels of a texture that was rendered to (the copy texture when there is one).
    void regenerateMipmaps();
    // The end of an upload: the target unbound, the sampler key stale, unit 0 forgotten, the copy
    // texture dropped; true when GL reported no error (GL errors after an upload are reported).
    bool finishUpload(GLenum boundTarget);

    GLContext3D* device;
    GLuint currentName = 0;
    GLuint currentAlphaName = 0;
    GLuint name = 0;
    GLuint alphaName = 0;
    GLuint copyName = 0;
    GLenum internalFormat = 0;
    GLenum pixelFormat = 0;
    GLenum pixelType = 0;
    GLenum target;
    // Index 1-16: the texture whose chain starts at that mip level.
    GLuint levelNames[17] = {};
    GLuint alphaLevelNames[17] = {};
    uint32_t samplerKey[2] = { 0, kStaleSamplerWord };
    int32_t levelShift = 0;
};

// The GL texture state of a core texture (null when it has none).
GLTextureState* glStateOf(TextureResource* texture);

// The GL compressed format of a compression kind for a format id (0 when none).
GLenum compressedFormatOf(uint32_t compressionKind, int32_t format);
// The byte size of a compressed level of w x h.
int32_t compressedLevelBytes(GLenum compressedFormat, int32_t width, int32_t height);

// A 2D texture in GL: the full chain in name, and for streaming textures level textures 1..n, so
// that sampling starts at the largest level uploaded.
class GLTexture2D final : public Texture2D, public GLTextureState {
public:
    GLTexture2D(GLContext3D* device, int32_t width, int32_t height, int32_t format, bool optimizeForRenderToTexture,
        int32_t streamingLevels);
    ~GLTexture2D() override;
    bool hasGLTexture() const { return name != 0; }
    bool hasStorage() const override { return hasGLTexture(); }
    void setCompressionKind(uint32_t kind) override
    {
        TextureResource::setCompressionKind(kind);
        compressionKind = kind;
    }
    // Makes the GL textures of the chain (and the level textures); true when they exist.
    bool allocate(bool alreadyGuarded);
    // Stores the core's upload level from source data of the source format.
    bool upload(const uint8_t* data, int32_t stride, int32_t sourceFormat, int32_t width, int32_t height, bool flip,
        bool alreadyGuarded);
    // The level uploaded (upload with uploadLevel set to it).
    bool storeLevel(int32_t level, const uint8_t* data, int32_t stride, int32_t sourceFormat, int32_t width,
        int32_t height, bool flip) override;
    bool prepareAsRenderTarget() override { return prepareRenderTarget(0); }
    bool prepareRenderTarget(int32_t face) override;
    bool resolveRenderTarget(int32_t face) override;
    // Deletes the GL textures; the size and format become 0.
    void releaseGL();
    // The context goes before the script object holding the texture: its GL names go now, while
    // the device can still delete them; the size and format stay.
    void detach() override;

    // The level the next upload stores; the compression kind chosen (bits of the compression flags).
    int32_t uploadLevel = 0;
    uint32_t compressionKind = 0;
    // The largest level from which the chain is uploaded (0 complete, -1 a required level missing).
    int32_t firstAvailableLevel() const { return m_missingSummary; }
    // How many GL textures allocate made.
    int32_t glTextureCount() const;
};

// A cube texture in GL: six faces per texture, reduced at allocation while the size exceeds the
// device's cube limit (fullSize keeps the size asked for).
class GLCubeTexture final : public CubeTexture, public GLTextureState {
public:
    GLCubeTexture(
        GLContext3D* device, int32_t size, int32_t format, bool optimizeForRenderToTexture, int32_t streamingLevels);
    ~GLCubeTexture() override;
    bool hasGLTexture() const { return name != 0; }
    bool hasStorage() const override { return hasGLTexture(); }
    void setCompressionKind(uint32_t kind) override
    {
        TextureResource::setCompressionKind(kind);
        compressionKind = kind;
    }
    bool allocate(bool alreadyGuarded);
    bool upload(const uint8_t* data, int32_t stride, int32_t sourceFormat, int32_t width, int32_t height, bool flip,
        bool alreadyGuarded);
    bool storeFace(int32_t face, int32_t level, const uint8_t* data, int32_t stride, int32_t sourceFormat,
        int32_t width, int32_t height, bool flip) override;
    int32_t fullSize() const override { return m_width << levelShift; }
    bool prepareAsRenderTarget() override { return prepareRenderTarget(0); }
    bool prepareRenderTarget(int32_t face) override;
    bool resolveRenderTarget(int32_t face) override;
    // Deletes the GL textures; the size and format become 0.
    void releaseGL();
    // The context goes before the script object holding the texture: its GL names go now, while
    // the device can still delete them; the size and format stay.
    void detach() override;

    int32_t uploadLevel = 0;
    int32_t uploadFace = 0;
    uint32_t compressionKind = 0;
    int32_t firstAvailableLevel() const { return m_missingSummary; }
    uint32_t renderedFaces = 0;
    // Per face, the largest level too small for the reduced cube that gave the face its smallest
    // level (0 none).
    int32_t vanishedLevel[6] = { 0, 0, 0, 0, 0, 0 };

private:
    // A streaming upload of a level that vanishes in the reduced cube: its image, reduced to one
    // texel, becomes the face's smallest level unless a larger vanished level already gave it.
    bool storeVanishedLevel(
        const uint8_t* data, int32_t stride, int32_t m, int32_t face, int32_t level, bool alreadyGuarded);
};

// A rectangle texture in GL: one level, clamped, linear.
class GLRectangleTexture final : public RectangleTexture, public GLTextureState {
public:
    GLRectangleTexture(
        GLContext3D* device, int32_t width, int32_t height, int32_t format, bool optimizeForRenderToTexture);
    ~GLRectangleTexture() override;
    bool hasGLTexture() const { return name != 0; }
    bool allocate(bool alreadyGuarded);
    bool upload(const uint8_t* data, int32_t stride, int32_t sourceFormat, int32_t width, int32_t height, bool flip,
        bool alreadyGuarded);
    bool store(
        const uint8_t* data, int32_t stride, int32_t sourceFormat, int32_t width, int32_t height, bool flip) override;
    bool prepareAsRenderTarget() override { return true; }
    // Deletes the GL texture; the size and format become 0.
    void releaseGL();
    // The context goes before the script object holding the texture: its GL names go now, while
    // the device can still delete them; the size and format stay.
    void detach() override;
};

} // namespace tapestry
