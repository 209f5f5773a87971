// The GL back end's clears and draws: the core's draw state turned into GL calls, each state
// change compared with the device's cache first.

#include "runtime/gpu3d/GLBuffers3D.h"
#include "runtime/gpu3d/GLContext3D.h"
#include "runtime/gpu3d/GLProgram3D.h"
#include "runtime/gpu3d/GLRenderTarget.h"
#include "runtime/gpu3d/GLTextures3D.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tapestry {

namespace {

// The index is the blend code held in the draw state, so the order must not change. Source 3 with
// destination 4 gives GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA. executeDraw also relies on 0 being
// GL_ZERO and 1 being GL_ONE when it decides that blending can be switched off.
constexpr GLenum kBlendFactors[10] = { GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
    GL_ONE_MINUS_SRC_COLOR, GL_DST_COLOR, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ONE_MINUS_DST_COLOR };
// Entry 0 must stay GL_ALWAYS: executeDraw treats compare code 0 as a depth test that passes
// everything and may switch the test off for it.
constexpr GLenum kCompareModes[8]
    = { GL_ALWAYS, GL_NEVER, GL_LESS, GL_LEQUAL, GL_EQUAL, GL_GEQUAL, GL_GREATER, GL_NOTEQUAL };
constexpr GLenum kStencilActions[8]
    = { GL_KEEP, GL_ZERO, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP, GL_REPLACE };

// A code outside 0 to 9 falls back to entry 1, GL_ONE, so the table is not read out of bounds.
GLenum blendFactor(int32_t v) { return kBlendFactors[v >= 0 && v < 10 ? v : 1]; }
// Masking with 7 keeps the index inside the eight entries even for odd input: 9 becomes 1
// (GL_NEVER) and -1 becomes 7 (GL_NOTEQUAL).
GLenum compareMode(int32_t v) { return kCompareModes[v & 7]; }
GLenum stencilAction(int32_t v) { return kStencilActions[v & 7]; }

// 0 off, 1 the same settings on both faces, 3 each face its own.
int32_t stencilModeOf(const DrawState& state)
{
    if (!state.stencilBack.any() && !state.stencilFront.any())
        return 0;
    // Equal groups need one call for both faces, while 3 makes applyStencil use the separate calls
    // per face. The results are 0, 1 and 3, which leaves 4 free as the "unknown" mark that
    // executeDraw puts in the cache.
    return state.stencilBack == state.stencilFront ? 1 : 3;
}

} // namespace

// Forgets what GL was last told, so that later comparisons fail and the state is sent again.
// Filter and wrap keys are kept on the textures, not here, because GL stores those parameters in
// the texture object.
void GLContext3D::resetStateCache()
{
    drawCache = GLStateCache {};
    // Marking x and width as stale makes the rectangle comparison in executeDraw fail, so the next
    // draw sends its scissor setting whatever it is.
    drawCache.scissor[0] = kStaleViewport;
    drawCache.scissor[2] = kStaleViewport;
    for (GLuint& unit : textureCache)
        unit = 0;
    boundFramebuffer = 0;
    // The cached value packs width and height, so 0 matches no viewport of real size.
    viewportCache = 0;
    boundVertexBuffer = 0;
    boundIndexBuffer = 0;
}

// True when slot 0 has no texture and the platform shows its back buffer directly. A null platform
// gives false, so code that has seen true may use m_platform without a further check.
bool GLContext3D::onScreenBackBuffer(const DrawState& state) const
{
    return m_platform && m_platform->isOnScreen() && !state.renderTargets[0].texture;
}

// Runs the command the device is executing: checks, GL guard, cache reset, target and viewport,
// then the clear or the draw. The order matters, because the later steps compare with a cache that
// must already be known to match GL. False means the command was skipped or failed; a command
// without effect counts as success and touches no GL.
bool GLContext3D::execute()
{
    DrawState& state = *executing();
    // A command that fails the checks is skipped (a checked native runs them again to raise).
    if (!validateDraw(state, nullptr))
        return false;
    if (hasNoEffect(state))
        return true;
    // The screen's frame starts (the display's clear and the layers under the 3-D image) before the
    // first drawing after a present; the guard below then sees the display's use of GL.
    if (m_frameEnded && onScreenBackBuffer(state))
        m_frameEnded = !m_platform->beginFrame();
    GLContextGuard guard(m_platform, GLContextGuard::kStage3DDraw, this, GLContextGuard::kStage3DResource, this);
    if (guard.failed())
        return false;
    // The cache survives this device's own resource operations; any other client discards it.
    bool changed = guard.changedByOtherClient();
    // Video textures convert their newest frame first: a conversion uses GL behind the cache.
    if (state.kind != DrawState::kClear)
        updateVideoTextures(changed);
    // This has to come before applyViewport and the draw, which would otherwise skip calls on the
    // strength of values that GL no longer holds.
    if (changed)
        resetStateCache();
    if (!applyViewport(state, changed))
        return false;
    return state.kind == DrawState::kClear ? executeClear(state) : executeDraw(state, changed);
}

