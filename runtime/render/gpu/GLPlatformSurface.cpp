/*
 * Finds out what the current GL context can do and turns it into the tables and entry points that
 * framebuffers are built from. Initialization takes the owner's settings, sets up the layer,
 * probes GL, applies platform limits and then ranks the usable sample configurations, in that
 * order, because each step reads what the earlier ones left. The probe fills one shared set of
 * optional entry points, and the free functions at the top call through it, falling back or doing
 * nothing when an entry is null. Later settings changes are gathered as flags by a separate
 * refresh.
 */
#include "runtime/render/gpu/GLPlatformSurface.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace tapestry {

// One set serves the whole process, not one per surface: the probe clears and refills it, so the
// last surface probed decides what the helpers below call.
GLOptionalEntries& glOptionalEntries()
{
    static GLOptionalEntries entries;
    return entries;
}

// Without a blit entry this does nothing and reports nothing, so the destination keeps its old
// pixels. A caller that depends on the copy has to know beforehand that blitting is available.
void glBlitFramebufferAny(
    GLint x0, GLint y0, GLint x1, GLint y1, GLint dx0, GLint dy0, GLint dx1, GLint dy1, GLbitfield mask, GLenum filter)
{
    if (auto blit = glOptionalEntries().blitFramebuffer)
        blit(x0, y0, x1, y1, dx0, dy0, dx1, dy1, mask, filter);
}

// Takes the coverage count before the colour count, the order the coverage entry expects. Each
// fallback drops information: the plain multisample entry ignores coverageSamples, and the last
// one allocates single-sampled storage. A request for 8 coverage and 4 colour samples can thus end
// up as 4 samples or as none. Success shows only in the GL error state.
void renderbufferStorageSamples(
    GLenum target, GLsizei coverageSamples, GLsizei colourSamples, GLenum format, GLsizei width, GLsizei height)
{
    const GLOptionalEntries& entries = glOptionalEntries();
    if (entries.renderbufferStorageMultisampleCoverage)
        entries.renderbufferStorageMultisampleCoverage(target, coverageSamples, colourSamples, format, width, height);
    else if (entries.renderbufferStorageMultisample)
        entries.renderbufferStorageMultisample(target, colourSamples, format, width, height);
    else
        gl().RenderbufferStorage(target, format, width, height);
}

void resolveMultisampleAny()
{
    if (auto resolve = glOptionalEntries().resolveMultisampleFramebuffer)
        resolve();
}

// Discarding is a hint that the contents are no longer needed, so skipping it when the entry is
// null costs bandwidth but does not change the picture.
void discardFramebufferAny(GLenum target, GLsizei count, const GLenum* attachments)
{
    if (auto discard = glOptionalEntries().discardFramebuffer)
        discard(target, count, attachments);
}

// GL can hold several error flags and GetError clears one per call, hence the loop. The limit of
// 64 keeps a context that reports errors without end from hanging the thread.
void drainGLErrors()
{
    for (int32_t i = 0; i < 64 && gl().GetError() != GL_NO_ERROR; ++i) { }
}

// The owner is kept as a plain pointer. A null one is accepted here, but then initialize and
// refreshSettings both fail.
GLPlatformSurface::GLPlatformSurface(GLSurfaceOwner* owner)
    : m_owner(owner)
{
}

GLPlatformSurface::~GLPlatformSurface() = default;

// Reads and clears in one go, so one change is reported to one caller; a second call returns false
// until the flag is set again.
bool GLPlatformSurface::takeChanged()
{
    bool changed = m_pendingChange != 0;
    m_pendingChange = 0;
    return changed;
}

// Maps coverage samples c and colour samples s to a quality level from 0 to 3; the larger demand
// decides. For example, c=0 with s=4 gives 2, c=8 with s=4 also gives 2, c=4 with s=0 gives 1, and
// c=16 gives 3 whatever s is. Level 0 needs both c below 2 and s below 2.
int32_t GLPlatformSurface::sampleLevel(int32_t c, int32_t s)
{
    if (c <= 1) {
        if (s < 2)
            return 0;
        if (s == 2)
            return 1;
        return s <= 4 ? 2 : 3;
    }
    if (c <= 4) {
        if (s <= 2)
            return 1;
        return s <= 4 ? 2 : 3;
    }
    if (c <= 8)
        return s <= 4 ? 2 : 3;
    return 3;
}

