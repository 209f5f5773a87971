/*
 * Keeps the renderbuffer that a GL surface draws into, and presents it by copying it to the
 * device's window, reading it back into memory, or both. Configurations are offered from a fixed
 * table filtered by the display, and the ids chosen from it decide the colour format when
 * createRenderbuffer allocates storage. A change of properties only marks the storage as needed;
 * the next createRenderbuffer replaces it, and the attach after that is forced. The GL work needs
 * the device's context, so the main entry points make it current first, and the device must
 * outlive the surface.
 */
#include "platform/host/gl/EglPlatformSurface.h"

#include "platform/host/app/DeviceProfile.h"
#include "platform/host/gl/EglDevice.h"
#include "runtime/render/gpu/GLFramebuffer.h"

#include <cstdlib>
#include <cstring>

namespace tapestry::host {

namespace {

// The last number of a row is its id and equals its position, 0 to 31. colourFormatOf picks the
// format by ranges of these ids, so the two must change together. Rows 28 to 31 have 5-6-5 colour
// but 32 in the fifth column, and they get GL_RGBA8.
constexpr DrawableConfig kConfigs[EglPlatformSurface::kConfigCount] = {
    { 8, 8, 8, 8, 32, 24, 8, 2, 0, 0, 0 },
    { 8, 8, 8, 8, 32, 24, 8, 1, 0, 0, 1 },
    { 8, 8, 8, 8, 32, 24, 8, 0, 0, 0, 2 },
    { 8, 8, 8, 8, 32, 24, 8, 2, 0, 1, 3 },
    { 8, 8, 8, 8, 32, 24, 8, 1, 0, 1, 4 },
    { 8, 8, 8, 8, 32, 24, 8, 0, 0, 1, 5 },
    { 5, 6, 5, 0, 16, 24, 8, 2, 0, 0, 6 },
    { 5, 6, 5, 0, 16, 24, 8, 1, 0, 0, 7 },
    { 5, 6, 5, 0, 16, 24, 8, 0, 0, 0, 8 },
    { 5, 6, 5, 0, 16, 24, 8, 2, 0, 1, 9 },
    { 5, 6, 5, 0, 16, 24, 8, 1, 0, 1, 10 },
    { 5, 6, 5, 0, 16, 24, 8, 0, 0, 1, 11 },
    { 8, 8, 8, 8, 32, 0, 0, 2, 0, 0, 12 },
    { 8, 8, 8, 8, 32, 0, 0, 1, 0, 0, 13 },
    { 8, 8, 8, 8, 32, 0, 0, 0, 0, 0, 14 },
    { 8, 8, 8, 8, 32, 0, 0, 2, 0, 1, 15 },
    { 8, 8, 8, 8, 32, 0, 0, 1, 0, 1, 16 },
    { 8, 8, 8, 8, 32, 0, 0, 0, 0, 1, 17 },
    { 5, 6, 5, 0, 16, 0, 0, 2, 0, 0, 18 },
    { 5, 6, 5, 0, 16, 0, 0, 1, 0, 0, 19 },
    { 5, 6, 5, 0, 16, 0, 0, 0, 0, 0, 20 },
    { 5, 6, 5, 0, 16, 0, 0, 2, 0, 1, 21 },
    { 5, 6, 5, 0, 16, 0, 0, 1, 0, 1, 22 },
    { 5, 6, 5, 0, 16, 0, 0, 0, 0, 1, 23 },
    { 8, 8, 8, 8, 32, 24, 8, 4, 0, 0, 24 },
    { 8, 8, 8, 8, 32, 0, 0, 4, 0, 0, 25 },
    { 8, 8, 8, 8, 32, 24, 8, 4, 0, 1, 26 },
    { 8, 8, 8, 8, 32, 0, 0, 4, 0, 1, 27 },
    { 5, 6, 5, 0, 32, 24, 8, 4, 0, 0, 28 },
    { 5, 6, 5, 0, 32, 0, 0, 4, 0, 0, 29 },
    { 5, 6, 5, 0, 32, 24, 8, 4, 0, 1, 30 },
    { 5, 6, 5, 0, 32, 0, 0, 4, 0, 1, 31 },
};

// The colour storage of an id: 5-6-5 for the 16-bit ones, else 8 bits per channel.
GLenum colourFormatOf(int32_t id) { return (id >= 6 && id <= 11) || (id >= 18 && id <= 23) ? GL_RGB565 : GL_RGBA8; }

} // namespace

const DrawableConfig* EglPlatformSurface::configTable() { return kConfigs; }

// strtof stops at the second dot, so "7.1.2" becomes 7.1; text that does not start with a number
// becomes 0.
EglPlatformSurface::EglPlatformSurface(GLSurfaceOwner* owner, EglDevice& device, const DeviceProfile& profile)
    : GLPlatformSurface(owner)
    , m_device(device)
    , m_systemVersion(std::strtof(profile.systemVersion.c_str(), nullptr))
{
}

EglPlatformSurface::~EglPlatformSurface()
{
    // GL names can be deleted only with their context current. If that fails, nothing is deleted
    // here.
    if (makeCurrent()) {
        releaseRenderbuffer();
        if (m_presentFramebuffer)
            gl().DeleteFramebuffers(1, &m_presentFramebuffer);
    }
}

// Colour bits must be equal, not merely sufficient: a 5-6-5 entry needs a 5-6-5 display
// configuration, and an 8-8-8 one does not serve it. An entry with no alpha accepts any alpha.
bool EglPlatformSurface::matchesDisplay(const DrawableConfig& config) const
{
    // Samples, depth and stencil live in framebuffers of our own; the display's config gives the colour.
    for (const EglDevice::Config& egl : m_device.configs())
        if (egl.red == config.redBits && egl.green == config.greenBits && egl.blue == config.blueBits
            && (config.alphaBits == 0 || egl.alpha == config.alphaBits))
            return true;
    return false;
}

// A filtered result points into m_offered, so it is valid only until the next call, which rebuilds
// the list. When nothing fits, the result is null and the count 0.
const DrawableConfig* EglPlatformSurface::platformData(int32_t& count)
{
    // A configuration the display cannot show is not offered; ids stay those of the table.
    m_offered.clear();
    for (const DrawableConfig& config : kConfigs)
        if (matchesDisplay(config))
            m_offered.push_back(config);
    // With nothing filtered out, the constant table is returned, and that pointer stays valid.
    if (m_offered.size() == kConfigCount) {
        count = kConfigCount;
        return kConfigs;
    }
    count = static_cast<int32_t>(m_offered.size());
    return m_offered.empty() ? nullptr : m_offered.data();
}

bool EglPlatformSurface::setDrawableProperties(int32_t kind, int32_t id)
{
    // Another kind is ignored, though the storage is still marked for replacement. The id is
    // stored unchecked.
    if (kind >= 0 && kind < 3)
        m_configIds[kind] = id;
    m_needsStorage = 1;
    return true;
}

bool EglPlatformSurface::createRenderbuffer()
{
    if (!makeCurrent())
        return false;
    // An existing renderbuffer keeps its name and only gets new storage; pending commands are
    // flushed before that. When it exists and needs no storage, both branches and the allocation
    // are skipped.
    if (m_renderbuffer && m_needsStorage) {
        gl().Flush();
        gl().BindRenderbuffer(GL_RENDERBUFFER, m_renderbuffer);
    } else if (!m_renderbuffer) {
        // GL keeps errors until they are read, so older ones are cleared first; otherwise the
        // check below could blame them on GenRenderbuffers.
        drainGLErrors();
        gl().GenRenderbuffers(1, &m_renderbuffer);
        if (gl().GetError() != GL_NO_ERROR || !m_renderbuffer) {
            m_renderbuffer = 0;
            return false;
        }
        m_needsStorage = 1;
    }
    if (m_needsStorage) {
        m_needsStorage = 0;
        int32_t id = -1;
        // The first id that is not negative wins, in the order of the kinds: -1, 7, 3 gives 7.
        for (int32_t kind = 0; kind < 3 && id < 0; ++kind)
            id = m_configIds[kind];
        // A width or height of zero or less becomes 1, so an empty layer still gets valid storage.
        const int32_t width = m_settings.width > 0 ? m_settings.width : 1;
        const int32_t height = m_settings.height > 0 ? m_settings.height : 1;
        gl().BindRenderbuffer(GL_RENDERBUFFER, m_renderbuffer);
        // With no id set, 14 is used, whose format is GL_RGBA8.
        gl().RenderbufferStorage(GL_RENDERBUFFER, colourFormatOf(id < 0 ? 14 : id), width, height);
        gl().BindRenderbuffer(GL_RENDERBUFFER, 0);
        if (gl().GetError() != GL_NO_ERROR)
            return false;
        m_storageWidth = width;
        m_storageHeight = height;
        // The renderbuffer may have kept its name, which then cannot show that the storage is new;
        // this flag tells attachToFramebuffer.
        m_storageFresh = 1;
    }
    // Reached only on success; a failed allocation returns earlier and leaves the change flags
    // set.
    clearChangeFlags();
    return true;
}

// Expects the context to be current. Marking the storage as needed makes the next
// createRenderbuffer start afresh; the framebuffer used for presenting is kept.
void EglPlatformSurface::releaseRenderbuffer()
{
    if (!m_renderbuffer)
        return;
    gl().BindRenderbuffer(GL_RENDERBUFFER, 0);
    gl().DeleteRenderbuffers(1, &m_renderbuffer);
    m_renderbuffer = 0;
    m_storageWidth = m_storageHeight = 0;
    m_needsStorage = 1;
}

bool EglPlatformSurface::makeCurrent() { return m_device.makeCurrent().ok(); }

void EglPlatformSurface::releaseCurrent() { m_device.releaseCurrent(); }

bool EglPlatformSurface::attachToFramebuffer(GLFramebuffer& framebuffer)
{
    // The flag is used up by one attach, so later attaches of the same storage are not forced.
    const bool forced = m_storageFresh != 0;
    m_storageFresh = 0;
    return framebuffer.attachScreenRenderbuffer(m_renderbuffer, forced);
}

bool EglPlatformSurface::presentsOnScreen() const { return m_device.onScreen(); }

bool EglPlatformSurface::present()
{
    if (!m_renderbuffer || !makeCurrent())
        return false;
    // Presenting binds framebuffers of its own, so the caller's binding is saved here and restored
    // at the end.
    GLint savedFramebuffer = 0;
    gl().GetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer);
    gl().BindRenderbuffer(GL_RENDERBUFFER, m_renderbuffer);
    // This must come before the binding below, because it discards depth and stencil of the
    // framebuffer bound on entry. Colour is not in the list, as it is still to be shown.
    if (m_discardOnPresent) {
        const GLenum attachments[2] = { GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT };
        discardFramebufferAny(GL_FRAMEBUFFER, 2, attachments);
    }
    // Made on the first present and reused until the destructor deletes it.
    if (!m_presentFramebuffer)
        gl().GenFramebuffers(1, &m_presentFramebuffer);
    gl().BindFramebuffer(GL_FRAMEBUFFER, m_presentFramebuffer);
    // Attached on every present, because the renderbuffer may have been released and created again
    // since the last one.
    gl().FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_renderbuffer);
    bool shown = true;
    const int32_t w = m_storageWidth;
    const int32_t h = m_storageHeight;
    // On a window a frame is read back only when asked for in advance, and for one frame;
    // off-screen the lasting m_readBack setting decides. The single request is cleared in both
    // cases.
    const bool readBack = m_device.onScreen() ? m_readBackNext : m_readBack;
    m_readBackNext = false;
    if (readBack) {
        // The frame is read back, bottom row first from GL, into top-first blue-first words.
        m_readRows.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        gl().PixelStorei(GL_PACK_ALIGNMENT, 4);
        gl().ReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, m_readRows.data());
        m_presented.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        for (int32_t row = 0; row < h; ++row) {
            // Turns the rows over: with h = 3, row 0 of the result comes from GL's row 2.
            const uint8_t* from = m_readRows.data() + static_cast<size_t>(h - 1 - row) * w * 4;
            uint32_t* to = m_presented.data() + static_cast<size_t>(row) * w;
            // The bytes R 11, G 22, B 33, A FF become the word 0xFF112233, which lies in
            // little-endian memory as 33 22 11 FF.
            for (int32_t x = 0; x < w; ++x)
                to[x] = uint32_t { from[4 * x + 3] } << 24 | uint32_t { from[4 * x] } << 16
                    | uint32_t { from[4 * x + 1] } << 8 | from[4 * x + 2];
        }
        m_presentedWidth = w;
        m_presentedHeight = h;
    }
    if (m_device.onScreen()) {
        gl().BindFramebuffer(GL_READ_FRAMEBUFFER, m_presentFramebuffer);
        gl().BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The frame fills the window with its shape kept, centred on black, nearest pixel.
        int32_t windowWidth = w;
        // If the window's size cannot be read, the frame's own size stands and the copy is one to
        // one.
        int32_t windowHeight = h;
        if (Result<EglDevice::Size> window = m_device.windowSize()) {
            windowWidth = window->width;
            windowHeight = window->height;
        }
        int32_t x0 = 0;
        int32_t y0 = 0;
        int32_t x1 = w;
        int32_t y1 = h;
        if ((windowWidth != w || windowHeight != h) && windowWidth > 0 && windowHeight > 0 && w > 0 && h > 0) {
            // Compares the two shapes by cross-multiplying in 64 bits, which avoids rounding and
            // overflow. A 320 x 480 frame in a 1000 x 600 window: 1000 * 480 is more than 600 *
            // 320, so the height limits, across is 600 * 320 / 480 = 400 and down is 600. The
            // frame then runs from x 300 to 700 and y 0 to 600.
            const int64_t across = int64_t { windowWidth } * h <= int64_t { windowHeight } * w
                ? windowWidth
                : static_cast<int32_t>(int64_t { windowHeight } * w / h);
            const int64_t down = across == windowWidth ? int64_t { windowWidth } * h / w : windowHeight;
            x0 = static_cast<int32_t>((windowWidth - across) / 2);
            y0 = static_cast<int32_t>((windowHeight - down) / 2);
            x1 = x0 + static_cast<int32_t>(across);
            y1 = y0 + static_cast<int32_t>(down);
        }
        // The blit and the bars' clear pass no scissor and write every channel; the display's state
        // is put back after them.
        GLint scissorOn = 0;
        GLint writeMask[4] = { 1, 1, 1, 1 };
        gl().GetIntegerv(GL_SCISSOR_TEST, &scissorOn);
        gl().GetIntegerv(GL_COLOR_WRITEMASK, writeMask);
        gl().Disable(GL_SCISSOR_TEST);
        gl().ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // When the frame covers the whole window there are no bars, and the clear is skipped.
        if (x0 != 0 || y0 != 0 || x1 != windowWidth || y1 != windowHeight) {
            // Every clear sets its own colour: this one need not be put back.
            gl().ClearColor(0, 0, 0, 1);
            gl().Clear(GL_COLOR_BUFFER_BIT);
        }
        // Both framebuffers have their first row at the bottom, so unlike the read-back this copy
        // needs no flip.
        glBlitFramebufferAny(0, 0, w, h, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl().ColorMask(writeMask[0] ? GL_TRUE : GL_FALSE, writeMask[1] ? GL_TRUE : GL_FALSE,
            writeMask[2] ? GL_TRUE : GL_FALSE, writeMask[3] ? GL_TRUE : GL_FALSE);
        if (scissorOn)
            gl().Enable(GL_SCISSOR_TEST);
        // A failed swap is only remembered, so that the bindings below are still restored.
        // Off-screen the result stays true.
        shown = m_device.swapBuffers().ok();
    }
    // Counts this frame even when the swap failed; only the early return at the top leaves it
    // uncounted.
    ++m_presentCount;
    gl().BindRenderbuffer(GL_RENDERBUFFER, 0);
    gl().BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer));
    return shown;
}

