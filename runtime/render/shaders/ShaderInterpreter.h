#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tapestry {

class ShaderInstance;

// The program of a pixel-shader kernel as the interpreter executes it.
struct ShaderKernel {
    std::vector<uint8_t> code;
};

// A shader as filters and fills hold it: its kernel (null when none was loaded) and the values of
// the kernel's parameters. Shared by counted reference.
struct Shader {
    std::shared_ptr<const ShaderKernel> kernel;
    std::vector<uint8_t> parameterValues;
};

// The host context of the shader interpreters: it makes running instances of a kernel.
class ShaderContext {
public:
    virtual ~ShaderContext();
    // A running instance of the shader's kernel with its parameter values; null when none can be made.
    virtual std::unique_ptr<ShaderInstance> createInstance(const Shader& shader);
};

// The kernel compiler: the kernel of a script shader's data at a version and precision (0 full, 1
// fast). Shader byte code is not decoded in this build, so no kernel results.
std::shared_ptr<const ShaderKernel> compileShaderKernel(const void* shaderData, int32_t version, int32_t precision);

// A running instance of the shader's kernel; null when the shader has no kernel, there is no context
// or the instance cannot be made.
std::unique_ptr<ShaderInstance> createShaderInterpreter(ShaderContext* context, const Shader& shader);

} // namespace tapestry