bool GLPlatformSurface::initialize(SurfaceSettings& out)
{
    out = SurfaceSettings {};
    if (!m_owner || !m_owner->surfaceSettings(out))
        return false;
    // Kept as the baseline that refreshSettings compares against.
    m_settings = out;
    // The defaults from here on must be set before the three setup steps, which may overwrite
    // them. If maxLevel stays 1, configurations of level 2 and 3 are not chosen, and those slots
    // can only hold copies from below.
    maxLevel = 1;
    exactColourBits = exactAlphaBits = 0;
    screenMultisample = out.screenMultisample;
    screenCoverage = out.screenCoverage;
    offscreenMultisample = 1;
    offscreenCoverage = 1;
    supersampleFallback = 0;
    rendererFlagA = rendererFlagB = 1;
    colour16 = framebufferColour16 = 0;
    colourAsTexture = 1;
    powerOfTwo = spareA = spareB = packedDepthStencil = 0;
    retainedAllowed = out.retainedAllowed;
    spareInt = -1;
    clearScreenDirectly = 0;
    projectiveLookup = 1;
    colourValue = -1;
    // The first failing step stops the chain, and close then undoes what had been set up. The
    // early return above needs no close because nothing has been created by then.
    if (!setUpLayer() || !probeGL() || !applyPlatformLimits()) {
        close();
        return false;
    }
    // Comes last because it reads the probed sample list as well as the limits and flags that the
    // platform step may have altered.
    buildConfigTable();
    return true;
}

// Fills m_configTable[kind][level] with the preferred configuration, where kind 0 is offscreen and
// kind 1 the screen. A slot whose level is 0 counts as empty; slot 0 is never written after the
// reset and so stands for no antialiasing.
void GLPlatformSurface::buildConfigTable()
{
    for (auto& kind : m_configTable)
        for (SampleConfig& slot : kind)
            slot = SampleConfig {};
    // By reference, because the computed level is stored back into the list.
    for (SampleConfig& config : m_sampleConfigs) {
        const int32_t c = config.coverageSamples;
        const int32_t s = config.colourSamples;
        const int32_t level = sampleLevel(c, s);
        if (level == 0)
            continue;
        config.level = level;
        if (level > maxLevel)
            continue;
        for (int32_t kind = 0; kind < 2; ++kind) {
            const uint8_t multisample = kind == 0 ? offscreenMultisample : screenMultisample;
            const uint8_t coverage = kind == 0 ? offscreenCoverage : screenCoverage;
            if ((s >= 2 && !multisample) || (c >= 2 && !coverage))
                continue;
            // The slot may already hold a copy from a lower level, put there by the fill loop
            // below, so a non-empty slot does not mean that a configuration of this level was
            // seen.
            SampleConfig& slot = m_configTable[kind][level];
            bool take;
            // More than one colour sample beats one or none, whatever the coverage. After that,
            // higher coverage wins. At equal coverage, fewer colour samples win if coverage is at
            // least the colour count, otherwise more win. Example with c=0: s=2 fills slot 1 and
            // is copied to slot 2; s=3 then replaces that copy, since 3 > 2, and s=4 replaces s=3.
            if (slot.level == 0) {
                take = true;
            } else if (slot.colourSamples != s && slot.colourSamples <= 1 && slot.colourSamples < s) {
                take = true;
            } else if (slot.colourSamples != s && s <= 1 && s < slot.colourSamples) {
                take = false;
            } else if (c != slot.coverageSamples) {
                take = c > slot.coverageSamples;
            } else if (s == slot.colourSamples) {
                take = false;
            } else if (level == 1 || c >= s) {
                take = s < slot.colourSamples;
            } else {
                take = s > slot.colourSamples;
            }
            if (!take)
                continue;
            slot = config;
            // Runs upwards so that a copy can travel on: slot 1 fills slot 2, which fills slot 3.
            // Occupied slots stay as they are.
            for (int32_t fill = 1; fill <= 3; ++fill) {
                SampleConfig& target = m_configTable[kind][fill];
                if (target.level != 0)
                    continue;
                SampleConfig copy = m_configTable[kind][fill - 1];
                // With the fallback on, an empty slot up to maxLevel gets its lower neighbour with
                // supersampling added instead of a plain copy. The supersample test stops it from
                // being applied twice along the chain.
                if (supersampleFallback && fill <= maxLevel && copy.supersample == 0) {
                    copy.supersample = 4;
                    copy.level = copy.level + 1;
                }
                target = copy;
            }
        }
    }
}