bool EglPlatformSurface::getDrawableSize(int32_t& width, int32_t& height)
{
    if (!m_renderbuffer)
        return false;
    // The size of the allocated storage, not of the current settings, so a resize shows here only
    // after createRenderbuffer has run.
    width = m_storageWidth;
    height = m_storageHeight;
    return true;
}

bool EglPlatformSurface::setUpLayer()
{
    // Allocates nothing itself; the next createRenderbuffer does.
    m_needsStorage = 1;
    return makeCurrent();
}

bool EglPlatformSurface::applyPlatformLimits()
{
    exactColourBits = exactAlphaBits = 0;
    maxLevel = 2;
    screenMultisample = 1;
    screenCoverage = offscreenMultisample = offscreenCoverage = supersampleFallback = 0;
    rendererFlagA = rendererFlagB = 1;
    colour16 = framebufferColour16 = 0;
    colourAsTexture = 1;
    clearScreenDirectly = 1;
    // The other branch reads strings from GL, so the context must be current there. Without the
    // Apple extension, powerOfTwo is set only for the two renderer names tested, and a null
    // renderer string gives 0.
    if (glMajor > 1) {
        powerOfTwo = 0;
    } else {
        const char* extensions = reinterpret_cast<const char*>(gl().GetString(GL_EXTENSIONS));
        const char* renderer = reinterpret_cast<const char*>(gl().GetString(GL_RENDERER));
        if (extensionLevel(extensions, "texture_2D_limited_npot") == kAPPLE)
            powerOfTwo = 0;
        else
            powerOfTwo = renderer && (std::strstr(renderer, "PowerVR") || std::strstr(renderer, "Apple Software"));
    }
    packedDepthStencil = 1;
    retainedAllowed = 0;
    bgraTextureFormat = 0;
    // Depends on discardFramebuffer, which must be settled before this call. present() discards
    // depth and stencil only when this is 1.
    m_discardOnPresent = (discardFramebuffer == kCore || discardFramebuffer == kEXT) ? 1 : 0;
    // Uses the version parsed in the constructor: 6.0 and later clear projectiveLookup, while 5.1
    // leaves it as it was.
    if (m_systemVersion >= 6.0f)
        projectiveLookup = 0;
    return true;
}

GLEntryPoint EglPlatformSurface::lookupEntryPoint(const char* name)
{
    // Only these names reach the driver. Any other gives null even if the driver has the function,
    // so a new optional function must be added here before it can be found.
    static constexpr const char* kNames[]
        = { "glRenderbufferStorageMultisampleAPPLE", "glResolveMultisampleFramebufferAPPLE", "glDiscardFramebufferEXT",
              "glRenderbufferStorageMultisample", "glInvalidateFramebuffer", "glBlitFramebuffer" };
    for (const char* known : kNames)
        if (name && std::strcmp(name, known) == 0)
            return m_device.lookup(name);
    return nullptr;
}

} // namespace tapestry::host
