#pragma once

#include "runtime/render/gpu/GLApi.h"

#include <cstdint>
#include <vector>

namespace tapestry {

class GLFramebuffer;

// What the platform player asks the GL surface for, compared field by field.
struct SurfaceSettings {
    int32_t first = 0;
    void* view = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    // The display context skips presents while it is 0.
    uint8_t presents = 0;
    // The display list's renderer byte (the phone's player gives its view's full-screen answer).
    uint8_t renderer = 0;
    int32_t redBits = 0;
    int32_t greenBits = 0;
    int32_t blueBits = 0;
    int32_t alphaBits = 0;
    // A byte of the player (the phone's player gives its depth-and-stencil choice).
    uint8_t spare = 0;
    uint8_t forceRecreate = 0;
    uint8_t retainedAllowed = 0;
    uint8_t screenMultisample = 0;
    uint8_t screenCoverage = 0;

    bool operator==(const SurfaceSettings&) const = default;
};

// One multisample configuration: its antialiasing level (0 empty), colour and coverage samples, the
// supersample factor (4 for the supersampled fallback), and whether it is the coverage-sample one.
struct SampleConfig {
    int32_t level = 0;
    int32_t colourSamples = 0;
    int32_t coverageSamples = 0;
    int32_t supersample = 0;
    uint8_t coverageFlag = 0;
};

// A drawable configuration of the platform: bit counts, samples, retained backing and its id.
struct DrawableConfig {
    int32_t redBits;
    int32_t greenBits;
    int32_t blueBits;
    int32_t alphaBits;
    int32_t totalBits;
    int32_t depthBits;
    int32_t stencilBits;
    int32_t colourSamples;
    int32_t coverageSamples;
    uint8_t retained;
    int32_t id;
};

// Who answers the surface-settings query (the platform player).
class GLSurfaceOwner {
public:
    virtual ~GLSurfaceOwner() = default;
    // Fills the settings; false when there are none.
    virtual bool surfaceSettings(SurfaceSettings& settings) = 0;
};

// The optional entry points the probe found (process-wide).
struct GLOptionalEntries {
    void (*blitFramebuffer)(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum) = nullptr;
    void (*renderbufferStorageMultisample)(GLenum, GLsizei, GLenum, GLsizei, GLsizei) = nullptr;
    void (*renderbufferStorageMultisampleCoverage)(GLenum, GLsizei, GLsizei, GLenum, GLsizei, GLsizei) = nullptr;
    void (*resolveMultisampleFramebuffer)() = nullptr;
    void (*discardFramebuffer)(GLenum, GLsizei, const GLenum*) = nullptr;
};
GLOptionalEntries& glOptionalEntries();

void glBlitFramebufferAny(
    GLint x0, GLint y0, GLint x1, GLint y1, GLint dx0, GLint dy0, GLint dx1, GLint dy1, GLbitfield mask, GLenum filter);
// The coverage entry when there is one, else the multisample entry with the colour samples, else plain
// storage.
void renderbufferStorageSamples(
    GLenum target, GLsizei coverageSamples, GLsizei colourSamples, GLenum format, GLsizei width, GLsizei height);
void resolveMultisampleAny();
void discardFramebufferAny(GLenum target, GLsizei count, const GLenum* attachments);
// Reads pending GL errors until there are none, at most 64 (a driver may answer an error forever).
void drainGLErrors();

// The object through which the GL display context reaches the platform's drawable: the settings the
// platform player asks for, the probe of the GL implementation (version, vendor, extensions, optional
// entry points, the multisample configurations that really allocate) and the table of configurations
// per antialiasing level. The platform subclass adds the context, the drawable and its limits.
class GLPlatformSurface {
public:
    enum Level : int32_t { kAbsent = 0, kCore = 1, kARB = 2, kOES = 3, kEXT = 4, kNV = 5, kAPPLE = 6 };
    enum Vendor : int32_t { kOther = 1, kNVIDIA = 2, kQualcomm = 3, kImagination = 4, kARM = 5 };
    enum ChangeFlags : int32_t {
        kChangedFirst = 0x01,
        kChangedView = 0x02,
        kChangedPresents = 0x04,
        kChangedColour = 0x08,
        kChangedRenderer = 0x10,
        kChangedSize = 0x20,
        kChangeFailed = 0x80,
    };

    explicit GLPlatformSurface(GLSurfaceOwner* owner);
    virtual ~GLPlatformSurface();
    GLPlatformSurface(const GLPlatformSurface&) = delete;
    GLPlatformSurface& operator=(const GLPlatformSurface&) = delete;

