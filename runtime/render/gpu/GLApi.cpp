#include "runtime/render/gpu/GLApi.h"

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

} // namespace tapestry
