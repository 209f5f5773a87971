#include "runtime/gpu3d/GLContext3D.h"
#include "runtime/gpu3d/GLVideoTexture.h"

#include "runtime/gpu3d/GLProgram3D.h"

#include "runtime/gpu3d/GLBuffers3D.h"
#include "runtime/gpu3d/GLRenderTarget.h"
#include "runtime/gpu3d/GLTextures3D.h"
#include "runtime/render/bitmaps/PixelStore.h"

#include <algorithm>
#include <cstring>

namespace tapestry {

namespace {

constexpr GLenum kMaxViewportDims = 0x0D3A;
constexpr GLenum kMaxRenderbufferSize = 0x84E8;
constexpr GLenum kMaxCubeMapTextureSize = 0x851C;
constexpr GLenum kMaxVertexUniformVectors = 0x8DFB;
constexpr GLenum kMaxFragmentUniformVectors = 0x8DFD;
constexpr GLenum kMaxVertexAttribs = 0x8869;
constexpr GLenum kMaxTextureMaxAnisotropy = 0x84FF;
constexpr GLenum kBgraExt = 0x80E1;
constexpr GLenum kHalfFloatOes = 0x8D61;
constexpr GLenum kRgba16f = 0x881A;
constexpr GLenum kHalfFloat = 0x140B;

const char* stringOf(GLenum name)
{
    const GLubyte* text = gl().GetString(name);
    return text ? reinterpret_cast<const char*>(text) : "";
}

GLint integerOf(GLenum name)
{
    GLint values[4] = {};
    gl().GetIntegerv(name, values);
    return values[0];
}

} // namespace

// ---- GLPlatformContext.

bool GLPlatformContext::drawToBitmap(GLRenderTarget* backBuffer, PixelStore* pixels)
{
    if (!backBuffer || !pixels)
        return false;
    pixels->lockBits(1);
    uint8_t* bits = pixels->getPixels();
    const bool ok = bits && pixels->format() == 5;
    if (ok)
        backBuffer->readPixels(bits, pixels->getWidth(), pixels->getHeight(), pixels->rowBytes(), !pixels->hasAlpha());
    pixels->unlockBits();
    return ok;
}

// ---- GLContextGuard.

void GLContextGuard::open(GLPlatformContext* platform, int32_t ownerKind, const void* owner, int32_t mode,
    const void* otherOwner, bool defaultChanged)
{
    close();
    m_platform = platform;
    m_open = true;
    m_changed = false;
    m_lock = nullptr;
    Stage3DActivity* activity = platform ? platform->activity : nullptr;
    if (!platform || (activity && activity->playerExists() && !activity->applicationActive())) {
        m_beginFailed = m_endFailed = true;
        if (activity && activity->scriptRunning())
            activity->raise(kError3DBackground);
        return;
    }
    m_beginFailed = !platform->begin();
    m_lock = &platform->ownerLock();
    const GLOwnerLock::Previous previous = m_lock->take(ownerKind, owner);
    bool claim;
    if (mode == kClaim)
        claim = ownerKind != kNoOwner;
    else if (previous.reason == mode)
        claim = ownerKind != kNoOwner && previous.holder != otherOwner;
    else
        claim = ownerKind != kNoOwner;
    if (!claim)
        m_lock->restore(previous);
    m_changed = (previous.reason != ownerKind || previous.holder != owner) ? true : defaultChanged;
    m_owner = owner;
    m_previousHolder = previous.holder;
    m_previousReason = previous.reason;
    m_endFailed = m_beginFailed ? true : !platform->makeCurrent(m_changed);
}

void GLContextGuard::close()
{
    if (!m_open)
        return;
    m_open = false;
    if (!m_platform)
        return;
    if (m_lock) {
        if (!m_endFailed)
            m_platform->release();
        m_lock->release();
        m_lock = nullptr;
    }
    if (!m_beginFailed)
        m_platform->end();
}

// ---- GLContext3D.

GLContext3D::GLContext3D(GLPlatformContext* platform, int32_t profile)
    : Context3DState(profile)
    , m_platform(platform)
{
    if (m_platform)
        m_platform->registerDevice(this);
    m_caps.useBufferObjects = 0;
    m_backBuffer = new GLRenderTarget(this, GLRenderTarget::kBackBuffer);
    adoptBackBufferSurface(m_backBuffer);
}

GLContext3D::~GLContext3D()
{
    releaseEverything();
    {
        GLContextGuard guard(m_platform, GLContextGuard::kStage3DTeardown, this, GLContextGuard::kClaim, nullptr);
        freeRenderSurfaces();
        dropBackBufferSurface();
        m_backBuffer = nullptr;
    }
    if (m_platform)
        m_platform->unregisterDevice(this);
    m_ownedPlatform.reset();
}

bool GLContext3D::probeCapabilities()
{
    GLContextGuard guard(m_platform, GLContextGuard::kStage3DResource, nullptr, GLContextGuard::kClaim, nullptr);
    if (guard.failed())
        return false;
    const std::string vendor = stringOf(GL_VENDOR);
    const std::string renderer = stringOf(GL_RENDERER);
    const GLint maxTex = integerOf(GL_MAX_TEXTURE_SIZE);
    const int32_t major = m_platform->glesMajorVersion();
    const bool imagination = vendor == "Imagination Technologies";
    bool fragmentUniformsOk = true, halfFloat = true, derivatives = true;
    if (major <= 2) {
        if (imagination && (renderer == "PowerVR SGX 543" || renderer == "PowerVR SGX 554"))
            fragmentUniformsOk = true;
        else
            fragmentUniformsOk
                = integerOf(kMaxVertexUniformVectors) >= 251 && integerOf(kMaxFragmentUniformVectors) > 64;
        halfFloat = m_platform->hasExtension("GL_OES_texture_half_float")
            && m_platform->hasExtension("GL_OES_texture_half_float_linear");
        derivatives = m_platform->hasExtension("GL_OES_standard_derivatives");
    }
    const bool allFlags = fragmentUniformsOk && halfFloat && derivatives;
    if (m_profile == kAutomatic) {
        if (maxTex < 2048)
            return false;
        if (maxTex < 4096)
            m_profile = kBaseline;
        else if (major <= 2)
            m_profile = allFlags ? kStandardConstrained : kBaselineExtended;
        else if (integerOf(kMaxVertexAttribs) < 16)
            m_profile = kStandard;
        else if (integerOf(kMaxFragmentUniformVectors) < 200)
            m_profile = kStandard;
        else
            m_profile = kStandardExtended;
    } else {
        if (integerOf(GL_MAX_TEXTURE_SIZE) < maxTextureSizeForProfile())
            return false;
        if (major <= 2 && m_profile > kStandardConstrained)
            return false;
        if (m_profile == kStandardConstrained && !allFlags)
            return false;
        if (m_profile == kStandardExtended
            && (integerOf(kMaxVertexAttribs) < 16 || integerOf(kMaxFragmentUniformVectors) < 200))
            return false;
    }
    const GLint cubeLimit = integerOf(kMaxCubeMapTextureSize);
    m_caps.useBufferObjects = 1;
    if (vendor.find("Qualcomm") != std::string::npos && renderer.find("Adreno") != std::string::npos) {
        m_caps.rebindBuffersAlways = 1;
        m_caps.useBufferObjects = 0;
    }
    m_caps.maxCubeTextureSize = std::min(cubeLimit, 1024);
    uint32_t limit = static_cast<uint32_t>(std::min(maxTex, 16384));
    GLint viewport[4] = {};
    gl().GetIntegerv(kMaxViewportDims, viewport);
    limit = std::min({ limit, static_cast<uint32_t>(integerOf(kMaxRenderbufferSize)),
        static_cast<uint32_t>(viewport[0]), static_cast<uint32_t>(viewport[1]) });
    m_caps.maxTextureSize = static_cast<int32_t>(limit);
    if (limit < 2048)
        return false;
    uint32_t flags = 0;
    if (m_platform->hasExtension("GL_IMG_texture_compression_pvrtc"))
        flags |= 0x44;
    if (major >= 3)
        flags |= 0x88;
    if (m_platform->hasExtension("GL_EXT_texture_compression_s3tc"))
        flags |= 0x11;
    if (m_platform->hasExtension("GL_EXT_texture_compression_dxt1"))
        flags |= 0x01;
    if (m_platform->hasExtension("GL_EXT_texture_compression_dxt5"))
        flags |= 0x10;
    if ((flags & 0x10) && (flags & 0x20))
        flags &= ~0x10u;
    if ((flags & 0x01) && (flags & 0x02))
        flags &= ~0x01u;
    if ((flags & 0x40) && (flags & 0x30))
        flags &= ~0x40u;
    m_caps.compressionFlags = flags;
    m_caps.allowCubeFaceDetachCopy = 1;
    m_caps.isSgx540 = imagination && renderer == "PowerVR SGX 540";
    m_caps.shadowSmallBuffers = (imagination && renderer.find("PowerVR") != std::string::npos)
        || (vendor == "Qualcomm" && renderer.find("Adreno") != std::string::npos);
    std::string model;
    if (m_platform->deviceModel(model))
        m_caps.copyRenderTextures = (model == "sholes" || model == "mapphone_CDMA") && imagination;
    m_caps.forceCubeMipNearest
        = m_caps.copyRenderTextures || (imagination && renderer.find("PowerVR SGX 543") != std::string::npos);
    m_caps.useBaseLevel = 0;
    m_caps.nativeBgra = 0;
    m_caps.anisotropy = 0;
    m_caps.uploadAllVertexConstants = 0;
    for (int32_t id = 0; id < 17; ++id)
        m_formats[id] = GLFormat { id, 0, 0, 0 };
    m_formats[1] = { 1, kBgraExt, kBgraExt, GL_UNSIGNED_BYTE };
    m_formats[2]
        = major >= 3 ? GLFormat { 2, kRgba16f, GL_RGBA, kHalfFloat } : GLFormat { 2, GL_RGBA, GL_RGBA, kHalfFloatOes };
    m_formats[9] = { 9, GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5 };
    m_formats[10] = { 10, GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4 };
    m_formats[11] = { 11, kBgraExt, kBgraExt, GL_UNSIGNED_BYTE };
    if (!m_caps.nativeBgra) {
        m_formats[1].internalFormat = m_formats[1].pixelFormat = GL_RGBA;
        m_formats[11].internalFormat = m_formats[11].pixelFormat = GL_RGBA;
    }
    if (m_caps.anisotropy) {
        GLint value = integerOf(kMaxTextureMaxAnisotropy);
        m_caps.maxAnisotropy = static_cast<float>(value);
    }
    return true;
}

bool GLContext3D::presentHook()
{
    {
        GLContextGuard guard(m_platform, GLContextGuard::kStage3DResource, this, GLContextGuard::kStage3DDraw, this);
        if (!guard.failed() && m_backBuffer)
            m_backBuffer->unbind();
        m_frameEnded = true;
    }
    return Context3DState::presentHook();
}

bool GLContext3D::presentBackBuffer() { return m_platform && m_platform->present(m_backBuffer); }

void GLContext3D::forgetTexture(GLuint name)
{
    for (GLuint& entry : textureCache)
        if (entry == name)
            entry = 0;
}

Texture2D* GLContext3D::createTexture(
    int32_t width, int32_t height, int32_t format, bool optimizeForRenderToTexture, int32_t streamingLevels)
{
    return new GLTexture2D(this, width, height, format, optimizeForRenderToTexture, streamingLevels);
}

CubeTexture* GLContext3D::createCubeTexture(
    int32_t size, int32_t format, bool optimizeForRenderToTexture, int32_t streamingLevels)
{
    return new GLCubeTexture(this, size, format, optimizeForRenderToTexture, streamingLevels);
}

RectangleTexture* GLContext3D::createRectangleTexture(
    int32_t width, int32_t height, int32_t format, bool optimizeForRenderToTexture)
{
    return new GLRectangleTexture(this, width, height, format, optimizeForRenderToTexture);
}

ProgramResource* GLContext3D::createProgram() { return new GLProgram(this); }

VideoTexture3D* GLContext3D::createVideoTexture()
{
    return m_videoTextureMaker ? m_videoTextureMaker(*this) : new GLVideoTexture(this);
}

IndexBufferBase* GLContext3D::createIndexBuffer(int32_t numIndices, bool dynamic)
{
    auto* buffer = new GLIndexBuffer(this, numIndices, dynamic);
    buffer->allocate(numIndices);
    return buffer;
}

VertexBufferBase* GLContext3D::createVertexBuffer(
    int32_t numVertices, int32_t data32PerVertex, bool dynamic, int32_t instancesPerElement)
{
    auto* buffer = new GLVertexBuffer(this, numVertices, data32PerVertex, dynamic, instancesPerElement);
    buffer->allocate(numVertices, data32PerVertex);
    return buffer;
}

bool GLContext3D::drawToBitmapData(PixelStore* bitmap)
{
    if (!bitmap || !m_platform)
        return false;
    drain();
    GLContextGuard guard(m_platform, GLContextGuard::kStage3DResource, this, GLContextGuard::kStage3DDraw, this);
    if (guard.failed())
        return false;
    return m_platform->drawToBitmap(m_backBuffer, bitmap);
}

void GLContext3D::driverInfo(std::string& text)
{
    text = "OpenGL";
    GLContextGuard guard(m_platform, GLContextGuard::kStage3DResource, this, GLContextGuard::kStage3DDraw, this);
    if (guard.failed())
        text += " (Context Failed)";
}

RenderSurface3D* GLContext3D::createRenderSurface(int32_t kind)
{
    if (kind == GLRenderTarget::kBackBuffer && m_backBuffer)
        return nullptr;
    return new GLRenderTarget(this, kind);
}

} // namespace tapestry
