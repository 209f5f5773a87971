#include "runtime/render/shaders/ShaderInterpreter.h"

#include "runtime/render/shaders/ShaderInstance.h"

namespace tapestry {

ShaderContext::~ShaderContext() = default;

std::unique_ptr<ShaderInstance> ShaderContext::createInstance(const Shader&)
{
    // The kernel interpreter is not part of this build: no kernel can run.
    return nullptr;
}

std::shared_ptr<const ShaderKernel> compileShaderKernel(const void*, int32_t, int32_t) { return nullptr; }

std::unique_ptr<ShaderInstance> createShaderInterpreter(ShaderContext* context, const Shader& shader)
{
    if (!context || !shader.kernel)
        return nullptr;
    return context->createInstance(shader);
}

} // namespace tapestry