// Returns which variant of an extension is listed, trying suffixes in array order, so a driver
// with both OES and EXT yields OES. The array must follow the order of the level constants from
// kARB on, since the result is kARB + i. The probe also tests levels as booleans, so kAbsent has
// to stay zero.
int32_t GLPlatformSurface::extensionLevel(const char* extensions, const char* name)
{
    if (!extensions || !name)
        return kAbsent;
    static constexpr const char* kSuffixes[] = { "ARB", "OES", "EXT", "NV", "APPLE" };
    for (int32_t i = 0; i < 5; ++i) {
        char text[128];
        std::snprintf(text, sizeof text, "GL_%s_%s", kSuffixes[i], name);
        if (std::strstr(extensions, text))
            return kARB + i;
    }
    return kAbsent;
}

const char* GLPlatformSurface::levelSuffix(int32_t level)
{
    // Indexed by level: the two empty entries stand for absent and core, which have no suffix.
    static constexpr const char* kSuffixes[] = { "", "", "ARB", "OES", "EXT", "NV", "APPLE" };
    return level >= 0 && level <= kAPPLE ? kSuffixes[level] : "";
}

// Builds the suffixed name, so glBlitFramebuffer at level kNV becomes glBlitFramebufferNV, while
// kCore looks up the bare name.
GLEntryPoint GLPlatformSurface::lookupByLevel(const char* name, int32_t level)
{
    if (level == kAbsent)
        return nullptr;
    char text[128];
    std::snprintf(text, sizeof text, "%s%s", name, levelSuffix(level));
    return lookupEntryPoint(text);
}

namespace {

// Major and minor version around the first dot with a digit on either side; 0.0 when there is none.
void parseGLVersion(const char* version, int32_t& major, int32_t& minor)
{
    major = minor = 0;
    if (!version)
        return;
    const size_t length = std::strlen(version);
    // Starting at 1 and stopping before the last character keeps both neighbours of the dot inside
    // the string. "OpenGL ES 3.2" gives major 3 and minor 2.
    for (size_t i = 1; i + 1 < length; ++i) {
        if (version[i] != '.' || !std::isdigit(static_cast<unsigned char>(version[i - 1]))
            || !std::isdigit(static_cast<unsigned char>(version[i + 1])))
            continue;
        size_t start = i;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(version[start - 1])))
            --start;
        int32_t value = 0;
        // The bound on value stops a long run of digits from overflowing the integer.
        for (size_t k = start; k < i && value < 100000; ++k)
            value = value * 10 + (version[k] - '0');
        major = value;
        value = 0;
        for (size_t k = i + 1; k < length && std::isdigit(static_cast<unsigned char>(version[k])) && value < 100000;
             ++k)
            value = value * 10 + (version[k] - '0');
        minor = value;
        return;
    }
}

// GL returns null when it cannot supply the string, so callers check before searching it.
const char* glText(GLenum name) { return reinterpret_cast<const char*>(gl().GetString(name)); }

template <typename Function> Function entryAs(GLEntryPoint entry) { return reinterpret_cast<Function>(entry); }

} // namespace

