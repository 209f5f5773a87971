#include "runtime/render/gpu/GLApi.h"

#include <cstring>

namespace tapestry {

namespace {

template <typename Result> Result answerNothing() { return Result {}; }
template <> void answerNothing<void>() { }

#define TAPESTRY_GL_NOTHING(result, name, parameters, arguments)                                                       \
    result nothing##name parameters { return answerNothing<result>(); }
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#endif
TAPESTRY_GL_FUNCTIONS(TAPESTRY_GL_NOTHING)
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
#undef TAPESTRY_GL_NOTHING

GLApi makeEmptyApi()
{
    GLApi api;
#define TAPESTRY_GL_SET_NOTHING(result, name, parameters, arguments) api.name = &nothing##name;
    TAPESTRY_GL_FUNCTIONS(TAPESTRY_GL_SET_NOTHING)
#undef TAPESTRY_GL_SET_NOTHING
    return api;
}

const GLApi& emptyApi()
{
    static const GLApi api = makeEmptyApi();
    return api;
}

const GLApi* g_current = nullptr;

} // namespace

bool GLApi::complete() const
{
    bool all = true;
#define TAPESTRY_GL_CHECK(result, name, parameters, arguments) all = all && name != nullptr;
    TAPESTRY_GL_FUNCTIONS(TAPESTRY_GL_CHECK)
#undef TAPESTRY_GL_CHECK
    return all;
}

const GLApi& gl() { return g_current ? *g_current : emptyApi(); }

const GLApi* setGLApi(const GLApi* api)
{
    const GLApi* old = g_current;
    g_current = api;
    return old;
}

bool glHasExtension(const char* name)
{
    const GLubyte* text = gl().GetString(GL_EXTENSIONS);
    if (!text || !name || !*name)
        return false;
    const auto* extensions = reinterpret_cast<const char*>(text);
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(extensions, name); at; at = std::strstr(at + 1, name)) {
        const bool starts = at == extensions || at[-1] == ' ';
        const bool ends = at[length] == ' ' || at[length] == 0;
        if (starts && ends)
            return true;
    }
    return false;
}

} // namespace tapestry