// Selects and binds the render surface, then sets the viewport if its size differs from the cached
// one. False means that there is no surface or that it could not be bound, and execute then issues
// neither clear nor draw.
bool GLContext3D::applyViewport(DrawState& state, bool changed)
{
    const bool onScreen = onScreenBackBuffer(state);
    // resetStateCache has just stored 0, which is also the name of GL's default framebuffer. For
    // an off-screen target it is replaced by -1, so that the cache does not claim any framebuffer
    // is already bound.
    if (changed && !onScreen)
        boundFramebuffer = static_cast<GLuint>(-1);
    bool needsRebind = false;
    RenderSurface3D* surface = selectRenderSurface(needsRebind);
    if (!surface)
        return false;
    if (!static_cast<GLRenderTarget*>(surface)->bind())
        return false;
    const int32_t width = state.target.width;
    const int32_t height = state.target.height;
    // Width goes in the upper half and height in the lower: 640 by 480 packs to 41943520. The mask
    // keeps the height from spilling into the width bits.
    const int32_t packed = (width << 16) | (height & 0xFFFF);
    if (onScreen) {
        if (!changed && viewportCache == packed)
            return true;
        viewportCache = packed;
        gl().Viewport(m_platform->viewportX(), m_platform->viewportY(), width, height);
        return true;
    }
    if (viewportCache == packed)
        return true;
    viewportCache = packed;
    gl().Viewport(0, offScreenOriginY(state), width, height);
    return true;
}

int32_t GLContext3D::offScreenOriginY(const DrawState& state) const
{
    // The off-screen back buffer is read back from the top of its allocation (GL rows counted from
    // the bottom), so its image is drawn there too; texture targets start at row 0.
    if (state.renderTargets[0].texture || !m_platform)
        return 0;
    // A 600-row allocation with a 480-row target gives 120, so the image fills rows 120 to 599. A
    // target taller than the allocation starts at 0. Viewport and scissor both use this origin and
    // so stay aligned.
    return std::max(0, m_platform->viewportHeight() - state.target.height);
}