bool GLPlatformSurface::probeGL()
{
    parseGLVersion(glText(GL_VERSION), glMajor, glMinor);
    apiKind = 2;
    const char* vendorName = glText(GL_VENDOR);
    vendor = kOther;
    if (vendorName) {
        if (std::strstr(vendorName, "NVIDIA"))
            vendor = kNVIDIA;
        else if (std::strstr(vendorName, "Qualcomm"))
            vendor = kQualcomm;
        else if (std::strstr(vendorName, "Imagination Technologies") || std::strstr(vendorName, "Apple Computer, Inc.")
            || std::strstr(vendorName, "QNX Software Systems"))
            vendor = kImagination;
        else if (std::strstr(vendorName, "ARM"))
            vendor = kARM;
    }
    GLint textureMax = 0;
    GLint renderbufferMax = 0;
    gl().GetIntegerv(GL_MAX_TEXTURE_SIZE, &textureMax);
    gl().GetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbufferMax);
    // Framebuffer storage may be a texture or a renderbuffer, so the smaller limit holds for both.
    maxSize = textureMax < renderbufferMax ? textureMax : renderbufferMax;
    const char* extensions = glText(GL_EXTENSIONS);
    if (!extensions)
        return false;

    unpackSubimage = apiKind == 1 ? kCore : extensionLevel(extensions, "unpack_subimage");
    framebufferObject = extensionLevel(extensions, "framebuffer_object");
    // Taken before the core fallback below, so it stays absent when framebuffer objects come from
    // the GL version instead of an extension.
    framebufferObjectNotOES = framebufferObject == kOES ? 0 : framebufferObject;
    if (framebufferObject == kAbsent) {
        if (!(apiKind == 2 && glMajor >= 2))
            return false;
        framebufferObject = kCore;
    }
    const int32_t fetch = extensionLevel(extensions, "shader_framebuffer_fetch");
    framebufferFetch = fetch == kNV ? kNV : 0;
    bgra = extensionLevel(extensions, "bgra");
    bgraTextureFormat = bgra ? bgra : extensionLevel(extensions, "texture_format_BGRA8888");
    framebufferMultisample = glMajor > 2 ? kCore : extensionLevel(extensions, "framebuffer_multisample");
    multisampleCoverage = extensionLevel(extensions, "framebuffer_multisample_coverage");
    GLOptionalEntries& entries = glOptionalEntries();
    // Clears pointers left by an earlier probe, which might belong to another context.
    entries = GLOptionalEntries {};
    entries.renderbufferStorageMultisample = entryAs<decltype(entries.renderbufferStorageMultisample)>(
        lookupByLevel("glRenderbufferStorageMultisample", framebufferMultisample));
    entries.renderbufferStorageMultisampleCoverage = entryAs<decltype(entries.renderbufferStorageMultisampleCoverage)>(
        lookupByLevel("glRenderbufferStorageMultisampleCoverage", multisampleCoverage));
    coverageSample = extensionLevel(extensions, "coverage_sample");
    s3tcUpdate = extensionLevel(extensions, "texture_compression_s3tc_update");
    framebufferBlit = glMajor > 2 ? kCore : extensionLevel(extensions, "framebuffer_blit");
    entries.blitFramebuffer
        = entryAs<decltype(entries.blitFramebuffer)>(lookupByLevel("glBlitFramebuffer", framebufferBlit));
    // This extension resolves through a call of its own, so the entry is fetched only for this
    // variant and stays null otherwise.
    if (framebufferMultisample == kAPPLE) {
        char text[128];
        std::snprintf(text, sizeof text, "%s%s", "glResolveMultisampleFramebuffer", "APPLE");
        entries.resolveMultisampleFramebuffer
            = entryAs<decltype(entries.resolveMultisampleFramebuffer)>(lookupEntryPoint(text));
    }

    if (glMajor >= 3) {
        packedDepthStencil = 1;
        discardFramebuffer = kCore;
    } else {
        packedDepthStencil = extensionLevel(extensions, "packed_depth_stencil") != kAbsent ? 1 : 0;
        discardFramebuffer = extensionLevel(extensions, "discard_framebuffer");
    }
    if (discardFramebuffer != kAbsent) {
        // glInvalidateFramebuffer takes the same arguments as the older discard call, so both fit
        // one pointer. If the lookup fails, the level drops back to absent, so it never promises a
        // call that cannot be made.
        entries.discardFramebuffer = entryAs<decltype(entries.discardFramebuffer)>(
            lookupByLevel(glMajor >= 3 ? "glInvalidateFramebuffer" : "glDiscardFramebuffer", discardFramebuffer));
        if (!entries.discardFramebuffer)
            discardFramebuffer = kAbsent;
    }

    std::vector<SampleConfig> configs;
    configs.push_back(SampleConfig {});
    if (multisampleCoverage) {
        GLint modes = 0;
        gl().GetIntegerv(kGLMaxMultisampleCoverageModes, &modes);
        if (modes > 0 && modes <= 64) {
            // GL writes two integers per mode, coverage first and colour second, which is why the
            // indices look swapped when the configuration is built.
            std::vector<GLint> pairs(static_cast<size_t>(modes) * 2, 0);
            gl().GetIntegerv(kGLMultisampleCoverageModes, pairs.data());
            for (GLint i = 0; i < modes; ++i)
                configs.push_back(SampleConfig { 0, pairs[2 * i + 1], pairs[2 * i], 0, 0 });
        }
    }
    if (framebufferMultisample) {
        GLint maxSamples = 0;
        gl().GetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        if (maxSamples > 64)
            maxSamples = 64;
        GLuint scratch = 0;
        gl().GenRenderbuffers(1, &scratch);
        gl().BindRenderbuffer(GL_RENDERBUFFER, scratch);
        // Tries each count on a small scratch renderbuffer, since not every number up to the
        // maximum need be accepted. Old errors are drained first, or a stale one would wrongly
        // reject a count.
        for (GLint i = 2; i <= maxSamples; ++i) {
            drainGLErrors();
            if (entries.renderbufferStorageMultisample)
                entries.renderbufferStorageMultisample(GL_RENDERBUFFER, i, GL_RGBA8, 16, 16);
            else
                gl().RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 16, 16);
            if (gl().GetError() == GL_NO_ERROR)
                configs.push_back(SampleConfig { 0, i, 0, 0, 0 });
        }
        gl().BindRenderbuffer(GL_RENDERBUFFER, 0);
        gl().DeleteRenderbuffers(1, &scratch);
    }
    if (coverageSample)
        configs.push_back(SampleConfig { 0, 0, 4, 0, 1 });
    m_sampleConfigs = std::move(configs);

    // Overrides the BGRA levels found earlier, so it has to run after them.
    if (s3tcUpdate) {
        bgra = 0;
        bgraTextureFormat = 0;
    }
    return true;
}