    // Answers whether the drawable changed since the last call, and clears it.
    bool takeChanged();
    // Asks the owner for the settings (into out), sets the capabilities up, probes GL and builds the
    // configuration table; false (after close) when any step fails.
    virtual bool initialize(SurfaceSettings& out);
    virtual bool close() { return true; }
    // Asks the owner again; the change flags (bits stay set until the display context clears them).
    virtual int32_t refreshSettings(SurfaceSettings& out);
    // The platform's drawable configurations.
    virtual const DrawableConfig* platformData(int32_t& count) = 0;
    virtual bool setDrawableProperties(int32_t kind, int32_t id) = 0;
    virtual bool createRenderbuffer() = 0;
    virtual void releaseRenderbuffer() = 0;
    virtual bool makeCurrent() = 0;
    // Leaves the calling thread without the context (another thread makes it current next).
    virtual void releaseCurrent() { }
    // The renderbuffer standing for the drawable's storage (0 when none).
    virtual GLuint drawableRenderbuffer() const { return 0; }
    // Whether the screen is drawn through an offscreen framebuffer.
    virtual bool drawsThroughFramebuffer() { return false; }
    virtual bool attachToFramebuffer(GLFramebuffer&) { return false; }
    virtual bool present() = 0;
    // The last presented frame when the platform reads presents back into memory (off-screen runs):
    // width x height 32-bit words (alpha, red, green, blue from the top byte), top row first; null
    // otherwise.
    virtual const uint32_t* presentedFrame(int32_t& width, int32_t& height) const
    {
        width = height = 0;
        return nullptr;
    }
    // Whether a present shows the frame in a window by itself (the window's own GL surface).
    virtual bool presentsOnScreen() const { return false; }
    // The next present also reads the frame back (presentedFrame) where presents do not already.
    virtual void readBackNextPresent() { }
    virtual bool getDrawableSize(int32_t& width, int32_t& height) = 0;
    // A value the platform may offer after storage was made (false: none).
    virtual bool optionalValue(int32_t&) { return false; }
    void setValue(int32_t value) { m_value = value; }
    int32_t getValue() const { return m_value; }
    virtual bool setUpLayer() = 0;
    virtual bool probeGL();
    virtual bool applyPlatformLimits() = 0;
    virtual GLEntryPoint lookupEntryPoint(const char* name) = 0;

    // The level of GL_<suffix>_<name> for the first suffix (ARB, OES, EXT, NV, APPLE) found in the
    // extension string; 0 when none.
    static int32_t extensionLevel(const char* extensions, const char* name);
    static const char* levelSuffix(int32_t level);
    // lookupEntryPoint of the name with the level's suffix; null for level 0.
    GLEntryPoint lookupByLevel(const char* name, int32_t level);
    // The level of a configuration of c coverage and s colour samples (0: not a multisample one).
    static int32_t sampleLevel(int32_t coverageSamples, int32_t colourSamples);

    const SurfaceSettings& settings() const { return m_settings; }
    int32_t changeFlags() const { return m_changeFlags; }
    void clearChangeFlags() { m_changeFlags = 0; }
    const SampleConfig& config(int32_t kind, int32_t level) const { return m_configTable[kind][level]; }
    const std::vector<SampleConfig>& sampleConfigs() const { return m_sampleConfigs; }
    void setSampleConfigs(std::vector<SampleConfig> configs) { m_sampleConfigs = std::move(configs); }
    // Builds the configuration table from the sample configurations and the capabilities.
    void buildConfigTable();

    // ---- Probe results and capabilities ----
    int32_t vendor = kOther;
    int32_t apiKind = 2;
    int32_t glMajor = 0;
    int32_t glMinor = 0;
    int32_t maxLevel = 1;
    uint8_t exactColourBits = 0;
    uint8_t exactAlphaBits = 0;
    uint8_t screenMultisample = 0;
    uint8_t screenCoverage = 0;
    uint8_t offscreenMultisample = 1;
    uint8_t offscreenCoverage = 1;
    uint8_t supersampleFallback = 0;
    uint8_t rendererFlagA = 1;
    uint8_t rendererFlagB = 1;
    uint8_t colour16 = 0;
    uint8_t framebufferColour16 = 0;
    uint8_t colourAsTexture = 1;
    uint8_t powerOfTwo = 0;
    uint8_t spareA = 0;
    uint8_t spareB = 0;
    uint8_t packedDepthStencil = 0;
    uint8_t retainedAllowed = 0;
    int32_t spareInt = -1;
    uint8_t clearScreenDirectly = 0;
    uint8_t projectiveLookup = 1;

    int32_t unpackSubimage = 0;
    int32_t framebufferObject = 0;
    int32_t framebufferObjectNotOES = 0;
    int32_t framebufferBlit = 0;
    int32_t framebufferMultisample = 0;
    int32_t multisampleCoverage = 0;
    int32_t coverageSample = 0;
    int32_t s3tcUpdate = 0;
    int32_t framebufferFetch = 0;
    int32_t bgra = 0;
    int32_t bgraTextureFormat = 0;
    int32_t discardFramebuffer = 0;
    int32_t maxSize = 0;

    // The colour the screen clears to without a stage (-1: white).
    int32_t colourValue = -1;

protected:
    uint8_t m_pendingChange = 0;
    GLSurfaceOwner* m_owner;
    SurfaceSettings m_settings;
    int32_t m_changeFlags = kChangeFailed;

private:
    std::vector<SampleConfig> m_sampleConfigs;
    SampleConfig m_configTable[2][4];
    int32_t m_value = 0;
};

} // namespace tapestry
