// Reads what a GL driver answers: the input split at its first three NULs is the GL_VERSION,
// GL_VENDOR, GL_EXTENSIONS and GL_RENDERER strings (a missing part is a null string); the first
// bytes also give the sample and size limits. The surface's probe parses the version, vendor and
// extension levels, looks the optional entry points up and tries each sample count; the
// configuration table is built from what it found. Every input must end in a probe result, never a
// crash, a read outside the strings or a hang.

#include "runtime/render/gpu/GLApi.h"
#include "runtime/render/gpu/GLPlatformSurface.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

std::string g_parts[4];
bool g_present[4];
int32_t g_maxSamples = 0;
int32_t g_maxSize = 0;
uint32_t g_errorMask = 0;
uint32_t g_calls = 0;

const GLubyte* answerString(GLenum name)
{
    int index = -1;
    switch (name) {
    case GL_VERSION:
        index = 0;
        break;
    case GL_VENDOR:
        index = 1;
        break;
    case GL_EXTENSIONS:
        index = 2;
        break;
    case GL_RENDERER:
        index = 3;
        break;
    default:
        return nullptr;
    }
    return g_present[index] ? reinterpret_cast<const GLubyte*>(g_parts[index].c_str()) : nullptr;
}

void answerIntegers(GLenum name, GLint* data)
{
    if (name == GL_MAX_SAMPLES)
        *data = g_maxSamples;
    else if (name == GL_MAX_TEXTURE_SIZE || name == GL_MAX_RENDERBUFFER_SIZE)
        *data = g_maxSize;
    else if (name == tapestry::kGLMaxMultisampleCoverageModes)
        *data = g_maxSamples & 7;
    else if (name == tapestry::kGLMultisampleCoverageModes)
        for (int32_t i = 0; i < 2 * (g_maxSamples & 7); ++i)
            data[i] = (i * 5 + g_maxSamples) & 15;
    else
        *data = 0;
}

GLenum answerError() { return (g_errorMask >> (g_calls++ & 31)) & 1 ? GL_INVALID_OPERATION : GL_NO_ERROR; }

void nothingVoid() { }

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
template <typename Result> Result zero() { return Result {}; }
template <> void zero<void>() { }
#define TAPESTRY_FUZZ_NOTHING(result, name, parameters, arguments)                                                     \
    result fuzz##name parameters { return zero<result>(); }
TAPESTRY_GL_FUNCTIONS(TAPESTRY_FUZZ_NOTHING)
#undef TAPESTRY_FUZZ_NOTHING
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

tapestry::GLApi makeApi()
{
    tapestry::GLApi api;
#define TAPESTRY_FUZZ_SET(result, name, parameters, arguments) api.name = &fuzz##name;
    TAPESTRY_GL_FUNCTIONS(TAPESTRY_FUZZ_SET)
#undef TAPESTRY_FUZZ_SET
    api.GetString = &answerString;
    api.GetIntegerv = &answerIntegers;
    api.GetError = &answerError;
    return api;
}

void storageEntry(GLenum, GLsizei, GLenum, GLsizei, GLsizei) { }

class FuzzSurface final : public tapestry::GLPlatformSurface {
public:
    FuzzSurface()
        : GLPlatformSurface(nullptr)
    {
    }
    const tapestry::DrawableConfig* platformData(int32_t& count) override
    {
        count = 0;
        return nullptr;
    }
    bool setDrawableProperties(int32_t, int32_t) override { return true; }
    bool createRenderbuffer() override { return true; }
    void releaseRenderbuffer() override { }
    bool makeCurrent() override { return true; }
    bool present() override { return true; }
    bool getDrawableSize(int32_t&, int32_t&) override { return false; }
    bool setUpLayer() override { return true; }
    bool applyPlatformLimits() override { return true; }
    tapestry::GLEntryPoint lookupEntryPoint(const char* name) override
    {
        // Names are looked up, never called here but through the wrappers of the storage entry.
        return name && name[0] == 'g' && std::string(name).find("Storage") != std::string::npos
            ? reinterpret_cast<tapestry::GLEntryPoint>(&storageEntry)
            : reinterpret_cast<tapestry::GLEntryPoint>(&nothingVoid);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const tapestry::GLApi api = makeApi();
    tapestry::setGLApi(&api);
    g_maxSamples = size > 0 ? data[0] % 40 : 0;
    g_maxSize = size > 1 ? data[1] * 64 : 0;
    g_errorMask = size > 5
        ? uint32_t { data[2] } | uint32_t { data[3] } << 8 | uint32_t { data[4] } << 16 | uint32_t { data[5] } << 24
        : 0;
    g_calls = 0;
    size_t at = size > 6 ? 6 : size;
    for (int part = 0; part < 4; ++part) {
        g_parts[part].clear();
        g_present[part] = at < size || part == 0;
        while (at < size && data[at] != 0)
            g_parts[part].push_back(static_cast<char>(data[at++]));
        if (at < size)
            ++at;
    }
    FuzzSurface surface;
    if (surface.probeGL()) {
        surface.maxLevel = 1 + (g_maxSamples & 3);
        surface.supersampleFallback = g_maxSamples & 1;
        surface.screenMultisample = 1;
        surface.buildConfigTable();
        for (int32_t kind = 0; kind < 2; ++kind)
            for (int32_t level = 0; level < 4; ++level)
                if (surface.config(kind, level).level > 4)
                    __builtin_trap();
    }
    (void)tapestry::GLPlatformSurface::extensionLevel(g_parts[2].c_str(), g_parts[3].c_str());
    tapestry::setGLApi(nullptr);
    return 0;
}