// Flags pile up over calls: only kChangeFailed is cleared here, so a change reported once is
// returned again until the flags are reset elsewhere. If the owner cannot supply settings, the
// renderbuffer is released while out and the stored settings keep their old values.
int32_t GLPlatformSurface::refreshSettings(SurfaceSettings& out)
{
    SurfaceSettings fresh;
    if (!m_owner || !m_owner->surfaceSettings(fresh)) {
        m_changeFlags |= kChangeFailed;
        releaseRenderbuffer();
        return m_changeFlags;
    }
    m_changeFlags &= ~kChangeFailed;
    out = fresh;
    if (fresh == m_settings && !fresh.forceRecreate)
        return m_changeFlags;
    if (fresh.first != m_settings.first)
        m_changeFlags |= kChangedFirst;
    // A forced recreate is reported as a view change even if the view is the same.
    if (fresh.view != m_settings.view || fresh.forceRecreate)
        m_changeFlags |= kChangedView;
    if (fresh.presents != m_settings.presents)
        m_changeFlags |= kChangedPresents;
    if (fresh.renderer != m_settings.renderer)
        m_changeFlags |= kChangedRenderer;
    // Sample and retained settings share the colour flag. The method only records such a change;
    // the configuration table is not rebuilt here.
    if (fresh.redBits != m_settings.redBits || fresh.greenBits != m_settings.greenBits
        || fresh.blueBits != m_settings.blueBits || fresh.alphaBits != m_settings.alphaBits
        || fresh.spare != m_settings.spare || fresh.retainedAllowed != m_settings.retainedAllowed
        || fresh.screenMultisample != m_settings.screenMultisample || fresh.screenCoverage != m_settings.screenCoverage)
        m_changeFlags |= kChangedColour;
    if (fresh.width != m_settings.width || fresh.height != m_settings.height)
        m_changeFlags |= kChangedSize;
    // Stored after the comparisons, which need the old values.
    m_settings = fresh;
    return m_changeFlags;
}

} // namespace tapestry