// glClear obeys the write masks and the scissor, so every buffer to be cleared has its mask opened
// first. The cache is updated along with GL, which lets the next draw notice the difference and
// restore its own masks. Depth and stencil requests are dropped when the target has no such
// buffer.
bool GLContext3D::executeClear(DrawState& state)
{
    const GLApi& api = gl();
    const bool depthAndStencil = state.target.depthAndStencil != 0;
    GLbitfield mask = 0;
    if ((state.clearMask & DrawState::kDepth) && depthAndStencil) {
        api.ClearDepthf(state.clearDepth);
        api.DepthMask(GL_TRUE);
        // Recording the opened mask matters: a following draw with depth writes off would
        // otherwise match the cache and write depth after all.
        drawCache.depthWrite = 1;
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if ((state.clearMask & DrawState::kStencil) && depthAndStencil) {
        api.ClearStencil(state.clearStencil);
        api.StencilMask(0xFF);
        drawCache.stencilWriteMask = 0xFF;
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (state.clearMask & DrawState::kColour) {
        api.ClearColor(state.clearRed, state.clearGreen, state.clearBlue, state.clearAlpha);
        api.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        drawCache.colourMask = 0xF;
        mask |= GL_COLOR_BUFFER_BIT;
    }
    // An all-zero rectangle means "no scissor" to executeDraw, which is the state this method
    // leaves behind. A following draw without a scissor sends nothing, and one with a rectangle
    // sends it.
    std::memset(drawCache.scissor, 0, sizeof drawCache.scissor);
    // Cache and GL both go to program 0, so the next draw binds its program again.
    drawCache.program = 0;
    api.UseProgram(0);
    if (onScreenBackBuffer(state)) {
        // glClear ignores the viewport, so on screen the scissor confines it to this image's area
        // and spares the rest of the display's framebuffer. An off-screen surface is cleared
        // whole.
        api.Enable(GL_SCISSOR_TEST);
        api.Scissor(m_platform->viewportX(), m_platform->viewportY(), state.target.width, state.target.height);
    } else {
        api.Disable(GL_SCISSOR_TEST);
    }
    api.Clear(mask);
    api.Disable(GL_SCISSOR_TEST);
    markCleared(state);
    return true;
}

namespace {

// The compression kind of a GL texture (0 for kinds without one).
uint32_t compressionKindOf(TextureResource* texture)
{
    if (auto* flat = dynamic_cast<GLTexture2D*>(texture))
        return flat->compressionKind;
    if (auto* cube = dynamic_cast<GLCubeTexture*>(texture))
        return cube->compressionKind;
    return 0;
}

// This value belongs to the anisotropic filtering extension, so applySamplers uses it solely when
// m_caps.anisotropy is set.
constexpr GLenum kTextureMaxAnisotropy = 0x84FE;

} // namespace

// Drawing into a texture leaves its smaller mip levels out of date. They are rebuilt here, when a
// draw is about to sample them, rather than after each render, so a texture rendered often but
// sampled without mips costs nothing. Clearing the flags stops later draws from repeating the work
// until the texture is rendered to again.
void GLContext3D::regenerateRenderedMipmaps(DrawState& state)
{
    for (int32_t i = 0; i < 16; ++i) {
        TextureResource* texture = state.textures[i];
        // Mip levels are read with a mip filter, a level-of-detail bias or a cube sampler.
        if (!texture || Context3DState::samplerIsPlain(state.samplers[i]))
            continue;
        if (auto* cube = dynamic_cast<GLCubeTexture*>(texture)) {
            if (cube->drawnFaces || cube->renderedFaces) {
                cube->regenerateMipmaps();
                cube->drawnFaces = 0;
                cube->renderedFaces = 0;
            }
        } else if (auto* flat = dynamic_cast<GLTexture2D*>(texture)) {
            if (flat->renderedTo) {
                flat->regenerateMipmaps();
                flat->renderedTo = 0;
            }
        }
    }
}

// Binds the textures of the 16 slots and sends changed filter and wrap settings. Units are packed,
// so unit and slot numbers differ: an empty slot takes no unit and a two-texture format takes two.
// With a two-texture format in slot 0, nothing in slot 1 and a plain texture in slot 2, units 0
// and 1 serve slot 0 and unit 2 serves slot 2.
void GLContext3D::applySamplers(DrawState& state)
{
    const GLApi& api = gl();
    regenerateRenderedMipmaps(state);
    int32_t unit = 0;
    for (int32_t i = 0; i < 16; ++i) {
        TextureResource* texture = state.textures[i];
        if (!texture)
            continue;
        auto* gltexture = dynamic_cast<GLTextureState*>(texture);
        if (!gltexture) {
            // The unit is counted even though nothing is bound, so that the textures after it keep
            // their numbers.
            ++unit;
            continue;
        }
        // A video texture without a frame, or whose source went, leaves its unit as it was.
        if (texture->kind() == GpuResource::kVideoTexture) {
            auto* video = static_cast<VideoTexture3D*>(texture);
            // The refresh must come before the test, which looks at the state it leaves.
            video->refreshTexture();
            if (!video->refreshing() || !video->hasFrame()) {
                ++unit;
                continue;
            }
        }
        // A two-texture format samples its alpha texture on the next unit.
        const uint32_t* token = state.samplers[i];
        const uint32_t compression = compressionKindOf(texture);
        const bool alphaUnit = compression == 0x20 || (compression == 0x40 && sampler3d::readFormat(token) == 6);
        // At unit 31 there is no room for a second one, so the texture falls back to a single
        // unit.
        const int32_t units = alphaUnit && unit + 1 < 32 ? 2 : 1;
        uint32_t mip = sampler3d::mip(token);
        const uint32_t filter = sampler3d::filter(token);
        const uint32_t wrap = sampler3d::wrap(token);
        const bool cube = gltexture->target == GL_TEXTURE_CUBE_MAP;
        // From here on the raised value replaces the token's: it picks the filter and goes into
        // the key, so the next draw compares like with like. With filter 1 such a cube gets
        // GL_LINEAR_MIPMAP_NEAREST instead of GL_LINEAR.
        if (mip == 0 && m_caps.forceCubeMipNearest && cube)
            mip = 1;
        const GLuint name = gltexture->copyName ? gltexture->copyName : gltexture->currentName;
        // The GL name is compared as well as the id, because one texture can switch between its
        // copy name and its current name. In the cache, -1 marks a unit holding an alpha texture;
        // if another draw has since put an ordinary texture there, its id has replaced the mark
        // and the pair is bound again.
        if (drawCache.textureUnits[unit] != texture->id() || textureCache[unit] != name
            || (units == 2 && drawCache.textureUnits[unit + 1] != -1)) {
            drawCache.textureUnits[unit] = texture->id();
            textureCache[unit] = name;
            api.ActiveTexture(GL_TEXTURE0 + unit);
            api.BindTexture(gltexture->target, name);
            if (units == 2) {
                drawCache.textureUnits[unit + 1] = -1;
                textureCache[unit + 1] = gltexture->currentAlphaName;
                api.ActiveTexture(GL_TEXTURE0 + unit + 1);
                api.BindTexture(gltexture->target, gltexture->currentAlphaName);
            }
        }
        // Bits 24 to 27 of the second word are replaced by the mip mode really used, which may
        // differ from the token's.
        const uint32_t key[2] = { token[0], (token[1] & ~(0xFu << 24)) | (mip << 24) };
        const uint32_t* cached = gltexture->samplerKey;
        // A stored key whose low byte is not 5 counts as never sent, so the parameters are sent
        // whatever else it holds.
        const bool keyValid = (cached[1] & 0xFF) == 5;
        const bool filters = !keyValid || sampler3d::filter(cached) != filter || sampler3d::mip(cached) != mip;
        // Wrap modes are not sent for cube textures.
        const bool wraps = !cube && (!keyValid || sampler3d::wrap(cached) != wrap);
        // The settings belong to the texture object, so a two-texture format needs them on both of
        // its textures. The unit is made active again because binding may have been skipped above,
        // and glTexParameter acts on the active unit.
        for (int32_t u = unit; u < unit + units && (filters || wraps); ++u) {
            api.ActiveTexture(GL_TEXTURE0 + u);
            if (filters) {
                static constexpr GLenum kNearest[3]
                    = { GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST_MIPMAP_LINEAR };
                static constexpr GLenum kLinear[3] = { GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR };
                // Capping at 2 keeps the index inside the three-entry tables.
                const uint32_t m = std::min<uint32_t>(mip, 2);
                // Anisotropic modes filter linearly, with the anisotropy the device allows when it has it.
                if (m_caps.anisotropy) {
                    // Filters 2, 3, 4 and 5 ask for 2, 4, 8 and 16 samples, capped at the device's
                    // maximum. Filters 0 and 1 send 1.0, which removes an anisotropy set by an
                    // earlier draw.
                    const float wanted = filter >= 2 && filter <= 5 ? static_cast<float>(2 << (filter - 2)) : 1.0f;
                    api.TexParameterf(gltexture->target, kTextureMaxAnisotropy,
                        filter >= 2 ? std::min(m_caps.maxAnisotropy, wanted) : 1.0f);
                }
                api.TexParameteri(gltexture->target, GL_TEXTURE_MAG_FILTER, filter == 0 ? GL_NEAREST : GL_LINEAR);
                api.TexParameteri(gltexture->target, GL_TEXTURE_MIN_FILTER,
                    static_cast<GLint>(filter == 0 ? kNearest[m] : kLinear[m]));
            }
            if (wraps) {
                // Wrap 0 clamps both axes, 1 repeats both, 2 repeats T alone and 3 repeats S
                // alone.
                api.TexParameteri(
                    gltexture->target, GL_TEXTURE_WRAP_S, (wrap == 1 || wrap == 3) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
                api.TexParameteri(
                    gltexture->target, GL_TEXTURE_WRAP_T, (wrap == 1 || wrap == 2) ? GL_REPEAT : GL_CLAMP_TO_EDGE);
            }
        }
        // The key is kept on the texture, so moving it to another unit does not send its
        // parameters again.
        gltexture->samplerKey[0] = key[0];
        gltexture->samplerKey[1] = key[1];
        unit += units;
    }
}

// Points the vertex attributes at the streams in use, packed from attribute 0: with streams 0 and
// 3 set, they become attributes 0 and 1. Two caches save calls: the stream record skips an
// unchanged stream outright, and the pointer record skips glVertexAttribPointer when the resulting
// pointer is the same.
void GLContext3D::applyVertexStreams(DrawState& state, bool changed)
{
    const GLApi& api = gl();
    // A negative count means the limit has not been asked for yet. It is held to 0 to 16, and 16
    // stands if the query writes nothing.
    if (drawCache.maxAttributes < 0) {
        GLint limit = 16;
        api.GetIntegerv(GL_MAX_VERTEX_ATTRIBS, &limit);
        drawCache.maxAttributes = std::max<int32_t>(0, std::min<int32_t>(limit, 16));
    }
    const int32_t maxAttributes = drawCache.maxAttributes;
    // After another client has used GL, the constant values read by attributes without an array
    // may be anything, so they return to 0, 0, 0, 1.
    if (changed) {
        for (int32_t i = 0; i < maxAttributes; ++i)
            api.VertexAttrib4f(static_cast<GLuint>(i), 0, 0, 0, 1);
    }
    // executeDraw sets programChanged before calling this method, and the flag must still hold
    // this draw's answer here.
    const bool rebind = m_caps.rebindBuffersAlways && m_caps.programChanged;
    int32_t a = 0;
    for (int32_t s = 0; s < 16; ++s) {
        const VertexStream& stream = state.streams[s];
        auto* buffer = dynamic_cast<GLVertexBuffer*>(stream.buffer);
        if (!stream.format || !buffer)
            continue;
        const GLStateCache::Stream wanted { stream.byteOffset, buffer->id(), stream.format };
        if (!changed && drawCache.streams[a] == wanted && !rebind) {
            ++a;
            continue;
        }
        drawCache.streams[a] = wanted;
        // The upper four bits of the format are the component count, so 0x41 is four components.
        // They are sent as normalised bytes, which the program reads as 0 to 1; the other formats
        // are floats.
        const bool bytes = stream.format == 0x41;
        GLStateCache::Pointer pointer;
        pointer.type = bytes ? GL_UNSIGNED_BYTE : GL_FLOAT;
        pointer.normalized = bytes;
        pointer.components = stream.format >> 4;
        // The vertex size is counted in 32-bit words and GL wants bytes: five words give a stride
        // of 20.
        pointer.stride = 4 * buffer->data32PerVertex();
        pointer.bufferId = buffer->id();
        if (buffer->usesGLBuffer()) {
            // glVertexAttribPointer captures the buffer bound at the time of the call, so the bind
            // must come first. The pointer is then a byte offset into that buffer.
            buffer->bind();
            buffer->sendPending();
            pointer.pointer = reinterpret_cast<const void*>(static_cast<intptr_t>(stream.byteOffset));
        } else {
            // With no buffer bound, GL takes the pointer as a memory address. A buffer left bound
            // would turn that address into a huge offset.
            if (boundVertexBuffer != 0) {
                api.BindBuffer(GL_ARRAY_BUFFER, 0);
                boundVertexBuffer = 0;
            }
            pointer.pointer = buffer->cpuData() + stream.byteOffset;
            // Emptying the record forces the pointer to be sent again, even if the address is the
            // one used last time.
            drawCache.pointers[a] = GLStateCache::Pointer {};
        }
        // This tests for "not 1" while the last loop tests for "not 0", so any third value counts
        // as unknown and is corrected either way.
        if (drawCache.attributeEnabled[a] != 1) {
            drawCache.attributeEnabled[a] = 1;
            drawCache.pointers[a] = GLStateCache::Pointer {};
            // Attributes beyond the device's limit are still tracked in the cache, but no GL call
            // is made for them.
            if (a < maxAttributes)
                api.EnableVertexAttribArray(static_cast<GLuint>(a));
        }
        if (!(drawCache.pointers[a] == pointer) || rebind) {
            drawCache.pointers[a] = pointer;
            if (a < maxAttributes) {
                api.VertexAttribPointer(static_cast<GLuint>(a), pointer.components, pointer.type,
                    pointer.normalized ? GL_TRUE : GL_FALSE, pointer.stride, pointer.pointer);
                // An instanced buffer sets its divisor; a plain one after it on this index resets it,
                // else every vertex would read the buffer's first element.
                const int32_t divisor = buffer->instancesPerElement();
                if (divisor || attributeDivisors[a]) {
                    api.VertexAttribDivisor(static_cast<GLuint>(a), static_cast<GLuint>(divisor));
                    attributeDivisors[a] = divisor;
                }
            }
        }
        ++a;
    }
    // Switches off attributes that an earlier draw used and this one does not; left enabled, they
    // would still fetch from their old buffers.
    for (int32_t i = a; i < 16; ++i) {
        if (drawCache.attributeEnabled[i] != 0 || drawCache.streams[i].bufferId) {
            drawCache.streams[i] = GLStateCache::Stream {};
            drawCache.attributeEnabled[i] = 0;
            drawCache.pointers[i] = GLStateCache::Pointer {};
            if (i < maxAttributes)
                api.DisableVertexAttribArray(static_cast<GLuint>(i));
        }
    }
}

// Sends the constants that differ from those this program last received. Uniform values live in
// the GL program, so the sent copies are kept there too and stay right when programs alternate.
// The program must already be in use, since glUniform acts on the current one.
void GLContext3D::applyConstants(DrawState& state, bool offScreen)
{
    auto* program = static_cast<GLProgram*>(state.program);
    const GLApi& api = gl();
    // Without an array location each register has its own uniform and is sent singly. A negative
    // register location means there is nothing to send to, and 16 bytes are the four floats of one
    // register.
    if (program->vertexArrayLocation < 0) {
        for (int32_t r = 0; r <= program->highestVertex; ++r) {
            if (program->vertexLocations[r] < 0
                || std::memcmp(program->vertexSent[r], state.vertexConstants[r], 16) == 0)
                continue;
            std::memcpy(program->vertexSent[r], state.vertexConstants[r], 16);
            api.Uniform4fv(program->vertexLocations[r], 1, state.vertexConstants[r]);
        }
    } else if (m_caps.uploadAllVertexConstants) {
        // This path compares nothing and sends all 250 registers on every draw.
        api.Uniform4fv(program->vertexArrayLocation, 250, state.vertexConstants[0]);
    } else {
        for (int32_t r = 0; r <= program->highestVertex;) {
            if (std::memcmp(program->vertexSent[r], state.vertexConstants[r], 16) == 0) {
                ++r;
                continue;
            }
            // Neighbouring changed registers are joined into one call. If 1, 2 and 3 changed and 4
            // did not, end stops at 4, 48 bytes are copied and three vectors are sent from
            // register 1.
            int32_t end = r;
            while (
                end <= program->highestVertex && std::memcmp(program->vertexSent[end], state.vertexConstants[end], 16))
                ++end;
            std::memcpy(program->vertexSent[r], state.vertexConstants[r], static_cast<size_t>(16 * (end - r)));
            if (program->vertexLocations[r] >= 0)
                api.Uniform4fv(program->vertexLocations[r], end - r, state.vertexConstants[r]);
            r = end;
        }
    }
    for (int32_t r = 0; r <= program->highestFragment; ++r) {
        if (program->fragmentLocations[r] < 0
            || std::memcmp(program->fragmentSent[r], state.fragmentConstants[r], 16) == 0)
            continue;
        std::memcpy(program->fragmentSent[r], state.fragmentConstants[r], 16);
        api.Uniform4fv(program->fragmentLocations[r], 1, state.fragmentConstants[r]);
    }
    if (program->orientationLocation >= 0) {
        // The sign follows the same flag that swaps the faces in culling and stencil, so the three
        // must change together.
        const float orientation = offScreen ? -1.0f : 1.0f;
        if (orientation != program->orientationSent) {
            program->orientationSent = orientation;
            api.Uniform1f(program->orientationLocation, orientation);
        }
    }
}

// The stencil test: off, one-sided or two-sided, sent only when it changed.
void GLContext3D::applyStencil(const DrawState& state, bool offScreen)
{
    const GLApi& api = gl();
    const int32_t stencilMode = stencilModeOf(state);
    if (stencilMode == 0) {
        // A cached 4, left by a switch between screen and texture, also differs from 0, so the
        // disable is sent then too.
        if (drawCache.stencilMode != 0) {
            drawCache.stencilMode = 0;
            api.Disable(GL_STENCIL_TEST);
        }
    } else if (stencilMode != drawCache.stencilMode || state.stencilWriteMask != drawCache.stencilWriteMask
        || state.stencilReadMask != drawCache.stencilReadMask || state.stencilReference != drawCache.stencilReference
        || !(state.stencilBack == drawCache.stencilBack) || !(state.stencilFront == drawCache.stencilFront)) {
        // The write mask in this cache is shared with executeClear, which sets it to 0xFF; a draw
        // using another mask therefore sends its stencil settings again after a stencil clear.
        drawCache.stencilMode = stencilMode;
        drawCache.stencilWriteMask = state.stencilWriteMask;
        drawCache.stencilReadMask = state.stencilReadMask;
        drawCache.stencilReference = state.stencilReference;
        drawCache.stencilBack = state.stencilBack;
        drawCache.stencilFront = state.stencilFront;
        api.Enable(GL_STENCIL_TEST);
        api.StencilMask(state.stencilWriteMask);
        const StencilGroup& back = state.stencilBack;
        const StencilGroup& front = state.stencilFront;
        if (stencilMode == 3) {
            // Which GL face a group belongs to depends on the target: the back group goes to
            // GL_FRONT on screen and to GL_BACK off screen.
            const GLenum first = offScreen ? GL_BACK : GL_FRONT;
            const GLenum second = offScreen ? GL_FRONT : GL_BACK;
            api.StencilFuncSeparate(first, compareMode(back.compare), state.stencilReference, state.stencilReadMask);
            // GL takes the actions in the order stencil fails, depth fails, both pass.
            api.StencilOpSeparate(first, stencilAction(back.depthPassStencilFail), stencilAction(back.depthFail),
                stencilAction(back.bothPass));
            api.StencilFuncSeparate(second, compareMode(front.compare), state.stencilReference, state.stencilReadMask);
            api.StencilOpSeparate(second, stencilAction(front.depthPassStencilFail), stencilAction(front.depthFail),
                stencilAction(front.bothPass));
        } else {
            const StencilGroup& g = stencilMode == 1 ? back : front;
            api.StencilFunc(compareMode(g.compare), state.stencilReference, state.stencilReadMask);
            api.StencilOp(stencilAction(g.depthPassStencilFail), stencilAction(g.depthFail), stencilAction(g.bothPass));
        }
    }
}

// Brings GL in line with the draw state and issues the triangles. It returns false without a
// usable program, before changing anything, and also without an index buffer, by which time the
// other state has been sent and cached.
bool GLContext3D::executeDraw(DrawState& state, bool changed)
{
    const GLApi& api = gl();
    auto* program = static_cast<GLProgram*>(state.program);
    if (!program || !program->glslProgram)
        return false;
    applySamplers(state);
    // This must be worked out before drawCache.program is updated further down, or the two ids
    // would always match.
    if (m_caps.rebindBuffersAlways)
        m_caps.programChanged = program->id() != drawCache.program;
    const uint8_t offScreen = onScreenBackBuffer(state) ? 0 : 1;
    // Culling, stencil faces and scissor rows depend on whether the target is the screen, so a
    // switch invalidates them even if the draw state is unchanged. 4 is no stencil mode, and 255
    // stands in the same way for an unknown culling.
    if (offScreen != drawCache.offScreen) {
        drawCache.offScreen = offScreen;
        drawCache.culling = 255;
        drawCache.stencilMode = 4;
        drawCache.scissor[0] = kStaleViewport;
        drawCache.scissor[2] = kStaleViewport;
    }
    // Blending.
    if (state.blendSource != drawCache.blendSource || state.blendDestination != drawCache.blendDestination) {
        drawCache.blendSource = state.blendSource;
        drawCache.blendDestination = state.blendDestination;
        // One times the source plus zero times the destination is just the source, so blending can
        // be off.
        if (state.blendSource == 1 && state.blendDestination == 0) {
            api.Disable(GL_BLEND);
        } else {
            api.Enable(GL_BLEND);
            api.BlendFunc(blendFactor(state.blendSource), blendFactor(state.blendDestination));
        }
    }
    // Culling: the on-screen image is flipped by the vertex program, a texture's is not.
    if (state.culling != drawCache.culling) {
        drawCache.culling = state.culling;
        if (state.culling == 0) {
            api.Disable(GL_CULL_FACE);
        } else {
            // Culling values other than 0, 1 and 2 keep this and discard both faces.
            GLenum face = GL_FRONT_AND_BACK;
            if (state.culling == 1)
                face = offScreen ? GL_FRONT : GL_BACK;
            else if (state.culling == 2)
                face = offScreen ? GL_BACK : GL_FRONT;
            api.Enable(GL_CULL_FACE);
            api.CullFace(face);
        }
    }
    // Depth.
    const uint8_t depthWrite = (state.writeMask >> 4) & 1;
    const uint8_t hasDepth = state.target.depthAndStencil;
    if (state.depthCompare != drawCache.depthCompare || hasDepth != drawCache.depthEnabled
        || depthWrite != drawCache.depthWrite) {
        drawCache.depthCompare = state.depthCompare;
        drawCache.depthEnabled = hasDepth;
        drawCache.depthWrite = depthWrite;
        // GL writes depth only while the depth test is enabled. A compare code of 0 (always) with
        // writing on therefore still needs the test; without writing it changes nothing and the
        // test can be off.
        if (hasDepth && (state.depthCompare != 0 || depthWrite)) {
            api.Enable(GL_DEPTH_TEST);
            api.DepthFunc(compareMode(state.depthCompare));
            api.DepthMask(depthWrite ? GL_TRUE : GL_FALSE);
        } else {
            api.Disable(GL_DEPTH_TEST);
        }
    }
    applyStencil(state, offScreen != 0);
    // Colour mask.
    const uint32_t colourMask = state.writeMask & 0xF;
    // The low four bits of the write mask are red, green, blue and alpha, and bit 4 is depth: 0x17
    // writes the three colours and depth but not alpha.
    if (colourMask != drawCache.colourMask) {
        drawCache.colourMask = colourMask;
        api.ColorMask(colourMask & 1, (colourMask >> 1) & 1, (colourMask >> 2) & 1, (colourMask >> 3) & 1);
    }
    applyVertexStreams(state, changed);
    // Program and constants.
    if (program->id() != drawCache.program) {
        drawCache.program = program->id();
        api.UseProgram(program->glslProgram->name());
    }
    // Must follow glUseProgram, or the values would go to the previous program.
    applyConstants(state, offScreen != 0);
    // Scissor.
    const int32_t rectangle[4] = { state.scissorX, state.scissorY, state.scissorWidth, state.scissorHeight };
    if (std::memcmp(rectangle, drawCache.scissor, sizeof rectangle) != 0) {
        std::memcpy(drawCache.scissor, rectangle, sizeof rectangle);
        // An empty rectangle means no scissoring here, not that everything is clipped away.
        if (state.scissorWidth < 1 || state.scissorHeight < 1) {
            api.Disable(GL_SCISSOR_TEST);
        } else {
            const double s = static_cast<double>(state.target.scaleX) * state.target.scaleY;
            const int32_t width = state.target.width;
            const int32_t height = state.target.height;
            auto nearest = [](double v) { return static_cast<int32_t>(std::lround(v)); };
            // Edges are scaled and rounded, not sizes, so rectangles that touch still touch
            // afterwards. With a scale of 2, x 10 and width 50 give edges 20 and 120; on a target
            // 100 wide the right edge is clamped to 100, leaving 80 columns.
            const int32_t xmin = std::clamp(nearest(state.scissorX * s), 0, width);
            const int32_t xmax = std::clamp(nearest((state.scissorX + state.scissorWidth) * s), 0, width);
            const int32_t ymin = std::clamp(nearest(state.scissorY * s), 0, height);
            const int32_t ymax = std::clamp(nearest((state.scissorY + state.scissorHeight) * s), 0, height);
            const bool onScreen = !offScreen;
            const int32_t ox = onScreen ? m_platform->viewportX() : 0;
            const int32_t oy = onScreen ? m_platform->viewportY() : offScreenOriginY(state);
            api.Enable(GL_SCISSOR_TEST);
            // GL counts rows from the bottom. On screen the rectangle is therefore turned over:
            // with a height of 480 and ymax 100 its lowest row is 380. Off screen the rows are
            // used as they are.
            if (offScreen)
                api.Scissor(ox + xmin, oy + ymin, xmax - xmin, ymax - ymin);
            else
                api.Scissor(ox + xmin, oy + height - ymax, xmax - xmin, ymax - ymin);
        }
    }
    // Indices and the draw.
    auto* indices = dynamic_cast<GLIndexBuffer*>(state.indexBuffer);
    if (!indices)
        return false;
    const void* pointer = nullptr;
    if (indices->usesGLBuffer()) {
        indices->bind();
        indices->sendPending();
        // Indices are 16 bits wide, so the byte offset is twice the index: a first index of 6
        // starts at byte 12.
        pointer = reinterpret_cast<const void*>(static_cast<intptr_t>(2 * state.firstIndex));
    } else {
        // As with vertices, an address in memory is read as one only while no index buffer is
        // bound.
        if (boundIndexBuffer != 0) {
            api.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
            boundIndexBuffer = 0;
        }
        pointer = indices->cpuData() + 2 * state.firstIndex;
    }
    if (state.instanced)
        api.DrawElementsInstanced(GL_TRIANGLES, 3 * state.numTriangles, GL_UNSIGNED_SHORT, pointer, state.numInstances);
    else
        api.DrawElements(GL_TRIANGLES, 3 * state.numTriangles, GL_UNSIGNED_SHORT, pointer);
    // The vertex streams have used the flag by now; clearing it keeps it from forcing a rebind
    // later.
    m_caps.programChanged = 0;
    return true;
}

} // namespace tapestry
